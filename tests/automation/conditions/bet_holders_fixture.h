#pragma once

#include <tests/automation/auto_market_fixture.h>

#include <model/trading_types.h>

#include <QString>

#include <memory>

// Bets of every kind an automated market holds, put straight into its
// holders: single bets (matched and unmatched parts), follow-up bets waiting
// for their opening bet, trades with their stop-loss orders, and stop-loss
// orders guarding single bets.

// An open odds market of runners 11, 12, ... with back and lay prices.
std::shared_ptr<TScriptedAutoMarket> MakeBetsMarket(int runnerCount, qint32 marketId = 600);

void AddSingleBet(TThreadSingleBets& holder, const QString& betRef, qint32 selectionId, TBidType side,
    double price, double stake, TBetCategory category = bcE, double handicap = 0);
void AddPendingBet(TAutoMarket& market, qint32 selectionId, TBidType side, double price, double stake = 5);
// A trade on the selection whose opening bet (back for tkBackLay, lay for
// tkLayBack; both for tkBoth) has one single bet at `openingPrice`, with
// `stopLosses` stop-loss orders triggered at `triggerAt`.
void AddTrade(TAutoMarket& market, qint32 selectionId, TTradeKind kind, double openingPrice, int stopLosses = 0,
    double triggerAt = 2.0, const QString& betRef = QStringLiteral("900"));
void AddSingleStopLoss(TAutoMarket& market, qint32 selectionId, TBidType side, double triggerAt);
