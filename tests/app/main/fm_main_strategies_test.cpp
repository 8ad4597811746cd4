/*
 * Checks how the main window reads the strategy folder as it starts. Two strategy files are
 * written, one of them is cut short, and the window is then made through the harness. Both
 * strategies must reach the shared list, while a single warning names the cut file alone. The list
 * and the folder outlive the window, so the test empties both before and after.
 */
#include <app/main/fm_main.h>

#include <automation/auto_strategy.h>
#include <automation/strategy_files.h>
#include <automation/strategy_list.h>
#include <model/text_utils.h>
#include <tests/ui/support/main_window_fixture.h>
#include <ui/automation/strategy_store.h>
#include <ui/controls/message_dlg.h>

#include <gtest/gtest.h>

#include <QDir>

namespace {

// The window loads every strategy file as it is made and, once shown, says
// which files it could not read whole.
TEST(MainWindowStrategies, StartUpLoadsTheStrategiesAndReportsACutFile)
{
    // A list that already existed is emptied but left in place; only one made here is freed at the
    // end.
    const bool ownList = !StrategyList();
    if (ownList)
        CreateStrategyList();
    StrategyList()->Clear();
    QDir(StrategiesFolder()).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(StrategiesFolder()));
    for (const char* name : {"Good", "Cut"}) {
        TAutoStrategy strategy;
        strategy.SetStrategyName(QString::fromLatin1(name));
        SaveStrategyFile(strategy, {});
    }
    const QString cut = StrategyFileName(QStringLiteral("Cut"));
    QByteArray text = LoadBytesFromFile(cut);
    // Without its last "end" the strategy still loads under its name, but counts as one error.
    SaveBytesToFile(text.left(text.lastIndexOf("end")), cut);
    // A folder named like a strategy file is no strategy.
    ASSERT_TRUE(QDir().mkpath(StrategyFileName(QStringLiteral("x"))));

    // Set before the window exists, so the start-up warning is answered and recorded.
    const TScopedMessageBoxHandler boxes(mrOk);
    {
        TMainWindowHarness harness;
        QStringList names;
        for (int i = 0; i < StrategyList()->Count(); ++i)
            names.append(StrategyList()->GetItems(i)->StrategyName());
        // Sorted because the order of loading is not under test.
        names.sort();
        EXPECT_EQ(names, QStringList({QStringLiteral("Cut"), QStringLiteral("Good")}));
        ASSERT_EQ(boxes.Calls().size(), 1);
        EXPECT_EQ(boxes.Calls()[0].Type, mtWarning);
        EXPECT_TRUE(boxes.Calls()[0].Text.contains(QLatin1String("Cut.vx")));
        EXPECT_FALSE(boxes.Calls()[0].Text.contains(QLatin1String("Good.vx")));
        EXPECT_EQ(StrategyLoadReport().Errors.size(), 1u);
    }
    StrategyList()->Clear();
    if (ownList)
        FreeStrategyList();
    QDir(StrategiesFolder()).removeRecursively();
}

} // namespace
