#pragma once

#include <model/trading_types.h>

#include <QString>
#include <QtGlobal>

class TAutoMarket;
class TExistingBet;
class TTradingPair;
class TTradingPairs;

// What the trade commands of the market view work out: the bet that closes
// a trading pair, and the pending offset and stop-loss orders attached to a
// single bet. The functions that take the automated market take its holders'
// locks themselves (pairs, then pending bets); the others read what they are
// given. User-interface thread.

// ---- Closing a pair --------------------------------------------------------

// Whether any single bet of the pair's backs or lays is matched / unmatched.
bool PairAnyMatched(const TTradingPair& pair);
bool PairAnyUnmatched(const TTradingPair& pair);
// The stake that closes the pair with a lay: matched backs minus matched
// lays; with a back the reverse. In whole cents (halves to even) when
// positive, else 0.
double GetPairLayCloseStake(const TTradingPair& pair);
double GetPairBackCloseStake(const TTradingPair& pair);
// Cancel records of every unmatched single bet, backs first (CR LF joined).
QString PairUnmatchedCancelText(const TTradingPair& pair);

// The bet that takes a pair's position out at the runner's prices (0: no
// price on that side).
struct TCloseTradeBet {
    TBidType Side = btBack;
    double Price = 0;
    double Stake = 0;
};
// False when the pair has no side to close on. A lay goes one tick above the
// best back (the best lay without a back price); a back one tick below the
// best lay (the best back without a lay price).
bool CloseTradeBet(const TTradingPair& pair, double bestBack, double bestLay, TCloseTradeBet& bet);

// ---- The bet an order is attached to ---------------------------------------

// One selected row of the unmatched or matched bet list.
struct TTradeBetRow {
    qint32 SelectionId = 0;
    double Handicap = 0;
    QString BetRef;
    double Price = 0;
    double Stake = 0;
    TBidType Side = btBack;
};

// The first pair whose bets of `side` hold an existing bet with that
// reference; false, both none, without one.
bool FindPairOfBet(const TTradingPairs& pairs, TBidType side, const QString& betRef, TExistingBet*& bet,
                   TTradingPair*& pair);
// A pending bet of the market follows this bet already.
bool HasPendingOffsetBet(TAutoMarket& market, TBidType side, const QString& betRef);
// The pair holding the bet has no bet of the other side (true without one).
bool IsBetAloneInPair(TAutoMarket& market, TBidType side, const QString& betRef);
// The pair holding the bet has a stop loss already (false without one).
bool HasPendingStopLoss(TAutoMarket& market, TBidType side, const QString& betRef);

// The matched and unmatched stakes of the bet reference together.
double TotalBetStake(TAutoMarket& market, const QString& betRef);

// ---- Pending offset bet ----------------------------------------------------

// The offset bet as a place record: the other side, `offsetTicks` away from
// the bet's price toward a profit; its stake the bet's total stake, or with
// `smartBets` the stake that balances the bet.
QString PendingOffsetRecord(const TTradeBetRow& row, double totalStake, int offsetTicks, bool smartBets,
                            TBetPersistence persistence);
// Adds the confirmed record as a pending bet following the row's bet, with
// the pair and existing bet that hold that bet when the market has none yet.
// A record that does not decode, or a bet that meanwhile got an offset bet
// or an opposite bet, adds nothing at all: false.
bool AddPendingOffsetBet(TAutoMarket& market, const TTradeBetRow& row, double totalStake,
                         const QString& confirmedRecord);

// ---- Pending stop loss -----------------------------------------------------

// The trading panel's stop-loss settings.
struct TStopLossSettings {
    int Safety = 0;      // trigger distance in ticks, also the trailing threshold
    int PlaceStopAt = 0; // price distance in ticks
    bool Trailing = false;
    bool SmartBets = false;
    TBetPersistence Persistence = bpNone;
};

// The stop loss of a bet is on the other side: a lay above a back bet's
// price, a back below a lay bet's price.
void StopLossPrices(TBidType betSide, double price, int safety, int placeStopAt, double& triggerAt,
                    double& stopPrice);
// The stop-loss record for the row's bet (market and exchange of the grid).
QString PendingStopLossRecord(qint32 marketId, qint32 exchangeId, const TTradeBetRow& row,
                              const TStopLossSettings& settings);
// A stop loss would have a stake: built on a copy of the pair holding the
// bet, from its first single bet's price. True without a pair.
bool CanAddPendingStopLoss(TAutoMarket& market, TBidType side, const QString& betRef,
                           const TStopLossSettings& settings);
// The normal and hedged stakes of the record's stop loss on a copy of the
// bet's pair (a new pair with the row's bet when none holds it); both 0 for
// a record that does not parse.
void PendingStopLossStakes(TAutoMarket& market, const TTradeBetRow& row, const QString& record, double& normal,
                           double& hedged);
// Adds the confirmed record as the stop loss of the pair holding the row's
// bet, with that pair and existing bet when the market has none yet. A record
// that does not parse, or a pair that meanwhile got a stop loss, adds
// nothing at all: false.
bool AddPendingStopLoss(TAutoMarket& market, const TTradeBetRow& row, const QString& confirmedText);
