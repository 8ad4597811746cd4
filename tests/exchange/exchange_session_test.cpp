/*
 * Drives a TBetfair session against the local exchange and judges it by the events it records, by
 * the state it keeps and by the calls the exchange received. Login parameters come from a callback
 * that Answer installs; AsyncInitSess then works in the background and reports through the event
 * loop, so a test has to wait for an event before it checks anything. A successful login publishes
 * its token in the session, in a global and in the API client, and logout or a failed step must
 * clear it again. The tests at the end check text functions and need no server.
 */
#include <exchange/betfair_api.h>
#include <exchange/endpoints.h>
#include <exchange/exchange_api.h>
#include <exchange/exchange_session.h>
#include <model/app_options.h>
#include <model/exception.h>
#include <model/main_thread_notify.h>
#include <tests/exchange_double/session_double_fixture.h>
#include <tests/support/test_support.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QTimeZone>
#include <QTimer>

#include <ctime>

namespace {

// The process in another time zone for the life of the object.
class TScopedZone {
public:
    explicit TScopedZone(const char* zone)
        : FOld(qgetenv("TZ"))
    {
        // The old value was read in the initializer list, before this overwrites it. tzset makes
        // the C library read the variable again.
        qputenv("TZ", zone);
        tzset();
    }
    ~TScopedZone()
    {
        // A null array means that TZ was not set, which differs from set but empty, so the
        // variable is removed in that case instead of being written back.
        if (FOld.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", FOld);
        tzset();
    }
    // A copy would restore the old zone a second time, possibly while another zone is in force.
    TScopedZone(const TScopedZone&) = delete;
    TScopedZone& operator=(const TScopedZone&) = delete;

private:
    QByteArray FOld;
};

// A login of another kind, as the web-page login will be: it completes at
// once with the extra information it was given.
class TFixedLogin : public TCustomLogin {
public:
    explicit TFixedLogin(QString extraInfoJson)
        : FExtraInfoJson(std::move(extraInfoJson))
    {
    }
    // Completion is queued, so the caller gets back from Login before the result arrives. The
    // captured shared pointer keeps the object alive until then, which requires that a shared_ptr
    // owns it, as make_shared provides.
    void Login(const QString&) override
    {
        auto self = shared_from_this();
        QueueOnMainThread([self, this] {
            DoComplete(
                QStringLiteral("tok"), QStringLiteral("web"), FExtraInfoJson, false, nullptr);
        });
    }

private:
    QString FExtraInfoJson;
};

class ExchangeSessionTest : public TSessionDoubleTest {
protected:
    void SetUp() override
    {
        TSessionDoubleTest::SetUp();
        Session = std::make_unique<TBetfair>();
        Record(*Session);
        Answer(TExchangeDouble::DefaultUserName, TExchangeDouble::DefaultPassword);
    }
    void TearDown() override
    {
        // The session goes first, while what the base fixture set up still stands. Left to the
        // destructor, it would outlive the base TearDown.
        Session.reset();
        TSessionDoubleTest::TearDown();
    }

    void Answer(
        const char* user, const char* password, TLoginDomain domain = ldCOM, bool simMode = false)
    {
        // The lambda copies the two pointers and not the text behind them, so the arguments must
        // outlive the login; the literals and constants passed here do. A later call to Answer
        // replaces the earlier callback.
        Session->SetOnGetLoginParams(
            [=](TObject*, QString& name, QString& secret, TLoginDomain& chosenDomain,
                bool& chosenSimMode, bool& ok) {
                name = QString::fromUtf8(user);
                secret = QString::fromUtf8(password);
                chosenDomain = domain;
                chosenSimMode = simMode;
                ok = true;
            });
    }

    void LogIn()
    {
        Session->AsyncInitSess();
        // Waiting for an error as well ends the wait at once when the login fails, and the next
        // line then prints the message instead of a bare time-out.
        ASSERT_TRUE(WaitFor([this] { return HasEvent("complete") || HasEvent("error: "); }));
        ASSERT_TRUE(HasEvent("complete")) << Events.back();
        // Dropping the login's events lets a test compare the whole list with what happens
        // afterwards.
        Events.clear();
    }

    std::unique_ptr<TBetfair> Session;
};

TEST_F(ExchangeSessionTest, LogsInThenLoadsClientAndAccountDetails)
{
    // TZ strings count hours west of Greenwich as positive, so "SKV-3" lies three hours east and
    // the bias expected below is GMT+03:00.
    const TScopedZone zone("SKV-3");
    // Sim mode is switched on here because SetUp leaves it off; otherwise the LoginSimMode check
    // could not tell a passed value from the default.
    Answer(TExchangeDouble::DefaultUserName, TExchangeDouble::DefaultPassword, ldCOM, true);
    Session->AsyncInitSess();
    ASSERT_TRUE(WaitForEvent("complete")) << (Events.empty() ? "" : Events.back());

    const std::vector<std::string> expected = {
        "progress: Logging in to Betfair...",
        "progress: Loading client details...",
        "vendor",
        "progress: Loading account details...",
        "complete",
    };
    // Comparing the full list fixes the order of the steps and also rules out extra events, such
    // as an error that was reported and then passed over.
    EXPECT_EQ(Events, expected);
    EXPECT_TRUE(Session->LoggedIn());
    EXPECT_TRUE(Double().IsSessionOpen(Session->Token().toStdString()));
    EXPECT_EQ(Session->Username(), QStringLiteral("trader"));
    EXPECT_EQ(Session->LoginDomain(), ldCOM);
    EXPECT_TRUE(Session->LoginSimMode());
    EXPECT_EQ(Session->VendorClientId(), DefaultVendorClientId);
    EXPECT_EQ(Session->AccountCurrency(), QStringLiteral("GBP"));
    EXPECT_EQ(Session->CurrencySign(), QStringLiteral("\u00A3"));
    EXPECT_EQ(Session->MinBetSize(), 1.0);
    EXPECT_EQ(Session->AccountGMTBias(), QStringLiteral("GMT+03:00"));
    EXPECT_EQ(GetGlobalSessionToken(), Session->Token());
    ASSERT_TRUE(SessionAPIClient());
    EXPECT_EQ(SessionAPIClient()->SessionToken(), Session->Token());
    EXPECT_TRUE(Session->KeepAliveTimer().isActive());
    EXPECT_EQ(Session->KeepAliveTimer().interval(), KeepAliveIntervalMs);
    // The login object is released once it has finished, so a finished session holds no current
    // login.
    EXPECT_FALSE(Session->CurrentLogin());
    // The application key of the settings, the program's own by default.
    EXPECT_EQ(
        Double().LastCallTo(TExchangeDouble::LoginPath).Header("X-Application"), DefaultAppKey);
}

TEST_F(ExchangeSessionTest, LimitedAccessCompletesTheLogin)
{
    Double().UpdateAccount(TExchangeDouble::DefaultUserName,
        [](TDoubleAccount& account) { account.LimitedAccess = true; });
    LogIn();
    EXPECT_TRUE(Session->LoggedIn());
    EXPECT_EQ(Session->CurrencySign(), QStringLiteral("\u00A3"));
}

TEST_F(ExchangeSessionTest, LoginErrorsCarryTheStepCode)
{
    Answer(TExchangeDouble::DefaultUserName, "wrong");
    Session->AsyncInitSess();
    ASSERT_TRUE(WaitForEvent("error: "));
    EXPECT_EQ(Events.back(), "error: EBFAPIException: L01. INVALID_USERNAME_OR_PASSWORD");
    EXPECT_FALSE(Session->LoggedIn());
    EXPECT_TRUE(Session->Token().isEmpty());
    EXPECT_TRUE(GetGlobalSessionToken().isEmpty());
    EXPECT_FALSE(Session->CurrentLogin());
    // No token was received, so there is no session to close and no logout may be sent.
    EXPECT_EQ(Double().CallsTo(TExchangeDouble::LogoutPath).size(), 0u);
}

TEST_F(ExchangeSessionTest, ACancelledLoginIsTheSilentAbortWithTheCode)
{
    Session->SetOnGetLoginParams(
        [](TObject*, QString&, QString&, TLoginDomain&, bool&, bool& ok) { ok = false; });
    Session->AsyncInitSess();
    ASSERT_TRUE(WaitForEvent("error: "));
    // The abort is the single event: the parameters are asked for before the first progress
    // message, so a cancelled login shows no progress either.
    EXPECT_EQ(Events, (std::vector<std::string> {"error: EAbort: L01. Operation aborted"}));
}

TEST_F(ExchangeSessionTest, AnEmptyLoginAnswerFails)
{
    Double().InjectFault(TExchangeDouble::LoginPath, TDoubleFault::Empty());
    Session->AsyncInitSess();
    ASSERT_TRUE(WaitForEvent("error: "));
    EXPECT_EQ(Events.back(), std::string("error: Exception: L01. ") + LoginEmptyResponseMessage);
}

TEST_F(ExchangeSessionTest, FailedLoadingStepsReportTheirCodeAndLogOut)
{
    // The order matters because a failing operation is not repaired between the rounds. With
    // getVendorClientId first, the second round would stop at L02 again and never reach
    // getAccountDetails.
    const struct {
        const char* Operation;
        const char* Error;
    } cases[] = {
        // The second fails earlier than the first, which stays failing.
        {"getAccountDetails", "error: EBFAPIException: L05. INVALID_SESSION_INFORMATION"},
        {"getVendorClientId", "error: EBFAPIException: L02. INVALID_SESSION_INFORMATION"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Operation);
        Events.clear();
        Double().SetOperation(TDoubleEndpoint::Account, c.Operation,
            [](const nlohmann::json&, const TDoubleContext&) -> nlohmann::json {
                // The exception leaves the handler and is turned into the exchange's API error
                // answer, which the session then reports behind the step code.
                throw TDoubleApiError("INVALID_SESSION_INFORMATION");
            });
        Session->AsyncInitSess();
        // The error is reported before the logout, so waiting for the later event guarantees that
        // both are in the list.
        ASSERT_TRUE(WaitForEvent("logout"));
        ASSERT_TRUE(HasEvent("error: "));
        EXPECT_FALSE(HasEvent("complete"));
        const auto error = std::find_if(Events.begin(), Events.end(),
            [](const std::string& e) { return e.rfind("error: ", 0) == 0; });
        EXPECT_EQ(*error, c.Error);
        EXPECT_EQ(Events.back(), "logout");
        // The session has already cleared its token, so the one it had is taken from the header of
        // the logout call.
        const TDoubleCall logout = Double().LastCallTo(TExchangeDouble::LogoutPath);
        EXPECT_FALSE(Double().IsSessionOpen(logout.Header("X-Authentication")));
        EXPECT_FALSE(Session->LoggedIn());
        EXPECT_TRUE(Session->Token().isEmpty());
        EXPECT_EQ(Session->VendorClientId(), -1);
        EXPECT_FALSE(Session->KeepAliveTimer().isActive());
    }
}

TEST_F(ExchangeSessionTest, LogoutEndsTheSessionEverywhere)
{
    LogIn();
    // The token is kept aside because logging out clears it, and the checks on the call and on the
    // exchange's side still need it.
    const QString token = Session->Token();
    Session->AsyncCloseSess();
    ASSERT_TRUE(WaitForEvent("logout"));

    EXPECT_EQ(Events, (std::vector<std::string> {"logout"}));
    const TDoubleCall call = Double().LastCallTo(TExchangeDouble::LogoutPath);
    EXPECT_EQ(call.Method, "POST");
    EXPECT_EQ(call.Header("X-Authentication"), token.toStdString());
    EXPECT_EQ(call.Header("Content-Type"), "application/json");
    EXPECT_EQ(call.Header("Accept"), "application/json");
    EXPECT_FALSE(call.HasHeader("X-Application"));
    EXPECT_FALSE(Double().IsSessionOpen(token.toStdString()));
    EXPECT_FALSE(Session->LoggedIn());
    EXPECT_TRUE(Session->Token().isEmpty());
    EXPECT_EQ(Session->VendorClientId(), -1);
    EXPECT_FALSE(Session->KeepAliveTimer().isActive());
    EXPECT_EQ(GetGlobalLoginDomain(), ldCOM);
    EXPECT_TRUE(GetGlobalSessionToken().isEmpty());
    ASSERT_TRUE(SessionAPIClient());
    EXPECT_TRUE(SessionAPIClient()->SessionToken().isEmpty());
}

TEST_F(ExchangeSessionTest, LogoutWithoutATokenDoesNothing)
{
    Session->AsyncCloseSess();
    // Running the event loop gives wrongly queued work a chance to show up before the test claims
    // that nothing happened.
    PumpEvents();
    EXPECT_TRUE(Events.empty());
    EXPECT_EQ(RunningWorkerThreadCount(), 0);
    EXPECT_EQ(Double().CallsTo(TExchangeDouble::LogoutPath).size(), 0u);
}

TEST_F(ExchangeSessionTest, KeepAliveShortensItsIntervalWhileItFails)
{
    LogIn();
    const auto keepAliveCalls
        = [] { return Double().CallsTo(TExchangeDouble::KeepAlivePath).size(); };
    // The rows alternate between failure and success, so each change of the interval is seen in
    // both directions, twice.
    const struct {
        const char* Answer; // "" for the exchange's own
        int Interval;
    } ticks[] = {
        {R"({"token":"","product":"","status":"FAIL","error":"NO_SESSION"})",
            KeepAliveRetryIntervalMs},
        {"", KeepAliveIntervalMs},
        {R"({"token":"","product":"","status":"FAIL","error":""})", KeepAliveRetryIntervalMs},
        {"", KeepAliveIntervalMs},
    };
    for (const auto& tick : ticks) {
        SCOPED_TRACE(tick.Answer);
        // The fault of the previous row is not limited to one call; without this the rows that
        // expect the exchange's own answer would fail too.
        Double().ClearFaults();
        if (*tick.Answer)
            Double().InjectFault(
                TExchangeDouble::KeepAlivePath, TDoubleFault::HttpStatus(200, tick.Answer));
        // The count is taken before the tick, so the wait cannot be satisfied by a call from an
        // earlier row. Waiting for the workers to end keeps two ticks from overlapping.
        const size_t before = keepAliveCalls();
        Session->KeepAliveTimerTick();
        ASSERT_TRUE(
            WaitFor([&] { return keepAliveCalls() > before && RunningWorkerThreadCount() == 0; }));
        // The new interval arrives through the event loop.
        ASSERT_TRUE(WaitFor([&] { return Session->KeepAliveTimer().interval() == tick.Interval; }));
        EXPECT_TRUE(Session->LoggedIn());
        EXPECT_TRUE(Session->KeepAliveTimer().isActive());
        const TDoubleCall call = Double().LastCallTo(TExchangeDouble::KeepAlivePath);
        EXPECT_EQ(call.Header("X-Authentication"), Session->Token().toStdString());
    }
    // A failed keep-alive is silent: it changes the interval but raises no error event and does
    // not end the session.
    EXPECT_TRUE(Events.empty());
}

TEST_F(ExchangeSessionTest, KeepAliveGoesToTheInternationalHostAndLogoutToTheDomainsOwn)
{
    Answer(TExchangeDouble::DefaultUserName, TExchangeDouble::DefaultPassword, ldRO);
    LogIn();
    EXPECT_EQ(Session->LoginDomain(), ldRO);
    EXPECT_EQ(GetGlobalLoginDomain(), ldRO);
    EXPECT_EQ(Double().LastCallTo(TExchangeDouble::LoginPath).Header("Host"), ROIdentityHost());

    Session->KeepAliveTimerTick();
    ASSERT_TRUE(
        WaitFor([] { return !Double().CallsTo(TExchangeDouble::KeepAlivePath).empty(); }));
    // The domain chosen at login decides the host for login and logout, but not for the
    // keep-alive. All of these calls reach the local exchange, so the Host header is what tells
    // them apart.
    EXPECT_EQ(Double().LastCallTo(TExchangeDouble::KeepAlivePath).Header("Host"), IdentityHost());

    Session->AsyncCloseSess();
    ASSERT_TRUE(WaitForEvent("logout"));
    EXPECT_EQ(Double().LastCallTo(TExchangeDouble::LogoutPath).Header("Host"), ROIdentityHost());
}

TEST_F(ExchangeSessionTest, KeepAliveWithoutATokenSendsNothing)
{
    Session->KeepAliveTimerTick();
    PumpEvents();
    EXPECT_EQ(RunningWorkerThreadCount(), 0);
    EXPECT_TRUE(Double().CallsTo(TExchangeDouble::KeepAlivePath).empty());
}

TEST_F(ExchangeSessionTest, WebLoginsUseTheRegisteredMakerAndNeedADomain)
{
    // Choosing a web login is not enough by itself: until a maker is registered, the session falls
    // back to the native login and completes.
    AppOptions().SetLoginType(ltWBEdge);
    Session->AsyncInitSess();
    // No maker: the native login.
    ASSERT_TRUE(WaitForEvent("complete"));

    const struct {
        const char* Extra;
        const char* Event;
    } cases[] = {
        {"", "error: Exception: L01. Login domain is undefined."},
        {"[]", "error: Exception: L01. Login domain is undefined."},
        {R"({"loginDomain": ""})", "error: Exception: L01. Login domain is undefined."},
        {R"({"loginDomain": "ldXX"})", "error: Exception: L01. Login domain is undefined."},
        {R"({"other": "ldAU"})", "error: Exception: L01. Login domain is undefined."},
    };
    std::vector<bool> edge;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Extra);
        Events.clear();
        const QString extra = QString::fromUtf8(c.Extra);
        SetWebLoginMaker([&edge, extra](bool useEdge) {
            edge.push_back(useEdge);
            return std::make_shared<TFixedLogin>(extra);
        });
        Session->AsyncInitSess();
        ASSERT_TRUE(WaitForEvent("error: "));
        EXPECT_EQ(Events, (std::vector<std::string> {c.Event}));
        // The native login above had left a token behind, so this also shows that a failed new
        // attempt does not keep the old session's token.
        EXPECT_TRUE(Session->Token().isEmpty());
    }
    // The round brackets build a vector of as many true values as there are cases, so this checks
    // that the maker was called once per case and was asked for Edge each time.
    EXPECT_EQ(edge, std::vector<bool>(std::size(cases), true));
}

TEST(ExchangeSessionTexts, GMTBiasIsEastPlusWestMinus)
{
    const QDateTime at(QDate(2026, 1, 15), QTime(12, 0), Qt::UTC);
    const struct {
        int OffsetSeconds;
        const char* Bias;
    } cases[] = {
        {3 * 3600, "GMT+03:00"},
        {-5 * 3600, "GMT-05:00"},
        {0, "GMT-00:00"},
        {5 * 3600 + 30 * 60, "GMT+05:30"},
        {-(3 * 3600 + 30 * 60), "GMT-03:30"},
        {14 * 3600, "GMT+14:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TBetfair::GMTBiasText(QTimeZone(c.OffsetSeconds), at), QLatin1String(c.Bias))
            << c.Bias;
}

TEST(ExchangeSessionTexts, TheSystemZoneGivesTheBias)
{
    const struct {
        const char* Zone;
        const char* Bias;
    } cases[] = {{"SKV-3", "GMT+03:00"}, {"SKV+5", "GMT-05:00"}, {"UTC0", "GMT-00:00"}};
    for (const auto& c : cases) {
        // Declared inside the loop, the zone is restored after each case, before the next one is
        // set. The strings hold no daylight saving rule, so the current date does not affect the
        // result.
        const TScopedZone zone(c.Zone);
        EXPECT_EQ(TBetfair::GMTBiasText(QTimeZone::systemTimeZone(), QDateTime::currentDateTime()),
            QLatin1String(c.Bias))
            << c.Zone;
    }
}

TEST(ExchangeSessionTexts, StepMessages)
{
    EXPECT_EQ(TBetfair::StepMessage("L01", QStringLiteral("X")), QStringLiteral("L01. X"));
    // Without a message the code keeps its full stop but gets no trailing space.
    EXPECT_EQ(TBetfair::StepMessage("L05", QString()), QStringLiteral("L05."));
}

} // namespace
