#pragma once

#include <market/transaction_market.h>

// A market that applies reads handed to it directly, without a worker or an
// exchange client.
class TBenchMarket : public TTransactionMarket {
public:
    using TTransactionMarket::TTransactionMarket;
    void UpdateRaceDistance() override {}
    void Apply(const TMarketPricesRead& read) { ApplyMarketPricesData(read); }

protected:
    void HandleMarketStartTimeChange(TDateTime, TDateTime) override {}
};
