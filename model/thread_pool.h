#pragma once

#include <condition_variable>
#include <functional>
#include <list>
#include <deque>
#include <mutex>
#include <thread>

// A small pool of threads of our own for background work. Every hand-over
// goes through a standard mutex and condition variable, so the thread checker
// sees what the starter wrote before a task runs and what a task wrote before
// WaitForDone returns (Qt's thread pool hands over inside Qt Core, where it
// cannot look).
//
// Tasks start in the order they were given. At most `maxThreads` run at once;
// the rest wait in the queue. Threads are made on demand, reused while work
// is waiting, and end after `expiryMs` idle. A task's exception is dropped:
// tasks report their own failures.
//
// Threads: Start, WaitForDone and the counts from any thread but a task of
// this pool (a task waiting for its own pool would wait for itself).
// Lifetime: the destructor waits for every queued and running task and joins
// every thread.
class TThreadPool {
public:
    static constexpr int DefaultExpiryMs = 30000;

    explicit TThreadPool(int maxThreads, int expiryMs = DefaultExpiryMs);
    ~TThreadPool();
    TThreadPool(const TThreadPool&) = delete;
    TThreadPool& operator=(const TThreadPool&) = delete;

    // Queues `task` and wakes an idle thread or makes one when fewer than
    // the limit run. Raises what making a thread raises (the task is then
    // not queued). True when a thread takes the task at once; false when it
    // waits in the queue for a running task to end.
    bool Start(std::function<void()> task);
    // Returns once no task is queued or running.
    void WaitForDone();

    int MaxThreadCount() const { return FMaxThreads; }
    // Threads alive now, idle or working.
    int ThreadCount() const;
    // Tasks running now.
    int ActiveCount() const;
    // Tasks waiting for a thread.
    int QueuedCount() const;

private:
    struct TWorker {
        std::thread Thread;
        bool Finished = false;
    };

    void Run(TWorker* worker);
    // Moves the workers whose threads have ended to `ended`, to be joined
    // outside the lock; called with the lock held.
    void TakeFinished(std::list<TWorker>& ended);

    const int FMaxThreads;
    const int FExpiryMs;
    mutable std::mutex FLock;
    std::condition_variable FWork;
    std::condition_variable FDone;
    std::deque<std::function<void()>> FQueue;
    std::list<TWorker> FWorkers;
    // Threads alive, and those of them waiting for work.
    int FLive = 0;
    int FIdle = 0;
    int FActive = 0;
    bool FStopping = false;
};
