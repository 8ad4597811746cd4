/*
 * Holds the display choices of the program in one QObject whose fields are also bound as Qt
 * properties, so a setting can be reached as a plain member or by its property name. The in-class
 * initialisers give the starting values; the themed colours start at zero and take a light or dark
 * default from a table of member pointers while the object is made. Stored values come in later
 * through ReadOptions, so code running before that sees defaults. AppSettings hands out one shared
 * object, and its order of life is make, read, use, free.
 */
#pragma once

#include <model/color_utils.h>
#include <model/custom_options.h>
#include <model/trading_types.h>

#include <QString>

#include <cstdint>
#include <vector>

// The enumerations of the view settings; each is stored by its ordinal.
enum TSortBetField : std::uint8_t { sfSelection, sfBetPlaced, sfBetType, sfOdds, sfStake, sfBetRefId, sfBetMatched };
// The EnumerationCounts class info repeats the number of values as GridVolumeKind=3. That string
// is plain text to the compiler, so a value added here needs the count raised by hand. Add it at
// the end: an insertion in the middle shifts the ordinals after it, and settings already stored
// would then come back as a different choice.
enum TVolumeKind : std::uint8_t { vkAmount, vkPerc, vkBoth };
// The enumerations are unscoped, so these names share one scope with those of TSortBetField, which
// carry the same sf prefix; a name used in both would not compile. The twelve values run from 0
// for sfDefault to 11 for sfFarSP and are counted as GridSortFieldNew2=12.
enum TSortField : std::uint8_t { sfDefault, sfBetfairRow, sfBackOdds, sfLayOdds, sfLTP, sfName, sfVolume, sfStallDraw, sfSaddleclothNr, sfDaysSinceLR, sfNearSP, sfFarSP };
// Ordinal 0 is plNone, but fresh settings start from plHedgedPL, ordinal 2, so a zeroed value and
// the default are two different choices.
enum TProfitLossType : std::uint8_t { plNone, plSelectionPL, plHedgedPL };
// Runs parallel to TSortField, with the same twelve keys in the same places: loVolume and sfVolume
// are both 6, loFarSP and sfFarSP both 11. They remain separate types behind separate properties,
// and nothing makes the compiler keep them in step, so a key added to one has to be weighed for
// the other, along with the count in LadderOrderNew=12.
enum TLadderOrder : std::uint8_t { loDefault, loBetfair, loBackOdds, loLayOdds, loLTP, loName, loVolume, loStallDraw, loSaddleclothNr, loDaysSinceLR, loNearSP, loFarSP };
// Held by the property LineStyle, whose count of 3 in EnumerationCounts must follow this list. The
// settings start from csCandleStick, ordinal 1, not from the first value.
enum TMyChartCandleStyle : std::uint8_t { csCandleBar, csCandleStick, csLine };

// Turns seconds into a fraction of a day: 24 * 60 * 60 = 86400. It is a double so that the
// quotient keeps its fraction even when the seconds are an int; 30 / 86400 in whole numbers would
// be 0.
inline constexpr double SecondsPerDay = 86400.0;

// The limits the settings are held to when they are read.
inline constexpr int MinBetfairChartRefreshInterval = 5;
// The upper limit for the MaxLadderCount setting. It matches the nine numbered flags
// FTradedVolumeLadder1 to FTradedVolumeLadder9, so raising it to 10 would allow a ladder that has
// no flag of its own.
inline constexpr int MaxMaxLadderCount = 9;

// How markets are shown: colours, the ladder's and the grid's layout, the
// market view's panels, the two charts. For the user-interface thread only.
// The colours pick their light or dark default when the object is made.
class TSettings : public TCustomOptions {
    Q_OBJECT
    Q_CLASSINFO("ThemedDkHybrid", "BackColor,LayColor,LadderBPBackColor,LadderBPLayColor,SwapBackColor,SwapLayColor,SwapLadderBPBackColor,SwapLadderBPLayColor,GridVolumeColor,WoMColorIfPriceLengthens,WoMColorIfPriceShortens,LadderPendingBetColor,LadderStopLossColor,PriceColor,PricePointsColor,BackgroundColor,GridColor,FrameColor,BorderColor,AxisColor,AxisLabelColor,AxisTickColor,UpCloseBodyColor,UpCloseBorderColor,UpCloseShadowColor,DownCloseBodyColor,DownCloseBorderColor,DownCloseShadowColor,UpCloseBarColor,DownCloseBarColor,ChartVolumeColor,OvChartBackgroundColor,OvChartGridColor,OvChartFrameColor,OvChartBorderColor,OvChartAxisColor,OvChartAxisLabelColor,OvChartAxisTickColor")
    Q_CLASSINFO("EnumerationCounts", "LadderBottomChart=2,LadderAvailAmtsMode=3,LadderProfitLossType=3,LadderOrderNew=12,GridVolumeKind=3,GridSortFieldNew2=12,GridSortOrderNew=2,VirtualBetsMode=3,PriceDisplay=3,SortPB=7,SortPBOrder=2,SortUB=7,SortUBOrder=2,SortMB=7,SortMBOrder=2,LineStyle=3")
    Q_PROPERTY(TColor BackColor MEMBER FBackColor)
    Q_PROPERTY(TColor LayColor MEMBER FLayColor)
    Q_PROPERTY(TColor LadderBPBackColor MEMBER FLadderBPBackColor)
    Q_PROPERTY(TColor LadderBPLayColor MEMBER FLadderBPLayColor)
    Q_PROPERTY(TColor SwapBackColor MEMBER FSwapBackColor)
    Q_PROPERTY(TColor SwapLayColor MEMBER FSwapLayColor)
    Q_PROPERTY(TColor SwapLadderBPBackColor MEMBER FSwapLadderBPBackColor)
    Q_PROPERTY(TColor SwapLadderBPLayColor MEMBER FSwapLadderBPLayColor)
    Q_PROPERTY(TColor GridVolumeColor MEMBER FGridVolumeColor)
    Q_PROPERTY(TColor WoMColorIfPriceLengthens MEMBER FWoMColorIfPriceLengthens)
    Q_PROPERTY(TColor WoMColorIfPriceShortens MEMBER FWoMColorIfPriceShortens)
    Q_PROPERTY(TColor LadderPendingBetColor MEMBER FLadderPendingBetColor)
    Q_PROPERTY(TColor LadderStopLossColor MEMBER FLadderStopLossColor)
    Q_PROPERTY(TColor PriceColor MEMBER FPriceColor)
    Q_PROPERTY(TColor PricePointsColor MEMBER FPricePointsColor)
    Q_PROPERTY(TColor BackgroundColor MEMBER FBackgroundColor)
    Q_PROPERTY(TColor GridColor MEMBER FGridColor)
    Q_PROPERTY(TColor FrameColor MEMBER FFrameColor)
    Q_PROPERTY(TColor BorderColor MEMBER FBorderColor)
    Q_PROPERTY(TColor AxisColor MEMBER FAxisColor)
    Q_PROPERTY(TColor AxisLabelColor MEMBER FAxisLabelColor)
    Q_PROPERTY(TColor AxisTickColor MEMBER FAxisTickColor)
    Q_PROPERTY(TColor UpCloseBodyColor MEMBER FUpCloseBodyColor)
    Q_PROPERTY(TColor UpCloseBorderColor MEMBER FUpCloseBorderColor)
    Q_PROPERTY(TColor UpCloseShadowColor MEMBER FUpCloseShadowColor)
    Q_PROPERTY(TColor DownCloseBodyColor MEMBER FDownCloseBodyColor)
    Q_PROPERTY(TColor DownCloseBorderColor MEMBER FDownCloseBorderColor)
    Q_PROPERTY(TColor DownCloseShadowColor MEMBER FDownCloseShadowColor)
    Q_PROPERTY(TColor UpCloseBarColor MEMBER FUpCloseBarColor)
    Q_PROPERTY(TColor DownCloseBarColor MEMBER FDownCloseBarColor)
    Q_PROPERTY(TColor ChartVolumeColor MEMBER FChartVolumeColor)
    Q_PROPERTY(TColor OvChartBackgroundColor MEMBER FOvChartBackgroundColor)
    Q_PROPERTY(TColor OvChartGridColor MEMBER FOvChartGridColor)
    Q_PROPERTY(TColor OvChartFrameColor MEMBER FOvChartFrameColor)
    Q_PROPERTY(TColor OvChartBorderColor MEMBER FOvChartBorderColor)
    Q_PROPERTY(TColor OvChartAxisColor MEMBER FOvChartAxisColor)
    Q_PROPERTY(TColor OvChartAxisLabelColor MEMBER FOvChartAxisLabelColor)
    Q_PROPERTY(TColor OvChartAxisTickColor MEMBER FOvChartAxisTickColor)
    Q_PROPERTY(bool LadderShowPendingBets MEMBER FLadderShowPendingBets)
    Q_PROPERTY(bool LadderShowStopLosses MEMBER FLadderShowStopLosses)
    Q_PROPERTY(bool TradedVolumeLadder1 MEMBER FTradedVolumeLadder1)
    Q_PROPERTY(bool TradedVolumeLadder2 MEMBER FTradedVolumeLadder2)
    Q_PROPERTY(bool TradedVolumeLadder3 MEMBER FTradedVolumeLadder3)
    Q_PROPERTY(bool TradedVolumeLadder4 MEMBER FTradedVolumeLadder4)
    Q_PROPERTY(bool TradedVolumeLadder5 MEMBER FTradedVolumeLadder5)
    Q_PROPERTY(bool TradedVolumeLadder6 MEMBER FTradedVolumeLadder6)
    Q_PROPERTY(bool TradedVolumeLadder7 MEMBER FTradedVolumeLadder7)
    Q_PROPERTY(bool TradedVolumeLadder8 MEMBER FTradedVolumeLadder8)
    Q_PROPERTY(bool TradedVolumeLadder9 MEMBER FTradedVolumeLadder9)
    Q_PROPERTY(bool LadderHighlightLTP MEMBER FLadderHighlightLTP)
    Q_PROPERTY(bool LadderShowLastTradedAmt MEMBER FLadderShowLastTradedAmt)
    Q_PROPERTY(int MaxLadderCount MEMBER FMaxLadderCount)
    Q_PROPERTY(bool ShowLadderCharts MEMBER FShowLadderCharts)
    Q_PROPERTY(TLadderBottomChartType LadderBottomChart MEMBER FLadderBottomChart)
    Q_PROPERTY(int LadderBFChartHeight MEMBER FLadderBFChartHeight)
    Q_PROPERTY(int LadderBFChartRefreshInterval MEMBER FLadderBFChartRefreshInterval)
    Q_PROPERTY(bool LadderBFChartShowElapsedTime MEMBER FLadderBFChartShowElapsedTime)
    Q_PROPERTY(int LadderVertCellPadding MEMBER FLadderVertCellPadding)
    Q_PROPERTY(int LadderHorzCellPadding MEMBER FLadderHorzCellPadding)
    Q_PROPERTY(int LadderFontSize MEMBER FLadderFontSize)
    Q_PROPERTY(bool LadderSeparatePLCol MEMBER FLadderSeparatePLCol)
    Q_PROPERTY(bool LadderShowLeftChart MEMBER FLadderShowLeftChart)
    Q_PROPERTY(int LadderLeftChartWidth MEMBER FLadderLeftChartWidth)
    Q_PROPERTY(bool LadderLeftChartLine MEMBER FLadderLeftChartLine)
    Q_PROPERTY(TColor LadderCrossoverColor MEMBER FLadderCrossoverColor)
    Q_PROPERTY(TAvailAmntsMode LadderAvailAmtsMode MEMBER FLadderAvailAmtsMode)
    Q_PROPERTY(bool ReverseLadder MEMBER FReverseLadder)
    Q_PROPERTY(bool LadderAutoCenter MEMBER FLadderAutoCenter)
    Q_PROPERTY(TProfitLossType LadderProfitLossType MEMBER FLadderProfitLossType)
    Q_PROPERTY(TLadderOrder LadderOrderNew MEMBER FLadderOrderNew)
    Q_PROPERTY(bool ShowWoM MEMBER FShowWoM)
    Q_PROPERTY(bool WoMHighlightIfExceeds MEMBER FWoMHighlightIfExceeds)
    Q_PROPERTY(int WoMHighlightThreshold MEMBER FWoMHighlightThreshold)
    Q_PROPERTY(bool WoMOldStyle MEMBER FWoMOldStyle)
    Q_PROPERTY(int BackColCount MEMBER FBackColCount)
    Q_PROPERTY(int LayColCount MEMBER FLayColCount)
    Q_PROPERTY(bool ShowLTPCol MEMBER FShowLTPCol)
    Q_PROPERTY(bool GridHighlightLTP MEMBER FGridHighlightLTP)
    Q_PROPERTY(bool GridShowVolumeCol MEMBER FGridShowVolumeCol)
    Q_PROPERTY(TVolumeKind GridVolumeKind MEMBER FGridVolumeKind)
    Q_PROPERTY(TSortField GridSortFieldNew2 MEMBER FGridSortFieldNew2)
    Q_PROPERTY(TSortOrder GridSortOrderNew MEMBER FGridSortOrderNew)
    Q_PROPERTY(TVirtualBetsMode VirtualBetsMode MEMBER FVirtualBetsMode)
    Q_PROPERTY(bool ShowGridStakeButtons MEMBER FShowGridStakeButtons)
    Q_PROPERTY(bool ShowPriceChartsOnTheGrid MEMBER FShowPriceChartsOnTheGrid)
    Q_PROPERTY(bool UseCustomSwapColors MEMBER FUseCustomSwapColors)
    Q_PROPERTY(bool ShowJockeySilks MEMBER FShowJockeySilks)
    Q_PROPERTY(bool ShowSaddleClothNumbers MEMBER FShowSaddleClothNumbers)
    Q_PROPERTY(bool ShowStallDraws MEMBER FShowStallDraws)
    Q_PROPERTY(bool ShowBSP MEMBER FShowBSP)
    Q_PROPERTY(TPriceDisplay PriceDisplay MEMBER FPriceDisplay)
    Q_PROPERTY(bool ManualShowPL MEMBER FManualShowPL)
    Q_PROPERTY(bool ManualNetPL MEMBER FManualNetPL)
    Q_PROPERTY(bool DisplayWhatIf MEMBER FDisplayWhatIf)
    Q_PROPERTY(bool ManualBetInfo MEMBER FManualBetInfo)
    Q_PROPERTY(bool ManualConsolidated MEMBER FManualConsolidated)
    Q_PROPERTY(bool TradingConsolidated MEMBER FTradingConsolidated)
    Q_PROPERTY(bool AverageOdds MEMBER FAverageOdds)
    Q_PROPERTY(bool PendingBetsCollapsed MEMBER FPendingBetsCollapsed)
    Q_PROPERTY(bool UnmatchedBetsCollapsed MEMBER FUnmatchedBetsCollapsed)
    Q_PROPERTY(bool MatchedBetsCollapsed MEMBER FMatchedBetsCollapsed)
    Q_PROPERTY(int BetSplitterPos1 MEMBER FBetSplitterPos1)
    Q_PROPERTY(int BetSplitterPos2 MEMBER FBetSplitterPos2)
    Q_PROPERTY(int BetSplitterPos3 MEMBER FBetSplitterPos3)
    Q_PROPERTY(int Splitter3Pos MEMBER FSplitter3Pos)
    Q_PROPERTY(int PageIndex MEMBER FPageIndex)
    Q_PROPERTY(TSortBetField SortPB MEMBER FSortPB)
    Q_PROPERTY(TSortOrder SortPBOrder MEMBER FSortPBOrder)
    Q_PROPERTY(TSortBetField SortUB MEMBER FSortUB)
    Q_PROPERTY(TSortOrder SortUBOrder MEMBER FSortUBOrder)
    Q_PROPERTY(TSortBetField SortMB MEMBER FSortMB)
    Q_PROPERTY(TSortOrder SortMBOrder MEMBER FSortMBOrder)
    Q_PROPERTY(bool StakeButtons1Visible MEMBER FStakeButtons1Visible)
    Q_PROPERTY(bool StakeButtons2Visible MEMBER FStakeButtons2Visible)
    Q_PROPERTY(bool StakeButtons3Visible MEMBER FStakeButtons3Visible)
    Q_PROPERTY(bool StakeButtons4Visible MEMBER FStakeButtons4Visible)
    Q_PROPERTY(bool StakeButtons5Visible MEMBER FStakeButtons5Visible)
    Q_PROPERTY(bool StakeButtons6Visible MEMBER FStakeButtons6Visible)
    Q_PROPERTY(bool StakeButtons7Visible MEMBER FStakeButtons7Visible)
    Q_PROPERTY(bool StakeButtons8Visible MEMBER FStakeButtons8Visible)
    Q_PROPERTY(bool StakeButtons9Visible MEMBER FStakeButtons9Visible)
    Q_PROPERTY(bool ConfirmStopLoss MEMBER FConfirmStopLoss)
    Q_PROPERTY(bool ConfirmCancelAll MEMBER FConfirmCancelAll)
    Q_PROPERTY(bool ShowTennisLiveScore MEMBER FShowTennisLiveScore)
    Q_PROPERTY(int TennisFontSize MEMBER FTennisFontSize)
    Q_PROPERTY(bool ShowFootballLiveScore MEMBER FShowFootballLiveScore)
    Q_PROPERTY(int FootballFontSize MEMBER FFootballFontSize)
    Q_PROPERTY(bool FootballStatsExpanded MEMBER FFootballStatsExpanded)
    Q_PROPERTY(bool DebugConditions MEMBER FDebugConditions)
    Q_PROPERTY(bool ShowGrid MEMBER FShowGrid)
    Q_PROPERTY(bool ShowPoints MEMBER FShowPoints)
    Q_PROPERTY(bool InverseAxis MEMBER FInverseAxis)
    Q_PROPERTY(bool StretchGraph MEMBER FStretchGraph)
    Q_PROPERTY(double PricePenWidth MEMBER FPricePenWidth)
    Q_PROPERTY(bool VertAutoScale MEMBER FVertAutoScale)
    Q_PROPERTY(double ChartWidth MEMBER FChartWidth)
    Q_PROPERTY(bool ChartShowVolume MEMBER FChartShowVolume)
    Q_PROPERTY(bool ChartVolumeVerticalAutoScale MEMBER FChartVolumeVerticalAutoScale)
    Q_PROPERTY(bool AutoRefreshBetfairChart MEMBER FAutoRefreshBetfairChart)
    Q_PROPERTY(int BetfairChartRefreshInterval MEMBER FBetfairChartRefreshInterval)
    Q_PROPERTY(bool BetfairChartShowDetails MEMBER FBetfairChartShowDetails)
    Q_PROPERTY(int TimeScale MEMBER FTimeScale)
    Q_PROPERTY(TMyChartCandleStyle LineStyle MEMBER FLineStyle)
    Q_PROPERTY(bool SelectionChartAlwaysOnTop MEMBER FSelectionChartAlwaysOnTop)
    Q_PROPERTY(bool OvChartVertAutoScale MEMBER FOvChartVertAutoScale)
    Q_PROPERTY(double OvChartVertAxisMin MEMBER FOvChartVertAxisMin)
    Q_PROPERTY(double OvchartVertAxisMax MEMBER FOvchartVertAxisMax)
    Q_PROPERTY(double OvChartWidth MEMBER FOvChartWidth)
    Q_PROPERTY(int OvChartPenWidth MEMBER FOvChartPenWidth)
    Q_PROPERTY(bool OvChartShowPricePoints MEMBER FOvChartShowPricePoints)
    Q_PROPERTY(bool OverviewChartAlwaysOnTop MEMBER FOverviewChartAlwaysOnTop)

public:
    // The themed colours get their light or dark values while the object is being made, so the
    // choice reflects the look at that moment. A later change of look does not reach colours that
    // are already set; they have to be put back from the defaults table.
    TSettings(const QString& key, const QString& section);

    // Overrides the base class's reading so that this class can add its own steps, such as holding
    // numbers to the limits at the top of the header. Those limits belong to reading: a direct
    // assignment to a public field, or a write through its MEMBER property, goes straight into the
    // field without them.
    void ReadOptions() override;

    // The zeros of these 38 colours, down to FOvChartAxisTickColor, are placeholders until the
    // defaults are filled in. A new themed colour needs four things: a field, its Q_PROPERTY, its
    // property name in the ThemedDkHybrid list and a row in the ThemedColorDefaults table. The
    // compiler reports none of them as missing, and a colour without a row has no light or dark
    // value to start from or be reset to.
    TColor FBackColor = 0;
    TColor FLayColor = 0;
    TColor FLadderBPBackColor = 0;
    TColor FLadderBPLayColor = 0;
    TColor FSwapBackColor = 0;
    TColor FSwapLayColor = 0;
    TColor FSwapLadderBPBackColor = 0;
    TColor FSwapLadderBPLayColor = 0;
    TColor FGridVolumeColor = 0;
    TColor FWoMColorIfPriceLengthens = 0;
    TColor FWoMColorIfPriceShortens = 0;
    TColor FLadderPendingBetColor = 0;
    TColor FLadderStopLossColor = 0;
    TColor FPriceColor = 0;
    TColor FPricePointsColor = 0;
    // From here to FAxisTickColor come seven colours for a chart's surroundings: background, grid,
    // frame, border, axis, axis label and axis tick. They have no prefix, while the other chart's
    // set is marked OvChart.
    TColor FBackgroundColor = 0;
    TColor FGridColor = 0;
    TColor FFrameColor = 0;
    TColor FBorderColor = 0;
    TColor FAxisColor = 0;
    TColor FAxisLabelColor = 0;
    TColor FAxisTickColor = 0;
    TColor FUpCloseBodyColor = 0;
    TColor FUpCloseBorderColor = 0;
    TColor FUpCloseShadowColor = 0;
    TColor FDownCloseBodyColor = 0;
    TColor FDownCloseBorderColor = 0;
    TColor FDownCloseShadowColor = 0;
    TColor FUpCloseBarColor = 0;
    TColor FDownCloseBarColor = 0;
    TColor FChartVolumeColor = 0;
    // The seven OvChart colours repeat the set from FBackgroundColor to FAxisTickColor name for
    // name but have their own storage. Giving both charts one look means writing both sets.
    TColor FOvChartBackgroundColor = 0;
    TColor FOvChartGridColor = 0;
    TColor FOvChartFrameColor = 0;
    TColor FOvChartBorderColor = 0;
    TColor FOvChartAxisColor = 0;
    TColor FOvChartAxisLabelColor = 0;
    TColor FOvChartAxisTickColor = 0;
    bool FLadderShowPendingBets = true;
    bool FLadderShowStopLosses = true;
    // Nine single fields rather than an array, since a Q_PROPERTY with MEMBER binds a name to one
    // data member and not to an array element. Code that works by ladder number has to map the
    // number to the field itself. The first flag alone starts on, so with the default of three
    // ladders the second and third begin with theirs off.
    bool FTradedVolumeLadder1 = true;
    bool FTradedVolumeLadder2 = false;
    bool FTradedVolumeLadder3 = false;
    bool FTradedVolumeLadder4 = false;
    bool FTradedVolumeLadder5 = false;
    bool FTradedVolumeLadder6 = false;
    bool FTradedVolumeLadder7 = false;
    bool FTradedVolumeLadder8 = false;
    bool FTradedVolumeLadder9 = false;
    bool FLadderHighlightLTP = true;
    bool FLadderShowLastTradedAmt = false;
    // Starts at 3 and may go up to MaxMaxLadderCount. Code that assigns it directly has to stay
    // within 9 by itself, as the limit is applied on reading.
    int FMaxLadderCount = 3;
    bool FShowLadderCharts = true;
    // The type comes from an included header, yet its number of values is kept here, as
    // LadderBottomChart=2 in EnumerationCounts. The same holds for TAvailAmntsMode,
    // TVirtualBetsMode, TPriceDisplay and TSortOrder: a value added to one of them means a new
    // number in this class's string too.
    TLadderBottomChartType FLadderBottomChart = lbcSkelvor;
    int FLadderBFChartHeight = 160;
    // A second refresh interval, independent of FBetfairChartRefreshInterval, which starts at 30.
    // Changing one leaves the other as it was; both defaults lie above
    // MinBetfairChartRefreshInterval, 5.
    int FLadderBFChartRefreshInterval = 15;
    bool FLadderBFChartShowElapsedTime = false;
    int FLadderVertCellPadding = 3;
    int FLadderHorzCellPadding = 3;
    int FLadderFontSize = 8;
    bool FLadderSeparatePLCol = false;
    bool FLadderShowLeftChart = true;
    int FLadderLeftChartWidth = 2;
    bool FLadderLeftChartLine = false;
    // The one colour with a fixed starting value. It is absent from the ThemedDkHybrid list and so
    // keeps the same default in a light and a dark look, which is why its initialiser is a real
    // colour and not a zero to be replaced.
    TColor FLadderCrossoverColor = 0xFF0000;
    TAvailAmntsMode FLadderAvailAmtsMode = aaHighlightBest;
    bool FReverseLadder = true;
    bool FLadderAutoCenter = true;
    TProfitLossType FLadderProfitLossType = plHedgedPL;
    // Starts from loBetfair, ordinal 1, and not from loDefault, ordinal 0. The grid's
    // FGridSortFieldNew2 starts from the matching sfBetfairRow, but the two are stored apart, so
    // reordering the ladders leaves the grid alone.
    TLadderOrder FLadderOrderNew = loBetfair;
    bool FShowWoM = true;
    bool FWoMHighlightIfExceeds = false;
    int FWoMHighlightThreshold = 200;
    bool FWoMOldStyle = false;
    int FBackColCount = 3;
    int FLayColCount = 3;
    bool FShowLTPCol = true;
    bool FGridHighlightLTP = false;
    bool FGridShowVolumeCol = true;
    TVolumeKind FGridVolumeKind = vkAmount;
    TSortField FGridSortFieldNew2 = sfBetfairRow;
    // The direction is a property of its own beside the sort field, so code that changes how the
    // grid is sorted has to set both or the old direction stays in force.
    TSortOrder FGridSortOrderNew = soAsc;
    TVirtualBetsMode FVirtualBetsMode = vbmAuto;
    bool FShowGridStakeButtons = false;
    bool FShowPriceChartsOnTheGrid = true;
    bool FUseCustomSwapColors = true;
    bool FShowJockeySilks = true;
    bool FShowSaddleClothNumbers = true;
    bool FShowStallDraws = false;
    bool FShowBSP = false;
    TPriceDisplay FPriceDisplay = pdHybrid;
    bool FManualShowPL = true;
    bool FManualNetPL = false;
    bool FDisplayWhatIf = true;
    bool FManualBetInfo = false;
    bool FManualConsolidated = true;
    bool FTradingConsolidated = true;
    bool FAverageOdds = false;
    bool FPendingBetsCollapsed = false;
    bool FUnmatchedBetsCollapsed = false;
    bool FMatchedBetsCollapsed = false;
    int FBetSplitterPos1 = 160;
    int FBetSplitterPos2 = 160;
    int FBetSplitterPos3 = 160;
    int FSplitter3Pos = 272;
    int FPageIndex = 0;
    // Each of the three bet lists has a sort field and, next to it, a direction, written as
    // separate properties. The first two start from sfBetPlaced, ordinal 1, and FSortMB from
    // sfBetMatched, ordinal 6, the last value of TSortBetField; a value inserted before it would
    // change the meaning of a stored 6.
    TSortBetField FSortPB = sfBetPlaced;
    TSortOrder FSortPBOrder = soAsc;
    TSortBetField FSortUB = sfBetPlaced;
    TSortOrder FSortUBOrder = soAsc;
    TSortBetField FSortMB = sfBetMatched;
    TSortOrder FSortMBOrder = soAsc;
    // Single fields for the same reason as the traded-volume flags, but here all nine start on, so
    // a missing stored value and a hidden panel must not be confused.
    bool FStakeButtons1Visible = true;
    bool FStakeButtons2Visible = true;
    bool FStakeButtons3Visible = true;
    bool FStakeButtons4Visible = true;
    bool FStakeButtons5Visible = true;
    bool FStakeButtons6Visible = true;
    bool FStakeButtons7Visible = true;
    bool FStakeButtons8Visible = true;
    bool FStakeButtons9Visible = true;
    bool FConfirmStopLoss = true;
    bool FConfirmCancelAll = false;
    bool FShowTennisLiveScore = true;
    int FTennisFontSize = 10;
    bool FShowFootballLiveScore = true;
    int FFootballFontSize = 10;
    bool FFootballStatsExpanded = false;
    bool FDebugConditions = false;
    bool FShowGrid = true;
    bool FShowPoints = true;
    bool FInverseAxis = false;
    bool FStretchGraph = true;
    double FPricePenWidth = 1.0;
    bool FVertAutoScale = false;
    // Thirty seconds as a fraction of a day, about 0.000347. Whoever writes this must divide by
    // SecondsPerDay: a bare 30 would mean thirty days.
    double FChartWidth = 30.0 / SecondsPerDay;
    bool FChartShowVolume = true;
    bool FChartVolumeVerticalAutoScale = true;
    bool FAutoRefreshBetfairChart = true;
    int FBetfairChartRefreshInterval = 30;
    bool FBetfairChartShowDetails = true;
    int FTimeScale = 0;
    TMyChartCandleStyle FLineStyle = csCandleStick;
    bool FSelectionChartAlwaysOnTop = true;
    bool FOvChartVertAutoScale = true;
    // The axis starts as 1.01 to 10.0; 1.01 is the lowest price Betfair offers. The two ends are
    // independent fields, so assigning one does not compare it with the other.
    double FOvChartVertAxisMin = 1.01;
    // Qt looks property names up by exact case, so access by name has to write OvchartVertAxisMax,
    // with the small c.
    double FOvchartVertAxisMax = 10.0;
    // In days like FChartWidth and twice as wide: 60 / 86400 is about 0.000694.
    double FOvChartWidth = 60.0 / SecondsPerDay;
    // An int, where the other chart's FPricePenWidth is a double: a width of 1.5 is kept there but
    // would be cut to 1 here.
    int FOvChartPenWidth = 2;
    bool FOvChartShowPricePoints = true;
    bool FOverviewChartAlwaysOnTop = true;

private:
    void ReadOlderSortOrder();
    // Works on the object's fields in place, so it has to run after the stored values are in them.
    // Run earlier, it would check the defaults and let a stored number outside the limits through.
    void ApplyBounds();
};

// A colour of the view settings with a light and a dark default.
struct TThemedColorDefault {
    // Points to a field of the class, not of one object, so a single table serves every TSettings:
    // with a row r, settings.*r.Field = r.Light sets that colour. Rows can be written outside the
    // class, as &TSettings::FBackColor, because the fields are public.
    TColor TSettings::*Field;
    // Taken when UseDarkColorDefaults is false, which includes a hybrid style in a dark look.
    TColor Light;
    // Taken when UseDarkColorDefaults is true. A row needs both colours even if they are equal,
    // since a reset picks one of the two by the look at that time.
    TColor Dark;
};

// Whether the themed colours take their dark defaults now: in a dark look
// that is not a hybrid style.
bool UseDarkColorDefaults();
// Every themed colour with its two defaults: the settings start from them and
// the dialogs' resets put them back.
const std::vector<TThemedColorDefault>& ThemedColorDefaults();
// One themed colour's default; black for a field that has none.
TColor ThemedColorDefault(TColor TSettings::*field, bool dark);

// The program's view settings, made (with their defaults, unread) on first
// use; the start-up reads them, the shutdown frees them.
TSettings& AppSettings();
// Ends the life of the object behind AppSettings, so a reference or field pointer kept from an
// earlier call dangles afterwards. Windows that still use the settings have to be gone before this
// is called.
void FreeAppSettings();
