#include <ui/charts/fm_api_calls_stats.h>
#include <ui/charts/fm_overview_chart.h>

#include <exchange/betfair_api.h>
#include <exchange/data_request_manager.h>
#include <market/price_history.h>
#include <market/transaction_market.h>
#include <model/clock.h>
#include <model/contender.h>
#include <model/market_info.h>
#include <model/view_settings.h>
#include <ui/controls/my_chart.h>

#include <benchmark/benchmark.h>

#include <QImage>

#include <cmath>
#include <memory>

// The overview chart of a big field with a long history: a live update of
// every runner and a paint; and the request statistics' refresh.

namespace {

constexpr qint32 OverviewMarketId = 260000040;
constexpr int FieldSize = 40;

class TOverviewMarket final : public TTransactionMarket {
public:
    using TTransactionMarket::TTransactionMarket;
    void UpdateRaceDistance() override { }

protected:
    void HandleMarketStartTimeChange(TDateTime, TDateTime) override { }
};

// Forty runners sampled `samples` times a second apart, each price swinging
// on its own period.
struct TBigField {
    explicit TBigField(int samples)
    {
        Market = std::make_shared<TOverviewMarket>(1, OverviewMarketId);
        Market->MarketInfo().WriteLocked()->SetMarketStatus(QStringLiteral("OPEN"));
        {
            auto selections = Market->Selections().WriteLocked();
            for (int i = 0; i < FieldSize; ++i) {
                auto runner = std::make_unique<TContender>();
                runner->SetContenderId(8000001 + i);
                runner->SetContenderName(QStringLiteral("Runner %1").arg(i + 1));
                selections->push_back(std::move(runner));
            }
        }
        Clock.SetNow(46000.5);
        for (int sample = 0; sample < samples; ++sample) {
            {
                auto selections = Market->Selections().WriteLocked();
                int i = 0;
                for (const auto& item : *selections) {
                    const double base = 2.0 + i * 1.5;
                    item->AsContender()->SetLastPriceMatched(
                        base + std::round(5 * std::sin(sample / (300.0 + 20 * i))) / 10);
                    ++i;
                }
            }
            UpdateMarketPriceHistory(*Market);
            Clock.SetNow(Clock.Now() + OneSecond);
        }
        History = FindEventPriceData(1, OverviewMarketId);
    }
    ~TBigField() { ClearEventPriceData(); }

    TManualClock Clock;
    TScopedClock Scope {Clock};
    std::shared_ptr<TOverviewMarket> Market;
    std::shared_ptr<TEventPriceData> History;
};

std::unique_ptr<TOverviewChartForm> OpenOverview(TBigField& field, TSettings& settings, double width)
{
    settings.FOverviewChartAlwaysOnTop = false;
    settings.FOvChartWidth = width;
    auto form = std::make_unique<TOverviewChartForm>(nullptr, &settings);
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    form->InitChart(field.Market);
    return form;
}

} // namespace

// One new sample of each of 40 runners reaches a chart of 10,000 samples a
// runner (target: under 300 us).
static void BM_OverviewChartLiveUpdate(benchmark::State& state)
{
    TBigField field(10000);
    TSettings settings {QString(), QString()};
    const auto form = OpenOverview(field, settings, 10 * 60 * OneSecond);
    std::vector<std::shared_ptr<TSelectionPriceData>> runners;
    for (int i = 0; i < FieldSize; ++i)
        runners.push_back(field.History->FindPriceData(8000001 + i, 0));
    TDateTime time = field.Clock.Now();
    int step = 0;
    for (auto _ : state) {
        for (const auto& runner : runners)
            runner->AddPrice(static_cast<float>(3.0 + (step % 7) * 0.1), 0, 0, 0, time, false, 0, 0);
        ++step;
        time += OneSecond;
        form->PriceChanged();
    }
}
BENCHMARK(BM_OverviewChartLiveUpdate)->Unit(benchmark::kMicrosecond);

// The chart of 40 runners painted into an image, with the last 10 minutes
// (600 points a line) or the whole history of 10,000 points a line in view
// (target: 5 ms or less).
static void BM_OverviewChartPaint(benchmark::State& state)
{
    TBigField field(10000);
    TSettings settings {QString(), QString()};
    const auto form = OpenOverview(field, settings, state.range(0) * OneSecond);
    form->resize(662, 443);
    form->show();
    QImage image;
    for (auto _ : state) {
        form->MyChart1->SetChanged();
        form->MyChart1->RenderTo(image);
    }
    form->close();
}
BENCHMARK(BM_OverviewChartPaint)->Arg(600)->Arg(10000)->Unit(benchmark::kMillisecond);

// A refresh of the statistics over five minutes of 10 requests a second
// (target: under 50 us).
static void BM_APICallsStatsRefresh(benchmark::State& state)
{
    TManualClock clock(46000.5);
    TScopedClock scope(clock);
    auto manager = std::make_shared<TDataRequestManager>();
    manager->SetThreshold(20);
    auto client = std::make_shared<TBetfairAPI>();
    client->SetDataRequestManager(manager);
    for (int second = 0; second < 300; ++second) {
        {
            TExchangeAPILock lock(*client);
            for (int i = 0; i < 10; ++i)
                client->WaitAndAddDataReq(QStringLiteral("listMarketBook"));
        }
        clock.Advance(1000);
    }
    TAPICallsStatsForm form;
    form.Init(manager);
    for (auto _ : state)
        form.RefreshCharts();
}
BENCHMARK(BM_APICallsStatsRefresh)->Unit(benchmark::kMicrosecond);
