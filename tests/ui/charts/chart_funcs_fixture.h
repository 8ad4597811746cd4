#pragma once

#include <ui/charts/chart_osc_funcs.h>

#include <gtest/gtest.h>

#include <QObject>

#include <cstdint>
#include <memory>
#include <vector>

// Sources and results for the indicator tests: a price chart's series owned
// by one object, as the chart window owns its own.

// A fixed random walk: the same prices on every run and platform.
class TWalk {
public:
    explicit TWalk(std::uint32_t seed)
        : FState(seed)
    {
    }
    // A step of -0.05 .. 0.05.
    double Step()
    {
        FState = FState * 1664525u + 1013904223u;
        return (static_cast<double>(FState >> 8) / 16777216.0 - 0.5) / 10;
    }

private:
    std::uint32_t FState;
};

// Every series an indicator writes: its result first, then its own ones.
inline std::vector<TMyChartSeries*> IndicatorSeries(TMyChartFunc& func)
{
    std::vector<TMyChartSeries*> all {func.ParentSeries()};
    if (auto* tma = dynamic_cast<TTriangularMAFunc*>(&func))
        all.push_back(tma->SMASeries());
    if (auto* bands = dynamic_cast<TBollingerBandsFunc*>(&func))
        all.push_back(bands->LowBand());
    if (auto* envelope = dynamic_cast<TEnvelopeFunc*>(&func)) {
        all.push_back(envelope->LowBand());
        all.push_back(envelope->EMASeries());
    }
    if (auto* macd = dynamic_cast<TMACDFunc*>(&func)) {
        all.push_back(macd->SignalSeries());
        all.push_back(macd->HistogramSeries());
        all.push_back(macd->SlowSeries());
        all.push_back(macd->FastSeries());
    }
    if (auto* rsi = dynamic_cast<TRSIFunc*>(&func)) {
        all.push_back(rsi->AvgGainSeries());
        all.push_back(rsi->AvgLossSeries());
    }
    if (auto* stochastic = dynamic_cast<TFastStochasticFunc*>(&func))
        all.push_back(stochastic->DSeries());
    if (auto* full = dynamic_cast<TFullStochasticFunc*>(&func))
        all.push_back(full->FastKSeries());
    return all;
}

// The points of a series as X and value pairs.
inline std::vector<std::pair<double, double>> SeriesPoints(const TMyChartSeries& series)
{
    std::vector<std::pair<double, double>> points;
    for (int i = 0; i < series.Count(); ++i)
        points.emplace_back(series.GetX(i), series.GetClose(i));
    return points;
}

inline void ExpectSeriesNear(
    const TMyChartSeries& actual, const TMyChartSeries& expected, double tolerance, int series)
{
    ASSERT_EQ(actual.Count(), expected.Count()) << "series " << series;
    for (int i = 0; i < actual.Count(); ++i) {
        ASSERT_EQ(actual.GetX(i), expected.GetX(i)) << "series " << series << " point " << i;
        ASSERT_NEAR(actual.GetClose(i), expected.GetClose(i), tolerance)
            << "series " << series << " point " << i;
    }
}

// An indicator with a line result on the given source.
struct TIndicator {
    std::unique_ptr<TMyChartFunc> Func;
    TMyChartLineSeries* Result = nullptr;
};

inline TIndicator MakeIndicator(
    std::unique_ptr<TMyChartFunc> func, TMyChartSeries* source, QObject* owner)
{
    TIndicator indicator {std::move(func), new TMyChartLineSeries(owner)};
    indicator.Func->SetParentSeries(indicator.Result);
    indicator.Func->SetDataSource(source);
    return indicator;
}

// A line of the given values at X 0, 1, 2, ...
inline TMyChartLineSeries* MakeLine(const std::vector<double>& values, QObject* owner)
{
    auto* line = new TMyChartLineSeries(owner);
    for (std::size_t i = 0; i < values.size(); ++i)
        line->AddXY(static_cast<double>(i), values[i]);
    return line;
}
