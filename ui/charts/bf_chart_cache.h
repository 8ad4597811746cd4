#pragma once

#include <model/date_time.h>

#include <QImage>
#include <QtGlobal>

#include <functional>

class QPainter;
class QRect;

// The exchange's price-chart picture of each runner: downloaded one at a time
// on the module's worker, the latest linear picture of each runner kept, each
// download handed to its requester on the user-interface thread.

// Receives a downloaded picture (null when none could be had) and the time it
// was downloaded. Runs on the user-interface thread; the picture is the
// receiver's own copy.
using TBFChartCallback = std::function<void(const QImage& chart, TDateTime refreshTime)>;

namespace BFChart {

struct TMarket {
    qint32 ExchangeId = 0;
    qint32 MarketId = 0;
};

struct TSelection {
    qint32 SelectionId = 0;
    double Handicap = 0;
};

} // namespace BFChart

struct TBFChartReq {
    BFChart::TMarket Market;
    BFChart::TSelection Selection;
    // The exchange's logarithmic price scale; such pictures are never cached.
    bool Logarithmic = false;
    // Decided on the user-interface thread when the request is made (dark and
    // not hybrid), so the worker never reads the palette.
    bool Invert = false;
    TBFChartCallback Callback;
};

// One runner's entry of the cache.
struct TBFChartData {
    QImage FBFChart;
    TDateTime FRefreshTime = 0;
    // When the last download for the runner ended, whether it gave a picture or not.
    TDateTime FLastAttempt = 0;
};

// Queues a download and returns at once. With 20 requests already waiting the
// oldest waiting one is dropped: its callback gets no picture and the time now.
void RequestBFChart(qint32 exchangeId, qint32 marketId, qint32 selectionId, double handicap,
    bool logarithmic, TBFChartCallback callback = {});

// The cached picture of a runner (a copy), its refresh time and last attempt.
// False with a null picture and both times 0 for a runner never downloaded;
// true with a null picture and refresh time 0 after a failed download.
bool GetCachedBFChart(qint32 exchangeId, qint32 marketId, qint32 selectionId, double handicap,
    QImage& chart, TDateTime& refreshTime, TDateTime& lastAttempt);

// A download runs or waits.
bool BFChartRequestsPending();

// The picture as 24 bits a pixel with every byte complemented: white turns black.
void InvertBitmap(QImage& image);

// Program end (and between tests): drops the waiting requests without a
// callback, waits for the running download (bounded by its time-outs), joins
// the worker and empties the cache. A later request starts a new worker.
void ShutdownBFCharts();

// Draws the whole picture into `rect`, smoothly scaled. Without `keepAspect`
// it fills the rectangle; with it the picture keeps its proportions, centred
// across the spare room.
void StretchDrawHalftone(QPainter& painter, const QRect& rect, bool keepAspect, const QImage& image);
