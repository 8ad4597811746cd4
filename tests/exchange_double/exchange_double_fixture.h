#pragma once

#include <tests/exchange_double/exchange_double.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

// Base of the tests that talk to the local exchange. One double serves a whole
// test suite: it starts before the suite's first test and stops after its
// last, and the endpoint table points every role at it and trusts its CA
// while the suite runs. Before each test the double is reset and a session is
// opened for the default account (`Token`); the login domain is ldCOM.
class TExchangeDoubleTest : public ::testing::Test {
public:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    // A suite's SetUpTestSuite for a double that closes kept-alive
    // connections after `seconds` idle.
    static void SetUpTestSuiteClosingIdleAfter(int seconds);

protected:
    void SetUp() override;

    static TExchangeDouble& Double();
    // Points the endpoint table at `baseUrl`, trusting the test CA or not.
    static void PointEndpointsAt(const std::string& baseUrl, bool trustTestCa = true);
    // The endpoint table's own defaults again.
    static void RestoreEndpoints();

    std::string Token;

private:
    static std::unique_ptr<TExchangeDouble> FDouble;
};
