#pragma once

#include <automation/conditions/condition_base.h>

#include <QString>

#include <memory>
#include <mutex>

// Conditions on values the user defines: a selection expression or a market
// expression against a number, and whether a user variable exists for the
// market. An expression condition compiles its text on its first check
// (after creation, loading or a change of the text) and keeps the program,
// with the records it reads and the user variables bound to it, in the
// condition object: neither streamed nor copied with it.

inline constexpr char SCondNoVarName[] = "Variable's name is not specified.";

// The expression cut for display strings: trimmed, and beyond 13 characters
// its first 13 followed by "...".
QString ShortExpressionText(const QString& expression);

class TSelectionFormulaCondition : public TSelectionCondition {
    Q_OBJECT
    Q_PROPERTY(QString Expression READ Expression WRITE SetExpression)
    Q_PROPERTY(ConditionTypes::TCmpKind CmpKind READ CmpKind WRITE SetCmpKind)
    Q_PROPERTY(double Value READ Value WRITE SetValue)
public:
    TSelectionFormulaCondition();
    ~TSelectionFormulaCondition() override;

    QString Expression() const;
    void SetExpression(const QString& value);
    TCmpKind CmpKind() const { return FCmpKind; }
    void SetCmpKind(TCmpKind value) { FCmpKind = value; }
    double Value() const { return FValue; }
    void SetValue(double value);

    // How often the expression was compiled (tests).
    int CompileCount() const;

    bool Check() override;
    QString GetDisplayStr() const override;
    QString GetConditionName() const override;
    QString GetConditionSettingsFrameClass() const override;
    void SetDefaults() override;

private:
    struct TState;
    mutable std::mutex FTextLock;
    QString FExpression;
    TCmpKind FCmpKind = ckLessThan;
    double FValue = 0;
    // Held for a whole evaluation: one check of the condition at a time.
    mutable std::mutex FEvalLock;
    std::unique_ptr<TState> FState;
};

class TMarketExpressionCondition : public TMarketCondition {
    Q_OBJECT
    Q_PROPERTY(QString Expression READ Expression WRITE SetExpression)
    Q_PROPERTY(ConditionTypes::TCmpKind CmpKind READ CmpKind WRITE SetCmpKind)
    Q_PROPERTY(double Value READ Value WRITE SetValue)
    Q_PROPERTY(RuleIdentTypes::TSortBy SortBy READ SortBy WRITE SetSortBy)
    Q_PROPERTY(RuleIdentTypes::TSortOrder SortOrder READ SortOrder WRITE SetSortOrder)
public:
    TMarketExpressionCondition();
    ~TMarketExpressionCondition() override;

    QString Expression() const;
    void SetExpression(const QString& value);
    TCmpKind CmpKind() const { return FCmpKind; }
    void SetCmpKind(TCmpKind value) { FCmpKind = value; }
    double Value() const { return FValue; }
    void SetValue(double value);
    RuleIdentTypes::TSortBy SortBy() const { return FSortBy; }
    void SetSortBy(RuleIdentTypes::TSortBy value) { FSortBy = value; }
    RuleIdentTypes::TSortOrder SortOrder() const { return FSortOrder; }
    void SetSortOrder(RuleIdentTypes::TSortOrder value) { FSortOrder = value; }

    int CompileCount() const;

    bool Check() override;
    QString GetDisplayStr() const override;
    QString GetConditionName() const override;
    QString GetConditionSettingsFrameClass() const override;
    void SetDefaults() override;

private:
    struct TState;
    mutable std::mutex FTextLock;
    QString FExpression;
    TCmpKind FCmpKind = ckLessThan;
    double FValue = 0;
    RuleIdentTypes::TSortBy FSortBy = RuleIdentTypes::TSortBy::sbBetfairRow;
    RuleIdentTypes::TSortOrder FSortOrder = RuleIdentTypes::TSortOrder::soAsc;
    mutable std::mutex FEvalLock;
    std::unique_ptr<TState> FState;
};

class TMarketVarDefinedCondition : public TMarketCondition {
    Q_OBJECT
    Q_PROPERTY(QString VarName READ VarName WRITE SetVarName)
    Q_PROPERTY(bool Defined READ Defined WRITE SetDefined)
public:
    QString VarName() const;
    void SetVarName(const QString& value);
    bool Defined() const { return FDefined; }
    void SetDefined(bool value) { FDefined = value; }

    bool Check() override;
    QString GetDisplayStr() const override;
    QString GetConditionName() const override;
    QString GetConditionSettingsFrameClass() const override;

private:
    mutable std::mutex FTextLock;
    QString FVarName;
    bool FDefined = false;
};

inline constexpr char SelectionFormulaConditionFrameClass[] = "TSelectionFormulaConditionFrame";
inline constexpr char MarketExpressionConditionFrameClass[] = "TMarketExpressionConditionFrame";
inline constexpr char MarketVarDefinedConditionFrameClass[] = "TMarketVarDefinedConditionFrame";
