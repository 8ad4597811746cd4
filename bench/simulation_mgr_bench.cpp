#include <exchange/simulation_mgr.h>
#include <model/bet_records.h>
#include <model/betting_math.h>
#include <model/clock.h>
#include <model/record_fields.h>
#include <model/thread_holders.h>

#include <benchmark/benchmark.h>

#include <QStringList>

#include <memory>
#include <vector>

namespace {

constexpr int ExchangeId = 1;
constexpr int MarketId = 2000;
constexpr int Runners = 20;
constexpr int Levels = 10;
constexpr int FeedsPerRun = 1000;
constexpr int Variants = 8;

// One state of the live market: 20 runners with 10 back and 10 lay levels
// around 3.0 and traded volume on the back side.
class TBenchMarket : public ISimulatedMarketSource {
public:
    explicit TBenchMarket(int variant)
    {
        auto info = FInfo.WriteLocked();
        info->SetMarketStatus(QStringLiteral("OPEN"));
        auto selections = FSelections.WriteLocked();
        for (int r = 0; r < Runners; ++r) {
            auto runner = std::make_unique<TContender>();
            runner->SetContenderId(100 + r);
            double back = 3.0;
            double lay = 3.05;
            for (int level = 0; level < Levels; ++level) {
                runner->SetBackAmount(back, 20 + level * 3 + variant * 2 + r);
                runner->SetLayAmount(lay, 25 + level * 4 + variant * 3 + r);
                runner->SetTradedVolume(back, 500 + variant + level);
                back = GetPrevOdds(false, back);
                lay = GetNextOdds(false, lay);
            }
            selections->push_back(std::move(runner));
        }
    }

    int SimExchangeId() const override { return ExchangeId; }
    int SimMarketId() const override { return MarketId; }
    TThreadSelections& SimSelections() override { return FSelections; }
    TThreadMarketInfo& SimMarketInfo() override { return FInfo; }

private:
    TThreadSelections FSelections;
    TThreadMarketInfo FInfo;
};

} // namespace

// A price refresh of a simulated market as the automated market feeds it
// (the market, then its traded volume), with 50 resting bets across 20
// runners queued on the lay side where no volume trades, so they keep
// resting while their queues are capped on every pass. One run feeds 1,000
// updates; the rate counter gives feeds per second.
static void BM_SimulationFeeds(benchmark::State& state)
{
    TManualClock clock;
    TScopedClock scope(clock);
    std::vector<std::unique_ptr<TBenchMarket>> markets;
    for (int v = 0; v < Variants; ++v)
        markets.push_back(std::make_unique<TBenchMarket>(v));
    TSimulationMgr mgr;
    mgr.UpdateSimulatedMarket(*markets[0]);
    QStringList lines;
    for (int bet = 0; bet < 50; ++bet) {
        // Back bets at the second and third lay levels of each runner.
        const double price = bet % 2 == 0 ? 3.1 : 3.15;
        lines.append(EncodePlaceInstruction(100 + bet % Runners, btBack, bpNone, price, 2 + bet % 5,
                                            0, bcE, 0));
    }
    mgr.SimPlaceOrders(ExchangeId, MarketId, JoinRecordLines(lines));
    int resting = 0;
    mgr.ReadMarketData(ExchangeId, MarketId, [&](const TSimulationMgr::TMarketData& market) {
        resting = market.UnmatchedBets.Count();
    });
    if (resting != 50) {
        state.SkipWithError("the bets did not all rest");
        return;
    }

    for (auto _ : state) {
        for (int feed = 0; feed < FeedsPerRun; ++feed) {
            TBenchMarket& market = *markets[static_cast<std::size_t>(feed % Variants)];
            mgr.UpdateSimulatedMarket(market);
            mgr.UpdateSimulatedTradedVolume(market);
        }
    }
    state.counters["feeds_per_second"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * FeedsPerRun, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SimulationFeeds)->Unit(benchmark::kMillisecond);
