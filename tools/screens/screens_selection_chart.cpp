#include "screens.h"

#include <tests/ui/support/market_fixture.h>

#include <market/price_history.h>
#include <model/contender.h>
#include <model/market_info.h>
#include <model/view_settings.h>
#include <ui/charts/fm_selection_chart_new.h>

#include <QObject>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

// The price chart window of the recorded race's favourite: candles of ten
// seconds with volume bars, and the line of every sample, each with the red
// line where the race went in play.

namespace {

constexpr double OneSecond = 1.0 / 86400;

// The recorded race and the view settings the window's own settings hand
// their changes to, kept as long as the window.
class TChartScene : public QObject {
public:
    explicit TChartScene(QObject* parent)
        : QObject(parent)
    {
    }
    TRecordedRace Race;
    TSettings Settings {QString(), QString()};
};

// The recorded file ends at the off: the minutes after it are made up, the
// favourite drifting out and back as a race in running does.
void RunTheRace(TRecordedRace& race)
{
    const auto market = race.Market();
    market->MarketInfo().WriteLocked()->SetInplayDelay(1);
    std::shared_ptr<TEventPriceData> history
        = FindOrAddEventPriceData(TRecordedRace::ExchangeId, TRecordedRace::MarketId);
    for (int i = 0; i < 90; ++i) {
        race.ManualClock().SetNow(race.ManualClock().Now() + 2 * OneSecond);
        {
            auto selections = market->Selections().WriteLocked();
            for (const auto& item : *selections) {
                TContender* runner = item ? item->AsContender() : nullptr;
                if (!runner || runner->LastPriceMatched() <= 1)
                    continue;
                const double step = 1 + 0.03 * std::sin(i / 6.0 + runner->ContenderId() % 5);
                runner->SetLastPriceMatched(
                    std::round(runner->LastPriceMatched() * step * 50) / 50);
                runner->SetTotalAmountMatched(runner->TotalAmountMatched() + 40 + i % 7 * 15);
            }
        }
        UpdateMarketPriceHistory(*market);
    }
}

QWidget* BuildChart(unsigned timeScale, double minutes)
{
    auto* scene = new TChartScene(nullptr);
    if (!scene->Race.Loaded()) {
        const std::string error = scene->Race.Error().toStdString();
        delete scene;
        throw std::runtime_error(error);
    }
    RunTheRace(scene->Race);
    TSettings& settings = scene->Settings;
    settings.FTimeScale = static_cast<int>(timeScale);
    settings.FLineStyle = timeScale > 0 ? csCandleStick : csLine;
    settings.FChartWidth = minutes * 60 * OneSecond;
    settings.FSelectionChartAlwaysOnTop = false;
    auto* form = new TSelectionChartNewForm(nullptr, &settings);
    scene->setParent(form);
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    form->Init(scene->Race.Market(), scene->Race.SelectionId(0),
        FindEventPriceData(TRecordedRace::ExchangeId, TRecordedRace::MarketId), 0);
    return form;
}

const TScreenRegistrar SelectionChartCandles(
    "selection-chart-candles", [] { return BuildChart(10, 12); });
const TScreenRegistrar SelectionChartTicks(
    "selection-chart-ticks", [] { return BuildChart(0, 8); });

} // namespace
