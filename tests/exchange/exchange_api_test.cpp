#include "exchange_api_fixture.h"

#include <exchange/data_request_manager.h>
#include <exchange/exchange_api.h>
#include <exchange/simulation_mode.h>
#include <model/clock.h>
#include <model/exception.h>

#include <gtest/gtest.h>

TEST(ExchangeAPI, EmptyTokenRefusesAClient)
{
    ClearGlobalSessionToken();
    try {
        CreateSessionAPI();
        FAIL() << "a client was made without a session token";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("The Session Token is not defined."));
    }
}
