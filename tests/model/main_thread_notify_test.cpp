/*
 * Checks that work started on a worker thread reports its completion on the right thread, with the
 * right sender, data and exception, and that notifications, contexts and shutdown keep to their
 * rules. Start wraps a piece of work so that the six ways of starting it fill the same record,
 * which the test then reads. The test thread plays the main thread: queued and synchronised calls
 * make progress when it pumps its queue, so a test chooses between plain waiting and pumping.
 * Shutdown closes the workers for later callers too, so tests that use it reopen them.
 */
#include "notify_fixture.h"

#include <model/main_thread_notify.h>

#include <tests/support/test_support.h>

#include <gtest/gtest.h>

#include <QObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <latch>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Waits (without running the event loop) until the thread's run has ended.
bool WaitFinished(const TThreadBase& thread, int timeoutMs = WaitMs)
{
    // A worker with a synchronised completion needs the main thread, so it cannot end under this
    // wait until that completion has run; pump first.
    return WaitFor([&thread] { return thread.Finished(); }, timeoutMs);
}

// A one-shot gate a worker can wait at.
class TGate {
public:
    void Open()
    {
        // FOpen changes under the lock, so a waiter cannot test it and then miss the notification.
        std::lock_guard lock(FLock);
        FOpen = true;
        FChanged.notify_all();
    }
    void Wait()
    {
        std::unique_lock lock(FLock);
        // The predicate covers spurious wake-ups and a gate opened before the wait began. Nothing
        // sets FOpen back, so later waits return at once.
        FChanged.wait(lock, [this] { return FOpen; });
    }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FOpen = false;
};

// sNone passes no completion, the others do, and the two sData values also hand a caller's pointer
// through to the completion.
enum TStarter { sNone, sQueued, sSynced, sThenComplete, sDataQueued, sDataSynced };

// Starts `work` with one of the six starters and a completion that records
// into `seen`.
struct TSeen {
    // Keeps its default id if the work did not run; tests rely on that.
    std::thread::id WorkThread;
    // Not owned: the caller must keep the returned shared_ptr while a completion can still arrive,
    // as the completion calls Finished() through this pointer.
    TThreadBase* Thread = nullptr;
    std::thread::id CompleteThread;
    TObject* Sender = nullptr;
    bool HadError = false;
    QString ErrorClass;
    QString ErrorMessage;
    int ErrorCode = -1;
    // Kept for comparing addresses; the exception may be gone by the time the test reads it, so it
    // must not be dereferenced.
    const void* ErrorObject = nullptr;
    bool ThreadFinishedAtCompletion = true;
    void* Data = nullptr;
    // Raised last by the completion. The fields it fills are not atomic, so a test reads them
    // after it has seen this count go up.
    std::atomic<int> Completions{0};
};

// Adapts one work function and one recorder to the signatures of the six starters. The thread and
// its completion refer to seen, so it must outlive both, while work is copied. The data pointer
// reaches the two sData starters and is ignored by the rest.
std::shared_ptr<TThreadBase> Start(TStarter starter, const TWorkContext& context, TSeen& seen,
                                   std::function<void()> work, void* data = nullptr)
{
    auto record = [&seen](TObject* sender, void* aData, const Exception* ex) {
        seen.CompleteThread = std::this_thread::get_id();
        seen.Sender = sender;
        seen.HadError = ex != nullptr;
        if (ex) {
            seen.ErrorClass = ex->ClassName();
            seen.ErrorMessage = ex->Message();
            seen.ErrorObject = ex;
            if (const auto* test = dynamic_cast<const ETestError*>(ex))
                seen.ErrorCode = test->Code;
        }
        // Relies on exec having set seen.Thread, as a completion follows its work.
        seen.ThreadFinishedAtCompletion = seen.Thread->Finished();
        seen.Data = aData;
        seen.Completions.fetch_add(1);
    };
    auto exec = [&seen, work](TObject* sender) {
        seen.WorkThread = std::this_thread::get_id();
        // The work gets the thread itself as sender, even with starters whose completion gets
        // null.
        seen.Thread = dynamic_cast<TThreadBase*>(sender);
        work();
    };
    auto end = [record](TObject* sender, const Exception* ex) { record(sender, nullptr, ex); };
    auto dataExec = [exec](TObject* sender, void*) { exec(sender); };
    std::shared_ptr<TThreadBase> thread;
    switch (starter) {
    case sNone:
        thread = ExecInWorkerThread(context, exec);
        break;
    case sQueued:
        thread = ExecInWorkerThreadQueued(context, exec, end);
        break;
    case sSynced:
        thread = ExecInWorkerThreadSynced(context, exec, end);
        break;
    case sThenComplete:
        thread = ExecInWorkerThreadThenComplete(context, exec, end);
        break;
    case sDataQueued:
        thread = ExecDataInWorkThreadQueued(context, data, dataExec, record);
        break;
    case sDataSynced:
        thread = ExecDataInWorkThreadSynced(context, data, dataExec, record);
        break;
    }
    return thread;
}

// One row of expectations per starter and outcome. RaisedObject is checked in failing rows, as the
// others have no exception to compare.
struct TDeliveryCase {
    const char* Name;
    TStarter Starter;
    bool Fails;
    bool OnMainThread;
    bool SenderIsThread;
    bool RaisedObject; // the raised exception itself, not a copy
    bool WorkerWaits;  // the worker's run ends only after the completion
};

class DeliveryTable : public ::testing::TestWithParam<TDeliveryCase> {};

} // namespace

TEST_P(DeliveryTable, CompletionGetsThreadSenderAndException)
{
    const TDeliveryCase& c = GetParam();
    TSeen seen;
    int data = 7;
    QObject context;
    // The raised exception is kept alive, so a copy can never take its address.
    std::mutex raisedLock;
    std::exception_ptr raised;
    const auto thread = Start(
        c.Starter, &context, seen,
        [&] {
            if (!c.Fails)
                return;
            // Caught here to keep a pointer to the raised object, then passed on with a bare
            // throw, which rethrows that same object and not a copy. The address comparison at the
            // end depends on this.
            try {
                // A derived class, so a copy cut down to its base would fail the class name check.
                throw ETestDerivedError(QStringLiteral("x"), 42);
            } catch (...) {
                std::lock_guard lock(raisedLock);
                raised = std::current_exception();
                throw;
            }
        },
        &data);

    // True for QueuedOk; false for SyncedOk, where the worker waits, and for ThenCompleteOk, which
    // completes on the worker.
    const bool queued = c.OnMainThread && !c.WorkerWaits;
    if (queued) {
        // A queued completion never holds the worker back.
        ASSERT_TRUE(WaitFinished(*thread));
        EXPECT_EQ(seen.Completions.load(), 0);
    }
    ASSERT_TRUE(PumpUntil([&] { return seen.Completions.load() == 1; }));
    ASSERT_TRUE(WaitFinished(*thread));
    // Runs whatever is still queued, so that a second completion would show up in the count.
    ASSERT_TRUE(DrainMainThreadQueue());
    EXPECT_EQ(seen.Completions.load(), 1) << "exactly one completion";

    EXPECT_EQ(seen.CompleteThread == std::this_thread::get_id(), c.OnMainThread);
    if (!c.OnMainThread) {
        EXPECT_EQ(seen.CompleteThread, seen.WorkThread);
    }
    // The synchronised starters pass the thread as sender; the rest pass null.
    EXPECT_EQ(seen.Sender, c.SenderIsThread ? static_cast<TObject*>(thread.get()) : nullptr);
    // In queued rows the worker was seen to end before the pumping began, hence true. In the
    // others the completion runs within the worker's run, hence false.
    EXPECT_EQ(seen.ThreadFinishedAtCompletion, !c.WorkerWaits && queued);
    EXPECT_EQ(seen.HadError, c.Fails);
    if (c.Fails) {
        // Compares the end of the name, so a namespace prefix does no harm.
        EXPECT_TRUE(seen.ErrorClass.endsWith(QStringLiteral("ETestDerivedError"))) << qPrintable(seen.ErrorClass);
        EXPECT_EQ(seen.ErrorMessage, QStringLiteral("x"));
        std::lock_guard lock(raisedLock);
        // For example, QueuedFails expects a copy at another address and SyncedFails the raised
        // object itself.
        EXPECT_EQ(seen.ErrorObject == ExceptionObject(raised), c.RaisedObject);
    }
    if (c.Starter == sDataQueued || c.Starter == sDataSynced) {
        EXPECT_EQ(seen.Data, &data);
    }
}

// The row names become part of the test names, so they must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(
    Starters, DeliveryTable,
    ::testing::Values(
        // name, starter, fails, on main thread, sender is thread, raised object, worker waits
        TDeliveryCase{"QueuedOk", sQueued, false, true, false, false, false},
        TDeliveryCase{"QueuedFails", sQueued, true, true, false, false, false},
        TDeliveryCase{"SyncedOk", sSynced, false, true, true, true, true},
        TDeliveryCase{"SyncedFails", sSynced, true, true, true, true, true},
        TDeliveryCase{"ThenCompleteOk", sThenComplete, false, false, false, true, true},
        TDeliveryCase{"ThenCompleteFails", sThenComplete, true, false, false, true, true},
        TDeliveryCase{"DataQueuedOk", sDataQueued, false, true, false, false, false},
        TDeliveryCase{"DataQueuedFails", sDataQueued, true, true, false, false, false},
        TDeliveryCase{"DataSyncedOk", sDataSynced, false, true, true, true, true},
        TDeliveryCase{"DataSyncedFails", sDataSynced, true, true, true, true, true}),
    [](const ::testing::TestParamInfo<TDeliveryCase>& row) { return std::string(row.param.Name); });

TEST(WorkerThreads, FailingWorkWithoutCompletionDeliversNothing)
{
    // The failure has no completion to go to and is expected to vanish: the application handler
    // must not see it either.
    TRecordingExceptionHandler handler;
    TSeen seen;
    const auto thread = Start(sNone, TWorkContext::Unbound(), seen,
                              [] { throw ETestError(QStringLiteral("lost")); });
    ASSERT_TRUE(WaitFinished(*thread));
    ASSERT_TRUE(DrainMainThreadQueue());
    EXPECT_EQ(seen.WorkThread == std::thread::id(), false) << "the work ran";
    EXPECT_EQ(seen.Completions.load(), 0);
    EXPECT_TRUE(handler.Seen().isEmpty());
}

TEST(WorkerThreads, ForeignFailuresAreDeliveredAsExceptionsUnknownOnesNot)
{
    // The name does not get in the way of the library: before :: the compiler looks for namespaces
    // and types, not variables, so std::runtime_error below still resolves.
    TSeen std;
    const auto stdThread = Start(sQueued, TWorkContext::Unbound(), std,
                                 [] { throw std::runtime_error("disk full"); });
    ASSERT_TRUE(PumpUntil([&] { return std.Completions.load() == 1; }));
    EXPECT_TRUE(std.HadError);
    EXPECT_EQ(std.ErrorMessage, QStringLiteral("disk full"));

    TSeen unknown;
    // A thrown int is no exception class, so this failure is dropped: no completion arrives, even
    // after the queue is drained.
    const auto unknownThread = Start(sQueued, TWorkContext::Unbound(), unknown, [] { throw 5; });
    ASSERT_TRUE(WaitFinished(*unknownThread));
    ASSERT_TRUE(DrainMainThreadQueue());
    EXPECT_EQ(unknown.Completions.load(), 0);
}

// A completion that fails is reported to the application exception handler,
// wherever it runs, and the worker still ends.
TEST(WorkerThreads, FailingCompletionGoesToTheApplicationHandler)
{
    for (TStarter starter : {sQueued, sSynced, sThenComplete, sDataQueued, sDataSynced}) {
        SCOPED_TRACE(static_cast<int>(starter));
        TRecordingExceptionHandler handler;
        std::atomic<bool> called{false};
        const TEndEvent fail = [&](TObject*, const Exception*) {
            called.store(true);
            throw ETestError(QStringLiteral("completion broke"));
        };
        const TEndDataEvent failData = [&](TObject*, void*, const Exception*) {
            called.store(true);
            throw ETestError(QStringLiteral("completion broke"));
        };
        const TNotifyEvent work = [](TObject*) {};
        const TDataEvent dataWork = [](TObject*, void*) {};
        std::shared_ptr<TThreadBase> thread;
        switch (starter) {
        case sQueued:
            thread = ExecInWorkerThreadQueued(TWorkContext::Unbound(), work, fail);
            break;
        case sSynced:
            thread = ExecInWorkerThreadSynced(TWorkContext::Unbound(), work, fail);
            break;
        case sThenComplete:
            thread = ExecInWorkerThreadThenComplete(TWorkContext::Unbound(), work, fail);
            break;
        case sDataQueued:
            thread = ExecDataInWorkThreadQueued(TWorkContext::Unbound(), nullptr, dataWork, failData);
            break;
        // Reached by sDataSynced, the one value of the loop without its own case.
        default:
            thread = ExecDataInWorkThreadSynced(TWorkContext::Unbound(), nullptr, dataWork, failData);
            break;
        }
        // Pumps instead of just waiting, since a synchronised worker cannot finish until the main
        // thread has run its completion.
        ASSERT_TRUE(PumpUntil([&] { return called.load() && thread->Finished(); }));
        ASSERT_TRUE(PumpUntil([&] { return handler.Seen().size() == 1; }));
        EXPECT_TRUE(handler.Seen().first().endsWith(QStringLiteral("ETestError: completion broke")))
            << qPrintable(handler.Seen().first());
    }
}

namespace {

// Records its index when run and counts its own destruction, so a test can tell running from
// freeing. The order vector has no lock: it is written on the main thread and must not be touched
// elsewhere meanwhile.
class TRecordNotify : public TMainThreadNotify {
public:
    TRecordNotify(TWorkContext context, std::vector<int>& order, int index,
                  std::atomic<int>* freed = nullptr, bool fail = false)
        : TMainThreadNotify(std::move(context))
        , FOrder(order)
        , FIndex(index)
        , FFreed(freed)
        , FFail(fail)
    {
    }
    // Runs after DoNotify, also when that threw, so a test that waits for this count knows the
    // notification is done with.
    ~TRecordNotify() override
    {
        if (FFreed)
            FFreed->fetch_add(1);
    }

protected:
    void DoNotify() override
    {
        // Recorded before the throw, so a failing notification still shows in the order.
        FOrder.push_back(FIndex);
        if (FFail)
            throw ETestError(QStringLiteral("notify %1 failed").arg(FIndex));
    }

private:
    std::vector<int>& FOrder;
    int FIndex;
    std::atomic<int>* FFreed;
    bool FFail;
};

} // namespace

TEST(MainThreadNotify, RunsAtOnceOnTheUiThreadAndQueuedElsewhere)
{
    std::vector<int> order;
    std::atomic<int> freed{0};
    // On the main thread the action runs inside the call, so the checks below need no pumping.
    TMainThreadNotify::Notify(
        std::make_unique<TRecordNotify>(TWorkContext::Unbound(), order, 1, &freed));
    EXPECT_EQ(order, std::vector<int>{1}) << "ran before Notify returned";
    EXPECT_EQ(freed.load(), 1);

    // From another thread Notify posts and returns; if it waited for the main thread, the join
    // below would hang.
    std::thread worker([&] {
        TMainThreadNotify::Notify(
            std::make_unique<TRecordNotify>(TWorkContext::Unbound(), order, 2, &freed));
    });
    worker.join();
    // The worker has returned and this thread has not run its queue yet.
    EXPECT_EQ(order, std::vector<int>{1});
    ASSERT_TRUE(PumpUntil([&] { return freed.load() == 2; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(MainThreadNotify, ActionFailureOnTheUiThreadReachesTheCaller)
{
    std::vector<int> order;
    std::atomic<int> freed{0};
    // Run directly, the action has a caller to throw to, and the object must still be freed.
    EXPECT_THROW(TMainThreadNotify::Notify(std::make_unique<TRecordNotify>(
                     TWorkContext::Unbound(), order, 1, &freed, true)),
                 ETestError);
    EXPECT_EQ(freed.load(), 1) << "freed all the same";
}

TEST(MainThreadNotify, ManyPostsFromOneWorkerRunInOrder)
{
    constexpr int count = 3000;
    std::vector<int> order;
    std::atomic<int> freed{0};
    std::thread worker([&] {
        for (int i = 0; i < count; ++i) {
            TMainThreadNotify::Notify(
                std::make_unique<TRecordNotify>(TWorkContext::Unbound(), order, i, &freed));
        }
    });
    // The join comes before the pumping, so all 3000 notifications are queued before the first one
    // runs.
    worker.join();
    ASSERT_TRUE(PumpUntil([&] { return freed.load() == count; }, 20000));
    ASSERT_EQ(order.size(), static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(order[static_cast<size_t>(i)], i);
}

// A failing queued action must not reach Qt's event loop: the handler gets
// it, the object is freed and the queue goes on.
TEST(MainThreadNotify, QueuedActionFailureGoesToTheHandler)
{
    TRecordingExceptionHandler handler;
    std::vector<int> order;
    std::atomic<int> freed{0};
    std::thread worker([&] {
        TMainThreadNotify::Notify(
            std::make_unique<TRecordNotify>(TWorkContext::Unbound(), order, 1, &freed, true));
        TMainThreadNotify::Notify(
            std::make_unique<TRecordNotify>(TWorkContext::Unbound(), order, 2, &freed));
    });
    worker.join();
    // Reaching 2 shows that the failure of the first notification did not stop the second.
    ASSERT_TRUE(PumpUntil([&] { return freed.load() == 2; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    ASSERT_EQ(handler.Seen().size(), 1);
    EXPECT_TRUE(handler.Seen().first().endsWith(QStringLiteral("ETestError: notify 1 failed")));
}

// Every starter takes a context; a completion whose context has gone is
// dropped instead of reaching a destroyed object.
TEST(WorkContext, CompletionIsDroppedWhenTheContextHasGone)
{
    struct TCase {
        const char* Name;
        TStarter Starter;
        bool WeakContext;
    };
    const TCase cases[] = {
        {"queued, QObject", sQueued, false},     {"queued, weak", sQueued, true},
        {"synced, QObject", sSynced, false},     {"synced, weak", sSynced, true},
        {"data queued, QObject", sDataQueued, false}, {"data synced, weak", sDataSynced, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSeen seen;
        TGate workMayEnd;
        std::latch workStarted(1);
        auto object = std::make_unique<QObject>();
        auto owner = std::make_shared<int>(1);
        const TWorkContext context =
            c.WeakContext ? TWorkContext(std::weak_ptr<int>(owner)) : TWorkContext(object.get());
        const auto thread = Start(c.Starter, context, seen, [&] {
            workStarted.count_down();
            workMayEnd.Wait();
        });
        // A context gone before the start would skip the work, so the test first waits for the
        // work to begin.
        workStarted.wait();
        if (c.WeakContext)
            owner.reset(); // the worker's hold keeps it alive until the work ends
        else
            object.reset();
        workMayEnd.Open();
        // A synchronised completion needs the event loop to let its worker go.
        ASSERT_TRUE(PumpUntil([&] { return thread->Finished(); }));
        ASSERT_TRUE(DrainMainThreadQueue());
        EXPECT_EQ(seen.Completions.load(), 0);
    }
}

TEST(WorkContext, LiveContextsGetTheirCompletion)
{
    QObject object;
    auto owner = std::make_shared<int>(1);
    const TWorkContext contexts[] = {TWorkContext(&object), TWorkContext(owner),
                                     TWorkContext(std::weak_ptr<int>(owner)),
                                     TWorkContext::Unbound()};
    for (const TWorkContext& context : contexts) {
        TSeen seen;
        const auto thread = Start(sQueued, context, seen, [] {});
        ASSERT_TRUE(PumpUntil([&] { return seen.Completions.load() == 1; }));
    }
}

// A weak context is held while the work runs: the owner letting go mid-work
// does not destroy the object under the work; it dies when the work is done,
// and the completion finds it gone.
TEST(WorkContext, WeakContextStaysAliveDuringTheWorkAndIsNotRunWhenGone)
{
    struct TProbe {
        explicit TProbe(std::atomic<bool>* destroyedFlag)
            : Destroyed(destroyedFlag)
        {
        }
        ~TProbe() { Destroyed->store(true); }
        std::atomic<bool>* Destroyed;
    };
    std::atomic<bool> destroyed{false};
    auto owner = std::make_shared<TProbe>(&destroyed);
    // Starts as true, so the check below also fails if the work did not run.
    std::atomic<bool> destroyedDuringWork{true};
    TGate ownerLetGo;
    TSeen seen;
    // sThenComplete runs its completion on the worker, so waiting for the thread is enough and no
    // queue has to be pumped. Though built from a shared_ptr, the context must not keep the object
    // alive once the work is done.
    const auto thread = Start(sThenComplete, TWorkContext(owner), seen, [&] {
        ownerLetGo.Wait();
        destroyedDuringWork.store(destroyed.load());
    });
    owner.reset();
    ownerLetGo.Open();
    ASSERT_TRUE(WaitFinished(*thread));
    EXPECT_FALSE(destroyedDuringWork.load());
    EXPECT_TRUE(destroyed.load());
    EXPECT_EQ(seen.Completions.load(), 0) << "nobody but the work held it";

    // A context that has gone before the thread runs: no work at all.
    TSeen skipped;
    // A default weak_ptr has expired from the start.
    const auto skippedThread = Start(sQueued, TWorkContext(std::weak_ptr<TProbe>()), skipped,
                                     [] { ADD_FAILURE() << "work ran for a dead context"; });
    ASSERT_TRUE(WaitFinished(*skippedThread));
    ASSERT_TRUE(DrainMainThreadQueue());
    EXPECT_EQ(skipped.WorkThread, std::thread::id());
    EXPECT_EQ(skipped.Completions.load(), 0);
}

TEST(WorkerThreads, SyncOnMainThreadRaisesTheCallsFailureInTheCaller)
{
    std::atomic<bool> caught{false};
    std::atomic<bool> ranOnMain{false};
    std::thread worker([&] {
        try {
            // Blocks the worker until the main thread has run the call, then throws the call's
            // exception here.
            SyncOnMainThread([&] {
                ranOnMain.store(IsMainThread());
                throw ETestError(QStringLiteral("sync failed"));
            });
        } catch (const ETestError& e) {
            caught.store(e.Message() == QStringLiteral("sync failed"));
        }
    });
    // Pumping has to come before the join: the worker waits for the main thread, so joining first
    // would deadlock.
    ASSERT_TRUE(PumpUntil([&] { return caught.load(); }));
    worker.join();
    EXPECT_TRUE(ranOnMain.load());
    EXPECT_TRUE(IsMainThread());
}

TEST(WorkerThreads, AThreadStartsOnlyOnce)
{
    // Built by hand, because the starter functions also start the thread and the test needs to
    // call StartThread twice itself.
    auto thread = std::make_shared<TWorkerThread>(TWorkContext::Unbound());
    std::atomic<int> runs{0};
    thread->SetExecEvent([&](TObject*) { runs.fetch_add(1); });
    StartThread(thread);
    EXPECT_THROW(StartThread(thread), Exception);
    ASSERT_TRUE(WaitFinished(*thread));
    EXPECT_EQ(runs.load(), 1);
}

// Shutdown refuses new work, asks running work to stop and waits for it,
// running synchronised completions itself so that none of them deadlocks.
TEST(WorkerThreads, ShutdownStopsAndWaitsForRunningWork)
{
    std::atomic<int> completions{0};
    std::vector<std::shared_ptr<TWorkerThread>> threads;
    std::latch started(3);
    for (int i = 0; i < 3; ++i) {
        threads.push_back(ExecInWorkerThreadSynced(
            TWorkContext::Unbound(),
            [&](TObject* sender) {
                started.count_down();
                auto* self = dynamic_cast<TThreadBase*>(sender);
                // The work has to poll for the stop request that shutdown sets; it would loop on
                // without it.
                while (!self->Terminated())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            },
            [&](TObject* sender, const Exception*) {
                EXPECT_TRUE(IsMainThread());
                EXPECT_TRUE(dynamic_cast<TThreadBase*>(sender)->Terminated());
                completions.fetch_add(1);
            }));
    }
    // Waits until the three works have begun, so that shutdown meets running work.
    started.wait();
    // At least 3, as threads of earlier tests may still be winding down.
    EXPECT_GE(RunningWorkerThreadCount(), 3);
    // Blocks the main thread, and yet the completions run on it: their count reaches 3 with no
    // pumping in between.
    EXPECT_TRUE(ShutdownWorkerThreads(10000));
    EXPECT_EQ(completions.load(), 3);
    EXPECT_EQ(RunningWorkerThreadCount(), 0);
    for (const auto& thread : threads)
        EXPECT_TRUE(thread->Finished());

    EXPECT_THROW(ExecInWorkerThread(TWorkContext::Unbound(), [](TObject*) {}), Exception);
    // The refusal lasts until this call; without it the tests that follow could not start a
    // worker.
    ReopenWorkerThreads();
    std::atomic<bool> ran{false};
    const auto after = ExecInWorkerThread(TWorkContext::Unbound(), [&](TObject*) { ran.store(true); });
    ASSERT_TRUE(WaitFinished(*after));
    EXPECT_TRUE(ran.load());
    ASSERT_TRUE(DrainMainThreadQueue()) << "the queued entries of the drained calls are harmless";
}

TEST(WorkerThreads, ShutdownGivesUpAfterItsTimeOut)
{
    TGate release;
    const auto stubborn = ExecInWorkerThread(TWorkContext::Unbound(), [&](TObject*) { release.Wait(); });
    // The work does not look at Terminated, so the 50 ms run out and the call gives up with false,
    // leaving the stop request set.
    EXPECT_FALSE(ShutdownWorkerThreads(50));
    EXPECT_TRUE(stubborn->Terminated());
    release.Open();
    ASSERT_TRUE(WaitFinished(*stubborn));
    // A second shutdown may follow one that timed out, and it succeeds now that the work has
    // ended.
    EXPECT_TRUE(ShutdownWorkerThreads(5000)) << "joins it now";
    ReopenWorkerThreads();
}
