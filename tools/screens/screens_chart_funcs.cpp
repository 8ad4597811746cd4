#include "screens.h"

#include <ui/charts/chart_osc_funcs.h>

#include <ui/controls/color_helpers.h>

#include <QLabel>
#include <QPalette>
#include <QVBoxLayout>
#include <QWidget>

#include <cmath>

// The price chart's indicators: averages and bands over the candles, and the
// oscillators in panes of their own, over made-up prices of a session.

namespace {

// A price chart or an indicator pane with visible axes and room at the left
// for the last-value tags.
TMyChart* AddPane(QWidget* window, QVBoxLayout* layout, const QString& caption, int height)
{
    auto* label = new QLabel(caption, window);
    layout->addWidget(label);
    auto* chart = new TMyChart(window);
    chart->setMinimumHeight(height);
    chart->SetMarginLeft(56);
    chart->SetMarginTop(8);
    chart->SetMarginBottom(20);
    // The look's own colours, so that the axis labels (in the text colour)
    // stand out in the dark look as in the light one.
    const QPalette palette = window->palette();
    chart->SetColor(ToTColor(palette.color(QPalette::Base)));
    chart->SetBorderColor(ToTColor(palette.color(QPalette::Window)));
    chart->SetFrameColor(ToTColor(palette.color(QPalette::Mid)));
    for (TMyChartAxis* axis : {chart->LeftAxis(), chart->BottomAxis()}) {
        axis->SetVisible(true);
        axis->SetAxisColor(ToTColor(palette.color(QPalette::WindowText)));
        axis->SetTickColor(ToTColor(palette.color(QPalette::WindowText)));
        axis->Grid()->SetColor(ToTColor(palette.color(QPalette::Mid)));
    }
    chart->BottomAxis()->SetValueFormat(QStringLiteral("0"));
    // Every pane over the whole session, bar under bar.
    chart->BottomAxis()->SetMinMax(0, 119);
    chart->LeftAxis()->SetAxisMode(amAutoMinMaxVisible);
    layout->addWidget(chart, height);
    return chart;
}

// An indicator over the candles, its result on `chart`.
template <typename T> T* AddIndicator(QWidget* window, TMyChart* chart, TMyChartSeries* candles)
{
    auto* func = new T(window);
    auto* result = new TMyChartLineSeries(window);
    result->SetMyChart(chart);
    func->SetParentSeries(result);
    func->SetDataSource(candles);
    func->Calculate(true);
    return func;
}

QWidget* BuildIndicators()
{
    auto* window = new QWidget;
    window->setObjectName(QStringLiteral("ChartIndicators"));
    window->resize(760, 700);
    auto* layout = new QVBoxLayout(window);
    layout->setSpacing(2);

    TMyChart* prices
        = AddPane(window, layout, QStringLiteral("SMA(20)   Bol(20,2)   EMA(20)"), 260);
    auto* candles = new TMyChartCandleSeries(window);
    candles->SetMyChart(prices);
    // Two hours of one-minute candles of a favourite drifting in.
    double price = 3.6;
    for (int i = 0; i < 120; ++i) {
        const double open = price;
        price += 0.04 * std::sin(i * 0.21) + 0.025 * std::sin(i * 1.37) - 0.004;
        const double high = std::max(open, price) + 0.01 + 0.01 * std::fabs(std::sin(i * 2.1));
        const double low = std::min(open, price) - 0.01 - 0.01 * std::fabs(std::cos(i * 1.7));
        candles->AddXY(i, open, price, high, low);
    }
    AddIndicator<TMovingAverageFunc>(window, prices, candles);
    AddIndicator<TBollingerBandsFunc>(window, prices, candles);
    AddIndicator<TExpMovAveFunc>(window, prices, candles);

    TMyChart* rsiPane = AddPane(window, layout, TRSIFunc().GetDataString(), 110);
    rsiPane->LeftAxis()->SetAxisMode(amManualMinMax);
    rsiPane->LeftAxis()->SetMinMax(0, 100);
    AddIndicator<TRSIFunc>(window, rsiPane, candles);

    TMyChart* macdPane = AddPane(window, layout, TMACDFunc().GetDataString(), 110);
    AddIndicator<TMACDFunc>(window, macdPane, candles);

    TMyChart* stochasticPane = AddPane(window, layout, TFullStochasticFunc().GetDataString(), 110);
    stochasticPane->LeftAxis()->SetAxisMode(amManualMinMax);
    stochasticPane->LeftAxis()->SetMinMax(0, 100);
    AddIndicator<TFullStochasticFunc>(window, stochasticPane, candles);
    return window;
}

const TScreenRegistrar ChartIndicators("chart-indicators", BuildIndicators);

} // namespace
