/*
 * Holds one program-wide pointer to the host, which it does not own, and uses it to choose the
 * owner of floating windows.
 */
#include <ui/charts/chart_window_host.h>

#include <ui/controls/desktop_helpers.h>

#include <QWidget>

namespace {
IChartWindowHost* GChartHost = nullptr;
}

IChartWindowHost* ChartWindowHost() { return GChartHost; }
void SetChartWindowHost(IChartWindowHost* host) { GChartHost = host; }

void PlaceChartWindow(QWidget* window, bool alwaysOnTop)
{
    IChartWindowHost* host = ChartWindowHost();
    SetWindowOwner(window, alwaysOnTop && host ? host->HostWidget() : nullptr);
}
