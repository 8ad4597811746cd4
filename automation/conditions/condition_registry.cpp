#include <automation/conditions/condition_registry.h>

#include <automation/conditions/price_conditions.h>
#include <automation/rule_registry.h>

void RegisterRuleConditions()
{
    // The registry keeps registration order, which is the order the editors
    // list the conditions in: each class goes in at its row of the list.
    RegisterRuleConditionClass<TFixedOddsCondition>(); // 3
    RegisterRuleConditionClass<TSelectionRelativeOddsCondition>(); // 17
    RegisterRuleConditionClass<TSelectionHistoricRelativeOddsCondition>(); // 18
}
