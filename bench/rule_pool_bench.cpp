// A forced strategy pass on a market whose 32 rules all place a bet while
// the exchange takes 3 seconds to answer each: more executions than the
// rule pool has threads, every thread held by a slow answer. The pass must
// come back at once (target 50 ms), and the stop-loss steps that follow it
// on the same refresh must stay quick (target 5 ms).

#include "bench_support.h"

#include <automation/actions/action_registry.h>
#include <automation/actions/place_bet_actions.h>
#include <automation/auto_market.h>
#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>
#include <automation/rule_registry.h>

#include <exchange/betfair_api.h>
#include <exchange/endpoints.h>
#include <market/trans_queue_holder.h>
#include <model/bets.h>
#include <model/clock.h>
#include <model/contender.h>
#include <model/thread_holders.h>
#include <tests/exchange_double/exchange_double_betting.h>
#include <tests/exchange_double/test_certificates.h>

#include <benchmark/benchmark.h>

#include <QHash>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using TSteady = std::chrono::steady_clock;

constexpr int RuleCount = 32;
constexpr int AnswerDelayMs = 3000;

// The local exchange answering every placement after 3 s, the program
// pointed at it and logged in, and the program's transaction queue.
class TSlowExchange {
public:
    TSlowExchange()
    {
        FDouble.Start();
        FBetting.Install(FDouble);
        TDoubleMarket market;
        market.MarketId = "1.100";
        TDoubleRunner runner;
        runner.SelectionId = 11;
        runner.AvailableToBack = {{2.0, 30}};
        runner.AvailableToLay = {{2.02, 30}};
        market.Runners = {runner};
        FBetting.AddMarket(market);
        PointBenchEndpointsAt(FDouble);
        const QString token = QString::fromStdString(FDouble.OpenSession());
        SetGlobalSessionToken(token);
        SetSessionAPICreator([] { return std::make_shared<TBetfairAPI>(); });
        StartTransQueue(QString(), token);
        FDouble.InjectFault(TExchangeDouble::BettingPath("placeOrders"), TDoubleFault::Delay(AnswerDelayMs));
    }

    ~TSlowExchange()
    {
        FDouble.ClearFaults();
        StopTransQueue();
        SetSessionAPICreator({});
        ClearGlobalSessionToken();
        Endpoints().LoadDefaults();
        FDouble.Stop();
    }

    TSlowExchange(const TSlowExchange&) = delete;
    TSlowExchange& operator=(const TSlowExchange&) = delete;

private:
    TExchangeDouble FDouble;
    TDoubleBetting FBetting;
};

// The open market "1.100" with its runner, 20 single stop losses and 50
// guarded pairs of which none triggers.
std::shared_ptr<TAutoMarket> BenchMarket()
{
    auto market = std::make_shared<TAutoMarket>(1, 100);
    market->MarketInfo().WriteLocked()->SetMarketStatus(QStringLiteral("OPEN"));
    {
        auto selections = market->Selections().WriteLocked();
        auto selection = std::make_unique<TContender>();
        selection->SetContenderId(11);
        selection->SetBackAmount(2.0, 30);
        selection->SetLayAmount(2.02, 30);
        selection->SetLastPriceMatched(2.0);
        selections->push_back(std::move(selection));
    }
    {
        auto singles = market->PendingSingleStopLosses().WriteLocked();
        for (int i = 0; i < 20; ++i) {
            TPendingSingleStopLossBet* bet = singles->Add();
            bet->SetSelectionId(11);
            bet->SetBetType(i % 2 ? btLay : btBack);
            bet->SetTriggerAt(i % 2 ? 3.0 : 1.5);
            bet->SetOdds(2.0);
            bet->SetStake(5);
        }
    }
    auto pairs = market->TradingPairs().WriteLocked();
    for (int i = 0; i < 50; ++i) {
        TTradingPair* pair = pairs->Add();
        AddSingleBet(*pair->BackBets().Add(), QString::number(1000 + i), true, 100, 11, 0, 2.0, 10, btBack);
        TPendingStopLossBet* stopLoss = pair->PendingStopLossBets().Add();
        stopLoss->SetSelectionId(11);
        stopLoss->SetBetType(btLay);
        stopLoss->SetTriggerAt(3.0);
        stopLoss->SetOdds(3.1);
    }
    return market;
}

// Rules without conditions, each backing the runner at 3.0 whenever a pass
// comes.
std::shared_ptr<TAutoStrategy> FiringStrategy(const std::shared_ptr<TAutoMarket>& market)
{
    auto strategy = std::make_shared<TAutoStrategy>();
    strategy->SetMarket(market);
    const TDateTime opened = Clock().Now() - 1;
    for (int r = 0; r < RuleCount; ++r) {
        auto rule = std::make_shared<TAutoRule>();
        rule->SetEnabled(true);
        rule->SetStartTimeOn(true);
        rule->StartTime()->SetFixedTime(opened);
        rule->SetMaxExecCount(1000000);
        rule->SetWaitTimeSec(0);
        auto action = std::make_unique<TPlaceBetAction>();
        action->PriceIdent()->SetFixedPrice(3.0);
        action->StakeIdent()->SetValue(2);
        rule->SetAction(std::move(action));
        strategy->AddRule(rule);
    }
    return strategy;
}

double MsSince(TSteady::time_point start)
{
    return std::chrono::duration<double, std::milli>(TSteady::now() - start).count();
}

// The pass's own time is the benchmark's time; the stop-loss steps after it
// are the counter "stop_loss_ms" (the slowest of the iterations).
void BM_ForcedPass32FiringRulesSlowAnswers(benchmark::State& state)
{
    RegisterRuleModelClasses();
    RegisterRuleActions();
    TSlowExchange exchange;
    const auto market = BenchMarket();
    const auto strategy = FiringStrategy(market);
    double slowestStopLossMs = 0;
    double slowestPassMs = 0;
    for (auto _ : state) {
        const auto start = TSteady::now();
        strategy->Process();
        const double passMs = MsSince(start);
        const auto steps = TSteady::now();
        market->ProcessPendingSingleStopLosses();
        market->UpdateTrailingStopLosses();
        market->ProcessTradingPairStopLosses();
        slowestStopLossMs = std::max(slowestStopLossMs, MsSince(steps));
        slowestPassMs = std::max(slowestPassMs, passMs);
        state.SetIterationTime(passMs / 1000);
        // Every placement answered before the next pass.
        const auto deadline = TSteady::now() + std::chrono::seconds(60);
        while (TSteady::now() < deadline) {
            bool busy = market->TransReqCount() != 0;
            for (int r = 0; r < RuleCount && !busy; ++r)
                busy = strategy->GetRule(r)->InAction();
            if (!busy)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    state.counters["pass_ms_max"] = slowestPassMs;
    state.counters["stop_loss_ms"] = slowestStopLossMs;
    if (strategy->GetRule(RuleCount - 1)->ExecCount() == 0)
        state.SkipWithError("a rule did not fire");
}
BENCHMARK(BM_ForcedPass32FiringRulesSlowAnswers)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
