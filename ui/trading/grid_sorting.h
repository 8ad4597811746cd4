#pragma once

#include <model/trading_types.h>
#include <model/view_settings.h>

#include <memory>
#include <vector>

class TContender;

// The order of the grid's (and the ladder page's) runners: negative, 0 or
// positive as `a` comes before, with or after `b`. Prices within 0.001 are
// equal; a missing back price counts as 1.0, a missing lay or last traded
// price as 1000.01; names compare ordinally, letter case included. soDesc
// reverses the whole order, tie-breaks included.
int CompareContenders(TSortField field, TSortOrder order, const TContender& a, const TContender& b);

// Sorts rows by that order; rows that compare equal end in no defined order.
void SortContenderRows(
    std::vector<std::unique_ptr<TContender>>& rows, TSortField field, TSortOrder order);

// Numbers the favourites by best back price, the shortest 0. Runners without
// a best back price above 1 cannot be backed: they get -1 and take no part.
// With joint favourites runners at the same price share a number and the
// next price takes the next number (0, 1, 1, 2); without, the numbering
// stops with -1 at the first runner whose price ties with the next one's.
void AssignFavNumbers(const std::vector<std::unique_ptr<TContender>>& rows, bool jointFavs);
