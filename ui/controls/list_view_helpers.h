#pragma once

#include <QRect>
#include <QVariant>

class QAbstractScrollArea;
class QListWidget;
class QTreeWidget;
class QTreeWidgetItem;
class TCollectionBase;
class TCollectionItem;

// The item's index in the collection; -1 when it is not there.
int CollectionIndexOf(const TCollectionBase& collection, const TCollectionItem* item);

// The index of the first item whose data (column 0, Qt::UserRole) is `data`;
// -1 when none.
int ListViewIndexOfData(const QTreeWidget* list, const QVariant& data);
int ListViewIndexOfData(const QListWidget* list, const QVariant& data);

// Exchanges two top-level items' contents: every column's text, data, check
// state and icon, and the flags. Indexes out of range change nothing.
void SwapListViewItems(QTreeWidget* list, int index1, int index2);
void SwapListViewItems(QListWidget* list, int index1, int index2);

// The viewport rectangle of a cell. With items: the cell of `item` (the label
// part for column 0). With none (`item` may then be null): the viewport with
// no columns, cut to the first column's width with one, else from the left
// edge to where the second column starts. False, with an empty rectangle,
// for an item of another list or a column the list does not have.
bool GetListItemCellRect(const QTreeWidget* list, const QTreeWidgetItem* item, int column, QRect& rect);

bool HasVerticalScrollBar(const QAbstractScrollArea* view);

// The widget property that marks a one-column list for AutoSizeSingleColumn.
inline constexpr char AutoSizeColumnProperty[] = "autoSizeColumn";

// For a list with exactly one column marked by AutoSizeColumnProperty: the
// column takes the list's width less four frame widths and the vertical bar
// when shown (never below 0). Other lists are left alone.
void AutoSizeSingleColumn(QTreeWidget* list);
