// The automated market's workers: the simulation switch, the session
// release and the market's lifetime while workers and completions run; and
// the bet filters with their waits.

#include "auto_market_fixture.h"
#include "rule_processing_fixture.h"

#include <automation/auto_strategy.h>
#include <automation/bet_filters.h>
#include <exchange/simulation_mgr.h>
#include <model/clock.h>
#include <model/exception.h>
#include <model/main_thread_notify.h>
#include <model/record_fields.h>

#include <gtest/gtest.h>

namespace {

class AutoMarketThreadsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Market = std::make_shared<TScriptedAutoMarket>(1, 600);
        Market->SetHeader(QStringLiteral("OPEN"), 0, true);
        Market->AddSelection(11, 0, 2.0, 2.02);
        Market->AddListener(&Listener);
    }
    void TearDown() override
    {
        Queue->Release();
        Queue->Drain();
        if (Market) {
            WaitFor([&] { return !Market->InChangeSimMode() && !Market->InReleaseSession(); });
            PumpEvents();
            Market->RemoveListener(&Listener);
        }
        RemoveSimulatedMarket(1, 600);
    }

    // A request the queue holds until released.
    void HoldARequest()
    {
        Queue->SetHold(true);
        Market->AsyncPlaceBets(PlaceLine(11), false, false, 0, false, {}, {}, {}, 0, false);
    }

    TScopedFakeQueue Queue;
    TMessageListener Listener;
    std::shared_ptr<TScriptedAutoMarket> Market;
};

// A pair of one unmatched back bet "1" guarded by a stop loss; the bets
// refreshes show that bet, so the pair stays.
void AddLivePair(TAutoMarket& market, qint32 selectionId)
{
    auto pairs = market.TradingPairs().WriteLocked();
    TTradingPair* pair = pairs->Add();
    AddSingleBet(*pair->BackBets().Add(), QStringLiteral("1"), false, market.MarketId(), selectionId, 0, 2.0, 5,
                 btBack);
    // A lay stop loss of the back bet, so that it has a stake to keep.
    TPendingStopLossBet* stopLoss = pair->PendingStopLossBets().Add();
    stopLoss->SetSelectionId(selectionId);
    stopLoss->SetBetType(btLay);
}

TEST_F(AutoMarketThreadsTest, ASwitchWaitsForTheRequestInProcess)
{
    HoldARequest();
    Market->AsyncSetSimulationMode(true);
    EXPECT_TRUE(Market->InChangeSimMode());
    // A second switch while one runs is ignored.
    Market->AsyncSetSimulationMode(true);
    EXPECT_FALSE(WaitFor([&] { return Market->InSimulation(); }, 100));
    Queue->Release();
    ASSERT_TRUE(WaitFor([&] { return !Market->InChangeSimMode(); }));
    EXPECT_TRUE(Market->InSimulation());
    EXPECT_EQ(Market->TransReqCount(), 0);
}

TEST_F(AutoMarketThreadsTest, SwitchingToTheSameModeDoesNothing)
{
    Market->AsyncSetSimulationMode(false);
    EXPECT_FALSE(Market->InChangeSimMode());
}

TEST_F(AutoMarketThreadsTest, BackInLiveTheLiveBookkeepingReturns)
{
    AddLivePair(*Market, 11);
    Market->PendingBets().WriteLocked()->Add()->SetContenderId(11);
    Market->PendingSingleStopLosses().WriteLocked()->Add()->SetSelectionId(11);
    Market->PushBets({}, {UnmatchedLine(QStringLiteral("1"), 11, btBack)});
    ASSERT_EQ(Market->UnmatchedBets().Count(), 1);

    Market->AsyncSetSimulationMode(true);
    ASSERT_TRUE(WaitFor([&] { return !Market->InChangeSimMode(); }));
    ASSERT_TRUE(Market->InSimulation());
    EXPECT_EQ(Market->TradingPairs().PendingStopLossTotalCount(), 0);
    EXPECT_EQ(Market->PendingBets().Count(), 0);
    EXPECT_EQ(Market->PendingSingleStopLosses().Count(), 0);
    EXPECT_EQ(Market->UnmatchedBets().Count(), 0);
    AddLivePair(*Market, 22);
    Market->PendingBets().WriteLocked()->Add()->SetContenderId(22);

    Market->AsyncSetSimulationMode(false);
    ASSERT_TRUE(WaitFor([&] { return !Market->InChangeSimMode(); }));
    EXPECT_FALSE(Market->InSimulation());
    {
        auto pairs = Market->TradingPairs().ReadLocked();
        ASSERT_EQ(pairs->Count(), 1);
        EXPECT_EQ(pairs->Items(0)->PendingStopLossBets().Items(0)->SelectionId(), 11);
    }
    {
        auto pending = Market->PendingBets().ReadLocked();
        ASSERT_EQ(pending->Count(), 1);
        EXPECT_EQ(pending->Items(0)->ContenderId(), 11);
    }
    EXPECT_EQ(Market->PendingSingleStopLosses().Count(), 1);
}

// From the moment the change is asked for, the market sends no bet in either
// mode (the trader told why) while a cancel still goes; its strategy waits.
// However long its last request takes, the market changes as soon as that
// request has ended, and then trades again.
TEST_F(AutoMarketThreadsTest, AMarketWaitingToSwitchPlacesNoBetAndSwitchesWhenItsLastRequestEnds)
{
    TManualClock manual;
    TWatchedClock clock(manual);
    TScopedClock scoped(clock);
    HoldARequest();
    const int readsBefore = clock.OtherThreadMonotonicReads.load();
    Market->AsyncSetSimulationMode(true);
    ASSERT_TRUE(Market->InChangeSimMode());
    // No time limit: the change still waits after minutes. The clock moves
    // on once the worker has begun its wait; a limit would end the wait at
    // the worker's next look, at the latest as the request ends below, and
    // the change would then never come.
    ASSERT_TRUE(WaitFor([&] { return clock.OtherThreadMonotonicReads.load() > readsBefore; }));
    manual.Advance(30 * 60000);
    ASSERT_TRUE(Market->InChangeSimMode());
    EXPECT_FALSE(Market->InSimulation());

    const int queued = Queue->Count();
    Market->AsyncPlaceBets(PlaceLine(11), false, false, 0, false, {}, {}, {}, 0, true);
    Market->AsyncPlaceGreenUpBet(PlaceLine(11, btLay), true);
    const TRequestList replaced = Market->AsyncReplaceBets(ReplaceLine(QStringLiteral("1"), 2.0, 2.2));
    EXPECT_EQ(Queue->Count(), queued);
    ASSERT_TRUE(PumpUntil([&] { return Listener.Messages.size() == 3; }));
    EXPECT_EQ(Listener.Messages, QStringList(3, QString::fromLatin1(SimModeHeldText)));
    ASSERT_EQ(replaced.size(), 1u);
    EXPECT_TRUE(replaced[0]->ErrorMsg().contains(QString::fromLatin1(SimModeHeldText)));
    EXPECT_EQ(Market->TransReqCount(), 1);
    // Its strategy waits as well: a pass would act in the mode the trader left.
    RegisterProcessingTestClasses();
    const TScopedProbe probe;
    auto strategy = std::make_shared<TAutoStrategy>();
    strategy->AddRule(MakeProbeRule(QStringLiteral("Pass"), TProbeAction::pmReturn, true, {true}));
    Market->SetInitialized(true);
    Market->SetAutoStrategy(strategy);
    Market->ProcessRules(true);
    EXPECT_EQ(probe->Checks.load(), 0);
    // A cancel still goes, and the change waits for it too.
    Market->AsyncCancelBets(CancelLines(1), false);
    EXPECT_EQ(Queue->Count(), queued + 1);

    // Nobody asks again: the end of the last request is enough.
    Queue->Release();
    ASSERT_TRUE(WaitFor([&] { return Market->InSimulation() && !Market->InChangeSimMode(); }));
    EXPECT_FALSE(Market->InChangeSimMode());
    Queue->SetHold(false);
    Market->AsyncPlaceBets(PlaceLine(11), false, false, 0, false, {}, {}, {}, 0, true);
    EXPECT_EQ(Queue->Count(), queued + 2);
    Market->ProcessRules(true);
    EXPECT_EQ(probe->Checks.load(), 1);
    Market->SetAutoStrategy(nullptr);
    EXPECT_EQ(Listener.Messages.size(), 3);
}

TEST_F(AutoMarketThreadsTest, AReleaseGivesBackTheSessionOnceQuiet)
{
    Market->SetBFAPI(std::make_shared<TIdleExchangeAPI>());
    HoldARequest();
    Market->AsyncReleaseSession();
    EXPECT_TRUE(Market->InReleaseSession());
    EXPECT_FALSE(WaitFor([&] { return !Market->InReleaseSession(); }, 100));
    EXPECT_TRUE(Market->BFAPI());
    Queue->Release();
    ASSERT_TRUE(WaitFor([&] { return !Market->InReleaseSession(); }));
    EXPECT_FALSE(Market->BFAPI());
}

TEST_F(AutoMarketThreadsTest, ACancelledReleaseKeepsTheSession)
{
    Market->SetBFAPI(std::make_shared<TIdleExchangeAPI>());
    HoldARequest();
    Market->AsyncReleaseSession();
    Market->CancelReleaseSession();
    ASSERT_TRUE(WaitFor([&] { return !Market->InReleaseSession(); }));
    EXPECT_TRUE(Market->BFAPI());
    EXPECT_EQ(Market->TransReqCount(), 1);
}

TEST_F(AutoMarketThreadsTest, AReleaseThatWaitsTooLongKeepsTheSession)
{
    TManualClock clock;
    TScopedClock scoped(clock);
    TWarningCapture warnings;
    Market->SetBFAPI(std::make_shared<TIdleExchangeAPI>());
    HoldARequest();
    Market->AsyncReleaseSession();
    ASSERT_TRUE(WaitFor([&] {
        clock.Advance(1000);
        return !Market->InReleaseSession();
    }, 10000));
    EXPECT_TRUE(Market->BFAPI());
    EXPECT_FALSE(warnings.Messages().isEmpty());
}

// Dropped by everyone while a switch, a release and a completion still use
// it, the market lives until the last of them ends (ASan watches).
TEST_F(AutoMarketThreadsTest, AMarketDroppedWhileWorkersRunLivesUntilTheyEnd)
{
    Market->RemoveListener(&Listener);
    Market->SetBFAPI(std::make_shared<TIdleExchangeAPI>());
    HoldARequest();
    std::atomic<bool> procRan{false};
    Market->AsyncCancelBets(CancelLines(1), true, nullptr,
                            [&procRan](const IRequestPtr&, const Exception*) { procRan.store(true); });
    Market->AsyncSetSimulationMode(true);
    Market->AsyncReleaseSession();
    std::weak_ptr<TScriptedAutoMarket> weak = Market;
    Market.reset();
    EXPECT_FALSE(weak.expired());
    Queue->Release();
    ASSERT_TRUE(WaitFor([&] { return weak.expired(); }));
    EXPECT_TRUE(procRan.load());
}

TEST_F(AutoMarketThreadsTest, ACompletionOfADroppedMarketStillCompletesItsRequest)
{
    Market->RemoveListener(&Listener);
    HoldARequest();
    const IRequestPtr request = Queue->Requests().at(0);
    Market.reset();
    Queue->Release();
    Queue->Drain();
    EXPECT_TRUE(request->Completed());
}

// ---- Bet filters ----------------------------------------------------------

class BetFiltersTest : public AutoMarketThreadsTest {
protected:
    void SetUp() override
    {
        AutoMarketThreadsTest::SetUp();
        {
            auto pairs = Market->TradingPairs().WriteLocked();
            TTradingPair* pair = pairs->Add();
            // The pair's bets are the unmatched bets "1" and "2" pushed below:
            // both stop losses have a position to close.
            AddSingleBet(*pair->BackBets().Add(), QStringLiteral("1"), false, 600, 11, 0, 2.0, 5, btBack);
            AddSingleBet(*pair->LayBets().Add(), QStringLiteral("2"), false, 600, 11, 0, 2.0, 5, btLay);
            for (TBidType side : {btBack, btLay}) {
                TPendingStopLossBet* b = pair->PendingStopLossBets().Add();
                b->SetSelectionId(11);
                b->SetBetType(side);
            }
        }
        {
            auto singles = Market->PendingSingleStopLosses().WriteLocked();
            for (TBidType side : {btBack, btLay}) {
                TPendingSingleStopLossBet* b = singles->Add();
                b->SetSelectionId(11);
                b->SetBetType(side);
            }
        }
        {
            auto pending = Market->PendingBets().WriteLocked();
            for (TBidType side : {btBack, btLay}) {
                TPendingBet* b = pending->Add();
                b->SetContenderId(11);
                b->SetBidType(side);
            }
        }
        Market->PushBets({}, {UnmatchedLine(QStringLiteral("1"), 11, btBack),
                              UnmatchedLine(QStringLiteral("2"), 11, btLay),
                              UnmatchedLine(QStringLiteral("3"), 22, btBack)});
        Queue->SetHold(true);
    }

    TSelectionDataArray BackOf11() const
    {
        TSelectionData data;
        InitSelectionData(data, 11, {btBack}, 0.0004);
        return {data};
    }

    template <typename THolder, typename TSide>
    static QList<TBidType> Sides(THolder& holder, TSide side)
    {
        QList<TBidType> result;
        auto items = holder.ReadLocked();
        for (int i = 0; i < items->Count(); ++i)
            result.append(side(*items->Items(i)));
        return result;
    }
};

TEST_F(BetFiltersTest, ABackFilterClearsBackBetsAndCancelsUnmatchedBackBets)
{
    const std::optional<TRequestList> requests = CancelSelectionsBets(Market, BackOf11(), true);
    ASSERT_TRUE(requests.has_value());
    ASSERT_EQ(requests->size(), 1u);
    const auto cancel = std::dynamic_pointer_cast<ICancelReq>(requests->at(0));
    EXPECT_FALSE(cancel->ShowErrors());
    const QStringList lines = SplitRecordLines(cancel->BetsToCancel());
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("1;")));
    EXPECT_EQ(Sides(Market->PendingBets(), [](const TPendingBet& b) { return b.BidType(); }),
              QList<TBidType>{btLay});
    EXPECT_EQ(Sides(Market->PendingSingleStopLosses(), [](const TPendingSingleStopLossBet& b) { return b.BetType(); }),
              QList<TBidType>{btLay});
    EXPECT_EQ(Market->TradingPairs().PendingStopLossTotalCount(), 1);
}

TEST_F(BetFiltersTest, AFollowUpBetBeingPlacedStays)
{
    TPendingBet* back = Market->PendingBets().ReadLocked()->Items(0);
    auto placing = std::make_shared<TPlacePendingBetsReq>(false);
    placing->SetPendingBets({back});
    Market->AddTransReq(placing);
    CancelSelectionsBets(Market, BackOf11(), true);
    EXPECT_EQ(Market->PendingBets().Count(), 2);
}

TEST_F(BetFiltersTest, NothingToCancelGivesNoneOrAnEmptyList)
{
    TSelectionData data;
    InitSelectionData(data, 33, {btBack, btLay}, 0);
    EXPECT_FALSE(CancelSelectionsBets(Market, {data}, true).has_value());
    EXPECT_FALSE(CancelSelectionsBets(nullptr, {data}, true).has_value());
    Market->PushBets({}, {});
    const std::optional<TRequestList> all = CancelAllMarketBets(Market, false, {btLay});
    ASSERT_TRUE(all.has_value());
    EXPECT_TRUE(all->empty());
    EXPECT_EQ(Market->PendingBets().Count(), 1);
    EXPECT_EQ(Market->TradingPairs().PendingStopLossTotalCount(), 1);
    EXPECT_FALSE(CancelAllMarketBets(nullptr, false, {btLay}).has_value());
}

TEST_F(BetFiltersTest, CancelAllMarketBetsCancelsBySide)
{
    const std::optional<TRequestList> all = CancelAllMarketBets(Market, false, {btBack});
    ASSERT_TRUE(all.has_value());
    ASSERT_EQ(all->size(), 1u);
    EXPECT_TRUE(all->at(0)->ShowErrors());
    EXPECT_EQ(SplitRecordLines(std::dynamic_pointer_cast<ICancelReq>(all->at(0))->BetsToCancel()).size(), 2);
    EXPECT_EQ(Market->PendingSingleStopLosses().Count(), 1);
}

TEST_F(BetFiltersTest, WaitingForRequests)
{
    EXPECT_TRUE(WaitForRequests({}, 0));
    const TRequestList requests = *CancelSelectionsBets(Market, BackOf11(), true);
    {
        TManualClock clock;
        TScopedClock scoped(clock);
        EXPECT_FALSE(WaitForRequests(requests, 3000));
        EXPECT_GE(clock.SleptMs(), 3000);
    }
    Queue->SetError(QStringLiteral("Bet not found"));
    Queue->Release();
    EXPECT_TRUE(WaitForRequests(requests, 10000));
    try {
        RaiseRequestErrors(requests);
        FAIL() << "no error raised";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Bet not found"));
    }
}

} // namespace

namespace {

// Closing the program asks the workers to stop: a waiting switch ends at
// once and keeps the mode.
TEST_F(AutoMarketThreadsTest, AWaitingSwitchEndsWhenWorkersShutDown)
{
    HoldARequest();
    Market->AsyncSetSimulationMode(true);
    const bool stopped = ShutdownWorkerThreads(5000);
    ReopenWorkerThreads();
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(Market->InChangeSimMode());
    EXPECT_FALSE(Market->InSimulation());
}

} // namespace
