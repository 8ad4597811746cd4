/*
 * Checks the starting price bet dialog with and without an odds limit, for new and for amended
 * bets. The amount of these bets travels in the record's liability field while its stake stays 0,
 * and the dialog shows that amount in edStake. Where a form is loaded directly, its fields are
 * changed in place; the modal test queues its steps in a driver first and compares the record
 * afterwards.
 */
#include "bet_dialog_fixture.h"

#include <model/app_options.h>
#include <tests/ui/support/dialog_driver_fixture.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_float_edit.h>
#include <ui/trading/fm_bsp_bet_confirm.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

using BSPBetDialogTest = BetDialogTest;

// For a lay the amount is the loss if the runner wins, and the gain is that amount divided by the
// odds less one: 30 / (4.0 - 1) = 10.
TEST_F(BSPBetDialogTest, LayLiabilityAtALimit)
{
    SKIP_WITHOUT_RACE();
    TBSPBetConfirmForm form(nullptr, Settings.get());
    form.SetMarketView(&Grid);
    form.LoadBet(QString(), Name(0), Record(Id(0), 4.0, 0, btLay, bpNone, bcLoC, 30));
    EXPECT_EQ(form.lbProfit->text(), QStringLiteral("-\u00A330.00"));
    EXPECT_EQ(form.lbPayout->text(), QStringLiteral("\u00A310.00"));
    EXPECT_EQ(form.lbOddsHeader->text(), QStringLiteral("Set Your Max Odds"));
    EXPECT_EQ(form.lbStakeHeader->text(), QStringLiteral("Your Liability"));
    EXPECT_TRUE(form.chkSetSPOddsLimit->isChecked());
    EXPECT_TRUE(form.btnSubmit->isEnabled());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Betfair Starting Price Bet Confirmation"));
    EXPECT_FALSE(Grid.InWhatIf());

    // The labels follow each edit: a liability of 20 is itself the loss, and at odds 5 it gains 20
    // / (5 - 1) = 5.
    form.edStake->SetValue(20);
    EXPECT_EQ(form.lbProfit->text(), QStringLiteral("-\u00A320.00"));
    form.edOdds->SetValue(5);
    EXPECT_EQ(form.lbPayout->text(), QStringLiteral("\u00A35.00"));
}

TEST_F(BSPBetDialogTest, WithoutALimitItIsAMarketOnCloseBet)
{
    SKIP_WITHOUT_RACE();
    AppOptions().SetSPOddsLimit(true);
    TBSPBetConfirmForm form(nullptr, Settings.get());
    form.SetMarketView(&Grid);
    form.LoadBet(QString(), Name(1), Record(Id(1), 3.0, 0, btBack, bpNone, bcLoC, 15));
    EXPECT_EQ(form.lbOddsHeader->text(), QStringLiteral("Set Your Min Odds"));
    EXPECT_EQ(form.lbStakeHeader->text(), QStringLiteral("Your Stake"));
    // For a back the amount is the stake: 15 * (3.0 - 1) = 30.
    EXPECT_EQ(form.lbProfit->text(), QStringLiteral("\u00A330.00"));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_TRUE(form.edOdds->isVisible());

    ClickCheckBoxThroughWindow(form.chkSetSPOddsLimit);
    EXPECT_FALSE(form.chkSetSPOddsLimit->isChecked());
    // Written at the click, not on Submit.
    EXPECT_FALSE(AppOptions().SPOddsLimit());
    // These checks need the form shown, because isVisible() is false for the children of an
    // unshown window.
    for (QWidget* hidden : std::initializer_list<QWidget*> {form.lbOddsHeader, form.edOdds,
             form.lbPLIfWin, form.lbPLIfLose, form.lbProfit, form.lbPayout})
        EXPECT_FALSE(hidden->isVisible()) << hidden->objectName().toStdString();
    EXPECT_TRUE(form.edStake->isVisible());
    QString bet;
    form.SaveBet(bet);
    // Without a limit the category changes from bcLoC to bcMoC and the price becomes 0, but the 15
    // stays.
    EXPECT_EQ(bet, Record(Id(1), 0, 0, btBack, bpNone, bcMoC, 15));

    // The hidden odds box keeps its 3.0, so ticking the limit again restores the first record in
    // full.
    ClickCheckBoxThroughWindow(form.chkSetSPOddsLimit);
    EXPECT_TRUE(AppOptions().SPOddsLimit());
    EXPECT_TRUE(form.edOdds->isVisible());
    form.SaveBet(bet);
    EXPECT_EQ(bet, Record(Id(1), 3.0, 0, btBack, bpNone, bcLoC, 15));
}

TEST_F(BSPBetDialogTest, AmendingMovesTheLimitOnlyInTheUsersFavour)
{
    SKIP_WITHOUT_RACE();
    QString bet = Record(Id(2), 3.0, 0, btBack, bpNone, bcLoC, 12);
    // Each default is the opposite of the value expected below, so the test fails if the driver
    // step does not run.
    struct TSeen {
        double Max = 0;
        bool StakeEnabled = true;
        bool CheckEnabled = true;
        bool SubmitAtEntry = true;
        bool SubmitAbove = true;
        bool SubmitTiny = true;
        bool SubmitMoved = false;
        QString Title;
    } seen;
    TDialogDriver driver;
    // Queued before the dialog opens, because the call below returns only once the dialog is
    // closed, here by the click on Submit.
    driver.Then<TBSPBetConfirmForm>([&](TBSPBetConfirmForm* form) {
        seen.Max = form->edOdds->Max();
        seen.StakeEnabled = form->edStake->Edit1()->isEnabled();
        seen.CheckEnabled = form->chkSetSPOddsLimit->isEnabled();
        seen.SubmitAtEntry = form->btnSubmit->isEnabled();
        seen.Title = form->windowTitle();
        Retype(form->edOdds, QStringLiteral("3.5"));
        seen.SubmitAbove = form->btnSubmit->isEnabled();
        form->edOdds->SetUseCustomIncrement(true);
        // 2.9995 is below the old limit by only 0.0005, too little to count as a change, whereas
        // 2.8 does count.
        form->edOdds->SetValue(2.9995);
        seen.SubmitTiny = form->btnSubmit->isEnabled();
        Retype(form->edOdds, QStringLiteral("2.8"));
        seen.SubmitMoved = form->btnSubmit->isEnabled();
        QTest::mouseClick(form->btnSubmit, Qt::LeftButton);
    });
    EXPECT_TRUE(ShowBSPBetConfirm(
        Settings.get(), nullptr, &Grid, 2, QString(), Name(2), false, bet, true));
    EXPECT_DOUBLE_EQ(seen.Max, 3.0);
    EXPECT_FALSE(seen.StakeEnabled);
    EXPECT_FALSE(seen.CheckEnabled);
    EXPECT_FALSE(seen.SubmitAtEntry);
    EXPECT_FALSE(seen.SubmitAbove);
    EXPECT_FALSE(seen.SubmitTiny);
    EXPECT_TRUE(seen.SubmitMoved);
    EXPECT_EQ(seen.Title, QStringLiteral("Amend SP Bet"));
    EXPECT_EQ(bet, Record(Id(2), 2.8, 0, btBack, bpNone, bcLoC, 12));
}

// Mirrors the back case: the loaded 6.0 becomes the lower bound, so 5 is raised to 6.0, which
// equals the old limit and leaves Submit disabled.
TEST_F(BSPBetDialogTest, AmendingALayLimitRaisesItsMinimum)
{
    SKIP_WITHOUT_RACE();
    TBSPBetConfirmForm form(nullptr, Settings.get());
    form.SetAmend(true);
    form.SetMarketView(&Grid);
    form.LoadBet(QString(), Name(0), Record(Id(0), 6.0, 0, btLay, bpNone, bcLoC, 30));
    EXPECT_DOUBLE_EQ(form.edOdds->Min(), 6.0);
    form.edOdds->SetValue(5);
    EXPECT_DOUBLE_EQ(form.edOdds->Value(), 6.0);
    EXPECT_FALSE(form.btnSubmit->isEnabled());
}

} // namespace
