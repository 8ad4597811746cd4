/*
 * Supplies the default behaviour of rule components, conditions and actions. The strategy is
 * reached through the owning rule, so questions about design time and debugging are answered with
 * false while there is no rule or strategy. An action that overrides nothing here may run, asks
 * for a thread of its own and does nothing.
 */
#include <automation/rule_components.h>

#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>

TRuleComponent::TRuleComponent() = default;

std::shared_ptr<TAutoStrategy> TRuleComponent::Strategy() const
{
    return FRule ? FRule->Strategy() : nullptr;
}

bool TRuleComponent::IsDesignTime() const
{
    // The local shared pointer keeps the strategy alive between the null test and the call.
    const std::shared_ptr<TAutoStrategy> strategy = Strategy();
    return strategy && strategy->DesignTime();
}

void TRuleComponent::ValidateLinkedRules(bool runtime)
{
    Q_UNUSED(runtime)
}

TRuleCondition::TRuleCondition() = default;

QString TRuleCondition::GetConditionSettingsFrameClass() const
{
    return QString::fromLatin1(BaseRuleConditionFrameClass);
}

void TRuleCondition::SetDefaults() { }

void TRuleCondition::ResetDebugInfo()
{
    // Text and state are reset one after the other, so another thread may briefly see an empty
    // text beside the old state.
    FDebugStr.SetValue(QString());
    SetLastState(csUnknown);
}

bool TRuleCondition::IsDebugging() const
{
    const std::shared_ptr<TAutoStrategy> strategy = Strategy();
    return strategy && strategy->DebugConditions();
}

TRuleAction::TRuleAction() = default;

void TRuleAction::Exec(const std::shared_ptr<IWaitIntf>& wait)
{
    Q_UNUSED(wait)
}

bool TRuleAction::CanExec()
{
    return true;
}

bool TRuleAction::ExecInSeparateThread() const
{
    return true;
}

QString TRuleAction::GetActionSettingsFrameClass() const
{
    return QString::fromLatin1(BaseRuleActionFrameClass);
}

QString TRuleAction::GetActionDescr() const
{
    return GetActionName();
}
