/*
 * Extends Qt's tree widget into a flat list with its own check states, column sorting, custom
 * font, grid lines and stored column layout. Rows are top-level items that keep their check state
 * under CheckStateRole and their attached object under Qt::UserRole, both in column 0; the
 * delegate asks the list for a row's font and box position. A header click sets the sort order,
 * which sorts through SortBy if AutoSort is on and then tells the host. The first show queues
 * ListViewReady, which loads the layout; the destructor stores it only once that has run.
 */
#include <ui/controls/list_view_ex.h>

#include <ui/controls/list_view_ex_data.h>

#include <model/format_settings.h>
#include <model/text_utils.h>

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>
#include <numeric>

namespace {

// Sizes for checks and grid lines.
constexpr int CheckMargin = 2;
// A column chosen back into view from the chooser is this wide.
constexpr int ShownColumnWidth = 100;
// Columns this narrow or narrower count as hidden in the chooser.
constexpr int HiddenColumnWidth = 3;

} // namespace

// Draws the check state before the caption, the item's font and text asked of the host.
class TListViewExDelegate final : public QStyledItemDelegate {
public:
    explicit TListViewExDelegate(TCustomListViewEx* list)
        : QStyledItemDelegate(list)
        , FList(list)
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem cell = option;
        if (index.column() == 0 && FList->CheckBoxesEx()) {
            QTreeWidgetItem* item = FList->itemFromIndex(index);
            // A row that never got a state reads as 0 here and draws as an enabled, empty box, the
            // same as state 1.
            const int state = item ? item->data(0, TCustomListViewEx::CheckStateRole).toInt() : 1;
            QStyleOptionButton box;
            box.rect = FList->CheckIndicatorRect(item);
            box.state = QStyle::State_Enabled;
            box.state |= (state == 2 || state == 4) ? QStyle::State_On : QStyle::State_Off;
            // Grayed states draw the box greyed.
            if (state == 3 || state == 4)
                box.state &= ~QStyle::State_Enabled;
            FList->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, FList);
            // The caption starts after the box: with the box at 2 and 13 wide, its right edge is
            // 14 and the caption begins at 17. CheckIndicatorRect serves the mouse test too, so
            // the drawn box and the clickable one stay the same.
            cell.rect.setLeft(box.rect.right() + CheckMargin + 1);
        }
        QStyledItemDelegate::paint(painter, cell, index);
    }

protected:
    // The base class calls this both for painting and for size hints, so the host's OnGetItemText
    // runs often and should be quick. It receives the stored text and may replace it for display
    // only; the item itself keeps its text, which is also what sorting reads.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        QTreeWidgetItem* item = FList->itemFromIndex(index);
        if (!item)
            return;
        const int row = FList->indexOfTopLevelItem(item);
        option->font = FList->ItemFont(row);
        // The colour goes with the custom font: a row whose font equals the list's own keeps the
        // normal text colour.
        if (option->font != FList->font() && FList->CustomFontColor.isValid())
            option->palette.setColor(QPalette::Text, FList->CustomFontColor);
        if (FList->OnGetItemText) {
            QString text = option->text;
            FList->OnGetItemText(FList, item, index.column(), text);
            option->text = text;
        }
    }

private:
    TCustomListViewEx* FList;
};

TCustomListViewEx::TCustomListViewEx(QWidget* parent)
    : QTreeWidget(parent)
{
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    // Rows are ordered by SortBy alone; the tree's built-in sorting would rearrange them by its
    // own comparison.
    setSortingEnabled(false);
    setAllColumnsShowFocus(true);
    // A view does not take ownership of its delegate; this one is deleted as a child of the list
    // passed to its constructor.
    setItemDelegate(new TListViewExDelegate(this));
    header()->setSectionsClickable(true);
    header()->setSectionsMovable(false);
    header()->setStretchLastSection(false);
    // Narrow and hidden (zero-width) columns must keep the width they are given.
    header()->setMinimumSectionSize(0);
    header()->setContextMenuPolicy(Qt::CustomContextMenu);
    // Mouse events of a scroll area arrive at its viewport, so the filter that tracks presses on
    // the header has to sit there.
    header()->viewport()->installEventFilter(this);
    connect(header(), &QHeaderView::sectionClicked, this, [this](int column) { HeaderClicked(column); });
    connect(header(), &QWidget::customContextMenuRequested, this,
        [this](const QPoint& pos) { ShowColumnMenu(header()->mapToGlobal(pos)); });
    // Only the user's dragging of a divider counts as resizing.
    connect(header(), &QHeaderView::sectionResized, this, [this](int column, int, int newSize) {
        if (!FHeaderPressed)
            return;
        // The first size change after a press opens the drag and announces it once. The matching
        // end comes from eventFilter when the button is released.
        if (!FResizing) {
            FResizing = true;
            FResizedColumn = column;
            if (OnColumnBeginResize)
                OnColumnBeginResize(this, column);
        }
        if (OnColumnResizing)
            OnColumnResizing(this, column, newSize);
    });
    connect(header(), &QHeaderView::sectionHandleDoubleClicked, this, [this](int column) {
        if (OnColumnResized)
            OnColumnResized(this, column);
    });
    // The control's font in the grey-text colour, bold and underlined.
    FCustomFont = font();
    FCustomFont.setBold(true);
    FCustomFont.setUnderline(true);
    CustomFontColor = palette().color(QPalette::Disabled, QPalette::Text);
}

TCustomListViewEx::~TCustomListViewEx()
{
    // A list that never became ready has not loaded its layout, and storing now would replace the
    // saved one with the initial widths.
    if (FReady && ShouldStoreLayout())
        StoreLayout();
}

void TCustomListViewEx::SetSortOrder(int column, bool ascending)
{
    // Setting the order already in force neither sorts again nor raises the event.
    if (column == FSortColumn && ascending == FSortAscending)
        return;
    FSortColumn = column;
    FSortAscending = ascending;
    SortOrderChanged();
}

void TCustomListViewEx::SortOrderChanged()
{
    // The host hears of the change last, when the indicator and, with AutoSort, the rows already
    // follow the new order.
    UpdateSortIndicator();
    if (AutoSort)
        Sort(true);
    if (OnSortOrderChanged)
        OnSortOrderChanged(this);
}

void TCustomListViewEx::UpdateSortIndicator()
{
    // A sort column may be unset or lie beyond the present columns; the arrow is then hidden
    // instead of pointing at a missing section.
    const bool shown = ShowSortHeader && FSortColumn >= 0 && FSortColumn < columnCount();
    header()->setSortIndicatorShown(shown);
    if (shown)
        header()->setSortIndicator(FSortColumn, FSortAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
    header()->viewport()->update();
}

void TCustomListViewEx::HeaderClicked(int column)
{
    if (column == FSortColumn)
        SetSortOrder(column, !FSortAscending);
    else
        SetSortOrder(column, true);
    // The header moves its indicator by itself on a click; ours is the one shown.
    UpdateSortIndicator();
}

TSortFormat TCustomListViewEx::GetSortFormat(int column)
{
    // Text is the default, and the host's handler overrides it by changing the format passed to
    // it.
    TSortFormat format = sfText;
    if (OnGetSortFormat)
        OnGetSortFormat(this, column, format);
    return format;
}

void TCustomListViewEx::DoListViewReady()
{
    if (OnListViewReady)
        OnListViewReady(this);
}

// This body calls all pairs equal, and as SortBy sorts stably, sfFullCustom then leaves the rows
// in their order.
void TCustomListViewEx::CompareItems(int, QTreeWidgetItem*, QTreeWidgetItem*, int& result)
{
    result = 0;
}

void TCustomListViewEx::Sort(bool makeVisible)
{
    if (FSortColumn < 0)
        return;
    SortBy(GetSortFormat(FSortColumn));
    if (makeVisible && currentItem())
        scrollToItem(currentItem());
}

void TCustomListViewEx::SortColumnAsText()
{
    SortBy(sfText);
}

void TCustomListViewEx::SortColumnAsDateTime()
{
    SortBy(sfDateTime);
}

void TCustomListViewEx::SortColumnAsIntNums()
{
    SortBy(sfNumericInteger);
}

void TCustomListViewEx::SortColumnCustom()
{
    // Without a handler this leaves the rows alone, whereas Sort with sfCustom and no handler
    // falls back to the captions.
    if (OnSortCompare)
        SortBy(sfCustom);
}

int TCustomListViewEx::CompareCaptions(const QTreeWidgetItem* item1, const QTreeWidgetItem* item2) const
{
    return QString::localeAwareCompare(item1->text(0), item2->text(0));
}

// Sorts in three steps: read the keys, order them, then put the same item objects back in the new
// order. Items are moved and not copied, so pointers held by the host stay valid.
void TCustomListViewEx::SortBy(TSortFormat format)
{
    const int count = topLevelItemCount();
    if (count < 2)
        return;
    // Every item's sort key is read once; a missing sub-item is empty text.
    struct TKey {
        QTreeWidgetItem* Item;
        QString Text;
        double Number;
    };
    std::vector<TKey> keys;
    keys.reserve(static_cast<size_t>(count));
    const TFormatSettings settings = DefaultFormatSettings();
    for (int i = 0; i < count; ++i) {
        QTreeWidgetItem* item = topLevelItem(i);
        const QString text = GetItemCol(item, FSortColumn);
        double number = 0;
        // Text that does not parse counts as 0 and so sorts together with real zeros.
        if (format == sfNumericInteger)
            number = StrToLeadingIntDef(text, 0);
        else if (format == sfDateTime)
            number = StrToDateTimeDef(text, 0, settings);
        keys.push_back({item, text, number});
    }
    const int column = FSortColumn;
    const int sign = FSortAscending ? 1 : -1;
    const auto compare = [&](const TKey& a, const TKey& b) -> int {
        int result = 0;
        switch (format) {
        case sfText:
            // In column 0 the text is the caption itself, so the comparison below does the whole
            // job.
            if (column > 0)
                result = QString::localeAwareCompare(a.Text, b.Text);
            if (result == 0)
                result = CompareCaptions(a.Item, b.Item);
            break;
        case sfDateTime:
            result = a.Number < b.Number ? -1 : a.Number > b.Number ? 1 : 0;
            if (result == 0 && column > 0)
                result = CompareCaptions(a.Item, b.Item);
            break;
        case sfNumericInteger:
            result = a.Number < b.Number ? -1 : a.Number > b.Number ? 1 : 0;
            if (result == 0 && column > 0)
                result = CompareCaptions(a.Item, b.Item);
            break;
        case sfCustom:
            if (OnSortCompare)
                OnSortCompare(this, column, a.Item, b.Item, result);
            if (result == 0)
                result = CompareCaptions(a.Item, b.Item);
            break;
        case sfFullCustom:
            CompareItems(column, a.Item, b.Item, result);
            break;
        }
        // Descending order negates the result, tie-break by caption included. Rows that still
        // compare equal keep their present order in both directions, as the sort is stable.
        return sign * result;
    };
    std::stable_sort(keys.begin(), keys.end(), [&](const TKey& a, const TKey& b) { return compare(a, b) < 0; });

    // Re-seat the items in their new order, keeping selection and current item.
    QList<QTreeWidgetItem*> selected = selectedItems();
    QTreeWidgetItem* current = currentItem();
    // Only the list's own signals are held back, so the host sees no selection changes while rows
    // are out of the tree. The model is a separate object and still tells the view about the
    // moves.
    const bool blocked = blockSignals(true);
    invisibleRootItem()->takeChildren();
    QList<QTreeWidgetItem*> ordered;
    ordered.reserve(count);
    for (const TKey& key : keys)
        ordered.append(key.Item);
    addTopLevelItems(ordered);
    // NoUpdate moves the current item without touching the selection, which the loop below
    // restores.
    if (current)
        setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
    for (QTreeWidgetItem* item : selected)
        item->setSelected(true);
    blockSignals(blocked);
}

void TCustomListViewEx::SetCheckBoxesEx(bool on)
{
    if (on == FCheckBoxesEx)
        return;
    FCheckBoxesEx = on;
    // Only rows without a state get the unchecked one. Switching the boxes off and on again
    // therefore keeps earlier checks.
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (!topLevelItem(i)->data(0, CheckStateRole).isValid())
            topLevelItem(i)->setData(0, CheckStateRole, 1);
    viewport()->update();
}

// States are 1 unchecked, 2 checked, 3 unchecked and grayed, 4 checked and grayed. A missing row
// gives 0, and a row with no state or one outside that range counts as 1.
int TCustomListViewEx::CheckState(int index) const
{
    const QTreeWidgetItem* item = topLevelItem(index);
    if (!item)
        return 0;
    const int state = item->data(0, CheckStateRole).toInt();
    return state >= 1 && state <= 4 ? state : 1;
}

void TCustomListViewEx::SetCheckState(int index, int state)
{
    if (QTreeWidgetItem* item = topLevelItem(index))
        item->setData(0, CheckStateRole, state);
}

bool TCustomListViewEx::GetChecked(int index) const
{
    const int state = CheckState(index);
    return state == 2 || state == 4;
}

bool TCustomListViewEx::GetGrayed(int index) const
{
    const int state = CheckState(index);
    return state == 3 || state == 4;
}

void TCustomListViewEx::SetChecked(int index, bool checked)
{
    // The other half of the state is read first and kept: checking a row in state 3 gives 4, not
    // 2.
    const bool grayed = GetGrayed(index);
    SetCheckState(index, checked ? (grayed ? 4 : 2) : (grayed ? 3 : 1));
}

void TCustomListViewEx::SetGrayed(int index, bool grayed)
{
    // The check is kept: graying a row in state 2 gives 4, and clearing the gray brings back 2.
    const bool checked = GetChecked(index);
    SetCheckState(index, grayed ? (checked ? 4 : 3) : (checked ? 2 : 1));
}

void TCustomListViewEx::CycleItem(QTreeWidgetItem* item)
{
    const int index = indexOfTopLevelItem(item);
    const int state = CheckState(index);
    // Goes 1, 2, 1, or with AllowGrayed 1, 2, 4, 1. State 3 is not part of the cycle and goes to
    // 1.
    SetCheckState(index, state == 1 ? 2 : state == 2 ? (AllowGrayed ? 4 : 1) : 1);
}

// Only the first selected row is cycled; the other selected rows take its new state. A mixed
// selection thus becomes uniform instead of having each row flipped.
void TCustomListViewEx::ToggleCheck()
{
    const int first = SelectedIndex();
    if (first < 0)
        return;
    if (OnBeforeToggle)
        OnBeforeToggle(this);
    // The destructor raises OnAfterToggle on leaving the function, even through an exception, so
    // each OnBeforeToggle gets its counterpart.
    struct TAfter {
        TCustomListViewEx* List;
        ~TAfter()
        {
            if (List->OnAfterToggle)
                List->OnAfterToggle(List);
        }
    } after{this};
    CycleItem(topLevelItem(first));
    const int state = CheckState(first);
    for (int i = first + 1; i < topLevelItemCount(); ++i)
        if (topLevelItem(i)->isSelected())
            SetCheckState(i, state);
}

bool TCustomListViewEx::IsCheck() const
{
    if (!FCheckBoxesEx)
        return false;
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (GetChecked(i))
            return true;
    return false;
}

QRect TCustomListViewEx::CheckIndicatorRect(const QTreeWidgetItem* item) const
{
    if (!item)
        return {};
    const QRect cell = visualItemRect(item);
    const int side = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this);
    // The section position already includes horizontal scrolling, so the box moves with column 0.
    // Vertically it is centred: a box of 13 in a row of 20 starts 3 below the row's top.
    const int left = header()->sectionViewportPosition(0) + CheckMargin;
    return QRect(left, cell.top() + (cell.height() - side) / 2, side, side);
}

bool TCustomListViewEx::IsOnCheckIndicator(const QTreeWidgetItem* item, const QPoint& pos) const
{
    return item && CheckIndicatorRect(item).contains(pos);
}

void TCustomListViewEx::SetGridStyle(TGridStyle style)
{
    if (style != FGridStyle) {
        FGridStyle = style;
        viewport()->update();
    }
}

void TCustomListViewEx::SetCustomFont(const QFont& font)
{
    FCustomFont = font;
    // A font that is not in use changes nothing on screen.
    if (FWhenUseCustomFont != ufNever)
        viewport()->update();
}

void TCustomListViewEx::SetWhenUseCustomFont(TWhenUseFont when)
{
    if (when != FWhenUseCustomFont) {
        FWhenUseCustomFont = when;
        viewport()->update();
    }
}

QFont TCustomListViewEx::ItemFont(int index) const
{
    // With the boxes off there is no state to choose by, so the list's font applies to all rows.
    if (!FCheckBoxesEx || FWhenUseCustomFont == ufNever || index < 0)
        return font();
    const bool checked = GetChecked(index);
    if ((checked && FWhenUseCustomFont == ufWhenChecked) || (!checked && FWhenUseCustomFont == ufWhenUnchecked)) {
        // The custom font follows the control's name and size.
        QFont custom = FCustomFont;
        custom.setFamilies(font().families());
        custom.setPointSizeF(font().pointSizeF());
        return custom;
    }
    return font();
}

int TCustomListViewEx::SelectedIndex() const
{
    // Searches from the top, so with several rows selected the result is the uppermost one.
    // Callers such as DeleteSelected and CanUp rely on that.
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (topLevelItem(i)->isSelected())
            return i;
    return -1;
}

QVariant TCustomListViewEx::SelectedObject() const
{
    return GetObject(SelectedIndex());
}

QVariant TCustomListViewEx::GetObject(int index) const
{
    // An index of -1 finds no item, so having no selection gives an invalid variant and needs no
    // check by the caller.
    const QTreeWidgetItem* item = topLevelItem(index);
    return item ? item->data(0, Qt::UserRole) : QVariant();
}

void TCustomListViewEx::SelectItem(QTreeWidgetItem* item)
{
    clearSelection();
    if (!item)
        return;
    item->setSelected(true);
    // The row is already selected; NoUpdate keeps the move of the current item from changing that
    // again.
    setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
    scrollToItem(item);
}

void TCustomListViewEx::SelectIndex(int index)
{
    if (index < 0) {
        clearSelection();
        return;
    }
    const int count = topLevelItemCount();
    if (count == 0)
        return;
    // An index past the end selects the last row: 5 in a list of three selects row 2.
    SelectItem(topLevelItem(std::min(index, count - 1)));
}

bool TCustomListViewEx::SelectObject(const QVariant& object)
{
    QTreeWidgetItem* item = FindObject(object);
    if (!item) {
        clearSelection();
        return false;
    }
    SelectItem(item);
    return true;
}

QTreeWidgetItem* TCustomListViewEx::FindObject(const QVariant& object) const
{
    // Rows without an object hold an invalid variant too, so a search for nothing would otherwise
    // match the first of them.
    if (!object.isValid() || object.isNull())
        return nullptr;
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (topLevelItem(i)->data(0, Qt::UserRole) == object)
            return topLevelItem(i);
    return nullptr;
}

TListPos TCustomListViewEx::SaveListPos() const
{
    const int index = SelectedIndex();
    return index < 0 ? TListPos() : TListPos{index, GetObject(index)};
}

void TCustomListViewEx::RestoreListPos(const TListPos& pos, bool forceFirst)
{
    // The object wins over the position, as it finds its row even after sorting or refilling. The
    // saved index serves only when the object is gone, and SelectIndex limits it to the rows there
    // are.
    if (FindObject(pos.Obj)) {
        SelectObject(pos.Obj);
        return;
    }
    SelectIndex(pos.Index < 0 && forceFirst ? 0 : pos.Index);
}

void TCustomListViewEx::DeleteSelected(bool freeObject)
{
    const int first = SelectedIndex();
    if (first < 0)
        return;
    // Going backwards keeps the indexes still to be visited valid after a removal. No row above
    // first is selected, so the loop can end there.
    for (int i = topLevelItemCount() - 1; i >= first; --i) {
        if (!topLevelItem(i)->isSelected())
            continue;
        // A taken item belongs to the caller. The host gets its object while the item still
        // exists, and the item is deleted afterwards.
        QTreeWidgetItem* item = takeTopLevelItem(i);
        if (freeObject && OnFreeObject)
            OnFreeObject(item->data(0, Qt::UserRole));
        delete item;
    }
    // The row that followed the first deleted one may now stand at this index; when the end of the
    // list was deleted, the new last row is selected.
    SelectIndex(first);
}

void TCustomListViewEx::DeleteItem(QTreeWidgetItem* item)
{
    if (!item)
        return;
    // A selected item takes the whole selection with it, and its object is not passed to
    // OnFreeObject.
    if (item->isSelected()) {
        DeleteSelected(false);
        return;
    }
    delete takeTopLevelItem(indexOfTopLevelItem(item));
}

void TCustomListViewEx::ItemObjPosChanged(QTreeWidgetItem* item, int newIndex)
{
    const int index = indexOfTopLevelItem(item);
    if (index < 0 || newIndex < 0 || newIndex >= topLevelItemCount() || newIndex == index)
        return;
    const bool selected = item->isSelected();
    takeTopLevelItem(index);
    // The index counts rows after the removal: moving row 1 of five to 4 leaves four rows and
    // appends the item. Taking an item out drops its selection, which is why it was noted before.
    insertTopLevelItem(newIndex, item);
    if (selected)
        SelectItem(item);
}

bool TCustomListViewEx::CanUp() const
{
    return SelectedIndex() > 0;
}

bool TCustomListViewEx::CanDown() const
{
    const int count = topLevelItemCount();
    // One selected row can go down unless it is the last: of three rows, 0 and 1 can and 2 cannot.
    // With several selected, it is enough that the last row is not among them.
    if (selectedItems().size() < 2) {
        const int index = SelectedIndex();
        return index >= 0 && index <= count - 2;
    }
    return count > 1 && !topLevelItem(count - 1)->isSelected();
}

void TCustomListViewEx::SelectAll()
{
    if (selectionMode() == QAbstractItemView::ExtendedSelection || selectionMode() == QAbstractItemView::MultiSelection)
        selectAll();
}

bool TCustomListViewEx::EditSelected()
{
    const int index = SelectedIndex();
    if (index < 0)
        return false;
    QTreeWidgetItem* item = topLevelItem(index);
    if (!(item->flags() & Qt::ItemIsEditable))
        return false;
    editItem(item, 0);
    // The view may refuse to open an editor, so success is judged by its state after the request.
    return state() == QAbstractItemView::EditingState;
}

void TCustomListViewEx::RedrawItem(QTreeWidgetItem* item)
{
    if (item)
        viewport()->update(visualItemRect(item));
}

void TCustomListViewEx::RedrawSelectedItem()
{
    RedrawItem(topLevelItem(SelectedIndex()));
}

void TCustomListViewEx::RefreshView()
{
    setUpdatesEnabled(false);
    // Clearing deletes the items, so pointers to them held by the host are invalid from here on.
    // Their objects are not passed to OnFreeObject.
    clear();
    if (OnRefreshAddItems)
        OnRefreshAddItems(this);
    // Sorts whenever a sort column is set, whatever AutoSort says, and before selecting, so that
    // the selection is made in the final order.
    if (FSortColumn >= 0)
        Sort(true);
    SelectFirst();
    setUpdatesEnabled(true);
}

QString TCustomListViewEx::GetItemCol(const QTreeWidgetItem* item, int column) const
{
    if (!item || column < 0)
        return {};
    // An item has as many sub-items as texts after its caption.
    return column < item->columnCount() ? item->text(column) : QString();
}

// Returns whether the text was written: false for a column the list does not have or for text that
// is already there. forceUpdate writes equal text as well.
bool TCustomListViewEx::SetItemCol(QTreeWidgetItem* item, int column, const QString& value, bool forceUpdate)
{
    if (!item || column < 0 || column >= columnCount())
        return false;
    if (column < item->columnCount() || column == 0) {
        if (!forceUpdate && item->text(column) == value)
            return false;
        item->setText(column, value);
        return true;
    }
    // Empty sub-items up to the column, then the text.
    for (int missing = item->columnCount(); missing < column; ++missing)
        item->setText(missing, QString());
    item->setText(column, value);
    return true;
}

QRect TCustomListViewEx::ColumnRect(const QTreeWidgetItem* item, int column) const
{
    if (item) {
        const QRect row = visualItemRect(item);
        return QRect(header()->sectionViewportPosition(column), row.top(), header()->sectionSize(column), row.height());
    }
    // Without an item the column argument is not used; the result is the area of the first column
    // over the full height of the view. With several columns it ends where column 1 begins.
    const QRect client = viewport()->rect();
    if (columnCount() == 0)
        return client;
    if (columnCount() == 1)
        return QRect(client.left(), client.top(), std::min(client.width(), header()->sectionSize(0)), client.height());
    return QRect(client.left(), client.top(), header()->sectionViewportPosition(1) - client.left(), client.height());
}

QRect TCustomListViewEx::ColumnRect(int index, int column) const
{
    return ColumnRect(topLevelItem(index), column);
}

QList<int> TCustomListViewEx::GetColumnOrder() const
{
    QList<int> order;
    // The list is indexed by visible position and holds column numbers: with the last of three
    // columns dragged to the front it is 2, 0, 1.
    for (int visual = 0; visual < columnCount(); ++visual)
        order.append(header()->logicalIndex(visual));
    return order;
}

bool TCustomListViewEx::FullDrag() const
{
    return header()->sectionsMovable();
}

void TCustomListViewEx::SetFullDrag(bool on)
{
    header()->setSectionsMovable(on);
}

QMenu* TCustomListViewEx::ColumnMenu()
{
    if (!FColPopup)
        FColPopup = new QMenu(this);
    // The menu is refilled at each call so that captions and ticks match the columns as they are
    // now. Clearing deletes the old actions and their connections with them.
    FColPopup->clear();
    for (int column = 0; column < columnCount(); ++column) {
        QAction* action = FColPopup->addAction(headerItem()->text(column));
        action->setCheckable(true);
        action->setChecked(columnWidth(column) > HiddenColumnWidth);
        connect(action, &QAction::triggered, this, [this, column] {
            // The width is read when the entry is chosen, not when the menu was built. A column 3
            // wide or less grows to 100 and a wider one goes to 0, so its former width is not
            // remembered.
            const int width = columnWidth(column);
            setColumnWidth(column, width < 0 || width > HiddenColumnWidth ? 0 : ShownColumnWidth);
        });
    }
    return FColPopup;
}

void TCustomListViewEx::ShowColumnMenu(const QPoint& globalPos)
{
    if (!AutoColSetup || columnCount() == 0)
        return;
    ColumnMenu()->popup(globalPos);
}

void TCustomListViewEx::keyPressEvent(QKeyEvent* event)
{
    // While a caption is being edited, or with a modifier held, space goes on to the base class.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier && FCheckBoxesEx
        && state() != QAbstractItemView::EditingState) {
        ToggleCheck();
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void TCustomListViewEx::mousePressEvent(QMouseEvent* event)
{
    QTreeWidgetItem* item = itemAt(event->position().toPoint());
    if (FCheckBoxesEx && IsOnCheckIndicator(item, event->position().toPoint())) {
        // With multiple selection an existing selection is left as it is; otherwise the clicked
        // row becomes the selected one. The base class is not called, as its handling of the press
        // would change the selection.
        if (!(selectionMode() != QAbstractItemView::SingleSelection && HasSelection()))
            SelectItem(item);
        setFocus();
        // Unlike ToggleCheck, a click changes just this row and raises neither toggle event.
        CycleItem(item);
        event->accept();
        return;
    }
    QTreeWidget::mousePressEvent(event);
}

void TCustomListViewEx::showEvent(QShowEvent* event)
{
    QTreeWidget::showEvent(event);
    if (!FReadyQueued) {
        // The flag makes this happen for the first show only. The queued call runs from the event
        // loop, after the current show handling has returned.
        FReadyQueued = true;
        QMetaObject::invokeMethod(this, &TCustomListViewEx::ListViewReady, Qt::QueuedConnection);
    }
}

void TCustomListViewEx::ListViewReady()
{
    if (FReady)
        return;
    // From here on the destructor may store the layout. The host is told last, when the stored
    // layout has been applied.
    FReady = true;
    if (ShouldStoreLayout())
        LoadListViewLayout(Key, LayoutSection(), *this, objectName(), LayoutStore);
    UpdateSortIndicator();
    DoListViewReady();
}

void TCustomListViewEx::scrollContentsBy(int dx, int dy)
{
    // The view scrolls first, so that handlers read the new scroll positions.
    QTreeWidget::scrollContentsBy(dx, dy);
    if (dy != 0 && OnVScrolled)
        OnVScrolled(this);
    if (dx != 0 && OnHScrolled)
        OnHScrolled(this);
}

bool TCustomListViewEx::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == header()->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) {
            FHeaderPressed = true;
            FResizing = false;
        } else if (event->type() == QEvent::MouseButtonRelease) {
            // The flag is copied and cleared before the handler runs, so the drag is already over
            // if the handler sets column widths itself. A press and release without a size change
            // reports nothing.
            const bool resized = FResizing;
            FHeaderPressed = false;
            FResizing = false;
            if (resized && OnColumnResized)
                OnColumnResized(this, FResizedColumn);
        }
    } else if (event->type() == QEvent::KeyPress && OnCaptionEditKeyPress && qobject_cast<QLineEdit*>(watched)) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (!key->text().isEmpty()) {
            QChar character = key->text().at(0);
            OnCaptionEditKeyPress(this, character);
            // A handler swallows the key by setting the character to null.
            if (character.isNull())
                return true;
            if (character != key->text().at(0)) {
                // The replacement is sent through this filter again, so the handler must accept
                // its own result: 'a' turned into 'A' comes back as 'A', is left alone and reaches
                // the line edit.
                QKeyEvent replaced(QEvent::KeyPress, 0, key->modifiers(), QString(character));
                QCoreApplication::sendEvent(watched, &replaced);
                return true;
            }
        }
    }
    return QTreeWidget::eventFilter(watched, event);
}

void TCustomListViewEx::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QTreeWidget::drawRow(painter, option, index);
    if (FGridStyle == gsHorizontal || FGridStyle == gsBoth) {
        // The painter is shared with the rows that follow, so the pen must not leak into them.
        painter->save();
        painter->setPen(palette().color(QPalette::Midlight));
        painter->drawLine(option.rect.left(), option.rect.bottom(), viewport()->width(), option.rect.bottom());
        painter->restore();
    }
}

void TCustomListViewEx::paintEvent(QPaintEvent* event)
{
    // The lines are drawn over the finished rows; drawn earlier, they would be covered by row
    // backgrounds.
    QTreeWidget::paintEvent(event);
    if (FGridStyle != gsVertical && FGridStyle != gsBoth)
        return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Midlight));
    // Starts at the first row, whose top is negative once the list is scrolled down. The lines run
    // on to the bottom of the repainted area, below the last row too.
    const int top = topLevelItemCount() > 0 ? visualItemRect(topLevelItem(0)).top() : 0;
    for (int column = 0; column < columnCount(); ++column) {
        if (header()->isSectionHidden(column))
            continue;
        const int x = header()->sectionViewportPosition(column) + header()->sectionSize(column) - 1;
        painter.drawLine(x, top, x, event->rect().bottom());
    }
}

QString TCustomListViewEx::LayoutSection() const
{
    const QWidget* last = this;
    // Climbs while the parents have names and takes the last one: a list in Panel in MainForm
    // gives MainForm. A nameless parent ends the climb, so directly above the list it leaves the
    // list's own name.
    for (const QWidget* next = parentWidget(); next && !next->objectName().trimmed().isEmpty(); next = next->parentWidget())
        last = next;
    return last->objectName().trimmed();
}

bool TCustomListViewEx::ShouldStoreLayout() const
{
    return !Key.isEmpty() && AutoStore && parentWidget() != nullptr;
}

void TCustomListViewEx::StoreLayout()
{
    // The destructor calls this, and an exception escaping from a destructor would end the
    // program.
    try {
        SaveListViewLayout(Key, LayoutSection(), *this, objectName(), LayoutStore);
    } catch (const std::exception&) {
        // Saving happens on the way out, where nobody can be told.
    }
}
