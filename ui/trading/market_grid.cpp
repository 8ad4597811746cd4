/*
 * Holds the runners of a market, draws them as rows of a grid and turns mouse input into events
 * for the owner. The view owns its contenders; highlights and row looks refer to them by bare
 * pointer. UpdateChangedRows hashes what each row shows and repaints just the rows whose hash
 * changed, while DrawContent paints the asked rows through DrawRow, sharing one paint context for
 * measurements and totals. A press stores its cell and the release decides which event it becomes.
 * Event handlers are called through Fire, which catches and logs their exceptions.
 */
#include <ui/trading/market_grid.h>

#include <automation/auto_market.h>
#include <market/price_history.h>
#include <model/betting_math.h>
#include <model/clock.h>
#include <model/collection.h>
#include <model/contender.h>
#include <model/translation.h>
#include <ui/controls/color_helpers.h>
#include <ui/controls/dpi_utils.h>
#include <ui/trading/grid_sorting.h>
#include <ui/trading/market_grid_cells.h>

#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <unordered_map>

// One remembered look per price history, keyed by its address. RowLookKey marks the entries it
// uses, and CompareRowLooks erases those left unmarked and clears the marks for its next pass.
struct TMarketView::TChartLooks {
    struct TEntry {
        TChartLook Look;
        bool Used = false;
    };
    std::unordered_map<const TSelectionPriceData*, TEntry> Looks;
};

TGreenUpBtnInfo MakeGreenUpBtnInfo(
    bool visible, bool enabled, double pl, bool advVisible, bool advEnabled)
{
    TGreenUpBtnInfo info;
    info.Visible = visible;
    info.Enabled = enabled;
    info.PL = pl;
    info.AdvVisible = advVisible;
    info.AdvEnabled = advEnabled;
    return info;
}

TMarketView::TMarketView(QWidget* parent)
    : TCustomScrollControl(parent)
    , FRowHeight(ScaleToScreenDPI(34))
    , FDDBtnWidth(ScaleToScreenDPI(17))
    , FSmallCharts(std::make_unique<TSmallChartCache>())
    , FChartLooks(std::make_unique<TChartLooks>())
{
    // Without tracking, Qt reports moves just while a button is held, and the name hint and the
    // hand cursor would not follow the mouse.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    // The content paints every pixel of the viewport: its background is not
    // filled first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    resize(256, 256);
    RebuildColumns();
    // After the base's own handling of the bar, so the position is current.
    connect(horizontalScrollBar(), &QAbstractSlider::actionTriggered, this, [this](int) {
        if (OnHScroll)
            Fire("OnHScroll", [this] { OnHScroll(this); });
    });
}

TMarketView::~TMarketView()
{
    // The children go only after this object is a plain widget again: an
    // event loop run meanwhile (a box shown while windows close) must not
    // tick the highlights of a view half gone.
    delete FHighlightTimer;
}

// ---------------------------------------------------------------------------
// Rows

void TMarketView::AppendItem(std::unique_ptr<TContender> contender)
{
    // A null contender is ignored, so the other methods can use the items without testing them.
    if (!contender)
        return;
    FItems.push_back(std::move(contender));
    UpdateMaxCellTextWidths();
}

void TMarketView::RemoveSelection(int index)
{
    if (index < 0 || index >= ItemCount())
        RaiseListIndexError(index);
    // A runner freed here must not pass its highlight to a runner that is
    // later made at the same address.
    DropHighlight(FItems[static_cast<std::size_t>(index)].get());
    // Frees the runner. No repaint is requested here; the next CompareRowLooks sees another row
    // count and treats the whole grid as changed.
    FItems.erase(FItems.begin() + index);
    UpdateMaxCellTextWidths();
}

void TMarketView::ClearView()
{
    // Must come before the items are freed, as the highlights are found by the runners' addresses.
    for (const auto& item : FItems)
        DropHighlight(item.get());
    FItems.clear();
    UpdateMaxCellTextWidths();
    Invalidate();
}

TContender* TMarketView::GetItem(int index) const
{
    if (index < 0 || index >= ItemCount())
        RaiseListIndexError(index);
    // The view keeps ownership: the pointer is good until the runner is removed or the view
    // cleared.
    return FItems[static_cast<std::size_t>(index)].get();
}

int TMarketView::IndexOfContender(const TContender* contender) const
{
    for (int i = 0; i < ItemCount(); ++i)
        if (FItems[static_cast<std::size_t>(i)].get() == contender)
            return i;
    return -1;
}

TContender* TMarketView::FindContender(qint32 selectionId, double handicap) const
{
    // The id alone is not enough, since one selection may be listed under several handicaps.
    for (const auto& item : FItems)
        if (item->ContenderId() == selectionId && CompareDouble(item->Handicap(), handicap) == 0)
            return item.get();
    return nullptr;
}

double TMarketView::GetTotalAmountMatched() const
{
    double total = 0;
    for (const auto& item : FItems)
        total += item->TotalAmountMatched();
    return total;
}

void TMarketView::SortItems()
{
    SortContenderRows(FItems, SortField, SortOrder);
}

void TMarketView::UpdateFavNumbers()
{
    AssignFavNumbers(FItems, FShowJointCoFavs);
}

void TMarketView::UpdateMaxCellTextWidths()
{
    // Measured afresh over all runners, so the widths also shrink after the widest one is removed.
    // With no runner of the extended type both stay 0.
    FMaxSaddleclothNumberWidth = 0;
    FMaxStallDrawWidth = 0;
    const QFontMetrics metrics(font());
    for (const auto& item : FItems) {
        const auto* ext = dynamic_cast<const TExtContender*>(item.get());
        if (!ext)
            continue;
        FMaxSaddleclothNumberWidth = std::max(FMaxSaddleclothNumberWidth,
            metrics.horizontalAdvance(ext->SaddleclothNumber().trimmed()));
        const QString stall = ext->StallDraw().trimmed();
        // An empty stall or "0" counts as no draw. Others are measured with their brackets, so "7"
        // reserves the width of "(7)".
        if (!stall.isEmpty() && stall != QLatin1String("0"))
            FMaxStallDrawWidth = std::max(FMaxStallDrawWidth,
                metrics.horizontalAdvance(QLatin1Char('(') + stall + QLatin1Char(')')));
    }
}

// ---------------------------------------------------------------------------
// Properties

void TMarketView::SetEachWayDivisor(double value)
{
    // Just the drawing is refreshed. What-if results keep the divisor they were calculated with
    // until RecalcWhatIfData runs again.
    if (CompareDouble(FEachWayDivisor, value) == 0)
        return;
    FEachWayDivisor = value;
    Invalidate();
}

void TMarketView::SetShowJointCoFavs(bool value)
{
    FShowJointCoFavs = value;
    UpdateFavNumbers();
    Invalidate();
}

void TMarketView::SetFavCount(int value)
{
    // Out-of-range counts are pulled to the nearest limit, so -1 becomes 0.
    FFavCount = std::clamp(value, 0, MaxFavCount);
}

void TMarketView::SetBackColCount(int value)
{
    SetAndRebuild(FBackColCount, std::clamp(value, 0, MaxPriceColCount));
}

void TMarketView::SetLayColCount(int value)
{
    SetAndRebuild(FLayColCount, std::clamp(value, 0, MaxPriceColCount));
}

void TMarketView::SetAdvGreenUpEnabled(bool value)
{
    if (FAdvGreenUpEnabled == value)
        return;
    FAdvGreenUpEnabled = value;
    RebuildColumns();
    Invalidate();
}

void TMarketView::RebuildAndRefresh()
{
    // Columns first: the content width behind the scroll bars comes from the columns' minimum
    // widths.
    RebuildColumns();
    UpdateScrollBars();
    Invalidate();
}

void TMarketView::Invalidate()
{
    // Queues a paint and does not draw at once, so several calls in one event lead to a single
    // paint.
    viewport()->update();
}

// ---------------------------------------------------------------------------
// Green-up information

void TMarketView::SetGreenUpBtnInfo(
    qint32 selectionId, double handicap, const TGreenUpBtnInfo& value)
{
    // Replaces an earlier entry for the same selection and handicap. There is no repaint here, but
    // RowLookKey includes these values, so UpdateChangedRows picks up the row.
    FGreenUpBtnInfo[TSelectionInfo {selectionId, handicap}] = value;
}

TGreenUpBtnInfo TMarketView::GetGreenUpBtnInfo(qint32 selectionId, double handicap) const
{
    const auto found = FGreenUpBtnInfo.find(TSelectionInfo {selectionId, handicap});
    // A selection never set gives a default-made value, and the lookup adds no entry to the map.
    return found == FGreenUpBtnInfo.end() ? TGreenUpBtnInfo {} : found->second;
}

void TMarketView::ClearGreenUpBtnInfo()
{
    FGreenUpBtnInfo.clear();
}

// ---------------------------------------------------------------------------
// What-if profit and loss

void TMarketView::AppendWhatIfBet(qint32 selectionId, double odds, double stake, TBidType bidType)
{
    // Collects the bet only; the figures change when RecalcWhatIfData runs, so a batch can be
    // added and calculated once.
    FWhatIfBets.push_back(TWhatIfBet {selectionId, odds, stake, bidType});
}

void TMarketView::ClearWhatIfBets()
{
    FWhatIfBets.clear();
    // Results go together with the bets, or GetWhatIfPL would keep answering from bets that are
    // gone.
    FWhatIfResults.clear();
    Invalidate();
    if (OnWhatIfChanged)
        Fire("OnWhatIfChanged", [this] { OnWhatIfChanged(this); });
}

void TMarketView::RecalcWhatIfData()
{
    // The new results are in place before the event fires, so a handler that calls GetWhatIfPL
    // reads the new figures.
    FWhatIfResults = CalcWhatIfResults(FItems, FWhatIfBets, PlaceMarket(), FEachWayDivisor);
    Invalidate();
    if (OnWhatIfChanged)
        Fire("OnWhatIfChanged", [this] { OnWhatIfChanged(this); });
}

bool TMarketView::GetWhatIfPL(qint32 selectionId, double handicap, double& futurePL,
    double& futurePLIfWin, double& futurePLIfPlace, double& futurePLIfLose) const
{
    const TContender* runner = FindContender(selectionId, handicap);
    TWhatIfPL pl;
    // On false the four output values are left untouched, so the caller must not read them without
    // having set them.
    if (!runner || !CalcWhatIfPL(FWhatIfResults, *runner, PlaceMarket(), pl))
        return false;
    futurePL = pl.FuturePL;
    futurePLIfWin = pl.FuturePLIfWin;
    futurePLIfPlace = pl.FuturePLIfPlace;
    futurePLIfLose = pl.FuturePLIfLose;
    return true;
}

// ---------------------------------------------------------------------------
// Runner details hint

int TMarketView::HintTop(QPoint cursor, int height)
{
    // A position outside all screens falls back to the primary one.
    QScreen* screen = QGuiApplication::screenAt(cursor);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const int screenBottom = screen ? screen->geometry().y() + screen->geometry().height() : 0;
    // The hint goes below the cursor unless it would run past the screen's bottom. With a bottom
    // of 1080 and a height of 100, a cursor at 900 puts it at 916; a cursor at 980 needs 1092, so
    // it goes above, at 876.
    if (screen && screenBottom < cursor.y() + height + 12)
        return cursor.y() - height - 4;
    return cursor.y() + 16;
}

void TMarketView::ShowRunnerHint(const TExtContender& runner)
{
    // A cursor source that is set replaces the system's position, and it may also answer that
    // there is none, which hides the hint.
    const std::optional<QPoint> cursor
        = FCursorPosSource ? FCursorPosSource() : std::optional<QPoint>(QCursor::pos());
    if (!cursor) {
        HideHint();
        return;
    }
    const int left = viewport()->mapToGlobal(QPoint(4, 0)).x();
    // A quick move can reach another name without passing between the two:
    // the shown details must be this runner's.
    if (FHint
        && (FHintRunner.SelectionId != runner.ContenderId()
            || FHintRunner.Handicap != runner.Handicap()))
        HideHint();
    if (FHint) {
        // Same runner as before: the hint just follows the mouse, with its left edge fixed near
        // the grid's.
        FHint->move(left, HintTop(*cursor, FHint->height()));
        return;
    }
    std::unique_ptr<TMarketViewHint> hint(new TMarketViewHint(this));
    hint->AssignRunner(runner);
    const QSize size = hint->CalcHintSize();
    // The position is chosen with ActivateExtraHeight included, while ActivateHint is given the
    // size without it.
    const int finalHeight = size.height() + TMarketViewHint::ActivateExtraHeight;
    hint->ActivateHint(QRect(QPoint(left, HintTop(*cursor, finalHeight)), size), QString());
    // Released after activation, so if an earlier step throws, the hint is freed and FHint stays
    // null.
    FHint = hint.release();
    FHintRunner = TSelectionInfo {runner.ContenderId(), runner.Handicap()};
}

void TMarketView::HideHint()
{
    // Deleting null does nothing, so this can be called whether or not a hint is showing.
    delete FHint;
    FHint = nullptr;
}

void TMarketView::hideEvent(QHideEvent* event)
{
    TCustomScrollControl::hideEvent(event);
    HideHint();
}

void TMarketView::showEvent(QShowEvent* event)
{
    TCustomScrollControl::showEvent(event);
    // Coming into view it is drawn whole: what it shows now is what later
    // changes are compared with.
    CompareRowLooks(false);
}

// ---------------------------------------------------------------------------
// Highlights

void TMarketView::AddHighlightLTP(
    const TContender* contender, TColor highlightColor, int durationMs)
{
    // A runner has at most one highlight. A new one while the old still runs restarts its time and
    // replaces colour and duration.
    auto found = std::find_if(FHighlights.begin(), FHighlights.end(),
        [contender](const THLData& item) { return item.C == contender; });
    if (found == FHighlights.end()) {
        FHighlights.push_back(THLData {});
        found = std::prev(FHighlights.end());
        found->C = contender;
    }
    found->StartTime = Clock().Now();
    found->HLColor = highlightColor;
    found->Duration = durationMs;
    // The timer is made with the first highlight and later reused: HighlightTimerTick stops it
    // when none is left and the check below starts it again.
    if (!FHighlightTimer) {
        FHighlightTimer = new QTimer(this);
        FHighlightTimer->setInterval(HighlightIntervalMs);
        connect(FHighlightTimer, &QTimer::timeout, this, [this] { HighlightTimerTick(); });
    }
    if (!FHighlightTimer->isActive())
        FHighlightTimer->start();
}

const THLData* TMarketView::FindHighlight(const TContender* contender) const
{
    for (const THLData& item : FHighlights)
        if (item.C == contender)
            return &item;
    return nullptr;
}

bool TMarketView::HighlightTimerActive() const
{
    return FHighlightTimer && FHighlightTimer->isActive();
}

void TMarketView::DropHighlight(const TContender* contender)
{
    std::erase_if(FHighlights, [contender](const THLData& item) { return item.C == contender; });
}

void TMarketView::HighlightTimerTick()
{
    const qint64 now = DateTimeToMSecs(Clock().Now());
    // Only the rows whose highlight ended are drawn again.
    QRegion ended;
    // The test also collects the area to repaint. A highlight still holds at its exact end:
    // started at 1000 for 500 ms, it stays at 1500 and goes at 1501.
    std::erase_if(FHighlights, [&](const THLData& item) {
        if (DateTimeToMSecs(item.StartTime) + item.Duration >= now)
            return false;
        const int row = IndexOfContender(item.C);
        // A runner no longer in the grid has no row to repaint; its highlight is dropped all the
        // same.
        if (row >= 0)
            ended += RowRect(row);
        return true;
    });
    if (FHighlights.empty())
        FHighlightTimer->stop();
    if (!ended.isEmpty())
        viewport()->update(ended);
}

// ---------------------------------------------------------------------------
// What changed since the last look


std::size_t TMarketView::RowLookKey(const TContender& runner, TEventPriceData* history) const
{
    // Boils down what a row shows to one number. A value that a cell starts to draw must be added
    // here too, or its change will not repaint the row.
    TLookHash hash;
    hash.Add(runner.ContenderId()).Add(runner.Handicap()).Add(runner.GetSelectionNameToDraw());
    for (const auto* levels : {&runner.BackPrices(), &runner.LayPrices()}) {
        // The count keeps the two sides apart. Without it one level as a back and no lays would
        // hash the same as no backs and that level as a lay.
        hash.Add(levels->size());
        for (const TPriceItem& level : *levels)
            hash.Add(level.BFOdds).Add(level.Amount);
    }
    hash.Add(runner.LastPriceMatched())
        .Add(runner.LastAmountTraded())
        .Add(runner.TotalAmountMatched())
        .Add(runner.ProfitLoss())
        .Add(runner.PLIfWin())
        .Add(runner.PLIfPlace())
        .Add(runner.PLIfLose())
        .Add(runner.Status())
        .Add(runner.FavNumber())
        .Add(runner.ActualSP())
        .Add(runner.NearSP())
        .Add(runner.FarSP());
    if (const auto* ext = dynamic_cast<const TExtContender*>(&runner))
        hash.Add(ext->SaddleclothNumber()).Add(ext->StallDraw()).Add(ext->Pic());
    const TGreenUpBtnInfo info = GetGreenUpBtnInfo(runner.ContenderId(), runner.Handicap());
    hash.Add(info.Visible).Add(info.Enabled).Add(info.PL).Add(info.AdvVisible).Add(info.AdvEnabled);
    // The start time is part of the key, so a renewed highlight with the same colour still changes
    // it, as does one that has ended.
    if (const THLData* highlight = FindHighlight(&runner))
        hash.Add(highlight->StartTime).Add(highlight->HLColor).Add(highlight->Duration);
    if (history) {
        if (const auto prices = history->FindPriceData(runner.ContenderId(), runner.Handicap())) {
            // Creates the entry on first use. Marking it is a side effect that CompareRowLooks
            // relies on: an unmarked entry is erased at the end of its pass.
            auto& look = FChartLooks->Looks[prices.get()];
            look.Used = true;
            hash.Add(look.Look.Key(prices));
        }
    }
    return hash.Value();
}

QRect TMarketView::RowRect(int row) const
{
    // In viewport coordinates and across its full width. The extra pixel takes in the line shared
    // with the next row: with rows of 34 and a scroll of 10, row 2 covers y = 58 to 92.
    return QRect(0, row * FRowHeight - FyCurrentScroll, viewport()->width(), FRowHeight + 1);
}

void TMarketView::UpdateChangedRows()
{
    // A grid on a page not shown is drawn whole when the page comes up.
    if (!isVisibleTo(window())) {
        // With no stored looks the next comparison finds a different row count and treats every
        // row as changed.
        FRowLooks.clear();
        return;
    }
    CompareRowLooks(true);
}

void TMarketView::CompareRowLooks(bool repaint)
{
    // Stores the present look of each row as the base for the next call and, if asked, repaints
    // what differs from the last one. Totals and the P/L flag are gathered first because they
    // affect rows whose own values did not change.
    double total = 0;
    double most = 0;
    bool anyPL = false;
    for (const auto& item : FItems) {
        total += item->TotalAmountMatched();
        most = std::max(most, item->TotalAmountMatched());
        anyPL = anyPL || item->ProfitLoss() != 0;
    }
    // A scroll the bars' update clamped moves every row.
    const bool sameRows = FRowLooks.size() == FItems.size() && anyPL == FLookAnyRowPL
        && GetScrollPos() == FLookScroll;
    FLookScroll = GetScrollPos();
    QRegion changed;
    // When everything is repainted no region is built, but the loop still has to run to store the
    // new keys.
    bool all = !sameRows;
    FRowLooks.resize(FItems.size());
    // The small charts' histories, looked up once for all rows.
    const auto history = FShowPriceCharts ? FindEventPriceData(ProductId, EventId) : nullptr;
    for (std::size_t row = 0; row < FItems.size(); ++row) {
        const TContender* runner = FItems[row].get();
        const std::size_t key = RowLookKey(*runner, history.get());
        TRowLook& look = FRowLooks[row];
        // The runner is compared as well as the key, so rows that changed places after a sort are
        // drawn again.
        if (look.Runner != runner || look.Key != key) {
            if (!all)
                changed += RowRect(static_cast<int>(row));
            look = {runner, key};
        }
    }
    // The volume cells share the totals of all rows.
    const int volumeCol = GetColStartIndex<TVolumeCol>();
    // A bet matched on one runner changes the total that the volume cells of the others are
    // measured against, so the whole column is added and not just that runner's row.
    if (!all && volumeCol >= 0 && (total != FLookTotalMatched || most != FLookMaxMatched)) {
        int colX = 0;
        int colWidth = 0;
        GetColumnInfo(volumeCol, colX, colWidth);
        changed += QRect(colX - FxCurrentScroll, 0, colWidth + 1, viewport()->height());
    }
    // Looks of histories no row shows any more go.
    for (auto it = FChartLooks->Looks.begin(); it != FChartLooks->Looks.end();) {
        // With the price charts switched off no entry was marked in this pass, so all of them go.
        if (!it->second.Used) {
            it = FChartLooks->Looks.erase(it);
        } else {
            it->second.Used = false;
            ++it;
        }
    }
    FLookTotalMatched = total;
    FLookMaxMatched = most;
    FLookAnyRowPL = anyPL;
    // Used when the view comes up: it is painted anyway, and the stored looks were all that was
    // needed.
    if (!repaint)
        return;
    if (all)
        Invalidate();
    else if (!changed.isEmpty())
        viewport()->update(changed);
}

// ---------------------------------------------------------------------------
// Content size and scrolling

int TMarketView::GetContentHeight() const
{
    // One pixel more for the bottom line of the last row.
    return ItemCount() * FRowHeight + 1;
}

int TMarketView::GetContentWidth() const
{
    // The size is taken as if no scroll bars were shown, so the result does not depend on the bars
    // it helps to decide.
    const QSize control = maximumViewportSize();
    const int barExtent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const int minWidth = TotalMinWidth() + 1;
    const int contentHeight = GetContentHeight();
    int width = control.width();
    // A vertical bar takes its width when the rows do not fit, or when they would fit but for the
    // horizontal bar. With a control 300 wide, a bar of 16 and rows that do not fit, the width is
    // 284; if the columns need 320, it is 320.
    if (contentHeight > control.height()
        || (minWidth > control.width() && contentHeight > control.height() - barExtent))
        width -= barExtent;
    return std::max(width, minWidth);
}

void TMarketView::wheelEvent(QWheelEvent* event)
{
    TCustomScrollControl::wheelEvent(event);
    WheelLineStep(event->angleDelta().y());
}

void TMarketView::resizeEvent(QResizeEvent* event)
{
    TCustomScrollControl::resizeEvent(event);
    // Fires after the base has handled the new size.
    if (OnResize)
        Fire("OnResize", [this] { OnResize(this); });
}

// ---------------------------------------------------------------------------
// Painting

void TMarketView::DrawContent(QPainter& painter, int xOffset, int yOffset)
{
    const QRect client = viewport()->rect();
    const QColor window = ToQColor(clWindow);
    try {
        // Fonts are measured and totals taken once for all rows.
        FPaintContext = std::make_unique<TGridPaintContext>(*this);
        // Takes one row more above and a few more below, so rows cut by an edge are included. With
        // rows of 34, an offset of 100 and a view 200 high, rows 1 to 8 are taken, as far as they
        // exist.
        const int firstRow = std::max(yOffset / FRowHeight - 1, 0);
        const int lastRow = std::min(client.height() / FRowHeight + firstRow + 2, ItemCount() - 1);
        // A paint of some rows draws only those: the rest stay as they are.
        const QRect asked = PaintRect();
        const bool whole = asked.contains(client);
        // Rows are narrowed to the asked area, again with one to spare. For an area starting at y
        // = 70 with an offset of 100 and rows of 34, drawing starts at row 170 / 34 - 1 = 4.
        const int firstDrawn = whole ? firstRow
                                     : std::max(firstRow, (asked.top() + yOffset) / FRowHeight - 1);
        const int lastDrawn = whole ? lastRow
                                    : std::min(lastRow, (asked.bottom() + yOffset) / FRowHeight + 1);
        // Every cell paints all of its rectangle (a gap its window colour):
        // only what the rows leave is filled here, so no pixel is filled
        // twice over the whole viewport.
        QRegion uncovered(client);
        if (lastRow >= firstRow && ColCount() > 0) {
            int colX = 0;
            int colWidth = 0;
            // The right edge of the last column is where the rows' own painting ends.
            GetColInfo(ColCount() - 1, client.width(), FInplayDelay != 0, colX, colWidth);
            uncovered -= QRect(-xOffset, firstRow * FRowHeight - yOffset, colX + colWidth + 1,
                (lastRow - firstRow + 1) * FRowHeight + 1);
        }
        for (const QRect& part : uncovered)
            painter.fillRect(part, window);
        for (int row = firstDrawn; row <= lastDrawn; ++row)
            DrawRow(painter, -xOffset, row * FRowHeight - yOffset, row, true, client.width());
        // Charts of rows gone from view are dropped after a paint of them all.
        if (whole)
            FSmallCharts->Sweep();
    } catch (const std::exception& e) {
        // A failure leaves an empty grid and not a half-drawn one, and the exception does not
        // escape into Qt's event handling. The status text below is still drawn.
        painter.fillRect(client, window);
        qWarning("The market grid could not be drawn: %s", e.what());
    }
    // Also reached after a failure. A context left behind would give a later DrawRow old totals
    // and measurements.
    FPaintContext.reset();
    QString overlay;
    if (FUnAvailable)
        overlay = TranslateText("CLOSED");
    else if (FSuspended)
        overlay = TranslateText("Suspended");
    if (overlay.isEmpty())
        return;
    QFont overlayFont(font().family());
    overlayFont.setPointSize(28);
    painter.save();
    painter.setFont(overlayFont);
    painter.setPen(ToQColor(StatusTextColor()));
    // Two thirds across the view and a third of the way down the rows, or down the view if that is
    // shorter. With a view of 600 by 300 and five rows of 34 the centre is at 400, 56.
    const QPoint centre(
        client.width() * 2 / 3, std::min(client.height(), ItemCount() * FRowHeight) / 3);
    const QFontMetrics metrics(overlayFont);
    const QRect textRect(0, 0, metrics.horizontalAdvance(overlay), metrics.height());
    painter.drawText(textRect.translated(centre - textRect.center()),
        Qt::AlignCenter | Qt::TextDontClip, overlay);
    painter.restore();
}

TColor TMarketView::StatusTextColor()
{
    // Pure red falls short of readable contrast on white and on the dark
    // window: a deeper red in the light look, a lighter one in the dark.
    return ColorLuminance(ColorToRGB(clWindow)) >= 128 ? StatusRedLight : StatusRedDark;
}

void TMarketView::DrawRow(QPainter& canvas, int xPos, int yPos, int row, bool, int totalRowWidth)
{
    // A row painted on its own measures for itself.
    struct TOwnContext {
        std::unique_ptr<TGridPaintContext>& Context;
        bool Own;
        // Runs on every way out, the early return for rows without a result and exceptions
        // included. A context made by DrawContent is left alone.
        ~TOwnContext()
        {
            if (Own)
                Context.reset();
        }
    } own {FPaintContext, !FPaintContext};
    if (own.Own)
        FPaintContext = std::make_unique<TGridPaintContext>(*this);
    const std::shared_ptr<TEventPriceData>& history = FPaintContext->History;
    TVolumeData volume;
    volume.TotalMatched = FPaintContext->TotalMatched;
    volume.MaxMatched = FPaintContext->MaxMatched;
    volume.Data = history;

    const QColor border = FPaintContext->QtColor(clSilver);
    int firstColRight = xPos;
    static thread_local std::vector<QRect> cells;
    // The list is reused between rows to save allocations, so it is reset first. A rectangle left
    // null marks a column of no width, which the loops below skip.
    cells.assign(static_cast<std::size_t>(ColCount()), QRect());
    // The cells' top and bottom lines are one line across the row when the
    // cells follow each other edge on edge.
    bool joined = true;
    QRect previous;
    // Every row of a paint has the same columns: laid out and told apart
    // once.
    std::vector<TGridPaintContext::TColumnLayout>& layout = FPaintContext->Columns;
    // Recalculated when the width or the number of columns differs from what the context holds.
    // The type tests are done here because repeating the casts for each cell would cost more.
    if (FPaintContext->ColumnsWidth != totalRowWidth || layout.size() != FColumns.size()) {
        layout.assign(FColumns.size(), {});
        for (int col = 0; col < ColCount(); ++col) {
            TGridPaintContext::TColumnLayout& column = layout[static_cast<std::size_t>(col)];
            GetColInfo(col, totalRowWidth, FInplayDelay != 0, column.X, column.Width);
            const TCustomColumn* kind = FColumns[static_cast<std::size_t>(col)].get();
            column.Selection = dynamic_cast<const TSelectionCol*>(kind) != nullptr;
            column.Volume = dynamic_cast<const TVolumeCol*>(kind) != nullptr;
            column.OnWindow = column.Selection || dynamic_cast<const TGreenUpCol*>(kind) != nullptr;
            // These set no more than the pen, the brush and the font (or
            // save what else they set): they need no state of their own.
            column.SharesState = column.Selection || column.Volume || dynamic_cast<const TOddsCol*>(kind)
                || dynamic_cast<const TLTPCol*>(kind) || dynamic_cast<const TWoMCol*>(kind)
                || dynamic_cast<const TSPCol*>(kind) || dynamic_cast<const TSpaceCol*>(kind);
        }
        FPaintContext->ColumnsWidth = totalRowWidth;
        // One pen and brush for all cells: the painter takes a pen or brush it
        // already holds without copying it.
        FPaintContext->CellPen = QPen(border);
        FPaintContext->WindowBrush = QBrush(FPaintContext->QtColor(clWindow));
        FPaintContext->PriceBrush = QBrush(FPaintContext->QtColor(FPriceCellBkgdColor));
    }
    for (int col = 0; col < ColCount(); ++col) {
        const int colX = layout[static_cast<std::size_t>(col)].X;
        const int colWidth = layout[static_cast<std::size_t>(col)].Width;
        // Kept for the result text at the end, which is aligned to this edge.
        if (col == 0)
            firstColRight = xPos + colX + colWidth;
        if (colWidth <= 0)
            continue;
        // One pixel wider and higher than its column and row, so neighbouring cells share a border
        // line.
        const QRect cell(xPos + colX, yPos, colWidth + 1, FRowHeight + 1);
        // Columns of width 50 make cells from 0 to 50 and 50 to 100, which share pixel 50 and
        // count as joined. A next cell starting at 51 would leave a gap, and one shared line would
        // run across it.
        if (!previous.isNull() && (cell.left() > previous.right() || cell.left() < previous.left()))
            joined = false;
        previous = cell;
        cells[static_cast<std::size_t>(col)] = cell;
    }
    const TGridPaintContext& paint = *FPaintContext;
    // Null means that no shared lines are drawn for this row. It is set below together with the
    // lines and cleared after the cells, so it never speaks for another row.
    paint.RowDevice = nullptr;
    QRect first;
    for (const QRect& cell : cells)
        if (!cell.isNull()) {
            first = cell;
            break;
        }
    if (joined && !previous.isNull() && FRowHeight + 1 >= 2) {
        paint.RowTop = QRect(first.left(), yPos, previous.right() - first.left() + 1, 1);
        // One row height down, which is also the top line of the next row.
        paint.RowBottom = paint.RowTop.translated(0, FRowHeight);
        // The lines' coordinates hold just for this device and transform, so both are noted with
        // them.
        paint.RowDevice = canvas.device();
        paint.RowTransform = canvas.worldTransform();
        canvas.fillRect(paint.RowTop, paint.Border);
        canvas.fillRect(paint.RowBottom, paint.Border);
    }
    // Each cell starts from the row's state with the border's pen and its
    // background's brush.
    canvas.save();
    const QFont rowFont = canvas.font();
    for (int col = 0; col < ColCount(); ++col) {
        const QRect cell = cells[static_cast<std::size_t>(col)];
        if (cell.isNull())
            continue;
        const TGridPaintContext::TColumnLayout& kind = layout[static_cast<std::size_t>(col)];
        TCustomColumn* column = FColumns[static_cast<std::size_t>(col)].get();
        // The selection column gets the price history and the volume column the totals; the others
        // get null. The history can be null as well.
        TObject* aux = nullptr;
        if (kind.Selection)
            aux = history.get();
        else if (kind.Volume)
            aux = &volume;
        // Saving and restoring the painter for each cell is left out for the column kinds marked
        // as sharing. Pen and brush are set anew for the next cell anyway, so just a changed font
        // has to be put back.
        if (!kind.SharesState)
            canvas.save();
        canvas.setPen(paint.CellPen);
        canvas.setBrush(kind.OnWindow ? paint.WindowBrush : paint.PriceBrush);
        column->DrawCell(canvas, row, aux, cell);
        if (!kind.SharesState)
            canvas.restore();
        else if (canvas.font() != rowFont)
            canvas.setFont(rowFont);
    }
    canvas.restore();
    paint.RowDevice = nullptr;

    // The result is written after the cells, over the right end of the first column; the cells
    // would otherwise cover it.
    const TRunnerStatus status = FItems[static_cast<std::size_t>(row)]->Status();
    if (status != rsWinner && status != rsPlaced)
        return;
    const QString text = TranslateText(status == rsWinner ? "WINNER" : "PLACED");
    canvas.save();
    QFont statusFont = canvas.font();
    statusFont.setPointSize(14);
    canvas.setFont(statusFont);
    canvas.setPen(ToQColor(StatusTextColor()));
    canvas.drawText(QRect(xPos, yPos, firstColRight - xPos, FRowHeight),
        Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, text);
    canvas.restore();
}

// ---------------------------------------------------------------------------
// Hit testing

void TMarketView::GetCellAt(QPoint point, int& col, int& row) const
{
    const QPoint scroll = GetScrollPos();
    row = (point.y() + scroll.y()) / FRowHeight;
    // Integer division rounds towards zero, so a point five pixels above the first row would give
    // row 0 without this test.
    if (point.y() + scroll.y() < 0)
        row = -1;
    col = -1;
    const int x = point.x() + scroll.x();
    const int clientWidth = viewport()->width();
    for (int i = 0; i < ColCount(); ++i) {
        int colX = 0;
        int colWidth = 0;
        GetColInfo(i, clientWidth, FInplayDelay != 0, colX, colWidth);
        // The right edge belongs to the next column, and a column of no width never matches.
        if (x >= colX && x < colX + colWidth) {
            col = i;
            break;
        }
    }
    // Either both results are valid or both are -1, so callers may test just one of them.
    if (row < 0 || row >= ItemCount() || col < 0) {
        col = -1;
        row = -1;
    }
}

QRect TMarketView::GetGreenUpBtnRect(int col, int row) const
{
    int colX = 0;
    int colWidth = 0;
    GetColumnInfo(col, colX, colWidth);
    // Leaves room for the drop-down button. For a column from 0 to 100 and a drop-down of 17, this
    // button covers x = 2 to 82 and the drop-down 82 to 98, sharing one border column; without it
    // this button reaches 98.
    const int width = FAdvGreenUpEnabled ? colWidth - FDDBtnWidth - 2 : colWidth - 3;
    return QRect(colX + 2, row * FRowHeight + 2, width, FRowHeight - 3).translated(-GetScrollPos());
}

QRect TMarketView::GetDropDownBtnRect(int col, int row) const
{
    int colX = 0;
    int colWidth = 0;
    GetColumnInfo(col, colX, colWidth);
    return QRect(
        colX + colWidth - FDDBtnWidth - 1, row * FRowHeight + 2, FDDBtnWidth, FRowHeight - 3)
        .translated(-GetScrollPos());
}

int TMarketView::NameOffset(const TContender& contender) const
{
    const auto* ext = dynamic_cast<const TExtContender*>(&contender);
    if (!ext)
        return 0;
    // The name starts after the number block and the picture, so the area that reacts to the mouse
    // moves with them.
    return SaddleclothBlockWidth(*this) + RunnerPictureWidth(*this, *ext);
}

QRect TMarketView::GetContenderNameRect(int row) const
{
    // An empty rectangle contains no point, so a test against it simply fails.
    if (row < 0 || row >= ItemCount())
        return {};
    const TContender& contender = *FItems[static_cast<std::size_t>(row)];
    QFont bold = font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    const QString name = contender.GetSelectionNameToDraw();
    // Covers the text and not the whole cell, measured in bold, so hovering beside a short name
    // does nothing.
    return QRect(4 + NameOffset(contender), row * FRowHeight + 4, metrics.horizontalAdvance(name),
        metrics.height())
        .translated(-GetScrollPos());
}

// ---------------------------------------------------------------------------
// Mouse protocol

TShiftState TMarketView::ShiftOf(const QMouseEvent* event)
{
    return TShiftState {event->modifiers(), event->buttons()};
}

void TMarketView::UpdateGreenUpPressState(QPoint point, TShiftState shift, int row, int col)
{
    // Cleared before the test, so a pointer that has left the button also cancels the press. A
    // press that began on a clickable price cell does not count here, whatever the pointer reaches
    // later.
    FGreenUpCol = -1;
    FGreenUpRow = -1;
    if (shift.Has(Qt::LeftButton) && CheckColClass<TGreenUpCol>(col) && row >= 0
        && row < ItemCount() && !FInMouseDown && GetGreenUpBtnRect(col, row).contains(point)) {
        FGreenUpCol = col;
        FGreenUpRow = row;
    }
}

void TMarketView::UpdateDropDownPressState(QPoint point, TShiftState shift, int row, int col)
{
    FDropDownCol = -1;
    FDropDownRow = -1;
    // Unlike the main button, this one also needs the market to be open and not suspended.
    if (shift.Has(Qt::LeftButton) && FAdvGreenUpEnabled && !FSuspended && !FUnAvailable
        && CheckColClass<TGreenUpCol>(col) && row >= 0 && row < ItemCount() && !FInMouseDown
        && GetDropDownBtnRect(col, row).contains(point)) {
        FDropDownCol = col;
        FDropDownRow = row;
    }
}

void TMarketView::Fire(const char* what, const std::function<void()>& event)
{
    // Keeps a handler's exception out of Qt's event handling and lets the caller go on, so the
    // state it resets after the event is always reset.
    try {
        event();
    } catch (const std::exception& e) {
        qWarning("The market grid's %s failed: %s", what, e.what());
    } catch (...) {
        qWarning("The market grid's %s failed", what);
    }
}

void TMarketView::mousePressEvent(QMouseEvent* event)
{
    TCustomScrollControl::mousePressEvent(event);
    const QPoint point = event->position().toPoint();
    const TShiftState shift = ShiftOf(event);
    // Remembered until the release, which reports this cell and not the one under the pointer by
    // then.
    GetCellAt(point, FCol, FRow);
    UpdateGreenUpPressState(point, shift, FRow, FCol);
    if (FAdvGreenUpEnabled && !FSuspended && !FUnAvailable)
        UpdateDropDownPressState(point, shift, FRow, FCol);
    // Price cells can be clicked at any time, the SP button cells just in their grid mode and
    // without an in-play delay.
    const bool clickable = CheckColClass<TOddsCol>(FCol)
        || (CheckColClass<TSPBtnCol>(FCol) && FGridMode == gmShowBSP && FInplayDelay == 0);
    FInMouseDown = false;
    if (clickable && FRow >= 0) {
        // With no handler the click is allowed.
        bool allowClick = true;
        if (OnCanClick) {
            // Takes the answer only once the handler has returned. If it throws after setting
            // allowClick, this is still false and the click is refused.
            bool allowed = false;
            Fire("OnCanClick", [&] {
                OnCanClick(this, event->button(), shift, FCol, FRow, allowClick);
                allowed = allowClick;
            });
            allowClick = allowed;
        }
        FInMouseDown = allowClick;
    }
    FMouseDownShift = shift;
    Invalidate();
    event->accept();
}

void TMarketView::mouseMoveEvent(QMouseEvent* event)
{
    TCustomScrollControl::mouseMoveEvent(event);
    event->accept();
    const QPoint point = event->position().toPoint();
    // Qt can report a move without a change of position; repeating the work would bring nothing
    // new.
    if (point == FLastMousePos)
        return;
    FLastMousePos = point;
    int col = -1;
    int row = -1;
    GetCellAt(point, col, row);
    // While the left button is held, the pressed state follows the pointer on and off the button.
    UpdateGreenUpPressState(point, ShiftOf(event), row, col);
    FMouseOverContenderNameRow = -1;
    if (CheckColClass<TSelectionCol>(col) && row >= 0
        && GetContenderNameRect(row).contains(point)) {
        FMouseOverContenderNameRow = row;
        viewport()->setCursor(Qt::PointingHandCursor);
        Invalidate();
        const auto* ext = dynamic_cast<const TExtContender*>(GetItem(row));
        // Runners without the extended details have nothing to show, so a hint left from another
        // name is hidden.
        if (!ext)
            HideHint();
        else if (!FInDetails)
            Fire("runner hint", [&] { ShowRunnerHint(*ext); });
        return;
    }
    HideHint();
    // Repaints just when the pointer leaves a name, not on each move over the rest of the grid.
    if (viewport()->cursor().shape() != Qt::ArrowCursor) {
        viewport()->unsetCursor();
        Invalidate();
    }
}

void TMarketView::mouseReleaseEvent(QMouseEvent* event)
{
    TCustomScrollControl::mouseReleaseEvent(event);
    event->accept();
    const QPoint point = event->position().toPoint();
    int col = -1;
    int row = -1;
    GetCellAt(point, col, row);
    TShiftState held = ShiftOf(event);
    // A release event no longer lists the button that was let go, so the left button is added for
    // the test below. It has to run before FInMouseDown is cleared, or a price press released over
    // a green-up button would count as a click on it.
    held.Buttons |= Qt::LeftButton;
    UpdateGreenUpPressState(point, held, row, col);

    if (FInMouseDown) {
        // Cleared before the event, so a handler that runs an event loop does not find the press
        // still pending.
        FInMouseDown = false;
        Invalidate();
        // The click belongs to the cell where the press happened.
        const int pressedCol = FCol;
        const int pressedRow = FRow;
        const bool left = FMouseDownShift.Has(Qt::LeftButton);
        if (OnCellClick)
            Fire("OnCellClick", [&] { OnCellClick(this, pressedCol, pressedRow, left); });
    } else if (CheckColClass<TSelectionCol>(col) && FRow >= 0 && FRow < ItemCount()) {
        // The row is that of the press and the point that of the release, so both have to be on
        // the same runner's name.
        if (GetContenderNameRect(FRow).contains(point)) {
            const TContender& contender = *FItems[static_cast<std::size_t>(FRow)];
            // Copied first: the handler may clear or refill the view, after which the contender no
            // longer exists.
            const qint32 selectionId = contender.ContenderId();
            const double handicap = contender.Handicap();
            HideHint();
            // Holds back the runner hint for as long as the handler runs.
            FInDetails = true;
            if (OnShowChart)
                Fire("OnShowChart", [&] { OnShowChart(this, selectionId, handicap); });
            FInDetails = false;
            FMouseOverContenderNameRow = -1;
            Invalidate();
        }
    } else if (FGreenUpCol >= 0 && FGreenUpRow >= 0 && FGreenUpRow < ItemCount()) {
        const TContender& contender = *FItems[static_cast<std::size_t>(FGreenUpRow)];
        const TGreenUpBtnInfo info
            = GetGreenUpBtnInfo(contender.ContenderId(), contender.Handicap());
        const int greenUpRow = FGreenUpRow;
        // A press on a hidden or disabled button ends here without an event.
        if (info.Visible && info.Enabled && OnGreenUpClick)
            Fire("OnGreenUpClick", [&] { OnGreenUpClick(this, greenUpRow); });
    } else if (FDropDownCol >= 0 && FDropDownRow >= 0 && FDropDownRow < ItemCount()) {
        const TContender& contender = *FItems[static_cast<std::size_t>(FDropDownRow)];
        const TGreenUpBtnInfo info
            = GetGreenUpBtnInfo(contender.ContenderId(), contender.Handicap());
        if (info.AdvVisible && info.AdvEnabled && OnShowAdvCashOut) {
            const QRect button = GetDropDownBtnRect(FDropDownCol, FDropDownRow);
            // The lower left corner of the button in screen coordinates, taken before the handler
            // can change the layout.
            const QPoint screen
                = viewport()->mapToGlobal(QPoint(button.left(), button.top() + button.height()));
            const qint32 selectionId = contender.ContenderId();
            const double handicap = contender.Handicap();
            Fire(
                "OnShowAdvCashOut", [&] { OnShowAdvCashOut(this, screen, selectionId, handicap); });
        }
    }
    // No press outlives its release, whichever branch was taken.
    FGreenUpCol = -1;
    FGreenUpRow = -1;
    FDropDownCol = -1;
    FDropDownRow = -1;
}

void TMarketView::leaveEvent(QEvent* event)
{
    TCustomScrollControl::leaveEvent(event);
    // The grid is drawn again only if a name was under the pointer; hint and cursor are reset in
    // either case.
    if (FMouseOverContenderNameRow != -1) {
        FMouseOverContenderNameRow = -1;
        Invalidate();
    }
    HideHint();
    viewport()->unsetCursor();
}
