/*
 * Checks the drawn saddlecloth icons and the parsing of cloth numbers. The drawing tests sample
 * single pixels for background and outline, and use ExtentOf to find the number by its text
 * colour. Cloths are numbered from 1 while the functions take an index from 0, so cloth 11 is
 * index 10.
 */
#include <ui/trading/saddlecloth.h>

#include <gtest/gtest.h>

#include <QColor>

namespace {

// The box around the pixels of one colour.
QRect ExtentOf(const QImage& image, QRgb color)
{
    // Starts as a null rectangle, which a union ignores, and stays empty when the colour does not
    // occur. The mask drops alpha, so colours may be given with or without it.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == (color & 0xFFFFFF))
                box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace

TEST(Saddlecloth, ElevenIsGreyWithARedNumber)
{
    const QImage icon = CreateSaddleclothBitmap(10, SaddleclothIconWidth, SaddleclothIconHeight,
                                                QLatin1String(SaddleclothFontName));
    ASSERT_EQ(icon.size(), QSize(33, 26));
    // Two points just inside the outline, at the top and the left, where the centred number does
    // not reach.
    EXPECT_EQ(QColor(icon.pixel(16, 2)), QColor(0x80, 0x80, 0x80));
    EXPECT_EQ(QColor(icon.pixel(2, 13)), QColor(0x80, 0x80, 0x80));
    const QRect number = ExtentOf(icon, 0xFF0000);
    ASSERT_FALSE(number.isEmpty()) << "a red number";
    // Centred, and inside five sixths of each side.
    EXPECT_NEAR(number.center().x(), 16, 2);
    EXPECT_NEAR(number.center().y(), 13, 3);
    // Whole-number division makes the limits 27 wide and 21 high.
    EXPECT_LE(number.width(), 33 * 5 / 6);
    EXPECT_LE(number.height(), 26 * 5 / 6);
    // The corner is rounded off: outside it the picture keeps its white.
    EXPECT_EQ(QColor(icon.pixel(0, 0)), QColor(Qt::white));
    // The outline is black.
    EXPECT_EQ(QColor(icon.pixel(16, 0)).lightness(), 0);
}

TEST(Saddlecloth, EveryClothHasItsColoursAndLargerIconsLargerNumbers)
{
    const struct {
        int Number;
        QRgb Background;
        QRgb Text;
    } cases[] = {{1, 0xFF0000, 0xFFFFFF}, {6, 0x000000, 0xFFFF00}, {16, 0xADD8E6, 0xFF4500},
                 {24, 0x808000, 0xFFFFFF}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Number);
        EXPECT_EQ(SaddleclothColors(c.Number - 1).Background, c.Background);
        EXPECT_EQ(SaddleclothColors(c.Number - 1).Text, c.Text);
        const QImage icon = CreateSaddleclothBitmap(c.Number - 1, 33, 26, QStringLiteral("Tahoma"));
        EXPECT_EQ(icon.pixel(16, 2) & 0xFFFFFF, c.Background);
        EXPECT_FALSE(ExtentOf(icon, c.Text).isEmpty());
    }
    // Cloth 16's orange number is the one orange in its picture.
    const QRect small = ExtentOf(CreateSaddleclothBitmap(15, 33, 26, QStringLiteral("Tahoma")), 0xFF4500);
    const QRect large = ExtentOf(CreateSaddleclothBitmap(15, 66, 52, QStringLiteral("Tahoma")), 0xFF4500);
    // The icon doubles in size, so the number must grow by more than half; the slack allows for
    // rounding of font sizes.
    EXPECT_GT(large.height(), small.height() * 3 / 2);
    EXPECT_LE(large.width(), 66 * 5 / 6);
}

TEST(Saddlecloth, AnotherIndexLeavesThePictureBlank)
{
    // The nearest indexes outside the valid 0 to 23.
    for (const int index : {-1, 24}) {
        const QImage icon = CreateSaddleclothBitmap(index, 33, 26, QStringLiteral("Tahoma"));
        EXPECT_EQ(icon.size(), QSize(33, 26));
        EXPECT_EQ(ExtentOf(icon, 0xFFFFFF), icon.rect()) << index;
    }
}

TEST(Saddlecloth, TheNumberTextNamesAClothFromOneToTwentyFour)
{
    // Spaces around the number are accepted, but trailing letters, an empty text and numbers
    // outside 1 to 24 all give -1.
    const struct {
        const char* Text;
        int Index;
    } cases[] = {{"1", 0}, {"24", 23}, {" 7 ", 6}, {"25", -1}, {"0", -1}, {"-3", -1}, {"x", -1}, {"", -1}, {"7a", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(SaddleclothIndex(QLatin1String(c.Text)), c.Index) << c.Text;
}
