// Inputs built to hit the slow paths of the readers: an order answer of many
// bets, a strategy of many rules, a market definition removing many runners,
// a race-status answer of many races and a bot's answer of many chats. The
// readers whose input may grow run at two sizes, N and 10N: linear time
// gives about ten times the time (run long enough that the heap's first
// growth does not count); peak_MB is the resident memory one read added at
// its peak. (The navigation document and the silk
// pictures are in ui_hostile_input_bench.cpp, with the program's library.)

#include <tests/support/peak_memory.h>

#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>
#include <automation/rule_registry.h>
#include <automation/telegram_bot.h>

#include <exchange/api_json.h>
#include <exchange/stream_cache_reader.h>
#include <exchange/stream_market_cache.h>
#include <exchange/stream_order_cache.h>

#include <market/race_status.h>

#include <model/component_stream.h>
#include <model/exception.h>


#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

// A runner of `count` bets from the order stream, each matched for 2 without
// its matches, and the listRunnerBook answer bringing every match.
void BM_OrderAnswerOfManyBets(benchmark::State& state)
{
    const auto count = static_cast<int>(state.range(0));
    std::string orders;
    std::string answerOrders;
    std::string matches;
    for (int bet = 1; bet <= count; ++bet) {
        const std::string id = std::to_string(100000 + bet);
        orders += (bet > 1 ? "," : "") + std::string(R"({"id":")") + id
                  + R"(","p":2,"s":2,"side":"B","pt":"L","ot":"L","pd":1566480793000,"sm":2,"sr":0,"sl":0,"sc":0,"sv":0})";
        answerOrders += (bet > 1 ? "," : "") + std::string(R"({"betId":")") + id
                        + R"(","orderType":"LIMIT","side":"BACK","price":2,"size":2,"sizeMatched":2})";
        matches += (bet > 1 ? "," : "") + std::string(R"({"betId":")") + id
                   + R"(","matchId":"m)" + id + R"(","price":2,"size":2,"matchDate":"2024-03-05T14:30:00.000Z"})";
    }
    const std::string line = R"({"op":"ocm","id":3,"clk":"c","oc":[{"id":"1.5","orc":[{"id":11,"uo":[)" + orders
                             + R"(],"mb":[[2,)" + std::to_string(2 * count) + "]]}]}]}";
    const std::string answer = R"([{"marketId":"1.5","status":"OPEN","runners":[{"selectionId":11,"handicap":0,"orders":[)"
                               + answerOrders + R"(],"matches":[)" + matches + "]}]}]";
    TStreamOrderCache cache;
    TStreamCacheReader reader(nullptr, &cache);
    reader.ReadLine(line);
    for (auto _ : state)
        cache.ApplyAnswer(answer, QStringLiteral("R;1;5;11;0;L;1"));
    if (cache.Find(1, 5)->IsValid() != vsValid)
        state.SkipWithError("the answer did not reconcile the runner");
}
BENCHMARK(BM_OrderAnswerOfManyBets)->Arg(16000)->Unit(benchmark::kMillisecond);

// A strategy file of `count` rules read into a new strategy, as at start-up.
void BM_ReadStrategyOfManyRules(benchmark::State& state)
{
    RegisterRuleModelClasses();
    const auto count = static_cast<int>(state.range(0));
    QByteArray text;
    {
        auto strategy = std::make_shared<TAutoStrategy>();
        strategy->SetStrategyName(QStringLiteral("Many"));
        for (int i = 0; i < count; ++i) {
            auto rule = std::make_shared<TAutoRule>(0.0);
            rule->SetRuleName(QStringLiteral("Rule %1").arg(i));
            strategy->AddRule(rule);
        }
        text = ObjectToText(*strategy);
    }
    for (auto _ : state) {
        auto strategy = std::make_shared<TAutoStrategy>();
        ReadObjectText(text, *strategy);
        if (strategy->RulesView().size() != static_cast<std::size_t>(count))
            state.SkipWithError("rules missing from the view");
        state.PauseTiming();
        strategy.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ReadStrategyOfManyRules)->Arg(80000)->Unit(benchmark::kMillisecond)->Iterations(3);

// A market of `count` runners, then one definition that removes them all.
void BM_DeltaRemovingManyRunners(benchmark::State& state)
{
    const auto count = static_cast<int>(state.range(0));
    std::string active;
    std::string removed;
    for (int id = 1; id <= count; ++id) {
        const std::string runner = R"({"id":)" + std::to_string(id) + R"(,"sortPriority":)" + std::to_string(id);
        active += (id > 1 ? "," : "") + runner + R"(,"status":"ACTIVE"})";
        removed += (id > 1 ? "," : "") + runner
                   + R"(,"status":"REMOVED","adjustmentFactor":1.5,"removalDate":"2022-04-19T17:00:00.000Z"})";
    }
    const std::string image = R"({"op":"mcm","id":2,"clk":"a","ct":"SUB_IMAGE","mc":[{"id":"1.5","marketDefinition":{)"
                              R"("status":"OPEN","runners":[)" + active + "]}}]}";
    const std::string delta = R"({"op":"mcm","id":2,"clk":"b","mc":[{"id":"1.5","marketDefinition":{"runners":[)"
                              + removed + "]}}]}";
    TStreamMarketCache cache;
    TStreamCacheReader reader(&cache);
    for (auto _ : state) {
        state.PauseTiming();
        reader.ReadLine(image);
        state.ResumeTiming();
        reader.ReadLine(delta);
    }
    if (!cache.Find(1, 5)->Selections.empty())
        state.SkipWithError("runners left");
}
BENCHMARK(BM_DeltaRemovingManyRunners)->Arg(16000)->Unit(benchmark::kMillisecond);

// A listRaceDetails answer of `count` races, each named twice: one row per
// race, found through an index.
void BM_RaceStatusAnswerOfManyRaces(benchmark::State& state)
{
    const auto count = static_cast<int>(state.range(0));
    QString lines;
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < count / 2; ++i)
            lines += QStringLiteral("%1;%1.%2;2024-06-18T15:19:00.000Z;%3;OK\n")
                         .arg(500000 + i / 8)
                         .arg(1000 + i % 8)
                         .arg(round == 0 ? QStringLiteral("DORMANT") : QStringLiteral("OFF"));
    for (auto _ : state) {
        state.PauseTiming();
        RaceStatusList().LockList()->clear();
        state.ResumeTiming();
        ApplyRaceDetails(lines, 45000.0);
    }
    if (RaceStatusList().LockList()->size() != static_cast<std::size_t>(count / 2))
        state.SkipWithError("one row per race expected");
    // The memory of one more read, outside the timed ones.
    RaceStatusList().LockList()->clear();
    state.counters["peak_MB"] = PeakMemory::PeakGrowthMB([&] { ApplyRaceDetails(lines, 45000.0); });
    RaceStatusList().LockList()->clear();
    state.counters["lines"] = count;
}
BENCHMARK(BM_RaceStatusAnswerOfManyRaces)->Arg(4000)->Arg(40000)->Unit(benchmark::kMillisecond)->MinTime(2);

// The bot's getUpdates answer of `count` updates from count / 2 chats, each
// chat twice: every chat once in the list.
void BM_BotAnswerOfManyChats(benchmark::State& state)
{
    const auto count = static_cast<int>(state.range(0));
    std::string updates;
    for (int i = 0; i < count; ++i)
        updates += (i > 0 ? "," : "") + std::string(R"({"update_id":)") + std::to_string(i) +
                   R"(,"message":{"chat":{"id":)" + std::to_string(1000 + i % (count / 2)) + R"(,"title":"Chat )" +
                   std::to_string(i % (count / 2)) + R"(","type":"group"}}})";
    const QByteArray answer = QByteArray::fromStdString(R"({"ok":true,"result":[)" + updates + "]}");
    for (auto _ : state) {
        TChatList chats;
        ReadBotChats(answer, chats);
        if (chats.size() != static_cast<std::size_t>(count / 2))
            state.SkipWithError("every chat once expected");
    }
    state.counters["peak_MB"] = PeakMemory::PeakGrowthMB([&] {
        TChatList chats;
        ReadBotChats(answer, chats);
    });
    state.counters["chats"] = count;
}
BENCHMARK(BM_BotAnswerOfManyChats)->Arg(4000)->Arg(40000)->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace

// An answer of `megabytes` MB built to take the most memory a byte once read
// (an array of empty objects), and one of prices of the same size, the
// exchange's own shape: times_size is the peak a read added over the
// answer's size. The first is refused after a pass that keeps nothing.
void BM_AnswerReaderPeak(benchmark::State& state, const char* item)
{
    const auto bytes = static_cast<qsizetype>(state.range(0)) * 1024 * 1024;
    QByteArray answer("[");
    answer.reserve(bytes + 64);
    while (answer.size() < bytes) {
        answer += item;
        answer += ',';
    }
    answer += item;
    answer += ']';
    bool refused = false;
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(JsonParse(answer).size());
        } catch (const EConvertError&) {
            refused = true;
        }
    }
    const double peak = PeakMemory::PeakGrowthMB([&] {
        try {
            benchmark::DoNotOptimize(JsonParse(answer).size());
        } catch (const EConvertError&) {
        }
    });
    state.counters["peak_MB"] = peak;
    state.counters["times_size"] = peak * 1024 * 1024 / static_cast<double>(answer.size());
    state.counters["refused"] = refused ? 1 : 0;
}
BENCHMARK_CAPTURE(BM_AnswerReaderPeak, empty_objects, "{}")->Arg(32)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_AnswerReaderPeak, prices, "{\"price\":1.01,\"size\":25.5}")
    ->Arg(32)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
