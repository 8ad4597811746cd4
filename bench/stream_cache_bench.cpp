// Market change lines of the recorded stream files through the market cache,
// against simdjson's DOM parser reading the same lines and keeping nothing.

#include "bench_support.h"

#include <exchange/stream_cache_reader.h>
#include <exchange/stream_line.h>
#include <exchange/stream_market_cache.h>

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <QDir>
#include <QFile>

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Measures how fast recorded market change lines pass through the market cache, with a bare
// simdjson parse as the yardstick. The lines are loaded once into a shared static that keeps a
// plain and a padded copy of each. Every iteration builds an empty cache, reads all padded lines
// into it, then parses the same lines with the DOM parser. Only the cache pass counts as the
// iteration's time; the parse pass shows up in the counters alone.
struct TRecordedLines {
    std::vector<std::string> Lines;
    // Each followed by the padding, as the stream client reads them.
    std::vector<std::string> Padded;
    std::size_t Bytes = 0;
};

// Every line of the extension-less recorded market files and of the
// streaming_mcm_* files.
const TRecordedLines& Recorded()
{
    // Built on the first call and kept for the life of the process, so later calls cost no disk
    // reading.
    static const TRecordedLines recorded = [] {
        TRecordedLines result;
        const QString root = QStringLiteral(SKELVOR_BENCH_FIXTURES);
        QStringList files;
        const QDir flumine(root + QStringLiteral("/flumine/tests/resources"));
        // The recordings have no extension of their own ("1.197931750",
        // "SELF-1.181223995"); the compressed copies are left out.
        for (const QString& name : flumine.entryList(QDir::Files, QDir::Name))
            if (!name.endsWith(QLatin1String(".gz")) && !name.endsWith(QLatin1String(".json")))
                files.append(flumine.filePath(name));
        const QDir betfair(root + QStringLiteral("/betfair/tests/resources"));
        for (const QString& name : betfair.entryList({QStringLiteral("streaming_mcm_*.json")}, QDir::Files, QDir::Name))
            files.append(betfair.filePath(name));
        for (const QString& path : files) {
            QFile file(path);
            // A file that does not open is skipped, and a missing directory lists no files, so
            // absent recordings leave Lines empty for the caller to test.
            if (!file.open(QIODevice::ReadOnly))
                continue;
            while (!file.atEnd()) {
                const QByteArray line = file.readLine().trimmed();
                if (line.isEmpty())
                    continue;
                result.Lines.emplace_back(line.constData(), static_cast<std::size_t>(line.size()));
                result.Padded.push_back(PaddedStreamLine(result.Lines.back()));
                // Counts the trimmed text only, without line ends or padding, so the MB figures
                // cover the JSON itself.
                result.Bytes += static_cast<std::size_t>(line.size());
            }
        }
        return result;
    }();
    return recorded;
}

void BM_StreamMarketCacheAgainstParseOnly(benchmark::State& state)
{
    const TRecordedLines& recorded = Recorded();
    if (recorded.Lines.empty()) {
        state.SkipWithError("recorded exchange data not found under " SKELVOR_BENCH_FIXTURES);
        return;
    }
    // One parser serves all lines and keeps its buffers between them; each parse overwrites the
    // document before it.
    simdjson::dom::parser domParser;
    // Copied ahead of the loop so that the parse figure holds no copying.
    std::vector<simdjson::padded_string> padded;
    padded.reserve(recorded.Lines.size());
    for (const std::string& line : recorded.Lines)
        padded.emplace_back(line);
    double cacheSeconds = 0;
    double parseSeconds = 0;
    std::size_t markets = 0;
    for (auto _ : state) {
        // A cache kept between iterations would start the next one already filled. Both objects
        // are destroyed after the last clock reading, outside either figure.
        TStreamMarketCache cache;
        TStreamCacheReader reader(&cache);
        const double cacheStart = ThreadCpuSeconds();
        for (const std::string& line : recorded.Padded)
            reader.ReadPaddedLine(line);
        const double cacheEnd = ThreadCpuSeconds();
        for (const simdjson::padded_string& line : padded) {
            simdjson::dom::element element;
            benchmark::DoNotOptimize(domParser.parse(line).get(element));
        }
        const double parseEnd = ThreadCpuSeconds();
        cacheSeconds += cacheEnd - cacheStart;
        parseSeconds += parseEnd - cacheEnd;
        markets += cache.Markets().size();
        state.SetIterationTime(cacheEnd - cacheStart);
    }
    // The seconds are summed over all iterations, so the line and byte totals are too.
    const double lines = static_cast<double>(recorded.Lines.size()) * static_cast<double>(state.iterations());
    const double bytes = static_cast<double>(recorded.Bytes) * static_cast<double>(state.iterations());
    state.counters["cache_lines_per_s"] = lines / cacheSeconds;
    state.counters["cache_MB_per_s"] = bytes / 1e6 / cacheSeconds;
    state.counters["parse_only_lines_per_s"] = lines / parseSeconds;
    // The line counts cancel out: 2 s of parsing against 4 s in the cache gives 0.5, the cache
    // running at half the parser's speed.
    state.counters["cache_to_parse_ratio"] = parseSeconds / cacheSeconds;
    state.counters["markets"] = static_cast<double>(markets) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<std::int64_t>(lines));
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_StreamMarketCacheAgainstParseOnly)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
