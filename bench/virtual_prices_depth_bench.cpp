// The virtual prices of the full-depth greyhound race (six runners, each
// change naming every runner's whole ladder, about 140 price levels), its
// recorded changes computed one after the other with what the last
// computation kept: to the full depth, and only as deep as the best three
// levels a side that the book percentages, the price history and the weight
// of money read.
//
// Counter: us_per_change (the thread's CPU per change).

#include "bench_support.h"

#include <exchange/stream_cache_reader.h>
#include <exchange/stream_market_cache.h>
#include <market/virtual_prices.h>
#include <model/contender.h>

#include <benchmark/benchmark.h>

#include <QFile>

#include <memory>
#include <string>
#include <vector>

namespace {

// Every selection's own ladders after each recorded change.
std::vector<TContenderList> RecordedLadders(int& winners)
{
    std::vector<TContenderList> changes;
    QFile file(QStringLiteral(SKELVOR_BENCH_FIXTURES "/flumine/tests/resources/1.197931750"));
    if (!file.open(QIODevice::ReadOnly))
        return changes;
    TStreamMarketCache cache;
    TStreamCacheReader reader(&cache);
    cache.OnMarketChange = [&](TMarketData& md) {
        winners = md.NumberOfWinners;
        TContenderList ladders;
        for (const auto& item : md.Selections) {
            auto selection = std::make_unique<TContender>();
            selection->AssignLadders(*item);
            ladders.push_back(std::move(selection));
        }
        changes.push_back(std::move(ladders));
    };
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (!line.isEmpty())
            reader.ReadLine(std::string_view(line.constData(), static_cast<std::size_t>(line.size())));
    }
    return changes;
}

// Argument: the levels a side read, 0 for all.
void BM_VirtualPricesReadDepth(benchmark::State& state)
{
    int winners = 1;
    const std::vector<TContenderList> changes = RecordedLadders(winners);
    if (changes.size() < 100) {
        state.SkipWithError("recorded stream file 1.197931750 not found under " SKELVOR_BENCH_FIXTURES);
        return;
    }
    TContenderList selections;
    for (std::size_t i = 0; i < changes.back().size(); ++i)
        selections.push_back(std::make_unique<TContender>());
    TVirtualPriceState kept;
    kept.SetReadDepth(static_cast<int>(state.range(0)));
    const QString currency = QStringLiteral("GBP");
    long long computed = 0;
    double seconds = 0;
    for (auto _ : state) {
        const double start = ThreadCpuSeconds();
        for (const TContenderList& change : changes) {
            if (change.size() != selections.size())
                continue;
            for (std::size_t i = 0; i < change.size(); ++i)
                selections[i]->AssignLadders(*change[i]);
            ComputeVirtualPrices(selections, winners, currency, kept);
            ++computed;
        }
        seconds += ThreadCpuSeconds() - start;
    }
    if (computed > 0)
        state.counters["us_per_change"] = seconds * 1e6 / static_cast<double>(computed);
}
BENCHMARK(BM_VirtualPricesReadDepth)->ArgName("levels")->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond);

} // namespace
