#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// A multi-read exclusive-write lock with equal preference: threads that ask
// for the lock are served in the order they asked, consecutive readers
// together, so neither a stream of readers nor a stream of writers can starve
// the other side.
//
// A thread that already holds the read side (or the write side) may enter the
// read side again at once, even while a writer waits: a refresh step that
// nests another step under its own read must never queue behind a writer that
// is itself waiting for that outer read to end. Qt's QReadWriteLock queues
// such a nested read behind the writer, hence this lock.
//
// The write side is re-entrant for its holder. A thread that holds only the
// read side may ask for the write side; it is served before every other
// waiter once the other readers have left. Two readers asking for the write
// side at the same time would wait for each other for ever: the second one
// gets an exception instead.
//
// Every entry is paired with its exit on the same thread.
class TMultiReadExclusiveWriteLock {
public:
    TMultiReadExclusiveWriteLock() = default;
    TMultiReadExclusiveWriteLock(const TMultiReadExclusiveWriteLock&) = delete;
    TMultiReadExclusiveWriteLock& operator=(const TMultiReadExclusiveWriteLock&) = delete;
    ~TMultiReadExclusiveWriteLock() = default;

    void BeginRead();
    // Enters the read side only when that needs no waiting (a nested read, or
    // nobody writing or waiting); true when entered.
    bool TryBeginRead();
    void EndRead();

    // Throws Exception when this thread holds the read side and another
    // reader already waits to write.
    void BeginWrite();
    void EndWrite();

    // For checks and tests: threads that hold the read side, threads that
    // wait to write or to read, and whether the calling thread holds a side.
    int ReaderCount() const;
    int WaitingWriterCount() const;
    int WaitingReaderCount() const;
    bool IsReadingThread() const;
    bool IsWritingThread() const;

private:
    struct TWaiter {
        std::uint64_t Ticket = 0;
        bool Write = false;
    };

    bool IsFront(std::uint64_t ticket) const;
    void RemoveWaiter(std::uint64_t ticket);
    bool OtherReaders(std::thread::id self) const;

    mutable std::mutex FLock;
    std::condition_variable FChanged;
    // Waiting threads in the order they are served.
    std::deque<TWaiter> FQueue;
    std::uint64_t FNextTicket = 1;
    // Read entries per thread that holds the read side: a few threads at
    // most, kept in place, so that entering and leaving allocate nothing.
    std::vector<std::pair<std::thread::id, int>> FReadDepth;
    std::thread::id FWriter;
    int FWriteDepth = 0;
    // The reader that waits to be promoted to writer, if any.
    bool FUpgrading = false;
};

// Holds the read side for a scope.
class TReadLockGuard {
public:
    explicit TReadLockGuard(TMultiReadExclusiveWriteLock& lock)
        : FLock(lock)
    {
        FLock.BeginRead();
    }
    ~TReadLockGuard() { FLock.EndRead(); }
    TReadLockGuard(const TReadLockGuard&) = delete;
    TReadLockGuard& operator=(const TReadLockGuard&) = delete;

private:
    TMultiReadExclusiveWriteLock& FLock;
};

// Holds the write side for a scope.
class TWriteLockGuard {
public:
    explicit TWriteLockGuard(TMultiReadExclusiveWriteLock& lock)
        : FLock(lock)
    {
        FLock.BeginWrite();
    }
    ~TWriteLockGuard() { FLock.EndWrite(); }
    TWriteLockGuard(const TWriteLockGuard&) = delete;
    TWriteLockGuard& operator=(const TWriteLockGuard&) = delete;

private:
    TMultiReadExclusiveWriteLock& FLock;
};
