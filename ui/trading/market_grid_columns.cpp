/*
 * Builds the market grid's list of columns and divides the grid's width among them. RebuildColumns
 * fills FColumns from left to right according to the view settings, then scales the widths for the
 * screen. A column is known elsewhere by its position in that list, so the lookups, the geometry
 * and the price query hold for the list as last rebuilt. How a column stretches is not stored:
 * Sizing derives it from the two widths each time GetColInfo lays out the row.
 */
#include <ui/trading/market_grid_columns.h>

#include <model/contender.h>
#include <model/exception.h>
#include <ui/controls/dpi_utils.h>
#include <ui/trading/market_grid.h>

#include <QtMath>

#include <QPainter>

TColumnSizing ColumnSizing(int minWidth, int maxWidth)
{
    // Pairs that fall through to the exception are a minimum of 0 or below, and a maximum from 0
    // up to just under the minimum, such as 49 and 0.
    if (minWidth > 0) {
        if (minWidth == maxWidth)
            return csFixed;
        if (minWidth < maxWidth)
            return csSizable;
        if (maxWidth < 0)
            return csFill;
    }
    throw Exception(QString::fromLatin1(UnknownColumnTypeText));
}

TCustomColumn::TCustomColumn(TMarketView* marketView)
    : FMarketView(marketView)
{
}

TCustomColumn::~TCustomColumn() = default;

void TCustomColumn::DrawCell(QPainter& canvas, int, TObject*, const QRect& rect)
{
    // The rectangle covers left .. right - 1, so neighbouring cells, one
    // pixel wider than their column, share their border line.
    canvas.drawRect(rect.adjusted(0, 0, -1, -1));
}

TOddsCol::TOddsCol(TMarketView* marketView, int cellIdx, TBidType bidType)
    : TCustomColumn(marketView)
    , FCellIdx(cellIdx)
    , FBidType(bidType)
{
}

TSPBtnCol::TSPBtnCol(TMarketView* marketView, TBidType bidType)
    : TCustomColumn(marketView)
    , FBidType(bidType)
{
}

// ---------------------------------------------------------------------------
// The column list of the grid

void TMarketView::RebuildColumns()
{
    // Destroys the old columns, so a pointer obtained from GetCol must not be kept across a
    // rebuild.
    FColumns.clear();
    const auto add = [this](std::unique_ptr<TCustomColumn> column, int minWidth, int maxWidth) {
        column->FMinWidth = minWidth;
        column->FMaxWidth = maxWidth;
        FColumns.push_back(std::move(column));
    };
    add(std::make_unique<TSelectionCol>(this), 139, -1);
    if (FShowGreenUpCol) {
        const int width = FAdvGreenUpEnabled ? 81 : 64;
        add(std::make_unique<TGreenUpCol>(this), width, width);
    }
    if (FShowLTPCol)
        add(std::make_unique<TLTPCol>(this), 49, 60);
    // The back column next to the middle shows the best back price.
    for (int i = FBackColCount - 1; i >= 0; --i)
        add(std::make_unique<TOddsCol>(this, i, btBack), 49, 60);
    switch (FGridMode) {
    case gmShowWoM:
        add(std::make_unique<TWoMCol>(this), 49, 60);
        break;
    // The starting-price column stands between its two buttons, back on the left and lay on the
    // right; once there is an actual price, both buttons are left out.
    case gmShowBSP: {
        const bool actualSP = HasActualSP();
        if (!actualSP)
            add(std::make_unique<TSPBtnCol>(this, btBack), 41, 60);
        if (FInplayDelay != 0)
            add(std::make_unique<TSPCol>(this), 49, 60);
        else
            add(std::make_unique<TSPCol>(this), 65, 65);
        if (!actualSP)
            add(std::make_unique<TSPBtnCol>(this, btLay), 41, 60);
        break;
    }
    case gmNone:
        add(std::make_unique<TSpaceCol>(this), 7, 7);
        break;
    }
    for (int i = 0; i < FLayColCount; ++i)
        add(std::make_unique<TOddsCol>(this, i, btLay), 49, 60);
    if (FShowVolumeCol)
        add(std::make_unique<TVolumeCol>(this), 49, 60);
    // Derived from the finished list, so the flag cannot disagree with the columns present.
    FSPBtnColAvail = false;
    for (const auto& column : FColumns) {
        // The columns are new on each rebuild, so scaling is applied once and does not build up.
        // Equal widths scale equally, which keeps a fixed column fixed.
        column->FMinWidth = ScaleToScreenDPI(column->FMinWidth);
        // A fill column's maximum stays negative.
        if (column->FMaxWidth > 0)
            column->FMaxWidth = ScaleToScreenDPI(column->FMaxWidth);
        if (dynamic_cast<const TSPBtnCol*>(column.get()))
            FSPBtnColAvail = true;
    }
}

bool TMarketView::HasActualSP() const
{
    // The first row answers for the whole market; an empty grid has no actual price.
    return !FItems.empty() && FItems.front()->ActualSP() > 1;
}

TCustomColumn* TMarketView::GetCol(int col) const
{
    if (col < 0 || col >= ColCount())
        return nullptr;
    return FColumns[static_cast<std::size_t>(col)].get();
}

// The leftmost column of a side: the deepest level shown for back, the best price for lay. With
// three columns a side and just the gap column besides the names, back starts at 1 and lay at 5;
// -1 means the side has no columns.
int TMarketView::GetOddsColStartIndex(TBidType bidType) const
{
    for (int i = 0; i < ColCount(); ++i) {
        const auto* odds
            = dynamic_cast<const TOddsCol*>(FColumns[static_cast<std::size_t>(i)].get());
        if (odds && odds->FBidType == bidType)
            return i;
    }
    return -1;
}

// Searches from the right, so for back it finds the best price and for lay the deepest level.
int TMarketView::GetOddsColEndIndex(TBidType bidType) const
{
    for (int i = ColCount() - 1; i >= 0; --i) {
        const auto* odds
            = dynamic_cast<const TOddsCol*>(FColumns[static_cast<std::size_t>(i)].get());
        if (odds && odds->FBidType == bidType)
            return i;
    }
    return -1;
}

int TMarketView::TotalMinWidth() const
{
    int total = 0;
    for (const auto& column : FColumns)
        total += column->FMinWidth;
    return total;
}

namespace {

// a x b / c to the nearest integer, halves away from zero.
int MulDivRounded(int a, int b, int c)
{
    // The product is formed in 64 bits because two int factors can exceed 32. Division truncates
    // towards zero, so the half is added with the product's sign; c must be positive.
    const qint64 product = static_cast<qint64>(a) * b;
    const qint64 half = c / 2;
    return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}

} // namespace

// Works in two passes: sizable columns grow in proportion to their minimums up to their maximums,
// then fill columns divide what is left. For minimums of 139 (fill), six times 49 (sizable) and 7
// (fixed) in 500 pixels, each sizable column gets 49 x 493 / 433 = 56, and the fill column 500 -
// 343 - 1 = 156.
void TMarketView::GetColInfo(int col, int clientWidth, bool, int& colX, int& colWidth) const
{
    colX = 0;
    colWidth = 0;
    if (col < 0 || col >= ColCount())
        return;
    int minTotal = 0;
    int stretchMin = 0; // the minimums of the sizable and fill columns
    int fillCount = 0;
    for (const auto& column : FColumns) {
        minTotal += column->FMinWidth;
        const TColumnSizing sizing = column->Sizing();
        if (sizing != csFixed)
            stretchMin += column->FMinWidth;
        if (sizing == csFill)
            ++fillCount;
    }
    // Without spare width each column keeps its minimum, and the row may run past the client's
    // right edge.
    if (minTotal >= clientWidth) {
        for (int i = 0; i < col; ++i)
            colX += FColumns[static_cast<std::size_t>(i)]->FMinWidth;
        colWidth = FColumns[static_cast<std::size_t>(col)]->FMinWidth;
        return;
    }
    const auto widthOf = [&](const TCustomColumn& column, TColumnSizing sizing) {
        if (sizing == csFixed)
            return column.FMinWidth;
        // The numerator is the client width less the fixed columns. The divisor cannot be 0 here,
        // since a column that is not fixed has added its own positive minimum to it.
        return std::min(
            MulDivRounded(column.FMinWidth, clientWidth + stretchMin - minTotal, stretchMin),
            column.FMaxWidth);
    };
    // The fixed and sizable widths first: the fill columns share the rest.
    int fixedAndSizable = 0;
    for (const auto& column : FColumns) {
        const TColumnSizing sizing = column->Sizing();
        if (sizing != csFill)
            fixedAndSizable += widthOf(*column, sizing);
    }
    const auto finalWidth = [&](const TCustomColumn& column) {
        const TColumnSizing sizing = column.Sizing();
        // The pixel held back leaves room for the last cell's right border, as cells are drawn one
        // pixel wider than their column. Rounding up in the other columns cannot push a fill
        // column below its minimum.
        if (sizing == csFill)
            return std::max((clientWidth - fixedAndSizable - 1) / fillCount, column.FMinWidth);
        return widthOf(column, sizing);
    };
    for (int i = 0; i < col; ++i)
        colX += finalWidth(*FColumns[static_cast<std::size_t>(i)]);
    colWidth = finalWidth(*FColumns[static_cast<std::size_t>(col)]);
}

void TMarketView::GetColumnInfo(int col, int& colX, int& colWidth) const
{
    GetColInfo(col, viewport()->width(), FInplayDelay != 0, colX, colWidth);
}

// Gives 0 for a column that is not a price column, a row out of range or a level without a price,
// so callers can test for 0.
double TMarketView::GetCellOdds(int col, int row) const
{
    const auto* odds = dynamic_cast<const TOddsCol*>(GetCol(col));
    if (!odds || row < 0 || row >= ItemCount())
        return 0;
    const TContender& contender = *FItems[static_cast<std::size_t>(row)];
    double price = 0;
    // Filled by the lookup along with the price, but not passed on.
    double amount = 0;
    // Back levels run from the lowest price to the best, lay levels from the best.
    const bool found = odds->FBidType == btBack
        ? contender.GetBackPriceItem(contender.BackItemCount() - odds->FCellIdx - 1, price, amount)
        : contender.GetLayPriceItem(odds->FCellIdx, price, amount);
    return found ? price : 0;
}
