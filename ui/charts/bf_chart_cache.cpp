/*
 * Fetches runners' chart pictures on one background thread and hands each result to the main
 * thread. A request goes into a bounded queue, is downloaded, inverted when asked, put in the
 * cache unless logarithmic, and then answered through its callback. FLock guards the queue, the
 * flags and the thread handle, while FCacheLock guards the cache; neither is held during a
 * download. The worker starts with the first request, and a request made after a shutdown starts a
 * new one. The drawing helpers share no state with the loader.
 */
#include "bf_chart_cache.h"

#include <exchange/betfair_api.h>
#include <exchange/exchange_api.h>
#include <model/clock.h>
#include <model/main_thread_notify.h>
#include <model/theme_probe.h>

#include <QPainter>
#include <QRect>

#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace {

constexpr std::size_t MaxWaiting = 20;

// Handicaps compare to a thousandth, as everywhere else.
qint64 HandicapKey(double handicap)
{
    // Rounding gives a whole number fit for a map key: 0.5 and 0.5000001 both become 500, where
    // the raw doubles would make two entries.
    return std::llround(handicap * 1000);
}

using TMarketKey = std::pair<qint32, qint32>;
using TSelectionKey = std::pair<qint32, qint64>;
using TMarketCharts = std::map<TSelectionKey, TBFChartData>;

// The two locks are never held together, so they need no locking order.
class TChartLoader {
public:
    ~TChartLoader() { Shutdown(); }

    void Push(TBFChartReq request)
    {
        TBFChartReq dropped;
        {
            std::lock_guard locker(FLock);
            // The request being downloaded has already left the queue and does not count. With 20
            // waiting, the front one goes and the new one joins the back, so the length stays 20.
            if (FQueue.size() >= MaxWaiting) {
                dropped = std::move(FQueue.front());
                FQueue.pop_front();
            }
            FQueue.push_back(std::move(request));
            // There is no joinable thread before the first request or after Shutdown has moved the
            // handle out, so this test covers both the start and a restart.
            if (!FWorker.joinable())
                FWorker = std::thread([this] { Run(); });
        }
        FWake.notify_one();
        // The dropped requester learns it gets nothing, so its busy flags clear.
        if (dropped.Callback)
            Deliver(std::move(dropped.Callback), QImage(), Clock().Now());
    }

    bool Pending()
    {
        std::lock_guard locker(FLock);
        // FRunning stands for the request the worker has taken out of the queue; without it a
        // download under way would look like idleness.
        return FRunning || !FQueue.empty();
    }

    void Shutdown()
    {
        std::thread worker;
        {
            std::lock_guard locker(FLock);
            FStopping = true;
            FQueue.clear();
            worker = std::move(FWorker);
        }
        FWake.notify_all();
        // Joined without FLock, because the worker needs that lock to see FStopping and leave;
        // holding it here would deadlock.
        if (worker.joinable())
            worker.join();
        {
            std::lock_guard locker(FLock);
            // Lowered after the join, so that the old worker has seen it and the next one does not
            // quit at once.
            FStopping = false;
        }
        // Emptied last: until the join the worker may still be storing the picture it was
        // downloading.
        std::lock_guard cacheLocker(FCacheLock);
        FCache.clear();
    }

    bool Cached(const TMarketKey& market, const TSelectionKey& selection, QImage& chart,
        TDateTime& refreshTime, TDateTime& lastAttempt)
    {
        chart = QImage();
        refreshTime = 0;
        lastAttempt = 0;
        std::lock_guard locker(FCacheLock);
        const auto charts = FCache.find(market);
        if (charts == FCache.end())
            return false;
        const auto entry = charts->second.find(selection);
        if (entry == charts->second.end())
            return false;
        lastAttempt = entry->second.FLastAttempt;
        if (!entry->second.FBFChart.isNull()) {
            // A deep copy, so the caller's picture shares no pixels with the cache once the lock
            // is released.
            chart = entry->second.FBFChart.copy();
            refreshTime = entry->second.FRefreshTime;
        }
        return true;
    }

private:
    static void Deliver(TBFChartCallback callback, QImage chart, TDateTime refreshTime)
    {
        try {
            QueueOnMainThread([callback = std::move(callback), chart = std::move(chart), refreshTime] {
                callback(chart, refreshTime);
            });
        } catch (const std::exception&) {
            // No application to deliver to: the program is ending.
        }
    }

    // A null picture stands for no Betfair client in the session, an empty reply, data Qt cannot
    // decode, or an exception from the download.
    static QImage Download(const TBFChartReq& request)
    {
        const auto api = std::dynamic_pointer_cast<TBetfairAPI>(SessionAPIClient());
        if (!api)
            return {};
        try {
            const QByteArray data = api->WebLoadRunnerInfoChart(request.Market.ExchangeId,
                request.Market.MarketId, request.Selection.SelectionId, request.Selection.Handicap,
                request.Logarithmic);
            QImage picture;
            if (data.isEmpty() || !picture.loadFromData(data))
                return {};
            return picture.convertToFormat(QImage::Format_RGB888);
        } catch (...) {
            // A failed download only means no picture this time.
            return {};
        }
    }

    void Store(const TBFChartReq& request, const QImage& chart, TDateTime refreshTime)
    {
        // The new entry replaces the old one whole, so after a failed download the runner has an
        // attempt time but no picture.
        TBFChartData entry;
        if (!chart.isNull()) {
            entry.FBFChart = chart;
            entry.FRefreshTime = refreshTime;
        }
        entry.FLastAttempt = refreshTime;
        std::lock_guard locker(FCacheLock);
        FCache[{request.Market.ExchangeId, request.Market.MarketId}]
              [{request.Selection.SelectionId, HandicapKey(request.Selection.Handicap)}]
            = std::move(entry);
    }

    void Run()
    {
        for (;;) {
            TBFChartReq request;
            {
                std::unique_lock locker(FLock);
                // Cleared only when the worker comes back for more, after the previous answer has
                // been queued, so Pending stays true until then.
                FRunning = false;
                // The condition is tested before sleeping, so a request pushed while the worker
                // was busy is not missed.
                FWake.wait(locker, [this] { return FStopping || !FQueue.empty(); });
                if (FStopping)
                    return;
                request = std::move(FQueue.front());
                FQueue.pop_front();
                FRunning = true;
            }
            QImage chart = Download(request);
            // Inverted before it is stored, so the cache and the requester get the same colours.
            if (!chart.isNull() && request.Invert)
                InvertBitmap(chart);
            const TDateTime refreshTime = Clock().Now();
            if (!request.Logarithmic) {
                try {
                    Store(request, chart, refreshTime);
                } catch (const std::bad_alloc&) {
                    // Out of memory: the requester still gets its answer below.
                }
            }
            if (request.Callback)
                Deliver(std::move(request.Callback), std::move(chart), refreshTime);
        }
    }

    std::mutex FLock;
    std::condition_variable FWake;
    std::deque<TBFChartReq> FQueue;
    bool FRunning = false;
    bool FStopping = false;
    std::thread FWorker;

    std::mutex FCacheLock;
    std::map<TMarketKey, TMarketCharts> FCache;
};

TChartLoader& Loader()
{
    static TChartLoader loader;
    return loader;
}

// Windows' MulDiv: a * b / c rounded half away from zero.
int MulDiv(int a, int b, int c)
{
    // The product is taken in 64 bits so that it cannot overflow. Half the divisor is added away
    // from zero before the truncating division: 5 * 1 / 2 gives (5 + 1) / 2 = 3, and -5 gives -3.
    // The divisor must not be 0.
    const qint64 product = qint64(a) * b;
    const qint64 half = c / 2;
    return int((product >= 0) == (c > 0) ? (product + (c > 0 ? half : -half)) / c
                                         : (product - (c > 0 ? half : -half)) / c);
}

} // namespace

void RequestBFChart(qint32 exchangeId, qint32 marketId, qint32 selectionId, double handicap,
    bool logarithmic, TBFChartCallback callback)
{
    TBFChartReq request;
    request.Market = {exchangeId, marketId};
    request.Selection = {selectionId, handicap};
    request.Logarithmic = logarithmic;
    request.Invert = IsDarkTheme() && !IsHybridStyle();
    request.Callback = std::move(callback);
    Loader().Push(std::move(request));
}

bool GetCachedBFChart(qint32 exchangeId, qint32 marketId, qint32 selectionId, double handicap,
    QImage& chart, TDateTime& refreshTime, TDateTime& lastAttempt)
{
    return Loader().Cached({exchangeId, marketId}, {selectionId, HandicapKey(handicap)}, chart,
        refreshTime, lastAttempt);
}

bool BFChartRequestsPending()
{
    return Loader().Pending();
}

void InvertBitmap(QImage& image)
{
    if (image.isNull())
        return;
    if (image.format() != QImage::Format_RGB888)
        image = image.convertToFormat(QImage::Format_RGB888);
    // Qt pads rows to a multiple of 4 bytes, so only the pixel bytes are changed: 15 of 16 for a
    // picture 5 pixels wide.
    const int rowBytes = 3 * image.width();
    for (int y = 0; y < image.height(); ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < rowBytes; ++x)
            row[x] = uchar(255 - row[x]);
    }
}

void ShutdownBFCharts()
{
    Loader().Shutdown();
}

void StretchDrawHalftone(QPainter& painter, const QRect& rect, bool keepAspect, const QImage& image)
{
    QRect target = rect;
    if (keepAspect) {
        const int w = image.width();
        const int h = image.height();
        if (w < 1 || h < 1 || rect.height() < 1)
            return;
        // Compare w/h with the rectangle's ratio without rounding.
        if (qint64(w) * rect.height() >= qint64(rect.width()) * h) {
            // The picture is relatively wider than the rectangle, so the width decides. A 200 x
            // 100 picture in a 300 x 300 rectangle becomes 300 x 150, moved down by 75.
            const int height = MulDiv(rect.width(), h, w);
            target = QRect(rect.left(), rect.top() + (rect.height() - height) / 2, rect.width(), height);
        } else {
            const int width = MulDiv(rect.height(), w, h);
            target = QRect(rect.left() + (rect.width() - width) / 2, rect.top(), width, rect.height());
        }
    }
    // The caller's hint is put back afterwards, so later drawing with this painter is unaffected.
    const bool smooth = painter.testRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(target, image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
}
