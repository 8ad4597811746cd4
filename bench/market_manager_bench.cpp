#include <automation/auto_market.h>
#include <automation/market_manager.h>
#include <exchange/exchange_api.h>
#include <model/clock.h>
#include <tests/exchange/exchange_api_fixture.h>

#include <benchmark/benchmark.h>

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

} // namespace
