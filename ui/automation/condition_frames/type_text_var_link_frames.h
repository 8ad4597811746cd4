#pragma once

#include <ui/automation/fr_condition_bases.h>

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class TAutoRule;
class TIntEdit;
class TMarketTypesTask;
class TNameTextSettings;
class TRadioButtonEx;
class TReadOnlyMarket;
class TRuleLinkFrame;

// The settings of the conditions on the market's type, the text of the
// market's, selection's or competition's name, a user variable being
// defined, and another rule of the strategy.

// "The Market's type is" [type], picked from the types of the rule's event.
// Without a market the list stays empty and disabled, and the stored type
// is written back.
class TMarketTypeConditionFrame : public TBaseRuleConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMarketTypeConditionFrame)

public:
    explicit TMarketTypeConditionFrame(QWidget* parent = nullptr);
    // Calls off the look-up of the types.
    ~TMarketTypeConditionFrame() override;

    void DataToCtrls(TRuleCondition* Condition) override;
    // EMarketSelectorError "Unknown market type (%1)." for a text neither listed
    // nor the type shown at loading.
    void CtrlsToData(TRuleCondition* Condition) override;

    QComboBox* cbMarketType;

private:
    void MarketTypesArrived(const QStringList& marketTypes);
    void Changed();

    bool FInUpdate = false;
    std::shared_ptr<TReadOnlyMarket> FMarket;
    std::shared_ptr<TMarketTypesTask> FTask;
    // Shown text -> market type code.
    QHash<QString, QString> FDict;
    QString FOrigMarketType;
};

// What the three name-text frames show: "contains"/"doesn't contain" ANY of
// the lines, and whether case counts.
class TNameTextControls {
public:
    TNameTextControls(QWidget* panel, const char* subject, std::function<void()> changed);

    void DataToCtrls(const TNameTextSettings& settings);
    void CtrlsToData(TNameTextSettings& settings) const;

    QGroupBox* Details() const { return FDetails; }
    QGroupBox* Options() const { return FOptions; }

    QComboBox* cbExclude;
    QPlainTextEdit* edText;
    QCheckBox* chkCaseSensitive;

private:
    QGroupBox* FDetails;
    QGroupBox* FOptions;
};

class TMarketNameTextConditionFrame : public TMarketConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMarketNameTextConditionFrame)

public:
    explicit TMarketNameTextConditionFrame(QWidget* parent = nullptr);
    void DataToCtrls(TRuleCondition* Condition) override;
    void CtrlsToData(TRuleCondition* Condition) override;

    TNameTextControls Controls;

protected:
    void MarketChanged() override;

private:
    void Changed();
    bool FInUpdate = false;
};

class TSelectionNameTextConditionFrame : public TSelectionConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSelectionNameTextConditionFrame)

public:
    explicit TSelectionNameTextConditionFrame(QWidget* parent = nullptr);
    void DataToCtrls(TRuleCondition* Condition) override;
    void CtrlsToData(TRuleCondition* Condition) override;

    TNameTextControls Controls;

private:
    void Changed();
    bool FInUpdate = false;
};

class TCompNameTextConditionFrame : public TBaseRuleConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TCompNameTextConditionFrame)

public:
    explicit TCompNameTextConditionFrame(QWidget* parent = nullptr);
    void DataToCtrls(TRuleCondition* Condition) override;
    void CtrlsToData(TRuleCondition* Condition) override;

    TNameTextControls Controls;

private:
    void Changed();
    bool FInUpdate = false;
};

// A variable's name, as typed, and whether it is to be defined or not.
class TMarketVarDefinedConditionFrame : public TMarketConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMarketVarDefinedConditionFrame)

public:
    explicit TMarketVarDefinedConditionFrame(QWidget* parent = nullptr);
    void DataToCtrls(TRuleCondition* Condition) override;
    void CtrlsToData(TRuleCondition* Condition) override;

    QLineEdit* edVarName;
    TRadioButtonEx* rbDefined;
    TRadioButtonEx* rbNotDefined;

private:
    void Changed();
    bool FInUpdate = false;
};

// Another rule of the strategy.
class TLinkedRuleConditionFrame : public TBaseRuleConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TLinkedRuleConditionFrame)

public:
    explicit TLinkedRuleConditionFrame(QWidget* parent = nullptr);
    void DataToCtrls(TRuleCondition* Condition) override;
    void CtrlsToData(TRuleCondition* Condition) override;

    // The rule chosen now; none for "(none)".
    std::shared_ptr<TAutoRule> LinkedRule() const;

    TRuleLinkFrame* RuleLinkFrame1;

protected:
    void Changed();
    bool FInUpdate = false;
};

// The linked rule's number of executions compared with a count.
class TRuleExecCountConditionFrame : public TLinkedRuleConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TRuleExecCountConditionFrame)

public:
    explicit TRuleExecCountConditionFrame(QWidget* parent = nullptr);
    void DataToCtrls(TRuleCondition* Condition) override;
    void CtrlsToData(TRuleCondition* Condition) override;

    QComboBox* cbCmpKind;
    TIntEdit* edExecCount;
};
