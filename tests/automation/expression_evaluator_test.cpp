/*
 * Checks an expression evaluator in its two forms: one computes while it reads the text, the other
 * compiles the text first and runs it on request. Most tests are tables whose rows go through both
 * forms with the same symbols, comparing either the value or the exact error text; a row carries
 * two expectations where the forms differ. The later tests call the evaluators themselves, for
 * exception classes, nesting limits, reuse of compiled text, names and the locale. Variables are
 * bound by address, so changing a bound variable between two evaluations changes the result
 * without compiling again.
 */
#include "expression_fixture.h"

#include <automation/expression_evaluator.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// Holds either a value or an error text, with Failed telling which one counts; the other field
// keeps its default.
struct TExpect {
    bool Failed = false;
    long double Value = 0;
    QString Error;
};

TExpect Val(long double value)
{
    return {false, value, {}};
}

// Fills the message's place holder only when an argument was given. The test is for a null string,
// so an empty but non-null argument would still be put in.
TExpect Err(const char* message, const QString& arg = {})
{
    QString text = QString::fromLatin1(message);
    if (!arg.isNull())
        text = text.arg(arg);
    return {true, 0, text};
}

// Read as UTF-8, unlike the other texts here, because the tables contain names with letters beyond
// ASCII.
TExpect Unknown(const char* name)
{
    return Err(SUnknownSymbol, QString::fromUtf8(name));
}

TExpect NotFloat(const char* text)
{
    return Err(SInvalidFloat, QString::fromLatin1(text));
}

// Values agree to the last bits of the extended type: literals such as 0.005
// are themselves rounded.
bool Matches(const TOutcome& got, const TExpect& expected)
{
    // When either side failed, both must have failed and with the same text; the values are then
    // of no interest.
    if (got.Failed || expected.Failed)
        return got.Failed == expected.Failed && got.Error == expected.Error;
    // Infinities and NaN can match only here: their difference is NaN, and the comparison below is
    // false for it.
    if (SameValue(got.Value, expected.Value))
        return true;
    // The tolerance is relative to the expected value, so it shrinks to nothing when 0 is
    // expected.
    return std::fabs(got.Value - expected.Value) <= 1e-17L * std::fabs(expected.Value);
}

struct TRow {
    const char* Text;
    TExpect Direct;
    TExpect Compiled;
};

constexpr long double Inf = std::numeric_limits<long double>::infinity();
constexpr long double NaN = std::numeric_limits<long double>::quiet_NaN();

// Only for failure messages; narrowing to double here has no effect on the comparison.
std::string Show(const TExpect& expected)
{
    return expected.Failed ? expected.Error.toStdString() : std::to_string(static_cast<double>(expected.Value));
}

void RunRows(const std::vector<TRow>& rows)
{
    for (const TRow& row : rows) {
        const QString text = QString::fromUtf8(row.Text);
        // A fresh set for each row, so that one row's compiled text does not
        // decide whether the next is built.
        TExpressionSymbols symbols;
        // The direct form runs first and the compiled one second on the same symbols, so each row
        // tests both against the same variables and functions.
        const TOutcome direct = symbols.Direct(text);
        EXPECT_TRUE(Matches(direct, row.Direct))
            << "direct \"" << row.Text << "\": got " << direct << ", expected " << Show(row.Direct);
        const TOutcome compiled = symbols.Compiled(text);
        EXPECT_TRUE(Matches(compiled, row.Compiled))
            << "compiled \"" << row.Text << "\": got " << compiled << ", expected " << Show(row.Compiled);
    }
}

// Adds a row with the same result for both forms. The row keeps only the pointer, so text built at
// run time must live until RunRows() is done.
void Both(std::vector<TRow>& rows, const char* text, const TExpect& expected)
{
    rows.push_back({text, expected, expected});
}

} // namespace

TEST(ExpressionEvaluator, ArithmeticAndPrecedence)
{
    std::vector<TRow> rows;
    Both(rows, "1 + 2 * 3", Val(7));
    Both(rows, "(1 + 2) * 3", Val(9));
    // Powers group from the left: (2 ^ 3) ^ 2 is 8 ^ 2 = 64, where grouping from the right would
    // give 512.
    Both(rows, "2 ^ 3 ^ 2", Val(64));
    // The sign binds tighter than the power, so this is (-2) ^ 2.
    Both(rows, "-2 ^ 2", Val(4));
    Both(rows, "2 ^ -1", Val(0.5L));
    Both(rows, "-2 ^ 3", Val(-8));
    Both(rows, "- -2", Val(2));
    Both(rows, "+-+2", Val(-2));
    Both(rows, "10 - 4 - 3", Val(3));
    Both(rows, "2 ^ 0.5", Val(std::sqrt(2.0L)));
    // An exponent of 0 gives 1 for any base, even for NaN, which is what 0/0 yields.
    Both(rows, "(0/0) ^ 0", Val(1));
    Both(rows, "0 ^ -1", Val(Inf));
    Both(rows, "0 ^ 0.5", Val(0));
    // A negative base with a fractional exponent has no real result and gives NaN, not an error.
    Both(rows, "(-8) ^ (1/3)", Val(NaN));
    // This exponent and the next are 2^31 - 1 and 2^31, either side of the largest signed 32-bit
    // integer; the results must run to infinity and to 0 all the same.
    Both(rows, "2 ^ 2147483647", Val(Inf));
    Both(rows, "0.5 ^ 2147483648", Val(0));
    Both(rows, "1 / 0", Val(Inf));
    Both(rows, "-1 / 0", Val(-Inf));
    // Digits after the point may be missing, with or without an exponent: 100000 + 0.15 + 1 + 20.
    Both(rows, "1e5 + 1.5e-1 + 1. + 2.e1", Val(100021.15L));
    Both(rows, "\t1\n+\v2\f*\r3 ", Val(7));
    // A literal of more than 300 characters must be read in full. The string is a named local
    // because its row stores only the pointer.
    const std::string longLiteral = "1" + std::string(300, '0') + ".5";
    Both(rows, longLiteral.c_str(), Val(1e300));
    Both(rows, "50%", Val(0.5L));
    // The percent sign may be repeated, and each one divides by 100 again: 50 becomes 0.5 and then
    // 0.005.
    Both(rows, "50%%", Val(50.0L / 100 / 100));
    Both(rows, "10 * 5%", Val(10 * (5.0L / 100)));
    RunRows(rows);
}

TEST(ExpressionEvaluator, IntegerOperatorsRoundHalvesToEven)
{
    std::vector<TRow> rows;
    Both(rows, "7 div 2", Val(3));
    // Division cuts towards zero, so -3.5 becomes -3, and the remainder takes the sign of the left
    // operand: -7 - (-3 * 2) = -1.
    Both(rows, "-7 div 2", Val(-3));
    Both(rows, "-7 mod 2", Val(-1));
    Both(rows, "7 mod -2", Val(1));
    // Operands are rounded to integers first, with halves going to the even neighbour: 2.5 becomes
    // 2 but 3.5 becomes 4.
    Both(rows, "2.5 div 1", Val(2));
    Both(rows, "3.5 div 1", Val(4));
    Both(rows, "-2.5 div 1", Val(-2));
    Both(rows, "6 band 3", Val(2));
    Both(rows, "6 bor 3", Val(7));
    Both(rows, "6 bxor 3", Val(5));
    Both(rows, "bnot 0", Val(-1));
    // Only the low six bits of the shift count are used, so 64 shifts by 0 and, further down, -1
    // shifts by 63.
    Both(rows, "1 shl 64", Val(1));
    Both(rows, "1 shl 3", Val(8));
    Both(rows, "-1 shr 63", Val(1));
    Both(rows, "1 shl 63", Val(-9223372036854775808.0L));
    // The right shift brings in zeros and does not keep the sign, so -8 turns into the large
    // positive number 2^63 - 4.
    Both(rows, "-8 shr 1", Val(9223372036854775804.0L));
    Both(rows, "1 shl -1", Val(-9223372036854775808.0L));
    // NaN becomes the lowest 64-bit integer, -2^63. Its low six bits are 0, so nothing is shifted.
    Both(rows, "1 shl (0/0)", Val(1));
    Both(rows, "(0/0) div 1", Val(-9223372036854775808.0L));
    // -2^63 divided by -1 is 2^63, which no signed 64-bit integer can hold. The result must still
    // come out as a positive number, and the remainder in the next row as 0.
    Both(rows, "(0/0) div -1", Val(9223372036854775808.0L));
    Both(rows, "(0/0) mod -1", Val(0));
    Both(rows, "(1/0) div 1", Val(-9223372036854775808.0L));
    // Values beyond the 64-bit range turn into -2^63 just as NaN and infinity do, whatever their
    // sign.
    Both(rows, "1e19 div 1", Val(-9223372036854775808.0L));
    Both(rows, "bnot (0/0)", Val(9223372036854775807.0L));
    RunRows(rows);
}

TEST(ExpressionEvaluator, ComparisonsAndLogic)
{
    std::vector<TRow> rows;
    Both(rows, "3 > 2", Val(1));
    Both(rows, "2 cmp 3", Val(-1));
    Both(rows, "3 cmp 3", Val(0));
    Both(rows, "4 CMP 3", Val(1));
    // Comparisons chain from the left on their results: 1 < 2 gives 1, and then 1 < 3 gives 1.
    Both(rows, "1 < 2 < 3", Val(1));
    Both(rows, "3 <= 3", Val(1));
    Both(rows, "3 >= 4", Val(0));
    Both(rows, "3 <> 4", Val(1));
    Both(rows, "3 = 4", Val(0));
    Both(rows, "not 0", Val(1));
    Both(rows, "not not 7", Val(1));
    Both(rows, "5 and 0", Val(0));
    // Logic tests for nonzero without rounding first: 0.5 counts as true, although as an integer
    // operand it would become 0.
    Both(rows, "0.5 or 0", Val(1));
    Both(rows, "1 xor 1", Val(0));
    Both(rows, "1 xor 0", Val(1));
    // Without parentheses the two comparisons are not grouped first. The last step compares a
    // result of 0 or 1 with 2, which gives 0 although A is 3 and B is 5.
    Both(rows, "A > 1 and B > 2", Val(0));
    Both(rows, "(A > 1) and (B > 2)", Val(1));
    Both(rows, "1 AND 1", Val(1));
    Both(rows, "1 And 0", Val(0));
    Both(rows, "1 Or 0", Val(1));
    Both(rows, "bo1", Val(2.02));
    // The variable is a double holding the value nearest to 2.02, and it must compare equal to
    // 2.02 written in the text, also after an addition.
    Both(rows, "BO1 = 2.02", Val(1));
    Both(rows, "BO1 + 0 = 2.02", Val(1));
    Both(rows, "Max(A, B) + Neg(1)", Val(4));
    Both(rows, "max(neg(A), (B))", Val(5));
    RunRows(rows);
}

TEST(ExpressionEvaluator, ErrorsOfBothEvaluators)
{
    std::vector<TRow> rows;
    // Left-over text after a complete expression is an error only for the direct form; the
    // compiled one stops there and keeps the value. The name in the error is the last number read,
    // so (50)% reports 50 and not the percent sign, which is taken only straight after a literal.
    rows.push_back({"1 2", Unknown("2"), Val(1)});
    rows.push_back({"1 + 2 )", Unknown("2"), Val(3)});
    rows.push_back({"1 $ 2", Unknown("1"), Val(1)});
    rows.push_back({"(50)%", Unknown("50"), Val(50)});
    rows.push_back({"", Err(SFactorExpected), Val(0)});
    // A single blank fails in both forms, unlike the empty text above, which compiles to 0.
    Both(rows, " ", Err(SFactorExpected));
    Both(rows, ".5", Err(SFactorExpected));
    Both(rows, "1 +", Err(SFactorExpected));
    Both(rows, "(1", Err(SRParenExpected));
    Both(rows, "foo", Unknown("foo"));
    // Where an operand is expected, a word operator is looked up as an ordinary name.
    Both(rows, "and 1", Unknown("and"));
    Both(rows, "1 + prixé", Unknown("prixé"));
    Both(rows, "Max(1)", Err(SFuncNextParamExpected));
    Both(rows, "Max(1, 2, 3)", Err(SFuncCloseExpected));
    Both(rows, "Max(1, 2", Err(SFuncCloseExpected));
    Both(rows, "Neg(1, 2)", Err(SFuncCloseExpected));
    Both(rows, "Max 1", Err(SFuncFirstParamExpected));
    Both(rows, "Max", Err(SFuncFirstParamExpected));
    Both(rows, "1e", NotFloat("1e"));
    Both(rows, "1e+", NotFloat("1e+"));
    // Literals outside the number range are refused at both ends, so the next row is an error as
    // well and not a 0.
    Both(rows, "1e99999", NotFloat("1e99999"));
    Both(rows, "1e-99999", NotFloat("1e-99999"));
    Both(rows, "1 div 0", Err(SDivByZero));
    // The divisor is rounded before it is tested, and 0.4 rounds to 0.
    Both(rows, "1 mod 0.4", Err(SDivByZero));
    Both(rows, "Boom(1)", Err(BoomMessage));
    // The direct evaluator computes as it reads; the compiled one reads all
    // before it runs anything.
    rows.push_back({"1 div 0 + foo", Err(SDivByZero), Unknown("foo")});
    rows.push_back({"Boom(1) + 1e", Err(BoomMessage), NotFloat("1e")});
    RunRows(rows);
}

TEST(ExpressionEvaluator, ErrorsCarryTheirClass)
{
    TExpressionSymbols symbols;
    EXPECT_THROW(symbols.Evaluator.Evaluate(QStringLiteral("(1")), EExpressionError);
    EXPECT_THROW(symbols.Evaluator.Evaluate(QStringLiteral("1e")), EConvertError);
    EXPECT_THROW(symbols.Evaluator.Evaluate(QStringLiteral("1 div 0")), EDivByZero);
    EXPECT_THROW(symbols.Evaluator.Evaluate(QStringLiteral("Boom(0)")), EBoom);
    EXPECT_THROW(symbols.Program.Compile(QStringLiteral("Max 1")), EExpressionError);
    // Compiling a call does not run it, so the function's own exception appears only at
    // Evaluate().
    symbols.Program.Compile(QStringLiteral("Boom(A)"));
    EXPECT_THROW(symbols.Program.Evaluate(), EBoom);
    // Division by zero also waits for Evaluate(), even when both operands are constants and the
    // result could be known while compiling.
    for (const QString& text : {QStringLiteral("1 div 0"), QStringLiteral("A mod 0")}) {
        EXPECT_NO_THROW(symbols.Program.Compile(text)) << text.toStdString();
        EXPECT_THROW(symbols.Program.Evaluate(), EDivByZero) << text.toStdString();
    }
}

TEST(ExpressionEvaluator, NestingIsBounded)
{
    // Repeats the opening text, puts a single 1 in the middle and closes as often, so depth is the
    // number of nested constructs.
    const auto nested = [](int depth, const char* open, const char* close) {
        QString text;
        for (int i = 0; i < depth; ++i)
            text += QString::fromLatin1(open);
        text += QStringLiteral("1");
        for (int i = 0; i < depth; ++i)
            text += QString::fromLatin1(close);
        return text;
    };
    const TExpect tooDeep = Err(SNestedTooDeeply);
    const struct {
        const char* Open;
        const char* Close;
        // The expected 1 for "-", "not " and "Neg(" needs an even MaxExpressionNesting, since
        // pairs cancel out. The powers grow as 2, 4, 16, 65536 and overflow at the next level,
        // hence infinity.
        long double Value; // at the deepest allowed level
    } kinds[] = {
        {"(", ")", 1},
        {"-", "", 1},
        {"not ", "", 1},
        {"Neg(", ")", 1},
        {"Max(0, ", ")", 1},
        {"2^(", ")", Inf},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.Open);
        TExpressionSymbols symbols;
        // Each "2^(" uses up two levels, one for the power and one for the parenthesis, so only
        // half as many fit.
        const int depth = MaxExpressionNesting / (kind.Open == std::string("2^(") ? 2 : 1);
        EXPECT_TRUE(Matches(symbols.Direct(nested(depth, kind.Open, kind.Close)), Val(kind.Value)))
            << symbols.Direct(nested(depth, kind.Open, kind.Close));
        EXPECT_TRUE(Matches(symbols.Compiled(nested(depth, kind.Open, kind.Close)), Val(kind.Value)));
        // The first depth over the limit, a moderate one and a huge one must all end in the same
        // error instead of exhausting the stack. The 300 requires the limit to stay below it.
        for (int tooMany : {depth + 1, 300, 100000}) {
            EXPECT_TRUE(Matches(symbols.Direct(nested(tooMany, kind.Open, kind.Close)), tooDeep));
            EXPECT_TRUE(Matches(symbols.Compiled(nested(tooMany, kind.Open, kind.Close)), tooDeep));
        }
    }
}

TEST(ExpressionEvaluator, LongFlatChainsStillWork)
{
    TExpressionSymbols symbols;
    QString sum = QStringLiteral("1");
    QString power = QStringLiteral("1");
    // Adds 99,999 operators to the first 1, so the sum is 100000. A chain on one level does not
    // count as nesting, however long it is.
    for (int i = 1; i < 100000; ++i) {
        sum += QStringLiteral("+1");
        power += QStringLiteral("^1");
    }
    EXPECT_TRUE(Matches(symbols.Direct(sum), Val(100000)));
    EXPECT_TRUE(Matches(symbols.Compiled(sum), Val(100000)));
    EXPECT_TRUE(Matches(symbols.Direct(power), Val(1)));
    EXPECT_TRUE(Matches(symbols.Compiled(power), Val(1)));
}

TEST(ExpressionEvaluator, VariablesAreReadAtEveryEvaluation)
{
    TExpressionSymbols symbols;
    symbols.Program.Compile(QStringLiteral("A * 10 + BO1"));
    // The variable is a double, so the expected value widens the double 2.02 and does not use a
    // long double literal, which would differ in the last bits.
    EXPECT_EQ(symbols.Program.Evaluate(), 30 + static_cast<long double>(2.02));
    symbols.A = 4;
    symbols.BO1 = 1.5;
    // No Compile() in between: the program reads the new values through the stored addresses, 4 *
    // 10 + 1.5.
    EXPECT_EQ(symbols.Program.Evaluate(), 41.5L);
    EXPECT_EQ(symbols.Evaluator.Evaluate(QStringLiteral("A")), 4);
    symbols.A = -1;
    EXPECT_EQ(symbols.Evaluator.Evaluate(QStringLiteral("A")), -1);
}

TEST(ExpressionEvaluator, CompilingTheSameTextBuildsOnce)
{
    TExpressionSymbols symbols;
    TCompiledEvaluator& program = symbols.Program;
    EXPECT_EQ(program.BuildCount(), 0);
    program.Compile(QStringLiteral("A + 1"));
    program.Compile(QStringLiteral("A + 1"));
    EXPECT_EQ(program.BuildCount(), 1);
    EXPECT_EQ(program.Evaluate(), 4);
    // Texts are compared with their case, so this builds again although it names the same
    // variable.
    program.Compile(QStringLiteral("a + 1"));
    EXPECT_EQ(program.BuildCount(), 2);
    EXPECT_EQ(program.Evaluate(), 4);
    program.Compile(QStringLiteral(""));
    EXPECT_EQ(program.Evaluate(), 0);
}

TEST(ExpressionEvaluator, FailedCompilationLeavesNothingBehind)
{
    TExpressionSymbols symbols;
    TCompiledEvaluator& program = symbols.Program;
    program.Compile(QStringLiteral("A + 1"));
    EXPECT_THROW(program.Compile(QStringLiteral("Y * 2")), EExpressionError);
    // The failed text also discards the program compiled before it, so the result is 0 and not the
    // 4 of A + 1.
    EXPECT_EQ(program.Evaluate(), 0);
    // The failed text is not remembered: once Y exists the same text builds.
    double y = 21;
    program.AddVar(QStringLiteral("Y"), &y);
    program.Compile(QStringLiteral("Y * 2"));
    EXPECT_EQ(program.Evaluate(), 42);
    // The failed attempt counts as a build too: A + 1, the first Y * 2 and the second.
    EXPECT_EQ(program.BuildCount(), 3);
}

TEST(ExpressionEvaluator, SymbolsAddedAfterCompilingAreNotSeen)
{
    TCompiledEvaluator program;
    double a = 1;
    program.AddVar(QStringLiteral("A"), &a);
    program.Compile(QStringLiteral("A + 1"));
    double b = 100;
    // A new symbol neither changes the compiled program nor makes it build again.
    program.AddVar(QStringLiteral("B"), &b);
    EXPECT_EQ(program.Evaluate(), 2);
    EXPECT_EQ(program.BuildCount(), 1);
}

TEST(ExpressionEvaluator, NamesAreUniqueIgnoringAsciiCaseOnly)
{
    TEvaluator evaluator;
    double first = 1;
    double second = 2;
    double lower = 3;
    double upper = 4;
    evaluator.AddVar(QStringLiteral("Price"), &first);
    try {
        evaluator.AddVar(QStringLiteral("PRICE"), &second);
        ADD_FAILURE() << "duplicate accepted";
    } catch (const EExpressionError& e) {
        // The message quotes the name as the second caller wrote it, not as it was first
        // registered.
        EXPECT_EQ(e.Message(), QString::fromLatin1(SDuplicateSymbol).arg(QStringLiteral("PRICE")));
    }
    // Variables and functions share one set of names. The plus sign turns the lambda into a plain
    // function pointer.
    EXPECT_THROW(evaluator.AddFunc(QStringLiteral("price"), +[](long double x) { return x; }), EExpressionError);
    // The refused additions leave the first variable in place under its name.
    EXPECT_EQ(evaluator.Evaluate(QStringLiteral("price")), 1);

    // Letters beyond ASCII keep their case: these are two names.
    evaluator.AddVar(QStringLiteral("xé"), &lower);
    evaluator.AddVar(QStringLiteral("xÉ"), &upper);
    // The X folds to x while the last letter is compared as it stands, so this finds the first of
    // the two names.
    EXPECT_EQ(evaluator.Evaluate(QStringLiteral("Xé")), 3);
    EXPECT_EQ(evaluator.Evaluate(QStringLiteral("XÉ")), 4);
}

TEST(ExpressionEvaluator, NamesTakeTheLettersOfManyScripts)
{
    TEvaluator evaluator;
    double values[] = {1, 2, 3};
    evaluator.AddVar(QStringLiteral("_x·y"), &values[0]);
    evaluator.AddVar(QStringLiteral("_Ставка"), &values[1]);
    evaluator.AddVar(QStringLiteral("x赔率2"), &values[2]);
    // All three names are found, and with 1 + 2 * 3 the result is 7 only if each one leads to its
    // own value.
    EXPECT_EQ(evaluator.Evaluate(QStringLiteral("_X·Y + _Ставка * X赔率2")), 7);
    // Only A-Z fold; a name must begin with an ASCII letter or "_".
    EXPECT_THROW(evaluator.Evaluate(QStringLiteral("_ставка")), EExpressionError);
    EXPECT_THROW(evaluator.Evaluate(QStringLiteral("赔率2")), EExpressionError);
}

TEST(ExpressionEvaluator, WordOperatorsOnlyWhereAnOperatorStands)
{
    TEvaluator evaluator;
    double value = 5;
    evaluator.AddVar(QStringLiteral("and"), &value);
    EXPECT_EQ(evaluator.Evaluate(QStringLiteral("and")), 5);
    // The position decides: operand, operator, operand. That reads as 5 and 5, which is 1.
    EXPECT_EQ(evaluator.Evaluate(QStringLiteral("and and and")), 1);
    EXPECT_EQ(evaluator.Evaluate(QStringLiteral("AND + 1")), 6);
}

namespace {

// Global because the evaluator is given a plain function pointer, which cannot carry state of its
// own. The test empties it before each pass.
std::vector<long double> g_calls;

long double Record(long double value)
{
    g_calls.push_back(value);
    return value;
}

} // namespace

TEST(ExpressionEvaluator, ArgumentsInOrderAndNoShortCircuit)
{
    for (bool compiled : {false, true}) {
        SCOPED_TRACE(compiled ? "compiled" : "direct");
        TExpressionSymbols symbols;
        // Both branches are cast to the common base, since a conditional expression needs one type
        // for its two sides.
        TEasyEvaluator& evaluator = compiled ? static_cast<TEasyEvaluator&>(symbols.Program)
                                             : static_cast<TEasyEvaluator&>(symbols.Evaluator);
        evaluator.AddFunc(QStringLiteral("Rec"), &Record);
        g_calls.clear();
        // Gives 2 + 0 + 1 = 3. The values alone would allow skipping Rec(3) and Rec(4); the
        // recorded calls show that both sides of "and" and "or" are computed.
        const QString text = QStringLiteral("Max(Rec(1), Rec(2)) + (0 and Rec(3)) + (1 or Rec(4))");
        const TOutcome outcome = compiled ? symbols.Compiled(text) : symbols.Direct(text);
        EXPECT_TRUE(Matches(outcome, Val(3))) << outcome;
        EXPECT_EQ(g_calls, (std::vector<long double>{1, 2, 3, 4}));
    }
}

TEST(ExpressionEvaluator, NumbersIgnoreTheLocale)
{
    // Copied into a string at once, because the pointer may no longer be valid after the next call
    // to setlocale().
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    // German writes the decimal separator as a comma, so reading numbers by the locale would stop
    // at the point in 1.5.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
    TExpressionSymbols symbols;
    const TOutcome direct = symbols.Direct(QStringLiteral("1.5 + BO1"));
    const TOutcome compiled = symbols.Compiled(QStringLiteral("1.5 + BO1"));
    // Put back before the expectations, so that their messages and the tests that follow run under
    // the former locale.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_TRUE(Matches(direct, Val(1.5L + static_cast<long double>(2.02)))) << direct;
    EXPECT_TRUE(Matches(compiled, Val(1.5L + static_cast<long double>(2.02)))) << compiled;
}
