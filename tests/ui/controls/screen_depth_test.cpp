/*
 * Checks that the colour depth reported for a paint target follows the target's own image format,
 * and that the screen counts as 32 bits deep under Qt's offscreen platform.
 */
#include <ui/controls/screen_depth.h>

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>

TEST(ScreenDepth, BitsPerPixelOfWhatIsPaintedInto)
{
    // Depth counts storage bits, so Format_RGB32 expects 32 although its fourth byte holds no
    // colour.
    const struct {
        QImage::Format Format;
        int Depth;
    } rows[] = {
        {QImage::Format_Mono, 1},     {QImage::Format_Indexed8, 8}, {QImage::Format_RGB16, 16},
        {QImage::Format_RGB888, 24},  {QImage::Format_RGB32, 32},   {QImage::Format_RGBA64, 64},
    };
    for (const auto& row : rows) {
        const QImage image(4, 4, row.Format);
        EXPECT_EQ(GetDCColorDepth(image), row.Depth) << row.Format;
    }
}

TEST(ScreenDepth, TheOffscreenScreenIsThirtyTwoBitsDeep)
{
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        GTEST_SKIP() << "the depth of a real screen depends on the display";
    EXPECT_EQ(GetScreenColorDepth(), 32);
}
