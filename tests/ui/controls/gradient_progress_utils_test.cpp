/*
 * Checks the gradient progress bar at two levels. The pure functions for the boundary and the
 * scale's segments are compared with numbers worked out by hand; after that a hosted widget is
 * painted and single pixels are read back. The painted tests lean on the computed ones, for
 * instance by taking segment limits from GradientSegments to decide where to look. Caption tests
 * search whole areas for a colour, because the exact glyph pixels depend on the font.
 */
#include <ui/controls/gradient_progress_utils.h>

#include <ui/controls/color_helpers.h>

#include "painted_widget_fixture.h"

#include <QFontMetrics>

namespace {

constexpr TColor Orange = RGBColor(255, 165, 0);

// Whether two pixels differ by at most `tolerance` in every channel.
bool Near(QRgb a, QRgb b, int tolerance = 8)
{
    // The limit is inclusive and applies to red, green and blue separately; alpha is not compared.
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// A shown 200 x 20 bar.
struct GradientProgressTest : ::testing::Test {
    // Members are built before this body runs, so Host already has its control when Bar is taken
    // from it. Settling here lets each test start after the first showing.
    GradientProgressTest()
    {
        Bar = Host.Control;
        Host.Settle();
    }
    // Takes a new image on each call, so it reflects the setters called just before. The default y
    // of 10 is the middle of the bar, away from its top and bottom outline.
    QRgb Pixel(int x, int y = 10) const { return Host.Image().pixel(x, y); }
    TPaintedHost<TGradientProgress> Host{QSize(220, 40)};
    TGradientProgress* Bar = nullptr;
};

} // namespace

TEST(ProgressBoundary, RatioOfTheRangeRoundedHalfToEven)
{
    // The ratio is applied to width - 1, so a full bar gives 199, the last pixel, and not 200. The
    // two cases of width 3 settle the rounding: 0.5 goes to 0 and 1.5 to 2, whereas rounding
    // halves up would give 1 for the first.
    const struct {
        int position, min, max, width, x;
    } cases[] = {
        {50, 0, 100, 200, 100}, // 199 x 0.5 = 99.5 -> 100
        {0, 0, 100, 200, 0},
        {100, 0, 100, 200, 199},
        {25, 0, 100, 3, 0}, // 0.5 -> 0
        {75, 0, 100, 3, 2}, // 1.5 -> 2
        {25, 0, 100, 200, 50}, // 49.75
        {150, 0, 100, 200, 199}, // a position left outside a narrowed range
        {-5, 0, 100, 200, 0},
        {50, 50, 50, 200, 0}, // empty range: nothing uncovered
        {7, 10, 5, 200, 0}, // reversed range
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProgressBoundary(c.position, c.min, c.max, c.width), c.x)
            << c.position << " of " << c.min << ".." << c.max << " on " << c.width;
}

TEST(GradientSegments, QuartersWhateverTheTypeWhenNotSmooth)
{
    const TGradientColors colors;
    // Segments are half open: the right end of one is the left end of the next, and the last one
    // ends at the width. They cover the bar without gap or overlap.
    const std::vector<TGradientSegment> quarters{
        {0, 50, clLime, clLime}, {50, 100, clYellow, clYellow}, {100, 150, Orange, Orange}, {150, 200, clRed, clRed}};
    for (const TGradientType type : {gdType1, gdType2, gdType3, gdType4})
        EXPECT_EQ(GradientSegments(200, false, type, colors), quarters) << type;
}

TEST(GradientSegments, SmoothLayouts)
{
    // The colours are just the numbers 1 to 4, so the expected lists read directly as which colour
    // blends into which. A pair of equal numbers is a flat stretch.
    TGradientColors c;
    c.StartColor = 1;
    c.MiddleColor1 = 2;
    c.MiddleColor2 = 3;
    c.EndColor = 4;
    using S = std::vector<TGradientSegment>;
    // Thirds: 320 / 3 = 106.67 and 640 / 3 = 213.33, both cut down.
    EXPECT_EQ(GradientSegments(320, true, gdType1, c), (S{{0, 106, 1, 2}, {106, 213, 2, 3}, {213, 320, 3, 4}}));
    // Limits at odd eighths, 40, 120, 200 and 280, with flat ends. The width of 201 further down
    // gives 25.125 and 75.375, cut to 25 and 75.
    EXPECT_EQ(GradientSegments(320, true, gdType2, c),
        (S{{0, 40, 1, 1}, {40, 120, 1, 2}, {120, 200, 2, 3}, {200, 280, 3, 4}, {280, 320, 4, 4}}));
    EXPECT_EQ(GradientSegments(320, true, gdType3, c),
        (S{{0, 60, 1, 1}, {60, 100, 1, 2}, {100, 140, 2, 2}, {140, 180, 2, 3}, {180, 220, 3, 3}, {220, 260, 3, 4},
            {260, 320, 4, 4}}));
    // The same seven steps as the third type, but the two inner flat stretches are 50 wide instead
    // of 40, at the cost of the first and last blends, which shrink from 40 to 30.
    EXPECT_EQ(GradientSegments(320, true, gdType4, c),
        (S{{0, 60, 1, 1}, {60, 90, 1, 2}, {90, 140, 2, 2}, {140, 180, 2, 3}, {180, 230, 3, 3}, {230, 260, 3, 4},
            {260, 320, 4, 4}}));
    // Fractions of an odd width are cut toward zero.
    EXPECT_EQ(GradientSegments(201, true, gdType2, c)[1], (TGradientSegment{25, 75, 1, 2}));
}

TEST(GradientProgress, Defaults)
{
    // Never shown and without a parent, so the values come from the constructor alone.
    TGradientProgress bar;
    EXPECT_EQ(bar.size(), QSize(200, 20));
    EXPECT_EQ(bar.Min(), 0);
    EXPECT_EQ(bar.Max(), 100);
    EXPECT_EQ(bar.Position(), 0);
    EXPECT_EQ(bar.StartColor(), clLime);
    EXPECT_EQ(bar.MiddleColor1(), clYellow);
    EXPECT_EQ(bar.MiddleColor2(), Orange);
    EXPECT_EQ(bar.EndColor(), clRed);
    EXPECT_EQ(bar.Color(), clWhite);
    EXPECT_FALSE(bar.Smooth());
    EXPECT_EQ(bar.GradientType(), gdType1);
}

TEST_F(GradientProgressTest, PositionIsHeldInTheRange)
{
    Bar->SetPosition(150);
    EXPECT_EQ(Bar->Position(), 100);
    Bar->SetPosition(-5);
    EXPECT_EQ(Bar->Position(), 0);
    Bar->SetPosition(80);
    // Narrowing the range leaves the stored position at 80, outside 0 to 50. Setting 80 again
    // equals the stored value, so it returns without clamping or painting. 81 differs, is held to
    // 50 and repaints.
    Bar->SetMax(50);
    // Settles the change of maximum first, so that the count of paints below belongs to
    // SetPosition alone.
    Host.Settle();
    Bar->SetPosition(80);
    EXPECT_EQ(Bar->Position(), 80) << "the stored position again does nothing";
    EXPECT_EQ(Host.PaintsNow(), 0);
    // Drawn as full, not beyond the bar.
    EXPECT_EQ(Pixel(198), Rgb(clRed));
    Bar->SetPosition(81);
    EXPECT_EQ(Bar->Position(), 50);
    EXPECT_GT(Host.PaintsNow(), 0);
}

TEST_F(GradientProgressTest, UncoversTheScaleUpToThePosition)
{
    // The boundary is 199 x 0.5 = 99.5, rounded to 100. Pixel 99 is thus the last of the scale, at
    // the end of the yellow quarter, and the covered part begins with its outline at 100.
    Bar->SetPosition(50);
    const QRgb frame = Rgb(clWindowFrame);
    EXPECT_EQ(Pixel(99), Rgb(clYellow));
    EXPECT_EQ(Pixel(100), frame) << "the covered part's outline";
    EXPECT_EQ(Pixel(101), Rgb(clWhite));
    EXPECT_EQ(Pixel(198), Rgb(clWhite));
    EXPECT_EQ(Pixel(199), frame);
    EXPECT_EQ(Pixel(0), frame);
    EXPECT_EQ(Pixel(30, 0), frame);
    EXPECT_EQ(Pixel(150, 19), frame);
    EXPECT_EQ(Pixel(30, 1), Rgb(clLime));

    Bar->SetColor(clSilver);
    EXPECT_EQ(Pixel(150), Rgb(clSilver));

    // Quarters whatever the type while not smooth.
    Bar->SetPosition(100);
    // The probes sit in the middle of the four 50-pixel quarters, where a smooth scale of this
    // type would show other colours in places.
    Bar->SetGradientType(gdType3);
    EXPECT_EQ(Pixel(25), Rgb(clLime));
    EXPECT_EQ(Pixel(75), Rgb(clYellow));
    EXPECT_EQ(Pixel(125), Rgb(Orange));
    EXPECT_EQ(Pixel(175), Rgb(clRed));
}

TEST_F(GradientProgressTest, SmoothLayoutsShowTheirSegments)
{
    // A full position uncovers the whole scale, so each segment can be checked.
    Bar->SetPosition(100);
    Bar->SetSmooth(true);
    for (const TGradientType type : {gdType1, gdType2, gdType3, gdType4}) {
        Bar->SetGradientType(type);
        const QImage image = Host.Image();
        for (const TGradientSegment& s : GradientSegments(200, true, type, TGradientColors())) {
            // Columns 0 and 199 belong to the outline, so the first and last segments are probed
            // one pixel further in.
            const int inner = std::max(s.Left, 1);
            const int last = std::min(s.Right - 1, 198);
            // Flat stretches must match exactly. Blends get a tolerance because their end pixels
            // may already be a little way along: from lime to yellow over 66 pixels, red changes
            // by about 4 a pixel, so 12 allows some three pixels.
            EXPECT_TRUE(Near(image.pixel(inner, 10), Rgb(s.From), s.From == s.To ? 0 : 12)) << type << " at " << inner;
            EXPECT_TRUE(Near(image.pixel(last, 10), Rgb(s.To), s.From == s.To ? 0 : 12)) << type << " at " << last;
            if (s.From != s.To) {
                // Half way between the two colours in the segment's middle.
                const QRgb middle = image.pixel((s.Left + s.Right) / 2, 10);
                const QRgb from = Rgb(s.From);
                const QRgb to = Rgb(s.To);
                // The mean is taken per channel in whole numbers: lime to yellow has red (0 + 255)
                // / 2 = 127 and green unchanged at 255.
                const QRgb mix = qRgb((qRed(from) + qRed(to)) / 2, (qGreen(from) + qGreen(to)) / 2, (qBlue(from) + qBlue(to)) / 2);
                EXPECT_TRUE(Near(middle, mix, 16)) << type << " middle of " << s.Left;
            }
        }
    }
}

TEST_F(GradientProgressTest, EmptyRangeUncoversNothing)
{
    // With both limits at 50 the position equals the maximum, yet the bar must look empty and not
    // full. The boundary is 0, so the covered part starts at the left edge and its fill at pixel
    // 1.
    Bar->SetMin(50);
    Bar->SetMax(50);
    Bar->SetPosition(50);
    EXPECT_EQ(Pixel(1), Rgb(clWhite));
    EXPECT_EQ(Pixel(100), Rgb(clWhite));
    EXPECT_EQ(Pixel(0), Rgb(clWindowFrame));
}

TEST_F(GradientProgressTest, CaptionIsCentred)
{
    SharpFont(Bar);
    Bar->SetCaption(QStringLiteral("50%"));
    const QFontMetrics metrics(Bar->font());
    const int textWidth = metrics.horizontalAdvance(QStringLiteral("50%"));
    // The expected text area, worked out from the font's metrics rather than fixed numbers, so the
    // test does not depend on which font is installed.
    const QRect text((200 - textWidth) / 2, (20 - metrics.height()) / 2, textWidth, metrics.height());
    const QImage image = Host.Image();
    const QRgb ink = Bar->palette().color(QPalette::WindowText).rgb();
    EXPECT_TRUE(HasColorIn(image, text, ink));
    // The areas left and right of the text stop one pixel short of the edges to keep the outline
    // out of the search; the right one ends at column 198.
    EXPECT_FALSE(HasColorIn(image, QRect(1, 1, text.left() - 1, 18), ink));
    EXPECT_FALSE(HasColorIn(image, QRect(text.right() + 1, 1, 198 - text.right(), 18), ink));
}

// With the dark look's light window text, the caption over the bright scale
// and the white uncovered part is drawn dark; over a dark uncovered part the
// window text stays.
TEST_F(GradientProgressTest, TheCaptionReadsOnWhatLiesUnderItInTheDarkLook)
{
    SharpFont(Bar);
    QPalette dark = Bar->palette();
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    Bar->setPalette(dark);
    // The caption must be wide enough to cross the boundary at 100, so that there is ink on both
    // sides of it.
    Bar->SetCaption(QStringLiteral("MMMMMMMMMMMM"));
    Bar->SetPosition(50);
    const QFontMetrics metrics(Bar->font());
    const int textWidth = metrics.horizontalAdvance(Bar->Caption());
    const QRect text((200 - textWidth) / 2, (20 - metrics.height()) / 2, textWidth, metrics.height());
    // One area ends at column 99 and the other starts at 101. Column 100 is left out because the
    // covered part's outline, not the caption's background, is drawn there.
    const QRect overScale(text.left(), text.top(), 100 - text.left(), text.height());
    const QRect overRest(101, text.top(), text.right() - 100, text.height());
    QImage image = Host.Image();
    EXPECT_FALSE(HasColorIn(image, text, qRgb(230, 230, 230))) << "light text on yellow and white";
    EXPECT_TRUE(HasColorIn(image, overScale, qRgb(0, 0, 0)));
    EXPECT_TRUE(HasColorIn(image, overRest, qRgb(0, 0, 0)));
    // Changes just the uncovered part. The text there turns light while the text over the scale
    // stays black, so the ink is chosen for each side of the boundary and not once for the whole
    // caption.
    Bar->SetColor(RGBColor(40, 40, 40));
    image = Host.Image();
    EXPECT_TRUE(HasColorIn(image, overRest, qRgb(230, 230, 230)));
    EXPECT_FALSE(HasColorIn(image, overRest, qRgb(0, 0, 0)));
    EXPECT_TRUE(HasColorIn(image, overScale, qRgb(0, 0, 0)));
}
