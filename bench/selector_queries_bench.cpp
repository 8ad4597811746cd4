// The market selector's answers: parsing a listMarketCatalogue answer of
// 1000 markets with ten runners each (target: at most 10 ms), and a look-up
// in the answer cache among 200 answers (target: at most 20 us).
#include <app/selector/selector_queries.h>

#include <model/clock.h>

#include <benchmark/benchmark.h>

#include <string>

namespace {

QByteArray MakeCatalogue(int markets)
{
    std::string text = "[";
    for (int m = 0; m < markets; ++m) {
        if (m > 0)
            text += ',';
        const std::string id = std::to_string(200000000 + m);
        text += R"({"marketId":"1.)" + id + R"(","marketName":"Match Odds","marketStartTime":"2026-12-15T19:45:00.000Z",)"
            R"("totalMatched":12345.67,"runners":[)";
        for (int r = 0; r < 10; ++r) {
            if (r > 0)
                text += ',';
            text += R"({"selectionId":)" + std::to_string(47972 + r) + R"(,"runnerName":"Runner )"
                + std::to_string(r) + R"(","handicap":0.0,"sortPriority":)" + std::to_string(r + 1) + "}";
        }
        text += R"(],"eventType":{"id":"1","name":"Soccer"},"competition":{"id":"10932509","name":"English Premier League"},)"
            R"("event":{"id":")" + std::to_string(30000000 + m) + R"(","name":"Home v Away","countryCode":"GB",)"
            R"("timezone":"Europe/London","openDate":"2026-12-15T19:45:00.000Z"}})";
    }
    text += "]";
    return QByteArray::fromStdString(text);
}

void BM_SelectorParseCatalogue1000(benchmark::State& state)
{
    const QByteArray answer = MakeCatalogue(1000);
    for (auto _ : state)
        benchmark::DoNotOptimize(ParseSelectorMarkets(answer, isGoingInplay));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * answer.size());
}
BENCHMARK(BM_SelectorParseCatalogue1000)->Unit(benchmark::kMillisecond);

// Requests as the selector makes them: long texts that differ only near
// their end, which is where an exact comparison spends its time.
void BM_SelectorCacheLookup200(benchmark::State& state)
{
    TManualClock time(EncodeDateTime(2026, 12, 15, 9, 0, 0, 0));
    TScopedClock useTime(time);
    TSelectorAnswerCache cache;
    TSearchParams params;
    QStringList requests;
    for (int i = 0; i < 200; ++i) {
        params.Facets().AddFacet(fkCompetition, QString::number(1000 + i));
        requests << BuildFacetFilter(params, fqCountries, time.Now());
        cache.PutCachedAnswer(1, ngListCountries, QStringLiteral("GB;12\r\nIE;3"), requests.last());
    }
    // The oldest is the one the walk from the newest reaches last.
    const QString wanted = requests.first();
    QString answer;
    for (auto _ : state)
        benchmark::DoNotOptimize(cache.GetCachedAnswer(1, ngListCountries, wanted, answer));
    if (!cache.GetCachedAnswer(1, ngListCountries, wanted, answer) || cache.Count() != 200)
        state.SkipWithError("the cache lost an answer");
}
BENCHMARK(BM_SelectorCacheLookup200)->Unit(benchmark::kMicrosecond);

} // namespace
