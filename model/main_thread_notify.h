#pragma once

#include <model/events.h>

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

// How work leaves the user-interface thread and how its results come back.
//
// The user-interface thread is the thread of the QCoreApplication object; its
// event loop runs queued calls in the order they were queued. Every blocking
// job runs on a short-lived worker thread started by one of the six starters
// below, and its completion is delivered in the worker, on the user-interface
// thread with the worker waiting (synchronised), or on the user-interface
// thread without the worker waiting (queued).
//
// Every starter takes a context: the object the completion belongs to. When
// the context has gone, the completion is dropped instead of reaching a
// destroyed object.

// True on the thread that runs the application's event loop.
bool IsMainThread();

// Appends `call` to the user-interface thread's queue and returns at once;
// queued calls run in the order in which they were queued. An exception that
// escapes `call` goes to the application exception handler. Throws Exception
// when there is no application object to run the queue.
void QueueOnMainThread(std::function<void()> call);

// Runs `call` on the user-interface thread and waits until it has run; on the
// user-interface thread itself it runs at once (waiting there would deadlock).
// An exception that escapes `call` is raised again in the caller. While
// worker threads are being shut down, the waiting user-interface thread runs
// these calls itself, so a worker waiting here never blocks the shutdown.
void SyncOnMainThread(const std::function<void()>& call);

// The object a piece of asynchronous work belongs to. A delivery is dropped
// when its context has gone:
// - a QObject (tracked with QPointer; it should live on the user-interface
//   thread, where it is checked before the delivery);
// - a shared_ptr or weak_ptr (kept as a weak reference; a strong reference is
//   held while the work and each delivery run, so the object cannot die in the
//   middle of them);
// - Unbound(): the events own everything they use (they capture shared_ptrs
//   or values only), so they always run.
// A null object or pointer is a context that has already gone.
class TWorkContext {
public:
    static TWorkContext Unbound() { return TWorkContext(ckUnbound); }

    // Implicit so that `this` or a market's shared_ptr can be passed directly.
    TWorkContext(QObject* object)
        : FKind(ckObject)
        , FObject(object)
    {
    }
    template <typename T>
    TWorkContext(const std::shared_ptr<T>& owner)
        : FKind(ckWeak)
        , FWeak(owner)
    {
    }
    template <typename T>
    TWorkContext(const std::weak_ptr<T>& owner)
        : FKind(ckWeak)
        , FWeak(owner)
    {
    }

    // Keeps the context alive (for weak references) while it is held; false
    // when the context has gone.
    class THold {
    public:
        explicit operator bool() const { return FAlive; }

    private:
        friend class TWorkContext;
        bool FAlive = false;
        std::shared_ptr<const void> FStrong;
    };
    THold Hold() const;

    bool Alive() const { return static_cast<bool>(Hold()); }

private:
    enum TKind { ckUnbound, ckObject, ckWeak };
    explicit TWorkContext(TKind kind)
        : FKind(kind)
    {
    }

    TKind FKind;
    QPointer<QObject> FObject;
    std::weak_ptr<const void> FWeak;
};

// A notification that owns itself: `Notify` runs its action on the
// user-interface thread and frees it afterwards. Subclasses carry their data
// as fields and implement DoNotify.
class TMainThreadNotify : public TObject {
public:
    explicit TMainThreadNotify(TWorkContext context);
    ~TMainThreadNotify() override;
    TMainThreadNotify(const TMainThreadNotify&) = delete;
    TMainThreadNotify& operator=(const TMainThreadNotify&) = delete;

    // Runs the action on the user-interface thread and frees the object. On
    // that thread it runs before returning and an exception of the action
    // reaches the caller; on any other thread it is queued (the caller returns
    // at once) and an exception of the action goes to the application
    // exception handler. The action is skipped when the context has gone; the
    // object is freed in every case.
    static void Notify(std::unique_ptr<TMainThreadNotify> notification);

protected:
    virtual void DoNotify() = 0;

private:
    void Run();

    TWorkContext FContext;
};

// The queued completion of a TWorkerThread: calls the completion with no
// sender and, when the work failed, a new exception of the same class with the
// same message.
class TMyNotify : public TMainThreadNotify {
public:
    explicit TMyNotify(TWorkContext context);

    const TEndEvent& MainThrdCompleteEvent() const { return FMainThrdCompleteEvent; }
    void SetMainThrdCompleteEvent(TEndEvent event) { FMainThrdCompleteEvent = std::move(event); }
    // Keeps the class and message of `ex` (none when null).
    void SetException(const Exception* ex);

protected:
    void DoNotify() override;

private:
    // A copy of the worker's exception standing for its class: new objects of
    // that class are made from it on the user-interface thread.
    std::exception_ptr FExceptionClass;
    QString FExceptionMessage;
    TEndEvent FMainThrdCompleteEvent;
};

// The queued end event of a TWorkThreadNew: as TMyNotify, with the data
// pointer the work was done on.
class TMyNotifyNew : public TMainThreadNotify {
public:
    TMyNotifyNew(TWorkContext context, void* data);

    const TEndDataEvent& EndDataEvent() const { return FEndDataEvent; }
    void SetEndDataEvent(TEndDataEvent event) { FEndDataEvent = std::move(event); }
    void SetException(const Exception* ex);

protected:
    void DoNotify() override;

private:
    std::exception_ptr FExClass;
    QString FExMsg;
    TEndDataEvent FEndDataEvent;
    void* FData;
};

// A one-shot thread: created suspended, started once with StartThread, and
// freed when its run has ended and nobody else holds it. Worker threads are
// tracked: ShutdownWorkerThreads refuses new ones, asks the running ones to
// stop (Terminated) and waits for them.
class TThreadBase : public TObject {
public:
    ~TThreadBase() override;
    TThreadBase(const TThreadBase&) = delete;
    TThreadBase& operator=(const TThreadBase&) = delete;

    // Asks the work to end early; long work checks Terminated() now and then.
    void Terminate() { FTerminated.store(true); }
    bool Terminated() const { return FTerminated.load(); }
    // The run, completion included, has ended.
    bool Finished() const { return FFinished.load(); }

    const TWorkContext& Context() const { return FContext; }

protected:
    explicit TThreadBase(TWorkContext context);
    // The run: the work and its completion. Never lets an exception out.
    virtual void Execute() = 0;
    // The hold on the context taken when the thread was started; the work
    // keeps it for its duration.
    TWorkContext::THold TakeWorkHold() { return std::exchange(FWorkHold, {}); }

private:
    friend class TWorkerThreadRegistry;

    TWorkContext FContext;
    TWorkContext::THold FWorkHold;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFinished{false};
    bool FStarted = false; // guarded by the registry
};

// Starts `thread` on a new worker thread. Throws Exception when it was started
// before, when worker threads are shut down, or when the system cannot start
// a thread.
void StartThread(const std::shared_ptr<TThreadBase>& thread);

// Worker threads running now (started and not yet at the end of their run).
int RunningWorkerThreadCount();

// Refuses new worker threads from now on, asks the running ones to terminate
// and waits up to `timeoutMs` (negative: without limit) for them to end,
// running their synchronised completions meanwhile when called on the
// user-interface thread. True when none is left running.
bool ShutdownWorkerThreads(int timeoutMs = -1);

// Accepts new worker threads again.
void ReopenWorkerThreads();

// A worker with an execute event and one completion. Exactly one of
// CompleteEvent (in the worker) and MainThrdCompleteEvent (on the
// user-interface thread, synchronised or queued by UseSynchronize) is
// expected; with both or neither nothing is delivered. Set the properties
// before the thread starts.
class TWorkerThread : public TThreadBase {
public:
    explicit TWorkerThread(TWorkContext context);

    const TEndEvent& MainThrdCompleteEvent() const { return FMainThrdCompleteEvent; }
    void SetMainThrdCompleteEvent(TEndEvent event) { FMainThrdCompleteEvent = std::move(event); }
    const TEndEvent& CompleteEvent() const { return FCompleteEvent; }
    void SetCompleteEvent(TEndEvent event) { FCompleteEvent = std::move(event); }
    const TNotifyEvent& ExecEvent() const { return FExecEvent; }
    void SetExecEvent(TNotifyEvent event) { FExecEvent = std::move(event); }
    bool UseSynchronize() const { return FUseSynchronize; }
    void SetUseSynchronize(bool value) { FUseSynchronize = value; }

protected:
    void Execute() override;

private:
    void Complete(const Exception* ex);

    TEndEvent FMainThrdCompleteEvent;
    TEndEvent FCompleteEvent;
    TNotifyEvent FExecEvent;
    bool FUseSynchronize = false;
    const Exception* FException = nullptr;
};

// A worker that does its work on a data pointer it does not own and hands the
// same pointer to its end event: in the worker (Sync off), queued (Sync and
// SyncNotify on) or synchronised (Sync on, SyncNotify off). The caller keeps
// the data valid until the end event has run. Set the properties before the
// thread starts.
class TWorkThreadNew : public TThreadBase {
public:
    explicit TWorkThreadNew(TWorkContext context);

    bool Sync() const { return FSync; }
    void SetSync(bool value) { FSync = value; }
    void* Data() const { return FData; }
    void SetData(void* value) { FData = value; }
    const TDataEvent& ExecDataEvent() const { return FExecDataEvent; }
    void SetExecDataEvent(TDataEvent event) { FExecDataEvent = std::move(event); }
    const TEndDataEvent& EndDataEvent() const { return FEndDataEvent; }
    void SetEndDataEvent(TEndDataEvent event) { FEndDataEvent = std::move(event); }
    bool SyncNotify() const { return FSyncNotify; }
    void SetSyncNotify(bool value) { FSyncNotify = value; }

protected:
    void Execute() override;

private:
    void Complete(const Exception* ex);

    bool FSync = false;
    void* FData = nullptr;
    TDataEvent FExecDataEvent;
    TEndDataEvent FEndDataEvent;
    bool FSyncNotify = false;
    const Exception* FException = nullptr;
};

// The six starters. Each creates the thread, sets its events, starts it and
// returns it (the caller may keep it, for example to Terminate it). A work that
// throws reaches the completion as an exception object: the raised one in the
// worker and in synchronised delivery, a new one of the same class with the
// same message in queued delivery. Failures that are not std::exceptions are
// not delivered. When starting fails the exception reaches the caller.
//
// | starter                        | completion                      | sender | exception  |
// | ExecInWorkerThread             | none                            |        |            |
// | ExecInWorkerThreadQueued       | user-interface thread, queued   | null   | re-created |
// | ExecInWorkerThreadSynced       | user-interface thread, waits    | thread | raised     |
// | ExecInWorkerThreadThenComplete | in the worker                   | null   | raised     |
// | ExecDataInWorkThreadQueued     | user-interface thread, queued   | null   | re-created |
// | ExecDataInWorkThreadSynced     | user-interface thread, waits    | thread | raised     |
//
// The work runs only when the context is alive (a weak context is held from
// the starter's call to the end of the work); each completion checks the
// context again and is dropped when it has gone by then.
std::shared_ptr<TWorkerThread> ExecInWorkerThread(const TWorkContext& context,
                                                  TNotifyEvent execEvent);
std::shared_ptr<TWorkerThread> ExecInWorkerThreadQueued(const TWorkContext& context,
                                                        TNotifyEvent execEvent,
                                                        TEndEvent completion);
std::shared_ptr<TWorkerThread> ExecInWorkerThreadSynced(const TWorkContext& context,
                                                        TNotifyEvent execEvent,
                                                        TEndEvent completion);
std::shared_ptr<TWorkerThread> ExecInWorkerThreadThenComplete(const TWorkContext& context,
                                                              TNotifyEvent execEvent,
                                                              TEndEvent completion);
std::shared_ptr<TWorkThreadNew> ExecDataInWorkThreadQueued(const TWorkContext& context,
                                                           void* data, TDataEvent execEvent,
                                                           TEndDataEvent endEvent);
std::shared_ptr<TWorkThreadNew> ExecDataInWorkThreadSynced(const TWorkContext& context,
                                                           void* data, TDataEvent execEvent,
                                                           TEndDataEvent endEvent);
