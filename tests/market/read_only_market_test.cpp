/*
 * Tests the refresh cycle of a market against a scripted exchange client: an asynchronous call
 * reads in a worker, applies the data, runs the hooks there and then queues a notification for the
 * user-interface thread. Data can also be pushed in, which takes the same steps in the calling
 * thread without counting as asynchronous. The tests share a market, a client and a recording
 * listener, and they pump events to receive notifications. Gates hold a worker at a chosen point,
 * so that the counters, the lock around the client and the lifetime of the market can be checked
 * while a call is running.
 */
#include "market_fixture.h"

#include <exchange/bf_api_exception.h>
#include <model/account_currency.h>
#include <model/clock.h>
#include <model/date_time.h>
#include <model/main_thread_notify.h>

#include <tests/support/test_support.h>

#include <gtest/gtest.h>

#include <QStringList>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;

const TDateTime Start = EncodeDateTime(2024, 5, 1, 19, 45, 0, 0);

class ReadOnlyMarketTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The client is created but not attached, since several tests need a market without one;
        // the others call SetBFAPI themselves.
        Market = std::make_shared<TTestAutoMarket>(1, 123456789);
        API = std::make_shared<TScriptedExchangeAPI>();
        API->MarketInfo = MarketInfoText(7, 4711, QStringLiteral("7f Hcap"), Start);
        API->Runners = RunnerLine(11, QStringLiteral("Alpha")) + QStringLiteral("\r\n")
                       + RunnerLine(12, QStringLiteral("Bravo"));
        Market->AddListener(&Listener);
    }

    void TearDown() override
    {
        // Let every worker of the test end before the objects go.
        EXPECT_TRUE(WaitFor([] { return RunningWorkerThreadCount() == 0; }, 10000));
        // Notifications still in the queue are delivered while the listener exists.
        PumpEvents(10);
        // The lifetime tests give up the market themselves and leave this pointer null.
        if (Market)
            Market->RemoveListener(&Listener);
    }

    // Waits on the user-interface thread until `count` notifications of
    // `kind` arrived.
    bool WaitNotified(const QString& kind, int count = 1, int timeoutMs = WaitMs)
    {
        // The count covers the whole test, not the time since this call. Waiting for a second
        // notification of a kind therefore needs a count of 2, or a look at its content.
        return PumpUntil([&] { return Listener.Count(kind) >= count; }, timeoutMs);
    }

    std::shared_ptr<TTestAutoMarket> Market;
    std::shared_ptr<TScriptedExchangeAPI> API;
    TRecordingListener Listener;
};

// ---------------------------------------------------------------------------
// Market data refresh

TEST_F(ReadOnlyMarketTest, MarketRefreshAppliesRecordsCallTimeAndNotifiesOnTheUserInterfaceThread)
{
    Market->SetBFAPI(API);
    TDateTime before = 0;
    TDateTime after = 0;
    // Times of a call that was never made read as 0, which later tests use to tell whether a call
    // was recorded.
    Market->GetAPICallTime(QLatin1String(GetMarketMethodKey), before, after);
    EXPECT_EQ(before, 0);
    EXPECT_EQ(after, 0);
    EXPECT_EQ(Market->GetLastAPICallTime(), 0);

    const TDateTime startedAt = Clock().Now();
    Market->AsyncRefreshMarket();
    ASSERT_TRUE(WaitNotified(QStringLiteral("Market")));
    const TDateTime endedAt = Clock().Now();

    const TNotification n = *Listener.Last(QStringLiteral("Market"));
    EXPECT_TRUE(n.OnMainThread);
    EXPECT_TRUE(n.ErrorClass.isEmpty());
    EXPECT_EQ(n.Sender, Market.get());
    EXPECT_EQ(Market->Selections().Count(), 2);
    EXPECT_EQ(Market->EventId(), 4711);
    EXPECT_EQ(Market->MarketInfo().ReadLocked()->MarketName(), QStringLiteral("7f Hcap"));

    const auto calls = API->Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Operation, QStringLiteral("GetMarket"));
    EXPECT_EQ(calls[0].ExchangeId, 1);
    EXPECT_EQ(calls[0].MarketId, 123456789);
    // The exchange was called from a worker, not from the thread that asked for the refresh.
    EXPECT_NE(calls[0].Thread, std::this_thread::get_id());

    TDateTime callStart = 0;
    TDateTime callEnd = 0;
    Market->GetAPICallTime(QLatin1String(GetMarketMethodKey), callStart, callEnd);
    // The bounds are widened by a millisecond, which allows for rounding in the time values.
    EXPECT_GE(callStart, startedAt - OneMillisecond);
    EXPECT_LE(callStart, callEnd);
    EXPECT_LE(callEnd, endedAt + OneMillisecond);
    // This market has made a single call, so the end of that call is also its latest call time.
    EXPECT_EQ(Market->GetLastAPICallTime(), callEnd);

    // The hook ran in the worker, before the notification, with the market
    // as sender.
    const auto hooks = Market->HookCalls();
    ASSERT_FALSE(hooks.empty());
    EXPECT_EQ(hooks.back().Hook, QStringLiteral("AfterRefreshMarket"));
    EXPECT_TRUE(hooks.back().SenderIsMarket);
    EXPECT_FALSE(hooks.back().OnMainThread);
    EXPECT_TRUE(hooks.back().InAsync);
    EXPECT_FALSE(Market->InAsync());
}

TEST_F(ReadOnlyMarketTest, FailingCallIsAnErrorNotificationWithTheExchangesMessage)
{
    API->FailMessage = QStringLiteral("INVALID_SESSION_INFORMATION:The session token is invalid");
    Market->SetBFAPI(API);
    Market->AsyncRefreshMarket();
    ASSERT_TRUE(WaitNotified(QStringLiteral("Market")));
    const TNotification n = *Listener.Last(QStringLiteral("Market"));
    EXPECT_EQ(n.ErrorClass, QStringLiteral("EBFAPIException"));
    EXPECT_EQ(n.ErrorMessage, API->FailMessage);
    TDateTime callStart = 0;
    TDateTime callEnd = 0;
    Market->GetAPICallTime(QLatin1String(GetMarketMethodKey), callStart, callEnd);
    EXPECT_GT(callEnd, 0) << "the call time is recorded for a failed call too";
    EXPECT_EQ(Market->Selections().Count(), 0);
    const auto hooks = Market->HookCalls();
    // One hook only: the header was never applied, so no change of the start time is reported, but
    // AfterRefreshMarket still runs and receives the error.
    ASSERT_EQ(hooks.size(), 1u);
    EXPECT_EQ(hooks[0].ErrorClass, QStringLiteral("EBFAPIException"));
    EXPECT_FALSE(Market->InAsync());
}

TEST_F(ReadOnlyMarketTest, RefreshWithoutClientAbortsSilentlyAndIsInAsyncUntilItsCompletion)
{
    TTestGate entered;
    TTestGate release;
    // Blocks the worker inside its completion, after the refresh itself has ended and before the
    // notification is queued.
    Market->OnHook = [&](const QString&) {
        entered.Open();
        release.Wait();
    };
    Market->AsyncRefreshMarket();
    // The count goes up in the calling thread, before the worker has done anything, so a caller
    // sees the refresh as running as soon as the call returns.
    EXPECT_TRUE(Market->InAsync());
    EXPECT_TRUE(entered.Wait());
    EXPECT_TRUE(Market->InAsync()) << "the completion is still running";
    PumpEvents(10);
    EXPECT_EQ(Listener.Count(QStringLiteral("Market")), 0);
    release.Open();
    ASSERT_TRUE(WaitNotified(QStringLiteral("Market")));
    // A missing client does not raise an error in the caller. The refresh ends as an EAbort, which
    // the hooks and the listeners still receive.
    EXPECT_EQ(Listener.Last(QStringLiteral("Market"))->ErrorClass, QStringLiteral("EAbort"));
    EXPECT_TRUE(WaitFor([&] { return !Market->InAsync(); }));
}

TEST_F(ReadOnlyMarketTest, UnsupportedMarketIsReportedAsTheRefreshError)
{
    // The call itself succeeds here; the error arises when the header is applied, before any
    // runner is taken over.
    API->MarketInfo = MarketInfoText(1, 1, QStringLiteral("Total Goals"), Start, QStringLiteral("LINE"));
    Market->SetBFAPI(API);
    Market->AsyncRefreshMarket();
    ASSERT_TRUE(WaitNotified(QStringLiteral("Market")));
    EXPECT_EQ(Listener.Last(QStringLiteral("Market"))->ErrorMessage, QStringLiteral("Line Betting is not supported!"));
    EXPECT_EQ(Market->Selections().Count(), 0);
}

TEST_F(ReadOnlyMarketTest, ThrowingHookDoesNotStopTheNotificationOrTheCounter)
{
    const TWarningCapture warnings;
    // In the worker a failing hook is logged and goes no further: the data was applied, so the
    // listeners are told of a success. A hook failing after pushed data, by contrast, reaches the
    // caller.
    Market->FailingHooks = {QStringLiteral("AfterRefreshMarket"), QStringLiteral("AfterRefreshMarketPricesStandard")};
    Market->SetBFAPI(API);
    Market->AsyncRefreshMarket();
    Market->AsyncRefreshMarketPricesStandard(3);
    ASSERT_TRUE(WaitNotified(QStringLiteral("Market")));
    ASSERT_TRUE(WaitNotified(QStringLiteral("PricesStandard")));
    EXPECT_TRUE(Listener.Last(QStringLiteral("Market"))->ErrorClass.isEmpty());
    EXPECT_TRUE(Listener.Last(QStringLiteral("PricesStandard"))->ErrorClass.isEmpty());
    // The bets hook still ran after the failing price hook.
    EXPECT_EQ(Market->HookCount(QStringLiteral("AfterRefreshBets")), 1);
    EXPECT_TRUE(WaitFor([&] { return !Market->InAsync(); }));
    // Each failure is logged with its market and hook.
    const QStringList logged = warnings.Messages();
    EXPECT_EQ(logged.filter(QStringLiteral("Market 1.123456789: AfterRefreshMarket after the market refresh failed: AfterRefreshMarket failed")).size(), 1);
    EXPECT_EQ(logged.filter(QStringLiteral("AfterRefreshMarketPricesStandard after the standard prices refresh failed")).size(), 1);
}

TEST_F(ReadOnlyMarketTest, WorkerCannotStartSoTheCallerGetsTheErrorAndTheCountIsBack)
{
    ASSERT_TRUE(ShutdownWorkerThreads(5000));
    // Both calls fail in the calling thread, before any worker exists to lower the count again, so
    // the failed start has to do that itself. Otherwise InAsync would stay true for good.
    EXPECT_THROW(Market->AsyncRefreshMarket(), Exception);
    EXPECT_THROW(Market->AsyncRefreshMarketPricesHybrid(), Exception);
    // Worker threads are shared with the other tests, so they are reopened before the last check.
    ReopenWorkerThreads();
    EXPECT_FALSE(Market->InAsync());
}

// ---------------------------------------------------------------------------
// Price and bets reads

TEST_F(ReadOnlyMarketTest, PriceReadAsksWithTheMarketsFlagsAndHandsTheTextsOn)
{
    // The currency belongs to the program and not to the market, so the test sets it back to empty
    // at its end.
    SetAccountCurrencyCode(QStringLiteral("EUR"));
    API->PriceData = QStringLiteral("price data");
    API->PricesHeader = QStringLiteral("header");
    API->MatchedBets = QStringLiteral("matched");
    API->UnmatchedBets = QStringLiteral("unmatched");
    API->VoidedBets = QStringLiteral("voided");
    API->TradedVolume = QStringLiteral("traded");
    {
        // The inner block releases the write lock on the header before a refresh needs to read it.
        auto info = Market->MarketInfo().WriteLocked();
        info->SetCrossMatching(true);
    }
    Market->SetInSimulation(true);
    // Set once, yet each of the three reads below is expected to ask for the traded volume.
    Market->SetUpdateTradedVolumeNextTime(true);
    Market->SetBFAPI(API);

    struct TCase {
        TVirtualBetsMode Mode;
        bool Complete;
        bool ExpectVirtual;
    };
    // The automatic mode follows the market's cross matching, which is on, and so asks for virtual
    // bets. The mode off must win over cross matching, which is why its case differs while the
    // header stays the same.
    const TCase cases[] = {
        {vbmAuto, false, true},
        {vbmOn, true, true},
        {vbmOff, false, false},
    };
    int done = 0;
    for (const TCase& c : cases) {
        // Clears the reads and hooks of the case before, so the checks for exactly one read and
        // two hooks hold for each case on its own.
        Market->ClearRecords();
        Market->SetVirtualBetsMode(c.Mode);
        if (c.Complete)
            Market->AsyncRefreshMarketPricesComplete();
        else
            Market->AsyncRefreshMarketPricesStandard(7);
        const QString kind = c.Complete ? QStringLiteral("PricesComplete") : QStringLiteral("PricesStandard");
        ++done;
        // The listener is not cleared between cases and the cases use two kinds of notification,
        // so the sum of both is compared with the number of refreshes so far.
        ASSERT_TRUE(PumpUntil([&] { return Listener.Count(QStringLiteral("PricesComplete")) + Listener.Count(QStringLiteral("PricesStandard")) >= done; }));
        EXPECT_TRUE(Listener.Last(kind)->ErrorClass.isEmpty());
        const TScriptedCall call = API->Calls().back();
        EXPECT_EQ(call.Operation, c.Complete ? QStringLiteral("GetCompleteMarketPricesCompressed")
                                             : QStringLiteral("GetMarketPricesCompressed"));
        EXPECT_EQ(call.VirtualBets, c.ExpectVirtual);
        EXPECT_TRUE(call.TradedVolume);
        EXPECT_TRUE(call.InSimulation);
        EXPECT_EQ(call.MatchedSince, 0);
        // Only the standard read has a depth; the complete one returns whole ladders.
        if (!c.Complete) {
            EXPECT_EQ(call.BestPricesDepth, 7);
        }

        // The records are compared only after the refresh has left its last step, when both hooks
        // have run.
        ASSERT_TRUE(WaitFor([&] { return !Market->InAsync(); }));
        const auto reads = Market->PriceReads();
        ASSERT_EQ(reads.size(), 1u);
        EXPECT_EQ(reads[0].Complete, c.Complete);
        EXPECT_EQ(reads[0].PriceData, QStringLiteral("price data"));
        EXPECT_EQ(reads[0].MarketInfo, QStringLiteral("header"));
        EXPECT_EQ(reads[0].MatchedBets, QStringLiteral("matched"));
        EXPECT_EQ(reads[0].UnmatchedBets, QStringLiteral("unmatched"));
        EXPECT_EQ(reads[0].VoidedBets, QStringLiteral("voided"));
        EXPECT_EQ(reads[0].TradedVolumeData, QStringLiteral("traded"));
        EXPECT_EQ(reads[0].CurrencyCode, QStringLiteral("EUR"));
        // Price hook (which updates the race distance), then the bets hook.
        EXPECT_EQ(Market->HookNames(),
                  (QStringList{c.Complete ? QStringLiteral("AfterRefreshMarketPricesComplete")
                                          : QStringLiteral("AfterRefreshMarketPricesStandard"),
                               QStringLiteral("AfterRefreshBets")}));
        EXPECT_EQ(Market->RaceDistanceCount(), 1);
    }
    SetAccountCurrencyCode(QString());
}

TEST_F(ReadOnlyMarketTest, DeclinedPriceReadRecordsTheCallTimeAndReportsSuccess)
{
    // The client returns without an error but also without prices. That counts as a call that took
    // place, so its times are kept while the market's data stays as it was.
    API->Decline = true;
    Market->SetBFAPI(API);
    Market->AsyncRefreshMarketPricesStandard(3);
    ASSERT_TRUE(WaitNotified(QStringLiteral("PricesStandard")));
    EXPECT_TRUE(Listener.Last(QStringLiteral("PricesStandard"))->ErrorClass.isEmpty());
    TDateTime callStart = 0;
    TDateTime callEnd = 0;
    Market->GetAPICallTime(QLatin1String(GetMarketPricesOrBetsMethodKey), callStart, callEnd);
    EXPECT_GT(callStart, 0);
    EXPECT_GE(callEnd, callStart);
    EXPECT_TRUE(Market->PriceReads().empty()) << "nothing applied";
}

TEST_F(ReadOnlyMarketTest, FailingPriceApplicationReachesTheListenersAndTheHooks)
{
    // The call succeeds and applying its result fails, which must look the same to listeners and
    // hooks as a failed call.
    Market->FailApplyPrices = QStringLiteral("Virtual prices need a currency");
    Market->SetBFAPI(API);
    Market->AsyncRefreshMarketPricesHybrid();
    ASSERT_TRUE(WaitNotified(QStringLiteral("PricesHybrid")));
    EXPECT_EQ(Listener.Last(QStringLiteral("PricesHybrid"))->ErrorMessage, QStringLiteral("Virtual prices need a currency"));
    ASSERT_TRUE(WaitFor([&] { return !Market->InAsync(); }));
    // The loop would also pass with no hooks at all, so the list of names is checked after it.
    for (const THookCall& call : Market->HookCalls())
        EXPECT_EQ(call.ErrorMessage, QStringLiteral("Virtual prices need a currency")) << call.Hook.toStdString();
    EXPECT_EQ(Market->HookNames(),
              (QStringList{QStringLiteral("AfterRefreshMarketPricesHybrid"), QStringLiteral("AfterRefreshBets")}));
    // The counter is 1 while a hybrid step runs and has to return to 0 when the step ends in an
    // exception.
    EXPECT_EQ(Market->HybridCount(), 0);
}

TEST_F(ReadOnlyMarketTest, HybridReadsCompleteLaddersOnEveryFifthCall)
{
    Market->SetBFAPI(API);
    // Takes the running total of hybrid refreshes and also waits for the worker to finish. The
    // calls thus never overlap, and their order in the client's record is fixed.
    const auto runHybrid = [&](int n) {
        Market->AsyncRefreshMarketPricesHybrid();
        return PumpUntil([&] { return Listener.Count(QStringLiteral("PricesHybrid")) >= n && !Market->InAsync(); });
    };
    // A standard read in front shows that it does not advance the hybrid count: the first hybrid
    // call after it is still a complete one.
    Market->AsyncRefreshMarketPricesStandard(10);
    ASSERT_TRUE(WaitNotified(QStringLiteral("PricesStandard")));
    for (int n = 1; n <= 7; ++n)
        ASSERT_TRUE(runHybrid(n));
    // Hybrid calls 1 and 6 read complete ladders, the others a depth of 3. Call 8 would be a
    // shallow one too; after the reset it counts as the first again and reads completely.
    Market->ResetHybridRefreshCounter();
    ASSERT_TRUE(runHybrid(8));

    QStringList seen;
    for (const TScriptedCall& call : API->Calls()) {
        if (call.Operation == QStringLiteral("GetCompleteMarketPricesCompressed"))
            seen.append(QStringLiteral("complete"));
        else
            seen.append(QStringLiteral("depth ") + QString::number(call.BestPricesDepth));
    }
    EXPECT_EQ(seen, (QStringList{QStringLiteral("depth 10"), QStringLiteral("complete"), QStringLiteral("depth 3"),
                                 QStringLiteral("depth 3"), QStringLiteral("depth 3"), QStringLiteral("depth 3"),
                                 QStringLiteral("complete"), QStringLiteral("depth 3"), QStringLiteral("complete")}));
    EXPECT_EQ(Market->HybridCount(), 0);
}

TEST_F(ReadOnlyMarketTest, BetsReadAppliesTheBetsThenTheProfitAndLoss)
{
    API->MatchedBets = QStringLiteral("m");
    API->UnmatchedBets = QStringLiteral("u");
    API->VoidedBets = QStringLiteral("v");
    Market->SetBFAPI(API);
    Market->AsyncRefreshBetsInternal();
    ASSERT_TRUE(WaitNotified(QStringLiteral("Bets")));
    ASSERT_TRUE(WaitFor([&] { return !Market->InAsync(); }));
    const auto applications = Market->BetsApplications();
    ASSERT_EQ(applications.size(), 1u);
    EXPECT_EQ(applications[0].Matched, QStringLiteral("m"));
    EXPECT_EQ(applications[0].Unmatched, QStringLiteral("u"));
    EXPECT_EQ(applications[0].Voided, QStringLiteral("v"));
    // Nothing but bets was read, so the application is told of no changed version and no changed
    // removals.
    EXPECT_FALSE(applications[0].VersionChanged);
    EXPECT_FALSE(applications[0].RemovedChanged);
    EXPECT_EQ(Market->RecalcCount(), 1);
    EXPECT_EQ(API->Calls().back().Operation, QStringLiteral("GetMUBets"));
    // A read of bets alone runs the bets hook and no price hook.
    EXPECT_EQ(Market->HookNames(), QStringList{QStringLiteral("AfterRefreshBets")});
    TDateTime callStart = 0;
    TDateTime callEnd = 0;
    // Prices and bets share one key, so a read of either kind overwrites the times of the other.
    Market->GetAPICallTime(QLatin1String(GetMarketPricesOrBetsMethodKey), callStart, callEnd);
    EXPECT_GT(callEnd, 0);
}

TEST_F(ReadOnlyMarketTest, ForcedBetsReadIsOnlyAskedForWithAClient)
{
    // Without a client the wish is dropped, not kept for later: the flag stays down until it is
    // asked for again with a client attached.
    Market->AsyncRefreshBets();
    EXPECT_FALSE(Market->ForceRefreshBets());
    Market->SetBFAPI(API);
    Market->AsyncRefreshBets();
    EXPECT_TRUE(Market->ForceRefreshBets());
    // The wish is a flag and not a count, so asking twice is undone by a single reset.
    Market->AsyncRefreshBets();
    EXPECT_TRUE(Market->ForceRefreshBets());
    Market->ResetForceRefreshBets();
    EXPECT_FALSE(Market->ForceRefreshBets());
    EXPECT_EQ(API->CallCount(), 0) << "asking reads nothing";
}

TEST_F(ReadOnlyMarketTest, FakeBetsRefreshOnlyWithoutAClient)
{
    Market->SetBFAPI(API);
    Market->AsyncFakeRefreshBets();
    // Proving that nothing arrives takes three steps: pump, let a possible worker end, then pump
    // again for anything it queued.
    PumpEvents(50);
    EXPECT_TRUE(WaitFor([] { return RunningWorkerThreadCount() == 0; }));
    PumpEvents(20);
    EXPECT_EQ(Listener.Count(QStringLiteral("Bets")), 0);

    Market->SetBFAPI(nullptr);
    Market->AsyncFakeRefreshBets();
    ASSERT_TRUE(WaitNotified(QStringLiteral("Bets")));
    EXPECT_TRUE(Listener.Last(QStringLiteral("Bets"))->ErrorClass.isEmpty());
    const auto hooks = Market->HookCalls();
    ASSERT_FALSE(hooks.empty());
    EXPECT_EQ(hooks.back().Hook, QStringLiteral("AfterRefreshBets"));
    // The missing sender tells the hook that no exchange call stands behind this refresh.
    EXPECT_TRUE(hooks.back().SenderIsNull);
    EXPECT_EQ(API->CallCount(), 0);
}

TEST_F(ReadOnlyMarketTest, VersionChangeRefreshesAnInitialisedMarketOnly)
{
    Market->SetBFAPI(API);
    Market->HandleMarketVersionChange();
    // The count rises before an asynchronous call returns, so this check is conclusive without
    // waiting.
    EXPECT_FALSE(Market->InAsync());
    Market->SetInitialized(true);
    EXPECT_TRUE(Market->Initialized());
    EXPECT_EQ(Market->HookCount(QStringLiteral("SetInitialized")), 1);
    Market->HandleMarketVersionChange();
    ASSERT_TRUE(WaitNotified(QStringLiteral("Market")));
    EXPECT_EQ(API->Calls().back().Operation, QStringLiteral("GetMarket"));
}

// A start failure belongs to a market not yet initialised: initialising
// clears it in the same step, and a failure reported later (by a start that
// lost the race to the stream) leaves the initialised market alone.
TEST_F(ReadOnlyMarketTest, AnInitialisedMarketHoldsNoStartError)
{
    Market->SetInitErrorIfUninitialised(QStringLiteral("first"));
    // With the second argument set, an error already present is kept, so the first cause survives.
    // Without it the newer message replaces the older one.
    Market->SetInitErrorIfUninitialised(QStringLiteral("second"), true);
    EXPECT_EQ(Market->InitError(), QStringLiteral("first"));
    Market->SetInitErrorIfUninitialised(QStringLiteral("second"));
    EXPECT_EQ(Market->InitError(), QStringLiteral("second"));

    Market->SetInitialized(true);
    EXPECT_TRUE(Market->InitError().isEmpty());
    Market->SetInitErrorIfUninitialised(QStringLiteral("late"));
    EXPECT_TRUE(Market->InitError().isEmpty());

    // Initialising on one thread while another reports failures: whenever the
    // market reads as initialised, it reads without an error.
    Market->SetInitialized(false);
    // Gives the initialising step below an error to clear even if the other thread has not
    // reported one yet.
    Market->SetInitError(QStringLiteral("earlier"));
    std::atomic<bool> stop{false};
    std::thread failing([&] {
        while (!stop.load())
            Market->SetInitErrorIfUninitialised(QStringLiteral("failed"));
    });
    // From the return of this call on, no report may take effect, although the other thread keeps
    // making them. Checking the state and storing the error in two separate steps would let one
    // slip in between.
    Market->SetInitialized(true);
    // The expectations do not end the test when they fail, so the thread is always stopped and
    // joined; destroying it while joinable would end the program.
    for (int i = 0; i < 1000; ++i)
        EXPECT_TRUE(Market->InitError().isEmpty());
    stop.store(true);
    failing.join();
}

// ---------------------------------------------------------------------------
// Pushed data

TEST_F(ReadOnlyMarketTest, PushedMarketDataCompletesWithoutCountingAsAsync)
{
    // The hook runs inside PushMarketData, so the check is made while the push is still at work
    // and not only after it.
    Market->OnHook = [&](const QString&) { EXPECT_FALSE(Market->InAsync()); };
    const TDateTime before = Clock().Now();
    Market->PushMarketData(API->MarketInfo, API->Runners, QString());
    EXPECT_GE(Market->LastRefresh(), before - OneMillisecond);
    EXPECT_FALSE(Market->InAsync());
    ASSERT_TRUE(WaitNotified(QStringLiteral("Market")));
    EXPECT_EQ(Market->Selections().Count(), 2);
    // The start time changes from unset to Start, so that hook comes first, followed by the
    // completion hook.
    EXPECT_EQ(Market->HookNames(),
              (QStringList{QStringLiteral("HandleMarketStartTimeChange"), QStringLiteral("AfterRefreshMarket")}));
    EXPECT_FALSE(Market->InAsync());
}

TEST_F(ReadOnlyMarketTest, PushedMarketDataErrorIsNotifiedAndRaisedAgain)
{
    try {
        Market->PushMarketData(MarketInfoText(1, 1, QStringLiteral("Handicap"), Start, QStringLiteral("RANGE")),
                               API->Runners, QString());
        // Reached only when the push returns normally, which would otherwise pass unnoticed.
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Range Betting is not supported!"));
    }
    ASSERT_TRUE(WaitNotified(QStringLiteral("Market")));
    EXPECT_EQ(Listener.Last(QStringLiteral("Market"))->ErrorMessage, QStringLiteral("Range Betting is not supported!"));
    // A push that failed does not count as a refresh, so the time stays unset.
    EXPECT_EQ(Market->LastRefresh(), 0);
}

TEST_F(ReadOnlyMarketTest, PushedPathHookFailureReachesTheCallerAfterTheNotification)
{
    Market->FailingHooks = {QStringLiteral("AfterRefreshMarket")};
    EXPECT_THROW(Market->PushMarketData(API->MarketInfo, API->Runners, QString()), Exception);
    // The notification was queued before the exception left the push. Its error is empty, because
    // the data had been applied and only the hook failed.
    EXPECT_TRUE(Market->IsRefreshNotifyPending());
    ASSERT_TRUE(WaitNotified(QStringLiteral("Market")));
    EXPECT_TRUE(Listener.Last(QStringLiteral("Market"))->ErrorClass.isEmpty());
}

TEST_F(ReadOnlyMarketTest, PushedSimulatedBetsCompleteWithoutSender)
{
    Market->PushSimBets(QStringLiteral("m"), QStringLiteral("u"));
    ASSERT_TRUE(WaitNotified(QStringLiteral("Bets")));
    const auto applications = Market->BetsApplications();
    ASSERT_EQ(applications.size(), 1u);
    EXPECT_EQ(applications[0].MatchedSince, 0);
    // Simulated bets come as matched and unmatched texts only, and are applied as a full list with
    // no starting time.
    EXPECT_TRUE(applications[0].Voided.isEmpty());
    EXPECT_EQ(Market->RecalcCount(), 1);
    EXPECT_GT(Market->LastRefresh(), 0);
    EXPECT_TRUE(Market->HookCalls().back().SenderIsNull);

    Market->FailApplyBets = QStringLiteral("bad bet line");
    EXPECT_THROW(Market->PushSimBets(QStringLiteral("m"), QStringLiteral("u")), Exception);
    // The notification of the first push is already recorded, so waiting for the kind alone would
    // return at once; the wait looks for one with an error.
    ASSERT_TRUE(PumpUntil([&] { return !Listener.Last(QStringLiteral("Bets"))->ErrorClass.isEmpty(); }));
    EXPECT_EQ(Listener.Last(QStringLiteral("Bets"))->ErrorMessage, QStringLiteral("bad bet line"));
    EXPECT_EQ(Market->HookCalls().back().ErrorMessage, QStringLiteral("bad bet line"));
    EXPECT_FALSE(Market->InAsync());
}

// ---------------------------------------------------------------------------
// The exchange client's lock

TEST_F(ReadOnlyMarketTest, ReplacingTheClientWaitsForRunningCalls)
{
    TTestGate inCall;
    TTestGate release;
    // Holds the worker inside the exchange call, where it has the client locked for reading.
    API->OnCall = [&](const QString&) {
        inCall.Open();
        release.Wait();
    };
    Market->SetBFAPI(API);
    // Attaching the client above counts as a change too; clearing the records here lets the later
    // check see the replacement alone.
    Market->ClearRecords();
    Market->AsyncRefreshMarket();
    ASSERT_TRUE(inCall.Wait());
    auto replaced = std::async(std::launch::async, [market = Market] { market->SetBFAPI(nullptr); });
    EXPECT_TRUE(WaitFor([&] { return Market->WriteCounter() == 1; }));
    // The replacement is registered as a waiting writer but must not finish while a call still
    // uses the old client.
    EXPECT_EQ(replaced.wait_for(50ms), std::future_status::timeout);
    std::shared_ptr<TExchangeAPI> seen;
    // The try-read does not wait: a writer in the queue is enough to turn it away, even though
    // only readers hold the lock at this moment.
    EXPECT_FALSE(Market->TryBeginReadAPI(seen)) << "a writer waits";
    release.Open();
    EXPECT_EQ(replaced.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(Market->BFAPI(), nullptr);
    EXPECT_EQ(Market->WriteCounter(), 0);
    EXPECT_EQ(Market->BFAPIChangeCount(), 1);
    ASSERT_TRUE(WaitNotified(QStringLiteral("Market")));
    // The running call finished with the client it had started with, so the replacement did not
    // disturb it.
    EXPECT_TRUE(Listener.Last(QStringLiteral("Market"))->ErrorClass.isEmpty());

    // Success means that the lock was obtained, not that a client exists, so the pointer has to be
    // checked separately. Each success needs its EndReadAPI, or the next replacement would wait
    // for ever.
    ASSERT_TRUE(Market->TryBeginReadAPI(seen));
    EXPECT_EQ(seen, nullptr);
    Market->EndReadAPI();
}

TEST_F(ReadOnlyMarketTest, NestedReadWithAWaitingWriterDoesNotDeadlock)
{
    // The hybrid step holds the read and enters it again for its nested
    // step; here a client replacement starts waiting between the two.
    Market->SetBFAPI(API);
    // Locking the header stops the worker at a known point, after its outer read has begun and
    // before the nested one. The pointer allows the lock to be released by hand below.
    auto info = std::make_unique<THolderWriteLock<TThreadMarketInfo>>(Market->MarketInfo());
    Market->AsyncRefreshMarketPricesHybrid();
    // The worker holds the outer read and waits for the header.
    EXPECT_TRUE(WaitFor([&] { return Market->HybridCount() == 1; }));
    auto market = Market;
    // Puts the same client back, so that only the waiting matters and the refresh can go on as
    // usual.
    auto writer = std::async(std::launch::async, [market] { market->SetBFAPI(market->BFAPI()); });
    EXPECT_TRUE(WaitFor([&] { return Market->WriteCounter() == 1; }));
    std::shared_ptr<TExchangeAPI> seen;
    // Runs in its own thread, so a try-read that blocks shows up as a timeout here.
    auto tryRead = std::async(std::launch::async, [&] { return Market->TryBeginReadAPI(seen); });
    EXPECT_EQ(tryRead.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(tryRead.get()) << "the manager's try-read gives up behind the writer";
    info.reset();

    // The nested read has to pass the waiting writer. If it queued behind it, the worker would
    // wait for the writer, and the writer for the outer read that the worker holds.
    const bool notified = WaitNotified(QStringLiteral("PricesHybrid"), 1, 5000);
    EXPECT_TRUE(notified) << "the nested read waited behind the writer";
    EXPECT_EQ(writer.wait_for(5s), std::future_status::ready);
    if (!notified) {
        // The worker and the writer would wait for each other for ever.
        std::fprintf(stderr, "deadlock: nested read behind a waiting writer\n");
        // Returning from the test would hang as well, since the future of an asynchronous task
        // waits for it when destroyed. Ending the process this way runs no such destructors.
        std::quick_exit(1);
    }
    EXPECT_TRUE(Listener.Last(QStringLiteral("PricesHybrid"))->ErrorClass.isEmpty());
    EXPECT_EQ(Market->PriceReads().size(), 1u);
}

// ---------------------------------------------------------------------------
// Lifetime

TEST_F(ReadOnlyMarketTest, RunningRefreshKeepsTheMarketAlive)
{
    TTestGate inCall;
    TTestGate release;
    API->OnCall = [&](const QString&) {
        inCall.Open();
        release.Wait();
    };
    Market->SetBFAPI(API);
    Market->AsyncRefreshMarketPricesComplete();
    ASSERT_TRUE(inCall.Wait());
    const std::weak_ptr<TTestAutoMarket> weak = Market;
    // TearDown cannot do this once the pointer is empty.
    Market->RemoveListener(&Listener);
    // Gives up the fixture's reference during the call, which leaves the one held by the worker.
    Market.reset();
    EXPECT_FALSE(weak.expired()) << "the worker holds the market";
    release.Open();
    // After the call the worker drops its reference and the market is destroyed, though nobody on
    // the user-interface side took part.
    EXPECT_TRUE(WaitFor([&] { return weak.expired(); }));
}

TEST_F(ReadOnlyMarketTest, MarketDestroyedWhileNotificationsAreQueued)
{
    Market->SetBFAPI(API);
    // Five rounds of all five kinds start 25 refreshes, so many workers compete to be the last
    // owner of the market.
    for (int i = 0; i < 5; ++i) {
        Market->AsyncRefreshMarket();
        Market->AsyncRefreshMarketPricesStandard(3);
        Market->AsyncRefreshMarketPricesHybrid();
        Market->AsyncRefreshMarketPricesComplete();
        Market->AsyncRefreshBetsInternal();
    }
    const std::weak_ptr<TTestAutoMarket> weak = Market;
    Market.reset();
    // Every refresh completes and queues its notification; the market goes
    // with the last worker, before the user-interface thread runs any of
    // them.
    EXPECT_TRUE(WaitFor([] { return RunningWorkerThreadCount() == 0; }, 10000));
    EXPECT_TRUE(WaitFor([&] { return weak.expired(); }));
    PumpEvents(50);
    // A queued notification must be dropped once its market no longer exists, as its sender would
    // point to a destroyed object.
    EXPECT_TRUE(Listener.Received.empty());
}

} // namespace
