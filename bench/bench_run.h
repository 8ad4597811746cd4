#pragma once

// The start of every benchmark program.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>

// Runs the benchmarks the command line names; ends with an error, before
// measuring anything, when the project's recorded exchange data (which many
// benchmarks replay) is not there.
inline int RunBenchmarks(int argc, char* argv[])
{
    if (!std::filesystem::is_directory(SKELVOR_BENCH_FIXTURES)) {
        std::fprintf(stderr, "recorded exchange data not found: %s\n", SKELVOR_BENCH_FIXTURES);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
