/*
 * Checks the scaling of sizes by screen density, the drop-down arrow glyphs, and the resampling of
 * images and pictures. Densities are passed in where possible, so the expected numbers hold on
 * every screen. Images are built in code: Filled gives plain colours, and MakeGif writes a small
 * GIF by hand so that its transparent colour is known exactly. ResizePicture is checked by the
 * kind of graphic it leaves behind: a PNG and a bitmap keep their kind, while a GIF turns into a
 * PNG.
 */
#include <ui/controls/dpi_utils.h>

#include <ui/controls/graphics.h>

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPalette>

#include <vector>

TEST(DpiUtils, ScalesSizesDesignedAtNinetySixDotsPerInch)
{
    // Halves round away from zero: 17 * 144 / 96 is 25.5 and gives 26, and -17 gives -26. 13 at
    // 120 is 16.25 and gives 16.
    const struct {
        int N, Dpi, Scaled;
    } rows[] = {
        {17, 96, 17}, {5, 96, 5}, {0, 144, 0}, {17, 144, 26}, {5, 144, 8},
        {16, 120, 20}, {13, 120, 16}, {-17, 144, -26}, {16, 192, 32}, {100, 72, 75},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ScaleToScreenDPI(row.N, row.Dpi), row.Scaled) << row.N << " at " << row.Dpi;
}

TEST(DpiUtils, TheOffscreenScreenLeavesSizesAsDesigned)
{
    ASSERT_EQ(ScreenDPI(), 96) << "Qt scales by the device pixel ratio; the logical density stays 96";
    EXPECT_EQ(ScaleToScreenDPI(17), 17);
}

TEST(DpiUtils, TheDropDownGlyphIsADownwardTriangleOnATransparentGround)
{
    // 5 at 144 dpi is 7.5, which rounds to 8, and half of that is 4.
    const int a = ScaleToScreenDPI(5, 144) / 2;
    ASSERT_EQ(a, 4);
    const QImage glyph = MakeDropDownArrowGlyph(a, Qt::red);
    // For a half width a, the glyph is 2a + 1 wide and a + 1 high. Each row is one pixel shorter
    // at both ends than the row above, down to the single tip pixel at (4, 4).
    ASSERT_EQ(glyph.size(), QSize(9, 5));
    const auto painted = [&](int x, int y) { return glyph.pixel(x, y) == qRgb(255, 0, 0); };
    for (int x = 0; x <= 8; ++x)
        EXPECT_TRUE(painted(x, 0)) << x;
    EXPECT_TRUE(painted(4, 4));
    EXPECT_FALSE(painted(3, 4));
    EXPECT_FALSE(painted(0, 1));
    EXPECT_TRUE(painted(1, 1));
    EXPECT_EQ(qAlpha(glyph.pixel(0, 4)), 0);
}

TEST(DpiUtils, TheCachedGlyphsTakeTheStyleTextColours)
{
    CreateDropDownArrowGlyphs();
    const QImage& normal = DropDownArrowGlyph();
    const QImage& disabled = DropDownArrowGlyphDisabled();
    // At 96 dpi the half width is 5 / 2 = 2 in whole numbers, which gives 5 x 3 with the tip at
    // (2, 2).
    ASSERT_EQ(normal.size(), QSize(5, 3));
    ASSERT_EQ(disabled.size(), QSize(5, 3));
    const QPalette palette = QGuiApplication::palette();
    EXPECT_EQ(normal.pixel(2, 2), palette.color(QPalette::Active, QPalette::WindowText).rgb());
    EXPECT_EQ(disabled.pixel(2, 2), palette.color(QPalette::Disabled, QPalette::WindowText).rgb());
}

namespace {

QImage Filled(int width, int height, QRgb colour)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // The colour is given with plain alpha but stored premultiplied, so (64, 32, 0) at alpha 128
    // is kept as about (32, 16, 0).
    image.fill(QColor::fromRgba(colour));
    return image;
}

// Two GIF colours (0 white, 1 red, 2 blue, 3 black) on a w x h frame; the
// colour `transparent` (-1: none) is the frame's transparent one. The data is
// written two pixels to a clear code, so every code stays three bits wide.
QByteArray MakeGif(int width, int height, const std::vector<int>& indexes, int transparent)
{
    QByteArray gif("GIF89a");
    // GIF stores 16-bit numbers with the low byte first.
    const auto word = [&](int value) {
        gif.append(static_cast<char>(value & 0xff));
        gif.append(static_cast<char>(value >> 8));
    };
    word(width);
    word(height);
    gif.append(char(0x81)); // global colour table of 4 entries
    gif.append(char(0));
    gif.append(char(0));
    for (QRgb colour : {qRgb(255, 255, 255), qRgb(255, 0, 0), qRgb(0, 0, 255), qRgb(0, 0, 0)}) {
        gif.append(static_cast<char>(qRed(colour)));
        gif.append(static_cast<char>(qGreen(colour)));
        gif.append(static_cast<char>(qBlue(colour)));
    }
    if (transparent >= 0) {
        // The graphic control block that names the transparent colour. It has to come before the
        // image it applies to.
        gif.append("\x21\xf9\x04\x01", 4);
        word(0);
        gif.append(static_cast<char>(transparent));
        gif.append(char(0));
    }
    gif.append(char(0x2c));
    word(0);
    word(0);
    word(width);
    word(height);
    gif.append(char(0));
    // With a minimum code size of 2, codes 0 to 3 are the colours, 4 clears the table and 5 ends
    // the data. Codes start out three bits wide.
    gif.append(char(2)); // minimum code size
    QByteArray bits;
    int accumulator = 0, count = 0;
    const auto code = [&](int value) {
        // Codes are packed from the lowest bit up. For 4, 1, 2 the sum is 4 + 8 + 128 = 140, so
        // the byte 0x8C is written and one bit waits for the next code.
        accumulator |= value << count;
        count += 3;
        while (count >= 8) {
            bits.append(static_cast<char>(accumulator & 0xff));
            accumulator >>= 8;
            count -= 8;
        }
    };
    for (size_t i = 0; i < indexes.size(); ++i) {
        // Clearing before every second pixel keeps the decoder's table from growing to the point
        // where codes become four bits wide.
        if (i % 2 == 0)
            code(4);
        code(indexes[i]);
    }
    code(5);
    // Writes the bits left over after the end code, padded with zeros.
    if (count > 0)
        bits.append(static_cast<char>(accumulator & 0xff));
    // Image data comes in blocks whose length is held in a single byte, hence at most 255 bytes
    // each. A block of length zero then closes the data.
    for (int at = 0; at < bits.size(); at += 255) {
        const QByteArray block = bits.mid(at, 255);
        gif.append(static_cast<char>(block.size()));
        gif.append(block);
    }
    gif.append(char(0));
    gif.append(char(0x3b));
    return gif;
}

} // namespace

TEST(DpiUtils, ResamplingKeepsAPlainColourPlainAtEverySize)
{
    const QRgb colours[] = {qRgba(200, 40, 10, 255), qRgba(64, 32, 0, 128)};
    const QSize sizes[] = {{20, 20}, {8, 8}, {5, 31}, {1, 1}};
    for (QRgb colour : colours)
        for (QSize size : sizes) {
            const QImage source = Filled(16, 16, colour);
            const QImage resized = ResampleImage(source, size.width(), size.height());
            ASSERT_EQ(resized.size(), size);
            // Compared with the source's own pixel rather than with colour, because both images
            // hold premultiplied values.
            for (int y = 0; y < size.height(); ++y)
                for (int x = 0; x < size.width(); ++x)
                    ASSERT_EQ(resized.pixel(x, y), source.pixel(0, 0)) << x << "," << y;
        }
    // A null source or an empty target size gives a null image.
    EXPECT_TRUE(ResampleImage(QImage(), 4, 4).isNull());
    EXPECT_TRUE(ResampleImage(Filled(4, 4, 0xff000000u), 0, 4).isNull());
}

TEST(DpiUtils, ResamplingIsSmoothAndNeverLeavesTheValidRange)
{
    // A hard edge between opaque white and transparent: the cubic kernel
    // overshoots, and the result must still be valid premultiplied colour.
    QImage edge = Filled(8, 8, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 4; ++x)
            edge.setPixel(x, y, 0xffffffffu);
    const QImage wide = ResampleImage(edge, 16, 16);
    bool between = false;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const QRgb pixel = wide.pixel(x, y); // premultiplied, as the image is
            // In a premultiplied pixel no channel may exceed the alpha, and an unclamped overshoot
            // would break that.
            ASSERT_LE(qRed(pixel), qAlpha(pixel));
            between |= qAlpha(pixel) > 0 && qAlpha(pixel) < 255;
        }
    EXPECT_TRUE(between) << "the edge is blended";
    EXPECT_EQ(qAlpha(wide.pixel(0, 8)), 255);
    EXPECT_EQ(qAlpha(wide.pixel(15, 8)), 0);
}

TEST(DpiUtils, APngIsResizedInPlace)
{
    TPicture picture;
    auto png = std::make_unique<TPngImage>(Filled(16, 16, qRgb(0, 128, 0)));
    // The picture takes over ownership, and this plain pointer serves to show that the same object
    // is still held after the resize.
    TPngImage* held = png.get();
    picture.SetGraphic(std::move(png));
    int changes = 0;
    // Set after SetGraphic, so only the resize is counted, and it must report exactly one change.
    picture.OnChange = [&] { ++changes; };
    ResizePicture(picture, 24, 24);
    EXPECT_EQ(picture.Graphic(), held);
    EXPECT_EQ(picture.Width(), 24);
    EXPECT_EQ(held->Image().pixel(12, 12), qRgb(0, 128, 0));
    EXPECT_EQ(changes, 1);
}

TEST(DpiUtils, ABitmapStaysABitmap)
{
    TPicture picture;
    QImage image(10, 10, QImage::Format_RGB32);
    image.fill(Qt::blue);
    auto bitmap = std::make_unique<TBitmap>(image);
    // The flag is set so the test can see that it survives the resize along with the type.
    bitmap->Transparent = true;
    picture.SetGraphic(std::move(bitmap));
    ResizePicture(picture, 15, 15);
    const auto* resized = dynamic_cast<const TBitmap*>(picture.Graphic());
    ASSERT_NE(resized, nullptr);
    EXPECT_TRUE(resized->Transparent);
    EXPECT_EQ(resized->GetWidth(), 15);
    EXPECT_EQ(resized->Image().pixel(7, 7), qRgb(0, 0, 255));
}

TEST(DpiUtils, AGifBecomesAPngAndItsTransparentPixelsStaySo)
{
    // 8 x 8: the left half red, the right half the transparent colour (blue).
    std::vector<int> indexes;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            indexes.push_back(x < 4 ? 1 : 2);
    auto gif = std::make_unique<TGifImage>();
    ASSERT_TRUE(gif->LoadFromData(MakeGif(8, 8, indexes, 2)));
    // A pixel of the transparent colour is read as zero, with no trace of its blue left.
    EXPECT_EQ(gif->FirstFrame().pixel(6, 3), 0u);
    EXPECT_EQ(gif->FirstFrame().pixel(1, 3), qRgb(255, 0, 0));
    TPicture picture;
    picture.SetGraphic(std::move(gif));
    ResizePicture(picture, 16, 16);
    const auto* png = dynamic_cast<const TPngImage*>(picture.Graphic());
    ASSERT_NE(png, nullptr);
    ASSERT_EQ(png->Image().size(), QSize(16, 16));
    for (int y = 0; y < 16; ++y) {
        // The seam lies at column 8 after doubling. Columns 2, 11 and 15 are clear of it, so they
        // must show no blending, neither red on the right nor thinning on the left.
        EXPECT_EQ(qAlpha(png->Image().pixel(15, y)), 0) << y;
        EXPECT_EQ(qAlpha(png->Image().pixel(11, y)), 0) << y;
        EXPECT_EQ(png->Image().pixel(2, y), qRgb(255, 0, 0)) << y;
    }
}

TEST(DpiUtils, AGifWithoutTransparencyIsOpaque)
{
    auto gif = std::make_unique<TGifImage>();
    ASSERT_TRUE(gif->LoadFromData(MakeGif(2, 2, {0, 1, 2, 3}, -1)));
    // Indexes run row by row, so index 0 (white) lands at (0, 0) and index 3 (black) at (1, 1).
    EXPECT_EQ(gif->FirstFrame().pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(gif->FirstFrame().pixel(1, 1), qRgb(0, 0, 0));
    // Data that breaks off right after the signature must be refused with false.
    EXPECT_FALSE(TGifImage().LoadFromData(QByteArray("GIF89a\x01")));
}
