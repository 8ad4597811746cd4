// A bet confirmed in a dialog goes to the market the dialog was opened for,
// even when the view switches to another market while the dialog is open (a
// strategy's "Show Market" queues such a switch on the user-interface
// thread). Both markets offer the same selection ids, as every soccer match
// offers "The Draw"; the local exchange's order books tell which one got the
// bets.

#include <tests/automation/auto_market_exchange_fixture.h>

#include <automation/auto_market.h>
#include <model/app_options.h>
#include <model/contender.h>
#include <model/main_thread_notify.h>
#include <model/market_info.h>
#include <model/view_settings.h>
#include <tests/ui/support/dialog_driver_fixture.h>
#include <tests/ui/support/grid_cell.h>
#include <tests/ui/support/ladder_host_fixture.h>
#include <tests/ui/support/window_input.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/msg_notifier.h>
#include <ui/controls/page_control_ex.h>
#include <ui/marketview/click_bet_plan.h>
#include <ui/marketview/fr_grid.h>
#include <ui/marketview/fr_ladder.h>
#include <ui/marketview/fr_ladder_view.h>
#include <ui/marketview/fr_market_view.h>
#include <ui/trading/dutching/fm_dutching_confirm.h>
#include <ui/trading/fm_back_or_lay_confirm.h>
#include <ui/trading/fm_green_up_confirm.h>
#include <ui/trading/fm_single_bet_confirm.h>
#include <ui/trading/fr_bet_item.h>
#include <ui/trading/green_up_button.h>
#include <ui/trading/market_grid.h>

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// The confirmation of greening up, ticked for one test.
class TConfirmGreenUpScope {
public:
    // The initialisers save both options before the body changes them. AppOptions() outlives the
    // test, so the destructor puts the old values back, even when a failed ASSERT leaves the test
    // early.
    TConfirmGreenUpScope()
        : FConfirm(AppOptions().ConfirmGreeningUp())
        , FCancel(AppOptions().GreenUpCancelSelectionBets())
    {
        AppOptions().SetConfirmGreeningUp(true);
        AppOptions().SetGreenUpCancelSelectionBets(false);
    }
    ~TConfirmGreenUpScope()
    {
        AppOptions().SetConfirmGreeningUp(FConfirm);
        AppOptions().SetGreenUpCancelSelectionBets(FCancel);
    }
    // A copy would restore the options a second time, at the end of its own life.
    TConfirmGreenUpScope(const TConfirmGreenUpScope&) = delete;
    TConfirmGreenUpScope& operator=(const TConfirmGreenUpScope&) = delete;

private:
    bool FConfirm, FCancel;
};

// Dutching for a required profit of 10, for one test.
class TDutchingProfitScope {
public:
    // Saves and restores in the same way as TConfirmGreenUpScope. It has to be declared before the
    // dialog opens, so that the dialog works with these options.
    TDutchingProfitScope()
        : FType(AppOptions().DutchingType())
        , FProfit(AppOptions().RequiredProfit())
        , FLive(AppOptions().DutchingLiveOdds())
    {
        AppOptions().SetDutchingType(dtRequiredProfit);
        AppOptions().SetRequiredProfit(10);
        AppOptions().SetDutchingLiveOdds(false);
    }
    ~TDutchingProfitScope()
    {
        AppOptions().SetDutchingType(FType);
        AppOptions().SetRequiredProfit(FProfit);
        AppOptions().SetDutchingLiveOdds(FLive);
    }
    TDutchingProfitScope(const TDutchingProfitScope&) = delete;
    TDutchingProfitScope& operator=(const TDutchingProfitScope&) = delete;

private:
    TDutchingType FType;
    double FProfit;
    bool FLive;
};

// Sets up two matches twice over: as markets of the local exchange, and as the model objects First
// and Second that the view can show. A test opens a dialog by clicking in the view, and a
// TDialogDriver handler switches to Second inside the dialog and then confirms. The exchange's
// orders, looked up by market id, show where the bets went.
class BetMarketTest : public TAutoMarketExchangeTest {
protected:
    // The number after the dot is the id passed to MakeHomeAway in SetUp, 102 and 103. The two
    // must stay in step, or orders would not land in the book that a test reads.
    static constexpr const char* FirstId = "1.102";
    static constexpr const char* SecondId = "1.103";

    BetMarketTest()
        : TAutoMarketExchangeTest(7904)
    {
    }

    void SetUp() override
    {
        TAutoMarketExchangeTest::SetUp();
        AddMatch(FirstId, FirstPrices);
        AddMatch(SecondId, SecondPrices);
        // Set before the frame is built and cleared in TearDown after the frame is gone. The
        // pointer refers to a member of this fixture, so it must not outlast the test.
        SetMarketViewHost(&Host);
        Settings = std::make_unique<TSettings>(QString(), QString());
        // Room for both runners of a match, so that LadderShowing can find either of them.
        Settings->FMaxLadderCount = 2;
        // The trader's messages show in the view's message strip.
        AppOptions().SetBetErrorDisplay(bdThisWindow);
        // The frame receives a plain pointer to the settings, which therefore have to live longer
        // than the frame.
        Frame = std::make_unique<TMarketViewFrame>(nullptr, Settings.get());
        Frame->resize(1066, 668);
        Frame->show();
        // The tests click at positions in the window, so it has to be on screen first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Frame.get()));
        First = MakeHomeAway(102, FirstPrices);
        Second = MakeHomeAway(103, SecondPrices);
        // The view starts on the first market; Second is known to the fixture alone until
        // ShowSecondMarketMeanwhile.
        Frame->SetMarket(First);
        Deliver();
    }

    void TearDown() override
    {
        // The frame goes first, while the markets, the settings and the host it works with still
        // exist.
        Frame.reset();
        First.reset();
        Second.reset();
        SetMarketViewHost(nullptr);
        AppOptions().SetBetErrorDisplay(bdMsgBox);
        TAutoMarketExchangeTest::TearDown();
    }

    // Best back and lay of "Home" (11) and "Away" (12).
    struct TMatchPrices {
        // Index 0 belongs to selection 11 and index 1 to selection 12, so the price for an order
        // is found at SelectionId - 11.
        double Back[2];
        double Lay[2];
    };
    // No price occurs twice in the two tables, so the price of an order also tells which market it
    // was taken from.
    static constexpr TMatchPrices FirstPrices {{3.0, 4.0}, {3.05, 4.1}};
    static constexpr TMatchPrices SecondPrices {{5.0, 6.0}, {5.1, 6.2}};

    void AddMatch(const char* marketId, const TMatchPrices& prices)
    {
        TDoubleMarket market;
        market.MarketId = marketId;
        for (int i = 0; i < 2; ++i) {
            TDoubleRunner runner;
            runner.SelectionId = 11 + i;
            runner.Name = i == 0 ? "Home" : "Away";
            runner.SortPriority = i + 1;
            // With one price level on a side, that level is also the best price.
            runner.AvailableToBack = {{prices.Back[i], 300}};
            runner.AvailableToLay = {{prices.Lay[i], 300}};
            market.Runners.push_back(runner);
        }
        Betting->AddMarket(market);
    }

    static std::shared_ptr<TScriptedAutoMarket> MakeHomeAway(qint32 marketId, const TMatchPrices& prices)
    {
        auto market = std::make_shared<TScriptedAutoMarket>(1, marketId);
        market->SetHeader(QStringLiteral("OPEN"), 0, false);
        {
            // The write lock lasts to the end of this block and is released before the selections
            // are added.
            auto info = market->MarketInfo().WriteLocked();
            info->SetMarketName(QStringLiteral("Match Odds"));
            info->SetBettingType(mtOdds);
        }
        for (int i = 0; i < 2; ++i) {
            market->AddSelection(11 + i, 0, prices.Back[i], prices.Lay[i]);
            // Taken after AddSelection and released at the end of the pass, so the lock is not
            // held while the next runner is added.
            auto selections = market->Selections().WriteLocked();
            FindContender(*selections, 11 + i, 0)->SetContenderName(i == 0 ? QStringLiteral("Home")
                                                                           : QStringLiteral("Away"));
        }
        // The tests look for their bets in the exchange's books, so the market must not run as a
        // simulation.
        market->SetInSimulation(false);
        static_cast<TReadOnlyMarket&>(*market).SetInitialized(true);
        return market;
    }

    // What a strategy's "Show Market" does: a switch queued to the
    // user-interface thread, which runs inside the open dialog's event loop.
    // Returns once the view shows the second market.
    bool ShowSecondMarketMeanwhile()
    {
        // The queued function holds no share in the market. If Second were gone by the time it
        // runs, it would do nothing, and the wait below would end with false.
        const std::weak_ptr<TAutoMarket> target = Second;
        TMarketViewFrame* frame = Frame.get();
        QueueOnMainThread([frame, target] {
            if (const auto market = target.lock())
                frame->SetMarket(market);
        });
        // Waiting processes events, which is what lets the queued switch run while the dialog is
        // still open. The result is false if the view has not changed within WaitMs.
        return QTest::qWaitFor([&] { return Frame->Market() == Second; }, WaitMs);
    }

    // A left click through the window on the best back price of a grid row.
    ::testing::AssertionResult ClickBestBack(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        TMarketView& grid = *Frame->MarketView1;
        const int col = grid.GetOddsColEndIndex(btBack);
        const QPoint point = GridCellRect(grid, col, row).center();
        int hitCol = -1, hitRow = -1;
        grid.GetCellAt(point, hitCol, hitRow);
        // Hit-tests the centre of the cell first. A cell that is scrolled away or covered then
        // fails with a clear message instead of the click landing elsewhere.
        if (hitCol != col || hitRow != row)
            return ::testing::AssertionFailure() << "the best back cell of row " << row << " is not shown";
        return ClickThroughWindow(grid.viewport(), point, Qt::LeftButton, modifiers);
    }

    // The tool bar's "Back/Lay Operations" menu, then "Dutching (Back)...".
    ::testing::AssertionResult ChooseDutchingBack()
    {
        QToolButton* operations = Frame->btnBackLayOperations;
        return ChooseFromButtonMenu(operations, operations->menu(), Frame->cmdDutchingBack);
    }

    static void TickEveryRunner(TDutchingConfirmForm& form)
    {
        for (TBetItemFrame* row : form.Rows()) {
            // A row outside the visible part of the scroll box could not be clicked.
            form.ScrollBox1->ensureWidgetVisible(row);
            // Clicks 8 pixels from the left edge at half height, where the tick box is, since the
            // middle of a wide check box may lie beyond its text.
            QTest::mouseClick(row->chkContender, Qt::LeftButton, Qt::NoModifier,
                              QPoint(8, row->chkContender->height() / 2));
        }
    }

    // Searches by selection id because the place of a ladder says nothing about its runner.
    // Ladders without a selection are passed over, and the result is null if none shows the id.
    TLadderFrame* LadderShowing(qint32 selectionId) const
    {
        for (int i = 0; i < Frame->LadderViewFrame1->LadderCount(); ++i) {
            TLadderFrame* ladder = Frame->LadderViewFrame1->GetLadder(i);
            qint32 id = 0;
            double handicap = 0;
            if (ladder->GetCurrentSelection(id, handicap) && id == selectionId)
                return ladder;
        }
        return nullptr;
    }

    std::vector<TDoubleOrder> Orders(const char* marketId) const { return Betting->Orders(marketId); }
    // Returns as soon as there are at least count orders. The tests follow it with WaitQuiet and
    // an exact count, so that a surplus order is noticed too.
    bool WaitForOrders(const char* marketId, size_t count) const
    {
        return QTest::qWaitFor([&] { return Orders(marketId).size() >= count; }, WaitMs);
    }
    // Waits for both markets, so a bet sent to the wrong one has also arrived before its book is
    // checked for being empty. It uses both pointers and must not be called once a test has
    // released First.
    bool WaitQuiet() const
    {
        return QTest::qWaitFor([&] { return First->TransReqCount() == 0 && Second->TransReqCount() == 0; },
                               WaitMs);
    }
    QStringList Messages() const
    {
        QStringList texts;
        for (int i = 0; i < Frame->MsgNotifier1->MsgCount(); ++i)
            texts << Frame->MsgNotifier1->Msgs(i).Text;
        return texts;
    }

    TConfirmingHost Host;
    // Declared before Frame and therefore destroyed after it, which keeps the settings alive for
    // the frame even if TearDown did not run.
    std::unique_ptr<TSettings> Settings;
    std::unique_ptr<TMarketViewFrame> Frame;
    std::shared_ptr<TScriptedAutoMarket> First;
    std::shared_ptr<TScriptedAutoMarket> Second;
};

} // namespace

TEST_F(BetMarketTest, ASingleBetConfirmedAfterAShowMarketGoesToTheMarketItWasMadeFor)
{
    ASSERT_EQ(Frame->MarketView1->ItemCount(), 2);
    // Read before the click, because afterwards the grid shows the second market under the same
    // selection ids.
    const qint32 selectionId = Frame->MarketView1->GetItem(1)->ContenderId();
    const double price = Frame->MarketView1->GetItem(1)->BackOdd3();
    bool switched = false;
    TDialogDriver driver;
    // The step has to be registered before the click: the dialog runs its own event loop inside
    // the click, and the test goes on only after the dialog has closed.
    driver.Then<TSingleBetConfirmForm>([&](TSingleBetConfirmForm* form) {
        switched = ShowSecondMarketMeanwhile();
        QTest::mouseClick(form->btnSubmit, Qt::LeftButton);
    });
    ASSERT_TRUE(ClickBestBack(1));
    EXPECT_TRUE(driver.Finished());
    ASSERT_TRUE(switched);
    ASSERT_TRUE(WaitForOrders(FirstId, 1));
    ASSERT_TRUE(WaitQuiet());
    const std::vector<TDoubleOrder> orders = Orders(FirstId);
    // Exactly one order in the first book and none in the second: a bet placed on both markets
    // would fail here as well.
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0].SelectionId, selectionId);
    EXPECT_EQ(orders[0].Side, "BACK");
    EXPECT_DOUBLE_EQ(orders[0].Price, price);
    EXPECT_DOUBLE_EQ(orders[0].Size, 5);
    EXPECT_TRUE(Orders(SecondId).empty());
}

TEST_F(BetMarketTest, DutchingConfirmedAfterAShowMarketGoesToTheMarketItWasMadeFor)
{
    // At 3.0 and 4.0 a profit of 10 takes stakes of 8 and 6: either winner returns 24, from which
    // the 14 staked is taken.
    TDutchingProfitScope profit;
    bool switched = false;
    bool offered = false;
    TDialogDriver driver;
    driver.Then<TDutchingConfirmForm>([&](TDutchingConfirmForm* form) {
        TickEveryRunner(*form);
        // Noted here and asserted after the dialog has closed. An ASSERT in the handler would
        // leave only the handler, before the button is clicked, and the dialog would stay open.
        offered = form->btnOk->isEnabled();
        switched = ShowSecondMarketMeanwhile();
        QTest::mouseClick(form->btnOk, Qt::LeftButton);
    });
    ASSERT_TRUE(ChooseDutchingBack());
    ASSERT_TRUE(QTest::qWaitFor([&] { return driver.Finished(); }, WaitMs));
    ASSERT_TRUE(offered);
    ASSERT_TRUE(switched);
    ASSERT_TRUE(WaitForOrders(FirstId, 2));
    ASSERT_TRUE(WaitQuiet());
    const std::vector<TDoubleOrder> orders = Orders(FirstId);
    ASSERT_EQ(orders.size(), 2u);
    for (const TDoubleOrder& order : orders) {
        EXPECT_EQ(order.Side, "BACK");
        ASSERT_TRUE(order.SelectionId == 11 || order.SelectionId == 12);
        // The check of the id above guards this index, which would otherwise leave the two-element
        // array.
        EXPECT_DOUBLE_EQ(order.Price, FirstPrices.Back[order.SelectionId - 11]);
    }
    EXPECT_TRUE(Orders(SecondId).empty());
    EXPECT_TRUE(Messages().isEmpty());
}

TEST_F(BetMarketTest, AGreenUpConfirmedAfterAShowMarketGoesToTheMarketItWasMadeFor)
{
    TConfirmGreenUpScope confirm;
    // A matched back of 10 at 3.0 on Home in the first market.
    First->PushBets({MatchedLine(QStringLiteral("1"), btBack, 3.0, 10, QStringLiteral("m1"))}, {});
    Deliver();
    // Brings the matched bet into the view; the position it creates is what there is to green up.
    Frame->DoRefreshBets(First.get(), nullptr);
    Frame->PageControl1->setCurrentWidget(Frame->tsLadder);
    Deliver();
    TLadderFrame* ladder = LadderShowing(11);
    // The ladder is used through this pointer from here on, so the test has to stop if none shows
    // Home.
    ASSERT_NE(ladder, nullptr);
    ASSERT_TRUE(ladder->btnGreenUp->isVisible());
    bool switched = false;
    TDialogDriver driver;
    driver.Then<TGreenUpConfirmForm>([&](TGreenUpConfirmForm* form) {
        switched = ShowSecondMarketMeanwhile();
        QTest::mouseClick(form->btnSubmit, Qt::LeftButton);
    });
    ASSERT_TRUE(ClickThroughWindow(ladder->btnGreenUp));
    ASSERT_TRUE(QTest::qWaitFor([&] { return driver.Finished(); }, WaitMs));
    ASSERT_TRUE(switched);
    ASSERT_TRUE(WaitForOrders(FirstId, 1));
    ASSERT_TRUE(WaitQuiet());
    const std::vector<TDoubleOrder> orders = Orders(FirstId);
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0].SelectionId, 11);
    // A back position is closed by a lay, here at the first market's lay price of 3.05 and not at
    // the 5.1 of the second.
    EXPECT_EQ(orders[0].Side, "LAY");
    EXPECT_DOUBLE_EQ(orders[0].Price, FirstPrices.Lay[0]);
    EXPECT_TRUE(Orders(SecondId).empty());
}

// The two-runner dialog: the opposing bets that go first are those of the
// first market's runners, found by id, and the bet goes to that market.
TEST_F(BetMarketTest, TheTwoRunnerDialogCancelsAndPlacesOnTheMarketItWasMadeFor)
{
    // The switch is static and would stay on for later tests. The local object below turns it off
    // on every way out, a failed ASSERT included.
    TMarketViewFrame::SetTwoSelectionSwitch(true);
    struct TSwitchOff {
        ~TSwitchOff() { TMarketViewFrame::SetTwoSelectionSwitch(false); }
    } switchOff;
    // A resting lay on Home in each market: backing Home cancels the first
    // market's one only.
    TDoubleOrder resting;
    // At 1.5 the lay is far below the 3.05 on offer, so it rests unmatched and can be cancelled.
    resting.SelectionId = 11;
    resting.Side = "LAY";
    resting.Price = 1.5;
    resting.Size = 5;
    resting.SizeRemaining = 5;
    resting.MarketId = FirstId;
    // The id returned here ties three things together: the order at the exchange, the bet pushed
    // to the model below, and the checks at the end.
    const std::string firstLay = Betting->AddOrder(resting);
    resting.MarketId = SecondId;
    const std::string secondLay = Betting->AddOrder(resting);
    for (const auto& [market, id] : {std::pair {First, firstLay}, std::pair {Second, secondLay}}) {
        // Tells the model about the resting lay under the exchange's own id, so that a cancel
        // request names an order the exchange knows.
        market->PushBets({}, {UnmatchedLine(QString::fromStdString(id), 11, btLay, 1.5, 5)});
        Deliver();
    }
    Frame->DoRefreshBets(First.get(), nullptr);

    bool switched = false;
    TDialogDriver driver;
    driver.Then<TBackOrLayConfirmForm>([&](TBackOrLayConfirmForm* form) {
        switched = ShowSecondMarketMeanwhile();
        QTest::mouseClick(form->btnSubmit, Qt::LeftButton);
    });
    // Shift held, as the keyboard reports it while the click is handled.
    QTest::keyPress(Frame.get(), Qt::Key_Shift, Qt::ShiftModifier);
    // The result is kept and asserted after Shift has been released, so that a failed click does
    // not leave the key pressed for later tests.
    const ::testing::AssertionResult clicked = ClickBestBack(0, Qt::ShiftModifier);
    QTest::keyRelease(Frame.get(), Qt::Key_Shift);
    ASSERT_TRUE(clicked);
    ASSERT_TRUE(QTest::qWaitFor([&] { return driver.Finished(); }, WaitMs));
    ASSERT_TRUE(switched);
    // Two orders: the new back, and the resting lay, which stays in the book after it has been
    // cancelled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Orders(FirstId).size() == 2; }, WaitMs));
    ASSERT_TRUE(WaitQuiet());
    // A single request shows that the second market's lay was not cancelled along the way.
    EXPECT_EQ(Double().CallsTo(TExchangeDouble::BettingPath("cancelOrders")).size(), 1u);
    // The texts here and on the next check are printed on failure, so they describe the unwanted
    // outcome.
    EXPECT_FALSE(Betting->Order(firstLay).Executable()) << "the first market's lay stays";
    EXPECT_TRUE(Betting->Order(secondLay).Executable()) << "the second market's lay went";
    for (const TDoubleOrder& order : Orders(FirstId)) {
        if (order.BetId == firstLay)
            continue;
        EXPECT_EQ(order.Side, "BACK");
        EXPECT_EQ(order.SelectionId, 11);
        EXPECT_DOUBLE_EQ(order.Price, FirstPrices.Back[0]);
    }
    // The one order left is the resting lay that the test put there itself.
    EXPECT_EQ(Orders(SecondId).size(), 1u);
}

// The market the dialog was made for is let go while the dialog is open:
// nothing is placed anywhere, and the trader is told.
TEST_F(BetMarketTest, BetsWhoseMarketIsGoneAreNotPlacedAndTheTraderIsTold)
{
    TDutchingProfitScope profit;
    // Watches the market without keeping it alive, so expired() shows whether its last owner has
    // let go.
    std::weak_ptr<TAutoMarket> gone = First;
    bool released = false;
    TDialogDriver driver;
    driver.Then<TDutchingConfirmForm>([&](TDutchingConfirmForm* form) {
        TickEveryRunner(*form);
        // First may be released only after the view has moved on, as the frame would otherwise
        // still be showing it.
        if (ShowSecondMarketMeanwhile()) {
            First.reset();
            Deliver();
            released = gone.expired();
        }
        // Clicked whether or not the market was released, so the dialog closes in either case and
        // the ASSERT on released reports the problem afterwards.
        QTest::mouseClick(form->btnOk, Qt::LeftButton);
    });
    ASSERT_TRUE(ChooseDutchingBack());
    ASSERT_TRUE(QTest::qWaitFor([&] { return driver.Finished(); }, WaitMs));
    ASSERT_TRUE(released) << "something still holds the first market";
    // Exactly one message, although two bets were to be placed.
    EXPECT_EQ(Messages(), QStringList {QString::fromLatin1(BetMarketGoneText)});
    Deliver();
    // WaitQuiet cannot be used here because First is null by now, so the second market is asked
    // directly.
    EXPECT_EQ(Second->TransReqCount(), 0);
    // The exchange keeps its books by market id, so they can be read after the model object is
    // gone.
    EXPECT_TRUE(Orders(FirstId).empty());
    EXPECT_TRUE(Orders(SecondId).empty());
}
