// The shortcut editors: the conversions, the frame, the list, the dialog and
// the options page that holds them.

#include <app/options/hot_keys.h>

#include <app/options/fm_options.h>
#include <model/app_options.h>
#include <tests/ui/support/dialog_driver_fixture.h>
#include <ui/controls/list_view_ex.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Checks shortcut editing from the packed number up to the options dialog. The conversions come
// first, then the frame that splits a shortcut into three modifier boxes and a key field, then the
// list on the options page and its edit dialog. The page works on a copy of the shortcuts, which
// reaches the program's options only through "&Ok", so the tests look at both sides. This number
// is the key by which FindAppShortcut finds the entry they use.
constexpr int kCancelAll = 1001;

// The key sits in the low byte and the modifiers in the bits above it: 0x74 with Ctrl and Shift
// gives 0x6074, 0x41 with Alt gives 0x8041. Each case is packed and then unpacked again.
TEST(ShortCutConversionTest, KeyAndModifiersBothWays)
{
    struct TCase {
        int Key;
        TShortcutModifiers Modifiers;
        TShortCut ShortCut;
    };
    for (const TCase& c : {TCase{0x74, smCtrl | smShift, 0x6074}, TCase{0x41, 0, 0x41},
             TCase{0x41, smAlt, 0x8041}, TCase{0x70, smAlt | smCtrl | smShift, 0xE070}}) {
        EXPECT_EQ(ShortCutFromKeyAndModifiers(c.Key, c.Modifiers), c.ShortCut) << c.Key;
        // Neither starting value occurs in a case, so an output left unwritten is noticed.
        int key = -1;
        TShortcutModifiers modifiers = 99;
        ShortCutToKeyAndModifiers(c.ShortCut, key, modifiers);
        EXPECT_EQ(key, c.Key);
        EXPECT_EQ(modifiers, c.Modifiers);
    }
    // A key beyond one byte is no shortcut at all.
    EXPECT_EQ(ShortCutFromKeyAndModifiers(0x1FF, smCtrl), 0);
    EXPECT_EQ(ShortCutFromKeyAndModifiers(-1, 0), 0);
}

// Follows one shortcut through the frame: set by code, changed by clicks and typed by key, with
// the changes counted on the way.
TEST(ShortcutFrameTest, ShowsTheModifiersInTheBoxesAndTheBareKey)
{
    TShortcutFrame frame;
    int changes = 0;
    frame.OnChange = [&](TShortcutFrame*) { ++changes; };
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    frame.SetShortCut(0x6074);
    // Setting a shortcut from code is no change by the user and must not call OnChange.
    EXPECT_EQ(changes, 0);
    auto* shift = frame.findChild<QCheckBox*>(QStringLiteral("chkShift"));
    auto* ctrl = frame.findChild<QCheckBox*>(QStringLiteral("chkCtrl"));
    auto* alt = frame.findChild<QCheckBox*>(QStringLiteral("chkAlt"));
    auto* box = frame.findChild<QLineEdit*>(QStringLiteral("HotKey1"));
    ASSERT_TRUE(shift && ctrl && alt && box);
    EXPECT_TRUE(shift->isChecked());
    EXPECT_TRUE(ctrl->isChecked());
    EXPECT_FALSE(alt->isChecked());
    EXPECT_EQ(box->text(), QLatin1String("F5"));
    EXPECT_EQ(frame.ShortCut(), 0x6074);

    // Ctrl+A typed: the key only; the modifier stays with the boxes.
    ClickCheckBoxThroughWindow(shift);
    ClickCheckBoxThroughWindow(ctrl);
    EXPECT_EQ(changes, 2);
    // Ctrl is held but its box is unticked, so only the A counts and the result is 0x41.
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(box->text(), QLatin1String("A"));
    EXPECT_EQ(frame.ShortCut(), 0x41);
    EXPECT_EQ(changes, 3);
    // The box alone adds the modifier: 0x41 becomes 0x8041.
    ClickCheckBoxThroughWindow(alt);
    EXPECT_EQ(frame.ShortCut(), 0x8041);

    frame.setEnabled(false);
    EXPECT_FALSE(box->isEnabled());
    EXPECT_FALSE(shift->isEnabled());
}

// The options' own shortcuts, as the options page gets them.
class HotKeysTest : public ::testing::Test {
protected:
    void SetUp() override { FreeAppOptions(); }
    void TearDown() override { FreeAppOptions(); }

    // Finds the row by the description in its first column, so its position does not matter. The
    // key must be one the view knows, as the entry is used unchecked.
    static QTreeWidgetItem* RowOf(TAppShortCutsView* view, int key)
    {
        TCustomListViewEx* list = view->ListView();
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QTreeWidgetItem* row = list->topLevelItem(i);
            if (row->text(0) == view->Items().FindAppShortcut(key)->Description())
                return row;
        }
        return nullptr;
    }
    // Clicks the tick mark where the style draws it. The row is scrolled into view first, or its
    // rectangle could lie outside the viewport, and the option must announce a check mark for the
    // style to give it a place.
    static void ClickRowCheck(TCustomListViewEx* list, QTreeWidgetItem* row)
    {
        list->scrollToItem(row);
        const QRect rect = list->visualItemRect(row);
        QStyleOptionViewItem option;
        option.initFrom(list);
        option.rect = rect;
        option.features |= QStyleOptionViewItem::HasCheckIndicator;
        const QRect check = list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, check.center());
    }
    static void ShowPage(TOptionsForm* form, const char* name)
    {
        QWidget* page = form->findChild<QWidget*>(QString::fromLatin1(name));
        form->Pages()->setCurrentWidget(page);
    }
};

// Unticks the same shortcut twice, first leaving with Cancel and then with "&Ok". The second round
// again expects a ticked row, which holds only because Cancel changed nothing.
TEST_F(HotKeysTest, UntickingAShortcutIsKeptOnlyByOk)
{
    ASSERT_TRUE(AppOptions().SC_CancelAll()->Enabled());
    for (const bool ok : {false, true}) {
        TDialogDriver driver;
        driver.Then<TOptionsForm>([&](TOptionsForm* form) {
            ShowPage(form, "tsShortcuts");
            TAppShortCutsView* view = form->HotKeysFrame()->AppShortCutsView1();
            QTreeWidgetItem* row = RowOf(view, kCancelAll);
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(row->checkState(0), Qt::Checked);
            ClickRowCheck(view->ListView(), row);
            // The copy changes at once; the options not yet.
            EXPECT_FALSE(view->Items().FindAppShortcut(kCancelAll)->Enabled());
            EXPECT_TRUE(AppOptions().SC_CancelAll()->Enabled());
            QTest::mouseClick(form->findChild<QPushButton*>(ok ? QStringLiteral("btnOk") : QStringLiteral("btnCancel")),
                Qt::LeftButton);
        });
        EXPECT_EQ(ShowOptionsDialog(), ok);
        // After Cancel the shortcut is still enabled, after "&Ok" it is not.
        EXPECT_EQ(AppOptions().SC_CancelAll()->Enabled(), !ok);
        EXPECT_NE(AppOptions().SC_CancelAll()->Shortcut(), 0) << "the key stays with a disabled shortcut";
    }
}

// Goes through the edit dialog by F2 and by the Change button, and through the reset between them.
TEST_F(HotKeysTest, TheEditDialogChangesTheKeyAndResetToDefaultPutsItBack)
{
    TOptions options{QString(), QString()};
    TOptionsForm form(nullptr, &options);
    form.LoadFromOptions();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ShowPage(&form, "tsShortcuts");
    THotKeysOptionsFrame* frame = form.HotKeysFrame();
    TAppShortCutsView* view = frame->AppShortCutsView1();
    auto* reset = frame->findChild<QPushButton*>(QStringLiteral("btnResetToDef"));
    EXPECT_FALSE(reset->isEnabled());
    QTreeWidgetItem* row = RowOf(view, kCancelAll);
    // F2 edits the current row, so it has to be chosen first.
    view->ListView()->setCurrentItem(row);

    TDialogDriver driver;
    driver.Then<TEditShortCutDialog>([](TEditShortCutDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), QLatin1String("Edit keyboard shortcut"));
        EXPECT_TRUE(dialog->findChild<QCheckBox*>(QStringLiteral("chkEnabled"))->hasFocus());
        dialog->ShortcutFrame()->SetShortCut(0x6074);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnOk")), Qt::LeftButton);
    });
    // The key press returns only after the edit dialog has closed, so its steps were handed to the
    // driver beforehand.
    QTest::keyClick(view->ListView(), Qt::Key_F2);
    EXPECT_TRUE(driver.Finished());
    EXPECT_EQ(view->Items().FindAppShortcut(kCancelAll)->Shortcut(), 0x6074);
    // The row is looked up again, so the check does not depend on the item found before the edit.
    EXPECT_EQ(RowOf(view, kCancelAll)->text(1), QLatin1String("Ctrl+Shift+F5"));
    EXPECT_TRUE(RowOf(view, kCancelAll)->isSelected());
    EXPECT_TRUE(reset->isEnabled());

    QTest::mouseClick(reset, Qt::LeftButton);
    EXPECT_EQ(view->Items().FindAppShortcut(kCancelAll)->Shortcut(),
        view->Items().FindAppShortcut(kCancelAll)->DefShortcut());
    EXPECT_FALSE(reset->isEnabled());

    // Cancel in the edit dialog leaves the entry alone.
    TDialogDriver cancelled;
    cancelled.Then<TEditShortCutDialog>([](TEditShortCutDialog* dialog) {
        ClickCheckBoxThroughWindow(dialog->findChild<QCheckBox*>(QStringLiteral("chkEnabled")));
        EXPECT_FALSE(dialog->ShortcutFrame()->isEnabled());
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnCancel")), Qt::LeftButton);
    });
    QTest::mouseClick(frame->findChild<QPushButton*>(QStringLiteral("btnChange")), Qt::LeftButton);
    EXPECT_TRUE(cancelled.Finished());
    EXPECT_TRUE(view->Items().FindAppShortcut(kCancelAll)->Enabled());
}

// The page's edit command must be off while another page is in front, or F2 would open a dialog
// for a list the user cannot see.
TEST_F(HotKeysTest, F2OnAnotherPageOpensNothing)
{
    TOptions options{QString(), QString()};
    TOptionsForm form(nullptr, &options);
    form.LoadFromOptions();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ShowPage(&form, "tsTrading");
    EXPECT_FALSE(form.HotKeysFrame()->cmdEdit()->isEnabled());
    TDialogDriver driver;
    // Should the dialog open after all, this closes it, so the test fails instead of waiting
    // forever.
    driver.Then<TEditShortCutDialog>([](TEditShortCutDialog* dialog) { dialog->reject(); });
    QTest::keyClick(&form, Qt::Key_F2);
    EXPECT_FALSE(driver.Finished()) << "the edit dialog opened";
    ShowPage(&form, "tsShortcuts");
    EXPECT_TRUE(form.HotKeysFrame()->cmdEdit()->isEnabled());
}

} // namespace
