/*
 * Checks the chart series classes against a real chart: points go in through AddXY, the axes map
 * them to pixels, and the grabbed picture is read back pixel by pixel. The fixtures build on
 * MyChartSeriesTest, whose fixed axis ranges let expected rows and columns be worked out by hand.
 * Other tests follow extents and axis fitting, the links among series, axes, charts and functions,
 * and the text streams. A chart shows its stored picture again until it is marked stale, so a test
 * that changes only stored colours has to call SetChanged before the next Shown.
 */
#include <ui/controls/my_chart_series.h>

#include <ui/controls/color_helpers.h>

#include <model/component_stream.h>
#include <model/exception.h>
#include <model/stream_class_registry.h>

#include <gtest/gtest.h>

#include <QPainter>
#include <QTest>

#include <memory>
#include <random>

namespace {

// Goes through QColor so that the result is an opaque QRgb, the form in which QImage::pixel
// reports a pixel and so directly comparable with it.
QRgb Rgb(TColor color)
{
    return ToQColor(color).rgb();
}

// A chart of 320 x 240 with its plot at x 32 .. 304, y 16 .. 216; the
// series belong to the fixture, as windows own theirs.
struct MyChartSeriesTest : ::testing::Test {
    // The ranges give 272 / 10 = 27.2 pixels per unit across and 200 / 100 = 2 pixels per unit
    // upwards. The point (5, 50) therefore lies at x = 32 + 136 = 168 and y = 216 - 100 = 116, the
    // pixel many tests probe.
    MyChartSeriesTest()
    {
        Chart->BottomAxis()->SetMinMax(0, 10);
        Chart->LeftAxis()->SetMinMax(0, 100);
    }

    // Ownership and membership are separate: Owner becomes the parent and deletes the series,
    // while SetMyChart only enters it in the chart. The returned pointer must not outlive Owner,
    // but a test may delete it early, since a QObject leaves its parent when it dies.
    template <typename T> T* Add()
    {
        auto* series = new T(Owner.get());
        series->SetMyChart(Chart.get());
        return series;
    }
    // Can be called again after each change: the window is shown and waited for once, and later
    // calls only grab. A window that is not exposed in time fails the test but does not stop it.
    QImage Shown()
    {
        if (!Chart->isVisible()) {
            Chart->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(Chart.get()));
        }
        return Chart->grab().toImage();
    }
    // Pixels of the colour inside the rectangle.
    static int Count(const QImage& image, const QRect& rect, TColor color)
    {
        int found = 0;
        // QRect's bottom() and right() are the last row and column inside, hence the <=.
        // QRect(164, 116, 9, 1) visits columns 164 .. 172, nine pixels. The rectangle must lie
        // within the image, as pixel() accepts no position outside it.
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                found += image.pixel(x, y) == Rgb(color);
        return found;
    }

    // Declared before Chart and so destroyed after it: at the end of each test the chart goes
    // first, while its series still exist. The series must therefore cope with losing their chart.
    std::unique_ptr<QObject> Owner = std::make_unique<QObject>();
    std::unique_ptr<TMyChart> Chart = std::make_unique<TMyChart>();
};

TEST_F(MyChartSeriesTest, NewSeriesSitsOnTheBottomAndLeftAxesAndDrawsNothing)
{
    // Taken before the series is added, so that the comparison at the end shows that an empty
    // series does not alter a single pixel.
    const QImage before = Shown();
    auto* series = Add<TMyChartLineSeries>();
    EXPECT_EQ(series->HorizAxis(), Chart->BottomAxis());
    EXPECT_EQ(series->VertAxis(), Chart->LeftAxis());
    EXPECT_EQ(series->Count(), 0);
    // An index of -1 stands for no visible point, while the extents of an empty series read as 0.
    EXPECT_EQ(series->FirstVisibleIndex(), -1);
    EXPECT_EQ(series->LastVisibleIndex(), -1);
    EXPECT_EQ(series->MinX(), 0);
    EXPECT_EQ(series->MaxY(), 0);
    EXPECT_EQ(series->Color(), clBlue);
    EXPECT_TRUE(series->Visible());
    EXPECT_FALSE(series->ShowLastValueMark());
    EXPECT_EQ(Chart->SeriesCount(), 1);
    EXPECT_EQ(Shown(), before);
}

TEST_F(MyChartSeriesTest, ArraysGrowByThousandsOrOneMarkerAtATime)
{
    auto* line = Add<TMyChartLineSeries>();
    // Inside an update the extents and the fitting wait for EndUpdate, so the loop does not refit
    // after each of its 1001 points.
    line->BeginUpdate();
    // One point more than a thousand: the first 1000 fill one block and the last one needs a
    // second, which makes the capacity 2000.
    for (int i = 0; i < 1001; ++i)
        line->AddXY(i, i);
    line->EndUpdate();
    EXPECT_EQ(line->Count(), 1001);
    EXPECT_EQ(line->Capacity(), 2000);
    line->Clear();
    EXPECT_EQ(line->Count(), 0);
    // Clear drops the points but keeps the storage, so refilling the series need not allocate
    // again.
    EXPECT_EQ(line->Capacity(), 2000);
    auto* markers = Add<TMyChartVLineSeries>();
    for (int i = 0; i < 3; ++i)
        markers->AddX(i);
    // Markers are expected to be few, so the capacity follows the count exactly: three markers,
    // room for three.
    EXPECT_EQ(markers->Capacity(), 3);
}

TEST_F(MyChartSeriesTest, VisibleRangeIsFoundByHalvingAndReachesOnePointBeyond)
{
    auto* line = Add<TMyChartLineSeries>();
    line->SetColor(clRed);
    // The X values ascend, which a search by halving depends on.
    for (const double x : {5, 10, 15, 20, 25})
        line->AddXY(x, 50);
    // Both ends count as inside: 10 at index 1 and 20 at index 3 lie exactly on the bounds. The
    // neighbours 5 and 25 map to x = -104 and x = 440, so the line reaches both edges of the plot
    // only if those two points are drawn as well.
    Chart->BottomAxis()->SetMinMax(10, 20);
    EXPECT_EQ(line->FirstVisibleIndex(), 1);
    EXPECT_EQ(line->LastVisibleIndex(), 3);
    EXPECT_EQ(line->MinXVisible(), 10);
    EXPECT_EQ(line->MaxXVisible(), 20);
    // The line runs from the point left of the plot to the one right of it
    // and is cut at the frame (y of 50 is 116).
    QImage image = Shown();
    EXPECT_EQ(image.pixel(33, 116), Rgb(clRed));
    EXPECT_EQ(image.pixel(303, 116), Rgb(clRed));
    // The frame lies over the line, so column 32 stays black although the line passes through it.
    EXPECT_EQ(image.pixel(32, 116), Rgb(clBlack));
    // Only "not red" is asked here, because the left axis puts its ticks on this side of the
    // frame.
    EXPECT_NE(image.pixel(31, 116), Rgb(clRed));
    EXPECT_EQ(image.pixel(305, 116), Rgb(clWhite));

    // The whole range lies past the last point at 25. No point is inside and no stretch of line
    // crosses it, so not one red pixel may appear.
    Chart->BottomAxis()->SetMinMax(30, 40);
    EXPECT_EQ(line->FirstVisibleIndex(), -1);
    EXPECT_EQ(line->LastVisibleIndex(), -1);
    EXPECT_EQ(Count(Shown(), QRect(0, 0, 320, 240), clRed), 0);
}

TEST_F(MyChartSeriesTest, OhlcPointsTakeTheirArgumentsOpenCloseHighLow)
{
    auto* ohlc = Add<TMyChartOHLCSeries>();
    // Five different numbers, so that any two swapped arguments would show. Low is 5 and High is 4
    // here, and both come back as given: the series does not put them in order.
    ohlc->AddXY(1, 2, 3, 4, 5);
    const TMyChartOHLCValue value = ohlc->GetValue(0);
    EXPECT_EQ(value.X, 1);
    EXPECT_EQ(value.Open, 2);
    EXPECT_EQ(value.Close, 3);
    EXPECT_EQ(value.High, 4);
    EXPECT_EQ(value.Low, 5);
    EXPECT_EQ(ohlc->GetOpen(0), 2);
    EXPECT_EQ(ohlc->GetClose(0), 3);
}

TEST_F(MyChartSeriesTest, VolumeExtentsStartAtZeroOrSpanTheOrigin)
{
    auto* plain = Add<TMyChartVolumeSeries>();
    plain->AddXY(2, 3);
    plain->AddXY(4, 8);
    // Without an origin a bar stands on zero, so the lower extent is 0 although the smallest value
    // is 3.
    EXPECT_EQ(plain->MinY(), 0);
    EXPECT_EQ(plain->MaxY(), 8);

    auto* origin = Add<TMyChartVolumeSeries>();
    origin->SetUseYOrigin(true);
    // With an origin of 5 one bar hangs from 5 down to 3 and the other rises from 5 to 8. The
    // extents are then 3 .. 8 and zero no longer takes part.
    origin->SetYOrigin(5);
    origin->SetBarWidth(5);
    origin->SetColor(clGreen);
    origin->AddXY(2, 3);
    origin->AddXY(6, 8);
    EXPECT_EQ(origin->MinY(), 3);
    EXPECT_EQ(origin->MaxY(), 8);
    // This series also has a bar at X = 2, which would otherwise be painted into the columns
    // probed below.
    plain->SetVisible(false);

    // Left axis 0 .. 10: the origin's row is 116, 3 is at 156 and 8 at 56.
    Chart->LeftAxis()->SetMinMax(0, 10);
    // The grids go as well, since a line at a tick, such as row 116 for the value 5, would spoil
    // the probes for white.
    Chart->LeftAxis()->Grid()->SetVisible(false);
    Chart->BottomAxis()->Grid()->SetVisible(false);
    const QImage image = Shown();
    const int x3 = Chart->BottomAxis()->ChartToScreen(2);
    // The hanging bar leaves out both of its end rows: it fills 117 .. 155, between the origin's
    // row 116 and the value's row 156. Its width of 5 gives two columns on either side of the
    // centre, so x3 + 3 is white again.
    EXPECT_EQ(image.pixel(x3, 116), Rgb(clWhite));
    EXPECT_EQ(image.pixel(x3, 117), Rgb(clGreen));
    EXPECT_EQ(image.pixel(x3 - 2, 155), Rgb(clGreen));
    EXPECT_EQ(image.pixel(x3 + 2, 155), Rgb(clGreen));
    EXPECT_EQ(image.pixel(x3 + 3, 130), Rgb(clWhite));
    EXPECT_EQ(image.pixel(x3, 156), Rgb(clWhite));
    const int x8 = Chart->BottomAxis()->ChartToScreen(6);
    // The rising bar includes both ends and fills rows 56 .. 116, unlike the hanging one.
    EXPECT_EQ(image.pixel(x8, 55), Rgb(clWhite));
    EXPECT_EQ(image.pixel(x8, 56), Rgb(clGreen));
    EXPECT_EQ(image.pixel(x8, 116), Rgb(clGreen));
    EXPECT_EQ(image.pixel(x8, 117), Rgb(clWhite));
}

TEST_F(MyChartSeriesTest, VolumeBarsWithoutOriginStandOnThePlotBottom)
{
    auto* volumes = Add<TMyChartVolumeSeries>();
    volumes->SetColor(clGreen);
    volumes->AddXY(5, 50);
    volumes->AddXY(7, 0);
    const QImage image = Shown();
    const int x = Chart->BottomAxis()->ChartToScreen(5);
    // The value 50 gives the top row 116, and the bar runs down to 215, the last row above the
    // frame at 216.
    EXPECT_EQ(image.pixel(x, 116), Rgb(clGreen));
    EXPECT_EQ(image.pixel(x, 215), Rgb(clGreen));
    EXPECT_EQ(image.pixel(x, 115), Rgb(clWhite));
    // The bar width was not set here, and the column next to the centre is already free.
    EXPECT_EQ(image.pixel(x + 1, 150), Rgb(clWhite));
    // A bar of no height is left out.
    EXPECT_EQ(Count(image, QRect(Chart->BottomAxis()->ChartToScreen(7), 17, 1, 199), clGreen), 0);
}

struct MyChartCandleTest : MyChartSeriesTest {
    // The base fixture is complete by now, so Add can be used. A width of 9 puts four columns on
    // either side of the centre. Six different colours let a single pixel tell whether it belongs
    // to a body, a border or a wick, and to a rising or a falling candle.
    MyChartCandleTest()
    {
        // No axis: nothing but the frame round the candles.
        Chart->LeftAxis()->SetVisible(false);
        Chart->BottomAxis()->SetVisible(false);
        Candles = Add<TMyChartCandleSeries>();
        Candles->SetCandleWidth(9);
        Candles->SetUpCloseColor(clLime);
        Candles->SetUpCloseBorderColor(clBlue);
        Candles->SetUpCloseShadowColor(clPurple);
        Candles->SetDownCloseColor(clRed);
        Candles->SetDownCloseBorderColor(clMaroon);
        Candles->SetDownCloseShadowColor(clTeal);
    }
    // Not owned here: the fixture's Owner deletes it like every series made by Add.
    TMyChartCandleSeries* Candles;
};

// Rows: y = 216 - 2 v; columns: x = 32 + 27.2 X.
TEST_F(MyChartCandleTest, RisingAndFallingCandlesDrawBodiesAndWicksAtTheirRows)
{
    Candles->AddXY(3, 40, 60, 80, 20); // x 114, open 136, close 96, high 56, low 176
    Candles->AddXY(7, 60, 40, 90, 10); // x 222, open 96, close 136, high 36, low 196
    const QImage image = Shown();
    struct TPixel {
        int X, Y;
        TColor Color;
    };
    // The probes sit on both sides of each edge. The border takes columns 110 and 118 and rows 96
    // and 136, the fill starts one pixel further in, and one pixel further out is white. The wicks
    // end at row 95 and start again at row 137, so they never paint over the border.
    for (const TPixel& p : {// Rising: border round rows 96 .. 136 and columns 110 .. 118.
             TPixel {110, 120, clBlue}, {118, 120, clBlue}, {114, 96, clBlue}, {114, 136, clBlue},
             {111, 120, clLime}, {114, 110, clLime}, {117, 135, clLime}, {109, 120, clWhite},
             {119, 120, clWhite},
             // Its wicks: high to just above the close, low to just below the open.
             {114, 56, clPurple}, {114, 95, clPurple}, {114, 55, clWhite}, {114, 176, clPurple},
             {114, 137, clPurple}, {114, 177, clWhite},
             // Falling: body over rows 96 .. 136, columns 218 .. 226.
             {218, 120, clMaroon}, {226, 120, clMaroon}, {222, 96, clMaroon}, {222, 136, clMaroon},
             {222, 120, clRed}, {219, 97, clRed}, {227, 120, clWhite}, {222, 36, clTeal},
             {222, 95, clTeal}, {222, 35, clWhite}, {222, 196, clTeal}, {222, 137, clTeal},
             {222, 197, clWhite}})
        EXPECT_EQ(image.pixel(p.X, p.Y), Rgb(p.Color)) << p.X << "," << p.Y;
}

// Open equal to close counts as rising. The body shrinks to one row of nine pixels, 164 .. 172, in
// the border colour, with no room for any fill. The wicks stop one row short of it on both sides.
TEST_F(MyChartCandleTest, LevelCandleIsOneLineInTheRisingColours)
{
    Candles->AddXY(5, 50, 50, 70, 30); // x 168, row 116
    const QImage image = Shown();
    EXPECT_EQ(Count(image, QRect(164, 116, 9, 1), clBlue), 9);
    EXPECT_EQ(image.pixel(163, 116), Rgb(clWhite));
    EXPECT_EQ(image.pixel(173, 116), Rgb(clWhite));
    EXPECT_EQ(image.pixel(168, 115), Rgb(clPurple));
    EXPECT_EQ(image.pixel(168, 117), Rgb(clPurple));
    EXPECT_EQ(image.pixel(168, 76), Rgb(clPurple));
    EXPECT_EQ(image.pixel(168, 75), Rgb(clWhite));
    EXPECT_EQ(Count(image, QRect(160, 60, 20, 120), clLime), 0);
}

TEST_F(MyChartCandleTest, NothingIsDrawnOutsideTheFrame)
{
    // High 150 maps to row -84 and low -50 to row 316, both outside the picture, so the wick has
    // to be cut to rows 17 .. 215.
    Candles->AddXY(8.5, 40, 60, 150, -50); // x 263, wicks far beyond the plot
    // X 9.99 maps to column 304, the frame itself, and the body would span 300 .. 308. Only the
    // part left of the frame may be painted.
    Candles->AddXY(9.99, 60, 40, 90, 10); // body across the right edge
    const QImage image = Shown();
    EXPECT_EQ(image.pixel(263, 17), Rgb(clPurple));
    EXPECT_EQ(image.pixel(263, 215), Rgb(clPurple));
    EXPECT_EQ(image.pixel(263, 16), Rgb(clBlack));
    EXPECT_EQ(image.pixel(263, 216), Rgb(clBlack));
    // Each rectangle begins just past the frame: above row 16, below row 216 and right of column
    // 304. Every candle colour is looked for, so a stray border or wick is caught as well as a
    // body.
    for (const TColor color : {clPurple, clLime, clBlue, clRed, clMaroon, clTeal}) {
        EXPECT_EQ(Count(image, QRect(0, 0, 320, 16), color), 0);
        EXPECT_EQ(Count(image, QRect(0, 217, 320, 23), color), 0);
        EXPECT_EQ(Count(image, QRect(305, 0, 15, 240), color), 0);
    }
    // Guards against passing by drawing nothing: red fills only the second candle, of which
    // columns 301 .. 303 remain inside the frame.
    EXPECT_GT(Count(image, QRect(296, 17, 8, 199), clRed), 0);
}

TEST_F(MyChartCandleTest, PixelsWrittenDirectlyMatchThePaintersOwn)
{
    // The candles bring in a rising, a level and a falling body, and one that is cut at the edge
    // with wicks beyond the plot. The bars add a height of zero at X 0.5 and one past the range at
    // X 10.5.
    Candles->AddXY(3, 40, 60, 80, 20);
    Candles->AddXY(5, 50, 50, 70, 30);
    Candles->AddXY(7, 60, 40, 90, 10);
    Candles->AddXY(9.99, 60, 40, 150, -50);
    auto* volumes = Add<TMyChartVolumeSeries>();
    volumes->SetBarWidth(3);
    for (int x = 0; x <= 10; ++x)
        volumes->AddXY(x + 0.5, x * 9);
    // RenderTo writes this format's pixels itself, so the two images compare the chart's own
    // drawing with that of QPainter.
    QImage direct(320, 240, QImage::Format_RGB32);
    Chart->RenderTo(direct);
    // A format the chart does not write into itself goes through QPainter.
    QImage painted(320, 240, QImage::Format_RGB888);
    Chart->RenderTo(painted);
    // QImage's comparison includes the format, hence the conversion. RGB888 holds the same eight
    // bits per channel, so nothing is lost on the way back.
    EXPECT_EQ(direct, painted.convertToFormat(QImage::Format_RGB32));
}

TEST_F(MyChartCandleTest, BarAndLineStylesUseTheirColours)
{
    Candles->AddXY(3, 40, 60, 80, 20);
    Candles->AddXY(7, 60, 40, 90, 10);
    Candles->SetCandleStyle(csCandleBar);
    Candles->SetColor(clNavy);
    // Marks the stored picture stale, so that the next Shown draws with the new style and colour.
    Chart->SetChanged();
    QImage image = Shown();
    // Rising bar: the high-low line and the ticks in the rising colour.
    EXPECT_EQ(image.pixel(114, 56), Rgb(clLime));
    EXPECT_EQ(image.pixel(114, 176), Rgb(clLime));
    EXPECT_EQ(image.pixel(110, 136), Rgb(clLime)); // open tick, left
    EXPECT_EQ(image.pixel(118, 96), Rgb(clLime)); // close tick, right
    // The open tick points only to the left, so the right end of the open's row stays white.
    EXPECT_EQ(image.pixel(118, 136), Rgb(clWhite));
    // The falling bar is drawn in the fill colour for falling candles. Its close tick lies at row
    // 136, on the right.
    EXPECT_EQ(image.pixel(222, 36), Rgb(clRed));
    EXPECT_EQ(image.pixel(226, 136), Rgb(clRed));

    Candles->SetCandleStyle(csLine);
    Chart->SetChanged();
    image = Shown();
    // The line joins the closes in the series' own colour, from (114, 96) to (222, 136). X 5 is
    // half way, which gives (168, 116), a point where no candle stands.
    EXPECT_EQ(image.pixel(114, 96), Rgb(clNavy));
    EXPECT_EQ(image.pixel(168, 116), Rgb(clNavy));
    EXPECT_EQ(Count(image, QRect(33, 17, 271, 199), clLime), 0);
}

TEST_F(MyChartSeriesTest, UnchangedChartShowsItsLastPictureUntilMarkedStale)
{
    auto* candles = Add<TMyChartCandleSeries>();
    candles->AddXY(5, 40, 60, 80, 20);
    const QImage first = Shown();
    // PictureCount rises with each picture drawn, which tells a reused picture from a new one that
    // merely looks the same.
    const int drawn = Chart->PictureCount();
    // Candle colours only store; the picture stays as it was.
    candles->SetUpCloseColor(clYellow);
    EXPECT_EQ(Shown(), first);
    EXPECT_EQ(Chart->PictureCount(), drawn);
    Chart->SetChanged();
    const QImage second = Shown();
    EXPECT_EQ(Chart->PictureCount(), drawn + 1);
    // Row 110 lies inside the body, whose edges at 60 and 40 are rows 96 and 136, so the fill
    // colour is what shows.
    EXPECT_EQ(second.pixel(Chart->BottomAxis()->ChartToScreen(5), 110), Rgb(clYellow));
}

TEST_F(MyChartSeriesTest, LastValueTagPointsAtThePlotEdgeOnlyForValuesInRange)
{
    Chart->SetColor(clNavy); // a dark chart draws the tag's outline white
    auto* line = Add<TMyChartLineSeries>();
    line->SetColor(clYellow);
    line->SetShowLastValueMark(true);
    line->AddXY(2, 80);
    line->AddXY(8, 50); // row 116
    QImage image = Shown();
    // The tag's tip touches the frame from outside: column 31 holds the outline and column 29 the
    // fill.
    EXPECT_EQ(image.pixel(31, 116), Rgb(clWhite));
    EXPECT_EQ(image.pixel(29, 116), Rgb(clYellow));

    // The tag belongs to the vertical axis, so moving the series to the right axis moves the tag
    // to the other edge, with its tip at column 305.
    line->SetVertAxis(Chart->RightAxis());
    Chart->RightAxis()->SetMinMax(0, 100);
    image = Shown();
    EXPECT_EQ(image.pixel(305, 116), Rgb(clWhite));
    EXPECT_EQ(image.pixel(307, 116), Rgb(clYellow));
    EXPECT_NE(image.pixel(29, 116), Rgb(clYellow));

    // The last value, 50, now lies just above the range. The tag disappears and is not held at the
    // edge.
    Chart->RightAxis()->SetMinMax(0, 49.999);
    image = Shown();
    EXPECT_EQ(Count(image, QRect(305, 0, 15, 240), clYellow), 0);
}

TEST_F(MyChartSeriesTest, MappingAPointNeedsBothAxes)
{
    TMyChartLineSeries loose;
    // Caught by hand and not with EXPECT_THROW, because the message is checked too. ADD_FAILURE
    // runs only if nothing was thrown.
    try {
        loose.ChartToScreen(1, 2);
        ADD_FAILURE() << "no exception";
    } catch (const EMyChartException& e) {
        EXPECT_EQ(e.Message(), QString::fromUtf16(SMyChartNoAxes));
    }
    EXPECT_THROW(loose.ChartToScreen2(1, 2), EMyChartException);
    auto* line = Add<TMyChartLineSeries>();
    EXPECT_EQ(line->ChartToScreen(5, 50), QPoint(168, 116));
    EXPECT_EQ(line->ChartToScreen2(5, 50), QPointF(168, 116));
}

TEST_F(MyChartSeriesTest, AxisLinksKeepToTheSeriesOwnChartAndOrientation)
{
    auto* line = Add<TMyChartLineSeries>();
    // A vertical axis offered as the horizontal one is ignored without an error, and the link
    // stays as it was. The same holds for the two cases below: the wrong orientation and another
    // chart's axis.
    line->SetHorizAxis(Chart->LeftAxis());
    EXPECT_EQ(line->HorizAxis(), Chart->BottomAxis());
    line->SetVertAxis(Chart->TopAxis());
    EXPECT_EQ(line->VertAxis(), Chart->LeftAxis());
    TMyChart other;
    line->SetVertAxis(other.RightAxis());
    EXPECT_EQ(line->VertAxis(), Chart->LeftAxis());
    TMyChartAxis* custom = Chart->CustomAxes()->Add();
    line->SetVertAxis(custom);
    EXPECT_EQ(line->VertAxis(), custom);
    // Turned horizontal, the axis sends the series back to the left axis.
    custom->SetHorizontal(true);
    EXPECT_EQ(line->VertAxis(), Chart->LeftAxis());
    // The same axis that was refused as vertical once turned is now accepted as horizontal.
    line->SetHorizAxis(custom);
    EXPECT_EQ(line->HorizAxis(), custom);
    // An axis that goes away leaves no dangling link.
    Chart->CustomAxes()->Delete(0);
    EXPECT_EQ(line->HorizAxis(), Chart->BottomAxis());
}

TEST_F(MyChartSeriesTest, NestedUpdatesFitOnceAtTheOutermostEnd)
{
    Chart->BottomAxis()->SetAxisMode(amAutoMinMax);
    Chart->LeftAxis()->SetAxisMode(amAutoMinMax);
    auto* line = Add<TMyChartLineSeries>();
    line->AddXY(1, 10);
    // A single point has no span, so the axis opens 0.01 around it: X 1 gives a minimum of 0.99.
    EXPECT_DOUBLE_EQ(Chart->BottomAxis()->Min(), 1 - 0.01);
    line->BeginUpdate();
    line->BeginUpdate();
    line->AddXY(2, 30);
    line->AddXY(4, 20);
    // Closes only the inner level. The three points are stored already, but MaxX still reports the
    // 1 found before the update began.
    line->EndUpdate();
    EXPECT_TRUE(line->InUpdate());
    EXPECT_EQ(line->Count(), 3);
    EXPECT_EQ(line->MaxX(), 1); // extents wait
    // While updating, the series is left out of fitting.
    Chart->BottomAxis()->AutoScale();
    // With its only series left out, the axis falls back to its empty range of -0.01 .. 0.01.
    EXPECT_DOUBLE_EQ(Chart->BottomAxis()->Max(), 0.01);
    line->EndUpdate();
    EXPECT_FALSE(line->InUpdate());
    // The outermost EndUpdate refits both axes once, exactly to 1 .. 4 and 10 .. 30, with no
    // margin added.
    EXPECT_EQ(Chart->BottomAxis()->Min(), 1);
    EXPECT_EQ(Chart->BottomAxis()->Max(), 4);
    EXPECT_EQ(Chart->LeftAxis()->Min(), 10);
    EXPECT_EQ(Chart->LeftAxis()->Max(), 30);
    EXPECT_EQ(line->FirstVisibleIndex(), 0);
    EXPECT_EQ(line->LastVisibleIndex(), 2);
}

TEST_F(MyChartSeriesTest, VisibleFittingFollowsTheHorizontalRange)
{
    auto* line = Add<TMyChartLineSeries>();
    for (int x = 0; x <= 10; ++x)
        line->AddXY(x, x * x);
    Chart->LeftAxis()->SetAxisMode(amAutoMinMaxVisible);
    // A new horizontal range alone refits the left axis: X 2 .. 4 leaves the squares 4 .. 16.
    Chart->BottomAxis()->SetMinMax(2, 4);
    EXPECT_EQ(Chart->LeftAxis()->Min(), 4);
    EXPECT_EQ(Chart->LeftAxis()->Max(), 16);
    line->SetVisible(false);
    Chart->BottomAxis()->SetMinMax(5, 6);
    // A hidden series takes no part in fitting, so the left axis is back at its empty range.
    EXPECT_DOUBLE_EQ(Chart->LeftAxis()->Max(), 0.01);
}

TEST_F(MyChartSeriesTest, SymmetricFittingCentresOnZero)
{
    auto* line = Add<TMyChartLineSeries>();
    line->AddXY(1, -2);
    line->AddXY(5, 5);
    // The larger distance from zero decides both ends: of -2 and 5 it is 5, giving -5 .. 5.
    Chart->LeftAxis()->SetAxisMode(amAutoMinMaxVisibleSymmetric);
    EXPECT_EQ(Chart->LeftAxis()->Min(), -5);
    EXPECT_EQ(Chart->LeftAxis()->Max(), 5);
}

TEST_F(MyChartSeriesTest, BarsHalfInsideTheRangeAreVisible)
{
    auto* candles = Add<TMyChartCandleSeries>();
    candles->SetCandleWidth(30);
    candles->AddXY(1, 40, 60, 80, 20);
    // A bar of 30 pixels on 272 reaches 30 / 272 * 3.9 / 2 = 0.215 units
    // either side of its X.
    Chart->BottomAxis()->SetMinMax(1.1, 5);
    EXPECT_EQ(candles->FirstVisibleIndex(), 0);
    EXPECT_EQ(candles->LastVisibleIndex(), 0);
    EXPECT_EQ(candles->MaxYVisible(), 80);
    // The reach is now 30 / 272 * 3.7 / 2 = 0.204 units, so visibility starts at 1.3 - 0.204 =
    // 1.096, just past the candle at 1.
    Chart->BottomAxis()->SetMinMax(1.3, 5);
    EXPECT_EQ(candles->FirstVisibleIndex(), -1);
}

TEST_F(MyChartSeriesTest, DeletingAndReplacingPointsRefits)
{
    Chart->LeftAxis()->SetAxisMode(amAutoMinMax);
    auto* line = Add<TMyChartLineSeries>();
    // Count is read before the point is added, so the X values become 0, 1 and 2.
    for (const double y : {5, 9, 7})
        line->AddXY(line->Count(), y);
    // Removes the highest point, so the maximum has to fall back from 9 to 7. Merely widening the
    // old extents could not do that.
    line->Delete(1);
    EXPECT_EQ(line->Count(), 2);
    EXPECT_EQ(line->GetValue(1).Y, 7);
    EXPECT_EQ(Chart->LeftAxis()->Max(), 7);
    line->SetValue(0, TMyChartValue {0, 1});
    EXPECT_EQ(Chart->LeftAxis()->Min(), 1);
    line->Delete(1);
    line->Delete(0);
    line->Delete(0); // nothing left to remove
    EXPECT_EQ(line->Count(), 0);
}

// The extents a refit finds are those of a scan over every point, whatever
// was appended, cut from the end, deleted or replaced in the middle, inside
// updates or not.
TEST_F(MyChartSeriesTest, RunningExtentsMatchAScanOfEveryPoint)
{
    auto* volume = Add<TMyChartVolumeSeries>();
    // A fixed seed makes the engine give the same numbers in every run, so a failing step can be
    // reached again.
    std::mt19937 random(96);
    std::uniform_real_distribution<double> value(-50, 50);
    // An ASSERT in a lambda leaves only the lambda: the first mismatch skips the rest of that
    // step's checks, but the loop goes on. The step number in the message tells where things first
    // went apart.
    auto expectScan = [volume](int step) {
        double minX = 0;
        double maxX = 0;
        double minY = 0;
        double maxY = 0;
        for (int i = 0; i < volume->Count(); ++i) {
            const double x = volume->GetX(i);
            // The first point replaces the starting zeros. Folding them in would make 0 the
            // minimum of values that are all positive. They remain only for an empty series, whose
            // extents are 0.
            minX = i == 0 ? x : std::min(minX, x);
            maxX = i == 0 ? x : std::max(maxX, x);
            minY = i == 0 ? volume->GetLow(i) : std::min(minY, volume->GetLow(i));
            maxY = i == 0 ? volume->GetHigh(i) : std::max(maxY, volume->GetHigh(i));
        }
        ASSERT_EQ(volume->MinX(), minX) << "step " << step;
        ASSERT_EQ(volume->MaxX(), maxX) << "step " << step;
        ASSERT_EQ(volume->MinY(), minY) << "step " << step;
        ASSERT_EQ(volume->MaxY(), maxY) << "step " << step;
    };
    double x = 0;
    for (int step = 0; step < 3000; ++step) {
        // Of ten outcomes five append, two cut the last point, one deletes anywhere, one replaces
        // a value and one changes the origin. The series therefore tends to grow while each path
        // is still taken often.
        const int action = static_cast<int>(random() % 10);
        const bool inUpdate = random() % 4 == 0;
        if (inUpdate)
            volume->BeginUpdate();
        // An empty series always gets a point, which keeps the remainders by Count() below from
        // dividing by zero.
        if (action < 5 || volume->Count() == 0) {
            // X only ever grows, and a replaced point keeps its X, so the points stay in ascending
            // order throughout.
            volume->AddXY(x += 1, value(random));
        } else if (action < 7) {
            volume->Delete(volume->Count() - 1);
        } else if (action == 7) {
            volume->Delete(static_cast<int>(random() % static_cast<unsigned>(volume->Count())));
        } else if (action == 8) {
            const int index = static_cast<int>(random() % static_cast<unsigned>(volume->Count()));
            volume->SetValue(index, MakeVolumeValue(volume->GetX(index), value(random)));
        } else {
            volume->SetUseYOrigin(!volume->UseYOrigin());
            volume->SetYOrigin(value(random) / 10);
        }
        // Either way the extents are settled before the scan: by the end of the update, or by
        // asking for them directly.
        if (inUpdate)
            volume->EndUpdate();
        else
            volume->CalcExtents();
        expectScan(step);
    }
    volume->Clear();
    expectScan(-1);
}

TEST_F(MyChartSeriesTest, IndicesOutOfRangeChangeNothing)
{
    auto* volumes = Add<TMyChartVolumeSeries>();
    volumes->AddXY(1, 2);
    // In a debug build the block runs in a child process that must die with this message, and the
    // first bad index already ends it. In a release build the block runs in place: a bad read
    // gives a zero value, and a bad Delete or SetValue leaves the single point alone. Index 1 is
    // the first one past the end.
    EXPECT_DEBUG_DEATH(
        {
            const TMyChartVolumeValue value = volumes->GetValue(5);
            EXPECT_EQ(value.X, 0);
            EXPECT_EQ(value.Vol, 0);
            volumes->Delete(-1);
            volumes->SetValue(1, MakeVolumeValue(3, 4));
            EXPECT_EQ(volumes->Count(), 1);
            EXPECT_EQ(volumes->GetValue(0).Vol, 2);
        },
        "out of range");
}

TEST_F(MyChartSeriesTest, SeriesAndChartOutliveEachOther)
{
    auto* line = Add<TMyChartLineSeries>();
    auto* volumes = Add<TMyChartVolumeSeries>();
    delete line;
    EXPECT_EQ(Chart->SeriesCount(), 1);
    // The remaining series moves up to index 0 once the deleted one has left the chart.
    EXPECT_EQ(Chart->GetSeries(0), volumes);
    Chart.reset();
    // The dying chart clears its series' links to itself and to its axes, so nothing points at
    // freed memory. Owner deletes the series later.
    EXPECT_EQ(volumes->MyChart(), nullptr);
    EXPECT_EQ(volumes->HorizAxis(), nullptr);
    EXPECT_EQ(volumes->VertAxis(), nullptr);
    volumes->AddXY(1, 2); // still a working series
    EXPECT_EQ(volumes->Count(), 1);
}

TEST_F(MyChartSeriesTest, MovingToAnotherChartRefitsBothCharts)
{
    Chart->LeftAxis()->SetAxisMode(amAutoMinMax);
    auto* line = Add<TMyChartLineSeries>();
    line->AddXY(1, 40);
    line->AddXY(2, 60);
    EXPECT_EQ(Chart->LeftAxis()->Max(), 60);
    TMyChart other;
    other.LeftAxis()->SetAxisMode(amAutoMinMax);
    line->SetMyChart(&other);
    EXPECT_EQ(Chart->SeriesCount(), 0);
    // The chart that was left refits as well: without a series its automatic axis returns to the
    // empty range.
    EXPECT_DOUBLE_EQ(Chart->LeftAxis()->Max(), 0.01);
    EXPECT_EQ(line->VertAxis(), other.LeftAxis());
    EXPECT_EQ(other.LeftAxis()->Max(), 60);
    // A null chart detaches the series, here before the local chart goes out of scope.
    line->SetMyChart(nullptr);
    EXPECT_EQ(other.SeriesCount(), 0);
}

// ---- Functions

class TCountingFunc final : public TMyChartFunc {
public:
    using TMyChartFunc::TMyChartFunc;
    // Lets a test choose whether the function or the series does the drawing.
    bool OwnDrawing = false;
    int Draws = 0;
    bool UsesFunctionDraw() const override { return OwnDrawing; }
    void FunctionDraw(QPainter&) override { ++Draws; }
    // Does nothing, so the points a test puts into the result series stay as they are.
    void Calculate(bool) override { }
};

TEST_F(MyChartSeriesTest, FunctionsLinkTheirSeriesBothWaysAndMayDrawThem)
{
    auto* source = Add<TMyChartLineSeries>();
    auto* result = Add<TMyChartLineSeries>();
    result->SetColor(clRed);
    result->AddXY(1, 50);
    result->AddXY(9, 50);
    auto func = std::make_unique<TCountingFunc>();
    // Attaching the function also sets the series' Func, so both sides have to be kept in step
    // when either one is deleted.
    func->SetParentSeries(result);
    func->SetDataSource(source);
    EXPECT_EQ(result->Func(), func.get());
    EXPECT_EQ(func->Period(), 1.0);
    EXPECT_TRUE(func->ShowLastValueMark());

    func->OwnDrawing = true;
    Chart->SetChanged();
    QImage image = Shown();
    EXPECT_EQ(func->Draws, 1);
    // The function draws in place of the series, not on top of it: the red line at row 116 is
    // gone.
    EXPECT_EQ(Count(image, QRect(33, 17, 271, 199), clRed), 0);

    // Clears the points of the parent series, that is, the function's result and not its source.
    func->Clear();
    EXPECT_EQ(result->Count(), 0);
    delete source;
    EXPECT_EQ(func->DataSource(), nullptr);
    func.reset();
    EXPECT_EQ(result->Func(), nullptr);
}

// ---- Streams

struct MyChartSeriesStreamTest : MyChartSeriesTest {
    // Runs once before the tests of this suite. Reading a chart creates its series from the class
    // names in the text, so the names must be known by then.
    static void SetUpTestSuite() { RegisterMyChartSeriesClasses(); }
    // Builds the text of a series with a single property, which lets a test set one axis name at a
    // time. The leading QByteArray is needed, since two plain char pointers cannot be added.
    static QByteArray Text(const char* axis, const char* name)
    {
        return QByteArray("object Series: TMyChartLineSeries\r\n  ") + axis + " = '" + name
            + "'\r\nend\r\n";
    }
};

TEST_F(MyChartSeriesStreamTest, ClassesAreRegisteredByName)
{
    for (const char* name : {"TMyChartLineSeries", "TMyChartCandleSeries", "TMyChartVolumeSeries",
             "TMyChartVLineSeries"})
        EXPECT_TRUE(IsStreamClassRegistered(QString::fromLatin1(name))) << name;
    EXPECT_FALSE(IsStreamClassRegistered(QStringLiteral("TMyChartOHLCSeries")));
}

TEST_F(MyChartSeriesStreamTest, AxesAreWrittenByName)
{
    // Only there to make the next axis the second one. The written names count from 1, so index 1
    // becomes Custom_Axis2.
    Chart->CustomAxes()->Add();
    TMyChartAxis* custom = Chart->CustomAxes()->Add();
    custom->SetHorizontal(true);
    auto* line = Add<TMyChartLineSeries>();
    line->setObjectName(QStringLiteral("Series"));
    line->SetHorizAxis(custom);
    line->SetVertAxis(Chart->RightAxis());
    const QByteArray text = ObjectToText(*line);
    EXPECT_TRUE(text.contains("HAxis = 'Custom_Axis2'")) << text.constData();
    EXPECT_TRUE(text.contains("VAxis = 'RightAxis'")) << text.constData();
    TMyChartLineSeries loose;
    EXPECT_FALSE(ObjectToText(loose).contains("Axis"));
}

TEST_F(MyChartSeriesStreamTest, AxisNamesAreReadWithTheWritersChecks)
{
    Chart->CustomAxes()->Add()->SetHorizontal(true);
    Chart->CustomAxes()->Add();
    auto* line = Add<TMyChartLineSeries>();
    // There are only two custom axes, so the name finds none and the link stays on the bottom
    // axis.
    ReadObjectText(Text("HAxis", "Custom_Axis3"), *line);
    EXPECT_EQ(line->HorizAxis(), Chart->BottomAxis());
    ReadObjectText(Text("HAxis", "Custom_Axis1"), *line);
    EXPECT_EQ(line->HorizAxis(), Chart->CustomAxes()->Items(0));
    ReadObjectText(Text("HAxis", "TopAxis"), *line);
    EXPECT_EQ(line->HorizAxis(), Chart->TopAxis());
    ReadObjectText(Text("HAxis", "Nothing"), *line);
    EXPECT_EQ(line->HorizAxis(), Chart->TopAxis());
    ReadObjectText(Text("VAxis", "Custom_Axis2"), *line);
    EXPECT_EQ(line->VertAxis(), Chart->CustomAxes()->Items(1));
    // A standard name of the other orientation ends on the left axis.
    ReadObjectText(Text("VAxis", "BottomAxis"), *line);
    EXPECT_EQ(line->VertAxis(), Chart->LeftAxis());
    // A custom name must end in a number. This one is an error in the text, while a well-formed
    // name that finds no axis is ignored.
    EXPECT_THROW(ReadObjectText(Text("HAxis", "Custom_AxisX"), *line), EReadError);
    // Off a chart, the names are read and ignored.
    TMyChartLineSeries loose;
    ReadObjectText(Text("HAxis", "LeftAxis"), loose);
    EXPECT_EQ(loose.HorizAxis(), nullptr);
}

} // namespace

namespace {

TEST_F(MyChartSeriesStreamTest, ChartIsWrittenAndReadWithItsAxesAndOwnSeries)
{
    Chart->setObjectName(QStringLiteral("PriceChart"));
    Chart->SetMarginLeft(40);
    Chart->SetFrameColor(clGray);
    Chart->LeftAxis()->SetMinMax(1.5, 2.5);
    Chart->BottomAxis()->SetDateTime(true);
    Chart->BottomAxis()->Grid()->SetColor(clRed);
    TMyChartAxis* volumes = Chart->CustomAxes()->Add();
    volumes->SetStartPosition(75);
    volumes->SetAxisMode(amAutoMinMax);
    // The chart is the parent as well as the chart shown in, which makes the series its own to
    // write. The line series added below is shown in it too, but has another parent.
    auto* candles = new TMyChartCandleSeries(Chart.get());
    candles->setObjectName(QStringLiteral("Candles"));
    candles->SetMyChart(Chart.get());
    candles->SetCandleStyle(csCandleBar);
    auto* traded = new TMyChartVolumeSeries(Chart.get());
    traded->setObjectName(QStringLiteral("Traded"));
    traded->SetMyChart(Chart.get());
    traded->SetVertAxis(volumes);
    Add<TMyChartLineSeries>(); // another owner's: not the chart's to write
    const QByteArray text = ObjectToText(*Chart);
    for (const char* line : {"object PriceChart: TMyChart", "MarginLeft = 40", "MarginRight = 16",
             "LeftAxis.Min = 1.5", "BottomAxis.DateTime = True", "BottomAxis.Grid.Color = 255",
             "StartPosition = 75", "object Candles: TMyChartCandleSeries",
             "CandleStyle = csCandleBar", "VAxis = 'Custom_Axis1'"})
        EXPECT_TRUE(text.contains(line)) << line << "\n" << text.constData();
    EXPECT_FALSE(text.contains("TMyChartLineSeries"));
    EXPECT_FALSE(text.contains("minimumWidth"));

    TMyChart copy;
    ReadObjectText(text, copy);
    EXPECT_EQ(copy.MarginLeft(), 40);
    EXPECT_EQ(copy.FrameColor(), clGray);
    EXPECT_EQ(copy.LeftAxis()->Min(), 1.5);
    EXPECT_EQ(copy.LeftAxis()->Max(), 2.5);
    EXPECT_TRUE(copy.BottomAxis()->DateTime());
    EXPECT_EQ(copy.BottomAxis()->Grid()->Color(), clRed);
    // Asserted, because the lines below take the axis at index 0.
    ASSERT_EQ(copy.CustomAxes()->Count(), 1);
    EXPECT_EQ(copy.CustomAxes()->Items(0)->AxisMode(), amAutoMinMax);
    ASSERT_EQ(copy.SeriesCount(), 2);
    auto* readCandles = dynamic_cast<TMyChartCandleSeries*>(copy.GetSeries(0));
    ASSERT_NE(readCandles, nullptr);
    EXPECT_EQ(readCandles->parent(), &copy);
    EXPECT_EQ(readCandles->CandleStyle(), csCandleBar);
    // The stream holds only the name, which resolves to the copy's own axis. That axis must exist
    // by the time the name is applied, since an unknown name would be ignored.
    EXPECT_EQ(copy.GetSeries(1)->VertAxis(), copy.CustomAxes()->Items(0));
}

} // namespace
