/*
 * Turns the state of a ladder into values to draw or act on, with no window and no stored state.
 * The functions stand apart from one another, and each works from its arguments alone. Where there
 * is nothing to show they return false, an empty text or no value, and callers must test for that
 * before using any output parameter. Prices move in ticks through the betting maths helpers, and
 * hedging stakes come from the green-up helpers.
 */
#include "ladder_rules.h"

#include <market/green_up.h>
#include <model/betting_math.h>

#include <array>
#include <cmath>

QString LadderRaceCardText(const QString& saddleCloth, const QString& stallDraw, bool showSaddleCloth,
                           bool showStallDraw)
{
    QString text;
    if (showSaddleCloth && !saddleCloth.isEmpty())
        text = saddleCloth;
    if (showStallDraw && !stallDraw.isEmpty()) {
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        text += QLatin1Char('(') + stallDraw + QLatin1Char(')');
    }
    return text;
}

// The two tables run in parallel, so a new rank needs an entry in both; the light fills, yellow
// and aqua, take black digits. On false, `fill` and `digit` keep what the caller had in them.
bool LadderFavBadgeColors(int rank, int posCount, TColor& fill, TColor& digit)
{
    // $BBGGRR: red, yellow, green, purple, maroon, blue, aqua, olive, teal.
    static constexpr std::array<TColor, 9> Fills {0x0000FF, 0x00FFFF, 0x008000, 0x800080, 0x000080,
                                                  0xFF0000, 0xFFFF00, 0x008080, 0x808000};
    static constexpr std::array<TColor, 9> Digits {0xFFFFFF, 0x000000, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
                                                   0xFFFFFF, 0x000000, 0xFFFFFF, 0xFFFFFF};
    // The table size is a second limit: rank 9 gets no badge even in a field of 12.
    if (rank < 0 || rank >= posCount || rank >= static_cast<int>(Fills.size()))
        return false;
    fill = Fills[static_cast<std::size_t>(rank)];
    digit = Digits[static_cast<std::size_t>(rank)];
    return true;
}

bool LadderNeedsRecentre(double lastTraded, double topQuarterOdds, double bottomQuarterOdds)
{
    if (lastTraded <= 0)
        return false;
    // Both borders count as outside: between 4.0 and 3.0, a last price of 3.5 stays while 4.0 or
    // 3.0 re-centres.
    return CompareDouble(lastTraded, topQuarterOdds) >= 0 || CompareDouble(lastTraded, bottomQuarterOdds) <= 0;
}

bool TradedVolumeNeedsRefresh(double totalMatched, double tradedVolumeTotal, double ageSeconds)
{
    const double growth = totalMatched - tradedVolumeTotal;
    // With 1000 read, 1015 matched is stale after 10 s, but 1005 waits until 300 s have passed.
    // The 0.009 keeps float noise below a hundredth from counting as growth.
    return (ageSeconds > 10 && growth > tradedVolumeTotal * 0.01) || (ageSeconds > 300 && growth > 0.009);
}

double MovedStopPrice(double oldTrigger, double newTrigger, double stopPrice)
{
    const int ticks = TicksBetween(newTrigger, oldTrigger);
    if (ticks > 0)
        return std::min(MoveOddsUp(ticks, stopPrice), 1000.0);
    if (ticks < 0)
        return std::max(MoveOddsDown(-ticks, stopPrice), 1.01);
    return stopPrice;
}

std::optional<TPLColumnBet> CalcPLColumnBet(const TPLColumnInput& input, double odds)
{
    // The divisor also picks the formulas: at 0.001 or below, the place result is left out of the
    // sums.
    const bool eachWay = input.EachWayDivisor > 0.001;
    TPLColumnBet bet;
    if (input.Kind == plHedgedPL) {
        // The helper fills the stake and side of `bet` itself; its result and the stake must both
        // be good before the amount is worked out.
        const bool found = eachWay
            ? CalcEachWayGreenUpBet(bet.Stake, bet.Side, input.Win, input.Lose, odds, input.EachWayDivisor)
            : CalcGreenUpBet(bet.Stake, bet.Side, input.Win, input.Lose, odds);
        if (!found || bet.Stake <= 0)
            return std::nullopt;
        bet.Amount = eachWay ? CalcWorstEachWayPLAfterBet(bet.Side, input.Win, input.Place, input.Lose,
                                                          input.EachWayDivisor, odds, bet.Stake)
                             : CalcWorstPLAfterBet(bet.Side, input.Win, input.Lose, odds, bet.Stake);
    } else if (input.Kind == plSelectionPL) {
        // The stake cancels the losing result. An each-way bet stakes its win and place parts
        // alike, so half of it goes on each.
        bet.Stake = eachWay ? std::fabs(input.Lose / 2) : std::fabs(input.Lose);
        if (bet.Stake <= 0)
            return std::nullopt;
        // With Win 50 and Lose -20 at odds 3, the bet is a lay of 20: the losing result rises to 0
        // and the amount shown is 50 - 40 = 10.
        bet.Side = input.Lose > 0 ? btBack : btLay;
        bet.Amount = input.Win
            + (eachWay ? CalcEachWayBetPL(bet.Side, odds, bet.Stake, input.EachWayDivisor).PLIfWin
                       : CalcBetPL(bet.Side, odds, bet.Stake).PLIfWin);
    } else {
        return std::nullopt;
    }
    // A stake under the exchange minimum can only go while the book leaves
    // room for the small-bet route.
    if (CompareDouble(bet.Stake, input.MinBetSize) < 0
        && !IsAtPriceLimit(bet.Side, input.BestBack, input.BestLay))
        return std::nullopt;
    if (input.NetPL)
        bet.Amount -= CalcCommission(bet.Amount, input.Commission, input.CommissionDiscount);
    return bet;
}

QString LadderChartAgeText(qint64 seconds, int refreshIntervalSecs, TColor& color)
{
    if (seconds <= 0)
        return QString();
    // An age equal to the interval is still grey; with 60, "61s" is the first red one. For an
    // empty text `color` is left untouched.
    color = seconds > refreshIntervalSecs ? TColor(0x0000FF) : TColor(0x666666);
    return QString::number(seconds) + QLatin1Char('s');
}
