#include <ui/controls/my_chart.h>
#include <ui/controls/my_chart_series.h>

#include <benchmark/benchmark.h>

#include <QImage>
#include <QObject>

#include <cmath>
#include <memory>

namespace {

// A price that drifts over a few hundred ticks' range through the session,
// each candle moving a tick or two either way, as traded prices do.
void FillCandles(TMyChartCandleSeries& candles, int count)
{
    candles.BeginUpdate();
    double price = 5.0;
    for (int i = 0; i < count; ++i) {
        const double open = price;
        price = 5.0 + 2.0 * std::sin(i / 1500.0) + 0.02 * std::sin(i * 0.37)
            + 0.01 * std::cos(i * 1.91);
        const double close = price;
        candles.AddXY(i, open, close, std::max(open, close) + 0.02, std::min(open, close) - 0.02);
    }
    candles.EndUpdate();
}

// A full redraw of a 1000 x 600 chart with 10,000 candles, all in view.
void BM_MyChartRedrawCandles(benchmark::State& state)
{
    TMyChart chart;
    chart.resize(1000, 600);
    chart.LeftAxis()->SetAxisMode(amAutoMinMaxVisible);
    chart.BottomAxis()->SetAxisMode(amAutoMinMax);
    QObject owner;
    auto* candles = new TMyChartCandleSeries(&owner);
    candles->SetMyChart(&chart);
    FillCandles(*candles, 10000);
    if (candles->FirstVisibleIndex() != 0 || candles->LastVisibleIndex() != 9999)
        state.SkipWithError("not all candles are in view");
    QImage image(1000, 600, QImage::Format_RGB32);
    for (auto _ : state) {
        chart.RenderTo(image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_MyChartRedrawCandles)->Unit(benchmark::kMillisecond);

// Re-finding 100 visible points among a million after the range moved.
void BM_MyChartUpdateVisibleRange(benchmark::State& state)
{
    TMyChart chart;
    chart.resize(1000, 600);
    QObject owner;
    auto* line = new TMyChartLineSeries(&owner);
    line->SetMyChart(&chart);
    const int count = static_cast<int>(state.range(0));
    line->BeginUpdate();
    for (int i = 0; i < count; ++i)
        line->AddXY(i, std::sin(i * 0.01));
    line->EndUpdate();
    chart.BottomAxis()->SetMinMax(count / 2, count / 2 + 99);
    if (line->LastVisibleIndex() - line->FirstVisibleIndex() != 99)
        state.SkipWithError("not 100 visible points");
    for (auto _ : state) {
        line->UpdateVisibleRange();
        benchmark::DoNotOptimize(line->MaxYVisible());
    }
}
BENCHMARK(BM_MyChartUpdateVisibleRange)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

} // namespace
