// The race status and account P/L conditions over the live feeds, which
// read them from the local exchange (listRaceDetails, listClearedOrders).

#include "condition_fixture.h"

#include <automation/conditions/market_state_conditions.h>
#include <automation/conditions/pl_conditions.h>

#include <exchange/betfair_api.h>
#include <exchange/exchange_api.h>
#include <market/account_pl.h>
#include <market/race_status.h>
#include <model/betting_math.h>
#include <model/clock.h>
#include <model/date_time.h>
#include <model/exception.h>
#include <model/main_thread_notify.h>
#include <model/market_info.h>
#include <tests/exchange_double/exchange_double_fixture.h>
#include <tests/support/test_support.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

// A fixed day keeps the expected sums independent of the date on which the test runs. Times are
// counted in days, so hours and minutes are added as fractions.
const TDateTime Today = EncodeDate(2024, 6, 18);
const TDateTime Now = Today + 14 * OneHour;

// Logged in to the local exchange with a main client, the feeds' rows empty.
class ConditionFeedsTest : public TExchangeDoubleTest {
protected:
    void SetUp() override
    {
        TExchangeDoubleTest::SetUp();
        // The token and the creator are put in place before the main client is recreated. The
        // account data is then freed so that a test cannot see figures read by an earlier one.
        SetGlobalSessionToken(QString::fromStdString(Token));
        SetSessionAPICreator([] { return std::make_shared<TBetfairAPI>(); });
        RecreateMainSessionAPI();
        FreeAccountPLData();
    }
    void TearDown() override
    {
        // Workers have to finish first: one still running could use the session or write to the
        // account data while they are being taken down.
        WaitForWorkers();
        FreeAccountPLData();
        FinalizeSessionAPIs(5000);
        SetSessionAPICreator({});
        ClearGlobalSessionToken();
    }

    static void WaitForWorkers()
    {
        // Pumps events while it waits, because the workers report back through the main thread.
        // The second pump handles what was queued just before the last worker ended.
        EXPECT_TRUE(PumpUntil([] { return RunningWorkerThreadCount() == 0; }, 15000));
        PumpEvents(10);
    }

    static void RefreshRaces(const QString& raceIds)
    {
        // The callback sets this local through a reference while the events are pumped. It ignores
        // the exception it is given, so a failed refresh would show only in the checks that
        // follow.
        bool done = false;
        StartRaceStatusRefresh(raceIds, [&](TObject*, const Exception*) { done = true; });
        EXPECT_TRUE(PumpUntil([&] { return done; }, 10000));
        WaitForWorkers();
    }

    static void RefreshAccountPL()
    {
        // Waits for the callback and then for the workers, so the sums are in place before the
        // caller's next check.
        bool done = false;
        AsyncRefreshAccountPL([&](const Exception*) { done = true; });
        EXPECT_TRUE(PumpUntil([&] { return done; }, 10000));
        WaitForWorkers();
    }
};

TEST_F(ConditionFeedsTest, TheRaceStatusIsLookedUpByTheGMTStart)
{
    auto market = MakeScriptedMarket({{11, 2.0, 2.02}});
    {
        // The inner block releases the write lock before the condition reads the market.
        auto info = market->MarketInfo().WriteLocked();
        info->SetEventTypeId(7);
        info->SetEventId(31415);
        // The race is found by event id and GMT start, here 31415 and 14:05, which make
        // "31415.1405". The scripted market's other start time is 15:00, so using that one would
        // miss the race.
        info->SetMarketStartTimeGMT(Today + 14 * OneHour + 5 * OneMinute);
    }
    TConditionRig rig(market);
    rig.Strategy->SetDebugConditions(true);
    auto* condition = rig.AddDefault<TRaceStatusCondition>();
    condition->SetRaceStatus(rsOFF);
    // A race that the feed has not delivered gives false and "n/a"; it is not an error.
    EXPECT_FALSE(condition->Check()) << "nothing known of the race";
    EXPECT_EQ(condition->DebugStr(), QStringLiteral("n/a"));

    Double().SetRaceDetails(
        R"([{"meetingId":"31415","raceId":"31415.1405","lastUpdated":"","raceStatus":"OFF","responseCode":"OK"},)"
        R"({"meetingId":"31416","raceId":"31416.1405","lastUpdated":"","raceStatus":"ERROR","responseCode":"NO_NEW_UPDATES"}])");
    RefreshRaces(QStringLiteral("31415.1405;31416.1405"));
    EXPECT_TRUE(condition->Check());
    EXPECT_EQ(condition->DebugStr(), QStringLiteral("OFF"));
    condition->SetRaceStatus(rsDORMANT);
    EXPECT_FALSE(condition->Check());
    EXPECT_EQ(condition->GetDisplayStr(), QStringLiteral("Race Status = 'DORMANT'"));

    // The start stays at 14:05, so the condition now looks up "31416.1405". That row carries a
    // response code other than OK, and the check raises with the code instead of comparing a
    // status.
    market->MarketInfo().WriteLocked()->SetEventId(31416);
    try {
        condition->Check();
        FAIL() << "no error";
    } catch (const ECondException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Race Status Error: NO_NEW_UPDATES"));
    }
}

TEST_F(ConditionFeedsTest, TheAccountsSettledProfitOverThePeriod)
{
    // The manual clock stands at 14:00, which fixes where "today" and the last hours begin.
    TManualClock clock(Now);
    TScopedClock useClock(clock);
    const auto bet = [](const std::string& marketId, TDateTime settled, double profit, const std::string& type,
                         const std::string& sport) {
        return json{{"betId", "b" + marketId}, {"marketId", marketId}, {"eventId", "1"}, {"eventTypeId", sport},
            {"marketType", type}, {"settledDate", FormatISODateTimeUTC(settled).toStdString()}, {"profit", profit},
            {"commission", 0}};
    };
    // The first bet was settled at 21:36 on the day before, outside every period tried below; its
    // 100 would spoil any sum that let it in. The others were settled at 09:00, 13:00 and 13:30.
    Double().SetClearedOrders(json::array({bet("1.1", Today - 0.1, 100, "MATCH_ODDS", "1"),
                                              bet("1.2", Today + 9 * OneHour, 5, "MATCH_ODDS", "1"),
                                              bet("1.3", Today + 13 * OneHour, -3, "WIN", "7"),
                                              bet("1.4", Today + 13.5 * OneHour, 2, "MATCH_ODDS", "1")})
                                  .dump());
    TConditionRig rig(MakeScriptedMarket({{11, 2.0, 2.02}}));
    rig.Strategy->SetDebugConditions(true);
    auto* condition = rig.AddDefault<TAccountPLCondition>();
    // Equality makes each case check the exact sum, not merely its direction.
    condition->SetCmpKind(ckEqual);
    try {
        // Before the first refresh the check raises; it does not take the profit as 0.
        condition->Check();
        FAIL() << "no error";
    } catch (const ECondException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Account P/L data is unavailable.")) << "nothing read yet";
    }

    RefreshAccountPL();
    struct TCase {
        TPLTimeRange Range;
        QStringList Sports;
        QStringList Types;
        double Expected;
    };
    // Today gives 5 - 3 + 2 = 4, and the last two hours, from 12:00, -3 + 2 = -1. Soccer alone
    // gives 5 + 2 = 7. In the last case both sports are allowed but the market type leaves out the
    // WIN bet, so a bet has to pass both filters and the sum is again 7.
    for (const TCase& c : {TCase{plrTodayOnly, {}, {}, 4}, TCase{plrLast2Hours, {}, {}, -1},
             TCase{plrTodayOnly, {QStringLiteral("Soccer=1")}, {}, 7},
             TCase{plrTodayOnly, {}, {QStringLiteral("WIN")}, -3},
             TCase{plrLast12Hours, {QStringLiteral("Soccer=1"), QStringLiteral("Horse Racing=7")},
                 {QStringLiteral("MATCH_ODDS")}, 7}}) {
        condition->SetTimeRange(c.Range);
        condition->SetSports(c.Sports);
        condition->SetMarketTypes(c.Types);
        condition->SetValue(c.Expected);
        EXPECT_TRUE(condition->Check()) << condition->DebugStr().toStdString();
    }
    // The texts come from the last case of the loop. A sport is given as name=id: the display
    // shows the name, while the settled bets carry the id.
    EXPECT_EQ(condition->GetDisplayStr(),
        QStringLiteral("Account P/L for Last 12 hrs (Soccer,Horse Racing; MATCH_ODDS) = 7"));
    condition->SetSports({});
    condition->SetMarketTypes({});
    condition->SetTimeRange(plrTodayOnly);
    // An empty list sets no limit and is shown as an asterisk.
    EXPECT_EQ(condition->GetDisplayStr(), QStringLiteral("Account P/L for Today (*; *) = 7"));

    // Data older than its freshness window is no data.
    clock.Advance(60000);
    // Nothing is refreshed after the clock moves, so the check raises instead of answering from
    // the old sums.
    EXPECT_THROW(condition->Check(), ECondException);
}

} // namespace
