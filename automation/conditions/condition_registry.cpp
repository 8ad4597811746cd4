#include <automation/conditions/condition_registry.h>

#include <automation/conditions/book_prc_condition.h>
#include <automation/conditions/money_conditions.h>
#include <automation/conditions/price_conditions.h>
#include <automation/rule_registry.h>

void RegisterRuleConditions()
{
    // The registry keeps registration order, which is the order the editors
    // list the conditions in: each class goes in at its row of the list.
    RegisterRuleConditionClass<TStakeDiffCondition>(); // 1
    RegisterRuleConditionClass<TBookPrcCondition>(); // 2
    RegisterRuleConditionClass<TFixedOddsCondition>(); // 3
    RegisterRuleConditionClass<TWoMCondition>(); // 4
    RegisterRuleConditionClass<TMarketVolumeCondition>(); // 15
    RegisterRuleConditionClass<TSelectionVolumeCondition>(); // 16
    RegisterRuleConditionClass<TSelectionRelativeOddsCondition>(); // 17
    RegisterRuleConditionClass<TSelectionHistoricRelativeOddsCondition>(); // 18
    RegisterRuleConditionClass<TSelectionTradedAmountCondition>(); // 20
    RegisterRuleConditionClass<TSelectionVolumePercentageCondition>(); // 28
    RegisterRuleConditionClass<TSelectionRelativeVolumeCondition>(); // 31
}
