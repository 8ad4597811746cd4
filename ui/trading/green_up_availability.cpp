/*
 * Decides whether a selection's green-up may be used by asking the market about bets still in
 * process. The selection itself is checked first, then the other one if the market holds exactly
 * two. With the option off, or without a market, the answer is yes at once.
 */
#include "green_up_availability.h"

#include <automation/auto_market.h>
#include <model/app_options.h>
#include <model/betting_math.h>
#include <model/contender.h>
#include <model/market_info.h>

#include <optional>

namespace {

// With dtWhileAny every bet in process blocks the selection; with other types only green-up bets
// do.
bool SelectionFree(const TAutoMarket& market, TGreeningUpBtnDisableType type, qint32 id, double handicap)
{
    return type == dtWhileAny ? !market.AnySelectionBetsInProcess(id, handicap)
                              : !market.AnySelectionGreenUpBetsInProcess(id, handicap);
}

} // namespace

bool IsGreenUpBtnEnabled(TAutoMarket* market, qint32 selectionId, double handicap)
{
    const TOptions& options = AppOptions();
    if (!options.DisableGreeningUpBtn() || !market)
        return true;
    const TGreeningUpBtnDisableType type = options.GreeningUpBtnDisableType();
    if (!SelectionFree(*market, type, selectionId, handicap))
        return false;

    TBettingType bettingType = mtUnknown;
    {
        auto info = market->MarketInfo().ReadLocked();
        if (info.get())
            bettingType = info->BettingType();
    }
    // In these handicap markets only the selection's own bets count.
    if (bettingType == mtAHDouble || bettingType == mtAHSingle)
        return true;

    // The key is copied out so that the list's lock is released before the market is queried
    // again.
    std::optional<std::pair<qint32, double>> other;
    {
        auto selections = market->Selections().ReadLocked();
        if (!selections.get() || selections->size() != 2)
            return true;
        for (const auto& item : *selections) {
            const TContender* c = item ? item->AsContender() : nullptr;
            if (c && (c->ContenderId() != selectionId || CompareDouble(c->Handicap(), handicap) != 0)) {
                other.emplace(c->ContenderId(), c->Handicap());
                break;
            }
        }
    }
    if (!other)
        return true;
    return SelectionFree(*market, type, other->first, other->second);
}
