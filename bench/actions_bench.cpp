#include <automation/actions/action_registry.h>
#include <automation/actions/cancel_actions.h>
#include <automation/actions/dutching_action.h>
#include <automation/actions/green_up_actions.h>
#include <automation/actions/message_actions.h>
#include <automation/actions/place_bet_actions.h>
#include <automation/actions/set_var_actions.h>
#include <automation/actions/trade_action.h>
#include <automation/auto_market.h>
#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>
#include <automation/rule_registry.h>
#include <automation/rule_time.h>
#include <automation/user_vars.h>
#include <automation/wait_obj.h>
#include <market/bet_requests.h>
#include <market/trans_queue.h>
#include <market/trans_queue_holder.h>
#include <model/bet_records.h>
#include <model/bets.h>
#include <model/clock.h>
#include <model/contender.h>
#include <model/market_info.h>
#include <model/stop_loss_bets.h>
#include <model/trading_pair.h>

#include <QStringList>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int RunnerCount = 20;

// A queue that keeps the requests it is given and marks each completed at
// once, without running it: an action's wait ends at the first look.
class TCompletingQueue : public ITransQueue {
public:
    void AddReqToQueue(const IRequestPtr& ATransReq) override
    {
        ATransReq->NotifyComplete(nullptr);
        Requests.push_back(ATransReq);
    }
    std::vector<IRequestPtr> Requests;
};

// An open market of 20 runners with prices on both sides.
std::shared_ptr<TAutoMarket> ScriptedMarket()
{
    auto market = std::make_shared<TAutoMarket>(1, 3200);
    {
        auto info = market->MarketInfo().WriteLocked();
        info->SetMarketStatus(QStringLiteral("OPEN"));
        info->SetTurningInplay(false);
        info->SetBettingType(mtOdds);
        info->SetNumberOfWinners(1);
    }
    auto selections = market->Selections().WriteLocked();
    for (int i = 0; i < RunnerCount; ++i) {
        auto runner = std::make_unique<TContender>();
        runner->SetContenderId(100 + i);
        runner->SetContenderName(QStringLiteral("Runner %1").arg(i + 1));
        runner->SetStartPos(i + 1);
        runner->SetBackAmount(2.0 + i, 50);
        runner->SetLayAmount(2.02 + i, 50);
        runner->SetLastPriceMatched(2.0 + i);
        selections->push_back(std::move(runner));
    }
    return market;
}

// A rule of a strategy on the market, holding the action; the queue in place
// of the program's one while it lives.
class TActionBench {
public:
    explicit TActionBench(std::unique_ptr<TRuleAction> action)
    {
        RegisterRuleModelClasses();
        RegisterRuleActions();
        SetTransQueueOverride(Queue);
        Strategy->AddRule(Rule);
        Rule->SetAction(std::move(action));
        Rule->SetMarket(Market);
    }
    ~TActionBench()
    {
        SetTransQueueOverride(nullptr);
    }
    TActionBench(const TActionBench&) = delete;
    TActionBench& operator=(const TActionBench&) = delete;

    // Runs the action and lets the market drop what it queued; the number of
    // requests it queued.
    int Exec()
    {
        Rule->Action()->Exec(nullptr);
        const int count = static_cast<int>(Queue->Requests.size());
        for (const IRequestPtr& request : Queue->Requests)
            Market->RemoveTransReq(std::dynamic_pointer_cast<ITransReq>(request));
        Queue->Requests.clear();
        return count;
    }

    std::shared_ptr<TCompletingQueue> Queue = std::make_shared<TCompletingQueue>();
    std::shared_ptr<TAutoMarket> Market = ScriptedMarket();
    std::shared_ptr<TAutoStrategy> Strategy = std::make_shared<TAutoStrategy>();
    std::shared_ptr<TAutoRule> Rule = std::make_shared<TAutoRule>(0.0);
};

std::unique_ptr<TPlaceBetAction> PlaceBet()
{
    auto action = std::make_unique<TPlaceBetAction>();
    action->SelectionIdent()->SetRow(10);
    action->PriceIdent()->SetPriceKind(pkBackPrice);
    action->StakeIdent()->SetValue(10);
    return action;
}

std::unique_ptr<TPlaceTradeAction> Trade()
{
    auto action = std::make_unique<TPlaceTradeAction>();
    action->SelectionIdent()->SetRow(10);
    action->InitialBetPrice()->SetPriceKind(pkBackPrice);
    action->StakeIdent()->SetValue(10);
    action->SetStopLoss(true);
    return action;
}

// "Place a Bet" on the tenth of 20 runners: market, status, selection, price
// and stake, the request built, queued and waited for.
void BM_PlaceBetExec(benchmark::State& state)
{
    TActionBench bench(PlaceBet());
    for (auto _ : state)
        bench.Exec();
}
BENCHMARK(BM_PlaceBetExec);

// A trade with its follow-up bet and stop loss.
void BM_TradeWithStopLossExec(benchmark::State& state)
{
    TActionBench bench(Trade());
    for (auto _ : state)
        bench.Exec();
}
BENCHMARK(BM_TradeWithStopLossExec);

// Back all 20 runners, a book of 100 spread by price, in one request.
void BM_BackAllExec(benchmark::State& state)
{
    auto action = std::make_unique<TBackLayAllAction>();
    action->PriceIdent()->SetPriceKind(pkBackPrice);
    action->StakeIdent()->SetStakeType(stByBookPrc);
    action->StakeIdent()->SetValue(100);
    TActionBench bench(std::move(action));
    for (auto _ : state)
        bench.Exec();
}
BENCHMARK(BM_BackAllExec);

// Back all 20 runners to make a profit of 5 whichever wins: the stakes solved
// from the 20 prices (a 48% book, one winner), the request built, queued and
// waited for.
void BM_DutchingByProfitExec(benchmark::State& state)
{
    auto action = std::make_unique<TDutchingAction>();
    action->SetDutchingType(dtProfit);
    action->ProfitAmt()->SetValue(5);
    TActionBench bench(std::move(action));
    bench.Market->MarketInfo().WriteLocked()->SetNumberOfWinners(1);
    {
        auto selections = bench.Market->Selections().WriteLocked();
        double price = 25;
        for (const auto& item : *selections) {
            auto* runner = dynamic_cast<TContender*>(item.get());
            runner->SetBackAmount(price, 50);
            runner->SetLayAmount(price + 1, 50);
            price += 2;
        }
    }
    // A book the calculator refuses would measure nothing.
    if (dynamic_cast<TDutchingAction*>(bench.Rule->Action())->PrepareDutchingBets(*bench.Market).count(
            QLatin1Char('\n'))
        != RunnerCount - 1) {
        state.SkipWithError("the dutching request does not hold 20 bets");
        return;
    }
    for (auto _ : state)
        bench.Exec();
}
BENCHMARK(BM_DutchingByProfitExec);

// The rules panel's text of a trade with its stop loss: the selection looked
// up and the three parts computed.
void BM_TradeDescription(benchmark::State& state)
{
    TActionBench bench(Trade());
    for (auto _ : state)
        benchmark::DoNotOptimize(bench.Rule->Action()->GetActionDescr());
}
BENCHMARK(BM_TradeDescription);

// The text of "Place a Bet" with a book stake (priced at the selection).
void BM_PlaceBetDescription(benchmark::State& state)
{
    auto action = PlaceBet();
    action->StakeIdent()->SetStakeType(stByBookPrc);
    TActionBench bench(std::move(action));
    for (auto _ : state)
        benchmark::DoNotOptimize(bench.Rule->Action()->GetActionDescr());
}
BENCHMARK(BM_PlaceBetDescription);

// A market expression of exactly 100 characters over prices, volumes and
// counts of the 20 runners.
const QString SetVarExpression = QStringLiteral(
    "(BO1(1) + BO1(2) + BO1(3)) / 3 * Max(LO1(1), LO1(2)) - Min(LTP(1), LTP(20)) + Sqrt(MV) + N * P - 1.5");

std::unique_ptr<TMarketSetVarAction> SetVarAction()
{
    auto action = std::make_unique<TMarketSetVarAction>();
    action->SetVarName(QStringLiteral("EDGE"));
    action->SetExpression(SetVarExpression);
    action->SetVarScope(vsEvent);
    return action;
}

// "Set Variable (Market Expression)" as its rule runs it in place within a
// strategy pass: the working copy made, the expression compiled and
// evaluated, the variable stored and the log entry written.
void BM_SetVarInPlace(benchmark::State& state)
{
    if (SetVarExpression.size() != 100) {
        state.SkipWithError("the expression must be 100 characters long");
        return;
    }
    TActionBench bench(SetVarAction());
    bench.Rule->SetEnabled(true);
    bench.Rule->SetStartTimeOn(true);
    bench.Rule->StartTime()->SetKind(tkFixed);
    bench.Rule->StartTime()->SetFixedTime(Clock().Now() - 1);
    const auto wait = std::make_shared<TWaitObj>();
    for (auto _ : state) {
        // Executable again at once.
        bench.Rule->SetExecCount(0);
        bench.Rule->SetLastExecTime(0);
        if (!bench.Rule->Process(wait)) {
            state.SkipWithError("the rule did not execute");
            return;
        }
    }
    if (!bench.Rule->LastErrorMsg().isEmpty())
        state.SkipWithError(qPrintable(bench.Rule->LastErrorMsg()));
    AppVarStore().ClearAll();
}
BENCHMARK(BM_SetVarInPlace);

// The action's own part of it: Exec on the rule's action.
void BM_SetVarExec(benchmark::State& state)
{
    TActionBench bench(SetVarAction());
    for (auto _ : state)
        bench.Rule->Action()->Exec(nullptr);
    AppVarStore().ClearAll();
}
BENCHMARK(BM_SetVarExec);

// A message text with every placeholder but the profit-and-loss ones, filled
// from a 20-runner market. Target: under 20 us.
void BM_MessageCompileVars(benchmark::State& state)
{
    TActionBench bench(std::make_unique<TMarketSendTelegramMsgAction>());
    bench.Strategy->SetStrategyName(QStringLiteral("Evening trades"));
    {
        auto info = bench.Market->MarketInfo().WriteLocked();
        info->SetEventName(QStringLiteral("Kempton"));
        info->SetCompName(QStringLiteral("UK Racing"));
        info->SetMarketName(QStringLiteral("7f Nov Stks"));
        info->SetMarketType(QStringLiteral("WIN"));
        info->SetTotalMatched(183420.55);
        info->SetNumberOfWinners(1);
        info->SetMarketStartTime(45000.8125);
    }
    const QString text = QStringLiteral(
        "{$STRATEGY_NAME} on {$MARKET_NAME} ({$MARKET_TYPE}, {$EVENT_NAME}, {$COMPETITION_NAME}) at "
        "{$MARKET_START_TIME}: {$MARKET_STATUS}, {$MARKET_VOLUME} matched, {$NUMBER_OF_RUNNERS} runners, "
        "{$NUMBER_OF_WINNERS} winner(s). Sent {$CURRENT_DATE} {$CURRENT_TIME}.");
    const auto& action = dynamic_cast<const TCustomMsgSenderAction&>(*bench.Rule->Action());
    for (auto _ : state)
        benchmark::DoNotOptimize(action.CompileVars(text));
}
BENCHMARK(BM_MessageCompileVars);

// `count` bets spread over the runners, alternately back and lay; matched
// ones with a match id.
QStringList BetLines(int count, bool matched)
{
    QStringList lines;
    for (int i = 0; i < count; ++i) {
        TBetLine line;
        line.BetId = QString::number((matched ? 1000 : 5000) + i);
        line.SelectionId = 100 + i % RunnerCount;
        line.Side = i % 2 ? btLay : btBack;
        line.Price = 2.0 + i % RunnerCount;
        line.Size = 4 + i % 7;
        line.PlacedDate = 45000.5;
        if (matched) {
            line.MatchedDate = 45000.5;
            line.MatchId = line.BetId + QStringLiteral("m");
        }
        lines.append(EncodeBetLine(line));
    }
    return lines;
}

// "Green Up All Selections" on 20 runners holding 50 matched bets: the
// calculation, the cancel step (nothing to cancel) and the green-up request
// built, queued and waited for.
void BM_GreenUpAllExec(benchmark::State& state)
{
    TActionBench bench(std::make_unique<TGreenUpAllAction>());
    bench.Market->PushSimBets(JoinRecordLines(BetLines(50, true)), QString());
    if (bench.Exec() != 1)
        state.SkipWithError("no green-up request");
    for (auto _ : state)
        bench.Exec();
}
BENCHMARK(BM_GreenUpAllExec);

// Fills the market's pending kinds with 50 items: 20 follow-up bets, 20
// single stop losses and a pair with 10 stop losses.
void AddPendingItems(TAutoMarket& market)
{
    {
        auto pending = market.PendingBets().WriteLocked();
        for (int i = 0; i < 20; ++i) {
            TPendingBet* bet = pending->Add();
            bet->SetContenderId(100 + i);
            bet->SetBidType(i % 2 ? btLay : btBack);
            bet->SetOdds(2.0 + i);
            bet->SetStake(5);
        }
    }
    {
        auto singles = market.PendingSingleStopLosses().WriteLocked();
        for (int i = 0; i < 20; ++i) {
            TPendingSingleStopLossBet* bet = singles->Add();
            bet->SetSelectionId(100 + i);
            bet->SetBetType(i % 2 ? btLay : btBack);
            bet->SetOdds(2.0 + i);
            bet->SetTriggerAt(2.5 + i);
            bet->SetStake(5);
        }
    }
    auto pairs = market.TradingPairs().WriteLocked();
    TTradingPair* pair = pairs->Count() > 0 ? pairs->Items(0) : pairs->Add();
    for (int i = 0; i < 10; ++i) {
        TPendingStopLossBet* bet = pair->PendingStopLossBets().Add();
        bet->SetSelectionId(100 + i);
        bet->SetBetType(i % 2 ? btLay : btBack);
        bet->SetOdds(2.0 + i);
        bet->SetTriggerAt(2.5 + i);
    }
}

// "Cancel Bets" with an odds range over 200 unmatched bets and 50 pending
// items: the range priced per runner, the pending kinds walked and dropped
// under their locks, and the four cancel requests built, queued and waited
// for. Refilling the pending items is not timed.
void BM_CancelBetsExec(benchmark::State& state)
{
    auto action = std::make_unique<TCancelBetsAction>();
    action->BetPrice()->SetPriceKind(pk3OddsRange);
    action->BetPrice()->FromPrice()->SetFixedPrice(1.01);
    action->BetPrice()->ToPrice()->SetFixedPrice(1000);
    if (state.range(0) == 0)
        action->BetPrice()->SetPriceKind(pk3AnyOdds);
    TActionBench bench(std::move(action));
    bench.Market->PushSimBets(QString(), JoinRecordLines(BetLines(200, false)));
    AddPendingItems(*bench.Market);
    if (bench.Exec() != 4)
        state.SkipWithError("not four cancel requests");
    for (auto _ : state) {
        state.PauseTiming();
        AddPendingItems(*bench.Market);
        state.ResumeTiming();
        bench.Exec();
    }
}
BENCHMARK(BM_CancelBetsExec)->Arg(0)->Arg(1);

} // namespace
