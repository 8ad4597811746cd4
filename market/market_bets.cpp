#include <market/market_bets.h>

#include <model/bet_records.h>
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
    if (latest < 1)
        return;
    if (state.NextDT > 1) {
        ++state.NextDTRefreshCnt;
        if (state.NextDTRefreshCnt < MatchedSinceApplications
            || GetTickDiff(tickCount, state.NextDTTicks) < MatchedSinceDelayMs)
            return;
        state.MatchedSince = state.NextDT;
        state.NextDT = 0;
        state.NextDTTicks = 0;
        state.NextDTRefreshCnt = 0;
        return;
    }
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

void ApplyMatchedBetsRead(TSingleBets& stored, const TSingleBets& read, TDateTime matchedSince,
                          const QString& status, const QString& voided, bool dropped)
{
    if (matchedSince > 1) {
        for (int i = 0; i < read.Count(); ++i) {
            const TSingleBet& bet = read[i];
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
