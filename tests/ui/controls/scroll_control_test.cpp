/*
 * Exercises a pixel-based scroll control whose content size comes from virtual getters. The
 * fixture builds a window with a known 200 x 100 viewport, so each expected limit is content size
 * minus visible size. Tests then move the position by bar actions, wheel, keys or a content
 * change, and compare the control's position, the bar's value and what was last painted. Paint
 * counts matter as much as positions, because a move is expected to paint before the action
 * returns.
 */
#include <ui/controls/scroll_control.h>

#include <gtest/gtest.h>

#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QWheelEvent>

namespace {

// Content of a given size; counts its paints and keeps the last offset.
class TFixedContent final : public TCustomScrollControl {
public:
    explicit TFixedContent(int width, int height) : FWidth(width), FHeight(height) { }

    void SetContent(int width, int height)
    {
        FWidth = width;
        FHeight = height;
        // The control reads the size through the getters, so it has to be told to work out its
        // limits again after the fields change.
        UpdateScrollBars();
    }
    int Paints = 0;
    QPoint LastOffset;
    // Gives the limit the control computed itself, so a test can check it apart from the bar's
    // maximum.
    int xMax() const { return FxMaxScroll; }
    int yMax() const { return FyMaxScroll; }

protected:
    int GetContentWidth() const override { return FWidth; }
    int GetContentHeight() const override { return FHeight; }
    void DrawContent(QPainter& painter, int xOffset, int yOffset) override
    {
        ++Paints;
        // Holds the offset of the last paint, which may lag behind the scroll position; the
        // ScrollToTop test depends on that difference.
        LastOffset = {xOffset, yOffset};
        painter.fillRect(viewport()->rect(), Qt::white);
    }
    // The sign of the delta sets the direction: -120 moves the content down one line step and 120
    // moves it back.
    void wheelEvent(QWheelEvent* event) override { WheelLineStep(event->angleDelta().y()); }

private:
    int FWidth;
    int FHeight;
};

struct ScrollControlTest : ::testing::Test {
    // A viewport of 200 x 100 pixels when no bar is shown.
    std::unique_ptr<TFixedContent> Make(int width, int height)
    {
        auto control = std::make_unique<TFixedContent>(width, height);
        // The frame takes its width from both sides, so adding it twice leaves the viewport at
        // exactly 200 x 100.
        const int frame = 2 * control->frameWidth();
        control->resize(200 + frame, 100 + frame);
        control->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(control.get()));
        // The bars show and hide on the area's deferred layout.
        QCoreApplication::processEvents();
        return control;
    }
    // The thickness comes from the widget's style, so the expected limits are computed from it
    // instead of assuming a pixel count.
    int Bar(QWidget* w) const { return w->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, w); }
};

} // namespace

TEST(ScrollHelpers, CeilMaxMinInRange)
{
    // Rounding goes towards positive infinity, so -2.5 gives -2 and -0.5 gives 0, while whole
    // numbers stay as they are.
    const struct { double x; int expected; } cases[] = {
        {2.0, 2}, {2.1, 3}, {-0.5, 0}, {0.0, 0}, {-2.5, -2}, {7.999, 8}};
    for (const auto& c : cases)
        EXPECT_EQ(Ceil(c.x), c.expected) << c.x;
    EXPECT_EQ(Max(-3, 2), 2);
    EXPECT_EQ(Min(-3, 2), -3);
    // Both ends belong to the range.
    EXPECT_TRUE(InRange(1, 1, 3));
    EXPECT_TRUE(InRange(3, 1, 3));
    EXPECT_FALSE(InRange(4, 1, 3));
}

TEST_F(ScrollControlTest, ContentThatFitsHidesBothBars)
{
    for (const QSize content : {QSize(200, 100), QSize(0, 0), QSize(10, 10)}) {
        auto control = Make(content.width(), content.height());
        EXPECT_EQ(control->xMax(), 0);
        EXPECT_EQ(control->yMax(), 0);
        EXPECT_EQ(control->verticalScrollBar()->maximum(), 0);
        EXPECT_FALSE(control->horizontalScrollBar()->isVisibleTo(control.get())) << content.width();
        EXPECT_FALSE(control->verticalScrollBar()->isVisibleTo(control.get()));
        EXPECT_EQ(control->viewport()->width(), 200);
    }
}

TEST_F(ScrollControlTest, OnePixelWiderBringsHorizontalBarAndThenVertical)
{
    // One pixel too wide brings the horizontal bar, which leaves 100 - bar pixels for 100 rows, so
    // the vertical limit is bar. The vertical bar then narrows the viewport to 200 - bar, and the
    // horizontal limit becomes 201 - (200 - bar) = 1 + bar.
    auto control = Make(201, 100);
    const int bar = Bar(control.get());
    EXPECT_TRUE(control->horizontalScrollBar()->isVisibleTo(control.get()));
    // The horizontal bar takes its height from the rows, which now overflow.
    EXPECT_TRUE(control->verticalScrollBar()->isVisibleTo(control.get()));
    EXPECT_EQ(control->yMax(), bar);
    EXPECT_EQ(control->xMax(), 1 + bar);

    // Content shorter by the bar's thickness still fits beneath it, so the chain stops and only
    // the single extra pixel scrolls.
    auto shortRows = Make(201, 100 - bar);
    EXPECT_TRUE(shortRows->horizontalScrollBar()->isVisibleTo(shortRows.get()));
    EXPECT_FALSE(shortRows->verticalScrollBar()->isVisibleTo(shortRows.get()));
    EXPECT_EQ(shortRows->xMax(), 1);
    EXPECT_EQ(shortRows->horizontalScrollBar()->pageStep(), 200);
}

TEST_F(ScrollControlTest, StepsMoveByFixedAmountsAndClampAtBothEnds)
{
    auto control = Make(150, 130); // vertical maximum 30
    QScrollBar* bar = control->verticalScrollBar();
    ASSERT_EQ(control->yMax(), 30);

    // A line step is 4 and a page 16: 4 + 16 = 20, then 36 is capped at 30, and back again 14,
    // then 0 instead of -2. SliderToMinimum leaves the position at 30, because the control does
    // not follow that action.
    const struct { QAbstractSlider::SliderAction action; int expected; bool paints; } steps[] = {
        {QAbstractSlider::SliderSingleStepSub, 0, false},
        {QAbstractSlider::SliderSingleStepAdd, 4, true},
        {QAbstractSlider::SliderPageStepAdd, 20, true},
        {QAbstractSlider::SliderPageStepAdd, 30, true},
        {QAbstractSlider::SliderSingleStepAdd, 30, false},
        {QAbstractSlider::SliderToMinimum, 30, false},
        {QAbstractSlider::SliderPageStepSub, 14, true},
        {QAbstractSlider::SliderPageStepSub, 0, true},
    };
    for (const auto& s : steps) {
        const int paintsBefore = control->Paints;
        bar->triggerAction(s.action);
        EXPECT_EQ(control->GetScrollPos().y(), s.expected) << s.action;
        EXPECT_EQ(bar->value(), s.expected);
        // A change repaints at once; no change paints nothing.
        EXPECT_EQ(control->Paints - paintsBefore, s.paints ? 1 : 0) << s.action;
        if (s.paints) {
            EXPECT_EQ(control->LastOffset.y(), s.expected);
        }
    }
}

TEST_F(ScrollControlTest, WheelIsOneLineStepAndKeysOnTheBarStep)
{
    auto control = Make(150, 130);
    QWheelEvent down(QPointF(10, 10), QPointF(10, 10), {}, QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(control->viewport(), &down);
    EXPECT_EQ(control->GetScrollPos().y(), 4);
    QWheelEvent up(QPointF(10, 10), QPointF(10, 10), {}, QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(control->viewport(), &up);
    EXPECT_EQ(control->GetScrollPos().y(), 0);

    // Keys sent to the bar follow the same rules as its actions: Page Down moves 16, and End moves
    // nothing.
    QTest::keyClick(control->verticalScrollBar(), Qt::Key_PageDown);
    EXPECT_EQ(control->GetScrollPos().y(), 16);
    QTest::keyClick(control->verticalScrollBar(), Qt::Key_End);
    EXPECT_EQ(control->GetScrollPos().y(), 16);
}

TEST_F(ScrollControlTest, ShrinkingContentPullsThePositionBack)
{
    auto control = Make(150, 300);
    // 200 is the very end, 300 - 100, so the later shrink has to move the position.
    control->verticalScrollBar()->setSliderPosition(200);
    EXPECT_EQ(control->GetScrollPos().y(), 200);
    // The limit falls to 120 - 100 = 20, and both position and thumb are expected to follow it.
    control->SetContent(150, 120);
    EXPECT_EQ(control->GetScrollPos().y(), 20);
    EXPECT_EQ(control->verticalScrollBar()->value(), 20);
}

TEST_F(ScrollControlTest, ScrollToTopMovesTheThumbWithoutPainting)
{
    auto control = Make(150, 300);
    control->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    ASSERT_EQ(control->GetScrollPos().y(), 16);
    // Runs paints still pending from the page step, so they cannot be counted against ScrollToTop.
    QCoreApplication::processEvents();
    const int paints = control->Paints;
    control->ScrollToTop();
    EXPECT_EQ(control->Paints, paints);
    EXPECT_EQ(control->verticalScrollBar()->value(), 0);
    EXPECT_EQ(control->GetTopLeft(), QPoint(0, 0));
    // The position is already 0, yet the last painted offset is still 16, which shows that no
    // paint took place.
    EXPECT_EQ(control->LastOffset.y(), 16);
}

TEST_F(ScrollControlTest, PressTakesFocus)
{
    auto control = Make(150, 300);
    // Showing the window may already have given the control focus, so it is dropped first to make
    // the click the cause.
    control->clearFocus();
    QTest::mouseClick(control->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(control->hasFocus());
}
