/*
 * Times Check() of conditions on price, book percentage, price history and traded volume. A
 * TBenchRig fills a market through FillRunners and links it to a strategy and a rule; each
 * benchmark adds one condition, adjusts it where needed and hands it to RunChecks, which holds the
 * timed loop. The market does not change while the checks run. The price history is kept outside
 * the rig, so the benchmark that uses it clears it before and after.
 */
#include "bench_market.h"

#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>
#include <automation/conditions/book_prc_condition.h>
#include <automation/conditions/money_conditions.h>
#include <automation/conditions/price_conditions.h>

#include <market/price_history.h>

#include <model/betting_math.h>
#include <model/clock.h>
#include <model/contender.h>
#include <model/market_info.h>
#include <model/thread_holders.h>

#include <benchmark/benchmark.h>

#include <memory>

// One check of the conditions a strategy asks most often, on a market of 20
// runners with 10 price levels a side and traded volume at every price of
// the ladder: what each costs a strategy pass.

namespace {

constexpr int RunnerCount = 20;
constexpr int LevelCount = 10;

// Runner i's best back price is 2 + i/4 on the ladder; its lay levels start
// one tick above.
void FillRunners(TReadOnlyMarket& market)
{
    auto selections = market.Selections().WriteLocked();
    // Clearing first makes a second call replace the runners instead of adding 20 more.
    selections->clear();
    for (int i = 0; i < RunnerCount; ++i) {
        auto runner = std::make_unique<TExtContender>();
        runner->SetContenderId(100 + i);
        runner->SetContenderName(QStringLiteral("Runner %1").arg(i + 1));
        runner->SetStartPos(i);
        // Quarter steps can miss the ladder: runner index 1 gives 2.25, which lies between ticks
        // of 0.02, so the price is rounded to a valid one.
        const double best = RoundToValidOdds(2.0 + i * 0.25);
        double back = best;
        double lay = GetNextOdds(false, best);
        // The sides move apart one tick per level. Runner index 4 backs from 3.0 down to 2.82 and
        // lays from 3.05 up to 3.5.
        for (int level = 0; level < LevelCount; ++level) {
            runner->SetBackAmount(back, 10 + level);
            runner->SetLayAmount(lay, 12 + level);
            back = GetPrevOdds(false, back);
            lay = GetNextOdds(false, lay);
        }
        // The tick size varies along the ladder, so the loop asks for the next price instead of
        // adding a fixed step. The 0.001 keeps a small rounding error from dropping the top price.
        for (double price = MinLadderPrice; price <= MaxLadderPrice + 0.001; price = GetNextOdds(false, price))
            runner->SetTradedVolume(price, 5);
        runner->SetLastPriceMatched(best);
        runner->SetTotalAmountMatched(1000 + i);
        selections->push_back(std::move(runner));
    }
}

struct TBenchRig {
    TBenchRig()
    {
        {
            // The info lock ends with this scope, before FillRunners locks the selections.
            auto info = Market->MarketInfo().WriteLocked();
            info->SetBettingType(mtOdds);
            info->SetMarketStatus(QStringLiteral("OPEN"));
        }
        FillRunners(*Market);
        Strategy->AddRule(Rule);
        Strategy->SetMarket(Market);
        Rule->SetMarket(Market);
    }

    template <typename T>
    T* Add()
    {
        auto condition = std::make_unique<T>();
        condition->SetDefaults();
        // Taken before the move, after which the unique_ptr is empty; the rule then owns the
        // condition.
        T* raw = condition.get();
        Rule->AddCondition(std::move(condition));
        return raw;
    }

    std::shared_ptr<TBenchMarket> Market = std::make_shared<TBenchMarket>(1, 880001);
    std::shared_ptr<TAutoStrategy> Strategy = std::make_shared<TAutoStrategy>();
    std::shared_ptr<TAutoRule> Rule = std::make_shared<TAutoRule>(0.0);
};

// Setup done before this call stays out of the timing. DoNotOptimize keeps the compiler from
// discarding an unused result.
template <typename T>
void RunChecks(benchmark::State& state, T& condition)
{
    bool held = false;
    for (auto _ : state) {
        held = condition.Check();
        benchmark::DoNotOptimize(held);
    }
}

void BM_FixedOddsByRow(benchmark::State& state)
{
    TBenchRig rig;
    auto* condition = rig.Add<TFixedOddsCondition>();
    condition->SelectionIdent()->SetRow(7);
    condition->SetCmpKind(ckLessThan);
    RunChecks(state, *condition);
}
BENCHMARK(BM_FixedOddsByRow)->Unit(benchmark::kNanosecond);

void BM_BookWholeMarket(benchmark::State& state)
{
    TBenchRig rig;
    auto* condition = rig.Add<TBookPrcCondition>();
    RunChecks(state, *condition);
}
BENCHMARK(BM_BookWholeMarket)->Unit(benchmark::kNanosecond);

void BM_BookPlacesByBackOdds(benchmark::State& state)
{
    TBenchRig rig;
    auto* condition = rig.Add<TBookPrcCondition>();
    condition->SetMarketScope(msPartOfMarket);
    // FillRunners adds runners in rising price order, so this sort meets a list that is already in
    // order.
    condition->SetSortBy(RuleIdentTypes::TSortBy::sbBackOdds);
    condition->SetSelections(QStringLiteral("1-3,E1"));
    RunChecks(state, *condition);
}
BENCHMARK(BM_BookPlacesByBackOdds)->Unit(benchmark::kNanosecond);

// Back prices of runner 1, five minutes ago, in a history of 10,000 samples
// one second apart.
void BM_HistoricOddsFiveMinutesBack(benchmark::State& state)
{
    ClearEventPriceData();
    TManualClock clock{46095.5};
    // Declared after the clock it refers to, so it is destroyed first.
    TScopedClock scope{clock};
    TBenchRig rig;
    // The last sample is taken at second 9999 and the clock stops at 10000, so five minutes back
    // is second 9700, about 300 samples from the end. The clock stands still during the checks, so
    // each one asks for the same moment.
    for (int i = 0; i < 10000; ++i) {
        UpdateMarketPriceHistory(*rig.Market);
        clock.Advance(1000);
    }
    auto* condition = rig.Add<TSelectionHistoricRelativeOddsCondition>();
    condition->PriceTimeA()->SetTimeKind(tk2BeforeNow);
    condition->PriceTimeA()->SetValue(5);
    condition->PriceTimeA()->SetDuration(durMinutes);
    condition->SetCmpKind(ckLessThanOrEqual);
    RunChecks(state, *condition);
    ClearEventPriceData();
}
BENCHMARK(BM_HistoricOddsFiveMinutesBack)->Unit(benchmark::kNanosecond);

void BM_SelectionVolumeWholeLadder(benchmark::State& state)
{
    TBenchRig rig;
    auto* condition = rig.Add<TSelectionVolumeCondition>();
    // Only the kind of price is set here; the bounds of the range stay as SetDefaults left them.
    condition->VolumePrice()->SetPriceKind(pk3OddsRange);
    RunChecks(state, *condition);
}
BENCHMARK(BM_SelectionVolumeWholeLadder)->Unit(benchmark::kNanosecond);

} // namespace
