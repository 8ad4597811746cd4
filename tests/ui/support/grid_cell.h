#pragma once

#include <ui/trading/market_grid.h>

#include <QRect>

// A grid cell's rectangle in the grid's viewport, without the borders it
// shares with the cells right of and below it: the row's own rectangle across
// the column.
inline QRect GridCellRect(const TMarketView& grid, int col, int row)
{
    int x = 0;
    int width = 0;
    grid.GetColumnInfo(col, x, width);
    const QRect line = grid.RowRect(row);
    return QRect(x - grid.GetScrollPos().x(), line.top(), width, line.height() - 1);
}
