#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

// Work started elsewhere (a pool or worker thread) that its starter may call
// off. Once cancelled the work delivers nothing more and ends at its next
// check; the starter can wait for the end either way.
class TCancellableTask {
public:
    TCancellableTask() = default;
    virtual ~TCancellableTask() = default;
    TCancellableTask(const TCancellableTask&) = delete;
    TCancellableTask& operator=(const TCancellableTask&) = delete;

    void Cancel() { FCancelled.store(true); }
    bool Cancelled() const { return FCancelled.load(); }
    // The work has ended and its result, unless cancelled, is on its way.
    bool Finished() const;
    // Waits until Finished; false when the time-out passed first.
    bool WaitFor(int timeoutMs) const;

protected:
    // Marks the work ended; `record`, when given, first stores what the task
    // tells of the end, under the task's lock.
    void Finish(const std::function<void()>& record = {});
    // The lock under which Finish records; readers of what it stored take it.
    std::mutex& TaskLock() const { return FLock; }

private:
    std::atomic<bool> FCancelled{false};
    mutable std::mutex FLock;
    mutable std::condition_variable FFinishedChanged;
    bool FFinished = false;
};
