#include "screens.h"

#include <tests/ui/support/market_fixture.h>
#include <ui/trading/market_grid.h>

#include <QObject>

#include <memory>
#include <stdexcept>

namespace {

// Keeps the recorded race (and its clock) alive as long as the window.
class TRaceHolder : public QObject {
public:
    explicit TRaceHolder(QObject* parent)
        : QObject(parent)
    {
    }
    TRecordedRace Race;
};

TMarketView* BuildGrid(int rows)
{
    auto grid = std::make_unique<TMarketView>();
    auto* holder = new TRaceHolder(grid.get());
    TRecordedRace& race = holder->Race;
    if (!race.Loaded())
        throw std::runtime_error(race.Error().toStdString());
    grid->Market = race.Market();
    grid->ProductId = TRecordedRace::ExchangeId;
    grid->EventId = TRecordedRace::MarketId;
    grid->SetNumberOfWinners(1);
    grid->CountryCode = QStringLiteral("GB");
    grid->CurrencySign = QStringLiteral("\u00A3");
    for (auto& runner : race.Runners(rows))
        grid->AppendItem(std::move(runner));
    for (int i = 0; i < grid->ItemCount(); ++i) {
        const TContender* runner = grid->GetItem(i);
        grid->SetGreenUpBtnInfo(runner->ContenderId(), runner->Handicap(),
            MakeGreenUpBtnInfo(
                runner->ProfitLoss() != 0, true, runner->ProfitLoss(), false, false));
    }
    grid->resize(900, rows * grid->RowHeight() + 2 * grid->frameWidth() + 1);
    grid->UpdateScrollBars();
    return grid.release();
}

// The recorded race before the off, every runner in view.
const TScreenRegistrar MarketGrid(
    "market-grid", [] { return BuildGrid(TRecordedRace::RecordedRunnerCount); });

// The same market closed after the race: the overlay over the rows and the
// winner marked.
const TScreenRegistrar MarketGridClosed("market-grid-closed", [] {
    TMarketView* grid = BuildGrid(6);
    grid->GetItem(0)->SetStatus(rsWinner);
    grid->SetUnAvailable(true);
    return grid;
});

} // namespace
