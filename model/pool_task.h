#pragma once

#include <QRunnable>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <utility>

// One order shared by every task started through StartPoolTask.
inline std::atomic<unsigned>& PoolTaskOrder()
{
    static std::atomic<unsigned> order{0};
    return order;
}

// Starts `task` on `pool`. The pool hands tasks over inside Qt, where the
// thread checker cannot see it; the release on the shared order after the
// task is built, and the acquire before the task reads anything, order what
// the caller wrote (the task's captures, the objects it is given) before the
// task runs. The runnable holds only a pointer, so nothing of the task is
// read before that acquire.
template <class F>
void StartPoolTask(QThreadPool& pool, F task)
{
    auto* handed = new F(std::move(task));
    QRunnable* runnable = nullptr;
    try {
        runnable = QRunnable::create([handed] {
            PoolTaskOrder().load(std::memory_order_acquire);
            std::unique_ptr<F> owned(handed);
            (*owned)();
        });
    } catch (...) {
        delete handed;
        throw;
    }
    PoolTaskOrder().fetch_add(1, std::memory_order_acq_rel);
    pool.start(runnable);
}
