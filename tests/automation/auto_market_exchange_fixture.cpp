/*
 * Connects automated markets to a local exchange through the real transaction queue. SetUp
 * installs the betting side and its market first, then the session token and API creator, and
 * starts the queue last. TearDown goes the other way: the queue stops before the creator, token
 * and exchange state it may use are taken away.
 */
#include "auto_market_exchange_fixture.h"

#include <exchange/betfair_api.h>
#include <exchange/simulation_mgr.h>
#include <market/trans_queue_holder.h>
#include <model/account_currency.h>

namespace {

TDoubleMarket LiveMarket()
{
    TDoubleMarket market;
    market.MarketId = "1.100";
    TDoubleRunner home;
    home.SelectionId = 11;
    home.Name = "Home";
    home.AvailableToBack = {{2.0, 30}};
    home.AvailableToLay = {{2.02, 7}};
    market.Runners = {home};
    return market;
}

} // namespace

void TAutoMarketExchangeTest::SetUp()
{
    TExchangeDoubleTest::SetUp();
    Betting = std::make_unique<TDoubleBetting>();
    Betting->Install(Double());
    Betting->AddMarket(LiveMarket());
    SetGlobalSessionToken(QString::fromStdString(Token));
    SetSessionAPICreator([] { return std::make_shared<TBetfairAPI>(); });
    // Saved so that TearDown can put the account's minimum back, whatever a test or session made
    // of it.
    FMinBetSize = GetAccountMinBetSize();
    StartTransQueue(QString(), QString::fromStdString(Token));
}

void TAutoMarketExchangeTest::AddHomeAwayMarket(const std::string& marketId, double back, double lay, double size)
{
    TDoubleMarket market;
    market.MarketId = marketId;
    TDoubleRunner home;
    home.SelectionId = 11;
    home.Name = "Home";
    home.AvailableToBack = {{back, size}};
    home.AvailableToLay = {{lay, size}};
    // Copied from Home, so both runners share prices and sizes; only id and name differ.
    TDoubleRunner away = home;
    away.SelectionId = 12;
    away.Name = "Away";
    market.Runners = {home, away};
    Betting->AddMarket(market);
}

void TAutoMarketExchangeTest::TearDown()
{
    StopTransQueue();
    SetSessionAPICreator({});
    ClearGlobalSessionToken();
    RemoveSimulatedMarket(1, FSimulatedMarketId);
    SetAccountMinBetSize(FMinBetSize);
    Betting.reset();
}

std::shared_ptr<TScriptedAutoMarket> TAutoMarketExchangeTest::MakeMarket(int marketId, bool inSimulation)
{
    auto market = std::make_shared<TScriptedAutoMarket>(1, marketId);
    market->SetHeader(QStringLiteral("OPEN"), 0, true);
    market->AddSelection(11, 0, 2.0, 2.02);
    market->SetInSimulation(inSimulation);
    // Comes after AddSelection, so the matcher receives the market with its prices.
    if (inSimulation)
        UpdateSimulatedMarket(*market);
    return market;
}
