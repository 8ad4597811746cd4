/*
 * Times the text records that carry market prices, and the escaping of free text. One generated
 * price text feeds two benchmarks: the first only decodes it, the second also stores the ladders
 * in contenders, so the gap between them shows roughly what storing costs. Both count the levels
 * they handled and flag an error on a wrong total, so a failed decode cannot pass for a fast one.
 */
#include <model/contender.h>
#include <model/market_records.h>
#include <model/record_fields.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int RunnerCount = 20;
constexpr int LadderDepth = 10;

// The runner price text of a 20-runner market, each runner with ten back and
// ten lay levels, as the exchange client writes it.
QString MarketPriceText()
{
    QStringList lines;
    for (int runner = 0; runner < RunnerCount; ++runner) {
        const double best = 2.0 + runner * 0.5;
        QList<TPriceSize> back;
        QList<TPriceSize> lay;
        for (int level = 0; level < LadderDepth; ++level) {
            // Back prices start one step below best and lay prices at best, so the sides never
            // meet: for runner 0, back runs from 1.98 down to 1.80 and lay from 2.00 up to 2.18.
            back.append({best - 0.02 * (level + 1), 10.0 + level * 13.37});
            lay.append({best + 0.02 * level, 8.0 + level * 7.11});
        }
        TRunnerPriceRecord record;
        record.SelectionId = 1000000 + runner;
        record.LastPriceTraded = best;
        record.TotalMatched = 12345.67 * (runner + 1);
        // An equal share for each runner, 5.0 with 20 of them, adding up to 100.
        record.AdjustmentFactor = 100.0 / RunnerCount;
        record.Ladder = EncodeRunnerLadder(back, lay);
        lines.append(EncodeRunnerPriceRecord(record));
    }
    return JoinRecordLines(lines);
}

} // namespace

// One iteration reads the whole market: every runner record and its ladder.
static void BM_DecodeRunnerPriceRecords(benchmark::State& state)
{
    const QString text = MarketPriceText();
    for (auto _ : state) {
        int levels = 0;
        for (const QString& line : SplitRecordLines(text)) {
            TRunnerPriceRecord record;
            if (DecodeRunnerPriceRecord(line, record))
                levels += static_cast<int>(DecodeRunnerLadder(record.Ladder).size());
        }
        // 20 runners with 10 levels on 2 sides make 400; a line that fails to decode adds nothing
        // and leaves the total short.
        if (levels != RunnerCount * LadderDepth * 2)
            state.SkipWithError("the market did not decode");
        benchmark::DoNotOptimize(levels);
    }
    state.SetItemsProcessed(state.iterations() * RunnerCount);
    state.counters["records/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * RunnerCount), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeRunnerPriceRecords);

// The same market stored into its 20 selections, as a price refresh does.
static void BM_ApplyRunnerPriceRecords(benchmark::State& state)
{
    const QString text = MarketPriceText();
    // Kept across iterations, so every round after the first stores into contenders that already
    // hold a ladder.
    std::vector<TContender> runners(RunnerCount);
    for (auto _ : state) {
        int stored = 0;
        int index = 0;
        for (const QString& line : SplitRecordLines(text)) {
            TRunnerPriceRecord record;
            if (!DecodeRunnerPriceRecord(line, record))
                continue;
            // Runners are matched by position among the decoded lines, not by SelectionId; the
            // modulo keeps the index inside the vector.
            TContender& runner = runners[static_cast<std::size_t>(index++ % RunnerCount)];
            // Empties both sides first, so the levels of the round before do not linger beside the
            // new ones.
            runner.ClearBackAmounts();
            runner.ClearLayAmounts();
            stored += ApplyRunnerLadder(record.Ladder, runner);
        }
        if (stored != RunnerCount * LadderDepth * 2)
            state.SkipWithError("the market did not store");
        benchmark::DoNotOptimize(stored);
    }
    state.SetItemsProcessed(state.iterations() * RunnerCount);
    state.counters["records/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * RunnerCount), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ApplyRunnerPriceRecords);

static void BM_EscapeFreeText(benchmark::State& state)
{
    const QString rules = QStringLiteral("Rule 4 deductions may apply; see terms | conditions ~ 50% of stake, 'void'")
                              .repeated(20);
    for (auto _ : state)
        benchmark::DoNotOptimize(UnescapeRecordText(EscapeRecordText(rules)));
    // The factor 2 stands for the two passes, escaping and unescaping, each counted at the length
    // of the plain text.
    state.SetBytesProcessed(state.iterations() * rules.size() * 2);
}
BENCHMARK(BM_EscapeFreeText);
