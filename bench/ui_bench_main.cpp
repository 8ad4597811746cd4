#include "bench_run.h"
#include <model/allocator_arenas.h>

#include <QApplication>

#include <clocale>

// The window benchmarks need an application object; without a display of
// their own they draw offscreen.
int main(int argc, char* argv[])
{
    // As the program starts: its memory is measured here.
    BoundAllocatorArenas();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    return RunBenchmarks(argc, argv);
}
