/*
 * Turns mouse input on the ladder into cells, clicks and scrolling. A press only records its
 * position and buttons; the release maps that position to a column and global sub-row, then either
 * hands the cell to OnCellClick or, in the price column, centres the ladder. Pointer movement
 * repaints just the cells left and entered, and only while FAdvGreenUpEnabled is set.
 */
#include <ui/trading/ladder/ladder_view.h>

#include <model/betting_math.h>

#include <QMouseEvent>
#include <QWheelEvent>

QPoint TLadderView::MouseToCell(QPoint point) const
{
    // The scroll positions count scroll units, so they are multiplied into pixels before being
    // added to the viewport point.
    const int x = point.x() + FxCurrentScroll * GetHorzScrollUnit();
    const int y = point.y() + FyCurrentScroll * GetVertScrollUnit();
    // Division truncates toward zero, which would put a point a few pixels
    // above the ladder in its first row: the sign decides that case.
    const int subRow = y / FRowHeight;
    int col = -1;
    int sum = 0;
    for (int c = -1; c <= 6; ++c) {
        const int width = GetColWidth(c);
        // The range is half-open, so a column of zero width never matches and a point on a border
        // belongs to the column on its right.
        if (x >= sum && x < sum + width) {
            col = c;
            break;
        }
        sum += width;
    }
    if (y < 0 || subRow >= GetTotalSubRowCount())
        return {-1, -1};
    return {col, subRow};
}

namespace {

void ScrollToCentre(TLadderView& ladder, int row)
{
    if (row < 0)
        return;
    // With a height of 400 and rows of 20, half the control holds 10 sub-rows, so a price at
    // sub-row 50 puts sub-row 40 on top.
    const int target = ladder.RowToGlobalSubRow(row) - ladder.height() / (2 * ladder.RowHeight());
    ladder.ScrollToGlobalSubRow(std::max(target, 0));
}

} // namespace

void TLadderView::CenterView()
{
    const auto& backs = FBackAmounts.Items();
    const auto& lays = FLayAmounts.Items();
    // Items are sorted by ascending price key, so the best back price is the last back item and
    // the best lay price the first lay item; key 250 gives 2.5.
    const double bestBack = backs.empty() ? 0 : backs.back().Odds / 100.0;
    const double bestLay = lays.empty() ? 0 : lays.front().Odds / 100.0;
    int row = 0;
    if (bestBack > 1 && bestLay > 1)
        row = (GetRowByOdds(bestLay) + GetRowByOdds(bestBack)) / 2;
    else if (bestLay > 1)
        row = GetRowByOdds(bestLay);
    else if (bestBack > 1)
        row = GetRowByOdds(bestBack);
    else
        return;
    ScrollToCentre(*this, row);
}

void TLadderView::CenterToOdds(double odds)
{
    ScrollToCentre(*this, GetRowByOdds(FAH ? odds : RoundToValidOdds(odds)));
}

void TLadderView::HighlightLTP(double highlightOdds, double highlightAmount, TColor highlightColor)
{
    FHighlightOdds = highlightOdds;
    FHighlightAmount = highlightAmount;
    FHighlightColor = highlightColor;
    Repaint();
}

void TLadderView::StopHighlightLTP()
{
    // Zero makes InHighlightLTP false, since it requires odds above 1.
    FHighlightOdds = 0;
    FHighlightAmount = 0;
    Repaint();
}

void TLadderView::mousePressEvent(QMouseEvent* event)
{
    FMouseDownPos = event->position().toPoint();
    FMouseDownButtons = event->buttons() | event->button();
    FMouseDownShift = event->modifiers();
    TCustomScrollControl::mousePressEvent(event);
}

void TLadderView::mouseReleaseEvent(QMouseEvent* event)
{
    TCustomScrollControl::mouseReleaseEvent(event);
    // Qt reports the buttons still down after this release, already mapped
    // for a left-handed mouse.
    if (event->buttons() & Qt::LeftButton)
        return;
    // The cell comes from the press position, so dragging before the release doesn't change which
    // cell is clicked.
    const QPoint cell = MouseToCell(FMouseDownPos);
    const bool left = FMouseDownButtons.testFlag(Qt::LeftButton);
    if (cell.x() != 2) {
        // A press above or below the sub-rows also arrives here, as (-1, -1), so the handler must
        // accept it.
        if (OnCellClick)
            OnCellClick(this, cell.x(), cell.y(), left);
    } else if (left) {
        if (FLastPriceMatched > 0)
            CenterToOdds(FLastPriceMatched);
        else
            CenterView();
    }
}

void TLadderView::wheelEvent(QWheelEvent* event)
{
    TCustomScrollControl::wheelEvent(event);
    WheelLineStep(event->angleDelta().y());
}

QRect TLadderView::SubRowCellRect(QPoint cell) const
{
    const int row = GlobalSubRowToRow(cell.y());
    return row < 0 ? QRect() : GetCellRect(cell.x(), row);
}

void TLadderView::mouseMoveEvent(QMouseEvent* event)
{
    TCustomScrollControl::mouseMoveEvent(event);
    if (!FAdvGreenUpEnabled)
        return;
    FMousePos = event->position().toPoint();
    const QPoint cell = MouseToCell(FMousePos);
    if (cell == FPrevMouseCell)
        return;
    // Both cells are drawn again by the next paint: the old one loses its
    // button, the new one (a P/L cell) gains it.
    if (FPrevMouseCell.x() >= 0)
        viewport()->update(SubRowCellRect(FPrevMouseCell));
    FPrevMouseCell = cell;
    if (cell.x() == PLColumn())
        viewport()->update(SubRowCellRect(cell));
}

bool TLadderView::viewportEvent(QEvent* event)
{
    // The pointer leaving the ladder takes the button with it.
    if (event->type() == QEvent::Leave && FAdvGreenUpEnabled && FPrevMouseCell.x() >= 0) {
        viewport()->update(SubRowCellRect(FPrevMouseCell));
        // Resetting after the repaint request lets a return to the same cell count as a change.
        FPrevMouseCell = QPoint(-1, -1);
        FMousePos = QPoint(-1, -1);
    }
    return TCustomScrollControl::viewportEvent(event);
}
