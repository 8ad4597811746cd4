/*
 * Puts test data straight into a market's header, selection and bet holders, so that calculations
 * can run without a market object. Each write takes the write lock of the holder concerned and
 * gives it up when the method ends. Nothing is cross-checked here: a bet may name a selection that
 * was never added.
 */
#include "market_parts_fixture.h"

#include <model/bets.h>

#include <memory>

void TTestMarketParts::ChangeHeader(const std::function<void(TMarketInfo&)>& change)
{
    // The write lock is held while change runs, so change should work on the header it is given
    // and not lock FMarketInfo again.
    auto info = FMarketInfo.WriteLocked();
    change(*info);
}

void TTestMarketParts::SetOddsMarket(int numberOfWinners, double baseRate, bool discountAllowed,
                                     double eachWayDivisor)
{
    ChangeHeader([&](TMarketInfo& info) {
        info.SetBettingType(mtOdds);
        info.SetNumberOfWinners(numberOfWinners);
        info.SetMarketBaseRate(baseRate);
        info.SetDiscountAllowed(discountAllowed);
        info.SetEachWayDivisor(eachWayDivisor);
    });
}

TContender* TTestMarketParts::AddSelection(qint32 id, double handicap, TRunnerStatus status,
                                           const QString& name)
{
    auto selection = std::make_unique<TContender>();
    selection->SetContenderId(id);
    selection->SetHandicap(handicap);
    selection->SetStatus(status);
    selection->SetContenderName(name.isEmpty() ? QStringLiteral("Runner %1").arg(id) : name);
    // The pointer is taken before the move empties the unique_ptr. The list owns the contender, so
    // the pointer is valid only while the contender stays in it.
    TContender* result = selection.get();
    auto selections = FSelections.WriteLocked();
    selections->push_back(std::move(selection));
    return result;
}

namespace {

void AddBet(TThreadSingleBets& holder, bool matched, qint32 selectionId, TBidType side, double odds,
            double stake, double handicap)
{
    auto bets = holder.WriteLocked();
    TSingleBet* bet = bets->Add();
    // The count already includes the new bet, so the first matched bet gets 1001 and the first
    // unmatched one 2001.
    bet->SetBetRefId(QString::number(bets->Count() + (matched ? 1000 : 2000)));
    bet->SetMatched(matched);
    bet->SetMarketId(123456);
    bet->SetContenderId(selectionId);
    bet->SetBidType(side);
    bet->SetOdds(odds);
    bet->SetStake(stake);
    bet->SetHandicap(handicap);
}

} // namespace

void TTestMarketParts::AddMatchedBet(qint32 selectionId, TBidType side, double odds, double stake,
                                     double handicap)
{
    AddBet(FMatchedBets, true, selectionId, side, odds, stake, handicap);
}

void TTestMarketParts::AddUnmatchedBet(qint32 selectionId, TBidType side, double odds,
                                       double stake, double handicap)
{
    AddBet(FUnmatchedBets, false, selectionId, side, odds, stake, handicap);
}
