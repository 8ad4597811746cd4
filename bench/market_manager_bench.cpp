#include <automation/auto_market.h>
#include <automation/market_manager.h>
#include <exchange/exchange_api.h>
#include <market/market_manager.h>
#include <model/clock.h>
#include <tests/exchange/exchange_api_fixture.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

// One pass of the polling manager's thread (sessions, the active market, the
// choice of a background market, the idle check) over 200 listed markets of
// which none is due: the cost it pays every 10 ms.
void BM_MarketManagerPassNoneDue(benchmark::State& state)
{
    TManualClock clock(45400.5);
    TScopedClock scopedClock(clock);
    SetGlobalSessionToken(QStringLiteral("token"));
    SetSessionAPICreator([] { return std::make_shared<TTestExchangeAPI>(); });
    {
        TMarketManager manager(false);
        TMarketManThread& thread = *manager.Thread();
        std::vector<std::shared_ptr<TAutoMarket>> markets;
        for (int i = 0; i < 200; ++i) {
            auto market = std::make_shared<TAutoMarket>(1, 5000 + i);
            market->MarketInfo().WriteLocked()->SetMarketStatus(QStringLiteral("OPEN"));
            static_cast<TReadOnlyMarket&>(*market).SetInitialized(true);
            markets.push_back(market);
            manager.AddMarket(market);
        }
        manager.SetActiveMarket(markets[17]);
        thread.RefreshPass();
        for (const auto& market : markets) {
            TMarketRefreshState refreshed;
            refreshed.Market = market;
            refreshed.LastRefreshTime = clock.Now();
            thread.SetRefreshState(refreshed);
        }
        for (auto _ : state) {
            thread.RefreshPass();
            thread.FreeIdleSessions();
        }
        if (thread.BackgroundReqCount() != 0)
            state.SkipWithError("a market was refreshed");
        manager.ClearMarkets();
        for (const auto& market : markets)
            market->SetBFAPI(nullptr);
    }
    SetSessionAPICreator({});
    ClearGlobalSessionToken();
}
BENCHMARK(BM_MarketManagerPassNoneDue)->Unit(benchmark::kMicrosecond);

// A stream change's look-up of its market among the listed ones, the markets
// taken in turn as a watch list's changes come. Each look-up is preceded by a
// walk through 2 MB, as the change before it leaves the processor's caches
// full of other data (the walk is left out of the time).
void BM_MarketManagerFindMarket(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    TCustomMarketManager manager;
    std::vector<std::shared_ptr<TAutoMarket>> markets;
    for (int i = 0; i < count; ++i) {
        markets.push_back(std::make_shared<TAutoMarket>(1, 5000 + i));
        manager.AddMarket(markets.back());
    }
    std::vector<char> other(2 << 20, 1);
    std::size_t sum = 0;
    int next = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < other.size(); i += 64)
            sum += static_cast<unsigned char>(other[i]++);
        const auto start = std::chrono::steady_clock::now();
        const auto found = manager.FindMarket(1, 5000 + next);
        benchmark::DoNotOptimize(found.get());
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        next = (next + 1) % count;
    }
    benchmark::DoNotOptimize(sum);
    manager.ClearMarkets();
}
BENCHMARK(BM_MarketManagerFindMarket)
    ->ArgName("markets")
    ->Arg(200)
    ->Arg(1000)
    ->UseManualTime()
    ->Iterations(20000)
    ->Unit(benchmark::kNanosecond);

} // namespace
