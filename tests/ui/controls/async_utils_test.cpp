/*
 * Checks the busy cursor that is shown for one timed pulse and taken down again by a completion
 * queued to the main thread. The depth counts the pulses still running, and the cursor must stay
 * until it is back to zero. Replacement clocks stand in for the real wait, either ending it
 * without a real delay or holding it until the test opens the gate.
 */
#include <ui/controls/async_utils.h>

#include <model/clock.h>
#include <model/main_thread_notify.h>
#include <ui/controls/desktop_helpers.h>

#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>
#include <QSemaphore>
#include <QTest>

namespace {

// A manual clock whose Sleep waits until the test lets one sleeper go, so the
// test decides when each pulse's wait ends.
class TGateClock final : public IClock {
public:
    // Hands out permits in plenty so that a sleeper still waiting at the gate can finish instead
    // of blocking for good.
    ~TGateClock() override { FGate.release(1000); }
    TDateTime Now() override { return FTime.Now(); }
    TDateTime UtcNow() override { return FTime.UtcNow(); }
    quint32 TickCount() override { return FTime.TickCount(); }
    qint64 MonotonicMs() override { return FTime.MonotonicMs(); }
    void Sleep(int milliSeconds) override
    {
        FGate.acquire();
        FTime.Sleep(milliSeconds);
    }
    // Lets one Sleep through; the semaphore keeps the permit, so it also counts when it comes
    // before the sleeper does.
    void Open() { FGate.release(); }

private:
    TManualClock FTime;
    QSemaphore FGate;
};

bool ShowsBusyCursor()
{
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor && cursor->shape() == Qt::WaitCursor;
}

bool WaitForDepth(int depth)
{
    // qWaitFor runs the event loop while it waits, which the queued completion needs in order to
    // arrive; it gives false after 10 seconds.
    return QTest::qWaitFor([depth] { return BusyCursorDepth() == depth; }, 10000);
}

} // namespace

TEST(ShowBusyCursorAsync, ShowsAtOnceAndGoesAfterTheQueuedCompletion)
{
    TManualClock clock;
    const TScopedClock scoped(clock);
    ASSERT_EQ(BusyCursorDepth(), 0);
    ShowBusyCursorAsync();
    EXPECT_TRUE(ShowsBusyCursor());
    // Still 1 however fast the wait ends, because the completion cannot run before the event loop
    // does.
    EXPECT_EQ(BusyCursorDepth(), 1);
    ASSERT_TRUE(WaitForDepth(0));
    EXPECT_FALSE(ShowsBusyCursor());
    EXPECT_EQ(clock.SleptMs(), kBusyCursorPulseMs);
}

TEST(ShowBusyCursorAsync, TwoPulsesKeepTheCursorUntilTheSecondEnds)
{
    TGateClock clock;
    const TScopedClock scoped(clock);
    ShowBusyCursorAsync();
    ShowBusyCursorAsync();
    EXPECT_EQ(BusyCursorDepth(), 2);
    clock.Open();
    ASSERT_TRUE(WaitForDepth(1));
    EXPECT_TRUE(ShowsBusyCursor());
    clock.Open();
    ASSERT_TRUE(WaitForDepth(0));
    EXPECT_FALSE(ShowsBusyCursor());
}

TEST(ShowBusyCursorAsync, RefusedStartRestoresAtOnce)
{
    ASSERT_TRUE(ShutdownWorkerThreads(10000));
    ShowBusyCursorAsync();
    EXPECT_EQ(BusyCursorDepth(), 0);
    EXPECT_FALSE(ShowsBusyCursor());
    // Lets worker threads start again, since the shutdown would otherwise carry over into later
    // tests in this process.
    ReopenWorkerThreads();
}
