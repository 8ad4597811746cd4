// Checks run on the thread of a strategy pass while the user-interface
// thread draws the same conditions and the market's data changes.

#include "condition_fixture.h"

#include <automation/conditions/price_conditions.h>
#include <automation/rule_registry.h>

#include <market/price_history.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(ConditionThreads, ConcurrentPassesAndDisplays)
{
    RegisterConditionTestClasses();
    ClearEventPriceData();
    const std::vector<TScriptedRunner> runners = {
        {.Id = 1, .Back = 2.0, .Lay = 2.02, .Ltp = 2.0, .Volume = 100, .Traded = {{2.0, 60}, {2.02, 40}}},
        {.Id = 2, .Back = 3.0, .Lay = 3.1, .Ltp = 3.05, .Volume = 50, .Traded = {{3.0, 50}}},
        {.Id = 3, .Back = 0, .Lay = 9.0, .Ltp = 8.8, .Volume = 0},
    };
    auto market = MakeScriptedMarket(runners);
    UpdateMarketPriceHistory(*market);
    TConditionRig rig(market);
    rig.Strategy->SetDebugConditions(true);
    // One condition of every registered class, with its defaults.
    for (const QString& name : ListRuleConditionNames({rkRule, rkMarket, rkSelection, rkLinkedRule})) {
        std::unique_ptr<TRuleCondition> condition = NewRuleCondition(FindRuleConditionClass(name));
        if (!condition || !qobject_cast<TMarketCondition*>(condition.get()))
            continue;
        condition->SetDefaults();
        rig.Rule->AddCondition(std::move(condition));
    }
    ASSERT_GE(rig.Rule->ConditionCount(), 3);
    // The feed changes the market until the pass is done; the drawing runs
    // beside both.
    std::atomic<bool> stop{false};
    std::thread pass([&] {
        for (int i = 0; i < 300; ++i)
            for (int c = 0; c < rig.Rule->ConditionCount(); ++c) {
                try {
                    rig.Rule->GetCondition(c)->Check();
                } catch (const Exception&) {
                }
            }
        stop = true;
    });
    std::thread feed([&] {
        while (!stop) {
            ScriptRunners(*market, runners);
            UpdateMarketPriceHistory(*market);
        }
    });
    int drawn = 0;
    for (int i = 0; i < 100; ++i)
        for (const TConditionData& data : rig.Rule->GetConditionDescr())
            drawn += data.Description.isEmpty() ? 0 : 1;
    pass.join();
    feed.join();
    EXPECT_GT(drawn, 0);
    ClearEventPriceData();
}

} // namespace
