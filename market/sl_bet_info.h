#pragma once

#include <model/trading_types.h>

#include <QtGlobal>

class TTradingPair;
class TPendingStopLossBet;

// One automatic stop-loss bet of the automated market: which pair it closes,
// the stop-loss order that triggered it and the bet itself. The automatic
// stop-loss requests own the records in their lists; the pair and the order
// belong to the market.
struct TSLBetInfo {
    TTradingPair* FPair = nullptr;
    TPendingStopLossBet* FPendingStopLossBet = nullptr;
    qint32 ContenderId = 0;
    double Handicap = 0;
    double Odds = 0;
    double Stake = 0;
    TBidType BidType = btBack;
};
