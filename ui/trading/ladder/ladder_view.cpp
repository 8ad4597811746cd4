/*
 * Holds the ladder control's state and converts between prices, rows and pixels. Prices are
 * matched by a key in hundredths, and a price with several bets stacked on it makes its row
 * several sub-rows tall. RebuildRowInfo condenses the stacked bets into sorted bounds, which the
 * row and sub-row conversions search, so the bounds must be rebuilt after the bets change. Setters
 * ignore an unchanged value; the others repaint, after refreshing sizes or scroll range where the
 * option affects them. LookChanged compares a hash of the displayed data with the previous one.
 */
#include <ui/trading/ladder/ladder_view.h>

#include <market/price_history.h>
#include <model/betting_math.h>
#include <model/exception.h>
#include <ui/trading/market_grid_cells.h>

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The exchange ladder with each price's key, highest price first.
struct TStdLadder {
    std::vector<double> Odds;
    std::vector<std::int32_t> Keys;
};

// Built on the first call and constant from then on. Both lists run in parallel, so one index
// serves as the row number in either.
const TStdLadder& StdLadder()
{
    static const TStdLadder ladder = [] {
        TStdLadder result;
        // Steps upward from 1.01 and is reversed afterwards, since row 0 is the highest price. The
        // tolerant comparison lets 1000 in even when the steps have gathered a tiny rounding
        // error.
        for (double odds = 1.01; CompareDouble(odds, 1000) <= 0; odds = GetNextOdds(false, odds))
            result.Odds.push_back(odds);
        std::reverse(result.Odds.begin(), result.Odds.end());
        result.Keys.reserve(result.Odds.size());
        // The key always exists here: these prices give keys from 101 to 100000.
        for (const double odds : result.Odds)
            result.Keys.push_back(*LadderOddsKey(odds));
        return result;
    }();
    return ladder;
}

// The item holding the key, or where it would go.
template <class TItems> auto FindKey(TItems& items, std::int32_t key)
{
    // A binary search, so the items must be sorted by rising key. It returns the first item not
    // below the key, which may be the end or another price; callers compare the key before they
    // use the item.
    return std::lower_bound(items.begin(), items.end(), key,
        [](const auto& item, std::int32_t wanted) { return item.Odds < wanted; });
}

// The marked prices a new ladder starts with: where the tick size changes.
constexpr double TickBandPrices[] = {2, 3, 4, 6, 10, 20, 30, 50, 100};

} // namespace

const std::vector<double>& StdLadderOdds()
{
    return StdLadder().Odds;
}

int StdLadderRowCount()
{
    return static_cast<int>(StdLadder().Odds.size());
}

// Rounding absorbs the error of binary fractions, so prices that differ only by such an error
// share a key and can be compared exactly.
std::optional<std::int32_t> LadderOddsKey(double odds)
{
    const double hundredths = std::round(odds * 100);
    // A NaN, an infinity or a price beyond the key's range has no key:
    // converting it would be undefined.
    if (!(std::fabs(hundredths) <= std::numeric_limits<std::int32_t>::max()))
        return std::nullopt;
    return static_cast<std::int32_t>(hundredths);
}

// A price without a key or without an item reads as 0.
double TLadderView::TPriceItems::Get(double odds) const
{
    const auto key = LadderOddsKey(odds);
    if (!key)
        return 0;
    const auto it = FindKey(FItems, *key);
    return it != FItems.end() && it->Odds == *key ? it->Amount : 0;
}

void TLadderView::TPriceItems::Set(double odds, double value)
{
    // Zero, negative and NaN values are ignored, so an amount already stored stays; this method
    // cannot remove one.
    if (!(value > 0))
        return;
    const auto key = LadderOddsKey(odds);
    if (!key)
        throw Exception(QString::fromLatin1(SInvalidOdds));
    // Inserting at the position found keeps the items sorted, which the search relies on.
    const auto it = FindKey(FItems, *key);
    if (it != FItems.end() && it->Odds == *key)
        it->Amount = value;
    else
        FItems.insert(it, TPriceItem {*key, value});
}

TLadderView::TLadderView(QWidget* parent)
    : TCustomScrollControl(parent)
    , FRowCount(StdLadderRowCount())
{
    // No frame, so the client width is the columns and the vertical bar.
    setFrameShape(QFrame::NoFrame);
    // A right click is a bet action here, never a menu.
    setContextMenuPolicy(Qt::PreventContextMenu);
    resize(282, 400);
    for (const double odds : TickBandPrices)
        SetHighlightedOdds(odds, true);
    // Both measure with the current font, and changeEvent repeats them when the font changes.
    UpdateRowHeight();
    UpdateLadderWidth();
}

TLadderView::~TLadderView() = default;

void TLadderView::Repaint()
{
    // The cells are drawn on the scroll area's viewport, not on the control itself. update() only
    // queues a paint, so several setters called in a row can share one.
    viewport()->update();
}

void TLadderView::SetVertCellPadding(int value)
{
    if (FVertCellPadding == value)
        return;
    FVertCellPadding = value;
    UpdateRowHeight();
    Repaint();
}

void TLadderView::SetHorzCellPadding(int value)
{
    if (FHorzCellPadding == value)
        return;
    FHorzCellPadding = value;
    UpdateLadderWidth();
    Repaint();
}

void TLadderView::SetShowTradedColumn(bool value)
{
    if (FShowTradedColumn == value)
        return;
    FShowTradedColumn = value;
    UpdateLadderWidth();
    Repaint();
}

void TLadderView::SetSeparatePLColumn(bool value)
{
    if (FSeparatePLColumn == value)
        return;
    FSeparatePLColumn = value;
    UpdateLadderWidth();
    Repaint();
}

void TLadderView::SetShowChart(bool value)
{
    if (FShowChart == value)
        return;
    FShowChart = value;
    UpdateLadderWidth();
    Repaint();
}

void TLadderView::SetChartWidth(int value)
{
    if (FChartWidth == value)
        return;
    FChartWidth = value;
    UpdateLadderWidth();
    Repaint();
}

void TLadderView::SetAdvGreenUpEnabled(bool value)
{
    if (FAdvGreenUpEnabled == value)
        return;
    FAdvGreenUpEnabled = value;
    // The button follows the pointer only while the option is on.
    viewport()->setMouseTracking(value);
    FPrevMouseCell = QPoint(-1, -1);
    UpdateLadderWidth();
    Repaint();
}

void TLadderView::SetAH(bool value)
{
    if (FAH == value)
        return;
    FAH = value;
    // Must precede the scroll bar update, because the row bounds and the content height are
    // computed from the row count.
    FRowCount = FAH ? AHLadderRowCount : StdLadderRowCount();
    // Rebuilds the row information too: the stacked prices fall on other rows.
    UpdateScrollBars();
    Repaint();
}

void TLadderView::SetProfitLossType(TProfitLossType value)
{
    if (FProfitLossType == value)
        return;
    FProfitLossType = value;
    // The cached amounts belong to the old type; without this GetPLColumnValue would go on
    // returning them.
    ClearPLColumnData();
    Repaint();
}

namespace {

// Stores a value that only needs a repaint; false when it was unchanged.
template <class T> bool Assign(T& field, const T& value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace

void TLadderView::SetRelativeTradedVolume(bool value)
{
    if (Assign(FRelativeTradedVolume, value))
        Repaint();
}

void TLadderView::SetReverseLadder(bool value)
{
    if (Assign(FReverseLadder, value))
        Repaint();
}

void TLadderView::SetBackColor(TColor value)
{
    if (Assign(FBackColor, value))
        Repaint();
}

void TLadderView::SetLayColor(TColor value)
{
    if (Assign(FLayColor, value))
        Repaint();
}

void TLadderView::SetBestPricesBackColor(TColor value)
{
    if (Assign(FBestPricesBackColor, value))
        Repaint();
}

void TLadderView::SetBestPricesLayColor(TColor value)
{
    if (Assign(FBestPricesLayColor, value))
        Repaint();
}

void TLadderView::SetPendingBetColor(TColor value)
{
    if (Assign(FPendingBetColor, value))
        Repaint();
}

void TLadderView::SetStopLossColor(TColor value)
{
    if (Assign(FStopLossColor, value))
        Repaint();
}

void TLadderView::SetVolumeColor(TColor value)
{
    if (Assign(FVolumeColor, value))
        Repaint();
}

void TLadderView::SetNetPL(bool value)
{
    if (Assign(FNetPL, value))
        Repaint();
}

void TLadderView::SetCommission(double value)
{
    if (Assign(FCommission, value))
        Repaint();
}

void TLadderView::SetCommissionDiscount(double value)
{
    if (Assign(FCommissionDiscount, value))
        Repaint();
}

void TLadderView::SetAvailAmntsMode(TAvailAmntsMode value)
{
    if (Assign(FAvailAmntsMode, value))
        Repaint();
}

void TLadderView::SetLineChart(bool value)
{
    if (Assign(FLineChart, value))
        Repaint();
}

void TLadderView::SetCrossoverColor(TColor value)
{
    if (Assign(FCrossoverColor, value))
        Repaint();
}

void TLadderView::SetSuspended(bool value)
{
    if (Assign(FSuspended, value))
        Repaint();
}

void TLadderView::SetUnavailable(bool value)
{
    if (Assign(FUnavailable, value))
        Repaint();
}

void TLadderView::SetDarkMode(bool value)
{
    if (Assign(FDarkMode, value))
        Repaint();
}

// Marks are kept as an amount of 1 in a price list, so an unmarked price reads as 0.
bool TLadderView::GetHighlightedOdds(double odds) const
{
    return CompareDouble(FHighlightedOdds.Get(odds), 0) > 0;
}

void TLadderView::SetHighlightedOdds(double odds, bool)
{
    // Any write marks the price.
    FHighlightedOdds.Set(odds, 1);
}

// Caches per price key, so the handler is asked once for a price until the cache is cleared. An
// empty answer is cached as well, but the lack of a handler is not: one that is set later gets
// asked.
std::optional<double> TLadderView::GetPLColumnValue(double odds)
{
    const auto key = LadderOddsKey(odds);
    if (!key)
        return std::nullopt;
    if (const auto it = FPLColumnData.find(*key); it != FPLColumnData.end())
        return it->second;
    if (!OnGetPLColumnData)
        return std::nullopt;
    std::optional<double> amount;
    OnGetPLColumnData(this, odds, amount);
    FPLColumnData.emplace(*key, amount);
    return amount;
}

void TLadderView::UpdateRowInfoList()
{
    RebuildRowInfo();
}

// Counts for each price how many of the three bet lists of each side hold it. A lay stake, a
// pending lay and a back stop loss at 2.5 give 2 lay sub-rows and 1 back sub-row. It is const
// because GetContentHeight calls it, and it writes only data derived from the bets.
void TLadderView::RebuildRowInfo() const
{
    FRowInfoList.clear();
    const auto count = [this](const TPriceItems& items, std::int32_t TRowInfo::*side) {
        for (const TPriceItem& item : items.Items()) {
            if (!(item.Amount > 0))
                continue;
            // New prices go in at the position found, which keeps the list in the rising order
            // that later searches and UpdateRowBounds need.
            auto it = FindKey(FRowInfoList, item.Odds);
            if (it == FRowInfoList.end() || it->Odds != item.Odds)
                it = FRowInfoList.insert(it, TRowInfo {item.Odds, 0, 0});
            ++((*it).*side);
        }
    };
    count(FLayStakes, &TRowInfo::LaySubRowCount);
    count(FLayPendingBets, &TRowInfo::LaySubRowCount);
    count(FLayStopLosses, &TRowInfo::LaySubRowCount);
    count(FBackStakes, &TRowInfo::BackSubRowCount);
    count(FBackPendingBets, &TRowInfo::BackSubRowCount);
    count(FBackStopLosses, &TRowInfo::BackSubRowCount);
    for (TRowInfo& info : FRowInfoList) {
        // A price with bets on one side only still has one sub-row on the other.
        info.LaySubRowCount = std::max(info.LaySubRowCount, 1);
        info.BackSubRowCount = std::max(info.BackSubRowCount, 1);
    }
    UpdateRowBounds();
}

// Fills two parallel lists: from row FRowBoundRows[i] down, FRowBoundExtra[i] sub-rows have been
// added in total. Prices at rows 10 and 20 with 3 and 2 sub-rows give the rows 11 and 21 and the
// sums 2 and 3. Walking from the highest price down makes the rows come out in rising order.
void TLadderView::UpdateRowBounds() const
{
    FRowBoundRows.clear();
    FRowBoundExtra.clear();
    const std::vector<std::int32_t>& stdKeys = StdLadder().Keys;
    int extra = 0;
    for (auto it = FRowInfoList.rbegin(); it != FRowInfoList.rend(); ++it) {
        // The first row whose price is below this one; it and every row
        // under it start the stacked price's extra sub-rows later.
        int below = 0;
        if (FAH) {
            // A key of 99990 is row 10 here, so the row below it is 100001 - 99990 = 11. The
            // 64-bit arithmetic keeps extreme keys from overflowing, and the clamp brings prices
            // off the ladder to its first row or just past its last.
            below = static_cast<int>(
                std::clamp<std::int64_t>(std::int64_t {100001} - it->Odds, 0, FRowCount));
        } else {
            // Keys fall from row to row, so the rows at or above the price form a prefix whose
            // length is the wanted row. This also holds for a price between two steps.
            below = static_cast<int>(
                std::partition_point(stdKeys.begin(), stdKeys.end(),
                    [key = it->Odds](std::int32_t rowKey) { return rowKey >= key; })
                - stdKeys.begin());
        }
        extra += std::max(it->LaySubRowCount, it->BackSubRowCount) - 1;
        FRowBoundRows.push_back(below);
        FRowBoundExtra.push_back(extra);
    }
}

void TLadderView::UpdateTotalAndMaxTraded()
{
    // Summed afresh on each call, so the figures are only as current as the last call after a
    // change of the volumes.
    FInternalTotalTraded = 0;
    FInternalMaxTraded = 0;
    for (const TPriceItem& item : FTradedVolumes.Items()) {
        if (item.Amount > FInternalMaxTraded)
            FInternalMaxTraded = item.Amount;
        FInternalTotalTraded += item.Amount;
    }
}

double TLadderView::GetOddsByRow(int row) const
{
    // 0 is no price on either ladder, so callers can tell a row outside it.
    if (row < 0 || row >= FRowCount)
        return 0;
    // The nearest double to 1000 - row x 0.01, without the subtraction's error.
    if (FAH)
        return (100000 - row) / 100.0;
    return StdLadder().Odds[static_cast<std::size_t>(row)];
}

int TLadderView::GetRowByOdds(double odds) const
{
    if (FAH) {
        // A price outside 1.01 to 1000 has no row, so callers never draw or
        // scroll to a row beyond the ladder.
        const auto key = LadderOddsKey(odds);
        if (!key || *key < 101 || *key > 100000)
            return -1;
        return 100000 - *key;
    }
    const std::vector<double>& table = StdLadder().Odds;
    // The table falls, so the rows above the price are a prefix.
    const auto it = std::partition_point(table.begin(), table.end(),
        [odds](double rowOdds) { return CompareDouble(rowOdds, odds) > 0; });
    // The search ends at the first row not above the price, which may be a lower one; a price
    // between two steps has no row.
    if (it == table.end() || CompareDouble(*it, odds) != 0)
        return -1;
    return static_cast<int>(it - table.begin());
}

int TLadderView::GetRowSubRowCount(int row) const
{
    if (FRowInfoList.empty() || row < 0 || row >= FRowCount)
        return 1;
    const std::int32_t key = FAH ? 100000 - row : StdLadder().Keys[static_cast<std::size_t>(row)];
    const auto it = FindKey(FRowInfoList, key);
    if (it == FRowInfoList.end() || it->Odds != key)
        return 1;
    // Both sides share the row, so the side with more bets sets its height.
    return std::max(it->LaySubRowCount, it->BackSubRowCount);
}

// Looks up the last bound at or above the row. With bounds at rows 11 and 21 and sums 2 and 3, row
// 10 gives 0, row 11 gives 2 and row 30 gives 3.
int TLadderView::ExtraSubRowsAbove(int row) const
{
    const auto it = std::upper_bound(FRowBoundRows.begin(), FRowBoundRows.end(), row);
    return it == FRowBoundRows.begin()
        ? 0
        : FRowBoundExtra[static_cast<std::size_t>(it - FRowBoundRows.begin() - 1)];
}

// Gives the row's first sub-row: with the same bounds row 11 starts at sub-row 13.
int TLadderView::RowToGlobalSubRow(int row) const
{
    return row + ExtraSubRowsAbove(row);
}

int TLadderView::GetTotalSubRowCount() const
{
    return FRowCount + (FRowBoundExtra.empty() ? 0 : FRowBoundExtra.back());
}

int TLadderView::GlobalSubRowToRow(int subRow) const
{
    if (subRow < 0 || FRowCount <= 0)
        return -1;
    // The last row starting at or above the sub-row holds it, unless the
    // sub-row falls past that row's end (below a stacked off-ladder price).
    int low = 0;
    // Extra sub-rows only push rows down, so the wanted row is never greater than the sub-row's
    // own number.
    int high = std::min(subRow, FRowCount - 1);
    // Bets at a price above the ladder's top push even row 0 down; the sub-rows before it belong
    // to no row.
    if (RowToGlobalSubRow(low) > subRow)
        return -1;
    while (low < high) {
        // Rounded up on purpose: with two rows left, rounding down would pick low again and the
        // loop would not end.
        const int middle = low + (high - low + 1) / 2;
        if (RowToGlobalSubRow(middle) <= subRow)
            low = middle;
        else
            high = middle - 1;
    }
    return subRow < RowToGlobalSubRow(low) + GetRowSubRowCount(low) ? low : -1;
}

int TLadderView::GlobalSubRowToLocalSubRow(int subRow) const
{
    const int row = GlobalSubRowToRow(subRow);
    return row < 0 ? -1 : subRow - RowToGlobalSubRow(row);
}

int TLadderView::TopVisibleRow() const
{
    // The scroll position counts scroll units, so it is turned into pixels first and then into
    // sub-rows.
    return GlobalSubRowToRow(FyCurrentScroll * GetVertScrollUnit() / FRowHeight);
}

int TLadderView::BottomVisibleRow() const
{
    const int top = FyCurrentScroll * GetVertScrollUnit();
    // Subtracting 1 gives the last pixel still visible. The limit to the last sub-row covers a
    // viewport taller than the ladder.
    return GlobalSubRowToRow(
        std::min((top + viewport()->height() - 1) / FRowHeight, GetTotalSubRowCount() - 1));
}

// Row height and column widths are measured with this font, so bold or italic set on the control
// does not change them.
QFont TLadderView::PlainFont() const
{
    QFont plain = font();
    plain.setWeight(QFont::Normal);
    plain.setStyle(QFont::StyleNormal);
    plain.setUnderline(false);
    plain.setStrikeOut(false);
    return plain;
}

void TLadderView::UpdateRowHeight()
{
    // At least 1, even with negative padding, because the visible rows are found by dividing by
    // it.
    FRowHeight = std::max(QFontMetrics(PlainFont()).height() + 2 * FVertCellPadding, 1);
    UpdateScrollBars();
}

// Column -1 is the side chart. Hidden columns have width 0, so sums over a range of columns need
// no check of the options.
int TLadderView::GetColWidth(int col) const
{
    const bool shown = (col == -1 && FShowChart) || (col >= 0 && col <= 4)
        || (col == 5 && FSeparatePLColumn) || (col == 6 && FShowTradedColumn);
    if (!shown)
        return 0;
    // The width of five digits changes only with the font; measuring it for
    // every cell of every paint would cost more than the drawing.
    if (FTextWidth1 == 0 || FTextWidth1Cnt > 1000) {
        // 0 stands for not yet measured, which changeEvent restores for a new font; the counter
        // forces a new measurement now and then as well.
        FTextWidth1 = QFontMetrics(PlainFont()).horizontalAdvance(QStringLiteral("44444"));
        FTextWidth1Cnt = 0;
    }
    ++FTextWidth1Cnt;
    const int width = FTextWidth1 + 2 * FHorzCellPadding;
    // FChartWidth counts columns, not pixels: a value of 3 makes the chart as wide as three plain
    // columns.
    if (col == -1)
        return (width + 1) * FChartWidth;
    // Without a column of its own, profit and loss is shown in column 4, which then needs the room
    // for the button.
    const int plColumn = FSeparatePLColumn ? 5 : 4;
    // The extra pixels hold the advanced green-up button.
    if (col == plColumn && FAdvGreenUpEnabled)
        return width + 18;
    return width + 1;
}

void TLadderView::UpdateLadderWidth()
{
    // Starts at 1 because GetCellRect makes each cell one pixel wider than its column, and the
    // last one needs that pixel too.
    int clientWidth = 1;
    for (int col = -1; col <= 6; ++col)
        clientWidth += GetColWidth(col);
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    setFixedWidth(clientWidth + bar + 2 * frameWidth());
    UpdateScrollBars();
}

// The rectangle is in viewport coordinates, with the scroll offsets taken off. The extra pixel to
// the right and below makes neighbouring cells share an edge.
QRect TLadderView::GetCellRect(int col, int row) const
{
    int left = 0;
    for (int c = -1; c < col; ++c)
        left += GetColWidth(c);
    left -= FxCurrentScroll * GetHorzScrollUnit();
    const int top = RowToGlobalSubRow(row) * FRowHeight - FyCurrentScroll * GetVertScrollUnit();
    return {left, top, GetColWidth(col) + 1, GetRowSubRowCount(row) * FRowHeight + 1};
}

int TLadderView::GetContentWidth() const
{
    return width() - style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
}

int TLadderView::GetContentHeight() const
{
    // The height depends on how the bets are stacked, so the row information is brought up to date
    // before the sub-rows are counted.
    RebuildRowInfo();
    // The added pixel is the lower edge of the last cell. The product is formed in 64 bits and
    // then limited to what an int can hold.
    const std::int64_t height = std::int64_t {GetTotalSubRowCount()} * FRowHeight + 1;
    return static_cast<int>(std::min<std::int64_t>(height, std::numeric_limits<int>::max()));
}

void TLadderView::ScrollToGlobalSubRow(int globalSubRow)
{
    // The division rounds down, so for a valid sub-row the view never scrolls past its upper edge.
    const std::int64_t position = std::int64_t {globalSubRow} * FRowHeight / GetVertScrollUnit();
    // The bar bounds the position and reports the move, which the base
    // control clamps, stores and repaints.
    verticalScrollBar()->setSliderPosition(static_cast<int>(std::clamp<std::int64_t>(
        position, std::numeric_limits<int>::min(), std::numeric_limits<int>::max())));
}

void TLadderView::changeEvent(QEvent* event)
{
    TCustomScrollControl::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // Dropped before the widths are computed, or GetColWidth would go on using the old font's
        // measurement.
        FTextWidth1 = 0;
        UpdateRowHeight();
        UpdateLadderWidth();
    }
}

// Stores the new key at once, so a change is reported a single time: a caller that ignores a true
// result will not hear of it again.
bool TLadderView::LookChanged()
{
    const std::size_t key = LookKey();
    const bool changed = key != FLookKey;
    FLookKey = key;
    return changed;
}

// Covers the price lists, the highlight, the state flags, the scroll position and the identity of
// the runner. Colours and display options are left out, as their setters repaint by themselves.
std::size_t TLadderView::LookKey()
{
    TLookHash hash;
    for (const TPriceItems* items : {&FBackAmounts, &FLayAmounts, &FBackStakes, &FLayStakes, &FBackPendingBets,
             &FLayPendingBets, &FBackStopLosses, &FLayStopLosses, &FTradedVolumes, &FHighlightedOdds}) {
        // The length goes in ahead of the items, so an item that moves from one list to the next
        // still changes the hash.
        hash.Add(items->Items().size());
        for (const TPriceItem& item : items->Items())
            hash.Add(item.Odds).Add(item.Amount);
    }
    hash.Add(FHighlightOdds).Add(FHighlightAmount).Add(FHighlightColor).Add(FOutcome).Add(FSuspended)
        .Add(FUnavailable).Add(FxCurrentScroll).Add(FyCurrentScroll).Add(FExchangeId).Add(FMarketId)
        .Add(FSelectionId).Add(FHandicap);
    if (FShowChart) {
        const auto event = FindEventPriceData(FExchangeId, FMarketId);
        if (!FChartLook)
            FChartLook = std::make_unique<TChartLook>();
        // With no price data for the runner the chart's key is taken from a null pointer.
        hash.Add(FChartLook->Key(event ? event->FindPriceData(FSelectionId, FHandicap) : nullptr));
    }
    if (FProfitLossType != plNone && FRowCount > 0) {
        // Only the visible rows and one more on each side are hashed, because a value not yet
        // cached calls the handler. The bounds also turn a -1 for no row into a valid one.
        const int first = std::max(TopVisibleRow() - 1, 0);
        const int last = std::min(BottomVisibleRow() + 1, FRowCount - 1);
        for (int row = first; row <= last; ++row) {
            const std::optional<double> value = GetPLColumnValue(GetOddsByRow(row));
            // The flag goes in separately, so that no amount and an amount of 0 differ.
            hash.Add(value.has_value()).Add(value.value_or(0));
        }
    }
    return hash.Value();
}
