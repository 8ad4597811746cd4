#pragma once

#include <ui/charts/selection_chart_maths.h>
#include <ui/charts/terminable.h>

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <array>
#include <memory>
#include <vector>

class QAction;
class QCheckBox;
class QLabel;
class QTreeWidget;
class TIntEdit;
class TWorkerThread;
class QComboBox;
class QMenu;
class QMenuBar;
class QPainter;
class QScrollBar;
class QTabWidget;
class QToolBar;
class TEventPriceData;
class TMyChart;
class TMyChartCandleSeries;
class TMyChartFunc;
class TMyChartLineSeries;
class TMyChartPanel;
class TMyChartVLineSeries;
class TMyChartVolumeSeries;
class TMyPane;
class TMySplitterBox;
class TPriceListener;
class TReadOnlyMarket;
class TSelectionPriceData;
class TSettings;

inline constexpr char SelectionChartHelpTopic[] = "SelectionDetailsDialog.htm";

// The window's own names; the grid has an unrelated TSelectionInfo.
namespace SelectionChart {

// The runner behind an entry of the window's runner combo.
class TSelectionInfo {
public:
    TSelectionInfo(qint32 selectionId, double handicap)
        : SelectionId(selectionId)
        , Handicap(handicap)
    {
    }
    qint32 SelectionId;
    double Handicap;
};

} // namespace SelectionChart

// The price chart of one runner of a market: the last traded price sample by
// sample, or bars or candles per bucket of 1 s to 1 h, with volume bars and
// red lines where the market turned in play, following new samples as they
// come. One window per runner; its view settings are a private copy of the
// caller's, each change handed back and written at once.
class TSelectionChartNewForm : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSelectionChartNewForm)

public:
    // The time-scale menu: bucket lengths in seconds, 0 tick by tick.
    static constexpr std::array<unsigned, 12> TimeScales
        = {0, 1, 2, 5, 10, 30, 60, 120, 300, 600, 1800, 3600};

    TSelectionChartNewForm(QWidget* owner, TSettings* parentSettings);
    ~TSelectionChartNewForm() override;

    // Shows the runner; raises what the set-up raises.
    void Init(const std::shared_ptr<TReadOnlyMarket>& market, qint32 selectionId,
        const std::shared_ptr<TEventPriceData>& priceData, double handicap);

    qint32 ExchangeId() const { return FExchangeId; }
    qint32 MarketId() const { return FMarketId; }
    qint32 SelectionId() const { return FSelectionId; }
    double Handicap() const { return FHandicap; }
    unsigned TimeScale() const { return FTimeScale; }
    TSettings& Settings() { return *FSettings; }
    // The runner of a combo entry; none outside the list.
    const SelectionChart::TSelectionInfo* SelectionInfo(int index) const;
    // The scroll bar as the view sets it, its position as it stands.
    TScrollBarSetting ScrollSetting() const;
    TTimeRange VisibleRange() const;
    TTimeRange CurrentDataExtent() const;

    // The view's operations.
    void ApplyViewOptions();
    void ApplySettings();
    void ApplyChartColors(TMyChart* chart);
    void ApplyPriceAxisMode();
    void ApplyVolumeAxisMode();
    void SyncVertAxes();
    void SyncPaneTimeAxes();
    void UpdateScrollBar();
    void UpdateCandleWidth();
    void UpdateVolumeBarWidth();
    void UpdateStyleMenu();
    void UpdateZoomActions();
    void ZoomIn();
    void ZoomOut();
    // A full rebuild; with `storedWidth` the view shows the stored chart
    // width, else keeps its span.
    void ReloadChart(bool storedWidth);
    void PriceChanged();

    // Indicators shown on the chart, and what the window does to all of them.
    const std::vector<std::unique_ptr<TMyChartFunc>>& Functions() const { return FFunctions; }
    // Shows an indicator: its pane and chart (oscillators), its result
    // series, data source and label; the window owns it from then on.
    // Raises what the set-up raises, with everything made for it freed.
    TMyChartFunc* AddFunction(std::unique_ptr<TMyChartFunc> function);
    void ClearFunctions();
    void RecalculateFunctions(bool force);
    void DeleteFunctionPointsFrom(TDateTime time);
    void ResetFunctionDataSources();
    // The indicators' layout: a pane chart's axes, the labels' row, the
    // bottom margins that leave the time labels to the lowest chart.
    void SetupFuncChart(TMyChart* chart, TMyChartFunc* function);
    void ArrangeFuncPanels(TMyChart* chart);
    void UpdateChartMargins();
    // Adds an indicator of the menu item's kind once its dialog confirms.
    void AddFunctionClick(int kind);
    // "Properties..." and "&Delete" on the pop-up menu's component.
    void EditFunctionClick();
    void DeleteFunctionClick();
    // The indicators and pane shares to and from "Functions.dat"; a failure
    // is logged and the window goes on.
    void SaveFunctions();
    void LoadFunctions();
    // The label of an indicator; none when it has none.
    TMyChartPanel* FunctionPanel(const TMyChartFunc* function) const;

    QMenuBar* MainMenu = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QWidget* tsSkelvorChart = nullptr;
    QComboBox* cbSelection = nullptr;
    TMySplitterBox* MySplitterBox1 = nullptr;
    TMyPane* MyPane1 = nullptr;
    TMyChart* PriceChart = nullptr;
    TMyChartVLineSeries* serInplayTime = nullptr;
    TMyChartCandleSeries* serPrice = nullptr;
    TMyChartLineSeries* serPrice2 = nullptr;
    TMyChartVolumeSeries* serVolume = nullptr;
    TMyChartLineSeries* serWoM2 = nullptr;
    QToolBar* ToolBar1 = nullptr;
    QScrollBar* ScrollBar1 = nullptr;
    QAction* cmdZoomIn = nullptr;
    QAction* cmdZoomOut = nullptr;
    QAction* cmdVertAutoScale = nullptr;
    QAction* cmdVolumeVertAutoScale = nullptr;
    QAction* cmdClose = nullptr;
    QAction* cmdChartSettings = nullptr;
    QAction* cmdAlwaysOnTop = nullptr;
    QAction* miLine = nullptr;
    QAction* miBar = nullptr;
    QAction* miCandle = nullptr;
    QAction* miShowGrid = nullptr;
    QAction* miShowVolume = nullptr;
    QAction* miHelpWindow = nullptr;
    std::array<QAction*, TimeScales.size()> miTimeScale {};
    QMenu* miIndicators = nullptr;
    // In the menu's order: SMA, EMA, TMA, Bollinger Bands, Envelope, MACD,
    // RSI, CCI, StdDev, WoM, Fast and Full Stochastic.
    std::array<QAction*, 12> miFunctions {};
    QMenu* PopupMenu1 = nullptr;
    QAction* miProperties = nullptr;
    QAction* miDelete = nullptr;

    // ---- The "Betfair Chart" tab (fm_selection_chart_new_bf.cpp) ----------
    // The exchange's picture of the runner and, beside it, the runner's
    // figures with the traded and available money per price.
    void AsyncRefreshGraph();
    void AsyncRefreshDepth();
    // The caption and the figures of the shown runner.
    void UpdateDetails();
    // Fills the table from depth lines, keeping rows (and their selection)
    // of prices still there.
    void ShowDepthData(const QString& avail);
    // Starts both loads now, then the timer anew.
    void cmdRefreshExecute();
    // Follows "Refresh Betfair Chart every"; with `restart` an active timer
    // starts its interval again.
    void UpdateRefreshTimer(bool restart);
    const QImage& BFChart() const { return FBFChart; }
    bool InRefresh() const { return FInRefresh; }
    bool InRefreshGraph() const { return FInRefreshGraph; }
    bool InRefreshData() const { return FInRefreshData; }

    QWidget* tsBetfairChart = nullptr;
    QCheckBox* chkInverseAxis = nullptr;
    QCheckBox* chkStretch = nullptr;
    QCheckBox* chkAutoRefresh = nullptr;
    TIntEdit* edRefreshTime = nullptr;
    QWidget* BitBtn1 = nullptr;
    QAction* cmdRefresh = nullptr;
    QAction* cmdDetails = nullptr;
    QWidget* imgChart = nullptr;
    QWidget* plDetails = nullptr;
    QLabel* lbTotalMatched = nullptr;
    QLabel* lbRedution = nullptr;
    QLabel* lbVolume = nullptr;
    QLabel* lbLastPrice = nullptr;
    QLabel* lbProjectedBSPTitle = nullptr;
    QLabel* lbProjectedBSP = nullptr;
    QTreeWidget* lvTraded = nullptr;
    QTimer RefreshTimer;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildControls();
    void BuildMenus();
    void SetUpChart();
    void ApplyOwnership();
    void FillSelectionCombo();
    void cbSelectionSelect(int index);
    void TimeScaleClick(QAction* item);
    void ChartStyleClick(QAction* item);
    void miShowGridClick();
    void miShowVolumeClick();
    void cmdVertAutoScaleExecute();
    void cmdVolumeVertAutoScaleExecute();
    void cmdChartSettingsExecute();
    void cmdAlwaysOnTopExecute();
    void ScrollBar1Change(int position);
    void AfterZoom();
    void WriteSettings();
    void RegisterListener();
    void RemoveListener();
    // The runner's history in the market's history; none when either is missing.
    std::shared_ptr<TSelectionPriceData> FindSelectionPriceData() const;
    void AppendPriceData(const std::shared_ptr<TSelectionPriceData>& history);
    // The X the shown price series ends at (and the right end of the view).
    double PriceSeriesEnd() const;
    void SetVisibleRange(const TTimeRange& range);
    int PlotWidth() const;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void BuildFunctionMenus();
    // The label the pop-up menu acts on: a label, or a pane chart's first.
    TMyChartPanel* PopupTargetPanel() const;
    // The first "<prefix>n" no child of the window is named by.
    QString FreeComponentName(const QString& prefix) const;
    void MySplitterBox1SplitterMoved();
    // The indicator panes' in-play lines catch up with the price chart's.
    void SyncInplayLines();
    void BuildBFChartPage();
    // Step 7 of opening: the tab's settings and the starting-price parts.
    void InitBFChartPage();
    void PaintChart(QPainter& painter);
    void RunnerChanged();
    void StopBFLoads();
    void SetInRefresh(bool value);

    std::unique_ptr<TSettings> FSettings;
    std::shared_ptr<TReadOnlyMarket> FMarket;
    qint32 FExchangeId = 0;
    qint32 FMarketId = 0;
    qint32 FSelectionId = 0;
    double FHandicap = 0;
    std::shared_ptr<TEventPriceData> FPriceData;
    // The history the listener is registered on, held weakly: closing only
    // unregisters when that history still exists.
    std::weak_ptr<TEventPriceData> FListenerData;
    TPriceListener* FListener = nullptr;
    unsigned FTimeScale = 0;
    std::vector<std::unique_ptr<TMyChartFunc>> FFunctions;
    std::vector<std::unique_ptr<SelectionChart::TSelectionInfo>> FSelectionInfos;
    TScrollBarSetting FScroll;
    bool FInUpdate = false;
    bool FInUpdateSB = false;
    bool FClosed = false;

    QImage FBFChart;
    ITerminable FTerminable;
    bool FInRefresh = false;
    bool FInRefreshGraph = false;
    bool FInRefreshData = false;
    qint32 FGraphSelectionId = 0;
    double FGraphHandicap = 0;
    bool FGraphInverseAxis = false;
    qint32 FDataSelectionId = 0;
    double FDataHandicap = 0;
    std::shared_ptr<TWorkerThread> FDataThread;
    // What the depth worker shares with the window: the ids copied before it
    // starts, its stop flag, and the answer read after it ended.
    struct TDepthLoad;
    std::shared_ptr<TDepthLoad> FDepthLoad;
};

// Opens the price chart of a runner of a market, or brings its open window to
// the front (restored when minimised); raises what the set-up raises, the new
// window then gone.
TSelectionChartNewForm* ShowSelectionChart(const std::shared_ptr<TReadOnlyMarket>& market,
    qint32 selectionId, const std::shared_ptr<TEventPriceData>& priceData, double handicap,
    TSettings* settings);
// Closes every open price chart window, the newest first.
void CloseAllSelectionCharts();
// The open windows, oldest first.
std::vector<TSelectionChartNewForm*> SelectionCharts();
