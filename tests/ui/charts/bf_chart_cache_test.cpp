// The runner-chart loader against the local exchange: queueing, the cache,
// inversion, an overfull queue, failures and shutdown.
#include <exchange/betfair_api.h>
#include <exchange/exchange_api.h>
#include <model/clock.h>
#include <model/theme_probe.h>
#include <tests/support/test_support.h>
#include <tests/exchange_double/exchange_double_fixture.h>
#include <ui/charts/bf_chart_cache.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

// PNG is lossless, so the loader gets back the very pixels put in here and the tests can compare
// pictures exactly.
QByteArray Png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A small picture with distinct bytes, so an inversion shows in every one.
QImage Picture(int width = 6, int height = 4)
{
    QImage image(width, height, QImage::Format_RGB888);
    // At the default size the channels stay within a byte: red runs from 0 to 100, green from 0 to
    // 120 and blue from 200 down to 150. A much larger size would leave that range.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, QColor(20 * x, 40 * y, 200 - 10 * x));
    return image;
}

// One callback as it arrived. The tag tells which request it answers, since the callback's own
// arguments don't.
struct TDelivery {
    QImage Chart;
    TDateTime RefreshTime = 0;
    bool OnMainThread = false;
    int Tag = 0;
};

class BFChartCacheTest : public TExchangeDoubleTest {
protected:
    void SetUp() override
    {
        TExchangeDoubleTest::SetUp();
        SetGlobalSessionToken(QString::fromStdString(Token));
        // The creator goes in before the main client is recreated, so the new client comes from
        // it. TearDown takes it out only after the clients are finalized.
        SetSessionAPICreator([] { return std::make_shared<TBetfairAPI>(); });
        RecreateMainSessionAPI();
        Served = Png(Picture());
        // The handler holds each chart reply until the gate is open, for at most 20 seconds,
        // longer than the 15 seconds the tests wait. It reads Served at the time of the call.
        Double().SetRoute("GET", TExchangeDouble::ChartPath, [this](const TDoubleCall&) {
            Gate.Wait(std::chrono::seconds(20));
            TDoubleReply reply;
            reply.Body = Served.toStdString();
            reply.ContentType = "image/png";
            return reply;
        });
    }
    void TearDown() override
    {
        // The gate opens first because shutdown waits for a running download, and a closed gate
        // would hold that one back until its wait runs out.
        Gate.Open();
        ShutdownBFCharts();
        FinalizeSessionAPIs();
        SetSessionAPICreator({});
        // Empty functions take the style hooks out again, so a test that failed halfway doesn't
        // pass its theme on to the next one.
        SetDarkThemeTest({});
        SetHybridStyleTest({});
    }

    TBFChartCallback Recorder(int tag)
    {
        // The callback keeps a pointer to the fixture and appends without a lock. It therefore has
        // to run on the main thread and before the fixture goes, hence the shutdown in TearDown.
        return [this, tag](const QImage& chart, TDateTime refreshTime) {
            Deliveries.push_back({chart, refreshTime, QThread::currentThread() == qApp->thread(), tag});
        };
    }
    bool WaitForDeliveries(std::size_t count)
    {
        // qWaitFor runs the event loop between its checks, so callbacks queued for the main thread
        // can arrive. Blocking this thread instead would keep them out.
        return QTest::qWaitFor([&] { return Deliveries.size() >= count; }, 15000);
    }
    bool WaitForChartCalls(std::size_t count)
    {
        return QTest::qWaitFor([&] { return Double().CallsTo(TExchangeDouble::ChartPath).size() >= count; }, 15000);
    }

    TTestGate Gate {true};
    QByteArray Served;
    std::vector<TDelivery> Deliveries;
};

TEST_F(BFChartCacheTest, QueuedRequestsRunOneAtATimeAndAnswerInOrderOnTheMainThread)
{
    // With the gate closed the first download hangs in the handler, which leaves the second
    // request waiting for as long as the test needs.
    Gate.Close();
    RequestBFChart(1, 125, 11, 0, false, Recorder(1));
    RequestBFChart(1, 125, 12, -1.5, false, Recorder(2));
    ASSERT_TRUE(WaitForChartCalls(1));
    EXPECT_TRUE(BFChartRequestsPending());
    EXPECT_EQ(Double().CallsTo(TExchangeDouble::ChartPath).size(), 1u) << "one download at a time";
    Gate.Open();
    ASSERT_TRUE(WaitForDeliveries(2));
    ASSERT_EQ(Deliveries.size(), 2u);
    EXPECT_EQ(Deliveries[0].Tag, 1);
    EXPECT_EQ(Deliveries[1].Tag, 2);
    for (const TDelivery& delivery : Deliveries) {
        EXPECT_TRUE(delivery.OnMainThread);
        EXPECT_EQ(delivery.Chart.size(), QSize(6, 4));
        EXPECT_EQ(delivery.Chart.pixelColor(3, 2), Picture().pixelColor(3, 2));
    }
    EXPECT_TRUE(QTest::qWaitFor([] { return !BFChartRequestsPending(); }, 15000));
    const auto calls = Double().CallsTo(TExchangeDouble::ChartPath);
    ASSERT_EQ(calls.size(), 2u);
    // The handicap is sent with two decimals, so -1.5 becomes -1.50.
    EXPECT_EQ(calls[1].Query, "marketId=125&selectionId=12&handicap=-1.50&logarithmic=false");

    QImage chart;
    TDateTime refreshed = 0, attempted = 0;
    ASSERT_TRUE(GetCachedBFChart(1, 125, 12, -1.5, chart, refreshed, attempted));
    EXPECT_EQ(chart.size(), QSize(6, 4));
    EXPECT_EQ(refreshed, Deliveries[1].RefreshTime);
    EXPECT_EQ(attempted, refreshed);
}

TEST_F(BFChartCacheTest, LogarithmicChartsAreDeliveredButNeverCached)
{
    RequestBFChart(1, 126, 11, 0, true, Recorder(1));
    ASSERT_TRUE(WaitForDeliveries(1));
    EXPECT_FALSE(Deliveries[0].Chart.isNull());
    EXPECT_EQ(Double().LastCallTo(TExchangeDouble::ChartPath).Query,
        "marketId=126&selectionId=11&handicap=0.00&logarithmic=true");
    QImage chart;
    // The times start at 1 so that the zeros below prove a miss resets its outputs and doesn't
    // just leave them alone.
    TDateTime refreshed = 1, attempted = 1;
    EXPECT_FALSE(GetCachedBFChart(1, 126, 11, 0, chart, refreshed, attempted));
    EXPECT_TRUE(chart.isNull());
    EXPECT_EQ(refreshed, 0);
    EXPECT_EQ(attempted, 0);
}

TEST_F(BFChartCacheTest, AFailedLinearDownloadLeavesAnEntryWithoutPicture)
{
    // Without a callback there is no delivery to wait for, so the test watches the pending state
    // instead.
    RequestBFChart(1, 127, 11, 0, false);
    ASSERT_TRUE(QTest::qWaitFor([] { return !BFChartRequestsPending(); }, 15000));
    QImage chart;
    TDateTime refreshed = 0, attempted = 0;
    ASSERT_TRUE(GetCachedBFChart(1, 127, 11, 0, chart, refreshed, attempted));
    EXPECT_FALSE(chart.isNull()) << "no callback, yet the cache was filled";

    // A fixed clock lets the delivered time and the time of the attempt be compared exactly.
    TManualClock clock(46000.25);
    TScopedClock scope(clock);
    Double().InjectFault(TExchangeDouble::ChartPath, TDoubleFault::HttpStatus(500, "down", "text/plain"));
    RequestBFChart(1, 127, 11, 0, false, Recorder(1));
    ASSERT_TRUE(WaitForDeliveries(1));
    EXPECT_TRUE(Deliveries[0].Chart.isNull());
    EXPECT_EQ(Deliveries[0].RefreshTime, 46000.25);
    // The failure replaces the good entry from before: the picture is null and the refresh time 0,
    // while the attempt keeps its time. A true result therefore means that an entry exists, not
    // that it has a picture.
    ASSERT_TRUE(GetCachedBFChart(1, 127, 11, 0, chart, refreshed, attempted));
    EXPECT_TRUE(chart.isNull());
    EXPECT_EQ(refreshed, 0);
    EXPECT_EQ(attempted, 46000.25);
    // Another runner of the market was never asked for.
    EXPECT_FALSE(GetCachedBFChart(1, 127, 12, 0, chart, refreshed, attempted));
}

TEST_F(BFChartCacheTest, DarkNonHybridStylesCacheTheInvertedPicture)
{
    for (const bool hybrid : {true, false}) {
        SCOPED_TRACE(hybrid);
        SetDarkThemeTest([] { return true; });
        SetHybridStyleTest([hybrid] { return hybrid; });
        RequestBFChart(1, 128, hybrid ? 1 : 2, 0, false, Recorder(hybrid ? 1 : 2));
        // The hooks go right after the request, before the deliveries are awaited, so the expected
        // pictures rely on the style being taken during the call.
        SetDarkThemeTest({});
        SetHybridStyleTest({});
    }
    ASSERT_TRUE(WaitForDeliveries(2));
    const QImage served = Picture();
    QImage plain, inverted;
    TDateTime refreshed = 0, attempted = 0;
    ASSERT_TRUE(GetCachedBFChart(1, 128, 1, 0, plain, refreshed, attempted));
    ASSERT_TRUE(GetCachedBFChart(1, 128, 2, 0, inverted, refreshed, attempted));
    EXPECT_EQ(plain, served);
    ASSERT_EQ(inverted.format(), QImage::Format_RGB888);
    // Only 3 bytes per pixel are compared, because scan lines are padded to 4 bytes: 18 of 20
    // here. The first pixel 0, 0, 200 turns into 255, 255, 55.
    for (int y = 0; y < served.height(); ++y)
        for (int x = 0; x < 3 * served.width(); ++x)
            ASSERT_EQ(inverted.constScanLine(y)[x], 255 - served.constScanLine(y)[x]) << x << "," << y;
    EXPECT_EQ(Deliveries[1].Chart, inverted);

    // Inverting twice gives 255 - (255 - v) = v, so the picture returns, though in RGB888 whatever
    // format came in.
    QImage twice = served.convertToFormat(QImage::Format_ARGB32);
    InvertBitmap(twice);
    InvertBitmap(twice);
    EXPECT_EQ(twice.format(), QImage::Format_RGB888);
    EXPECT_EQ(twice, served);
}

TEST_F(BFChartCacheTest, AFullQueueDropsTheOldestWaitingRequestInsteadOfWaiting)
{
    Gate.Close();
    RequestBFChart(1, 129, 100, 0, false, Recorder(100));
    // Request 100 has to reach the server first. From then on it is the running download and takes
    // no place among the waiting ones.
    ASSERT_TRUE(WaitForChartCalls(1));
    for (int i = 0; i < 20; ++i)
        RequestBFChart(1, 129, i, 0, false, Recorder(i));
    // The download still hangs: this returns at once all the same.
    RequestBFChart(1, 129, 20, 0, false, Recorder(20));
    // Requests 0 to 19 fill the queue, and request 20 pushes out number 0, which is answered with
    // a null picture while the download still hangs.
    ASSERT_TRUE(WaitForDeliveries(1));
    EXPECT_EQ(Deliveries[0].Tag, 0);
    EXPECT_TRUE(Deliveries[0].Chart.isNull());
    EXPECT_TRUE(Deliveries[0].OnMainThread);
    QImage chart;
    TDateTime refreshed = 0, attempted = 0;
    EXPECT_FALSE(GetCachedBFChart(1, 129, 0, 0, chart, refreshed, attempted)) << "the cache is left alone";
    Gate.Open();
    // The 22 answers are the dropped request, the running one and the 20 that waited.
    ASSERT_TRUE(WaitForDeliveries(22));
    EXPECT_EQ(Deliveries[1].Tag, 100);
    EXPECT_EQ(Deliveries.back().Tag, 20);
    EXPECT_FALSE(Deliveries.back().Chart.isNull());
}

TEST_F(BFChartCacheTest, AChartHostWithAnUnknownCertificateGivesNoPicture)
{
    PointEndpointsAt(Double().BaseUrl(), false);
    RequestBFChart(1, 130, 11, 0, false, Recorder(1));
    ASSERT_TRUE(WaitForDeliveries(1));
    EXPECT_TRUE(Deliveries[0].Chart.isNull());
    // No call was recorded, so the request ended before it reached the chart route.
    EXPECT_TRUE(Double().CallsTo(TExchangeDouble::ChartPath).empty());
}

TEST_F(BFChartCacheTest, WithoutAMainClientThereIsNoPicture)
{
    FinalizeSessionAPIs();
    RequestBFChart(1, 131, 11, 0, false, Recorder(1));
    ASSERT_TRUE(WaitForDeliveries(1));
    EXPECT_TRUE(Deliveries[0].Chart.isNull());
    EXPECT_TRUE(Double().CallsTo(TExchangeDouble::ChartPath).empty());
}

TEST_F(BFChartCacheTest, ShutdownWaitsForTheRunningDownloadAndDropsTheWaiting)
{
    // The delay keeps the first download running while shutdown is called, with the second request
    // still waiting behind it.
    Double().InjectFault(TExchangeDouble::ChartPath, TDoubleFault::Delay(300));
    RequestBFChart(1, 132, 1, 0, false, Recorder(1));
    RequestBFChart(1, 132, 2, 0, false, Recorder(2));
    ASSERT_TRUE(WaitForChartCalls(1));
    ShutdownBFCharts();
    EXPECT_FALSE(BFChartRequestsPending());
    QCoreApplication::processEvents();
    // The running download ended before shutdown returned; the waiting one never ran.
    ASSERT_EQ(Deliveries.size(), 1u);
    EXPECT_EQ(Deliveries[0].Tag, 1);
    EXPECT_FALSE(Deliveries[0].Chart.isNull());
    EXPECT_EQ(Double().CallsTo(TExchangeDouble::ChartPath).size(), 1u);
    // The loader starts again for the next request.
    Double().ClearFaults();
    RequestBFChart(1, 132, 3, 0, false, Recorder(3));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Deliveries.empty() && Deliveries.back().Tag == 3; }, 15000));
}

// Smooth stretch placement, read back from the pixels drawn.
QRect DrawnArea(const QImage& picture, bool keepAspect, QRect box = QRect(0, 0, 400, 300))
{
    QImage canvas(400, 300, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        // The inner block ends the painter before the canvas is read.
        QPainter painter(&canvas);
        StretchDrawHalftone(painter, box, keepAspect, picture);
    }
    // A null rectangle united with another gives that other one, so the area grows from the first
    // drawn pixel and stays null if nothing was drawn.
    QRect area;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            if (canvas.pixelColor(x, y) != QColor(Qt::white))
                area |= QRect(x, y, 1, 1);
    return area;
}

TEST(StretchDrawHalftone, PlacesThePictureByItsProportions)
{
    QImage black(800, 400, QImage::Format_RGB888);
    black.fill(Qt::black);
    // 800 by 400 is halved to 400 by 200 to fit the width, and (300 - 200) / 2 leaves 50 above.
    // The tall picture is halved to 50 by 300, with (400 - 50) / 2 = 175 to its left.
    EXPECT_EQ(DrawnArea(black, true), QRect(0, 50, 400, 200));
    EXPECT_EQ(DrawnArea(black, false), QRect(0, 0, 400, 300));
    QImage tall(100, 600, QImage::Format_RGB888);
    tall.fill(Qt::black);
    EXPECT_EQ(DrawnArea(tall, true), QRect(175, 0, 50, 300));
    EXPECT_TRUE(DrawnArea(QImage(), true).isNull());
    EXPECT_TRUE(DrawnArea(black, true, QRect(0, 0, 400, 0)).isNull());
}

} // namespace
