/*
 * Drives a scroll box through its bars, the wheel and direct writes, using a grid subclass that
 * supplies only counts and limits. Positions are whole rows and columns, not pixels. Each test
 * first shows the grid and lets the layout settle, then compares the scroll position with the
 * bar's value and with the counts of scroll events and paints.
 */
#include <ui/controls/scroll_box.h>

#include <gtest/gtest.h>

#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

namespace {

// Rows and columns of fixed number; a given number of them fit.
class TFixedGrid final : public TCustomScrollBox {
public:
    TFixedGrid(int rows, int visibleRows, int cols = 1, int visibleCols = 1)
        : FRows(rows), FVisibleRows(visibleRows), FCols(cols), FVisibleCols(visibleCols)
    {
        OnScroll = [this](TCustomScrollBox*) { ++Scrolls; };
    }
    int Paints = 0;
    int Scrolls = 0;

protected:
    int GetRowCount() const override { return FRows; }
    int GetColCount() const override { return FCols; }
    // The largest top row leaves the last page full: 25 rows with 10 fitting give 15. The floor of
    // 0 covers grids with fewer rows than fit, where 5 - 10 would be negative.
    int GetMaxRowPos() const override { return std::max(0, FRows - FVisibleRows); }
    int GetMaxColPos() const override { return std::max(0, FCols - FVisibleCols); }
    void DrawScrolled(QPainter&, int, int) override { ++Paints; }

private:
    int FRows, FVisibleRows, FCols, FVisibleCols;
};

std::unique_ptr<TFixedGrid> Shown(std::unique_ptr<TFixedGrid> grid)
{
    grid->resize(200, 150);
    grid->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(grid.get()));
    // The bars show and hide on the area's deferred layout.
    QCoreApplication::processEvents();
    return grid;
}

constexpr QAbstractSlider::SliderAction kAllActions[] = {QAbstractSlider::SliderSingleStepAdd,
    QAbstractSlider::SliderSingleStepSub, QAbstractSlider::SliderPageStepAdd, QAbstractSlider::SliderPageStepSub,
    QAbstractSlider::SliderToMaximum, QAbstractSlider::SliderMove};

} // namespace

TEST(ScrollBox, AllRowsFitNoActionMovesAndNoScrollEvent)
{
    // Empty, half full and exactly full all give a largest top row of 0, so the bar has no range.
    for (const int rows : {0, 5, 10}) {
        auto grid = Shown(std::make_unique<TFixedGrid>(rows, 10));
        EXPECT_FALSE(grid->verticalScrollBar()->isVisibleTo(grid.get()));
        EXPECT_EQ(grid->verticalScrollBar()->maximum(), 0);
        for (const auto action : kAllActions) {
            grid->verticalScrollBar()->triggerAction(action);
            grid->horizontalScrollBar()->triggerAction(action);
        }
        EXPECT_EQ(grid->ScrollPos(), QPoint(0, 0));
        EXPECT_EQ(grid->Scrolls, 0);
    }
}

TEST(ScrollBox, RowStepsAndPagesFireScrollAfterEachChange)
{
    auto grid = Shown(std::make_unique<TFixedGrid>(25, 10)); // largest top row 15
    QScrollBar* bar = grid->verticalScrollBar();
    EXPECT_TRUE(bar->isVisibleTo(grid.get()));
    EXPECT_EQ(bar->pageStep(), 10);
    // A page is all 10 visible rows. From 1 it reaches 11, the next would reach 21 and stops at
    // 15, and going back gives 5, then 0 instead of -5.
    const struct { QAbstractSlider::SliderAction action; int expected; } steps[] = {
        {QAbstractSlider::SliderSingleStepAdd, 1}, {QAbstractSlider::SliderPageStepAdd, 11},
        {QAbstractSlider::SliderPageStepAdd, 15}, {QAbstractSlider::SliderSingleStepAdd, 15},
        {QAbstractSlider::SliderPageStepSub, 5}, {QAbstractSlider::SliderPageStepSub, 0}};
    int scrolls = 0;
    for (const auto& s : steps) {
        const int before = grid->ScrollPos().y();
        const int paints = grid->Paints;
        bar->triggerAction(s.action);
        EXPECT_EQ(grid->ScrollPos().y(), s.expected) << s.action;
        EXPECT_EQ(bar->value(), s.expected);
        // A step that is capped at the row already shown must neither fire OnScroll nor repaint.
        // The counters are read straight after the action, with no event processing between, so
        // the paint has to happen inside it.
        const bool moved = before != s.expected;
        scrolls += moved ? 1 : 0;
        EXPECT_EQ(grid->Scrolls, scrolls);
        EXPECT_EQ(grid->Paints - paints, moved ? 1 : 0);
    }
    // One wheel event is one row.
    QWheelEvent down(QPointF(10, 10), QPointF(10, 10), {}, QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(grid->viewport(), &down);
    EXPECT_EQ(grid->ScrollPos().y(), 1);
}

TEST(ScrollBox, ColumnPagesKeepOneColumn)
{
    // Columns page by the visible count less one, 5 - 1 = 4, unlike rows, which page by the full
    // count.
    auto grid = Shown(std::make_unique<TFixedGrid>(1, 1, 20, 5)); // largest left column 15
    QScrollBar* bar = grid->horizontalScrollBar();
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(grid->ScrollPos().x(), 4);
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(grid->ScrollPos().x(), 8);
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(grid->ScrollPos().x(), 4);
}

TEST(ScrollBox, WrittenScrollPosIsCappedAtBothEndsAndLeavesTheThumb)
{
    auto grid = Shown(std::make_unique<TFixedGrid>(25, 10));
    // Only one column exists and it fits, so column 3 becomes 0, while row 40 is cut to 15.
    grid->SetScrollPos(QPoint(3, 40));
    EXPECT_EQ(grid->ScrollPos(), QPoint(0, 15));
    EXPECT_EQ(grid->verticalScrollBar()->value(), 0);
    grid->SetScrollPos(QPoint(-2, -1));
    EXPECT_EQ(grid->ScrollPos(), QPoint(0, 0));
    grid->SetScrollPos(QPoint(0, 7));
    // Writing the position leaves the thumb behind; this call is what carries row 7 over to the
    // bar.
    grid->UpdateScrollBars();
    EXPECT_EQ(grid->verticalScrollBar()->value(), 7);
}
