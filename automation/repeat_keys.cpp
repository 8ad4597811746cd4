/*
 * Remembers, per item id, the key and the shape of the last bet request, so that an unchanged
 * repeat of a failed request goes out under the same key. KeyFor opens or renews an entry, Failed
 * marks it, and Done or Retain removes it. FindUnknownBet searches the bets lists for a bet of a
 * given shape. One mutex guards the entries together with the count of failed ones, which has to
 * follow each change of a Failed flag.
 */
#include <automation/repeat_keys.h>

#include <model/betting_math.h>

#include <QRandomGenerator>

#include <atomic>
#include <map>

bool TSentBet::operator==(const TSentBet& other) const
{
    return SelectionId == other.SelectionId && Side == other.Side && CompareDouble(Handicap, other.Handicap) == 0
        && CompareDouble(Odds, other.Odds) == 0 && CompareDouble(Stake, other.Stake) == 0;
}

// Shifting by 8 leaves 56 random bits, at most 11 digits in base 36. With "sk.", the dot and at
// most 13 digits of the 64-bit counter a key has 28 characters at most.
QString NewCustomerRef()
{
    // A random prefix per run: keys of an earlier run may still be held by
    // the exchange for a minute.
    static const QString run = QString::number(QRandomGenerator::global()->generate64() >> 8, 36);
    static std::atomic<quint64> next{0};
    return QStringLiteral("sk.") + run + QLatin1Char('.') + QString::number(next.fetch_add(1) + 1, 36);
}

QString TRepeatKeys::KeyFor(quint64 id, const TSentBet& bet, const QString& fresh)
{
    std::lock_guard<std::mutex> lock(FLock);
    TEntry& entry = FEntries[id];
    if (entry.Failed)
        --FFailedCount;
    // The old key survives only for a failed entry whose bet is unchanged. A repeat at other odds
    // or another stake is a different request and takes `fresh`.
    if (entry.Key.isEmpty() || !entry.Failed || !(entry.Sent == bet))
        entry.Key = fresh;
    entry.Sent = bet;
    entry.Failed = false;
    return entry.Key;
}

void TRepeatKeys::Failed(const QList<quint64>& ids, TDateTime at)
{
    std::lock_guard<std::mutex> lock(FLock);
    for (const quint64 id : ids) {
        const auto found = FEntries.find(id);
        if (found == FEntries.end())
            continue;
        // Counted on the change of state, so an id reported twice counts once; its time still
        // moves to the later report.
        if (!found->Failed)
            ++FFailedCount;
        found->Failed = true;
        found->FailedAt = at;
    }
}

void TRepeatKeys::Done(quint64 id)
{
    std::lock_guard<std::mutex> lock(FLock);
    const auto found = FEntries.find(id);
    if (found == FEntries.end())
        return;
    if (found->Failed)
        --FFailedCount;
    FEntries.erase(found);
}

bool TRepeatKeys::FailedAttempt(quint64 id, TSentBet& sent, TDateTime& at) const
{
    std::lock_guard<std::mutex> lock(FLock);
    const auto found = FEntries.constFind(id);
    if (found == FEntries.constEnd() || !found->Failed)
        return false;
    // Reached only for a failed entry; on false both output arguments keep what the caller had in
    // them.
    sent = found->Sent;
    at = found->FailedAt;
    return true;
}

bool TRepeatKeys::AnyFailed() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FFailedCount > 0;
}

void TRepeatKeys::Retain(const QSet<quint64>& live)
{
    std::lock_guard<std::mutex> lock(FLock);
    for (auto it = FEntries.begin(); it != FEntries.end();) {
        if (live.contains(it.key())) {
            ++it;
            continue;
        }
        if (it->Failed)
            --FFailedCount;
        // erase returns the next entry, so the iterator is not advanced here.
        it = FEntries.erase(it);
    }
}

QString FindUnknownBet(const TSingleBets& matched, const TSingleBets& unmatched, QSet<QString>& known,
                       const TSentBet& sent)
{
    struct TShape {
        const TSingleBet* First = nullptr;
        double Size = 0;
        bool Same = true;
    };
    std::map<QString, TShape> bets;
    for (const TSingleBets* list : {&matched, &unmatched}) {
        for (int i = 0; i < list->Count(); ++i) {
            const TSingleBet& bet = (*list)[i];
            if (bet.BetRefId().isEmpty() || known.contains(bet.BetRefId()))
                continue;
            // Portions of one bet share a reference id and are summed: 6 matched and 4 unmatched
            // make a bet of 10. One portion that differs rules out the whole bet.
            TShape& shape = bets[bet.BetRefId()];
            if (!shape.First)
                shape.First = &bet;
            shape.Size += bet.Stake();
            // A matched portion may carry a better price than the bet's own;
            // the unmatched rest carries the bet's.
            shape.Same = shape.Same && bet.ContenderId() == sent.SelectionId && bet.BidType() == sent.Side
                && CompareDouble(bet.Handicap(), sent.Handicap) == 0
                && (bet.Matched() || CompareDouble(bet.Odds(), sent.Odds) == 0);
        }
    }
    for (const auto& [betRef, shape] : bets) {
        if (shape.Same && CompareDouble(shape.Size, sent.Stake) == 0) {
            // Marking the id as known lets a second item with an identical bet find a different
            // one instead of claiming this one too.
            known.insert(betRef);
            return betRef;
        }
    }
    return {};
}
