// The automated market through the program's real transaction queue: against
// the local exchange over HTTPS, and in simulation into the matcher.

#include "auto_market_fixture.h"

#include <exchange/betfair_api.h>
#include <exchange/simulation_mgr.h>
#include <market/trans_queue_holder.h>
#include <model/account_currency.h>
#include <model/bet_records.h>
#include <tests/exchange_double/exchange_double_betting.h>
#include <tests/exchange_double/exchange_double_fixture.h>

#include <gtest/gtest.h>

namespace {

constexpr int LiveMarketId = 100; // "1.100" at the local exchange
constexpr int SimulatedMarketId = 7400;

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

class AutoMarketExchangeTest : public TExchangeDoubleTest {
protected:
    void SetUp() override
    {
        TExchangeDoubleTest::SetUp();
        Betting = std::make_unique<TDoubleBetting>();
        Betting->Install(Double());
        Betting->AddMarket(LiveMarket());
        SetGlobalSessionToken(QString::fromStdString(Token));
        SetSessionAPICreator([] { return std::make_shared<TBetfairAPI>(); });
        FMinBetSize = GetAccountMinBetSize();
        StartTransQueue(QString(), QString::fromStdString(Token));
    }

    void TearDown() override
    {
        StopTransQueue();
        SetSessionAPICreator({});
        ClearGlobalSessionToken();
        RemoveSimulatedMarket(1, SimulatedMarketId);
        SetAccountMinBetSize(FMinBetSize);
        Betting.reset();
    }

    std::shared_ptr<TScriptedAutoMarket> MakeMarket(int marketId, bool inSimulation)
    {
        auto market = std::make_shared<TScriptedAutoMarket>(1, marketId);
        market->SetHeader(QStringLiteral("OPEN"), 0, true);
        market->AddSelection(11, 0, 2.0, 2.02);
        market->SetInSimulation(inSimulation);
        if (inSimulation)
            UpdateSimulatedMarket(*market);
        return market;
    }

    // Runs a bet's life through the market: place, replace, cancel all.
    void PlaceReplaceCancelAll(TScriptedAutoMarket& market)
    {
        const auto place = market.AsyncPlaceBets(PlaceLine(11, btBack, bpNone, 3.0, 5), false, false, 0, false,
                                                 {}, {}, {}, 0, true);
        ASSERT_TRUE(place->WaitFor(10000));
        ASSERT_TRUE(place->ErrorMsg().isEmpty()) << place->ErrorMsg().toStdString();
        ASSERT_TRUE(WaitFor([&] { return market.TransReqCount() == 0; }));
        TPlaceReport placed;
        ASSERT_TRUE(DecodePlaceReport(place->TransRes(), placed));

        const TRequestList replaced = market.AsyncReplaceBets(ReplaceLine(placed.BetId, 3.0, 3.5));
        ASSERT_EQ(replaced.size(), 1u);
        ASSERT_TRUE(replaced[0]->WaitFor(10000));
        ASSERT_TRUE(replaced[0]->ErrorMsg().isEmpty()) << replaced[0]->ErrorMsg().toStdString();
        ASSERT_TRUE(WaitFor([&] { return market.TransReqCount() == 0; }));
        TReplaceReport report;
        ASSERT_TRUE(DecodeReplaceReport(std::dynamic_pointer_cast<ITransReq>(replaced[0])->TransRes(), report));
        EXPECT_DOUBLE_EQ(report.Price, 3.5);

        market.PushBets({}, {UnmatchedLine(report.NewBetId, 11, btBack, 3.5, 5)});
        const TRequestList cancelled = market.AsyncCancelAllUnmatchedBets(true, {btBack, btLay});
        ASSERT_EQ(cancelled.size(), 1u);
        ASSERT_TRUE(cancelled[0]->WaitFor(10000));
        ASSERT_TRUE(cancelled[0]->ErrorMsg().isEmpty()) << cancelled[0]->ErrorMsg().toStdString();
        ASSERT_TRUE(WaitFor([&] { return market.TransReqCount() == 0; }));
        TCancelReport cancelReport;
        ASSERT_TRUE(DecodeCancelReport(std::dynamic_pointer_cast<ITransReq>(cancelled[0])->TransRes(), cancelReport));
        EXPECT_EQ(cancelReport.BetId, report.NewBetId);
        EXPECT_TRUE(cancelReport.Success);
    }

    std::unique_ptr<TDoubleBetting> Betting;
    double FMinBetSize = 0;
};

TEST_F(AutoMarketExchangeTest, PlaceReplaceAndCancelAllAtTheExchange)
{
    const auto market = MakeMarket(LiveMarketId, false);
    PlaceReplaceCancelAll(*market);
    EXPECT_EQ(Double().CallsTo(TExchangeDouble::BettingPath("placeOrders")).size(), 1u);
    EXPECT_EQ(Double().CallsTo(TExchangeDouble::BettingPath("cancelOrders")).size(), 1u);
    for (const TDoubleOrder& order : Betting->Orders("1.100"))
        EXPECT_FALSE(order.Executable()) << order.BetId;
}

TEST_F(AutoMarketExchangeTest, PlaceReplaceAndCancelAllInSimulation)
{
    const auto market = MakeMarket(SimulatedMarketId, true);
    PlaceReplaceCancelAll(*market);
    EXPECT_TRUE(Double().CallsTo(TExchangeDouble::BettingPath("placeOrders")).empty());
    QString unmatched;
    QString matched;
    GetSimulatedBetLines(1, SimulatedMarketId, unmatched, matched, 0);
    EXPECT_TRUE(unmatched.isEmpty());
}

} // namespace
