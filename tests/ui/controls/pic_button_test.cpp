/*
 * Checks a picture button by what it paints and the clicks it sends, and StretchGlyph, whose
 * result its painted picture must match. PicButtonTest puts a 100 x 30 button in a shown window
 * and counts its clicks; the tests send mouse events or change properties, then grab the button
 * with Host.Image(). The test pictures are made so that a pixel's colour tells which picture, or
 * which place in it, the pixel came from.
 */
#include <ui/controls/new_pic_button.h>

#include "painted_widget_fixture.h"

#include <ui/controls/color_helpers.h>

#include <QSet>

#include <QPainter>

namespace {

// 20 x 20 with every pixel its own: red and green from the column and row,
// blue from the quarter.
QImage Quarters()
{
    // Pixel (12, 3), for example, is red 120, green 30 and blue 100. The largest value is 190, so
    // no channel overflows.
    QImage image(20, 20, QImage::Format_RGB32);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            image.setPixel(x, y, qRgb(x * 10, y * 10, (x >= 10 ? 100 : 0) + (y >= 10 ? 50 : 0)));
    return image;
}

QPixmap Solid(QSize size, QColor color)
{
    QPixmap pixmap(size);
    pixmap.fill(color);
    return pixmap;
}

// Host is built before the constructor body runs, so the button exists and its window is shown by
// the time Button is set.
struct PicButtonTest : ::testing::Test {
    PicButtonTest()
    {
        Button = Host.Control;
        Button->setGeometry(0, 0, 100, 30);
        // RightClick() has to be read inside the handler, as it holds only while the click is
        // being delivered. Its bool adds 0 or 1.
        QObject::connect(Button, &QAbstractButton::clicked, Button, [this] {
            ++Clicks;
            RightClicks += Button->RightClick();
        });
        // Delivers the repaints caused by the new geometry, so that each test starts with a
        // settled button.
        Host.Settle();
    }
    TPaintedHost<TNewPicButton> Host{QSize(200, 60)};
    TNewPicButton* Button = nullptr;
    int Clicks = 0;
    int RightClicks = 0;
};

} // namespace

TEST(StretchGlyph, AdvancedKeepsTheCornersAndRepeatsTheMiddle)
{
    const QImage picture = Quarters();
    const QImage buffer = StretchGlyph(picture, {100, 30}, smAdvanced);
    ASSERT_EQ(buffer.size(), QSize(100, 30));
    // Each buffer pixel comes from one picture pixel: corners as they are,
    // the bands from columns 9 and 10, the middle from rows 9 and 10.
    for (int by = 0; by < 30; ++by)
        for (int bx = 0; bx < 100; ++bx) {
            // Column 5 stays 5 and 95 becomes 15. The 80 columns between the corners are halved:
            // 30 takes column 9 and 70 takes column 10.
            const int sx = bx < 10 ? bx : bx >= 90 ? bx - 80 : bx < 50 ? 9 : 10;
            // The same for rows, with 10 between the corners: 12 takes row 9, 17 takes row 10 and
            // 25 becomes 15.
            const int sy = by < 10 ? by : by >= 20 ? by - 10 : by < 15 ? 9 : 10;
            ASSERT_EQ(buffer.pixel(bx, by) & 0xFFFFFF, picture.pixel(sx, sy) & 0xFFFFFF) << bx << "," << by;
        }
    // The first pixel of each corner, one from every quarter of the picture, here compared with
    // alpha included.
    EXPECT_EQ(buffer.pixel(0, 0), picture.pixel(0, 0));
    EXPECT_EQ(buffer.pixel(90, 0), picture.pixel(10, 0));
    EXPECT_EQ(buffer.pixel(0, 20), picture.pixel(0, 10));
    EXPECT_EQ(buffer.pixel(90, 20), picture.pixel(10, 10));
}

TEST(StretchGlyph, SimpleStretchesTheWhole)
{
    // Twice the size each way, so buffer pixel 21 comes from 21 / 2 = 10 and pixel 39 from 19.
    const QImage buffer = StretchGlyph(Quarters(), {40, 40}, smSimple);
    EXPECT_EQ(buffer.pixel(0, 0) & 0xFFFFFF, Quarters().pixel(0, 0) & 0xFFFFFF);
    EXPECT_EQ(buffer.pixel(39, 39) & 0xFFFFFF, Quarters().pixel(19, 19) & 0xFFFFFF);
    EXPECT_EQ(buffer.pixel(21, 21) & 0xFFFFFF, Quarters().pixel(10, 10) & 0xFFFFFF);
}

TEST_F(PicButtonTest, ClicksAtThePressRightOrLeft)
{
    Button->SetUpGlyph(Solid({20, 20}, Qt::blue));
    Button->SetDownGlyph(Solid({20, 20}, Qt::red));
    // Only the press is sent here, so the checks up to the release see the button while it is
    // held.
    QTest::mousePress(Button, Qt::RightButton, {}, {50, 15});
    EXPECT_EQ(Clicks, 1);
    EXPECT_EQ(RightClicks, 1);
    EXPECT_FALSE(Button->RightClick()) << "only during the click";
    EXPECT_TRUE(Button->isDown());
    EXPECT_EQ(Host.Image().pixel(50, 15), qRgb(255, 0, 0));
    QTest::mouseRelease(Button, Qt::RightButton, {}, {50, 15});
    EXPECT_EQ(Clicks, 1) << "nothing at the release";
    EXPECT_FALSE(Button->isDown());
    EXPECT_EQ(Host.Image().pixel(50, 15), qRgb(0, 0, 255));

    // A press and a release together add just one click, and a left click leaves RightClicks as it
    // was.
    QTest::mouseClick(Button, Qt::LeftButton, {}, {50, 15});
    EXPECT_EQ(Clicks, 2);
    EXPECT_EQ(RightClicks, 1);
}

TEST_F(PicButtonTest, NoContextMenu)
{
    // The request stops at the button: the window behind it never sees it.
    struct TMenuWatch final : QObject {
        int Requests = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            Requests += event->type() == QEvent::ContextMenu;
            return false;
        }
    } watch;
    Host.Window->installEventFilter(&watch);
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), Button->mapToGlobal(QPoint(5, 5)));
    // Qt passes an ignored context menu event on to the parent widget, so a filter on the window
    // would see a request that the button let through.
    QCoreApplication::sendEvent(Button, &event);
    EXPECT_TRUE(event.isAccepted());
    EXPECT_EQ(watch.Requests, 0);
    Host.Window->removeEventFilter(&watch);
}

TEST_F(PicButtonTest, PicturesTakeTheButtonsSize)
{
    Button->SetUpGlyph(QPixmap::fromImage(Quarters()));
    const QImage shown = Host.Image();
    const QImage expected = StretchGlyph(Quarters(), {100, 30}, smAdvanced);
    for (const QPoint p : {QPoint(0, 0), QPoint(90, 0), QPoint(0, 20), QPoint(90, 20), QPoint(30, 12), QPoint(70, 25)})
        EXPECT_EQ(shown.pixel(p) & 0xFFFFFF, expected.pixel(p) & 0xFFFFFF) << p.x() << "," << p.y();
    // The grab above painted the button, so the buffer is there and has the button's size, not the
    // picture's.
    EXPECT_EQ(Button->Buffer().size(), QSize(100, 30));
    Button->SetStretchMode(smSimple);
    EXPECT_TRUE(Button->Buffer().isNull()) << "built again for the new mode";
    // Painting fills the buffer again. In the simple mode the last pixel maps to the picture's
    // last: 99 * 20 / 100 and 29 * 20 / 30 are both 19.
    EXPECT_EQ(Host.Image().pixel(99, 29) & 0xFFFFFF, Quarters().pixel(19, 19) & 0xFFFFFF);

    // A picture larger than the button is drawn as it is and cut.
    QImage large(120, 40, QImage::Format_RGB32);
    // Red is the column and green the row, so a scaled or shifted picture would show at once in
    // the pixels read below.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 120; ++x)
            large.setPixel(x, y, qRgb(x, y, 7));
    Button->SetUpGlyph(QPixmap::fromImage(large));
    const QImage cut = Host.Image();
    EXPECT_EQ(cut.pixel(99, 29), qRgb(99, 29, 7));
    EXPECT_EQ(cut.pixel(50, 10), qRgb(50, 10, 7));
}

TEST_F(PicButtonTest, CaptionCentredAndShiftedWhenPressed)
{
    SharpFont(Button);
    Button->setText(QStringLiteral("10"));
    // Both states get the same white picture, so the caption is all that can move between them.
    Button->SetUpGlyph(Solid({100, 30}, Qt::white));
    Button->SetDownGlyph(Solid({100, 30}, Qt::white));
    const QFontMetrics metrics(Button->font());
    // The line box of the caption, centred in 100 x 30. The glyphs fill only part of it, so the
    // ink is expected inside it, not equal to it.
    const QRect text((100 - metrics.horizontalAdvance(QStringLiteral("10"))) / 2, (30 - metrics.height()) / 2,
        metrics.horizontalAdvance(QStringLiteral("10")), metrics.height());
    const QRgb ink = Button->palette().color(QPalette::ButtonText).rgb();
    // The smallest box around the pixels in the pen colour. Without such pixels it stays null, and
    // contains() then returns false, so a missing caption fails too.
    const auto inkBox = [&](const QImage& image) {
        QRect box;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 100; ++x)
                if (image.pixel(x, y) == ink)
                    box |= QRect(x, y, 1, 1);
        return box;
    };
    const QRect up = inkBox(Host.Image());
    EXPECT_TRUE(text.contains(up)) << up.x() << "," << up.y();
    QTest::mousePress(Button, Qt::LeftButton, {}, {5, 5});
    // Pressing moves the caption one pixel right and down, without changing its shape.
    EXPECT_EQ(inkBox(Host.Image()), up.translated(1, 1));
    QTest::mouseRelease(Button, Qt::LeftButton, {}, {5, 5});
}

// The caption reads on its picture: the dark look's light button text turns
// dark on a light picture, and stays on a dark one.
TEST_F(PicButtonTest, TheCaptionReadsOnThePictureInTheDarkLook)
{
    SharpFont(Button);
    QPalette dark = Button->palette();
    dark.setColor(QPalette::ButtonText, QColor(0xe0, 0xe0, 0xe0));
    dark.setColor(QPalette::Button, QColor(0x3c, 0x3c, 0x3c));
    Button->setPalette(dark);
    Button->setText(QStringLiteral("10"));
    const QColor lightFace(0x9c, 0xc8, 0xf0);
    Button->SetUpGlyph(Solid({100, 30}, lightFace));
    // Pixel (1, 1) lies in the corner, away from the centred caption, and stands for the picture's
    // colour. Everything else is caption, and unsmoothed text has a single colour.
    const auto captionColours = [&] {
        QSet<QRgb> colours;
        const QImage image = Host.Image();
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 100; ++x)
                if (image.pixel(x, y) != image.pixel(1, 1))
                    colours.insert(image.pixel(x, y));
        return colours;
    };
    QSet<QRgb> colours = captionColours();
    // Must hold before begin() is dereferenced, which an empty set does not allow.
    ASSERT_EQ(colours.size(), 1);
    EXPECT_GE(ContrastRatio(QColor(*colours.begin()), lightFace), 4.5);
    Button->SetUpGlyph(Solid({100, 30}, QColor(0x20, 0x40, 0x60)));
    colours = captionColours();
    ASSERT_EQ(colours.size(), 1);
    // The dark picture leaves the palette's own button text colour in place.
    EXPECT_EQ(*colours.begin(), qRgb(0xe0, 0xe0, 0xe0));
}

TEST_F(PicButtonTest, DisabledOrWithoutPictureLooksLikeAToolButton)
{
    Button->SetUpGlyph(Solid({20, 20}, Qt::red));
    EXPECT_EQ(Host.Image().pixel(5, 5), qRgb(255, 0, 0));
    Button->setEnabled(false);
    const QImage disabled = Host.Image();
    EXPECT_NE(disabled.pixel(5, 5), qRgb(255, 0, 0));
    Button->SetUpGlyph({});
    // Taking the picture away changes no pixel of the disabled button, so a disabled button does
    // not show its picture in any form.
    EXPECT_EQ(Host.Image(), disabled);
    Button->setEnabled(true);
    EXPECT_NE(Host.Image().pixel(5, 5), qRgb(255, 0, 0));
}
