/*
 * Shrinks a panel to its header strip and grows it back, along the height for a header on top and
 * the width otherwise. A click on the header's button or a call to SetCollapsed reaches
 * CollapseExpand, which works out the whole list of sizes in advance. AnimationStep applies them
 * one by one, and Finish flips the state and calls the handler. FCollapsed changes only at that
 * end, so the button keeps its old look while the size changes.
 */
#include <ui/controls/collapse_panel.h>

#include <ui/controls/color_helpers.h>
#include <ui/controls/paint_utils.h>

#include <QMouseEvent>
#include <QPainter>

// With expandedSize 121, headerSize 20 and 4 steps, travel is 100: collapsing gives 121, 101, 81,
// 61, 21 and expanding 21, 41, 61, 81, 121. With 0 steps only the start and end sizes remain.
std::vector<int> CollapseSizes(int expandedSize, int headerSize, int steps, bool collapse)
{
    const int travel = expandedSize - headerSize - 1;
    std::vector<int> sizes;
    for (int i = 0; i == 0 || i < steps; ++i)
        sizes.push_back(collapse ? expandedSize - i * travel / (steps + 1) : i * travel / (steps + 1) + headerSize + 1);
    sizes.push_back(collapse ? headerSize + 1 : expandedSize);
    return sizes;
}

TCollapsePanel::TCollapsePanel(QWidget* parent) : QFrame(parent)
{
    FTimer.setSingleShot(true);
    connect(&FTimer, &QTimer::timeout, this, &TCollapsePanel::AnimationStep);
}

void TCollapsePanel::SetCollapsed(bool value)
{
    if (value != FCollapsed)
        CollapseExpand(value);
}

void TCollapsePanel::SetCollapseSteps(int value)
{
    // A negative count would let the divisor steps + 1 in CollapseSizes reach zero.
    FCollapseSteps = std::max(value, 0);
}

void TCollapsePanel::SetCollapseDelay(int value)
{
    FCollapseDelay = std::max(value, 0);
}

void TCollapsePanel::SetHeaderSize(int value)
{
    StoreAndRepaint(*this, FHeaderSize, value);
}

void TCollapsePanel::SetHeaderPosition(THeaderPosition value)
{
    StoreAndRepaint(*this, FHeaderPosition, value);
}

void TCollapsePanel::SetHeaderColor(TColor value)
{
    StoreAndRepaint(*this, FHeaderColor, value);
}

void TCollapsePanel::SetMinButtonGlyph(const QPixmap& value)
{
    FMinButtonGlyph = value;
    update();
}

void TCollapsePanel::SetMaxButtonGlyph(const QPixmap& value)
{
    FMaxButtonGlyph = value;
    update();
}

void TCollapsePanel::ChangeScale(int m, int d)
{
    if (m != d)
        SetHeaderSize(MulDiv(FHeaderSize, m, d));
}

QRect TCollapsePanel::ButtonRect() const
{
    const QPixmap& glyph = FCollapsed ? FMaxButtonGlyph : FMinButtonGlyph;
    if (FHeaderPosition == hpTop) {
        if (glyph.isNull())
            return {width() - FHeaderSize, 0, FHeaderSize, FHeaderSize};
        // A picture is centred in the strip's height and leaves one pixel free at the right: 16 x
        // 16 in a panel 200 wide with a header of 20 lands at (183, 2).
        return {QPoint(width() - glyph.width() - 1, (FHeaderSize - glyph.height()) / 2), glyph.size()};
    }
    if (glyph.isNull())
        return {0, 0, FHeaderSize, FHeaderSize};
    return {QPoint((FHeaderSize - glyph.width()) / 2, 1), glyph.size()};
}

void TCollapsePanel::ApplySize(int size)
{
    if (FHeaderPosition == hpTop)
        resize(width(), size);
    else
        resize(size, height());
}

// The animation runs from a timer, so the window stays live between steps;
// FInProcess holds until the last one, so requests meanwhile are ignored.
void TCollapsePanel::CollapseExpand(bool collapse)
{
    if (FInProcess || collapse == FCollapsed)
        return;
    FInProcess = true;
    // Only a collapse records the full size; the later expansion returns to it, since the panel is
    // then down to its header.
    if (collapse) {
        FExpandedHeight = height();
        FExpandedWidth = width();
    }
    const int expanded = FHeaderPosition == hpTop ? FExpandedHeight : FExpandedWidth;
    FSizes = CollapseSizes(expanded, FHeaderSize, FCollapseSteps, collapse);
    FNextSize = 0;
    AnimationStep();
}

void TCollapsePanel::AnimationStep()
{
    if (!FInProcess || FNextSize >= FSizes.size())
        return;
    ApplySize(FSizes[FNextSize++]);
    if (FNextSize == FSizes.size()) {
        Finish();
        return;
    }
    // Paints the new size at once instead of waiting for the event loop, then arms the single-shot
    // timer for the next one.
    repaint();
    FTimer.start(FCollapseDelay);
}

void TCollapsePanel::Finish()
{
    FTimer.stop();
    FSizes.clear();
    FCollapsed = !FCollapsed;
    // Cleared before the handler runs, so the handler can itself start the opposite move.
    FInProcess = false;
    update();
    if (OnCollapseExpand)
        OnCollapseExpand(this);
}

void TCollapsePanel::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect header = FHeaderPosition == hpTop ? QRect(0, 0, width(), FHeaderSize) : QRect(0, 0, FHeaderSize, height());
    painter.fillRect(header, ToQColor(FHeaderColor));
    const QPixmap& glyph = FCollapsed ? FMaxButtonGlyph : FMinButtonGlyph;
    const QRect button = ButtonRect();
    if (glyph.isNull())
        DrawBox(painter, button, QColor(Qt::white), QColor(Qt::black));
    else
        painter.drawPixmap(button.topLeft(), glyph);
}

void TCollapsePanel::mouseReleaseEvent(QMouseEvent* event)
{
    QFrame::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && ButtonRect().contains(event->position().toPoint()))
        SetCollapsed(!FCollapsed);
}
