/*
 * Checks that text put on a painter by DrawTextCopy matches what QPainter::drawText gives, to
 * within one step per colour channel. Painted runs a drawing callback on a fresh image with a
 * fixed size, background, font and pen, so two results differ only through what their callbacks
 * do. LargestDifference compares the results, and PixelsOtherThan makes sure that something was
 * drawn at all. The last test calls TrimmedTextCopy directly on pixels set by hand.
 */
#include <ui/controls/paint_utils.h>

#include <gtest/gtest.h>

#include <QFont>
#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <functional>

namespace {

// The largest difference of any channel between two pictures of one size.
int LargestDifference(const QImage& a, const QImage& b)
{
    // Alpha takes no part: two pictures that differ only there give 0.
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                std::abs(qBlue(p) - qBlue(q))});
        }
    return largest;
}

int PixelsOtherThan(const QImage& image, QRgb background)
{
    // The comparison covers all 32 bits, so the background has to come with its alpha, as
    // QColor::rgba() gives it. Each comparison adds 0 or 1 to the count.
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixel(x, y) != background;
    return count;
}

QImage Painted(const std::function<void(QPainter&)>& draw)
{
    QImage image(160, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0xF0, 0xE0, 0xD0));
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    painter.setFont(font);
    painter.setPen(QColor(0x20, 0x30, 0x90));
    draw(painter);
    // Ended by hand because the painter is still alive at the return, and the image should leave
    // with no painter active on it.
    painter.end();
    return image;
}

// One layout to draw both ways. An Elide other than Qt::ElideNone means the text is first
// shortened to the width of Rect.
struct TTextCase {
    const char* Name;
    QRect Rect;
    int Flags;
    QString Text;
    Qt::TextElideMode Elide;
    bool Bold;
    bool Underline;
};

// A copied text gives the pixels the painter draws itself, first time and
// every time after (from the copy), for the layouts the views use: centred,
// top-left, overflowing an unclipped rectangle, clipped, elided, underlined.
TEST(TextCopies, DrawTheSamePixelsAsThePainter)
{
    const QString longName = QStringLiteral("A Very Long Runner Name Indeed");
    const TTextCase cases[] = {
        {"centred", QRect(10, 10, 60, 18), Qt::AlignCenter, QStringLiteral("3.45"), Qt::ElideNone, false, false},
        {"bold top-left", QRect(5, 30, 120, 18), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("£12.50"),
            Qt::ElideNone, true, false},
        {"unclipped overflow", QRect(40, 20, 20, 10), Qt::AlignCenter | Qt::TextDontClip, longName, Qt::ElideNone,
            false, false},
        {"clipped overflow", QRect(40, 20, 30, 12), Qt::AlignLeft | Qt::AlignVCenter, longName, Qt::ElideNone, false,
            false},
        {"elided", QRect(4, 4, 90, 16), Qt::AlignLeft | Qt::AlignTop, longName, Qt::ElideRight, true, false},
        {"underlined", QRect(10, 30, 80, 20), Qt::AlignCenter, QStringLiteral("Offset"), Qt::ElideNone, true, true},
    };
    for (const TTextCase& test : cases) {
        SCOPED_TRACE(test.Name);
        const auto style = [&](QPainter& painter) {
            QFont font = painter.font();
            font.setBold(test.Bold);
            font.setUnderline(test.Underline);
            painter.setFont(font);
        };
        // drawText does not elide by itself, so the reference shortens the text first. It measures
        // after style has run, because a bold font needs more room and cuts the text earlier.
        const QImage direct = Painted([&](QPainter& painter) {
            style(painter);
            painter.drawText(test.Rect, test.Flags,
                test.Elide == Qt::ElideNone ? test.Text
                                            : painter.fontMetrics().elidedText(test.Text, test.Elide, test.Rect.width()));
        });
        // Two blank pictures would also differ by 0, so the reference must show some text before
        // the comparison means anything.
        ASSERT_GT(PixelsOtherThan(direct, QColor(0xF0, 0xE0, 0xD0).rgba()), 20);
        // Painted makes a new painter and image each round, so whatever the second round reuses
        // has to outlive both.
        for (int round = 0; round < 2; ++round) {
            const QImage copied = Painted([&](QPainter& painter) {
                style(painter);
                DrawTextCopy(painter, test.Rect, test.Flags, test.Text, test.Elide);
            });
            // Blending a copy may round a channel the other way.
            EXPECT_LE(LargestDifference(direct, copied), 1) << "round " << round;
        }
    }
}

// A copy is told apart by everything that changes the pixels: the same text
// in another colour, font or rectangle is drawn afresh, and a painter that
// scales draws the glyphs itself.
TEST(TextCopies, KeyedByColourFontAndRectangle)
{
    const QRect rect(10, 10, 80, 20);
    const QString text = QStringLiteral("4.2");
    // Draws the same text in the same rectangle either way, with setUp run first, so both paths
    // start from the same painter state.
    const auto draw = [&](const std::function<void(QPainter&)>& setUp, bool copy) {
        return Painted([&](QPainter& painter) {
            setUp(painter);
            if (copy)
                DrawTextCopy(painter, rect, Qt::AlignCenter, text);
            else
                painter.drawText(rect, Qt::AlignCenter, text);
        });
    };
    // Each entry changes one thing in the painter's state, and the first leaves it alone. The
    // shift by 0.5 puts the text between whole pixels.
    const std::function<void(QPainter&)> setUps[] = {
        [](QPainter&) { },
        [](QPainter& painter) { painter.setPen(Qt::red); },
        [](QPainter& painter) {
            QFont font = painter.font();
            font.setPixelSize(20);
            painter.setFont(font);
        },
        [](QPainter& painter) { painter.translate(0.5, 3); },
        [](QPainter& painter) { painter.scale(2, 1.5); },
        [](QPainter& painter) { painter.setOpacity(0.5); },
    };
    for (int i = 0; i < static_cast<int>(std::size(setUps)); ++i) {
        SCOPED_TRACE(i);
        // Each after the plain one, whose copy is then at hand.
        draw(setUps[0], true);
        // The directly drawn picture is the reference for the same set-up, so a plain copy handed
        // out for a red or larger text would show up as a large difference.
        EXPECT_LE(LargestDifference(draw(setUps[i], false), draw(setUps[i], true)), 1);
    }
}

TEST(TextCopies, TrimmedToTheDrawnPixels)
{
    QImage image(20, 10, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    EXPECT_TRUE(TrimmedTextCopy(image, QPoint(3, 4)).Image.isNull());
    // The two pixels are opposite corners of the drawn area: columns 5 to 9 and rows 2 to 7, hence
    // a copy of 5 x 6.
    image.setPixel(5, 2, qRgba(0, 0, 0, 255));
    image.setPixel(9, 7, qRgba(0, 0, 0, 40));
    // The trimmed corner is added to the given offset: (-3 + 5, -4 + 2) is (2, -2), so the copy
    // still lands where the full image would.
    const TTextCopy copy = TrimmedTextCopy(image, QPoint(-3, -4));
    EXPECT_EQ(copy.Image.size(), QSize(5, 6));
    EXPECT_EQ(copy.Offset, QPoint(2, -2));
    // Pixel (9, 7) moves to (9 - 5, 7 - 2). Its alpha of 40 shows that faint pixels count as drawn
    // and keep their value.
    EXPECT_EQ(qAlpha(copy.Image.pixel(4, 5)), 40);
}

} // namespace
