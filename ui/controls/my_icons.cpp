/*
 * Turns icon and cursor files, executable resources, image lists and QIcon pictures into a list of
 * TMyIconImage objects, and writes that list back as one file. Loading keeps each image's stored
 * bytes and reads only its header; the pixels are decoded when Handle first asks for them, so
 * damaged pixel data shows up there and not while loading. TMyIcon picks one image through
 * CurrentImage, by index or by the nearest size, and reading its size, drawing it and getting its
 * handle all go through that choice. It also keeps a resized picture, which must be dropped
 * whenever the images, the index or the desired size change.
 */
#include <ui/controls/my_icons.h>

#include <ui/controls/dpi_utils.h>
#include <ui/controls/exe_utils.h>
#include <ui/controls/image_list_utils.h>

#include <model/text_utils.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QStyle>
#include <QtEndian>

#include <algorithm>

namespace {

// Sizes in bytes of the fixed records. A file entry ends in a four-byte offset of the image, while
// a group entry ends in a two-byte resource id, which is why it is two bytes shorter.
constexpr qsizetype BitmapHeaderSize = 40;
constexpr qsizetype HotSpotSize = 4;
constexpr qsizetype FileHeaderSize = 6;
constexpr qsizetype FileEntrySize = 16;
constexpr qsizetype GroupEntrySize = 14;
// A group resource is only a directory: its entries name the single images by id, and those are
// stored under the two single-image types below.
constexpr int IconGroupType = 14;
constexpr int CursorGroupType = 12;
constexpr int IconResourceType = 3;
constexpr int CursorResourceType = 1;
// Larger than any icon or cursor the system draws; a bigger header is damage.
constexpr int MaxIconSide = 4096;

// Being noreturn, it can end a branch of a function that returns a value, as in the switch of
// TMyIconImage::Handle.
[[noreturn]] void InvalidIcon()
{
    throw EInvalidGraphic(QString::fromLatin1(SInvalidIcon));
}

// Word and DWord do not check bounds: the caller must have made sure that the two or four bytes
// are there. Both work at odd offsets and on hosts of either byte order.
quint16 Word(QByteArrayView data, qsizetype at)
{
    return qFromLittleEndian<quint16>(data.data() + at);
}

quint32 DWord(QByteArrayView data, qsizetype at)
{
    return qFromLittleEndian<quint32>(data.data() + at);
}

void AppendWord(QByteArray& data, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    data.append(bytes, 2);
}

void AppendDWord(QByteArray& data, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    data.append(bytes, 4);
}

// Reads bytes 0 to 39, so the caller must have checked for BitmapHeaderSize bytes. Width and
// height are signed, since a bitmap header may hold a negative height.
TBitmapInfoHeader ParseBitmapHeader(QByteArrayView data)
{
    TBitmapInfoHeader header;
    header.biSize = DWord(data, 0);
    header.biWidth = static_cast<qint32>(DWord(data, 4));
    header.biHeight = static_cast<qint32>(DWord(data, 8));
    header.biPlanes = Word(data, 12);
    header.biBitCount = Word(data, 14);
    header.biCompression = DWord(data, 16);
    header.biSizeImage = DWord(data, 20);
    header.biXPelsPerMeter = static_cast<qint32>(DWord(data, 24));
    header.biYPelsPerMeter = static_cast<qint32>(DWord(data, 28));
    header.biClrUsed = DWord(data, 32);
    header.biClrImportant = DWord(data, 36);
    return header;
}

// Bytes in one row, rounded up to a multiple of four. At 1 bit a pixel, 17 pixels give (17 + 31) /
// 32 * 4 = 4 bytes and 33 pixels give 8.
qsizetype RowBytes(qint64 width, int bits)
{
    return static_cast<qsizetype>((width * bits + 31) / 32 * 4);
}

// The standard picture of an image with no data of its own.
QImage StandardApplicationIcon()
{
    // Window icons and styles need a QApplication. Under a plain core application, or none, the
    // cast gives null and the result is a transparent 32 by 32 picture.
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    QIcon icon;
    if (application) {
        icon = QApplication::windowIcon();
        if (icon.isNull())
            icon = QApplication::style()->standardIcon(QStyle::SP_DesktopIcon);
    }
    if (icon.isNull()) {
        QImage blank(32, 32, QImage::Format_ARGB32);
        blank.fill(Qt::transparent);
        return blank;
    }
    return icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The resource's name (an icon library's resident name included), or its id.
QString DescriptionOf(const TMyExeFileResourceStream& group)
{
    // A resource known only by number is described by it, so id 101 gives "101".
    if (group.ResourceName.isEmpty() && group.ResourceId)
        return QString::number(*group.ResourceId);
    return group.ResourceName;
}

// 32 bits a pixel, bottom row first, then the mask (set where transparent).
QByteArray EncodeIconBitmap(const QImage& picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    const int width = image.width();
    const int height = image.height();
    const qsizetype maskRow = RowBytes(width, 1);
    QByteArray data;
    AppendDWord(data, BitmapHeaderSize);
    AppendDWord(data, static_cast<quint32>(width));
    // The height counts the colour rows and the mask rows together, and DecodeIconBitmap halves it
    // again.
    AppendDWord(data, static_cast<quint32>(2 * height));
    AppendWord(data, 1);
    AppendWord(data, 32);
    AppendDWord(data, 0);
    // Colour and mask bytes together: 32 by 32 pixels give (128 + 4) * 32 = 4224.
    AppendDWord(data, static_cast<quint32>((width * 4 + maskRow) * height));
    // The 24 bytes written so far and these 16 zeros, the last four fields, make up the 40-byte
    // header.
    data.append(QByteArray(16, '\0'));
    // A QRgb written low byte first comes out as blue, green, red, alpha, the order in which
    // DecodeIconBitmap reads a 32-bit pixel.
    for (int y = height - 1; y >= 0; --y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x)
            AppendDWord(data, line[x]);
    }
    // Only fully transparent pixels are set in the mask; partly transparent ones rely on their
    // alpha. The leftmost pixel is the highest bit, so pixel 10 sets 0x20 in byte 1 of its row.
    for (int y = height - 1; y >= 0; --y) {
        QByteArray row(maskRow, '\0');
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x)
            if (qAlpha(line[x]) == 0)
                row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
        data.append(row);
    }
    return data;
}

} // namespace

// Expects the header, then the colour table, the colour rows and the mask rows, without a hot spot
// in front. All offsets are worked out and checked against the size of the data before a pixel is
// read; whatever does not fit raises EInvalidGraphic.
QImage DecodeIconBitmap(QByteArrayView data)
{
    if (data.size() < BitmapHeaderSize)
        InvalidIcon();
    const TBitmapInfoHeader header = ParseBitmapHeader(data);
    const int bits = header.biBitCount;
    if (header.biSize < BitmapHeaderSize || header.biSize > static_cast<quint32>(data.size()) || header.biPlanes != 1
        || header.biCompression != 0 || (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32))
        InvalidIcon();
    const qint64 width = header.biWidth;
    // A stored height of 64 means 32 rows of picture and 32 of mask. INT32_MIN has no positive
    // counterpart in an int, so it is turned into 0 and refused below instead of going through
    // abs.
    const qint64 height = header.biHeight == INT32_MIN ? 0 : std::abs(header.biHeight) / 2;
    if (width < 1 || width > MaxIconSide || height < 1 || height > MaxIconSide)
        InvalidIcon();
    // Up to 8 bits a pixel is an index into a table of four-byte colours: 2, 16 or 256 of them. At
    // 24 and 32 bits there is no table and the colour rows follow the header directly.
    const qsizetype tableEntries = bits <= 8 ? (qsizetype(1) << bits) : 0;
    const qsizetype colourRow = RowBytes(width, bits);
    const qsizetype maskRow = RowBytes(width, 1);
    const qsizetype tableAt = header.biSize;
    const qsizetype colourAt = tableAt + tableEntries * 4;
    const qsizetype maskAt = colourAt + colourRow * height;
    // A 32-bit image carries its transparency in its alpha: its mask may be missing.
    const bool hasMask = data.size() - maskAt >= maskRow * height;
    // The first test refuses colour rows that are cut short, the second a missing mask in a format
    // that has no other source of transparency.
    if (data.size() < maskAt || (!hasMask && bits != 32))
        InvalidIcon();

    QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_ARGB32);
    bool anyAlpha = false;
    for (qint64 row = 0; row < height; ++row) {
        const auto* source = reinterpret_cast<const quint8*>(data.data() + colourAt + row * colourRow);
        // Stored rows run from the bottom up, so stored row 0 becomes the last line of the image.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(static_cast<int>(height - 1 - row)));
        for (qint64 x = 0; x < width; ++x) {
            QRgb pixel = 0;
            if (bits == 32) {
                const quint8* at = source + x * 4;
                pixel = qRgba(at[2], at[1], at[0], at[3]);
                // Some 32-bit images leave every alpha at zero. Remembering whether one was set
                // keeps such an image from coming out fully transparent.
                anyAlpha |= at[3] != 0;
            } else if (bits == 24) {
                const quint8* at = source + x * 3;
                pixel = qRgb(at[2], at[1], at[0]);
            } else {
                const qint64 bitAt = x * bits;
                // Picks the pixel's bits out of its byte, the leftmost pixel being highest. At 4
                // bits, pixel 3 starts at bit 12: byte 1, shifted by 8 - 4 - 4 = 0, which is the
                // low half.
                const int index = (source[bitAt / 8] >> (8 - bits - bitAt % 8)) & ((1 << bits) - 1);
                const auto* entry = reinterpret_cast<const quint8*>(data.data() + tableAt + index * 4);
                pixel = qRgb(entry[2], entry[1], entry[0]);
            }
            line[x] = pixel;
        }
    }
    // Without alpha of its own, the mask says which pixels are transparent.
    if (bits != 32 || !anyAlpha) {
        for (qint64 row = 0; row < height; ++row) {
            const auto* mask = hasMask ? reinterpret_cast<const quint8*>(data.data() + maskAt + row * maskRow) : nullptr;
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(static_cast<int>(height - 1 - row)));
            for (qint64 x = 0; x < width; ++x) {
                const bool transparent = mask && (mask[x / 8] & (0x80 >> (x % 8)));
                // Transparent pixels lose their colour too, while the others become fully opaque.
                // A 32-bit image with neither alpha nor mask therefore ends up opaque throughout.
                line[x] = transparent ? 0 : (line[x] | 0xff000000u);
            }
        }
    }
    return image;
}

// Decodes on first use and keeps the picture until new data or a new handle is set. Data that
// can't be decoded leaves nothing kept, so each further call raises again.
QImage TMyIconImage::Handle()
{
    if (!FHandle.isNull())
        return FHandle;
    switch (FType) {
    case 0:
        // Not kept, so an image without data follows a later change of the application's window
        // icon.
        return StandardApplicationIcon();
    case 1:
        FHandle = DecodeIconBitmap(FMemoryImage);
        return FHandle;
    case 2:
        FHandle = DecodeIconBitmap(QByteArrayView(FMemoryImage).sliced(HotSpotSize));
        return FHandle;
    default:
        InvalidIcon();
    }
}

// Takes the bitmap as stored; for type 2 it must begin with the four-byte hot spot. Only the
// length is checked here, so the header fields may still hold nonsense until Handle decodes the
// data. The old picture is dropped because Handle would otherwise go on returning it.
void TMyIconImage::SetMemoryImage(const QByteArray& data, int type)
{
    const qsizetype prefix = type == 2 ? HotSpotSize : 0;
    if (data.size() < BitmapHeaderSize + prefix)
        InvalidIcon();
    FMemoryImage = data;
    FType = type;
    FHandle = QImage();
    FBMI = ParseBitmapHeader(QByteArrayView(data).sliced(prefix));
    FHotSpot = type == 2 ? QPoint(Word(data, 0), Word(data, 2)) : QPoint();
}

void TMyIconImage::SetHandle(const QImage& image, int type, QPoint hotSpot)
{
    if (image.isNull())
        InvalidIcon();
    FHandle = image.convertToFormat(QImage::Format_ARGB32);
    // FileData prefers stored bytes over the picture, so old ones left here would be saved in
    // place of the new image.
    FMemoryImage.clear();
    FType = type;
    FBMI = TBitmapInfoHeader();
    FBMI.biSize = BitmapHeaderSize;
    FBMI.biWidth = image.width();
    // Doubled as in a stored bitmap, so that the header reads the same whether it came from data
    // or from a picture.
    FBMI.biHeight = 2 * image.height();
    FBMI.biPlanes = 1;
    FBMI.biBitCount = 32;
    FHotSpot = hotSpot;
}

// The bitmap as an icon file holds it. The hot spot is cut off because SaveToStream writes it into
// the directory entry. An image with neither bytes nor picture gives no data.
QByteArray TMyIconImage::FileData() const
{
    if (!FMemoryImage.isEmpty())
        return FType == 2 ? FMemoryImage.mid(HotSpotSize) : FMemoryImage;
    if (!FHandle.isNull())
        return EncodeIconBitmap(FHandle);
    return {};
}

TMyIcon::TMyIcon()
{
    Clear();
}

// The copy holds the same image objects, not duplicates of them, so a picture decoded through one
// icon is ready for the other. The resized picture is not taken over; Handle makes it again when
// needed.
TMyIcon::TMyIcon(const TMyIcon& other)
    : TGraphic(other)
    , FImages(other.FImages)
    , FDescription(other.FDescription)
    , FImageIndex(other.FImageIndex)
    , FDesiredWidth(other.FDesiredWidth)
    , FDesiredHeight(other.FDesiredHeight)
    , FIconType(other.FIconType)
{
}

void TMyIcon::Clear()
{
    FImages.clear();
    FImageIndex = -1;
    FDescription.clear();
    FIconType = itIcon;
    ReleaseResized();
}

int TMyIcon::AddImage()
{
    FImages.push_back(std::make_shared<TMyIconImage>());
    return ImageCount() - 1;
}

// Clears first, so input that is refused does not leave the former images in place. A directory
// with no entries is accepted and gives an empty icon.
void TMyIcon::LoadFromStream(QByteArrayView data)
{
    Clear();
    if (data.size() < FileHeaderSize)
        InvalidIcon();
    const quint16 type = Word(data, 2);
    const qsizetype count = Word(data, 4);
    if (type == 0 || type > 2)
        InvalidIcon();
    if (data.size() - FileHeaderSize < count * FileEntrySize)
        InvalidIcon();
    // Entries may overlap, and every image copies its bytes: images adding
    // up to more than the file holds would make a small file fill memory.
    quint64 imageBytes = 0;
    for (qsizetype i = 0; i < count; ++i)
        imageBytes += DWord(data, FileHeaderSize + i * FileEntrySize + 8);
    if (imageBytes > static_cast<quint64>(data.size()))
        InvalidIcon();
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype entry = FileHeaderSize + i * FileEntrySize;
        const quint32 bytesInRes = DWord(data, entry + 8);
        const quint32 imageOffset = DWord(data, entry + 12);
        TMyIconImagePtr image = FImages[static_cast<size_t>(AddImage())];
        // The offset is tested first, so that the subtraction can't go below zero.
        if (imageOffset > static_cast<quint64>(data.size()) || bytesInRes > data.size() - imageOffset)
            InvalidIcon();
        QByteArray memory;
        // In a cursor file the hot spot stands in the directory entry. It is put in front of the
        // bitmap here, the form SetMemoryImage expects for type 2 and in which cursor resources
        // already come.
        if (type == 2) {
            AppendWord(memory, Word(data, entry + 4));
            AppendWord(memory, Word(data, entry + 6));
        }
        memory.append(data.sliced(imageOffset, bytesInRes));
        image->SetMemoryImage(memory, type);
    }
    FIconType = type != 1 ? itCursor : itIcon;
    Changed();
}

// Builds the directory and the image data side by side and joins them at the end. With two images
// the first offset is 6 + 2 * 16 = 38, and each later one is the previous offset plus the previous
// size.
QByteArray TMyIcon::SaveToStream() const
{
    const bool cursor = IconType() == itCursor;
    QByteArray header;
    AppendWord(header, 0);
    AppendWord(header, cursor ? 2 : 1);
    AppendWord(header, static_cast<quint16>(FImages.size()));
    QByteArray images;
    // Each entry gives the size of the data written, so the offsets stay
    // right whatever the data holds beyond the bitmap itself.
    quint32 offset = static_cast<quint32>(FileHeaderSize + FileEntrySize * static_cast<qsizetype>(FImages.size()));
    for (const TMyIconImagePtr& image : FImages) {
        const QByteArray data = image->FileData();
        const int bits = image->BitsPerPixel();
        // The side has only one byte, in which 0 stands for 256; larger sides are written as 0
        // too.
        header.append(static_cast<char>(image->Width() >= 256 ? 0 : image->Width()));
        header.append(static_cast<char>(image->Height() >= 256 ? 0 : image->Height()));
        // One word covers the colour count and the reserved byte after it. 4 bits give 16; from 8
        // bits on the count doesn't fit a byte and 0 is written.
        AppendWord(header, bits > 0 && bits < 8 ? static_cast<quint16>(1 << bits) : 0);
        if (cursor) {
            AppendWord(header, static_cast<quint16>(image->HotSpot().x()));
            AppendWord(header, static_cast<quint16>(image->HotSpot().y()));
        } else {
            AppendWord(header, 1);
            AppendWord(header, static_cast<quint16>(bits));
        }
        AppendDWord(header, static_cast<quint32>(data.size()));
        AppendDWord(header, offset);
        offset += static_cast<quint32>(data.size());
        images.append(data);
    }
    return header + images;
}

void TMyIcon::LoadFromFile(const QString& fileName)
{
    LoadFromStream(LoadBytesFromFile(fileName));
}

void TMyIcon::SaveToFile(const QString& fileName) const
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(SaveToStream()) < 0)
        throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, file.errorString()));
}

// Does the shared part of both executable loaders. It clears the description and does not call
// Changed, so the callers set the description afterwards and then announce the change once.
void TMyIcon::LoadGroup(TMyExeFile& exeFile, const QByteArray& group, bool isIcon)
{
    Clear();
    if (group.size() < FileHeaderSize)
        InvalidIcon();
    const quint16 type = Word(group, 2);
    const qsizetype count = Word(group, 4);
    if (type != (isIcon ? 1 : 2))
        InvalidIcon();
    if (group.size() - FileHeaderSize < count * GroupEntrySize)
        InvalidIcon();
    // Entries may name one resource many times; as in an icon file, the
    // images may not add up to more than the file holds.
    qint64 imageBytes = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const quint16 id = Word(group, FileHeaderSize + i * GroupEntrySize + 12);
        TMyIconImagePtr image = FImages[static_cast<size_t>(AddImage())];
        QByteArray data;
        exeFile.LoadResourceById(isIcon ? IconResourceType : CursorResourceType, id, data);
        imageBytes += data.size();
        // Tested after each resource, so loading stops at the first one that exceeds the limit.
        if (imageBytes > exeFile.Stream().size())
            InvalidIcon();
        image->SetMemoryImage(data, type);
    }
    FIconType = type != 1 ? itCursor : itIcon;
}

void TMyIcon::LoadFromExeFileByID(TMyExeFile& exeFile, int id, bool isIcon)
{
    const auto group = exeFile.CreateResourceStreamById(isIcon ? IconGroupType : CursorGroupType, id);
    LoadGroup(exeFile, group->Data, isIcon);
    FDescription = DescriptionOf(*group);
    Changed();
}

void TMyIcon::LoadFromExeFileByIndex(TMyExeFile& exeFile, int index, bool isIcon)
{
    const auto group = exeFile.CreateResourceStreamByIndex(isIcon ? IconGroupType : CursorGroupType, index);
    LoadGroup(exeFile, group->Data, isIcon);
    FDescription = DescriptionOf(*group);
    Changed();
}

// Icon and cursor files are told by their extension, in any letter case, and loaded whole,
// ignoring the index. For other files a negative index is a resource id, so -5 loads the group
// with id 5, while 0 and above count the groups by position.
void TMyIcon::ExtractFrom(const QString& fileName, int index)
{
    const QString extension = QLatin1Char('.') + QFileInfo(fileName).suffix().toUpper();
    if (extension == QLatin1String(".ICO") || extension == QLatin1String(".CUR")) {
        LoadFromFile(fileName);
        return;
    }
    TMyExeFile exeFile(fileName);
    if (exeFile.ImageType() != itNE)
        throw EMyExeFileError(QString::fromLatin1(SNotAnNEFile));
    if (index < 0)
        LoadFromExeFileByID(exeFile, -index, true);
    else
        LoadFromExeFileByIndex(exeFile, index, true);
}

void TMyIcon::LoadFromImageList(const TCustomImageList& imageList, int index)
{
    // A list item that itself holds a TMyIcon is taken over with all its sizes. Otherwise only the
    // one picture the list gives for that index is used.
    if (const auto* titled = dynamic_cast<const TNewImageList*>(&imageList); titled && index >= 0 && index < titled->ItemCount())
        if (const auto* icon = dynamic_cast<const TMyIcon*>(titled->Items(index).Picture().Graphic())) {
            Assign(*icon);
            return;
        }
    const QImage image = imageList.Image(index);
    // With the images gone and the type back to icon, SetHandle adds a single new image and
    // selects it.
    Clear();
    SetHandle(image.convertToFormat(QImage::Format_ARGB32));
}

void TMyIcon::Assign(const TMyIcon& source)
{
    if (&source == this)
        return;
    FImages = source.FImages;
    FDescription = source.FDescription;
    FImageIndex = source.FImageIndex;
    FDesiredWidth = source.FDesiredWidth;
    FDesiredHeight = source.FDesiredHeight;
    FIconType = source.FIconType;
    ReleaseResized();
    Changed();
}

void TMyIcon::Assign(const QIcon& source)
{
    Clear();
    QList<QSize> sizes = source.availableSizes();
    // By area, smallest first.
    std::sort(sizes.begin(), sizes.end(), [](QSize a, QSize b) { return a.width() * a.height() < b.width() * b.height(); });
    // An icon may be able to draw itself without listing sizes; it is asked for one 32 by 32
    // picture. A null icon leaves this one empty.
    if (sizes.isEmpty() && !source.isNull())
        sizes.append(QSize(32, 32));
    for (const QSize& size : sizes) {
        const QImage picture = source.pixmap(size).toImage();
        if (!picture.isNull())
            FImages[static_cast<size_t>(AddImage())]->SetHandle(picture, 1);
    }
    Changed();
}

void TMyIcon::LoadFromClipboardFormat()
{
    throw EInvalidGraphic(QString::fromLatin1(SClipboardNotSupported));
}

void TMyIcon::SaveToClipboardFormat() const
{
    throw EInvalidGraphic(QString::fromLatin1(SClipboardNotSupported));
}

// The current image at the desired size. A picture that already fits is returned directly from the
// image; only a resized one is kept in FHandle.
QImage TMyIcon::Handle()
{
    if (!FHandle.isNull())
        return FHandle;
    const TMyIconImagePtr image = CurrentImage();
    if (!image)
        return {};
    const QImage own = image->Handle();
    if ((FDesiredWidth == 0 && FDesiredHeight == 0)
        || (own.width() == FDesiredWidth && own.height() == FDesiredHeight))
        return own;
    // A desired side of 0 keeps the image's own side without regard to proportions: a 48 by 48
    // image with desired width 16 and height 0 becomes 16 by 48.
    FHandle = ResampleImage(own, FDesiredWidth ? FDesiredWidth : own.width(), FDesiredHeight ? FDesiredHeight : own.height())
                  .convertToFormat(QImage::Format_ARGB32);
    return FHandle;
}

// Replaces the picture of the current image and leaves the others alone. An icon without images
// gets one, which becomes the selected index; an index beyond the list raises.
void TMyIcon::SetHandle(const QImage& image)
{
    ReleaseResized();
    if (FImages.empty())
        FImageIndex = AddImage();
    const TMyIconImagePtr current = CurrentImage();
    if (!current)
        InvalidIcon();
    current->SetHandle(image, FIconType == itCursor ? 2 : 1);
    Changed();
}

QImage TMyIcon::ReleaseHandle()
{
    if (!FHandle.isNull()) {
        // Taken before ReleaseResized drops it. When nothing was resized, the image's own picture
        // is returned below and the image keeps it.
        QImage handle = FHandle;
        ReleaseResized();
        return handle;
    }
    const TMyIconImagePtr image = CurrentImage();
    return image ? image->Handle() : QImage();
}

void TMyIcon::AbandonHandle()
{
    ReleaseResized();
}

// An index of 0 or above is an explicit choice, and one past the end gives null, not a substitute.
// A negative index leaves the choice to the desired size, which matters only with more than one
// image.
TMyIconImagePtr TMyIcon::CurrentImage() const
{
    if (FImages.empty())
        return nullptr;
    if (FImageIndex >= 0)
        return FImageIndex < ImageCount() ? FImages[static_cast<size_t>(FImageIndex)] : nullptr;
    return FImages.size() > 1 ? BestImage(FDesiredWidth, FDesiredHeight) : FImages.front();
}

TMyIconImagePtr TMyIcon::BestImage(int desiredWidth, int desiredHeight) const
{
    const int index = BestImageIndex(desiredWidth, desiredHeight);
    return index < 0 ? nullptr : FImages[static_cast<size_t>(index)];
}

// For a wanted 40 by 40 among 16, 32 and 48 the distances are 48, 16 and 16. If the last two have
// equal colour depth, the wider 48 wins. On a complete tie the earlier image stays. Gives -1 only
// without images.
int TMyIcon::BestImageIndex(int desiredWidth, int desiredHeight, bool tray) const
{
    if (FImages.empty())
        return -1;
    // No size asked for: the size the style draws icons at.
    int standard = tray ? 16 : 32;
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        standard = QApplication::style()->pixelMetric(tray ? QStyle::PM_SmallIconSize : QStyle::PM_LargeIconSize);
    const int width = desiredWidth > 0 ? desiredWidth : standard;
    const int height = desiredHeight > 0 ? desiredHeight : standard;
    // The nearest size; among equals the most colours, then the larger image.
    int best = 0;
    const auto better = [&](const TMyIconImage& a, const TMyIconImage& b) {
        // In 64 bits: a damaged header's sides reach the ends of int.
        const qint64 distanceA = std::abs(qint64(a.Width()) - width) + std::abs(qint64(a.Height()) - height);
        const qint64 distanceB = std::abs(qint64(b.Width()) - width) + std::abs(qint64(b.Height()) - height);
        if (distanceA != distanceB)
            return distanceA < distanceB;
        if (a.BitsPerPixel() != b.BitsPerPixel())
            return a.BitsPerPixel() > b.BitsPerPixel();
        return a.Width() > b.Width();
    };
    for (int i = 1; i < ImageCount(); ++i)
        if (better(*FImages[static_cast<size_t>(i)], *FImages[static_cast<size_t>(best)]))
            best = i;
    return best;
}

// The first image decides when it has a type of its own; FIconType counts only for an empty list
// or a first image without data.
TMyIconType TMyIcon::IconType() const
{
    if (!FImages.empty() && FImages.front()->ImageType() != 0)
        return FImages.front()->ImageType() == 2 ? itCursor : itIcon;
    return FIconType;
}

// The index is not checked here, since CurrentImage copes with one out of range. The resized
// picture belongs to the former choice and has to go.
void TMyIcon::SetImageIndex(int index)
{
    if (index != FImageIndex) {
        FImageIndex = index;
        ReleaseResized();
    }
}

void TMyIcon::SetDesiredWidth(int width)
{
    if (width != FDesiredWidth) {
        FDesiredWidth = width;
        ReleaseResized();
    }
}

void TMyIcon::SetDesiredHeight(int height)
{
    if (height != FDesiredHeight) {
        FDesiredHeight = height;
        ReleaseResized();
    }
}

int TMyIcon::MaxWidth() const
{
    int widest = 0;
    for (const TMyIconImagePtr& image : FImages)
        widest = std::max(widest, image->Width());
    return widest;
}

// An index past the end counts as empty even though the list holds images.
bool TMyIcon::GetEmpty() const
{
    const TMyIconImagePtr image = CurrentImage();
    return FImages.empty() || !image || image->Empty();
}

// Width and height are those of the chosen image, not the desired size, so they can differ from
// the picture Handle returns.
int TMyIcon::GetWidth() const
{
    const TMyIconImagePtr image = CurrentImage();
    return image ? image->Width() : 0;
}

int TMyIcon::GetHeight() const
{
    const TMyIconImagePtr image = CurrentImage();
    return image ? image->Height() : 0;
}

// Scales the chosen image straight to the rectangle and passes by the icon's own resized picture,
// which is made for the desired size. The scaled result is not kept, so each call at a different
// size resamples again.
void TMyIcon::Draw(QPainter& painter, const QRect& rect) const
{
    const TMyIconImagePtr image = CurrentImage();
    if (!image)
        return;
    // Drawing happens in paint code, where an unreadable image draws nothing.
    QImage picture;
    try {
        picture = image->Handle();
    } catch (const EInvalidGraphic&) {
        return;
    }
    if (picture.size() != rect.size())
        picture = ResampleImage(picture, rect.width(), rect.height());
    painter.drawImage(rect.topLeft(), picture);
}

// Goes through the copy constructor, so the clone shares the image objects.
std::unique_ptr<TGraphic> TMyIcon::Clone() const
{
    return std::make_unique<TMyIcon>(*this);
}
