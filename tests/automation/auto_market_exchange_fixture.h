#pragma once

#include "auto_market_fixture.h"

#include <tests/exchange_double/exchange_double_betting.h>
#include <tests/exchange_double/exchange_double_fixture.h>

#include <memory>
#include <string>

// Automated markets on the program's real transaction queue against the
// local exchange: the live market "1.100" with one runner (11, "Home", back
// 2.0, lay 2.02) at the exchange, a session of the default account, and a
// simulated market of the test's own id that is removed after each test.
class TAutoMarketExchangeTest : public TExchangeDoubleTest {
protected:
    static constexpr int LiveMarketId = 100;

    explicit TAutoMarketExchangeTest(int simulatedMarketId)
        : FSimulatedMarketId(simulatedMarketId)
    {
    }

    void SetUp() override;
    void TearDown() override;

    // An open market with runner 11 at back 2.0 and lay 2.02; in simulation
    // the matcher knows it.
    std::shared_ptr<TScriptedAutoMarket> MakeMarket(int marketId, bool inSimulation);
    // Adds a market of the exchange with "Home" (11) and "Away" (12), both
    // offering `back` and `lay` with `size` each.
    void AddHomeAwayMarket(const std::string& marketId, double back, double lay, double size = 300);
    int SimMarketId() const { return FSimulatedMarketId; }

    std::unique_ptr<TDoubleBetting> Betting;

private:
    const int FSimulatedMarketId;
    double FMinBetSize = 0;
};
