#include "recorded_data.h"

#include <benchmark/benchmark.h>

int main(int argc, char* argv[])
{
    if (!RecordedDataPresent())
        return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
