/*
 * Measures how long a notification raised on a worker thread takes to reach the Qt event loop of
 * the benchmark's own thread, and how many deliveries a burst of them becomes. In the latency
 * benchmarks the main thread asks TPacedWorker for one notification, runs the event loop until an
 * atomic counter rises, and subtracts the worker's send time from the delivery time. One request
 * is finished before the next is made, so each sample pairs one send with one delivery. The burst
 * benchmark uses a plain thread instead and compares the counter before and after.
 */
#include "bench_application.h"

#include <model/main_thread_notify.h>
#include <model/market_notifier.h>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

class TTimedMarket : public TBaseMarketNotifier {};

class TTimingListener : public TMarketListener {
public:
    void HandleRefreshMarketPricesStandard(TBaseMarketNotifier*, const Exception*) override
    {
        // The time is stored before the counter goes up, so whoever sees the new count also finds
        // the time that belongs to it.
        Delivered = TClock::now();
        Deliveries.fetch_add(1);
    }
    TClock::time_point Delivered;
    std::atomic<int> Deliveries{0};
};

// A worker that sends one notification each time it is asked and notes when.
class TPacedWorker {
public:
    explicit TPacedWorker(std::function<void()> notify)
        : FNotify(std::move(notify))
        , FThread([this] { Run(); })
    {
    }
    // The flag is set under the lock so the worker cannot miss it between testing its condition
    // and going to sleep. Stopping takes precedence over requests not yet served, which are
    // dropped.
    ~TPacedWorker()
    {
        {
            std::lock_guard lock(FLock);
            FStop = true;
        }
        FChanged.notify_all();
        FThread.join();
    }
    TPacedWorker(const TPacedWorker&) = delete;
    TPacedWorker& operator=(const TPacedWorker&) = delete;

    void Fire()
    {
        {
            std::lock_guard lock(FLock);
            // A count rather than a flag, so two calls made before the worker wakes still lead to
            // two notifications.
            ++FRequested;
        }
        FChanged.notify_all();
    }
    TClock::time_point Sent() const
    {
        std::lock_guard lock(FLock);
        return FSent;
    }

private:
    void Run()
    {
        int done = 0;
        std::unique_lock lock(FLock);
        while (true) {
            FChanged.wait(lock, [&] { return FStop || FRequested > done; });
            if (FStop)
                return;
            ++done;
            // Taken before the callback, so the measured time includes the cost of the notify call
            // itself.
            FSent = TClock::now();
            // The callback runs unlocked: the main thread may already be in Sent() or Fire() while
            // FNotify has yet to return.
            lock.unlock();
            FNotify();
            lock.lock();
        }
    }

    std::function<void()> FNotify;
    mutable std::mutex FLock;
    std::condition_variable FChanged;
    int FRequested = 0;
    bool FStop = false;
    TClock::time_point FSent;
    // Declared last because members are initialised in declaration order: the lock, condition and
    // counters must exist before Run starts using them.
    std::thread FThread;
};

// Sorts the caller's samples in place and picks by rank, rounding down. With 5000 samples the
// median is index 2499 (0.5 * 4999 = 2499.5) and the 99th percentile is index 4949.
void ReportPercentiles(benchmark::State& state, std::vector<double>& micros)
{
    if (micros.empty())
        return;
    std::sort(micros.begin(), micros.end());
    const auto at = [&](double fraction) {
        const auto index = static_cast<std::size_t>(fraction * static_cast<double>(micros.size() - 1));
        return micros[index];
    };
    state.counters["median_us"] = at(0.5);
    state.counters["p99_us"] = at(0.99);
}

// The expected value is a running total, not a number of new deliveries. Waiting for events puts
// the thread to sleep between them instead of spinning.
void WaitForDelivery(const std::atomic<int>& deliveries, int expected)
{
    while (deliveries.load() < expected)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace

// From a worker's market notification to the listener's call on the idle
// user-interface thread.
static void BM_NotifyToListenerLatency(benchmark::State& state)
{
    EnsureBenchApplication();
    auto market = std::make_shared<TTimedMarket>();
    TTimingListener listener;
    market->AddListener(&listener);
    // Declared after the market and the listener, so it is destroyed first and its thread is
    // joined while the captured market still exists.
    TPacedWorker worker([&] { market->NotifyRefreshMarketPricesStandard(); });
    std::vector<double> micros;
    int expected = 0;
    for (auto _ : state) {
        worker.Fire();
        WaitForDelivery(listener.Deliveries, ++expected);
        micros.push_back(
            std::chrono::duration<double, std::micro>(listener.Delivered - worker.Sent()).count());
    }
    market->RemoveListener(&listener);
    ReportPercentiles(state, micros);
}
BENCHMARK(BM_NotifyToListenerLatency)->Iterations(5000);

// From a worker's queued notification object to its action on the idle
// user-interface thread (the road of every queued completion).
static void BM_QueuedNotifyLatency(benchmark::State& state)
{
    EnsureBenchApplication();
    struct TStamp : TMainThreadNotify {
        // Each stamp is a fresh object given away by unique_ptr, so it writes its results through
        // references to the benchmark's locals.
        TStamp(std::atomic<int>& runs, TClock::time_point& ran)
            : TMainThreadNotify(TWorkContext::Unbound())
            , Runs(runs)
            , Ran(ran)
        {
        }
        void DoNotify() override
        {
            Ran = TClock::now();
            Runs.fetch_add(1);
        }
        std::atomic<int>& Runs;
        TClock::time_point& Ran;
    };
    std::atomic<int> runs{0};
    TClock::time_point ran;
    TPacedWorker worker([&] { TMainThreadNotify::Notify(std::make_unique<TStamp>(runs, ran)); });
    std::vector<double> micros;
    int expected = 0;
    for (auto _ : state) {
        worker.Fire();
        WaitForDelivery(runs, ++expected);
        micros.push_back(std::chrono::duration<double, std::micro>(ran - worker.Sent()).count());
    }
    ReportPercentiles(state, micros);
}
BENCHMARK(BM_QueuedNotifyLatency)->Iterations(5000);

// A worker reports 10,000 price refreshes as fast as it can while the
// user-interface thread keeps delivering (argument 0) or is busy until the
// burst ends (argument 1): repeats merge into few deliveries.
static void BM_NotifyBurstCoalescing(benchmark::State& state)
{
    EnsureBenchApplication();
    constexpr int burst = 10000;
    const bool uiBusy = state.range(0) == 1;
    auto market = std::make_shared<TTimedMarket>();
    TTimingListener listener;
    market->AddListener(&listener);
    long long deliveries = 0;
    for (auto _ : state) {
        const int before = listener.Deliveries.load();
        std::atomic<bool> done{false};
        std::thread worker([&] {
            for (int i = 0; i < burst; ++i)
                market->NotifyRefreshMarketPricesStandard();
            done.store(true);
        });
        // Joining first means all 10,000 reports are made before this thread processes a single
        // event.
        if (uiBusy)
            worker.join();
        // Both tests are needed: nothing may be pending before the worker's first report, and the
        // last report may still be pending after done is set.
        while (!done.load() || market->IsRefreshNotifyPending())
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        // The thread refers to this pass's done flag, so it must end before the flag goes out of
        // scope.
        if (!uiBusy)
            worker.join();
        deliveries += listener.Deliveries.load() - before;
    }
    market->RemoveListener(&listener);
    // Counts reports made, not deliveries received.
    state.SetItemsProcessed(state.iterations() * burst);
    state.counters["deliveries_per_burst"] =
        static_cast<double>(deliveries) / static_cast<double>(state.iterations());
}
// Wall time is used because much of the work happens on the worker, outside this thread's CPU
// time.
BENCHMARK(BM_NotifyBurstCoalescing)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
