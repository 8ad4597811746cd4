/*
 * Checks the dialog that proposes closing bets for a whole market, in two ways. With a market
 * attached, its rows are compared with what a separately run calculator proposes; with none, the
 * rows come from encoded bet records whose profit and loss can be worked out by hand. Tests either
 * open the form directly and click on it, or run the modal function while a driver queued
 * beforehand operates the dialog. Options, the grid's what-if state and the price listener count
 * outlive the form, so the tests set or check them explicitly.
 */
#include "bet_dialog_fixture.h"

#include <market/green_up.h>
#include <market/price_history.h>
#include <model/app_options.h>
#include <model/betting_math.h>
#include <model/contender.h>
#include <tests/ui/support/dialog_driver_fixture.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_float_edit.h>
#include <ui/controls/pl_utils.h>
#include <ui/trading/fm_green_up_all_confirm.h>
#include <ui/trading/fr_bet_item.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

namespace {

// A click on the box itself, not on the blank right of the caption.
void ClickBox(QAbstractButton* box)
{
    // A check box reacts only over its indicator and text, while a simulated click goes to the
    // widget's centre by default; 8 pixels from the left edge hits the indicator.
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2));
}

// Toggles the row rather than setting it: calling this on an unticked row ticks it again. The row
// is scrolled into view first, because the click is a mouse event at a real position inside a
// scroll area.
void Tick(TGreenUpAllConfirmForm& form, TBetItemFrame2* row)
{
    form.ScrollBox1->ensureWidgetVisible(row);
    ClickBox(row->chkContender);
}

// The rows the market's calculator proposes now, by runner, with the
// given runners' bets left out.
std::vector<TSelectionGreenUpInfo> Proposals(TReadOnlyMarket& market, const std::vector<qint32>& ignored = {})
{
    // A new calculator per call, so the result reflects the market at that moment and no ignore
    // mark carries over from an earlier call.
    TGreenUpCalc calc(market);
    // Bets have to be left out before Calc, since the proposals are read from that single run.
    for (qint32 id : ignored)
        calc.IgnoreSelectionBetForPL(id, 0);
    calc.Calc(AppOptions().GreeningUpPrice());
    std::vector<TSelectionGreenUpInfo> result;
    // An entry counts only when it is flagged for the all-runners dialog and not marked ignored.
    // The tests use the size of this list as the expected number of rows.
    for (int i = 0; i < calc.SelectionGreenUpInfoCount(); ++i)
        if (calc.GetSelectionGreenUpInfo(i).InGreenUpAll && !calc.GetSelectionGreenUpInfo(i).Ignore)
            result.push_back(calc.GetSelectionGreenUpInfo(i));
    return result;
}

class GreenUpAllDialogTest : public BetDialogTest {
protected:
    void SetUp() override
    {
        BetDialogTest::SetUp();
        // Set again before each test, because tests change this option, one of them through a
        // click on the form.
        AppOptions().SetGreenUpAllLiveOdds(true);
        AppOptions().SetDisableGreeningUpBtn(false);
    }

    // The market may be null; the rows then come from the records in `bets`. Market and grid are
    // handed over before Load, which needs them to fill the rows.
    std::unique_ptr<TGreenUpAllConfirmForm> Open(TMarketView& grid, TAutoMarket* market, const QString& bets)
    {
        auto form = std::make_unique<TGreenUpAllConfirmForm>(nullptr, Settings.get());
        form->SetMarket(market);
        form->SetMarketView(&grid);
        form->Load(QStringLiteral("Race"), bets, false);
        form->show();
        // EXPECT rather than ASSERT: a fatal assertion returns without a value, which does not
        // compile in a function that returns the form.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        return form;
    }
};

// Three made-up runners and no market behind the grid: the rows stay as the
// records give them.
class GreenUpAllRecordsTest : public GreenUpAllDialogTest {
protected:
    void SetUp() override
    {
        GreenUpAllDialogTest::SetUp();
        Made.CurrencySign = QStringLiteral("\u00A3");
        // One winner makes this a win market, so a row shows a single profit figure instead of an
        // if-win and if-lose pair.
        Made.SetNumberOfWinners(1);
        const char* names[] = {"A & B", "Second", "Third"};
        for (int i = 0; i < 3; ++i) {
            auto runner = std::make_unique<TContender>();
            // Ids 200 to 202 must match those in Records(), which tie each bet to its runner.
            runner->SetContenderId(200 + i);
            runner->SetContenderName(QString::fromLatin1(names[i]));
            // These prices play no part in the expected sums, which use the odds in the records:
            // 2.0, 4.0 and 6.0.
            runner->SetBackAmount(3.0, 50);
            runner->SetLayAmount(3.05, 50);
            Made.AppendItem(std::move(runner));
        }
    }

    QString Records() const
    {
        // A back of 10 at 2.0, a lay of 5 at 4.0 and a back of 2 at 6.0. CR LF stands between
        // records, with none after the last.
        return EncodePlaceInstruction(200, btBack, bpNone, 2.0, 10, 0, bcE, 0) + QStringLiteral("\r\n")
            + EncodePlaceInstruction(201, btLay, bpIP, 4.0, 5, 0, bcE, 0) + QStringLiteral("\r\n")
            + EncodePlaceInstruction(202, btBack, bpNone, 6.0, 2, 0, bcE, 0);
    }

    // The forms point at this grid. They are locals of the test body, so they are destroyed before
    // it.
    TMarketView Made;
};

TEST_F(GreenUpAllRecordsTest, WinMarketRowsSumEveryBetForTheirRunner)
{
    auto form = Open(Made, nullptr, Records());
    ASSERT_EQ(form->Rows().size(), 3u);
    const auto& rows = form->Rows();
    EXPECT_EQ(rows[0]->objectName(), QStringLiteral("BetItemFrame1"));
    EXPECT_EQ(rows[2]->objectName(), QStringLiteral("BetItemFrame3"));
    // The ampersand shows as itself, not as an accelerator.
    EXPECT_EQ(rows[0]->chkContender->text(), QStringLiteral("A && B"));
    EXPECT_EQ(rows[0]->ProfitLossLabel1->MarketKind(), mkWinOnly);
    // If the first runner wins, its back earns 10 * (2.0 - 1) = 10, the lay on the second gains
    // its stake of 5 and the back on the third loses 2: 13.
    EXPECT_DOUBLE_EQ(rows[0]->ProfitLossLabel1->PL(), 10 + 5 - 2);
    // If the second wins, the lay costs 5 * (4.0 - 1) = 15 and both backs lose their stakes: -27.
    EXPECT_DOUBLE_EQ(rows[1]->ProfitLossLabel1->PL(), -10 - 15 - 2);
    // If the third wins, its back earns 2 * (6.0 - 1) = 10, the lay gains 5 and the first back
    // loses 10: 5.
    EXPECT_DOUBLE_EQ(rows[2]->ProfitLossLabel1->PL(), -10 + 5 + 10);
    EXPECT_EQ(rows[1]->lbStake->text(), QStringLiteral("5"));
    EXPECT_EQ(form->lbFuturePL->text(), QStringLiteral("n/a")) << "no market, no calculator";
    EXPECT_TRUE(form->btnSubmit->isEnabled());
    EXPECT_TRUE(Made.InWhatIf());

    // The second row out: the others no longer count its bet.
    Tick(*form, rows[1]);
    EXPECT_DOUBLE_EQ(rows[0]->ProfitLossLabel1->PL(), 10 - 2);
    EXPECT_EQ(rows[1]->lbStake->text(), QStringLiteral("0"));
    const QString saved = form->Save();
    const QStringList lines = saved.split(QStringLiteral("\r\n"));
    // An unticked row leaves no empty line behind, and a trailing separator would have made a
    // third entry here.
    ASSERT_EQ(lines.size(), 2);
    TPlaceInstruction first;
    TPlaceInstruction third;
    ASSERT_TRUE(DecodePlaceInstruction(lines[0], first));
    ASSERT_TRUE(DecodePlaceInstruction(lines[1], third));
    EXPECT_EQ(first.SelectionId, 200);
    EXPECT_DOUBLE_EQ(first.Size, 10);
    EXPECT_EQ(third.SelectionId, 202);
    EXPECT_EQ(third.Side, btBack);
    EXPECT_DOUBLE_EQ(third.Price, 6.0);
}

TEST_F(GreenUpAllRecordsTest, SelectNoneDisablesSubmitAndSelectAllBringsTheRowsBack)
{
    auto form = Open(Made, nullptr, Records());
    // Rows start ticked, so there is nothing left to select.
    EXPECT_FALSE(form->btnSelectAll->isEnabled());
    QTest::mouseClick(form->btnSelectNone, Qt::LeftButton);
    EXPECT_FALSE(form->btnSubmit->isEnabled());
    EXPECT_FALSE(form->btnSelectNone->isEnabled());
    EXPECT_EQ(form->lbFuturePL->text(), QStringLiteral("n/a"));
    // With no bet ticked the grid leaves its what-if state altogether.
    EXPECT_FALSE(Made.InWhatIf());
    EXPECT_TRUE(form->Save().isEmpty());
    QTest::mouseClick(form->btnSelectAll, Qt::LeftButton);
    EXPECT_TRUE(form->btnSubmit->isEnabled());
    // 10 + 5 - 2 again: the stakes dropped by the first click come back with the ticks.
    EXPECT_DOUBLE_EQ(form->Rows()[0]->ProfitLossLabel1->PL(), 13);
}

TEST_F(GreenUpAllDialogTest, RowsFollowTheCalculatorAndAnUntickedRowDropsOut)
{
    SKIP_WITHOUT_RACE();
    Grid.SetNumberOfWinners(3); // a place market for the labels
    const auto proposals = Proposals(*Race.Market());
    // With fewer than two proposals no row would remain to compare once the first is taken out.
    ASSERT_GE(proposals.size(), 2u);
    auto form = Open(Grid, Race.Market().get(), QString());
    ASSERT_EQ(form->Rows().size(), proposals.size());
    // Rows are matched by runner id, so the row order does not matter here.
    for (const TSelectionGreenUpInfo& info : proposals) {
        TBetItemFrame2* row = form->FindRow(info.SelectionId, 0);
        ASSERT_TRUE(row) << info.SelectionId;
        EXPECT_EQ(row->BidType(), info.GreenUpBet.BetType);
        EXPECT_DOUBLE_EQ(row->OddsEdit1->Value(), info.GreenUpBet.Odds);
        // 0.005 is half of the last digit of a stake with two decimals, so rounding alone does not
        // fail the comparison.
        EXPECT_NEAR(row->Stake(), info.GreenUpBet.Stake, 0.005);
        EXPECT_TRUE(row->chkLiveOdds->isChecked());
        EXPECT_FALSE(row->OddsEdit1->isEnabled()) << "live odds";
    }
    EXPECT_NE(form->lbFuturePL->text(), QStringLiteral("n/a"));

    TBetItemFrame2* out = form->FindRow(proposals[0].SelectionId, 0);
    Tick(*form, out);
    // Leaving out one runner's bet can change what the others need, so the expected stakes are
    // computed afresh.
    const auto without = Proposals(*Race.Market(), {proposals[0].SelectionId});
    for (const TSelectionGreenUpInfo& info : without) {
        if (info.SelectionId == proposals[0].SelectionId)
            continue;
        TBetItemFrame2* row = form->FindRow(info.SelectionId, 0);
        ASSERT_TRUE(row) << info.SelectionId;
        EXPECT_NEAR(row->Stake(), info.GreenUpBet.Stake, 0.005) << info.SelectionId;
    }
    EXPECT_EQ(out->ProfitLossLabel1->MarketKind(), mkPlace);
    EXPECT_DOUBLE_EQ(out->ProfitLossLabel1->PLIfWin(), 0);
    EXPECT_DOUBLE_EQ(out->ProfitLossLabel1->PLIfLose(), 0);
    // Its what-if bet is gone: the grid's figure for it is its own P/L.
    double future = 0, ifWin = 0, ifPlace = 0, ifLose = 0;
    // A false result, meaning no what-if figure for this runner, is accepted too; only a figure
    // that exists has to match.
    if (Grid.GetWhatIfPL(out->ContenderId(), 0, future, ifWin, ifPlace, ifLose)) {
        const TContender* runner = Grid.FindContender(out->ContenderId(), 0);
        EXPECT_NEAR(ifWin, runner->PLIfWin(), 0.005);
    }

    // Rows already out are skipped, since Tick would put them back in.
    for (TBetItemFrame2* row : form->Rows())
        if (row->Checked())
            Tick(*form, row);
    EXPECT_FALSE(form->btnSubmit->isEnabled());
    EXPECT_EQ(form->lbFuturePL->text(), QStringLiteral("n/a"));
}

TEST_F(GreenUpAllDialogTest, TheMasterBoxSetsEveryRowAndGreysWhenMixed)
{
    SKIP_WITHOUT_RACE();
    // Has to precede Open, as the form takes the master box's first state from the option.
    AppOptions().SetGreenUpAllLiveOdds(false);
    auto form = Open(Grid, Race.Market().get(), QString());
    ASSERT_GE(form->Rows().size(), 2u);
    EXPECT_EQ(form->chkLiveOdds->checkState(), Qt::Unchecked);
    TBetItemFrame2* first = form->Rows()[0];
    ASSERT_TRUE(first->OddsEdit1->isEnabled());
    // Kept to show later that the typed 50 gives way to these odds when live odds are switched on.
    const double live = first->OddsEdit1->Value();
    EXPECT_NE(live, 25) << "a new row starts at the proposed odds, not the edit's default";
    Retype(first->OddsEdit1, QStringLiteral("50"));
    EXPECT_DOUBLE_EQ(first->OddsEdit1->Value(), 50);
    EXPECT_DOUBLE_EQ(form->FindRow(first->ContenderId(), 0)->OddsEdit1->Value(), 50) << "typed odds survive";

    ClickBox(form->chkLiveOdds);
    EXPECT_TRUE(AppOptions().GreenUpAllLiveOdds());
    for (TBetItemFrame2* row : form->Rows()) {
        EXPECT_TRUE(row->chkLiveOdds->isChecked());
        EXPECT_FALSE(row->OddsEdit1->isEnabled());
    }
    EXPECT_DOUBLE_EQ(first->OddsEdit1->Value(), live) << "odds reloaded";

    form->ScrollBox1->ensureWidgetVisible(first);
    ClickBox(first->chkLiveOdds);
    // One row now differs from the others, so the master box is neither on nor off, and only that
    // row's odds were unlocked by the click.
    EXPECT_EQ(form->chkLiveOdds->checkState(), Qt::PartiallyChecked);
    EXPECT_TRUE(first->OddsEdit1->isEnabled());
    // A click on the grey box ticks every row again.
    ClickBox(form->chkLiveOdds);
    EXPECT_EQ(form->chkLiveOdds->checkState(), Qt::Checked);
    EXPECT_TRUE(first->chkLiveOdds->isChecked());
}

TEST_F(GreenUpAllDialogTest, SubmitWritesTheTickedRowsAndTheCancelFlag)
{
    SKIP_WITHOUT_RACE();
    const auto proposals = Proposals(*Race.Market());
    ASSERT_GE(proposals.size(), 2u);
    QString bets;
    bool cancelAll = false;
    // Counted before the dialog exists; the same number at the end shows that the form took its
    // own listener away.
    const int listeners = PriceData->PriceListenerCount();
    TDialogDriver driver;
    // Queued before the call, because ShowGreenUpAllConfirm returns only after the dialog has
    // closed.
    driver.Then<TGreenUpAllConfirmForm>([](TGreenUpAllConfirmForm* form) {
        // Takes the first row out; the loop below expects its runner to be that of the first
        // proposal.
        Tick(*form, form->Rows()[0]);
        ClickBox(form->chkCancelAllBets);
        QTest::mouseClick(form->btnSubmit, Qt::LeftButton);
    });
    ASSERT_TRUE(ShowGreenUpAllConfirm(
        Race.Market().get(), nullptr, &Grid, cancelAll, bets, Settings.get(), bpIP, QString()));
    EXPECT_TRUE(driver.Finished());
    EXPECT_TRUE(cancelAll);
    const QStringList lines = bets.split(QStringLiteral("\r\n"));
    EXPECT_EQ(lines.size(), static_cast<int>(proposals.size()) - 1);
    for (const QString& line : lines) {
        TPlaceInstruction record;
        ASSERT_TRUE(DecodePlaceInstruction(line, record));
        EXPECT_NE(record.SelectionId, proposals[0].SelectionId);
        // The persistence passed to the call ends up in each record written.
        EXPECT_EQ(record.Persistence, bpIP);
        EXPECT_GT(record.Size, 0);
    }
    EXPECT_FALSE(Grid.InWhatIf());
    EXPECT_EQ(PriceData->PriceListenerCount(), listeners);
}

} // namespace
