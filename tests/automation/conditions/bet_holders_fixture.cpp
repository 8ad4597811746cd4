/*
 * Builds an open odds market and puts bets, trades and stop-loss orders straight into its holders,
 * without any place request. A test makes the market first and then adds entries with the runner
 * ids the market was given, counting up from 11. Each helper takes write access to one holder and
 * keeps it until it returns, so other threads do not see a half-filled entry. No helper looks for
 * an existing entry, so repeating a bet reference adds another part of the same bet.
 */
#include "bet_holders_fixture.h"

#include <model/bets.h>
#include <model/market_info.h>
#include <model/stop_loss_bets.h>
#include <model/trading_pair.h>

std::shared_ptr<TScriptedAutoMarket> MakeBetsMarket(int runnerCount, qint32 marketId)
{
    auto market = std::make_shared<TScriptedAutoMarket>(1, marketId);
    market->SetHeader(QStringLiteral("OPEN"), 0, true);
    {
        auto info = market->MarketInfo().WriteLocked();
        info->SetBettingType(mtOdds);
        info->SetNumberOfWinners(1);
        info->SetEventTypeId(1);
        info->SetEventId(700);
    }
    // Prices rise by 1 per runner: runner 11 gets 2.0 to back and 2.02 to lay, runner 12 gets 3.0
    // and 3.02.
    for (int i = 0; i < runnerCount; ++i)
        market->AddSelection(11 + i, 0, 2.0 + i, 2.02 + i);
    return market;
}

void AddSingleBet(TThreadSingleBets& holder, const QString& betRef, qint32 selectionId, TBidType side,
    double price, double stake, TBetCategory category, double handicap)
{
    auto bets = holder.WriteLocked();
    TSingleBet* bet = bets->Add();
    bet->SetBetRefId(betRef);
    bet->SetContenderId(selectionId);
    bet->SetHandicap(handicap);
    bet->SetBidType(side);
    bet->SetOdds(price);
    bet->SetStake(stake);
    bet->SetBetCategory(category);
}

void AddPendingBet(TAutoMarket& market, qint32 selectionId, TBidType side, double price, double stake)
{
    auto pending = market.PendingBets().WriteLocked();
    TPendingBet* bet = pending->Add();
    bet->SetContenderId(selectionId);
    bet->SetBidType(side);
    bet->SetOdds(price);
    bet->SetStake(stake);
}

void AddTrade(TAutoMarket& market, qint32 selectionId, TTradeKind kind, double openingPrice, int stopLosses,
    double triggerAt, const QString& betRef)
{
    auto pairs = market.TradingPairs().WriteLocked();
    TTradingPair* pair = pairs->Add();
    pair->SetTradeKind(kind);
    // Adds an opening bet on one side and gives it one single bet, which is what makes the trade
    // count as opened.
    const auto open = [&](TExistingBets& bets, TBidType side) {
        TSingleBet* single = bets.Add()->SingleBets().Add();
        single->SetBetRefId(betRef);
        single->SetContenderId(selectionId);
        single->SetBidType(side);
        single->SetOdds(openingPrice);
        single->SetStake(5);
    };
    // For tkBoth this condition and the next both hold, so the two opening bets share one
    // reference and price.
    if (kind == tkBackLay || kind == tkBoth)
        open(pair->BackBets(), btBack);
    if (kind == tkLayBack || kind == tkBoth)
        open(pair->LayBets(), btLay);
    for (int i = 0; i < stopLosses; ++i) {
        TPendingStopLossBet* order = pair->PendingStopLossBets().Add();
        order->SetSelectionId(selectionId);
        // A stop loss closes the trade, so it takes the side opposite the opening bet. Trades of
        // kind tkBoth get lay orders.
        order->SetBetType(kind == tkLayBack ? btBack : btLay);
        order->SetTriggerAt(triggerAt);
        // The odds repeat the opening price while the trigger is separate, so a test can tell
        // which of the two a filter uses.
        order->SetOdds(openingPrice);
    }
}

void AddSingleStopLoss(TAutoMarket& market, qint32 selectionId, TBidType side, double triggerAt)
{
    auto orders = market.PendingSingleStopLosses().WriteLocked();
    TPendingSingleStopLossBet* order = orders->Add();
    order->SetSelectionId(selectionId);
    order->SetBetType(side);
    order->SetTriggerAt(triggerAt);
    order->SetStake(5);
}
