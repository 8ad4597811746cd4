#pragma once

#include <market/price_history.h>
#include <model/date_time.h>
#include <ui/controls/my_chart_series.h>

#include <functional>
#include <optional>
#include <vector>

// The arithmetic of the selection price chart, free of widgets: time buckets,
// turning price samples into bars, volume bars and tick points, and the view
// (data extent, scroll bar, zoom, bar widths). Times are date-time values in
// days; the scroll bar counts in units of 10 ms.

inline constexpr double ScrollUnitsPerDay = 8640000.0;
// New data moves the view while the bar stands within this many units (3 s)
// of its right end.
inline constexpr int FollowUnits = 300;

// -1, 0 or 1: two times compared to the millisecond, so that times that fall
// on the same millisecond compare equal.
int CompareChartTimes(TDateTime a, TDateTime b);

// The start of the bucket of `timeScale` seconds that holds `time`; buckets
// are aligned to the start of each hour. A time on a bucket boundary starts
// its bucket.
TDateTime BucketStart(TDateTime time, unsigned timeScale);

// What the price series hold before an append, as the record walk needs it.
struct TPriceSeriesState {
    // Bucket length in seconds; 0 tick by tick.
    unsigned TimeScale = 0;
    int BarCount = 0;
    // The X of bar `index` (0 .. BarCount - 1).
    std::function<double(int index)> BarX;
    int TickCount = 0;
    int WoMCount = 0;
};

// What to change in the series: first every bar, volume bar and indicator
// result point at or after CutFrom goes (the last three buckets, rebuilt from
// the records), then the points are appended in order.
struct TPriceAppend {
    std::optional<TDateTime> CutFrom;
    // Bars kept after the cut.
    int KeptBars = 0;
    std::vector<TMyChartOHLCValue> Bars;
    std::vector<TMyChartVolumeValue> Volumes;
    std::vector<TMyChartValue> Ticks;
    std::vector<TMyChartValue> WoM;
};

// The walk over a selection's samples that appends to the series only what
// they lack: bars of `TimeScale` seconds at their buckets' middles with the
// growth of the total matched as volume bars, or tick points with the growth
// since the previous sample; and one weight-of-money point per sample.
TPriceAppend WalkPriceRecords(const TPriceValueList& records, const TPriceSeriesState& state);

// ---- The view.

struct TTimeRange {
    double Min = 0;
    double Max = 0;
    double Span() const { return Max - Min; }
    bool operator==(const TTimeRange&) const = default;
};

// The time the price series cover: with a time scale from the first bar's
// bucket start to the last bar's bucket end, tick by tick from the first to
// the last point. Empty series give an empty range at 0.
TTimeRange DataExtent(double minX, double maxX, int count, unsigned timeScale);

// A horizontal scroll bar in the usual sense: Position runs from Min to
// Max - PageSize + 1.
struct TScrollBarSetting {
    int Min = 1;
    int Max = 1;
    int PageSize = 1;
    int Position = 1;
    int SmallChange = 1;
    int LargeChange = 1;
    bool Enabled = false;
    int LastPosition() const { return Max - PageSize + 1; }
    bool operator==(const TScrollBarSetting&) const = default;
};

// The bar for `visible` within `extent`, given how it stands now: disabled at
// 1/1/1 when everything is visible; a bar at its end stays at its end.
TScrollBarSetting CalcScrollBar(
    const TTimeRange& extent, const TTimeRange& visible, const TScrollBarSetting& current);
// The visible range for a scroll position, keeping the span.
TTimeRange ScrolledRange(const TTimeRange& extent, const TTimeRange& visible, int position);
// New data moves the view: the bar is not held and stands within 3 s of its end.
bool FollowsNewData(const TScrollBarSetting& bar, bool held);

// Zoom in: the left end moves right by a quarter of the span.
TTimeRange ZoomInRange(const TTimeRange& visible);
// Zoom out to 4/3 of the span, never starting before the data.
TTimeRange ZoomOutRange(const TTimeRange& visible, const TTimeRange& extent);
// With a time scale: more than 3 buckets visible; tick by tick: at least 10 s.
bool CanZoomIn(double span, unsigned timeScale);
// With a time scale: fewer than 300 buckets visible; tick by tick: at most 20 min.
bool CanZoomOut(double span, unsigned timeScale);

// Candle and volume bar width in pixels: 95 % of a bucket (200 ms tick by
// tick) at the plot's scale, less a pixel, at least 1.
int CalcBarWidth(int plotWidth, unsigned timeScale, double span);

// The span that keeps about as many buckets visible after a change of time
// scale; tick by tick counts as `manualInterval` seconds.
double TimeScaleChartWidth(
    double span, unsigned newScale, unsigned oldScale, double manualInterval);
