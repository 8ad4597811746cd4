#include "screens.h"

#include <tests/ui/support/market_fixture.h>
#include <ui/trading/ladder/ladder_view.h>

#include <market/price_history.h>
#include <model/betting_math.h>
#include <model/theme_probe.h>

#include <QHBoxLayout>
#include <QWidget>

#include <memory>
#include <stdexcept>

namespace {

// Keeps the recorded race (and its clock) alive as long as the window.
TContender* FirstRunner(TRecordedRace& race)
{
    auto selections = race.Market()->Selections().WriteLocked();
    for (auto& selection : *selections)
        if (TContender* runner = selection->AsContender();
            runner && runner->ContenderId() == race.SelectionId(0))
            return runner;
    throw std::runtime_error("the recorded race has no first runner");
}

// Price-history samples wandering a few ticks around the last traded price,
// one a second on the race's clock, so the side chart has a story to tell.
void SamplePriceWalk(TRecordedRace& race, TContender& runner, double last)
{
    static constexpr int Steps[] = {0, 1, 1, 2, 1, 0, -1, -1, -2, -3, -2, -1, 0, 0, 1, 2, 3, 3, 2, 1};
    for (int round = 0; round < 3; ++round) {
        for (const int step : Steps) {
            const double price = step >= 0 ? MoveOddsUp(step + round, last) : MoveOddsDown(-step, last);
            {
                auto selections = race.Market()->Selections().WriteLocked();
                runner.SetLastPriceMatched(price);
            }
            UpdateMarketPriceHistory(*race.Market());
            race.ManualClock().Advance(1000);
        }
    }
    auto selections = race.Market()->Selections().WriteLocked();
    runner.SetLastPriceMatched(last);
}

// The ladder of the race's first runner as a trader sees it before the off:
// the recorded book and trades, the user's matched back of 10 at 4.0 with a
// pending back and a lay stop loss stacked beside it, the hedged P/L of the
// bet at each price, and the price history at the left.
QWidget* BuildLadder(TAvailAmntsMode mode, bool reversed, bool ah)
{
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(QStringLiteral("Price ladder"));
    auto* holder = new TRaceHolder(window.get());
    TRecordedRace& race = holder->Race;
    if (!race.Loaded())
        throw std::runtime_error(race.Error().toStdString());
    TContender* runner = FirstRunner(race);
    const double last = runner->LastPriceMatched();
    SamplePriceWalk(race, *runner, last);

    auto* ladder = new TLadderView(window.get());
    ladder->setObjectName(QStringLiteral("PriceLadder"));
    ladder->SetDarkMode(IsDarkTheme());
    ladder->SetAH(ah);
    ladder->SetShowTradedColumn(true);
    ladder->SetReverseLadder(reversed);
    ladder->SetAvailAmntsMode(mode);
    ladder->SetProfitLossType(plHedgedPL);
    ladder->SetAdvGreenUpEnabled(true);
    ladder->SetExchangeId(TRecordedRace::ExchangeId);
    ladder->SetMarketId(TRecordedRace::MarketId);
    ladder->SetSelectionId(runner->ContenderId());
    ladder->SetHandicap(runner->Handicap());
    ladder->SetLastPriceMatched(last);
    for (int i = 0;; ++i) {
        double odds = 0, amount = 0;
        if (!runner->GetBackPriceItem(i, odds, amount))
            break;
        ladder->SetBackAmount(odds, amount);
    }
    for (int i = 0;; ++i) {
        double odds = 0, amount = 0;
        if (!runner->GetLayPriceItem(i, odds, amount))
            break;
        ladder->SetLayAmount(odds, amount);
    }
    // Deeper money than the recorded three levels, so the bars have company.
    for (int level = 3; level < 8; ++level) {
        ladder->SetBackAmount(MoveOddsDown(level, last), 40.0 + 17 * level);
        ladder->SetLayAmount(MoveOddsUp(level + 1, last), 35.0 + 21 * level);
    }
    for (int i = 0;; ++i) {
        double odds = 0, amount = 0;
        if (!runner->GetTradedVolumeItem(i, odds, amount))
            break;
        ladder->SetTradedVolume(odds, amount);
    }
    const double stake = TRecordedRace::MatchedBackStake;
    const double price = TRecordedRace::MatchedBackPrice;
    ladder->SetBackStake(price, stake);
    ladder->SetBackPendingBet(MoveOddsUp(2, last), 5);
    ladder->SetLayStopLoss(MoveOddsDown(4, last), stake);
    ladder->SetLayStake(MoveOddsUp(6, last), 8);
    // Greening the back up at a price: lay stake x price / odds, less the stake.
    ladder->OnGetPLColumnData = [stake, price](TLadderView*, double odds, std::optional<double>& amount) {
        amount = stake * price / odds - stake;
    };
    ladder->HighlightLTP(last, 26.5, clYellow);
    ladder->UpdateScrollBars();
    ladder->UpdateTotalAndMaxTraded();

    auto* layout = new QHBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ladder);
    window->resize(ladder->width(), 560);
    ladder->resize(ladder->width(), 560);
    ladder->UpdateScrollBars();
    ladder->CenterToOdds(last);
    return window.release();
}

const TScreenRegistrar PriceLadder(
    "price-ladder", [] { return BuildLadder(aaHighlightBest, false, false); });
const TScreenRegistrar PriceLadderBars(
    "price-ladder-bars", [] { return BuildLadder(aaShowBars, false, false); });
const TScreenRegistrar PriceLadderTransparent(
    "price-ladder-transparent-bars", [] { return BuildLadder(aaShowTransparentBars, false, false); });
const TScreenRegistrar PriceLadderReversed(
    "price-ladder-reversed", [] { return BuildLadder(aaShowBars, true, false); });
const TScreenRegistrar PriceLadderAH(
    "price-ladder-asian-handicap", [] { return BuildLadder(aaHighlightBest, false, true); });
// A suspended market after the race: the notice over the prices and the
// runner marked the winner.
const TScreenRegistrar PriceLadderSuspended("price-ladder-suspended", [] {
    QWidget* window = BuildLadder(aaHighlightBest, false, false);
    auto* ladder = window->findChild<TLadderView*>(QStringLiteral("PriceLadder"));
    ladder->SetSuspended(true);
    ladder->SetOutcome(otWinner);
    return window;
});

} // namespace
