/*
 * Computes a value from a market and writes it to a user variable, then reports the outcome in the
 * event log. Each action's Exec hands ExecSet a lambda that yields the value and fills a shared
 * TOutcome; ExecSet finds the market, calls the lambda, stores the result and passes the same
 * outcome to LogOutcome. Expressions go through an evaluator built afresh for each call, so no
 * compiled state outlives an execution. The market lookup does not wait, so CanExec has to hold
 * before Exec is called.
 */
#include <automation/actions/set_var_actions.h>

#include <automation/auto_rule.h>
#include <automation/expression_evaluator.h>
#include <automation/market_expressions.h>

#include <market/market_helpers.h>
#include <market/read_only_market.h>
#include <model/contender.h>
#include <model/event_log.h>
#include <model/market_info.h>
#include <model/number_format.h>
#include <model/translation.h>

namespace {

// The log entry's lines after its description start with this indent.
const QString LogIndent(26, QLatin1Char(' '));

// Keeps free text from breaking out of the log's indented layout: "a\r\nb" becomes "a b". Only CR
// LF pairs are replaced; a lone line feed inside the text stays.
QString OneLine(const QString& text)
{
    QString line = text.trimmed();
    line.replace(QLatin1String("\r\n"), QLatin1String(" "));
    return line;
}

// The line break goes in front, so the text never ends with an empty line and the caller's first
// line stays unindented.
void AppendLogLine(QString& text, const char* label, const QString& value)
{
    text += QLatin1String("\r\n") + LogIndent + QLatin1String(label) + value;
}

// The market's scope as the log names it: the market, its event or its
// sport; nothing for the global scope.
QString ScopeContextText(TReadOnlyMarket& market, ::TVarScope scope)
{
    // The read lock lasts until the function returns, so the name is built from one consistent
    // state of the market.
    auto info = market.MarketInfo().ReadLocked();
    switch (scope) {
    case vsMarket: return info->GetFullMarketName();
    case vsEvent: return BuildEventDisplayName(*info);
    case vsSport: return info->EventTypeName();
    case vsGlobal: break;
    }
    return QString();
}

} // namespace

// Index 0 is the numeric kind and 1 the selection kind; callers choose the index themselves, so
// the order must stay.
const std::array<QString, 2>& VarTypeNames()
{
    static const std::array<QString, 2> names{QStringLiteral("Expression"), QStringLiteral("Selection")};
    return names;
}

// Indexed directly with the scope value, so the order must match ::TVarScope. SetVarScope ignores
// values above vsGlobal, which keeps the index within the four names.
const std::array<QString, 4>& VarScopeNames()
{
    static const std::array<QString, 4> names{
        QStringLiteral("Market"), QStringLiteral("Event"), QStringLiteral("Sport"), QStringLiteral("Global")};
    return names;
}

double EvaluateMarketExpression(TReadOnlyMarket& market, const QString& expression, ::TSortBy sortBy,
    ::TSortOrder sortOrder)
{
    // Functions and user variables are registered before Compile so that the expression can refer
    // to them. The market's values are read only afterwards, so an expression that fails to
    // compile raises before that work is done.
    TCompiledEvaluator evaluator;
    TMEVarData data;
    TUserVarData userVars;
    AddMarketExprFuncs(evaluator, data);
    AddUserVarsToEvaluator(&market, evaluator, expression, userVars);
    evaluator.Compile(expression);
    FillMarketExprData(&market, sortBy, sortOrder, data);
    // The selection functions find the record through this thread's
    // registration, which the scope ends also when the evaluation raises.
    TThreadMarketData scope(data);
    return static_cast<double>(evaluator.Evaluate());
}

// Follows the same order as the market version, but needs no thread registration. The count comes
// from the caller because only the one selection is handed in.
double EvaluateSelectionExpression(TReadOnlyMarket& market, const TContender& selection, int selectionCount,
    const QString& expression)
{
    TCompiledEvaluator evaluator;
    TSEVarData data;
    TUserVarData userVars;
    AddSelectionExprVars(evaluator, data);
    AddUserVarsToEvaluator(&market, evaluator, expression, userVars);
    evaluator.Compile(expression);
    FillSelectionExprData(&market, selection, selectionCount, data);
    return static_cast<double>(evaluator.Evaluate());
}

// ---- TSetVarSetting ---------------------------------------------------------------------

void TSetVarSetting::StoreValue(TReadOnlyMarket& market, const QVariant& value) const
{
    AppVarStore().SetVarInContext(
        FVarName, value, GetScopedVarContext(&market, static_cast<int>(FVarScope)), FVarScope);
}

void TSetVarSetting::ExecSet(const TMarketAction& action, const std::shared_ptr<IWaitIntf>& wait,
    TOutcome& outcome, const std::function<QVariant(TReadOnlyMarket& market)>& value) const
{
    // Comes before the early returns below, so a waiting pass is released even when there is
    // nothing to set.
    if (wait)
        wait->StopWaiting();
    const TAutoRule* rule = action.Rule();
    if (!rule || !rule->Market())
        return;
    // Under the pass's locks nothing may wait: CanExec held the rule back
    // until another market was there, so the first look finds it.
    const std::shared_ptr<TReadOnlyMarket> market = action.GetTargetMarket(true, 0);
    if (!market)
        return;
    try {
        // The value is computed before StoreValue is entered, so an error in the expression or the
        // selection leaves the variable as it was.
        StoreValue(*market, value(*market));
    } catch (const Exception& error) {
        outcome.Failed = true;
        outcome.Error = error.Message();
        LogOutcome(*rule, *market, outcome);
        throw;
    }
    // Outside the try block, so an error while logging a success is not reported as a failure to
    // set the variable.
    LogOutcome(*rule, *market, outcome);
}

void TSetVarSetting::LogOutcome(const TAutoRule& rule, TReadOnlyMarket& market, const TOutcome& outcome) const
{
    const IEventLogEntry entry = NewRuleEventLogEntry(rule);
    if (!entry)
        return;
    // The temporary read lock ends with this statement, before ScopeContextText takes its own.
    const QString marketName = market.MarketInfo().ReadLocked()->GetFullMarketName();
    const bool failed = outcome.Failed;
    // One arg call with three strings fills all the places in a single pass, so a variable named
    // "%2" appears as it is and is not replaced by the market name.
    QString text = QString::fromLatin1(failed ? SSetVarFailed : SSetVarSucceeded)
                       .arg(FVarName, marketName, entry->Strategy());
    AppendLogLine(text, "Variable: ", FVarName);
    if (failed)
        AppendLogLine(text, "Error: ", OneLine(outcome.Error));
    else
        AppendLogLine(text, "New Value: ", outcome.NewValue);
    AppendLogLine(text, "Type: ", VarTypeNames()[outcome.Numeric ? 0 : 1]);
    QString scope = VarScopeNames()[FVarScope];
    // The global scope belongs to no market, event or sport, so its name stands without brackets.
    if (FVarScope != vsGlobal)
        scope += QStringLiteral(" (%1)").arg(ScopeContextText(market, FVarScope));
    AppendLogLine(text, "Scope: ", scope);
    if (outcome.Numeric)
        AppendLogLine(text, "Expression: ", OneLine(outcome.Expression));
    entry->SetDescription(text);
    entry->SetDone();
}

// ---- TMarketSetVarAction ----------------------------------------------------------------

TMarketSetVarAction::TMarketSetVarAction()
    : FExprSelSorting(std::make_unique<TSelectionSortingIdent>())
    , FSelectionIdent(std::make_unique<TSelectionIdent>(this))
{
    // Start values, so an action with no settings read yet sorts by ascending back odds and picks
    // its selection by row 1.
    FExprSelSorting->SetSortBy(sbBackOdds);
    FExprSelSorting->SetSortOrder(soAsc);
    FSelectionIdent->SetIdentKind(ikByRow);
    FSelectionIdent->SetRow(1);
}

TMarketSetVarAction::~TMarketSetVarAction() = default;

void TMarketSetVarAction::SetExprSelSorting(TSelectionSortingIdent* value)
{
    // The value goes into the owned object, which is never replaced, so a pointer got from
    // ExprSelSorting() stays valid as long as the action.
    AssignOwned(*FExprSelSorting, value);
}

void TMarketSetVarAction::SetSelectionIdent(TSelectionIdent* value)
{
    AssignOwned(*FSelectionIdent, value);
    // The cached name belongs to the former identifier and could otherwise still show up in the
    // description.
    FSelectionName.SetValue(QString());
}

void TMarketSetVarAction::Exec(const std::shared_ptr<IWaitIntf>& wait)
{
    TOutcome outcome;
    // Kind and expression are set before the value is computed, so the log entry of a failed
    // execution has them too.
    outcome.Numeric = FVarType == TVarType::vtNumeric;
    outcome.Expression = FExpression;
    ExecSet(*this, wait, outcome, [this, &outcome](TReadOnlyMarket& market) -> QVariant {
        if (outcome.Numeric) {
            const double value = EvaluateMarketExpression(
                market, FExpression, FExprSelSorting->SortBy(), FExprSelSorting->SortOrder());
            // The log shows at most four decimals, while the variable keeps the full value:
            // 0.33333 is logged as 0.3333.
            outcome.NewValue = FormatFloat(u"0.####", value);
            return value;
        }
        const TContenderList selections = CloneMarketSelections(&market);
        const TContender* selection = CheckSelection(FSelectionIdent->GetSelection(&market, selections, true));
        outcome.NewValue = selection->GetSelectionNameToDraw();
        // The handicap goes with the id, since the two together identify a selection.
        return MakeSelectionVariant(selection->ContenderId(), outcome.NewValue, selection->Handicap());
    });
}

bool TMarketSetVarAction::CanExec()
{
    if (RuntimeSelectionMissing(*FSelectionIdent))
        return false;
    return TMarketAction::CanExec() && !OtherMarketComing();
}

bool TMarketSetVarAction::ExecInSeparateThread() const
{
    // On another thread the pass could reach its next rule before the variable is set.
    return false;
}

QString TMarketSetVarAction::GetActionName() const
{
    return TranslateText(QStringLiteral("Set Variable (Market Expression)"));
}

QString TMarketSetVarAction::GetActionSettingsFrameClass() const
{
    return QString::fromLatin1(MarketSetVarActionFrameClass);
}

QString TMarketSetVarAction::GetActionDescr() const
{
    const bool numeric = FVarType == TVarType::vtNumeric;
    QString descr = QStringLiteral("Set Variable (ME): %1").arg(VarName()) + GetMarketIdentDescr();
    AppendDescrLine(descr, QStringLiteral("Type: %1").arg(VarTypeNames()[numeric ? 0 : 1]));
    AppendDescrLine(descr,
        QStringLiteral("Value: %1").arg(numeric ? FExpression : SelectionDescrOf(*this, *FSelectionIdent, FSelectionName)));
    AppendDescrLine(descr, QStringLiteral("Scope: %1").arg(VarScopeNames()[VarScope()]));
    return descr;
}

// Saves only the settings the current kind uses. For vtSelection, Expression and ExprSelSorting
// give false and SelectionIdent gives true, so a saved file drops the expression of an action
// switched to a selection.
bool TMarketSetVarAction::IsPropertyStored(const TPropertyInfo& property) const
{
    const bool numeric = FVarType == TVarType::vtNumeric;
    if (property.Name == QLatin1String("Expression") || property.Name == QLatin1String("ExprSelSorting"))
        return numeric;
    if (property.Name == QLatin1String("SelectionIdent"))
        return !numeric;
    return TMarketAction::IsPropertyStored(property);
}

// ---- TMarketSetVarSEAction --------------------------------------------------------------

void TMarketSetVarSEAction::Exec(const std::shared_ptr<IWaitIntf>& wait)
{
    TOutcome outcome;
    // Numeric keeps its default of true, so the log entry gives the type as "Expression" and
    // includes the expression line.
    outcome.Expression = FSelExpr;
    ExecSet(*this, wait, outcome, [this, &outcome](TReadOnlyMarket& market) -> QVariant {
        // The picked selection and the count come from the same list, so the expression sees a
        // count that matches its selection.
        const TPickedSelection picked = PickSelection(*this, market);
        const double value = EvaluateSelectionExpression(
            market, *picked.Selection, static_cast<int>(picked.Selections.size()), FSelExpr);
        outcome.NewValue = FormatFloat(u"0.####", value);
        return value;
    });
}

bool TMarketSetVarSEAction::CanExec()
{
    if (RuntimeSelectionMissing(*SelectionIdent()))
        return false;
    // Holds the rule back while another market is coming, because ExecSet looks only once and
    // would return without setting anything.
    return TSelectionAction::CanExec() && !OtherMarketComing();
}

bool TMarketSetVarSEAction::ExecInSeparateThread() const
{
    return false;
}

QString TMarketSetVarSEAction::GetActionName() const
{
    return TranslateText(QStringLiteral("Set Variable (Selection Expression)"));
}

QString TMarketSetVarSEAction::GetActionSettingsFrameClass() const
{
    return QString::fromLatin1(MarketSetVarSEActionFrameClass);
}

QString TMarketSetVarSEAction::GetActionDescr() const
{
    // There is no type line here, as this action's value is always that of an expression.
    QString descr = QStringLiteral("Set Variable (SE): %1").arg(VarName()) + GetMarketIdentDescr();
    AppendDescrLine(descr, QStringLiteral("Selection: %1").arg(GetSelectionDescr()));
    AppendDescrLine(descr, QStringLiteral("Value: %1").arg(FSelExpr));
    AppendDescrLine(descr, QStringLiteral("Scope: %1").arg(VarScopeNames()[VarScope()]));
    return descr;
}
