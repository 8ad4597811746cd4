/*
 * Times FormatDecimal2 on changing values and LocaleStrToFloat on one fixed text with a decimal
 * comma.
 */
#include <model/number_format.h>

#include <benchmark/benchmark.h>

static void BM_FormatDecimal2(benchmark::State& state)
{
    double value = 1.01;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FormatDecimal2(value));
        // Steps through varied fractions, starting again once past 1000.
        value += 0.37;
        if (value > 1000)
            value = 1.01;
    }
}
BENCHMARK(BM_FormatDecimal2);

static void BM_LocaleStrToFloat(benchmark::State& state)
{
    const QString text = QStringLiteral("123,45");
    for (auto _ : state)
        benchmark::DoNotOptimize(LocaleStrToFloat(text));
}
BENCHMARK(BM_LocaleStrToFloat);
