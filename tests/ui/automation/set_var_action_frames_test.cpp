// The settings of the set-variable actions: the name check that holds the
// editor's Ok, the value panels and the expression test.

#include <ui/automation/action_frames/set_var_action_frames.h>

#include <automation/actions/set_var_actions.h>
#include <automation/auto_rule.h>
#include <automation/expression_evaluator.h>
#include <automation/rule_idents.h>
#include <model/exception.h>
#include <tests/support/test_support.h>
#include <tests/ui/automation/chooser_fixture.h>
#include <tests/ui/automation/rule_frame_fixture.h>
#include <ui/automation/expression_test.h>
#include <ui/automation/fm_edit_rule.h>
#include <ui/automation/fr_selection.h>
#include <ui/automation/selection_lookup.h>
#include <ui/automation/sub_frames/stake_frames.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_int_edit.h>

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

// Used both as the other market's type and as the key of Hold and Release; the two must match for
// the look-up to be the one held.
const QString OverUnderType = QStringLiteral("OVER_UNDER_25");

// Replaces the text with key events, as a user would. The Delete is needed for the empty name:
// keyClicks sends nothing for "", so without it the former text would stay.
void TypeName(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

// Types the expression, clicks "Test" and gives the answer shown.
QString RunTest(TSetVarControls& ctrls, const QString& expression)
{
    // Clearing first lets a test call this several times on one frame; otherwise the next
    // expression would be typed onto the last one.
    ctrls.edVarExpression->setFocus();
    ctrls.edVarExpression->selectAll();
    QTest::keyClick(ctrls.edVarExpression, Qt::Key_Delete);
    QTest::keyClicks(ctrls.edVarExpression, expression);
    int answers = 0;
    // Hooked up before the click, so an answer that comes during the click itself is counted too.
    ctrls.Runner->OnResult = [&](const QString&) { ++answers; };
    EXPECT_TRUE(ctrls.btnTest->isEnabled());
    QTest::mouseClick(ctrls.btnTest, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return answers > 0; }, WaitMs));
    // The handler refers to the local counter and must be gone before this function returns, or a
    // later result would write to a dead variable.
    ctrls.Runner->OnResult = nullptr;
    EXPECT_TRUE(ctrls.lbRes->isVisible());
    return ctrls.lbRes->text();
}

// Takes the expected text from the evaluator itself, so the tests compare the frame with the
// evaluator's message and not with a copied wording. If nothing is thrown, "no error" comes back,
// which cannot match an "Error: " answer.
QString EvaluatorError(const QString& expression)
{
    try {
        TEvaluator().Evaluate(expression);
    } catch (const Exception& error) {
        return QStringLiteral("Error: ") + error.Message().trimmed();
    }
    return QStringLiteral("no error");
}

// Adds two helpers to the chooser fixture: SetAction puts a fresh action into the rule under test,
// and Load shows a frame of the matching type filled from it. Tests set up the action between the
// two calls, because the frame takes its values while loading.
class SetVarFrames : public TChooserTest {
protected:
    template <typename TFrame, typename TAction> std::unique_ptr<TFrame> Load(TAction* action)
    {
        auto frame = std::make_unique<TFrame>();
        frame->resize(620, 700);
        frame->show();
        // The tests ask isVisible, which is false for children of a window not yet shown, so the
        // frame is on screen before it is loaded.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
        frame->DataToCtrls(action);
        return frame;
    }

    template <typename TAction> TAction* SetAction()
    {
        auto action = std::make_unique<TAction>();
        // The plain pointer is taken before the move, which leaves the unique_ptr empty. The rule
        // owns the action from then on; callers borrow it.
        TAction* set = action.get();
        Setup.Rule->SetAction(std::move(action));
        return set;
    }
};

// Checks the name rule at two levels: the frame answers at once through its label and
// IsReadyToSave, while the editor's Ok button follows a little later and is polled.
TEST_F(SetVarFrames, OnlyIdentifiersCanBeSavedAndOkWaitsForOne)
{
    auto* action = SetAction<TMarketSetVarAction>();
    action->SetVarName(QStringLiteral("Fav"));
    TEditRuleForm form;
    form.LoadRule(Setup.Rule.get(), false);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Widgets on a tab page that is not current do not count as visible, so the page must be
    // opened before the error label is checked.
    form.pcMain->setCurrentIndex(1);
    auto* frame = dynamic_cast<TMarketSetVarActionFrame*>(form.ActionFrame());
    // The cast gives null if the form built a frame of another type; the assertion stops the test
    // before the pointer is used.
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(frame->Ctrls.lbVarNameError->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.btnOk->isEnabled(); }, WaitMs));

    struct TCase {
        const char* Name;
        bool Valid;
    };
    // The refused names have an inner blank, a leading digit, a leading blank, a dot or no
    // character at all. That " x" is refused shows the name is not trimmed before the check; "_x1"
    // shows that an underscore may come first.
    for (const TCase& c : {TCase{"my var", false}, TCase{"1st", false}, TCase{" x", false},
             TCase{"x.y", false}, TCase{"", false}, TCase{"_x1", true}, TCase{"Fav_2", true}}) {
        SCOPED_TRACE(c.Name);
        TypeName(frame->Ctrls.edVarName, QString::fromLatin1(c.Name));
        EXPECT_EQ(frame->Ctrls.lbVarNameError->isVisible(), !c.Valid);
        EXPECT_EQ(frame->IsReadyToSave(), c.Valid);
        EXPECT_TRUE(QTest::qWaitFor([&] { return form.btnOk->isEnabled() == c.Valid; }, WaitMs));
    }
    // The last name was valid, so the label is hidden by now; its text can still be read.
    EXPECT_EQ(frame->Ctrls.lbVarNameError->text(), QString::fromLatin1(SInvalidVarName));

    // A loaded name that is no identifier shows the error at once.
    auto* other = SetAction<TMarketSetVarSEAction>();
    other->SetVarName(QStringLiteral("9 lives"));
    // "9 lives" breaks the rule twice, by its leading digit and its blank. No key is pressed here,
    // so the error comes from loading alone.
    auto seFrame = Load<TMarketSetVarSEActionFrame>(other);
    EXPECT_TRUE(seFrame->Ctrls.lbVarNameError->isVisible());
    EXPECT_FALSE(seFrame->IsReadyToSave());
}

// Without a market, constant formulas still give a result, while one that needs market data shows
// the evaluator's own error in the same label.
TEST_F(SetVarFrames, TheTestWithoutAMarketEvaluatesConstantsOnly)
{
    auto* action = SetAction<TMarketSetVarAction>();
    // The market is taken away before the frame is loaded, so the frame never sees one.
    Setup.Rule->SetMarket(nullptr);
    auto frame = Load<TMarketSetVarActionFrame>(action);
    EXPECT_FALSE(frame->Ctrls.lbRes->isVisible());
    EXPECT_FALSE(frame->Ctrls.btnTest->isEnabled()) << "no expression";
    // The field is no longer empty after three blanks, yet the button stays off: the text is
    // judged without its blanks.
    QTest::keyClicks(frame->Ctrls.edVarExpression, QStringLiteral("   "));
    EXPECT_FALSE(frame->Ctrls.btnTest->isEnabled()) << "blank";

    EXPECT_EQ(RunTest(frame->Ctrls, QStringLiteral("2*3")), QStringLiteral("Test is OK! Formula Result: 6"));
    // Results are rounded to four decimals, so 1.23456 is shown as 1.2346, while the whole number
    // 6 above has no decimals added.
    EXPECT_EQ(RunTest(frame->Ctrls, QStringLiteral("1.23456")),
        QStringLiteral("Test is OK! Formula Result: 1.2346"));
    EXPECT_EQ(RunTest(frame->Ctrls, QStringLiteral("MV + 1")), EvaluatorError(QStringLiteral("MV + 1")));
    EXPECT_TRUE(frame->Ctrls.lbRes->text().startsWith(QStringLiteral("Error: ")));

    TMarketSetVarAction written;
    frame->CtrlsToData(&written);
    // The expression last typed is written, although its test ended in an error: a failed test
    // does not keep the text from being saved.
    EXPECT_EQ(written.Expression(), QStringLiteral("MV + 1")) << "the test changes nothing else";
}

TEST_F(SetVarFrames, TheMarketTestReadsTheRulesMarketInTheChosenOrder)
{
    auto* action = SetAction<TMarketSetVarAction>();
    // The order is set before loading because the test uses what the frame's sorting controls
    // show.
    action->ExprSelSorting()->SetSortBy(sbBackOdds);
    action->ExprSelSorting()->SetSortOrder(soDesc);
    auto frame = Load<TMarketSetVarActionFrame>(action);
    // The answer 4 means that BO1(1), read from the first selection in descending back odds, is 8.
    // N gives 3 for the same market.
    EXPECT_EQ(RunTest(frame->Ctrls, QStringLiteral("BO1(1) / 2")), QStringLiteral("Test is OK! Formula Result: 4"));
    EXPECT_EQ(RunTest(frame->Ctrls, QStringLiteral("N")), QStringLiteral("Test is OK! Formula Result: 3"));
}

// Switching between expression and selection swaps the panels shown, but both values stay in their
// controls and are written whichever kind is active.
TEST_F(SetVarFrames, TheTypeSwitchesThePanelsAndBothValuesAreKept)
{
    auto* action = SetAction<TMarketSetVarAction>();
    action->SetExpression(QStringLiteral("LTP(1)"));
    auto frame = Load<TMarketSetVarActionFrame>(action);
    EXPECT_TRUE(frame->rbExpression->isChecked());
    EXPECT_TRUE(frame->Ctrls.gbExpression->isVisible());
    EXPECT_TRUE(frame->SelectionSortingFrame1->isVisible());
    EXPECT_FALSE(frame->SelectionFrame1->isVisible());
    // Measured while the expression panel is shown, for comparison with the height once the
    // selection panel has replaced it.
    const int expressionHeight = frame->gbVarTypeValue->sizeHint().height();

    ClickButton(frame->rbSelection);
    EXPECT_FALSE(frame->Ctrls.gbExpression->isVisible());
    EXPECT_FALSE(frame->SelectionSortingFrame1->isVisible());
    EXPECT_TRUE(frame->SelectionFrame1->isVisible());
    EXPECT_NE(frame->gbVarTypeValue->sizeHint().height(), expressionHeight) << "the group fits the panel";
    ChooseItem(frame->SelectionFrame1->cbSelection(), QStringLiteral("Bravo"));

    // Written into a new action, so the values checked below come from the controls and not from
    // the action that was loaded.
    TMarketSetVarAction written;
    frame->CtrlsToData(&written);
    EXPECT_EQ(written.VarType(), TVarType::vtSelection);
    EXPECT_EQ(written.Expression(), QStringLiteral("LTP(1)")) << "the hidden kind is kept";
    EXPECT_EQ(written.SelectionIdent()->Name(), QStringLiteral("Bravo"));

    // Back to the expression: the selection chosen is kept as well.
    ClickButton(frame->rbExpression);
    EXPECT_TRUE(frame->Ctrls.gbExpression->isVisible());
    TMarketSetVarAction back;
    frame->CtrlsToData(&back);
    EXPECT_EQ(back.VarType(), TVarType::vtNumeric);
    EXPECT_EQ(back.SelectionIdent()->Name(), QStringLiteral("Bravo"));
}

TEST_F(SetVarFrames, AScopeClickChangesNothingVisible)
{
    auto* action = SetAction<TMarketSetVarAction>();
    action->SetVarScope(vsEvent);
    auto frame = Load<TMarketSetVarActionFrame>(action);
    EXPECT_TRUE(frame->Ctrls.rbScopeEvent->isChecked());
    // A hidden widget is recorded as an empty rectangle, so showing, hiding, moving or resizing
    // one changes the list, and adding or removing one changes its length.
    const auto snapshot = [&] {
        QList<QRect> shown;
        for (QWidget* w : frame->findChildren<QWidget*>())
            shown.append(w->isVisible() ? w->geometry() : QRect());
        return shown;
    };
    const QList<QRect> before = snapshot();
    ClickButton(frame->Ctrls.rbScopeGlobal);
    EXPECT_EQ(snapshot(), before);
    TMarketSetVarAction written;
    frame->CtrlsToData(&written);
    EXPECT_EQ(written.VarScope(), vsGlobal);
}

TEST_F(SetVarFrames, TheSelectionExpressionTestsTheChosenSelection)
{
    auto* action = SetAction<TMarketSetVarSEAction>();
    action->SelectionIdent()->SetIdentKind(ikByName);
    action->SelectionIdent()->SetName(QStringLiteral("Charlie"));
    auto frame = Load<TMarketSetVarSEActionFrame>(action);
    // BO1 of Charlie is 8, so doubling it gives 16; another selection would be noticed by a
    // different result if its odds differ.
    EXPECT_EQ(RunTest(frame->Ctrls, QStringLiteral("BO1 * 2")), QStringLiteral("Test is OK! Formula Result: 16"));
    // A selection the market does not have.
    ChooseItem(frame->SelectionFrame1()->cbChooseBy(), QStringLiteral("By Position (LTP)"));
    // Position 9 lies beyond the three selections of the market, so the look-up finds nothing and
    // its error takes the place of a result.
    frame->SelectionFrame1()->edSelectionPos()->SetValue(9);
    EXPECT_EQ(RunTest(frame->Ctrls, QStringLiteral("BO1 * 2")), QStringLiteral("Error: Unable to find selection."));
}

// Runs once for the selection action (false) and once for the market action (true). Both frames
// must allow saving while the selections of another market are still being fetched.
TEST_F(SetVarFrames, TheSelectionLookUpDoesNotHoldSaving)
{
    for (const bool market : {false, true}) {
        SCOPED_TRACE(market);
        // Held before the frame is loaded, since an answer arriving early would end the pending
        // state that the next checks rely on.
        Hold(OverUnderType);
        if (market) {
            auto* action = SetAction<TMarketSetVarAction>();
            action->SetVarType(TVarType::vtSelection);
            action->MarketIdent()->SetIdentKind(mikOther);
            action->MarketIdent()->SetOtherMarketType(OverUnderType);
            auto frame = Load<TMarketSetVarActionFrame>(action);
            EXPECT_TRUE(frame->Lookup().Pending());
            // The selection panel is locked during the look-up, yet the frame is ready to save:
            // the two states are independent.
            EXPECT_FALSE(frame->SelectionFrame1->isEnabled());
            EXPECT_TRUE(frame->IsReadyToSave());
            Release(OverUnderType, OverUnder);
            EXPECT_TRUE(QTest::qWaitFor([&] { return !frame->Lookup().Pending(); }, WaitMs));
            EXPECT_TRUE(frame->SelectionFrame1->isEnabled());
            EXPECT_EQ(ComboItems(frame->SelectionFrame1->cbSelection()).size(), 3)
                << "(not selected) and the two runners";
        } else {
            auto* action = SetAction<TMarketSetVarSEAction>();
            action->MarketIdent()->SetIdentKind(mikOther);
            action->MarketIdent()->SetOtherMarketType(OverUnderType);
            auto frame = Load<TMarketSetVarSEActionFrame>(action);
            EXPECT_TRUE(frame->Lookup().Pending());
            EXPECT_TRUE(frame->IsReadyToSave());
            Release(OverUnderType, OverUnder);
            EXPECT_TRUE(QTest::qWaitFor([&] { return !frame->Lookup().Pending(); }, WaitMs));
        }
    }
}

} // namespace
