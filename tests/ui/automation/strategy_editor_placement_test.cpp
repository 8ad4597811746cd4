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
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

TEST(StrategyEditorPlacementOnScreen, ReopensWhereItWasLeftInItsFrame)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs a real X server";
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (openbox.isEmpty())
        GTEST_SKIP() << "openbox is missing";
    QProcess manager;
    manager.start(openbox, {QStringLiteral("--sm-disable")});
    ASSERT_TRUE(manager.waitForStarted(WaitMs));
    const auto stopManager = qScopeGuard([&] {
        manager.terminate();
        manager.waitForFinished(WaitMs);
    });
    // The manager frames the windows shown once it runs.
    bool framed = false;
    for (int attempt = 0; attempt < 20 && !framed; ++attempt) {
        QWidget probe;
        probe.resize(120, 80);
        probe.show();
        framed = QTest::qWaitFor([&] { return probe.frameGeometry().top() < probe.geometry().top(); }, 1500);
    }
    ASSERT_TRUE(framed) << "the window manager frames no window";

    TStrategyFolderScope folder;
    TMemorySettingsStore store;
    const TAppData data(nullptr, 96, &store);
    const TScopedMessageBoxHandler boxes(mrNo);
    QRect left;
    for (int opening = 0; opening < 3; ++opening) {
        SCOPED_TRACE(opening);
        QPointer<TStrategyListForm> editor = ShowStrategyEditor(nullptr, -1, {});
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
        ASSERT_TRUE(QTest::qWaitFor([&] { return editor->frameGeometry().top() < editor->geometry().top(); }, WaitMs));
        if (opening == 0) {
            editor->move(180, 140);
            ASSERT_TRUE(QTest::qWaitFor([&] { return editor->pos() == QPoint(180, 140); }, WaitMs));
            left = editor->geometry();
        } else {
            // The manager may place it a moment after it shows.
            EXPECT_TRUE(QTest::qWaitFor([&] { return editor->geometry() == left; }, 3000))
                << "left at " << left.x() << "," << left.y() << ", reopened at " << editor->geometry().x() << ","
                << editor->geometry().y();
        }
        ASSERT_TRUE(CloseStrategyEditor());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(editor.isNull());
    }
}

} // namespace
