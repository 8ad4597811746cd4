// The dutching action through the program's real transaction queue into the
// simulation matcher: the book it leaves levels the result.

#include <tests/automation/auto_market_exchange_fixture.h>

#include <automation/actions/action_registry.h>
#include <automation/actions/dutching_action.h>
#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>
#include <automation/rule_registry.h>
#include <automation/wait_obj.h>
#include <exchange/simulation_mgr.h>
#include <model/bet_records.h>
#include <model/market_info.h>

#include <gtest/gtest.h>

#include <map>

namespace {

class DutchingExchangeTest : public TAutoMarketExchangeTest {
protected:
    DutchingExchangeTest()
        : TAutoMarketExchangeTest(7520)
    {
    }

    static void SetUpTestSuite()
    {
        TAutoMarketExchangeTest::SetUpTestSuite();
        RegisterRuleModelClasses();
        RegisterRuleActions();
    }

    // Five runners, one winner, in simulation: best backs 4, 5, 8, 10, 20.
    std::shared_ptr<TScriptedAutoMarket> FiveRunners()
    {
        auto market = std::make_shared<TScriptedAutoMarket>(1, SimMarketId());
        market->SetHeader(QStringLiteral("OPEN"), 0, true);
        market->MarketInfo().WriteLocked()->SetNumberOfWinners(1);
        const double backs[] = {4, 5, 8, 10, 20};
        for (int i = 0; i < 5; ++i)
            market->AddSelection(21 + i, 0, backs[i], backs[i] + 0.2);
        market->SetInSimulation(true);
        UpdateSimulatedMarket(*market);
        return market;
    }

    // Runs a dutching rule as the executor does and finishes what it started.
    void Run(const std::shared_ptr<TScriptedAutoMarket>& market, DutchingActionTypes::TDutchingType type,
        double amount)
    {
        auto action = std::make_unique<TDutchingAction>();
        action->SetDutchingType(type);
        (type == dtProfit ? action->ProfitAmt() : action->LiabilAmt())->SetValue(amount);
        auto strategy = std::make_shared<TAutoStrategy>();
        auto rule = std::make_shared<TAutoRule>(0.0);
        rule->SetRuleName(QStringLiteral("Dutch"));
        rule->SetAction(std::move(action));
        strategy->AddRule(rule);
        rule->SetMarket(market);
        ASSERT_NO_THROW(rule->Action()->Exec(std::make_shared<TWaitObj>()));
        ASSERT_TRUE(WaitFor([&] { return market->TransReqCount() == 0; }));
        EXPECT_EQ(rule->LastErrorMsg(), QString());
    }

    // The back bets the matcher holds, matched or not, by selection: the
    // result if each selection wins.
    std::map<qint64, double> ResultsIfWins() const
    {
        QString unmatched;
        QString matched;
        GetSimulatedBetLines(1, SimMarketId(), unmatched, matched, 0);
        QList<TBetLine> bets = DecodeBetLines(unmatched);
        bets.append(DecodeBetLines(matched));
        std::map<qint64, double> results;
        for (qint64 winner = 21; winner <= 25; ++winner) {
            double result = 0;
            for (const TBetLine& bet : bets) {
                EXPECT_EQ(bet.Side, btBack);
                result += bet.SelectionId == winner ? (bet.Price - 1) * bet.Size : -bet.Size;
            }
            results[winner] = result;
        }
        return results;
    }
};

TEST_F(DutchingExchangeTest, FiveRunnersReturnTheSameWhicheverWins)
{
    const auto market = FiveRunners();
    // A total stake of 72.50 over a 72.5% book returns 100: 27.50 profit.
    Run(market, dtMaxLiability, 72.5);
    for (const auto& [winner, result] : ResultsIfWins())
        EXPECT_NEAR(result, 27.5, 0.01) << winner;
    EXPECT_TRUE(Double().CallsTo(TExchangeDouble::BettingPath("placeOrders")).empty());

    // By profit: 11 whichever wins, on top of the first book.
    Run(market, dtProfit, 11);
    for (const auto& [winner, result] : ResultsIfWins())
        EXPECT_NEAR(result, 38.5, 0.01) << winner;
}

} // namespace
