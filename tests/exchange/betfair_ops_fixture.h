#pragma once

#include <exchange/betfair_api.h>
#include <tests/exchange_double/exchange_double_betting.h>
#include <tests/exchange_double/exchange_double_fixture.h>
#include <tests/exchange/raises_fixture.h>

#include <QString>

#include <memory>
#include <string>

// The exchange client against the local exchange with its betting side: one
// open market "1.100" (three runners with prices) before each test, and a
// client carrying the test's session.
class BetfairOpsTest : public TExchangeDoubleTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The market every test starts with: "1.100", runners 11 (back 2.0 / 1.98
    // / 1.96 / 1.94, lay 2.02 / 2.04 / 2.06 / 2.08), 22 and 33.
    static TDoubleMarket StandardMarket();

    // The body of the last request of a betting operation.
    std::string LastBody(const std::string& operation) const;
    size_t CallsOf(const std::string& operation) const;

    // Serves the "result" of a recorded answer in tests/resources for the
    // operation from now on.
    void ServeRecorded(const std::string& operation, const char* fileName);

    std::unique_ptr<TDoubleBetting> Betting;
    std::shared_ptr<TBetfairAPI> Api;
};
