// The strategy editor's placement under a window manager that frames its
// windows: closed and opened again, it is where it was left, as the autopilot
// manager is.
#include <model/settings_store.h>
#include <tests/support/test_support.h>
#include <tests/ui/automation/strategy_editor_fixture.h>
#include <ui/automation/fm_strategy_list.h>
#include <ui/controls/dm_app_data.h>
#include <ui/controls/message_dlg.h>

#include <QGuiApplication>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Placement belongs to the window manager: this runs under openbox (ctest's
// ui_automation_tests/WindowManagerOnScreen, or tests/run_on_screen.sh
// --window-manager).
TEST(StrategyEditorPlacementWindowManagerOnScreen, ReopensWhereItWasLeftInItsFrame)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")
        || qEnvironmentVariableIsEmpty("SKELVOR_WINDOW_MANAGER"))
        GTEST_SKIP() << "judges placement under a window manager: runs under openbox (ctest's "
                        "ui_automation_tests/WindowManagerOnScreen, or tests/run_on_screen.sh --window-manager)";
    TStrategyFolderScope folder;
    TMemorySettingsStore store;
    const TAppData data(nullptr, 96, &store);
    const TScopedMessageBoxHandler boxes(mrNo);
    QRect left;
    for (int opening = 0; opening < 3; ++opening) {
        SCOPED_TRACE(opening);
        QPointer<TStrategyListForm> editor = ShowStrategyEditor(nullptr, -1, {});
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor, WaitMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return editor->frameGeometry().top() < editor->geometry().top(); }, WaitMs));
        if (opening == 0) {
            editor->move(180, 140);
            ASSERT_TRUE(QTest::qWaitFor([&] { return editor->pos() == QPoint(180, 140); }, WaitMs));
            left = editor->geometry();
        } else {
            // The manager may place it a moment after it shows.
            EXPECT_TRUE(QTest::qWaitFor([&] { return editor->geometry() == left; }, WaitMs))
                << "left at " << left.x() << "," << left.y() << ", reopened at " << editor->geometry().x() << ","
                << editor->geometry().y();
        }
        ASSERT_TRUE(CloseStrategyEditor());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(editor.isNull());
    }
}

} // namespace
