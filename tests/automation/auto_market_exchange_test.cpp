// The automated market through the program's real transaction queue: against
// the local exchange over HTTPS, and in simulation into the matcher.

#include "auto_market_exchange_fixture.h"

#include <exchange/simulation_mgr.h>
#include <model/bet_records.h>

#include <gtest/gtest.h>

namespace {

// Differs from LiveMarketId (100), and is the id the fixture's TearDown removes from the
// simulation.
constexpr int SimulatedMarketId = 7400;

class AutoMarketExchangeTest : public TAutoMarketExchangeTest {
protected:
    AutoMarketExchangeTest()
        : TAutoMarketExchangeTest(SimulatedMarketId)
    {
    }

    // Runs a bet's life through the market: place, replace, cancel all.
    void PlaceReplaceCancelAll(TScriptedAutoMarket& market)
    {
        // Backing at 3.0 asks for more than the 2.0 on offer, so the bet stays unmatched and there
        // is something left to replace and cancel.
        const auto place = market.AsyncPlaceBets(PlaceLine(11, btBack, bpNone, 3.0, 5), false, false, 0, false,
                                                 {}, {}, {}, 0, true);
        ASSERT_TRUE(place->WaitFor(10000));
        ASSERT_TRUE(place->ErrorMsg().isEmpty()) << place->ErrorMsg().toStdString();
        // A finished request may still be in the market's own count for a moment, so each stage
        // polls that count down to zero before the next begins.
        ASSERT_TRUE(WaitFor([&] { return market.TransReqCount() == 0; }));
        TPlaceReport placed;
        ASSERT_TRUE(DecodePlaceReport(place->TransRes(), placed));

        const TRequestList replaced = market.AsyncReplaceBets(ReplaceLine(placed.BetId, 3.0, 3.5));
        ASSERT_EQ(replaced.size(), 1u);
        ASSERT_TRUE(replaced[0]->WaitFor(10000));
        ASSERT_TRUE(replaced[0]->ErrorMsg().isEmpty()) << replaced[0]->ErrorMsg().toStdString();
        ASSERT_TRUE(WaitFor([&] { return market.TransReqCount() == 0; }));
        TReplaceReport report;
        // The list holds the general request type; the result text is read through ITransReq,
        // hence the cast.
        ASSERT_TRUE(DecodeReplaceReport(std::dynamic_pointer_cast<ITransReq>(replaced[0])->TransRes(), report));
        EXPECT_DOUBLE_EQ(report.Price, 3.5);

        // Replacing gave the bet a new id. The market is handed the bet under that id, as a bets
        // refresh would do, so that cancel-all has exactly one bet to work on.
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
};

TEST_F(AutoMarketExchangeTest, PlaceReplaceAndCancelAllAtTheExchange)
{
    const auto market = MakeMarket(LiveMarketId, false);
    PlaceReplaceCancelAll(*market);
    // The whole life of the bet costs one placeOrders call: the replacement must not show up as a
    // second placement.
    EXPECT_EQ(Double().CallsTo(TExchangeDouble::BettingPath("placeOrders")).size(), 1u);
    EXPECT_EQ(Double().CallsTo(TExchangeDouble::BettingPath("cancelOrders")).size(), 1u);
    for (const TDoubleOrder& order : Betting->Orders("1.100"))
        EXPECT_FALSE(order.Executable()) << order.BetId;
}

TEST_F(AutoMarketExchangeTest, PlaceReplaceAndCancelAllInSimulation)
{
    const auto market = MakeMarket(SimulatedMarketId, true);
    PlaceReplaceCancelAll(*market);
    // The same steps must pass in simulation without a single placement arriving at the exchange;
    // the emptied unmatched list then shows that the cancel took effect in the matcher.
    EXPECT_TRUE(Double().CallsTo(TExchangeDouble::BettingPath("placeOrders")).empty());
    QString unmatched;
    QString matched;
    GetSimulatedBetLines(1, SimulatedMarketId, unmatched, matched, 0);
    EXPECT_TRUE(unmatched.isEmpty());
}

// A live bet is still at the exchange when the trader switches to
// simulation: a bet asked for meanwhile is refused and reaches neither the
// exchange nor the matcher; the market changes as soon as the live bet's
// request has ended, and its next bet goes to the matcher.
TEST_F(AutoMarketExchangeTest, ABetAskedForWhileTheMarketWaitsToSwitchIsRefused)
{
    const auto market = MakeMarket(LiveMarketId, false);
    const std::string placeOrders = TExchangeDouble::BettingPath("placeOrders");
    // Holds back the answer to one placeOrders call, which keeps the first bet's request open
    // until ReleaseHeld.
    Double().InjectFault(placeOrders, TDoubleFault::Held().Once());
    const auto waiting = market->AsyncPlaceBets(PlaceLine(11, btBack, bpNone, 3.0, 5), false, false, 0, false, {},
                                                {}, {}, 0, false);
    // The switch must be asked for while the bet is truly under way. Without this wait the mode
    // could change before the call had reached the exchange.
    ASSERT_TRUE(WaitFor([&] { return Double().CallsTo(placeOrders).size() == 1; }));

    market->AsyncSetSimulationMode(true);
    const auto refused = market->AsyncPlaceBets(PlaceLine(11, btBack, bpNone, 4.0, 5), false, false, 0, false, {},
                                                {}, {}, 0, false);
    ASSERT_TRUE(refused->WaitFor(10000));
    EXPECT_EQ(refused->ErrorMsg(), QString::fromLatin1(SimModeHeldText));
    // With the first request still open the switch is only pending: the market reports the change
    // as under way but is not yet in simulation.
    EXPECT_TRUE(market->InChangeSimMode());
    EXPECT_FALSE(market->InSimulation());

    Double().ReleaseHeld();
    ASSERT_TRUE(waiting->WaitFor(10000));
    EXPECT_TRUE(waiting->ErrorMsg().isEmpty()) << waiting->ErrorMsg().toStdString();
    // The mode changes as a consequence of the request ending, possibly just after WaitFor has
    // returned, so both flags are polled instead of checked once.
    ASSERT_TRUE(WaitFor([&] { return market->InSimulation() && !market->InChangeSimMode(); }));
    const auto simulated = market->AsyncPlaceBets(PlaceLine(11, btBack, bpNone, 5.0, 5), false, false, 0, false,
                                                  {}, {}, {}, 0, false);
    ASSERT_TRUE(simulated->WaitFor(10000));
    EXPECT_TRUE(simulated->ErrorMsg().isEmpty()) << simulated->ErrorMsg().toStdString();

    // Three bets were asked for, at 3.0, 4.0 and 5.0. The differing prices identify them: the one
    // order at the exchange has to be the 3.0 bet.
    EXPECT_EQ(Double().CallsTo(placeOrders).size(), 1u);
    const std::vector<TDoubleOrder> orders = Betting->Orders("1.100");
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_DOUBLE_EQ(orders[0].Price, 3.0);
    QString unmatched;
    QString matched;
    GetSimulatedBetLines(1, LiveMarketId, unmatched, matched, 0);
    EXPECT_EQ(unmatched.trimmed().split(QLatin1Char('\n')).size(), 1) << unmatched.toStdString();
    ASSERT_TRUE(WaitFor([&] { return market->TransReqCount() == 0; }));
    // This market entered the simulation under id 100, while TearDown removes only id 7400, so the
    // test clears it itself, once no request is left in the market.
    RemoveSimulatedMarket(1, LiveMarketId);
}

} // namespace
