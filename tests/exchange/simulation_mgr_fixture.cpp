/*
 * Lets a test build a market in memory and hand it to the matcher as its ISimulatedMarketSource.
 * Each setter locks just the holder it changes, the selection list or the market header, so two
 * calls are two separate changes for a reader on another thread. Nothing here calls the matcher: a
 * change shows there after the test's next feed.
 */
#include "simulation_mgr_fixture.h"

#include <model/betting_math.h>

#include <algorithm>
#include <memory>

TTestSimMarket::TTestSimMarket(int marketId, int exchangeId)
    : FExchangeId(exchangeId)
    , FMarketId(marketId)
{
    auto info = FMarketInfo.WriteLocked();
    info->SetMarketStatus(QStringLiteral("OPEN"));
}

void TTestSimMarket::SetRunner(const TRunner& runner)
{
    auto selections = FSelections.WriteLocked();
    TContender* selection = FindContender(*selections, runner.Id, runner.Handicap);
    if (!selection) {
        auto added = std::make_unique<TContender>();
        added->SetContenderId(runner.Id);
        added->SetHandicap(runner.Handicap);
        // The raw pointer stays good after the move, because only ownership of the heap object
        // passes to the list.
        selection = added.get();
        selections->push_back(std::move(added));
    }
    // Without the clears, a price level missing from the new state would survive from the old one.
    selection->ClearBackAmounts();
    selection->ClearLayAmounts();
    selection->ClearTradedVolumes();
    for (const TLevel& level : runner.Back)
        selection->SetBackAmount(level.Price, level.Amount);
    for (const TLevel& level : runner.Lay)
        selection->SetLayAmount(level.Price, level.Amount);
    double total = 0;
    for (const TLevel& level : runner.Traded) {
        selection->SetTradedVolume(level.Price, level.Amount);
        total += level.Amount;
    }
    selection->SetTradedVolumeTotalAmtMatched(total);
    selection->SetActualSP(runner.ActualSP);
}

void TTestSimMarket::RemoveRunner(qint32 id, double handicap)
{
    auto selections = FSelections.WriteLocked();
    selections->erase(std::remove_if(selections->begin(), selections->end(),
                                     [&](const auto& item) {
                                         // An item of another type gives null here and is kept.
                                         const auto* c = dynamic_cast<const TContender*>(item.get());
                                         return c && c->ContenderId() == id
                                             && CompareDouble(c->Handicap(), handicap) == 0;
                                     }),
                      selections->end());
}

void TTestSimMarket::SetStatus(const QString& status)
{
    FMarketInfo.WriteLocked()->SetMarketStatus(status);
}

void TTestSimMarket::SetInplayDelay(int seconds)
{
    FMarketInfo.WriteLocked()->SetInplayDelay(seconds);
}

void TTestSimMarket::SetBSPMarket(bool value)
{
    FMarketInfo.WriteLocked()->SetBSPMarket(value);
}

void TTestSimMarket::SetTurningInplay(bool value)
{
    FMarketInfo.WriteLocked()->SetTurningInplay(value);
}
