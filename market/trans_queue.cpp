#include <market/trans_queue.h>

#include <exchange/exchange_api.h>
#include <market/small_bets.h>
#include <model/events.h>
#include <model/clock.h>
#include <model/exception.h>

#include <model/thread_pool.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace {

const QString TerminatedMessage = QStringLiteral("Queue has been terminated.");
const QString NoLoggedInSessionMessage =
    QStringLiteral("No logged-in exchange session is available!");
const QString UnknownRequestMessage = QStringLiteral("Unknown request class!");
const QString UnknownExceptionMessage = QStringLiteral("Unknown exception");

} // namespace

// What the queue thread and its tasks share. Tasks hold it by a shared
// reference, so the bookkeeping they touch outlives the queue object.
struct TTransQueueState : std::enable_shared_from_this<TTransQueueState> {
    // ---- Requests waiting (leaf lock) ----
    mutable std::mutex ReqLock;
    std::condition_variable ReqEvent;
    std::deque<IRequestPtr> ReqQueue;
    // Set whenever a request is queued; cleared when a take empties the
    // queue.
    bool EventSet = false;
    bool TerminateRequested = false;
    std::atomic<bool> TerminatedFlag{false};

    // ---- The pool (taken before the in-use lock) ----
    mutable std::recursive_mutex SessionLock;
    std::vector<std::shared_ptr<TExchangeAPI>> SessionList;

    // ---- Sessions running a request; not owning ----
    mutable std::mutex InUseLock;
    std::vector<const TExchangeAPI*> InUseSessions;

    // Only the queue thread starts tasks, and only while it runs.
    TThreadPool* TaskPool = nullptr;

    bool Terminated() const { return TerminatedFlag.load(); }

    void Terminate()
    {
        {
            std::lock_guard<std::mutex> lock(ReqLock);
            TerminateRequested = true;
            TerminatedFlag.store(true);
        }
        ReqEvent.notify_all();
    }

    void AddReqToQueue(const IRequestPtr& request)
    {
        {
            std::lock_guard<std::mutex> lock(ReqLock);
            if (TerminateRequested)
                throw Exception(TerminatedMessage);
            ReqQueue.push_back(request);
            EventSet = true;
        }
        ReqEvent.notify_all();
    }

    // True when the event is set; false after `timeoutMs` or when asked to
    // stop.
    bool WaitForEvent(int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(ReqLock);
        ReqEvent.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                          [this] { return EventSet || TerminateRequested; });
        return EventSet && !TerminateRequested;
    }

    IRequestPtr TakeNextRequest()
    {
        std::lock_guard<std::mutex> lock(ReqLock);
        if (ReqQueue.empty())
            return nullptr;
        IRequestPtr request = std::move(ReqQueue.front());
        ReqQueue.pop_front();
        if (ReqQueue.empty())
            EventSet = false;
        return request;
    }

    int QueuedCount() const
    {
        std::lock_guard<std::mutex> lock(ReqLock);
        return static_cast<int>(ReqQueue.size());
    }

    // ---- Pool look-ups ----

    int GetSessionCount() const
    {
        std::lock_guard locker(SessionLock);
        return static_cast<int>(SessionList.size());
    }

    bool IsSessionInUse(const TExchangeAPI* session) const
    {
        std::lock_guard locker(InUseLock);
        return std::find(InUseSessions.begin(), InUseSessions.end(), session)
            != InUseSessions.end();
    }

    int InUseCount() const
    {
        std::lock_guard locker(InUseLock);
        return static_cast<int>(InUseSessions.size());
    }

    void MarkInUse(const TExchangeAPI* session)
    {
        std::lock_guard locker(InUseLock);
        InUseSessions.push_back(session);
    }

    void ReleaseSession(const TExchangeAPI* session)
    {
        std::lock_guard locker(InUseLock);
        auto found = std::find(InUseSessions.begin(), InUseSessions.end(), session);
        if (found != InUseSessions.end())
            InUseSessions.erase(found);
    }

    // The first session in creation order that is free: not in use and
    // logged in. The in-use test comes first so that a busy session is never
    // asked anything.
    std::shared_ptr<TExchangeAPI> FindFreeSession() const
    {
        std::lock_guard locker(SessionLock);
        for (const auto& session : SessionList) {
            if (!IsSessionInUse(session.get()) && session->GetIsLoggedIn())
                return session;
        }
        return nullptr;
    }

    bool AnySessionLoggedIn() const
    {
        std::lock_guard locker(SessionLock);
        return std::any_of(SessionList.begin(), SessionList.end(),
                           [](const auto& session) { return session->GetIsLoggedIn(); });
    }

    // A new session appended to the pool, or none when the pool is full.
    // Raises "The Session Token is not defined." without a session token.
    std::shared_ptr<TExchangeAPI> AddNewSession()
    {
        std::lock_guard locker(SessionLock);
        if (static_cast<int>(SessionList.size()) >= TTransQueueThread::MaxSessionCount)
            return nullptr;
        std::shared_ptr<TExchangeAPI> session = CreateSessionAPI();
        SessionList.push_back(session);
        return session;
    }

    // ---- The queue thread ----

    void Execute()
    {
        while (!Terminated()) {
            Guarded([this] {
                if (WaitForEvent(TTransQueueThread::EventWaitMs)) {
                    ProcessNextRequest();
                    Clock().Sleep(TTransQueueThread::DispatchPauseMs);
                }
            });
        }
        Guarded([this] { FailWaitingRequests(); });
        Guarded([this] { ResetSessions(); });
        Guarded([this] { WaitForSessions(TTransQueueThread::StopWaitMs); });
    }

    void ProcessNextRequest()
    {
        IRequestPtr request = TakeNextRequest();
        if (!request)
            return;
        try {
            ProcessRequest(request);
        } catch (const Exception& e) {
            NotifyReqError(request, e);
        } catch (const std::exception& e) {
            NotifyReqError(request, Exception(QString::fromUtf8(e.what())));
        } catch (...) {
            NotifyReqError(request, Exception(UnknownExceptionMessage));
        }
    }

    void ProcessRequest(const IRequestPtr& request)
    {
        std::shared_ptr<TExchangeAPI> session = FindFreeSession();
        if (!session)
            session = AddNewSession();
        // Eight sessions, all busy or logged out: wait for one to be free.
        // Nothing else is dispatched meanwhile, so no request overtakes this
        // one. A pool with no logged-in session can never free one, and a
        // stopping queue must not wait at all.
        while (!session) {
            if (Terminated())
                throw Exception(TerminatedMessage);
            if (!AnySessionLoggedIn())
                throw Exception(NoLoggedInSessionMessage);
            Clock().Sleep(TTransQueueThread::BusyPollMs);
            session = FindFreeSession();
        }
        AsyncProcessRequest(session, request);
    }

    void AsyncProcessRequest(const std::shared_ptr<TExchangeAPI>& session,
                             const IRequestPtr& request)
    {
        MarkInUse(session.get());
        try {
            request->SetProcessedTime(Clock().Now());
            // The task holds the request, its session and this state: each
            // stays alive until the task has ended.
            auto self = shared_from_this();
            TaskPool->Start([self, session, request] { self->RunRequest(session, request); });
        } catch (...) {
            ReleaseSession(session.get());
            throw;
        }
    }

    // A request whose dispatch failed completes on a task with a copy of the
    // error; no session is involved and TransRes stays empty.
    void NotifyReqError(const IRequestPtr& request, const Exception& error)
    {
        std::exception_ptr copy = error.Recreate();
        try {
            auto self = shared_from_this();
            TaskPool->Start([self, request, copy] {
                CompleteTransReq(request, ExceptionObject(copy));
            });
        } catch (...) {
            // No task to run it: complete here rather than lose the request.
            CompleteTransReq(request, &error);
        }
    }

    // ---- A task ----

    static qint32 GetRequestInplayDelay(const ITransReq& request)
    {
        const std::shared_ptr<ITransReqOwner> market = request.Market();
        return market ? market->TransReqInplayDelay() : 0;
    }

    // The exchange operation of the request's kind; the report lines.
    static QString RunOperation(TExchangeAPI& session, const IRequestPtr& request)
    {
        QString result;
        if (const auto place = std::dynamic_pointer_cast<IPlaceReq>(request)) {
            const QString bets = place->BetsToPlace();
            if (HasSmallBets(bets))
                CheckSmallBets(*place);
            if (!session.PlaceBets(place->ExchangeId(), place->MarketId(), place->InSimulation(),
                                   bets, place->UnmatchedBets(), place->MatchedBets(),
                                   GetRequestInplayDelay(*place), result, place->CustomerRef()))
                throw Exception(QStringLiteral("Unable to place bet(s)!"));
        } else if (const auto cancel = std::dynamic_pointer_cast<ICancelReq>(request)) {
            if (!session.CancelBets(cancel->ExchangeId(), cancel->MarketId(),
                                    cancel->InSimulation(), cancel->BetsToCancel(),
                                    cancel->UnmatchedBets(), cancel->MatchedBets(), result))
                throw Exception(QStringLiteral("Unable to cancel bet(s)!"));
        } else if (const auto replace = std::dynamic_pointer_cast<IReplaceBetsReq>(request)) {
            if (!session.ReplaceBets(replace->ExchangeId(), replace->MarketId(),
                                     replace->InSimulation(), GetRequestInplayDelay(*replace),
                                     replace->BetsToReplace(), result))
                throw Exception(QStringLiteral("Unable to replace bet(s)!"));
        } else if (const auto update = std::dynamic_pointer_cast<IUpdateBetsReq>(request)) {
            if (!session.ChangeBPs(update->ExchangeId(), update->MarketId(),
                                   update->InSimulation(), update->BetsToUpdate(), result))
                throw Exception(QStringLiteral("Unable to update bet(s)!"));
        } else {
            throw Exception(UnknownRequestMessage);
        }
        return result;
    }

    void RunRequest(const std::shared_ptr<TExchangeAPI>& session,
                    const IRequestPtr& request) noexcept
    {
        QString result;
        try {
            request->SetSubmissionTime(Clock().Now());
            result = RunOperation(*session, request);
        } catch (const Exception& e) {
            FinishRequest(session, request, QString(), &e);
            return;
        } catch (const std::exception& e) {
            const Exception error(QString::fromUtf8(e.what()));
            FinishRequest(session, request, QString(), &error);
            return;
        } catch (...) {
            const Exception error(UnknownExceptionMessage);
            FinishRequest(session, request, QString(), &error);
            return;
        }
        FinishRequest(session, request, result, nullptr);
    }

    void FinishRequest(const std::shared_ptr<TExchangeAPI>& session, const IRequestPtr& request,
                       const QString& text, const Exception* error) noexcept
    {
        Guarded([&] {
            if (const auto trans = std::dynamic_pointer_cast<ITransReq>(request))
                trans->SetTransRes(text);
        });
        CompleteTransReq(request, error);
        Guarded([&] { ReleaseSession(session.get()); });
    }

    // ---- Stopping ----

    // Requests that never reached a session complete with the stop's error,
    // so their callbacks fire and their markets drop them.
    void FailWaitingRequests()
    {
        std::deque<IRequestPtr> waiting;
        {
            std::lock_guard<std::mutex> lock(ReqLock);
            waiting.swap(ReqQueue);
            EventSet = false;
        }
        const Exception error(TerminatedMessage);
        for (const IRequestPtr& request : waiting)
            CompleteTransReq(request, &error);
    }

    void ResetSessions()
    {
        std::lock_guard locker(SessionLock);
        for (const auto& session : SessionList)
            Guarded([&] { session->ResetSession(); });
    }

    // Releases every session that is logged out and free, walking the pool
    // from its end and pausing 10 ms per session, until the pool is empty or
    // `timeoutMs` has passed. A session still running a request stays: its
    // task keeps it alive and releases it when it ends.
    void WaitForSessions(int timeoutMs)
    {
        std::lock_guard locker(SessionLock);
        const qint64 start = Clock().MonotonicMs();
        do {
            for (int i = static_cast<int>(SessionList.size()) - 1; i >= 0; --i) {
                Guarded([&] {
                    const auto& session = SessionList[static_cast<size_t>(i)];
                    if (!IsSessionInUse(session.get()) && !session->GetIsLoggedIn())
                        SessionList.erase(SessionList.begin() + i);
                });
                Clock().Sleep(10);
            }
        } while (!SessionList.empty() && Clock().MonotonicMs() - start <= timeoutMs);
    }

    // The queue object is going: drop its references to the sessions. A
    // session some task still runs on lives on in that task.
    void DropSessions()
    {
        std::lock_guard locker(SessionLock);
        SessionList.clear();
    }
};

void CompleteTransReq(const IRequestPtr& request, const Exception* error) noexcept
{
    if (!request)
        return;
    Guarded([&] { request->NotifyComplete(error); });
    Guarded([&] {
        if (const TCompleteEvent onComplete = request->OnComplete())
            onComplete(request, error);
    });
    Guarded([&] {
        if (const TCompleteProc completeProc = request->CompleteProc())
            completeProc(request, error);
    });
    Guarded([&] {
        if (const auto trans = std::dynamic_pointer_cast<ITransReq>(request)) {
            if (const std::shared_ptr<ITransReqOwner> market = trans->Market())
                market->RemoveTransReq(trans);
        }
    });
}

// ---- TTransQueueThread -----------------------------------------------------

TTransQueueThread::TTransQueueThread(const QString& BetfairHost, const QString& ASessionToken)
    : FBetfairHost(BetfairHost)
    , FSessionToken(ASessionToken)
    , FState(std::make_shared<TTransQueueState>())
    // One thread per session, and room for completing requests that never
    // got one while all sessions are busy.
    , FTaskPool(std::make_unique<TThreadPool>(MaxSessionCount + 2))
{
    FState->TaskPool = FTaskPool.get();
}

TTransQueueThread::~TTransQueueThread()
{
    Terminate();
    WaitFor();
    // A queue that never ran still completes what was queued on it.
    FState->FailWaitingRequests();
    FState->DropSessions();
    FState->TaskPool = nullptr;
    // Waits for the tasks still running and joins the pool's threads.
    FTaskPool.reset();
}

void TTransQueueThread::Start()
{
    if (FStarted.exchange(true))
        return;
    std::shared_ptr<TTransQueueState> state = FState;
    FThread = std::thread([state] { state->Execute(); });
}

void TTransQueueThread::Terminate()
{
    FState->Terminate();
}

bool TTransQueueThread::Terminated() const
{
    return FState->Terminated();
}

void TTransQueueThread::WaitFor()
{
    if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id())
        FThread.join();
}

void TTransQueueThread::AddReqToQueue(const IRequestPtr& ATransReq)
{
    if (ATransReq)
        FState->AddReqToQueue(ATransReq);
}

void TTransQueueThread::PrestartSession()
{
    FState->AddNewSession();
}

int TTransQueueThread::GetSessionCount() const
{
    return FState->GetSessionCount();
}

int TTransQueueThread::GetInUseSessionCount() const
{
    return FState->InUseCount();
}

int TTransQueueThread::GetQueuedRequestCount() const
{
    return FState->QueuedCount();
}
