#include "recorded_data.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <clocale>

// The window benchmarks need an application object; without a display of
// their own they draw offscreen.
int main(int argc, char* argv[])
{
    if (!RecordedDataPresent())
        return 1;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
