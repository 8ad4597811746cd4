/*
 * Builds rules and strategies for the rules panel tests from plain strings. MakePanelRule puts the
 * texts into a test action and test conditions, and MakePanelStrategy makes such rules with fixed
 * texts and ties them to one strategy.
 */
#include <tests/ui/automation/rules_panel_fixture.h>

#include <automation/rule_registry.h>
#include <tests/ui/automation/rule_frame_fixture.h>

TPanelTestAction::TPanelTestAction()
    : FSelectionIdent(std::make_unique<TSelectionIdent>())
{
}

TPanelTestAction::~TPanelTestAction() = default;

TPanelTestCondition::TPanelTestCondition()
    : FSelectionIdent(std::make_unique<TSelectionIdent>())
    , FSelectionIdent2(std::make_unique<TSelectionIdent>())
{
}

TPanelTestCondition::~TPanelTestCondition() = default;

void RegisterRulesPanelClasses()
{
    RegisterRuleFrameClasses();
    RegisterRuleActionClass<TPanelTestAction>();
    RegisterRuleConditionClass<TPanelTestCondition>();
}

std::shared_ptr<TAutoRule> MakePanelRule(
    const QString& name, const QString& descr, const QStringList& conditionLabels)
{
    auto rule = std::make_shared<TAutoRule>(0.0);
    rule->SetRuleName(name);
    rule->SetEnabled(true);
    auto action = std::make_unique<TPanelTestAction>();
    action->SetDescr(descr);
    rule->SetAction(std::move(action));
    // Label order sets the condition order, so the second label is condition 1; an empty list
    // leaves the rule without conditions.
    for (const QString& label : conditionLabels) {
        auto condition = std::make_unique<TPanelTestCondition>();
        condition->SetLabel(label);
        rule->AddCondition(std::move(condition));
    }
    return rule;
}

std::shared_ptr<TAutoStrategy> MakePanelStrategy(const QStringList& ruleNames)
{
    auto strategy = std::make_shared<TAutoStrategy>();
    strategy->SetStrategyName(QStringLiteral("Panel"));
    strategy->SetDesignTime(true);
    // The pointer MakePanelRule returns goes at the end of the statement, so each rule lives on
    // through the strategy.
    for (const QString& name : ruleNames)
        MakePanelRule(name, QStringLiteral("Back 'Alpha'"), {QStringLiteral("Price above 2")})
            ->SetStrategy(strategy);
    return strategy;
}
