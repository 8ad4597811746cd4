// Greening up from the market view against the local exchange: the buttons
// of the grid and the ladder, what a click places, and the wait for the
// cancels that come first.

#include <tests/automation/auto_market_exchange_fixture.h>

#include <automation/auto_market.h>
#include <market/green_up.h>
#include <model/app_options.h>
#include <model/betting_math.h>
#include <model/contender.h>
#include <model/market_info.h>
#include <model/view_settings.h>
#include <tests/market/account_fixture.h>
#include <tests/ui/support/ladder_host_fixture.h>
#include <tests/ui/support/dialog_driver_fixture.h>
#include <ui/marketview/fr_grid.h>
#include <ui/marketview/fr_ladder.h>
#include <ui/marketview/fr_ladder_view.h>
#include <ui/marketview/fr_market_view.h>
#include <ui/trading/fm_green_up_all_confirm.h>
#include <ui/trading/fm_green_up_confirm.h>
#include <ui/trading/green_up_button.h>
#include <ui/trading/market_grid.h>

#include <QAction>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {


// The green-up options of one test, put back afterwards.
class TGreenUpOptionsScope {
public:
    // The old values are read in the initialiser list, before the body overwrites them. The
    // advanced option is only saved here, so a test may change it and still have it put back.
    TGreenUpOptionsScope(bool confirm, bool cancelSelection, bool cancelAll)
        : FConfirm(AppOptions().ConfirmGreeningUp())
        , FCancelSelection(AppOptions().GreenUpCancelSelectionBets())
        , FCancelAll(AppOptions().GreenUpAllCancelAllBets())
        , FAdv(AppOptions().AdvGreenUpEnabled())
    {
        AppOptions().SetConfirmGreeningUp(confirm);
        AppOptions().SetGreenUpCancelSelectionBets(cancelSelection);
        AppOptions().SetGreenUpAllCancelAllBets(cancelAll);
    }
    // Runs also when a failed assertion leaves the test early, so the options do not leak into the
    // next one.
    ~TGreenUpOptionsScope()
    {
        AppOptions().SetConfirmGreeningUp(FConfirm);
        AppOptions().SetGreenUpCancelSelectionBets(FCancelSelection);
        AppOptions().SetGreenUpAllCancelAllBets(FCancelAll);
        AppOptions().SetAdvGreenUpEnabled(FAdv);
    }
    // A copy would put the options back a second time, possibly over values set in between.
    TGreenUpOptionsScope(const TGreenUpOptionsScope&) = delete;
    TGreenUpOptionsScope& operator=(const TGreenUpOptionsScope&) = delete;

private:
    bool FConfirm, FCancelSelection, FCancelAll, FAdv;
};

// Ties three things together: the local exchange, a scripted market with the same ids, and a frame
// showing it. The bets the frame sees come from the lists kept here, while the orders it sends are
// read back from the exchange.
class GreenUpTest : public TAutoMarketExchangeTest {
protected:
    GreenUpTest()
        : TAutoMarketExchangeTest(7903)
    {
    }

    // The base class comes first, as it sets up the exchange that the market is then added to. The
    // id "1.102" has to match the 1 and 102 given to the market in Bind.
    void SetUp() override
    {
        TAutoMarketExchangeTest::SetUp();
        AddHomeAwayMarket("1.102", 2.0, 2.02);
        SetMarketViewHost(&Host);
        Settings = std::make_unique<TSettings>(QString(), QString());
        // One ladder for each of the two runners; with fewer, LadderOf would not find them both.
        Settings->FMaxLadderCount = 2;
        // Errors of requests show in the view's message strip.
        AppOptions().SetBetErrorDisplay(bdThisWindow);
        Frame = std::make_unique<TMarketViewFrame>(nullptr, Settings.get());
        Frame->resize(1066, 668);
        Frame->show();
    }

    // The frame is released before the market it is bound to and before the host it calls.
    void TearDown() override
    {
        Frame.reset();
        Market.reset();
        SetMarketViewHost(nullptr);
        AppOptions().SetBetErrorDisplay(bdMsgBox);
        TAutoMarketExchangeTest::TearDown();
    }

    // Not part of SetUp, so that a test can set its options and account before the frame sees the
    // market.
    void Bind()
    {
        Market = std::make_shared<TScriptedAutoMarket>(1, 102);
        Market->SetHeader(QStringLiteral("OPEN"), 0, false);
        {
            auto info = Market->MarketInfo().WriteLocked();
            info->SetMarketName(QStringLiteral("Match Odds"));
            info->SetBettingType(mtOdds);
            // This rate is the 5 that the net profit test passes to CalcCommission.
            info->SetMarketBaseRate(5);
        }
        for (int i = 0; i < 2; ++i) {
            Market->AddSelection(11 + i, 0, 2.0, 2.02);
            auto selections = Market->Selections().WriteLocked();
            FindContender(*selections, 11 + i, 0)->SetContenderName(i == 0 ? QStringLiteral("Home")
                                                                           : QStringLiteral("Away"));
        }
        // Orders have to go out to the local exchange, where the tests count and read them.
        Market->SetInSimulation(false);
        // Marked ready before it is bound, so the frame shows the market at once without its
        // waiting page.
        static_cast<TReadOnlyMarket&>(*Market).SetInitialized(true);
        Frame->SetMarket(Market);
        Deliver();
    }

    // The market's bets as the exchange reports them, then the frame's
    // refresh as the listener runs it.
    void Refresh()
    {
        // Both lists are pushed in full each time. A test changes FMatched or FUnmatched first and
        // then calls this.
        Market->PushBets(FMatched, FUnmatched);
        Deliver();
        Frame->DoRefreshBets(Market.get(), nullptr);
    }

    // A back of `size` at 3.0 on Home, matched at the exchange.
    void MatchedBack(double size)
    {
        // Numbers follow the length of the list: the first bet is "1" with match "m1", the second
        // "2" with "m2".
        FMatched.append(MatchedLine(QString::number(FMatched.size() + 1), btBack, 3.0, size,
                                    QStringLiteral("m%1").arg(FMatched.size() + 1)));
        Refresh();
    }

    // Ladders without a selection are passed over. The result is null when no ladder shows the
    // runner, and GreenUpButtonOf hands that null on.
    TLadderFrame* LadderOf(qint32 selectionId) const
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

    TGreeningUpButton* GreenUpButtonOf(qint32 selectionId) const
    {
        TLadderFrame* ladder = LadderOf(selectionId);
        return ladder ? ladder->btnGreenUp : nullptr;
    }

    // The green-up the calculator proposes for Home now.
    TSelectionGreenUpInfo Proposed() const
    {
        // Calculated afresh from the market and not taken from the frame, so the tests compare the
        // buttons with a separate result.
        TGreenUpCalc calc(*Market);
        calc.Calc(AppOptions().GreeningUpPrice());
        TSelectionGreenUpInfo info;
        // A runner that is not found fails the test but still returns the default info, as an
        // ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(calc.FindSelectionGreenUpInfo(11, 0, info));
        return info;
    }

    size_t Calls(const char* operation) const
    {
        return Double().CallsTo(TExchangeDouble::BettingPath(operation)).size();
    }
    // The one instruction of the last placeOrders call.
    QJsonObject LastPlaced() const
    {
        // Call this only after a placeOrders call has been seen. An instruction list that is empty
        // gives an empty object, and the checks on its values then fail.
        const std::string body = Double().LastCallTo(TExchangeDouble::BettingPath("placeOrders")).Body;
        const QJsonObject params = QJsonDocument::fromJson(QByteArray::fromStdString(body)).object();
        const QJsonArray instructions = params.value(QStringLiteral("instructions")).toArray();
        return instructions.isEmpty() ? QJsonObject() : instructions.first().toObject();
    }
    // Waits until no request of the market is open, so that no answer comes in while the fixture
    // is being taken down.
    bool WaitQuiet()
    {
        return QTest::qWaitFor([&] { return Market->TransReqCount() == 0; }, WaitMs);
    }

    TLadderHost Host;
    std::unique_ptr<TSettings> Settings;
    std::unique_ptr<TMarketViewFrame> Frame;
    std::shared_ptr<TScriptedAutoMarket> Market;
    QStringList FMatched;
    QStringList FUnmatched;
};

} // namespace

TEST_F(GreenUpTest, TheButtonsShowTheLockedInAmountAndAClickLaysItOffAtOnce)
{
    TAccountScope account(2, QStringLiteral("£"));
    TGreenUpOptionsScope options(false, false, false);
    Bind();
    // Nothing to green up: no buttons.
    TGreeningUpButton* button = GreenUpButtonOf(11);
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isHidden());
    EXPECT_TRUE(Frame->btnGreenUpAllLadder->isHidden());
    EXPECT_FALSE(Frame->cmdGreenUpAll->isEnabled());

    // A back of 10 at 3.0 pays 30. Laid off at 2.02 that takes a stake of about 14.85 and leaves
    // about 4.85 whichever way the match ends, so the buttons appear.
    MatchedBack(10);
    const TSelectionGreenUpInfo info = Proposed();
    ASSERT_FALSE(info.Ignore);
    ASSERT_EQ(info.GreenUpBet.BetType, btLay);
    ASSERT_FALSE(button->isHidden());
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->CurrencySign(), QStringLiteral("£"));
    EXPECT_NEAR(button->FuturePL(), info.FuturePL, 0.001);
    const TGreenUpBtnInfo row = Frame->MarketView1->GetGreenUpBtnInfo(11, 0);
    EXPECT_TRUE(row.Visible);
    EXPECT_TRUE(row.Enabled);
    EXPECT_NEAR(row.PL, info.FuturePL, 0.001);
    EXPECT_FALSE(Frame->btnGreenUpAllLadder->isHidden());
    EXPECT_FALSE(Frame->GridFrame1->btnGreenUpAll->isHidden());
    EXPECT_TRUE(Frame->cmdGreenUpAll->isEnabled());

    QTest::mouseClick(button, Qt::LeftButton);
    // With confirming and cancelling both off, the click leads straight to one order and no
    // cancel.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Calls("placeOrders") == 1; }, WaitMs));
    const QJsonObject placed = LastPlaced();
    EXPECT_EQ(placed.value(QStringLiteral("side")).toString(), QStringLiteral("LAY"));
    EXPECT_EQ(placed.value(QStringLiteral("selectionId")).toVariant().toLongLong(), 11);
    const QJsonObject limit = placed.value(QStringLiteral("limitOrder")).toObject();
    EXPECT_NEAR(limit.value(QStringLiteral("price")).toDouble(), info.GreenUpBet.Odds, 1e-9);
    EXPECT_NEAR(limit.value(QStringLiteral("size")).toDouble(), info.GreenUpBet.Stake, 0.001);
    EXPECT_EQ(Calls("cancelOrders"), 0u);
    ASSERT_TRUE(WaitQuiet());
}

TEST_F(GreenUpTest, ALongCurrencySignIsLeftOffAndNetPLLowersOnlyAWin)
{
    TGreenUpOptionsScope options(false, false, false);
    Bind();
    MatchedBack(10);
    const double gross = Proposed().FuturePL;
    ASSERT_GT(gross, 0);
    {
        TAccountScope account(2, QStringLiteral("EUR"));
        // The sign is read from the account when the buttons are updated, so this has to happen
        // while the EUR account is in place. A sign of three letters is left off.
        Frame->DoUpdateGreenUp();
        EXPECT_TRUE(GreenUpButtonOf(11)->CurrencySign().isEmpty());
        EXPECT_TRUE(Frame->btnGreenUpAllLadder->CurrencySign().isEmpty());
    }
    TAccountScope account(2, QStringLiteral("£"));
    Frame->Settings()->FManualNetPL = true;
    Frame->DoUpdateGreenUp();
    EXPECT_EQ(GreenUpButtonOf(11)->CurrencySign(), QStringLiteral("£"));
    EXPECT_NEAR(GreenUpButtonOf(11)->FuturePL(), gross - CalcCommission(gross, 5, 0), 0.001);
    EXPECT_LT(GreenUpButtonOf(11)->FuturePL(), gross);

    // A losing position: a back at 1.5 greened at the lay of 2.02 loses.
    FMatched = {MatchedLine(QStringLiteral("9"), btBack, 1.5, 10, QStringLiteral("m9"))};
    Refresh();
    const double loss = Proposed().FuturePL;
    ASSERT_LT(loss, 0);
    // The 10 backed at 1.5 pays 15, and a lay of about 7.43 at 2.02 leaves a loss of about 2.57.
    // Net figures are still switched on, yet the amount is the plain one, since commission is
    // taken from winnings only.
    EXPECT_NEAR(GreenUpButtonOf(11)->FuturePL(), loss, 0.001);
}

TEST_F(GreenUpTest, ASuspendedGridHidesEveryGreenUpButton)
{
    TGreenUpOptionsScope options(false, false, false);
    Bind();
    MatchedBack(10);
    // Makes sure the button was there before, so that its absence below is due to the suspension.
    ASSERT_FALSE(Frame->btnGreenUpAllLadder->isHidden());
    Frame->MarketView1->SetSuspended(true);
    Frame->DoUpdateGreenUp();
    EXPECT_TRUE(Frame->btnGreenUpAllLadder->isHidden());
    EXPECT_TRUE(Frame->GridFrame1->btnGreenUpAll->isHidden());
    EXPECT_FALSE(Frame->cmdGreenUpAll->isEnabled());
    EXPECT_FALSE(Frame->MarketView1->GetGreenUpBtnInfo(11, 0).Visible);
    EXPECT_FALSE(Frame->MarketView1->GetGreenUpBtnInfo(12, 0).Visible);
}

TEST_F(GreenUpTest, GreenUpAllWithNothingEligibleDoesNothingEvenWhenConfirming)
{
    // Everything is switched on, so a dialog or a cancel would show up if the frame went ahead
    // without an eligible runner.
    TGreenUpOptionsScope options(true, true, true);
    Bind();
    TDialogDriver driver(3000);
    Frame->DoGreenUpAll();
    Deliver();
    EXPECT_EQ(driver.Stray(), 0);
    EXPECT_EQ(Calls("placeOrders"), 0u);
    EXPECT_EQ(Calls("cancelOrders"), 0u);
    EXPECT_EQ(Market->TransReqCount(), 0);
}

TEST_F(GreenUpTest, GreenUpAllWithNoBetToCancelPlacesAtOnce)
{
    // Cancelling all bets is on, but there is no unmatched bet, so the frame neither sends a
    // cancel nor waits for one.
    TGreenUpOptionsScope options(false, false, true);
    Bind();
    MatchedBack(10);
    QTest::mouseClick(Frame->btnGreenUpAllLadder, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Calls("placeOrders") == 1; }, WaitMs));
    EXPECT_EQ(Calls("cancelOrders"), 0u);
    EXPECT_EQ(LastPlaced().value(QStringLiteral("side")).toString(), QStringLiteral("LAY"));
    ASSERT_TRUE(WaitQuiet());
}

TEST_F(GreenUpTest, ConfirmingShowsTheDialogAndCancellingItPlacesNothing)
{
    TGreenUpOptionsScope options(true, false, false);
    Bind();
    MatchedBack(10);
    TDialogDriver driver;
    bool shown = false;
    // The answer has to be prepared before the click: the dialog is modal, and mouseClick does not
    // return until it is closed.
    driver.Then<TGreenUpConfirmForm>([&](TGreenUpConfirmForm* form) {
        shown = true;
        form->reject();
    });
    QTest::mouseClick(GreenUpButtonOf(11), Qt::LeftButton);
    EXPECT_TRUE(shown);
    // Lets anything still queued run, so that an order sent late would be counted below.
    Deliver();
    EXPECT_EQ(Calls("placeOrders"), 0u);
}

// The cancel of the runner's resting bet is held at the exchange: the
// green-up goes after the 3 s cap and covers the bet matched meanwhile.
TEST_F(GreenUpTest, AHeldCancelIsWaitedOutAndTheGreenUpCoversABetMatchedMeanwhile)
{
    TGreenUpOptionsScope options(false, true, false);
    Bind();
    MatchedBack(10);
    TDoubleOrder order;
    order.MarketId = "1.102";
    order.SelectionId = 11;
    order.Side = "BACK";
    order.Price = 3.0;
    order.Size = 5;
    order.SizeRemaining = 5;
    // The same id goes into the market's unmatched list, so the cancel names an order that the
    // exchange knows.
    const std::string id = Betting->AddOrder(order);
    FUnmatched = {UnmatchedLine(QString::fromStdString(id), 11, btBack, 3.0, 5)};
    Refresh();
    // Only the first back counts so far: 30 / 2.02, a stake of about 14.85.
    const double before = Proposed().GreenUpBet.Stake;
    TDialogDriver strays(WaitMs);

    // The answer is held for 5 s, longer than the 3 s cap, so the green-up can only go out because
    // the wait was given up. Only the first cancel is delayed.
    Double().InjectFault(TExchangeDouble::BettingPath("cancelOrders"), TDoubleFault::Delay(5000).Once());
    QTest::mouseClick(GreenUpButtonOf(11), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Calls("cancelOrders") == 1; }, WaitMs));
    EXPECT_EQ(Calls("placeOrders"), 0u);
    // Matched while the cancel is on its way.
    Betting->MatchOrder(id, 5);
    // The bet moves from one list to the other, as the exchange would now report it.
    FUnmatched.clear();
    FMatched.append(MatchedLine(QString::fromStdString(id), btBack, 3.0, 5, QStringLiteral("m-late")));
    Refresh();
    const TSelectionGreenUpInfo after = Proposed();
    // With 15 backed at 3.0 the stake rises to 45 / 2.02, about 22.28. The gap to the old stake is
    // wide enough to tell which of the two was placed.
    ASSERT_GT(after.GreenUpBet.Stake, before + 1);

    ASSERT_TRUE(QTest::qWaitFor([&] { return Calls("placeOrders") == 1; }, WaitMs));
    const QJsonObject placed = LastPlaced();
    EXPECT_EQ(placed.value(QStringLiteral("side")).toString(), QStringLiteral("LAY"));
    // The size matches the later proposal, which shows that the stake is worked out when the order
    // goes out and not at the click.
    EXPECT_NEAR(placed.value(QStringLiteral("limitOrder")).toObject().value(QStringLiteral("size")).toDouble(),
                after.GreenUpBet.Stake, 0.001);
    ASSERT_TRUE(WaitQuiet());
    EXPECT_EQ(strays.Stray(), 0);
}

TEST_F(GreenUpTest, DutchingIsOffOnAsianHandicapWhileBackAllAndLayAllStay)
{
    Bind();
    EXPECT_TRUE(Frame->cmdDutchingBack->isEnabled());
    EXPECT_TRUE(Frame->cmdBackAll->isEnabled());
    // The flag is set on the grid itself and takes effect on the commands at the next
    // DoUpdateGreenUp.
    Frame->MarketView1->SetAHMarket(true);
    Frame->DoUpdateGreenUp();
    EXPECT_FALSE(Frame->cmdDutchingBack->isEnabled());
    EXPECT_FALSE(Frame->cmdDutchingLay->isEnabled());
    EXPECT_TRUE(Frame->cmdBackAll->isEnabled());
    EXPECT_TRUE(Frame->cmdLayAll->isEnabled());
    // Both tool bars offer the four commands.
    for (QToolButton* button : {Frame->btnBackLayOperations, Frame->btnBackLayOperationsLadder}) {
        ASSERT_NE(button->menu(), nullptr);
        // The menus hold the frame's own actions and not copies, so switching a command off greys
        // it out in both tool bars.
        EXPECT_TRUE(button->menu()->actions().contains(Frame->cmdDutchingBack));
        EXPECT_TRUE(button->menu()->actions().contains(Frame->cmdLayAll));
    }
}
