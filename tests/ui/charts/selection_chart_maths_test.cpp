/*
 * Builds price histories from short lists of records, runs them through the record walk and checks
 * the series that come out, then checks the view arithmetic on fixed time ranges. The walk only
 * reports what to cut and what to append, so a small model applies its answers in the order cut,
 * then append, and holds the series between calls. Times are fractions of a day on one fixed date,
 * so they are compared to the millisecond and not bit by bit.
 */
#include <ui/charts/selection_chart_maths.h>

#include <market/price_history.h>
#include <model/date_time.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

// The record walk that turns a runner's samples into bars, volume bars and
// tick points, and the view's arithmetic: buckets, extent, scroll bar, zoom
// and bar widths.

namespace {

constexpr double Day = 1.0;
constexpr double Minute = Day / 1440;
constexpr double Second = Day / 86400;

// All times share one date, so two of them differ only by their time of day.
TDateTime At(int hour, int minute, int second, int ms = 0)
{
    return EncodeDateTime(2026, 5, 4, hour, minute, second, ms);
}

// Filled by position as {time, price, total matched, WoM}, so the order of the fields matters to
// the tables below. A record that leaves out the last value gets 0.
struct TRecord {
    TDateTime Time;
    float LTP;
    float TotalMatched;
    float WoM = 0;
};

// Adds the records in the order given, without sorting, so a test can place a late sample where it
// wants it.
std::shared_ptr<TSelectionPriceData> History(const std::vector<TRecord>& records)
{
    auto data = std::make_shared<TSelectionPriceData>(1, 0);
    for (const TRecord& r : records)
        data->AddPrice(r.LTP, 0, 0, 0, r.Time, false, r.TotalMatched, r.WoM);
    return data;
}

// The series as plain lists, changed as the window changes its series.
struct TSeriesModel {
    std::vector<TMyChartOHLCValue> Bars;
    std::vector<TMyChartVolumeValue> Volumes;
    std::vector<TMyChartValue> Ticks;
    std::vector<TMyChartValue> WoM;

    // Can be called again after the history has grown: the sizes of the lists tell the walk how
    // much it has already delivered. With empty lists the same call is a full build.
    void Append(const std::shared_ptr<TSelectionPriceData>& data, unsigned timeScale)
    {
        // The walk reads the records through this guard, so it has to live until the walk has
        // returned.
        const TPriceValueListGuard records(data);
        TPriceSeriesState state;
        state.TimeScale = timeScale;
        state.BarCount = static_cast<int>(Bars.size());
        // Lets the walk look up the time of a bar that is already in the model. It captures this
        // model, so the state must not outlive the call.
        state.BarX = [this](int index) { return Bars[static_cast<std::size_t>(index)].X; };
        state.TickCount = static_cast<int>(Ticks.size());
        state.WoMCount = static_cast<int>(WoM.size());
        const TPriceAppend append = WalkPriceRecords(*records, state);
        // Set when bars already delivered are to be replaced. Bars are cut by count but volume
        // bars by time, because a bucket without traded volume has no volume bar and the two lists
        // can differ in length.
        if (append.CutFrom) {
            Bars.resize(static_cast<std::size_t>(append.KeptBars));
            while (!Volumes.empty() && CompareChartTimes(Volumes.back().X, *append.CutFrom) >= 0)
                Volumes.pop_back();
        }
        // Has to follow the cut, or a rebuilt bar would stand beside its old self. Ticks and WoM
        // are never cut, only added to.
        Bars.insert(Bars.end(), append.Bars.begin(), append.Bars.end());
        Volumes.insert(Volumes.end(), append.Volumes.begin(), append.Volumes.end());
        Ticks.insert(Ticks.end(), append.Ticks.begin(), append.Ticks.end());
        WoM.insert(WoM.end(), append.WoM.begin(), append.WoM.end());
    }
};

// A failed time check prints the difference in milliseconds, which is easier to read than two day
// fractions.
void ExpectBar(
    const TMyChartOHLCValue& bar, TDateTime x, double open, double high, double low, double close)
{
    EXPECT_EQ(CompareChartTimes(bar.X, x), 0) << DateTimeToMSecs(bar.X) - DateTimeToMSecs(x);
    EXPECT_FLOAT_EQ(bar.Open, open);
    EXPECT_FLOAT_EQ(bar.High, high);
    EXPECT_FLOAT_EQ(bar.Low, low);
    EXPECT_FLOAT_EQ(bar.Close, close);
}

// The start is the time within the hour rounded down to a multiple of the scale. 10:07:12.345 at
// 300 s is 432.345 s into the hour, which holds one whole bucket, so it starts at 10:05:00.
TEST(SelectionChartBuckets, StartAtTheHourAlignedBoundary)
{
    const struct {
        TDateTime Time;
        unsigned Scale;
        TDateTime Start;
    } cases[] = {
        {At(10, 0, 30), 60, At(10, 0, 0)},
        {At(10, 1, 0), 60, At(10, 1, 0)},
        {At(10, 7, 12, 345), 300, At(10, 5, 0)},
        {At(10, 59, 59, 999), 3600, At(10, 0, 0)},
        {At(10, 0, 1, 999), 2, At(10, 0, 0)},
        {At(10, 0, 2), 2, At(10, 0, 2)},
        {At(23, 59, 59, 500), 1, At(23, 59, 59)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CompareChartTimes(BucketStart(c.Time, c.Scale), c.Start), 0)
            << c.Scale << " s at " << DateTimeToMSecs(c.Time);
    }
    // Half a millisecond of noise in the day fraction is the same time.
    EXPECT_EQ(CompareChartTimes(At(10, 0, 0), At(10, 0, 0) + 0.4 / 86400000), 0);
    // A full millisecond does count, and the sign tells the order: -1 when the first time is
    // earlier, 1 when it is later.
    EXPECT_EQ(CompareChartTimes(At(10, 0, 0), At(10, 0, 0, 1)), -1);
    EXPECT_EQ(CompareChartTimes(At(10, 0, 1), At(10, 0, 0, 999)), 1);
}

TEST(SelectionChartWalk, BarsCloseOnThePreviousSampleAndSkipLateOnes)
{
    // The last record but one is out of order: it changes no bar, yet its
    // price closes the bar that ends after it.
    const auto data = History({{At(10, 0, 5), 2.0f, 100}, {At(10, 0, 40), 2.2f, 150},
        {At(10, 1, 10), 2.1f, 150}, {At(10, 0, 50), 3.0f, 160}, {At(10, 2, 0), 2.4f, 200}});
    TSeriesModel model;
    model.Append(data, 60);
    ASSERT_EQ(model.Bars.size(), 3u);
    // A bar stands in the middle of its bucket: 10:00:00 plus half of 60 s.
    ExpectBar(model.Bars[0], At(10, 0, 30), 2.0, 2.2, 2.0, 2.2);
    // The late 3.0 leaves the high at 2.1 but becomes the close, so a close can lie above its own
    // high.
    ExpectBar(model.Bars[1], At(10, 1, 30), 2.1, 2.1, 2.1, 3.0);
    ExpectBar(model.Bars[2], At(10, 2, 30), 2.4, 2.4, 2.4, 2.4);
    ASSERT_EQ(model.Volumes.size(), 3u);
    // Each is the growth of the total since the bucket before: 150 - 100, 160 - 150 and 200 - 160.
    // The late record's total of 160 counts for the second bar.
    const double volumes[] = {50, 10, 40};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(CompareChartTimes(model.Volumes[i].X, model.Bars[i].X), 0);
        EXPECT_NEAR(model.Volumes[i].Vol, volumes[i], 1e-4);
    }
    // WoM gets a point for each record, the late one included, while ticks stay empty at a scale
    // above 0.
    EXPECT_EQ(model.WoM.size(), 5u);
    EXPECT_TRUE(model.Ticks.empty());
}

TEST(SelectionChartWalk, SingleRecordsFlatGrowthAndTheFirstTick)
{
    TSeriesModel one;
    one.Append(History({{At(10, 0, 5), 3.5f, 100}}), 60);
    ASSERT_EQ(one.Bars.size(), 1u);
    ExpectBar(one.Bars[0], At(10, 0, 30), 3.5, 3.5, 3.5, 3.5);
    // The only total has no earlier one to be subtracted from, so there is no growth to show.
    EXPECT_TRUE(one.Volumes.empty());

    // A growth of 0.0005 is no traded volume.
    TSeriesModel flat;
    flat.Append(History({{At(10, 0, 5), 3.5f, 100.0f}, {At(10, 1, 5), 3.6f, 100.0005f},
                    {At(10, 2, 5), 3.6f, 100.0005f}}),
        60);
    EXPECT_EQ(flat.Bars.size(), 3u);
    EXPECT_TRUE(flat.Volumes.empty());

    // Tick by tick: a volume bar per grown sample, never for the first.
    TSeriesModel ticks;
    // The totals 100, 100, 130 give one volume bar of 30, and it stands at the sample's own time
    // because there is no bucket to centre it in.
    ticks.Append(History({{At(10, 0, 5), 3.5f, 100}, {At(10, 0, 6), 3.6f, 100},
                     {At(10, 0, 7), 3.7f, 130, 12}}),
        0);
    ASSERT_EQ(ticks.Ticks.size(), 3u);
    EXPECT_FLOAT_EQ(ticks.Ticks[2].Y, 3.7f);
    ASSERT_EQ(ticks.Volumes.size(), 1u);
    EXPECT_EQ(CompareChartTimes(ticks.Volumes[0].X, At(10, 0, 7)), 0);
    EXPECT_NEAR(ticks.Volumes[0].Vol, 30, 1e-4);
    ASSERT_EQ(ticks.WoM.size(), 3u);
    EXPECT_FLOAT_EQ(ticks.WoM[2].Y, 12);
    EXPECT_TRUE(ticks.Bars.empty());

    TSeriesModel none;
    none.Append(History({}), 60);
    EXPECT_TRUE(none.Bars.empty() && none.WoM.empty());
}

// Checks that the cut and append path loses and doubles nothing: feeding one record at a time must
// end in the same series as a single walk over all of them.
TEST(SelectionChartWalk, AppendingOneByOneEqualsAFullRebuild)
{
    // Samples every 7 s over 20 minutes with prices and volumes that wander.
    std::vector<TRecord> records;
    float matched = 1000;
    for (int i = 0; i < 170; ++i) {
        // Adds nothing when i is a multiple of 5 or of 7, so stretches without traded volume occur
        // too. Otherwise it adds 3 to 18.
        matched += (i % 5 == 0) ? 0 : static_cast<float>(i % 7) * 3;
        const float price = 4.0f + static_cast<float>(std::sin(i * 0.3)) * 0.5f;
        const int seconds = i * 7;
        records.push_back(
            {At(10, seconds / 60, seconds % 60), price, matched, static_cast<float>(i % 9)});
    }
    // Scale 0 covers ticks. At 1 s each sample has a bucket of its own, while at 300 s about 43
    // samples share one and the last bar is reworked many times.
    for (unsigned scale : {0u, 1u, 10u, 60u, 300u}) {
        TSeriesModel full;
        full.Append(History(records), scale);
        TSeriesModel grown;
        auto data = std::make_shared<TSelectionPriceData>(1, 0);
        for (const TRecord& r : records) {
            data->AddPrice(r.LTP, 0, 0, 0, r.Time, false, r.TotalMatched, r.WoM);
            // The history holds all records so far, not just the new one, so the walk must use the
            // model's counts to find where to go on.
            grown.Append(data, scale);
        }
        ASSERT_EQ(grown.Bars.size(), full.Bars.size()) << scale;
        for (std::size_t i = 0; i < full.Bars.size(); ++i) {
            SCOPED_TRACE(testing::Message() << scale << " s, bar " << i);
            ExpectBar(grown.Bars[i], full.Bars[i].X, full.Bars[i].Open, full.Bars[i].High,
                full.Bars[i].Low, full.Bars[i].Close);
        }
        ASSERT_EQ(grown.Volumes.size(), full.Volumes.size()) << scale;
        for (std::size_t i = 0; i < full.Volumes.size(); ++i) {
            EXPECT_EQ(CompareChartTimes(grown.Volumes[i].X, full.Volumes[i].X), 0);
            EXPECT_NEAR(grown.Volumes[i].Vol, full.Volumes[i].Vol, 1e-3);
        }
        EXPECT_EQ(grown.Ticks.size(), full.Ticks.size());
        // One point per record shows that no walk delivered a record twice.
        EXPECT_EQ(grown.WoM.size(), records.size());
        // Two empty series would also be equal, so this makes sure there were bars to compare.
        if (scale > 0) {
            EXPECT_FALSE(full.Bars.empty());
        }
    }
}

TEST(SelectionChartView, ScrollBarFollowsTheVisibleRange)
{
    const TTimeRange extent {At(10, 0, 0), At(12, 0, 0)};
    const TTimeRange last {At(11, 30, 0), At(12, 0, 0)};
    // A bar that stood at its end (the disabled bar counts as at its end).
    const TScrollBarSetting bar = CalcScrollBar(extent, last, TScrollBarSetting {});
    EXPECT_TRUE(bar.Enabled);
    EXPECT_EQ(bar.Min, 0);
    // One unit is 10 ms: two hours are 7200 s, hence 720000, and the visible half hour is 180000.
    EXPECT_EQ(bar.Max, 720000);
    EXPECT_EQ(bar.PageSize, 180000);
    // The last position is Max - PageSize + 1, here 720000 - 180000 + 1.
    EXPECT_EQ(bar.Position, 540001);
    EXPECT_EQ(bar.SmallChange, 7200);
    EXPECT_EQ(bar.LargeChange, 18000);

    // More data: the bar stays at its end.
    const TScrollBarSetting grown
        = CalcScrollBar({extent.Min, At(12, 10, 0)}, {At(11, 40, 0), At(12, 10, 0)}, bar);
    // Ten more minutes add 60000 units, and the position moves along to the new end.
    EXPECT_EQ(grown.Max, 780000);
    EXPECT_EQ(grown.Position, grown.LastPosition());
    EXPECT_TRUE(FollowsNewData(grown, false));
    // With true as the second argument it does not follow, even at the end.
    EXPECT_FALSE(FollowsNewData(grown, true));

    // A bar away from its end keeps the visible range's place.
    TScrollBarSetting middle = bar;
    middle.Position = 100;
    const TScrollBarSetting kept = CalcScrollBar(extent, {At(10, 30, 0), At(11, 0, 0)}, middle);
    // The 100 only says that the bar is not at its end. The new position comes from the visible
    // range: 10:30 is 1800 s after the start, so 180000.
    EXPECT_EQ(kept.Position, 180000);
    // The position sets the start, 360000 units or one hour after 10:00, and the range keeps its
    // half hour.
    const TTimeRange scrolled = ScrolledRange(extent, {At(10, 30, 0), At(11, 0, 0)}, 360000);
    EXPECT_EQ(CompareChartTimes(scrolled.Min, At(11, 0, 0)), 0);
    EXPECT_EQ(CompareChartTimes(scrolled.Max, At(11, 30, 0)), 0);
    // Within 3 s of the end it follows, further back not.
    middle.Position = bar.Max - bar.PageSize - FollowUnits;
    EXPECT_TRUE(FollowsNewData(middle, false));
    // One unit further back is enough to stop following, so the limit itself still counts as near.
    middle.Position -= 1;
    EXPECT_FALSE(FollowsNewData(middle, false));

    // All visible: disabled at 1/1/1.
    const TScrollBarSetting all = CalcScrollBar(extent, {At(9, 0, 0), At(12, 30, 0)}, bar);
    EXPECT_EQ(all, TScrollBarSetting {});
    EXPECT_FALSE(all.Enabled);
    EXPECT_EQ(all.Min, 1);
    EXPECT_EQ(all.Max, 1);
    EXPECT_EQ(all.PageSize, 1);
    // Empty ranges give the same disabled bar.
    EXPECT_EQ(CalcScrollBar({}, {}, bar), TScrollBarSetting {});
}

TEST(SelectionChartView, DataExtentCoversWholeBuckets)
{
    // Bar times are bucket centres, so half a bucket, 30 s, is added on both sides.
    const TTimeRange bars = DataExtent(At(10, 0, 30), At(10, 5, 30), 6, 60);
    EXPECT_EQ(CompareChartTimes(bars.Min, At(10, 0, 0)), 0);
    EXPECT_EQ(CompareChartTimes(bars.Max, At(10, 6, 0)), 0);
    // Ticks have no width, so at scale 0 the extent is just the first and last time.
    const TTimeRange ticks = DataExtent(At(10, 0, 3), At(10, 5, 9), 40, 0);
    EXPECT_EQ(ticks, (TTimeRange {At(10, 0, 3), At(10, 5, 9)}));
    // A count of 0 gives an empty range whatever times are passed.
    EXPECT_EQ(DataExtent(5, 5, 0, 60), TTimeRange {});
}

// With bars the limits are counted in buckets: zooming in needs more than 3, zooming out fewer
// than 300. At scale 0 they are 10 s and 20 minutes, and there the limit itself still allows the
// step.
TEST(SelectionChartView, ZoomLimitsByBucketsOrSeconds)
{
    const struct {
        unsigned Scale;
        double Span;
        bool In;
        bool Out;
    } cases[] = {
        {60, 3 * Minute + Second, true, true},
        {60, 3 * Minute, false, true},
        {60, 299 * Minute, true, true},
        {60, 300 * Minute, true, false},
        {1, 4 * Second, true, true},
        {0, 10 * Second, true, true},
        {0, 9.9 * Second, false, true},
        {0, 20 * Minute, true, true},
        {0, 20 * Minute + Second, true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CanZoomIn(c.Span, c.Scale), c.In) << c.Scale << " s, " << c.Span * 86400;
        EXPECT_EQ(CanZoomOut(c.Span, c.Scale), c.Out) << c.Scale << " s, " << c.Span * 86400;
    }

    const TTimeRange visible {At(11, 0, 0), At(11, 40, 0)};
    // Zooming in drops the first quarter and keeps the end: 40 minutes become 30.
    const TTimeRange in = ZoomInRange(visible);
    EXPECT_EQ(CompareChartTimes(in.Min, At(11, 10, 0)), 0);
    EXPECT_EQ(in.Max, visible.Max);

    const TTimeRange extent {At(10, 0, 0), At(12, 0, 0)};
    // Zooming out adds a third and so undoes a zoom in: 30 minutes become 40, again with the end
    // kept.
    const TTimeRange out = ZoomOutRange({At(11, 0, 0), At(11, 30, 0)}, extent);
    EXPECT_EQ(CompareChartTimes(out.Min, At(10, 50, 0)), 0);
    EXPECT_EQ(CompareChartTimes(out.Max, At(11, 30, 0)), 0);
    // Near the start the range begins at the data, never before it.
    const TTimeRange start = ZoomOutRange({At(10, 5, 0), At(10, 35, 0)}, extent);
    EXPECT_EQ(CompareChartTimes(start.Min, At(10, 0, 0)), 0);
    EXPECT_EQ(CompareChartTimes(start.Max, At(10, 40, 0)), 0);
    // When that passes the end of the data it ends there.
    const TTimeRange small
        = ZoomOutRange({At(10, 5, 0), At(10, 35, 0)}, {At(10, 0, 0), At(10, 30, 0)});
    EXPECT_EQ(CompareChartTimes(small.Max, At(10, 30, 0)), 0);
    // The width wins over the start here: 40 minutes back from 10:30 is 9:50, which lies before
    // the data.
    EXPECT_EQ(CompareChartTimes(small.Min, At(9, 50, 0)), 0);
}

TEST(SelectionChartView, BarWidthsAndTheWidthAfterAScaleChange)
{
    // Thirty buckets share 800 pixels, about 26.7 each, and the bar stays a little narrower than
    // that.
    EXPECT_EQ(CalcBarWidth(800, 60, 30 * Minute), 24);
    // 1440 buckets would get about half a pixel each, so the width is held at 1. A zero span or
    // zero chart width below gives 1 as well.
    EXPECT_EQ(CalcBarWidth(800, 60, Day), 1);
    EXPECT_EQ(CalcBarWidth(800, 0, 10 * Second), 14);
    EXPECT_EQ(CalcBarWidth(800, 60, 0), 1);
    EXPECT_EQ(CalcBarWidth(0, 60, Minute), 1);

    // The width is multiplied by the second argument over the third, which keeps the number of
    // bars in view: 30 x 300 / 60 = 150. The last argument replaces a scale of 0, so the next two
    // are 30 x 60 / 3 and 30 x 3 / 60.
    EXPECT_NEAR(TimeScaleChartWidth(30 * Minute, 300, 60, 3) / Minute, 150, 1e-9);
    EXPECT_NEAR(TimeScaleChartWidth(30 * Minute, 60, 0, 3) / Minute, 600, 1e-9);
    EXPECT_NEAR(TimeScaleChartWidth(30 * Minute, 0, 60, 3) / Minute, 1.5, 1e-9);
}

} // namespace
