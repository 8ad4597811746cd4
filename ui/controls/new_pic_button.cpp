/*
 * Stretches a button's picture to the button's size and keeps the result in a single buffer that
 * painting reuses. A null buffer means the picture must be built again: a new mode, a new glyph, a
 * press and a release each clear it, and the next DrawGlyph call that needs stretching fills it
 * through StretchGlyph. That function either scales the whole picture or places its four quarters
 * in the corners and fills the gaps by repetition.
 */
#include <ui/controls/new_pic_button.h>

#include <ui/controls/paint_utils.h>

#include <QPainter>

namespace {

// Copies one column of the image over `count` columns from `first`, within
// the rows [top, bottom).
void RepeatColumn(QImage& image, int source, int first, int count, int top, int bottom)
{
    for (int y = top; y < bottom; ++y)
        for (int x = first; x < first + count; ++x)
            image.setPixel(x, y, image.pixel(source, y));
}

// Copies one row over `count` rows from `first`, across the whole width.
void RepeatRow(QImage& image, int source, int first, int count)
{
    // A separate copy of the row, so the image is never read while it is being painted on.
    const QImage row = image.copy(0, source, image.width(), 1);
    QPainter painter(&image);
    // Replaces pixels, alpha included, instead of blending translucent ones with what is already
    // there.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (int y = first; y < first + count; ++y)
        painter.drawImage(0, y, row);
}

} // namespace

QImage StretchGlyph(const QImage& picture, QSize size, TStretchMode mode)
{
    const int bw = size.width();
    const int bh = size.height();
    QImage buffer(size, QImage::Format_ARGB32);
    buffer.fill(Qt::transparent);
    const QImage scratch = picture.convertToFormat(QImage::Format_ARGB32);
    if (mode == smSimple) {
        QPainter painter(&buffer);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(buffer.rect(), scratch);
        return buffer;
    }
    // For a 10x10 picture stretched to 31x21, cw and ch are 5, hw is 15 and hh is 10. The corners
    // take columns 0-4 and 26-30, and rows 0-4 and 16-20.
    const int cw = scratch.width() / 2;
    const int ch = scratch.height() / 2;
    const int hw = bw / 2;
    const int hh = bh / 2;
    {
        // The inner scope ends this painter before the helpers below write to the same image;
        // RepeatRow opens its own painter on it.
        QPainter painter(&buffer);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QPoint(0, 0), scratch, QRect(0, 0, cw, ch));
        painter.drawImage(QPoint(bw - cw, 0), scratch, QRect(cw, 0, cw, ch));
        painter.drawImage(QPoint(0, bh - ch), scratch, QRect(0, ch, cw, ch));
        painter.drawImage(QPoint(bw - cw, bh - ch), scratch, QRect(cw, ch, cw, ch));
    }
    for (const int top : {0, bh - ch}) {
        // In the 31-wide example column 4 fills columns 5-15, then column 26 fills 16-25. The
        // extra column in the first count is the middle one of an odd width.
        RepeatColumn(buffer, cw - 1, cw, hw - cw + 1, top, top + ch);
        RepeatColumn(buffer, bw - cw, bw - hw, hw - cw, top, top + ch);
    }
    // Rows come after columns because they are copied across the whole width, so the gap between
    // the corners must already be filled. In the example row 4 fills rows 5-9 and row 16 fills
    // 10-15.
    RepeatRow(buffer, ch - 1, ch, hh - ch);
    RepeatRow(buffer, bh - ch, hh, hh - ch + 1);
    return buffer;
}

TNewPicButton::TNewPicButton(QWidget* parent) : TPicButton(parent) { }

void TNewPicButton::SetStretchMode(TStretchMode value)
{
    if (!StoreChanged(FStretchMode, value))
        return;
    FBuffer = {};
    update();
}

void TNewPicButton::GlyphChanged()
{
    FBuffer = {};
    update();
}

// Up and down pictures share the buffer: each press and release builds it
// anew from the picture of the new state.
void TNewPicButton::mousePressEvent(QMouseEvent* event)
{
    FBuffer = {};
    TPicButton::mousePressEvent(event);
}

void TNewPicButton::mouseReleaseEvent(QMouseEvent* event)
{
    FBuffer = {};
    TPicButton::mouseReleaseEvent(event);
}

void TNewPicButton::DrawGlyph(QPainter& painter, const QPixmap& glyph)
{
    if (glyph.width() >= width() && glyph.height() >= height()) {
        painter.drawPixmap(0, 0, glyph);
        return;
    }
    // Each side takes the larger of button and glyph, so the picture is never shrunk: an 80x20
    // button with a 30x24 glyph gives 80x24, and the widget cuts off the excess.
    const QSize target(std::max(width(), glyph.width()), std::max(height(), glyph.height()));
    // Only the size is compared, so a different glyph of the same size goes unnoticed here unless
    // the buffer was cleared first.
    if (FBuffer.size() != target)
        FBuffer = StretchGlyph(glyph.toImage(), target, FStretchMode);
    painter.drawImage(0, 0, FBuffer);
}
