#include "screens.h"

#include <tests/ui/support/market_fixture.h>
#include <ui/controls/color_helpers.h>
#include <ui/marketview/fr_grid.h>
#include <ui/trading/green_up_button.h>
#include <ui/trading/market_grid.h>

#include <QObject>

#include <stdexcept>

namespace {

// Keeps the recorded race (and its clock) alive as long as the window.
// The grid page of the market view on the recorded race: the header boxes
// over the columns, the selection count and, for a place market, its
// each-way terms; with the stake strips above when asked.
TGridFrame* BuildGridFrame(bool stakeButtons, bool eachWay, bool startingPrice)
{
    InitSignalColors();
    auto frame = std::make_unique<TGridFrame>();
    auto* holder = new TRaceHolder(frame.get());
    TRecordedRace& race = holder->Race;
    if (!race.Loaded())
        throw std::runtime_error(race.Error().toStdString());
    TMarketView& grid = *frame->MarketView1;
    grid.Market = race.Market();
    grid.ProductId = TRecordedRace::ExchangeId;
    grid.EventId = TRecordedRace::MarketId;
    grid.CountryCode = QStringLiteral("GB");
    grid.CurrencySign = QStringLiteral("\u00A3");
    grid.SetNumberOfWinners(eachWay ? 3 : 1);
    grid.SetEachWayDivisor(eachWay ? 4 : 0);
    for (auto& runner : race.Runners(8)) {
        runner->SetLastAmountTraded(runner->GetTradedVolume(runner->LastPriceMatched()));
        grid.AppendItem(std::move(runner));
    }
    for (int i = 0; i < grid.ItemCount(); ++i) {
        const TContender* runner = grid.GetItem(i);
        grid.SetGreenUpBtnInfo(runner->ContenderId(), runner->Handicap(),
            MakeGreenUpBtnInfo(runner->ProfitLoss() != 0, true, runner->ProfitLoss(), false, false));
    }
    frame->btnGreenUpAll->SetCurrencySign(grid.CurrencySign);
    frame->btnGreenUpAll->SetFuturePL(12.5);
    if (startingPrice) {
        frame->SetBSPMarket(true);
        frame->SetShowBSP(true);
    }
    frame->SetShowStakeButtons(stakeButtons);
    grid.UpdateFavNumbers();
    frame->resize(1000, (stakeButtons ? 29 : 0) + 35 + 8 * grid.RowHeight() + 2 * grid.frameWidth() + 1);
    grid.UpdateScrollBars();
    frame->UpdateClassicBookPerc();
    frame->UpdateSelCount();
    frame->UpdateSPBtnCols();
    return frame.release();
}

const TScreenRegistrar GridFrame("grid-frame", [] { return BuildGridFrame(true, false, false); });

const TScreenRegistrar GridFrameEachWay("grid-frame-each-way", [] { return BuildGridFrame(false, true, false); });

const TScreenRegistrar GridFrameStartingPrice(
    "grid-frame-starting-price", [] { return BuildGridFrame(true, false, true); });

} // namespace
