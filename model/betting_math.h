#pragma once

#include <model/date_time.h>
#include <model/trading_types.h>

#include <QString>

// The exchange's price ladder and the arithmetic of bets. Free functions
// without state; any thread may call them.
//
// The ladder runs from 1.01 to 1000 in 350 prices; its tick depends on the
// band of the price: [0, 2) 0.01, [2, 3) 0.02, [3, 4) 0.05, [4, 6) 0.1,
// [6, 10) 0.2, [10, 20) 0.5, [20, 30) 1, [30, 50) 2, [50, 100) 5, >= 100 10.

constexpr double MinLadderPrice = 1.01;
constexpr double MaxLadderPrice = 1000.0;
constexpr int LadderPriceCount = 350;

// Profit and loss of a bet for each outcome.
struct TBetPL {
    double PLIfWin = 0;
    double PLIfLose = 0;
};

struct TEachWayBetPL {
    double PLIfWin = 0;
    double PLIfPlaced = 0;
    double PLIfLose = 0;
};

// 0 when |a - b| <= 0.001, else -1 when a < b and 1 otherwise. Inline: the
// price searches call it several times for every level they look at.
inline int CompareDouble(double a, double b)
{
    const double difference = a - b;
    if (difference <= 0.001 && difference >= -0.001)
        return 0;
    return a < b ? -1 : 1;
}

// Compares two bet reference ids as 64-bit integers; a text that is not an
// integer counts as 0.
int CompareBetRefIds(const QString& a, const QString& b);

// The nearest ladder price; an exact half-way price rounds down. Negative
// prices come back unchanged and nothing is clamped (0.5 stays 0.5, 1234
// gives 1230).
double RoundToValidOdds(double price);

// RoundToValidOdds(price), then one tick down (`down`) when that lies more
// than `tolerance` above the price, or one tick up (not `down`) when it lies
// more than `tolerance` below it: the same as those calls in turn, with the
// ladder read once. For prices that must not pass the exact one, as the
// virtual price searches round on every level they find.
double RoundToValidOddsDirected(double price, bool down, double tolerance);

// One tick up or down from the price rounded to the ladder. A price on a
// band edge steps down with the smaller tick and up with the larger one.
// Nothing is clamped: 1000 steps up to 1010 and 1.01 down to 1.00. In
// fixed-step mode (Asian handicap) the tick is always 0.01 and the price
// stays within 1.01 to 1000.
double GetNextOdds(bool fixedStep, double price);
double GetPrevOdds(bool fixedStep, double price);

// Count ticks up or down; a count <= 0 returns the price as it is.
double MoveOddsUp(int count, double price);
double MoveOddsDown(int count, double price);

// The signed number of ticks from b up to a, counted the way repeated
// GetNextOdds steps from the lower price reach the higher one (an off-ladder
// start is rounded by the first step); 0 when the two are within 0.001. A
// count that does not fit an int (a price of infinity or 1e300) is
// saturated to +-INT_MAX.
int TicksBetween(double a, double b);

// Whether the ladder still leaves room on that side for a stake below the
// exchange minimum; a best price of 1 or less means there is none.
bool IsAtPriceLimit(TBidType side, double bestBack, double bestLay);

TBetPL CalcBetPL(TBidType side, double odds, double stake);
TEachWayBetPL CalcEachWayBetPL(TBidType side, double odds, double stake, double eachWayDivisor);

// Commission on a positive profit, after the discount; 0 otherwise.
double CalcCommission(double profit, double commissionPercent, double discountPercent);

// The stake, in whole cents, of a bet on the other side that balances the
// given bet. A zero (or non-finite) price on the other side gives 0: there
// is no stake that balances it.
double CalcHedgeBackStake(double layStake, double layOdds, double backOdds);
double CalcHedgeLayStake(double backStake, double backOdds, double layOdds);

// A local time as UTC in the exchange's form 2024-03-05T14:30:00.000Z.
QString FormatISODateTimeUTC(TDateTime localTime);
// An ISO-8601 date-time (or XML Schema dateTime) as a UTC value; "" gives 0.
// Raises EConvertError for any other text.
TDateTime ParseISODateTimeUTC(const QString& text);
// The same converted to local time.
TDateTime ParseISODateTimeLocal(const QString& text);

TDateTime TruncToSecond(TDateTime value);
TDateTime TruncToMinute(TDateTime value);
TDateTime TruncToHour(TDateTime value);

// Keeps only the digits, "," and ".".
QString KeepNumericChars(const QString& text);

// The compact local stamp "yyyymmddhhnnsszzz" (17 characters) and back.
// MyDTToDateTime raises EConvertError "Invalid MyDT Format" for a text of 16
// characters or fewer, and EConvertError for non-digits or invalid values;
// characters after the 17th are ignored.
QString DateTimeToMyDT(TDateTime value);
TDateTime MyDTToDateTime(const QString& text);
