#include <automation/index_list.h>
#include <automation/user_vars.h>

#include <benchmark/benchmark.h>

namespace {

TAppVarContext BenchContext()
{
    TAppVarContext context;
    context.SportId = QStringLiteral("7");
    context.SportName = QStringLiteral("Horse Racing");
    context.EventId = QStringLiteral("33215521_1430");
    context.EventName = QStringLiteral("Ascot - 14:30");
    context.MarketId = QStringLiteral("1.229431234");
    context.MarketName = QStringLiteral("2m4f Hcap");
    return context;
}

} // namespace

// A rule reads a global variable while every nearer scope of its market holds
// 1,000 others: four scopes are looked at (target: under 1 us).
static void BM_TryGetResolvedThroughFourLevels(benchmark::State& state)
{
    TAppVarStore store;
    const TAppVarContext context = BenchContext();
    for (const TVarScope level : {vsMarket, vsEvent, vsSport, vsGlobal})
        for (int i = 0; i < 1000; ++i)
            store.SetVarInContext(QStringLiteral("Var%1_%2").arg(int(level)).arg(i), i, context, level);
    const QString name = QStringLiteral("Var3_500");
    QVariant value;
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.TryGetResolved(name, context, value));
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_TryGetResolvedThroughFourLevels);

// The index list of a book-percentage condition, read at each pass (target:
// under 1 us).
static void BM_ParseIndexList(benchmark::State& state)
{
    const QString text = QStringLiteral("1,3-5,E2");
    for (auto _ : state)
        benchmark::DoNotOptimize(ParseIndexList(text));
}
BENCHMARK(BM_ParseIndexList);
