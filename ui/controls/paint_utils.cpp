/*
 * Draws bordered boxes and speeds up repeated text in two independent ways. TCachedText keeps one
 * laid-out text per object, and needs Set before Draw. DrawTextCopy keeps rendered pixels in a
 * cache per thread: it checks the painter's state, builds a key, and has FindTextCopy return the
 * stored image or render one, which TrimmedTextCopy cuts to its visible part. Whenever a copy
 * cannot serve, the text is drawn directly.
 */
#include <ui/controls/paint_utils.h>

#include <QCache>
#include <QFontMetrics>
#include <QPaintDevice>
#include <QPainter>

#include <array>
#include <cmath>
#include <memory>

void DrawBox(QPainter& painter, const QRect& rect, const std::optional<QColor>& fill, const QColor& pen)
{
    if (rect.isEmpty())
        return;
    // Covers the border pixels too, so it has to come before the four edges.
    if (fill)
        painter.fillRect(rect, *fill);
    // Four one-pixel fills: exact pixels whatever the painter's hints, and
    // cheaper than a stroked outline.
    painter.fillRect(QRect(rect.left(), rect.top(), rect.width(), 1), pen);
    // QRect's bottom() and right() are the last pixels inside: a 5x4 box at (10, 20) has its
    // bottom edge on row 23 and its right edge on column 14.
    painter.fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), pen);
    painter.fillRect(QRect(rect.left(), rect.top(), 1, rect.height()), pen);
    painter.fillRect(QRect(rect.right(), rect.top(), 1, rect.height()), pen);
}

void TCachedText::Set(const QString& text, const QFont& font)
{
    // FSet lets the first call through even if its text and font equal the values the fields start
    // with.
    if (FSet && text == FText && font == FFont)
        return;
    FSet = true;
    FText = text;
    FFont = font;
    FWidth = QFontMetrics(font).horizontalAdvance(text);
    FStatic.setText(text);
    // By default QStaticText guesses the format and could read a text such as <b>1</b> as markup.
    FStatic.setTextFormat(Qt::PlainText);
    // Lays the text out now for an untransformed painter; drawing with another font or a scaled
    // painter makes Qt lay it out again.
    FStatic.prepare(QTransform(), font);
}

void TCachedText::Draw(QPainter& painter, QPoint topLeft) const
{
    if (FText.isEmpty())
        return;
    // Must be the font the text was prepared with. It stays set on the painter after the call.
    painter.setFont(FFont);
    painter.drawStaticText(topLeft, FStatic);
}

size_t qHash(const TTextCopyKey& key, size_t seed)
{
    return qHashMulti(seed, key.Text, key.Font, key.Color, key.Hints, key.Flags, key.Elide,
        key.Size.width(), key.Size.height(), key.Dpi);
}

namespace {

// A screenful of texts several times over.
constexpr qsizetype TextCopiesBytes = 4 * 1024 * 1024;

using TTextCopies = QCache<TTextCopyKey, TTextCopy>;

TTextCopies& TextCopies()
{
    // One cache per thread needs no lock. The limit is in bytes because each entry's cost is its
    // image size.
    static thread_local TTextCopies copies(TextCopiesBytes);
    return copies;
}

// A font's identity among the copies, as QFont::key() gives it, looked up
// from the last few fonts asked for: building the key costs more than the
// comparison.
const QString& TextCopyFontKey(const QFont& font)
{
    struct TKnown {
        QFont Font;
        QString Key;
    };
    static thread_local std::array<TKnown, 8> known;
    static thread_local std::size_t next = 0;
    // An empty key marks a slot not yet used. The resolve mask, which records the attributes set
    // explicitly, must match as well as the font.
    for (const TKnown& entry : known)
        if (!entry.Key.isEmpty() && entry.Font == font && entry.Font.resolveMask() == font.resolveMask())
            return entry.Key;
    TKnown& entry = known[next];
    // Slots are reused in turn: the ninth distinct font overwrites slot 0. The returned reference
    // is therefore good only until its slot is reused, and the caller copies the string into its
    // key at once.
    next = (next + 1) % known.size();
    entry.Font = font;
    entry.Key = font.key();
    return entry.Key;
}

} // namespace

bool CanCopyText(const QPainter& painter)
{
    // A copy moved by part of a pixel would be resampled; text is not.
    const QTransform& device = painter.deviceTransform();
    // A scale or rotation ranks above TxTranslate and is refused. An offset of 12.0 passes, 12.5
    // does not.
    return painter.isActive() && device.type() <= QTransform::TxTranslate && device.dx() == std::floor(device.dx())
        && device.dy() == std::floor(device.dy())
        && painter.compositionMode() == QPainter::CompositionMode_SourceOver && painter.opacity() == 1.0
        && painter.backgroundMode() == Qt::TransparentMode;
}

const TTextCopy* FindTextCopy(const TTextCopyKey& key, const std::function<TTextCopy()>& make)
{
    TTextCopies& copies = TextCopies();
    // The cache owns the result. A later insertion may evict it, so use the pointer before asking
    // for another text.
    if (const TTextCopy* copy = copies.object(key))
        return copy;
    auto made = std::make_unique<TTextCopy>(make());
    // A text without visible pixels has a null image of 0 bytes; a cost of 1 makes such entries
    // count towards the limit too.
    const qsizetype cost = std::max<qsizetype>(made->Image.sizeInBytes(), 1);
    // Taken before ownership passes to the cache. An image costing more than the whole limit is
    // deleted by insert, which returns false, and the pointer must then not be used.
    const TTextCopy* copy = made.get();
    // QCache deletes what it does not keep.
    return copies.insert(key, made.release(), cost) ? copy : nullptr;
}

TTextCopy TrimmedTextCopy(const QImage& image, QPoint origin)
{
    // The bounds start inverted, so the first visible pixel sets all four. With visible pixels at
    // (3, 2) and (7, 5) the cut is 5x4, and an origin of (-4, -4) gives the offset (-1, -2).
    int top = image.height();
    int bottom = -1;
    int left = image.width();
    int right = -1;
    for (int y = 0; y < image.height(); ++y) {
        // Reading the line as QRgb needs an image with 32-bit ARGB pixels.
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(line[x]) != 0) {
                top = std::min(top, y);
                bottom = y;
                left = std::min(left, x);
                right = std::max(right, x);
            }
    }
    TTextCopy copy;
    // The null image is still a valid result: once cached, it spares rendering a blank text again.
    if (bottom < 0)
        return copy;
    const QRect used(QPoint(left, top), QPoint(right, bottom));
    copy.Image = image.copy(used);
    copy.Offset = origin + used.topLeft();
    return copy;
}

void DrawTextCopy(QPainter& painter, const QRect& rect, int flags, const QString& text, Qt::TextElideMode elide)
{
    const auto drawDirectly = [&] {
        painter.drawText(rect, flags,
            elide == Qt::ElideNone ? text : painter.fontMetrics().elidedText(text, elide, rect.width()));
    };
    // The key holds just the pen's colour, so patterned, gradient or absent pens are drawn
    // directly. An empty rectangle could not hold an image.
    const QPen& pen = painter.pen();
    if (text.isEmpty() || !CanCopyText(painter) || pen.style() != Qt::SolidLine
        || pen.brush().style() != Qt::SolidPattern || rect.width() <= 0 || rect.height() <= 0) {
        drawDirectly();
        return;
    }
    const QFont& font = painter.font();
    const QPaintDevice* device = painter.device();
    const int dpiX = device ? device->logicalDpiX() : 0;
    const int dpiY = device ? device->logicalDpiY() : 0;
    // The rectangle's size is in the key but not its position, so equal texts in different places
    // share a copy. The layout direction sits above the hint bits, and 96 by 96 dpi packs into 96
    // * 65536 + 96 = 6291552.
    const TTextCopyKey key {text, TextCopyFontKey(font), painter.pen().color().rgba(),
        static_cast<int>(painter.renderHints()) | static_cast<int>(painter.layoutDirection()) << 16, flags,
        static_cast<int>(elide), rect.size(), dpiX << 16 | dpiY};
    const TTextCopy* copy = FindTextCopy(key, [&] {
        // Drawn exactly as the painter would draw it, at the origin, on
        // transparency at the device's resolution: the rectangle bounds it
        // unless the text may pass it.
        const QFontMetrics metrics = painter.fontMetrics();
        const QRect at(QPoint(0, 0), rect.size());
        const QString shown = elide == Qt::ElideNone ? text : metrics.elidedText(text, elide, rect.width());
        QRect area = at;
        // The text may leave the rectangle, so the image grows to its measured box plus four
        // pixels a side; unused margin is trimmed later. Without the flag, the image's edge clips
        // the text at the rectangle.
        if (flags & Qt::TextDontClip)
            area |= metrics.boundingRect(at, flags, shown).adjusted(-4, -4, 4, 4);
        QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
        if (dpiX > 0 && dpiY > 0) {
            // Converts dots per inch to dots per metre, 96 giving 3780, so that point-sized fonts
            // come out as large as on the device. It has to precede the painter's creation.
            image.setDotsPerMeterX(qRound(dpiX / 0.0254));
            image.setDotsPerMeterY(qRound(dpiY / 0.0254));
        }
        image.fill(Qt::transparent);
        QPainter copyPainter(&image);
        copyPainter.setRenderHints(painter.renderHints());
        copyPainter.setLayoutDirection(painter.layoutDirection());
        copyPainter.setFont(font);
        copyPainter.setPen(painter.pen().color());
        // An area starting at (-4, -4) puts the text rectangle at (4, 4) in the image; passing the
        // same corner to TrimmedTextCopy undoes the shift.
        copyPainter.drawText(at.translated(-area.topLeft()), flags, shown);
        copyPainter.end();
        return TrimmedTextCopy(image, area.topLeft());
    });
    if (!copy) {
        drawDirectly();
        return;
    }
    // A null image means the text leaves no pixels, so there is nothing to draw.
    if (!copy->Image.isNull())
        painter.drawImage(rect.topLeft() + copy->Offset, copy->Image);
}
