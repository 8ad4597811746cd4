// Account funds and details, the navigation menu, runner charts, race
// status and the keep-alive, against the local exchange.
#include "betfair_api_fixture.h"

#include <exchange/bf_api_exception.h>
#include <exchange/endpoints.h>

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

using nlohmann::json;

namespace {

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

// ---- Account funds ------------------------------------------------------------

TEST_F(BetfairApiTest, AccountFundsAskTheUkWalletAndReadBalanceDiscountAndExposure)
{
    // Three different values, one of them negative, so that outputs filled in the wrong order or
    // stripped of their sign would show.
    Double().UpdateAccount(TExchangeDouble::DefaultUserName, [](TDoubleAccount& account) {
        account.AvailableToBetBalance = 1234.56;
        account.DiscountRate = 2.5;
        account.Exposure = -17.25;
    });
    double balance = 0, discount = 0, exposure = 0;
    ASSERT_TRUE(Api->GetAccountFunds(1, balance, discount, exposure));
    EXPECT_DOUBLE_EQ(balance, 1234.56);
    EXPECT_DOUBLE_EQ(discount, 2.5);
    EXPECT_DOUBLE_EQ(exposure, -17.25);
    const TDoubleCall call = Double().LastCallTo(TExchangeDouble::AccountPath("getAccountFunds"));
    // The body is compared as exact text: exchange 1 has to turn into the wallet name UK.
    EXPECT_EQ(call.Body, R"({"wallet":"UK"})");
    ASSERT_EQ(Api->DataReqs().size(), 1u);
    EXPECT_EQ(Api->DataReqs()[0].AMethod, QStringLiteral("getAccountFunds"));
}

// An array, a bare string and an empty body all give the same outcome. The outputs start at 1, so
// the zeros prove that the call overwrote them.
TEST_F(BetfairApiTest, AccountFundsWithAnAnswerThatIsNoObjectAreZeroAndFalse)
{
    for (const char* answer : {"", "[]", "\"text\""}) {
        SCOPED_TRACE(answer);
        // The empty text stands for a reply without a body, which is produced by a fault rather
        // than by a set answer.
        if (*answer)
            Double().SetAnswer(TDoubleEndpoint::Account, "getAccountFunds", answer);
        else
            Double().InjectFault(TExchangeDouble::AccountPath("getAccountFunds"), TDoubleFault::Empty());
        double balance = 1, discount = 1, exposure = 1;
        EXPECT_FALSE(Api->GetAccountFunds(1, balance, discount, exposure));
        EXPECT_EQ(balance, 0.0);
        EXPECT_EQ(discount, 0.0);
        EXPECT_EQ(exposure, 0.0);
        // The fault was injected without Once, so it is removed before the next answer gets its
        // turn.
        Double().ClearFaults();
    }
}

TEST_F(BetfairApiTest, AccountFundsOfOtherExchangesFail)
{
    double balance = 0, discount = 0, exposure = 0;
    EXPECT_RAISES(Api->GetAccountFunds(3, balance, discount, exposure), EBFAPIException,
                  "Unknown ExchangeId (3)");
    EXPECT_TRUE(Api->DataReqs().empty()) << "refused before any request";

    // The Australian wallet has a name but the transport serves exchange 1
    // only: the call is counted, then refused, and nothing is sent.
    try {
        Api->GetAccountFunds(2, balance, discount, exposure);
        FAIL() << "no exception";
    } catch (const EBFAPIException&) {
        // This handler comes before the one for Exception, which would also take any class derived
        // from it and so hide the difference being tested.
        FAIL() << "the transport's refusal is a plain exception";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Invalid ExchangeId (2)"));
    }
    // The one counted request belongs to exchange 2, since the list was still empty after exchange
    // 3 had been refused.
    EXPECT_EQ(Api->DataReqs().size(), 1u);
    EXPECT_EQ(Double().CallCount(), 0u);
}

// ---- Account details -----------------------------------------------------------

TEST_F(BetfairApiTest, AccountDetailsPostAnEmptyBodyAndFillEveryOutput)
{
    Double().UpdateAccount(TExchangeDouble::DefaultUserName, [](TDoubleAccount& account) {
        account.CurrencyCode = "EUR";
        account.FirstName = "Maren";
        // The two escaped bytes are the UTF-8 form of U+00D8. The output must hold that single
        // character, so the answer has to be decoded as UTF-8 and not byte by byte.
        account.LastName = "\xC3\x98stergaard";
        account.LocaleCode = "da";
        account.Region = "DNK";
        account.Timezone = "CET";
        account.DiscountRate = 0.04;
        account.PointsBalance = 321;
    });
    QString currency, first, last, locale, region, zone;
    double discount = 0;
    int points = 0;
    ASSERT_TRUE(Api->GetAccountDetails(1, currency, first, last, locale, region, zone, discount, points));
    EXPECT_EQ(currency, QStringLiteral("EUR"));
    EXPECT_EQ(first, QStringLiteral("Maren"));
    EXPECT_EQ(last, QStringLiteral("\u00D8stergaard"));
    EXPECT_EQ(locale, QStringLiteral("da"));
    EXPECT_EQ(region, QStringLiteral("DNK"));
    EXPECT_EQ(zone, QStringLiteral("CET"));
    EXPECT_DOUBLE_EQ(discount, 0.04);
    EXPECT_EQ(points, 321);
    EXPECT_EQ(Double().LastCallTo(TExchangeDouble::AccountPath("getAccountDetails")).Body, "");
}

// Unlike the funds call, this one returns true for an answer that is no object and does not touch
// the outputs, so a caller can't take true as proof that they were filled. Only the empty body
// gives false.
TEST_F(BetfairApiTest, AccountDetailsThatAreNoObjectLeaveTheOutputsAndStillSayTrue)
{
    Double().SetAnswer(TDoubleEndpoint::Account, "getAccountDetails", "[1]");
    // The text "kept" and the nines are markers: they must come through the call unchanged.
    QString currency = QStringLiteral("kept"), first, last, locale, region, zone;
    double discount = 9;
    int points = 9;
    EXPECT_TRUE(Api->GetAccountDetails(1, currency, first, last, locale, region, zone, discount, points));
    EXPECT_EQ(currency, QStringLiteral("kept"));
    EXPECT_EQ(points, 9);

    Double().InjectFault(TExchangeDouble::AccountPath("getAccountDetails"), TDoubleFault::Empty());
    EXPECT_FALSE(Api->GetAccountDetails(1, currency, first, last, locale, region, zone, discount, points));
}

// Fractions are cut towards zero, 12.9 to 12 and -12.9 to -12, and values outside int stop at the
// nearest end, 2147483648 at 2147483647. The range has to be checked before the conversion,
// because C++ leaves casting a double such as 1e300 to int undefined.
TEST_F(BetfairApiTest, PointsBalancesBeyondTheIntRangeAreHeldAtItsEnds)
{
    const struct {
        // Kept as text so that each number reaches the parser exactly as written, including the
        // exponent forms.
        const char* Balance;
        int Expected;
    } cases[] = {
        {"12.9", 12},
        {"-12.9", -12},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"1e300", 2147483647},
        {"-2147483649", -2147483647 - 1},
        {"-1e300", -2147483647 - 1},
    };
    for (const auto& c : cases) {
        Double().SetAnswer(TDoubleEndpoint::Account, "getAccountDetails",
                           std::string(R"({"currencyCode":"GBP","pointsBalance":)") + c.Balance + "}");
        QString currency, first, last, locale, region, zone;
        double discount = 0;
        int points = 0;
        ASSERT_TRUE(Api->GetAccountDetails(1, currency, first, last, locale, region, zone, discount, points));
        EXPECT_EQ(points, c.Expected) << c.Balance;
    }
}

// ---- Navigation menu -------------------------------------------------------------

TEST_F(BetfairApiTest, TheMenuIsAGetWithTheSessionHeadersOverItsOwnConnection)
{
    const std::string menu = R"({"type":"GROUP","name":"ROOT","id":0,"children":[{"type":"EVENT_TYPE","name":"Tr\u00e4v","id":"7"}]})";
    Double().SetNavigationMenu(menu);
    QString result;
    ASSERT_TRUE(Api->GetMarketNavigationMenu(result));
    EXPECT_EQ(result, Q(menu));
    const TDoubleCall call = Double().LastCallTo(TExchangeDouble::MenuPath);
    EXPECT_EQ(call.Method, "GET");
    EXPECT_EQ(call.Header("X-Application"), "QmTvRkWpLsZdHgNb");
    EXPECT_EQ(call.Header("X-Authentication"), Token);
    EXPECT_EQ(call.Header("Accept"), "application/json");
    EXPECT_TRUE(Api->DataReqs().empty()) << "the menu is neither throttled nor counted";
    EXPECT_FALSE(Api->Connected()) << "the menu's connection is not the kept one";
}

TEST_F(BetfairApiTest, TheMenuComesFromTheApiHostOfTheLoginDomain)
{
    // The base address points to a local port where no answer is expected, and only the Australian
    // API host leads to the double. A menu that arrives therefore proves which entry was used. The
    // extra CA file lets the client accept the double's certificate.
    Endpoints().Apply({
        {QStringLiteral("BaseURL"), QStringLiteral("https://127.0.0.1:9")},
        {QStringLiteral("API_ldAU"), Q(Double().BaseUrl())},
        {QStringLiteral("ExtraCAFile"), Q(DoubleCaCertificateFile())},
    });
    QString result;
    // The same client object succeeds and then fails as the global domain changes, so the host is
    // chosen at each call and not when the client is created.
    SetGlobalLoginDomain(ldAU);
    EXPECT_TRUE(Api->GetMarketNavigationMenu(result));
    SetGlobalLoginDomain(ldSE);
    EXPECT_THROW(Api->GetMarketNavigationMenu(result), EHttpError);
}

TEST_F(BetfairApiTest, MenuFailuresPassUnchanged)
{
    // Once limits the fault to the first request; the second must reach the expired session
    // instead of another empty reply.
    Double().InjectFault(TExchangeDouble::MenuPath, TDoubleFault::Empty().Once());
    QString result = QStringLiteral("stale");
    EXPECT_FALSE(Api->GetMarketNavigationMenu(result));
    // A failed call clears the old text, so a stale menu can't be taken for a new one.
    EXPECT_TRUE(result.isEmpty());

    Double().ExpireSession(Token);
    try {
        Api->GetMarketNavigationMenu(result);
        FAIL() << "no exception";
    } catch (const EHttpProtocolError& error) {
        // The HTTP status arrives in the transport's own exception type and is not turned into an
        // EBFAPIException.
        EXPECT_EQ(error.Status(), 400);
    }
}

// ---- Runner charts ----------------------------------------------------------------

TEST_F(BetfairApiTest, RunnerChartsAskForOneRunnerAndKeepTheChartHostsCookies)
{
    // The length is given because a string built from the bare literal would end at the first zero
    // byte, after 8 characters. The 18 covers the whole array, its closing zero included.
    const std::string picture("\x89PNG\r\n\x1A\n\0\0picture", 18);
    Double().SetRunnerChart(picture);
    const QByteArray first = Api->WebLoadRunnerInfoChart(1, 125875153, 8665860, -1.5, true);
    EXPECT_EQ(first.toStdString(), picture);
    TDoubleCall call = Double().LastCallTo(TExchangeDouble::ChartPath);
    EXPECT_EQ(call.Method, "GET");
    // The handicap is always sent with two decimals, -1.5 as -1.50 here and 0 as 0.00 below, and
    // the exchange id is not part of the query.
    EXPECT_EQ(call.Query, "marketId=125875153&selectionId=8665860&handicap=-1.50&logarithmic=true");
    // The first download has no cookie to send yet, and the session token is not passed to the
    // chart host at all.
    EXPECT_FALSE(call.HasHeader("Cookie"));
    EXPECT_FALSE(call.HasHeader("X-Authentication"));
    ASSERT_EQ(Api->ChartCookies().size(), 1);
    EXPECT_TRUE(Api->ChartCookies().front().contains(QStringLiteral("chartVisitor")));

    Api->WebLoadRunnerInfoChart(1, 2, 3, 0, false);
    call = Double().LastCallTo(TExchangeDouble::ChartPath);
    EXPECT_EQ(call.Query, "marketId=2&selectionId=3&handicap=0.00&logarithmic=false");
    EXPECT_EQ(call.Header("Cookie"), "chartVisitor=v1") << "the cookie of the first download went back";
    EXPECT_TRUE(Api->DataReqs().empty());
}

TEST_F(BetfairApiTest, RunnerChartFailures)
{
    // Charts know exchange 1 but not 2, whereas the funds call above gets as far as the transport
    // with 2. The check comes before any traffic, as the call count shows.
    EXPECT_RAISES(Api->WebLoadRunnerInfoChart(2, 1, 1, 0, false), Exception,
                  "Unknown ExchangeId (2)");
    EXPECT_EQ(Double().CallCount(), 0u);
    Double().InjectFault(TExchangeDouble::ChartPath, TDoubleFault::HttpStatus(500, "down", "text/plain"));
    // An error status raises, so the body "down" never comes back as if it were picture data.
    EXPECT_THROW(Api->WebLoadRunnerInfoChart(1, 1, 1, 0, false), EHttpProtocolError);
}

// ---- Race status -------------------------------------------------------------------

TEST_F(BetfairApiTest, RaceDetailsWrapTheParametersAndGiveOneLinePerRace)
{
    Double().SetRaceDetails(
        R"([{"meetingId":"27873033","raceId":"27873033.1300","lastUpdated":"2016-08-04T10:54:42.479Z",)"
        R"("raceStatus":"WEIGHEDIN","responseCode":"OK"},)"
        R"({"meetingId":"27866797","raceId":"27866797.1535","lastUpdated":"2016-08-04T10:54:42.791Z",)"
        R"("raceStatus":"OFF","responseCode":"OK"}])");
    QString details;
    ASSERT_TRUE(Api->listRaceDetails(1, QStringLiteral(R"({"meetingIds":["27873033","27866797"]})"), details));
    // Each race becomes its five values in the order meeting, race, time, status and response
    // code, joined by semicolons. CRLF stands between the lines and not after the last one.
    EXPECT_EQ(details, QStringLiteral("27873033;27873033.1300;2016-08-04T10:54:42.479Z;WEIGHEDIN;OK\r\n"
                                      "27866797;27866797.1535;2016-08-04T10:54:42.791Z;OFF;OK"));
    const TDoubleCall call = Double().LastCallTo(TExchangeDouble::ScoresPath);
    // The caller's JSON goes in unchanged as the value of params. The comparison is exact, down to
    // the blanks after the commas.
    EXPECT_EQ(call.Body, R"({"params":{"meetingIds":["27873033","27866797"]}, "jsonrpc":"2.0", )"
                         R"("method":"ScoresAPING/v1.0/listRaceDetails", "id":1})");
    EXPECT_EQ(call.Header("X-Application"), "QmTvRkWpLsZdHgNb");
    EXPECT_TRUE(Api->DataReqs().empty());
    EXPECT_TRUE(Api->TransReqs().empty());
}

TEST_F(BetfairApiTest, RaceDetailsWithoutAResultAreEmptyButTrue)
{
    // The route replaces the double's own handler, which allows a reply with neither result nor
    // error. That counts as success with no races, while the empty body further down gives false.
    Double().SetRoute("POST", TExchangeDouble::ScoresPath, [](const TDoubleCall&) {
        TDoubleReply reply;
        reply.Body = R"({"jsonrpc":"2.0","id":1})";
        return reply;
    });
    QString details = QStringLiteral("stale");
    EXPECT_TRUE(Api->listRaceDetails(1, QStringLiteral("{}"), details));
    EXPECT_TRUE(details.isEmpty());

    Double().InjectFault(TExchangeDouble::ScoresPath, TDoubleFault::Empty());
    EXPECT_FALSE(Api->listRaceDetails(1, QStringLiteral("{}"), details));
}

// A JSON-RPC error answer raises its code and message instead of passing for
// an answer without races.
TEST_F(BetfairApiTest, RaceDetailsErrorAnswersRaise)
{
    // Installs the given body as the reply, makes the call and returns the exception's message, or
    // a fixed text when nothing was raised. The handler copies only the pointer, so body must
    // outlive the route; the string literals passed below do.
    const auto answering = [&](const char* body) {
        Double().SetRoute("POST", TExchangeDouble::ScoresPath, [body](const TDoubleCall&) {
            TDoubleReply reply;
            reply.Body = body;
            return reply;
        });
        QString details = QStringLiteral("stale");
        try {
            Api->listRaceDetails(1, QStringLiteral("{}"), details);
        } catch (const EBFAPIException& error) {
            // The output has already been cleared when the exception leaves the call.
            EXPECT_TRUE(details.isEmpty());
            return error.Message();
        }
        return QStringLiteral("(no error)");
    };
    // The message is built from whatever the error holds: code and message joined by a colon, the
    // code alone, or the error itself if it is a string.
    EXPECT_EQ(answering(R"({"jsonrpc":"2.0","error":{"code":-32099,"message":"ANGX-0003"},"id":1})"),
              QStringLiteral("-32099:ANGX-0003"));
    EXPECT_EQ(answering(R"({"jsonrpc":"2.0","error":{"code":-32601},"id":1})"), QStringLiteral("-32601"));
    EXPECT_EQ(answering(R"({"jsonrpc":"2.0","error":"DSC-0018","id":1})"), QStringLiteral("DSC-0018"));
    // An empty error object is still an error and gets a general text, whereas null beside a
    // result counts as no error.
    EXPECT_EQ(answering(R"({"jsonrpc":"2.0","error":{},"id":1})"), QStringLiteral("listRaceDetails failed."));
    EXPECT_EQ(answering(R"({"jsonrpc":"2.0","error":null,"result":[],"id":1})"), QStringLiteral("(no error)"));
}

// ---- Keep-alive -------------------------------------------------------------------

TEST_F(BetfairApiTest, KeepAlivePostsTheGlobalTokenWithoutTheApplicationKey)
{
    // SendKeepAlive is static and receives nothing but the HTTP client, so token and host have to
    // come from global state and not from Api.
    THttpClient http;
    EXPECT_NO_THROW(TBetfairAPI::SendKeepAlive(http));
    const TDoubleCall call = Double().LastCallTo(TExchangeDouble::KeepAlivePath);
    EXPECT_EQ(call.Method, "POST");
    EXPECT_EQ(call.Body, "");
    EXPECT_EQ(call.Header("X-Authentication"), Token);
    EXPECT_EQ(call.Header("Accept"), "application/json");
    EXPECT_FALSE(call.HasHeader("X-Application"));
}

TEST_F(BetfairApiTest, KeepAliveAnswers)
{
    THttpClient http;
    Double().ExpireSession(Token);
    // The expired session raises a plain Exception carrying the error name. The session is not
    // renewed afterwards, so the accepted calls below depend on the injected replies.
    EXPECT_RAISES(TBetfairAPI::SendKeepAlive(http), Exception, "NO_SESSION");

    // Anything but a JSON object with a failed status is accepted.
    Double().InjectFault(TExchangeDouble::KeepAlivePath, TDoubleFault::NotJson());
    EXPECT_NO_THROW(TBetfairAPI::SendKeepAlive(http));
    Double().InjectFault(TExchangeDouble::KeepAlivePath, TDoubleFault::Empty());
    EXPECT_NO_THROW(TBetfairAPI::SendKeepAlive(http));
    Double().InjectFault(TExchangeDouble::KeepAlivePath, TDoubleFault::HttpStatus(503, "{}"));
    // The body {} alone would be accepted; it is the status 503 that raises.
    EXPECT_THROW(TBetfairAPI::SendKeepAlive(http), EHttpProtocolError);
}

TEST_F(BetfairApiTest, KeepAliveGoesToTheAustralianIdentityHostOnlyForAustralia)
{
    // Only the international and the Australian identity hosts lead to the
    // double; the Romanian and Swedish ones lead nowhere.
    Endpoints().Apply({
        {QStringLiteral("BaseURL"), QStringLiteral("https://127.0.0.1:9")},
        {QStringLiteral("Identity_ldCOM"), Q(Double().BaseUrl())},
        {QStringLiteral("Identity_ldAU"), Q(Double().BaseUrl())},
        {QStringLiteral("ExtraCAFile"), Q(DoubleCaCertificateFile())},
    });
    // With the base address dead, all four calls can succeed only through the two identity
    // entries. Romania and Sweden have none that works, so they must be using the international
    // host.
    for (TLoginDomain domain : {ldCOM, ldAU, ldRO, ldSE}) {
        SCOPED_TRACE(LoginDomainName(domain).toStdString());
        SetGlobalLoginDomain(domain);
        THttpClient http;
        EXPECT_NO_THROW(TBetfairAPI::SendKeepAlive(http));
    }
    EXPECT_EQ(Double().CallsTo(TExchangeDouble::KeepAlivePath).size(), 4u);

    // The reverse check: now the international host is dead and the base address works. Australia
    // gets through without using the international entry, while Romania fails, which shows that it
    // does not fall back to the base address.
    Endpoints().Apply({
        {QStringLiteral("BaseURL"), Q(Double().BaseUrl())},
        {QStringLiteral("Identity_ldCOM"), QStringLiteral("https://127.0.0.1:9")},
        {QStringLiteral("ExtraCAFile"), Q(DoubleCaCertificateFile())},
    });
    SetGlobalLoginDomain(ldAU);
    THttpClient http;
    EXPECT_NO_THROW(TBetfairAPI::SendKeepAlive(http));
    SetGlobalLoginDomain(ldRO);
    EXPECT_THROW(TBetfairAPI::SendKeepAlive(http), EHttpError);
}

} // namespace

namespace {

// ---- Concurrency -------------------------------------------------------------------

// The menu, chart and keep-alive requests have connections of their own and
// never wait for a call that holds the client.
TEST_F(BetfairApiTest, SideRequestsRunWhileAnotherThreadHoldsTheClient)
{
    // This mutex guards the two flags, not the client. held tells the test that the client is
    // locked, and release tells the holder to let it go.
    std::mutex lock;
    std::condition_variable changed;
    bool held = false;
    bool release = false;
    std::thread holder([&] {
        Api->Lock();
        {
            std::lock_guard<std::mutex> guard(lock);
            held = true;
        }
        changed.notify_all();
        std::unique_lock<std::mutex> guard(lock);
        // The time limit lets the holder unlock even if the signal never comes. The predicate also
        // covers a release set before the wait begins, when the notification would otherwise be
        // missed.
        changed.wait_for(guard, std::chrono::seconds(10), [&] { return release; });
        Api->Unlock();
    });
    {
        std::unique_lock<std::mutex> guard(lock);
        // The side requests may start only once the client is known to be held, or they would
        // prove nothing.
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(5), [&] { return held; }));
    }
    // The state is read from a thread other than the one holding the client.
    EXPECT_TRUE(Api->InCall());
    QString menu;
    EXPECT_TRUE(Api->GetMarketNavigationMenu(menu));
    EXPECT_FALSE(Api->WebLoadRunnerInfoChart(1, 1, 1, 0, false).isEmpty());
    THttpClient http;
    EXPECT_NO_THROW(TBetfairAPI::SendKeepAlive(http));
    {
        std::lock_guard<std::mutex> guard(lock);
        // Set under the mutex, so the change can't slip in between the holder's check of the flag
        // and its going to sleep.
        release = true;
    }
    changed.notify_all();
    holder.join();
    EXPECT_FALSE(Api->InCall());
}

TEST_F(BetfairApiTest, ConnectedCanBeAskedWhileACallRuns)
{
    QString result;
    // This first call opens the connection that is kept, so that Connected has something to report
    // later on.
    ASSERT_TRUE(Api->listCurrencyRates(1, QStringLiteral("{}"), result));
    // The exchange holds the next answer until the test lets it go.
    std::promise<void> letGo;
    // A shared future can be copied into the handler and waited on through a const copy; a plain
    // future can only be moved.
    std::shared_future<void> released = letGo.get_future().share();
    Double().SetOperation(TDoubleEndpoint::Account, "listCurrencyRates", [released](const json&, const TDoubleContext&) {
        // The wait is bounded, so the double answers in the end even if the promise is never
        // fulfilled.
        released.wait_for(std::chrono::seconds(10));
        return json::array();
    });
    // Earlier requests are already in the count, so the wait below is for one more than this
    // number.
    const size_t before = Double().CallCount();
    std::thread caller([&] {
        QString answer;
        Api->listCurrencyRates(1, QStringLiteral("{}"), answer);
    });
    // Kept in a variable and checked without ending the test: leaving here would destroy a thread
    // that has not been joined, which terminates the program.
    const bool arrived = Double().WaitForCalls(before + 1, std::chrono::seconds(5));
    EXPECT_TRUE(arrived);
    EXPECT_TRUE(Api->InCall());
    EXPECT_TRUE(Api->Connected()) << "the call in progress holds the connection";
    // Has to come before the join, because the caller is waiting for the answer that this sets
    // free.
    letGo.set_value();
    caller.join();
    EXPECT_FALSE(Api->InCall());
    // The end of the call frees the client but leaves the connection open for the next one.
    EXPECT_TRUE(Api->Connected());
}

} // namespace
