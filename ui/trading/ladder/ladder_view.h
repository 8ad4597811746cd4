#pragma once

#include <ui/controls/scroll_control.h>

#include <model/color_utils.h>
#include <model/trading_types.h>
#include <model/view_settings.h>

#include <QFont>
#include <QPoint>
#include <QRect>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class TChartLook;
class TLadderView;

inline constexpr char SInvalidOdds[] = "Invalid odds";

// The exchange's price ladder from 1000 at entry 0 down to 1.01, built once
// per process and shared by every ladder.
const std::vector<double>& StdLadderOdds();
int StdLadderRowCount();

// Rows of an Asian-handicap ladder: every hundredth from 1000.00 down to 1.01.
inline constexpr int AHLadderRowCount = 99900;

// A price as a store key in whole hundredths (1.01 -> 101, 1000 -> 100000);
// none for a price that is not a finite number within the key's range.
std::optional<std::int32_t> LadderOddsKey(double odds);

enum TOutcome : std::uint8_t { otUnknown, otWinner, otPlaced, otLoser };

using TLadderCellEvent
    = std::function<void(TLadderView* sender, int col, int subRow, bool leftMouseButtonPressed)>;
using TOnGetPLColumnDataEvent
    = std::function<void(TLadderView* sender, double odds, std::optional<double>& amt)>;

// The one-click price ladder of one selection: one row per exchange price,
// highest at the top, with the user's stakes, pending bets and stop losses
// stacked in sub-rows at their prices. The owner writes values in batches,
// then calls UpdateScrollBars, UpdateTotalAndMaxTraded and repaints; value
// setters and the Clear methods never repaint by themselves.
//
// Columns, left to right: -1 the price chart, 0 the near-side bets, 1 back
// amounts, 2 the price, 3 lay amounts, 4 far-side bets and profit/loss, 5 the
// separate profit/loss column, 6 traded volume.
class TLadderView : public TCustomScrollControl {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TLadderView)
    Q_PROPERTY(int VertCellPadding READ VertCellPadding WRITE SetVertCellPadding)
    Q_PROPERTY(int HorzCellPadding READ HorzCellPadding WRITE SetHorzCellPadding)
    Q_PROPERTY(bool ShowTradedColumn READ ShowTradedColumn WRITE SetShowTradedColumn)
    Q_PROPERTY(bool RelativeTradedVolume READ RelativeTradedVolume WRITE SetRelativeTradedVolume)
    Q_PROPERTY(bool ReverseLadder READ ReverseLadder WRITE SetReverseLadder)
    Q_PROPERTY(bool AH READ AH WRITE SetAH)
    Q_PROPERTY(int BackColor READ BackColor WRITE SetBackColor)
    Q_PROPERTY(int LayColor READ LayColor WRITE SetLayColor)
    Q_PROPERTY(int BestPricesBackColor READ BestPricesBackColor WRITE SetBestPricesBackColor)
    Q_PROPERTY(int BestPricesLayColor READ BestPricesLayColor WRITE SetBestPricesLayColor)
    Q_PROPERTY(int PendingBetColor READ PendingBetColor WRITE SetPendingBetColor)
    Q_PROPERTY(int StopLossColor READ StopLossColor WRITE SetStopLossColor)
    Q_PROPERTY(int VolumeColor READ VolumeColor WRITE SetVolumeColor)
    Q_PROPERTY(TProfitLossType ProfitLossType READ ProfitLossType WRITE SetProfitLossType)
    Q_PROPERTY(bool NetPL READ NetPL WRITE SetNetPL)
    Q_PROPERTY(double Commission READ Commission WRITE SetCommission)
    Q_PROPERTY(double CommissionDiscount READ CommissionDiscount WRITE SetCommissionDiscount)
    Q_PROPERTY(bool SeparatePLColumn READ SeparatePLColumn WRITE SetSeparatePLColumn)
    Q_PROPERTY(TAvailAmntsMode AvailAmntsMode READ AvailAmntsMode WRITE SetAvailAmntsMode)
    Q_PROPERTY(bool ShowChart READ ShowChart WRITE SetShowChart)
    Q_PROPERTY(int ChartWidth READ ChartWidth WRITE SetChartWidth)
    Q_PROPERTY(bool LineChart READ LineChart WRITE SetLineChart)
    Q_PROPERTY(int CrossoverColor READ CrossoverColor WRITE SetCrossoverColor)

public:
    // One stored value at one price: an amount of money, or 1 for a marked
    // price. Nested, as the market's contender has price items of its own.
    struct TPriceItem {
        std::int32_t Odds = 0;
        double Amount = 0;
    };

    // The values of one kind, sorted by price key with at most one item a key,
    // searched by bisection. Non-positive writes are ignored; Clear empties it.
    class TPriceItems {
    public:
        double Get(double odds) const;
        // Throws SInvalidOdds, leaving the list as it was, for a price that has no key.
        void Set(double odds, double value);
        void Clear() { FItems.clear(); }
        const std::vector<TPriceItem>& Items() const { return FItems; }

    private:
        std::vector<TPriceItem> FItems;
    };

    // The sub-row counts of one price row that holds bets.
    struct TRowInfo {
        std::int32_t Odds = 0;
        std::int32_t LaySubRowCount = 0;
        std::int32_t BackSubRowCount = 0;
    };

    explicit TLadderView(QWidget* parent = nullptr);
    ~TLadderView() override;

    // Published properties: a setter does nothing when the value is unchanged.
    int VertCellPadding() const { return FVertCellPadding; }
    void SetVertCellPadding(int value);
    int HorzCellPadding() const { return FHorzCellPadding; }
    void SetHorzCellPadding(int value);
    bool ShowTradedColumn() const { return FShowTradedColumn; }
    void SetShowTradedColumn(bool value);
    bool RelativeTradedVolume() const { return FRelativeTradedVolume; }
    void SetRelativeTradedVolume(bool value);
    bool ReverseLadder() const { return FReverseLadder; }
    void SetReverseLadder(bool value);
    bool AH() const { return FAH; }
    void SetAH(bool value);
    TColor BackColor() const { return FBackColor; }
    void SetBackColor(TColor value);
    TColor LayColor() const { return FLayColor; }
    void SetLayColor(TColor value);
    TColor BestPricesBackColor() const { return FBestPricesBackColor; }
    void SetBestPricesBackColor(TColor value);
    TColor BestPricesLayColor() const { return FBestPricesLayColor; }
    void SetBestPricesLayColor(TColor value);
    TColor PendingBetColor() const { return FPendingBetColor; }
    void SetPendingBetColor(TColor value);
    TColor StopLossColor() const { return FStopLossColor; }
    void SetStopLossColor(TColor value);
    TColor VolumeColor() const { return FVolumeColor; }
    void SetVolumeColor(TColor value);
    TProfitLossType ProfitLossType() const { return FProfitLossType; }
    void SetProfitLossType(TProfitLossType value);
    bool NetPL() const { return FNetPL; }
    void SetNetPL(bool value);
    double Commission() const { return FCommission; }
    void SetCommission(double value);
    double CommissionDiscount() const { return FCommissionDiscount; }
    void SetCommissionDiscount(double value);
    bool SeparatePLColumn() const { return FSeparatePLColumn; }
    void SetSeparatePLColumn(bool value);
    TAvailAmntsMode AvailAmntsMode() const { return FAvailAmntsMode; }
    void SetAvailAmntsMode(TAvailAmntsMode value);
    bool ShowChart() const { return FShowChart; }
    void SetShowChart(bool value);
    int ChartWidth() const { return FChartWidth; }
    void SetChartWidth(int value);
    bool LineChart() const { return FLineChart; }
    void SetLineChart(bool value);
    TColor CrossoverColor() const { return FCrossoverColor; }
    void SetCrossoverColor(TColor value);

    TLadderCellEvent OnCellClick;
    TOnGetPLColumnDataEvent OnGetPLColumnData;

    // Public properties.
    int RowHeight() const { return FRowHeight; }
    int RowCount() const { return FRowCount; }
    bool Suspended() const { return FSuspended; }
    void SetSuspended(bool value);
    bool Unavailable() const { return FUnavailable; }
    void SetUnavailable(bool value);
    double LastPriceMatched() const { return FLastPriceMatched; }
    void SetLastPriceMatched(double value) { FLastPriceMatched = value; }
    int ExchangeId() const { return FExchangeId; }
    void SetExchangeId(int value) { FExchangeId = value; }
    int MarketId() const { return FMarketId; }
    void SetMarketId(int value) { FMarketId = value; }
    int SelectionId() const { return FSelectionId; }
    void SetSelectionId(int value) { FSelectionId = value; }
    double Handicap() const { return FHandicap; }
    void SetHandicap(double value) { FHandicap = value; }
    double EachWayDivisor() const { return FEachWayDivisor; }
    void SetEachWayDivisor(double value) { FEachWayDivisor = value; }
    TOutcome Outcome() const { return FOutcome; }
    void SetOutcome(TOutcome value) { FOutcome = value; }
    bool AdvGreenUpEnabled() const { return FAdvGreenUpEnabled; }
    void SetAdvGreenUpEnabled(bool value);
    bool DarkMode() const { return FDarkMode; }
    void SetDarkMode(bool value);
    bool InHighlightLTP() const { return FHighlightOdds > 1; }
    int TopVisibleRow() const;
    int BottomVisibleRow() const;

    // Values by price. Reads give 0 where nothing is stored; writes of 0 or
    // less are ignored.
    double GetBackAmount(double odds) const { return FBackAmounts.Get(odds); }
    void SetBackAmount(double odds, double value) { FBackAmounts.Set(odds, value); }
    double GetLayAmount(double odds) const { return FLayAmounts.Get(odds); }
    void SetLayAmount(double odds, double value) { FLayAmounts.Set(odds, value); }
    double GetBackStake(double odds) const { return FBackStakes.Get(odds); }
    void SetBackStake(double odds, double value) { FBackStakes.Set(odds, value); }
    double GetLayStake(double odds) const { return FLayStakes.Get(odds); }
    void SetLayStake(double odds, double value) { FLayStakes.Set(odds, value); }
    double GetBackPendingBet(double odds) const { return FBackPendingBets.Get(odds); }
    void SetBackPendingBet(double odds, double value) { FBackPendingBets.Set(odds, value); }
    double GetLayPendingBet(double odds) const { return FLayPendingBets.Get(odds); }
    void SetLayPendingBet(double odds, double value) { FLayPendingBets.Set(odds, value); }
    double GetBackStopLoss(double odds) const { return FBackStopLosses.Get(odds); }
    void SetBackStopLoss(double odds, double value) { FBackStopLosses.Set(odds, value); }
    double GetLayStopLoss(double odds) const { return FLayStopLosses.Get(odds); }
    void SetLayStopLoss(double odds, double value) { FLayStopLosses.Set(odds, value); }
    double GetTradedVolume(double odds) const { return FTradedVolumes.Get(odds); }
    void SetTradedVolume(double odds, double value) { FTradedVolumes.Set(odds, value); }
    // A marked price is drawn in the crossover colour; there is no unmarking.
    bool GetHighlightedOdds(double odds) const;
    void SetHighlightedOdds(double odds, bool value);

    void ClearBackAmounts() { FBackAmounts.Clear(); }
    void ClearLayAmounts() { FLayAmounts.Clear(); }
    void ClearBackStakes() { FBackStakes.Clear(); }
    void ClearLayStakes() { FLayStakes.Clear(); }
    void ClearBackPendingBets() { FBackPendingBets.Clear(); }
    void ClearLayPendingBets() { FLayPendingBets.Clear(); }
    void ClearBackStopLosses() { FBackStopLosses.Clear(); }
    void ClearLayStopLosses() { FLayStopLosses.Clear(); }
    void ClearTradedVolumes() { FTradedVolumes.Clear(); }
    void ClearPLColumnData() { FPLColumnData.clear(); }

    // The profit or loss shown at a price: asked of OnGetPLColumnData once a
    // price and kept until ClearPLColumnData; none when the provider has none.
    std::optional<double> GetPLColumnValue(double odds);

    void UpdateRowInfoList();
    const std::vector<TRowInfo>& RowInfoList() const { return FRowInfoList; }
    void UpdateTotalAndMaxTraded();
    double TotalTraded() const { return FInternalTotalTraded; }
    double MaxTraded() const { return FInternalMaxTraded; }

    double GetOddsByRow(int row) const;
    // -1 for a price that is not on this ladder.
    int GetRowByOdds(double odds) const;
    int GetRowSubRowCount(int row) const;
    int RowToGlobalSubRow(int row) const;
    int GetTotalSubRowCount() const;
    // -1 when the sub-row lies in no price row.
    int GlobalSubRowToRow(int subRow) const;
    int GlobalSubRowToLocalSubRow(int subRow) const;

    int GetColWidth(int col) const;
    QRect GetCellRect(int col, int row) const;

    // Scrolls so that this sub-row is the top one (clamped to the content).
    void ScrollToGlobalSubRow(int globalSubRow);

    // The cell under a viewport point: x the column (-1 for the chart and
    // beside every column), y the global sub-row; (-1, -1) above or below
    // every sub-row.
    QPoint MouseToCell(QPoint point) const;
    // Scrolls the middle of the best back and lay prices (or the only one
    // there is) to the middle of the control; nothing without prices.
    void CenterView();
    // Scrolls a price (rounded to a valid one on a standard ladder) to the
    // middle of the control; nothing for a price off the ladder.
    void CenterToOdds(double odds);
    // What the ladder shows, as one number: equal numbers draw the same
    // picture. Asks for the profit and loss of the rows in view (kept for
    // the paint that follows).
    std::size_t LookKey();
    // Whether the look changed since the last time it was asked: the key is
    // kept, so a refresh hashes the ladder once.
    bool LookChanged();

    // The owner times the highlight of the last traded price.
    void HighlightLTP(double highlightOdds, double highlightAmount, TColor highlightColor);
    void StopHighlightLTP();
    double HighlightOdds() const { return FHighlightOdds; }

protected:
    int GetContentWidth() const override;
    int GetContentHeight() const override;
    int GetHorzLineStep() const override { return 16; }
    int GetVertLineStep() const override { return 2 * FRowHeight; }
    int GetHorzPageStep() const override { return 80; }
    int GetVertPageStep() const override { return 80; }
    // Reads the scroll position itself; the offsets handed in are ignored.
    void DrawContent(QPainter& painter, int xOffset, int yOffset) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void UpdateRowHeight();
    void UpdateLadderWidth();
    // The row information is a cache of the stakes, pending bets and stop
    // losses, rebuilt whenever the scroll bars ask for the content height.
    void RebuildRowInfo() const;
    void UpdateRowBounds() const;
    // The font measured with no style, as row height and column widths use it.
    QFont PlainFont() const;
    // Sum of (sub-rows - 1) over the stacked prices above a row.
    int ExtraSubRowsAbove(int row) const;
    void Repaint();

    // Painting, in ladder_view_paint.cpp.
    void DrawBackground(QPainter& painter, int firstRow, int lastRow);
    void DrawCell(QPainter& painter, int col, int row);
    void SetPaintFont(QPainter& painter, const QFont& font);
    void DrawBets(QPainter& painter, const QRect& cell, double odds, bool backSide);
    void DrawAmount(QPainter& painter, int col, const QRect& cell, double odds);
    void DrawPrice(QPainter& painter, const QRect& cell, double odds);
    void DrawProfitLoss(QPainter& painter, const QRect& cell, double odds);
    void DrawVolume(QPainter& painter, const QRect& cell, double odds);
    void DrawSideChart(QPainter& painter, int firstRow, int lastRow);
    void DrawPriceHistory(QPainter& painter, int firstRow, int lastRow);
    void DrawNotices(QPainter& painter);
    TColor ColumnColor(int col) const;
    int PLColumn() const { return FSeparatePLColumn ? 5 : 4; }
    // The cells' fonts, made once a paint.
    QFont FCellFont;
    QFont FBoldFont;
    QFont FUnderlineFont;
    // The one of the three fonts the painter holds during a paint.
    const QFont* FPaintFont = nullptr;
    // The viewport rectangle of the cell holding a global sub-row.
    QRect SubRowCellRect(QPoint cell) const;

    int FRowHeight = 0;
    int FRowCount = 0;

    TPriceItems FBackAmounts;
    TPriceItems FLayAmounts;
    TPriceItems FBackStakes;
    TPriceItems FLayStakes;
    TPriceItems FBackPendingBets;
    TPriceItems FLayPendingBets;
    TPriceItems FBackStopLosses;
    TPriceItems FLayStopLosses;
    TPriceItems FTradedVolumes;
    TPriceItems FHighlightedOdds;

    mutable std::vector<TRowInfo> FRowInfoList;
    // The stacked prices from the highest down: the first row below each
    // one, and the extra sub-rows of it and every higher one, so that the
    // sub-row arithmetic of a painted row or a click is a bisection.
    mutable std::vector<int> FRowBoundRows;
    mutable std::vector<int> FRowBoundExtra;
    std::unordered_map<std::int32_t, std::optional<double>> FPLColumnData;
    std::unique_ptr<TChartLook> FChartLook;
    std::optional<std::size_t> FLookKey;

    double FInternalTotalTraded = 0;
    double FInternalMaxTraded = 0;
    double FMaxBackAmt = 0;
    double FMaxLayAmt = 0;
    double FMinBackOdds = 0;
    double FMaxLayOdds = 0;
    double FHighlightOdds = 0;
    double FHighlightAmount = 0;
    TColor FHighlightColor = clNone;
    QPoint FMouseDownPos;
    Qt::MouseButtons FMouseDownButtons;
    Qt::KeyboardModifiers FMouseDownShift;
    QPoint FMousePos;
    QPoint FPrevMouseCell {-1, -1};
    mutable int FTextWidth1 = 0;
    mutable int FTextWidth1Cnt = 0;

    int FVertCellPadding = 3;
    int FHorzCellPadding = 3;
    bool FShowTradedColumn = false;
    bool FRelativeTradedVolume = true;
    bool FReverseLadder = false;
    bool FAH = false;
    TColor FBackColor = 0xE9E1D2;
    TColor FLayColor = 0xDBCBEA;
    TColor FBestPricesBackColor = 0xFF8080;
    TColor FBestPricesLayColor = 0xFF80FF;
    TColor FPendingBetColor = clLime;
    TColor FStopLossColor = clRed;
    TColor FVolumeColor = clLime;
    TProfitLossType FProfitLossType = plNone;
    bool FNetPL = false;
    double FCommission = 0;
    double FCommissionDiscount = 0;
    bool FSeparatePLColumn = false;
    TAvailAmntsMode FAvailAmntsMode = aaHighlightBest;
    bool FShowChart = true;
    int FChartWidth = 2;
    bool FLineChart = false;
    TColor FCrossoverColor = clBlue;

    bool FSuspended = false;
    bool FUnavailable = false;
    double FLastPriceMatched = 0;
    int FExchangeId = 0;
    int FMarketId = 0;
    int FSelectionId = 0;
    double FHandicap = 0;
    double FEachWayDivisor = 0;
    TOutcome FOutcome = otUnknown;
    bool FAdvGreenUpEnabled = false;
    bool FDarkMode = false;
};
