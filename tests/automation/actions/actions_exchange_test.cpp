// Rule actions through the program's real transaction queue: against the
// local exchange over HTTPS, and in simulation into the matcher.

#include <tests/automation/auto_market_exchange_fixture.h>

#include <automation/actions/action_registry.h>
#include <automation/actions/place_bet_actions.h>
#include <automation/actions/trade_action.h>
#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>
#include <automation/rule_registry.h>
#include <automation/wait_obj.h>
#include <exchange/simulation_mgr.h>
#include <model/record_fields.h>
#include <model/trading_pair.h>

#include <gtest/gtest.h>

namespace {

class ActionsExchangeTest : public TAutoMarketExchangeTest {
protected:
    ActionsExchangeTest()
        : TAutoMarketExchangeTest(7500)
    {
    }

    static void SetUpTestSuite()
    {
        TAutoMarketExchangeTest::SetUpTestSuite();
        RegisterRuleModelClasses();
        RegisterRuleActions();
    }

    // A strategy's rule on the market holding the action; the action runs as
    // the executor runs it, and everything it started is finished after.
    void Run(const std::shared_ptr<TScriptedAutoMarket>& market, std::unique_ptr<TRuleAction> action)
    {
        auto strategy = std::make_shared<TAutoStrategy>();
        auto rule = std::make_shared<TAutoRule>(0.0);
        rule->SetRuleName(QStringLiteral("R"));
        rule->SetAction(std::move(action));
        strategy->AddRule(rule);
        rule->SetMarket(market);
        ASSERT_NO_THROW(rule->Action()->Exec(std::make_shared<TWaitObj>()));
        ASSERT_TRUE(WaitFor([&] { return market->TransReqCount() == 0; }));
        EXPECT_EQ(rule->LastErrorMsg(), QString());
    }

    static std::unique_ptr<TRuleAction> BackBet()
    {
        auto action = std::make_unique<TPlaceBetAction>();
        action->PriceIdent()->SetFixedPrice(3.0);
        action->StakeIdent()->SetValue(5);
        return action;
    }

    static std::unique_ptr<TRuleAction> BackTrade()
    {
        auto action = std::make_unique<TPlaceTradeAction>();
        action->InitialBetPrice()->SetFixedPrice(3.0);
        action->StakeIdent()->SetValue(5);
        action->SetStopLoss(true);
        return action;
    }

    static void ExpectTrade(TScriptedAutoMarket& market)
    {
        {
            auto pairs = market.TradingPairs().ReadLocked();
            ASSERT_EQ(pairs->Count(), 1);
            EXPECT_EQ((*pairs)[0].PendingStopLossBets().Count(), 1);
        }
        auto pending = market.PendingBets().ReadLocked();
        ASSERT_EQ(pending->Count(), 1);
        EXPECT_EQ((*pending)[0].BidType(), btLay);
        EXPECT_DOUBLE_EQ((*pending)[0].Odds(), 2.98);
        EXPECT_DOUBLE_EQ((*pending)[0].Stake(), 5);
    }
};

TEST_F(ActionsExchangeTest, ABetAndATradeAtTheExchange)
{
    const auto market = MakeMarket(LiveMarketId, false);
    Run(market, BackBet());
    const auto orders = Betting->Orders("1.100");
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0].Side, "BACK");
    EXPECT_DOUBLE_EQ(orders[0].Price, 3.0);
    EXPECT_DOUBLE_EQ(orders[0].Size, 5);

    Run(market, BackTrade());
    EXPECT_EQ(Betting->Orders("1.100").size(), 2u);
    ExpectTrade(*market);
}

TEST_F(ActionsExchangeTest, ABetAndATradeInSimulation)
{
    const auto market = MakeMarket(SimMarketId(), true);
    Run(market, BackBet());
    Run(market, BackTrade());
    EXPECT_TRUE(Double().CallsTo(TExchangeDouble::BettingPath("placeOrders")).empty());
    QString unmatched;
    QString matched;
    GetSimulatedBetLines(1, SimMarketId(), unmatched, matched, 0);
    EXPECT_EQ(SplitRecordLines(unmatched).size(), 2) << "backs above the best back price wait";
    ExpectTrade(*market);
}

} // namespace
