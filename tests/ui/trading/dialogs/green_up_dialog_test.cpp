/*
 * Checks the dialog that proposes one closing bet for a single runner. Expected odds and stakes
 * come from a calculator run by the test itself on the same market, so the form is compared with
 * the current proposal and not with fixed numbers. Tests type into the form, click its price strip
 * or move the market's prices and notify the listeners. The live odds and auto stake options
 * decide which fields the user may edit; the form also writes them back, so they are set before
 * each test.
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
#include <ui/trading/fm_green_up_confirm.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// The first runner carries the fixture's matched back of 10 at 4.0: its
// green-up bet is a lay.
class GreenUpDialogTest : public BetDialogTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first; the two options then start on, which locks both the odds
        // and the stake.
        BetDialogTest::SetUp();
        AppOptions().SetGreeningUpAutoStake(true);
        AppOptions().SetGreeningUpLiveOdds(true);
    }

    // The record passed in is a back of 7 at 5.0, unlike the lay the calculator proposes, so a
    // form that merely echoed its record would fail the tests.
    std::unique_ptr<TGreenUpConfirmForm> Open(int row)
    {
        auto form = std::make_unique<TGreenUpConfirmForm>(nullptr, Settings.get());
        form->SetMarket(Race.Market().get());
        form->SetMarketView(&Grid);
        form->SetRow(row);
        // A row past the end has no runner to name, so the record then borrows the first runner's
        // id and only SetRow carries the bad index.
        const int id = row < Grid.ItemCount() ? Id(row) : Id(0);
        form->Load(QString(), Name(0), Record(id, 5.0, 7, btBack), false);
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        return form;
    }

    // The calculator's proposal for the runner now.
    TGreenUpBet Proposal(int row, double overriddenOdds = 0)
    {
        TGreenUpCalc calc(*Race.Market());
        if (overriddenOdds > 0)
            calc.OverrideOdds(Id(row), overriddenOdds, 0);
        calc.Calc(AppOptions().GreeningUpPrice());
        TSelectionGreenUpInfo info;
        EXPECT_TRUE(calc.FindSelectionGreenUpInfo(Id(row), 0, info));
        return info.GreenUpBet;
    }

    // Moves the runner's book `ticks` ticks shorter.
    void Shorten(int row, int ticks)
    {
        {
            // The write lock lives only in this inner block, so it is released before the
            // listeners are called and none of them runs while the selections are locked.
            auto selections = Race.Market()->Selections().WriteLocked();
            for (auto& item : *selections) {
                // An item can be null or something other than a contender; both are passed over.
                TContender* runner = item ? item->AsContender() : nullptr;
                if (!runner || runner->ContenderId() != Id(row))
                    continue;
                // Both prices are read before the clears below, which remove the amounts they come
                // from.
                const double back = MoveOddsDown(ticks, runner->BackOdd3());
                const double lay = MoveOddsDown(ticks, runner->LayOdd1());
                runner->ClearBackAmounts();
                runner->ClearLayAmounts();
                runner->SetBackAmount(back, 200);
                runner->SetLayAmount(lay, 200);
            }
        }
        PriceData->NotifyPriceListeners();
    }
};

TEST_F(GreenUpDialogTest, LiveOddsAndAutoStakeFollowThePrices)
{
    SKIP_WITHOUT_RACE();
    auto form = Open(0);
    const TGreenUpBet before = Proposal(0);
    EXPECT_EQ(before.BetType, btLay);
    EXPECT_EQ(form->BidType(), btLay);
    EXPECT_DOUBLE_EQ(form->edOdds->Value(), before.Odds);
    EXPECT_NEAR(form->edStake->Value(), before.Stake, 0.005);
    EXPECT_FALSE(form->edOdds->isEnabled());
    EXPECT_FALSE(form->edStake->isEnabled());
    EXPECT_TRUE(form->btnSubmit->isEnabled());

    // Nothing is called on the form itself: the price notification alone has to bring it up to
    // date.
    Shorten(0, 2);
    const TGreenUpBet after = Proposal(0);
    // Without a real change in the odds, the checks that follow would also pass on a form that
    // never updated.
    ASSERT_NE(after.Odds, before.Odds);
    EXPECT_DOUBLE_EQ(form->edOdds->Value(), after.Odds);
    EXPECT_NEAR(form->edStake->Value(), after.Stake, 0.005);
    // The grid shows the new proposal as its what-if bet.
    EXPECT_TRUE(Grid.InWhatIf());
}

TEST_F(GreenUpDialogTest, TypedOddsRecomputeTheStakeAndAutoStakeOffKeepsIt)
{
    SKIP_WITHOUT_RACE();
    // Off before Open, so the odds field is editable from the start.
    AppOptions().SetGreeningUpLiveOdds(false);
    auto form = Open(0);
    ASSERT_TRUE(form->edOdds->isEnabled());
    Retype(form->edOdds, QStringLiteral("8"));
    EXPECT_DOUBLE_EQ(form->edOdds->Value(), 8);
    // The matched back returns 10 * 4.0 = 40, and 40 / 8 = 5. If the runner wins, 30 - 35 = -5; if
    // it loses, -10 + 5 = -5, so the result is level.
    EXPECT_NEAR(form->edStake->Value(), Proposal(0, 8).Stake, 0.005);
    // A back record of 10 at 4.0 laid off at 8.0 needs 5.
    EXPECT_NEAR(form->edStake->Value(), 5, 0.005);

    ClickCheckBoxThroughWindow(form->chkAutoStake);
    EXPECT_FALSE(AppOptions().GreeningUpAutoStake());
    EXPECT_TRUE(form->edStake->isEnabled());
    // An automatic stake at 5 would be 40 / 5 = 8, so a field still showing 5 proves that the
    // stake was left alone.
    Retype(form->edOdds, QStringLiteral("5"));
    EXPECT_NEAR(form->edStake->Value(), 5, 0.005) << "the stake is the user's now";
    EXPECT_NE(form->lbProfit->text(), QString());

    // Switching live odds on replaces the typed 5 by the market's odds at once, without waiting
    // for a price change.
    ClickCheckBoxThroughWindow(form->chkLiveOdds);
    EXPECT_TRUE(AppOptions().GreeningUpLiveOdds());
    EXPECT_FALSE(form->edOdds->isEnabled());
    EXPECT_DOUBLE_EQ(form->edOdds->Value(), Proposal(0).Odds);
    // Turning auto stake back on recomputes the stake for the odds now shown, dropping the old 5.
    ClickCheckBoxThroughWindow(form->chkAutoStake);
    EXPECT_TRUE(AppOptions().GreeningUpAutoStake());
    EXPECT_NEAR(form->edStake->Value(), Proposal(0).Stake, 0.005);
}

TEST_F(GreenUpDialogTest, ARowOutsideTheGridHidesTheBetLine)
{
    SKIP_WITHOUT_RACE();
    // Three past the item count, so no runner stands at this row and there is nothing to green up.
    auto form = Open(Grid.ItemCount() + 3);
    EXPECT_EQ(form->GreenUpSelectionId(), 0);
    EXPECT_TRUE(form->edOdds->isHidden());
    EXPECT_TRUE(form->edStake->isHidden());
    EXPECT_TRUE(form->lbProfit->isHidden());
    EXPECT_TRUE(form->lbPayout->isHidden());
    EXPECT_FALSE(form->btnSubmit->isEnabled());
}

TEST_F(GreenUpDialogTest, AStripClickChangesOnlyTheOdds)
{
    SKIP_WITHOUT_RACE();
    AppOptions().SetGreeningUpLiveOdds(false);
    auto form = Open(0);
    ASSERT_EQ(form->BidType(), btLay);
    // The best back price of the strip, on a lay green-up.
    ClickStrip(*form, BestBackCol(*form));
    // The side is dictated by the matched bet, so a price from the back columns does not turn the
    // lay into a back.
    EXPECT_EQ(form->BidType(), btLay);
    EXPECT_DOUBLE_EQ(form->edOdds->Value(), Grid.GetItem(0)->BackOdd3());
    // The clicked price counts like typed odds: the stake is worked out again for it.
    EXPECT_NEAR(form->edStake->Value(), Proposal(0, Grid.GetItem(0)->BackOdd3()).Stake, 0.005);
}

TEST_F(GreenUpDialogTest, CancelLeavesRecordAndFlagAndSubmitWritesThem)
{
    SKIP_WITHOUT_RACE();
    const QString original = Record(Id(0), 5.0, 7, btBack);
    // `bet` and `cancelBets` are both input and output of the modal call, so each starts with a
    // value whose change would show.
    QString bet = original;
    bool cancelBets = true;
    TDialogDriver driver;
    // The box is toggled before cancelling, so an unchanged flag afterwards means that the edit
    // was thrown away.
    driver.Then<TGreenUpConfirmForm>([](TGreenUpConfirmForm* form) {
        ClickCheckBoxThroughWindow(form->chkCancelAllBets);
        QTest::mouseClick(form->btnCancel, Qt::LeftButton);
    });
    EXPECT_FALSE(ShowGreenUpConfirm(Settings.get(), Race.Market().get(), nullptr, cancelBets, bet, false,
        Name(0), QString(), 0, &Grid));
    EXPECT_TRUE(driver.Finished());
    EXPECT_EQ(bet, original);
    EXPECT_TRUE(cancelBets);
    EXPECT_FALSE(Grid.InWhatIf());
    // Taken after the first dialog has closed, so it measures only what the second one leaves
    // behind.
    const int listeners = PriceData->PriceListenerCount();

    driver.Then<TGreenUpConfirmForm>([&](TGreenUpConfirmForm* form) {
        ClickCheckBoxThroughWindow(form->chkCancelAllBets);
        QTest::mouseClick(form->btnSubmit, Qt::LeftButton);
    });
    EXPECT_TRUE(ShowGreenUpConfirm(Settings.get(), Race.Market().get(), nullptr, cancelBets, bet, false,
        Name(0), QString(), 0, &Grid));
    // The box opened ticked from the true passed in, and one click turned it off.
    EXPECT_FALSE(cancelBets);
    TPlaceInstruction saved;
    ASSERT_TRUE(DecodePlaceInstruction(bet, saved));
    const TGreenUpBet proposal = Proposal(0);
    // The back of 7 at 5.0 is replaced as a whole: side, price and size now come from the
    // proposal.
    EXPECT_EQ(saved.Side, btLay);
    EXPECT_DOUBLE_EQ(saved.Price, proposal.Odds);
    EXPECT_NEAR(saved.Size, proposal.Stake, 0.005);
    EXPECT_EQ(PriceData->PriceListenerCount(), listeners) << "the second listener is gone";
}

TEST_F(GreenUpDialogTest, FocusGoesToTheOddsWhenTheyCanBeTyped)
{
    SKIP_WITHOUT_RACE();
    AppOptions().SetGreeningUpLiveOdds(false);
    auto form = Open(0);
    // A field gets keyboard focus only in an active window, and activation can arrive late from
    // the window system, hence the wait of up to 5 seconds.
    form->activateWindow();
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->edOdds->Edit1()->hasFocus(); }, 5000));
}

} // namespace
