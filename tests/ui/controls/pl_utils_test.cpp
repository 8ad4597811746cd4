/*
 * Checks how profit and loss figures become coloured text. WhatIfPLPieces turns a set of figures
 * into pieces of text with a colour, PLFigureText formats one number, and TWhatIfPLLabel shows
 * such a line and can size itself to it. The piece tests compare whole lists built with the small
 * helpers below; the label tests host a real label and look at its pixels, its count of paints or
 * its width.
 */
#include <ui/controls/pl_utils.h>

#include <ui/controls/color_helpers.h>

#include "painted_widget_fixture.h"

#include <QFontMetrics>

namespace {

// Separators take the window text colour; only figures are green or red.
const TPLPiece Comma{QStringLiteral(","), clWindowText};
TPLPiece Green(const char* text)
{
    return {QString::fromUtf8(text), clGreen};
}
TPLPiece Red(const char* text)
{
    return {QString::fromUtf8(text), clRed};
}
TPLPiece Marker(bool leadingSpace)
{
    // The leading space parts the marker from figures before it, so a line that starts with the
    // marker goes without.
    return {QString::fromUtf8(leadingSpace ? " » " : "» "), clWindowText};
}

} // namespace

TEST(WhatIfPLPieces, CurrentFiguresByMarketKind)
{
    TWhatIfPLFigures f;
    EXPECT_TRUE(WhatIfPLPieces(f).empty()) << "all zero in a win-only market";
    f.ForceShowPL = true;
    EXPECT_EQ(WhatIfPLPieces(f), std::vector<TPLPiece>{Green("0.00")});

    // Resets ForceShowPL as well: from here on, a figure other than zero is what makes the line
    // appear.
    f = {};
    f.MarketKind = mkPlace;
    f.PLIfWin = 10;
    f.PLIfLose = -5;
    f.PL = 99; // not a figure of a place market
    EXPECT_EQ(WhatIfPLPieces(f), (std::vector<TPLPiece>{Green("10.00"), Comma, Red("-5.00")}));

    f.ShowFuturePL = true;
    f.FuturePLIfWin = 12;
    f.FuturePLIfLose = -7;
    // The current figures come first, then the marker, then the future ones in the same order.
    EXPECT_EQ(WhatIfPLPieces(f),
        (std::vector<TPLPiece>{Green("10.00"), Comma, Red("-5.00"), Marker(true), Green("12.00"), Comma, Red("-7.00")}));

    f = {};
    // Three figures in the order win, place, lose. One that is not zero brings out all three, and
    // zeros count as green.
    f.MarketKind = mkEachWay;
    f.PLIfPlace = 0.5;
    EXPECT_EQ(WhatIfPLPieces(f), (std::vector<TPLPiece>{Green("0.00"), Comma, Green("0.50"), Comma, Green("0.00")}));
}

TEST(WhatIfPLPieces, WhatIfPartAloneStartsWithTheMarker)
{
    for (const TMarketKind kind : {mkWinOnly, mkPlace, mkEachWay}) {
        // The current figures stay zero and are not forced, so their part drops out and the marker
        // comes first.
        TWhatIfPLFigures f;
        f.MarketKind = kind;
        f.ShowFuturePL = true;
        f.FuturePL = -1;
        const auto pieces = WhatIfPLPieces(f);
        ASSERT_FALSE(pieces.empty());
        EXPECT_EQ(pieces.front(), Marker(false)) << kind;
        // The marker and one figure make 2. A place market adds a comma and a figure, 4 in all;
        // each way adds two of each, 6 in all.
        EXPECT_EQ(pieces.size(), std::size_t{2} + (kind == mkWinOnly ? 0 : kind == mkPlace ? 2 : 4));
        // FuturePL belongs to the win-only market. The other kinds show their own future figures,
        // which are still zero.
        EXPECT_EQ(pieces[1], kind == mkWinOnly ? Red("-1.00") : Green("0.00"));
    }
}

TEST(WhatIfPLPieces, NetOfCommissionOnlyOnProfits)
{
    // 5% of 100 leaves 95. A discount of 20 takes a fifth off the commission, 5 to 4, and leaves
    // 96. A loss pays none and stays -100.
    const struct {
        double figure, commission, discount;
        const char* text;
    } cases[] = {
        {100, 5, 0, "95.00"},
        {-100, 5, 0, "-100.00"},
        {100, 5, 20, "96.00"},
        {0, 5, 0, "0.00"},
    };
    for (const auto& c : cases) {
        TWhatIfPLFigures f;
        f.ForceShowPL = true;
        f.NetPL = true;
        f.PL = c.figure;
        f.Commission = c.commission;
        f.CommissionDiscount = c.discount;
        EXPECT_EQ(WhatIfPLPieces(f).at(0).Text, QLatin1String(c.text)) << c.figure << " " << c.discount;
        f.NetPL = false;
        // With NetPL off, the same commission and discount have no effect.
        EXPECT_EQ(WhatIfPLPieces(f).at(0).Text, QString::number(c.figure, 'f', 2));
    }
}

TEST(PLFigureText, SignIsLiteralTextAfterTheMinus)
{
    // The minus goes before the sign, as in -£3.00. A value that rounds to zero loses its minus:
    // -0.001 gives £0.00. The format sets the decimals, so 1234.567 with one decimal becomes
    // 1234.6.
    const struct {
        double value;
        const char* sign;
        const char* format;
        const char* text;
    } cases[] = {
        {12.5, "£", "0.00", "£12.50"},
        {-3, "£", "0.00", "-£3.00"},
        {-0.001, "£", "0.00", "£0.00"},
        {7, "0.", "0.00", "0.7.00"}, // digits of the sign stay text
        {1234.567, "", "0.0", "1234.6"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PLFigureText(c.value, QString::fromUtf8(c.sign), QString::fromUtf8(c.format)), QString::fromUtf8(c.text))
            << c.value;
}

TEST(WhatIfPLLabel, DefaultsOfANewLabel)
{
    TWhatIfPLLabel label;
    EXPECT_EQ(label.MarketKind(), mkWinOnly);
    EXPECT_FALSE(label.ShowFuturePL());
    EXPECT_FALSE(label.NetPL());
    EXPECT_FALSE(label.ForceShowPL());
    EXPECT_FALSE(label.AutoSize());
    EXPECT_EQ(label.CurrencySign(), QString());
    EXPECT_EQ(label.PLFormat(), QStringLiteral("0.00"));
    EXPECT_EQ(label.PositiveColor(), clGreen);
    EXPECT_EQ(label.NegativeColor(), clRed);
    EXPECT_EQ(label.PL(), 0);
    EXPECT_EQ(label.Commission(), 0);
    EXPECT_EQ(label.property("PLIfPlace").toDouble(), 0) << "published";
}

TEST(WhatIfPLLabel, DrawsItsPiecesInTheirColours)
{
    TPaintedHost<TWhatIfPLLabel> host;
    auto* label = host.Control;
    SharpFont(label);
    label->resize(250, 20);
    // Read from the label's own palette, so the test holds for whatever theme it runs under.
    const QRgb background = label->palette().color(label->backgroundRole()).rgb();
    const QRgb green = ToQColor(clGreen).rgb();
    const QRgb red = ToQColor(clRed).rgb();

    // All figures are zero and nothing is forced, so only the background is painted.
    QImage image = host.Image();
    EXPECT_FALSE(HasColorIn(image, image.rect(), green));
    EXPECT_EQ(image.pixel(5, 5), background);

    label->SetForceShowPL(true);
    image = host.Image();
    const QFontMetrics metrics(label->font());
    // Text widths in the label's own font tell where each piece starts and ends. Beyond the single
    // 0.00 there must be no more green.
    const int zeroWidth = metrics.horizontalAdvance(QStringLiteral("0.00"));
    EXPECT_TRUE(HasColorIn(image, QRect(0, 0, zeroWidth, 20), green));
    EXPECT_FALSE(HasColorIn(image, QRect(zeroWidth, 0, 250, 20), green));

    label->SetMarketKind(mkPlace);
    label->SetPLIfWin(10);
    label->SetPLIfLose(-5);
    image = host.Image();
    const int win = metrics.horizontalAdvance(QStringLiteral("10.00"));
    const int comma = metrics.horizontalAdvance(QStringLiteral(","));
    const int lose = metrics.horizontalAdvance(QStringLiteral("-5.00"));
    EXPECT_TRUE(HasColorIn(image, QRect(0, 0, win, 20), green));
    EXPECT_FALSE(HasColorIn(image, QRect(0, 0, win, 20), red));
    // The loss starts after the win figure and the comma, so both widths are added to find it.
    EXPECT_TRUE(HasColorIn(image, QRect(win + comma, 0, lose, 20), red));
    EXPECT_FALSE(HasColorIn(image, QRect(win + comma, 0, lose, 20), green));
    EXPECT_FALSE(HasColorIn(image, QRect(win + comma + lose, 0, 250, 20), red));

    label->SetPositiveColor(clBlue);
    image = host.Image();
    EXPECT_TRUE(HasColorIn(image, QRect(0, 0, win, 20), ToQColor(clBlue).rgb()));
    // The new colour replaces the default one everywhere, so no green is left in the whole label.
    EXPECT_FALSE(HasColorIn(image, image.rect(), green));
}

// On the dark look's background every figure reads at 4.5:1 or better: the
// default green and red are lightened, a colour that reads stays.
TEST(WhatIfPLLabel, FiguresReadOnTheDarkLook)
{
    TPaintedHost<TWhatIfPLLabel> host;
    auto* label = host.Control;
    SharpFont(label);
    label->resize(250, 20);
    // Only two roles change; the figures' own colours keep their defaults, so any lightening has
    // to come from the label.
    QPalette dark = label->palette();
    dark.setColor(label->backgroundRole(), QColor(0x2b, 0x2b, 0x2b));
    dark.setColor(QPalette::WindowText, QColor(0xe0, 0xe0, 0xe0));
    label->setPalette(dark);
    label->SetMarketKind(mkPlace);
    label->SetPLIfWin(10);
    label->SetPLIfLose(-5);
    const QImage image = host.Image();
    const QColor background(0x2b, 0x2b, 0x2b);
    // Counts the pixels that are not background, so that the loop cannot pass on an empty label.
    // With smoothing off there are no blended edge pixels, which would fall below the contrast.
    int figurePixels = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel(image.pixel(x, y));
            if (pixel == background)
                continue;
            ++figurePixels;
            EXPECT_GE(ContrastRatio(pixel, background), 4.5) << x << "," << y << " " << pixel.name().toStdString();
        }
    EXPECT_GT(figurePixels, 20);
    // The plain defaults must be gone, since the label shows lighter ones in their place.
    EXPECT_FALSE(HasColorIn(image, image.rect(), ToQColor(clGreen).rgb()));
    EXPECT_FALSE(HasColorIn(image, image.rect(), ToQColor(clRed).rgb()));
    label->SetPositiveColor(clLime);
    EXPECT_TRUE(HasColorIn(host.Image(), host.Image().rect(), ToQColor(clLime).rgb())) << "lime reads as it is";
    EXPECT_GE(ContrastRatio(ReadableOn(Qt::red, background), background), 4.5);
    EXPECT_EQ(ReadableOn(Qt::white, background), QColor(Qt::white));
}

TEST(WhatIfPLLabel, WritesWithinTheToleranceStoreAndPaintNothing)
{
    TPaintedHost<TWhatIfPLLabel> host;
    auto* label = host.Control;
    label->SetPL(10);
    label->SetCommission(5);
    // Clears the paints caused by the first two writes, so that only the writes below are counted.
    host.Settle();
    // Differences of 0.0005 and 0.0009 are dropped, while the 0.002 further down is stored. The
    // other three setters get the values the label already has.
    label->SetPL(10.0005);
    label->SetCommission(5.0009);
    label->SetMarketKind(mkWinOnly);
    label->SetPLFormat(QStringLiteral("0.00"));
    label->SetNegativeColor(clRed);
    EXPECT_EQ(label->PL(), 10);
    EXPECT_EQ(label->Commission(), 5);
    EXPECT_EQ(host.PaintsNow(), 0);

    // Compared with the stored 10, not with the 10.0005 that was dropped.
    label->SetPL(10.002);
    EXPECT_EQ(label->PL(), 10.002);
    EXPECT_GT(host.PaintsNow(), 0);
    host.Settle();
    label->SetNegativeColor(clMaroon);
    EXPECT_GT(host.PaintsNow(), 0) << "a colour write repaints";
}

TEST(WhatIfPLLabel, AutoSizeTakesTheMeasuredLine)
{
    TPaintedHost<TWhatIfPLLabel> host;
    auto* label = host.Control;
    // Far too small for the text, so the width checked later can only come from measuring.
    label->resize(5, 5);
    label->SetAutoSize(true);
    label->SetMarketKind(mkEachWay);
    label->SetCurrencySign(QStringLiteral("£"));
    label->SetPLIfWin(10);
    label->SetPLIfPlace(-2.5);
    label->SetShowFuturePL(true);
    label->SetFuturePLIfLose(-7);

    // Adds up the pieces one by one, as the expected line is made of separate pieces; measuring
    // the joined string could give another width.
    const auto width = [](const QFont& font) {
        int total = 0;
        for (const char* text : {"£10.00", ",", "-£2.50", ",", "£0.00", " » ", "£0.00", ",", "£0.00", ",", "-£7.00"})
            total += QFontMetrics(font).horizontalAdvance(QString::fromUtf8(text));
        return total;
    };
    EXPECT_EQ(label->width(), width(label->font()));
    EXPECT_EQ(label->height(), QFontMetrics(label->font()).height());

    // A colour says nothing of the size: shrink by hand, recolour, still small.
    label->resize(5, 5);
    label->SetPositiveColor(clBlue);
    EXPECT_EQ(label->width(), 5);

    QFont bigger = label->font();
    bigger.setPointSize(bigger.pointSize() * 2);
    // A new font changes the measured line, so the label must resize without any figure being
    // written.
    label->setFont(bigger);
    EXPECT_EQ(label->width(), width(bigger));
    EXPECT_EQ(label->height(), QFontMetrics(bigger).height());

    label->SetAutoSize(false);
    // The line is now a single, much shorter figure, so a label that still measured would change
    // its width.
    label->SetPL(1000);
    label->SetMarketKind(mkWinOnly);
    EXPECT_EQ(label->width(), width(bigger)) << "no measuring with AutoSize off";
}
