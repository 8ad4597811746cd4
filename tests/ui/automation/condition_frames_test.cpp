/*
 * Drives the condition editors' frames with simulated keys and clicks and checks what they show
 * and what they write back. Nearly every test puts a condition on the fixture's rule through
 * TShownFrame, calls Load to fill the controls, works them as a user would and then calls Save.
 * Save writes into a fresh condition appended to the same rule, so the loaded condition keeps its
 * values and the result shows what the frame itself wrote. The shared change counter separates the
 * user's edits from loading: it has to stay at 0 after Load and go up when a control is worked.
 * Frames that need another market's selections are ready to save once the look-up has answered.
 */
#include <tests/ui/automation/chooser_fixture.h>

#include <automation/conditions/bet_count_conditions.h>
#include <automation/conditions/book_prc_condition.h>
#include <automation/conditions/money_conditions.h>
#include <automation/conditions/pl_conditions.h>
#include <automation/conditions/price_conditions.h>
#include <automation/conditions/trading_position_condition.h>
#include <ui/automation/condition_frames/bet_pl_condition_frames.h>
#include <ui/automation/condition_frames/price_condition_frames.h>
#include <ui/automation/condition_frames/volume_condition_frames.h>
#include <ui/automation/fr_edit_time.h>
#include <ui/automation/fr_selection.h>
#include <ui/automation/sub_frames/condition_sub_frames.h>
#include <ui/automation/sub_frames/price_frames.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_float_edit.h>
#include <ui/controls/fr_int_edit.h>

#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <memory>

namespace {

// One name for the condition's market type and for Hold and Release: the look-up is held and
// answered only if all three agree.
const QString OverUnderType = QStringLiteral("OVER_UNDER_25");

} // namespace

using ConditionFrames = TChooserTest;

// ---- book percentage ------------------------------------------------------------

TEST_F(ConditionFrames, ANewBookPercentageFrameShowsTheWholeMarket)
{
    // Built without TShownFrame and without a condition, so the values below are the ones the
    // frame has before DataToCtrls runs.
    TBookPrcConditionFrame frame;
    frame.resize(600, 700);
    frame.show();
    EXPECT_TRUE(frame.rbWholeMarket->isChecked());
    EXPECT_EQ(frame.edIndexes->text(), QStringLiteral("1-3, 5, e2"));
    EXPECT_FALSE(frame.edIndexes->isEnabled());
    EXPECT_FALSE(frame.cbRule->isEnabled());
    EXPECT_EQ(frame.cbRule->currentText(), QStringLiteral("(none)"));
    EXPECT_EQ(frame.edBookValue->Edit1()->text(), QStringLiteral("105"));
    EXPECT_EQ(frame.cbCmpKind->currentText(), QStringLiteral("greater than or equal to"));
    // Seven sort orders are on offer but none is picked: Qt reports -1 for a combo without a
    // current entry.
    EXPECT_EQ(frame.cbSortBy->currentIndex(), -1);
    EXPECT_EQ(frame.cbSortBy->count(), 7);
}

TEST_F(ConditionFrames, TheBookPercentageListsTheOtherApplyToAllRules)
{
    // The condition is filled before it moves into TShownFrame, which hands it to the rule; from
    // then on the rule owns it and the test reaches it through shown.Condition.
    auto condition = std::make_unique<TBookPrcCondition>();
    condition->SetDefaults();
    condition->SetMarketScope(msRule);
    condition->SetLinkedRuleDsgnTime(Setup.ApplyToAllRule);
    // The edited rule applies to all too, but is never its own link.
    Setup.Rule->SetRepeatForAll(true);
    TShownFrame<TBookPrcCondition, TBookPrcConditionFrame> shown(*Setup.Rule, std::move(condition));
    shown.Load();
    EXPECT_EQ(shown.Changes, 0);
    EXPECT_EQ(ComboItems(shown.Frame.cbRule),
        QStringList({QStringLiteral("(none)"), QStringLiteral("All Runners")}));
    EXPECT_EQ(shown.Frame.cbRule->currentText(), QStringLiteral("All Runners"));
    EXPECT_TRUE(shown.Frame.cbRule->isEnabled());
    EXPECT_FALSE(shown.Frame.edIndexes->isEnabled());
    // Saved before any edit, so this checks the plain round trip: the link picked from the combo
    // leads back to the same rule object.
    EXPECT_EQ(shown.Save(*Setup.Rule)->LinkedRuleDsgnTime(), Setup.ApplyToAllRule);

    // Indexes: the edit comes alive; the text is kept trimmed, unchecked.
    ClickButton(shown.Frame.rbPartOfMarket);
    // Choosing this radio button unchecks the one for the rule, yet the frame reports a single
    // change.
    EXPECT_EQ(shown.Changes, 1);
    EXPECT_TRUE(shown.Frame.edIndexes->isEnabled());
    EXPECT_FALSE(shown.Frame.cbRule->isEnabled());
    TypeInto(shown.Frame.edIndexes, QStringLiteral("  2-x,, e9 \t"));
    const TBookPrcCondition* written = shown.Save(*Setup.Rule);
    EXPECT_EQ(written->MarketScope(), msPartOfMarket);
    // Only the blanks at both ends go: "  2-x,, e9 \t" is stored as "2-x,, e9", with the inner
    // space, the empty item and the x left in.
    EXPECT_EQ(written->Selections(), QStringLiteral("2-x,, e9"));
}

TEST_F(ConditionFrames, ALinkToARuleNoLongerApplyingToAllSavesNone)
{
    auto condition = std::make_unique<TBookPrcCondition>();
    condition->SetMarketScope(msRule);
    condition->SetLinkedRuleDsgnTime(Setup.ApplyToAllRule);
    // The rule stops applying to all after the link is set and before Load, so the condition still
    // points to a rule that the combo no longer offers.
    Setup.ApplyToAllRule->SetRepeatForAll(false);
    TShownFrame<TBookPrcCondition, TBookPrcConditionFrame> shown(*Setup.Rule, std::move(condition));
    shown.Load();
    EXPECT_EQ(ComboItems(shown.Frame.cbRule), QStringList({QStringLiteral("(none)")}));
    // The combo falls back to "(none)" at index 0 and not to an empty choice at -1, and saving
    // that entry writes a null link.
    EXPECT_EQ(shown.Frame.cbRule->currentIndex(), 0);
    EXPECT_EQ(shown.Save(*Setup.Rule)->LinkedRuleDsgnTime(), nullptr);
}

// ---- paired selections ----------------------------------------------------------

TEST_F(ConditionFrames, APairedFrameWaitsForBothListsWithoutTellingOfChanges)
{
    auto condition = std::make_unique<TSelectionRelativeVolumeCondition>();
    condition->MarketIdent()->SetIdentKind(mikOther);
    condition->MarketIdent()->SetOtherMarketType(OverUnderType);
    condition->SelectionIdent()->SetIdentKind(ikByName);
    condition->SelectionIdent()->SetName(QStringLiteral("Under 2.5 Goals"));
    condition->SelectionIdent2()->SetIdentKind(ikByName);
    condition->SelectionIdent2()->SetName(QStringLiteral("Over 2.5 Goals"));
    condition->SetCmpKind(ckLessThan);
    // The sign and the amount have separate controls: the edit shows -40 as 40, and the minus gets
    // into the saved condition through the sign combo further down.
    condition->VolumeOffset()->SetValue(-40);
    TShownFrame<TSelectionRelativeVolumeCondition, TSelectionRelativeVolumeConditionFrame> shown(
        *Setup.Rule, std::move(condition));
    // The hold has to be in place before Load, because Load starts the look-up and an early answer
    // would leave no waiting state to check.
    Hold(OverUnderType);
    shown.Load();
    // Saving now could lose the names, since the choosers have no list to show them from; the
    // frame therefore reports that it is not ready.
    EXPECT_FALSE(shown.Frame.IsReadyToSave());
    EXPECT_FALSE(shown.Frame.SelectionFrame2()->isEnabled());
    // A change while chooser B looks up counts as loading.
    ChooseItem(shown.Frame.VolumeOffsetFrame1->cbKind(), QStringLiteral("%"));
    EXPECT_EQ(shown.Changes, 0);
    Release(OverUnderType, OverUnder);
    // The answer arrives through the event loop, which qWaitFor keeps running; the test stops here
    // if it does not come within ten seconds, as the checks below need the filled choosers.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.Frame.IsReadyToSave(); }, 10000));
    EXPECT_EQ(shown.Changes, 0) << "the look-up's answer is no change of the user's";
    EXPECT_EQ(shown.Frame.SelectionFrame2()->cbSelection()->currentText(),
        QStringLiteral("Over 2.5 Goals"));
    EXPECT_EQ(shown.Frame.VolumeOffsetFrame1->edValue()->Edit1()->text(), QStringLiteral("40"));

    // From here on the frame is loaded, so the same kind of edit that went uncounted during the
    // look-up now counts.
    ChooseItem(shown.Frame.VolumeOffsetFrame1->cbSign(), QStringLiteral("minus"));
    EXPECT_EQ(shown.Changes, 1);
    ChooseItem(shown.Frame.cbCmpKind, QStringLiteral("less than or equal to"));
    EXPECT_EQ(shown.Changes, 2);
    const TSelectionRelativeVolumeCondition* written = shown.Save(*Setup.Rule);
    EXPECT_EQ(written->SelectionIdent2()->Name(), QStringLiteral("Over 2.5 Goals"));
    EXPECT_EQ(written->VolumeOffset()->Sign(), osMinus);
    // Sign and value are stored apart: osMinus with 40, where the condition was loaded with a
    // value of -40.
    EXPECT_EQ(written->VolumeOffset()->Value(), 40);
    EXPECT_EQ(written->CmpKind(), ckLessThanOrEqual);
}

TEST_F(ConditionFrames, AHistoricConditionAtNowOnBothSidesGreysBothTimes)
{
    using TShown = TShownFrame<TSelectionHistoricRelativeOddsCondition,
        TSelectionHistoricRelativeOddsConditionFrame>;
    // No condition is passed, so TShownFrame makes one with its constructor's values, which set
    // both times to now.
    TShown shown(*Setup.Rule);
    shown.Load();
    EXPECT_TRUE(shown.Frame.IsReadyToSave()) << "the rule's own market answers at once";
    EXPECT_EQ(shown.Changes, 0);
    EXPECT_TRUE(shown.Frame.PriceTimeIdentFrame1->rbNow()->isChecked());
    EXPECT_FALSE(shown.Frame.PriceTimeIdentFrame1->edTimeAgo()->isEnabled());
    EXPECT_FALSE(shown.Frame.PriceTimeIdentFrame2->edTimeAgo()->isEnabled());
    EXPECT_EQ(shown.Frame.SelectionFrame1()->gbSelection()->title(), QStringLiteral("Selection A"));
    EXPECT_EQ(shown.Frame.SelectionFrame2()->gbSelection()->title(), QStringLiteral("Selection B"));

    ClickButton(shown.Frame.PriceTimeIdentFrame2->rbTimeAgo());
    // Only side B is switched: its time edit comes alive with one change, and the saved PriceTimeB
    // has the new kind.
    EXPECT_EQ(shown.Changes, 1);
    EXPECT_TRUE(shown.Frame.PriceTimeIdentFrame2->edTimeAgo()->isEnabled());
    EXPECT_EQ(shown.Save(*Setup.Rule)->PriceTimeB()->TimeKind(), tk2BeforeNow);
}

// ---- volume and trades ----------------------------------------------------------

TEST_F(ConditionFrames, ATradeCountOfMinusOneIsKept)
{
    TShownFrame<TSelectionTradeCountCondition, TSelectionTradeCountConditionFrame> shown(
        *Setup.Rule);
    shown.Load();
    EXPECT_EQ(shown.Frame.BetOddsFrame1->gbOdds()->title(), QStringLiteral("Initial Bet Odds"));
    // -7 is below the edit's range and ends up as -1, the lowest value it takes. That value is a
    // legal trade count here and has to get through Save unchanged.
    TypeInto(shown.Frame.edTradeCount->Edit1(), QStringLiteral("-7"));
    // A lower bound, because typing two characters may be reported more than once and the exact
    // number does not matter.
    EXPECT_GE(shown.Changes, 1);
    EXPECT_EQ(shown.Frame.edTradeCount->Value(), -1) << "the edit's minimum";
    ClickButton(shown.Frame.rbLayBack);
    const TSelectionTradeCountCondition* written = shown.Save(*Setup.Rule);
    EXPECT_EQ(written->TradeCount(), -1);
    EXPECT_EQ(written->TradeType(), ttLayBack);
}

TEST_F(ConditionFrames, AllOddsIsShownAndWrittenBack)
{
    auto condition = std::make_unique<TSelectionVolumeCondition>();
    // The kind is set before loading so that the frame has to show a choice other than an odds
    // range, the kind picked further down.
    condition->VolumePrice()->SetPriceKind(pk3AnyOdds);
    TShownFrame<TSelectionVolumeCondition, TSelectionVolumeConditionFrame> shown(
        *Setup.Rule, std::move(condition));
    shown.Load();
    EXPECT_EQ(shown.Changes, 0);
    // The price frame is a shared part, so its group title and the text of this button are checked
    // as they read within the volume condition.
    EXPECT_EQ(shown.Frame.edOdds->gbOdds()->title(), QStringLiteral("Get Volume For"));
    EXPECT_EQ(shown.Frame.edOdds->rbAnyOdds()->text(), QStringLiteral("All Odds"));
    EXPECT_TRUE(shown.Frame.edOdds->rbAnyOdds()->isChecked());
    EXPECT_EQ(shown.Save(*Setup.Rule)->VolumePrice()->PriceKind(), pk3AnyOdds);

    ClickButton(shown.Frame.edOdds->rbOddsRange());
    EXPECT_EQ(shown.Changes, 1);
    // Saved again after the click: each Save makes its own condition, so the one saved before with
    // pk3AnyOdds is not touched.
    EXPECT_EQ(shown.Save(*Setup.Rule)->VolumePrice()->PriceKind(), pk3OddsRange);
}

TEST_F(ConditionFrames, TheCurrentTradedAmountIsShownByName)
{
    auto condition = std::make_unique<TSelectionTradedAmountCondition>();
    condition->SetAmountKind(akCurrentTradedAmount);
    TShownFrame<TSelectionTradedAmountCondition, TSelectionTradedAmountConditionFrame> shown(
        *Setup.Rule, std::move(condition));
    // Checked before Load on purpose: the combo starts on the last traded amount, so the current
    // traded amount seen afterwards must have come from the condition.
    EXPECT_EQ(shown.Frame.cbAmountKind->currentText(), QStringLiteral("Last Traded Amount (LTA)"));
    shown.Load();
    EXPECT_EQ(shown.Frame.cbAmountKind->currentText(),
        QStringLiteral("Current Traded Amount (CTA)"));
    ChooseItem(shown.Frame.cbAmountKind, QStringLiteral("Last Traded Amount (LTA)"));
    EXPECT_EQ(shown.Changes, 1);
    EXPECT_EQ(shown.Save(*Setup.Rule)->AmountKind(), akLastTradedAmount);
}

// ---- bet counts -----------------------------------------------------------------

TEST_F(ConditionFrames, FullyMatchedOnlyFollowsMatchedButIsAlwaysSaved)
{
    auto condition = std::make_unique<TBetCountSelectionCondition>();
    // The fully matched flag is set although matched bets are not counted, a combination in which
    // its check box is greyed.
    condition->SetBetKinds({bkUnmatched});
    condition->SetCountFullyMatchedOnly(true);
    TShownFrame<TBetCountSelectionCondition, TSelectionBetCountAdvConditionFrame> shown(
        *Setup.Rule, std::move(condition));
    // The reference points to the frame's own controls, so it is good as long as shown lives and
    // follows each later change.
    const TBetCountControls& c = shown.Frame.Controls();
    EXPECT_TRUE(c.chkUnmatchedBSP->isHidden()) << "hidden until a condition is shown";
    shown.Load();
    EXPECT_EQ(shown.Changes, 0);
    EXPECT_TRUE(c.chkUnmatchedBSP->isVisible());
    EXPECT_FALSE(c.chkMatched->isChecked());
    EXPECT_FALSE(c.chkFullyMatched->isEnabled());
    EXPECT_TRUE(c.chkFullyMatched->isChecked());
    // A greyed box still holds its check mark, and Save stores that mark whatever the state of the
    // matched box. Saving the flag only while the box is enabled would drop a setting the user had
    // made.
    EXPECT_TRUE(shown.Save(*Setup.Rule)->CountFullyMatchedOnly());

    ClickButton(c.chkMatched);
    EXPECT_EQ(shown.Changes, 1);
    EXPECT_TRUE(c.chkFullyMatched->isEnabled());
    ClickButton(c.chkFullyMatched);
    EXPECT_EQ(shown.Changes, 2);
    const TBetCountSelectionCondition* written = shown.Save(*Setup.Rule);
    // The click on matched adds to the kinds and leaves unmatched in place, so the set now holds
    // both.
    EXPECT_EQ(written->BetKinds(), TBetKinds({bkUnmatched, bkMatched}));
    EXPECT_FALSE(written->CountFullyMatchedOnly());

    // No kind at all is the user's to choose.
    ClickButton(c.chkUnmatched);
    // Both kinds were checked, so these two clicks leave an empty set, and the frame saves it as
    // it is without putting a default back.
    ClickButton(c.chkMatched);
    EXPECT_TRUE(shown.Save(*Setup.Rule)->BetKinds().IsEmpty());
    ClickButton(c.chkBack);
    // Back and lay both start out checked, so one click on back leaves lay alone.
    EXPECT_EQ(shown.Save(*Setup.Rule)->BetTypes(), ::TBidTypes({btLay}));
}

// ---- profit and loss ------------------------------------------------------------

TEST_F(ConditionFrames, ThePlaceOutcomeIsStoredAndTheOtherKept)
{
    auto condition = std::make_unique<TSelectionPLCondition>();
    // The each-way outcome is set although the test edits the place outcome: it belongs to a panel
    // that stays hidden and must still come through Save.
    condition->SetEWOutcome(eoPlace);
    TShownFrame<TSelectionPLCondition, TSelectionPLConditionFrame> shown(
        *Setup.Rule, std::move(condition));
    shown.Load();
    EXPECT_TRUE(shown.Frame.plWin->isVisible());
    EXPECT_FALSE(shown.Frame.plPlace->isVisible());
    ClickButton(shown.Frame.rbPlaceMarket);
    EXPECT_EQ(shown.Changes, 1);
    // The three outcome panels share one place, and the chosen market type decides which of them
    // is visible.
    EXPECT_FALSE(shown.Frame.plWin->isVisible());
    EXPECT_TRUE(shown.Frame.plPlace->isVisible());
    EXPECT_FALSE(shown.Frame.plEachWay->isVisible());
    ChooseItem(shown.Frame.cbPlace, QStringLiteral("LOSES"));
    const TSelectionPLCondition* written = shown.Save(*Setup.Rule);
    EXPECT_EQ(written->MarketType(), mtPlace);
    EXPECT_EQ(written->PlaceOutcome(), poLose);
    EXPECT_EQ(written->EWOutcome(), eoPlace) << "the each-way outcome as the condition had it";
}

TEST_F(ConditionFrames, APercentageGreenUpAmountShowsItsSign)
{
    TShownFrame<TGreenUpSelectionCondition, TGreenUpSelectionConditionFrame> shown(*Setup.Rule);
    shown.Load();
    // The price panel belongs to the custom price choice and stays hidden until that button is
    // clicked below.
    EXPECT_FALSE(shown.Frame.piCustomPrice->isVisible());
    EXPECT_EQ(shown.Frame.cbFuturePLType->currentText(), QStringLiteral("Fixed Amount"));
    ChooseItem(shown.Frame.cbFuturePLType, QStringLiteral("% Back Profit"));
    EXPECT_EQ(shown.Changes, 1);
    // Switching from a fixed amount to a percentage rewrites the text of the amount edit, and that
    // rewriting is not counted as a change of its own.
    EXPECT_TRUE(shown.Frame.edFuturePL->Edit1()->text().endsWith(QLatin1Char('%')))
        << shown.Frame.edFuturePL->Edit1()->text().toStdString();
    ClickButton(shown.Frame.rbCustomPrice);
    EXPECT_EQ(shown.Changes, 2);
    EXPECT_TRUE(shown.Frame.piCustomPrice->isVisible());
    const TGreenUpSelectionCondition* written = shown.Save(*Setup.Rule);
    EXPECT_EQ(written->FuturePLType(), ttPrcBackProfit);
    // Both edits arrive in one saved condition: the amount type from the combo and the price
    // choice from the radio button.
    EXPECT_EQ(written->GreenUpPriceNew(), gpnCustom);
}

TEST_F(ConditionFrames, MaxMarketProfitLossIsStored)
{
    TShownFrame<TMarketPLCondition, TMarketPLConditionFrame> shown(*Setup.Rule);
    shown.Load();
    EXPECT_TRUE(shown.Frame.rbMin->isChecked());
    ClickButton(shown.Frame.rbMax);
    ClickButton(shown.Frame.chkNetPL);
    // The radio button and the check box count once each, so two clicks make two changes.
    EXPECT_EQ(shown.Changes, 2);
    const TMarketPLCondition* written = shown.Save(*Setup.Rule);
    EXPECT_EQ(written->PLType(), ptMax);
    EXPECT_TRUE(written->NetPL());
}

TEST_F(ConditionFrames, TheTradingPositionThresholdStepsByHundredths)
{
    auto condition = std::make_unique<TSelectionGreenUpStatusCondition>();
    // One step below the upper limit: the first Up goes from 0.99 to 1 and the second has nowhere
    // to go.
    condition->SetMaxDiff(0.99);
    TShownFrame<TSelectionGreenUpStatusCondition, TSelectionGreenUpStatusConditionFrame> shown(
        *Setup.Rule, std::move(condition));
    shown.Load();
    QLineEdit* edit = shown.Frame.edMaxDiff->Edit1();
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Up);
    EXPECT_EQ(edit->text(), QStringLiteral("1"));
    QTest::keyClick(edit, Qt::Key_Up);
    EXPECT_EQ(edit->text(), QStringLiteral("1")) << "1 at most";
    // The same check at the other end: Down from 0 stays at 0, and one Up gives 0.01, the value
    // saved at the end.
    TypeInto(edit, QStringLiteral("0"));
    QTest::keyClick(edit, Qt::Key_Down);
    EXPECT_EQ(edit->text(), QStringLiteral("0")) << "0 at least";
    QTest::keyClick(edit, Qt::Key_Up);
    EXPECT_EQ(edit->text(), QStringLiteral("0.01"));
    ClickButton(shown.Frame.chkEqualized);
    const TSelectionGreenUpStatusCondition* written = shown.Save(*Setup.Rule);
    // Compared as doubles with a small tolerance, since 0.01 has no exact binary form and went
    // through the edit's text.
    EXPECT_DOUBLE_EQ(written->MaxDiff(), 0.01);
    // One click gives a set with exactly this status, so no other status was checked before.
    EXPECT_EQ(written->GreenUpStatuses(), TGreenUpStatuses(TradingPositionTypes::gsEqualized));
}
