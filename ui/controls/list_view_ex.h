#pragma once

#include <QFont>
#include <QPointer>
#include <QTreeWidget>
#include <QVariant>

#include <functional>

class QMenu;
class ISettingsStore;

// A report-style list (QTreeWidget without children) that every list of the
// program is built on: sorting by a clicked column in five ways, tri-state
// check boxes, grid lines, a second font for checked or unchecked items, a
// column chooser on the header, selection helpers working through the items'
// objects, and its column layout and sort state remembered in the settings.
//
// An item's caption is its column 0 text, its sub-items the texts of columns
// 1 on (as many as the item has), its object the data of column 0 under
// Qt::UserRole, its check state (1 unchecked, 2 checked, 3 grayed, 4 grayed
// and checked) the data of column 0 under CheckStateRole.

enum TSortFormat { sfText, sfDateTime, sfNumericInteger, sfCustom, sfFullCustom };
enum TGridStyle { gsNone, gsVertical, gsHorizontal, gsBoth };
enum TWhenUseFont { ufNever, ufWhenChecked, ufWhenUnchecked };

struct TListPos {
    int Index = -1;
    QVariant Obj;
};

class TCustomListViewEx : public QTreeWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TCustomListViewEx)

public:
    static constexpr int CheckStateRole = Qt::UserRole + 1;

    explicit TCustomListViewEx(QWidget* parent = nullptr);
    ~TCustomListViewEx() override;

    // Sorting.
    int SortColumn() const { return FSortColumn; }
    bool SortAscending() const { return FSortAscending; }
    void SetSortColumn(int column) { SetSortOrder(column, FSortAscending); }
    void SetSortAscending(bool ascending) { SetSortOrder(FSortColumn, ascending); }
    void SetSortOrder(int column, bool ascending);
    void SetNoSort() { SetSortOrder(-1, true); }
    bool AutoSort = true;
    bool ShowSortHeader = true;
    // Sorts by the sort column (nothing when unsorted); with makeVisible the
    // selected item is scrolled into view afterwards.
    void Sort(bool makeVisible = true);
    void SortColumnAsText();
    void SortColumnAsDateTime();
    void SortColumnAsIntNums();
    void SortColumnCustom();

    // Check boxes.
    bool CheckBoxesEx() const { return FCheckBoxesEx; }
    void SetCheckBoxesEx(bool on);
    bool AllowGrayed = false;
    bool GetChecked(int index) const;
    bool GetGrayed(int index) const;
    void SetChecked(int index, bool checked);
    void SetGrayed(int index, bool grayed);
    int CheckState(int index) const;
    void SetCheckState(int index, int state);
    // Cycles the first selected item; the other selected items follow it.
    void ToggleCheck();
    bool IsCheck() const;

    TGridStyle GridStyle() const { return FGridStyle; }
    void SetGridStyle(TGridStyle style);
    const QFont& CustomFont() const { return FCustomFont; }
    void SetCustomFont(const QFont& font);
    QColor CustomFontColor;
    TWhenUseFont WhenUseCustomFont() const { return FWhenUseCustomFont; }
    void SetWhenUseCustomFont(TWhenUseFont when);
    // The font an item is drawn in.
    QFont ItemFont(int index) const;

    // Selection and items.
    int SelectedIndex() const;
    bool HasSelection() const { return SelectedIndex() >= 0; }
    QVariant SelectedObject() const;
    QVariant GetObject(int index) const;
    void SelectItem(QTreeWidgetItem* item);
    void SelectIndex(int index);
    void SelectFirst() { SelectIndex(0); }
    bool SelectObject(const QVariant& object);
    QTreeWidgetItem* FindObject(const QVariant& object) const;
    TListPos SaveListPos() const;
    void RestoreListPos(const TListPos& pos, bool forceFirst);
    void DeleteSelected(bool freeObject = false);
    void DeleteItem(QTreeWidgetItem* item);
    void DeleteObject(const QVariant& object) { DeleteItem(FindObject(object)); }
    void ItemObjPosChanged(QTreeWidgetItem* item, int newIndex);
    void ObjPosChanged(const QVariant& object, int newIndex) { ItemObjPosChanged(FindObject(object), newIndex); }
    bool CanUp() const;
    bool CanDown() const;
    void SelectAll();
    bool EditSelected();
    void RedrawItem(QTreeWidgetItem* item);
    void RedrawSelectedItem();
    void RefreshView();
    QString GetItemCol(const QTreeWidgetItem* item, int column) const;
    QString GetItemSortCol(const QTreeWidgetItem* item) const { return GetItemCol(item, FSortColumn); }
    bool SetItemCol(QTreeWidgetItem* item, int column, const QString& value, bool forceUpdate = false);
    QRect ColumnRect(const QTreeWidgetItem* item, int column) const;
    QRect ColumnRect(int index, int column) const;
    QList<int> GetColumnOrder() const;

    // The remembered layout.
    bool AutoStore = true;
    bool AutoColSetup = true;
    QString Key;
    // Where the layout is kept; the program's settings file when none.
    ISettingsStore* LayoutStore = nullptr;
    // The settings section: the objectName reached by climbing the parents
    // while the next one's name is not blank; empty outside a window.
    QString LayoutSection() const;
    // Whether the columns can be dragged (and their order is stored).
    bool FullDrag() const;
    void SetFullDrag(bool on);

    // Events.
    std::function<void(TCustomListViewEx*)> OnSortOrderChanged;
    std::function<void(TCustomListViewEx*, int column, TSortFormat& format)> OnGetSortFormat;
    std::function<void(TCustomListViewEx*, int column, QTreeWidgetItem* item1, QTreeWidgetItem* item2, int& result)>
        OnSortCompare;
    std::function<void(TCustomListViewEx*)> OnVScrolled;
    std::function<void(TCustomListViewEx*)> OnHScrolled;
    std::function<void(TCustomListViewEx*, QTreeWidgetItem* item, int column, QString& text)> OnGetItemText;
    std::function<void(TCustomListViewEx*)> OnRefreshAddItems;
    std::function<void(TCustomListViewEx*)> OnListViewReady;
    std::function<void(TCustomListViewEx*)> OnBeforeToggle;
    std::function<void(TCustomListViewEx*)> OnAfterToggle;
    std::function<void(TCustomListViewEx*)> OnBeginCaptionEdit;
    std::function<void(TCustomListViewEx*)> OnEndCaptionEdit;
    std::function<void(TCustomListViewEx*, QChar& key)> OnCaptionEditKeyPress;
    std::function<void(TCustomListViewEx*, int column)> OnColumnBeginResize;
    std::function<void(TCustomListViewEx*, int column, int width)> OnColumnResizing;
    std::function<void(TCustomListViewEx*, int column)> OnColumnResized;
    // Frees an item's object when DeleteSelected is asked to.
    std::function<void(const QVariant& object)> OnFreeObject;

    // The column chooser as it would open now (built on first use).
    QMenu* ColumnMenu();

public Q_SLOTS:
    // Loads the stored layout (the queued step after the first show).
    void ListViewReady();

protected:
    virtual void SortOrderChanged();
    virtual TSortFormat GetSortFormat(int column);
    virtual void DoListViewReady();
    virtual void CompareItems(int column, QTreeWidgetItem* item1, QTreeWidgetItem* item2, int& result);

    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paintEvent(QPaintEvent* event) override;

private:
    friend class TListViewExDelegate;
    void HeaderClicked(int column);
    void ShowColumnMenu(const QPoint& globalPos);
    void UpdateSortIndicator();
    void SortBy(TSortFormat format);
    int CompareByFormat(TSortFormat format, QTreeWidgetItem* item1, QTreeWidgetItem* item2);
    int CompareCaptions(const QTreeWidgetItem* item1, const QTreeWidgetItem* item2) const;
    void CycleItem(QTreeWidgetItem* item);
    bool IsOnCheckIndicator(const QTreeWidgetItem* item, const QPoint& pos) const;
    QRect CheckIndicatorRect(const QTreeWidgetItem* item) const;
    bool ShouldStoreLayout() const;
    void StoreLayout();

    bool FSortAscending = true;
    int FSortColumn = -1;
    bool FCheckBoxesEx = false;
    TGridStyle FGridStyle = gsNone;
    QFont FCustomFont;
    TWhenUseFont FWhenUseCustomFont = ufNever;
    QMenu* FColPopup = nullptr;
    bool FReady = false;
    bool FReadyQueued = false;
    bool FHeaderPressed = false;
    bool FResizing = false;
    int FResizedColumn = -1;
};

// The list view as windows place it.
class TListViewEx final : public TCustomListViewEx {
    Q_OBJECT

public:
    using TCustomListViewEx::TCustomListViewEx;
};
