#include <model/betting_math.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// The 350 exchange prices, each written as a trader would type it.
const std::vector<double>& Ladder()
{
    static const std::vector<double> prices = [] {
        std::vector<double> list;
        for (double p = MinLadderPrice; p <= MaxLadderPrice + 0.001; p = GetNextOdds(false, p))
            list.push_back(RoundToValidOdds(p));
        return list;
    }();
    return prices;
}

// Prices half a tick off the ladder, so rounding has work to do.
const std::vector<double>& OffLadder()
{
    static const std::vector<double> prices = [] {
        std::vector<double> list;
        const std::vector<double>& ladder = Ladder();
        for (size_t i = 0; i + 1 < ladder.size(); ++i)
            list.push_back(ladder[i] + (ladder[i + 1] - ladder[i]) * 0.4);
        return list;
    }();
    return prices;
}

} // namespace

// One call per iteration, cycling through every price.
static void BM_RoundToValidOdds(benchmark::State& state)
{
    const std::vector<double>& prices = OffLadder();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(RoundToValidOdds(prices[i]));
        if (++i == prices.size())
            i = 0;
    }
}
BENCHMARK(BM_RoundToValidOdds);

static void BM_GetNextOdds(benchmark::State& state)
{
    const std::vector<double>& prices = Ladder();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(GetNextOdds(false, prices[i]));
        if (++i == prices.size())
            i = 0;
    }
}
BENCHMARK(BM_GetNextOdds);

// Pairs spread over the whole ladder, both directions, from neighbours to
// the full 349 ticks.
static void BM_TicksBetween(benchmark::State& state)
{
    const std::vector<double>& prices = Ladder();
    const size_t n = prices.size();
    size_t i = 0;
    size_t j = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(TicksBetween(prices[i], prices[j]));
        if (++i == n) {
            i = 0;
            j = (j + 37) % n;
        }
    }
}
BENCHMARK(BM_TicksBetween);

static void BM_TicksBetweenFullLadder(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(TicksBetween(MaxLadderPrice, MinLadderPrice));
}
BENCHMARK(BM_TicksBetweenFullLadder);
