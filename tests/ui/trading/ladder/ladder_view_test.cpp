/*
 * Checks the ladder view through its public methods: the price table, the mapping between rows and
 * sub-rows, the value stores, and the sizes, scrolling and repaints that follow from its settings.
 * Stakes, pending bets and stop losses at one price stack into sub-rows, but a write reaches the
 * row arithmetic only after UpdateRowInfoList or UpdateScrollBars, so the tests write, update and
 * then compare. LadderViewTest owns the window and counts viewport paints, while TReferenceLadder
 * recomputes the sub-row mapping slowly from the same row list. Repaint checks call Settle first,
 * so that paints from earlier steps don't count.
 */
#include <ui/trading/ladder/ladder_view.h>

#include <model/betting_math.h>
// The contender's price items of its own meet the ladder's in the market view.
#include <model/contender.h>
#include <model/exception.h>

#include <tests/ui/controls/painted_widget_fixture.h>

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QScrollBar>
#include <QStyle>

#include <cmath>
#include <limits>
#include <random>

namespace {

// A shown ladder in a window, with a count of the paints of its viewport.
struct LadderViewTest : ::testing::Test {
    LadderViewTest()
        : Window(std::make_unique<QWidget>())
        , Ladder(new TLadderView(Window.get()))
        , Counter(new TPaintCounter(Ladder->viewport()))
    {
        Window->resize(400, 420);
        Window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
        // Discards the paints of the first exposure, so a test starts from a count of zero.
        Settle();
    }

    // The queue is emptied before the count is zeroed. In the other order, a repaint still waiting
    // from an earlier change would be counted against the next one.
    void Settle()
    {
        QCoreApplication::processEvents();
        Counter->Paints = 0;
    }
    // Qt may merge several update requests into one paint, so callers compare with zero or with at
    // least one, not with an exact number. The count isn't reset here; that takes Settle.
    int PaintsNow()
    {
        QCoreApplication::processEvents();
        return Counter->Paints;
    }
    // Five digits plus the padding, as every shown column is measured.
    int DigitsWidth() const
    {
        QFont plain = Ladder->font();
        // The view measures its digits upright and at normal weight, whatever the font says, so
        // both are reset here to get the same width.
        plain.setWeight(QFont::Normal);
        plain.setStyle(QFont::StyleNormal);
        return QFontMetrics(plain).horizontalAdvance(QStringLiteral("44444"))
            + 2 * Ladder->HorzCellPadding();
    }
    // The width of a vertical scroll bar in the current style, which the view adds to the width of
    // its columns.
    int Bar() const
    {
        return Ladder->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, Ladder);
    }

    // The ladder is created as a child of the window, which deletes it, so the raw pointer must
    // not be deleted. The declaration order matters too: the ladder needs the window and the
    // counter needs the ladder's viewport.
    std::unique_ptr<QWidget> Window;
    TLadderView* Ladder;
    TPaintCounter* Counter;
};

// The sub-row arithmetic written out the long way: a walk over every
// stacked price for each row, and a scan of the rows for each sub-row.
struct TReferenceLadder {
    // Keeps a reference, so the ladder must outlive it, and later changes of mode or row list show
    // through. Prices and stack sizes come from the ladder itself, so what this checks is the
    // arithmetic on the list, not the list's contents.
    explicit TReferenceLadder(const TLadderView& ladder)
        : Ladder(ladder)
    {
    }

    // Hundredths, rounded and not truncated: a product that comes out a hair under 251 must still
    // give 251.
    int Key(double odds) const { return static_cast<int>(std::lround(odds * 100)); }
    // Back and lay bets stand side by side, so the taller side sets the height: two back and one
    // lay make 2 sub-rows, not 3. A price without an entry still has its one sub-row.
    int Count(int row) const
    {
        for (const TLadderView::TRowInfo& info : Ladder.RowInfoList())
            if (info.Odds == Key(Ladder.GetOddsByRow(row)))
                return std::max(info.LaySubRowCount, info.BackSubRowCount);
        return 1;
    }
    // The row's own index plus the extra sub-rows of the entries at higher prices. Prices are
    // compared, not rows, so an entry that has no row counts too: a stack of two at 1010 makes row
    // 0 start at sub-row 1.
    int First(int row) const
    {
        int first = row;
        const double odds = Ladder.GetOddsByRow(row);
        for (const TLadderView::TRowInfo& info : Ladder.RowInfoList())
            if (CompareDouble(info.Odds / 100.0, odds) > 0)
                first += std::max(info.LaySubRowCount, info.BackSubRowCount) - 1;
        return first;
    }
    // A row can't start before its own index, since entries add zero or more sub-rows, so the
    // search begins at the sub-row's number and goes up the ladder. The result is -1 for a sub-row
    // that no row covers, such as sub-row 0 under a stack of two at 1010, and for a negative one,
    // where the loop doesn't run.
    int RowOf(int subRow) const
    {
        for (int n = std::min(subRow, Ladder.RowCount() - 1); n >= 0; --n) {
            const int first = First(n);
            if (first <= subRow && subRow < first + Count(n))
                return n;
        }
        return -1;
    }

    const TLadderView& Ladder;
};

} // namespace

TEST(LadderRows, StandardTableHoldsEveryExchangePriceFromTheTop)
{
    const std::vector<double>& odds = StdLadderOdds();
    // The price bands add up to this: 100 prices from 1.01 to 2, 50 up to 3, 20 each up to 4, 6,
    // 10 and 20, 10 each up to 30, 50 and 100, and 90 up to 1000.
    ASSERT_EQ(StdLadderRowCount(), 350);
    ASSERT_EQ(odds.size(), 350u);
    EXPECT_DOUBLE_EQ(odds.front(), 1000);
    EXPECT_DOUBLE_EQ(odds.back(), 1.01);
    // Each row is one tick above the row below it.
    for (std::size_t r = 0; r + 1 < odds.size(); ++r)
        EXPECT_EQ(CompareDouble(GetNextOdds(false, odds[r + 1]), odds[r]), 0) << r;
    // One table for the process.
    EXPECT_EQ(&StdLadderOdds(), &odds);
}

TEST_F(LadderViewTest, RowsOfBothModesAndPricesWithoutARow)
{
    EXPECT_EQ(Ladder->RowCount(), 350);
    EXPECT_DOUBLE_EQ(Ladder->GetOddsByRow(0), 1000);
    EXPECT_DOUBLE_EQ(Ladder->GetOddsByRow(349), 1.01);
    // Price and row must be exact inverses. The assertion stops at the first mismatch instead of
    // reporting up to 350 of them.
    for (int row = 0; row < Ladder->RowCount(); ++row)
        ASSERT_EQ(Ladder->GetRowByOdds(Ladder->GetOddsByRow(row)), row);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A price finds its row within a small tolerance, not by rounding to hundredths: 2.0005 finds
    // the row of 2, but 1.015, halfway between the rows 1.01 and 1.02, finds none. The row of 2.5
    // is given through its neighbour, since 2.52 is the next price above it.
    const struct {
        double odds;
        int row;
    } standard[] = {{1000, 0}, {1.01, 349}, {2.5, Ladder->GetRowByOdds(2.52) + 1},
        {2.0005, Ladder->GetRowByOdds(2)}, {1.015, -1}, {2.51, -1}, {0, -1}, {1.0, -1},
        {1000.5, -1}, {1010, -1}, {nan, -1}};
    for (const auto& c : standard)
        EXPECT_EQ(Ladder->GetRowByOdds(c.odds), c.row) << c.odds;

    Ladder->SetAH(true);
    EXPECT_EQ(Ladder->RowCount(), AHLadderRowCount);
    EXPECT_DOUBLE_EQ(Ladder->GetOddsByRow(0), 1000);
    // In this mode the row is 100000 minus the price in hundredths: 1.01 gives 100000 - 101 =
    // 99899, and 1.5 gives 99850.
    EXPECT_DOUBLE_EQ(Ladder->GetOddsByRow(99899), 1.01);
    EXPECT_DOUBLE_EQ(Ladder->GetOddsByRow(99850), 1.5);
    // Prices off the ladder have no row rather than one beyond its ends.
    const struct {
        double odds;
        int row;
    } asian[] = {{1.5, 99850}, {1000, 0}, {1.01, 99899}, {2.51, 99749}, {0, -1}, {1.0, -1},
        {1000.5, -1}, {-3, -1}, {1e12, -1}, {nan, -1}};
    // 2.51, which had no row before, has one here. The same formula would turn -3 into row 100300
    // and 1e12 into a hugely negative one, so the range check has to come before the result is
    // used as a row.
    for (const auto& c : asian)
        EXPECT_EQ(Ladder->GetRowByOdds(c.odds), c.row) << c.odds;
}

TEST_F(LadderViewTest, WithoutBetsEverySubRowIsItsOwnRow)
{
    for (const bool ah : {false, true}) {
        Ladder->SetAH(ah);
        Ladder->UpdateScrollBars();
        const int rows = Ladder->RowCount();
        EXPECT_EQ(Ladder->GetTotalSubRowCount(), rows);
        // Both ends and a row in between. With nothing stacked, the two numberings are the same.
        for (const int s : {0, 1, 157, rows - 2, rows - 1}) {
            EXPECT_EQ(Ladder->GlobalSubRowToRow(s), s);
            EXPECT_EQ(Ladder->RowToGlobalSubRow(s), s);
            EXPECT_EQ(Ladder->GlobalSubRowToLocalSubRow(s), 0);
            EXPECT_EQ(Ladder->GetRowSubRowCount(s), 1);
        }
        // Just outside either end and further out, both lookups answer -1.
        for (const int s : {-1, rows, rows + 5}) {
            EXPECT_EQ(Ladder->GlobalSubRowToRow(s), -1) << s;
            EXPECT_EQ(Ladder->GlobalSubRowToLocalSubRow(s), -1) << s;
        }
    }
}

TEST_F(LadderViewTest, BetsAtOnePriceStackInItsRowAndPushTheRowsBelowDown)
{
    const int row = Ladder->GetRowByOdds(2.5);
    // Two entries on the back side and one on the lay side, all at the same price. The row becomes
    // max(2, 1) = 2 sub-rows high, and the ladder grows from 350 to 351.
    Ladder->SetBackStake(2.5, 10);
    Ladder->SetBackPendingBet(2.5, 4);
    Ladder->SetLayStopLoss(2.5, 6);
    Ladder->UpdateScrollBars();

    ASSERT_EQ(Ladder->RowInfoList().size(), 1u);
    EXPECT_EQ(Ladder->RowInfoList()[0].Odds, 250);
    EXPECT_EQ(Ladder->RowInfoList()[0].BackSubRowCount, 2);
    EXPECT_EQ(Ladder->RowInfoList()[0].LaySubRowCount, 1);
    EXPECT_EQ(Ladder->GetRowSubRowCount(row), 2);
    EXPECT_EQ(Ladder->GetTotalSubRowCount(), 351);
    for (const int above : {0, row - 1}) {
        EXPECT_EQ(Ladder->RowToGlobalSubRow(above), above);
        EXPECT_EQ(Ladder->GlobalSubRowToRow(above), above);
    }
    // The row keeps its first sub-row where it was. The extra one is added beneath it, so only the
    // rows below move.
    EXPECT_EQ(Ladder->RowToGlobalSubRow(row), row);
    for (const int below : {row + 1, 349})
        EXPECT_EQ(Ladder->RowToGlobalSubRow(below), below + 1);
    // The row's second sub-row.
    EXPECT_EQ(Ladder->GlobalSubRowToRow(row + 1), row);
    EXPECT_EQ(Ladder->GlobalSubRowToLocalSubRow(row + 1), 1);
    EXPECT_EQ(Ladder->GlobalSubRowToRow(row + 2), row + 1);
    EXPECT_EQ(Ladder->GlobalSubRowToLocalSubRow(row + 2), 0);
    // The last row, 349, now sits in the last sub-row, 350.
    EXPECT_EQ(Ladder->GlobalSubRowToRow(350), 349);

    // Nothing stacks until the owner updates the scroll bars.
    Ladder->SetLayStake(2.5, 3);
    Ladder->SetLayPendingBet(2.5, 3);
    Ladder->SetLayStake(5, 3);
    // The writes are stored, but the total still comes from the row list of the last update.
    EXPECT_EQ(Ladder->GetTotalSubRowCount(), 351);
    Ladder->UpdateScrollBars();
    // The lay side now has a stake, a pending bet and a stop loss, so the height is max(2, 3) = 3
    // and the total 350 + 2 = 352. The lone stake at 5 fits in the sub-row its row already had and
    // adds nothing.
    EXPECT_EQ(Ladder->GetRowSubRowCount(row), 3);
    EXPECT_EQ(Ladder->GetTotalSubRowCount(), 352);
    EXPECT_EQ(Ladder->GetRowSubRowCount(Ladder->GetRowByOdds(5)), 1);
}

TEST_F(LadderViewTest, StakeOfZeroOrLessAddsNoSubRowAndKeepsAnEarlierStake)
{
    // Zero, a negative value and NaN are all refused without an error, so the price gets no entry
    // in the row list.
    Ladder->SetBackStake(3, 0);
    Ladder->SetLayStake(3, -5);
    Ladder->SetBackPendingBet(3, std::numeric_limits<double>::quiet_NaN());
    Ladder->UpdateRowInfoList();
    EXPECT_TRUE(Ladder->RowInfoList().empty());
    EXPECT_EQ(Ladder->GetBackStake(3), 0);

    Ladder->SetBackStake(3, 12.5);
    // Writing zero doesn't remove a stake: 12.5 stays until ClearBackStakes. An owner that wants a
    // stake gone has to clear the store and write the others again.
    Ladder->SetBackStake(3, 0);
    Ladder->SetBackStake(3, -1);
    EXPECT_DOUBLE_EQ(Ladder->GetBackStake(3), 12.5);
    Ladder->UpdateRowInfoList();
    ASSERT_EQ(Ladder->RowInfoList().size(), 1u);
    EXPECT_EQ(Ladder->RowInfoList()[0].BackSubRowCount, 1);
    Ladder->ClearBackStakes();
    Ladder->UpdateRowInfoList();
    EXPECT_TRUE(Ladder->RowInfoList().empty());
}

// Many stacks on both sides, some at prices between ladder rows or beyond
// its ends, in both modes: every row and sub-row agrees with the long way.
TEST_F(LadderViewTest, SubRowArithmeticAgreesWithTheLongWayInBothModes)
{
    // A fixed seed, so that a failure comes back with the same prices on the same standard
    // library.
    std::mt19937 random(77);
    const std::vector<double>& odds = StdLadderOdds();
    std::uniform_int_distribution<std::size_t> pick(0, odds.size() - 1);
    for (int i = 0; i < 30; ++i) {
        const double price = odds[pick(random)];
        Ladder->SetBackStake(price, 2);
        // The remainders vary the stacks: even steps put a second entry on the back side,
        // multiples of 3 one on the lay side, and multiples of 5 three there. Step 0 gets all of
        // them, two back and three lay, so 3 sub-rows.
        if (i % 2 == 0)
            Ladder->SetBackPendingBet(price, 2);
        if (i % 3 == 0)
            Ladder->SetLayStopLoss(price, 2);
        if (i % 5 == 0) {
            Ladder->SetLayStake(price, 2);
            Ladder->SetLayPendingBet(price, 2);
            Ladder->SetLayStopLoss(price, 2);
        }
    }
    // Off the standard ladder: between rows, above the top, below the bottom.
    for (const double price : {2.51, 1010.0, 1.0, 7.77}) {
        // In the standard mode these stacks belong to no row, yet they push down the rows below
        // them. In the other mode 2.51 and 7.77 are rows of their own, while 1010 and 1.0 stay
        // beyond the ends.
        Ladder->SetBackStake(price, 2);
        Ladder->SetBackPendingBet(price, 2);
    }
    // The first and last rows get stacks as well, so the ends of the ladder are tested with more
    // than one sub-row.
    Ladder->SetBackStopLoss(1.01, 2);
    Ladder->SetBackStake(1.01, 2);
    Ladder->SetLayStake(1000, 2);
    Ladder->SetLayStopLoss(1000, 2);

    for (const bool ah : {false, true}) {
        // The stores survive the change of mode, so both passes use the same bets. The update has
        // to come before the reference reads the row list.
        Ladder->SetAH(ah);
        Ladder->UpdateScrollBars();
        const TReferenceLadder reference(*Ladder);
        int extra = 0;
        for (const TLadderView::TRowInfo& info : Ladder->RowInfoList())
            extra += std::max(info.LaySubRowCount, info.BackSubRowCount) - 1;
        // The extras of entries without a row count as well, so the total can exceed the sum of
        // the heights of the rows.
        ASSERT_EQ(Ladder->GetTotalSubRowCount(), Ladder->RowCount() + extra);

        std::vector<int> rows;
        // The reference walks the list for each question and searches rows for each sub-row, too
        // slow for 99900 rows, so the long ladder is sampled at every 97th.
        for (int row = 0; row < Ladder->RowCount(); row += ah ? 97 : 1)
            rows.push_back(row);
        // A step of 97 doesn't land on the last row, 99899, so it is added by hand.
        rows.push_back(Ladder->RowCount() - 1);
        // A slip of one would show next to a stack, so its row and both neighbours are tested in
        // either mode. Entries whose price has no row are skipped here.
        for (const TLadderView::TRowInfo& info : Ladder->RowInfoList())
            if (const int row = Ladder->GetRowByOdds(info.Odds / 100.0); row >= 0)
                for (const int near : {row - 1, row, row + 1})
                    if (near >= 0 && near < Ladder->RowCount())
                        rows.push_back(near);
        for (const int row : rows) {
            ASSERT_EQ(Ladder->RowToGlobalSubRow(row), reference.First(row)) << ah << " row " << row;
            ASSERT_EQ(Ladder->GetRowSubRowCount(row), reference.Count(row)) << ah << " row " << row;
            const int first = reference.First(row);
            // Goes one sub-row beyond the row on either side, to test where the neighbours begin
            // and end. Above row 0 this reaches sub-row 0, which belongs to the stack at 1010 and
            // to no row.
            for (int s = first - 1; s <= first + reference.Count(row); ++s) {
                ASSERT_EQ(Ladder->GlobalSubRowToRow(s), reference.RowOf(s))
                    << ah << " sub-row " << s;
                // The place within the row, counted from its first sub-row, or -1 where there is
                // no row.
                const int local
                    = reference.RowOf(s) < 0 ? -1 : s - reference.First(reference.RowOf(s));
                ASSERT_EQ(Ladder->GlobalSubRowToLocalSubRow(s), local) << ah << " sub-row " << s;
            }
        }
    }
}

TEST_F(LadderViewTest, StoresKeepOneValuePerHundredthAndReadZeroElsewhere)
{
    // One store seen through its read, write and clear calls, so that the same checks run on all
    // nine.
    struct TStore {
        const char* name;
        std::function<double(double)> get;
        std::function<void(double, double)> set;
        std::function<void()> clear;
    };
    TLadderView* l = Ladder;
    const std::vector<TStore> stores = {
        {"BackAmount", [l](double p) { return l->GetBackAmount(p); },
            [l](double p, double v) { l->SetBackAmount(p, v); }, [l] { l->ClearBackAmounts(); }},
        {"LayAmount", [l](double p) { return l->GetLayAmount(p); },
            [l](double p, double v) { l->SetLayAmount(p, v); }, [l] { l->ClearLayAmounts(); }},
        {"BackStake", [l](double p) { return l->GetBackStake(p); },
            [l](double p, double v) { l->SetBackStake(p, v); }, [l] { l->ClearBackStakes(); }},
        {"LayStake", [l](double p) { return l->GetLayStake(p); },
            [l](double p, double v) { l->SetLayStake(p, v); }, [l] { l->ClearLayStakes(); }},
        {"BackPendingBet", [l](double p) { return l->GetBackPendingBet(p); },
            [l](double p, double v) { l->SetBackPendingBet(p, v); },
            [l] { l->ClearBackPendingBets(); }},
        {"LayPendingBet", [l](double p) { return l->GetLayPendingBet(p); },
            [l](double p, double v) { l->SetLayPendingBet(p, v); },
            [l] { l->ClearLayPendingBets(); }},
        {"BackStopLoss", [l](double p) { return l->GetBackStopLoss(p); },
            [l](double p, double v) { l->SetBackStopLoss(p, v); },
            [l] { l->ClearBackStopLosses(); }},
        {"LayStopLoss", [l](double p) { return l->GetLayStopLoss(p); },
            [l](double p, double v) { l->SetLayStopLoss(p, v); }, [l] { l->ClearLayStopLosses(); }},
        {"TradedVolume", [l](double p) { return l->GetTradedVolume(p); },
            [l](double p, double v) { l->SetTradedVolume(p, v); },
            [l] { l->ClearTradedVolumes(); }},
    };
    // A different value for each store and price: store 2 holds 41 + 2 = 43 at 4.1. A call that
    // reached the wrong store would bring back a wrong number. That is why all the stores are
    // filled before the first is checked.
    const auto own
        = [](std::size_t store, double odds) { return odds * 10 + static_cast<double>(store); };
    // Written out of order, each store with values of its own.
    for (std::size_t i = 0; i < stores.size(); ++i)
        for (const double odds : {30.0, 2.5, 1000.0, 1.01, 4.1})
            stores[i].set(odds, own(i, odds));
    for (std::size_t i = 0; i < stores.size(); ++i) {
        const auto& store = stores[i];
        SCOPED_TRACE(store.name);
        EXPECT_DOUBLE_EQ(store.get(4.1), own(i, 4.1));
        // One key per hundredth: a write near 2.5 replaces the value at 2.5.
        store.set(2.5000001, 99);
        EXPECT_DOUBLE_EQ(store.get(2.5), 99);
        // 2.504 is 250.4 hundredths, which rounds to 250, the key of 2.5.
        EXPECT_DOUBLE_EQ(store.get(2.504), 99);
        EXPECT_DOUBLE_EQ(store.get(1.01), own(i, 1.01));
        EXPECT_DOUBLE_EQ(store.get(1000), own(i, 1000));
        EXPECT_EQ(store.get(2.52), 0);
        // Reading at a price that can't have a key gives 0, while writing there raises an
        // exception.
        EXPECT_EQ(store.get(std::numeric_limits<double>::quiet_NaN()), 0);
        store.clear();
        EXPECT_EQ(store.get(30), 0);
        // The stores not yet cleared keep their values.
        for (std::size_t other = i + 1; other < stores.size(); ++other)
            EXPECT_DOUBLE_EQ(stores[other].get(30), own(other, 30)) << stores[other].name;
    }
}

TEST_F(LadderViewTest, PriceWithoutAKeyRaisesInvalidOddsAndLeavesTheStore)
{
    Ladder->SetLayAmount(3, 50);
    // None of these can be turned into a whole number of hundredths: NaN has no value, and the
    // other two are far beyond the range of an integer.
    for (const double odds : {std::numeric_limits<double>::quiet_NaN(),
             std::numeric_limits<double>::infinity(), 1e300}) {
        // Caught by hand because the message is checked as well as the type. The explicit failure
        // covers the case where nothing is thrown.
        try {
            Ladder->SetLayAmount(odds, 10);
            ADD_FAILURE() << "no exception for " << odds;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QString::fromLatin1(SInvalidOdds));
        }
    }
    // The refused writes changed nothing, and the store still takes new prices afterwards.
    EXPECT_DOUBLE_EQ(Ladder->GetLayAmount(3), 50);
    Ladder->SetLayAmount(3.01, 20);
    EXPECT_DOUBLE_EQ(Ladder->GetLayAmount(3.01), 20);
}

TEST_F(LadderViewTest, TickBandPricesStartMarkedAndMarksStay)
{
    // These are the prices at which the tick size changes: 0.01 below 2, 0.02 up to 3, 0.05 up to
    // 4 and so on.
    for (const double odds : {2.0, 3.0, 4.0, 6.0, 10.0, 20.0, 30.0, 50.0, 100.0})
        EXPECT_TRUE(Ladder->GetHighlightedOdds(odds)) << odds;
    for (const double odds : {4.1, 1.01, 5.0, 1000.0})
        EXPECT_FALSE(Ladder->GetHighlightedOdds(odds)) << odds;
    Ladder->SetHighlightedOdds(4.1, true);
    // Passing false doesn't take a mark away, so a marked price stays marked.
    Ladder->SetHighlightedOdds(4.0, false);
    EXPECT_TRUE(Ladder->GetHighlightedOdds(4.1));
    EXPECT_TRUE(Ladder->GetHighlightedOdds(4.0));
}

TEST_F(LadderViewTest, TradedTotalAndMaximumFollowTheOwnersUpdate)
{
    Ladder->UpdateTotalAndMaxTraded();
    EXPECT_EQ(Ladder->TotalTraded(), 0);
    EXPECT_EQ(Ladder->MaxTraded(), 0);
    Ladder->SetTradedVolume(2.5, 120.5);
    Ladder->SetTradedVolume(2.52, 300);
    Ladder->SetTradedVolume(2.48, 79.5);
    // Writes leave the total alone until the owner asks for the update, which then gives 120.5 +
    // 300 + 79.5 = 500.
    EXPECT_EQ(Ladder->TotalTraded(), 0);
    Ladder->UpdateTotalAndMaxTraded();
    EXPECT_DOUBLE_EQ(Ladder->TotalTraded(), 500);
    EXPECT_DOUBLE_EQ(Ladder->MaxTraded(), 300);
    Ladder->ClearTradedVolumes();
    // The maximum must fall from 300 to 5, so the update has to work it out afresh and not just
    // raise the old one.
    Ladder->SetTradedVolume(10, 5);
    Ladder->UpdateTotalAndMaxTraded();
    EXPECT_DOUBLE_EQ(Ladder->TotalTraded(), 5);
    EXPECT_DOUBLE_EQ(Ladder->MaxTraded(), 5);
}

TEST_F(LadderViewTest, ProfitAndLossIsAskedOncePerPriceUntilCleared)
{
    // Without a handler there is no value. This answer isn't kept, or the handler set below would
    // not be asked about 2.5.
    EXPECT_EQ(Ladder->GetPLColumnValue(2.5), std::nullopt);
    int asked = 0;
    Ladder->OnGetPLColumnData
        = [&](TLadderView* sender, double odds, std::optional<double>& amount) {
              EXPECT_EQ(sender, Ladder);
              ++asked;
              // Up to 3 the amount is left untouched, which is how a handler says that a price has
              // no value.
              if (odds > 3)
                  amount = -odds;
          };
    EXPECT_EQ(Ladder->GetPLColumnValue(2.5), std::nullopt);
    EXPECT_EQ(Ladder->GetPLColumnValue(4), -4.0);
    EXPECT_EQ(Ladder->GetPLColumnValue(2.5), std::nullopt);
    EXPECT_EQ(Ladder->GetPLColumnValue(4.0000001), -4.0);
    // Four reads but two questions. The empty answer for 2.5 is remembered like a number, and
    // 4.0000001 shares its key with 4.
    EXPECT_EQ(asked, 2);

    // The type was plNone already, so nothing changes and the answers are kept. The switch to
    // plHedgedPL below drops them, and 4 is asked again.
    Ladder->SetProfitLossType(plNone);
    Ladder->GetPLColumnValue(4);
    EXPECT_EQ(asked, 2);
    Ladder->SetProfitLossType(plHedgedPL);
    Ladder->GetPLColumnValue(4);
    EXPECT_EQ(asked, 3);
    Ladder->ClearPLColumnData();
    Ladder->GetPLColumnValue(4);
    Ladder->GetPLColumnValue(2.5);
    // Clearing forgets both prices, so the two reads add two questions: 3 + 2 = 5.
    EXPECT_EQ(asked, 5);
}

TEST_F(LadderViewTest, PublishedPropertiesStartAtTheirDefaultsAndRepaintOnlyOnChange)
{
    // The other value must differ from the initial one, or the repaint check below would fail.
    // Changes are not undone, so later properties are tested with the earlier ones already
    // switched.
    const struct {
        const char* name;
        QVariant initial;
        QVariant other;
    } properties[] = {
        {"VertCellPadding", 3, 5},
        {"HorzCellPadding", 3, 6},
        {"ShowTradedColumn", false, true},
        {"RelativeTradedVolume", true, false},
        {"ReverseLadder", false, true},
        {"AH", false, true},
        {"BackColor", 0xE9E1D2, 0x123456},
        {"LayColor", 0xDBCBEA, 0x123456},
        {"BestPricesBackColor", 0xFF8080, 0x123456},
        {"BestPricesLayColor", 0xFF80FF, 0x123456},
        {"PendingBetColor", clLime, clRed},
        {"StopLossColor", clRed, clLime},
        {"VolumeColor", clLime, clRed},
        {"ProfitLossType", QVariant::fromValue(plNone), QVariant::fromValue(plHedgedPL)},
        {"NetPL", false, true},
        {"Commission", 0.0, 5.0},
        {"CommissionDiscount", 0.0, 20.0},
        {"SeparatePLColumn", false, true},
        {"AvailAmntsMode", QVariant::fromValue(aaHighlightBest), QVariant::fromValue(aaShowBars)},
        {"ShowChart", true, false},
        {"ChartWidth", 2, 3},
        {"LineChart", false, true},
        {"CrossoverColor", clBlue, clRed},
    };
    for (const auto& p : properties) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(Ladder->property(p.name), p.initial);
        Settle();
        // setProperty returns false for a name the class doesn't declare, so a renamed property
        // fails here and not as a puzzling paint count.
        ASSERT_TRUE(Ladder->setProperty(p.name, p.initial));
        EXPECT_EQ(PaintsNow(), 0);
        ASSERT_TRUE(Ladder->setProperty(p.name, p.other));
        EXPECT_EQ(Ladder->property(p.name), p.other);
        EXPECT_GE(PaintsNow(), 1);
        // Zeroes the count again, since the repaint just checked is still in it. Writing the new
        // value a second time must then cause none.
        Settle();
        Ladder->setProperty(p.name, p.other);
        EXPECT_EQ(PaintsNow(), 0);
    }

    // The public ones that repaint; and value writes, which never do.
    const std::function<void(bool)> toggles[] = {[this](bool on) { Ladder->SetSuspended(on); },
        [this](bool on) { Ladder->SetUnavailable(on); },
        [this](bool on) { Ladder->SetDarkMode(on); },
        [this](bool on) { Ladder->SetAdvGreenUpEnabled(on); }};
    for (const auto& toggle : toggles) {
        Settle();
        // All four start switched off, so the first call changes nothing and must not repaint.
        toggle(false);
        EXPECT_EQ(PaintsNow(), 0);
        toggle(true);
        EXPECT_GE(PaintsNow(), 1);
    }
    Settle();
    // Value writes leave the repaint to the owner, who can then write many prices and have the
    // view drawn once.
    Ladder->SetBackAmount(2, 10);
    Ladder->SetLayStake(2, 10);
    Ladder->SetTradedVolume(2, 10);
    Ladder->ClearLayStakes();
    Ladder->SetLastPriceMatched(2);
    Ladder->SetOutcome(otWinner);
    EXPECT_EQ(PaintsNow(), 0);
    EXPECT_EQ(Ladder->Outcome(), otWinner);
    EXPECT_FALSE(Ladder->InHighlightLTP());
}

TEST_F(LadderViewTest, ColumnWidthsAndTheControlsWidthFollowTheSettings)
{
    const int w = DigitsWidth();
    // Starts at column -1, the chart, which is two columns wide by default. The extra pixel in
    // each width is the grid line. The last two, the separate profit-and-loss column and the
    // traded column, are hidden and so 0 wide.
    const int expectedCols[] = {2 * (w + 1), w + 1, w + 1, w + 1, w + 1, w + 1, 0, 0};
    for (int col = -1; col <= 6; ++col)
        EXPECT_EQ(Ladder->GetColWidth(col), expectedCols[col + 1]) << col;
    // Two widths for the chart and five for the shown columns, plus one pixel for the closing
    // line.
    const int clientWidth = 7 * (w + 1) + 1;
    EXPECT_EQ(Ladder->width(), clientWidth + Bar());
    EXPECT_EQ(Ladder->viewport()->width(), clientWidth);
    // The control sizes itself to its columns, so there is nothing to scroll sideways.
    EXPECT_EQ(Ladder->horizontalScrollBar()->maximum(), 0);

    // The green-up button widens the profit-and-loss column by 17 pixels.
    Ladder->SetAdvGreenUpEnabled(true);
    EXPECT_EQ(Ladder->GetColWidth(4), w + 18);
    EXPECT_EQ(Ladder->width(), clientWidth + Bar() + 17);
    Ladder->SetSeparatePLColumn(true);
    EXPECT_EQ(Ladder->GetColWidth(4), w + 1);
    // The button moves with profit and loss into column 5, and column 4 goes back to w + 1. The
    // control is now wider by the new column and the button: w + 1 + 17 = w + 18.
    EXPECT_EQ(Ladder->GetColWidth(5), w + 18);
    EXPECT_EQ(Ladder->width(), clientWidth + Bar() + w + 18);
    Ladder->SetAdvGreenUpEnabled(false);
    EXPECT_EQ(Ladder->GetColWidth(5), w + 1);
    EXPECT_EQ(Ladder->width(), clientWidth + Bar() + w + 1);
    Ladder->SetSeparatePLColumn(false);

    // The steps build on each other, so their order matters: the chart goes from 2 columns to
    // hidden, back to 2, then 3, then 0, and each figure is the difference from the step before.
    const struct {
        std::function<void()> change;
        int widthChange;
    } changes[] = {
        {[this] { Ladder->SetShowTradedColumn(true); }, w + 1},
        {[this] { Ladder->SetShowChart(false); }, -2 * (w + 1)},
        {[this] { Ladder->SetShowChart(true); }, 2 * (w + 1)},
        {[this] { Ladder->SetChartWidth(3); }, w + 1},
        {[this] { Ladder->SetChartWidth(0); }, -3 * (w + 1)},
        // Six shown columns and no chart: two more pixels each side of each.
        {[this] { Ladder->SetHorzCellPadding(5); }, 6 * 4},
    };
    for (const auto& c : changes) {
        const int before = Ladder->width();
        c.change();
        EXPECT_EQ(Ladder->width() - before, c.widthChange);
        EXPECT_EQ(Ladder->viewport()->width(), Ladder->width() - Bar());
        EXPECT_EQ(Ladder->horizontalScrollBar()->maximum(), 0);
    }
}

TEST_F(LadderViewTest, FontChangeRemeasuresRowsAndColumnsWithoutTheFontStyle)
{
    QFont big = Ladder->font();
    // Qt gives a font sized in pixels a point size of -1, so such a font is doubled in pixels.
    if (big.pointSize() > 0)
        big.setPointSize(big.pointSize() * 2);
    else
        big.setPixelSize(big.pixelSize() * 2);
    big.setBold(true);
    big.setItalic(true);
    Ladder->setFont(big);
    QFont plain = big;
    plain.setBold(false);
    plain.setItalic(false);
    const QFontMetrics metrics(plain);
    // The 6 is the default padding of 3 on both sides, for the height here and for the width
    // below.
    EXPECT_EQ(Ladder->RowHeight(), metrics.height() + 6);
    const int w = metrics.horizontalAdvance(QStringLiteral("44444")) + 6;
    EXPECT_EQ(Ladder->GetColWidth(1), w + 1);
    EXPECT_EQ(Ladder->width(), 7 * (w + 1) + 1 + Bar());

    Ladder->SetVertCellPadding(0);
    EXPECT_EQ(Ladder->RowHeight(), metrics.height());
    // The whole ladder is 350 rows plus the closing line, and the scroll range is what of that
    // doesn't fit in the viewport.
    EXPECT_EQ(Ladder->verticalScrollBar()->maximum(),
        350 * metrics.height() + 1 - Ladder->viewport()->height());
}

TEST_F(LadderViewTest, CellRectanglesCoverTheirColumnAndAllTheirSubRows)
{
    const int w = DigitsWidth();
    const int h = Ladder->RowHeight();
    const int row = Ladder->GetRowByOdds(3);
    Ladder->SetLayStake(3, 1);
    Ladder->SetLayPendingBet(3, 1);
    Ladder->SetLayStopLoss(3, 1);
    Ladder->UpdateScrollBars();
    // A rectangle takes in the grid lines on both sides, hence the extra pixel each way, and
    // neighbouring cells share the line between them.
    EXPECT_EQ(Ladder->GetCellRect(-1, 0), QRect(0, 0, 2 * (w + 1) + 1, h + 1));
    // To the left lie the chart, two widths, and columns 0 and 1. The lay side holds three
    // entries, so the cell is three sub-rows high, and the row after it starts at row + 3.
    EXPECT_EQ(
        Ladder->GetCellRect(2, row), QRect(2 * (w + 1) + 2 * (w + 1), row * h, w + 2, 3 * h + 1));
    EXPECT_EQ(Ladder->GetCellRect(0, row + 1), QRect(2 * (w + 1), (row + 3) * h, w + 2, h + 1));

    Ladder->ScrollToGlobalSubRow(10);
    // Rectangles are in viewport coordinates, so scrolling by 10 sub-rows lifts them by 10 * h.
    // Row 10 lies above the stack and lands exactly at y = 0.
    EXPECT_EQ(Ladder->GetCellRect(2, row).top(), (row - 10) * h);
    EXPECT_EQ(Ladder->GetCellRect(0, 10), QRect(2 * (w + 1), 0, w + 2, h + 1));
}

TEST_F(LadderViewTest, ScrollingLandsOnSubRowsAndStepsByRows)
{
    const int h = Ladder->RowHeight();
    QScrollBar* bar = Ladder->verticalScrollBar();
    EXPECT_EQ(bar->maximum(), 350 * h + 1 - Ladder->viewport()->height());
    EXPECT_EQ(Ladder->TopVisibleRow(), 0);
    // The row under the viewport's last pixel, which may be cut off. With 418 pixels and rows of
    // 20 it is 417 / 20 = 20.
    EXPECT_EQ(Ladder->BottomVisibleRow(), (Ladder->viewport()->height() - 1) / h);

    Settle();
    Ladder->ScrollToGlobalSubRow(100);
    EXPECT_EQ(Ladder->GetScrollPos().y(), 100 * h);
    EXPECT_EQ(bar->value(), 100 * h);
    EXPECT_EQ(Ladder->TopVisibleRow(), 100);
    EXPECT_GE(PaintsNow(), 1);

    // A single step is two rows: from 100 to 102.
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(Ladder->GetScrollPos().y(), 102 * h);
    // The page step is counted in pixels, 80 here, so it need not end on a row's edge.
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(Ladder->GetScrollPos().y(), 102 * h - 80);

    // Past the end: the last page, with the bottom row the ladder's last.
    Ladder->ScrollToGlobalSubRow(5000);
    EXPECT_EQ(Ladder->GetScrollPos().y(), bar->maximum());
    EXPECT_EQ(Ladder->BottomVisibleRow(), 349);
    Ladder->ScrollToTop();
    EXPECT_EQ(Ladder->GetScrollPos().y(), 0);
}

TEST_F(LadderViewTest, LongAsianHandicapLadderScrollsToAnySubRowExactly)
{
    Ladder->SetAH(true);
    const int h = Ladder->RowHeight();
    EXPECT_EQ(Ladder->verticalScrollBar()->maximum(), 99900 * h + 1 - Ladder->viewport()->height());
    Ladder->ScrollToGlobalSubRow(80000);
    // With 80000 sub-rows the position is past 65535 whatever the row height, more than 16 bits
    // can hold, and it still has to be exact.
    EXPECT_EQ(Ladder->GetScrollPos().y(), 80000 * h);
    EXPECT_EQ(Ladder->verticalScrollBar()->value(), 80000 * h);
    EXPECT_EQ(Ladder->TopVisibleRow(), 80000);
    // Row 80000 is 800 below the top price at 0.01 a row: 1000 - 800 = 200.
    EXPECT_DOUBLE_EQ(Ladder->GetOddsByRow(Ladder->TopVisibleRow()), 200);

    // Stacked bets above the top row push it down by their extra sub-rows.
    Ladder->SetBackStake(500, 1);
    Ladder->SetBackStopLoss(500, 1);
    Ladder->UpdateScrollBars();
    // The scroll position in pixels hasn't changed, but the row of 500 above it is now one sub-row
    // taller, so the row before is seen at the top.
    EXPECT_EQ(Ladder->TopVisibleRow(), 79999);
    // The last row now starts at sub-row 99900. Its position is past the end of the scroll range,
    // so the view stops at the last page with that row at the bottom.
    Ladder->ScrollToGlobalSubRow(Ladder->RowToGlobalSubRow(99899));
    EXPECT_EQ(Ladder->BottomVisibleRow(), 99899);
}

TEST_F(LadderViewTest, PaintsItsBackgroundInTheWindowColour)
{
    const QImage image = Ladder->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb base = Ladder->palette().color(QPalette::Base).rgb();
    // Inside the side chart and the bets column, clear of the grid lines.
    const QRect chart = Ladder->GetCellRect(-1, 3);
    const QRect bets = Ladder->GetCellRect(0, 9);
    // The points keep two pixels away from the cell's corners, where the grid lines run. The mask
    // drops the alpha byte, so only the colours are compared.
    for (const QPoint p : {chart.center(), bets.topLeft() + QPoint(2, 2), bets.bottomRight() - QPoint(2, 2)})
        EXPECT_EQ(image.pixel(p) & 0xFFFFFF, base & 0xFFFFFF);
}
