// The polling market manager's passes, stepped on a manual clock by a thread
// object that is never started, over exchange clients that record what they
// are asked.

#include "auto_market_fixture.h"

#include <automation/market_manager.h>
#include <exchange/bf_api_exception.h>
#include <exchange/data_request_manager.h>
#include <model/app_options.h>
#include <model/clock.h>
#include <model/contender.h>
#include <model/exception.h>
#include <model/main_thread_notify.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace {

// One exchange call a recording client was asked for.
struct TRecordedCall {
    QString Kind; // "market", "prices", "complete", "bets"
    int MarketId = 0;
    int Depth = 0;
    bool TradedVolume = false;
};

// An exchange client that records its reads and answers them empty. Reads
// can be held until the test lets them go, and market-data reads can fail.
class TRecordingAPI : public TIdleExchangeAPI {
public:
    // Records first and takes FLock only afterwards, so a held read does not keep SetMarketError
    // out, and an error set during the hold still takes effect when the read goes on.
    bool GetMarket(int, int AMarketId, QString&, QString&, QString&) override
    {
        Record({QStringLiteral("market"), AMarketId, 0, false});
        std::lock_guard lock(FLock);
        if (!FMarketError.isEmpty()) {
            // The two exception types let a test tell an error the exchange reported from any
            // other failure of the read.
            if (FExchangeError)
                throw EBFAPIException(FMarketError);
            throw Exception(FMarketError);
        }
        // False with no exception is not a failed start: a market whose data read ends here still
        // goes on to its prices and becomes initialised.
        return false;
    }
    // Depth and the traded-volume flag are kept because they are the only trace of which kind of
    // price refresh the manager chose.
    bool GetMarketPricesCompressed(int, int AMarketId, bool, TDateTime, bool, bool TradedVolume, int BestPricesDepth,
                                   QString&, QString&, QString&, QString&, QString&, QString&) override
    {
        Record({QStringLiteral("prices"), AMarketId, BestPricesDepth, TradedVolume});
        return true;
    }
    // This read has no depth argument, so it is logged with depth 0 and told apart by its kind.
    bool GetCompleteMarketPricesCompressed(int, int AMarketId, bool, TDateTime, bool, bool TradedVolume, QString&,
                                           QString&, QString&, QString&, QString&, QString&) override
    {
        Record({QStringLiteral("complete"), AMarketId, 0, TradedVolume});
        return true;
    }
    bool GetMUBets(int, int AMarketId, bool, TDateTime, QString&, QString&, QString&) override
    {
        Record({QStringLiteral("bets"), AMarketId, 0, false});
        return true;
    }

    // `exchangeError`: raised as an error the exchange reported.
    void SetMarketError(const QString& message, bool exchangeError = false)
    {
        std::lock_guard lock(FLock);
        FMarketError = message;
        FExchangeError = exchangeError;
    }

private:
    void Record(const TRecordedCall& call);

    // Guards the two error fields, which the test sets on its own thread while a worker may be
    // reading them.
    std::mutex FLock;
    QString FMarketError;
    bool FExchangeError = false;
};

// Every call of every recording client, and the hold that makes reads wait.
struct TCallLog {
    // Guards Calls, Hold and Waiting together, and is the mutex Released waits on.
    std::mutex Lock;
    std::condition_variable Released;
    std::vector<TRecordedCall> Calls;
    bool Hold = false;
    // Calls now inside Record. A call that finds no hold raises and lowers this under one unbroken
    // lock, so other threads see only calls that were held. After a release it falls as each
    // worker wakes.
    int Waiting = 0;
};
TCallLog& CallLog()
{
    // One log for the whole process, shared by every client the session creator makes. It outlives
    // each test, which is why SetUp empties it.
    static TCallLog log;
    return log;
}

void TRecordingAPI::Record(const TRecordedCall& call)
{
    TCallLog& log = CallLog();
    std::unique_lock lock(log.Lock);
    // Logged before the wait, so a test can see which reads were started while they are still
    // held.
    log.Calls.push_back(call);
    ++log.Waiting;
    // The wait gives up the log's lock, so further calls can be logged and the test can read the
    // log during a hold. With no hold it returns at once.
    log.Released.wait(lock, [&] { return !log.Hold; });
    --log.Waiting;
}

// An automated market whose use of traded odds the test decides.
class TPollMarket : public TScriptedAutoMarket {
public:
    using TScriptedAutoMarket::TScriptedAutoMarket;
    using TScriptedAutoMarket::SetInitialized;
    // The flag is atomic, so a test can change it without a lock whichever thread asks for it.
    bool StrategyUsesTradedOdds() override { return UsesTradedOdds; }
    std::atomic<bool> UsesTradedOdds{false};
};

// The market view's listener, as far as the manager sees it: its class name.
class TMVFNotifier : public TMarketListener {};

// Steps the manager's thread object by hand. A test sets the clock and the markets' refresh
// records, runs a pass on its own thread, lets the worker threads finish their reads and then
// compares the call log with what it expected. Time moves only when the test moves it, so due
// times can be checked to the millisecond. Threshold, session token, session creator and the
// watch-list options are global state: SetUp sets them and TearDown puts them back or clears them.
class MarketManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        {
            // The log may still hold calls or a hold from an earlier test. Emptying it also
            // matches Seen, which starts at 0 in each new fixture.
            std::lock_guard lock(CallLog().Lock);
            CallLog().Calls.clear();
            CallLog().Hold = false;
        }
        SavedThreshold = GlobalDataRequestManager()->Threshold();
        GlobalDataRequestManager()->SetThreshold(5);
        SetGlobalSessionToken(QStringLiteral("token"));
        // Has to be in place before the first pass, since that is when sessions are created. Each
        // session is then a recording client of its own, all writing to the one log.
        SetSessionAPICreator([] { return std::make_shared<TRecordingAPI>(); });
        Manager = std::make_unique<TMarketManager>(false);
        Thread = Manager->Thread();
        AppOptions().SetMWLStartRefreshingMarketIdx(0);
        AppOptions().SetMWLStopRefreshingMarketIdx(0);
    }

    // Order matters: let held reads go, wait for the workers, detach what the fixture owns,
    // destroy the manager, and only then drop the markets and the global settings.
    void TearDown() override
    {
        // A test that stopped at a failed ASSERT may have left the hold on. Its workers would then
        // wait for ever and the drain below would time out.
        Release();
        DrainWorkers();
        for (const auto& market : Markets) {
            // ViewListener is a member of the fixture, so no market may keep a pointer to it. This
            // runs for every market, including those that never had the listener.
            market->RemoveListener(&ViewListener);
            MarketRefreshInfoList().Remove(market.get());
        }
        Manager.reset();
        // Waits for work set off by the manager's destruction, such as sessions being given back,
        // while the markets and the session creator still exist.
        DrainWorkers();
        Markets.clear();
        SetSessionAPICreator({});
        ClearGlobalSessionToken();
        GlobalDataRequestManager()->SetThreshold(SavedThreshold);
        AppOptions().SetMWLStartRefreshingMarketIdx(0);
        AppOptions().SetMWLStopRefreshingMarketIdx(0);
    }

    // A listed, initialised, open market "1.<id>".
    std::shared_ptr<TPollMarket> AddMarket(int id, bool initialised = true)
    {
        auto market = std::make_shared<TPollMarket>(1, id);
        market->SetHeader(QStringLiteral("OPEN"), 0, true);
        if (initialised)
            market->SetInitialized(true);
        // The fixture keeps its own reference, so a market removed from the manager during a test
        // stays alive until TearDown.
        Markets.push_back(market);
        Manager->AddMarket(market);
        return market;
    }

    // One pass and the idle check, then the refreshes it started have ended.
    void Pass()
    {
        // Runs on the test's thread. The clock stands still throughout, so a refresh started here
        // also ends at the same moment. Tests that hold reads call RefreshPass directly, because
        // the drain below would wait for the held workers.
        Thread->RefreshPass();
        Thread->FreeIdleSessions();
        DrainWorkers();
    }

    static void DrainWorkers()
    {
        // A completion delivered on this thread may start more work or queue
        // another call: twice over, so no call holding a market is left queued.
        for (int round = 0; round < 2; ++round) {
            // A failed ASSERT leaves only this helper, not the test that called it; the test goes
            // on with a failure recorded.
            ASSERT_TRUE(WaitFor([] { return RunningWorkerThreadCount() == 0; }, 10000));
            PumpEvents(10);
        }
    }

    static void Hold()
    {
        std::lock_guard lock(CallLog().Lock);
        CallLog().Hold = true;
    }
    static void Release()
    {
        {
            std::lock_guard lock(CallLog().Lock);
            // Changed under the lock so that a worker between checking Hold and going to sleep
            // cannot miss the notification.
            CallLog().Hold = false;
        }
        // Several workers can be held at once, and each has to wake.
        CallLog().Released.notify_all();
    }
    // Succeeds with at least `count` held calls, and returns false if they do not turn up in time.
    // Needed after a pass with the hold on, since the workers reach Record some time after the
    // pass returns.
    static bool WaitForHeldCalls(int count)
    {
        return WaitFor([count] {
            std::lock_guard lock(CallLog().Lock);
            return CallLog().Waiting >= count;
        });
    }

    static std::vector<TRecordedCall> Calls()
    {
        // Returns a copy made under the lock, so the caller can go through it while workers keep
        // logging.
        std::lock_guard lock(CallLog().Lock);
        return CallLog().Calls;
    }
    // "kind:market" of every call since the last look.
    QStringList NewCalls()
    {
        const std::vector<TRecordedCall> calls = Calls();
        QStringList result;
        for (size_t i = Seen; i < calls.size(); ++i)
            result.append(calls[i].Kind + QLatin1Char(':') + QString::number(calls[i].MarketId));
        // Set from the copy's size, not the log's present one, so a call logged in the meantime is
        // reported next time. Tests also call this and ignore the result, to skip the calls made
        // so far.
        Seen = calls.size();
        return result;
    }

    // Makes the market due now by backdating its last refresh.
    void MakeDue(const std::shared_ptr<TReadOnlyMarket>& market, TDateTime lastRefresh)
    {
        // Starts from the market's present record, or a blank one if it has none, so the other
        // fields keep their values. The market is due only if `lastRefresh` lies further back than
        // its refresh interval.
        TMarketRefreshState state = Thread->RefreshState(market.get()).value_or(TMarketRefreshState{});
        state.Market = market;
        state.LastRefreshTime = lastRefresh;
        Thread->SetRefreshState(state);
    }

    std::shared_ptr<TExchangeAPI> SessionOf(const std::shared_ptr<TReadOnlyMarket>& market)
    {
        return market->BFAPI();
    }
    int IndexOfSession(const std::shared_ptr<TReadOnlyMarket>& market)
    {
        const auto sessions = Thread->Sessions();
        const auto it = std::find(sessions.begin(), sessions.end(), SessionOf(market));
        // The place in the thread's session list, or -1 when the market has no session or one the
        // thread no longer lists.
        return it == sessions.end() ? -1 : static_cast<int>(it - sessions.begin());
    }

    // In days, so .5 is noon and a whole second, give or take rounding. Declared before
    // ScopedClock, which refers to it, and before Manager, so it is destroyed after both.
    TManualClock TestClock{45400.5};
    TScopedClock ScopedClock{TestClock};
    TScopedFakeQueue Queue;
    int SavedThreshold = 0;
    std::unique_ptr<TMarketManager> Manager;
    // Obtained from Manager and not to be used once Manager has been reset.
    TMarketManThread* Thread = nullptr;
    std::vector<std::shared_ptr<TPollMarket>> Markets;
    TMVFNotifier ViewListener;
    // How many logged calls NewCalls has already reported.
    size_t Seen = 0;
};

// ---------------------------------------------------------------------------
// The budget

struct TBudgetCase {
    // One setting of the request limit and what it leaves for background markets each second.
    // RefreshTime is in milliseconds.
    int Threshold;
    int RefreshTime;
    bool Active;
    bool Simulation;
    int Budget;
};

TEST_F(MarketManagerTest, BackgroundBudgetFollowsThresholdRefreshTimeAndSimulation)
{
    // At 200 ms the active market makes 1000 / 200 = 5 requests a second. At 3000 ms it makes a
    // third of one, which counts as a whole one, hence 5 - 1 = 4.
    const TBudgetCase cases[] = {
        {5, 3000, true, false, 4},  // 5 - 1 request a second of the active market
        {5, 200, true, false, 1},   // 5 - 5 gives 0, raised to 1
        {5, 3000, false, false, 5}, // no active market: the whole threshold
        {4, 3000, true, true, 2},   // budget 3, halved and rounded up
        {5, 0, true, false, 1},     // no refresh time: the active market takes all
    };
    auto background = AddMarket(1);
    auto active = AddMarket(2);
    for (const TBudgetCase& c : cases) {
        GlobalDataRequestManager()->SetThreshold(c.Threshold);
        Manager->SetRefreshTime(c.RefreshTime);
        Manager->SetActiveMarket(c.Active ? active : nullptr);
        // Set on the background market only: the halving follows the market the budget is asked
        // for.
        background->SetInSimulation(c.Simulation);
        EXPECT_EQ(Thread->BackgroundBudget(background), c.Budget)
            << c.Threshold << " " << c.RefreshTime << " " << c.Active << " " << c.Simulation;
    }
    // The last case left 0 behind; it is kept as given, not replaced by a default.
    EXPECT_EQ(Manager->RefreshTime(), 0);
}

TEST_F(MarketManagerTest, OneBackgroundRefreshAPassWithinTheBudgetOfTheSecond)
{
    GlobalDataRequestManager()->SetThreshold(2);
    auto a = AddMarket(1);
    auto b = AddMarket(2);
    auto c = AddMarket(3);
    Pass(); // sessions and records
    NewCalls();
    const TDateTime longAgo = TestClock.Now() - 1;
    // All three are a day overdue, so what holds them back below is only the limit of one a pass
    // and the budget of the second.
    for (const auto& market : {a, b, c})
        MakeDue(market, longAgo);
    // Goes to 10 ms into the next whole second. The passes at 10, 20 and 30 ms then share one
    // second with a fresh count, and the 10 ms keep rounding from putting the first one in the
    // second before.
    TestClock.SetNow(std::floor(TestClock.Now() * SecsPerDay + 1) / SecsPerDay + 10 * OneMillisecond);
    Pass();
    EXPECT_EQ(NewCalls(), QStringList{QStringLiteral("prices:1")});
    TestClock.Advance(10);
    Pass();
    EXPECT_EQ(NewCalls(), QStringList{QStringLiteral("prices:2")});
    TestClock.Advance(10);
    Pass();
    EXPECT_EQ(NewCalls(), QStringList()) << "two a second with no active market and threshold 2";
    // The third pass was refused and did not add to the count.
    EXPECT_EQ(Thread->BackgroundReqCount(), 2);
    TestClock.Advance(1000);
    Pass();
    // 1030 ms after that second began a new count applies, and market 3, still due, gets its turn.
    EXPECT_EQ(NewCalls(), QStringList{QStringLiteral("prices:3")});
}

TEST_F(MarketManagerTest, NoBackgroundMarketWhileThresholdManyAreBusy)
{
    GlobalDataRequestManager()->SetThreshold(2);
    auto a = AddMarket(1);
    auto b = AddMarket(2);
    auto c = AddMarket(3);
    Pass();
    for (const auto& market : {a, b, c})
        MakeDue(market, TestClock.Now() - 1);
    NewCalls();
    Hold();
    // Not Pass, which would wait for the held reads. Each pass starts one refresh, so two passes
    // make two markets busy.
    Thread->RefreshPass();
    TestClock.Advance(1000);
    Thread->RefreshPass();
    ASSERT_TRUE(WaitForHeldCalls(2));
    ASSERT_TRUE(a->InAsync() && b->InAsync());
    // A new second brings a fresh budget, so only the two busy markets can be what keeps the third
    // waiting.
    TestClock.Advance(1000);
    Thread->RefreshPass();
    EXPECT_FALSE(c->InAsync());
    QStringList started = NewCalls();
    started.sort(); // two workers record in either order
    EXPECT_EQ(started, (QStringList{QStringLiteral("prices:1"), QStringLiteral("prices:2")}));
    Release();
    DrainWorkers();
    TestClock.Advance(1000);
    Pass();
    EXPECT_EQ(NewCalls(), QStringList{QStringLiteral("prices:3")});
}

// ---------------------------------------------------------------------------
// Sessions

TEST_F(MarketManagerTest, AnEighthMarketSharesTheLeastUsedSessionThatIsNotTheActiveOnes)
{
    for (int id = 1; id <= 7; ++id)
        AddMarket(id);
    Pass();
    // One session for each market, handed out in list order, up to the limit of 7.
    ASSERT_EQ(Thread->Sessions().size(), 7u);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(IndexOfSession(Markets[i]), i);

    // Without an active market the first session is the least used.
    AddMarket(8);
    Pass();
    // All seven sessions serve one market each, and a tie goes to the earliest.
    EXPECT_EQ(IndexOfSession(Markets[7]), 0);

    // The active market's session is skipped.
    Manager->SetActiveMarket(Markets[1]);
    AddMarket(9);
    Pass();
    // Session 0 now serves two markets and session 1 belongs to the active one. Sessions 2 to 6
    // serve one each, so the first of them, 2, is chosen.
    EXPECT_EQ(IndexOfSession(Markets[8]), 2);
    EXPECT_EQ(Thread->Sessions().size(), 7u) << "never more than 7";
}

TEST_F(MarketManagerTest, TheActiveMarketGetsASessionOfItsOwn)
{
    for (int id = 1; id <= 8; ++id)
        AddMarket(id);
    Pass();
    // The eighth market has to share the first one's session, which sets up the conflict that
    // activating it must resolve.
    ASSERT_EQ(IndexOfSession(Markets[7]), 0);
    ASSERT_EQ(IndexOfSession(Markets[0]), 0);
    Manager->SetActiveMarket(Markets[7]);
    Pass();
    // The active market keeps the session it had; the market sharing it has to leave. Sessions 1
    // to 6 serve one market each, so the tie goes to 1.
    EXPECT_EQ(IndexOfSession(Markets[7]), 0);
    EXPECT_EQ(IndexOfSession(Markets[0]), 1) << "the other market moved to the least used session";
}

struct TBalanceCase {
    const char* Name;
    int ExtraOnFirst; // markets put on the first session besides its own
    int Moves;
};

// A move is worth making only when it evens the loads. From 3 and 1 it gives 2 and 2; from 2 and 1
// it would only swap them, so nothing moves.
TEST_F(MarketManagerTest, SessionsAreBalancedOneMoveAPass)
{
    const TBalanceCase cases[] = {{"loads 3 and 1", 2, 1}, {"loads 2 and 1", 1, 0}};
    int nextId = 1;
    for (const TBalanceCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The thread keeps its two sessions from the case before, and new ids keep the new markets
        // apart from the old ones.
        Manager->ClearMarkets();
        auto first = AddMarket(nextId++);
        auto second = AddMarket(nextId++);
        Pass();
        const auto sessions = Thread->Sessions();
        ASSERT_EQ(IndexOfSession(first), 0);
        ASSERT_EQ(IndexOfSession(second), 1);
        for (int i = 0; i < c.ExtraOnFirst; ++i) {
            auto extra = std::make_shared<TPollMarket>(1, nextId++);
            extra->SetInitialized(true);
            // Given its session before the pass, so the pass has none to hand out and can only
            // balance.
            extra->SetBFAPI(sessions[0]);
            Markets.push_back(extra);
            Manager->AddMarket(extra);
        }
        Pass();
        // The market that moves is the one listed first on the fuller session.
        EXPECT_EQ(IndexOfSession(first), c.Moves == 1 ? 1 : 0);
        Pass();
        int onFirst = 0;
        // Markets still holds those of earlier cases, so only the ones in the manager's list are
        // counted.
        for (const auto& market : Markets)
            if (Manager->InRefreshList(market) && SessionOf(market) == sessions[0])
                ++onFirst;
        // 1 + 2 - 1 = 2 in the first case and 1 + 1 - 0 = 2 in the second. The extra pass before
        // this shows that the loads then stay as they are.
        EXPECT_EQ(onFirst, 1 + c.ExtraOnFirst - c.Moves) << "one move in all";
    }
}

TEST_F(MarketManagerTest, NoMoveWhileTheMarketIsBusyOrItsSessionInACall)
{
    auto first = AddMarket(1);
    auto second = AddMarket(2);
    Pass();
    const auto sessions = Thread->Sessions();
    for (int id = 3; id <= 4; ++id) {
        auto extra = AddMarket(id);
        // Loads are now 3 and 1, so a pass would move the first market if nothing were in its way.
        extra->SetBFAPI(sessions[0]);
    }
    // The session in a call.
    sessions[0]->Lock();
    Pass();
    EXPECT_EQ(IndexOfSession(first), 0);
    sessions[0]->Unlock();

    // The market in a refresh.
    Hold();
    // Started by the test itself, so the market is known to be busy when the pass looks at it.
    first->AsyncRefreshMarketPricesStandard(3);
    ASSERT_TRUE(WaitForHeldCalls(1));
    Thread->RefreshPass();
    EXPECT_EQ(IndexOfSession(first), 0);
    Release();
    DrainWorkers();

    // The market giving its session back (and so not counted).
    first->SetInReleaseSession(true);
    Pass();
    EXPECT_EQ(IndexOfSession(first), 0);
    first->SetInReleaseSession(false);

    Pass();
    EXPECT_EQ(IndexOfSession(first), 1) << "moves once nothing holds it";
}

TEST_F(MarketManagerTest, AnIdleSessionIsFreedAfterSixtySecondsAndNotInACall)
{
    auto a = AddMarket(1);
    auto b = AddMarket(2);
    Pass();
    const auto sessions = Thread->Sessions();
    ASSERT_EQ(sessions.size(), 2u);
    Manager->RemoveMarket(b);
    Pass();
    // A session has a record here only while it serves no market; the record marks since when it
    // has been idle.
    EXPECT_TRUE(Thread->HasSessionInfo(sessions[1].get()));
    EXPECT_FALSE(Thread->HasSessionInfo(sessions[0].get()));
    TestClock.Advance(59999);
    Pass();
    EXPECT_EQ(Thread->Sessions().size(), 2u) << "not before 60 s";
    // Exactly 60000 ms idle is enough. From here on only the lock keeps the session, and once
    // unlocked it goes without the clock moving again.
    TestClock.Advance(1);
    sessions[1]->Lock();
    Pass();
    EXPECT_EQ(Thread->Sessions().size(), 2u) << "not while in a call";
    sessions[1]->Unlock();
    Pass();
    ASSERT_EQ(Thread->Sessions().size(), 1u);
    EXPECT_EQ(Thread->Sessions()[0], sessions[0]);
    EXPECT_FALSE(Thread->HasSessionInfo(sessions[1].get()));

    // A session that serves again loses its idle record.
    Manager->RemoveMarket(a);
    Pass();
    EXPECT_TRUE(Thread->HasSessionInfo(sessions[0].get()));
    // The removed market gives its session back in the background; the next market is added only
    // after that has finished.
    ASSERT_TRUE(WaitFor([&] { return !a->InReleaseSession(); }));
    auto c = AddMarket(3);
    Pass();
    // The idle session is used again before a new one is made.
    EXPECT_EQ(SessionOf(c), sessions[0]);
    EXPECT_FALSE(Thread->HasSessionInfo(sessions[0].get()));
}

TEST_F(MarketManagerTest, ARemovedMarketLosesItsRecordAndGivesBackItsSession)
{
    auto a = AddMarket(1);
    Pass();
    ASSERT_TRUE(Thread->RefreshState(a.get()));
    ASSERT_TRUE(SessionOf(a));
    Manager->RemoveMarket(a);
    // The record goes within RemoveMarket itself, while the session is given back later, hence the
    // wait before checking it.
    EXPECT_FALSE(Thread->RefreshState(a.get()));
    ASSERT_TRUE(WaitFor([&] { return !a->InReleaseSession(); }));
    EXPECT_EQ(SessionOf(a), nullptr);
}

// ---------------------------------------------------------------------------
// Due times

struct TIntervalCase {
    const char* Name;
    bool Simulation;
    bool Active;
    bool PendingWork;
    int Interval;
};

// Being quiet in the background and being in simulation each double the 1000 ms, so both together
// give 4000. Being active or having a pending bet takes away the first doubling but not the
// second.
TEST_F(MarketManagerTest, QuietBackgroundAndSimulatedMarketsAreRefreshedAtHalfRate)
{
    const TIntervalCase cases[] = {
        {"quiet background", false, false, false, 2000},
        {"quiet background in simulation", true, false, false, 4000},
        {"active", false, true, false, 1000},
        {"active in simulation", true, true, false, 2000},
        {"background with a pending bet", false, false, true, 1000},
    };
    Manager->SetRefreshTime(1000);
    for (const TIntervalCase& c : cases) {
        // Markets of earlier cases stay listed, which does no harm because the interval is asked
        // for one market at a time.
        auto market = AddMarket(static_cast<int>(Markets.size()) + 1);
        market->SetInSimulation(c.Simulation);
        Manager->SetActiveMarket(c.Active ? market : nullptr);
        if (c.PendingWork)
            market->PendingBets().WriteLocked()->Add()->SetContenderId(11);
        EXPECT_EQ(Thread->GetRefreshInterval(market), c.Interval) << c.Name;
    }
}

TEST_F(MarketManagerTest, NewMarketsAreStaggeredAndTwoDueAtOnceGoInListOrder)
{
    Manager->SetRefreshTime(1000);
    auto a = AddMarket(1);
    auto b = AddMarket(2);
    auto c = AddMarket(3);
    const TDateTime start = TestClock.Now();
    Thread->RefreshPass();
    // New markets are due 100 ms apart in list order. Times are fractions of a day in floating
    // point, so they are compared to a tenth of a millisecond.
    EXPECT_NEAR(*Thread->GetNextRefreshTime(a), start, OneMillisecond / 10);
    EXPECT_NEAR(*Thread->GetNextRefreshTime(b), start + 100 * OneMillisecond, OneMillisecond / 10);
    EXPECT_NEAR(*Thread->GetNextRefreshTime(c), start + 200 * OneMillisecond, OneMillisecond / 10);
    DrainWorkers();

    // b and c due at the same moment: b, listed first, goes first.
    NewCalls();
    // Refreshed just now, so not due. The other two are 3000 ms old against an interval of 2000
    // ms.
    MakeDue(a, TestClock.Now());
    // c is set before b, so the order in which the records were written cannot be what puts b
    // first.
    MakeDue(c, TestClock.Now() - 3000 * OneMillisecond);
    MakeDue(b, TestClock.Now() - 3000 * OneMillisecond);
    TestClock.Advance(1);
    Pass();
    EXPECT_EQ(NewCalls(), QStringList{QStringLiteral("prices:2")});
}

TEST_F(MarketManagerTest, NothingWithinFiftyMillisecondsOfTheLastCall)
{
    // Even doubled for a quiet background market, 10 ms is well under 50, so the minimum gap is
    // what decides here.
    Manager->SetRefreshTime(10);
    auto a = AddMarket(1);
    Pass();
    TestClock.Advance(1);
    Pass();
    ASSERT_EQ(NewCalls(), QStringList{QStringLiteral("prices:1")});
    // Exactly 50 ms is still too soon; the gap has to be longer, as the pass at 51 ms shows. The
    // clock stood still during the call, so its end equals its start.
    TestClock.Advance(50);
    Pass();
    EXPECT_EQ(NewCalls(), QStringList()) << "50 ms after the call ended";
    TestClock.Advance(1);
    Pass();
    EXPECT_EQ(NewCalls(), QStringList{QStringLiteral("prices:1")});
}

TEST_F(MarketManagerTest, AWatchedMarketStartsAnHourBeforeItsStartUnlessShownOrActive)
{
    AppOptions().SetMWLStartRefreshingMarketIdx(3); // "1 hour before start time"
    auto a = AddMarket(1);
    const TDateTime start = TestClock.Now() + 2 * OneHour;
    a->MarketInfo().WriteLocked()->SetMarketStartTime(start);
    Pass();
    EXPECT_NEAR(*Thread->GetNextRefreshTime(a), start - OneHour, OneMillisecond / 10);
    EXPECT_EQ(NewCalls(), QStringList());

    // Shown in a market view: refreshed at once.
    a->AddListener(&ViewListener);
    EXPECT_LE(*Thread->GetNextRefreshTime(a), TestClock.Now());
    a->RemoveListener(&ViewListener);
    // The active market: the same.
    Manager->SetActiveMarket(a);
    EXPECT_LE(*Thread->GetNextRefreshTime(a), TestClock.Now());
    Manager->SetActiveMarket(nullptr);

    // One millisecond before the watching begins, and the step of 2 ms below lands one millisecond
    // after it.
    TestClock.SetNow(start - OneHour - OneMillisecond);
    Pass();
    EXPECT_EQ(NewCalls(), QStringList());
    TestClock.Advance(2);
    Pass();
    // The read may come in either of these two passes. The 1 ms between them is far below the 50
    // ms gap, so there cannot be two.
    TestClock.Advance(1);
    Pass();
    EXPECT_EQ(NewCalls(), QStringList{QStringLiteral("prices:1")});
}

TEST_F(MarketManagerTest, AWatchedMarketStopsWhenItTurnsInPlay)
{
    AppOptions().SetMWLStopRefreshingMarketIdx(1); // "when turns in-play"
    auto a = AddMarket(1);
    a->MarketInfo().WriteLocked()->SetMarketStartTime(TestClock.Now());
    EXPECT_TRUE(Thread->GetNextRefreshTime(a));
    // A delay other than 0 is what marks the market as in play. An empty next refresh time then
    // means that it is not refreshed any more.
    a->SetInplayDelay(5);
    EXPECT_FALSE(Thread->GetNextRefreshTime(a));
    a->AddListener(&ViewListener);
    EXPECT_TRUE(Thread->GetNextRefreshTime(a)) << "a shown market goes on";
    a->RemoveListener(&ViewListener);
}

TEST_F(MarketManagerTest, TenMinutesAfterTheStartGivesOneLastRefresh)
{
    AppOptions().SetMWLStopRefreshingMarketIdx(7); // "10 mins after start time"
    Manager->SetRefreshTime(100);
    auto a = AddMarket(1);
    const TDateTime start = TestClock.Now() - 10 * OneMinute;
    a->MarketInfo().WriteLocked()->SetMarketStartTime(start);
    // The stopping time is the clock's present moment, so this puts the last refresh one second
    // before it. A market whose last refresh lies before the stop still gets one after it.
    MakeDue(a, start + 10 * OneMinute - 1000 * OneMillisecond);
    TestClock.Advance(1);
    Pass();
    EXPECT_EQ(NewCalls(), QStringList{QStringLiteral("prices:1")});
    // Each step is far longer than the refresh interval, so only the stopping rule can keep these
    // passes quiet: the last refresh now lies after the stop.
    for (int i = 0; i < 5; ++i) {
        TestClock.Advance(1000);
        Pass();
    }
    EXPECT_EQ(NewCalls(), QStringList());
    EXPECT_FALSE(Thread->GetNextRefreshTime(a));
}

TEST_F(MarketManagerTest, ForcedBetsRefreshesComeEveryTwoHundredMillisecondsInsteadOfPrices)
{
    auto a = AddMarket(1);
    Pass();
    TestClock.Advance(1);
    // Only sets the request that ForceRefreshBets reports. The read itself is made by a later
    // pass, which clears it.
    a->AsyncRefreshBets();
    // Prices are a day overdue as well, and the bets still go first.
    MakeDue(a, TestClock.Now() - 1);
    Pass();
    EXPECT_EQ(NewCalls(), QStringList{QStringLiteral("bets:1")});
    EXPECT_FALSE(a->ForceRefreshBets());
    a->AsyncRefreshBets();
    // 199 ms after the last bets read is too soon for another, and the waiting request keeps
    // prices back too. The next step makes it 201 ms.
    TestClock.Advance(199);
    Pass();
    EXPECT_EQ(NewCalls(), QStringList());
    TestClock.Advance(2);
    Pass();
    EXPECT_EQ(NewCalls(), QStringList{QStringLiteral("bets:1")});
    TestClock.Advance(100);
    Pass();
    EXPECT_EQ(NewCalls(), QStringList{QStringLiteral("prices:1")}) << "prices again once no bets are asked for";
}

// ---------------------------------------------------------------------------
// Kinds of refresh

TEST_F(MarketManagerTest, InSimulationEveryOtherPriceRefreshReadsTradedVolumes)
{
    auto a = AddMarket(1);
    a->SetInSimulation(true);
    Pass();
    std::vector<bool> traded;
    // The first pass read no prices, so the log holds just these five reads. The alternation
    // starts with traded volumes.
    for (int i = 0; i < 5; ++i) {
        MakeDue(a, TestClock.Now() - 1);
        TestClock.Advance(1000);
        Pass();
    }
    for (const TRecordedCall& call : Calls())
        if (call.Kind == QLatin1String("prices"))
            traded.push_back(call.TradedVolume);
    EXPECT_EQ(traded, (std::vector<bool>{true, false, true, false, true}));
}

struct TTradedCase {
    const char* Name;
    bool UsesTradedOdds;
    // Total matched now, set against 100 when traded volumes were last read; 102 is therefore a
    // move of 2%.
    double Matched;
    // How long ago traded volumes were last read, in milliseconds.
    qint64 AgeMs;
    bool Traded;
};

TEST_F(MarketManagerTest, LiveMarketsReadTradedVolumesForAStrategyWhenVolumesMoved)
{
    // Two rules show here. Somewhere between 9 and 11 s after the last read, a move of 2% is
    // enough and 1% is not. By 301 s a move of 0.01 is enough and 0.008 is not. Neither applies
    // unless the strategy uses traded odds.
    const TTradedCase cases[] = {
        {"moved 2% 11 s ago", true, 102, 11000, true},
        {"no strategy using traded odds", false, 102, 11000, false},
        {"moved 2% 9 s ago", true, 102, 9000, false},
        {"moved 1% 11 s ago", true, 101, 11000, false},
        {"moved 0.01 301 s ago", true, 100.01, 301000, true},
        {"moved 0.008 301 s ago", true, 100.008, 301000, false},
    };
    int id = 1;
    for (const TTradedCase& c : cases) {
        auto market = AddMarket(id++);
        market->AddSelection(11);
        market->UsesTradedOdds = c.UsesTradedOdds;
        Pass();
        // The clock is moved before the volumes are set, so AgeMs is exact when the pass looks at
        // them.
        MakeDue(market, TestClock.Now() - 1);
        TestClock.Advance(1000);
        {
            // The braces end the write lock before the pass, which needs the selections itself.
            auto selections = market->Selections().WriteLocked();
            auto& selection = dynamic_cast<TContender&>(*selections->front());
            selection.SetTotalAmountMatched(c.Matched);
            selection.SetTradedVolumeTotalAmtMatched(100);
            selection.SetTradedVolumeRefreshTime(TestClock.Now() - c.AgeMs * OneMillisecond);
        }
        const size_t before = Calls().size();
        Pass();
        const auto calls = Calls();
        ASSERT_EQ(calls.size(), before + 1) << c.Name;
        EXPECT_EQ(calls.back().TradedVolume, c.Traded) << c.Name;
        // Removed so that the next case's pass has no other market to refresh and logs exactly one
        // call.
        Manager->RemoveMarket(market);
    }
}

struct TViewCase {
    const char* Name;
    bool HasView;
    int CurrentView;
    int BestPricesDepth;
    TPriceDisplay Mode;
    QStringList Calls; // two refreshes in a row
};

TEST_F(MarketManagerTest, TheViewSettingsChooseTheKindAndDepthOfPriceRefreshes)
{
    // The depth setting counts only in the grid; the ladder reads 3 levels although 5 is set.
    // Hybrid alternates, starting with the complete prices, which is why each case makes two
    // refreshes.
    const TViewCase cases[] = {
        {"no view settings", false, 0, 0, pdStandard, {QStringLiteral("prices3"), QStringLiteral("prices3")}},
        {"grid with 5 back and 3 lay columns", true, 0, 5, pdStandard,
         {QStringLiteral("prices5"), QStringLiteral("prices5")}},
        {"ladder, standard", true, 1, 5, pdStandard, {QStringLiteral("prices3"), QStringLiteral("prices3")}},
        {"ladder, hybrid", true, 1, 5, pdHybrid, {QStringLiteral("complete"), QStringLiteral("prices3")}},
        {"ladder, complete", true, 1, 5, pdComplete, {QStringLiteral("complete"), QStringLiteral("complete")}},
    };
    int id = 1;
    for (const TViewCase& c : cases) {
        auto market = AddMarket(id++);
        if (c.HasView)
            SetMarketRefreshInfo(market, c.CurrentView, c.BestPricesDepth, c.Mode);
        Pass();
        const size_t before = Calls().size();
        QStringList kinds;
        for (int i = 0; i < 2; ++i) {
            MakeDue(market, TestClock.Now() - 1);
            TestClock.Advance(1000);
            Pass();
        }
        const auto calls = Calls();
        for (size_t i = before; i < calls.size(); ++i)
            kinds.append(calls[i].Kind == QLatin1String("prices") ? QStringLiteral("prices%1").arg(calls[i].Depth)
                                                                   : calls[i].Kind);
        EXPECT_EQ(kinds, c.Calls) << c.Name;
        Manager->RemoveMarket(market);
        // The view settings are stored apart from the manager, so removing the market from its
        // list does not remove them.
        RemoveMarketRefreshInfo(market.get());
        EXPECT_FALSE(GetMarketRefreshInfo(market.get()));
    }
}

// ---------------------------------------------------------------------------
// Starting markets

TEST_F(MarketManagerTest, AMarketIsStartedWithItsDataThenItsPrices)
{
    auto a = AddMarket(1, false);
    Pass(); // a session, and the market due at once
    EXPECT_TRUE(Calls().empty());
    TestClock.Advance(1);
    Pass();
    // Waits with events being pumped, because part of the start is completed on this thread.
    ASSERT_TRUE(PumpUntil([&] { return a->Initialized(); }));
    EXPECT_FALSE(Thread->IsStarting(a.get()));
    EXPECT_EQ(a->GetListenerCount(), 0) << "the starter has gone";
    const auto calls = Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].Kind, QStringLiteral("market"));
    EXPECT_EQ(calls[1].Kind, QStringLiteral("prices"));
    EXPECT_EQ(calls[1].Depth, 3);
}

TEST_F(MarketManagerTest, AFailedStartIsKeptAndTheMarketNeverRefreshedAgain)
{
    auto a = AddMarket(1, false);
    Pass(); // the session
    // Any refusal but too many requests at once is final.
    std::dynamic_pointer_cast<TRecordingAPI>(SessionOf(a))->SetMarketError(QStringLiteral("No such market"), true);
    TestClock.Advance(100);
    Pass();
    ASSERT_TRUE(PumpUntil([&] { return !a->InitError().isEmpty(); }));
    EXPECT_EQ(a->InitError(), QStringLiteral("No such market"));
    EXPECT_FALSE(a->Initialized());
    // The stored error is what rules the market out from now on.
    EXPECT_FALSE(Thread->CanRefreshMarket(a));
    NewCalls();
    for (int i = 0; i < 5; ++i) {
        // 25 seconds in all, far beyond the delay after which a start is tried again.
        TestClock.Advance(5000);
        Pass();
    }
    EXPECT_EQ(NewCalls(), QStringList());
}

TEST_F(MarketManagerTest, AStartRefusedAsTooManyRequestsIsTriedAgainASecondLater)
{
    auto a = AddMarket(1, false);
    Pass(); // the session
    auto api = std::dynamic_pointer_cast<TRecordingAPI>(SessionOf(a));
    api->SetMarketError(QStringLiteral("TOO_MANY_REQUESTS:at most 3 order reads at a time"), true);
    TestClock.Advance(100);
    Pass();
    // A refusal of this kind stores no error on the market, so the end of the attempt is what to
    // wait for.
    ASSERT_TRUE(PumpUntil([&] { return !Thread->IsStarting(a.get()); }));
    EXPECT_TRUE(a->InitError().isEmpty());
    EXPECT_FALSE(a->Initialized());
    NewCalls();
    // 200 ms short of the retry delay; the 300 ms added below end up 100 ms past it.
    TestClock.Advance(TMarketManThread::StartRetryDelayMs - 200);
    Pass();
    EXPECT_EQ(NewCalls(), QStringList()) << "not again within the second";

    // An empty message makes the market read succeed again.
    api->SetMarketError({});
    TestClock.Advance(300);
    Pass();
    ASSERT_TRUE(PumpUntil([&] { return a->Initialized(); }));
    EXPECT_TRUE(a->InitError().isEmpty());
}

TEST_F(MarketManagerTest, AMarketRemovedWhileStartingKeepsItsSessionUntilTheStartCompletes)
{
    auto b = AddMarket(2, false);
    Pass();
    TestClock.Advance(1);
    Hold();
    // Leaves the start halfway, with its market read held.
    Thread->RefreshPass();
    ASSERT_TRUE(WaitForHeldCalls(1));
    ASSERT_TRUE(Thread->IsStarting(b.get()));
    Manager->RemoveMarket(b);
    // The running start still needs the session, so the removal puts off giving it back.
    EXPECT_FALSE(b->InReleaseSession());
    EXPECT_TRUE(SessionOf(b));
    Release();
    ASSERT_TRUE(PumpUntil([&] { return b->Initialized(); }));
    // Both conditions are needed: the market is also not giving its session back before that has
    // begun, and only the missing session shows that it is over.
    ASSERT_TRUE(PumpUntil([&] { return !b->InReleaseSession() && SessionOf(b) == nullptr; }));
    EXPECT_FALSE(Thread->IsStarting(b.get()));
}

// ---------------------------------------------------------------------------
// The manager around its thread

TEST_F(MarketManagerTest, TheGateIsOpenWhileTheListHoldsAMarket)
{
    EXPECT_FALSE(Thread->GateOpen());
    auto a = AddMarket(1);
    // The gate follows the list at once, without a pass in between.
    EXPECT_TRUE(Thread->GateOpen());
    Manager->RemoveMarket(a);
    EXPECT_FALSE(Thread->GateOpen());
    Manager->SetSessionToken(QStringLiteral("abc"));
    EXPECT_EQ(Manager->SessionToken(), QStringLiteral("abc"));
    Manager->SetRefreshTime(1500);
    EXPECT_EQ(Manager->RefreshTime(), 1500);
}

TEST_F(MarketManagerTest, APassWithoutALoginSessionFailsAndTheNextOneRetries)
{
    ClearGlobalSessionToken();
    auto a = AddMarket(1);
    // RefreshPass lets the error out, while RunPass below keeps it in, so one failed pass does not
    // stop the following ones.
    EXPECT_THROW(Thread->RefreshPass(), Exception);
    Thread->RunPass();
    EXPECT_TRUE(Thread->Sessions().empty());
    SetGlobalSessionToken(QStringLiteral("token"));
    Thread->RunPass();
    // The market was still listed, so the next pass gives it a session without its being added
    // again.
    EXPECT_EQ(Thread->Sessions().size(), 1u);
}

} // namespace
