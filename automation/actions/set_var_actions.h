#pragma once

#include <automation/actions/action_family.h>
#include <automation/user_vars.h>

#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <memory>

// The actions that write user variables: the value of a market expression
// or a chosen selection, and the value of a selection expression for one
// selection, in the scope of the market, its event, its sport, or globally.
//
// Both run in place, inside the rule's processing and so under the rule's
// and the strategy's locks: the variable is set before the pass goes on to
// its next rule, and nothing here may wait. A rule that names another
// market which is still coming does not execute (CanExec) until it is
// there; the execution then finds it at the first look.

// The stored forms of the variable's kind and scope (the scope has the
// values of ::TVarScope).
namespace SetVarTypes {
Q_NAMESPACE

enum class TVarType : quint8 { vtNumeric, vtSelection };
Q_ENUM_NS(TVarType)
enum class TVarScope : quint8 { vsMarket, vsEvent, vsSport, vsGlobal };
Q_ENUM_NS(TVarScope)

} // namespace SetVarTypes

using SetVarTypes::TVarType;

// Name tables (never translated): "Expression", "Selection"; "Market",
// "Event", "Sport", "Global".
const std::array<QString, 2>& VarTypeNames();
const std::array<QString, 4>& VarScopeNames();

// The fixed texts of the event-log entries ("%1": variable, "%2": full
// market name, "%3": the entry's strategy text).
inline constexpr char SSetVarSucceeded[]
    = "The User Variable (%1) was set successfully! Market: %2. Initiated by the %3 strategy.";
inline constexpr char SSetVarFailed[] = "Failed to set the User Variable (%1)! Market: %2. Initiated by the %3 strategy.";

// What both actions share: the variable's name and scope, how the value is
// stored, and the execution's log entry.
class TSetVarSetting {
public:
    QString VarName() const { return FVarName; }
    void SetVarName(const QString& value) { FVarName = value; }
    ::TVarScope VarScope() const { return FVarScope; }
    // A value beyond the four scopes is ignored.
    void SetVarScope(::TVarScope value)
    {
        if (value <= vsGlobal)
            FVarScope = value;
    }

protected:
    SetVarTypes::TVarScope StoredVarScope() const { return static_cast<SetVarTypes::TVarScope>(FVarScope); }
    void SetStoredVarScope(SetVarTypes::TVarScope value) { SetVarScope(static_cast<::TVarScope>(value)); }

    // The outcome of one execution as its log entry reports it.
    struct TOutcome {
        bool Numeric = true;
        bool Failed = false;
        QString Expression;
        QString NewValue;
        QString Error;
    };
    // The execution of either action: releases the pass, finds the market
    // without waiting (nothing without a rule, its market or the target),
    // stores what `value` gives for it and logs the outcome, which `value`
    // fills in; a failure is logged and raised again.
    void ExecSet(const TMarketAction& action, const std::shared_ptr<IWaitIntf>& wait, TOutcome& outcome,
        const std::function<QVariant(TReadOnlyMarket& market)>& value) const;
    // Stores `value` in the variable's scope of `market`.
    void StoreValue(TReadOnlyMarket& market, const QVariant& value) const;
    // Writes the execution's entry to the event log.
    void LogOutcome(const TAutoRule& rule, TReadOnlyMarket& market, const TOutcome& outcome) const;

private:
    QString FVarName = QStringLiteral("VAR_NAME");
    ::TVarScope FVarScope = vsMarket;
};

// "Set Variable (Market Expression)".
class TMarketSetVarAction : public TMarketAction, public TSetVarSetting {
    Q_OBJECT
    Q_PROPERTY(QString VarName READ VarName WRITE SetVarName)
    Q_PROPERTY(SetVarTypes::TVarType VarType READ VarType WRITE SetVarType)
    Q_PROPERTY(SetVarTypes::TVarScope VarScope READ StoredVarScope WRITE SetStoredVarScope)
    // Stored for an expression only.
    Q_PROPERTY(QString Expression READ Expression WRITE SetExpression)
    Q_PROPERTY(TSelectionSortingIdent* ExprSelSorting READ ExprSelSorting WRITE SetExprSelSorting)
    // Stored for a selection only.
    Q_PROPERTY(TSelectionIdent* SelectionIdent READ SelectionIdent WRITE SetSelectionIdent)
public:
    TMarketSetVarAction();
    ~TMarketSetVarAction() override;

    TVarType VarType() const { return FVarType; }
    void SetVarType(TVarType value) { FVarType = value; }
    QString Expression() const { return FExpression; }
    void SetExpression(const QString& value) { FExpression = value; }
    TSelectionSortingIdent* ExprSelSorting() const { return FExprSelSorting.get(); }
    void SetExprSelSorting(TSelectionSortingIdent* value);
    TSelectionIdent* SelectionIdent() const { return FSelectionIdent.get(); }
    // Copies the identifier and forgets the cached selection name.
    void SetSelectionIdent(TSelectionIdent* value);

    void Exec(const std::shared_ptr<IWaitIntf>& wait) override;
    // False for a run-time selection without a name, and while another
    // market the action names is coming.
    bool CanExec() override;
    bool ExecInSeparateThread() const override;
    QString GetActionName() const override;
    QString GetActionSettingsFrameClass() const override;
    QString GetActionDescr() const override;
    bool IsPropertyStored(const TPropertyInfo& property) const override;

private:
    TVarType FVarType = TVarType::vtNumeric;
    QString FExpression;
    const std::unique_ptr<TSelectionSortingIdent> FExprSelSorting;
    const std::unique_ptr<TSelectionIdent> FSelectionIdent;
    // Kept for descriptions; never stored.
    mutable TThreadString FSelectionName;
};

// "Set Variable (Selection Expression)".
class TMarketSetVarSEAction : public TSelectionAction, public TSetVarSetting {
    Q_OBJECT
    Q_PROPERTY(QString VarName READ VarName WRITE SetVarName)
    Q_PROPERTY(SetVarTypes::TVarScope VarScope READ StoredVarScope WRITE SetStoredVarScope)
    Q_PROPERTY(QString SelExpr READ SelExpr WRITE SetSelExpr)
public:
    QString SelExpr() const { return FSelExpr; }
    void SetSelExpr(const QString& value) { FSelExpr = value; }

    void Exec(const std::shared_ptr<IWaitIntf>& wait) override;
    // The selection action's test, and false while another market the
    // action names is coming.
    bool CanExec() override;
    bool ExecInSeparateThread() const override;
    QString GetActionName() const override;
    QString GetActionSettingsFrameClass() const override;
    QString GetActionDescr() const override;

private:
    QString FSelExpr;
};

// The value of a market expression for `market`, its selections in that
// order; raises the evaluator's errors.
double EvaluateMarketExpression(TReadOnlyMarket& market, const QString& expression, ::TSortBy sortBy,
    ::TSortOrder sortOrder);
// The value of a selection expression for `selection`, one of
// `selectionCount` selections of `market`.
double EvaluateSelectionExpression(TReadOnlyMarket& market, const TContender& selection, int selectionCount,
    const QString& expression);

// Settings-frame class names.
inline constexpr char MarketSetVarActionFrameClass[] = "TMarketSetVarActionFrame";
inline constexpr char MarketSetVarSEActionFrameClass[] = "TMarketSetVarSEActionFrame";
