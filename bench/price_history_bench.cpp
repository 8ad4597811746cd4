#include <market/price_history.h>
#include <market/transaction_market.h>

#include <model/contender.h>
#include <model/market_info.h>

#include <benchmark/benchmark.h>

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
static void BM_UpdateMarketPriceHistory(benchmark::State& state)
{
    ClearEventPriceData();
    const auto market = SampledMarket();
    int sinceClear = 0;
    for (auto _ : state) {
        UpdateMarketPriceHistory(*market);
        // The samples would grow without end: start afresh now and then.
        if (++sinceClear == 10000) {
            state.PauseTiming();
            ClearEventPriceData();
            sinceClear = 0;
            state.ResumeTiming();
        }
    }
    ClearEventPriceData();
}
BENCHMARK(BM_UpdateMarketPriceHistory);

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
