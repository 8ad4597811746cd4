/*
 * Calculates the single back or lay bet that moves a runner's win and lose results to a chosen
 * ratio, and places the popup window for it. CalcAdvGreenUpBet picks the side, then the price,
 * solves for the stake, rounds it, and derives the new outcomes from the rounded stake. An empty
 * result means there is no bet to offer.
 */
#include "adv_green_up.h"

#include <market/green_up.h>
#include <model/betting_math.h>
#include <model/contender.h>

#include <cmath>

namespace {

// A lay lowers the win result and raises the lose result; a back does the reverse. With 30 and 10
// at ratio 50 the win share is 75, so a lay is needed. With -30 and -10 the share is also 75 but
// stands for loss, so the comparison flips and a back is chosen.
std::optional<TBidType> ChooseSide(double win, double lose, int ratio)
{
    if ((win >= 0 && lose < 0) || (win > 0 && lose <= 0))
        return btLay;
    if ((win < 0 && lose >= 0) || (win <= 0 && lose > 0))
        return btBack;
    if (win == 0 && lose == 0)
        return std::nullopt;
    // Both on one side of zero: the win outcome's current share decides
    // which way the result has to move.
    const double share = win * 100 / (win + lose);
    if (!std::isfinite(share))
        return std::nullopt;
    if (win >= 0 && lose >= 0)
        return share <= ratio ? btBack : btLay;
    return share <= ratio ? btLay : btBack;
}

// Whole cents: a figure within a thousandth of a cent is taken as exact,
// otherwise a lay is rounded down and a back up so the split is never
// overshot on the side the bet adds to.
double StakeInCents(double stake, TBidType side)
{
    const double cents = stake * 100;
    const double nearest = std::round(cents);
    // Without this tolerance, a back of 1234.0000001 cents would be rounded up to 12.35 instead of
    // 12.34.
    if (std::fabs(cents - nearest) < 0.001)
        return nearest / 100;
    return (side == btLay ? std::floor(cents) : std::ceil(cents)) / 100;
}

double Cents(double amount)
{
    return std::round(amount * 100) / 100;
}

} // namespace

int AdvGreenUpRowRatio(int row, int rowCount)
{
    if (rowCount < 2)
        return 0;
    // The step is a whole number, so the last row can fall short of 100: four rows give 0, 33, 66
    // and 99.
    return row * (100 / (rowCount - 1));
}

std::optional<TAdvGreenUpBet> CalcAdvGreenUpBet(const TAdvGreenUpInput& input, int ratio)
{
    const double win = input.WinPL;
    const double place = input.PlacePL;
    const double lose = input.LosePL;
    if (!std::isfinite(win) || !std::isfinite(lose) || !std::isfinite(place) || ratio < 0
        || ratio > 100)
        return std::nullopt;

    TContender scratch;
    if (input.BestBack > 1)
        scratch.SetBackAmount(input.BestBack, 10);
    if (input.BestLay > 1)
        scratch.SetLayAmount(input.BestLay, 10);
    const double layPrice = GetGreenUpOdds(input.PriceKind, input.AsianHandicap, scratch, btLay);
    const double backPrice = GetGreenUpOdds(input.PriceKind, input.AsianHandicap, scratch, btBack);

    const auto side = ChooseSide(win, lose, ratio);
    if (!side)
        return std::nullopt;

    const bool eachWay = input.EachWayDivisor > 0;
    double price = *side == btLay ? layPrice : backPrice;
    // A fixed price may only improve on the market: a lay at or below the lay price, a back at or
    // above the back price.
    if (!eachWay && input.FixedPrice >= 1) {
        if ((*side == btLay && input.FixedPrice > layPrice)
            || (*side == btBack && input.FixedPrice < backPrice))
            return std::nullopt;
        price = input.FixedPrice;
    }
    // Written as a negation so that NaN is refused too.
    if (!(price > 1) || !std::isfinite(price))
        return std::nullopt;

    const double v = ratio;
    const double b = 100 - v;
    const double placePrice = eachWay ? (price - 1) / input.EachWayDivisor + 1 : 0;
    // Solves b * (win - s * (price - 1)) = v * (lose + s) for s. With win 30, lose 0, price 3 and
    // ratio 50, that is 1500 / 150 = 10, leaving 10 on both outcomes. Each way stakes s twice,
    // hence 2 * v.
    const double divisor = eachWay ? (price + placePrice - 2) * b + 2 * v : (price - 1) * b + v;
    double exact = (b * win - v * lose) / divisor;
    if (*side == btBack)
        exact = -exact;
    if (!std::isfinite(exact))
        return std::nullopt;

    TAdvGreenUpBet bet;
    bet.Side = *side;
    bet.Price = price;
    bet.Stake = StakeInCents(exact, *side);
    const double s = bet.Stake;
    const double sign = *side == btLay ? -1 : 1;
    if (eachWay) {
        bet.NewWinPL = win + sign * (s * (price - 1) + s * (placePrice - 1));
        // When placed, the place part wins and the win part loses its stake.
        bet.NewPlacePL = place + sign * (s * (placePrice - 1) - s);
        bet.NewLosePL = lose - sign * 2 * s;
    } else {
        bet.NewWinPL = win + sign * s * (price - 1);
        bet.NewLosePL = lose - sign * s;
    }
    for (double* outcome : {&bet.NewWinPL, &bet.NewPlacePL, &bet.NewLosePL}) {
        // Commission is taken per outcome before rounding to cents.
        if (input.NetPL)
            *outcome -= CalcCommission(*outcome, input.CommissionPercent, input.DiscountPercent);
        if (!std::isfinite(*outcome))
            return std::nullopt;
        *outcome = Cents(*outcome);
    }
    if (!eachWay)
        bet.NewPlacePL = 0;
    return bet;
}

QPoint AdvGreenUpWindowPos(QPoint point, QSize size, const QRect& workArea)
{
    QPoint pos = point;
    // Uses top plus height because QRect::bottom() is one less; a window ending exactly on the
    // edge stays put.
    if (point.y() + size.height() > workArea.top() + workArea.height())
        pos.ry() -= size.height();
    if (point.x() + size.width() > workArea.left() + workArea.width())
        pos.rx() -= size.width();
    return pos;
}
