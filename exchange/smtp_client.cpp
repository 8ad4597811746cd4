/*
 * Sends a plain-text mail over SMTP with libcurl and holds the helpers that check addresses and
 * encode headers and body. SendMail checks the server and the addresses first, then has
 * BuildMailMessage render the whole message into a TTransfer, from which curl's read callback
 * takes it in pieces. The same TTransfer gathers the server's answers, which add detail to the
 * error when the send fails. Bad input and failed transfers leave as ESmtpError. The connect-to
 * list outlives a call and is read and replaced under its mutex.
 */
#include "smtp_client.h"

#include <exchange/http_client.h>
#include <exchange/trust_store.h>
#include <model/clock.h>

#include <QDateTime>
#include <QUrl>
#include <QUuid>

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace {

// An encoded word is at most 75 characters long.
constexpr int MaxEncodedWord = 75;
// Counts the "=" of a soft break but not the CR LF, so at most 75 characters of content come
// before a break.
constexpr int MaxQuotedPrintableLine = 76;
constexpr char Hex[] = "0123456789ABCDEF";

std::mutex ConnectToLock;
QStringList ConnectTo; // guarded by ConnectToLock

// Returns a copy, so a send can walk its list unlocked while another thread replaces the shared
// one.
QStringList CurrentConnectTo()
{
    std::lock_guard guard(ConnectToLock);
    return ConnectTo;
}

// The dot passes here as well, so IsValidMailAddress has to rule out dots at either end and in
// pairs by itself.
bool IsAtext(char16_t c)
{
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
        return true;
    return QStringView(u"!#$%&'*+-/=?^_`{|}~.").contains(QChar(c));
}

// Accepts ASCII letters, digits and hyphens only, so an international domain name passes only in
// its "xn--" form.
bool IsDomainLabel(QStringView label)
{
    if (label.isEmpty() || label.size() > 63 || label.front() == u'-' || label.back() == u'-')
        return false;
    return std::all_of(label.begin(), label.end(), [](QChar c) {
        const char16_t code = c.unicode();
        return (code >= u'a' && code <= u'z') || (code >= u'A' && code <= u'Z') || (code >= u'0' && code <= u'9')
            || code == u'-';
    });
}

// CR and LF runs as one blank: a header value must stay one header.
QString OneLine(const QString& text)
{
    QString line;
    line.reserve(text.size());
    bool inBreak = false;
    for (QChar c : text) {
        if (c == u'\r' || c == u'\n') {
            // Only the first character of a run adds a blank: "a\r\n\r\nb" becomes "a b".
            if (!inBreak)
                line += QLatin1Char(' ');
            inBreak = true;
            continue;
        }
        inBreak = false;
        line += c;
    }
    return line;
}

// Plain ASCII containing "=?" is refused too, because a mail reader could take it for the start of
// an encoded word.
bool IsPlainHeaderText(const QString& text)
{
    if (text.contains(QLatin1String("=?")))
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7F; });
}

// The Q form of one character's bytes inside an encoded word of a phrase.
QByteArray QEncoded(const QByteArray& bytes)
{
    QByteArray out;
    for (char byte : bytes) {
        // Char may be signed; without the cast a byte above 127 could shift to a negative index
        // into Hex. The two bytes of "é", C3 and A9, become "=C3=A9".
        const auto b = static_cast<unsigned char>(byte);
        // In the Q form an underscore means a blank, so a real underscore must take the last
        // branch and become "=5F".
        if (b == ' ')
            out += '_';
        else if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '!' || b == '*'
            || b == '+' || b == '-' || b == '/')
            out += static_cast<char>(b);
        else
            out += '=' + QByteArray(1, Hex[b >> 4]) + QByteArray(1, Hex[b & 15]);
    }
    return out;
}

// The opening and closing marks take 12 of the 75 characters, which leaves 63 for content: 63
// letters "a" fill one word and the 64th starts the next.
QByteArray EncodedWords(const QString& text)
{
    static const QByteArray open = "=?UTF-8?Q?";
    static const QByteArray close = "?=";
    QList<QByteArray> words;
    QByteArray word;
    // Decoding to code points joins surrogate pairs, so a character outside the basic plane is one
    // piece of four bytes, 12 characters once encoded.
    const QList<uint> codes = text.toUcs4();
    for (uint code : codes) {
        const char32_t c = code;
        // Whole characters only: a word may not split one.
        const QByteArray piece = QEncoded(QString::fromUcs4(&c, 1).toUtf8());
        if (!word.isEmpty() && open.size() + word.size() + piece.size() + close.size() > MaxEncodedWord) {
            words.append(open + word + close);
            word.clear();
        }
        word += piece;
    }
    if (!word.isEmpty() || words.isEmpty())
        words.append(open + word + close);
    // The CR LF and blank fold the header. Readers drop white space between neighbouring encoded
    // words, so blanks of the text survive only because they are encoded inside the words.
    return words.join("\r\n ");
}

// The text must be plain ASCII, as the cast keeps just the low byte; FormatMailbox checks that
// first. A quote or backslash gets a backslash before it, or it would end or alter the quoted
// string.
QByteArray QuotedPhrase(const QString& text)
{
    QByteArray quoted = "\"";
    for (QChar c : text) {
        if (c == u'"' || c == u'\\')
            quoted += '\\';
        quoted += static_cast<char>(c.unicode());
    }
    return quoted + '"';
}

// The Date header's form of a UTC time.
QByteArray MailDate(TDateTime utcNow)
{
    // Mail dates use English names whatever the user's locale, hence the fixed tables. Qt counts
    // days from Monday = 1 to Sunday = 7 and months from 1, so both indexes are one less.
    static const char* const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct",
        "Nov", "Dec"};
    const QDateTime time = UTCDateTimeToQDateTime(utcNow);
    const QDate date = time.date();
    return QStringLiteral("%1, %2 %3 %4 %5 +0000")
        .arg(QLatin1String(days[date.dayOfWeek() - 1]))
        .arg(date.day())
        .arg(QLatin1String(months[date.month() - 1]))
        .arg(date.year())
        .arg(time.time().toString(QStringLiteral("HH:mm:ss")))
        .toLatin1();
}

// The fallback serves only an address without "@"; SendMail has rejected such a sender before the
// message is built.
QByteArray MailDomainOf(const QString& address)
{
    const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
    return at < 0 ? QByteArray("localhost") : address.mid(at + 1).toLatin1();
}

// ---- The transfer ----------------------------------------------------------------------

struct TTransfer {
    QByteArray Data;
    // Bytes of Data already handed to curl; stays between 0 and Data.size().
    qsizetype Sent = 0;
    // Every line the server sent, in order.
    QList<QByteArray> ServerLines;

    // Copies what fits and moves Sent on. With 10000 bytes of data and room for 4096, successive
    // calls give 4096, 4096 and 1808 bytes; a further call gives 0, which curl takes as the end of
    // the data.
    static size_t Read(char* buffer, size_t size, size_t count, void* self)
    {
        auto* transfer = static_cast<TTransfer*>(self);
        const auto room = static_cast<qsizetype>(size * count);
        const qsizetype piece = std::min(room, transfer->Data.size() - transfer->Sent);
        std::copy_n(transfer->Data.constData() + transfer->Sent, piece, buffer);
        transfer->Sent += piece;
        return static_cast<size_t>(piece);
    }

    // Only what the server says is kept: what we send holds the login.
    static int Debug(CURL*, curl_infotype type, char* data, size_t size, void* self)
    {
        if (type != CURLINFO_HEADER_IN)
            return 0;
        auto* transfer = static_cast<TTransfer*>(self);
        const QByteArray text(data, static_cast<qsizetype>(size));
        // One call may carry several lines; trimming removes the CR that splitting at LF leaves
        // behind.
        for (const QByteArray& line : text.split('\n')) {
            const QByteArray trimmed = line.trimmed();
            if (!trimmed.isEmpty())
                transfer->ServerLines.append(trimmed);
        }
        return 0;
    }

    // The mechanisms the server offered in its last EHLO answer.
    QList<QByteArray> AuthMechanisms() const
    {
        QList<QByteArray> mechanisms;
        for (const QByteArray& line : ServerLines) {
            if (line.size() < 4 || !line.startsWith("250"))
                continue;
            // Skips the code and the "-" or blank after it, so continued and final answer lines
            // read alike: "250-AUTH LOGIN CRAM-MD5" gives LOGIN and CRAM-MD5.
            const QByteArray keyword = line.mid(4).trimmed();
            if (keyword.toUpper().startsWith("AUTH ") || keyword.toUpper().startsWith("AUTH=")) {
                // A later AUTH line replaces the earlier list instead of adding to it, since a
                // server answers EHLO again after STARTTLS and may then offer other mechanisms.
                mechanisms.clear();
                for (const QByteArray& item : keyword.mid(5).toUpper().split(' '))
                    if (!item.trimmed().isEmpty())
                        mechanisms.append(item.trimmed());
            }
        }
        return mechanisms;
    }

    // The last refusal of the server ("550 ..."), "" when none.
    QString LastRefusal() const
    {
        // Searches from the end, so a later answer that is no refusal, such as a 221 goodbye, does
        // not hide it. Codes starting with 4 are temporary refusals, those with 5 permanent ones.
        for (auto it = ServerLines.crbegin(); it != ServerLines.crend(); ++it) {
            if (it->startsWith('4') || it->startsWith('5'))
                return QString::fromUtf8(*it);
        }
        return {};
    }
};

// curl calls this while it sets up TLS for a connection; the error code makes it give up the
// transfer instead of going on without the trust store.
CURLcode SetTrustStore(CURL* curl, void* sslContext, void*)
{
    return UseTrustStoreForCurl(curl, static_cast<SSL_CTX*>(sslContext)) ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

// One deleter for both curl types; the pointer type picks the overload.
struct TCurlFree {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

QString ServerText(const TSmtpAccount& account)
{
    return QStringLiteral("%1:%2").arg(account.Host.trimmed()).arg(account.Port);
}

QByteArray ServerUrl(const TSmtpAccount& account)
{
    const QString host = account.Host.trimmed();
    QUrl url;
    // "smtps" speaks TLS from the first byte. STARTTLS and clear connections both begin as "smtp"
    // and are told apart by CURLOPT_USE_SSL in SendMail.
    url.setScheme(account.Tls == stImplicit ? QStringLiteral("smtps") : QStringLiteral("smtp"));
    url.setHost(host, QUrl::StrictMode);
    url.setPort(account.Port);
    // The host goes into a URL: it must be a host name or address and
    // nothing more.
    if (host.isEmpty() || !url.isValid() || url.host().isEmpty() || account.Port <= 0 || account.Port > 65535
        || host.contains(QLatin1Char('/')) || host.contains(QLatin1Char('@')) || host.contains(QLatin1Char('?'))
        || host.contains(QLatin1Char('#')))
        throw ESmtpError(QString::fromLatin1(SInvalidSmtpServer).arg(ServerText(account)));
    return url.toString(QUrl::FullyEncoded).toUtf8();
}

} // namespace

// With SSL wanted, the port alone decides: the submission port starts in clear and upgrades, any
// other port expects TLS at once.
TSmtpTls SmtpTlsFor(bool useSSL, int port)
{
    if (!useSSL)
        return stNone;
    return port == SmtpSubmissionPort ? stStartTls : stImplicit;
}

// Splits at the last "@"; an earlier one then fails the character test of the local part. The
// domain needs at least two labels, so "user@localhost" is refused. What passes is pure ASCII
// without blanks, line breaks or angle brackets, which lets the other methods convert addresses
// with toLatin1 and put them into headers unescaped.
bool IsValidMailAddress(const QString& address)
{
    const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
    if (at <= 0 || at == address.size() - 1 || address.size() > 254)
        return false;
    const QStringView local = QStringView(address).left(at);
    const QStringView domain = QStringView(address).mid(at + 1);
    // Calling front and back is valid because the test of "at" above has excluded an empty local
    // part.
    if (local.size() > 64 || local.front() == u'.' || local.back() == u'.' || local.contains(u".."))
        return false;
    if (!std::all_of(local.begin(), local.end(), [](QChar c) { return IsAtext(c.unicode()); }))
        return false;
    const QList<QStringView> labels = domain.split(u'.');
    if (labels.size() < 2)
        return false;
    return std::all_of(labels.begin(), labels.end(), [](QStringView label) { return IsDomainLabel(label); });
}

QList<TMailAddress> ParseMailAddressList(const QString& text)
{
    QStringList entries;
    QString entry;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Takes the escaped character along unseen, so an escaped quote does not switch the quoted
        // state. The backslash stays until the name is unescaped below.
        if (c == u'\\' && quoted && i + 1 < text.size()) {
            entry += c;
            entry += text[++i];
            continue;
        }
        if (c == u'"')
            quoted = !quoted;
        if (!quoted && (c == u',' || c == u';')) {
            entries.append(entry);
            entry.clear();
            continue;
        }
        entry += c;
    }
    entries.append(entry);

    QList<TMailAddress> list;
    for (const QString& raw : std::as_const(entries)) {
        const QString item = raw.trimmed();
        if (item.isEmpty())
            continue;
        TMailAddress mailbox;
        const qsizetype open = item.lastIndexOf(QLatin1Char('<'));
        if (open >= 0 && item.endsWith(QLatin1Char('>'))) {
            mailbox.Address = item.mid(open + 1, item.size() - open - 2).trimmed();
            QString name = item.left(open).trimmed();
            if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"'))) {
                name = name.mid(1, name.size() - 2);
                name.replace(QLatin1String("\\\""), QLatin1String("\""));
                name.replace(QLatin1String("\\\\"), QLatin1String("\\"));
            }
            mailbox.Name = OneLine(name).trimmed();
        } else {
            mailbox.Address = item;
        }
        if (!IsValidMailAddress(mailbox.Address))
            throw ESmtpError(QString::fromLatin1(SInvalidMailAddress).arg(OneLine(item)));
        list.append(mailbox);
    }
    return list;
}

QByteArray EncodeHeaderText(const QString& text)
{
    const QString line = OneLine(text);
    // Lines of up to 998 characters are allowed; a longer one is folded as
    // encoded words.
    if (IsPlainHeaderText(line) && line.size() <= 900)
        return line.toLatin1();
    return EncodedWords(line);
}

// Gives the bare address without a name, otherwise the name as a quoted string or, when long or
// not plain ASCII, as encoded words, which can be folded. The address is written as it stands, so
// it must have been checked before.
QByteArray FormatMailbox(const TMailAddress& mailbox)
{
    const QString name = OneLine(mailbox.Name).trimmed();
    const QByteArray address = mailbox.Address.toLatin1();
    if (name.isEmpty())
        return address;
    const QByteArray phrase = IsPlainHeaderText(name) && name.size() <= 200 ? QuotedPhrase(name) : EncodedWords(name);
    return phrase + " <" + address + '>';
}

QByteArray EncodeQuotedPrintable(const QString& text)
{
    QString normal = text;
    // CR LF has to go first; replacing single CRs first would turn each CR LF into two line
    // breaks.
    normal.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normal.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QList<QByteArray> lines = normal.toUtf8().split('\n');
    QByteArray out;
    for (qsizetype index = 0; index < lines.size(); ++index) {
        const QByteArray& line = lines[index];
        QByteArray current;
        for (qsizetype i = 0; i < line.size(); ++i) {
            const auto b = static_cast<unsigned char>(line[i]);
            const bool last = i == line.size() - 1;
            QByteArray piece;
            // White space at the end of a line may be lost on the way, so it is encoded: "a "
            // becomes "a=20". A dot that would open an output line becomes "=2E", because a line
            // with a lone dot ends the message in SMTP.
            if ((b == ' ' || b == '\t') && !last)
                piece = QByteArray(1, static_cast<char>(b));
            else if (b >= 33 && b <= 126 && b != '=' && !(b == '.' && current.isEmpty()))
                piece = QByteArray(1, static_cast<char>(b));
            else
                piece = '=' + QByteArray(1, Hex[b >> 4]) + QByteArray(1, Hex[b & 15]);
            // A soft break leaves room for its "=".
            if (current.size() + piece.size() > MaxQuotedPrintableLine - 1) {
                // Pieces are added whole, so an escape is never cut in two. A line of 80 letters
                // "a" gives 75 letters and "=", then the other 5.
                out += current + "=\r\n";
                current.clear();
                // The piece was chosen for the middle of a line, but after the break it opens a
                // new one, where a dot must be encoded.
                if (piece == ".")
                    piece = "=2E";
            }
            current += piece;
        }
        out += current;
        if (index + 1 < lines.size())
            out += "\r\n";
    }
    return out;
}

// Checks nothing itself: SendMail validates sender, reply address and recipients first. Names and
// subject pass through OneLine on their way, so a line break in them cannot start another header.
QByteArray BuildMailMessage(const TMailMessage& message, TDateTime utcNow)
{
    const QString fromAddr = message.FromAddr.trimmed();
    QByteArray out;
    const auto header = [&out](const char* name, const QByteArray& value) {
        out += name;
        out += ": ";
        out += value;
        out += "\r\n";
    };
    header("Date", MailDate(utcNow));
    header("From", FormatMailbox({message.FromName, fromAddr}));
    if (!message.ReplyTo.trimmed().isEmpty())
        header("Reply-To", FormatMailbox({QString(), message.ReplyTo.trimmed()}));
    QList<QByteArray> recipients;
    for (const TMailAddress& mailbox : message.Recipients)
        recipients.append(FormatMailbox(mailbox));
    // Folds after each comma, so a long recipient list does not become one overlong header line.
    header("To", recipients.join(",\r\n "));
    header("Subject", EncodeHeaderText(message.Subject));
    header("Message-ID",
        '<' + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + '@' + MailDomainOf(fromAddr) + '>');
    header("MIME-Version", "1.0");
    header("Content-Type", "text/plain; charset=UTF-8");
    header("Content-Transfer-Encoding", "quoted-printable");
    // The empty line ends the headers; what follows is the body.
    out += "\r\n";
    out += EncodeQuotedPrintable(message.Body);
    out += "\r\n";
    return out;
}

// Blocks the calling thread until the transfer ends. All input is checked before curl is set up,
// so an invalid address costs no connection.
void SendMail(const TSmtpAccount& account, const TMailMessage& message)
{
    const QByteArray url = ServerUrl(account);
    const QString fromAddr = message.FromAddr.trimmed();
    if (!IsValidMailAddress(fromAddr))
        throw ESmtpError(QString::fromLatin1(SInvalidMailAddress).arg(OneLine(fromAddr)));
    if (!message.ReplyTo.trimmed().isEmpty() && !IsValidMailAddress(message.ReplyTo.trimmed()))
        throw ESmtpError(QString::fromLatin1(SInvalidMailAddress).arg(OneLine(message.ReplyTo.trimmed())));
    if (message.Recipients.isEmpty())
        throw ESmtpError(QString::fromLatin1(SNoMailRecipient));
    for (const TMailAddress& mailbox : message.Recipients)
        if (!IsValidMailAddress(mailbox.Address))
            throw ESmtpError(QString::fromLatin1(SInvalidMailAddress).arg(OneLine(mailbox.Address)));

    HttpGlobalInit();
    const std::unique_ptr<CURL, TCurlFree> handle(curl_easy_init());
    if (!handle)
        throw ESmtpError(QStringLiteral("The SMTP client could not be created"));
    CURL* curl = handle.get();
    TTransfer transfer;
    transfer.Data = BuildMailMessage(message, Clock().UtcNow());

    std::unique_ptr<curl_slist, TCurlFree> recipients;
    for (const TMailAddress& mailbox : message.Recipients) {
        const QByteArray line = '<' + mailbox.Address.toLatin1() + '>';
        curl_slist* list = curl_slist_append(recipients.get(), line.constData());
        if (!list)
            throw ESmtpError(QStringLiteral("Out of memory"));
        // Appending to a non-empty list returns the same head pointer. Without the release, reset
        // would free the list it is about to hold. When the append fails, the old list is still
        // owned and gets freed.
        recipients.release();
        recipients.reset(list);
    }
    std::unique_ptr<curl_slist, TCurlFree> connectTo;
    for (const QString& entry : CurrentConnectTo()) {
        curl_slist* list = curl_slist_append(connectTo.get(), entry.toUtf8().constData());
        if (list) {
            connectTo.release();
            connectTo.reset(list);
        }
    }

    char errorBuffer[CURL_ERROR_SIZE] = {};
    const QByteArray from = '<' + fromAddr.toLatin1() + '>';
    const QByteArray user = account.User.toUtf8();
    const QByteArray password = account.Password.toUtf8();
    const bool login = !account.User.isEmpty() || !account.Password.isEmpty();
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // Keeps curl from using signals for its time-outs, which does not suit a program with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    // CURLUSESSL_ALL makes the transfer fail when the server offers no STARTTLS, instead of going
    // on in clear. Implicit TLS needs nothing here, as the "smtps" scheme already asks for it.
    curl_easy_setopt(curl, CURLOPT_USE_SSL,
        static_cast<long>(account.Tls == stStartTls ? CURLUSESSL_ALL : CURLUSESSL_NONE));
    // Certificates are always checked, chain and host name.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // Clears curl's default certificate file and directory, leaving the certificates to the
    // SetTrustStore callback.
    curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &SetTrustStore);
    if (login) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
        // In clear a server must not be able to read the password: only the
        // challenge-response mechanism then.
        curl_easy_setopt(curl, CURLOPT_LOGIN_OPTIONS,
            account.Tls == stNone ? "AUTH=CRAM-MD5" : "AUTH=CRAM-MD5;AUTH=LOGIN;AUTH=PLAIN");
    }
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
    // By default curl gives up when the server refuses one of the recipients, so a single refusal
    // fails the send for all of them.
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients.get());
    // Upload mode is what makes curl send a message; without it the read callback would not be
    // used.
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &TTransfer::Read);
    curl_easy_setopt(curl, CURLOPT_READDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(transfer.Data.size()));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(account.ConnectTimeoutMs));
    // This option counts whole seconds, so milliseconds are rounded up: 1500 becomes 2, and 0
    // becomes 1 because 0 would not set a one-second limit.
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT,
        static_cast<long>(std::max(1, (account.ResponseTimeoutMs + 999) / 1000)));
    // Limits the whole operation, connecting and login included, not just the upload of the
    // message.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(account.SendTimeoutMs));
    // Redirects the network connection only; the certificate is still checked against the host
    // name in the URL.
    if (connectTo)
        curl_easy_setopt(curl, CURLOPT_CONNECT_TO, connectTo.get());
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &TTransfer::Debug);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &transfer);
    // curl calls the debug callback only in verbose mode, so without this ServerLines would stay
    // empty and errors would lose the server's own words.
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);

    const CURLcode result = curl_easy_perform(curl);
    if (result == CURLE_OK)
        return;
    // Singles out a login in clear where the server named its mechanisms and CRAM-MD5 is not among
    // them, for example only LOGIN and PLAIN. If CRAM-MD5 was offered, or no list was seen, the
    // general error below applies.
    if (result == CURLE_LOGIN_DENIED && login && account.Tls == stNone
        && !transfer.AuthMechanisms().contains("CRAM-MD5") && !transfer.AuthMechanisms().isEmpty())
        throw ESmtpError(QString::fromLatin1(SSmtpNoSafeLogin).arg(ServerText(account)), result);
    // The buffer holds curl's specific message when there is one; otherwise the general text for
    // the code is used. The server's last refusal is added in brackets unless the text already
    // contains it.
    QString detail = errorBuffer[0] ? QString::fromUtf8(errorBuffer) : QString::fromUtf8(curl_easy_strerror(result));
    const QString refusal = transfer.LastRefusal();
    if (!refusal.isEmpty() && !detail.contains(refusal))
        detail += QStringLiteral(" (%1)").arg(refusal);
    throw ESmtpError(detail, result);
}

// Replaces the whole list for later sends; one that has already taken its copy keeps the old
// mapping.
void SetSmtpConnectTo(const QStringList& mapping)
{
    std::lock_guard guard(ConnectToLock);
    ConnectTo = mapping;
}
