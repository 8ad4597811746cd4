#pragma once

#include <model/trading_types.h>

#include <QtGlobal>

#include <map>
#include <memory>
#include <vector>

class TContender;

// One bet a dialog proposes, shown on the grid as if it were matched.
struct TWhatIfBet {
    qint32 SelectionId = 0;
    double Odds = 0;
    double Stake = 0;
    TBidType BidType = btBack;
};

// How a selection's profit and loss would change with the proposed bets.
// A win market fills WhatIfValue; a place market the win and lose values.
class TWhatIfInfo {
public:
    virtual ~TWhatIfInfo() = default;
    qint32 SelectionId = 0;
    double WhatIfValue = 0;
    double WhatIfWinValue = 0;
    double WhatIfLoseValue = 0;
};

// The result in an each-way market: the change if the runner is placed too.
class TWhatIfInfoEW : public TWhatIfInfo {
public:
    double WhatIfPlaceValue = 0;
};

using TWhatIfBets = std::vector<TWhatIfBet>;
// At most one result per selection id: handicaps are not part of the key.
using TWhatIfResults = std::map<qint32, std::unique_ptr<TWhatIfInfo>>;

// The results of the proposed bets over the grid's rows. An each-way divisor
// above 0 prices every bet as each-way. In a place market a bet counts only
// for its own selection (a row with handicap 0), a bet on a selection not in
// the grid is ignored; in a win market every selection of the rows gets the
// bet's win or lose value, once per selection id however many rows share it.
TWhatIfResults CalcWhatIfResults(const std::vector<std::unique_ptr<TContender>>& rows,
    const TWhatIfBets& bets, bool placeMarket, double eachWayDivisor);

// The runner's profit and loss after the proposed bets, gross of commission,
// as GetWhatIfPL gives them; false when there is no result for it.
struct TWhatIfPL {
    double FuturePL = 0;
    double FuturePLIfWin = 0;
    double FuturePLIfPlace = 0;
    double FuturePLIfLose = 0;
};
bool CalcWhatIfPL(
    const TWhatIfResults& results, const TContender& runner, bool placeMarket, TWhatIfPL& pl);
