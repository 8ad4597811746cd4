/*
 * Tries out a rule's expression on a worker thread and shows its value or the error as text.
 * TExpressionTestRunner stays with the window: it builds a TExpressionTestJob, which takes its
 * copies in the constructor before the worker starts, and receives the text in Finish(). The job's
 * Run() picks the market, fills the evaluator and turns failures into text. FRunning allows one
 * test at a time and is cleared in Finish(), where success and failure both end.
 */
#include <ui/automation/expression_test.h>

#include <automation/actions/action_family.h>
#include <automation/auto_rule.h>
#include <automation/conditions/condition_base.h>
#include <automation/expression_evaluator.h>
#include <automation/rule_idents.h>
#include <market/market_helpers.h>
#include <market/read_only_market.h>
#include <model/exception.h>
#include <model/main_thread_notify.h>
#include <model/number_format.h>
#include <model/translation.h>

#include <QAction>
#include <QLabel>
#include <QWidget>

namespace {

// A string of its own: Qt shares string buffers behind a reference count
// that ThreadSanitizer cannot see, so nothing the worker holds may share one
// with the window.
QString OwnCopy(const QString& text)
{
    return QString(text.constData(), text.size());
}

} // namespace

TExpressionTestJob::TExpressionTestJob(const TExpressionTestInput& input)
    : FExpression(OwnCopy(input.Expression.trimmed()))
    , FMarketExpression(input.MarketExpression)
    , FSortBy(input.SortBy)
    , FSortOrder(input.SortOrder)
    , FSelectionRequired(input.SelectionRequired)
    , FComponentKind(input.ComponentKind)
    , FComponentIndex(input.ComponentIndex)
    , FResolveTargetMarket(input.ResolveTargetMarket)
    , FTimeoutSec(input.TimeoutSec)
{
    // Created even when no selection is given, so Evaluate() can use it without a null check.
    FSelection = std::make_unique<TSelectionIdent>();
    if (input.Selection) {
        FSelection->Assign(*input.Selection);
        // Assign may leave the names sharing their buffers with the edited selection, so both are
        // replaced by separate copies.
        FSelection->SetName(OwnCopy(FSelection->Name()));
        FSelection->SetVarName(OwnCopy(FSelection->VarName()));
    }
    if (input.Rule) {
        // The worker gets a rule of its own: the edited one may change or go
        // while the test runs.
        FRule = CloneRule(*input.Rule, false, false);
        FRule->SetMarket(input.Rule->Market());
    }
}

TExpressionTestJob::~TExpressionTestJob() = default;

// Errors derived from std::exception become the result text instead of leaving the worker. The
// result is a std::u16string because that holds its own characters, so no QString buffer is shared
// between the threads.
std::u16string TExpressionTestJob::Run()
{
    QString text;
    try {
        text = ExpressionTestOkText(Evaluate());
    } catch (const std::exception& error) {
        const auto* own = dynamic_cast<const Exception*>(&error);
        const QString message = own ? own->Message() : QString::fromLocal8Bit(error.what());
        text = TranslateText(STestError).arg(message.trimmed());
    }
    return text.toStdU16String();
}

// Without a rule there is no market. When the target is to be resolved, the tested action or
// condition is asked for it, with the timeout passed along, and its answer is returned even if
// null. A component that is not a market one falls through to the rule's own market.
std::shared_ptr<TReadOnlyMarket> TExpressionTestJob::TargetMarket() const
{
    if (!FRule)
        return nullptr;
    if (FResolveTargetMarket) {
        if (FComponentKind == TTestComponentKind::tckAction) {
            if (const auto* action = dynamic_cast<const TMarketAction*>(FRule->Action()))
                return action->GetTargetMarket(true, FTimeoutSec);
        } else if (FComponentKind == TTestComponentKind::tckCondition) {
            if (const auto* condition
                = dynamic_cast<const TMarketCondition*>(FRule->GetCondition(FComponentIndex)))
                return condition->GetTargetMarket(true, FTimeoutSec);
        }
    }
    return FRule->Market();
}

long double TExpressionTestJob::Evaluate()
{
    TEvaluator evaluator;
    // These are declared outside the market block because the evaluator still needs the registered
    // data when it runs at the end. Without a market nothing is registered, so only expressions
    // that use no market, selection or user variables can be worked out.
    TUserVarData userVars;
    TMEVarData marketData;
    TSEVarData selectionData;
    if (const std::shared_ptr<TReadOnlyMarket> market = TargetMarket()) {
        if (FMarketExpression) {
            AddMarketExprFuncs(evaluator, marketData);
            AddUserVarsToEvaluator(market.get(), evaluator, FExpression, userVars);
            FillMarketExprData(market.get(), FSortBy, FSortOrder, marketData);
            RefreshUserVarValues(market.get(), userVars);
        } else {
            AddSelectionExprVars(evaluator, selectionData);
            AddUserVarsToEvaluator(market.get(), evaluator, FExpression, userVars);
            const TContenderList selections = CloneMarketSelections(market.get());
            const TContender* selection = FSelection->GetSelection(market.get(), selections, true);
            // A missing selection is an error only if one is required. Otherwise the expression is
            // evaluated with the selection data unfilled and the user variables not refreshed.
            if (!selection && FSelectionRequired)
                throw Exception(TranslateText(SUnableToFindSelection));
            if (selection) {
                FillSelectionExprData(
                    market.get(), *selection, static_cast<int>(selections.size()), selectionData);
                RefreshUserVarValues(market.get(), userVars);
            }
        }
    }
    if (!FMarketExpression)
        return evaluator.Evaluate(FExpression);
    // The market functions find their data through this thread's
    // registration, which must not outlive the data.
    const TThreadMarketData registered(marketData);
    return evaluator.Evaluate(FExpression);
}

// Up to four decimals are shown, without trailing zeros: 2.5 stays 2.5 and one third becomes
// 0.3333.
QString ExpressionTestOkText(long double value)
{
    return TranslateText(STestIsOk).arg(
        FormatFloat(QStringLiteral("0.####"), static_cast<double>(value)));
}

TExpressionTestRunner::TExpressionTestRunner(
    QWidget* frame, QAction* cmdTest, QLabel* lbRes, std::function<QString()> expressionText)
    : QObject(frame)
    , FTest(cmdTest)
    , FResult(lbRes)
    , FExpressionText(std::move(expressionText))
{
    setObjectName(QStringLiteral("ExpressionTestRunner"));
}

// A call during a running test is ignored, not queued.
void TExpressionTestRunner::Start(const TExpressionTestInput& input)
{
    if (FRunning)
        return;
    FRunning = true;
    UpdateTest();
    try {
        auto job = std::make_shared<TExpressionTestJob>(input);
        // Held by both callbacks, so it outlives whichever goes first. The worker fills it before
        // the answer is delivered, so the two never use it at once.
        auto text = std::make_shared<std::u16string>();
        // The runner is the context: once the frame has closed, the answer
        // is dropped; the worker touches only the job's copies.
        ExecInWorkerThreadQueued(
            this, [job, text](TObject*) { *text = job->Run(); },
            [this, text](TObject*, const Exception* error) {
                // Run() already returns ordinary failures as text; this error is for what went
                // wrong around it.
                Finish(error ? TranslateText(STestError).arg(error->Message().trimmed())
                             : QString::fromStdU16String(*text));
            });
    } catch (const std::exception& error) {
        // The rule could not be copied, or no worker could start (the
        // program is closing): say so at once.
        const auto* own = dynamic_cast<const Exception*>(&error);
        Finish(TranslateText(STestError)
                   .arg((own ? own->Message() : QString::fromLocal8Bit(error.what())).trimmed()));
    }
}

// Text of spaces alone counts as empty, matching the trimming done by the job.
void TExpressionTestRunner::UpdateTest()
{
    if (FTest)
        FTest->setEnabled(!FRunning && FExpressionText && !FExpressionText().trimmed().isEmpty());
}

// FRunning must be cleared before UpdateTest(), or the action would stay disabled. OnResult comes
// last, so its handler may start another test.
void TExpressionTestRunner::Finish(const QString& text)
{
    FRunning = false;
    if (FResult) {
        FResult->setText(text);
        FResult->setVisible(true);
    }
    UpdateTest();
    if (OnResult)
        OnResult(text);
}
