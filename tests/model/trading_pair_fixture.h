#pragma once

#include <model/trading_pair.h>

#include <vector>

// One bet of a pair, as the pair and stop-loss tests build them.
struct TBetDraft {
    TBidType side;
    double odds;
    double stake;
    bool matched;
};

// Adds one existing bet per draft (selection 47, market 1) on the side the draft
// names, with bet ids counting up from 500.
void AddBets(TTradingPair& pair, const std::vector<TBetDraft>& bets);
