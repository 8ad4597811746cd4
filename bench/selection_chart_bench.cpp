#include <ui/charts/fm_selection_chart_new.h>

#include <market/price_history.h>
#include <market/transaction_market.h>
#include <model/clock.h>
#include <model/contender.h>
#include <model/market_info.h>
#include <model/view_settings.h>
#include <ui/controls/my_chart.h>
#include <ui/controls/my_chart_series.h>

#include <benchmark/benchmark.h>

#include <QImage>

#include <cmath>
#include <memory>

// The selection price chart on a long history: a live update, a full reload
// and a paint of thousands of candles.

namespace {

constexpr qint32 RunnerId = 7000001;

class TChartedMarket final : public TTransactionMarket {
public:
    using TTransactionMarket::TTransactionMarket;
    void UpdateRaceDistance() override { }

protected:
    void HandleMarketStartTimeChange(TDateTime, TDateTime) override { }
};

// One runner sampled `count` times a second apart, its price wandering a few
// ticks and its traded amount growing, as the refreshes sample it.
struct TChartedRace {
    explicit TChartedRace(int count)
    {
        Market = std::make_shared<TChartedMarket>(1, 260000001);
        Market->MarketInfo().WriteLocked()->SetMarketStatus(QStringLiteral("OPEN"));
        {
            auto selections = Market->Selections().WriteLocked();
            auto runner = std::make_unique<TContender>();
            runner->SetContenderId(RunnerId);
            runner->SetContenderName(QStringLiteral("Bench Runner"));
            selections->push_back(std::move(runner));
        }
        FClock.SetNow(46000.5);
        for (int i = 0; i < count; ++i) {
            {
                auto selections = Market->Selections().WriteLocked();
                auto* runner = dynamic_cast<TContender*>(selections->front().get());
                runner->SetLastPriceMatched(4.0 + std::round(10 * std::sin(i / 700.0)) / 10);
                runner->SetTotalAmountMatched(1000.0 + i * 3.0);
            }
            UpdateMarketPriceHistory(*Market);
            FClock.SetNow(FClock.Now() + OneSecond);
        }
        History = FindEventPriceData(1, 260000001);
        Runner = History->FindPriceData(RunnerId, 0);
    }
    ~TChartedRace() { ClearEventPriceData(); }

    TManualClock FClock;
    TScopedClock FScopedClock {FClock};
    std::shared_ptr<TChartedMarket> Market;
    std::shared_ptr<TEventPriceData> History;
    std::shared_ptr<TSelectionPriceData> Runner;
};

std::unique_ptr<TSelectionChartNewForm> OpenChart(
    TChartedRace& race, TSettings& settings, unsigned timeScale, double width)
{
    settings.FTimeScale = static_cast<int>(timeScale);
    settings.FLineStyle = timeScale > 0 ? csCandleStick : csLine;
    settings.FSelectionChartAlwaysOnTop = false;
    settings.FChartWidth = width;
    auto form = std::make_unique<TSelectionChartNewForm>(nullptr, &settings);
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    form->Init(race.Market, RunnerId, race.History, 0);
    return form;
}

} // namespace

// A new sample reaches a chart of 100,000 samples, tick by tick (0) or in
// bars of a minute (target: 100 us or less).
static void BM_SelectionChartLiveUpdate(benchmark::State& state)
{
    TChartedRace race(100000);
    TSettings settings {QString(), QString()};
    const auto form
        = OpenChart(race, settings, static_cast<unsigned>(state.range(0)), 30 * 60 * OneSecond);
    TDateTime time = race.FClock.Now();
    int i = 0;
    for (auto _ : state) {
        const int step = i++;
        race.Runner->AddPrice(static_cast<float>(4.0 + (step % 7) * 0.1), 0, 0, 0, time, false,
            static_cast<float>(400000 + step), 0);
        time += OneSecond;
        form->PriceChanged();
    }
}
BENCHMARK(BM_SelectionChartLiveUpdate)->Arg(0)->Arg(60)->Unit(benchmark::kMicrosecond);

// The whole chart rebuilt from 100,000 samples in bars of a second (target:
// 30 ms or less).
static void BM_SelectionChartReload(benchmark::State& state)
{
    TChartedRace race(100000);
    TSettings settings {QString(), QString()};
    const auto form = OpenChart(race, settings, 1, 30 * 60 * OneSecond);
    for (auto _ : state)
        form->ReloadChart(false);
    benchmark::DoNotOptimize(form->serPrice->Count());
}
BENCHMARK(BM_SelectionChartReload)->Unit(benchmark::kMillisecond);

// The price chart with 10,000 candles and volume bars in view drawn into an
// image (target: 5 ms or less).
static void BM_SelectionChartPaint(benchmark::State& state)
{
    TChartedRace race(12000);
    TSettings settings {QString(), QString()};
    const auto form = OpenChart(race, settings, 1, 10000 * OneSecond);
    form->resize(887, 564);
    form->show();
    form->ReloadChart(true);
    QImage image;
    for (auto _ : state) {
        form->PriceChart->SetChanged();
        form->PriceChart->RenderTo(image);
    }
    state.counters["candles"]
        = form->serPrice->LastVisibleIndex() - form->serPrice->FirstVisibleIndex() + 1;
    form->close();
}
BENCHMARK(BM_SelectionChartPaint)->Unit(benchmark::kMillisecond);
