#include <ui/charts/chart_osc_funcs.h>

#include <benchmark/benchmark.h>

#include <QImage>
#include <QObject>

#include <cmath>
#include <memory>

namespace {

// A candle of a price drifting through the session, a tick or two either way.
void AddCandle(TMyChartCandleSeries& candles, int i)
{
    const double open = 5.0 + 2.0 * std::sin((i - 1) / 1500.0) + 0.02 * std::sin((i - 1) * 0.37);
    const double close
        = 5.0 + 2.0 * std::sin(i / 1500.0) + 0.02 * std::sin(i * 0.37) + 0.01 * std::cos(i * 1.91);
    candles.AddXY(i, open, close, std::max(open, close) + 0.02, std::min(open, close) - 0.02);
}

void FillCandles(TMyChartCandleSeries& candles, int count)
{
    candles.BeginUpdate();
    for (int i = 0; i < count; ++i)
        AddCandle(candles, i);
    candles.EndUpdate();
}

// One price update as the chart window makes it: a bar opens on a source of
// state.range(0) bars, the indicator appends what it lacks; then the bar and
// its result points go again (as the window deletes the points of a forming
// bar), so that every iteration meets the same history.
template <typename TFunc> void BM_ChartFuncStep(benchmark::State& state)
{
    QObject owner;
    auto* candles = new TMyChartCandleSeries(&owner);
    const int count = static_cast<int>(state.range(0));
    FillCandles(*candles, count);
    auto* result = new TMyChartLineSeries(&owner);
    TFunc func;
    func.SetParentSeries(result);
    func.SetDataSource(candles);
    func.Calculate(true);
    const int before = result->Count();
    // The new bar's prices, worked out once.
    AddCandle(*candles, count);
    const TMyChartOHLCValue bar = candles->GetValue(count);
    candles->Delete(count);
    auto step = [&] {
        candles->AddXY(bar.X, bar.Open, bar.Close, bar.High, bar.Low);
        func.Calculate(false);
        while (result->Count() > 0 && result->GetX(result->Count() - 1) >= count)
            result->Delete(result->Count() - 1);
        candles->Delete(count);
    };
    // Arrays that grow on the first step grow outside the timing.
    step();
    for (auto _ : state)
        step();
    if (result->Count() != before)
        state.SkipWithError("the result did not come back to its length");
}
BENCHMARK_TEMPLATE(BM_ChartFuncStep, TMovingAverageFunc)->Arg(100000)->Arg(1000000);
BENCHMARK_TEMPLATE(BM_ChartFuncStep, TExpMovAveFunc)->Arg(100000)->Arg(1000000);
BENCHMARK_TEMPLATE(BM_ChartFuncStep, TTriangularMAFunc)->Arg(100000)->Arg(1000000);
BENCHMARK_TEMPLATE(BM_ChartFuncStep, TBollingerBandsFunc)->Arg(100000)->Arg(1000000);
BENCHMARK_TEMPLATE(BM_ChartFuncStep, TEnvelopeFunc)->Arg(100000)->Arg(1000000);
BENCHMARK_TEMPLATE(BM_ChartFuncStep, TStdDevFunc)->Arg(100000)->Arg(1000000);
BENCHMARK_TEMPLATE(BM_ChartFuncStep, TMACDFunc)->Arg(100000)->Arg(1000000);
BENCHMARK_TEMPLATE(BM_ChartFuncStep, TRSIFunc)->Arg(100000)->Arg(1000000);
BENCHMARK_TEMPLATE(BM_ChartFuncStep, TCCIFunc)->Arg(100000)->Arg(1000000);
BENCHMARK_TEMPLATE(BM_ChartFuncStep, TFastStochasticFunc)->Arg(100000)->Arg(1000000);
BENCHMARK_TEMPLATE(BM_ChartFuncStep, TFullStochasticFunc)->Arg(100000)->Arg(1000000);
BENCHMARK_TEMPLATE(BM_ChartFuncStep, TWoMFunc)->Arg(100000)->Arg(1000000);

// A price chart of 100,000 candles with the newest 5,000 in view, an SMA and
// Bollinger bands over them, and an RSI pane with its levels and fills, both
// drawn anew.
void BM_ChartFuncRepaint(benchmark::State& state)
{
    constexpr int Count = 100000;
    constexpr int Visible = 5000;
    QObject owner;
    TMyChart prices;
    prices.resize(1000, 500);
    prices.LeftAxis()->SetAxisMode(amAutoMinMaxVisible);
    TMyChart pane;
    pane.resize(1000, 200);
    pane.LeftAxis()->SetMinMax(0, 100);
    auto* candles = new TMyChartCandleSeries(&owner);
    candles->SetMyChart(&prices);
    FillCandles(*candles, Count);
    std::vector<std::unique_ptr<TMyChartFunc>> funcs;
    funcs.push_back(std::make_unique<TMovingAverageFunc>());
    funcs.push_back(std::make_unique<TBollingerBandsFunc>());
    auto rsi = std::make_unique<TRSIFunc>();
    // Levels close together, so that much of the line is filled.
    rsi->SetTopLevel(55);
    rsi->SetBottomLevel(45);
    funcs.push_back(std::move(rsi));
    for (const auto& func : funcs) {
        auto* result = new TMyChartLineSeries(&owner);
        result->SetMyChart(dynamic_cast<TRSIFunc*>(func.get()) ? &pane : &prices);
        func->SetParentSeries(result);
        func->SetDataSource(candles);
        func->Calculate(true);
    }
    prices.BottomAxis()->SetMinMax(Count - Visible, Count);
    pane.BottomAxis()->SetMinMax(Count - Visible, Count);
    QImage priceImage(1000, 500, QImage::Format_RGB32);
    QImage paneImage(1000, 200, QImage::Format_RGB32);
    for (auto _ : state) {
        prices.RenderTo(priceImage);
        pane.RenderTo(paneImage);
        benchmark::DoNotOptimize(priceImage.constBits());
        benchmark::DoNotOptimize(paneImage.constBits());
    }
}
BENCHMARK(BM_ChartFuncRepaint)->Unit(benchmark::kMillisecond);

} // namespace
