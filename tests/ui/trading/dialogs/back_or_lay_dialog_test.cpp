/*
 * Checks the dialog that offers a back and a lay bet on one runner side by side and places one of
 * them. A test either fills a form directly, calling SetMarketView before LoadBet, and reads its
 * editors and labels, or runs the whole dialog through ShowBackOrLayConfirm. That call returns
 * only once the dialog has closed, so the key presses are queued on a TDialogDriver beforehand.
 * The two records go in by reference and carry the outcome back: the placed side is written, the
 * other emptied, and a cancelled dialog changes neither.
 */
#include "bet_dialog_fixture.h"

#include <tests/ui/support/dialog_driver_fixture.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_float_edit.h>
#include <ui/trading/fm_back_or_lay_confirm.h>
#include <ui/trading/trading_hooks.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

using BackOrLayDialogTest = BetDialogTest;

// One record fills both sides: the given side keeps its odds, the other gets the next tick and the
// same stake. A back at 2.0 gives a lay at 2.02, and a lay at 3.0 gives a back at 2.98.
TEST_F(BackOrLayDialogTest, TheOtherSideIsOneTickAway)
{
    SKIP_WITHOUT_RACE();
    {
        TBackOrLayConfirmForm form(nullptr);
        form.SetMarketView(&Grid);
        form.LoadBet(QString(), Name(0), Record(Id(0), 2.0, 10, btBack), QString());
        EXPECT_DOUBLE_EQ(form.edBackOdds->Value(), 2.0);
        EXPECT_DOUBLE_EQ(form.edBackStake->Value(), 10);
        EXPECT_DOUBLE_EQ(form.edLayOdds->Value(), 2.02);
        EXPECT_DOUBLE_EQ(form.edLayStake->Value(), 10);
        // The profit labels show the result if the runner wins, the payout labels the result if it
        // loses. Backing 10 at 2.0 wins 10 * (2.0 - 1) = 10.00 or loses the stake; laying 10 at
        // 2.02 loses 10 * 1.02 = 10.20 or wins the stake.
        EXPECT_EQ(form.lbBackProfit->text(), QStringLiteral("\u00A310.00"));
        EXPECT_EQ(form.lbBackPayout->text(), QStringLiteral("-\u00A310.00"));
        EXPECT_EQ(form.lbLayProfit->text(), QStringLiteral("-\u00A310.20"));
        EXPECT_EQ(form.lbLayPayout->text(), QStringLiteral("\u00A310.00"));
        EXPECT_TRUE(form.lbBackPLIfPlace->isHidden());
        // No what-if bets from this dialog.
        EXPECT_FALSE(Grid.InWhatIf());
    }
    TBackOrLayConfirmForm form(nullptr);
    form.SetMarketView(&Grid);
    // Here the back record is the empty one, so the lay record is the source, and its bpIP must
    // come up as the checked rbKeep.
    form.LoadBet(QString(), Name(0), QString(), Record(Id(0), 3.0, 7, btLay, bpIP));
    EXPECT_DOUBLE_EQ(form.edBackOdds->Value(), 2.98);
    EXPECT_DOUBLE_EQ(form.edLayOdds->Value(), 3.0);
    EXPECT_DOUBLE_EQ(form.edBackStake->Value(), 7);
    EXPECT_TRUE(form.rbKeep->isChecked());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Back or Lay Confirmation"));
    EXPECT_EQ(form.btnSubmit->text(), QStringLiteral("&Back (F)"));
    EXPECT_EQ(form.btnHelp->text(), QStringLiteral("&Lay (G)"));
}

TEST_F(BackOrLayDialogTest, GPlacesTheLayBetAndFTheBackBet)
{
    SKIP_WITHOUT_RACE();
    struct TCase {
        Qt::Key Key;
        bool Back;
    };
    for (const TCase& c : {TCase {Qt::Key_G, false}, TCase {Qt::Key_F, true}}) {
        // The record goes in with bcLoC and a last value of 5. Whichever side is placed must come
        // out with bcE and 0, so neither value is carried over.
        QString back = EncodePlaceInstruction(Id(1), btBack, bpNone, 2.0, 10, 0, bcLoC, 5);
        QString lay;
        TDialogDriver driver;
        driver.Then<TBackOrLayConfirmForm>([&](TBackOrLayConfirmForm* form) {
            // The key is the dialog's even while a number edit has the focus.
            form->edBackStake->Edit1()->setFocus();
            QTest::keyClick(form->edBackStake->Edit1(), c.Key);
        });
        EXPECT_TRUE(ShowBackOrLayConfirm(nullptr, &Grid, 1, QString(), Name(1), false, back, lay));
        EXPECT_TRUE(driver.Finished());
        EXPECT_EQ(driver.Stray(), 0);
        // With G the back record is emptied although it was the one that filled the dialog, so the
        // caller is left with exactly one bet.
        if (c.Back) {
            EXPECT_EQ(lay, QString());
            EXPECT_EQ(back, EncodePlaceInstruction(Id(1), btBack, bpNone, 2.0, 10, 0, bcE, 0));
        } else {
            EXPECT_EQ(back, QString());
            EXPECT_EQ(lay, EncodePlaceInstruction(Id(1), btLay, bpNone, 2.02, 10, 0, bcE, 0));
            TPlaceInstruction saved;
            ASSERT_TRUE(DecodePlaceInstruction(lay, saved));
            EXPECT_EQ(saved.Category, bcE);
        }
    }
}

TEST_F(BackOrLayDialogTest, EscapeLeavesBothRecords)
{
    SKIP_WITHOUT_RACE();
    const QString backBefore = Record(Id(2), 4.0, 3, btBack);
    // Text that does not decode shows that the caller's string is left alone, not parsed and
    // encoded again.
    const QString layBefore = QStringLiteral("not a record");
    QString back = backBefore;
    QString lay = layBefore;
    TDialogDriver driver;
    driver.Then<TBackOrLayConfirmForm>([&](TBackOrLayConfirmForm* form) {
        form->edLayOdds->SetValue(9);
        QTest::keyClick(form, Qt::Key_Escape);
    });
    EXPECT_FALSE(ShowBackOrLayConfirm(nullptr, &Grid, 2, QString(), Name(2), false, back, lay));
    EXPECT_EQ(back, backBefore);
    EXPECT_EQ(lay, layBefore);
}

TEST_F(BackOrLayDialogTest, CancelShortCutsAreForwardedAndTheDialogStays)
{
    SKIP_WITHOUT_RACE();
    QWidget mainWindow;
    auto* cancelAll = new QAction(QStringLiteral("Cancel all"), &mainWindow);
    cancelAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    auto* cancelFirst = new QAction(QStringLiteral("Cancel back first"), &mainWindow);
    cancelFirst->setShortcut(QKeySequence(Qt::Key_1));
    mainWindow.addAction(cancelAll);
    int cancelled = 0;
    QObject::connect(cancelAll, &QAction::triggered, [&] { ++cancelled; });
    // The source captures the local actions by reference, so it has to be reset before this test
    // returns. cancelFirst belongs to no window's action list, yet it counts among the two
    // forwarded actions, as the list comes from this source.
    SetCancelActionsSource([&] { return QList<QAction*> {cancelFirst, cancelAll}; });

    QString back = Record(Id(0), 2.0, 10, btBack);
    QString lay;
    bool stillOpen = false;
    int forwarded = 0;
    TDialogDriver driver;
    driver.Then<TBackOrLayConfirmForm>([&](TBackOrLayConfirmForm* form) {
        forwarded = static_cast<int>(form->ForwardedActions().size());
        QTest::keyClick(form, Qt::Key_K, Qt::ControlModifier);
        // Visibility is read between the two key presses, since after Escape it could no longer
        // show whether Ctrl+K had closed the dialog.
        stillOpen = form->isVisible();
        QTest::keyClick(form, Qt::Key_Escape);
    });
    const bool result = ShowBackOrLayConfirm(nullptr, &Grid, 0, QString(), Name(0), false, back, lay);
    SetCancelActionsSource({});
    EXPECT_FALSE(result);
    EXPECT_EQ(forwarded, 2);
    EXPECT_EQ(cancelled, 1);
    EXPECT_TRUE(stillOpen);
}

TEST_F(BackOrLayDialogTest, StripClicksSetTheirSide)
{
    SKIP_WITHOUT_RACE();
    const TContender* runner = Grid.GetItem(3);
    TBackOrLayConfirmForm form(nullptr);
    form.SetMarketView(&Grid);
    // Odds of 50 are loaded so that a click on the lay column can be seen to leave the back side
    // as it was.
    form.LoadBet(QString(), Name(3), Record(Id(3), 50, 10, btBack), QString());
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ClickStrip(form, BestLayCol(form));
    EXPECT_DOUBLE_EQ(form.edLayOdds->Value(), runner->LayPrices().front().BFOdds);
    EXPECT_DOUBLE_EQ(form.edBackOdds->Value(), 50);
    ClickStrip(form, BestBackCol(form));
    // The best back price is the last entry of BackPrices, while the best lay price is the first
    // of LayPrices.
    EXPECT_DOUBLE_EQ(form.edBackOdds->Value(), runner->BackPrices().back().BFOdds);
}

} // namespace
