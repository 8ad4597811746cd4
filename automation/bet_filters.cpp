/*
 * Clears bets in two steps: waiting bets held by the market are freed directly, then unmatched
 * bets are cancelled by asynchronous requests. Both cancel functions express their filter as a
 * predicate for FreeWaitingBets, which locks one collection at a time. The request list they
 * return can go to WaitForRequests and then to RaiseRequestErrors; the wait tells only whether the
 * requests completed, not whether they succeeded.
 */
#include <automation/bet_filters.h>

#include <model/bet_records.h>
#include <model/bets.h>
#include <model/clock.h>
#include <model/record_fields.h>
#include <model/stop_loss_bets.h>
#include <model/thread_holders.h>
#include <model/trading_pair.h>

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// Handicaps are doubles, so they are compared with a margin: 1.5 matches 1.5004 but not 1.502.
constexpr double HandicapTolerance = 0.001;
constexpr int WaitPollMs = 10;

bool Matches(const TSelectionData& data, qint32 selectionId, double handicap, TBidType side)
{
    return data.SelectionId == selectionId && std::abs(data.Handicap - handicap) <= HandicapTolerance
        && data.BetTypes.Contains(side);
}

// An empty filter matches nothing, so it frees and cancels no bet.
bool FilterHolds(const TSelectionDataArray& selections, qint32 selectionId, double handicap, TBidType side)
{
    return std::any_of(selections.begin(), selections.end(), [&](const TSelectionData& data) {
        return Matches(data, selectionId, handicap, side);
    });
}

// Frees the stop losses of every pair, the single stop losses and the
// follow-up bets that `wanted` picks (selection id, handicap, side) and that
// are not being placed, one holder at a time.
void FreeWaitingBets(TAutoMarket& market, const std::function<bool(qint32, double, TBidType)>& wanted)
{
    {
        auto pairs = market.TradingPairs().WriteLocked();
        for (int p = 0; p < pairs->Count(); ++p) {
            // The in-place check is asked only about bets the filter picked, while the write lock
            // on the pairs is held.
            FreeItems(
                pairs->Items(p)->PendingStopLossBets(),
                [&](const TPendingStopLossBet& b) { return wanted(b.SelectionId(), b.Handicap(), b.BetType()); },
                [&](const TPendingStopLossBet* b) { return market.IsPendingSLBetInPlace(b); });
        }
    }
    {
        auto stopLosses = market.PendingSingleStopLosses().WriteLocked();
        FreeItems(
            *stopLosses,
            [&](const TPendingSingleStopLossBet& b) { return wanted(b.SelectionId(), b.Handicap(), b.BetType()); },
            [&](const TPendingSingleStopLossBet* b) { return market.IsPendingSingleStopLossInPlace(b); });
    }
    {
        auto pending = market.PendingBets().WriteLocked();
        FreeItems(
            *pending,
            [&](const TPendingBet& b) { return wanted(b.ContenderId(), b.Handicap(), b.BidType()); },
            [&](const TPendingBet* b) { return market.IsPendingBetInPlace(b); });
    }
}

} // namespace

void InitSelectionData(TSelectionData& data, qint32 selectionId, TBidTypes betTypes, double handicap)
{
    data.SelectionId = selectionId;
    data.BetTypes = betTypes;
    data.Handicap = handicap;
}

std::optional<TRequestList> CancelSelectionsBets(const std::shared_ptr<TAutoMarket>& market,
                                                 const TSelectionDataArray& selections, bool quiet,
                                                 const TEventLogEntryFunc& logEntryFunc,
                                                 const TCompleteProc& completeProc)
{
    if (!market)
        return std::nullopt;
    // Done before the exchange bets are looked at, so waiting bets can have been freed even when
    // the result is nullopt.
    FreeWaitingBets(*market, [&](qint32 selectionId, double handicap, TBidType side) {
        return FilterHolds(selections, selectionId, handicap, side);
    });
    QStringList lines;
    {
        // The read lock ends with this block, before the cancel requests are started.
        auto bets = market->UnmatchedBets().ReadLocked();
        for (int i = 0; i < bets->Count(); ++i) {
            const TSingleBet& bet = (*bets)[i];
            if (bet.BetCategory() != bcE)
                continue;
            for (const TSelectionData& data : selections) {
                if (Matches(data, bet.ContenderId(), bet.Handicap(), bet.BidType()))
                    lines.append(EncodeCancelInstruction(bet.BetRefId(), bet.ContenderId(), bet.BidType(),
                                                         bet.Handicap(), bet.Odds(), bet.Stake(), 0));
            }
        }
    }
    if (lines.isEmpty())
        return std::nullopt;
    return market->AsyncCancelBets(JoinRecordLines(lines), !quiet, logEntryFunc, completeProc);
}

std::optional<TRequestList> CancelAllMarketBets(const std::shared_ptr<TAutoMarket>& market, bool quiet,
                                                TBidTypes betTypes, const TEventLogEntryFunc& logEntryFunc)
{
    if (!market)
        return std::nullopt;
    // Selection and handicap are ignored; the side alone decides.
    FreeWaitingBets(*market, [&](qint32, double, TBidType side) { return betTypes.Contains(side); });
    return market->AsyncCancelAllUnmatchedBets(!quiet, betTypes, logEntryFunc);
}

bool WaitForRequests(const TRequestList& requests, quint32 timeoutMs)
{
    // Monotonic time, so a change of the wall clock cannot stretch or cut the wait.
    const qint64 start = Clock().MonotonicMs();
    auto allCompleted = [&] {
        for (const IRequestPtr& request : requests) {
            // A null request counts as completed, and an empty list ends the wait at once.
            if (request && !request->Completed())
                return false;
        }
        return true;
    };
    while (!allCompleted()) {
        // Completion is tested first, so a timeout of 0 still gives true for finished requests.
        // The limit is checked between sleeps: with 25 ms and polls near 0, 10, 20 and 30 ms,
        // false comes at about 30.
        if (Clock().MonotonicMs() - start >= static_cast<qint64>(timeoutMs))
            return false;
        Clock().Sleep(WaitPollMs);
    }
    return true;
}

void RaiseRequestErrors(const TRequestList& requests)
{
    // The first error thrown leaves the loop, so errors of later requests are not raised.
    for (const IRequestPtr& request : requests) {
        if (request)
            request->RaiseIfAvail();
    }
}
