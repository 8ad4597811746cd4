#include "no_hscroll_list_view.h"

#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>

TNoHScrollListView::TNoHScrollListView(QWidget* parent)
    : QTreeWidget(parent)
{
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    // Columns keep the widths they are given.
    header()->setStretchLastSection(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

bool TNoHScrollListView::event(QEvent* event)
{
    // Whatever changed the policy since, the next layout pass takes it away.
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize)
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return QTreeWidget::event(event);
}

void TNoHScrollListView::updateGeometries()
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QTreeWidget::updateGeometries();
}
