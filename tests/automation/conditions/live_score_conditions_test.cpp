// Score and balance conditions fed by the local exchange: one refresh of
// each score service and of the account funds, then the conditions read
// what arrived.

#include "condition_fixture.h"

#include <automation/conditions/football_conditions.h>
#include <automation/conditions/tennis_conditions.h>
#include <automation/conditions/timer_type_balance_conditions.h>

#include <market/exchange_wallet.h>
#include <market/score_service.h>
#include <market/soccer_scores.h>
#include <market/tennis_scores.h>

#include <model/clock.h>
#include <model/date_time.h>
#include <model/market_info.h>

#include <tests/market/live_feeds_fixture.h>
#include <tests/support/test_support.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

// Follows data from a served reply to a condition's answer: a test fills the exchange double, a
// refresh moves the data into the score lists or the wallet, and the conditions read it from
// there. Cycle drives the asynchronous score refreshes, while the balance test calls Refresh
// directly. The event id given to EventMarket links a market to its score record, so it must equal
// the id under which the score event was added. Score events are added before the refresh and
// conditions are checked after it.
class LiveConditionsTest : public LiveFeedsTest {
protected:
    // A scripted market of the event with these runners.
    static std::shared_ptr<TScriptedMarket> EventMarket(int eventId, qint32 eventType,
        const std::vector<TScriptedRunner>& runners)
    {
        auto market = MakeScriptedMarket(runners);
        // The write lock lasts until the function returns, so both ids change under one lock,
        // which is gone before the caller builds a rig on the market.
        auto info = market->MarketInfo().WriteLocked();
        info->SetEventId(eventId);
        info->SetEventTypeId(eventType);
        return market;
    }

    // Pumps until the end callback sets done, then waits for the workers, so that the conditions
    // do not read while one is still busy. A failed ASSERT leaves this function but not the
    // calling test, which goes on to its own checks.
    template <typename TRefresh>
    void Cycle(TRefresh refresh)
    {
        bool done = false;
        const bool started = refresh([&done](const QString&, int) { done = true; });
        ASSERT_TRUE(started);
        EXPECT_TRUE(PumpUntil([&] { return done; }, 10000)) << "no end event";
        WaitForWorkers();
    }
};

TEST_F(LiveConditionsTest, TheSoccerServiceFeedsTheFootballConditions)
{
    TManualClock clock(EncodeDateTime(2024, 6, 18, 19, 50, 0, 0));
    TScopedClock useClock(clock);
    AddSoccerScoreEvent(40000001);
    {
        // The record pointer belongs to the locked list and is used inside this block. The block's
        // end releases the lock before the refresh, which has to update the same list.
        auto items = SoccerScoreList().LockList();
        TSSData* record = FindScoreEvent(*items, 40000001);
        record->HomeTeamId = 1001;
        record->HomeTeamName = QStringLiteral("Arsenal");
        record->AwayTeamId = 2001;
        record->AwayTeamName = QStringLiteral("Chelsea");
    }
    // The reply holds no event id; the team ids 1001 and 2001 tie it to the record filled in
    // above. One score is a number and the other a string, so both forms have to be read.
    Double().SetSoccerScores(json::array({json{{"homeTeam", 1001}, {"awayTeam", 2001}, {"matchStatus", "67'"},
                                              {"matchTime", "67:00"}, {"matchDate", "2024-06-18"},
                                              {"lastUpdated", "2024-06-18T19:49:00.000Z"}, {"homeScore", 2},
                                              {"awayScore", "1"}, {"matchLive", 1}}})
                                 .dump());
    Cycle(AsyncRefreshSoccerScores);

    TConditionRig rig(EventMarket(40000001, 1, {{.Id = 1, .Back = 2.0}, {.Id = 2, .Back = 3.0}}));
    rig.Strategy->SetDebugConditions(true);
    auto* goals = rig.AddDefault<TMarketFootballGoalCountCondition>();
    // The total is compared, 2 + 1 = 3 goals against 2, as the debug text shows.
    goals->SetGoalCount(2);
    EXPECT_TRUE(goals->Check());
    EXPECT_EQ(goals->DebugStr(), QStringLiteral("3"));
    auto* fixed = rig.AddDefault<TMarketFootballFixedScoreCondition>();
    fixed->SetHomeScore(FootballTypes::fs2);
    fixed->SetAwayScore(FootballTypes::fs1);
    EXPECT_TRUE(fixed->Check());
    auto* half = rig.AddDefault<TMarketFootballSecondHalfTimeCondition>();
    // The time counts from the start of the half: 67 - 45 = 22.
    half->SetTime(22);
    half->SetCmpKind(ckEqual);
    EXPECT_TRUE(half->Check());
    auto* period = rig.AddDefault<TMarketFootballMatchPeriodCondition>();
    EXPECT_FALSE(period->Check());
    EXPECT_EQ(period->DebugStr(), QStringLiteral("2nd half"));
}

TEST_F(LiveConditionsTest, TheTennisServiceFeedsTheTennisConditions)
{
    TManualClock clock(EncodeDateTime(2024, 6, 18, 11, 30, 0, 0));
    TScopedClock useClock(clock);
    TDoubleMarket catalogue;
    catalogue.MarketId = "1.601";
    catalogue.EventId = "101";
    catalogue.EventTypeId = "2";
    TDoubleRunner first;
    first.SelectionId = 1011;
    first.Name = "Federer";
    TDoubleRunner second;
    second.SelectionId = 1012;
    second.Name = "Nadal";
    catalogue.Runners = {first, second};
    Betting->AddMarket(catalogue);
    // The player ids in the reply match neither selection id, yet the checks below expect player1
    // to be read as runner 1011 and player2 as 1012.
    Double().SetTennisScores(json::array({json{{"eventId", "101"}, {"eventTypeId", "2"},
                                             {"eventStatus", "IN_PROGRESS"}, {"responseCode", "OK"},
                                             {"updateContext", {{"eventTime", "11:24:06"},
                                                                   {"lastUpdated", "2024-06-18T11:24:06.000Z"},
                                                                   {"updateSequence", 77}}},
                                             {"values", {{"player1", "4729711"}, {"player2", "8792467"},
                                                            {"player1SetScores", "6,1"}, {"player2SetScores", "4,2"},
                                                            {"player1PointsWon", "30"}, {"player2PointsWon", "40"},
                                                            {"server", "2"}}}}})
                                 .dump());
    AddTennisScoreEvent(101);
    Cycle(AsyncRefreshTennisScores);

    TConditionRig rig(EventMarket(101, 2, {{.Id = 1011, .Back = 1.5}, {.Id = 1012, .Back = 2.8}}));
    rig.Strategy->SetDebugConditions(true);
    auto* serving = rig.AddDefault<TSelectionTennisServingCondition>();
    EXPECT_FALSE(serving->Check());
    // The server is player 2, so the check fails for the default row and holds for row 2.
    serving->SelectionIdent()->SetRow(2);
    EXPECT_TRUE(serving->Check());
    auto* fixed = rig.AddDefault<TSelectionTennisFixedScoreCondition>();
    EXPECT_TRUE(fixed->Check());
    // The set scores "6,1" and "4,2" read as 6-4 and 1-2: one set to none, then 1-2 in games in
    // the current set, then the points 30-40.
    EXPECT_EQ(fixed->DebugStr(), QStringLiteral("1,1,30 - 0,2,40"));
    auto* point = rig.AddDefault<TSelectionTennisPointCondition>();
    EXPECT_FALSE(point->Check()) << "the first check";
}

TEST_F(LiveConditionsTest, TheBalanceComesFromTheAccountFunds)
{
    const auto setBalance = [](double balance) {
        Double().UpdateAccount(TExchangeDouble::DefaultUserName,
            [=](TDoubleAccount& account) { account.AvailableToBetBalance = balance; });
    };
    auto wallet = std::make_shared<TExchangeWallet>(1);
    SetUKWallet(wallet);
    TAccountBalanceCondition balance;
    balance.SetDefaults();
    // A balance that was never fetched raises an error; it is not taken as zero.
    EXPECT_THROW(balance.Check(), ECondException) << "before the first refresh";

    // The cases put the default limit above 99.99 but not above 99.9995, which fits a limit of 100
    // with a small tolerance: 0.0005 short still holds, 0.01 short does not.
    const struct {
        double Balance;
        bool Holds;
    } cases[] = {{99.9995, true}, {99.99, false}, {250, true}};
    for (const auto& c : cases) {
        // This changes the account in the double alone; the condition sees the new amount after
        // the refresh, which returns an empty string on success.
        setBalance(c.Balance);
        ASSERT_EQ(Refresh(*wallet), QString());
        EXPECT_EQ(balance.Check(), c.Holds) << c.Balance;
    }
    // A failed refresh forgets the balance.
    Double().InjectFault(TExchangeDouble::AccountPath("getAccountFunds"), TDoubleFault::HttpStatus(503, "busy").Once());
    EXPECT_NE(Refresh(*wallet), QString());
    try {
        balance.Check();
        ADD_FAILURE() << "no error";
    } catch (const ECondException& error) {
        // The last good balance was 250, which would hold, so the error shows that the old amount
        // is not reused.
        EXPECT_EQ(error.Message(), QStringLiteral("Account balance is unknown."));
    }
}

} // namespace
