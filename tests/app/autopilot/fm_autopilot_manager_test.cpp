// The autopilot manager window driven as a user does: naming, cloning,
// deleting, saving (and a save that fails), starting and stopping, the
// preset notice, the automatic-start question and the conditions.

#include <app/autopilot/ap_condition_frames.h>
#include <app/autopilot/ap_conditions.h>
#include <app/autopilot/autopilot_data.h>
#include <app/autopilot/fm_autopilot_manager.h>
#include <app/selector/presets.h>
#include <automation/auto_strategy.h>
#include <automation/strategy_list.h>
#include <model/data_folders.h>
#include <model/object_file.h>
#include <tests/support/test_support.h>
#include <tests/ui/support/dialog_driver_fixture.h>
#include <tests/ui/support/window_input.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_float_edit.h>
#include <ui/controls/fr_int_edit.h>
#include <ui/controls/list_view_ex.h>
#include <ui/controls/message_dlg.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {


// Drives the autopilot manager window with real clicks and keys and compares what it shows with
// the saved data and the file on disk. SetUp builds one strategy and two presets over an empty
// data file; a test adds saved entities, opens the window and works through the helpers. The
// window edits copies: changes show as " *" and reach the saved entities and the file at Save,
// while starting and stopping act on the saved entities at once. Tests therefore add their
// entities before Open and look rows up by name, since rows can move.
class AutopilotManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both registrations come before LoadAutopilotData, so that the classes are known when
        // data is read.
        RegisterObjectFileClasses();
        RegisterAutopilotDataClasses();
        if (!StrategyList())
            CreateStrategyList();
        StrategyList()->Clear();
        Strategy = std::make_shared<TAutoStrategy>();
        Strategy->SetStrategyName(QStringLiteral("Scalp"));
        StrategyList()->Add(Strategy);
        // Data left in memory is freed, then the file is removed, and only then is the data
        // loaded. In any other order a test could begin with the entities of the one before.
        FreeAutopilotData();
        RemoveDataFile();
        LoadAutopilotData();
        TPresets& presets = AutopilotData()->Presets();
        // The two presets differ in one thing that matters: this one names a market type, and the
        // British one does not. An entity with the second cannot be started.
        WinPreset = presets.Add();
        WinPreset->SetPresetName(QStringLiteral("Racing WIN"));
        WinPreset->SearchParams().Facets().AddFacet(fkEventType, QStringLiteral("7"));
        WinPreset->SearchParams().Facets().AddFacet(fkMarketType, QStringLiteral("WIN"));
        SportPreset = presets.Add();
        SportPreset->SetPresetName(QStringLiteral("British racing"));
        SportPreset->SearchParams().Facets().AddFacet(fkEventType, QStringLiteral("7"));
        SportPreset->SearchParams().Facets().AddFacet(fkCountry, QStringLiteral("GB"));
    }
    void TearDown() override
    {
        if (AutopilotManager()) {
            // Answers No to the question about unsaved changes, so that closing neither blocks the
            // run nor writes the file.
            const TScopedMessageBoxHandler discard(mrNo);
            CloseAutopilotManager();
            // The window goes before the autopilot data that it shows is freed below.
            delete AutopilotManager();
        }
        FreeAutopilotData();
        RemoveDataFile();
        StrategyList()->Clear();
    }

    static QString DataPath()
    {
        return QDir(GetUserDataFolder(true)).filePath(QLatin1String(AutopilotDataFileName));
    }
    static void RemoveDataFile()
    {
        // A test may have put a folder where the file belongs. QFile::remove does not delete a
        // folder, and removeRecursively does nothing for a plain file, so both are called.
        QDir(DataPath()).removeRecursively();
        QFile::remove(DataPath());
    }
    static QByteArray FileText()
    {
        QFile file(DataPath());
        // Gives empty text if the file cannot be opened. A check that some text is absent
        // therefore needs one beside it that other text is present.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Puts an entity straight into the saved data, past the window. The data owns it, and the
    // pointer returned is the saved entity and not the copy that the window edits.
    TAutopilotEntity* AddSaved(const char* name, TPreset* preset, bool strategy = true)
    {
        auto entity = std::make_unique<TAutopilotEntity>();
        entity->SetEntityName(QString::fromLatin1(name));
        entity->SetPreset(preset);
        if (strategy)
            entity->SetStrategy(Strategy);
        return AutopilotData()->AddAutopilotEntity(std::move(entity));
    }

    TAutopilotManagerForm* Open()
    {
        // The callback handed over here is counted, so a test can tell how often the window
        // reported a start or stop.
        TAutopilotManagerForm* form = ShowAutopilotManager([this] { ++Callbacks; });
        form->activateWindow();
        // Key presses and focus changes depend on an active window, so no test goes on before
        // that.
        EXPECT_TRUE(QTest::qWaitForWindowActive(form));
        return form;
    }

    // Presses the real toolbar button instead of triggering the action, so the enabled state
    // counts as it does for a user.
    static void Click(TAutopilotManagerForm* form, QAction* action)
    {
        QWidget* button = nullptr;
        // widgetForAction gives null for a toolbar without the action, so the toolbars are tried
        // until one has it.
        for (QToolBar* tools : form->findChildren<QToolBar*>())
            if (!button)
                button = tools->widgetForAction(action);
        ASSERT_TRUE(button) << action->objectName().toStdString();
        // A click on a disabled button would be ignored without a word and the test would fail
        // later for no clear reason.
        ASSERT_TRUE(button->isEnabled()) << action->objectName().toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }

    static int RowOf(TAutopilotManagerForm* form, const QString& name)
    {
        // Compares the bare entity name, without the marks that DisplayText adds, so a row is
        // found whether or not it has unsaved changes. The answer is -1 if there is none.
        for (int row = 0; row < form->EntityCount(); ++row)
            if (form->EntityAt(row)->EntityName() == name)
                return row;
        return -1;
    }

    // A click on the entity's row, with Ctrl to add it to the selection.
    static void ClickEntity(TAutopilotManagerForm* form, const QString& name, bool add = false)
    {
        const int row = RowOf(form, name);
        ASSERT_GE(row, 0) << name.toStdString();
        TListViewEx* list = form->lvEntities;
        // visualItemRect is in viewport coordinates, which is why the click goes to the viewport
        // and not to the list.
        const QRect rect = list->visualItemRect(list->topLevelItem(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, add ? Qt::ControlModifier : Qt::NoModifier,
            rect.center());
    }

    static QStringList Names(TAutopilotManagerForm* form)
    {
        QStringList names;
        // Uses the text as shown, so the expected lists also check the marks " *" and " (read in
        // part)" and the order of the rows.
        for (int row = 0; row < form->EntityCount(); ++row)
            names.append(form->DisplayText(row));
        return names;
    }

    // Renames the selected entity through F2 and the edit in place.
    static void RenameTo(TAutopilotManagerForm* form, const QString& name)
    {
        // F2 has to arrive at the list, which may have lost the focus to another control.
        form->lvEntities->setFocus();
        QTest::keyClick(form->lvEntities, Qt::Key_F2);
        QLineEdit* edit = nullptr;
        // The edit may appear only after some events have run, so it is looked for by its object
        // name until it is there.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (edit = form->lvEntities->findChild<QLineEdit*>(QStringLiteral("edRename"))) != nullptr; },
            WaitMs));
        TypeInto(edit, name);
        QTest::keyClick(edit, Qt::Key_Return);
    }

    // Chooses a name from the "Add Condition" menu with the mouse.
    static void ChooseCondition(TAutopilotManagerForm* form, const QString& name)
    {
        bool chosen = false;
        // The click on the button below returns only when the menu has closed. The choice is
        // therefore queued first and runs while the menu is open.
        QTimer::singleShot(0, form, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            // Entries are matched by the name in their data and not by their visible text.
            for (QAction* action : menu->actions())
                if (action->data().toString() == name) {
                    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(action).center());
                    chosen = true;
                    return;
                }
            // With no matching entry the menu must still be closed, or the click that opened it
            // would not return.
            menu->close();
        });
        QTest::mouseClick(form->btnAddCondition, Qt::LeftButton);
        EXPECT_TRUE(chosen) << name.toStdString();
    }

    std::shared_ptr<TAutoStrategy> Strategy;
    TPreset* WinPreset = nullptr;
    TPreset* SportPreset = nullptr;
    int Callbacks = 0;
};

TEST_F(AutopilotManagerTest, NewNamesAndTheRenameRefusals)
{
    TAutopilotManagerForm* form = Open();
    EXPECT_EQ(form->EntityCount(), 0);
    EXPECT_FALSE(form->plRightPanel->isVisible());
    // Each press takes the next number, and the entity made last becomes the one shown on the
    // right.
    Click(form, form->cmdNewAutopilotEntity);
    Click(form, form->cmdNewAutopilotEntity);
    EXPECT_EQ(Names(form), QStringList({QStringLiteral("Untitled #1 *"), QStringLiteral("Untitled #2 *")}));
    EXPECT_TRUE(form->cmdSaveAll->isEnabled());
    EXPECT_EQ(form->lbEntityName->text(), QLatin1String("Untitled #2"));
    EXPECT_TRUE(form->plRightPanel->isVisible());

    ClickEntity(form, QStringLiteral("Untitled #1"));
    struct TCase {
        const char* Typed;
        const char* Refusal;
    };
    // "untitled #2" differs from the other entity only in case and is refused as a duplicate;
    // three blanks count as an empty name.
    for (const TCase& c : {TCase {"untitled #2", SAPEntityNameExists}, TCase {"   ", SAPEntityNameEmpty}}) {
        // A new handler for each case, so that the first call recorded belongs to this refusal.
        TScopedMessageBoxHandler boxes(mrOk);
        RenameTo(form, QString::fromLatin1(c.Typed));
        // The refusal can come after the Return key has been handled, so the test waits for the
        // box.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.Calls().isEmpty(); }, WaitMs)) << c.Typed;
        EXPECT_EQ(boxes.Calls().constFirst().Text, QString::fromLatin1(c.Refusal));
        EXPECT_EQ(boxes.Calls().constFirst().Type, mtError);
        // A refused name must leave the old one in place.
        EXPECT_EQ(form->EntityAt(RowOf(form, QStringLiteral("Untitled #1")))->EntityName(),
            QLatin1String("Untitled #1"));
    }
    // The blanks at both ends are typed on purpose; the name is stored without them.
    RenameTo(form, QStringLiteral("  Evening dogs "));
    ASSERT_TRUE(QTest::qWaitFor([&] { return RowOf(form, QStringLiteral("Evening dogs")) >= 0; }, WaitMs));
    EXPECT_EQ(form->lbEntityName->text(), QLatin1String("Evening dogs"));

    // Both new entities reach the file at Save.
    Click(form, form->cmdSaveAll);
    EXPECT_FALSE(form->cmdSaveAll->isEnabled());
    EXPECT_EQ(Names(form), QStringList({QStringLiteral("Evening dogs"), QStringLiteral("Untitled #2")}));
    // The new entities enter the shared data at Save; until then they live in the window.
    EXPECT_EQ(AutopilotData()->AutopilotEntityCount(), 2);
    EXPECT_TRUE(FileText().contains("EntityName = 'Evening dogs'"));
}

TEST_F(AutopilotManagerTest, ClonesAreNamedInTurnAndNeverRun)
{
    TAutopilotEntity* saved = AddSaved("A", WinPreset);
    // The source is both running and set to start by itself, the two settings that a clone must
    // not take over.
    saved->SetAutoStart(true);
    saved->SetActive(true);
    TAutopilotManagerForm* form = Open();
    ClickEntity(form, QStringLiteral("A"));
    Click(form, form->cmdClone);
    // The first clone has become the selected row, so "A" has to be picked again; otherwise the
    // clone itself would be cloned.
    ClickEntity(form, QStringLiteral("A"));
    Click(form, form->cmdClone);
    EXPECT_EQ(Names(form),
        QStringList({QStringLiteral("A"), QStringLiteral("Copy of A *"), QStringLiteral("Copy (2) of A *")}));
    for (const char* name : {"Copy of A", "Copy (2) of A"}) {
        const TAutopilotEntity* copy = form->EntityAt(RowOf(form, QString::fromLatin1(name)));
        EXPECT_FALSE(copy->Active()) << name;
        EXPECT_FALSE(copy->AutoStart()) << name;
        // The preset is compared by pointer: the clone refers to the same preset and not to a copy
        // of it.
        EXPECT_EQ(copy->Preset(), WinPreset) << name;
    }
    // The clone shown is editable, unlike its running source.
    EXPECT_TRUE(form->ActionsEnabled());
    EXPECT_TRUE(form->cmdRename->isEnabled());
}

TEST_F(AutopilotManagerTest, StartTakesOnlyWhatMayRunAndStopGivesItBack)
{
    // Of the four only "Races" may start. "Sport only" has a preset without a market type, the
    // third has no strategy, and "Edited" is about to get an unsaved change.
    AddSaved("Races", WinPreset);
    AddSaved("Sport only", SportPreset);
    AddSaved("No strategy", WinPreset, false);
    TAutopilotEntity* edited = AddSaved("Edited", WinPreset);
    TEventLogCapture log;
    TAutopilotManagerForm* form = Open();

    // An unsaved edit keeps "Edited" from starting.
    ClickEntity(form, QStringLiteral("Edited"));
    form->pcPages->setCurrentIndex(0);
    form->cbRefreshRate->setFocus();
    // One step in the refresh rate box is enough to mark the entity as changed.
    QTest::keyClick(form->cbRefreshRate, Qt::Key_Down);
    EXPECT_TRUE(Names(form).contains(QStringLiteral("Edited *")));
    EXPECT_FALSE(form->cmdStart->isEnabled());

    form->lvEntities->setFocus();
    // Everything is selected, so Start is enabled for the sake of "Races" and has to skip the
    // other three by itself.
    QTest::keyClick(form->lvEntities, Qt::Key_A, Qt::ControlModifier);
    ASSERT_EQ(form->lvEntities->selectedItems().size(), 4);
    // With several entities selected there is no single one to show, so the panel is hidden.
    EXPECT_FALSE(form->plRightPanel->isVisible());
    Click(form, form->cmdStart);
    // One callback for the press, however many entities were selected.
    EXPECT_EQ(Callbacks, 1);
    for (int i = 0; i < AutopilotData()->AutopilotEntityCount(); ++i) {
        const TAutopilotEntity* entity = AutopilotData()->GetAutopilotEntity(i);
        // Compares both ways at once: "Races" must be active and each of the others must not.
        EXPECT_EQ(entity->Active(), entity->EntityName() == QLatin1String("Races"))
            << entity->EntityName().toStdString();
    }
    EXPECT_FALSE(edited->Active());
    EXPECT_EQ(form->StatusText(), QLatin1String("4 entities, 1 active."));
    EXPECT_TRUE(log.Text().contains(QLatin1String("Autopilot entity \"Races\" has been started!")));
    EXPECT_FALSE(log.Text().contains(QLatin1String("\"Sport only\" has been started")));

    // The running one is read-only.
    ClickEntity(form, QStringLiteral("Races"));
    EXPECT_TRUE(form->EntityAt(RowOf(form, QStringLiteral("Races")))->Active());
    EXPECT_FALSE(form->ActionsEnabled());
    EXPECT_FALSE(form->cmdRename->isEnabled());
    EXPECT_FALSE(form->cmdDelete->isEnabled());
    EXPECT_FALSE(form->cbPreset->isEnabled());
    EXPECT_FALSE(form->chkAutoStart->isEnabled());
    EXPECT_FALSE(form->btnAddCondition->isEnabled());
    EXPECT_TRUE(form->cmdStop->isEnabled());

    // Only "Races" is selected here, and stopping it makes the window editable again without
    // reopening it.
    Click(form, form->cmdStop);
    EXPECT_EQ(Callbacks, 2);
    EXPECT_FALSE(form->EntityAt(RowOf(form, QStringLiteral("Races")))->Active());
    EXPECT_TRUE(form->ActionsEnabled());
    EXPECT_TRUE(form->cbPreset->isEnabled());
    EXPECT_TRUE(form->cmdRename->isEnabled());
    EXPECT_TRUE(log.Text().contains(QLatin1String("Autopilot entity \"Races\" has been stopped!")));
    for (int i = 0; i < AutopilotData()->AutopilotEntityCount(); ++i)
        EXPECT_FALSE(AutopilotData()->GetAutopilotEntity(i)->Active());
}

// An entity's name is file text: one that looks like mark-up shows as its
// characters.
TEST_F(AutopilotManagerTest, ANameLikeMarkupShowsAsItsCharacters)
{
    AddSaved("<img src=\"x.png\">", WinPreset);
    TAutopilotManagerForm* form = Open();
    ClickEntity(form, QStringLiteral("<img src=\"x.png\">"));
    // A QLabel left at its default format guesses whether text is rich text and would try to draw
    // this name as an image.
    EXPECT_EQ(form->lbEntityName->textFormat(), Qt::PlainText);
    EXPECT_EQ(form->lbEntityName->text(), QStringLiteral("<img src=\"x.png\">"));
}

TEST_F(AutopilotManagerTest, ADeletionWaitsForSave)
{
    AddSaved("Keep", WinPreset);
    AddSaved("Drop", WinPreset);
    {
        TAutopilotManagerForm* form = Open();
        ClickEntity(form, QStringLiteral("Drop"));
        const TScopedMessageBoxHandler yes(mrYes);
        Click(form, form->cmdDelete);
        EXPECT_EQ(yes.Calls().constFirst().Text,
            QLatin1String("Are you sure you want to remove \"Drop\" autopilot entity?"));
        // The row is gone from the window at once and "Keep" is shown instead, while the saved
        // data still holds both.
        EXPECT_EQ(Names(form), QStringList({QStringLiteral("Keep")}));
        EXPECT_EQ(form->lbEntityName->text(), QLatin1String("Keep"));
    }
    {
        // Cancel at the close query keeps the window and the saved entity.
        const TScopedMessageBoxHandler cancel(mrCancel);
        EXPECT_FALSE(CloseAutopilotManager());
        ASSERT_EQ(cancel.Calls().size(), 1);
        EXPECT_EQ(cancel.Calls().constFirst().Text, QLatin1String("Do you want to save changes before closing?"));
        // Neither the deletion nor the refused close has touched the saved data.
        EXPECT_EQ(AutopilotData()->AutopilotEntityCount(), 2);
        ASSERT_TRUE(AutopilotManager());
    }
    Click(AutopilotManager(), AutopilotManager()->cmdSaveAll);
    EXPECT_EQ(AutopilotData()->AutopilotEntityCount(), 1);
    EXPECT_TRUE(FileText().contains("EntityName = 'Keep'"));
    EXPECT_FALSE(FileText().contains("Drop"));
    // No question is expected, as nothing is unsaved after Save. The handler is there to record
    // one if it comes, so that the run does not hang on a box.
    const TScopedMessageBoxHandler none(mrNo);
    EXPECT_TRUE(CloseAutopilotManager());
    EXPECT_TRUE(none.Calls().isEmpty());
}

TEST_F(AutopilotManagerTest, AFailedSaveIsShownAndKeepsTheChanges)
{
    AddSaved("Races", WinPreset);
    TAutopilotManagerForm* form = Open();
    ClickEntity(form, QStringLiteral("Races"));
    form->cbRefreshRate->setFocus();
    // Changes a saved entity and then adds a new one, so the failed save has both kinds of change
    // to keep.
    QTest::keyClick(form->cbRefreshRate, Qt::Key_Down);
    Click(form, form->cmdNewAutopilotEntity);
    // A folder where the file should be: nothing can be written.
    ASSERT_TRUE(QDir().mkpath(DataPath()));
    {
        const TScopedMessageBoxHandler boxes(mrOk);
        Click(form, form->cmdSaveAll);
        // Exactly one error, naming the file, even though two entities were waiting to be written.
        ASSERT_EQ(boxes.Calls().size(), 1);
        EXPECT_EQ(boxes.Calls().constFirst().Type, mtError);
        EXPECT_TRUE(boxes.Calls().constFirst().Text.contains(QLatin1String(AutopilotDataFileName)))
            << boxes.Calls().constFirst().Text.toStdString();
    }
    // Save stays enabled and both marks stay, so the user can try again.
    EXPECT_TRUE(form->cmdSaveAll->isEnabled());
    EXPECT_EQ(Names(form), QStringList({QStringLiteral("Races *"), QStringLiteral("Untitled #1 *")}));
    {
        const TScopedMessageBoxHandler cancel(mrCancel);
        // The changes still count as unsaved, so closing asks about them and Cancel keeps the
        // window.
        EXPECT_FALSE(CloseAutopilotManager());
        EXPECT_EQ(cancel.Calls().size(), 1);
    }
    // Once the file can be written the next Save clears it all.
    ASSERT_TRUE(QDir(DataPath()).removeRecursively());
    Click(form, form->cmdSaveAll);
    EXPECT_FALSE(form->cmdSaveAll->isEnabled());
    EXPECT_EQ(Names(form), QStringList({QStringLiteral("Races"), QStringLiteral("Untitled #1")}));
    EXPECT_EQ(AutopilotData()->AutopilotEntityCount(), 2);
    EXPECT_TRUE(FileText().contains("EntityName = 'Untitled #1'"));
    // The step made in the refresh rate box before the failed save was kept and is now in the
    // file.
    EXPECT_TRUE(FileText().contains("RefreshRate = rr30Mins"));
}

TEST_F(AutopilotManagerTest, ARemovedPresetShowsNoneUnmarked)
{
    AddSaved("Races", WinPreset);
    AddSaved("Other", WinPreset);
    TAutopilotManagerForm* form = Open();
    ClickEntity(form, QStringLiteral("Races"));
    EXPECT_EQ(form->cbPreset->currentText(), QLatin1String("Racing WIN"));
    EXPECT_EQ(form->cbPreset->itemText(0), QLatin1String("(none)"));
    EXPECT_EQ(form->cbStrategy->itemText(0), QLatin1String("(none)"));
    EXPECT_EQ(form->cbStrategy->currentText(), QLatin1String("Scalp"));

    // The preset is removed while the window is open, so both the saved entities and the window's
    // copies have to let go of it.
    DeletePreset(AutopilotData()->Presets(), WinPreset);
    EXPECT_EQ(form->cbPreset->currentText(), QLatin1String("(none)"));
    EXPECT_EQ(form->cbPreset->findText(QStringLiteral("Racing WIN")), -1);
    // No " *" appears: losing a preset this way is not an edit by the user, and Save stays
    // disabled.
    EXPECT_EQ(Names(form), QStringList({QStringLiteral("Other"), QStringLiteral("Races")}));
    EXPECT_FALSE(form->cmdSaveAll->isEnabled());
    for (int row = 0; row < form->EntityCount(); ++row)
        EXPECT_EQ(form->EntityAt(row)->Preset(), nullptr);
}

TEST_F(AutopilotManagerTest, TheAutomaticStartAsksFirst)
{
    TAutopilotEntity* saved = AddSaved("Races", WinPreset);
    TAutopilotManagerForm* form = Open();
    ClickEntity(form, QStringLiteral("Races"));
    // This is the window's copy. The answer to the question must change it and leave the saved
    // entity alone until Save.
    TAutopilotEntity* copy = form->SelectedEntity();
    ASSERT_TRUE(copy);
    {
        const TScopedMessageBoxHandler no(mrNo);
        ClickCheckBoxThroughWindow(form->chkAutoStart);
        ASSERT_EQ(no.Calls().size(), 1);
        EXPECT_EQ(no.Calls().constFirst().Text, QLatin1String(SAPAutoStartQuestion));
    }
    // The box is set back after the answer, possibly once more events have run, so the test waits
    // for it.
    EXPECT_TRUE(QTest::qWaitFor([form] { return !form->chkAutoStart->isChecked(); }, WaitMs));
    EXPECT_FALSE(copy->AutoStart());
    EXPECT_EQ(Names(form), QStringList({QStringLiteral("Races")}));
    {
        const TScopedMessageBoxHandler yes(mrYes);
        ClickCheckBoxThroughWindow(form->chkAutoStart);
        EXPECT_EQ(yes.Calls().size(), 1);
    }
    EXPECT_TRUE(form->chkAutoStart->isChecked());
    EXPECT_TRUE(copy->AutoStart());
    // Even after Yes the saved entity is unchanged; the row is only marked as having something to
    // save.
    EXPECT_FALSE(saved->AutoStart());
    EXPECT_EQ(Names(form), QStringList({QStringLiteral("Races *")}));
}

// An entity read only in part from a damaged file is shown so until the
// trader changes it.
TEST_F(AutopilotManagerTest, AnEntityReadInPartIsShownSoUntilChanged)
{
    // The flag is set by hand here in place of reading a damaged file.
    AddSaved("Races", WinPreset)->SetPartlyRead(true);
    AddSaved("Other", WinPreset);
    TAutopilotManagerForm* form = Open();
    EXPECT_EQ(Names(form), QStringList({QStringLiteral("Other"), QStringLiteral("Races (read in part)")}));
    TListViewEx* list = form->lvEntities;
    const int row = RowOf(form, QStringLiteral("Races"));
    ASSERT_GE(row, 0);
    ASSERT_TRUE(ClickThroughWindow(list->viewport(), list->visualItemRect(list->topLevelItem(row)).center()));
    // Makes sure that the click on the check box below changes the marked entity and not "Other".
    ASSERT_EQ(form->SelectedEntity(), form->EntityAt(row));
    {
        const TScopedMessageBoxHandler yes(mrYes);
        ASSERT_TRUE(ClickThroughWindow(form->chkAutoStart));
        EXPECT_EQ(yes.Calls().size(), 1);
    }
    // The change replaces the note: the row now shows the mark for unsaved changes alone.
    EXPECT_EQ(Names(form), QStringList({QStringLiteral("Other"), QStringLiteral("Races *")}));
}

TEST_F(AutopilotManagerTest, ConditionsAreAddedEditedAndOrdered)
{
    TAutopilotEntity* saved = AddSaved("Races", WinPreset);
    TAutopilotManagerForm* form = Open();
    ClickEntity(form, QStringLiteral("Races"));
    form->pcPages->setCurrentIndex(2);

    QStringList menu;
    // A separator is written as "-", so the comparison also covers the grouping: conditions on the
    // market first, then the one on a selection.
    for (const QAction* action : form->pmConditions->actions())
        menu.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(menu,
        QStringList({QStringLiteral("Competition Name Text"), QStringLiteral("Market Name Text"),
            QStringLiteral("Market Number of Selections"), QStringLiteral("Market Race Distance"),
            QStringLiteral("Market Start Time"), QStringLiteral("Market Volume"), QStringLiteral("-"),
            QStringLiteral("Selection Fixed Odds")}));

    ChooseCondition(form, QStringLiteral("Market Volume"));
    ASSERT_EQ(form->lvConditions->topLevelItemCount(), 1);
    ASSERT_TRUE(form->ConditionFrame());
    // The frame beside the list must fit the kind of condition selected, and its class name shows
    // which one was made.
    EXPECT_STREQ(form->ConditionFrame()->metaObject()->className(), "TMarketVolumeAPConditionFrame");
    auto* volume = form->ConditionFrame()->findChild<TFloatEdit*>(QStringLiteral("edTotalMatched"));
    ASSERT_TRUE(volume);
    // A new volume condition starts at 1000, which the frame has to show before anything is typed.
    EXPECT_DOUBLE_EQ(volume->Value(), 1000);
    EXPECT_EQ(Names(form), QStringList({QStringLiteral("Races *")}));
    const QString before = form->lvConditions->topLevelItem(0)->text(1);
    TypeOver(volume->Edit1(), QStringLiteral("2500"));
    // The description in the list follows the typing, without leaving the field or saving.
    EXPECT_NE(form->lvConditions->topLevelItem(0)->text(1), before);
    EXPECT_EQ(form->lvConditions->topLevelItem(0)->text(1), form->SelectedEntity()->GetAPCondition(0)->GetDisplayStr());
    EXPECT_DOUBLE_EQ(
        dynamic_cast<TMarketVolumeAPCondition*>(form->SelectedEntity()->GetAPCondition(0))->Volume(), 2500);

    ChooseCondition(form, QStringLiteral("Selection Fixed Odds"));
    ASSERT_EQ(form->lvConditions->topLevelItemCount(), 2);
    EXPECT_STREQ(form->ConditionFrame()->metaObject()->className(), "TSelectionFixedOddsAPConditionFrame");
    // The new condition goes to the end and is selected, so there is nowhere further down to move
    // it.
    EXPECT_FALSE(form->cmdMoveDown->isEnabled());
    QTest::mouseClick(form->findChild<QToolButton*>(QStringLiteral("btnMoveUp")), Qt::LeftButton);
    EXPECT_EQ(form->lvConditions->topLevelItem(0)->text(0), QLatin1String("Selection Fixed Odds"));
    // The selection moves up with the condition; otherwise the next action would hit the wrong
    // one.
    EXPECT_EQ(form->SelectedCondition()->GetConditionName(), QLatin1String("Selection Fixed Odds"));

    Click(form, form->cmdSaveAll);
    // The pointer taken before the window opened is still the saved entity: Save brings it up to
    // date in place, in the new order.
    ASSERT_EQ(saved->APConditionCount(), 2);
    EXPECT_EQ(saved->GetAPCondition(0)->GetConditionName(), QLatin1String("Selection Fixed Odds"));
    EXPECT_EQ(saved->GetAPCondition(1)->GetConditionName(), QLatin1String("Market Volume"));
    const QByteArray text = FileText();
    EXPECT_LT(text.indexOf("TSelectionFixedOddsAPCondition"), text.indexOf("TMarketVolumeAPCondition"));

    // The odds condition is still selected at the top. It moves down first and is then removed,
    // which leaves the volume condition and marks the entity as changed again.
    QTest::mouseClick(form->findChild<QToolButton*>(QStringLiteral("btnMoveDown")), Qt::LeftButton);
    QTest::mouseClick(form->findChild<QToolButton*>(QStringLiteral("btnRemoveCondition")), Qt::LeftButton);
    ASSERT_EQ(form->lvConditions->topLevelItemCount(), 1);
    EXPECT_EQ(form->SelectedEntity()->APConditionCount(), 1);
    EXPECT_EQ(form->SelectedEntity()->GetAPCondition(0)->GetConditionName(), QLatin1String("Market Volume"));
    EXPECT_EQ(Names(form), QStringList({QStringLiteral("Races *")}));
}

TEST_F(AutopilotManagerTest, ARunningEntitysConditionFrameIsReadOnly)
{
    TAutopilotEntity* saved = AddSaved("Races", WinPreset);
    // The saved entity gets its condition and is made active before the window opens, so the frame
    // is read-only from the start.
    saved->AddAPCondition(std::make_unique<TMarketNameTextAPCondition>());
    saved->SetActive(true);
    TAutopilotManagerForm* form = Open();
    ClickEntity(form, QStringLiteral("Races"));
    ASSERT_TRUE(form->ConditionFrame());
    EXPECT_FALSE(form->ConditionFrame()->Enabled());
    EXPECT_FALSE(form->ConditionFrame()->findChild<QWidget*>(QStringLiteral("edText"))->isEnabled());
    EXPECT_FALSE(form->cmdRemoveCondition->isEnabled());

    // The main window stopped it: the window follows.
    saved->SetActive(false);
    // Changing the saved entity alone does not tell the window; this call makes it take over the
    // new state.
    RefreshAutopilotManager();
    EXPECT_TRUE(form->ConditionFrame()->Enabled());
    EXPECT_TRUE(form->cmdRemoveCondition->isEnabled());
    EXPECT_EQ(form->StatusText(), QLatin1String("1 entities, 0 active."));
}

} // namespace

// Deleted while active, without a close first: the base's destructor closes
// the window and moves the focus, which the form must no longer hear.
TEST_F(AutopilotManagerTest, AnActiveWindowDeletedWithoutClosingHearsNoFocusChange)
{
    // The form must be active when it is deleted, since only then does its closing move the focus.
    TAutopilotManagerForm* form = Open();
    ASSERT_TRUE(form->isActiveWindow());
    delete form;
    // The global pointer has to be cleared by the deletion, or TearDown would close and delete the
    // window a second time.
    EXPECT_EQ(AutopilotManager(), nullptr);
    EXPECT_EQ(QApplication::activeWindow(), nullptr);
}
