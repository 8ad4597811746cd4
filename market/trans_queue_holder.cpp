#include <market/trans_queue_holder.h>

#include <market/trans_queue.h>

#include <memory>
#include <mutex>

namespace {

struct TTransQueueHolder {
    // Serialises starting and stopping.
    std::mutex ControlLock;
    // Guards the reference only; never held while waiting for the queue, so
    // a request's callback that queues a follow-up cannot block a stop.
    std::mutex RefLock;
    std::unique_ptr<TTransQueueThread> Queue;
    // A test's stand-in; guarded by RefLock, called outside it.
    std::shared_ptr<ITransQueue> Override;
};

// Allocated once and never destroyed: markets may queue from any thread
// until the very end of the program.
TTransQueueHolder& Holder()
{
    static auto* holder = new TTransQueueHolder;
    return *holder;
}

void StopLocked(TTransQueueHolder& holder)
{
    TTransQueueThread* queue = nullptr;
    {
        std::lock_guard locker(holder.RefLock);
        queue = holder.Queue.get();
        if (!queue)
            return;
        // From here on, queueing raises "Queue has been terminated.".
        queue->Terminate();
    }
    // Only start and stop change the reference, and the control lock keeps
    // them apart: the queue stays valid while we wait outside the lock.
    queue->WaitFor();
    std::unique_ptr<TTransQueueThread> stopped;
    {
        std::lock_guard locker(holder.RefLock);
        stopped = std::move(holder.Queue);
    }
    stopped.reset();
}

} // namespace

void StartTransQueue(const QString& BetfairHost, const QString& ASessionToken)
{
    TTransQueueHolder& holder = Holder();
    std::lock_guard control(holder.ControlLock);
    StopLocked(holder);
    auto queue = std::make_unique<TTransQueueThread>(BetfairHost, ASessionToken);
    queue->Start();
    std::lock_guard locker(holder.RefLock);
    holder.Queue = std::move(queue);
}

void StopTransQueue()
{
    TTransQueueHolder& holder = Holder();
    std::lock_guard control(holder.ControlLock);
    StopLocked(holder);
}

bool TransQueueExists()
{
    TTransQueueHolder& holder = Holder();
    std::lock_guard locker(holder.RefLock);
    return holder.Queue != nullptr;
}

QString TransQueueBetfairHost()
{
    TTransQueueHolder& holder = Holder();
    std::lock_guard locker(holder.RefLock);
    return holder.Queue ? holder.Queue->BetfairHost() : QString();
}

void SetTransQueueOverride(const std::shared_ptr<ITransQueue>& queue)
{
    TTransQueueHolder& holder = Holder();
    std::lock_guard locker(holder.RefLock);
    holder.Override = queue;
}

bool AddReqToTransQueue(const IRequestPtr& ATransReq)
{
    TTransQueueHolder& holder = Holder();
    std::shared_ptr<ITransQueue> override;
    {
        std::lock_guard locker(holder.RefLock);
        override = holder.Override;
    }
    if (override) {
        override->AddReqToQueue(ATransReq);
        return true;
    }
    std::lock_guard locker(holder.RefLock);
    if (!holder.Queue)
        return false;
    holder.Queue->AddReqToQueue(ATransReq);
    return true;
}
