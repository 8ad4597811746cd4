// The indicators of the selection chart window: the "&Indicators" menu, the
// indicators' panes, charts and labels, their pop-up menu, and the file
// that keeps them for the next window.

#include <ui/charts/fm_selection_chart_new.h>

#include <ui/charts/chart_funcs.h>
#include <ui/charts/chart_osc_funcs.h>
#include <ui/charts/fm_func_forms.h>
#include <ui/charts/functions_file.h>
#include <ui/charts/my_chart_panel.h>
#include <ui/charts/my_splitter_box.h>

#include <model/event_log.h>
#include <model/text_utils.h>
#include <model/translation.h>
#include <ui/controls/my_chart.h>
#include <ui/controls/my_chart_series.h>

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QVBoxLayout>
#include <QtDebug>

#include <algorithm>

namespace {

// The bottom margin of the lowest chart, which shows the time labels, and
// of the charts above it.
constexpr int TimeLabelsMargin = 24;
constexpr int StackedMargin = 1;
// Serves twice in AddFunction: as the minimum the splitter box is told, and as the floor for a new
// pane's starting height.
constexpr int FuncPaneMinSize = 48;
// The window's height above and below the chart panes (menu, tabs, tool bar).
constexpr int WindowChromeHeight = 80;

using TFuncMaker = std::unique_ptr<TMyChartFunc> (*)();

// A plain function for each type, so that its address can stand in the constexpr menu table.
template <typename T> std::unique_ptr<TMyChartFunc> Make()
{
    return std::make_unique<T>();
}

// A row's position in the table is the "kind" that AddFunctionClick receives. Caption is the
// untranslated text; Name becomes the action's object name.
struct TFuncMenuItem {
    const char* Caption;
    const char* Name;
    TFuncMaker Maker;
    bool SeparatorBefore;
};

// The "&Indicators" menu, in its order.
constexpr TFuncMenuItem FuncMenuItems[] = {
    {"SMA (Simple Moving Average)...", "miSMA", &Make<TMovingAverageFunc>, false},
    {"EMA (Exponential Moving Average)...", "miEMA", &Make<TExpMovAveFunc>, false},
    {"TMA (Triangular Moving Average)...", "miTMA", &Make<TTriangularMAFunc>, false},
    {"Bollinger Bands...", "miBollingerBands", &Make<TBollingerBandsFunc>, false},
    {"Envelope...", "miEnvelope", &Make<TEnvelopeFunc>, false},
    {"MACD (Moving Average Convergence Divergence)...", "miMACD", &Make<TMACDFunc>, true},
    {"RSI (Relative Strength Index)...", "miRSI", &Make<TRSIFunc>, false},
    {"CCI (Commodity Channel Index)...", "miCCI", &Make<TCCIFunc>, false},
    {"StdDev (Standard Deviation)...", "miStdDev", &Make<TStdDevFunc>, false},
    {"WoM (Weight of Money)...", "miWoM", &Make<TWoMFunc>, false},
    {"Fast Stochastic...", "miFastStochastic", &Make<TFastStochasticFunc>, false},
    {"Full Stochastic...", "miFullStochastic", &Make<TFullStochasticFunc>, false},
};
// BuildFunctionMenus indexes the table and miFunctions with the same number, and AddFunctionClick
// checks a kind against miFunctions before it reads the table. A row added to one alone must not
// compile.
static_assert(std::size(FuncMenuItems) == std::tuple_size_v<decltype(TSelectionChartNewForm::miFunctions)>);

// Oscillators get a pane of their own; the averages, bands and envelope
// draw on the price chart.
bool HasOwnPane(const TMyChartFunc& function)
{
    // qobject_cast also accepts classes derived from the ones named, so a subclass takes its
    // base's answer. A type that matches none of them goes on the price chart.
    return qobject_cast<const TRSIFunc*>(&function) || qobject_cast<const TCCIFunc*>(&function)
        || qobject_cast<const TMACDFunc*>(&function) || qobject_cast<const TStdDevFunc*>(&function)
        || qobject_cast<const TWoMFunc*>(&function)
        || qobject_cast<const TFastStochasticFunc*>(&function);
}

// The chart is reached through the result series, so the answer is null until AddFunction has set
// that series. Callers test for it.
TMyChart* FunctionChart(const TMyChartFunc& function)
{
    TMyChartSeries* result = function.ParentSeries();
    return result ? result->MyChart() : nullptr;
}

void FixedAxis(TMyChartAxis* axis, double min, double max)
{
    axis->SetValueFormat(QStringLiteral("0.##"));
    axis->SetAxisMode(amManualMinMax);
    axis->SetMinMax(min, max);
}

// Indicators are plotted against the right axis, and the left one only repeats its numbers. The
// copy holds for the moment it is made, so call this again after a recalculation has moved the
// right axis.
void MirrorRightAxis(TMyChart* chart)
{
    chart->LeftAxis()->SetMinMax(chart->RightAxis()->Min(), chart->RightAxis()->Max());
}

// Wraps the menu slots, because Qt does not support exceptions that leave a slot. Only
// std::exception and its descendants are caught and logged; anything else passes through.
template <typename TFunc> void Handled(const char* where, TFunc&& func)
{
    try {
        func();
    } catch (const std::exception& error) {
        qWarning("%s: %s", where, error.what());
    }
}

} // namespace

void TSelectionChartNewForm::BuildFunctionMenus()
{
    miIndicators = MainMenu->addMenu(TranslateText("&Indicators"));
    miIndicators->setObjectName(QStringLiteral("miIndicators"));
    for (std::size_t i = 0; i < miFunctions.size(); ++i) {
        const TFuncMenuItem& item = FuncMenuItems[i];
        if (item.SeparatorBefore)
            miIndicators->addSeparator();
        QAction* action = miIndicators->addAction(TranslateText(QLatin1String(item.Caption)));
        action->setObjectName(QLatin1String(item.Name));
        // Captured by value, so each action keeps its own row after the loop has moved on: the RSI
        // action, for one, always passes 6.
        const int kind = static_cast<int>(i);
        connect(action, &QAction::triggered, this,
            [this, kind] { Handled("AddFunctionClick", [&] { AddFunctionClick(kind); }); });
        miFunctions[i] = action;
    }

    // One menu serves all the indicators. Whoever pops it up records the widget it was opened for,
    // and the two actions look that up through PopupTargetPanel.
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    miProperties = PopupMenu1->addAction(TranslateText("Properties..."));
    miProperties->setObjectName(QStringLiteral("miProperties"));
    PopupMenu1->setDefaultAction(miProperties);
    connect(miProperties, &QAction::triggered, this,
        [this] { Handled("EditFunctionClick", [&] { EditFunctionClick(); }); });
    miDelete = PopupMenu1->addAction(TranslateText("&Delete"));
    miDelete->setObjectName(QStringLiteral("miDelete"));
    connect(miDelete, &QAction::triggered, this,
        [this] { Handled("DeleteFunctionClick", [&] { DeleteFunctionClick(); }); });

    MySplitterBox1->OnSplitterMoved = [this](TMySplitterBox*) { MySplitterBox1SplitterMoved(); };
}

// Returns the prefix with the lowest free number, so numbers of deleted objects are used again:
// with Func1 and Func3 present the answer is Func2. Only direct children of the window count, so
// an object must have the window as parent and carry its name before the next name is asked for.
QString TSelectionChartNewForm::FreeComponentName(const QString& prefix) const
{
    for (int n = 1;; ++n) {
        const QString name = prefix + QString::number(n);
        if (!findChild<QObject*>(name, Qt::FindDirectChildrenOnly))
            return name;
    }
}

// ---- Adding -------------------------------------------------------------------------

void TSelectionChartNewForm::AddFunctionClick(int kind)
{
    if (kind < 0 || kind >= static_cast<int>(miFunctions.size()))
        return;
    std::unique_ptr<TMyChartFunc> function = FuncMenuItems[kind].Maker();
    // The function now has a QObject parent as well as a unique_ptr. That is no double delete: the
    // unique_ptr destroys it first, and QObject's destructor takes it off the parent's list.
    function->setParent(this);
    function->setObjectName(FreeComponentName(QStringLiteral("Func")));
    // On a false result the unique_ptr destroys the new function here, before any pane, series or
    // label exists.
    if (!ExecuteFuncForm(*function))
        return;
    TMyChartFunc* added = AddFunction(std::move(function));
    // The calculation has to wait for AddFunction, which gives the function its data source and
    // the series for its results. The left axis is mirrored after it, when the right axis has its
    // new range.
    added->Calculate(true);
    if (TMyChart* chart = FunctionChart(*added)) {
        MirrorRightAxis(chart);
        chart->SetChanged();
        chart->update();
    }
    SaveFunctions();
}

// Attaches a function to the window and takes ownership; the pointer returned belongs to
// FFunctions. It either completes or removes all it has built and throws again. It neither
// calculates nor saves, which is left to the caller.
TMyChartFunc* TSelectionChartNewForm::AddFunction(std::unique_ptr<TMyChartFunc> function)
{
    const bool ownPane = HasOwnPane(*function);
    TMyPane* pane = nullptr;
    TMyChart* chart = PriceChart;
    TMyChartVLineSeries* inplay = nullptr;
    TMyChartLineSeries* result = nullptr;
    TMyChartPanel* panel = nullptr;
    // Tells the catch block whether the function is still held by the parameter or has already
    // moved into FFunctions.
    bool listed = false;
    try {
        if (ownPane) {
            // A window not shown yet has not laid its box out: the box
            // takes the room the window will give it, so that the new
            // pane's share comes out as it will be seen.
            if (!MySplitterBox1->isVisible())
                MySplitterBox1->resize(width(), height() - WindowChromeHeight);
            pane = new TMyPane(this);
            pane->SetMinPaneSize(FuncPaneMinSize);
            const int count = MySplitterBox1->PaneCount();
            // An equal share among the old panes and the new one, less the splitters between them.
            // With a box 600 high, 2 panes and splitters of 5 it is (600 - 10) / 3 = 196. With a
            // height of 200 and 5 panes it is 175 / 6 = 29, which is raised to 48 below.
            const int height
                = (MySplitterBox1->height() - count * MySplitterBox1->SplitterSize()) / (count + 1);
            pane->resize(MySplitterBox1->width(), std::max(height, FuncPaneMinSize));
            pane->SetMySplitterBox(MySplitterBox1);
            pane->setParent(MySplitterBox1);
            pane->setVisible(true);
            if (MySplitterBox1->ProportionalResize())
                MySplitterBox1->ResizePanes();
            MySplitterBox1->update();

            auto* layout = new QVBoxLayout(pane);
            layout->setContentsMargins(0, 0, 0, 0);
            chart = new TMyChart(pane);
            layout->addWidget(chart);
            chart->show();
            SetupFuncChart(chart, function.get());

            // The pane shows the in-play lines too.
            inplay = new TMyChartVLineSeries(this);
            inplay->setObjectName(FreeComponentName(QStringLiteral("serInplayTime")));
            inplay->SetColor(serInplayTime->Color());
            inplay->SetPenWidth(serInplayTime->PenWidth());
            inplay->SetShowLastValueMark(serInplayTime->ShowLastValueMark());
            inplay->SetMyChart(chart);
            inplay->SetHorizAxis(chart->BottomAxis());
            // The in-play lines hang on the left axis and the indicator on the right, so the lines
            // are kept off the axis that may fit itself to the indicator's values.
            inplay->SetVertAxis(chart->LeftAxis());
            for (int i = 0; i < serInplayTime->Count(); ++i)
                inplay->AddX(serInplayTime->GetX(i));
        }

        // The window, not the chart, is the parent of the series. DeleteFunctionClick therefore
        // has to delete it explicitly.
        result = new TMyChartLineSeries(this);
        result->setObjectName(FreeComponentName(QStringLiteral("S")));
        result->SetMyChart(chart);
        result->SetHorizAxis(chart->BottomAxis());
        result->SetVertAxis(chart->RightAxis());
        result->SetShowLastValueMark(true);
        function->SetParentSeries(result);
        // The source is picked by the function's type first and by FTimeScale second, as it stands
        // at the moment of adding.
        if (qobject_cast<TWoMFunc*>(function.get()))
            function->SetDataSource(serWoM2);
        else if (FTimeScale > 0)
            function->SetDataSource(serPrice);
        else
            function->SetDataSource(serPrice2);

        panel = new TMyChartPanel(chart);
        panel->SetDataString(function->GetDataString());
        panel->SetColor(function->Color());
        panel->SetDraw3D(true);
        panel->SetPopupMenu(PopupMenu1);
        // This pointer links the label to its function for editing, deleting and FunctionPanel.
        // The label does not own the function, so the link must be cleared or the label deleted
        // when the function goes.
        panel->SetData(function.get());
        panel->show();
        ArrangeFuncPanels(chart);

        FFunctions.push_back(std::move(function));
        listed = true;
        // Must follow the push_back: the margins are worked out from FFunctions, and the new chart
        // would otherwise not be counted as the lowest.
        if (ownPane)
            UpdateChartMargins();
        return FFunctions.back().get();
    } catch (...) {
        // Takes the function back from the list so that it is destroyed with the parameter, and
        // FFunctions is left as it was before the call.
        if (listed) {
            function = std::move(FFunctions.back());
            FFunctions.pop_back();
        }
        // Detached before the series is deleted below, so that the function does not keep a
        // pointer to it.
        if (function)
            function->SetParentSeries(nullptr);
        // Children go before their parents: the label before its chart, the chart before its pane.
        // The other way round the parent would delete the child first and the pointer here would
        // be deleted twice. Steps not reached left null pointers, for which delete does nothing.
        delete panel;
        delete result;
        delete inplay;
        // The variable starts out as the price chart and changes only once a new chart exists, so
        // the shared chart is not deleted.
        if (chart != PriceChart)
            delete chart;
        delete pane;
        if (ownPane && MySplitterBox1->ProportionalResize())
            MySplitterBox1->ResizePanes();
        throw;
    }
}

// Gives a new pane's chart the look and time range of the price chart, then chooses the vertical
// scale by the function's type. It runs before the function has a series, so nothing here may rely
// on calculated values.
void TSelectionChartNewForm::SetupFuncChart(TMyChart* chart, TMyChartFunc* function)
{
    chart->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(chart, &QWidget::customContextMenuRequested, this, [this, chart](const QPoint& pos) {
        SetPopupComponent(PopupMenu1, chart);
        PopupMenu1->popup(chart->mapToGlobal(pos));
    });
    // A double click opens the indicator's properties.
    chart->installEventFilter(this);

    ApplyChartColors(chart);
    // With equal side margins and the same bottom axis range, a moment falls at the same x in both
    // charts when they are equally wide. The bottom margin is provisional: UpdateChartMargins sets
    // it once the function is listed.
    chart->SetMarginLeft(PriceChart->MarginLeft());
    chart->SetMarginRight(PriceChart->MarginRight());
    chart->SetMarginTop(PriceChart->MarginTop());
    chart->SetMarginBottom(PriceChart->MarginBottom());

    TMyChartAxis* left = chart->LeftAxis();
    TMyChartAxis* right = chart->RightAxis();
    left->SetVisible(true);
    left->SetValueFormat(QStringLiteral("0.###"));
    left->SetLabelsFont(PriceChart->LeftAxis()->LabelsFont());
    chart->TopAxis()->SetVisible(false);
    chart->TopAxis()->SetLabelsFont(PriceChart->TopAxis()->LabelsFont());
    right->SetVisible(true);
    right->SetValueFormat(QStringLiteral("0.###"));
    right->SetLabelsFont(PriceChart->RightAxis()->LabelsFont());
    chart->BottomAxis()->SetLabelsFont(PriceChart->BottomAxis()->LabelsFont());

    if (qobject_cast<TRSIFunc*>(function)) {
        // RSI runs from 0 to 100; the range leaves 10 units free at either end.
        FixedAxis(right, -10, 110);
        FixedAxis(left, -10, 110);
    } else if (auto* cci = qobject_cast<TCCIFunc*>(function)) {
        // The limits belong to the function and can change in its form, so EditFunctionClick sets
        // the right axis again.
        FixedAxis(right, cci->VertAxisMin(), cci->VertAxisMax());
        FixedAxis(left, cci->VertAxisMin(), cci->VertAxisMax());
    } else if (qobject_cast<TWoMFunc*>(function)) {
        right->SetValueFormat(QStringLiteral("0.##"));
        right->SetAxisMode(amAutoMinMaxVisibleSymmetric);
        left->SetValueFormat(QStringLiteral("0.##"));
        // Manual, so that the left axis keeps the limits MirrorRightAxis copies to it and does not
        // fit a range of its own.
        left->SetAxisMode(amManualMinMax);
    } else if (qobject_cast<TFastStochasticFunc*>(function)) {
        FixedAxis(right, 0, 100);
        FixedAxis(left, 0, 100);
    } else {
        // MACD and the standard deviation fit the visible points.
        right->SetAxisMode(amAutoMinMaxVisible);
        left->SetAxisMode(amManualMinMax);
    }
    for (TMyChartAxis* axis : {left, right}) {
        // Both sides need the same offsets, or equal limits would not put equal values at the same
        // height.
        axis->SetMinOffset(7);
        axis->SetMaxOffset(7);
    }

    TMyChartAxis* bottom = chart->BottomAxis();
    bottom->SetDateTime(true);
    bottom->SetDateTimeFormat(PriceChart->BottomAxis()->DateTimeFormat());
    bottom->SetAxisMode(amManualMinMax);
    bottom->SetMinMax(PriceChart->BottomAxis()->Min(), PriceChart->BottomAxis()->Max());
    for (TMyChartAxis* axis : chart->AllAxes())
        if (axis != chart->TopAxis())
            axis->Grid()->SetVisible(miShowGrid->isChecked());
}

// Sets the labels side by side in the order of the chart's children. With a left margin of 50 the
// first stands at x = 51; if it is 80 wide, the next stands at 51 + 80 + 1 = 132. Run it again
// whenever a label is added, removed or may have changed its width.
void TSelectionChartNewForm::ArrangeFuncPanels(TMyChart* chart)
{
    const TMyChartPanel* previous = nullptr;
    for (QObject* child : chart->children()) {
        auto* panel = qobject_cast<TMyChartPanel*>(child);
        if (!panel)
            continue;
        const int left = previous ? previous->x() + previous->width() + 1 : chart->MarginLeft() + 1;
        panel->move(left, chart->MarginTop() + 1);
        previous = panel;
    }
}

void TSelectionChartNewForm::UpdateChartMargins()
{
    // Collected in the order of FFunctions, which is the order of adding, so the last one counts
    // as the lowest on screen.
    std::vector<TMyChart*> charts;
    for (const auto& function : FFunctions) {
        TMyChart* chart = FunctionChart(*function);
        if (chart && chart != PriceChart)
            charts.push_back(chart);
    }
    // With an RSI and then a MACD pane, the price and RSI charts get 1 and the MACD chart 24. With
    // no panes the price chart gets the 24 itself.
    PriceChart->SetMarginBottom(charts.empty() ? TimeLabelsMargin : StackedMargin);
    for (TMyChart* chart : charts)
        chart->SetMarginBottom(chart == charts.back() ? TimeLabelsMargin : StackedMargin);
}

void TSelectionChartNewForm::SyncInplayLines()
{
    for (auto* lines : findChildren<TMyChartVLineSeries*>(Qt::FindDirectChildrenOnly)) {
        // Counts alone are compared, so the lines a pane already has are taken to match the first
        // ones of serInplayTime. A pane with 3 lines against 5 gets those at index 3 and 4.
        if (lines == serInplayTime || lines->Count() >= serInplayTime->Count())
            continue;
        lines->BeginUpdate();
        for (int i = lines->Count(); i < serInplayTime->Count(); ++i)
            lines->AddX(serInplayTime->GetX(i));
        lines->EndUpdate();
    }
}

// ---- Editing and deleting -----------------------------------------------------------

TMyChartPanel* TSelectionChartNewForm::PopupTargetPanel() const
{
    // The menu may have been opened on a label or on a pane's whole chart. AddFunction puts one
    // label on each such chart, so the first one found is the right one. A null component gives
    // null.
    QWidget* component = PopupComponent(PopupMenu1);
    if (auto* chart = qobject_cast<TMyChart*>(component))
        return chart->findChild<TMyChartPanel*>(QString(), Qt::FindDirectChildrenOnly);
    return qobject_cast<TMyChartPanel*>(component);
}

TMyChartPanel* TSelectionChartNewForm::FunctionPanel(const TMyChartFunc* function) const
{
    TMyChart* chart = function ? FunctionChart(*function) : nullptr;
    if (!chart)
        return nullptr;
    // The way back from a function to its label, by comparing the pointer stored with SetData.
    for (auto* panel : chart->findChildren<TMyChartPanel*>(QString(), Qt::FindDirectChildrenOnly))
        if (panel->Data() == function)
            return panel;
    return nullptr;
}

void TSelectionChartNewForm::EditFunctionClick()
{
    TMyChartPanel* panel = PopupTargetPanel();
    // The cast is unchecked: a label's data must be a TMyChartFunc or null.
    auto* function = panel ? static_cast<TMyChartFunc*>(panel->Data()) : nullptr;
    if (!function || !ExecuteFuncForm(*function))
        return;
    if (auto* cci = qobject_cast<TCCIFunc*>(function)) {
        // Only the right axis is set here; the left one follows from MirrorRightAxis after the
        // calculation.
        if (TMyChart* chart = FunctionChart(*cci))
            chart->RightAxis()->SetMinMax(cci->VertAxisMin(), cci->VertAxisMax());
    }
    panel->SetColor(function->Color());
    panel->SetDataString(function->GetDataString());
    auto* chart = qobject_cast<TMyChart*>(panel->parentWidget());
    // A changed text can change the label's width, and the labels to its right have to move with
    // it.
    if (chart)
        ArrangeFuncPanels(chart);
    function->Calculate(true);
    if (chart) {
        MirrorRightAxis(chart);
        chart->SetChanged();
        chart->update();
    }
    SaveFunctions();
}

void TSelectionChartNewForm::DeleteFunctionClick()
{
    TMyChartPanel* panel = PopupTargetPanel();
    if (!panel)
        return;
    // Read before the label is deleted, since the rest of the method depends on which chart it was
    // on.
    auto* chart = qobject_cast<TMyChart*>(panel->parentWidget());
    if (auto* function = static_cast<TMyChartFunc*>(panel->Data())) {
        // The function must still be alive to name its series, so the series goes first and the
        // function after it.
        delete function->ParentSeries();
        const auto found = std::find_if(FFunctions.begin(), FFunctions.end(),
            [function](const auto& item) { return item.get() == function; });
        if (found != FFunctions.end())
            FFunctions.erase(found);
        // The erase above has destroyed the function, so the label must not hold its address while
        // it is being deleted itself.
        panel->SetData(nullptr);
    }
    delete panel;

    if (chart == PriceChart) {
        MirrorRightAxis(PriceChart);
        ArrangeFuncPanels(PriceChart);
        PriceChart->SetChanged();
        PriceChart->update();
    } else if (chart) {
        // The window's series of the chart (its in-play lines); an
        // indicator's own series went with it.
        const QList<TMyChartSeries*> series = chart->Series();
        // Walks a copy of the list, because deleting a series may change the chart's own. The
        // parent test picks those the window owns, which would otherwise outlive the chart.
        for (auto it = series.rbegin(); it != series.rend(); ++it)
            if (*it && (*it)->parent() == this)
                delete *it;
        // Fetched while the chart still exists; the pane is deleted after its child.
        QWidget* holder = chart->parentWidget();
        delete chart;
        if (auto* pane = qobject_cast<TMyPane*>(holder))
            delete pane;
        if (MySplitterBox1->ProportionalResize())
            MySplitterBox1->ResizePanes();
        // The deleted chart may have been the lowest, in which case the time labels pass to the
        // one before it, or to the price chart if no pane is left.
        UpdateChartMargins();
    }
    SaveFunctions();
}

// ---- The file -----------------------------------------------------------------------

void TSelectionChartNewForm::SaveFunctions()
{
    std::vector<const TMyChartFunc*> functions;
    functions.reserve(FFunctions.size());
    for (const auto& function : FFunctions)
        functions.push_back(function.get());
    // One ratio for each pane, in the order of the box. The file ties them to panes by position
    // alone, and LoadFunctions hands them out the same way.
    std::vector<double> ratios;
    for (int i = 0; i < MySplitterBox1->PaneCount(); ++i)
        ratios.push_back(MySplitterBox1->Panes(i)->SizeRatio());
    // A std::exception from writing ends here as a warning and a log entry. That matters for the
    // splitter's callback, which does not go through Handled.
    try {
        SaveFunctionsFile(UserFunctionsFile(), functions, ratios);
    } catch (const std::exception& error) {
        // The indicators on screen stay; the old file stays whole.
        const QString text = QStringLiteral("The chart indicators could not be saved to \"%1\": %2")
                                 .arg(QLatin1String(FunctionsFileName), QString::fromUtf8(error.what()));
        qWarning("%s", qPrintable(text));
        if (IEventLogEntry entry = NewEventLogEntry(eiSystem, text))
            entry->SetDone();
    }
}

void TSelectionChartNewForm::LoadFunctions()
{
    const QString fileName = FunctionsFileToLoad();
    if (fileName.isEmpty())
        return;
    QString error;
    // A reading error is only logged; whatever functions and ratios were returned are still used.
    TStoredFunctions stored = ReadFunctionsText(LoadBytesFromFile(fileName), &error);
    if (!error.isEmpty())
        qWarning("%s: %s", qPrintable(fileName), qPrintable(error));
    // Added in stored order, so that the panes come back in the positions the ratios were saved
    // for. The functions are attached here but not calculated, and nothing is written back.
    for (auto& function : stored.Functions) {
        function->setParent(this);
        function->setObjectName(FreeComponentName(QStringLiteral("Func")));
        AddFunction(std::move(function));
    }
    if (!stored.HasRatios)
        return;
    for (std::size_t i = 0; i < stored.Ratios.size(); ++i) {
        // The ratios may not match the panes in number. With 4 ratios and 3 panes the fourth is
        // ignored; with fewer ratios the remaining panes keep the share they have.
        if (static_cast<int>(i) >= MySplitterBox1->PaneCount())
            break;
        MySplitterBox1->Panes(static_cast<int>(i))->SetSizeRatio(stored.Ratios[i]);
    }
    // Setting the ratios comes first, for all panes, and the box is laid out once afterwards in
    // whichever way suits its mode.
    if (MySplitterBox1->ProportionalResize())
        MySplitterBox1->ResizePanes();
    else
        MySplitterBox1->AlignPanes();
}

void TSelectionChartNewForm::MySplitterBox1SplitterMoved()
{
    // Moves reported while FInUpdate is set are not saved; other moves store the new pane ratios
    // at once.
    if (FInUpdate)
        return;
    SaveFunctions();
}
