#pragma once

#include <model/trading_types.h>

#include <QString>
#include <QtGlobal>

// The automatic stop-loss requests of the automated market own these records
// in their lists. The pair and the stop-loss order belong to the market and
// may be freed while a request runs, so the records name them by their
// identities (`Id()`), never by address: a completion finds them again under
// the holder's lock, or learns that they have gone.

// One unmatched bet of a pair that an automatic stop loss cancels before it
// places its closing bet.
struct TCancelBetInfo {
    // The pair's Id().
    quint64 FPair = 0;
    QString BetRefId;
    qint32 ContenderId = 0;
    double Handicap = 0;
    double Odds = 0;
    double Stake = 0;
    TBidType BidType = btBack;
};

// One closing bet of an automatic stop loss.
struct TSLBetInfo {
    // The pair's Id() and the stop-loss order's Id().
    quint64 FPair = 0;
    quint64 FPendingStopLossBet = 0;
    qint32 ContenderId = 0;
    double Handicap = 0;
    double Odds = 0;
    double Stake = 0;
    TBidType BidType = btBack;
};
