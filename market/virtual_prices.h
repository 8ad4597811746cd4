#pragma once

#include <model/contender.h>

#include <QString>

#include <memory>
#include <vector>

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

// What the last computation for one market read and found, kept to the
// next: a search depends only on the offers it read (at most the best
// MaxVirtualLevels of each other selection's side it takes, and its own
// best opposite price), so it runs again only where one of those offers has
// changed, and otherwise its levels are taken as they were. One per market,
// used by one thread at a time (under the market's selections lock).
class TVirtualPriceState {
public:
    TVirtualPriceState();
    ~TVirtualPriceState();
    TVirtualPriceState(const TVirtualPriceState&) = delete;
    TVirtualPriceState& operator=(const TVirtualPriceState&) = delete;

    // Forgets what was kept: the next computation searches everywhere.
    void Reset();
    // How many best levels a side of each selection's ladder the next
    // computations must give as the computation from nothing does: 0 (as
    // at first) for all of them. Fewer levels cost fewer searches; the
    // ladders' further levels are then left short or partly added up, or,
    // where the own levels are read apart (below), left out. A change
    // searches everywhere once. Such a search, when it runs again, runs from
    // its first level: for so few levels, keeping where each one began
    // costs more than it saves.
    void SetReadDepth(int levels);
    int ReadDepth() const;
    // How many searches (one side of one selection) the last computation ran.
    int LastSearchCount() const;

    struct TData;
    TData& Data() { return *FData; }

private:
    std::unique_ptr<TData> FData;
};

// The same ladders as the call above gives, searching again only where the
// offers a search read differ from the last call with `state` (a different
// list of selections, number of winners or currency searches everywhere).
// The selections' ladders must hold their own levels only, as before every
// computation.
void ComputeVirtualPrices(TContenderList& selections, int numberOfWinners, const QString& currencyCode,
                          TVirtualPriceState& state);

// As above, with each selection's own levels read from `own[i]` where it is
// given (the market's working entry of that runner) rather than from the
// selection's ladders, which then hold what the last computation with
// `state` wrote, or anything else: a selection whose own levels and virtual
// levels are both as before keeps its ladders without a copy. With a read
// depth set, each ladder holds only that many best levels a side. Where the
// currency is unknown, such a selection is given its own levels.
void ComputeVirtualPrices(TContenderList& selections, const std::vector<const TBaseContender*>& own,
                          int numberOfWinners, const QString& currencyCode, TVirtualPriceState& state);

// Gives every selection's ladders whole (the state's read depth becomes 0):
// the ladders the computation from nothing gives, each selection's own
// levels read from `own[i]` as the call above reads them (the market's
// working entries: those the last computation read, or a change's merged
// since and about to be computed). So the ladders a depth-limited
// computation left short are made whole without waiting for new offers.
// False, and nothing changed, when no computation with `state` has
// completed.
bool CompleteVirtualPrices(TContenderList& selections, const std::vector<const TBaseContender*>& own,
                           TVirtualPriceState& state);
