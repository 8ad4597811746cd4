/*
 * Turns bet drafts into bets on the pair's back or lay side.
 */
#include "trading_pair_fixture.h"

#include <QString>

void AddBets(TTradingPair& pair, const std::vector<TBetDraft>& bets)
{
    // Both sides share this numbering, and each call restarts it.
    int ref = 500;
    for (const TBetDraft& b : bets) {
        TExistingBets& side = b.side == btBack ? pair.BackBets() : pair.LayBets();
        AddSingleBet(*side.Add(), QString::number(ref++), b.matched, 1, 47, 0, b.odds, b.stake,
                     b.side);
    }
}
