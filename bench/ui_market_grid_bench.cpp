#include <ui/trading/market_grid.h>

#include <benchmark/benchmark.h>

#include <QPoint>

// The market grid lays its columns out and finds the cell under the mouse at
// every mouse move: both must stay well inside a microsecond for a grid of
// twelve columns.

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

} // namespace
