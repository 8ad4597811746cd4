#pragma once

#include <market/market_helpers.h>
#include <model/market_info.h>
#include <model/thread_holders.h>

#include <functional>

// A market's holders standing on their own, filled by the tests through the
// same locks the market object uses.
class TTestMarketParts {
public:
    TTestMarketParts() = default;
    TTestMarketParts(const TTestMarketParts&) = delete;
    TTestMarketParts& operator=(const TTestMarketParts&) = delete;

    TMarketParts Parts() { return {FMarketInfo, FSelections, FMatchedBets, FUnmatchedBets}; }

    void ChangeHeader(const std::function<void(TMarketInfo&)>& change);
    // An odds market with this number of winners, commission rate and
    // discount rule.
    void SetOddsMarket(int numberOfWinners, double baseRate = 5, bool discountAllowed = false,
                       double eachWayDivisor = 0);
    TContender* AddSelection(qint32 id, double handicap = 0, TRunnerStatus status = rsActive,
                             const QString& name = {});
    void AddMatchedBet(qint32 selectionId, TBidType side, double odds, double stake,
                       double handicap = 0);
    void AddUnmatchedBet(qint32 selectionId, TBidType side, double odds, double stake,
                         double handicap = 0);

    TThreadMarketInfo FMarketInfo;
    TThreadSelections FSelections;
    TThreadSingleBets FMatchedBets;
    TThreadSingleBets FUnmatchedBets;
};

// A bet for a table of cases.
struct TTestBet {
    qint32 SelectionId;
    TBidType Side;
    double Odds;
    double Stake;
    double Handicap = 0;
};
