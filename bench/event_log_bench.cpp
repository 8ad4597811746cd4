/*
 * Measures three costs of the event log: queueing an entry from four threads at once, writing
 * batches to a file, and building the text of a place request. The first shares one log among its
 * threads through file-level pointers that thread 0 creates and deletes. The second owns its log
 * and waits for the queue to empty. The third uses no log file: it formats a completed request
 * against a stub market.
 */
#include <market/bet_requests.h>
#include <market/request_log_text.h>
#include <market/transaction_market.h>
#include <model/bet_records.h>
#include <model/event_log.h>

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace {

IEventLogEntry DoneEntry(int i)
{
    // Marked done before it is returned, so no unfinished entry is queued.
    auto entry = NewEventLogEntry(eiUser, QStringLiteral("Entry %1 of the benchmark with a line of text").arg(i), {}, false);
    entry->SetDone();
    return entry;
}

// One log file for the four producer threads of a run.
TEventLogFile* SharedLog = nullptr;
QTemporaryDir* SharedDir = nullptr;

// Producers on four threads queue done entries while the writer writes; the
// median and 99th percentile of one AddLogEntry call are reported.
void BM_EventLogAddFromFourThreads(benchmark::State& state)
{
    // The library holds the threads together at the start and end of the timed loop. The others
    // therefore use SharedLog only after it is set, and thread 0 deletes it after they have left
    // the loop.
    if (state.thread_index() == 0) {
        SharedDir = new QTemporaryDir;
        SharedLog = new TEventLogFile(SharedDir->filePath(QStringLiteral("bench.txt")));
    }
    std::vector<double> samples;
    // Room for 65536 samples covers the 20000 iterations, so the vector does not reallocate during
    // the loop. Each thread has its own vector and needs no lock.
    samples.reserve(1 << 16);
    int i = 0;
    for (auto _ : state) {
        // Built before the clock starts, so the percentiles cover the queueing call alone.
        auto entry = DoneEntry(i++);
        const auto start = std::chrono::steady_clock::now();
        SharedLog->AddLogEntry(entry);
        samples.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(samples.begin(), samples.end());
    if (!samples.empty()) {
        // With 20000 samples the median is at index 10000 and the 99th percentile at 19800.
        // kAvgThreads reports the mean of the four threads' own percentiles, not a percentile over
        // the pooled samples.
        state.counters["p50_us"] = benchmark::Counter(samples[samples.size() / 2], benchmark::Counter::kAvgThreads);
        state.counters["p99_us"] = benchmark::Counter(samples[samples.size() * 99 / 100], benchmark::Counter::kAvgThreads);
    }
    if (state.thread_index() == 0) {
        // The log goes first because its file lies in the directory that QTemporaryDir removes.
        delete SharedLog;
        delete SharedDir;
        SharedLog = nullptr;
        SharedDir = nullptr;
    }
}

// Entries written to the file per second: a batch queued at once, timed until
// the writer has written it.
void BM_EventLogWriteThroughput(benchmark::State& state)
{
    QTemporaryDir dir;
    TEventLogFile log(dir.filePath(QStringLiteral("bench.txt")));
    constexpr int Batch = 2000;
    for (auto _ : state) {
        for (int i = 0; i < Batch; ++i)
            log.AddLogEntry(DoneEntry(i));
        // Sleeping leaves the processor to the writer, at the price of up to about one nap of
        // extra time per batch.
        while (log.QueuedCount() > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    state.SetItemsProcessed(state.iterations() * Batch);
}

// Stub with empty overrides, just enough to create a market that can also own a request.
class TBenchLogMarket final : public TTransactionMarket, public ITransReqOwner {
public:
    using TTransactionMarket::TTransactionMarket;
    void RecalcSelectionsPL() override {}
    void UpdateRaceDistance() override {}
    void RemoveTransReq(const ITransReqPtr&) override {}
    qint32 TransReqInplayDelay() override { return 0; }

protected:
    void HandleMarketStartTimeChange(TDateTime, TDateTime) override {}
    void ApplyMarketPricesData(const TMarketPricesRead&) override {}
    void ApplyBetsData(const QString&, const QString&, bool, bool, TDateTime, const QString&) override {}
};

// The report of a ten-line place request, as the writer builds it.
void BM_FormatRequestLogTextTenLines(benchmark::State& state)
{
    auto market = std::make_shared<TBenchLogMarket>(1, 123456789);
    {
        // Both locks end with this scope, before the request is given the market.
        auto info = market->MarketInfo().WriteLocked();
        info->SetEventName(QStringLiteral("Ascot"));
        info->SetMarketName(QStringLiteral("5f Hcap"));
        auto selections = market->Selections().WriteLocked();
        for (int id = 1; id <= 20; ++id) {
            auto selection = std::make_unique<TContender>();
            selection->SetContenderId(id);
            selection->SetContenderName(QStringLiteral("Runner number %1").arg(id));
            selections->push_back(std::move(selection));
        }
    }
    auto request = std::make_shared<TPlaceBetsReq>(true);
    request->SetMarket(std::static_pointer_cast<ITransReqOwner>(market));
    QStringList lines;
    QStringList reports;
    for (int i = 0; i < 10; ++i) {
        // Instruction and report share the index: i = 3 is a lay on selection 4 at 3.5, reported
        // as bet 1003 and fully matched at that price.
        lines << EncodePlaceInstruction(i + 1, i % 2 ? btLay : btBack, bpIP, 2 + i * 0.5, 10, 0, bcE, 0);
        TPlaceReport report;
        report.BetId = QString::number(1000 + i);
        report.Persistence = bpIP;
        report.SelectionId = i + 1;
        report.Side = i % 2 ? btLay : btBack;
        report.Price = 2 + i * 0.5;
        report.Size = 10;
        report.AveragePriceMatched = report.Price;
        report.SizeMatched = 10;
        reports << EncodePlaceReport(report);
    }
    request->SetBetsToPlace(lines.join(QStringLiteral("\r\n")));
    request->SetTransRes(reports.join(QStringLiteral("\r\n")));
    request->NotifyComplete(nullptr);
    for (auto _ : state) {
        // Formatting fills the entry's description, so each pass needs a fresh entry, while the
        // completed request is reused.
        auto entry = NewEventLogEntry(eiUser, QString(), {}, false);
        entry->SetRequest(request);
        entry->SetDone();
        FormatRequestLogText(*entry);
        benchmark::DoNotOptimize(entry->Description().size());
    }
}

} // namespace

BENCHMARK(BM_EventLogAddFromFourThreads)->Threads(4)->Iterations(20000)->UseRealTime();
// Real time is needed because the writing happens while the measuring thread sleeps, which its CPU
// time would miss.
BENCHMARK(BM_EventLogWriteThroughput)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FormatRequestLogTextTenLines)->Unit(benchmark::kMicrosecond);
