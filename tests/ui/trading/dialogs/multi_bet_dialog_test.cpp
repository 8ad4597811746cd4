/*
 * Checks the dialog that places bets on several runners of one market at once. Each test builds a
 * small market from a list of back prices, opens the form for one side and works on its rows or on
 * the controls that act on all of them. The expected profits follow from those prices and the
 * stakes typed in, since no live market is involved. The grid belongs to the fixture and is shared
 * by the forms of a test, and the odds, stake and live odds options are reset before each one.
 */
#include <ui/trading/fm_multi_bet_confirm.h>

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

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <memory>
#include <vector>

namespace {

void ClickBox(QAbstractButton* box)
{
    // The click goes near the left edge because a check box ignores clicks beyond its text.
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2));
}

// A made-up market: one runner per best back price (none: no prices), the
// best lay a tick above it.
class MultiBetDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Settings = std::make_unique<TSettings>(QString(), QString());
        Grid.CurrencySign = QStringLiteral("\u00A3");
        // With live odds off the odds fields can be typed into; a test that wants them on sets the
        // option before it opens the form.
        AppOptions().SetMultiBetLiveOdds(false);
        AppOptions().SetMultiBetOdds(5);
        AppOptions().SetMultiBetStake(10);
    }

    // Can be called again within a test: the grid is cleared first and ids start at 100 once more.
    // A back price of 0 gives a runner with no prices on either side.
    void Market(const std::vector<double>& backs, int winners = 1, const QString& firstName = QString())
    {
        Grid.ClearView();
        Grid.SetNumberOfWinners(winners);
        for (std::size_t i = 0; i < backs.size(); ++i) {
            auto runner = std::make_unique<TContender>();
            runner->SetContenderId(static_cast<qint32>(100 + i));
            runner->SetContenderName(i == 0 && !firstName.isEmpty() ? firstName : QStringLiteral("Runner %1").arg(i + 1));
            if (backs[i] > 0) {
                runner->SetBackAmount(backs[i], 50);
                runner->SetLayAmount(GetNextOdds(false, backs[i]), 50);
            }
            // The grid takes ownership of the runner, so it has to be complete by now.
            Grid.AppendItem(std::move(runner));
        }
    }

    // Grid and side are set before Setup, which builds the rows and needs both to choose their
    // starting odds and ticks.
    std::unique_ptr<TMultiBetConfirmForm> Open(TBidType side)
    {
        auto form = std::make_unique<TMultiBetConfirmForm>(nullptr, Settings.get());
        form->SetMarketView(&Grid);
        form->SetBidType(side);
        form->Setup(QStringLiteral("Race"));
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        return form;
    }

    static TBetItemFrame* Row(const TMultiBetConfirmForm& form, int row)
    {
        return form.Rows()[static_cast<std::size_t>(row)];
    }

    // The row is brought into view first, since a long list may have scrolled it out of reach of
    // the simulated input.
    static void TypeStake(TMultiBetConfirmForm& form, int row, const QString& text)
    {
        form.ScrollBox1->ensureWidgetVisible(Row(form, row));
        Retype(Row(form, row)->edStake, text);
    }

    std::unique_ptr<TSettings> Settings;
    TMarketView Grid;
};

TEST_F(MultiBetDialogTest, BackOpensWithEveryPricedRunnerChecked)
{
    Market({3.0, 4.0, 0}, 1, QStringLiteral("A & B"));
    auto form = Open(btBack);
    ASSERT_EQ(form->Rows().size(), 3u);
    EXPECT_TRUE(Row(*form, 0)->Checked());
    EXPECT_TRUE(Row(*form, 1)->Checked());
    EXPECT_FALSE(Row(*form, 2)->Checked()) << "no prices: 1000, unchecked";
    EXPECT_DOUBLE_EQ(Row(*form, 2)->OddsEdit1->Value(), 1000);
    EXPECT_EQ(Row(*form, 0)->chkContender->text(), QStringLiteral("A && B"));
    EXPECT_FALSE(Row(*form, 0)->edStake->isHidden());
    EXPECT_TRUE(Row(*form, 0)->lbStake->isHidden());
    EXPECT_FALSE(form->btnSubmit->isEnabled()) << "no stakes yet";
    // The book sums 1 / odds over the checked rows: 1/3 + 1/4 = 58.3%. The unchecked row at 1000
    // would have made it 58.4%.
    EXPECT_EQ(form->lbBookValue->text(), QStringLiteral("58.3%"));

    // A lay form starts with nothing checked, even for runners that have prices.
    auto lay = Open(btLay);
    for (TBetItemFrame* row : lay->Rows())
        EXPECT_FALSE(row->Checked());
}

TEST_F(MultiBetDialogTest, RowsShowTheMarketResultAndSubmitNeedsAWinner)
{
    Market({3.0, 3.0});
    auto form = Open(btBack);
    TypeStake(*form, 0, QStringLiteral("10"));
    TypeStake(*form, 1, QStringLiteral("10"));
    // With one winner at 3.0, a stake of 10 earns 20 and the other stake of 10 is lost, so each
    // row shows 10.
    for (TBetItemFrame* row : form->Rows())
        EXPECT_DOUBLE_EQ(row->ProfitLossLabel1->PL(), 10);
    EXPECT_EQ(form->lbTotalStake->text(), QStringLiteral("\u00A320"));
    EXPECT_TRUE(form->btnSubmit->isEnabled());
    EXPECT_TRUE(Grid.InWhatIf());

    Market({2.0, 2.0, 2.0});
    auto losing = Open(btBack);
    for (int i = 0; i < 3; ++i)
        TypeStake(*losing, i, QStringLiteral("10"));
    // Three stakes of 10 at 2.0: the winner earns 10 and the other two lose 20, so each outcome is
    // -10.
    for (TBetItemFrame* row : losing->Rows())
        EXPECT_DOUBLE_EQ(row->ProfitLossLabel1->PL(), -10);
    EXPECT_FALSE(losing->btnSubmit->isEnabled()) << "it loses whichever runner wins";
}

TEST_F(MultiBetDialogTest, ACheckedRowWithoutStakeIsLeftOut)
{
    Market({3.0, 4.0, 5.0});
    QString bets;
    TDialogDriver driver;
    // The middle row stays checked with no stake. The steps are queued first because the modal
    // call returns only when the dialog is closed.
    driver.Then<TMultiBetConfirmForm>([](TMultiBetConfirmForm* form) {
        TypeStake(*form, 0, QStringLiteral("4"));
        TypeStake(*form, 2, QStringLiteral("2.5"));
        QTest::mouseClick(form->btnSubmit, Qt::LeftButton);
    });
    // The form starts from the empty `bets`, and a true result means it was submitted and the
    // string filled.
    ASSERT_TRUE(ShowMultiBetConfirm(Settings.get(), nullptr, &Grid, btBack, QString(), bpIP, bets));
    EXPECT_TRUE(driver.Finished());
    const QStringList lines = bets.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 2);
    TPlaceInstruction first;
    TPlaceInstruction third;
    ASSERT_TRUE(DecodePlaceInstruction(lines[0], first));
    ASSERT_TRUE(DecodePlaceInstruction(lines[1], third));
    EXPECT_EQ(first.SelectionId, 100);
    EXPECT_DOUBLE_EQ(first.Price, 3.0);
    EXPECT_DOUBLE_EQ(first.Size, 4);
    EXPECT_EQ(first.Side, btBack);
    EXPECT_EQ(first.Persistence, bpIP);
    // The ids jump from 100 to 102: the row without a stake leaves neither a record nor an empty
    // line.
    EXPECT_EQ(third.SelectionId, 102);
    EXPECT_DOUBLE_EQ(third.Size, 2.5);
    EXPECT_FALSE(Grid.InWhatIf());
}

TEST_F(MultiBetDialogTest, SetOddsAndSetStakeApplyOnlyWhenPressed)
{
    Market({3.0, 4.0});
    auto form = Open(btBack);
    EXPECT_DOUBLE_EQ(form->edOdds->Value(), 5);
    Retype(form->edOdds, QStringLiteral("6"));
    // The option is stored while typing, whereas the rows wait for the button.
    EXPECT_DOUBLE_EQ(AppOptions().MultiBetOdds(), 6) << "remembered at once";
    EXPECT_DOUBLE_EQ(Row(*form, 0)->OddsEdit1->Value(), 3.0) << "no row changes yet";
    QTest::mouseClick(form->btnSetOdds, Qt::LeftButton);
    for (TBetItemFrame* row : form->Rows())
        EXPECT_DOUBLE_EQ(row->OddsEdit1->Value(), 6);

    Retype(form->edStake, QStringLiteral("7"));
    EXPECT_DOUBLE_EQ(AppOptions().MultiBetStake(), 7);
    EXPECT_DOUBLE_EQ(Row(*form, 0)->Stake(), 0);
    QTest::mouseClick(form->btnSetStake, Qt::LeftButton);
    for (TBetItemFrame* row : form->Rows())
        EXPECT_DOUBLE_EQ(row->Stake(), 7);
    // At 6.0 a stake of 7 earns 5 * 7 = 35, less the 7 lost on the other runner: 28.
    EXPECT_DOUBLE_EQ(Row(*form, 0)->ProfitLossLabel1->PL(), 5 * 7 - 7);
    EXPECT_TRUE(form->btnSubmit->isEnabled());
}

TEST_F(MultiBetDialogTest, OffsetsStayOnTheSidesOwnDirection)
{
    Market({3.0, 4.0});
    auto back = Open(btBack);
    // The offset counts price ticks from the runner's best back price, so 2 moves 3.0 up by two
    // ticks.
    Retype(back->edOffsetAll, QStringLiteral("2"));
    EXPECT_DOUBLE_EQ(Row(*back, 0)->OddsEdit1->Value(), MoveOddsUp(2, 3.0));
    // A back offset cannot go below zero and a lay offset cannot go above it, so an offset only
    // asks for better odds than the market's.
    EXPECT_EQ(Row(*back, 0)->edOffset->Min(), 0);

    auto lay = Open(btLay);
    EXPECT_EQ(Row(*lay, 0)->edOffset->Max(), 0);
    EXPECT_EQ(lay->edOffsetAll->Max(), 0);
    // A lay row starts from the lay price, one tick above 3.0; swapping makes it use the other
    // side of the book.
    ClickBox(lay->chkSwapAll);
    EXPECT_DOUBLE_EQ(Row(*lay, 0)->OddsEdit1->Value(), 3.0) << "the back price";
}

TEST_F(MultiBetDialogTest, LiveOddsFollowTheGridAndSelectNoneClearsEverything)
{
    Market({3.0, 4.0});
    // Has to be set before Open for the odds fields to come up locked.
    AppOptions().SetMultiBetLiveOdds(true);
    auto form = Open(btBack);
    EXPECT_FALSE(Row(*form, 0)->OddsEdit1->isEnabled());
    // The old amount is cleared so that 3.5 becomes the only back price, not a second one next to
    // 3.0.
    Grid.GetItem(0)->ClearBackAmounts();
    Grid.GetItem(0)->SetBackAmount(3.5, 20);
    // Changing the grid's runner notifies nobody, so the form is told by hand.
    form->PriceChanged();
    EXPECT_DOUBLE_EQ(Row(*form, 0)->OddsEdit1->Value(), 3.5);

    QTest::mouseClick(form->btnSelectNone, Qt::LeftButton);
    for (TBetItemFrame* row : form->Rows())
        EXPECT_FALSE(row->Checked());
    EXPECT_FALSE(form->btnSelectNone->isEnabled());
    // No checked row leaves the sum of 1 / odds at zero.
    EXPECT_EQ(form->lbBookValue->text(), QStringLiteral("0%"));
}

} // namespace
