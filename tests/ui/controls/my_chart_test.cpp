/*
 * Tests the chart itself, from its arithmetic up to its pixels. Tables of inputs and results pin
 * down the nice numbers and scales, axis tests check ranges, mapping and refused changes without
 * showing a window, and paint tests probe a shown chart. The last groups compare the chart's own
 * drawing shortcuts, the dropping of repeated points and the direct canvas, with plain QPainter
 * output, which serves as the reference. Those comparisons demand equal pixels, and further checks
 * make sure that something was dropped or painted at all.
 */
#include <ui/controls/my_chart.h>

#include <ui/controls/color_helpers.h>
#include <ui/controls/my_chart_series.h>

#include <model/date_time.h>

#include <gtest/gtest.h>

#include <QPainter>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <set>

namespace {

struct TOneValue {
    double In;
    double Out;
};

// The result is -1, 0 or 1. The tolerance grows with the numbers: 1e-7 is noise beside 1e6, yet
// 1e-9 beside 1 is a difference. Near zero an absolute limit takes over, so 1e-13 equals 0.
TEST(MyChartArithmetic, CompareValueAllowsRelativeAndAbsoluteNoise)
{
    EXPECT_EQ(CompareValue(1, 1 + 1e-13), 0);
    EXPECT_EQ(CompareValue(1e-13, 0), 0);
    EXPECT_EQ(CompareValue(1e6, 1e6 + 1e-7), 0);
    EXPECT_EQ(CompareValue(1, 1 + 1e-9), -1);
    EXPECT_EQ(CompareValue(2, 1), 1);
    EXPECT_EQ(CompareValue(-1, 1), -1);
}

TEST(MyChartArithmetic, NiceCeilIsTheNextNiceNumberAbove)
{
    // Nice numbers are 1, 2, 2.5 and 5 times a power of ten. The result lies above even for a
    // number that is nice already, so 1 gives 2, while 0 stays 0. Above a negative number means
    // nearer to zero. Only the first entry names its type, which is enough for the list's type to
    // be deduced.
    for (const TOneValue& c :
        {TOneValue {1, 2}, {2, 2.5}, {7, 10}, {0.3, 0.5}, {100, 200}, {0, 0}, {-0.3, -0.25}})
        EXPECT_DOUBLE_EQ(NiceCeil(c.In), c.Out) << c.In;
}

TEST(MyChartArithmetic, NiceFloorIsTheNiceNumberAtOrBelow)
{
    // Unlike NiceCeil it keeps a number that is nice already: 1, 2 and 10 come back unchanged.
    // Below -0.3 lies -0.5, further from zero.
    for (const TOneValue& c : {TOneValue {1, 1}, {1.75, 1}, {3, 2.5}, {0.09, 0.05}, {-0.3, -0.5},
             {2, 2}, {0.3, 0.25}, {10, 10}, {0, 0}})
        EXPECT_DOUBLE_EQ(NiceFloor(c.In), c.Out) << c.In;
}

TEST(MyChartArithmetic, NiceRoundIsTheNearestNiceNumber)
{
    // A number half way goes up: 1.5 gives 2, 3.75 gives 5 and 7.5 gives 10, while 7.4 still gives
    // 5.
    for (const TOneValue& c : {TOneValue {0.5, 0.5}, {1.4, 1}, {1.5, 2}, {2.2, 2}, {2.3, 2.5},
             {3.75, 5}, {7.4, 5}, {7.5, 10}})
        EXPECT_DOUBLE_EQ(NiceRound(c.In), c.Out) << c.In;
}

TEST(MyChartArithmetic, CalcNiceScaleEnclosesTheRange)
{
    struct TCase {
        int Ticks;
        double Min, Max;
        double First, Step, Last;
    };
    // The tick count is a wish, not a promise: 5 ticks for 0 .. 7 give a step of 1 and eight
    // positions. A range without span still gets a usable step, 0.1 from 2 and 0.5 around zero.
    // For -7 .. 13 the ends move outwards to -10 and 20.
    for (const TCase& c : {TCase {5, 0, 7, 0, 1, 7}, {6, 1.53, 1.98, 1.5, 0.05, 2.0},
             {5, 2, 2, 2, 0.1, 2.5}, {5, 0, 0, -1, 0.5, 1}, {3, -7, 13, -10, 10, 20}}) {
        const TNiceScale scale = CalcNiceScale(c.Ticks, c.Min, c.Max);
        // Compared with a tolerance, since steps such as 0.05 have no exact binary form.
        EXPECT_NEAR(scale.First, c.First, 1e-12) << c.Min << ".." << c.Max;
        EXPECT_NEAR(scale.Step, c.Step, 1e-12) << c.Min << ".." << c.Max;
        EXPECT_NEAR(scale.Last, c.Last, 1e-12) << c.Min << ".." << c.Max;
    }
}

TEST(MyChartArithmetic, NiceDateTimeStepTakesTheTableOrRoundsSeconds)
{
    // The table is in seconds and the function works in days, hence the division and
    // multiplication. 45 lies half way between 30 and 60 and goes up, 44 goes down, and 9 days
    // come to one week.
    for (const TOneValue& c : {TOneValue {45, 60}, {120, 120}, {44, 30}, {0.5, 0.5}, {0.3, 0.25},
             {5000, 3600}, {86400 * 9.0, 86400 * 7.0}, {1e9, 1e9}})
        EXPECT_NEAR(NiceDateTimeStep(c.In / SecsPerDay) * SecsPerDay, c.Out, 1e-6) << c.In;
    // Below a second the step is rounded as a plain number of seconds and not looked up.
    EXPECT_DOUBLE_EQ(NiceDateTimeStep(0.5 / SecsPerDay), NiceRound(0.5) / SecsPerDay);
}

TEST(MyChartArithmetic, DateTimeTicksFallOnWholeStepsFromMidnight)
{
    const double day = EncodeDate(2026, 12, 14);
    // The span is 283 seconds, about 47 for each of 6 ticks, which gives steps of a minute. The
    // ticks start at 10:00:00, before the range, and end at 10:05:00, after it.
    const TNiceScale scale
        = CalcNiceDateTimeScale(6, day + EncodeTime(10, 0, 7, 0), day + EncodeTime(10, 4, 50, 0));
    EXPECT_NEAR(scale.Step * SecsPerDay, 60, 1e-6);
    // Allows more than the step does, because subtracting the day leaves the rounding error of a
    // much larger number.
    EXPECT_NEAR((scale.First - day) * SecsPerDay, 10 * 3600, 1e-3);
    EXPECT_NEAR((scale.Last - day) * SecsPerDay, 10 * 3600 + 300, 1e-3);
}

TEST(MyChartArithmetic, FarAndUndefinedPositionsAreHeldOnTheScreenSide)
{
    // The first argument is the position and the second the answer when it is not a number. Huge
    // and infinite positions are held at a million pixels, since converting them to int would be
    // undefined. Halves go to the even pixel: 32.5 to 32 and 33.5 to 34.
    EXPECT_EQ(TAxisMap::RoundPixel(1e300, 5), 1000000);
    EXPECT_EQ(TAxisMap::RoundPixel(-std::numeric_limits<double>::infinity(), 5), -1000000);
    EXPECT_EQ(TAxisMap::RoundPixel(std::nan(""), 5), 5);
    EXPECT_EQ(TAxisMap::RoundPixel(32.5, 0), 32);
    EXPECT_EQ(TAxisMap::RoundPixel(33.5, 0), 34);
}

// ---- Axes

struct MyChartAxisTest : ::testing::Test {
    // A new chart for each test, never shown, as mapping needs only its size.
    std::unique_ptr<TMyChart> Chart = std::make_unique<TMyChart>();
};

TEST_F(MyChartAxisTest, NewChartHasTwoVisibleStandardAxesAndTheSpecifiedLayout)
{
    const TMyChart& c = *Chart;
    // The size and the margins leave a plot of 320 - 32 - 16 = 272 by 240 - 16 - 24 = 200 pixels,
    // the numbers behind the coordinates used further on.
    EXPECT_EQ(c.size(), QSize(320, 240));
    EXPECT_EQ(c.MarginLeft(), 32);
    EXPECT_EQ(c.MarginRight(), 16);
    EXPECT_EQ(c.MarginTop(), 16);
    EXPECT_EQ(c.MarginBottom(), 24);
    EXPECT_EQ(c.Color(), clWhite);
    EXPECT_TRUE(c.LeftAxis()->Visible() && c.BottomAxis()->Visible());
    EXPECT_FALSE(c.TopAxis()->Visible() || c.RightAxis()->Visible());
    EXPECT_TRUE(c.BottomAxis()->Horizontal() && c.TopAxis()->Horizontal());
    EXPECT_FALSE(c.LeftAxis()->Horizontal() || c.RightAxis()->Horizontal());
    EXPECT_TRUE(c.TopAxis()->OtherSide() && c.RightAxis()->OtherSide());
    for (const TMyChartAxis* axis : c.AllAxes()) {
        EXPECT_EQ(axis->MyChart(), Chart.get());
        EXPECT_EQ(axis->Min(), 0);
        // The default range is already the minimal span of 1e-10, so even a new axis has something
        // to divide by.
        EXPECT_EQ(axis->Max(), 1e-10);
        EXPECT_EQ(axis->AxisMode(), amManualMinMax);
        EXPECT_EQ(axis->LabelsFont().pixelSize(), 11);
        EXPECT_EQ(axis->ValueFormat(), QStringLiteral("0.###"));
        EXPECT_EQ(axis->DateTimeFormat(), QStringLiteral("hh:nn:ss"));
    }
    EXPECT_EQ(c.SeriesCount(), 0);
    EXPECT_EQ(c.CustomAxes()->Count(), 0);
}

TEST_F(MyChartAxisTest, SetMinMaxOrdersAndKeepsAMinimalSpan)
{
    TMyChartAxis* axis = Chart->LeftAxis();
    // Bounds in the wrong order are swapped, not refused.
    axis->SetMinMax(5, 3);
    EXPECT_EQ(axis->Min(), 3);
    EXPECT_EQ(axis->Max(), 5);
    axis->SetMinMax(2, 2);
    EXPECT_EQ(axis->Min(), 2);
    // Equal bounds are pushed apart by 1e-10, which keeps the span from being zero.
    EXPECT_DOUBLE_EQ(axis->Max(), 2 + 1e-10);
    axis->SetMax(9);
    EXPECT_EQ(axis->Max(), 9);
    axis->SetMin(4);
    EXPECT_EQ(axis->Min(), 4);
    // A bound past the other one takes the other along, so that a range
    // read bound by bound arrives whole.
    axis->SetMin(20);
    axis->SetMax(30);
    EXPECT_EQ(axis->Min(), 20);
    EXPECT_EQ(axis->Max(), 30);
    // The same the other way round: a maximum below the minimum pulls the minimum down to it and
    // ends just above.
    axis->SetMax(-3);
    EXPECT_EQ(axis->Min(), -3);
    EXPECT_DOUBLE_EQ(axis->Max(), -3 + 1e-10);
}

TEST_F(MyChartAxisTest, AutomaticAxesIgnoreManualRanges)
{
    TMyChartAxis* axis = Chart->LeftAxis();
    axis->SetAxisMode(amAutoMinMax);
    // None of the three setters has any effect: the range stays the one fitted to no data, -0.01
    // .. 0.01.
    axis->SetMinMax(5, 3);
    axis->SetMin(-4);
    axis->SetMax(40);
    EXPECT_DOUBLE_EQ(axis->Min(), -0.01);
    EXPECT_DOUBLE_EQ(axis->Max(), 0.01);
}

TEST_F(MyChartAxisTest, EmptyAutomaticAxisSpansASmallAmountOrTwoSeconds)
{
    Chart->LeftAxis()->SetAxisMode(amAutoMinMaxVisible);
    EXPECT_DOUBLE_EQ(Chart->LeftAxis()->Min(), -0.01);
    EXPECT_DOUBLE_EQ(Chart->LeftAxis()->Max(), 0.01);
    Chart->BottomAxis()->SetDateTime(true);
    // Set after SetDateTime, so the fit already knows the values are times and opens one second on
    // either side in place of 0.01.
    Chart->BottomAxis()->SetAxisMode(amAutoMinMax);
    EXPECT_DOUBLE_EQ(Chart->BottomAxis()->Min(), -OneSecond);
    EXPECT_DOUBLE_EQ(Chart->BottomAxis()->Max(), OneSecond);
}

TEST_F(MyChartAxisTest, PositionsAreHeldToPercentages)
{
    TMyChartAxis* axis = Chart->LeftAxis();
    // Values outside 0 .. 100 are held at the nearer end.
    axis->SetStartPosition(150);
    EXPECT_EQ(axis->StartPosition(), 100);
    axis->SetStartPosition(-5);
    EXPECT_EQ(axis->StartPosition(), 0);
    axis->SetEndPosition(101);
    EXPECT_EQ(axis->EndPosition(), 100);
}

TEST_F(MyChartAxisTest, RefusedChangesRaiseTheirMessagesAndChangeNothing)
{
    // Runs a change that has to be refused and compares the message. An exception of any other
    // type is not caught here and fails the test by itself.
    const auto expectMessage = [](const auto& change, const char16_t* message) {
        try {
            change();
            ADD_FAILURE() << "no exception";
        } catch (const EMyChartException& e) {
            EXPECT_EQ(e.Message(), QString::fromUtf16(message));
        }
    };
    TMyChartAxis* bottom = Chart->BottomAxis();
    // What is visible is decided by the horizontal range, so a horizontal axis cannot in turn be
    // fitted to the visible points.
    expectMessage([&] { bottom->SetAxisMode(amAutoMinMaxVisible); }, SMyChartHorzVisible);
    expectMessage(
        [&] { bottom->SetAxisMode(amAutoMinMaxVisibleSymmetric); }, SMyChartHorzVisibleSymmetric);
    // A refused change must leave the old mode in place, so the check has to come before anything
    // is stored.
    EXPECT_EQ(bottom->AxisMode(), amManualMinMax);
    expectMessage([&] { bottom->SetHorizontal(false); }, SMyChartDefaultAxes);
    expectMessage([&] { Chart->LeftAxis()->SetHorizontal(true); }, SMyChartDefaultAxes);
    expectMessage([&] { Chart->LeftAxis()->SetOtherSide(true); }, SMyChartDefaultAxes);
    expectMessage([&] { Chart->TopAxis()->SetOtherSide(false); }, SMyChartDefaultAxes);
    EXPECT_TRUE(bottom->Horizontal());
    EXPECT_FALSE(Chart->LeftAxis()->OtherSide());
    // Custom axes may turn and move.
    TMyChartAxis* custom = Chart->CustomAxes()->Add();
    custom->SetHorizontal(true);
    custom->SetOtherSide(true);
    EXPECT_TRUE(custom->Horizontal() && custom->OtherSide());
    // An axis outside any chart has no plot to map into, so mapping throws.
    TMyChartAxis loose;
    expectMessage([&] { loose.ChartToScreen(1); }, SMyChartNoChart);
}

TEST_F(MyChartAxisTest, MappingFollowsMarginsOffsetsAndPositions)
{
    TMyChartAxis* bottom = Chart->BottomAxis();
    bottom->SetMinMax(0, 100);
    bottom->SetMinOffset(10);
    bottom->SetMaxOffset(6);
    // 320 - 16 - 32 - 16 = 256 pixels from x = 42.
    EXPECT_DOUBLE_EQ(bottom->ChartToScreen2(0), 42);
    EXPECT_DOUBLE_EQ(bottom->ChartToScreen2(100), 298);
    EXPECT_DOUBLE_EQ(bottom->ChartToScreen2(50), 170);
    // The axis now starts half way along its 256 pixels, at 42 + 128 = 170, and squeezes its whole
    // range into the remaining 128. The value 50 then lies at 170 + 64 = 234.
    bottom->SetStartPosition(50);
    EXPECT_DOUBLE_EQ(bottom->ChartToScreen2(0), 170);
    EXPECT_DOUBLE_EQ(bottom->ChartToScreen2(50), 234);
    double lo = 0;
    double hi = 0;
    // The padded range turns the offsets back into values: at 100 / 128 units a pixel, 10 pixels
    // reach down to -7.8125 and 6 pixels up to 104.6875.
    ASSERT_TRUE(bottom->GetPaddedRange(lo, hi));
    EXPECT_DOUBLE_EQ(lo, 0 - 100.0 * 10 / 128);
    EXPECT_DOUBLE_EQ(hi, 100 + 100.0 * 6 / 128);

    TMyChartAxis* left = Chart->LeftAxis();
    left->SetMinMax(0, 10);
    left->SetMaxOffset(5);
    left->SetMinOffset(3);
    // 240 - 24 - 16 - 8 = 192 pixels from y = 21, values growing upwards.
    EXPECT_DOUBLE_EQ(left->ChartToScreen2(0), 213);
    EXPECT_DOUBLE_EQ(left->ChartToScreen2(10), 21);
    EXPECT_EQ(left->ChartToScreen(5), 117);
    // Vertical positions count from the top, so ending at 50 percent keeps the upper half: 0 moves
    // up to 21 + 96 = 117, while 10 stays at 21.
    left->SetEndPosition(50);
    EXPECT_EQ(left->ChartToScreen(0), 117);
    EXPECT_EQ(left->ChartToScreen(10), 21);
}

TEST_F(MyChartAxisTest, MappingRoundsHalvesToEven)
{
    TMyChartAxis* bottom = Chart->BottomAxis();
    // One unit is exactly one pixel here, so 0.5 falls on 32.5 and 1.5 on 33.5, and both round to
    // the even neighbour.
    bottom->SetMinMax(0, 272);
    EXPECT_EQ(bottom->ChartToScreen(0.5), 32);
    EXPECT_EQ(bottom->ChartToScreen(1.5), 34);
}

TEST_F(MyChartAxisTest, FarAndUndefinedValuesAreClampedNotConverted)
{
    TMyChartAxis* left = Chart->LeftAxis(); // 0 .. 1e-10
    // Values grow upwards on a vertical axis, so a huge value is held at the negative limit, far
    // above the plot.
    EXPECT_EQ(left->ChartToScreen(1e300), -1000000);
    EXPECT_EQ(left->ChartToScreen(-1e300), 1000000);
    // Not a number maps to the row of the axis minimum.
    EXPECT_EQ(left->ChartToScreen(std::nan("")), 216);
    TMyChartAxis* bottom = Chart->BottomAxis();
    // Doubles near 1e12 lie about 1e-4 apart, so adding the minimal 1e-10 changes nothing and the
    // span really is zero. Mapping must still give usable pixels: the minimum at the plot's edge,
    // a larger value at the limit.
    bottom->SetMinMax(1e12, 1e12); // the span is lost beside the minimum
    EXPECT_EQ(bottom->Max() - bottom->Min(), 0);
    EXPECT_EQ(bottom->ChartToScreen(2e12), 1000000);
    EXPECT_EQ(bottom->ChartToScreen(1e12), 32);
}

TEST_F(MyChartAxisTest, LabelsFollowTheNumberOrDateTimePattern)
{
    TMyChartAxis* axis = Chart->LeftAxis();
    // Up to three decimals are shown, rounded, and none where there are none: 2 has no trailing
    // point.
    EXPECT_EQ(axis->FormatLabel(1.23456), QStringLiteral("1.235"));
    EXPECT_EQ(axis->FormatLabel(2), QStringLiteral("2"));
    axis->SetDateTime(true);
    EXPECT_EQ(
        axis->FormatLabel(EncodeDateTime(2026, 12, 14, 9, 5, 7, 0)), QStringLiteral("09:05:07"));
}

TEST_F(MyChartAxisTest, TicksKeepTheirLabelsApart)
{
    // Serves only to measure text: CalcTicks needs a painter with the label font, and nothing on
    // this image is looked at.
    QImage image(10, 10, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setFont(Chart->BottomAxis()->LabelsFont());
    TMyChartAxis* bottom = Chart->BottomAxis();
    bottom->SetMinMax(0, 1000);
    const TNiceScale scale = bottom->CalcTicks(painter, 0, 1000);
    // The widest label, 1000, plus two more characters as the gap. Neighbouring ticks must be at
    // least this far apart, or their labels would run together.
    const int width = painter.fontMetrics().horizontalAdvance(QStringLiteral("1000W1"));
    EXPECT_GE(bottom->ChartToScreen(scale.First + scale.Step) - bottom->ChartToScreen(scale.First),
        width);
    EXPECT_LE(scale.First, 0);
    // Twice the width takes a finer step.
    Chart->resize(640, 240);
    const TNiceScale wider = bottom->CalcTicks(painter, 0, 1000);
    EXPECT_LT(wider.Step, scale.Step);
}

TEST_F(MyChartAxisTest, ScreenScalingScalesMarginsOffsetsAndFonts)
{
    Chart->BottomAxis()->SetMinOffset(5);
    // The arguments are a ratio, 2 to 1, so everything measured in pixels doubles: margins,
    // offsets and the font size from 11 to 22.
    Chart->ChangeScale(2, 1);
    EXPECT_EQ(Chart->MarginLeft(), 64);
    EXPECT_EQ(Chart->MarginBottom(), 48);
    EXPECT_EQ(Chart->BottomAxis()->MinOffset(), 10);
    EXPECT_EQ(Chart->LeftAxis()->LabelsFont().pixelSize(), 22);
    // Equal arguments mean a ratio of one and must not change anything.
    Chart->ChangeScale(3, 3);
    EXPECT_EQ(Chart->MarginLeft(), 64);
}

// ---- Pixels of the whole chart (kept clear of label texts, so fonts do not
// matter)

struct MyChartPaintTest : ::testing::Test {
    // Shown before each test, so the chart has usually drawn a picture already. Tests compare the
    // picture count with a value read beforehand and never with a fixed number.
    MyChartPaintTest()
    {
        Chart->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(Chart.get()));
    }
    QImage Shown() { return Chart->grab().toImage(); }

    std::unique_ptr<TMyChart> Chart = std::make_unique<TMyChart>();
};

QRgb ChartRgb(TColor color)
{
    return ToQColor(color).rgb();
}

TEST_F(MyChartPaintTest, NewChartShowsBorderFrameAxisLinesAndTicks)
{
    const QImage image = Shown();
    const QRgb black = ChartRgb(clBlack);
    const QRgb white = ChartRgb(clWhite);
    // Border round the control, frame round the plot (x 32 .. 304, y 16 .. 216).
    for (const QPoint p : {QPoint(0, 0), QPoint(319, 239), QPoint(160, 0), QPoint(0, 120),
             QPoint(32, 100), QPoint(304, 100), QPoint(100, 16), QPoint(100, 216)})
        EXPECT_EQ(image.pixel(p), black) << p.x() << "," << p.y();
    for (const QPoint p : {QPoint(5, 5), QPoint(100, 100), QPoint(310, 100), QPoint(33, 17)})
        EXPECT_EQ(image.pixel(p), white) << p.x() << "," << p.y();

    // Major ticks four pixels long below the bottom edge, where the nice
    // scale puts them; row 219 holds no minor tick (two pixels) and no label.
    QImage probe(1, 1, QImage::Format_RGB32);
    QPainter painter(&probe);
    painter.setFont(Chart->BottomAxis()->LabelsFont());
    const TMyChartAxis* bottom = Chart->BottomAxis();
    const TNiceScale scale = bottom->CalcTicks(painter, bottom->Min(), bottom->Max());
    std::set<int> expected;
    // The scale may start before the range and end after it, so only ticks inside are expected.
    // CompareValue forgives the error that builds up with each added step and would otherwise lose
    // a tick lying exactly on the maximum.
    for (double t = scale.First; CompareValue(t, bottom->Max()) <= 0; t += scale.Step)
        if (CompareValue(t, bottom->Min()) >= 0)
            expected.insert(bottom->ChartToScreen(t));
    // Without at least two expected ticks the comparison below would prove little.
    ASSERT_GE(expected.size(), 2U);
    std::set<int> shown;
    // Left of x = 27 stand the left axis's labels, at 319 the border.
    for (int x = 27; x < 319; ++x)
        if (image.pixel(x, 219) == black)
            shown.insert(x);
    EXPECT_EQ(shown, expected);
    // Left ticks end just outside the frame.
    int leftTicks = 0;
    // Column 29 lies three pixels outside the frame at 32. Only a minimum count is asked, as the
    // number of ticks depends on the height of the label font.
    for (int y = 17; y < 216; ++y)
        leftTicks += image.pixel(29, y) == black;
    EXPECT_GE(leftTicks, 2);
}

TEST_F(MyChartPaintTest, RangeNarrowerThanItsNumbersPrecisionStillDraws)
{
    // Steps below half a unit of the last place no longer move a tick on.
    Chart->LeftAxis()->SetMinMax(1e6, std::nextafter(1e6, 2e6));
    const int drawn = Chart->PictureCount();
    const QImage image = Shown();
    EXPECT_EQ(Chart->PictureCount(), drawn + 1);
    EXPECT_EQ(image.pixel(32, 100), ChartRgb(clBlack));
}

TEST_F(MyChartPaintTest, PlotOfNoSizeDrawsOnlyTheOuterRectangle)
{
    // The margins add up to 400 pixels on a chart 320 wide, which leaves a negative plot width.
    Chart->SetMarginLeft(200);
    Chart->SetMarginRight(200);
    Chart->update();
    const QImage image = Shown();
    EXPECT_EQ(image.pixel(0, 0), ChartRgb(clBlack));
    int dark = 0;
    // Covers everything inside the one-pixel border, so a stray frame, tick or label would be
    // counted.
    for (int y = 1; y < 239; ++y)
        for (int x = 1; x < 319; ++x)
            dark += image.pixel(x, y) != ChartRgb(clWhite);
    EXPECT_EQ(dark, 0);
}

TEST_F(MyChartPaintTest, GridLinesCrossThePlotAtTheTicks)
{
    Chart->LeftAxis()->SetMinMax(0, 100);
    Chart->LeftAxis()->Grid()->SetStyle(TMyChartGrid::psSolid);
    Chart->LeftAxis()->Grid()->SetColor(clRed);
    const QImage image = Shown();
    const int y = Chart->LeftAxis()->ChartToScreen(50);
    // The line fills the plot from the first column inside the frame to the last, and the frame
    // keeps its own colour at 304.
    EXPECT_EQ(image.pixel(33, y), ChartRgb(clRed));
    EXPECT_EQ(image.pixel(303, y), ChartRgb(clRed));
    EXPECT_EQ(image.pixel(304, y), ChartRgb(clBlack));
}

TEST_F(MyChartPaintTest, UnchangedChartReusesItsPicture)
{
    // Makes sure that a current picture exists before the count is read, or the next Shown might
    // draw for another reason.
    Shown();
    const int drawn = Chart->PictureCount();
    Shown();
    EXPECT_EQ(Chart->PictureCount(), drawn);
    // Margins and colours only mark the picture stale.
    Chart->SetColor(clYellow);
    const QImage image = Shown();
    EXPECT_EQ(Chart->PictureCount(), drawn + 1);
    EXPECT_EQ(image.pixel(100, 100), ChartRgb(clYellow));
    Chart->resize(300, 200);
    Shown();
    EXPECT_EQ(Chart->PictureCount(), drawn + 2);
    // The picture is kept in device pixels, so on a screen with a ratio of 2 it would be 600 x
    // 400.
    EXPECT_EQ(Chart->Picture().size(), QSize(300, 200) * Chart->devicePixelRatio());
}

TEST_F(MyChartPaintTest, CustomAxisSharesThePlotByPosition)
{
    TMyChartAxis* volumes = Chart->CustomAxes()->Add();
    volumes->SetStartPosition(75);
    volumes->SetMinMax(0, 10);
    // The lower quarter: 200 pixels from y = 16, 150 .. 200 below the top.
    EXPECT_EQ(volumes->ChartToScreen(10), 166);
    EXPECT_EQ(volumes->ChartToScreen(0), 216);
    volumes->SetVisible(true);
    volumes->SetAxisColor(clRed);
    volumes->SetTickColor(clRed);
    // Removes the minor ticks, so that the red pixel at column 29 can only come from a major one.
    volumes->SetMinorTickCount(0);
    const QImage image = Shown();
    // Its axis line runs on the left edge over its own part only.
    EXPECT_EQ(image.pixel(32, 180), ChartRgb(clRed));
    // Row 120 lies above the axis's start at 166, where only the black frame shows.
    EXPECT_EQ(image.pixel(32, 120), ChartRgb(clBlack));
    EXPECT_EQ(image.pixel(29, 216), ChartRgb(clRed));
}

} // namespace

namespace {

// A line of many points a few to a pixel column, as a long series squeezed
// into its chart gives: runs of repeated points, also at both ends, and some
// beyond the picture's edge.
std::vector<QPoint> CrowdedChartPath(unsigned seed)
{
    // Plain remainders of the engine's numbers are used from here on, because the standard fixes
    // the output of mt19937 for a given seed. Each seed therefore gives the same path everywhere.
    std::mt19937 random(seed);
    std::vector<QPoint> points {QPoint(3, 40), QPoint(3, 40), QPoint(3, 40)};
    int x = 3;
    int y = 40;
    for (int i = 0; i < 600; ++i) {
        // X moves on in one step of five, so about five points share a column, and 600 steps cross
        // roughly 120 of the picture's 160 columns.
        if (random() % 5 == 0)
            ++x;
        // Four of the seven outcomes leave y alone. Together with a resting x that repeats about
        // 4/5 * 4/7, or 46 percent, of the points.
        const unsigned move = random() % 7;
        if (move == 0)
            y += 1;
        else if (move == 1)
            y -= 1;
        else if (move == 2)
            y += static_cast<int>(random() % 31) - 15;
        // The picture has 80 rows, so the line can leave it by ten rows above and below.
        y = std::clamp(y, -10, 90);
        points.emplace_back(x, y);
    }
    points.push_back(points.back());
    points.push_back(points.back());
    return points;
}

// Draws without antialiasing, the painter's default, so that two drawings can be compared for
// equality pixel by pixel.
QImage DrawnChartPath(const std::vector<QPoint>& points, const QPen& pen, bool polygon)
{
    QImage image(160, 80, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(pen);
    if (polygon) {
        painter.setBrush(QColor(0, 160, 0));
        painter.drawPolygon(points.data(), static_cast<int>(points.size()));
    } else {
        painter.drawPolyline(points.data(), static_cast<int>(points.size()));
    }
    return image;
}

TEST(MyChartPrimitives, RepeatedPointsDroppedDrawTheSamePixels)
{
    struct TCase {
        int Width;
        Qt::PenCapStyle Cap;
        bool Polygon;
    };
    // Width 0 is Qt's cosmetic one-pixel pen. The caps matter because a repeated point at either
    // end can change how a line is finished there.
    const TCase cases[] = {{0, Qt::SquareCap, false}, {1, Qt::SquareCap, false},
        {1, Qt::FlatCap, false}, {2, Qt::SquareCap, false}, {3, Qt::RoundCap, false},
        {0, Qt::SquareCap, true}, {1, Qt::SquareCap, true}, {2, Qt::SquareCap, true}};
    for (unsigned seed = 1; seed <= 6; ++seed) {
        const std::vector<QPoint> all = CrowdedChartPath(seed);
        std::vector<QPoint> fewer = all;
        DropRepeatedChartPoints(fewer);
        // At least a tenth of the points must go, otherwise the drawings would match only because
        // nothing had been dropped.
        ASSERT_LT(fewer.size(), all.size() * 9 / 10) << seed;
        ASSERT_EQ(fewer.front(), all.front());
        ASSERT_EQ(fewer.back(), all.back());
        for (const TCase& c : cases) {
            QPen pen(QColor(200, 0, 0));
            pen.setWidth(c.Width);
            pen.setCapStyle(c.Cap);
            EXPECT_EQ(DrawnChartPath(fewer, pen, c.Polygon), DrawnChartPath(all, pen, c.Polygon))
                << "seed " << seed << " width " << c.Width << " cap " << c.Cap << " polygon "
                << c.Polygon;
        }
    }
}

TEST(MyChartPrimitives, RepeatedPointsKeepShortPathsWhole)
{
    // Three equal points are too short a path to thin out and stay as they are.
    std::vector<QPoint> three {QPoint(1, 1), QPoint(1, 1), QPoint(1, 1)};
    DropRepeatedChartPoints(three);
    EXPECT_EQ(three.size(), 3u);
    // Inner repeats shrink to one point, but the first two and the last two points stay even when
    // equal: of seven points five remain, with only (2, 2) losing its twin and (1, 1) its third
    // copy.
    std::vector<QPoint> path {QPoint(1, 1), QPoint(1, 1), QPoint(1, 1), QPoint(2, 2),
        QPoint(2, 2), QPoint(3, 3), QPoint(3, 3)};
    DropRepeatedChartPoints(path);
    EXPECT_EQ(path,
        (std::vector<QPoint> {QPoint(1, 1), QPoint(1, 1), QPoint(2, 2), QPoint(3, 3), QPoint(3, 3)}));
}

} // namespace

namespace {

// Polygons as a long line's stretches beyond a row give them, and others of
// every slope.
std::vector<QPoint> CanvasPolygon(unsigned seed)
{
    std::vector<QPoint> points = CrowdedChartPath(seed);
    std::mt19937 random(seed);
    // The seed chooses the shape. Multiples of four keep the crowded path as it is, and the others
    // turn it into a filled stretch, a wild zigzag or a small polygon.
    switch (seed % 4) {
    case 1:
        // Cuts the path off at row 40 and then anchors both ends there, which gives the area
        // between a line and a level, with many flat stretches along that row.
        for (QPoint& point : points)
            point.setY(std::min(point.y(), 40));
        points.insert(points.begin(), QPoint(points.front().x(), 40));
        points.emplace_back(points.back().x(), 40);
        break;
    case 2:
        // Random columns 0 .. 160 make edges of every slope that cross each other many times.
        // Column 160 is one past the picture's last.
        for (QPoint& point : points)
            point.setX(static_cast<int>(random() % 161));
        break;
    case 3:
        // Leaves three to seven corners, with rows from -20 to 99, so edges also enter from above
        // and below.
        points.resize(3 + seed % 5);
        for (QPoint& point : points)
            point = QPoint(static_cast<int>(random() % 161), static_cast<int>(random() % 120) - 20);
        break;
    default:
        break;
    }
    return points;
}

// Returns a count and not just equality, so that a failure tells how far apart the images are.
// Both must have the same size, as the loops follow the first one.
int DifferentPixels(const QImage& a, const QImage& b)
{
    int differ = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differ += a.pixel(x, y) != b.pixel(x, y);
    return differ;
}

TEST(MyChartPrimitives, CanvasDrawsThePixelsOfThePainter)
{
    const QColor pen(200, 0, 0);
    const QColor brush(0, 160, 0);
    // Counts fill pixels over all the pictures, to show at the end that the polygons really had an
    // inside to compare.
    int filled = 0;
    for (unsigned seed = 1; seed <= 16; ++seed) {
        const std::vector<QPoint> points = CanvasPolygon(seed);
        std::vector<QLine> lines;
        for (std::size_t i = 1; i < points.size(); ++i)
            lines.emplace_back(points[i - 1], points[i]);
        // A null rectangle stands for no clipping, so each polygon is drawn once freely and once
        // cut to a part of the picture.
        for (const QRect clip : {QRect(), QRect(20, 10, 100, 50)}) {
            QImage direct(160, 80, QImage::Format_RGB32);
            direct.fill(Qt::white);
            QImage painted = direct;
            {
                QPainter painter(&direct);
                // The clip has to be set before the canvas is made from the painter.
                if (!clip.isNull())
                    painter.setClipRect(clip);
                TChartCanvas canvas(painter);
                // Required, because a canvas that cannot write directly leaves the work to the
                // painter, and the test would then compare the painter with itself.
                ASSERT_TRUE(canvas.Usable(pen));
                canvas.Polygon(points, pen, brush);
                canvas.Lines(lines, Qt::blue);
            }
            {
                QPainter painter(&painted);
                if (!clip.isNull())
                    painter.setClipRect(clip);
                // Width 0 is the cosmetic pen, one pixel wide, which is what the canvas has to
                // match.
                painter.setPen(QPen(pen, 0));
                painter.setBrush(brush);
                painter.drawPolygon(points.data(), static_cast<int>(points.size()));
                painter.setPen(QPen(Qt::blue, 0));
                // The lines are drawn one by one, as the canvas receives them, and not as one
                // joined polyline.
                for (const QLine& line : lines)
                    painter.drawLine(line);
            }
            EXPECT_EQ(DifferentPixels(direct, painted), 0) << "seed " << seed << " clipped " << !clip.isNull();
            for (int y = 0; y < painted.height(); ++y)
                for (int x = 0; x < painted.width(); ++x)
                    filled += painted.pixel(x, y) == brush.rgb();
        }
    }
    EXPECT_GT(filled, 1000);
}

TEST(MyChartPrimitives, CanvasLeavesToThePainterWhatItCannotWrite)
{
    const std::vector<QPoint> beyond {QPoint(-5, 2), QPoint(30, 5), QPoint(10, 30)};
    const std::vector<QPoint> triangle {QPoint(2, 2), QPoint(30, 5), QPoint(10, 30)};
    struct TCase {
        const std::vector<QPoint>* Points;
        QColor Brush;
        bool Turned;
    };
    // Each case has one reason why direct writing will not do: a corner left of the image, a brush
    // that has to be blended, or a rotated painter.
    const TCase cases[] = {{&beyond, QColor(0, 160, 0), false},
        {&triangle, QColor(0, 160, 0, 128), false}, {&triangle, QColor(0, 160, 0), true}};
    for (const TCase& c : cases) {
        QImage direct(40, 40, QImage::Format_RGB32);
        direct.fill(Qt::white);
        QImage painted = direct;
        {
            QPainter painter(&direct);
            if (c.Turned)
                painter.rotate(10);
            // The temporary canvas is gone at the end of this statement, before the painter it
            // uses.
            TChartCanvas(painter).Polygon(*c.Points, Qt::red, c.Brush);
        }
        {
            QPainter painter(&painted);
            if (c.Turned)
                painter.rotate(10);
            painter.setPen(QPen(Qt::red, 0));
            painter.setBrush(c.Brush);
            painter.drawPolygon(c.Points->data(), static_cast<int>(c.Points->size()));
        }
        EXPECT_EQ(DifferentPixels(direct, painted), 0);
        // The pixel lies inside the polygon in all three cases, turned or not, so two blank images
        // cannot pass as equal.
        EXPECT_NE(painted.pixel(12, 12), qRgb(255, 255, 255));
    }
}

} // namespace
