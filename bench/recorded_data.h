#pragma once

// The project's recorded exchange data, which many benchmarks replay.

#include <cstdio>
#include <filesystem>

// True when the recorded exchange data folder is there; otherwise says so on
// the error output, for the program to end before it measures anything.
inline bool RecordedDataPresent()
{
    if (std::filesystem::is_directory(SKELVOR_BENCH_FIXTURES))
        return true;
    std::fprintf(stderr, "recorded exchange data not found: %s\n", SKELVOR_BENCH_FIXTURES);
    return false;
}
