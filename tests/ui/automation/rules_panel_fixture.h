#pragma once

#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>
#include <automation/rule_components.h>
#include <automation/rule_idents.h>

#include <QString>

#include <memory>

// An action and a condition whose descriptions the tests write, with the
// selection properties that links in them name.

class TPanelTestAction : public TRuleAction {
    Q_OBJECT
    Q_PROPERTY(QString Descr READ Descr WRITE SetDescr)
    Q_PROPERTY(TSelectionIdent* SelectionIdent READ SelectionIdent)
public:
    TPanelTestAction();
    ~TPanelTestAction() override;
    QString GetActionName() const override { return QStringLiteral("Panel Test Action"); }
    QString GetActionDescr() const override { return FDescr; }

    QString Descr() const { return FDescr; }
    void SetDescr(const QString& value) { FDescr = value; }
    TSelectionIdent* SelectionIdent() const { return FSelectionIdent.get(); }

private:
    QString FDescr = QStringLiteral("Panel Test Action");
    std::unique_ptr<TSelectionIdent> FSelectionIdent;
};

class TPanelTestCondition : public TRuleCondition {
    Q_OBJECT
    Q_PROPERTY(QString Label READ Label WRITE SetLabel)
    Q_PROPERTY(TSelectionIdent* SelectionIdent READ SelectionIdent)
    Q_PROPERTY(TSelectionIdent* SelectionIdent2 READ SelectionIdent2)
public:
    TPanelTestCondition();
    ~TPanelTestCondition() override;
    bool Check() override { return true; }
    QString GetDisplayStr() const override { return FLabel; }
    QString GetConditionName() const override { return QStringLiteral("Panel Test Condition"); }

    QString Label() const { return FLabel; }
    void SetLabel(const QString& value) { FLabel = value; }
    TSelectionIdent* SelectionIdent() const { return FSelectionIdent.get(); }
    TSelectionIdent* SelectionIdent2() const { return FSelectionIdent2.get(); }

private:
    QString FLabel;
    std::unique_ptr<TSelectionIdent> FSelectionIdent;
    std::unique_ptr<TSelectionIdent> FSelectionIdent2;
};

// The frame fixture's classes and the two above (once).
void RegisterRulesPanelClasses();

// A rule with a test action of `descr` and one test condition per label.
std::shared_ptr<TAutoRule> MakePanelRule(
    const QString& name, const QString& descr, const QStringList& conditionLabels);

// A design-time strategy of rules with those names, each with an action
// and a condition.
std::shared_ptr<TAutoStrategy> MakePanelStrategy(const QStringList& ruleNames);
