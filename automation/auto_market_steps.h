#pragma once

// What the automated market's bookkeeping steps share: tolerant report
// decoding, copies of the market's bets looked up by bet id, and the
// migration clock of bets that cannot be found for a moment.

#include <automation/repeat_keys.h>

#include <model/bet_records.h>
#include <model/bets.h>
#include <model/clock.h>
#include <model/date_time.h>
#include <model/exception.h>
#include <model/thread_holders.h>

#include <QHash>
#include <QSet>
#include <QString>

#include <memory>
#include <vector>

// Report lines that do not decode are skipped: a field that does not
// convert counts as a line that does not decode.
template <typename TReport>
bool TryDecodeReport(bool (*decode)(const QString&, TReport&), const QString& line, TReport& report)
{
    try {
        return decode(line, report);
    } catch (const Exception&) {
        return false;
    }
}
inline bool TryDecodePlaceReport(const QString& line, TPlaceReport& report)
{
    return TryDecodeReport(&DecodePlaceReport, line, report);
}
inline bool TryDecodeCancelReport(const QString& line, TCancelReport& report)
{
    return TryDecodeReport(&DecodeCancelReport, line, report);
}
inline bool TryDecodeReplaceReport(const QString& line, TReplaceReport& report)
{
    return TryDecodeReport(&DecodeReplaceReport, line, report);
}

// To whole cents, ties to the even cent.
double RoundToCents(double value);

// The pair's back bets, or its lay bets.
TExistingBets& SideBets(TTradingPair& pair, TBidType side);
// A new existing bet on that side of the pair, holding one unmatched single
// bet with these values.
TExistingBet* AddExistingBet(TTradingPair& pair, const QString& betRef, qint32 marketId, qint32 selectionId,
                             double handicap, double odds, double stake, TBidType side);

// The single bets of a list by bet id, each id's portions in list order.
class TBetIndex {
public:
    using TPortions = std::vector<const TSingleBet*>;
    explicit TBetIndex(const TSingleBets& bets);
    // None when no single bet has that id.
    const TPortions* Find(const QString& betRef) const;
    bool Contains(const QString& betRef) const { return Find(betRef) != nullptr; }

private:
    QHash<QString, TPortions> FIndex;
};

// Copies of the market's matched and unmatched bets, each taken under its
// holder's lock, with their indexes.
class TBetsSnapshot {
public:
    TBetsSnapshot(TThreadSingleBets& matched, TThreadSingleBets& unmatched);
    TBetsSnapshot(const TBetsSnapshot&) = delete;
    TBetsSnapshot& operator=(const TBetsSnapshot&) = delete;
    // In either list.
    bool Contains(const QString& betRef) const;
    // A bet in the lists that no trading pair or follow-up bet knows, with
    // the shape `sent` was placed with; "" when none (see FindUnknownBet).
    QString FindUnknown(QSet<QString>& known, const TSentBet& sent) const;

private:
    std::unique_ptr<TSingleBets> FMatchedBets;
    std::unique_ptr<TSingleBets> FUnmatchedBets;

public:
    const TBetIndex Matched;
    const TBetIndex Unmatched;
};

// A bet that neither list shows is given this long, measured from when it
// went missing to the end of the previous bets hook, before it is dropped.
inline constexpr int MigrationLimitSecs = 7;
inline constexpr int MigrationPauseMs = 10;

// One look at a bet (an existing bet of a pair or a follow-up bet) that
// cannot be found as expected: the first look starts its migration clock; a
// later one answers true once the limit has passed, and otherwise pauses
// the hook briefly.
template <typename TBet>
bool MigrationExpired(TBet& bet, TDateTime lastHookEnd)
{
    if (!bet.InMigration()) {
        bet.SetInMigration(true);
        bet.SetMigrationStartTime(Clock().Now());
        return false;
    }
    if (lastHookEnd - bet.MigrationStartTime() > MigrationLimitSecs * OneSecond)
        return true;
    // The bet may be on its way between the exchange's lists.
    Clock().Sleep(MigrationPauseMs);
    return false;
}
