#pragma once

#include <market/read_only_market.h>

// The base of the automated market; it adds nothing to the market object.
class TTransactionMarket : public TReadOnlyMarket {
public:
    using TReadOnlyMarket::TReadOnlyMarket;
};
