/*
 * Calculates chart indicators from a source series into a result series and draws those that have
 * threshold levels. Calculate is incremental: the result's point count tells where to go on, so an
 * ordinary call appends only what new bars need, while forceUpdate clears and starts again. With a
 * window of n bars, the first simple average stands at source index n - 1; exponential averages
 * and copies start at index 0. Hidden series hold second bands or intermediate averages and are
 * cut back to match the result before it grows. Threshold drawing turns points into pixels, splits
 * them with ThresholdWalk and paints the steps in order.
 */
#include <ui/charts/chart_funcs.h>

#include <ui/charts/chart_osc_funcs.h>
#include <ui/controls/color_helpers.h>

#include <model/number_format.h>
#include <model/stream_class_registry.h>

#include <QMetaProperty>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <map>
#include <typeinfo>

QString MATypeName(TMAType type)
{
    return type == mtEMA ? QStringLiteral("EMA") : QStringLiteral("SMA");
}

int RoundPeriod(double period)
{
    // The default rounding mode takes halves to the even neighbour.
    // Far-off values (a hand-edited file) are held where a window still fits
    // in an int; no number at all counts as 0.
    const double rounded = std::nearbyint(period);
    // Only NaN differs from itself. It has to be caught before the clamp, which would let it
    // through to a cast with undefined behaviour.
    if (rounded != rounded)
        return 0;
    return static_cast<int>(std::clamp(rounded, -1e9, 1e9));
}

int WindowPeriod(double period)
{
    // The averages divide by this value, so it must be at least 1. A period of 2.5 gives 2, while
    // 0.4, -3 and NaN give 1.
    return std::max(RoundPeriod(period), 1);
}

// Keeps the listed series in update mode for as long as the object lives, so EndUpdate also
// follows when a calculation throws. The series are not owned and must outlive it.
TSeriesUpdates::TSeriesUpdates(std::initializer_list<TMyChartSeries*> series)
{
    // With the room reserved, push_back cannot fail on memory after a BeginUpdate and leave it
    // without its EndUpdate.
    FSeries.reserve(series.size());
    for (TMyChartSeries* one : series) {
        one->BeginUpdate();
        FSeries.push_back(one);
    }
}

TSeriesUpdates::~TSeriesUpdates()
{
    for (auto it = FSeries.rbegin(); it != FSeries.rend(); ++it)
        (*it)->EndUpdate();
}

// Deletes from the end, so the points that stay keep their indices. A negative count empties the
// series, and a count above the present length changes nothing.
void CutBack(TMyChartSeries& series, int count)
{
    while (series.Count() > std::max(count, 0))
        series.Delete(series.Count() - 1);
}

void AttachToResult(TMyChartSeries& series, const TMyChartSeries& result)
{
    // The axes are copied only together with a change of chart; a series already on the result's
    // chart is left as it is.
    if (series.MyChart() == result.MyChart())
        return;
    series.SetMyChart(result.MyChart());
    series.SetHorizAxis(result.HorizAxis());
    series.SetVertAxis(result.VertAxis());
}

void ApplyLook(TMyChartSeries& series, TColor color, bool showLastValueMark, double penWidth)
{
    series.SetColor(color);
    series.SetShowLastValueMark(showLastValueMark);
    series.SetPenWidth(penWidth);
}

bool CanCalculate(const TMyChartFunc& func)
{
    // The calculations rely on this test: after it they dereference the parent and the source and
    // may read source index 0 without checking again.
    return func.ParentSeries() && func.DataSource() && func.DataSource()->Count() > 0;
}

TMyChartLineSeries& LineResult(const TMyChartFunc& func)
{
    // Needs a parent series, so call it after CanCalculate. A parent that is not a line series
    // makes the cast throw std::bad_cast.
    return dynamic_cast<TMyChartLineSeries&>(*func.ParentSeries());
}

namespace {

QString Caption(const char* name, int n)
{
    return QString::fromLatin1(name) + u'(' + QString::number(n) + u')';
}

// The result's own look, as every indicator leaves it.
void ApplyFuncLook(TMyChartSeries& series, const TMyChartFunc& func)
{
    ApplyLook(series, func.Color(), func.ShowLastValueMark(), func.PenWidth());
}

// Indicators as their constructors make them, one per class, to compare
// settings with.
const QObject* NewIndicator(const QMetaObject* meta)
{
    // The objects stay for the whole run, so each class is normally built once. A slot left empty
    // by a failed creation is tried again at the next call.
    static std::map<const QMetaObject*, std::unique_ptr<TStreamable>> made;
    auto& slot = made[meta];
    if (!slot)
        slot = CreateStreamObject(RegisteredStreamClassName(meta));
    return dynamic_cast<const QObject*>(slot.get());
}

} // namespace

// Adds an explicit 0 for each writable double property that is 0 now but not in a newly made
// object of the same class. A property the constructor sets to 20 and the user to 0 is written;
// one that is 0 in both, or not 0 now, is skipped. Does nothing while reading.
void DefineZeroSettings(TFiler& filer, const TMyChartFunc& func)
{
    if (!filer.IsWriting())
        return;
    const QMetaObject* meta = func.metaObject();
    const QObject* fresh = NewIndicator(meta);
    if (!fresh)
        return;
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (property.metaType().id() != QMetaType::Double || !property.isWritable())
            continue;
        if (property.read(&func).toDouble() != 0 || property.read(fresh).toDouble() == 0)
            continue;
        filer.DefineProperty(
            QString::fromLatin1(property.name()), {}, [] { return TStreamValue::Float(0); }, true);
    }
}

// ---- Value source

TValueSrcFunc::TValueSrcFunc(QObject* owner)
    : TMyChartFunc(owner)
{
    SetPenWidth(0);
}

void TValueSrcFunc::DefineProperties(TFiler& filer)
{
    TMyChartFunc::DefineProperties(filer);
    DefineZeroSettings(filer, *this);
}

// The data source must be set and the index valid; neither is checked here. The final return
// covers a stored value outside the four cases.
double TValueSrcFunc::GetSourceValue(int index) const
{
    const TMyChartSeries* source = DataSource();
    switch (FValueSrc) {
    case vsOpen:
        return source->GetOpen(index);
    case vsHigh:
        return source->GetHigh(index);
    case vsLow:
        return source->GetLow(index);
    case vsClose:
        return source->GetClose(index);
    }
    return 0;
}

// Averages the n values that end at index, which must be at least n - 1: index 4 with n = 3 reads
// 2, 3 and 4. Each window is summed afresh, so rounding errors do not build up from bar to bar, at
// the price of n reads a point.
double TValueSrcFunc::SourceMean(int index, int n) const
{
    double sum = 0;
    for (int j = index - n + 1; j <= index; ++j)
        sum += GetSourceValue(j);
    return sum / n;
}

TMAFunc::TMAFunc(QObject* owner)
    : TValueSrcFunc(owner)
{
}

// ---- Simple moving average

TMovingAverageFunc::TMovingAverageFunc(QObject* owner)
    : TMAFunc(owner)
{
    SetPeriod(20);
    SetColor(clBlue);
    SetShowLastValueMark(false);
}

QString TMovingAverageFunc::GetDataString() const
{
    return Caption("SMA", WindowPeriod(Period()));
}

// Points already in the result are not calculated again. When a source bar has changed, its result
// points must be deleted first or forceUpdate passed.
void TMovingAverageFunc::Calculate(bool forceUpdate)
{
    if (!CanCalculate(*this))
        return;
    const int n = WindowPeriod(Period());
    TMyChartLineSeries& result = LineResult(*this);
    const TMyChartSeries& source = *DataSource();
    const TSeriesUpdates updates {&result};
    if (forceUpdate)
        Clear();
    // With n = 3 and 5 bars, an empty result gets points for indices 2, 3 and 4. When a sixth bar
    // arrives the count is 3, so only index 5 is done. With fewer bars than n the loop adds
    // nothing.
    for (int i = result.Count() + n - 1; i < source.Count(); ++i)
        result.AddXY(source.GetX(i), SourceMean(i, n));
    // Applied on each call, even when no point was added, so a changed colour or pen width still
    // reaches the result.
    ApplyFuncLook(result, *this);
}

// ---- Exponential moving average

TExpMovAveFunc::TExpMovAveFunc(QObject* owner)
    : TMAFunc(owner)
{
    SetPeriod(20);
    SetColor(clRed);
    SetShowLastValueMark(false);
}

QString TExpMovAveFunc::GetDataString() const
{
    return Caption("EMA", WindowPeriod(Period()));
}

void TExpMovAveFunc::Calculate(bool forceUpdate)
{
    if (!CanCalculate(*this))
        return;
    const int n = WindowPeriod(Period());
    TMyChartLineSeries& result = LineResult(*this);
    const TMyChartSeries& source = *DataSource();
    const TSeriesUpdates updates {&result};
    if (forceUpdate)
        Clear();
    // The first value seeds the average. From then on there is one result point per bar, so result
    // and source indices are equal, and reading the last point below is valid.
    if (result.Count() == 0)
        result.AddXY(source.GetX(0), GetSourceValue(0));
    // With n = 3 the weight b is 0.5, so the values 10, 20, 20 give 10, 15 and 17.5. The last
    // result point is all the state the sum needs, which lets a later call resume from it.
    const double b = 2.0 / (n + 1);
    double ema = result.GetValue(result.Count() - 1).Y;
    for (int i = result.Count(); i < source.Count(); ++i) {
        ema = GetSourceValue(i) * b + (1 - b) * ema;
        result.AddXY(source.GetX(i), ema);
    }
    ApplyFuncLook(result, *this);
}

// ---- Triangular moving average

TTriangularMAFunc::TTriangularMAFunc(QObject* owner)
    : TMAFunc(owner)
    , FSMA(std::make_unique<TMyChartLineSeries>())
{
    SetPeriod(20);
    SetColor(clFuchsia);
    SetShowLastValueMark(false);
}

TTriangularMAFunc::~TTriangularMAFunc() = default;

QString TTriangularMAFunc::GetDataString() const
{
    return Caption("TMA", WindowPeriod(Period()));
}

// FSMA is emptied together with the result because its valid length is worked out from the
// result's.
void TTriangularMAFunc::Clear()
{
    TMAFunc::Clear();
    FSMA->Clear();
}

void TTriangularMAFunc::Calculate(bool forceUpdate)
{
    if (!CanCalculate(*this))
        return;
    const int n = WindowPeriod(Period());
    TMyChartLineSeries& result = LineResult(*this);
    const TMyChartSeries& source = *DataSource();
    const TSeriesUpdates updates {&result, FSMA.get()};
    if (forceUpdate)
        Clear();
    // Hidden point h is at data index h + n - 1, result point k at hidden
    // point k + n - 1. While there is no result point, none vouches for a
    // hidden one: one of a bar that has changed since would otherwise stay.
    CutBack(
        *FSMA, result.Count() == 0 ? 0 : std::min(result.Count() + n - 1, source.Count() - n + 1));
    // With n = 3 and 7 bars there are 5 hidden points and 3 result points. If the last result
    // point is deleted because its bar changed, the cut keeps min(2 + 2, 5) = 4 hidden points, and
    // this loop averages the last bar again.
    for (int i = FSMA->Count() + n - 1; i < source.Count(); ++i)
        FSMA->AddXY(source.GetX(i), SourceMean(i, n));
    // A result point needs n hidden points, each of which needs n bars, so the first stands at
    // source index 2n - 2: index 4 for n = 3.
    for (int h = result.Count() + n - 1; h < FSMA->Count(); ++h) {
        double sum = 0;
        for (int j = h - n + 1; j <= h; ++j)
            sum += FSMA->GetValue(j).Y;
        result.AddXY(FSMA->GetValue(h).X, sum / n);
    }
    ApplyFuncLook(result, *this);
}

// ---- Standard deviation and Bollinger bands

namespace {

struct TWindowSpread {
    double Mean = 0;
    double Deviation = 0;
};

// The first pass finds the mean and the second sums the squared distances from it. The division is
// by n, not n - 1: the values 2, 4, 6 have mean 4 and squares 8, giving sqrt(8 / 3), about 1.63. A
// window of one bar gives 0.
TWindowSpread SourceSpread(const TValueSrcFunc& func, int index, int n)
{
    double sum = 0;
    for (int j = index - n + 1; j <= index; ++j)
        sum += func.GetSourceValue(j);
    const double mean = sum / n;
    double squares = 0;
    for (int j = index - n + 1; j <= index; ++j) {
        const double d = mean - func.GetSourceValue(j);
        squares += d * d;
    }
    return {mean, std::sqrt(squares / n)};
}

} // namespace

TStdDevFunc::TStdDevFunc(QObject* owner)
    : TMAFunc(owner)
{
    SetPeriod(20);
    SetColor(clRed);
    SetShowLastValueMark(true);
}

QString TStdDevFunc::GetDataString() const
{
    return Caption("StdDev", WindowPeriod(Period()));
}

void TStdDevFunc::Calculate(bool forceUpdate)
{
    if (!CanCalculate(*this))
        return;
    const int n = WindowPeriod(Period());
    TMyChartLineSeries& result = LineResult(*this);
    const TMyChartSeries& source = *DataSource();
    const TSeriesUpdates updates {&result};
    if (forceUpdate)
        Clear();
    // One point for each full window, with the same index rule as the simple average.
    for (int i = result.Count() + n - 1; i < source.Count(); ++i)
        result.AddXY(source.GetX(i), SourceSpread(*this, i, n).Deviation);
    ApplyFuncLook(result, *this);
}

TBollingerBandsFunc::TBollingerBandsFunc(QObject* owner)
    : TMAFunc(owner)
    , FLowBand(std::make_unique<TMyChartLineSeries>())
{
    SetPeriod(20);
    SetColor(clTeal);
    SetShowLastValueMark(false);
}

TBollingerBandsFunc::~TBollingerBandsFunc() = default;

QString TBollingerBandsFunc::GetDataString() const
{
    return u"Bol(" + QString::number(WindowPeriod(Period())) + u','
        + FormatFloat(u"0.##", FDeviation) + u')';
}

void TBollingerBandsFunc::Clear()
{
    TMAFunc::Clear();
    FLowBand->Clear();
}

void TBollingerBandsFunc::Calculate(bool forceUpdate)
{
    if (!CanCalculate(*this))
        return;
    const int n = WindowPeriod(Period());
    TMyChartLineSeries& result = LineResult(*this);
    const TMyChartSeries& source = *DataSource();
    const TSeriesUpdates updates {&result, FLowBand.get()};
    if (forceUpdate)
        Clear();
    // Both bands grow in pairs, so point k is the same bar in each. If the result has lost points
    // since the last call, the low band must lose them too, or every later pair would be out of
    // step.
    CutBack(*FLowBand, result.Count());
    for (int i = result.Count() + n - 1; i < source.Count(); ++i) {
        const TWindowSpread spread = SourceSpread(*this, i, n);
        const double x = source.GetX(i);
        // FDeviation multiplies the standard deviation: mean 4, deviation 1.5 and a factor of 2
        // give bands at 7 and 1.
        result.AddXY(x, spread.Mean + FDeviation * spread.Deviation);
        FLowBand->AddXY(x, spread.Mean - FDeviation * spread.Deviation);
    }
    ApplyFuncLook(result, *this);
    // Takes its colour and mark from the result, so ApplyFuncLook has to run first.
    ApplyLook(*FLowBand, result.Color(), result.ShowLastValueMark(), PenWidth());
    AttachToResult(*FLowBand, result);
}

// ---- Envelope

TEnvelopeFunc::TEnvelopeFunc(QObject* owner)
    : TMAFunc(owner)
    , FLowBand(std::make_unique<TMyChartLineSeries>())
    , FEMA(std::make_unique<TMyChartLineSeries>())
{
    SetPeriod(20);
    SetColor(clRed);
    SetShowLastValueMark(false);
}

TEnvelopeFunc::~TEnvelopeFunc() = default;

void TEnvelopeFunc::SetMAType(TMAType value)
{
    if (FMAType == value)
        return;
    FMAType = value;
    // The two kinds start at different bars, index n - 1 for the simple average and 0 for the
    // exponential one, so points of one cannot be continued as the other. The next Calculate
    // builds everything anew.
    Clear();
}

QString TEnvelopeFunc::GetDataString() const
{
    return u"Env(" + QString::number(WindowPeriod(Period())) + u','
        + FormatFloat(u"0.###", FDeviation) + u',' + MATypeName(FMAType) + u')';
}

void TEnvelopeFunc::Clear()
{
    TMAFunc::Clear();
    FLowBand->Clear();
    FEMA->Clear();
}

void TEnvelopeFunc::Calculate(bool forceUpdate)
{
    if (!CanCalculate(*this))
        return;
    const int n = WindowPeriod(Period());
    TMyChartLineSeries& result = LineResult(*this);
    const TMyChartSeries& source = *DataSource();
    const TSeriesUpdates updates {&result, FLowBand.get(), FEMA.get()};
    if (forceUpdate)
        Clear();
    CutBack(*FLowBand, result.Count());
    // Here FDeviation is a share of the average itself: 0.05 at an average of 200 gives bands at
    // 210 and 190.
    auto addBands = [&](double x, double average) {
        result.AddXY(x, average + average * FDeviation);
        FLowBand->AddXY(x, average - average * FDeviation);
    };
    if (FMAType == mtSMA) {
        for (int i = result.Count() + n - 1; i < source.Count(); ++i)
            addBands(source.GetX(i), SourceMean(i, n));
    } else {
        // The recurrence goes on from the bare average, which the bands do not hold, so FEMA must
        // end at the same bar as the result. An empty result empties it, and the seeding below
        // then starts all three series together.
        CutBack(*FEMA, result.Count());
        if (FEMA->Count() == 0) {
            const double first = GetSourceValue(0);
            FEMA->AddXY(source.GetX(0), first);
            addBands(source.GetX(0), first);
        }
        const double b = 2.0 / (n + 1);
        double ema = FEMA->GetValue(FEMA->Count() - 1).Y;
        // FEMA and the result have the same number of points here, so the index of the next bar is
        // right for both.
        for (int i = FEMA->Count(); i < source.Count(); ++i) {
            ema = GetSourceValue(i) * b + (1 - b) * ema;
            const double x = source.GetX(i);
            FEMA->AddXY(x, ema);
            addBands(x, ema);
        }
    }
    ApplyFuncLook(result, *this);
    ApplyLook(*FLowBand, result.Color(), result.ShowLastValueMark(), PenWidth());
    AttachToResult(*FLowBand, result);
}

// ---- Level lines

TCustomLevelFunc::TCustomLevelFunc(QObject* owner)
    : TMyChartFunc(owner)
{
    // A pen width of 0 also selects the canvas path in TCustomThresholdFunc::FunctionDraw.
    SetPenWidth(0);
    SetColor(clGray);
    SetShowLastValueMark(true);
}

void TCustomLevelFunc::DefineProperties(TFiler& filer)
{
    TMyChartFunc::DefineProperties(filer);
    DefineZeroSettings(filer, *this);
}

void TCustomLevelFunc::DrawLevels(QPainter& painter) const
{
    const TMyChartSeries* result = ParentSeries();
    if (!FShowLevels || !result || !result->VertAxis() || !result->MyChart())
        return;
    const TMyChart& chart = *result->MyChart();
    const int left = chart.MarginLeft();
    // The level lines span the plot from margin to margin, wherever the data begins or ends.
    const int right = chart.width() - chart.MarginRight();
    painter.save();
    // A Qt pen of width 0 is cosmetic: it stays one pixel wide whatever the painter's scaling.
    painter.setPen(QPen(ToQColor(FTopLevelColor), 0));
    const int top = result->VertAxis()->ChartToScreen(FTopLevel);
    DrawChartLine(painter, left, top, right, top);
    painter.setPen(QPen(ToQColor(FBottomLevelColor), 0));
    const int bottom = result->VertAxis()->ChartToScreen(FBottomLevel);
    DrawChartLine(painter, left, bottom, right, bottom);
    painter.restore();
}

void TCustomLevelFunc::FunctionDraw(QPainter& painter)
{
    // Drawn first so that the result's line lies over the levels; they appear even when the result
    // itself is hidden.
    DrawLevels(painter);
    if (TMyChartSeries* result = ParentSeries(); result && result->Visible())
        result->Draw(painter);
}

// ---- The threshold walk

namespace {

enum TSide { sdBetween, sdAbove, sdBelow };

// One region beyond a level being collected.
struct TRegion {
    std::vector<QPoint> Points;
    bool Open = false;
    // Such a region begins with a foot on the level row that only closes the fill; Close keeps it
    // out of the outline.
    bool StartedAtWalkStart = false;

    void Append(const QPoint& point)
    {
        if (Points.empty() || Points.back() != point)
            Points.push_back(point);
    }
};

// Splits a pixel line into steps in drawing order: lines between the levels and, for each stretch
// beyond one, a polygon if filling is on and then its outline. At most one region is open at a
// time. Walk moves the collected steps out, so an object serves one walk.
class TThresholdWalker {
public:
    TThresholdWalker(int topY, int bottomY, bool fill)
        : FTopY(topY)
        , FBottomY(bottomY)
        , FFill(fill)
    {
    }

    std::vector<TThresholdStep> Walk(const std::vector<QPoint>& points)
    {
        if (points.empty())
            return {};
        const QPoint& first = points.front();
        const TSide firstSide = Side(first);
        if (firstSide != sdBetween) {
            TRegion& region = Region(firstSide);
            region.Open = true;
            region.StartedAtWalkStart = true;
            // The line starts beyond a level with no crossing to begin from, so a foot straight on
            // the level row gives the fill its first corner.
            region.Append(QPoint(first.x(), Level(firstSide)));
            region.Append(first);
        }
        for (std::size_t i = 1; i < points.size(); ++i)
            Segment(points[i - 1], points[i]);
        const QPoint& last = points.back();
        // A region still open at the end gets a matching foot under or over the last point, so
        // that its polygon closes along the level.
        for (const TSide side : {sdAbove, sdBelow}) {
            TRegion& region = Region(side);
            if (region.Open) {
                region.Append(QPoint(last.x(), Level(side)));
                Close(side, true);
            }
        }
        return std::move(FSteps);
    }

private:
    TSide Side(const QPoint& point) const
    {
        // Screen rows grow downwards, so above means a smaller y. A point exactly on either row
        // counts as between.
        if (point.y() < FTopY)
            return sdAbove;
        if (point.y() > FBottomY)
            return sdBelow;
        return sdBetween;
    }
    int Level(TSide side) const { return side == sdAbove ? FTopY : FBottomY; }
    TRegion& Region(TSide side) { return side == sdAbove ? FAbove : FBelow; }

    // Where the segment crosses the row `level`; the second point when it
    // does not (the sides then touch at it).
    static QPoint Crossing(const QPoint& p1, const QPoint& p2, int level)
    {
        return QPoint(CrossingX(p1, p2, level).value_or(p2.x()), level);
    }

    // A piece that goes on from where the last one ended extends it.
    void Line(const QPoint& from, const QPoint& to)
    {
        if (!FSteps.empty() && FSteps.back().Kind == TThresholdStep::tsLine
            && FSteps.back().Points.back() == from) {
            FSteps.back().Points.push_back(to);
            return;
        }
        FSteps.push_back({TThresholdStep::tsLine, false, {from, to}});
    }

    void Open(TSide side, const QPoint& start)
    {
        TRegion& region = Region(side);
        region.Open = true;
        region.StartedAtWalkStart = false;
        region.Points.clear();
        region.Append(start);
    }

    // The polygon uses all the region's points, while the outline leaves out the feet added at the
    // two ends of the walk, where the data has no line. A walk of a single point beyond a level
    // holds foot, point, foot, so its outline is that one point.
    void Close(TSide side, bool endedAtWalkEnd)
    {
        TRegion& region = Region(side);
        if (FFill)
            FSteps.push_back({TThresholdStep::tsPolygon, side == sdAbove, region.Points});
        auto begin = region.Points.begin();
        auto end = region.Points.end();
        if (region.StartedAtWalkStart && begin != end)
            ++begin;
        if (endedAtWalkEnd && begin != end)
            --end;
        if (begin != end)
            FSteps.push_back({TThresholdStep::tsPolyline, side == sdAbove, {begin, end}});
        region.Points.clear();
        region.Open = false;
        region.StartedAtWalkStart = false;
    }

    // With rows 10 and 50, the points (0,30), (10,0), (20,30) cross row 10 at x = 7 and x = 13.
    // The steps are the line to (7,10), the region (7,10), (10,0), (13,10), and the line on to
    // (20,30).
    void Segment(const QPoint& p1, const QPoint& p2)
    {
        const TSide from = Side(p1);
        const TSide to = Side(p2);
        if (from == sdBetween && to == sdBetween) {
            Line(p1, p2);
            return;
        }
        // Both points are beyond the same level here, since the case of both lying between has
        // already returned.
        if (from == to) {
            Region(to).Append(p2);
            return;
        }
        // Leaving a side: the crossing ends its region.
        QPoint start = p1;
        // A segment from one side straight to the other closes the first region, adds the line
        // between the two crossings and opens the second, in that order.
        if (from != sdBetween) {
            start = Crossing(p1, p2, Level(from));
            Region(from).Append(start);
            Close(from, false);
        }
        if (to == sdBetween) {
            Line(start, p2);
            return;
        }
        // Entering a side: the line runs to the crossing, the region starts
        // there.
        const QPoint entry = Crossing(p1, p2, Level(to));
        Line(start, entry);
        Open(to, entry);
        Region(to).Append(p2);
    }

    int FTopY;
    int FBottomY;
    bool FFill;
    TRegion FAbove;
    TRegion FBelow;
    std::vector<TThresholdStep> FSteps;
};

} // namespace

std::optional<int> CrossingX(const QPoint& p1, const QPoint& p2, int level)
{
    const double x1 = p1.x();
    const double y1 = p1.y();
    const double x2 = p2.x();
    const double y2 = p2.y();
    if (y1 == y2)
        return std::nullopt;
    // Linear interpolation in doubles, so the products cannot overflow an int. From (0,30) to
    // (10,0), row 10 gives 6.67, rounded to 7; row 40 gives -3, outside the segment, and so no
    // crossing. A vertical segment gives its own x.
    const double at = std::nearbyint((level * (x2 - x1) + y2 * x1 - x2 * y1) / (y2 - y1));
    if (at < std::min(x1, x2) || at > std::max(x1, x2))
        return std::nullopt;
    return static_cast<int>(at);
}

std::vector<TThresholdStep> ThresholdWalk(
    const std::vector<QPoint>& points, int topY, int bottomY, bool fill)
{
    return TThresholdWalker(topY, bottomY, fill).Walk(points);
}

TCustomThresholdFunc::TCustomThresholdFunc(QObject* owner)
    : TCustomLevelFunc(owner)
{
}

void TCustomThresholdFunc::FunctionDraw(QPainter& painter)
{
    DrawLevels(painter);
    const TMyChartSeries* result = ParentSeries();
    if (!result || !result->HorizAxis() || !result->VertAxis())
        return;
    const int firstVisible = result->FirstVisibleIndex();
    const int lastVisible = result->LastVisibleIndex();
    if (firstVisible < 0 || lastVisible < 0 || result->Count() == 0)
        return;
    // One point more on each side brings in the segments that enter and leave the visible range.
    const int first = std::max(firstVisible - 1, 0);
    const int last = std::min(lastVisible + 1, result->Count() - 1);
    const TAxisMap xMap = result->HorizAxis()->Map();
    const TAxisMap yMap = result->VertAxis()->Map();
    FPoints.clear();
    for (int i = first; i <= last; ++i)
        FPoints.emplace_back(
            xMap.ScreenPixel(result->GetX(i)), yMap.ScreenPixel(result->GetClose(i)));
    // The rows are moved one pixel outwards, so a line running along a level does not count as
    // beyond it. With the top level at row 100, topY is 99 and only points at row 98 or higher up
    // are above.
    const int topY = yMap.ScreenPixel(TopLevel()) - 1;
    const int bottomY = yMap.ScreenPixel(BottomLevel()) + 1;
    // Without visible levels no polygons are made, but the line is still split into pieces and
    // outlines.
    std::vector<TThresholdStep> steps
        = ThresholdWalk(FPoints, topY, bottomY, ShowLevels() && FFillAboveBelow);

    // The pen and brush are the painter's own again afterwards, also when
    // drawing fails.
    painter.save();
    struct TRestore {
        QPainter& Painter;
        ~TRestore() { Painter.restore(); }
    } restore {painter};
    const QColor lineColor = ToQColor(result->Color());
    QPen linePen(lineColor);
    // Widths up to 0.5 round to 0 and take the canvas path; 1.5 becomes 2.
    linePen.setWidth(static_cast<int>(std::nearbyint(PenWidth())));
    const QColor aboveFill = ToQColor(FTopFillColor);
    const QColor belowFill = ToQColor(FBottomFillColor);
    // Runs of pieces between the levels go out in one batch, before the fill
    // or outline that follows them.
    std::vector<QLine> pieces;
    // Walks the steps for both ways of painting. Line steps only gather in pieces; any other step
    // flushes them first, which keeps the painting order, and the last call sends out the rest.
    // Each flush must empty pieces, or they would be drawn again.
    const auto drawSteps = [&](const auto& flush, const auto& polygon, const auto& polyline) {
        for (TThresholdStep& step : steps) {
            if (step.Kind != TThresholdStep::tsLine)
                DropRepeatedChartPoints(step.Points);
            switch (step.Kind) {
            case TThresholdStep::tsLine:
                for (std::size_t i = 1; i < step.Points.size(); ++i)
                    AddChartLine(pieces, step.Points[i - 1].x(), step.Points[i - 1].y(),
                        step.Points[i].x(), step.Points[i].y());
                break;
            case TThresholdStep::tsPolygon:
                flush();
                polygon(step);
                break;
            case TThresholdStep::tsPolyline:
                flush();
                polyline(step);
                break;
            }
        }
        flush();
    };
    if (linePen.width() == 0) {
        // Hundreds of small shapes: the fills, their outlines and the pieces
        // between the levels straight into the image where it allows.
        TChartCanvas canvas(painter);
        std::vector<QLine> end(1);
        drawSteps(
            [&] {
                canvas.Lines(pieces, lineColor);
                pieces.clear();
            },
            [&](const TThresholdStep& step) {
                const QColor& fill = step.Above ? aboveFill : belowFill;
                canvas.Polygon(step.Points, fill, fill);
            },
            [&](const TThresholdStep& step) {
                // An outline can be a single point, for which there is no line to draw and the end
                // pixel alone shows it.
                if (step.Points.size() > 1) {
                    painter.setPen(linePen);
                    painter.drawPolyline(step.Points.data(), static_cast<int>(step.Points.size()));
                }
                // The pixel at its end.
                end.front() = QLine(step.Points.back(), step.Points.back());
                canvas.Lines(end, lineColor);
            });
        return;
    }
    const QPen abovePen(aboveFill, 0);
    const QPen belowPen(belowFill, 0);
    const QBrush aboveBrush(aboveFill);
    const QBrush belowBrush(belowFill);
    drawSteps(
        [&] {
            if (pieces.empty())
                return;
            // A width of 1 can still go out as one batch; wider lines need the real pen and are
            // drawn piece by piece.
            if (linePen.width() <= 1) {
                DrawChartLines(painter, pieces, lineColor);
            } else {
                painter.setPen(linePen);
                painter.setBrush(Qt::NoBrush);
                for (const QLine& piece : pieces)
                    painter.drawLine(piece);
            }
            pieces.clear();
        },
        [&](const TThresholdStep& step) {
            // The same pen and brush objects each time, so that the painter
            // sees no change between polygons of a side.
            painter.setPen(step.Above ? abovePen : belowPen);
            painter.setBrush(step.Above ? aboveBrush : belowBrush);
            painter.drawPolygon(step.Points.data(), static_cast<int>(step.Points.size()));
        },
        [&](const TThresholdStep& step) {
            // A polyline is never filled, so the brush stays as it is.
            painter.setPen(linePen);
            if (step.Points.size() > 1)
                painter.drawPolyline(step.Points.data(), static_cast<int>(step.Points.size()));
            const QPoint end = step.Points.back();
            DrawChartLine(painter, end.x(), end.y(), end.x() + 1, end.y());
        });
}

// ---- Copies of a line

TCloneLineFunc::TCloneLineFunc(QObject* owner)
    : TMyChartFunc(owner)
{
    SetPenWidth(0);
    SetPeriod(0);
    SetColor(clBlue);
}

QString TCloneLineFunc::GetDataString() const
{
    return QStringLiteral("CloneLineFunc");
}

void TCloneLineFunc::Calculate(bool forceUpdate)
{
    if (!CanCalculate(*this))
        return;
    TMyChartLineSeries& result = LineResult(*this);
    const TMyChartSeries& source = *DataSource();
    const TSeriesUpdates updates {&result};
    if (forceUpdate)
        result.Clear();
    // No window is involved: point k of the result is bar k of the source, with its close as the
    // value.
    for (int i = result.Count(); i < source.Count(); ++i)
        result.AddXY(source.GetX(i), source.GetClose(i));
    ApplyFuncLook(result, *this);
}

TWoMFunc::TWoMFunc(QObject* owner)
    : TCloneLineFunc(owner)
{
    SetColor(RGBColor(255, 128, 0));
    SetShowLastValueMark(true);
}

QString TWoMFunc::GetDataString() const
{
    return QStringLiteral("WoM");
}

// NewIndicator gets both the class name and the comparison object from this registry, so an
// indicator that calls DefineZeroSettings has to be registered before it is written.
void RegisterChartFuncs()
{
    RegisterStreamClass<TMovingAverageFunc>(QStringLiteral("TMovingAverageFunc"));
    RegisterStreamClass<TExpMovAveFunc>(QStringLiteral("TExpMovAveFunc"));
    RegisterStreamClass<TBollingerBandsFunc>(QStringLiteral("TBollingerBandsFunc"));
    RegisterStreamClass<TStdDevFunc>(QStringLiteral("TStdDevFunc"));
    RegisterStreamClass<TTriangularMAFunc>(QStringLiteral("TTriangularMAFunc"));
    RegisterStreamClass<TMACDFunc>(QStringLiteral("TMACDFunc"));
    RegisterStreamClass<TRSIFunc>(QStringLiteral("TRSIFunc"));
    RegisterStreamClass<TCCIFunc>(QStringLiteral("TCCIFunc"));
    RegisterStreamClass<TWoMFunc>(QStringLiteral("TWoMFunc"));
    RegisterStreamClass<TEnvelopeFunc>(QStringLiteral("TEnvelopeFunc"));
    RegisterStreamClass<TFastStochasticFunc>(QStringLiteral("TFastStochasticFunc"));
    RegisterStreamClass<TFullStochasticFunc>(QStringLiteral("TFullStochasticFunc"));
}
