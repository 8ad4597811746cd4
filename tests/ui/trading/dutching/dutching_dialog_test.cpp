/*
 * Tests the dutching dialog, which spreads stakes over the ticked runners so that the outcomes
 * meet a chosen profit, stake or liability. Most of the logic is reached the same way: fill a
 * market, open the form for a side, tick rows, then compare stakes, book percentage, notices and
 * buttons with hand-worked numbers. The dialog also reads and writes the application options and
 * puts its bets on the grid as a what-if, so both are checked along with the widgets. The last
 * tests use the recorded race and the blocking entry function, with a driver that acts once the
 * dialog is up.
 */
#include <ui/trading/dutching/fm_dutching_confirm.h>

#include <market/dutching.h>
#include <market/price_history.h>
#include <model/app_options.h>
#include <model/bet_records.h>
#include <model/betting_math.h>
#include <model/contender.h>
#include <model/view_settings.h>
#include <tests/ui/support/dialog_driver_fixture.h>
#include <tests/ui/trading/dialogs/bet_dialog_fixture.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_float_edit.h>
#include <ui/controls/fr_int_edit.h>
#include <ui/controls/pl_utils.h>
#include <ui/trading/fr_bet_item.h>
#include <ui/trading/market_grid.h>
#include <ui/trading/no_hscroll_list_view.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <memory>
#include <vector>

namespace {

// A click on the box itself, not on the blank right of the caption.
void ClickDutchBox(QAbstractButton* box)
{
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2));
}

// A made-up market: one runner per best back price, the best lay a tick
// above it.
class DutchingDialogTest : public ::testing::Test {
protected:
    // The options are shared by the whole process and the dialog writes to them, so each test
    // starts by resetting them. The expected stakes below depend on these values: a profit of 10
    // for backs, a liability of 30 for lays.
    void SetUp() override
    {
        Settings = std::make_unique<TSettings>(QString(), QString());
        Settings->FBackColor = 0xFFE0C0;
        Settings->FLayColor = 0xE0C0FF;
        Grid.CurrencySign = QStringLiteral("\u00A3");
        AppOptions().SetDutchingLiveOdds(false);
        AppOptions().SetDutchingType(dtRequiredProfit);
        AppOptions().SetRequiredProfit(10);
        AppOptions().SetLayDutchingType(ldMaxLiability);
        AppOptions().SetLayDutchingMaxLiability(30);
    }

    // Replaces the whole market, so a test may call it again. Ids run from 100 in the order of the
    // prices, and more than one winner makes it a place market.
    void Market(const std::vector<double>& backs, int winners = 1)
    {
        Grid.ClearView();
        Grid.SetNumberOfWinners(winners);
        for (std::size_t i = 0; i < backs.size(); ++i) {
            auto runner = std::make_unique<TContender>();
            runner->SetContenderId(static_cast<qint32>(100 + i));
            runner->SetContenderName(QStringLiteral("Runner %1").arg(i + 1));
            runner->SetBackAmount(backs[i], 50);
            // With false the function returns the next price up, so a back price of 3.0 gets a lay
            // price of 3.05.
            runner->SetLayAmount(GetNextOdds(false, backs[i]), 50);
            Grid.AppendItem(std::move(runner));
        }
    }

    // The grid and the side are set before Setup, which builds the rows from them. The form is
    // shown because the tests click on it with real mouse events.
    std::unique_ptr<TDutchingConfirmForm> Open(TBidType side)
    {
        auto form = std::make_unique<TDutchingConfirmForm>(nullptr, Settings.get());
        form->SetMarketView(&Grid);
        form->SetBidType(side);
        form->Setup(&Grid, QStringLiteral("Race"));
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        return form;
    }

    // Clicks the box, so calling it twice for a row unticks it again. The row is scrolled into
    // view first, since rows further down may lie outside the visible area.
    static void Tick(TDutchingConfirmForm& form, int row)
    {
        TBetItemFrame* frame = form.Rows()[static_cast<std::size_t>(row)];
        form.ScrollBox1->ensureWidgetVisible(frame);
        ClickDutchBox(frame->chkContender);
    }

    // Gives 0 for an unticked row, whatever its edit holds.
    static double Stake(const TDutchingConfirmForm& form, int row)
    {
        return form.Rows()[static_cast<std::size_t>(row)]->Stake();
    }

    static double Odds(const TDutchingConfirmForm& form, int row)
    {
        return form.Rows()[static_cast<std::size_t>(row)]->OddsEdit1->Value();
    }

    std::unique_ptr<TSettings> Settings;
    TMarketView Grid;
};

} // namespace

// Here the rows start unticked, unlike a row created on its own. With nothing ticked there is no
// bet, so OK is disabled and no what-if is put on the grid.
TEST_F(DutchingDialogTest, OpensWithEveryRunnerUnticked)
{
    Market({3.0, 4.0, 8.0});
    auto form = Open(btBack);
    ASSERT_EQ(form->Rows().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        TBetItemFrame* row = form->Rows()[i];
        EXPECT_FALSE(row->Checked());
        EXPECT_EQ(row->chkContender->text(), QStringLiteral("Runner %1").arg(i + 1));
        EXPECT_DOUBLE_EQ(row->Stake(), 0);
        EXPECT_EQ(row->BidType(), btBack);
    }
    EXPECT_FALSE(form->btnOk->isEnabled());
    EXPECT_TRUE(form->btnSelectAll->isEnabled());
    EXPECT_FALSE(form->btnSelectNone->isEnabled());
    EXPECT_GE(form->minimumWidth(), 617);
    EXPECT_GE(form->minimumHeight(), 364);
    EXPECT_FALSE(Grid.InWhatIf());
}

// Each winner must return the total stake T plus 10, so a stake is (T + 10) / odds. With odds 3
// and 4, T = (T + 10) * 7/12 gives T = 14, and the stakes are 24 / 3 = 8 and 24 / 4 = 6. The book
// is 1/3 + 1/4 = 58.3%.
TEST_F(DutchingDialogTest, RequiredProfitOverTwoRows)
{
    Market({3.0, 4.0, 8.0});
    auto form = Open(btBack);
    ASSERT_TRUE(form->rbProfit->isChecked());
    Tick(*form, 0);
    Tick(*form, 1);
    EXPECT_DOUBLE_EQ(Stake(*form, 0), 8);
    EXPECT_DOUBLE_EQ(Stake(*form, 1), 6);
    EXPECT_DOUBLE_EQ(Stake(*form, 2), 0);
    EXPECT_EQ(form->lbTotalStake->text(), QStringLiteral("\u00A314"));
    EXPECT_EQ(form->lbBookValue->text(), QStringLiteral("58.3%"));
    // Either winner returns 10; the third runner winning loses both stakes.
    EXPECT_DOUBLE_EQ(form->Rows()[0]->ProfitLossLabel1->PL(), 10);
    EXPECT_DOUBLE_EQ(form->Rows()[1]->ProfitLossLabel1->PL(), 10);
    EXPECT_TRUE(form->btnOk->isEnabled());
    EXPECT_TRUE(Grid.InWhatIf());

    // One line for each ticked row, in row order; the unticked third runner has none.
    const QStringList bets = form->GetBets(bpIP).split(QStringLiteral("\r\n"));
    ASSERT_EQ(bets.size(), 2);
    EXPECT_EQ(bets[0], EncodePlaceInstruction(100, btBack, bpIP, 3.0, 8, 0, bcE, 0));
    EXPECT_EQ(bets[1], EncodePlaceInstruction(101, btBack, bpIP, 4.0, 6, 0, bcE, 0));

    // For a profit of 20 the total is 28, so the first stake is 48 / 3 = 16. The typed amount is
    // also stored in the options.
    Retype(form->edRequiredProfit, QStringLiteral("20"));
    EXPECT_DOUBLE_EQ(Stake(*form, 0), 16);
    EXPECT_DOUBLE_EQ(AppOptions().RequiredProfit(), 20);
}

// With three winners the book must stay below 300%. Each runner at 2.0 adds 50%, so four make
// 200%, five 250% and six reach the limit. The amount of 100 is split evenly over four equal
// prices, 25 each.
TEST_F(DutchingDialogTest, PlaceMarketBookAndTable)
{
    Market({2.0, 2.0, 2.0, 2.0, 2.0, 2.0, 8.0, 10.0}, 3);
    // Asks for another type, so that finding Stake Available checked shows the place market
    // overriding the option.
    AppOptions().SetDutchingType(dtRequiredProfit);
    auto form = Open(btBack);
    // Only Stake Available is offered in a place market.
    EXPECT_TRUE(form->rbStakeAvailable->isChecked());
    EXPECT_FALSE(form->rbProfit->isEnabled());
    EXPECT_FALSE(form->rbVariable->isEnabled());
    EXPECT_FALSE(form->rbVariableRatio->isEnabled());
    EXPECT_NE(form->lbExceeded->text().indexOf(QStringLiteral("less than 300%")), -1);
    Retype(form->edStakeAvailable, QStringLiteral("100"));
    for (int i = 0; i < 4; ++i)
        Tick(*form, i);
    EXPECT_EQ(form->lbBookValue->text(), QStringLiteral("200%"));
    EXPECT_TRUE(form->btnOk->isEnabled());
    EXPECT_TRUE(form->plNotice->isHidden());
    ASSERT_FALSE(form->plPlaceMarketInfo->isHidden());
    TNoHScrollListView* table = form->lvPlaceMarketTotalPL;
    // One column for each possible number of placed selections, from 0 to the 3 winners.
    ASSERT_EQ(table->columnCount(), 4);
    EXPECT_EQ(table->headerItem()->text(0), QStringLiteral("0 selections placed"));
    EXPECT_EQ(table->headerItem()->text(1), QStringLiteral("1 selection placed"));
    // 110 pixels, wider only where the caption needs it.
    for (int k = 0; k < 4; ++k) {
        EXPECT_GE(table->columnWidth(k), 110);
        EXPECT_GE(table->columnWidth(k),
            table->header()->fontMetrics().horizontalAdvance(table->headerItem()->text(k)));
    }
    QTreeWidgetItem* item = table->topLevelItem(0);
    ASSERT_TRUE(item);
    // Four stakes of 25 at 2.0: k placed wins 25 k and loses 25 (4 - k).
    // With four unchecked runners every k from 0 is possible.
    EXPECT_EQ(item->text(0), QStringLiteral("-\u00A3100"));
    EXPECT_EQ(item->text(1), QStringLiteral("-\u00A350"));
    EXPECT_EQ(item->text(2), QStringLiteral("\u00A30"));
    EXPECT_EQ(item->text(3), QStringLiteral("\u00A350"));
    // Each row shows its own bet in a place market.
    EXPECT_EQ(form->Rows()[0]->ProfitLossLabel1->MarketKind(), mkPlace);
    // 25 at 2.0 wins 25 * (2.0 - 1) = 25 and loses the 25 staked.
    EXPECT_DOUBLE_EQ(form->Rows()[0]->ProfitLossLabel1->PLIfWin(), 25);
    EXPECT_DOUBLE_EQ(form->Rows()[0]->ProfitLossLabel1->PLIfLose(), -25);
    // A fifth runner at 2.0 is still valid, a sixth makes 300%: not valid,
    // the table goes.
    Tick(*form, 4);
    EXPECT_TRUE(form->btnOk->isEnabled());
    Tick(*form, 5);
    EXPECT_EQ(form->lbBookValue->text(), QStringLiteral("300%"));
    EXPECT_FALSE(form->plNotice->isHidden());
    EXPECT_TRUE(form->plPlaceMarketInfo->isHidden());
    EXPECT_FALSE(form->btnOk->isEnabled());
}

// None placed would need three places filled by the two unticked runners, and three placed would
// need a third ticked one, so columns 0 and 3 hold a dash. The amounts in columns 1 and 2 are not
// checked, only that they exist.
TEST_F(DutchingDialogTest, PlaceTableDashesWhereTheCountCannotHappen)
{
    // Three winners among four runners: with one unchecked runner at least
    // two of the checked ones are placed; more than the checked count never.
    Market({4.0, 5.0, 6.0, 8.0}, 3);
    auto form = Open(btBack);
    Tick(*form, 0);
    Tick(*form, 1);
    QTreeWidgetItem* item = form->lvPlaceMarketTotalPL->topLevelItem(0);
    ASSERT_TRUE(item);
    // Two checked, two unchecked: k >= 1 and k <= 2.
    EXPECT_EQ(item->text(0), QStringLiteral("-"));
    EXPECT_NE(item->text(1), QStringLiteral("-"));
    EXPECT_NE(item->text(2), QStringLiteral("-"));
    EXPECT_EQ(item->text(3), QStringLiteral("-"));
}

// Laying the whole field needs a book above 100%. Two runners at 2.0 make exactly 100%, so the
// dialog has to refuse, show the reason, and leave stakes and grid empty.
TEST_F(DutchingDialogTest, LayOnEveryRunnerAtEvensIsRefused)
{
    Market({2.0, 2.0});
    // Lay prices are the back ones here.
    for (int i = 0; i < Grid.ItemCount(); ++i) {
        // Market already set a lay price a tick higher, which has to go before 2.0 can be the best
        // one.
        Grid.GetItem(i)->ClearLayAmounts();
        Grid.GetItem(i)->SetLayAmount(2.0, 50);
    }
    auto form = Open(btLay);
    EXPECT_EQ(form->rbStakeAvailable->text(), QStringLiteral("Max. Liability"));
    EXPECT_EQ(form->rbVariable->text(), QStringLiteral("Variable Liability"));
    EXPECT_EQ(form->rbVariableRatio->text(), QStringLiteral("Variable Liability (Ratios)"));
    EXPECT_EQ(form->lbVarProfStakeAvail->text(), QStringLiteral("Required Profit"));
    Tick(*form, 0);
    Tick(*form, 1);
    EXPECT_EQ(form->lbBookValue->text(), QStringLiteral("100%"));
    EXPECT_FALSE(form->plNotice->isHidden());
    EXPECT_FALSE(form->lbTooSmall->isHidden());
    EXPECT_NE(form->lbTooSmall->text().indexOf(QStringLiteral("greater than 100%")), -1);
    // Checks only that the colour is clearly red, so the exact shade may vary.
    const QColor red = form->lbBookValue->palette().color(QPalette::WindowText);
    EXPECT_GT(red.red(), 150);
    EXPECT_LT(red.green(), 100);
    EXPECT_FALSE(form->btnOk->isEnabled());
    EXPECT_DOUBLE_EQ(Stake(*form, 0), 0);
    EXPECT_FALSE(Grid.InWhatIf());

    // This second click unticks the runner. One lay of two is accepted although its book is only
    // 50%, because the limit concerns laying every runner.
    Tick(*form, 1);
    EXPECT_TRUE(form->plNotice->isHidden());
    EXPECT_TRUE(form->btnOk->isEnabled());
    // Max. Liability 30 on one runner at 2.0: a lay of 30.
    EXPECT_DOUBLE_EQ(Stake(*form, 0), 30);
}

// Laying x and y on two runners at 2.0 loses x - y if the first wins and y - x if the second does.
// Both can't be 30, since adding them gives 0 = 60. The dialog has to report this in the status
// bar and disable OK instead of showing made-up stakes.
TEST_F(DutchingDialogTest, SingularLayDutchDisablesSubmit)
{
    Market({2.0, 2.0, 5.0});
    for (int i = 0; i < 2; ++i) {
        Grid.GetItem(i)->ClearLayAmounts();
        Grid.GetItem(i)->SetLayAmount(2.0, 50);
    }
    auto form = Open(btLay);
    ASSERT_TRUE(form->rbStakeAvailable->isChecked());
    Tick(*form, 0);
    Tick(*form, 1);
    // Two of three at 2.0: the book is exactly 1 and no stakes exist.
    EXPECT_DOUBLE_EQ(Stake(*form, 0), 0);
    EXPECT_DOUBLE_EQ(Stake(*form, 1), 0);
    EXPECT_FALSE(form->btnOk->isEnabled());
    EXPECT_EQ(form->StatusBar1->currentMessage(), QString::fromLatin1(Dutching::SingularSystemText));
    EXPECT_FALSE(Grid.InWhatIf());
    // The third runner lifts the book above 100%, so stakes exist again and the message must go.
    Tick(*form, 2);
    EXPECT_TRUE(form->btnOk->isEnabled());
    EXPECT_TRUE(form->StatusBar1->currentMessage().isEmpty());
}

// An offset for all is written into each row's own offset edit and moves its price by that many
// ticks, so 3.0 becomes 3.10. Swapping all shows the price of the other side, here the lay price
// 3.05.
TEST_F(DutchingDialogTest, GlobalOffsetAndSwapAll)
{
    Market({3.0, 4.0, 8.0});
    auto form = Open(btBack);
    Retype(form->edOffsetAll, QStringLiteral("2"));
    EXPECT_DOUBLE_EQ(Odds(*form, 0), MoveOddsUp(2, 3.0));
    EXPECT_DOUBLE_EQ(Odds(*form, 1), MoveOddsUp(2, 4.0));
    EXPECT_DOUBLE_EQ(Odds(*form, 2), MoveOddsUp(2, 8.0));
    for (TBetItemFrame* row : form->Rows())
        EXPECT_EQ(row->edOffset->Value(), 2);

    // Taken back to zero first, so that the prices after the swap show the swap alone.
    Retype(form->edOffsetAll, QStringLiteral("0"));
    ClickDutchBox(form->chkSwapAll);
    EXPECT_DOUBLE_EQ(Odds(*form, 0), GetNextOdds(false, 3.0));
    // One row back to its own price: Swap All shows grey.
    Tick(*form, 0);
    // The row was ticked just before because an unticked row keeps its swap box disabled.
    ClickDutchBox(form->Rows()[0]->chkSwap);
    EXPECT_DOUBLE_EQ(Odds(*form, 0), 3.0);
    EXPECT_EQ(form->chkSwapAll->checkState(), Qt::PartiallyChecked);
}

// A row has to show some odds even if the market has none. The other side's price is tried first,
// one tick away. With no price at all a back gets 1000 and a lay 1.01, the two ends of the odds
// range.
TEST_F(DutchingDialogTest, MissingPricesFallBack)
{
    Market({3.0, 4.0});
    // Runner 1: no back price; runner 2: no price at all.
    Grid.GetItem(0)->ClearBackAmounts();
    Grid.GetItem(1)->ClearBackAmounts();
    Grid.GetItem(1)->ClearLayAmounts();
    auto back = Open(btBack);
    EXPECT_DOUBLE_EQ(Odds(*back, 0), 3.0); // the tick below the lay price 3.05
    EXPECT_DOUBLE_EQ(Odds(*back, 1), 1000);
    auto lay = Open(btLay);
    // The first runner still has its lay price, so the lay dialog shows it unchanged.
    EXPECT_DOUBLE_EQ(Odds(*lay, 0), GetNextOdds(false, 3.0));
    EXPECT_DOUBLE_EQ(Odds(*lay, 1), 1.01);
}

TEST_F(DutchingDialogTest, TypeIsRememberedForTheSide)
{
    Market({3.0, 4.0, 8.0});
    {
        // The form lives in its own scope and is gone before the next one opens, so the choice can
        // only come back through the options.
        auto form = Open(btBack);
        ClickDutchBox(form->rbVariableRatio);
        EXPECT_EQ(AppOptions().DutchingType(), dtVariableProfitRatios);
        EXPECT_FALSE(form->lbRatio->isHidden());
        EXPECT_TRUE(form->edVarProfStakeAvail->isEnabled());
        EXPECT_FALSE(form->edRequiredProfit->isEnabled());
        // The lay side keeps its own.
        EXPECT_EQ(AppOptions().LayDutchingType(), ldMaxLiability);
    }
    auto again = Open(btBack);
    EXPECT_TRUE(again->rbVariableRatio->isChecked());
    // A place market still opens with Stake Available, and leaves the option.
    Market({3.0, 4.0, 8.0}, 2);
    auto place = Open(btBack);
    EXPECT_TRUE(place->rbStakeAvailable->isChecked());
    // The forced choice in a place market must not overwrite the type remembered for win markets.
    EXPECT_EQ(AppOptions().DutchingType(), dtVariableProfitRatios);
}

// In this mode each row has its own profit edit in place of the profit label. Equal amounts of 10
// must give the same stakes as a required profit of 10, that is 8 and 6.
TEST_F(DutchingDialogTest, VariableProfitUsesTheRowsAmounts)
{
    Market({3.0, 4.0});
    // Set before Open, because the form takes its initial type from the options.
    AppOptions().SetDutchingType(dtVariableProfit);
    auto form = Open(btBack);
    Tick(*form, 0);
    Tick(*form, 1);
    TBetItemFrame* first = form->Rows()[0];
    EXPECT_FALSE(first->edPL->isHidden());
    EXPECT_TRUE(first->ProfitLossLabel1->isHidden());
    Retype(first->edPL, QStringLiteral("10"));
    Retype(form->Rows()[1]->edPL, QStringLiteral("10"));
    EXPECT_DOUBLE_EQ(Stake(*form, 0), 8);
    EXPECT_DOUBLE_EQ(Stake(*form, 1), 6);
}

// Each of the two buttons is enabled only while it has something to do, so Select All goes off
// once every row is ticked. Unticking all of them must also clear the total and disable OK.
TEST_F(DutchingDialogTest, SelectAllAndNone)
{
    Market({3.0, 4.0, 8.0});
    auto form = Open(btBack);
    QTest::mouseClick(form->btnSelectAll, Qt::LeftButton);
    for (TBetItemFrame* row : form->Rows())
        EXPECT_TRUE(row->Checked());
    EXPECT_FALSE(form->btnSelectAll->isEnabled());
    // 1/3 + 1/4 + 1/8 = 70.8%.
    EXPECT_EQ(form->lbBookValue->text(), QStringLiteral("70.8%"));
    // With a book of 17/24 and a profit of 10 the total is about 24.29, which puts roughly 34.29 /
    // 8 = 4.29 on this runner.
    EXPECT_GT(Stake(*form, 2), 0);
    QTest::mouseClick(form->btnSelectNone, Qt::LeftButton);
    for (TBetItemFrame* row : form->Rows())
        EXPECT_FALSE(row->Checked());
    EXPECT_FALSE(form->btnOk->isEnabled());
    EXPECT_EQ(form->lbTotalStake->text(), QStringLiteral("\u00A30"));
}

TEST_F(DutchingDialogTest, WheelScrollsTheRowsOneLine)
{
    std::vector<double> prices;
    for (int i = 0; i < 20; ++i)
        prices.push_back(10.0 + i);
    Market(prices);
    auto form = Open(btBack);
    QScrollBar* bar = form->ScrollBox1->verticalScrollBar();
    // Twenty rows must be more than the list can show; otherwise the wheel could not move
    // anything.
    ASSERT_GT(bar->maximum(), 0);
    const QPoint at(20, 10);
    // An angle of -120 is one notch of an ordinary wheel, towards the user. It is sent to the
    // viewport, where a scroll area receives its wheel events.
    QWheelEvent down(at, form->ScrollBox1->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120),
        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(form->ScrollBox1->viewport(), &down);
    EXPECT_EQ(bar->value(), TBetItemFrame::kRowHeight);
}

// The recorded race: the entry function listens to its price history.
class DutchingEntryTest : public BetDialogTest { };

// Runs the same price change with live odds off and on. With it on, the new price and stake appear
// at once; with it off, the row keeps the old price until Refresh Odds is clicked. The event title
// changes in both cases.
TEST_F(DutchingEntryTest, LiveOddsFollowPricesOnlyWhenOn)
{
    SKIP_WITHOUT_RACE();
    for (bool live : {false, true}) {
        SCOPED_TRACE(live);
        AppOptions().SetDutchingLiveOdds(live);
        AppOptions().SetDutchingType(dtRequiredProfit);
        AppOptions().SetRequiredProfit(10);
        TContender* runner = Grid.GetItem(0);
        const double before = runner->BackOdd3();
        double shownAfter = 0;
        double shownRefreshed = 0;
        double stakeBefore = 0;
        double stakeAfter = 0;
        QString titleAfter;
        // Starts at -1, so the check for one listener fails if the driver step didn't run.
        int listeners = -1;
        TDialogDriver driver;
        driver.Then<TDutchingConfirmForm>([&](TDutchingConfirmForm* form) {
            // One listener while the dialog is open and none after it closes: a listener left
            // behind would refer to a form that no longer exists.
            listeners = PriceData->PriceListenerCount();
            form->ScrollBox1->ensureWidgetVisible(form->Rows()[0]);
            ClickDutchBox(form->Rows()[0]->chkContender);
            form->ScrollBox1->ensureWidgetVisible(form->Rows()[1]);
            ClickDutchBox(form->Rows()[1]->chkContender);
            stakeBefore = form->Rows()[0]->Stake();
            // The grid gets the new price before the notification, because listeners read the
            // runner when they are told.
            runner->SetBackAmount(MoveOddsUp(3, before), 80);
            PriceData->NotifyPriceListeners();
            shownAfter = form->Rows()[0]->OddsEdit1->Value();
            stakeAfter = form->Rows()[0]->Stake();
            titleAfter = form->lbEventName->text();
            if (!live) {
                QTest::mouseClick(form->btnRefreshOdds, Qt::LeftButton);
                shownRefreshed = form->Rows()[0]->OddsEdit1->Value();
            }
            // Ends the blocking call; the results are checked after it.
            QTest::mouseClick(form->btnOk, Qt::LeftButton);
        });
        QString bets;
        EXPECT_TRUE(ShowDutchingConfirm(Settings.get(), nullptr, &Grid, btBack,
            QStringLiteral("Opening title"), bpNone, bets));
        EXPECT_TRUE(driver.Finished());
        EXPECT_EQ(listeners, 1);
        EXPECT_EQ(PriceData->PriceListenerCount(), 0);
        EXPECT_FALSE(Grid.InWhatIf());
        EXPECT_NE(titleAfter, QStringLiteral("Opening title"));
        EXPECT_FALSE(titleAfter.isEmpty());
        if (live) {
            EXPECT_DOUBLE_EQ(shownAfter, MoveOddsUp(3, before));
            // Longer odds need less stake for the same profit. With 3.0 and 4.0, for example, the
            // first stake is 8; moving 3.0 up to 3.15 brings it to about 7.34.
            EXPECT_LT(stakeAfter, stakeBefore);
        } else {
            // The price stayed until Refresh Odds took the new one.
            EXPECT_DOUBLE_EQ(shownAfter, before);
            EXPECT_DOUBLE_EQ(shownRefreshed, MoveOddsUp(3, before));
            EXPECT_DOUBLE_EQ(stakeAfter, stakeBefore);
        }
        // Two rows were ticked, so two instructions come back.
        EXPECT_EQ(bets.split(QStringLiteral("\r\n")).size(), 2);
        // Sets the amount at the added price to 0 before the next pass reads its starting price
        // from the same runner.
        runner->SetBackAmount(MoveOddsUp(3, before), 0);
    }
}

// A row is ticked before cancelling, so the dialog has work to discard. The caller's text must
// stay as it was, and the what-if must be gone from the grid.
TEST_F(DutchingEntryTest, CancelReturnsNothingAndClearsWhatIf)
{
    SKIP_WITHOUT_RACE();
    TDialogDriver driver;
    driver.Then<TDutchingConfirmForm>([&](TDutchingConfirmForm* form) {
        ClickDutchBox(form->Rows()[0]->chkContender);
        QTest::mouseClick(form->btnCancel, Qt::LeftButton);
    });
    QString bets = QStringLiteral("untouched");
    EXPECT_FALSE(ShowDutchingConfirm(
        Settings.get(), nullptr, &Grid, btLay, QString(), bpNone, bets));
    EXPECT_TRUE(driver.Finished());
    EXPECT_EQ(bets, QStringLiteral("untouched"));
    EXPECT_FALSE(Grid.InWhatIf());
}
