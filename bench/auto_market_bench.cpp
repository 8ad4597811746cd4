#include <automation/auto_market.h>
#include <market/trans_queue.h>
#include <market/trans_queue_holder.h>
#include <model/bet_records.h>
#include <model/record_fields.h>

#include <benchmark/benchmark.h>

#include <QStringList>

#include <memory>
#include <vector>

namespace {

// A queue that only keeps the last request it was given.
class TRecordingQueue : public ITransQueue {
public:
    void AddReqToQueue(const IRequestPtr& ATransReq) override { Last = ATransReq; }
    IRequestPtr Last;
};

QString PlaceLines(int count, qint64 firstSelection)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines.append(EncodePlaceInstruction(firstSelection + i, i % 2 ? btLay : btBack, bpIP, 2.5 + i,
                                            10, 0, bcE, 0));
    return JoinRecordLines(lines);
}

std::shared_ptr<TAutoMarket> BenchMarket()
{
    auto market = std::make_shared<TAutoMarket>(1, 3000);
    auto info = market->MarketInfo().WriteLocked();
    info->SetMarketStatus(QStringLiteral("OPEN"));
    info->SetTurningInplay(false);
    return market;
}

// One manual bet handed to the queue: build, adjust its persistence, list
// and queue it; the queue's drop of the finished request is counted too.
void BM_AsyncPlaceBets(benchmark::State& state)
{
    auto queue = std::make_shared<TRecordingQueue>();
    SetTransQueueOverride(queue);
    const auto market = BenchMarket();
    const QString bets = PlaceLines(1, 11);
    for (auto _ : state) {
        const auto request = market->AsyncPlaceBets(bets, false, false, 0, false, {}, {}, {}, 0, true);
        market->RemoveTransReq(request);
        benchmark::DoNotOptimize(request);
    }
    SetTransQueueOverride(nullptr);
}
BENCHMARK(BM_AsyncPlaceBets);

// A rule's question over a busy market: 20 place requests of 3 lines, the
// selection asked for in none of them.
void BM_AnySelectionBetsInProcess(benchmark::State& state)
{
    auto queue = std::make_shared<TRecordingQueue>();
    SetTransQueueOverride(queue);
    const auto market = BenchMarket();
    for (int i = 0; i < 20; ++i)
        market->AsyncPlaceBets(PlaceLines(3, 100 + 3 * i), false, false, 0, false, {}, {}, {}, 0, true);
    for (auto _ : state)
        benchmark::DoNotOptimize(market->AnySelectionBetsInProcess(99, 0));
    SetTransQueueOverride(nullptr);
}
BENCHMARK(BM_AnySelectionBetsInProcess);

} // namespace
