// A watched market's changes on the stream manager's worker: each recorded
// market change line read into the market cache and pushed into the market
// object (prices merged, ladders copied, virtual prices, the refresh
// completed and its notification queued), as the stream manager does for
// every watched market. The user-interface thread's share (the market's
// listeners) is run apart, every 50 changes, and left out of the worker's
// figure.
//
// Two recordings: the place market of ten runners, whose changes are small
// (about two runners and three price levels each), and at full depth the
// greyhound race the exchange-to-screen benchmark's watched markets replay:
// its image, then its price changes round and round, each naming all six
// runners with their whole ladders (about 140 price levels).
//
// Full depth is also dealt over 200 markets in turn, as a watch list's
// changes reach the worker: each change then finds its market's data out of
// the processor's caches, which costs about as much again as the work.
//
// Target: at most 20 us of the worker's CPU per small change, and at most
// 30 us per full-depth change of one market, so that one worker keeps up
// with 10,000 changes a second with room to spare. Counters:
// worker_us_per_change, ui_us_per_change.

#include "bench_support.h"
#include "bench_application.h"

#include <automation/auto_market.h>
#include <exchange/stream_cache_reader.h>
#include <exchange/stream_market_cache.h>
#include <model/account_currency.h>
#include <model/contender.h>
#include <model/market_info.h>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

struct TRecordedMarket {
    const char* File;
    qint32 MarketId;
};

// The place market of ten runners, and the full-depth greyhound race.
constexpr TRecordedMarket Recordings[] = {{"SELF-1.181223995", 181223995}, {"1.197931750", 197931750}};

// Changes replayed from the full-depth recording, which holds about 160.
constexpr std::size_t FullDepthChanges = 3000;

// The recorded market, line by line. At full depth: its image, then its
// lines of price changes alone (no market definition) round and round.
std::vector<std::string> RecordedLines(const TRecordedMarket& recorded, bool fullDepth)
{
    std::vector<std::string> lines;
    QFile file(QStringLiteral(SKELVOR_BENCH_FIXTURES "/flumine/tests/resources/") + QLatin1String(recorded.File));
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.isEmpty())
            continue;
        if (fullDepth && !lines.empty() && (line.contains("\"marketDefinition\"") || line.contains("\"img\"")))
            continue;
        lines.emplace_back(line.constData(), static_cast<std::size_t>(line.size()));
    }
    if (fullDepth && lines.size() > 1) {
        const std::size_t recordedChanges = lines.size() - 1;
        for (std::size_t i = 0; lines.size() < FullDepthChanges + 1; ++i)
            lines.push_back(lines[1 + i % recordedChanges]);
    }
    return lines;
}

class TWatchedMarket : public TAutoMarket {
public:
    using TAutoMarket::TAutoMarket;
    void Ready() { SetInitialized(true); }
};

// Arguments: 0 the small changes, 1 full depth; the number of markets the
// changes are dealt over in turn (each with its own image first), as the
// stream manager's worker serves a watch list: with many, each change finds
// its market's data out of the processor's caches.
void BM_StreamChangeToMarket(benchmark::State& state)
{
    EnsureBenchApplication();
    const bool fullDepth = state.range(0) != 0;
    const int marketCount = static_cast<int>(state.range(1));
    const TRecordedMarket& recorded = Recordings[fullDepth ? 1 : 0];
    const std::vector<std::string> recordedLines = RecordedLines(recorded, fullDepth);
    if (recordedLines.size() < 100) {
        state.SkipWithError((std::string("recorded stream file ") + recorded.File
                             + " not found under " SKELVOR_BENCH_FIXTURES).c_str());
        return;
    }
    // The lines of market k name the recorded id with k added (the same
    // number of digits): every market's image, then the changes in turn.
    const std::string recordedId = "\"1." + std::to_string(recorded.MarketId) + "\"";
    const auto forMarket = [&](const std::string& line, int k) {
        if (k == 0)
            return line;
        std::string out = line;
        ReplaceEvery(out, recordedId, "\"1." + std::to_string(recorded.MarketId + k) + "\"");
        return out;
    };
    std::vector<std::string> images;
    for (int k = 0; k < marketCount; ++k)
        images.push_back(forMarket(recordedLines[0], k));
    // One market replays its recording once; many take turns, each
    // replaying the recording's changes in their order (as its own stream
    // sends them) from a place of its own, until each has taken about a
    // hundred and twenty. Dealt line by line instead, each would take every
    // 200th change, and its level ladders would be left out of order as no
    // stream leaves them.
    const std::size_t rounds = marketCount == 1 ? 1 : 8;
    const std::size_t recordedChanges = recordedLines.size() - 1;
    const std::size_t changeLines = recordedChanges * rounds;
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < changeLines; ++i) {
        const std::size_t market = i % static_cast<std::size_t>(marketCount);
        const std::size_t start = market * recordedChanges / static_cast<std::size_t>(marketCount);
        const std::size_t change = (start + i / static_cast<std::size_t>(marketCount)) % recordedChanges;
        lines.push_back(forMarket(recordedLines[1 + change], static_cast<int>(market)));
    }
    SetAccountCurrencyCode(QStringLiteral("GBP"));
    double workerSeconds = 0;
    double uiSeconds = 0;
    long long changes = 0;
    for (auto _ : state) {
        TStreamMarketCache cache;
        TStreamCacheReader reader(&cache);
        std::vector<std::shared_ptr<TWatchedMarket>> markets;
        std::vector<bool> ready(static_cast<std::size_t>(marketCount), false);
        for (int k = 0; k < marketCount; ++k)
            markets.push_back(std::make_shared<TWatchedMarket>(1, recorded.MarketId + k));
        long long pushed = 0;
        cache.OnMarketChange = [&](TMarketData& marketData) {
            const auto k = static_cast<std::size_t>(marketData.MarketId - recorded.MarketId);
            if (k >= markets.size())
                return;
            TWatchedMarket& market = *markets[k];
            if (!ready[k]) {
                // The stream manager's service thread lists the runners first.
                auto selections = market.Selections().WriteLocked();
                for (const auto& item : marketData.Selections) {
                    const TContender* runner = item->AsContender();
                    if (runner == nullptr)
                        continue;
                    auto entry = std::make_unique<TContender>();
                    entry->SetContenderId(runner->ContenderId());
                    entry->SetHandicap(runner->Handicap());
                    selections->push_back(std::move(entry));
                }
                ready[k] = true;
            }
            market.PushMarketPricesData(marketData, true, 1.0);
            if (!market.Initialized())
                market.Ready();
            ++pushed;
        };
        // The images are read first and left out of the figure. The
        // worker's time is read per block of 50 lines, between the
        // user-interface turns: a clock read per line would cost about as
        // much as a change.
        for (const std::string& image : images)
            reader.ReadLine(image);
        QCoreApplication::processEvents();
        const long long imagesPushed = pushed;
        double blockStart = ThreadCpuSeconds();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            reader.ReadLine(lines[i]);
            if (i % 50 == 49 || i + 1 == lines.size()) {
                const double uiStart = ThreadCpuSeconds();
                workerSeconds += uiStart - blockStart;
                QCoreApplication::processEvents();
                blockStart = ThreadCpuSeconds();
                uiSeconds += blockStart - uiStart;
            }
        }
        QCoreApplication::processEvents();
        changes += pushed - imagesPushed;
    }
    if (changes > 0) {
        state.counters["changes"] = static_cast<double>(changes) / static_cast<double>(state.iterations());
        state.counters["worker_us_per_change"] = workerSeconds * 1e6 / static_cast<double>(changes);
        state.counters["ui_us_per_change"] = uiSeconds * 1e6 / static_cast<double>(changes);
    }
}
BENCHMARK(BM_StreamChangeToMarket)->ArgNames({"full_depth", "markets"})->Args({0, 1})->Args({1, 1})->Args({0, 200})->Args({1, 200})->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
