/*
 * Checks helpers that free lists of owned objects, a list guarded by a lock, a wait for that list
 * to empty, and callbacks that can be compared. Destruction order is observed through objects that
 * write their id into a shared log as they die. The waiting tests install a manual clock, so time
 * moves through the wait's own sleeps and not in real time. Callbacks are compared by object and
 * method together, which is what lets a method list find and remove them.
 */
#include <model/list_utils.h>

#include <gtest/gtest.h>

#include <QList>

#include <atomic>
#include <thread>

namespace {

// Records the order in which objects die.
struct TTracked {
    TTracked(std::vector<int>& log, int id)
        : FLog(log)
        , FId(id)
    {
    }
    ~TTracked() { FLog.push_back(FId); }
    // A reference, so the log must outlive the tracked objects.
    std::vector<int>& FLog;
    int FId;
};

class THandler {
public:
    void OnEvent(int value) { FSum += value; }
    void OnOther(int value) { FSum -= value; }
    int Peek(int value) const { return FSum + value; }
    int FSum = 0;
};

} // namespace

TEST(ListUtils, FreeListObjectsInOrder)
{
    std::vector<int> log;
    std::vector<std::unique_ptr<TTracked>> owned;
    for (int i = 1; i <= 3; ++i)
        owned.push_back(std::make_unique<TTracked>(log, i));
    FreeListObjects(owned);
    EXPECT_TRUE(owned.empty());
    EXPECT_EQ(log, (std::vector<int> {1, 2, 3}));

    log.clear();
    QList<TTracked*> plain {new TTracked(log, 1), new TTracked(log, 2), new TTracked(log, 3)};
    // Raw pointers here: the call deletes the objects from the back, so the log reads 3, 2, 1, the
    // reverse of FreeListObjects.
    FreeAllListObjects(plain);
    EXPECT_TRUE(plain.isEmpty());
    EXPECT_EQ(log, (std::vector<int> {3, 2, 1}));
}

TEST(ListUtils, FreeThreadListAndObjects)
{
    std::vector<int> log;
    auto list = std::make_unique<TThreadList<std::unique_ptr<TTracked>>>();
    for (int i = 1; i <= 3; ++i)
        list->Add(std::make_unique<TTracked>(log, i));
    EXPECT_EQ(list->Count(), 3);
    // Frees the list as well as its items, which is why the pointer is null afterwards.
    FreeThreadListAndObjects(list);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(log, (std::vector<int> {3, 2, 1}));
    FreeThreadListAndObjects(list); // nothing held: nothing happens
}

TEST(ListUtils, ThreadListAddRemove)
{
    TThreadList<int> list;
    list.Add(1);
    list.Add(2);
    list.Add(1);
    EXPECT_TRUE(list.Remove(1));
    EXPECT_FALSE(list.Remove(7));
    {
        auto locked = list.LockList();
        // Remove took out the first 1 of {1, 2, 1} and left the later one.
        EXPECT_EQ(*locked, (std::vector<int> {2, 1}));
        locked->push_back(3);
        EXPECT_EQ(list.Count(), 3); // the lock is re-entrant
    }
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

TEST(ListUtils, WaitForThreadListEmptyTimesOut)
{
    TManualClock clock;
    TScopedClock scoped(clock);
    TThreadList<int> list;
    EXPECT_TRUE(WaitForThreadListEmpty(list, 50));
    list.Add(1);
    // Starting 20 below the maximum, the counter reads 9 after 30 ms, so the elapsed time is right
    // only as an unsigned difference.
    clock.SetTickCount(0xFFFFFFFFu - 20); // the wait spans the counter's wrap-around
    EXPECT_FALSE(WaitForThreadListEmpty(list, 100));
    // Checked every 10 ms until more than 100 ms have passed.
    EXPECT_EQ(clock.SleptMs(), 110);
}

TEST(ListUtils, WaitForThreadListEmptyWithoutTimeoutWaitsUntilEmpty)
{
    TManualClock clock;
    TScopedClock scoped(clock);
    TThreadList<int> list;
    list.Add(1);
    // Lets the helper thread leave its loop if the wait returns early; the clock would then stand
    // still and join would hang.
    std::atomic<bool> done {false};
    // Empties the list only after far more time has passed than any time-out
    // the wait could have applied.
    std::thread emptier([&] {
        while (clock.SleptMs() < 200LL * 1000 && !done)
            std::this_thread::yield();
        list.Clear();
    });
    // A time-out of 0 means no limit.
    EXPECT_TRUE(WaitForThreadListEmpty(list, 0));
    done = true;
    emptier.join();
    EXPECT_GE(clock.SleptMs(), 200LL * 1000);
}

TEST(ListUtils, MethodIdentity)
{
    THandler a;
    THandler b;
    using TEvent = TMethod<void(int)>;
    const TEvent aEvent(&a, &THandler::OnEvent);
    EXPECT_TRUE(MethodsEqual(aEvent, TEvent(&a, &THandler::OnEvent)));
    EXPECT_FALSE(MethodsEqual(aEvent, TEvent(&b, &THandler::OnEvent)));
    EXPECT_FALSE(MethodsEqual(aEvent, TEvent(&a, &THandler::OnOther)));
    EXPECT_FALSE(MethodsEqual(aEvent, TEvent()));
    aEvent(5);
    EXPECT_EQ(a.FSum, 5);
    EXPECT_FALSE(static_cast<bool>(TEvent()));

    const TMethod<int(int)> peek(&a, &THandler::Peek);
    EXPECT_EQ(peek(2), 7);
}

TEST(ListUtils, MethodList)
{
    THandler a;
    THandler b;
    using TEvent = TMethod<void(int)>;
    const TEvent aEvent(&a, &THandler::OnEvent);
    const TEvent bEvent(&b, &THandler::OnEvent);
    const TEvent aOther(&a, &THandler::OnOther);
    TMethodList<void(int)> list;
    EXPECT_EQ(list.Add(aEvent), 0);
    EXPECT_EQ(list.Add(bEvent), 1);
    EXPECT_EQ(list.Add(aEvent), 2);
    EXPECT_EQ(list.Add(aOther), 3);
    EXPECT_EQ(list.IndexOf(aEvent), 0);
    EXPECT_EQ(list.IndexOf(aOther), 3);
    EXPECT_EQ(list.IndexOf(TEvent(&b, &THandler::OnOther)), -1);
    list.GetItem(1)(4);
    EXPECT_EQ(b.FSum, 4);
    EXPECT_THROW(list.GetItem(4), EListError);
    EXPECT_THROW(list.GetItem(-1), EListError);

    // The list goes from {a, b, a, other} to {b, a, other}, then Add makes {b, a, other, a} and
    // RemoveAll leaves {b, other}.
    EXPECT_TRUE(list.Remove(aEvent));
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.IndexOf(aEvent), 1); // the second copy remains
    EXPECT_TRUE(list.Add(aEvent) == 3);
    EXPECT_TRUE(list.RemoveAll(aEvent));
    EXPECT_FALSE(list.RemoveAll(aEvent));
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.IndexOf(bEvent), 0);
    EXPECT_EQ(list.IndexOf(aOther), 1);
    EXPECT_FALSE(list.Remove(aEvent));
}
