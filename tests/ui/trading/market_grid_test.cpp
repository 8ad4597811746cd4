/*
 * Drives a real TMarketView through its public calls and through synthetic mouse and wheel events,
 * and checks columns, layout, rows, clicks, pixels and highlights. Tests share a fixture that
 * holds a recorded race and a paint-counting grid: Fill moves the race's runners into the grid as
 * rows, Show puts it on screen, and CellCentre turns a cell into a point to click. Tests that need
 * recorded runners skip themselves when the race did not load. Repaints and timer ticks arrive
 * through the Qt event loop, so it has to run before paints are counted, while highlights expire
 * on the race's manual clock.
 */
#include <model/collection.h>
#include <model/exception.h>
#include <tests/support/test_support.h>
#include <tests/ui/support/market_fixture.h>
#include <ui/controls/color_helpers.h>
#include <ui/controls/dpi_utils.h>
#include <ui/trading/market_grid.h>
#include <ui/trading/market_grid_cells.h>

#include <gtest/gtest.h>

#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <typeinfo>

namespace {

// A pixel of the status texts ("CLOSED", "WINNER", ...), in their core.
bool IsStatusRed(const QColor& c)
{
    // Each channel may differ by less than 30, so a channel of 200 accepts 171 to 229. Smoothed
    // edge pixels, blended further with the background, fall outside and do not count.
    const QColor red = ToQColor(TMarketView::StatusTextColor());
    return std::abs(c.red() - red.red()) < 30 && std::abs(c.green() - red.green()) < 30
        && std::abs(c.blue() - red.blue()) < 30;
}

// A grid that counts its paints.
class TCountingGrid final : public TMarketView {
public:
    using TMarketView::TMarketView;
    // Never set back to zero: a test keeps an earlier reading and compares with it, because
    // showing the grid already paints.
    int Paints = 0;

protected:
    // Counts first and then hands on to the real drawing, so the pixel tests can use the same
    // grid.
    void DrawContent(QPainter& painter, int xOffset, int yOffset) override
    {
        ++Paints;
        TMarketView::DrawContent(painter, xOffset, yOffset);
    }
};

// Every test gets a fresh fixture, so rows, modes and handlers set in one test do not reach the
// next.
class MarketGridTest : public ::testing::Test {
protected:
    // A shown grid whose client area is `width` x `height` pixels when no
    // scroll bar shows.
    void Show(int width = 900, int height = 400)
    {
        // resize() sets the outer size, frame included. The frame takes frameWidth() on both
        // sides, so twice that is added to leave the viewport the size asked for.
        const int frame = 2 * Grid.frameWidth();
        Grid.resize(width + frame, height + frame);
        Grid.show();
        // A failed ASSERT returns from Show alone; the calling test is marked as failed but keeps
        // running.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Grid));
        // The ranges are worked out again for the size the shown window really has, and the
        // pending paints are then delivered so that a test starts from a settled grid.
        Grid.UpdateScrollBars();
        QCoreApplication::processEvents();
    }
    // The recorded race's runners as rows.
    void Fill(int count = TRecordedRace::RecordedRunnerCount)
    {
        // Each runner is moved out of the list that Race.Runners returned, so from here on the
        // grid owns the rows and frees them.
        for (auto& runner : Race.Runners(count))
            Grid.AppendItem(std::move(runner));
        Grid.UpdateScrollBars();
    }
    bool HaveRace() const { return Race.Loaded(); }

    // The result is a viewport point, as the mouse calls expect. GetColumnInfo counts x from the
    // left edge of the content, so the sideways scroll is taken off: a column at 200 that is 50
    // wide gives 195 after scrolling by 30. The row rectangle's centre is used as it stands.
    QPoint CellCentre(int col, int row) const
    {
        int colX = 0;
        int colWidth = 0;
        Grid.GetColumnInfo(col, colX, colWidth);
        return QPoint(colX + colWidth / 2 - Grid.GetScrollPos().x(), Grid.RowRect(row).center().y());
    }
    QWidget* Surface() { return Grid.viewport(); }
    // Runs the event loop before reading the counter, so that repaints already asked for are
    // included.
    int PaintsAfterEvents()
    {
        QCoreApplication::processEvents();
        return Grid.Paints;
    }
    // The fixed format lets two shots be compared as whole images and read pixel by pixel in the
    // same way.
    QImage Image() { return Surface()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // The class of every column, in order.
    std::vector<std::string> Classes() const
    {
        // typeid on the dereferenced column gives its real class, but the text depends on the
        // compiler: "8TOddsCol" with GCC or Clang, "class TOddsCol" with MSVC. Cutting at the
        // first capital T leaves "TOddsCol" in both cases.
        std::vector<std::string> names;
        for (int i = 0; i < Grid.ColCount(); ++i) {
            const auto& column = *Grid.GetCol(i);
            std::string name = typeid(column).name();
            const auto at = name.find('T');
            names.push_back(at == std::string::npos ? name : name.substr(at));
        }
        return names;
    }

    // Declared before Grid, so it is built first and destroyed last; the race and its manual clock
    // outlive the grid.
    TRecordedRace Race;
    TCountingGrid Grid;
};

// A macro and not a function, because GTEST_SKIP returns from the function it stands in and must
// end the test itself. The do/while makes it a single statement that takes a semicolon.
#define SKIP_WITHOUT_RACE()                                                                        \
    do {                                                                                           \
        if (!HaveRace())                                                                           \
            GTEST_SKIP() << Race.Error().toStdString();                                            \
    } while (false)

// ---------------------------------------------------------------------------
// Columns

TEST_F(MarketGridTest, DefaultColumnSet)
{
    EXPECT_EQ(Classes(),
        (std::vector<std::string> {"TSelectionCol", "TGreenUpCol", "TLTPCol", "TOddsCol",
            "TOddsCol", "TOddsCol", "TWoMCol", "TOddsCol", "TOddsCol", "TOddsCol", "TVolumeCol"}));
    // FCellIdx is the distance from the best price, so it falls to 0 towards the middle on the
    // back side and rises from 0 on the lay side. The column numbers in odds leave out 6, which is
    // the TWoMCol between the two sides.
    const std::vector<int> cells {2, 1, 0, 0, 1, 2};
    const std::vector<int> odds {3, 4, 5, 7, 8, 9};
    for (std::size_t i = 0; i < odds.size(); ++i) {
        const auto* column = dynamic_cast<const TOddsCol*>(Grid.GetCol(odds[i]));
        ASSERT_TRUE(column);
        EXPECT_EQ(column->FCellIdx, cells[i]) << odds[i];
        EXPECT_EQ(column->FBidType, i < 3 ? btBack : btLay) << odds[i];
    }
    EXPECT_EQ(Grid.GetCol(1)->FMinWidth, ScaleToScreenDPI(64));
    EXPECT_EQ(Grid.GetCol(1)->Sizing(), csFixed);
    EXPECT_EQ(Grid.GetCol(0)->Sizing(), csFill);
    EXPECT_EQ(Grid.GetCol(2)->Sizing(), csSizable);
    EXPECT_EQ(Grid.GetOddsColStartIndex(btBack), 3);
    EXPECT_EQ(Grid.GetOddsColEndIndex(btBack), 5);
    EXPECT_EQ(Grid.GetOddsColStartIndex(btLay), 7);
    EXPECT_EQ(Grid.GetOddsColEndIndex(btLay), 9);
    EXPECT_EQ(Grid.GetColStartIndex<TOddsCol>(), 3);
    EXPECT_EQ(Grid.GetColEndIndex<TOddsCol>(), 9);
    // A class with no column in the current set gives -1, not an exception.
    EXPECT_EQ(Grid.GetColStartIndex<TSPCol>(), -1);
    // Asking for the base class accepts any kind of column, which leaves only the range check: the
    // eleven columns are 0 to 10, so 11 and -1 are refused.
    EXPECT_TRUE(Grid.CheckColClass<TCustomColumn>(10));
    EXPECT_FALSE(Grid.CheckColClass<TCustomColumn>(11));
    EXPECT_FALSE(Grid.CheckColClass<TCustomColumn>(-1));
    EXPECT_EQ(Grid.GetCol(11), nullptr);
    EXPECT_FALSE(Grid.SPBtnColAvail());

    // The setter takes effect on the columns at once. Minimum and maximum are both 81, so the
    // wider column is still a fixed one.
    Grid.SetAdvGreenUpEnabled(true);
    EXPECT_EQ(Grid.GetCol(1)->FMinWidth, ScaleToScreenDPI(81));
    EXPECT_EQ(Grid.GetCol(1)->FMaxWidth, ScaleToScreenDPI(81));
}

TEST_F(MarketGridTest, StartingPriceColumnsBeforeAndAfterTheOff)
{
    SKIP_WITHOUT_RACE();
    Fill();
    // In this mode position 6, which is the TWoMCol in the default set, starts a group of three:
    // back button, starting price, lay button.
    Grid.SetGridMode(gmShowBSP);
    const int sp = Grid.GetColStartIndex<TSPCol>();
    ASSERT_EQ(sp, 7);
    EXPECT_EQ(Classes()[6], "TSPBtnCol");
    EXPECT_EQ(Classes()[8], "TSPBtnCol");
    EXPECT_EQ(dynamic_cast<const TSPBtnCol*>(Grid.GetCol(6))->FBidType, btBack);
    EXPECT_EQ(dynamic_cast<const TSPBtnCol*>(Grid.GetCol(8))->FBidType, btLay);
    EXPECT_EQ(Grid.GetCol(6)->FMinWidth, ScaleToScreenDPI(41));
    EXPECT_EQ(Grid.GetCol(6)->FMaxWidth, ScaleToScreenDPI(60));
    EXPECT_EQ(Grid.GetCol(sp)->FMinWidth, ScaleToScreenDPI(65));
    EXPECT_EQ(Grid.GetCol(sp)->Sizing(), csFixed);
    EXPECT_TRUE(Grid.SPBtnColAvail());

    // Once the first runner has an actual starting price, the owner rebuilds
    // and only the starting-price column is left.
    Grid.GetItem(0)->SetActualSP(4.2);
    // HasActualSP looks at the rows and changes at once, while the column set stays as built.
    // After the rebuild both buttons are gone, and the price column moves from 7 to 6 because the
    // back button no longer stands before it.
    EXPECT_TRUE(Grid.HasActualSP());
    EXPECT_TRUE(Grid.SPBtnColAvail()) << "until the owner rebuilds";
    Grid.RebuildColumns();
    EXPECT_FALSE(Grid.SPBtnColAvail());
    EXPECT_EQ(Grid.GetColStartIndex<TSPBtnCol>(), -1);
    EXPECT_EQ(Grid.GetColStartIndex<TSPCol>(), 6);

    // In play the column sizes between 49 and 60.
    Grid.GetItem(0)->SetActualSP(0);
    Grid.SetInplayDelay(5);
    const int inPlay = Grid.GetColStartIndex<TSPCol>();
    EXPECT_EQ(Grid.GetCol(inPlay)->FMinWidth, ScaleToScreenDPI(49));
    EXPECT_EQ(Grid.GetCol(inPlay)->FMaxWidth, ScaleToScreenDPI(60));
    EXPECT_TRUE(Grid.SPBtnColAvail());
}

TEST_F(MarketGridTest, CountsAreClampedAndTheBarestGridKeepsTwoColumns)
{
    const struct {
        int set, stored;
    } cases[] = {{15, 10}, {-1, 0}, {10, 10}, {4, 4}, {0, 0}};
    // The cases run one after another on the same grid, so counts go down as well as up. Both
    // sides clamp to 0..10, and the start index is -1 exactly when no column is left.
    for (const auto& c : cases) {
        Grid.SetBackColCount(c.set);
        Grid.SetLayColCount(c.set);
        EXPECT_EQ(Grid.BackColCount(), c.stored) << c.set;
        EXPECT_EQ(Grid.LayColCount(), c.stored) << c.set;
        EXPECT_EQ(Grid.GetOddsColStartIndex(btBack) == -1, c.stored == 0);
    }
    Grid.SetBackColCount(15);
    EXPECT_EQ(Grid.GetOddsColEndIndex(btBack) - Grid.GetOddsColStartIndex(btBack) + 1, 10);
    // Ten back columns put the level furthest from the best price on the left, so the first has
    // FCellIdx 10 - 1 = 9.
    EXPECT_EQ(
        dynamic_cast<const TOddsCol*>(Grid.GetCol(Grid.GetOddsColStartIndex(btBack)))->FCellIdx, 9);

    // Everything optional is switched off. The selection column cannot be removed, and a fixed
    // spacer of 7 design pixels then stands beside it.
    Grid.SetBackColCount(0);
    Grid.SetLayColCount(0);
    Grid.SetGridMode(gmNone);
    Grid.SetShowLTPCol(false);
    Grid.SetShowGreenUpCol(false);
    Grid.SetShowVolumeCol(false);
    EXPECT_EQ(Classes(), (std::vector<std::string> {"TSelectionCol", "TSpaceCol"}));
    EXPECT_EQ(Grid.GetCol(1)->FMinWidth, ScaleToScreenDPI(7));
    EXPECT_EQ(Grid.GetCol(1)->Sizing(), csFixed);
}

// The mark colour tables hold nine favourites: a larger count would draw past them.
TEST_F(MarketGridTest, FavouriteCountStaysWithinTheMarkColours)
{
    // Three is the default. Counts outside 0..9 are pulled to the nearer end, so 100 is stored as
    // 9 and -3 as 0.
    EXPECT_EQ(Grid.FavCount(), 3);
    const struct {
        int set, stored;
    } cases[] = {{9, 9}, {10, 9}, {100, 9}, {-3, 0}, {0, 0}, {5, 5}};
    for (const auto& c : cases) {
        Grid.SetFavCount(c.set);
        EXPECT_EQ(Grid.FavCount(), c.stored) << c.set;
    }
}

TEST_F(MarketGridTest, SizingKindsOfWidthPairs)
{
    // The minimum has to be positive. An equal maximum makes a fixed column, a larger one a
    // sizable column, and -1 a filling one. Any other pair throws, including 0 and 0 although they
    // are equal, and 60 and 49 because they are reversed.
    const struct {
        int min, max;
        int kind; // -1: none
    } cases[] = {{64, 64, csFixed}, {49, 60, csSizable}, {139, -1, csFill}, {0, 0, -1}, {0, 60, -1},
        {60, 49, -1}, {-5, -1, -1}, {10, 0, -1}};
    for (const auto& c : cases) {
        if (c.kind < 0) {
            // ADD_FAILURE is reached only when ColumnSizing returns; it records the failure
            // without throwing, so the handler below sees nothing but the exception under test.
            try {
                ColumnSizing(c.min, c.max);
                ADD_FAILURE() << c.min << " " << c.max << " has a sizing kind";
            } catch (const Exception& e) {
                EXPECT_EQ(e.Message(), QString::fromLatin1(UnknownColumnTypeText));
            }
        } else {
            EXPECT_EQ(ColumnSizing(c.min, c.max), c.kind) << c.min << " " << c.max;
        }
    }
}

// ---------------------------------------------------------------------------
// Layout and scrolling

TEST_F(MarketGridTest, ExtraWidthGoesToTheSizableColumnsAndTheRestToTheSelection)
{
    // Each width is scaled on its own, so at another density rounding would break the exact sums
    // below.
    if (ScreenDPI() != DesignDPI)
        GTEST_SKIP() << "the widths are checked at 96 dots per inch";
    const int minTotal = Grid.TotalMinWidth();
    // The selection needs 139, the green-up column 64, and nine sizable columns 49 each: 139 + 64
    // + 441 = 644.
    ASSERT_EQ(minTotal, 139 + 64 + 9 * 49);
    const int width = minTotal + 100;
    int sum = 0;
    for (int col = 0; col < Grid.ColCount(); ++col) {
        int colX = 0;
        int colWidth = 0;
        Grid.GetColInfo(col, width, false, colX, colWidth);
        EXPECT_EQ(colX, sum) << col;
        sum += colWidth;
        // The 580 in the formula is the 644 without the fixed 64. Each sizable column grows in
        // proportion to its share of that, and the fraction is dropped. Nine columns gaining 8
        // each use 72 of the 100 extra pixels.
        if (Grid.GetCol(col)->Sizing() == csSizable) {
            // 49 x (744 + 580 - 644) / 580 = 57.4
            EXPECT_EQ(colWidth, 57) << col;
        }
    }
    int colX = 0;
    int selectionWidth = 0;
    Grid.GetColInfo(0, width, true, colX, selectionWidth);
    // The selection takes what is left: 744 - 577 - 1 = 166. The one pixel held back is why the
    // columns add up to 743 and not 744.
    EXPECT_EQ(selectionWidth, width - (64 + 9 * 57) - 1);
    EXPECT_EQ(sum, width - 1);

    // A wide client caps the sizable columns at 60.
    Grid.GetColInfo(2, 5000, false, colX, selectionWidth);
    // Without the cap the same formula would give about 417. What the sizable columns cannot use
    // goes to the selection, here 5000 - 64 - 540 - 1 = 4395.
    EXPECT_EQ(selectionWidth, 60);
    Grid.GetColInfo(0, 5000, false, colX, selectionWidth);
    EXPECT_EQ(selectionWidth, 5000 - 64 - 9 * 60 - 1);
}

TEST_F(MarketGridTest, ANarrowClientKeepsEveryMinimumAndScrollsSideways)
{
    SKIP_WITHOUT_RACE();
    Fill(3);
    const int minTotal = Grid.TotalMinWidth();
    // The client is 120 pixels short of the sum of the minimums. No column shrinks to make up for
    // it, so the content is wider than the viewport and the horizontal bar gets a range.
    Show(minTotal - 120, 300);
    int sum = 0;
    for (int col = 0; col < Grid.ColCount(); ++col) {
        int colX = 0;
        int colWidth = 0;
        Grid.GetColumnInfo(col, colX, colWidth);
        EXPECT_EQ(colWidth, Grid.GetCol(col)->FMinWidth) << col;
        EXPECT_EQ(colX, sum);
        sum += colWidth;
    }
    QScrollBar* bar = Grid.horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    int hScrolls = 0;
    Grid.OnHScroll = [&](TMarketView* sender) {
        EXPECT_EQ(sender, &Grid);
        ++hScrolls;
    };
    // The last column comes into reach: the cell under a point follows.
    bar->setSliderPosition(bar->maximum());
    EXPECT_EQ(hScrolls, 1);
    int col = -1;
    int row = -1;
    // This point lies just inside the right edge of the viewport. It names the last column only if
    // the scroll offset is added before the columns are searched.
    Grid.GetCellAt(QPoint(Surface()->width() - 3, 5), col, row);
    EXPECT_EQ(col, Grid.ColCount() - 1);
    EXPECT_EQ(row, 0);
}

TEST_F(MarketGridTest, ContentSizeScrollStepsAndTheWheel)
{
    SKIP_WITHOUT_RACE();
    Fill(40);
    Show(900, 10 * Grid.RowHeight());
    // The content is 40 rows and one closing border line. With rows of 20 pixels that is 801, less
    // the viewport's 200, so the bar ends at 601.
    EXPECT_EQ(Grid.verticalScrollBar()->maximum(), 40 * Grid.RowHeight() + 1 - Surface()->height());
    // The content is as wide as the client beside the vertical bar.
    EXPECT_EQ(Grid.horizontalScrollBar()->maximum(), 0);
    // The vertical bar takes its width out of the client, and the columns are laid out in the
    // remainder; otherwise a horizontal bar would appear as well.
    EXPECT_EQ(Surface()->width(),
        900 - Grid.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &Grid));

    // sendEvent delivers the event before it returns, so the scroll position can be read straight
    // after the call.
    const auto wheel = [&](int delta) {
        QWheelEvent event(QPointF(50, 50), Grid.mapToGlobal(QPointF(50, 50)), QPoint(),
            QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(Surface(), &event);
    };
    // One wheel event moves one row whatever its size. Only a positive delta goes up, so 0 counts
    // as down and 360 goes up a single row: the positions are 1, 2 and 1. A page then adds the ten
    // visible rows, which gives 11.
    wheel(-120);
    EXPECT_EQ(Grid.GetScrollPos().y(), Grid.RowHeight());
    wheel(0);
    EXPECT_EQ(Grid.GetScrollPos().y(), 2 * Grid.RowHeight());
    wheel(360);
    EXPECT_EQ(Grid.GetScrollPos().y(), Grid.RowHeight());
    Grid.verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(Grid.GetScrollPos().y(), 11 * Grid.RowHeight());

    // The cell under a point counts the scrolled rows.
    int col = -1;
    int row = -1;
    Grid.GetCellAt(QPoint(10, Grid.RowHeight() / 2), col, row);
    EXPECT_EQ(row, 11);
    EXPECT_EQ(col, 0);
    // This point lies one pixel above the first row once the scroll offset is added. Outside the
    // rows both results are -1, even though x is over a column.
    Grid.GetCellAt(QPoint(10, -Grid.GetScrollPos().y() - 1), col, row);
    EXPECT_EQ(row, -1);
    EXPECT_EQ(col, -1);
    Grid.ScrollToTop();
    Grid.GetCellAt(QPoint(10, 40 * Grid.RowHeight() + 2), col, row);
    EXPECT_EQ(row, -1);
    EXPECT_EQ(col, -1);
}

// ---------------------------------------------------------------------------
// Rows

TEST_F(MarketGridTest, RowsAreOwnedFoundAndMeasured)
{
    SKIP_WITHOUT_RACE();
    // GetItem and RemoveSelection throw for a bad index, while the lookups IndexOfContender and
    // FindContender report a miss through -1 and nullptr.
    EXPECT_THROW(Grid.GetItem(0), EListError);
    EXPECT_EQ(Grid.HasActualSP(), false);
    Fill();
    ASSERT_EQ(Grid.ItemCount(), TRecordedRace::RecordedRunnerCount);
    EXPECT_THROW(Grid.GetItem(-1), EListError);
    EXPECT_THROW(Grid.GetItem(Grid.ItemCount()), EListError);
    TContender* third = Grid.GetItem(2);
    EXPECT_EQ(Grid.IndexOfContender(third), 2);
    EXPECT_EQ(Grid.IndexOfContender(nullptr), -1);
    // Here the handicap is matched with a tolerance: 0.0009 still finds the runner and 0.5 does
    // not. The green-up information compares it exactly.
    EXPECT_EQ(Grid.FindContender(third->ContenderId(), 0.0009), third);
    EXPECT_EQ(Grid.FindContender(third->ContenderId(), 0.5), nullptr);
    double total = 0;
    for (int i = 0; i < Grid.ItemCount(); ++i)
        total += Grid.GetItem(i)->TotalAmountMatched();
    // A total above zero is required first, so that the comparison below cannot pass on two zeros.
    EXPECT_GT(total, 0);
    EXPECT_DOUBLE_EQ(Grid.GetTotalAmountMatched(), total);

    // The widest saddle-cloth text follows the rows: "12" until row 12 goes.
    const int two = QFontMetrics(Grid.font()).horizontalAdvance(QStringLiteral("12"));
    EXPECT_EQ(Grid.MaxSaddleclothNumberWidth(), two);
    EXPECT_GT(Grid.MaxStallDrawWidth(), 0);
    // Removing from the end keeps the indices still to come valid. Rows 0 to 8 remain, so index 9
    // is then the first one out of range.
    for (int i = Grid.ItemCount() - 1; i >= 9; --i)
        Grid.RemoveSelection(i);
    EXPECT_LT(Grid.MaxSaddleclothNumberWidth(), two);
    EXPECT_THROW(Grid.RemoveSelection(9), EListError);
    // A row that does not come from the race is accepted too. ClearView has to reset the two
    // measured widths along with the rows, or the next market would be laid out for the old texts.
    auto plain = std::make_unique<TContender>();
    plain->SetContenderId(5);
    Grid.AppendItem(std::move(plain));
    Grid.ClearView();
    EXPECT_EQ(Grid.ItemCount(), 0);
    EXPECT_EQ(Grid.MaxSaddleclothNumberWidth(), 0);
    EXPECT_EQ(Grid.MaxStallDrawWidth(), 0);
}

TEST_F(MarketGridTest, CellOddsReadTheRunnersBook)
{
    SKIP_WITHOUT_RACE();
    Fill();
    const TContender* first = Grid.GetItem(0);
    const int back = Grid.GetOddsColStartIndex(btBack);
    const int lay = Grid.GetOddsColStartIndex(btLay);
    // The back columns run from the third best price to the best; the lay
    // columns from the best.
    EXPECT_DOUBLE_EQ(Grid.GetCellOdds(back, 0), first->BackOdd1());
    EXPECT_DOUBLE_EQ(Grid.GetCellOdds(back + 2, 0), first->BackOdd3());
    EXPECT_DOUBLE_EQ(Grid.GetCellOdds(lay, 0), first->LayOdd1());
    EXPECT_DOUBLE_EQ(Grid.GetCellOdds(lay + 2, 0), first->LayOdd3());
    EXPECT_GT(first->BackOdd3(), 1.0);
    // Unlike GetItem, GetCellOdds never throws for these: a column without prices, a row before
    // the first or after the last, and a column that does not exist all give 0.
    EXPECT_EQ(Grid.GetCellOdds(0, 0), 0);
    EXPECT_EQ(Grid.GetCellOdds(back, -1), 0);
    EXPECT_EQ(Grid.GetCellOdds(back, Grid.ItemCount()), 0);
    EXPECT_EQ(Grid.GetCellOdds(99, 0), 0);
    // Levels the book does not have.
    Grid.SetBackColCount(10);
    Grid.SetLayColCount(10);
    int missing = 0;
    for (int col = 0; col < Grid.ColCount(); ++col) {
        const auto* odds = dynamic_cast<const TOddsCol*>(Grid.GetCol(col));
        if (!odds)
            continue;
        const TPriceItems& levels
            = odds->FBidType == btBack ? first->BackPrices() : first->LayPrices();
        const int count = static_cast<int>(levels.size());
        // The best back price is the last entry in its list and the best lay price the first in
        // its own. With three levels, FCellIdx 0 reads back entry 2 and FCellIdx 2 reads entry 0,
        // while FCellIdx 9 gives -7, a level the book lacks, so 0 is expected.
        const int index = odds->FBidType == btBack ? count - odds->FCellIdx - 1 : odds->FCellIdx;
        const double expected
            = index >= 0 && index < count ? levels[static_cast<std::size_t>(index)].BFOdds : 0;
        missing += expected == 0 ? 1 : 0;
        EXPECT_DOUBLE_EQ(Grid.GetCellOdds(col, 0), expected) << col;
    }
    // Makes sure that ten columns a side did reach past the book; otherwise the zero case would
    // not have been tested.
    EXPECT_GT(missing, 0);
}

// ---------------------------------------------------------------------------
// Properties and the green-up information

TEST_F(MarketGridTest, EachWayDivisorRepaintsOnlyOnARealChange)
{
    Show();
    // Sets a known starting value and lets its repaint pass before the counter is read.
    Grid.SetEachWayDivisor(2.0);
    QCoreApplication::processEvents();
    const int before = PaintsAfterEvents();
    // A difference of 0.0005 counts as no change, so the old value is kept and nothing is
    // repainted; 0.01 counts as one.
    Grid.SetEachWayDivisor(2.0005);
    EXPECT_EQ(Grid.EachWayDivisor(), 2.0);
    EXPECT_EQ(PaintsAfterEvents(), before);
    Grid.SetEachWayDivisor(2.01);
    EXPECT_EQ(Grid.EachWayDivisor(), 2.01);
    // A repaint is only requested by the setter and arrives later through the event loop, so the
    // test waits for it with a limit of five seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Grid.Paints > before; }, 5000));

    // A stored property does not repaint; a repainting one does once.
    const int settled = PaintsAfterEvents();
    Grid.SetBSPMarket(true);
    Grid.SetShowWhatIf(false);
    EXPECT_EQ(PaintsAfterEvents(), settled);
    // Two calls with the same colour may cost one paint together, not two.
    Grid.SetBackColor(clYellow);
    Grid.SetBackColor(clYellow);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Grid.Paints == settled + 1; }, 5000));
}

TEST_F(MarketGridTest, GreenUpInformationIsKeyedByIdAndExactHandicap)
{
    // An unknown key gives a blank record with all flags off and no amount, so callers need no
    // separate check for existence.
    const TGreenUpBtnInfo none = Grid.GetGreenUpBtnInfo(7, 0);
    EXPECT_FALSE(none.Visible);
    EXPECT_FALSE(none.Enabled);
    EXPECT_EQ(none.PL, 0);
    EXPECT_FALSE(none.AdvVisible);
    EXPECT_FALSE(none.AdvEnabled);

    // The arguments are Visible, Enabled and PL, followed by the two flags for advanced greening.
    // Visible and Enabled differ here so that a swap would show.
    Grid.SetGreenUpBtnInfo(7, -1.5, MakeGreenUpBtnInfo(true, false, 12.5, true, true));
    const TGreenUpBtnInfo stored = Grid.GetGreenUpBtnInfo(7, -1.5);
    EXPECT_TRUE(stored.Visible);
    EXPECT_FALSE(stored.Enabled);
    EXPECT_EQ(stored.PL, 12.5);
    EXPECT_TRUE(stored.AdvVisible);
    EXPECT_TRUE(stored.AdvEnabled);
    EXPECT_FALSE(Grid.GetGreenUpBtnInfo(7, -1.5005).Visible) << "the handicap is compared exactly";
    EXPECT_FALSE(Grid.GetGreenUpBtnInfo(8, -1.5).Visible);
    // Setting the same key again replaces the record.
    Grid.SetGreenUpBtnInfo(7, -1.5, MakeGreenUpBtnInfo(true, true, -3, false, false));
    EXPECT_EQ(Grid.GetGreenUpBtnInfo(7, -1.5).PL, -3);
    Grid.ClearGreenUpBtnInfo();
    EXPECT_FALSE(Grid.GetGreenUpBtnInfo(7, -1.5).Visible);
}

// ---------------------------------------------------------------------------
// Mouse

TEST_F(MarketGridTest, APricePressClicksItsOwnCellWhereverItIsReleased)
{
    SKIP_WITHOUT_RACE();
    Fill();
    Show();
    struct TClick {
        int col, row;
        bool left;
    };
    std::vector<TClick> clicks;
    Grid.OnCellClick = [&](TMarketView*, int col, int row, bool left) {
        clicks.push_back({col, row, left});
    };
    // The two best prices are the inner edges: the last back column and the first lay column.
    const int bestBack = Grid.GetOddsColEndIndex(btBack);
    const int bestLay = Grid.GetOddsColStartIndex(btLay);

    // The pointer is pressed on the best back price of row 2 and released on the best lay price of
    // row 4. One click must come, for the pressed cell, since a hand that slips must not pick
    // another price or side.
    QTest::mousePress(Surface(), Qt::LeftButton, {}, CellCentre(bestBack, 2));
    EXPECT_TRUE(Grid.InMouseDown());
    QTest::mouseMove(Surface(), CellCentre(bestLay, 4));
    QTest::mouseRelease(Surface(), Qt::LeftButton, {}, CellCentre(bestLay, 4));
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].col, bestBack);
    EXPECT_EQ(clicks[0].row, 2);
    EXPECT_TRUE(clicks[0].left);
    EXPECT_FALSE(Grid.InMouseDown());

    QTest::mouseClick(Surface(), Qt::RightButton, {}, CellCentre(bestLay, 1));
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_EQ(clicks[1].col, bestLay);
    EXPECT_EQ(clicks[1].row, 1);
    EXPECT_FALSE(clicks[1].left);

    // Cells that are no price cells give no click.
    QTest::mouseClick(
        Surface(), Qt::LeftButton, {}, CellCentre(Grid.GetColStartIndex<TWoMCol>(), 1));
    QTest::mouseClick(
        Surface(), Qt::LeftButton, {}, CellCentre(Grid.GetColStartIndex<TVolumeCol>(), 1));
    // The x is that of a price column but the y is below the last row, so there is no runner to
    // click for.
    QTest::mouseClick(Surface(), Qt::LeftButton, {},
        QPoint(CellCentre(bestBack, 0).x(), Grid.ItemCount() * Grid.RowHeight() + 5));
    EXPECT_EQ(clicks.size(), 2u);
}

TEST_F(MarketGridTest, ARefusedPressNeitherPressesNorClicks)
{
    SKIP_WITHOUT_RACE();
    Fill();
    Show();
    int clicks = 0;
    Grid.OnCellClick = [&](TMarketView*, int, int, bool) { ++clicks; };
    struct TAsked {
        Qt::MouseButton button;
        TShiftState shift;
        int col, row;
    };
    std::vector<TAsked> asked;
    // The handler answers through allow, which arrives as true. It is asked once for a press and
    // release together, with the button and the held keys in the shift state.
    Grid.OnCanClick = [&](TMarketView*, Qt::MouseButton button, TShiftState shift, int col, int row,
                          bool& allow) {
        EXPECT_TRUE(allow) << "asked with the click allowed";
        asked.push_back({button, shift, col, row});
        allow = false;
    };
    const int lay = Grid.GetOddsColStartIndex(btLay);
    QTest::mousePress(Surface(), Qt::LeftButton, Qt::ControlModifier, CellCentre(lay, 3));
    EXPECT_FALSE(Grid.InMouseDown());
    QTest::mouseRelease(Surface(), Qt::LeftButton, Qt::ControlModifier, CellCentre(lay, 3));
    EXPECT_EQ(clicks, 0);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].button, Qt::LeftButton);
    EXPECT_TRUE(asked[0].shift.Keys.testFlag(Qt::ControlModifier));
    EXPECT_TRUE(asked[0].shift.Has(Qt::LeftButton));
    EXPECT_EQ(asked[0].col, lay);
    EXPECT_EQ(asked[0].row, 3);

    // A handler that raises refuses too; the grid carries on.
    Grid.OnCanClick = [](TMarketView*, Qt::MouseButton, TShiftState, int, int, bool&) {
        throw std::runtime_error("no");
    };
    // Has to exist before the click, because the exception is turned into a warning while the
    // event is handled and does not reach the test.
    TWarningCapture warnings;
    QTest::mouseClick(Surface(), Qt::LeftButton, {}, CellCentre(lay, 3));
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(warnings.Messages().isEmpty());

    // Not asked for a cell that cannot be clicked.
    Grid.OnCanClick
        = [&](TMarketView*, Qt::MouseButton, TShiftState, int, int, bool&) { ADD_FAILURE(); };
    QTest::mouseClick(
        Surface(), Qt::LeftButton, {}, CellCentre(Grid.GetColStartIndex<TLTPCol>(), 3));
}

TEST_F(MarketGridTest, StartingPriceButtonsClickOnlyBeforeTheOff)
{
    SKIP_WITHOUT_RACE();
    Fill();
    Grid.SetGridMode(gmShowBSP);
    Show();
    std::vector<int> clicked;
    Grid.OnCellClick = [&](TMarketView*, int col, int, bool) { clicked.push_back(col); };
    // The start index is the left one of the two button columns, the back side.
    const int backSP = Grid.GetColStartIndex<TSPBtnCol>();
    QTest::mouseClick(Surface(), Qt::LeftButton, {}, CellCentre(backSP, 0));
    EXPECT_EQ(clicked, std::vector<int> {backSP});
    QTest::mouseClick(
        Surface(), Qt::LeftButton, {}, CellCentre(Grid.GetColStartIndex<TSPCol>(), 0));
    EXPECT_EQ(clicked.size(), 1u);

    // In play the button columns are still there but no longer click, while ordinary prices do.
    // Their index is looked up again because the delay changes the column set.
    Grid.SetInplayDelay(5);
    QTest::mouseClick(
        Surface(), Qt::LeftButton, {}, CellCentre(Grid.GetColStartIndex<TSPBtnCol>(), 0));
    EXPECT_EQ(clicked.size(), 1u);
    QTest::mouseClick(
        Surface(), Qt::LeftButton, {}, CellCentre(Grid.GetOddsColEndIndex(btBack), 0));
    EXPECT_EQ(clicked.size(), 2u);
}

TEST_F(MarketGridTest, GreenUpButtonsClickOnlyWhenShownAndEnabled)
{
    SKIP_WITHOUT_RACE();
    Fill();
    Show();
    std::vector<int> rows;
    Grid.OnGreenUpClick = [&](TMarketView*, int row) { rows.push_back(row); };
    const int col = Grid.GetColStartIndex<TGreenUpCol>();
    const auto clickButton = [&](int row) {
        QTest::mouseClick(Surface(), Qt::LeftButton, {}, Grid.GetGreenUpBtnRect(col, row).center());
    };
    // The information is stored under the runner's id and handicap, not under the row, so row 1 is
    // tied to it through its contender.
    const TContender* runner = Grid.GetItem(1);
    // Only the case with both flags set may fire; enabled without visible must not, since the user
    // would be clicking on something not drawn.
    const struct {
        bool visible, enabled, fires;
    } cases[]
        = {{false, false, false}, {true, false, false}, {false, true, false}, {true, true, true}};
    for (const auto& c : cases) {
        rows.clear();
        Grid.SetGreenUpBtnInfo(runner->ContenderId(), runner->Handicap(),
            MakeGreenUpBtnInfo(c.visible, c.enabled, 4.5, false, false));
        clickButton(1);
        EXPECT_EQ(rows, c.fires ? std::vector<int> {1} : std::vector<int> {})
            << c.visible << c.enabled;
    }

    // Pressed over the button, released elsewhere: nothing.
    rows.clear();
    // The pressed row is dropped as soon as the pointer leaves the button, and the release over
    // the selection cell then reports nothing.
    QTest::mousePress(Surface(), Qt::LeftButton, {}, Grid.GetGreenUpBtnRect(col, 1).center());
    EXPECT_EQ(Grid.GreenUpPressedRow(), 1);
    QTest::mouseMove(Surface(), CellCentre(0, 1));
    EXPECT_EQ(Grid.GreenUpPressedRow(), -1) << "drawn pressed only while over the button";
    QTest::mouseRelease(Surface(), Qt::LeftButton, {}, CellCentre(0, 1));
    EXPECT_TRUE(rows.empty());
    // The button's edge is outside it.
    const QRect button = Grid.GetGreenUpBtnRect(col, 1);
    QTest::mouseClick(
        Surface(), Qt::LeftButton, {}, QPoint(button.left() - 1, button.center().y()));
    EXPECT_TRUE(rows.empty());
}

TEST_F(MarketGridTest, TheDropDownWantsAdvancedGreeningOnAnOpenMarket)
{
    SKIP_WITHOUT_RACE();
    Fill();
    Show();
    const TContender* runner = Grid.GetItem(0);
    // The ordinary button is hidden and disabled and only the advanced flags are set, so a
    // reaction can come from the drop-down alone.
    Grid.SetGreenUpBtnInfo(
        runner->ContenderId(), runner->Handicap(), MakeGreenUpBtnInfo(false, false, 0, true, true));
    struct TShown {
        QPoint at;
        qint32 id;
        double handicap;
    };
    std::vector<TShown> shown;
    Grid.OnShowAdvCashOut = [&](TMarketView*, QPoint at, qint32 id, double handicap) {
        shown.push_back({at, id, handicap});
    };
    const int col = Grid.GetColStartIndex<TGreenUpCol>();
    const auto clickDropDown = [&] {
        QTest::mouseClick(Surface(), Qt::LeftButton, {}, Grid.GetDropDownBtnRect(col, 0).center());
    };

    clickDropDown();
    EXPECT_TRUE(shown.empty()) << "without advanced greening the place is the green-up button";

    Grid.SetAdvGreenUpEnabled(true);
    const QRect dropDown = Grid.GetDropDownBtnRect(col, 0);
    EXPECT_EQ(dropDown.width(), Grid.DDBtnWidth());
    // Once advanced greening is on, the two buttons share the cell without overlapping at this
    // point, so a click there belongs to the drop-down.
    EXPECT_FALSE(Grid.GetGreenUpBtnRect(col, 0).contains(dropDown.center()));
    clickDropDown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].id, runner->ContenderId());
    // The owner gets a screen position at the lower left of the button, where a menu can open.
    // top() + height() is one pixel below QRect's bottom(), which is the last row inside.
    EXPECT_EQ(shown[0].at,
        Surface()->mapToGlobal(QPoint(dropDown.left(), dropDown.top() + dropDown.height())));

    // The first round is suspended but available, the second unavailable but not suspended, so
    // each state has to block the button on its own.
    for (const bool suspended : {true, false}) {
        Grid.SetSuspended(suspended);
        Grid.SetUnAvailable(!suspended);
        clickDropDown();
    }
    EXPECT_EQ(shown.size(), 1u);
    Grid.SetUnAvailable(false);
    // The market is open again, but one of the advanced flags is off. The ordinary button being
    // shown and enabled does not make up for it.
    Grid.SetGreenUpBtnInfo(
        runner->ContenderId(), runner->Handicap(), MakeGreenUpBtnInfo(true, true, 0, true, false));
    clickDropDown();
    EXPECT_EQ(shown.size(), 1u);
}

TEST_F(MarketGridTest, ANameHoverShowsTheHandAndAReleaseOnItAsksForTheChart)
{
    SKIP_WITHOUT_RACE();
    Fill();
    Show();
    const QRect name = Grid.GetContenderNameRect(2);
    ASSERT_FALSE(name.isEmpty());
    EXPECT_GT(name.left(), 4) << "after the saddle-cloth block";

    // From elsewhere: a move to where the pointer already is comes to nothing.
    QTest::mouseMove(Surface(), QPoint(name.center().x(), name.bottom() + 6));
    QTest::mouseMove(Surface(), name.center());
    EXPECT_EQ(Grid.MouseOverContenderNameRow(), 2);
    EXPECT_EQ(Surface()->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseMove(Surface(), QPoint(name.right() + 20, name.center().y()));
    EXPECT_EQ(Grid.MouseOverContenderNameRow(), -1);
    EXPECT_EQ(Surface()->cursor().shape(), Qt::ArrowCursor);
    QTest::mouseMove(Surface(), name.center());
    // The event goes to the grid itself and not to the viewport, and it must clear the hover
    // although no further move follows.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&Grid, &leave);
    EXPECT_EQ(Grid.MouseOverContenderNameRow(), -1);

    std::vector<std::pair<qint32, double>> charts;
    bool inDetails = false;
    Grid.OnShowChart = [&](TMarketView* sender, qint32 id, double handicap) {
        // InDetails is read while the handler runs, before the throw; afterwards the grid must
        // have cleared it even though the handler did not return normally.
        inDetails = sender->InDetails();
        charts.emplace_back(id, handicap);
        throw std::runtime_error("chart failed");
    };
    TWarningCapture warnings;
    QTest::mouseClick(Surface(), Qt::LeftButton, {}, name.center());
    ASSERT_EQ(charts.size(), 1u);
    EXPECT_EQ(charts[0].first, Grid.GetItem(2)->ContenderId());
    EXPECT_TRUE(inDetails);
    EXPECT_FALSE(Grid.InDetails()) << "cleared though the handler raised";
    EXPECT_EQ(Grid.MouseOverContenderNameRow(), -1);
    EXPECT_TRUE(
        warnings.Messages().join(QLatin1Char('\n')).contains(QStringLiteral("chart failed")));

    // Beside the name in the same cell: no chart.
    QTest::mouseClick(Surface(), Qt::LeftButton, {},
        QPoint(name.center().x(), 2 * Grid.RowHeight() + Grid.RowHeight() - 3));
    EXPECT_EQ(charts.size(), 1u);
}

// ---------------------------------------------------------------------------
// Painting

TEST_F(MarketGridTest, AnEmptyGridShowsTheWindowAndTheOverlayOnItsTopEdge)
{
    Show(900, 300);
    const QColor window = ToQColor(clWindow);
    QImage image = Image();
    EXPECT_EQ(image.pixelColor(10, 10), window);
    EXPECT_EQ(image.pixelColor(image.width() - 5, image.height() - 5), window);

    // Finds the box around all status-red pixels. The edges start reversed, beyond the image on
    // one side and at -1 on the other, so an image without red gives an invalid rectangle that the
    // ASSERT below catches.
    const auto redRows = [](const QImage& shot) {
        int top = shot.height();
        int bottom = -1;
        int left = shot.width();
        int right = -1;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                if (IsStatusRed(c)) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        return QRect(QPoint(left, top), QPoint(right, bottom));
    };
    Grid.SetSuspended(true);
    QCoreApplication::processEvents();
    const QImage suspended = Image();
    const QRect text = redRows(suspended);
    ASSERT_TRUE(text.isValid());
    // Centred on the top edge: only its lower half shows.
    EXPECT_EQ(text.top(), 0);
    EXPECT_LT(text.bottom(), 40);
    // The text is centred two thirds across, at 600 of 900 pixels, with some room for glyph
    // widths.
    EXPECT_NEAR(text.center().x(), image.width() * 2 / 3, 12);

    // The shot with both states set must equal the one with only the unavailable state left, so
    // the suspended text is not drawn under or beside it.
    Grid.SetUnAvailable(true);
    QCoreApplication::processEvents();
    const QImage both = Image();
    Grid.SetSuspended(false);
    QCoreApplication::processEvents();
    const QImage closed = Image();
    EXPECT_EQ(both, closed) << "CLOSED wins";
    // Without this the equality above would also hold if both states drew the same text.
    EXPECT_NE(closed, suspended);
}

TEST_F(MarketGridTest, TheOverlaySitsAThirdDownTheRowsAndWinnersAreMarked)
{
    SKIP_WITHOUT_RACE();
    Fill(6);
    Show(900, 400);
    Grid.SetSuspended(true);
    Grid.GetItem(1)->SetStatus(rsWinner);
    QCoreApplication::processEvents();
    const QImage image = Image();
    const int rows = 6 * Grid.RowHeight();
    // Red of the overlay around its centre line, a third down the rows.
    bool overlay = false;
    // The range lies around 600, two thirds of the width, and a single red pixel on the line is
    // enough. Six rows of 30 pixels would put that line at 60.
    for (int x = 500; x < 700 && !overlay; ++x) {
        const QColor c = image.pixelColor(x, rows / 3);
        overlay = IsStatusRed(c);
    }
    EXPECT_TRUE(overlay);
    // "WINNER" at the right of the selection cell of row 1, nowhere in row 0.
    int colX = 0;
    int colWidth = 0;
    Grid.GetColumnInfo(0, colX, colWidth);
    // Counts status-red pixels in the right half of the selection cell, leaving out the lines at
    // the row's edges. At 96 dots per inch the cell is 900 - 64 - 540 - 1 = 295 wide and so ends
    // well left of the overlay's centre near 600.
    const auto redIn = [&](int row) {
        int red = 0;
        for (int y = row * Grid.RowHeight() + 2; y < (row + 1) * Grid.RowHeight() - 1; ++y)
            for (int x = colX + colWidth / 2; x < colX + colWidth; ++x) {
                const QColor c = image.pixelColor(x, y);
                red += IsStatusRed(c) ? 1 : 0;
            }
        return red;
    };
    EXPECT_GT(redIn(1), 20);
    EXPECT_EQ(redIn(0), 0);
}

TEST_F(MarketGridTest, CellsShareTheirBorderLines)
{
    SKIP_WITHOUT_RACE();
    Fill(3);
    Grid.SetPriceCellBkgdColor(clYellow);
    Show(900, 300);
    const QImage image = Image();
    // The outer lay column: its fill is the lay colour faded towards the
    // yellow background.
    const int col = Grid.GetOddsColEndIndex(btLay);
    int colX = 0;
    int colWidth = 0;
    Grid.GetColumnInfo(col, colX, colWidth);
    const QColor border = ToQColor(clSilver);
    const int y = Grid.RowHeight() + Grid.RowHeight() / 2;
    EXPECT_EQ(image.pixelColor(colX, y), border);
    // colX + colWidth is already the first pixel of whatever follows, so this line is the cell's
    // right border and the start of the next place at once.
    EXPECT_EQ(image.pixelColor(colX + colWidth, y), border);
    // The fill starts directly below the shared line. The outer lay column has FCellIdx 2 of three
    // columns, which are the 2 and 3 given to PriceCellColor.
    EXPECT_EQ(image.pixelColor(colX + colWidth / 2, Grid.RowHeight() + 1),
        ToQColor(PriceCellColor(Grid.LayColor(), clYellow, 2, 3)));
    // The top line of row 1 also closes row 0, so rows share a line in the same way as columns.
    EXPECT_EQ(image.pixelColor(colX + colWidth / 2, Grid.RowHeight()), border);
}

// ---------------------------------------------------------------------------
// Highlights

TEST_F(MarketGridTest, AHighlightEndsOnTheClockAndStopsTheTimer)
{
    SKIP_WITHOUT_RACE();
    Fill(3);
    Show();
    EXPECT_FALSE(Grid.HighlightTimerActive());
    const TContender* runner = Grid.GetItem(0);
    Grid.AddHighlightLTP(runner, clYellow, 800);
    ASSERT_TRUE(Grid.FindHighlight(runner));
    // The start is taken from the race's manual clock, so the test decides when the 800 are over;
    // the timer that checks it still ticks in real time.
    EXPECT_EQ(Grid.FindHighlight(runner)->StartTime, Race.ManualClock().Now());
    EXPECT_EQ(Grid.FindHighlight(runner)->Duration, 800);
    EXPECT_TRUE(Grid.HighlightTimerActive());

    // The manual clock stands still: the highlight outlives timer ticks.
    auto* timer = Grid.findChild<QTimer*>();
    ASSERT_TRUE(timer);
    EXPECT_EQ(timer->interval(), TMarketView::HighlightIntervalMs);
    // Two ticks prove that the grid had the chance to end the highlight and did not.
    QSignalSpy ticks(timer, &QTimer::timeout);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks.count() >= 2; }, 5000));
    EXPECT_EQ(Grid.HighlightCount(), 1);
    // Restarting keeps one entry with the new start.
    Race.ManualClock().Advance(500);
    Grid.AddHighlightLTP(runner, clRed, 800);
    EXPECT_EQ(Grid.HighlightCount(), 1);
    EXPECT_EQ(Grid.FindHighlight(runner)->HLColor, clRed);
    Race.ManualClock().Advance(800);
    // Drops the ticks from before the clock moved, so that the next two are known to have seen the
    // new time.
    ticks.clear();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks.count() >= 2; }, 5000));
    EXPECT_EQ(Grid.HighlightCount(), 1) << "ends only past its end";

    // Read before the last step, so that the repaint which removes the colour from the cell can be
    // told apart from earlier ones.
    const int paints = PaintsAfterEvents();
    Race.ManualClock().Advance(1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Grid.HighlightCount() == 0; }, 5000));
    EXPECT_FALSE(Grid.HighlightTimerActive());
    EXPECT_TRUE(QTest::qWaitFor([&] { return Grid.Paints > paints; }, 5000));
}

// A child that runs the event loop while it is freed, as a box shown while
// windows close does, until a timer of the highlights' interval started
// before it has ticked twice.
class TEventLoopChild final : public QObject {
public:
    TEventLoopChild(QObject* parent, QTimer& probe)
        : QObject(parent)
        , FProbe(probe)
    {
    }
    // QObject frees its children in its own destructor, when the parts of the view derived from it
    // are already gone. A highlight tick delivered in this loop would reach a half-destroyed view,
    // so the view has to stop its timer earlier.
    ~TEventLoopChild() override
    {
        QSignalSpy ticks(&FProbe, &QTimer::timeout);
        Ticked = QTest::qWaitFor([&] { return ticks.count() >= 2; }, 5000);
    }
    // Static because the child no longer exists when the test wants to read the result.
    inline static bool Ticked = false;

private:
    // Only a reference: the probe has to exist until the child is freed, which is why the test
    // frees the view explicitly while the probe is still in scope.
    QTimer& FProbe;
};

TEST_F(MarketGridTest, AViewGoingAwayTicksNoHighlightWhileItsChildrenGo)
{
    SKIP_WITHOUT_RACE();
    Fill(2);
    // A view apart from the fixture's, so that the test can free it at a chosen moment. The runner
    // it highlights stays owned by Grid.
    auto view = std::make_unique<TCountingGrid>();
    QTimer probe;
    probe.setInterval(TMarketView::HighlightIntervalMs);
    // The view is the parent and owns the child, so view.reset() is what runs the child's
    // destructor.
    new TEventLoopChild(view.get(), probe);
    // The long duration keeps the highlight from ending by itself, so its timer is still active
    // when the freeing starts.
    view->AddHighlightLTP(Grid.GetItem(0), clYellow, 60000);
    ASSERT_TRUE(view->HighlightTimerActive());
    probe.start();
    // Nothing of the view's own waits to be delivered: the loop in its
    // freeing meets only the timers.
    QCoreApplication::sendPostedEvents();
    TEventLoopChild::Ticked = false;
    view.reset();
    // Shows that the loop really ran for two intervals during the freeing; surviving without that
    // would prove nothing.
    EXPECT_TRUE(TEventLoopChild::Ticked);
}

// A freed runner's address can come back for the next runner made: the new
// runner must not inherit the highlight.
TEST_F(MarketGridTest, FreeingARunnerDropsItsHighlight)
{
    SKIP_WITHOUT_RACE();
    Fill(4);
    Grid.AddHighlightLTP(Grid.GetItem(1), clYellow, 800);
    Grid.AddHighlightLTP(Grid.GetItem(2), clYellow, 800);
    // The pointer dangles after RemoveSelection. It serves below only as a key to look up and is
    // not dereferenced by the test.
    const TContender* removed = Grid.GetItem(1);
    Grid.RemoveSelection(1);
    EXPECT_EQ(Grid.FindHighlight(removed), nullptr);
    EXPECT_EQ(Grid.HighlightCount(), 1);
    // The former row 2 has moved up to index 1 and keeps its own highlight, as the entry belongs
    // to the runner and not to the row number.
    EXPECT_TRUE(Grid.FindHighlight(Grid.GetItem(1)));
    Grid.ClearView();
    EXPECT_EQ(Grid.HighlightCount(), 0);
    // New runners are made right after the old ones were freed, which gives the allocator the
    // chance to hand out the same addresses.
    for (auto& runner : Race.Runners(4))
        Grid.AppendItem(std::move(runner));
    for (int i = 0; i < Grid.ItemCount(); ++i)
        EXPECT_EQ(Grid.FindHighlight(Grid.GetItem(i)), nullptr) << i;
}

} // namespace
