/*
 * Follows hypothetical bets through the market grid: bets are appended, RecalcWhatIfData turns
 * them into results per selection, and GetWhatIfPL adds a result to the runner's own profit and
 * loss. The number of winners decides whether a bet touches all runners or only its own. The
 * fixture counts change notifications and paints, because recalculating and clearing announce
 * themselves while appending does not. After any new bet or changed market setting, the tests
 * recalculate before they read values.
 */
#include <model/contender.h>
#include <tests/support/test_support.h>
#include <ui/trading/grid_what_if.h>
#include <ui/trading/market_grid.h>

#include <gtest/gtest.h>

#include <QPainter>
#include <QTest>

#include <limits>

namespace {

// A grid that counts its paints.
class TPaintCountingGrid final : public TMarketView {
public:
    using TMarketView::TMarketView;
    int Paints = 0;

protected:
    // Counts and then draws as usual, so the grid under test behaves like the real one.
    void DrawContent(QPainter& painter, int xOffset, int yOffset) override
    {
        ++Paints;
        TMarketView::DrawContent(painter, xOffset, yOffset);
    }
};

constexpr qint32 IdA = 101;
constexpr qint32 IdB = 102;
constexpr qint32 IdC = 103;
constexpr qint32 NotInGrid = 999;

std::unique_ptr<TContender> Runner(qint32 id, const char* name, double pl, double handicap = 0)
{
    auto runner = std::make_unique<TContender>();
    runner->SetContenderId(id);
    runner->SetContenderName(QString::fromLatin1(name));
    runner->SetHandicap(handicap);
    runner->SetProfitLoss(pl);
    // The four figures differ from each other, so a result built on the wrong one shows up. With
    // `pl` 5 they are 5, 6, 7 and 4.
    runner->SetPLIfWin(pl + 1);
    runner->SetPLIfPlace(pl + 2);
    runner->SetPLIfLose(pl - 1);
    return runner;
}

class GridWhatIfTest : public ::testing::Test {
protected:
    // Runners A, B and C with P/L 5, -3 and 0; a place market with two
    // winners when `winners` is 2.
    void Fill(int winners = 1)
    {
        Grid.SetNumberOfWinners(winners);
        Grid.AppendItem(Runner(IdA, "A", 5));
        Grid.AppendItem(Runner(IdB, "B", -3));
        Grid.AppendItem(Runner(IdC, "C", 0));
        // The handler is set after the rows are added, so Changes counts from 0 for the what-if
        // steps.
        Grid.OnWhatIfChanged = [this](TMarketView* sender) {
            EXPECT_EQ(sender, &Grid);
            ++Changes;
        };
    }
    // The win-market what-if value of a selection, NaN when it has no result.
    double Value(qint32 id) const
    {
        // NaN equals nothing, so a missing result makes a value check fail instead of reading past
        // the end of the map.
        const auto found = Grid.WhatIfResults().find(id);
        return found == Grid.WhatIfResults().end() ? std::numeric_limits<double>::quiet_NaN()
                                                   : found->second->WhatIfValue;
    }
    struct TPL {
        bool Found = false;
        // An unlikely start value makes it visible whether the call wrote to an output or left it
        // alone.
        double PL = -7777, IfWin = -7777, IfPlace = -7777, IfLose = -7777;
    };
    TPL PLOf(qint32 id, double handicap = 0) const
    {
        TPL pl;
        pl.Found = Grid.GetWhatIfPL(id, handicap, pl.PL, pl.IfWin, pl.IfPlace, pl.IfLose);
        return pl;
    }
    int PaintsAfterEvents()
    {
        // A repaint requested with update() is only queued, so the count is current only after the
        // event loop has run.
        QCoreApplication::processEvents();
        return Grid.Paints;
    }

    TPaintCountingGrid Grid;
    int Changes = 0;
};

TEST_F(GridWhatIfTest, WinMarketBetsMoveEveryRunner)
{
    Fill();
    EXPECT_FALSE(Grid.InWhatIf());
    Grid.AppendWhatIfBet(IdA, 3.0, 10, btBack);
    EXPECT_TRUE(Grid.InWhatIf());
    EXPECT_TRUE(Grid.WhatIfResults().empty()) << "appending computes nothing";
    EXPECT_EQ(Changes, 0);

    Grid.RecalcWhatIfData();
    EXPECT_EQ(Changes, 1);
    // Backing 10 at 3.0 wins 10 * (3.0 - 1) = 20 if A wins, and costs the stake of 10 if any other
    // runner does.
    EXPECT_DOUBLE_EQ(Value(IdA), 20);
    EXPECT_DOUBLE_EQ(Value(IdB), -10);
    EXPECT_DOUBLE_EQ(Value(IdC), -10);
    const TPL b = PLOf(IdB);
    ASSERT_TRUE(b.Found);
    EXPECT_DOUBLE_EQ(b.PL, -3 - 10);
    // In a win market only PL carries a value. The other three are written as 0, not left at
    // -7777.
    EXPECT_EQ(b.IfWin, 0);
    EXPECT_EQ(b.IfPlace, 0);
    EXPECT_EQ(b.IfLose, 0);
    EXPECT_DOUBLE_EQ(PLOf(IdA).PL, 5 + 20);
    EXPECT_FALSE(PLOf(IdB, 0.5).Found) << "no row with that handicap";
    EXPECT_FALSE(PLOf(NotInGrid).Found);

    // The same bet again adds up; a bet on a runner not in the grid moves
    // every row by what it loses.
    Grid.AppendWhatIfBet(IdA, 3.0, 10, btBack);
    Grid.RecalcWhatIfData();
    EXPECT_DOUBLE_EQ(Value(IdA), 40);
    EXPECT_DOUBLE_EQ(Value(IdB), -20);
    // Laying 4 on an outsider earns 4 whenever a runner of this grid wins: A goes from 40 to 44, B
    // and C from -20 to -16.
    Grid.AppendWhatIfBet(NotInGrid, 5.0, 4, btLay);
    Grid.RecalcWhatIfData();
    EXPECT_EQ(Changes, 3);
    EXPECT_DOUBLE_EQ(Value(IdA), 44);
    EXPECT_DOUBLE_EQ(Value(IdB), -16);
    EXPECT_DOUBLE_EQ(Value(IdC), -16);
    EXPECT_EQ(Grid.WhatIfResults().count(NotInGrid), 0u);

    // Clearing sends the notification itself; no recalculation is needed to leave what-if mode.
    Grid.ClearWhatIfBets();
    EXPECT_EQ(Changes, 4);
    EXPECT_FALSE(Grid.InWhatIf());
    for (const qint32 id : {IdA, IdB, IdC}) {
        const TPL pl = PLOf(id);
        EXPECT_FALSE(pl.Found) << id;
        EXPECT_EQ(pl.PL, -7777) << "left untouched";
    }
}

TEST_F(GridWhatIfTest, PlaceMarketBetsCountOnlyForTheirOwnRunner)
{
    Fill(2);
    Grid.AppendWhatIfBet(IdB, 4.0, 10, btLay);
    Grid.AppendWhatIfBet(NotInGrid, 4.0, 10, btBack);
    Grid.RecalcWhatIfData();
    ASSERT_EQ(Grid.WhatIfResults().size(), 1u) << "the bet off the grid is ignored";
    const TWhatIfInfo& entry = *Grid.WhatIfResults().at(IdB);
    // Laying 10 at 4.0 pays out 10 * 3 = 30 if B is placed and keeps the 10 if it is not. No other
    // runner is affected.
    EXPECT_DOUBLE_EQ(entry.WhatIfWinValue, -30);
    EXPECT_DOUBLE_EQ(entry.WhatIfLoseValue, 10);
    EXPECT_EQ(dynamic_cast<const TWhatIfInfoEW*>(&entry), nullptr);

    const TPL b = PLOf(IdB);
    ASSERT_TRUE(b.Found);
    // The win-market figure is 0 here; the result is split into IfWin and IfLose, -2 - 30 = -32
    // and -4 + 10 = 6.
    EXPECT_EQ(b.PL, 0);
    EXPECT_DOUBLE_EQ(b.IfWin, (-3 + 1) - 30);
    EXPECT_EQ(b.IfPlace, 0) << "no place value without each-way";
    EXPECT_DOUBLE_EQ(b.IfLose, (-3 - 1) + 10);
    EXPECT_FALSE(PLOf(IdA).Found);
    EXPECT_FALSE(PLOf(IdC).Found);
}

TEST_F(GridWhatIfTest, EachWayBetsCarryAPlaceValue)
{
    Fill(2);
    Grid.SetEachWayDivisor(4);
    Grid.AppendWhatIfBet(IdA, 11.0, 10, btBack);
    Grid.RecalcWhatIfData();
    const auto* entry = dynamic_cast<const TWhatIfInfoEW*>(Grid.WhatIfResults().at(IdA).get());
    ASSERT_NE(entry, nullptr);
    // An each-way bet is two stakes of 10. The win part earns 10 * 10 = 100 and the place part 10
    // * 10 / 4 = 25, together 125. Placed only, it makes 25 - 10 = 15, and unplaced it loses both
    // stakes, 20.
    EXPECT_DOUBLE_EQ(entry->WhatIfWinValue, 125);
    EXPECT_DOUBLE_EQ(entry->WhatIfPlaceValue, 15);
    EXPECT_DOUBLE_EQ(entry->WhatIfLoseValue, -20);
    const TPL a = PLOf(IdA);
    ASSERT_TRUE(a.Found);
    EXPECT_DOUBLE_EQ(a.IfWin, 6 + 125);
    EXPECT_DOUBLE_EQ(a.IfPlace, 7 + 15);
    EXPECT_DOUBLE_EQ(a.IfLose, 4 - 20);

    // In a win market the each-way bet moves the others by both stakes.
    Grid.SetNumberOfWinners(1);
    // The bets are kept when the number of winners changes, so recalculating is enough to value
    // them by the new rule.
    Grid.RecalcWhatIfData();
    EXPECT_DOUBLE_EQ(Value(IdA), 125);
    EXPECT_DOUBLE_EQ(Value(IdB), -20);
}

TEST_F(GridWhatIfTest, HandicapLinesSharingASelectionCountEachBetOnce)
{
    Grid.SetNumberOfWinners(1);
    Grid.AppendItem(Runner(IdA, "A", 0, -0.5));
    Grid.AppendItem(Runner(IdA, "A", 2, 0.5));
    Grid.AppendItem(Runner(IdB, "B", 0, -0.5));
    Grid.AppendItem(Runner(IdB, "B", 0, 0.5));
    Grid.AppendWhatIfBet(IdA, 3.0, 10, btBack);
    Grid.RecalcWhatIfData();
    // Results are keyed by selection and not by row: four lines give two entries. Counting the bet
    // once per line would give A 40 instead of 20.
    ASSERT_EQ(Grid.WhatIfResults().size(), 2u);
    EXPECT_DOUBLE_EQ(Value(IdA), 20);
    EXPECT_DOUBLE_EQ(Value(IdB), -10);
    const TPL line = PLOf(IdA, 0.5);
    ASSERT_TRUE(line.Found);
    // Each handicap line adds the shared result to its own profit and loss, here 2 for the line at
    // 0.5.
    EXPECT_DOUBLE_EQ(line.PL, 2 + 20);
}

TEST_F(GridWhatIfTest, RecomputingAndClearingRepaintAppendingDoesNot)
{
    Fill();
    Grid.resize(600, 300);
    Grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Grid));
    // Paints caused by showing the window are processed first, so they do not count towards the
    // comparisons below.
    int paints = PaintsAfterEvents();

    Grid.AppendWhatIfBet(IdA, 3.0, 10, btBack);
    EXPECT_EQ(PaintsAfterEvents(), paints);
    Grid.RecalcWhatIfData();
    EXPECT_GT(PaintsAfterEvents(), paints);
    paints = Grid.Paints;
    Grid.ClearWhatIfBets();
    EXPECT_GT(PaintsAfterEvents(), paints);
    EXPECT_EQ(Changes, 2);

    // A failing listener is logged at the grid's edge; the results stand.
    Grid.OnWhatIfChanged = [](TMarketView*) { throw std::runtime_error("listener failed"); };
    // The capture has to exist before the recalculation that makes the listener throw.
    TWarningCapture warnings;
    Grid.AppendWhatIfBet(IdA, 3.0, 10, btBack);
    Grid.RecalcWhatIfData();
    // The earlier bets were cleared, so one bet gives 20 again. Reaching this line also shows that
    // the exception did not leave RecalcWhatIfData.
    EXPECT_DOUBLE_EQ(Value(IdA), 20);
    EXPECT_TRUE(
        warnings.Messages().join(QLatin1Char('\n')).contains(QStringLiteral("listener failed")));
}

} // namespace
