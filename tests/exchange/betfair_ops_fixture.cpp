/*
 * Wires the two ends of a test together: the betting side goes into the base class's double, and
 * the client gets the session token. Tests then read back what the client sent through LastBody
 * and CallsOf, which look up the double's calls by betting path, or replace an answer with
 * ServeRecorded.
 */
#include "betfair_ops_fixture.h"

#include <tests/support/test_support.h>

void BetfairOpsTest::SetUp()
{
    TExchangeDoubleTest::SetUp();
    Betting = std::make_unique<TDoubleBetting>();
    Betting->Install(Double());
    Betting->AddMarket(StandardMarket());
    Api = std::make_shared<TBetfairAPI>();
    Api->SetSessionToken(QString::fromStdString(Token));
}

void BetfairOpsTest::TearDown()
{
    Api.reset();
    Betting.reset();
}

TDoubleMarket BetfairOpsTest::StandardMarket()
{
    TDoubleMarket market;
    market.MarketId = "1.100";
    TDoubleRunner first;
    first.SelectionId = 11;
    first.Name = "Home";
    first.SortPriority = 1;
    // Best price comes first: back prices fall from 2.0 and lay prices rise from 2.02.
    first.AvailableToBack = {{2.0, 30}, {1.98, 20}, {1.96, 10}, {1.94, 5}};
    first.AvailableToLay = {{2.02, 7}, {2.04, 8}, {2.06, 9}, {2.08, 4}};
    first.TradedVolume = {{2.0, 100}, {2.02, 50}};
    first.LastPriceTraded = 2.02;
    // Equals the traded amounts above, 100 + 50, and the market's own total below, so change them
    // together.
    first.TotalMatched = 150;
    TDoubleRunner second;
    second.SelectionId = 22;
    second.Name = "Away";
    second.SortPriority = 2;
    second.AvailableToBack = {{3.5, 12}};
    second.AvailableToLay = {{3.6, 15}};
    TDoubleRunner third;
    third.SelectionId = 33;
    third.Name = "The Draw";
    third.SortPriority = 3;
    market.Runners = {first, second, third};
    market.TotalMatched = 150;
    return market;
}

std::string BetfairOpsTest::LastBody(const std::string& operation) const
{
    return Double().LastCallTo(TExchangeDouble::BettingPath(operation)).Body;
}

size_t BetfairOpsTest::CallsOf(const std::string& operation) const
{
    return Double().CallsTo(TExchangeDouble::BettingPath(operation)).size();
}

void BetfairOpsTest::ServeRecorded(const std::string& operation, const char* fileName)
{
    const QByteArray recorded
        = ReadFixture(QStringLiteral("betfair/tests/resources/") + QLatin1String(fileName));
    // A failed ASSERT returns from this helper only: the answer stays unreplaced and the calling
    // test runs on.
    ASSERT_FALSE(recorded.isEmpty()) << fileName;
    Double().SetAnswer(TDoubleEndpoint::Betting, operation, RecordedResult(recorded.toStdString()));
}
