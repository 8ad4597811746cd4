/*
 * Tests the holders that guard a collection with one re-entrant lock, where read and write entries
 * alike keep other threads out. Typed tests run the same lock checks on each holder type, with a
 * second thread trying to enter while the first still holds the lock. Other tests follow the
 * counts, which are stored when a write entry is released and read without the lock, and the swap
 * between a live and a simulated collection. Blocking is shown by a short wait that must time out,
 * entry by a long wait that must not.
 */
#include <model/thread_holders.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A one-shot signal between threads, waited for with a time-out.
class TSignal {
public:
    // The flag changes under the mutex, so a waiter cannot find it false and then miss the
    // notification. It is not cleared again, so a wait that begins after Set succeeds too.
    void Set()
    {
        {
            std::lock_guard<std::mutex> lock(FMutex);
            FSet = true;
        }
        FChanged.notify_all();
    }
    bool WaitFor(std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lock(FMutex);
        // The predicate is checked before sleeping and after each wake-up: a signal already set
        // returns true at once, a spurious wake-up goes back to waiting, and a time-out returns
        // the flag as it is then.
        return FChanged.wait_for(lock, timeout, [this] { return FSet; });
    }

private:
    std::mutex FMutex;
    std::condition_variable FChanged;
    bool FSet = false;
};

// How long a second thread is given to (wrongly) get past a held lock, and
// how long it may take to get in once the lock is free.
constexpr auto BlockedFor = 100ms;
// This is a limit and not a delay: a passing wait ends as soon as the signal is set, so the long
// value costs time only when a test fails.
constexpr auto GetsInWithin = 10s;

enum class TEntry { Read, Write };

// Drops the pointer that the lock call returns; tests that need the collection lock the holder
// directly.
template <typename THolder>
void Enter(THolder& holder, TEntry entry)
{
    if (entry == TEntry::Read)
        holder.LockRead();
    else
        holder.LockWrite();
}

// Needs the same entry as the matching Enter. The two unlocks are not interchangeable: a write
// unlock stores the count, a read unlock does not.
template <typename THolder>
void Leave(THolder& holder, TEntry entry)
{
    if (entry == TEntry::Read)
        holder.UnlockRead();
    else
        holder.UnlockWrite();
}

// A second thread that enters the holder and reports when it got in.
template <typename THolder>
class TSecondThread {
public:
    // Returns once the new thread is running, so that its start-up time is not mistaken for
    // blocking on the lock. The holder is kept by reference and must outlive this object.
    TSecondThread(THolder& holder, TEntry entry)
        : FThread([this, &holder, entry] {
              FStarting.count_down();
              Enter(holder, entry);
              // Signals while still inside the lock, so the signal proves entry and not merely
              // that the thread ran to its end.
              FIn.Set();
              Leave(holder, entry);
          })
    {
        FStarting.wait();
    }
    // The join waits until the thread has been through the lock. The test must therefore release
    // the holder before this object goes out of scope, or the join never returns.
    ~TSecondThread() { FThread.join(); }
    bool GotInWithin(std::chrono::milliseconds timeout) { return FIn.WaitFor(timeout); }

private:
    // The latch and the signal are declared before FThread because members are built in that order
    // and the thread uses both as soon as it starts.
    std::latch FStarting{1};
    TSignal FIn;
    std::thread FThread;
};

// Appends to what is already there. Count() is read after Add, so in an empty collection the first
// bet gets id 1001 and odds 2.0, the second 1002 and 3.0. The fixed stake of 10 is what the
// many-thread test checks its totals against.
void AddSingleBets(TSingleBets& bets, int count)
{
    for (int i = 0; i < count; ++i) {
        TSingleBet* bet = bets.Add();
        bet->SetBetRefId(QString::number(1000 + bets.Count()));
        bet->SetOdds(2.0 + i);
        bet->SetStake(10);
        bet->SetMatched(true);
    }
}

void AddPendingBets(TPendingBets& bets, int count)
{
    for (int i = 0; i < count; ++i)
        bets.Add()->SetFirstBetRef(QString::number(500 + bets.Count()));
}

void AddPair(TTradingPairs& pairs, int stopLosses)
{
    TTradingPair* pair = pairs.Add();
    for (int i = 0; i < stopLosses; ++i)
        pair->PendingStopLossBets().Add()->SetTriggerAt(2.0 + i);
}

void AddSingleStopLosses(TPendingSingleStopLossBets& stopLosses, int count)
{
    for (int i = 0; i < count; ++i)
        stopLosses.Add()->SetTriggerAt(3.0 + i);
}

void AddSelections(TContenderList& selections, int count)
{
    for (int i = 0; i < count; ++i) {
        auto contender = std::make_unique<TContender>();
        // The size is read before the push, so ids start at 1 in an empty list.
        contender->SetContenderId(static_cast<qint32>(selections.size()) + 1);
        selections.push_back(std::move(contender));
    }
}

template <typename THolder>
class HolderLock : public ::testing::Test {};

using TAllHolders = ::testing::Types<TThreadSingleBets, TThreadSelections, TThreadMarketInfo,
                                     TThreadPendingBets, TThreadTradingPairs,
                                     TThreadPendingSingleStopLosses>;
TYPED_TEST_SUITE(HolderLock, TAllHolders);

}  // namespace

// Tries the four combinations of held and wanted entry, each on a fresh holder. Even a reader has
// to wait for another reader, so this is plain mutual exclusion and not a shared lock.
TYPED_TEST(HolderLock, ASecondThreadWaitsUntilTheLockIsReleased)
{
    const struct {
        TEntry held;
        TEntry wanted;
    } cases[] = {{TEntry::Read, TEntry::Read},
                 {TEntry::Read, TEntry::Write},
                 {TEntry::Write, TEntry::Read},
                 {TEntry::Write, TEntry::Write}};
    for (const auto& c : cases) {
        TypeParam holder;
        Enter(holder, c.held);
        TSecondThread<TypeParam> other(holder, c.wanted);
        EXPECT_FALSE(other.GotInWithin(BlockedFor))
            << "readers and writers exclude each other alike";
        // Has to come before other is destroyed at the end of the loop body, since its destructor
        // joins a thread that is waiting for this lock.
        Leave(holder, c.held);
        EXPECT_TRUE(other.GotInWithin(GetsInWithin));
    }
}

// The same thread enters twice, with different kinds of entry, and gets the same collection both
// times. The lock is free for others only when each entry has been matched by an unlock: two
// entries, so the second thread still waits after the first unlock.
TYPED_TEST(HolderLock, TheOwnerMayEnterAgainAndOthersWaitForTheLastRelease)
{
    TypeParam holder;
    auto* outer = holder.LockRead();
    auto* inner = holder.LockWrite();  // would dead-lock if not re-entrant
    EXPECT_EQ(outer, inner);
    ASSERT_NE(inner, nullptr);

    TSecondThread<TypeParam> other(holder, TEntry::Read);
    holder.UnlockWrite();
    EXPECT_FALSE(other.GotInWithin(BlockedFor)) << "the outer read entry is still held";
    holder.UnlockRead();
    EXPECT_TRUE(other.GotInWithin(GetsInWithin));
}

// Unwinding destroys nested and then guarded, which undoes both entries. A second thread has to do
// the checking, because the lock is re-entrant and this thread would get in even if an entry had
// been left behind.
TYPED_TEST(HolderLock, AGuardReleasesTheLockWhenAnExceptionUnwinds)
{
    TypeParam holder;
    try {
        auto guarded = holder.WriteLocked();
        auto nested = holder.ReadLocked();
        EXPECT_EQ(guarded.get(), nested.get());
        throw std::runtime_error("failed in the middle of an update");
    } catch (const std::runtime_error&) {
    }
    TSecondThread<TypeParam> other(holder, TEntry::Write);
    EXPECT_TRUE(other.GotInWithin(GetsInWithin));
}

// Count() returns a stored number that can lag behind the collection. Here it goes from 0 to 3 at
// the unlock, stays 3 after a delete under a read entry leaves two bets, and becomes 4 when the
// inner write entry has added two more.
TEST(TThreadSingleBets, CountIsStoredAtTheWriteUnlock)
{
    TThreadSingleBets holder;
    EXPECT_EQ(holder.Count(), 0);
    TSingleBets* bets = holder.LockWrite();
    AddSingleBets(*bets, 3);
    EXPECT_EQ(holder.Count(), 0) << "not a live count";
    holder.UnlockWrite();
    EXPECT_EQ(holder.Count(), 3);

    // A read entry does not store the count.
    bets = holder.LockRead();
    bets->Delete(0);
    holder.UnlockRead();
    EXPECT_EQ(holder.Count(), 3);

    // An inner write unlock already stores what is there then.
    holder.LockWrite();
    {
        auto inner = holder.WriteLocked();
        AddSingleBets(*inner, 2);
    }
    EXPECT_EQ(holder.Count(), 4);
    holder.UnlockWrite();
    EXPECT_EQ(holder.Count(), 4);
}

// The guard's release stores the count on the error path as well, so the two bets added before the
// throw stay in the collection and are counted.
TEST(TThreadSingleBets, CountIsStoredWhenAnExceptionUnwindsTheWriter)
{
    TThreadSingleBets holder;
    try {
        auto bets = holder.WriteLocked();
        AddSingleBets(*bets, 2);
        throw std::runtime_error("refresh failed half-way");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(holder.Count(), 2);
}

TEST(TThreadSelections, CountIsStoredAtTheWriteUnlock)
{
    TThreadSelections holder;
    {
        auto selections = holder.WriteLocked();
        AddSelections(*selections, 4);
    }
    EXPECT_EQ(holder.Count(), 4);
    {
        auto selections = holder.WriteLocked();
        selections->pop_back();
    }
    EXPECT_EQ(holder.Count(), 3);
}

// The total is 3 + 1 + 0 = 4 for the three pairs. Deleting one order of the first pair gives 3,
// and deleting that pair takes its remaining two orders with it, leaving 1.
TEST(TThreadTradingPairs, PendingStopLossTotalCountSumsTheOrdersOfAllPairs)
{
    TThreadTradingPairs holder;
    TTradingPairs* pairs = holder.LockWrite();
    AddPair(*pairs, 3);
    AddPair(*pairs, 1);
    AddPair(*pairs, 0);
    EXPECT_EQ(holder.PendingStopLossTotalCount(), 0) << "still being written";
    holder.UnlockWrite();
    EXPECT_EQ(holder.PendingStopLossTotalCount(), 4);

    {
        // Changes to the orders inside a pair need a write entry too, since the total is worked
        // out again only when one is released.
        auto locked = holder.WriteLocked();
        locked->Items(0)->PendingStopLossBets().Delete(0);
    }
    EXPECT_EQ(holder.PendingStopLossTotalCount(), 3);
    {
        auto locked = holder.WriteLocked();
        locked->Delete(0);
    }
    EXPECT_EQ(holder.PendingStopLossTotalCount(), 1);
}

namespace {

// The three holders with a spare collection, with a way to fill them.
struct PendingBetsCase {
    using THolder = TThreadPendingBets;
    // Add, Count and Items give the typed tests one interface: Count reads the holder's stored
    // number without a lock, Items the size of a collection the caller has locked.
    static void Add(TPendingBets& bets, int count) { AddPendingBets(bets, count); }
    static int Count(const THolder& holder) { return holder.Count(); }
    static int Items(const TPendingBets& bets) { return bets.Count(); }
};
struct TradingPairsCase {
    using THolder = TThreadTradingPairs;
    // One stop-loss order per pair, so the holder's count follows the pairs.
    static void Add(TTradingPairs& pairs, int count)
    {
        for (int i = 0; i < count; ++i)
            AddPair(pairs, 1);
    }
    static int Count(const THolder& holder) { return holder.PendingStopLossTotalCount(); }
    static int Items(const TTradingPairs& pairs) { return pairs.Count(); }
};
struct SingleStopLossesCase {
    using THolder = TThreadPendingSingleStopLosses;
    static void Add(TPendingSingleStopLossBets& stopLosses, int count)
    {
        AddSingleStopLosses(stopLosses, count);
    }
    static int Count(const THolder& holder) { return holder.Count(); }
    static int Items(const TPendingSingleStopLossBets& stopLosses) { return stopLosses.Count(); }
};

template <typename TCase>
class SimulationSwap : public ::testing::Test {};
using TSwapCases = ::testing::Types<PendingBetsCase, TradingPairsCase, SingleStopLossesCase>;
TYPED_TEST_SUITE(SimulationSwap, TSwapCases);

}  // namespace

// Follows one holder from live to simulation and back, twice. The collection and the stored count
// must switch together: 2 live, 0 on entering simulation, 1 after an addition there, 2 again on
// leaving.
TYPED_TEST(SimulationSwap, SimulationWorksOnAnEmptyCollectionAndLeavingItRestoresTheLiveOne)
{
    typename TypeParam::THolder holder;
    EXPECT_FALSE(holder.SimulationMode());
    {
        auto live = holder.WriteLocked();
        TypeParam::Add(*live, 2);
    }
    // Only the address is kept after the unlock, to tell later which collection the holder hands
    // out; it is not dereferenced.
    const auto* liveCollection = holder.LockRead();
    holder.UnlockRead();
    ASSERT_EQ(TypeParam::Count(holder), 2);

    holder.SetSimulationMode(true);
    EXPECT_TRUE(holder.SimulationMode());
    EXPECT_EQ(TypeParam::Count(holder), 0);
    {
        auto simulated = holder.ReadLocked();
        EXPECT_EQ(TypeParam::Items(*simulated), 0);
        EXPECT_NE(simulated.get(), liveCollection);
    }
    {
        auto simulated = holder.WriteLocked();
        TypeParam::Add(*simulated, 1);
    }
    EXPECT_EQ(TypeParam::Count(holder), 1);

    // Asking again for the mode it is in changes nothing.
    holder.SetSimulationMode(true);
    EXPECT_EQ(TypeParam::Count(holder), 1);
    {
        auto simulated = holder.ReadLocked();
        EXPECT_EQ(TypeParam::Items(*simulated), 1);
    }

    holder.SetSimulationMode(false);
    EXPECT_FALSE(holder.SimulationMode());
    EXPECT_EQ(TypeParam::Count(holder), 2);
    {
        auto live = holder.ReadLocked();
        EXPECT_EQ(live.get(), liveCollection) << "the live collection waited untouched";
        EXPECT_EQ(TypeParam::Items(*live), 2);
    }

    // What was made in simulation is gone: a new simulation starts empty.
    holder.SetSimulationMode(true);
    EXPECT_EQ(TypeParam::Count(holder), 0);
    {
        auto simulated = holder.ReadLocked();
        EXPECT_EQ(TypeParam::Items(*simulated), 0);
    }
    holder.SetSimulationMode(false);
    // The second call finds the holder already live and must leave the two items in place.
    holder.SetSimulationMode(false);
    EXPECT_EQ(TypeParam::Count(holder), 2);
}

// The swap runs on another thread because the lock is re-entrant: on this thread it would pass
// straight through the read entry held here.
TEST(TThreadPendingBets, SwapTakesTheLockAndWaitsForAReader)
{
    TThreadPendingBets holder;
    holder.LockRead();
    std::latch starting(1);
    TSignal swapped;
    std::thread other([&] {
        starting.count_down();
        holder.SetSimulationMode(true);
        swapped.Set();
    });
    starting.wait();
    // EXPECT and not ASSERT: an early return here would destroy a joinable std::thread, which ends
    // the whole program.
    EXPECT_FALSE(swapped.WaitFor(BlockedFor));
    holder.UnlockRead();
    EXPECT_TRUE(swapped.WaitFor(GetsInWithin));
    other.join();
    EXPECT_TRUE(holder.SimulationMode());
}

TEST(CopySingleBets, CopiesTheBetsIntoANewCollection)
{
    TThreadSingleBets holder;
    {
        auto bets = holder.WriteLocked();
        AddSingleBets(*bets, 2);
        // Makes the second bet differ from the first, so the comparison below would notice a copy
        // that mixed up the two or left out these fields.
        bets->Items(1)->SetMatched(false);
        bets->Items(1)->SetHandicap(-0.25);
    }
    const std::unique_ptr<TSingleBets> copy = CopySingleBets(holder);
    ASSERT_EQ(copy->Count(), 2);
    // The lock is held to the end of the test, as the loop reads the holder's own bets. Differing
    // addresses with equal values show that the bets themselves were copied, not just pointers to
    // them.
    auto bets = holder.ReadLocked();
    for (int i = 0; i < 2; ++i) {
        EXPECT_NE(copy->Items(i), bets->Items(i));
        EXPECT_EQ(copy->Items(i)->BetRefId(), bets->Items(i)->BetRefId());
        EXPECT_EQ(copy->Items(i)->Odds(), bets->Items(i)->Odds());
        EXPECT_EQ(copy->Items(i)->Matched(), bets->Items(i)->Matched());
        EXPECT_EQ(copy->Items(i)->Handicap(), bets->Items(i)->Handicap());
    }
}

// Each round adds two bets and deletes one, a net gain of one, so the three writers end at 3 * 300
// = 900. The count is stored only at release, so a reader must not see more than 900 even while a
// round has an extra bet in the list.
TEST(TThreadSingleBets, WritersAndLockFreeReadersOnManyThreads)
{
    // Writers add and remove bets under the write lock while other threads
    // read the count without the lock and walk the bets under the read lock.
    TThreadSingleBets holder;
    constexpr int Writers = 3;
    constexpr int Rounds = 300;
    // Counts the three writers and the two readers, which all begin together once the fifth
    // arrives.
    std::latch start(Writers + 2);
    std::atomic<bool> done{false};
    std::atomic<int> badCounts{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < Writers; ++w) {
        threads.emplace_back([&] {
            start.arrive_and_wait();
            for (int i = 0; i < Rounds; ++i) {
                auto bets = holder.WriteLocked();
                AddSingleBets(*bets, 2);
                bets->Delete(0);
            }
        });
    }
    threads.emplace_back([&] {
        start.arrive_and_wait();
        while (!done) {
            const int count = holder.Count();
            if (count < 0 || count > Writers * Rounds)
                ++badCounts;
        }
    });
    threads.emplace_back([&] {
        start.arrive_and_wait();
        while (!done) {
            auto bets = holder.ReadLocked();
            double total = 0;
            for (const auto& bet : *bets)
                total += bet->Stake();
            // Exact comparison of doubles works here because the sums are small whole multiples of
            // 10. A mismatch means the walk saw a collection in the middle of a change.
            if (total != 10.0 * bets->Count())
                ++badCounts;
        }
    });
    for (int w = 0; w < Writers; ++w)
        threads[static_cast<std::size_t>(w)].join();
    // Set only after the writers are joined, so the readers run for as long as there is writing,
    // and before the readers are joined, as they loop until they see it.
    done = true;
    for (std::size_t t = Writers; t < threads.size(); ++t)
        threads[t].join();
    EXPECT_EQ(badCounts.load(), 0);
    EXPECT_EQ(holder.Count(), Writers * Rounds);
}
