// Greening up through the program's real transaction queue, in simulation
// into the matcher.

#include <tests/automation/auto_market_exchange_fixture.h>

#include <automation/actions/action_registry.h>
#include <automation/actions/green_up_actions.h>
#include <automation/actions/place_bet_actions.h>
#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>
#include <automation/rule_registry.h>
#include <automation/wait_obj.h>
#include <exchange/simulation_mgr.h>
#include <market/market_helpers.h>
#include <model/bet_records.h>
#include <model/market_info.h>

#include <gtest/gtest.h>

namespace {

// An index past the end throws, while an entry that is not a TContender counts as 0. The tests
// therefore check the list's size and a known non-zero result before they rely on a level one.
double PLOf(const TContenderList& selections, std::size_t index)
{
    const auto* selection = dynamic_cast<const TContender*>(selections.at(index).get());
    return selection ? selection->ProfitLoss() : 0;
}

class GreenUpExchangeTest : public TAutoMarketExchangeTest {
protected:
    GreenUpExchangeTest()
        : TAutoMarketExchangeTest(7520)
    {
    }

    static void SetUpTestSuite()
    {
        // The base set-up comes first. The model classes and rule actions are then registered on
        // top of it.
        TAutoMarketExchangeTest::SetUpTestSuite();
        RegisterRuleModelClasses();
        RegisterRuleActions();
    }

    // Wraps the action in a rule and strategy of its own and runs it to the end. A failed ASSERT
    // in here leaves this helper, not the test that called it.
    void Run(const std::shared_ptr<TScriptedAutoMarket>& market, std::unique_ptr<TRuleAction> action)
    {
        auto strategy = std::make_shared<TAutoStrategy>();
        auto rule = std::make_shared<TAutoRule>(0.0);
        rule->SetRuleName(QStringLiteral("R"));
        rule->SetAction(std::move(action));
        strategy->AddRule(rule);
        rule->SetMarket(market);
        ASSERT_NO_THROW(rule->Action()->Exec(std::make_shared<TWaitObj>()));
        // Exec only starts the work; the orders go through the queue. Waiting for it to empty
        // keeps the local strategy and rule alive meanwhile, and lets a late error reach
        // LastErrorMsg before it is checked.
        ASSERT_TRUE(WaitFor([&] { return market->TransReqCount() == 0; }));
        EXPECT_EQ(rule->LastErrorMsg(), QString());
    }

    // The simulated bets as a bets refresh takes them in.
    void TakeInBets(TScriptedAutoMarket& market)
    {
        // The matcher is brought up to date before its bets are read. Note the order:
        // GetSimulatedBetLines fills unmatched first, but PushBets takes matched first.
        UpdateSimulatedMarket(market);
        QString unmatched;
        QString matched;
        GetSimulatedBetLines(1, SimMarketId(), unmatched, matched, 0);
        market.PushBets(SplitRecordLines(matched), SplitRecordLines(unmatched));
    }
};

TEST_F(GreenUpExchangeTest, GreenUpAllLevelsABackBetsProfitAndLoss)
{
    const auto market = MakeMarket(SimMarketId(), true);
    market->AddSelection(12, 0, 1.98, 2.0);
    {
        // The braces end the write lock before the market is used again.
        auto info = market->MarketInfo().WriteLocked();
        info->SetBettingType(mtOdds);
        info->SetNumberOfWinners(1);
    }
    UpdateSimulatedMarket(*market);

    auto back = std::make_unique<TPlaceBetAction>();
    // A back bet of 10 at 2.0 wins 10 * (2.0 - 1) = 10 if the first selection wins and loses 10 if
    // the second does, as checked below.
    back->PriceIdent()->SetFixedPrice(2.0);
    back->StakeIdent()->SetValue(10);
    Run(market, std::move(back));
    TakeInBets(*market);
    {
        const TContenderList selections = CloneSelectionsWithPL(MarketParts(*market));
        ASSERT_EQ(selections.size(), 2u);
        ASSERT_NEAR(PLOf(selections, 0), 10, 0.001) << "the back bet is matched";
        ASSERT_NEAR(PLOf(selections, 1), -10, 0.001);
    }

    Run(market, std::make_unique<TGreenUpAllAction>());
    TakeInBets(*market);
    QString unmatched;
    QString matched;
    GetSimulatedBetLines(1, SimMarketId(), unmatched, matched, 0);
    EXPECT_TRUE(unmatched.isEmpty()) << unmatched.toStdString();
    const TContenderList selections = CloneSelectionsWithPL(MarketParts(*market));
    const double ifHomeWins = PLOf(selections, 0);
    const double ifAwayWins = PLOf(selections, 1);
    // Equal results are the point, not a profit. Laying s at price p gives 10 - s * (p - 1) and s
    // - 10, which are level at s = 20 / p: 0 at 2.0, and about -0.10 at 2.02. Stakes rounded to
    // pennies leave a small gap, hence the tolerance, and the next check limits what the spread
    // may cost.
    EXPECT_NEAR(ifHomeWins, ifAwayWins, 0.03) << ifHomeWins << " / " << ifAwayWins;
    EXPECT_GT(ifHomeWins, -0.5);
}

} // namespace
