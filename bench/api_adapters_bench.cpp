#include <exchange/api_adapters.h>

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>

#include <string>

namespace {

constexpr int RunnerCount = 20;

std::string Level(double price, double size)
{
    return "{\"price\":" + std::to_string(price) + ",\"size\":" + std::to_string(size) + "}";
}

// A listMarketBook answer of a 20-runner market: `depth` back and lay
// levels and 100 traded prices per runner, and on each runner two of the
// user's orders with three matches.
QByteArray MarketBookAnswer(int depth)
{
    std::string text = R"([{"marketId":"1.234567890","isMarketDataDelayed":false,"status":"OPEN","betDelay":0,)"
                       R"("bspReconciled":false,"complete":true,"inplay":false,"numberOfWinners":1,)"
                       R"("numberOfRunners":20,"numberOfActiveRunners":20,"lastMatchTime":"2024-03-05T14:29:59.123Z",)"
                       R"("totalMatched":1234567.89,"totalAvailable":98765.43,"crossMatching":true,)"
                       R"("runnersVoidable":false,"version":4567890123,"runners":[)";
    for (int runner = 0; runner < RunnerCount; ++runner) {
        const std::string id = std::to_string(1000000 + runner);
        const double best = 2.0 + runner * 0.5;
        if (runner > 0)
            text += ",";
        text += R"({"selectionId":)" + id + R"(,"handicap":0.0,"status":"ACTIVE","adjustmentFactor":5.0,)"
                R"("lastPriceTraded":)" + std::to_string(best) + R"(,"totalMatched":12345.67,)"
                R"("sp":{"nearPrice":2.1,"farPrice":2.2,"actualSP":"NaN"},"ex":{"availableToBack":[)";
        for (int level = 0; level < depth; ++level)
            text += (level ? "," : "") + Level(best - 0.02 * (level + 1), 10 + level * 13.37);
        text += R"(],"availableToLay":[)";
        for (int level = 0; level < depth; ++level)
            text += (level ? "," : "") + Level(best + 0.02 * level, 8 + level * 7.11);
        text += R"(],"tradedVolume":[)";
        for (int level = 0; level < 100; ++level)
            text += (level ? "," : "") + Level(1.5 + level * 0.02, 100 + level);
        text += R"(]},"orders":[)";
        for (int order = 0; order < 2; ++order)
            text += std::string(order ? "," : "") + R"({"betId":")" + id + std::to_string(order)
                + R"(","orderType":"LIMIT","status":"EXECUTABLE","persistenceType":"LAPSE","side":"BACK",)"
                  R"("price":3.0,"size":10.0,"bspLiability":0.0,"placedDate":"2024-03-05T14:00:00.000Z",)"
                  R"("avgPriceMatched":3.0,"sizeMatched":6.0,"sizeRemaining":4.0,"sizeLapsed":0.0,)"
                  R"("sizeCancelled":0.0,"sizeVoided":0.0})";
        text += R"(],"matches":[)";
        for (int match = 0; match < 3; ++match)
            text += std::string(match ? "," : "") + R"({"betId":")" + id + "0" + R"(","matchId":")"
                + id + std::to_string(match) + R"(","side":"BACK","price":3.0,"size":2.0,)"
                  R"("matchDate":"2024-03-05T14:00:01.000Z"})";
        text += "]}";
    }
    text += "]}]";
    return QByteArray::fromStdString(text);
}

void RunMarketBook(benchmark::State& state, int depth)
{
    const QByteArray answer = MarketBookAnswer(depth);
    TMarketBookTexts texts;
    for (auto _ : state) {
        ConvertMarketBook(answer, 0, texts);
        benchmark::DoNotOptimize(texts.PriceData.size());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["answer_kB"] = static_cast<double>(answer.size()) / 1024;
}

} // namespace

// One price refresh of a market: the best three offers a side.
void BM_ConvertMarketBookBestOffers(benchmark::State& state)
{
    RunMarketBook(state, 3);
}
BENCHMARK(BM_ConvertMarketBookBestOffers)->Unit(benchmark::kMicrosecond);

// The complete ladder view: fifty offers a side.
void BM_ConvertMarketBookAllOffers(benchmark::State& state)
{
    RunMarketBook(state, 50);
}
BENCHMARK(BM_ConvertMarketBookAllOffers)->Unit(benchmark::kMicrosecond);
