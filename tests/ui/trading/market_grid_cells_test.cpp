/*
 * Checks what a market grid shows, at two levels. The first tests call the functions that give a
 * cell its text, figures and colours and compare the results as values; the later ones paint cells
 * into an image and compare single pixels or count those of a colour. Runners are built with small
 * books whose sums are easy to work out, appended to a grid, and the grid is then shown, rendered
 * or asked for its pieces of text. Pixel tests depend on order: set up the grid, show it, let
 * pending events run, then grab the picture. The last tests add pictures served by an exchange
 * double and a recorded race.
 */
#include <ui/trading/market_grid_cells.h>

#include <market/price_history.h>
#include <market/silk.h>
#include <model/clock.h>
#include <model/contender.h>
#include <tests/exchange_double/exchange_double_fixture.h>
#include <tests/support/test_support.h>
#include <tests/ui/support/market_fixture.h>
#include <ui/controls/color_helpers.h>
#include <ui/controls/dpi_utils.h>
#include <ui/trading/market_grid.h>
#include <ui/trading/pic_manager.h>
#include <ui/trading/saddlecloth.h>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QPainter>
#include <QTest>

#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace {

QColor Rgb(int r, int g, int b)
{
    return QColor(r, g, b);
}

// A runner with a book: back levels given best last, as the grid shows them
// from left to right, lay levels best first.
std::unique_ptr<TContender> BookRunner(qint32 id,
    const std::vector<std::pair<double, double>>& back,
    const std::vector<std::pair<double, double>>& lay)
{
    // The caller owns the runner until it is moved into a grid with AppendItem. The id also goes
    // into the name, so rows painted from different runners carry different text.
    auto runner = std::make_unique<TContender>();
    runner->SetContenderId(id);
    runner->SetContenderName(QStringLiteral("Runner %1").arg(id));
    for (const auto& [price, amount] : back)
        runner->SetBackAmount(price, amount);
    for (const auto& [price, amount] : lay)
        runner->SetLayAmount(price, amount);
    return runner;
}

// ---------------------------------------------------------------------------
// Texts and colours, each on its own

TEST(GridCellTexts, AmountsAndPrices)
{
    // The expected texts show that LTPAmountText gives half of its amount: 2468 / 2 = 1234 reads
    // 1.2K and 1500 / 2 reads 750, while ShortAmountText keeps 2500 whole as 2.5K. An amount too
    // small to show becomes one space, not an empty string. In GridAmountText the minus sign
    // stands before the currency sign. CurrencyPrefix drops a code of several letters that
    // GridAmountText still prints.
    const struct {
        QString Got;
        const char* Want;
    } cases[] = {
        {LTPAmountText(2468, QString()), "1.2K"},
        {LTPAmountText(1500, QStringLiteral("\u00A3")), "\u00A3750"},
        {LTPAmountText(0.001, QString()), " "},
        {ShortAmountText(2500, QString()), "2.5K"},
        {ShortAmountText(999.4, QString()), "999"},
        {VolumePercentText(2500, 10000), "25%"},
        {VolumePercentText(1, 3), "33.3%"},
        {CurrencyPrefix(QStringLiteral("\u00A3")), "\u00A3"},
        {CurrencyPrefix(QStringLiteral("EUR")), ""},
        {GridAmountText(-3, QStringLiteral("\u00A3")), "-\u00A33.00"},
        {GridAmountText(96, QString()), "96.00"},
        {GridAmountText(12.5, QStringLiteral("EUR")), "EUR12.50"},
        {PriceText(2.04), "2.04"},
        {PriceText(3.5), "3.5"},
        {PriceAmountText(10.456, QStringLiteral("$")), "$10.46"},
        {SPCellTexts(4.2, 3, 5).Line1, "4.2"},
        {SPCellTexts(0, 5.5, 0).Line1, "Near: 5.5"},
        {SPCellTexts(0, 5.5, 0).Line2, "Far: -"},
    };
    // Want holds UTF-8 bytes, so it goes through fromUtf8 before the comparison; otherwise the
    // pound sign could be read as two characters.
    for (const auto& c : cases)
        EXPECT_EQ(c.Got, QString::fromUtf8(c.Want));
    // Actual follows the first argument: 4.2 counts as a real starting price, while 1 does not, as
    // decimal odds of 1 would return the stake and nothing more.
    EXPECT_TRUE(SPCellTexts(4.2, 0, 0).Actual);
    EXPECT_FALSE(SPCellTexts(1, 0, 0).Actual);
}

// The back side holds 100 + 200 + 300 = 600 and the lay side 3 * 50 = 150. The new style shows the
// difference over the smaller side, 450 / 150 = +300%. The old style shows the larger side over
// the smaller, 600 / 150 = 4, with the difference of 450 below it. Both styles pick the same fill.
TEST(GridCellTexts, WeightOfMoneyInBothStyles)
{
    const auto even = BookRunner(
        1, {{2.0, 100}, {2.02, 200}, {2.04, 300}}, {{2.06, 50}, {2.08, 50}, {2.1, 50}});
    TWoMSettings settings;
    TWoMCellContent content = WoMCellContent(*even, settings);
    EXPECT_TRUE(content.HasValue);
    EXPECT_EQ(content.Line1, QStringLiteral("+300%"));
    EXPECT_EQ(content.Fill, settings.ColorIfPriceLengthens) << "300 is not below 200";

    settings.OldStyle = true;
    content = WoMCellContent(*even, settings);
    EXPECT_EQ(content.Line1, QStringLiteral("4"));
    EXPECT_EQ(content.Line2, QStringLiteral("450"));
    EXPECT_EQ(content.Fill, settings.ColorIfPriceLengthens);

    // Below the threshold: no fill, unless highlighting is off.
    settings.OldStyle = false;
    // 300% now lies below the threshold of 400, so the fill goes away; with HighlightIfExceeds off
    // the threshold is not consulted and the colour returns.
    settings.HighlightThreshold = 400;
    EXPECT_EQ(WoMCellContent(*even, settings).Fill, clNone);
    settings.HighlightIfExceeds = false;
    EXPECT_EQ(WoMCellContent(*even, settings).Fill, settings.ColorIfPriceLengthens);

    // Here the lay side leads, 150 against 50. The percentage turns negative, -(100 / 50) = -200%,
    // and the fill changes to the other colour. In the old style the ratio 150 / 50 = 3 has no
    // sign, so only the difference, -100, tells which side is heavier.
    const auto layHeavy = BookRunner(2, {{2.0, 50}}, {{2.02, 150}});
    settings = TWoMSettings();
    content = WoMCellContent(*layHeavy, settings);
    EXPECT_EQ(content.Line1, QStringLiteral("-200%"));
    EXPECT_EQ(content.Fill, settings.ColorIfPriceShortens);
    settings.OldStyle = true;
    settings.Prefix = QStringLiteral("\u00A3");
    content = WoMCellContent(*layHeavy, settings);
    EXPECT_EQ(content.Line1, QStringLiteral("3"));
    EXPECT_EQ(content.Line2, QStringLiteral("-\u00A3100"));

    // With nothing on the lay side there is no smaller amount to divide by, so the cell reports no
    // value instead of a figure.
    const auto noLay = BookRunner(3, {{2.0, 50}}, {});
    EXPECT_FALSE(WoMCellContent(*noLay, TWoMSettings()).HasValue);
}

// Depth 0 is the best price and keeps the full colour. Each deeper level of n moves by 100 / n
// percent, rounded: with 3 levels, 1 / 3 gives 33 and 2 / 3 gives 67. The deepest level thus stops
// short of 100 and never quite turns into the background.
TEST(GridCellColors, DepthFadesTowardsTheBackground)
{
    EXPECT_EQ(PriceDepthPercent(0, 3), 0);
    EXPECT_EQ(PriceDepthPercent(1, 3), 33);
    EXPECT_EQ(PriceDepthPercent(2, 3), 67);
    const TColor back = RGBColor(0xE2, 0xF1, 0xF9);
    EXPECT_EQ(PriceCellColor(back, clWhite, 0, 3), back);
    EXPECT_EQ(PriceCellColor(back, clWhite, 2, 3), BlendColors(back, clWhite, 67));
}

// The index counts from 0, so 2 is the third favourite. An index past the last mark, such as 9,
// gives clNone, which means no box to draw.
TEST(GridCellColors, FavouriteMarksReadOnTheirFills)
{
    EXPECT_EQ(FavMarkColors(2).Fill, RGBColor(0x00, 0x80, 0x00));
    EXPECT_EQ(FavMarkColors(2).Text, clWhite);
    EXPECT_EQ(FavMarkColors(0).Fill, RGBColor(0xFF, 0x00, 0x00));
    EXPECT_EQ(FavMarkColors(9).Fill, clNone);
    // 4.5 is the contrast ratio that the WCAG guidelines ask for in text of normal size. The loop
    // covers each index a grid can be set to mark, so a new mark colour has to meet it too.
    for (int n = 0; n < TMarketView::MaxFavCount; ++n)
        EXPECT_GE(ContrastRatio(FavMarkColors(n).Text, FavMarkColors(n).Fill), 4.5) << n;
}

// The fixed text colours of the cells against the window colours of the light
// and the dark look.
TEST(GridCellColors, FixedTextColoursStayReadableInBothLooks)
{
    // Black on white is the upper end of the contrast scale, (1 + 0.05) / (0 + 0.05) = 21. Pinning
    // it first keeps the limits of 4.5 below from resting on a wrong formula.
    EXPECT_NEAR(ContrastRatio(clBlack, clWhite), 21, 0.01);
    const TColor light = clWhite;
    const TColor dark = RGBColor(0x1A, 0x1D, 0x22);
    // The pairs mix colours that already read well with ones that do not. Blue stands in both
    // looks, since one background suits it and the other does not, and the grey blue has to be
    // adjusted for each side separately.
    const struct {
        TColor Text;
        TColor Background;
    } cases[] = {
        {clGreen, light},
        {clRed, light},
        {clLime, dark},
        {RGBColor(0xFF, 0x80, 0x80), dark},
        {RGBColor(0x7B, 0x98, 0xAB), light},
        {RGBColor(0x7B, 0x98, 0xAB), dark},
        {clBlue, light},
        {clBlue, dark},
        {clBlue, clLime},
    };
    for (const auto& c : cases) {
        const TColor readable = ReadableTextColor(c.Text, c.Background);
        EXPECT_GE(ContrastRatio(readable, c.Background), 4.5)
            << std::hex << c.Text << " on " << c.Background;
        // Adjusting is a last resort: a colour that reaches 4.5 by itself has to come back
        // unchanged, otherwise fixed colours would drift without need.
        if (ContrastRatio(c.Text, c.Background) >= 4.5) {
            EXPECT_EQ(readable, c.Text) << "a readable colour stays";
        }
    }
    // Red stays red, only deeper.
    const TColor red = ReadableTextColor(clRed, light);
    // Pure red on white has a ratio of about 1.05 / 0.2626 = 4.0, just short of 4.5, so it has to
    // darken a little. The red channel must stay above 0xC0 and green must stay at 0, which rules
    // out a drift towards brown or black.
    EXPECT_GT(RedOf(red), 0xC0);
    EXPECT_EQ(GreenOf(red), 0);
}

// ---------------------------------------------------------------------------
// The P/L line

class GridPLLineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Rows 0, 1 and 2 get the ids 100, 101 and 102. The what-if tests take the ids from the
        // grid instead of repeating these numbers.
        for (int i = 0; i < 3; ++i)
            Grid.AppendItem(BookRunner(100 + i, {{3.0 + i, 10}}, {{3.2 + i, 10}}));
    }
    // Joins the pieces so that a test can compare the whole line at once; the colours are checked
    // on single pieces.
    static QString Text(const std::vector<TPLPiece>& pieces)
    {
        QString text;
        for (const TPLPiece& piece : pieces)
            text += piece.Text;
        return text;
    }
    // googletest builds a new fixture for each test, so settings made on this grid do not reach
    // the next test.
    TMarketView Grid;
};

// The discount works on the rate: 5% less a fifth of it is 4%, so a profit of 100 shows as 96.00.
// The losses of 10 and 20 are shown in full, as commission is taken from winnings alone. The five
// pieces are the win, place and lose figures with a comma between each two, and each figure has a
// colour by its own sign.
TEST_F(GridPLLineTest, EachWayNetsProfitsOfCommission)
{
    Grid.SetNumberOfWinners(3);
    Grid.SetEachWayDivisor(4);
    Grid.SetNetPL(true);
    Grid.SetComission(5);
    Grid.SetComissionDiscount(20);
    TContender& runner = *Grid.GetItem(0);
    runner.SetPLIfWin(100);
    runner.SetPLIfPlace(-10);
    runner.SetPLIfLose(-20);
    const auto pieces = SelectionPLPieces(Grid, runner, true);
    ASSERT_EQ(pieces.size(), 5u);
    EXPECT_EQ(pieces[0].Text, QStringLiteral("96.00"));
    EXPECT_EQ(pieces[0].Color, GridPLColor(1));
    EXPECT_EQ(pieces[1].Text, QStringLiteral(","));
    EXPECT_EQ(pieces[1].Color, clWindowText);
    EXPECT_EQ(pieces[2].Text, QStringLiteral("-10.00"));
    EXPECT_EQ(pieces[2].Color, GridPLColor(-1));
    EXPECT_EQ(Text(pieces), QStringLiteral("96.00,-10.00,-20.00"));
    // Nothing at all in an Asian-handicap market.
    Grid.SetAHMarket(true);
    EXPECT_TRUE(SelectionPLPieces(Grid, runner, true).empty());
}

TEST_F(GridPLLineTest, WinMarketWhatIfFollowsTheArrowInItsOwnColour)
{
    Grid.SetNumberOfWinners(1);
    Grid.CurrencySign = QStringLiteral("\u00A3");
    // Only row 0 has a figure. The last argument tells SelectionPLPieces whether a figure exists
    // elsewhere in the grid: with false a row at zero gives no pieces, with true it shows its 0.00
    // so that the rows line up.
    Grid.GetItem(0)->SetProfitLoss(5);
    // No figure anywhere: no line; one figure: every row shows its own.
    EXPECT_TRUE(SelectionPLPieces(Grid, *Grid.GetItem(1), false).empty());
    EXPECT_EQ(Text(SelectionPLPieces(Grid, *Grid.GetItem(1), true)), QStringLiteral("\u00A30.00"));

    // Laying 10 at 3.0 costs 10 * (3.0 - 1) = 20 if the runner wins, so row 0 goes from 5 to 5 -
    // 20 = -15. The other rows gain the stake of 10. RecalcWhatIfData has to follow the append,
    // before the pieces are read.
    Grid.AppendWhatIfBet(Grid.GetItem(0)->ContenderId(), 3.0, 10, btLay);
    Grid.RecalcWhatIfData();
    const auto pieces = SelectionPLPieces(Grid, *Grid.GetItem(0), true);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].Text, QStringLiteral("\u00A35.00"));
    EXPECT_EQ(pieces[0].Color, GridPLColor(1));
    EXPECT_EQ(pieces[1].Text, QStringLiteral(" \u00BB "));
    EXPECT_EQ(pieces[2].Text, QStringLiteral("-\u00A315.00"));
    EXPECT_EQ(pieces[1].Color, GridPLColor(-1)) << "the arrow in the colour of the sum";
    EXPECT_EQ(pieces[2].Color, GridPLColor(-1));
    // The other rows gain the stake: "» £10.00" after their 0.00.
    EXPECT_EQ(Text(SelectionPLPieces(Grid, *Grid.GetItem(1), true)),
        QStringLiteral("\u00A30.00 \u00BB \u00A310.00"));
    // With the what-if hidden, the arrow and the sum after it go, and the present figure stays as
    // it was.
    Grid.SetShowWhatIf(false);
    EXPECT_EQ(Text(SelectionPLPieces(Grid, *Grid.GetItem(0), true)), QStringLiteral("\u00A35.00"));
}

// In a place market a runner has two figures, placed and not placed. Laying 10 at 4.0 gives -10 *
// (4.0 - 1) = -30 and +10. There was no figure before the bet, so the line starts with the arrow
// itself. Two figures of different sign leave no single colour for it, and it takes the plain text
// colour.
TEST_F(GridPLLineTest, PlaceMarketWhatIfWithoutAFigureBefore)
{
    Grid.SetNumberOfWinners(2);
    Grid.AppendWhatIfBet(Grid.GetItem(1)->ContenderId(), 4.0, 10, btLay);
    Grid.RecalcWhatIfData();
    const auto pieces = SelectionPLPieces(Grid, *Grid.GetItem(1), false);
    EXPECT_EQ(Text(pieces), QStringLiteral("\u00BB -30.00,10.00"));
    ASSERT_FALSE(pieces.empty());
    EXPECT_EQ(pieces[0].Color, clWindowText);
    // Several runners can be placed, so a bet on row 1 says nothing about row 0, unlike in a win
    // market, where the other rows gain the stake.
    EXPECT_TRUE(SelectionPLPieces(Grid, *Grid.GetItem(0), false).empty());
}

// A proposed bet without a stake changes nothing: the runner shows no arrow
// and no zeros after it, in a place market (each-way or not) as in a win one.
TEST_F(GridPLLineTest, AWhatIfThatChangesNothingShowsNothing)
{
    // One win market, one place market and one each-way market, where the divisor is above zero.
    const struct {
        int Winners;
        double EachWayDivisor;
    } cases[] = {{1, 0}, {2, 0}, {3, 4}};
    for (const auto& c : cases) {
        Grid.SetNumberOfWinners(c.Winners);
        Grid.SetEachWayDivisor(c.EachWayDivisor);
        // The grid is kept across the three cases, so the bets of the case before have to be
        // cleared first, or they would pile up.
        Grid.ClearWhatIfBets();
        for (int row = 0; row < Grid.ItemCount(); ++row)
            Grid.AppendWhatIfBet(Grid.GetItem(row)->ContenderId(), 4.0, 0, btBack);
        Grid.RecalcWhatIfData();
        // Without this check the empty lines below could pass merely because the what-if was off.
        // Here it is on, and the lines are empty because stakes of 0 move no figure.
        ASSERT_TRUE(Grid.InWhatIf());
        for (int row = 0; row < Grid.ItemCount(); ++row)
            EXPECT_EQ(Text(SelectionPLPieces(Grid, *Grid.GetItem(row), false)), QString())
                << c.Winners << " winners, row " << row;
    }
}

// ---------------------------------------------------------------------------
// The small chart

class SmallChartTest : public ::testing::Test {
protected:
    // Small fixed measures, so that the expected columns and rows can be written out: columns 0 to
    // 39 and rows 0 to 34.
    static constexpr int Width = 40;
    static constexpr int Height = 35;
    QImage Draw(const std::vector<std::pair<float, bool>>& samples)
    {
        // The samples go in from oldest to newest. Blue is the pen for prices before the off and
        // red the one for prices in play. The image starts white, which the helpers below take as
        // no ink.
        auto history = std::make_shared<TSelectionPriceData>(1, 0.0f);
        for (const auto& [price, inPlay] : samples)
            history->AddPrice(price, 0, 0, 0, 0, inPlay, 0, 0);
        QImage image(Width, Height, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        DrawGraphNew(painter, QRect(0, 0, Width, Height), history, clBlue, clRed, clWhite);
        return image;
    }
    // The rows of a column in the colour, top and bottom; -1 when none.
    static std::pair<int, int> Span(const QImage& image, int x, const QColor& color)
    {
        // The first match sets the top and the last one the bottom, so gaps between them are not
        // noticed. The colour has to match exactly; a smoothed pixel does not count.
        int top = -1;
        int bottom = -1;
        for (int y = 0; y < image.height(); ++y)
            if (image.pixelColor(x, y) == color) {
                if (top < 0)
                    top = y;
                bottom = y;
            }
        return {top, bottom};
    }
    static int ColumnsWithInk(const QImage& image)
    {
        // Leaving the inner loop at the first pixel with ink counts a column once, however high
        // its line is. Any colour but white counts, so the result covers both pens.
        int columns = 0;
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y)
                if (image.pixelColor(x, y) != QColor(Qt::white)) {
                    ++columns;
                    break;
                }
        return columns;
    }
};

// Three samples make two columns, because the two equal prices of 1.5 share one. Prices are scaled
// between the lowest and the highest in the history: 1.6 reaches from row 33 up to row 2 in column
// 38, and 1.5 is the single row 33 in column 37.
TEST_F(SmallChartTest, OneLinePerPriceChangeNewestAtTheRight)
{
    const QImage image = Draw({{1.5f, false}, {1.5f, false}, {1.6f, true}});
    EXPECT_EQ(ColumnsWithInk(image), 2);
    // The newest, the highest price, in play: the full height at Right - 2.
    EXPECT_EQ(Span(image, Width - 2, Rgb(0xFF, 0, 0)), std::make_pair(2, Height - 2));
    // The run of 1.5 before it: one line of the lowest price, pre-play pen.
    EXPECT_EQ(Span(image, Width - 3, Rgb(0, 0, 0xFF)), std::make_pair(Height - 2, Height - 2));
}

TEST_F(SmallChartTest, ANewestPriceOfZeroTakesNoColumn)
{
    // Zero is the lowest sample, so a line of it would be one pixel high.
    const QImage image = Draw({{2.0f, false}, {3.0f, false}, {0.0f, false}, {0.0f, false}});
    // The prices 2.0 and 3.0 take one column each and the trailing zeros take none. Had they taken
    // one, 3.0 would have moved left to column 37 and the check of column 38 would fail.
    EXPECT_EQ(ColumnsWithInk(image), 2);
    EXPECT_EQ(Span(image, Width - 2, Rgb(0, 0, 0xFF)).first, 2) << "3.0, the highest, at the right";
}

// One repeated price leaves no distance between lowest and highest to scale by, so nothing is
// drawn, the same as for an empty history.
TEST_F(SmallChartTest, AFlatHistoryDrawsNothing)
{
    EXPECT_EQ(ColumnsWithInk(Draw({{1.5f, false}, {1.5f, false}})), 0);
    EXPECT_EQ(ColumnsWithInk(Draw({})), 0);
}

TEST_F(SmallChartTest, TheWalkStopsAtTheLeftEdge)
{
    std::vector<std::pair<float, bool>> samples;
    // The price changes with every sample, so 200 lines compete for the columns 38 down to 1. The
    // walk goes back from the newest sample and has to end at the edge of the cell instead of
    // painting beyond it.
    for (int i = 0; i < 200; ++i)
        samples.push_back({i % 2 == 0 ? 2.0f : 3.0f, false});
    const QImage image = Draw(samples);
    EXPECT_EQ(ColumnsWithInk(image), Width - 2) << "from Right - 2 to just inside the left edge";
}

// A kept chart walks only the samples added since its last drawing: after
// every batch it must show what a first drawing of the whole history shows,
// whether a run of one price goes on across batches, the history outgrows the
// columns, the newest price is 0 (which takes no column) or the cell changes
// width.
TEST_F(SmallChartTest, AKeptChartDrawsWhatAFirstDrawingWould)
{
    // A fixed seed repeats the same batches on each run, so a failing batch number can be looked
    // at again.
    std::mt19937 random(20261216);
    // Few prices make equal neighbours common, both within a batch and across two of them, and the
    // 0 often ends up as the newest sample.
    const std::array<float, 5> prices {0.0f, 2.0f, 2.02f, 2.04f, 2.1f};
    auto history = std::make_shared<TSelectionPriceData>(1, 0.0f);
    TSmallChartCache charts;
    // Both calls read the same history. With a null pointer the chart is drawn from the whole
    // history, which is the reference; with a cache it may reuse what it kept. The image is as
    // wide as the widest cell used below, so ink outside a narrower cell would show up in the
    // comparison as well.
    const auto draw = [&](const QRect& rect, TSmallChartCache* kept) {
        QImage image(Width * 2, Height, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        if (kept)
            DrawGraphNew(painter, rect, history, clBlue, clRed, clWhite, *kept);
        else
            DrawGraphNew(painter, rect, history, clBlue, clRed, clWhite);
        return image;
    };
    for (int batch = 0; batch < 300; ++batch) {
        // About one batch in six adds up to 119 samples, more than the columns of any width used
        // here. The others add 0 to 3, so the cache also meets a drawing with nothing new.
        const int added = static_cast<int>(random() % 6 == 0 ? random() % 120 : random() % 4);
        for (int i = 0; i < added; ++i)
            history->AddPrice(prices[random() % prices.size()], 0, 0, 0, 0, random() % 3 == 0, 0, 0);
        // Within each 50 batches the cell is 40 wide for the first 25, 80 for the next 15 and 20
        // for the last 10. A kept chart therefore has to cope with both growing and shrinking.
        const int width = batch % 50 < 25 ? Width : (batch % 50 < 40 ? Width * 2 : Width / 2);
        const QRect rect(0, 0, width, Height);
        ASSERT_TRUE(draw(rect, &charts) == draw(rect, nullptr))
            << "batch " << batch << ", " << history->Count() << " samples, width " << width;
    }
    // One history keeps one entry, however often its width changed. A sweep drops the entries not
    // drawn since the sweep before it, so it takes two in a row, without a drawing between them,
    // to empty the cache.
    EXPECT_EQ(charts.Size(), 1);
    charts.Sweep();
    EXPECT_EQ(charts.Size(), 1) << "drawn since the last sweep";
    charts.Sweep();
    EXPECT_EQ(charts.Size(), 0) << "not drawn since";
}

// ---------------------------------------------------------------------------
// The cells on screen

class GridCellsTest : public ::testing::Test {
protected:
    void Show(int width = 900, int rows = 4)
    {
        // The frame is added on both sides so that the viewport itself gets the wanted size. The
        // extra pixel in the height holds the bottom border of the last row.
        const int frame = 2 * Grid.frameWidth();
        Grid.resize(width + frame, rows * Grid.RowHeight() + 1 + frame);
        Grid.show();
        // Fatal assertions need a function that returns void, which is why Show gives nothing
        // back. Pixels are read only after the window is exposed and its pending events have run.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Grid));
        Grid.UpdateScrollBars();
        QCoreApplication::processEvents();
    }
    QImage Image()
    {
        // grab paints the viewport anew into a picture. The conversion to RGB32 leaves out the
        // alpha channel, so colours can be compared with opaque ones.
        return Grid.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    // Gives the cell in viewport coordinates: the column's position is in grid coordinates, so the
    // horizontal scroll is taken off. The width is one more than the column's, which makes the
    // first and the last pixel column the borders shared with the neighbours. Tests that want only
    // the inside shrink the rectangle.
    QRect Cell(int col, int row) const
    {
        int colX = 0;
        int colWidth = 0;
        Grid.GetColumnInfo(col, colX, colWidth);
        const QRect line = Grid.RowRect(row);
        return QRect(colX - Grid.GetScrollPos().x(), line.top(), colWidth + 1, line.height());
    }
    QPoint Centre(int col, int row) const { return Cell(col, row).center(); }
    // The favourite marks sit below the runner's name, which is measured in bold, so their
    // position follows from this height and not from the regular font's.
    int NameHeight() const
    {
        QFont bold = Grid.font();
        bold.setBold(true);
        return QFontMetrics(bold).height();
    }
    // The rows of the pixels that are not `background` in a rectangle.
    static std::pair<int, int> InkRows(
        const QImage& image, const QRect& area, const QColor& background)
    {
        // A row counts as soon as one of its pixels differs, and the scan then goes on with the
        // next row. The result of -1 for both means that the area holds nothing but the
        // background.
        int top = -1;
        int bottom = -1;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (image.pixelColor(x, y) != background) {
                    if (top < 0)
                        top = y;
                    bottom = y;
                    break;
                }
        return {top, bottom};
    }

    TMarketView Grid;
};

TEST_F(GridCellsTest, PriceLevelsFadeWithDepthAndAPressSinksTheCell)
{
    Grid.SetPriceCellBkgdColor(clWhite);
    // The first runner has all three back levels, the second only the best one, so the second row
    // tests cells without a price.
    Grid.AppendItem(BookRunner(1, {{2.0, 10}, {2.02, 20}, {2.04, 30}}, {{2.06, 5}}));
    Grid.AppendItem(BookRunner(2, {{5.0, 10}}, {{5.1, 10}}));
    Show();
    const QImage image = Image();
    const int first = Grid.GetOddsColStartIndex(btBack);
    // Columns left to right: depth 2, 1, 0 (the best, next to the middle).
    const struct {
        int Col;
        int Percent;
        double Price;
    } cases[] = {{first, 67, 2.0}, {first + 1, 33, 2.02}, {first + 2, 0, 2.04}};
    for (const auto& c : cases) {
        const QRect cell = Cell(c.Col, 0);
        EXPECT_EQ(image.pixelColor(cell.left() + 2, cell.top() + 2),
            ToQColor(BlendColors(Grid.BackColor(), clWhite, c.Percent)))
            << c.Col;
        EXPECT_EQ(Grid.GetCellOdds(c.Col, 0), c.Price);
    }
    // Only the best level exists on the second row: the deeper cells are
    // empty but for their fill.
    const QRect empty = Cell(first, 1).adjusted(1, 1, -2, -2);
    const QColor fill = ToQColor(BlendColors(Grid.BackColor(), clWhite, 67));
    EXPECT_EQ(InkRows(image, empty, fill), std::make_pair(-1, -1));

    // A back and a lay cell, since the inner line of the sunken edge has a different colour on
    // each side.
    const struct {
        int Col;
        QColor Line;
    } presses[] = {{first + 1, Rgb(0x7B, 0x98, 0xAB)},
        {Grid.GetOddsColStartIndex(btLay), Rgb(0xC8, 0xA5, 0xB7)}};
    for (const auto& p : presses) {
        QTest::mousePress(Grid.viewport(), Qt::LeftButton, {}, Centre(p.Col, 0));
        QCoreApplication::processEvents();
        const QImage pressed = Image();
        const QRect cell = Cell(p.Col, 0);
        // A pressed cell has a grey line at its top, the coloured line one pixel further in at the
        // top and left, and white at its right. The samples lie 6 or 10 pixels along the edges,
        // away from the corners where the lines meet.
        EXPECT_EQ(pressed.pixelColor(cell.left() + 6, cell.top() + 2), p.Line) << p.Col;
        EXPECT_EQ(pressed.pixelColor(cell.left() + 2, cell.top() + 6), p.Line) << p.Col;
        EXPECT_EQ(pressed.pixelColor(cell.left() + 6, cell.top() + 1), Rgb(0x80, 0x80, 0x80));
        EXPECT_EQ(pressed.pixelColor(cell.right() - 1, cell.top() + 10), QColor(Qt::white));
        // The release ends the press before the next case starts, and the same pixel has to lose
        // the line again.
        QTest::mouseRelease(Grid.viewport(), Qt::LeftButton, {}, Centre(p.Col, 0));
        QCoreApplication::processEvents();
        EXPECT_NE(Image().pixelColor(cell.left() + 6, cell.top() + 2), p.Line) << "raised again";
    }
}

TEST_F(GridCellsTest, WeightOfMoneyFillsByImbalanceAndAnEmptySideLeavesTheBackground)
{
    // The first book sums to 600 against 150, which is +300% and above the default threshold, so
    // its cell is filled. The second has no lay side and so no value, and its cell has to stay
    // blank.
    Grid.AppendItem(
        BookRunner(1, {{2.0, 100}, {2.02, 200}, {2.04, 300}}, {{2.06, 50}, {2.08, 50}, {2.1, 50}}));
    Grid.AppendItem(BookRunner(2, {{2.0, 100}}, {}));
    Show();
    const int col = Grid.GetColStartIndex<TWoMCol>();
    const QRect cell = Cell(col, 0);
    QImage image = Image();
    EXPECT_EQ(image.pixelColor(cell.center().x(), cell.top() + 2),
        ToQColor(Grid.WoMColorIfPriceLengthens()));
    // The fill leaves two pixels on either side.
    EXPECT_EQ(
        image.pixelColor(cell.left() + 1, cell.top() + 2), ToQColor(Grid.PriceCellBkgdColor()));
    const QRect empty = Cell(col, 1).adjusted(1, 1, -2, -2);
    EXPECT_EQ(InkRows(image, empty, ToQColor(Grid.PriceCellBkgdColor())), std::make_pair(-1, -1));

    // Old style: the ratio above the difference, two lines of text.
    Grid.SetWoMOldStyle(true);
    // Yellow replaces the default fill so that text can be told from it, and the rectangle
    // measured below is narrowed to stay inside the fill. Ink that spans more than the height of
    // one line of text can only come from two lines.
    Grid.SetWoMColorIfPriceLengthens(clYellow);
    QCoreApplication::processEvents();
    image = Image();
    const auto ink = InkRows(image, cell.adjusted(4, 1, -5, -2), ToQColor(clYellow));
    EXPECT_GT(ink.second - ink.first, QFontMetrics(Grid.font()).height()) << "two lines";
}

TEST_F(GridCellsTest, FavouriteMarksUpToTheCount)
{
    Grid.SetFavCount(3);
    // The back prices rise from 2.0 to 5.0, so the order of the rows is also the order of the
    // favourites. The numbers are worked out by UpdateFavNumbers, which has to come after all
    // runners are in.
    for (int i = 0; i < 4; ++i)
        Grid.AppendItem(BookRunner(10 + i, {{2.0 + i, 10}}, {{2.1 + i, 10}}));
    Grid.UpdateFavNumbers();
    Show();
    const QImage image = Image();
    const QFontMetrics regular(Grid.font());
    // Reads the pixel one step inside the box, whose corner is 4 pixels from the left and 4 below
    // the name. That close to the corner it shows the fill and not the digit.
    const auto markPixel = [&](int row) {
        return image.pixelColor(4 + 1, row * Grid.RowHeight() + NameHeight() + 4 + 1);
    };
    EXPECT_EQ(Grid.GetItem(2)->FavNumber(), 2);
    EXPECT_EQ(markPixel(0), Rgb(0xFF, 0, 0));
    EXPECT_EQ(markPixel(1), Rgb(0xFF, 0xFF, 0));
    EXPECT_EQ(markPixel(2), Rgb(0, 0x80, 0));
    EXPECT_EQ(markPixel(3), ToQColor(clWindow)) << "the fourth favourite has no mark";
    // The "3" on the green box in white (its edges smoothed).
    const QRect box(4, 2 * Grid.RowHeight() + NameHeight() + 4,
        regular.horizontalAdvance(QLatin1Char('W')), regular.height());
    // The green of the box has no red in it, so a red value above 160 can only come from the white
    // digit. The limit lets in smoothed edge pixels as well as pure white ones. FavNumber counts
    // from 0, hence the number 2 is drawn as 3.
    int white = 0;
    for (int y = box.top() + 1; y < box.bottom(); ++y)
        for (int x = box.left() + 1; x < box.right(); ++x)
            white += image.pixelColor(x, y).red() > 160 ? 1 : 0;
    EXPECT_GT(white, 3);

    Grid.SetUnAvailable(true);
    QCoreApplication::processEvents();
    const QImage closed = Image();
    // This is the pixel that was red for the first favourite, so a window colour here means that
    // the mark is gone.
    EXPECT_EQ(closed.pixelColor(5, NameHeight() + 5), ToQColor(clWindow))
        << "no marks on a closed market";
}

TEST_F(GridCellsTest, ASaddleclothWithoutAStallIsCentredBesideTheSilk)
{
    auto runner = std::make_unique<TExtContender>();
    runner->SetContenderId(7);
    runner->SetContenderName(QStringLiteral("Seventh"));
    runner->SetSaddleclothNumber(QStringLiteral("7"));
    runner->SetStallDraw(QStringLiteral("0"));
    Grid.AppendItem(std::move(runner));
    EXPECT_EQ(Grid.MaxStallDrawWidth(), 0) << "a stall of 0 is not shown";
    const int clothWidth = Grid.MaxSaddleclothNumberWidth();
    ASSERT_GT(clothWidth, 0);
    Show(900, 1);
    // The block for the number starts 4 pixels from the left and is as wide as the widest number.
    // One pixel is left out at the top and bottom for the row's borders.
    const QRect block(4, 1, clothWidth, Grid.RowHeight() - 2);
    const auto ink = InkRows(Image(), block, ToQColor(clWindow));
    ASSERT_GE(ink.first, 0);
    // The middle of the ink may be 3 pixels off the middle of the row, since the digit does not
    // fill the height of its font evenly.
    EXPECT_NEAR((ink.first + ink.second) / 2.0, Grid.RowHeight() / 2.0, 3.0);
    EXPECT_GT(ink.first, 6) << "not at the top";

    // Without silks the number sits at the top.
    Grid.SetShowJockeySilks(false);
    QCoreApplication::processEvents();
    const auto top = InkRows(Image(), block, ToQColor(clWindow));
    EXPECT_LT(top.first, ink.first);
    // The name starts after the block.
    EXPECT_EQ(Grid.GetContenderNameRect(0).left(), 4 + clothWidth + 4);
}

TEST_F(GridCellsTest, LastTradedPriceHighlightAndVolumeBar)
{
    // The highlight ends by this clock, which moves only through Advance, so a slow run cannot end
    // it early. The clock is declared before the object that installs it and so outlives it.
    TManualClock clock;
    const TScopedClock scoped(clock);
    auto a = BookRunner(1, {{2.0, 10}}, {{2.02, 10}});
    a->SetLastPriceMatched(2.0);
    a->SetTotalAmountMatched(4000);
    auto b = BookRunner(2, {{3.0, 10}}, {{3.05, 10}});
    b->SetTotalAmountMatched(1000);
    Grid.AppendItem(std::move(a));
    Grid.AppendItem(std::move(b));
    Grid.SetVolumeColor(clLime);
    Show();
    const int ltp = Grid.GetColStartIndex<TLTPCol>();
    const int vol = Grid.GetColStartIndex<TVolumeCol>();
    // The highlight lasts for 1000 units of the clock. At first it has to be drawn; after the step
    // of 1001 further down it is one past its end.
    Grid.AddHighlightLTP(Grid.GetItem(0), clYellow, 1000);
    Grid.viewport()->update();
    QCoreApplication::processEvents();
    QImage image = Image();
    const QRect cell = Cell(ltp, 0);
    EXPECT_EQ(image.pixelColor(cell.left() + 1, cell.top() + 1), ToQColor(clYellow));
    EXPECT_EQ(
        image.pixelColor(cell.left() + 1, cell.bottom() - 2), ToQColor(Grid.PriceCellBkgdColor()))
        << "the upper half only";
    // The price in blue.
    int blue = 0;
    // Counts exact blue in the upper half, where the price stands. Smoothing turns most edge
    // pixels into mixed colours, so a handful of pure ones is enough.
    for (int y = cell.top(); y < cell.center().y(); ++y)
        for (int x = cell.left(); x < cell.right(); ++x)
            blue += image.pixelColor(x, y) == QColor(Qt::blue) ? 1 : 0;
    EXPECT_GT(blue, 5);
    // Past its end (the timer has not dropped it yet) it is not drawn.
    clock.Advance(1001);
    Grid.viewport()->update();
    QCoreApplication::processEvents();
    image = Image();
    EXPECT_EQ(
        image.pixelColor(cell.left() + 1, cell.top() + 1), ToQColor(Grid.PriceCellBkgdColor()));

    // The largest volume fills the bar, a quarter of it a quarter.
    const QRect full = Cell(vol, 0);
    const QRect quarter = Cell(vol, 1);
    EXPECT_EQ(image.pixelColor(full.right() - 2, full.top() + 1), ToQColor(clLime));
    EXPECT_EQ(image.pixelColor(quarter.left() + 2, quarter.top() + 1), ToQColor(clLime));
    EXPECT_NE(image.pixelColor(quarter.center().x(), quarter.top() + 1), ToQColor(clLime));
}

TEST_F(GridCellsTest, CopiedCellsLandOnTheSamePixelsAsDrawnOnes)
{
    // A price cell is drawn at its first sight and copied from a picture of
    // it once seen before. The grid is never shown: its first render is the
    // first sight of every cell (amounts no other test draws), the second
    // and third are copies. Books of every depth, wide amounts and a
    // flashing last traded price, on an image of either kind.
    TManualClock clock;
    // The clock stands still during the test, so the highlighted price stays highlighted through
    // all renders. If it ran out between two of them, the images would differ for a reason that
    // has nothing to do with copying.
    const TScopedClock scoped(clock);
    constexpr int Rows = 8;
    for (int i = 0; i < Rows; ++i) {
        // For i = 0 the deepest back amount and the best lay amount are 0, and the other rows have
        // amounts there. The rows 0, 3 and 6 have no last traded price.
        auto runner = BookRunner(i + 1, {{1.5 + i, 10.37 * i}, {1.6 + i, 123456.37}, {1.7 + i, 2.37}},
            {{1.8 + i, 0.37 * i}, {1.9 + i, 99999.37}});
        runner->SetLastPriceMatched(i % 3 == 0 ? 0 : 1.7 + i);
        runner->SetLastAmountTraded(250.37 * i);
        runner->SetTotalAmountMatched(1000.37 * i);
        Grid.AppendItem(std::move(runner));
    }
    const int frame = 2 * Grid.frameWidth();
    Grid.resize(900 + frame, Rows * Grid.RowHeight() + 1 + frame);
    Grid.AddHighlightLTP(Grid.GetItem(2), clYellow, 1000);
    const auto sights = [this](QImage::Format format) {
        std::vector<QImage> images;
        for (int sight = 0; sight < 3; ++sight) {
            QImage image(Grid.size(), format);
            // A new QImage holds undefined pixels. Filling it first makes places the grid does not
            // paint equal in each picture, so only real differences count.
            image.fill(Qt::black);
            Grid.render(&image);
            images.push_back(image);
        }
        return images;
    };
    for (const QImage::Format format : {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32}) {
        const std::vector<QImage> images = sights(format);
        // Showing the grid would paint it and use up the first sight of its cells, and the
        // comparison of a drawing with a copy would lose its meaning.
        ASSERT_FALSE(Grid.isVisible());
        EXPECT_TRUE(images[1] == images[0]) << "format " << format;
        EXPECT_TRUE(images[2] == images[0]) << "format " << format;
    }
    // A changed amount is drawn as it now is, not from the kept picture.
    const QImage before = sights(QImage::Format_ARGB32_Premultiplied)[2];
    // Row 1 has its deepest back level at 2.5, with 10.37 in it. Only that amount changes, so the
    // first new render must differ from the last old one, while the next two must match the new
    // one.
    Grid.GetItem(1)->SetBackAmount(2.5, 777.37);
    const std::vector<QImage> changed = sights(QImage::Format_ARGB32_Premultiplied);
    EXPECT_FALSE(changed[0] == before);
    EXPECT_TRUE(changed[1] == changed[0]);
    EXPECT_TRUE(changed[2] == changed[0]);
}

// The amount reads in one colour across the bar's edge, on the bar as on the
// cell, in the light look and the dark one: a bar on which the cell's text
// colour would not read gives way towards the cell's colour, and still shows.
TEST_F(GridCellsTest, TheVolumeAmountReadsOnItsBarAndBesideIt)
{
    const struct {
        const char* Look;
        TColor Background;
        TColor Bar;
    } cases[] = {
        {"light, lime", clWhite, clLime},
        {"light, blue", clWhite, clBlue},
        {"dark, aqua", RGBColor(0x1E, 0x1E, 0x1E), clAqua},
        {"dark, lime", RGBColor(0x1E, 0x1E, 0x1E), clLime},
    };
    auto a = BookRunner(1, {{2.0, 10}}, {{2.02, 10}});
    // The second row trades 2000 against the largest amount of 4000, so its bar ends in the middle
    // of the cell, right where the amount is written.
    a->SetTotalAmountMatched(4000);
    auto b = BookRunner(2, {{3.0, 10}}, {{3.05, 10}});
    b->SetTotalAmountMatched(2000);
    Grid.AppendItem(std::move(a));
    Grid.AppendItem(std::move(b));
    Grid.SetVolumeKind(vkAmount);
    Show();
    const int vol = Grid.GetColStartIndex<TVolumeCol>();
    for (const auto& c : cases) {
        Grid.SetPriceCellBkgdColor(c.Background);
        Grid.SetVolumeColor(c.Bar);
        Grid.viewport()->update();
        QCoreApplication::processEvents();
        const QImage image = Image();
        const QRect cell = Cell(vol, 1).adjusted(1, 1, -1, -1);
        const QColor background = ToQColor(c.Background);
        // The bar's colour is read from the picture, because the grid may have moved it away from
        // the one that was set. A total of more than 40 over the three channels, out of a possible
        // 765, counts as visible.
        const QColor bar = image.pixelColor(cell.left() + 1, cell.top() + 1);
        EXPECT_GT(std::abs(bar.red() - background.red()) + std::abs(bar.green() - background.green())
                + std::abs(bar.blue() - background.blue()),
            40)
            << c.Look << ": the bar shows";
        // The text's colour on either side of the bar's edge, which runs
        // through the middle of the amount: the pixel farthest from what lies
        // under it.
        const int barRight = cell.left() + cell.width() / 2;
        // Finds the pixel with the highest contrast to its ground, which is the core of a stroke
        // and not its smoothed edge. The search starts at 1, the ratio of a colour with itself, so
        // an area without text gives back its ground and fails the check for 4.5.
        const auto strongest = [&](int from, int to, const QColor& under) {
            std::pair<double, QColor> best {1, under};
            for (int y = cell.top(); y <= cell.bottom(); ++y)
                for (int x = from; x <= to; ++x) {
                    const QColor pixel = image.pixelColor(x, y);
                    if (ContrastRatio(pixel, under) > best.first)
                        best = {ContrastRatio(pixel, under), pixel};
                }
            return best;
        };
        // Both areas stop short of the bar's edge, as a pixel of the other ground would otherwise
        // be taken for text.
        const auto onBar = strongest(cell.left() + 1, barRight - 2, bar);
        const auto beside = strongest(barRight + 1, cell.right() - 1, background);
        EXPECT_GE(onBar.first, 4.5) << c.Look << ": the amount on the bar";
        EXPECT_GE(beside.first, 4.5) << c.Look << ": the amount beside the bar";
        // A total difference under 24 over three channels leaves room for smoothing on two
        // different grounds, but not for two text colours.
        EXPECT_LT(std::abs(onBar.second.red() - beside.second.red())
                + std::abs(onBar.second.green() - beside.second.green())
                + std::abs(onBar.second.blue() - beside.second.blue()),
            24)
            << c.Look << ": one colour across the edge, not " << onBar.second.name().toStdString() << " and "
            << beside.second.name().toStdString();
    }
}

TEST_F(GridCellsTest, StartingPriceButtonsSinkWhilePressed)
{
    Grid.AppendItem(BookRunner(1, {{2.0, 10}}, {{2.02, 10}}));
    // The column of these buttons is there in this grid mode, which the check for an index of at
    // least 0 confirms before a cell is worked out from it.
    Grid.SetGridMode(gmShowBSP);
    Show();
    const int col = Grid.GetColStartIndex<TSPBtnCol>();
    ASSERT_GE(col, 0);
    const QRect cell = Cell(col, 0);
    // The same pixel just inside the top edge is read twice: white while the button is up, a
    // darker shade of the back colour while it is held down.
    const QPoint topEdge(cell.center().x(), cell.top() + 2);
    EXPECT_EQ(Image().pixelColor(topEdge), QColor(Qt::white)) << "raised: light above";
    QTest::mousePress(Grid.viewport(), Qt::LeftButton, {}, cell.center());
    QCoreApplication::processEvents();
    EXPECT_EQ(Image().pixelColor(topEdge), ToQColor(DarkenColor(Grid.BackColor(), 20)))
        << "sunken: dark above";
    QTest::mouseRelease(Grid.viewport(), Qt::LeftButton, {}, cell.center());
}

TEST_F(GridCellsTest, TheGapAndTheRoomBelowTheRowsShowTheWindow)
{
    // Yellow cells make the window colour stand out, so a cell painted into the gap or below the
    // rows could not pass for the window.
    Grid.SetPriceCellBkgdColor(clYellow);
    Grid.SetGridMode(gmNone);
    Grid.AppendItem(BookRunner(1, {{2.0, 10}}, {{2.02, 10}}));
    Grid.AppendItem(BookRunner(2, {{3.0, 10}}, {{3.05, 10}}));
    // Room for four rows with only two in the grid leaves an empty area below them to look at.
    Show(900, 4);
    const QImage image = Image();
    const QColor window = ToQColor(clWindow);
    const QRect gap = Cell(Grid.GetColStartIndex<TSpaceCol>(), 1);
    EXPECT_EQ(image.pixelColor(gap.center()), window);
    // The top line of row 1 belongs to the border between the rows. Window colour there means that
    // the border does not run across the gap.
    EXPECT_EQ(image.pixelColor(gap.left() + 1, gap.top()), window);
    // Its edges are the neighbours' borders.
    EXPECT_EQ(image.pixelColor(gap.left(), gap.center().y()), ToQColor(clSilver));
    EXPECT_EQ(image.pixelColor(gap.right(), gap.center().y()), ToQColor(clSilver));
    // Below the last row's bottom border.
    EXPECT_EQ(image.pixelColor(gap.center().x() + 100, 2 * Grid.RowHeight()), ToQColor(clSilver));
    // With rows 0 and 1 in the grid, the line at 2 * RowHeight is their last border, and the
    // window begins one pixel below it. The point 100 pixels to the right of the gap lies under
    // ordinary cells.
    EXPECT_EQ(image.pixelColor(gap.center().x() + 100, 2 * Grid.RowHeight() + 1), window);
    EXPECT_EQ(image.pixelColor(10, image.height() - 2), window);
}

TEST_F(GridCellsTest, TheNameUnderTheMouseIsUnderlinedInItsOwnColour)
{
    Grid.AppendItem(BookRunner(1, {{2.0, 10}}, {{2.02, 10}}));
    Grid.AppendItem(BookRunner(2, {{3.0, 10}}, {{3.05, 10}}));
    Show();
    const QColor hover = ToQColor(ReadableTextColor(RGBColor(0x7B, 0x98, 0xAB), clWindow));
    // Counts pixels of exactly the hover colour. The rectangle reaches 3 pixels further down than
    // the name, because the underline lies below the letters.
    const auto hoverPixels = [&](int row) {
        const QRect name = Grid.GetContenderNameRect(row).adjusted(0, 0, 0, 3);
        const QImage image = Image();
        int count = 0;
        for (int y = name.top(); y <= name.bottom(); ++y)
            for (int x = name.left(); x <= name.right(); ++x)
                count += image.pixelColor(x, y) == hover ? 1 : 0;
        return count;
    };
    EXPECT_EQ(hoverPixels(1), 0);
    QTest::mouseMove(Grid.viewport(), Grid.GetContenderNameRect(1).center());
    QCoreApplication::processEvents();
    ASSERT_EQ(Grid.MouseOverContenderNameRow(), 1);
    // The underline alone is a solid line as wide as the name.
    EXPECT_GE(hoverPixels(1), Grid.GetContenderNameRect(1).width() - 2);
    EXPECT_EQ(hoverPixels(0), 0);
}

TEST_F(GridCellsTest, AGreenUpButtonShowsItsFigureAndSinksWhileHeld)
{
    Grid.AppendItem(BookRunner(1, {{2.0, 10}}, {{2.02, 10}}));
    Grid.AppendItem(BookRunner(2, {{3.0, 10}}, {{3.05, 10}}));
    // Only the runner with id 1 gets a button, so row 1 serves as the example without one.
    Grid.SetGreenUpBtnInfo(1, 0, MakeGreenUpBtnInfo(true, true, 12.5, false, false));
    Show();
    const int col = Grid.GetColStartIndex<TGreenUpCol>();
    const QRect button = Grid.GetGreenUpBtnRect(col, 0);
    const QImage raised = Image();
    const auto countOf = [](const QImage& image, const QRect& area, const QColor& color) {
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                count += image.pixelColor(x, y) == color ? 1 : 0;
        return count;
    };
    // The profit in the profit colour, made readable on the button's face; no
    // button on the row without one.
    const TColor face = ToTColor(Grid.palette().color(QPalette::Active, QPalette::Button));
    EXPECT_GT(countOf(raised, button, ToQColor(ReadableTextColor(ProfitColor, face))), 3);
    const QRect empty = Grid.GetGreenUpBtnRect(col, 1).adjusted(1, 1, -1, -1);
    // Each pixel inside the second row's button area must be window colour, so even a faint
    // outline would fail.
    EXPECT_EQ(countOf(raised, empty, ToQColor(clWindow)), empty.width() * empty.height());

    QTest::mousePress(Grid.viewport(), Qt::LeftButton, {}, button.center());
    QCoreApplication::processEvents();
    ASSERT_EQ(Grid.GreenUpPressedRow(), 0);
    EXPECT_NE(Image().copy(button), raised.copy(button)) << "drawn pressed";
    QTest::mouseRelease(Grid.viewport(), Qt::LeftButton, {}, button.center());
    QCoreApplication::processEvents();
    // After the release the button has to match the first picture pixel for pixel, not merely look
    // different from the pressed one.
    EXPECT_EQ(Image().copy(button), raised.copy(button));
}

TEST_F(GridCellsTest, AGreenUpButtonFollowsItsFigureAndState)
{
    Grid.AppendItem(BookRunner(1, {{2.0, 10}}, {{2.02, 10}}));
    Grid.SetAdvGreenUpEnabled(true);
    Grid.SetGreenUpBtnInfo(1, 0, MakeGreenUpBtnInfo(true, true, 12.5, true, true));
    Show();
    // The button and its drop-down part.
    const QRect cell = Grid.GetGreenUpBtnRect(Grid.GetColStartIndex<TGreenUpCol>(), 0)
                           .adjusted(0, 0, Grid.DDBtnWidth() + 2, 0);
    const TColor face = ToTColor(Grid.palette().color(QPalette::Active, QPalette::Button));
    const QColor profit = ToQColor(ReadableTextColor(ProfitColor, face));
    const QColor loss = ToQColor(ReadableTextColor(LossColor, face));
    const auto countOf = [](const QImage& image, const QColor& color) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += image.pixelColor(x, y) == color ? 1 : 0;
        return count;
    };
    // This is the reference look. The steps below change the sign of the figure, disable the
    // button and remove the drop-down part, and the last one restores the first values.
    const QImage first = Image().copy(cell);
    ASSERT_GT(countOf(first, profit), 3);

    // Each change of what the cell shows is drawn, not an earlier look.
    Grid.SetGreenUpBtnInfo(1, 0, MakeGreenUpBtnInfo(true, true, -3, true, true));
    Grid.viewport()->update();
    const QImage lossShown = Image().copy(cell);
    EXPECT_EQ(countOf(lossShown, profit), 0);
    EXPECT_GT(countOf(lossShown, loss), 3);
    // The second flag turns the button off: the figure is still 12.5, but it must no longer appear
    // in the profit colour.
    Grid.SetGreenUpBtnInfo(1, 0, MakeGreenUpBtnInfo(true, false, 12.5, true, false));
    Grid.viewport()->update();
    const QImage disabled = Image().copy(cell);
    EXPECT_EQ(countOf(disabled, profit), 0);
    EXPECT_NE(disabled, first);
    Grid.SetGreenUpBtnInfo(1, 0, MakeGreenUpBtnInfo(true, true, 12.5, false, false));
    Grid.viewport()->update();
    EXPECT_NE(Image().copy(cell), first) << "without the drop-down part";

    // Going back to the first values has to give the first picture again, so nothing of the looks
    // in between may be left in the cell.
    Grid.SetGreenUpBtnInfo(1, 0, MakeGreenUpBtnInfo(true, true, 12.5, true, true));
    Grid.viewport()->update();
    EXPECT_EQ(Image().copy(cell), first);
}

// ---------------------------------------------------------------------------
// Pictures: saddle-cloth icons in the United States, silks elsewhere

class GridPictureTest : public TExchangeDoubleTest {
protected:
    void SetUp() override
    {
        // The base class sets up the exchange double first, so it is in place before the picture
        // manager that downloads from it.
        TExchangeDoubleTest::SetUp();
        CreatePicMan();
    }
    void TearDown() override
    {
        // Worker threads have to finish before the picture manager is freed, since a download may
        // still be running when a test ends. The wait gives up after 30 seconds and reports a
        // failure.
        EXPECT_TRUE(QTest::qWaitFor([] { return RunningWorkerThreadCount() == 0; }, 30000));
        FreePicMan();
    }
    std::unique_ptr<TExtContender> Runner(qint32 id, const QString& cloth, const QString& silk)
    {
        auto runner = std::make_unique<TExtContender>();
        runner->SetContenderId(id);
        runner->SetContenderName(QStringLiteral("Horse %1").arg(id));
        runner->SetSaddleclothNumber(cloth);
        // Each runner gets an address for its silk, whatever the country, so the test for the
        // United States can show that it is not used.
        runner->SetPicUrl(SilkColoursUrl(silk, ldCOM));
        return runner;
    }
    void Show()
    {
        Grid.resize(900, 3 * Grid.RowHeight() + 2 * Grid.frameWidth() + 1);
        Grid.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Grid));
        QCoreApplication::processEvents();
    }
    QImage Image()
    {
        return Grid.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    const TExtContender& Row(int row) const
    {
        // The cast to a reference throws when a row is not a TExtContender, so a wrong type ends
        // the test instead of giving a null pointer.
        return dynamic_cast<const TExtContender&>(*Grid.GetItem(row));
    }

    TMarketView Grid;
};

TEST_F(GridPictureTest, AUSRaceShowsSaddleclothIconsAfterTheBlock)
{
    Grid.CountryCode = QStringLiteral("US");
    Grid.AppendItem(Runner(1, QStringLiteral("3"), QStringLiteral("c9/us3.png")));
    Show();
    ASSERT_NE(Row(0).Pic(), nullptr);
    EXPECT_EQ(Row(0).Pic()->Path, QStringLiteral("saddlecloth:3"));
    EXPECT_EQ(Double().CallCount(), 0u) << "nothing is downloaded";
    // The icon begins after a margin of 4, the block for the number and a gap of 4, and is centred
    // in the row's height.
    const int left = Grid.MaxSaddleclothNumberWidth() + 4 + 4; // L + 4
    const int top = (Grid.RowHeight() + 1 - SaddleclothIconHeight) / 2;
    const QImage image = Image();
    // Cloth 3 is blue; its black outline starts at L + 4.
    EXPECT_EQ(image.pixelColor(left + 4, top + SaddleclothIconHeight / 2),
        QColor(SaddleclothColors(2).Background));
    EXPECT_NE(image.pixelColor(left - 1, top + SaddleclothIconHeight / 2),
        QColor(SaddleclothColors(2).Background));
    EXPECT_EQ(
        Grid.GetContenderNameRect(0).left(), left + SaddleclothIconWidth + ScaleToScreenDPI(4));
}

TEST_F(GridPictureTest, AGBRaceShowsTheSilkOnceItHasArrived)
{
    // One plain colour saved as PNG, which loses nothing, lets the test look for exactly that
    // colour on the screen.
    QImage silk(42, 21, QImage::Format_RGB32);
    silk.fill(QColor(20, 160, 90));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    silk.save(&buffer, "PNG");
    // The name under which the double serves the picture must be the one given to the runner
    // below, or the request would not find it.
    Double().SetSilkPicture("c9/gb.png", bytes.toStdString());
    Grid.CountryCode = QStringLiteral("GB");
    Grid.AppendItem(Runner(1, QStringLiteral("3"), QStringLiteral("c9/gb.png")));
    Show();
    // The paint asked for it; the download's end repaints, and that paint
    // takes it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Row(0).Pic() != nullptr; }, 30000));
    // The grid may paint several times while it waits, yet the picture must be asked for only
    // once.
    EXPECT_EQ(Double().CallsTo(std::string(TExchangeDouble::SilkPath) + "c9/gb.png").size(), 1u);
    QCoreApplication::processEvents();
    const QImage image = Image();
    const int left = Grid.MaxSaddleclothNumberWidth() + 4 + 4;
    // The silk is 42 pixels wide, so a point 10 pixels in lies well inside it. The name then
    // starts after those 42 pixels and a gap scaled to the screen.
    EXPECT_EQ(image.pixelColor(left + 10, (Grid.RowHeight() + 1) / 2), QColor(20, 160, 90));
    EXPECT_EQ(Grid.GetContenderNameRect(0).left(), left + 42 + ScaleToScreenDPI(4));
}

// ---------------------------------------------------------------------------
// The recorded race

TEST(GridRecordedRace, RowsShowTheirBetsFiguresAndChart)
{
    TRecordedRace race;
    // The test needs the recorded data; when it cannot be loaded, the test is skipped with the
    // reason instead of failing.
    if (!race.Loaded())
        GTEST_SKIP() << race.Error().toStdString();
    TMarketView grid;
    // These two ids name the market whose price history is looked up again further down, so both
    // places have to use the same pair.
    grid.ProductId = TRecordedRace::ExchangeId;
    grid.EventId = TRecordedRace::MarketId;
    grid.SetNumberOfWinners(1);
    grid.SetShowPriceCharts(true);
    for (auto& runner : race.Runners(4))
        grid.AppendItem(std::move(runner));
    // The first runner carries the matched back of 10 at 4.0.
    const auto pieces = SelectionPLPieces(grid, *grid.GetItem(0), true);
    ASSERT_FALSE(pieces.empty());
    EXPECT_EQ(pieces[0].Text, GridAmountText(grid.GetItem(0)->ProfitLoss(), QString()));
    // A figure of 0 would also match the text check above, so this makes sure that the matched bet
    // has really been counted.
    EXPECT_NE(grid.GetItem(0)->ProfitLoss(), 0);
    // Painting the rows draws the chart lines of the sampled history.
    const auto history = FindEventPriceData(TRecordedRace::ExchangeId, TRecordedRace::MarketId);
    ASSERT_TRUE(history);
    grid.resize(900, 4 * grid.RowHeight() + 10);
    QImage image(900, grid.RowHeight() + 1, QImage::Format_RGB32);
    image.fill(Qt::white);
    int colX = 0;
    int colWidth = 0;
    // The chart is looked for only in the width of column 0, so a similar colour in another cell
    // cannot be counted.
    grid.GetColInfo(0, 900, false, colX, colWidth);
    int chartPixels = 0;
    // One row with chart pixels is enough, as a runner whose price did not change has no chart.
    // The image is one row high and is cleared for each row, and the loop ends at the first hit.
    for (int row = 0; row < 4 && chartPixels == 0; ++row) {
        image.fill(Qt::white);
        QPainter painter(&image);
        grid.DrawRow(painter, 0, 0, row, true, 900);
        // The painter must be finished with the image before its pixels are read.
        painter.end();
        for (int y = 0; y < image.height(); ++y)
            for (int x = colX; x < colX + colWidth; ++x)
                chartPixels += image.pixelColor(x, y) == ToQColor(grid.SmallGraphColor()) ? 1 : 0;
    }
    EXPECT_GT(chartPixels, 0);
}

} // namespace
