/*
 * Applies the matched and unmatched bets texts of a read to a market's stored bets, and moves the
 * point from which later reads may ask for matched bets. Each text goes through its own cache,
 * which decodes it only when it differs from the last one. Bets of removed runners are dropped
 * before the read is applied, because that drop decides both whether an empty read may be ignored
 * and whether the market goes back to full reads. The stored matched bets and the read state
 * change under the same write lock.
 */
#include <market/market_bets.h>

#include <market/market_helpers.h>
#include <market/read_only_market.h>

#include <model/bet_records.h>
#include <model/clock.h>
#include <model/date_utils.h>
#include <model/record_fields.h>

#include <algorithm>

void AdvanceMatchedSince(TMatchedSinceState& state, bool backToFullReads, TDateTime latest,
                         TDateTime matchedSince, quint32 tickCount)
{
    if (backToFullReads) {
        state = TMatchedSinceState();
        return;
    }
    // A read without a dated bet leaves the state alone, so it does not count towards the required
    // applications either.
    if (latest < 1)
        return;
    if (state.NextDT > 1) {
        ++state.NextDTRefreshCnt;
        // Both limits must be met. A candidate set at tick 10000 and followed by applications at
        // 12000, 14000 and 16000 is taken on the third, with count 3 and 6000 ms. With
        // applications at 11000, 12000 and 13000 it has the count but only 3000 ms, and keeps
        // waiting.
        if (state.NextDTRefreshCnt < MatchedSinceApplications
            || GetTickDiff(tickCount, state.NextDTTicks) < MatchedSinceDelayMs)
            return;
        state.MatchedSince = state.NextDT;
        state.NextDT = 0;
        state.NextDTTicks = 0;
        state.NextDTRefreshCnt = 0;
        return;
    }
    // When the read brought nothing later than its own point, the candidate moves one second past
    // that point.
    state.NextDT = CompareDateTimes(latest, matchedSince) > 0 ? latest : matchedSince + OneSecond;
    state.NextDTTicks = tickCount;
    state.NextDTRefreshCnt = 0;
}

TDateTime DecodeSingleBets(const QString& text, bool matched, qint32 marketId, TSingleBets& bets)
{
    TDateTime latest = 0;
    for (const QString& line : SplitRecordLines(text)) {
        TBetLine value;
        if (!DecodeBetLine(line, value))
            continue;
        // The bet is added first and filled in place, so a line that fails has to be taken out
        // again. Bets of earlier lines stay in the list.
        TSingleBet* bet = bets.Add();
        try {
            AssignBetLine(value, matched, marketId, *bet);
        } catch (...) {
            bets.Delete(bets.Count() - 1);
            throw;
        }
        latest = std::max(latest, bet->MatchedDate());
    }
    return latest;
}

TDateTime TBetsTextCache::Decode(const QString& text, bool matched, qint32 marketId, TSingleBets& bets)
{
    std::lock_guard lock(FLock);
    if (!FValid || FText != text || FMatched != matched || FMarketId != marketId) {
        // Decoding into a local list keeps the cached bets and the text they belong to in step
        // when a line raises.
        TSingleBets decoded;
        const TDateTime latest = DecodeSingleBets(text, matched, marketId, decoded);
        FBets.Assign(decoded);
        FLatest = latest;
        FText = text;
        FMatched = matched;
        FMarketId = marketId;
        FValid = true;
    }
    bets.Assign(FBets);
    return FLatest;
}

void ApplyMatchedBetsRead(TSingleBets& stored, const TSingleBets& read, TDateTime matchedSince,
                          const QString& status, const QString& voided, bool dropped)
{
    if (matchedSince > 1) {
        for (int i = 0; i < read.Count(); ++i) {
            const TSingleBet& bet = read[i];
            // Bets added by this loop are searched too, so a match id repeated within one read is
            // stored once.
            if (!stored.FindByMatchId(bet.MatchId()))
                stored.Add()->Assign(bet);
        }
        return;
    }
    // A suspended or closed market may answer without the bets it still has.
    const bool keep = !stored.IsEmpty() && read.IsEmpty() && status != QLatin1String("OPEN")
        && voided.trimmed().isEmpty() && !dropped;
    if (!keep)
        stored.Assign(read);
}

// ---------------------------------------------------------------------------
// The market object's bets application

void TReadOnlyMarket::ApplyBetsData(const QString& matched, const QString& unmatched, bool versionChanged,
                                    bool removedChanged, TDateTime matchedSince, const QString& voided)
{
    auto read = TSingleBets::CreateNew();
    const TDateTime latest = FMatchedBetsCache.Decode(matched, true, FMarketId, *read);
    // Takes the write lock on the matched bets itself, so it must run before that lock is taken
    // below.
    const bool dropped = DropRemovedRunnerBets();
    QString status;
    {
        auto info = FMarketInfo.ReadLocked();
        if (info.get())
            status = info->MarketStatus();
    }
    {
        auto bets = FMatchedBets.WriteLocked();
        if (bets.get()) {
            ApplyMatchedBetsRead(*bets, *read, matchedSince, status, voided, dropped);
            UpdateMatchedSince(latest, versionChanged, removedChanged, dropped, matchedSince);
        }
    }
    SetLastRefreshMatchedBets(matched);

    // The list is used again for the unmatched bets, and Decode expects it empty.
    read->Clear();
    FUnmatchedBetsCache.Decode(unmatched, false, FMarketId, *read);
    {
        auto bets = FUnmatchedBets.WriteLocked();
        if (bets.get())
            bets->Assign(*read);
    }
    SetLastRefreshUnmatchedBets(unmatched);
}

bool TReadOnlyMarket::DropRemovedRunnerBets()
{
    const TNonRunners removed = CopyRemovedRunners();
    if (removed.empty())
        return false;
    bool dropped = false;
    auto bets = FMatchedBets.WriteLocked();
    if (!bets.get())
        return false;
    // Backwards, so that a deletion does not shift the bets still to be checked.
    for (int i = bets->Count() - 1; i >= 0; --i) {
        const TSingleBet& bet = (*bets)[i];
        if (FindRemovedRunner(removed, bet.ContenderId(), bet.Handicap())) {
            bets->Delete(i);
            dropped = true;
        }
    }
    return dropped;
}

void TReadOnlyMarket::UpdateMatchedSince(TDateTime latest, bool versionChanged, bool removedChanged,
                                         bool dropped, TDateTime matchedSince)
{
    TMatchedSinceState state{FMatchedSince, FMatchedSinceNextDT, FMatchedSinceNextDTTicks,
                             FMatchedSinceNextDTRefreshCnt};
    const bool fullReads = versionChanged || removedChanged || dropped || EventTypeId() == SoccerEventTypeId;
    AdvanceMatchedSince(state, fullReads, latest, matchedSince, Clock().TickCount());
    FMatchedSince = state.MatchedSince;
    FMatchedSinceNextDT = state.NextDT;
    FMatchedSinceNextDTTicks = state.NextDTTicks;
    FMatchedSinceNextDTRefreshCnt = state.NextDTRefreshCnt;
}

// The header and the matched bets are read inside the selections' write lock.
void TReadOnlyMarket::RecalcSelectionsPL()
{
    auto selections = FSelections.WriteLocked();
    // CalcSelectionsPL works on the list it is given and does not lock the selections in the
    // parts, which are already locked here.
    if (selections.get())
        CalcSelectionsPL(TMarketParts{FMarketInfo, FSelections, FMatchedBets, FUnmatchedBets}, *selections);
}
