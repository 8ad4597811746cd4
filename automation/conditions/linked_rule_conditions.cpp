/*
 * Ties a condition to another rule and tests how often that rule has run. The link lives in
 * FLinks, which SetLinkedRule fills directly and ValidateLinkedRule resolves after streaming.
 * Readers fetch it anew through LinkedRule() and must handle null, since the linked rule can be
 * freed at any time.
 */
#include <automation/conditions/linked_rule_conditions.h>

#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>

#include <model/translation.h>

// ---- TLinkedRuleCondition -----------------------------------------------------------

TLinkedRuleCondition::TLinkedRuleCondition() = default;

TLinkedRuleCondition::~TLinkedRuleCondition() = default;

void TLinkedRuleCondition::SetLinkedRule(const std::shared_ptr<TAutoRule>& rule)
{
    // Setting the current link again, or null when there is none, returns before the checks below
    // and so can't raise.
    if (rule == FLinks.DesignTimeRule())
        return;
    // Unlinking skips these checks and therefore works without an owning rule.
    if (rule) {
        if (!Rule())
            throw ECondException(TranslateText(SCondLinkWithoutRule));
        const std::shared_ptr<TAutoStrategy> strategy = Strategy();
        // The null test matters: two rules that both lack a strategy would otherwise compare equal
        // and be linked.
        if (!strategy || rule->Strategy() != strategy)
            throw ECondException(TranslateText(SCondLinkOtherStrategy));
    }
    FLinks.SetDesignTimeRule(rule);
}

QString TLinkedRuleCondition::GetDisplayStr() const
{
    if (const std::shared_ptr<TAutoRule> linked = LinkedRule())
        return TranslateText("Linked to: %1").arg(linked->RuleName());
    return TranslateText("(none)");
}

QString TLinkedRuleCondition::GetConditionName() const
{
    return QStringLiteral("Linked Rule Condition");
}

QString TLinkedRuleCondition::GetConditionSettingsFrameClass() const
{
    return QString::fromLatin1(LinkedRuleConditionFrameClass);
}

void TLinkedRuleCondition::DefineProperties(TFiler& filer)
{
    TRuleCondition::DefineProperties(filer);
    FLinks.DefineProperties(filer, false);
}

void TLinkedRuleCondition::ValidateLinkedRules(bool runtime)
{
    ValidateLinkedRule(runtime);
}

void TLinkedRuleCondition::ValidateLinkedRule(bool runtime)
{
    Q_UNUSED(runtime)
    FLinks.Validate(false);
}

// ---- TRuleExecCountCondition --------------------------------------------------------

bool TRuleExecCountCondition::Check()
{
    if (!Rule())
        return false;
    // The local shared pointer keeps the linked rule alive until the check ends. Without a link
    // the result is false whatever the operator, so even "less than 5" fails.
    const std::shared_ptr<TAutoRule> linked = LinkedRule();
    if (!linked)
        return false;
    const int count = linked->ExecCount();
    if (IsDebugging())
        SetDebugStr(QString::number(count));
    return MatchCmpKindInt(count, FExecCount, FCmpKind);
}

QString TRuleExecCountCondition::GetDisplayStr() const
{
    const std::shared_ptr<TAutoRule> linked = LinkedRule();
    const QString name = linked ? linked->RuleName() : TranslateText("n/a");
    return TranslateText("Number of Executions of (\"%1\") %2 %3").arg(name, CmpKindSymbol(FCmpKind)).arg(FExecCount);
}

QString TRuleExecCountCondition::GetConditionName() const
{
    return TranslateText("Rule Number of Executions");
}

QString TRuleExecCountCondition::GetConditionSettingsFrameClass() const
{
    return QString::fromLatin1(RuleExecCountConditionFrameClass);
}

// Gives "more than 0", true once the linked rule has executed at least once.
void TRuleExecCountCondition::SetDefaults()
{
    TLinkedRuleCondition::SetDefaults();
    FCmpKind = ckGreaterThan;
    FExecCount = 0;
}
