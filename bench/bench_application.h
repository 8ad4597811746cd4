#pragma once

#include <QCoreApplication>

// The benchmarks run on the program's main thread, which becomes the
// user-interface thread of an application made for them on first use.
inline void EnsureBenchApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "skelvor_bench";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv); // lives until the program ends
}
