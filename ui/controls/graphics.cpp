/*
 * Implements the picture kinds and the holder that passes their change notices on. The PNG and GIF
 * loaders decode into a local image and replace the stored one only on success, after which
 * Changed() calls the listener. TPicture hooks itself to its graphic's OnChange, so a change
 * inside the graphic reaches the picture's own listener. Clones go through the copy constructor,
 * which drops the listener, so a clone stays silent until a TPicture takes it over.
 */
#include <ui/controls/graphics.h>

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

void TGraphic::Changed() const
{
    if (OnChange)
        OnChange();
}

void TRasterGraphic::SetImage(const QImage& image)
{
    FImage = image;
    Changed();
}

void TRasterGraphic::Draw(QPainter& painter, const QRect& rect) const
{
    if (!FImage.isNull())
        painter.drawImage(rect, FImage);
}

TPngImage::TPngImage(const QImage& image)
    : TPngImage()
{
    FImage = image.isNull() ? QImage() : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

bool TPngImage::LoadFromData(const QByteArray& data)
{
    QImage image;
    if (!image.loadFromData(data, "PNG"))
        return false;
    SetImage(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    return true;
}

QByteArray TPngImage::SaveToData() const
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    // PNG stores colours not multiplied by alpha, so the premultiplied pixels are converted back
    // before encoding.
    FImage.convertToFormat(QImage::Format_ARGB32).save(&buffer, "PNG");
    return data;
}

std::unique_ptr<TGraphic> TPngImage::Clone() const
{
    return std::make_unique<TPngImage>(*this);
}

TBitmap::TBitmap(const QImage& image)
    : TBitmap()
{
    // RGB32 carries no alpha, so see-through parts can come only from the colour key in
    // DrawnImage().
    FImage = image.isNull() ? QImage() : image.convertToFormat(QImage::Format_RGB32);
}

QColor TBitmap::TransparentColor() const
{
    if (FImage.isNull())
        return Qt::black;
    // Row 0 is the top, so a 16 x 16 bitmap is sampled at (0, 15).
    return FImage.pixelColor(0, FImage.height() - 1);
}

QImage TBitmap::DrawnImage() const
{
    if (!Transparent || FImage.isNull())
        return FImage;
    // Works on a copy, so FImage keeps the key colour's pixels and `Transparent` can be switched
    // off again.
    QImage drawn = FImage.convertToFormat(QImage::Format_ARGB32);
    // Alpha is forced to 255 on both sides so that only colour counts. Every matching pixel is
    // cut, even one enclosed by the drawing.
    const QRgb key = TransparentColor().rgb() | 0xff000000u;
    for (int y = 0; y < drawn.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(drawn.scanLine(y));
        for (int x = 0; x < drawn.width(); ++x)
            if ((line[x] | 0xff000000u) == key)
                line[x] = 0;
    }
    return drawn;
}

void TBitmap::Draw(QPainter& painter, const QRect& rect) const
{
    if (!FImage.isNull())
        painter.drawImage(rect, DrawnImage());
}

std::unique_ptr<TGraphic> TBitmap::Clone() const
{
    return std::make_unique<TBitmap>(*this);
}

bool TGifImage::LoadFromData(const QByteArray& data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "GIF");
    QImage frame;
    if (!reader.read(&frame) || frame.isNull())
        return false;
    // Qt gives the frame's transparent colour index alpha 0; every other
    // colour of the palette is opaque.
    frame = frame.convertToFormat(QImage::Format_ARGB32);
    // Leaves just two alpha values: 0x80112233 becomes 0xff112233, and any pixel of alpha 0
    // becomes plain 0.
    for (int y = 0; y < frame.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(frame.scanLine(y));
        for (int x = 0; x < frame.width(); ++x)
            line[x] = qAlpha(line[x]) == 0 ? 0 : (line[x] | 0xff000000u);
    }
    // The file bytes and the frame are replaced together, so a failed load above keeps the old
    // pair.
    FData = data;
    FFrame = frame;
    Changed();
    return true;
}

void TGifImage::Draw(QPainter& painter, const QRect& rect) const
{
    if (!FFrame.isNull())
        painter.drawImage(rect, FFrame);
}

std::unique_ptr<TGraphic> TGifImage::Clone() const
{
    return std::make_unique<TGifImage>(*this);
}

TPlatformIcon::TPlatformIcon(const QIcon& icon)
    : FIcon(icon)
{
}

void TPlatformIcon::SetIcon(const QIcon& icon)
{
    FIcon = icon;
    Changed();
}

QSize TPlatformIcon::NaturalSize() const
{
    QSize largest;
    // Sizes compare by area (16 x 16 is 256, 32 x 32 is 1024); of equal areas the first stays.
    for (const QSize& size : FIcon.availableSizes())
        if (size.width() * size.height() > largest.width() * largest.height())
            largest = size;
    return largest;
}

void TPlatformIcon::Draw(QPainter& painter, const QRect& rect) const
{
    if (!FIcon.isNull())
        FIcon.paint(&painter, rect);
}

std::unique_ptr<TGraphic> TPlatformIcon::Clone() const
{
    return std::make_unique<TPlatformIcon>(*this);
}

void TPicture::SetGraphic(std::unique_ptr<TGraphic> graphic)
{
    FGraphic = std::move(graphic);
    // The callback holds this picture's address, which stays valid because TPicture can be neither
    // copied nor moved.
    if (FGraphic)
        FGraphic->OnChange = [this] { Changed(); };
    Changed();
}

void TPicture::Assign(const TPicture& source)
{
    // The clone is made before SetGraphic releases the old graphic, so assigning a picture to
    // itself works.
    SetGraphic(source.Graphic() ? source.Graphic()->Clone() : nullptr);
}

void TPicture::Changed() const
{
    if (OnChange)
        OnChange();
}
