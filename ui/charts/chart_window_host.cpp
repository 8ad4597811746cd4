#include <ui/charts/chart_window_host.h>

namespace {
IChartWindowHost* GChartHost = nullptr;
}

IChartWindowHost* ChartWindowHost() { return GChartHost; }
void SetChartWindowHost(IChartWindowHost* host) { GChartHost = host; }
