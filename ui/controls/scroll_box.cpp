/*
 * Scrolls by whole rows and columns, keeping the first visible index of each direction and making
 * Qt's scroll bars follow it. Bar and wheel actions pass through ScrollAction, which limits the
 * position, repaints and then calls OnScroll. UpdateScrollBars refits the bars after a resize;
 * code that changes the row or column counts or calls SetScrollPos has to call it as well, and to
 * repaint.
 */
#include <ui/controls/scroll_box.h>

#include <ui/controls/scroll_control.h>

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

TCustomScrollBox::TCustomScrollBox(QWidget* parent)
    : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    connect(horizontalScrollBar(), &QAbstractSlider::actionTriggered, this,
        [this](int action) { ScrollAction(Qt::Horizontal, action); });
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
        [this](int action) { ScrollAction(Qt::Vertical, action); });
}

void TCustomScrollBox::SetScrollPos(QPoint pos)
{
    // A negative row would make the subclasses paint and hit-test from before
    // the first item.
    FxScrollPos = Max(0, Min(pos.x(), GetMaxColPos()));
    FyScrollPos = Max(0, Min(pos.y(), GetMaxRowPos()));
}

void TCustomScrollBox::UpdateScrollBars()
{
    // Setting a range can show or hide a bar, which resizes the viewport and comes back here
    // through resizeEvent.
    if (FInUpdateScrollBars)
        return;
    FInUpdateScrollBars = true;
    const auto setBar = [](QScrollBar* bar, int count, int maxPos, int& pos) {
        // With 20 rows and a largest position of 15, rangeMax is 19 and the page step 5, the
        // number of rows in view.
        const int rangeMax = Max(0, count - 1);
        pos = Min(pos, maxPos);
        // Qt's maximum is the largest thumb position, its page step the thumb size.
        bar->setPageStep(Max(1, rangeMax - maxPos + 1));
        bar->setRange(0, maxPos);
        bar->setValue(pos);
    };
    try {
        setBar(verticalScrollBar(), GetRowCount(), GetMaxRowPos(), FyScrollPos);
        setBar(horizontalScrollBar(), GetColCount(), GetMaxColPos(), FxScrollPos);
    } catch (...) {
        FInUpdateScrollBars = false;
        throw;
    }
    FInUpdateScrollBars = false;
}

int TCustomScrollBox::GetPageUpPos() const
{
    // The page is the row count less the largest position: with 20 and 15 it is 5, so 12 goes to 7
    // and 3 stops at 0.
    return Max(0, FyScrollPos - (GetRowCount() - GetMaxRowPos()));
}

int TCustomScrollBox::GetPageDownPos() const
{
    return Min(GetMaxRowPos(), FyScrollPos + (GetRowCount() - GetMaxRowPos()));
}

void TCustomScrollBox::ScrollAction(Qt::Orientation orientation, int action)
{
    const bool horizontal = orientation == Qt::Horizontal;
    QScrollBar* bar = horizontal ? horizontalScrollBar() : verticalScrollBar();
    int& current = horizontal ? FxScrollPos : FyScrollPos;
    const int maxPos = horizontal ? GetMaxColPos() : GetMaxRowPos();
    int pos = current;
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub: pos = Max(0, current - 1); break;
    case QAbstractSlider::SliderSingleStepAdd: pos = Min(maxPos, current + 1); break;
    case QAbstractSlider::SliderPageStepSub:
        // Columns page with one column of overlap.
        pos = horizontal ? Max(0, current - (GetColCount() - maxPos) + 1) : GetPageUpPos();
        break;
    case QAbstractSlider::SliderPageStepAdd:
        // Ten columns with a largest position of 6 show 4: from 2 the page goes to 5, so the last
        // column in view becomes the first.
        pos = horizontal ? Min(maxPos, current + (GetColCount() - maxPos) - 1) : GetPageDownPos();
        break;
    case QAbstractSlider::SliderMove: pos = bar->sliderPosition(); break;
    default: break;
    }
    pos = Min(maxPos, Max(0, pos));
    // The slider applies its own step after this signal; make it land on ours.
    bar->setSliderPosition(pos);
    if (pos == current)
        return;
    // Stored before the repaint, which runs at once and draws from this field; OnScroll is called
    // after both.
    current = pos;
    viewport()->repaint();
    if (OnScroll)
        OnScroll(this);
}

void TCustomScrollBox::scrollContentsBy(int, int)
{
    // A step repaints at once in ScrollAction.
}

void TCustomScrollBox::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    DrawScrolled(painter, FxScrollPos, FyScrollPos);
}

void TCustomScrollBox::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

void TCustomScrollBox::mousePressEvent(QMouseEvent* event)
{
    QAbstractScrollArea::mousePressEvent(event);
    if (focusPolicy() != Qt::NoFocus)
        setFocus(Qt::MouseFocusReason);
}

void TCustomScrollBox::wheelEvent(QWheelEvent* event)
{
    event->accept();
    // One event is one row, however large its delta; triggerAction leads back to ScrollAction.
    verticalScrollBar()->triggerAction(event->angleDelta().y() <= 0 ? QAbstractSlider::SliderSingleStepAdd
                                                                    : QAbstractSlider::SliderSingleStepSub);
}
