/*
 * Tests threshold drawing in three stages: CrossingX and ThresholdWalk on small pixel coordinates
 * worked out by hand, then colours counted in a chart window that is really shown, then whole
 * images compared with a plain reference drawing. The walk turns a line into ordered steps, and
 * the painting carries them out in that order, so a fill comes before the line on top of it.
 * Screen rows grow downwards, so "above" means a smaller y and the top level has the smaller row.
 * The reference class overrides just the drawing and shares the RSI's calculation, so a differing
 * pixel points to the drawing.
 */
#include "chart_funcs_fixture.h"

#include <ui/controls/color_helpers.h>

#include <QImage>
#include <QPainter>
#include <QTest>

#include <cmath>
#include <cstdint>

// How a threshold indicator's line is walked into pieces, fills and the lines
// over them, and what the chart then shows.

namespace {

using TPoints = std::vector<QPoint>;
using TStep = TThresholdStep;

TEST(ThresholdCrossingTest, CrossesWhereTheSegmentMeetsTheLevelWithinItsColumns)
{
    // Row 20 is halfway from 10 to 30, so the column is halfway from 0 to 10. The next check swaps
    // the ends and must give the same column.
    EXPECT_EQ(CrossingX(QPoint(0, 10), QPoint(10, 30), 20), 5);
    EXPECT_EQ(CrossingX(QPoint(10, 30), QPoint(0, 10), 20), 5);
    // A segment lying along the level has no single crossing column and gives none, just like the
    // next one, which stops at row 15, short of the level.
    EXPECT_EQ(CrossingX(QPoint(0, 20), QPoint(10, 20), 20), std::nullopt);
    EXPECT_EQ(CrossingX(QPoint(0, 10), QPoint(10, 15), 20), std::nullopt);
    // Halves go to the even column.
    EXPECT_EQ(CrossingX(QPoint(0, 50), QPoint(10, 90), 80), 8);
}

struct TWalkCase {
    const char* Name;
    TPoints Points;
    // False drops the polygons and leaves the lines and polylines as they were.
    bool Fill;
    // Expected steps in drawing order: the polygon of a stretch stands before its polyline, so
    // that the line ends up on top of the fill.
    std::vector<TStep> Steps;
};

TStep Line(TPoints points)
{
    // A piece between the levels belongs to neither side, so its Above is false.
    return {TStep::tsLine, false, std::move(points)};
}
TStep Polygon(bool above, TPoints points)
{
    return {TStep::tsPolygon, above, std::move(points)};
}
TStep Polyline(bool above, TPoints points)
{
    return {TStep::tsPolyline, above, std::move(points)};
}

} // namespace

// Stands outside the unnamed namespace because googletest finds it by argument-dependent lookup,
// through the namespace of TThresholdStep. A failure then reads like "polygon above (0,20)
// (0,10)".
void PrintTo(const TThresholdStep& step, std::ostream* stream)
{
    std::ostream& out = *stream;
    out << (step.Kind == TStep::tsLine      ? "line"
            : step.Kind == TStep::tsPolygon ? "polygon"
                                            : "polyline")
        << (step.Above ? " above" : "");
    for (const QPoint& point : step.Points)
        out << " (" << point.x() << "," << point.y() << ")";
}

namespace {

// Levels at rows 20 (top) and 80 (bottom).
TEST(ThresholdWalkTest, WalksTheLineIntoPiecesFillsAndTheLinesOverThem)
{
    // Crossing columns are rounded: from (10,15) to (20,50) row 20 is met at 10 + 10 * 5 / 35 =
    // 11.4, so column 11. The jump from (0,10) to (10,90) meets row 20 at 1.25 and row 80 at 8.75,
    // giving columns 1 and 9.
    const std::vector<TWalkCase> cases {
        {"between the levels: one line, no fill", {{0, 50}, {10, 60}, {20, 55}, {30, 20}}, true,
            {Line({{0, 50}, {10, 60}, {20, 55}, {30, 20}})}},
        {"starts above: the fill starts on the level under the first point",
            {{0, 10}, {10, 15}, {20, 50}}, true,
            {Polygon(true, {{0, 20}, {0, 10}, {10, 15}, {11, 20}}),
                Polyline(true, {{0, 10}, {10, 15}, {11, 20}}), Line({{11, 20}, {20, 50}})}},
        {"ends below: the fill closes with the last point's vertical",
            {{0, 50}, {10, 90}, {20, 95}}, true,
            {Line({{0, 50}, {8, 80}}), Polygon(false, {{8, 80}, {10, 90}, {20, 95}, {20, 80}}),
                Polyline(false, {{8, 80}, {10, 90}, {20, 95}})}},
        {"no fill: the same lines", {{0, 50}, {10, 90}, {20, 95}}, false,
            {Line({{0, 50}, {8, 80}}), Polyline(false, {{8, 80}, {10, 90}, {20, 95}})}},
        {"through above and back", {{0, 30}, {10, 10}, {20, 30}}, true,
            {Line({{0, 30}, {5, 20}}), Polygon(true, {{5, 20}, {10, 10}, {15, 20}}),
                Polyline(true, {{5, 20}, {10, 10}, {15, 20}}), Line({{15, 20}, {20, 30}})}},
        {"a jump from above to below closes one, draws the middle, opens the other",
            {{0, 10}, {10, 90}}, true,
            {Polygon(true, {{0, 20}, {0, 10}, {1, 20}}), Polyline(true, {{0, 10}, {1, 20}}),
                Line({{1, 20}, {9, 80}}), Polygon(false, {{9, 80}, {10, 90}, {10, 80}}),
                Polyline(false, {{9, 80}, {10, 90}})}},
        {"points on the level rows are between", {{0, 20}, {10, 80}, {20, 20}}, true,
            {Line({{0, 20}, {10, 80}, {20, 20}})}},
        {"a repeated point is kept once", {{0, 10}, {0, 10}, {10, 10}}, true,
            {Polygon(true, {{0, 20}, {0, 10}, {10, 10}, {10, 20}}),
                Polyline(true, {{0, 10}, {10, 10}})}},
        {"a single point above", {{5, 5}}, true,
            {Polygon(true, {{5, 20}, {5, 5}, {5, 20}}), Polyline(true, {{5, 5}})}},
        {"no points", {}, true, {}},
    };
    for (const TWalkCase& one : cases) {
        SCOPED_TRACE(one.Name);
        EXPECT_EQ(ThresholdWalk(one.Points, 20, 80, one.Fill), one.Steps);
    }
}

// ---- What the chart shows

QRgb Rgb(TColor color)
{
    // QColor::rgb() sets alpha to opaque, which matches what QImage::pixel() returns for an opaque
    // pixel.
    return ToQColor(color).rgb();
}

int CountColor(const QImage& image, const QRect& rect, TColor color)
{
    // Counts exact matches only, so a blended shade is not found. The rectangle must lie inside
    // the image; an empty one gives 0.
    int found = 0;
    // QRect's bottom() and right() are the last row and column inside it, hence the inclusive
    // bounds.
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            found += image.pixel(x, y) == Rgb(color);
    return found;
}

// An RSI pane of 400 x 240: plot x 32 .. 384, y 16 .. 216, values 0 .. 100,
// over prices that swing hard enough to go beyond both levels.
struct RSIChartTest : ::testing::Test {
    RSIChartTest()
    {
        Chart->resize(400, 240);
        Chart->LeftAxis()->SetMinMax(0, 100);
        Chart->BottomAxis()->SetMinMax(0, 60);
        std::vector<double> prices;
        double price = 10;
        for (int i = 0; i <= 60; ++i) {
            // Ten steps up, then ten down. Long runs in one direction are what push the RSI
            // towards its ends.
            price += (i / 10) % 2 == 0 ? 0.3 : -0.3;
            // A small wobble that sums to zero over three steps (-0.1 + 0.05 + 0.05). It never
            // turns a swing round: rising steps are at least 0.2, falling ones at least 0.25.
            price += (i % 3 == 0) ? -0.1 : 0.05;
            prices.push_back(price);
        }
        Source = MakeLine(prices, &Owner);
        auto* result = new TMyChartLineSeries(&Owner);
        result->SetMyChart(Chart.get());
        // Only the period is set. The colours counted in the tests, clBlue, clRed and clPurple,
        // are defaults.
        Rsi.SetPeriod(5);
        Rsi.SetParentSeries(result);
        Rsi.SetDataSource(Source);
        Rsi.Calculate(true);
    }
    QImage Grab()
    {
        // A test may change the RSI's settings between two grabs, so the chart is told that it has
        // changed before it is grabbed.
        Chart->SetChanged();
        if (!Chart->isVisible()) {
            Chart->show();
            // EXPECT and not ASSERT, because a fatal assertion needs a function returning void.
            EXPECT_TRUE(QTest::qWaitForWindowExposed(Chart.get()));
        }
        return Chart->grab().toImage();
    }
    // Higher values give smaller rows, so Row(70) lies above Row(30).
    int Row(double value) const { return Chart->LeftAxis()->ChartToScreen(value); }

    // Declared first and so destroyed last: the RSI and the chart go while the series owned here
    // still exist.
    QObject Owner;
    std::unique_ptr<TMyChart> Chart = std::make_unique<TMyChart>();
    TMyChartLineSeries* Source = nullptr;
    TRSIFunc Rsi;
    // Columns 33 to 383 and rows 17 to 215, one pixel inside the plot's border on each side.
    const QRect Plot {33, 17, 351, 199};
};

TEST_F(RSIChartTest, FillsTheStretchesBeyondTheLevelsInTheirColours)
{
    const TMyChartSeries& result = *Rsi.ParentSeries();
    double highest = 0;
    double lowest = 100;
    for (int i = 0; i < result.Count(); ++i) {
        highest = std::max(highest, result.GetClose(i));
        lowest = std::min(lowest, result.GetClose(i));
    }
    // The line has to go well past the levels at 70 and 30; otherwise the colour counts below
    // would have little or nothing to find.
    ASSERT_GT(highest, 80);
    ASSERT_LT(lowest, 20);

    const QImage image = Grab();
    // The blue count stops at row top - 2 and the red one starts at bottom + 2, which leaves out
    // the level lines and the rows next to them. The zero counts reach right up to the level rows
    // from the other side.
    const int top = Row(70);
    const int bottom = Row(30);
    // Blue only above the top level, red only below the bottom one.
    EXPECT_GT(CountColor(image, QRect(Plot.left(), Plot.top(), Plot.width(), top - Plot.top() - 1),
                  clBlue),
        50);
    EXPECT_EQ(
        CountColor(image, QRect(Plot.left(), top + 1, Plot.width(), Plot.bottom() - top), clBlue),
        0);
    EXPECT_GT(CountColor(image,
                  QRect(Plot.left(), bottom + 2, Plot.width(), Plot.bottom() - bottom - 2), clRed),
        50);
    EXPECT_EQ(
        CountColor(image, QRect(Plot.left(), Plot.top(), Plot.width(), bottom - Plot.top()), clRed),
        0);
    // The level lines run across the plot where no fill covers them.
    EXPECT_GT(
        CountColor(image, QRect(Plot.left(), top, Plot.width(), 1), Rsi.TopLevelColor()), 100);
    EXPECT_GT(
        CountColor(image, QRect(Plot.left(), bottom, Plot.width(), 1), Rsi.BottomLevelColor()),
        100);
    // The line itself between the levels.
    EXPECT_GT(
        CountColor(image, QRect(Plot.left(), top + 1, Plot.width(), bottom - top - 1), clPurple),
        20);
}

TEST_F(RSIChartTest, WithoutFillsOrWithoutItsOwnDrawingTheLineIsPlain)
{
    // Turns off the fills alone, so the level lines must still be there.
    Rsi.SetFillAboveBelow(false);
    QImage image = Grab();
    EXPECT_EQ(CountColor(image, Plot, clBlue), 0);
    EXPECT_EQ(CountColor(image, Plot, clRed), 0);
    EXPECT_GT(
        CountColor(image, QRect(Plot.left(), Row(70), Plot.width(), 1), Rsi.TopLevelColor()), 100);
    // Beyond the levels the line is still drawn.
    EXPECT_GT(CountColor(image,
                  QRect(Plot.left(), Plot.top(), Plot.width(), Row(70) - Plot.top() - 1), clPurple),
        10);

    // Fills are switched back on first, so their absence in the second image can only come from
    // turning off the function's own drawing. The level lines go with it, and the line is left in
    // a single colour.
    Rsi.SetFillAboveBelow(true);
    Rsi.SetUseFunctionDraw(false);
    image = Grab();
    EXPECT_EQ(CountColor(image, Plot, clBlue), 0);
    EXPECT_EQ(CountColor(image, Plot, clRed), 0);
    EXPECT_EQ(CountColor(image, Plot, Rsi.TopLevelColor()), 0);
    EXPECT_EQ(CountColor(image, Plot, Rsi.BottomLevelColor()), 0);
    EXPECT_GT(CountColor(image, Plot, clPurple), 100);
}

TEST_F(RSIChartTest, TheStochasticDrawsItsLevelsAndThenItsLine)
{
    TFastStochasticFunc stochastic;
    auto* result = new TMyChartLineSeries(&Owner);
    result->SetMyChart(Chart.get());
    stochastic.SetPeriod(5);
    stochastic.SetParentSeries(result);
    stochastic.SetDataSource(Source);
    // A colour of its own, so that the line is not mistaken for the RSI's purple one or the blue
    // of %D.
    stochastic.SetColor(clOlive);
    stochastic.Calculate(true);
    // The pane shows the stochastic alone.
    delete Rsi.ParentSeries();
    // The RSI also fills in clBlue, so with its series gone the blue counted below cannot be the
    // RSI's.
    const QImage image = Grab();
    // No levels were set, so rows 80 and 20 are the stochastic's defaults, unlike the RSI's 70 and
    // 30.
    EXPECT_GT(
        CountColor(image, QRect(Plot.left(), Row(80), Plot.width(), 1), stochastic.TopLevelColor()),
        100);
    EXPECT_GT(CountColor(image, QRect(Plot.left(), Row(20), Plot.width(), 1),
                  stochastic.BottomLevelColor()),
        100);
    EXPECT_GT(CountColor(image, Plot, clOlive), 100);
    // %D joined the pane in its own colour.
    EXPECT_EQ(stochastic.DSeries()->MyChart(), Chart.get());
    EXPECT_GT(CountColor(image, Plot, clBlue), 50);
}

} // namespace

namespace {

// The RSI's line drawn step by step with the painter's own calls: each piece
// between the levels, each stretch's polygon filled and outlined, each
// polyline and the pixel at its end, in the order of the walk.
class TStepwiseRSI final : public TRSIFunc {
public:
    void FunctionDraw(QPainter& painter) override
    {
        // Comes first, so that the fills and the line cover the level lines where they meet.
        DrawLevels(painter);
        const TMyChartSeries* result = ParentSeries();
        const int firstVisible = result->FirstVisibleIndex();
        const int lastVisible = result->LastVisibleIndex();
        // A negative index means that no point is in view; the levels have been drawn by then.
        if (firstVisible < 0 || lastVisible < 0)
            return;
        const TAxisMap xMap = result->HorizAxis()->Map();
        const TAxisMap yMap = result->VertAxis()->Map();
        std::vector<QPoint> points;
        // Takes one more point on each side, clamped to the series, so that the segments running
        // out of the plot are drawn too. With points 11 to 60 visible out of 80 it takes 10 to 61.
        for (int i = std::max(firstVisible - 1, 0); i <= std::min(lastVisible + 1, result->Count() - 1);
             ++i)
            points.emplace_back(xMap.ScreenPixel(result->GetX(i)), yMap.ScreenPixel(result->GetClose(i)));
        // The walk counts points on its level rows as between the levels. Moving the rows out by
        // one keeps a point next to the level line in between as well: for a level at row 100 the
        // walk gets 99, and "above" starts at 98.
        const std::vector<TThresholdStep> steps = ThresholdWalk(points, yMap.ScreenPixel(TopLevel()) - 1,
            yMap.ScreenPixel(BottomLevel()) + 1, ShowLevels() && FillAboveBelow());
        // In the default rounding mode halves go to the even number: 0.5 gives 0, 1.5 and 2.5 both
        // give 2.
        const int width = static_cast<int>(std::nearbyint(PenWidth()));
        const QPen linePen(ToQColor(result->Color()), width);
        // Width 0 is Qt's cosmetic pen, one pixel wide under any transform. The pieces between the
        // levels use it for width 1 too, while the polylines keep a real pen of width 1.
        const QPen piecePen(ToQColor(result->Color()), width <= 1 ? 0 : width);
        painter.save();
        for (const TThresholdStep& step : steps) {
            const std::vector<QPoint>& p = step.Points;
            switch (step.Kind) {
            case TThresholdStep::tsLine:
                painter.setPen(piecePen);
                // Starts at the second point, so a piece of one point draws nothing.
                for (std::size_t i = 1; i < p.size(); ++i)
                    DrawChartLine(painter, p[i - 1].x(), p[i - 1].y(), p[i].x(), p[i].y());
                break;
            case TThresholdStep::tsPolygon: {
                const QColor fill = ToQColor(step.Above ? TopFillColor() : BottomFillColor());
                // The outline has the fill's own colour, so the pixels on the polygon's edge are
                // filled as well. drawPolygon joins the last point to the first by itself.
                painter.setPen(QPen(fill, 0));
                painter.setBrush(fill);
                painter.drawPolygon(p.data(), static_cast<int>(p.size()));
                break;
            }
            case TThresholdStep::tsPolyline:
                painter.setPen(linePen);
                // A lone point beyond a level gives a polyline of one point. It has no segment to
                // draw, and only the short stroke below makes it visible.
                if (p.size() > 1)
                    painter.drawPolyline(p.data(), static_cast<int>(p.size()));
                DrawChartLine(painter, p.back().x(), p.back().y(), p.back().x() + 1, p.back().y());
                break;
            }
        }
        painter.restore();
    }
};

struct TThresholdPaneCase {
    int Points;
    double Period;
    double Top;
    double Bottom;
    // 0 asks for the thinnest pen, one pixel wide.
    double PenWidth;
    bool Fill;
    // The part of the line in view, in points.
    double From;
    double To;
};

// The seed and the case settle the prices and the settings, so two calls that differ only in TFunc
// must agree except for what FunctionDraw paints. This relies on TWalk repeating its steps for the
// same seed.
template <typename TFunc>
QImage ThresholdPaneImage(std::uint32_t seed, const TThresholdPaneCase& c)
{
    // Declared before the chart and the function, so the series it owns are still there when those
    // two are destroyed.
    QObject owner;
    TMyChart chart;
    chart.resize(400, 240);
    chart.LeftAxis()->SetMinMax(0, 100);
    TWalk walk(seed);
    std::vector<double> prices;
    double price = 10;
    for (int i = 0; i < c.Points; ++i)
        prices.push_back(price += 4 * walk.Step());
    auto* result = new TMyChartLineSeries(&owner);
    result->SetMyChart(&chart);
    result->SetColor(clPurple);
    TFunc func;
    func.SetPeriod(c.Period);
    func.SetTopLevel(c.Top);
    func.SetBottomLevel(c.Bottom);
    func.SetPenWidth(c.PenWidth);
    func.SetFillAboveBelow(c.Fill);
    // Fill colours that differ from each other and from the purple line, so each side's pixels can
    // be counted separately.
    func.SetTopFillColor(clAqua);
    func.SetBottomFillColor(clYellow);
    func.SetParentSeries(result);
    func.SetDataSource(MakeLine(prices, &owner));
    func.Calculate(true);
    chart.BottomAxis()->SetMinMax(c.From, c.To);
    // Rendered straight into an image, without showing a window. QImage does not initialise its
    // pixels, so the comparison counts on RenderTo covering them all.
    QImage image(400, 240, QImage::Format_RGB32);
    chart.RenderTo(image);
    return image;
}

TEST(ThresholdPaneTest, DrawsTheSamePixelsAsTheStepsDrawnOneByOne)
{
    // On a plot about 350 pixels wide, 4000 points put about 11 in a column, while a view of 50
    // points spreads them about 7 pixels apart.
    const TThresholdPaneCase cases[] = {
        // Thousands of points, a few to a pixel column, levels close together.
        {4000, 5, 55, 45, 0, true, 0, 4000},
        {4000, 14, 52, 48, 0, true, 1000, 3500},
        {4000, 3, 70, 30, 0, true, 0, 4000},
        // Few points, far apart; the view cutting the line at both ends.
        {80, 5, 60, 40, 0, true, 10.5, 60.5},
        {300, 2, 55, 45, 0, true, 0, 300},
        // Levels the wrong way round, so that the two sides' fills overlap.
        {2000, 5, 40, 60, 0, true, 0, 2000},
        {60, 3, 35, 65, 0, true, 0, 60},
        // No fills; wider pens.
        {4000, 5, 55, 45, 0, false, 0, 4000},
        {2000, 5, 55, 45, 1, true, 0, 2000},
        {300, 5, 55, 45, 2, true, 0, 300},
    };
    // Three price walks for each of the ten cases, 30 image pairs in all.
    for (std::uint32_t seed = 1; seed <= 3; ++seed)
        for (const TThresholdPaneCase& c : cases) {
            const QImage drawn = ThresholdPaneImage<TRSIFunc>(seed, c);
            const QImage stepwise = ThresholdPaneImage<TStepwiseRSI>(seed, c);
            // Counts the differing pixels and reports once per pair, so a mismatch gives one
            // message with its size and settings instead of one for each pixel.
            int differ = 0;
            for (int y = 0; y < drawn.height(); ++y)
                for (int x = 0; x < drawn.width(); ++x)
                    differ += drawn.pixel(x, y) != stepwise.pixel(x, y);
            EXPECT_EQ(differ, 0) << "seed " << seed << " points " << c.Points << " levels " << c.Top
                                 << "/" << c.Bottom << " pen " << c.PenWidth << " fill " << c.Fill;
        }
}

// The cases above do reach the stretches beyond both levels.
TEST(ThresholdPaneTest, TheComparedPanesShowBothFills)
{
    // Same settings as the first compared case, with seed 1. Two images without any fill would
    // agree as well, so this makes sure that there are fills to compare.
    const QImage image = ThresholdPaneImage<TRSIFunc>(1, {4000, 5, 55, 45, 0, true, 0, 4000});
    int aqua = 0;
    int yellow = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            aqua += image.pixel(x, y) == Rgb(clAqua);
            yellow += image.pixel(x, y) == Rgb(clYellow);
        }
    EXPECT_GT(aqua, 100);
    EXPECT_GT(yellow, 100);
}

} // namespace
