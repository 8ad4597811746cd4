/*
 * Drives the condition editor frames as a user would and checks what they store. A test prepares a
 * condition, has Load bring it to the controls, changes these by mouse and keyboard, then reads
 * the condition that Save returns; Changes counts the reports in between. Look-ups run beside the
 * user interface, so tests poll with qWaitFor before they rely on a loaded list. Hold and Release,
 * or Close and Open in the account tests, keep an exchange answer back to fix the moment at which
 * a frame is saved, used or destroyed.
 */
#include <tests/support/test_support.h>
#include <tests/ui/automation/chooser_fixture.h>

#include <automation/conditions/expression_conditions.h>
#include <automation/conditions/football_conditions.h>
#include <automation/conditions/linked_rule_conditions.h>
#include <automation/conditions/market_state_conditions.h>
#include <automation/conditions/name_text_conditions.h>
#include <automation/conditions/pl_conditions.h>
#include <automation/conditions/tennis_conditions.h>
#include <automation/conditions/timer_type_balance_conditions.h>
#include <exchange/exchange_api.h>
#include <model/translation.h>
#include <ui/automation/condition_frames/account_condition_frames.h>
#include <ui/automation/condition_frames/checked_combo_box.h>
#include <ui/automation/condition_frames/expression_condition_frames.h>
#include <ui/automation/condition_frames/state_score_race_frames.h>
#include <ui/automation/condition_frames/type_text_var_link_frames.h>
#include <ui/automation/expression_test.h>
#include <ui/automation/fr_edit_time.h>
#include <ui/automation/fr_market_selector.h>
#include <ui/automation/fr_selection.h>
#include <ui/automation/sub_frames/condition_sub_frames.h>
#include <ui/automation/sub_frames/stake_frames.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_float_edit.h>
#include <ui/controls/fr_int_edit.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

// Names the other market in the conditions and the look-up to hold; both uses must agree, or the
// test would hold a request that the frame never makes.
const QString AccountOverUnderType = QStringLiteral("OVER_UNDER_25");

// Types line by line, pressing Return before a line once the memo holds text: "A\nB" becomes A,
// Return, B. The first line must therefore not be empty, because no Return would be sent after it.
void TypeIntoMemo(QPlainTextEdit* memo, const QString& text)
{
    memo->setFocus();
    memo->selectAll();
    QTest::keyClick(memo, Qt::Key_Delete);
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (memo->toPlainText().size() > 0)
            QTest::keyClick(memo, Qt::Key_Return);
        QTest::keyClicks(memo, line);
    }
}

void TypeIntoEdit(TIntEdit* edit, int value)
{
    TypeInto(edit->Edit1(), QString::number(value));
    // Tab takes the focus away, as when a user finishes the field, so a value out of range has
    // been corrected by the time the test saves.
    QTest::keyClick(edit->Edit1(), Qt::Key_Tab);
}

// A rule of its own strategy with no market, as in the strategy editor.
std::shared_ptr<TAutoRule> RuleWithoutMarket()
{
    return std::make_shared<TAutoRule>();
}

} // namespace

using StateScoreRaceFrames = TChooserTest;

TEST_F(StateScoreRaceFrames, TheRaceTimerShowsStoredSecondsAndClampsToPercent)
{
    // Condition is what Load reads, so it is prepared first; Save gives back a condition written
    // from the controls. Frame and Changes can be looked at before Load too, which shows a frame's
    // own starting state.
    TShownFrame<TMarketRaceTimerCondition, TMarketRaceTimerConditionFrame> shown(*Setup.Rule);
    shown.Condition->SetRaceTimerKind(RaceTimerTypes::rtdRemainingTime);
    shown.Condition->SetValue(600);
    shown.Load();
    EXPECT_EQ(shown.Changes, 1) << "loading ends with one change of the kind";
    EXPECT_EQ(shown.Frame.cbRaceTimerKind->currentText(), QStringLiteral("Remaining Time"));
    EXPECT_EQ(shown.Frame.edValue->Edit1()->text(), QStringLiteral("600"));
    EXPECT_EQ(shown.Frame.lbPostfix->text(), QStringLiteral("sec(s)"));

    ChooseItem(shown.Frame.cbRaceTimerKind, QStringLiteral("Remaining %"));
    EXPECT_EQ(shown.Frame.lbPostfix->text(), QStringLiteral("%"));
    // The stored 600 seconds cannot stand as a percentage, so changing the kind cuts the value to
    // 100, and this is what is saved below.
    EXPECT_EQ(shown.Frame.edValue->Edit1()->text(), QStringLiteral("100"));
    const auto* written = shown.Save(*Setup.Rule);
    EXPECT_EQ(written->RaceTimerKind(), RaceTimerTypes::rtdRemainingPrc);
    EXPECT_EQ(written->Value(), 100);

    // A stored kind of none shows the first.
    TShownFrame<TMarketRaceTimerCondition, TMarketRaceTimerConditionFrame> none(*Setup.Rule);
    // The list has no entry for this kind, so the frame falls back to its first one instead of
    // showing an empty box.
    none.Condition->SetRaceTimerKind(RaceTimerTypes::rtdNone);
    none.Load();
    EXPECT_EQ(none.Frame.cbRaceTimerKind->currentText(), QStringLiteral("Elapsed Time"));
}

TEST_F(StateScoreRaceFrames, ChoiceFramesShowTheStoredChoice)
{
    TShownFrame<TRaceStatusCondition, TRaceStatusConditionFrame> race(*Setup.Rule);
    // Read before Load, so this is the choice the frame starts with and not a stored one.
    EXPECT_EQ(race.Frame.cbRaceStatus->currentText(), QStringLiteral("DORMANT"));
    EXPECT_EQ(race.Frame.cbRaceStatus->count(), 21);
    race.Condition->SetRaceStatus(rsRERUN);
    race.Load();
    EXPECT_EQ(race.Frame.cbRaceStatus->currentText(), QStringLiteral("RERUN"));

    TShownFrame<TMarketStateCondition, TMarketStateConditionFrame> state(*Setup.Rule);
    state.Condition->SetMarketState(msSuspended);
    state.Load();
    EXPECT_EQ(state.Frame.cbMarketState->currentText(), QStringLiteral("SUSPENDED"));
    ChooseItem(state.Frame.cbMarketState, QStringLiteral("CLOSED"));
    // Exactly one report: loading the state was quiet and the single choice counted once.
    EXPECT_EQ(state.Changes, 1);
    EXPECT_EQ(state.Save(*Setup.Rule)->MarketState(), msClosed);

    TShownFrame<TMarketInplayCondition, TMarketInplayConditionFrame> inplay(*Setup.Rule);
    EXPECT_TRUE(inplay.Frame.rbInplay->isChecked());
    inplay.Condition->SetInplay(false);
    inplay.Load();
    EXPECT_TRUE(inplay.Frame.rbNotInplay->isChecked());
    ClickButton(inplay.Frame.rbInplay);
    // One click in a pair of radio buttons toggles both of them, so only a lower bound is set for
    // the reports.
    EXPECT_GE(inplay.Changes, 1);
    EXPECT_TRUE(inplay.Save(*Setup.Rule)->Inplay());
}

// Only two of the six parts are given a score, and both are put back to "Any Score". The other
// four were never touched and must show and store the same.
TEST_F(StateScoreRaceFrames, TennisAtAnyScoreStoresAnyForAllSix)
{
    TShownFrame<TSelectionTennisFixedScoreCondition, TSelectionTennisFixedScoreConditionFrame>
        shown(*Setup.Rule);
    shown.Condition->SetSelectionGames(TennisTypes::gs3);
    shown.Condition->SetOpponentPoints(TennisTypes::psAv);
    shown.Load();
    EXPECT_EQ(shown.Frame.cbSelGames->currentText(), QStringLiteral("3"));
    EXPECT_EQ(shown.Frame.cbOppPoints->currentText(), QStringLiteral("Av"));
    ChooseItem(shown.Frame.cbSelGames, QStringLiteral("Any Score"));
    ChooseItem(shown.Frame.cbOppPoints, QStringLiteral("Any Score"));
    EXPECT_GE(shown.Changes, 2);
    for (QComboBox* list : {shown.Frame.cbSelSets, shown.Frame.cbSelGames, shown.Frame.cbSelPoints,
             shown.Frame.cbOppSets, shown.Frame.cbOppGames, shown.Frame.cbOppPoints})
        EXPECT_EQ(list->currentText(), QStringLiteral("Any Score"))
            << list->objectName().toStdString();
    // Saving waits until the frame says it is ready; asserted, because the values read afterwards
    // would mean nothing if it never became so.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.Frame.IsReadyToSave(); }, WaitMs));
    const auto* written = shown.Save(*Setup.Rule);
    EXPECT_EQ(written->SelectionSets(), TennisTypes::ssAny);
    EXPECT_EQ(written->SelectionGames(), TennisTypes::gsAny);
    EXPECT_EQ(written->SelectionPoints(), TennisTypes::psAny);
    EXPECT_EQ(written->OpponentSets(), TennisTypes::ssAny);
    EXPECT_EQ(written->OpponentGames(), TennisTypes::gsAny);
    EXPECT_EQ(written->OpponentPoints(), TennisTypes::psAny);
}

TEST_F(StateScoreRaceFrames, FootballFramesShowMagnitudesAndPeriods)
{
    TShownFrame<TMarketFootballRelativeScoreCondition, TMarketFootballRelativeScoreConditionFrame>
        relative(*Setup.Rule);
    // The sign has its own list, so the stored -3 is shown as the plain number 3 beside a minus.
    // The typed 4 is likewise saved as 4.
    relative.Condition->ScoreOffset()->SetSign(osMinus);
    relative.Condition->ScoreOffset()->SetValue(-3);
    relative.Load();
    EXPECT_EQ(relative.Frame.ScoreOffsetFrame1->edValue()->Edit1()->text(), QStringLiteral("3"));
    EXPECT_EQ(relative.Frame.ScoreOffsetFrame1->cbSign()->currentIndex(), int(osMinus));
    TypeIntoEdit(relative.Frame.ScoreOffsetFrame1->edValue(), 4);
    EXPECT_GE(relative.Changes, 1);
    EXPECT_EQ(relative.Save(*Setup.Rule)->ScoreOffset()->Value(), 4);

    TShownFrame<TMarketFootballGoalCountCondition, TMarketFootballGoalCountConditionFrame> goals(
        *Setup.Rule);
    // Not loaded, so this is the comparison the frame starts with.
    EXPECT_EQ(goals.Frame.cbCmpKind->currentText(), QStringLiteral("greater than"));

    TShownFrame<TMarketFootballMatchPeriodCondition, TMarketFootballMatchPeriodConditionFrame>
        periods(*Setup.Rule);
    periods.Condition->SetMatchPeriods(FootballTypes::mpHT);
    periods.Load();
    EXPECT_TRUE(periods.Frame.chkHalfTime->isChecked());
    ClickButton(periods.Frame.chkHalfTime);
    EXPECT_EQ(periods.Changes, 1);
    // Half time was the one period stored, so clicking its box leaves none checked and an empty
    // set is saved. The two halves checked next are joined as flags in one value.
    EXPECT_EQ(periods.Save(*Setup.Rule)->MatchPeriods(), TMatchPeriods());
    ClickButton(periods.Frame.chkFirstHalf);
    ClickButton(periods.Frame.chkSecondHalf);
    EXPECT_EQ(periods.Save(*Setup.Rule)->MatchPeriods(), FootballTypes::mpFH | FootballTypes::mpSH);
}

// The limit of 300 belongs to the number and not to the length of time: it is the same in
// whichever unit the list offers.
TEST_F(StateScoreRaceFrames, TheUnsuspendedTimeTakesThreeHundredInAnyUnit)
{
    TShownFrame<TUnsuspendedTimeCondition, TUnsuspendedTimeConditionFrame> shown(*Setup.Rule);
    EXPECT_EQ(shown.Frame.edTime->Value(), 5);
    EXPECT_EQ(shown.Frame.edTime->Duration(), durMinutes);
    shown.Load();
    // Goes through the units as the list has them, so one added later is tested as well.
    for (int unit = 0; unit < shown.Frame.edTime->cbTimeKind()->count(); ++unit) {
        SCOPED_TRACE(unit);
        ChooseItem(
            shown.Frame.edTime->cbTimeKind(), shown.Frame.edTime->cbTimeKind()->itemText(unit));
        TypeIntoEdit(shown.Frame.edTime->edTime(), 300);
        const auto* written = shown.Save(*Setup.Rule);
        EXPECT_EQ(written->TimeValue(), 300);
        EXPECT_EQ(written->TimeDur(), shown.Frame.edTime->Duration());
        // One above the limit: 301 is corrected to 300 when the field is left, and the saved value
        // shows it.
        TypeIntoEdit(shown.Frame.edTime->edTime(), 301);
        EXPECT_EQ(shown.Save(*Setup.Rule)->TimeValue(), 300);
    }
    EXPECT_GT(shown.Changes, 0);
}

// The two frames share the way they count but not their limits: the same 5000 is saved as 1000
// selections and as 100 winners.
TEST_F(StateScoreRaceFrames, CountFramesStartWithTheirComparisonAndLimits)
{
    TShownFrame<TSelectionCountCondition, TSelectionCountConditionFrame> sel(*Setup.Rule);
    EXPECT_EQ(sel.Frame.cbCmpKind->currentText(), QStringLiteral("greater than or equal to"));
    // The number field is reached through a common accessor, yet bears a name of its own in this
    // frame.
    EXPECT_EQ(sel.Frame.edCount()->objectName(), QStringLiteral("edSelCount"));
    sel.Load();
    TypeIntoEdit(sel.Frame.edCount(), 5000);
    EXPECT_EQ(sel.Save(*Setup.Rule)->SelCount(), 1000);
    TShownFrame<TWinnerCountCondition, TWinnerCountConditionFrame> places(*Setup.Rule);
    places.Load();
    TypeIntoEdit(places.Frame.edCount(), 5000);
    EXPECT_EQ(places.Save(*Setup.Rule)->WinnerCount(), 100);
}

// ---- type, text, variable, link ---------------------------------------------------------

using TypeTextLinkFrames = TChooserTest;

TEST_F(TypeTextLinkFrames, AnEmptyTypeShowsNoneAndAPickedTypeSavesItsCode)
{
    TShownFrame<TMarketTypeCondition, TMarketTypeConditionFrame> shown(*Setup.Rule);
    shown.Load();
    EXPECT_EQ(shown.Frame.cbMarketType->currentText(), QStringLiteral("(NONE)"));
    // Saved before the list has arrived: an empty type must come back empty, not as the text
    // "(NONE)".
    EXPECT_EQ(shown.Save(*Setup.Rule)->MarketType(), QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.Frame.cbMarketType->isEnabled(); }, WaitMs));
    // One more than the market's types, for the "(NONE)" entry.
    EXPECT_EQ(shown.Frame.cbMarketType->count(), MarketTypeLines.size() + 1);
    EXPECT_TRUE(shown.Frame.cbMarketType->lineEdit()->isReadOnly());
    // Still no report, although the list has been filled since Load: the late answer must not look
    // like a change by the user.
    EXPECT_EQ(shown.Changes, 0);
    // The list shows translated texts while the condition stores the code, so the entry is looked
    // for by its translation and the code is checked after saving.
    ChooseItem(shown.Frame.cbMarketType, TranslateText("CORRECT_SCORE"));
    EXPECT_GE(shown.Changes, 1);
    EXPECT_EQ(shown.Save(*Setup.Rule)->MarketType(), QStringLiteral("CORRECT_SCORE"));
    ChooseItem(shown.Frame.cbMarketType, QStringLiteral("(NONE)"));
    EXPECT_EQ(shown.Save(*Setup.Rule)->MarketType(), QString());
}

// With no market there is no list to choose from, so the box stays locked. The stored code is
// still shown translated and written back unchanged.
TEST_F(TypeTextLinkFrames, WithoutAMarketTheTypeStaysDisabledAndIsKept)
{
    const auto rule = RuleWithoutMarket();
    TShownFrame<TMarketTypeCondition, TMarketTypeConditionFrame> shown(*rule);
    shown.Condition->SetMarketType(QStringLiteral("WIN"));
    shown.Load();
    EXPECT_FALSE(shown.Frame.cbMarketType->isEnabled());
    EXPECT_EQ(shown.Frame.cbMarketType->currentText(), TranslateText("WIN"));
    EXPECT_EQ(shown.Save(*rule)->MarketType(), QStringLiteral("WIN"));
    // A text neither listed nor stored cannot be saved.
    shown.Frame.cbMarketType->setEditText(QStringLiteral("NO_SUCH_TYPE"));
    // The text was set by code, past the locked box. With no code to match it, saving throws
    // instead of storing the text as it is.
    EXPECT_THROW(shown.Save(*rule), EMarketSelectorError);
}

TEST_F(TypeTextLinkFrames, DoesntContainWithTwoLinesStoresBoth)
{
    TShownFrame<TCompNameTextCondition, TCompNameTextConditionFrame> shown(*Setup.Rule);
    shown.Load();
    EXPECT_EQ(shown.Frame.Controls.cbExclude->currentText(), QStringLiteral("contains"));
    ChooseItem(shown.Frame.Controls.cbExclude, QStringLiteral("doesn't contain"));
    TypeIntoMemo(shown.Frame.Controls.edText, QStringLiteral("Premier League\n Cup "));
    ClickButton(shown.Frame.Controls.chkCaseSensitive);
    // Three things were changed, the list, the memo and the check box, so at least three reports
    // are due.
    EXPECT_GE(shown.Changes, 3);
    const auto* written = shown.Save(*Setup.Rule);
    EXPECT_TRUE(written->Exclude());
    EXPECT_TRUE(written->CaseSensitive());
    // The memo is split at its line ends only: the blanks around "Cup" belong to the text searched
    // for and must survive.
    EXPECT_EQ(
        written->Lines(), QStringList({QStringLiteral("Premier League"), QStringLiteral(" Cup ")}));

    TShownFrame<TMarketNameTextCondition, TMarketNameTextConditionFrame> market(*Setup.Rule);
    market.Condition->SetExclude(true);
    market.Condition->SetLines({QStringLiteral("A"), QStringLiteral("B")});
    market.Load();
    // Entry 1 is "doesn't contain", so the list position stands for the Exclude flag.
    EXPECT_EQ(market.Frame.Controls.cbExclude->currentIndex(), 1);
    EXPECT_EQ(market.Frame.Controls.edText->toPlainText(), QStringLiteral("A\nB"));
    EXPECT_EQ(market.Changes, 0);
}

// Stores the name exactly as typed, outer and inner blanks included. The set-variable action
// frames differ: they refuse such a name as no identifier.
TEST_F(TypeTextLinkFrames, AVariableNameKeepsItsBlanks)
{
    TShownFrame<TMarketVarDefinedCondition, TMarketVarDefinedConditionFrame> shown(*Setup.Rule);
    shown.Load();
    TypeInto(shown.Frame.edVarName, QStringLiteral("  my var "));
    ClickButton(shown.Frame.rbNotDefined);
    const auto* written = shown.Save(*Setup.Rule);
    EXPECT_EQ(written->VarName(), QStringLiteral("  my var "));
    EXPECT_FALSE(written->Defined());
}

TEST_F(TypeTextLinkFrames, AnExecCountStoresTheLinkAndTheCount)
{
    TShownFrame<TRuleExecCountCondition, TRuleExecCountConditionFrame> shown(*Setup.Rule);
    shown.Load();
    EXPECT_EQ(shown.Changes, 0);
    ChooseItem(shown.Frame.RuleLinkFrame1->cbRule(), QStringLiteral("All Runners"));
    ChooseItem(shown.Frame.cbCmpKind, QStringLiteral("equal to"));
    TypeIntoEdit(shown.Frame.edExecCount, 12);
    EXPECT_GE(shown.Changes, 3);
    // The rule chosen by its name "All Runners" is the apply-to-all rule of the setup; the frame
    // gives the rule itself, not its name.
    EXPECT_EQ(shown.Frame.LinkedRule(), Setup.ApplyToAllRule);
    const auto* written = shown.Save(*Setup.Rule);
    EXPECT_EQ(written->LinkedRule(), Setup.ApplyToAllRule);
    EXPECT_EQ(written->CmpKind(), ckEqual);
    EXPECT_EQ(written->ExecCount(), 12);
}

// ---- expressions ------------------------------------------------------------------------

using ExpressionFrames = TChooserTest;

namespace {

// Clicks "Test" and waits for its answer.
QString RunTest(TExpressionControls& controls)
{
    QTest::mouseClick(controls.btnTest, Qt::LeftButton);
    // Both conditions are needed. The runner is idle before a test starts as well, and the label
    // may still be visible from an earlier one.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !controls.Runner()->Running() && controls.lbRes->isVisible(); }, WaitMs));
    return controls.lbRes->text();
}

} // namespace

// Blanks count as no formula, and a constant formula needs no market data, so it must give the
// same answer for a rule with a market and for one without.
TEST_F(ExpressionFrames, BlanksKeepTestDisabledAndOnePlusOneIsTwoWithOrWithoutAMarket)
{
    const QString two = QStringLiteral("Test is OK! Formula Result: 2");
    const auto noMarket = RuleWithoutMarket();
    // Plain pointers are enough here, as the setup and noMarket own the rules for longer than the
    // loop runs.
    for (TAutoRule* rule : {Setup.Rule.get(), noMarket.get()}) {
        SCOPED_TRACE(rule->Market() ? "market" : "no market");
        TShownFrame<TMarketExpressionCondition, TMarketExpressionConditionFrame> shown(*rule);
        shown.Load();
        TExpressionControls& c = shown.Frame.Controls;
        EXPECT_FALSE(c.lbRes->isVisible());
        // The label has its starting text while it is hidden, so both the text and the visibility
        // are checked.
        EXPECT_EQ(c.lbRes->text(), QStringLiteral("Result: n/a"));
        TypeIntoMemo(c.edFormula, QStringLiteral("   "));
        EXPECT_FALSE(c.btnTest->isEnabled());
        TypeIntoMemo(c.edFormula, QStringLiteral("1+1"));
        EXPECT_TRUE(c.btnTest->isEnabled());
        EXPECT_EQ(RunTest(c), two);
    }
    TShownFrame<TSelectionFormulaCondition, TSelectionFormulaConditionFrame> selection(*noMarket);
    selection.Load();
    TypeIntoMemo(selection.Frame.Controls.edFormula, QStringLiteral("1+1"));
    EXPECT_EQ(RunTest(selection.Frame.Controls), two);
}

// The formula needs no data, but the test still waits for the other market to be found. That gives
// a stretch of time in which the editor must go on taking input while Test is locked against a
// second start.
TEST_F(ExpressionFrames, AHeldLookUpKeepsTheEditorAnsweringWithTestDisabled)
{
    TShownFrame<TMarketExpressionCondition, TMarketExpressionConditionFrame> shown(*Setup.Rule);
    shown.Condition->MarketIdent()->SetIdentKind(mikOther);
    shown.Condition->MarketIdent()->SetOtherMarketType(AccountOverUnderType);
    shown.Condition->SetExpression(QStringLiteral("1+1"));
    // Must come before the load and the click, or the look-up could be answered before the running
    // state is checked.
    Hold(AccountOverUnderType);
    shown.Load();
    TExpressionControls& c = shown.Frame.Controls;
    QTest::mouseClick(c.btnTest, Qt::LeftButton);
    EXPECT_TRUE(c.Runner()->Running());
    EXPECT_FALSE(c.btnTest->isEnabled());
    // The window still takes input.
    ChooseItem(shown.Frame.cbSortBy, QStringLiteral("LTP"));
    // Saving works during the test and already has the sort order just chosen.
    EXPECT_EQ(shown.Save(*Setup.Rule)->SortBy(), RuleIdentTypes::TSortBy::sbLTP);
    EXPECT_FALSE(c.lbRes->isVisible());
    Release(AccountOverUnderType, OverUnder);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c.Runner()->Running(); }, WaitMs));
    EXPECT_EQ(c.lbRes->text(), QStringLiteral("Test is OK! Formula Result: 2"));
    EXPECT_TRUE(c.btnTest->isEnabled());
}

// Choosing a selection changes only the control; running a test copies the choice into the
// condition that was loaded. Anyone changing the test button must know that this write happens
// without a save.
TEST_F(ExpressionFrames, ATestWritesTheChosenSelectionIntoTheCondition)
{
    TShownFrame<TSelectionFormulaCondition, TSelectionFormulaConditionFrame> shown(*Setup.Rule);
    shown.Condition->SelectionIdent()->SetIdentKind(ikByName);
    shown.Condition->SelectionIdent()->SetName(QStringLiteral("Alpha"));
    shown.Condition->SetExpression(QStringLiteral("1+1"));
    shown.Load();
    // The runners must have been listed before Charlie can be chosen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.Frame.IsReadyToSave(); }, WaitMs));
    ChooseItem(shown.Frame.SelectionFrame1()->cbSelection(), QStringLiteral("Charlie"));
    // Still the old name: the choice alone has not reached the condition.
    EXPECT_EQ(shown.Condition->SelectionIdent()->Name(), QStringLiteral("Alpha"));
    EXPECT_EQ(RunTest(shown.Frame.Controls), QStringLiteral("Test is OK! Formula Result: 2"));
    // Kept even though the editor is never saved.
    EXPECT_EQ(shown.Condition->SelectionIdent()->Name(), QStringLiteral("Charlie"));
}

// Destroys the frame while its test waits for the held look-up. The order matters: the answer is
// released only once the frame is gone, so it arrives with no one left to show it.
TEST_F(ExpressionFrames, AFrameClosedDuringATestDropsTheAnswer)
{
    Hold(AccountOverUnderType);
    // A QPointer turns null when its object is deleted, which proves below that the label really
    // went with the frame.
    QPointer<QLabel> result;
    {
        TShownFrame<TMarketExpressionCondition, TMarketExpressionConditionFrame> shown(*Setup.Rule);
        shown.Condition->MarketIdent()->SetIdentKind(mikOther);
        shown.Condition->MarketIdent()->SetOtherMarketType(AccountOverUnderType);
        shown.Condition->SetExpression(QStringLiteral("2*2"));
        shown.Load();
        result = shown.Frame.Controls.lbRes;
        QTest::mouseClick(shown.Frame.Controls.btnTest, Qt::LeftButton);
    }
    EXPECT_TRUE(result.isNull());
    Release(AccountOverUnderType, OverUnder);
    // Lets waiting events run, so that an answer already queued for the closed frame is handled
    // within this test.
    QTest::qWait(0);
}

// ---- account ----------------------------------------------------------------------------

namespace {

// The exchange lists three sports and the market types of the sports asked
// for; a test may hold the next answers until it lets them go.
class AccountFrames : public TChooserTest {
protected:
    // Replaces two exchange operations by handlers that pass through Gate before they answer. They
    // run off the test's thread, since the test goes on polling while one of them is blocked, so
    // what they share with the test is locked or atomic.
    void SetUp() override
    {
        TChooserTest::SetUp();
        Double().SetOperation(TDoubleEndpoint::Betting, "listEventTypes",
            [this](const nlohmann::json&, const TDoubleContext&) {
                Gate();
                nlohmann::json answer = nlohmann::json::array();
                // The ids are sent as text, so the first entry reads {"eventType": {"id": "1",
                // "name": "Soccer"}, "marketCount": 3}.
                for (const auto& [id, name] : Sports)
                    answer.push_back({{"eventType", {{"id", std::to_string(id)}, {"name", name}}},
                        {"marketCount", 3}});
                return answer;
            });
        Double().SetOperation(TDoubleEndpoint::Betting, "listMarketTypes",
            [this](const nlohmann::json& params, const TDoubleContext&) {
                Gate();
                std::vector<int> ids;
                // A request with no filter or no sport ids leaves the list empty, which is taken
                // below as a wish for the types of all sports.
                if (params.contains("filter") && params["filter"].contains("eventTypeIds"))
                    for (const auto& id : params["filter"]["eventTypeIds"])
                        ids.push_back(
                            id.is_string() ? std::stoi(id.get<std::string>()) : id.get<int>());
                {
                    // Gate has given the mutex back by now. It must have, because a std::mutex
                    // cannot be locked twice by the same thread.
                    std::lock_guard<std::mutex> lock(FLock);
                    FTypeRequests.push_back(ids);
                }
                // With the id 2 the answer holds MATCH_ODDS and SET_BETTING; with no id it holds
                // all five rows, MATCH_ODDS twice.
                const auto wanted = [&](int sport) {
                    return ids.empty() || std::find(ids.begin(), ids.end(), sport) != ids.end();
                };
                nlohmann::json answer = nlohmann::json::array();
                for (const auto& [sport, type] : Types)
                    if (wanted(sport))
                        answer.push_back({{"marketType", type}, {"marketCount", 1}});
                return answer;
            });
    }

    void TearDown() override
    {
        // Opened before the base class tears down, because a request still held would stay blocked
        // in Gate for good.
        Open();
        TChooserTest::TearDown();
    }

    // Requests wait in the exchange until Open.
    void Close()
    {
        std::lock_guard<std::mutex> lock(FLock);
        FClosed = true;
    }
    void Open()
    {
        {
            std::lock_guard<std::mutex> lock(FLock);
            FClosed = false;
        }
        // Sent after the lock is given up, so a woken request can take the mutex at once. All are
        // woken, as several may be held.
        FOpened.notify_all();
    }
    // Counts the requests now inside Gate. While it is closed, a count of 1 tells a test that the
    // frame's request has reached the exchange.
    int Waiting() const { return FWaiting.load(); }
    std::vector<std::vector<int>> TypeRequests()
    {
        // Returns a copy made under the lock, so the test can read it while further requests are
        // being added.
        std::lock_guard<std::mutex> lock(FLock);
        return FTypeRequests;
    }

    static void WaitLoaded(TAccountPLConditionFrame& frame)
    {
        // Waits for both lists and for the end of loading. A failed assertion leaves this helper
        // but not the test that called it, whose next checks would then fail too.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return frame.SportsLoaded() && frame.MarketTypesLoaded() && !frame.Loading(); },
            WaitMs));
    }

    // Horse Racing is last here on purpose of the order check: the frame lists the sports by name,
    // which puts it first after "(Any)".
    const std::vector<std::pair<int, std::string>> Sports
        = {{1, "Soccer"}, {2, "Tennis"}, {7, "Horse Racing"}};
    // MATCH_ODDS belongs to two sports, so the frame must show it once although the exchange may
    // send it twice.
    const std::vector<std::pair<int, std::string>> Types = {
        {1, "MATCH_ODDS"}, {1, "OVER_UNDER_25"}, {2, "MATCH_ODDS"}, {2, "SET_BETTING"}, {7, "WIN"}};

private:
    // Blocks the calling request while the gate is closed. Waiting gives up the mutex, so Open can
    // set the flag, and the flag is tested before the first wait, so an open gate lets the request
    // straight through.
    void Gate()
    {
        std::unique_lock<std::mutex> lock(FLock);
        ++FWaiting;
        FOpened.wait(lock, [this] { return !FClosed; });
        --FWaiting;
    }

    // Guards FClosed and FTypeRequests, which the test and the request handlers both use.
    std::mutex FLock;
    std::condition_variable FOpened;
    bool FClosed = false;
    // Atomic because Waiting reads it without taking the lock.
    std::atomic<int> FWaiting {0};
    std::vector<std::vector<int>> FTypeRequests;
};

// Clicks the entry of that text in the open list.
void ClickEntry(TCheckedComboBox* list, const QString& text)
{
    const int index = list->IndexOfText(text);
    // A text that is not listed gives a negative index; stopping here avoids a click on a row that
    // does not exist.
    ASSERT_GE(index, 0) << text.toStdString();
    list->showPopup();
    QAbstractItemView* view = list->view();
    const QRect rect = view->visualRect(view->model()->index(index, 0));
    // An item view takes its mouse events on the viewport, and the rectangle of the row is given
    // in the viewport's coordinates.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    EXPECT_TRUE(view->isVisible()) << "the list stays open";
    // The list does not close on a click, so that several entries can be checked in one go; the
    // helper has to close it itself.
    list->hidePopup();
}

QStringList Checked(const TCheckedComboBox* list)
{
    return list->CheckedTexts();
}

} // namespace

// Lists the rule that keeps "(Any)" and the single entries apart. The two flags tell whether
// "(Any)" is checked now and was before; the count covers the checked entries with "(Any)" among
// them. So true, true, 1 is "(Any)" alone and needs nothing, while true, true, 2 has a sport
// beside it and "(Any)" must go.
TEST(AnyCheckRules, AnyStaysExclusiveAndSomethingStaysChecked)
{
    const struct {
        bool now;
        bool before;
        int count;
        TAnyCheckFix fix;
    } cases[] = {
        {true, false, 3, TAnyCheckFix::acfUncheckOthers}, // "(Any)" just checked
        {true, false, 1, TAnyCheckFix::acfUncheckOthers},
        {false, true, 0, TAnyCheckFix::acfCheckAny}, // "(Any)" just unchecked
        {false, true, 4, TAnyCheckFix::acfNone}, // "Invert all" from "(Any)"
        {true, true, 2, TAnyCheckFix::acfUncheckAny}, // a sport checked beside it
        {true, true, 1, TAnyCheckFix::acfNone},
        {false, false, 0, TAnyCheckFix::acfCheckAny}, // the last sport unchecked
        {false, false, 2, TAnyCheckFix::acfNone},
    };
    for (const auto& c : cases) {
        // Puts the three inputs into a failure message, since the rows have no names.
        SCOPED_TRACE(testing::Message() << c.now << c.before << c.count);
        EXPECT_EQ(AnyCheckFix(c.now, c.before, c.count), c.fix);
    }
}

TEST_F(AccountFrames, ANewConditionShowsAnyInBothListsAndSavesEmptyLists)
{
    TShownFrame<TAccountPLCondition, TAccountPLConditionFrame> shown(*Setup.Rule);
    shown.Load();
    // Both lists are locked from Load until their answers arrive.
    EXPECT_FALSE(shown.Frame.cbSports->isEnabled());
    EXPECT_FALSE(shown.Frame.cbMarketTypes->isEnabled());
    WaitLoaded(shown.Frame);
    // Filling the lists and checking "(Any)" must not count as a change by the user.
    EXPECT_EQ(shown.Changes, 0);
    EXPECT_TRUE(shown.Frame.cbSports->isEnabled());
    EXPECT_TRUE(shown.Frame.cbMarketTypes->isEnabled());
    EXPECT_EQ(Checked(shown.Frame.cbSports), QStringList {QStringLiteral("(Any)")});
    EXPECT_EQ(Checked(shown.Frame.cbMarketTypes), QStringList {QStringLiteral("(Any)")});
    // "(Any)" and the three sports.
    EXPECT_EQ(shown.Frame.cbSports->Count(), 4);
    EXPECT_EQ(shown.Frame.cbSports->ItemText(1), QStringLiteral("Horse Racing"));
    // "(Any)" and four types: the exchange sends five rows, but the two MATCH_ODDS rows become one
    // entry.
    EXPECT_EQ(shown.Frame.cbMarketTypes->Count(), 5);
    EXPECT_TRUE(shown.Frame.rbTimeRange.first()->isChecked());
    const auto* written = shown.Save(*Setup.Rule);
    // "(Any)" is stored as an empty list, never as a text of its own, so an empty filter means no
    // restriction.
    EXPECT_TRUE(written->Sports().isEmpty());
    EXPECT_TRUE(written->MarketTypes().isEmpty());
    EXPECT_EQ(written->TimeRange(), plrTodayOnly);
}

// Follows both lists through a chain of choices. A change of sports fetches the market types
// again, and a checked type stays checked only if the new list still has it.
TEST_F(AccountFrames, CheckingASportLeavesAnyAndReloadsTheTypesKeepingTheCheckedOnes)
{
    TShownFrame<TAccountPLCondition, TAccountPLConditionFrame> shown(*Setup.Rule);
    shown.Load();
    WaitLoaded(shown.Frame);
    TAccountPLConditionFrame& f = shown.Frame;

    ClickEntry(f.cbMarketTypes, QStringLiteral("MATCH_ODDS"));
    // Checking a type takes the tick from "(Any)" by itself, as in the rules tested above.
    EXPECT_EQ(Checked(f.cbMarketTypes), QStringList {QStringLiteral("MATCH_ODDS")});
    ClickEntry(f.cbSports, QStringLiteral("Tennis"));
    EXPECT_EQ(Checked(f.cbSports), QStringList {QStringLiteral("Tennis")});
    EXPECT_FALSE(f.cbMarketTypes->isEnabled()) << "reloading";
    WaitLoaded(f);
    // The last request asked for sport 2 alone, the id of Tennis.
    EXPECT_EQ(TypeRequests().back(), std::vector<int> {2});
    // "(Any)", MATCH_ODDS and SET_BETTING, the types of Tennis.
    EXPECT_EQ(f.cbMarketTypes->Count(), 3);
    EXPECT_EQ(Checked(f.cbMarketTypes), QStringList {QStringLiteral("MATCH_ODDS")});
    const auto* written = shown.Save(*Setup.Rule);
    // A sport is stored as name and id joined by an equals sign, whereas a market type is stored
    // by its code alone.
    EXPECT_EQ(written->Sports(), QStringList {QStringLiteral("Tennis=2")});
    EXPECT_EQ(written->MarketTypes(), QStringList {QStringLiteral("MATCH_ODDS")});

    // Horse racing has no match odds: the check goes with the entry.
    ClickEntry(f.cbSports, QStringLiteral("Tennis"));
    // Unchecking the only sport would leave nothing checked, so "(Any)" comes back.
    EXPECT_EQ(Checked(f.cbSports), QStringList {QStringLiteral("(Any)")});
    ClickEntry(f.cbSports, QStringLiteral("Horse Racing"));
    WaitLoaded(f);
    // WIN is the one type of Horse Racing. MATCH_ODDS disappears together with its tick, which
    // leaves nothing checked and brings "(Any)" back here too.
    EXPECT_EQ(Checked(f.cbMarketTypes), QStringList {QStringLiteral("(Any)")});

    // "Select all" amounts to "(Any)"; inverting that checks every sport.
    f.cbSports->PopupMenu()->actions().at(0)->trigger();
    EXPECT_EQ(Checked(f.cbSports), QStringList {QStringLiteral("(Any)")});
    // Inverting unchecks "(Any)" and checks the three sports. That is false, true, 3 in terms of
    // the rules, so nothing is corrected.
    f.cbSports->PopupMenu()->actions().at(2)->trigger();
    EXPECT_EQ(Checked(f.cbSports),
        QStringList(
            {QStringLiteral("Horse Racing"), QStringLiteral("Soccer"), QStringLiteral("Tennis")}));
    f.cbSports->PopupMenu()->actions().at(1)->trigger();
    // Entry 1 of the menu leaves nothing checked, and "(Any)" is put back.
    EXPECT_EQ(Checked(f.cbSports), QStringList {QStringLiteral("(Any)")});
    // The menu choices change the sports, so the test lets the types settle before it ends.
    WaitLoaded(f);
    EXPECT_GT(shown.Changes, 4);
}

// Stored sports are matched with the list the exchange sends. One that is not listed has no entry
// to check, so the next save leaves it out although the user changed nothing.
TEST_F(AccountFrames, AStoredFilterIsRestoredAndASportNoLongerListedIsDropped)
{
    TShownFrame<TAccountPLCondition, TAccountPLConditionFrame> shown(*Setup.Rule);
    shown.Condition->SetSports({QStringLiteral("Soccer=1"), QStringLiteral("Darts=3503")});
    shown.Condition->SetMarketTypes({QStringLiteral("OVER_UNDER_25")});
    shown.Condition->SetTimeRange(plrLast12Hours);
    shown.Load();
    WaitLoaded(shown.Frame);
    EXPECT_EQ(Checked(shown.Frame.cbSports), QStringList {QStringLiteral("Soccer")});
    EXPECT_EQ(Checked(shown.Frame.cbMarketTypes), QStringList {QStringLiteral("OVER_UNDER_25")});
    // The last button stands for the last twelve hours, as the first one stands for today only.
    EXPECT_TRUE(shown.Frame.rbTimeRange.last()->isChecked());
    const auto* written = shown.Save(*Setup.Rule);
    EXPECT_EQ(written->Sports(), QStringList {QStringLiteral("Soccer=1")});
    EXPECT_EQ(written->TimeRange(), plrLast12Hours);

    TShownFrame<TAccountPLCondition, TAccountPLConditionFrame> gone(*Setup.Rule);
    gone.Condition->SetSports({QStringLiteral("Darts=3503")});
    gone.Load();
    WaitLoaded(gone.Frame);
    // No stored sport is left, so "(Any)" is checked. Saving then stores an empty list, and a
    // filter on one sport becomes a filter on none.
    EXPECT_EQ(Checked(gone.Frame.cbSports), QStringList {QStringLiteral("(Any)")});
    EXPECT_TRUE(gone.Save(*Setup.Rule)->Sports().isEmpty());
}

// A list that never arrived must not be read as "nothing checked": in both situations the stored
// sports and types are written back as they were.
TEST_F(AccountFrames, SavingBeforeTheListsOrAfterAFailureKeepsTheStoredFilter)
{
    const QStringList sports = {QStringLiteral("Tennis=2")};
    const QStringList types = {QStringLiteral("SET_BETTING")};
    // While the exchange holds the answers.
    Close();
    {
        TShownFrame<TAccountPLCondition, TAccountPLConditionFrame> shown(*Setup.Rule);
        shown.Condition->SetSports(sports);
        shown.Condition->SetMarketTypes(types);
        shown.Load();
        // One request held at the gate shows that loading has begun and is not over.
        ASSERT_TRUE(QTest::qWaitFor([&] { return Waiting() == 1; }, WaitMs));
        const auto* written = shown.Save(*Setup.Rule);
        EXPECT_EQ(written->Sports(), sports);
        EXPECT_EQ(written->MarketTypes(), types);
    }
    // Lets the held request end and reopens the gate for the next frame, whose requests would
    // otherwise wait as well.
    Open();

    // Both requests fail.
    Double().InjectFault(
        TExchangeDouble::BettingPath("listEventTypes"), TDoubleFault::ApiError("TOO_MUCH_DATA"));
    Double().InjectFault(
        TExchangeDouble::BettingPath("listMarketTypes"), TDoubleFault::ApiError("TOO_MUCH_DATA"));
    TShownFrame<TAccountPLCondition, TAccountPLConditionFrame> failed(*Setup.Rule);
    failed.Condition->SetSports(sports);
    failed.Condition->SetMarketTypes(types);
    failed.Load();
    // MarketTypesLoaded is not asked for here, unlike in WaitLoaded: the request for the types
    // fails, so the test waits for the sports and for the end of loading.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return failed.Frame.SportsLoaded() && !failed.Frame.Loading(); }, WaitMs));
    // After the failure the stored sport is still shown as checked, while the list of types stays
    // empty. Its stored value is saved all the same, so it cannot come from the entries.
    EXPECT_EQ(Checked(failed.Frame.cbSports), QStringList {QStringLiteral("Tennis")});
    EXPECT_TRUE(failed.Frame.cbMarketTypes->isEnabled());
    EXPECT_EQ(failed.Frame.cbMarketTypes->Count(), 0);
    const auto* written = failed.Save(*Setup.Rule);
    EXPECT_EQ(written->Sports(), sports);
    EXPECT_EQ(written->MarketTypes(), types);
}

// Closes the editor while its request is inside the exchange. The request has to be seen waiting
// first, or the frame could be gone before anything was sent.
TEST_F(AccountFrames, AnEditorClosedMidRequestIsSafe)
{
    Close();
    {
        TShownFrame<TAccountPLCondition, TAccountPLConditionFrame> shown(*Setup.Rule);
        shown.Load();
        ASSERT_TRUE(QTest::qWaitFor([&] { return Waiting() == 1; }, WaitMs));
    }
    // Comes before the clients are finalised, because that step waits for the request to end and
    // the closed gate would hold it until the time is up.
    Open();
    // The client of the request goes when the request ends; its answer is
    // then dropped on the user-interface thread.
    EXPECT_TRUE(FinalizeSessionAPIs(WaitMs));
    // Runs the events queued on this thread, so the late answer is dealt with here and not in a
    // later test.
    QTest::qWait(0);
}

// Load is not called, so these are the amount and the comparison the frame itself starts with.
TEST_F(AccountFrames, TheBalanceFrameStartsAtOneHundred)
{
    TShownFrame<TAccountBalanceCondition, TAccountBalanceConditionFrame> shown(*Setup.Rule);
    EXPECT_EQ(shown.Frame.edValue->Value(), 100);
    EXPECT_EQ(shown.Frame.cbCmpKind->currentText(), QStringLiteral("greater than or equal to"));
}
