/*
 * Draws the arrow tile pixel by pixel and shows it as a clickable widget. Only the left-pointing
 * symbol is really drawn; the right one is its mirror image, and up and down are quarter turns of
 * it. The widget paints the window colour first, so the strips left out along its chosen edges
 * keep that colour.
 */
#include <ui/controls/bf_arrow.h>

#include <ui/controls/color_helpers.h>
#include <ui/controls/paint_utils.h>

#include <model/color_utils.h>

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {

constexpr int kDesignUnits = 34;

// Fills [left, right) x [top, bottom) as a rectangle drawn with the same pen
// and brush does.
void FillSpan(QImage& image, int left, int top, int right, int bottom, QRgb color)
{
    // Clamped to the image, so callers may pass spans that stick out or are empty.
    for (int y = std::max(top, 0); y < std::min(bottom, image.height()); ++y)
        for (int x = std::max(left, 0); x < std::min(right, image.width()); ++x)
            image.setPixel(x, y, color);
}

} // namespace

QImage BFArrowLeftImage(QSize size, QRgb symbol)
{
    const int w = size.width();
    const int h = size.height();
    QImage image(std::max(w, 0), std::max(h, 0), QImage::Format_RGB32);
    if (image.isNull())
        return image;
    const auto ux = [&](int v) { return MulDiv(v, w, kDesignUnits); };
    const auto uy = [&](int v) { return MulDiv(v, h, kDesignUnits); };
    // Each fill is inset by one pixel from the last, leaving a one-pixel frame and a one-pixel
    // ring round the tile.
    FillSpan(image, 0, 0, w, h, kArrowFrameColor);
    FillSpan(image, 1, 1, w - 1, h - 1, symbol);
    FillSpan(image, 2, 2, w - 2, h - 2, kArrowTileColor);
    FillSpan(image, ux(21), uy(10), ux(26), uy(24), symbol);
    FillSpan(image, ux(16), uy(10), ux(17), uy(24), symbol);

    // The arrowhead: a right angle at the tip, filled row by row from the
    // slanted edge to the base.
    const int baseX = ux(16);
    const int top = uy(10);
    const int bottom = uy(24);
    // At 34 x 34 the base is at x 16 and the rows run from 10 to 24, so the tip is at x 9 in row
    // 17.
    int tipX = baseX - (bottom - top) / 2;
    int middle = (top + bottom) / 2;
    // At 17 x 17 top is 5 and bottom 12: middle moves from 8 to 9 and the tip from 5 to 4.
    if (h % 2 == 1) {
        ++middle;
        --tipX;
    }
    for (int y = top; y <= middle; ++y) {
        // At very small sizes middle can equal top, and the slope would divide by zero.
        const int x = middle == top ? tipX
                                    : static_cast<int>(std::lround(baseX + static_cast<double>(tipX - baseX) * (y - top) / (middle - top)));
        for (const int row : {y, 2 * middle - y})
            if (row >= 0 && row < h)
                FillSpan(image, x, row, baseX + 1, row + 1, symbol);
    }
    return image;
}

QImage BFArrowImage(TArrowDirection direction, QSize controlSize, TEdges edges, QRgb symbol)
{
    // Each strip takes one pixel: 18 wide with left and right strips leaves 16.
    const int w = controlSize.width() - edges.Has(edLeft) - edges.Has(edRight);
    const int h = controlSize.height() - edges.Has(edTop) - edges.Has(edBottom);
    switch (direction) {
    case adLeft: return BFArrowLeftImage({w, h}, symbol);
    case adRight: return BFArrowLeftImage({w, h}, symbol).mirrored(true, false);
    case adTop:
    case adBottom: break;
    }
    // Up and down: drawn lying on its side, then turned a quarter.
    const QImage lying = BFArrowLeftImage({h, w}, symbol);
    const int lw = lying.width();
    const int lh = lying.height();
    QImage turned(lh, lw, QImage::Format_RGB32);
    for (int y = 0; y < lh; ++y)
        for (int x = 0; x < lw; ++x) {
            // The tip lies at small x. For up, x becomes the row, so the tip comes out on top; for
            // down the row is counted from the bottom.
            if (direction == adTop)
                turned.setPixel(lh - 1 - y, x, lying.pixel(x, y));
            else
                turned.setPixel(y, lw - 1 - x, lying.pixel(x, y));
        }
    return turned;
}

QPoint BFArrowImageOrigin(TEdges edges)
{
    // Right and bottom strips shorten the image without moving it.
    return {edges.Has(edLeft) ? 1 : 0, edges.Has(edTop) ? 1 : 0};
}

TBFArrow::TBFArrow(QWidget* parent) : QWidget(parent)
{
    resize(18, 18);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TBFArrow::SetArrowDirection(TArrowDirection value)
{
    StoreAndRepaint(*this, FArrowDirection, value);
}

void TBFArrow::SetEdges(TEdges value)
{
    StoreAndRepaint(*this, FEdges, value);
}

void TBFArrow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor window = ToQColor(clWindow);
    painter.fillRect(rect(), window);
    const QImage image = BFArrowImage(FArrowDirection, size(), FEdges, window.rgb());
    if (!image.isNull())
        painter.drawImage(BFArrowImageOrigin(FEdges), image);
}

void TBFArrow::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    // Releasing outside the tile cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && OnClick)
        OnClick(this);
}
