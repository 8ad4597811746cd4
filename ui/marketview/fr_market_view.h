#pragma once

#include <model/color_utils.h>
#include <model/date_time.h>
#include <model/market_notifier.h>
#include <ui/trading/trading_hooks.h>

#include <QFrame>
#include <QString>
#include <QTimer>

#include <memory>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QPainter;
class QPushButton;
class TAniImage;
class TAutoMarket;
class TAutoRulesFrame;
class TContender;
class TGreenUpCalc;
class TGridFrame;
class THtmlViewerFrame;
struct TClickStakeSource;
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
    // The orange of the "Automation" tab while a strategy is chosen.
    static constexpr TColor AutomationTabColor = 0x3F7FFF;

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
    // The enabling of the four grid commands.
    void UpdateGridCommands();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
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
