/*
 * Drives a list box with key, mouse, scroll bar and timer input and checks selection, scrolling,
 * measuring and painting. The fixture shows a fresh list for each case and counts OnClick calls. A
 * case usually fills the list, lets Settle bring the bar and viewport up to date, sends input,
 * then compares the selected index, the top row and the clicks. Scroll positions count items, not
 * pixels, so the expected tops follow from adding up row heights.
 */
#include <ui/controls/my_list_box2.h>

#include <model/clock.h>

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTest>

#include <initializer_list>
#include <memory>
#include <vector>

namespace {

// A list box whose viewport is 150 x 100 pixels (no frame; the vertical bar
// takes its width from the rows when it shows).
struct ListBoxTest : ::testing::Test {
    std::unique_ptr<TMyListBox2> list = std::make_unique<TMyListBox2>();
    int clicks = 0;

    void SetUp() override
    {
        list->OnClick = [this](TMyListBox2*) { ++clicks; };
        list->resize(150, 100);
        list->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list.get()));
    }

    // Items "Item 0", "Item 1"... of the given heights.
    void Fill(std::initializer_list<int> heights)
    {
        for (const int height : heights) {
            TMyListItem* item = list->Items().Add();
            item->SetText(QStringLiteral("Item %1").arg(list->Items().Count() - 1));
            item->SetItemHeight(height);
        }
        Settle();
    }
    void FillTexts(std::initializer_list<const char*> texts)
    {
        for (const char* text : texts)
            list->Items().Add()->SetText(QString::fromUtf8(text));
        Settle();
    }
    // Call it after changing items or heights. The range comes first, since the layout run by the
    // event loop then shows or hides the bar.
    void Settle()
    {
        list->UpdateScrollBars();
        // The bars show and hide on the area's deferred layout.
        QCoreApplication::processEvents();
    }
    int Top() const { return list->ScrollPos().y(); }
    int MaxRowPos() const { return list->verticalScrollBar()->maximum(); }
    int SelectedIndex() const { return list->Items().IndexOf(list->Selected()); }
    void Select(int index) { list->SetSelected(list->Items().Items(index)); }
    // Goes straight to the viewport, so y may be negative or past the bottom, as in a drag that
    // has left the list. A move has no button of its own; the held one goes in the second button
    // argument.
    void MoveWithLeftButton(int y)
    {
        QMouseEvent move(QEvent::MouseMove, QPointF(20, y), list->viewport()->mapToGlobal(QPointF(20, y)),
            Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list->viewport(), &move);
    }
    // Key code 0 with a text lets a character of two UTF-16 units arrive as one key press.
    void TypeText(const QString& text)
    {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
        QCoreApplication::sendEvent(list.get(), &press);
    }
};

// 200 pixels of rows against a view of 100: five full rows a page, and item 5 as the last possible
// top.
constexpr std::initializer_list<int> kTenRows = {20, 20, 20, 20, 20, 20, 20, 20, 20, 20};

} // namespace

TEST_F(ListBoxTest, EmptyListHasNoItemsToFindAndKeysDoNothing)
{
    EXPECT_EQ(list->MouseToItem(QPoint(1, 1)), -1);
    EXPECT_EQ(list->ItemRect(0), QRect());
    EXPECT_EQ(MaxRowPos(), 0);
    EXPECT_EQ(list->FindTopMostVisibleItem(), nullptr);
    EXPECT_EQ(list->FindBottomMostVisibleItem(), nullptr);
    for (const auto key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_PageDown, Qt::Key_End, Qt::Key_A})
        QTest::keyClick(list.get(), key);
    EXPECT_EQ(list->Selected(), nullptr);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(Top(), 0);
}

TEST_F(ListBoxTest, ItemRectAndMouseToItemFollowTheTopItem)
{
    Fill(kTenRows);
    const int width = list->viewport()->width();
    ASSERT_TRUE(list->verticalScrollBar()->isVisibleTo(list.get()));
    EXPECT_EQ(width, 150 - list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list.get()));
    // Items 5..9 fill the last page exactly.
    EXPECT_EQ(MaxRowPos(), 5);
    EXPECT_EQ(list->ItemRect(3), QRect(0, 60, width, 20));
    EXPECT_EQ(list->ItemRect(10), QRect());
    EXPECT_EQ(list->ItemRect(-1), QRect());
    // A row owns its first pixel but not the next row's, so 59 is item 2 and 60 is item 3. The
    // column at `width` is already outside.
    const struct { QPoint p; int expected; } hits[] = {
        {{5, 0}, 0}, {{5, 59}, 2}, {{5, 60}, 3}, {{width - 1, 99}, 4}, {{width, 5}, -1}, {{5, -1}, -1}};
    for (const auto& h : hits)
        EXPECT_EQ(list->MouseToItem(h.p), h.expected) << h.p.x() << "," << h.p.y();

    list->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    list->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    ASSERT_EQ(Top(), 2);
    EXPECT_EQ(list->ItemRect(3), QRect(0, 20, width, 20));
    EXPECT_EQ(list->ItemRect(0), QRect(0, -40, width, 20));
    EXPECT_EQ(list->MouseToItem(QPoint(5, 5)), 2);
    EXPECT_EQ(list->FindTopMostVisibleItem(), list->Items().Items(2));
    EXPECT_EQ(list->FindBottomMostVisibleItem(), list->Items().Items(6));
}

// From top 0 items 0..4 fit, so the first page goes to 4; the next would reach 8 but stops at 5.
// Paging up from 5 makes item 5 the last full row, hence top 1.
TEST_F(ListBoxTest, BarPagesGoByItemHeights)
{
    Fill(kTenRows);
    QScrollBar* bar = list->verticalScrollBar();
    // Down: the last fully visible item becomes the top; up: the top item
    // becomes the last full item of the page.
    const struct { QAbstractSlider::SliderAction action; int top; } steps[] = {
        {QAbstractSlider::SliderPageStepAdd, 4}, {QAbstractSlider::SliderPageStepAdd, 5},
        {QAbstractSlider::SliderPageStepAdd, 5}, {QAbstractSlider::SliderPageStepSub, 1},
        {QAbstractSlider::SliderPageStepSub, 0}};
    for (const auto& s : steps) {
        bar->triggerAction(s.action);
        EXPECT_EQ(Top(), s.top) << s.action;
    }
}

// Items 2..4 take 60 pixels and item 1 would add 150, so the last page starts at item 2. From top
// 0 only item 0 fits in full (20 + 150 > 100), so a page has to move at least one item or the list
// would stick there.
TEST_F(ListBoxTest, AnItemTallerThanTheViewPagesOneItemAtATime)
{
    Fill({20, 150, 20, 20, 20});
    EXPECT_EQ(MaxRowPos(), 2);
    QScrollBar* bar = list->verticalScrollBar();
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(Top(), 1);
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(Top(), 2);
    // The tall item does not fit even alone: it is still the bottom-most.
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(Top(), 1);
    EXPECT_EQ(list->FindBottomMostVisibleItem(), list->Items().Items(1));

    Select(1);
    QTest::keyClick(list.get(), Qt::Key_PageDown);
    EXPECT_EQ(SelectedIndex(), 2);
    QTest::keyClick(list.get(), Qt::Key_PageUp);
    EXPECT_EQ(SelectedIndex(), 1);
}

// PageDown makes the selected item the top row and selects the last full one: from item 1 that is
// 1 + 4 = 5. PageUp mirrors it: item 9 becomes the bottom row and 5 is selected. Right at the last
// item and Left at the first change nothing.
TEST_F(ListBoxTest, KeysMoveTheSelectionAndKeepItInView)
{
    Fill(kTenRows);
    Select(0);
    const struct { Qt::Key key; int selected; int top; } moves[] = {
        {Qt::Key_Up, 0, 0}, {Qt::Key_Down, 1, 0}, {Qt::Key_PageDown, 5, 1}, {Qt::Key_PageDown, 9, 5},
        {Qt::Key_Right, 9, 5}, {Qt::Key_PageUp, 5, 5}, {Qt::Key_PageUp, 1, 1}, {Qt::Key_End, 9, 5},
        {Qt::Key_Home, 0, 0}, {Qt::Key_Left, 0, 0}};
    int moved = 0;
    for (const auto& m : moves) {
        const int before = SelectedIndex();
        QTest::keyClick(list.get(), m.key);
        EXPECT_EQ(SelectedIndex(), m.selected) << m.key;
        EXPECT_EQ(Top(), m.top) << m.key;
        EXPECT_EQ(list->verticalScrollBar()->value(), m.top);
        // A click is expected only when the index changed. Select(0) above raised none, or the
        // first comparison would already be one off.
        moved += before != m.selected ? 1 : 0;
        EXPECT_EQ(clicks, moved) << m.key;
    }
}

TEST_F(ListBoxTest, MakeVisibleWithAndWithoutCentring)
{
    Fill(kTenRows);
    int scrolls = 0;
    list->OnScroll = [&scrolls](TCustomScrollBox*) { ++scrolls; };
    // Index 8. To show its end the view must start at 180 - 100 = 80, which is item 4.
    TMyListItem* eighth = list->Items().Items(8);
    // Ends below the view (pixels 160..179): just far enough to show it.
    list->MakeVisible(eighth, false);
    EXPECT_EQ(Top(), 4);
    EXPECT_EQ(scrolls, 1);
    // Already visible: nothing moves.
    list->MakeVisible(list->Items().Items(5), false);
    EXPECT_EQ(Top(), 4);
    EXPECT_EQ(scrolls, 1);
    // Starts above the view: it becomes the top item.
    list->MakeVisible(list->Items().Items(1), false);
    EXPECT_EQ(Top(), 1);

    list->MakeVisible(list->Items().Items(0), true);
    EXPECT_EQ(Top(), 0);
    list->MakeVisible(eighth, true); // bottom pixel 179, half a page up is 129: item 6
    EXPECT_EQ(Top(), 5);             // clamped to the last page
    list->verticalScrollBar()->setSliderPosition(0); // a thumb move: scrolls too
    // A last row taller than the view is a page by itself, so the maximum rises from 5 to 9 and
    // the centred position 6 is no longer clamped.
    list->Items().Items(9)->SetItemHeight(200);
    Settle();
    ASSERT_EQ(MaxRowPos(), 9);
    list->MakeVisible(eighth, true);
    EXPECT_EQ(Top(), 6);
    list->MakeVisible(list->Items().Items(2), true); // half a page above pixel 40 is before the first
    EXPECT_EQ(Top(), 0);
    // The tops went 4, 1, 0, 5, 0, 6, 0: seven changes. Asking for a visible item and changing a
    // height add nothing.
    EXPECT_EQ(scrolls, 7);
}

TEST_F(ListBoxTest, TypeAheadSearchesByPrefixAndStartsAnewAfterAPause)
{
    // Declared before the scope that uses it, so it outlives that scope. Time moves only by
    // Advance, which makes the limit exact: 499 ticks continue the search, 500 start a new one.
    TManualClock clock;
    const TScopedClock useClock(clock);
    clock.SetTickCount(100000);
    FillTexts({"Alpha", "abacus", "ABC", "Beta", "b2"});
    // Matching ignores case: a typed "a" selects "Alpha", and of the two items starting with "ab"
    // the first wins.
    QTest::keyClick(list.get(), Qt::Key_A);
    EXPECT_EQ(SelectedIndex(), 0);
    clock.Advance(499);
    QTest::keyClick(list.get(), Qt::Key_B);
    EXPECT_EQ(SelectedIndex(), 1) << "\"ab\" finds abacus";
    clock.Advance(500);
    QTest::keyClick(list.get(), Qt::Key_B);
    EXPECT_EQ(SelectedIndex(), 3) << "a pause starts a new search";
    clock.Advance(10);
    QTest::keyClick(list.get(), Qt::Key_2);
    EXPECT_EQ(SelectedIndex(), 4);
    QTest::keyClick(list.get(), Qt::Key_Backspace);
    EXPECT_EQ(SelectedIndex(), 3);
    QTest::keyClick(list.get(), Qt::Key_Backspace);
    EXPECT_EQ(SelectedIndex(), 0) << "an empty search selects the first item";
    EXPECT_EQ(clicks, 6);
    // No item matches: the selection stays.
    QTest::keyClick(list.get(), Qt::Key_Z);
    EXPECT_EQ(SelectedIndex(), 0);
    EXPECT_EQ(clicks, 6);
}

TEST_F(ListBoxTest, BackspaceDropsAWholeCodePoint)
{
    TManualClock clock;
    const TScopedClock useClock(clock);
    // The clock never advances here, so the typed texts join into one search.
    FillTexts({"plain", "\xF0\x9F\x98\x80x", "\xF0\x9F\x98\x80y"});
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");
    ASSERT_EQ(smile.size(), 2);
    TypeText(smile);
    EXPECT_EQ(SelectedIndex(), 1);
    TypeText(QStringLiteral("y"));
    EXPECT_EQ(SelectedIndex(), 2);
    // Leaves the smile alone, which finds item 1 first; the next Backspace empties the search and
    // selects item 0.
    QTest::keyClick(list.get(), Qt::Key_Backspace);
    EXPECT_EQ(SelectedIndex(), 1);
    // A lone half left behind would still find the faces.
    QTest::keyClick(list.get(), Qt::Key_Backspace);
    EXPECT_EQ(SelectedIndex(), 0);
}

TEST_F(ListBoxTest, DraggingBelowSelectsItemAfterItemFasterFartherAway)
{
    Fill(kTenRows);
    const int line = QFontMetrics(list->font()).height();
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, QPoint(20, 25));
    EXPECT_EQ(SelectedIndex(), 1);
    ASSERT_NE(list->ScrollTimer(), nullptr);
    EXPECT_EQ(list->ScrollTimer()->interval(), 300);
    MoveWithLeftButton(50);
    EXPECT_EQ(SelectedIndex(), 2);

    // The visible height is 100 pixels; distances count in text lines.
    const struct { int y; int interval; } drags[] = {{100, 300}, {100 + line, 150}, {100 + 3 * line - 1, 150},
        {100 + 3 * line, 75}, {100 + 5 * line, 37}, {-line + 1, 300}, {-line, 150}, {-5 * line, 37}};
    for (const auto& d : drags) {
        MoveWithLeftButton(d.y);
        EXPECT_EQ(list->ScrollTimer()->interval(), d.interval) << d.y;
    }
    // Moves outside the list only set the speed; the selection changes on the timer's tick.
    EXPECT_EQ(SelectedIndex(), 2);

    MoveWithLeftButton(100 + 5 * line);
    // Each tick selects the item just past the visible edge, not the one after the selection: with
    // items 0..4 in view it jumps from 2 to 5. At item 9 further ticks change nothing.
    for (const int expected : {5, 6, 7, 8, 9, 9}) {
        list->ScrollTimer()->Tick();
        EXPECT_EQ(SelectedIndex(), expected);
        EXPECT_EQ(Top(), expected - 4);
    }
    // Back inside the list the timer only starts over.
    MoveWithLeftButton(50);
    list->ScrollTimer()->Tick();
    EXPECT_EQ(list->ScrollTimer()->interval(), 300);
    EXPECT_EQ(SelectedIndex(), 7);
    // Above the view the next tick selects item 4, the one before the top, and scrolls to it.
    MoveWithLeftButton(-3);
    list->ScrollTimer()->Tick();
    EXPECT_EQ(SelectedIndex(), 4);
    EXPECT_EQ(Top(), 4);

    // The whole drag counts as one click, raised on release even though the pointer is outside the
    // list.
    EXPECT_EQ(clicks, 0);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, QPoint(20, -3));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(list->ScrollTimer(), nullptr);
}

TEST_F(ListBoxTest, RightPressNeitherSelectsNorStartsTheTimer)
{
    Fill(kTenRows);
    QTest::mousePress(list->viewport(), Qt::RightButton, {}, QPoint(20, 25));
    EXPECT_EQ(list->Selected(), nullptr);
    EXPECT_EQ(list->ScrollTimer(), nullptr);
    QTest::mouseRelease(list->viewport(), Qt::RightButton, {}, QPoint(20, 25));
    EXPECT_EQ(clicks, 0);
    // A press below the last item selects nothing either.
    list->resize(150, 300);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(20, 250));
    EXPECT_EQ(list->Selected(), nullptr);
    EXPECT_EQ(clicks, 0);
}

// Heights are first taken at the full width, and only if the rows then overflow are they taken
// again at the width left beside the bar.
TEST_F(ListBoxTest, WrappingTextIsRemeasuredAtTheNarrowerWidth)
{
    const int barWidth = list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list.get());
    const QFontMetrics metrics(list->font());
    const auto heightAt = [&metrics](const QString& text, int width) {
        return metrics.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, text).height();
    };
    // Two words that share a line at the full width and not beside the bar.
    QString text = QStringLiteral("odds x");
    // Grows the second word letter by letter until the text is barely too wide for the narrow
    // view. The assertions below stop the case if the font does not allow that.
    while (metrics.horizontalAdvance(text) <= 150 - barWidth)
        text += QLatin1Char('x');
    ASSERT_LE(metrics.horizontalAdvance(text), 150);
    ASSERT_LT(heightAt(text, 150), heightAt(text, 150 - barWidth));

    std::vector<int> widths;
    list->OnMeasureItem = [&](TMyListBox2*, TMyListItem* item, int width, int& height) {
        widths.push_back(width);
        height = heightAt(item->Text(), width);
    };
    for (int i = 0; i < 3; ++i)
        list->Items().Add()->SetText(text);
    list->RemeasureItems();
    QCoreApplication::processEvents();
    // Exactly three calls also means that adding items and setting their text measured nothing.
    EXPECT_EQ(widths, std::vector<int>(3, 150)) << "all fit: one pass";
    EXPECT_FALSE(list->verticalScrollBar()->isVisibleTo(list.get()));

    for (int i = 0; i < 5; ++i)
        list->Items().Add()->SetText(text);
    widths.clear();
    list->RemeasureItems();
    // One whole pass follows the other, instead of each item being measured twice in turn.
    std::vector<int> expected(8, 150);
    expected.insert(expected.end(), 8, 150 - barWidth);
    EXPECT_EQ(widths, expected);
    EXPECT_EQ(list->Items().Items(0)->ItemHeight(), heightAt(text, 150 - barWidth));
    QCoreApplication::processEvents();
    EXPECT_TRUE(list->verticalScrollBar()->isVisibleTo(list.get()));

    // Measured again with the bar shown: still as if there were none first.
    widths.clear();
    list->RemeasureItems();
    EXPECT_EQ(widths, expected);
}

TEST_F(ListBoxTest, PaintsOnlyTheVisibleRowsInTheListColours)
{
    Fill(kTenRows);
    std::vector<int> drawn;
    list->OnCustomDrawItem = [&](TMyListBox2* sender, TMyListItem* item, QPainter& painter, const QRect& rect) {
        drawn.push_back(sender->Items().IndexOf(item));
        painter.fillRect(rect, painter.brush());
    };
    list->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    // Read without processing events: the scroll repaints before triggerAction returns, and it
    // draws the five visible rows, not just the one that came into view.
    EXPECT_EQ(drawn, (std::vector<int>{1, 2, 3, 4, 5}));

    list->OnCustomDrawItem = nullptr;
    const QPalette& pal = list->palette();
    Select(2);
    // A selected row has the Button colour without focus and Highlight with it, so focus is
    // dropped for the first image.
    list->clearFocus();
    QImage image = list->viewport()->grab().toImage();
    EXPECT_EQ(image.pixelColor(100, 5), pal.color(QPalette::Base));    // item 1, no text there
    EXPECT_EQ(image.pixelColor(100, 25), pal.color(QPalette::Button)); // item 2, selected
    bool textDrawn = false;
    for (int x = 0; x < 60 && !textDrawn; ++x)
        for (int y = 0; y < 20 && !textDrawn; ++y)
            textDrawn = image.pixelColor(x, y) != pal.color(QPalette::Base);
    EXPECT_TRUE(textDrawn);

    list->activateWindow();
    list->setFocus();
    // Focus takes effect only in the active window, so an earlier grab could still show the
    // unfocused colour.
    ASSERT_TRUE(QTest::qWaitForWindowActive(list.get()));
    image = list->viewport()->grab().toImage();
    EXPECT_EQ(image.pixelColor(100, 25), pal.color(QPalette::Highlight));
}

TEST_F(ListBoxTest, DeletingTheSelectedItemClearsTheSelection)
{
    Fill({20, 20, 20});
    list->Items().Items(1)->SetSelected(true);
    EXPECT_EQ(SelectedIndex(), 1);
    list->Items().Items(2)->SetSelected(false);
    EXPECT_EQ(list->Selected(), nullptr) << "clearing any item clears the list's selection";
    Select(1);
    // Item 2 moves down to index 1 but does not inherit the selection.
    list->Items().Delete(1);
    EXPECT_EQ(list->Selected(), nullptr);
    EXPECT_EQ(list->Items().Count(), 2);
}

TEST_F(ListBoxTest, SingleBorderIsAFrame)
{
    EXPECT_EQ(list->BorderStyle(), bsNone);
    EXPECT_EQ(list->frameWidth(), 0);
    list->SetBorderStyle(bsSingle);
    QCoreApplication::processEvents();
    EXPECT_GT(list->frameWidth(), 0);
    // The outer size stays the same, so the frame is taken from the viewport at both top and
    // bottom.
    EXPECT_EQ(list->viewport()->height(), 100 - 2 * list->frameWidth());
}
