// The exchange client's transport against the local exchange: headers,
// paths and bodies, counting, the error mapping, the kept connection and
// its renewal, compressed answers, time-outs, certificates and the proxy.
#include "betfair_api_fixture.h"
#include "connect_proxy_fixture.h"
#include "private_settings_fixture.h"

#include <exchange/bf_api_exception.h>
#include <exchange/endpoints.h>
#include <model/clock.h>

#include <QSettings>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <memory>

using nlohmann::json;

namespace {

QString ApiQ(const std::string& text)
{
    return QString::fromStdString(text);
}

// ---- Requests ----------------------------------------------------------------

struct TWrapperCase {
    const char* Name;
    std::string Path;
    std::function<bool(TBetfairAPI&, const QString&, QString&)> Call;
};

TEST_F(BetfairApiTest, EveryWrapperPostsItsParametersToItsPathWithTheSessionHeaders)
{
    const std::vector<TWrapperCase> cases = {
        {"listVenues", TExchangeDouble::BettingPath("listVenues"),
         [](TBetfairAPI& api, const QString& p, QString& r) { return api.listVenues(1, p, r); }},
        {"listTimeRanges", TExchangeDouble::BettingPath("listTimeRanges"),
         [](TBetfairAPI& api, const QString& p, QString& r) { return api.listTimeRanges(1, p, r); }},
        {"listMarketBook", TExchangeDouble::BettingPath("listMarketBook"),
         [](TBetfairAPI& api, const QString& p, QString& r) { return api.listMarketBook(1, p, r); }},
        {"listCurrentOrders", TExchangeDouble::BettingPath("listCurrentOrders"),
         [](TBetfairAPI& api, const QString& p, QString& r) { return api.listCurrentOrders(1, p, r); }},
        {"listClearedOrders", TExchangeDouble::BettingPath("listClearedOrders"),
         [](TBetfairAPI& api, const QString& p, QString& r) { return api.listClearedOrders(1, p, r); }},
        {"listRunnerBook", TExchangeDouble::BettingPath("listRunnerBook"),
         [](TBetfairAPI& api, const QString& p, QString& r) { return api.listRunnerBook(1, p, r); }},
        {"listMarketCatalogue", TExchangeDouble::BettingPath("listMarketCatalogue"),
         [](TBetfairAPI& api, const QString& p, QString& r) { return api.listMarketCatalogueJson(1, p, r); }},
        {"cancelOrders", TExchangeDouble::BettingPath("cancelOrders"),
         [](TBetfairAPI& api, const QString& p, QString& r) { return api.cancelOrders(1, p, r); }},
        {"updateOrders", TExchangeDouble::BettingPath("updateOrders"),
         [](TBetfairAPI& api, const QString& p, QString& r) { return api.updateOrders(1, p, r); }},
        {"placeOrders", TExchangeDouble::BettingPath("placeOrders"),
         [](TBetfairAPI& api, const QString& p, QString& r) { return api.placeOrders(1, p, 5, r); }},
        {"replaceOrders", TExchangeDouble::BettingPath("replaceOrders"),
         [](TBetfairAPI& api, const QString& p, QString& r) { return api.replaceOrders(1, p, 0, r); }},
        {"getAccountFunds", TExchangeDouble::AccountPath("getAccountFunds"),
         [](TBetfairAPI& api, const QString& p, QString& r) { return api.getAccountFunds_API(1, p, r); }},
        {"getAccountDetails", TExchangeDouble::AccountPath("getAccountDetails"),
         [](TBetfairAPI& api, const QString& p, QString& r) { return api.getAccountDetails_API(1, p, r); }},
        {"listCurrencyRates", TExchangeDouble::AccountPath("listCurrencyRates"),
         [](TBetfairAPI& api, const QString& p, QString& r) { return api.listCurrencyRates(1, p, r); }},
    };
    const std::string answer = R"([{"marketId":"1.125875153","selectionId":8665860,"betId":"71962975289"}])";
    for (const TWrapperCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const bool account = c.Path.find("/account/") != std::string::npos;
        if (std::string(c.Name) != "listCurrencyRates")
            Double().SetAnswer(account ? TDoubleEndpoint::Account : TDoubleEndpoint::Betting, c.Name, answer);
        const QString params = QStringLiteral(R"({"fromCurrency":"GBP","marketIds":["1.125875153"],"x":1.5})");
        QString result = QStringLiteral("stale");
        ASSERT_TRUE(c.Call(*Api, params, result));

        if (std::string(c.Name) != "listCurrencyRates") {
            EXPECT_EQ(result, ApiQ(answer)) << "the answer comes back unchanged";
        }
        const TDoubleCall call = Double().LastCallTo(c.Path);
        EXPECT_EQ(call.Method, "POST");
        EXPECT_EQ(call.Path, c.Path) << "the path ends with the operation and a slash";
        EXPECT_EQ(call.Body, params.toStdString());
        EXPECT_EQ(call.Header("Content-Type"), "application/json");
        EXPECT_EQ(call.Header("Accept"), "application/json");
        EXPECT_EQ(call.Header("X-Application"), "QmTvRkWpLsZdHgNb");
        EXPECT_EQ(call.Header("X-Authentication"), Token);
        EXPECT_FALSE(call.HasHeader("Cookie"));
    }
}

TEST_F(BetfairApiTest, VendorClientIdIsSentWithoutTheApplicationKey)
{
    QString answer;
    Api->CallOperation(1, QStringLiteral("getVendorClientId"), answer, 5000, aeAccount, QString());
    EXPECT_EQ(answer, QStringLiteral("\"5150123\""));
    const TDoubleCall call = Double().LastCallTo(TExchangeDouble::AccountPath("getVendorClientId"));
    EXPECT_FALSE(call.HasHeader("X-Application"));
    EXPECT_EQ(call.Header("X-Authentication"), Token);
    EXPECT_EQ(call.Body, "");
}

TEST_F(BetfairApiTest, UnknownOperationIsRefusedBeforeAnythingIsCountedOrSent)
{
    QString answer = QStringLiteral("stale");
    EXPECT_RAISES(Api->CallOperation(1, QStringLiteral("listEverything"), answer, 5000, aeBetting, {}),
                  Exception, "Unknown operation (listEverything)");
    EXPECT_TRUE(answer.isEmpty());
    EXPECT_EQ(Double().CallCount(), 0u);
    EXPECT_TRUE(Api->DataReqs().empty());
}

TEST_F(BetfairApiTest, AnExchangeIdOtherThanOneFailsAfterTheCallWasCounted)
{
    QString answer;
    EXPECT_RAISES(
        Api->CallOperation(2, QStringLiteral("listMarketBook"), answer, 5000, aeBetting, QStringLiteral("{}")),
        Exception, "Invalid ExchangeId (2)");
    ASSERT_EQ(Api->DataReqs().size(), 1u);
    EXPECT_EQ(Api->DataReqs().front().AMethod, QStringLiteral("listMarketBook"));
    EXPECT_EQ(Double().CallCount(), 0u);
}

TEST_F(BetfairApiTest, CallsAreCountedByKindBeforeTheyAreSentEvenWhenThePostFails)
{
    Double().SetAnswer(TDoubleEndpoint::Betting, "listVenues", "[]");
    Double().SetAnswer(TDoubleEndpoint::Betting, "cancelOrders", "{}");
    Double().SetAnswer(TDoubleEndpoint::Betting, "updateOrders", "{}");
    QString result;
    ASSERT_TRUE(Api->listVenues(1, QStringLiteral("{}"), result));
    Api->cancelOrders(1, QStringLiteral("{}"), result);
    Api->updateOrders(1, QStringLiteral("{}"), result);
    Api->listRaceDetails(1, QStringLiteral("{}"), result);

    // A placement whose connection breaks still counts its instructions.
    Double().InjectFault(TExchangeDouble::BettingPath("placeOrders"), TDoubleFault::Close());
    const QString three = QStringLiteral(
        R"({"marketId":"1.1","instructions":[{"selectionId":1},{"selectionId":2},{"selectionId":3}]})");
    EXPECT_THROW(Api->placeOrders(1, three, 0, result), EHttpError);
    Double().InjectFault(TExchangeDouble::BettingPath("replaceOrders"), TDoubleFault::Close());
    EXPECT_THROW(Api->replaceOrders(1, QStringLiteral(R"({"instructions":"not a list"})"), 0, result), EHttpError);

    const std::vector<TDataReqInfo> data = Api->DataReqs();
    ASSERT_EQ(data.size(), 1u) << "cancel, update and race details are not data requests";
    EXPECT_EQ(data[0].AMethod, QStringLiteral("listVenues"));
    const std::vector<TTransReqInfo> transactions = Api->TransReqs();
    ASSERT_EQ(transactions.size(), 2u);
    EXPECT_EQ(transactions[0].AMethod, QStringLiteral("placeOrders"));
    EXPECT_EQ(transactions[0].ABetCount, 3);
    EXPECT_EQ(transactions[1].AMethod, QStringLiteral("replaceOrders"));
    EXPECT_EQ(transactions[1].ABetCount, 0);
}

TEST_F(BetfairApiTest, AnEmptyAnswerIsNoErrorButTheWrapperSaysFalse)
{
    Double().SetAnswer(TDoubleEndpoint::Betting, "listVenues", "[]");
    Double().InjectFault(TExchangeDouble::BettingPath("listVenues"), TDoubleFault::Empty());
    QString result = QStringLiteral("stale");
    EXPECT_FALSE(Api->listVenues(1, QStringLiteral("{}"), result));
    EXPECT_TRUE(result.isEmpty());
}

// ---- Error mapping -----------------------------------------------------------

struct TErrorCase {
    const char* Name;
    TAPIEndpoint Endpoint;
    std::string Body;
    const char* Expected; // nullptr: the protocol error passes unchanged
};

TEST_F(BetfairApiTest, ErrorAnswersMapToTheExchangesCodeAndDetails)
{
    const auto apiError = [](const char* exception, const char* code, const char* details) {
        return json{{"detail", {{exception, {{"errorCode", code}, {"errorDetails", details}}}}}}.dump();
    };
    const TErrorCase cases[] = {
        {"betting code only", aeBetting, apiError("APINGException", "TOO_MUCH_DATA", ""), "TOO_MUCH_DATA"},
        {"betting code and details", aeBetting, apiError("APINGException", "INVALID_INPUT_DATA", "x"),
         "INVALID_INPUT_DATA:x"},
        {"blanks trimmed", aeBetting, apiError("APINGException", " TOO_MANY_REQUESTS ", "  slow down "),
         "TOO_MANY_REQUESTS:slow down"},
        {"details without a code", aeBetting, apiError("APINGException", "", "something"), "something"},
        {"account code only", aeAccount, apiError("AccountAPINGException", "INVALID_SESSION_INFORMATION", ""),
         "INVALID_SESSION_INFORMATION"},
        {"account code and details", aeAccount, apiError("AccountAPINGException", "ACCESS_DENIED", "no"),
         "ACCESS_DENIED:no"},
        {"account shape on the betting endpoint", aeBetting, apiError("AccountAPINGException", "X", "y"), nullptr},
        {"betting shape on the account endpoint", aeAccount, apiError("APINGException", "X", "y"), nullptr},
        {"details missing", aeBetting,
         json{{"detail", {{"APINGException", {{"errorCode", "TOO_MUCH_DATA"}}}}}}.dump(), nullptr},
        {"code not a string", aeBetting,
         json{{"detail", {{"APINGException", {{"errorCode", 7}, {"errorDetails", ""}}}}}}.dump(), nullptr},
        {"not JSON", aeBetting, "<html>Bad Gateway</html>", nullptr},
        {"a JSON array", aeAccount, "[1,2]", nullptr},
        {"scores are never mapped", aeScores, apiError("APINGException", "TOO_MUCH_DATA", ""), nullptr},
    };
    for (const TErrorCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const char* operation = c.Endpoint == aeBetting   ? "listMarketBook"
                                : c.Endpoint == aeAccount ? "getAccountFunds"
                                                          : "listRaceDetails";
        const std::string path = c.Endpoint == aeBetting   ? TExchangeDouble::BettingPath(operation)
                                  : c.Endpoint == aeAccount ? TExchangeDouble::AccountPath(operation)
                                                            : std::string(TExchangeDouble::ScoresPath);
        Double().InjectFault(path, TDoubleFault::HttpStatus(400, c.Body));
        QString answer;
        try {
            Api->CallOperation(1, QLatin1String(operation), answer, 5000, c.Endpoint, QStringLiteral("{}"));
            ADD_FAILURE() << "no exception";
        } catch (const EBFAPIException& error) {
            ASSERT_NE(c.Expected, nullptr) << "mapped to " << error.Message().toStdString();
            EXPECT_EQ(error.Message(), QLatin1String(c.Expected));
        } catch (const EHttpProtocolError& error) {
            EXPECT_EQ(c.Expected, nullptr) << "passed through unmapped";
            EXPECT_EQ(error.Status(), 400);
            EXPECT_EQ(error.Message(), QStringLiteral("HTTP/1.1 400 Bad Request"));
            EXPECT_EQ(error.Body().toStdString(), c.Body);
        }
        Double().ClearFaults();
    }
}

TEST_F(BetfairApiTest, AnExpiredSessionArrivesAsTheExchangesCodeWithoutTheToken)
{
    Double().ExpireSession(Token);
    QString result;
    try {
        Api->listCurrencyRates(1, QStringLiteral(R"({"fromCurrency":"GBP"})"), result);
        FAIL() << "no exception";
    } catch (const EBFAPIException& error) {
        EXPECT_EQ(error.Message(),
                  QStringLiteral("INVALID_SESSION_INFORMATION:The session token passed is invalid or expired"));
        EXPECT_FALSE(error.Message().contains(ApiQ(Token)));
    }
}

TEST_F(BetfairApiTest, AWrongApplicationKeyIsTheExchangesInvalidKeyError)
{
    Api->SetAppKey(QStringLiteral("SomebodyElsesKey"));
    QString result;
    EXPECT_RAISES(Api->listCurrencyRates(1, QStringLiteral("{}"), result), EBFAPIException,
                  "INVALID_APP_KEY:The application key passed is invalid or is not present");
}

TEST_F(BetfairApiTest, TheApplicationKeyComesFromTheSettingsWithTheProgramsKeyAsDefault)
{
    TPrivateSettings privateSettings;
    EXPECT_EQ(ConfiguredAppKey(), QStringLiteral("QmTvRkWpLsZdHgNb"));
    EXPECT_EQ(Api->GetAppKey(), QStringLiteral("QmTvRkWpLsZdHgNb"));
    {
        QSettings settings;
        settings.setValue(QStringLiteral("Common/Exchange/ApplicationKey"), QStringLiteral("Delegated0123456"));
    }
    const auto client = NewClient();
    EXPECT_EQ(ConfiguredAppKey(), QStringLiteral("Delegated0123456"));
    EXPECT_EQ(client->SimulationAppKey(), QStringLiteral("Delegated0123456"));
    {
        QSettings settings;
        settings.remove(QStringLiteral("Common/Exchange/ApplicationKey"));
    }
    Double().SetAppKey("Delegated0123456");
    QString result;
    EXPECT_TRUE(client->listCurrencyRates(1, QStringLiteral("{}"), result));
    EXPECT_EQ(Double().LastCallTo(TExchangeDouble::AccountPath("listCurrencyRates")).Header("X-Application"),
              "Delegated0123456");
    EXPECT_EQ(ConfiguredAppKey(), QStringLiteral("QmTvRkWpLsZdHgNb"));
}

struct TReportCase {
    const char* Name;
    const char* Report;
    const char* Expected; // nullptr: nothing raised
};

TEST(BetfairApiReports, AFailedReportRaisesItsCodeWithTheInstructionCodesOnce)
{
    const TReportCase cases[] = {
        {"codes stand once",
         R"({"status":"FAILURE","errorCode":"BET_ACTION_ERROR","instructionReports":[)"
         R"({"status":"FAILURE","errorCode":"INVALID_BET_SIZE"},{"status":"FAILURE","errorCode":"INVALID_BET_SIZE"}]})",
         "BET_ACTION_ERROR (INVALID_BET_SIZE)"},
        {"codes in array order, successes left out",
         R"({"status":"FAILURE","errorCode":"BET_ACTION_ERROR","instructionReports":[)"
         R"({"status":"FAILURE","errorCode":"PRICE_INVALID"},{"status":"SUCCESS","errorCode":"IGNORED"},)"
         R"({"status":"TIMEOUT","errorCode":"ERROR_IN_ORDER"}]})",
         "BET_ACTION_ERROR (PRICE_INVALID, ERROR_IN_ORDER)"},
        {"no error code: the status",
         R"({"status":"TIMEOUT","errorCode":"","instructionReports":[]})", "TIMEOUT"},
        {"no error code key at all", R"({"status":"FAILURE"})", "FAILURE"},
        {"instruction without a code", R"({"status":"FAILURE","errorCode":"MARKET_SUSPENDED",)"
                                       R"("instructionReports":[{"status":"FAILURE"}]})",
         "MARKET_SUSPENDED"},
        {"success", R"({"status":"SUCCESS","instructionReports":[]})", nullptr},
        {"partly processed", R"({"status":"PROCESSED_WITH_ERRORS","errorCode":"X"})", nullptr},
        {"not a report", "[]", nullptr},
    };
    for (const TReportCase& c : cases) {
        SCOPED_TRACE(c.Name);
        try {
            TBetfairAPI::RaiseReportError(QLatin1String(c.Report));
            EXPECT_EQ(c.Expected, nullptr) << "nothing raised";
        } catch (const EBFAPIException& error) {
            ASSERT_NE(c.Expected, nullptr) << error.Message().toStdString();
            EXPECT_EQ(error.Message(), QLatin1String(c.Expected));
        }
    }
}

// ---- The kept connection -----------------------------------------------------

TEST_F(BetfairApiTest, OneConnectionServesCallsAMinuteApartAndIsRenewedAfterThreeIdleMinutes)
{
    TManualClock clock;
    TScopedClock scoped(clock);
    QString result;
    const std::string path = TExchangeDouble::AccountPath("listCurrencyRates");
    const auto portOfLastCall = [&] { return Double().LastCallTo(path).RemotePort; };

    EXPECT_FALSE(Api->Connected());
    ASSERT_TRUE(Api->listCurrencyRates(1, QStringLiteral("{}"), result));
    EXPECT_TRUE(Api->Connected());
    const int first = portOfLastCall();

    clock.Advance(60 * 1000);
    ASSERT_TRUE(Api->listCurrencyRates(1, QStringLiteral("{}"), result));
    EXPECT_EQ(portOfLastCall(), first) << "a minute apart: the same connection";

    clock.Advance(180 * 1000);
    ASSERT_TRUE(Api->listCurrencyRates(1, QStringLiteral("{}"), result));
    EXPECT_EQ(portOfLastCall(), first) << "exactly three minutes is not more than three";

    clock.Advance(180 * 1000 + 1);
    ASSERT_TRUE(Api->listCurrencyRates(1, QStringLiteral("{}"), result));
    const int renewed = portOfLastCall();
    EXPECT_NE(renewed, first) << "more than three idle minutes: a new connection";

    ASSERT_TRUE(Api->listCurrencyRates(1, QStringLiteral("{}"), result));
    EXPECT_EQ(portOfLastCall(), renewed);
}

TEST_F(BetfairApiTest, AFailedPostDropsTheConnectionAndTheNextCallConnectsAfresh)
{
    QString result;
    const std::string path = TExchangeDouble::AccountPath("listCurrencyRates");
    ASSERT_TRUE(Api->listCurrencyRates(1, QStringLiteral("{}"), result));
    const int first = Double().LastCallTo(path).RemotePort;

    Double().InjectFault(path, TDoubleFault::HttpStatus(503, "busy", "text/plain").Once());
    EXPECT_THROW(Api->listCurrencyRates(1, QStringLiteral("{}"), result), EHttpProtocolError);
    EXPECT_FALSE(Api->Connected());
    ASSERT_TRUE(Api->listCurrencyRates(1, QStringLiteral("{}"), result));
    EXPECT_NE(Double().LastCallTo(path).RemotePort, first);
}

TEST_F(BetfairApiTest, CompressedAnswersAreDecoded)
{
    for (const char* encoding : {"gzip", "deflate"}) {
        SCOPED_TRACE(encoding);
        Double().InjectFault(TExchangeDouble::AccountPath("getAccountFunds"), TDoubleFault::Compressed(encoding));
        double balance = 0, discount = 0, exposure = 0;
        ASSERT_TRUE(Api->GetAccountFunds(1, balance, discount, exposure));
        EXPECT_DOUBLE_EQ(balance, 1000.0);
        const std::string offered =
            Double().LastCallTo(TExchangeDouble::AccountPath("getAccountFunds")).Header("Accept-Encoding");
        EXPECT_NE(offered.find(encoding), std::string::npos) << offered;
    }
}

TEST_F(BetfairApiTest, TheAnswerIsDecodedInTheCharacterSetItNames)
{
    Double().SetRoute("POST", TExchangeDouble::BettingPath("listVenues"), [](const TDoubleCall&) {
        TDoubleReply reply;
        reply.ContentType = "application/json;charset=ISO-8859-1";
        reply.Body = "[{\"venue\":\"K\xF8ge \xA3\"}]";
        return reply;
    });
    QString result;
    ASSERT_TRUE(Api->listVenues(1, QStringLiteral("{}"), result));
    EXPECT_EQ(result, QStringLiteral("[{\"venue\":\"K\u00F8ge \u00A3\"}]"));
}

// A server sending more than the cap: the call fails saying so, and the
// next call, with a normal answer, works.
TEST_F(BetfairApiTest, AnAnswerAboveTheCapFailsTheCallAndTheNextCallWorks)
{
    EXPECT_EQ(Api->MaxAnswerBytes(), TBetfairAPI::DefaultMaxAnswerBytes);
    EXPECT_GE(TBetfairAPI::DefaultMaxAnswerBytes, qsizetype(100) * 1024 * 1024);
    Api->SetMaxAnswerBytes(1024 * 1024);
    auto huge = std::make_shared<std::atomic<bool>>(true);
    Double().SetRoute("POST", TExchangeDouble::BettingPath("listVenues"), [huge](const TDoubleCall&) {
        TDoubleReply reply;
        reply.Body = R"([{"venue":")" + std::string(*huge ? 2 * 1024 * 1024 : 10, 'v') + R"("}])";
        return reply;
    });
    QString result;
    try {
        Api->listVenues(1, QStringLiteral("{}"), result);
        ADD_FAILURE() << "an answer of 2 MB was taken";
    } catch (const EHttpError& error) {
        EXPECT_TRUE(error.Message().contains(QStringLiteral("larger than 1048576 bytes")))
            << error.Message().toStdString();
    }
    huge->store(false);
    ASSERT_TRUE(Api->listVenues(1, QStringLiteral("{}"), result));
    EXPECT_EQ(result, QStringLiteral("[{\"venue\":\"vvvvvvvvvv\"}]"));
}

TEST_F(BetfairApiTest, AStalledServerEndsAtTheTimeOutAndTheClientRecovers)
{
    const std::string path = TExchangeDouble::BettingPath("listMarketBook");
    Double().SetAnswer(TDoubleEndpoint::Betting, "listMarketBook", "[]");
    QString answer;
    // Connected first, so that the short time-out below is spent waiting for
    // the answer and not on the handshake.
    Api->CallOperation(1, QStringLiteral("listMarketBook"), answer, 5000, aeBetting, QStringLiteral("{}"));
    Double().InjectFault(path, TDoubleFault::Delay(20000));
    const size_t before = Double().CallsTo(path).size();
    const auto start = std::chrono::steady_clock::now();
    try {
        Api->CallOperation(1, QStringLiteral("listMarketBook"), answer, 800, aeBetting, QStringLiteral("{}"));
        FAIL() << "no time-out";
    } catch (const EHttpError& error) {
        EXPECT_TRUE(error.IsTimeout()) << error.Message().toStdString();
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(Double().CallsTo(path).size(), before + 1) << "the request reached the stalled server";
    EXPECT_GE(elapsed, std::chrono::milliseconds(750));
    EXPECT_LT(elapsed, std::chrono::milliseconds(8000));
    EXPECT_FALSE(Api->Connected());

    Double().ClearFaults();
    Api->CallOperation(1, QStringLiteral("listMarketBook"), answer, 5000, aeBetting, QStringLiteral("{}"));
    EXPECT_EQ(answer, QStringLiteral("[]"));
}

TEST_F(BetfairApiTest, TheLoginDomainPicksTheApiHost)
{
    // Every role is unusable except the Australian API host.
    Endpoints().Apply({
        {QStringLiteral("BaseURL"), QStringLiteral("https://127.0.0.1:9")},
        {QStringLiteral("API_ldAU"), ApiQ(Double().BaseUrl())},
        {QStringLiteral("ExtraCAFile"), ApiQ(DoubleCaCertificateFile())},
    });
    QString result;
    SetGlobalLoginDomain(ldAU);
    EXPECT_TRUE(Api->listCurrencyRates(1, QStringLiteral("{}"), result));
    SetGlobalLoginDomain(ldCOM);
    EXPECT_THROW(Api->listCurrencyRates(1, QStringLiteral("{}"), result), EHttpError);
    EXPECT_EQ(Double().CallsTo(TExchangeDouble::AccountPath("listCurrencyRates")).size(), 1u);
}

// ---- Certificates ------------------------------------------------------------

TEST_F(BetfairApiTest, AServerTheClientCannotTrustIsRefused)
{
    QString result;
    // Trusted while the extra CA is configured; once it is not, the next
    // connection must not find it among the certificates kept for reuse.
    ASSERT_TRUE(NewClient()->listCurrencyRates(1, QStringLiteral("{}"), result));
    Double().ClearCalls();
    PointEndpointsAt(Double().BaseUrl(), false);
    try {
        Api->listCurrencyRates(1, QStringLiteral("{}"), result);
        FAIL() << "an unknown CA was accepted";
    } catch (const EHttpError& error) {
        EXPECT_TRUE(error.IsCertificateFailure()) << error.Message().toStdString();
    }

    for (TDoubleCertificate kind : {TDoubleCertificate::WrongHost, TDoubleCertificate::UntrustedIssuer}) {
        TExchangeDouble impostor(kind);
        impostor.Start();
        PointEndpointsAt(impostor.BaseUrl(), true);
        try {
            Api->listCurrencyRates(1, QStringLiteral("{}"), result);
            ADD_FAILURE() << "an impostor certificate was accepted";
        } catch (const EHttpError& error) {
            EXPECT_TRUE(error.IsCertificateFailure()) << error.Message().toStdString();
        }
        EXPECT_EQ(impostor.CallCount(), 0u) << "nothing was sent to the impostor";
        impostor.Stop();
    }
    EXPECT_EQ(Double().CallCount(), 0u);
}

// ---- Proxy ---------------------------------------------------------------------

TEST_F(BetfairApiTest, RequestsTravelThroughTheProxyWithBasicAuthentication)
{
    TConnectProxy proxy(Double().Port());
    proxy.RequireBasicAuth("proxyuser", "Pr0xy-Secret");
    QString result;

    Api->SetProxySettings(true, QStringLiteral("127.0.0.1"), proxy.Port(), true, QStringLiteral("proxyuser"),
                          QStringLiteral("Pr0xy-Secret"));
    ASSERT_TRUE(Api->listCurrencyRates(1, QStringLiteral("{}"), result));
    ASSERT_EQ(proxy.Requests().size(), 1u);
    const std::string head = proxy.Requests().front();
    EXPECT_EQ(head.rfind("CONNECT 127.0.0.1:" + std::to_string(Double().Port()), 0), 0u) << head;
    EXPECT_NE(head.find("Proxy-Authorization: Basic cHJveHl1c2VyOlByMHh5LVNlY3JldA=="), std::string::npos);

    // A wrong password is refused by the proxy, and the error does not show it.
    Api->SetProxySettings(true, QStringLiteral("127.0.0.1"), proxy.Port(), true, QStringLiteral("proxyuser"),
                          QStringLiteral("Wr0ng-Secret"));
    try {
        Api->listCurrencyRates(1, QStringLiteral("{}"), result);
        ADD_FAILURE() << "the proxy let a wrong password through";
    } catch (const Exception& error) {
        EXPECT_FALSE(error.Message().contains(QStringLiteral("Secret"))) << error.Message().toStdString();
        EXPECT_FALSE(error.Message().contains(ApiQ(Token)));
    }

    // Without the proxy the client goes straight to the exchange again.
    Api->SetProxySettings(false, QStringLiteral("127.0.0.1"), proxy.Port(), true, QStringLiteral("proxyuser"),
                          QStringLiteral("Pr0xy-Secret"));
    const size_t proxied = proxy.Requests().size();
    ASSERT_TRUE(Api->listCurrencyRates(1, QStringLiteral("{}"), result));
    EXPECT_EQ(proxy.Requests().size(), proxied);
    Api.reset();
}

} // namespace
