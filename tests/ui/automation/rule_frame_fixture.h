#pragma once

#include <automation/auto_market.h>
#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>
#include <automation/rule_components.h>
#include <ui/automation/fr_base_rule_frames.h>

#include <QString>

#include <memory>

class QLineEdit;
class TIntEdit;
class TOddsEdit;

// What a settings frame sees in the rule editor: a rule of a strategy copy
// (design time) on a market with runners, beside sibling rules of which one
// applies to all runners.

class TRuleFrameMarket : public TAutoMarket {
public:
    using TAutoMarket::SetInitialized;
    using TAutoMarket::TAutoMarket;
};

struct TRuleFrameSetup {
    std::shared_ptr<TRuleFrameMarket> Market;
    std::shared_ptr<TAutoStrategy> Strategy;
    // The rule being edited ("Edited"), between "Sibling" and "All Runners".
    std::shared_ptr<TAutoRule> Rule;
    std::shared_ptr<TAutoRule> ApplyToAllRule;
};

// An open win market 1.4242 with three runners (ids 101, 102, 103, "Alpha",
// "Bravo", "Charlie", backed at 2.5, 4 and 8) and the rules above.
TRuleFrameSetup MakeRuleFrameSetup();

// Registers the rule model, the actions, the conditions and the editor's
// frames, with the tests' own classes below (once).
void RegisterRuleFrameClasses();

// A condition of the tests' own with a price and a label, and its frame: an
// odds edit and a text box, ready to save once the label is not empty. They
// try the frame protocol until the real frames come, and stay as its model.
class TFrameTestCondition : public TRuleCondition {
    Q_OBJECT
    Q_PROPERTY(double Price READ Price WRITE SetPrice)
    Q_PROPERTY(QString Label READ Label WRITE SetLabel)
public:
    bool Check() override { return true; }
    QString GetDisplayStr() const override { return FLabel; }
    QString GetConditionName() const override { return QStringLiteral("Frame Test Condition"); }
    QString GetConditionSettingsFrameClass() const override
    {
        return QStringLiteral("TFrameTestConditionFrame");
    }
    void SetDefaults() override { FPrice = 2; }

    double Price() const { return FPrice; }
    void SetPrice(double value) { FPrice = value; }
    QString Label() const { return FLabel; }
    void SetLabel(const QString& value) { FLabel = value; }

private:
    double FPrice = 0;
    QString FLabel;
};

class TFrameTestConditionFrame : public TBaseRuleConditionFrame {
    Q_OBJECT
public:
    explicit TFrameTestConditionFrame(QWidget* parent = nullptr);

    bool IsReadyToSave() override;
    void DataToCtrls(TRuleCondition* Condition) override;
    void CtrlsToData(TRuleCondition* Condition) override;

    TOddsEdit* edPrice;
    QLineEdit* edLabel;

private:
    void Changed();

    bool FInUpdate = false;
};

// An action of the tests' own with a count, and its frame.
class TFrameTestAction : public TRuleAction {
    Q_OBJECT
    Q_PROPERTY(int Count READ Count WRITE SetCount)
public:
    QString GetActionName() const override { return QStringLiteral("Frame Test Action"); }
    QString GetActionSettingsFrameClass() const override
    {
        return QStringLiteral("TFrameTestActionFrame");
    }

    int Count() const { return FCount; }
    void SetCount(int value) { FCount = value; }

private:
    int FCount = 1;
};

class TFrameTestActionFrame : public TBaseRuleActionFrame {
    Q_OBJECT
public:
    explicit TFrameTestActionFrame(QWidget* parent = nullptr);

    void DataToCtrls(TRuleAction* Action) override;
    void CtrlsToData(TRuleAction* Action) override;

    TIntEdit* edCount;
};
