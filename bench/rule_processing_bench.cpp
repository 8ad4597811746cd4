/*
 * Times TAutoStrategy::Process on a strategy whose rules are ready to run but stop at their last
 * condition. The benchmark fills a market with runners and prices, hands it to the strategy, adds
 * enabled rules with a start time already past, and then repeats the pass. Each condition reaches
 * the prices through its rule's market under a read lock, so the market must be filled and its
 * write lock released first. A check after the loop turns an execution of the first rule into a
 * benchmark error.
 */
#include "bench_market.h"

#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>
#include <automation/rule_registry.h>

#include <model/clock.h>
#include <model/contender.h>
#include <model/thread_holders.h>

#include <benchmark/benchmark.h>

#include <memory>

// One strategy pass in which no rule executes: what a market with a large
// strategy costs on every price refresh and every scheduled turn.

namespace {

// Finds its runner's best back price in the market's selections, under
// their read lock, and holds when it is above its limit.
class TBackAboveCondition : public TRuleCondition {
    Q_OBJECT
public:
    bool Check() override
    {
        // Declared before the lock, so that this reference to the market is dropped only after the
        // lock is released.
        const std::shared_ptr<TReadOnlyMarket> market = Rule()->Market();
        if (!market)
            return false;
        auto selections = market->Selections().ReadLocked();
        for (const auto& item : *selections) {
            const auto* selection = static_cast<const TContender*>(item.get());
            if (selection->ContenderId() != FSelectionId)
                continue;
            const int count = selection->BackItemCount();
            double odds = 0;
            double amount = 0;
            // The last back item is taken as the best price. The short circuit gives false for a
            // runner with no back prices, and odds equal to the limit do not pass.
            return count > 0 && selection->GetBackPriceItem(count - 1, odds, amount) && odds > FLimit;
        }
        return false;
    }
    QString GetDisplayStr() const override { return QString(); }
    QString GetConditionName() const override { return QStringLiteral("Back Above Bench Condition"); }

    qint32 FSelectionId = 0;
    double FLimit = 0;
};

class TNeverAction : public TRuleAction {
    Q_OBJECT
public:
    QString GetActionName() const override { return QStringLiteral("Never Bench Action"); }
};

// 50 rules of 3 conditions on a 20-runner market; every rule's last
// condition fails.
void BM_StrategyPass50Rules(benchmark::State& state)
{
    RegisterRuleModelClasses();
    RegisterRuleConditionClass<TBackAboveCondition>();
    RegisterRuleActionClass<TNeverAction>();
    auto market = std::make_shared<TBenchMarket>(1, 1);
    {
        auto selections = market->Selections().WriteLocked();
        for (int i = 0; i < 20; ++i) {
            auto selection = std::make_unique<TContender>();
            selection->SetContenderId(100 + i);
            for (int level = 0; level < 3; ++level)
                selection->SetBackAmount(2.0 + 0.02 * i - 0.01 * level, 50);
            selections->push_back(std::move(selection));
        }
    }
    auto strategy = std::make_shared<TAutoStrategy>();
    strategy->SetMarket(market);
    const TDateTime opened = Clock().Now() - 1;
    for (int r = 0; r < 50; ++r) {
        auto rule = std::make_shared<TAutoRule>();
        rule->SetEnabled(true);
        rule->SetStartTimeOn(true);
        rule->StartTime()->SetFixedTime(opened);
        rule->SetAction(std::make_unique<TNeverAction>());
        for (int c = 0; c < 3; ++c) {
            auto condition = std::make_unique<TBackAboveCondition>();
            condition->FSelectionId = 100 + (r + c * 7) % 20;
            // Best back prices run from 2.00 to 2.38, so the first two conditions pass at 1.5 and
            // the third fails at 100. Rule 0, for example, looks at runners 100, 107 and 114,
            // whose best prices are 2.00, 2.14 and 2.28.
            condition->FLimit = c < 2 ? 1.5 : 100;
            rule->AddCondition(std::move(condition));
        }
        strategy->AddRule(rule);
    }
    for (auto _ : state)
        strategy->Process();
    if (strategy->GetRule(0)->ExecCount() != 0)
        state.SkipWithError("a rule executed");
}
BENCHMARK(BM_StrategyPass50Rules)->Unit(benchmark::kMicrosecond);

} // namespace

#include "rule_processing_bench.moc"
