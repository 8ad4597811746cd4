/*
 * Checks the dialog that confirms a new single bet or amends an existing one. A test loads an
 * encoded bet record into the form, edits it through the fields, radio buttons or price strip, and
 * reads back labels, enabled states or the saved record. Modes and grid are set before LoadBet,
 * because they decide how the record is shown and what may be edited. The modal tests queue their
 * input first, as the call returns only after the dialog has closed.
 */
#include "bet_dialog_fixture.h"

#include <model/app_options.h>
#include <model/contender.h>
#include <tests/ui/support/dialog_driver_fixture.h>
#include <ui/controls/color_helpers.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_float_edit.h>
#include <ui/trading/fm_single_bet_confirm.h>
#include <ui/trading/market_grid_cells.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

using SingleBetDialogTest = BetDialogTest;

TColor TextColorOf(const QLabel* label)
{
    // Read from the palette, so the colour is known without drawing the label or showing the form.
    return ToTColor(label->palette().color(QPalette::WindowText));
}

TColor BackgroundOf(const QWidget* panel)
{
    return ToTColor(panel->palette().color(QPalette::Window));
}

TEST_F(SingleBetDialogTest, EachWayShowsWinPlacedLoseInThatOrder)
{
    SKIP_WITHOUT_RACE();
    // A divisor of 4 makes the bet each way: the place half is settled at a quarter of the win
    // profit, and the stake is laid out twice.
    Grid.SetEachWayDivisor(4);
    TSingleBetConfirmForm form(nullptr, Settings.get());
    form.SetMarketView(&Grid);
    form.LoadBet(QString(), Name(2), Record(Id(2), 5.0, 10, btBack));

    EXPECT_TRUE(form.EachWay());
    EXPECT_EQ(form.lbContender->text(), Name(2));
    // A back of 10 at 5.0: the win part earns 40 and the place part 40 / 4 = 10, together 50.
    EXPECT_EQ(form.lbProfit->text(), QStringLiteral("\u00A350.00"));
    // Placed only: the win part loses 10 and the place part earns 10, which cancel out.
    EXPECT_EQ(form.lbPLIfPlace->text(), QStringLiteral("\u00A30.00"));
    // Neither won nor placed: both stakes of 10 are lost.
    EXPECT_EQ(form.lbPayout->text(), QStringLiteral("-\u00A320.00"));
    EXPECT_FALSE(form.lbPLIfPlace->isHidden());
    // The order is judged by position on screen, header against header, and each figure has to
    // start at the same x as its own header.
    EXPECT_LT(form.lbPLIfWinHeader->x(), form.lbPLIfPlaceHeader->x());
    EXPECT_LT(form.lbPLIfPlaceHeader->x(), form.lbPLIfLoseHeader->x());
    EXPECT_EQ(form.lbPLIfPlace->x(), form.lbPLIfPlaceHeader->x());
    EXPECT_EQ(form.lbPayout->x(), form.lbPLIfLoseHeader->x());
    // Every figure readable on the bet's panel, the loss in a red.
    for (const QLabel* label : {form.lbProfit, form.lbPLIfPlace, form.lbPayout, form.lbContender})
        EXPECT_GE(ContrastRatio(TextColorOf(label), BackgroundOf(form.Panel1)), 4.5)
            << label->objectName().toStdString();
    // A TColor holds red in its lowest byte and blue in the third, so the comparison below asks
    // for more red than blue.
    const TColor loss = TextColorOf(form.lbPayout);
    EXPECT_GT(loss & 0xFF, (loss >> 16) & 0xFF);
    // The proposed bet in the calling grid and in the strip.
    double pl = 0, ifWin = 0, ifPlace = 0, ifLose = 0;
    EXPECT_TRUE(Grid.InWhatIf());
    EXPECT_TRUE(form.plSelection->InWhatIf());
    // The strip is asked for the bet's own runner, so a what-if state caused by another runner
    // would not be enough.
    EXPECT_TRUE(form.plSelection->GetWhatIfPL(Id(2), 0, pl, ifWin, ifPlace, ifLose));
}

TEST_F(SingleBetDialogTest, WinMarketHidesThePlacedFigure)
{
    SKIP_WITHOUT_RACE();
    TSingleBetConfirmForm form(nullptr, Settings.get());
    form.SetMarketView(&Grid);
    form.LoadBet(QString(), Name(0), Record(Id(0), 3.0, 20, btLay));
    EXPECT_FALSE(form.EachWay());
    EXPECT_TRUE(form.lbPLIfPlace->isHidden());
    EXPECT_TRUE(form.lbPLIfPlaceHeader->isHidden());
    // A lay of 20 at 3.0 costs 20 * (3.0 - 1) = 40 if the runner wins and gains the stake of 20 if
    // it loses.
    EXPECT_EQ(form.lbProfit->text(), QStringLiteral("-\u00A340.00"));
    EXPECT_EQ(form.lbPayout->text(), QStringLiteral("\u00A320.00"));
    EXPECT_EQ(BackgroundOf(form.Panel1), Settings->FLayColor);
}

TEST_F(SingleBetDialogTest, SubmitNeedsAStakeInEveryMode)
{
    SKIP_WITHOUT_RACE();
    struct TCase {
        const char* Name;
        bool Amend;
        bool Pending;
    };
    // The form is built anew for each case, so no mode or edit carries over to the next.
    for (const TCase& c : {TCase {"new", false, false}, TCase {"amend", true, false},
             TCase {"pending", false, true}}) {
        TSingleBetConfirmForm form(nullptr, Settings.get());
        form.SetAmend(c.Amend);
        form.SetAmendPendingBet(c.Pending);
        form.SetMarketView(&Grid);
        // The record carries odds but a stake of 0, so only the stake stands in the way of
        // submitting.
        form.LoadBet(QString(), Name(1), Record(Id(1), 4.0, 0, btBack));
        EXPECT_FALSE(form.btnSubmit->isEnabled()) << c.Name;
        // New odds count as a change when amending, yet they do not make up for the missing stake.
        form.edOdds->SetValue(4.2);
        EXPECT_FALSE(form.btnSubmit->isEnabled()) << c.Name;
        form.edStake->SetValue(5);
        EXPECT_TRUE(form.btnSubmit->isEnabled()) << c.Name;
        EXPECT_EQ(form.windowTitle(), c.Amend || c.Pending ? QStringLiteral("Amend Bet")
                                                           : QStringLiteral("Single Bet Confirmation"))
            << c.Name;
        EXPECT_EQ(form.btnSubmit->text(), c.Pending ? QStringLiteral("&Ok") : QStringLiteral("&Submit"));
    }
}

TEST_F(SingleBetDialogTest, AmendingNeedsAChangeAndLocksOddsOrStake)
{
    SKIP_WITHOUT_RACE();
    TSingleBetConfirmForm form(nullptr, Settings.get());
    form.SetAmend(true);
    form.SetMarketView(&Grid);
    // These values, 4.0 and 10, are what the form compares with to decide whether anything has
    // changed.
    form.LoadBet(QString(), Name(1), Record(Id(1), 4.0, 10, btBack));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_FALSE(form.btnSubmit->isEnabled());

    // The persistence alone is a change.
    QTest::mouseClick(form.rbKeep, Qt::LeftButton, Qt::NoModifier, QPoint(6, form.rbKeep->height() / 2));
    EXPECT_TRUE(form.rbKeep->isChecked());
    EXPECT_TRUE(form.btnSubmit->isEnabled());
    // Going back to the original choice disables the button again: the form compares with the
    // loaded record and does not remember that something was touched.
    QTest::mouseClick(form.rbCancel, Qt::LeftButton, Qt::NoModifier, QPoint(6, form.rbCancel->height() / 2));
    EXPECT_FALSE(form.btnSubmit->isEnabled());

    // A typed stake greys the odds until the stake is back.
    Retype(form.edStake, QStringLiteral("15"));
    EXPECT_TRUE(form.edStake->isEnabled());
    // Only one of odds and stake can differ at a time, so changing either locks the other. The
    // inner edit is tested, since that is where the user types.
    EXPECT_FALSE(form.edOdds->Edit1()->isEnabled());
    EXPECT_TRUE(form.btnSubmit->isEnabled());
    Retype(form.edStake, QStringLiteral("10"));
    EXPECT_TRUE(form.edOdds->Edit1()->isEnabled());
    EXPECT_FALSE(form.btnSubmit->isEnabled());

    // And new odds grey the stake.
    form.edOdds->SetValue(4.5);
    EXPECT_FALSE(form.edStake->Edit1()->isEnabled());
    EXPECT_TRUE(form.edOdds->Edit1()->isEnabled());
    QString bet;
    // Saving takes the new price together with the untouched size of 10.
    form.SaveBet(bet);
    TPlaceInstruction saved;
    ASSERT_TRUE(DecodePlaceInstruction(bet, saved));
    EXPECT_DOUBLE_EQ(saved.Price, 4.5);
    EXPECT_DOUBLE_EQ(saved.Size, 10);
}

TEST_F(SingleBetDialogTest, StripClicksSetOddsAndSideOnlyForANewBet)
{
    SKIP_WITHOUT_RACE();
    const TContender* runner = Grid.GetItem(3);
    ASSERT_GT(runner->BackItemCount(), 0);
    ASSERT_GT(runner->LayItemCount(), 0);
    // Back prices run towards the best at the end, lay prices start with the best, hence back()
    // here and front() below.
    const double bestBack = runner->BackPrices().back().BFOdds;
    const double bestLay = runner->LayPrices().front().BFOdds;

    // The same clicks are made in both modes, amending first, and only the outcome of the lay
    // click differs.
    for (bool amend : {true, false}) {
        TSingleBetConfirmForm form(nullptr, Settings.get());
        form.SetAmend(amend);
        form.SetMarketView(&Grid);
        form.LoadBet(QString(), Name(3), Record(Id(3), 50, 10, btBack));
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        ClickStrip(form, BestLayCol(form));
        // The record is a back bet. Amending cannot change its side, so a click on a lay price
        // leaves both odds and side alone; a new bet takes over both.
        if (amend) {
            EXPECT_DOUBLE_EQ(form.edOdds->Value(), 50);
            EXPECT_EQ(form.BidType(), btBack);
        } else {
            EXPECT_DOUBLE_EQ(form.edOdds->Value(), bestLay);
            EXPECT_EQ(form.BidType(), btLay);
            EXPECT_EQ(BackgroundOf(form.Panel1), Settings->FLayColor);
        }
        // A back price fits the side in both modes: when amending it only changes the odds, while
        // the new bet turns from lay to back again.
        ClickStrip(form, BestBackCol(form));
        EXPECT_DOUBLE_EQ(form.edOdds->Value(), bestBack) << amend;
        EXPECT_EQ(form.BidType(), btBack);
        EXPECT_EQ(BackgroundOf(form.Panel1), Settings->FBackColor);
        // The runner's name column is no price.
        form.edOdds->SetValue(20);
        ClickStrip(form, 0);
        EXPECT_DOUBLE_EQ(form.edOdds->Value(), 20);
    }
}

TEST_F(SingleBetDialogTest, InPlayDisablesTakeSPButKeepsTheRecordsChoice)
{
    SKIP_WITHOUT_RACE();
    // A positive delay marks the market as in play, where the starting price option can no longer
    // be chosen.
    Grid.SetInplayDelay(5);
    QString bet = Record(Id(0), 3.0, 10, btBack, bpSP);
    TDialogDriver driver;
    // Both flags start at the opposite of the expected result, so a driver that never ran would
    // fail the test.
    bool checked = false;
    bool enabled = true;
    // The button's state is copied out here because the form is gone by the time the call returns.
    driver.Then<TSingleBetConfirmForm>([&](TSingleBetConfirmForm* form) {
        checked = form->rbTakeSP->isChecked();
        enabled = form->rbTakeSP->isEnabled();
        QTest::mouseClick(form->btnSubmit, Qt::LeftButton);
    });
    EXPECT_TRUE(ShowSingleBetConfirm(
        Settings.get(), nullptr, &Grid, 0, QString(), Name(0), false, bet, false, false));
    EXPECT_TRUE(driver.Finished());
    EXPECT_TRUE(checked);
    EXPECT_FALSE(enabled);
    TPlaceInstruction saved;
    ASSERT_TRUE(DecodePlaceInstruction(bet, saved));
    // Being disabled does not clear the choice: the record keeps the persistence it came with.
    EXPECT_EQ(saved.Persistence, bpSP);
    EXPECT_FALSE(Grid.InWhatIf());
}

TEST_F(SingleBetDialogTest, SubmitWritesTheEditedRecordBackWithItsCategory)
{
    SKIP_WITHOUT_RACE();
    QString bet = EncodePlaceInstruction(Id(1), btLay, bpIP, 6.0, 4, 0, bcE, 0);
    bool whatIfWhileOpen = false;
    // A zero timer fires once the dialog runs its own event loop, so the lambda finds it as the
    // active modal widget.
    QTimer::singleShot(0, [&] {
        auto* form = qobject_cast<TSingleBetConfirmForm*>(QApplication::activeModalWidget());
        ASSERT_TRUE(form);
        whatIfWhileOpen = Grid.InWhatIf();
        Retype(form->edStake, QStringLiteral("12.5"));
        // Return in the stake field submits, so no click on the button is needed.
        QTest::keyClick(form->edStake->Edit1(), Qt::Key_Return);
    });
    EXPECT_TRUE(ShowSingleBetConfirm(
        Settings.get(), nullptr, &Grid, 1, QString(), Name(1), false, bet, false, false));
    EXPECT_TRUE(whatIfWhileOpen);
    EXPECT_FALSE(Grid.InWhatIf());
    // Whole strings are compared: the size goes from 4 to 12.5 while side, persistence, price and
    // category stay as they were.
    EXPECT_EQ(bet, EncodePlaceInstruction(Id(1), btLay, bpIP, 6.0, 12.5, 0, bcE, 0));
}

TEST_F(SingleBetDialogTest, AnUndecodableRecordKeepsTheDesignedValues)
{
    SKIP_WITHOUT_RACE();
    TSingleBetConfirmForm form(nullptr, Settings.get());
    form.SetMarketView(&Grid);
    // Three fields do not make up a bet record, so decoding fails and nothing is taken from it.
    form.LoadBet(QString(), QString(), QStringLiteral("1;2;3"));
    EXPECT_DOUBLE_EQ(form.edOdds->Value(), 100);
    EXPECT_DOUBLE_EQ(form.edStake->Value(), 0);
    EXPECT_TRUE(form.rbCancel->isChecked());
    EXPECT_FALSE(form.btnSubmit->isEnabled());
    // Without a record there is no runner to look up, so the strip stays empty.
    EXPECT_EQ(form.plSelection->ItemCount(), 0);
}

TEST_F(SingleBetDialogTest, StripFollowsTheOption)
{
    SKIP_WITHOUT_RACE();
    // Built before the option changes: the form reads it on construction, so this one keeps its
    // strip.
    TSingleBetConfirmForm shown(nullptr, Settings.get());
    AppOptions().SetShowSingleBetDlgPriceData(false);
    TSingleBetConfirmForm hidden(nullptr, Settings.get());
    EXPECT_TRUE(shown.SelectionStripVisible());
    EXPECT_FALSE(hidden.SelectionStripVisible());
    // Hiding the strip shrinks the form by the strip's height plus the one layout gap that went
    // with it.
    EXPECT_EQ(shown.height() - hidden.height(),
        shown.plSelection->height() + shown.layout()->spacing());
    hidden.SetSelectionStripVisible(true);
    EXPECT_EQ(hidden.height(), shown.height());
    // Showing a strip that is already visible must not add its height a second time.
    hidden.SetSelectionStripVisible(true);
    EXPECT_EQ(hidden.height(), shown.height());
}

} // namespace
