/*
 * Tests a trading pair's arithmetic and copying, and the search through a list of pairs. Table
 * rows build a pair from bet drafts and compare its outcomes if the selection wins or loses, its
 * closed and profitable states, and the stakes that would close it. Later tests cover which bet
 * names the selection, what Assign copies and leaves out, the life of the trade info, and lookup
 * by side and bet id.
 */
#include "trading_pair_fixture.h"

#include <model/trading_pair.h>

#include <gtest/gtest.h>

#include <vector>

// Only matched bets count. A matched back bet adds stake * (odds - 1) to win and takes its stake
// from lose; a lay bet does the reverse. Back 10 at 3.0 gives 20 and -10, lay 15 at 2.0 gives -15
// and 15, together 5 and 5.
TEST(TradingPair, ProfitLossClosedAndProfitable)
{
    const struct {
        const char* what;
        std::vector<TBetDraft> bets;
        double win;
        double lose;
        // In these rows closed goes with equal matched stakes on both sides, not with equal
        // outcomes: 10 against 15 gives 5 and 5 but is not closed, while 10 against 10 at worse
        // odds gives -5 and 0 and is.
        bool closed;
        // Expected when neither outcome is a loss beyond the tolerance, so a pair with no bets
        // counts as profitable and -0.0009 still passes.
        bool profitable;
    } cases[] = {
        {"no bets", {}, 0, 0, true, true},
        {"back 10 at 3.0 and lay 15 at 2.0",
         {{btBack, 3.0, 10, true}, {btLay, 2.0, 15, true}},
         5, 5, false, true},
        {"a lay leg still unmatched",
         {{btBack, 2.0, 10, true}, {btLay, 2.0, 10, false}},
         10, -10, false, false},
        {"a back leg still unmatched",
         {{btBack, 3.0, 10, false}, {btLay, 2.0, 15, true}},
         -15, 15, false, false},
        {"scratch trade", {{btBack, 2.0, 10, true}, {btLay, 2.0, 10, true}}, 0, 0, true, true},
        {"hedged at a loss",
         {{btBack, 2.0, 10, true}, {btLay, 2.5, 10, true}},
         -5, 0, true, false},
        {"open back position", {{btBack, 3.0, 10, true}}, 20, -10, false, false},
        {"within a tenth of a cent counts as flat",
         {{btBack, 2.0, 10, true}, {btLay, 2.0, 10.0009, true}},
         -0.0009, 0.0009, true, true},
    };
    for (const auto& c : cases) {
        TTradingPair pair;
        AddBets(pair, c.bets);
        // No row expects -99, so an output left unwritten shows up as a failure.
        double win = -99;
        double lose = -99;
        EXPECT_TRUE(pair.GetProfitLoss(win, lose)) << c.what;
        EXPECT_NEAR(win, c.win, 1e-9) << c.what;
        EXPECT_NEAR(lose, c.lose, 1e-9) << c.what;
        EXPECT_EQ(pair.IsPairClosed(), c.closed) << c.what;
        EXPECT_EQ(pair.IsPairProfitable(), c.profitable) << c.what;
    }
}

// The closing stake is the gap between the two outcomes divided by the price, rounded to cents.
// Back 10 at 3.0 stands at 20 and -10, so closing at 2.5 takes a lay of 30 / 2.5 = 12. With no
// matched position both sides are accepted with a stake of 0, and the side reported is lay.
TEST(TradingPair, StopLossSideAndStakes)
{
    const struct {
        const char* what;
        std::vector<TBetDraft> bets;
        double price;
        TBidType side;
        bool hasBack;
        double backStake;
        bool hasLay;
        double layStake;
    } cases[] = {
        {"back 10 at 3.0 closed by a lay at 2.5", {{btBack, 3.0, 10, true}}, 2.5, btLay, false, 0,
         true, 12.00},
        {"lay 10 at 3.0 closed by a back at 2.5", {{btLay, 3.0, 10, true}}, 2.5, btBack, true,
         12.00, false, 0},
        {"a flat pair can close either way", {}, 2.0, btLay, true, 0, true, 0},
        {"a price of 1 closes nothing", {{btBack, 3.0, 10, true}}, 1.0, btLay, false, 0, false,
         0},
        {"an unmatched bet is no position", {{btBack, 3.0, 10, false}}, 2.5, btLay, true, 0,
         true, 0},
        // 0.25 / 2 = 0.125 and 0.75 / 2 = 0.375: ties go to the even cent.
        {"half a cent down to even", {{btBack, 2.0, 0.125, true}}, 2.0, btLay, false, 0, true,
         0.12},
        {"half a cent up to even", {{btBack, 2.0, 0.375, true}}, 2.0, btLay, false, 0, true,
         0.38},
    };
    for (const auto& c : cases) {
        TTradingPair pair;
        AddBets(pair, c.bets);
        // Starts as the opposite of the expected side, so the check fails if the call does not
        // write it.
        TBidType side = c.side == btBack ? btLay : btBack;
        EXPECT_TRUE(pair.GetStopLossBidType(side)) << c.what;
        EXPECT_EQ(side, c.side) << c.what;
        // The -1 marks an untouched output: where a side is refused, the checks below require that
        // the call left the stake alone.
        double backStake = -1;
        double layStake = -1;
        EXPECT_EQ(pair.GetStopLossBackBet(c.price, backStake), c.hasBack) << c.what;
        EXPECT_EQ(pair.GetStopLossLayBet(c.price, layStake), c.hasLay) << c.what;
        if (c.hasBack)
            EXPECT_DOUBLE_EQ(backStake, c.backStake) << c.what;
        else
            EXPECT_DOUBLE_EQ(backStake, -1) << c.what;
        if (c.hasLay)
            EXPECT_DOUBLE_EQ(layStake, c.layStake) << c.what;
        else
            EXPECT_DOUBLE_EQ(layStake, -1) << c.what;
    }
}

// Feeds the computed stake back in as a matched bet. The back bet's 20 and -10 combine with -18
// and 12 from laying 12 at 2.5, which leaves 2 either way.
TEST(TradingPair, StopLossLayStakeEvensTheOutcomes)
{
    TTradingPair pair;
    AddBets(pair, {{btBack, 3.0, 10, true}});
    double layStake = 0;
    ASSERT_TRUE(pair.GetStopLossLayBet(2.5, layStake));
    AddBets(pair, {{btLay, 2.5, layStake, true}});
    double win = 0;
    double lose = 0;
    pair.GetProfitLoss(win, lose);
    EXPECT_NEAR(win, 2, 1e-9);
    EXPECT_NEAR(lose, 2, 1e-9);
    EXPECT_TRUE(pair.IsPairProfitable());
}

// The selection comes from a back bet if there is one, otherwise from a lay bet. A pair without
// bets returns false and leaves the id as it was.
TEST(TradingPair, SelectionInfo)
{
    qint32 id = -5;
    double handicap = -5;
    TTradingPair none;
    EXPECT_FALSE(none.GetSelectionInfo(id, handicap));
    EXPECT_EQ(id, -5);

    TTradingPair layOnly;
    AddSingleBet(*layOnly.LayBets().Add(), QStringLiteral("1"), true, 1, 33, -1.5, 2, 2, btLay);
    ASSERT_TRUE(layOnly.GetSelectionInfo(id, handicap));
    EXPECT_EQ(id, 33);
    EXPECT_DOUBLE_EQ(handicap, -1.5);

    TTradingPair both;
    // The lay bet is added first, so the expected 44 shows that the side decides and not the order
    // of adding.
    AddSingleBet(*both.LayBets().Add(), QStringLiteral("1"), true, 1, 33, -1.5, 2, 2, btLay);
    AddSingleBet(*both.BackBets().Add(), QStringLiteral("2"), true, 1, 44, 0.5, 2, 2, btBack);
    ASSERT_TRUE(both.GetSelectionInfo(id, handicap));
    EXPECT_EQ(id, 44);
    EXPECT_DOUBLE_EQ(handicap, 0.5);
}

// Sets the fields to recognisable values, then checks both halves of the rule: bets, pending
// orders, DontMonitor, TradeKind and the trade info are copied, while the stop-loss flags and the
// LTP limits are not.
TEST(TradingPair, AssignCopiesExactlyTheListedFields)
{
    TTradingPair source;
    AddBets(source, {{btBack, 3.0, 10, true}, {btLay, 2.0, 15, false}});
    source.PendingStopLossBets().Add()->SetTriggerAt(2.6);
    source.SetDontMonitor(true);
    source.SetTradeKind(tkBackLay);
    source.SetAutoStopLossPerformed(true);
    source.SetManualStopLossPerformed(true);
    source.SetForcePlaceSL(true);
    source.SetMaxLTP(3.5);
    source.SetMinLTP(2.5);
    TTradeInfo* info = source.MakeTradeInfo();
    info->SetBetsToPlace(QStringLiteral("line"));
    info->SetAllowSmallBets(true);
    info->SetAllowFoK(true);
    info->SetPlaceTrade(true);
    info->SetNewPendingBet(QStringLiteral("pending"));
    info->SetPendingBackStopLoss(QStringLiteral("back sl"));
    info->SetPendingLayStopLoss(QStringLiteral("lay sl"));
    info->SetRepeatCountOnSuccess(3);
    info->SetFoKTime(1500);

    TTradingPair copy;
    copy.Assign(source);
    ASSERT_EQ(copy.BackBets().Count(), 1);
    ASSERT_EQ(copy.LayBets().Count(), 1);
    EXPECT_EQ(copy.BackBets()[0].BetRefId(), source.BackBets()[0].BetRefId());
    // A different address shows that the copy has bet objects of its own.
    EXPECT_NE(&copy.BackBets()[0], &source.BackBets()[0]);
    ASSERT_EQ(copy.PendingStopLossBets().Count(), 1);
    EXPECT_DOUBLE_EQ(copy.PendingStopLossBets()[0].TriggerAt(), 2.6);
    // The copied orders belong to the copy.
    EXPECT_EQ(copy.PendingStopLossBets()[0].TradingPair(), &copy);
    EXPECT_TRUE(copy.DontMonitor());
    EXPECT_EQ(copy.TradeKind(), tkBackLay);
    // The source has these three flags set and both limits non-zero, so false and 0 show that
    // Assign passed them over.
    EXPECT_FALSE(copy.AutoStopLossPerformed());
    EXPECT_FALSE(copy.ManualStopLossPerformed());
    EXPECT_FALSE(copy.ForcePlaceSL());
    EXPECT_DOUBLE_EQ(copy.MaxLTP(), 0);
    EXPECT_DOUBLE_EQ(copy.MinLTP(), 0);
    ASSERT_NE(copy.TradeInfo(), nullptr);
    EXPECT_NE(copy.TradeInfo(), source.TradeInfo());
    EXPECT_EQ(copy.TradeInfo()->BetsToPlace(), QStringLiteral("line"));
    EXPECT_TRUE(copy.TradeInfo()->AllowSmallBets());
    EXPECT_TRUE(copy.TradeInfo()->AllowFoK());
    EXPECT_TRUE(copy.TradeInfo()->PlaceTrade());
    EXPECT_EQ(copy.TradeInfo()->NewPendingBet(), QStringLiteral("pending"));
    EXPECT_EQ(copy.TradeInfo()->PendingBackStopLoss(), QStringLiteral("back sl"));
    EXPECT_EQ(copy.TradeInfo()->PendingLayStopLoss(), QStringLiteral("lay sl"));
    EXPECT_EQ(copy.TradeInfo()->RepeatCountOnSuccess(), 3);
    EXPECT_EQ(copy.TradeInfo()->FoKTime(), 1500);

    // A source without trade info takes the copy's away.
    TTradingPair bare;
    // The copy still holds bets, an order and trade info from the first Assign, so this also shows
    // that Assign replaces the lists and does not append to them.
    copy.Assign(bare);
    EXPECT_EQ(copy.TradeInfo(), nullptr);
    EXPECT_EQ(copy.BackBets().Count(), 0);
    EXPECT_EQ(copy.PendingStopLossBets().Count(), 0);
}

// The info is absent until MakeTradeInfo is first called; later calls return the same object with
// its values kept, until ReleaseTradeInfo takes it away.
TEST(TradingPair, TradeInfoLifecycle)
{
    TTradingPair pair;
    EXPECT_EQ(pair.TradeKind(), tkUnknown);
    EXPECT_FALSE(pair.DontMonitor());
    EXPECT_EQ(pair.TradeInfo(), nullptr);
    TTradeInfo* info = pair.MakeTradeInfo();
    info->SetFoKTime(5);
    EXPECT_EQ(pair.MakeTradeInfo(), info); // made once
    EXPECT_EQ(pair.TradeInfo()->FoKTime(), 5);
    pair.ReleaseTradeInfo();
    EXPECT_EQ(pair.TradeInfo(), nullptr);
}

// A bet id alone does not identify a pair here: 12 is a lay bet of the first pair and a back bet
// of the second, so the side has to match as well. An id found only on the other side gives null,
// just like an unknown one.
TEST(TradingPairs, FindPairBySideAndBetId)
{
    TTradingPairs pairs;
    pairs.SetEventId(29876543);
    TTradingPair* first = pairs.Add();
    AddSingleBet(*first->BackBets().Add(), QStringLiteral("11"), true, 1, 1, 0, 2, 2, btBack);
    AddSingleBet(*first->LayBets().Add(), QStringLiteral("12"), true, 1, 1, 0, 2, 2, btLay);
    TTradingPair* second = pairs.Add();
    AddSingleBet(*second->BackBets().Add(), QStringLiteral("21"), true, 1, 1, 0, 2, 2, btBack);
    AddSingleBet(*second->BackBets().Add(), QStringLiteral("12"), true, 1, 1, 0, 2, 2, btBack);

    EXPECT_EQ(pairs.FindPair(QStringLiteral("11"), btBack), first);
    EXPECT_EQ(pairs.FindPair(QStringLiteral("11"), btLay), nullptr);
    EXPECT_EQ(pairs.FindPair(QStringLiteral("12"), btLay), first);
    EXPECT_EQ(pairs.FindPair(QStringLiteral("12"), btBack), second);
    EXPECT_EQ(pairs.FindPair(QStringLiteral("99"), btBack), nullptr);
    EXPECT_EQ(pairs.EventId(), 29876543);
}
