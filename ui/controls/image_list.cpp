/*
 * Stores equally sized cells, reports changes to them and draws them, greyed when disabled. Add
 * and Replace pass each picture through Fitted, which keeps the cell size uniform. Changes end in
 * the virtual Change and from there in NotifyChange, which only sets a flag while an update is
 * open; the outermost EndUpdate then sends one notice. The pixel helpers at the end return new
 * images, so drawing never alters a stored cell.
 */
#include <ui/controls/image_list.h>

#include <QPainter>

#include <algorithm>

TCustomImageList::TCustomImageList() = default;

TCustomImageList::TCustomImageList(int width, int height)
    : FWidth(width)
    , FHeight(height)
{
}

void TCustomImageList::SetSize(int width, int height)
{
    // An unchanged size keeps the images and sends no notice.
    if (width == FWidth && height == FHeight)
        return;
    FWidth = width;
    FHeight = height;
    FImages.clear();
    Change();
}

QImage TCustomImageList::Image(int index) const
{
    if (index < 0 || index >= Count())
        return {};
    return FImages[static_cast<size_t>(index)];
}

QImage TCustomImageList::Fitted(const QImage& image) const
{
    QImage cell(std::max(FWidth, 1), std::max(FHeight, 1), QImage::Format_ARGB32_Premultiplied);
    cell.fill(Qt::transparent);
    // A null picture still yields a transparent cell, so Add gives it an index like any other. A
    // 20 x 10 picture in a 16 x 16 cell loses its 4 right columns and leaves the 6 bottom rows
    // transparent.
    if (!image.isNull()) {
        QPainter painter(&cell);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, image);
    }
    return cell;
}

int TCustomImageList::Add(const QImage& image)
{
    FImages.push_back(Fitted(image));
    Change();
    return Count() - 1;
}

void TCustomImageList::Replace(int index, const QImage& image)
{
    if (index < 0 || index >= Count())
        return;
    FImages[static_cast<size_t>(index)] = Fitted(image);
    Change();
}

void TCustomImageList::Delete(int index)
{
    if (index < 0 || index >= Count())
        return;
    // Later images move down by one index.
    FImages.erase(FImages.begin() + index);
    Change();
}

void TCustomImageList::Clear()
{
    FImages.clear();
    Change();
}

void TCustomImageList::BeginUpdate()
{
    ++FUpdating;
}

void TCustomImageList::EndUpdate()
{
    // Updates nest: after two BeginUpdate calls only the second EndUpdate notifies, and a surplus
    // EndUpdate does nothing. The flag is cleared before Change so that an update begun by the
    // listener starts afresh.
    if (FUpdating > 0 && --FUpdating == 0 && FChangedWhileUpdating) {
        FChangedWhileUpdating = false;
        Change();
    }
}

void TCustomImageList::Change()
{
    NotifyChange();
}

void TCustomImageList::NotifyChange()
{
    if (FUpdating > 0) {
        FChangedWhileUpdating = true;
        return;
    }
    if (OnChange)
        OnChange();
}

void TCustomImageList::Draw(QPainter& painter, int x, int y, int index, bool enabled) const
{
    const QImage image = Image(index);
    if (!image.isNull())
        painter.drawImage(x, y, enabled ? image : DesaturatedImage(image));
}

namespace {

// Applies `change` to every pixel as unpremultiplied ARGB; the result is premultiplied.
QImage MapPixels(const QImage& image, const std::function<QRgb(QRgb)>& change)
{
    // Premultiplied channels already contain the alpha, so colour and alpha can be changed
    // independently only in plain ARGB32.
    QImage result = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < result.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < result.width(); ++x)
            line[x] = change(line[x]);
    }
    return result.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

int GreyOf(QRgb pixel)
{
    // The weights add up to 1000 and the 500 rounds: white stays 255, pure red gives 76.
    return (qRed(pixel) * 299 + qGreen(pixel) * 587 + qBlue(pixel) * 114 + 500) / 1000;
}

} // namespace

QImage DesaturatedImage(const QImage& image)
{
    return GreyedImage(image, 255);
}

QImage BlendedImage(const QImage& image, int amount)
{
    amount = std::clamp(amount, 0, 255);
    return MapPixels(image, [amount](QRgb pixel) {
        // Adding 127 rounds the division: alpha 128 at amount 127 gives 16383 / 255 = 64.
        return qRgba(qRed(pixel), qGreen(pixel), qBlue(pixel), (qAlpha(pixel) * amount + 127) / 255);
    });
}

QImage GreyedImage(const QImage& image, int amount)
{
    amount = std::clamp(amount, 0, 255);
    return MapPixels(image, [amount](QRgb pixel) {
        const int grey = GreyOf(pixel);
        // Division truncates towards zero, so a channel never passes the grey: 200 towards 100 at
        // amount 127 moves by -49 to 151. Amount 255 lands exactly on it.
        const auto towards = [&](int channel) { return channel + ((grey - channel) * amount) / 255; };
        return qRgba(towards(qRed(pixel)), towards(qGreen(pixel)), towards(qBlue(pixel)), qAlpha(pixel));
    });
}

void TPngImageList::Draw(QPainter& painter, int x, int y, int index, bool enabled) const
{
    const QImage image = Image(index);
    if (image.isNull())
        return;
    // With DrawDisabledImages off, a disabled image looks the same as an enabled one. Otherwise an
    // opaque pixel ends up grey with alpha 127.
    if (enabled || !DrawDisabledImages)
        painter.drawImage(x, y, image);
    else
        painter.drawImage(x, y, GreyedImage(BlendedImage(image, 127), 255));
}

void TPngImageList::AssignImages(const TPngImageList& source)
{
    // Size and images are taken together, so the cells still match the list's size, and one Change
    // covers both.
    FWidth = source.FWidth;
    FHeight = source.FHeight;
    FImages = source.FImages;
    Change();
}
