// Click to bet through the whole program: the main window logged in at the
// local exchange, a recorded market chosen and refreshed, real clicks on the
// grid and the trading panel, and what reaches the exchange's order book.

#include <app/main/fm_main.h>
#include <app/main/trading_panel.h>
#include <automation/auto_market.h>
#include <market/market_manager.h>
#include <market/market_watch_list.h>
#include <model/view_settings.h>
#include <market/request_log_text.h>
#include <model/app_options.h>
#include <model/betting_math.h>
#include <model/contender.h>
#include <model/event_log.h>
#include <model/stop_loss_bets.h>
#include <tests/exchange_double/exchange_double_betting.h>
#include <tests/exchange_double/exchange_double_recorded.h>
#include <tests/exchange_double/session_double_fixture.h>
#include <tests/support/test_support.h>
#include <tests/ui/support/main_window_fixture.h>
#include <tests/ui/support/window_input.h>
#include <ui/controls/fr_float_edit.h>
#include <ui/controls/fr_int_edit.h>
#include <ui/controls/page_control_ex.h>
#include <ui/marketview/fr_grid.h>
#include <ui/marketview/fr_ladder.h>
#include <ui/marketview/fr_ladder_view.h>
#include <ui/trading/ladder/ladder_view.h>
#include <ui/marketview/fr_market_view.h>
#include <ui/trading/fm_bsp_bet_confirm.h>
#include <ui/trading/fm_dual_bet_confirm.h>
#include <ui/trading/fm_edit_pending_stop_loss.h>
#include <ui/trading/fm_single_bet_confirm.h>
#include <ui/trading/market_grid.h>
#include <ui/trading/market_grid_columns.h>
#include <ui/controls/editor_widgets.h>

#include <QAction>
#include <QFile>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Market ids here are the number after the "1." of the exchange's text id: 300 stands for "1.300".
// Orders() puts the prefix back.
constexpr qint32 WinMarketId = 197931750;
constexpr qint32 TwoRunnerMarketId = 300;

// Each test gets its own exchange double, event log and logged-in main window. Tests open a market
// with Open, click with ClickCell and read the outcome from the double's order book, so a pass
// covers the whole way from the mouse to the exchange.
class GridClickTest : public TSessionDoubleTest {
protected:
    void SetUp() override
    {
        TSessionDoubleTest::SetUp();
        std::string error;
        ASSERT_TRUE(LoadRecordedSheffieldMarkets(
            FixturesDir().toStdString(), std::chrono::system_clock::now(), Markets, error))
            << error;
        // The first runner offers a single back level (the recorded second,
        // the first is a few pence), so its outer back cells are empty; the
        // market also takes starting-price bets.
        Markets[0].BspMarket = true;
        // A reference into Markets, so the cut below changes the runner that the loop later hands
        // to the double.
        std::vector<TDoublePriceSize>& back = Markets[0].Runners[0].AvailableToBack;
        // The next line reads index 1, so two recorded levels are a precondition.
        ASSERT_GE(back.size(), 2u);
        // The braces copy the second level before the assignment drops the old contents, so the
        // vector can be refilled from its own element.
        back = {back[1]};
        Betting.Install(Double());
        for (const TDoubleMarket& market : Markets)
            Betting.AddMarket(market);
        Betting.AddMarket(TwoRunnerMarket());
        // Taken before a test can change the option; the starting-price test switches it both ways
        // and TearDown puts this value back.
        SavedSPOddsLimit = AppOptions().SPOddsLimit();
        // As the program's start does: a request's entry tells what it did.
        InstallRequestLogFormatter();
        OpenEventLog();
        // The name is noted while the log is open, because TearDown needs it after closing the
        // log, to delete the file.
        LogFile = EventLogFile()->LogFn();
        AppOptions().SetBFAPIType(baAPING);
        Harness = std::make_unique<TMainWindowHarness>();
        SetCurrentMarketManager(nullptr);
        ASSERT_TRUE(Harness->LogIn());
        ResetPanel();
    }
    void TearDown() override
    {
        // The window goes first, while the log, the formatter and the exchange double it works
        // with are still in place. The log is then closed before its file is removed.
        EndMainWindow(Harness);
        AppOptions().SetSPOddsLimit(SavedSPOddsLimit);
        CloseEventLog();
        SetEventLogRequestFormatter({});
        // gtest runs TearDown even when an ASSERT ended SetUp early, so the log may never have
        // been opened and the name may be empty.
        if (!LogFile.isEmpty())
            QFile::remove(LogFile);
        TSessionDoubleTest::TearDown();
    }

    // A small market with a deliberate gap: Home can be laid but has no back price, while Away has
    // both. The row command test relies on Home having nothing to back and on Away's back price of
    // 1.9.
    static TDoubleMarket TwoRunnerMarket()
    {
        TDoubleMarket market;
        market.MarketId = "1.300";
        TDoubleRunner home;
        home.SelectionId = 11;
        home.Name = "Home";
        home.AvailableToLay = {{2.02, 50}};
        TDoubleRunner away;
        away.SelectionId = 12;
        away.Name = "Away";
        away.SortPriority = 2;
        away.AvailableToBack = {{1.9, 50}};
        away.AvailableToLay = {{1.95, 50}};
        market.Runners = {home, away};
        return market;
    }

    TMainForm& Form() { return Harness->Form(); }
    TMarketViewFrame& Frame() { return *Form().MarketViewFrame(); }
    TMarketView& Grid() { return *Frame().MarketView1; }
    TTradingPanel& Panel() { return *Form().TradingPanel(); }

    // The trading panel as a plain click wants it: stakes 10 and 12, every
    // option off. Set directly: the panel's own tests cover its controls.
    void ResetPanel()
    {
        for (QCheckBox* box : {Panel().chkSwap, Panel().chkManualConfirm, Panel().chkManualTrading,
                               Panel().chkManualSmartBets, Panel().chkBackStakeIsProfit, Panel().chkLayStakeIsLiability, Panel().chkStopLoss,
                               Panel().chkFillOrKill, Panel().chkRepeatOnSuccess})
            box->setChecked(false);
        // The stakes differ so that an order's size tells which of the two was used: 10 for a
        // back, 12 for a lay.
        Panel().edManualBackStake->SetValue(10);
        Panel().edManualLayStake->SetValue(12);
    }

    // Selects a market and waits until the grid has the given number of rows and a lay price in
    // the first one. The checks are EXPECTs because a function that returns a value can't use
    // ASSERT; callers must test the result for null themselves. A timeout marks the test as failed
    // but still returns the market.
    std::shared_ptr<TAutoMarket> Open(qint32 marketId, const QString& name, int rows)
    {
        Form().SelectMarket(1, marketId, 0, name);
        auto market = Form().FindMarket(1, marketId);
        EXPECT_NE(market, nullptr);
        // The lay side is the one to wait for: the first runner of the two-runner market has no
        // back price, so waiting for that would run into the timeout there.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return Grid().ItemCount() == rows && Grid().GetItem(0)->LayOdd1() > 0; }, WaitMs));
        QCoreApplication::processEvents();
        return market;
    }

    // A click through the window in the middle of a grid cell.
    void ClickCell(int col, int row, Qt::MouseButton button = Qt::LeftButton,
                   Qt::KeyboardModifiers modifiers = {})
    {
        int x = 0, w = 0;
        Grid().GetColumnInfo(col, x, w);
        // Cell positions are in content coordinates, so the scroll offset is taken off to get a
        // viewport point. With a row height of 20 and no scrolling, row 1 is clicked at y = 20 +
        // 10 = 30.
        const QPoint point(x + w / 2 - Grid().GetScrollPos().x(),
                           row * Grid().RowHeight() + Grid().RowHeight() / 2 - Grid().GetScrollPos().y());
        int hitCol = -1, hitRow = -1;
        // The grid's own hit test must agree before the click is sent. Otherwise a wrong point
        // would bet on another cell and the failure would show up far from its cause.
        Grid().GetCellAt(point, hitCol, hitRow);
        ASSERT_EQ(hitCol, col);
        ASSERT_EQ(hitRow, row);
        ASSERT_TRUE(ClickThroughWindow(Grid().viewport(), point, button, modifiers));
    }

    // Returns the orders by value, so a result kept by a test doesn't change when later bets
    // arrive.
    std::vector<TDoubleOrder> Orders(qint32 marketId = WinMarketId)
    {
        return Betting.Orders("1." + std::to_string(marketId));
    }
    bool WaitForOrders(std::size_t count, qint32 marketId = WinMarketId)
    {
        // Satisfied by count or more, so a test that must rule out extra orders has to compare the
        // size as well.
        return QTest::qWaitFor([&] { return Orders(marketId).size() >= count; }, WaitMs);
    }
    // A last plain click that must reach the exchange: the request queue runs
    // in order, so once it is in the book nothing else was sent before it.
    void PlaceMarker(std::size_t expectedCount)
    {
        // This also clears options the test had set. Code after a marker that needs trading mode,
        // for one, must switch it on again.
        ResetPanel();
        // The marker is a lay on the second row, so its side tells it apart from the back bets the
        // tests try on the first row.
        ASSERT_NO_FATAL_FAILURE(ClickCell(Grid().GetOddsColStartIndex(btLay), 1));
        ASSERT_TRUE(WaitForOrders(expectedCount));
        // The wait above accepts more orders than asked for; this comparison is what catches an
        // unwanted one.
        EXPECT_EQ(Orders().size(), expectedCount);
    }

    // What the run's log holds so far.
    QString LogText() const
    {
        // A log that can't be opened reads as empty text.
        QFile file(LogFile);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    static constexpr char UserEntry[] = "Initiated by the User.";

    std::vector<TDoubleMarket> Markets;
    TDoubleBetting Betting;
    QString LogFile;
    std::unique_ptr<TMainWindowHarness> Harness;
    bool SavedSPOddsLimit = false;
};

TEST_F(GridClickTest, ALeftClickOnTheBestBackPlacesThatBetAndSwapLays)
{
    const auto market = Open(WinMarketId, QStringLiteral("OR 280m"), 6);
    ASSERT_NE(market, nullptr);
    // Back columns run from the outermost price to the best one, so the best back is the last of
    // them.
    const int bestBack = Grid().GetOddsColEndIndex(btBack);
    // Read before the click, since the bet itself can change what the grid shows.
    const double price = Grid().GetCellOdds(bestBack, 0);
    // A cell without a price opens a dialog instead of betting at once, so the test needs a real
    // price here.
    ASSERT_GT(price, 1);
    ASSERT_NO_FATAL_FAILURE(ClickCell(bestBack, 0));
    ASSERT_TRUE(WaitForOrders(1));
    TDoubleOrder order = Orders()[0];
    EXPECT_EQ(order.Side, "BACK");
    EXPECT_EQ(order.OrderType, "LIMIT");
    EXPECT_DOUBLE_EQ(order.Size, 10);
    EXPECT_DOUBLE_EQ(order.Price, price);
    EXPECT_EQ(order.PersistenceType, "LAPSE");
    EXPECT_EQ(order.SelectionId, Grid().GetItem(0)->ContenderId());

    // The same cell with Swap on turns the side round and takes the lay stake, 12, while the price
    // stays that of the clicked cell.
    Panel().chkSwap->setChecked(true);
    ASSERT_NO_FATAL_FAILURE(ClickCell(bestBack, 0));
    ASSERT_TRUE(WaitForOrders(2));
    order = Orders()[1];
    EXPECT_EQ(order.Side, "LAY");
    EXPECT_DOUBLE_EQ(order.Size, 12);
    EXPECT_DOUBLE_EQ(order.Price, price);
}

// The ladder page trades through the same road: a click in a column's back
// money at a price places that back bet at the exchange.
TEST_F(GridClickTest, ALadderClickPlacesItsBetAtTheExchange)
{
    const auto market = Open(WinMarketId, QStringLiteral("OR 280m"), 6);
    ASSERT_NE(market, nullptr);
    QTabBar* tabs = Frame().PageControl1->tabBar();
    // The ladder page is opened by a click on its tab, and the ladders are there only some time
    // later, hence the wait.
    ASSERT_TRUE(ClickThroughWindow(tabs, tabs->tabRect(Frame().PageControl1->indexOf(Frame().tsLadder)).center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Frame().LadderViewFrame1->LadderCount() > 0; }, WaitMs));
    // Back prices on the left: the ladder as stored unreversed.
    Frame().Settings()->FReverseLadder = false;
    Frame().ApplyViewSettings();
    Frame().DoUpdateLadder();
    QCoreApplication::processEvents();
    TLadderFrame* ladder = Frame().LadderViewFrame1->GetLadder(0);
    TLadderView* view = ladder->LadderView1;
    qint32 selectionId = 0;
    double handicap = 0;
    ladder->GetCurrentSelection(selectionId, handicap);
    ASSERT_GT(selectionId, 0);
    // The ladder picks its own runner, so the price to click is looked up in the grid by that
    // selection and handicap.
    const TContender* runner = Grid().FindContender(selectionId, handicap);
    ASSERT_NE(runner, nullptr);
    // A runner may have nothing in BackOdd1; its LayOdd1 then serves, as the test only needs a
    // valid price whose row can be clicked.
    const double price = runner->BackOdd1() > 1 ? runner->BackOdd1() : runner->LayOdd1();
    ASSERT_GT(price, 1);
    // The price has to be scrolled into view, and the events handled, before its cell rectangle is
    // asked for; a click needs a point that is on screen.
    view->CenterToOdds(price);
    QCoreApplication::processEvents();
    // With the ladder unreversed, column 1 is the one whose click makes a back bet.
    const QRect cell = view->GetCellRect(1, view->GetRowByOdds(price));
    ASSERT_TRUE(ClickThroughWindow(view->viewport(), cell.center()));
    ASSERT_TRUE(WaitForOrders(1));
    const TDoubleOrder order = Orders()[0];
    EXPECT_EQ(order.Side, "BACK");
    EXPECT_DOUBLE_EQ(order.Price, price);
    EXPECT_EQ(order.SelectionId, selectionId);
    EXPECT_GT(order.Size, 0);
}

TEST_F(GridClickTest, AnEmptyCellAsksAtTheLowestPriceAndItsCancelSendsNothing)
{
    ASSERT_NE(Open(WinMarketId, QStringLiteral("OR 280m"), 6), nullptr);
    const int outerBack = Grid().GetOddsColStartIndex(btBack);
    // The cell is empty because SetUp left this runner a single back level, which fills the best
    // column only.
    ASSERT_DOUBLE_EQ(Grid().GetCellOdds(outerBack, 0), 0);
    double shownPrice = 0;
    // The handler is queued before the click that brings the dialog up. It notes the proposed
    // price while the dialog is still open, then cancels.
    Harness->Driver.Then<TSingleBetConfirmForm>([&](TSingleBetConfirmForm* dialog) {
        shownPrice = dialog->edOdds->Value();
        EXPECT_TRUE(ClickThroughWindow(dialog->btnCancel));
    });
    ASSERT_NO_FATAL_FAILURE(ClickCell(outerBack, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Harness->Driver.Finished(); }, WaitMs));
    EXPECT_DOUBLE_EQ(shownPrice, 1.01);
    PlaceMarker(1);
    // The book holds one order and it is a lay, so it is the marker and the cancelled back bet
    // never went out.
    EXPECT_EQ(Orders()[0].Side, "LAY");
    // One user entry in the log: the marker's (closing writes what is open).
    CloseEventLog();
    EXPECT_EQ(LogText().count(QLatin1String(UserEntry)), 1);
}

TEST_F(GridClickTest, CtrlAsksFirstAndTradingModeAsksForBothBets)
{
    ASSERT_NE(Open(WinMarketId, QStringLiteral("OR 280m"), 6), nullptr);
    const int bestBack = Grid().GetOddsColEndIndex(btBack);
    Harness->Driver.Then<TSingleBetConfirmForm>(
        [](TSingleBetConfirmForm* dialog) { EXPECT_TRUE(ClickThroughWindow(dialog->btnSubmit)); });
    // Ctrl goes to the window as a key press around the click and is also given as the click's
    // modifier. It is released straight afterwards so that the later clicks are plain ones.
    QTest::keyPress(Frame().window()->windowHandle(), Qt::Key_Control, Qt::ControlModifier);
    ASSERT_NO_FATAL_FAILURE(ClickCell(bestBack, 0, Qt::LeftButton, Qt::ControlModifier));
    QTest::keyRelease(Frame().window()->windowHandle(), Qt::Key_Control, Qt::NoModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Harness->Driver.Finished(); }, WaitMs));
    ASSERT_TRUE(WaitForOrders(1));
    EXPECT_EQ(Orders()[0].Side, "BACK");

    Panel().chkManualTrading->setChecked(true);
    Harness->Driver.Then<TDualBetConfirmForm>(
        [&](TDualBetConfirmForm* dialog) { EXPECT_TRUE(ClickThroughWindow(dialog->btnCancel)); });
    // With both trading mode and confirmation on, the click must bring up the two-bet dialog.
    // Cancelling it sends nothing, so the marker becomes order number two.
    Panel().chkManualConfirm->setChecked(true);
    ASSERT_NO_FATAL_FAILURE(ClickCell(bestBack, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Harness->Driver.Finished(); }, WaitMs));
    PlaceMarker(2);

    // Without the dialog a trade goes as both bets, the closing one a tick away.
    Panel().chkManualTrading->setChecked(true);
    // Offset counted in price steps: the closing lay is expected one step below the back price.
    Panel().edManualOffset->SetValue(1);
    // On the favourite, whose lay fits the account's funds. Among the rows
    // with a back price only: the first bet took row 0's only level, which
    // the grid shows gone once it has refreshed.
    int favourite = -1;
    // Finds the row with the lowest price above 1. With 0, 4, 2.5 and 3 in the rows it would pick
    // the third: 0 is passed over, 4 is taken first, 2.5 replaces it, and 3 is not lower.
    for (int row = 0; row < Grid().ItemCount(); ++row) {
        const double best = Grid().GetItem(row)->BackOdd3();
        if (best > 1 && (favourite < 0 || best < Grid().GetItem(favourite)->BackOdd3()))
            favourite = row;
    }
    ASSERT_GE(favourite, 0);
    const double price = Grid().GetCellOdds(bestBack, favourite);
    ASSERT_NO_FATAL_FAILURE(ClickCell(bestBack, favourite));
    // Two orders are already in the book, the confirmed bet and the marker, so the pair brings it
    // to four and sits at indexes 2 and 3.
    ASSERT_TRUE(WaitForOrders(4));
    const std::vector<TDoubleOrder> orders = Orders();
    EXPECT_EQ(orders[2].Side, "BACK");
    EXPECT_DOUBLE_EQ(orders[2].Price, price);
    EXPECT_EQ(orders[3].Side, "LAY");
    EXPECT_DOUBLE_EQ(orders[3].Price, MoveOddsDown(1, price));
    // The closing bet uses the panel's lay stake as it is; it isn't worked out from the back bet.
    EXPECT_DOUBLE_EQ(orders[3].Size, 12);
}

TEST_F(GridClickTest, ARightClickLeavesAStopLossOrderOnlyAtOrBelowTheBestBack)
{
    const auto market = Open(WinMarketId, QStringLiteral("OR 280m"), 6);
    ASSERT_NE(market, nullptr);
    // The starting state matters: the later check that the market is in the list means something
    // only if it wasn't there before.
    ASSERT_FALSE(IsMarketInMWL(market));
    // Swapped, a lay price is a back order above the best back: ignored.
    Panel().chkSwap->setChecked(true);
    ASSERT_NO_FATAL_FAILURE(ClickCell(Grid().GetOddsColStartIndex(btLay), 1, Qt::RightButton));
    EXPECT_EQ(market->PendingSingleStopLosses().ReadLocked()->Count(), 0);
    EXPECT_FALSE(IsMarketInMWL(market));

    Panel().chkSwap->setChecked(false);
    const int bestBack = Grid().GetOddsColEndIndex(btBack);
    const double price = Grid().GetCellOdds(bestBack, 1);
    ASSERT_NO_FATAL_FAILURE(ClickCell(bestBack, 1, Qt::RightButton));
    {
        // The block ends this handle's life before the following clicks add to the same list.
        auto orders = market->PendingSingleStopLosses().ReadLocked();
        ASSERT_EQ(orders->Count(), 1);
        const TPendingSingleStopLossBet& order = *orders->Items(0);
        EXPECT_EQ(order.BetType(), btBack);
        // Without the dialog, the clicked price serves both as the trigger and as the odds of the
        // bet.
        EXPECT_DOUBLE_EQ(order.TriggerAt(), price);
        EXPECT_DOUBLE_EQ(order.Odds(), price);
        EXPECT_DOUBLE_EQ(order.Stake(), 10);
        EXPECT_EQ(order.SelectionId(), Grid().GetItem(1)->ContenderId());
        EXPECT_EQ(order.MarketId(), WinMarketId);
    }
    EXPECT_TRUE(IsMarketInMWL(market));
    // A pending stop loss is held by the program's own market object; nothing goes to the exchange
    // when it is created.
    EXPECT_TRUE(Orders().empty());

    // With "Confirm" the order is shown first: cancelled it is dropped,
    // confirmed it joins the market as edited.
    Panel().chkManualConfirm->setChecked(true);
    Harness->Driver.Then<TEditPendingSingleStopLossForm>(
        [](TEditPendingSingleStopLossForm* dialog) { EXPECT_TRUE(ClickThroughWindow(dialog->btnCancel)); });
    ASSERT_NO_FATAL_FAILURE(ClickCell(bestBack, 1, Qt::RightButton));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Harness->Driver.Finished(); }, WaitMs));
    // Still only the order from the unconfirmed click.
    EXPECT_EQ(market->PendingSingleStopLosses().ReadLocked()->Count(), 1);
    Harness->Driver.Then<TEditPendingSingleStopLossForm>(
        [](TEditPendingSingleStopLossForm* dialog) { EXPECT_TRUE(ClickThroughWindow(dialog->btnSubmit)); });
    // The same column that was ignored with Swap on is accepted now, because the click makes a lay
    // order, with the lay stake.
    ASSERT_NO_FATAL_FAILURE(ClickCell(Grid().GetOddsColStartIndex(btLay), 1, Qt::RightButton));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Harness->Driver.Finished(); }, WaitMs));
    auto orders = market->PendingSingleStopLosses().ReadLocked();
    ASSERT_EQ(orders->Count(), 2);
    EXPECT_EQ(orders->Items(1)->BetType(), btLay);
    EXPECT_DOUBLE_EQ(orders->Items(1)->Stake(), 12);
}

TEST_F(GridClickTest, TheStartingPriceColumnAlwaysAsksAndPlacesOnClose)
{
    ASSERT_NE(Open(WinMarketId, QStringLiteral("OR 280m"), 6), nullptr);
    Frame().GridFrame1->SetShowBSP(true);
    ASSERT_EQ(Grid().GridMode(), gmShowBSP);
    int backSP = -1, laySP = -1;
    // The two starting-price columns are found by type, not by a fixed index. -1 marks one that
    // was not found, and the checks after the loop stop the test then.
    for (int col = 0; col < Grid().ColCount(); ++col) {
        if (const auto* sp = dynamic_cast<const TSPBtnCol*>(Grid().GetCol(col)))
            (sp->FBidType == btBack ? backSP : laySP) = col;
    }
    ASSERT_GE(backSP, 0);
    ASSERT_GE(laySP, 0);
    // A right click there is refused: no dialog, nothing sent.
    ASSERT_NO_FATAL_FAILURE(ClickCell(backSP, 0, Qt::RightButton));
    EXPECT_EQ(Harness->Driver.Stray(), 0);
    const auto submit = [](TBSPBetConfirmForm* dialog) { EXPECT_TRUE(ClickThroughWindow(dialog->btnSubmit)); };
    Panel().chkFillOrKill->setChecked(true);
    // This option chooses the order type: on gives LIMIT_ON_CLOSE, off gives MARKET_ON_CLOSE
    // further down.
    AppOptions().SetSPOddsLimit(true);
    Harness->Driver.Then<TBSPBetConfirmForm>(submit);
    ASSERT_NO_FATAL_FAILURE(ClickCell(backSP, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Harness->Driver.Finished(); }, WaitMs));
    ASSERT_TRUE(WaitForOrders(1));
    EXPECT_EQ(Orders()[0].OrderType, "LIMIT_ON_CLOSE");
    EXPECT_EQ(Orders()[0].Side, "BACK");
    // For on-close orders the panel's stake arrives as the liability: 10 for the back here, 12 for
    // the lay below.
    EXPECT_DOUBLE_EQ(Orders()[0].BspLiability, 10);

    AppOptions().SetSPOddsLimit(false);
    Harness->Driver.Then<TBSPBetConfirmForm>(submit);
    ASSERT_NO_FATAL_FAILURE(ClickCell(laySP, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Harness->Driver.Finished(); }, WaitMs));
    ASSERT_TRUE(WaitForOrders(2));
    EXPECT_EQ(Orders()[1].OrderType, "MARKET_ON_CLOSE");
    EXPECT_EQ(Orders()[1].Side, "LAY");
    EXPECT_DOUBLE_EQ(Orders()[1].BspLiability, 12);
}

TEST_F(GridClickTest, RowCommandsActOnlyOnATwoRunnerGridWithAPrice)
{
    ASSERT_NE(Open(WinMarketId, QStringLiteral("OR 280m"), 6), nullptr);
    EXPECT_FALSE(Frame().cmdBackFirst->isEnabled());
    // A disabled QAction ignores trigger(). The last line of the test, which finds no orders in
    // this market, confirms it.
    Frame().cmdBackFirst->trigger();

    ASSERT_NE(Open(TwoRunnerMarketId, QStringLiteral("Match Odds"), 2), nullptr);
    // The command becomes enabled some time after the market has opened, so its state is waited
    // for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Frame().cmdBackFirst->isEnabled(); }, WaitMs));
    EXPECT_EQ(Frame().cmdLaySecond->text(), QStringLiteral("Lay 2nd selection in the Grid"));
    // The first runner has no back price: nothing goes.
    Frame().cmdBackFirst->trigger();
    // Sent after the first command on purpose: requests go out in order, so once this bet is in
    // the book, a bet from the first command would be there too and the count would be two.
    Frame().cmdBackSecond->trigger();
    ASSERT_TRUE(WaitForOrders(1, TwoRunnerMarketId));
    const std::vector<TDoubleOrder> orders = Orders(TwoRunnerMarketId);
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0].SelectionId, 12);
    EXPECT_EQ(orders[0].Side, "BACK");
    EXPECT_DOUBLE_EQ(orders[0].Price, 1.9);
    EXPECT_TRUE(Orders().empty());
}

} // namespace
