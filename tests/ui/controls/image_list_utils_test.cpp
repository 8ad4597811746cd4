/*
 * Checks image lists by reading single pixels of what they render, so a wrong scale, crop or image
 * choice shows up as a wrong colour. The helpers build flat, framed and two-size pictures whose
 * colours tell which part or which image was taken. Tests put these into lists of different sizes
 * and compare pixels, indexes and return values. The last test passes entries between a plain
 * list, two new-style lists and single icons, and its later checks build on entries added earlier.
 */
#include <ui/controls/image_list_utils.h>
#include <ui/controls/my_icons.h>

#include <gtest/gtest.h>

#include <QPainter>

namespace {

QImage Solid(int width, int height, QRgb colour)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor::fromRgba(colour));
    return image;
}

// 48 x 48: a blue frame around a red 16 x 16 middle.
QIcon FramedIcon()
{
    // The red fill covers pixels 16 to 31 in both directions, so a centred 16 x 16 cut of this
    // picture holds red alone.
    QImage image = Solid(48, 48, 0xff0000ffu);
    QPainter painter(&image);
    painter.fillRect(16, 16, 16, 16, QColor(255, 0, 0));
    painter.end();
    return QIcon(QPixmap::fromImage(image));
}

// An icon with a green 16 x 16 image and a blue 32 x 32 one.
TMyIcon TwoSizeIcon()
{
    TMyIcon icon;
    QIcon platform;
    platform.addPixmap(QPixmap::fromImage(Solid(16, 16, 0xff00ff00u)));
    platform.addPixmap(QPixmap::fromImage(Solid(32, 32, 0xff0000ffu)));
    icon.Assign(platform);
    return icon;
}

} // namespace

TEST(NewImageList, AnItemWithoutPictureKeepsItsIndex)
{
    TNewImageList list(16, 16);
    int changes = 0;
    list.OnChange = [&] { ++changes; };
    // This item gets a title but no picture; it must still take index 0 and render transparent, or
    // the red icon would move down to its place.
    list.AddItem().SetTitle(QStringLiteral("blank"));
    list.AddIcon(QStringLiteral("red"), TPlatformIcon(QIcon(QPixmap::fromImage(Solid(16, 16, 0xffff0000u)))));
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(qAlpha(list.Image(0).pixel(8, 8)), 0);
    EXPECT_EQ(list.Image(1).pixel(8, 8), 0xffff0000u);
    EXPECT_EQ(changes, 2) << "one notification per addition";
    list.DeleteItem(0);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Image(0).pixel(8, 8), 0xffff0000u);
    list.ClearItems();
    EXPECT_EQ(list.Count(), 0);
}

TEST(NewImageList, DrawMethodsFitALargePicture)
{
    TNewImageList list(16, 16);
    list.AddIcon(QStringLiteral("centre"), FramedIcon());
    list.AddIcon(QStringLiteral("stretch"), FramedIcon());
    list.Items(1).SetDrawMethod(dmStretch);
    list.AddIcon(QStringLiteral("crop"), FramedIcon());
    list.Items(2).SetDrawMethod(dmCrop);
    ASSERT_EQ(list.Count(), 3);
    // Centred and cut: only the red middle shows, not scaled.
    for (QPoint at : {QPoint(0, 0), QPoint(15, 15), QPoint(8, 8)})
        EXPECT_EQ(list.Image(0).pixel(at), 0xffff0000u) << at.x() << "," << at.y();
    // Stretched: the whole picture at a third of its size.
    EXPECT_EQ(list.Image(1).pixel(1, 1), 0xff0000ffu);
    // Stretching 48 pixels to 16 maps each target pixel to three source pixels: 8 comes from 24 to
    // 26, inside the red square, while 1 comes from 3 to 5 and 14 from 42 to 44, both in the blue
    // frame.
    EXPECT_EQ(list.Image(1).pixel(8, 8), 0xffff0000u);
    EXPECT_EQ(list.Image(1).pixel(14, 14), 0xff0000ffu);
    // Cropped: the top-left corner.
    EXPECT_EQ(list.Image(2).pixel(8, 8), 0xff0000ffu);
}

TEST(NewImageList, AMultiImageIconGivesItsImageOfTheListsSize)
{
    TNewImageList small(16, 16);
    small.AddIcon(QStringLiteral("two"), TwoSizeIcon());
    EXPECT_EQ(small.Image(0).pixel(8, 8), 0xff00ff00u);
    TNewImageList large(32, 32);
    large.AddIcon(QStringLiteral("two"), TwoSizeIcon());
    EXPECT_EQ(large.Image(0).pixel(20, 20), 0xff0000ffu);
    TNewImageList odd(24, 24);
    odd.AddIcon(QStringLiteral("two"), TwoSizeIcon());
    EXPECT_EQ(odd.Image(0).pixel(23, 23), 0xff0000ffu) << "the nearest, larger image resized";
}

TEST(NewImageList, FindsTitlesIgnoringCase)
{
    TNewImageList list;
    for (const char* title : {"Cut", "Edit", "edit"})
        list.AddItem().SetTitle(QString::fromLatin1(title));
    EXPECT_EQ(list.IndexOf(QStringLiteral("EDIT")), 1);
    EXPECT_EQ(list.IndexOf(QStringLiteral("Paste")), -1);
}

TEST(NewImageList, DrawnDisabledItIsDesaturatedWithItsAlpha)
{
    TNewImageList list(4, 4);
    list.AddIcon(QStringLiteral("half"), TPlatformIcon(QIcon(QPixmap::fromImage(Solid(4, 4, 0x80ff0000u)))));
    QImage canvas(4, 4, QImage::Format_ARGB32);
    // A transparent canvas adds no colour or alpha of its own, so the pixel read back is what the
    // list drew.
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        list.Draw(painter, 0, 0, 0, false);
    }
    const QRgb pixel = canvas.pixel(2, 2);
    EXPECT_NEAR(qAlpha(pixel), 128, 1);
    EXPECT_EQ(qRed(pixel), qGreen(pixel));
    EXPECT_EQ(qGreen(pixel), qBlue(pixel));
    // Pure red weighs 0.299 in the usual luma formula, and 0.299 x 255 is about 76; the tolerance
    // allows for rounding with half alpha.
    EXPECT_NEAR(qRed(pixel), 76, 2) << "the red's grey value";
}

TEST(NewImageList, EntriesFromOtherLists)
{
    TPngImageList plain(16, 16);
    plain.Add(Solid(16, 16, 0xffffff00u));
    TNewImageList list(16, 16);
    // The plain list holds one image, so index 3 does not exist: the call returns -1 and must
    // leave no half-made item behind.
    EXPECT_EQ(list.AddImageListEntry(QStringLiteral("bad"), plain, 3), -1);
    EXPECT_EQ(list.ItemCount(), 0);
    ASSERT_EQ(list.AddImageListEntry(QStringLiteral("Yellow"), plain, 0), 0);
    EXPECT_NE(dynamic_cast<const TMyIcon*>(list.Items(0).Picture().Graphic()), nullptr);
    EXPECT_EQ(list.Image(0).pixel(4, 4), 0xffffff00u);

    TNewImageList other(16, 16);
    other.AddIcon(QStringLiteral("Two"), TwoSizeIcon());
    other.Items(0).SetDrawMethod(dmStretch);
    // The new entry takes the title passed in, not the source's "Two", but brings along the draw
    // method and the picture, whose 16 x 16 green image fits this list.
    ASSERT_EQ(list.AddImageListEntry(QStringLiteral("Copied"), other, 0), 1);
    EXPECT_EQ(list.Items(1).Title(), QStringLiteral("Copied"));
    EXPECT_EQ(list.Items(1).DrawMethod(), dmStretch);
    EXPECT_EQ(list.Image(1).pixel(4, 4), 0xff00ff00u);
    EXPECT_EQ(list.ReplaceImageListEntry(0, QStringLiteral("x"), other, 5), -1);
    EXPECT_EQ(list.ReplaceImageListEntry(0, QStringLiteral("Again"), other, 0), 0);
    EXPECT_EQ(list.Image(0).pixel(4, 4), 0xff00ff00u);

    TMyIcon shared;
    // Loading from a new-style list keeps both sizes of the icon, whereas a plain list has just
    // one image to give.
    shared.LoadFromImageList(other, 0);
    EXPECT_EQ(shared.ImageCount(), 2);
    TMyIcon single;
    single.LoadFromImageList(plain, 0);
    EXPECT_EQ(single.ImageCount(), 1);

    TNewImageList copy;
    copy.Assign(list);
    EXPECT_EQ(copy.Width(), 16);
    EXPECT_EQ(copy.ItemCount(), 2);
    EXPECT_EQ(copy.Image(1).pixel(4, 4), 0xff00ff00u);
}
