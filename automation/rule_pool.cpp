#include <automation/rule_pool.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Threads of our own rather than Qt's pool: every hand-over between the
// starting thread and a pool thread passes a standard mutex, so the thread
// checker sees all of it (Qt's own locks are not visible to it, and its pool
// shuffles its queue behind them).
struct TRulePool {
    // At the program's end the idle threads are let run out.
    ~TRulePool()
    {
        {
            std::lock_guard guard(Lock);
            Stopping = true;
        }
        Changed.notify_all();
        for (std::thread& thread : Threads)
            thread.join();
    }

    std::mutex Lock;
    std::condition_variable Changed;
    std::deque<std::function<void()>> Queue;
    std::vector<std::thread> Threads;
    int Idle = 0;
    bool Closed = false;
    // Set while a shutdown lets the threads run out.
    bool Stopping = false;
};

// Actions may wait for their bets a long time, so a few run at once even on
// a small machine; more wait in the queue.
int MaxThreads()
{
    return static_cast<int>(std::max(8U, 2 * std::thread::hardware_concurrency()));
}

TRulePool& State()
{
    static TRulePool pool;
    return pool;
}

void RunTasks()
{
    TRulePool& state = State();
    std::unique_lock lock(state.Lock);
    for (;;) {
        ++state.Idle;
        state.Changed.wait(lock, [&] { return !state.Queue.empty() || state.Stopping; });
        --state.Idle;
        if (state.Queue.empty())
            return;
        std::function<void()> task = std::move(state.Queue.front());
        state.Queue.pop_front();
        lock.unlock();
        try {
            task();
        } catch (...) {
            // A task reports its own failures; nothing may escape a pool thread.
        }
        // Whatever the task captured is let go before the next one.
        task = nullptr;
        lock.lock();
    }
}

} // namespace

bool StartRuleTask(std::function<void()> task)
{
    TRulePool& state = State();
    std::lock_guard guard(state.Lock);
    if (state.Closed)
        return false;
    state.Queue.push_back(std::move(task));
    if (state.Idle < static_cast<int>(state.Queue.size())
        && static_cast<int>(state.Threads.size()) < MaxThreads())
        state.Threads.emplace_back(&RunTasks);
    state.Changed.notify_one();
    return true;
}

void ShutdownRulePool()
{
    TRulePool& state = State();
    std::vector<std::thread> threads;
    {
        std::lock_guard guard(state.Lock);
        state.Closed = true;
        state.Stopping = true;
        threads.swap(state.Threads);
    }
    // The threads run what is queued, then end.
    state.Changed.notify_all();
    for (std::thread& thread : threads)
        thread.join();
    std::lock_guard guard(state.Lock);
    state.Queue.clear();
    state.Stopping = false;
}

void RestartRulePool()
{
    TRulePool& state = State();
    std::lock_guard guard(state.Lock);
    state.Closed = false;
}

bool RulePoolClosed()
{
    TRulePool& state = State();
    std::lock_guard guard(state.Lock);
    return state.Closed;
}
