// The ladder page's exchange chart downloads against the local exchange: one
// column at a time, the one waiting longest, at most every 2 s, and only
// while the page is shown; a column showing a runner takes its cached chart.
#include <automation/auto_market.h>
#include <exchange/betfair_api.h>
#include <exchange/exchange_api.h>
#include <model/clock.h>
#include <model/contender.h>
#include <model/market_info.h>
#include <model/view_settings.h>
#include <tests/exchange_double/exchange_double_fixture.h>
#include <tests/ui/support/ladder_host_fixture.h>
#include <ui/charts/bf_chart_cache.h>
#include <ui/controls/page_control_ex.h>
#include <ui/marketview/fr_ladder.h>
#include <ui/marketview/fr_ladder_view.h>
#include <ui/marketview/fr_market_view.h>

#include <QBuffer>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Hands downloaded charts to the frame, as the main window does.
class TChartHost : public TLadderHost {
public:
    void UpdateLadderChart(qint32 exchangeId, qint32 marketId, TDateTime refreshTime, const QImage& chart,
        double handicap, qint32 selectionId) override
    {
        Received.push_back(selectionId);
        if (Frame)
            Frame->UpdateLadderChart(exchangeId, marketId, selectionId, handicap, chart, refreshTime);
    }
    TMarketViewFrame* Frame = nullptr;
    std::vector<qint32> Received;
};

class LadderBFChartTest : public TExchangeDoubleTest {
protected:
    void SetUp() override
    {
        TExchangeDoubleTest::SetUp();
        // Charts an earlier test left in the program's cache would answer
        // for these columns.
        ShutdownBFCharts();
        SetGlobalSessionToken(QString::fromStdString(Token));
        SetSessionAPICreator([] { return std::make_shared<TBetfairAPI>(); });
        RecreateMainSessionAPI();
        QImage picture(30, 15, QImage::Format_RGB888);
        picture.fill(Qt::darkGreen);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        Double().SetRunnerChart(png.toStdString());

        SetMarketViewHost(&Host);
        ParentSettings = std::make_unique<TSettings>(QString(), QString());
        ParentSettings->FMaxLadderCount = 5;
        ParentSettings->FShowLadderCharts = true;
        ParentSettings->FLadderBottomChart = lbcBetfair;
        ParentSettings->FLadderBFChartRefreshInterval = 10;
        Frame = std::make_unique<TMarketViewFrame>(nullptr, ParentSettings.get());
        Host.Frame = Frame.get();
        Frame->resize(1200, 800);
        Frame->show();
        Frame->PageControl1->setCurrentWidget(Frame->tsLadder);
    }
    void TearDown() override
    {
        Host.Frame = nullptr;
        Frame.reset();
        ShutdownBFCharts();
        QCoreApplication::processEvents();
        SetMarketViewHost(nullptr);
        FinalizeSessionAPIs();
        SetSessionAPICreator({});
    }

    void Bind()
    {
        Market = std::make_shared<TAutoMarket>(1, 40);
        {
            auto info = Market->MarketInfo().WriteLocked();
            info->SetMarketName(QStringLiteral("2m Hcap"));
            info->SetMarketStatus(QStringLiteral("OPEN"));
        }
        for (qint32 id : {100, 101}) {
            auto selections = Market->Selections().WriteLocked();
            auto runner = std::make_unique<TContender>();
            runner->SetContenderId(id);
            runner->SetContenderName(QStringLiteral("Runner %1").arg(id));
            runner->SetLastPriceMatched(3.0);
            selections->push_back(std::move(runner));
        }
        static_cast<TReadOnlyMarket&>(*Market).SetInitialized(true);
        // The ticks are driven by hand: the frame's own timer still starts
        // and stops, but fires nothing, however long the set-up takes.
        Frame->LadderBFChartTimer.blockSignals(true);
        Frame->SetMarket(Market);
        QCoreApplication::processEvents();
        ASSERT_EQ(Frame->LadderViewFrame1->LadderCount(), 2);
    }
    // One tick of the chart timer, then the download it started (if any)
    // delivered. Returns the runner asked for, 0 when none.
    qint32 Tick()
    {
        const std::size_t before = Host.Received.size();
        Frame->LadderBFChartTimerTimer();
        if (!BFChartRequestsPending()) {
            // A download may be over before it is looked for; its answer is
            // then already posted to this thread.
            QCoreApplication::sendPostedEvents();
            return Host.Received.size() > before ? Host.Received.back() : 0;
        }
        if (!QTest::qWaitFor([&] { return Host.Received.size() > before; }, 15000))
            return -1;
        return Host.Received.back();
    }
    TLadderFrame* Ladder(int index) const { return Frame->LadderViewFrame1->GetLadder(index); }

    TManualClock Clock {46000.5};
    TScopedClock ClockScope {Clock};
    TChartHost Host;
    std::unique_ptr<TSettings> ParentSettings;
    std::unique_ptr<TMarketViewFrame> Frame;
    std::shared_ptr<TAutoMarket> Market;
};

TEST_F(LadderBFChartTest, ColumnsAreAskedForOldestFirstAtTheirIntervalAndTwoSecondsApart)
{
    Bind();
    EXPECT_TRUE(Frame->LadderBFChartTimer.isActive());
    // Neither column was tried: each in turn, without waiting.
    EXPECT_EQ(Tick(), 100);
    EXPECT_EQ(Tick(), 101);
    EXPECT_FALSE(Ladder(0)->BFChart().isNull());
    EXPECT_DOUBLE_EQ(Ladder(1)->GetBFChartLastAttempt(), 46000.5);
    Clock.Advance(9000);
    EXPECT_EQ(Tick(), 0) << "the refresh interval has not passed";
    Clock.Advance(1000);
    EXPECT_EQ(Tick(), 100);
    Clock.Advance(1900);
    EXPECT_EQ(Tick(), 0) << "within 2 s of the last request";
    Clock.Advance(100);
    EXPECT_EQ(Tick(), 101);
    EXPECT_EQ(Double().CallsTo(TExchangeDouble::ChartPath).size(), 4u);
    EXPECT_EQ(Double().LastCallTo(TExchangeDouble::ChartPath).Query,
        "marketId=40&selectionId=101&handicap=0.00&logarithmic=false");
}

TEST_F(LadderBFChartTest, NothingIsAskedForWhileAnotherPageIsShownOrChartsAreOff)
{
    Bind();
    Frame->PageControl1->setCurrentWidget(Frame->tsGrid);
    EXPECT_EQ(Tick(), 0);
    Frame->PageControl1->setCurrentWidget(Frame->tsLadder);
    Frame->Settings()->FLadderBottomChart = lbcSkelvor;
    EXPECT_EQ(Tick(), 0);
    Frame->DoUpdateLadder();
    EXPECT_FALSE(Frame->LadderBFChartTimer.isActive());
    EXPECT_TRUE(Double().CallsTo(TExchangeDouble::ChartPath).empty());
}

TEST_F(LadderBFChartTest, AColumnShowingARunnerTakesItsCachedChartAtOnce)
{
    Bind();
    EXPECT_EQ(Tick(), 100);
    ASSERT_TRUE(Ladder(1)->BFChart().isNull());
    Ladder(1)->SetCurrentSelection(100, 0);
    EXPECT_EQ(Ladder(1)->BFChart().size(), QSize(30, 15));
    EXPECT_DOUBLE_EQ(Ladder(1)->BFChartLastRefreshed(), 46000.5);
    EXPECT_DOUBLE_EQ(Ladder(1)->GetBFChartLastAttempt(), 46000.5);
}

} // namespace
