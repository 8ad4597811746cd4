#pragma once

#include <market/bet_requests.h>

#include <QString>

#include <atomic>
#include <memory>
#include <thread>

class Exception;
class TExchangeAPI;
class TThreadPool;
struct TTransQueueState;

// Where a market hands its requests: the program's transaction queue, or a
// stand-in a test installs.
class ITransQueue {
public:
    virtual ~ITransQueue() = default;
    // Appends a request; raises "Queue has been terminated." once the queue
    // has been asked to stop (the request is then not queued).
    virtual void AddReqToQueue(const IRequestPtr& ATransReq) = 0;
};

// The end of every request, whichever queue ran it, on the thread that ran
// it: the error (when given) and Completed, then OnComplete, then
// CompleteProc, and in every case the request's market drops it. A failing
// step is reported and does not keep the later ones from running.
void CompleteTransReq(const IRequestPtr& request, const Exception* error) noexcept;

// The transaction queue: one background thread that runs every bet request
// of the program, in the order in which they were queued, each on a free
// logged-in exchange session of its own pool of at most 8, as a task of its
// own pool of threads, so that up to 8 exchange operations run at once. It
// completes each request with the operation's report lines or with the error
// that stopped it, then has the request's market drop the request.
//
// The queue thread waits up to 500 ms for a request, dispatches one, sleeps
// 20 ms (so at most about 50 dispatches a second) and, while all 8 sessions
// are busy, polls every 5 ms for a free one; no later request overtakes the
// one waiting for a session. Sessions are made on demand with
// CreateSessionAPI and reused in creation order; making one needs no login.
// The exchange host and the session token are kept for their owner only.
//
// Threads: AddReqToQueue from any thread. OnComplete and CompleteProc run on
// a task thread of the queue, never on the user-interface thread.
// Lock order: the pool lock, then the in-use lock; the request list's lock
// is a leaf. No lock of the queue is held while a request's callbacks or its
// market run.
//
// Lifetime: created stopped; Start runs the thread. Terminate asks it to
// stop: requests still waiting complete with "Queue has been terminated.",
// every session is logged out and the free ones are released, waiting up to
// 5000 ms for those still running a request. The destructor terminates and
// joins the thread if needed and then waits for tasks still running (each is
// bounded by its exchange client's time-outs); a running task keeps its own
// session alive whatever the queue does with its pool.
class TTransQueueThread : public ITransQueue {
public:
    static constexpr int MaxSessionCount = 8;
    static constexpr int EventWaitMs = 500;
    static constexpr int DispatchPauseMs = 20;
    static constexpr int BusyPollMs = 5;
    static constexpr int StopWaitMs = 5000;

    TTransQueueThread(const QString& BetfairHost, const QString& ASessionToken);
    ~TTransQueueThread() override;
    TTransQueueThread(const TTransQueueThread&) = delete;
    TTransQueueThread& operator=(const TTransQueueThread&) = delete;

    // Runs the queue thread (once).
    void Start();
    // Asks the thread to stop; it wakes at once.
    void Terminate();
    bool Terminated() const;
    // Waits for the thread to end (nothing when it never ran).
    void WaitFor();

    // Appends a request; raises "Queue has been terminated." once the queue
    // has been asked to stop (the request is then not queued).
    void AddReqToQueue(const IRequestPtr& ATransReq) override;
    // Adds one session to the pool when it holds fewer than 8.
    void PrestartSession();

    const QString& SessionToken() const { return FSessionToken; }
    const QString& BetfairHost() const { return FBetfairHost; }

    // Counts for statistics and tests.
    int GetSessionCount() const;
    int GetInUseSessionCount() const;
    int GetQueuedRequestCount() const;

private:
    void Execute();

    const QString FBetfairHost;
    const QString FSessionToken;
    std::shared_ptr<TTransQueueState> FState;
    std::unique_ptr<TThreadPool> FTaskPool;
    std::thread FThread;
    std::atomic<bool> FStarted{false};
};
