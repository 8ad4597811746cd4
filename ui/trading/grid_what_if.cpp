/*
 * Projects how proposed bets would change each runner's profit and loss. CalcWhatIfResults prices
 * each bet once and sums its outcomes per selection id; CalcWhatIfPL adds a runner's sums to that
 * runner's current figures. Both calls need the same placeMarket, as it decides which fields are
 * filled and which are read.
 */
#include <ui/trading/grid_what_if.h>

#include <model/betting_math.h>
#include <model/contender.h>

#include <algorithm>

namespace {

// T matters only when the entry is created; an existing entry is returned with the type it already
// has.
template <class T> TWhatIfInfo& ResultOf(TWhatIfResults& results, qint32 selectionId)
{
    auto& slot = results[selectionId];
    if (!slot) {
        slot = std::make_unique<T>();
        slot->SelectionId = selectionId;
    }
    return *slot;
}

} // namespace

TWhatIfResults CalcWhatIfResults(const std::vector<std::unique_ptr<TContender>>& rows,
    const TWhatIfBets& bets, bool placeMarket, double eachWayDivisor)
{
    TWhatIfResults results;
    const bool eachWay = CompareDouble(eachWayDivisor, 0) > 0;
    // Rows sharing a selection id (handicap lines) share one result: in a
    // win market each bet counts once for it.
    if (!placeMarket && !bets.empty())
        for (const auto& row : rows)
            ResultOf<TWhatIfInfo>(results, row->ContenderId());
    for (const TWhatIfBet& bet : bets) {
        TEachWayBetPL pl;
        if (eachWay) {
            pl = CalcEachWayBetPL(bet.BidType, bet.Odds, bet.Stake, eachWayDivisor);
        } else {
            const TBetPL plain = CalcBetPL(bet.BidType, bet.Odds, bet.Stake);
            // The placed outcome is not set here; it is read below only when eachWay holds.
            pl.PLIfWin = plain.PLIfWin;
            pl.PLIfLose = plain.PLIfLose;
        }
        if (placeMarket) {
            const bool inGrid = std::any_of(rows.begin(), rows.end(), [&bet](const auto& row) {
                return row->ContenderId() == bet.SelectionId
                    && CompareDouble(row->Handicap(), 0) == 0;
            });
            if (!inGrid)
                continue;
            TWhatIfInfo& result = eachWay ? ResultOf<TWhatIfInfoEW>(results, bet.SelectionId)
                                          : ResultOf<TWhatIfInfo>(results, bet.SelectionId);
            result.WhatIfWinValue += pl.PLIfWin;
            result.WhatIfLoseValue += pl.PLIfLose;
            if (auto* ew = dynamic_cast<TWhatIfInfoEW*>(&result); ew && eachWay)
                ew->WhatIfPlaceValue += pl.PLIfPlaced;
            continue;
        }
        // A bet worth +20 if it wins and -10 if it loses adds 20 to its own selection and -10 to
        // each other one. If its selection is not among the rows, all of them get the -10.
        for (auto& [selectionId, result] : results)
            result->WhatIfValue += selectionId == bet.SelectionId ? pl.PLIfWin : pl.PLIfLose;
    }
    return results;
}

bool CalcWhatIfPL(
    const TWhatIfResults& results, const TContender& runner, bool placeMarket, TWhatIfPL& pl)
{
    const auto found = results.find(runner.ContenderId());
    // pl is left as it was, so the caller must check the return value before reading it.
    if (found == results.end())
        return false;
    const TWhatIfInfo& result = *found->second;
    // Cleared first, so that figures of the other market type read 0 and not a value from an
    // earlier call.
    pl = TWhatIfPL {};
    if (placeMarket) {
        pl.FuturePLIfWin = runner.PLIfWin() + result.WhatIfWinValue;
        // With a plain entry FuturePLIfPlace stays 0.
        if (const auto* ew = dynamic_cast<const TWhatIfInfoEW*>(&result))
            pl.FuturePLIfPlace = runner.PLIfPlace() + ew->WhatIfPlaceValue;
        pl.FuturePLIfLose = runner.PLIfLose() + result.WhatIfLoseValue;
    } else {
        pl.FuturePL = runner.ProfitLoss() + result.WhatIfValue;
    }
    return true;
}
