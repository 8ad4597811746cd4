#include "screens.h"

#include <tests/ui/support/market_fixture.h>
#include <ui/trading/market_grid.h>

#include <QObject>
#include <QVBoxLayout>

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

// A back bet and a lay bet a dialog proposes: each runner's P/L after "» ".
const TScreenRegistrar MarketGridWhatIf("market-grid-what-if", [] {
    TMarketView* grid = BuildGrid(8);
    grid->SetShowJointCoFavs(true);
    grid->UpdateFavNumbers();
    grid->AppendWhatIfBet(grid->GetItem(2)->ContenderId(), 5.0, 20, btBack);
    grid->AppendWhatIfBet(grid->GetItem(0)->ContenderId(), 4.0, 10, btLay);
    grid->RecalcWhatIfData();
    return grid;
});

// The race-card details of the third runner over the grid, where the mouse
// rests on its name. The pop-up is a window of its own: here it is laid into
// the picture at the place the grid shows it.
const TScreenRegistrar MarketGridRunnerHint("market-grid-runner-hint", [] {
    auto page = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(page.get());
    layout->setContentsMargins(0, 0, 0, 0);
    TMarketView* grid = BuildGrid(8);
    layout->addWidget(grid);
    page->resize(grid->size());
    auto* hint = new TMarketViewHint(page.get());
    hint->setWindowFlags(Qt::Widget);
    hint->AssignRunner(dynamic_cast<const TExtContender&>(*grid->GetItem(2)));
    const QSize size = hint->CalcHintSize();
    const QRect name = grid->GetContenderNameRect(2);
    hint->setGeometry(QRect(QPoint(4, name.center().y() + 16), size + QSize(0, 4))
                          .translated(grid->viewport()->mapTo(page.get(), QPoint())));
    hint->raise();
    return page.release();
});

} // namespace
