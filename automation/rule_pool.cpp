#include <automation/rule_pool.h>

#include <model/thread_pool.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>

namespace {

struct TRulePool {
    std::mutex Lock;
    // Made on first use; a shutdown takes it out and frees it outside the lock.
    std::unique_ptr<TThreadPool> Pool;
    bool Closed = false;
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

} // namespace

bool StartRuleTask(std::function<void()> task, bool* atOnce)
{
    TRulePool& state = State();
    std::lock_guard guard(state.Lock);
    if (state.Closed)
        return false;
    if (!state.Pool)
        state.Pool = std::make_unique<TThreadPool>(MaxThreads());
    const bool started = state.Pool->Start(std::move(task));
    if (atOnce)
        *atOnce = started;
    return true;
}

int RulePoolSize()
{
    return MaxThreads();
}

void ShutdownRulePool()
{
    TRulePool& state = State();
    std::unique_ptr<TThreadPool> pool;
    {
        std::lock_guard guard(state.Lock);
        state.Closed = true;
        pool.swap(state.Pool);
    }
    // Freeing the pool runs what is queued and joins its threads; a task that
    // starts another meanwhile is refused, the pool being closed.
    pool.reset();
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
