// Marked tabs: an orange tab for a page that needs the user's eye.

#include "marked_tabs.h"

#include <ui/controls/visual_styles.h>

#include <QPainter>
#include <QTabWidget>
#include <QVariant>

// The mark lives in a dynamic property of the page itself, so it follows the page when tabs are
// reordered. A null page is ignored.
void SetPageMarked(QWidget* page, bool marked)
{
    if (page)
        page->setProperty(MarkedPageProperty, marked ? 1 : 0);
}

bool IsPageMarked(const QWidget* page)
{
    // A page that was never marked has no such property, which reads as 0 and so as unmarked.
    return page && page->property(MarkedPageProperty).toInt() != 0;
}

bool MarkedTabsShown()
{
    return ActiveStyleName() != QLatin1String(SystemStyleName);
}

void PaintTabCaption(QPainter& painter, const QTabWidget& tabs, int index, const QRect& rect, bool selected)
{
    QRect tab = rect;
    // The active tab reaches one pixel into its page.
    if (selected)
        tab.setBottom(tab.bottom() - 1);
    const bool marked = IsPageMarked(tabs.widget(index)) && MarkedTabsShown();
    if (marked)
        painter.fillRect(tab, MarkedTabColor);
    painter.setPen(marked ? QColor(Qt::white) : tabs.palette().color(QPalette::WindowText));
    const int textHeight = painter.fontMetrics().height();
    // For a tab 21 high and text 13 high the margin is 4, so the caption starts 8 right and 4
    // down.
    const int margin = (tab.height() - textHeight) / 2;
    painter.drawText(QRect(tab.left() + 2 * margin, tab.top() + margin, tab.width() - 2 * margin, textHeight),
                     Qt::AlignLeft | Qt::AlignVCenter, tabs.tabText(index));
}
