#pragma once

#include <model/color_utils.h>
#include <model/date_time.h>
#include <model/events.h>
#include <model/trading_types.h>
#include <model/view_settings.h>
#include <ui/controls/scroll_control.h>
#include <ui/trading/grid_hint.h>
#include <ui/trading/grid_what_if.h>
#include <ui/trading/market_grid_columns.h>

#include <QPoint>
#include <QRect>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QTimer;
class TAutoMarket;
class TContender;
class TEventPriceData;
class TExtContender;
struct TGridPaintContext;
class TSmallChartCache;

// What sits between the back and the lay columns.
enum TGridMode : std::uint8_t { gmShowWoM, gmShowBSP, gmNone };

// The key of a runner's green-up information: selection id and handicap,
// the handicap compared exactly.
struct TSelectionInfo {
    qint32 SelectionId = 0;
    double Handicap = 0;
    bool operator<(const TSelectionInfo& other) const
    {
        return SelectionId != other.SelectionId ? SelectionId < other.SelectionId
                                                : Handicap < other.Handicap;
    }
};

// What the green-up cell of a runner shows.
struct TGreenUpBtnInfo {
    bool Visible = false;
    bool Enabled = false;
    double PL = 0; // profit or loss after greening up
    bool AdvVisible = false;
    bool AdvEnabled = false;
};

TGreenUpBtnInfo MakeGreenUpBtnInfo(
    bool visible, bool enabled, double pl, bool advVisible, bool advEnabled);

// One running highlight of a runner's last-traded-price cell.
struct THLData {
    const TContender* C = nullptr; // the row's runner, by identity
    TDateTime StartTime = 0;
    TColor HLColor = clNone;
    int Duration = 0; // milliseconds
};

// The volume column's totals over all rows, with the market's price history.
class TVolumeData : public TObject {
public:
    double TotalMatched = 0;
    double MaxMatched = 0;
    std::shared_ptr<TEventPriceData> Data;
};

// The keys and buttons held during a mouse action.
struct TShiftState {
    Qt::KeyboardModifiers Keys;
    Qt::MouseButtons Buttons;
    bool Has(Qt::MouseButton button) const { return Buttons.testFlag(button); }
};

// The owner-drawn grid of one market's runners, one row per runner: price
// depth, weight of money or starting prices, last traded price, volume, a
// green-up button per row and the user's P/L. The market view hosts one; each
// bet dialog hosts another as a one-row strip. User-interface thread only.
class TMarketView : public TCustomScrollControl {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMarketView)

public:
    using TNotifyEvent = std::function<void(TMarketView* sender)>;
    using TCanClickEvent = std::function<void(TMarketView* sender, Qt::MouseButton button,
        TShiftState shift, int col, int row, bool& allowClick)>;
    using TCellEvent
        = std::function<void(TMarketView* sender, int col, int row, bool leftMouseButtonPressed)>;
    using TGreenUpEvent = std::function<void(TMarketView* sender, int row)>;
    using TSelectionEvent
        = std::function<void(TMarketView* sender, qint32 selectionId, double handicap)>;
    using TPointSelectionEvent = std::function<void(
        TMarketView* sender, QPoint screenPoint, qint32 selectionId, double handicap)>;

    // The largest number of back or lay price columns.
    static constexpr int MaxPriceColCount = 10;
    // The mark colour tables hold this many favourites.
    static constexpr int MaxFavCount = 9;
    // The highlight timer's period.
    static constexpr int HighlightIntervalMs = 200;
    // The red of "CLOSED", "Suspended", "WINNER" and "PLACED" on a light and
    // on a dark window.
    static constexpr TColor StatusRedLight = 0x0000C0;
    static constexpr TColor StatusRedDark = 0x6060FF;
    // The red in force for the window colour.
    static TColor StatusTextColor();

    explicit TMarketView(QWidget* parent = nullptr);
    ~TMarketView() override;

    // ---- Rows --------------------------------------------------------------

    // Appends a row; the grid owns the runner from now on. No repaint.
    void AppendItem(std::unique_ptr<TContender> contender);
    // Frees the runner of a row and removes the row. No repaint.
    void RemoveSelection(int index);
    // Frees every row and repaints.
    void ClearView();
    // The runner of a row; raises EListError outside the rows.
    TContender* GetItem(int index) const;
    int ItemCount() const { return static_cast<int>(FItems.size()); }
    // The row of a runner object, -1 when absent.
    int IndexOfContender(const TContender* contender) const;
    // The first row with that selection id and a handicap within 0.001.
    TContender* FindContender(qint32 selectionId, double handicap) const;
    // The sum of every row's traded volume.
    double GetTotalAmountMatched() const;
    // Orders the rows by SortField and SortOrder. No repaint.
    void SortItems();
    // Numbers every row's favourite by best back price, jointly when
    // ShowJointCoFavs is on; a runner that cannot be backed gets none (-1).
    // No repaint.
    void UpdateFavNumbers();

    // ---- What-if profit and loss -------------------------------------------

    // Adds a proposed bet; nothing is recomputed or repainted.
    void AppendWhatIfBet(qint32 selectionId, double odds, double stake, TBidType bidType);
    // Drops the bets and their results, repaints, fires OnWhatIfChanged.
    void ClearWhatIfBets();
    // Recomputes the results from the bets, repaints, fires OnWhatIfChanged.
    void RecalcWhatIfData();
    bool InWhatIf() const { return !FWhatIfBets.empty(); }
    // The runner's P/L as it would be with the proposed bets, gross of
    // commission: in a place market if it wins, is placed (each-way only,
    // else 0) or loses, with futurePL 0; in a win market futurePL, the other
    // three 0. False, the values untouched, when no row has that selection
    // and handicap or no result exists for it.
    bool GetWhatIfPL(qint32 selectionId, double handicap, double& futurePL, double& futurePLIfWin,
        double& futurePLIfPlace, double& futurePLIfLose) const;
    const TWhatIfResults& WhatIfResults() const { return FWhatIfResults; }

    // ---- Runner details hint -------------------------------------------------

    // Shows the race-card details of a runner under the cursor, or moves the
    // shown ones along with it. A failure while creating the window frees it
    // and passes on.
    void ShowRunnerHint(const TExtContender& runner);
    // Closes the runner details hint.
    void HideHint();
    // The hint window while it is shown.
    TMarketViewHint* Hint() const { return FHint; }
    // Where the cursor is read from; none restores QCursor::pos().
    void SetCursorPosSource(TCursorPosSource source) { FCursorPosSource = std::move(source); }

    // ---- Columns and geometry ----------------------------------------------

    void RebuildColumns();
    // The grid has rows and the first one an actual starting price above 1.
    bool HasActualSP() const;
    bool SPBtnColAvail() const { return FSPBtnColAvail; }
    int ColCount() const { return static_cast<int>(FColumns.size()); }
    // The column, none outside 0 .. ColCount() - 1.
    TCustomColumn* GetCol(int col) const;
    // The column exists and is a T (or derives from it).
    template <class T> bool CheckColClass(int col) const
    {
        return dynamic_cast<const T*>(GetCol(col)) != nullptr;
    }
    // First and last column that is a T, -1 when none.
    template <class T> int GetColStartIndex() const
    {
        for (int i = 0; i < ColCount(); ++i)
            if (CheckColClass<T>(i))
                return i;
        return -1;
    }
    template <class T> int GetColEndIndex() const
    {
        for (int i = ColCount() - 1; i >= 0; --i)
            if (CheckColClass<T>(i))
                return i;
        return -1;
    }
    int GetOddsColStartIndex(TBidType bidType) const;
    int GetOddsColEndIndex(TBidType bidType) const;
    // The column's left edge in content coordinates and its width, laid out
    // for a client width. `inPlay` has no effect.
    void GetColInfo(int col, int clientWidth, bool inPlay, int& colX, int& colWidth) const;
    // The same for the current client width.
    void GetColumnInfo(int col, int& colX, int& colWidth) const;
    // The sum of the columns' minimum widths.
    int TotalMinWidth() const;
    // The price shown in an odds cell, 0 when there is none.
    double GetCellOdds(int col, int row) const;
    // The cell under a client point; both -1 when there is none.
    void GetCellAt(QPoint point, int& col, int& row) const;
    // Rectangles of a row in client coordinates.
    QRect GetGreenUpBtnRect(int col, int row) const;
    QRect GetDropDownBtnRect(int col, int row) const;
    QRect GetContenderNameRect(int row) const;

    // ---- Green-up information ----------------------------------------------

    // Adds or replaces a selection's entry. No repaint.
    void SetGreenUpBtnInfo(qint32 selectionId, double handicap, const TGreenUpBtnInfo& value);
    // The entry, all false and 0 when there is none.
    TGreenUpBtnInfo GetGreenUpBtnInfo(qint32 selectionId, double handicap) const;
    void ClearGreenUpBtnInfo();

    // ---- Highlights ----------------------------------------------------------

    // Starts or restarts the highlight of a runner's last-traded-price cell
    // on the program's clock. No repaint.
    void AddHighlightLTP(const TContender* contender, TColor highlightColor, int durationMs);
    // The running highlight of a runner, none when there is none.
    const THLData* FindHighlight(const TContender* contender) const;
    int HighlightCount() const { return static_cast<int>(FHighlights.size()); }
    bool HighlightTimerActive() const;

    // ---- Painting ------------------------------------------------------------

    // Repaints what changed since the rows were last compared: the rows whose
    // look changed, the volume cells of every row when the totals moved, and
    // the whole grid when the rows' order, their count or a look they share
    // changed. The owner calls it after bringing the rows up to date.
    void UpdateChangedRows();
    // A row's rectangle in the viewport, its shared bottom border included.
    QRect RowRect(int row) const;

    // Paints one row; `drawGreenUpBtn` has no effect.
    void DrawRow(
        QPainter& canvas, int xPos, int yPos, int row, bool drawGreenUpBtn, int totalRowWidth);
    // What the cells of the paint under way share; only valid while a row
    // is painted.
    const TGridPaintContext& PaintContext() const { return *FPaintContext; }
    // The rows' small charts as last drawn.
    TSmallChartCache& SmallCharts() const { return *FSmallCharts; }

    // ---- Properties ----------------------------------------------------------

    TColor PriceCellBkgdColor() const { return FPriceCellBkgdColor; }
    void SetPriceCellBkgdColor(TColor value) { SetAndRepaint(FPriceCellBkgdColor, value); }
    bool Suspended() const { return FSuspended; }
    void SetSuspended(bool value) { SetAndRepaint(FSuspended, value); }
    bool UnAvailable() const { return FUnAvailable; }
    void SetUnAvailable(bool value) { SetAndRepaint(FUnAvailable, value); }
    bool BSPMarket() const { return FBSPMarket; }
    void SetBSPMarket(bool value) { FBSPMarket = value; }
    bool AHMarket() const { return FAHMarket; }
    void SetAHMarket(bool value) { FAHMarket = value; }
    int NumberOfWinners() const { return FNumberOfWinners; }
    void SetNumberOfWinners(int value) { FNumberOfWinners = value; }
    bool PlaceMarket() const { return FNumberOfWinners > 1; }
    int InplayDelay() const { return FInplayDelay; }
    void SetInplayDelay(int value) { SetAndRebuild(FInplayDelay, value); }
    double EachWayDivisor() const { return FEachWayDivisor; }
    // Stores and repaints only a value that differs by more than 0.001.
    void SetEachWayDivisor(double value);
    bool ShowPL() const { return FShowPL; }
    void SetShowPL(bool value) { SetAndRepaint(FShowPL, value); }
    bool NetPL() const { return FNetPL; }
    void SetNetPL(bool value) { SetAndRepaint(FNetPL, value); }
    bool ShowJointCoFavs() const { return FShowJointCoFavs; }
    void SetShowJointCoFavs(bool value);
    bool ShowFavPos() const { return FShowFavPos; }
    void SetShowFavPos(bool value) { FShowFavPos = value; }
    int FavCount() const { return FFavCount; }
    // Clamped to 0 .. MaxFavCount: the mark colour tables end there.
    void SetFavCount(int value);
    bool ShowWhatIf() const { return FShowWhatIf; }
    void SetShowWhatIf(bool value) { FShowWhatIf = value; }
    bool ShowPriceCharts() const { return FShowPriceCharts; }
    void SetShowPriceCharts(bool value) { SetAndRepaint(FShowPriceCharts, value); }
    TGridMode GridMode() const { return FGridMode; }
    void SetGridMode(TGridMode value) { SetAndRebuild(FGridMode, value); }
    TColor WoMColorIfPriceLengthens() const { return FWoMColorIfPriceLengthens; }
    void SetWoMColorIfPriceLengthens(TColor value)
    {
        SetAndRepaint(FWoMColorIfPriceLengthens, value);
    }
    TColor WoMColorIfPriceShortens() const { return FWoMColorIfPriceShortens; }
    void SetWoMColorIfPriceShortens(TColor value)
    {
        SetAndRepaint(FWoMColorIfPriceShortens, value);
    }
    TWoMType WoMType() const { return FWoMType; }
    void SetWoMType(TWoMType value) { SetAndRepaint(FWoMType, value); }
    bool WoMHighlightIfExceeds() const { return FWoMHighlightIfExceeds; }
    void SetWoMHighlightIfExceeds(bool value) { SetAndRepaint(FWoMHighlightIfExceeds, value); }
    int WoMHighlightThreshold() const { return FWoMHighlightThreshold; }
    void SetWoMHighlightThreshold(int value) { SetAndRepaint(FWoMHighlightThreshold, value); }
    bool WoMOldStyle() const { return FWoMOldStyle; }
    void SetWoMOldStyle(bool value) { SetAndRepaint(FWoMOldStyle, value); }
    TColor BackColor() const { return FBackColor; }
    void SetBackColor(TColor value) { SetAndRepaint(FBackColor, value); }
    TColor LayColor() const { return FLayColor; }
    void SetLayColor(TColor value) { SetAndRepaint(FLayColor, value); }
    TColor VolumeColor() const { return FVolumeColor; }
    void SetVolumeColor(TColor value) { SetAndRepaint(FVolumeColor, value); }
    TColor SmallGraphColor() const { return FSmallGraphColor; }
    void SetSmallGraphColor(TColor value) { SetAndRepaint(FSmallGraphColor, value); }
    TColor SmallGraphInPlayColor() const { return FSmallGraphInPlayColor; }
    void SetSmallGraphInPlayColor(TColor value) { SetAndRepaint(FSmallGraphInPlayColor, value); }
    double Comission() const { return FComission; }
    void SetComission(double value) { SetAndRepaint(FComission, value); }
    double ComissionDiscount() const { return FComissionDiscount; }
    void SetComissionDiscount(double value) { SetAndRepaint(FComissionDiscount, value); }
    TGreeningUpPrice GreeningUpPrice() const { return FGreeningUpPrice; }
    void SetGreeningUpPrice(TGreeningUpPrice value) { SetAndRepaint(FGreeningUpPrice, value); }
    bool ShowJockeySilks() const { return FShowJockeySilks; }
    void SetShowJockeySilks(bool value) { SetAndRepaint(FShowJockeySilks, value); }
    bool ShowSaddleclothNumbers() const { return FShowSaddleclothNumbers; }
    void SetShowSaddleclothNumbers(bool value) { SetAndRepaint(FShowSaddleclothNumbers, value); }
    bool ShowStallDraws() const { return FShowStallDraws; }
    void SetShowStallDraws(bool value) { SetAndRepaint(FShowStallDraws, value); }
    int BackColCount() const { return FBackColCount; }
    void SetBackColCount(int value);
    int LayColCount() const { return FLayColCount; }
    void SetLayColCount(int value);
    bool ShowLTPCol() const { return FShowLTPCol; }
    void SetShowLTPCol(bool value) { SetAndRebuild(FShowLTPCol, value); }
    bool ShowGreenUpCol() const { return FShowGreenUpCol; }
    void SetShowGreenUpCol(bool value) { SetAndRebuild(FShowGreenUpCol, value); }
    bool ShowVolumeCol() const { return FShowVolumeCol; }
    void SetShowVolumeCol(bool value) { SetAndRebuild(FShowVolumeCol, value); }
    TVolumeKind VolumeKind() const { return FVolumeKind; }
    void SetVolumeKind(TVolumeKind value) { SetAndRepaint(FVolumeKind, value); }
    bool AdvGreenUpEnabled() const { return FAdvGreenUpEnabled; }
    // Rebuilds the columns and repaints; the scroll bars stay as they are.
    void SetAdvGreenUpEnabled(bool value);
    bool DarkMode() const { return FDarkMode; }
    void SetDarkMode(bool value) { SetAndRepaint(FDarkMode, value); }

    int RowHeight() const { return FRowHeight; }
    int DDBtnWidth() const { return FDDBtnWidth; }
    // Widest saddle-cloth and "(stall)" texts over the extended runners.
    int MaxSaddleclothNumberWidth() const { return FMaxSaddleclothNumberWidth; }
    int MaxStallDrawWidth() const { return FMaxStallDrawWidth; }

    // ---- State the mouse protocol leaves ---------------------------------------

    bool InMouseDown() const { return FInMouseDown; }
    int PressedCol() const { return FCol; }
    int PressedRow() const { return FRow; }
    int GreenUpPressedRow() const { return FGreenUpRow; }
    int DropDownPressedRow() const { return FDropDownRow; }
    int MouseOverContenderNameRow() const { return FMouseOverContenderNameRow; }
    bool InDetails() const { return FInDetails; }

    // ---- Plain fields, kept for the owner ---------------------------------------

    TBettingType MarketType = mtUnknown;
    // Prefixed to amounts when it is exactly one character.
    QString CurrencySign;
    QString EventName;
    std::shared_ptr<TAutoMarket> Market;
    // The shown market's id and exchange id: the key of its price history.
    qint32 EventId = 0;
    qint32 ProductId = 0;
    // "US" draws saddle-cloth icons in place of silks.
    QString CountryCode;
    TSortField SortField = sfDefault;
    TSortOrder SortOrder = soAsc;

    // ---- Events ------------------------------------------------------------------

    TCanClickEvent OnCanClick;
    TCellEvent OnCellClick;
    TGreenUpEvent OnGreenUpClick;
    TNotifyEvent OnWhatIfChanged;
    TNotifyEvent OnHScroll;
    TSelectionEvent OnShowChart;
    TPointSelectionEvent OnShowAdvCashOut;
    TNotifyEvent OnResize;

protected:
    int GetContentWidth() const override;
    int GetContentHeight() const override;
    int GetVertLineStep() const override { return FRowHeight; }
    int GetVertPageStep() const override { return 10 * FRowHeight; }
    void DrawContent(QPainter& painter, int xOffset, int yOffset) override;

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    template <class T> void SetAndRepaint(T& field, T value)
    {
        if (field == value)
            return;
        field = value;
        Invalidate();
    }
    template <class T> void SetAndRebuild(T& field, T value)
    {
        if (field == value)
            return;
        field = value;
        RebuildAndRefresh();
    }
    void RebuildAndRefresh();
    void Invalidate();
    // What a row shows of its runner, as one number; equal numbers mean
    // equal pictures of the row.
    // `history`: the market's price histories when the small charts show, else none.
    std::size_t RowLookKey(const TContender& runner, TEventPriceData* history) const;
    // Takes the rows' looks and, with `repaint`, draws again what changed.
    void CompareRowLooks(bool repaint);
    void UpdateMaxCellTextWidths();
    void DropHighlight(const TContender* contender);
    void HighlightTimerTick();
    // The offset of a runner's name within its cell: the saddle-cloth and
    // stall block and the silk in front of it.
    int NameOffset(const TContender& contender) const;
    void UpdateGreenUpPressState(QPoint point, TShiftState shift, int row, int col);
    void UpdateDropDownPressState(QPoint point, TShiftState shift, int row, int col);
    // Runs an owner's event; an exception it raises is logged here, at the
    // edge of Qt's handler.
    void Fire(const char* what, const std::function<void()>& event);
    static TShiftState ShiftOf(const QMouseEvent* event);
    // The hint's top for a window of `height` with the cursor at `cursor`:
    // below the cursor, or above it where the screen ends too soon.
    static int HintTop(QPoint cursor, int height);

    std::vector<std::unique_ptr<TCustomColumn>> FColumns;
    std::vector<std::unique_ptr<TContender>> FItems;
    bool FSPBtnColAvail = false;

    bool FInMouseDown = false;
    TShiftState FMouseDownShift;
    int FCol = -1;
    int FRow = -1;
    int FGreenUpCol = -1;
    int FGreenUpRow = -1;
    int FDropDownCol = -1;
    int FDropDownRow = -1;
    int FMouseOverContenderNameRow = -1;
    QPoint FLastMousePos {-1, -1};
    bool FInDetails = false;

    int FRowHeight;
    int FDDBtnWidth;
    int FMaxSaddleclothNumberWidth = 0;
    int FMaxStallDrawWidth = 0;

    // Made for each paint (or each row painted on its own) and dropped after.
    std::unique_ptr<TGridPaintContext> FPaintContext;
    std::unique_ptr<TSmallChartCache> FSmallCharts;

    TWhatIfBets FWhatIfBets;
    TWhatIfResults FWhatIfResults;
    // Owned as a child window: it goes with the grid.
    TMarketViewHint* FHint = nullptr;
    // The runner whose details the hint shows.
    TSelectionInfo FHintRunner;
    TCursorPosSource FCursorPosSource;

    std::map<TSelectionInfo, TGreenUpBtnInfo> FGreenUpBtnInfo;
    std::vector<THLData> FHighlights;
    QTimer* FHighlightTimer = nullptr;

    // The rows as UpdateChangedRows last compared them.
    struct TRowLook {
        const TContender* Runner = nullptr;
        std::size_t Key = 0;
    };
    std::vector<TRowLook> FRowLooks;
    // Each small chart's look, by its runner's history.
    struct TChartLooks;
    std::unique_ptr<TChartLooks> FChartLooks;
    double FLookTotalMatched = 0;
    double FLookMaxMatched = 0;
    bool FLookAnyRowPL = false;
    QPoint FLookScroll;

    TColor FPriceCellBkgdColor = clWindow;
    bool FSuspended = false;
    bool FUnAvailable = false;
    bool FBSPMarket = false;
    bool FAHMarket = false;
    int FNumberOfWinners = 0;
    int FInplayDelay = 0;
    double FEachWayDivisor = 0;
    bool FShowPL = true;
    bool FNetPL = false;
    bool FShowJointCoFavs = false;
    bool FShowFavPos = true;
    int FFavCount = 3;
    bool FShowWhatIf = true;
    bool FShowPriceCharts = false;
    TGridMode FGridMode = gmShowWoM;
    TColor FWoMColorIfPriceLengthens = clLime;
    TColor FWoMColorIfPriceShortens = clRed;
    TWoMType FWoMType = wmType1;
    bool FWoMHighlightIfExceeds = true;
    int FWoMHighlightThreshold = 200;
    bool FWoMOldStyle = false;
    // Stored as $00BBGGRR: E2F1F9 and FADBEB written red, green, blue.
    TColor FBackColor = 0xF9F1E2;
    TColor FLayColor = 0xEBDBFA;
    TColor FVolumeColor = clLime;
    TColor FSmallGraphColor = 0xF0A0A0;
    TColor FSmallGraphInPlayColor = 0xA0F0A0;
    double FComission = 0;
    double FComissionDiscount = 0;
    TGreeningUpPrice FGreeningUpPrice = gpAvailable;
    bool FShowJockeySilks = true;
    bool FShowSaddleclothNumbers = true;
    bool FShowStallDraws = true;
    int FBackColCount = 3;
    int FLayColCount = 3;
    bool FShowLTPCol = true;
    bool FShowGreenUpCol = true;
    bool FShowVolumeCol = true;
    TVolumeKind FVolumeKind = vkBoth;
    bool FAdvGreenUpEnabled = false;
    bool FDarkMode = false;
};
