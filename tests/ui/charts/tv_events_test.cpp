/*
 * Checks how event ids are read from a script of clip declarations, and how a refresh fetches that
 * script from a local double of the exchange. The parser tests work on text alone, built from the
 * double's own clip format and then altered. The refresh tests start an asynchronous refresh, run
 * the event loop until its callback arrives, and then look at the set of events and at the calls
 * the double recorded. The set and the remembered country outlive a single refresh, so the fixture
 * resets them around each test.
 */
#include <ui/charts/tv_events.h>

#include <exchange/endpoints.h>
#include <exchange/exchange_api.h>
#include <exchange/http_client.h>
#include <model/exception.h>
#include <tests/exchange_double/exchange_double_fixture.h>
#include <tests/support/test_support.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <memory>
#include <random>
#include <string>

namespace {


// A clip declaration of the service's script (24 tokens; the mode is the
// 9th, the country list the 15th and the event id the 22nd).
QString Clip(const QString& eventId, const QString& mode, const QString& countries)
{
    // The clip is made with id 0 and the id is then swapped in as text, so a test can pass things
    // that are no number, such as 'abc'. This depends on the exact text around the id: if it no
    // longer matches, the id stays 0.
    return QString::fromStdString(TExchangeDouble::LiveVideoClip(0, mode.toStdString(), countries.toStdString()))
        .replace(QStringLiteral(", 0, 'Event'"), QStringLiteral(", %1, 'Event'").arg(eventId));
}

// Mode Y admits only the listed countries, X all but the listed ones, and N ignores the list. So
// an empty list admits nobody under Y and everybody under X. The country's case does not matter,
// and an empty country, meaning unknown, lets each clip through.
TEST(TVEventsParse, TheCountryDecidesWhichClipsCount)
{
    struct TCase {
        const char* Mode;
        const char* Countries;
        const char* Country;
        bool Allowed;
    };
    const TCase cases[] = {
        {"Y", "'GB','IE'", "gb", true},
        {"Y", "'GB','IE'", "IE", true},
        {"Y", "'GB','IE'", "US", false},
        {"Y", "", "GB", false},
        {"X", "'GB','IE'", "GB", false},
        {"X", "'GB','IE'", "us", true},
        {"X", "", "GB", true},
        {"N", "'GB'", "US", true},
        {"Y", "'GB','IE'", "", true},
        {"X", "'GB'", "", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Mode) + " [" + c.Countries + "] " + c.Country);
        const QList<qint32> events
            = ParseTVEvents(Clip(QStringLiteral("4711"), QLatin1String(c.Mode), QLatin1String(c.Countries)),
                            QLatin1String(c.Country));
        EXPECT_EQ(events, c.Allowed ? QList<qint32> {4711} : QList<qint32> {});
    }
}

// Of the eight clips only 101, 104 and 105 count. 102 and 103 have the wrong number of tokens, and
// 0, -3 and abc are no positive ids. An id in quotes is accepted.
TEST(TVEventsParse, OnlyWellFormedDeclarationsCount)
{
    const QString good = Clip(QStringLiteral("101"), QStringLiteral("Y"), QStringLiteral("'GB'"));
    // One token fewer and one more: the mode token loses or gains a neighbour.
    const QString fewer = Clip(QStringLiteral("102"), QStringLiteral("Y"), QStringLiteral("'GB'"))
                              .replace(QStringLiteral("'stream', "), QString());
    const QString more = Clip(QStringLiteral("103"), QStringLiteral("Y"), QStringLiteral("'GB'"))
                             .replace(QStringLiteral("'stream', "), QStringLiteral("'stream', 'extra', "));
    const QString zero = Clip(QStringLiteral("0"), QStringLiteral("Y"), QStringLiteral("'GB'"));
    const QString negative = Clip(QStringLiteral("'-3'"), QStringLiteral("Y"), QStringLiteral("'GB'"));
    const QString word = Clip(QStringLiteral("'abc'"), QStringLiteral("Y"), QStringLiteral("'GB'"));
    const QString quotedId = Clip(QStringLiteral("'104'"), QStringLiteral("Y"), QStringLiteral("'GB'"));
    // An escaped quote inside a string stays one token.
    const QString escaped = Clip(QStringLiteral("105"), QStringLiteral("Y"), QStringLiteral("'GB'"))
                                .replace(QStringLiteral("'Track'"), QStringLiteral("'O\\'Brien\\'s Park'"));
    // Malformed declarations stand between the good ones, so finding 104 and 105 also shows that
    // the parser goes on after a bad one.
    const QString script = QStringList {good, fewer, more, zero, negative, word, quotedId, escaped,
                                        QStringLiteral("new clip();"), QStringLiteral("var x = clip(1, 2);")}
                               .join(QStringLiteral("\n"));
    EXPECT_EQ(ParseTVEvents(script, QStringLiteral("GB")), (QList<qint32> {101, 104, 105}));
    // All the clips are in mode Y for GB alone, so another country gets an empty list.
    EXPECT_EQ(ParseTVEvents(script, QStringLiteral("FR")), QList<qint32> {});
    EXPECT_TRUE(ParseTVEvents(QString(), QString()).isEmpty());
}

// The script comes from the network: no text may crash the parser.
TEST(TVEventsParse, MutatedScriptsNeverCrashTheParser)
{
    // Odd clips admit the two countries and even ones shut them out, so both modes are exposed to
    // the edits.
    QString seed;
    for (int i = 1; i <= 5; ++i)
        seed += Clip(QString::number(i * 1000), i % 2 ? QStringLiteral("Y") : QStringLiteral("X"),
                     QStringLiteral("'GB','IE'"))
            + QLatin1Char('\n');
    // Mostly characters with a meaning in the script, such as quotes, backslashes, commas and
    // brackets, so that an edit often changes where a token or a declaration ends.
    const QString alphabet = QStringLiteral("'\\\"(),; -:&./0123456789AZaz\n\t()Array new clip");
    // The fixed seed gives the same edits on each run, so a failing round can be repeated.
    std::mt19937 random(20261215);
    for (int round = 0; round < 3000; ++round) {
        QString text = seed;
        const int edits = 1 + static_cast<int>(random() % 12);
        // Removals can empty the text, and the position below is taken modulo its length, so the
        // loop has to stop before that is zero.
        for (int e = 0; e < edits && !text.isEmpty(); ++e) {
            const auto at = static_cast<qsizetype>(random() % static_cast<unsigned>(text.size()));
            switch (random() % 4) {
            case 0:
                text.remove(at, 1 + static_cast<qsizetype>(random() % 8));
                break;
            case 1:
                text.insert(at, alphabet[static_cast<qsizetype>(random() % alphabet.size())]);
                break;
            case 2:
                text[at] = alphabet[static_cast<qsizetype>(random() % alphabet.size())];
                break;
            default:
                // Copies up to 20 characters from elsewhere in the text, which can nest or repeat
                // parts of a declaration.
                text.insert(at, text.mid(static_cast<qsizetype>(random() % text.size()), 20));
                break;
            }
        }
        // Each third round passes no country, so that path is covered too.
        const QList<qint32> events = ParseTVEvents(text, round % 3 ? QStringLiteral("GB") : QString());
        // Edits can change the digits, so the ids cannot be predicted. What holds for any text is
        // that they are positive.
        for (const qint32 id : events)
            ASSERT_GT(id, 0);
    }
}

// The refresh against the live-video service of the local exchange.
class TVEventsTest : public TExchangeDoubleTest {
protected:
    static constexpr qint32 GBOnly = 28001001;    // 'Y' for 'GB','IE'
    static constexpr qint32 NotForGB = 28001002;  // 'X' for 'GB'
    // Service name and path in one string, the form in which the double takes faults and finds
    // recorded calls.
    static constexpr const char* RootRoute = "live-video:/";
    static constexpr const char* ScriptRoute = "live-video:/quickjscript/events_lib.js";

    // The base class comes first because the double and its token are used here. The refresh is
    // shut down before the set is cleared, and the recorded calls are dropped last, so each test
    // counts from zero.
    void SetUp() override
    {
        TExchangeDoubleTest::SetUp();
        ShutdownTVEvents();
        ClearTVEvents();
        SetGlobalSessionToken(QString::fromStdString(Token));
        Double().ClearCalls();
    }
    void TearDown() override
    {
        ShutdownTVEvents();
        ClearTVEvents();
        ClearGlobalSessionToken();
    }

    struct TOutcome {
        bool Called = false;
        int Calls = 0;
        std::exception_ptr Error;
    };
    // Starts a refresh and waits for its callback.
    std::shared_ptr<TOutcome> Refresh()
    {
        // Shared with the callback, so a completion that comes after the wait has given up still
        // writes to a living object.
        auto outcome = std::make_shared<TOutcome>();
        AsyncRefreshTVEvents([outcome](std::exception_ptr error) {
            outcome->Called = true;
            ++outcome->Calls;
            outcome->Error = error;
        });
        // Waiting this way keeps the event loop running, which the callback needs to be delivered.
        // After a timeout the outcome is returned with no error set, and only this check tells.
        EXPECT_TRUE(QTest::qWaitFor([&] { return outcome->Called; }, WaitMs));
        return outcome;
    }
    size_t CallsTo(const char* route) const { return Double().CallsTo(route).size(); }
};

TEST_F(TVEventsTest, TheFirstRefreshLooksUpTheCountryThenReadsTheScript)
{
    const auto outcome = Refresh();
    // Compared as text so that a failure prints the reason.
    EXPECT_EQ(ExceptionMessage(outcome->Error), QString());
    const std::vector<TDoubleCall> calls = Double().Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].Service, TExchangeDouble::LiveVideoService);
    EXPECT_EQ(calls[0].Path, "/");
    // The lookup carries the session token in its cookie.
    EXPECT_NE(calls[0].Header("Cookie").find("ssoid=" + Token), std::string::npos) << calls[0].Header("Cookie");
    EXPECT_EQ(calls[1].Path, TExchangeDouble::LiveVideoEventsPath);
    EXPECT_TRUE(HasTVEvent(GBOnly));
    // This clip is closed to GB, so its absence shows that the country was known before the script
    // was read.
    EXPECT_FALSE(HasTVEvent(NotForGB));

    ClearTVEvents();
    EXPECT_FALSE(HasTVEvent(GBOnly));
}

TEST_F(TVEventsTest, TheCountryIsLookedUpOncePerSessionToken)
{
    Refresh();
    Refresh();
    EXPECT_EQ(CallsTo(RootRoute), 1u);
    EXPECT_EQ(CallsTo(ScriptRoute), 2u);

    // A new token makes the remembered country invalid, so the next refresh asks again and sees
    // the US.
    const std::string next = Double().OpenSession();
    SetGlobalSessionToken(QString::fromStdString(next));
    Double().SetLiveVideoCountry("US");
    Refresh();
    EXPECT_EQ(CallsTo(RootRoute), 2u);
    EXPECT_NE(Double().LastCallTo(RootRoute).Header("Cookie").find("ssoid=" + next), std::string::npos);
    // Entries are only added: the clip closed to the US stays from before.
    EXPECT_TRUE(HasTVEvent(GBOnly));
    EXPECT_TRUE(HasTVEvent(NotForGB));
}

TEST_F(TVEventsTest, AFailedLookupBlocksNothingAndIsTriedAgain)
{
    // Only the first lookup fails, so the second refresh can succeed without further setup.
    Double().InjectFault(RootRoute, TDoubleFault::HttpStatus(500, "down").Once());
    const auto outcome = Refresh();
    // A failed lookup is not reported as an error. The country just stays unknown, and both clips
    // are let in.
    EXPECT_FALSE(outcome->Error);
    EXPECT_TRUE(HasTVEvent(GBOnly));
    EXPECT_TRUE(HasTVEvent(NotForGB));

    // A refresh only adds entries, so without this the closed clip would still be there from the
    // first one.
    ClearTVEvents();
    Refresh();
    EXPECT_EQ(CallsTo(RootRoute), 2u);
    EXPECT_TRUE(HasTVEvent(GBOnly));
    EXPECT_FALSE(HasTVEvent(NotForGB));

    // No cookie with a country: nothing known, asked again next time.
    Double().SetLiveVideoCountry("");
    SetGlobalSessionToken(QString::fromStdString(Double().OpenSession()));
    Refresh();
    Refresh();
    // Two lookups from above and two here: an answer without a country is not remembered.
    EXPECT_EQ(CallsTo(RootRoute), 4u);
}

TEST_F(TVEventsTest, AMissingScriptReportsTheErrorAndKeepsTheSet)
{
    Refresh();
    // Without Once() the fault stays for all later requests to this route.
    Double().InjectFault(ScriptRoute, TDoubleFault::HttpStatus(404, "Not Found", "text/plain"));
    // Open to every country, so 555 would appear if the new script were read in spite of the 404.
    Double().SetLiveVideoEvents(TExchangeDouble::LiveVideoClip(555, "N", ""));
    const auto outcome = Refresh();
    // Must stop the test when no error is set, because rethrowing a null exception pointer is
    // undefined.
    ASSERT_TRUE(outcome->Error);
    EXPECT_THROW(std::rethrow_exception(outcome->Error), EHttpProtocolError);
    EXPECT_TRUE(HasTVEvent(GBOnly));
    EXPECT_FALSE(HasTVEvent(555));
}

TEST_F(TVEventsTest, ASecondCallWhileOneRunsDoesNothing)
{
    // The delay keeps the first refresh running while the second call is made.
    Double().InjectFault(ScriptRoute, TDoubleFault::Delay(300).Once());
    auto first = std::make_shared<TOutcome>();
    auto second = std::make_shared<TOutcome>();
    AsyncRefreshTVEvents([first](std::exception_ptr) { ++first->Calls; });
    AsyncRefreshTVEvents([second](std::exception_ptr) { ++second->Calls; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->Calls > 0; }, WaitMs));
    // Gives a completion of the second call the chance to run, so that the zero below means
    // something.
    QCoreApplication::processEvents();
    EXPECT_EQ(first->Calls, 1);
    // The ignored call never gets its callback, so a caller must not wait for one.
    EXPECT_EQ(second->Calls, 0);
    EXPECT_EQ(CallsTo(ScriptRoute), 1u);
    // Once it ended the next call refreshes again.
    Refresh();
    EXPECT_EQ(CallsTo(ScriptRoute), 2u);
}

TEST_F(TVEventsTest, ACompletionAfterShutdownIsDropped)
{
    Double().InjectFault(ScriptRoute, TDoubleFault::Delay(200).Once());
    auto outcome = std::make_shared<TOutcome>();
    AsyncRefreshTVEvents([outcome](std::exception_ptr) { ++outcome->Calls; });
    // Waits until the double has received a request, so the shutdown meets a refresh that is
    // really under way.
    ASSERT_TRUE(Double().WaitForCalls(1, std::chrono::milliseconds(WaitMs)));
    ShutdownTVEvents();
    // The refresh has ended and queued its completion: it runs now, or never.
    QCoreApplication::processEvents();
    EXPECT_EQ(outcome->Calls, 0);
    // A new refresh after the shutdown runs (and looks the country up again).
    const auto next = Refresh();
    EXPECT_FALSE(next->Error);
    // One lookup belongs to the dropped refresh and one to the new one: the shutdown also forgets
    // the country.
    EXPECT_EQ(CallsTo(RootRoute), 2u);
}

// The token goes to no server whose certificate fails the check.
TEST_F(TVEventsTest, AnUntrustedServerGetsNothing)
{
    // A second double whose certificate comes from an issuer that the client does not accept.
    TExchangeDouble untrusted(TDoubleCertificate::UntrustedIssuer);
    untrusted.Start();
    QHash<QString, QString> values;
    values.insert(QStringLiteral("BaseURL"), QString::fromStdString(Double().BaseUrl()));
    // Only the live-video service points to the second double. The base address stays with the
    // fixture's own.
    values.insert(QStringLiteral("LiveVideo"),
                  QString::fromStdString(untrusted.ServiceUrl(TExchangeDouble::LiveVideoService)));
    values.insert(QStringLiteral("ExtraCAFile"), QString::fromStdString(DoubleCaCertificateFile()));
    Endpoints().Apply(values);
    const auto outcome = Refresh();
    ASSERT_TRUE(outcome->Error);
    EXPECT_THROW(std::rethrow_exception(outcome->Error), EHttpError);
    // No request was counted, so the connection ended before the cookie with the token could be
    // sent.
    EXPECT_EQ(untrusted.CallCount(), 0u);
    EXPECT_FALSE(HasTVEvent(GBOnly));
    untrusted.Stop();
}

// The address is refused with EEndpointError, and the double counts no call, so the refresh does
// not fall back to the base address.
TEST_F(TVEventsTest, WithoutAServiceAddressTheRefreshFails)
{
    Endpoints().Apply({{QStringLiteral("BaseURL"), QString::fromStdString(Double().BaseUrl())},
                       {QStringLiteral("LiveVideo"), QStringLiteral("http://127.0.0.1:1")}});
    const auto outcome = Refresh();
    ASSERT_TRUE(outcome->Error);
    EXPECT_THROW(std::rethrow_exception(outcome->Error), EEndpointError);
    EXPECT_EQ(Double().CallCount(), 0u);
}

} // namespace
