/*
 * Ends a task under one mutex, so whoever sees the flag set also sees what the record callback
 * stored before it.
 */
#include <model/cancellable_task.h>

#include <chrono>

bool TCancellableTask::Finished() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FFinished;
}

bool TCancellableTask::WaitFor(int timeoutMs) const
{
    std::unique_lock<std::mutex> guard(FLock);
    return FFinishedChanged.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                     [this] { return FFinished; });
}

void TCancellableTask::Finish(const std::function<void()>& record)
{
    {
        std::lock_guard<std::mutex> guard(FLock);
        // Runs with the lock held, so it must not call Finished or take TaskLock.
        if (record)
            record();
        FFinished = true;
    }
    FFinishedChanged.notify_all();
}
