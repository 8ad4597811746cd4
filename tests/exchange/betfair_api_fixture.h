#pragma once

#include <exchange/betfair_api.h>
#include <tests/exchange/raises_fixture.h>
#include <tests/exchange_double/exchange_double_fixture.h>
#include <tests/support/test_support.h>

#include <memory>
#include <ostream>
#include <string>

// A client logged in to the local exchange with the default account's session.
class BetfairApiTest : public TExchangeDoubleTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A fresh client carrying the session token of the test.
    std::shared_ptr<TBetfairAPI> NewClient() const;

    std::shared_ptr<TBetfairAPI> Api;
};
