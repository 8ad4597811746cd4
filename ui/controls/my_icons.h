#pragma once

#include <ui/controls/graphics.h>

#include <model/exception.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QPoint>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

class TMyExeFile;
class TCustomImageList;

// Icons and cursors with every image they hold (all sizes and colour
// depths): read and written in the icon and cursor file formats, loaded from
// the icon groups of 16-bit executables and from image lists. The "handle" of
// an image is its picture decoded into 32-bit ARGB by our own reader of the
// images' bitmap data (1, 4, 8, 24 and 32 bits a pixel and the mask).
// Icon files come from outside: counts, offsets, sizes and bitmap dimensions
// are checked against the data before they are used.

// A malformed icon or picture.
class EInvalidGraphic : public ExceptionOf<EInvalidGraphic> {
public:
    using ExceptionOf::ExceptionOf;
};

inline constexpr char SInvalidIcon[] = "Invalid icon";
inline constexpr char SClipboardNotSupported[] = "Clipboard not supported";

enum TMyIconType { itIcon, itCursor };

// The 40-byte bitmap info header of one image.
struct TBitmapInfoHeader {
    quint32 biSize = 0;
    qint32 biWidth = 0;
    qint32 biHeight = 0;
    quint16 biPlanes = 0;
    quint16 biBitCount = 0;
    quint32 biCompression = 0;
    quint32 biSizeImage = 0;
    qint32 biXPelsPerMeter = 0;
    qint32 biYPelsPerMeter = 0;
    quint32 biClrUsed = 0;
    quint32 biClrImportant = 0;
};

// One image of an icon, shared between icons (std::shared_ptr counts the
// references).
class TMyIconImage {
public:
    // 0 no data, 1 icon, 2 cursor.
    int ImageType() const { return FType; }
    // The decoded picture, made once from the data; "Invalid icon" when the
    // data does not hold a readable image.
    QImage Handle();
    bool HasHandle() const { return !FHandle.isNull(); }
    bool Empty() const { return FHandle.isNull() && FMemoryImage.isEmpty(); }
    int Width() const { return FBMI.biWidth; }
    // The header's height counts the colour image and the mask.
    int Height() const { return FBMI.biHeight == INT32_MIN ? 0 : std::abs(FBMI.biHeight) / 2; }
    // Planes times bits, in 64 bits since a damaged header's overflow int;
    // 0 beyond the 32 bits a pixel an image can have, as for no header.
    int BitsPerPixel() const
    {
        const qint64 bits = qint64(FBMI.biPlanes) * FBMI.biBitCount;
        return bits <= 32 ? static_cast<int>(bits) : 0;
    }
    QPoint HotSpot() const { return FHotSpot; }
    // The data in resource form: a cursor's hot spot (two 16-bit values) first.
    const QByteArray& MemoryImage() const { return FMemoryImage; }

    // Takes resource-form data (a cursor's begins with its hot spot); "Invalid
    // icon" when too short to hold a bitmap header.
    void SetMemoryImage(const QByteArray& data, int type);
    // Takes a decoded picture (32 bits a pixel) in place of data.
    void SetHandle(const QImage& image, int type, QPoint hotSpot = {});
    // The image's data as an icon file stores it: without a cursor's hot spot;
    // an image known only by its picture is written as a 32-bit bitmap with its mask.
    QByteArray FileData() const;

private:
    QImage FHandle;
    QByteArray FMemoryImage;
    int FType = 0;
    TBitmapInfoHeader FBMI;
    QPoint FHotSpot;
};

using TMyIconImagePtr = std::shared_ptr<TMyIconImage>;

// Decodes one image's bitmap data (bitmap header, colour table, colour bits,
// mask) into 32-bit ARGB; "Invalid icon" when it is not readable.
QImage DecodeIconBitmap(QByteArrayView data);

class TMyIcon final : public TGraphic {
public:
    TMyIcon();
    TMyIcon(const TMyIcon& other);

    void Clear();
    // Appends a new empty image; returns its index.
    int AddImage();

    void LoadFromStream(QByteArrayView data);
    QByteArray SaveToStream() const;
    void LoadFromFile(const QString& fileName);
    void SaveToFile(const QString& fileName) const;
    void LoadFromExeFileByID(TMyExeFile& exeFile, int id, bool isIcon);
    void LoadFromExeFileByIndex(TMyExeFile& exeFile, int index, bool isIcon);
    // An ".ico" or ".cur" file, or the icon of a 16-bit executable: a negative
    // index is the group's id -index, otherwise its position. Other
    // executables raise "Not an NE file".
    void ExtractFrom(const QString& fileName, int index);
    // From an image list: a titled list's icon shares its images; otherwise
    // the list's picture at `index` becomes the only image.
    void LoadFromImageList(const TCustomImageList& imageList, int index);
    void Assign(const TMyIcon& source);
    // The icon's pictures at every size it has.
    void Assign(const QIcon& source);
    void LoadFromClipboardFormat();
    void SaveToClipboardFormat() const;

    // The current image's picture at the desired size (a resized copy is kept
    // until the size or image changes); a null image without images.
    QImage Handle();
    void SetHandle(const QImage& image);
    // Gives the resized picture away, or, without one, the current image's.
    QImage ReleaseHandle();
    void AbandonHandle();

    TMyIconImagePtr CurrentImage() const;
    TMyIconImagePtr BestImage(int desiredWidth, int desiredHeight) const;
    int BestImageIndex(int desiredWidth, int desiredHeight, bool tray = false) const;

    const QString& Description() const { return FDescription; }
    void SetDescription(const QString& description) { FDescription = description; }
    TMyIconType IconType() const;
    void SetIconType(TMyIconType type) { FIconType = type; }
    int ImageCount() const { return static_cast<int>(FImages.size()); }
    TMyIconImagePtr Images(int index) const { return FImages.at(static_cast<size_t>(index)); }
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int index);
    int DesiredWidth() const { return FDesiredWidth; }
    int DesiredHeight() const { return FDesiredHeight; }
    void SetDesiredWidth(int width);
    void SetDesiredHeight(int height);
    int MaxWidth() const;

    bool GetEmpty() const override;
    int GetWidth() const override;
    int GetHeight() const override;
    void SetWidth(int width) { SetDesiredWidth(width); }
    void SetHeight(int height) { SetDesiredHeight(height); }
    void Draw(QPainter& painter, const QRect& rect) const override;
    std::unique_ptr<TGraphic> Clone() const override;

private:
    void LoadGroup(TMyExeFile& exeFile, const QByteArray& group, bool isIcon);
    void ReleaseResized() { FHandle = QImage(); }

    std::vector<TMyIconImagePtr> FImages;
    QString FDescription;
    int FImageIndex = -1;
    int FDesiredWidth = 0;
    int FDesiredHeight = 0;
    TMyIconType FIconType = itIcon;
    QImage FHandle;
};
