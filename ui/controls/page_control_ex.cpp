/*
 * Lets a host write tab captions over tabs drawn by the style, and highlights the tab under the
 * mouse. Mouse events feed UpdateHotTabIndex, which stores the hot tab and requests repaints;
 * paintEvent then reads that index. Without a hook, or with another tab shape, painting falls back
 * to QTabBar.
 */
#include <ui/controls/page_control_ex.h>

#include <QMouseEvent>
#include <QStyleOptionTab>
#include <QStylePainter>

TTabBarEx::TTabBarEx(QWidget* parent) : QTabBar(parent)
{
    // Without tracking, move events arrive only while a button is held, and the hot tab would not
    // follow a plain hover.
    setMouseTracking(true);
}

bool TTabBarEx::ThemedOwnerDraw() const
{
    return OnDrawTab && shape() == QTabBar::RoundedNorth;
}

void TTabBarEx::UpdateHotTabIndex(QPoint pos)
{
    const int index = rect().contains(pos) ? tabAt(pos) : -1;
    if (index == FHotTabIndex)
        return;
    // Uses the stored rectangle, not tabRect() of the old index, so the area last marked hot is
    // repainted even if the tabs have changed since.
    if (!FHotTabRect.isEmpty())
        update(FHotTabRect);
    FHotTabIndex = index;
    FHotTabRect = index >= 0 ? tabRect(index) : QRect();
    if (!FHotTabRect.isEmpty())
        update(FHotTabRect);
}

void TTabBarEx::mouseMoveEvent(QMouseEvent* event)
{
    QTabBar::mouseMoveEvent(event);
    UpdateHotTabIndex(event->position().toPoint());
}

void TTabBarEx::enterEvent(QEnterEvent* event)
{
    QTabBar::enterEvent(event);
    UpdateHotTabIndex(event->position().toPoint());
}

void TTabBarEx::leaveEvent(QEvent* event)
{
    QTabBar::leaveEvent(event);
    // This point lies outside the bar, so the hot index becomes -1.
    UpdateHotTabIndex({-1, -1});
}

// The style draws every tab's shape, the selected one last so it overlaps
// its neighbours; the host then writes each caption.
void TTabBarEx::paintEvent(QPaintEvent* event)
{
    if (!ThemedOwnerDraw()) {
        QTabBar::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    const auto drawTab = [&](int index) {
        QStyleOptionTab option;
        initStyleOption(&option, index);
        const bool selected = index == currentIndex();
        // The hover flag is set from the tracked index alone, replacing whatever initStyleOption
        // left; the selected tab is never shown as hot.
        if (index == FHotTabIndex && !selected)
            option.state |= QStyle::State_MouseOver;
        else
            option.state &= ~QStyle::State_MouseOver;
        painter.drawControl(QStyle::CE_TabBarTabShape, option);
        // Font, pen or clip changes made by the host end with this tab.
        painter.save();
        painter.setFont(font());
        painter.setPen(palette().color(QPalette::WindowText));
        OnDrawTab(painter, index, option.rect, selected);
        painter.restore();
    };
    for (int i = 0; i < count(); ++i)
        if (i != currentIndex() && event->region().intersects(tabRect(i)))
            drawTab(i);
    // Drawn without a region test, since repainting a neighbour may have covered its overlapping
    // edge. The index is -1 when there are no tabs.
    if (currentIndex() >= 0)
        drawTab(currentIndex());
}

TPageControlEx::TPageControlEx(QWidget* parent) : QTabWidget(parent), FTabBar(new TTabBarEx(this))
{
    // QTabWidget requires its bar to be replaced before any page is added, hence in the
    // constructor.
    setTabBar(FTabBar);
}

void TPageControlEx::SetOnDrawTab(TDrawTabEvent handler)
{
    // An empty handler returns the bar to Qt's own painting. Assigning the bar's hook directly
    // would not request the repaint.
    FTabBar->OnDrawTab = std::move(handler);
    FTabBar->update();
}
