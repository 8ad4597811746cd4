#include <automation/rule_pool.h>

#include <QThreadPool>

#include <deque>
#include <memory>
#include <mutex>

namespace {

// Tasks pass through a queue under a standard mutex, so that the thread
// checker sees each hand-over to a pool thread and back (Qt's own locks are
// not visible to it).
struct TRulePool {
    std::mutex Lock;
    std::unique_ptr<QThreadPool> Pool;
    std::deque<std::function<void()>> Queue;
    bool Closed = false;
};

TRulePool& State()
{
    static TRulePool pool;
    return pool;
}

void RunNext()
{
    TRulePool& state = State();
    std::function<void()> task;
    {
        std::lock_guard guard(state.Lock);
        if (state.Queue.empty())
            return;
        task = std::move(state.Queue.front());
        state.Queue.pop_front();
    }
    try {
        task();
    } catch (...) {
        // A task reports its own failures; nothing may escape a pool thread.
    }
    // Whatever the task captured is let go before the hand-back.
    task = nullptr;
    std::lock_guard guard(state.Lock);
}

} // namespace

bool StartRuleTask(std::function<void()> task)
{
    TRulePool& state = State();
    std::lock_guard guard(state.Lock);
    if (state.Closed)
        return false;
    if (!state.Pool)
        state.Pool = std::make_unique<QThreadPool>();
    state.Queue.push_back(std::move(task));
    state.Pool->start(&RunNext);
    return true;
}

void ShutdownRulePool()
{
    TRulePool& state = State();
    std::unique_ptr<QThreadPool> pool;
    {
        std::lock_guard guard(state.Lock);
        state.Closed = true;
        pool = std::move(state.Pool);
    }
    if (pool)
        pool->waitForDone();
    pool.reset();
    std::lock_guard guard(state.Lock);
    state.Queue.clear();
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
