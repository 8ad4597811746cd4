#include <model/thread_pool.h>
#include <tests/support/test_support.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

TEST(ThreadPoolTest, TasksStartInTheOrderGiven)
{
    for (const int threads : {1, 3}) {
        TThreadPool pool(threads);
        TTestGate gate;
        // Occupy every thread, so that the rest queue up behind them.
        for (int i = 0; i < threads; ++i)
            pool.Start([&gate] { gate.Wait(); });
        std::mutex lock;
        std::vector<int> started;
        for (int i = 0; i < 50; ++i)
            pool.Start([&, i] {
                std::lock_guard guard(lock);
                started.push_back(i);
            });
        gate.Open();
        pool.WaitForDone();
        ASSERT_EQ(started.size(), 50u) << threads;
        if (threads == 1) {
            for (int i = 0; i < 50; ++i)
                EXPECT_EQ(started[static_cast<size_t>(i)], i);
        }
    }
}

TEST(ThreadPoolTest, NoMoreThanTheLimitRunAtOnceAndTheRestWait)
{
    TThreadPool pool(3);
    TTestGate gate;
    std::atomic<int> running{0};
    std::atomic<int> peak{0};
    std::atomic<int> done{0};
    for (int i = 0; i < 10; ++i)
        pool.Start([&] {
            const int now = ++running;
            int seen = peak.load();
            while (now > seen && !peak.compare_exchange_weak(seen, now)) {
            }
            gate.Wait();
            --running;
            ++done;
        });
    // A task counts as active just before its body runs: the three are
    // waited for inside the body too, or one could end before the third
    // began and the peak would read 2.
    ASSERT_TRUE(WaitFor([&] { return pool.ActiveCount() == 3 && running.load() == 3; }));
    EXPECT_EQ(pool.QueuedCount(), 7);
    EXPECT_EQ(pool.ThreadCount(), 3);
    EXPECT_EQ(done.load(), 0);
    gate.Open();
    pool.WaitForDone();
    EXPECT_EQ(done.load(), 10);
    EXPECT_EQ(peak.load(), 3);
    EXPECT_EQ(pool.ActiveCount(), 0);
    EXPECT_EQ(pool.QueuedCount(), 0);
}

// What a task wrote is seen after WaitForDone, and what the starter wrote
// before Start is seen by the task, with no lock of the test's own: the
// thread checker must find both ordered by the pool.
TEST(ThreadPoolTest, WorkIsOrderedAfterItsStartAndBeforeTheWaitsEnd)
{
    TThreadPool pool(4);
    std::vector<int> values(64, 0);
    for (int round = 1; round <= 3; ++round) {
        for (size_t i = 0; i < values.size(); ++i) {
            values[i] += 1;
            pool.Start([&values, i] { values[i] *= 10; });
        }
        pool.WaitForDone();
    }
    for (const int value : values)
        EXPECT_EQ(value, 1110);
}

TEST(ThreadPoolTest, AnIdleThreadIsReused)
{
    TThreadPool pool(4);
    std::set<std::thread::id> threads;
    for (int i = 0; i < 20; ++i) {
        pool.Start([&threads] { threads.insert(std::this_thread::get_id()); });
        pool.WaitForDone();
    }
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_EQ(pool.ThreadCount(), 1);
}

TEST(ThreadPoolTest, IdleThreadsEndAfterTheExpiryAndNewOnesAreMade)
{
    TThreadPool pool(2, 1);
    std::atomic<int> done{0};
    pool.Start([&] { ++done; });
    pool.Start([&] { ++done; });
    pool.WaitForDone();
    EXPECT_TRUE(WaitFor([&] { return pool.ThreadCount() == 0; }));
    pool.Start([&] { ++done; });
    pool.WaitForDone();
    EXPECT_EQ(done.load(), 3);
}

TEST(ThreadPoolTest, AFailingTaskLeavesThePoolWorking)
{
    TThreadPool pool(1);
    std::atomic<int> done{0};
    pool.Start([] { throw std::runtime_error("task failed"); });
    pool.Start([] { throw 42; });
    pool.Start([&] { ++done; });
    pool.WaitForDone();
    EXPECT_EQ(done.load(), 1);
    EXPECT_EQ(pool.ThreadCount(), 1);
}

TEST(ThreadPoolTest, TasksStartedByTasksAreWaitedFor)
{
    TThreadPool pool(2);
    std::atomic<int> done{0};
    std::function<void(int)> chain = [&](int left) {
        ++done;
        if (left > 0)
            pool.Start([&chain, left] { chain(left - 1); });
    };
    pool.Start([&chain] { chain(9); });
    pool.WaitForDone();
    EXPECT_EQ(done.load(), 10);
}

// The pool's end waits for running and queued tasks and lets go of what
// they captured before it returns.
TEST(ThreadPoolTest, DestructionWaitsForEveryTask)
{
    std::atomic<int> done{0};
    auto captured = std::make_shared<int>(0);
    TTestGate gate;
    std::atomic<bool> ending{false};
    std::thread opener;
    {
        TThreadPool pool(2);
        for (int i = 0; i < 6; ++i)
            pool.Start([&, captured] {
                gate.Wait();
                ++done;
            });
        opener = std::thread([&] {
            while (!ending.load())
                std::this_thread::yield();
            gate.Open();
        });
        ending = true;
    }
    EXPECT_EQ(done.load(), 6);
    EXPECT_EQ(captured.use_count(), 1);
    opener.join();
}

} // namespace
