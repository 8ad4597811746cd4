/*
 * Runs an expression text through a direct or a compiled evaluator and turns the result or the
 * error into a TOutcome, so tests can compare the two. The constructor registers the same names in
 * both evaluators and hands over the addresses of the object's own variables. Direct and Compiled
 * then wrap their run in Capture, and SameValue compares what came back.
 */
#include "expression_fixture.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

long double MaxOf(long double a, long double b)
{
    return std::max(a, b);
}

long double Negated(long double a)
{
    return -a;
}

long double RaiseBoom(long double)
{
    throw EBoom(QString::fromLatin1(BoomMessage));
}

TOutcome Capture(const std::function<long double()>& run)
{
    TOutcome outcome;
    // Exceptions outside the Exception family pass through, which lets a caller tell a foreign
    // error from an expression error.
    try {
        outcome.Value = run();
    } catch (const Exception& e) {
        outcome.Failed = true;
        outcome.ErrorClass = e.ClassName();
        outcome.Error = e.Message();
    }
    return outcome;
}

} // namespace

std::ostream& operator<<(std::ostream& out, const TOutcome& outcome)
{
    if (outcome.Failed)
        return out << outcome.ErrorClass.toStdString() << ": " << outcome.Error.toStdString();
    return out << static_cast<double>(outcome.Value);
}

TExpressionSymbols::TExpressionSymbols()
{
    Register(Evaluator);
    Register(Program);
}

void TExpressionSymbols::Register(TEasyEvaluator& evaluator)
{
    evaluator.AddVar(QStringLiteral("A"), &A);
    evaluator.AddVar(QStringLiteral("B"), &B);
    evaluator.AddVar(QStringLiteral("C"), &C);
    evaluator.AddVar(QStringLiteral("BO1"), &BO1);
    evaluator.AddFunc(QStringLiteral("Max"), &MaxOf);
    evaluator.AddFunc(QStringLiteral("Neg"), &Negated);
    evaluator.AddFunc(QStringLiteral("Boom"), &RaiseBoom);
}

TOutcome TExpressionSymbols::Direct(const QString& text)
{
    return Capture([&] { return Evaluator.Evaluate(text); });
}

TOutcome TExpressionSymbols::Compiled(const QString& text)
{
    return Capture([&] {
        Program.Compile(text);
        return Program.Evaluate();
    });
}

bool SameValue(long double a, long double b)
{
    // NaN == NaN is false, so without the first test two matching NaN results would count as a
    // mismatch.
    return (std::isnan(a) && std::isnan(b)) || a == b;
}
