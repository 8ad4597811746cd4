#pragma once

#include <model/date_time.h>

class TAutoStrategy;

// What a strategy's enabled rules need from the live feeds and the market's
// refreshes. A null strategy needs nothing.

// An enabled rule within its time window now has an action or condition that
// reads traded odds: a selection-volume condition on any odds but "any", or
// a stored price kind (TPriceKind, TPriceKind2) of minimum, maximum or most
// traded odds anywhere in its stored properties.
bool StrategyUsesTradedOdds(const TAutoStrategy* strategy);
// An enabled rule has a tennis serving, point or fixed-score condition.
bool StrategyUsesTennisScores(const TAutoStrategy* strategy);
// An enabled rule has a football score, goal count, relative score, second
// half or match period condition.
bool StrategyUsesFootballScores(const TAutoStrategy* strategy);
// An enabled rule has an account profit-and-loss condition.
bool StrategyUsesAccountPL(const TAutoStrategy* strategy);
// An enabled rule with an action that may still run (fewer runs than its
// most) stakes a share of the balance or bank (its action's first stored
// stake, or first stored amount when it has no stake), or has an account
// balance condition.
bool StrategyUsesBalance(const TAutoStrategy* strategy);
// An enabled rule within its time window at `now` has a race status
// condition.
bool StrategyUsesRaceStatus(const TAutoStrategy* strategy, TDateTime now);
