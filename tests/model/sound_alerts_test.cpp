/*
 * Checks that alerts queued on worker threads wait until the main thread pumps its events, then
 * reach the installed handler there without loss.
 */
#include <model/sound_alerts.h>

#include <tests/support/test_support.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <thread>
#include <vector>

TEST(SoundAlertHook, AlertsFromAWorkerReachTheHandlerOnTheMainThread)
{
    std::vector<TSoundAlert> received;
    bool onMainThread = true;
    SetSoundAlertHandler([&](TSoundAlert alert) {
        onMainThread = onMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        received.push_back(alert);
    });
    std::thread worker([] {
        QueueSoundAlert(saInplay);
        QueueSoundAlert(saSuspended);
    });
    worker.join();
    // No events have been pumped since the handler was set, so an entry here would mean
    // QueueSoundAlert called it directly.
    EXPECT_TRUE(received.empty()) << "not in the worker";
    EXPECT_TRUE(PumpUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received, (std::vector<TSoundAlert>{saInplay, saSuspended}));
    EXPECT_TRUE(onMainThread);
    // The handler refers to locals of this test, so it is removed before they go. The alert queued
    // next must leave the count at 2.
    SetSoundAlertHandler({});
    QueueSoundAlert(saPrestart);
    PumpEvents(10);
    EXPECT_EQ(received.size(), 2u);
}

TEST(SoundAlertHook, AlertsFromManyWorkersAllArrive)
{
    int received = 0;
    SetSoundAlertHandler([&received](TSoundAlert) { ++received; });
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([] {
            for (int i = 0; i < 100; ++i)
                QueueSoundAlert(static_cast<TSoundAlert>(i % 5));
        });
    for (auto& worker : workers)
        worker.join();
    // 4 workers times 100 alerts.
    EXPECT_TRUE(PumpUntil([&] { return received == 400; }));
    SetSoundAlertHandler({});
}
