#pragma once

#include <tests/exchange_double/exchange_double_betting.h>
#include <tests/exchange_double/exchange_double_fixture.h>
#include <tests/ui/support/market_fixture.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The recorded race as a live market of the local exchange: its runners at
// the exchange with the books the fixture made up, a session of the default
// account and the program's real transaction queue, so that the race's
// automated market places and cancels over HTTPS.
class TRaceAtExchangeTest : public TExchangeDoubleTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The race's market id as the exchange writes it.
    static std::string ExchangeMarketId();
    // From now on the exchange takes placeOrders calls in and answers none
    // until the test ends: the bets stay in process.
    void HoldPlacements();
    // Waits until the exchange received `count` calls of the operation.
    bool WaitForCalls(const std::string& operation, size_t count) const;
    // The operation names of the betting calls, oldest first.
    std::vector<std::string> BettingCalls() const;

    TRecordedRace Race;
    std::unique_ptr<TDoubleBetting> Betting;

private:
    void ReleasePlacements();

    struct TGate {
        std::mutex Lock;
        std::condition_variable Opened;
        bool Open = false;
    };
    std::shared_ptr<TGate> FGate;
    double FMinBetSize = 0;
};
