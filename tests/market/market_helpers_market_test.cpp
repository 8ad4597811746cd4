/*
 * Checks the market helper functions against a whole market object. The first test fills one small
 * race market by hand, adds a single matched bet and compares what the helpers read from header,
 * selections and bets with results worked out from that bet. The second passes a null market and
 * pins the neutral answer of each helper it calls.
 */
#include "market_fixture.h"

#include <market/exchange_wallet.h>
#include <market/market_helpers.h>
#include <model/bets.h>
#include <model/market_info.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Add() hands back the new bet inside the locked list, so all its fields are set before the write
// lock ends with the function.
void AddMatchedBet(TReadOnlyMarket& market, qint32 selectionId, TBidType side, double odds,
                   double stake)
{
    auto bets = market.MatchedBets().WriteLocked();
    TSingleBet* bet = bets->Add();
    bet->SetMatched(true);
    bet->SetContenderId(selectionId);
    bet->SetBidType(side);
    bet->SetOdds(odds);
    bet->SetStake(stake);
}

TEST(MarketHelpersOverMarketTest, ReadTheMarketsOwnHolders)
{
    SetUKWallet(std::make_shared<TExchangeWallet>(1));
    auto market = std::make_shared<TTestAutoMarket>(1, 123456789);
    {
        // The inner scope ends the write lock before the selections are locked and the helpers
        // run.
        auto info = market->MarketInfo().WriteLocked();
        info->SetBettingType(mtOdds);
        info->SetNumberOfWinners(1);
        info->SetMarketBaseRate(5);
        info->SetMarketStatus(QStringLiteral("CLOSED"));
        info->SetEventTypeId(7);
        info->SetEventId(31234567);
        info->SetEventName(QStringLiteral("Ascot"));
        info->SetMarketName(QStringLiteral("5f Hcap"));
        info->SetTurningInplay(true);
    }
    {
        auto selections = market->Selections().WriteLocked();
        for (qint32 id : {11, 12}) {
            auto selection = std::make_unique<TContender>();
            selection->SetContenderId(id);
            selection->SetStatus(id == 11 ? rsWinner : rsLoser);
            selections->push_back(std::move(selection));
        }
    }
    AddMatchedBet(*market, 11, btBack, 3, 10);

    TReadOnlyMarket* m = market.get();
    EXPECT_EQ(CloneMarketSelections(m).size(), 2u);
    const std::optional<TContenderList> withPL = CloneSelectionsWithPL(m);
    ASSERT_TRUE(withPL.has_value());
    // A back bet of 10 at odds 3 wins 10 * (3 - 1) = 20 when 11 wins and loses the stake of 10
    // otherwise.
    EXPECT_EQ(dynamic_cast<const TContender*>((*withPL)[0].get())->PLIfWin(), 20);
    EXPECT_EQ(CalcSelectionBetsPL(m, 11, 0).PLIfWin, 20);
    // With one winner among two selections, 12 loses when 11 wins, which is the same 20.
    EXPECT_EQ(CalcSelectionWinLosePL(m, 12, 0).PLIfLose, 20);
    EXPECT_EQ(CalcSelectionEachWayPL(m, 11, 0).PLIfWin, 20);
    double worst = 0;
    double best = 0;
    ASSERT_TRUE(CalcMarketPLRange(m, false, worst, best));
    // The worst case is a win for 12, the best a win for 11.
    EXPECT_EQ(worst, -10);
    EXPECT_EQ(best, 20);
    double gross = 0;
    double net = 0;
    ASSERT_TRUE(CalcSettledMarketPL(m, gross, net));
    EXPECT_EQ(gross, 20);
    // The base rate of 5 is a percentage taken from the winnings: 20 - 20 * 0.05 = 19.
    EXPECT_EQ(net, 19);
    EXPECT_EQ(GetMarketFullName(m), QStringLiteral("Ascot - 5f Hcap"));
    EXPECT_EQ(GetMarketEventTypeId(m), 7);
    // Both flags start as the opposite of the expected answer, so the checks show that the helper
    // writes them.
    bool turning = false;
    bool inPlay = true;
    qint32 eventId = 0;
    EXPECT_TRUE(IsHorseRaceMarket(m, turning, inPlay, eventId));
    EXPECT_TRUE(turning);
    EXPECT_FALSE(inPlay);
    EXPECT_EQ(eventId, 31234567);
    EXPECT_FALSE(IsSoccerMarket(m, inPlay, eventId));
    EXPECT_FALSE(IsTennisMarket(m, inPlay, eventId));
}

TEST(MarketHelpersOverMarketTest, NoMarket)
{
    TReadOnlyMarket* none = nullptr;
    EXPECT_TRUE(CloneMarketSelections(none).empty());
    EXPECT_FALSE(CloneSelectionsWithPL(none).has_value());
    TContenderList list;
    list.push_back(std::make_unique<TContender>());
    // A recognisable value: with no market the list must be left as it was, not reset to 0.
    static_cast<TContender*>(list[0].get())->SetPLIfWin(7);
    CalcSelectionsPL(none, list);
    EXPECT_EQ(static_cast<TContender*>(list[0].get())->PLIfWin(), 7);
    EXPECT_EQ(CalcSelectionBetsPL(none, 1, 0).PLIfWin, 0);
    EXPECT_EQ(CalcSelectionWinLosePL(none, 1, 0).PLIfLose, 0);
    EXPECT_EQ(CalcSelectionEachWayPL(none, 1, 0).PLIfPlaced, 0);
    double a = 0;
    double b = 0;
    EXPECT_FALSE(CalcMarketPLRange(none, true, a, b));
    EXPECT_FALSE(CalcSettledMarketPL(none, a, b));
    EXPECT_EQ(GetMarketFullName(none), QString());
    EXPECT_EQ(GetMarketEventTypeId(none), 0);
    bool flag = false;
    qint32 id = 0;
    EXPECT_FALSE(IsSoccerMarket(none, flag, id));
    EXPECT_FALSE(IsTennisMarket(none, flag, id));
    EXPECT_FALSE(IsHorseRaceMarket(none, flag, flag, id));
}

} // namespace
