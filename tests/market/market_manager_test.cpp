/*
 * Drives the market manager through adding, removing, activating, batching, finding and holding
 * its list, and checks the two ways it reports changes: the Changed hook and the added and removed
 * events. TRecordingManager notes in the hook what the manager shows at that moment, and the
 * fixture's handlers do the same for the events, so the order can be read off afterwards. The hook
 * runs before the event, with the list free for other threads. The last tests cover use from
 * several threads and the program-wide current manager.
 */
#include "market_fixture.h"

#include <market/market_manager.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace {

// A manager that records its hook with what it saw at that moment.
class TRecordingManager : public TCustomMarketManager {
public:
    struct THookCall {
        std::shared_ptr<TReadOnlyMarket> Active;
        int Count = 0;
        // Another thread could take the list while the hook ran.
        bool ListFree = false;
    };
    std::vector<THookCall> Hooks;
    using TCustomMarketManager::DoChanged;

protected:
    void Changed() override
    {
        // If the manager called the hook with the list locked, this second thread would still be
        // waiting after 5 seconds and ListFree would be false. A call on the hook's own thread
        // would prove nothing, as a thread that holds the list may use it again.
        auto other = std::async(std::launch::async, [this] { return GetMarketCount(false); });
        const bool free = other.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        Hooks.push_back({ActiveMarket(), GetMarketCount(false), free});
        if (free)
            other.get();
    }
};

class MarketManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < 3; ++i)
            Markets.push_back(std::make_shared<TTestAutoMarket>(1, 100 + i));
        Manager.SetOnMarketAdded([this](TObject* sender, const std::shared_ptr<TReadOnlyMarket>& m) {
            EXPECT_EQ(sender, &Manager);
            Events.push_back({QStringLiteral("added"), m, Manager.ActiveMarket(), Manager.Hooks.size()});
        });
        Manager.SetOnMarketRemoved([this](TObject* sender, const std::shared_ptr<TReadOnlyMarket>& m) {
            EXPECT_EQ(sender, &Manager);
            Events.push_back({QStringLiteral("removed"), m, Manager.ActiveMarket(), Manager.Hooks.size()});
        });
    }

    struct TEvent {
        QString Kind;
        std::shared_ptr<TReadOnlyMarket> Market;
        std::shared_ptr<TReadOnlyMarket> Active;
        size_t HooksBefore;
    };

    std::vector<std::shared_ptr<TReadOnlyMarket>> Markets;
    TRecordingManager Manager;
    std::vector<TEvent> Events;
};

TEST_F(MarketManagerTest, AMarketAddedTwiceIsListedOnceAndAnnouncedTwice)
{
    Manager.AddMarket(Markets[0]);
    Manager.AddMarket(Markets[0]);
    EXPECT_EQ(Manager.GetMarketCount(false), 1);
    ASSERT_EQ(Events.size(), 2u);
    EXPECT_EQ(Events[1].Market, Markets[0]);
    ASSERT_EQ(Manager.Hooks.size(), 2u);
    EXPECT_EQ(Events[0].HooksBefore, 1u) << "the hook runs before the event";
    EXPECT_TRUE(Manager.Hooks[0].ListFree);
    EXPECT_TRUE(Manager.InRefreshList(Markets[0]));
    EXPECT_FALSE(Manager.InRefreshList(Markets[1]));

    // Null is ignored on both paths: neither the hook nor an event runs.
    Manager.AddMarket(nullptr);
    Manager.RemoveMarket(nullptr);
    EXPECT_EQ(Events.size(), 2u);
    EXPECT_EQ(Manager.Hooks.size(), 2u);
}

// Removal clears the active market and takes the entry out of the list before either report, and
// both changes share one hook call, which sees no active market and 2 - 1 = 1 entry.
TEST_F(MarketManagerTest, RemovingTheActiveMarketClearsItFirst)
{
    Manager.AddMarket(Markets[0]);
    Manager.AddMarket(Markets[1]);
    Manager.SetActiveMarket(Markets[1]);
    Manager.Hooks.clear();
    Events.clear();

    Manager.RemoveMarket(Markets[1]);
    EXPECT_EQ(Manager.ActiveMarket(), nullptr);
    ASSERT_EQ(Manager.Hooks.size(), 1u);
    EXPECT_EQ(Manager.Hooks[0].Active, nullptr);
    EXPECT_EQ(Manager.Hooks[0].Count, 1);
    EXPECT_TRUE(Manager.Hooks[0].ListFree);
    ASSERT_EQ(Events.size(), 1u);
    EXPECT_EQ(Events[0].Kind, QStringLiteral("removed"));
    EXPECT_EQ(Events[0].Market, Markets[1]);
    EXPECT_EQ(Events[0].Active, nullptr);

    // Another market's removal leaves the active one alone.
    Manager.SetActiveMarket(Markets[0]);
    Manager.AddMarket(Markets[2]);
    Manager.RemoveMarket(Markets[2]);
    EXPECT_EQ(Manager.ActiveMarket(), Markets[0]);
}

// Batches nest: the first EndUpdate only closes the inner one, and the second runs the hook, which
// then sees all 3 markets. A BeginUpdate without its EndUpdate would hold the hook back.
TEST_F(MarketManagerTest, ABatchRunsTheHookOnceAtItsEnd)
{
    Manager.BeginUpdate();
    Manager.BeginUpdate();
    for (const auto& market : Markets)
        Manager.AddMarket(market);
    EXPECT_TRUE(Manager.Hooks.empty());
    EXPECT_EQ(Events.size(), 3u) << "the events are not batched";
    Manager.EndUpdate();
    EXPECT_TRUE(Manager.Hooks.empty());
    Manager.EndUpdate();
    ASSERT_EQ(Manager.Hooks.size(), 1u);
    EXPECT_EQ(Manager.Hooks[0].Count, 3);

    // An empty batch runs it too.
    Manager.BeginUpdate();
    Manager.EndUpdate();
    EXPECT_EQ(Manager.Hooks.size(), 2u);
}

// Null counts as a value like any other: going from a market to null is a change and runs the
// hook, null to null is not.
TEST_F(MarketManagerTest, TheSameActiveMarketAgainRunsNoHook)
{
    Manager.SetActiveMarket(Markets[0]);
    EXPECT_EQ(Manager.Hooks.size(), 1u);
    Manager.SetActiveMarket(Markets[0]);
    EXPECT_EQ(Manager.Hooks.size(), 1u);
    Manager.SetActiveMarket(nullptr);
    EXPECT_EQ(Manager.Hooks.size(), 2u);
    Manager.SetActiveMarket(nullptr);
    EXPECT_EQ(Manager.Hooks.size(), 2u);
}

// Only an active market that is in the list lowers the count: 3 - 1 = 2 for the listed one, but 3
// for the one that is active without being listed.
TEST_F(MarketManagerTest, CountingWithoutTheActiveMarket)
{
    for (const auto& market : Markets)
        Manager.AddMarket(market);
    struct TCase {
        const char* Name;
        std::shared_ptr<TReadOnlyMarket> Active;
        int Expected;
    };
    const TCase cases[] = {{"listed active market", Markets[1], 2},
                           {"active market not listed", std::make_shared<TTestAutoMarket>(1, 999), 3},
                           {"no active market", nullptr, 3}};
    for (const TCase& c : cases) {
        Manager.SetActiveMarket(c.Active);
        EXPECT_EQ(Manager.GetMarketCount(true), c.Expected) << c.Name;
        EXPECT_EQ(Manager.GetMarketCount(false), 3) << c.Name;
    }
}

TEST_F(MarketManagerTest, FindingClearingAndLockingTheList)
{
    for (const auto& market : Markets)
        Manager.AddMarket(market);
    EXPECT_EQ(Manager.FindMarket(1, 101), Markets[1]);
    EXPECT_EQ(Manager.FindMarket(2, 101), nullptr);
    EXPECT_EQ(Manager.FindMarket(1, 999), nullptr);
    {
        TCustomMarketManager::TMarketsLock locked(Manager);
        ASSERT_EQ(locked->size(), 3u);
        EXPECT_EQ((*locked)[2], Markets[2]);
    }
    // Unlike TMarketsLock, which lets go at the end of its scope, this form needs its own
    // UnlockMarkets, and the reference should not be used after that.
    auto& list = Manager.LockMarkets();
    EXPECT_EQ(list.size(), 3u);
    Manager.UnlockMarkets();

    Manager.SetActiveMarket(Markets[0]);
    Events.clear();
    Manager.Hooks.clear();
    Manager.ClearMarkets();
    EXPECT_EQ(Manager.GetMarketCount(false), 0);
    EXPECT_EQ(Manager.ActiveMarket(), nullptr);
    EXPECT_TRUE(Events.empty()) << "no removal events";
    EXPECT_EQ(Manager.Hooks.size(), 1u);
}

// A holder of the list may change it itself: what it finds during the hold
// and everyone after it is the list as it now stands.
TEST_F(MarketManagerTest, FindingFollowsChangesMadeThroughAHold)
{
    for (const auto& market : Markets)
        Manager.AddMarket(market);
    // Shares market id 101 with Markets[1], so a lookup has to tell them apart by the exchange id.
    const auto other = std::make_shared<TTestAutoMarket>(2, 101);
    {
        TCustomMarketManager::TMarketsLock locked(Manager);
        // Written as exchange:market, the list goes from 1:100, 1:101, 1:102 to 2:101, 1:101,
        // 1:102 here, and to 2:101, 1:101, 1:100 by the end of the hold. FindMarket has to notice
        // these edits although they go through no method of the manager.
        locked->erase(locked->begin());
        locked->insert(locked->begin(), other);
        EXPECT_EQ(Manager.FindMarket(1, 100), nullptr) << "during the hold";
        EXPECT_EQ(Manager.FindMarket(2, 101), other);
        // (The list's own calls would run the fixture's hook, which asks for
        // the list from another thread.)
        locked->pop_back();
        locked->push_back(Markets[0]);
    }
    EXPECT_EQ(Manager.FindMarket(2, 101), other);
    EXPECT_EQ(Manager.FindMarket(1, 101), Markets[1]);
    EXPECT_EQ(Manager.FindMarket(1, 100), Markets[0]);
    EXPECT_EQ(Manager.FindMarket(1, 102), nullptr);
    // The entries behind the removed one move up a place, so a lookup that remembers positions
    // must not keep the old ones.
    Manager.RemoveMarket(other);
    EXPECT_EQ(Manager.FindMarket(2, 101), nullptr);
    EXPECT_EQ(Manager.FindMarket(1, 101), Markets[1]) << "the ids after a removal keep their markets";
    EXPECT_EQ(Manager.FindMarket(1, 100), Markets[0]);
    // The same market id on another exchange is another market.
    const auto sameId = std::make_shared<TTestAutoMarket>(7, 101);
    Manager.AddMarket(sameId);
    EXPECT_EQ(Manager.FindMarket(7, 101), sameId);
    EXPECT_EQ(Manager.FindMarket(1, 101), Markets[1]);
    // Negative ids keep apart from their neighbours.
    const auto negative = std::make_shared<TTestAutoMarket>(-1, -5);
    Manager.AddMarket(negative);
    EXPECT_EQ(Manager.FindMarket(-1, -5), negative);
    // A lookup that joined both ids into one number and let the sign of -5 spread into the
    // exchange id would mix up (0, -5) and (-1, -5).
    EXPECT_EQ(Manager.FindMarket(0, -5), nullptr);
    EXPECT_EQ(Manager.FindMarket(-1, 5), nullptr);
}

TEST_F(MarketManagerTest, TheListNeverFreesAMarket)
{
    std::weak_ptr<TReadOnlyMarket> watched = Markets[0];
    Manager.AddMarket(Markets[0]);
    Manager.SetActiveMarket(Markets[0]);
    Markets[0].reset();
    ASSERT_FALSE(watched.expired()) << "a listed market cannot dangle";
    // The temporary from lock() keeps the market alive until the call is over.
    Manager.RemoveMarket(watched.lock());
    // What the test recorded holds it too.
    Events.clear();
    // The hook records hold the market as Active and the events hold it as Market, so both must be
    // emptied before its last owner is gone.
    Manager.Hooks.clear();
    EXPECT_TRUE(watched.expired());
}

TEST(MarketManagerThreadsTest, AnyThreadMayUseTheManager)
{
    // The plain manager is used because the recording one appends to its vector without a lock.
    TCustomMarketManager manager;
    std::vector<std::shared_ptr<TReadOnlyMarket>> markets;
    for (int i = 0; i < 8; ++i)
        markets.push_back(std::make_shared<TTestAutoMarket>(1, i));
    std::atomic<int> added{0};
    manager.SetOnMarketAdded([&](TObject*, const std::shared_ptr<TReadOnlyMarket>&) { ++added; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // The threads start at markets 0, 2, 4 and 6 and walk round all 8, so they share
                // the same markets.
                const auto& market = markets[static_cast<size_t>((t * 2 + i) % 8)];
                manager.AddMarket(market);
                manager.SetActiveMarket(market);
                (void)manager.FindMarket(1, i % 8);
                (void)manager.GetMarketCount(true);
                manager.RemoveMarket(market);
            }
        });
    for (auto& thread : threads)
        thread.join();
    // Each add is announced even if another thread has already listed the market: 4 * 200 = 800.
    EXPECT_EQ(added.load(), 800);
    // Every add is followed by a removal on the same thread, so the last of these calls for each
    // market is a removal and the list ends empty.
    EXPECT_EQ(manager.GetMarketCount(false), 0);
}

TEST(CurrentMarketManagerTest, TheProgramsManagerIsSetAndCleared)
{
    EXPECT_EQ(CurrentMarketManager(), nullptr);
    auto manager = std::make_shared<TRecordingManager>();
    std::weak_ptr<TRecordingManager> watch = manager;
    SetCurrentMarketManager(manager);
    manager.reset();
    EXPECT_EQ(CurrentMarketManager().get(), watch.lock().get());
    // Drops the last owner, as the local pointer was reset above, so the watch must expire.
    SetCurrentMarketManager(nullptr);
    EXPECT_EQ(CurrentMarketManager(), nullptr);
    EXPECT_TRUE(watch.expired());
}

} // namespace
