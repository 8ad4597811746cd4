/*
 * Sends mouse and wheel events to a shown ladder view and checks which cell it reports or where it
 * scrolls. The usual path is to store amounts or stakes, call Show so that the view recounts its
 * sub-rows and scrolls, take a point from a cell rectangle, and send the event to the viewport.
 * Reported clicks go through the OnCellClick handler into Clicks, and scroll results are read back
 * in pixels. Show has to come after the stakes, because stacked bets shift the rows below them and
 * rectangles taken earlier would be stale.
 */
#include <tests/ui/trading/ladder/ladder_test_fixture.h>

#include <ui/trading/ladder/ladder_cells.h>

#include <QWheelEvent>

#include <vector>

namespace {

// One reported click, with the arguments as they came. Left is false for the right button, and the
// defaulted comparison lets a whole click be checked at once.
struct TClick {
    int Col;
    int SubRow;
    bool Left;
    bool operator==(const TClick&) const = default;
};

struct LadderMouseTest : LadderFixture {
    LadderMouseTest()
    {
        Ladder->OnCellClick = [this](TLadderView* sender, int col, int subRow, bool left) {
            EXPECT_EQ(sender, Ladder);
            Clicks.push_back({col, subRow, left});
        };
    }
    // Events go to the viewport rather than the view, so their positions share the coordinates
    // that GetCellRect returns.
    QWidget* Surface() const { return Ladder->viewport(); }
    // Where a centred price puts the top of the viewport, in pixels.
    int CentredAt(double odds) const
    {
        // Half the rows that fit are taken off, by integer division, and the result is held at 0
        // near the top. With a height of 420 and rows of 20 pixels, 420 / 40 = 10, so sub-row 50
        // gives 40 * 20 = 800. There is no limit at the bottom end, so use it for prices well
        // above the last page.
        const int row = Ladder->GetRowByOdds(odds);
        return std::max(0, Ladder->RowToGlobalSubRow(row) - Ladder->height() / (2 * Ladder->RowHeight()))
            * Ladder->RowHeight();
    }
    int ScrollY() const { return Ladder->GetScrollPos().y(); }

    std::vector<TClick> Clicks;
};

} // namespace

TEST_F(LadderMouseTest, MouseToCellNamesColumnAndSubRow)
{
    Ladder->SetShowTradedColumn(true);
    Ladder->SetSeparatePLColumn(true);
    Ladder->SetBackStake(3.0, 10);
    // A stake and a pending bet on the back side give 3.0 two sub-rows, so the row of 2.98 starts
    // one sub-row lower than its index.
    Ladder->SetBackPendingBet(3.0, 5);
    Show(3.0);
    for (const double odds : {3.05, 3.0, 2.98}) {
        const int row = Ladder->GetRowByOdds(odds);
        for (int col = -1; col <= 6; ++col) {
            const QRect cell = Ladder->GetCellRect(col, row);
            // Two pixels below the top stays in the first sub-row. The centre of the stacked cell
            // would not do: it is 2h + 1 pixels high, so its centre lies at top + h, already in
            // the second sub-row.
            const QPoint cellAt = Ladder->MouseToCell(QPoint(cell.center().x(), cell.top() + 2));
            EXPECT_EQ(cellAt, QPoint(col, Ladder->RowToGlobalSubRow(row))) << odds << " " << col;
        }
    }
    // The pending bet's sub-row, below the stake's.
    const QRect stacked = Cell(0, 3.0);
    EXPECT_EQ(Ladder->MouseToCell(QPoint(stacked.center().x(), stacked.top() + Ladder->RowHeight() + 2)).y(),
        Ladder->RowToGlobalSubRow(Ladder->GetRowByOdds(3.0)) + 1);
    // Right of the last column: column -1 on its row.
    const QRect last = Cell(6, 3.0);
    EXPECT_EQ(Ladder->MouseToCell(QPoint(last.right() + 3, last.top() + 2)).x(), -1);
    // Above and below every sub-row.
    const int top = ScrollY();
    EXPECT_EQ(Ladder->MouseToCell(QPoint(40, -top - 1)), QPoint(-1, -1));
    EXPECT_EQ(Ladder->MouseToCell(QPoint(40, -top)).y(), 0);
    const int end = Ladder->GetTotalSubRowCount() * Ladder->RowHeight() - top;
    EXPECT_EQ(Ladder->MouseToCell(QPoint(40, end)), QPoint(-1, -1));
    EXPECT_EQ(Ladder->MouseToCell(QPoint(40, end - 1)).y(), Ladder->GetTotalSubRowCount() - 1);
}

TEST_F(LadderMouseTest, ClickReportsThePressCellAndItsButton)
{
    Ladder->SetBackAmount(3.0, 50);
    Show(3.0);
    const QRect back = Cell(1, 3.0);
    const QPoint elsewhere = Cell(3, 3.2).center();
    const int subRow = Ladder->RowToGlobalSubRow(Ladder->GetRowByOdds(3.0));
    // Pressed in column 1 and released over another column and row: one click is reported, and it
    // names the cell of the press.
    QTest::mousePress(Surface(), Qt::LeftButton, {}, back.center());
    QTest::mouseRelease(Surface(), Qt::LeftButton, {}, elsewhere);
    ASSERT_EQ(Clicks.size(), 1u);
    EXPECT_EQ(Clicks[0], (TClick {1, subRow, true}));

    QTest::mouseClick(Surface(), Qt::RightButton, {}, Cell(4, 3.0).center());
    ASSERT_EQ(Clicks.size(), 2u);
    EXPECT_EQ(Clicks[1], (TClick {4, subRow, false}));

    // Beside the columns: column -1.
    const QRect last = Cell(4, 3.0);
    QTest::mouseClick(Surface(), Qt::LeftButton, {}, QPoint(last.right() + 3, last.center().y()));
    ASSERT_EQ(Clicks.size(), 3u);
    EXPECT_EQ(Clicks[2].Col, -1);
}

TEST_F(LadderMouseTest, RightButtonReleasedWhileTheLeftIsHeldIsNoClick)
{
    Show(3.0);
    const QPoint at = Cell(1, 3.0).center();
    QTest::mousePress(Surface(), Qt::LeftButton, {}, at);
    // Built by hand so that the event names the right button as released while its button state
    // still holds the left one.
    QMouseEvent rightUp(QEvent::MouseButtonRelease, at, Surface()->mapToGlobal(at), Qt::RightButton,
        Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Surface(), &rightUp);
    EXPECT_TRUE(Clicks.empty());
    // The right release must not have dropped the pending left press, which now ends in its one
    // click.
    QTest::mouseRelease(Surface(), Qt::LeftButton, {}, at);
    EXPECT_EQ(Clicks.size(), 1u);
}

TEST_F(LadderMouseTest, PriceColumnClickCentresTheLastTradedPriceOrTheMarket)
{
    // Starts away from 3.45, so that the centring shows as a scroll.
    Show(10.0);
    Ladder->SetLastPriceMatched(3.45);
    QTest::mouseClick(Surface(), Qt::LeftButton, {}, Cell(2, 10.0).center());
    EXPECT_EQ(ScrollY(), CentredAt(3.45));
    EXPECT_TRUE(Clicks.empty());

    // A right click on the price does nothing.
    Ladder->ScrollToGlobalSubRow(50);
    // No bets are stacked, so row 55 is sub-row 55, five rows below the top just scrolled to.
    QTest::mouseClick(Surface(), Qt::RightButton, {}, Cell(2, Ladder->GetOddsByRow(55)).center());
    EXPECT_EQ(ScrollY(), 50 * Ladder->RowHeight());
    EXPECT_TRUE(Clicks.empty());

    // With no last traded price the click falls back to the market: back 3.4 and lay 3.5 centre
    // 3.45, midway between them.
    Ladder->SetLastPriceMatched(0);
    Ladder->SetBackAmount(3.4, 10);
    Ladder->SetLayAmount(3.5, 10);
    QTest::mouseClick(Surface(), Qt::LeftButton, {}, Cell(2, Ladder->GetOddsByRow(55)).center());
    EXPECT_EQ(ScrollY(), CentredAt(3.45));
}

TEST_F(LadderMouseTest, CentringOnTheMarketAndOnAPrice)
{
    Ladder->ScrollToGlobalSubRow(40);
    const int start = ScrollY();
    Ladder->CenterView();
    EXPECT_EQ(ScrollY(), start) << "no prices, no scroll";

    // With lay amounts alone the lowest price, 5.0, is centred. With back amounts alone, further
    // down, it is the highest, 7.0.
    Ladder->SetLayAmount(5.0, 10);
    Ladder->SetLayAmount(5.1, 10);
    Ladder->CenterView();
    EXPECT_EQ(ScrollY(), CentredAt(5.0));

    Ladder->ClearLayAmounts();
    Ladder->SetBackAmount(7.0, 10);
    Ladder->SetBackAmount(6.8, 10);
    Ladder->CenterView();
    EXPECT_EQ(ScrollY(), CentredAt(7.0));

    // 900 is row 10, ten ticks of 10 below 1000. That is no more than half a viewport of rows, so
    // the scroll stops at 0.
    Ladder->CenterToOdds(900);
    EXPECT_EQ(ScrollY(), 0);
    // 3.42 has no row of its own, since the rows here are 0.05 apart, and the view settles on 3.4.
    Ladder->CenterToOdds(3.42);
    EXPECT_EQ(ScrollY(), CentredAt(3.4));
    const int before = ScrollY();
    // Below the lowest price, 1.01, so the view stays where it is.
    Ladder->CenterToOdds(0.5);
    EXPECT_EQ(ScrollY(), before);

    Ladder->SetAH(true);
    Ladder->CenterToOdds(3.42);
    // Rows are one hundredth apart in this mode: 100000 - 342 = 99658, so 3.42 now has its own
    // row.
    EXPECT_EQ(Ladder->GetRowByOdds(3.42), 99658);
    EXPECT_EQ(ScrollY(), (99658 - Ladder->height() / (2 * Ladder->RowHeight())) * Ladder->RowHeight());
}

TEST_F(LadderMouseTest, WheelStepsTwoRows)
{
    Ladder->ScrollToGlobalSubRow(100);
    const int start = ScrollY();
    const QPointF at = Cell(1, Ladder->GetOddsByRow(105)).center();
    // An angle of 120 is one notch of a common wheel, and a negative y scrolls down the ladder.
    QWheelEvent down(at, Surface()->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(Surface(), &down);
    EXPECT_EQ(ScrollY(), start + 2 * Ladder->RowHeight());
    QWheelEvent up(at, Surface()->mapToGlobal(at), {}, QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(Surface(), &up);
    QCoreApplication::sendEvent(Surface(), &up);
    // One notch down and two up: 2 - 4 = -2 rows from the start.
    EXPECT_EQ(ScrollY(), start - 2 * Ladder->RowHeight());
}

TEST_F(LadderMouseTest, HighlightOfTheLastTradedPrice)
{
    EXPECT_FALSE(Ladder->InHighlightLTP());
    Ladder->HighlightLTP(3.45, 20, clYellow);
    EXPECT_TRUE(Ladder->InHighlightLTP());
    Ladder->StopHighlightLTP();
    EXPECT_FALSE(Ladder->InHighlightLTP());
    EXPECT_EQ(Ladder->HighlightOdds(), 0);
    // The price 1 lies below the last row, 1.01, so no highlight starts.
    Ladder->HighlightLTP(1, 20, clYellow);
    EXPECT_FALSE(Ladder->InHighlightLTP());
}

TEST_F(LadderMouseTest, GreenUpButtonFollowsThePointerOverProfitAndLoss)
{
    Ladder->SetProfitLossType(plHedgedPL);
    Ladder->OnGetPLColumnData = [](TLadderView*, double, std::optional<double>& amount) { amount = 4.5; };
    Ladder->SetAdvGreenUpEnabled(true);
    Show(3.0);
    const QRect pl = Cell(4, 3.0);
    // The strip starts 17 pixels in from the cell's right edge and is 15 wide, which leaves out
    // the last two pixel columns. Its height stops short of the line under the row.
    const QRect button(pl.right() + 1 - 17, pl.top() + 2, 15, Ladder->RowHeight() - 3);
    // True if the whole strip is white. One pixel of another colour is enough to show that
    // something is drawn there.
    const auto plain = [&](const QImage& image) {
        for (int y = button.top(); y <= button.bottom(); ++y)
            for (int x = button.left(); x <= button.right(); ++x)
                if (At(image, {x, y}) != Rgb(clWhite))
                    return false;
        return true;
    };
    EXPECT_TRUE(plain(Shot()));
    QTest::mouseMove(Surface(), pl.center());
    // Handles whatever the move left in the event queue before the viewport is grabbed.
    QCoreApplication::processEvents();
    EXPECT_FALSE(plain(Shot())) << "the button shows under the pointer";
    // The neighbour row's P/L cell has none.
    const QRect other = Cell(4, 2.98);
    QImage now = Shot();
    bool otherPlain = true;
    for (int x = other.right() - 15; x < other.right(); ++x)
        otherPlain = otherPlain && At(now, {x, other.top() + 4}) == Rgb(clWhite);
    EXPECT_TRUE(otherPlain);
    QTest::mouseMove(Surface(), Cell(1, 3.0).center());
    QCoreApplication::processEvents();
    EXPECT_TRUE(plain(Shot())) << "moving off takes it away";
}
