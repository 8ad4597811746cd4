#pragma once

#include <market/exchange_wallet.h>
#include <tests/exchange_double/exchange_double_fixture.h>

#include <QString>

// Logged in to the local exchange: the session token of the test is the
// program's, CreateSessionAPI makes exchange clients, and no main client or
// global wallet is left behind.
class ExchangeSessionTest : public TExchangeDoubleTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Refreshes `wallet` and waits for the end event on this thread; the
    // failure's message, "" after a success.
    QString Refresh(TExchangeWallet& wallet);
};
