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
// Target: at most 20 us of the worker's CPU per small change, and at most
// 30 us per full-depth change, so that one worker keeps up with 10,000
// changes a second with room to spare. Counters: worker_us_per_change,
// ui_us_per_change.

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

// Argument: 0 the small changes, 1 full depth.
void BM_StreamChangeToMarket(benchmark::State& state)
{
    EnsureBenchApplication();
    const bool fullDepth = state.range(0) != 0;
    const TRecordedMarket& recorded = Recordings[fullDepth ? 1 : 0];
    const std::vector<std::string> lines = RecordedLines(recorded, fullDepth);
    if (lines.size() < 100) {
        state.SkipWithError((std::string("recorded stream file ") + recorded.File
                             + " not found under " SKELVOR_BENCH_FIXTURES).c_str());
        return;
    }
    SetAccountCurrencyCode(QStringLiteral("GBP"));
    double workerSeconds = 0;
    double uiSeconds = 0;
    long long changes = 0;
    for (auto _ : state) {
        TStreamMarketCache cache;
        TStreamCacheReader reader(&cache);
        auto market = std::make_shared<TWatchedMarket>(1, recorded.MarketId);
        bool ready = false;
        long long pushed = 0;
        cache.OnMarketChange = [&](TMarketData& marketData) {
            if (!ready) {
                // The stream manager's service thread lists the runners first.
                auto selections = market->Selections().WriteLocked();
                for (const auto& item : marketData.Selections) {
                    const TContender* runner = item->AsContender();
                    if (runner == nullptr)
                        continue;
                    auto entry = std::make_unique<TContender>();
                    entry->SetContenderId(runner->ContenderId());
                    entry->SetHandicap(runner->Handicap());
                    selections->push_back(std::move(entry));
                }
                ready = true;
            }
            market->PushMarketPricesData(marketData, true, 1.0);
            if (!market->Initialized())
                market->Ready();
            ++pushed;
        };
        // The worker's time is read per block of 50 lines, between the
        // user-interface turns: a clock read per line would cost about as
        // much as a change.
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
        changes += pushed;
    }
    if (changes > 0) {
        state.counters["changes"] = static_cast<double>(changes) / static_cast<double>(state.iterations());
        state.counters["worker_us_per_change"] = workerSeconds * 1e6 / static_cast<double>(changes);
        state.counters["ui_us_per_change"] = uiSeconds * 1e6 / static_cast<double>(changes);
    }
}
BENCHMARK(BM_StreamChangeToMarket)->ArgName("full_depth")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
