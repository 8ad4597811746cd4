#pragma once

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
};

// The registered host; none when there is no main window (the windows then
// have no parent).
IChartWindowHost* ChartWindowHost();
void SetChartWindowHost(IChartWindowHost* host);

// Gives a floating chart window its owner: kept on top, the host's window
// (the window stays above the main window); otherwise none, so it can fall
// behind. Shown again when it was shown.
void PlaceChartWindow(QWidget* window, bool alwaysOnTop);
