/*
 * Tests the info panel from its arithmetic up to its painted pixels. Free functions for the weight
 * of money, the cell texts, the background choice and the cell spans are checked first with plain
 * values. The fixture then shows a real panel, sets its properties and samples the rendered image
 * at places worked out from the same cell spans. Paint counts show that writing an equal value
 * causes no repaint.
 */
#include <ui/controls/info_panel.h>

#include <ui/controls/color_helpers.h>

#include "painted_widget_fixture.h"

#include <QFontMetrics>

namespace {

// Distinct amounts per level, so each type's sums differ.
TWoMAmounts Levels(double back1, double back2, double back3, double lay1, double lay2, double lay3)
{
    return {back1, back2, back3, lay1, lay2, lay3};
}

// A shown panel 300 pixels wide.
struct InfoPanelTest : ::testing::Test {
    // The width is fixed at 300 so that the cells fall on known pixels, and the host settles
    // before a test starts so that paints caused by this setup are not counted later.
    InfoPanelTest()
    {
        Panel = Host.Control;
        SharpFont(Panel);
        Panel->resize(300, Panel->height());
        Host.Settle();
    }
    // The pixel one inside the top border of a cell, where no text reaches.
    QRgb CellPixel(TInfoCell cell) const
    {
        // Row 0 is the border line, so row 1 is the first row of background. For a span of 60 to
        // 121 the sample lies at x = 90, well away from both side borders.
        const TCellSpan span = InfoPanelCells(Panel->width())[cell];
        return Host.Image().pixel((span.Left + span.Right) / 2, 1);
    }
    TPaintedHost<TInfoPanel> Host{QSize(320, 60)};
    TInfoPanel* Panel = nullptr;
};

} // namespace

TEST(CalcWoM, SumsTheSameDepthsOnBothSides)
{
    // Back: third-best 1, second 10, best 100; lay: best 1000, second 10000,
    // third 100000 — every sum tells which levels it took.
    const TWoMAmounts a = Levels(1, 10, 100, 1000, 10000, 100000);
    const struct {
        TWoMType type;
        double back, lay;
    } cases[] = {
        {wmType1, 111, 111000}, {wmType2, 11, 110000}, {wmType3, 101, 101000}, {wmType4, 110, 11000},
        {wmType5, 100, 1000}, {wmType6, 10, 10000}, {wmType7, 1, 100000},
    };
    // For wmType1 the sums are 111 and 111000, so 111000 x 100 / 111 - 100 = 99900, negative
    // because the lay side is the larger. The figure is the larger sum as a percentage of the
    // smaller, less 100, and its sign tells which side is larger.
    for (const auto& c : cases) {
        const auto wom = CalcWoM(c.type, a);
        // The result is an optional, so the test has to stop here if it is empty, before the next
        // line dereferences it.
        ASSERT_TRUE(wom) << c.type;
        EXPECT_DOUBLE_EQ(*wom, -(c.lay * 100 / c.back - 100)) << c.type;
        // The sides swapped give the positive figure.
        const auto swapped = CalcWoM(c.type, Levels(a.LayAmt3, a.LayAmt2, a.LayAmt1, a.BackAmt3, a.BackAmt2, a.BackAmt1));
        ASSERT_TRUE(swapped) << c.type;
        EXPECT_DOUBLE_EQ(*swapped, c.lay * 100 / c.back - 100) << c.type;
    }
}

TEST(CalcWoM, EmptySideAndEqualSides)
{
    // One empty side gives no figure, since the division would have no divisor, yet two empty
    // sides count as equal and give 0. With wmType5 only BackAmt3 and LayAmt1 take part: 40
    // against 40 is 0 whatever the other levels hold, and 300 against 100 is 300 x 100 / 100 - 100
    // = 200.
    EXPECT_FALSE(CalcWoM(wmType1, Levels(0, 0, 0, 50, 0, 0))) << "back sum 0";
    EXPECT_FALSE(CalcWoM(wmType5, Levels(0, 0, 20, 0, 0, 0))) << "lay sum 0";
    EXPECT_EQ(CalcWoM(wmType1, {}), 0.0) << "both empty are equal";
    EXPECT_EQ(CalcWoM(wmType5, Levels(9, 9, 40, 40, 9, 1)), 0.0);
    EXPECT_EQ(CalcWoM(wmType5, Levels(0, 0, 300, 100, 0, 0)), 200.0);
    EXPECT_EQ(CalcWoM(wmType5, Levels(0, 0, 100, 300, 0, 0)), -200.0);
}

TEST(InfoPanelTexts, WeightOfMoneyAndItsBackground)
{
    EXPECT_EQ(WoMText(200.0), QStringLiteral("+200%"));
    EXPECT_EQ(WoMText(0.0), QStringLiteral("+0%"));
    // The figure is rounded to a whole percentage, and zero still carries a plus sign.
    EXPECT_EQ(WoMText(-149.6), QStringLiteral("-150%"));
    EXPECT_EQ(WoMText(std::nullopt), QString());

    // With highlighting by threshold on, the limit is inclusive in both directions: 200 and -200
    // are coloured, 150 and -199.9 are not. With it off, the sign alone chooses the colour. Zero
    // and a missing figure keep the normal background.
    const TWoMColors on;
    TWoMColors off;
    off.HighlightIfExceeds = false;
    const struct {
        std::optional<double> wom;
        // This is a reference, so the colour sets must outlive the table; both are declared before
        // it.
        const TWoMColors& colors;
        TColor expected;
    } cases[] = {
        {200.0, on, clLime}, {150.0, on, clWhite}, {-200.0, on, clRed}, {-199.9, on, clWhite},
        {150.0, off, clLime}, {-1.0, off, clRed}, {0.0, off, clWhite}, {std::nullopt, off, clWhite},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WoMBackground(c.wom, c.colors, clWhite), c.expected) << c.wom.value_or(-1) << c.colors.HighlightIfExceeds;
}

TEST(InfoPanelTexts, AmountsAndPrices)
{
    // The unit is chosen before rounding: 999.6 is below a thousand and becomes £1000, not £1K.
    // Thousands keep one decimal and drop a zero, so 1049 gives 1K and 1051 gives 1.1K. A
    // two-letter sign is left out, and negative or tiny amounts give an empty text, with the limit
    // between 0.0015 and 0.0025.
    const struct {
        double amount;
        const char* sign;
        const char* text;
    } amounts[] = {
        {999.6, "£", "£1000"}, {1049, "", "1K"}, {1051, "", "1.1K"}, {1500, "$", "$1.5K"},
        {1000, "", "1K"}, {12.4, "£", "£12"}, {0.0015, "", ""}, {0.0025, "", "0"}, {0, "£", ""},
        {250, "kr", "250"}, {-5, "", ""},
    };
    for (const auto& c : amounts)
        EXPECT_EQ(InfoAmountText(c.amount, QString::fromUtf8(c.sign)), QString::fromUtf8(c.text)) << c.amount;

    // The probability is 100 divided by the price, to at most one decimal: 100 / 3 gives 33.3%. A
    // price of 0 gives an empty text instead of a division by zero.
    EXPECT_EQ(ImpliedProbabilityText(4), QStringLiteral("25%"));
    EXPECT_EQ(LastPriceText(4), QStringLiteral("4"));
    EXPECT_EQ(ImpliedProbabilityText(3), QStringLiteral("33.3%"));
    EXPECT_EQ(LastPriceText(3), QStringLiteral("3"));
    EXPECT_EQ(LastPriceText(3.555), QStringLiteral("3.56"));
    EXPECT_EQ(ImpliedProbabilityText(0), QString());
    EXPECT_EQ(LastPriceText(0), QString());
}

TEST(InfoPanelCells, FiveCellsSharingTheirBorders)
{
    // Right ends are exclusive, so 0 to 61 and 60 to 121 both contain column 60, the shared
    // border. The left edges lie at 0, 20, 40, 60 and 75 per cent of the width, rounded down: at
    // 127 pixels, 20 per cent is 25.4 and gives 25.
    const auto cells = InfoPanelCells(300);
    const std::array<TCellSpan, 5> expected{{{0, 61}, {60, 121}, {120, 181}, {180, 226}, {225, 300}}};
    EXPECT_EQ(cells, expected);
    const auto odd = InfoPanelCells(127);
    EXPECT_EQ(odd[icProbability], (TCellSpan{25, 51}));
    EXPECT_EQ(odd[icTotalMatched], (TCellSpan{95, 127}));
}

TEST(InfoPanel, DefaultsAndHeight)
{
    TInfoPanel loose;
    EXPECT_EQ(loose.width(), 128);
    EXPECT_EQ(loose.WoMType(), wmType1);
    EXPECT_EQ(loose.WoMColorIfPriceLengthens(), clLime);
    EXPECT_EQ(loose.WoMColorIfPriceShortens(), clRed);
    EXPECT_TRUE(loose.WoMHighlightIfExceeds());
    EXPECT_EQ(loose.WoMHighlightThreshold(), 200);
    EXPECT_EQ(loose.VertCellPadding(), 3);
    EXPECT_FALSE(loose.DarkMode());

    QWidget parent;
    auto* panel = new TInfoPanel(&parent);
    // The height is one text line plus the padding above and below plus one pixel, so a padding of
    // 3 adds 7 to the line height.
    const int line = QFontMetrics(panel->font()).height();
    EXPECT_EQ(panel->height(), line + 2 * 3 + 1);
    panel->SetVertCellPadding(5);
    EXPECT_EQ(panel->height(), line + 2 * 5 + 1);
    QFont bold = panel->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() * 2);
    panel->setFont(bold);
    QFont normal = bold;
    // The panel measures its font without bold, so the expected height comes from a normal copy of
    // the same enlarged font.
    normal.setBold(false);
    EXPECT_EQ(panel->height(), QFontMetrics(normal).height() + 2 * 5 + 1);
    auto* later = new TInfoPanel;
    later->setParent(&parent);
    EXPECT_EQ(later->height(), line + 2 * 3 + 1) << "measured once parented";
}

TEST_F(InfoPanelTest, WeightOfMoneyCellColours)
{
    // With wmType5, 300 against 100 gives 200 and reaches the threshold; 250 gives 150 and stays
    // white until the threshold is switched off. A back amount of 50 gives -(100 x 100 / 50 - 100)
    // = -100, hence red.
    Panel->SetWoMType(wmType5);
    Panel->SetBackAmt3(300);
    Panel->SetLayAmt1(100);
    EXPECT_EQ(CellPixel(icWoM), Rgb(clLime));
    Panel->SetBackAmt3(250);
    EXPECT_EQ(CellPixel(icWoM), Rgb(clWhite));
    Panel->SetWoMHighlightIfExceeds(false);
    EXPECT_EQ(CellPixel(icWoM), Rgb(clLime));
    Panel->SetBackAmt3(50);
    EXPECT_EQ(CellPixel(icWoM), Rgb(clRed));
    Panel->SetBackAmt3(0);
    EXPECT_EQ(CellPixel(icWoM), Rgb(clWhite)) << "no figure";
    for (const TInfoCell cell : {icProbability, icLastPrice, icLastAmount, icTotalMatched})
        EXPECT_EQ(CellPixel(cell), Rgb(clWhite)) << cell;
}

TEST_F(InfoPanelTest, BordersTextAndHighlight)
{
    // One price fills two cells, 25% as the probability and 4 as the last price, while the
    // last-amount cell is never set and so must stay blank.
    Panel->SetLastPriceMatched(4);
    Panel->SetTotalMatchedVolume(1051);
    Panel->SetLayAmt1(50); // nothing on the back side: no weight of money
    QImage image = Host.Image();
    const auto cells = InfoPanelCells(Panel->width());
    const int h = Panel->height();
    // Shared border lines at each cell's left edge and the panel's frame.
    for (const TCellSpan& span : cells)
        EXPECT_EQ(image.pixel(span.Left, h / 2), Rgb(clGray)) << span.Left;
    EXPECT_EQ(image.pixel(Panel->width() - 1, h / 2), Rgb(clGray));
    EXPECT_EQ(image.pixel(100, 0), Rgb(clGray));
    EXPECT_EQ(image.pixel(100, h - 1), Rgb(clGray));
    // Black text in the probability, price and total cells; none in the others.
    const auto inside = [&](TInfoCell cell) {
        // Leaves out the border lines: for a span of 60 to 121 it covers columns 61 to 119,
        // between the lines at 60 and 120.
        return QRect(cells[cell].Left + 1, 1, cells[cell].Right - cells[cell].Left - 2, h - 2);
    };
    EXPECT_TRUE(HasColorIn(image, inside(icProbability), Rgb(clBlack)));
    EXPECT_TRUE(HasColorIn(image, inside(icLastPrice), Rgb(clBlack)));
    EXPECT_TRUE(HasColorIn(image, inside(icTotalMatched), Rgb(clBlack)));
    EXPECT_FALSE(HasColorIn(image, inside(icWoM), Rgb(clBlack)));
    EXPECT_FALSE(HasColorIn(image, inside(icLastAmount), Rgb(clBlack)));

    Panel->HighlightLTP(clNavy);
    // The earlier image is a snapshot, so the panel must be rendered again to show the highlight.
    image = Host.Image();
    EXPECT_EQ(CellPixel(icLastPrice), Rgb(clNavy));
    EXPECT_TRUE(HasColorIn(image, inside(icLastPrice), Rgb(clWhite))) << "text contrasts with the highlight";
    EXPECT_FALSE(HasColorIn(image, inside(icLastPrice), Rgb(clBlack)));
    Panel->StopHighlightLTP();
    EXPECT_EQ(CellPixel(icLastPrice), Rgb(clWhite));
}

TEST_F(InfoPanelTest, DarkModeColours)
{
    Panel->SetDarkMode(true);
    const QImage image = Host.Image();
    EXPECT_EQ(CellPixel(icLastAmount), Rgb(clWindow));
    EXPECT_EQ(image.pixel(InfoPanelCells(Panel->width())[icLastPrice].Left, Panel->height() / 2), Rgb(clSilver));
    EXPECT_EQ(image.pixel(0, 0), Rgb(clSilver));
}

TEST_F(InfoPanelTest, EqualWritesRepaintNothing)
{
    Panel->SetLastPriceMatched(2.5);
    Panel->SetBackAmt1(10);
    Panel->SetCurrencySign(QStringLiteral("£"));
    // Flushes the repaints caused by the first writes; otherwise they would be counted against the
    // equal writes that follow. The last three setters in that group write default values, which
    // must count as equal too.
    Host.Settle();
    Panel->SetLastPriceMatched(2.5);
    Panel->SetBackAmt1(10);
    Panel->SetCurrencySign(QStringLiteral("£"));
    Panel->SetWoMType(wmType1);
    Panel->SetDarkMode(false);
    Panel->SetVertCellPadding(3);
    EXPECT_EQ(Host.PaintsNow(), 0);
    Panel->SetLayAmt3(0.0001);
    EXPECT_GT(Host.PaintsNow(), 0) << "exact comparison: any difference repaints";
}
