#pragma once

#include <model/color_utils.h>
#include <model/trading_types.h>
#include <model/view_settings.h>

#include <QString>

#include <optional>

// The rules of the ladder page that need no window: what the runner chooser
// draws, when a ladder re-centres, when traded volumes are re-read, what the
// profit-and-loss column shows and where a dragged stop loss goes.

// The race-card text of a runner in the chooser: "7 (3)", "(3)", "7" or "".
QString LadderRaceCardText(const QString& saddleCloth, const QString& stallDraw, bool showSaddleCloth,
                           bool showStallDraw);

// The favourite badge of a rank (0 = favourite): its fill and digit colours;
// false (no badge) for a rank below 0 or at or above `posCount`.
bool LadderFavBadgeColors(int rank, int posCount, TColor& fill, TColor& digit);

// Whether an auto-centred ladder must move to its last traded price: the
// price left the middle half of the visible rows (prices of the top and
// bottom visible rows and the quarter of that span in rows).
bool LadderNeedsRecentre(double lastTraded, double topQuarterOdds, double bottomQuarterOdds);

// Whether a runner's traded volumes are stale: read more than 10 s ago with
// over 1 % more money matched since, or more than 300 s ago with any more.
bool TradedVolumeNeedsRefresh(double totalMatched, double tradedVolumeTotal, double ageSeconds);

// A stop loss dragged from one trigger to another: its stop price moves by
// as many ticks the same way, kept within 1.01 .. 1000.
double MovedStopPrice(double oldTrigger, double newTrigger, double stopPrice);

// The position a profit-and-loss column works on, and how it shows it.
struct TPLColumnInput {
    TProfitLossType Kind = plNone;
    double EachWayDivisor = 0; // above 0: an each-way market
    double Win = 0;
    double Place = 0;
    double Lose = 0;
    double BestBack = 0;
    double BestLay = 0;
    double MinBetSize = 0;
    bool NetPL = false;
    double Commission = 0;
    double CommissionDiscount = 0;
};

// The bet of the column at one price and the amount it shows.
struct TPLColumnBet {
    double Amount = 0;
    TBidType Side = btBack;
    double Stake = 0;
};

// None where the column shows nothing (and a click there places nothing).
std::optional<TPLColumnBet> CalcPLColumnBet(const TPLColumnInput& input, double odds);

// The text and colour of the chart's age: "" (nothing drawn) at 0 s; red
// past the refresh interval, grey otherwise.
QString LadderChartAgeText(qint64 seconds, int refreshIntervalSecs, TColor& color);
