#pragma once

#include <model/trading_types.h>

#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

// Advanced greening up: one bet that splits a runner's result between its
// win and lose outcomes in the ratio v : (100 - v) instead of evenly.

// What the new bet of a ratio is worked out from.
struct TAdvGreenUpInput {
    // The runner's current profit or loss if it wins, is placed (each-way
    // only), loses.
    double WinPL = 0;
    double PlacePL = 0;
    double LosePL = 0;
    // The runner's best back and best lay prices, 0 when missing.
    double BestBack = 0;
    double BestLay = 0;
    // A price to use instead of the green-up price, 0 for none; honoured in
    // plain markets only.
    double FixedPrice = 0;
    TGreeningUpPrice PriceKind = gpAvailable;
    bool AsianHandicap = false;
    // Above 0 in an each-way market: the bet is a win part and a place part.
    double EachWayDivisor = 0;
    // Outcomes net of commission (positive amounts only).
    bool NetPL = false;
    double CommissionPercent = 0;
    double DiscountPercent = 0;
};

struct TAdvGreenUpBet {
    TBidType Side = btBack;
    double Price = 0;
    // Whole cents; a stake of 0 places nothing.
    double Stake = 0;
    double NewWinPL = 0;
    double NewPlacePL = 0;
    double NewLosePL = 0;
};

// The ratio of preset row `row` of `rowCount`: 0, 25, 50, 75, 100 for five.
int AdvGreenUpRowRatio(int row, int rowCount);

// The bet that leaves the win and lose outcomes in the ratio
// `ratio` : (100 - ratio); none when nothing is at stake, no price can be
// had, the fixed price is worse than the market's or any figure is not finite.
std::optional<TAdvGreenUpBet> CalcAdvGreenUpBet(const TAdvGreenUpInput& input, int ratio);

// Where a window of `size` dropped down at screen point `point` goes: at the
// point, or above it when it would reach below the work area, or left of it
// when it would reach past the work area's right edge.
QPoint AdvGreenUpWindowPos(QPoint point, QSize size, const QRect& workArea);
