/*
 * Times the green-up calculation on a made-up market, and back dutching over 20 prices. The market
 * is filled in stages through write locks, and its selections are then replaced by copies carrying
 * profit and loss, so the calculator starts from finished figures. Three of the benchmarks share
 * one routine and differ only in the number of winners and the each-way divisor.
 */
#include "bench_application.h"

#include <market/dutching.h>
#include <market/green_up.h>
#include <market/market_helpers.h>
#include <model/account_currency.h>
#include <model/bets.h>
#include <model/market_info.h>
#include <model/thread_holders.h>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// A 20-runner market with ten levels a side and 50 matched bets, its
// selections' what-if figures computed as the market object keeps them.
struct TGreenUpBenchMarket {
    TThreadMarketInfo MarketInfo;
    TThreadSelections Selections;
    TThreadSingleBets MatchedBets;
    TThreadSingleBets UnmatchedBets;

    TMarketParts Parts() { return {MarketInfo, Selections, MatchedBets, UnmatchedBets}; }

    TGreenUpBenchMarket(int winners, double eachWayDivisor)
    {
        {
            auto info = MarketInfo.WriteLocked();
            info->SetBettingType(mtOdds);
            info->SetNumberOfWinners(winners);
            info->SetEachWayDivisor(eachWayDivisor);
        }
        {
            auto selections = Selections.WriteLocked();
            for (qint32 id = 1; id <= 20; ++id) {
                auto selection = std::make_unique<TContender>();
                selection->SetContenderId(id);
                double price = 2.0 + id;
                for (int level = 0; level < 10; ++level) {
                    // Backs step down from 0.2 below the price and lays step up from the price
                    // itself: runner 20 at 22 gets backs 21.8 to 20 and lays 22 to 23.8, so the
                    // sides never cross.
                    selection->SetBackAmount(price - 0.2 * (level + 1), 50 + level);
                    selection->SetLayAmount(price + 0.2 * level, 40 + level);
                }
                selections->push_back(std::move(selection));
            }
        }
        {
            auto bets = MatchedBets.WriteLocked();
            for (int i = 0; i < 50; ++i) {
                TSingleBet* bet = bets->Add();
                bet->SetMatched(true);
                // Fifty bets over 20 runners give runners 1 to 10 three bets and the rest two;
                // runner 1 gets bets 0, 20 and 40, a lay and two backs.
                bet->SetContenderId(1 + i % 20);
                bet->SetBidType(i % 3 == 0 ? btLay : btBack);
                bet->SetOdds(2.5 + (i % 20));
                bet->SetStake(2 + i % 7);
            }
        }
        // The write locks above end with their blocks, before this call goes through the same
        // holders.
        TContenderList withPL = CloneSelectionsWithPL(Parts());
        auto selections = Selections.WriteLocked();
        selections->swap(withPL);
    }
};

void GreenUpCalc(benchmark::State& state, int winners, double eachWayDivisor)
{
    // Greening up reads the program's options, which want the application.
    EnsureBenchApplication();
    SetAccountMinBetSize(2);
    TGreenUpBenchMarket market(winners, eachWayDivisor);
    // Built once outside the loop, so only the repeated calculation is timed.
    TGreenUpCalc calc(market.Parts(), true);
    for (auto _ : state) {
        benchmark::DoNotOptimize(calc.Calc(gpTheBestPossible));
        benchmark::DoNotOptimize(calc.MarketFuturePL());
    }
}

void BM_GreenUpCalcKind0(benchmark::State& state)
{
    GreenUpCalc(state, 1, 0);
}
void BM_GreenUpCalcKind1(benchmark::State& state)
{
    GreenUpCalc(state, 3, 0);
}
void BM_GreenUpCalcKind2(benchmark::State& state)
{
    GreenUpCalc(state, 3, 4);
}

void BM_BackDutchingByProfit20(benchmark::State& state)
{
    Dutching::TBetData bets;
    // Prices 25 to 44 have inverses adding up to about 0.6, below 1, so backing all of them can
    // still leave a profit.
    for (int i = 0; i < 20; ++i)
        bets.push_back({25.0 + i, 0});
    for (auto _ : state) {
        benchmark::DoNotOptimize(Dutching::CalcBackDutchingByProfit(bets, 1, 10));
        benchmark::DoNotOptimize(bets.data());
    }
}

} // namespace

BENCHMARK(BM_GreenUpCalcKind0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GreenUpCalcKind1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GreenUpCalcKind2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BackDutchingByProfit20)->Unit(benchmark::kMicrosecond);
