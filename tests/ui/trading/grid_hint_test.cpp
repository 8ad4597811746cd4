/*
 * Exercises the race-card hint that the market grid opens while the mouse is on a runner's name.
 * The fixture puts four recorded runners in rows 0 to 3 and a plain contender in row 4, and makes
 * the grid read the pointer from the Cursor field instead of the desktop. A test step therefore
 * stores a position first and then sends a mouse move, after which Grid.Hint() is either the open
 * window or null. The last test works on a hint without a grid and checks only how it is kept on
 * the screen.
 */
#include <model/contender.h>
#include <tests/support/test_support.h>
#include <tests/ui/support/market_fixture.h>
#include <ui/trading/grid_hint.h>
#include <ui/trading/market_grid.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <optional>

namespace {

class GridHintTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip leaves SetUp at once and the test body does not run, so the code below can rely
        // on four recorded runners.
        if (!Race.Loaded())
            GTEST_SKIP() << Race.Error().toStdString();
        auto runners = Race.Runners(4);
        // The runners are edited before the loop below moves them into the grid. Row 0 gets the
        // values that must not be shown, row 1 an integer claim that must.
        auto* first = runners[0].get();
        first->SetStallDraw(QStringLiteral("0"));
        first->SetJockeyClaim(QStringLiteral("7lb allowance claimed"));
        first->SetJockeyName(QStringLiteral("A. Rider"));
        runners[1]->SetJockeyClaim(QStringLiteral("3"));
        for (auto& runner : runners)
            Grid.AppendItem(std::move(runner));
        Grid.AppendItem(std::make_unique<TContender>()); // a runner without a race card
        // The four race-card runners took rows 0 to 3, so the plain contender is row 4.
        Grid.GetItem(4)->SetContenderName(QStringLiteral("Plain Runner"));
        // The lambda reads the field at each call, so changing Cursor later moves the position the
        // grid sees.
        Grid.SetCursorPosSource([this] { return Cursor; });
        Grid.resize(900, 300);
        Grid.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Grid));
        Grid.UpdateScrollBars();
    }
    QWidget* Surface() { return Grid.viewport(); }
    // Moves the mouse onto a row's name with the cursor reading `cursor`.
    void OverName(int row, std::optional<QPoint> cursor, int dx = 0)
    {
        // This must come before the mouse move, because the grid asks for the position while it
        // handles that move.
        Cursor = cursor;
        const QRect name = Grid.GetContenderNameRect(row);
        // A nonzero `dx` makes a repeated move over the same name end on a different point. The
        // real mouse target and the reported cursor are independent of each other.
        QTest::mouseMove(Surface(), name.center() + QPoint(dx, 0));
    }
    QRect ScreenRect() const { return QGuiApplication::primaryScreen()->geometry(); }
    // The hint's left edge is tied to the viewport, 4 pixels in, and not to the cursor's x.
    int HintLeft() const { return Grid.viewport()->mapToGlobal(QPoint(4, 0)).x(); }

    TRecordedRace Race;
    TMarketView Grid;
    std::optional<QPoint> Cursor;
};

TEST_F(GridHintTest, ShowsBelowTheCursorAtTheGridsLeftAndFollowsIt)
{
    OverName(1, QPoint(300, 100));
    TMarketViewHint* hint = Grid.Hint();
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->isVisible());
    EXPECT_TRUE(hint->windowFlags().testFlag(Qt::ToolTip));
    EXPECT_TRUE(hint->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_NE(QApplication::activeWindow(), hint);
    // With the cursor at (300, 100) the top is 100 + 16 = 116, while the 300 plays no part.
    EXPECT_EQ(hint->pos(), QPoint(HintLeft(), 100 + 16));
    const QSize size = hint->CalcHintSize();
    // The window is 4 pixels higher than the size computed for its text.
    EXPECT_EQ(hint->size(), QSize(size.width(), size.height() + 4));

    const auto& runner = dynamic_cast<const TExtContender&>(*Grid.GetItem(1));
    const auto lines = hint->Lines();
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0].first, QStringLiteral("Jockey name: "));
    EXPECT_EQ(lines[0].second, runner.JockeyName());
    EXPECT_EQ(lines[3].second, runner.Trainer());
    EXPECT_EQ(lines[6].first, QStringLiteral("Days since last run: "));
    EXPECT_EQ(lines[6].second, QString::number(runner.DaysSinceLastRun()));
    EXPECT_EQ(lines[7].second, QStringLiteral("3")) << "an integer claim shows";

    // Moving along the name moves the same window with the cursor.
    OverName(1, QPoint(320, 140), 2);
    // The same pointer shows that the window was moved and not closed and created again.
    EXPECT_EQ(Grid.Hint(), hint);
    EXPECT_EQ(hint->pos(), QPoint(HintLeft(), 140 + 16));

    // In the tool-tip colours, outlined in the text colour.
    const QImage image = hint->grab().toImage();
    // Column 0 at half height lies on the outline, away from the corners; (2, 2) below is already
    // inside it.
    EXPECT_EQ(
        image.pixelColor(0, image.height() / 2), hint->palette().color(QPalette::ToolTipText));
    EXPECT_EQ(image.pixelColor(2, 2), hint->palette().color(QPalette::ToolTipBase));
    bool text = false;
    // Looks for one pixel that differs from the background and stops there. The ranges begin at
    // the text origin and end before the bottom edge, so the outline cannot be taken for text.
    for (int x = TMarketViewHint::TextLeft; x < image.width() / 2 && !text; ++x)
        for (int y = TMarketViewHint::TextTop; y < image.height() - 2 && !text; ++y)
            text = image.pixelColor(x, y) != hint->palette().color(QPalette::ToolTipBase);
    EXPECT_TRUE(text) << "the labels are drawn";
}

TEST_F(GridHintTest, NearTheScreensBottomItEndsFourPixelsAboveTheCursor)
{
    // QRect::bottom() is the last row inside, so adding 1 gives the screen's end. The cursor is 50
    // pixels above it, which leaves 50 - 16 = 34 below the usual offset, too little for nine
    // lines.
    const int cursorY = ScreenRect().bottom() + 1 - 50;
    OverName(2, QPoint(200, cursorY));
    ASSERT_NE(Grid.Hint(), nullptr);
    EXPECT_EQ(Grid.Hint()->geometry().bottom() + 1, cursorY - 4);

    // A move keeps it above as well.
    OverName(2, QPoint(210, cursorY - 10), 3);
    EXPECT_EQ(Grid.Hint()->geometry().bottom() + 1, cursorY - 10 - 4);
}

TEST_F(GridHintTest, StallZeroAndAWordyClaimShowNoValueButCountInTheSize)
{
    OverName(0, QPoint(100, 50));
    TMarketViewHint* hint = Grid.Hint();
    ASSERT_NE(hint, nullptr);
    const auto lines = hint->Lines();
    EXPECT_EQ(lines[0].second, QStringLiteral("A. Rider"));
    EXPECT_EQ(lines[2].first, QStringLiteral("Stall draw: "));
    // The label stays in the list with an empty value, so the later lines keep their indexes.
    EXPECT_EQ(lines[2].second, QString());
    EXPECT_EQ(lines[7].first, QStringLiteral("Jockey claim: "));
    EXPECT_EQ(lines[7].second, QString());

    // The wordy claim widens the window though it is not drawn.
    TMarketViewHint plain(&Grid);
    // This second hint is filled by hand and never shown. It allows the width to be measured with
    // the claim and again after the claim is cleared.
    plain.AssignRunner(dynamic_cast<const TExtContender&>(*Grid.GetItem(0)));
    const int wide = plain.CalcHintSize().width();
    plain.JockeyClaim.clear();
    EXPECT_GT(wide, plain.CalcHintSize().width());
    EXPECT_EQ(hint->width(), wide);
}

TEST_F(GridHintTest, LeavingTheNameClickingItOrLeavingTheGridHidesIt)
{
    OverName(1, QPoint(300, 100));
    ASSERT_NE(Grid.Hint(), nullptr);
    const QRect name = Grid.GetContenderNameRect(1);
    // Same height, 30 pixels past the name's right end: still in the row, but no longer on the
    // name.
    QTest::mouseMove(Surface(), QPoint(name.right() + 30, name.center().y()));
    EXPECT_EQ(Grid.Hint(), nullptr) << "off the name";

    OverName(1, QPoint(300, 100));
    ASSERT_NE(Grid.Hint(), nullptr);
    int charts = 0;
    // The check inside the callback fixes the order: the hint has to be closed before the handler
    // runs, not merely by the time the click returns.
    Grid.OnShowChart = [&](TMarketView* sender, qint32, double) {
        EXPECT_EQ(sender->Hint(), nullptr) << "gone before the chart opens";
        ++charts;
    };
    QTest::mouseClick(Surface(), Qt::LeftButton, {}, name.center());
    EXPECT_EQ(charts, 1);
    EXPECT_EQ(Grid.Hint(), nullptr);

    // The click left the mouse at the name's centre, hence the shift by one pixel.
    OverName(1, QPoint(300, 100), 1);
    ASSERT_NE(Grid.Hint(), nullptr);
    QEvent leave(QEvent::Leave);
    // The leave event goes to the grid itself, whereas the mouse events go to its viewport.
    QCoreApplication::sendEvent(&Grid, &leave);
    EXPECT_EQ(Grid.Hint(), nullptr) << "left the grid";
}

TEST_F(GridHintTest, EachNameShowsItsOwnRunnerAndPlainRunnersNone)
{
    OverName(1, QPoint(300, 100));
    ASSERT_NE(Grid.Hint(), nullptr);
    // Straight onto another name, as a quick move does.
    OverName(3, QPoint(300, 160));
    ASSERT_NE(Grid.Hint(), nullptr);
    EXPECT_EQ(
        Grid.Hint()->JockeyName, dynamic_cast<const TExtContender&>(*Grid.GetItem(3)).JockeyName());

    OverName(4, QPoint(300, 200));
    // The grid still tracks the row under the mouse, so the absence of a hint comes from the
    // runner and not from a missed move.
    EXPECT_EQ(Grid.MouseOverContenderNameRow(), 4);
    EXPECT_EQ(Grid.Hint(), nullptr) << "no race card, no hint";

    // No cursor position: the shown hint goes.
    OverName(1, QPoint(300, 100));
    ASSERT_NE(Grid.Hint(), nullptr);
    OverName(1, std::nullopt, 2);
    EXPECT_EQ(Grid.Hint(), nullptr);
}

TEST(GridHintWindow, ActivationStaysOnTheScreen)
{
    QWidget owner;
    TMarketViewHint hint(&owner);
    const QRect desktop = QGuiApplication::primaryScreen()->availableGeometry();
    struct TCase {
        QRect Given;
        QPoint Expected;
    };
    // The height given is 50 and the result 54, and the extra 4 pixels count when fitting. With a
    // desktop spanning x 0 to 1919, the second case asks for left 1879 and gets 1920 - 100 = 1820;
    // the third starts 30 pixels too far left and is pushed back to the edge.
    const TCase cases[] = {
        {QRect(desktop.left() + 10, desktop.top() + 20, 100, 50),
            QPoint(desktop.left() + 10, desktop.top() + 20)},
        {QRect(desktop.right() - 40, desktop.bottom() - 30, 100, 50),
            QPoint(desktop.right() + 1 - 100, desktop.bottom() + 1 - 54)},
        {QRect(desktop.left() - 30, desktop.top() + 5, 100, 50),
            QPoint(desktop.left(), desktop.top() + 5)},
    };
    for (const TCase& test : cases) {
        hint.ActivateHint(test.Given, QStringLiteral("caption"));
        EXPECT_EQ(hint.geometry(), QRect(test.Expected, QSize(100, 54))) << test.Given.x();
        EXPECT_TRUE(hint.isVisible());
        EXPECT_EQ(hint.windowTitle(), QStringLiteral("caption"));
    }
}

} // namespace
