/*
 * Times Check() of four automation conditions on a synthetic market of 20 runners. Each benchmark
 * builds the market, adds bets where the condition needs them, and passes it to a TBenchRig, which
 * links market, strategy and rule. The rig then adds one condition with its defaults, the
 * benchmark adjusts it where needed, and only the Check() calls are timed. Bets that should show
 * in the selections' P/L must be added through AddMatchedBets, because that P/L is worked out once
 * and not during the loop.
 */
#include "bench_application.h"

#include <automation/auto_market.h>
#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>
#include <automation/conditions/bet_count_conditions.h>
#include <automation/conditions/market_state_conditions.h>
#include <automation/conditions/pl_conditions.h>
#include <automation/rule_registry.h>

#include <market/market_helpers.h>

#include <model/account_currency.h>
#include <model/bets.h>
#include <model/market_info.h>
#include <model/stop_loss_bets.h>
#include <model/trading_pair.h>

#include <benchmark/benchmark.h>

#include <memory>

// What a strategy pass pays for the conditions on bets, P/L and market
// state on a 20-runner automated market.

namespace {

void AddBet(TThreadSingleBets& holder, int ref, qint32 selectionId, TBidType side, double price, double stake)
{
    // The write lock is taken for one bet at a time and released on return, so filling a holder
    // locks it once per bet.
    auto bets = holder.WriteLocked();
    TSingleBet* bet = bets->Add();
    bet->SetBetRefId(QString::number(ref));
    bet->SetContenderId(selectionId);
    bet->SetBidType(side);
    bet->SetOdds(price);
    bet->SetStake(stake);
}

// 20 runners with ten levels a side, as the green-up benchmark's market; the
// header of an open each-way market when `eachWay`.
std::shared_ptr<TAutoMarket> MakeMarket(bool eachWay)
{
    auto market = std::make_shared<TAutoMarket>(1, 4100);
    {
        // The inner scope releases the market info before the selections are locked, so the two
        // write locks are not held together.
        auto info = market->MarketInfo().WriteLocked();
        info->SetBettingType(mtOdds);
        info->SetNumberOfWinners(eachWay ? 3 : 1);
        info->SetEachWayDivisor(eachWay ? 4 : 0);
        info->SetMarketStatus(QStringLiteral("OPEN"));
        info->SetInplayDelay(5);
    }
    auto selections = market->Selections().WriteLocked();
    for (qint32 id = 1; id <= 20; ++id) {
        auto selection = std::make_unique<TContender>();
        selection->SetContenderId(id);
        // Runner 5 has price 7.0: its backs run from 6.8 down to 5.0 and its lays from 7.0 up to
        // 8.8, so the sides never cross.
        const double price = 2.0 + id;
        for (int level = 0; level < 10; ++level) {
            selection->SetBackAmount(price - 0.2 * (level + 1), 50 + level);
            selection->SetLayAmount(price + 0.2 * level, 40 + level);
        }
        selections->push_back(std::move(selection));
    }
    return market;
}

// The user's matched bets, and the selections' P/L as a bets refresh
// leaves them.
void AddMatchedBets(TAutoMarket& market, int count)
{
    // Bets cycle through the runners: i = 21 is a lay on runner 2 at 3.5 with stake 2. A count of
    // 50 gives runners 1 to 10 three bets each and the others two.
    for (int i = 0; i < count; ++i)
        AddBet(market.MatchedBets(), 5000 + i, 1 + i % 20, i % 3 == 0 ? btLay : btBack, 2.5 + i % 20, 2 + i % 7);
    // The copy with P/L is finished before the write lock is taken, so the lock covers only the
    // swap. The old list goes into withPL and is freed on return.
    TContenderList withPL = CloneSelectionsWithPL(MarketParts(market));
    market.Selections().WriteLocked()->swap(withPL);
}

struct TBenchRig {
    explicit TBenchRig(std::shared_ptr<TAutoMarket> market)
        : Market(std::move(market))
    {
        // Runs for each rig, and the library may call a benchmark function several times, so it
        // has to bear repeated calls.
        RegisterRuleModelClasses();
        Strategy->AddRule(Rule);
        Strategy->SetMarket(Market);
        Rule->SetMarket(Market);
    }
    template <typename T>
    T* Add()
    {
        // Defaults are set first so that the caller's settings override them. The raw pointer is
        // taken before the move empties the unique_ptr, and it is usable only while the rule keeps
        // the condition.
        auto condition = std::make_unique<T>();
        condition->SetDefaults();
        T* raw = condition.get();
        Rule->AddCondition(std::move(condition));
        return raw;
    }

    std::shared_ptr<TAutoMarket> Market;
    std::shared_ptr<TAutoStrategy> Strategy = std::make_shared<TAutoStrategy>();
    std::shared_ptr<TAutoRule> Rule = std::make_shared<TAutoRule>(0.0);
};

void BM_MarketStateCondition(benchmark::State& state)
{
    TBenchRig rig(MakeMarket(false));
    auto* condition = rig.Add<TMarketStateCondition>();
    for (auto _ : state)
        benchmark::DoNotOptimize(condition->Check());
}
BENCHMARK(BM_MarketStateCondition);

// 100 unmatched bets, 200 matched parts, 20 follow-ups, 20 trades with two
// stop-loss orders each and 20 single stop losses, counted in a price range.
void BM_MarketBetCountRange(benchmark::State& state)
{
    auto market = MakeMarket(false);
    for (int i = 0; i < 100; ++i)
        AddBet(market->UnmatchedBets(), i, 1 + i % 20, i % 2 ? btLay : btBack, 2.0 + i % 10, 5);
    // References restart after 150, so the 200 parts carry 150 distinct ones, with 0 to 49 used
    // twice.
    for (int i = 0; i < 200; ++i)
        AddBet(market->MatchedBets(), i % 150, 1 + i % 20, i % 2 ? btLay : btBack, 2.0 + i % 10, 5);
    {
        auto pending = market->PendingBets().WriteLocked();
        for (int i = 0; i < 20; ++i) {
            TPendingBet* bet = pending->Add();
            bet->SetContenderId(1 + i);
            bet->SetBidType(btLay);
            bet->SetOdds(3.0);
        }
    }
    {
        auto pairs = market->TradingPairs().WriteLocked();
        for (int i = 0; i < 20; ++i) {
            TTradingPair* pair = pairs->Add();
            pair->SetTradeKind(tkBackLay);
            for (int j = 0; j < 2; ++j) {
                TPendingStopLossBet* order = pair->PendingStopLossBets().Add();
                order->SetSelectionId(1 + i);
                order->SetBetType(btLay);
                order->SetTriggerAt(2.5 + j);
            }
        }
    }
    {
        auto orders = market->PendingSingleStopLosses().WriteLocked();
        for (int i = 0; i < 20; ++i) {
            TPendingSingleStopLossBet* order = orders->Add();
            order->SetSelectionId(1 + i);
            order->SetBetType(btBack);
            order->SetTriggerAt(4.0);
        }
    }
    TBenchRig rig(market);
    auto* condition = rig.Add<TBetCountMarketCondition>();
    condition->SetBetKinds({bkUnmatched, bkMatched, bkPendingOffset, bkPendingSL, bkPendingSSL});
    // The bets cycle through prices 2.0 to 11.0, of which 3.0 to 5.0 lie inside the range and 6.0
    // on its upper bound. The follow-ups at 3.0 and the triggers at 2.5, 3.5 and 4.0 add orders
    // inside it or on the lower bound.
    condition->BetPrice()->SetPriceKind(pk3OddsRange);
    condition->BetPrice()->FromPrice()->SetFixedPrice(2.5);
    condition->BetPrice()->ToPrice()->SetFixedPrice(6.0);
    for (auto _ : state)
        benchmark::DoNotOptimize(condition->Check());
}
BENCHMARK(BM_MarketBetCountRange);

void BM_GreenUpAllCondition(benchmark::State& state)
{
    EnsureBenchApplication();
    // The stakes from AddMatchedBets run from 2 to 8, so none is under this minimum.
    SetAccountMinBetSize(2);
    auto market = MakeMarket(false);
    AddMatchedBets(*market, 50);
    TBenchRig rig(market);
    auto* condition = rig.Add<TGreenUpAllCondition>();
    condition->SetGreenUpPrice(gpTheBestPossible);
    for (auto _ : state)
        benchmark::DoNotOptimize(condition->Check());
}
BENCHMARK(BM_GreenUpAllCondition);

void BM_SelectionPLEachWay(benchmark::State& state)
{
    // The each-way header is written before the P/L is worked out from the market.
    auto market = MakeMarket(true);
    AddMatchedBets(*market, 50);
    TBenchRig rig(market);
    auto* condition = rig.Add<TSelectionPLCondition>();
    condition->SetMarketType(mtEachWay);
    condition->SetEWOutcome(eoPlace);
    for (auto _ : state)
        benchmark::DoNotOptimize(condition->Check());
}
BENCHMARK(BM_SelectionPLEachWay);

} // namespace
