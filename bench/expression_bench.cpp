#include <automation/expression_evaluator.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>

namespace {

long double MaxOf(long double a, long double b)
{
    return std::max(a, b);
}

// A symbol table the size a market expression sees: ten back and lay prices
// and amounts, a few more figures and a function.
struct TMarketSymbols {
    double A = 3;
    double B = 5;
    double C = 2;
    std::array<double, 40> Ladder{};

    void Register(TEasyEvaluator& evaluator)
    {
        evaluator.AddVar(QStringLiteral("A"), &A);
        evaluator.AddVar(QStringLiteral("B"), &B);
        evaluator.AddVar(QStringLiteral("C"), &C);
        const char* const prefixes[] = {"BO", "LO", "BA", "LA"};
        for (int p = 0; p < 4; ++p) {
            for (int depth = 1; depth <= 10; ++depth) {
                double& cell = Ladder[std::size_t(p * 10 + depth - 1)];
                cell = 1.5 + depth * 0.01;
                evaluator.AddVar(QString::fromLatin1(prefixes[p]) + QString::number(depth), &cell);
            }
        }
        evaluator.AddFunc(QStringLiteral("Max"), &MaxOf);
    }
};

// 200 characters, the length of a long rule condition.
QString LongExpression(int variant)
{
    QString text = QStringLiteral(
        "(BO1 + BO2 + BO3) / 3 - (LO1 + LO2 + LO3) / 3 > 0.05 and Max(BA1, LA1) * 2 >= 10 or "
        "(BO4 - LO4) ^ 2 cmp 1.5e-2 <> not (A mod 3 = 1) + B div 2 - C * 50% + Max(BO5, LO5) - ");
    text += QString::number(variant % 10);
    while (text.size() < 200)
        text += QStringLiteral(" + 1");
    return text.left(200);
}

} // namespace

// One run of a compiled rule condition, with a variable changing between
// runs as market data does.
static void BM_CompiledEvaluate(benchmark::State& state)
{
    TMarketSymbols symbols;
    TCompiledEvaluator program;
    symbols.Register(program);
    program.Compile(QStringLiteral("(A + B) * C - 1.5 > 2"));
    for (auto _ : state) {
        symbols.A = symbols.A < 10 ? symbols.A + 1 : 0;
        benchmark::DoNotOptimize(program.Evaluate());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CompiledEvaluate);

// Compiling a 200-character text; two texts alternate, since compiling the
// last text again does nothing.
static void BM_Compile200Chars(benchmark::State& state)
{
    TMarketSymbols symbols;
    TCompiledEvaluator program;
    symbols.Register(program);
    const QString texts[] = {LongExpression(1), LongExpression(2)};
    int i = 0;
    for (auto _ : state) {
        program.Compile(texts[i]);
        i ^= 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Compile200Chars);

// The editors' check of a typed text: parse and compute at once.
static void BM_DirectEvaluate200Chars(benchmark::State& state)
{
    TMarketSymbols symbols;
    TEvaluator evaluator;
    symbols.Register(evaluator);
    const QString text = LongExpression(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(evaluator.Evaluate(text));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DirectEvaluate200Chars);
