#pragma once

#include <model/color_utils.h>
#include <model/date_time.h>
#include <model/market_notifier.h>
#include <model/trading_types.h>
#include <ui/marketview/click_bet_plan.h>
#include <ui/trading/trading_hooks.h>

#include <QFont>
#include <QFrame>
#include <QString>
#include <QList>
#include <QTimer>

#include <automation/bet_filters.h>
#include <model/view_settings.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QCheckBox;
class QMenu;
class QScrollArea;
class QTreeWidget;
class QTreeWidgetItem;
class TCollapsePanel;
class TCustomListViewEx;
class TBetSplitter;
class TTradingPairs;
class TTradingBetsFrame;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QPainter;
class QPushButton;
class TAniImage;
class TBetfair;
class TAutoMarket;
class TAutoRulesFrame;
class TContender;
class TGreenUpCalc;
class TGridFrame;
class TGreeningUpButton;
class THtmlViewerFrame;
struct TClickBetPlan;
struct TTradeBetRow;
struct TClickStakeSource;
struct TClickTradingParams;
struct TShiftState;
class QVBoxLayout;
class TSoccerScoreboardFrame;
class TSSData;
class TTennisScoreBoard;
class TTSData;
class TMarketView;
class TMarketViewFrame;
class TMsgNotifier;
class TPageControlEx;
class TSettings;
class TSortByCtrl;
class QComboBox;
class QImage;
class QMenu;
class QToolButton;
class TLadderFrame;
class TLadderView;
class TLadderViewFrame;
class TAppShortcut;
class TGradientProgress;
struct TPLColumnBet;
struct TLadderSelectionInfo;
enum TLadderBetKind : std::uint8_t;
enum TStakeButton : std::uint8_t;

// Texts of the market view that tests and other windows check.
inline constexpr char MVInitWaitText[] = "Please wait. Initializing market...";
inline constexpr char MVMarketChangedLog[] = "Market changed to \"%1\".";
inline constexpr char MVSeparateWindowLog[] = "The \"%1\" market is opened in a separate window.";
inline constexpr char MVInplayDelayText[] = "In-play delay: %1 sec.";
inline constexpr char MVTotalMatchedText[] = "Total Matched: %1";

// The frame's listener: forwards the market's notices to the frame.
class TMVFNotifier : public TMarketListener {
public:
    explicit TMVFNotifier(TMarketViewFrame* frame)
        : FMVF(frame)
    {
    }
    void HandleRefreshBets(TBaseMarketNotifier* sender, const Exception* error) override;
    void HandleRefreshMarketPricesStandard(TBaseMarketNotifier* sender, const Exception* error) override;
    void HandleRefreshMarketPricesHybrid(TBaseMarketNotifier* sender, const Exception* error) override;
    void HandleRefreshMarketPricesComplete(TBaseMarketNotifier* sender, const Exception* error) override;
    void HandleRefreshPendingBets(TBaseMarketNotifier* sender) override;
    void HandleTransListChange(TBaseMarketNotifier* sender, TListChange flag) override;
    void HandleAsyncMessageDlg(TBaseMarketNotifier* sender, const QString& msg,
                               TMsgDlgType dlgType, TMsgDlgButtons buttons) override;

private:
    TMarketViewFrame* FMVF;
};

// What the trader is told when a bet has no market to go to.
inline constexpr const char* BetMarketGoneText = "The bet was not placed: its market is no longer open.";
inline constexpr const char* BetWithoutMarketText = "The bet was not placed: no market is shown.";

// Shows one market and trades on it: the header, the status bar, the price
// grid, the right pane and, until the market is ready, the initialisation
// page. The frame binds to the market's automated-market object and redraws
// when its listener hears of a refresh. User-interface thread only.
class TMarketViewFrame : public QFrame, public IViewSettingsHolder {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMarketViewFrame)

public:
    // The frame's settings start as a copy of `parentSettings`, which becomes
    // their parent (changes written on the frame's settings go to it).
    TMarketViewFrame(QWidget* owner, TSettings* parentSettings);
    ~TMarketViewFrame() override;

    const std::shared_ptr<TAutoMarket>& Market() const { return FMarket; }
    // Binds the frame (none unbinds it).
    void SetMarket(const std::shared_ptr<TAutoMarket>& value);
    TSettings* Settings() const { return FSettings.get(); }
    TSettings* ViewSettings() override { return FSettings.get(); }

    void SetMarketEvents(const std::shared_ptr<TAutoMarket>& market);
    void ResetMarketEvents();

    // Header, status and grid state; the grid's runners and prices.
    void UpdateMarketView(const std::shared_ptr<TAutoMarket>& market);
    // The live score boards from the score service's latest data: shown for
    // a tennis or soccer market with data, hidden otherwise.
    void ShowSoccerScore();
    void ShowTennisScore();
    void UpdateGridView(const std::shared_ptr<TAutoMarket>& market);

    void HideInitPage();
    void HideMarketPage();
    void ShowMarketPage();

    // Controls of the header that ShowMarketPage shows and HideMarketPage
    // hides; the panes that bring them register them here.
    void RegisterHeaderControl(QWidget* control);

    TMVFNotifier* Notifier() const { return FMVFNotifier.get(); }
    TGreenUpCalc* GreenUpCalc() const { return FGreenUpCalc.get(); }
    bool InRestoreSettings() const { return FInRestoreSettings; }
    qint32 TennisCurrEventId() const { return FTennisCurrEventId; }

    // The listener's work (called by TMVFNotifier).
    void DoRefreshBets(TBaseMarketNotifier* sender, const Exception* error);
    void DoRefreshPrices(TBaseMarketNotifier* sender, const Exception* error);
    void DoRefreshPendingBets(TBaseMarketNotifier* sender);
    void DoTransListChange(TBaseMarketNotifier* sender, TListChange flag);
    void DoAsyncMessageDlg(TBaseMarketNotifier* sender, const QString& msg, TMsgDlgType dlgType,
                           TMsgDlgButtons buttons);

    // Controls that tests and other panes reach.
    QWidget* plTopHeader = nullptr;
    QLabel* lbEventName = nullptr;
    TPageControlEx* PageControl1 = nullptr;
    QWidget* tsGrid = nullptr;
    QCheckBox* chkShowBSP = nullptr;
    TMarketView* MarketView1 = nullptr;
    QWidget* plPageControlBar = nullptr;
    QLabel* imgInPlay = nullptr;
    QLabel* lbClassicInPlay = nullptr;
    QLabel* lbTimeLabel = nullptr;
    QLabel* lbTimeToStart = nullptr;
    QLabel* lbInplayDelay = nullptr;
    QWidget* plCentralRightPane = nullptr;
    QWidget* plRightPane = nullptr;
    QLabel* lbClassicTotalMatched = nullptr;
    // Live video of the market's event, shown when the event has it.
    QAction* cmdTV = nullptr;
    QToolButton* btnTV = nullptr;
    void UpdateTVBtn();
    TPageControlEx* PageControl2 = nullptr;
    TMsgNotifier* MsgNotifier1 = nullptr;
    QWidget* tsRules = nullptr;
    QLabel* lbEventStartTime2 = nullptr;
    QLabel* lbMarketType2 = nullptr;
    THtmlViewerFrame* HtmlViewerFrame1 = nullptr;
    TTennisScoreBoard* TennisScoreBoard1 = nullptr;
    TSoccerScoreboardFrame* SoccerScoreboardFrame1 = nullptr;
    QWidget* plInitPage = nullptr;
    QWidget* plInit = nullptr;
    QLabel* lbMarketName = nullptr;
    QWidget* plInitArea = nullptr;
    TAniImage* ImgProgress = nullptr;
    QLabel* lbWait = nullptr;
    QWidget* plErrorArea = nullptr;
    QLabel* imgError = nullptr;
    QLabel* lbError = nullptr;
    QLabel* lbErrorMsg = nullptr;
    QPushButton* btnRestart = nullptr;
    QTimer StartTimeUpdateTimer1;
    QTimer MarketInitTimer;
    // Asks for the exchange chart of one ladder column at a time (250 ms).
    QTimer LadderBFChartTimer;

    // ---- The "Automation" page (fr_market_view_automation.cpp) ------------
    // Refills the strategy chooser and selects the market's strategy (the
    // source of an expanded copy), then applies the choice.
    void UpdateStrategyCB();
    // The timer runs exactly while the market runs a strategy.
    void UpdateAutomationTimer();
    QWidget* tsAutomation = nullptr;
    QComboBox* cbStrategy = nullptr;
    QPushButton* btnResetStrategy = nullptr;
    QPushButton* btnStrategyEditor = nullptr;
    QCheckBox* chkShowConditionValues = nullptr;
    TAutoRulesFrame* AutoRulesFrame1 = nullptr;
    QTimer AutomationTimer;

    // The in-play delay label's colours by the delay (background, text).
    static void InplayDelayColors(int delay, TColor& background, TColor& text);
    // The time to (positive) or from the start as the status bar shows it:
    // "d day(s), hh:nn:ss" with every part truncated; `days` = start - now.
    static QString FormatTimeToStart(double days);

    // ---- Click to bet --------------------------------------------------------------------
    // The price grid page; MarketView1 is its grid.
    TGridFrame* GridFrame1 = nullptr;
    // Back or lay the first or second row of a two-runner grid.
    QAction* cmdBackFirst = nullptr;
    QAction* cmdLayFirst = nullptr;
    QAction* cmdBackSecond = nullptr;
    QAction* cmdLaySecond = nullptr;

    void GridFrame1CanClick(TMarketView* sender, Qt::MouseButton button, TShiftState shift, int col,
                            int row, bool& allowClick);
    void GridFrame1CellClick(TMarketView* sender, int col, int row, bool leftMouseButtonPressed);
    void GridFrame1CloseStakeButtons();
    // A bet on a runner at a price, with its trade in trading mode; `ladder`
    // describes the clicked ladder column's stake buttons, none for the grid.
    void DoPlaceBet(const TContender* runner, bool isBack, const TClickStakeSource* ladder, double price);
    void DoPlaceSPBet(const TContender* runner, bool isBack, double price);
    void DoAddSingleStopLoss(const TContender* runner, bool isBack, const TClickStakeSource* ladder,
                             double price);
    double GetGridBackStake();
    double GetGridLayStake();
    int IndexOfSelection(qint32 selectionId, double handicap) const;
    QString GetContenderName(qint32 selectionId, double handicap) const;
    bool IsTwoSelectionGrid() const;
    // The exchange session of the host; the event label's plain text.
    static TBetfair* HostExchange();
    QString EventLabelPlainText() const;
    // The market a bet is built for, taken before its dialog opens: the view
    // may switch to another market (a strategy's "Show Market") while the
    // dialog runs, and the bet must not follow it. Held weakly, so an open
    // dialog keeps no market alive.
    struct TBetMarket {
        std::weak_ptr<TAutoMarket> Market;
        bool Taken = false;
    };
    TBetMarket TakeBetMarket() const;
    // The market taken, or none when it is gone or none was shown: then the
    // trader is told that nothing was placed.
    std::shared_ptr<TAutoMarket> BetMarketOrTell(const TBetMarket& taken);
    // Shift-clicks offer back or lay on a two-runner grid when the program
    // runs with the "qojx" switch (read from the command line at first use).
    static bool TwoSelectionSwitch();
    static void SetTwoSelectionSwitch(bool on);
    // The enabling of the four grid commands.
    void UpdateGridCommands();

    // ---- Ladder page ----------------------------------------------------------------------
    QWidget* tsLadder = nullptr;
    TLadderViewFrame* LadderViewFrame1 = nullptr;
    QComboBox* cbPriceDisplay = nullptr;
    QComboBox* cbLadderPLType = nullptr;
    QToolButton* btnLadderSortBy = nullptr;
    QMenu* pmLadderSortBy = nullptr;
    QLabel* lbBackBook = nullptr;
    QLabel* lbBackBookPrc = nullptr;
    QLabel* lbLayBook = nullptr;
    QLabel* lbLayBookPrc = nullptr;

    // Brings every ladder column up to date with the grid's copy of the market.
    void DoUpdateLadder();
    void UpdateLadderUnavailableLabel();
    // Asks for fresh traded volumes when a shown column's are stale.
    void CheckTradedVolumeRefresh(const std::shared_ptr<TAutoMarket>& market);
    void ClearLadders();
    // A downloaded exchange chart for every column showing that runner.
    void UpdateLadderChart(qint32 exchangeId, qint32 marketId, qint32 selectionId, double handicap,
                           const QImage& image, TDateTime refreshTime);
    // Runs the ladder chart timer exactly while exchange charts are shown
    // under the ladders and a market is bound.
    void UpdateLadderChartTimer();
    void LadderBFChartTimerTimer();
    // Re-sorts the ladder columns by the stored order.
    void SortLadders();
    void LadderSortByClick(int order);
    void LadderFrame1LadderView1CellClick(TLadderView* sender, int col, int subRow, bool leftMouseButtonPressed);
    void LadderFrame1LadderView1GetPLColumnData(TLadderView* sender, double odds, std::optional<double>& amount);
    void LadderFrame1cbSelectionChange(TLadderFrame* ladder);
    void DoChangeOdds(TLadderFrame* sender, qint32 selectionId, double handicap, double oldOdds, double newOdds,
                      TBidType betType, TLadderBetKind betKind);
    void LadderFrame1StakeButtonsFrame1StakeButtonClick(TLadderFrame* ladder, bool rightClick);
    void LadderFrame1CollapsePanel1CollapseExpand(TLadderFrame* ladder);
    void LadderFrame1chkTradedVolumeClick(TLadderFrame* ladder);
    void DoSelectionPicsDownloaded();
    // The bets at one price of a runner's ladder.
    void CancelUnmatchedAtPrice(const TContender* runner, TBidType side, double price);
    void DeletePendingBetsAtPrice(const TContender* runner, TBidType side, double price);
    void DeleteStopLossesAtPrice(const TContender* runner, TBidType side, double price);
    std::optional<TPLColumnBet> CalcPLColumnBet(TLadderView* view, double odds);
    void PlaceBetFromPLColumn(TLadderView* view, const TContender* runner, double odds);
    double GetLadderStake(TStakeButton button, TLadderFrame* ladder);
    // The stake source of a ladder column's clicks.
    TClickStakeSource LadderStakeSource(TLadderFrame* ladder);
    // Run after the ladder changed a pending bet or stop loss, so the bet
    // lists show it (the bet lists set it).
    std::function<void()> OnPendingBetsChanged;

    // ---- My Bets: the bet lists, the Asian-handicap table --------------------------------
    // Refresh one list from the market (the listener, the initial fill, the
    // main window).
    void UpdatePendingBetsViewNew(const std::shared_ptr<TAutoMarket>& market);
    void UpdateUnmatchedBetsView(const std::shared_ptr<TAutoMarket>& market);
    void UpdateMatchedBetsView(const std::shared_ptr<TAutoMarket>& market);
    void UpdateAHPL(const std::shared_ptr<TAutoMarket>& market);
    // Row heights of the pending and unmatched lists by "Bet Info".
    void UpdateBetRowHeights();
    // Row heights again and the lists laid out anew after a display change.
    void RelayoutBetLists();
    // A list's row height (DPI-scaled).
    static int BetRowHeight(const QTreeWidget* list);
    // Whether `order` is a stop loss of any pair (by its id); the caller holds
    // the pairs' lock.
    static bool IsPairStopLoss(const TTradingPairs& pairs, quint64 orderId);
    // The pending order a row stands for: its id (0 for a row without one).
    static quint64 PendingRowId(const QTreeWidgetItem* item);
    // The bet list the user last worked in (focused), none at first.
    QTreeWidget* ActiveBetList() const { return FActiveBetList; }
    // The fill-or-kill countdown repaint.
    QTimer FillOrKillUpdateTimer;
    // The flow layout of the footers: the container's children left to right,
    // `rowHeight` high with `gap` between them, wrapping at its width; the
    // container takes the height of its rows.
    static void ArrangeControlsInRows(QWidget* container, int rowHeight, int gap);

    QWidget* tsMyBets = nullptr;
    QWidget* plAHPLInfo = nullptr;
    TCustomListViewEx* lvAHPLInfo = nullptr;
    QWidget* ToolBar1 = nullptr;
    QScrollArea* plBetSections = nullptr;
    TCollapsePanel* cpPendingBets = nullptr;
    TCollapsePanel* cpUnmatchedBets = nullptr;
    TCollapsePanel* cpMatchedBets = nullptr;
    QLabel* lbPendingBets = nullptr;
    QLabel* lbUnmatchedBets = nullptr;
    QLabel* lbMatchedBets = nullptr;
    TCustomListViewEx* lvPendingBets = nullptr;
    TCustomListViewEx* lvUnmatchedBets = nullptr;
    TCustomListViewEx* lvMatchedBets = nullptr;
    TBetSplitter* BetSplitter1 = nullptr;
    TBetSplitter* BetSplitter2 = nullptr;
    TBetSplitter* BetSplitter3 = nullptr;
    QWidget* plMyBetsFooter = nullptr;
    QCheckBox* chkBetInfo = nullptr;
    QCheckBox* chkConsolidated = nullptr;
    QCheckBox* chkAverageOdds = nullptr;
    QCheckBox* chkConfirmCancelAll = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QMenu* pmSortPB = nullptr;
    QMenu* pmSortUB = nullptr;
    QMenu* pmSortMB = nullptr;

    // ---- Trading Bets: the trading pairs (fr_market_view_trading_bets.cpp) ---------------
    // Hands the market to the trading-pairs pane.
    void UpdateTradingBetsViewNew(const std::shared_ptr<TAutoMarket>& market);
    QWidget* tsTradingBets = nullptr;
    QWidget* ToolBar3 = nullptr;
    QToolButton* btnBackLayOperationsTrading = nullptr;
    QLabel* plTradingBetsHeader = nullptr;
    TTradingBetsFrame* TradingBetsFrame1 = nullptr;
    QWidget* plTradingBetsFooter = nullptr;
    QCheckBox* chkTradingConsolidated = nullptr;
    QCheckBox* chkConfirmStopLoss = nullptr;
    QCheckBox* chkConfirmCancelAll2 = nullptr;

    // ---- Cancelling and amending bets ----------------------------------------------------
    QAction* cmdAmendBet = nullptr;
    QAction* cmdCancelSelectedBets = nullptr;
    QAction* cmdCancelAllBets = nullptr;
    QAction* cmdCancelBackBets = nullptr;
    QAction* cmdCancelLayBets = nullptr;
    QAction* cmdCancelBackFirst = nullptr;
    QAction* cmdCancelLayFirst = nullptr;
    QAction* cmdCancelBackSecond = nullptr;
    QAction* cmdCancelLaySecond = nullptr;
    QAction* cmdCancelBackFirstLaySecond = nullptr;
    QAction* cmdCancelLayFirstBackSecond = nullptr;
    // The eight cancel actions the back-or-lay dialog keeps working: the
    // per-row ones, then all bets, then the selected ones.
    QList<QAction*> CancelActionList() const;
    // Cancels every unmatched bet and pending order of the market; the
    // requests (empty without a market) are for green up to wait on.
    void CancelAllBets(const std::shared_ptr<TAutoMarket>& market, TRequestList& requests);
    void CancelUnmatchedAndPendingBets(const std::shared_ptr<TAutoMarket>& market,
                                       const TSelectionDataArray& selections, TRequestList& requests);
    // The enabling of the bet commands.
    void UpdateBetCommands();
    // The cancel records of the selected unmatched rows (exchange bets only).
    QString SelectedUnmatchedCancelText() const;

    // ---- Green up, dutching and bets on every runner (fr_market_view_green_up.cpp) ----
    // Recomputes the green-up calculator and sets every green-up button.
    void DoUpdateGreenUp();
    void DoGreenUpSelection(qint32 selectionId, double handicap);
    void DoGreenUpAll();
    // Whether the automated market holds a position on the runner.
    bool SelectionHasPosition(qint32 selectionId, double handicap) const;
    TGreeningUpButton* btnGreenUpAllLadder = nullptr;
    // The "Back/Lay Operations" drop-downs of the grid and the ladder page.
    QToolButton* btnBackLayOperations = nullptr;
    QToolButton* btnBackLayOperationsLadder = nullptr;
    QToolButton* btnBackLayOperationsBets = nullptr;
    QMenu* pmBackLayOperations = nullptr;
    QAction* cmdGreenUpAll = nullptr;
    QAction* cmdDutchingBack = nullptr;
    QAction* cmdDutchingLay = nullptr;
    QAction* cmdBackAll = nullptr;
    QAction* cmdLayAll = nullptr;

    // ---- Trades: closing a pair, pending offset and stop-loss orders (fr_market_view_trades.cpp) --
    // The trading-pairs pane's selection as the pair commands read it: the id
    // of the market's pair behind its selected item, 0 for none. The pane sets
    // it, and calls TradingPairsActivated when its list takes the focus or a
    // click: the pair commands then act on its selection until a bet list
    // takes the focus again.
    std::function<quint64()> SelectedTradingPair;
    void TradingPairsActivated();
    bool TradingPairsActive() const;
    // The market's pair the pair commands act on now: the pane's selection
    // while its list is active, else 0.
    quint64 ActiveTradingPair() const;
    // The enabling of the trade commands (run with UpdateBetCommands).
    void UpdateTradeCommands();
    // Closes a pair at the market: cancels its unmatched bets, drops its
    // pending offset bet and places the bet that takes the position out.
    void CloseTrade(quint64 pairId);
    // Cancels the pair's unmatched exchange bets (the pairs branch of
    // "Cancel Selected"); false when it has none.
    bool CancelTradingPairBets(quint64 pairId);
    // Ends the repetition of the pair's trade.
    void CancelRepeatOnSuccess(quint64 pairId);
    // Attach an order to the bet of the qualifying bet-list row.
    void AddPendingOffsetBet();
    void AddPendingStopLossBet();
    QAction* cmdStopLoss = nullptr;
    QAction* cmdAddPendingOffsetBet = nullptr;
    QAction* cmdAddPendingStopLossBet = nullptr;
    QAction* cmdCancelRepeatOnSuccess = nullptr;
    // The trading-pairs pane's pop-up menu.
    QMenu* PopupMenu2 = nullptr;

    // ---- Options and view settings (fr_market_view_options.cpp) ---------------------------
    // Every control of the frame from its view settings (the initial fill).
    void RestoreSettings();
    // The program options into the grid, the ladder columns and the hot keys.
    void ApplyOptions();
    // The view settings into the grid, the ladder columns and the lists.
    void ApplyViewSettings();
    void ApplyLadderOptions(TLadderFrame* ladder);
    void ApplyLadderViewSettings(TLadderFrame* ladder);
    // The pixel size of a ladder font of `points` points (96 dpi, screen-scaled).
    static int LadderFontPixels(int points);
    // The right pane's width, leaving the centre at least RightPaneCentreMin.
    void PlaceRightPane(int width);
    // The splitter's minimum (96 dpi): of the right pane and of the centre.
    static constexpr int RightPaneCentreMin = 212;
    // The splitter beside the right pane; dragging it stores the pane's width.
    QWidget* Splitter3 = nullptr;
    // The grid's sort order: its menu (fields, then "Ascending" and
    // "Descending") and the "Sort Order:" control that opens it.
    QMenu* pmGridSort = nullptr;
    TSortByCtrl* SortByCtrl1 = nullptr;
    void GridSortClick(QAction* item);
    // A bet section restores at least this high.
    static constexpr int RestoredSectionMinHeight = 97;
    QAction* cmdAddMarketToMWL = nullptr;
    QAction* cmdRemoveMarketFromMWL = nullptr;

    // ---- Header commands and race timer (fr_market_view_commands.cpp) ------------------
    // Enabling and looks of the header's commands.
    void UpdateHeaderCommands();
    void UpdateBtnAddToRemoveFromMyMarkets();
    void UpdateRightPanelButtons();
    // The race-progress bar of an in-play horse race.
    void UpdateRaceTimer();
    QAction* cmdAddToRemoveFromMyMarkets = nullptr;
    QAction* cmdOverviewChart = nullptr;
    QAction* cmdWL = nullptr;
    QAction* cmdAddToRemoveFromWatchList = nullptr;
    QAction* cmdBtnAddToRemoveFromWL = nullptr;
    QAction* cmdRefreshEvent = nullptr;
    QAction* cmdShowRightPanel = nullptr;
    QAction* cmdHideRightPanel = nullptr;
    QAction* cmdSettings = nullptr;
    QToolButton* btnSettings = nullptr;
    // Opens the market in a separate window; in one, embeds it back in the
    // main window.
    QAction* cmdOpenInNewWindow = nullptr;
    QToolButton* btnOpenWnd = nullptr;
    void cmdOpenInNewWindowExecute();
    void UpdateOpenInNewWindowCommand();
    QToolButton* btnAddToRemoveFromMyMarkets = nullptr;
    QToolButton* btnOverviewChart = nullptr;
    QToolButton* btnWL = nullptr;
    QToolButton* btnAddToRemoveFromWL = nullptr;
    QToolButton* btnRefreshEvent = nullptr;
    QToolButton* btnShowRightPanel = nullptr;
    QToolButton* btnHideRightPanel = nullptr;
    QLabel* lbVirtualPrices = nullptr;
    QComboBox* cbVBM = nullptr;
    TGradientProgress* GradientProgress1 = nullptr;
    QTimer RaceTimer;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The grid's rows compared with what they showed, and the changed ones
    // drawn again. A listener's whole work compares them once, at its end:
    // while it holds the comparison, the grid refresh and the green-up
    // buttons leave it owed.
    void UpdateGridRowLooks();
    class THeldGridLooks;
    int FGridLooksHeld = 0;
    bool FGridLooksOwed = false;
    // Trading Bets (fr_market_view_trading_bets.cpp).
    void BuildTradingBetsTab(QWidget* page);
    void InitTradingBetsPage();
    void TradingFooterCheckClicked(QCheckBox* box);
    void RestoreTradingBetsSettings();
    bool TradingBetsEventFilter(QObject* watched, QEvent* event);
    // My Bets, cancel and amend (fr_market_view_bets.cpp, _cancel.cpp, _amend.cpp).
    void BuildMyBetsTab(QWidget* page);
    void BuildBetCommands();
    void BuildSortMenu(QMenu* menu, bool unmatched, bool matched);
    void SortMenuClicked(QMenu* menu, QAction* item);
    void SectionCollapseExpand(TCollapsePanel* panel);
    void StackBetSections();
    void BetSplitterMoved();
    void BetColumnResized(TCustomListViewEx* list, int column);
    void LoadBetColumnWidths();
    void FitBetNameColumn();
    void FooterCheckClicked(QCheckBox* box);
    void UpdateBetSectionCaptions();
    void RefreshAfterLocalCancel();
    void CancelSideBets(TBidTypes sides);
    void CancelRows(const std::vector<std::pair<int, TBidTypes>>& rows);
    void cmdCancelSelectedBetsExecute();
    void cmdCancelAllBetsExecute();
    void cmdAmendBetExecute();
    void AmendUnmatchedBet();
    void AmendPendingOrder();
    bool BetListIsActive(const QTreeWidget* list) const;
    bool PerRowCancelAllowed() const;
    void ShowAHPLTable(const QString& text, const QString& unit);
    QTreeWidget* FActiveBetList = nullptr;
    bool FInLVUpdate = false;
    // The trader has sized the bet lists' name column: it no longer follows
    // the names.
    bool FBetNameColumnSized = false;
    // What the names of the three bet lists last measured in their font:
    // measured again only after a list or the font changed.
    bool FBetNamesChanged = true;
    QFont FBetNameFont;
    int FBetNameWidth = 0;
    bool BetsEventFilter(QObject* watched, QEvent* event);
    // The bet page's controls from the settings (with FInRestoreSettings set).
    void RestoreBetSettings();
    void PlaceOnTwoSelections(const TContender* runner, const TClickBetPlan& plan,
                              const TClickTradingParams& params);
    class TRefreshWait;
    void BuildHeaderCommands();
    void btnAddToRemoveFromMyMarketsClick();
    void ShowRightPanel(bool show);
    void cmdRefreshEventExecute();
    void cmdSettingsExecute();
    void EndRefreshWait();
    // The manual refresh under way (its busy cursor ends with it).
    std::shared_ptr<TRefreshWait> FRefreshWait;
    void BuildOptionCommands();
    void BuildGridSortMenu();
    void BuildRightPaneSplitter();
    void RightPaneSplitterMoved(int width);
    void ApplyScoreBoardFonts();
    void ClampRightPane();
    QList<std::pair<QAction*, TAppShortcut*>> ShortcutActions() const;
    int FRightPaneWanted = -1;
    void BuildControls();
    void BuildGreenUpControls();
    void BuildTradeCommands();
    // The bet of the one qualifying bet-list row (false: none qualifies).
    bool QualifyingBetRow(TTradeBetRow& row) const;
    // The active pair has an unmatched bet ("Cancel Selected" on the pane).
    bool ActivePairHasUnmatched() const;
    bool FTradingPairsActive = false;
    void WireLadderGreenUp(TLadderFrame* ladder);
    void UpdateGreenUpCommands();
    void ShowDutchingOrMultiBet(bool dutching, TBidType side);
    void BuildAutomationPage();
    void cbStrategyChange();
    void btnStrategyEditorClick();
    void chkShowConditionValuesClick();
    void AutomationTimerTimer();
    void DrawRightPaneTab(QPainter& painter, int index, const QRect& rect, bool selected);
    void InitGridFrame();
    void PlaceOnRow(int row, bool isBack);
    bool GridCommandAllowed() const;
    void PlaceInitPage();
    void UpdateGreenUpCalc();
    void LogMarketChange(bool inSeparateWindow);
    void ShowInitPage(const std::shared_ptr<TAutoMarket>& market);
    void ShowMarket(const std::shared_ptr<TAutoMarket>& market);
    void InitGridView(const std::shared_ptr<TAutoMarket>& market);
    void MarketInitTimerTimer();
    void btnRestartClick();
    void StartTimeUpdateTimerTimer();
    void UpdateInPlayLabel(bool inPlay);
    void BuildRulesTab();
    void BuildTVButton(QWidget* header, QHBoxLayout* layout);
    void BuildLadderPage();
    // Restores the ladder page's header and binds its handlers (needs the settings).
    void InitLadderPage();
    void WireLadder(TLadderFrame* ladder);
    void SyncLadderChooser(TLadderFrame* ladder, const TLadderSelectionInfo& choice, bool& newMarket);
    void FillLadderPrices(TLadderFrame* ladder, const TContender& runner);
    void FillLadderBets(TLadderFrame* ladder, const TContender& runner);
    void UpdateLadderPLLabel(TLadderFrame* ladder, const TContender& runner);
    void CentreLadder(TLadderFrame* ladder, bool force);
    void SaveLadderStakeButton(TLadderFrame* ladder);
    void LadderPendingChanged();
    void BuildScoreBoards(QVBoxLayout* layout);
    void FillSoccerBoard(const TSSData& data);
    void FillTennisBoard(const TTSData& data);
    void ShowSoccerBoard(bool visible);
    void ShowTennisBoard(bool visible);
    void SoccerScoreboardFrame1btnShowHideClick();
    void UpdateRulesPage(const std::shared_ptr<TAutoMarket>& market);
    void UpdateTimeToStart(bool inPlay, TDateTime start);
    void TrackTennisScore(const std::shared_ptr<TAutoMarket>& market);
    void TrackSoccerScore(const std::shared_ptr<TAutoMarket>& market);
    void ResetTennisScore(const std::shared_ptr<TAutoMarket>& market);
    void ResetSoccerScore(const std::shared_ptr<TAutoMarket>& market);
    // The current market when `sender` is it; none otherwise.
    std::shared_ptr<TAutoMarket> CurrentSender(TBaseMarketNotifier* sender) const;
    bool InSeparateWindow() const;
    void BuildOpenInNewWindowCommand();
    template <class F> void WithRestoreSettings(F&& step);

    std::unique_ptr<TSettings> FSettings;
    std::shared_ptr<TAutoMarket> FMarket;
    bool FInRestoreSettings = false;
    bool FCenterLadder = false;
    qint32 FTennisCurrEventId = 0;
    qint32 FSoccerCurrEventId = 0;
    std::unique_ptr<TMVFNotifier> FMVFNotifier;
    std::unique_ptr<TGreenUpCalc> FGreenUpCalc;
    const TAutoMarket* FGreenUpCalcMarket = nullptr;
    std::vector<QWidget*> FHeaderControls;
    bool FErrorIconLoaded = false;
    // The rules page last loaded: an unchanged one is not loaded again, so
    // its scroll position and pictures stay.
    QString FLastRulesHtml2;
};
