// Sending e-mail against the local mail server: TLS modes, logins, refusals,
// a silent server, and the message we build.

#include <exchange/smtp_client.h>
#include <model/exception.h>
#include <tests/exchange_double/exchange_double_fixture.h>
#include <tests/support/test_support.h>

#include <QByteArray>
#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

// Each helper returns a fresh value, so a test can spoil one field of an otherwise valid account
// or message without touching the next send. A test then sends and reads back what the server
// recorded.
class SmtpClientTest : public TExchangeDoubleTest {
protected:
    TSmtpDouble& Smtp() { return Double().Smtp(); }

    TSmtpAccount Account(TSmtpTls tls) const
    {
        TSmtpAccount account;
        // The certificates name "localhost" and "127.0.0.1"; the test CA
        // vouches only for the host the endpoint table names.
        account.Host = QStringLiteral("127.0.0.1");
        // STARTTLS begins in clear and upgrades later, so it shares the plain port with stNone.
        // Only stImplicit needs the port that speaks TLS at once.
        account.Port = tls == stImplicit ? Double().Smtp().TlsPort() : Double().Smtp().PlainPort();
        account.Tls = tls;
        account.User = QString::fromLatin1(TSmtpDouble::DefaultUser);
        account.Password = QString::fromLatin1(TSmtpDouble::DefaultPassword);
        return account;
    }

    static TMailMessage Message()
    {
        TMailMessage message;
        message.FromName = QStringLiteral("Rule Bot");
        message.FromAddr = QStringLiteral("bot@example.com");
        message.ReplyTo = message.FromAddr;
        message.Recipients = {{QStringLiteral("Me"), QStringLiteral("me@example.com")}};
        message.Subject = QStringLiteral("Market closed");
        message.Body = QStringLiteral("It is over.");
        return message;
    }

    // The one session the server saw, once it has ended.
    TSmtpDoubleSession OnlySession()
    {
        // Waiting for the end keeps the checks off a half-filled record.
        EXPECT_TRUE(Smtp().WaitForEndedSessions(1, std::chrono::seconds(10)));
        const auto sessions = Smtp().Sessions();
        // Exactly one session is expected, so a second connection made by the client would fail
        // here. A test that sends more than once has to call Reset between the sends.
        EXPECT_EQ(sessions.size(), 1u);
        // The expectations above do not stop the test, and front() on an empty vector is
        // undefined, so an empty record stands in.
        return sessions.empty() ? TSmtpDoubleSession() : sessions.front();
    }

    // An empty result means the send went through. Only ESmtpError is caught; another exception
    // type leaves this helper and fails the test.
    static QString ErrorOf(const TSmtpAccount& account, const TMailMessage& message)
    {
        try {
            SendMail(account, message);
        } catch (const ESmtpError& error) {
            return error.Message();
        }
        return QString();
    }
};

// The header lines of a message, continuation lines joined to theirs.
QList<QByteArray> HeaderLines(const std::string& data)
{
    const QByteArray text = QByteArray::fromStdString(data);
    // The cut falls before the blank line, so "A: 1\r\nB: 2\r\n\r\ntext" leaves "A: 1\r\nB: 2".
    const QByteArray head = text.left(text.indexOf("\r\n\r\n"));
    QList<QByteArray> lines;
    for (const QByteArray& line : head.split('\n')) {
        const QByteArray bare = line.endsWith('\r') ? line.chopped(1) : line;
        // The leading blank of a continuation is kept, so "a\r\n b" reads as "a b". A first line
        // that starts with a blank has nothing to join and stays a line of its own.
        if ((bare.startsWith(' ') || bare.startsWith('\t')) && !lines.isEmpty())
            lines.last() += bare;
        else
            lines.append(bare);
    }
    return lines;
}

// Returns the first header whose name matches with the same case. A missing header and one with an
// empty value both give an empty result. For "Subject" the value starts at 7 + 2 = 9, past the
// colon and the space.
QByteArray HeaderValue(const std::string& data, const QByteArray& name)
{
    for (const QByteArray& line : HeaderLines(data))
        if (line.startsWith(QByteArray(name + ": ")))
            return line.mid(name.size() + 2);
    return {};
}

TEST(SmtpTls, FollowsThePortAndTheSwitch)
{
    EXPECT_EQ(SmtpTlsFor(true, 587), stStartTls);
    EXPECT_EQ(SmtpTlsFor(true, 465), stImplicit);
    // With the switch on, port 587 alone of these three means STARTTLS; even 25 gets implicit TLS.
    // With it off, the port makes no difference.
    EXPECT_EQ(SmtpTlsFor(true, 25), stImplicit);
    EXPECT_EQ(SmtpTlsFor(false, 587), stNone);
    EXPECT_EQ(SmtpTlsFor(false, 25), stNone);
}

TEST_F(SmtpClientTest, StartTlsComesBeforeTheLoginAndTheMessageArrives)
{
    // Both mechanisms hand the password to the server, so the login depends on TLS being up first.
    // PLAIN is expected to win over LOGIN.
    Smtp().SetMechanisms({"PLAIN", "LOGIN"});
    SendMail(Account(stStartTls), Message());
    const TSmtpDoubleSession session = OnlySession();
    EXPECT_FALSE(session.ImplicitTls);
    EXPECT_TRUE(session.StartedTls);
    // StartedTls alone would also hold for an upgrade after the login; this flag pins the order.
    EXPECT_TRUE(session.TlsAtAuth);
    EXPECT_EQ(session.AuthMechanism, "PLAIN");
    EXPECT_TRUE(session.Authenticated);
    EXPECT_EQ(session.AuthUser, TSmtpDouble::DefaultUser);
    EXPECT_EQ(session.MailFrom, "bot@example.com");
    EXPECT_EQ(session.Recipients, std::vector<std::string>{"me@example.com"});
    EXPECT_TRUE(session.Delivered);
    EXPECT_TRUE(session.Quit);
    // Nothing of the login crossed in clear.
    EXPECT_EQ(session.ClearText.find("AUTH"), std::string::npos);
    EXPECT_EQ(HeaderValue(session.Data, "Subject"), "Market closed");
    EXPECT_EQ(HeaderValue(session.Data, "From"), "\"Rule Bot\" <bot@example.com>");
    EXPECT_EQ(HeaderValue(session.Data, "To"), "\"Me\" <me@example.com>");
    EXPECT_EQ(HeaderValue(session.Data, "Reply-To"), "bot@example.com");
    EXPECT_EQ(HeaderValue(session.Data, "Content-Type"), "text/plain; charset=UTF-8");
    EXPECT_EQ(HeaderValue(session.Data, "Content-Transfer-Encoding"), "quoted-printable");
    // The blank line in the pattern shows that the body follows the headers directly. The closing
    // line end is added on the way, as the body in Message() has none.
    EXPECT_NE(session.Data.find("\r\n\r\nIt is over.\r\n"), std::string::npos) << session.Data;
}

TEST_F(SmtpClientTest, ImplicitTlsFromTheFirstByteWithTheStrongestMechanism)
{
    SendMail(Account(stImplicit), Message());
    const TSmtpDoubleSession session = OnlySession();
    EXPECT_TRUE(session.ImplicitTls);
    // An empty clear-text record proves that no greeting or command came before the TLS handshake.
    EXPECT_TRUE(session.ClearText.empty());
    EXPECT_TRUE(session.TlsAtAuth);
    EXPECT_EQ(session.AuthMechanism, "CRAM-MD5");
    EXPECT_TRUE(session.Delivered);
}

TEST_F(SmtpClientTest, InClearOnlyChallengeResponseMayLogIn)
{
    // A server that would read the password gets none, and the error says why.
    Smtp().SetMechanisms({"PLAIN", "LOGIN"});
    const QString error = ErrorOf(Account(stNone), Message());
    // The whole text is compared, host and port included, so a failure for some other reason
    // cannot pass as this refusal.
    EXPECT_EQ(error, QString::fromLatin1(SSmtpNoSafeLogin).arg(QStringLiteral("127.0.0.1:%1").arg(Smtp().PlainPort())));
    TSmtpDoubleSession session = OnlySession();
    // No mechanism recorded means the client gave up before starting a login at all.
    EXPECT_EQ(session.AuthMechanism, "");
    EXPECT_FALSE(session.Delivered);
    EXPECT_EQ(session.ClearText.find(TSmtpDouble::DefaultPassword), std::string::npos);

    // CRAM-MD5 proves the password without sending it.
    Smtp().Reset();
    // PLAIN is listed first on purpose: the choice must follow what is fit for a clear connection
    // and not the order of the offer.
    Smtp().SetMechanisms({"PLAIN", "CRAM-MD5"});
    SendMail(Account(stNone), Message());
    session = OnlySession();
    EXPECT_EQ(session.AuthMechanism, "CRAM-MD5");
    EXPECT_FALSE(session.TlsAtAuth);
    EXPECT_TRUE(session.Delivered);
    EXPECT_EQ(session.ClearText.find(TSmtpDouble::DefaultPassword), std::string::npos);
}

TEST_F(SmtpClientTest, CertificatesAreCheckedBeforeAnyLogin)
{
    struct TCase {
        const char* Name;
        TDoubleCertificate Certificate;
        TSmtpTls Tls;
    };
    // Two certificate faults are crossed with both TLS modes, as the check has to hold after an
    // upgrade as well as on a direct TLS connection.
    for (const TCase& item : {TCase{"wrong host, STARTTLS", TDoubleCertificate::WrongHost, stStartTls},
             TCase{"wrong host, implicit", TDoubleCertificate::WrongHost, stImplicit},
             TCase{"untrusted, STARTTLS", TDoubleCertificate::UntrustedIssuer, stStartTls},
             TCase{"untrusted, implicit", TDoubleCertificate::UntrustedIssuer, stImplicit}}) {
        // Each round starts from a reset server; otherwise the session of the round before would
        // break the count in OnlySession().
        Smtp().Reset();
        Smtp().SetCertificate(item.Certificate);
        EXPECT_FALSE(ErrorOf(Account(item.Tls), Message()).isEmpty()) << item.Name;
        const TSmtpDoubleSession session = OnlySession();
        EXPECT_EQ(session.AuthMechanism, "") << item.Name;
        EXPECT_FALSE(session.Delivered) << item.Name;
    }
    // STARTTLS asked for but not offered: nothing is sent in clear instead.
    Smtp().Reset();
    Smtp().SetOfferStartTls(false);
    EXPECT_FALSE(ErrorOf(Account(stStartTls), Message()).isEmpty());
    EXPECT_EQ(OnlySession().AuthMechanism, "");
}

TEST_F(SmtpClientTest, RefusalsOfTheServerComeBackWithItsWords)
{
    TSmtpAccount wrong = Account(stImplicit);
    wrong.Password = QStringLiteral("not-it");
    QString error = ErrorOf(wrong, Message());
    EXPECT_TRUE(error.contains(QLatin1String("535"))) << error.toStdString();
    // The error text may reach a log or a user, so it must carry the server's reply but not the
    // password that was tried.
    EXPECT_FALSE(error.contains(QLatin1String("not-it")));
    EXPECT_FALSE(OnlySession().Delivered);

    Smtp().Reset();
    Smtp().RefuseRecipient("nobody@example.com");
    TMailMessage message = Message();
    // The valid recipient stays first in the list. One refused address therefore has to stop the
    // whole message, even though another was acceptable.
    message.Recipients.append({QString(), QStringLiteral("nobody@example.com")});
    error = ErrorOf(Account(stImplicit), message);
    EXPECT_TRUE(error.contains(QLatin1String("550"))) << error.toStdString();
    EXPECT_FALSE(OnlySession().Delivered);

    // Nobody listens on a closed port.
    Smtp().Reset();
    TSmtpAccount closed = Account(stNone);
    closed.Host = QStringLiteral("127.0.0.1");
    closed.Port = 1;
    EXPECT_FALSE(ErrorOf(closed, Message()).isEmpty());
    // Besides the empty name, each host holds a character with a meaning of its own in a URL. The
    // port is still 1, so only the exact text tells a refused name from a failed connection: "a/b"
    // must give "a/b:1" in the message.
    for (const QString& host : {QStringLiteral(""), QStringLiteral("a/b"), QStringLiteral("me@host"),
             QStringLiteral("host?x")}) {
        closed.Host = host;
        EXPECT_EQ(ErrorOf(closed, Message()), QString::fromLatin1(SInvalidSmtpServer).arg(host + QStringLiteral(":1")));
    }
}

TEST_F(SmtpClientTest, ASilentServerEndsTheSendAfterTheResponseTimeOut)
{
    // The stall comes at DATA, so connection, login and recipients succeed first and the time-out
    // is tested in the middle of a running dialogue.
    Smtp().SetStallAt("DATA");
    TSmtpAccount account = Account(stImplicit);
    account.ResponseTimeoutMs = 1000;
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(ErrorOf(account, Message()).isEmpty());
    // The limit is far above the 1000 ms set here, which leaves room for a slow machine while
    // still catching a send that ignores the setting.
    EXPECT_LT(timer.elapsed(), 8000);
    EXPECT_FALSE(OnlySession().Delivered);
}

TEST_F(SmtpClientTest, HeaderTextsStayOneHeaderAndCarryUnicodeAsEncodedWords)
{
    Smtp().SetRequireAuth(false);
    TMailMessage message = Message();
    // Copied as it stands, the line break would end the Subject and turn the rest into a Bcc
    // header. The display name below tries the same with Cc.
    message.Subject = QStringLiteral("Result\r\nBcc: spy@example.com");
    message.FromName = QStringLiteral("K\u00f6ln Bot");
    message.Recipients = {{QStringLiteral("Evil\r\nCc: x@y.com"), QStringLiteral("me@example.com")}};
    message.Body = QStringLiteral("Gewinn in K\u00f6ln: 5 \u20ac\r\n.hidden line\r\nsum = 3");
    TSmtpAccount account = Account(stImplicit);
    // With no user and no password the client must skip the login, which the server accepts
    // because authentication was switched off above.
    account.User.clear();
    account.Password.clear();
    SendMail(account, message);
    const TSmtpDoubleSession session = OnlySession();
    EXPECT_EQ(session.AuthMechanism, "");
    for (const QByteArray& line : HeaderLines(session.Data)) {
        // Only the start of a line counts: the words themselves remain, harmless, inside the
        // Subject and the name.
        EXPECT_FALSE(line.startsWith("Bcc:")) << line.toStdString();
        EXPECT_FALSE(line.startsWith("Cc:")) << line.toStdString();
    }
    // The CR LF pair becomes a single space.
    EXPECT_EQ(HeaderValue(session.Data, "Subject"), "Result Bcc: spy@example.com");
    // An encoded word stands without quotes and writes a space as "_", while the plain ASCII name
    // in the To header is quoted.
    EXPECT_EQ(HeaderValue(session.Data, "From"), "=?UTF-8?Q?K=C3=B6ln_Bot?= <bot@example.com>");
    EXPECT_EQ(HeaderValue(session.Data, "To"), "\"Evil Cc: x@y.com\" <me@example.com>");
    // The euro sign takes three UTF-8 bytes, hence three escapes. "=" is escaped because it
    // introduces an escape, and the dot at the start of a line because SMTP gives a leading dot a
    // meaning of its own.
    EXPECT_NE(session.Data.find("Gewinn in K=C3=B6ln: 5 =E2=82=AC\r\n=2Ehidden line\r\nsum =3D 3"), std::string::npos)
        << session.Data;

    EXPECT_EQ(EncodeHeaderText(QStringLiteral("K\u00f6ln")), QByteArray("=?UTF-8?Q?K=C3=B6ln?="));
}

TEST(SmtpMessage, LongTextsFoldWithinTheLineLimits)
{
    // Each character becomes "=C3=A9", six places, so 40 need 240. A word of 75 loses 12 to its
    // frame and holds ten characters at most, so at least four words are needed.
    const QString subject = QString(40, QChar(0x00e9));
    const QByteArray encoded = EncodeHeaderText(subject);
    for (const QByteArray& word : encoded.split('\n')) {
        const QByteArray bare = word.trimmed();
        EXPECT_LE(bare.size(), 75);
        EXPECT_TRUE(bare.startsWith("=?UTF-8?Q?") && bare.endsWith("?=")) << bare.toStdString();
        // A character's two bytes stay in one word.
        EXPECT_EQ(bare.count("=C3"), bare.count("=A9"));
    }
    // The run of x forces soft line breaks. The final space must come out as "=20", since blanks
    // at the end of a line can be lost in transit.
    const QByteArray body = EncodeQuotedPrintable(QString(200, QLatin1Char('x')) + QStringLiteral(" \u00e9 "));
    for (const QByteArray& line : body.split('\n'))
        EXPECT_LE(line.trimmed().size(), 76);
    EXPECT_TRUE(body.endsWith("=C3=A9=20")) << body.toStdString();
    // A lone LF and a lone CR each count as a line break and become CR LF.
    EXPECT_EQ(EncodeQuotedPrintable(QStringLiteral("a\nb\rc")), QByteArray("a\r\nb\r\nc"));
}

TEST(SmtpAddresses, ListsReadNamesAndRefuseWhatIsNoAddress)
{
    // Commas and semicolons both separate, empty entries are dropped, and a comma inside quotes
    // belongs to the name.
    const QList<TMailAddress> list = ParseMailAddressList(
        QStringLiteral(" me@example.com; Trader Joe <joe@bets.co.uk>, \"Last, First\" <lf@example.org>,, "));
    const QList<TMailAddress> expected = {{QString(), QStringLiteral("me@example.com")},
        {QStringLiteral("Trader Joe"), QStringLiteral("joe@bets.co.uk")},
        {QStringLiteral("Last, First"), QStringLiteral("lf@example.org")}};
    EXPECT_EQ(list, expected);
    EXPECT_TRUE(ParseMailAddressList(QString()).isEmpty());
    for (const char* bad : {"nobody", "a@b", "a b@example.com", "x@exa mple.com", "<x@example.com>\r\nBcc: y@z.com",
             "x@@example.com", ".x@example.com", "x@-example.com", "Name <x@example.com", "x@example.com>",
             "\xc3\xa4@example.com"}) {
        const QString text = QString::fromUtf8(bad);
        try {
            ParseMailAddressList(text);
            // Reached only when the parser accepted the text without throwing.
            ADD_FAILURE() << bad;
        } catch (const ESmtpError& error) {
            EXPECT_TRUE(error.Message().startsWith(QStringLiteral("Invalid e-mail address: "))) << bad;
            // One of the bad texts contains a line break, which must not come back in the message.
            EXPECT_FALSE(error.Message().contains(QLatin1Char('\n'))) << bad;
        }
    }
}

} // namespace
