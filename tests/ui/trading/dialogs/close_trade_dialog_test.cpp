/*
 * Checks the dialog that closes a trade: the open bets it lists, the win and lose results before
 * and after the close, and the record it hands back. The fixture builds a pair of bets on the
 * first runner and a separate pending bet, and Closing encodes the lay that closes the pair.
 * LoadBet takes these together, and the list, the labels and the smart stake follow from them. The
 * first tests drive a form directly, while the last runs the modal call with a timer acting as the
 * user.
 */
#include "bet_dialog_fixture.h"

#include <model/app_options.h>
#include <model/bets.h>
#include <model/contender.h>
#include <model/trading_pair.h>
#include <tests/ui/support/dialog_driver_fixture.h>
#include <ui/controls/color_helpers.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_float_edit.h>
#include <ui/trading/fm_stop_loss_confirm.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

namespace {

// A pair whose matched bets make 5 if the runner wins and -3 if it loses
// (back 4 at 2.5, lay 1 at 2.0), with an unmatched back bet of 10 at 3.0.
class CloseTradeDialogTest : public BetDialogTest {
protected:
    // Both options are set off, so a test turns on just what it needs. The pair is filled only
    // with a race loaded, since Id(0) reads the first row of the grid.
    void SetUp() override
    {
        BetDialogTest::SetUp();
        AppOptions().SetSLSmartBets(false);
        AppOptions().SetShowStopLossDlgPriceData(false);
        if (!HaveRace())
            return;
        AddSingleBet(*Pair.BackBets().Add(), QStringLiteral("1"), true, TRecordedRace::MarketId,
            Id(0), 0, 2.5, 4, btBack);
        AddSingleBet(*Pair.BackBets().Add(), QStringLiteral("2"), false, TRecordedRace::MarketId,
            Id(0), 0, 3.0, 10, btBack);
        AddSingleBet(*Pair.LayBets().Add(), QStringLiteral("3"), true, TRecordedRace::MarketId,
            Id(0), 0, 2.0, 1, btLay);
        Pending.SetContenderId(Id(0));
        Pending.SetOdds(2.2);
        Pending.SetStake(6);
        Pending.SetBidType(btLay);
    }
    // A lay, because the pair's result is better if the runner wins. bpIP is not Record's default,
    // so a persistence lost on the way would show.
    QString Closing(double odds, double stake) const { return Record(Id(0), odds, stake, btLay, bpIP); }

    TTradingPair Pair;
    TPendingBet Pending;
};

TEST_F(CloseTradeDialogTest, ListsTheBetsItCancelsAndTheResultOfTheClose)
{
    SKIP_WITHOUT_RACE();
    TStopLossConfirmForm form(nullptr, Settings.get());
    form.SetMarketView(&Grid);
    form.LoadBet(QString(), Name(0), Closing(2.0, 4), &Pair, &Pending);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("\"Close Trade\" Confirmation"));
    // The form is not shown here, so isVisible() would be false in any case; isVisibleTo tells
    // whether the strip would appear with the form.
    EXPECT_FALSE(form.plSelection->isVisibleTo(&form));

    QTreeWidget* list = form.ListView1;
    // The two matched bets are left out: the unmatched back comes first, then the pending lay.
    ASSERT_EQ(list->topLevelItemCount(), 2);
    const QStringList heads = {QStringLiteral("Contender"), QStringLiteral("Odds"),
        QStringLiteral("Stake"), QStringLiteral("Bid Type"), QStringLiteral("Status")};
    const int widths[] = {120, 60, 60, 60, 100};
    for (int col = 0; col < 5; ++col) {
        EXPECT_EQ(list->headerItem()->text(col), heads[col]);
        EXPECT_EQ(list->columnWidth(col), widths[col]);
    }
    const QStringList unmatched
        = {Name(0), QStringLiteral("3"), QStringLiteral("\u00A310"), QStringLiteral("Back"), QStringLiteral("unmatched")};
    const QStringList pending
        = {Name(0), QStringLiteral("2.2"), QStringLiteral("\u00A36"), QStringLiteral("Lay"), QStringLiteral("pending")};
    for (int col = 0; col < 5; ++col) {
        EXPECT_EQ(list->topLevelItem(0)->text(col), unmatched[col]);
        EXPECT_EQ(list->topLevelItem(1)->text(col), pending[col]);
    }
    EXPECT_EQ(list->topLevelItem(1)->data(0, Qt::UserRole).toInt(), PendingBetRowTag);
    // Drawn: odds and stake bold, underlined only in the pending row.
    const QAbstractItemModel* model = list->model();
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 5; ++col) {
            const QFont font = TBetsToCancelDelegate::CellFont(model->index(row, col), list->font());
            EXPECT_EQ(font.underline(), row == 1 && (col == 1 || col == 2)) << row << col;
            // Columns 0 to 2 are bold, so the contender's name is bold as well as the odds and
            // stake.
            EXPECT_EQ(font.bold(), col <= 2) << row << col;
        }
    const auto* delegate = qobject_cast<TBetsToCancelDelegate*>(list->itemDelegate());
    ASSERT_TRUE(delegate);
    // Row 0 is a back and row 1 a lay, and each takes the colour the settings give to its side.
    EXPECT_EQ(ToTColor(delegate->CellBackground(model->index(0, 1), list->palette())), Settings->FBackColor);
    EXPECT_EQ(ToTColor(delegate->CellBackground(model->index(1, 3), list->palette())), Settings->FLayColor);

    // Laying 4 at 2.0 loses 4 * (2.0 - 1) = 4 on a win and gains 4 on a loss. With the pair's 5
    // and -3 this makes 5 - 4 = 1 and -3 + 4 = 1. The unmatched and pending bets play no part in
    // these sums.
    EXPECT_EQ(form.lbProfit->text(), QStringLiteral("-\u00A34.00"));
    EXPECT_EQ(form.lbPayout->text(), QStringLiteral("\u00A34.00"));
    EXPECT_EQ(form.lbCurrPLIfWin->text(), QStringLiteral("\u00A35.00"));
    EXPECT_EQ(form.lbCurrPLIfLose->text(), QStringLiteral("-\u00A33.00"));
    EXPECT_EQ(form.lbTotalPLW->text(), QStringLiteral("\u00A31.00"));
    EXPECT_EQ(form.lbTotalPLL->text(), QStringLiteral("\u00A31.00"));
    EXPECT_EQ(ToTColor(form.Panel1->palette().color(QPalette::Window)), Settings->FLayColor);
    EXPECT_TRUE(Grid.InWhatIf());
}

// The smart stake s makes both outcomes equal: 5 - s * (odds - 1) = -3 + s, which gives s = 8 /
// odds.
TEST_F(CloseTradeDialogTest, SmartBetsTakesThePairsStakeForTheNewOdds)
{
    SKIP_WITHOUT_RACE();
    TStopLossConfirmForm form(nullptr, Settings.get());
    form.SetMarketView(&Grid);
    form.LoadBet(QString(), Name(0), Closing(2.0, 4), &Pair, nullptr);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ASSERT_EQ(form.ListView1->topLevelItemCount(), 1);

    // Off: the stake stays.
    Retype(form.edOdds, QStringLiteral("2.5"));
    EXPECT_DOUBLE_EQ(form.edStake->Value(), 4);
    // The loss still follows the odds: 4 * (2.5 - 1) = 6.
    EXPECT_EQ(form.lbProfit->text(), QStringLiteral("-\u00A36.00"));

    // Ticking the box stores the option and sets the stake at once, with no further edit: 8 / 2.5
    // = 3.2.
    ClickCheckBoxThroughWindow(form.chkSmartBets);
    EXPECT_TRUE(AppOptions().SLSmartBets());
    double stake = 0;
    ASSERT_TRUE(Pair.GetStopLossLayBet(2.5, stake));
    EXPECT_DOUBLE_EQ(form.edStake->Value(), stake);
    EXPECT_DOUBLE_EQ(stake, 3.2);
    Retype(form.edOdds, QStringLiteral("3.2"));
    // 8 / 3.2 = 2.5, which leaves 5 - 2.5 * 2.2 = -0.5 on a win and -3 + 2.5 = -0.5 on a loss.
    EXPECT_DOUBLE_EQ(form.edStake->Value(), 2.5);
    // Both outcomes equal after a smart close.
    EXPECT_EQ(form.lbTotalPLW->text(), form.lbTotalPLL->text());

    ClickCheckBoxThroughWindow(form.chkSmartBets);
    EXPECT_FALSE(AppOptions().SLSmartBets());

    // Loaded with the option on, the smart stake applies at once.
    AppOptions().SetSLSmartBets(true);
    TStopLossConfirmForm second(nullptr, Settings.get());
    second.SetMarketView(&Grid);
    second.LoadBet(QString(), Name(0), Closing(4.0, 9), &Pair, nullptr);
    EXPECT_TRUE(second.chkSmartBets->isChecked());
    // 8 / 4.0 = 2 replaces the 9 of the record.
    EXPECT_DOUBLE_EQ(second.edStake->Value(), 2);
}

TEST_F(CloseTradeDialogTest, AStripClickChangesOnlyTheOdds)
{
    SKIP_WITHOUT_RACE();
    AppOptions().SetShowStopLossDlgPriceData(true);
    const TContender* runner = Grid.GetItem(0);
    ASSERT_GT(runner->BackItemCount(), 0);
    // The best back price is the last of the list, just as its column is the last back column of
    // the strip.
    const double bestBack = runner->BackPrices().back().BFOdds;
    TStopLossConfirmForm form(nullptr, Settings.get());
    form.SetMarketView(&Grid);
    form.LoadBet(QString(), Name(0), Closing(2.0, 4), &Pair, nullptr);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_TRUE(form.plSelection->isVisible());
    // The click is on a back price, yet the bet has to remain a lay. Its stake stays too, as smart
    // bets are off.
    ClickStrip(form, BestBackCol(form));
    EXPECT_DOUBLE_EQ(form.edOdds->Value(), bestBack);
    EXPECT_DOUBLE_EQ(form.edStake->Value(), 4);
    EXPECT_EQ(form.BidType(), btLay);
    EXPECT_EQ(ToTColor(form.Panel1->palette().color(QPalette::Window)), Settings->FLayColor);
    QString bet;
    form.SaveBet(bet);
    TPlaceInstruction saved;
    ASSERT_TRUE(DecodePlaceInstruction(bet, saved));
    EXPECT_EQ(saved.Side, btLay);
    EXPECT_DOUBLE_EQ(saved.Price, bestBack);
    EXPECT_EQ(saved.Persistence, bpIP);
}

TEST_F(CloseTradeDialogTest, CancelLeavesTheRecordAndSubmitWritesIt)
{
    SKIP_WITHOUT_RACE();
    for (const bool submit : {false, true}) {
        QString bet = Closing(2.0, 4);
        const QString original = bet;
        // A zero timer fires once the modal dialog runs its event loop, so it has to be started
        // before the blocking call.
        QTimer::singleShot(0, [&] {
            auto* form = qobject_cast<TStopLossConfirmForm*>(QApplication::activeModalWidget());
            ASSERT_TRUE(form);
            Retype(form->edStake, QStringLiteral("7"));
            QTest::mouseClick(submit ? form->btnSubmit : form->btnCancel, Qt::LeftButton);
        });
        // The result tells whether Submit was pressed; on Cancel the typed 7 must not reach bet.
        EXPECT_EQ(ShowStopLossConfirm(Settings.get(), nullptr, &Grid, bet, false, &Pending,
                      Name(0), QString(), &Pair, 0),
            submit);
        EXPECT_EQ(bet, submit ? Closing(2.0, 7) : original);
        // Whichever way the dialog ends, its proposed bet has to be gone from the grid.
        EXPECT_FALSE(Grid.InWhatIf());
    }
}

} // namespace
