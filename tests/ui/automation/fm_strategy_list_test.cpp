#include <ui/automation/fm_strategy_list.h>

#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>
#include <automation/message_targets.h>
#include <automation/strategy_list.h>
#include <model/text_utils.h>
#include <tests/support/test_support.h>
#include <tests/ui/automation/strategy_editor_fixture.h>
#include <ui/automation/fr_auto_rules.h>
#include <ui/automation/strategy_store.h>
#include <ui/controls/message_dlg.h>
#include <ui/controls/my_list_box2.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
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

QStringList L(std::initializer_list<const char*> texts)
{
    QStringList list;
    for (const char* text : texts)
        list.append(QString::fromUtf8(text));
    return list;
}

QStringList Sorted(QStringList list)
{
    list.sort();
    return list;
}

class StrategyEditorWindow : public ::testing::Test {
protected:
    TStrategyFolderScope Folder;
    // A box no test expects fails the test instead of waiting for a user.
    TScopedMessageBoxHandler Unexpected{[](const TMessageBoxCall& call) {
        ADD_FAILURE() << "unexpected box: " << call.Text.toStdString();
        return static_cast<int>(mrCancel);
    }};
    int ChangeCalls = 0;

    TStrategyListForm* Open(int id = -1)
    {
        LoadAllStrategies();
        TStrategyListForm* form = ShowStrategyEditor(nullptr, id, [this](QObject*) { ++ChangeCalls; });
        EXPECT_TRUE(QTest::qWaitForWindowActive(form));
        form->lvStrategies->setFocus();
        form->UpdateActions();
        return form;
    }

    static QStringList Shown(const TStrategyListForm& form)
    {
        QStringList texts;
        for (int row = 0; row < form.StrategyCount(); ++row)
            texts.append(form.DisplayText(row));
        return texts;
    }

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
        auto* edit = qobject_cast<QLineEdit*>(form.lvStrategies->indexWidget(form.lvStrategies->currentIndex()));
        ASSERT_NE(edit, nullptr);
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
        // The edit commits by a queued call.
        QCoreApplication::sendPostedEvents();
    }

    static void Select(TStrategyListForm& form, int row)
    {
        const QRect rect = form.lvStrategies->visualItemRect(form.lvStrategies->item(row));
        QTest::mouseClick(form.lvStrategies->viewport(), Qt::LeftButton, {}, rect.center());
    }
};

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
        EXPECT_TRUE(form->SelectedStrategy()->DesignTime());
        form->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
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
    EXPECT_EQ(form->lbStrategyName->textFormat(), Qt::PlainText);
    EXPECT_EQ(form->lbStrategyName->text(), name);
}

TEST_F(StrategyEditorWindow, ARenameAndSaveMovesTheFileAndKeepsTheGlobalObjects)
{
    TStrategyFolderScope::WriteStrategy(QStringLiteral("Old"), L({"R1", "R2"}));
    TStrategyListForm* form = Open();
    const std::shared_ptr<TAutoStrategy> global = StrategyList()->GetItems(0);
    const std::shared_ptr<TAutoRule> rule = global->GetRule(1);
    rule->SetExecCount(3);
    const int id = global->Id();

    RenameByKeys(*form, QStringLiteral("New"));
    EXPECT_EQ(Shown(*form), L({"New *"}));
    EXPECT_EQ(form->lbStrategyName->text(), QStringLiteral("New"));
    EXPECT_EQ(global->StrategyName(), QStringLiteral("Old")) << "untouched until saved";
    QTest::keyClick(form->lvStrategies, Qt::Key_S, Qt::ControlModifier);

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
    form->cmdSaveAll->trigger();
    EXPECT_EQ(TStrategyFolderScope::Files(), L({"NEW.vx"}));
}

TEST_F(StrategyEditorWindow, RenameRefusesEmptyTakenAndUnsafeNames)
{
    TStrategyFolderScope::WriteStrategy(QStringLiteral("Alpha"));
    TStrategyFolderScope::WriteStrategy(QStringLiteral("a_b"));
    TStrategyListForm* form = Open();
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
    QTest::keyClick(edit, Qt::Key_Slash);
    QTest::keyClick(edit, Qt::Key_B);
    EXPECT_EQ(edit->text(), QStringLiteral("ab"));
    EXPECT_TRUE(form->cmdRemoveRule->shortcut().isEmpty()) << "Del belongs to the edit";
    QTest::keyClick(edit, Qt::Key_Return);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(form->SelectedStrategy()->StrategyName(), QStringLiteral("ab"));
    EXPECT_EQ(form->cmdRemoveRule->shortcut(), QKeySequence(Qt::Key_Delete));
}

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
    EXPECT_NE(clone->Id(), sourceId);
    ASSERT_EQ(clone->RuleCount(), 1);
    EXPECT_NE(clone->GetRule(0)->Id(), sourceRuleId);

    // A strategy never saved leaves no trace when removed.
    int removed = 0;
    QObject::connect(StrategyNotices(), &TStrategyNotices::StrategyRemoved, form, [&] { ++removed; });
    {
        const TScopedMessageBoxHandler yes(mrYes);
        form->lvStrategies->setFocus();
        form->UpdateActions();
        QTest::keyClick(form->lvStrategies, Qt::Key_Delete, Qt::ControlModifier);
        ASSERT_EQ(yes.Calls().size(), 1);
        EXPECT_EQ(yes.Calls()[0].Text, QStringLiteral("Are you sure you want to remove \"Copy (2) of X\" strategy?"));
    }
    EXPECT_EQ(form->StrategyCount(), 4);
    EXPECT_EQ(Shown(*form), L({"Copy of X", "untitled #1", "X", "Untitled #2 *"}));
    form->cmdSaveAll->trigger();
    EXPECT_EQ(removed, 0);
    EXPECT_EQ(TStrategyFolderScope::Files(),
        Sorted(L({"Copy of X.vx", "untitled #1.vx", "Untitled #2.vx", "X.vx"})));
}

TEST_F(StrategyEditorWindow, RemovingASavedStrategyDeletesItsFileAndTellsOnce)
{
    TStrategyFolderScope::WriteStrategy(QStringLiteral("Keep"));
    TStrategyFolderScope::WriteStrategy(QStringLiteral("Drop"));
    TStrategyListForm* form = Open();
    std::shared_ptr<TAutoStrategy> drop = StrategyList()->GetItems(0);
    ASSERT_EQ(drop->StrategyName(), QStringLiteral("Drop"));
    const TAutoStrategy* dropPointer = drop.get();
    drop.reset();
    QList<const TAutoStrategy*> told;
    QObject::connect(StrategyNotices(), &TStrategyNotices::StrategyRemoved, form,
        [&](const TAutoStrategy* strategy) { told.append(strategy); });
    {
        const TScopedMessageBoxHandler yes(mrYes);
        form->cmdRemoveStrategy->trigger();
    }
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
        form->cmdRemoveStrategy->trigger();
    }
    EXPECT_EQ(form->StrategyCount(), 0);
    EXPECT_EQ(form->RulesFrame(), nullptr);
    EXPECT_TRUE(form->meNotes->isReadOnly());
    EXPECT_TRUE(form->meNotes->toPlainText().isEmpty());
    EXPECT_TRUE(form->lbStrategyName->text().isEmpty());
}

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
    EXPECT_EQ(StrategyList()->GetItems(0)->Id(), form->SelectedStrategy()->Id());
}

TEST_F(StrategyEditorWindow, ACopyThatCannotBeWrittenStaysMarkedAndTheWindowStaysOpen)
{
    TStrategyFolderScope::WriteStrategy(QStringLiteral("A"));
    TStrategyFolderScope::WriteStrategy(QStringLiteral("B"));
    // A folder where B's new file would go: that write fails.
    ASSERT_TRUE(QDir().mkpath(TStrategyFolderScope::PathOf(QStringLiteral("Blocked.vx"))));
    TStrategyListForm* form = Open();
    RenameByKeys(*form, QStringLiteral("A2"));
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
            return call.Type == mtConfirmation ? mrYes : mrOk;
        });
        EXPECT_FALSE(form->close());
        EXPECT_EQ(boxes.Calls().size(), 2);
    }
    EXPECT_EQ(StrategyEditor(), form);
    EXPECT_EQ(Shown(*form), L({"A2", "Blocked *"}));
}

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
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(StrategyEditor(), nullptr);
    EXPECT_EQ(GlobalNames(), L({"A"}));
    EXPECT_EQ(TStrategyFolderScope::Files(), L({"A.vx"}));
}

TEST_F(StrategyEditorWindow, NoCloseWhileTheRuleEditorIsOpen)
{
    TStrategyFolderScope::WriteStrategy(QStringLiteral("A"), L({"R1"}));
    TStrategyListForm* form = Open();
    ASSERT_NE(form->RulesFrame(), nullptr);
    form->RulesFrame()->SetSelectedIndex(0);
    form->RulesFrame()->lstRules->setFocus();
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

TEST_F(StrategyEditorWindow, ImportNumbersTheNameAndAsksAboutItsTargets)
{
    TStrategyFolderScope::WriteStrategy(QStringLiteral("alpha"));
    TStrategyFolderScope::WriteStrategy(QStringLiteral("Alpha (2)"));
    TStrategyFolderScope::WriteStrategy(QStringLiteral("a_b"));
    QTemporaryDir outside;
    const auto write = [&](const QString& file, const QString& name, const QString& address) {
        SaveComponentToTextFile(*MakeMailStrategy(name, address), outside.filePath(file));
        return outside.filePath(file);
    };
    QString next;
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
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    next = write(QStringLiteral("2.vx"), QStringLiteral("a/b"), QStringLiteral("me@example.com"));
    form->cmdImport->trigger();
    EXPECT_EQ(form->SelectedStrategy()->StrategyName(), QStringLiteral("a/b (2)"));
    dialog = form->findChild<TMessageTargetsDialog*>();
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->TargetBox(0), Qt::LeftButton);
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
    EXPECT_TRUE(IsMessageTargetConfirmed(MailMessageTarget(QStringLiteral("me@example.com"))));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    next = write(QStringLiteral("3.vx"), QStringLiteral("../x"), QStringLiteral("me@example.com"));
    form->cmdImport->trigger();
    EXPECT_EQ(form->SelectedStrategy()->StrategyName(), QStringLiteral("../x"));
    EXPECT_EQ(form->findChild<TMessageTargetsDialog*>(), nullptr) << "confirmed already";

    next = write(QStringLiteral("4.vx"), QStringLiteral("   "), QStringLiteral("me@example.com"));
    form->cmdImport->trigger();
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
    EXPECT_EQ(QDir(StrategiesFolder() + QStringLiteral("/..")).entryList({QStringLiteral("x.vx")}), QStringList());
    // The unnamed one stays until renamed.
    EXPECT_TRUE(form->HasChanges());
    EXPECT_EQ(StrategyList()->Count(), 6);
}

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
    text.truncate(text.lastIndexOf("R2"));
    SaveBytesToFile(text, fileName);
    const TStrategyLoadReport report = LoadAllStrategies();
    ASSERT_EQ(report.Errors.size(), 1u);
    EXPECT_TRUE(StrategyLoadErrorsText(report.Errors).contains(QLatin1String("Cut.vx")));
    StrategyList()->Clear();
    TStrategyListForm* form = Open();
    EXPECT_FALSE(form->StatusText().isEmpty());
    QTest::keyClicks(form->meNotes, QStringLiteral("x"));
    form->cmdSaveAll->trigger();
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
    EXPECT_EQ(StrategyEditor(), nullptr);
    EXPECT_EQ(QApplication::activeWindow(), nullptr);
}
