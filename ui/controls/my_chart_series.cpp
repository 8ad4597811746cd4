/*
 * Keeps the points of chart series and paints them as lines, open-high-low-close bars, candles,
 * volume bars or vertical markers. The base class owns the point count, the link to chart and
 * axes, the extents and the visible index range, while each derived class holds its own point
 * array and answers GetX, GetLow and GetHigh. An edit passes through AppendPoint, DeletePoint or
 * ReplacePoint to DataChanged, which refreshes extents, rescales axes and requests a repaint.
 * BeginUpdate and EndUpdate hold that work back until the outermost pair closes. Draw then reads
 * the index range found earlier, so points must be in ascending X for the binary search behind it.
 */
#include <ui/controls/my_chart_series.h>

#include <ui/controls/color_helpers.h>

#include <model/record_fields.h>
#include <model/stream_class_registry.h>

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Point arrays grow in these steps and never shrink.
constexpr int PointGrowth = 1000;

// Appends a point, growing the array by `growth` entries when it is full.
template <typename TValue>
void StorePoint(std::vector<TValue>& values, int count, const TValue& value, int growth)
{
    // The vector's size serves as capacity and `count` is the number of live points. With 1000
    // points in 1000 slots and a growth of 1000, the array becomes 2000 long before slot 1000 is
    // written.
    if (count >= static_cast<int>(values.size()))
        values.resize(values.size() + static_cast<std::size_t>(growth));
    values[static_cast<std::size_t>(count)] = value;
}

// Moves the points after `index` down by one within the first count + 1.
template <typename TValue> void RemovePoint(std::vector<TValue>& values, int index, int newCount)
{
    // `newCount` is the count after the removal. Deleting index 1 of 5 points passes 4, so entries
    // 2 to 4 move to 1 to 3. When the last point goes, index equals newCount and nothing has to
    // move.
    if (index < newCount)
        std::copy(
            values.begin() + index + 1, values.begin() + newCount + 1, values.begin() + index);
}

int PenPixels(double width)
{
    // Under the default rounding mode halves go to the even neighbour, so 1.5 and 2.5 both give 2,
    // and 0.5 gives 0, which QPen draws as a one pixel cosmetic line.
    return static_cast<int>(std::nearbyint(width));
}

const QString HAxisName = QStringLiteral("HAxis");
const QString VAxisName = QStringLiteral("VAxis");
const QString CustomAxisPrefix = QStringLiteral("Custom_Axis");

} // namespace

TMyChartVolumeValue MakeVolumeValue(double x, double vol)
{
    return TMyChartVolumeValue {x, vol};
}

// ---- Base

TMyChartSeries::TMyChartSeries(QObject* owner)
    : TComponent(owner)
{
    // The qualified name binds the call to this class, since the derived part does not exist yet.
    // With no points the routine just zeroes the limits and never reaches the point getters.
    TMyChartSeries::CalcExtents();
}

TMyChartSeries::~TMyChartSeries()
{
    // The derived point arrays are already gone here. A zero count makes the range and extent code
    // triggered by leaving the chart return before it calls a getter.
    FCount = 0;
    SetMyChart(nullptr);
}

void TMyChartSeries::Changed()
{
    // A chart that is being torn down still has series detaching from it, so it is neither marked
    // as changed nor asked to repaint.
    if (FMyChart && !FMyChart->Destroying()) {
        FMyChart->SetChanged();
        FMyChart->update();
    }
}

void TMyChartSeries::SetColor(TColor color)
{
    if (FColor == color)
        return;
    FColor = color;
    Changed();
}

void TMyChartSeries::SetPenWidth(double value)
{
    // Differences up to 0.001 count as equal, so a change from 1 to 1.0005 is dropped and the old
    // width stays.
    if (std::fabs(FPenWidth - value) <= 0.001)
        return;
    FPenWidth = value;
    Changed();
}

void TMyChartSeries::SetShowLastValueMark(bool value)
{
    if (FShowLastValueMark == value)
        return;
    FShowLastValueMark = value;
    Changed();
}

void TMyChartSeries::SetVisible(bool visible)
{
    if (FVisible == visible)
        return;
    FVisible = visible;
    // Inside an update the scaling is left to EndUpdate, whose DataChanged call deals with the
    // axes.
    if (!InUpdate() && FHorizAxis)
        FHorizAxis->AutoScale();
    Changed();
}

void TMyChartSeries::SetHorizAxis(TMyChartAxis* axis)
{
    // Null, a vertical axis or an axis of another chart falls back to the chart's bottom axis.
    // Without a chart the result is null, which is how SetMyChart drops the link.
    if (!axis || !FMyChart || axis->MyChart() != FMyChart || !axis->Horizontal())
        axis = FMyChart ? FMyChart->BottomAxis() : nullptr;
    FHorizAxis = axis;
    // The visible indices are derived from the horizontal axis range, so they have to follow a
    // change of axis. SetVertAxis needs no such step.
    UpdateVisibleRange();
    Changed();
}

void TMyChartSeries::SetVertAxis(TMyChartAxis* axis)
{
    // Mirrors SetHorizAxis: an axis that is null, horizontal or foreign is replaced by the left
    // axis, or by null when there is no chart.
    if (!axis || !FMyChart || axis->MyChart() != FMyChart || axis->Horizontal())
        axis = FMyChart ? FMyChart->LeftAxis() : nullptr;
    FVertAxis = axis;
    Changed();
}

void TMyChartSeries::SetMyChart(TMyChart* chart)
{
    if (chart == FMyChart)
        return;
    // The old axes are rescaled after the series has been removed but before the pointers to them
    // are replaced. Passing null to the setters resolves against whatever FMyChart holds at that
    // moment.
    if (TMyChart* old = FMyChart) {
        old->RemoveSeries(this);
        if (FHorizAxis)
            FHorizAxis->AutoScale();
        SetHorizAxis(nullptr);
        if (FVertAxis)
            FVertAxis->AutoScale();
        SetVertAxis(nullptr);
        if (!old->Destroying())
            old->update();
    }
    // FMyChart is not assigned in this method. The code relies on AddSeries having set it, because
    // SetHorizAxis(nullptr) takes the default axis from FMyChart and the result is dereferenced on
    // the next line.
    if (chart) {
        chart->AddSeries(this);
        SetHorizAxis(nullptr);
        FHorizAxis->AutoScale();
        SetVertAxis(nullptr);
        FVertAxis->AutoScale();
    }
}

void TMyChartSeries::BeginUpdate()
{
    // Calls nest, and only the step from 0 to 1 reports that an update has begun.
    if (FUpdateCount++ == 0)
        UpdateStateChanged(true);
}

void TMyChartSeries::EndUpdate()
{
    // Debug builds stop on an unmatched call. With asserts off, the test below ignores it, so the
    // counter cannot go negative.
    Q_ASSERT_X(FUpdateCount > 0, "TMyChartSeries::EndUpdate", "without BeginUpdate");
    if (FUpdateCount > 0 && --FUpdateCount == 0)
        UpdateStateChanged(false);
}

void TMyChartSeries::UpdateStateChanged(bool entering)
{
    // Leaving the outermost update runs the refresh that edits inside it skipped. It runs even if
    // nothing was edited.
    if (!entering)
        DataChanged();
}

void TMyChartSeries::Clear()
{
    if (FCount == 0)
        return;
    // The pair yields one DataChanged after the count is 0, or none yet if an outer update is
    // open. The point arrays keep their storage for reuse.
    BeginUpdate();
    SetCount(0);
    EndUpdate();
}

void TMyChartSeries::SetCount(int count)
{
    // The running extents in FExtents are kept by index, so a new count has to be reported to
    // them. This method does not recompute extents or scale axes; callers follow it with
    // DataChanged or an enclosing EndUpdate.
    InvalidateExtents(count);
    FCount = count;
    Changed();
}

void TMyChartSeries::DataChanged()
{
    // Edits inside an update end here, so loading 10000 points between BeginUpdate and EndUpdate
    // scales the axes once instead of 10000 times.
    if (InUpdate())
        return;
    // Extents come first because UpdateVisibleRange compares FMinX and FMaxX with the axis range.
    // In the fixed range case the visible lows and highs are then refreshed before the vertical
    // axis is scaled.
    CalcExtents();
    if (FHorizAxis && FHorizAxis->AxisMode() == amManualMinMax) {
        // A fixed time range: only this series' visible points can have
        // changed, not those of the other series on the axis.
        UpdateVisibleRange();
        if (FVertAxis)
            FVertAxis->AutoScale();
    } else if (FHorizAxis)
        FHorizAxis->AutoScale();
    Changed();
}

bool TMyChartSeries::ValidIndex(int index) const
{
    // A bad index stops a debug build. Otherwise the caller gets false and turns the request into
    // a no-op or a default point.
    const bool valid = index >= 0 && index < FCount;
    Q_ASSERT_X(valid, "TMyChartSeries", "point index out of range");
    return valid;
}

template <typename TValue>
void TMyChartSeries::AppendPoint(std::vector<TValue>& values, const TValue& value, int growth)
{
    // The point must be in its slot before the count rises, as DataChanged may read it at once
    // through GetX, GetLow and GetHigh.
    StorePoint(values, Count(), value, growth);
    SetCount(Count() + 1);
    DataChanged();
}

template <typename TValue> void TMyChartSeries::DeletePoint(std::vector<TValue>& values, int index)
{
    // Testing for an empty series first keeps ValidIndex from asserting, so deleting from an empty
    // series is a silent no-op, whereas a bad index in a filled one asserts.
    if (Count() == 0 || !ValidIndex(index))
        return;
    // Each point from `index` on shifts, so the running extents are stale from there and not
    // merely past the new count. SetCount comes before RemovePoint because the latter takes the
    // reduced count.
    InvalidateExtents(index);
    SetCount(Count() - 1);
    RemovePoint(values, index, Count());
    DataChanged();
}

template <typename TValue> TValue TMyChartSeries::PointAt(const std::vector<TValue>& values, int index) const
{
    // Without asserts, an index out of range gives a value-initialized point instead of reading
    // unused slots of the array.
    return ValidIndex(index) ? values[static_cast<std::size_t>(index)] : TValue {};
}

template <typename TValue>
void TMyChartSeries::ReplacePoint(std::vector<TValue>& values, int index, const TValue& value)
{
    if (!ValidIndex(index))
        return;
    values[static_cast<std::size_t>(index)] = value;
    // Running extents from this index on may still include the replaced value, for example when it
    // was the highest. Earlier entries remain usable.
    InvalidateExtents(index);
    DataChanged();
}

QPoint TMyChartSeries::ChartToScreen(double x, double y) const
{
    // Both axes are needed for a conversion, so a series that is off a chart throws here instead
    // of returning a made-up position.
    if (!FHorizAxis || !FVertAxis)
        throw EMyChartException(QString::fromUtf16(SMyChartNoAxes));
    return QPoint(FHorizAxis->ChartToScreen(x), FVertAxis->ChartToScreen(y));
}

TDoublePoint TMyChartSeries::ChartToScreen2(double x, double y) const
{
    if (!FHorizAxis || !FVertAxis)
        throw EMyChartException(QString::fromUtf16(SMyChartNoAxes));
    return TDoublePoint(FHorizAxis->ChartToScreen2(x), FVertAxis->ChartToScreen2(y));
}

void TMyChartSeries::CalcExtents()
{
    if (FCount == 0) {
        FMinX = FMaxX = FMinY = FMaxY = 0;
        return;
    }
    // Entry i of FExtents holds the limits of points 0 to i. Highs of 5, 9 and 7 give running
    // maxima 5, 9 and 9, and appending 8 works out just one more entry from the last 9. This keeps
    // an append cheap however long the series is.
    if (static_cast<int>(FExtents.size()) < FCount)
        FExtents.resize(static_cast<std::size_t>(FCount));
    // Work resumes after the entries that are still valid. The first point has no predecessor to
    // build on and is seeded separately.
    int i = std::min(FExtentsValid, FCount);
    if (i == 0) {
        FExtents[0] = TExtent {GetX(0), GetX(0), GetLow(0), GetHigh(0)};
        i = 1;
    }
    for (; i < FCount; ++i) {
        const TExtent& before = FExtents[static_cast<std::size_t>(i - 1)];
        const double x = GetX(i);
        FExtents[static_cast<std::size_t>(i)]
            = TExtent {std::min(before.MinX, x), std::max(before.MaxX, x),
                std::min(before.MinY, GetLow(i)), std::max(before.MaxY, GetHigh(i))};
    }
    FExtentsValid = FCount;
    // The last running entry covers the whole series, so no further pass over the points is
    // needed.
    const TExtent& all = FExtents[static_cast<std::size_t>(FCount - 1)];
    FMinX = all.MinX;
    FMaxX = all.MaxX;
    FMinY = all.MinY;
    FMaxY = all.MaxY;
}

void TMyChartSeries::CalcVisibleExtents()
{
    if (FCount == 0 || FFirstVisibleIndex < 0 || FLastVisibleIndex < 0) {
        FMinXVisible = FMaxXVisible = FMinYVisible = FMaxYVisible = 0;
        return;
    }
    // The indices may date from a time when the series had more points, so they are clamped before
    // the getters, which do not check bounds, are called.
    const int first = std::min(FFirstVisibleIndex, FCount - 1);
    const int last = std::min(FLastVisibleIndex, FCount - 1);
    FMinXVisible = FMaxXVisible = GetX(first);
    FMinYVisible = GetLow(first);
    FMaxYVisible = GetHigh(first);
    for (int i = first + 1; i <= last; ++i) {
        const double x = GetX(i);
        FMinXVisible = std::min(FMinXVisible, x);
        FMaxXVisible = std::max(FMaxXVisible, x);
        FMinYVisible = std::min(FMinYVisible, GetLow(i));
        FMaxYVisible = std::max(FMaxYVisible, GetHigh(i));
    }
}

bool TMyChartSeries::GetBarPadding(double& pad) const
{
    // False means that points have no width on screen. Series that draw bars override this so that
    // a bar whose centre is just outside the range still counts as visible.
    pad = 0;
    return false;
}

int TMyChartSeries::FindX(double value) const
{
    // A binary search for the first point whose X is not below `value`; it needs ascending X. For
    // X of 10, 20 and 30, searching 20 gives 1, 25 gives 2 and 35 gives 3, which equals the count,
    // so callers must clamp the result before using it as an index.
    int low = 0;
    int high = FCount - 1;
    while (high >= low) {
        const int mid = (low + high) / 2;
        if (CompareValue(GetX(mid), value) < 0)
            low = mid + 1;
        else
            high = mid - 1;
    }
    return low;
}

void TMyChartSeries::UpdateVisibleRange()
{
    // A hidden series keeps the indices and visible limits it had before.
    if (!FVisible)
        return;
    FFirstVisibleIndex = -1;
    FLastVisibleIndex = -1;
    if (!FHorizAxis)
        return;
    double pad = 0;
    if (!GetBarPadding(pad))
        pad = 0;
    // Bars are centred on X, so half of the pad extends to each side. With the last point at 98, a
    // pad of 4 and an axis starting at 100, the bar reaches 100 and the series counts as visible.
    if (FCount > 0 && CompareValue(FMaxX + pad / 2, FHorizAxis->Min()) >= 0
        && CompareValue(FMinX - pad / 2, FHorizAxis->Max()) <= 0) {
        double lo = 0;
        double hi = 0;
        if (!FHorizAxis->GetPaddedRange(lo, hi))
            return;
        // A last bar left of the range whose half width still reaches into
        // it is the one visible point, not an index past the end.
        FFirstVisibleIndex = std::min(FindX(lo), FCount - 1);
        // FindX returns the first point at or after `hi`, so the last index can name a point on or
        // just beyond the right edge.
        FLastVisibleIndex = std::min(FindX(hi), FCount - 1);
    }
    CalcVisibleExtents();
}

bool TMyChartSeries::DrawnRange(int& first, int& last) const
{
    if (FFirstVisibleIndex < 0 || FLastVisibleIndex < 0 || FCount == 0)
        return false;
    // One neighbour is added on each side so that line segments continue to the edge of the plot.
    // Visible points 10 to 20 are drawn as 9 to 21, clamped to the ends of the series.
    first = std::max(FFirstVisibleIndex - 1, 0);
    last = std::min(FLastVisibleIndex + 1, FCount - 1);
    return first <= last;
}

void TMyChartSeries::DrawLastValueMark(QPainter& painter, TColor color, double value) const
{
    if (!FVertAxis || !FMyChart)
        return;
    const int y = FVertAxis->ChartToScreen(value);
    const QString text = FVertAxis->FormatLabel(value);
    const QFontMetrics metrics = painter.fontMetrics();
    // The mark is a five-cornered tag whose tip touches the plot edge at the value's height. With
    // a text height of 14 and a text width of 40, half is 7 and the tag is 48 pixels long.
    const int half = metrics.height() / 2;
    const int width = metrics.horizontalAdvance(text) + half + 1;
    const bool otherSide = FVertAxis->OtherSide();
    const int x0
        = otherSide ? FMyChart->width() - FMyChart->MarginRight() + 1 : FMyChart->MarginLeft() - 1;
    // The sign makes the tag extend outwards into the margin, to the right for an axis on the
    // other side and to the left otherwise.
    const int d = otherSide ? 1 : -1;
    painter.save();
    painter.setBrush(ToQColor(color));
    painter.setPen(ToQColor(ContrastTextColor(FMyChart->Color())));
    const QPoint corners[5]
        = {QPoint(x0, y), QPoint(x0 + d * half, y - half), QPoint(x0 + d * width, y - half),
            QPoint(x0 + d * width, y + half), QPoint(x0 + d * half, y + half)};
    painter.drawPolygon(corners, 5);
    painter.setPen(ToQColor(ContrastTextColor(color)));
    const int textX = otherSide ? x0 + half + 1 : x0 - width + 2;
    // drawText expects the baseline, so the ascent is added to the top edge of the tag.
    painter.drawText(textX, y - half + metrics.ascent(), text);
    painter.restore();
}

QString TMyChartSeries::AxisName(const TMyChartAxis* axis) const
{
    if (!FMyChart || !axis)
        return {};
    if (axis == FMyChart->LeftAxis())
        return QStringLiteral("LeftAxis");
    if (axis == FMyChart->TopAxis())
        return QStringLiteral("TopAxis");
    if (axis == FMyChart->RightAxis())
        return QStringLiteral("RightAxis");
    if (axis == FMyChart->BottomAxis())
        return QStringLiteral("BottomAxis");
    // Custom axes are numbered from one in their names, so the first item becomes Custom_Axis1.
    // AxisByName reverses this by subtracting one.
    const int index = FMyChart->CustomAxes()->IndexOfItem(axis);
    return index < 0 ? QString() : CustomAxisPrefix + QString::number(index + 1);
}

TMyChartAxis* TMyChartSeries::AxisByName(const QString& name) const
{
    if (!FMyChart)
        return nullptr;
    if (name == u"LeftAxis")
        return FMyChart->LeftAxis();
    if (name == u"TopAxis")
        return FMyChart->TopAxis();
    if (name == u"RightAxis")
        return FMyChart->RightAxis();
    if (name == u"BottomAxis")
        return FMyChart->BottomAxis();
    if (name.startsWith(CustomAxisPrefix)) {
        const int number = RecordStrToInt(QStringView(name).mid(CustomAxisPrefix.size()));
        // Numbers outside 1 to the item count fall through to null.
        if (number > 0 && number <= FMyChart->CustomAxes()->Count())
            return FMyChart->CustomAxes()->Items(number - 1);
    }
    return nullptr;
}

void TMyChartSeries::DefineProperties(TFiler& filer)
{
    TComponent::DefineProperties(filer);
    // Axes are streamed by name, and names resolve only against a chart. A series must therefore
    // be on its chart before these properties are read, or the stored names have no effect.
    const bool onChart = FMyChart != nullptr;
    filer.DefineProperty(
        HAxisName,
        [this](const TStreamValue& value) {
            // An unknown name leaves the current axis in place. Passing null on to the setter
            // would reset it to the default axis.
            if (TMyChartAxis* axis = AxisByName(value.AsString()))
                SetHorizAxis(axis);
        },
        [this] { return TStreamValue::String(AxisName(FHorizAxis)); }, onChart);
    filer.DefineProperty(
        VAxisName,
        [this](const TStreamValue& value) {
            if (TMyChartAxis* axis = AxisByName(value.AsString()))
                SetVertAxis(axis);
        },
        [this] { return TStreamValue::String(AxisName(FVertAxis)); }, onChart);
}

// ---- Lines

TMyChartLineSeries::TMyChartLineSeries(QObject* owner)
    : TMyChartSeries(owner)
{
}

void TMyChartLineSeries::AddXY(double x, double y)
{
    AppendPoint(FValues, TMyChartValue {x, y}, PointGrowth);
}

void TMyChartLineSeries::Delete(int index)
{
    DeletePoint(FValues, index);
}

TMyChartValue TMyChartLineSeries::GetValue(int index) const
{
    return PointAt(FValues, index);
}

void TMyChartLineSeries::SetValue(int index, const TMyChartValue& value)
{
    ReplacePoint(FValues, index, value);
}

double TMyChartLineSeries::GetX(int index) const
{
    // No bounds check is made here or in the sibling getters. The base class calls them in its
    // loops with indices below the count, and the array may hold unused slots beyond that.
    return FValues[static_cast<std::size_t>(index)].X;
}

double TMyChartLineSeries::GetHigh(int index) const
{
    // A line point has a single value, so high, low, open and close all return Y and the base
    // class extents work unchanged.
    return FValues[static_cast<std::size_t>(index)].Y;
}

double TMyChartLineSeries::GetLow(int index) const
{
    return FValues[static_cast<std::size_t>(index)].Y;
}

double TMyChartLineSeries::GetOpen(int index) const
{
    return FValues[static_cast<std::size_t>(index)].Y;
}

double TMyChartLineSeries::GetClose(int index) const
{
    return FValues[static_cast<std::size_t>(index)].Y;
}

void TMyChartLineSeries::Draw(QPainter& painter)
{
    int first = 0;
    int last = 0;
    // This test comes before the axis check, so a series with nothing visible returns quietly even
    // when it has no axes.
    if (!DrawnRange(first, last))
        return;
    if (!HorizAxis() || !VertAxis())
        throw EMyChartException(QString::fromUtf16(SMyChartNoAxes));
    const TAxisMap xMap = HorizAxis()->Map();
    const TAxisMap yMap = VertAxis()->Map();
    FPolyline.clear();
    for (int i = first; i <= last; ++i) {
        const TMyChartValue& value = FValues[static_cast<std::size_t>(i)];
        FPolyline.emplace_back(xMap.ScreenPixel(value.X), yMap.ScreenPixel(value.Y));
    }
    painter.save();
    QPen pen(ToQColor(Color()));
    pen.setWidth(PenPixels(PenWidth()));
    painter.setPen(pen);
    // Boxes are built before DropRepeatedChartPoints works on the polyline, so each drawn point
    // gets one. A box 5 pixels wide at x 100 starts at 98.
    if (FShowPoints) {
        FBoxes.clear();
        for (const QPoint& point : FPolyline)
            FBoxes.emplace_back(
                point.x() - FPointHSize / 2, point.y() - FPointVSize / 2, FPointHSize, FPointVSize);
    }
    DropRepeatedChartPoints(FPolyline);
    // A lone point has no segment to draw, yet its box still appears when points are shown.
    if (FPolyline.size() > 1)
        painter.drawPolyline(FPolyline.data(), static_cast<int>(FPolyline.size()));
    if (FShowPoints) {
        painter.restore();
        FillChartRects(painter, FBoxes, ToQColor(FPointColor));
        return;
    }
    painter.restore();
}

// ---- Open-high-low-close bars

TMyChartOHLCSeries::TMyChartOHLCSeries(QObject* owner)
    : TMyChartSeries(owner)
{
}

void TMyChartOHLCSeries::AddXY(double x, double open, double close, double high, double low)
{
    // The parameters arrive as open, close, high, low, while the value is stored as open, high,
    // low, close. Both lists are plain doubles, so the compiler would not notice a mix-up.
    AppendPoint(FValues, TMyChartOHLCValue {x, open, high, low, close}, PointGrowth);
}

void TMyChartOHLCSeries::Delete(int index)
{
    DeletePoint(FValues, index);
}

TMyChartOHLCValue TMyChartOHLCSeries::GetValue(int index) const
{
    return PointAt(FValues, index);
}

void TMyChartOHLCSeries::SetValue(int index, const TMyChartOHLCValue& value)
{
    ReplacePoint(FValues, index, value);
}

double TMyChartOHLCSeries::GetX(int index) const
{
    return FValues[static_cast<std::size_t>(index)].X;
}

double TMyChartOHLCSeries::GetHigh(int index) const
{
    return FValues[static_cast<std::size_t>(index)].High;
}

double TMyChartOHLCSeries::GetLow(int index) const
{
    return FValues[static_cast<std::size_t>(index)].Low;
}

double TMyChartOHLCSeries::GetOpen(int index) const
{
    return FValues[static_cast<std::size_t>(index)].Open;
}

double TMyChartOHLCSeries::GetClose(int index) const
{
    return FValues[static_cast<std::size_t>(index)].Close;
}

namespace {

// Width of `bars` pixels in chart units of the series' horizontal axis.
bool BarPadding(const TMyChartSeries& series, int bars, double& pad)
{
    const TMyChartAxis* axis = series.HorizAxis();
    const TMyChart* chart = series.MyChart();
    // For 9 pixels on a plot 500 pixels wide that spans 1000 units, the pad is 9 * 1000 / 500 = 18
    // units. A plot of zero width returns false before the division.
    pad = 0;
    if (!axis || !chart)
        return false;
    const int width = chart->width() - chart->MarginLeft() - chart->MarginRight();
    if (width == 0)
        return false;
    pad = bars * (axis->Max() - axis->Min()) / width;
    return true;
}

} // namespace

bool TMyChartOHLCSeries::GetBarPadding(double& pad) const
{
    return BarPadding(*this, FCandleWidth, pad);
}

TMyChartOHLCSeries::TBarPixels TMyChartOHLCSeries::BarPixels(int index) const
{
    // Uses FXMap and FYMap, which Draw sets just before its loop; the pixels are meaningless for
    // any other axis state.
    const TMyChartOHLCValue& value = FValues[static_cast<std::size_t>(index)];
    TBarPixels bar;
    bar.X = FXMap.ScreenPixel(value.X);
    bar.Open = FYMap.ScreenPixel(value.Open);
    bar.High = FYMap.ScreenPixel(value.High);
    bar.Low = FYMap.ScreenPixel(value.Low);
    bar.Close = FYMap.ScreenPixel(value.Close);
    return bar;
}

void TMyChartOHLCSeries::AddPlainBar(const TBarPixels& bar, bool falling)
{
    TBatch& batch = falling ? FDownBars : FUpBars;
    // The open is a tick to the left of the stem and the close a tick to the right. With X at 50
    // and a width of 7, the ticks run from 47 to 50 and from 50 to 54.
    batch.Lines.emplace_back(bar.X, bar.High, bar.X, bar.Low);
    const int left = bar.X - FCandleWidth / 2;
    AddChartLine(batch.Lines, left, bar.Open, bar.X, bar.Open);
    AddChartLine(batch.Lines, bar.X, bar.Close, left + FCandleWidth, bar.Close);
}

bool TMyChartOHLCSeries::Falling(int index) const
{
    const TMyChartOHLCValue& value = FValues[static_cast<std::size_t>(index)];
    // Equal open and close count as not falling, so such a bar takes the rising colour.
    return CompareValue(value.Close, value.Open) < 0;
}

void TMyChartOHLCSeries::DrawBar(int index)
{
    // Nothing is painted yet: the bar goes into a batch by direction, and DrawBatches later paints
    // each batch in one colour.
    AddPlainBar(BarPixels(index), Falling(index));
}

void TMyChartOHLCSeries::ClearBatches()
{
    FUpBars.Clear();
    FDownBars.Clear();
}

void TMyChartOHLCSeries::DrawBatches(QPainter& painter)
{
    DrawChartLines(painter, FUpBars.Lines, ToQColor(FUpCloseColor));
    DrawChartLines(painter, FDownBars.Lines, ToQColor(FDownCloseColor));
}

void TMyChartOHLCSeries::Draw(QPainter& painter)
{
    int first = 0;
    int last = 0;
    if (!DrawnRange(first, last))
        return;
    if (!HorizAxis() || !VertAxis())
        throw EMyChartException(QString::fromUtf16(SMyChartNoAxes));
    // The maps must be set before DrawBar reads them, and the batches emptied because they are
    // members that still hold the bars of the previous paint. Candle series reuse this sequence
    // and replace the steps within it.
    FXMap = HorizAxis()->Map();
    FYMap = VertAxis()->Map();
    ClearBatches();
    for (int i = first; i <= last; ++i)
        DrawBar(i);
    painter.save();
    painter.setPen(ToQColor(Color()));
    DrawBatches(painter);
    painter.restore();
}

// ---- Candles

TMyChartCandleSeries::TMyChartCandleSeries(QObject* owner)
    : TMyChartOHLCSeries(owner)
{
    SetColor(clBlack);
}

void TMyChartCandleSeries::ClearBatches()
{
    // Lists of all styles are emptied, not just those of the current one, so that after a style
    // change the old shapes are not painted again.
    TMyChartOHLCSeries::ClearBatches();
    FUpBodies.Clear();
    FDownBodies.Clear();
    FUpShadows.clear();
    FDownShadows.clear();
    FCloseLine.clear();
}

void TMyChartCandleSeries::DrawBar(int index)
{
    switch (FCandleStyle) {
    case ::csCandleBar:
        TMyChartOHLCSeries::DrawBar(index);
        return;
    case ::csLine: {
        const TMyChartOHLCValue& value = Values()[static_cast<std::size_t>(index)];
        FPrevP = QPoint(FXMap.ScreenPixel(value.X), FYMap.ScreenPixel(value.Close));
        // In line style each bar contributes only its close, and the line itself is drawn in
        // DrawBatches.
        FCloseLine.push_back(FPrevP);
        return;
    }
    case ::csCandleStick:
        break;
    }
    const TBarPixels bar = BarPixels(index);
    const int left = bar.X - CandleWidth() / 2;
    const int right = left + CandleWidth();
    // Screen Y grows downwards, so a falling body has its open on top. An open at pixel 40 and a
    // close at 60 pass 40 and 61, and the extra pixel keeps the body from having no height when
    // both land on the same pixel.
    if (Falling(index)) {
        AddChartRectangle(
            FDownBodies.Rects, FDownBodies.Lines, left, bar.Open, right, bar.Close + 1);
        AddChartLine(FDownShadows, bar.X, bar.Low, bar.X, bar.Close);
        AddChartLine(FDownShadows, bar.X, bar.High, bar.X, bar.Open);
        return;
    }
    // Pixels are compared, not prices, so a rise too small to show is also drawn as a flat line.
    if (bar.Open == bar.Close)
        AddChartLine(FUpBodies.Lines, left, bar.Open, right, bar.Open);
    else
        AddChartRectangle(FUpBodies.Rects, FUpBodies.Lines, left, bar.Open + 1, right, bar.Close);
    // The shadows stop at the body's ends, in two pieces, instead of crossing the body.
    AddChartLine(FUpShadows, bar.X, bar.High, bar.X, bar.Close);
    AddChartLine(FUpShadows, bar.X, bar.Low, bar.X, bar.Open);
}

void TMyChartCandleSeries::DrawBatches(QPainter& painter)
{
    // A paint fills the lists of one candle style only, so the calls for the other styles receive
    // empty lists.
    TMyChartOHLCSeries::DrawBatches(painter);
    const QColor upBorder = ToQColor(FUpCloseBorderColor);
    const QColor downBorder = ToQColor(FDownCloseBorderColor);
    DrawChartRects(painter, FUpBodies.Rects, upBorder, ToQColor(UpCloseColor()));
    DrawChartLines(painter, FUpBodies.Lines, upBorder);
    DrawChartRects(painter, FDownBodies.Rects, downBorder, ToQColor(DownCloseColor()));
    DrawChartLines(painter, FDownBodies.Lines, downBorder);
    DrawChartLines(painter, FUpShadows, ToQColor(FUpCloseShadowColor));
    DrawChartLines(painter, FDownShadows, ToQColor(FDownCloseShadowColor));
    DropRepeatedChartPoints(FCloseLine);
    if (FCloseLine.size() > 1) {
        // Width 0 gives a cosmetic one pixel pen, so PenWidth does not affect the close line.
        painter.setPen(QPen(ToQColor(Color()), 0));
        painter.drawPolyline(FCloseLine.data(), static_cast<int>(FCloseLine.size()));
    }
}

// ---- Volumes

TMyChartVolumeSeries::TMyChartVolumeSeries(QObject* owner)
    : TMyChartSeries(owner)
{
}

void TMyChartVolumeSeries::AddXY(double x, double volume)
{
    AppendPoint(FValues, MakeVolumeValue(x, volume), PointGrowth);
}

void TMyChartVolumeSeries::Delete(int index)
{
    DeletePoint(FValues, index);
}

TMyChartVolumeValue TMyChartVolumeSeries::GetValue(int index) const
{
    return PointAt(FValues, index);
}

void TMyChartVolumeSeries::SetValue(int index, const TMyChartVolumeValue& value)
{
    ReplacePoint(FValues, index, value);
}

double TMyChartVolumeSeries::GetX(int index) const
{
    return FValues[static_cast<std::size_t>(index)].X;
}

double TMyChartVolumeSeries::GetHigh(int index) const
{
    const double volume = FValues[static_cast<std::size_t>(index)].Vol;
    // With an origin, the extents take in the origin as well as the volume, so the whole bar fits
    // on the axis. An origin of 100 and a volume of 40 give a low of 40 and a high of 100.
    return FUseYOrigin ? std::max(volume, FYOrigin) : volume;
}

double TMyChartVolumeSeries::GetLow(int index) const
{
    const double volume = FValues[static_cast<std::size_t>(index)].Vol;
    // Without an origin bars stand on the plot's bottom edge, and the low is 0 whatever the
    // volume.
    return FUseYOrigin ? std::min(volume, FYOrigin) : 0;
}

double TMyChartVolumeSeries::GetOpen(int index) const
{
    return FValues[static_cast<std::size_t>(index)].Vol;
}

double TMyChartVolumeSeries::GetClose(int index) const
{
    return FValues[static_cast<std::size_t>(index)].Vol;
}

bool TMyChartVolumeSeries::GetBarPadding(double& pad) const
{
    return BarPadding(*this, FBarWidth, pad);
}

void TMyChartVolumeSeries::Draw(QPainter& painter)
{
    int first = 0;
    int last = 0;
    if (!DrawnRange(first, last))
        return;
    if (!HorizAxis() || !VertAxis())
        throw EMyChartException(QString::fromUtf16(SMyChartNoAxes));
    const TAxisMap xMap = HorizAxis()->Map();
    const TAxisMap yMap = VertAxis()->Map();
    // Bars start from the origin's pixel, or from the bottom edge of the plot when no origin is
    // used.
    const int base = FUseYOrigin ? yMap.ScreenPixel(FYOrigin)
                                 : MyChart()->height() - MyChart()->MarginBottom();
    FBars.clear();
    for (int i = first; i <= last; ++i) {
        const TMyChartVolumeValue& value = FValues[static_cast<std::size_t>(i)];
        const int x = xMap.ScreenPixel(value.X);
        const int y = yMap.ScreenPixel(value.Vol);
        // Without an origin, a bar whose top is at or below the plot's bottom edge has nothing to
        // show and is skipped.
        if (!FUseYOrigin && y >= base)
            continue;
        // Pen and brush share the colour: the whole rectangle is one block.
        const int left = x - FBarWidth / 2;
        const int right = left + FBarWidth;
        // The extra pixel makes the base row part of the bar. With base 300, a top at 250 gives
        // rows 250 to 300, a height of 51. A bar hanging below the origin to 320 starts at 301 and
        // is 19 high.
        const int top = std::min(y, base + 1);
        const int bottom = std::max(y, base + 1);
        if (right > left && bottom > top)
            FBars.emplace_back(std::min(left, right), top, std::abs(right - left), bottom - top);
    }
    FillChartRects(painter, FBars, ToQColor(Color()));
}

// ---- Vertical marker lines

TMyChartVLineSeries::TMyChartVLineSeries(QObject* owner)
    : TMyChartSeries(owner)
{
}

void TMyChartVLineSeries::AddX(double x)
{
    // A handful of markers: the array grows one at a time.
    AppendPoint(FValues, TMyChartVLineValue {x}, 1);
}

void TMyChartVLineSeries::Delete(int index)
{
    DeletePoint(FValues, index);
}

TMyChartVLineValue TMyChartVLineSeries::GetValue(int index) const
{
    return PointAt(FValues, index);
}

void TMyChartVLineSeries::SetValue(int index, const TMyChartVLineValue& value)
{
    ReplacePoint(FValues, index, value);
}

double TMyChartVLineSeries::GetX(int index) const
{
    return FValues[static_cast<std::size_t>(index)].X;
}

double TMyChartVLineSeries::GetHigh(int) const
{
    // A marker has only an X, so its vertical extents are always 0 to 0.
    return 0;
}

double TMyChartVLineSeries::GetLow(int) const
{
    return 0;
}

double TMyChartVLineSeries::GetOpen(int) const
{
    return 0;
}

double TMyChartVLineSeries::GetClose(int) const
{
    return 0;
}

void TMyChartVLineSeries::Draw(QPainter& painter)
{
    int first = 0;
    int last = 0;
    // Only the horizontal axis matters, as markers span the full plot height. A series without one
    // is skipped here rather than raising an exception as the other series do.
    if (!HorizAxis() || !DrawnRange(first, last))
        return;
    const TAxisMap xMap = HorizAxis()->Map();
    const int top = MyChart()->MarginTop();
    const int bottom = MyChart()->height() - MyChart()->MarginBottom();
    FLines.clear();
    for (int i = first; i <= last; ++i) {
        const int x = xMap.ScreenPixel(FValues[static_cast<std::size_t>(i)].X);
        AddChartLine(FLines, x, bottom, x, top);
    }
    if (FLines.empty())
        return;
    painter.save();
    QPen pen(ToQColor(Color()));
    pen.setWidth(PenPixels(PenWidth()));
    pen.setStyle(Qt::DotLine);
    painter.setPen(pen);
    painter.drawLines(FLines.data(), static_cast<int>(FLines.size()));
    painter.restore();
}

void RegisterMyChartSeriesClasses()
{
    // The strings are the names under which the stream registry knows these classes, so they have
    // to match the names used in streamed data.
    RegisterStreamClass<TMyChartLineSeries>(QStringLiteral("TMyChartLineSeries"));
    RegisterStreamClass<TMyChartCandleSeries>(QStringLiteral("TMyChartCandleSeries"));
    RegisterStreamClass<TMyChartVolumeSeries>(QStringLiteral("TMyChartVolumeSeries"));
    RegisterStreamClass<TMyChartVLineSeries>(QStringLiteral("TMyChartVLineSeries"));
}
