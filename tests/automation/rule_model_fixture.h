#pragma once

#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>
#include <automation/rule_components.h>

#include <market/transaction_market.h>

#include <QString>

#include <atomic>
#include <memory>

// Stand-ins for the rule model's tests: conditions and actions of our own,
// and classes that carry the names of later condition and identifier
// classes (in a namespace of their own, never registered anywhere), so that
// the model's steps that go by those names can be tried.

namespace standin {

// An identifier of a selection, as the model looks for it: IdentKind and a
// run-time name that is never stored.
class TSelectionIdent : public TPersistentObject {
    Q_OBJECT
public:
    enum TIdentKind : quint8 { ikByPos, ikByName, ikAtRuntime };
    Q_ENUM(TIdentKind)

private:
    Q_PROPERTY(TIdentKind IdentKind MEMBER FIdentKind)
    Q_PROPERTY(QString RuntimeName MEMBER FRuntimeName STORED false)
    Q_CLASSINFO("default:IdentKind", "ikByPos")

public:
    TIdentKind FIdentKind = ikByPos;
    QString FRuntimeName;
};

// A price identifier with a price kind of its own.
class TPriceIdent : public TPersistentObject {
    Q_OBJECT
public:
    enum TPriceKind : quint8 { pkBack, pkLay, pkFixedPrice, pkMinTradedOdds, pkMaxTradedOdds, pkMostTradedOdds };
    Q_ENUM(TPriceKind)

private:
    Q_PROPERTY(TPriceKind Kind MEMBER FKind)
    Q_CLASSINFO("default:Kind", "pkBack")

public:
    TPriceKind FKind = pkBack;
};

// The optional price of a volume condition.
class TPriceIdentOptional3 : public TPersistentObject {
    Q_OBJECT
public:
    enum TPriceKindOptional3 : quint8 { pk3AnyOdds, pk3SingleOdds, pk3OddsRange };
    Q_ENUM(TPriceKindOptional3)

private:
    Q_PROPERTY(TPriceKindOptional3 PriceKind MEMBER FPriceKind)

public:
    TPriceKindOptional3 FPriceKind = pk3AnyOdds;
};

// The bases of the condition kinds.
class TMarketCondition : public TRuleCondition {
    Q_OBJECT
public:
    bool Check() override { return true; }
    QString GetDisplayStr() const override { return QString(); }
    QString GetConditionName() const override { return QString(); }
};

class TSelectionCondition : public TRuleCondition {
    Q_OBJECT
public:
    bool Check() override { return true; }
    QString GetDisplayStr() const override { return QString(); }
    QString GetConditionName() const override { return QString(); }
};

class TLinkedRuleCondition : public TRuleCondition {
    Q_OBJECT
public:
    bool Check() override { return true; }
    QString GetDisplayStr() const override { return QString(); }
    QString GetConditionName() const override { return QString(); }
};

// Conditions by the names the strategy queries look for.
class TSelectionVolumeCondition : public TSelectionCondition {
    Q_OBJECT
    Q_PROPERTY(TPriceIdentOptional3* VolumePrice READ VolumePrice)
public:
    TPriceIdentOptional3* VolumePrice() { return &FVolumePrice; }
    bool IsPropertyStored(const TPropertyInfo& property) const override;
    TPriceIdentOptional3 FVolumePrice;
};

class TSelectionTennisPointCondition : public TSelectionCondition {
    Q_OBJECT
};

class TMarketFootballGoalCountCondition : public TMarketCondition {
    Q_OBJECT
};

class TAccountPLCondition : public TRuleCondition {
    Q_OBJECT
public:
    bool Check() override { return true; }
    QString GetDisplayStr() const override { return QString(); }
    QString GetConditionName() const override { return QString(); }
};

} // namespace standin

// A condition of our own: holds when Result is set.
class TTestCondition : public TRuleCondition {
    Q_OBJECT
    Q_PROPERTY(double Threshold READ Threshold WRITE SetThreshold)
    Q_PROPERTY(QString Label READ Label WRITE SetLabel)
    // Never written: ComponentsEqual and copies pass it by.
    Q_PROPERTY(QString Note READ Note WRITE SetNote STORED false)
    Q_PROPERTY(standin::TSelectionIdent* SelectionIdent READ SelectionIdent)
public:
    TTestCondition();
    ~TTestCondition() override;

    double Threshold() const { return FThreshold; }
    void SetThreshold(double value) { FThreshold = value; }
    QString Label() const { return FLabel; }
    void SetLabel(const QString& value) { FLabel = value; }
    QString Note() const { return FNote; }
    void SetNote(const QString& value) { FNote = value; }
    standin::TSelectionIdent* SelectionIdent() { return &FSelectionIdent; }

    bool Check() override { return FResult; }
    QString GetDisplayStr() const override;
    QString GetConditionName() const override { return QStringLiteral("Test Condition"); }
    void ValidateLinkedRules(bool runtime) override;

    bool FResult = true;
    int FValidations = 0;
    // Live objects of the class, for tests of what is freed.
    static std::atomic<int> Alive;

private:
    double FThreshold = 0;
    QString FLabel;
    QString FNote;
    standin::TSelectionIdent FSelectionIdent;
};

// A market condition and a selection condition of our own.
class TTestMarketCondition : public standin::TMarketCondition {
    Q_OBJECT
public:
    QString GetConditionName() const override { return QStringLiteral("Test Market Condition"); }
};

class TTestSelectionCondition : public standin::TSelectionCondition {
    Q_OBJECT
public:
    QString GetConditionName() const override { return QStringLiteral("Test Selection Condition"); }
};

class TTestLinkedCondition : public standin::TLinkedRuleCondition {
    Q_OBJECT
public:
    QString GetConditionName() const override { return QStringLiteral("Test Linked Condition"); }
};

// A condition without a display name: never listed.
class TTestNamelessCondition : public TTestCondition {
    Q_OBJECT
public:
    QString GetConditionName() const override { return QString(); }
};

// A condition the object streams cannot create (never registered).
class TTestUnstreamableCondition : public TTestCondition {
    Q_OBJECT
};

// An action of our own, with a price identifier and a selection identifier.
class TTestAction : public TRuleAction {
    Q_OBJECT
    Q_PROPERTY(double Amount READ Amount WRITE SetAmount)
    Q_PROPERTY(standin::TPriceIdent* Price READ Price)
    Q_PROPERTY(standin::TSelectionIdent* SelectionIdent READ SelectionIdent)
public:
    TTestAction();
    ~TTestAction() override;

    double Amount() const { return FAmount; }
    void SetAmount(double value) { FAmount = value; }
    standin::TPriceIdent* Price() { return &FPrice; }
    standin::TSelectionIdent* SelectionIdent() { return &FSelectionIdent; }

    QString GetActionName() const override { return QStringLiteral("Test Action"); }
    void ValidateLinkedRules(bool runtime) override;

    int FValidations = 0;
    static std::atomic<int> Alive;

private:
    double FAmount = 0;
    standin::TPriceIdent FPrice;
    standin::TSelectionIdent FSelectionIdent;
};

class TTestOtherAction : public TRuleAction {
    Q_OBJECT
public:
    QString GetActionName() const override { return QStringLiteral("Another Test Action"); }
};

// A rule class with a published property that is never stored.
class TTestRule : public TAutoRule {
    Q_OBJECT
    Q_PROPERTY(int Hidden READ Hidden WRITE SetHidden STORED false)
public:
    int Hidden() const { return FHidden; }
    void SetHidden(int value) { FHidden = value; }

private:
    int FHidden = 0;
};

// A market for the time windows: its header is written by the tests.
class TRuleTestMarket : public TTransactionMarket {
public:
    TRuleTestMarket();

protected:
    void HandleMarketStartTimeChange(TDateTime, TDateTime) override { }
};

// Registers the model's classes and the stand-ins above that the registries
// and streams may create (once per process).
void RegisterRuleTestClasses();

// A rule named `name` with an action (Amount `amount`) and `conditions`
// conditions labelled "c0", "c1", ...
std::shared_ptr<TAutoRule> MakeTestRule(const QString& name, double amount, int conditions);
