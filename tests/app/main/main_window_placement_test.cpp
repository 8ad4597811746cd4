// The main window's placement as the program keeps it between runs: saved
// at exit, restored before the window shows at the next start, and found
// where it was left, also at the top edge of the screen, where a window
// without a frame (no window manager) has no title bar above it.

#include <app/main/fm_main.h>
#include <tests/exchange_double/session_double_fixture.h>
#include <tests/support/test_support.h>
#include <tests/ui/support/main_window_fixture.h>
#include <ui/controls/dm_app_data.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class MainWindowPlacementTest : public TSessionDoubleTest {};

TEST_F(MainWindowPlacementTest, TheWindowStartsWhereItWasLeft)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Near the top edge: closer than a title bar's height. (The test screen
    // keeps a window's client two pixels clear of the edge for its frame.)
    for (const QPoint corner : {screen.topLeft() + QPoint(40, 50), screen.topLeft() + QPoint(120, 5),
             screen.topLeft() + QPoint(10, 12), screen.topLeft() + QPoint(600, 3)}) {
        SCOPED_TRACE(QStringLiteral("%1,%2").arg(corner.x()).arg(corner.y()).toStdString());
        QRect left;
        {
            TMainWindowHarness first;
            first.Form().setGeometry(QRect(corner, QSize(700, 560)));
            ASSERT_TRUE(QTest::qWaitFor([&] { return first.Form().geometry().topLeft() == corner; }, WaitMs));
            left = first.Form().geometry();
            AppData->AppRegStorage.SavePlacement(first.Form());
        }
        // Three starts in a row: each finds the window where the last left it.
        for (int start = 0; start < 3; ++start) {
            TMainWindowHarness next;
            next.Form().hide();
            ASSERT_TRUE(AppData->AppRegStorage.RestorePlacement(next.Form()));
            next.Form().show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&next.Form()));
            EXPECT_EQ(next.Form().geometry(), left) << "start " << start;
            AppData->AppRegStorage.SavePlacement(next.Form());
        }
    }
}

} // namespace
