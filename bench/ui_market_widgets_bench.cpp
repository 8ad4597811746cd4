#include <ui/controls/info_panel.h>
#include <ui/controls/pl_utils.h>

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QWidget>

// The market view repaints the ladder's information panel and its
// profit-and-loss labels at every price refresh: one paint of each into an
// image.

namespace {

// Each refresh brings new amounts at the best prices and a new total
// matched; every tenth a new trade.
void BM_PaintInfoPanel(benchmark::State& state)
{
    QWidget window;
    auto* panel = new TInfoPanel(&window);
    panel->resize(300, panel->height());
    panel->SetCurrencySign(QStringLiteral("£"));
    QImage image(panel->size(), QImage::Format_ARGB32_Premultiplied);
    int refresh = 0;
    for (auto _ : state) {
        ++refresh;
        panel->SetBackAmt3(300 + refresh % 500);
        panel->SetLayAmt1(100 + refresh % 700);
        panel->SetTotalMatchedVolume(150000 + 100 * refresh);
        if (refresh % 10 == 0) {
            panel->SetLastPriceMatched(2 + (refresh % 100) / 100.0);
            panel->SetLTA(refresh % 30);
        }
        QPainter painter(&image);
        panel->render(&painter);
    }
}
BENCHMARK(BM_PaintInfoPanel);

QWidget* EachWayLabel(QWidget* window)
{
    auto* label = new TWhatIfPLLabel(window);
    label->resize(320, 20);
    label->SetCurrencySign(QStringLiteral("£"));
    label->SetMarketKind(mkEachWay);
    label->SetShowFuturePL(true);
    label->SetNetPL(true);
    label->SetCommission(5);
    label->SetPLIfWin(100);
    label->SetPLIfPlace(-20);
    label->SetPLIfLose(-40);
    label->SetFuturePLIfWin(120);
    label->SetFuturePLIfPlace(-10);
    label->SetFuturePLIfLose(-60);
    return label;
}

// A price refresh repaints the label with the figures it holds.
void BM_PaintWhatIfPLLabel(benchmark::State& state)
{
    QWidget window;
    QWidget* label = EachWayLabel(&window);
    QImage image(label->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&image);
        label->render(&painter);
    }
}
BENCHMARK(BM_PaintWhatIfPLLabel);

// A stake being typed changes the what-if figures before each paint.
void BM_PaintWhatIfPLLabelNewFigures(benchmark::State& state)
{
    QWidget window;
    auto* label = static_cast<TWhatIfPLLabel*>(EachWayLabel(&window));
    QImage image(label->size(), QImage::Format_ARGB32_Premultiplied);
    int stake = 0;
    for (auto _ : state) {
        ++stake;
        label->SetFuturePLIfWin(100 + stake % 1000);
        label->SetFuturePLIfLose(-stake % 1000);
        QPainter painter(&image);
        label->render(&painter);
    }
}
BENCHMARK(BM_PaintWhatIfPLLabelNewFigures);

} // namespace
