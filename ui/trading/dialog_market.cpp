/*
 * Answers a dialog's questions about the market it was opened on, from the grid while that still
 * shows the market and otherwise from the market object itself. Take pins the market; Grid decides
 * at each call which source applies, and Runners, FindRunner and Terms branch on its result.
 */
#include "dialog_market.h"

#include <automation/auto_market.h>
#include <market/market_helpers.h>
#include <model/market_info.h>
#include <model/translation.h>
#include <ui/trading/market_grid.h>

void TDialogMarket::Take(TMarketView* view)
{
    FView = view;
    FMarket = view ? view->Market : nullptr;
    // Kept apart from FMarket, because an expired weak pointer alone cannot tell a freed market
    // from one never taken.
    FTaken = view && view->Market;
    FCopies.clear();
    // Fills FTerms at once, so there are figures to fall back on if the grid switches before the
    // next call.
    Terms();
}

TMarketView* TDialogMarket::Grid() const
{
    if (!FView)
        return nullptr;
    if (!FTaken)
        return FView;
    const std::shared_ptr<TAutoMarket> market = FMarket.lock();
    return market && FView->Market == market ? FView.data() : nullptr;
}

std::shared_ptr<TAutoMarket> TDialogMarket::Market() const
{
    return FMarket.lock();
}

bool TDialogMarket::Gone() const
{
    return FTaken && FMarket.expired();
}

QString TDialogMarket::TitleMarkup() const
{
    if (Gone())
        return TranslateText(QLatin1String(DialogMarketGoneText));
    const std::shared_ptr<TAutoMarket> market = FMarket.lock();
    if (!market)
        return QString();
    auto info = market->MarketInfo().ReadLocked();
    return info.get() ? FormatMarketTitle(*info) : QString();
}

std::vector<const TContender*> TDialogMarket::Runners() const
{
    std::vector<const TContender*> runners;
    if (const TMarketView* grid = Grid()) {
        runners.reserve(static_cast<std::size_t>(grid->ItemCount()));
        for (int i = 0; i < grid->ItemCount(); ++i)
            runners.push_back(grid->GetItem(i));
        return runners;
    }
    // This destroys the earlier copies, so runner pointers from a previous call dangle from here
    // on.
    FCopies.clear();
    if (const std::shared_ptr<TAutoMarket> market = FMarket.lock())
        FCopies = CloneMarketSelections(market.get());
    for (const auto& entry : FCopies)
        if (const TContender* runner = entry->AsContender())
            runners.push_back(runner);
    return runners;
}

const TContender* TDialogMarket::FindRunner(qint32 selectionId, double handicap) const
{
    if (const TMarketView* grid = Grid())
        return grid->FindContender(selectionId, handicap);
    // Called for its refill of FCopies; pointers from an earlier Runners call die here too.
    Runners();
    return FindContender(FCopies, selectionId, handicap);
}

const TDialogMarketTerms& TDialogMarket::Terms() const
{
    if (const TMarketView* grid = Grid()) {
        FTerms.AHMarket = grid->AHMarket();
        FTerms.EachWayDivisor = grid->EachWayDivisor();
        FTerms.NumberOfWinners = grid->NumberOfWinners();
        FTerms.InplayDelay = grid->InplayDelay();
        FTerms.Comission = grid->Comission();
        FTerms.ComissionDiscount = grid->ComissionDiscount();
    }
    return FTerms;
}
