// The ladder column's own bottom chart: the runner's price history drawn as
// the grid draws its small charts.
#include <tests/ui/support/ladder_host_fixture.h>

#include <automation/auto_market.h>
#include <model/view_settings.h>
#include <tests/ui/support/market_fixture.h>
#include <ui/controls/color_helpers.h>
#include <ui/controls/page_control_ex.h>
#include <ui/marketview/fr_ladder.h>
#include <ui/marketview/fr_ladder_view.h>
#include <ui/marketview/fr_market_view.h>
#include <ui/marketview/market_view_host.h>
#include <ui/trading/market_grid.h>

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Works by counting pixels of the grid's small graph colour in the panel under the first column,
// once with the own chart chosen and once with the exchange's picture.
TEST(LadderOwnChart, TheRunnersPriceHistoryIsDrawnUnderTheLadder)
{
    TRecordedRace race;
    if (!race.Loaded())
        GTEST_SKIP() << race.Error().toStdString();
    TLadderHost host;
    SetMarketViewHost(&host);
    // A local guard unregisters the host even when an ASSERT returns early. It is declared before
    // the frame, so it runs after the frame is destroyed.
    struct TUnset {
        ~TUnset() { SetMarketViewHost(nullptr); }
    } unset;
    TSettings parent {QString(), QString()};
    parent.FShowLadderCharts = true;
    parent.FLadderBottomChart = lbcSkelvor;
    parent.FMaxLadderCount = 2;
    TMarketViewFrame frame(nullptr, &parent);
    frame.resize(1200, 800);
    frame.show();
    frame.PageControl1->setCurrentWidget(frame.tsLadder);
    static_cast<TReadOnlyMarket&>(*race.Market()).SetInitialized(true);
    frame.SetMarket(race.Market());
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame.LadderViewFrame1->LadderCount() > 0; }, 10000));
    TLadderFrame* ladder = frame.LadderViewFrame1->GetLadder(0);
    frame.DoUpdateLadder();
    QCoreApplication::processEvents();
    // This first picture is thrown away: painting may still change the panel, so events run and a
    // second grab is the one measured.
    ladder->plGraph->grab();
    QCoreApplication::processEvents();
    const QImage picture = ladder->plGraph->grab().toImage();
    ASSERT_GT(picture.height(), 10);
    // The colour is asked from the grid, so the exact comparison below follows a change of the
    // grid's colour.
    const QColor line = ToQColor(frame.MarketView1->SmallGraphColor());
    int lines = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            lines += picture.pixelColor(x, y) == line;
    EXPECT_GT(lines, 20) << "the runner's price changes are drawn";

    // The exchange's picture in its place: the own chart goes.
    frame.Settings()->FLadderBottomChart = lbcBetfair;
    // The setting is read while painting, so no ladder update is needed between the change and the
    // grab.
    ladder->plGraph->grab();
    const QImage exchange = ladder->plGraph->grab().toImage();
    int left = 0;
    for (int y = 0; y < exchange.height(); ++y)
        for (int x = 0; x < exchange.width(); ++x)
            left += exchange.pixelColor(x, y) == line;
    EXPECT_EQ(left, 0);
}

} // namespace
