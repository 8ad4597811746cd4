/*
 * Hands the command line to RunBenchmarks and returns its exit code.
 */
#include "bench_run.h"

int main(int argc, char* argv[])
{
    return RunBenchmarks(argc, argv);
}
