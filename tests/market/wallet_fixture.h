#pragma once

#include <exchange/betfair_api.h>
#include <market/exchange_wallet.h>
#include <tests/exchange_double/exchange_double_fixture.h>

#include <memory>

// The exchange client with only its account operations: the market-data and
// bet operations, supplied by other classes, refuse to run.
class TAccountBetfairAPI : public TBetfairAPI {
public:
    bool GetMarket(int, int, QString&, QString&, QString&) override { Refuse(); }
    bool GetMarketPricesCompressed(int, int, bool, TDateTime, bool, bool, int, QString&, QString&,
                                   QString&, QString&, QString&, QString&) override
    {
        Refuse();
    }
    bool GetCompleteMarketPricesCompressed(int, int, bool, TDateTime, bool, bool, QString&,
                                           QString&, QString&, QString&, QString&,
                                           QString&) override
    {
        Refuse();
    }
    bool CancelBets(int, int, bool, const QString&, const QString&, const QString&,
                    QString&) override
    {
        Refuse();
    }
    bool PlaceBets(int, int, bool, const QString&, const QString&, const QString&, int,
                   QString&) override
    {
        Refuse();
    }
    bool ChangeBPs(int, int, bool, const QString&, QString&) override { Refuse(); }
    bool ReplaceBets(int, int, bool, int, const QString&, QString&) override { Refuse(); }
    bool GetMUBets(int, int, bool, TDateTime, QString&, QString&, QString&) override { Refuse(); }

private:
    [[noreturn]] static void Refuse();
};

// Logged in to the local exchange: the session token of the test is the
// program's, CreateSessionAPI makes account clients, and no main client or
// global wallet is left behind.
class WalletTest : public TExchangeDoubleTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Refreshes `wallet` and waits for the end event on this thread; the
    // failure's message, "" after a success.
    QString Refresh(TExchangeWallet& wallet);
};
