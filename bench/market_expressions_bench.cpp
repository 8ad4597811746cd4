#include <automation/auto_market.h>
#include <automation/expression_evaluator.h>
#include <automation/market_expressions.h>
#include <automation/market_lookup.h>
#include <automation/user_vars.h>
#include <market/market_helpers.h>
#include <model/date_time.h>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// A horse race of `runners` runners with three levels a side, traded volume
// and starting prices.
std::shared_ptr<TAutoMarket> BenchRace(int runners)
{
    auto market = std::make_shared<TAutoMarket>(1, 229431234);
    {
        auto info = market->MarketInfo().WriteLocked();
        info->SetEventTypeId(7);
        info->SetEventTypeName(QStringLiteral("Horse Racing"));
        info->SetEventId(33215521);
        info->SetEventName(QStringLiteral("Ascot"));
        info->SetMarketName(QStringLiteral("2m4f Hcap"));
        info->SetMarketStartTime(EncodeDateTime(2026, 3, 14, 14, 30, 0, 0));
        info->SetTotalMatched(250000);
        info->SetNumberOfWinners(1);
    }
    auto selections = market->Selections().WriteLocked();
    for (int i = 0; i < runners; ++i) {
        auto runner = std::make_unique<TExtContender>();
        runner->SetContenderId(1000 + i);
        runner->SetContenderName(QStringLiteral("Runner %1").arg(i));
        runner->SetStartPos(i);
        const double price = 2.0 + i * 0.5;
        for (int level = 0; level < 3; ++level) {
            runner->SetBackAmount(price - level * 0.02, 100 + level);
            runner->SetLayAmount(price + 0.02 + level * 0.02, 80 + level);
            runner->SetTradedVolume(price, 1000 + i);
        }
        runner->SetLastPriceMatched(price);
        runner->SetTotalAmountMatched(1000 + i * 10);
        runner->SetNearSP(price + 0.1);
        runner->SetFarSP(price + 0.2);
        selections->push_back(std::move(runner));
    }
    return market;
}

} // namespace

// A selection condition's pass: the record filled from a runner, two user
// variables read again, the compiled program run (target: under 2 us).
static void BM_SelectionExpressionWithTwoUserVars(benchmark::State& state)
{
    AppVarStore().ClearAll();
    auto market = BenchRace(20);
    const TAppVarContext context = GetMarketVarContext(market.get());
    AppVarStore().SetVarInContext(QStringLiteral("MaxPrice"), 5.5, context, vsEvent);
    AppVarStore().SetVarInContext(QStringLiteral("MinVolume"), 500, context, vsGlobal);
    const QString text = QStringLiteral("(BO1 < MaxPrice) and (V > MinVolume) and (LO1 - BO1 <= 0.04)");
    TCompiledEvaluator evaluator;
    TSEVarData data;
    TUserVarData vars;
    AddSelectionExprVars(evaluator, data);
    AddUserVarsToEvaluator(market.get(), evaluator, text, vars);
    evaluator.Compile(text);
    TContenderList copy = CloneMarketSelections(market.get());
    const auto& selection = static_cast<const TContender&>(*copy[3]);
    for (auto _ : state) {
        FillSelectionExprData(market.get(), selection, 20, data);
        RefreshUserVarValues(market.get(), vars);
        benchmark::DoNotOptimize(evaluator.Evaluate());
    }
    AppVarStore().ClearAll();
}
BENCHMARK(BM_SelectionExpressionWithTwoUserVars);

// A market condition's pass on 20 runners: the selections copied and sorted,
// the record filled, the program run (target: under 30 us).
static void BM_MarketExpressionOnTwentyRunners(benchmark::State& state)
{
    auto market = BenchRace(20);
    const QString text = QStringLiteral("(BO1(1) < 3) and (LO1(2) - BO1(2) <= 0.04) and (V(N) > 100)");
    TCompiledEvaluator evaluator;
    TMEVarData data;
    TUserVarData vars;
    AddMarketExprFuncs(evaluator, data);
    AddUserVarsToEvaluator(market.get(), evaluator, text, vars);
    evaluator.Compile(text);
    for (auto _ : state) {
        FillMarketExprData(market.get(), sbBackOdds, soAsc, data);
        RefreshUserVarValues(market.get(), vars);
        benchmark::DoNotOptimize(EvaluateMarketExpr(evaluator, data));
    }
}
BENCHMARK(BM_MarketExpressionOnTwentyRunners);

// Rules on four threads polling another market that is in the cache
// (target: under 1 us a call).
static void BM_GetMarketOfCachedKeyFromFourThreads(benchmark::State& state)
{
    const TDateTime start = EncodeDateTime(2026, 3, 14, 14, 30, 0, 0);
    const QString type = QStringLiteral("OVER_UNDER_25");
    if (state.thread_index() == 0) {
        // An entry asked for without permission is not kept, so the bench
        // asks once with it; the lookup of the unknown event fails at once
        // (no session) and stays in the cache in error.
        TMyMarketState first = mmLoading;
        GetMarketOf(1, 31000001, type, true, first, start);
    }
    for (auto _ : state) {
        TMyMarketState marketState = mmLoading;
        benchmark::DoNotOptimize(GetMarketOf(1, 31000001, type, false, marketState, start));
    }
    if (state.thread_index() == 0)
        ResetMarketLookup();
}
BENCHMARK(BM_GetMarketOfCachedKeyFromFourThreads)->Threads(1)->Threads(4)->UseRealTime();
