/*
 * Drives the rule editor TEditRuleForm with real mouse and key events and checks what reaches the
 * rule. The fixture supplies a fresh rule for each test. A test fills that rule, passes it to a
 * form through LoadRule, works the controls and reads the result back from the form or, after
 * SaveRule, from the rule. Test classes with simple frames let the tests see which frame is shown
 * and what it holds. The last test takes the outer route: a rules panel opens the form modally and
 * a timer acts on it.
 */
#include <ui/automation/fm_edit_rule.h>

#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>
#include <tests/ui/automation/rule_frame_fixture.h>
#include <tests/ui/automation/rules_panel_fixture.h>
#include <ui/automation/fr_auto_rules.h>
#include <ui/automation/fr_rule_time.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_int_edit.h>
#include <ui/controls/message_dlg.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

namespace {

class EditRuleForm : public ::testing::Test {
protected:
    // Runs once, ahead of the first test of the suite, so the registration is done before a form
    // fills its action list and condition menu.
    static void SetUpTestSuite() { RegisterRulesPanelClasses(); }

    // Tests change the rule in place, so each one gets its own setup. A shared rule would carry a
    // saved action or condition into the next test.
    void SetUp() override { setup = MakeRuleFrameSetup(); }

    // Aims 8 pixels in from the left edge at half the height, so (8, 12) on a button 24 high. A
    // check box can be wider than its indicator and caption, and a click on the blank rest of it
    // would not toggle it.
    void Click(QAbstractButton* button)
    {
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
    }

    // Selects an action by its exact caption. A failed ASSERT leaves this helper alone: the
    // failure is recorded, but the calling test goes on with its next line.
    void ChooseAction(TEditRuleForm& form, const QString& name)
    {
        const int index = form.cbAction->findText(name);
        // findText gives -1 for an unknown caption. The loop below could then never end, because
        // Up does nothing at row 0 and the index would never reach -1.
        ASSERT_GE(index, 0) << name.toStdString();
        // One key press moves one row, so going from row 0 to row 3 makes rows 1 and 2 current on
        // the way and the form passes through their actions too.
        form.cbAction->setFocus();
        // Walks there by key, as a user does in a closed drop-down list.
        while (form.cbAction->currentIndex() != index)
            QTest::keyClick(
                form.cbAction, form.cbAction->currentIndex() < index ? Qt::Key_Down : Qt::Key_Up);
    }

    // Triggers the menu's action directly instead of opening the menu, so no popup has to be
    // handled. An unknown name is recorded as a failure without stopping the calling test.
    void AddCondition(TEditRuleForm& form, const QString& name)
    {
        for (QAction* action : form.pmConditions->actions())
            if (action->text() == name) {
                action->trigger();
                return;
            }
        ADD_FAILURE() << "no menu item " << name.toStdString();
    }

    // Gives null for a frame of another class. The callers use the result at once, so they ask
    // just for rows that hold a frame test condition.
    TFrameTestConditionFrame* TestFrame(TEditRuleForm& form, int row)
    {
        return dynamic_cast<TFrameTestConditionFrame*>(form.ConditionFrame(row));
    }

    // The forms get a raw pointer to the rule in here. As a fixture member it outlives them, since
    // they are locals of the test body.
    TRuleFrameSetup setup;
};

} // namespace

// Link tags go in either letter case while the text between them stays, and a link tag without its
// end is cut to the end of the text, so "x <a" leaves "x ". A lone angle as in "a < b" is kept.
// The bold case shows the asymmetry: "<b>" stays, but "</b>" is dropped.
TEST(RemoveLinkMarkup, KeepsTheLinkTextAndOtherAngles)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"<a propname=\"x\">Blue Star</a> wins", "Blue Star wins"},
        {"a < b", "a < b"},
        {"x <a", "x "},
        {"<A href=1>One</A> and <a p=2>Two</a>", "One and Two"},
        {"1 <b>bold</b>", "1 <b>bold"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RemoveLinkMarkup(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
}

// A time frame is enabled when two switches are on: the rule's own and that of its time. With the
// rule and Start At on and Stop At off, frame 1 is enabled and frame 2 is not. Switching the rule
// off disables both frames and the other controls listed below.
TEST_F(EditRuleForm, LoadsTheRuleAndEnablesByTheSwitches)
{
    setup.Rule->SetEnabled(true);
    setup.Rule->SetMaxExecCount(7);
    setup.Rule->SetWaitTimeSec(30);
    setup.Rule->SetStartTimeOn(true);
    setup.Rule->SetRepeatForAll(true);
    TEditRuleForm form;
    EXPECT_EQ(form.objectName(), QStringLiteral("EditRuleForm"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Edit Automation Rule"));
    EXPECT_GE(form.minimumWidth(), 616);
    EXPECT_GE(form.minimumHeight(), 580);
    EXPECT_EQ(form.cbAction->itemText(0), QStringLiteral("(Select Action)"));
    form.LoadRule(setup.Rule.get(), false);
    form.show();
    // Clicks and visibility checks need a window that is really on screen. Going on without one
    // would produce failures that say nothing about the form.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    EXPECT_EQ(form.edRuleName->text(), QStringLiteral("Edited"));
    EXPECT_EQ(form.edExecCount->value(), 7);
    EXPECT_EQ(form.edWaitTime->value(), 30);
    EXPECT_TRUE(form.cbApplyToAll->isChecked());
    EXPECT_TRUE(form.RuleTimeFrame1->isEnabled());
    EXPECT_FALSE(form.RuleTimeFrame2->isEnabled()) << "Stop At is off";

    Click(form.cbEnabled);
    ASSERT_FALSE(form.cbEnabled->isChecked());
    // The element type is spelled out because the controls have different classes, and a plain
    // braced list would have no common type to deduce.
    for (QWidget* control :
        std::initializer_list<QWidget*> {form.edRuleName, form.cbStartAt, form.cbStopAt,
            form.RuleTimeFrame1, form.RuleTimeFrame2, form.edExecCount, form.edWaitTime})
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    Click(form.cbEnabled);
    // Switching the rule on again is not enough for frame 2, which was already disabled at load
    // because Stop At was off. This second click supplies the other half.
    Click(form.cbStopAt);
    EXPECT_TRUE(form.RuleTimeFrame2->isEnabled());
    EXPECT_TRUE(form.edRuleName->isEnabled());
}

// Walks the menu once. A separator carries a section's title and starts a new group, so the last
// entry of one section is not compared with the first of the next.
TEST_F(EditRuleForm, ConditionsMenuHasFourSortedSections)
{
    TEditRuleForm form;
    QStringList sections;
    QStringList group;
    bool sorted = true;
    for (QAction* action : form.pmConditions->actions()) {
        if (action->isSeparator()) {
            sections.append(action->text());
            group.clear();
            continue;
        }
        // Compares neighbours without regard to case, so "alpha" before "Beta" is in order,
        // although a plain comparison by code would put the capital first. Equal names pass.
        if (!group.isEmpty() && group.last().compare(action->text(), Qt::CaseInsensitive) > 0)
            sorted = false;
        group.append(action->text());
    }
    EXPECT_EQ(sections,
        QStringList({QStringLiteral("Market Conditions"), QStringLiteral("Selection Conditions"),
            QStringLiteral("General Rule Conditions"), QStringLiteral("Linked Rule Conditions")}));
    EXPECT_TRUE(sorted);
    EXPECT_EQ(form.btnAddCondition->popupMode(), QToolButton::MenuButtonPopup);
}

// The form keeps a frame for an action the user leaves. Comparing pointers shows that coming back
// gives the same object with the typed 42, and not a new frame with the default 1. The rule gets
// its action just at SaveRule.
TEST_F(EditRuleForm, SwitchingActionsKeepsEachFramesInput)
{
    TEditRuleForm form;
    form.LoadRule(setup.Rule.get(), true);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.pcMain->setCurrentWidget(form.tsAction);

    ChooseAction(form, QStringLiteral("Frame Test Action"));
    auto* first = dynamic_cast<TFrameTestActionFrame*>(form.ActionFrame());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->edCount->Value(), 1) << "a new action shows its defaults";
    first->edCount->Edit1()->setFocus();
    // With the old text selected, typing replaces it. Otherwise the digits would join the default
    // 1 and give something like 142.
    first->edCount->Edit1()->selectAll();
    QTest::keyClicks(first->edCount->Edit1(), QStringLiteral("42"));
    EXPECT_EQ(setup.Rule->Action(), nullptr) << "the temporary action went";

    ChooseAction(form, QStringLiteral("Place a Bet"));
    EXPECT_NE(form.ActionFrame(), first);
    EXPECT_TRUE(first->isHidden());
    ChooseAction(form, QStringLiteral("Frame Test Action"));
    ASSERT_EQ(form.ActionFrame(), first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->edCount->Value(), 42);

    form.SaveRule();
    auto* saved = dynamic_cast<TFrameTestAction*>(setup.Rule->Action());
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->Count(), 42);

    // The rule holds the action saved a moment ago, so a null action after the next save proves
    // that saving clears it, and not merely that none was ever set.
    ChooseAction(form, QStringLiteral("(Select Action)"));
    EXPECT_EQ(form.ActionFrame(), nullptr);
    form.SaveRule();
    EXPECT_EQ(setup.Rule->Action(), nullptr) << "(Select Action) saves no action";
}

// Tries each action with the answers No and Yes, using a new form for each round. The box must
// name the action and offer Cancel as well, though that answer is not tried here.
TEST_F(EditRuleForm, ApplyToAllWarnsOnlyForMarketActions)
{
    const struct {
        const char* action;
        bool warns;
    } cases[] = {{"Place a Bet", false}, {"Back/Lay All", true}, {"Cancel Bets", true}};
    for (const auto& c : cases) {
        const QString name = QString::fromLatin1(c.action);
        for (const int answer : {int(mrNo), int(mrYes)}) {
            TEditRuleForm form;
            form.LoadRule(setup.Rule.get(), false);
            form.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
            form.pcMain->setCurrentWidget(form.tsAction);
            ChooseAction(form, name);
            // The check box is on this page. Starting Ok from here also gives the later check its
            // meaning: if the action page is current after No, the form itself has switched to it.
            form.pcMain->setCurrentWidget(form.tsGeneral);
            Click(form.cbApplyToAll);
            // Holds in each round just because the rule still has the switch off when it is loaded
            // again; nothing in this loop calls SaveRule.
            ASSERT_TRUE(form.cbApplyToAll->isChecked());
            TScopedMessageBoxHandler handler(answer);
            Click(form.btnOk);
            if (!c.warns) {
                EXPECT_TRUE(handler.Calls().isEmpty()) << c.action;
                EXPECT_EQ(form.result(), QDialog::Accepted) << c.action;
                // No question was asked, so a second round with the other answer would repeat the
                // same steps.
                break;
            }
            ASSERT_EQ(handler.Calls().size(), 1) << c.action;
            const TMessageBoxCall& call = handler.Calls().first();
            EXPECT_EQ(call.Text, QString::fromLatin1(SApplyToAllWarning).arg(name));
            EXPECT_EQ(call.Type, mtWarning);
            EXPECT_EQ(call.Buttons, (TMsgDlgButtons {mbYes, mbNo, mbCancel}));
            if (answer == mrYes) {
                EXPECT_EQ(form.result(), QDialog::Accepted);
                EXPECT_FALSE(form.isVisible());
            } else {
                EXPECT_TRUE(form.isVisible()) << "No keeps the dialog open";
                EXPECT_EQ(form.pcMain->currentWidget(), form.tsAction);
            }
        }
    }
}

// Two conditions with empty labels turn Ok off. Filling the shown one is not enough, and Ok comes
// back once the hidden one is filled as well.
TEST_F(EditRuleForm, OkWaitsForEveryFrameToBeReady)
{
    TEditRuleForm form;
    form.LoadRule(setup.Rule.get(), false);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.pcMain->setCurrentWidget(form.tsConditions);
    EXPECT_TRUE(form.btnOk->isEnabled());
    AddCondition(form, QStringLiteral("Frame Test Condition"));
    AddCondition(form, QStringLiteral("Frame Test Condition"));
    ASSERT_EQ(form.lvConditions->topLevelItemCount(), 2);
    // The button need not change within the call that adds a condition, so the test waits for it.
    // The wait ends as soon as the state is right, with 10 seconds as the limit.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form.btnOk->isEnabled(); }, 10000))
        << "an empty label is not ready";

    TFrameTestConditionFrame* shown = TestFrame(form, 1);
    ASSERT_TRUE(shown->isVisible()) << "the new condition is selected";
    EXPECT_TRUE(TestFrame(form, 0)->isHidden());
    // The list shows this label without its link tags, while the saved condition further down must
    // still have the full text: the markup is cut for display alone.
    QTest::keyClicks(shown->edLabel, QStringLiteral("<a propname=\"x\">Blue Star</a> wins"));
    EXPECT_EQ(form.lvConditions->topLevelItem(1)->text(1), QStringLiteral("Blue Star wins"))
        << "the description follows the frame";
    EXPECT_FALSE(form.btnOk->isEnabled()) << "the hidden frame is still not ready";

    form.lvConditions->setCurrentItem(form.lvConditions->topLevelItem(0));
    QTest::keyClicks(TestFrame(form, 0)->edLabel, QStringLiteral("first"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.btnOk->isEnabled(); }, 10000));
    // Unlike an action, which reaches the rule at SaveRule, an added condition is in the rule
    // before any save.
    EXPECT_EQ(setup.Rule->ConditionCount(), 2) << "added conditions stay attached while editing";

    form.SaveRule();
    ASSERT_EQ(setup.Rule->ConditionCount(), 2);
    EXPECT_EQ(dynamic_cast<TFrameTestCondition*>(setup.Rule->GetCondition(0))->Label(),
        QStringLiteral("first"));
    EXPECT_EQ(dynamic_cast<TFrameTestCondition*>(setup.Rule->GetCondition(1))->Label(),
        QStringLiteral("<a propname=\"x\">Blue Star</a> wins"));
}

// Column 1 of the list shows each condition's label, so the order can be read back after each
// command. The buttons follow the selected row: the first cannot go up, the last cannot go down,
// and an empty list has nothing to remove.
TEST_F(EditRuleForm, ConditionListCommands)
{
    for (const char* label : {"one", "two", "three"}) {
        auto condition = std::make_unique<TFrameTestCondition>();
        condition->SetLabel(QString::fromLatin1(label));
        setup.Rule->AddCondition(std::move(condition));
    }
    TEditRuleForm form;
    form.LoadRule(setup.Rule.get(), false);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.pcMain->setCurrentWidget(form.tsConditions);
    QTreeWidget* list = form.lvConditions;
    ASSERT_EQ(list->topLevelItemCount(), 3);
    EXPECT_EQ(list->currentItem(), list->topLevelItem(0)) << "the first is selected on load";
    EXPECT_FALSE(form.btnMoveUp->isEnabled());
    EXPECT_TRUE(form.btnMoveDown->isEnabled());

    auto texts = [&] {
        QStringList result;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            result.append(list->topLevelItem(i)->text(1));
        return result;
    };
    // The selection moves with the row, so two clicks carry "one" from the top to the bottom: two,
    // one, three and then two, three, one.
    Click(form.btnMoveDown);
    Click(form.btnMoveDown);
    EXPECT_EQ(texts(),
        QStringList({QStringLiteral("two"), QStringLiteral("three"), QStringLiteral("one")}));
    EXPECT_EQ(list->currentItem()->text(1), QStringLiteral("one"));
    EXPECT_FALSE(form.btnMoveDown->isEnabled()) << "the last cannot go down";
    EXPECT_TRUE(form.btnMoveUp->isEnabled());
    EXPECT_EQ(TestFrame(form, 2)->edLabel->text(), QStringLiteral("one"))
        << "the frame moved with it";

    // After a removal the selection stays at the same row number, or goes to the new last row if
    // the last was removed. Removing row 2 of 0 to 2 selects row 1; removing row 0 then leaves
    // "three" selected at row 0.
    Click(form.btnRemove);
    EXPECT_EQ(texts(), QStringList({QStringLiteral("two"), QStringLiteral("three")}));
    EXPECT_EQ(list->currentItem()->text(1), QStringLiteral("three")) << "the last when it was last";
    list->setCurrentItem(list->topLevelItem(0));
    Click(form.btnRemove);
    EXPECT_EQ(list->currentItem()->text(1), QStringLiteral("three")) << "the same row";
    Click(form.btnRemove);
    EXPECT_EQ(list->topLevelItemCount(), 0);
    EXPECT_FALSE(form.btnRemove->isEnabled());

    form.SaveRule();
    EXPECT_EQ(setup.Rule->ConditionCount(), 0);
}

// A save is all or nothing. The name and the order are changed in the form, one row is made
// impossible to save, and the rule must then still have its old name and order. After the row is
// repaired the same edits go through.
TEST_F(EditRuleForm, SavesInListOrderAndAFailedSaveChangesNothing)
{
    for (const char* label : {"one", "two"}) {
        auto condition = std::make_unique<TFrameTestCondition>();
        condition->SetLabel(QString::fromLatin1(label));
        setup.Rule->AddCondition(std::move(condition));
    }
    // The name edit is disabled while the rule is off, so the rule must be on before a new name
    // can be typed.
    setup.Rule->SetEnabled(true);
    TEditRuleForm form;
    form.LoadRule(setup.Rule.get(), false);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.edRuleName->setFocus();
    form.edRuleName->selectAll();
    QTest::keyClicks(form.edRuleName, QStringLiteral("Renamed"));
    form.pcMain->setCurrentWidget(form.tsConditions);
    form.lvConditions->setCurrentItem(form.lvConditions->topLevelItem(1));
    Click(form.btnMoveUp);

    // A condition whose class is gone cannot be saved: the rule stays whole.
    QTreeWidgetItem* item = form.lvConditions->topLevelItem(1);
    // Column 0 holds the name by which the save finds the condition's class, so an unknown name
    // makes it throw. The row is the second one, so a save that wrote row by row would already
    // have changed the rule.
    item->setText(0, QStringLiteral("No Such Condition"));
    try {
        form.SaveRule();
        // Reached just when SaveRule returns normally. ADD_FAILURE records this without throwing,
        // so the catch below does not see it.
        ADD_FAILURE() << "saved";
    } catch (const ERuleException& error) {
        EXPECT_EQ(error.Message(), QString::fromLatin1(SUnableToGetConditionClass));
    }
    EXPECT_EQ(setup.Rule->RuleName(), QStringLiteral("Edited"));
    ASSERT_EQ(setup.Rule->ConditionCount(), 2);
    EXPECT_EQ(dynamic_cast<TFrameTestCondition*>(setup.Rule->GetCondition(0))->Label(),
        QStringLiteral("one"));

    // The new name and order are still in the form after the failure, so the second save needs no
    // further input.
    item->setText(0, QStringLiteral("Frame Test Condition"));
    form.SaveRule();
    EXPECT_EQ(setup.Rule->RuleName(), QStringLiteral("Renamed"));
    ASSERT_EQ(setup.Rule->ConditionCount(), 2);
    EXPECT_EQ(dynamic_cast<TFrameTestCondition*>(setup.Rule->GetCondition(0))->Label(),
        QStringLiteral("two"));
    EXPECT_EQ(dynamic_cast<TFrameTestCondition*>(setup.Rule->GetCondition(1))->Label(),
        QStringLiteral("one"));
}

// With #1 and #3 taken, the new rule gets the lowest free number, 2, but goes to the end of the
// strategy at index 2. DoNewRule blocks until its dialog closes, so the dialog is handled from a
// timer set up beforehand.
TEST_F(EditRuleForm, NewRuleFromThePanelOpensWithItsNameSelected)
{
    const auto strategy = MakePanelStrategy({QStringLiteral("Rule #1"), QStringLiteral("Rule #3")});
    TAutoRulesFrame panel;
    panel.UpdateView2(strategy);
    QString shownName;
    QString selected;
    bool found = false;
    // Runs once an event loop turns, which happens inside DoNewRule. If no active modal widget is
    // the form, the visible top-level windows are searched for it.
    QTimer::singleShot(0, [&] {
        auto* form = qobject_cast<TEditRuleForm*>(QApplication::activeModalWidget());
        if (!form) {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* candidate = qobject_cast<TEditRuleForm*>(widget);
                    candidate && candidate->isVisible())
                    form = candidate;
        }
        if (!form)
            return;
        found = true;
        // The texts are copied now because the form may be gone when DoNewRule returns. The click
        // on Ok then ends the blocking call.
        shownName = form->edRuleName->text();
        selected = form->edRuleName->selectedText();
        QTest::mouseClick(form->btnOk, Qt::LeftButton);
    });
    EXPECT_TRUE(panel.DoNewRule(nullptr));
    ASSERT_TRUE(found);
    EXPECT_EQ(shownName, QStringLiteral("Rule #2"));
    EXPECT_EQ(selected, QStringLiteral("Rule #2"));
    ASSERT_EQ(strategy->RuleCount(), 3);
    EXPECT_EQ(strategy->GetRule(2)->RuleName(), QStringLiteral("Rule #2"));
    EXPECT_TRUE(strategy->GetRule(2)->Enabled());
    EXPECT_TRUE(strategy->GetRule(2)->StartTimeOn());
    EXPECT_EQ(panel.ItemCount(), 3);
    EXPECT_EQ(panel.SelectedIndex(), 2);
    EXPECT_FALSE(panel.InEdit());
}
