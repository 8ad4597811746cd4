#pragma once

#include <exchange/betfair_api.h>
#include <tests/exchange_double/exchange_double_fixture.h>

#include <memory>
#include <ostream>
#include <string>

// Texts in failure messages as text.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

// The exchange client with the market-data and bet operations, which other
// classes supply, refusing to run: these tests use the transport, account,
// navigation and race-status operations only.
class TTransportOnlyBetfairAPI : public TBetfairAPI {
public:
    bool GetMarket(int, int, QString&, QString&, QString&) override { Refuse(); }
    bool GetMarketPricesCompressed(int, int, bool, TDateTime, bool, bool, int, QString&, QString&, QString&,
                                   QString&, QString&, QString&) override
    {
        Refuse();
    }
    bool GetCompleteMarketPricesCompressed(int, int, bool, TDateTime, bool, bool, QString&, QString&, QString&,
                                           QString&, QString&, QString&) override
    {
        Refuse();
    }
    bool CancelBets(int, int, bool, const QString&, const QString&, const QString&, QString&) override { Refuse(); }
    bool PlaceBets(int, int, bool, const QString&, const QString&, const QString&, int, QString&) override
    {
        Refuse();
    }
    bool ChangeBPs(int, int, bool, const QString&, QString&) override { Refuse(); }
    bool ReplaceBets(int, int, bool, int, const QString&, QString&) override { Refuse(); }
    bool GetMUBets(int, int, bool, TDateTime, QString&, QString&, QString&) override { Refuse(); }

private:
    [[noreturn]] static void Refuse();
};

// A client logged in to the local exchange with the default account's session.
class BetfairApiTest : public TExchangeDoubleTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A fresh client carrying the session token of the test.
    std::shared_ptr<TTransportOnlyBetfairAPI> NewClient() const;

    std::shared_ptr<TTransportOnlyBetfairAPI> Api;
};

// Asserts that `statement` throws an exception of class `type` whose message
// is `message`.
#define EXPECT_THROW_MESSAGE(statement, type, message)                                              \
    do {                                                                                            \
        try {                                                                                       \
            statement;                                                                              \
            ADD_FAILURE() << "no exception from " #statement;                                       \
        } catch (const type& error) {                                                               \
            EXPECT_EQ(error.Message(), QString(message)) << "class " << error.ClassName().toStdString(); \
        }                                                                                           \
    } while (false)
