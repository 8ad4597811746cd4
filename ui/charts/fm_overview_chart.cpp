#include <ui/charts/fm_overview_chart.h>

#include <ui/charts/chart_window_host.h>
#include <ui/charts/fm_overview_chart_settings.h>

#include <market/market_helpers.h>
#include <market/price_history.h>
#include <market/read_only_market.h>
#include <model/clock.h>
#include <model/contender.h>
#include <model/translation.h>
#include <model/view_settings.h>
#include <ui/controls/color_helpers.h>
#include <ui/controls/desktop_helpers.h>
#include <ui/controls/dm_app_data.h>
#include <ui/controls/my_chart.h>
#include <ui/controls/my_chart_series.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <random>

using namespace OverviewChart;

namespace {

constexpr double SecondsPerDayF = 86400.0;
constexpr double OneSecondSpan = 1.0 / SecondsPerDayF;
constexpr double FourHours = 1.0 / 6;
constexpr int FormWidth = 662;
constexpr int FormHeight = 443;
constexpr int RightPanelWidth = 113;
constexpr double MaxPrice = 1000.0;

bool SameHandicap(double a, double b)
{
    return std::fabs(a - b) < 0.001;
}

// Whole units, up, with room for the rounding of a decimal price.
int UnitsUp(double value)
{
    return static_cast<int>(std::ceil(value - 1e-7));
}

template <typename TFunc> void Guarded(const char* where, TFunc&& func)
{
    try {
        func();
    } catch (const std::exception& error) {
        qWarning("%s: %s", where, error.what());
    }
}

std::vector<std::unique_ptr<OverviewChart::TMarketData>>& MarketDataList()
{
    static std::vector<std::unique_ptr<OverviewChart::TMarketData>> list;
    return list;
}

std::vector<TOverviewChartForm*>& OpenCharts()
{
    static std::vector<TOverviewChartForm*> charts;
    return charts;
}

std::mt19937& ColorSource()
{
    static std::mt19937 source {std::random_device {}()};
    return source;
}

// The row in the runner's colour with its name in the contrasting colour, the
// check box left of it as the style draws it.
class TSelectionRowDelegate : public QStyledItemDelegate {
public:
    explicit TSelectionRowDelegate(TOverviewChartForm* form)
        : QStyledItemDelegate(form)
        , FForm(form)
    {
    }

    void paint(
        QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        const QWidget* widget = opt.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        const QRect check = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, widget);
        QRect label = opt.rect;
        label.setLeft(check.right() + 3);

        const TSelColor* data = FForm->RowData(index.row());
        const QColor fill = data ? ToQColor(data->Color) : opt.palette.color(QPalette::Base);
        painter->save();
        painter->fillRect(opt.rect, opt.palette.color(QPalette::Base));
        painter->fillRect(label, fill);
        QStyleOptionViewItem box(opt);
        box.rect = check;
        box.state = box.state & ~QStyle::State_HasFocus;
        box.state |= opt.checkState == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
        style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, painter, widget);
        const TColor text = data ? ContrastTextColor(data->Color) : clBlack;
        painter->setPen(data ? ToQColor(text) : opt.palette.color(QPalette::Text));
        const QRect textRect = label.adjusted(2, 0, 0, 0);
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
            opt.fontMetrics.elidedText(opt.text, Qt::ElideRight, textRect.width()));
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Rows as wide as the list, so that the colour runs to its edge.
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        if (const auto* view = qobject_cast<const QAbstractScrollArea*>(option.widget))
            size.setWidth(view->viewport()->width());
        return size;
    }

    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
        const QModelIndex& index) override
    {
        // A press anywhere on the row but its box toggles the row; the box
        // itself toggles as usual, on release.
        if (event->type() == QEvent::MouseButtonPress) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            QStyleOptionViewItem opt(option);
            initStyleOption(&opt, index);
            const QWidget* widget = opt.widget;
            QStyle* style = widget ? widget->style() : QApplication::style();
            const QRect check
                = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, widget);
            if (mouse->button() == Qt::LeftButton && !check.contains(mouse->position().toPoint())) {
                const auto state = static_cast<Qt::CheckState>(index.data(Qt::CheckStateRole).toInt());
                model->setData(index, state == Qt::Checked ? Qt::Unchecked : Qt::Checked,
                    Qt::CheckStateRole);
                return true;
            }
        }
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }

private:
    TOverviewChartForm* FForm;
};

} // namespace

// ---- The kept runner data -----------------------------------------------------------

namespace OverviewChart {

const std::array<TColor, 13> SelColorPalette = {clRed, clGreen, clBlue, clFuchsia, clAqua, clGray,
    clYellow, clTeal, clNavy, clOlive, clPurple, clLime, clMaroon};

TSelData* TMarketData::FindSelData(qint32 ASelectionId, double AHandicap)
{
    for (const auto& data : SelDataList)
        if (data->SelectionId == ASelectionId && SameHandicap(data->Handicap, AHandicap))
            return data.get();
    return nullptr;
}

TMarketData& FindOrAddMarketData(qint32 exchangeId, qint32 marketId)
{
    auto& list = MarketDataList();
    for (const auto& data : list)
        if (data->ExchangeId == exchangeId && data->MarketId == marketId)
            return *data;
    list.push_back(std::make_unique<TMarketData>(exchangeId, marketId));
    return *list.back();
}

void ClearMarketData()
{
    MarketDataList().clear();
}

TColor NextSelColor(const TMarketData& data)
{
    for (const TColor color : SelColorPalette) {
        const bool used = std::any_of(data.SelDataList.begin(), data.SelDataList.end(),
            [color](const auto& sel) { return sel->Color == color; });
        if (!used)
            return color;
    }
    std::uniform_int_distribution<int> channel(0, 254);
    const int red = channel(ColorSource());
    const int green = channel(ColorSource());
    const int blue = channel(ColorSource());
    return RGBColor(red, green, blue);
}

void SeedSelColors(unsigned seed)
{
    ColorSource().seed(seed);
}

TScrollBarSetting CalcVertScrollBar(double min, double max)
{
    TScrollBarSetting bar;
    const int page = std::min(UnitsUp((max - min) * 100), VertScrollTotal);
    bar.Min = 0;
    bar.Max = VertScrollTotal;
    bar.PageSize = std::max(page, 1);
    bar.Position = std::clamp(UnitsUp((MaxPrice - max) * 100), 0, bar.LastPosition());
    bar.SmallChange = std::max(1, page / 25);
    bar.LargeChange = std::max(1, page / 10);
    bar.Enabled = true;
    return bar;
}

TTimeRange VertScrolledRange(double min, double max, int position)
{
    const double span = max - min;
    const double top = MaxPrice - position / 100.0;
    return {top - span, top};
}

TTimeRange VertZoomOutRange(double min, double max)
{
    double newMax = max + (max - min) / 3;
    if (newMax > MaxPrice) {
        min = std::max(0.0, min - (newMax - MaxPrice));
        newMax = MaxPrice;
    }
    return {min, newMax};
}

} // namespace OverviewChart

// ---- Construction -------------------------------------------------------------------

TOverviewChartForm::TOverviewChartForm(QWidget* owner, TSettings* parentSettings)
    : QWidget(owner, Qt::Window)
{
    FSettings = std::make_unique<TSettings>(QString(), QString());
    if (parentSettings) {
        FSettings->Assign(*parentSettings);
        FSettings->SetParentOptions(parentSettings);
    }
    FSettings->UpdateOptionsCache();

    setObjectName(QStringLiteral("OverviewChartForm"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(TranslateText("Market Overview Chart"));
    BuildActions();
    BuildControls();
    SetUpChart();
    resize(FormWidth, FormHeight + MainMenu->sizeHint().height());
    ApplyOwnership();
}

TOverviewChartForm::~TOverviewChartForm()
{
    RemoveListener();
    FreeSelSeries();
    auto& charts = OpenCharts();
    charts.erase(std::remove(charts.begin(), charts.end(), this), charts.end());
}

void TOverviewChartForm::BuildActions()
{
    const auto action = [this](const QString& caption, const char* name) {
        auto* item = new QAction(caption, this);
        item->setObjectName(QLatin1String(name));
        addAction(item);
        return item;
    };
    cmdHorzZoomIn = action(TranslateText("Zoom In"), "cmdHorzZoomIn");
    connect(cmdHorzZoomIn, &QAction::triggered, this, [this] { HorzZoomIn(); });
    cmdHorzZoomOut = action(TranslateText("Zoom Out"), "cmdHorzZoomOut");
    connect(cmdHorzZoomOut, &QAction::triggered, this, [this] { HorzZoomOut(); });
    cmdVertZoomIn = action(TranslateText("Zoom In"), "cmdVertZoomIn");
    connect(cmdVertZoomIn, &QAction::triggered, this, [this] { VertZoomIn(); });
    cmdVertZoomOut = action(TranslateText("Zoom Out"), "cmdVertZoomOut");
    connect(cmdVertZoomOut, &QAction::triggered, this, [this] { VertZoomOut(); });
    cmdSelectAll = action(TranslateText("Select All"), "cmdSelectAll");
    connect(cmdSelectAll, &QAction::triggered, this, [this] { SelectAll(true); });
    cmdSelectNone = action(TranslateText("Select None"), "cmdSelectNone");
    connect(cmdSelectNone, &QAction::triggered, this, [this] { SelectAll(false); });
    cmdClose = action(TranslateText("Close"), "cmdClose");
    cmdClose->setShortcut(Qt::Key_Escape);
    cmdClose->setShortcutContext(Qt::WindowShortcut);
    connect(cmdClose, &QAction::triggered, this, [this] {
        if (isEnabled() && !QApplication::activeModalWidget())
            close();
    });
    cmdChartSettings = action(TranslateText("&Chart Settings..."), "cmdChartSettings");
    connect(cmdChartSettings, &QAction::triggered, this, [this] { cmdChartSettingsExecute(); });
    cmdAlwaysOnTop = action(TranslateText("Always on Top"), "cmdAlwaysOnTop");
    cmdAlwaysOnTop->setCheckable(true);
    cmdAlwaysOnTop->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));
    cmdAlwaysOnTop->setChecked(FSettings->FOverviewChartAlwaysOnTop);
    connect(cmdAlwaysOnTop, &QAction::triggered, this, [this] { cmdAlwaysOnTopExecute(); });
    miHelpWindow = action(TranslateText("Help on this window"), "miHelpWindow");
    miHelpWindow->setShortcut(Qt::Key_F1);
    connect(miHelpWindow, &QAction::triggered, this,
        [this] { ShowHelpTopic(this, QLatin1String(OverviewChartHelpTopic)); });
}

void TOverviewChartForm::BuildControls()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    MainMenu = new QMenuBar(this);
    MainMenu->setObjectName(QStringLiteral("MainMenu"));
    layout->setMenuBar(MainMenu);
    QMenu* fileMenu = MainMenu->addMenu(TranslateText("&File"));
    fileMenu->setObjectName(QStringLiteral("miFile"));
    fileMenu->addAction(cmdClose);
    QMenu* viewMenu = MainMenu->addMenu(TranslateText("&View"));
    viewMenu->setObjectName(QStringLiteral("miView"));
    viewMenu->addAction(cmdChartSettings);
    viewMenu->addSeparator();
    viewMenu->addAction(cmdAlwaysOnTop);
    QMenu* helpMenu = MainMenu->addMenu(TranslateText("&Help"));
    helpMenu->setObjectName(QStringLiteral("miHelp"));
    helpMenu->addAction(miHelpWindow);

    auto* body = new QHBoxLayout();
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    layout->addLayout(body, 1);

    // The zoom buttons are squares as thick as the style's scroll bars.
    const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const auto button = [&](const char* name, const QString& text, QAction* action) {
        auto* item = new QToolButton(this);
        item->setObjectName(QLatin1String(name));
        if (action) {
            item->setDefaultAction(action);
            item->setToolTip(action->text());
        }
        item->setText(text);
        item->setFixedSize(extent, extent);
        item->setAutoRaise(false);
        return item;
    };

    auto* grid = new QGridLayout();
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    body->addLayout(grid, 1);

    auto* vertPanel = new QVBoxLayout();
    vertPanel->setSpacing(0);
    sbVert = new QScrollBar(Qt::Vertical, this);
    sbVert->setObjectName(QStringLiteral("sbVert"));
    sbVert->setFixedWidth(extent);
    vertPanel->addWidget(sbVert, 1);
    btnZoomInV = button("btnZoomInV", QStringLiteral("+"), cmdVertZoomIn);
    btnZoomOutV = button("btnZoomOutV", QStringLiteral("\u2212"), cmdVertZoomOut);
    vertPanel->addWidget(btnZoomInV);
    vertPanel->addWidget(btnZoomOutV);
    grid->addLayout(vertPanel, 0, 0);

    MyChart1 = new TMyChart(this);
    MyChart1->setObjectName(QStringLiteral("MyChart1"));
    grid->addWidget(MyChart1, 0, 1);

    btnVertAutoZoom = button("btnVertAutoZoom", QStringLiteral("A"), nullptr);
    btnVertAutoZoom->setCheckable(true);
    btnVertAutoZoom->setToolTip(TranslateText("Vertical Auto Zoom"));
    connect(btnVertAutoZoom, &QToolButton::clicked, this,
        [this] { Guarded("btnVertAutoZoomClick", [&] { btnVertAutoZoomClick(); }); });
    grid->addWidget(btnVertAutoZoom, 1, 0);

    auto* horzPanel = new QHBoxLayout();
    horzPanel->setSpacing(0);
    sbHorz = new QScrollBar(Qt::Horizontal, this);
    sbHorz->setObjectName(QStringLiteral("sbHorz"));
    sbHorz->setFixedHeight(extent);
    horzPanel->addWidget(sbHorz, 1);
    btnZoomInH = button("btnZoomInH", QStringLiteral("+"), cmdHorzZoomIn);
    btnZoomOutH = button("btnZoomOutH", QStringLiteral("\u2212"), cmdHorzZoomOut);
    horzPanel->addWidget(btnZoomInH);
    horzPanel->addWidget(btnZoomOutH);
    grid->addLayout(horzPanel, 1, 1);

    pnlRight = new QWidget(this);
    pnlRight->setObjectName(QStringLiteral("pnlRight"));
    pnlRight->setFixedWidth(RightPanelWidth);
    auto* right = new QVBoxLayout(pnlRight);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    lvSelections = new QListWidget(pnlRight);
    lvSelections->setObjectName(QStringLiteral("lvSelections"));
    lvSelections->setFrameShape(QFrame::NoFrame);
    lvSelections->setSelectionMode(QAbstractItemView::NoSelection);
    lvSelections->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvSelections->setFocusPolicy(Qt::NoFocus);
    lvSelections->setResizeMode(QListView::Adjust);
    lvSelections->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lvSelections->setItemDelegate(new TSelectionRowDelegate(this));
    right->addWidget(lvSelections, 1);
    pnlButtons = new QWidget(pnlRight);
    pnlButtons->setObjectName(QStringLiteral("pnlButtons"));
    pnlButtons->setAutoFillBackground(true);
    auto* buttons = new QVBoxLayout(pnlButtons);
    buttons->setContentsMargins(4, 4, 4, 4);
    buttons->setSpacing(4);
    btnSelectAll = new QPushButton(cmdSelectAll->text(), pnlButtons);
    btnSelectAll->setObjectName(QStringLiteral("btnSelectAll"));
    connect(btnSelectAll, &QPushButton::clicked, cmdSelectAll, &QAction::trigger);
    btnSelectNone = new QPushButton(cmdSelectNone->text(), pnlButtons);
    btnSelectNone->setObjectName(QStringLiteral("btnSelectNone"));
    connect(btnSelectNone, &QPushButton::clicked, cmdSelectNone, &QAction::trigger);
    for (auto [item, action] : {std::pair {btnSelectAll, cmdSelectAll}, {btnSelectNone, cmdSelectNone}})
        connect(action, &QAction::changed, item,
            [item = item, action = action] { item->setEnabled(action->isEnabled()); });
    buttons->addWidget(btnSelectAll);
    buttons->addWidget(btnSelectNone);
    right->addWidget(pnlButtons);
    body->addWidget(pnlRight);

    connect(lvSelections, &QListWidget::itemChanged, this,
        [this](QListWidgetItem* item) { Guarded("lvSelectionsChange", [&] { lvSelectionsChange(item); }); });
    connect(sbHorz, &QAbstractSlider::actionTriggered, this, [this](int action) {
        // A click beside the slider moves a tenth of a page.
        if (action == QAbstractSlider::SliderPageStepAdd)
            sbHorz->setSliderPosition(std::min(sbHorz->value() + FHorz.LargeChange, sbHorz->maximum()));
        else if (action == QAbstractSlider::SliderPageStepSub)
            sbHorz->setSliderPosition(std::max(sbHorz->value() - FHorz.LargeChange, sbHorz->minimum()));
    });
    connect(sbVert, &QAbstractSlider::actionTriggered, this, [this](int action) {
        if (action == QAbstractSlider::SliderPageStepAdd)
            sbVert->setSliderPosition(std::min(sbVert->value() + FVert.LargeChange, sbVert->maximum()));
        else if (action == QAbstractSlider::SliderPageStepSub)
            sbVert->setSliderPosition(std::max(sbVert->value() - FVert.LargeChange, sbVert->minimum()));
    });
    connect(sbHorz, &QScrollBar::valueChanged, this,
        [this](int position) { Guarded("sbHorzChange", [&] { sbHorzChange(position); }); });
    connect(sbVert, &QScrollBar::valueChanged, this,
        [this](int position) { Guarded("sbVertChange", [&] { sbVertChange(position); }); });
}

void TOverviewChartForm::SetUpChart()
{
    TMyChart* chart = MyChart1;
    chart->SetMarginLeft(32);
    chart->SetMarginRight(32);
    chart->SetMarginTop(16);
    chart->SetMarginBottom(24);
    TMyChartAxis* bottom = chart->BottomAxis();
    bottom->SetVisible(true);
    bottom->SetDateTime(true);
    bottom->SetDateTimeFormat(QStringLiteral("hh:nn:ss"));
    bottom->SetAxisMode(amManualMinMax);
    chart->TopAxis()->SetVisible(false);
    for (TMyChartAxis* axis : {chart->LeftAxis(), chart->RightAxis()}) {
        axis->SetVisible(true);
        axis->SetValueFormat(QStringLiteral("0.##"));
        axis->SetMinOffset(4);
        axis->SetMaxOffset(4);
    }
    chart->LeftAxis()->SetAxisMode(amManualMinMax);
    chart->RightAxis()->Grid()->SetVisible(false);
    const int dpi = logicalDpiY();
    if (dpi > 0 && dpi != 96)
        chart->ChangeScale(dpi, 96);
}

void TOverviewChartForm::ApplyOwnership()
{
    PlaceChartWindow(this, FSettings->FOverviewChartAlwaysOnTop);
}

// ---- Opening ------------------------------------------------------------------------

void TOverviewChartForm::InitChart(const std::shared_ptr<TReadOnlyMarket>& market)
{
    FMarket = market;
    const qint32 exchangeId = market ? market->ExchangeId() : 0;
    const qint32 marketId = market ? market->MarketId() : 0;
    FMarketData = &FindOrAddMarketData(exchangeId, marketId);
    FreeSelSeries();

    QString name;
    if (market) {
        auto info = market->MarketInfo().ReadLocked();
        name = info->GetFullMarketName();
    }
    setWindowTitle(name + QStringLiteral(" - ") + TranslateText("Market Overview Chart"));

    if (!FEventPD)
        FEventPD = FindEventPriceData(exchangeId, marketId);

    delete serInplay;
    serInplay = new TMyChartVLineSeries(this);
    serInplay->setObjectName(QStringLiteral("serInplay"));
    serInplay->SetColor(clRed);
    serInplay->SetPenWidth(1);
    serInplay->SetVisible(true);
    serInplay->SetMyChart(MyChart1);
    serInplay->SetHorizAxis(MyChart1->BottomAxis());
    serInplay->SetVertAxis(MyChart1->RightAxis());
    if (FEventPD) {
        serInplay->BeginUpdate();
        for (const TDateTime time : FEventPD->GetInplayTimes())
            serInplay->AddX(time);
        serInplay->EndUpdate();
    }

    FillSelectionList();
    if (FEventPD)
        for (const auto& selData : FMarketData->SelDataList)
            if (selData->Checked)
                CreateSelSeries(selData->SelectionId, selData->Handicap);

    const double width = FSettings->FOvChartWidth;
    if (const std::optional<TTimeRange> extent = DataExtent())
        SetVisibleRange({extent->Max - width, extent->Max});
    else {
        const double now = Clock().Now();
        SetVisibleRange({now - width, now});
    }

    btnVertAutoZoom->setChecked(FSettings->FOvChartVertAutoScale);
    if (btnVertAutoZoom->isChecked())
        MyChart1->RightAxis()->SetAxisMode(amAutoMinMaxVisible);
    else {
        MyChart1->RightAxis()->SetAxisMode(amManualMinMax);
        SetVertRange(FSettings->FOvChartVertAxisMin, FSettings->FOvchartVertAxisMax);
    }

    if (FEventPD)
        RegisterListener();
    else
        WaitForHistory();

    ApplyChartSettings();
    MirrorAxes();
    UpdateHorzScrollBar();
    UpdateVertScrollBar();
    UpdateActions();
}

void TOverviewChartForm::FillSelectionList()
{
    const QScopedValueRollback filling(FFillingList, true);
    lvSelections->clear();
    FRows.clear();
    const TContenderList selections = CloneMarketSelections(FMarket.get());
    for (const auto& item : selections) {
        const TContender* runner = item ? item->AsContender() : nullptr;
        if (!runner)
            continue;
        TSelData* selData = FMarketData->FindSelData(runner->ContenderId(), runner->Handicap());
        if (!selData) {
            auto created = std::make_unique<TSelData>();
            created->SelectionId = runner->ContenderId();
            created->Handicap = runner->Handicap();
            created->Color = NextSelColor(*FMarketData);
            created->Checked = true;
            selData = created.get();
            FMarketData->SelDataList.push_back(std::move(created));
        }
        auto* row = new QListWidgetItem(runner->GetSelectionNameToDraw());
        row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        row->setCheckState(selData->Checked ? Qt::Checked : Qt::Unchecked);
        FRows.push_back(*selData);
        lvSelections->addItem(row);
    }
}

const TSelColor* TOverviewChartForm::RowData(int row) const
{
    if (row < 0 || row >= static_cast<int>(FRows.size()))
        return nullptr;
    return &FRows[static_cast<std::size_t>(row)];
}

void TOverviewChartForm::RegisterListener()
{
    RemoveListener();
    if (!FEventPD)
        return;
    FPriceListener = FEventPD->AddPriceListener();
    FPriceListener->SetOnPriceChange(
        [this](TObject*) { Guarded("PriceChanged", [&] { PriceChanged(); }); });
}

void TOverviewChartForm::RemoveListener()
{
    if (!FPriceListener)
        return;
    // The window holds the history, so the listener's owner is still there.
    if (FEventPD)
        FEventPD->RemovePriceListener(FPriceListener);
    FPriceListener = nullptr;
}

void TOverviewChartForm::WaitForHistory()
{
    // A market opened before its first sample: its history comes with it.
    if (!FHistoryTimer) {
        FHistoryTimer = new QTimer(this);
        FHistoryTimer->setObjectName(QStringLiteral("HistoryTimer"));
        FHistoryTimer->setInterval(1000);
        connect(FHistoryTimer, &QTimer::timeout, this,
            [this] { Guarded("HistoryTick", [&] { HistoryTick(); }); });
    }
    FHistoryTimer->start();
}

void TOverviewChartForm::HistoryTick()
{
    const qint32 exchangeId = FMarket ? FMarket->ExchangeId() : 0;
    const qint32 marketId = FMarket ? FMarket->MarketId() : 0;
    FEventPD = FindEventPriceData(exchangeId, marketId);
    if (!FEventPD)
        return;
    FHistoryTimer->stop();
    RegisterListener();
    for (const TSelColor& row : FRows) {
        const TSelData* selData = FMarketData->FindSelData(row.SelectionId, row.Handicap);
        if (selData && selData->Checked && !FindSelSeries(row.SelectionId, row.Handicap))
            CreateSelSeries(row.SelectionId, row.Handicap);
    }
    PriceChanged();
}

// ---- Series -------------------------------------------------------------------------

TMyChartLineSeries* TOverviewChartForm::FindSelSeries(qint32 selectionId, double handicap) const
{
    for (const TSelSeries& item : FSelSeries)
        if (item.Tag.SelectionId == selectionId && SameHandicap(item.Tag.Handicap, handicap))
            return item.Series;
    return nullptr;
}

void TOverviewChartForm::FreeSelSeries()
{
    while (!FSelSeries.empty()) {
        delete FSelSeries.back().Series;
        FSelSeries.pop_back();
    }
}

void TOverviewChartForm::CreateSelSeries(qint32 selectionId, double handicap)
{
    if (!FEventPD)
        return;
    const std::shared_ptr<TSelectionPriceData> history = FEventPD->FindPriceData(selectionId, handicap);
    if (!history)
        return;
    const TSelData* selData = FMarketData ? FMarketData->FindSelData(selectionId, handicap) : nullptr;
    auto* series = new TMyChartLineSeries(nullptr);
    series->setObjectName(QStringLiteral("serSel%1").arg(selectionId));
    {
        const TPriceValueListGuard records(history);
        series->BeginUpdate();
        for (int i = 0; i < records->Count(); ++i) {
            const TPriceValue value = (*records)[i];
            series->AddXY(value.Time, value.LTP);
        }
        series->EndUpdate();
    }
    const TColor color = selData ? selData->Color : clBlack;
    series->SetColor(color);
    series->SetPointColor(color);
    series->SetPenWidth(FSettings->FOvChartPenWidth);
    series->SetVisible(true);
    series->SetShowPoints(FSettings->FOvChartShowPricePoints);
    series->SetPointHSize(FSettings->FOvChartPenWidth + 2);
    series->SetPointVSize(FSettings->FOvChartPenWidth + 2);
    series->SetShowLastValueMark(true);
    series->SetMyChart(MyChart1);
    series->SetHorizAxis(MyChart1->BottomAxis());
    series->SetVertAxis(MyChart1->RightAxis());
    FSelSeries.push_back({{selectionId, handicap}, series});
}

void TOverviewChartForm::AppendNewPoints()
{
    const qint32 exchangeId = FMarket ? FMarket->ExchangeId() : 0;
    const qint32 marketId = FMarket ? FMarket->MarketId() : 0;
    if (!FEventPD)
        FEventPD = FindEventPriceData(exchangeId, marketId);
    if (!FEventPD)
        return;
    if (serInplay) {
        const std::vector<TDateTime> times = FEventPD->GetInplayTimes();
        if (serInplay->Count() < static_cast<int>(times.size())) {
            serInplay->BeginUpdate();
            for (auto i = static_cast<std::size_t>(serInplay->Count()); i < times.size(); ++i)
                serInplay->AddX(times[i]);
            serInplay->EndUpdate();
        }
    }
    for (const TSelSeries& item : FSelSeries) {
        const std::shared_ptr<TSelectionPriceData> history
            = FEventPD->FindPriceData(item.Tag.SelectionId, item.Tag.Handicap);
        if (!history)
            continue;
        TMyChartLineSeries* series = item.Series;
        const TPriceValueListGuard records(history);
        const int count = records->Count();
        int first = 0;
        if (series->Count() > 0) {
            // Scanning back from the newest: the first record later than the
            // last drawn point; none when nothing is later.
            const double lastX = series->GetX(series->Count() - 1);
            first = count;
            while (first > 0 && CompareChartTimes((*records)[first - 1].Time, lastX) > 0)
                --first;
        }
        if (first >= count)
            continue;
        series->BeginUpdate();
        for (int i = first; i < count; ++i) {
            const TPriceValue value = (*records)[i];
            series->AddXY(value.Time, value.LTP);
        }
        series->EndUpdate();
    }
}

void TOverviewChartForm::PriceChanged()
{
    AppendNewPoints();
    TScrollBarSetting bar = FHorz;
    bar.Position = sbHorz->value();
    if (FollowsNewData(bar, sbHorz->isSliderDown())) {
        if (const std::optional<TTimeRange> extent = DataExtent()) {
            const double width = VisibleRange().Span();
            SetVisibleRange({extent->Max - width, extent->Max});
        }
    }
    MirrorAxes();
    UpdateHorzScrollBar();
    if (btnVertAutoZoom->isChecked())
        UpdateVertScrollBar();
    UpdateActions();
    MyChart1->SetChanged();
    MyChart1->update();
}

// ---- View ---------------------------------------------------------------------------

TTimeRange TOverviewChartForm::VisibleRange() const
{
    return {MyChart1->BottomAxis()->Min(), MyChart1->BottomAxis()->Max()};
}

TTimeRange TOverviewChartForm::VertRange() const
{
    return {MyChart1->RightAxis()->Min(), MyChart1->RightAxis()->Max()};
}

std::optional<TTimeRange> TOverviewChartForm::DataExtent() const
{
    std::optional<TTimeRange> extent;
    const auto take = [&](const TMyChartSeries* series) {
        if (!series || series->Count() == 0)
            return;
        if (!extent)
            extent = TTimeRange {series->MinX(), series->MaxX()};
        else {
            extent->Min = std::min(extent->Min, series->MinX());
            extent->Max = std::max(extent->Max, series->MaxX());
        }
    };
    take(serInplay);
    for (const TSelSeries& item : FSelSeries)
        take(item.Series);
    return extent;
}

void TOverviewChartForm::SetVisibleRange(const TTimeRange& range)
{
    MyChart1->BottomAxis()->SetMinMax(range.Min, range.Max);
}

void TOverviewChartForm::SetVertRange(double min, double max)
{
    MyChart1->RightAxis()->SetMinMax(min, max);
}

void TOverviewChartForm::MirrorAxes()
{
    TMyChartAxis* right = MyChart1->RightAxis();
    if (right->AxisMode() != amManualMinMax)
        right->AutoScale();
    MyChart1->LeftAxis()->SetMinMax(right->Min(), right->Max());
}

void TOverviewChartForm::UpdateHorzScrollBar()
{
    const std::optional<TTimeRange> extent = DataExtent();
    if (!extent)
        return;
    const QScopedValueRollback reconfiguring(FInUpdateHSB, true);
    TScrollBarSetting current = FHorz;
    current.Position = sbHorz->value();
    const TScrollBarSetting setting = CalcScrollBar(*extent, VisibleRange(), current);
    sbHorz->setRange(setting.Min, setting.LastPosition());
    sbHorz->setPageStep(setting.PageSize);
    sbHorz->setSingleStep(setting.SmallChange);
    sbHorz->setValue(setting.Position);
    sbHorz->setEnabled(setting.Enabled);
    FHorz = setting;
}

void TOverviewChartForm::UpdateVertScrollBar()
{
    const QScopedValueRollback reconfiguring(FInUpdateVSB, true);
    TScrollBarSetting setting;
    if (!btnVertAutoZoom->isChecked()) {
        const TTimeRange range = VertRange();
        setting = CalcVertScrollBar(range.Min, range.Max);
    }
    sbVert->setRange(setting.Min, setting.LastPosition());
    sbVert->setPageStep(setting.PageSize);
    sbVert->setSingleStep(setting.SmallChange);
    sbVert->setValue(setting.Position);
    sbVert->setEnabled(setting.Enabled);
    FVert = setting;
}

void TOverviewChartForm::sbHorzChange(int position)
{
    if (FInUpdateHSB)
        return;
    const std::optional<TTimeRange> extent = DataExtent();
    if (!extent)
        return;
    FHorz.Position = position;
    SetVisibleRange(ScrolledRange(*extent, VisibleRange(), position));
    MirrorAxes();
    UpdateActions();
}

void TOverviewChartForm::sbVertChange(int position)
{
    if (FInUpdateVSB)
        return;
    FVert.Position = position;
    const TTimeRange range = VertRange();
    const TTimeRange moved = VertScrolledRange(range.Min, range.Max, position);
    SetVertRange(moved.Min, moved.Max);
    MirrorAxes();
    StoreVertRange();
    WriteSettings();
    UpdateActions();
}

void TOverviewChartForm::StoreVertRange()
{
    const TTimeRange range = VertRange();
    FSettings->FOvChartVertAxisMin = range.Min;
    FSettings->FOvchartVertAxisMax = range.Max;
}

void TOverviewChartForm::btnVertAutoZoomClick()
{
    const bool down = btnVertAutoZoom->isChecked();
    MyChart1->RightAxis()->SetAxisMode(down ? amAutoMinMaxVisible : amManualMinMax);
    MirrorAxes();
    UpdateVertScrollBar();
    FSettings->FOvChartVertAutoScale = down;
    if (!down)
        StoreVertRange();
    WriteSettings();
    UpdateActions();
    MyChart1->SetChanged();
    MyChart1->update();
}

void TOverviewChartForm::UpdateActions()
{
    const double span = VisibleRange().Span();
    cmdHorzZoomIn->setEnabled(span >= OneSecondSpan - 1e-12);
    cmdHorzZoomOut->setEnabled(span <= FourHours + 1e-12);
    const bool manual = !btnVertAutoZoom->isChecked();
    const double vertSpan = VertRange().Span();
    cmdVertZoomIn->setEnabled(manual && vertSpan > 0.005);
    cmdVertZoomOut->setEnabled(manual && vertSpan < MaxPrice);
    bool anyChecked = false;
    bool anyUnchecked = false;
    for (int i = 0; i < lvSelections->count(); ++i) {
        if (lvSelections->item(i)->checkState() == Qt::Checked)
            anyChecked = true;
        else
            anyUnchecked = true;
    }
    cmdSelectAll->setEnabled(anyUnchecked);
    cmdSelectNone->setEnabled(anyChecked);
}

// After a zoom in time: the axes, both bars and the stored width follow.
void TOverviewChartForm::HorzZoomDone()
{
    MirrorAxes();
    UpdateHorzScrollBar();
    UpdateVertScrollBar();
    FSettings->FOvChartWidth = VisibleRange().Span();
    WriteSettings();
    UpdateActions();
    MyChart1->SetChanged();
    MyChart1->update();
}

void TOverviewChartForm::HorzZoomIn()
{
    if (!cmdHorzZoomIn->isEnabled())
        return;
    SetVisibleRange(ZoomInRange(VisibleRange()));
    HorzZoomDone();
}

void TOverviewChartForm::HorzZoomOut()
{
    if (!cmdHorzZoomOut->isEnabled())
        return;
    const TTimeRange visible = VisibleRange();
    if (const std::optional<TTimeRange> extent = DataExtent())
        SetVisibleRange(ZoomOutRange(visible, *extent));
    else
        SetVisibleRange({visible.Min - visible.Span() / 3, visible.Max});
    HorzZoomDone();
}

void TOverviewChartForm::VertZoomIn()
{
    if (!cmdVertZoomIn->isEnabled())
        return;
    const TTimeRange range = VertRange();
    SetVertRange(range.Min, range.Max - range.Span() / 4);
    MirrorAxes();
    UpdateVertScrollBar();
    StoreVertRange();
    WriteSettings();
    UpdateActions();
    MyChart1->SetChanged();
    MyChart1->update();
}

void TOverviewChartForm::VertZoomOut()
{
    if (!cmdVertZoomOut->isEnabled())
        return;
    const TTimeRange range = VertRange();
    const TTimeRange wider = VertZoomOutRange(range.Min, range.Max);
    SetVertRange(wider.Min, wider.Max);
    MirrorAxes();
    UpdateVertScrollBar();
    StoreVertRange();
    WriteSettings();
    UpdateActions();
    MyChart1->SetChanged();
    MyChart1->update();
}

// ---- The runner list ----------------------------------------------------------------

void TOverviewChartForm::lvSelectionsChange(QListWidgetItem* item)
{
    if (FFillingList || !item)
        return;
    const TSelColor* row = RowData(lvSelections->row(item));
    if (!row)
        return;
    const bool checked = item->checkState() == Qt::Checked;
    TMyChartLineSeries* series = FindSelSeries(row->SelectionId, row->Handicap);
    if (checked && !series && FEventPD)
        CreateSelSeries(row->SelectionId, row->Handicap);
    else if (!checked && series) {
        const auto it = std::find_if(FSelSeries.begin(), FSelSeries.end(),
            [series](const TSelSeries& entry) { return entry.Series == series; });
        FSelSeries.erase(it);
        delete series;
    }
    if (TSelData* selData = FMarketData->FindSelData(row->SelectionId, row->Handicap))
        selData->Checked = checked;
    AfterDataChange();
}

void TOverviewChartForm::AfterDataChange()
{
    MirrorAxes();
    UpdateHorzScrollBar();
    if (btnVertAutoZoom->isChecked())
        UpdateVertScrollBar();
    UpdateActions();
    MyChart1->SetChanged();
    MyChart1->update();
}

void TOverviewChartForm::SelectAll(bool checked)
{
    const Qt::CheckState state = checked ? Qt::Checked : Qt::Unchecked;
    for (int i = 0; i < lvSelections->count(); ++i)
        if (lvSelections->item(i)->checkState() != state)
            lvSelections->item(i)->setCheckState(state);
    UpdateActions();
}

// ---- Settings -----------------------------------------------------------------------

void TOverviewChartForm::ApplyChartSettings()
{
    const TSettings& settings = *FSettings;
    MyChart1->SetColor(settings.FOvChartBackgroundColor);
    MyChart1->SetFrameColor(settings.FOvChartFrameColor);
    MyChart1->SetBorderColor(settings.FOvChartBorderColor);
    for (TMyChartAxis* axis : MyChart1->AllAxes()) {
        axis->Grid()->SetColor(settings.FOvChartGridColor);
        axis->SetAxisColor(settings.FOvChartAxisColor);
        axis->SetLabelColor(settings.FOvChartAxisLabelColor);
        axis->SetTickColor(settings.FOvChartAxisTickColor);
    }
    const QColor background = ToQColor(settings.FOvChartBackgroundColor);
    for (QWidget* widget : {static_cast<QWidget*>(lvSelections->viewport()), pnlButtons}) {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Base, background);
        palette.setColor(QPalette::Window, background);
        widget->setPalette(palette);
        widget->setAutoFillBackground(true);
    }
    for (const TSelSeries& item : FSelSeries) {
        item.Series->BeginUpdate();
        item.Series->SetPenWidth(settings.FOvChartPenWidth);
        item.Series->SetShowPoints(settings.FOvChartShowPricePoints);
        item.Series->SetPointHSize(settings.FOvChartPenWidth + 2);
        item.Series->SetPointVSize(settings.FOvChartPenWidth + 2);
        item.Series->EndUpdate();
    }
    MyChart1->SetChanged();
    MyChart1->update();
    lvSelections->viewport()->update();
}

void TOverviewChartForm::cmdChartSettingsExecute()
{
    if (!EditOverviewChartSettings(*FSettings))
        return;
    WriteSettings();
    ApplyChartSettings();
}

void TOverviewChartForm::cmdAlwaysOnTopExecute()
{
    FSettings->FOverviewChartAlwaysOnTop = !FSettings->FOverviewChartAlwaysOnTop;
    cmdAlwaysOnTop->setChecked(FSettings->FOverviewChartAlwaysOnTop);
    WriteSettings();
    ApplyOwnership();
}

void TOverviewChartForm::WriteSettings()
{
    // The change goes to the caller's settings and on up to the stored ones.
    if (!FSettings->ParentOptions())
        return;
    Guarded("WriteOptions", [&] { FSettings->WriteOptionsWithParents(); });
}

void TOverviewChartForm::showEvent(QShowEvent* event)
{
    if (windowState() & Qt::WindowMinimized)
        setWindowState(windowState() & ~Qt::WindowMinimized);
    QWidget::showEvent(event);
}

void TOverviewChartForm::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    if (!event->isAccepted() || FClosed)
        return;
    FClosed = true;
    if (AppData)
        AppData->AppRegStorage.SavePlacement(*this);
    if (FHistoryTimer)
        FHistoryTimer->stop();
    RemoveListener();
    auto& charts = OpenCharts();
    charts.erase(std::remove(charts.begin(), charts.end(), this), charts.end());
}

// ---- The open windows ---------------------------------------------------------------

TOverviewChartForm* ShowOverviewChart(
    const std::shared_ptr<TReadOnlyMarket>& market, TSettings* settings)
{
    for (TOverviewChartForm* form : OpenCharts()) {
        if (form->Market() == market) {
            if (form->windowState() & Qt::WindowMinimized)
                form->setWindowState(form->windowState() & ~Qt::WindowMinimized);
            form->show();
            form->raise();
            form->activateWindow();
            return form;
        }
    }
    auto form = std::make_unique<TOverviewChartForm>(nullptr, settings);
    form->InitChart(market);
    if (!AppData || !AppData->AppRegStorage.RestorePlacement(*form)) {
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            form->move(screen->availableGeometry().center() - form->rect().center());
    }
    form->show();
    TOverviewChartForm* shown = form.release();
    OpenCharts().push_back(shown);
    return shown;
}

void CloseAllOverviewCharts()
{
    const std::vector<TOverviewChartForm*> charts = OpenCharts();
    for (auto it = charts.rbegin(); it != charts.rend(); ++it)
        (*it)->close();
}

std::vector<TOverviewChartForm*> OverviewCharts()
{
    return OpenCharts();
}
