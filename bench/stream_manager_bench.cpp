// The stream market manager's hot paths: counting received messages from
// several connections at once, finding the market a change belongs to among
// many listed ones, and a validation pass over a long watch list spread over
// five logged-in background connections of the local exchange.

#include "bench_support.h"
#include "bench_application.h"
#include "bench_market.h"

#include <automation/call_stat_man.h>
#include <automation/market_manager2.h>
#include <exchange/betfair_api.h>
#include <exchange/endpoints.h>
#include <exchange/exchange_api.h>
#include <exchange/http_client.h>
#include <exchange/stream_api.h>
#include <exchange/stream_market_cache.h>
#include <market/market_watch_list.h>
#include <tests/exchange_double/exchange_double.h>
#include <tests/exchange_double/exchange_double_stream.h>
#include <tests/exchange_double/test_certificates.h>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QHash>

#include <chrono>
#include <memory>
#include <vector>

namespace {

constexpr int kListedMarkets = 1000;

std::vector<std::shared_ptr<TBenchMarket>> MakeMarkets(int count)
{
    std::vector<std::shared_ptr<TBenchMarket>> markets;
    markets.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        markets.push_back(std::make_shared<TBenchMarket>(1, 100000 + i));
    return markets;
}

void BM_CallStatAddCall(benchmark::State& state)
{
    static std::shared_ptr<TCallStatMan> stats;
    if (state.thread_index() == 0)
        stats = std::make_shared<TCallStatMan>();
    for (auto _ : state)
        stats->AddCall();
    if (state.thread_index() == 0)
        state.counters["max_per_sec"] = stats->GetMaxCallCountPerSec();
}
BENCHMARK(BM_CallStatAddCall)->Threads(4)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

// A change for a listed market that waits for its data: everything the
// handler does but the push.
void BM_StreamManagerRouteMarketChange(benchmark::State& state)
{
    EnsureBenchApplication();
    SetCallStatMan(std::make_shared<TCallStatMan>());
    const auto manager = TMarketManager2::Create();
    // No connections: the list changes without starting any.
    manager->BeginUpdate();
    const auto markets = MakeMarkets(kListedMarkets);
    for (const auto& market : markets)
        manager->AddMarket(market);
    const auto sender = TStreamAPI::Create();
    TMarketData data;
    data.ExchangeId = 1;
    int next = 0;
    for (auto _ : state) {
        data.MarketId = 100000 + next;
        next = (next + 7) % kListedMarkets;
        manager->DoMarketChange(*sender, data, false);
    }
    manager->ClearMarkets();
    manager->EndUpdate();
    SetCallStatMan(nullptr);
}
BENCHMARK(BM_StreamManagerRouteMarketChange)->Repetitions(5)->ReportAggregatesOnly(true);

// The local exchange, the program pointed at it and logged in.
class TStreamBenchExchange {
public:
    TStreamBenchExchange()
    {
        PreloadTrustedCertificates();
        FDouble.Start();
        PointBenchEndpointsAt(FDouble);
        Token = QString::fromStdString(FDouble.OpenSession());
        SetGlobalSessionToken(Token);
        SetSessionAPICreator([] { return std::make_shared<TBetfairAPI>(); });
    }
    ~TStreamBenchExchange()
    {
        FinalizeSessionAPIs(5000);
        SetSessionAPICreator({});
        ClearGlobalSessionToken();
        Endpoints().LoadDefaults();
        FDouble.Stop();
    }
    TStreamBenchExchange(const TStreamBenchExchange&) = delete;
    TStreamBenchExchange& operator=(const TStreamBenchExchange&) = delete;

    QString Token;

private:
    TExchangeDouble FDouble;
};

bool PumpUntil(const std::function<bool()>& condition, std::chrono::seconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Every watch-list market subscribed already: a pass that finds nothing to
// change, which is what nearly every validation is.
void BM_StreamManagerValidateBackground(benchmark::State& state)
{
    EnsureBenchApplication();
    TStreamBenchExchange exchange;
    ClearMWL();
    const auto manager = TMarketManager2::Create();
    manager->SetSessionToken(exchange.Token);
    const auto markets = MakeMarkets(kListedMarkets);
    manager->BeginUpdate();
    for (const auto& market : markets) {
        manager->AddMarket(market);
        AddMarketToMWL(market, eiSystem);
    }
    manager->EndUpdate();
    const bool subscribed = PumpUntil(
        [&] {
            const auto connections = manager->BackgroundConnections();
            int ready = 0;
            for (const auto& connection : connections)
                ready += connection->SubscribedToMC() && !connection->SubscribingToMC() ? 1 : 0;
            return connections.size() == 5 && ready == 5;
        },
        std::chrono::seconds(30));
    if (!subscribed)
        state.SkipWithError("the background connections did not subscribe");
    PumpUntil([&] { return manager->MarketsToInitCount() == 0; }, std::chrono::seconds(5));
    for (auto _ : state) {
        manager->ValidateConnections();
        manager->ValidateSubscription();
    }
    state.counters["connections"] = static_cast<double>(manager->BackgroundConnections().size());
    manager->ClearMarkets();
    ClearMWL();
}
BENCHMARK(BM_StreamManagerValidateBackground)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
