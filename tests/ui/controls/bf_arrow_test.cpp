/*
 * Checks an arrow button's picture and the widget that shows it. The left-pointing design is
 * tested pixel by pixel, and the other directions are then compared with it as mirrored or turned
 * copies. The widget tests compare what is painted with the picture function's own result, so they
 * rest on the earlier tests having fixed that picture.
 */
#include <ui/controls/bf_arrow.h>

#include "painted_widget_fixture.h"

namespace {

const QRgb Window = 0xFFFFFFFF;

bool SameImage(const QImage& a, const QImage& b)
{
    // Both sides are brought to one format first, so that images with the same colours do not
    // differ merely by how they are stored.
    return a.convertToFormat(QImage::Format_RGB32) == b.convertToFormat(QImage::Format_RGB32);
}

} // namespace

TEST(BFArrowImage, TheDesignAtASize)
{
    const QImage image = BFArrowLeftImage({34, 34}, Window);
    ASSERT_EQ(image.size(), QSize(34, 34));
    // From the outside in: the frame at 0, a ring in the window colour at 1, and the tile from 2
    // on.
    EXPECT_EQ(image.pixel(0, 0), kArrowFrameColor);
    EXPECT_EQ(image.pixel(33, 20), kArrowFrameColor);
    EXPECT_EQ(image.pixel(1, 1), Window);
    EXPECT_EQ(image.pixel(2, 2), kArrowTileColor);
    EXPECT_EQ(image.pixel(23, 15), Window) << "the bar";
    EXPECT_EQ(image.pixel(26, 15), kArrowTileColor) << "right of the bar";
    EXPECT_EQ(image.pixel(18, 15), kArrowTileColor) << "between the bar and the head";
    EXPECT_EQ(image.pixel(16, 10), Window) << "the base";
    EXPECT_EQ(image.pixel(9, 17), Window) << "the tip";
    EXPECT_EQ(image.pixel(8, 17), kArrowTileColor) << "beyond the tip";
    // The head widens by one column for each row away from the middle row 17, starting at the tip
    // in column 9. Row 11 is 6 rows off, so its edge is at 9 + 6 = 15 and column 12 is outside;
    // row 13 is 4 off, its edge is at 13, and column 14 is inside.
    EXPECT_EQ(image.pixel(12, 11), kArrowTileColor) << "outside the slant";
    EXPECT_EQ(image.pixel(14, 13), Window) << "inside the slant";
    // The head is symmetric about its middle row.
    for (int d = 0; d <= 7; ++d)
        for (int x = 2; x < 21; ++x)
            EXPECT_EQ(image.pixel(x, 17 - d), image.pixel(x, 17 + d)) << x << " " << d;
}

TEST(BFArrowImage, EdgesTakeAStripEach)
{
    EXPECT_EQ(BFArrowImage(adLeft, {18, 18}, {}, Window).size(), QSize(18, 18));
    // Each edge costs one pixel in its own direction: left takes one column and top one row, so 18
    // x 18 becomes 17 x 17.
    EXPECT_EQ(BFArrowImage(adLeft, {18, 18}, {edLeft, edTop}, Window).size(), QSize(17, 17));
    EXPECT_EQ(BFArrowImage(adLeft, {18, 18}, {edLeft, edTop, edRight, edBottom}, Window).size(), QSize(16, 16));
    // Only the left and top strips push the image inwards; right and bottom strips just shorten
    // it.
    EXPECT_EQ(BFArrowImageOrigin({edLeft, edTop}), QPoint(1, 1));
    EXPECT_EQ(BFArrowImageOrigin({edRight, edBottom}), QPoint(0, 0));
}

TEST(BFArrowImage, DirectionsMirrorAndTurnTheDesign)
{
    const QImage left = BFArrowImage(adLeft, {30, 22}, {}, Window);
    EXPECT_TRUE(SameImage(BFArrowImage(adRight, {30, 22}, {}, Window), left.mirrored(true, false)));
    // Without this check a design that was its own mirror image would pass the line above even if
    // the direction were ignored.
    EXPECT_FALSE(SameImage(BFArrowImage(adRight, {30, 22}, {}, Window), left));

    // Up: the design drawn 40 x 20 and turned a quarter clockwise.
    const QImage lying = BFArrowLeftImage({40, 20}, Window);
    const QImage up = BFArrowImage(adTop, {20, 40}, {}, Window);
    const QImage down = BFArrowImage(adBottom, {20, 40}, {}, Window);
    ASSERT_EQ(up.size(), QSize(20, 40));
    ASSERT_EQ(down.size(), QSize(20, 40));
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) {
            // A quarter turn clockwise sends (x, y) to (19 - y, x), so the tip at (15, 10) lands
            // on (9, 15). The turn the other way sends it to (y, 39 - x), which is (10, 24).
            EXPECT_EQ(up.pixel(19 - y, x), lying.pixel(x, y));
            EXPECT_EQ(down.pixel(y, 39 - x), lying.pixel(x, y));
        }
    // The lying tip at (15, 10) points up, and down when turned the other way.
    EXPECT_EQ(up.pixel(9, 15), Window);
    EXPECT_EQ(up.pixel(9, 13), kArrowTileColor);
    EXPECT_EQ(down.pixel(10, 24), Window);
    EXPECT_EQ(down.pixel(10, 26), kArrowTileColor);
}

TEST(BFArrow, DrawsTheImageInsideItsEdgeStrips)
{
    TPaintedHost<TBFArrow> host({40, 40});
    TBFArrow* arrow = host.Control;
    EXPECT_EQ(arrow->size(), QSize(18, 18));
    EXPECT_EQ(arrow->ArrowDirection(), adLeft);
    EXPECT_EQ(host.Image().pixel(0, 0), kArrowFrameColor);
    arrow->SetEdges({edLeft, edTop});
    const QImage shown = host.Image();
    const QImage image = BFArrowImage(adLeft, {18, 18}, {edLeft, edTop}, Window);
    // The image starts at (1, 1) because both a left and a top strip are set; the loop below
    // checks that those strips hold the window colour.
    EXPECT_TRUE(SameImage(shown.copy(1, 1, 17, 17), image));
    for (int i = 0; i < 18; ++i) {
        EXPECT_EQ(shown.pixel(i, 0), Window);
        EXPECT_EQ(shown.pixel(0, i), Window);
    }
}

TEST(BFArrow, DirectionRepaintsOnlyWhenItChanges)
{
    TPaintedHost<TBFArrow> host({40, 40});
    TBFArrow* arrow = host.Control;
    // Both setters get the value already held, so neither may cause a paint.
    arrow->SetArrowDirection(adLeft);
    arrow->SetEdges({});
    EXPECT_EQ(host.PaintsNow(), 0);
    arrow->SetArrowDirection(adRight);
    EXPECT_GT(host.PaintsNow(), 0);
    EXPECT_TRUE(SameImage(host.Image(), BFArrowImage(adRight, {18, 18}, {}, Window)));

    int clicks = 0;
    // Counts a click only when the sender passed along is this very arrow.
    arrow->OnClick = [&](TBFArrow* sender) { clicks += sender == arrow; };
    QTest::mouseClick(arrow, Qt::LeftButton, {}, {5, 5});
    EXPECT_EQ(clicks, 1);
}
