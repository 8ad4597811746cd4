#include "bench_support.h"

#include <bench/bench_market.h>
#include <exchange/api_adapters.h>
#include <model/market_records.h>
#include <model/record_fields.h>
#include <tests/exchange/market_book_answer_fixture.h>

#include <benchmark/benchmark.h>

#include <simdjson.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <ctime>
#include <memory>

// A polled market's answer on its way to the market: the adapter alone, the
// adapter with the market's price application, and next to them the floor a
// JSON reader sets on the same bytes (simdjson parsing the answer into its
// tree and visiting every value). The ratios to that floor are the counters
// "convert_x" and "convert_apply_x".

namespace {

// Counts every value of the tree, so that none of it goes unvisited.
std::size_t Walk(simdjson::dom::element element)
{
    switch (element.type()) {
    case simdjson::dom::element_type::ARRAY: {
        std::size_t count = 1;
        const simdjson::dom::array array = element.get_array().value_unsafe();
        for (simdjson::dom::element child : array)
            count += Walk(child);
        return count;
    }
    case simdjson::dom::element_type::OBJECT: {
        std::size_t count = 1;
        const simdjson::dom::object object = element.get_object().value_unsafe();
        for (simdjson::dom::key_value_pair field : object)
            count += field.key.size() + Walk(field.value);
        return count;
    }
    case simdjson::dom::element_type::STRING:
        return element.get_string().value_unsafe().size();
    case simdjson::dom::element_type::INT64:
    case simdjson::dom::element_type::UINT64:
    case simdjson::dom::element_type::DOUBLE:
        return element.get_double().value_unsafe() != 0 ? 2 : 1;
    default:
        return 1;
    }
}

// A market with a selection for every runner the answer writes.
std::shared_ptr<TBenchMarket> MarketFor(const TMarketBookTexts& texts)
{
    TMarketInfoRecord info;
    info.ExchangeId = 1;
    info.MarketId = 234567890;
    info.MarketName = QStringLiteral("1m Hcap");
    info.BettingType = mtOdds;
    info.MarketType = QStringLiteral("WIN");
    QStringList runners;
    for (const TRunnerPriceRecord& record : DecodeRecordLines<TRunnerPriceRecord>(texts.PriceData, DecodeRunnerPriceRecord))
        runners.append(EncodeMarketRunnerRecord({record.SelectionId, record.Handicap, QStringLiteral("Runner"), 1}));
    auto market = std::make_shared<TBenchMarket>(1, 234567890);
    market->PushMarketData(EncodeMarketInfoRecord(info), JoinRecordLines(runners), QString());
    return market;
}

TMarketPricesRead ReadOf(const TMarketBookTexts& texts)
{
    TMarketPricesRead read;
    read.Complete = false;
    read.BestPricesDepth = 3;
    read.TradedVolume = true;
    read.CurrencyCode = QStringLiteral("GBP");
    read.PriceData = texts.PriceData;
    read.MarketInfo = texts.MarketInfo;
    read.MatchedBets = texts.MatchedBets;
    read.UnmatchedBets = texts.UnmatchedBets;
    read.VoidedBets = texts.VoidedBets;
    read.TradedVolumeData = texts.TradedVolume;
    return read;
}

void RunAnswer(benchmark::State& state, const QByteArray& answer)
{
    if (answer.isEmpty()) {
        state.SkipWithError("recorded exchange data not found under " SKELVOR_BENCH_FIXTURES);
        return;
    }
    TMarketBookTexts texts;
    ConvertMarketBook(answer, 0, texts);
    const auto market = MarketFor(texts);
    simdjson::dom::parser parser;
    const simdjson::padded_string padded(answer.constData(), static_cast<std::size_t>(answer.size()));
    double convertUs = 0;
    double applyUs = 0;
    double walkUs = 0;
    for (auto _ : state) {
        double start = ThreadCpuSeconds() * 1e6;
        ConvertMarketBook(answer, 0, texts);
        convertUs += ThreadCpuSeconds() * 1e6 - start;

        start = ThreadCpuSeconds() * 1e6;
        market->Apply(ReadOf(texts));
        applyUs += ThreadCpuSeconds() * 1e6 - start;

        start = ThreadCpuSeconds() * 1e6;
        simdjson::dom::element root;
        if (parser.parse(padded).get(root) != simdjson::SUCCESS) {
            state.SkipWithError("the answer is no JSON");
            return;
        }
        benchmark::DoNotOptimize(Walk(root));
        walkUs += ThreadCpuSeconds() * 1e6 - start;
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["answer_kB"] = static_cast<double>(answer.size()) / 1024;
    state.counters["convert_us"] = convertUs / n;
    state.counters["convert_apply_us"] = (convertUs + applyUs) / n;
    state.counters["parse_walk_us"] = walkUs / n;
    state.counters["convert_x"] = convertUs / walkUs;
    state.counters["convert_apply_x"] = (convertUs + applyUs) / walkUs;
}

void RunConvert(benchmark::State& state, const QByteArray& answer)
{
    TMarketBookTexts texts;
    for (auto _ : state) {
        ConvertMarketBook(answer, 0, texts);
        benchmark::DoNotOptimize(texts.PriceData.size());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["answer_kB"] = static_cast<double>(answer.size()) / 1024;
}

} // namespace

// One price refresh of a 20-runner market: the best three offers a side.
void BM_ConvertMarketBookBestOffers(benchmark::State& state)
{
    RunConvert(state, SyntheticMarketBookAnswer(3));
}
BENCHMARK(BM_ConvertMarketBookBestOffers)->Unit(benchmark::kMicrosecond);

// The complete ladder view: fifty offers a side.
void BM_ConvertMarketBookAllOffers(benchmark::State& state)
{
    RunConvert(state, SyntheticMarketBookAnswer(50));
}
BENCHMARK(BM_ConvertMarketBookAllOffers)->Unit(benchmark::kMicrosecond);

// The recorded answer of a 6-runner race with complete ladders.
void BM_MarketBookAnswerRecorded(benchmark::State& state)
{
    RunAnswer(state, RecordedAnswerResult(QStringLiteral("betfair/tests/resources/list_market_book.json")));
}
BENCHMARK(BM_MarketBookAnswerRecorded)->Unit(benchmark::kMicrosecond);

void BM_MarketBookAnswer100kB(benchmark::State& state)
{
    RunAnswer(state, SyntheticMarketBookAnswer(3));
}
BENCHMARK(BM_MarketBookAnswer100kB)->Unit(benchmark::kMicrosecond);

void BM_MarketBookAnswerDepth50(benchmark::State& state)
{
    RunAnswer(state, SyntheticMarketBookAnswer(50));
}
BENCHMARK(BM_MarketBookAnswerDepth50)->Unit(benchmark::kMicrosecond);

// The orders of an answer whose 200 orders share one bet with 4,000 matches,
// each order voided in part: the voided-match search runs once per order.
// Meant to stay under 5 ms.
void BM_VoidedMatchSearch(benchmark::State& state)
{
    const QByteArray answer = VoidedMatchesAnswer(200, 4000);
    TBetTexts bets;
    for (auto _ : state) {
        ConvertMarketOrders(answer, 0, bets);
        benchmark::DoNotOptimize(bets.VoidedBets.size());
    }
    state.counters["answer_kB"] = static_cast<double>(answer.size()) / 1024;
}
BENCHMARK(BM_VoidedMatchSearch)->Unit(benchmark::kMillisecond);
