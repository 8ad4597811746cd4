#include <model/contender.h>
#include <ui/trading/market_grid.h>

#include <benchmark/benchmark.h>

#include <QPoint>

// The market grid lays its columns out and finds the cell under the mouse at
// every mouse move: both must stay well inside a microsecond for a grid of
// twelve columns. At every price refresh of an open dialog or view it
// recomputes the what-if P/L (40 runners, 20 bets: at most 20 us), sorts the
// rows (40 runners: at most 20 us) and numbers the favourites (at most 10 us).

namespace {

// The default columns with four back levels: twelve columns.
void TwelveColumns(TMarketView& grid)
{
    grid.SetBackColCount(4);
    grid.resize(1000, 600);
}

// One column's left edge and width per item.
void BM_MarketGridColumnLayout(benchmark::State& state)
{
    TMarketView grid;
    TwelveColumns(grid);
    const int columns = grid.ColCount();
    int width = 900;
    for (auto _ : state) {
        for (int col = 0; col < columns; ++col) {
            int colX = 0;
            int colWidth = 0;
            grid.GetColInfo(col, width, false, colX, colWidth);
            benchmark::DoNotOptimize(colX);
            benchmark::DoNotOptimize(colWidth);
        }
        width = width == 900 ? 640 : 900; // wide and narrower than the minimum
    }
    state.SetItemsProcessed(state.iterations() * columns);
    state.counters["columns"] = columns;
}
BENCHMARK(BM_MarketGridColumnLayout);

// The cell under points spread over the grid, one per item.
void BM_MarketGridCellAt(benchmark::State& state)
{
    TMarketView grid;
    TwelveColumns(grid);
    int x = 0;
    for (auto _ : state) {
        int col = -1;
        int row = -1;
        grid.GetCellAt(QPoint(x, 17), col, row);
        benchmark::DoNotOptimize(col);
        benchmark::DoNotOptimize(row);
        x = (x + 37) % 1000;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["columns"] = grid.ColCount();
}
BENCHMARK(BM_MarketGridCellAt);

// Forty runners with a book each, prices spread over the ladder, some tied.
void FortyRunners(TMarketView& grid)
{
    constexpr double Prices[] = {2.5, 3.0, 3.0, 4.2, 5.5, 6.0, 8.4, 10.0, 13.5, 17.0, 21.0, 26.0,
        34.0, 46.0, 60.0, 85.0, 110.0, 150.0, 200.0, 310.0};
    for (int i = 0; i < 40; ++i) {
        auto runner = std::make_unique<TContender>();
        runner->SetContenderId(1000 + i * 7);
        runner->SetContenderName(QStringLiteral("Runner %1").arg((i * 17) % 40));
        runner->SetStartPos(i + 1);
        runner->SetDefPos(i + 1);
        const double price = Prices[(i * 11) % 20];
        runner->SetBackAmount(price, 100 + i);
        runner->SetLayAmount(price + 0.5, 80 + i);
        runner->SetLastPriceMatched(price);
        runner->SetTotalAmountMatched(1000.0 * ((i * 13) % 40));
        runner->SetProfitLoss(i % 2 == 0 ? 12.5 : -7.25);
        grid.AppendItem(std::move(runner));
    }
}

// Twenty proposed bets on the forty rows, recomputed per item.
void BM_MarketGridRecalcWhatIf(benchmark::State& state)
{
    TMarketView grid;
    FortyRunners(grid);
    for (int i = 0; i < 20; ++i)
        grid.AppendWhatIfBet(grid.GetItem((i * 3) % 40)->ContenderId(), 2.0 + i * 0.5, 10 + i,
            i % 3 == 0 ? btLay : btBack);
    for (auto _ : state) {
        grid.RecalcWhatIfData();
        benchmark::DoNotOptimize(grid.WhatIfResults().size());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MarketGridRecalcWhatIf);

// The forty rows sorted by price, the order flipping each item so every
// sort moves the rows.
void BM_MarketGridSortItems(benchmark::State& state)
{
    TMarketView grid;
    FortyRunners(grid);
    grid.SortField = sfBackOdds;
    for (auto _ : state) {
        grid.SortOrder = grid.SortOrder == soAsc ? soDesc : soAsc;
        grid.SortItems();
        benchmark::DoNotOptimize(grid.GetItem(0));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MarketGridSortItems);

// The favourite numbers of the forty rows.
void BM_MarketGridUpdateFavNumbers(benchmark::State& state)
{
    TMarketView grid;
    FortyRunners(grid);
    grid.SetShowJointCoFavs(true);
    for (auto _ : state) {
        grid.UpdateFavNumbers();
        benchmark::DoNotOptimize(grid.GetItem(0)->FavNumber());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MarketGridUpdateFavNumbers);

} // namespace
