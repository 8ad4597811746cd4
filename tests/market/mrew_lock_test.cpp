/*
 * Exercises a read/write lock that threads may enter repeatedly, using real threads. The tests
 * step the threads into a known state by polling the lock's own counts of readers and waiters,
 * rather than by guessing at delays. Gates hold a thread inside the lock while the main thread
 * looks on, and a small event log records who got in first. Together they pin down who is admitted
 * next when readers, writers and readers wishing to write compete.
 */
#include <market/mrew_lock.h>

#include <model/exception.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Polls `condition` until it holds or the time-out passes.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 5s)
{
    // A steady clock is used so that a change of the system time can neither cut the wait short
    // nor prolong it.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The order in which threads got into the lock.
class TEventLog {
public:
    void Add(const std::string& event)
    {
        std::lock_guard lock(FLock);
        FEvents.push_back(event);
    }
    std::vector<std::string> Events()
    {
        std::lock_guard lock(FLock);
        // A copy made under the mutex, so the caller can compare it while other threads go on
        // adding.
        return FEvents;
    }

private:
    std::mutex FLock;
    std::vector<std::string> FEvents;
};

// A one-shot gate.
class TGate {
public:
    void Open()
    {
        std::lock_guard lock(FLock);
        // Changed under the mutex, so a waiter cannot miss the notification between testing the
        // flag and going to sleep.
        FOpen = true;
        FChanged.notify_all();
    }
    bool Wait(std::chrono::milliseconds timeout = 5s)
    {
        std::unique_lock lock(FLock);
        // An open gate lets a caller through at once. The result is false only if the gate was
        // still shut when the time ran out.
        return FChanged.wait_for(lock, timeout, [this] { return FOpen; });
    }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FOpen = false;
};

TEST(MultiReadExclusiveWriteLockTest, ReadersShareTheLock)
{
    TMultiReadExclusiveWriteLock lock;
    std::mutex insideLock;
    std::condition_variable insideChanged;
    int inside = 0;
    const auto reader = [&] {
        TReadLockGuard guard(lock);
        // Waiting on the condition gives up this mutex but not the read lock, so the other reader
        // can come in and raise the count to 2. If readers excluded each other, the first would
        // time out and return false.
        std::unique_lock counted(insideLock);
        ++inside;
        insideChanged.notify_all();
        // Both readers must be inside at the same time.
        return insideChanged.wait_for(counted, 5s, [&] { return inside == 2; });
    };
    auto first = std::async(std::launch::async, reader);
    auto second = std::async(std::launch::async, reader);
    EXPECT_TRUE(first.get());
    EXPECT_TRUE(second.get());
    EXPECT_EQ(lock.ReaderCount(), 0);
}

TEST(MultiReadExclusiveWriteLockTest, WriterExcludesReadersUntilItLeaves)
{
    TMultiReadExclusiveWriteLock lock;
    lock.BeginWrite();
    std::atomic<bool> entered{false};
    std::thread reader([&] {
        lock.BeginRead();
        entered = true;
        lock.EndRead();
    });
    // Must run on another thread, because the thread that holds the write lock is itself allowed
    // to read.
    auto tryRead = std::async(std::launch::async, [&] { return lock.TryBeginRead(); });
    EXPECT_FALSE(tryRead.get());
    EXPECT_FALSE(entered.load());
    lock.EndWrite();
    EXPECT_TRUE(WaitUntil([&] { return entered.load(); }));
    reader.join();
}

TEST(MultiReadExclusiveWriteLockTest, NestedReadIsGrantedWhileAWriterWaits)
{
    // Shared, so that threads left behind by a failure never outlive it.
    auto lock = std::make_shared<TMultiReadExclusiveWriteLock>();
    auto wrote = std::make_shared<std::atomic<bool>>(false);
    auto outerRead = std::make_shared<TGate>();
    auto writerWaits = std::make_shared<TGate>();
    auto release = std::make_shared<TGate>();
    auto nestedIn = std::make_shared<std::promise<bool>>();
    std::thread reader([=] {
        lock->BeginRead();
        outerRead->Open();
        // The nested read is interesting only once the writer is queued, so the reader stops here
        // until the main thread has seen it waiting.
        writerWaits->Wait();
        lock->BeginRead(); // must not queue behind the writer that waits for us
        const bool tryNested = lock->TryBeginRead();
        nestedIn->set_value(tryNested);
        // Holds on to its reads while the main thread checks that the writer has not got in.
        release->Wait();
        // Each granted entry needs its own exit: three in all if the try succeeded, otherwise two.
        if (tryNested)
            lock->EndRead();
        lock->EndRead();
        lock->EndRead();
    });
    EXPECT_TRUE(outerRead->Wait());
    std::thread writer([=] {
        TWriteLockGuard guard(*lock);
        *wrote = true;
    });
    // The count shows that the writer is blocked inside BeginWrite and has not merely been
    // started.
    EXPECT_TRUE(WaitUntil([&] { return lock->WaitingWriterCount() == 1; }));
    writerWaits->Open();

    auto nested = nestedIn->get_future();
    if (nested.wait_for(5s) != std::future_status::ready) {
        ADD_FAILURE() << "the nested read waited behind the writer";
        // The threads may be stuck for good, so joining would hang, and destroying a joinable
        // thread ends the program. Detached, they go on using state they share by pointer.
        reader.detach();
        writer.detach();
        return;
    }
    EXPECT_TRUE(nested.get()) << "a nested try-read is granted too";
    EXPECT_FALSE(wrote->load());
    release->Open();
    reader.join();
    writer.join();
    EXPECT_TRUE(wrote->load());
}

TEST(MultiReadExclusiveWriteLockTest, NewReaderQueuesBehindAWaitingWriter)
{
    TMultiReadExclusiveWriteLock lock;
    TEventLog log;
    lock.BeginRead();
    std::thread writer([&] {
        lock.BeginWrite();
        log.Add("writer");
        lock.EndWrite();
    });
    EXPECT_TRUE(WaitUntil([&] { return lock.WaitingWriterCount() == 1; }));
    std::thread reader([&] {
        lock.BeginRead();
        log.Add("reader");
        lock.EndRead();
    });
    auto tryRead = std::async(std::launch::async, [&] { return lock.TryBeginRead(); });
    // Only a reader holds the lock at this point, so a refusal can come only from the writer in
    // the queue.
    EXPECT_FALSE(tryRead.get()) << "a fresh reader must not overtake the waiting writer";
    lock.EndRead();
    writer.join();
    reader.join();
    EXPECT_EQ(log.Events(), (std::vector<std::string>{"writer", "reader"}));
}

TEST(MultiReadExclusiveWriteLockTest, ReadersWaitingBeforeASecondWriterGoFirst)
{
    TMultiReadExclusiveWriteLock lock;
    TEventLog log;
    lock.BeginWrite();
    TGate readersIn;
    std::thread reader1([&] {
        lock.BeginRead();
        log.Add("reader");
        readersIn.Wait();
        lock.EndRead();
    });
    // Each thread is seen waiting before the next one starts, which fixes the queue as reader,
    // reader, writer.
    EXPECT_TRUE(WaitUntil([&] { return lock.WaitingReaderCount() == 1; }));
    std::thread reader2([&] {
        lock.BeginRead();
        // Both readers log the same word, since their order between themselves is not determined.
        log.Add("reader");
        readersIn.Wait();
        lock.EndRead();
    });
    EXPECT_TRUE(WaitUntil([&] { return lock.WaitingReaderCount() == 2; }));
    std::thread writer2([&] {
        lock.BeginWrite();
        log.Add("writer");
        lock.EndWrite();
    });
    EXPECT_TRUE(WaitUntil([&] { return lock.WaitingWriterCount() == 1; }));
    lock.EndWrite();
    // Both readers are in together while the second writer still waits.
    EXPECT_TRUE(WaitUntil([&] { return lock.ReaderCount() == 2; }));
    EXPECT_EQ(lock.WaitingWriterCount(), 1);
    // Only now may the readers leave. Had they been free to go earlier, the moment with both
    // inside could have passed unseen.
    readersIn.Open();
    reader1.join();
    reader2.join();
    writer2.join();
    EXPECT_EQ(log.Events(), (std::vector<std::string>{"reader", "reader", "writer"}));
}

TEST(MultiReadExclusiveWriteLockTest, WriterMayEnterAgainAndRead)
{
    TMultiReadExclusiveWriteLock lock;
    lock.BeginWrite();
    // Entries are counted, so the lock becomes free for others only after the second EndWrite.
    lock.BeginWrite();
    lock.BeginRead();
    EXPECT_TRUE(lock.IsWritingThread());
    EXPECT_TRUE(lock.IsReadingThread());
    lock.EndRead();
    lock.EndWrite();
    auto tryRead = std::async(std::launch::async, [&] { return lock.TryBeginRead(); });
    EXPECT_FALSE(tryRead.get()) << "still held once";
    lock.EndWrite();
    EXPECT_FALSE(lock.IsWritingThread());
    auto reader = std::async(std::launch::async, [&] {
        // The read belongs to the thread that took it, so it is given back here and not by the
        // main thread.
        const bool entered = lock.TryBeginRead();
        if (entered)
            lock.EndRead();
        return entered;
    });
    EXPECT_TRUE(reader.get());
}

TEST(MultiReadExclusiveWriteLockTest, SoleReaderIsPromotedAheadOfAWaitingWriter)
{
    TMultiReadExclusiveWriteLock lock;
    TEventLog log;
    lock.BeginRead();
    std::thread writer([&] {
        lock.BeginWrite();
        log.Add("writer");
        lock.EndWrite();
    });
    EXPECT_TRUE(WaitUntil([&] { return lock.WaitingWriterCount() == 1; }));
    // With no other reader inside, the read this thread holds can be raised to a write at once.
    lock.BeginWrite(); // would wait for ever if it queued behind the writer
    log.Add("promoted");
    // This ends only the write. The read is still held, so the queued writer gets in after EndRead
    // and logs second.
    lock.EndWrite();
    lock.EndRead();
    writer.join();
    EXPECT_EQ(log.Events(), (std::vector<std::string>{"promoted", "writer"}));
}

TEST(MultiReadExclusiveWriteLockTest, TwoReadersAskingToWriteDoNotDeadlock)
{
    TMultiReadExclusiveWriteLock lock;
    std::promise<void> promoted;
    lock.BeginRead();
    std::thread other([&] {
        lock.BeginRead();
        lock.BeginWrite(); // waits for the main thread's read
        promoted.set_value();
        lock.EndWrite();
        lock.EndRead();
    });
    // Makes sure the other thread asks first, so that the main thread is the one to be refused.
    EXPECT_TRUE(WaitUntil([&] { return lock.WaitingWriterCount() == 1; }));
    EXPECT_EQ(lock.ReaderCount(), 2);
    // Each thread would wait for the other's read to end, so the second request raises instead of
    // blocking.
    EXPECT_THROW(lock.BeginWrite(), Exception);
    EXPECT_FALSE(lock.IsWritingThread());
    // The failed request leaves the read in place. Ending it is what lets the other thread be
    // promoted.
    lock.EndRead();
    EXPECT_EQ(promoted.get_future().wait_for(5s), std::future_status::ready);
    other.join();
}

TEST(MultiReadExclusiveWriteLockTest, UnpairedExitsAreIgnored)
{
    TMultiReadExclusiveWriteLock lock;
    // An exit without an entry must not push a count below zero, or the read tried next could be
    // refused or miscounted.
    lock.EndRead();
    lock.EndWrite();
    EXPECT_TRUE(lock.TryBeginRead());
    lock.EndRead();
    EXPECT_EQ(lock.ReaderCount(), 0);
}

} // namespace
