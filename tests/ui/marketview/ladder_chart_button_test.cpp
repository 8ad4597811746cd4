// The chart button of a ladder column.

#include <automation/auto_market.h>
#include <market/price_history.h>
#include <model/view_settings.h>
#include <tests/ui/support/ladder_host_fixture.h>
#include <tests/ui/support/market_fixture.h>
#include <ui/charts/fm_selection_chart_new.h>
#include <ui/controls/page_control_ex.h>
#include <ui/marketview/fr_ladder.h>
#include <ui/marketview/fr_ladder_view.h>
#include <ui/marketview/fr_market_view.h>

#include <QCoreApplication>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

// The click goes through the real button of the first column, and the result is read from
// SelectionCharts(), a list kept outside the frame. That is why the list must be empty before the
// click and is emptied again after it.
TEST(LadderChartButton, OpensTheRunnersPriceChart)
{
    TRecordedRace race;
    if (!race.Loaded())
        GTEST_SKIP() << race.Error().toStdString();
    ASSERT_NE(FindEventPriceData(TRecordedRace::ExchangeId, TRecordedRace::MarketId), nullptr);
    TLadderHost host;
    SetMarketViewHost(&host);
    TSettings settings {QString(), QString()};
    {
        // The inner block destroys the frame before the host, which is a local of the test, is
        // unregistered below.
        TMarketViewFrame frame(nullptr, &settings);
        frame.resize(1400, 900);
        frame.show();
        frame.PageControl1->setCurrentWidget(frame.tsLadder);
        // The recorded market is marked initialised before it is bound, so the columns exist by
        // the LadderCount check.
        static_cast<TReadOnlyMarket&>(*race.Market()).SetInitialized(true);
        frame.SetMarket(race.Market());
        QCoreApplication::processEvents();
        ASSERT_GT(frame.LadderViewFrame1->LadderCount(), 0);
        ASSERT_TRUE(SelectionCharts().empty());
        QTest::mouseClick(frame.LadderViewFrame1->GetLadder(0)->btnGraph, Qt::LeftButton);
        EXPECT_EQ(SelectionCharts().size(), 1u);
        CloseAllSelectionCharts();
        frame.SetMarket(nullptr);
    }
    SetMarketViewHost(nullptr);
}
