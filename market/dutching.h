#pragma once

#include <vector>

// Dutching: stakes over several selections so that the result is the same
// whichever of them wins. The stream order cache has a TBetData of its own,
// hence the namespace.
namespace Dutching {

struct TBetDataItem {
    double Odds = 0; // in
    double Stake = 0; // out
};

using TBetData = std::vector<TBetDataItem>;

inline constexpr const char* BookGreaterText = "Book value of %1 is greater than (or equal to) %2.";
inline constexpr const char* BookLessText = "Book value of %1 is less than (or equal to) %2.";
inline constexpr const char* PlaceMarketsText = "Place markets are not supported by this Dutching type.";
inline constexpr const char* SingularSystemText =
    "Cannot calculate Dutching stakes for these prices (singular system).";

// The sum of 1 / Odds (0.95 is a 95% book); false for an empty array.
bool CalcBookValue(const TBetData& bets, double& book);

// Each function fills the stakes in place and returns true, or false for an
// empty array. A failed book or market check raises Exception with one of the
// texts above before any stake is written; so does a price set for which no
// finite stakes exist.

// Stakes summing to totalStake; every winning selection returns the same.
bool CalcBackDutchingByStake(TBetData& bets, int winners, double totalStake);
// Stakes for which every winning selection yields profit; one winner only.
bool CalcBackDutchingByProfit(TBetData& bets, int winners, double profit);
// Stakes summing to totalStake; every winning selection costs the same. The
// book is checked only when checkBook is set (every runner takes part).
bool CalcLayDutchingByStake(TBetData& bets, int winners, bool checkBook, double totalStake);
// Stakes for which every winning selection yields -profit; one winner only.
bool CalcLayDutchingByProfit(TBetData& bets, int winners, bool checkBook, double profit);

} // namespace Dutching
