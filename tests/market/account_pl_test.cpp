/*
 * Tests how settled bets are fetched, merged by market and summed into profit and loss. Most tests
 * load bets into the exchange double, run a refresh to its end and then check the requests sent
 * and the rows or sums kept; two pass JSON straight to ApplyClearedOrders. A manual clock fixes
 * the time, so that request windows and the freshness limit can be checked exactly. Rows and
 * refresh time persist from one refresh to the next, and several tests build on that.
 */
#include "live_feeds_fixture.h"

#include <market/account_pl.h>
#include <model/betting_math.h>
#include <model/clock.h>
#include <model/exception.h>
#include <tests/support/test_support.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

const std::string ClearedPath = TExchangeDouble::BettingPath("listClearedOrders");
const TDateTime Today = EncodeDate(2024, 6, 18);
// Times count in days, so this is 12:30 on 18 June, and Today - 0.25 is 18:00 the day before.
const TDateTime Now = Today + 12.5 * OneHour;

// The event type is sent as text. The bet id is made from the market id, so two bets on one market
// share it here.
json Bet(const std::string& marketId, TDateTime settled, double profit, double commission = 0,
         const std::string& marketType = "MATCH_ODDS", const std::string& eventTypeId = "1")
{
    return json{{"betId", "b" + marketId},
                {"marketId", marketId},
                {"eventId", "30000001"},
                {"eventTypeId", eventTypeId},
                {"marketType", marketType},
                {"settledDate", FormatISODateTimeUTC(settled).toStdString()},
                {"profit", profit},
                {"commission", commission}};
}

class AccountPLTest : public LiveFeedsTest {
protected:
    // Runs a refresh to its end; the failure's message ("" after a success).
    QString Refresh()
    {
        bool done = false;
        QString error;
        AsyncRefreshAccountPL([&](const Exception* ex) {
            done = true;
            // An empty text stands for success. QString treats null and empty as equal, so tests
            // can compare the result with QString().
            error = ex ? ex->Message() : QStringLiteral("");
        });
        EXPECT_TRUE(PumpUntil([&] { return done; }, 10000)) << "no end";
        WaitForWorkers();
        return error;
    }

    static json LastRequest() { return json::parse(Double().LastCallTo(ClearedPath).Body); }

    // The ids keep the order of the list, so comparing them also checks its sorting.
    static QStringList MarketIds()
    {
        QStringList ids;
        auto rows = AccountPLList().LockList();
        for (const auto& row : *rows)
            ids.append(row->MarketId);
        return ids;
    }
};

TEST_F(AccountPLTest, TheFirstWindowStartsYesterdayAndLaterOnesNearTheNewestMarket)
{
    TManualClock clock(Now);
    TScopedClock useClock(clock);
    Double().SetClearedOrders(json::array({Bet("1.1", Today - 0.25, 5.0), Bet("1.2", Today + 10 * OneHour, -2.0)}).dump());

    EXPECT_EQ(Refresh(), QString());
    json request = LastRequest();
    EXPECT_EQ(request["betStatus"], "SETTLED");
    EXPECT_EQ(request["groupBy"], "MARKET");
    EXPECT_EQ(request["includeItemDescription"], true);
    // With no rows yet the window runs from midnight of 17 June to one minute past the current
    // time, 12:31.
    EXPECT_EQ(request["settledDateRange"]["from"], FormatISODateTimeUTC(Today - 1).toStdString());
    EXPECT_EQ(request["settledDateRange"]["to"], FormatISODateTimeUTC(Now + OneMinute).toStdString());
    EXPECT_EQ(MarketIds(), (QStringList{QStringLiteral("1.1"), QStringLiteral("1.2")}));
    EXPECT_EQ(AccountPLRefreshTime(), Now);

    clock.Advance(60000);
    EXPECT_EQ(Refresh(), QString());
    // The newest market settled at 10:00, so the next window starts ten minutes earlier, at 09:50.
    EXPECT_EQ(LastRequest()["settledDateRange"]["from"],
              FormatISODateTimeUTC(Today + 10 * OneHour - 10 * OneMinute).toStdString());

    // With the newest market from yesterday, today's midnight is the start.
    FreeAccountPLData();
    Double().SetClearedOrders(json::array({Bet("1.1", Today - 0.25, 5.0)}).dump());
    EXPECT_EQ(Refresh(), QString());
    // The refresh before this one fills the emptied list; only this one can take its start from
    // the newest market. Ten minutes before 18:00 yesterday is earlier than today's midnight, so
    // midnight is used.
    EXPECT_EQ(Refresh(), QString());
    EXPECT_EQ(LastRequest()["settledDateRange"]["from"], FormatISODateTimeUTC(Today).toStdString());
}

TEST_F(AccountPLTest, PagesAreMergedIntoOneSortedList)
{
    TManualClock clock(Now);
    TScopedClock useClock(clock);
    // Six bets in pages of two take three calls. The first sends no fromRecord, the others start
    // at 2 and 4. The two bets on market 1.2 fall on different pages, so their sum also checks
    // merging across pages.
    Double().SetClearedOrdersPageSize(2);
    Double().SetClearedOrders(json::array({Bet("1.5", Today + 5 * OneHour, 5.0, 0.25),
                                           Bet("1.1", Today + 1 * OneHour, 1.0),
                                           Bet("1.3", Today + 3 * OneHour, 3.0),
                                           Bet("1.2", Today + 2 * OneHour, 2.0),
                                           Bet("1.4", Today + 4 * OneHour, -4.0, 0, "WIN", "7"),
                                           Bet("1.2", Today + 2.5 * OneHour, 0.5)})
                                  .dump());
    EXPECT_EQ(Refresh(), QString());
    const auto calls = Double().CallsTo(ClearedPath);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_FALSE(json::parse(calls[0].Body).contains("fromRecord"));
    EXPECT_EQ(json::parse(calls[1].Body)["fromRecord"], 2);
    EXPECT_EQ(json::parse(calls[2].Body)["fromRecord"], 4);
    EXPECT_EQ(MarketIds(), (QStringList{QStringLiteral("1.1"), QStringLiteral("1.2"), QStringLiteral("1.3"),
                                        QStringLiteral("1.4"), QStringLiteral("1.5")}));
    // Indexes follow the sorted order: 1 is market 1.2, 3 is 1.4 and 4 is 1.5.
    auto rows = AccountPLList().LockList();
    EXPECT_DOUBLE_EQ((*rows)[1]->PL, 2.5) << "one market, two bets";
    // The later of the two settled dates is kept. It has passed through text, so it is compared
    // within a millisecond.
    EXPECT_NEAR((*rows)[1]->SettledDate, Today + 2.5 * OneHour, OneMillisecond);
    EXPECT_DOUBLE_EQ((*rows)[4]->PL, 4.75) << "profit minus commission";
    EXPECT_EQ((*rows)[3]->EventTypeId, 7) << "sent as a text";
    EXPECT_EQ((*rows)[3]->MarketType, QStringLiteral("WIN"));
}

TEST_F(AccountPLTest, AFailingLaterPageKeepsTheRowsAndTheRefreshTime)
{
    TManualClock clock(Now);
    TScopedClock useClock(clock);
    Double().SetClearedOrders(json::array({Bet("1.1", Today + OneHour, 1.0)}).dump());
    ASSERT_EQ(Refresh(), QString());

    clock.Advance(60000);
    Double().SetClearedOrdersPageSize(1);
    Double().SetClearedOrders(
        json::array({Bet("1.1", Today + OneHour, 9.0), Bet("1.2", Today + 2 * OneHour, 2.0)}).dump());
    // The first page gets through and the second fails, once only, so the refresh after it can
    // succeed.
    Double().InjectFault(ClearedPath, TDoubleFault::HttpStatus(503, "busy", "text/plain").Once().After(1));
    EXPECT_FALSE(Refresh().isEmpty());
    // One call from the first refresh and two from the failed one.
    EXPECT_EQ(Double().CallsTo(ClearedPath).size(), 3u);
    EXPECT_EQ(MarketIds(), QStringList{QStringLiteral("1.1")});
    double pl = 0;
    ASSERT_TRUE(GetMarketSettledPL(1, 1, pl));
    // The first page of the failed refresh already held 9.0 for this market. The old 1.0 shows
    // that nothing is stored until all pages have arrived.
    EXPECT_DOUBLE_EQ(pl, 1.0);
    // The clock has moved on a minute, but the time of the last successful refresh stays.
    EXPECT_EQ(AccountPLRefreshTime(), Now);

    // The next refresh goes through.
    EXPECT_EQ(Refresh(), QString());
    EXPECT_EQ(MarketIds(), (QStringList{QStringLiteral("1.1"), QStringLiteral("1.2")}));
    ASSERT_TRUE(GetMarketSettledPL(1, 1, pl));
    EXPECT_DOUBLE_EQ(pl, 9.0) << "a market settled again takes the new value";
}

TEST_F(AccountPLTest, APageThatAddsNothingButPromisesMoreFailsTheRefresh)
{
    const TDateTime refreshed = AccountPLRefreshTime();
    // An empty page does not move the record position, so following its promise of more would
    // repeat the same request. The refresh must fail after a single call.
    Double().SetAnswer(TDoubleEndpoint::Betting, "listClearedOrders", R"({"clearedOrders":[],"moreAvailable":true})");
    EXPECT_FALSE(Refresh().isEmpty());
    EXPECT_EQ(Double().CallsTo(ClearedPath).size(), 1u);
    EXPECT_EQ(AccountPLRefreshTime(), refreshed);
}

TEST_F(AccountPLTest, ARecordedAnswerIsRead)
{
    const QByteArray recorded = ReadFixture(QStringLiteral("betfair/tests/resources/list_cleared_orders.json"));
    ASSERT_FALSE(recorded.isEmpty());
    // The recorded answer is applied as a list of one page, without a request.
    ApplyClearedOrders({QByteArray::fromStdString(RecordedResult(recorded.toStdString()))});
    auto rows = AccountPLList().LockList();
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ((*rows)[0]->MarketId, QStringLiteral("1.125875592"));
    EXPECT_EQ((*rows)[0]->EventTypeId, 7);
    EXPECT_DOUBLE_EQ((*rows)[0]->PL, -0.44);
    EXPECT_EQ((*rows)[0]->SettledDate, ParseISODateTimeLocal(QStringLiteral("2016-07-30T16:26:13.000Z")));
}

TEST_F(AccountPLTest, UnreadableAnswersChangeNothing)
{
    // Commission and settled date may be missing. This row gives market 1.9 a known value of 1.
    ApplyClearedOrders({QByteArrayLiteral(R"({"clearedOrders":[{"marketId":"1.9","eventTypeId":"1","profit":1}]})")});
    for (const char* answer :
         {R"({"clearedOrders":[{"marketId":"1.9","eventTypeId":"seven","profit":5}]})",
          R"({"clearedOrders":[{"marketId":"1.9","eventTypeId":1.5,"profit":5}]})",
          R"({"clearedOrders":[{"marketId":"1.9","profit":5}]})", R"({"orders":[]})", "[]", "nonsense"}) {
        // The readable-looking rows carry a profit of 5, so a rejected answer that was partly
        // stored would show in the sum below.
        EXPECT_THROW(ApplyClearedOrders({QByteArray(answer)}), Exception) << answer;
    }
    double pl = 0;
    ASSERT_TRUE(GetMarketSettledPL(1, 9, pl));
    EXPECT_DOUBLE_EQ(pl, 1.0);
}

TEST_F(AccountPLTest, SumsSinceAStartTimeFilteredBySportAndMarketTypeWhileFresh)
{
    TManualClock clock(Now);
    TScopedClock useClock(clock);
    double pl = -1;
    // After commission the three markets are worth 10, 10 and 12, settled at 10:00, 11:00 and
    // 12:00.
    Double().SetClearedOrders(json::array({Bet("1.10", Today + 10 * OneHour, 10.0),
                                           Bet("1.11", Today + 11 * OneHour, 11.0, 1.0, "MATCH_ODDS", "2"),
                                           Bet("1.12", Today + 12 * OneHour, 12.0, 0, "WIN", "7")})
                                  .dump());
    ASSERT_EQ(Refresh(), QString());

    struct TCase {
        const char* EventTypes;
        const char* MarketTypes;
        TDateTime Since;
        double Expected;
    };
    // From 10:30 on, 10 and 12 make 22. An empty filter lets everything through, blanks after a
    // comma are accepted, and a row must pass both filters: sport 1 has no WIN market, which gives
    // 0. A sum without rows is still a valid answer.
    const TCase cases[] = {
        {"", "", Today + 10.5 * OneHour, 22.0},
        {"", "", Today + 9 * OneHour, 32.0},
        {"", "MATCH_ODDS", Today, 20.0},
        {"1, 2", "", Today, 20.0},
        {"7", "WIN,PLACE", Today, 12.0},
        {"1", "WIN", Today, 0.0},
        {"", "", Today + 13 * OneHour, 0.0},
    };
    for (const TCase& c : cases) {
        ASSERT_TRUE(GetAccountPLSince(QLatin1String(c.EventTypes), QLatin1String(c.MarketTypes), pl, c.Since));
        EXPECT_DOUBLE_EQ(pl, c.Expected) << c.EventTypes << " / " << c.MarketTypes;
    }

    // One millisecond short of 15 seconds the data still counts as fresh; the next step brings its
    // age to 16 seconds.
    clock.Advance(14999);
    EXPECT_TRUE(GetAccountPLSince(QString(), QString(), pl, Today));
    clock.Advance(1001);
    EXPECT_FALSE(GetAccountPLSince(QString(), QString(), pl, Today)) << "15 seconds after the refresh";
    ASSERT_TRUE(GetMarketSettledPL(1, 12, pl));
    EXPECT_DOUBLE_EQ(pl, 12.0) << "freshness is not checked here";
    EXPECT_FALSE(GetMarketSettledPL(1, 13, pl));
    // A market without a row also resets the value, which still held 12.0 from the call before.
    EXPECT_EQ(pl, 0.0);
}

TEST_F(AccountPLTest, FreedRowsAreNoFreshData)
{
    TManualClock clock(Now);
    TScopedClock useClock(clock);
    Double().SetClearedOrders(json::array({Bet("1.10", Today + 10 * OneHour, 10.0)}).dump());
    ASSERT_EQ(Refresh(), QString());
    double pl = 0;
    ASSERT_TRUE(GetAccountPLSince(QString(), QString(), pl, Today));
    EXPECT_DOUBLE_EQ(pl, 10.0);

    FreeAccountPLData();
    // The clock has not moved, so age cannot be the reason. Without the reset of the refresh time,
    // the empty list would pass for a fresh sum of 0.
    EXPECT_FALSE(GetAccountPLSince(QString(), QString(), pl, Today)) << "the session's rows are gone";
    EXPECT_EQ(AccountPLRefreshTime(), 0.0);
    ASSERT_EQ(Refresh(), QString());
    EXPECT_TRUE(GetAccountPLSince(QString(), QString(), pl, Today));
    EXPECT_DOUBLE_EQ(pl, 10.0);
}

TEST_F(AccountPLTest, ARefreshWhileOneRunsDoesNothing)
{
    int ends = 0;
    AsyncRefreshAccountPL([&](const Exception*) { ++ends; });
    // Adding 10 instead of 1 makes it visible in the total if this callback is ever run.
    AsyncRefreshAccountPL([&](const Exception*) { ends += 10; });
    EXPECT_TRUE(PumpUntil([&] { return ends > 0; }, 10000));
    WaitForWorkers();
    // Checked only after the workers have finished, so a late second end would be counted too.
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(Double().CallsTo(ClearedPath).size(), 1u);
}

} // namespace
