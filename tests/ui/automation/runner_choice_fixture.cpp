/*
 * Builds a test condition's line from market prefix, fixed text and runner name, and registers its
 * class.
 */
#include <tests/ui/automation/runner_choice_fixture.h>

#include <automation/rule_registry.h>

QString TRunnerTestCondition::GetDisplayStr() const
{
    return GetMarketPrefix() + QStringLiteral("Price of ") + GetSelectionName();
}

void RegisterRunnerChoiceClasses()
{
    // A function-local static is initialised once, so later calls register nothing again.
    static const bool registered = [] {
        RegisterRuleConditionClass<TRunnerTestCondition>();
        return true;
    }();
    Q_UNUSED(registered);
}
