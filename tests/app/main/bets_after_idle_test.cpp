// A bet placed by a click on the grid and its confirmation, and a bet
// amended through its dialog, after the local exchange has closed the idle
// connection of the session that sends them: each time one request goes out,
// gets through at the first try, the bet is placed once and no error shows.

#include <app/main/trading_panel.h>
#include <tests/app/two_runner_race_window.h>
#include <tests/ui/support/dialog_driver_fixture.h>
#include <tests/ui/support/grid_cell.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_float_edit.h>
#include <ui/marketview/bet_lists.h>
#include <ui/trading/fm_single_bet_confirm.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>


namespace {

// Both tests wait in every round until the exchange has closed the idle connection, and only then
// act in the window. Each of the sends therefore starts on a connection that has gone.
class BetsAfterIdleTest : public TIdleClosingRaceWindowTest {
protected:
    static constexpr int Rounds = 20;

    TTradingPanel& Panel() { return *Form().TradingPanel(); }
    // Counts the requests that the local exchange has received so far. The tests compare two
    // readings, so a second attempt that arrived would show as a difference of 2.
    std::size_t Calls(const char* operation) { return Double().CallsTo(TExchangeDouble::BettingPath(operation)).size(); }
    // Gives nullptr while the list doesn't show the bet yet, which lets a test poll it. Look the
    // row up again after a wait and don't keep the pointer, since the list refreshes in the
    // meantime.
    QTreeWidgetItem* UnmatchedRow(const std::string& betId)
    {
        TCustomListViewEx& list = *Frame().lvUnmatchedBets;
        for (int i = 0; i < list.topLevelItemCount(); ++i)
            if (list.topLevelItem(i)->text(1 + bsBetRef).trimmed().toStdString() == betId)
                return list.topLevelItem(i);
        return nullptr;
    }
};

TEST_F(BetsAfterIdleTest, AGridClickAndItsConfirmationPlaceOnceEveryTime)
{
    ASSERT_NO_FATAL_FAILURE(OpenRace());
    for (QCheckBox* box : {Panel().chkSwap, Panel().chkManualTrading, Panel().chkBackStakeIsProfit,
             Panel().chkLayStakeIsLiability, Panel().chkFillOrKill})
        box->setChecked(false);
    // Without the confirmation no dialog would open, and the driver below would wait in vain.
    Panel().chkManualConfirm->setChecked(true);
    Panel().edManualBackStake->SetValue(2);
    // Decimal odds are above 1, so this waits until the first row has a back price to click on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Grid().GetItem(0)->BackOdd3() > 1; }, WaitMs));
    const int bestBack = Grid().GetOddsColEndIndex(btBack);
    const std::string marketId = Markets[0].MarketId;
    const std::size_t before = Betting.Orders(marketId).size();

    for (int round = 0; round < Rounds; ++round) {
        SCOPED_TRACE(round);
        // The counts below are read after this wait, so they take in whatever was sent during it.
        ASSERT_NO_FATAL_FAILURE(WaitForIdleClose(TExchangeDouble::BettingPath("placeOrders")));
        const std::size_t calls = Calls("placeOrders");
        const std::size_t orders = Betting.Orders(marketId).size();
        // The answer to the dialog is set up before the click, because the click is what opens it.
        Harness->Driver.Then<TSingleBetConfirmForm>(
            [](TSingleBetConfirmForm* dialog) { EXPECT_TRUE(ClickThroughWindow(dialog->btnSubmit)); });
        ASSERT_NO_FATAL_FAILURE(BringOnScreen(Grid().viewport()));
        ASSERT_TRUE(ClickThroughWindow(Grid().viewport(), GridCellRect(Grid(), bestBack, 0).center()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return Harness->Driver.Finished(); }, WaitMs)) << "no confirmation";
        ASSERT_TRUE(QTest::qWaitFor([&] { return Betting.Orders(marketId).size() == orders + 1; }, WaitMs))
            << "the bet did not reach the exchange";
        EXPECT_EQ(Calls("placeOrders"), calls + 1) << "one request a click";
        ASSERT_EQ(Harness->Driver.Stray(), 0) << "an error was shown";
    }
    // A duplicate that arrives after its round was checked would be part of the next round's
    // starting count and pass unseen there. The total finds it: 3 orders at the start must be 23
    // after 20 rounds.
    EXPECT_EQ(Betting.Orders(marketId).size(), before + Rounds) << "a bet was placed twice";
}

TEST_F(BetsAfterIdleTest, AnAmendThroughTheWindowReplacesOnceEveryTime)
{
    ASSERT_NO_FATAL_FAILURE(OpenRace());
    for (int round = 0; round < Rounds; ++round) {
        SCOPED_TRACE(round);
        // The order is put straight into the exchange, so no placeOrders request is involved. A
        // back bet at 1000 asks for far more than the market offers and stays unmatched, ready to
        // be amended.
        TDoubleOrder order;
        order.MarketId = Markets[0].MarketId;
        order.SelectionId = RowSelection[0];
        order.Side = "BACK";
        order.Price = 1000;
        order.Size = 5;
        const std::string betId = Betting.AddOrder(order);
        ASSERT_TRUE(QTest::qWaitFor([&] { return UnmatchedRow(betId) != nullptr; }, WaitMs));
        ASSERT_NO_FATAL_FAILURE(WaitForIdleClose(TExchangeDouble::BettingPath("replaceOrders")));
        const std::size_t calls = Calls("replaceOrders");

        ASSERT_NO_FATAL_FAILURE(ActivateWindow());
        TCustomListViewEx& unmatched = *Frame().lvUnmatchedBets;
        ASSERT_NO_FATAL_FAILURE(BringOnScreen(unmatched.viewport()));
        // The click selects the bet that F2 then amends.
        ASSERT_TRUE(ClickThroughWindow(unmatched.viewport(), unmatched.visualItemRect(UnmatchedRow(betId)).center()));
        Harness->Driver.Then<TSingleBetConfirmForm>([](TSingleBetConfirmForm* dialog) {
            TypeOverThroughWindow(dialog->edOdds->Edit1(), QStringLiteral("990"));
            EXPECT_TRUE(ClickThroughWindow(dialog->btnSubmit));
        });
        KeyThroughWindow(&Form(), Qt::Key_F2);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Harness->Driver.Finished(); }, WaitMs)) << "no amend dialog";
        // The old bet stops waiting once the exchange has replaced it, so the orders are read only
        // after that.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Waiting(betId); }, WaitMs)) << "the bet was not replaced";
        EXPECT_EQ(Calls("replaceOrders"), calls + 1) << "one request an amend";
        // The exchange notes on a new order which bet it replaced. A request carried out twice
        // would leave two orders that point to the same old bet.
        std::size_t replacements = 0;
        for (const TDoubleOrder& placed : Betting.Orders(order.MarketId))
            if (placed.ReplacedBetId == betId) {
                ++replacements;
                EXPECT_DOUBLE_EQ(placed.Price, 990);
            }
        EXPECT_EQ(replacements, 1u);
        ASSERT_EQ(Harness->Driver.Stray(), 0) << "an error was shown";
    }
}

} // namespace
