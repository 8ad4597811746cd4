/*
 * Checks the dialog that places a back and a lay on one runner as a single trade. One side leads:
 * its price can move the other side's odds by an offset counted in price steps, and smart bets set
 * the other stake so that win and lose come out equal. Tests of the fields use Open, which loads
 * two records into a shown form; tests of the returned values call ShowDualBetConfirm and act from
 * a zero timer.
 */
#include "bet_dialog_fixture.h"

#include <model/app_options.h>
#include <model/betting_math.h>
#include <model/contender.h>
#include <model/exception.h>
#include <tests/ui/support/dialog_driver_fixture.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_float_edit.h>
#include <ui/controls/fr_int_edit.h>
#include <ui/trading/fm_dual_bet_confirm.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

// Sets the options that the dialog takes its start state from. A test that needs another state
// changes the option before it opens the form.
class DualBetDialogTest : public BetDialogTest {
protected:
    void SetUp() override
    {
        BetDialogTest::SetUp();
        TOptions& options = AppOptions();
        options.SetManualSmartBets(true);
        options.SetLockOffset(true);
        options.SetManualOffset(25);
        options.SetPlaceBetsConsecutively(false);
        options.SetConsecutivelyOption(tcPlaceLayIfBackMatched);
        options.SetShowDualBetDlgPriceData(true);
    }
    // A dialog on runner `row` with a back and a lay record, shown.
    std::unique_ptr<TDualBetConfirmForm> Open(int row, bool layIsPrimary, double backOdds = 3.0,
        double backStake = 10, double layOdds = 2.5, double layStake = 12)
    {
        auto form = std::make_unique<TDualBetConfirmForm>(nullptr, Settings.get());
        form->SetMarketView(&Grid);
        form->SetPrimaryBet(layIsPrimary ? btLay : btBack);
        // LoadBets takes the lay record before the back record; ShowDualBetConfirm takes them the
        // other way round.
        form->LoadBets(QString(), Name(row), 1, false, layIsPrimary,
            Record(Id(row), layOdds, layStake, btLay), Record(Id(row), backOdds, backStake, btBack));
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        return form;
    }
};

// Between 2 and 3 a price step is 0.02, so 25 steps below 3.0 is 3.0 - 25 * 0.02 = 2.5. The hedged
// lay stake is 10 * 3.0 / 2.5 = 12.
TEST_F(DualBetDialogTest, ABackPriceSetsTheLayPriceTheOffsetBelowWithAHedgedStake)
{
    SKIP_WITHOUT_RACE();
    auto form = Open(1, false, 4.0, 10, 3.0, 5);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Dual Bet Confirmation"));
    form->PriceClicked(btBack, 3.0);
    EXPECT_DOUBLE_EQ(form->edBackOdds->Value(), 3.0);
    EXPECT_DOUBLE_EQ(form->edLayOdds->Value(), 2.5);
    EXPECT_DOUBLE_EQ(form->edLayStake->Value(), 12);
    EXPECT_EQ(form->lbBackProfit->text(), QStringLiteral("\u00A320.00"));
    EXPECT_EQ(form->lbBackPayout->text(), QStringLiteral("-\u00A310.00"));
    // On the lay side the payout label holds the result on a win, -12 * (2.5 - 1) = -18, and the
    // profit label the result on a loss. The totals are therefore 20 - 18 = 2 and -10 + 12 = 2.
    EXPECT_EQ(form->lbLayPayout->text(), QStringLiteral("-\u00A318.00"));
    EXPECT_EQ(form->lbLayProfit->text(), QStringLiteral("\u00A312.00"));
    EXPECT_EQ(form->lbTotalPLW->text(), QStringLiteral("\u00A32.00"));
    EXPECT_EQ(form->lbTotalPLL->text(), QStringLiteral("\u00A32.00"));
    EXPECT_FALSE(form->lbTotalPLP->isVisible());
    // Both proposed bets in the grid and in the strip, the same result in
    // each.
    double pl = 0, ifWin = 0, ifPlace = 0, ifLose = 0;
    ASSERT_TRUE(Grid.GetWhatIfPL(Id(1), 0, pl, ifWin, ifPlace, ifLose));
    double stripPL = 0;
    ASSERT_TRUE(form->plSelection->GetWhatIfPL(Id(1), 0, stripPL, ifWin, ifPlace, ifLose));
    EXPECT_NEAR(pl, stripPL, 0.001);

    // A real click on the best lay price of the strip: the back price
    // follows the offset above it.
    const TContender* runner = Grid.GetItem(1);
    ASSERT_GT(runner->LayItemCount(), 0);
    const double bestLay = runner->LayPrices().front().BFOdds;
    ClickStrip(*form, BestLayCol(*form));
    EXPECT_EQ(form->PrimaryBet(), btLay);
    EXPECT_DOUBLE_EQ(form->edLayOdds->Value(), bestLay);
    EXPECT_DOUBLE_EQ(form->edBackOdds->Value(), std::min(1000.0, MoveOddsUp(25, bestLay)));
    // The clicked lay side now leads, so its stake of 12 stays and the back stake is worked out
    // from it.
    EXPECT_DOUBLE_EQ(form->edBackStake->Value(),
        CalcHedgeBackStake(12, bestLay, form->edBackOdds->Value()));
}

TEST_F(DualBetDialogTest, WithoutLockOffsetOnlyAStripClickKeepsThePricesApart)
{
    SKIP_WITHOUT_RACE();
    AppOptions().SetLockOffset(false);
    auto form = Open(1, false);
    EXPECT_FALSE(form->chkLockOffset->isChecked());
    EXPECT_FALSE(form->edOffset->isEnabled());
    // With the lock off, typed odds leave the other price alone, but the other stake still
    // follows: 10 * 3.5 / 2.5 = 14.
    Retype(form->edBackOdds, QStringLiteral("3.5"));
    EXPECT_DOUBLE_EQ(form->edLayOdds->Value(), 2.5);
    // The stakes stay hedged.
    EXPECT_DOUBLE_EQ(form->edLayStake->Value(), 14);
    form->PriceClicked(btBack, 3.0);
    EXPECT_DOUBLE_EQ(form->edLayOdds->Value(), 2.5);
    // A strip click applies the offset even when unlocked: from a lay of 2.0 the back goes 25
    // steps of 0.02 up, to 2.5.
    form->PriceClicked(btLay, 2.0);
    EXPECT_DOUBLE_EQ(form->edBackOdds->Value(), MoveOddsUp(25, 2.0));

    // Locking it is kept for the next trade and puts the follower the
    // offset away at once.
    ClickCheckBoxThroughWindow(form->chkLockOffset);
    EXPECT_TRUE(AppOptions().LockOffset());
    EXPECT_TRUE(form->edOffset->isEnabled());
    // The lay side was clicked last, so the back price follows it: 2.0 + 2 * 0.02 = 2.04. From 3 a
    // step is 0.05, so a lay of 3 gives 3 + 2 * 0.05 = 3.1.
    Retype(form->edOffset, QStringLiteral("2"));
    EXPECT_DOUBLE_EQ(form->edBackOdds->Value(), 2.04);
    Retype(form->edLayOdds, QStringLiteral("3"));
    EXPECT_DOUBLE_EQ(form->edBackOdds->Value(), 3.1);
    // Smart bets switched off for this trade only.
    ClickCheckBoxThroughWindow(form->chkSmartBets);
    EXPECT_TRUE(AppOptions().ManualSmartBets());
    const double backStake = form->edBackStake->Value();
    Retype(form->edLayStake, QStringLiteral("50"));
    EXPECT_DOUBLE_EQ(form->edBackStake->Value(), backStake);
    ClickCheckBoxThroughWindow(form->chkLockOffset);
    EXPECT_FALSE(AppOptions().LockOffset());
}

TEST_F(DualBetDialogTest, TheClickedSideGoesFirstAndTheWaitingBetIsMarked)
{
    SKIP_WITHOUT_RACE();
    // With this setting the order depends on the primary side: the primary bet goes first and the
    // opposite one waits.
    AppOptions().SetConsecutivelyOption(tcPlaceOppositeIfMatched);
    for (const bool layIsPrimary : {true, false}) {
        SCOPED_TRACE(layIsPrimary);
        auto form = Open(2, layIsPrimary);
        EXPECT_EQ(form->rbPlaceBackIfMatched->isChecked(), layIsPrimary);
        EXPECT_EQ(form->rbPlaceLayIfMatched->isChecked(), !layIsPrimary);
        // The order buttons show the choice but stay disabled until consecutive placing is ticked.
        // The second round checks this again, so the tick made in the first must not carry over.
        EXPECT_FALSE(form->rbPlaceBackIfMatched->isEnabled());
        EXPECT_FALSE(form->lbContender->font().underline());
        EXPECT_FALSE(form->lbContender2->font().underline());
        ClickCheckBoxThroughWindow(form->chkPlaceConsecutively);
        EXPECT_TRUE(form->rbPlaceBackIfMatched->isEnabled());
        // The underline marks the bet that waits: lbContender belongs to the back and lbContender2
        // to the lay.
        EXPECT_EQ(form->lbContender->font().underline(), layIsPrimary);
        EXPECT_EQ(form->lbContender2->font().underline(), !layIsPrimary);
    }
    auto form = Open(2, true);
    ClickCheckBoxThroughWindow(form->chkPlaceConsecutively);
    // The click goes 8 pixels in from the left edge, since the centre of a wide button can lie
    // past the end of its label.
    QTest::mouseClick(form->rbPlaceLayIfMatched, Qt::LeftButton, Qt::NoModifier, QPoint(8, form->rbPlaceLayIfMatched->height() / 2));
    EXPECT_TRUE(form->rbPlaceLayIfMatched->isChecked());
    EXPECT_FALSE(form->lbContender->font().underline());
    EXPECT_TRUE(form->lbContender2->font().underline());
    ClickCheckBoxThroughWindow(form->chkPlaceConsecutively);
    EXPECT_FALSE(form->lbContender2->font().underline());
}

TEST_F(DualBetDialogTest, TheRepeatCountTakesOneToFiveHundredWhenRepeating)
{
    SKIP_WITHOUT_RACE();
    auto form = Open(0, false);
    EXPECT_FALSE(form->edRepeatCount->isEnabled());
    ClickCheckBoxThroughWindow(form->chkRepeatOnSuccess);
    EXPECT_TRUE(form->edRepeatCount->isEnabled());
    // Values outside 1 to 500 are pulled to the nearer end: 600 becomes 500 and 0 becomes 1, while
    // 37 stays.
    for (const auto& [typed, value] : {std::pair {"600", 500}, {"0", 1}, {"37", 37}}) {
        Retype(form->edRepeatCount, QString::fromLatin1(typed));
        EXPECT_EQ(form->edRepeatCount->Value(), value) << typed;
    }
    ClickCheckBoxThroughWindow(form->chkRepeatOnSuccess);
    EXPECT_FALSE(form->edRepeatCount->isEnabled());
}

TEST_F(DualBetDialogTest, RecordsOfDifferentRunnersAreRefusedBeforeShowing)
{
    SKIP_WITHOUT_RACE();
    struct TCase {
        qint32 LayId;
        double LayHandicap;
        QString Message;
    };
    // The first case differs from the back record in the runner's id and the second in the
    // handicap alone, so each has its own message.
    const TCase cases[] = {
        {Id(1), 0, DifferentSelectionIdsText},
        {Id(0), 0.5, DifferentSubeventIdsText},
    };
    for (const TCase& c : cases) {
        QString back = Record(Id(0), 3.0, 10, btBack);
        QString lay = EncodePlaceInstruction(c.LayId, btLay, bpNone, 2.5, 12, c.LayHandicap, bcE, 0);
        const QString backBefore = back;
        const QString layBefore = lay;
        bool consecutively = true;
        TTradeConsecutively option = tcPlaceOppositeIfMatched;
        bool repeat = true;
        int count = 7;
        bool shown = false;
        // Acts only if a dialog opens after all: it notes that and closes it, so that the call can
        // return.
        QTimer::singleShot(0, [&] {
            if (auto* form = QApplication::activeModalWidget()) {
                shown = true;
                form->close();
            }
        });
        try {
            ShowDualBetConfirm(Settings.get(), nullptr, &Grid, 0, QString(), Name(0), false, false,
                back, lay, consecutively, option, repeat, count);
            ADD_FAILURE() << "no exception for " << c.Message.toStdString();
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.Message);
        }
        // Lets the timer fire if the exception came before any event loop ran. Its lambda holds
        // shown by reference, so it has to run before this round ends.
        QTest::qWait(0);
        EXPECT_FALSE(shown);
        EXPECT_EQ(back, backBefore);
        EXPECT_EQ(lay, layBefore);
        EXPECT_TRUE(consecutively);
        EXPECT_EQ(option, tcPlaceOppositeIfMatched);
        EXPECT_TRUE(repeat);
        EXPECT_EQ(count, 7);
        EXPECT_FALSE(Grid.InWhatIf());
    }
}

TEST_F(DualBetDialogTest, OkReturnsBothRecordsAndTheTradeOptions)
{
    SKIP_WITHOUT_RACE();
    // With an in-play delay on the market rbTakeSP has to be disabled, which the timer step reads
    // while the dialog is open.
    Grid.SetInplayDelay(5);
    // The dialog starts from this option, so consecutively comes back true although false is
    // passed in and the box is not clicked.
    AppOptions().SetPlaceBetsConsecutively(true);
    for (const bool layFirst : {false, true}) {
        SCOPED_TRACE(layFirst);
        QString back = Record(Id(3), 3.0, 10, btBack, bpIP);
        QString lay = Record(Id(3), 2.5, 12, btLay, bpIP);
        bool consecutively = false;
        TTradeConsecutively option = tcPlaceOppositeIfMatched;
        bool repeat = false;
        int count = 3;
        bool takeSPEnabled = true;
        QTimer::singleShot(0, [&] {
            auto* form = qobject_cast<TDualBetConfirmForm*>(QApplication::activeModalWidget());
            ASSERT_TRUE(form);
            takeSPEnabled = form->rbTakeSP->isEnabled();
            // The button names the bet that waits, so placing the lay first means choosing the one
            // for the back.
            TRadioButtonEx* order = layFirst ? form->rbPlaceBackIfMatched : form->rbPlaceLayIfMatched;
            QTest::mouseClick(order, Qt::LeftButton, Qt::NoModifier, QPoint(8, order->height() / 2));
            ClickCheckBoxThroughWindow(form->chkRepeatOnSuccess);
            Retype(form->edRepeatCount, QStringLiteral("4"));
            // The lay stake follows the new back stake: 20 * 3.0 / 2.5 = 24.
            Retype(form->edBackStake, QStringLiteral("20"));
            QTest::mouseClick(form->btnSubmit, Qt::LeftButton);
        });
        ASSERT_TRUE(ShowDualBetConfirm(Settings.get(), nullptr, &Grid, 3, QString(), Name(3), false,
            false, back, lay, consecutively, option, repeat, count));
        EXPECT_FALSE(takeSPEnabled);
        EXPECT_EQ(back, Record(Id(3), 3.0, 20, btBack, bpIP));
        EXPECT_EQ(lay, Record(Id(3), 2.5, 24, btLay, bpIP));
        EXPECT_TRUE(consecutively);
        EXPECT_EQ(option, layFirst ? tcPlaceBackIfLayMatched : tcPlaceLayIfBackMatched);
        EXPECT_TRUE(repeat);
        EXPECT_EQ(count, 4);
        EXPECT_FALSE(Grid.InWhatIf());
    }
}

TEST_F(DualBetDialogTest, EachWayShowsThePlacedColumnBetweenWinAndLose)
{
    SKIP_WITHOUT_RACE();
    // The divisor and the number of winners are set before Open, so the form finds an each-way
    // market when it loads. The stakes passed are already hedged: 10 * 5.0 / 4.0 = 12.5.
    Grid.SetEachWayDivisor(4);
    Grid.SetNumberOfWinners(3);
    auto form = Open(2, false, 5.0, 10, 4.0, 12.5);
    EXPECT_TRUE(form->EachWay());
    EXPECT_TRUE(form->lbTotalPLP->isVisible());
    EXPECT_LT(form->lbPLIfWinHeader->x(), form->lbPLIfPlaceHeader->x());
    EXPECT_LT(form->lbPLIfPlaceHeader->x(), form->lbPLIfLoseHeader->x());
    EXPECT_EQ(form->lbBackPLIfPlace->x(), form->lbPLIfPlaceHeader->x());
    // A lay gains when the runner loses, so lbLayProfit stands in the lose column.
    EXPECT_EQ(form->lbLayProfit->x(), form->lbPLIfLoseHeader->x());
    EXPECT_EQ(form->lbTotalPLL->x(), form->lbPLIfLoseHeader->x());
    const TEachWayBetPL back = CalcEachWayBetPL(btBack, 5.0, 10, 4);
    const TEachWayBetPL lay = CalcEachWayBetPL(btLay, 4.0, 12.5, 4);
    EXPECT_EQ(form->lbBackPLIfPlace->text().remove(QChar(0xA3)).toDouble(), back.PLIfPlaced);
    // Half a penny is allowed for the rounding of the label's text.
    EXPECT_NEAR(form->lbTotalPLP->text().remove(QChar(0xA3)).toDouble(),
        back.PLIfPlaced + lay.PLIfPlaced, 0.005);
}

} // namespace
