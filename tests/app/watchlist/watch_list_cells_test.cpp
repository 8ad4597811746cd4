// What the watch list shows of a market that the main window refreshes, and
// where its in-place strategy chooser opens once the list is scrolled.

#include <app/watchlist/fm_watch_list.h>
#include <app/watchlist/watch_list_rows.h>

#include <automation/auto_market.h>
#include <automation/auto_strategy.h>
#include <automation/strategy_list.h>
#include <market/market_watch_list.h>
#include <model/date_time.h>
#include <tests/app/two_runner_race_window.h>
#include <tests/ui/support/window_input.h>

#include <QComboBox>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Adds what these tests share to the race window fixture: opening the watch list through the menu,
// and closing it after each test, even one that stopped half way.
class WatchListCellsTest : public TTwoRunnerRaceWindowTest {
protected:
    void TearDown() override
    {
        // Closed before the base teardown, so that the list does not outlive what the base fixture
        // set up.
        CloseWatchList();
        TTwoRunnerRaceWindowTest::TearDown();
    }
    // Returns only after waiting for the window to be exposed, since the tests go on to read cell
    // positions and texts from it.
    TWatchListForm& OpenWatchList()
    {
        EXPECT_TRUE(Harness->ClickMenu({QStringLiteral("&Market"), QStringLiteral("&Watch List...")}));
        TWatchListForm* list = WatchListForm();
        EXPECT_NE(list, nullptr);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(list));
        return *list;
    }
};

// The polling manager: the time of the last call it made for the market.
TEST_F(WatchListCellsTest, LastRefreshShowsTheLastCallForTheMarket)
{
    ASSERT_NO_FATAL_FAILURE(OpenRace());
    const std::shared_ptr<TAutoMarket> market = Form().FindMarket(1, TwoRunnerRaceMarketId);
    ASSERT_NE(market, nullptr);
    AddMarketToMWL(market, eiUser);
    TWatchListForm& list = OpenWatchList();
    ASSERT_EQ(list.lvMarkets->topLevelItemCount(), 1);
    QTreeWidgetItem* row = list.lvMarkets->topLevelItem(0);
    const QRegularExpression clock(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"));
    // Calls go on every 0.2 s: the cell follows them.
    QString shown;
    // The market may make another call before the cell is refreshed, so both are read in the same
    // poll and compared until they agree. A time of 0 means no call and does not match.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            shown = list.CellOf(row, wcLastRefresh);
            const TDateTime last = market->GetLastAPICallTime();
            return last > 0 && shown == DateTimeToQDateTime(last).toString(QStringLiteral("hh:mm:ss"));
        },
        WaitMs))
        << "shown: \"" << shown.toStdString() << "\"";
    // Two empty texts would also have compared equal; the pattern rules that out.
    EXPECT_TRUE(clock.match(shown).hasMatch());
}

TEST_F(WatchListCellsTest, TheStrategyChooserOpensOverTheStrategyCellOfAScrolledList)
{
    // The strategy list is shared by the whole process, so it is freed at the end only if this
    // test created it.
    const bool ownList = !StrategyList();
    if (ownList)
        CreateStrategyList();
    StrategyList()->Clear();
    auto strategy = std::make_shared<TAutoStrategy>();
    strategy->SetStrategyName(QStringLiteral("Back the favourite"));
    StrategyList()->Add(strategy);
    ASSERT_NO_FATAL_FAILURE(OpenRace());
    const std::shared_ptr<TAutoMarket> market = Form().FindMarket(1, TwoRunnerRaceMarketId);
    AddMarketToMWL(market, eiUser);
    TWatchListForm& list = OpenWatchList();
    list.resize(600, 260);
    QScrollBar* across = list.lvMarkets->horizontalScrollBar();
    // The narrow window makes the columns overflow, and the scroll range follows once the resize
    // has been laid out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return across->maximum() > 300; }, WaitMs));
    across->setValue(across->maximum());
    ASSERT_GT(across->value(), 200);

    QTreeWidgetItem* row = list.lvMarkets->topLevelItem(0);
    const int column = list.Map().ColIdToIdx(wcStrategy);
    const QRect rowRect = list.lvMarkets->visualItemRect(row);
    // The column position already allows for the scrolling, so this is the cell in viewport
    // coordinates, as it is seen.
    const QRect cell(list.lvMarkets->columnViewportPosition(column), rowRect.top(),
                     list.lvMarkets->columnWidth(column), rowRect.height());
    ASSERT_TRUE(list.lvMarkets->viewport()->rect().contains(cell.center()));
    // The chooser comes up for the cell under the mouse, so the pointer has to get there first.
    ASSERT_TRUE(MoveThroughWindow(list.lvMarkets->viewport(), cell.center()));
    QComboBox* chooser = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (chooser = list.findChild<QComboBox*>(QStringLiteral("cbStrategy2"))) != nullptr; }, WaitMs));
    EXPECT_EQ(chooser->geometry().left(), cell.left());
    EXPECT_EQ(chooser->width(), cell.width());
    // What is under the cell's middle is the chooser, and a click there
    // reaches it.
    EXPECT_EQ(WidgetUnder(list.lvMarkets->viewport(), cell.center()), chooser);
    EXPECT_TRUE(ClickThroughWindow(chooser));
    // The market lets go of its strategy before the list is emptied.
    market->SetAutoStrategy(nullptr);
    StrategyList()->Clear();
    if (ownList)
        FreeStrategyList();
}

} // namespace
