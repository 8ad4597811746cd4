#include <model/main_thread_notify.h>

#include <model/exception.h>

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

// ---------------------------------------------------------------------------
// The user-interface thread's queue

bool IsMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

namespace {

// The queue of calls for the user-interface thread. Calls wait in a deque of
// our own and a single Qt event wakes the thread to run them: the deque's
// standard mutex orders the hand-over (visible to ThreadSanitizer, unlike
// Qt's own posting), and one queue for every call keeps them in FIFO order.
// Guards the making of the queue, which may happen on a worker thread.
std::mutex& QueueCreationLock()
{
    static std::mutex lock;
    return lock;
}

// Set while this thread makes the queue, holding the creation lock.
thread_local bool tMakingQueue = false;

class TMainThreadQueue final : public QObject {
public:
    static TMainThreadQueue& Instance()
    {
        static TMainThreadQueue* queue = nullptr;
        std::lock_guard lock(QueueCreationLock());
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            throw Exception(QStringLiteral("No application object runs the user-interface thread"));
        if (!queue || queue->FApp != app) {
            // Made on whichever thread asks first, then handed to the
            // user-interface thread, where its events are delivered. It is
            // never deleted: workers may still reach it at exit.
            tMakingQueue = true;
            queue = new TMainThreadQueue(app);
            if (queue->thread() != app->thread())
                queue->moveToThread(app->thread());
            tMakingQueue = false;
        }
        return *queue;
    }

    void Post(std::function<void()> call)
    {
        std::lock_guard lock(FLock);
        FCalls.push_back(std::move(call));
        if (!FWakePosted) {
            FWakePosted = true;
            QCoreApplication::postEvent(this, new QEvent(WakeEvent()));
        }
    }

protected:
    bool event(QEvent* e) override
    {
        // The queue may have been made on a worker and the wake-up was posted
        // under FLock: taking both locks first orders the hand-over of the
        // queue and of the event object, which Qt's posting hides from the
        // thread checker. Events Qt sends while this thread makes the queue
        // (moving it to the user-interface thread) come under the creation
        // lock already.
        if (!tMakingQueue) {
            std::lock_guard creation(QueueCreationLock());
        }
        {
            std::lock_guard lock(FLock);
        }
        if (e->type() != WakeEvent())
            return QObject::event(e);
        Drain();
        return true;
    }

private:
    explicit TMainThreadQueue(QCoreApplication* app)
        : FApp(app)
    {
        // Calls that can no longer run are freed with the application (a
        // worker waiting for a synchronised one is released then).
        QObject::connect(app, &QObject::destroyed, this, [this] { Discard(); },
                         Qt::DirectConnection);
    }

    void Discard()
    {
        std::deque<std::function<void()>> dropped;
        {
            std::lock_guard lock(FLock);
            dropped.swap(FCalls);
        }
    }

    static QEvent::Type WakeEvent()
    {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }

    void Drain()
    {
        // Runs the calls that are waiting now; calls queued meanwhile post a
        // new wake-up and run on the loop's next turn (also from a nested
        // event loop inside one of these calls).
        std::size_t waiting = 0;
        {
            std::lock_guard lock(FLock);
            FWakePosted = false;
            waiting = FCalls.size();
        }
        for (; waiting > 0; --waiting) {
            std::function<void()> call;
            {
                std::lock_guard lock(FLock);
                if (FCalls.empty())
                    return;
                call = std::move(FCalls.front());
                FCalls.pop_front();
            }
            try {
                call();
            } catch (...) {
                HandleApplicationException(std::current_exception());
            }
            // What the call holds is freed here, on this thread.
        }
    }

    QCoreApplication* FApp;
    std::mutex FLock;
    std::deque<std::function<void()>> FCalls;
    bool FWakePosted = false;
};

void PostToMainThread(std::function<void()> call)
{
    TMainThreadQueue::Instance().Post(std::move(call));
}

// One synchronised call: the worker waits until the user-interface thread (or
// a shutdown waiting there) has run it, or until it can never run.
struct TSyncCall {
    std::function<void()> Call;
    std::mutex Lock;
    std::condition_variable Done;
    bool Claimed = false;
    bool Finished = false;
    std::exception_ptr Error;
};

} // namespace

void QueueOnMainThread(std::function<void()> call)
{
    PostToMainThread(std::move(call));
}

// ---------------------------------------------------------------------------
// Worker tracking

class TWorkerThreadRegistry {
public:
    static TWorkerThreadRegistry& Instance()
    {
        // Never destroyed: threads still running at exit must not meet a dead
        // registry.
        static auto* registry = new TWorkerThreadRegistry;
        return *registry;
    }

    void Start(const std::shared_ptr<TThreadBase>& thread)
    {
        if (!thread)
            throw Exception(QStringLiteral("No thread to start"));
        std::unique_lock lock(FLock);
        if (FShutDown)
            throw Exception(QStringLiteral("Worker threads are shut down: no new work is started"));
        if (thread->FStarted)
            throw Exception(QStringLiteral("The thread has been started already"));
        TThreadBase* key = thread.get();
        // Held from here, so the owner letting go before the thread runs does
        // not take the context away from the work.
        thread->FWorkHold = thread->FContext.Hold();
        TEntry& entry = FRunning[key];
        entry.Thread = thread;
        try {
            // Created under the lock: the thread's last step takes the lock and
            // must find its handle stored.
            entry.Handle = std::thread(&TWorkerThreadRegistry::ThreadMain, this, key);
        } catch (const std::system_error& e) {
            FRunning.erase(key);
            thread->FWorkHold = {};
            throw Exception(QStringLiteral("Cannot start a worker thread: ") +
                            QString::fromLocal8Bit(e.what()));
        }
        thread->FStarted = true;
    }

    int RunningCount()
    {
        std::lock_guard lock(FLock);
        return static_cast<int>(FRunning.size());
    }

    bool Shutdown(int timeoutMs)
    {
        const bool onMainThread = IsMainThread();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::unique_lock lock(FLock);
        FShutDown = true;
        for (auto& [key, entry] : FRunning)
            entry.Thread->Terminate();
        while (true) {
            // A worker waiting for a synchronised call would wait for us
            // forever: run those calls here.
            while (onMainThread && !FSyncCalls.empty()) {
                std::shared_ptr<TSyncCall> call = std::move(FSyncCalls.front());
                FSyncCalls.pop_front();
                lock.unlock();
                RunSyncCall(call);
                lock.lock();
            }
            if (FRunning.empty())
                break;
            if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline)
                break;
            auto wake = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
            if (timeoutMs >= 0 && deadline < wake)
                wake = deadline;
            FChanged.wait_until(lock, wake);
        }
        const bool allEnded = FRunning.empty();
        std::vector<std::thread> ended = std::move(FEnded);
        FEnded.clear();
        lock.unlock();
        for (std::thread& handle : ended)
            handle.join();
        return allEnded;
    }

    void Reopen()
    {
        std::vector<std::thread> ended;
        {
            std::lock_guard lock(FLock);
            FShutDown = false;
            ended = std::move(FEnded);
            FEnded.clear();
        }
        for (std::thread& handle : ended)
            handle.join();
    }

    void AddSyncCall(const std::shared_ptr<TSyncCall>& call)
    {
        std::lock_guard lock(FLock);
        FSyncCalls.push_back(call);
        FChanged.notify_all();
    }

    void RemoveSyncCall(const std::shared_ptr<TSyncCall>& call)
    {
        std::lock_guard lock(FLock);
        for (auto it = FSyncCalls.begin(); it != FSyncCalls.end(); ++it) {
            if (*it == call) {
                FSyncCalls.erase(it);
                return;
            }
        }
    }

    // Runs the call unless the queue or a shutdown has claimed it already.
    static void RunSyncCall(const std::shared_ptr<TSyncCall>& call)
    {
        {
            std::lock_guard lock(call->Lock);
            if (call->Claimed)
                return;
            call->Claimed = true;
        }
        Instance().RemoveSyncCall(call);
        std::exception_ptr error;
        try {
            call->Call();
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard lock(call->Lock);
        call->Error = error;
        call->Finished = true;
        call->Done.notify_all();
    }

    // The call will never run (its queue entry was discarded): release the
    // waiting worker with an error.
    static void AbandonSyncCall(const std::shared_ptr<TSyncCall>& call)
    {
        {
            std::lock_guard lock(call->Lock);
            if (call->Claimed)
                return;
            call->Claimed = true;
            call->Error = std::make_exception_ptr(
                Exception(QStringLiteral("The user-interface thread ended before a synchronised call ran")));
            call->Finished = true;
            call->Done.notify_all();
        }
        Instance().RemoveSyncCall(call);
    }

private:
    struct TEntry {
        std::shared_ptr<TThreadBase> Thread;
        std::thread Handle;
    };

    TWorkerThreadRegistry() = default;

    void ThreadMain(TThreadBase* thread)
    {
        try {
            thread->Execute();
        } catch (...) {
            HandleApplicationException(std::current_exception());
        }
        thread->FFinished.store(true);
        std::shared_ptr<TThreadBase> last;
        {
            std::lock_guard lock(FLock);
            auto it = FRunning.find(thread);
            if (it != FRunning.end()) {
                last = std::move(it->second.Thread);
                // During a shutdown the waiter joins the thread; otherwise it
                // frees itself.
                if (FShutDown)
                    FEnded.push_back(std::move(it->second.Handle));
                else
                    it->second.Handle.detach();
                FRunning.erase(it);
            }
            FChanged.notify_all();
        }
        // The thread object may die here, outside the lock: what its events
        // hold is freed on this thread.
        last.reset();
    }

    std::mutex FLock;
    std::condition_variable FChanged;
    std::unordered_map<TThreadBase*, TEntry> FRunning;
    std::vector<std::thread> FEnded;
    std::deque<std::shared_ptr<TSyncCall>> FSyncCalls;
    bool FShutDown = false;
};

namespace {

// Lives in the queued entry of a synchronised call; when the entry is
// discarded without running (the application went away), the worker is
// released instead of waiting for ever.
struct TSyncTicket {
    std::shared_ptr<TSyncCall> Call;
    ~TSyncTicket() { TWorkerThreadRegistry::AbandonSyncCall(Call); }
};

} // namespace

void SyncOnMainThread(const std::function<void()>& call)
{
    if (IsMainThread()) {
        call();
        return;
    }
    auto request = std::make_shared<TSyncCall>();
    request->Call = call;
    auto ticket = std::make_shared<TSyncTicket>();
    ticket->Call = request;
    TWorkerThreadRegistry& registry = TWorkerThreadRegistry::Instance();
    registry.AddSyncCall(request);
    try {
        PostToMainThread([ticket] { TWorkerThreadRegistry::RunSyncCall(ticket->Call); });
    } catch (...) {
        registry.RemoveSyncCall(request);
        throw;
    }
    ticket.reset();
    std::unique_lock lock(request->Lock);
    request->Done.wait(lock, [&] { return request->Finished; });
    if (request->Error)
        std::rethrow_exception(request->Error);
}

void StartThread(const std::shared_ptr<TThreadBase>& thread)
{
    TWorkerThreadRegistry::Instance().Start(thread);
}

int RunningWorkerThreadCount()
{
    return TWorkerThreadRegistry::Instance().RunningCount();
}

bool ShutdownWorkerThreads(int timeoutMs)
{
    return TWorkerThreadRegistry::Instance().Shutdown(timeoutMs);
}

void ReopenWorkerThreads()
{
    TWorkerThreadRegistry::Instance().Reopen();
}

// ---------------------------------------------------------------------------
// Contexts and notifications

TWorkContext::THold TWorkContext::Hold() const
{
    THold hold;
    switch (FKind) {
    case ckUnbound:
        hold.FAlive = true;
        break;
    case ckObject:
        hold.FAlive = !FObject.isNull();
        break;
    case ckWeak:
        hold.FStrong = FWeak.lock();
        hold.FAlive = static_cast<bool>(hold.FStrong);
        break;
    }
    return hold;
}

TMainThreadNotify::TMainThreadNotify(TWorkContext context)
    : FContext(std::move(context))
{
}

TMainThreadNotify::~TMainThreadNotify() = default;

void TMainThreadNotify::Run()
{
    const TWorkContext::THold hold = FContext.Hold();
    if (hold)
        DoNotify();
}

void TMainThreadNotify::Notify(std::unique_ptr<TMainThreadNotify> notification)
{
    if (!notification)
        return;
    if (IsMainThread()) {
        notification->Run();
        return;
    }
    std::shared_ptr<TMainThreadNotify> queued(std::move(notification));
    QueueOnMainThread([queued = std::move(queued)]() mutable {
        const std::shared_ptr<TMainThreadNotify> self = std::move(queued);
        self->Run();
    });
}

namespace {

// What a queued completion keeps of the work's exception: a copy that stands
// for its class, and its message.
void KeepException(const Exception* ex, std::exception_ptr& exceptionClass, QString& message)
{
    exceptionClass = ex ? ex->Recreate() : nullptr;
    message = ex ? ex->Message() : QString();
}

// Calls `deliver` with a new exception of the kept class carrying the kept
// message, or with none; the exception lives for the call.
template <typename Deliver>
void DeliverRecreated(const std::exception_ptr& exceptionClass, const QString& message,
                      Deliver&& deliver)
{
    if (!exceptionClass) {
        deliver(nullptr);
        return;
    }
    std::exception_ptr fresh = RecreateException(exceptionClass);
    Exception* ex = ExceptionObject(fresh);
    if (ex)
        ex->SetMessage(message);
    deliver(ex);
}

} // namespace

TMyNotify::TMyNotify(TWorkContext context)
    : TMainThreadNotify(std::move(context))
{
}

void TMyNotify::SetException(const Exception* ex)
{
    KeepException(ex, FExceptionClass, FExceptionMessage);
}

void TMyNotify::DoNotify()
{
    if (!FMainThrdCompleteEvent)
        return;
    DeliverRecreated(FExceptionClass, FExceptionMessage,
                     [this](const Exception* ex) { FMainThrdCompleteEvent(nullptr, ex); });
}

TMyNotifyNew::TMyNotifyNew(TWorkContext context, void* data)
    : TMainThreadNotify(std::move(context))
    , FData(data)
{
}

void TMyNotifyNew::SetException(const Exception* ex)
{
    KeepException(ex, FExClass, FExMsg);
}

void TMyNotifyNew::DoNotify()
{
    if (!FEndDataEvent)
        return;
    DeliverRecreated(FExClass, FExMsg,
                     [this](const Exception* ex) { FEndDataEvent(nullptr, FData, ex); });
}

// ---------------------------------------------------------------------------
// Worker threads

TThreadBase::TThreadBase(TWorkContext context)
    : FContext(std::move(context))
{
}

TThreadBase::~TThreadBase() = default;

namespace {

// The failure of a work as a completion sees it: the raised object when it is
// one of ours, an Exception with the text of any other std::exception, and
// nothing at all for a failure of an unknown kind.
struct TWorkFailure {
    std::exception_ptr Holder; // keeps Object alive
    const Exception* Object = nullptr;
    bool Deliverable = true;
};

TWorkFailure WorkFailure(const std::exception_ptr& raised)
{
    TWorkFailure failure;
    if (!raised)
        return failure;
    if (const Exception* ours = ExceptionObject(raised)) {
        failure.Holder = raised;
        failure.Object = ours;
        return failure;
    }
    try {
        std::rethrow_exception(raised);
    } catch (const std::exception& e) {
        failure.Holder = std::make_exception_ptr(Exception(QString::fromUtf8(e.what())));
        failure.Object = ExceptionObject(failure.Holder);
    } catch (...) {
        failure.Deliverable = false;
    }
    return failure;
}

// Runs `work` while the context is held and hands its failure to `complete`.
// The hold ends with the work: a context whose owners let go meanwhile dies
// here, and each completion then finds it gone. A completion's own failure
// goes to the application exception handler.
template <typename Work, typename Complete>
void RunWork(TWorkContext::THold hold, const TWorkContext& context, Work&& work, Complete&& complete)
{
    std::exception_ptr raised;
    {
        // A QObject context cannot be held: look at it again now.
        if (!hold || !context.Alive())
            return;
        const TWorkContext::THold workHold = std::move(hold);
        try {
            work();
        } catch (...) {
            raised = std::current_exception();
        }
    }
    const TWorkFailure failure = WorkFailure(raised);
    if (!failure.Deliverable)
        return;
    try {
        complete(failure.Object);
    } catch (...) {
        HandleApplicationException(std::current_exception());
    }
}

// A completion in the worker, unless the context has gone by then.
template <typename Deliver>
void DeliverInWorker(const TWorkContext& context, Deliver&& deliver)
{
    const TWorkContext::THold hold = context.Hold();
    if (hold)
        deliver();
}

// A completion on the user-interface thread while the worker waits, unless
// the context has gone by then. Its failure goes to the application handler
// there.
template <typename Deliver>
void DeliverSynced(const TWorkContext& context, Deliver&& deliver)
{
    SyncOnMainThread([&] {
        const TWorkContext::THold hold = context.Hold();
        if (!hold)
            return;
        try {
            deliver();
        } catch (...) {
            HandleApplicationException(std::current_exception());
        }
    });
}

} // namespace

TWorkerThread::TWorkerThread(TWorkContext context)
    : TThreadBase(std::move(context))
{
}

void TWorkerThread::Execute()
{
    RunWork(
        TakeWorkHold(), Context(),
        [this] {
            if (FExecEvent)
                FExecEvent(this);
        },
        [this](const Exception* ex) { Complete(ex); });
}

void TWorkerThread::Complete(const Exception* ex)
{
    const bool inWorker = static_cast<bool>(FCompleteEvent);
    const bool onMainThread = static_cast<bool>(FMainThrdCompleteEvent);
    if (inWorker == onMainThread)
        return;
    if (inWorker) {
        DeliverInWorker(Context(), [&] { FCompleteEvent(nullptr, ex); });
        return;
    }
    if (FUseSynchronize) {
        FException = ex;
        DeliverSynced(Context(), [this] { FMainThrdCompleteEvent(this, FException); });
        FException = nullptr;
        return;
    }
    auto notify = std::make_unique<TMyNotify>(Context());
    // Moved, not copied: what the completion holds then lives and dies on the
    // user-interface thread.
    notify->SetMainThrdCompleteEvent(std::move(FMainThrdCompleteEvent));
    notify->SetException(ex);
    TMainThreadNotify::Notify(std::move(notify));
}

TWorkThreadNew::TWorkThreadNew(TWorkContext context)
    : TThreadBase(std::move(context))
{
}

void TWorkThreadNew::Execute()
{
    RunWork(
        TakeWorkHold(), Context(),
        [this] {
            if (FExecDataEvent)
                FExecDataEvent(this, FData);
        },
        [this](const Exception* ex) { Complete(ex); });
}

void TWorkThreadNew::Complete(const Exception* ex)
{
    if (!FEndDataEvent)
        return;
    if (!FSync) {
        DeliverInWorker(Context(), [&] { FEndDataEvent(this, FData, ex); });
        return;
    }
    if (FSyncNotify) {
        auto notify = std::make_unique<TMyNotifyNew>(Context(), FData);
        notify->SetEndDataEvent(std::move(FEndDataEvent));
        notify->SetException(ex);
        TMainThreadNotify::Notify(std::move(notify));
        return;
    }
    FException = ex;
    DeliverSynced(Context(), [this] { FEndDataEvent(this, FData, FException); });
    FException = nullptr;
}

// ---------------------------------------------------------------------------
// Starters

namespace {

std::shared_ptr<TWorkerThread> StartWorker(const TWorkContext& context, TNotifyEvent execEvent,
                                           TEndEvent mainThreadEvent, TEndEvent workerEvent,
                                           bool useSynchronize)
{
    auto thread = std::make_shared<TWorkerThread>(context);
    thread->SetExecEvent(std::move(execEvent));
    thread->SetMainThrdCompleteEvent(std::move(mainThreadEvent));
    thread->SetCompleteEvent(std::move(workerEvent));
    thread->SetUseSynchronize(useSynchronize);
    StartThread(thread);
    return thread;
}

std::shared_ptr<TWorkThreadNew> StartDataWorker(const TWorkContext& context, void* data,
                                                TDataEvent execEvent, TEndDataEvent endEvent,
                                                bool syncNotify)
{
    auto thread = std::make_shared<TWorkThreadNew>(context);
    thread->SetData(data);
    thread->SetExecDataEvent(std::move(execEvent));
    thread->SetEndDataEvent(std::move(endEvent));
    thread->SetSync(true);
    thread->SetSyncNotify(syncNotify);
    StartThread(thread);
    return thread;
}

} // namespace

std::shared_ptr<TWorkerThread> ExecInWorkerThread(const TWorkContext& context, TNotifyEvent execEvent)
{
    return StartWorker(context, std::move(execEvent), {}, {}, false);
}

std::shared_ptr<TWorkerThread> ExecInWorkerThreadQueued(const TWorkContext& context,
                                                        TNotifyEvent execEvent, TEndEvent completion)
{
    return StartWorker(context, std::move(execEvent), std::move(completion), {}, false);
}

std::shared_ptr<TWorkerThread> ExecInWorkerThreadSynced(const TWorkContext& context,
                                                        TNotifyEvent execEvent, TEndEvent completion)
{
    return StartWorker(context, std::move(execEvent), std::move(completion), {}, true);
}

std::shared_ptr<TWorkerThread> ExecInWorkerThreadThenComplete(const TWorkContext& context,
                                                              TNotifyEvent execEvent,
                                                              TEndEvent completion)
{
    return StartWorker(context, std::move(execEvent), {}, std::move(completion), false);
}

std::shared_ptr<TWorkThreadNew> ExecDataInWorkThreadQueued(const TWorkContext& context, void* data,
                                                           TDataEvent execEvent, TEndDataEvent endEvent)
{
    return StartDataWorker(context, data, std::move(execEvent), std::move(endEvent), true);
}

std::shared_ptr<TWorkThreadNew> ExecDataInWorkThreadSynced(const TWorkContext& context, void* data,
                                                           TDataEvent execEvent, TEndDataEvent endEvent)
{
    return StartDataWorker(context, data, std::move(execEvent), std::move(endEvent), false);
}
