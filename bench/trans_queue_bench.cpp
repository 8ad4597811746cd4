// The transaction queue against the local exchange over HTTPS on loopback:
// how long a bet request takes from AddReqToQueue to its completion callback,
// and how fast a burst of cancel requests drains.

#include "bench_support.h"

#include <market/trans_queue.h>

#include <exchange/betfair_api.h>
#include <exchange/endpoints.h>
#include <model/bet_records.h>
#include <tests/exchange_double/exchange_double_betting.h>
#include <tests/exchange_double/test_certificates.h>

#include <benchmark/benchmark.h>

#include <QHash>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

// The local exchange with one open market "1.100", the program pointed at it
// and logged in, and a running queue making real exchange clients.
class TQueueBenchExchange {
public:
    TQueueBenchExchange()
    {
        FDouble.Start();
        FBetting.Install(FDouble);
        TDoubleMarket market;
        market.MarketId = "1.100";
        TDoubleRunner runner;
        runner.SelectionId = 11;
        runner.AvailableToBack = {{2.0, 30}};
        runner.AvailableToLay = {{2.02, 30}};
        market.Runners = {runner};
        FBetting.AddMarket(market);
        PointBenchEndpointsAt(FDouble);
        const QString token = QString::fromStdString(FDouble.OpenSession());
        SetGlobalSessionToken(token);
        SetSessionAPICreator([] { return std::make_shared<TBetfairAPI>(); });
        Queue = std::make_unique<TTransQueueThread>(QString(), token);
        Queue->Start();
    }

    ~TQueueBenchExchange()
    {
        Queue.reset();
        SetSessionAPICreator({});
        ClearGlobalSessionToken();
        Endpoints().LoadDefaults();
        FDouble.Stop();
    }

    TQueueBenchExchange(const TQueueBenchExchange&) = delete;
    TQueueBenchExchange& operator=(const TQueueBenchExchange&) = delete;

    TDoubleBetting& Betting() { return FBetting; }

    std::unique_ptr<TTransQueueThread> Queue;

private:
    TExchangeDouble FDouble;
    TDoubleBetting FBetting;
};

// Counts completions and notes when the last one arrived.
class TCompletions {
public:
    TCompleteProc Proc()
    {
        return [this](const IRequestPtr&, const Exception* ex) {
            {
                std::lock_guard<std::mutex> lock(FLock);
                ++FCount;
                if (ex)
                    ++FFailed;
                FLast = TClock::now();
            }
            FChanged.notify_all();
        };
    }

    TClock::time_point WaitFor(int count)
    {
        std::unique_lock<std::mutex> lock(FLock);
        FChanged.wait(lock, [&] { return FCount >= count; });
        return FLast;
    }

    int Failed()
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FFailed;
    }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    int FCount = 0;
    int FFailed = 0;
    TClock::time_point FLast;
};

} // namespace

// One place request at a time, from AddReqToQueue to its completion
// callback; the requests are spaced beyond the queue's 20 ms dispatch pause,
// as a trader's clicks are.
static void BM_TransQueuePlaceLatency(benchmark::State& state)
{
    TQueueBenchExchange exchange;
    TCompletions completions;
    std::vector<double> micros;
    int sent = 0;
    for (auto _ : state) {
        auto request = std::make_shared<TPlaceBetsReq>(false);
        request->SetExchangeId(1);
        request->SetMarketId(100);
        request->SetBetsToPlace(
            EncodePlaceInstruction(11, btBack, bpNone, 3.0, 5, 0, bcE, 0));
        request->SetCompleteProc(completions.Proc());
        const auto started = TClock::now();
        exchange.Queue->AddReqToQueue(request);
        const auto completed = completions.WaitFor(++sent);
        const double elapsed = std::chrono::duration<double>(completed - started).count();
        state.SetIterationTime(elapsed);
        micros.push_back(elapsed * 1e6);
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    std::sort(micros.begin(), micros.end());
    const auto at = [&](double fraction) {
        return micros[static_cast<size_t>(fraction * static_cast<double>(micros.size() - 1))];
    };
    state.counters["median_us"] = at(0.5);
    state.counters["p99_us"] = at(0.99);
    state.counters["failed"] = completions.Failed();
}
BENCHMARK(BM_TransQueuePlaceLatency)->Iterations(300)->UseManualTime()->Unit(benchmark::kMillisecond);

// 1,000 cancel requests, one bet each, queued at once: from the first
// AddReqToQueue to the last completion.
static void BM_TransQueueCancelThroughput(benchmark::State& state)
{
    constexpr int requestCount = 1000;
    TQueueBenchExchange exchange;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<IRequestPtr> requests;
        TCompletions completions;
        for (int i = 0; i < requestCount; ++i) {
            TDoubleOrder order;
            order.MarketId = "1.100";
            order.SelectionId = 11;
            order.Price = 5;
            order.Size = 4;
            const QString betId = QString::fromStdString(exchange.Betting().AddOrder(order));
            auto request = std::make_shared<TCancelBetsReq>(false);
            request->SetExchangeId(1);
            request->SetMarketId(100);
            request->SetBetsToCancel(EncodeCancelInstruction(betId, 11, btBack, 0, 5, 4, 0));
            request->SetCompleteProc(completions.Proc());
            requests.push_back(request);
        }
        state.ResumeTiming();
        const auto started = TClock::now();
        for (const IRequestPtr& request : requests)
            exchange.Queue->AddReqToQueue(request);
        const auto finished = completions.WaitFor(requestCount);
        state.SetIterationTime(std::chrono::duration<double>(finished - started).count());
        state.counters["failed"] = completions.Failed();
    }
    state.SetItemsProcessed(state.iterations() * requestCount);
}
BENCHMARK(BM_TransQueueCancelThroughput)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
