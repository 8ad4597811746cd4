#include <market/market_helpers.h>
#include <model/bets.h>
#include <model/market_info.h>
#include <model/thread_holders.h>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// A busy trading market: 20 runners, 500 matched bets spread over them,
// backs and lays at prices from 1.5 to 20.
struct TBenchMarket {
    TThreadMarketInfo MarketInfo;
    TThreadSelections Selections;
    TThreadSingleBets MatchedBets;
    TThreadSingleBets UnmatchedBets;

    TBenchMarket(int winners, double eachWayDivisor)
    {
        {
            auto info = MarketInfo.WriteLocked();
            info->SetBettingType(mtOdds);
            info->SetNumberOfWinners(winners);
            info->SetEachWayDivisor(eachWayDivisor);
            info->SetMarketBaseRate(5);
        }
        {
            auto selections = Selections.WriteLocked();
            for (qint32 id = 1; id <= 20; ++id) {
                auto selection = std::make_unique<TContender>();
                selection->SetContenderId(id);
                selections->push_back(std::move(selection));
            }
        }
        auto bets = MatchedBets.WriteLocked();
        for (int i = 0; i < 500; ++i) {
            TSingleBet* bet = bets->Add();
            bet->SetMatched(true);
            bet->SetContenderId(1 + i % 20);
            bet->SetBidType(i % 3 == 0 ? btLay : btBack);
            bet->SetOdds(1.5 + (i % 37) * 0.5);
            bet->SetStake(2 + i % 50);
        }
    }

    TMarketParts Parts() { return {MarketInfo, Selections, MatchedBets, UnmatchedBets}; }
};

} // namespace

// The P/L of every runner, as the market recomputes it after each bets read.
static void BM_CloneSelectionsWithPL(benchmark::State& state)
{
    TBenchMarket market(1, 0);
    for (auto _ : state) {
        TContenderList list = CloneSelectionsWithPL(market.Parts());
        benchmark::DoNotOptimize(list.data());
    }
}
BENCHMARK(BM_CloneSelectionsWithPL)->Unit(benchmark::kMicrosecond);

// Worst and best outcome of the market, as rules and the watch list read it:
// one winner, three places, three places each way.
static void BM_CalcMarketPLRange(benchmark::State& state)
{
    TBenchMarket market(static_cast<int>(state.range(0)), static_cast<double>(state.range(1)));
    double worst = 0;
    double best = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(CalcMarketPLRange(market.Parts(), false, worst, best));
        benchmark::DoNotOptimize(worst);
    }
}
BENCHMARK(BM_CalcMarketPLRange)->Args({1, 0})->Args({3, 0})->Args({3, 4})->Unit(benchmark::kMicrosecond);
