#include <model/betting_math.h>
#include <model/contender.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

// The work of one market refresh: 100 runners, 10 levels on each side set
// and read back.
static void BM_ContenderLadderRefresh(benchmark::State& state)
{
    constexpr int Runners = 100;
    constexpr int Levels = 10;
    std::vector<std::unique_ptr<TContender>> runners;
    for (int i = 0; i < Runners; ++i)
        runners.push_back(std::make_unique<TContender>());
    // The prices of a runner near 3.0: lays from 3.05 upwards, backs from 3.0
    // downwards, all on the ladder.
    double backPrices[Levels];
    double layPrices[Levels];
    for (int level = 0; level < Levels; ++level) {
        backPrices[level] = 3.0 - 0.02 * level;
        layPrices[level] = 3.05 + 0.05 * level;
    }
    double amount = 10;
    for (auto _ : state) {
        amount = amount > 1000 ? 10 : amount + 1.5;
        double total = 0;
        for (auto& runner : runners) {
            for (int level = 0; level < Levels; ++level) {
                runner->SetBackAmount(backPrices[level], amount + level);
                runner->SetLayAmount(layPrices[level], amount + level);
            }
            for (int level = 0; level < Levels; ++level) {
                total += runner->GetBackAmount(backPrices[level]);
                total += runner->GetLayAmount(layPrices[level]);
            }
            total += runner->BackOdd3() + runner->LayOdd1();
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_ContenderLadderRefresh);

// A complete ladder refresh of one runner: 350 levels rebuilt from empty.
static void BM_ContenderFullLadderRebuild(benchmark::State& state)
{
    std::vector<double> prices;
    for (double price = MinLadderPrice; price <= MaxLadderPrice; price = GetNextOdds(false, price))
        prices.push_back(price);
    TContender runner;
    for (auto _ : state) {
        runner.ClearBackAmounts();
        for (double price : prices)
            runner.SetBackAmount(price, 5);
        benchmark::DoNotOptimize(runner.BackItemCount());
    }
}
BENCHMARK(BM_ContenderFullLadderRebuild);

// Copying a market's runners for a view, as a refresh hands them out.
static void BM_CopyContenderList(benchmark::State& state)
{
    TContenderList source;
    for (int i = 0; i < 100; ++i) {
        auto runner = std::make_unique<TExtContender>();
        runner->SetContenderId(i);
        runner->SetContenderName(QStringLiteral("Runner %1").arg(i));
        for (int level = 0; level < 10; ++level) {
            runner->SetBackAmount(3.0 - 0.02 * level, 10);
            runner->SetLayAmount(3.05 + 0.05 * level, 10);
            runner->SetTradedVolume(2.5 + 0.02 * level, 100);
        }
        source.push_back(std::move(runner));
    }
    TContenderList target;
    for (auto _ : state) {
        CopyContenderList(source, target);
        benchmark::DoNotOptimize(target.data());
    }
}
BENCHMARK(BM_CopyContenderList);
