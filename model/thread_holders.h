#pragma once

#include <model/bets.h>
#include <model/contender.h>
#include <model/market_info.h>
#include <model/stop_loss_bets.h>
#include <model/trading_pair.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <type_traits>

// The holders' lock. Its read and its write entry take the same exclusive,
// re-entrant lock: readers do not run in parallel, and a thread that holds
// the lock may enter it again (read or write) without blocking. A standard
// mutex, so that ThreadSanitizer sees every hand-over.
class TMyMREW {
public:
    TMyMREW() = default;
    TMyMREW(const TMyMREW&) = delete;
    TMyMREW& operator=(const TMyMREW&) = delete;

    void BeginRead() { FLock.lock(); }
    void EndRead() { FLock.unlock(); }
    void BeginWrite() { FLock.lock(); }
    void EndWrite() { FLock.unlock(); }

private:
    std::recursive_mutex FLock;
};

// Holds a holder's read or write entry for a scope: `auto bets =
// holder.ReadLocked();` then `bets->Count()`. Leaving the scope, also by an
// exception, unlocks; a write entry also stores the holder's count then.
template <typename THolder, bool Write>
class THolderLock {
public:
    using TGuarded = typename THolder::TGuarded;
    explicit THolderLock(THolder& holder)
        : FHolder(holder)
        , FGuarded(Write ? holder.LockWrite() : holder.LockRead())
    {
    }
    ~THolderLock()
    {
        if constexpr (Write)
            FHolder.UnlockWrite();
        else
            FHolder.UnlockRead();
    }
    THolderLock(const THolderLock&) = delete;
    THolderLock& operator=(const THolderLock&) = delete;

    TGuarded* get() const { return FGuarded; }
    TGuarded* operator->() const { return FGuarded; }
    TGuarded& operator*() const { return *FGuarded; }

private:
    THolder& FHolder;
    TGuarded* FGuarded;
};

template <typename THolder>
using THolderReadLock = THolderLock<THolder, false>;
template <typename THolder>
using THolderWriteLock = THolderLock<THolder, true>;

// How a holder counts its collection at each write unlock.
struct TNoCount {};
struct TCountItems {
    template <typename TCollection>
    int operator()(const TCollection& collection) const
    {
        return collection.Count();
    }
};
struct TCountSelections {
    int operator()(const TContenderList& selections) const;
};
// The stop-loss orders over all pairs.
struct TCountPendingStopLosses {
    int operator()(const TTradingPairs& pairs) const;
};

// A collection with its lock and a count that can be read without the lock.
// `TCounter` gives the count stored at each write unlock (TNoCount: none).
// Every access to the collection, and to the objects inside it, happens between
// a lock and its unlock; lock and unlock are paired by the guards above or in
// a try block. A holder never takes another holder's lock.
template <typename TCollection, typename TCounter>
class TLockedHolder {
public:
    using TGuarded = TCollection;

    TLockedHolder() = default;
    TLockedHolder(const TLockedHolder&) = delete;
    TLockedHolder& operator=(const TLockedHolder&) = delete;

    // Enter the lock and return the live collection (null once the holder is
    // being destroyed); the caller uses it until the matching unlock.
    TCollection* LockRead()
    {
        FLock.BeginRead();
        return FCollection.get();
    }
    TCollection* LockWrite()
    {
        FLock.BeginWrite();
        return FCollection.get();
    }
    void UnlockRead() noexcept { FLock.EndRead(); }
    // Stores the count, then releases the lock whatever happened.
    void UnlockWrite() noexcept
    {
        if constexpr (!std::is_same_v<TCounter, TNoCount>) {
            try {
                FCount.store(FCollection ? TCounter()(*FCollection) : 0,
                             std::memory_order_release);
            } catch (...) {
                // A count that cannot be taken keeps its last value; the lock
                // must be released all the same.
            }
        }
        FLock.EndWrite();
    }

    THolderReadLock<TLockedHolder> ReadLocked() { return THolderReadLock<TLockedHolder>(*this); }
    THolderWriteLock<TLockedHolder> WriteLocked()
    {
        return THolderWriteLock<TLockedHolder>(*this);
    }

protected:
    ~TLockedHolder()
    {
        LockWrite();
        FCollection.reset();
        UnlockWrite();
    }

    int StoredCount() const { return FCount.load(std::memory_order_acquire); }

    std::unique_ptr<TCollection> FCollection = std::make_unique<TCollection>();

private:
    TMyMREW FLock;
    std::atomic<int> FCount{0};
};

// A holder with a spare collection for simulation mode: in simulation the
// holder works on an empty collection while the live one waits untouched;
// leaving simulation discards everything made in simulation.
template <typename TCollection, typename TCounter>
class TSimulatedHolder : public TLockedHolder<TCollection, TCounter> {
public:
    void SetSimulationMode(bool ASimulation)
    {
        auto guard = this->WriteLocked();
        if (ASimulation == FSimulation)
            return;
        if (ASimulation)
            FSpare->Clear();
        else
            this->FCollection->Clear();
        std::swap(this->FCollection, FSpare);
        FSimulation = ASimulation;
    }

    bool SimulationMode()
    {
        auto guard = this->ReadLocked();
        return FSimulation;
    }

protected:
    ~TSimulatedHolder()
    {
        this->LockWrite();
        FSpare.reset();
        this->UnlockWrite();
    }

private:
    std::unique_ptr<TCollection> FSpare = std::make_unique<TCollection>();
    bool FSimulation = false;
};

// The market's single bets (matched and unmatched parts).
class TThreadSingleBets : public TLockedHolder<TSingleBets, TCountItems> {
public:
    // The number of single bets at the last write unlock.
    int Count() const { return StoredCount(); }
};

// The market's selections, an owning list of TContender or TExtContender.
class TThreadSelections : public TLockedHolder<TContenderList, TCountSelections> {
public:
    int Count() const { return StoredCount(); }
};

// The market header.
class TThreadMarketInfo : public TLockedHolder<TMarketInfo, TNoCount> {
};

// Bets waiting to be placed.
class TThreadPendingBets : public TSimulatedHolder<TPendingBets, TCountItems> {
public:
    int Count() const { return StoredCount(); }
};

// Trading pairs with their stop-loss orders.
class TThreadTradingPairs : public TSimulatedHolder<TTradingPairs, TCountPendingStopLosses> {
public:
    // The number of stop-loss orders over all pairs at the last write unlock.
    int PendingStopLossTotalCount() const { return StoredCount(); }
};

// Stop-loss orders that guard single bets.
class TThreadPendingSingleStopLosses
    : public TSimulatedHolder<TPendingSingleStopLossBets, TCountItems> {
public:
    int Count() const { return StoredCount(); }
};

// A new collection copying the holder's single bets, taken under its read
// lock; the caller owns it.
std::unique_ptr<TSingleBets> CopySingleBets(TThreadSingleBets& holder);
