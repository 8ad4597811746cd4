#include <ui/trading/ladder/ladder_view.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Thirty prices holding bets, one in every eleventh row from the top, with
// one to three entries on each side: a busy trader's ladder.
void StackThirtyPrices(TLadderView& ladder)
{
    const std::vector<double>& odds = StdLadderOdds();
    for (int i = 0; i < 30; ++i) {
        const double price = odds[static_cast<std::size_t>(5 + 11 * i)];
        ladder.SetBackStake(price, 10);
        ladder.SetLayStake(price, 10);
        if (i % 2 == 0)
            ladder.SetBackPendingBet(price, 5);
        if (i % 3 == 0)
            ladder.SetLayStopLoss(price, 5);
        if (i % 4 == 0)
            ladder.SetLayPendingBet(price, 5);
    }
    ladder.UpdateScrollBars();
}

// A read of one store at a price, as each painted cell does. Target: 50 ns.
void BM_LadderStoreRead(benchmark::State& state)
{
    TLadderView ladder;
    const std::vector<double>& odds = StdLadderOdds();
    for (const double price : odds)
        ladder.SetBackAmount(price, price * 3);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ladder.GetBackAmount(odds[i]));
        i = (i + 37) % odds.size();
    }
}
BENCHMARK(BM_LadderStoreRead);

// The sub-row arithmetic of every painted row and every click. Target: 300 ns each.
template <class TCall> void RunOverSubRows(benchmark::State& state, bool ah, TCall call)
{
    TLadderView ladder;
    StackThirtyPrices(ladder);
    ladder.SetAH(ah);
    // The Asian-handicap case works near the bottom of its 99,900 rows.
    const int first = ah ? ladder.GetTotalSubRowCount() - 2000 : 0;
    const int span = ah ? 2000 : ladder.GetTotalSubRowCount();
    int n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(call(ladder, first + n));
        n = (n + 7) % span;
    }
}

void BM_LadderRowToGlobalSubRow(benchmark::State& state)
{
    RunOverSubRows(state, state.range(0) != 0, [](const TLadderView& l, int s) {
        return l.RowToGlobalSubRow(std::min(s, l.RowCount() - 1));
    });
}
BENCHMARK(BM_LadderRowToGlobalSubRow)->ArgName("ah")->Arg(0)->Arg(1);

void BM_LadderGlobalSubRowToRow(benchmark::State& state)
{
    RunOverSubRows(state, state.range(0) != 0,
        [](const TLadderView& l, int s) { return l.GlobalSubRowToRow(s); });
}
BENCHMARK(BM_LadderGlobalSubRowToRow)->ArgName("ah")->Arg(0)->Arg(1);

void BM_LadderGlobalSubRowToLocalSubRow(benchmark::State& state)
{
    RunOverSubRows(state, state.range(0) != 0,
        [](const TLadderView& l, int s) { return l.GlobalSubRowToLocalSubRow(s); });
}
BENCHMARK(BM_LadderGlobalSubRowToLocalSubRow)->ArgName("ah")->Arg(0)->Arg(1);

// Rebuilding the stacks of thirty prices, as each scroll-bar update does.
// Target: 5 us.
void BM_LadderUpdateRowInfoList(benchmark::State& state)
{
    TLadderView ladder;
    StackThirtyPrices(ladder);
    for (auto _ : state) {
        ladder.UpdateRowInfoList();
        benchmark::DoNotOptimize(ladder.RowInfoList().data());
    }
}
BENCHMARK(BM_LadderUpdateRowInfoList);

} // namespace
