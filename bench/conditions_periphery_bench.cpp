#include <automation/auto_market.h>
#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>
#include <automation/conditions/expression_conditions.h>
#include <automation/conditions/football_conditions.h>
#include <automation/conditions/name_text_conditions.h>
#include <automation/conditions/tennis_conditions.h>
#include <automation/user_vars.h>
#include <market/score_service.h>
#include <market/soccer_scores.h>
#include <market/tennis_scores.h>
#include <model/clock.h>
#include <model/date_time.h>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int EventId = 33215521;

// A football market of `runners` runners with three levels a side.
std::shared_ptr<TAutoMarket> BenchMarket(int runners)
{
    auto market = std::make_shared<TAutoMarket>(1, 229431235);
    {
        auto info = market->MarketInfo().WriteLocked();
        info->SetEventTypeId(1);
        info->SetEventId(EventId);
        info->SetEventName(QStringLiteral("Arsenal v Spurs"));
        info->SetMarketName(QStringLiteral("Correct Score"));
        info->SetMarketStartTime(EncodeDateTime(2026, 3, 14, 14, 30, 0, 0));
        info->SetTotalMatched(250000);
        info->SetNumberOfWinners(1);
    }
    auto selections = market->Selections().WriteLocked();
    for (int i = 0; i < runners; ++i) {
        auto runner = std::make_unique<TExtContender>();
        runner->SetContenderId(1 + i);
        runner->SetContenderName(QStringLiteral("Runner %1").arg(i));
        runner->SetStartPos(i);
        const double price = 2.0 + i * 0.5;
        for (int level = 0; level < 3; ++level) {
            runner->SetBackAmount(price - level * 0.02, 100 + level);
            runner->SetLayAmount(price + 0.02 + level * 0.02, 80 + level);
        }
        runner->SetLastPriceMatched(price);
        runner->SetTotalAmountMatched(1000 + i * 10);
        selections->push_back(std::move(runner));
    }
    return market;
}

// A strategy with one rule on the market holding the condition.
struct TBenchRule {
    explicit TBenchRule(int runners = 20)
        : Market(BenchMarket(runners))
    {
        Strategy->AddRule(Rule);
        Strategy->SetMarket(Market);
        Rule->SetMarket(Market);
    }

    template <typename T>
    T* Add()
    {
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

void PutSoccer()
{
    AddSoccerScoreEvent(EventId);
    auto items = SoccerScoreList().LockList();
    TSSData* record = FindScoreEvent(*items, EventId);
    record->HomeTeamName = QStringLiteral("Arsenal");
    record->AwayTeamName = QStringLiteral("Spurs");
    record->MatchStatus = QStringLiteral("67'");
    record->HomeScore = 2;
    record->AwayScore = 1;
    record->ServerLastUpdated = Clock().Now();
}

void PutTennis(const char* points1)
{
    AddTennisScoreEvent(EventId);
    auto items = TennisScoreList().LockList();
    TTSData* record = FindScoreEvent(*items, EventId);
    record->ResponseCode = QStringLiteral("OK");
    record->EventStatus = QStringLiteral("IN_PROGRESS");
    record->ServerLastUpdated = Clock().Now();
    record->Player1 = 1;
    record->Player1Name = QStringLiteral("One");
    record->Player2 = 2;
    record->Player2Name = QStringLiteral("Two");
    record->Player1SetScores = QStringLiteral("6,3,2");
    record->Player2SetScores = QStringLiteral("4,6,5");
    record->Player1PointsWon = QString::fromLatin1(points1);
    record->Player2PointsWon = QStringLiteral("40");
    record->Server = 1;
}

} // namespace

// A selection expression's check on a market of 20: the selection found and
// copied, the record filled, the kept program run (target: under 3 us).
static void BM_SelectionExpressionCondition(benchmark::State& state)
{
    AppVarStore().ClearAll();
    TBenchRule bench;
    auto* condition = bench.Add<TSelectionFormulaCondition>();
    condition->SetExpression(QStringLiteral("LTP * 2 + BO1 - LA1"));
    condition->SelectionIdent()->SetRow(7);
    for (auto _ : state)
        benchmark::DoNotOptimize(condition->Check());
}
BENCHMARK(BM_SelectionExpressionCondition);

// A market expression's check over 20 selections sorted by back price
// (target: under 30 us).
static void BM_MarketExpressionCondition(benchmark::State& state)
{
    AppVarStore().ClearAll();
    TBenchRule bench;
    auto* condition = bench.Add<TMarketExpressionCondition>();
    condition->SetExpression(QStringLiteral("BO1(1) + BO1(2) * N - LA1(20)"));
    condition->SetSortBy(RuleIdentTypes::TSortBy::sbBackOdds);
    for (auto _ : state)
        benchmark::DoNotOptimize(condition->Check());
}
BENCHMARK(BM_MarketExpressionCondition);

// The market's full name against five lines, none found (target: under
// 2 us).
static void BM_FiveLineNameTextCondition(benchmark::State& state)
{
    TBenchRule bench;
    auto* condition = bench.Add<TMarketNameTextCondition>();
    condition->SetLines({QStringLiteral("Chelsea"), QStringLiteral("Liverpool"), QStringLiteral("Everton"),
        QStringLiteral("Fulham"), QStringLiteral("Brentford")});
    for (auto _ : state)
        benchmark::DoNotOptimize(condition->Check());
}
BENCHMARK(BM_FiveLineNameTextCondition);

// The goals of the event's live score (target: under 1 us). The score's
// freshness is judged against a manual clock: the system clock's local time
// costs microseconds of its own on a machine without TZ set.
static void BM_GoalCountCondition(benchmark::State& state)
{
    TManualClock clock(EncodeDateTime(2026, 3, 14, 15, 30, 0, 0));
    TScopedClock useClock(clock);
    TBenchRule bench;
    PutSoccer();
    auto* condition = bench.Add<TMarketFootballGoalCountCondition>();
    for (auto _ : state)
        benchmark::DoNotOptimize(condition->Check());
    ClearSSDataList(SoccerScoreList());
}
BENCHMARK(BM_GoalCountCondition);

// Who won the last point, the score changing between checks (target: under
// 2 us), against a manual clock as above. The change of the feed's record
// is timed with it: pausing the timer costs more than the check here.
static void BM_TennisPointCondition(benchmark::State& state)
{
    TManualClock clock(EncodeDateTime(2026, 3, 14, 15, 30, 0, 0));
    TScopedClock useClock(clock);
    TBenchRule bench;
    auto* condition = bench.Add<TSelectionTennisPointCondition>();
    PutTennis("30");
    condition->Check();
    bool toggle = false;
    const QString points[] = {QStringLiteral("30"), QStringLiteral("40")};
    for (auto _ : state) {
        {
            auto items = TennisScoreList().LockList();
            FindScoreEvent(*items, EventId)->Player1PointsWon = points[toggle ? 1 : 0];
        }
        toggle = !toggle;
        benchmark::DoNotOptimize(condition->Check());
    }
    ClearTSDataList(TennisScoreList());
}
BENCHMARK(BM_TennisPointCondition);
