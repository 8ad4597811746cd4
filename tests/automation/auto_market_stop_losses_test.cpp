// Stop losses of the automated market: single stop losses, trailing and
// triggered stop losses of trading pairs, and a manual Close Trade, run
// against a fake transaction queue on a manual clock.

#include "auto_market_fixture.h"

#include <model/app_options.h>
#include <model/clock.h>
#include <model/record_fields.h>
#include <model/stop_loss_bets.h>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Each test drives the market's stop loss passes by hand and reads back two things: the requests
// the fake queue recorded and the state of the market's own lists. A test sets a last traded
// price, runs a pass, then lets the queue answer with a placement report, a cancel report or an
// error, and settles before looking again. With the queue on hold, requests stay unanswered, which
// is how the tests see what the market does while something is under way. Trades of the pair tests
// start from one back bet with the reference below, so reports, bets lines and follow-up bets must
// all name that same reference to meet.
const QString BetA = QStringLiteral("101");

// A lay stop loss that closes the back bet of a trade when the price rises
// to 2.5, laying at 2.6.
QString LayStopLossText(double triggerAt = 2.5, double odds = 2.6)
{
    // Market 700, exchange 1 and selection 11 match the market and selection that MakeMarket sets
    // up. AsyncPlaceBets takes this text along with a trade, and a pending stop loss can also be
    // filled from it directly.
    TStopLossTextFields fields;
    fields.MarketId = 700;
    fields.ExchangeId = 1;
    fields.SelectionId = 11;
    fields.BetType = btLay;
    fields.TriggerAt = triggerAt;
    fields.Odds = odds;
    fields.CreationTime = 45000.5;
    return FormatStopLossText(fields);
}

// Shared ground of all the tests here: one queue, clock and listener for the whole test, and a
// market that a test may replace on the way. Helpers that assert leave just themselves on a
// failure, so the calling test goes on after them.
class AutoMarketStopLossTest : public ::testing::Test {
protected:
    void SetUp() override { MakeMarket(true); }
    void TearDown() override
    {
        // The hold must end before the release, and the requests must finish while the market
        // still exists. What a test left as the queue's result or error is what the held requests
        // now get.
        Queue->SetHold(false);
        Queue->Release();
        Queue->Drain();
        PumpEvents();
        if (Market)
            Market->RemoveListener(&Listener);
        // The listener is taken off first, then the market goes, and the event loop runs once more
        // so that posted events and deferred deletions are worked off inside this test and not in
        // the next.
        Market.reset();
        PumpEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // May be called repeatedly, as the table tests do for each case. The old market is settled
    // first, so its requests cannot finish into the new case; this needs the queue off hold or
    // released, since a held request would keep the count above zero.
    void MakeMarket(bool withSession)
    {
        if (Market) {
            Settle();
            Market->RemoveListener(&Listener);
        }
        Market = std::make_shared<TScriptedAutoMarket>(1, 700);
        Market->SetHeader(QStringLiteral("OPEN"), 0, true);
        Market->AddSelection(11, 0, 2.0, 2.02);
        // With an exchange client the tests run the pairs' stop losses themselves. Without one a
        // bets refresh runs them, which one test below relies on.
        if (withSession)
            Market->SetBFAPI(std::make_shared<TIdleExchangeAPI>());
        Market->AddListener(&Listener);
    }

    // Drains, waits until the market counts no open request, then drains again for work that the
    // finished requests queued in turn.
    void Settle()
    {
        Queue->Drain();
        ASSERT_TRUE(WaitFor([&] { return Market->TransReqCount() == 0; }));
        Queue->Drain();
    }

    // Picks the requests of one kind out of everything the queue has recorded, in the order they
    // were made. Finished requests stay recorded, also those of an earlier market, so tests
    // compare counts or take the last one.
    template <typename TReq>
    std::vector<std::shared_ptr<TReq>> Requests() const
    {
        std::vector<std::shared_ptr<TReq>> result;
        for (const IRequestPtr& request : Queue->Requests()) {
            if (auto typed = std::dynamic_pointer_cast<TReq>(request))
                result.push_back(typed);
        }
        return result;
    }

    // The returned pointer leads into the market's list and outlives the lock taken here; it is
    // good only until the list is cleared or the item is removed.
    TPendingSingleStopLossBet* AddSingle(TBidType side, double triggerAt, double odds = 2.5, double stake = 5)
    {
        auto singles = Market->PendingSingleStopLosses().WriteLocked();
        TPendingSingleStopLossBet* bet = singles->Add();
        bet->SetMarketId(700);
        bet->SetExchangeId(1);
        bet->SetSelectionId(11);
        bet->SetBetType(side);
        bet->SetTriggerAt(triggerAt);
        bet->SetOdds(odds);
        bet->SetStake(stake);
        return bet;
    }

    // A trade of a back bet of 10.00 at 2.00 (bet BetA) guarded by a lay
    // stop loss, then a bets refresh that shows `matched` of it matched and
    // the rest unmatched.
    void PlaceGuardedTrade(double matched)
    {
        // The answer has to be set before the bet is placed, because the queue is not on hold here
        // and may finish the request straight away.
        Queue->SetResult(PlaceReport(BetA, btBack, 2.0, 10));
        Market->AsyncPlaceBets(PlaceLine(11, btBack, bpNone, 2.0, 10), false, false, 0, true, {}, {},
                               LayStopLossText(), 0, true);
        Settle();
        QStringList unmatched;
        // With 4 matched, the bet appears twice under one reference: 4.00 in the matched list and
        // 6.00 in the unmatched list. With 10 matched there is no unmatched line.
        if (matched < 10)
            unmatched.append(UnmatchedLine(BetA, 11, btBack, 2.0, 10 - matched));
        Market->PushBets({MatchedLine(BetA, btBack, 2.0, matched, QStringLiteral("m1"))}, unmatched);
        Settle();
    }

    // Gives 0 unless there is exactly one pair, so a caller that needs the pair checks for a value
    // other than 0.
    quint64 PairId()
    {
        auto pairs = Market->TradingPairs().ReadLocked();
        return pairs->Count() == 1 ? pairs->Items(0)->Id() : 0;
    }

    // Runs the pass of pairs' stop losses with the queue holding what it
    // makes; the number of requests made.
    int PairPass()
    {
        // Counts requests of every kind, cancels as well as placements, so a test that cares which
        // it was must look at the type too. The caller puts the queue on hold beforehand.
        const int before = Queue->Count();
        Market->ProcessTradingPairStopLosses();
        return Queue->Count() - before;
    }

    // The order of these members matters: they are built from top to bottom and destroyed in
    // reverse, so the clock is in place before the queue and the market, and outlasts both.
    TManualClock Time;
    TScopedClock ScopedClock{Time};
    TScopedFakeQueue Queue;
    TMessageListener Listener;
    std::shared_ptr<TScriptedAutoMarket> Market;
};

// ---- Single stop losses ----------------------------------------------------

TEST_F(AutoMarketStopLossTest, ASingleStopLossFiresWhenThePriceCrossesItsTrigger)
{
    // One stop loss with its trigger at 3.0, the last traded price it meets, and whether a bet
    // must go out.
    struct TCase {
        TBidType Side;
        double LastPrice;
        bool Fires;
    };
    // A lay fires at or above its trigger, a back at or below it, with a little tolerance: 2.9995
    // still fires the lay at 3.0 and 3.0005 the back, while one tick away, at 2.98 or 3.02,
    // neither fires. Prices of 0 and 1 count as no trade, otherwise a back would fire on them.
    const TCase cases[] = {
        {btLay, 3.0, true},   {btLay, 2.9995, true}, {btLay, 2.98, false}, {btLay, 3.5, true},
        {btLay, 0, false},    {btBack, 3.0, true},   {btBack, 3.0005, true}, {btBack, 3.02, false},
        {btBack, 2.5, true},  {btBack, 0, false},    {btBack, 1, false},
    };
    Queue->SetHold(true);
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Side == btBack ? "back" : "lay") + " at " + std::to_string(c.LastPrice));
        // Starts the case with an empty list, so that a stop loss of an earlier case, whose
        // request is still held, cannot add to the count.
        Market->PendingSingleStopLosses().WriteLocked()->Clear();
        AddSingle(c.Side, 3.0, 2.5, 5);
        Market->SetLastPriceMatched(11, c.LastPrice);
        // Held requests pile up over the cases, so the difference is what counts and not the
        // total.
        const int before = Queue->Count();
        Market->ProcessPendingSingleStopLosses();
        ASSERT_EQ(Queue->Count() - before, c.Fires ? 1 : 0);
        if (c.Fires) {
            const auto request = Requests<IPlacePendingSingleStopLossBetsReq>().back();
            // The bet goes out at the stop loss's own odds of 2.5, not at the trigger of 3.0 or
            // the last traded price.
            EXPECT_EQ(request->BetsToPlace(), PlaceLine(11, c.Side, bpNone, 2.5, 5));
            EXPECT_TRUE(request->ShowErrors());
        }
    }
    // The requests are still held here; TearDown releases them and they then end with this error.
    Queue->SetError(QStringLiteral("not now"));
}

// A suspended market makes no request and loses no stop loss. Once open, a stop loss without a
// stake is removed without a request, since there is nothing to bet.
TEST_F(AutoMarketStopLossTest, SingleStopLossesWaitWhileSuspendedAndDropWithoutAStake)
{
    Queue->SetHold(true);
    AddSingle(btBack, 3.0);
    Market->SetLastPriceMatched(11, 2.5);
    Market->SetHeader(QStringLiteral("SUSPENDED"), 0, true);
    Market->ProcessPendingSingleStopLosses();
    EXPECT_EQ(Queue->Count(), 0);
    EXPECT_EQ(Market->PendingSingleStopLosses().Count(), 1);

    Market->SetHeader(QStringLiteral("OPEN"), 0, true);
    AddSingle(btBack, 3.0, 2.5, 0);
    Market->ProcessPendingSingleStopLosses();
    // The one without a stake is gone; the other is being placed and is
    // not placed again.
    EXPECT_EQ(Queue->Count(), 1);
    EXPECT_EQ(Market->PendingSingleStopLosses().Count(), 1);
    // The first request is still held, so its stop loss is marked as being placed. Without that
    // mark this second pass would send the same bet twice.
    Market->ProcessPendingSingleStopLosses();
    EXPECT_EQ(Queue->Count(), 1);
    Queue->SetError(QStringLiteral("not now"));
}

// What is freed depends on the report lines, not on the request having finished: a request may
// carry several stop losses of which the exchange takes only some.
TEST_F(AutoMarketStopLossTest, ACompletionFreesOnlyTheReportedStopLossesAndAnErrorKeepsThem)
{
    // At 2.5 both are triggered in one pass: the lay because 2.5 is above 2.0, the back because it
    // is below 3.0.
    Market->SetLastPriceMatched(11, 2.5);
    AddSingle(btLay, 2.0, 2.6, 5);
    AddSingle(btBack, 3.0, 2.4, 4);
    // Only the lay bet was placed.
    Queue->SetResult(PlaceReport(QStringLiteral("901"), btLay, 2.6, 5));
    Market->ProcessPendingSingleStopLosses();
    Settle();
    {
        // The braces end the read lock before the market works on the list again.
        auto singles = Market->PendingSingleStopLosses().ReadLocked();
        ASSERT_EQ(singles->Count(), 1);
        EXPECT_EQ(singles->Items(0)->BetType(), btBack);
    }

    // The back left over is sent once more and this time the whole request fails, so it must stay
    // in the list.
    Queue->SetError(QStringLiteral("INSUFFICIENT_FUNDS"));
    Market->ProcessPendingSingleStopLosses();
    Settle();
    EXPECT_EQ(Market->PendingSingleStopLosses().Count(), 1);
    // Messages reach the listener through the event loop. Without running it, an empty list would
    // prove nothing.
    PumpEvents();
    // Automatic stop losses fail silently and are tried again.
    EXPECT_TRUE(Listener.Messages.isEmpty());
}

// A stop loss has to be recognised by its identity. Its values are no proof, and neither is its
// address, which a new item may get once the old one is freed.
TEST_F(AutoMarketStopLossTest, AStopLossMadeWhereAPlacedOneWasFreedIsNotTakenForIt)
{
    Queue->SetHold(true);
    Market->SetLastPriceMatched(11, 2.5);
    AddSingle(btLay, 2.0, 2.6, 5);
    Market->ProcessPendingSingleStopLosses();
    // The user drops it while it is placed and makes another just like it.
    Market->PendingSingleStopLosses().WriteLocked()->Clear();
    // Side, trigger, odds and stake all equal those of the dropped one, so the report below fits
    // both by its values.
    TPendingSingleStopLossBet* again = AddSingle(btLay, 2.0, 2.6, 5);
    EXPECT_FALSE(Market->IsPendingSingleStopLossInPlace(again));
    Queue->SetResult(PlaceReport(QStringLiteral("901"), btLay, 2.6, 5));
    Queue->SetHold(false);
    Queue->Release();
    Settle();
    // The late report for the dropped stop loss leaves the new one waiting; freeing it would lose
    // a stop loss that was never placed.
    EXPECT_EQ(Market->PendingSingleStopLosses().Count(), 1);
}

// ---- Trailing stop losses ---------------------------------------------------

TEST_F(AutoMarketStopLossTest, TrailingStopLossesFollowThePriceTheirWayOnly)
{
    // Trigger and odds before the price change, and what both must be after it. The threshold is a
    // number of ticks.
    struct TCase {
        const char* Name;
        TBidType Side;
        double TriggerAt;
        double Odds;
        int Threshold;
        double LastPrice;
        double NewTriggerAt;
        double NewOdds;
    };
    // First row: the trigger 2.0 plus three ticks of 0.02 gives 2.06, and 2.10 is two ticks
    // beyond. Trigger and odds both move two ticks, but along the price ladder: 2.0 becomes 2.04,
    // while 1.98 becomes 2.00 in steps of 0.01. In the fourth row 3.1 goes down three ticks to
    // 3.05, 3.0 and 2.98. The capped rows move the trigger one tick while the odds stay at the end
    // of the ladder.
    const TCase cases[] = {
        // a = 2.06; 2.10 lies two ticks above it.
        {"back, price two ticks past", btBack, 2.0, 1.98, 3, 2.10, 2.04, 2.00},
        {"back, price at the threshold", btBack, 2.0, 1.98, 3, 2.06, 2.0, 1.98},
        {"back, price falling", btBack, 2.0, 1.98, 3, 1.5, 2.0, 1.98},
        // a = 2.96; 2.90 lies three ticks below it.
        {"lay, price three ticks past", btLay, 3.0, 3.1, 2, 2.90, 2.94, 2.98},
        {"lay, price rising", btLay, 3.0, 3.1, 2, 4.0, 3.0, 3.1},
        {"back, capped at 1000", btBack, 980, 1000, 1, 1000, 990, 1000},
        {"lay, capped at 1.01", btLay, 1.03, 1.01, 1, 1.01, 1.02, 1.01},
        {"lay, no traded price", btLay, 3.0, 3.1, 2, 0, 3.0, 3.1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        quint64 stopLossId = 0;
        {
            // The write lock must be gone before UpdateTrailingStopLosses works on the same pairs,
            // hence the block.
            auto pairs = Market->TradingPairs().WriteLocked();
            pairs->Clear();
            TTradingPair* pair = pairs->Add();
            // The position the stop loss closes, matched.
            const TBidType position = c.Side == btBack ? btLay : btBack;
            // A back stop loss closes a lay position and the other way round, so the matched bet
            // goes to the side opposite the stop loss.
            TExistingBet* bet = (position == btLay ? pair->LayBets() : pair->BackBets()).Add();
            AddSingleBet(*bet, BetA, true, 700, 11, 0, 3.0, 10, position);
            TPendingStopLossBet* stopLoss = pair->PendingStopLossBets().Add();
            stopLoss->SetSelectionId(11);
            stopLoss->SetBetType(c.Side);
            stopLoss->SetTriggerAt(c.TriggerAt);
            stopLoss->SetOdds(c.Odds);
            stopLoss->SetTrailing(true);
            stopLoss->SetTrailingThreshold(c.Threshold);
            stopLossId = stopLoss->Id();
        }
        Market->SetLastPriceMatched(11, c.LastPrice);
        Market->UpdateTrailingStopLosses();
        auto pairs = Market->TradingPairs().ReadLocked();
        const TPendingStopLossBet& stopLoss = *pairs->Items(0)->PendingStopLossBets().Items(0);
        // The same id shows that the stop loss was moved in place and not replaced by a new one.
        EXPECT_EQ(stopLoss.Id(), stopLossId);
        EXPECT_NEAR(stopLoss.TriggerAt(), c.NewTriggerAt, 1e-9);
        EXPECT_NEAR(stopLoss.Odds(), c.NewOdds, 1e-9);
    }
}

// Two stop losses that each lack one condition for trailing: the first has no matched position,
// the second is not set to trail although it has a threshold and a matched lay to close.
TEST_F(AutoMarketStopLossTest, InactiveOrFixedStopLossesStay)
{
    {
        auto pairs = Market->TradingPairs().WriteLocked();
        TTradingPair* pair = pairs->Add();
        // An unmatched back bet: the lay stop loss has no position to close.
        AddSingleBet(*pair->BackBets().Add(), BetA, false, 700, 11, 0, 3.0, 10, btBack);
        TPendingStopLossBet* inactive = pair->PendingStopLossBets().Add();
        inactive->SetSelectionId(11);
        inactive->SetBetType(btLay);
        inactive->SetTriggerAt(3.0);
        inactive->SetTrailing(true);
        inactive->SetTrailingThreshold(1);
        AddSingleBet(*pair->LayBets().Add(), QStringLiteral("102"), true, 700, 11, 0, 3.0, 10, btLay);
        TPendingStopLossBet* fixed = pair->PendingStopLossBets().Add();
        fixed->SetSelectionId(11);
        fixed->SetBetType(btBack);
        fixed->SetTriggerAt(2.0);
        fixed->SetTrailingThreshold(1);
    }
    // 1.5 is far below the lay trigger of 3.0 and would pull it down if it were active; 5 is far
    // above the back trigger of 2.0 and would pull that up if it trailed. Both prices are needed,
    // as each tempts one of the two.
    Market->SetLastPriceMatched(11, 1.5);
    Market->UpdateTrailingStopLosses();
    Market->SetLastPriceMatched(11, 5);
    Market->UpdateTrailingStopLosses();
    auto pairs = Market->TradingPairs().ReadLocked();
    EXPECT_DOUBLE_EQ(pairs->Items(0)->PendingStopLossBets()[0].TriggerAt(), 3.0);
    EXPECT_DOUBLE_EQ(pairs->Items(0)->PendingStopLossBets()[1].TriggerAt(), 2.0);
}

// ---- Stop losses of trading pairs ----------------------------------------------

TEST_F(AutoMarketStopLossTest, ATriggeredPairCancelsItsUnmatchedBetsFirstThenClosesAtAnyPrice)
{
    // 4.00 is matched and 6.00 still waits. The waiting part has to be cancelled first, or it
    // could be matched after the closing stake was worked out.
    PlaceGuardedTrade(4);
    const quint64 pairId = PairId();
    ASSERT_NE(pairId, 0u);

    Queue->SetHold(true);
    Market->SetLastPriceMatched(11, 2.5);
    // 2.5 just meets the trigger. The one request must be the cancel; the closing bet is not made
    // in the same pass.
    ASSERT_EQ(PairPass(), 1);
    const auto cancels = Requests<IAutoSLCancelBetsReq>();
    ASSERT_EQ(cancels.size(), 1u);
    EXPECT_TRUE(Requests<IPlaceAutoSLBetsReq>().empty());
    // The cancel covers the unmatched 6.00, not the full stake of 10.00.
    EXPECT_EQ(cancels[0]->BetsToCancel(), EncodeCancelInstruction(BetA, 11, btBack, 0, 2.0, 6, 0));
    ASSERT_EQ(cancels[0]->CancelTradingBetsList().size(), 1u);
    EXPECT_EQ(cancels[0]->CancelTradingBetsList()[0]->FPair, pairId);
    EXPECT_EQ(cancels[0]->CancelTradingBetsList()[0]->BetRefId, BetA);
    // While the cancel runs the pair is left alone.
    EXPECT_EQ(PairPass(), 0);

    // The answer is read when the request runs, so it can still be set while the request is held.
    Queue->SetResult(CancelReport(BetA, true, 6));
    Queue->SetHold(false);
    Queue->Release();
    Settle();
    {
        auto pairs = Market->TradingPairs().ReadLocked();
        ASSERT_EQ(pairs->Count(), 1);
        EXPECT_TRUE(pairs->Items(0)->ForcePlaceSL());
    }

    // The price has fallen back below the trigger: the closing bet goes out
    // all the same.
    Queue->SetHold(true);
    // At 2.0 the trigger of 2.5 is no longer met. The mark that the confirmed cancel left on the
    // pair is what makes this pass place the bet; without it the pair would stay half closed with
    // its unmatched bet gone.
    Market->SetLastPriceMatched(11, 2.0);
    ASSERT_EQ(PairPass(), 1);
    const auto places = Requests<IPlaceAutoSLBetsReq>();
    ASSERT_EQ(places.size(), 1u);
    ASSERT_EQ(places[0]->PlaceTradingBetsList().size(), 1u);
    // The stake is worked out by the market, so the test checks that it is positive and uses this
    // value in the expected line and in the report.
    const TSLBetInfo& info = *places[0]->PlaceTradingBetsList()[0];
    EXPECT_EQ(info.FPair, pairId);
    EXPECT_EQ(info.BidType, btLay);
    EXPECT_DOUBLE_EQ(info.Odds, 2.6);
    EXPECT_GT(info.Stake, 0);
    EXPECT_EQ(places[0]->BetsToPlace(), PlaceLine(11, btLay, bpNone, 2.6, info.Stake));
    EXPECT_EQ(PairPass(), 0);

    Queue->SetResult(PlaceReport(QStringLiteral("777"), btLay, 2.6, info.Stake));
    Queue->SetHold(false);
    Queue->Release();
    Settle();
    {
        auto pairs = Market->TradingPairs().ReadLocked();
        const TTradingPair& pair = *pairs->Items(0);
        // The mark is used up by the placement; left set, it would force a closing bet again
        // regardless of the price.
        EXPECT_FALSE(pair.ForcePlaceSL());
        EXPECT_TRUE(pair.AutoStopLossPerformed());
        // After the report the stop loss stays pending and carries the new bet's reference. That
        // reference keeps it from being placed again and lets the next refresh recognise the bet.
        ASSERT_EQ(pair.PendingStopLossBets().Count(), 1);
        EXPECT_EQ(pair.PendingStopLossBets()[0].BetRef(), QStringLiteral("777"));
    }
    // A placed stop loss is not placed again.
    EXPECT_EQ(PairPass(), 0);

    // The next bets refresh shows the closing bet: it joins the pair.
    Market->PushBets({MatchedLine(BetA, btBack, 2.0, 4, QStringLiteral("m1"))},
                     {UnmatchedLine(QStringLiteral("777"), 11, btLay, 2.6, info.Stake)});
    Settle();
    auto pairs = Market->TradingPairs().ReadLocked();
    const TTradingPair& pair = *pairs->Items(0);
    EXPECT_TRUE(pair.PendingStopLossBets().IsEmpty());
    ASSERT_EQ(pair.LayBets().Count(), 1);
    EXPECT_EQ(pair.LayBets()[0].BetRefId(), QStringLiteral("777"));
    EXPECT_DOUBLE_EQ(pair.LayBets()[0].SingleBets()[0].Stake(), info.Stake);
}

TEST_F(AutoMarketStopLossTest, APairIsSkippedForEachReasonItMustWait)
{
    // Setup puts one thing in the way of a pair that would otherwise fire; Requests is how many
    // stop loss requests the pass may then make.
    struct TCase {
        const char* Name;
        std::function<void(TScriptedAutoMarket&)> Setup;
        int Requests;
    };
    // A follow-up bet of the trade's back bet. With a part reference, a part of it is already on
    // its way; with an empty one it merely waits. The write lock is released on return, so a
    // caller that goes on using the bet takes the lock again.
    const auto addFollowUp = [](TScriptedAutoMarket& m, const QString& partRef) {
        auto pending = m.PendingBets().WriteLocked();
        TPendingBet* bet = pending->Add();
        bet->SetContenderId(11);
        bet->SetFirstBetRef(BetA);
        bet->SetFirstBetBidType(btBack);
        bet->SetStake(5);
        bet->SetCurrPartialBetRef(partRef);
        return bet;
    };
    const TCase cases[] = {
        {"nothing in the way", [](TScriptedAutoMarket&) {}, 1},
        {"suspended", [](TScriptedAutoMarket& m) { m.SetHeader(QStringLiteral("SUSPENDED"), 0, true); }, 0},
        {"no traded price", [](TScriptedAutoMarket& m) { m.SetLastPriceMatched(11, 0); }, 0},
        {"not triggered", [](TScriptedAutoMarket& m) { m.SetLastPriceMatched(11, 2.48); }, 0},
        {"an automatic cancel runs",
         [](TScriptedAutoMarket& m) {
             // The entry names the pair by its id. That is how the market knows that a cancel is
             // running for this pair, whatever the cancel lines say.
             TCancelBetInfoList infos;
             infos.push_back(std::make_unique<TCancelBetInfo>());
             infos.back()->FPair = m.TradingPairs().ReadLocked()->Items(0)->Id();
             m.AsyncCancelTradingBets(CancelLines(1), std::move(infos));
         },
         0},
        {"an automatic place runs",
         [](TScriptedAutoMarket& m) {
             TSLBetInfoList infos;
             infos.push_back(std::make_unique<TSLBetInfo>());
             infos.back()->FPair = m.TradingPairs().ReadLocked()->Items(0)->Id();
             m.AsyncPlaceStopLossBets(PlaceLine(11, btLay), std::move(infos));
         },
         0},
        {"a manual stop loss runs",
         [](TScriptedAutoMarket& m) {
             // The lock is held over the call because a plain pointer to the pair is handed over.
             auto pairs = m.TradingPairs().WriteLocked();
             m.AsyncPerformStopLoss(pairs->Items(0), QString(), nullptr, PlaceLine(11, btLay));
         },
         0},
        {"a follow-up part is on its way", [&](TScriptedAutoMarket& m) { addFollowUp(m, QStringLiteral("555")); }, 0},
        {"a follow-up part is being placed",
         [&](TScriptedAutoMarket& m) {
             TPendingBet* bet = addFollowUp(m, QString());
             auto pending = m.PendingBets().WriteLocked();
             m.AsyncPlacePendingBets(PlaceLine(11, btLay), {bet});
         },
         0},
        {"a bet of the pair is unchecked",
         [](TScriptedAutoMarket& m) {
             // The temporary lock lasts until the end of the statement, so the bet pointer stays
             // good throughout the call.
             m.AddUncheckedTradingBet(m.TradingPairs().ReadLocked()->Items(0)->BackBets().Items(0));
         },
         0},
        {"a follow-up bet waiting for its first bet", [&](TScriptedAutoMarket& m) { addFollowUp(m, QString()); }, 1},
        // Without a matched bet to close the stop loss is not active: its
        // pair's unmatched bets are not cancelled either.
        {"the position is not matched",
         [](TScriptedAutoMarket& m) {
             auto pairs = m.TradingPairs().WriteLocked();
             for (const auto& single : pairs->Items(0)->BackBets().Items(0)->SingleBets())
                 single->SetMatched(false);
         },
         0},
        {"the position is closed already, no stake left",
         [](TScriptedAutoMarket& m) {
             // A matched lay of 10.00 at 2.0 offsets the matched back of 10.00 at 2.0 exactly, so
             // the stake left to close is nothing.
             auto pairs = m.TradingPairs().WriteLocked();
             AddSingleBet(*pairs->Items(0)->LayBets().Add(), QStringLiteral("102"), true, 700, 11, 0, 2.0, 10, btLay);
         },
         0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        MakeMarket(true);
        // The trade itself has to go through, so the hold is off until it is placed and matched.
        // It is on again before Setup, so that requests made there are still running when the pass
        // looks at the pair.
        Queue->SetHold(false);
        PlaceGuardedTrade(10);
        Market->SetLastPriceMatched(11, 2.5);
        Queue->SetHold(true);
        c.Setup(*Market);
        // Taken after Setup, so that the requests some cases make themselves are not counted.
        const int before = Queue->Count();
        Market->ProcessTradingPairStopLosses();
        const auto made = Queue->Requests();
        // Closing bets and cancellations of the pair's bets alike.
        int stopLossRequests = 0;
        for (std::size_t i = static_cast<std::size_t>(before); i < made.size(); ++i) {
            stopLossRequests += std::dynamic_pointer_cast<IPlaceAutoSLBetsReq>(made[i])
                    || std::dynamic_pointer_cast<IAutoSLCancelBetsReq>(made[i])
                ? 1
                : 0;
        }
        EXPECT_EQ(stopLossRequests, c.Requests);
        Queue->SetError(QStringLiteral("not now"));
        // The held requests must end here, as otherwise Settle, and MakeMarket in the next case,
        // would wait in vain.
        Queue->Release();
        Settle();
    }
}

// The follow-up bet would close the same position as the stop loss. It goes as soon as the closing
// request is made: the queue is still on hold when the list is found empty.
TEST_F(AutoMarketStopLossTest, APlacedStopLossDropsTheWaitingFollowUpBetsOfItsPair)
{
    PlaceGuardedTrade(10);
    {
        auto pending = Market->PendingBets().WriteLocked();
        TPendingBet* bet = pending->Add();
        bet->SetFirstBetRef(BetA);
        bet->SetFirstBetBidType(btBack);
        bet->SetStake(5);
    }
    Queue->SetHold(true);
    Market->SetLastPriceMatched(11, 2.5);
    ASSERT_EQ(PairPass(), 1);
    EXPECT_EQ(Market->PendingBets().Count(), 0);
    Queue->SetError(QStringLiteral("not now"));
}

// No pass is called here: pushing the matched bet must itself lead to the placement. The price and
// the hold are set first because it happens within that push.
TEST_F(AutoMarketStopLossTest, WithoutASessionTheBetsRefreshRunsThePairsStopLosses)
{
    MakeMarket(false);
    Queue->SetResult(PlaceReport(BetA, btBack, 2.0, 10));
    Market->AsyncPlaceBets(PlaceLine(11, btBack, bpNone, 2.0, 10), false, false, 0, true, {}, {}, LayStopLossText(),
                           0, true);
    Settle();
    Queue->SetHold(true);
    Market->SetLastPriceMatched(11, 2.6);
    Market->PushBets({MatchedLine(BetA, btBack, 2.0, 10, QStringLiteral("m1"))}, {});
    EXPECT_EQ(Requests<IPlaceAutoSLBetsReq>().size(), 1u);
    Queue->SetError(QStringLiteral("not now"));
}

TEST_F(AutoMarketStopLossTest, ARequestThatCannotBeMadeLeavesTheStopLossForTheNextPass)
{
    PlaceGuardedTrade(10);
    Market->SetLastPriceMatched(11, 2.5);
    // The queue refuses to take requests. The pass must swallow that and must not leave the stop
    // loss marked as being placed, or the next pass would skip it for good.
    Queue->SetRefuse(true);
    EXPECT_NO_THROW(Market->ProcessTradingPairStopLosses());
    Queue->SetRefuse(false);
    Queue->SetHold(true);
    EXPECT_EQ(PairPass(), 1);
    Queue->SetError(QStringLiteral("not now"));
}

// A running request must find its pair again by id. The pair that took the old one's place has the
// same bet and the same stop loss, so only the id tells them apart.
TEST_F(AutoMarketStopLossTest, AReportForAPairFreedMeanwhileTouchesNoOtherPair)
{
    PlaceGuardedTrade(10);
    Queue->SetHold(true);
    Market->SetLastPriceMatched(11, 2.5);
    ASSERT_EQ(PairPass(), 1);
    // Read from the held request so that the report below agrees with it in side, odds and stake;
    // a mismatch would make the test pass for the wrong reason.
    const double stake = Requests<IPlaceAutoSLBetsReq>().back()->PlaceTradingBetsList()[0]->Stake;
    {
        // The pair goes and a new one takes its place.
        auto pairs = Market->TradingPairs().WriteLocked();
        pairs->Clear();
        TTradingPair* pair = pairs->Add();
        AddSingleBet(*pair->BackBets().Add(), BetA, true, 700, 11, 0, 2.0, 10, btBack);
        pair->PendingStopLossBets().Add()->AssignFromString(LayStopLossText());
    }
    Queue->SetResult(PlaceReport(QStringLiteral("777"), btLay, 2.6, stake));
    Queue->SetHold(false);
    Queue->Release();
    Settle();
    auto pairs = Market->TradingPairs().ReadLocked();
    EXPECT_FALSE(pairs->Items(0)->AutoStopLossPerformed());
    // An empty reference means the new pair's stop loss still counts as not placed, so it can fire
    // later.
    EXPECT_TRUE(pairs->Items(0)->PendingStopLossBets()[0].BetRef().isEmpty());
}

// ---- Manual stop loss (Close Trade) ----------------------------------------------

class AutoMarketCloseTradeTest : public AutoMarketStopLossTest {
protected:
    // Closes the pair: cancels its unmatched 6.00 and drops its follow-up
    // bet, then lays 4.00 at 2.0.
    void CloseTrade()
    {
        // Both locks are held over the call, since pointers into both lists are handed to the
        // market.
        auto pairs = Market->TradingPairs().WriteLocked();
        auto pending = Market->PendingBets().WriteLocked();
        ASSERT_EQ(pairs->Count(), 1);
        // Without a follow-up bet the market gets a null pointer and has nothing to drop.
        TPendingBet* followUp = pending->Count() > 0 ? pending->Items(0) : nullptr;
        Market->AsyncPerformStopLoss(pairs->Items(0), EncodeCancelInstruction(BetA, 11, btBack, 0, 2.0, 6, 0),
                                     followUp, PlaceLine(11, btLay, bpNone, 2.0, 4));
    }
};

TEST_F(AutoMarketCloseTradeTest, CancelsThenPlacesAndTheClosingBetJoinsThePair)
{
    PlaceGuardedTrade(4);
    {
        auto pending = Market->PendingBets().WriteLocked();
        pending->Add()->SetFirstBetRef(BetA);
    }
    // The placement is made only after the cancel has been answered, so one fixed result would not
    // do; the script answers by the kind of request. The second value of the pair is the error
    // text, empty here.
    Queue->Script = [](const IRequestPtr& request) -> std::pair<QString, QString> {
        if (std::dynamic_pointer_cast<ISLCancelBetReq>(request))
            return {CancelReport(BetA, true, 6), {}};
        return {PlaceReport(QStringLiteral("888"), btLay, 2.0, 4), {}};
    };
    CloseTrade();
    Settle();
    // Between the end of the cancel and the start of the placement the open count may be zero, so
    // the wait asks for the placement to exist as well.
    ASSERT_TRUE(WaitFor([&] { return Requests<IPlaceSLBetReq>().size() == 1 && Market->TransReqCount() == 0; }));
    Settle();
    EXPECT_EQ(Requests<IPlaceSLBetReq>()[0]->SLPair(), PairId());
    EXPECT_EQ(Requests<IPlaceSLBetReq>()[0]->BetsToPlace(), PlaceLine(11, btLay, bpNone, 2.0, 4));
    EXPECT_EQ(Market->PendingBets().Count(), 0);
    auto pairs = Market->TradingPairs().ReadLocked();
    const TTradingPair& pair = *pairs->Items(0);
    EXPECT_TRUE(pair.ManualStopLossPerformed());
    // The closing bet joins the pair straight from the placement report; no bets refresh was
    // pushed. An automatic stop loss, by contrast, waits for the refresh.
    ASSERT_EQ(pair.LayBets().Count(), 1);
    EXPECT_EQ(pair.LayBets()[0].BetRefId(), QStringLiteral("888"));
    EXPECT_DOUBLE_EQ(pair.LayBets()[0].SingleBets()[0].Stake(), 4);
    // The cancelled rest has left the back bet.
    EXPECT_EQ(pair.BackBets()[0].SingleBets().Count(), 1);
}

TEST_F(AutoMarketCloseTradeTest, AFailedCancelStopsItAndSaysSo)
{
    PlaceGuardedTrade(4);
    // The request itself succeeds but its line reports a failed cancel, so the bet may have been
    // matched and the closing stake of 4.00 would no longer fit.
    Queue->SetResult(CancelReport(BetA, false, 0, btBack, QStringLiteral("BET_TAKEN_OR_LAPSED")));
    CloseTrade();
    Settle();
    PumpEvents();
    EXPECT_TRUE(Requests<IPlaceSLBetReq>().empty());
    ASSERT_EQ(Listener.Messages.size(), 1);
    EXPECT_EQ(Listener.Messages[0], QStringLiteral("Close Trade stopped: bet 101 could not be cancelled "
                                                   "(BET_TAKEN_OR_LAPSED). The closing bet was not placed."));
    auto pairs = Market->TradingPairs().ReadLocked();
    EXPECT_FALSE(pairs->Items(0)->ManualStopLossPerformed());
}

// Here the request fails as a whole. There is no line to name a bet, so the user sees the bare
// error, once.
TEST_F(AutoMarketCloseTradeTest, AFailedCancelRequestShowsItsErrorAndPlacesNothing)
{
    PlaceGuardedTrade(4);
    Queue->SetError(QStringLiteral("MARKET_SUSPENDED"));
    CloseTrade();
    Settle();
    PumpEvents();
    EXPECT_TRUE(Requests<IPlaceSLBetReq>().empty());
    ASSERT_EQ(Listener.Messages.size(), 1);
    EXPECT_EQ(Listener.Messages[0], QStringLiteral("MARKET_SUSPENDED"));
}

// The closing bet goes only when every bet sent has a successful cancel
// line: an answer that is silent about a bet leaves it possibly standing.
TEST_F(AutoMarketCloseTradeTest, ACancelThatConfirmsNotEveryBetStopsIt)
{
    // A second bet that appears only in the cancel instructions; the pair itself holds just the
    // first.
    const QString other = QStringLiteral("102");
    struct TCase {
        const char* Name;
        QString Answer;
        QString StoppedBet;
    };
    // An empty answer leaves both bets unconfirmed and the first one is named. A line for 101
    // alone leaves 102 unconfirmed, so that one is named.
    const TCase cases[] = {
        {"no report line", QString(), BetA},
        {"a line for one bet of two", CancelReport(BetA, true, 6), other},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        MakeMarket(true);
        // The listener outlives the market of the previous case, so its messages are cleared once
        // that market has settled.
        Listener.Messages.clear();
        PlaceGuardedTrade(4);
        // Set after the trade is placed, because PlaceGuardedTrade sets a result of its own.
        Queue->SetResult(c.Answer);
        {
            auto pairs = Market->TradingPairs().WriteLocked();
            ASSERT_EQ(pairs->Count(), 1);
            Market->AsyncPerformStopLoss(pairs->Items(0),
                                         JoinRecordLines({EncodeCancelInstruction(BetA, 11, btBack, 0, 2.0, 6, 0),
                                                          EncodeCancelInstruction(other, 11, btBack, 0, 2.2, 3, 0)}),
                                         nullptr, PlaceLine(11, btLay, bpNone, 2.0, 4));
        }
        Settle();
        PumpEvents();
        EXPECT_TRUE(Requests<IPlaceSLBetReq>().empty()) << "the closing bet went out";
        // (An answer without lines is also shown as such.)
        ASSERT_FALSE(Listener.Messages.isEmpty());
        // The last message is checked, not the number of messages, since the case without lines
        // can show another one before it.
        EXPECT_TRUE(Listener.Messages.last().startsWith(QStringLiteral("Close Trade stopped: bet %1 ").arg(c.StoppedBet)))
            << Listener.Messages.join(QStringLiteral(" | ")).toStdString();
        auto pairs = Market->TradingPairs().ReadLocked();
        EXPECT_FALSE(pairs->Items(0)->ManualStopLossPerformed());
    }
}

} // namespace
