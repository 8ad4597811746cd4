/*
 * Computes five oscillators (MACD, RSI, CCI, fast and full stochastic) from the bars of a chart's
 * data source and appends them as points of a result series. A Calculate call checks its series,
 * opens a batched update, trims what it stored beyond the surviving result points, appends the
 * missing bars and finally applies the look. Where a value depends on the previous one, the
 * running averages live in helper series, so a calculation can resume from their last points.
 * Trimming therefore has to come before appending. The full stochastic builds on the fast one,
 * sharing its range computation and its %D handling.
 */
#include <ui/charts/chart_osc_funcs.h>

#include <model/number_format.h>

#include <algorithm>
#include <cmath>

namespace {

// The series must hold a point, since an empty one would be read at index -1. Callers check the
// count or append a seed first.
double LastY(const TMyChartLineSeries& series)
{
    return series.GetValue(series.Count() - 1).Y;
}

} // namespace

// ---- MACD

TMACDFunc::TMACDFunc(QObject* owner)
    : TValueSrcFunc(owner)
    , FMACDSignal(std::make_unique<TMyChartLineSeries>())
    , FHistogram(std::make_unique<TMyChartVolumeSeries>())
    , FMovAveLong(std::make_unique<TMyChartLineSeries>())
    , FMovAveShort(std::make_unique<TMyChartLineSeries>())
{
    // Period is the slow average's length; FPeriod2 is the fast one's and FPeriod3 the signal's.
    SetPeriod(26);
    SetColor(clBlue);
    SetShowLastValueMark(false);
    FMACDSignal->SetColor(clGreen);
    FHistogram->SetColor(clRed);
    // Bars rise or fall from zero.
    FHistogram->SetUseYOrigin(true);
    FHistogram->SetYOrigin(0);
}

TMACDFunc::~TMACDFunc() = default;

// The label rounds the periods although Calculate does not: 12.4 shows as 12 but smooths with 2 /
// 13.4.
QString TMACDFunc::GetDataString() const
{
    return u"MACD(" + QString::number(RoundPeriod(Period())) + u','
        + QString::number(RoundPeriod(FPeriod2)) + u',' + QString::number(RoundPeriod(FPeriod3))
        + u')';
}

// The averages must go together with the signal and histogram: an empty FMovAveLong is what makes
// Calculate seed again from the first bar.
void TMACDFunc::Clear()
{
    TValueSrcFunc::Clear();
    FMACDSignal->Clear();
    FHistogram->Clear();
    FMovAveLong->Clear();
    FMovAveShort->Clear();
}

// Keeps one point per bar in all five series, so point k belongs to data index k. With slow period
// 3, fast period 1 and signal period 3, values 10 then 14 give slow 12, fast 14, MACD 2, signal 1
// and histogram 1.
void TMACDFunc::Calculate(bool forceUpdate)
{
    // Must come first: the lines below dereference the data source and the result.
    if (!CanCalculate(*this))
        return;
    TMyChartLineSeries& result = LineResult(*this);
    const TMyChartSeries& source = *DataSource();
    // Opened before Clear and the cuts, so that removals and additions fall into the same update.
    const TSeriesUpdates updates {
        &result, FMACDSignal.get(), FHistogram.get(), FMovAveLong.get(), FMovAveShort.get()};
    if (forceUpdate)
        Clear();
    // The loop below starts at FMovAveLong's count. Without this cut, a bar whose result point was
    // deleted would be passed over, and the averages would continue from its outdated values.
    for (TMyChartSeries* series : std::initializer_list<TMyChartSeries*> {
             FMovAveLong.get(), FMovAveShort.get(), FMACDSignal.get(), FHistogram.get()})
        CutBack(*series, result.Count());
    double slow = 0;
    double fast = 0;
    double signal = 0;
    // The last stored points are the whole state of the recursion, so earlier bars need not be
    // read again.
    if (FMovAveLong->Count() > 0) {
        slow = LastY(*FMovAveLong);
        fast = LastY(*FMovAveShort);
        signal = LastY(*FMACDSignal);
    } else {
        const double first = GetSourceValue(0);
        const double x = source.GetX(0);
        // Both averages start at the first value, so their difference, the signal and the
        // histogram start at 0.
        slow = fast = first;
        FMovAveLong->AddXY(x, slow);
        FMovAveShort->AddXY(x, fast);
        result.AddXY(x, 0);
        FMACDSignal->AddXY(x, 0);
        FHistogram->AddXY(x, 0);
    }
    // The periods smooth unrounded, as a file may give them.
    const double bSlow = 2 / (Period() + 1);
    // The newest value's weight: a period of 3 gives 0.5, a period of 9 gives 0.2.
    const double bFast = 2 / (FPeriod2 + 1);
    const double bSignal = 2 / (FPeriod3 + 1);
    for (int i = FMovAveLong->Count(); i < source.Count(); ++i) {
        const double value = GetSourceValue(i);
        slow = bSlow * value + (1 - bSlow) * slow;
        fast = bFast * value + (1 - bFast) * fast;
        const double macd = fast - slow;
        // The signal smooths the MACD just computed, so this must follow both averages.
        signal = bSignal * macd + (1 - bSignal) * signal;
        const double x = source.GetX(i);
        FMovAveLong->AddXY(x, slow);
        FMovAveShort->AddXY(x, fast);
        result.AddXY(x, macd);
        FMACDSignal->AddXY(x, signal);
        FHistogram->AddXY(x, macd - signal);
    }
    // The slow and fast averages are not attached here; they serve as stored state.
    AttachToResult(*FMACDSignal, result);
    AttachToResult(*FHistogram, result);
    FHistogram->SetShowLastValueMark(ShowLastValueMark());
    FMACDSignal->SetShowLastValueMark(ShowLastValueMark());
    FMACDSignal->SetPenWidth(PenWidth());
    ApplyLook(result, Color(), ShowLastValueMark(), PenWidth());
}

// ---- RSI

TRSIFunc::TRSIFunc(QObject* owner)
    : TCustomThresholdFunc(owner)
    , FAvgGain(std::make_unique<TMyChartLineSeries>())
    , FAvgLoss(std::make_unique<TMyChartLineSeries>())
{
    SetPeriod(14);
    SetColor(clPurple);
    SetTopLevel(70);
    SetBottomLevel(30);
}

TRSIFunc::~TRSIFunc() = default;

// Shows the rounded window of at least 1 that Calculate uses.
QString TRSIFunc::GetDataString() const
{
    return u"RSI(" + QString::number(WindowPeriod(Period())) + u',' + MATypeName(FMAType) + u')';
}

void TRSIFunc::Clear()
{
    TCustomThresholdFunc::Clear();
    FAvgGain->Clear();
    FAvgLoss->Clear();
}

// Turns the average gain and loss over n changes into 0 to 100. With n = 2, closes 10, 13, 12
// average a gain of 1.5 and a loss of 0.5, giving 100 - 100 / 4 = 75. Smoothed on, a close of 14
// makes them (1.5 + 2) / 2 = 1.75 and 0.5 / 2 = 0.25, giving 87.5.
void TRSIFunc::Calculate(bool forceUpdate)
{
    if (!CanCalculate(*this))
        return;
    const int n = WindowPeriod(Period());
    TMyChartLineSeries& result = LineResult(*this);
    const TMyChartSeries& source = *DataSource();
    const TSeriesUpdates updates {&result, FAvgGain.get(), FAvgLoss.get()};
    if (forceUpdate)
        Clear();
    // The smoothing reads the last stored averages, which must belong to the bar just before the
    // next one computed.
    CutBack(*FAvgGain, result.Count());
    CutBack(*FAvgLoss, result.Count());
    // Needs j of at least 1. The loops keep to that, because i starts at n or later and the window
    // at i - n + 1.
    auto change = [&source](int j) { return source.GetClose(j) - source.GetClose(j - 1); };
    // Point k is at data index k + n: the first needs n changes.
    for (int i = result.Count() + n; i < source.Count(); ++i) {
        double gain = 0;
        double loss = 0;
        // The full window is summed for the first point, for a simple average, and whenever there
        // is no stored average to continue from.
        if (i == n || FMAType == mtSMA || FAvgGain->Count() == 0) {
            for (int j = i - n + 1; j <= i; ++j) {
                const double d = change(j);
                if (d > 0)
                    gain += d;
                else
                    loss -= d;
            }
            gain /= n;
            loss /= n;
        } else {
            // The previous average counts n - 1 times and the new change once. A rise adds 0 to
            // the losses and a fall adds 0 to the gains, so both averages still shrink.
            const double d = change(i);
            gain = ((n - 1) * LastY(*FAvgGain) + (d > 0 ? d : 0)) / n;
            loss = ((n - 1) * LastY(*FAvgLoss) + (d > 0 ? 0 : -d)) / n;
        }
        // Without losses the ratio would divide by 0, so the value is 100, also for a window that
        // did not move at all. The clamp keeps rounding from leaving the range.
        const double rsi = loss <= 0 ? 100 : std::clamp(100 - 100 / (gain / loss + 1), 0.0, 100.0);
        const double x = source.GetX(i);
        result.AddXY(x, rsi);
        // Stored in both modes, keeping the averages in step with the result point for point.
        FAvgGain->AddXY(x, gain);
        FAvgLoss->AddXY(x, loss);
    }
    ApplyLook(result, Color(), ShowLastValueMark(), PenWidth());
}

// ---- CCI

TCCIFunc::TCCIFunc(QObject* owner)
    : TCustomThresholdFunc(owner)
{
    SetPeriod(20);
    SetColor(clGreen);
    SetTopLevel(100);
    SetBottomLevel(-100);
}

QString TCCIFunc::GetDataString() const
{
    return u"CCI(" + QString::number(WindowPeriod(Period())) + u','
        + FormatFloat(u"0.####", FConstant) + u')';
}

// Measures how far the last typical price lies from its window's mean, in units of the mean
// absolute deviation times the constant. With n = 3 and a constant of 0.015, typical prices 10,
// 11, 15 have mean 12 and deviation 2, giving 3 / 0.03 = 100.
void TCCIFunc::Calculate(bool forceUpdate)
{
    if (!CanCalculate(*this))
        return;
    const int n = WindowPeriod(Period());
    TMyChartLineSeries& result = LineResult(*this);
    const TMyChartSeries& source = *DataSource();
    const TSeriesUpdates updates {&result};
    if (forceUpdate)
        Clear();
    else
        // The last three values are always recomputed.
        CutBack(result, result.Count() - 3);
    // A constant of 0 would make the divisor below 0, so it counts as 1.
    const double constant = FConstant == 0 ? 1 : FConstant;
    // The data index of the next point. With n = 20 and 50 bars, 31 points are cut to 28, so first
    // is 47, from is 28 and 22 typical prices are read.
    const int first = result.Count() + n - 1;
    if (first < source.Count()) {
        // The typical prices of every window of the update, read once: the
        // recomputed points' windows overlap.
        const int from = first - n + 1;
        FTypical.clear();
        for (int j = from; j < source.Count(); ++j)
            FTypical.push_back((source.GetHigh(j) + source.GetLow(j) + source.GetClose(j)) / 3);
        for (int i = first; i < source.Count(); ++i) {
            // FTypical begins at data index from, hence the shift. It is no longer appended to
            // here, so the iterators stay valid.
            const auto begin = FTypical.begin() + (i - n + 1 - from);
            const auto end = begin + n;
            double sum = 0;
            for (auto it = begin; it != end; ++it)
                sum += *it;
            const double mean = sum / n;
            double deviation = 0;
            for (auto it = begin; it != end; ++it)
                deviation += std::fabs(mean - *it);
            deviation /= n;
            // Stays 0 when the window is flat and there is no earlier point to repeat.
            double cci = 0;
            if (deviation > 1e-16)
                cci = (*(end - 1) - mean) / (deviation * constant);
            else if (result.Count() > 0)
                // A flat window keeps the last value rather than dividing by 0.
                cci = LastY(result);
            result.AddXY(source.GetX(i), cci);
        }
    }
    ApplyLook(result, Color(), ShowLastValueMark(), PenWidth());
}

// ---- Fast stochastic

TFastStochasticFunc::TFastStochasticFunc(QObject* owner)
    : TCustomLevelFunc(owner)
    , FDSignal(std::make_unique<TMyChartLineSeries>())
{
    SetPeriod(14);
    SetColor(clSilver);
    SetShowLastValueMark(false);
    SetPenWidth(1);
    SetTopLevel(80);
    SetBottomLevel(20);
    FDSignal->SetColor(clBlue);
}

TFastStochasticFunc::~TFastStochasticFunc() = default;

// In the fast stochastic the average type affects %D alone, so the %K points stay and AppendD
// rebuilds the %D line from them.
void TFastStochasticFunc::SetMAType(TMAType value)
{
    if (FMAType == value)
        return;
    FMAType = value;
    FDSignal->Clear();
}

void TFastStochasticFunc::SetDPenWidth(double value)
{
    if (FDPenWidth == value)
        return;
    FDPenWidth = value;
    Repaint();
}

void TFastStochasticFunc::SetDShowLastValueMark(bool value)
{
    if (FDShowLastValueMark == value)
        return;
    FDShowLastValueMark = value;
    Repaint();
}

QString TFastStochasticFunc::GetDataString() const
{
    return u"FAST STO(" + QString::number(WindowPeriod(Period())) + u','
        + QString::number(WindowPeriod(FDPeriod)) + u',' + MATypeName(FMAType) + u')';
}

void TFastStochasticFunc::Clear()
{
    TCustomLevelFunc::Clear();
    FDSignal->Clear();
}

// Places the close within the high-low range of the n bars ending at index, which must be at least
// n - 1. A range of 10 to 20 with a close of 18 gives 80.
double TFastStochasticFunc::StochasticK(int index, int n) const
{
    const TMyChartSeries& source = *DataSource();
    double lowest = source.GetLow(index);
    double highest = source.GetHigh(index);
    for (int j = index - n + 1; j < index; ++j) {
        lowest = std::min(lowest, source.GetLow(j));
        highest = std::max(highest, source.GetHigh(j));
    }
    // A flat window has no range to place the close in.
    if (CompareValue(highest, lowest) == 0)
        return 50;
    return (source.GetClose(index) - lowest) * 100 / (highest - lowest);
}

// Takes the number of result points that survived, so it must run before new ones are appended;
// later, %D points of recomputed bars would be kept. With 10 points and d = 3, a simple average
// keeps 8.
void TFastStochasticFunc::CutBackD(int resultCount, int d)
{
    // %D point j averages result points j .. j + d - 1 (an average of the
    // kept ones only), or follows result point j.
    CutBack(*FDSignal, FMAType == mtSMA ? resultCount - d + 1 : resultCount);
}

// Continues %D up to the end of the result, which must be complete by now. For %K values 50, 80,
// 20 and d = 3, the simple average yields one point, 50, at the third X; the exponential one
// yields 50, 65, 42.5.
void TFastStochasticFunc::AppendD(const TMyChartLineSeries& result, int d)
{
    TMyChartLineSeries& dLine = *FDSignal;
    if (FMAType == mtSMA) {
        for (int g = dLine.Count() + d - 1; g < result.Count(); ++g) {
            double sum = 0;
            for (int j = g - d + 1; j <= g; ++j)
                sum += result.GetValue(j).Y;
            dLine.AddXY(result.GetValue(g).X, sum / d);
        }
        return;
    }
    const double b = 2.0 / (d + 1);
    for (int g = dLine.Count(); g < result.Count(); ++g) {
        const TMyChartValue k = result.GetValue(g);
        // g equals the %D count here, so the last %D point is the one for g - 1; the first point
        // takes %K as it is.
        dLine.AddXY(k.X, g == 0 ? k.Y : k.Y * b + (1 - b) * LastY(dLine));
    }
}

// Passes the stored %D mark and pen width on to the series, which does not get them from the
// setters.
void TFastStochasticFunc::ApplyLooks(TMyChartLineSeries& result)
{
    ApplyLook(result, Color(), ShowLastValueMark(), PenWidth());
    FDSignal->SetShowLastValueMark(FDShowLastValueMark);
    FDSignal->SetPenWidth(FDPenWidth);
    AttachToResult(*FDSignal, result);
}

// The order matters: %D is trimmed by the old count, then %K grows, then %D follows it.
void TFastStochasticFunc::Calculate(bool forceUpdate)
{
    if (!CanCalculate(*this))
        return;
    const int n = WindowPeriod(Period());
    const int d = WindowPeriod(FDPeriod);
    TMyChartLineSeries& result = LineResult(*this);
    const TMyChartSeries& source = *DataSource();
    const TSeriesUpdates updates {&result, FDSignal.get()};
    if (forceUpdate)
        Clear();
    CutBackD(result.Count(), d);
    // The first full window ends at index n - 1, so point k lies at data index k + n - 1.
    for (int i = result.Count() + n - 1; i < source.Count(); ++i)
        result.AddXY(source.GetX(i), StochasticK(i, n));
    AppendD(result, d);
    ApplyLooks(result);
}

// ---- Full stochastic

TFullStochasticFunc::TFullStochasticFunc(QObject* owner)
    : TFastStochasticFunc(owner)
    , FFastKSignal(std::make_unique<TMyChartLineSeries>())
{
    SetColor(RGBColor(0, 160, 255));
    SetDColor(RGBColor(0, 160, 0));
    SetDPenWidth(2);
}

TFullStochasticFunc::~TFullStochasticFunc() = default;

QString TFullStochasticFunc::GetDataString() const
{
    return u"FULL STO(" + QString::number(WindowPeriod(Period())) + u','
        + QString::number(WindowPeriod(FSlowing)) + u',' + QString::number(WindowPeriod(DPeriod()))
        + u',' + MATypeName(MAType()) + u')';
}

void TFullStochasticFunc::Clear()
{
    TFastStochasticFunc::Clear();
    FFastKSignal->Clear();
}

// Runs three stages: raw %K, its slowed average as the result, and %D over that. With 100 bars, n
// = 14, s = 3 and d = 3, simple averages leave 87, 85 and 83 points; exponential ones leave 87 in
// all three.
void TFullStochasticFunc::Calculate(bool forceUpdate)
{
    if (!CanCalculate(*this))
        return;
    const int n = WindowPeriod(Period());
    const int s = WindowPeriod(FSlowing);
    const int d = WindowPeriod(DPeriod());
    TMyChartLineSeries& result = LineResult(*this);
    const TMyChartSeries& source = *DataSource();
    TMyChartLineSeries& raw = *FFastKSignal;
    const TSeriesUpdates updates {&result, DSeries(), &raw};
    if (forceUpdate)
        Clear();
    if (result.Count() == 0) {
        // No slowed point vouches for any raw one: a raw point of a bar that
        // has changed since would otherwise stay.
        raw.Clear();
    } else if (MAType() == mtSMA) {
        // Slowed point k averages raw points k .. k + s - 1; the unrounded
        // slowing never keeps more than that.
        while (raw.Count() > 0 && raw.Count() > result.Count() + FSlowing - 1)
            raw.Delete(raw.Count() - 1);
    } else {
        // An exponential slowed point k follows raw point k, so both series have equal counts.
        CutBack(raw, result.Count());
    }
    CutBackD(result.Count(), d);
    // Refills the raw points cut above as well as those of new bars; the slowing below reads them.
    for (int i = raw.Count() + n - 1; i < source.Count(); ++i)
        raw.AddXY(source.GetX(i), StochasticK(i, n));
    if (MAType() == mtSMA) {
        // Slowed point k takes the X of raw point k + s - 1, the last in its window.
        for (int h = result.Count() + s - 1; h < raw.Count(); ++h) {
            double sum = 0;
            for (int j = h - s + 1; j <= h; ++j)
                sum += raw.GetValue(j).Y;
            result.AddXY(raw.GetValue(h).X, sum / s);
        }
    } else {
        const double b = 2.0 / (s + 1);
        // Both series share indexes here, so the last result point is the one for h - 1. The first
        // raw value seeds the average.
        for (int h = result.Count(); h < raw.Count(); ++h) {
            const TMyChartValue k = raw.GetValue(h);
            result.AddXY(k.X, h == 0 ? k.Y : k.Y * b + (1 - b) * LastY(result));
        }
    }
    AppendD(result, d);
    ApplyLooks(result);
}
