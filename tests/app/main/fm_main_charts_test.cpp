/*
 * Logs a main window in to the exchange double, opens a chart for a recorded race through the
 * hook, and checks the chart's selection, parent and prices. The fixture sets the session options
 * before it builds the window. The race lives in an inner block that ends before the logout.
 */
#include <app/main/fm_main.h>
#include <exchange/exchange_session.h>
#include <market/price_history.h>
#include <model/app_options.h>
#include <model/view_settings.h>
#include <tests/exchange_double/session_double_fixture.h>
#include <tests/ui/support/main_window_fixture.h>
#include <tests/ui/support/market_fixture.h>
#include <ui/charts/fm_selection_chart_new.h>
#include <ui/trading/trading_hooks.h>

#include <gtest/gtest.h>

#include <memory>

// The main window's part in the price chart windows: the bet dialogs' chart
// hook opens them above it, and a logout closes them.

namespace {

class MainWindowChartsTest : public TSessionDoubleTest {
protected:
    void SetUp() override
    {
        TSessionDoubleTest::SetUp();
        ReopenWorkerThreads();
        TOptions& options = AppOptions();
        options.SetBFAPIType(baAPING);
        options.SetDefaultSimMode(false);
        options.SetUserName(QString());
        Harness = std::make_unique<TMainWindowHarness>();
    }

    void TearDown() override
    {
        // The charts have the main form as parent, so they are closed while it still exists,
        // before the logout and the reset.
        CloseAllSelectionCharts();
        if (Harness && Harness->Alive() && Harness->Form().LoggedIn())
            Harness->LogOut();
        Harness.reset();
        TSessionDoubleTest::TearDown();
    }

    std::unique_ptr<TMainWindowHarness> Harness;
};

TEST_F(MainWindowChartsTest, TheChartHookOpensAboveTheWindowAndALogoutClosesThem)
{
    ASSERT_TRUE(Harness->LogIn());
    {
        TRecordedRace race;
        if (!race.Loaded())
            GTEST_SKIP() << race.Error().toStdString();
        TSettings settings {QString(), QString()};
        settings.FSelectionChartAlwaysOnTop = true;
        ASSERT_TRUE(ShowSelectionChartHook());
        ShowSelectionChartHook()(race.Market(), race.SelectionId(2),
            FindEventPriceData(TRecordedRace::ExchangeId, TRecordedRace::MarketId), 0, &settings);
        ASSERT_EQ(SelectionCharts().size(), 1u);
        TSelectionChartNewForm* chart = SelectionCharts().front();
        EXPECT_EQ(chart->SelectionId(), race.SelectionId(2));
        EXPECT_EQ(chart->parentWidget(), &Harness->Form());
        EXPECT_TRUE(chart->isVisible());
        // The counts of both series are added, so prices in either one are enough.
        EXPECT_GT(chart->serPrice->Count() + chart->serPrice2->Count(), 0);
    }
    ASSERT_TRUE(Harness->LogOut());
    EXPECT_TRUE(SelectionCharts().empty());
}

} // namespace
