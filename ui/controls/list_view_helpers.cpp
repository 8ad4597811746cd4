/*
 * Small stateless helpers for lists made from tree and list widgets: finding a row by its user
 * data, exchanging two rows, measuring a cell and fitting a sole column to the view. Rows are
 * top-level items. An exchange moves contents and not the item objects, so an item pointer kept
 * across it shows the other row's data, and a row is better found again by its data.
 */
#include <ui/controls/list_view_helpers.h>

#include <model/collection.h>
#include <ui/controls/redraw_lock.h>

#include <QHeaderView>
#include <QListWidget>
#include <QScrollBar>
#include <QStyle>
#include <QTreeWidget>

#include <algorithm>

namespace {

// Exchanges two items' contents (every column and role, and the flags)
// through a temporary item, with the view's painting held back. Assignment
// tells the model nothing, so the rows are announced as changed afterwards.
template <typename TView, typename TItem>
void SwapItems(TView* list, TItem* first, TItem* second, int row1, int row2)
{
    {
        // The inner block ends the lock before the changes are announced below.
        const TRedrawLock redraw(list, TRedrawLock::reNone);
        TItem temporary(*first);
        *first = *second;
        *second = temporary;
    }
    // The base class pointer is needed: columnCount() is private in Qt's list models. For a list
    // widget the last column is 0.
    QAbstractItemModel* model = list->model();
    const int lastColumn = model->columnCount() - 1;
    for (const int row : {row1, row2})
        emit model->dataChanged(model->index(row, 0), model->index(row, lastColumn));
}

} // namespace

int CollectionIndexOf(const TCollectionBase& collection, const TCollectionItem* item)
{
    return item ? collection.IndexOfItem(item) : -1;
}

// With duplicates the topmost row wins. An invalid QVariant matches the first row that has no data
// set.
int ListViewIndexOfData(const QTreeWidget* list, const QVariant& data)
{
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->data(0, Qt::UserRole) == data)
            return i;
    return -1;
}

int ListViewIndexOfData(const QListWidget* list, const QVariant& data)
{
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->data(Qt::UserRole) == data)
            return i;
    return -1;
}

void SwapListViewItems(QTreeWidget* list, int index1, int index2)
{
    const int count = list->topLevelItemCount();
    // Out-of-range rows are ignored, so moving row 0 up, to -1, does nothing.
    if (index1 == index2 || index1 < 0 || index2 < 0 || index1 >= count || index2 >= count)
        return;
    SwapItems(list, list->topLevelItem(index1), list->topLevelItem(index2), index1, index2);
}

void SwapListViewItems(QListWidget* list, int index1, int index2)
{
    const int count = list->count();
    if (index1 == index2 || index1 < 0 || index2 < 0 || index1 >= count || index2 >= count)
        return;
    SwapItems(list, list->item(index1), list->item(index2), index1, index2);
}

bool GetListItemCellRect(const QTreeWidget* list, const QTreeWidgetItem* item, int column, QRect& rect)
{
    rect = QRect();
    const int columns = list->columnCount();
    // An empty list has no item to measure, so item and column are ignored and the result spans
    // the viewport's height. With several columns it ends one pixel before the section shown
    // second: if that starts at 120, the right edge is 119.
    if (list->topLevelItemCount() == 0) {
        rect = list->viewport()->rect();
        if (columns == 1)
            rect.setWidth(list->columnWidth(0));
        else if (columns > 1)
            rect.setRight(list->header()->sectionViewportPosition(list->header()->logicalIndex(1)) - 1);
        return true;
    }
    if (!item || item->treeWidget() != list || column < 0 || column >= columns)
        return false;
    rect = list->visualItemRect(item);
    // Takes the column's own index and returns its current place, so dragged or scrolled columns
    // are measured correctly.
    const int left = list->header()->sectionViewportPosition(column);
    rect.setLeft(left);
    rect.setWidth(list->columnWidth(column));
    if (column == 0) {
        // The label: the cell less the indentation of nested items.
        const QRect cell = list->visualRect(list->indexFromItem(const_cast<QTreeWidgetItem*>(item), 0));
        // Moves only the left edge, so it must follow setWidth: a 100 wide column with 20 of
        // indentation leaves 80.
        rect.setLeft(cell.left());
    }
    return true;
}

bool HasVerticalScrollBar(const QAbstractScrollArea* view)
{
    // Relative to the view, so the answer also holds while the window itself is still hidden.
    return view->verticalScrollBar()->isVisibleTo(view);
}

void AutoSizeSingleColumn(QTreeWidget* list)
{
    // Works only on lists that opt in through the property.
    if (list->columnCount() != 1 || !list->property(AutoSizeColumnProperty).toBool())
        return;
    const int edge = list->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, list);
    // A 300 wide list with a frame of 1 and a 17 wide scroll bar gets a column of 300 - 4 - 17 =
    // 279.
    int width = list->width() - 4 * edge;
    if (HasVerticalScrollBar(list))
        width -= list->verticalScrollBar()->width();
    list->setColumnWidth(0, std::max(0, width));
}
