#include "betfair_api_fixture.h"

#include <exchange/endpoints.h>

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

std::shared_ptr<TBetfairAPI> BetfairApiTest::NewClient() const
{
    auto client = std::make_shared<TBetfairAPI>();
    client->SetSessionToken(QString::fromStdString(Token));
    return client;
}
