#include "betfair_api_fixture.h"

#include <exchange/endpoints.h>

void TTransportOnlyBetfairAPI::Refuse()
{
    throw Exception(QStringLiteral("not used by the transport tests"));
}

void BetfairApiTest::SetUp()
{
    TExchangeDoubleTest::SetUp();
    SetGlobalSessionToken(QString::fromStdString(Token));
    Api = NewClient();
}

void BetfairApiTest::TearDown()
{
    Api.reset();
    ClearGlobalSessionToken();
    SetGlobalLoginDomain(ldCOM);
}

std::shared_ptr<TTransportOnlyBetfairAPI> BetfairApiTest::NewClient() const
{
    auto client = std::make_shared<TTransportOnlyBetfairAPI>();
    client->SetSessionToken(QString::fromStdString(Token));
    return client;
}
