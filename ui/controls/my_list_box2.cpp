/*
 * A scrolling list whose rows may differ in height. The scroll position counts rows, not pixels:
 * FyScrollPos is the index of the top row, and pixel positions are found by adding up row heights.
 * The selection is held twice, as the list's pointer and as a flag in the item, and SetSelected
 * keeps the two in step. Keys and type-ahead select through SelectAndShow, which scrolls and calls
 * OnClick at once. A mouse press or drag only selects, a timer scrolls while the pointer is held
 * above or below the rows, and OnClick waits for the release.
 */
#include <ui/controls/my_list_box2.h>

#include <ui/controls/scroll_control.h>

#include <model/clock.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <iterator>

// ---------------------------------------------------------------- items

TMyListItem::~TMyListItem()
{
    // The list keeps a plain pointer to its selected item, so a dying item must clear it, or the
    // next SetSelected would write through a dead pointer.
    if (FSelected && FListBox && FListBox->FSelected == this)
        FListBox->FSelected = nullptr;
}

void TMyListItem::SetText(const QString& text)
{
    FText = text;
}

// The change goes through the list, so that the item selected before loses its flag. An item
// without a list cannot be selected.
void TMyListItem::SetSelected(bool selected)
{
    if (!FListBox)
        return;
    FListBox->SetSelected(selected ? this : nullptr);
}

TMyListItem* TMyListItems::Add()
{
    return Insert(Count());
}

// The index is clamped to 0..Count: with 3 items, -1 inserts at 0 and 9 appends at 3. The list
// owns the item; the returned pointer is valid until the item is deleted.
TMyListItem* TMyListItems::Insert(int index)
{
    auto item = std::make_unique<TMyListItem>(FMyListBox);
    // One line of the list's font serves as the height until RemeasureItems asks OnMeasureItem for
    // another.
    item->FItemHeight = FMyListBox ? FMyListBox->DefaultItemHeight() : 0;
    TMyListItem* result = item.get();
    FItems.insert(FItems.begin() + Max(0, Min(index, Count())), std::move(item));
    Changed();
    return result;
}

// The index must be in 0..Count-1, as it is not checked. Erasing runs the item's destructor, so a
// selected item has left the selection before Changed refreshes the list.
void TMyListItems::Delete(int index)
{
    FItems.erase(FItems.begin() + index);
    Changed();
}

void TMyListItems::Clear()
{
    FItems.clear();
    Changed();
}

// Compares addresses, so null gives -1; SelectedIndex relies on that when nothing is selected.
int TMyListItems::IndexOf(const TMyListItem* item) const
{
    for (int i = 0; i < Count(); ++i)
        if (FItems[static_cast<size_t>(i)].get() == item)
            return i;
    return -1;
}

void TMyListItems::Changed()
{
    if (!FMyListBox)
        return;
    FMyListBox->UpdateScrollBars();
    FMyListBox->viewport()->update();
}

// ---------------------------------------------------------------- auto-scroll timer

TAutoScrollTimer::TAutoScrollTimer(TMyListBox2* control)
    : QTimer(control), FControl(control)
{
    connect(this, &QTimer::timeout, this, &TAutoScrollTimer::Tick);
    Restart();
}

// Goes back to the first interval and starts the countdown afresh, undoing a shorter interval set
// by mouseMoveEvent.
void TAutoScrollTimer::Restart()
{
    start(kFirstIntervalMs);
}

// Above the rows, each tick selects the item before the top one and scrolls up a row; below them,
// it selects the one after the last wholly visible row and scrolls down. At either end of the list
// nothing moves, but the timer keeps running until the button is released.
void TAutoScrollTimer::Tick()
{
    TMyListBox2* list = FControl;
    // Every move during the drag reaches us (the press grabs the mouse), so the
    // last one is where the cursor is.
    const QPoint pos = list->FDragPos;
    if (pos.y() < 0) {
        TMyListItem* top = list->FindTopMostVisibleItem();
        const int index = list->FItems.IndexOf(top);
        if (index > 0) {
            list->SetSelected(list->FItems.Items(index - 1));
            list->LineScroll(false);
        }
    } else if (pos.y() < list->VisibleHeight()) {
        Restart();
    } else {
        TMyListItem* bottom = list->FindBottomMostVisibleItem();
        const int index = list->FItems.IndexOf(bottom);
        if (bottom && index < list->FItems.Count() - 1) {
            list->SetSelected(list->FItems.Items(index + 1));
            list->LineScroll(true);
        }
    }
}

// ---------------------------------------------------------------- list box

TMyListBox2::TMyListBox2(QWidget* parent)
    : TCustomScrollBox(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Qt no longer clears the background before a paint, so DrawScrolled has to fill the whole
    // viewport itself.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
}

// With no flag left set, the item destructors stop at their first test and do not reach back into
// a list that is half gone.
TMyListBox2::~TMyListBox2()
{
    // The items die after our other fields: drop the selection while both live.
    SetSelected(nullptr);
    StopAutoScroll();
}

// Neither repaints nor calls OnClick; callers do that. The old flag is cleared before the new one
// is set, so selecting the same item again leaves it selected.
void TMyListBox2::SetSelected(TMyListItem* item)
{
    if (FSelected)
        FSelected->FSelected = false;
    FSelected = item;
    if (FSelected)
        FSelected->FSelected = true;
}

void TMyListBox2::SetBorderStyle(TBorderStyle style)
{
    if (FBorderStyle == style)
        return;
    FBorderStyle = style;
    setFrameStyle(style == bsSingle ? QFrame::StyledPanel | QFrame::Sunken : QFrame::NoFrame);
    UpdateScrollBars();
}

int TMyListBox2::DefaultItemHeight() const
{
    // The text height of one line in the list's font.
    return fontMetrics().height();
}

int TMyListBox2::GetRowCount() const
{
    return FItems.Count();
}

// An index past the end gives the height of the whole list, which GetMaxRowPos uses to see whether
// everything fits.
int TMyListBox2::HeightBefore(int index) const
{
    int sum = 0;
    for (int i = 0; i < index && i < FItems.Count(); ++i)
        sum += FItems.Items(i)->ItemHeight();
    return sum;
}

// The smallest top index from which the rest of the list fits. With ten rows of 30 in a height of
// 100, the sums from the end are 30, 60, 90, then 120 at row 6, so the result is 7.
int TMyListBox2::GetMaxRowPos() const
{
    const int clientHeight = ClientHeight();
    if (HeightBefore(FItems.Count()) <= clientHeight)
        return 0;
    int sum = 0;
    for (int i = FItems.Count() - 1; i >= 0; --i) {
        sum += FItems.Items(i)->ItemHeight();
        // If the last row alone is taller than the view, i + 1 would be past the end, hence the
        // clamp.
        if (sum > clientHeight)
            return Min(i + 1, FItems.Count() - 1);
    }
    return 0;
}

// The offset is counted from the start of the list, not of the view. Beyond the last row it gives
// the last index; -1 means an empty list.
int TMyListBox2::ItemAtOffset(int y) const
{
    if (FItems.Count() == 0)
        return -1;
    int sum = 0;
    for (int i = 0; i < FItems.Count(); ++i) {
        sum += FItems.Items(i)->ItemHeight();
        if (y < sum)
            return i;
    }
    return FItems.Count() - 1;
}

// In viewport coordinates, so rows above the scroll position get a negative top. With rows of 20
// and a scroll position of 3, row 5 starts at 100 - 60 = 40.
QRect TMyListBox2::ItemRect(int index) const
{
    if (index < 0 || index >= FItems.Count())
        return {};
    return {0, HeightBefore(index) - HeightBefore(FyScrollPos), ClientWidth(), FItems.Items(index)->ItemHeight()};
}

int TMyListBox2::MouseToItem(QPoint p) const
{
    int top = 0;
    for (int i = FyScrollPos; i < FItems.Count(); ++i) {
        const QRect rect(0, top, ClientWidth(), FItems.Items(i)->ItemHeight());
        if (rect.contains(p))
            return i;
        top += rect.height();
    }
    return -1;
}

TMyListItem* TMyListBox2::FindTopMostVisibleItem() const
{
    return FyScrollPos < FItems.Count() ? FItems.Items(FyScrollPos) : nullptr;
}

TMyListItem* TMyListBox2::FindBottomMostVisibleItem() const
{
    if (FyScrollPos >= FItems.Count())
        return nullptr;
    // Starting with the top item means that one too tall for the view still counts as the bottom
    // one.
    TMyListItem* last = FItems.Items(FyScrollPos);
    int sum = 0;
    for (int i = FyScrollPos; i < FItems.Count(); ++i) {
        sum += FItems.Items(i)->ItemHeight();
        if (sum > ClientHeight())
            break;
        last = FItems.Items(i);
    }
    return last;
}

// Counts whole rows only: rows of 30 in a height of 100 give 90. A drag over the cut-off row at y
// = 95 is therefore already below the rows and scrolls.
int TMyListBox2::VisibleHeight() const
{
    int sum = 0;
    for (int i = FyScrollPos; i < FItems.Count(); ++i) {
        const int next = sum + FItems.Items(i)->ItemHeight();
        if (next > ClientHeight())
            break;
        sum = next;
    }
    return sum;
}

// Row heights may depend on the width, the width on whether there is a scroll bar, and the bar on
// the total height; hence a second pass when the first one calls for a bar.
void TMyListBox2::RemeasureItems()
{
    setUpdatesEnabled(false);
    const auto measureAll = [this](int width) {
        if (!OnMeasureItem)
            return;
        for (int i = 0; i < FItems.Count(); ++i) {
            TMyListItem* item = FItems.Items(i);
            // A handler that leaves the height alone keeps the present one.
            int height = item->ItemHeight();
            OnMeasureItem(this, item, width, height);
            item->FItemHeight = height;
        }
    };
    try {
        // The area shows or hides its bar (and resizes the viewport) only on
        // its next layout, so both widths come from the frame: first as if
        // there were no bar, then beside the bar the new range brings.
        const int noBarWidth = maximumViewportSize().width();
        measureAll(noBarWidth);
        UpdateScrollBars();
        const QScrollBar* bar = verticalScrollBar();
        if (bar->maximum() > bar->minimum()) {
            measureAll(noBarWidth - style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this));
            UpdateScrollBars();
        }
    } catch (...) {
        // The handler may throw; without this the list would stay frozen with its updates off.
        setUpdatesEnabled(true);
        throw;
    }
    setUpdatesEnabled(true);
    viewport()->update();
}

// The present top row becomes the last whole row of the new page. With rows of 30, a height of 100
// and top 7, rows 7, 6 and 5 fit and row 4 does not, so the new top is 5.
int TMyListBox2::GetPageUpPos() const
{
    const int top = FyScrollPos;
    int sum = 0;
    int result = 0;
    for (int j = top; j >= 0; --j) {
        sum += FItems.Items(j)->ItemHeight();
        if (sum > ClientHeight()) {
            result = Min(GetMaxRowPos(), j + 1);
            break;
        }
    }
    // Where a tall row leaves no room to move, go up one row anyway, or paging would stick there.
    if (result >= top)
        result = Max(0, top - 1);
    return result;
}

// The last wholly visible row becomes the top: with rows of 30, a height of 100 and top 0, the sum
// passes 100 at row 3, so the result is 2. It moves at least one row, up to the last scroll
// position.
int TMyListBox2::GetPageDownPos() const
{
    const int top = FyScrollPos;
    const int maxPos = GetMaxRowPos();
    int sum = 0;
    int result = maxPos;
    for (int k = top; k <= maxPos && k < FItems.Count(); ++k) {
        sum += FItems.Items(k)->ItemHeight();
        if (sum > ClientHeight()) {
            result = Max(0, k - 1);
            break;
        }
    }
    if (result <= top)
        result = Min(maxPos, top + 1);
    return result;
}

void TMyListBox2::DrawScrolled(QPainter& painter, int xPos, int yPos)
{
    if (OnBeforePaint)
        OnBeforePaint(this);
    painter.setFont(font());
    const QPalette& pal = palette();
    const QRect client = viewport()->rect();
    painter.fillRect(client, pal.color(QPalette::Base));
    const int count = FItems.Count();
    int top = 0;
    // Here yPos is a row index while xPos is in pixels. The loop ends only once a row would start
    // below the view, so a cut-off last row is drawn too.
    for (int i = yPos; i < count && top < client.height(); ++i) {
        TMyListItem* item = FItems.Items(i);
        const QRect rect(-xPos, top, client.width(), item->ItemHeight());
        top += rect.height();
        QColor background = pal.color(QPalette::Base);
        QColor text = pal.color(QPalette::Text);
        if (item == FSelected) {
            background = hasFocus() ? pal.color(QPalette::Highlight) : pal.color(QPalette::Button);
            if (hasFocus())
                text = pal.color(QPalette::HighlightedText);
        }
        // Pen and brush are set before the choice, so a custom handler receives the row's colours
        // in the painter.
        painter.setPen(text);
        painter.setBrush(background);
        if (OnCustomDrawItem) {
            OnCustomDrawItem(this, item, painter, rect);
        } else {
            painter.fillRect(rect, background);
            painter.drawText(rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, item->Text());
        }
    }
}

int TMyListBox2::SelectedIndex() const
{
    return FItems.IndexOf(FSelected);
}

// The index must be valid. OnClick runs with the item already selected and scrolled into view; the
// scroll range and picture are refreshed after it, so they take in what the handler changed.
void TMyListBox2::SelectAndShow(int index)
{
    SetSelected(FItems.Items(index));
    MakeVisible(FSelected, false);
    if (OnClick)
        OnClick(this);
    UpdateScrollBars();
    viewport()->repaint();
}

void TMyListBox2::MakeVisible(TMyListItem* item, bool center)
{
    const int index = FItems.IndexOf(item);
    if (index < 0)
        return;
    const int clientHeight = ClientHeight();
    const int itemTop = HeightBefore(index);
    // The row's last pixel, inclusive, which is why it is compared with clientHeight - 1 below.
    const int itemBottom = itemTop + item->ItemHeight() - 1;
    const int viewTop = HeightBefore(FyScrollPos);
    // A row above the view becomes the top one, and one below it becomes the last whole one. With
    // rows of 20, a height of 100 and top 0, row 7 ends at 159; offset 59 lies in row 2, so the
    // new top is 3 and rows 3 to 7 show.
    int newTop = 0;
    if (itemTop < viewTop)
        newTop = center ? ItemAtOffset(Max(0, itemTop - clientHeight / 2)) : index;
    else if (itemBottom - viewTop <= clientHeight - 1)
        return;
    else if (center)
        newTop = ItemAtOffset(Max(0, itemBottom - clientHeight / 2));
    else
        newTop = Min(GetMaxRowPos(), ItemAtOffset(Max(0, itemBottom - clientHeight)) + 1);
    // Through the bar, so clamping, repainting and OnScroll follow the usual way.
    verticalScrollBar()->setSliderPosition(newTop);
    verticalScrollBar()->triggerAction(QAbstractSlider::SliderMove);
}

void TMyListBox2::LineScroll(bool down)
{
    verticalScrollBar()->triggerAction(
        down ? QAbstractSlider::SliderSingleStepAdd : QAbstractSlider::SliderSingleStepSub);
}

void TMyListBox2::keyPressEvent(QKeyEvent* event)
{
    // Type-ahead sees the key first. Backspace shortens the filter there but returns false, so it
    // still reaches the base class below.
    if (TypeAhead(event))
        return;
    static constexpr int kMoveKeys[] = {Qt::Key_Left, Qt::Key_Up, Qt::Key_Right, Qt::Key_Down, Qt::Key_PageUp,
        Qt::Key_PageDown, Qt::Key_Home, Qt::Key_End};
    if (std::find(std::begin(kMoveKeys), std::end(kMoveKeys), event->key()) == std::end(kMoveKeys)) {
        TCustomScrollBox::keyPressEvent(event);
        return;
    }
    // The moves are ours alone (the area would scroll its bars with them), and
    // they do nothing while no item is selected.
    event->accept();
    const int selected = SelectedIndex();
    const int last = FItems.Count() - 1;
    if (selected < 0)
        return;
    const int clientHeight = ClientHeight();
    int target = -1;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        if (selected > 0)
            target = selected - 1;
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        if (selected < last)
            target = selected + 1;
        break;
    // Pages are measured from the selected row, not from the top of the view. With rows of 30 in a
    // height of 100, Page Up goes from row 7 to 5 and Page Down from row 2 to 4; a row too tall
    // for that still moves by one.
    case Qt::Key_PageUp:
        if (selected > 0) {
            int sum = 0;
            target = 0;
            for (int j = selected; j >= 0; --j) {
                sum += FItems.Items(j)->ItemHeight();
                if (sum > clientHeight) {
                    target = j + 1;
                    break;
                }
            }
            if (target >= selected)
                target = selected - 1;
        }
        break;
    case Qt::Key_PageDown:
        if (selected < last) {
            int sum = 0;
            target = last;
            for (int k = selected; k <= last; ++k) {
                sum += FItems.Items(k)->ItemHeight();
                if (sum > clientHeight) {
                    target = k - 1;
                    break;
                }
            }
            if (target <= selected)
                target = selected + 1;
        }
        break;
    case Qt::Key_Home:
        if (selected > 0)
            target = 0;
        break;
    case Qt::Key_End:
        if (selected < last)
            target = last;
        break;
    default:
        break;
    }
    // Still -1 when the selection is already at that end, so OnClick is not called again.
    if (target >= 0)
        SelectAndShow(target);
}

// Returns true when the key is used up. The filter grows with each typed character and selects the
// first item whose text starts with it, ignoring case; without a match the selection stays.
bool TMyListBox2::TypeAhead(QKeyEvent* event)
{
    const bool backspace = event->key() == Qt::Key_Backspace;
    const QString typed = event->text();
    // A key event carries a whole code point, a pair of surrogates included.
    const QList<uint> points = typed.toUcs4();
    const bool printable = !points.isEmpty() && QChar::isPrint(static_cast<char32_t>(points.first()));
    if (!backspace && !printable)
        return false;
    const quint32 now = Clock().TickCount();
    // Unsigned subtraction stays right when the tick count wraps: from 4294967290 to 10 is 16. The
    // pause is measured from the last key, not the first.
    if (now - FLastTime > kTypeAheadPauseMs)
        FFilter.clear();
    FLastTime = now;
    if (backspace) {
        // Drop the whole last code point, both halves of a pair.
        if (!FFilter.isEmpty()) {
            const bool pair = FFilter.size() >= 2 && FFilter.back().isLowSurrogate()
                && FFilter.at(FFilter.size() - 2).isHighSurrogate();
            FFilter.chop(pair ? 2 : 1);
        }
    } else {
        FFilter += typed;
    }
    if (FItems.Count() > 0) {
        int found = -1;
        if (FFilter.isEmpty()) {
            // Once Backspace has emptied the filter, the first item is selected.
            found = 0;
        } else {
            const QString wanted = FFilter.toUpper();
            for (int i = 0; i < FItems.Count() && found < 0; ++i)
                if (FItems.Items(i)->Text().toUpper().startsWith(wanted))
                    found = i;
        }
        if (found >= 0)
            SelectAndShow(found);
    }
    // Backspace passes on like Enter and Escape; a typed character is ours.
    if (!FFilter.isEmpty() && !backspace) {
        event->accept();
        return true;
    }
    return false;
}

void TMyListBox2::mousePressEvent(QMouseEvent* event)
{
    TCustomScrollBox::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    // Stored before the timer is made, because Tick reads it.
    FDragPos = event->position().toPoint();
    const int index = MouseToItem(FDragPos);
    if (index >= 0) {
        SetSelected(FItems.Items(index));
        // A timer left from an earlier press must go first, or two would scroll the list.
        StopAutoScroll();
        FScrollTimer = new TAutoScrollTimer(this);
    }
    viewport()->repaint();
}

void TMyListBox2::mouseMoveEvent(QMouseEvent* event)
{
    TCustomScrollBox::mouseMoveEvent(event);
    // No timer means the press did not land on an item, so this drag selects nothing.
    if (!(event->buttons() & Qt::LeftButton) || !FScrollTimer)
        return;
    FDragPos = event->position().toPoint();
    const int y = FDragPos.y();
    const int visibleHeight = VisibleHeight();
    if (y >= 0 && y < visibleHeight) {
        // A fixed x keeps the selection following the pointer when it strays sideways out of the
        // list.
        const int index = MouseToItem(QPoint(1, y));
        if (index >= 0)
            SetSelected(FItems.Items(index));
        viewport()->repaint();
        return;
    }
    // The further out the pointer, the faster the scrolling. With a line of 16, y = -40 is 2 lines
    // away and gives 150 ms; y = -80 is 5 lines away and gives 37. At least 1 is used, to avoid
    // dividing by zero.
    const int line = Max(1, DefaultItemHeight());
    const int distance = y < 0 ? -y / line : (y > visibleHeight ? (y - visibleHeight) / line : 0);
    const int interval = distance == 0 ? 300 : distance <= 2 ? 150 : distance <= 4 ? 75 : 37;
    FScrollTimer->setInterval(interval);
}

void TMyListBox2::mouseReleaseEvent(QMouseEvent* event)
{
    TCustomScrollBox::mouseReleaseEvent(event);
    if (!FScrollTimer)
        return;
    // Stopped before OnClick, so that no tick can move the selection while the handler runs. A
    // whole drag thus ends in one OnClick, for the item last selected.
    StopAutoScroll();
    if (FSelected && OnClick)
        OnClick(this);
}

void TMyListBox2::StopAutoScroll()
{
    delete FScrollTimer;
    // The move and release handlers take a null pointer to mean that no drag is going on.
    FScrollTimer = nullptr;
}

// The selected row is drawn in other colours without the focus, so gaining or losing it needs a
// repaint.
void TMyListBox2::focusInEvent(QFocusEvent* event)
{
    TCustomScrollBox::focusInEvent(event);
    viewport()->update();
}

void TMyListBox2::focusOutEvent(QFocusEvent* event)
{
    TCustomScrollBox::focusOutEvent(event);
    viewport()->update();
}
