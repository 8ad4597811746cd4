/*
 * Checks the chart indicators in three ways: against short series worked by hand, against plain
 * loops over the same formulas on a walk of 80 candles, and through their text streams. The
 * fixture owns the series and keeps the indicators alive; a test configures an indicator, ties it
 * to a source and a result series, calls Calculate and reads the points back. A full run is
 * Calculate(true), while Calculate(false) carries on from the points already there. Further tests
 * cover captions, emptying after a changed setting, the chart that an indicator's own series join,
 * and errors in the middle of an update.
 */
#include "chart_funcs_fixture.h"

#include <model/component_stream.h>
#include <model/stream_class_registry.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

// Indicator values against straight loops over their formulas and against
// values worked by hand; captions, the series they own, and their streams.

namespace {

using TValues = std::vector<double>;

// ---- Plain references: one loop per formula, index by index.

TValues RefSMA(const TValues& v, int n)
{
    TValues out;
    // Entry k of the result belongs to source point k + n - 1, the last of its window. Fewer than
    // n values give an empty result. The indices are unsigned, so n has to be at least 1.
    for (std::size_t i = n - 1; i < v.size(); ++i) {
        double sum = 0;
        for (std::size_t j = i + 1 - n; j <= i; ++j)
            sum += v[j];
        out.push_back(sum / n);
    }
    return out;
}

// The first value is the seed, so the result has as many entries as the input, which must not be
// empty. Period 3 weighs new values by 2 / 4, and 1, 2, 3 gives 1, 1.5, 2.25.
TValues RefEMA(const TValues& v, double period)
{
    const double b = 2 / (period + 1);
    TValues out {v[0]};
    for (std::size_t i = 1; i < v.size(); ++i)
        out.push_back(v[i] * b + (1 - b) * out.back());
    return out;
}

TValues RefStdDev(const TValues& v, int n)
{
    const TValues means = RefSMA(v, n);
    TValues out;
    for (std::size_t i = n - 1; i < v.size(); ++i) {
        double squares = 0;
        // The mean of the window ending at i sits at i + 1 - n, as RefSMA starts with the first
        // full window. The squares are divided by n, not n - 1: 1 and 3 have a deviation of 1.
        for (std::size_t j = i + 1 - n; j <= i; ++j)
            squares += (v[j] - means[i + 1 - n]) * (v[j] - means[i + 1 - n]);
        out.push_back(std::sqrt(squares / n));
    }
    return out;
}

TValues RefRSI(const TValues& v, int n, bool exponential)
{
    TValues out;
    double gain = 0;
    double loss = 0;
    // A window of n changes needs n + 1 values, so the first result belongs to point n and j - 1
    // stays at 0 or above.
    for (std::size_t i = n; i < v.size(); ++i) {
        // The first point is a plain average in both modes. The exponential mode then carries gain
        // and loss on, while the simple one sums its window afresh at every point.
        if (i == static_cast<std::size_t>(n) || !exponential) {
            gain = loss = 0;
            for (std::size_t j = i + 1 - n; j <= i; ++j) {
                gain += std::max(v[j] - v[j - 1], 0.0) / n;
                loss += std::max(v[j - 1] - v[j], 0.0) / n;
            }
        } else {
            // The old average keeps a weight of (n - 1) / n, which is slower than the 2 / (n + 1)
            // weighting of RefEMA.
            gain = ((n - 1) * gain + std::max(v[i] - v[i - 1], 0.0)) / n;
            loss = ((n - 1) * loss + std::max(v[i - 1] - v[i], 0.0)) / n;
        }
        // Without losses the ratio would divide by zero, so the result is 100. For 1, 2, 1 with n
        // = 2, gain and loss are both 0.5, the ratio is 1 and the result 50.
        out.push_back(loss <= 0 ? 100 : 100 - 100 / (gain / loss + 1));
    }
    return out;
}

struct TRefMACD {
    TValues Line;
    TValues Signal;
    TValues Histogram;
};

// The slow period comes before the fast one, in the order of the indicator's caption.
TRefMACD RefMACD(const TValues& v, double slowPeriod, double fastPeriod, double signalPeriod)
{
    const TValues slow = RefEMA(v, slowPeriod);
    const TValues fast = RefEMA(v, fastPeriod);
    TRefMACD out;
    const double b = 2 / (signalPeriod + 1);
    double signal = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const double line = fast[i] - slow[i];
        // The signal starts at 0. That is also the first line value, since both averages are
        // seeded with the same price.
        signal = i == 0 ? 0 : b * line + (1 - b) * signal;
        out.Line.push_back(line);
        out.Signal.push_back(signal);
        out.Histogram.push_back(line - signal);
    }
    return out;
}

// Three parallel lists with one entry per candle, under the same index.
struct TBars {
    TValues High;
    TValues Low;
    TValues Close;
};

TValues RefCCI(const TBars& bars, int n, double constant)
{
    TValues typical;
    for (std::size_t i = 0; i < bars.Close.size(); ++i)
        typical.push_back((bars.High[i] + bars.Low[i] + bars.Close[i]) / 3);
    TValues out;
    for (std::size_t i = n - 1; i < typical.size(); ++i) {
        double mean = 0;
        for (std::size_t j = i + 1 - n; j <= i; ++j)
            mean += typical[j] / n;
        double deviation = 0;
        for (std::size_t j = i + 1 - n; j <= i; ++j)
            deviation += std::fabs(mean - typical[j]) / n;
        // A flat window has no deviation to divide by, so it repeats the previous result, or gives
        // 0 if there is none. For 1, 2, 3 and constant 0.015 the mean is 2 and the deviation 2/3,
        // so the result is 1 / 0.01 = 100.
        out.push_back(deviation > 1e-16 ? (typical[i] - mean) / (deviation * constant)
                                        : (out.empty() ? 0 : out.back()));
    }
    return out;
}

TValues RefStochasticK(const TBars& bars, int n)
{
    TValues out;
    for (std::size_t i = n - 1; i < bars.Close.size(); ++i) {
        // The end iterator is one past point i, so the window holds the n points from i + 1 - n up
        // to and including i.
        const double lowest
            = *std::min_element(bars.Low.begin() + (i + 1 - n), bars.Low.begin() + i + 1);
        const double highest
            = *std::max_element(bars.High.begin() + (i + 1 - n), bars.High.begin() + i + 1);
        // With no range between lowest and highest the position is undefined, and the middle value
        // 50 stands in for it.
        out.push_back(
            highest - lowest > 1e-9 ? (bars.Close[i] - lowest) * 100 / (highest - lowest) : 50);
    }
    return out;
}

TValues Smooth(const TValues& v, int n, TMAType type)
{
    // The two kinds differ in length too: the simple average drops the first n - 1 points, the
    // exponential one keeps them.
    return type == mtSMA ? RefSMA(v, n) : RefEMA(v, n);
}

// ---- Fixture: sources of known values.

struct ChartFuncTest : ::testing::Test {
    // The classes are registered once for the suite, because the stream test creates its
    // indicators by class name.
    static void SetUpTestSuite() { RegisterChartFuncs(); }

    // Runs `func` over a line of `values` in full.
    template <typename T> T& Run(std::unique_ptr<T> func, const TValues& values)
    {
        // The reference is taken before the pointer is moved away. Moving a unique_ptr leaves the
        // object where it is, so the reference holds for as long as Indicators keeps its entry.
        T& typed = *func;
        Indicators.push_back(MakeIndicator(std::move(func), MakeLine(values, &Owner), &Owner));
        typed.Calculate(true);
        return typed;
    }
    TMyChartLineSeries& ResultOf(const TMyChartFunc& func) { return LineResult(func); }

    // A walk of 80 candles with distinct highs, lows and closes.
    TMyChartCandleSeries* Candles(TBars& bars)
    {
        auto* candles = new TMyChartCandleSeries(&Owner);
        TWalk walk(7);
        double price = 3;
        for (int i = 0; i < 80; ++i) {
            const double open = price;
            // The steps are drawn in separate statements, which fixes the order in which the walk
            // is used up. The high lies at or above open and close, the low at or below them, and
            // this close is the next candle's open.
            price += walk.Step();
            const double high = std::max(open, price) + std::fabs(walk.Step());
            const double low = std::min(open, price) - std::fabs(walk.Step());
            // After X the arguments run open, close, high, low, unlike the usual order with the
            // close last.
            candles->AddXY(i, open, price, high, low);
            bars.High.push_back(high);
            bars.Low.push_back(low);
            bars.Close.push_back(price);
        }
        return candles;
    }

    // Owner is declared before Indicators and so destroyed after it: the indicators go while the
    // series they point to still exist.
    QObject Owner;
    std::vector<TIndicator> Indicators;
};

void ExpectValues(const TMyChartSeries& series, const TValues& expected, double tolerance = 1e-9)
{
    // The counts are compared first, so a short series can't send the loop past its end. A failure
    // here leaves only this helper, and the calling test runs on.
    ASSERT_EQ(series.Count(), static_cast<int>(expected.size()));
    for (int i = 0; i < series.Count(); ++i)
        EXPECT_NEAR(series.GetClose(i), expected[static_cast<std::size_t>(i)], tolerance)
            << "point " << i;
}

TValues Xs(const TMyChartSeries& series)
{
    TValues xs;
    for (int i = 0; i < series.Count(); ++i)
        xs.push_back(series.GetX(i));
    return xs;
}

// ---- Known values by hand

TEST_F(ChartFuncTest, AveragesAndBandsGiveTheValuesWorkedByHand)
{
    auto sma = std::make_unique<TMovingAverageFunc>();
    sma->SetPeriod(3);
    const TMyChartSeries& smaLine = ResultOf(Run(std::move(sma), {1, 2, 3, 4, 5}));
    ExpectValues(smaLine, {2, 3, 4});
    // A result point takes the X of the last source point in its window, so a period of 3 starts
    // at X 2.
    EXPECT_EQ(Xs(smaLine), (TValues {2, 3, 4}));

    auto short3 = std::make_unique<TMovingAverageFunc>();
    short3->SetPeriod(3);
    // Two points don't fill a window of three, so the result stays empty.
    EXPECT_EQ(ResultOf(Run(std::move(short3), {1, 2})).Count(), 0);

    auto ema = std::make_unique<TExpMovAveFunc>();
    ema->SetPeriod(3);
    const TMyChartSeries& emaLine = ResultOf(Run(std::move(ema), {1, 2, 3}));
    ExpectValues(emaLine, {1, 1.5, 2.25});
    EXPECT_EQ(Xs(emaLine), (TValues {0, 1, 2}));

    auto tma = std::make_unique<TTriangularMAFunc>();
    tma->SetPeriod(2);
    const TMyChartSeries& tmaLine = ResultOf(Run(std::move(tma), {1, 2, 3, 4}));
    // The first pass gives 1.5, 2.5, 3.5 and the second averages those to 2 and 3. Both passes
    // lose one point, so the result starts at X 2.
    ExpectValues(tmaLine, {2, 3});
    EXPECT_EQ(Xs(tmaLine), (TValues {2, 3}));

    auto deviation = std::make_unique<TStdDevFunc>();
    deviation->SetPeriod(2);
    ExpectValues(ResultOf(Run(std::move(deviation), {1, 3})), {1});

    auto bollinger = std::make_unique<TBollingerBandsFunc>();
    bollinger->SetPeriod(2);
    TBollingerBandsFunc& bands = Run(std::move(bollinger), {1, 3});
    // The mean is 2 and the deviation 1. With the default factor of 2 the bands lie at 2 + 2 and 2
    // - 2.
    ExpectValues(ResultOf(bands), {4});
    ExpectValues(*bands.LowBand(), {0});

    auto envelope = std::make_unique<TEnvelopeFunc>();
    envelope->SetPeriod(2);
    TEnvelopeFunc& env = Run(std::move(envelope), {1, 3});
    // The default envelope lies 2 percent either side of the mean of 2. It uses the simple
    // average, which leaves the EMA series empty.
    ExpectValues(ResultOf(env), {2.04});
    ExpectValues(*env.LowBand(), {1.96});
    EXPECT_EQ(env.EMASeries()->Count(), 0);
}

TEST_F(ChartFuncTest, OscillatorsGiveTheValuesWorkedByHand)
{
    auto rsi = std::make_unique<TRSIFunc>();
    rsi->SetPeriod(2);
    ExpectValues(ResultOf(Run(std::move(rsi), {1, 2, 1})), {50});
    auto rising = std::make_unique<TRSIFunc>();
    rising->SetPeriod(2);
    // Six values with a period of 2 give four points, and with no falling step among them they are
    // 100.
    ExpectValues(ResultOf(Run(std::move(rising), {1, 2, 3, 5, 8, 9})), {100, 100, 100, 100});

    TMACDFunc& single = Run(std::make_unique<TMACDFunc>(), {4});
    ExpectValues(ResultOf(single), {0});
    ExpectValues(*single.SignalSeries(), {0});
    ExpectValues(*single.HistogramSeries(), {0});
    // The two averages behind the line get their point as well, so a later update has something to
    // continue from.
    EXPECT_EQ(single.SlowSeries()->Count(), 1);
    EXPECT_EQ(single.FastSeries()->Count(), 1);
    TMACDFunc& two = Run(std::make_unique<TMACDFunc>(), {1, 2});
    // After 1 and 2 the fast average is 1 + 2/13 and the slow one 1 + 2/27. The signal takes a
    // fifth of their difference, 0.0159544, and the histogram the remaining 0.0638177.
    EXPECT_NEAR(ResultOf(two).GetClose(1), 2.0 / 13 - 2.0 / 27, 1e-12);
    EXPECT_NEAR(ResultOf(two).GetClose(1), 0.0797721, 1e-7);
    EXPECT_NEAR(two.SignalSeries()->GetClose(1), 0.0159544, 1e-7);
    EXPECT_NEAR(two.HistogramSeries()->GetClose(1), 0.0638177, 1e-7);

    auto cci = std::make_unique<TCCIFunc>();
    cci->SetPeriod(3);
    ExpectValues(ResultOf(Run(std::move(cci), {1, 2, 3})), {100});
    auto flat = std::make_unique<TCCIFunc>();
    flat->SetPeriod(3);
    ExpectValues(ResultOf(Run(std::move(flat), {2, 2, 2, 2, 2})), {0, 0, 0});
    auto flatAfterRise = std::make_unique<TCCIFunc>();
    flatAfterRise->SetPeriod(3);
    // The window 2, 3, 3 has mean 8/3 and deviation 4/9, which gives (1/3) / (4/9 * 0.015) = 50.
    // The flat windows after it repeat that 50.
    ExpectValues(ResultOf(Run(std::move(flatAfterRise), {1, 2, 3, 3, 3, 3})), {100, 50, 50, 50});

    // For 3, 1, 2 the close lies halfway between 1 and 3, so 50 is computed. For 2, 2, 2 it is the
    // fixed value for a flat window.
    for (const auto& [values, k] :
        {std::pair<TValues, double> {{1, 2, 3}, 100}, {{3, 1, 2}, 50}, {{2, 2, 2}, 50}}) {
        auto stochastic = std::make_unique<TFastStochasticFunc>();
        stochastic->SetPeriod(3);
        ExpectValues(ResultOf(Run(std::move(stochastic), values)), {k});
    }
}

TEST_F(ChartFuncTest, FastStochasticAveragesPercentKOnceDPointsAreThere)
{
    TValues values(14);
    std::iota(values.begin(), values.end(), 1.0);
    TFastStochasticFunc& fourteen = Run(std::make_unique<TFastStochasticFunc>(), values);
    // Fourteen points just fill the default window and give one K point, too few for a D average
    // over three.
    EXPECT_EQ(ResultOf(fourteen).Count(), 1);
    EXPECT_EQ(fourteen.DSeries()->Count(), 0);
    values.push_back(10);
    values.push_back(20);
    TFastStochasticFunc& sixteen = Run(std::make_unique<TFastStochasticFunc>(), values);
    EXPECT_EQ(ResultOf(sixteen).Count(), 3);
    ASSERT_EQ(sixteen.DSeries()->Count(), 1);
    const TMyChartSeries& k = ResultOf(sixteen);
    // The K values are 100, 66.67 and 100: the window 2 to 14 and 10 puts its close at 8/12 of the
    // range. D is their mean, 88.89, at the X of the last one.
    EXPECT_NEAR(
        sixteen.DSeries()->GetClose(0), (k.GetClose(0) + k.GetClose(1) + k.GetClose(2)) / 3, 1e-12);
    EXPECT_EQ(sixteen.DSeries()->GetX(0), k.GetX(2));
}

// A window of no points has no average: a period that rounds below 1 counts
// as 1, and nothing reads before the first point.
TEST_F(ChartFuncTest, PeriodZeroComputesAsOne)
{
    const TValues values {1, 2, 1, 4};
    // The indicator is passed in and handed back by value, so ownership goes through the helper
    // and on into Run.
    auto withPeriod0 = [](auto func) {
        func->SetPeriod(0);
        return func;
    };
    ExpectValues(
        ResultOf(Run(withPeriod0(std::make_unique<TMovingAverageFunc>()), values)), values);
    ExpectValues(ResultOf(Run(withPeriod0(std::make_unique<TExpMovAveFunc>()), values)), values);
    ExpectValues(ResultOf(Run(withPeriod0(std::make_unique<TTriangularMAFunc>()), values)), values);
    ExpectValues(ResultOf(Run(withPeriod0(std::make_unique<TStdDevFunc>()), values)), {0, 0, 0, 0});
    TBollingerBandsFunc& bands = Run(withPeriod0(std::make_unique<TBollingerBandsFunc>()), values);
    // A single point has no deviation, so both bands fall on the price itself.
    ExpectValues(ResultOf(bands), values);
    ExpectValues(*bands.LowBand(), values);
    TEnvelopeFunc& envelope = Run(withPeriod0(std::make_unique<TEnvelopeFunc>()), values);
    ExpectValues(*envelope.LowBand(), {0.98, 1.96, 0.98, 3.92});
    // With a window of one change the result shows only its direction: up, down, up gives 100, 0,
    // 100.
    ExpectValues(ResultOf(Run(withPeriod0(std::make_unique<TRSIFunc>()), values)), {100, 0, 100});
    ExpectValues(ResultOf(Run(withPeriod0(std::make_unique<TCCIFunc>()), values)), {0, 0, 0, 0});
    auto stochastic = withPeriod0(std::make_unique<TFastStochasticFunc>());
    stochastic->SetDPeriod(0);
    TFastStochasticFunc& fast = Run(std::move(stochastic), values);
    // On a line series the high, low and close of one point are equal, so a window of one point
    // has no range and gives 50.
    ExpectValues(ResultOf(fast), {50, 50, 50, 50});
    ExpectValues(*fast.DSeries(), {50, 50, 50, 50});
    auto full = withPeriod0(std::make_unique<TFullStochasticFunc>());
    full->SetSlowing(0);
    full->SetDPeriod(-2);
    ExpectValues(ResultOf(Run(std::move(full), values)), {50, 50, 50, 50});
    // MACD smooths with its periods as they stand.
    TMACDFunc& macd = Run(withPeriod0(std::make_unique<TMACDFunc>()), {1, 2});
    // SetPeriod sets the slow period. At 0 its weight is 2 / (0 + 1) = 2, so the slow average
    // overshoots to 2 * 2 - 1 = 3, while the fast one with period 12 is 1 + 2/13.
    EXPECT_NEAR(ResultOf(macd).GetClose(1), (1 + 2.0 / 13) - (1 + 2 * 1.0), 1e-12);
}

// ---- Against the plain references

TEST_F(ChartFuncTest, AveragesAgreeWithPlainLoopsOverTheirFormulas)
{
    TBars bars;
    TMyChartCandleSeries* candles = Candles(bars);
    const TValues& close = bars.Close;
    // The fixture's Run builds a line for each call; this lambda puts the indicators on the one
    // candle series. The result refers to the indicator, which Indicators owns by then, not to the
    // local pointer.
    auto run = [&](auto func, int period) -> decltype(*func)& {
        func->SetPeriod(period);
        auto& typed = *func;
        Indicators.push_back(MakeIndicator(std::move(func), candles, &Owner));
        typed.Calculate(true);
        return typed;
    };
    ExpectValues(ResultOf(run(std::make_unique<TMovingAverageFunc>(), 7)), RefSMA(close, 7));
    ExpectValues(ResultOf(run(std::make_unique<TExpMovAveFunc>(), 7)), RefEMA(close, 7));
    ExpectValues(
        ResultOf(run(std::make_unique<TTriangularMAFunc>(), 6)), RefSMA(RefSMA(close, 6), 6));
    ExpectValues(ResultOf(run(std::make_unique<TStdDevFunc>(), 9)), RefStdDev(close, 9));
    TBollingerBandsFunc& bands = run(std::make_unique<TBollingerBandsFunc>(), 9);
    TValues upper;
    TValues lower;
    const TValues means = RefSMA(close, 9);
    const TValues deviations = RefStdDev(close, 9);
    for (std::size_t i = 0; i < means.size(); ++i) {
        // The bands use the default factor of 2, which the test leaves unset.
        upper.push_back(means[i] + 2 * deviations[i]);
        lower.push_back(means[i] - 2 * deviations[i]);
    }
    ExpectValues(ResultOf(bands), upper);
    ExpectValues(*bands.LowBand(), lower);
    auto emaEnvelope = std::make_unique<TEnvelopeFunc>();
    emaEnvelope->SetMAType(mtEMA);
    emaEnvelope->SetDeviation(0.1);
    TEnvelopeFunc& envelope = run(std::move(emaEnvelope), 5);
    TValues envelopeLow;
    // The envelope's deviation is a fraction of the average, not a price distance: 0.1 puts the
    // lower line at 90 percent.
    for (const double value : RefEMA(close, 5))
        envelopeLow.push_back(value - value * 0.1);
    ExpectValues(*envelope.LowBand(), envelopeLow);
    ExpectValues(*envelope.EMASeries(), RefEMA(close, 5));

    auto onHigh = std::make_unique<TMovingAverageFunc>();
    // Highs and lows differ from the closes in this walk, so reading the wrong value of a candle
    // would show.
    onHigh->SetValueSrc(vsHigh);
    ExpectValues(ResultOf(run(std::move(onHigh), 4)), RefSMA(bars.High, 4));
    auto onLow = std::make_unique<TMovingAverageFunc>();
    onLow->SetValueSrc(vsLow);
    ExpectValues(ResultOf(run(std::move(onLow), 4)), RefSMA(bars.Low, 4));
}

TEST_F(ChartFuncTest, OscillatorsAgreeWithPlainLoopsOverTheirFormulas)
{
    TBars bars;
    TMyChartCandleSeries* candles = Candles(bars);
    auto run = [&](auto func) -> decltype(*func)& {
        auto& typed = *func;
        Indicators.push_back(MakeIndicator(std::move(func), candles, &Owner));
        typed.Calculate(true);
        return typed;
    };
    TMACDFunc& macd = run(std::make_unique<TMACDFunc>());
    // These are the indicator's default periods, as are the 14 for the RSI and the 20 with 0.015
    // for the CCI below.
    const TRefMACD refMACD = RefMACD(bars.Close, 26, 12, 9);
    ExpectValues(ResultOf(macd), refMACD.Line);
    ExpectValues(*macd.SignalSeries(), refMACD.Signal);
    ExpectValues(*macd.HistogramSeries(), refMACD.Histogram);
    // The signal starts from 0, so it lags the line from the first point on.
    EXPECT_NE(refMACD.Signal[1], refMACD.Line[1]);

    ExpectValues(ResultOf(run(std::make_unique<TRSIFunc>())), RefRSI(bars.Close, 14, true));
    auto rsiSMA = std::make_unique<TRSIFunc>();
    rsiSMA->SetMAType(mtSMA);
    ExpectValues(ResultOf(run(std::move(rsiSMA))), RefRSI(bars.Close, 14, false));

    ExpectValues(ResultOf(run(std::make_unique<TCCIFunc>())), RefCCI(bars, 20, 0.015));

    for (const TMAType type : {mtSMA, mtEMA}) {
        auto fast = std::make_unique<TFastStochasticFunc>();
        fast->SetMAType(type);
        TFastStochasticFunc& fastSto = run(std::move(fast));
        const TValues k = RefStochasticK(bars, 14);
        // The average type has no effect on K itself. Only the smoothing after it changes, so K is
        // compared with the same reference in both rounds.
        ExpectValues(ResultOf(fastSto), k);
        ExpectValues(*fastSto.DSeries(), Smooth(k, 3, type));

        auto full = std::make_unique<TFullStochasticFunc>();
        full->SetMAType(type);
        // A D period of 4 differs from the default slowing of 3, so swapping the two would show.
        full->SetDPeriod(4);
        TFullStochasticFunc& fullSto = run(std::move(full));
        // The full variant smooths twice: the raw K goes to FastKSeries, its average is the
        // result, and D averages that result again.
        const TValues slowed = Smooth(k, 3, type);
        ExpectValues(*fullSto.FastKSeries(), k);
        ExpectValues(ResultOf(fullSto), slowed);
        ExpectValues(*fullSto.DSeries(), Smooth(slowed, 4, type));
    }
}

// ---- Captions and settings

TEST_F(ChartFuncTest, CaptionsNameTheIndicatorAndItsRoundedSettings)
{
    EXPECT_EQ(TMovingAverageFunc().GetDataString(), u"SMA(20)");
    EXPECT_EQ(TExpMovAveFunc().GetDataString(), u"EMA(20)");
    EXPECT_EQ(TTriangularMAFunc().GetDataString(), u"TMA(20)");
    EXPECT_EQ(TBollingerBandsFunc().GetDataString(), u"Bol(20,2)");
    EXPECT_EQ(TEnvelopeFunc().GetDataString(), u"Env(20,0.02,SMA)");
    EXPECT_EQ(TStdDevFunc().GetDataString(), u"StdDev(20)");
    EXPECT_EQ(TCloneLineFunc().GetDataString(), u"CloneLineFunc");
    EXPECT_EQ(TWoMFunc().GetDataString(), u"WoM");
    EXPECT_EQ(TMACDFunc().GetDataString(), u"MACD(26,12,9)");
    EXPECT_EQ(TRSIFunc().GetDataString(), u"RSI(14,EMA)");
    EXPECT_EQ(TCCIFunc().GetDataString(), u"CCI(20,0.015)");
    EXPECT_EQ(TFastStochasticFunc().GetDataString(), u"FAST STO(14,3,SMA)");
    EXPECT_EQ(TFullStochasticFunc().GetDataString(), u"FULL STO(14,3,3,SMA)");

    TMovingAverageFunc sma;
    // Halves go to the even neighbour, so 2.5 becomes 2 but 3.5 becomes 4.
    sma.SetPeriod(2.5);
    EXPECT_EQ(sma.GetDataString(), u"SMA(2)");
    sma.SetPeriod(3.5);
    EXPECT_EQ(sma.GetDataString(), u"SMA(4)");
    TBollingerBandsFunc bands;
    bands.SetDeviation(2.125);
    // The deviation is shown with two decimals and its half goes up, unlike the period: 2.125
    // reads 2.13, where rounding to even would give 2.12.
    EXPECT_EQ(bands.GetDataString(), u"Bol(20,2.13)");
    TCCIFunc cci;
    cci.SetConstant(0.01234);
    EXPECT_EQ(cci.GetDataString(), u"CCI(20,0.0123)");
    EXPECT_EQ(RoundPeriod(2.5), 2);
    EXPECT_EQ(RoundPeriod(3.5), 4);
    // A window has at least one point: 0.4 rounds to 0 and is raised to 1, and so is a negative
    // period.
    EXPECT_EQ(WindowPeriod(0.4), 1);
    EXPECT_EQ(WindowPeriod(-3), 1);

    auto twoAndAHalf = std::make_unique<TMovingAverageFunc>();
    twoAndAHalf->SetPeriod(2.5);
    // The computation rounds as the caption does. Period 2.5 averages pairs, and 3.5 below takes
    // four points, which leaves the single mean 2.5.
    ExpectValues(ResultOf(Run(std::move(twoAndAHalf), {1, 2, 3, 4})), {1.5, 2.5, 3.5});
    auto threeAndAHalf = std::make_unique<TMovingAverageFunc>();
    threeAndAHalf->SetPeriod(3.5);
    ExpectValues(ResultOf(Run(std::move(threeAndAHalf), {1, 2, 3, 4})), {2.5});
}

TEST_F(ChartFuncTest, ChangingTheAverageTypeEmptiesWhatDependsOnItAndTheNextUpdateRebuildsIt)
{
    const TValues values {1, 2, 4, 3, 5, 6, 4, 7, 8, 6, 9, 10, 8, 11, 12, 10, 13, 14};
    auto envelopeFunc = std::make_unique<TEnvelopeFunc>();
    envelopeFunc->SetPeriod(3);
    TEnvelopeFunc& envelope = Run(std::move(envelopeFunc), values);
    ASSERT_GT(ResultOf(envelope).Count(), 0);
    envelope.SetMAType(mtEMA);
    // The points of the two average types can't be mixed in one line, so the change drops them at
    // once, together with the lower band.
    EXPECT_EQ(ResultOf(envelope).Count(), 0);
    EXPECT_EQ(envelope.LowBand()->Count(), 0);
    EXPECT_EQ(envelope.EMASeries()->Count(), 0);
    // An update that isn't full is enough, as it finds nothing to continue from and starts at the
    // first source point. The EMA then has a point for each of the 18 values, where the SMA with
    // period 3 had 16.
    envelope.Calculate(false);
    EXPECT_EQ(ResultOf(envelope).Count(), static_cast<int>(values.size()));
    TValues emaLow;
    for (const double value : RefEMA(values, 3))
        emaLow.push_back(value - value * 0.02);
    ExpectValues(*envelope.LowBand(), emaLow);
    // Setting the type already in use keeps the points.
    envelope.SetMAType(mtEMA);
    EXPECT_EQ(ResultOf(envelope).Count(), static_cast<int>(values.size()));

    auto fastFunc = std::make_unique<TFastStochasticFunc>();
    fastFunc->SetPeriod(3);
    TFastStochasticFunc& fast = Run(std::move(fastFunc), values);
    const int kCount = ResultOf(fast).Count();
    ASSERT_EQ(fast.DSeries()->Count(), kCount - 2);
    fast.SetMAType(mtEMA);
    EXPECT_EQ(fast.DSeries()->Count(), 0);
    // K doesn't depend on the average type, so only D is emptied and K keeps its 16 points.
    EXPECT_EQ(ResultOf(fast).Count(), kCount);
    fast.Calculate(false);
    TValues k;
    for (int i = 0; i < kCount; ++i)
        k.push_back(ResultOf(fast).GetClose(i));
    ExpectValues(*fast.DSeries(), RefEMA(k, 3));
}

TEST_F(ChartFuncTest, AnUpdateAfterTheLastResultPointWentAppendsItAgainWithItsLowerBand)
{
    TValues values {1, 3, 2, 5, 4};
    auto bandsFunc = std::make_unique<TBollingerBandsFunc>();
    bandsFunc->SetPeriod(2);
    TBollingerBandsFunc& bands = Run(std::move(bandsFunc), values);
    auto& source = static_cast<TMyChartLineSeries&>(*bands.DataSource());
    ASSERT_EQ(ResultOf(bands).Count(), 4);
    // Only the result loses its last point; the lower band still has four. The update has to
    // replace that fourth value there, as appending would leave the two bands of different length.
    ResultOf(bands).Delete(3);
    source.SetValue(4, TMyChartValue {4, 7});
    bands.Calculate(false);
    // The last window is now 5 and 7, with mean 6 and deviation 1, so the bands end at 8 and 4.
    // The first three points come from the earlier run unchanged.
    ExpectValues(ResultOf(bands), {4, 3.5, 6.5, 8});
    ExpectValues(*bands.LowBand(), {0, 1.5, 0.5, 4});
}

// ---- The series an indicator owns

TEST_F(ChartFuncTest, VisibleSeriesOfItsOwnJoinTheResultsChartAndHiddenOnesNever)
{
    TMyChart chart;
    auto* source = MakeLine({1, 2, 3, 4, 5, 4, 3, 2, 3, 4, 5, 6, 5, 4, 3, 4, 5}, &Owner);
    auto* result = new TMyChartLineSeries(&Owner);
    // The result gets its chart and axis before the indicator is calculated, and the lower band is
    // expected to take over both.
    result->SetMyChart(&chart);
    result->SetVertAxis(chart.RightAxis());
    auto bands = std::make_unique<TBollingerBandsFunc>();
    bands->SetPeriod(3);
    bands->SetPenWidth(2);
    bands->SetParentSeries(result);
    bands->SetDataSource(source);
    bands->Calculate(true);
    EXPECT_EQ(bands->LowBand()->MyChart(), &chart);
    EXPECT_EQ(bands->LowBand()->VertAxis(), chart.RightAxis());
    EXPECT_EQ(bands->LowBand()->HorizAxis(), chart.BottomAxis());
    EXPECT_EQ(bands->LowBand()->Color(), clTeal);
    EXPECT_EQ(bands->LowBand()->PenWidth(), 2);
    EXPECT_FALSE(bands->LowBand()->InUpdate());
    EXPECT_FALSE(result->InUpdate());
    EXPECT_EQ(chart.SeriesCount(), 2);
    // The lower band belongs to the indicator and leaves the chart with it, whereas the result
    // series belongs to the caller and stays.
    bands.reset();
    EXPECT_EQ(chart.Series(), QList<TMyChartSeries*> {result});

    auto macd = std::make_unique<TMACDFunc>();
    macd->SetParentSeries(result);
    macd->SetDataSource(source);
    macd->Calculate(true);
    EXPECT_EQ(macd->SignalSeries()->MyChart(), &chart);
    EXPECT_EQ(macd->HistogramSeries()->MyChart(), &chart);
    // The slow and fast averages are only steps on the way to the line. On the chart they would
    // appear as extra lines at the height of the price.
    EXPECT_EQ(macd->SlowSeries()->MyChart(), nullptr);
    EXPECT_EQ(macd->FastSeries()->MyChart(), nullptr);
    EXPECT_TRUE(macd->HistogramSeries()->UseYOrigin());
    EXPECT_EQ(macd->HistogramSeries()->Color(), clRed);
    EXPECT_EQ(macd->SignalSeries()->Color(), clGreen);
    // The result takes the indicator's colour too, although the caller made the series.
    EXPECT_EQ(result->Color(), clBlue);

    TTriangularMAFunc tma;
    tma.SetParentSeries(result);
    tma.SetDataSource(source);
    tma.Calculate(true);
    EXPECT_EQ(tma.SMASeries()->MyChart(), nullptr);
    TRSIFunc rsi;
    rsi.SetParentSeries(result);
    rsi.SetDataSource(source);
    rsi.Calculate(true);
    EXPECT_EQ(rsi.AvgGainSeries()->MyChart(), nullptr);
    EXPECT_EQ(rsi.AvgLossSeries()->MyChart(), nullptr);
}

TEST_F(ChartFuncTest, NothingIsComputedWithoutBothSeriesOrWithAnEmptySource)
{
    TMovingAverageFunc sma;
    // The three calls go through the missing pieces in turn: no series at all, a result without a
    // source, then both with an empty source. None of them may throw or add a point.
    sma.Calculate(true);
    auto* result = new TMyChartLineSeries(&Owner);
    sma.SetParentSeries(result);
    sma.Calculate(true);
    auto* source = new TMyChartLineSeries(&Owner);
    sma.SetDataSource(source);
    sma.Calculate(true);
    EXPECT_EQ(result->Count(), 0);
    // A result series of another kind is the caller's fault.
    auto* bars = new TMyChartVolumeSeries(&Owner);
    source->AddXY(0, 1);
    // The source has a point by now, so the call can't end early for want of data and has to deal
    // with the wrong kind of result.
    sma.SetParentSeries(bars);
    EXPECT_THROW(sma.Calculate(true), std::bad_cast);
    EXPECT_FALSE(bars->InUpdate());
}

// A source whose values give out after a number of reads.
class TFailingLine final : public TMyChartLineSeries {
public:
    using TMyChartLineSeries::TMyChartLineSeries;
    // The counter is mutable because GetClose is const. It starts at 0, so a read before the test
    // grants some will throw.
    mutable int ReadsLeft = 0;
    double GetClose(int index) const override
    {
        // The test comes before the decrement, so a count of 10 lets exactly ten reads through and
        // the eleventh throws.
        if (ReadsLeft-- <= 0)
            throw std::runtime_error("no more values");
        return TMyChartLineSeries::GetClose(index);
    }
};

TEST_F(ChartFuncTest, AnErrorInsideAnUpdateLeavesNoSeriesInAnOpenUpdate)
{
    auto* source = new TFailingLine(&Owner);
    for (int i = 0; i < 40; ++i)
        source->AddXY(i, i % 7);
    TMACDFunc macd;
    auto* result = new TMyChartLineSeries(&Owner);
    macd.SetParentSeries(result);
    macd.SetDataSource(source);
    // A point takes one read of the source, so ten reads give ten points before the error.
    source->ReadsLeft = 10;
    EXPECT_THROW(macd.Calculate(true), std::runtime_error);
    // The check covers the result and the four series the MACD owns. One left in an open update
    // would show even if the others were closed.
    for (TMyChartSeries* series : IndicatorSeries(macd))
        EXPECT_FALSE(series->InUpdate());
    // What was appended before the error stays; the next update goes on.
    EXPECT_EQ(result->Count(), 10);
    // Thirty points are still to come, so 1000 reads are far more than the update needs.
    source->ReadsLeft = 1000;
    macd.Calculate(false);
    EXPECT_EQ(result->Count(), 40);
}

// ---- Streams

struct TStreamCase {
    const char* ClassName;
    // Moves settings off their defaults. It has to change the streamed text, or the second round
    // would only repeat the first.
    std::function<void(TMyChartFunc&)> Change;
    // Lines the default text holds and lines it must not.
    std::vector<const char*> DefaultLines;
    std::vector<const char*> AbsentLines;
};

QByteArray Text(const TMyChartFunc& func)
{
    return ObjectToText(func);
}

TEST_F(ChartFuncTest, EveryClassStreamsItsSettingsAndReadsThemBack)
{
    const std::vector<TStreamCase> cases {
        {"TMovingAverageFunc",
            [](TMyChartFunc& f) { static_cast<TMovingAverageFunc&>(f).SetValueSrc(vsHigh); },
            {"Period = 20.0", "ShowLastValueMark = False", "ValueSrc = vsClose",
                "Color = 16711680"},
            {"PenWidth"}},
        {"TExpMovAveFunc",
            [](TMyChartFunc& f) { static_cast<TExpMovAveFunc&>(f).SetValueSrc(vsLow); },
            {"Color = 255"}, {"PenWidth"}},
        {"TBollingerBandsFunc",
            [](TMyChartFunc& f) { static_cast<TBollingerBandsFunc&>(f).SetDeviation(2.5); },
            {"Deviation = 2.0"}, {"PenWidth"}},
        {"TStdDevFunc", [](TMyChartFunc& f) { f.SetShowLastValueMark(false); },
            {"ShowLastValueMark = True"}, {"PenWidth"}},
        {"TTriangularMAFunc", [](TMyChartFunc& f) { f.SetPeriod(7); }, {"Color = 16711935"},
            {"PenWidth"}},
        {"TMACDFunc",
            [](TMyChartFunc& f) {
                auto& macd = static_cast<TMACDFunc&>(f);
                macd.SetPeriod2(5);
                // Zero has to survive the stream. Were it left out as an empty value, the copy
                // would come back with its default of 9.
                macd.SetPeriod3(0);
                macd.SetHistogramColor(clOlive);
                macd.SetMACDSignalColor(clNavy);
            },
            {"Period2 = 12.0", "Period3 = 9.0", "HistogramColor = 255", "MACDSignalColor = 32768"},
            {"PenWidth"}},
        {"TRSIFunc",
            [](TMyChartFunc& f) {
                auto& rsi = static_cast<TRSIFunc&>(f);
                rsi.SetMAType(mtSMA);
                // This setting is missing from the default text and appears only once it is
                // switched off.
                rsi.SetUseFunctionDraw(false);
                rsi.SetFillAboveBelow(false);
                rsi.SetTopFillColor(clAqua);
            },
            {"MAType = mtEMA", "ShowLevels = True", "FillAboveBelow = True", "TopLevel = 70.0",
                "BottomLevel = 30.0", "TopLevelColor = 16744576", "BottomLevelColor = 8421631",
                "TopFillColor = 16711680", "BottomFillColor = 255", "Color = 8388736"},
            {"PenWidth", "UseFunctionDraw"}},
        {"TCCIFunc",
            [](TMyChartFunc& f) {
                auto& cci = static_cast<TCCIFunc&>(f);
                // Constant and BottomLevel go to zero for the same reason as Period3 above: their
                // defaults are 0.015 and -100, so a skipped zero would be read back as those.
                cci.SetConstant(0);
                cci.SetVertAxisMin(-250);
                cci.SetBottomLevel(0);
                cci.SetPenWidth(2);
            },
            {"Constant = 0.015", "VertAxisMin = -300.0", "VertAxisMax = 300.0",
                "BottomLevel = -100.0"},
            {"PenWidth", "UseFunctionDraw"}},
        {"TWoMFunc", [](TMyChartFunc& f) { f.SetColor(clBlack); }, {"Color = 33023"},
            {"PenWidth", "Period"}},
        {"TEnvelopeFunc",
            [](TMyChartFunc& f) {
                auto& envelope = static_cast<TEnvelopeFunc&>(f);
                envelope.SetMAType(mtEMA);
                envelope.SetDeviation(0.05);
            },
            {"Deviation = 0.02", "MAType = mtSMA"}, {"PenWidth"}},
        {"TFastStochasticFunc",
            [](TMyChartFunc& f) {
                auto& fast = static_cast<TFastStochasticFunc&>(f);
                fast.SetDPeriod(5);
                fast.SetDColor(clMaroon);
                // A width of 0 is a setting of its own here, distinct from the default of 1.
                fast.SetDPenWidth(0);
                fast.SetDShowLastValueMark(false);
                fast.SetShowLevels(false);
            },
            {"PenWidth = 1.0", "DPeriod = 3.0", "DColor = 16711680", "DPenWidth = 1.0",
                "DShowLastValueMark = True", "MAType = mtSMA", "TopLevel = 80.0",
                "Color = 12632256"},
            {"UseFunctionDraw"}},
        {"TFullStochasticFunc",
            [](TMyChartFunc& f) {
                auto& full = static_cast<TFullStochasticFunc&>(f);
                full.SetSlowing(5);
                full.SetMAType(mtEMA);
            },
            {"Slowing = 3.0", "DPenWidth = 2.0", "DColor = 40960", "Color = 16752640"},
            {"UseFunctionDraw"}},
    };
    for (const TStreamCase& one : cases) {
        SCOPED_TRACE(one.ClassName);
        const QString className = QString::fromLatin1(one.ClassName);
        ASSERT_TRUE(IsStreamClassRegistered(className));
        std::unique_ptr<TStreamable> made = CreateStreamObject(className);
        // The object stays owned by made; func is only a typed view of it and is used up to the
        // end of this round.
        auto* func = dynamic_cast<TMyChartFunc*>(made.get());
        ASSERT_NE(func, nullptr);
        func->setObjectName(QStringLiteral("F1"));
        const QByteArray defaults = Text(*func);
        // The two leading blanks tie the match to the start of a property name. Without them
        // "Color = 255" would also be found in "HistogramColor = 255", and "PenWidth" in
        // "DPenWidth".
        for (const char* line : one.DefaultLines)
            EXPECT_TRUE(defaults.contains(QByteArray(QByteArray("  ") + line)))
                << line << "\n"
                << defaults.constData();
        for (const char* line : one.AbsentLines)
            EXPECT_FALSE(defaults.contains(QByteArray(QByteArray("  ") + line)))
                << line << "\n"
                << defaults.constData();

        // The same object goes through both rounds, first with its defaults and then changed, so
        // the order matters.
        for (const bool changed : {false, true}) {
            if (changed) {
                one.Change(*func);
                EXPECT_NE(Text(*func), defaults);
            }
            const QByteArray text = Text(*func);
            // The copy starts out with defaults, so a setting that is written but not read back
            // shows up as a difference in its text.
            std::unique_ptr<TStreamable> copy = CreateStreamObject(className);
            ReadObjectText(text, *copy);
            EXPECT_EQ(Text(*dynamic_cast<TMyChartFunc*>(copy.get())), text);
            EXPECT_EQ(
                dynamic_cast<TMyChartFunc*>(copy.get())->GetDataString(), func->GetDataString());
        }
    }
}

TEST_F(ChartFuncTest, ChangedSettingsAreWhatIsReadBack)
{
    TRSIFunc rsi;
    rsi.SetUseFunctionDraw(false);
    rsi.SetTopLevel(0);
    rsi.SetPenWidth(3);
    const QByteArray text = ObjectToText(rsi);
    EXPECT_TRUE(text.contains("  UseFunctionDraw = False"));
    // A level of 0 is written, or it would come back as 70.
    EXPECT_TRUE(text.contains("  TopLevel = 0.0"));
    // The pen width is left out until it is set, yet the 3 set above has to come back.
    EXPECT_FALSE(ObjectToText(TRSIFunc()).contains("PenWidth"));
    TRSIFunc copy;
    ReadObjectText(text, copy);
    EXPECT_FALSE(copy.UseFunctionDraw());
    EXPECT_EQ(copy.TopLevel(), 0);
    EXPECT_EQ(copy.PenWidth(), 3);

    TMACDFunc macd;
    macd.SetHistogramColor(clOlive);
    TMACDFunc macdCopy;
    ReadObjectText(ObjectToText(macd), macdCopy);
    // The colour is kept on the histogram series the indicator owns, so reading has to reach that
    // series even though no result or source is attached yet.
    EXPECT_EQ(macdCopy.HistogramSeries()->Color(), clOlive);
}

} // namespace
