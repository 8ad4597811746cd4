#include <exchange/data_request_manager.h>
#include <model/clock.h>
#include <tests/exchange/exchange_api_fixture.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// Eight busy clients sharing one manager, each holding five minutes of data
// requests at the program's full rate (about 2 a second each).
struct TBusyClients {
    TBusyClients()
        : Clock(EncodeDateTime(2024, 1, 15, 12, 0, 0, 0))
        , Scope(Clock)
        , Manager(std::make_shared<TDataRequestManager>())
    {
        Manager->SetThreshold(20);
        for (int i = 0; i < 8; ++i) {
            Clients.push_back(std::make_shared<TTestExchangeAPI>());
            Clients.back()->SetDataRequestManager(Manager);
        }
        for (int step = 0; step < 5 * 60 * 16; ++step) {
            Clients[static_cast<std::size_t>(step % 8)]->WaitAndAddDataReq(
                QStringLiteral("listMarketBook"));
            Clock.Advance(1000 / 16);
        }
    }

    TManualClock Clock;
    TScopedClock Scope;
    std::shared_ptr<TDataRequestManager> Manager;
    std::vector<std::shared_ptr<TTestExchangeAPI>> Clients;
};

} // namespace

// The count every data request makes before it is sent.
static void BM_CurrSecDataReqCount(benchmark::State& state)
{
    TBusyClients busy;
    for (auto _ : state)
        benchmark::DoNotOptimize(busy.Manager->CurrSecDataReqCount());
}
BENCHMARK(BM_CurrSecDataReqCount);

// Throttle check and record of one data request, steady state.
static void BM_WaitAndAddDataReq(benchmark::State& state)
{
    TBusyClients busy;
    std::size_t i = 0;
    const QString method = QStringLiteral("listMarketBook");
    for (auto _ : state) {
        busy.Clients[i++ % 8]->WaitAndAddDataReq(method);
        busy.Clock.Advance(1000 / 16);
    }
}
BENCHMARK(BM_WaitAndAddDataReq);

// The statistics timer's once-a-second scan.
static void BM_RecalcMaxAPICallCountPerSecond(benchmark::State& state)
{
    TBusyClients busy;
    for (auto _ : state) {
        busy.Clock.Advance(1000);
        busy.Manager->RecalcMaxAPICallCountPerSecond();
    }
}
BENCHMARK(BM_RecalcMaxAPICallCountPerSecond);
