/*
 * Paints the ladder view from the state its class holds. DrawContent works out the bar scale, the
 * rows in view and the fonts, then lays down the background and grid, the cells column by column,
 * the optional side chart and last the notices, so later steps cover earlier ones. The bar limits
 * and the three fonts are members that the cell methods read, so those methods rely on DrawContent
 * having run first in the same paint. FPaintFont tracks which member font the painter holds and
 * has to change together with it. Cell helpers leave the pen changed, so code that needs the grid
 * pen sets it again.
 */
#include <ui/trading/ladder/ladder_cells.h>
#include <ui/trading/ladder/ladder_view.h>

#include <ui/controls/color_helpers.h>
#include <ui/controls/paint_utils.h>
#include <ui/trading/green_up_button.h>

#include <market/price_history.h>
#include <model/betting_math.h>
#include <model/translation.h>

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace {

// The width of the advanced green-up button at the right of a P/L cell.
constexpr int GreenUpButtonWidth = 17;

// A box with the grid pen as its border, covering the rectangle's pixels.
void FillBox(QPainter& painter, const QRect& box, TColor fill)
{
    // The border colour is read from the painter's pen at the moment of the call, so the caller
    // must have set the grid pen. After CentredText the pen holds a text colour instead.
    DrawBox(painter, box, ToQColor(fill), painter.pen().color());
}

// Leaves the pen in the text's colour; nothing is saved or restored here.
void CentredText(QPainter& painter, const QRect& rect, const QString& text, TColor color)
{
    painter.setPen(ToQColor(color));
    DrawTextCopy(painter, rect, Qt::AlignCenter, text);
}

// Centred text partly over a bar: each part takes the colour that reads on
// what lies under it.
void TextOverBar(QPainter& painter, const QRect& rect, const QString& text, TColor background,
    const QRect& bar, TColor barColor)
{
    // Without a bar one plain draw is enough, and the cost of saving the painter and clipping is
    // avoided. A bar of length 0 also ends up here.
    if (bar.isEmpty()) {
        CentredText(painter, rect, text, LadderTextColor(background));
        return;
    }
    painter.save();
    // The same text is drawn twice at the same place, once clipped to the part outside the bar and
    // once to the bar. A letter cut by the bar's edge so gets one colour on either side, with no
    // need to measure the text.
    QRegion rest(rect);
    rest -= bar;
    painter.setClipRegion(rest);
    CentredText(painter, rect, text, LadderTextColor(background));
    painter.setClipRect(bar);
    CentredText(painter, rect, text, LadderTextColor(barColor));
    painter.restore();
}

// A notice in red with a thin halo of the colour that stands out from red,
// so that it reads over every column of either look.
void HaloText(QPainter& painter, const QRect& rect, int flags, const QString& text)
{
    painter.setPen(ToQColor(LadderTextColor(clRed)));
    // Eight copies, each shifted by one pixel, form the halo. The red text has to come after them,
    // or they would cover it.
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            if (dx != 0 || dy != 0)
                painter.drawText(rect.translated(dx, dy), flags, text);
    painter.setPen(ToQColor(clRed));
    painter.drawText(rect, flags, text);
}

} // namespace

// Reversing the ladder swaps the colours of columns 1 and 3 but not their data: DrawAmount still
// takes back amounts for column 1.
TColor TLadderView::ColumnColor(int col) const
{
    switch (col) {
    case 1: return FReverseLadder ? FLayColor : FBackColor;
    case 2: return LadderColors(FDarkMode).PriceBackground;
    case 3: return FReverseLadder ? FBackColor : FLayColor;
    default: return LadderColors(FDarkMode).Background;
    }
}

void TLadderView::DrawContent(QPainter& painter, int, int)
{
    // The scale is taken once per paint over all amounts, not just the visible ones, so a bar
    // keeps its length while the ladder scrolls. DrawAmount reads it from the four members set
    // below.
    const TLadderBarScale scale
        = LadderBarScale(FBackAmounts.Items(), FLayAmounts.Items(), FAvailAmntsMode);
    FMaxBackAmt = scale.MaxBackAmt;
    FMaxLayAmt = scale.MaxLayAmt;
    FMinBackOdds = scale.MinBackOdds;
    FMaxLayOdds = scale.MaxLayOdds;

    // This check also protects the divisions by FRowHeight that follow.
    const int total = GetTotalSubRowCount();
    if (total <= 0 || FRowHeight <= 0)
        return;
    const int clientHeight = viewport()->height();
    // The first sub-row in view: the scroll position times its unit gives pixels, and the row
    // height turns them into sub-rows. With a position of 6, a unit of 10 and a height of 20 it is
    // 60 / 20 = 3.
    const int s0 = FyCurrentScroll * GetVertScrollUnit() / FRowHeight;
    // One more than fits, for a sub-row cut by the bottom edge. With s0 = 3, a height of 205 and
    // rows of 20 this is 3 + 10 + 1 = 14, unless the ladder ends earlier.
    const int s1 = std::min(total - 1, s0 + clientHeight / FRowHeight + 1);
    // Starts one sub-row early. A negative answer from GlobalSubRowToRow becomes row 0 here and
    // the last row of the ladder below.
    const int firstRow = std::max(GlobalSubRowToRow(std::max(0, s0 - 1)), 0);
    const int lastRow = GlobalSubRowToRow(s1) < 0 ? FRowCount - 1 : GlobalSubRowToRow(s1);

    FCellFont = PlainFont();
    FBoldFont = FCellFont;
    FBoldFont.setBold(true);
    FUnderlineFont = FCellFont;
    FUnderlineFont.setUnderline(true);
    painter.setFont(FCellFont);
    // The painter's font and this pointer are set as a pair: SetPaintFont trusts the pointer and
    // would otherwise skip a change that is needed.
    FPaintFont = &FCellFont;
    DrawBackground(painter, firstRow, lastRow);
    for (int col = 0; col <= 6; ++col) {
        if (GetColWidth(col) == 0)
            continue;
        // Rows go from the bottom up, so a cell is painted after the one below it. Boxes that
        // DrawBets stacks past the bottom of their own cell therefore stay on top.
        for (int row = lastRow; row >= firstRow; --row) {
            // Column 0 stands in for the whole row, as just the vertical position is tested. It
            // drops the spare rows taken at either end that lie outside the view.
            const QRect r = GetCellRect(0, row);
            if (r.bottom() + 1 >= 0 && r.top() <= clientHeight)
                DrawCell(painter, col, row);
        }
    }
    if (FShowChart)
        DrawSideChart(painter, firstRow, lastRow);
    DrawNotices(painter);
}

// Setting a painter's font resolves it against the device each time (a
// screen look-up and a new font engine): done only when the font changes.
void TLadderView::SetPaintFont(QPainter& painter, const QFont& font)
{
    // Compares addresses, not font contents. Pass the member fonts, not temporaries: a new font at
    // an address already noted would be taken as set.
    if (FPaintFont == &font)
        return;
    painter.setFont(font);
    FPaintFont = &font;
}

void TLadderView::DrawBackground(QPainter& painter, int firstRow, int lastRow)
{
    const QColor grid = ToQColor(LadderColors(FDarkMode).Grid);
    const int clientHeight = viewport()->height();
    // The grid's one-pixel lines, both ends included as the pen draws them,
    // filled: a fill costs less than a stroked line.
    const auto vertical = [&](int x) { painter.fillRect(QRect(x, 0, 1, clientHeight + 1), grid); };
    // Each visible column draws its left line, which is also the right line of the column before
    // it. The last column has no follower, so its right edge is remembered and drawn after the
    // loop.
    int right = 0;
    for (int col = 0; col <= 6; ++col) {
        const int width = GetColWidth(col);
        if (width == 0)
            continue;
        const QRect cell = GetCellRect(col, firstRow);
        painter.fillRect(QRect(cell.left(), 0, width, clientHeight), ToQColor(ColumnColor(col)));
        vertical(cell.left());
        right = cell.left() + width;
    }
    painter.setPen(grid);
    vertical(right);
    const int left = GetCellRect(0, firstRow).left();
    const int clientWidth = viewport()->width();
    const auto horizontal = [&](int y) { painter.fillRect(QRect(left, y, clientWidth - left + 1, 1), grid); };
    for (int row = firstRow; row <= lastRow; ++row)
        horizontal(GetCellRect(0, row).top());
    // The loop drew the top line of each row; the last row still needs its bottom line.
    horizontal(GetCellRect(0, lastRow).bottom());
}

void TLadderView::DrawCell(QPainter& painter, int col, int row)
{
    const QRect cell = GetCellRect(col, row);
    const double odds = GetOddsByRow(row);
    // The previous cell may have left another font, brush or pen behind, so each cell starts by
    // setting all three.
    SetPaintFont(painter, FCellFont);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(ToQColor(LadderColors(FDarkMode).Grid));

    // The fill has to come before the amount, which is drawn over it. DrawAmount works out the
    // same colour again to choose a readable text colour, so the two choices must stay in step.
    if (FAvailAmntsMode == aaHighlightBest) {
        if (col == 1 && FBackAmounts.Get(odds) > 0 && IsBestBackPrice(FBackAmounts.Items(), odds))
            FillBox(painter, cell, FReverseLadder ? FBestPricesLayColor : FBestPricesBackColor);
        if (col == 3 && FLayAmounts.Get(odds) > 0 && IsBestLayPrice(FLayAmounts.Items(), odds))
            FillBox(painter, cell, FReverseLadder ? FBestPricesBackColor : FBestPricesLayColor);
    }
    switch (col) {
    // The two outer columns show opposite sides. In the normal layout column 0 holds the backs and
    // column 4 the lays; reversing the ladder exchanges them.
    case 0: DrawBets(painter, cell, odds, !FReverseLadder); break;
    case 1:
    case 3: DrawAmount(painter, col, cell, odds); break;
    case 2: DrawPrice(painter, cell, odds); break;
    case 4:
        if (!FSeparatePLColumn)
            DrawProfitLoss(painter, cell, odds);
        // The far side's boxes cover the P/L text of their price.
        DrawBets(painter, cell, odds, FReverseLadder);
        break;
    case 5:
        if (FSeparatePLColumn)
            DrawProfitLoss(painter, cell, odds);
        break;
    case 6:
        if (FShowTradedColumn)
            DrawVolume(painter, cell, odds);
        break;
    default: break;
    }
}

void TLadderView::DrawBets(QPainter& painter, const QRect& cell, double odds, bool backSide)
{
    // The order here is the stacking order from the top of the cell down. A kind without an amount
    // takes no space: with no stake, 5 pending and a stop loss of 3, the pending box sits at the
    // cell's top and the stop loss one row height lower.
    const struct {
        double Value;
        TColor Color;
        bool Underline;
    } bets[] = {
        {backSide ? FBackStakes.Get(odds) : FLayStakes.Get(odds), LadderStakeColor, false},
        {backSide ? FBackPendingBets.Get(odds) : FLayPendingBets.Get(odds), FPendingBetColor, true},
        {backSide ? FBackStopLosses.Get(odds) : FLayStopLosses.Get(odds), FStopLossColor, true},
    };
    const QPen grid(ToQColor(LadderColors(FDarkMode).Grid));
    int y = cell.top();
    for (const auto& bet : bets) {
        if (CompareDouble(bet.Value, 0) <= 0)
            continue;
        // The extra pixel makes the bottom border of one box fall on the top border of the next.
        const QRect box(cell.left(), y, cell.width(), FRowHeight + 1);
        // CentredText left the previous box's text colour in the pen, and FillBox would use it as
        // the border.
        painter.setPen(grid);
        FillBox(painter, box, bet.Color);
        SetPaintFont(painter, bet.Underline ? FUnderlineFont : FCellFont);
        CentredText(painter, box, FormatLadderAmount(bet.Value), LadderTextColor(bet.Color));
        y += FRowHeight;
    }
    SetPaintFont(painter, FCellFont);
}

void TLadderView::DrawAmount(QPainter& painter, int col, const QRect& cell, double odds)
{
    const bool back = col == 1;
    const TColor column = ColumnColor(col);
    const double amount = back ? FBackAmounts.Get(odds) : FLayAmounts.Get(odds);
    if (CompareDouble(amount, 0) > 0) {
        QRect bar;
        TColor barColor = column;
        // Amounts at odds outside the scale's range get their text but no bar.
        const bool inScale = back ? odds >= FMinBackOdds : odds <= FMaxLayOdds;
        const double scale = back ? FMaxBackAmt : FMaxLayAmt;
        if (FAvailAmntsMode != aaHighlightBest && inScale && scale > 0) {
            const TColor bestBack = FReverseLadder ? FBestPricesLayColor : FBestPricesBackColor;
            const TColor bestLay = FReverseLadder ? FBestPricesBackColor : FBestPricesLayColor;
            barColor = back ? bestBack : bestLay;
            if (FAvailAmntsMode == aaShowTransparentBars)
                barColor = TransparentBarColor(barColor, column, amount, scale);
            // Keeps the bar off the grid lines around the cell.
            const QRect inner = cell.adjusted(1, 1, -1, -1);
            const int length = LadderBarLength(amount, scale, inner.width());
            // Back bars grow leftwards from the right edge and lay bars rightwards from the left
            // edge, so both start at the price column between them. With an inner area from x = 1
            // to 40 and a length of 10, a back bar covers 31 to 40.
            bar = back ? QRect(inner.right() + 1 - length, inner.top(), length, inner.height())
                       : QRect(inner.left(), inner.top(), length, inner.height());
            painter.fillRect(bar, ToQColor(barColor));
        }
        // In the highlight mode the best prices' fill is what lies under the text.
        TColor under = column;
        if (FAvailAmntsMode == aaHighlightBest
            && (back ? IsBestBackPrice(FBackAmounts.Items(), odds) : IsBestLayPrice(FLayAmounts.Items(), odds)))
            under = back == !FReverseLadder ? FBestPricesBackColor : FBestPricesLayColor;
        TextOverBar(painter, cell, FormatLadderAmount(amount), under, bar, barColor);
        return;
    }
    // Reached when the cell has no amount of its own, so the highlight's amount never hides a real
    // one. Odds of 1 or less mean that no highlight is set.
    if (FHighlightOdds > 1 && CompareDouble(FHighlightOdds, odds) == 0 && CompareDouble(FHighlightAmount, 0) > 0)
        CentredText(painter, cell, FormatHighlightAmount(FHighlightAmount), LadderTextColor(column));
}

void TLadderView::DrawPrice(QPainter& painter, const QRect& cell, double odds)
{
    TColor textColor = LadderTextColor(ColumnColor(2));
    if (FHighlightOdds > 1 && CompareDouble(FHighlightOdds, odds) == 0) {
        painter.fillRect(QRect(cell.left(), cell.top(), cell.width(), FRowHeight + 1), ToQColor(FHighlightColor));
        textColor = LadderTextColor(FHighlightColor);
    }
    // Comes after the highlight, so on a row that has both, the crossover colour wins for the text
    // while the highlight's fill stays.
    if (GetHighlightedOdds(odds))
        textColor = FCrossoverColor;
    SetPaintFont(painter, FBoldFont);
    CentredText(painter, cell, FormatLadderAmount(odds), textColor);
    SetPaintFont(painter, FCellFont);
}

void TLadderView::DrawProfitLoss(QPainter& painter, const QRect& cell, double odds)
{
    if (FProfitLossType == plNone)
        return;
    const std::optional<double> value = GetPLColumnValue(odds);
    if (!value)
        return;
    QRect box(cell.left(), cell.top(), cell.width(), FRowHeight + 1);
    // Must be taken before the box is narrowed. For a box from x = 0 to 59 the button covers 43 to
    // 59 and the text keeps 0 to 42. The text is centred in that part whether or not the button
    // shows, so it does not jump when the mouse enters.
    const QRect button(box.right() + 1 - GreenUpButtonWidth, box.top(), GreenUpButtonWidth, box.height());
    if (FAdvGreenUpEnabled)
        box.setRight(box.right() - GreenUpButtonWidth);
    const TLadderColors colors = LadderColors(FDarkMode);
    CentredText(painter, box, FormatLadderAmount(*value), *value >= 0 ? colors.Profit : colors.Loss);
    // The last pixel column and line are left out because they are shared with the neighbouring
    // cells; otherwise the mouse on a border could bring up two buttons.
    if (FAdvGreenUpEnabled && cell.adjusted(0, 0, -1, -1).contains(FMousePos)) {
        DrawAdvGreenUpButton(painter, button, false, true, this);
        // The button is drawn by other code with this painter, so font and brush are put back.
        // SetPaintFont would not help: it could find FPaintFont unchanged and do nothing.
        painter.setFont(FCellFont);
        FPaintFont = &FCellFont;
        painter.setBrush(Qt::NoBrush);
    }
}

void TLadderView::DrawVolume(QPainter& painter, const QRect& cell, double odds)
{
    const double volume = FTradedVolumes.Get(odds);
    if (CompareDouble(volume, 0) <= 0)
        return;
    const TColor background = ColumnColor(6);
    QRect bar;
    TColor barColor = background;
    // No bar without a total. The bar then stays empty and TextOverBar draws the text in one
    // colour.
    if (FInternalTotalTraded > 0) {
        const QRect inner = cell.adjusted(1, 1, -1, -1);
        const int length = VolumeBarLength(
            volume, FInternalMaxTraded, FInternalTotalTraded, FRelativeTradedVolume, inner.width());
        if (length > 0) {
            barColor = VolumeBarColor(FVolumeColor, background, volume, FInternalMaxTraded);
            bar = QRect(inner.left(), inner.top(), length, inner.height());
            painter.fillRect(bar, ToQColor(barColor));
        }
    }
    TextOverBar(painter, cell.adjusted(2, 0, 0, 0), FormatTradedVolume(volume), background, bar, barColor);
}

void TLadderView::DrawSideChart(QPainter& painter, int firstRow, int lastRow)
{
    // Column -1 is the side chart. Its cells serve just for the vertical positions, so the chart
    // lines up with the ladder's rows.
    const QRect top = GetCellRect(-1, firstRow);
    const QRect bottom = GetCellRect(-1, lastRow);
    const int right = GetColWidth(-1);
    const QRect area(QPoint(top.left(), top.top()), QPoint(right - 1, bottom.bottom()));
    painter.fillRect(area, ToQColor(LadderColors(FDarkMode).Background));
    DrawPriceHistory(painter, firstRow, lastRow);
    painter.setPen(ToQColor(LadderColors(FDarkMode).Grid));
    painter.setBrush(Qt::NoBrush);
    painter.drawLine(area.left(), area.top(), area.left(), area.bottom());
    // The top and bottom lines close the chart at the ends of the ladder; while it is scrolled in
    // between they are left out.
    if (firstRow == 0)
        painter.drawLine(area.left(), area.top(), area.right(), area.top());
    if (lastRow == FRowCount - 1)
        painter.drawLine(area.left(), area.bottom(), area.right(), area.bottom());
}

void TLadderView::DrawPriceHistory(QPainter& painter, int firstRow, int lastRow)
{
    const auto event = FindEventPriceData(FExchangeId, FMarketId);
    const auto selection = event ? event->FindPriceData(FSelectionId, FHandicap) : nullptr;
    if (!selection)
        return;
    const QColor blue = ToQColor(clBlue);
    const QColor block = ToQColor(LadderTextColor(LadderColors(FDarkMode).Background));
    const QColor rise = ToQColor(LadderRiseColor);
    const QColor fall = ToQColor(clRed);
    painter.save();
    painter.setPen(blue);

    // Prices are walked from newest to oldest, from right to left, two pixels each. With a column
    // 100 wide the newest covers x = 96 to 97 and the next 94 to 95.
    int x = GetColWidth(-1) - 2;
    double keptOdds = 0;
    int keptRow = -1;
    QRect keptSlot;
    QPoint lastPoint;
    bool havePoint = false;
    bool reachedOldest = true;
    const TPriceValueListGuard list(selection);
    for (int i = list->Count() - 1; i >= 0; --i) {
        if (x < 0) {
            // The width ran out before the prices did. The slot still waiting begins left of the
            // chart's edge, and this flag keeps it from being painted as the oldest price.
            reachedOldest = false;
            break;
        }
        const double odds = list->GetItem(i).LTP;
        // A run of equal prices takes one slot, so the chart shows changes and not time: 2.0, 2.0,
        // 2.02 takes two slots.
        if (keptRow >= 0 && CompareDouble(odds, keptOdds) == 0)
            continue;
        // A price with no row on the ladder is passed over and not kept, so its neighbours are
        // compared with each other.
        const int row = GetRowByOdds(odds);
        if (row < 0)
            continue;
        const QRect cell = GetCellRect(-1, row);
        const QRect slot(x - 2, cell.top(), 2, cell.height() - 1);
        x -= 2;
        if (FLineChart) {
            const QPoint centre = slot.center();
            if (havePoint)
                painter.drawLine(lastPoint, centre);
            lastPoint = centre;
            havePoint = true;
            painter.fillRect(QRect(centre.x() - 1, centre.y() - 1, 3, 3), blue);
        } else if (keptRow >= 0 && keptOdds > 1 && keptRow >= firstRow && keptRow <= lastRow) {
            // The newer slot shows which way the price went from this one.
            painter.fillRect(keptSlot, block);
            // Blocks are painted one step late, because the direction depends on the next older
            // price. If the kept price is 2.0 and the older one 1.9, the price rose and the upper
            // half is coloured; after a fall it is the lower half.
            const int half = keptSlot.height() / 2;
            if (CompareDouble(keptOdds, odds) > 0)
                painter.fillRect(QRect(keptSlot.left(), keptSlot.top(), keptSlot.width(), half), rise);
            else if (CompareDouble(keptOdds, odds) < 0)
                painter.fillRect(
                    QRect(keptSlot.left(), keptSlot.bottom() + 1 - half, keptSlot.width(), half), fall);
        }
        keptOdds = odds;
        keptRow = row;
        keptSlot = slot;
    }
    // The oldest block has no earlier price to compare with and stays without a direction colour.
    if (!FLineChart && reachedOldest && keptRow >= 0)
        painter.fillRect(keptSlot, block);
    painter.restore();
}

void TLadderView::DrawNotices(QPainter& painter)
{
    // The notices set fonts straight on the painter. Putting the old one back keeps FPaintFont
    // true.
    const QFont saved = painter.font();
    QString notice;
    if (FUnavailable)
        notice = TranslateText("CLOSED");
    else if (FSuspended)
        notice = TranslateText("SUSPENDED");
    if (!notice.isEmpty()) {
        QFont big(font().family());
        big.setPointSize(24);
        painter.setFont(big);
        painter.setBrush(Qt::NoBrush);
        HaloText(painter, viewport()->rect(), Qt::AlignCenter | Qt::TextSingleLine, notice);
    }
    // Independent of the notice above: a closed market can show its outcome as well.
    if (FOutcome == otWinner || FOutcome == otPlaced) {
        const QString text = TranslateText(FOutcome == otWinner ? "WINNER" : "PLACED");
        QFont medium(font().family());
        medium.setPointSize(14);
        painter.setFont(medium);
        const QFontMetrics metrics(medium);
        const int w = metrics.horizontalAdvance(text);
        const int h = metrics.height();
        // Centred across the view and around a line two row heights from the top. With a view 300
        // wide, rows of 20 and a text of 80 by 22, the corner is at 110, 29.
        const QRect rect(viewport()->width() / 2 - w / 2, 2 * FRowHeight - h / 2, w, h);
        HaloText(painter, rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    }
    painter.setFont(saved);
}
