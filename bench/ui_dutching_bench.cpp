#include <ui/trading/dutching/dutching_solver.h>

#include <benchmark/benchmark.h>

// The dutching stakes of 20 ticked rows: with live odds they are solved again
// at every price change, through one LU factorisation of the system.
// Target: 0.1 ms for Required Profit (20 x 20) and a ratios type (21 x 21).

namespace {

TDutchingInput TwentyRows(int type)
{
    TDutchingInput input;
    input.Side = btBack;
    input.Type = type;
    input.RowCount = 24;
    input.RequiredProfit = 10;
    input.VarProfStakeAvail = 100;
    input.AutoRatio = true;
    for (int i = 0; i < 20; ++i)
        input.Rows.push_back({24.0 + 2.5 * i, 0, 1});
    return input;
}

void BM_DutchingRequiredProfit20(benchmark::State& state)
{
    const TDutchingInput input = TwentyRows(0);
    for (auto _ : state) {
        TDutchingResult result = SolveDutching(input);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_DutchingRequiredProfit20)->Unit(benchmark::kMicrosecond);

void BM_DutchingRatios20(benchmark::State& state)
{
    const TDutchingInput input = TwentyRows(3);
    for (auto _ : state) {
        TDutchingResult result = SolveDutching(input);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_DutchingRatios20)->Unit(benchmark::kMicrosecond);

} // namespace

namespace {

// The closed form: what rounding the twenty stakes to cents costs alone.
void BM_DutchingStakeAvailable20(benchmark::State& state)
{
    TDutchingInput input = TwentyRows(1);
    input.StakeAvailable = 100;
    for (auto _ : state) {
        TDutchingResult result = SolveDutching(input);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_DutchingStakeAvailable20)->Unit(benchmark::kMicrosecond);

} // namespace
