/*
 * Backs the rule tests with conditions and actions that can be counted, and with a builder for
 * whole rules. Constructors and destructors keep a count of live objects, and the validation
 * overrides only count their calls, so a test can read both afterwards.
 */
#include "rule_model_fixture.h"

#include <automation/rule_registry.h>

#include <model/stream_class_registry.h>

namespace standin {

bool TSelectionVolumeCondition::IsPropertyStored(const TPropertyInfo& property) const
{
    // A price still at pk3AnyOdds, its initial kind, is reported as not stored; any other property
    // is reported as stored.
    if (property.Name == QLatin1String("VolumePrice"))
        return FVolumePrice.FPriceKind != TPriceIdentOptional3::pk3AnyOdds;
    return true;
}

} // namespace standin

// Derived conditions such as TTestNamelessCondition count here too, since the base constructor
// runs for them.
std::atomic<int> TTestCondition::Alive{0};
std::atomic<int> TTestAction::Alive{0};

TTestCondition::TTestCondition()
{
    ++Alive;
}

TTestCondition::~TTestCondition()
{
    --Alive;
}

QString TTestCondition::GetDisplayStr() const
{
    return QStringLiteral("Test %1 ").arg(FLabel);
}

void TTestCondition::ValidateLinkedRules(bool runtime)
{
    Q_UNUSED(runtime)
    ++FValidations;
}

TTestAction::TTestAction()
{
    ++Alive;
}

TTestAction::~TTestAction()
{
    --Alive;
}

void TTestAction::ValidateLinkedRules(bool runtime)
{
    Q_UNUSED(runtime)
    ++FValidations;
}

TRuleTestMarket::TRuleTestMarket()
    : TTransactionMarket(1, 123456)
{
}

void RegisterRuleTestClasses()
{
    RegisterRuleModelClasses();
    RegisterRuleConditionClass<TTestCondition>();
    RegisterRuleConditionClass<TTestMarketCondition>();
    RegisterRuleConditionClass<TTestSelectionCondition>();
    RegisterRuleConditionClass<TTestLinkedCondition>();
    RegisterRuleConditionClass<TTestNamelessCondition>();
    RegisterRuleActionClass<TTestAction>();
    RegisterRuleActionClass<TTestOtherAction>();
}

std::shared_ptr<TAutoRule> MakeTestRule(const QString& name, double amount, int conditions)
{
    auto rule = std::make_shared<TAutoRule>();
    rule->SetRuleName(name);
    auto action = std::make_unique<TTestAction>();
    // Set before the move below, which leaves action null.
    action->SetAmount(amount);
    rule->SetAction(std::move(action));
    for (int i = 0; i < conditions; ++i) {
        auto condition = std::make_unique<TTestCondition>();
        condition->SetLabel(QStringLiteral("c%1").arg(i));
        // Three conditions get 1.5, 2.5 and 3.5; a count of zero or less adds none.
        condition->SetThreshold(1.5 + i);
        rule->AddCondition(std::move(condition));
    }
    return rule;
}
