/*
 * Tests the strategy editor window against real files in a folder of its own. Strategies are
 * loaded from the folder into the global list, the window edits copies of them, and a save brings
 * the changes to the files and the global objects. The tests therefore look at three places: the
 * window's rows, StrategyList() and the folder. Message boxes are answered by handlers, and one
 * that a test does not expect fails it. The later tests send clicks and keys through the window
 * and read the folder again as the next start would.
 */
#include <ui/automation/fm_strategy_list.h>

#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>
#include <automation/message_targets.h>
#include <automation/strategy_list.h>
#include <model/text_utils.h>
#include <tests/support/test_support.h>
#include <tests/ui/automation/strategy_editor_fixture.h>
#include <tests/ui/support/window_input.h>
#include <tests/ui/support/dialog_driver_fixture.h>
#include <tests/ui/automation/rule_frame_fixture.h>
#include <automation/actions/place_bet_actions.h>
#include <model/component_stream_forms.h>
#include <ui/automation/fm_edit_rule.h>
#include <ui/automation/fr_selection.h>
#include <ui/automation/fr_auto_rules.h>
#include <ui/automation/strategy_store.h>
#include <ui/controls/message_dlg.h>
#include <ui/controls/my_list_box2.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QMimeData>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Reads the texts as UTF-8 and keeps their order, so an expected list must be written in the order
// it is compared in.
QStringList L(std::initializer_list<const char*> texts)
{
    QStringList list;
    for (const char* text : texts)
        list.append(QString::fromUtf8(text));
    return list;
}

// Sorts with regard to case, capitals first, so "X.vx" comes before "a_b.vx". It saves writing the
// expected file lists in that order by hand.
QStringList Sorted(QStringList list)
{
    list.sort();
    return list;
}

class StrategyEditorWindow : public ::testing::Test {
protected:
    // Declared first, so it is set up before the other members and torn down after them.
    TStrategyFolderScope Folder;
    // A box no test expects fails the test instead of waiting for a user.
    TScopedMessageBoxHandler Unexpected{[](const TMessageBoxCall& call) {
        // Recorded as a failure and answered with Cancel, so the code under test can go on. A test
        // that expects a box creates its own handler in the narrowest scope, and that one takes
        // the boxes while it lives.
        ADD_FAILURE() << "unexpected box: " << call.Text.toStdString();
        return static_cast<int>(mrCancel);
    }};
    // Counts the calls of the change callback that Open passes to the window.
    int ChangeCalls = 0;

    // The folder is loaded first because the window takes its strategies from the global list.
    // Focus goes to the strategy list and the commands are refreshed at once, so that shortcuts
    // sent next find the right commands enabled.
    TStrategyListForm* Open(int id = -1)
    {
        LoadAllStrategies();
        TStrategyListForm* form = ShowStrategyEditor(nullptr, id, [this](QObject*) { ++ChangeCalls; });
        EXPECT_TRUE(QTest::qWaitForWindowActive(form));
        form->lvStrategies->setFocus();
        form->UpdateActions();
        return form;
    }

    // Collects the texts as the list displays them. A strategy with unsaved changes carries a
    // mark, as in "New *".
    static QStringList Shown(const TStrategyListForm& form)
    {
        QStringList texts;
        for (int row = 0; row < form.StrategyCount(); ++row)
            texts.append(form.DisplayText(row));
        return texts;
    }

    // Takes the names from the global list, not from the window's copies, so it shows what a save
    // has really brought over. Sorting makes the result independent of the list's order.
    static QStringList GlobalNames()
    {
        QStringList names;
        for (int i = 0; i < StrategyList()->Count(); ++i)
            names.append(StrategyList()->GetItems(i)->StrategyName());
        names.sort(Qt::CaseInsensitive);
        return names;
    }

    // F2, the text typed, Enter.
    static void RenameByKeys(TStrategyListForm& form, const QString& text)
    {
        form.lvStrategies->setFocus();
        QTest::keyClick(form.lvStrategies, Qt::Key_F2);
        // The open edit is the widget set on the current row. It is null when F2 opened none, and
        // the ASSERT then leaves just this helper.
        auto* edit = qobject_cast<QLineEdit*>(form.lvStrategies->indexWidget(form.lvStrategies->currentIndex()));
        ASSERT_NE(edit, nullptr);
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
        // The edit commits by a queued call.
        QCoreApplication::sendPostedEvents();
    }

    // Clicks the row as a user would instead of setting the current row in code. The rectangle is
    // in the viewport's coordinates, so the viewport gets the click.
    static void Select(TStrategyListForm& form, int row)
    {
        const QRect rect = form.lvStrategies->visualItemRect(form.lvStrategies->item(row));
        QTest::mouseClick(form.lvStrategies->viewport(), Qt::LeftButton, {}, rect.center());
    }
};

// The ids -1, 0 and one that no strategy has all fall back to the first row. The rows are sorted
// without regard to case, so "beta" comes between "Alpha" and "Gamma".
TEST_F(StrategyEditorWindow, OpensOnTheRequestedStrategyOrTheFirst)
{
    TStrategyFolderScope::WriteStrategy(QStringLiteral("beta"));
    TStrategyFolderScope::WriteStrategy(QStringLiteral("Alpha"));
    TStrategyFolderScope::WriteStrategy(QStringLiteral("Gamma"));
    LoadAllStrategies();
    const auto idOf = [](const char* name) {
        for (int i = 0; i < StrategyList()->Count(); ++i)
            if (StrategyList()->GetItems(i)->StrategyName() == QLatin1String(name))
                return StrategyList()->GetItems(i)->Id();
        return -1;
    };
    EXPECT_EQ(FindStrategyById(StrategyList(), idOf("Gamma"))->StrategyName(), QStringLiteral("Gamma"));
    EXPECT_EQ(FindStrategyById(StrategyList(), 0), nullptr);
    for (const int id : {-1, 0, 123456789}) {
        TStrategyListForm* form = ShowStrategyEditor(nullptr, id, {});
        EXPECT_EQ(Shown(*form), L({"Alpha", "beta", "Gamma"})) << id;
        EXPECT_EQ(form->SelectedStrategy()->StrategyName(), QStringLiteral("Alpha")) << id;
        EXPECT_EQ(form->lbStrategyName->text(), QStringLiteral("Alpha"));
        ASSERT_NE(form->RulesFrame(), nullptr);
        EXPECT_EQ(form->RulesFrame()->ItemCount(), 1);
        // The window's copy is in design time. The rename test checks that the global object is
        // not, even after a save.
        EXPECT_TRUE(form->SelectedStrategy()->DesignTime());
        form->close();
        // Closing just schedules the window's deletion. Running it now makes sure that the next
        // round opens a new window and does not get this one back.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Emptied and loaded again so that each round starts from the files. The ids are looked up
        // afresh after the loop for the same reason.
        StrategyList()->Clear();
        LoadAllStrategies();
    }
    TStrategyListForm* form = ShowStrategyEditor(nullptr, idOf("Gamma"), {});
    EXPECT_EQ(form->SelectedStrategy()->StrategyName(), QStringLiteral("Gamma"));
    // A second call changes nothing.
    EXPECT_EQ(ShowStrategyEditor(nullptr, -1, {}), form);
    EXPECT_EQ(form->SelectedStrategy()->StrategyName(), QStringLiteral("Gamma"));
}

// A strategy's name is file text: one that looks like mark-up shows as its
// characters.
TEST_F(StrategyEditorWindow, ANameLikeMarkupShowsAsItsCharacters)
{
    const QString name = QStringLiteral("<img src=\"x.png\">");
    TStrategyFolderScope::WriteStrategy(name);
    TStrategyListForm* form = Open();
    ASSERT_EQ(form->SelectedStrategy()->StrategyName(), name);
    // A label's default format guesses from the text and would take this name for rich text,
    // showing an image in place of the characters.
    EXPECT_EQ(form->lbStrategyName->textFormat(), Qt::PlainText);
    EXPECT_EQ(form->lbStrategyName->text(), name);
}

// Saving must update the existing global objects and not replace them, because other code may hold
// them. The test keeps pointers to the strategy and its second rule and compares them after the
// save.
TEST_F(StrategyEditorWindow, ARenameAndSaveMovesTheFileAndKeepsTheGlobalObjects)
{
    TStrategyFolderScope::WriteStrategy(QStringLiteral("Old"), L({"R1", "R2"}));
    TStrategyListForm* form = Open();
    const std::shared_ptr<TAutoStrategy> global = StrategyList()->GetItems(0);
    const std::shared_ptr<TAutoRule> rule = global->GetRule(1);
    // A count that the running rule has gathered. It must still be 3 after the save, although the
    // window's copy was made before or without regard to it.
    rule->SetExecCount(3);
    const int id = global->Id();

    RenameByKeys(*form, QStringLiteral("New"));
    EXPECT_EQ(Shown(*form), L({"New *"}));
    EXPECT_EQ(form->lbStrategyName->text(), QStringLiteral("New"));
    EXPECT_EQ(global->StrategyName(), QStringLiteral("Old")) << "untouched until saved";
    QTest::keyClick(form->lvStrategies, Qt::Key_S, Qt::ControlModifier);

    // The file under the old name is gone, so the rename has moved the strategy and not made a
    // second one.
    EXPECT_EQ(TStrategyFolderScope::Files(), L({"New.vx"}));
    EXPECT_EQ(StrategyList()->Count(), 1);
    EXPECT_EQ(global->StrategyName(), QStringLiteral("New"));
    EXPECT_EQ(global->Id(), id);
    EXPECT_EQ(global->GetRule(1), rule);
    EXPECT_EQ(rule->ExecCount(), 3);
    EXPECT_FALSE(global->DesignTime());
    EXPECT_EQ(Shown(*form), L({"New"}));
    EXPECT_EQ(ChangeCalls, 1);

    // Only the letter case: one file in the new case.
    RenameByKeys(*form, QStringLiteral("NEW"));
    // On a file system that ignores case, New.vx and NEW.vx are the same file. Writing the new
    // name and then deleting the old one would lose the strategy there.
    form->cmdSaveAll->trigger();
    EXPECT_EQ(TStrategyFolderScope::Files(), L({"NEW.vx"}));
}

// Each refused name brings one box with its own reason and leaves the strategy unchanged and
// unmarked. "alpha" counts as taken by "Alpha", since names are compared without regard to case.
TEST_F(StrategyEditorWindow, RenameRefusesEmptyTakenAndUnsafeNames)
{
    TStrategyFolderScope::WriteStrategy(QStringLiteral("Alpha"));
    TStrategyFolderScope::WriteStrategy(QStringLiteral("a_b"));
    TStrategyListForm* form = Open();
    // Without regard to case, the underscore sorts before the letter l, so "a_b" is the first row
    // and opens selected.
    ASSERT_EQ(form->SelectedStrategy()->StrategyName(), QStringLiteral("a_b"));
    const struct {
        const char* typed;
        QString error;
    } cases[] = {
        {"   ", QString::fromLatin1(SStrategyNameEmpty)},
        {"alpha", QString::fromLatin1(SStrategyNameExists)},
        {"..", QString::fromLatin1(SInvalidStrategyName)},
    };
    for (const auto& c : cases) {
        const TScopedMessageBoxHandler boxes(mrOk);
        RenameByKeys(*form, QString::fromLatin1(c.typed));
        ASSERT_EQ(boxes.Calls().size(), 1) << c.typed;
        EXPECT_EQ(boxes.Calls()[0].Text, c.error);
        EXPECT_EQ(form->SelectedStrategy()->StrategyName(), QStringLiteral("a_b"));
        EXPECT_FALSE(form->HasChanges());
    }
    // The characters a file name cannot hold are dropped as they are typed.
    form->lvStrategies->setFocus();
    QTest::keyClick(form->lvStrategies, Qt::Key_F2);
    auto* edit = qobject_cast<QLineEdit*>(form->lvStrategies->indexWidget(form->lvStrategies->currentIndex()));
    ASSERT_NE(edit, nullptr);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_A);
    // The slash leaves no trace in the edit, so the three keys give "ab" and no error box is
    // needed.
    QTest::keyClick(edit, Qt::Key_Slash);
    QTest::keyClick(edit, Qt::Key_B);
    EXPECT_EQ(edit->text(), QStringLiteral("ab"));
    EXPECT_TRUE(form->cmdRemoveRule->shortcut().isEmpty()) << "Del belongs to the edit";
    QTest::keyClick(edit, Qt::Key_Return);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(form->SelectedStrategy()->StrategyName(), QStringLiteral("ab"));
    // The rule command gives up the Delete key while a name is being edited, so that the key works
    // on the text. It gets the key back when the edit closes.
    EXPECT_EQ(form->cmdRemoveRule->shortcut(), QKeySequence(Qt::Key_Delete));
}

// New names take the first free number without regard to case: "untitled #1" makes the new one #2,
// and because "Copy of X" exists the clone becomes "Copy (2) of X". New strategies are added at
// the end and not sorted in, so X is still at row 2.
TEST_F(StrategyEditorWindow, NewCloneAndRemoveByTheirKeys)
{
    TStrategyFolderScope::WriteStrategy(QStringLiteral("untitled #1"));
    TStrategyFolderScope::WriteStrategy(QStringLiteral("X"));
    TStrategyFolderScope::WriteStrategy(QStringLiteral("Copy of X"));
    TStrategyListForm* form = Open();
    QTest::keyClick(form->lvStrategies, Qt::Key_Insert, Qt::ControlModifier);
    EXPECT_EQ(form->SelectedStrategy()->StrategyName(), QStringLiteral("Untitled #2"));
    EXPECT_FALSE(form->SelectedStrategy()->DesignTime());

    Select(*form, 2); // X
    ASSERT_EQ(form->SelectedStrategy()->StrategyName(), QStringLiteral("X"));
    const int sourceId = form->SelectedStrategy()->Id();
    const int sourceRuleId = form->SelectedStrategy()->GetRule(0)->Id();
    form->cmdCloneStrategy->trigger();
    TAutoStrategy* clone = form->SelectedStrategy();
    EXPECT_EQ(clone->StrategyName(), QStringLiteral("Copy (2) of X"));
    // A clone needs its own ids, for the strategy as well as for its rules, or a lookup by id
    // could find the source instead.
    EXPECT_NE(clone->Id(), sourceId);
    ASSERT_EQ(clone->RuleCount(), 1);
    EXPECT_NE(clone->GetRule(0)->Id(), sourceRuleId);

    // A strategy never saved leaves no trace when removed.
    int removed = 0;
    // The form is the connection's context, so the connection ends with the window and cannot
    // outlive it.
    QObject::connect(StrategyNotices(), &TStrategyNotices::StrategyRemoved, form, [&] { ++removed; });
    {
        const TScopedMessageBoxHandler yes(mrYes);
        form->lvStrategies->setFocus();
        form->UpdateActions();
        QTest::keyClick(form->lvStrategies, Qt::Key_Delete, Qt::ControlModifier);
        ASSERT_EQ(yes.Calls().size(), 1);
        EXPECT_EQ(yes.Calls()[0].Text, QStringLiteral("Are you sure you want to remove \"Copy (2) of X\" strategy?"));
    }
    // Three from the folder, plus the new one and the clone, less the clone again. Just the new
    // strategy is still marked as changed.
    EXPECT_EQ(form->StrategyCount(), 4);
    EXPECT_EQ(Shown(*form), L({"Copy of X", "untitled #1", "X", "Untitled #2 *"}));
    form->cmdSaveAll->trigger();
    // The clone never was in the global list, so its removal concerns nobody outside the window
    // and brings no notice.
    EXPECT_EQ(removed, 0);
    EXPECT_EQ(TStrategyFolderScope::Files(),
        Sorted(L({"Copy of X.vx", "untitled #1.vx", "Untitled #2.vx", "X.vx"})));
}

// A removal takes effect in the window at once, but the file and the global strategy go at the
// next save. The notice then comes exactly once and names the global object.
TEST_F(StrategyEditorWindow, RemovingASavedStrategyDeletesItsFileAndTellsOnce)
{
    TStrategyFolderScope::WriteStrategy(QStringLiteral("Keep"));
    TStrategyFolderScope::WriteStrategy(QStringLiteral("Drop"));
    TStrategyListForm* form = Open();
    std::shared_ptr<TAutoStrategy> drop = StrategyList()->GetItems(0);
    ASSERT_EQ(drop->StrategyName(), QStringLiteral("Drop"));
    // The raw pointer is kept for comparison alone. Letting go of the shared pointer keeps this
    // test from prolonging the strategy's life.
    const TAutoStrategy* dropPointer = drop.get();
    drop.reset();
    QList<const TAutoStrategy*> told;
    QObject::connect(StrategyNotices(), &TStrategyNotices::StrategyRemoved, form,
        [&](const TAutoStrategy* strategy) { told.append(strategy); });
    {
        const TScopedMessageBoxHandler yes(mrYes);
        form->cmdRemoveStrategy->trigger();
    }
    // The file is still there, so the user can close without saving and have the strategy back.
    EXPECT_EQ(TStrategyFolderScope::Files(), L({"Drop.vx", "Keep.vx"})) << "until saved";
    EXPECT_EQ(form->SelectedStrategy()->StrategyName(), QStringLiteral("Keep"));
    QTest::keyClick(form->lvStrategies, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(TStrategyFolderScope::Files(), L({"Keep.vx"}));
    EXPECT_EQ(told, QList<const TAutoStrategy*>({dropPointer}));
    EXPECT_EQ(GlobalNames(), L({"Keep"}));

    // The last one gone: an empty read-only memo and no rules panel.
    {
        const TScopedMessageBoxHandler yes(mrYes);
        form->lvStrategies->setFocus();
        form->UpdateActions();
        // With the last strategy gone the selection is empty, and each part of the window that
        // shows the selected strategy must cope with that.
        form->cmdRemoveStrategy->trigger();
    }
    EXPECT_EQ(form->StrategyCount(), 0);
    EXPECT_EQ(form->RulesFrame(), nullptr);
    EXPECT_TRUE(form->meNotes->isReadOnly());
    EXPECT_TRUE(form->meNotes->toPlainText().isEmpty());
    EXPECT_TRUE(form->lbStrategyName->text().isEmpty());
}

// The strategy starts under a default name that is never written, so the rename leaves no file
// behind. Text typed into the notes reaches the window's copy straight away.
TEST_F(StrategyEditorWindow, ANewStrategyRenamedAndSavedIsOneFileAndOneStrategy)
{
    TStrategyListForm* form = Open();
    form->cmdNewStrategy->trigger();
    RenameByKeys(*form, QStringLiteral("Scalper"));
    QTest::keyClicks(form->meNotes, QStringLiteral("lay the field"));
    EXPECT_EQ(form->SelectedStrategy()->Notes(), QStringLiteral("lay the field"));
    form->cmdSaveAll->trigger();
    EXPECT_EQ(TStrategyFolderScope::Files(), L({"Scalper.vx"}));
    ASSERT_EQ(StrategyList()->Count(), 1);
    EXPECT_EQ(StrategyList()->GetItems(0)->Notes(), QStringLiteral("lay the field"));
    // The object put into the global list has the same id as the window's copy, which is how the
    // two can be matched at later saves.
    EXPECT_EQ(StrategyList()->GetItems(0)->Id(), form->SelectedStrategy()->Id());
}

// One strategy that cannot be written does not stop the others: "A2" is saved and loses its mark,
// while "Blocked" keeps its mark and is named in the box with its reason. Globally it is still
// "B", in step with the file that remains.
TEST_F(StrategyEditorWindow, ACopyThatCannotBeWrittenStaysMarkedAndTheWindowStaysOpen)
{
    TStrategyFolderScope::WriteStrategy(QStringLiteral("A"));
    TStrategyFolderScope::WriteStrategy(QStringLiteral("B"));
    // A folder where B's new file would go: that write fails.
    ASSERT_TRUE(QDir().mkpath(TStrategyFolderScope::PathOf(QStringLiteral("Blocked.vx"))));
    TStrategyListForm* form = Open();
    RenameByKeys(*form, QStringLiteral("A2"));
    // The second row, "B". The rename before it has left the rows in their order.
    Select(*form, 1);
    RenameByKeys(*form, QStringLiteral("Blocked"));
    {
        const TScopedMessageBoxHandler boxes(mrOk);
        form->cmdSaveAll->trigger();
        ASSERT_EQ(boxes.Calls().size(), 1);
        EXPECT_TRUE(boxes.Calls()[0].Text.startsWith(QLatin1String(SStrategiesNotSaved)));
        EXPECT_TRUE(boxes.Calls()[0].Text.contains(QLatin1String("Blocked: ")));
        EXPECT_FALSE(boxes.Calls()[0].Text.contains(QLatin1String("A2")));
    }
    EXPECT_EQ(Shown(*form), L({"A2", "Blocked *"}));
    EXPECT_TRUE(QFile::exists(TStrategyFolderScope::PathOf(QStringLiteral("B.vx")))) << "the old file stays";
    EXPECT_EQ(GlobalNames(), L({"A2", "B"}));

    // "Yes, save" that cannot save keeps the window and the edits.
    {
        const TScopedMessageBoxHandler boxes([](const TMessageBoxCall& call) {
            // Two boxes come one after the other: the question whether to save gets Yes, and the
            // report of the failed save gets Ok.
            return call.Type == mtConfirmation ? mrYes : mrOk;
        });
        // close() returns false because the save failed; closing anyway would throw the edits
        // away.
        EXPECT_FALSE(form->close());
        EXPECT_EQ(boxes.Calls().size(), 2);
    }
    EXPECT_EQ(StrategyEditor(), form);
    EXPECT_EQ(Shown(*form), L({"A2", "Blocked *"}));
}

// Escape asks the same question as closing. Cancel leaves the window and its edits as they were,
// while No closes it and leaves files and global list untouched.
TEST_F(StrategyEditorWindow, TheCloseQuestionKeepsOrDiscardsTheEdits)
{
    TStrategyFolderScope::WriteStrategy(QStringLiteral("A"));
    TStrategyListForm* form = Open();
    form->cmdNewStrategy->trigger();
    {
        const TScopedMessageBoxHandler cancel(mrCancel);
        QTest::keyClick(form->lvStrategies, Qt::Key_Escape);
        ASSERT_EQ(cancel.Calls().size(), 1);
        EXPECT_EQ(cancel.Calls()[0].Text, QString::fromLatin1(SSaveStrategiesQuestion));
    }
    ASSERT_EQ(StrategyEditor(), form);
    EXPECT_EQ(Shown(*form), L({"A", "Untitled #1 *"}));
    {
        const TScopedMessageBoxHandler no(mrNo);
        EXPECT_TRUE(form->close());
    }
    // Runs the scheduled deletion now, so that the next line can see that no editor is left.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(StrategyEditor(), nullptr);
    EXPECT_EQ(GlobalNames(), L({"A"}));
    EXPECT_EQ(TStrategyFolderScope::Files(), L({"A.vx"}));
}

// The function set as rule editor stands in for the modal dialog: while it runs, the window is in
// the middle of an edit and must refuse to close. Its true result accepts the edit, which marks
// the strategy as changed.
TEST_F(StrategyEditorWindow, NoCloseWhileTheRuleEditorIsOpen)
{
    TStrategyFolderScope::WriteStrategy(QStringLiteral("A"), L({"R1"}));
    TStrategyListForm* form = Open();
    ASSERT_NE(form->RulesFrame(), nullptr);
    form->RulesFrame()->SetSelectedIndex(0);
    form->RulesFrame()->lstRules->setFocus();
    // Starts as true so that the check below also fails if the rule editor is never called.
    bool closed = true;
    form->RulesFrame()->SetRuleEditor([&](TAutoRule* rule, bool, QWidget*) {
        // The main window shutting down asks while the dialog is open.
        closed = CloseStrategyEditor();
        rule->SetRuleName(QStringLiteral("R1 edited"));
        return true;
    });
    form->UpdateActions();
    form->cmdEditRule->trigger();
    EXPECT_FALSE(closed);
    EXPECT_EQ(StrategyEditor(), form);
    EXPECT_EQ(Shown(*form), L({"A *"}));
}

// An imported name must be free both as a name and as a file name. With "alpha" and "Alpha (2)"
// present, "Alpha" becomes "Alpha (3)". Mail targets in the imported rules are listed in a dialog,
// and one counts as confirmed just when its box was checked.
TEST_F(StrategyEditorWindow, ImportNumbersTheNameAndAsksAboutItsTargets)
{
    TStrategyFolderScope::WriteStrategy(QStringLiteral("alpha"));
    TStrategyFolderScope::WriteStrategy(QStringLiteral("Alpha (2)"));
    TStrategyFolderScope::WriteStrategy(QStringLiteral("a_b"));
    QTemporaryDir outside;
    // Writes a strategy with a mail rule to a file outside the strategy folder and returns its
    // path, ready to be handed out as the file chosen for import.
    const auto write = [&](const QString& file, const QString& name, const QString& address) {
        SaveComponentToTextFile(*MakeMailStrategy(name, address), outside.filePath(file));
        return outside.filePath(file);
    };
    QString next;
    // The first function answers the export dialog, the second the import dialog. The second
    // returns whatever next holds at that moment, so one setup serves the four imports.
    SetStrategyFileDialogs({{}, [&](QWidget*) { return next; }});
    TStrategyListForm* form = Open();

    next = write(QStringLiteral("1.vx"), QStringLiteral("Alpha"), QStringLiteral("Boss@Example.com"));
    form->cmdImport->trigger();
    EXPECT_EQ(form->SelectedStrategy()->StrategyName(), QStringLiteral("Alpha (3)"));
    auto* dialog = form->findChild<TMessageTargetsDialog*>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->TargetCount(), 1);
    EXPECT_EQ(dialog->TargetBox(0)->text(), QStringLiteral("Alpha (3) / Mail me: boss@example.com"));
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
    EXPECT_FALSE(IsMessageTargetConfirmed(MailMessageTarget(QStringLiteral("boss@example.com"))))
        << "not checked: not confirmed";
    // Removes the closed dialog now. Otherwise the next findChild could return it in place of the
    // new one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    next = write(QStringLiteral("2.vx"), QStringLiteral("a/b"), QStringLiteral("me@example.com"));
    form->cmdImport->trigger();
    // No strategy is called "a/b", but its file would be a_b.vx, the file of "a_b", so it gets a
    // number all the same.
    EXPECT_EQ(form->SelectedStrategy()->StrategyName(), QStringLiteral("a/b (2)"));
    dialog = form->findChild<TMessageTargetsDialog*>();
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->TargetBox(0), Qt::LeftButton);
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
    EXPECT_TRUE(IsMessageTargetConfirmed(MailMessageTarget(QStringLiteral("me@example.com"))));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    next = write(QStringLiteral("3.vx"), QStringLiteral("../x"), QStringLiteral("me@example.com"));
    form->cmdImport->trigger();
    // The dots and the slash may stay in the name, because the file name is made from it with the
    // slash replaced: .._x.vx, inside the folder.
    EXPECT_EQ(form->SelectedStrategy()->StrategyName(), QStringLiteral("../x"));
    EXPECT_EQ(form->findChild<TMessageTargetsDialog*>(), nullptr) << "confirmed already";

    next = write(QStringLiteral("4.vx"), QStringLiteral("   "), QStringLiteral("me@example.com"));
    form->cmdImport->trigger();
    // A name of blanks is imported as an empty one, so the row shows nothing but the mark, and the
    // save refuses it until the strategy is renamed.
    EXPECT_EQ(form->SelectedStrategy()->StrategyName(), QString());
    EXPECT_EQ(form->DisplayText(form->lvStrategies->currentRow()), QStringLiteral("*"));

    {
        const TScopedMessageBoxHandler boxes(mrOk);
        form->cmdSaveAll->trigger();
        ASSERT_EQ(boxes.Calls().size(), 1);
        EXPECT_TRUE(boxes.Calls()[0].Text.contains(QLatin1String(SInvalidStrategyName)));
    }
    EXPECT_EQ(TStrategyFolderScope::Files(),
        Sorted(L({"a_b (2).vx", "a_b.vx", "Alpha (2).vx", "Alpha (3).vx", "alpha.vx", ".._x.vx"})));
    // Looks one folder up, where the name taken as a path would have put the file.
    EXPECT_EQ(QDir(StrategiesFolder() + QStringLiteral("/..")).entryList({QStringLiteral("x.vx")}), QStringList());
    // The unnamed one stays until renamed.
    EXPECT_TRUE(form->HasChanges());
    // Three from the folder and three of the four imports. The unnamed one has not reached the
    // global list.
    EXPECT_EQ(StrategyList()->Count(), 6);
}

// An export writes the window's copy as it stands, including edits not yet saved. The blanks are
// taken out of the suggested file name alone; the name stored in the file keeps them.
TEST_F(StrategyEditorWindow, ExportSuggestsTheNameWithoutBlanksAndWritesTheEditedCopy)
{
    TStrategyFolderScope::WriteStrategy(QStringLiteral("My Strategy 1"));
    QTemporaryDir outside;
    QString suggested;
    SetStrategyFileDialogs({[&](QWidget*, const QString& name) {
                                suggested = name;
                                return outside.filePath(QStringLiteral("out.vx"));
                            },
        {}});
    TStrategyListForm* form = Open();
    form->meNotes->setFocus();
    QTest::keyClicks(form->meNotes, QStringLiteral("unsaved"));
    const TScopedMessageBoxHandler boxes(mrOk);
    form->cmdExport->trigger();
    EXPECT_EQ(suggested, QStringLiteral("MyStrategy1"));
    ASSERT_EQ(boxes.Calls().size(), 1);
    EXPECT_EQ(boxes.Calls()[0].Text, QString::fromLatin1(SStrategyExported));
    auto read = std::make_shared<TAutoStrategy>();
    LoadComponentFromTextFile(*read, outside.filePath(QStringLiteral("out.vx")));
    EXPECT_EQ(read->StrategyName(), QStringLiteral("My Strategy 1"));
    EXPECT_EQ(read->Notes(), QStringLiteral("unsaved"));
}

TEST_F(StrategyEditorWindow, AFileReadWithAnErrorIsMarkedAndKeptAsBackupAtItsSave)
{
    TStrategyFolderScope::WriteStrategy(QStringLiteral("Cut"), L({"R1", "R2"}));
    const QString fileName = TStrategyFolderScope::PathOf(QStringLiteral("Cut.vx"));
    QByteArray text = LoadBytesFromFile(fileName);
    // Cuts the text where the second rule's name begins, so the file breaks off inside that rule
    // and reading it ends in an error.
    text.truncate(text.lastIndexOf("R2"));
    SaveBytesToFile(text, fileName);
    const TStrategyLoadReport report = LoadAllStrategies();
    ASSERT_EQ(report.Errors.size(), 1u);
    EXPECT_TRUE(StrategyLoadErrorsText(report.Errors).contains(QLatin1String("Cut.vx")));
    // Open loads the folder itself, so what the first load brought in is taken out before.
    StrategyList()->Clear();
    TStrategyListForm* form = Open();
    EXPECT_FALSE(form->StatusText().isEmpty());
    // A single typed character marks the strategy as changed, so that Save All has a reason to
    // write it.
    QTest::keyClicks(form->meNotes, QStringLiteral("x"));
    form->cmdSaveAll->trigger();
    // The save replaces a file that could not be read in full. The backup keeps what was in it,
    // including parts the load did not understand, and the strategy no longer counts as read with
    // an error.
    EXPECT_TRUE(QFile::exists(fileName + QLatin1String(StrategyBackupExtension)));
    EXPECT_TRUE(StrategyLoadError(*StrategyList()->GetItems(0)).isEmpty());
    EXPECT_TRUE(form->StatusText().isEmpty());
}

} // namespace

// Deleted while active, without a close first: the base's destructor closes
// the window and moves the focus, which the form must no longer hear.
TEST_F(StrategyEditorWindow, AnActiveWindowDeletedWithoutClosingHearsNoFocusChange)
{
    TStrategyFolderScope::WriteStrategy(QStringLiteral("A"));
    TStrategyListForm* form = Open();
    ASSERT_TRUE(form->isActiveWindow());
    delete form;
    // No close came first, so the destructor itself must see to it that the editor is no longer
    // found.
    EXPECT_EQ(StrategyEditor(), nullptr);
    EXPECT_EQ(QApplication::activeWindow(), nullptr);
}

// ---- Through the window, as a person works ----------------------------------------

namespace {

// Clicks the strategy of that name in the list.
::testing::AssertionResult ClickStrategy(TStrategyListForm& form, const QString& name)
{
    // Looks at the strategy's own name and not at the row's text, which may carry the mark for
    // changes. The result works in ASSERT_TRUE and brings its own message.
    for (int row = 0; row < form.lvStrategies->count(); ++row)
        if (form.StrategyAt(row)->StrategyName() == name)
            return ClickThroughWindow(
                form.lvStrategies->viewport(), form.lvStrategies->visualItemRect(form.lvStrategies->item(row)).center());
    return ::testing::AssertionFailure() << "no strategy " << name.toStdString();
}

// F2, the new name over the old, Enter.
void RenameThroughWindow(TStrategyListForm& form, const QString& name)
{
    KeyThroughWindow(&form, Qt::Key_F2);
    // The keys go to the window and on to whatever has the focus, so F2 must have moved the focus
    // into the edit before anything is typed.
    QWidget* edit = QApplication::focusWidget();
    ASSERT_NE(qobject_cast<QLineEdit*>(edit), nullptr) << "no caption edit open";
    KeyThroughWindow(&form, Qt::Key_A, Qt::ControlModifier);
    TypeThroughWindow(&form, name);
    KeyThroughWindow(&form, Qt::Key_Return);
    // The edit commits by a queued call.
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(form.SelectedStrategy()->StrategyName(), name);
}

// The strategies of the folder as the next start reads them: name and the
// names of their rules.
QStringList NextStartStrategies()
{
    // Reads the files and not the global list, so it shows what a save has really written. A
    // strategy "B" with the rule "RA" gives "B: RA", and one without rules gives "A: ".
    QStringList found;
    for (const std::shared_ptr<TAutoStrategy>& strategy : LoadStrategiesFolder().Strategies) {
        QStringList rules;
        for (int i = 0; i < strategy->RuleCount(); ++i)
            rules.append(strategy->GetRule(i)->RuleName());
        found.append(strategy->StrategyName() + QStringLiteral(": ") + rules.join(QLatin1Char(',')));
    }
    found.sort();
    return found;
}

} // namespace

// A name one strategy gives up may be taken by another in the same save: its
// file is then the other's, and every strategy is there at the next start.
TEST_F(StrategyEditorWindow, ANameGivenUpAndTakenInOneSaveKeepsEveryFile)
{
    const struct {
        const char* what;
        bool renameC; // C renamed to A, else a new strategy named A
        QStringList files;
        QStringList nextStart;
    } cases[] = {
        {"A to B, then a new A", false, L({"A.vx", "B.vx", "C.vx"}), L({"A: ", "B: RA", "C: RC"})},
        {"A to B, then C to A", true, L({"A.vx", "B.vx"}), L({"A: RC", "B: RA"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case works in a folder of its own, so the files of the first are not there for the
        // second.
        TStrategyFolderScope folder;
        TStrategyFolderScope::WriteStrategy(QStringLiteral("A"), L({"RA"}));
        TStrategyFolderScope::WriteStrategy(QStringLiteral("C"), L({"RC"}));
        TStrategyListForm* form = Open();
        ASSERT_TRUE(ClickStrategy(*form, QStringLiteral("A")));
        // From here on A.vx is a file to delete at the save, while another strategy is about to
        // take its name.
        RenameThroughWindow(*form, QStringLiteral("B"));
        if (c.renameC) {
            ASSERT_TRUE(ClickStrategy(*form, QStringLiteral("C")));
        } else {
            KeyThroughWindow(form, Qt::Key_Insert, Qt::ControlModifier);
            ASSERT_EQ(form->SelectedStrategy()->StrategyName(), QStringLiteral("Untitled #1"));
        }
        RenameThroughWindow(*form, QStringLiteral("A"));
        // The save has to write a new A.vx and also drop the old strategy's claim to that file.
        // Deleting it after the write would lose the strategy that took the name. In the second
        // case C.vx goes too, as its strategy is now "A".
        KeyThroughWindow(form, Qt::Key_S, Qt::ControlModifier);

        EXPECT_EQ(TStrategyFolderScope::Files(), c.files);
        EXPECT_FALSE(form->HasChanges());
        EXPECT_EQ(NextStartStrategies(), c.nextStart);
    }
}

// If a removed strategy's file stays, it would be back at the next start, so the strategy stays in
// the global list and no notice is sent. The window still counts as changed, which keeps the save
// command enabled for another try.
TEST_F(StrategyEditorWindow, ARemovedStrategyWhoseFileCannotGoIsKeptAndNamed)
{
    TStrategyFolderScope::WriteStrategy(QStringLiteral("Drop"));
    TStrategyFolderScope::WriteStrategy(QStringLiteral("Keep"));
    TStrategyListForm* form = Open();
    int told = 0;
    QObject::connect(StrategyNotices(), &TStrategyNotices::StrategyRemoved, form, [&] { ++told; });
    ASSERT_TRUE(ClickStrategy(*form, QStringLiteral("Drop")));
    {
        const TScopedMessageBoxHandler yes(mrYes);
        KeyThroughWindow(form, Qt::Key_Delete, Qt::ControlModifier);
        ASSERT_EQ(yes.Calls().size(), 1);
    }
    // Its file cannot be deleted: a folder with something in it has its name.
    const QString dropFile = TStrategyFolderScope::PathOf(QStringLiteral("Drop.vx"));
    // Done between the removal in the window and the save, so it is the save that runs into the
    // folder.
    ASSERT_TRUE(QFile::remove(dropFile));
    ASSERT_TRUE(QDir().mkpath(dropFile + QStringLiteral("/inside")));
    {
        const TScopedMessageBoxHandler boxes(mrOk);
        KeyThroughWindow(form, Qt::Key_S, Qt::ControlModifier);
        ASSERT_EQ(boxes.Calls().size(), 1);
        EXPECT_TRUE(boxes.Calls()[0].Text.startsWith(QLatin1String(SStrategyFilesNotDeleted)))
            << boxes.Calls()[0].Text.toStdString();
        EXPECT_TRUE(boxes.Calls()[0].Text.contains(dropFile));
        EXPECT_TRUE(boxes.Calls()[0].Text.contains(QLatin1String("\"Drop\"")));
    }
    EXPECT_EQ(GlobalNames(), L({"Drop", "Keep"})) << "kept while its file stays";
    EXPECT_EQ(told, 0);
    EXPECT_TRUE(form->HasChanges());
    EXPECT_TRUE(form->cmdSaveAll->isEnabled());

    // Once the file can go, the next save removes it.
    ASSERT_TRUE(QDir(dropFile).removeRecursively());
    KeyThroughWindow(form, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(GlobalNames(), L({"Keep"}));
    EXPECT_EQ(told, 1);
    EXPECT_FALSE(form->HasChanges());
    EXPECT_EQ(TStrategyFolderScope::Files(), L({"Keep.vx"}));
}

// A rule that backs a runner by name, edited from a market without that
// runner: only the wait time changes, and the runner stays.
TEST_F(StrategyEditorWindow, ARunnerTheMarketLacksSurvivesAnEditOfTheWaitTime)
{
    // Declared ahead of the form, which gets a pointer to its market.
    const TRuleFrameSetup market = MakeRuleFrameSetup();
    {
        auto strategy = std::make_shared<TAutoStrategy>();
        strategy->SetStrategyName(QStringLiteral("Runner"));
        auto rule = std::make_shared<TAutoRule>(0.0);
        rule->SetRuleName(QStringLiteral("Back Zulu"));
        rule->SetEnabled(true);
        rule->SetWaitTimeSec(5);
        auto action = std::make_unique<TPlaceBetAction>();
        action->SelectionIdent()->SetIdentKind(ikByName);
        action->SelectionIdent()->SetName(QStringLiteral("Zulu"));
        rule->SetAction(std::move(action));
        strategy->AddRule(rule);
        // Just the file is left after this block, so the window gets the strategy the usual way,
        // by loading the folder.
        SaveStrategyFile(*strategy, {});
    }
    LoadAllStrategies();
    TStrategyListForm* form = ShowStrategyEditor(market.Market, -1, {});
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    ASSERT_NE(form->RulesFrame(), nullptr);
    TMyListBox2* rules = form->RulesFrame()->lstRules;
    const QPoint entry = rules->ItemRect(0).center();

    QString shown;
    int typedValue = -1;
    TDialogDriver driver;
    // The step is set up before the double click, because that click opens a dialog and the
    // dialog's own event loop has to run it. A failed ASSERT in here leaves just this function.
    driver.Then<TEditRuleForm>([&shown, &typedValue](TEditRuleForm* dialog) {
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
        const auto* chooser = dialog->findChild<TSelectionFrame*>();
        ASSERT_NE(chooser, nullptr);
        // The chooser is disabled at first, so the test waits until it can be used before reading
        // its text.
        ASSERT_TRUE(WaitFor([chooser] { return chooser->isEnabled(); }));
        shown = chooser->cbSelection()->currentText();
        QTabBar* tabs = dialog->pcMain->tabBar();
        ASSERT_TRUE(ClickThroughWindow(tabs, tabs->tabRect(0).center()));
        ASSERT_TRUE(ClickThroughWindow(dialog->edWaitTime));
        // Selects the old 5 so that the typed 9 replaces it. Otherwise the two digits would stand
        // side by side.
        KeyThroughWindow(dialog, Qt::Key_A, Qt::ControlModifier);
        TypeThroughWindow(dialog, QStringLiteral("9"));
        // Copied to a local of the test because the dialog is gone by the time it is checked.
        typedValue = dialog->edWaitTime->value();
        ASSERT_TRUE(WaitFor([dialog] { return dialog->btnOk->isEnabled(); }));
        ASSERT_TRUE(ClickThroughWindow(dialog->btnOk));
    });
    ASSERT_TRUE(ClickThroughWindow(rules->viewport(), entry));
    ASSERT_TRUE(DoubleClickThroughWindow(rules->viewport(), entry));
    ASSERT_TRUE(WaitFor([&driver] { return driver.Finished(); }));
    EXPECT_EQ(driver.Stray(), 0);
    EXPECT_EQ(shown, QStringLiteral("Zulu (not in this market)"));
    EXPECT_EQ(typedValue, 9);
    // The editor is the window in front again once the dialog has gone.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    KeyThroughWindow(form, Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(form->HasChanges());

    const TLoadedStrategies next = LoadStrategiesFolder();
    ASSERT_EQ(next.Strategies.size(), 1u);
    const std::shared_ptr<TAutoRule> saved = next.Strategies.front()->GetRule(0);
    EXPECT_EQ(saved->WaitTimeSec(), 9) << "the edit was saved";
    auto* action = dynamic_cast<TPlaceBetAction*>(saved->Action());
    ASSERT_NE(action, nullptr);
    // Just the plain name is stored. The note "(not in this market)" belongs to the chooser's
    // display and must not get into the file.
    EXPECT_EQ(action->SelectionIdent()->Name(), QStringLiteral("Zulu"));
}

// A rule on the clipboard with two action blocks (no program of ours writes
// one) is refused with its reason, and nothing is pasted.
TEST_F(StrategyEditorWindow, APastedRuleWithTwoActionsIsRefusedWithItsReason)
{
    TStrategyFolderScope::WriteStrategy(QStringLiteral("Target"), L({"R1"}));
    QByteArray bytes;
    {
        // Writes the clipboard data by hand, since a rule object holds one action and could not
        // produce two. Each object's properties are ended before its children begin, and the sink
        // is gone before the bytes are used.
        const std::unique_ptr<TStreamSink> sink = MakeBinarySink(bytes);
        sink->BeginObject({TChildKind::ckObject, {}, QStringLiteral("TAutoRule"), -1});
        sink->PropertyValue(QStringLiteral("RuleName"), TStreamValue::String(QStringLiteral("Twice")));
        sink->EndProperties();
        for (const char* descr : {"first", "second"}) {
            sink->BeginObject({TChildKind::ckObject, {}, QStringLiteral("TPanelTestAction"), -1});
            sink->PropertyValue(QStringLiteral("Descr"), TStreamValue::String(QString::fromLatin1(descr)));
            sink->EndProperties();
            sink->EndObject();
        }
        sink->EndObject();
    }
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(RuleClipboardMimeType), bytes);
    // The clipboard takes ownership of the mime data, so it is not deleted here.
    QApplication::clipboard()->setMimeData(mime);

    TStrategyListForm* form = Open();
    ASSERT_NE(form->RulesFrame(), nullptr);
    TMyListBox2* rules = form->RulesFrame()->lstRules;
    // Puts the focus in the rules list, so that the paste command applies to rules.
    ASSERT_TRUE(ClickThroughWindow(rules->viewport(), rules->ItemRect(0).center()));
    form->UpdateActions();
    // The command is enabled by the format alone. The refusal must therefore come from reading the
    // data, and not from a command that was never available.
    ASSERT_TRUE(form->cmdPaste->isEnabled());
    {
        const TScopedMessageBoxHandler boxes(mrOk);
        KeyThroughWindow(form, Qt::Key_V, Qt::ControlModifier);
        ASSERT_EQ(boxes.Calls().size(), 1);
        EXPECT_TRUE(boxes.Calls()[0].Text.contains(
            QString::fromLatin1(SRuleSecondAction).arg(QStringLiteral("Twice"), QStringLiteral("TPanelTestAction"))))
            << boxes.Calls()[0].Text.toStdString();
    }
    // The rule is read in full before anything is added, so after the refusal the strategy, the
    // panel and the changed state are as they were.
    EXPECT_EQ(form->SelectedStrategy()->RuleCount(), 1);
    EXPECT_EQ(form->RulesFrame()->ItemCount(), 1);
    EXPECT_FALSE(form->HasChanges());
}
