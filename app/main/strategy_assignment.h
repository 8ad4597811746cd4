#pragma once

#include <memory>
#include <vector>

class TAutoMarket;
class TAutoStrategy;

// Giving markets their strategies. The market runs a copy of its own; a
// strategy with rules that repeat for all selections is expanded for the
// market first. User-interface thread only.

inline constexpr char StrategyAssignedLog[] = "The \"%1\" strategy has been ASSIGNED to the \"%2\" market.";
inline constexpr char StrategyDeassignedLog[]
    = "The \"%1\" strategy has been DEASSIGNED from the \"%2\" market.";

// Gives the market a copy of `strategy` (none: takes its strategy away) and
// logs it for the user; a market that gets a strategy joins the Market Watch
// List. False when nothing changed: no market, no strategy to take away, or
// the same strategy (by Id) already assigned. The expansion's error (a market
// that is not initialised) reaches the caller and nothing changes.
bool AssignStrategyToMarket(const std::shared_ptr<TAutoMarket>& market, const TAutoStrategy* strategy);

// After the strategies were edited: each market's copy follows the listed
// strategy it stands for (expanded again when it repeats rules), and a market
// whose strategy is no longer listed loses it without a log entry.
void UpdateAssignedStrategies(const std::vector<std::shared_ptr<TAutoMarket>>& markets);
