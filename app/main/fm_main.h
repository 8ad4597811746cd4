#pragma once

#include <app/main/market_registry.h>
#include <automation/main_window_services.h>
#include <model/app_options.h>
#include <ui/controls/dm_app_data.h>
#include <ui/charts/chart_window_host.h>
#include <ui/marketview/market_view_host.h>

#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class Exception;
class QAction;
class QActionGroup;
class QLabel;
class QPushButton;
class QScrollArea;
class QStatusBar;
class QTabWidget;
class QFrame;
class QTimer;
class TAutoMarket;
class TAutopilotRun;
class IAutopilotHost;
class QMenu;
class QMenuBar;
class TAutoStrategy;
class TCustomMarketManager;
class QImage;
class TMarketViewFrame;
class TBalanceFrame;
struct TBalanceRefreshRequest;
enum class TSimModeMoment;
class TBetfair;
class TCollapsePanel;
class TShownExceptions;
class TObject;
class TReadOnlyMarket;
class TTradingPanel;
class TMarketMenu3;
class TMarketMenuData;
class TMarketSearcher;
class TMarketSearchData;

// The property that holds a menu item's tag.
inline constexpr char MenuTagProperty[] = "Tag";
inline constexpr char MenuItemMissingText[] = "Unable to find menu item. Tag: %1.";
inline constexpr char MenuItemActionMissingText[] = "Unable to find menu item for the action. Tag: %1.";
inline constexpr char StylesMenuMissingText[] = "Unable to find the \"Styles\" menu. Tag: %1.";
inline constexpr char StyleRestartText[] = "%1 must be restarted for this change to take effect.";

// Texts of the main window that tests and other windows check.
inline constexpr char MainHelpText[] = "Press F1 for Help!";
inline constexpr char MainLoginErrorText[] = "Login error: %1";
inline constexpr char MainErrorCodeText[] = "Error Code: %1";
inline constexpr char MainLoggingOutText[] = "Logging out...";
inline constexpr char MainTimeZoneText[] = "Time Zone: %1";
inline constexpr char MainCurrencyText[] = "Currency: %1";
inline constexpr char MainClientIdText[] = "Client Id: %1 (%2)";
inline constexpr char MainLoginCaption[] = "&Log in...";
inline constexpr char MainLogoutCaption[] = "&Log out...";
inline constexpr char MainStartPageLoggedIn[]
    = "Please, choose an event from the menu on the left.";
inline constexpr char MainStartPageLoggedOut[]
    = "Please, login then choose an event from the menu on the left.";
inline constexpr char MainQuitQuestion[] = "Do you really want to quit %1 at this time?";
inline constexpr char MainLoggedInLog[] = "The user has logged in. Client Id: %1. %2 mode.";
inline constexpr char MainLoggedOutLog[] = "The user has logged out.";
inline constexpr char MainExchangeHostLog[]
    = "Bet requests are queued with the exchange host \"%1\".";
inline constexpr char MainLogoutTimeoutLog[] = "The logout did not complete in time.";
inline constexpr char MainSimModeOffText[] = "Simulation mode is OFF";
// An autopilot entry that the login does not start because its strategy
// (%2) lacks rules its damaged file lost; %1 is the entry, %3 the read error.
inline constexpr char MainAutopilotStrategyReadInPartText[]
    = "Autopilot entity \"%1\" was not started: its strategy \"%2\" was read only in part (%3). "
      "Check its rules in the Strategy Editor and save it, then start the entity.";
inline constexpr char MainStreamWarningText[]
    = "WARNING! Betfair Stream API is experiencing some performance issues. Data may be delayed. "
      "It is "
      "recommended that you switch to the API-NG in the Options menu and then re-login.";

// The program's main window: it owns the exchange session, logs in and out,
// makes the bet-request queue and the market manager after login and takes
// them down again at logout and at exit, and holds the trading panel, the
// account panel, the navigation pane, the work area and the status bar.
// One exists (MainForm); everything runs on the user-interface thread.
class TMainForm : public QMainWindow,
                  public IAppDataMainWindow,
                  public IMainWindowServices,
                  public IMarketViewHost,
                  public IChartWindowHost {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMainForm)

public:
    // The status bar's panels, left to right, and their widths at 96 dpi.
    static constexpr int StatusPanelCount = 7;
    static constexpr std::array<int, StatusPanelCount> StatusPanelWidths
        = {400, 130, 92, 170, 88, 116, 50};
    // How long closing waits for the logout and the busy work, polling.
    static constexpr int CloseWaitMs = 30000;
    static constexpr int ClosePollMs = 100;

    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    TBetfair& Session() const { return *FBetfair; }
    TTradingPanel* TradingPanel() const { return FTradingPanel; }
    QString StatusText(int panel) const;
    // What a panel needs to show its text whole.
    int StatusPanelMinimumWidth(int panel, const QString& text) const;
    void SetStatusText(int panel, const QString& text);

    // Logs in or out as the session stands; disabled while one runs.
    void Login();
    void Logout();
    bool LoggedIn() const;
    // A login or logout, a balance refresh or a menu refresh runs.
    bool IsBusy() const;
    // False when there is no session or it is not logged in.
    bool GetCurrBFAPIType(TBFAPIType& apiType) const;
    std::shared_ptr<TReadOnlyMarket> GetCurrentMarket() const;

    // The initialisation after login (the simulation switch runs it too).
    void DoInitAfterSuccessfulLogin();

    void ShowStartPage() override;
    void HideStartPage() override;
    void SetFormCaption(const QString& text);
    // Text, then the width of the trimmed text with four spaces on each side,
    // then the colours (each unless clNone).
    void SetIndicatorPanel(QLabel* panel, const QString& text, TColor fontColor, TColor color);

    void ApplyOptions();
    void RestoreSettings();
    void SaveSettings();
    bool InRestoreSettings() const;
    // The "Refresh Time" group: only in API-NG mode or while logged out.
    void UpdateRefreshTimeCtrls();

    // The parameters panel's arrow: down while collapsed, up while expanded,
    // the bevel under the header only while expanded.
    void UpdateParamsArrow();

    // The command line the window reads its switches from (the program's
    // own unless set).
    void SetArguments(const QStringList& arguments) { FArguments = arguments; }
    // For tests: how long closing waits (CloseWaitMs).
    void SetCloseWaitMs(int value) { FCloseWaitMs = value; }
    int LastVendorClientId() const { return FLastVendorClientId; }
    bool SimModeChangeDoLoginInit() const { return FSimModeChangeDoLoginInit; }
    const QString& LoginError() const { return FLoginError; }

    TPngImage& MainWindowPictureOf(TMainWindowPicture which) override;

    // ---- The market registry (market_registry.cpp) ----------------------------
    // The market object of those ids, made on first use (in the current
    // simulation mode, with the provisional start time and name) and kept
    // for the run.
    std::shared_ptr<TAutoMarket> GetAutoMarket(qint32 exchangeId, qint32 marketId,
        TDateTime tmpMarketStartTime, const QString& tmpMarketName) override;
    // The registry's market of those ids; none when it has none (never makes one).
    std::shared_ptr<TAutoMarket> FindMarket(qint32 exchangeId, qint32 marketId) override;
    void SelectMarket(qint32 exchangeId, qint32 marketId, TDateTime startTime, const QString& name);
    void SwitchToMarket(const std::shared_ptr<TAutoMarket>& market) override;
    // The embedded frame first, then each separate window's frame.
    void EnumMarketViewFrames(
        const std::function<void(const std::shared_ptr<TReadOnlyMarket>& market)>& callback) override;
    void EnumMarketViewFrames(const TMVFrameCallBack& callback, void* data);
    void EnumMarketViewFrames(TMVFrameCallBackRef* callback, void* data);
    // Separate market windows register while they are open.
    void AddMarketViewForm(QWidget* form) override;
    void RemoveMarketViewForm(QWidget* form) override;
    // ---- Separate market windows (fm_main_market_windows.cpp) -------------------
    int MarketViewFormCount() const override { return static_cast<int>(FMVForms.size()); }
    TMarketViewFrame* MainMarketViewFrame() const override { return FMVFrame; }
    void DeselectNavigationMarket() override;
    // Each separate window's caption anew (the simulation mode changed).
    void UpdateMarketViewFormCaptions();
    const std::vector<QWidget*>& MarketViewForms() const { return FMVForms; }
    TMarketViewFrame* MarketViewFrame() const { return FMVFrame; }
    const std::vector<std::shared_ptr<TAutoMarket>>& Markets() const { return FMarkets; }
    // One tick of the separate-window activator.
    void MVFormActivatorTimerTimer();
    QTimer* MVFormActivatorTimer = nullptr;

    // The switch between live and simulated betting: polls the markets
    // every 250 ms while one runs.
    QTimer* SimModeChangeTimer = nullptr;
    void cmdSimulationModeExecute();
    void SimModeChangeTimerTimer();
    bool InSimModeChange() const { return FInSimModeChange; }
    // The switch has waited long for `lagging`: a login waiting for it goes
    // on, and the trader hears of markets not named before.
    void SimModeSwitchLagging(const QStringList& lagging);

    // The live-data timers (see CreateTimers for their intervals).
    QTimer* StatsTimer = nullptr;
    QTimer* BalanceTimer = nullptr;
    QTimer* BalanceTimerInverted = nullptr;
    QTimer* ClearPHTimer = nullptr;
    QTimer* RaceStatusTimer = nullptr;
    QTimer* TennisScoresTimer = nullptr;
    QTimer* SoccerScoresTimer = nullptr;
    QTimer* AccountPLTimer = nullptr;
    QTimer* StreamAPIStatusTimer = nullptr;
    QTimer* TVEventsTimer = nullptr;
    // The balance timers by the options (at start and when they change).
    void ApplyBalanceTimers();
    // Refreshes the balance unless a refresh runs (then raises EAbort);
    // `wait` shows the busy cursor until it ends.
    void RefreshBalance(bool wait);
    void RefreshBalanceOf(qint32 exchangeId, bool wait);
    void ShowBalance();
    void cmdRefreshBalanceExecute();
    // The timers' work, one tick each.
    void StatsTimerTimer();
    void BalanceTimerTimer();
    void CheckStrategyBalanceRefresh();
    void ClearPHTimerTimer();
    void RefreshRaceStatus();
    void TennisScoresTimerTimer();
    void SoccerScoresTimerTimer();
    void AccountPLTimerTimer();
    void StreamAPIStatusTimerTimer();
    void TVEventsTimerTimer();
    // When the live-video list was last read; 0 since the login until then.
    TDateTime LastTVEventsRefresh() const { return FLastTVEventsRefresh; }
    // A score service's answer: its refresh period in seconds (0: keep the
    // timer's), and the events it updated (comma-separated).
    void DoScoresRefreshed(bool tennis, const QString& updatedEventIds, int refreshPeriod);

    // What the market view asks of the window.
    void UpdateMarketMan(QWidget* frame) override;
    TBetfair* HostSession() override { return FBetfair.get(); }
    bool HostLoggedIn() const override { return LoggedIn(); }
    // What the chart windows ask of the window.
    QWidget* HostWidget() override { return this; }
    bool HostMinimized() const override { return isMinimized(); }
    TLadderEvent* FindLadderEvent(qint32 marketId, qint32 exchangeId) override;
    TLadderEvent* AddLadderEvent(std::unique_ptr<TLadderEvent> event) override;
    // A downloaded exchange chart of a runner, for the ladder columns of
    // every market view that show it.
    void UpdateLadderChart(qint32 exchangeId, qint32 marketId, qint32 selectionId, double handicap,
                           const QImage& image, TDateTime refreshTime);
    // The same, as the chart windows and the market views hand it on.
    void UpdateLadderChart(qint32 exchangeId, qint32 marketId, TDateTime refreshTime, const QImage& chart,
                           double handicap, qint32 selectionId) override
    {
        UpdateLadderChart(exchangeId, marketId, selectionId, handicap, chart, refreshTime);
    }
    TStakeInfo* FindStakeInfo(
        qint32 exchangeId, qint32 marketId, double handicap, qint32 selectionId) override;
    TStakeInfo* AddStakeInfo(
        qint32 exchangeId, qint32 marketId, std::unique_ptr<TStakeInfo> stakeInfo) override;
    bool GetClickTradingParams(TClickTradingParams& params) const override;
    void UpdateStakeInfo(qint32 exchangeId, qint32 marketId, TStakeButton stakeButton,
        double handicap, qint32 selectionId) override;

    // ---- Strategies and the watch list (fm_main_automation.cpp) ----------------
    bool AssignStrategyToMarket(const std::shared_ptr<TAutoMarket>& market,
        const TAutoStrategy* strategy) override;
    void DoStrategiesChanged() override;
    void ReleaseStrCombo() override;
    // ---- The market view's header commands (fm_main_view_commands.cpp) ---------
    bool IsInMyMarkets(qint32 marketId, qint32 exchangeId) const override;
    void AddMyMarket(const TMyMarketRequest& entry) override;
    void RemoveMyMarket(qint32 marketId, qint32 exchangeId) override;
    void SaveMyMarkets() override;
    void ShowWatchListWindow() override;
    bool HostPollsPrices() const override { return FBFAPIType == baAPING; }
    QAction* cmdStrategyEditor = nullptr;
    QAction* cmdWatchList = nullptr;
    // ---- The navigation pane (fm_main_navigation.cpp) ---------------------------
    // "Refresh Market List": the menu's current node again from the exchange.
    void RefreshEvents();
    // "Clear "My Markets"", after the user's yes.
    void cmdClearMyMarketsExecute();
    // The enabled state of the pane's two commands.
    void UpdateNavigationActions();
    TMarketMenuData& MenuData() const { return *FMenuData; }
    TMarketSearchData& SearchData() const { return *FSearchData; }
    // ---- The main menu (fm_main_menu.cpp) ------------------------------------------
    // The menu bar's item of that tag (MenuTagProperty): depth first, in menu
    // order, each item before its sub-items; none when no item has it.
    QAction* FindMenuItemByTag(int tag) const;
    // Raise "Unable to find menu item. Tag: %d." for a tag no item has.
    QString MenuItemCaption(int tag) const;
    void SetMenuItemCaption(int tag, const QString& caption);
    void SetMenuItemVisible(int tag, bool visible);
    // Puts `action` in the place of the item of that tag (it takes the tag
    // and the item's caption); raises "Unable to find menu item for the
    // action. Tag: %d." for a tag no item has.
    void BindMenuItemAction(int tag, QAction* action);
    // The embedded market view's commands in the Market and Bets menus.
    void BindMarketViewMenuItems();
    // The Styles menu: one radio item per look; a click on another look
    // stores it for the next start.
    void BuildStylesMenu();
    void DoStyleClick(QAction* action);
    // Every frame's "Cancel All", the embedded one first.
    void CancelAllBetsInAllWindows();
    QMenuBar* ActionMainMenuBar = nullptr;
    QAction* cmdStatistics = nullptr;
    QAction* cmdExit = nullptr;
    QAction* cmdUseAvailPrice = nullptr;
    QAction* cmdUseMostProfitPrice = nullptr;
    QAction* cmdOptions = nullptr;
    QAction* cmdUserVariablesManager = nullptr;
    QAction* cmdContents = nullptr;
    QAction* cmdGettingStarted = nullptr;
    QAction* cmdCheckForUpdates = nullptr;
    QAction* cmdVisitWebsite = nullptr;
    QAction* cmdAbout = nullptr;
    QAction* cmdCancelAllBetsInAllWindows = nullptr;

Q_SIGNALS:
    // A status panel's text was set.
    void StatusTextChanged(int panel, const QString& text);
    // The user's close was accepted and the closing has run (the logout
    // waited for): the program may end.
    void Closed();

public:
    // Controls other windows and the tests reach.
    QAction* cmdLoginLogout = nullptr;
    QAction* cmdSimulationMode = nullptr;
    QAction* cmdCollapseExpandMainParams = nullptr;
    QPushButton* btnLoginLogout = nullptr;
    QPushButton* btnRefreshBalance = nullptr;
    TBalanceFrame* frBalance = nullptr;
    QLabel* plAutopilotIndicator = nullptr;
    // ---- The autopilot (fm_main_autopilot.cpp) ------------------------------------
    // Every 3 s from login to logout: one pass when an entity is due.
    QTimer* AutopilotTimer = nullptr;
    QMenu* pmAutopilot = nullptr;
    QAction* cmdAutopilotStopAll = nullptr;
    // "Autopilot Manager..." (Tools): enabled while logged in in API-NG mode.
    QAction* cmdAutopilotManager = nullptr;
    QAction* AutopilotManagerAction() const { return cmdAutopilotManager; }
    void UpdateAutopilotManagerAction();
    // Logout: the autopilot manager closes (asking to save its edits).
    void CloseAutopilotWindows();
    // After login in API-NG mode: the entities set to start by themselves.
    void AutoStartAutopilot();
    void StopAllAutopilot();
    bool AnyAutopilotActive() const;
    // "Autopilot: %d active" in the menu bar; hidden when none runs.
    void UpdateAutopilotIndicator();
    TAutopilotRun* AutopilotRun() const { return FAutopilotRun.get(); }
    // Waits for a pass under way and lets the run go.
    void DestroyAutopilot();
    QLabel* plSimModeIndicator = nullptr;
    TCollapsePanel* plParameters = nullptr;
    QFrame* bvParams = nullptr;
    QScrollArea* psTradingPanel = nullptr;
    QWidget* plAccount = nullptr;
    QLabel* plStreamWarning = nullptr;
    TCollapsePanel* plNavigation = nullptr;
    QLabel* lbCurrentEvents = nullptr;
    QPushButton* btnSelectMarkets = nullptr;
    QTabWidget* pcNavigation = nullptr;
    QWidget* tsMarkets = nullptr;
    QWidget* tsMarketSearch = nullptr;
    QWidget* plMarketView = nullptr;
    QLabel* plStartPage = nullptr;
    TMarketMenu3* MarketMenu1 = nullptr;
    TMarketSearcher* MarketSearcher1 = nullptr;
    QAction* cmdRefreshEvents = nullptr;
    QAction* cmdClearMyMarkets = nullptr;
    // Opens the market selector (fm_main_selector.cpp).
    QAction* cmdSelectMarkets = nullptr;
    QPushButton* btnRefreshEvents = nullptr;
    QPushButton* btnClearMyMarkets = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    bool FormCloseQuery();
    void FormClose();
    void FormDestroy();
    void BuildLayout();
    void BuildAutomationActions();
    void cmdStrategyEditorExecute();
    QPixmap CurrentEventsCaption() const;
    void UpdateNavigationCaption();
    void PlaceAccountPanel();

    void cmdLoginLogoutExecute();
    void cmdLoginLogoutUpdate();

    // The session's events.
    void DoLoginProgress(TObject* sender, const QString& text);
    void DoLoginError(TObject* sender, const Exception* ex);
    void DoLoginComplete(TObject* sender);
    void DoLogoutComplete(TObject* sender);
    void DoVendorClientId(TObject* sender);

    void CreateSimModeSwitch();
    void ShowSimModeIndicator(TSimModeMoment moment);

    // The live-data timers.
    void CreateTimers();
    void StartSessionTimers();
    void StopSessionTimers();
    void cmdRefreshBalanceUpdate();
    void DoBalanceRefreshed(const TBalanceRefreshRequest& request);
    void DoRaceStatusRefreshed();
    QList<int> ScoreEventList(bool tennis);

    // The market manager's events.
    void SetMarketManagerEvents(TCustomMarketManager& manager);
    void UpdateMVFormActivator();
    void FreeMarketViewForms();

    // The navigation pane (fm_main_navigation.cpp).
    void BuildNavigationPages();
    void StartMenuRefresh(bool userCommand);
    void NavigationLoginInit();
    void NavigationLogoutClear();
    void InstallMarketSelector();
    void UninstallMarketSelector();
    void UpdateMarketSelectorAction();
    void NavigationApplyOptions();
    void NavigationPageChanged();
    void NavigationSelectMarket(qint32 exchangeId, qint32 marketId);
    void DoSearch(const QString& text);
    void DoLoadMarkets();
    void ReportNavigationError(std::exception_ptr error);

    // Runs a step that may fail at an event's edge: the failure is shown.
    void Guarded(const std::function<void()>& step);

    // The main menu (fm_main_menu.cpp).
    void BuildMainMenu();
    void UpdateMenuActions();
    void ApplyHotKeys();
    void SetGreeningUpPrice(TGreeningUpPrice price);
    void cmdOptionsExecute();
    void cmdUserVariablesManagerExecute();
    QObject* FWheelFilter = nullptr;
    std::unique_ptr<TShownExceptions> FShownExceptions;
    QActionGroup* FStylesGroup = nullptr;
    // The style whose mark a click must not move (the one chosen last).
    QAction* FCheckedStyle = nullptr;

    std::unique_ptr<TBetfair> FBetfair;
    TTradingPanel* FTradingPanel = nullptr;
    std::array<QLabel*, StatusPanelCount> FStatusPanels {};
    TBFAPIType FBFAPIType = baAPING;
    int FLastVendorClientId = 0;
    QString FLoginError;
    // What the start-up load of the strategies could not read.
    QString FStrategyLoadErrors;
    bool FInLoginLogout = false;
    bool FInRefreshBalance = false;
    bool FBalanceRefreshPressed = false;
    int FRefreshBalanceCnt = 0;
    bool FInRaceStatusRefresh = false;
    TDateTime FLastTVEventsRefresh = 0;
    bool FInRefreshEvents = false;
    bool FInSimModeChange = false;
    bool FSimModeChangeDoLoginInit = false;
    // The switch was started by the login: it shows no dialog, even once the
    // login has gone on without it.
    bool FSimModeChangeByLogin = false;
    TDateTime FSimModeChangeStarted = 0;
    // The markets the trader has been told keep this switch waiting.
    QStringList FSimModeLaggingTold;
    QString FSimModeLaggingText;
    bool FShown = false;
    bool FClosing = false;
    bool FCloseConfirmed = false;
    int FCloseWaitMs = CloseWaitMs;
    QStringList FArguments;
    TPngImage FFavAdd;
    TPngImage FFavRem;
    TPngImage FRefreshMarketList;
    TPngImage FClearMyMarkets;

    // The navigation data and the search queries of the run.
    std::unique_ptr<TMarketMenuData> FMenuData;
    std::unique_ptr<TMarketSearchData> FSearchData;

    // The market registry.
    TMarketViewFrame* FMVFrame = nullptr;
    std::vector<std::shared_ptr<TAutoMarket>> FMarkets;
    std::vector<QWidget*> FMVForms;
    std::vector<std::unique_ptr<TLadderEvent>> FLadderEvents;
    std::vector<std::unique_ptr<TMarketStakeInfo>> FMarketStakeInfoList;
    void CreateAutopilot();
    void AutopilotTimerTimer();
    // Loads the container and shows a read failure once.
    void LoadAutopilotDataShown();
    // Shared so that this header need not know the classes.
    std::shared_ptr<IAutopilotHost> FAutopilotHost;
    std::shared_ptr<TAutopilotRun> FAutopilotRun;
};

// The program's main window while it lives.
extern TMainForm* MainForm;
