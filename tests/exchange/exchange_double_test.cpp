// The local exchange itself, seen through plain libcurl: what every other
// exchange test relies on.
#include <tests/exchange_double/exchange_double_betting.h>
#include <tests/exchange_double/exchange_double_fixture.h>

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

using nlohmann::json;

namespace {

// Code tells whether the transfer itself worked and Status what the server answered. When no
// response arrives, as after a refused certificate, Status stays 0 and Code holds the reason.
struct TRawReply {
    CURLcode Code = CURLE_OK;
    long Status = 0;
    std::string Body;
    std::string Headers;
};

// libcurl hands over data in pieces, so this appends. It serves both the body and the header
// callback. Returning a number other than size * count would make libcurl abort the transfer with
// a write error.
size_t CollectBody(char* data, size_t size, size_t count, void* target)
{
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// One request over a fresh connection that trusts only the test CA.
TRawReply Send(const std::string& url, const std::vector<std::string>& headers, const std::string* body,
               long timeoutMs = 5000)
{
    TRawReply reply;
    CURL* curl = curl_easy_init();
    curl_slist* list = nullptr;
    // curl_slist_append copies the text, but the handle only points at the finished list, so the
    // list is freed after the transfer and not before.
    for (const std::string& header : headers)
        list = curl_slist_append(list, header.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_CAINFO, DoubleCaCertificateFile().c_str());
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CollectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.Body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, CollectBody);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.Headers);
    if (body) {
        // libcurl does not copy this buffer, so the caller's string has to live until
        // curl_easy_perform returns. Setting it also turns the request into a POST; with a null
        // body the request stays a GET.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->c_str());
        // The explicit size lets an empty body go out as a POST of length 0 and keeps libcurl from
        // measuring the text with strlen.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body->size()));
    }
    reply.Code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.Status);
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    return reply;
}

class ExchangeDoubleTest : public TExchangeDoubleTest {
protected:
    std::string Url(const std::string& path) const { return Double().BaseUrl() + path; }
    std::vector<std::string> ApiHeaders() const
    {
        return {"Content-Type: application/json", "X-Application: QmTvRkWpLsZdHgNb", "X-Authentication: " + Token};
    }
    // An empty header list means the default API headers, so a test that wants a header left out
    // must pass at least one other header.
    TRawReply Post(const std::string& path, const std::string& body, std::vector<std::string> headers = {})
    {
        return Send(Url(path), headers.empty() ? ApiHeaders() : headers, &body);
    }
};

TEST_F(ExchangeDoubleTest, ServesOverTlsTrustedThroughTheTestCaAndRecordsTheCall)
{
    const TRawReply reply = Post(TExchangeDouble::AccountPath("getAccountFunds"), R"({"wallet":"UK"})");
    ASSERT_EQ(reply.Code, CURLE_OK) << curl_easy_strerror(reply.Code);
    EXPECT_EQ(reply.Status, 200);
    const json funds = json::parse(reply.Body);
    EXPECT_DOUBLE_EQ(funds.at("availableToBetBalance").get<double>(), 1000.0);
    EXPECT_EQ(funds.at("wallet"), "UK");

    const TDoubleCall call = Double().LastCallTo(TExchangeDouble::AccountPath("getAccountFunds"));
    EXPECT_EQ(call.Method, "POST");
    EXPECT_EQ(call.Body, R"({"wallet":"UK"})");
    // The header went out as X-Authentication and is looked up here in lower case, so the recorded
    // call has to match header names without regard to case.
    EXPECT_EQ(call.Header("x-authentication"), Token);
    EXPECT_GT(call.RemotePort, 0);
}

// Each case spoils one thing about the key or the token and leaves the rest valid, so the code in
// the answer can be tied to that one header.
TEST_F(ExchangeDoubleTest, ApiErrorsHaveTheExchangesShapePerEndpoint)
{
    struct TCase {
        std::string Path;
        std::vector<std::string> Headers;
        std::string Exception;
        std::string Code;
    };
    const std::string bet = TExchangeDouble::BettingPath("listVenues");
    const std::string acc = TExchangeDouble::AccountPath("getAccountDetails");
    Double().SetAnswer(TDoubleEndpoint::Betting, "listVenues", "[]");
    // An unknown token gives INVALID_SESSION_INFORMATION on both endpoints, while a missing one
    // gives NO_SESSION on the betting route. The endpoint decides the exception name:
    // APINGException for betting, AccountAPINGException for the account.
    const TCase cases[] = {
        {bet, {"X-Application: QmTvRkWpLsZdHgNb", "X-Authentication: nope"}, "APINGException",
         "INVALID_SESSION_INFORMATION"},
        {bet, {"X-Application: QmTvRkWpLsZdHgNb"}, "APINGException", "NO_SESSION"},
        {bet, {"X-Application: wrong", "X-Authentication: " + Token}, "APINGException", "INVALID_APP_KEY"},
        {acc, {"X-Authentication: " + Token}, "AccountAPINGException", "NO_APP_KEY"},
        {acc, {"X-Application: QmTvRkWpLsZdHgNb", "X-Authentication: x"}, "AccountAPINGException",
         "INVALID_SESSION_INFORMATION"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Path + " " + c.Code);
        const TRawReply reply = Post(c.Path, "{}", c.Headers);
        EXPECT_EQ(reply.Status, 400);
        const json body = json::parse(reply.Body);
        // The error sits under a key named after the exception, and exceptionname repeats that key
        // so that a client can find it.
        EXPECT_EQ(body["detail"][c.Exception]["errorCode"], c.Code);
        EXPECT_TRUE(body["detail"][c.Exception]["errorDetails"].is_string());
        EXPECT_EQ(body["detail"]["exceptionname"], c.Exception);
    }
}

// The exchange's limits on instruction lists, refused as the exchange does:
// as invalid input, not as too much data.
TEST_F(ExchangeDoubleTest, InstructionListsBeyondTheExchangesLimitsAreInvalidInput)
{
    TDoubleBetting betting;
    betting.Install(Double());
    const std::pair<const char*, int> limits[] = {
        {"placeOrders", 200}, {"cancelOrders", 60}, {"updateOrders", 60}, {"replaceOrders", 60}};
    for (const auto& [operation, limit] : limits) {
        // The limit and the first count past it are both tried: placeOrders with 200 and 201
        // instructions, the other three with 60 and 61.
        for (const int count : {limit, limit + 1}) {
            SCOPED_TRACE(std::string(operation) + " " + std::to_string(count));
            json instructions = json::array();
            for (int i = 0; i < count; ++i)
                instructions.push_back({{"betId", std::to_string(i + 1)}});
            // Each inner pair starts with a string, so nlohmann::json builds an object from this
            // list and not an array of arrays.
            const TRawReply reply = Post(TExchangeDouble::BettingPath(operation),
                                         json{{"marketId", "1.999"}, {"instructions", instructions}}.dump());
            if (count > limit) {
                ASSERT_EQ(reply.Status, 400);
                EXPECT_EQ(json::parse(reply.Body)["detail"]["APINGException"]["errorCode"], "INVALID_INPUT_DATA");
            } else {
                // These instructions carry nothing but a betId, so the operation may still refuse
                // them for other reasons. At the limit the test therefore checks just that the
                // refusal over the count is absent, not that the status is 200.
                EXPECT_EQ(reply.Body.find("instructions are allowed"), std::string::npos) << reply.Body;
            }
        }
    }
}

// Bet reads (listMarketBook with order or match projections) are served
// three at a time; other reads know no such limit.
TEST_F(ExchangeDoubleTest, AFourthBetReadAtATimeIsTooManyRequests)
{
    TDoubleBetting betting;
    betting.Install(Double());
    const std::string path = TExchangeDouble::BettingPath("listMarketBook");
    TDoubleFault slow = TDoubleFault::Delay(1500).When("orderProjection");
    // The fault is used up by the held reads, so the bet read at the end of the test is not
    // delayed as well.
    slow.Times = TExchangeDouble::MaxOrderBookReads;
    Double().InjectFault(path, slow);
    const std::string betRead = R"({"marketIds":["1.999"],"orderProjection":"ALL"})";
    std::vector<std::future<TRawReply>> held;
    // The async policy is required: a deferred future would not send its request until get(), and
    // no place would be taken. The lambdas hold path and betRead by reference; the futures are
    // declared later and wait in their destructors, so this holds even when an assertion ends the
    // test early.
    for (int i = 0; i < TExchangeDouble::MaxOrderBookReads; ++i)
        held.push_back(std::async(std::launch::async, [&] { return Post(path, betRead); }));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The calls are recorded while their answers are still held back, so the count shows when the
    // three places are taken. The deadline keeps a lost request from hanging the test.
    while (Double().CallsTo(path).size() < static_cast<size_t>(TExchangeDouble::MaxOrderBookReads)
           && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    // This read names matchProjection instead of orderProjection, which shows that either
    // projection makes it a bet read.
    const TRawReply refused = Post(path, R"({"marketIds":["1.999"],"matchProjection":"NO_ROLLUP"})");
    ASSERT_EQ(refused.Status, 400);
    EXPECT_EQ(json::parse(refused.Body)["detail"]["APINGException"]["errorCode"], "TOO_MANY_REQUESTS");
    const TRawReply priceRead = Post(path, R"({"marketIds":["1.999"]})");
    EXPECT_EQ(priceRead.Status, 200);
    for (auto& reply : held)
        EXPECT_EQ(reply.get().Status, 200);
    EXPECT_EQ(Post(path, betRead).Status, 200) << "served again once the others are done";
}

// The explicit header list replaces the default one, so no X-Application is sent. The answer is
// compared with its quotes, because the bare number would be valid JSON too.
TEST_F(ExchangeDoubleTest, VendorClientIdNeedsNoApplicationKeyAndComesAsAJsonString)
{
    const TRawReply reply =
        Post(TExchangeDouble::AccountPath("getVendorClientId"), "", {"X-Authentication: " + Token});
    EXPECT_EQ(reply.Status, 200);
    EXPECT_EQ(reply.Body, "\"5150123\"");
}

TEST_F(ExchangeDoubleTest, IdentityLoginKeepAliveAndLogout)
{
    // This second account needs a verification code, which the client appends to the password:
    // "pw" and "123456" are sent as "pw123456".
    TDoubleAccount guarded;
    guarded.UserName = "guarded";
    guarded.Password = "pw";
    guarded.VerificationCode = "123456";
    Double().AddAccount(guarded);

    struct TCase {
        std::string Form;
        std::string Status;
        std::string Error;
    };
    // A wrong password and an unknown user get the same error, and so do a missing and a wrong
    // verification code.
    const TCase logins[] = {
        {"username=trader&password=letmein-7", "SUCCESS", ""},
        {"username=trader&password=wrong", "FAIL", "INVALID_USERNAME_OR_PASSWORD"},
        {"username=nobody&password=letmein-7", "FAIL", "INVALID_USERNAME_OR_PASSWORD"},
        {"username=guarded&password=pw", "LOGIN_RESTRICTED", "STRONG_AUTH_CODE_REQUIRED"},
        {"username=guarded&password=pw654321", "LOGIN_RESTRICTED", "STRONG_AUTH_CODE_REQUIRED"},
        {"username=guarded&password=pw123456", "SUCCESS", ""},
    };
    const std::vector<std::string> formHeaders = {"Content-Type: application/x-www-form-urlencoded",
                                                  "Accept: application/json", "X-Application: QmTvRkWpLsZdHgNb"};
    for (const TCase& c : logins) {
        SCOPED_TRACE(c.Form);
        const json answer = json::parse(Post(TExchangeDouble::LoginPath, c.Form, formHeaders).Body);
        EXPECT_EQ(answer["status"], c.Status);
        EXPECT_EQ(answer["error"], c.Error);
        // A token comes with SUCCESS and with no other status, so the two sides are equal when
        // exactly one of "no token" and "success" holds.
        EXPECT_EQ(answer["token"].get<std::string>().empty(), c.Status != "SUCCESS");
    }

    const json login = json::parse(
        Post(TExchangeDouble::LoginPath, "username=trader&password=letmein-7", formHeaders).Body);
    const std::string token = login["token"];
    ASSERT_TRUE(Double().IsSessionOpen(token));
    // The Accept header is needed here beyond its own meaning: it keeps the list from being empty,
    // which would make Post send the fixture's token.
    const auto identity = [&](const char* path, const std::string& sessionToken) {
        std::vector<std::string> headers = {"Accept: application/json"};
        if (!sessionToken.empty())
            headers.push_back("X-Authentication: " + sessionToken);
        return json::parse(Post(path, "", headers).Body);
    };
    EXPECT_EQ(identity(TExchangeDouble::KeepAlivePath, token)["status"], "SUCCESS");
    // A request without a token is an input error, whereas a token whose session was closed gives
    // NO_SESSION below.
    EXPECT_EQ(identity(TExchangeDouble::KeepAlivePath, "")["error"], "INPUT_VALIDATION_ERROR");
    EXPECT_EQ(identity(TExchangeDouble::LogoutPath, token)["status"], "SUCCESS");
    EXPECT_FALSE(Double().IsSessionOpen(token));
    const json afterLogout = identity(TExchangeDouble::KeepAlivePath, token);
    EXPECT_EQ(afterLogout["status"], "FAIL");
    EXPECT_EQ(afterLogout["error"], "NO_SESSION");
}

TEST_F(ExchangeDoubleTest, FaultsSpoilTheAnswersOfOneRoute)
{
    const std::string path = TExchangeDouble::AccountPath("getAccountDetails");
    Double().InjectFault(path, TDoubleFault::HttpStatus(503, "busy", "text/plain").Once());
    TRawReply reply = Post(path, "");
    EXPECT_EQ(reply.Status, 503);
    EXPECT_EQ(reply.Body, "busy");
    reply = Post(path, "");
    EXPECT_EQ(reply.Status, 200) << "a fault given Once applies to one call";
    EXPECT_EQ(json::parse(reply.Body)["currencyCode"], "GBP");

    // This fault and the ones after it are not limited to one call. Each injection on the route is
    // expected to take over from the previous one without a ClearFaults between them.
    Double().InjectFault(path, TDoubleFault::Empty());
    reply = Post(path, "");
    EXPECT_EQ(reply.Status, 200);
    EXPECT_TRUE(reply.Body.empty());

    Double().InjectFault(path, TDoubleFault::NotJson());
    // With exceptions switched off, parse returns a discarded value for bad input instead of
    // throwing.
    EXPECT_TRUE(json::parse(Post(path, "").Body, nullptr, false).is_discarded());

    Double().InjectFault(path, TDoubleFault::Compressed("gzip"));
    reply = Post(path, "");
    // The header still names gzip although libcurl has unpacked the body before CollectBody sees
    // it, so the JSON below can be parsed directly.
    EXPECT_NE(reply.Headers.find("Content-Encoding: gzip"), std::string::npos);
    EXPECT_EQ(json::parse(reply.Body)["currencyCode"], "GBP");

    Double().InjectFault(path, TDoubleFault::Close());
    reply = Post(path, "");
    EXPECT_NE(reply.Code, CURLE_OK);

    // Two calls around the 503, then one each for the empty, the non-JSON, the compressed and the
    // closed answer make 6. The closed one counts too, as it was recorded before the connection
    // dropped.
    EXPECT_EQ(Double().CallsTo(path).size(), 6u);
    Double().InjectFault(path, TDoubleFault::Delay(20000));
    const auto start = std::chrono::steady_clock::now();
    // Send is called directly to set a 1500 ms limit. The answer would take 20000 ms, so ending
    // below 10000 ms shows that the client gave up by itself.
    reply = Send(Url(path), ApiHeaders(), nullptr, 1500);
    EXPECT_EQ(reply.Code, CURLE_OPERATION_TIMEDOUT);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(10000));

    // Other routes are untouched; clearing the faults heals the route.
    EXPECT_EQ(Post(TExchangeDouble::AccountPath("getAccountFunds"), "{}").Status, 200);
    Double().ClearFaults();
    EXPECT_EQ(Post(path, "").Status, 200);
}

TEST_F(ExchangeDoubleTest, RaceDetailsAnswerAsJsonRpcFilteredByTheParameters)
{
    const std::string envelope =
        R"({"params":{"meetingIds":["27866797"]}, "jsonrpc":"2.0", "method":"ScoresAPING/v1.0/listRaceDetails", "id":1})";
    const json answer = json::parse(Post(TExchangeDouble::ScoresPath, envelope).Body);
    // The size is asserted first because indexing a const json array does not check its bounds.
    ASSERT_EQ(answer["result"].size(), 1u);
    EXPECT_EQ(answer["result"][0]["raceId"], "27866797.1535");
    EXPECT_EQ(answer["id"], 1);

    // The same envelope is sent again with the session gone. The refusal then arrives under
    // error.data of the JSON-RPC answer, not under detail as on the betting and account routes.
    Double().ExpireSession(Token);
    const json refused = json::parse(Post(TExchangeDouble::ScoresPath, envelope).Body);
    EXPECT_FALSE(refused.contains("result"));
    EXPECT_EQ(refused["error"]["data"]["APINGException"]["errorCode"], "INVALID_SESSION_INFORMATION");
}

// A server that shows a certificate the client cannot trust must be refused:
// these doubles exist so that the client's checks can be shown to work.
TEST(ExchangeDoubleCertificates, WrongHostAndForeignIssuerAreRefusedByAVerifyingClient)
{
    for (TDoubleCertificate kind : {TDoubleCertificate::WrongHost, TDoubleCertificate::UntrustedIssuer}) {
        TExchangeDouble exchange(kind);
        exchange.Start();
        // Verification fails during the TLS handshake, before a request is sent, so neither the
        // path nor the missing headers matter. libcurl reports a wrong host name and an unknown
        // issuer with the same code.
        const TRawReply reply = Send(exchange.BaseUrl() + TExchangeDouble::KeepAlivePath, {}, nullptr);
        EXPECT_EQ(reply.Code, CURLE_PEER_FAILED_VERIFICATION) << curl_easy_strerror(reply.Code);
        exchange.Stop();
    }
}

} // namespace
