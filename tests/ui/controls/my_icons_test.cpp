/*
 * Tests the loading, choosing, drawing and saving of icons and cursors on bytes built in memory.
 * IconImageData makes one image, IconFile puts a directory in front of several, and NeWithIcons
 * stores such images as resources of a 16-bit executable. A test either loads these bytes into a
 * TMyIcon and checks sizes, pixels and saved bytes, or first patches a field at a fixed offset and
 * compares the message that ErrorOf catches. Those offsets rest on the layout the builders write,
 * so builders and patches must change together. The style metric and the pixmaps need a
 * QApplication to exist before the tests run.
 */
#include "ne_file_fixture.h"

#include <ui/controls/exe_utils.h>
#include <ui/controls/my_icons.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QTemporaryDir>

#include <functional>

namespace {

// The order matters, since the position is the palette index that expected pixels are looked up
// by. qRgb sets alpha to 255, so each entry is already opaque.
const std::vector<QRgb> Palette16 = {
    qRgb(0, 0, 0), qRgb(128, 0, 0), qRgb(0, 128, 0), qRgb(128, 128, 0), qRgb(0, 0, 128), qRgb(128, 0, 128),
    qRgb(0, 128, 128), qRgb(192, 192, 192), qRgb(128, 128, 128), qRgb(255, 0, 0), qRgb(0, 255, 0),
    qRgb(255, 255, 0), qRgb(0, 0, 255), qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};

// The colour of a test pattern pixel for a palette of `colours` entries.
int PatternIndex(int x, int y, int colours)
{
    // The factor 3 makes neighbouring rows differ, so swapped or shifted rows show up. With 16
    // colours, pixel (4, 2) gets (4 + 6) % 16 = 10.
    return (x + 3 * y) % colours;
}

// One image's bitmap data as icon files hold it: header, colour table,
// colour rows and mask rows, bottom row first. `colour` gives a palette
// index (bits <= 8) or an ARGB value; `transparent` sets the mask.
QByteArray IconImageData(int width, int height, int bits, const std::function<quint32(int, int)>& colour,
    const std::function<bool(int, int)>& transparent = [](int, int) { return false; })
{
    QByteArray data;
    // The header is 40 bytes: size at 0, width at 4, height at 8, planes at 12, bits at 14, then
    // 24 zero bytes. Tests patch fields at these offsets.
    AppendDWord(data, 40);
    AppendDWord(data, static_cast<quint32>(width));
    // The stored height covers the colour rows and the mask rows together, so an image 3 pixels
    // high stores 6.
    AppendDWord(data, static_cast<quint32>(2 * height));
    AppendWord(data, 1);
    AppendWord(data, bits);
    data.append(QByteArray(24, '\0'));
    if (bits <= 8)
        for (int i = 0; i < (1 << bits); ++i) {
            // An 8-bit table has 256 entries and repeats the 16 colours, so index 17 has the same
            // colour as index 1.
            const QRgb entry = Palette16[static_cast<size_t>(i % 16)];
            // Colour table entries are stored blue first, with an unused fourth byte.
            data.append(static_cast<char>(qBlue(entry)));
            data.append(static_cast<char>(qGreen(entry)));
            data.append(static_cast<char>(qRed(entry)));
            data.append('\0');
        }
    // Rows are padded to a multiple of 4 bytes. Five pixels at 24 bits are 120 bits: (120 + 31) /
    // 32 * 4 = 16 bytes, of which 15 are used.
    const int colourRow = (width * bits + 31) / 32 * 4;
    const int maskRow = (width + 31) / 32 * 4;
    for (int y = height - 1; y >= 0; --y) {
        QByteArray row(colourRow, '\0');
        for (int x = 0; x < width; ++x) {
            const quint32 value = colour(x, y);
            if (bits == 32)
                qToLittleEndian<quint32>(value, row.data() + 4 * x);
            else if (bits == 24) {
                row[3 * x] = static_cast<char>(qBlue(value));
                row[3 * x + 1] = static_cast<char>(qGreen(value));
                row[3 * x + 2] = static_cast<char>(qRed(value));
            } else {
                // The leftmost pixel takes the highest bits of a byte. At 4 bits, x = 0 shifts by
                // 8 - 4 - 0 = 4 and x = 1 by 8 - 4 - 4 = 0. The value must be below 1 << bits, or
                // it spills into its neighbour.
                const int bitAt = x * bits;
                row[bitAt / 8] = static_cast<char>(row[bitAt / 8] | (value << (8 - bits - bitAt % 8)));
            }
        }
        data.append(row);
    }
    for (int y = height - 1; y >= 0; --y) {
        QByteArray row(maskRow, '\0');
        for (int x = 0; x < width; ++x)
            if (transparent(x, y))
                row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
        data.append(row);
    }
    return data;
}

// A 32-bit image of one colour with a transparent corner pixel.
QByteArray SolidImage(int side, QRgb colour)
{
    // The mask stays all zero here, so the corner is transparent through its alpha alone.
    return IconImageData(side, side, 32, [=](int x, int y) { return x == 0 && y == 0 ? 0u : colour; });
}

// Width, Height and Bits go into the directory entry only, while Data carries its own header. The
// two may disagree, which some tests use on purpose. HotSpot is written only for cursors.
struct TEntry {
    int Width, Height, Bits;
    QByteArray Data;
    QPoint HotSpot;
};

// An icon (type 1) or cursor (type 2) file of the given images.
QByteArray IconFile(int type, const std::vector<TEntry>& entries)
{
    QByteArray file;
    AppendWord(file, 0);
    AppendWord(file, type);
    AppendWord(file, static_cast<int>(entries.size()));
    // Image data starts after the 6-byte header and the 16-byte entries, so with two entries the
    // first image is at 38. Within an entry the data length is at 8 and the offset at 12.
    quint32 offset = 6 + 16 * static_cast<quint32>(entries.size());
    for (const TEntry& entry : entries) {
        file.append(static_cast<char>(entry.Width));
        file.append(static_cast<char>(entry.Height));
        // A palette of 2 or 16 colours is given by its count. From 8 bits up the field is 0, as
        // 256 does not fit its one byte.
        AppendWord(file, entry.Bits < 8 ? 1 << entry.Bits : 0);
        // Cursors keep the hot spot in the two words where icons keep planes and bit depth.
        AppendWord(file, type == 2 ? entry.HotSpot.x() : 1);
        AppendWord(file, type == 2 ? entry.HotSpot.y() : entry.Bits);
        AppendDWord(file, static_cast<quint32>(entry.Data.size()));
        AppendDWord(file, offset);
        offset += static_cast<quint32>(entry.Data.size());
    }
    for (const TEntry& entry : entries)
        file.append(entry.Data);
    return file;
}

QByteArray TwoSizeIcon()
{
    // The images take 40 + 1024 + 64 = 1128 and 40 + 4096 + 128 = 4264 bytes, so the file is 38 +
    // 1128 + 4264 = 5430 bytes. Green marks the small image and blue the large one, so a pixel
    // tells which was used.
    return IconFile(1, {{16, 16, 32, SolidImage(16, 0xff00ff00u), {}}, {32, 32, 32, SolidImage(32, 0xff0000ffu), {}}});
}

// Only Exception is caught; any other type escapes and fails the test. Without an exception a
// fixed text comes back, which then shows in the failed comparison.
QString ErrorOf(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const Exception& error) {
        return error.Message();
    }
    return QStringLiteral("(no error)");
}

} // namespace

TEST(MyIcons, DecodesEveryBitDepthAndTheMask)
{
    const auto holeAt = [](int x, int y) { return x == 1 && y == 2; };
    for (int bits : {1, 4, 8, 24, 32}) {
        // Zero stands for the depths without a palette, where the colour function yields an ARGB
        // value instead of an index.
        const int colours = bits <= 8 ? std::min(1 << bits, 16) : 0;
        const auto colour = [&](int x, int y) -> quint32 {
            if (colours)
                return static_cast<quint32>(PatternIndex(x, y, colours));
            return 0xff000000u | static_cast<quint32>(x * 40) << 16 | static_cast<quint32>(y * 50) << 8 | 7;
        };
        // A width of 5 fills no whole byte of the mask or of a 1-bit row, so padding and bit order
        // are tested too.
        const QImage image = DecodeIconBitmap(IconImageData(5, 3, bits, colour, holeAt));
        ASSERT_EQ(image.size(), QSize(5, 3)) << bits;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                const QRgb expected = colours ? Palette16[static_cast<size_t>(PatternIndex(x, y, colours))] : colour(x, y);
                // The 32-bit pixels all have full alpha, which takes precedence over the mask, so
                // the hole stays opaque there.
                if (holeAt(x, y) && bits != 32)
                    EXPECT_EQ(qAlpha(image.pixel(x, y)), 0) << bits;
                else
                    EXPECT_EQ(image.pixel(x, y), expected | 0xff000000u) << bits << " at " << x << "," << y;
            }
    }
}

TEST(MyIcons, ThirtyTwoBitImagesKeepTheirAlpha)
{
    // One pixel with alpha is enough for the alpha channel to count: pixel 0 is transparent
    // although its mask bit is clear.
    const QImage image = DecodeIconBitmap(IconImageData(2, 1, 32, [](int x, int) { return x ? 0x80ff0000u : 0u; }));
    EXPECT_EQ(image.pixel(1, 0), 0x80ff0000u);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    // Without any alpha, the mask decides.
    const QImage masked = DecodeIconBitmap(
        IconImageData(2, 1, 32, [](int, int) { return 0x00ff0000u; }, [](int x, int) { return x == 0; }));
    EXPECT_EQ(qAlpha(masked.pixel(0, 0)), 0);
    EXPECT_EQ(masked.pixel(1, 0), 0xffff0000u);
}

TEST(MyIcons, BadBitmapsAreInvalidIcons)
{
    const QByteArray good = IconImageData(4, 4, 8, [](int, int) { return 1u; });
    // Changes 16 bits of a copy, so each case differs from the good image in one field.
    const auto withWord = [&](int at, int value) {
        QByteArray data = good;
        PutWord(data, at, value);
        return data;
    };
    // In order: a header one byte short, a missing last mask byte, depths 7 and 0, two planes,
    // width 0, a height of 1 that halves to 0, a compressed format, a header size of 20, and a
    // width of 0x7fff0004 through its high word.
    const QByteArray cases[] = {
        good.left(39), good.left(good.size() - 1), withWord(14, 7), withWord(14, 0), withWord(12, 2),
        withWord(4, 0), withWord(8, 1), withWord(16, 1), withWord(0, 20), withWord(6, 0x7fff),
    };
    for (const QByteArray& data : cases)
        EXPECT_EQ(ErrorOf([&] { DecodeIconBitmap(data); }), QLatin1String(SInvalidIcon));
}

TEST(MyIcons, AnIconOfTwoSizesRoundTrips)
{
    TMyIcon icon;
    icon.LoadFromStream(TwoSizeIcon());
    ASSERT_EQ(icon.ImageCount(), 2);
    EXPECT_EQ(icon.IconType(), itIcon);
    EXPECT_EQ(icon.MaxWidth(), 32);
    TMyIcon again;
    again.LoadFromStream(icon.SaveToStream());
    ASSERT_EQ(again.ImageCount(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(again.Images(i)->Width(), icon.Images(i)->Width());
        EXPECT_EQ(again.Images(i)->BitsPerPixel(), 32);
        EXPECT_EQ(again.Images(i)->Handle(), icon.Images(i)->Handle());
    }
    // After two saves the bytes still match the first file, masks and directory included.
    EXPECT_EQ(again.SaveToStream(), TwoSizeIcon());
}

TEST(MyIcons, ACursorKeepsItsHotSpot)
{
    const QByteArray file = IconFile(2, {{16, 16, 4, IconImageData(16, 16, 4, [](int x, int) { return quint32(x % 16); }), {5, 7}}});
    TMyIcon cursor;
    cursor.LoadFromStream(file);
    EXPECT_EQ(cursor.IconType(), itCursor);
    EXPECT_EQ(cursor.Images(0)->HotSpot(), QPoint(5, 7));
    TMyIcon again;
    again.LoadFromStream(cursor.SaveToStream());
    EXPECT_EQ(again.IconType(), itCursor);
    EXPECT_EQ(again.Images(0)->HotSpot(), QPoint(5, 7));
    EXPECT_EQ(again.Handle().pixel(12, 3), Palette16[12] | 0xff000000u);
    // The bytes must match too, so saving has to write the hot spot words and the colour count of
    // 16 again.
    EXPECT_EQ(again.SaveToStream(), file);
}

TEST(MyIcons, MalformedFilesAreInvalidIcons)
{
    QByteArray typeThree = TwoSizeIcon();
    PutWord(typeThree, 2, 3);
    QByteArray typeZero = TwoSizeIcon();
    PutWord(typeZero, 2, 0);
    QByteArray pastTheEnd = TwoSizeIcon();
    // Added in 32 bits, this offset and the length 1128 wrap round to 1112, which lies inside the
    // 5430-byte file. A bounds check must not be fooled by that sum.
    qToLittleEndian<quint32>(0xfffffff0u, pastTheEnd.data() + 6 + 12);
    QByteArray tooLong = TwoSizeIcon();
    // In a signed int, this length plus the offset 38 would overflow.
    qToLittleEndian<quint32>(0x7fffffffu, tooLong.data() + 6 + 8);
    QByteArray tooShort = TwoSizeIcon();
    // One byte less than the bitmap header needs.
    qToLittleEndian<quint32>(39u, tooShort.data() + 6 + 8);
    QByteArray manyEntries = TwoSizeIcon();
    // 500 entries would need 6 + 8000 bytes of directory, more than the whole file has.
    PutWord(manyEntries, 4, 500);
    for (const QByteArray& data : {typeThree, typeZero, pastTheEnd, tooLong, tooShort, manyEntries, QByteArray("\0\0", 2)}) {
        TMyIcon icon;
        EXPECT_EQ(ErrorOf([&] { icon.LoadFromStream(data); }), QLatin1String(SInvalidIcon));
    }
    // A count of zero is not an error: the icon loads as empty and its handle is a null image.
    QByteArray none = TwoSizeIcon().left(6);
    PutWord(none, 4, 0);
    TMyIcon empty;
    empty.LoadFromStream(none);
    EXPECT_TRUE(empty.GetEmpty());
    EXPECT_TRUE(empty.Handle().isNull());
}

// A file whose entries all name one image (or the whole file) would make a
// copy of it per entry: images adding up to more than the file are refused.
TEST(MyIcons, OverlappingImagesThatOutgrowTheFileAreInvalidIcons)
{
    const QByteArray image = SolidImage(16, 0xff00ff00u);
    QByteArray shared = IconFile(1, std::vector<TEntry>(200, {16, 16, 32, image, {}}));
    // Keeps the directory and one image: 3206 + 1128 = 4334 bytes. Each entry is within bounds,
    // yet together they claim 200 * 1128 = 225600 bytes, so a check of single entries cannot catch
    // this.
    shared.truncate(6 + 16 * 200 + image.size());
    for (int i = 0; i < 200; ++i)
        qToLittleEndian<quint32>(6 + 16 * 200, shared.data() + 6 + 16 * i + 12);
    // Here each entry claims the whole file, from offset 0 over all 4334 bytes, directory
    // included.
    QByteArray whole = shared;
    for (int i = 0; i < 200; ++i) {
        qToLittleEndian<quint32>(static_cast<quint32>(whole.size()), whole.data() + 6 + 16 * i + 8);
        qToLittleEndian<quint32>(0, whole.data() + 6 + 16 * i + 12);
    }
    for (const QByteArray& data : {shared, whole}) {
        TMyIcon icon;
        EXPECT_EQ(ErrorOf([&] { icon.LoadFromStream(data); }), QLatin1String(SInvalidIcon));
    }
    TMyIcon two;
    QByteArray both = IconFile(1, {{16, 16, 32, image, {}}, {16, 16, 32, image, {}}});
    // The second entry's offset now equals the first's, 38. The lengths add up to 2256 in a file
    // of 1166 bytes, so two entries already suffice for the refusal.
    qToLittleEndian<quint32>(6 + 32, both.data() + 6 + 16 + 12);
    both.truncate(6 + 32 + image.size());
    EXPECT_EQ(ErrorOf([&] { two.LoadFromStream(both); }), QLatin1String(SInvalidIcon));
    // The same object loads a good file after the failed one. Its images take 5392 bytes, exactly
    // what follows the directory, so the limit must allow equality.
    two.LoadFromStream(TwoSizeIcon());
    EXPECT_EQ(two.ImageCount(), 2) << "images side by side fill the file exactly";
}

// Header values at the ends of their types choose and save like any other
// image, without overflowing int.
TEST(MyIcons, ExtremeHeadersChooseWithoutOverflow)
{
    QByteArray wide = SolidImage(16, 0xff00ff00u);
    // Areas or squared distances from these sides do not fit in an int.
    qToLittleEndian<quint32>(0x7fffffffu, wide.data() + 4);
    qToLittleEndian<quint32>(0x7ffffffeu, wide.data() + 8);
    QByteArray deep = SolidImage(16, 0xff0000ffu);
    // Planes times bits would be 65535 * 65535, also beyond int. The depth is reported as 0
    // instead.
    PutWord(deep, 12, 0xffff);
    PutWord(deep, 14, 0xffff);
    TMyIcon icon;
    // Loading must accept these headers even though the pixels behind them cannot be decoded.
    icon.LoadFromStream(IconFile(1, {{0, 0, 32, wide, {}}, {16, 16, 32, deep, {}}, {16, 16, 32, SolidImage(16, 0xff123456u), {}}}));
    EXPECT_EQ(icon.Images(1)->BitsPerPixel(), 0);
    EXPECT_EQ(icon.BestImageIndex(16, 16), 2) << "the readable 16 x 16 image";
    EXPECT_EQ(icon.BestImageIndex(1, 1), 2);
    TMyIcon again;
    again.LoadFromStream(icon.SaveToStream());
    EXPECT_EQ(again.ImageCount(), 3);
}

TEST(MyIcons, TheHandleHasTheDesiredSize)
{
    // The sizes expected below assume this metric, so another style should stop the test here.
    ASSERT_EQ(QApplication::style()->pixelMetric(QStyle::PM_LargeIconSize), 32);
    TMyIcon icon;
    icon.LoadFromStream(TwoSizeIcon());
    EXPECT_EQ(icon.Handle().size(), QSize(32, 32)) << "no desired size: the style's large icon";
    EXPECT_EQ(icon.Handle().pixel(10, 10), 0xff0000ffu);
    icon.SetDesiredWidth(24);
    icon.SetDesiredHeight(24);
    EXPECT_EQ(icon.Handle().size(), QSize(24, 24));
    icon.SetDesiredWidth(16);
    icon.SetDesiredHeight(16);
    EXPECT_EQ(icon.Handle().size(), QSize(16, 16));
    EXPECT_EQ(icon.Handle().pixel(10, 10), 0xff00ff00u) << "the 16 x 16 image itself";
    // Zero means that no height is wanted, which leaves the width of 16 to decide.
    icon.SetDesiredHeight(0);
    EXPECT_EQ(icon.BestImageIndex(16, 0, true), 0);
    icon.SetImageIndex(1);
    // The width comes from the desired 16, the height from the chosen 32 x 32 image.
    EXPECT_EQ(icon.Handle().size(), QSize(16, 32)) << "a chosen image, its missing side kept";
    // 20 is 4 away from 16 and 12 away from 32. For 0, the style's size of 32 stands in and picks
    // the second image.
    EXPECT_EQ(icon.BestImageIndex(20, 20), 0);
    EXPECT_EQ(icon.BestImageIndex(0, 0), 1);
}

TEST(MyIcons, MostColoursWinAmongEqualSizes)
{
    TMyIcon icon;
    icon.LoadFromStream(IconFile(1, {{16, 16, 4, IconImageData(16, 16, 4, [](int, int) { return 1u; }), {}},
                                        {16, 16, 32, SolidImage(16, 0xff123456u), {}}}));
    // The image with more colours comes second, so taking the first match would fail.
    EXPECT_EQ(icon.BestImageIndex(16, 16), 1);
}

TEST(MyIcons, DrawsAtTheRectanglesSize)
{
    TMyIcon icon;
    icon.LoadFromStream(TwoSizeIcon());
    QImage canvas(40, 40, QImage::Format_ARGB32);
    canvas.fill(Qt::white);
    {
        // The inner scope ends the painter before the canvas is read.
        QPainter painter(&canvas);
        icon.Draw(painter, QRect(2, 2, 20, 20));
    }
    // Blue means that the 32 x 32 image was scaled down, although BestImageIndex(20, 20) would
    // pick the green one. The rectangle sets the drawn size, not the choice of image.
    EXPECT_EQ(canvas.pixel(12, 12), 0xff0000ffu);
    EXPECT_EQ(canvas.pixel(30, 30), 0xffffffffu);
}

TEST(MyIcons, AssignSharesImagesAndAPlatformIconGivesItsSizes)
{
    TMyIcon icon;
    icon.LoadFromStream(TwoSizeIcon());
    icon.SetDescription(QStringLiteral("two"));
    TMyIcon copy;
    int changes = 0;
    copy.OnChange = [&] { ++changes; };
    copy.Assign(icon);
    // Equal results here mean the same image object, not just equal pixels.
    EXPECT_EQ(copy.Images(1), icon.Images(1));
    EXPECT_EQ(copy.Description(), QStringLiteral("two"));
    // One Assign reports one change, although images and description are both replaced.
    EXPECT_EQ(changes, 1);

    QIcon platform;
    platform.addPixmap(QPixmap::fromImage(icon.Images(0)->Handle()));
    platform.addPixmap(QPixmap::fromImage(icon.Images(1)->Handle()));
    TMyIcon fromPlatform;
    fromPlatform.Assign(platform);
    ASSERT_EQ(fromPlatform.ImageCount(), 2);
    EXPECT_EQ(fromPlatform.Images(0)->Handle(), icon.Images(0)->Handle());
    EXPECT_EQ(fromPlatform.Images(1)->Handle(), icon.Images(1)->Handle());
    // These images came from pixmaps, not from file bytes, so saving has to encode them, and
    // loading must give the same pixels back.
    TMyIcon saved;
    saved.LoadFromStream(fromPlatform.SaveToStream());
    EXPECT_EQ(saved.Images(1)->Handle(), icon.Images(1)->Handle());
}

TEST(MyIcons, SettingAHandleMakesAnImage)
{
    TMyIcon icon;
    QImage picture(8, 8, QImage::Format_ARGB32);
    picture.fill(0xff336699u);
    icon.SetHandle(picture);
    ASSERT_EQ(icon.ImageCount(), 1);
    EXPECT_EQ(icon.ImageIndex(), 0);
    EXPECT_EQ(icon.GetWidth(), 8);
    EXPECT_EQ(icon.ReleaseHandle(), picture);
    EXPECT_EQ(ErrorOf([&] { icon.SetHandle(QImage()); }), QLatin1String(SInvalidIcon));
}

TEST(MyIcons, TheClipboardIsNotSupported)
{
    TMyIcon icon;
    EXPECT_EQ(ErrorOf([&] { icon.LoadFromClipboardFormat(); }), QLatin1String(SClipboardNotSupported));
    EXPECT_EQ(ErrorOf([&] { icon.SaveToClipboardFormat(); }), QLatin1String(SClipboardNotSupported));
}

namespace {

// An NE file with an icon group "MAIN" (16 and 32) and a cursor group 3.
QByteArray NeWithIcons()
{
    // Group entries are 14 bytes long and end in the resource id of an image, where a file entry
    // has a 4-byte offset.
    const auto group = [](int type, const std::vector<std::pair<int, int>>& sizesAndIds) {
        QByteArray data;
        AppendWord(data, 0);
        AppendWord(data, type);
        AppendWord(data, static_cast<int>(sizesAndIds.size()));
        for (const auto& [side, id] : sizesAndIds) {
            data.append(static_cast<char>(side));
            data.append(static_cast<char>(side));
            AppendWord(data, 0);
            AppendWord(data, 1);
            AppendWord(data, 32);
            // The length is left at 0, and the groups must load all the same.
            AppendDWord(data, 0);
            AppendWord(data, id);
        }
        return data;
    };
    // A cursor resource starts with its hot spot, here (3, 4), ahead of the bitmap header. In a
    // cursor file the hot spot is in the directory instead.
    QByteArray cursorData;
    AppendWord(cursorData, 3);
    AppendWord(cursorData, 4);
    cursorData.append(SolidImage(16, 0xffff0000u));
    // Types 3 and 1 are single icon and cursor images, 14 and 12 the groups naming them. The ids
    // in the groups must match the image resources: 1 and 2 for the icon, 5 for the cursor.
    return BuildNeFile({
        {3, 1, {}, SolidImage(16, 0xff00ff00u)},
        {3, 2, {}, SolidImage(32, 0xff0000ffu)},
        {14, 0, QStringLiteral("MAIN"), group(1, {{16, 1}, {32, 2}})},
        {1, 5, {}, cursorData},
        {12, 3, {}, group(2, {{16, 5}})},
    });
}

} // namespace

// A group naming one icon resource many times is refused once its images
// add up to more than the executable.
TEST(MyIcons, AGroupOutgrowingItsExecutableIsAnInvalidIcon)
{
    QByteArray group;
    AppendWord(group, 0);
    AppendWord(group, 1);
    AppendWord(group, 400);
    for (int i = 0; i < 400; ++i) {
        // Twelve zero bytes and the id make one entry. All 400 name the same 1128-byte image,
        // 451200 bytes in total, while the executable holds it once.
        group.append(QByteArray(12, '\0'));
        AppendWord(group, 1);
    }
    const QByteArray bytes = BuildNeFile({{3, 1, {}, SolidImage(16, 0xff00ff00u)}, {14, 0, QStringLiteral("MANY"), group}});
    TMyExeFile file(bytes, 0);
    TMyIcon icon;
    EXPECT_EQ(ErrorOf([&] { icon.LoadFromExeFileByIndex(file, 0, true); }), QLatin1String(SInvalidIcon));
}

TEST(MyIcons, IconsAndCursorsOfSixteenBitExecutables)
{
    const QByteArray bytes = NeWithIcons();
    TMyExeFile file(bytes, 0);
    TMyIcon icon;
    icon.LoadFromExeFileByIndex(file, 0, true);
    EXPECT_EQ(icon.Description(), QStringLiteral("MAIN"));
    ASSERT_EQ(icon.ImageCount(), 2);
    EXPECT_EQ(icon.Images(1)->Handle().pixel(5, 5), 0xff0000ffu);
    TMyIcon cursor;
    cursor.LoadFromExeFileByID(file, 3, false);
    // A group without a name is described by its number.
    EXPECT_EQ(cursor.Description(), QStringLiteral("3"));
    EXPECT_EQ(cursor.IconType(), itCursor);
    EXPECT_EQ(cursor.Images(0)->HotSpot(), QPoint(3, 4));
    // Id 3 exists as a cursor group only, so the last argument decides where the search looks.
    EXPECT_EQ(ErrorOf([&] { cursor.LoadFromExeFileByID(file, 3, true); }), QLatin1String(SResourceNotFound));
}

TEST(MyIcons, ExtractsFromIconFilesAndOldExecutablesOnly)
{
    QTemporaryDir folder;
    // The file is closed when the lambda returns, so its data is written out before ExtractFrom
    // opens the path.
    const auto write = [&](const QString& name, const QByteArray& data) {
        QFile out(folder.filePath(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(data);
        return folder.filePath(name);
    };
    TMyIcon icon;
    icon.ExtractFrom(write(QStringLiteral("two.ico"), TwoSizeIcon()), 0);
    EXPECT_EQ(icon.ImageCount(), 2);
    const QString old = write(QStringLiteral("old.exe"), NeWithIcons());
    icon.ExtractFrom(old, 0);
    EXPECT_EQ(icon.Description(), QStringLiteral("MAIN"));
    EXPECT_EQ(ErrorOf([&] { icon.ExtractFrom(old, -9); }), QLatin1String(SResourceNotFound));
    QByteArray pe = DosHeader(64);
    // The explicit length keeps the two zero bytes of the signature, which a plain C string would
    // lose.
    pe.append("PE\0\0", 4);
    pe.append(QByteArray(20, '\0'));
    EXPECT_EQ(ErrorOf([&] { icon.ExtractFrom(write(QStringLiteral("new.exe"), pe), 0); }), QLatin1String(SNotAnNEFile));
}

// Outside files: every cut and thousands of mutations of an icon file and of
// an executable with icons end in an icon or the modules' errors, never a
// crash or a read past the data (the sanitizer build checks the latter).
TEST(MyIcons, DamagedFilesEndInTheModulesErrors)
{
    // Loading alone does not prove that the pixels can be decoded, so each image is selected and
    // asked for its handle, and then the whole icon is saved.
    const auto useIcon = [](TMyIcon& icon) {
        for (int i = 0; i < icon.ImageCount(); ++i) {
            icon.SetImageIndex(i);
            (void)icon.Handle();
        }
        (void)icon.SaveToStream();
    };
    const auto fromFile = [&](const QByteArray& bytes) {
        // Makes a deep copy of just this size, so that a read past the end leaves the allocation
        // instead of landing in spare bytes of a larger buffer.
        const QByteArray exact(bytes.constData(), bytes.size());
        TMyIcon icon;
        try {
            icon.LoadFromStream(exact);
            useIcon(icon);
        } catch (const EInvalidGraphic&) {
        }
    };
    const auto fromExe = [&](const QByteArray& bytes) {
        const QByteArray exact(bytes.constData(), bytes.size());
        // This stands outside the try block: damaged bytes must not make the constructor throw,
        // only give another image type.
        TMyExeFile file(exact, 0);
        if (file.ImageType() != itNE)
            return;
        for (bool isIcon : {true, false}) {
            TMyIcon icon;
            try {
                icon.LoadFromExeFileByIndex(file, 0, isIcon);
                useIcon(icon);
            } catch (const EInvalidGraphic&) {
            } catch (const EMyExeFileError&) {
            }
        }
    };
    const QByteArray file = IconFile(1, {{4, 4, 4, IconImageData(4, 4, 4, [](int x, int) { return quint32(x); }), {}},
                                            {8, 8, 32, SolidImage(8, 0xff00ff00u), {}}});
    const QByteArray exe = NeWithIcons();
    for (qsizetype length = 0; length <= file.size(); ++length)
        fromFile(file.left(length));
    for (qsizetype length = 0; length <= exe.size(); length += 3)
        fromExe(exe.left(length));
    // The fixed seed gives the same random sequence on each run, so a failure can be repeated.
    std::mt19937 random(35);
    for (int round = 0; round < 3000; ++round) {
        fromFile(MutateBytes(file, random));
        fromExe(MutateBytes(exe, random));
    }
    // Overlapping entries: every entry pointing at a random place and length
    // of the file itself.
    for (int round = 0; round < 300; ++round) {
        QByteArray overlapping = file;
        PutWord(overlapping, 4, 2);
        for (int i = 0; i < 2; ++i) {
            // The length is drawn from 0 to size - at, so an entry never reaches past the end. In
            // this 502-byte file, an offset of 500 allows lengths 0 to 2. That lets the data get
            // beyond a plain bounds check.
            const auto at = static_cast<quint32>(random() % static_cast<quint32>(file.size()));
            qToLittleEndian<quint32>(at, overlapping.data() + 6 + 16 * i + 12);
            qToLittleEndian<quint32>(static_cast<quint32>(random() % (file.size() - at + 1)), overlapping.data() + 6 + 16 * i + 8);
        }
        fromFile(overlapping);
    }
}
