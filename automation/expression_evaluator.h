#pragma once

#include <model/exception.h>

#include <QString>
#include <QStringView>

#include <cstdint>
#include <unordered_map>
#include <vector>

// Numeric expressions over market data and user variables. One value type,
// the extended floating-point type; comparisons and logical operators give 1
// or 0. The evaluator defines no names: the caller registers every variable
// (a location read at each evaluation) and every function.

using TUnaryFunc = long double (*)(long double);
using TBinaryFunc = long double (*)(long double, long double);

// The texts of the evaluator's errors; "%1" stands for a name or number text.
inline constexpr char SRParenExpected[] = "Parse error: ')' expected";
inline constexpr char SFactorExpected[] = "Parse error: Factor expected";
inline constexpr char SUnknownSymbol[] = "Parse error: Unknown symbol: '%1'";
inline constexpr char SFuncFirstParamExpected[] = "Parse error: '(' and function's first parameter expected";
inline constexpr char SFuncNextParamExpected[] = "Parse error: ',' and another parameter expected";
inline constexpr char SFuncCloseExpected[] = "Parse error: ')' to close function's parameters expected";
inline constexpr char SNestedTooDeeply[] = "Parse error: Expression is nested too deeply";
inline constexpr char SInvalidFloat[] = "'%1' is not a valid floating point value";
inline constexpr char SDuplicateSymbol[] = "Duplicate hash list entry: %1";
inline constexpr char SDivByZero[] = "Division by zero";

// Parentheses, prefix operators, function arguments and "^" operands deeper
// than this are refused: the parser recurses once per level, and a strategy
// file is outside input.
inline constexpr int MaxExpressionNesting = 256;

// A text that is not a well-formed expression, or a name registered twice.
class EExpressionError : public ExceptionOf<EExpressionError> {
public:
    using ExceptionOf::ExceptionOf;
};

// An integer "div" or "mod" by 0.
class EDivByZero : public ExceptionOf<EDivByZero> {
public:
    using ExceptionOf::ExceptionOf;
};

namespace expression_detail {

enum class TSymbolKind : std::uint8_t { skVariable, skUnaryFunc, skBinaryFunc };

struct TSymbol {
    TSymbolKind Kind = TSymbolKind::skVariable;
    double* Var = nullptr;
    TUnaryFunc Unary = nullptr;
    TBinaryFunc Binary = nullptr;
};

// Names compare without regard to the case of A-Z only; every other character
// compares exactly.
struct TAsciiFoldHash {
    using is_transparent = void;
    std::size_t operator()(QStringView name) const noexcept;
};
struct TAsciiFoldEqual {
    using is_transparent = void;
    bool operator()(QStringView a, QStringView b) const noexcept;
};

using TSymbolTable = std::unordered_map<QString, TSymbol, TAsciiFoldHash, TAsciiFoldEqual>;

// One operation of a compiled program; its output is the cell after the
// constants at its own index.
enum class TOpCode : std::uint8_t {
    ocVariable, ocCall1, ocCall2,
    ocNeg, ocNot, ocBNot,
    ocEq, ocNe, ocLt, ocLe, ocGt, ocGe, ocCmp,
    ocAdd, ocSub, ocOr, ocXor, ocBOr, ocBXor,
    ocMul, ocDiv, ocIntDiv, ocMod, ocAnd, ocShl, ocShr, ocBAnd,
    ocPower,
};

struct TOperation {
    TOpCode Code = TOpCode::ocVariable;
    std::int32_t In1 = 0;
    std::int32_t In2 = 0;
    union {
        const double* Var;
        TUnaryFunc Unary;
        TBinaryFunc Binary;
    };
    TOperation() : Var(nullptr) {}
};

} // namespace expression_detail

// x to the power y, as the operator "^" computes it: whole exponents by
// repeated squaring, others through the logarithm (0 for a base of 0 then).
long double ExpressionPower(long double base, long double exponent);

// The name tokens of a text as the parser reads them, in order and with
// repeats; word operators ("div", "and", ...) are names here too. Never
// raises: a malformed number is skipped like any other token.
std::vector<QStringView> ExpressionNames(QStringView text);

// Owns the symbol table shared by both evaluators.
class TEasyEvaluator {
public:
    TEasyEvaluator() = default;
    virtual ~TEasyEvaluator() = default;
    TEasyEvaluator(const TEasyEvaluator&) = delete;
    TEasyEvaluator& operator=(const TEasyEvaluator&) = delete;

    // Registers a variable whose value is read from `location` at every
    // evaluation; the location must outlive the evaluator's use.
    void AddVar(const QString& name, double* location);
    // Registers a function of one or two arguments.
    void AddFunc(const QString& name, TUnaryFunc function);
    void AddFunc(const QString& name, TBinaryFunc function);

protected:
    const expression_detail::TSymbolTable& Symbols() const { return FSymbols; }

private:
    void Add(const QString& name, const expression_detail::TSymbol& symbol);

    expression_detail::TSymbolTable FSymbols;
};

// Evaluates a text while parsing it: every operand is computed as soon as it
// is read, so errors come in the order of the text.
class TEvaluator : public TEasyEvaluator {
public:
    long double Evaluate(const QString& text) const;
};

// Translates a text once into a flat program and runs it as often as needed,
// reading the variables' current values at each run.
class TCompiledEvaluator : public TEasyEvaluator {
public:
    // Does nothing when `text` is the text last compiled. Parsing stops at the
    // first token that cannot continue the expression. A failed compilation
    // leaves no program (Evaluate gives 0) and no remembered text.
    void Compile(const QString& text);
    // One pass over the operations: no recursion, allocation or name lookup.
    long double Evaluate();

    // How many programs Compile has built, for tests.
    int BuildCount() const { return FBuildCount; }

private:
    void Clear();

    QString FText;
    std::vector<long double> FCells{0.0L};
    std::vector<expression_detail::TOperation> FOperations;
    std::int32_t FFirstOpCell = 1;
    std::int32_t FResultCell = 0;
    int FBuildCount = 0;
};
