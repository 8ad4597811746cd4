// A click on a runner's name in the grid opens that runner's price chart.
#include <automation/auto_market.h>
#include <model/view_settings.h>
#include <tests/ui/support/market_fixture.h>
#include <ui/charts/fm_selection_chart_new.h>
#include <ui/marketview/fr_market_view.h>
#include <ui/trading/market_grid.h>

#include <QTest>

#include <gtest/gtest.h>

namespace {

// The recorded race fills the grid, a left click lands on the name in row 1, and the chart that
// opens must carry that row's contender id.
TEST(GridChart, AClickOnARunnersNameOpensItsChart)
{
    TRecordedRace race;
    if (!race.Loaded())
        GTEST_SKIP() << race.Error().toStdString();
    TSettings parent {QString(), QString()};
    TMarketViewFrame frame(nullptr, &parent);
    frame.resize(1066, 668);
    frame.show();
    // Marked initialised before the frame receives it, so the market is ready when the grid first
    // reads it.
    static_cast<TReadOnlyMarket&>(*race.Market()).SetInitialized(true);
    frame.SetMarket(race.Market());
    // Row 1 is used below, so a single row would not be enough.
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame.MarketView1->ItemCount() > 1; }, 10000));
    TMarketView& grid = *frame.MarketView1;
    const QRect name = grid.GetContenderNameRect(1);
    ASSERT_FALSE(name.isEmpty());
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, name.center());
    // Asserted rather than expected, because front() on an empty list is undefined.
    ASSERT_EQ(SelectionCharts().size(), 1u);
    EXPECT_EQ(SelectionCharts().front()->SelectionId(), grid.GetItem(1)->ContenderId());
    CloseAllSelectionCharts();
}

} // namespace
