/*
 * Builds a window of three stacked chart panes, and the chart settings dialog opened on a chosen
 * page. The panes are sized in a splitter box first, and then each gets a chart coloured from the
 * view settings, with series and text labels added on top. The candles and curves come from sine
 * formulas, so each run draws the same picture. Both builders read their settings from a local
 * object that is gone once they return.
 */
#include "screens.h"

#include <model/view_settings.h>
#include <ui/charts/fm_chart_settings.h>
#include <ui/charts/my_chart_panel.h>
#include <ui/charts/my_splitter_box.h>
#include <ui/controls/color_helpers.h>
#include <ui/controls/my_chart.h>
#include <ui/controls/my_chart_series.h>

#include <QPalette>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWidget>

#include <cmath>
#include <memory>

// The price chart's stacked panes with their indicator labels, and the chart
// colour dialog, in the chart colours the look starts from.

namespace {

// The view settings as a new user of this look has them.
std::unique_ptr<TSettings> LookSettings()
{
    return std::make_unique<TSettings>(QStringLiteral("Common"), QStringLiteral("Settings"));
}

// A chart in the settings' colours, with room at the left for its labels.
TMyChart* AddChart(TMyPane* pane, const TSettings& settings)
{
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* chart = new TMyChart(pane);
    layout->addWidget(chart);
    chart->SetMarginLeft(48);
    chart->SetMarginTop(6);
    chart->SetMarginBottom(20);
    chart->SetColor(settings.FBackgroundColor);
    chart->SetBorderColor(settings.FBorderColor);
    chart->SetFrameColor(settings.FFrameColor);
    for (TMyChartAxis* axis : {chart->LeftAxis(), chart->BottomAxis()}) {
        axis->SetVisible(true);
        axis->SetAxisColor(settings.FAxisColor);
        axis->SetTickColor(settings.FAxisTickColor);
        axis->Grid()->SetColor(settings.FGridColor);
    }
    chart->BottomAxis()->SetValueFormat(QStringLiteral("0"));
    // Bars run from 0 to 59, matching the 60 points each series adds, so that the same bar sits at
    // the same place in the stacked panes.
    chart->BottomAxis()->SetMinMax(0, 59);
    chart->LeftAxis()->SetAxisMode(amAutoMinMaxVisible);
    return chart;
}

// The label naming an indicator, at the chart's top left.
void AddLabel(TMyChart* chart, const QString& text, TColor color, int x)
{
    // Positions are pixels within the chart. With a left margin of 48, an x of 52 starts just
    // inside the plot area; labels sharing a chart are spaced by hand, so a longer text needs the
    // next x moved.
    auto* label = new TMyChartPanel(chart);
    label->SetDataString(text);
    label->SetColor(color);
    label->move(x, 8);
}

// The formula is a plain function pointer, so only lambdas without captures can be passed.
TMyChartLineSeries* AddLine(TMyChart* chart, QWidget* owner, TColor color, double (*value)(int))
{
    auto* series = new TMyChartLineSeries(owner);
    series->SetMyChart(chart);
    series->SetColor(color);
    for (int i = 0; i < 60; ++i)
        series->AddXY(i, value(i));
    return series;
}

QWidget* BuildPanes()
{
    const auto settings = LookSettings();
    auto* window = new QWidget;
    window->setObjectName(QStringLiteral("ChartPanes"));
    window->resize(640, 520);
    auto* box = new TMySplitterBox(window);
    box->setGeometry(window->rect());
    const QPalette palette = window->palette();
    box->SetSplitterColor(ToTColor(palette.color(QPalette::Mid)));
    box->SetSplitterMoveColor(ToTColor(palette.color(QPalette::Highlight)));

    // The price chart and two oscillators, added as the chart window does.
    const int heights[] = {280, 110, 110};
    std::vector<TMyPane*> panes;
    for (int height : heights) {
        auto* pane = new TMyPane(window);
        // The starting heights add up to 500, and the ratios set below repeat their shares: 280 /
        // 500 is 0.56 and 110 / 500 is 0.22.
        pane->resize(box->width(), height);
        pane->SetMySplitterBox(box);
        pane->setParent(box);
        panes.push_back(pane);
    }
    // The explicit ratios follow the equalizing so that they have the last word, and ResizePanes
    // comes after them to lay the panes out accordingly. They should keep adding up to 1.
    box->EqualizePanes();
    panes[0]->SetSizeRatio(0.56);
    panes[1]->SetSizeRatio(0.22);
    panes[2]->SetSizeRatio(0.22);
    box->ResizePanes();

    TMyChart* prices = AddChart(panes[0], *settings);
    auto* candles = new TMyChartCandleSeries(window);
    candles->SetMyChart(prices);
    candles->SetUpCloseColor(settings->FUpCloseBodyColor);
    candles->SetDownCloseColor(settings->FDownCloseBodyColor);
    candles->SetColor(settings->FUpCloseBorderColor);
    double price = 4.2;
    for (int i = 0; i < 60; ++i) {
        // Each candle opens at the close of the one before. The first opens at 4.2 and closes at
        // 4.194, as both sines are zero, which gives a high of 4.215 and a low of 4.179.
        const double open = price;
        price += 0.05 * std::sin(i * 0.3) + 0.02 * std::sin(i * 1.7) - 0.006;
        const double high = std::max(open, price) + 0.015;
        const double low = std::min(open, price) - 0.015;
        candles->AddXY(i, open, price, high, low);
    }
    // A formula stands in for the average and is not calculated from the candles. It shares their
    // drift of 0.006 per bar, about 0.35 over the session, so that it stays near them.
    AddLine(prices, window, clBlue,
        [](int i) { return 4.2 + 0.04 * std::sin(i * 0.3 - 0.8) - 0.006 * i; });
    AddLabel(prices, QStringLiteral("SMA(20)"), clBlue, 52);
    AddLabel(prices, QStringLiteral("Bol(20,2)"), clMaroon, 110);
    AddLabel(prices, QStringLiteral("EMA(9)"), RGBColor(255, 200, 0), 178);

    TMyChart* rsi = AddChart(panes[1], *settings);
    // Replaces the automatic range from AddChart. The curve swings between 25 and 75, and a fitted
    // axis would stretch it over the whole pane.
    rsi->LeftAxis()->SetAxisMode(amManualMinMax);
    rsi->LeftAxis()->SetMinMax(0, 100);
    AddLine(rsi, window, clPurple, [](int i) { return 50 + 25 * std::sin(i * 0.25); });
    AddLabel(rsi, QStringLiteral("RSI(14)"), clPurple, 52);

    TMyChart* macd = AddChart(panes[2], *settings);
    // Swings by 0.03 around zero, so the automatic range is kept here; on a fixed scale of 0 to
    // 100 it would look flat.
    AddLine(macd, window, clTeal, [](int i) { return 0.03 * std::sin(i * 0.2); });
    AddLabel(macd, QStringLiteral("MACD(12,26,9)"), clTeal, 52);
    return window;
}

QWidget* BuildSettings(int page)
{
    const auto settings = LookSettings();
    auto* form = new TChartSettingsForm;
    // The settings are freed on return while the dialog lives on, so the dialog has to take its
    // values during this call.
    form->LoadFromSettings(*settings);
    // The page constant serves directly as the tab index, so the constants and the order of the
    // tabs must agree.
    form->PageControl1->setCurrentIndex(page);
    return form;
}

const TScreenRegistrar ChartPanes("chart-panes", BuildPanes);
const TScreenRegistrar ChartSettingsGeneral(
    "chart-settings-general", [] { return BuildSettings(cpGeneral); });
const TScreenRegistrar ChartSettingsCandles(
    "chart-settings-candlestick", [] { return BuildSettings(cpCandlestick); });
const TScreenRegistrar ChartSettingsLine(
    "chart-settings-line", [] { return BuildSettings(cpLine); });

} // namespace
