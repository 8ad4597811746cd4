/*
 * Scrolls content whose position is counted in scroll units; paintEvent turns the units into the
 * offsets given to DrawContent. UpdateScrollBars works out the largest positions from the content
 * and viewport sizes, and ScrollAction moves within them, so UpdateScrollBars must run again
 * whenever the content size or a unit changes; a resize runs it by itself. The integer helpers at
 * the top also serve the scroll box.
 */
#include <ui/controls/scroll_control.h>

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>

#include <cmath>

int Max(int a, int b)
{
    return a > b ? a : b;
}

int Min(int a, int b)
{
    return a < b ? a : b;
}

bool InRange(int value, int low, int high)
{
    return low <= value && value <= high;
}

// Rounds up for either sign: 2.1 gives 3, 3.0 stays 3, and -2.5 gives -2, as the cut towards zero
// already went up. The result has to fit an int.
int Ceil(double x)
{
    const double whole = std::trunc(x);
    return static_cast<int>(whole) + (x - whole > 0 ? 1 : 0);
}

TCustomScrollControl::TCustomScrollControl(QWidget* parent)
    : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // The bars follow the ranges we set: Qt hides a bar whose range is empty.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    connect(horizontalScrollBar(), &QAbstractSlider::actionTriggered, this,
        [this](int action) { ScrollAction(Qt::Horizontal, action); });
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
        [this](int action) { ScrollAction(Qt::Vertical, action); });
}

void TCustomScrollControl::UpdateScrollBars()
{
    const int contentWidth = GetContentWidth();
    const int contentHeight = GetContentHeight();
    // The size without bars, so the outcome does not depend on which bars show at the moment.
    const QSize noBars = maximumViewportSize();
    int availWidth = noBars.width();
    int availHeight = noBars.height();
    const int barExtent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    // One bar takes room from the other direction and can force the second: in a 100 by 100 view
    // with bars of 15, content of 120 by 90 leaves a height of 85, too little for 90, so both are
    // counted.
    if (availWidth < contentWidth) {
        availHeight -= barExtent;
        if (availHeight < contentHeight)
            availWidth -= barExtent;
    } else if (availHeight < contentHeight) {
        availWidth -= barExtent;
        if (availWidth < contentWidth)
            availHeight -= barExtent;
    }

    const auto setBar = [](QScrollBar* bar, int content, int avail, int unit, int& maxScroll, int& current) {
        // Content 250 with unit 20 and 100 available: 13 units, the last partly filled, so
        // rangeMax is 12, page 5 and maxScroll 8, which brings units 8 to 12 into view. The unit
        // must not be zero.
        const int rangeMax = Max(Ceil(static_cast<double>(content) / unit) - 1, 0);
        const int page = avail / unit;
        maxScroll = Max(rangeMax - page + 1, 0);
        current = Min(current, maxScroll);
        // Qt's maximum is the largest thumb position; its page step is the thumb size.
        bar->setPageStep(Max(page, 0));
        bar->setRange(0, maxScroll);
        bar->setValue(current);
    };
    setBar(horizontalScrollBar(), contentWidth, availWidth, GetHorzScrollUnit(), FxMaxScroll, FxCurrentScroll);
    setBar(verticalScrollBar(), contentHeight, availHeight, GetVertScrollUnit(), FyMaxScroll, FyCurrentScroll);
}

void TCustomScrollControl::ScrollToTop()
{
    FyCurrentScroll = 0;
    // With its signals blocked the bar does not tell the scroll area of the move; repainting the
    // content is left to the caller.
    const QSignalBlocker block(verticalScrollBar());
    verticalScrollBar()->setValue(0);
}

void TCustomScrollControl::ScrollAction(Qt::Orientation orientation, int action)
{
    const bool horizontal = orientation == Qt::Horizontal;
    QScrollBar* bar = horizontal ? horizontalScrollBar() : verticalScrollBar();
    int& current = horizontal ? FxCurrentScroll : FyCurrentScroll;
    const int maxScroll = horizontal ? FxMaxScroll : FyMaxScroll;
    const int lineStep = horizontal ? GetHorzLineStep() : GetVertLineStep();
    const int pageStep = horizontal ? GetHorzPageStep() : GetVertPageStep();
    int pos = current;
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub: pos = current - lineStep; break;
    case QAbstractSlider::SliderSingleStepAdd: pos = current + lineStep; break;
    case QAbstractSlider::SliderPageStepSub: pos = current - pageStep; break;
    case QAbstractSlider::SliderPageStepAdd: pos = current + pageStep; break;
    case QAbstractSlider::SliderMove: pos = bar->sliderPosition(); break;
    default: break;
    }
    pos = Min(maxScroll, Max(0, pos));
    // The slider applies its own step after this signal; make it land on ours.
    bar->setSliderPosition(pos);
    if (pos == current)
        return;
    current = pos;
    viewport()->repaint();
}

void TCustomScrollControl::WheelLineStep(int delta)
{
    verticalScrollBar()->triggerAction(
        delta <= 0 ? QAbstractSlider::SliderSingleStepAdd : QAbstractSlider::SliderSingleStepSub);
}

void TCustomScrollControl::scrollContentsBy(int, int)
{
    // A step repaints at once in ScrollAction; nothing more to schedule here.
}

void TCustomScrollControl::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    // Holds the area being repainted only while DrawContent runs; it is emptied on a throw too, so
    // no old area is left behind.
    FPaintRect = event->rect();
    try {
        DrawContent(painter, GetHorzScrollUnit() * FxCurrentScroll, GetVertScrollUnit() * FyCurrentScroll);
    } catch (...) {
        FPaintRect = QRect();
        throw;
    }
    FPaintRect = QRect();
}

void TCustomScrollControl::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // New ranges can show or hide a bar, which resizes the viewport and calls this again while the
    // update is under way.
    if (FUpdatingScrollBars)
        return;
    FUpdatingScrollBars = true;
    try {
        UpdateScrollBars();
    } catch (...) {
        FUpdatingScrollBars = false;
        throw;
    }
    FUpdatingScrollBars = false;
}

void TCustomScrollControl::mousePressEvent(QMouseEvent* event)
{
    QAbstractScrollArea::mousePressEvent(event);
    if (focusPolicy() != Qt::NoFocus)
        setFocus(Qt::MouseFocusReason);
}

void TCustomScrollControl::wheelEvent(QWheelEvent* event)
{
    // Subclasses turn the wheel into line steps; the base only takes the event.
    event->accept();
}
