/*
 * Checks the conversions between TColor and QColor and between TFontSpec and QFont, and the
 * painting of push button faces. The conversions are checked by round trips, so a fault in either
 * direction shows up. The faces are drawn into small images and compared pixel by pixel, because a
 * face has no state that could be queried.
 */
#include <ui/controls/color_helpers.h>

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPushButton>

namespace {

TEST(ColorHelpers, ColoursConvertBothWays)
{
    // A TColor keeps red in its lowest byte: 0x00FF8001 splits into blue 0xFF, green 0x80 and red
    // 0x01.
    EXPECT_EQ(ToQColor(0x00FF8001), QColor(0x01, 0x80, 0xFF));
    // The alpha of 0x10 is dropped, and the top byte comes out as zero.
    EXPECT_EQ(ToTColor(QColor(0x01, 0x80, 0xFF, 0x10)), 0x00FF8001);
    for (TColor color : {clBlack, clWhite, clRed, clLime, clBlue, 0x123456})
        EXPECT_EQ(ToTColor(ToQColor(color)), color);
}

TEST(ColorHelpers, FontsConvertBothWays)
{
    const TFontSpec navyFont{QStringLiteral("DejaVu Sans"), 11, fsBold | fsUnderline, clNavy};
    const QFont font = ToQFont(navyFont);
    EXPECT_EQ(font.family(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(font.pointSize(), 11);
    EXPECT_TRUE(font.bold());
    EXPECT_FALSE(font.italic());
    EXPECT_TRUE(font.underline());
    EXPECT_FALSE(font.strikeOut());
    EXPECT_EQ(ToFontSpec(font, clNavy), navyFont);

    TFontSpec read;
    // The quotes protect the comma in the family name from being taken as a field separator.
    TextToFont(QStringLiteral("\"Odd, Font\",9,10,clRed"), read);
    const QFont odd = ToQFont(read);
    EXPECT_EQ(odd.family(), QStringLiteral("Odd, Font"));
    EXPECT_TRUE(odd.italic());
    EXPECT_TRUE(odd.strikeOut());
}

QImage Face(bool down, bool enabled, QRect* content = nullptr)
{
    QImage image(80, 30, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels. Without this fill, neither the comparisons between
    // faces nor the check for a non-zero pixel would mean anything.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const QRect rect = DrawPushButtonFace(painter, image.rect(), down, enabled);
    if (content)
        *content = rect;
    return image;
}

TEST(ColorHelpers, PushButtonFacesDifferForUpDownAndDisabled)
{
    QRect content;
    const QImage up = Face(false, true, &content);
    const QImage down = Face(true, true);
    const QImage disabled = Face(false, false);
    const QImage disabledDown = Face(true, false);
    EXPECT_NE(up, down);
    EXPECT_NE(up, disabled);
    EXPECT_NE(down, disabled);
    EXPECT_EQ(disabled, disabledDown) << "a disabled button never looks pressed";
    EXPECT_NE(up.pixel(40, 15), 0U) << "the face is filled";
    EXPECT_TRUE(QRect(0, 0, 80, 30).contains(content));
    EXPECT_FALSE(content.isEmpty());
}

TEST(ColorHelpers, PushButtonFacesFollowTheWidgetsStyle)
{
    QPushButton button;
    QImage image(60, 24, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const QRect content = DrawPushButtonFace(painter, image.rect(), false, true, &button);
    // Ends the painting before the pixels are read back.
    painter.end();
    EXPECT_NE(image.pixel(30, 12), 0U);
    EXPECT_TRUE(image.rect().contains(content));
}

}  // namespace
