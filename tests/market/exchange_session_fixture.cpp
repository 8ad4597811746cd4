/*
 * Gives each wallet test a session on the local exchange by publishing its token globally, and
 * turns the wallet's asynchronous refresh into a blocking call that pumps events until the
 * callback has run.
 */
#include "exchange_session_fixture.h"

#include <exchange/betfair_api.h>
#include <model/exception.h>
#include <tests/support/test_support.h>

#include <memory>

void ExchangeSessionTest::SetUp()
{
    TExchangeDoubleTest::SetUp();
    SetGlobalSessionToken(QString::fromStdString(Token));
    SetSessionAPICreator([] { return std::make_shared<TBetfairAPI>(); });
}

void ExchangeSessionTest::TearDown()
{
    // Later tests find the wallet the program starts with.
    SetUKWallet(std::make_shared<TExchangeWallet>(1));
    FinalizeSessionAPIs(5000);
    SetSessionAPICreator({});
    ClearGlobalSessionToken();
}

QString ExchangeSessionTest::Refresh(TExchangeWallet& wallet)
{
    bool done = false;
    QString error;
    int marker = 0;
    wallet.AsyncRefreshBalance(&marker, [&](TObject*, void* data, const Exception* ex) {
        // The address of a local is a unique value, so equality shows that the caller's own
        // pointer came back.
        EXPECT_EQ(data, &marker);
        error = ex ? ex->Message() : QString();
        done = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return done; }, 10000)) << "no end event";
    return error;
}
