/*
 * Checks the counter of calls per whole second, its maximum and the dropping of old seconds. A
 * manual clock stands in for the system time, so each test chooses the second in which a call
 * falls and nothing has to wait. One further test counts from several threads through the global
 * instance.
 */
#include <automation/call_stat_man.h>
#include <model/clock.h>
#include <model/date_time.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Gives noon plus an offset. Seconds may exceed 59: At(501) is 12:08:21.
TDateTime At(int second, int milliSecond = 0)
{
    return EncodeDateTime(2024, 5, 1, 12, 0, 0, 0) + (second * 1000 + milliSecond) * OneMillisecond;
}

class CallStatManTest : public ::testing::Test {
protected:
    void Call(int second, int milliSecond = 0, int count = 1)
    {
        // AddCall takes no time and reads the clock, so the clock has to be set first.
        Clock.SetNow(At(second, milliSecond));
        Stats.AddCall(count);
    }
    int CountOf(int second) const { return Stats.GetCallCountFromEnd(At(second), At(second, 999)); }

    // The order matters: the scope refers to the clock, and members are destroyed in reverse, so
    // the scope ends first.
    TManualClock Clock{At(0)};
    TScopedClock Scope{Clock};
    TCallStatMan Stats;
};

} // namespace

TEST_F(CallStatManTest, CountsCallsPerWholeSecondWithTheirMaximum)
{
    Call(10, 5);
    Call(10, 500);
    Call(10, 999);
    Call(11, 0);
    EXPECT_EQ(Stats.RangeCount(), 2);
    EXPECT_EQ(CountOf(10), 3);
    EXPECT_EQ(CountOf(11), 1);
    EXPECT_EQ(CountOf(9), 0);
    EXPECT_EQ(Stats.GetMaxCallCountPerSec(), 3);
    TDateTime start = 0;
    ASSERT_TRUE(Stats.GetStartTime(start));
    EXPECT_EQ(DateTimeToMSecs(start), DateTimeToMSecs(At(10))) << "the milliseconds are cut off";

    // During the second after, the last second is the one with one call.
    Clock.SetNow(At(12, 400));
    EXPECT_EQ(Stats.GetLastSecondCallCount(), 1);
    Clock.SetNow(At(11, 999));
    EXPECT_EQ(Stats.GetLastSecondCallCount(), 3);
    // A second without calls counts 0.
    Clock.SetNow(At(13, 1));
    EXPECT_EQ(Stats.GetLastSecondCallCount(), 0);
}

// An event that brings several messages counts them all, in a new second
// or an existing one; a count below one counts nothing.
TEST_F(CallStatManTest, SeveralCallsAtOnceCountEachOne)
{
    Call(10, 5, 4);
    Call(10, 500, 3);
    // A count of 0 or -2 does not even open a range for second 11, which leaves the two ranges of
    // seconds 10 and 12.
    Call(11, 0, 0);
    Call(11, 1, -2);
    Call(12, 0, 2);
    EXPECT_EQ(CountOf(10), 7);
    EXPECT_EQ(CountOf(11), 0);
    EXPECT_EQ(CountOf(12), 2);
    EXPECT_EQ(Stats.RangeCount(), 2);
    EXPECT_EQ(Stats.GetMaxCallCountPerSec(), 7);
}

TEST_F(CallStatManTest, RangesOlderThanFiveMinutesGoWhenTheNextCallIsCounted)
{
    Call(0);
    Call(0);
    Call(200);
    // This is second 501. Five minutes back is 201, so second 200 just falls out, while the call
    // at 801 below keeps 501.
    Call(200 + 5 * 60 + 1);
    EXPECT_EQ(Stats.RangeCount(), 1) << "both earlier seconds lie more than five minutes back";
    TDateTime start = 0;
    ASSERT_TRUE(Stats.GetStartTime(start));
    EXPECT_EQ(DateTimeToMSecs(start), DateTimeToMSecs(At(501)));
    EXPECT_EQ(Stats.GetMaxCallCountPerSec(), 2) << "the maximum outlives its range";

    // A second exactly five minutes back stays.
    Call(801);
    EXPECT_EQ(Stats.RangeCount(), 2);
}

TEST_F(CallStatManTest, ClearForgetsRangesAndMaximum)
{
    TDateTime start = 0;
    EXPECT_FALSE(Stats.GetStartTime(start));
    EXPECT_EQ(Stats.GetLastSecondCallCount(), 0);
    Call(1);
    Call(1);
    Stats.Clear();
    EXPECT_FALSE(Stats.GetStartTime(start));
    EXPECT_EQ(Stats.GetMaxCallCountPerSec(), 0);
    EXPECT_EQ(Stats.RangeCount(), 0);
    Call(2);
    EXPECT_EQ(Stats.GetMaxCallCountPerSec(), 1);
}

TEST_F(CallStatManTest, AClockSetBackCountsInOrderOrNotAtAll)
{
    Call(10);
    Call(12);
    // Back into a kept second, between two, and before all of them.
    Call(10, 700);
    Call(11, 300);
    Call(9);
    EXPECT_EQ(Stats.RangeCount(), 3);
    EXPECT_EQ(CountOf(10), 2);
    EXPECT_EQ(CountOf(11), 1);
    EXPECT_EQ(CountOf(12), 1);
    EXPECT_EQ(CountOf(9), 0) << "earlier than every range: not counted";
    TDateTime start = 0;
    ASSERT_TRUE(Stats.GetStartTime(start));
    EXPECT_EQ(DateTimeToMSecs(start), DateTimeToMSecs(At(10)));
    EXPECT_EQ(Stats.GetMaxCallCountPerSec(), 2);
}

TEST(CallStatManThreads, CallsFromSeveralThreadsAreAllCounted)
{
    // The clock stands still, so all 4 * 500 calls fall into one second and the maximum has to be
    // 2000 as well.
    TManualClock clock(At(0, 100));
    TScopedClock scope(clock);
    auto stats = std::make_shared<TCallStatMan>();
    SetCallStatMan(stats);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 500; ++i)
                CallStatMan()->AddCall();
        });
    // Reads while the threads are writing; the values depend on timing and are thrown away.
    for (int i = 0; i < 100; ++i)
        (void)stats->GetMaxCallCountPerSec();
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(stats->GetCallCountFromEnd(At(0), At(0, 999)), 2000);
    EXPECT_EQ(stats->GetMaxCallCountPerSec(), 2000);
    // Takes the instance out again so that it does not reach later tests; the threads have been
    // joined by now.
    SetCallStatMan(nullptr);
    EXPECT_FALSE(CallStatMan());
}
