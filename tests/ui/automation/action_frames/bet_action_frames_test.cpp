/*
 * Drives the settings frames of the bet, trade, BSP and dutching actions as a user would and
 * checks what they show and save. A test may fill an action first; TLoadedAction then puts it into
 * the frame and waits until the frame is ready, after which the test clicks and types. Results are
 * read from the widgets and from Saved(), which writes the controls into a new action. Order
 * matters: a fill callback runs before the load, and Saved() takes the controls as they stand when
 * it is called.
 */
#include <ui/automation/action_frames/bet_action_frames.h>

#include <automation/actions/dutching_action.h>
#include <automation/actions/place_bet_actions.h>
#include <automation/actions/trade_action.h>
#include <tests/ui/automation/action_frames/action_frame_fixture.h>
#include <tests/ui/automation/chooser_fixture.h>
#include <ui/automation/action_frames/action_groups.h>
#include <ui/automation/sub_frames/price_frames.h>
#include <ui/automation/sub_frames/stake_frames.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_float_edit.h>
#include <ui/controls/fr_int_edit.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace {

// The sign box lies three levels down: price frame, single odds frame, offset edit. The tests read
// its text, which is what the user sees.
QComboBox* SignOf(const TPriceIdentFrame* price)
{
    return price->SingleOddsFrame1()->edOffset()->cbSign();
}

// Types `text` over the whole of the edit's text and leaves the box.
void TypeInto(TBaseEdit* edit, const QString& text)
{
    // Keys have to go to the inner line edit. With everything selected, the first character typed
    // replaces the old text instead of adding to it.
    QLineEdit* box = edit->Edit1();
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, text);
    // Callers read Value() right after this, so the entry has to be finished here, which Return
    // does.
    QTest::keyClick(box, Qt::Key_Return);
}

} // namespace

TEST(TPlaceSSLActionFrame, TheUsersSideSetsBothOffsetSignsAndALoadKeepsThem)
{
    // A stored back stop loss whose offsets go up: loading keeps them.
    TLoadedAction<TPlaceSSLAction, TPlaceSSLActionFrame> loaded(
        [](TPlaceSSLAction& a, const TRuleFrameSetup&) {
            // A click on back gives minus signs, as seen further down, so back with plus is a pair
            // the click does not produce. If loading ran the same step as a click, both signs
            // would turn to minus.
            a.SetBetType(btBack);
            for (TPriceIdent* price : {a.TriggerPrice(), a.BetPrice()}) {
                price->SetPriceKind(pkLTP);
                price->Offset()->SetSign(osPlus);
                price->Offset()->SetValue(2);
            }
        });
    TPlaceSSLActionFrame& frame = *loaded.Frame;
    EXPECT_TRUE(frame.rbBackBet->isChecked());
    EXPECT_EQ(SignOf(frame.piTriggerPrice)->currentText(), QStringLiteral("plus"));
    EXPECT_EQ(SignOf(frame.piBetPrice)->currentText(), QStringLiteral("plus"));
    // Saved() starts from a new action, so this plus has come from the controls by way of
    // CtrlsToData.
    EXPECT_EQ(loaded.Saved()->TriggerPrice()->Offset()->Sign(), osPlus);

    // The sign is plus before and after this click, which proves little alone. The next click
    // turns it to minus and the one after that back to plus, so the side button does set it.
    ClickButton(frame.rbLayBet);
    ASSERT_TRUE(frame.rbLayBet->isChecked());
    EXPECT_EQ(SignOf(frame.piTriggerPrice)->currentText(), QStringLiteral("plus"));
    ClickButton(frame.rbBackBet);
    EXPECT_EQ(SignOf(frame.piTriggerPrice)->currentText(), QStringLiteral("minus"));
    EXPECT_EQ(SignOf(frame.piBetPrice)->currentText(), QStringLiteral("minus"));
    ClickButton(frame.rbLayBet);
    EXPECT_EQ(SignOf(frame.piTriggerPrice)->currentText(), QStringLiteral("plus"));
    EXPECT_EQ(SignOf(frame.piBetPrice)->currentText(), QStringLiteral("plus"));
    const auto saved = loaded.Saved();
    EXPECT_EQ(saved->BetType(), btLay);
    EXPECT_EQ(saved->TriggerPrice()->Offset()->Sign(), osPlus);
    EXPECT_EQ(saved->BetPrice()->Offset()->Sign(), osPlus);
    EXPECT_EQ(
        frame.edStake->chkStakeIsLiability()->text(), QStringLiteral("Lay Stake is Liability"));
}

TEST(TPlaceTradeActionFrame, StopLossOffGreysItsInputsAndStillSavesThem)
{
    TLoadedAction<TPlaceTradeAction, TPlaceTradeActionFrame> loaded(
        [](TPlaceTradeAction& a, const TRuleFrameSetup&) {
            // Stop loss starts on so that the inputs begin enabled and the click below is what
            // greys them. The offsets differ, 4 and 7, so a save that swapped them would fail.
            a.SetStopLoss(true);
            a.TriggerAtOffset()->SetValue(4);
            a.PlaceAtOffset()->SetValue(7);
            a.PlaceAtOffset()->SetKind(okOdds);
            a.SetSLTrailing(true);
            a.SetSLSmartBets(true);
        });
    TPlaceTradeActionFrame& frame = *loaded.Frame;
    QWidget* inputs[]
        = {frame.edTriggerAtOffset, frame.edPlaceAtOffset, frame.chkTrailing, frame.chkSLSmartBets};
    for (QWidget* input : inputs)
        EXPECT_TRUE(input->isEnabled()) << input->objectName().toStdString();

    ClickButton(frame.chkStopLoss);
    ASSERT_FALSE(frame.chkStopLoss->isChecked());
    for (QWidget* input : inputs)
        EXPECT_FALSE(input->isEnabled()) << input->objectName().toStdString();
    // These sit inside the two offset edits. Qt counts a child of a disabled widget as disabled,
    // so greying the outer edit reaches them too.
    EXPECT_FALSE(frame.edTriggerAtOffset->edValue()->Edit1()->isEnabled());
    EXPECT_FALSE(frame.edPlaceAtOffset->cbKind()->isEnabled());

    // Of the values checked, the flag alone has changed. The offsets, the kind and both ticks are
    // saved as loaded, so turning stop loss off loses none of them.
    const auto saved = loaded.Saved();
    EXPECT_FALSE(saved->StopLoss());
    EXPECT_EQ(saved->TriggerAtOffset()->Value(), 4);
    EXPECT_EQ(saved->PlaceAtOffset()->Value(), 7);
    EXPECT_EQ(saved->PlaceAtOffset()->Kind(), okOdds);
    EXPECT_TRUE(saved->SLTrailing());
    EXPECT_TRUE(saved->SLSmartBets());

    ClickButton(frame.chkStopLoss);
    for (QWidget* input : inputs)
        EXPECT_TRUE(input->isEnabled()) << input->objectName().toStdString();
}

TEST(TPlaceTradeActionFrame, RepeatAndFillOrKillEnableTheirCountsWithinRange)
{
    TLoadedAction<TPlaceTradeAction, TPlaceTradeActionFrame> loaded;
    TPlaceTradeActionFrame& frame = *loaded.Frame;
    TIntEdit* fokTime = frame.gbFoK->edFoKTime();
    EXPECT_EQ(frame.chkRepeat->text(), QStringLiteral("Repeat On Success"));
    EXPECT_EQ(frame.gbFoK->chkFoK()->text(), QStringLiteral("Fill or Kill"));
    // A new trade: both off, their counts grey.
    EXPECT_FALSE(frame.edRepeatCount->isEnabled());
    EXPECT_FALSE(fokTime->isEnabled());

    ClickButton(frame.chkRepeat);
    ASSERT_TRUE(frame.edRepeatCount->isEnabled());
    // A number outside the range is pulled to its nearest end: 999 becomes 500 and 0 becomes 1.
    // The 12 typed last lies inside and is what the save should hold.
    TypeInto(frame.edRepeatCount, QStringLiteral("999"));
    EXPECT_EQ(frame.edRepeatCount->Value(), 500);
    TypeInto(frame.edRepeatCount, QStringLiteral("0"));
    EXPECT_EQ(frame.edRepeatCount->Value(), 1);
    TypeInto(frame.edRepeatCount, QStringLiteral("12"));

    ClickButton(frame.gbFoK->chkFoK());
    ASSERT_TRUE(fokTime->isEnabled());
    // This range ends at 9999. Typing 12345 gives 9999 and not 1234, so the number is clamped as a
    // whole rather than cut after four digits. Then 0 gives 1, and 30 stays for the save.
    TypeInto(fokTime, QStringLiteral("12345"));
    EXPECT_EQ(fokTime->Value(), 9999);
    TypeInto(fokTime, QStringLiteral("0"));
    EXPECT_EQ(fokTime->Value(), 1);
    TypeInto(fokTime, QStringLiteral("30"));

    auto saved = loaded.Saved();
    EXPECT_TRUE(saved->RepeatOnSuccess());
    EXPECT_EQ(saved->RepeatCount(), 12);
    EXPECT_TRUE(saved->FoK());
    EXPECT_EQ(saved->FoKTime(), 30);

    // Turning both options off greys the counts without resetting them: the second save has both
    // flags false and still holds 12 and 30.
    ClickButton(frame.chkRepeat);
    ClickButton(frame.gbFoK->chkFoK());
    EXPECT_FALSE(frame.edRepeatCount->isEnabled());
    EXPECT_FALSE(fokTime->isEnabled());
    saved = loaded.Saved();
    EXPECT_FALSE(saved->RepeatOnSuccess());
    EXPECT_EQ(saved->RepeatCount(), 12);
    EXPECT_FALSE(saved->FoK());
    EXPECT_EQ(saved->FoKTime(), 30);
}

TEST(BetActionFrames, TheStakeFollowsTheSideClicked)
{
    TLoadedAction<TPlaceBetAction, TPlaceBetActionFrame> bet;
    TBetStakeFrame* stake = bet.Frame->edStake;
    EXPECT_EQ(stake->chkStakeIsLiability()->text(), QStringLiteral("Back Stake is Profit"));
    ClickButton(bet.Frame->rbLayBet);
    // The stake frame has a side of its own, so the click has to reach it as well as the action
    // saved.
    EXPECT_EQ(stake->BetType(), btLay);
    EXPECT_EQ(stake->chkStakeIsLiability()->text(), QStringLiteral("Lay Stake is Liability"));
    EXPECT_EQ(bet.Saved()->BetType(), btLay);
    ClickButton(bet.Frame->rbBackBet);
    EXPECT_EQ(stake->chkStakeIsLiability()->text(), QStringLiteral("Back Stake is Profit"));

    // Back/lay all: loaded as a lay.
    TLoadedAction<TBackLayAllAction, TBackLayAllActionFrame> all(
        [](TBackLayAllAction& a, const TRuleFrameSetup&) { a.SetBetType(btLay); });
    EXPECT_TRUE(all.Frame->rbLayBet->isChecked());
    EXPECT_EQ(all.Frame->edStake->chkStakeIsLiability()->text(),
        QStringLiteral("Lay Stake is Liability"));
    EXPECT_EQ(all.Frame->PriceIdentFrame1->gbPrice()->title(), QStringLiteral("Bet Odds"));

    // A trade's stake is for its first bet.
    TLoadedAction<TPlaceTradeAction, TPlaceTradeActionFrame> trade;
    EXPECT_EQ(
        trade.Frame->PriceIdentFrame1->gbPrice()->title(), QStringLiteral("Initial Bet Odds"));
    // A lay-back trade opens with the lay bet, so the stake is labelled as for a lay; back-lay
    // opens with the back bet and turns the label round.
    ClickButton(trade.Frame->rbLayBack);
    EXPECT_EQ(trade.Frame->edStake->chkStakeIsLiability()->text(),
        QStringLiteral("Lay Stake is Liability"));
    EXPECT_EQ(trade.Saved()->TradeType(), ttLayBack);
    ClickButton(trade.Frame->rbBackLay);
    EXPECT_EQ(trade.Frame->edStake->chkStakeIsLiability()->text(),
        QStringLiteral("Back Stake is Profit"));
}

TEST(TPlaceBSPBetActionFrame, TheLabelsFollowTheSide)
{
    TLoadedAction<TPlaceBSPBetAction, TPlaceBSPBetActionFrame> loaded(
        [](TPlaceBSPBetAction& a, const TRuleFrameSetup&) {
            // Lay with the limit off gives both clicks below something to change: the side swaps
            // the two labels, and a single click on the limit box switches it on.
            a.SetBetType(btLay);
            a.SetSPOddsLimit(false);
            a.SetMinMaxOdds(20);
        });
    TPlaceBSPBetActionFrame& frame = *loaded.Frame;
    EXPECT_EQ(frame.lbStake->text(), QStringLiteral("Liability"));
    EXPECT_EQ(frame.lbMinMaxOdds->text(), QStringLiteral("Max Odds"));
    EXPECT_FALSE(frame.edMinMaxOdds->isEnabled());

    ClickButton(frame.rbBackBet);
    EXPECT_EQ(frame.lbStake->text(), QStringLiteral("Stake"));
    EXPECT_EQ(frame.lbMinMaxOdds->text(), QStringLiteral("Min Odds"));
    ClickButton(frame.chkSPOddsLimit);
    EXPECT_TRUE(frame.edMinMaxOdds->isEnabled());
    const auto saved = loaded.Saved();
    EXPECT_EQ(saved->BetType(), btBack);
    EXPECT_TRUE(saved->SPOddsLimit());
    // The 20 was loaded while its edit was greyed, and neither the change of side nor the enabling
    // may alter it.
    EXPECT_EQ(saved->MinMaxOdds(), 20);
}

TEST(TDutchingActionFrame, TheAmountFollowsTheSideAndTheType)
{
    TLoadedAction<TDutchingAction, TDutchingActionFrame> loaded(
        [](TDutchingAction& a, const TRuleFrameSetup&) { a.SetBetType(btLay); });
    TDutchingActionFrame& frame = *loaded.Frame;
    EXPECT_EQ(frame.rbLayBet->text(), QStringLiteral("Dutching (Lay)"));
    EXPECT_EQ(frame.rbStakeAvailable->text(), QStringLiteral("Max. Liability"));
    // In Qt isVisible() needs the parents shown as well, which holds because the fixture shows the
    // frame before it loads the action.
    EXPECT_TRUE(frame.plMaxLiability->isVisible());
    EXPECT_FALSE(frame.plReqProfit->isVisible());

    ClickButton(frame.rbBackBet);
    EXPECT_EQ(frame.rbStakeAvailable->text(), QStringLiteral("Stake Available"));
    ClickButton(frame.rbProfit);
    EXPECT_FALSE(frame.plMaxLiability->isVisible());
    EXPECT_TRUE(frame.plReqProfit->isVisible());
    const auto saved = loaded.Saved();
    EXPECT_EQ(saved->BetType(), btBack);
    EXPECT_EQ(saved->DutchingType(), dtProfit);

    // The lists are compared entry by entry, so the order counts as much as the texts.
    EXPECT_EQ(ComboItems(frame.cbSortBy),
        QStringList({QStringLiteral("Betfair Row"), QStringLiteral("Back Odds"),
            QStringLiteral("Lay Odds"), QStringLiteral("LTP"), QStringLiteral("Traded Volume"),
            QStringLiteral("Near/Actual SP"), QStringLiteral("Far/Actual SP")}));
}

TEST(TDutchingActionFrame, TheSelectionInputsFollowTheirButtons)
{
    TLoadedAction<TDutchingAction, TDutchingActionFrame> loaded;
    TDutchingActionFrame& frame = *loaded.Frame;
    EXPECT_TRUE(frame.rbAll->isChecked());
    EXPECT_FALSE(frame.edIndexes->isEnabled());
    EXPECT_FALSE(frame.cbRule->isEnabled());

    ClickButton(frame.rbIndexes);
    EXPECT_TRUE(frame.edIndexes->isEnabled());
    EXPECT_FALSE(frame.cbRule->isEnabled());
    // Spaces round the typed text test the trimming: both ends are stripped on saving, while the
    // space after the comma is kept.
    frame.edIndexes->setFocus();
    frame.edIndexes->selectAll();
    QTest::keyClicks(frame.edIndexes, QStringLiteral("  2-4, e1 "));
    auto saved = loaded.Saved();
    EXPECT_EQ(saved->SelectionType(), stSelection);
    EXPECT_EQ(saved->Selections(), QStringLiteral("2-4, e1"));

    ClickButton(frame.rbRule);
    EXPECT_FALSE(frame.edIndexes->isEnabled());
    EXPECT_TRUE(frame.cbRule->isEnabled());
    // The disabled edit wears the button colour, the enabled list the window's.
    EXPECT_EQ(frame.edIndexes->palette().color(QPalette::Base),
        QApplication::palette().color(QPalette::Button));
    EXPECT_EQ(frame.cbRule->palette().color(QPalette::Base),
        QApplication::palette().color(QPalette::Base));
    ChooseItem(frame.cbRule, QStringLiteral("All Runners"));
    saved = loaded.Saved();
    EXPECT_EQ(saved->SelectionType(), stRule);
    EXPECT_EQ(saved->LinkedRuleDsgnTime(), loaded.Setup.ApplyToAllRule);

    // The note carries bold and line break tags, which a label in plain text mode would show as
    // written.
    EXPECT_EQ(frame.lbIndexesNote->textFormat(), Qt::RichText);
    EXPECT_EQ(frame.lbIndexesNote->text(),
        QStringLiteral("Indexes example: <b>1-3, 5, e2</b><br><br>The string above specifies 5 "
                       "selections: 3 selections (in the range from <b>1st</b> to <b>3rd</b>), "
                       "<b>5th</b> selection specified by the single index \"<b>5</b>\" and the "
                       "last item \"<b>e2</b>\" which means <b>2nd</b> selection from the end."));
    EXPECT_EQ(frame.lbRuleNote->text(),
        QStringLiteral("At runtime (when the strategy is assigned to a market), selections "
                       "associated with all executed copies of the \"Apply-to-All\" rule are "
                       "included in the list."));
}

TEST(TDutchingActionFrame, OnlyOtherApplyToAllRulesAreOffered)
{
    // The edited rule applies to all as well: it is still not offered.
    TLoadedAction<TDutchingAction, TDutchingActionFrame> loaded(
        [](TDutchingAction& a, const TRuleFrameSetup& setup) {
            setup.Rule->SetRepeatForAll(true);
            a.SetSelectionType(stRule);
            a.SetLinkedRuleDsgnTime(setup.ApplyToAllRule);
        });
    TDutchingActionFrame& frame = *loaded.Frame;
    EXPECT_EQ(ComboItems(frame.cbRule),
        QStringList({QStringLiteral("(none)"), QStringLiteral("All Runners")}));
    EXPECT_EQ(frame.cbRule->currentText(), QStringLiteral("All Runners"));
    // Entries run alongside the rows of the list, so entry 1 belongs to "All Runners". The size is
    // asserted first because reading index 1 of a shorter list would be undefined; lock() then
    // gives a shared pointer to compare.
    ASSERT_EQ(frame.RuleEntries().size(), 2u);
    EXPECT_EQ(frame.RuleEntries()[1].lock(), loaded.Setup.ApplyToAllRule);

    ChooseItem(frame.cbRule, QStringLiteral("(none)"));
    EXPECT_EQ(loaded.Saved()->LinkedRuleDsgnTime(), nullptr);
}

TEST(TDutchingActionFrame, ALinkedRuleThatNoLongerAppliesToAllIsDropped)
{
    TLoadedAction<TDutchingAction, TDutchingActionFrame> loaded(
        [](TDutchingAction& a, const TRuleFrameSetup& setup) {
            // The link is made while the rule still applies to all, and then the flag is cleared.
            // Both happen before the load, so the frame meets a link to a rule it does not offer.
            a.SetSelectionType(stRule);
            a.SetLinkedRuleDsgnTime(setup.ApplyToAllRule);
            setup.ApplyToAllRule->SetRepeatForAll(false);
        });
    TDutchingActionFrame& frame = *loaded.Frame;
    EXPECT_EQ(ComboItems(frame.cbRule), QStringList({QStringLiteral("(none)")}));
    // Index -1 means that no row is current: the list shows neither the lost rule nor "(none)",
    // which would be index 0.
    EXPECT_EQ(frame.cbRule->currentIndex(), -1);
    const auto saved = loaded.Saved();
    // The choice to select by rule survives although no rule is left to select by.
    EXPECT_EQ(saved->SelectionType(), stRule);
    EXPECT_EQ(saved->LinkedRuleDsgnTime(), nullptr);
}
