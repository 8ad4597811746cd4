/*
 * Decides rules by user-written expressions, on one selection or on a whole market, and by whether
 * a market variable exists. The two expression conditions keep a compiled program between checks:
 * a check finds its market, builds the program if the text changed, refills the data record and
 * variables the program reads, evaluates, and compares the result with the configured value. That
 * order matters, as the program reads whatever the record holds at that moment. One lock guards
 * the texts shared with the display code, another the program and its data for the whole
 * evaluation.
 */
#include <automation/conditions/expression_conditions.h>

#include <automation/expression_evaluator.h>
#include <automation/market_expressions.h>

#include <market/read_only_market.h>

#include <model/contender.h>
#include <model/number_format.h>
#include <model/translation.h>

namespace {

// Counts the characters kept, without the three dots, so a shortened text has 16.
constexpr qsizetype ShortExpressionLength = 13;

} // namespace

namespace expression_condition_detail {

// The compiled program of one condition with what it reads: the context
// record and the user variables, kept together at fixed addresses.
template <typename TRecord>
struct TExprProgram {
    // Null means that nothing usable is built, whatever LastExpr says.
    std::unique_ptr<TCompiledEvaluator> Evaluator;
    QString LastExpr;
    TRecord Data;
    TUserVarData UserVars;
    int CompileCount = 0;

    // Builds the program for `text` unless it was built for it. A failure
    // leaves no program and the old text, so that the next check builds it
    // again (and raises again).
    template <typename TAddContext>
    void Prepare(TReadOnlyMarket* market, const QString& text, TAddContext addContext)
    {
        // Both tests are needed. If "a" was built, "b(" then fails and the text returns to "a",
        // LastExpr still equals "a", but the missing program forces a new build.
        if (LastExpr != text)
            Evaluator.reset();
        if (Evaluator)
            return;
        try {
            Evaluator = std::make_unique<TCompiledEvaluator>();
            // The record and the variables are emptied before anything is added, so that a rebuild
            // does not inherit entries of the previous text. Both must be filled in before
            // Compile, which resolves the names in the text.
            Data = TRecord();
            UserVars.FUserVars.clear();
            addContext(*Evaluator, Data);
            AddUserVarsToEvaluator(market, *Evaluator, text, UserVars);
            Evaluator->Compile(text);
            // Reached only when Compile did not raise, so failed builds are not counted.
            ++CompileCount;
            LastExpr = text;
        } catch (...) {
            Evaluator.reset();
            throw;
        }
    }
};

} // namespace expression_condition_detail

using expression_condition_detail::TExprProgram;

// Trims before measuring, so outer spaces use up none of the length: "ABCDEFGHIJKLM" stays whole,
// while "ABCDEFGHIJKLMN" becomes "ABCDEFGHIJKLM...".
QString ShortExpressionText(const QString& expression)
{
    const QString trimmed = expression.trimmed();
    if (trimmed.size() > ShortExpressionLength)
        return trimmed.left(ShortExpressionLength) + QStringLiteral("...");
    return trimmed;
}

// ---- TSelectionFormulaCondition -------------------------------------------------------

struct TSelectionFormulaCondition::TState : TExprProgram<TSEVarData> { };

TSelectionFormulaCondition::TSelectionFormulaCondition()
    : FState(std::make_unique<TState>())
{
}

TSelectionFormulaCondition::~TSelectionFormulaCondition() = default;

// Returns a copy made under the lock, so the caller can go on using it while another thread sets a
// new text.
QString TSelectionFormulaCondition::Expression() const
{
    std::lock_guard guard(FTextLock);
    return FExpression;
}

void TSelectionFormulaCondition::SetExpression(const QString& value)
{
    std::lock_guard guard(FTextLock);
    FExpression = value;
}

void TSelectionFormulaCondition::SetValue(double value)
{
    FValue = value;
}

// Waits for a running evaluation, since the count belongs to the state that FEvalLock guards.
int TSelectionFormulaCondition::CompileCount() const
{
    std::lock_guard guard(FEvalLock);
    return FState->CompileCount;
}

bool TSelectionFormulaCondition::Check()
{
    const std::shared_ptr<TReadOnlyMarket> market = CheckTargetMarket();
    if (!market)
        return false;
    std::unique_ptr<TContender> selection;
    std::size_t count = 0;
    const auto errors = ReadIdentSelections(*market, {SelectionIdent()},
        [&](std::size_t, const TContender* found, const TContenderList& selections) {
            count = selections.size();
            if (!found)
                return;
            // The selection is cloned because the pointer handed in belongs to the list being
            // read, while the evaluation comes after that read. Ownership moves only once the cast
            // has succeeded; otherwise the clone is destroyed here and the selection counts as not
            // found.
            std::unique_ptr<TBaseContender> clone = found->Clone();
            if (auto* contender = dynamic_cast<TContender*>(clone.get())) {
                clone.release();
                selection.reset(contender);
            }
        });
    // Comes before the null check, because a failed identifier also hands over null and its own
    // error would be hidden by the "not found" message.
    if (errors.front())
        std::rethrow_exception(errors.front());
    CheckSelectionFound(selection.get());

    double result = 0;
    {
        // Expression() takes FTextLock inside this lock. The setter takes FTextLock alone, so it
        // never waits for an evaluation, and a text set meanwhile is used from the next check on.
        std::lock_guard guard(FEvalLock);
        FState->Prepare(market.get(), Expression(),
            [](TEasyEvaluator& evaluator, TSEVarData& data) { AddSelectionExprVars(evaluator, data); });
        // Runs on every check, also when the program is reused, or the result would come from old
        // prices.
        FillSelectionExprData(market.get(), *selection, static_cast<int>(count), FState->Data);
        RefreshUserVarValues(market.get(), FState->UserVars);
        result = static_cast<double>(FState->Evaluator->Evaluate());
    }
    if (IsDebugging())
        SetDebugStr(FormatDecimal2(result));
    // The tolerance is 0.001, so a result of 100.0005 equals a configured 100.
    return MatchCmpKindFloat(FCmpKind, result, FValue);
}

QString TSelectionFormulaCondition::GetDisplayStr() const
{
    // The four texts go into one arg call, which replaces all places in a single pass; in chained
    // calls, a "%2" typed in the expression would be taken for a place.
    return TSelectionCondition::GetDisplayStr()
        + QStringLiteral("%1 ('%2') %3 %4")
              .arg(ShortExpressionText(Expression()), GetSelectionName(), CmpKindSymbol(FCmpKind),
                  FormatDecimal2(FValue));
}

QString TSelectionFormulaCondition::GetConditionName() const
{
    return TranslateText("Selection Expression");
}

QString TSelectionFormulaCondition::GetConditionSettingsFrameClass() const
{
    return QString::fromLatin1(SelectionFormulaConditionFrameClass);
}

void TSelectionFormulaCondition::SetDefaults()
{
    TSelectionCondition::SetDefaults();
    SetExpression(QString());
    FCmpKind = ckGreaterThan;
    FValue = 100;
}

// ---- TMarketExpressionCondition -------------------------------------------------------

struct TMarketExpressionCondition::TState : TExprProgram<TMEVarData> { };

TMarketExpressionCondition::TMarketExpressionCondition()
    : FState(std::make_unique<TState>())
{
}

TMarketExpressionCondition::~TMarketExpressionCondition() = default;

QString TMarketExpressionCondition::Expression() const
{
    std::lock_guard guard(FTextLock);
    return FExpression;
}

void TMarketExpressionCondition::SetExpression(const QString& value)
{
    std::lock_guard guard(FTextLock);
    FExpression = value;
}

void TMarketExpressionCondition::SetValue(double value)
{
    FValue = value;
}

int TMarketExpressionCondition::CompileCount() const
{
    std::lock_guard guard(FEvalLock);
    return FState->CompileCount;
}

bool TMarketExpressionCondition::Check()
{
    const std::shared_ptr<TReadOnlyMarket> market = CheckTargetMarket();
    if (!market)
        return false;
    double result = 0;
    {
        std::lock_guard guard(FEvalLock);
        FState->Prepare(market.get(), Expression(),
            [](TEasyEvaluator& evaluator, TMEVarData& data) { AddMarketExprFuncs(evaluator, data); });
        // The stored enumerations are cast by number, so their values must stay in step with the
        // model's.
        FillMarketExprData(market.get(), static_cast<::TSortBy>(FSortBy), static_cast<::TSortOrder>(FSortOrder),
            FState->Data);
        RefreshUserVarValues(market.get(), FState->UserVars);
        // The functions find the record through this thread's registration,
        // which the scope ends also when the evaluation raises.
        TThreadMarketData scope(FState->Data);
        // The value is copied out before the registration ends and the lock is released.
        result = static_cast<double>(FState->Evaluator->Evaluate());
    }
    if (IsDebugging())
        SetDebugStr(FormatFloat(u"0.####", result));
    // Much stricter than the selection's comparison: against 100 the tolerance is 1E-10, so
    // 100.0005 is not equal.
    return MatchCmpKindExact(FCmpKind, result, FValue);
}

QString TMarketExpressionCondition::GetDisplayStr() const
{
    return GetMarketPrefix()
        + QStringLiteral("%1 %2 %3").arg(ShortExpressionText(Expression()), CmpKindSymbol(FCmpKind),
            FormatDecimal2(FValue));
}

QString TMarketExpressionCondition::GetConditionName() const
{
    return TranslateText("Market Expression");
}

QString TMarketExpressionCondition::GetConditionSettingsFrameClass() const
{
    return QString::fromLatin1(MarketExpressionConditionFrameClass);
}

void TMarketExpressionCondition::SetDefaults()
{
    TMarketCondition::SetDefaults();
    SetExpression(QString());
    FCmpKind = ckGreaterThan;
    FValue = 100;
    FSortBy = RuleIdentTypes::TSortBy::sbBetfairRow;
    FSortOrder = RuleIdentTypes::TSortOrder::soAsc;
}

// ---- TMarketVarDefinedCondition -------------------------------------------------------

QString TMarketVarDefinedCondition::VarName() const
{
    std::lock_guard guard(FTextLock);
    return FVarName;
}

void TMarketVarDefinedCondition::SetVarName(const QString& value)
{
    std::lock_guard guard(FTextLock);
    FVarName = value;
}

bool TMarketVarDefinedCondition::Check()
{
    const std::shared_ptr<TReadOnlyMarket> market = CheckTargetMarket();
    if (!market)
        return false;
    // A name of spaces only counts as empty and raises here, whereas the display string shows
    // "n/a" for it.
    const QString name = VarName().trimmed();
    if (name.isEmpty())
        throw ECondException(TranslateText(SCondNoVarName));
    const bool exists = MarketVarExists(market.get(), name);
    if (IsDebugging())
        SetDebugStr(TranslateText(exists ? "DEFINED" : "NOT DEFINED"));
    // With FDefined false the condition holds when the variable is missing.
    return exists == FDefined;
}

QString TMarketVarDefinedCondition::GetDisplayStr() const
{
    QString name = VarName().trimmed();
    if (name.isEmpty())
        name = QStringLiteral("n/a");
    const QString format
        = FDefined ? QStringLiteral("Variable '%1' is defined") : QStringLiteral("Variable '%1' is NOT defined");
    return GetMarketPrefix() + format.arg(name);
}

QString TMarketVarDefinedCondition::GetConditionName() const
{
    return QStringLiteral("Market Variable Defined");
}

QString TMarketVarDefinedCondition::GetConditionSettingsFrameClass() const
{
    return QString::fromLatin1(MarketVarDefinedConditionFrameClass);
}
