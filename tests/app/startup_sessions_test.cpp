/*
 * Checks that, after the startup rules and with a session token set, the session factory makes an
 * API-NG client.
 */
#include <app/startup.h>
#include <exchange/betfair_api.h>
#include <exchange/exchange_api.h>

#include <gtest/gtest.h>

TEST(Startup, ExchangeSessionsAreApiNgClients)
{
    ApplyStartupRules();
    SetGlobalSessionToken(QStringLiteral("token"));
    const auto api = CreateSessionAPI();
    EXPECT_NE(std::dynamic_pointer_cast<TBetfairAPI>(api), nullptr);
    ClearGlobalSessionToken();
}
