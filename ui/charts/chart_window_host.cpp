#include <ui/charts/chart_window_host.h>

#include <QWidget>

namespace {
IChartWindowHost* GChartHost = nullptr;
}

IChartWindowHost* ChartWindowHost() { return GChartHost; }
void SetChartWindowHost(IChartWindowHost* host) { GChartHost = host; }

void PlaceChartWindow(QWidget* window, bool alwaysOnTop)
{
    IChartWindowHost* host = ChartWindowHost();
    QWidget* owner = alwaysOnTop && host ? host->HostWidget() : nullptr;
    if (owner == window->parentWidget())
        return;
    const bool shown = window->isVisible();
    window->setParent(owner, window->windowFlags() | Qt::Window);
    if (shown)
        window->show();
}
