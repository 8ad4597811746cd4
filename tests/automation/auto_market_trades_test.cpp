// Trading pairs, follow-up bets and fill-or-kill bets of the automated
// market: trades placed through a fake transaction queue, then bets
// refreshes pushed into the market on a manual clock.

#include "auto_market_fixture.h"

#include <model/account_currency.h>
#include <model/app_options.h>
#include <model/clock.h>
#include <model/record_fields.h>
#include <model/stop_loss_bets.h>

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

namespace {

// Each test scripts the report a fake queue will give, sends a request through the market, lets
// its completion run, then pushes matched and unmatched lines and checks the pairs, pending bets
// or requests that result. A report has to be set before the request meant to return it runs. Time
// comes from a manual clock that the tests step themselves, so waits of seconds are checked at
// chosen moments. One base fixture serves the trade tests, and two fixtures derived from it add
// helpers for fill-or-kill bets and for randomly damaged reports. Where pairs and pending bets are
// locked together, the pairs are taken first.
const QString TradeBetA = QStringLiteral("101");
const QString BetB = QStringLiteral("102");

// The one size fills both the placed and the cancelled amount, so a report made here moves the
// whole stake. With "201", "101", 2.5 and 10 it says that 10 came off bet 101 and 10 went on as
// bet 201. Selection 11 and the back side are fixed, matching the trades placed by the fixture.
QString ReplaceReport(const QString& newBetId, const QString& replacedBetId, double price, double size)
{
    TReplaceReport report;
    report.NewBetId = newBetId;
    report.SelectionId = 11;
    report.Side = btBack;
    report.Price = price;
    report.Size = size;
    report.CancelledBetId = replacedBetId;
    report.SizeCancelled = size;
    return EncodeReplaceReport(report);
}

// The queue takes a result as one string, so a report on several bets has to be joined into one
// text first.
QString Lines(const QStringList& lines)
{
    return JoinRecordLines(lines);
}

// A follow-up lay bet of 10.00 at 1.90.
const QString FollowUp = PlaceLine(11, btLay, bpNone, 1.9, 10);

// Gives each test a fresh open market with id 700 and one selection, 11. PlaceTrade and Refresh
// both end in Settle, so the bookkeeping can be checked straight after them. While the queue is
// held, a test calls PushBets directly instead, because Settle waits for the market's request list
// to become empty.
class AutoMarketTradesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Market = std::make_shared<TScriptedAutoMarket>(1, 700);
        Market->SetHeader(QStringLiteral("OPEN"), 0, true);
        Market->AddSelection(11, 0, 2.0, 2.02);
        // With a session of its own the market waits for bets refreshes
        // instead of running its hook after every request.
        Market->SetBFAPI(std::make_shared<TIdleExchangeAPI>());
        Market->AddListener(&Listener);
        // The minimum stake and the two options outlive the test, so the old values are read
        // before they are overwritten and TearDown puts them back.
        FPrevMinBetSize = GetAccountMinBetSize();
        // The follow-up tests depend on this minimum of 2: a part of 4.00 is sent, a part of 1.00
        // has to wait.
        SetAccountMinBetSize(2);
        FPrevFailAction = AppOptions().PendingOffsetBetFailAction();
        FPrevRetryPeriod = AppOptions().PendingOffsetRetryPeriod();
        AppOptions().SetPendingOffsetBetFailAction(faRetry);
        AppOptions().SetPendingOffsetRetryPeriod(10);
    }
    void TearDown() override
    {
        // Some tests end with the queue still held, so it is released before it is drained. Events
        // are pumped while the listener is still attached, and only then is it removed.
        Queue->Release();
        Queue->Drain();
        PumpEvents();
        // The pointer is null when a test has moved the market away, and such a test removes the
        // listener itself.
        if (Market)
            Market->RemoveListener(&Listener);
        // The market hands its fill-or-kill timer to the user-interface
        // thread to be freed: free the market here and let that run.
        Market.reset();
        PumpEvents();
        // Pumping events may leave deferred deletes queued when no event loop is running, so they
        // are sent explicitly. This comes after the pump, which lets the calls queued by the
        // market's end run first.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetAccountMinBetSize(FPrevMinBetSize);
        AppOptions().SetPendingOffsetBetFailAction(FPrevFailAction);
        AppOptions().SetPendingOffsetRetryPeriod(FPrevRetryPeriod);
    }

    // Waits until every request given to the queue has completed and left
    // the market's list.
    void Settle()
    {
        // Draining the queue alone is not enough, because a request can still be in the market's
        // own list. The second drain takes up whatever reached the queue while that list was
        // emptying. A failed assertion here returns from Settle only, so the calling test carries
        // on with the failure recorded.
        Queue->Drain();
        ASSERT_TRUE(WaitFor([&] { return Market->TransReqCount() == 0; }));
        Queue->Drain();
    }

    // A trade of a back bet of 10.00 at 2.00 whose request reports `report`.
    void PlaceTrade(const QString& report, const QString& followUp = {}, qint32 repeatCount = 0,
                    const QString& backStopLoss = {}, bool showErrors = true, bool allowFoK = false)
    {
        // The report decides which bets the trade ends up with, not the instruction: the line
        // placed is a single back bet, yet a report of two lines yields two bets. The kill time of
        // 5 s matters only when allowFoK is set.
        Queue->SetResult(report);
        Market->AsyncPlaceBets(PlaceLine(11, btBack, bpNone, 2.0, 10), false, allowFoK, 5, true, followUp,
                               backStopLoss, {}, repeatCount, showErrors);
        Settle();
    }

    // Pushes a bets refresh and lets what it queued complete.
    void Refresh(const QStringList& matched, const QStringList& unmatched)
    {
        // The two lists stand for the complete state of the market's bets, so a known bet named in
        // neither of them counts as missing.
        Market->PushBets(matched, unmatched);
        Settle();
    }

    template <typename TReq>
    std::shared_ptr<TReq> LastRequest() const
    {
        // Completed requests stay in the queue's list, so this still finds a request after Settle.
        // The result is null both when nothing was sent and when the newest request is of another
        // type, so a null check on it covers both cases.
        const std::vector<IRequestPtr> requests = Queue->Requests();
        return requests.empty() ? nullptr : std::dynamic_pointer_cast<TReq>(requests.back());
    }

    // The read lock is a temporary that ends with the return expression, so the caller is left
    // holding nothing.
    int PairCount() { return Market->TradingPairs().ReadLocked()->Count(); }

    // Members are destroyed in reverse order, so a market still alive goes before the listener,
    // the queue and the clock it may use. Moving Market above them would turn that round.
    TManualClock Time;
    TScopedClock ScopedClock{Time};
    TScopedFakeQueue Queue;
    TMessageListener Listener;
    std::shared_ptr<TScriptedAutoMarket> Market;

private:
    double FPrevMinBetSize = 0;
    TFailAction FPrevFailAction = faRetry;
    int FPrevRetryPeriod = 10;
};

// ---- Pairs ----------------------------------------------------------------

TEST_F(AutoMarketTradesTest, TwoBetsWithoutAFollowUpMakeOnePairOfBoth)
{
    // No follow-up is given, so every line of the report joins the pair and its kind is tkBoth.
    // With a follow-up only the first line would join, as a later test shows.
    PlaceTrade(Lines({PlaceReport(TradeBetA, btBack, 2.0, 10), PlaceReport(BetB, btLay, 1.9, 8)}));
    auto pairs = Market->TradingPairs().ReadLocked();
    ASSERT_EQ(pairs->Count(), 1);
    const TTradingPair& pair = *pairs->Items(0);
    EXPECT_EQ(pair.TradeKind(), tkBoth);
    ASSERT_EQ(pair.BackBets().Count(), 1);
    ASSERT_EQ(pair.LayBets().Count(), 1);
    // No refresh has run yet, so the whole reported stake of 10 is one unmatched portion.
    const TSingleBet& back = *pair.BackBets().Items(0)->SingleBets().Items(0);
    EXPECT_EQ(back.BetRefId(), TradeBetA);
    EXPECT_FALSE(back.Matched());
    EXPECT_EQ(back.MarketId(), 700);
    EXPECT_EQ(back.ContenderId(), 11);
    EXPECT_DOUBLE_EQ(back.Stake(), 10);
    EXPECT_EQ(pair.LayBets().Items(0)->BetRefId(), BetB);
    EXPECT_EQ(pair.LayBets().Items(0)->BidType(), btLay);
    // The repeat count is 0, so the pair carries no record for placing the trade again.
    EXPECT_EQ(pair.TradeInfo(), nullptr);
    EXPECT_EQ(Market->PendingBets().Count(), 0);
}

TEST_F(AutoMarketTradesTest, APartlyMatchedBetIsHeldAsMatchedPortionsThenItsRest)
{
    PlaceTrade(PlaceReport(TradeBetA, btBack, 2.0, 10));
    // The lines add up to the stake placed: 3 + 2 matched and 5 still open make 10. The two
    // matched lines stay two portions and are not merged into one of 5.
    Refresh({MatchedLine(TradeBetA, btBack, 2.0, 3, QStringLiteral("m1")),
             MatchedLine(TradeBetA, btBack, 2.0, 2, QStringLiteral("m2"))},
            {UnmatchedLine(TradeBetA, 11, btBack, 2.0, 5)});
    auto pairs = Market->TradingPairs().ReadLocked();
    ASSERT_EQ(pairs->Count(), 1);
    const TSingleBets& portions = pairs->Items(0)->BackBets().Items(0)->SingleBets();
    ASSERT_EQ(portions.Count(), 3);
    // Each matched portion goes to the front, so they come in reverse.
    EXPECT_TRUE(portions[0].Matched());
    EXPECT_DOUBLE_EQ(portions[0].Stake(), 2);
    EXPECT_TRUE(portions[1].Matched());
    EXPECT_DOUBLE_EQ(portions[1].Stake(), 3);
    EXPECT_FALSE(portions[2].Matched());
    EXPECT_DOUBLE_EQ(portions[2].Stake(), 5);
    for (const auto& portion : portions)
        EXPECT_EQ(portion->BetRefId(), TradeBetA);
}

TEST_F(AutoMarketTradesTest, AMissingBetIsKeptSevenSecondsOfHooksThenDropped)
{
    PlaceTrade(PlaceReport(TradeBetA, btBack, 2.0, 10));
    // The lock lives only inside the lambda, so the next refresh is free to change the pairs.
    const auto migrating = [&] {
        auto pairs = Market->TradingPairs().ReadLocked();
        return pairs->Count() == 1 && pairs->Items(0)->BackBets().Items(0)->InMigration();
    };
    // The first refresh without the bet starts its migration. At 7000 ms it is still kept and at
    // 7500 ms it is dropped, so exactly seven seconds is still within the limit. The drop shows at
    // a refresh, which is why each Advance is followed by one.
    Refresh({}, {});
    EXPECT_TRUE(migrating());
    Time.Advance(7000);
    Refresh({}, {});
    EXPECT_TRUE(migrating());
    Time.Advance(500);
    Refresh({}, {});
    // The bet, and with it its pair, is gone.
    EXPECT_EQ(PairCount(), 0);
}

TEST_F(AutoMarketTradesTest, AReturningBetLeavesMigration)
{
    PlaceTrade(PlaceReport(TradeBetA, btBack, 2.0, 10));
    Refresh({}, {});
    Time.Advance(3000);
    Refresh({}, {UnmatchedLine(TradeBetA, 11, btBack, 2.0, 10)});
    auto pairs = Market->TradingPairs().ReadLocked();
    const TExistingBet& bet = *pairs->Items(0)->BackBets().Items(0);
    EXPECT_FALSE(bet.InMigration());
    // Coming back after 3 s clears the start time as well as the flag, so nothing of this absence
    // is left to count towards a later one.
    EXPECT_EQ(bet.MigrationStartTime(), 0);
}

TEST_F(AutoMarketTradesTest, ABetBeingRepricedIsNeverMarkedMissing)
{
    PlaceTrade(PlaceReport(TradeBetA, btBack, 2.0, 10));
    // Holding the queue keeps the replace in process through the whole loop. The refreshes come at
    // 0, 5 and 10 s, which is past the seven seconds after which a missing bet would otherwise be
    // dropped.
    Queue->SetHold(true);
    Market->AsyncReplaceBets(ReplaceLine(TradeBetA, 2.0, 2.5));
    for (int i = 0; i < 3; ++i) {
        Market->PushBets({}, {});
        Time.Advance(5000);
    }
    {
        auto pairs = Market->TradingPairs().ReadLocked();
        ASSERT_EQ(pairs->Count(), 1);
        EXPECT_FALSE(pairs->Items(0)->BackBets().Items(0)->InMigration());
    }
    Queue->SetResult(QString());
    Queue->SetHold(false);
    Queue->Release();
}

// ---- Cancel and replace reports -------------------------------------------

TEST_F(AutoMarketTradesTest, ACancelTakesItsSizeOffTheUnmatchedPortion)
{
    PlaceTrade(PlaceReport(TradeBetA, btBack, 2.0, 5));
    Refresh({}, {UnmatchedLine(TradeBetA, 11, btBack, 2.0, 5)});
    // What comes off the stake is the size in the report: 5 - 2 leaves 3. The second instruction
    // ends in 0 where this one ends in 2, yet the reported 3 is taken off and leaves nothing.
    Queue->SetResult(CancelReport(TradeBetA, true, 2));
    Market->AsyncCancelBets(EncodeCancelInstruction(TradeBetA, 11, btBack, 0, 2.0, 5, 2), true);
    Settle();
    {
        auto pairs = Market->TradingPairs().ReadLocked();
        ASSERT_EQ(pairs->Count(), 1);
        EXPECT_DOUBLE_EQ(pairs->Items(0)->BackBets().Items(0)->SingleBets()[0].Stake(), 3);
    }
    Queue->SetResult(CancelReport(TradeBetA, true, 3));
    Market->AsyncCancelBets(EncodeCancelInstruction(TradeBetA, 11, btBack, 0, 2.0, 3, 0), true);
    Settle();
    // Portion, bet and the pair left empty are freed.
    EXPECT_EQ(PairCount(), 0);
}

TEST_F(AutoMarketTradesTest, AFailedCancelChangesNoStakeButEndsTheRepeatAndForcesTheStopLoss)
{
    // The repeat count of 2 gives the pair a TradeInfo, so its removal by the failed cancel can be
    // seen.
    PlaceTrade(PlaceReport(TradeBetA, btBack, 2.0, 5), {}, 2);
    Refresh({}, {UnmatchedLine(TradeBetA, 11, btBack, 2.0, 5)});
    {
        auto pairs = Market->TradingPairs().ReadLocked();
        ASSERT_NE(pairs->Items(0)->TradeInfo(), nullptr);
    }
    // The failed report is applied twice, differing only in the last argument. With false it ends
    // the repeat but leaves the stop loss unforced; with true it sets ForcePlaceSL too. The stake
    // stays 5 both times. Each earlier read lock sits in its own block, so none is held while the
    // pairs are changed.
    Market->ApplyCancelledBets(CancelReport(TradeBetA, false, 2), false);
    {
        auto pairs = Market->TradingPairs().ReadLocked();
        const TTradingPair& pair = *pairs->Items(0);
        EXPECT_DOUBLE_EQ(pair.BackBets().Items(0)->SingleBets()[0].Stake(), 5);
        EXPECT_EQ(pair.TradeInfo(), nullptr);
        EXPECT_FALSE(pair.ForcePlaceSL());
    }
    Market->ApplyCancelledBets(CancelReport(TradeBetA, false, 2), true);
    auto pairs = Market->TradingPairs().ReadLocked();
    EXPECT_TRUE(pairs->Items(0)->ForcePlaceSL());
    EXPECT_DOUBLE_EQ(pairs->Items(0)->BackBets().Items(0)->SingleBets()[0].Stake(), 5);
}

TEST_F(AutoMarketTradesTest, AReplaceMovesTheBetAndTheFollowUpsFirstBet)
{
    PlaceTrade(PlaceReport(TradeBetA, btBack, 2.0, 10), FollowUp);
    Refresh({}, {UnmatchedLine(TradeBetA, 11, btBack, 2.0, 10)});
    Queue->SetResult(ReplaceReport(QStringLiteral("201"), TradeBetA, 2.5, 10));
    Market->AsyncReplaceBets(ReplaceLine(TradeBetA, 2.0, 2.5));
    Settle();
    {
        auto pairs = Market->TradingPairs().ReadLocked();
        ASSERT_EQ(pairs->Count(), 1);
        const TExistingBets& back = pairs->Items(0)->BackBets();
        ASSERT_EQ(back.Count(), 1);
        EXPECT_EQ(back.Items(0)->BetRefId(), QStringLiteral("201"));
        EXPECT_DOUBLE_EQ(back.Items(0)->SingleBets()[0].Odds(), 2.5);
    }
    // The follow-up finds its first bet by id, so it has to move from 101 to 201 with it, or it
    // would wait on a bet that no longer exists. The odds change with the replace, while stake and
    // side stay as they were.
    auto pending = Market->PendingBets().ReadLocked();
    ASSERT_EQ(pending->Count(), 1);
    EXPECT_EQ(pending->Items(0)->FirstBetRef(), QStringLiteral("201"));
    EXPECT_DOUBLE_EQ(pending->Items(0)->FirstBetOdds(), 2.5);
    EXPECT_DOUBLE_EQ(pending->Items(0)->FirstBetStake(), 10);
    EXPECT_EQ(pending->Items(0)->FirstBetBidType(), btBack);
}

// ---- Repeats ----------------------------------------------------------------

struct TRepeatCase {
    // Count is the number of repeats asked for, and Next is the number the repeated request must
    // carry.
    qint32 Count;
    qint32 Next;
    // Tells whether the new pair keeps a record for yet another repeat. The last repeat is still
    // placed but gets none: a count of 1 sends a request with 0 and no record.
    bool NewRecord;
};

TEST_F(AutoMarketTradesTest, AProfitableTradeIsPlacedAgainOnceWithOneRepeatLess)
{
    for (const TRepeatCase& c : {TRepeatCase{3, 2, true}, TRepeatCase{1, 0, false}}) {
        SCOPED_TRACE(c.Count);
        // Both cases use the same bet ids, so the pairs of the first have to go before the second
        // starts.
        Market->TradingPairs().WriteLocked()->Clear();
        PlaceTrade(Lines({PlaceReport(TradeBetA, btBack, 2.2, 10), PlaceReport(BetB, btLay, 2.0, 10)}), {}, c.Count);
        const int before = Queue->Count();
        // The refresh below sends the repeat and settles it, so its report has to be ready
        // beforehand. New ids keep the repeated trade apart from the first one.
        Queue->SetResult(Lines({PlaceReport(QStringLiteral("103"), btBack, 2.2, 10),
                                PlaceReport(QStringLiteral("104"), btLay, 2.0, 10)}));
        // Both bets matched: 2.00 if it wins, nothing lost otherwise.
        const QStringList matched = {MatchedLine(TradeBetA, btBack, 2.2, 10, QStringLiteral("m1")),
                                     MatchedLine(BetB, btLay, 2.0, 10, QStringLiteral("m2"))};
        Refresh(matched, {});
        ASSERT_EQ(Queue->Count(), before + 1);
        const auto repeat = LastRequest<IPlaceBetsReq>();
        ASSERT_TRUE(repeat);
        EXPECT_EQ(repeat->RepeatCountOnSuccess(), c.Next);
        EXPECT_TRUE(repeat->PlaceTrade());
        // The repeat sends the original instruction again, not the two bets that the report named.
        EXPECT_EQ(repeat->OrigBetsToPlace(), PlaceLine(11, btBack, bpNone, 2.0, 10));
        {
            auto pairs = Market->TradingPairs().ReadLocked();
            ASSERT_EQ(pairs->Count(), 2);
            // The finished pair gives up its record when the repeat is sent. The same matched
            // lines arrive again below and must not start a third trade.
            EXPECT_EQ(pairs->Items(0)->TradeInfo(), nullptr);
            const TTradeInfo* next = pairs->Items(1)->TradeInfo();
            EXPECT_EQ(next != nullptr, c.NewRecord);
            if (next) {
                EXPECT_EQ(next->RepeatCountOnSuccess(), c.Next);
            }
        }
        // Repeated once only.
        Refresh(matched, {});
        EXPECT_EQ(Queue->Count(), before + 1);
    }
}

// ---- Follow-up bets -----------------------------------------------------------

TEST_F(AutoMarketTradesTest, AFollowUpBetFollowsTheMatchedPartOfItsFirstBet)
{
    // The first bet's stake is remembered beside the follow-up's own stake, because each part is
    // worked out from the ratio of matched to first stake.
    PlaceTrade(PlaceReport(TradeBetA, btBack, 2.0, 10), FollowUp);
    {
        auto pending = Market->PendingBets().ReadLocked();
        ASSERT_EQ(pending->Count(), 1);
        EXPECT_EQ(pending->Items(0)->FirstBetRef(), TradeBetA);
        EXPECT_DOUBLE_EQ(pending->Items(0)->FirstBetStake(), 10);
        EXPECT_DOUBLE_EQ(pending->Items(0)->Stake(), 10);
    }
    // One holder at a time: the market takes the pairs before the pending bets.
    EXPECT_EQ(Market->TradingPairs().ReadLocked()->Items(0)->TradeKind(), tkBackLay);

    // 4.00 of 10.00 matched: 10 x 4 / 10 follows.
    Queue->SetResult(PlaceReport(QStringLiteral("301"), btLay, 1.9, 4));
    Refresh({MatchedLine(TradeBetA, btBack, 2.0, 4, QStringLiteral("m1"))}, {UnmatchedLine(TradeBetA, 11, btBack, 2.0, 6)});
    const auto first = LastRequest<IPlacePendingBetsReq>();
    ASSERT_TRUE(first);
    TPlaceInstruction sent;
    ASSERT_TRUE(DecodePlaceInstruction(first->BetsToPlace(), sent));
    EXPECT_DOUBLE_EQ(sent.Size, 4);
    EXPECT_EQ(sent.Side, btLay);
    EXPECT_DOUBLE_EQ(sent.Price, 1.9);
    {
        auto pending = Market->PendingBets().ReadLocked();
        // The placed part is only noted here by its id. The follow-up's stake is not reduced until
        // a refresh lists bet 301.
        EXPECT_EQ(pending->Items(0)->CurrPartialBetRef(), QStringLiteral("301"));
        EXPECT_DOUBLE_EQ(pending->Items(0)->CurrPartialStake(), 4);
        EXPECT_DOUBLE_EQ(pending->Items(0)->FirstBetNewMatchedStake(), 4);
    }

    // The placed part joins the pair; nothing more is due yet.
    const int before = Queue->Count();
    // Now that bet 301 is listed, it moves into the pair's lay side, the stake falls from 10 to 6
    // and the part's id is cleared. The matched amount has not grown, so no further request may go
    // out.
    Refresh({MatchedLine(TradeBetA, btBack, 2.0, 4, QStringLiteral("m1"))},
            {UnmatchedLine(TradeBetA, 11, btBack, 2.0, 6), UnmatchedLine(QStringLiteral("301"), 11, btLay, 1.9, 4)});
    EXPECT_EQ(Queue->Count(), before);
    {
        // The market takes the pairs before the pending bets.
        auto pairs = Market->TradingPairs().ReadLocked();
        auto pending = Market->PendingBets().ReadLocked();
        ASSERT_EQ(pending->Count(), 1);
        EXPECT_DOUBLE_EQ(pending->Items(0)->Stake(), 6);
        EXPECT_TRUE(pending->Items(0)->CurrPartialBetRef().isEmpty());
        ASSERT_EQ(pairs->Items(0)->LayBets().Count(), 1);
        EXPECT_EQ(pairs->Items(0)->LayBets().Items(0)->BetRefId(), QStringLiteral("301"));
        EXPECT_FALSE(Market->IsTradingBetUnchecked(pairs->Items(0)->LayBets().Items(0)));
    }

    // Fully matched: the other 6.00 follows.
    Queue->SetResult(PlaceReport(QStringLiteral("302"), btLay, 1.9, 6));
    // With the first bet matched in full, 10 is due in total and 4 has already been placed as bet
    // 301, so the new request must be for 6 and not for 10.
    Refresh({MatchedLine(TradeBetA, btBack, 2.0, 10, QStringLiteral("m1")),
             MatchedLine(QStringLiteral("301"), btLay, 1.9, 4, QStringLiteral("m2"))},
            {});
    const auto second = LastRequest<IPlacePendingBetsReq>();
    ASSERT_TRUE(second);
    ASSERT_NE(second, first);
    ASSERT_TRUE(DecodePlaceInstruction(second->BetsToPlace(), sent));
    EXPECT_DOUBLE_EQ(sent.Size, 6);

    Refresh({MatchedLine(TradeBetA, btBack, 2.0, 10, QStringLiteral("m1")),
             MatchedLine(QStringLiteral("301"), btLay, 1.9, 4, QStringLiteral("m2"))},
            {UnmatchedLine(QStringLiteral("302"), 11, btLay, 1.9, 6)});
    // Once bet 302 is listed, 6 - 6 leaves no stake and the follow-up is removed. The pair keeps
    // both parts, 4 and 6, as separate lay bets.
    EXPECT_EQ(Market->PendingBets().Count(), 0);
    auto pairs = Market->TradingPairs().ReadLocked();
    EXPECT_EQ(pairs->Items(0)->LayBets().Count(), 2);
}

TEST_F(AutoMarketTradesTest, APartBelowTheMinimumStakeWaits)
{
    PlaceTrade(PlaceReport(TradeBetA, btBack, 2.0, 10), FollowUp);
    const int before = Queue->Count();
    // The part due is 10 x 1 / 10 = 1.00, under the minimum of 2. Nothing is sent and no part is
    // noted as placed, so the follow-up stays whole.
    Refresh({MatchedLine(TradeBetA, btBack, 2.0, 1, QStringLiteral("m1"))}, {UnmatchedLine(TradeBetA, 11, btBack, 2.0, 9)});
    EXPECT_EQ(Queue->Count(), before);
    auto pending = Market->PendingBets().ReadLocked();
    ASSERT_EQ(pending->Count(), 1);
    EXPECT_DOUBLE_EQ(pending->Items(0)->CurrPartialStake(), 0);
}

TEST_F(AutoMarketTradesTest, FailedFollowUpBetsAreRetriedAfterAGrowingPause)
{
    PlaceTrade(PlaceReport(TradeBetA, btBack, 2.0, 10), FollowUp);
    Queue->SetError(QStringLiteral("INSUFFICIENT_FUNDS"));
    const QStringList matched = {MatchedLine(TradeBetA, btBack, 2.0, 10, QStringLiteral("m1"))};
    int expected = Queue->Count();
    // (advance before the hook in ms, whether the hook tries again)
    const std::pair<int, bool> steps[] = {{0, true}, {500, false}, {500, true}, {1900, false}, {100, true}};
    for (const auto& [advance, tries] : steps) {
        SCOPED_TRACE(advance);
        Time.Advance(advance);
        Refresh(matched, {});
        expected += tries ? 1 : 0;
        EXPECT_EQ(Queue->Count(), expected);
    }
    auto pending = Market->PendingBets().ReadLocked();
    ASSERT_EQ(pending->Count(), 1);
    EXPECT_EQ(pending->Items(0)->FailedAttemptCount(), 3);
    // Messages arrive through the event loop, so it gets time to run before the empty list can
    // prove that a retried failure stays silent.
    PumpEvents(20);
    EXPECT_TRUE(Listener.Messages.isEmpty());
}

TEST_F(AutoMarketTradesTest, AFailedFollowUpBetIsDroppedWhenTheUserSaidCancel)
{
    // Overrides the retry setting made in SetUp. One failure is then enough to drop the follow-up.
    AppOptions().SetPendingOffsetBetFailAction(faCancel);
    PlaceTrade(PlaceReport(TradeBetA, btBack, 2.0, 10), FollowUp);
    Queue->SetError(QStringLiteral("INSUFFICIENT_FUNDS"));
    Refresh({MatchedLine(TradeBetA, btBack, 2.0, 10, QStringLiteral("m1"))}, {});
    EXPECT_EQ(Market->PendingBets().Count(), 0);
}

TEST_F(AutoMarketTradesTest, CancellingPartOfTheFirstBetScalesItsFollowUpBet)
{
    PlaceTrade(PlaceReport(TradeBetA, btBack, 2.0, 10), FollowUp);
    Refresh({}, {UnmatchedLine(TradeBetA, 11, btBack, 2.0, 10)});
    // Half of the first bet is cancelled, so the follow-up shrinks in the same ratio: 10 x 5 / 10
    // = 5. The remembered first stake falls to 5 as well, which keeps the ratio right for later
    // matches.
    Queue->SetResult(CancelReport(TradeBetA, true, 5));
    Market->AsyncCancelBets(EncodeCancelInstruction(TradeBetA, 11, btBack, 0, 2.0, 10, 5), true);
    Settle();
    auto pending = Market->PendingBets().ReadLocked();
    ASSERT_EQ(pending->Count(), 1);
    EXPECT_DOUBLE_EQ(pending->Items(0)->Stake(), 5);
    EXPECT_DOUBLE_EQ(pending->Items(0)->FirstBetStake(), 5);
}

TEST_F(AutoMarketTradesTest, AFollowUpBetFreedWhileItsPartIsPlacedIsNeverTakenForAnother)
{
    PlaceTrade(PlaceReport(TradeBetA, btBack, 2.0, 10), FollowUp);
    Queue->SetHold(true);
    // PushBets is called directly because the queue is held, and settling would wait for the very
    // request this test keeps open.
    Market->PushBets({MatchedLine(TradeBetA, btBack, 2.0, 10, QStringLiteral("m1"))}, {});
    ASSERT_TRUE(LastRequest<IPlacePendingBetsReq>());
    {
        // The user drops the follow-up bet and a new one just like it takes
        // its place.
        auto pending = Market->PendingBets().WriteLocked();
        // The values are copied out first because Delete frees the original. The new bet equals
        // the old one in its fields and may even be given the same address, so neither is enough
        // to recognise it by. The block ends the write lock before the request completes.
        TPendingBet copy;
        copy.Assign(*pending->Items(0));
        pending->Delete(0);
        pending->Add()->Assign(copy);
    }
    Queue->SetResult(PlaceReport(QStringLiteral("301"), btLay, 1.9, 10));
    Queue->Release();
    Settle();
    auto pending = Market->PendingBets().ReadLocked();
    ASSERT_EQ(pending->Count(), 1);
    // An empty id shows that bet 301 was not credited to the new follow-up, though it looks just
    // like the one the request was made for.
    EXPECT_TRUE(pending->Items(0)->CurrPartialBetRef().isEmpty());
}

TEST_F(AutoMarketTradesTest, TheFirstOfSeveralReportLinesIsTheFirstBet)
{
    // With a follow-up given, the lay side belongs to the follow-up to come. The second line of
    // the report, a lay bet, is therefore left out of the pair, and bet 101 alone becomes the
    // first bet.
    PlaceTrade(Lines({PlaceReport(TradeBetA, btBack, 2.0, 10), PlaceReport(BetB, btLay, 1.9, 10)}), FollowUp);
    auto pairs = Market->TradingPairs().ReadLocked();
    ASSERT_EQ(pairs->Count(), 1);
    EXPECT_EQ(pairs->Items(0)->TradeKind(), tkBackLay);
    ASSERT_EQ(pairs->Items(0)->BackBets().Count(), 1);
    EXPECT_EQ(pairs->Items(0)->LayBets().Count(), 0);
    auto pending = Market->PendingBets().ReadLocked();
    ASSERT_EQ(pending->Count(), 1);
    EXPECT_EQ(pending->Items(0)->FirstBetRef(), TradeBetA);
}

// One way in which making the follow-up fails, with the message the trader must see. PlacedBets is
// the number of back bets the pair should still hold: 0 when the report cannot be read, 1 when it
// reads but carries no id.
struct TCreationFailure {
    const char* Name;
    QString Report;
    QString Message;
    int PlacedBets;
};

TEST_F(AutoMarketTradesTest, AFollowUpBetThatCannotBeMadeLeavesThePlacedBetGuardedAndSaysSo)
{
    TStopLossTextFields stopLoss;
    stopLoss.MarketId = 700;
    stopLoss.ExchangeId = 1;
    stopLoss.SelectionId = 11;
    stopLoss.BetType = btLay;
    stopLoss.TriggerAt = 2.5;
    stopLoss.Odds = 2.6;
    stopLoss.CreationTime = 45000.5;
    const QString stopLossText = FormatStopLossText(stopLoss);
    const QString garbled = QStringLiteral("no report here");
    const TCreationFailure cases[] = {
        {"undecodable", garbled, QString::fromLatin1(CannotParsePlaceResultText) + QStringLiteral("\r\r") + garbled,
         0},
        {"no bet id", PlaceReport(QString(), btBack, 2.0, 10), QString::fromLatin1(FirstBetRefMissingText), 1},
    };
    for (const TCreationFailure& c : cases) {
        SCOPED_TRACE(c.Name);
        // Both cases share one market and one listener, so pairs and messages left by the first
        // would spoil the counts of the second.
        Market->TradingPairs().WriteLocked()->Clear();
        Listener.Messages.clear();
        // Not asked to show errors, and shown all the same.
        PlaceTrade(c.Report, FollowUp, 2, stopLossText, false);
        PumpEvents(20);
        EXPECT_EQ(Listener.Messages, QStringList{c.Message});
        // This lock ends with each round of the loop, before the next round takes the write lock
        // to clear the pairs.
        auto pairs = Market->TradingPairs().ReadLocked();
        ASSERT_EQ(pairs->Count(), 1);
        const TTradingPair& pair = *pairs->Items(0);
        EXPECT_EQ(pair.BackBets().Count(), c.PlacedBets);
        // The stop loss stays in the pair even when the pair has no bet at all. The record for
        // repeating is gone although two repeats were asked for.
        ASSERT_EQ(pair.PendingStopLossBets().Count(), 1);
        EXPECT_DOUBLE_EQ(pair.PendingStopLossBets()[0].TriggerAt(), 2.5);
        EXPECT_EQ(pair.TradeInfo(), nullptr);
        EXPECT_EQ(Market->PendingBets().Count(), 0);
    }
}

TEST_F(AutoMarketTradesTest, OffsetStakesSumTheOtherSideByMatchedState)
{
    TTradingPairs pairs;
    TTradingPair* pair = pairs.Add();
    AddSingleBet(*pair->BackBets().Add(), TradeBetA, false, 700, 11, 0, 2.0, 10, btBack);
    TExistingBet* lay = pair->LayBets().Add();
    AddSingleBet(*lay, BetB, true, 700, 11, 0, 1.9, 3, btLay);
    AddSingleBet(*lay, BetB, false, 700, 11, 0, 1.9, 4, btLay);
    // Starting at -1 shows that the call writes both results. Asked about back bet 101, it adds up
    // the lay side: 4 unmatched and 3 matched.
    double unmatched = -1;
    double matched = -1;
    EXPECT_TRUE(TAutoMarket::OffsetStakes(pairs, TradeBetA, btBack, unmatched, matched));
    EXPECT_DOUBLE_EQ(unmatched, 4);
    EXPECT_DOUBLE_EQ(matched, 3);
    // Bet 101 is not on the lay side, so the call fails and sets both results to 0 instead of
    // leaving the 4 and 3 from before.
    EXPECT_FALSE(TAutoMarket::OffsetStakes(pairs, TradeBetA, btLay, unmatched, matched));
    EXPECT_EQ(unmatched, 0);
    EXPECT_EQ(matched, 0);
}

// Trades complete on the queue's threads while bets refreshes run here.
TEST_F(AutoMarketTradesTest, CompletionsAndHooksRunTogether)
{
    constexpr int Trades = 20;
    const auto next = std::make_shared<std::atomic<int>>(1000);
    // The script may run on several queue threads at once, hence the atomic counter, which the
    // lambda owns through a shared pointer. Every request takes an id, so the ids match the lines
    // below only while each request is a placing. Nothing is matched here, so no follow-up goes
    // out to use one up.
    Queue->Script = [next](const IRequestPtr& request) {
        const QString id = QString::number(next->fetch_add(1));
        const bool place = std::dynamic_pointer_cast<IPlaceBetsReq>(request) != nullptr;
        return std::make_pair(place ? PlaceReport(id, btBack, 2.0, 10) : QString(), QString());
    };
    // Every first bet shows as unmatched, so nothing waits for a bet to
    // come back.
    QStringList unmatched;
    for (int i = 0; i < Trades; ++i)
        unmatched.append(UnmatchedLine(QString::number(1000 + i), 11, btBack, 2.0, 10));
    for (int i = 0; i < Trades; ++i) {
        Market->AsyncPlaceBets(PlaceLine(11, btBack, bpNone, 2.0, 10), false, true, 5, true, FollowUp, {}, {}, 0,
                               true);
        // This refresh may run before, during or after the completion of the trade just sent. The
        // totals are checked only after settling and one last refresh: 20 trades must give 20
        // pairs and 20 follow-ups, with none lost or doubled.
        Market->PushBets({}, unmatched);
    }
    Settle();
    Market->PushBets({}, unmatched);
    EXPECT_EQ(PairCount(), Trades);
    EXPECT_EQ(Market->PendingBets().Count(), Trades);
    EXPECT_TRUE(Market->HasFoKBets());
    Queue->Script = nullptr;
}

// ---- Fill-or-kill bets ----------------------------------------------------

class AutoMarketFoKTest : public AutoMarketTradesTest {
protected:
    // A single bet of 5.00 to be killed 5 s after placing.
    void PlaceFoKBet()
    {
        // Unlike PlaceTrade, this sends the bet with the trade argument false, so the entries are
        // tested on a bet that is no trade.
        Queue->SetResult(PlaceReport(TradeBetA, btBack, 2.0, 5));
        Market->AsyncPlaceBets(PlaceLine(11), false, true, 5, false, {}, {}, {}, 0, true);
        Settle();
    }
    std::vector<std::shared_ptr<ICancelFoKBetsReq>> FoKCancels() const
    {
        // The list holds every cancel of this kind sent so far, finished ones included, in sending
        // order. Ordinary cancels fail the cast and are left out.
        std::vector<std::shared_ptr<ICancelFoKBetsReq>> result;
        for (const IRequestPtr& request : Queue->Requests()) {
            if (auto cancel = std::dynamic_pointer_cast<ICancelFoKBetsReq>(request))
                result.push_back(cancel);
        }
        return result;
    }
};

TEST_F(AutoMarketFoKTest, AnOpenBetIsCancelledAtTheFirstCheckAfterItsTime)
{
    PlaceFoKBet();
    // The timer appears only once events have been pumped. The checks below call FoKTimerExecute
    // directly, so they depend on the manual clock and not on real timer ticks.
    PumpEvents();
    ASSERT_NE(Market->FoKTimer(), nullptr);
    TDateTime timeToKill = 0;
    ASSERT_TRUE(Market->GetTimeToKill(TradeBetA, timeToKill));
    // The time left is a fraction of a day, hence the factor: 5 / 86400 of a day times SecsPerDay
    // is 5 s.
    EXPECT_NEAR(timeToKill * SecsPerDay, 5, 0.001);
    Market->PushBets({}, {UnmatchedLine(TradeBetA, 11, btBack, 2.0, 5)});
    Queue->SetHold(true);

    // The checks fall at 4.75, 5 and 5.25 s. The first is too early and the second finds the
    // market suspended, which sends nothing but keeps the entry. The third finds the market open
    // again and cancels.
    Time.Advance(4750);
    Market->FoKTimerExecute();
    EXPECT_TRUE(FoKCancels().empty());
    Time.Advance(250);
    Market->SetHeader(QStringLiteral("SUSPENDED"), 0, true);
    Market->FoKTimerExecute();
    EXPECT_TRUE(FoKCancels().empty());
    Market->SetHeader(QStringLiteral("OPEN"), 0, true);
    Time.Advance(250);
    Market->FoKTimerExecute();
    ASSERT_EQ(FoKCancels().size(), 1u);
    TCancelInstruction sent;
    ASSERT_TRUE(DecodeCancelInstruction(FoKCancels()[0]->BetsToCancel(), sent));
    EXPECT_EQ(sent.BetId, TradeBetA);
    EXPECT_DOUBLE_EQ(sent.Stake, 5);
    // Not again while that cancel runs.
    Market->FoKTimerExecute();
    EXPECT_EQ(FoKCancels().size(), 1u);
    ASSERT_TRUE(Market->GetTimeToKill(TradeBetA, timeToKill));
    // The entry outlives its time while the cancel runs, and the time left is then negative: 5 -
    // 5.25 = -0.25 s.
    EXPECT_LT(timeToKill, 0);

    Queue->SetResult(CancelReport(TradeBetA, true, 5));
    Queue->Release();
    Settle();
    EXPECT_FALSE(Market->HasFoKBets());
    // The successful cancel removed the last entry, and the next check finds none and gives up the
    // timer.
    Market->FoKTimerExecute();
    EXPECT_EQ(Market->FoKTimer(), nullptr);
}

TEST_F(AutoMarketFoKTest, AFullyMatchedBetLosesItsEntryAndIsNeverCancelled)
{
    PlaceFoKBet();
    // The refresh itself removes the entry as soon as the bet is matched in full. By the check at
    // 6 s nothing is left to cancel.
    Market->PushBets({MatchedLine(TradeBetA, btBack, 2.0, 5, QStringLiteral("m1"))}, {});
    EXPECT_FALSE(Market->HasFoKBets());
    Time.Advance(6000);
    Market->CheckFillOrKill();
    EXPECT_TRUE(FoKCancels().empty());
}

TEST_F(AutoMarketFoKTest, ThePartLeftOfAPartlyMatchedBetIsCancelled)
{
    PlaceFoKBet();
    Market->PushBets({MatchedLine(TradeBetA, btBack, 2.0, 2, QStringLiteral("m1"))},
                     {UnmatchedLine(TradeBetA, 11, btBack, 2.0, 3)});
    EXPECT_TRUE(Market->HasFoKBets());
    Queue->SetHold(true);
    Time.Advance(5250);
    Market->CheckFillOrKill();
    ASSERT_EQ(FoKCancels().size(), 1u);
    TCancelInstruction sent;
    ASSERT_TRUE(DecodeCancelInstruction(FoKCancels()[0]->BetsToCancel(), sent));
    // The cancel is for the 3 still open at the last refresh, not for the 5 placed.
    EXPECT_DOUBLE_EQ(sent.Stake, 3);
}

TEST_F(AutoMarketFoKTest, ABetMissingForMoreThanTenRefreshesIsForgotten)
{
    PlaceFoKBet();
    // The clock stands still here, so refreshes are counted, not seconds. Ten without the bet are
    // tolerated and the eleventh drops the entry, whereas a missing bet in a pair is timed.
    for (int i = 0; i < 10; ++i)
        Market->PushBets({}, {});
    EXPECT_TRUE(Market->HasFoKBets());
    Market->PushBets({}, {});
    EXPECT_FALSE(Market->HasFoKBets());
}

TEST_F(AutoMarketFoKTest, AnEntryGoneAfterItsTimeIsForgottenByTheCheck)
{
    PlaceFoKBet();
    TDateTime timeToKill = 0;
    EXPECT_FALSE(Market->GetTimeToKill(QStringLiteral("999"), timeToKill));
    Time.Advance(6000);
    ASSERT_TRUE(Market->GetTimeToKill(TradeBetA, timeToKill));
    EXPECT_NEAR(timeToKill * SecsPerDay, -1, 0.001);
    // No read since the placing: the bet may just not be listed yet.
    Market->CheckFillOrKill();
    EXPECT_TRUE(Market->HasFoKBets());
    Time.Advance(1);
    // Once its time has passed, a single refresh that does not list the bet is enough for the next
    // check to forget it. Before that time it would take more than ten. No cancel is sent for a
    // bet that is not there.
    Market->PushBets({}, {});
    Market->CheckFillOrKill();
    EXPECT_FALSE(Market->HasFoKBets());
    EXPECT_TRUE(FoKCancels().empty());
}

TEST_F(AutoMarketFoKTest, EachBetOfATradeGetsAnEntry)
{
    // The kill time applies to each line of the report, so the back bet and the lay bet are
    // entered separately.
    PlaceTrade(Lines({PlaceReport(TradeBetA, btBack, 2.0, 10), PlaceReport(BetB, btLay, 1.9, 10)}), {}, 0, {}, true, true);
    TDateTime timeToKill = 0;
    EXPECT_TRUE(Market->GetTimeToKill(TradeBetA, timeToKill));
    EXPECT_TRUE(Market->GetTimeToKill(BetB, timeToKill));
    PumpEvents();
    EXPECT_NE(Market->FoKTimer(), nullptr);
}

TEST_F(AutoMarketFoKTest, TheChecksStartWhicheverLineDecoded)
{
    // The first line cannot be decoded, but the second still gets its entry and starts the timer.
    // Neither may depend on the first line being good.
    Market->AddFoKBets(Lines({QStringLiteral("not a report"), PlaceReport(TradeBetA, btBack, 2.0, 5)}), 5, Time.Now());
    EXPECT_TRUE(Market->HasFoKBets());
    PumpEvents();
    EXPECT_NE(Market->FoKTimer(), nullptr);
}

TEST_F(AutoMarketFoKTest, ACancelOfALongerIdDoesNotHoldBackTheBet)
{
    // The text "123" contains "23", so looking for the shorter id inside the text of a running
    // cancel would wrongly find it. Only the shorter bet has an entry, and its kill time of 0
    // makes it due at the first check.
    const QString longer = QStringLiteral("123");
    const QString shorter = QStringLiteral("23");
    Market->AddFoKBet(shorter, 0, false, Time.Now());
    Market->PushBets({}, {UnmatchedLine(longer, 11, btBack), UnmatchedLine(shorter, 11, btBack)});
    Queue->SetHold(true);
    Market->AsyncCancelFoKBets(EncodeCancelInstruction(longer, 11, btBack, 0, 2.0, 5, 0));
    Time.Advance(250);
    Market->CheckFillOrKill();
    const auto cancels = FoKCancels();
    ASSERT_EQ(cancels.size(), 2u);
    // The first cancel is the one sent by hand for 123, and the second comes from the check. The
    // semicolon in the comparison makes sure that the whole id is 23.
    EXPECT_TRUE(cancels[1]->BetsToCancel().startsWith(shorter + QLatin1Char(';')));
}

TEST_F(AutoMarketFoKTest, AMarketFreedElsewhereHasItsTimerFreedByAQueuedCall)
{
    PlaceFoKBet();
    PumpEvents();
    // A QPointer becomes null by itself when its object is destroyed, so the timer can be watched
    // without owning it.
    const QPointer<QTimer> timer = Market->FoKTimer();
    ASSERT_FALSE(timer.isNull());
    Market->RemoveListener(&Listener);
    // The market is moved into the thread so that it ends there, and the lambda is mutable so that
    // it may reset its capture. After the join the timer must still exist, since a thread it does
    // not belong to must not delete it. The pump below then runs the queued call that frees it.
    std::thread([market = std::move(Market)]() mutable { market.reset(); }).join();
    EXPECT_FALSE(timer.isNull());
    PumpEvents();
    EXPECT_TRUE(timer.isNull());
}


// ---- Garbled reports ------------------------------------------------------

class AutoMarketReportFuzzTest : public AutoMarketTradesTest {
protected:
    QString Mutated(QString text, int edits)
    {
        // The separator is listed three times so that damage to field borders comes up more often.
        // The other characters can turn into signs, exponents, odd numbers and line breaks.
        static const QString alphabet = QStringLiteral(";;;|~0123456789.-eE xBLN\r\n");
        for (int i = 0; i < edits; ++i) {
            // An edit can leave the text empty, and a remainder by zero is undefined, so position
            // 0 is used then. Overwriting needs a character to exist and is skipped on empty text,
            // while inserting at 0 still works.
            const int at = text.isEmpty() ? 0 : int(Random() % text.size());
            const QChar c = alphabet[int(Random() % alphabet.size())];
            switch (Random() % 4) {
            case 0:
                if (!text.isEmpty())
                    text[at] = c;
                break;
            case 1:
                text.remove(at, 1 + int(Random() % 3));
                break;
            case 2:
                text.insert(at, c);
                break;
            default:
                // Doubles up to 11 characters in place, which can repeat a whole field together
                // with its separator.
                text.insert(at, text.mid(at, int(Random() % 12)));
                break;
            }
        }
        return text;
    }
    // The fixed seed gives the same sequence of numbers each time, so a failing round comes back
    // when the same build is run again.
    std::mt19937 Random{20261214};
};

// Reports whose fields are cut, doubled or garbled are skipped or taken in
// as far as they read; the bookkeeping never breaks.
TEST_F(AutoMarketReportFuzzTest, GarbledReportsNeverBreakTheBookkeeping)
{
    const QStringList reports = {
        Lines({PlaceReport(TradeBetA, btBack, 2.0, 10), PlaceReport(BetB, btLay, 1.9, 10)}),
        CancelReport(TradeBetA, true, 4),
        Lines({CancelReport(BetB, true, 10, btLay), CancelReport(TradeBetA, false, 1)}),
        ReplaceReport(QStringLiteral("201"), TradeBetA, 2.5, 10),
    };
    for (int round = 0; round < 150; ++round) {
        // Report and request are chosen independently, so a placing may be answered by a damaged
        // cancel or replace report. One to six edits leave some reports readable and ruin others.
        const QString report = Mutated(reports[int(Random() % reports.size())], 1 + int(Random() % 6));
        Queue->SetResult(report);
        switch (Random() % 4) {
        case 0:
            Market->AsyncPlaceBets(PlaceLine(11), false, Random() % 2, 5, true, Random() % 2 ? FollowUp : QString(),
                                   {}, {}, 2, false);
            break;
        case 1:
            Market->AsyncCancelBets(EncodeCancelInstruction(TradeBetA, 11, btBack, 0, 2.0, 10, 0), false);
            break;
        case 2:
            Market->AsyncReplaceBets(ReplaceLine(TradeBetA, 2.0, 2.5));
            break;
        default:
            // This path takes the damaged report straight in without a request, whatever kind of
            // report it was.
            Market->ApplyCancelledBets(report, Random() % 2);
            break;
        }
        Settle();
        // The lines are the same every round. Bet 101 is always partly matched, so follow-ups can
        // fall due, and bets with garbled ids are missing from the lists and go through migration.
        Market->PushBets({MatchedLine(TradeBetA, btBack, 2.0, 4, QStringLiteral("m1"))},
                         {UnmatchedLine(TradeBetA, 11, btBack, 2.0, 6), UnmatchedLine(BetB, 11, btLay, 1.9, 10)});
        Settle();
        Market->CheckFillOrKill();
        // One second a round lets both the seven seconds of migration and the kill time of 5 s run
        // out many times within the 150 rounds.
        Time.Advance(1000);
    }
    auto pairs = Market->TradingPairs().ReadLocked();
    for (const auto& pair : *pairs) {
        // Whatever the reports did, no pair may be left without a bet on either side, and no bet
        // without a portion.
        EXPECT_FALSE(pair->BackBets().IsEmpty() && pair->LayBets().IsEmpty());
        for (const TExistingBets* side : {&pair->BackBets(), &pair->LayBets()}) {
            for (const auto& bet : *side)
                EXPECT_FALSE(bet->SingleBets().IsEmpty());
        }
    }
}

} // namespace
