#pragma once

#include <model/bets.h>
#include <model/date_time.h>

#include <QString>

#include <mutex>

// The pieces of a market's bets application that work on plain collections.
//
// Polled reads ask for matched bets incrementally, only those matched since a
// point in time, once that point has proved stable: a candidate point must
// survive three applications and five seconds before reads use it. A version
// change, a change of the removed runners, the removal of a removed runner's
// bet, or a soccer market brings the market back to full reads.

// How long, and for how many applications, a candidate point must last.
constexpr int MatchedSinceApplications = 3;
constexpr quint32 MatchedSinceDelayMs = 5000;

// The incremental-read state of a market.
struct TMatchedSinceState {
    // The point passed to the exchange; 0: full reads.
    TDateTime MatchedSince = 0;
    // A candidate point; 0 when none.
    TDateTime NextDT = 0;
    // Millisecond tick count when the candidate was set.
    quint32 NextDTTicks = 0;
    // Applications since the candidate was set.
    qint32 NextDTRefreshCnt = 0;
};

// One step of the state after a bets application. `backToFullReads`: the
// read brought a version or removed-runner change, dropped a removed runner's
// bet, or the market is a soccer market. `latest`: the latest matched date of
// the read (0 when none); `matchedSince`: the point the read used;
// `tickCount`: the millisecond tick count now (wrapping at 2^32).
void AdvanceMatchedSince(TMatchedSinceState& state, bool backToFullReads, TDateTime latest,
                         TDateTime matchedSince, quint32 tickCount);

// Appends a bet for every line of a bets text that decodes (matched flag and
// market number set); returns the latest matched date among them, 0 when
// none. A line with a field that does not convert raises EConvertError.
TDateTime DecodeSingleBets(const QString& text, bool matched, qint32 marketId, TSingleBets& bets);

// The bets of the last text decoded, so that the same text read again is not
// decoded again: a polled market gets the same bets texts on most reads, and
// reading the dates of a bet line is costly. Any thread may use it.
class TBetsTextCache {
public:
    TBetsTextCache() = default;
    TBetsTextCache(const TBetsTextCache&) = delete;
    TBetsTextCache& operator=(const TBetsTextCache&) = delete;

    // As DecodeSingleBets into the empty `bets`. A text that does not decode
    // raises and leaves the cache as it was.
    TDateTime Decode(const QString& text, bool matched, qint32 marketId, TSingleBets& bets);

private:
    std::mutex FLock; // innermost: nothing else is locked while it is held
    bool FValid = false;
    QString FText;
    bool FMatched = false;
    qint32 FMarketId = 0;
    TSingleBets FBets;
    TDateTime FLatest = 0;
};

// Applies the matched bets of a read to the stored ones. An incremental read
// (`matchedSince` above 1) appends the bets whose match id is new and removes
// nothing. A full read replaces the stored bets, except that a market whose
// `status` is not "OPEN" keeps its stored bets when the read returned none,
// reported no voided bets and no removed runner's bet was `dropped`.
void ApplyMatchedBetsRead(TSingleBets& stored, const TSingleBets& read, TDateTime matchedSince,
                          const QString& status, const QString& voided, bool dropped);
