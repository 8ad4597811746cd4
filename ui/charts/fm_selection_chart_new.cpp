/*
 * Shows a runner's price history in its own window, with volume, indicators, zooming and
 * scrolling. Init binds a window to a market and runner, restores the view from the settings, and
 * registers a listener whose notices lead to PriceChanged. PriceChanged appends what is new to the
 * series, while ReloadChart clears them and starts again when the runner or time scale changes.
 * The price chart's bottom axis holds the visible time range, so code that moves it must then
 * bring the pane charts, vertical axes, scroll bar and zoom actions into line. Each window edits
 * its own copy of the settings, and WriteSettings passes changes up to the caller's.
 * ShowSelectionChart reuses an open window for the same runner, found in the OpenCharts list.
 */
#include <ui/charts/fm_selection_chart_new.h>

#include <ui/charts/chart_funcs.h>
#include <ui/charts/chart_window_host.h>
#include <ui/charts/fm_chart_settings.h>
#include <ui/charts/my_chart_panel.h>
#include <ui/charts/my_splitter_box.h>

#include <market/read_only_market.h>
#include <model/app_options.h>
#include <model/contender.h>
#include <model/product_info.h>
#include <model/translation.h>
#include <model/view_settings.h>
#include <ui/controls/desktop_helpers.h>
#include <ui/controls/dm_app_data.h>
#include <ui/controls/my_chart.h>
#include <ui/controls/my_chart_series.h>

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollBar>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>
#include <QtDebug>

#include <algorithm>
#include <cmath>

namespace {

// The time axis counts in days, so scales given in seconds are divided by this.
constexpr double SecondsPerDayF = 86400.0;
constexpr int FormWidth = 887;
constexpr int FormHeight = 564;

// The open windows, oldest first.
std::vector<TSelectionChartNewForm*>& OpenCharts()
{
    // Holds plain pointers and owns nothing. ShowSelectionChart adds a window; closeEvent and the
    // destructor take it off, so no pointer outlives its window.
    static std::vector<TSelectionChartNewForm*> charts;
    return charts;
}

bool SameHandicap(double a, double b)
{
    return std::fabs(a - b) < 0.001;
}

// Scales that need a singular or a special wording are handled first. The rest go by size: 10
// gives "10 seconds" and 300 gives 300 / 60 = "5 minutes". The division drops a remainder, so
// scales above a minute should be whole minutes.
QString TimeScaleCaption(unsigned seconds)
{
    switch (seconds) {
    case 0:
        return TranslateText("Tick by Tick");
    case 1:
        return TranslateText("1 second");
    case 60:
        return TranslateText("1 minute");
    case 3600:
        return TranslateText("1 hour");
    default:
        break;
    }
    if (seconds < 60)
        return TranslateText("%1 seconds").arg(seconds);
    return TranslateText("%1 minutes").arg(seconds / 60);
}

// Wraps work started by Qt signals, because an exception must not travel up through Qt's event
// loop. It logs the message and goes on; what func did before the throw stays done. Only
// exceptions derived from std::exception are caught.
template <typename TFunc> void Guarded(const char* where, TFunc&& func)
{
    try {
        func();
    } catch (const std::exception& error) {
        qWarning("%s: %s", where, error.what());
    }
}

} // namespace

// ---- Construction -------------------------------------------------------------------

TSelectionChartNewForm::TSelectionChartNewForm(QWidget* owner, TSettings* parentSettings)
    : QWidget(owner, Qt::Window)
{
    // The window changes this copy, not the caller's object. Assign brings in the current values
    // and the parent link gives WriteSettings a way up. Without parentSettings the window starts
    // from a fresh TSettings and has no parent.
    FSettings = std::make_unique<TSettings>(QString(), QString());
    if (parentSettings) {
        FSettings->Assign(*parentSettings);
        FSettings->SetParentOptions(parentSettings);
    }
    FSettings->UpdateOptionsCache();

    setObjectName(QStringLiteral("SelectionChartNewForm"));
    // Qt deletes the window after an accepted close, so nothing else may delete a window once it
    // has been shown, and pointers to it end there.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(FormWidth, FormHeight);
    // The order matters: SetUpChart works on the PriceChart made by BuildControls, and BuildMenus
    // fills the menu bar and tool bar made there.
    BuildControls();
    SetUpChart();
    BuildMenus();
    ApplyOwnership();
}

TSelectionChartNewForm::~TSelectionChartNewForm()
{
    // Repeats the clean-up of closeEvent for a window destroyed without being closed, such as one
    // whose Init threw. After a normal close both steps find nothing to do.
    RemoveListener();
    auto& charts = OpenCharts();
    charts.erase(std::remove(charts.begin(), charts.end(), this), charts.end());
    // The indicators let go of their series before the chart goes.
    FFunctions.clear();
}

void TSelectionChartNewForm::BuildControls()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    MainMenu = new QMenuBar(this);
    MainMenu->setObjectName(QStringLiteral("MainMenu"));
    layout->setMenuBar(MainMenu);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setDocumentMode(true);
    layout->addWidget(PageControl1);

    tsSkelvorChart = new QWidget(PageControl1);
    tsSkelvorChart->setObjectName(QStringLiteral("tsSkelvorChart"));
    PageControl1->addTab(tsSkelvorChart, TranslateText("%1 Chart").arg(QLatin1String(ProductName)));
    // Connected after the page is added, as adding the first tab already changes the current
    // index. FInUpdate keeps the page restored by Init from being written back as if the user had
    // chosen it.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int index) {
        if (FInUpdate)
            return;
        FSettings->FPageIndex = index;
        WriteSettings();
    });

    // The runner combo sits at the right of the tab row, clear of the
    // window's edge.
    auto* corner = new QWidget(PageControl1);
    auto* cornerLayout = new QHBoxLayout(corner);
    cornerLayout->setContentsMargins(0, 1, 2, 1);
    cbSelection = new QComboBox(corner);
    cbSelection->setObjectName(QStringLiteral("cbSelection"));
    cbSelection->setMaxVisibleItems(20);
    cbSelection->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    cbSelection->setMinimumWidth(240);
    cornerLayout->addWidget(cbSelection);
    PageControl1->setCornerWidget(corner, Qt::TopRightCorner);
    // The activated signal comes from the user's choice and not from setCurrentIndex, so filling
    // the combo does not reload the chart.
    connect(cbSelection, &QComboBox::activated, this,
        [this](int index) { Guarded("cbSelectionSelect", [&] { cbSelectionSelect(index); }); });

    auto* page = new QVBoxLayout(tsSkelvorChart);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    MySplitterBox1 = new TMySplitterBox(tsSkelvorChart);
    MySplitterBox1->setObjectName(QStringLiteral("MySplitterBox1"));
    MySplitterBox1->SetOrientation(TMySplitterBox::soHorizontal);
    MySplitterBox1->SetSplitterSize(2);
    MySplitterBox1->SetProportionalResize(true);
    page->addWidget(MySplitterBox1, 1);

    MyPane1 = new TMyPane(this);
    MyPane1->setObjectName(QStringLiteral("MyPane1"));
    MyPane1->SetMinPaneSize(48);
    MyPane1->resize(FormWidth, FormHeight - 80);
    MyPane1->SetMySplitterBox(MySplitterBox1);
    MyPane1->setParent(MySplitterBox1);
    auto* paneLayout = new QVBoxLayout(MyPane1);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    PriceChart = new TMyChart(MyPane1);
    PriceChart->setObjectName(QStringLiteral("PriceChart"));
    paneLayout->addWidget(PriceChart);
    // Lets eventFilter see the chart's resizes, since bar widths in pixels depend on the plot's
    // width.
    PriceChart->installEventFilter(this);

    auto* bottom = new QHBoxLayout();
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(2);
    ToolBar1 = new QToolBar(tsSkelvorChart);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bottom->addWidget(ToolBar1);
    ScrollBar1 = new QScrollBar(Qt::Horizontal, tsSkelvorChart);
    ScrollBar1->setObjectName(QStringLiteral("ScrollBar1"));
    bottom->addWidget(ScrollBar1, 1);
    page->addLayout(bottom);
    // A click beside the slider moves a tenth of a page, not the page the
    // slider's length shows.
    connect(ScrollBar1, &QAbstractSlider::actionTriggered, this, [this](int action) {
        // At this signal Qt has moved the slider position but not yet the value, so setting the
        // position here replaces Qt's own page step. With a value of 200 and a LargeChange of 10,
        // a click after the slider gives 210, held within the bar's limits.
        if (action == QAbstractSlider::SliderPageStepAdd)
            ScrollBar1->setSliderPosition(
                std::min(ScrollBar1->value() + FScroll.LargeChange, ScrollBar1->maximum()));
        else if (action == QAbstractSlider::SliderPageStepSub)
            ScrollBar1->setSliderPosition(
                std::max(ScrollBar1->value() - FScroll.LargeChange, ScrollBar1->minimum()));
    });
    // This also fires when UpdateScrollBar sets the bar from code; ScrollBar1Change tells the two
    // apart by FInUpdateSB.
    connect(ScrollBar1, &QScrollBar::valueChanged, this,
        [this](int position) { Guarded("ScrollBar1Change", [&] { ScrollBar1Change(position); }); });
}

// Lays the chart out in two bands: the price axes end at 70 and the volume axes start at 75. In
// each band the right-hand axis scales itself and the left one is manual, taking its range from
// SyncVertAxes.
void TSelectionChartNewForm::SetUpChart()
{
    TMyChart* chart = PriceChart;
    chart->SetMarginLeft(40);
    chart->SetMarginRight(48);
    chart->SetMarginTop(0);
    chart->SetMarginBottom(24);

    TMyChartAxis* bottom = chart->BottomAxis();
    bottom->SetVisible(true);
    bottom->SetDateTime(true);
    bottom->SetDateTimeFormat(QStringLiteral("hh:nn:ss"));
    // The time range is set by code alone, because zooming, scrolling and following new data all
    // work by reading and setting this axis.
    bottom->SetAxisMode(amManualMinMax);
    chart->TopAxis()->SetVisible(false);

    TMyChartAxis* right = chart->RightAxis();
    right->SetVisible(true);
    right->SetAxisMode(amAutoMinMax);
    right->SetValueFormat(QStringLiteral("0.###"));
    right->SetEndPosition(70);
    right->SetMinOffset(7);
    right->SetMaxOffset(7);
    TMyChartAxis* left = chart->LeftAxis();
    left->SetVisible(true);
    left->SetAxisMode(amManualMinMax);
    left->SetValueFormat(QStringLiteral("0.###"));
    left->SetEndPosition(70);
    left->SetMinOffset(7);
    left->SetMaxOffset(7);

    // The order of the two Add calls fixes their indexes. Items(0) is this left copy and Items(1)
    // the self-scaling axis, and SyncVertAxes, ApplyVolumeAxisMode and ApplyViewOptions rely on
    // that.
    TMyChartAxis* volumeLeft = chart->CustomAxes()->Add();
    volumeLeft->SetStartPosition(75);
    volumeLeft->SetAxisMode(amManualMinMax);
    volumeLeft->SetMinOffset(7);
    volumeLeft->SetMaxOffset(7);
    volumeLeft->SetValueFormat(QStringLiteral("0"));
    TMyChartAxis* volume = chart->CustomAxes()->Add();
    volume->SetOtherSide(true);
    volume->SetStartPosition(75);
    volume->SetAxisMode(amAutoMinMax);
    volume->SetMinOffset(7);
    volume->SetMaxOffset(7);
    volume->SetValueFormat(QStringLiteral("0"));

    serInplayTime = new TMyChartVLineSeries(this);
    serInplayTime->setObjectName(QStringLiteral("serInplayTime"));
    serInplayTime->SetColor(clRed);
    serInplayTime->SetPenWidth(1);
    serInplayTime->SetMyChart(chart);
    serInplayTime->SetHorizAxis(bottom);
    serInplayTime->SetVertAxis(left);

    // Two series share the price axes. serPrice holds bars for time scales above 0 and serPrice2
    // holds single ticks for scale 0; AppendPriceData fills one of them and ApplyViewOptions shows
    // the same one.
    serPrice = new TMyChartCandleSeries(this);
    serPrice->setObjectName(QStringLiteral("serPrice"));
    serPrice->SetMyChart(chart);
    serPrice->SetHorizAxis(bottom);
    serPrice->SetVertAxis(right);
    serPrice->SetShowLastValueMark(true);

    serPrice2 = new TMyChartLineSeries(this);
    serPrice2->setObjectName(QStringLiteral("serPrice2"));
    serPrice2->SetColor(clBlue);
    serPrice2->SetMyChart(chart);
    serPrice2->SetHorizAxis(bottom);
    serPrice2->SetVertAxis(right);
    serPrice2->SetShowLastValueMark(true);
    serPrice2->SetVisible(false);

    serVolume = new TMyChartVolumeSeries(this);
    serVolume->setObjectName(QStringLiteral("serVolume"));
    serVolume->SetColor(clBlue);
    serVolume->SetBarWidth(1);
    serVolume->SetUseYOrigin(true);
    serVolume->SetMyChart(chart);
    serVolume->SetHorizAxis(bottom);
    serVolume->SetVertAxis(volume);

    // Hidden, but still filled by AppendPriceData at each time scale: it is the data source that
    // ResetFunctionDataSources gives to TWoMFunc indicators.
    serWoM2 = new TMyChartLineSeries(this);
    serWoM2->setObjectName(QStringLiteral("serWoM2"));
    serWoM2->SetVisible(false);
    serWoM2->SetMyChart(chart);
    serWoM2->SetHorizAxis(bottom);
    serWoM2->SetVertAxis(left);

    // Margins, offsets and label fonts follow the screen's density.
    const int dpi = logicalDpiY();
    // Runs after the margins and offsets are set, so that they are scaled too. At 144 dpi the
    // ratio is 144 / 96 = 1.5.
    if (dpi > 0 && dpi != 96)
        chart->ChangeScale(dpi, 96);
}

void TSelectionChartNewForm::BuildMenus()
{
    // Adding the action to the window itself, and not just to a menu, lets its shortcut work while
    // the menus are closed. The window is also its parent and deletes it.
    const auto action = [this](const QString& caption, const char* name) {
        auto* item = new QAction(caption, this);
        item->setObjectName(QLatin1String(name));
        addAction(item);
        return item;
    };

    cmdZoomIn = action(TranslateText("Zoom In"), "cmdZoomIn");
    connect(cmdZoomIn, &QAction::triggered, this, [this] { Guarded("ZoomIn", [&] { ZoomIn(); }); });
    cmdZoomOut = action(TranslateText("Zoom Out"), "cmdZoomOut");
    connect(
        cmdZoomOut, &QAction::triggered, this, [this] { Guarded("ZoomOut", [&] { ZoomOut(); }); });
    cmdVertAutoScale = action(TranslateText("Price Vertical Auto Scale"), "cmdVertAutoScale");
    cmdVertAutoScale->setCheckable(true);
    // The handlers here hang on triggered, which setChecked does not emit, so code can set a mark
    // without running its handler.
    connect(cmdVertAutoScale, &QAction::triggered, this, [this] { cmdVertAutoScaleExecute(); });
    cmdVolumeVertAutoScale
        = action(TranslateText("Volume Vertical Auto Scale"), "cmdVolumeVertAutoScale");
    cmdVolumeVertAutoScale->setCheckable(true);
    connect(cmdVolumeVertAutoScale, &QAction::triggered, this,
        [this] { cmdVolumeVertAutoScaleExecute(); });
    cmdClose = action(TranslateText("&Close"), "cmdClose");
    cmdClose->setShortcut(Qt::Key_Escape);
    cmdClose->setShortcutContext(Qt::WindowShortcut);
    connect(cmdClose, &QAction::triggered, this, [this] {
        // Not from behind a modal dialog.
        if (isEnabled() && !QApplication::activeModalWidget())
            close();
    });
    cmdChartSettings = action(TranslateText("&Chart Settings..."), "cmdChartSettings");
    connect(cmdChartSettings, &QAction::triggered, this, [this] { cmdChartSettingsExecute(); });
    cmdAlwaysOnTop = action(TranslateText("Always on Top"), "cmdAlwaysOnTop");
    cmdAlwaysOnTop->setCheckable(true);
    cmdAlwaysOnTop->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));
    cmdAlwaysOnTop->setChecked(FSettings->FSelectionChartAlwaysOnTop);
    connect(cmdAlwaysOnTop, &QAction::triggered, this, [this] { cmdAlwaysOnTopExecute(); });

    QMenu* chartMenu = MainMenu->addMenu(TranslateText("C&hart"));
    chartMenu->setObjectName(QStringLiteral("miChart"));
    chartMenu->addAction(cmdZoomIn);
    chartMenu->addAction(cmdZoomOut);
    chartMenu->addSeparator();
    chartMenu->addAction(cmdVertAutoScale);
    chartMenu->addAction(cmdVolumeVertAutoScale);
    chartMenu->addSeparator();
    chartMenu->addAction(cmdChartSettings);
    chartMenu->addAction(cmdAlwaysOnTop);
    chartMenu->addSeparator();
    chartMenu->addAction(cmdClose);

    QMenu* styleMenu = MainMenu->addMenu(TranslateText("&Style"));
    styleMenu->setObjectName(QStringLiteral("miStyle"));
    // The group is exclusive: checking one style clears the other two, so code elsewhere only
    // needs to check the style it wants.
    auto* styles = new QActionGroup(this);
    miLine = action(TranslateText("Line"), "miLine");
    miBar = action(TranslateText("Bar"), "miBar");
    miCandle = action(TranslateText("Candle"), "miCandle");
    for (QAction* item : {miLine, miBar, miCandle}) {
        item->setCheckable(true);
        styles->addAction(item);
        styleMenu->addAction(item);
        connect(item, &QAction::triggered, this,
            [this, item] { Guarded("ChartStyleClick", [&] { ChartStyleClick(item); }); });
    }
    miCandle->setChecked(true);

    QMenu* viewMenu = MainMenu->addMenu(TranslateText("&View"));
    viewMenu->setObjectName(QStringLiteral("miView"));
    miShowGrid = action(TranslateText("Show Grid"), "miShowGrid");
    miShowGrid->setCheckable(true);
    connect(miShowGrid, &QAction::triggered, this, [this] { miShowGridClick(); });
    miShowVolume = action(TranslateText("Show Volume"), "miShowVolume");
    miShowVolume->setCheckable(true);
    connect(miShowVolume, &QAction::triggered, this, [this] { miShowVolumeClick(); });
    viewMenu->addAction(miShowGrid);
    viewMenu->addAction(miShowVolume);

    QMenu* scaleMenu = MainMenu->addMenu(TranslateText("&Time Scale"));
    scaleMenu->setObjectName(QStringLiteral("miTimeScale"));
    auto* scales = new QActionGroup(this);
    // miTimeScale runs parallel to TimeScales, and each item carries its seconds as data, which
    // Init and TimeScaleClick read back.
    for (std::size_t i = 0; i < TimeScales.size(); ++i) {
        QAction* item = action(TimeScaleCaption(TimeScales[i]), "");
        item->setObjectName(QStringLiteral("miTimeScale%1").arg(TimeScales[i]));
        item->setData(TimeScales[i]);
        item->setCheckable(true);
        scales->addAction(item);
        scaleMenu->addAction(item);
        // Sets the first scale apart from the others. Init falls back to this item and stores 0
        // for it, so the first entry of TimeScales has to be 0.
        if (i == 0)
            scaleMenu->addSeparator();
        connect(item, &QAction::triggered, this,
            [this, item] { Guarded("TimeScaleClick", [&] { TimeScaleClick(item); }); });
        miTimeScale[i] = item;
    }

    BuildFunctionMenus();

    QMenu* helpMenu = MainMenu->addMenu(TranslateText("&Help"));
    helpMenu->setObjectName(QStringLiteral("miHelp"));
    miHelpWindow = action(TranslateText("Help on this window"), "miHelpWindow");
    miHelpWindow->setShortcut(Qt::Key_F1);
    connect(miHelpWindow, &QAction::triggered, this,
        [this] { ShowHelpTopic(this, QLatin1String(SelectionChartHelpTopic)); });
    helpMenu->addAction(miHelpWindow);

    ToolBar1->addAction(cmdZoomIn);
    ToolBar1->addAction(cmdZoomOut);
    ToolBar1->addSeparator();
    ToolBar1->addAction(cmdVertAutoScale);
    ToolBar1->addSeparator();
    ToolBar1->addAction(cmdVolumeVertAutoScale);
}

void TSelectionChartNewForm::ApplyOwnership()
{
    PlaceChartWindow(this, FSettings->FSelectionChartAlwaysOnTop);
}

// ---- Opening ------------------------------------------------------------------------

void TSelectionChartNewForm::Init(const std::shared_ptr<TReadOnlyMarket>& market,
    qint32 selectionId, const std::shared_ptr<TEventPriceData>& priceData, double handicap)
{
    // Stops the page handler and the menu handlers from acting while the view is being restored.
    // The flag returns to its former value on every way out, an exception included.
    const QScopedValueRollback initialising(FInUpdate, true);
    FMarket = market;
    // Without a market both ids are 0, the same rule that ShowSelectionChart uses when it looks
    // for an open window.
    FExchangeId = market ? market->ExchangeId() : 0;
    FMarketId = market ? market->MarketId() : 0;
    FPriceData = priceData;
    FSelectionId = selectionId;
    FHandicap = handicap;

    miShowVolume->setChecked(FSettings->FChartShowVolume);
    miShowGrid->setChecked(FSettings->FShowGrid);

    // Set when a stored value has to be corrected, so that the settings are written at the end
    // only if they changed.
    bool changed = false;
    QAction* scaleItem = nullptr;
    // The stored scale is signed and must match an offered one exactly. The test for 0 or more
    // keeps a value such as -1 from being cast to 4294967295 and compared.
    for (std::size_t i = 0; i < TimeScales.size(); ++i) {
        if (FSettings->FTimeScale >= 0
            && TimeScales[i] == static_cast<unsigned>(FSettings->FTimeScale))
            scaleItem = miTimeScale[i];
    }
    if (!scaleItem) {
        scaleItem = miTimeScale[0];
        FSettings->FTimeScale = 0;
        changed = true;
    }
    scaleItem->setChecked(true);
    FTimeScale = scaleItem->data().toUInt();

    // Ticks have no open, high, low or close, so at scale 0 the style is line whatever was stored,
    // and a different stored style is corrected.
    if (FTimeScale > 0) {
        switch (FSettings->FLineStyle) {
        case csCandleBar:
            miBar->setChecked(true);
            break;
        case csCandleStick:
            miCandle->setChecked(true);
            break;
        case csLine:
            miLine->setChecked(true);
            break;
        }
    } else {
        miLine->setChecked(true);
        if (FSettings->FLineStyle != csLine) {
            FSettings->FLineStyle = csLine;
            changed = true;
        }
    }
    UpdateStyleMenu();

    cmdVertAutoScale->setChecked(FSettings->FVertAutoScale);
    ApplyPriceAxisMode();
    cmdVolumeVertAutoScale->setChecked(FSettings->FChartVolumeVerticalAutoScale);
    ApplyVolumeAxisMode();

    // A stored index may not fit the pages there are now; an unfit one leaves the current page.
    if (FSettings->FPageIndex >= 0 && FSettings->FPageIndex < PageControl1->count())
        PageControl1->setCurrentIndex(FSettings->FPageIndex);

    FillSelectionCombo();
    RegisterListener();
    // A damaged or unreadable file costs its indicators, never the window.
    Guarded("LoadFunctions", [&] { LoadFunctions(); });

    // The indicators must be loaded by now: ApplyViewOptions gives each one its data source and
    // ReloadChart then calculates from it. ApplySettings follows because it picks the bar or
    // candle colours by the style that ApplyViewOptions set.
    ApplyViewOptions();
    ReloadChart(true);
    ApplySettings();
    if (changed)
        WriteSettings();
}

// Drops an earlier listener first, so that registering twice does not bring each notice twice. If
// there is no history for the market yet, the window gets no listener.
void TSelectionChartNewForm::RegisterListener()
{
    RemoveListener();
    const std::shared_ptr<TEventPriceData> history = FindEventPriceData(FExchangeId, FMarketId);
    if (!history)
        return;
    // The callback holds a plain pointer to this window, so RemoveListener has to run before the
    // window goes.
    FListener = history->AddPriceListener();
    FListener->SetOnPriceChange(
        [this](TObject*) { Guarded("PriceChanged", [&] { PriceChanged(); }); });
    FListenerData = history;
}

// Can be called at any time and more than once. The history is held weakly: if it has already
// gone, there is nothing to unregister from and the listener pointer is simply dropped.
void TSelectionChartNewForm::RemoveListener()
{
    if (!FListener)
        return;
    if (const std::shared_ptr<TEventPriceData> history = FListenerData.lock())
        history->RemovePriceListener(FListener);
    FListener = nullptr;
    FListenerData.reset();
}

void TSelectionChartNewForm::FillSelectionCombo()
{
    const QSignalBlocker blocker(cbSelection);
    cbSelection->clear();
    // Row i of the combo belongs to FSelectionInfos[i], so the two are cleared and filled
    // together.
    FSelectionInfos.clear();
    if (!FMarket)
        return;
    int selected = -1;
    {
        // The inner braces keep the read lock on the market's selections just for the walk; it is
        // released before the combo's index is set.
        auto selections = FMarket->Selections().ReadLocked();
        for (const auto& item : *selections) {
            // Empty entries and those that are not contenders get neither a row nor an info, so
            // the two lists stay in step.
            const TContender* runner = item ? item->AsContender() : nullptr;
            if (!runner)
                continue;
            FSelectionInfos.push_back(
                std::make_unique<SelectionChart::TSelectionInfo>(runner->ContenderId(), runner->Handicap()));
            cbSelection->addItem(runner->GetSelectionNameToDraw());
            if (runner->ContenderId() == FSelectionId
                && SameHandicap(runner->Handicap(), FHandicap))
                selected = cbSelection->count() - 1;
        }
    }
    if (selected < 0 && cbSelection->count() > 0)
        selected = 0;
    cbSelection->setCurrentIndex(selected);
}

const SelectionChart::TSelectionInfo* TSelectionChartNewForm::SelectionInfo(int index) const
{
    // Covers -1, the index of a combo with nothing chosen.
    if (index < 0 || index >= static_cast<int>(FSelectionInfos.size()))
        return nullptr;
    return FSelectionInfos[static_cast<std::size_t>(index)].get();
}

void TSelectionChartNewForm::cbSelectionSelect(int index)
{
    const SelectionChart::TSelectionInfo* info = SelectionInfo(index);
    if (!info)
        return;
    // Choosing the runner already shown does nothing, which keeps the scroll position. Both id and
    // handicap must match, as one runner can appear at several handicaps.
    if (info->SelectionId == FSelectionId && SameHandicap(info->Handicap, FHandicap))
        return;
    FSelectionId = info->SelectionId;
    FHandicap = info->Handicap;
    // Passing false keeps the width of time now on screen for the new runner.
    ReloadChart(false);
}

// ---- Data ---------------------------------------------------------------------------

std::shared_ptr<TSelectionPriceData> TSelectionChartNewForm::FindSelectionPriceData() const
{
    if (!FPriceData)
        return nullptr;
    return FPriceData->FindPriceData(FSelectionId, FHandicap);
}

// Brings the series up to date with the history, adding to what they hold. Their point counts say
// how far earlier calls got, so after a Clear the same code fills them from the beginning. The
// caller must recalculate the indicators afterwards.
void TSelectionChartNewForm::AppendPriceData(const std::shared_ptr<TSelectionPriceData>& history)
{
    if (FPriceData) {
        // The count of lines shown is the index of the first new time: with 3 lines and 5 times,
        // indexes 3 and 4 are added.
        const std::vector<TDateTime> times = FPriceData->GetInplayTimes();
        if (serInplayTime->Count() < static_cast<int>(times.size())) {
            serInplayTime->BeginUpdate();
            for (std::size_t i = static_cast<std::size_t>(serInplayTime->Count()); i < times.size();
                 ++i)
                serInplayTime->AddX(times[i]);
            serInplayTime->EndUpdate();
            SyncInplayLines();
        }
    }

    // No sample joins while the walk reads them.
    const TPriceValueListGuard records(history);

    // Tells the walk where the series stand, so it can work out what to add. BarX reads serPrice
    // directly, so the bars must not change until the walk has returned; the cuts and additions
    // come after it.
    TPriceSeriesState state;
    state.TimeScale = FTimeScale;
    state.BarCount = serPrice->Count();
    state.BarX = [this](int index) { return serPrice->GetX(index); };
    state.TickCount = serPrice2->Count();
    state.WoMCount = serWoM2->Count();
    const TPriceAppend append = WalkPriceRecords(*records, state);

    if (FTimeScale > 0) {
        serPrice->BeginUpdate();
        serVolume->BeginUpdate();
        // The walk may ask for the newest bars to be replaced. With 10 bars and KeptBars at 9 the
        // last one goes, along with volumes and indicator points from CutFrom on, and then the new
        // bars are added. Without this, the replaced bars would appear twice.
        if (append.CutFrom) {
            while (serPrice->Count() > append.KeptBars)
                serPrice->Delete(serPrice->Count() - 1);
            while (serVolume->Count() > 0
                && CompareChartTimes(serVolume->GetX(serVolume->Count() - 1), *append.CutFrom) >= 0)
                serVolume->Delete(serVolume->Count() - 1);
            DeleteFunctionPointsFrom(*append.CutFrom);
        }
        // The series takes close before high and low, so the values are not in the usual open,
        // high, low, close order.
        for (const TMyChartOHLCValue& bar : append.Bars)
            serPrice->AddXY(bar.X, bar.Open, bar.Close, bar.High, bar.Low);
        for (const TMyChartVolumeValue& volume : append.Volumes)
            serVolume->AddXY(volume.X, volume.Vol);
        serVolume->EndUpdate();
        serPrice->EndUpdate();
    } else if (!append.Ticks.empty()) {
        // Ticks are only ever added at the end, so nothing is cut in this branch.
        serPrice2->BeginUpdate();
        serVolume->BeginUpdate();
        for (const TMyChartValue& tick : append.Ticks)
            serPrice2->AddXY(tick.X, tick.Y);
        for (const TMyChartVolumeValue& volume : append.Volumes)
            serVolume->AddXY(volume.X, volume.Vol);
        serVolume->EndUpdate();
        serPrice2->EndUpdate();
    }
    if (!append.WoM.empty()) {
        serWoM2->BeginUpdate();
        for (const TMyChartValue& point : append.WoM)
            serWoM2->AddXY(point.X, point.Y);
        serWoM2->EndUpdate();
    }
}

// Gives the time at which the view should end. Half a bar is added so that the last bar is not cut
// at the edge: at a scale of 60 that is 30 / 86400, about 0.00035 days.
double TSelectionChartNewForm::PriceSeriesEnd() const
{
    if (FTimeScale > 0)
        return serPrice->MaxX() + FTimeScale / 2.0 / SecondsPerDayF;
    return serPrice2->MaxX();
}

// Rebuilds the chart for the current runner and scale and shows its newest part. With storedWidth
// the view takes the width in the settings, as when opening or changing scale; otherwise it keeps
// the width on screen.
void TSelectionChartNewForm::ReloadChart(bool storedWidth)
{
    // serInplayTime is left out on purpose: its times belong to the market, which a change of
    // runner or scale does not alter. The casts give the list one element type.
    for (TMyChartSeries* series :
        {static_cast<TMyChartSeries*>(serPrice), static_cast<TMyChartSeries*>(serPrice2),
            static_cast<TMyChartSeries*>(serVolume), static_cast<TMyChartSeries*>(serWoM2)})
        series->Clear();
    // The emptied state is carried to the indicators, axes and scroll bar before the search for
    // data, so a runner without history shows an empty chart and not the last runner's leftovers.
    ClearFunctions();
    SyncVertAxes();
    UpdateScrollBar();

    // Looks the history up again by the market's ids, replacing the pointer that Init was given.
    FPriceData = FindEventPriceData(FExchangeId, FMarketId);
    const std::shared_ptr<TSelectionPriceData> history = FindSelectionPriceData();
    if (!history) {
        UpdateZoomActions();
        return;
    }
    AppendPriceData(history);
    RecalculateFunctions(true);

    const double width = storedWidth ? FSettings->FChartWidth : VisibleRange().Span();
    // The view is set back from the newest data: an end of 45000.50 and a width of 0.01 show
    // 45000.49 to 45000.50.
    const double end = PriceSeriesEnd();
    SetVisibleRange({end - width, end});
    SyncPaneTimeAxes();
    SyncVertAxes();
    // Bar widths come from the visible span, so they can be worked out only after the range is
    // set.
    UpdateCandleWidth();
    UpdateVolumeBarWidth();
    UpdateScrollBar();
    UpdateZoomActions();
}

// Runs on each notice from the listener. It adds the new data in place and leaves the rest of the
// chart alone, unlike ReloadChart.
void TSelectionChartNewForm::PriceChanged()
{
    if (!FPriceData)
        return;
    const std::shared_ptr<TSelectionPriceData> history = FindSelectionPriceData();
    if (!history)
        return;
    AppendPriceData(history);
    RecalculateFunctions(false);
    // A user who has scrolled back or is holding the slider should not have the view pulled away.
    // When it does follow, the range moves without changing its width, so the bar widths need no
    // update.
    if (FollowsNewData(ScrollSetting(), ScrollBar1->isSliderDown())) {
        const double width = VisibleRange().Span();
        const double end = PriceSeriesEnd();
        SetVisibleRange({end - width, end});
        SyncPaneTimeAxes();
    }
    SyncVertAxes();
    // Needed even when the view stays put, because the data now reaches further and the bar's
    // range grows with it.
    UpdateScrollBar();
    UpdateZoomActions();
}

// ---- Indicators ---------------------------------------------------------------------

void TSelectionChartNewForm::ClearFunctions()
{
    for (const auto& function : FFunctions)
        function->Clear();
}

// ReloadChart passes true after clearing the results; PriceChanged passes false after an addition.
void TSelectionChartNewForm::RecalculateFunctions(bool force)
{
    for (const auto& function : FFunctions)
        function->Calculate(force);
}

void TSelectionChartNewForm::DeleteFunctionPointsFrom(TDateTime time)
{
    for (const auto& function : FFunctions) {
        TMyChartSeries* result = function->ParentSeries();
        if (!result)
            continue;
        // Points are taken from the end back to the first one earlier than the given time, which
        // relies on their being in time order. It keeps the indicators in step with the bars just
        // cut, and the later Calculate fills the gap.
        while (
            result->Count() > 0 && CompareChartTimes(result->GetX(result->Count() - 1), time) >= 0)
            result->Delete(result->Count() - 1);
    }
}

void TSelectionChartNewForm::ResetFunctionDataSources()
{
    // Indicators must read the price series that is being filled, so this has to run after each
    // change between ticks and bars. ApplyViewOptions does that.
    TMyChartSeries* shown = FTimeScale > 0 ? static_cast<TMyChartSeries*>(serPrice)
                                           : static_cast<TMyChartSeries*>(serPrice2);
    for (const auto& function : FFunctions) {
        // TWoMFunc works on its own points and not on prices, so its source is the same at each
        // scale.
        if (qobject_cast<TWoMFunc*>(function.get()))
            function->SetDataSource(serWoM2);
        else
            function->SetDataSource(shown);
    }
}

// ---- View ---------------------------------------------------------------------------

TTimeRange TSelectionChartNewForm::VisibleRange() const
{
    // The axis is the one place where the range is kept; there is no second copy to hold in step.
    return {PriceChart->BottomAxis()->Min(), PriceChart->BottomAxis()->Max()};
}

TTimeRange TSelectionChartNewForm::CurrentDataExtent() const
{
    // Measures the series in use, as the other one is empty after a reload.
    if (FTimeScale > 0)
        return DataExtent(serPrice->MinX(), serPrice->MaxX(), serPrice->Count(), FTimeScale);
    return DataExtent(serPrice2->MinX(), serPrice2->MaxX(), serPrice2->Count(), 0);
}

void TSelectionChartNewForm::SetVisibleRange(const TTimeRange& range)
{
    PriceChart->BottomAxis()->SetMinMax(range.Min, range.Max);
}

TScrollBarSetting TSelectionChartNewForm::ScrollSetting() const
{
    // FScroll remembers the set-up from the last update, but the position comes from the bar
    // itself, which the user may have moved since.
    TScrollBarSetting setting = FScroll;
    setting.Position = ScrollBar1->value();
    return setting;
}

void TSelectionChartNewForm::UpdateScrollBar()
{
    // Setting the range and value makes the bar report changes. The flag stops ScrollBar1Change
    // from taking them for scrolling and moving the view that the bar is being fitted to.
    const QScopedValueRollback reconfiguring(FInUpdateSB, true);
    const TScrollBarSetting setting
        = CalcScrollBar(CurrentDataExtent(), VisibleRange(), ScrollSetting());
    // The bar's value runs to the last position a page can start at.
    ScrollBar1->setRange(setting.Min, setting.LastPosition());
    ScrollBar1->setPageStep(setting.PageSize);
    ScrollBar1->setSingleStep(setting.SmallChange);
    // Must come after setRange, since Qt holds a value within the current limits: with an old
    // maximum of 100, a new position of 250 would end up at 100.
    ScrollBar1->setValue(setting.Position);
    ScrollBar1->setEnabled(setting.Enabled);
    // Kept for the next calculation and for LargeChange, which clicks beside the slider use.
    FScroll = setting;
}

// Turns a move of the bar into a new visible range. It does not call UpdateScrollBar, as here the
// bar leads and the view follows.
void TSelectionChartNewForm::ScrollBar1Change(int position)
{
    if (FInUpdateSB)
        return;
    FScroll.Position = position;
    SetVisibleRange(ScrolledRange(CurrentDataExtent(), VisibleRange(), position));
    SyncPaneTimeAxes();
    SyncVertAxes();
    UpdateZoomActions();
}

// Copies the range of each self-scaling right axis to its manual left partner, so both sides show
// the same figures. Call it after anything that can change the right axes: new data, a new time
// range or a new scaling mode.
void TSelectionChartNewForm::SyncVertAxes()
{
    TMyChartAxis* right = PriceChart->RightAxis();
    PriceChart->LeftAxis()->SetMinMax(right->Min(), right->Max());
    TMyChartAxes* custom = PriceChart->CustomAxes();
    if (custom->Count() >= 2)
        custom->Items(0)->SetMinMax(custom->Items(1)->Min(), custom->Items(1)->Max());
    // Pane charts with a fixed range keep it.
    for (const auto& function : FFunctions) {
        TMyChartSeries* result = function->ParentSeries();
        TMyChart* chart = result ? result->MyChart() : nullptr;
        // Indicators without a series or chart are passed over, as are those drawn on the price
        // chart, whose axes were handled above.
        if (!chart || chart == PriceChart || chart->RightAxis()->AxisMode() == amManualMinMax)
            continue;
        chart->LeftAxis()->SetMinMax(chart->RightAxis()->Min(), chart->RightAxis()->Max());
    }
}

void TSelectionChartNewForm::SyncPaneTimeAxes()
{
    // Oscillator panes come with the indicators; their charts follow the
    // price chart's time range.
    const TTimeRange range = VisibleRange();
    for (const auto& function : FFunctions) {
        TMyChartSeries* result = function->ParentSeries();
        TMyChart* chart = result ? result->MyChart() : nullptr;
        if (chart && chart != PriceChart)
            chart->BottomAxis()->SetMinMax(range.Min, range.Max);
    }
}

// The width in pixels between the margins. At 96 dpi a chart 887 wide gives 887 - 40 - 48 = 799.
int TSelectionChartNewForm::PlotWidth() const
{
    return PriceChart->width() - PriceChart->MarginLeft() - PriceChart->MarginRight();
}

// Fits the candles to the space each has at the present span and plot width, so it must run after
// either changes. The series is told to redraw only if the width is really different.
void TSelectionChartNewForm::UpdateCandleWidth()
{
    const int width = CalcBarWidth(PlotWidth(), FTimeScale, VisibleRange().Span());
    if (serPrice->CandleWidth() != width) {
        serPrice->SetCandleWidth(width);
        serPrice->Changed();
    }
}

void TSelectionChartNewForm::UpdateVolumeBarWidth()
{
    const int width = CalcBarWidth(PlotWidth(), FTimeScale, VisibleRange().Span());
    if (serVolume->BarWidth() != width) {
        serVolume->SetBarWidth(width);
        serVolume->Changed();
    }
}

// Bars and candles need a time interval to sum up, so at scale 0 only the line style can be
// chosen.
void TSelectionChartNewForm::UpdateStyleMenu()
{
    miBar->setEnabled(FTimeScale != 0);
    miCandle->setEnabled(FTimeScale != 0);
}

void TSelectionChartNewForm::UpdateZoomActions()
{
    // The limits depend on the time scale as well as the span, so both a zoom and a change of
    // scale must end here.
    const double span = VisibleRange().Span();
    cmdZoomIn->setEnabled(CanZoomIn(span, FTimeScale));
    cmdZoomOut->setEnabled(CanZoomOut(span, FTimeScale));
}

void TSelectionChartNewForm::ZoomIn()
{
    if (!CanZoomIn(VisibleRange().Span(), FTimeScale))
        return;
    SetVisibleRange(ZoomInRange(VisibleRange()));
    AfterZoom();
}

void TSelectionChartNewForm::ZoomOut()
{
    if (!CanZoomOut(VisibleRange().Span(), FTimeScale))
        return;
    // Unlike zooming in, this also needs the extent of the data to work out the new range.
    SetVisibleRange(ZoomOutRange(VisibleRange(), CurrentDataExtent()));
    AfterZoom();
}

// Brings everything that depends on the visible range into line after a zoom. Unlike scrolling, a
// zoom changes the span, so the bar widths and the scroll bar must be worked out again.
void TSelectionChartNewForm::AfterZoom()
{
    SyncPaneTimeAxes();
    SyncVertAxes();
    UpdateCandleWidth();
    UpdateVolumeBarWidth();
    UpdateScrollBar();
    PriceChart->SetChanged();
    PriceChart->update();
    // The new width is stored so that the next window opened with these settings starts at the
    // same zoom.
    FSettings->FChartWidth = VisibleRange().Span();
    WriteSettings();
    UpdateZoomActions();
}

void TSelectionChartNewForm::ApplyPriceAxisMode()
{
    PriceChart->RightAxis()->SetAxisMode(
        cmdVertAutoScale->isChecked() ? amAutoMinMaxVisible : amAutoMinMax);
    // Scaling at once gives the right axis its range under the new mode; SyncVertAxes then copies
    // that to the left axis and would otherwise copy the old one.
    PriceChart->RightAxis()->AutoScale();
    SyncVertAxes();
}

void TSelectionChartNewForm::ApplyVolumeAxisMode()
{
    // Index 1 is the self-scaling volume axis; index 0 just copies it.
    TMyChartAxis* volume = PriceChart->CustomAxes()->Items(1);
    volume->SetAxisMode(cmdVolumeVertAutoScale->isChecked() ? amAutoMinMaxVisible : amAutoMinMax);
    volume->AutoScale();
    SyncVertAxes();
}

// Carries the menu marks for grid, volume and style, and the time scale, over to the charts. It
// reads the marks and not the settings, so callers set the marks first and store them themselves.
void TSelectionChartNewForm::ApplyViewOptions()
{
    const bool grid = miShowGrid->isChecked();
    // Several indicators can draw on one chart, so each chart is listed once, beginning with the
    // price chart.
    std::vector<TMyChart*> charts {PriceChart};
    for (const auto& function : FFunctions) {
        TMyChartSeries* result = function->ParentSeries();
        TMyChart* chart = result ? result->MyChart() : nullptr;
        if (chart && std::find(charts.begin(), charts.end(), chart) == charts.end())
            charts.push_back(chart);
    }
    for (TMyChart* chart : charts) {
        for (TMyChartAxis* axis : chart->AllAxes()) {
            if (axis != chart->TopAxis())
                axis->Grid()->SetVisible(grid);
        }
    }

    const bool volume = miShowVolume->isChecked();
    serVolume->SetVisible(volume);
    TMyChartAxes* custom = PriceChart->CustomAxes();
    custom->Items(0)->SetVisible(volume);
    custom->Items(1)->SetVisible(volume);
    custom->Items(0)->SetMinMax(custom->Items(1)->Min(), custom->Items(1)->Max());
    // Without volume the price band takes the whole height, ending at 100; with it the band stops
    // at 70, short of the volume axes at 75.
    const int end = volume ? 70 : 100;
    PriceChart->LeftAxis()->SetEndPosition(end);
    PriceChart->RightAxis()->SetEndPosition(end);

    // Just one of the two price series is visible, chosen by the same test that decides which one
    // AppendPriceData fills.
    serPrice->BeginUpdate();
    serPrice->SetVisible(FTimeScale > 0);
    serPrice->EndUpdate();
    serPrice2->BeginUpdate();
    serPrice2->SetVisible(FTimeScale == 0);
    serPrice2->EndUpdate();
    ResetFunctionDataSources();

    // Candles and bars have separate rising and falling colours in the settings, so changing the
    // style also has to change the colours.
    if (miCandle->isChecked()) {
        serPrice->SetCandleStyle(csCandleStick);
        serPrice->SetUpCloseColor(FSettings->FUpCloseBodyColor);
        serPrice->SetDownCloseColor(FSettings->FDownCloseBodyColor);
    } else if (miBar->isChecked()) {
        serPrice->SetCandleStyle(csCandleBar);
        serPrice->SetUpCloseColor(FSettings->FUpCloseBarColor);
        serPrice->SetDownCloseColor(FSettings->FDownCloseBarColor);
    } else if (miLine->isChecked() && FTimeScale > 0) {
        serPrice->SetCandleStyle(csLine);
    }
    serPrice->Changed();
    for (TMyChart* chart : charts) {
        chart->SetChanged();
        chart->update();
    }
}

void TSelectionChartNewForm::ApplyChartColors(TMyChart* chart)
{
    const TSettings& settings = *FSettings;
    chart->SetColor(settings.FBackgroundColor);
    chart->SetFrameColor(settings.FFrameColor);
    chart->SetBorderColor(settings.FBorderColor);
    for (TMyChartAxis* axis : chart->AllAxes()) {
        axis->Grid()->SetColor(settings.FGridColor);
        axis->SetAxisColor(settings.FAxisColor);
        axis->SetLabelColor(settings.FAxisLabelColor);
        axis->SetTickColor(settings.FAxisTickColor);
    }
}

// Applies colours and line widths from the window's settings. It is run on opening and after the
// settings dialog is confirmed, and does not touch the data or the visible range.
void TSelectionChartNewForm::ApplySettings()
{
    const TSettings& settings = *FSettings;
    MySplitterBox1->SetSplitterColor(settings.FBackgroundColor);
    // The bar shown while a splitter is dragged is drawn in a colour that contrasts with the
    // background, so it can be seen on dark and light charts.
    MySplitterBox1->SetSplitterMoveColor(ContrastTextColor(settings.FBackgroundColor));
    ApplyChartColors(PriceChart);
    for (const auto& function : FFunctions) {
        TMyChartSeries* result = function->ParentSeries();
        if (result && result->MyChart() && result->MyChart() != PriceChart)
            ApplyChartColors(result->MyChart());
    }

    // Chooses between the same two colour pairs as ApplyViewOptions, but by the style now set on
    // the series.
    const bool bars = serPrice->CandleStyle() == csCandleBar;
    serPrice->SetUpCloseColor(bars ? settings.FUpCloseBarColor : settings.FUpCloseBodyColor);
    serPrice->SetDownCloseColor(bars ? settings.FDownCloseBarColor : settings.FDownCloseBodyColor);
    serPrice->SetUpCloseBorderColor(settings.FUpCloseBorderColor);
    serPrice->SetUpCloseShadowColor(settings.FUpCloseShadowColor);
    serPrice->SetDownCloseBorderColor(settings.FDownCloseBorderColor);
    serPrice->SetDownCloseShadowColor(settings.FDownCloseShadowColor);
    serPrice->SetColor(settings.FPriceColor);

    serPrice2->SetColor(settings.FPriceColor);
    serPrice2->SetShowPoints(settings.FShowPoints);
    serPrice2->SetPointColor(settings.FPricePointsColor);
    serPrice2->SetPenWidth(settings.FPricePenWidth);
    // Point marks are kept 2 wider than the line so they stand out from it: a pen width of 2 gives
    // marks of 4.
    const int mark = static_cast<int>(std::lround(settings.FPricePenWidth + 2));
    serPrice2->SetPointHSize(mark);
    serPrice2->SetPointVSize(mark);
    serVolume->SetColor(settings.FChartVolumeColor);

    PriceChart->SetChanged();
    PriceChart->update();
    MySplitterBox1->update();
}

// ---- Handlers -----------------------------------------------------------------------

void TSelectionChartNewForm::TimeScaleClick(QAction* item)
{
    if (FInUpdate)
        return;
    item->setChecked(true);
    // The old scale is kept because TimeScaleChartWidth needs both scales to work out the new
    // width.
    const unsigned oldScale = FTimeScale;
    FTimeScale = item->data().toUInt();
    // Ticks can be drawn only as a line. Going the other way, a line becomes candles, so leaving
    // the tick scale does not keep the style it forced.
    if (FTimeScale == 0) {
        miLine->setChecked(true);
        FSettings->FLineStyle = csLine;
    } else if (miLine->isChecked()) {
        miCandle->setChecked(true);
        FSettings->FLineStyle = csCandleStick;
    }
    UpdateStyleMenu();
    // Must be set before the reload, which takes its width from this field. VisibleRange still
    // gives the span of the old scale here.
    FSettings->FChartWidth = TimeScaleChartWidth(
        VisibleRange().Span(), FTimeScale, oldScale, AppOptions().ManualTimeInterval());
    // Comes before ReloadChart so that the right price series is shown and the indicators have
    // their new source when they are calculated.
    ApplyViewOptions();
    ReloadChart(true);
    FSettings->FTimeScale = static_cast<int>(FTimeScale);
    WriteSettings();
}

void TSelectionChartNewForm::ChartStyleClick(QAction* item)
{
    if (FInUpdate)
        return;
    item->setChecked(true);
    ApplyViewOptions();
    // The style is read back from the series, so ApplyViewOptions has to run before this line.
    FSettings->FLineStyle = serPrice->CandleStyle();
    WriteSettings();
}

void TSelectionChartNewForm::miShowGridClick()
{
    if (FInUpdate)
        return;
    // Qt has already changed the item's mark when triggered arrives, so the mark holds the new
    // state here and can be applied and then stored.
    ApplyViewOptions();
    FSettings->FShowGrid = miShowGrid->isChecked();
    WriteSettings();
}

void TSelectionChartNewForm::miShowVolumeClick()
{
    if (FInUpdate)
        return;
    ApplyViewOptions();
    FSettings->FChartShowVolume = miShowVolume->isChecked();
    WriteSettings();
}

void TSelectionChartNewForm::cmdVertAutoScaleExecute()
{
    if (FInUpdate)
        return;
    ApplyPriceAxisMode();
    FSettings->FVertAutoScale = cmdVertAutoScale->isChecked();
    WriteSettings();
}

void TSelectionChartNewForm::cmdVolumeVertAutoScaleExecute()
{
    if (FInUpdate)
        return;
    ApplyVolumeAxisMode();
    FSettings->FChartVolumeVerticalAutoScale = cmdVolumeVertAutoScale->isChecked();
    WriteSettings();
}

void TSelectionChartNewForm::cmdChartSettingsExecute()
{
    // The dialog works on this window's own settings; when it returns false nothing is redrawn or
    // written.
    if (!ExecuteChartSettingsForm(*FSettings))
        return;
    ApplySettings();
    WriteSettings();
}

void TSelectionChartNewForm::cmdAlwaysOnTopExecute()
{
    // Here the setting leads and the mark is made to follow it, so the two agree even if they did
    // not before.
    FSettings->FSelectionChartAlwaysOnTop = !FSettings->FSelectionChartAlwaysOnTop;
    cmdAlwaysOnTop->setChecked(FSettings->FSelectionChartAlwaysOnTop);
    WriteSettings();
    ApplyOwnership();
}

void TSelectionChartNewForm::WriteSettings()
{
    // The change goes to the caller's settings and on up to the stored ones;
    // a window opened without settings keeps its changes to itself.
    if (!FSettings->ParentOptions())
        return;
    // A failed write is logged and the window goes on with the new values in memory.
    Guarded("WriteOptions", [&] { FSettings->WriteOptionsWithParents(); });
}

bool TSelectionChartNewForm::eventFilter(QObject* watched, QEvent* event)
{
    // The resize is noted but not swallowed: the event still goes on to the chart, which needs it
    // too.
    if (watched == PriceChart && event->type() == QEvent::Resize) {
        UpdateCandleWidth();
        UpdateVolumeBarWidth();
    }
    // A double click on an indicator pane's chart opens its properties.
    if (event->type() == QEvent::MouseButtonDblClick && watched != PriceChart) {
        if (auto* chart = qobject_cast<TMyChart*>(watched)) {
            // The chart is set as the menu's component first, because the properties action is
            // triggered in code, with no menu opened to say which chart is meant. Returning true
            // keeps the double click from the chart.
            SetPopupComponent(PopupMenu1, chart);
            miProperties->trigger();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TSelectionChartNewForm::showEvent(QShowEvent* event)
{
    // A window that carries the minimised state is shown open. Only that flag is cleared, so a
    // maximised window stays maximised.
    if (windowState() & Qt::WindowMinimized)
        setWindowState(windowState() & ~Qt::WindowMinimized);
    QWidget::showEvent(event);
}

void TSelectionChartNewForm::closeEvent(QCloseEvent* event)
{
    // The base class goes first because the close may be refused; a refused window must keep its
    // listener and its place in the list.
    QWidget::closeEvent(event);
    if (!event->isAccepted() || FClosed)
        return;
    // Makes the rest run once, even if a second close arrives before Qt has deleted the window.
    FClosed = true;
    if (AppData)
        AppData->AppRegStorage.SavePlacement(*this);
    // Done here and not left to the destructor, because Qt deletes the window later. Until then it
    // must get no more prices, and ShowSelectionChart must not find it and hand it out again.
    RemoveListener();
    auto& charts = OpenCharts();
    charts.erase(std::remove(charts.begin(), charts.end(), this), charts.end());
}

// ---- The open windows ---------------------------------------------------------------

TSelectionChartNewForm* ShowSelectionChart(const std::shared_ptr<TReadOnlyMarket>& market,
    qint32 selectionId, const std::shared_ptr<TEventPriceData>& priceData, double handicap,
    TSettings* settings)
{
    // A runner has the same id in a race's win and place markets: the
    // market is part of what makes a window the runner's.
    const qint32 exchangeId = market ? market->ExchangeId() : 0;
    const qint32 marketId = market ? market->MarketId() : 0;
    for (TSelectionChartNewForm* form : OpenCharts()) {
        // The ids are compared exactly and the handicap within its tolerance. On a match the open
        // window is brought forward as it is, and the settings and price data passed in are not
        // used.
        if (form->ExchangeId() == exchangeId && form->MarketId() == marketId
            && form->SelectionId() == selectionId && SameHandicap(form->Handicap(), handicap)) {
            if (form->windowState() & Qt::WindowMinimized)
                form->setWindowState(form->windowState() & ~Qt::WindowMinimized);
            form->show();
            form->raise();
            form->activateWindow();
            return form;
        }
    }

    // The window is held by a unique_ptr until it is shown, so an exception from Init destroys it.
    // After release it belongs to itself and is deleted on closing.
    auto form = std::make_unique<TSelectionChartNewForm>(nullptr, settings);
    form->Init(market, selectionId, priceData, handicap);
    // Without a saved placement the window is centred on the primary screen. For a free area of
    // 1920 by 1040 at 0,0 the centre is 959,519; less the window's own centre of 443,281 that puts
    // it at 516,238.
    if (!AppData || !AppData->AppRegStorage.RestorePlacement(*form)) {
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            form->move(screen->availableGeometry().center() - form->rect().center());
    }
    form->show();
    TSelectionChartNewForm* shown = form.release();
    // Added at the end, which keeps the list in order of opening.
    OpenCharts().push_back(shown);
    return shown;
}

void CloseAllSelectionCharts()
{
    // Each close takes the window off the list.
    const std::vector<TSelectionChartNewForm*> charts = OpenCharts();
    // Walks a copy, since closing changes the real list and would spoil the iterators. The newest
    // window closes first.
    for (auto it = charts.rbegin(); it != charts.rend(); ++it)
        (*it)->close();
}

std::vector<TSelectionChartNewForm*> SelectionCharts()
{
    // Returns a copy of the list, so the caller can close windows while going through it. The
    // pointers in it are good only as long as their windows stay open.
    return OpenCharts();
}
