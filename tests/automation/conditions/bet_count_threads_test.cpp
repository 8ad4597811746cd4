// Bet counts and bets-in-process questions asked on a strategy pass while
// place requests complete on the queue's threads and the bets change.

#include "bet_holders_fixture.h"
#include "condition_fixture.h"

#include <automation/conditions/bet_count_conditions.h>
#include <automation/conditions/pl_conditions.h>

#include <model/bets.h>
#include <model/main_thread_notify.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Checks run on this thread while one thread places bets and another changes the holders. The
// counts cannot be predicted, so the test is about getting through without a crash or a deadlock.
TEST(BetCountThreads, CountsDuringCompletionsOnQueueThreads)
{
    TScopedFakeQueue queue;
    auto market = MakeBetsMarket(3);
    TConditionRig rig(market);
    rig.Strategy->SetDebugConditions(true);
    auto* count = rig.AddDefault<TBetCountMarketCondition>();
    // Many kinds are asked for at once so that a check goes through the holders that the other
    // thread is writing.
    count->SetBetKinds({bkUnmatched, bkMatched, bkPendingOffset, bkPendingSL, bkPendingSSL, bkUnmatchedBSP});
    count->SetCountFullyMatchedOnly(true);
    count->BetPrice()->SetPriceKind(pk3OddsRange);
    auto* selection = rig.AddDefault<TBetCountSelectionCondition>();
    auto* trades = rig.AddDefault<TSelectionTradeCountCondition>();
    auto* busy = rig.AddDefault<TMarketBetsInProcessCondition>();
    auto* selectionBusy = rig.AddDefault<TSelectionBetsInProcessCondition>();
    auto* marketPL = rig.AddDefault<TMarketPLCondition>();

    // The placing thread sets this after its 100 requests, and that ends both the bets thread and
    // the loop of checks.
    std::atomic<bool> stop{false};
    std::thread placer([&] {
        for (int i = 0; i < 100; ++i)
            market->AsyncPlaceBets(PlaceLine(11 + i % 3), false, false, 0, false, {}, {}, {}, 0, false);
        stop = true;
    });
    std::thread bets([&] {
        int ref = 0;
        while (!stop) {
            const QString id = QString::number(++ref);
            AddSingleBet(market->UnmatchedBets(), id, 11, btBack, 3.0, 5);
            AddSingleBet(market->MatchedBets(), id, 11, btBack, 3.0, 5);
            AddPendingBet(*market, 12, btLay, 2.5);
            AddTrade(*market, 11, tkBoth, 3.0, 2, 2.4, id);
            AddSingleStopLoss(*market, 13, btLay, 1.9);
            // Every eighth round these four holders are emptied one at a time, so a check may find
            // some cleared and others still full. The matched bets are left to grow.
            if (ref % 8 == 0) {
                market->UnmatchedBets().WriteLocked()->Clear();
                market->PendingBets().WriteLocked()->Clear();
                market->TradingPairs().WriteLocked()->Clear();
                market->PendingSingleStopLosses().WriteLocked()->Clear();
            }
        }
    });
    int checks = 0;
    while (!stop) {
        // The list type is spelled out because the pointers have different types and the compiler
        // could not deduce a common one.
        for (TRuleCondition* condition :
            std::initializer_list<TRuleCondition*>{count, selection, trades, busy, selectionBusy, marketPL}) {
            condition->Check();
            condition->GetDisplayStr();
            ++checks;
        }
    }
    // Both threads use locals by reference, so they must be joined before the test returns.
    placer.join();
    bets.join();
    queue->Drain();
    PumpEvents(20);
    EXPECT_GT(checks, 0);
    // This condition keeps its default, which asks for no bets in process.
    EXPECT_TRUE(busy->Check()) << "every request completed";
}

} // namespace
