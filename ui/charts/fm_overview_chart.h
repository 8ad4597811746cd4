#pragma once

#include <ui/charts/selection_chart_maths.h>

#include <model/color_utils.h>

#include <QWidget>

#include <array>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QListWidget;
class QListWidgetItem;
class QMenuBar;
class QPushButton;
class QScrollBar;
class QTimer;
class QToolButton;
class TEventPriceData;
class TMyChart;
class TMyChartLineSeries;
class TMyChartSeries;
class TMyChartVLineSeries;
class TPriceListener;
class TReadOnlyMarket;
class TSettings;

inline constexpr char OverviewChartHelpTopic[] = "Market_Overview_Chart_Dialog.htm";

// The runners' colours and checks of the markets shown in overview charts,
// kept for the whole run so that a reopened window looks as it was left.
namespace OverviewChart {

struct TSelInfo2 {
    qint32 SelectionId = 0;
    double Handicap = 0;
};

struct TSelColor : TSelInfo2 {
    TColor Color = clBlack;
};

struct TSelData : TSelColor {
    bool Checked = true;
};

class TMarketData {
public:
    TMarketData(qint32 AExchangeId, qint32 AMarketId)
        : ExchangeId(AExchangeId)
        , MarketId(AMarketId)
    {
    }
    // The runner's entry (handicaps equal within 0.001); none when absent.
    TSelData* FindSelData(qint32 ASelectionId, double AHandicap);

    qint32 ExchangeId;
    qint32 MarketId;
    std::vector<std::unique_ptr<TSelData>> SelDataList;
};

// The kept data of a market, made on first use.
TMarketData& FindOrAddMarketData(qint32 exchangeId, qint32 marketId);
// Forgets every market's colours and checks (tests).
void ClearMarketData();

// The 13 line colours, in the order new runners take them.
extern const std::array<TColor, 13> SelColorPalette;
// The first palette colour no runner of the market uses; once all are used, a
// random colour with each channel 0-254.
TColor NextSelColor(const TMarketData& data);
// Seeds the source of the random colours (tests).
void SeedSelColors(unsigned seed);

// The vertical scroll bar counts hundredths of price down from 1000.
inline constexpr int VertScrollTotal = 100000;
// The bar for a manual price range [min, max].
TScrollBarSetting CalcVertScrollBar(double min, double max);
// The price range for a bar position, keeping the span.
TTimeRange VertScrolledRange(double min, double max, int position);
// Zoom out to 4/3 of the span, never above 1000 nor below 0.
TTimeRange VertZoomOutRange(double min, double max);

} // namespace OverviewChart

// Every runner's last traded price of one market as a coloured line, chosen in
// a check list beside the chart; it scrolls and zooms in time and price and
// follows new samples. One window per market.
class TOverviewChartForm : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TOverviewChartForm)

public:
    TOverviewChartForm(QWidget* owner, TSettings* parentSettings);
    ~TOverviewChartForm() override;

    // Shows the market; raises what the set-up raises.
    void InitChart(const std::shared_ptr<TReadOnlyMarket>& market);

    const std::shared_ptr<TReadOnlyMarket>& Market() const { return FMarket; }
    TSettings& Settings() { return *FSettings; }
    OverviewChart::TMarketData* MarketData() const { return FMarketData; }
    // The line of a runner; none when it is not drawn.
    TMyChartLineSeries* FindSelSeries(qint32 selectionId, double handicap) const;
    // The runner's kept data behind a row of the list.
    const OverviewChart::TSelColor* RowData(int row) const;
    bool HasPriceListener() const { return FPriceListener != nullptr; }

    TTimeRange VisibleRange() const;
    TTimeRange VertRange() const;
    // The data's time extent; none when no series has points.
    std::optional<TTimeRange> DataExtent() const;

    void CreateSelSeries(qint32 selectionId, double handicap);
    void AppendNewPoints();
    void PriceChanged();
    void ApplyChartSettings();
    void UpdateHorzScrollBar();
    void UpdateVertScrollBar();
    void UpdateActions();

    QMenuBar* MainMenu = nullptr;
    TMyChart* MyChart1 = nullptr;
    TMyChartVLineSeries* serInplay = nullptr;
    QScrollBar* sbVert = nullptr;
    QScrollBar* sbHorz = nullptr;
    QToolButton* btnZoomInV = nullptr;
    QToolButton* btnZoomOutV = nullptr;
    QToolButton* btnZoomInH = nullptr;
    QToolButton* btnZoomOutH = nullptr;
    QToolButton* btnVertAutoZoom = nullptr;
    QWidget* pnlButtons = nullptr;
    QWidget* pnlRight = nullptr;
    QListWidget* lvSelections = nullptr;
    QPushButton* btnSelectAll = nullptr;
    QPushButton* btnSelectNone = nullptr;
    QAction* cmdHorzZoomIn = nullptr;
    QAction* cmdHorzZoomOut = nullptr;
    QAction* cmdVertZoomIn = nullptr;
    QAction* cmdVertZoomOut = nullptr;
    QAction* cmdSelectAll = nullptr;
    QAction* cmdSelectNone = nullptr;
    QAction* cmdClose = nullptr;
    QAction* cmdChartSettings = nullptr;
    QAction* cmdAlwaysOnTop = nullptr;
    QAction* miHelpWindow = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildControls();
    void BuildActions();
    void SetUpChart();
    void ApplyOwnership();
    void FillSelectionList();
    void RegisterListener();
    void RemoveListener();
    // Without a history at opening, looks for one once a second.
    void WaitForHistory();
    void HistoryTick();
    void FreeSelSeries();
    void SetVisibleRange(const TTimeRange& range);
    void SetVertRange(double min, double max);
    void MirrorAxes();
    void AfterDataChange();
    void lvSelectionsChange(QListWidgetItem* item);
    void sbHorzChange(int position);
    void sbVertChange(int position);
    void btnVertAutoZoomClick();
    void HorzZoomIn();
    void HorzZoomDone();
    void HorzZoomOut();
    void VertZoomIn();
    void VertZoomOut();
    void StoreVertRange();
    void SelectAll(bool checked);
    void cmdChartSettingsExecute();
    void cmdAlwaysOnTopExecute();
    void WriteSettings();

    std::unique_ptr<TSettings> FSettings;
    std::shared_ptr<TReadOnlyMarket> FMarket;
    OverviewChart::TMarketData* FMarketData = nullptr;
    std::shared_ptr<TEventPriceData> FEventPD;
    TPriceListener* FPriceListener = nullptr;
    // The runners' lines with what identifies them.
    struct TSelSeries {
        OverviewChart::TSelInfo2 Tag;
        TMyChartLineSeries* Series;
    };
    std::vector<TSelSeries> FSelSeries;
    std::vector<OverviewChart::TSelColor> FRows;
    QTimer* FHistoryTimer = nullptr;
    TScrollBarSetting FHorz;
    TScrollBarSetting FVert;
    bool FInUpdateHSB = false;
    bool FInUpdateVSB = false;
    bool FFillingList = false;
    bool FClosed = false;
};

// Opens the overview chart of a market, or brings its open window to the
// front (restored when minimised); raises what the set-up raises, the new
// window then gone.
TOverviewChartForm* ShowOverviewChart(
    const std::shared_ptr<TReadOnlyMarket>& market, TSettings* settings);
// Closes every open overview chart, the newest first.
void CloseAllOverviewCharts();
// The open windows, oldest first.
std::vector<TOverviewChartForm*> OverviewCharts();
