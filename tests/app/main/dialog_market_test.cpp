// A bet dialog opened on one market keeps reading that market after a
// strategy's "Show Market" puts another in the main window: two soccer
// matches share the selection ids of their runners ("The Draw" everywhere)
// at other prices. The main window is logged in at the local exchange; the
// markets refresh from it, a price of the first one moves at the exchange
// while the second is shown, and the exchange's order books tell what the
// dialog sent where.

#include <app/main/fm_main.h>
#include <app/main/trading_panel.h>
#include <automation/auto_market.h>
#include <automation/main_window_services.h>
#include <market/market_manager.h>
#include <market/market_watch_list.h>
#include <model/app_options.h>
#include <model/betting_math.h>
#include <model/contender.h>
#include <model/main_thread_notify.h>
#include <tests/exchange_double/exchange_double_betting.h>
#include <tests/exchange_double/session_double_fixture.h>
#include <tests/support/test_support.h>
#include <tests/ui/support/main_window_fixture.h>
#include <tests/ui/support/window_input.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_float_edit.h>
#include <ui/controls/fr_int_edit.h>
#include <ui/marketview/fr_market_view.h>
#include <ui/trading/dutching/fm_dutching_confirm.h>
#include <ui/trading/fm_multi_bet_confirm.h>
#include <ui/trading/fm_single_bet_confirm.h>
#include <ui/trading/fr_bet_item.h>
#include <ui/trading/market_grid.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

constexpr qint32 FirstMarketId = 401;
// The numbers become exchange ids such as "1.401" and "1.402" in Match().
constexpr qint32 SecondMarketId = 402;
constexpr qint32 DrawId = 58805;

// Best back prices of Home, The Draw and Away; each lay a tick above.
struct TMatchPrices {
    double Back[3];
};
// In the same order as TMatchPrices::Back. Both markets use these ids, so a lookup by selection id
// succeeds in the wrong market too, and only the price tells which one was read.
constexpr qint32 RunnerIds[3] = {11, DrawId, 12};
// The inverse prices add up to 1/2.5 + 1/3 + 1/4, about 0.983. The sum has to stay below 1, also
// after the draw has moved, or no set of stakes could earn the required profit on all three
// runners.
constexpr TMatchPrices FirstPrices {{2.5, 3.0, 4.0}};
// Each price differs from that of the same runner in the first market, so an order priced from
// here can't pass for a right one.
constexpr TMatchPrices SecondPrices {{1.8, 5.0, 6.0}};
// The first market's draw after its tick.
constexpr double TickedDraw = 3.1;

// The dialog options these tests set, put back afterwards.
class TDialogOptionsScope {
public:
    // The initialisers save the old values before the body overwrites them. The tests rely on the
    // numbers set here: the profit of 10 in the dutching test and the stake of 4 in the multiple
    // bet test.
    TDialogOptionsScope()
        : FType(AppOptions().DutchingType())
        , FProfit(AppOptions().RequiredProfit())
        , FDutchingLive(AppOptions().DutchingLiveOdds())
        , FMultiLive(AppOptions().MultiBetLiveOdds())
        , FMultiStake(AppOptions().MultiBetStake())
    {
        AppOptions().SetDutchingType(dtRequiredProfit);
        AppOptions().SetRequiredProfit(10);
        AppOptions().SetDutchingLiveOdds(true);
        AppOptions().SetMultiBetLiveOdds(true);
        AppOptions().SetMultiBetStake(4);
    }
    ~TDialogOptionsScope()
    {
        AppOptions().SetDutchingType(FType);
        AppOptions().SetRequiredProfit(FProfit);
        AppOptions().SetDutchingLiveOdds(FDutchingLive);
        AppOptions().SetMultiBetLiveOdds(FMultiLive);
        AppOptions().SetMultiBetStake(FMultiStake);
    }
    // A copy would write the saved values back a second time, at the end of its own life.
    TDialogOptionsScope(const TDialogOptionsScope&) = delete;
    TDialogOptionsScope& operator=(const TDialogOptionsScope&) = delete;

private:
    TDutchingType FType;
    double FProfit;
    bool FDutchingLive, FMultiLive;
    double FMultiStake;
};

// Every test starts with the first market on show, both markets loaded and the dialog options set.
// The dialog is handled by a callback given to Harness->Driver before the command that opens it.
class DialogMarketTest : public TSessionDoubleTest {
protected:
    void SetUp() override
    {
        TSessionDoubleTest::SetUp();
        // The exchange needs its markets before the window logs in and asks for them.
        Betting.Install(Double());
        Betting.AddMarket(Match(FirstMarketId, "Arsenal v Chelsea", FirstPrices));
        Betting.AddMarket(Match(SecondMarketId, "Leeds v Hull", SecondPrices));
        AppOptions().SetBFAPIType(baAPING);
        // Set before the window is created, so that the window never works with the user's own
        // dialog options.
        Options = std::make_unique<TDialogOptionsScope>();
        Harness = std::make_unique<TMainWindowHarness>();
        SetCurrentMarketManager(nullptr);
        ASSERT_TRUE(Harness->LogIn());
        TTradingPanel& panel = *Form().TradingPanel();
        // With these off, a click on the grid makes a plain back bet of the stake set below,
        // whatever the options had switched on.
        for (QCheckBox* box : {panel.chkSwap, panel.chkManualTrading, panel.chkManualSmartBets,
                               panel.chkBackStakeIsProfit, panel.chkLayStakeIsLiability, panel.chkStopLoss,
                               panel.chkFillOrKill, panel.chkRepeatOnSuccess})
            box->setChecked(false);
        panel.chkManualConfirm->setChecked(true);
        // The size that the single bet test expects in its order. It differs from the multiple bet
        // stake of 4, so the two sources can't be mixed up.
        panel.edManualBackStake->SetValue(10);
        panel.edManualLayStake->SetValue(10);
        // The second market first, so that its title is known.
        Second = Open(SecondMarketId, SecondPrices);
        // The label follows the market on show, so the title has to be read before the next
        // Open().
        SecondTitle = Frame().lbEventName->text();
        First = Open(FirstMarketId, FirstPrices);
        FirstTitle = Frame().lbEventName->text();
        // A watched market keeps refreshing while another one is shown.
        AddMarketToMWL(First, eiUser);
    }

    // Also runs when the login in SetUp failed, with First and Second still empty, which reset()
    // accepts. The window ends first, while the markets, the options and the exchange it uses are
    // still there.
    void TearDown() override
    {
        EndMainWindow(Harness);
        First.reset();
        Second.reset();
        Options.reset();
        TSessionDoubleTest::TearDown();
    }

    static TDoubleMarket Match(qint32 marketId, const char* eventName, const TMatchPrices& prices)
    {
        TDoubleMarket market;
        // 401 gives the market id "1.401" and, below, the event id 27868301.
        market.MarketId = "1." + std::to_string(marketId);
        market.EventId = std::to_string(27867900 + marketId);
        market.EventName = eventName;
        static const char* const names[3] = {"Home", "The Draw", "Away"};
        for (int i = 0; i < 3; ++i) {
            TDoubleRunner runner;
            runner.SelectionId = RunnerIds[i];
            runner.Name = names[i];
            runner.SortPriority = i + 1;
            // One price level a side. The amount of 500 is well above the stakes these tests
            // place.
            runner.AvailableToBack = {{prices.Back[i], 500}};
            runner.AvailableToLay = {{GetNextOdds(false, prices.Back[i]), 500}};
            market.Runners.push_back(runner);
        }
        return market;
    }

    TMainForm& Form() { return Harness->Form(); }
    TMarketViewFrame& Frame() { return *Form().MarketViewFrame(); }
    TMarketView& Grid() { return *Frame().MarketView1; }

    // The view shows the market with these prices of its draw.
    bool GridShows(double drawBack)
    {
        // The draw is null until the grid has loaded. Both markets have three rows with the same
        // ids, so the price decides: 3.0 or, after the move, 3.1 for the first market and 5.0 for
        // the second.
        const TContender* draw = Grid().FindContender(DrawId, 0);
        return Grid().ItemCount() == 3 && draw && std::abs(draw->BackOdd3() - drawBack) < 1e-9;
    }

    // The checks in here don't stop the test, since a function that returns a value can't use
    // ASSERT. The market returned may therefore be null after a failure.
    std::shared_ptr<TAutoMarket> Open(qint32 marketId, const TMatchPrices& prices)
    {
        Form().SelectMarket(1, marketId, 0, QStringLiteral("Match Odds"));
        auto market = Form().FindMarket(1, marketId);
        EXPECT_NE(market, nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return GridShows(prices.Back[1]); }, WaitMs));
        // Lets events that are still queued run before the caller reads the title.
        QCoreApplication::processEvents();
        return market;
    }

    // What a strategy's "Show Market" does: the switch queued to the
    // user-interface thread, where it runs inside the open dialog's loop.
    bool ShowSecondMarketMeanwhile()
    {
        // The queued call doesn't keep the market alive. If the market has gone by the time it
        // runs, lock() gives null and nothing is switched.
        const std::weak_ptr<TAutoMarket> shown = Second;
        QueueOnMainThread([shown] {
            const auto target = shown.lock();
            if (IMainWindowServices* services = MainWindowServices(); target && services)
                services->SwitchToMarket(target);
        });
        // The wait runs the event loop, and the queued switch happens in there. The frame's market
        // and the grid's price are both checked, because the frame could name the new market
        // before its prices are in.
        return QTest::qWaitFor([&] { return Frame().Market() == Second && GridShows(SecondPrices.Back[1]); },
                               WaitMs);
    }

    // The first market's draw moves a tick at the exchange.
    void TickFirstDraw()
    {
        // Back and lay move together; a back price raised alone could pass the old lay price.
        Betting.UpdateMarket("1." + std::to_string(FirstMarketId), [](TDoubleMarket& market) {
            for (TDoubleRunner& runner : market.Runners)
                if (runner.SelectionId == DrawId) {
                    runner.AvailableToBack = {{TickedDraw, 500}};
                    runner.AvailableToLay = {{GetNextOdds(false, TickedDraw), 500}};
                }
        });
    }

    // The first market's best back of a runner after the tick.
    static double FirstBack(qint32 selectionId)
    {
        // Gives 2.5 for Home, 3.1 for the draw and 4.0 for Away. An unknown id gives 0, which is
        // no price at all and so fails the comparisons.
        for (int i = 0; i < 3; ++i)
            if (RunnerIds[i] == selectionId)
                return selectionId == DrawId ? TickedDraw : FirstPrices.Back[i];
        return 0;
    }

    // A command of the tool bar's "Back/Lay Operations" menu.
    ::testing::AssertionResult ChooseOperation(QAction* command)
    {
        QToolButton* operations = Frame().btnBackLayOperations;
        return ChooseFromButtonMenu(operations, operations->menu(), command);
    }

    static TBetItemFrame* RowOf(const std::vector<TBetItemFrame*>& rows, qint32 selectionId)
    {
        for (TBetItemFrame* row : rows)
            if (row->ContenderId() == selectionId)
                return row;
        return nullptr;
    }

    // Every row prices its runner at the first market's price (after the
    // tick), `offset` ticks up.
    static bool RowsPriced(const std::vector<TBetItemFrame*>& rows, int offset)
    {
        // Fewer rows than runners counts as not ready, so a dialog that is still filling up can't
        // pass.
        if (rows.size() != 3)
            return false;
        for (const TBetItemFrame* row : rows) {
            // Without an offset the price is compared as it stands, so the draw's row must show
            // 3.1. A row still at 3.0, or one that took the second market's 5.0, makes the result
            // false and the caller goes on waiting.
            const double wanted = offset > 0 ? MoveOddsUp(offset, FirstBack(row->ContenderId()))
                                             : FirstBack(row->ContenderId());
            if (std::abs(row->OddsEdit1->Value() - wanted) > 1e-9)
                return false;
        }
        return true;
    }

    // A number typed over an edit's text through the window (Enter would
    // submit the dialog).
    static ::testing::AssertionResult TypeNumber(QLineEdit* edit, const QString& text)
    {
        const ::testing::AssertionResult clicked = ClickThroughWindow(edit);
        if (!clicked)
            return clicked;
        // Home and then Shift+End select the whole text, so the first character typed replaces it
        // and nothing of the old number remains.
        KeyThroughWindow(edit, Qt::Key_Home);
        KeyThroughWindow(edit, Qt::Key_End, Qt::ShiftModifier);
        TypeThroughWindow(edit, text);
        return ::testing::AssertionSuccess();
    }

    std::vector<TDoubleOrder> Orders(qint32 marketId) const
    {
        return Betting.Orders("1." + std::to_string(marketId));
    }
    bool WaitForOrders(qint32 marketId, std::size_t count) const
    {
        // Accepts more orders than asked for, so that a surplus ends the wait at once and is
        // reported by the exact count the tests check next.
        return QTest::qWaitFor([&] { return Orders(marketId).size() >= count; }, WaitMs);
    }
    bool WaitQuiet() const
    {
        // Waits until neither market has a request under way. Only then does an empty order book
        // of the second market mean that nothing was sent there.
        return QTest::qWaitFor([&] { return First->TransReqCount() == 0 && Second->TransReqCount() == 0; },
                               WaitMs);
    }

    // Declared before the harness and so destroyed after it.
    TDoubleBetting Betting;
    std::unique_ptr<TDialogOptionsScope> Options;
    std::unique_ptr<TMainWindowHarness> Harness;
    std::shared_ptr<TAutoMarket> First;
    std::shared_ptr<TAutoMarket> Second;
    QString FirstTitle;
    QString SecondTitle;
};

} // namespace

TEST_F(DialogMarketTest, TheSingleBetDialogShowsAndPlacesItsOwnMarketsPriceAfterAShowMarket)
{
    // With equal titles the later title check would pass for either market.
    ASSERT_NE(FirstTitle, SecondTitle);
    const int row = Grid().IndexOfContender(Grid().FindContender(DrawId, 0));
    ASSERT_GE(row, 0);
    bool switched = false;
    bool ticked = false;
    QString title;
    // Runs inside the dialog's own loop. The outcomes go into variables that the test checks after
    // the dialog has closed, since an ASSERT in here would leave only the callback, with the
    // dialog still open.
    Harness->Driver.Then<TSingleBetConfirmForm>([&](TSingleBetConfirmForm* form) {
        // The switch comes before the price move. The dialog therefore has to receive a new price
        // of a market that the main window no longer shows.
        switched = ShowSecondMarketMeanwhile();
        TickFirstDraw();
        ticked = QTest::qWaitFor(
            [&] {
                return form->plSelection->ItemCount() == 1
                    && std::abs(form->plSelection->GetItem(0)->BackOdd3() - TickedDraw) < 1e-9;
            },
            WaitMs);
        title = form->lbEventName->text();
        // The strip's best back, next to the middle.
        TMarketView& strip = *form->plSelection;
        const int col = strip.GetOddsColEndIndex(btBack);
        int x = 0, w = 0;
        strip.GetColumnInfo(col, x, w);
        // The middle of the column in the only row. The dialog was opened from the price of 3.0,
        // so an order at 3.1 shows that this click took the new price.
        EXPECT_TRUE(ClickThroughWindow(strip.viewport(), QPoint(x + w / 2, strip.RowHeight() / 2)));
        EXPECT_TRUE(ClickThroughWindow(form->btnSubmit));
    });
    int x = 0, w = 0;
    const int col = Grid().GetOddsColEndIndex(btBack);
    Grid().GetColumnInfo(col, x, w);
    // The cell's position is worked out in the whole grid, and the scroll offset is taken off to
    // get a point in the viewport. With rows 20 high, row 1 has its middle at 1 * 20 + 10 = 30,
    // less the vertical offset.
    ASSERT_TRUE(ClickThroughWindow(Grid().viewport(),
                                   QPoint(x + w / 2 - Grid().GetScrollPos().x(),
                                          row * Grid().RowHeight() + Grid().RowHeight() / 2 - Grid().GetScrollPos().y())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Harness->Driver.Finished(); }, WaitMs));
    ASSERT_TRUE(switched);
    EXPECT_TRUE(ticked);
    EXPECT_EQ(title, FirstTitle);
    ASSERT_TRUE(WaitForOrders(FirstMarketId, 1));
    // The order book is read after the requests have ended, so a second order on its way would
    // still be counted.
    ASSERT_TRUE(WaitQuiet());
    const std::vector<TDoubleOrder> orders = Orders(FirstMarketId);
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0].SelectionId, DrawId);
    EXPECT_EQ(orders[0].Side, "BACK");
    EXPECT_DOUBLE_EQ(orders[0].Price, TickedDraw);
    EXPECT_DOUBLE_EQ(orders[0].Size, 10);
    EXPECT_TRUE(Orders(SecondMarketId).empty());
}

TEST_F(DialogMarketTest, DutchingWithLiveOddsAndAnOffsetStakesItsOwnMarketsPricesAfterAShowMarket)
{
    bool switched = false;
    bool ticked = false;
    bool offset = false;
    Harness->Driver.Then<TDutchingConfirmForm>([&](TDutchingConfirmForm* form) {
        ASSERT_TRUE(form->chkLiveOdds->isChecked());
        for (TBetItemFrame* row : form->Rows()) {
            // The click goes through the window and needs a visible target, so a row outside the
            // scrolled area is brought into view first.
            form->ScrollBox1->ensureWidgetVisible(row);
            ClickCheckBoxThroughWindow(row->chkContender);
        }
        switched = ShowSecondMarketMeanwhile();
        TickFirstDraw();
        // The new price must have reached the rows before the offset is typed. Otherwise the next
        // wait couldn't tell a missing price from a missing offset.
        ticked = QTest::qWaitFor([&] { return RowsPriced(form->Rows(), 0); }, WaitMs);
        EXPECT_TRUE(TypeNumber(form->edOffsetAll->Edit1(), QStringLiteral("1")));
        // Now each row must stand one step above the first market's price, the draw above 3.1. OK
        // is clicked only after this wait.
        offset = QTest::qWaitFor([&] { return RowsPriced(form->Rows(), 1); }, WaitMs);
        EXPECT_EQ(form->lbEventName->text(), FirstTitle);
        EXPECT_TRUE(ClickThroughWindow(form->btnOk));
    });
    ASSERT_TRUE(ChooseOperation(Frame().cmdDutchingBack));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Harness->Driver.Finished(); }, WaitMs));
    ASSERT_TRUE(switched);
    EXPECT_TRUE(ticked);
    EXPECT_TRUE(offset);
    ASSERT_TRUE(WaitForOrders(FirstMarketId, 3));
    ASSERT_TRUE(WaitQuiet());
    const std::vector<TDoubleOrder> orders = Orders(FirstMarketId);
    ASSERT_EQ(orders.size(), 3u);
    // The sum of all stakes is needed first, because a winning runner has to pay back the other
    // two stakes as well as its own.
    double total = 0;
    for (const TDoubleOrder& order : orders)
        total += order.Size;
    for (const TDoubleOrder& order : orders) {
        EXPECT_EQ(order.Side, "BACK");
        const auto id = static_cast<qint32>(order.SelectionId);
        EXPECT_DOUBLE_EQ(order.Price, MoveOddsUp(1, FirstBack(id))) << id;
        // Whichever runner wins, the required profit: the stakes were
        // worked out from these prices.
        EXPECT_NEAR(order.Size * order.Price - total, 10, 0.1) << id;
    }
    EXPECT_TRUE(Orders(SecondMarketId).empty());
}

TEST_F(DialogMarketTest, TheMultipleBetDialogWithLiveOddsPlacesItsOwnMarketsPricesAfterAShowMarket)
{
    bool switched = false;
    bool ticked = false;
    Harness->Driver.Then<TMultiBetConfirmForm>([&](TMultiBetConfirmForm* form) {
        ASSERT_TRUE(form->chkLiveOdds->isChecked());
        // As in the other tests, the dialog stays open through the switch and the price move, and
        // its rows must follow the first market.
        switched = ShowSecondMarketMeanwhile();
        TickFirstDraw();
        ticked = QTest::qWaitFor([&] { return RowsPriced(form->Rows(), 0); }, WaitMs);
        EXPECT_EQ(form->lbEventName->text(), FirstTitle);
        // Every row takes the dialog's stake.
        EXPECT_TRUE(ClickThroughWindow(form->btnSetStake));
        EXPECT_TRUE(ClickThroughWindow(form->btnSubmit));
    });
    ASSERT_TRUE(ChooseOperation(Frame().cmdBackAll));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Harness->Driver.Finished(); }, WaitMs));
    ASSERT_TRUE(switched);
    EXPECT_TRUE(ticked);
    // The counts of both markets are printed on failure, which shows whether the orders went to
    // the wrong one.
    ASSERT_TRUE(WaitForOrders(FirstMarketId, 3)) << Orders(FirstMarketId).size() << " " << Orders(SecondMarketId).size();
    ASSERT_TRUE(WaitQuiet());
    const std::vector<TDoubleOrder> orders = Orders(FirstMarketId);
    ASSERT_EQ(orders.size(), 3u);
    for (const TDoubleOrder& order : orders) {
        EXPECT_EQ(order.Side, "BACK");
        const auto id = static_cast<qint32>(order.SelectionId);
        // No offset is used in this dialog, so the orders carry the first market's prices as they
        // are: 2.5, 3.1 and 4.0.
        EXPECT_DOUBLE_EQ(order.Price, FirstBack(id)) << id;
        // The stake from the dialog's option, not the 10 of the trading panel.
        EXPECT_DOUBLE_EQ(order.Size, 4) << id;
    }
    EXPECT_TRUE(Orders(SecondMarketId).empty());
}
