#pragma once

#include <automation/auto_market.h>
#include <model/event_log.h>
#include <model/trading_types.h>

#include <QtGlobal>

#include <memory>
#include <optional>
#include <vector>

// What rule actions and the market view clear before they act on some
// selections or a whole market: stop losses and follow-up bets not sent yet,
// and the unmatched bets at the exchange; and the waits for the cancel
// requests that makes.

// One selection and the sides to act on. A filter element matches a bet of
// that selection id, with a handicap within 0.001 and a side in BetTypes.
struct TSelectionData {
    qint32 SelectionId = 0;
    double Handicap = 0;
    TBidTypes BetTypes;
};
using TSelectionDataArray = std::vector<TSelectionData>;

// Frees, from last to first (a removal does not disturb the walk), the items
// of `collection` that `wanted` picks and `inPlace` does not hold back (an
// item a request is placing at the moment). The caller holds the
// collection's write lock.
template <typename TCollection, typename TWanted, typename TInPlace>
void FreeItems(TCollection& collection, TWanted&& wanted, TInPlace&& inPlace)
{
    for (int i = collection.Count() - 1; i >= 0; --i) {
        auto* item = collection.Items(i);
        if (wanted(*item) && !inPlace(item))
            collection.Delete(i);
    }
}

void InitSelectionData(TSelectionData& data, qint32 selectionId, TBidTypes betTypes, double handicap);

// Frees the stop losses, single stop losses and follow-up bets that match the
// filter and are not being placed, then cancels the matching unmatched
// exchange bets. The cancel requests, or none when nothing was sent to the
// exchange (or there is no market).
// `completeProc` runs as each cancel request completes.
std::optional<TRequestList> CancelSelectionsBets(const std::shared_ptr<TAutoMarket>& market,
                                                 const TSelectionDataArray& selections, bool quiet,
                                                 const TEventLogEntryFunc& logEntryFunc = nullptr,
                                                 const TCompleteProc& completeProc = nullptr);

// The same for every selection, by side: the cancel requests of every
// unmatched exchange bet of those sides (possibly none); none without a
// market.
std::optional<TRequestList> CancelAllMarketBets(const std::shared_ptr<TAutoMarket>& market, bool quiet,
                                                TBidTypes betTypes,
                                                const TEventLogEntryFunc& logEntryFunc = nullptr);

// Waits, on the program's clock, until every request has completed (true)
// or `timeoutMs` has passed (false). Blocks its thread.
bool WaitForRequests(const TRequestList& requests, quint32 timeoutMs);

// Raises the error of the first request, in order, that completed with one.
void RaiseRequestErrors(const TRequestList& requests);
