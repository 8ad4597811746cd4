#include <market/price_history.h>
#include <market/transaction_market.h>

#include <model/contender.h>
#include <model/market_info.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <malloc.h>
#include <memory>

namespace {

class TSampledMarket final : public TTransactionMarket {
public:
    using TTransactionMarket::TTransactionMarket;
    void UpdateRaceDistance() override {}

protected:
    void HandleMarketStartTimeChange(TDateTime, TDateTime) override {}
};

// An open market of 20 runners with 10 levels on each side.
std::shared_ptr<TSampledMarket> SampledMarket()
{
    auto market = std::make_shared<TSampledMarket>(1, 250000001);
    market->MarketInfo().WriteLocked()->SetMarketStatus(QStringLiteral("OPEN"));
    auto selections = market->Selections().WriteLocked();
    for (int i = 0; i < 20; ++i) {
        auto runner = std::make_unique<TContender>();
        runner->SetContenderId(5000000 + i);
        const double best = 2.0 + i;
        for (int level = 0; level < 10; ++level) {
            runner->SetBackAmount(best - level * 0.02, 10 + level);
            runner->SetLayAmount(best + 0.02 + level * 0.02, 12 + level);
        }
        runner->SetLastPriceMatched(best);
        runner->SetTotalAmountMatched(10000 + i);
        selections->push_back(std::move(runner));
    }
    return market;
}

} // namespace

// One sample of the whole market after a refresh (target: 10 us or less).
// The argument is how many samples a runner collects before the history is
// dropped and started afresh: with 1000 the memory is reused, with 10000 the
// cost of fresh memory for the growing history is part of the figure.
static void BM_UpdateMarketPriceHistory(benchmark::State& state)
{
    ClearEventPriceData();
    const auto market = SampledMarket();
    const auto keep = state.range(0);
    if (keep <= SampleBlockSize) {
        // Keep freed blocks in the process so that the next round reuses them
        // rather than faulting in fresh pages (costly on virtual machines).
        mallopt(M_TRIM_THRESHOLD, 256 << 20);
        mallopt(M_MMAP_THRESHOLD, 64 << 20);
    }
    int64_t kept = 0;
    for (auto _ : state) {
        UpdateMarketPriceHistory(*market);
        if (++kept == keep) {
            state.PauseTiming();
            ClearEventPriceData();
            kept = 0;
            state.ResumeTiming();
        }
    }
    ClearEventPriceData();
}
BENCHMARK(BM_UpdateMarketPriceHistory)->Arg(1000)->Arg(10000);

// A chart's pass over 10,000 samples of one runner through a view.
static void BM_ReadPriceHistoryView(benchmark::State& state)
{
    auto data = std::make_shared<TSelectionPriceData>(1, 0.0f);
    for (int i = 0; i < 10000; ++i)
        data->AddPrice(static_cast<float>(1.5 + (i % 100) * 0.01), 0, 0, 0, 45000 + i * OneSecond,
                       false, static_cast<float>(i), 0);
    for (auto _ : state) {
        TPriceValueListGuard view(data);
        double sum = 0;
        for (int i = 0; i < view->Count(); ++i)
            sum += view->GetItem(i).LTP;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_ReadPriceHistoryView);
