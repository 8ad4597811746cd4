/*
 * Stateless functions: the caller passes in what its series and scroll bar hold now and gets back
 * what to change. Bucketing works in whole milliseconds, converting day fractions on the way in
 * and out, while the view functions stay in days. WalkPriceRecords finds where kept bars end and
 * builds from there; CalcScrollBar turns ranges into scroll units and ScrolledRange turns a
 * position back into a range.
 */
#include <ui/charts/selection_chart_maths.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr qint64 MsPerHour = 3600000;
constexpr double MsPerDay = 86400000.0;
constexpr double SecondsPerDayF = 86400.0;

// The bucket start of a time in milliseconds.
qint64 BucketStartMs(qint64 ms, unsigned timeScale)
{
    // The second modulo keeps the offset at 0 or above for negative times, so they also round
    // down. With 60 s buckets, 125000 ms into the hour becomes 120000. Callers must rule out a
    // zero timeScale, which would divide by zero.
    const qint64 intoHour = ((ms % MsPerHour) + MsPerHour) % MsPerHour;
    const qint64 bucket = static_cast<qint64>(timeScale) * 1000;
    return ms - intoHour + intoHour / bucket * bucket;
}

// A count of scroll units rounded up; a ten-thousandth of a unit of noise in
// the day fractions does not make another unit.
int UnitsUp(double days)
{
    return static_cast<int>(std::ceil(days * ScrollUnitsPerDay - 1e-4));
}

} // namespace

int CompareChartTimes(TDateTime a, TDateTime b)
{
    const qint64 x = DateTimeToMSecs(a);
    const qint64 y = DateTimeToMSecs(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

TDateTime BucketStart(TDateTime time, unsigned timeScale)
{
    const qint64 ms = DateTimeToMSecs(time);
    return MSecsToDateTime(timeScale == 0 ? ms : BucketStartMs(ms, timeScale));
}

TPriceAppend WalkPriceRecords(const TPriceValueList& records, const TPriceSeriesState& state)
{
    TPriceAppend result;
    const int n = records.Count();
    const unsigned s = state.TimeScale;
    result.KeptBars = state.BarCount;
    if (n == 0)
        return result;

    if (s > 0) {
        const qint64 halfBucketMs = static_cast<qint64>(s) * 500;
        // The last bar's bucket and the two before it are rebuilt: samples of
        // a running refresh may still land in them.
        if (state.BarCount > 0) {
            const qint64 lastX = DateTimeToMSecs(state.BarX(state.BarCount - 1));
            // A bar's X is the middle of its bucket, so with 60 s a last bar at 10:05:30 goes back
            // two buckets to 10:03:30, and the cut is 10:03:00.
            const qint64 cut = BucketStartMs(lastX - 4 * halfBucketMs, s);
            result.CutFrom = MSecsToDateTime(cut);
            int kept = state.BarCount;
            while (kept > 0 && DateTimeToMSecs(state.BarX(kept - 1)) >= cut)
                --kept;
            result.KeptBars = kept;
        }
        int first = 0;
        if (result.KeptBars > 0) {
            const qint64 next = BucketStartMs(
                DateTimeToMSecs(state.BarX(result.KeptBars - 1)) + 2 * halfBucketMs + 1, s);
            // Needs records in time order: the backward scan passes only the new tail and stops at
            // the first sample of a bucket already kept.
            first = n;
            while (first > 0 && DateTimeToMSecs(records[first - 1].Time) >= next)
                --first;
        }
        if (first < n) {
            const TPriceValue start = records[first];
            double open = start.LTP;
            double high = open;
            double low = open;
            // Growth counts from the sample before the bucket; the very first sample has none, so
            // its own total is the baseline and adds no volume.
            double baseline = first > 0 ? records[first - 1].TotalMatched : start.TotalMatched;
            qint64 bucket = BucketStartMs(DateTimeToMSecs(start.Time), s);
            TPriceValue previous {};
            const auto addVolume = [&](qint64 at, double amount) {
                if (amount > 0.001)
                    result.Volumes.push_back({MSecsToDateTime(at + halfBucketMs), amount});
            };
            for (int i = first; i < n; ++i) {
                const TPriceValue record = records[i];
                const qint64 m = BucketStartMs(DateTimeToMSecs(record.Time), s);
                // A sample in a later bucket closes the running one, with the previous sample's
                // price as the close. Totals 100 and 150, then 180 in the next bucket, give
                // volumes 50 and 30; buckets without samples get no bar.
                if (m > bucket) {
                    result.Bars.push_back(
                        {MSecsToDateTime(bucket + halfBucketMs), open, high, low, previous.LTP});
                    addVolume(bucket, previous.TotalMatched - baseline);
                    open = high = low = record.LTP;
                    bucket = m;
                    baseline = previous.TotalMatched;
                } else if (m == bucket) {
                    low = std::min<double>(low, record.LTP);
                    high = std::max<double>(high, record.LTP);
                }
                // No further sample closes the last bucket, so it is written as it stands; a later
                // walk cuts and rebuilds it.
                if (i == n - 1 && m >= bucket) {
                    result.Bars.push_back(
                        {MSecsToDateTime(bucket + halfBucketMs), open, high, low, record.LTP});
                    addVolume(bucket, record.TotalMatched - baseline);
                }
                previous = record;
            }
        }
    } else if (state.TickCount < n) {
        const int k = std::max(state.TickCount, 0);
        TPriceValue previous = k > 0 ? records[k - 1] : TPriceValue {};
        result.Ticks.reserve(static_cast<std::size_t>(n - k));
        for (int i = k; i < n; ++i) {
            const TPriceValue record = records[i];
            result.Ticks.push_back({record.Time, record.LTP});
            const double growth = static_cast<double>(record.TotalMatched) - previous.TotalMatched;
            // Record 0 has no predecessor, so its total is not taken for growth.
            if (i > 0 && growth > 0)
                result.Volumes.push_back({record.Time, growth});
            previous = record;
        }
    }

    if (state.WoMCount < n) {
        result.WoM.reserve(static_cast<std::size_t>(n - std::max(state.WoMCount, 0)));
        for (int i = std::max(state.WoMCount, 0); i < n; ++i) {
            const TPriceValue record = records[i];
            result.WoM.push_back({record.Time, record.WoM});
        }
    }
    return result;
}

TTimeRange DataExtent(double minX, double maxX, int count, unsigned timeScale)
{
    if (count <= 0)
        return {};
    const double half = timeScale / 2.0 / SecondsPerDayF;
    return {minX - half, maxX + half};
}

TScrollBarSetting CalcScrollBar(
    const TTimeRange& extent, const TTimeRange& visible, const TScrollBarSetting& current)
{
    TScrollBarSetting bar;
    if (!(visible.Span() < extent.Span()))
        return bar;
    // Judged on the old bar, since the end moves as data grows. The default 1/1/1 setting also
    // passes, so a bar that was disabled starts at the end.
    const bool atEnd = current.Position >= current.Max - current.PageSize;
    const int total = UnitsUp(extent.Span());
    const int page = std::min(UnitsUp(visible.Span()), total);
    bar.Min = 0;
    bar.Max = total;
    bar.PageSize = std::max(page, 1);
    if (atEnd)
        bar.Position = bar.LastPosition();
    else
        bar.Position = std::clamp(UnitsUp(visible.Min - extent.Min), bar.Min, bar.LastPosition());
    // An hour of data with ten minutes visible gives Max 360000, PageSize 60000, last position
    // 300001 and steps of 2400 and 6000.
    bar.SmallChange = std::max(1, page / 25);
    bar.LargeChange = std::max(1, page / 10);
    bar.Enabled = true;
    return bar;
}

TTimeRange ScrolledRange(const TTimeRange& extent, const TTimeRange& visible, int position)
{
    const double min = extent.Min + position / ScrollUnitsPerDay;
    return {min, min + visible.Span()};
}

bool FollowsNewData(const TScrollBarSetting& bar, bool held)
{
    return !held && bar.Position >= bar.Max - bar.PageSize - FollowUnits;
}

TTimeRange ZoomInRange(const TTimeRange& visible)
{
    return {visible.Min + visible.Span() / 4, visible.Max};
}

TTimeRange ZoomOutRange(const TTimeRange& visible, const TTimeRange& extent)
{
    const double span = visible.Span() * 4 / 3;
    const double min = visible.Max - span;
    // Sliding right keeps the wider span: with data from 0 to 60 and 0 to 45 visible, -15 to 45
    // becomes 0 to 60.
    if (min < extent.Min) {
        if (extent.Min + span > extent.Max)
            return {extent.Max - span, extent.Max};
        return {extent.Min, extent.Min + span};
    }
    return {min, visible.Max};
}

bool CanZoomIn(double span, unsigned timeScale)
{
    // The small margins keep rounding from deciding at the limits: exactly three buckets cannot
    // zoom in, while exactly 10 s can.
    if (timeScale > 0)
        return span * SecondsPerDayF / timeScale > 3 + 1e-6;
    return span * SecondsPerDayF >= 10 - 1e-6;
}

bool CanZoomOut(double span, unsigned timeScale)
{
    if (timeScale > 0)
        return span * SecondsPerDayF / timeScale < 300 - 1e-6;
    return span * 72 <= 1 + 1e-9;
}

int CalcBarWidth(int plotWidth, unsigned timeScale, double span)
{
    const double spanMs = span * MsPerDay;
    if (!(spanMs > 0.001))
        return 1;
    const double bucketMs = timeScale > 0 ? timeScale * 1000.0 : 200.0;
    // For 600 pixels, 60 s buckets and an hour visible, 9.5 is cut to 9 and less one gives 8. The
    // cap comes before the cast because a huge double does not fit an int.
    const double width = std::trunc(plotWidth * (bucketMs * 0.95 / spanMs)) - 1;
    return width < 1 ? 1 : (width > 1e6 ? 1000000 : static_cast<int>(width));
}

double TimeScaleChartWidth(double span, unsigned newScale, unsigned oldScale, double manualInterval)
{
    const double a = newScale > 0 ? newScale : manualInterval;
    const double b = oldScale > 0 ? oldScale : manualInterval;
    // Going from 60 s to 300 s turns one hour into five; without a positive old length the span
    // stays as it is.
    return b > 0 ? span * a / b : span;
}
