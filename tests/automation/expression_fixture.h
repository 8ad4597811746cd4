#pragma once

#include <automation/expression_evaluator.h>

#include <QString>

#include <cstdint>
#include <ostream>

// What one evaluation gave: a value, or the class and message of the error.
struct TOutcome {
    bool Failed = false;
    long double Value = 0;
    QString ErrorClass;
    QString Error;
};

std::ostream& operator<<(std::ostream& out, const TOutcome& outcome);

// Both evaluators over the same symbols: the variables A, B, C, BO1 and the
// functions Max (binary), Neg (unary) and Boom (raises its own error).
class TExpressionSymbols {
public:
    TExpressionSymbols();

    double A = 3;
    double B = 5;
    double C = 2;
    double BO1 = 2.02;

    void Register(TEasyEvaluator& evaluator);

    // Runs `text` through the direct evaluator.
    TOutcome Direct(const QString& text);
    // Compiles `text` on the kept compiled evaluator and runs it; a
    // compilation error and a run error both come back as a failure.
    TOutcome Compiled(const QString& text);

    TEvaluator Evaluator;
    TCompiledEvaluator Program;
};

// The message and class Boom raises.
inline constexpr char BoomMessage[] = "boom from a function";
class EBoom : public ExceptionOf<EBoom> {
public:
    using ExceptionOf::ExceptionOf;
};

// Equal values, or both NaN.
bool SameValue(long double a, long double b);
