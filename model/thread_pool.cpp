#include <model/thread_pool.h>

#include <algorithm>
#include <chrono>
#include <utility>

TThreadPool::TThreadPool(int maxThreads, int expiryMs)
    : FMaxThreads(std::max(1, maxThreads))
    , FExpiryMs(std::max(0, expiryMs))
{
}

TThreadPool::~TThreadPool()
{
    std::list<TWorker> workers;
    {
        std::unique_lock lock(FLock);
        // Workers drain the queue before they end, also what running tasks
        // still queue meanwhile.
        FStopping = true;
        FWork.notify_all();
        FDone.wait(lock, [this] { return FLive == 0; });
        workers.swap(FWorkers);
    }
    for (TWorker& worker : workers)
        worker.Thread.join();
}

bool TThreadPool::Start(std::function<void()> task)
{
    std::list<TWorker> ended;
    bool atOnce = false;
    {
        std::lock_guard lock(FLock);
        TakeFinished(ended);
        FQueue.push_back(std::move(task));
        // A thread already woken but not yet back at the queue counts as
        // idle until it takes a task, so compare with the queue's length.
        atOnce = static_cast<int>(FQueue.size()) <= FIdle;
        if (!atOnce && FLive < FMaxThreads) {
            FWorkers.emplace_back();
            try {
                FWorkers.back().Thread = std::thread(&TThreadPool::Run, this, &FWorkers.back());
                ++FLive;
                atOnce = true;
            } catch (...) {
                FWorkers.pop_back();
                // A running thread will still take the task; with none,
                // nobody would.
                if (FLive == 0) {
                    FQueue.pop_back();
                    throw;
                }
            }
        }
        FWork.notify_one();
    }
    for (TWorker& worker : ended)
        worker.Thread.join();
    return atOnce;
}

void TThreadPool::WaitForDone()
{
    std::unique_lock lock(FLock);
    FDone.wait(lock, [this] { return FQueue.empty() && FActive == 0; });
}

int TThreadPool::ThreadCount() const
{
    std::lock_guard lock(FLock);
    return FLive;
}

int TThreadPool::ActiveCount() const
{
    std::lock_guard lock(FLock);
    return FActive;
}

int TThreadPool::QueuedCount() const
{
    std::lock_guard lock(FLock);
    return static_cast<int>(FQueue.size());
}

void TThreadPool::TakeFinished(std::list<TWorker>& ended)
{
    for (auto it = FWorkers.begin(); it != FWorkers.end();) {
        const auto next = std::next(it);
        if (it->Finished)
            ended.splice(ended.end(), FWorkers, it);
        it = next;
    }
}

void TThreadPool::Run(TWorker* worker)
{
    std::unique_lock lock(FLock);
    for (;;) {
        if (FQueue.empty()) {
            if (FStopping)
                break;
            ++FIdle;
            const bool woken = FWork.wait_for(lock, std::chrono::milliseconds(FExpiryMs), [this] {
                return !FQueue.empty() || FStopping;
            });
            --FIdle;
            if (!woken)
                break;
            continue;
        }
        std::function<void()> task = std::move(FQueue.front());
        FQueue.pop_front();
        ++FActive;
        lock.unlock();
        try {
            task();
        } catch (...) {
            // A task reports its own failures; nothing may end a pool thread.
        }
        // What the task captured is let go before it counts as done.
        task = nullptr;
        lock.lock();
        --FActive;
        if (FActive == 0 && FQueue.empty())
            FDone.notify_all();
    }
    worker->Finished = true;
    --FLive;
    FDone.notify_all();
}
