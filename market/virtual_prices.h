#pragma once

#include <model/contender.h>

#include <QString>

// Cross-matching: a bet on one selection can be matched against opposite
// offers on all the other selections together. When the exchange does not
// add such "virtual" offers itself (a market without cross-matching, or
// prices from the stream), the market object computes them here.

// Most virtual levels per side and selection.
constexpr int MaxVirtualLevels = 26;

// Replaces the back and lay ladders of every selection of `selections` by
// its own levels plus the virtual levels found from the best offers of all
// the other selections, for a market with `numberOfWinners` winners.
//
// Backing selection I at V pays as laying every other selection J at its
// best lay price L(J): 1/V = N - sum of 1/L(J). The amount is bounded by the
// smallest payout among those offers, and taking it uses up that payout on
// every one of them, so the next level comes from the next offers. Virtual
// prices are rounded inwards to the ladder and kept clear of the selection's
// own opposite best price. Levels whose amount is below 1 (real ones too)
// are dropped.
//
// Raises Exception "Unknown currency code: ..." when GBP or the account's
// currency is not in the currency table; the ladders are then untouched.
void ComputeVirtualPrices(TContenderList& selections, int numberOfWinners, const QString& currencyCode);
