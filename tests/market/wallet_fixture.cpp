/*
 * Gives wallet tests a logged-in session whose clients can do account operations, and removes the
 * wallet, clients, creator and token again afterwards.
 */
#include "wallet_fixture.h"

#include <exchange/endpoints.h>
#include <model/exception.h>
#include <tests/support/test_support.h>

void TAccountBetfairAPI::Refuse()
{
    throw Exception(QStringLiteral("not an account operation"));
}

void WalletTest::SetUp()
{
    TExchangeDoubleTest::SetUp();
    SetGlobalSessionToken(QString::fromStdString(Token));
    SetSessionAPICreator([] { return std::make_shared<TAccountBetfairAPI>(); });
}

void WalletTest::TearDown()
{
    SetUKWallet(nullptr);
    FinalizeSessionAPIs(5000);
    SetSessionAPICreator({});
    ClearGlobalSessionToken();
}

QString WalletTest::Refresh(TExchangeWallet& wallet)
{
    bool done = false;
    QString error;
    int marker = 0;
    // The address of `marker` must come back as the event's data, which ties the event to this
    // request. PumpUntil keeps this thread waiting until `done` is set.
    wallet.AsyncRefreshBalance(&marker, [&](TObject*, void* data, const Exception* ex) {
        EXPECT_EQ(data, &marker);
        error = ex ? ex->Message() : QString();
        done = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return done; }, 10000)) << "no end event";
    return error;
}
