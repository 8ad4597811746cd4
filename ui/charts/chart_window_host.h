#pragma once

#include <model/date_time.h>

#include <QtGlobal>

class QImage;
class QWidget;

// What the chart, statistics and video windows need of the main window, which
// sits above this folder and implements it. Every call runs on the user
// interface thread.
class IChartWindowHost {
public:
    virtual ~IChartWindowHost() = default;

    // The window a window kept on top of the program stays above.
    virtual QWidget* HostWidget() = 0;
    // Whether the program is minimised: the floating windows hide with it.
    virtual bool HostMinimized() const = 0;
    // An exchange chart picture of a runner has been downloaded (a null
    // picture when the download failed): the market views' ladder columns
    // showing that runner take it.
    virtual void UpdateLadderChart(qint32 exchangeId, qint32 marketId, TDateTime refreshTime,
        const QImage& chart, double handicap, qint32 selectionId)
    {
        Q_UNUSED(exchangeId);
        Q_UNUSED(marketId);
        Q_UNUSED(refreshTime);
        Q_UNUSED(chart);
        Q_UNUSED(handicap);
        Q_UNUSED(selectionId);
    }
};

// The registered host; none when there is no main window (the windows then
// have no parent).
IChartWindowHost* ChartWindowHost();
void SetChartWindowHost(IChartWindowHost* host);

// Gives a floating chart window its owner: kept on top, the host's window
// (the window stays above the main window); otherwise none, so it can fall
// behind. Shown again when it was shown.
void PlaceChartWindow(QWidget* window, bool alwaysOnTop);
