#pragma once

#include <ui/controls/scroll_box.h>

#include <QFrame>
#include <QRect>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

// Declares a scrolling list whose rows are separate objects, each with its own height, text and
// host data. The list box holds the item collection by value, the collection owns the rows, and
// both collection and rows keep a plain pointer back to the list box. The selection is recorded
// twice, as a pointer in the list box and a flag in the row, so the two must change together.
// Hosts take part through callbacks for measuring, drawing, painting and clicks, while the base
// scroll box asks for positions and drawing through the protected overrides.
class TMyListBox2;

// One row of the list: its own height, a text and the host's data.
class TMyListItem {
    Q_DISABLE_COPY_MOVE(TMyListItem)

public:
    // Keeps only the back pointer, so the list box must outlive the row. A new row starts with
    // height 0, no text and no host data, and is not selected.
    explicit TMyListItem(TMyListBox2* listBox) : FListBox(listBox) { }
    ~TMyListItem();

    int ItemHeight() const { return FItemHeight; }
    // Only stores the number: unlike a change to the collection, it neither updates the bars nor
    // repaints.
    void SetItemHeight(int height) { FItemHeight = height; }
    const QString& Text() const { return FText; }
    void SetText(const QString& text);
    bool Selected() const { return FSelected; }
    // True makes this the list's selection; false clears the list's selection.
    void SetSelected(bool selected);
    void* Data() const { return FData; }
    // The pointer carries no type, so whoever reads it back must cast it to the type that was
    // stored.
    void SetData(void* data) { FData = data; }

private:
    // Both friends can reach the selection flag and the height directly, without going through the
    // public setters.
    friend class TMyListBox2;
    friend class TMyListItems;
    TMyListBox2* FListBox;
    int FItemHeight = 0;
    QString FText;
    bool FSelected = false;
    void* FData = nullptr;
};

// The items of a list box; every change updates its bars and repaints it.
class TMyListItems {
    Q_DISABLE_COPY_MOVE(TMyListItems)

public:
    explicit TMyListItems(TMyListBox2* listBox) : FMyListBox(listBox) { }

    TMyListItem* Add();
    TMyListItem* Insert(int index);
    void Delete(int index);
    void Clear();
    int Count() const { return static_cast<int>(FItems.size()); }
    // The index is cast to an unsigned type and checked by at(), so -1 becomes a huge value and
    // throws std::out_of_range just as an index past the end does. The collection keeps ownership
    // of the row returned.
    TMyListItem* Items(int index) const { return FItems.at(static_cast<size_t>(index)).get(); }
    int IndexOf(const TMyListItem* item) const;

private:
    void Changed();

    TMyListBox2* FMyListBox;
    // Rows are held by pointer, so their addresses stay the same when the vector grows or shifts
    // on an insertion. The selection pointer and pointers held by a host rely on that; they dangle
    // once the row itself is deleted.
    std::vector<std::unique_ptr<TMyListItem>> FItems;
};

// Scrolls the list while the mouse is dragged outside it; faster farther away.
class TAutoScrollTimer : public QTimer {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TAutoScrollTimer)

public:
    static constexpr int kFirstIntervalMs = 300;
    explicit TAutoScrollTimer(TMyListBox2* control);
    void Restart();
    void Tick();

private:
    TMyListBox2* FControl;
};

enum TBorderStyle { bsNone, bsSingle };

// Single-selection list whose items have their own heights, measured and
// drawn by the host or drawn as plain text; scrolls by whole items.
class TMyListBox2 : public TCustomScrollBox {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMyListBox2)

public:
    using TMeasureItemEvent = std::function<void(TMyListBox2* sender, TMyListItem* item, int clientWidth, int& height)>;
    using TCustomDrawItemEvent = std::function<void(TMyListBox2* sender, TMyListItem* item, QPainter& painter, const QRect& rect)>;
    using TNotifyEvent = std::function<void(TMyListBox2* sender)>;

    // Type-ahead starts anew after a pause longer than this.
    static constexpr quint32 kTypeAheadPauseMs = 499;

    explicit TMyListBox2(QWidget* parent = nullptr);
    ~TMyListBox2() override;

    TMyListItems& Items() { return FItems; }
    TMyListItem* Selected() const { return FSelected; }
    void SetSelected(TMyListItem* item);
    TBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TBorderStyle style);

    QRect ItemRect(int index) const;
    int MouseToItem(QPoint p) const;
    void RemeasureItems();
    TMyListItem* FindTopMostVisibleItem() const;
    TMyListItem* FindBottomMostVisibleItem() const;
    void MakeVisible(TMyListItem* item, bool center);
    int DefaultItemHeight() const;
    // The timer pointer doubles as the state: it must be null whenever no automatic scrolling is
    // under way.
    bool AutoScrolling() const { return FScrollTimer != nullptr; }
    TAutoScrollTimer* ScrollTimer() const { return FScrollTimer; }

    // The height is passed by reference, and the host answers by writing to it. Like the other
    // hooks it is empty until set, and calling an empty std::function throws, so test it before
    // the call.
    TMeasureItemEvent OnMeasureItem;
    TCustomDrawItemEvent OnCustomDrawItem;
    TNotifyEvent OnBeforePaint;
    TNotifyEvent OnClick;

protected:
    int GetRowCount() const override;
    int GetColCount() const override { return 1; }
    int GetMaxRowPos() const override;
    // One column with a last position of 0 leaves no horizontal range to scroll.
    int GetMaxColPos() const override { return 0; }
    int GetPageUpPos() const override;
    int GetPageDownPos() const override;
    void DrawScrolled(QPainter& painter, int xPos, int yPos) override;

    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    friend class TMyListItem;
    friend class TMyListItems;
    friend class TAutoScrollTimer;

    int ClientHeight() const { return viewport()->height(); }
    int ClientWidth() const { return viewport()->width(); }
    int HeightBefore(int index) const;
    int ItemAtOffset(int y) const;
    int VisibleHeight() const;
    int SelectedIndex() const;
    void SelectAndShow(int index);
    void StopAutoScroll();
    bool TypeAhead(QKeyEvent* event);
    void LineScroll(bool down);

    // Declared first, so it is built before the fields below have their values; its constructor
    // may therefore store the list box pointer but not use it.
    TMyListItems FItems{this};
    TMyListItem* FSelected = nullptr;
    TBorderStyle FBorderStyle = bsNone;
    QString FFilter;
    quint32 FLastTime = 0;
    TAutoScrollTimer* FScrollTimer = nullptr;
    QPoint FDragPos;
};
