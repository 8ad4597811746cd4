// The list of loaded strategies.

#include <automation/auto_strategy.h>
#include <automation/strategy_list.h>

#include <model/collection.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

std::shared_ptr<TAutoStrategy> Named(const char* name)
{
    auto strategy = std::make_shared<TAutoStrategy>();
    strategy->SetStrategyName(QString::fromLatin1(name));
    return strategy;
}

TEST(StrategyListTest, TypedOperationsKeepInsertionOrderAndDropTheListsReference)
{
    // First and GetItems report a missing item by throwing, while IndexOf, Remove and Extract
    // answer -1 or null.
    TStrategyList list;
    EXPECT_THROW(list.First(), EListError);
    auto a = Named("A"), b = Named("B"), c = Named("C");
    // The weak pointer holds no reference, so it expires as soon as the list and the locals have
    // let go.
    const std::weak_ptr<TAutoStrategy> watchedB = b;
    EXPECT_EQ(list.Add(a), 0);
    EXPECT_EQ(list.Add(c), 1);
    // Inserting at 1 moves C from index 1 to 2, which the checks below rely on.
    list.Insert(1, b);
    EXPECT_THROW(list.Insert(4, a), EListError);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.First(), a);
    EXPECT_EQ(list.Last(), c);
    EXPECT_EQ(list.GetItems(1), b);
    EXPECT_THROW(list.GetItems(3), EListError);
    EXPECT_EQ(list.IndexOf(c.get()), 2);
    EXPECT_EQ(list.FindById(b->Id()), b);

    // The list now holds the only lasting reference to B. The one from lock() lives to the end of
    // the Remove statement, so B is still alive during the call and gone afterwards.
    b.reset();
    EXPECT_EQ(list.Remove(watchedB.lock().get()), 1);
    EXPECT_TRUE(watchedB.expired());
    EXPECT_EQ(list.Remove(a.get()), 0);
    EXPECT_EQ(list.Remove(a.get()), -1);
    EXPECT_EQ(list.Count(), 1);

    auto d = Named("D");
    const std::weak_ptr<TAutoStrategy> watchedD = d;
    list.Add(d);
    d.reset();
    // The list is C, D here. Putting A at index 1 replaces D and drops the last reference to it.
    list.SetItems(1, a);
    EXPECT_TRUE(watchedD.expired());
    EXPECT_EQ(list.Last(), a);

    EXPECT_EQ(list.Extract(c.get()), c);
    EXPECT_EQ(list.IndexOf(c.get()), -1);
    EXPECT_EQ(list.Count(), 1);
}

TEST(StrategyListTest, ExtractingAStrategyNotInTheListGivesNothing)
{
    TStrategyList list;
    auto held = Named("Held");
    list.Add(held);
    auto foreign = Named("Foreign");
    EXPECT_EQ(list.Extract(foreign.get()), nullptr);
    EXPECT_EQ(list.Extract(nullptr), nullptr);
    // A count of 1 is the test's own pointer, so the failed Extract kept no reference.
    EXPECT_EQ(foreign.use_count(), 1);
    EXPECT_EQ(list.Count(), 1);
}

TEST(StrategyListTest, AStrategyFreedElsewhereLeavesEveryListOnce)
{
    TStrategyList first;
    TStrategyList second;
    auto kept = Named("Kept");
    auto freed = Named("Freed");
    const std::weak_ptr<TAutoStrategy> watched = freed;
    first.Add(kept);
    first.Add(freed);
    second.Add(freed);
    // The local pointer still owns the object here, so the lists drop it because of Free and not
    // because its last reference went.
    freed->Free();
    EXPECT_EQ(first.Count(), 1);
    EXPECT_EQ(first.First(), kept);
    EXPECT_EQ(second.Count(), 0);
    freed.reset();
    EXPECT_TRUE(watched.expired());

    // One that left a list before is no longer heard by it.
    first.Extract(kept.get());
    second.Add(kept);
    kept->Free();
    EXPECT_EQ(second.Count(), 0);
    EXPECT_EQ(first.Count(), 0);
}

TEST(StrategyListTest, TheProgramsListLivesFromStartUpToShutDown)
{
    EXPECT_EQ(StrategyList(), nullptr);
    CreateStrategyList();
    ASSERT_NE(StrategyList(), nullptr);
    auto strategy = Named("S");
    const std::weak_ptr<TAutoStrategy> watched = strategy;
    StrategyList()->Add(strategy);
    // From here the list alone keeps the strategy alive, so its end shows that FreeStrategyList
    // released the items too.
    strategy.reset();
    FreeStrategyList();
    EXPECT_EQ(StrategyList(), nullptr);
    EXPECT_TRUE(watched.expired());
}

} // namespace
