/*
 * Checks that CancelActions() offers the cancel commands of the main window's market view in a
 * fixed order while the window exists, and an empty list once it has been destroyed.
 */
#include <app/main/fm_main.h>
#include <model/app_options.h>
#include <tests/exchange_double/session_double_fixture.h>
#include <tests/ui/support/main_window_fixture.h>
#include <ui/marketview/fr_market_view.h>
#include <ui/trading/trading_hooks.h>

#include <QAction>

#include <gtest/gtest.h>

namespace {

class MainWindowCancelActionsTest : public TSessionDoubleTest {
protected:
    void SetUp() override
    {
        TSessionDoubleTest::SetUp();
        AppOptions().SetDefaultSimMode(false);
    }
    void TearDown() override { TSessionDoubleTest::TearDown(); }
};

TEST_F(MainWindowCancelActionsTest, TheBackOrLayDialogKeepsTheViewsCancelCommands)
{
    {
        // The inner block limits the life of the window: its end destroys the harness, which the
        // last check depends on.
        TMainWindowHarness harness;
        TMarketViewFrame* frame = harness.Form().MarketViewFrame();
        ASSERT_TRUE(frame);
        const QList<QAction*> actions = CancelActions();
        // The loop below reads the first eight entries, so a shorter list has to stop the test
        // here. Further commands may follow them.
        ASSERT_GE(actions.size(), 8);
        QStringList names;
        for (int i = 0; i < 8; ++i)
            names.append(actions[i]->objectName());
        EXPECT_EQ(names, (QStringList {QStringLiteral("cmdCancelBackFirst"), QStringLiteral("cmdCancelLayFirst"),
                                       QStringLiteral("cmdCancelBackSecond"), QStringLiteral("cmdCancelLaySecond"),
                                       QStringLiteral("cmdCancelBackFirstLaySecond"),
                                       QStringLiteral("cmdCancelLayFirstBackSecond"),
                                       QStringLiteral("cmdCancelAllBets"), QStringLiteral("cmdCancelSelectedBets")}));
        EXPECT_EQ(actions[6]->parent(), frame);
    }
    // The window gone, the dialog finds none.
    EXPECT_TRUE(CancelActions().isEmpty());
}

} // namespace
