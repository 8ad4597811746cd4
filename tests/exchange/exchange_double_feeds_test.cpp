// The local exchange's score service and settled orders, as the feeds see
// them over HTTPS.
#include <exchange/http_client.h>
#include <tests/exchange_double/exchange_double_fixture.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QCryptographicHash>

using nlohmann::json;

namespace {

// Gives the digest as lower-case hex, the form in which the signature is put into the query.
std::string Md5(const std::string& text)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Md5).toHex().toStdString();
}

class DoubleFeedsTest : public TExchangeDoubleTest {
protected:
    // The status and body of a GET to the service.
    std::pair<long, std::string> Get(const std::string& service, const std::string& query)
    {
        THttpClient http;
        try {
            // The client reports error statuses by throwing. The handler below turns them back
            // into a status and body, so tests can compare 200, 403 and 503 in the same way.
            const THttpResponse response =
                http.Get(QString::fromStdString(Double().ServiceUrl(service) + "/?" + query));
            return {response.Status, response.Body.toStdString()};
        } catch (const EHttpProtocolError& error) {
            return {error.Status(), error.Body().toStdString()};
        }
    }

    // Posts as a logged-in client, with the application key and the fixture's session token in the
    // headers, and returns the parsed reply.
    json Cleared(const json& params)
    {
        THttpClient http;
        http.AddCustomHeader("X-Application", TExchangeDouble::DefaultAppKey);
        http.AddCustomHeader("X-Authentication", QByteArray::fromStdString(Token));
        return json::parse(http.Post(QString::fromStdString(Double().BaseUrl() +
                                                            TExchangeDouble::BettingPath("listClearedOrders")),
                                     QByteArray::fromStdString(params.dump()))
                               .Body.toStdString());
    }
};

TEST_F(DoubleFeedsTest, TheScoreServiceChecksTheSignatureOverTheDecodedIds)
{
    // The score service listens on a port of its own, so its address can't be derived from the
    // exchange's.
    ASSERT_NE(Double().ServicePort(TExchangeDouble::SoccerScoresService), Double().Port());
    Double().SetSoccerScores(R"([{"homeTeam":1,"awayTeam":2,"matchStatus":"1H"},{"homeTeam":3,"awayTeam":4}])");
    const std::string salt = TExchangeDouble::DefaultScoresSalt;
    // The signed text is the salt, the ids and the v value joined by dots. The ids are signed with
    // a plain space although the query sends it as %20, so the service must decode before it
    // checks.
    const std::string h = Md5(salt + ".1:A B|2:C.99");
    auto [status, body] = Get(TExchangeDouble::SoccerScoresService, "client=app1&id=1:A%20B|2:C&v=99&h=" + h);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(json::parse(body),
              json::parse(R"([{"recommendedRefreshPeriod":10,"result":[{"homeTeam":1,"awayTeam":2,"matchStatus":"1H"}]}])"));

    // The signature was made for v=99, so the same one with v=98 is refused with 403. Leaving out
    // the client key gives 400 even though the signature fits.
    EXPECT_EQ(Get(TExchangeDouble::SoccerScoresService, "client=app1&id=1:A%20B|2:C&v=98&h=" + h).first, 403);
    EXPECT_EQ(Get(TExchangeDouble::SoccerScoresService, "id=1:A%20B|2:C&v=99&h=" + h).first, 400);

    // Tennis asks by event ids, without a client key.
    Double().SetTennisScores(R"([{"eventId":"7","responseCode":"OK"},{"eventId":"8"}])");
    const auto tennis = Get(TExchangeDouble::TennisScoresService, "id=7,9&v=5&h=" + Md5(salt + ".7,9.5"));
    EXPECT_EQ(tennis.first, 200);
    // Event 9 is asked for but unknown, and event 8 is known but not asked for, so only event 7
    // comes back.
    EXPECT_EQ(json::parse(tennis.second)[0]["result"], json::parse(R"([{"eventId":"7","responseCode":"OK"}])"));

    // Calls and faults are kept per service.
    EXPECT_EQ(Double().CallsTo(TExchangeDouble::SoccerScoresRoute).size(), 3u);
    EXPECT_EQ(Double().LastCallTo(TExchangeDouble::TennisScoresRoute).Service, TExchangeDouble::TennisScoresService);
    // The fault is used up by one call. The first request gets 503, and the second reaches the
    // signature check, where the bad value gives 403.
    Double().InjectFault(TExchangeDouble::TennisScoresRoute, TDoubleFault::HttpStatus(503, "busy").Once());
    EXPECT_EQ(Get(TExchangeDouble::TennisScoresService, "id=7&v=5&h=x").first, 503);
    EXPECT_EQ(Get(TExchangeDouble::TennisScoresService, "id=7&v=5&h=x").first, 403);
}

TEST_F(DoubleFeedsTest, ClearedOrdersAreFilteredGroupedByMarketAndPaged)
{
    Double().SetClearedOrders(R"([
      {"betId":"1","marketId":"1.10","eventId":"5","eventTypeId":"7","marketType":"WIN","settledDate":"2024-06-18T10:00:00.000Z","profit":2,"commission":0.1},
      {"betId":"2","marketId":"1.10","eventId":"5","eventTypeId":"7","marketType":"WIN","settledDate":"2024-06-18T10:05:00.000Z","profit":-1,"commission":0},
      {"betId":"3","marketId":"1.11","eventId":"6","eventTypeId":"1","marketType":"MATCH_ODDS","settledDate":"2024-06-18T09:00:00.000Z","profit":4,"commission":0.2},
      {"betId":"4","marketId":"1.12","eventId":"6","eventTypeId":"1","marketType":"MATCH_ODDS","settledDate":"2024-06-17T09:00:00.000Z","profit":9,"commission":0}])");
    // With one record to a page, the two markets left after filtering need two requests, which
    // exercises the paging.
    Double().SetClearedOrdersPageSize(1);
    // Bet 4 was settled on 17 June, outside this range, so market 1.12 must not appear in any
    // reply.
    const json range = {{"from", "2024-06-18T00:00:00.000Z"}, {"to", "2024-06-18T12:00:00.000Z"}};
    json params = {{"betStatus", "SETTLED"}, {"settledDateRange", range}, {"groupBy", "MARKET"},
                   {"includeItemDescription", true}};
    const json first = Cleared(params);
    ASSERT_EQ(first["clearedOrders"].size(), 1u);
    // Market 1.11 settled at 09:00 and comes before 1.10, although its bet is stored after the
    // other's: the order follows the settled date.
    EXPECT_EQ(first["clearedOrders"][0]["marketId"], "1.11");
    EXPECT_EQ(first["clearedOrders"][0]["eventTypeId"], "1");
    EXPECT_EQ(first["clearedOrders"][0]["itemDescription"]["marketType"], "MATCH_ODDS");
    EXPECT_EQ(first["moreAvailable"], true);
    // Records are counted after grouping, so 1 skips the whole first market, not a single bet.
    params["fromRecord"] = 1;
    const json second = Cleared(params);
    ASSERT_EQ(second["clearedOrders"].size(), 1u);
    const json market = second["clearedOrders"][0];
    EXPECT_EQ(market["marketId"], "1.10");
    // The group adds up its bets: profit 2 - 1 = 1 and commission 0.1 + 0 = 0.1. Its settled date
    // is the later of the two, 10:05.
    EXPECT_DOUBLE_EQ(market["profit"].get<double>(), 1.0);
    EXPECT_DOUBLE_EQ(market["commission"].get<double>(), 0.1);
    EXPECT_EQ(market["settledDate"], "2024-06-18T10:05:00.000Z");
    EXPECT_EQ(second["moreAvailable"], false);

    // By bet, without descriptions.
    const json bets = Cleared({{"betStatus", "SETTLED"}, {"settledDateRange", range}});
    // Without groupBy each record is a single bet, and the earliest settled, bet 3, leads again.
    // The item description is left out because this request didn't ask for it.
    EXPECT_EQ(bets["clearedOrders"][0]["betId"], "3");
    EXPECT_FALSE(bets["clearedOrders"][0].contains("itemDescription"));
}

} // namespace
