/*
 * Registers the property dialogs of the chart indicators and one chart window that carries four of
 * them. The dialogs come from a single template, which loads a default-constructed indicator into
 * its form and optionally turns to the appearance page; a macro registers both variants. The chart
 * window is built from a recorded race: settings first, then the form under a temporary data
 * folder, then the indicators, and last a reload of the chart.
 */
#include "screens.h"

#include <tests/ui/support/market_fixture.h>

#include <market/price_history.h>
#include <model/view_settings.h>
#include <ui/charts/chart_funcs.h>
#include <ui/charts/chart_osc_funcs.h>
#include <ui/charts/fm_func_forms.h>
#include <ui/charts/fm_selection_chart_new.h>
#include <ui/charts/my_splitter_box.h>

#include <QTabWidget>
#include <QTemporaryDir>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// The indicators of the price chart: every property dialog on both its
// pages, and the chart window of the recorded race's favourite with an
// average, Bollinger bands, an RSI pane and a MACD pane.

namespace {

// Chart times count in days, and a day has 1440 minutes.
constexpr double OneMinute = 1.0 / 1440;

// The indicator is a local that dies on return while the form lives on, so the form must not hold
// on to it after Load.
template <typename TForm, typename TFunc> QWidget* BuildForm(bool appearance)
{
    auto form = std::make_unique<TForm>();
    TFunc func;
    form->Load(func);
    if (appearance)
        form->PageControl1->setCurrentWidget(form->tsAppearance);
    return form.release();
}

// The name must be a string literal, since it is joined to its neighbours at compile time. The
// form type is pasted into the variable names, so each form can be used once: TMAFuncForm with
// "sma" gives TMAFuncFormParameters for "indicator-dialog-sma" and TMAFuncFormAppearance for
// "indicator-dialog-sma-appearance".
#define FUNC_FORM(name, form, func)                                                                \
    const TScreenRegistrar form##Parameters(                                                       \
        "indicator-dialog-" name, [] { return BuildForm<form, func>(false); });                    \
    const TScreenRegistrar form##Appearance(                                                       \
        "indicator-dialog-" name "-appearance", [] { return BuildForm<form, func>(true); });

FUNC_FORM("sma", TMAFuncForm, TMovingAverageFunc)
FUNC_FORM("bollinger", TBBFuncForm, TBollingerBandsFunc)
FUNC_FORM("stddev", TStdDevFuncForm, TStdDevFunc)
FUNC_FORM("envelope", TEnvFuncForm, TEnvelopeFunc)
FUNC_FORM("macd", TMACDFuncForm, TMACDFunc)
FUNC_FORM("rsi", TRSIFuncForm, TRSIFunc)
FUNC_FORM("cci", TCCIFuncForm, TCCIFunc)
FUNC_FORM("fast-stochastic", TFastStochFuncForm, TFastStochasticFunc)
FUNC_FORM("full-stochastic", TFullStochFuncForm, TFullStochasticFunc)

const TScreenRegistrar WoMForm(
    "indicator-dialog-wom", [] { return BuildForm<TWoMFuncForm, TWoMFunc>(false); });

// The race and the settings the window hands its changes to, kept as long
// as the window.
class TIndicatorScene : public QObject {
public:
    TRecordedRace Race;
    TSettings Settings {QString(), QString()};
};

QWidget* BuildChartWithIndicators()
{
    // Declared before the form, so if something throws below, the form is destroyed first and its
    // settings pointer stays valid until then.
    auto scene = std::make_unique<TIndicatorScene>();
    if (!scene->Race.Loaded())
        throw std::runtime_error(scene->Race.Error().toStdString());
    TSettings& settings = scene->Settings;
    settings.FTimeScale = 10;
    settings.FLineStyle = csCandleStick;
    settings.FChartWidth = 12 * OneMinute;
    settings.FSelectionChartAlwaysOnTop = false;

    // The window reads and writes the indicator file of a data folder of
    // its own, never the user's.
    const QTemporaryDir data;
    // An empty result stands for both an unset and an empty variable; in either case the variable
    // is removed again after Init.
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    auto form = std::make_unique<TSelectionChartNewForm>(nullptr, &settings);
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    form->Init(scene->Race.Market(), scene->Race.SelectionId(0),
        FindEventPriceData(TRecordedRace::ExchangeId, TRecordedRace::MarketId), 0);
    if (oldData.isEmpty())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", oldData);

    // Each indicator keeps its concrete type until its periods and colours are set, because the
    // vector below holds them only as TMyChartFunc.
    auto sma = std::make_unique<TMovingAverageFunc>(form.get());
    sma->SetPeriod(6);
    sma->SetColor(RGBColor(230, 120, 0));
    sma->SetPenWidth(2);
    auto bands = std::make_unique<TBollingerBandsFunc>(form.get());
    bands->SetPeriod(12);
    bands->SetColor(RGBColor(0, 150, 136));
    auto rsi = std::make_unique<TRSIFunc>(form.get());
    auto macd = std::make_unique<TMACDFunc>(form.get());
    macd->SetPeriod(12);
    macd->SetPeriod2(6);
    macd->SetPeriod3(4);
    std::vector<std::unique_ptr<TMyChartFunc>> funcs;
    funcs.push_back(std::move(sma));
    funcs.push_back(std::move(bands));
    funcs.push_back(std::move(rsi));
    funcs.push_back(std::move(macd));
    // AddFunction takes the indicator over, so the calculation goes through the pointer it returns
    // and not through the moved-from element.
    for (auto& func : funcs)
        form->AddFunction(std::move(func))->Calculate(true);
    form->resize(887, 700);
    form->ReloadChart(true);
    // From here the form owns the scene as its child, and the race and settings last until the
    // form is deleted.
    scene.release()->setParent(form.get());
    return form.release();
}

const TScreenRegistrar ChartIndicators("selection-chart-indicators", &BuildChartWithIndicators);

} // namespace
