// Stream intake: the local exchange floods short "mcm" lines over TLS on
// loopback; how many lines a second go from the socket into the stream
// client's work-thread queue (the work thread taking them as they come).
// Target: at least 200,000 lines a second, so the socket side is never the
// bottleneck.

#include "bench_support.h"

#include <exchange/stream_api.h>

#include <exchange/betfair_api.h>
#include <exchange/endpoints.h>
#include <exchange/exchange_api.h>
#include <tests/exchange_double/exchange_double.h>
#include <tests/exchange_double/test_certificates.h>

#include <benchmark/benchmark.h>

#include <QHash>

#include <chrono>
#include <sys/resource.h>
#include <memory>
#include <thread>

namespace {

using TClock = std::chrono::steady_clock;

constexpr const char* kLine =
    R"({"op":"mcm","id":2,"clk":"AJctAKk1AL0x","pt":1650392673420,"mc":[{"id":"1.197931750","rc":[{"atb":[[2.5,12.04]],"id":35339537}]}]})";

class TIntakeExchange {
public:
    TIntakeExchange()
    {
        FDouble.Start();
        PointBenchEndpointsAt(FDouble);
        SetGlobalSessionToken(QString::fromStdString(FDouble.OpenSession()));
        SetSessionAPICreator([] { return std::make_shared<TBetfairAPI>(); });
        Client = TStreamAPI::Create();
        Client->Connect();
        const auto deadline = TClock::now() + std::chrono::seconds(10);
        while (!Client->Connected() && TClock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    ~TIntakeExchange()
    {
        Client.reset();
        SetSessionAPICreator({});
        ClearGlobalSessionToken();
        Endpoints().LoadDefaults();
        FDouble.Stop();
    }

    TDoubleStream& Stream() { return FDouble.Stream(); }
    std::shared_ptr<TStreamAPI> Client;

private:
    TExchangeDouble FDouble;
};

void BM_StreamIntake(benchmark::State& state)
{
    TIntakeExchange exchange;
    if (!exchange.Client->Connected()) {
        state.SkipWithError("the stream client did not connect");
        return;
    }
    const int lines = static_cast<int>(state.range(0));
    std::int64_t total = 0;
    auto processCpuMs = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0
               + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
    };
    const double cpuBefore = processCpuMs();
    for (auto _ : state) {
        const std::uint64_t before = exchange.Client->LinesReceived();
        const std::uint64_t target = before + static_cast<std::uint64_t>(lines);
        const auto asked = TClock::now();
        exchange.Stream().Flood(kLine, lines);
        // Timed from the first line in: the double's making of the flood is
        // not the client's intake.
        std::uint64_t first = before;
        TClock::time_point start;
        while ((first = exchange.Client->LinesReceived()) == before) {
            if (TClock::now() - asked > std::chrono::seconds(60)) {
                state.SkipWithError("the flood did not arrive");
                return;
            }
            std::this_thread::yield();
        }
        start = TClock::now();
        while (exchange.Client->LinesReceived() < target) {
            if (TClock::now() - asked > std::chrono::seconds(60)) {
                state.SkipWithError("the flood did not arrive");
                return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        state.SetIterationTime(std::chrono::duration<double>(TClock::now() - start).count());
        total += static_cast<std::int64_t>(target - first);
    }
    // Every thread of the process (the double's server included) per
    // million lines: what the intake costs, apart from the machine's load.
    state.counters["process_cpu_ms_per_Mline"] = (processCpuMs() - cpuBefore) * 1e6 / static_cast<double>(total);
    state.counters["lines_per_s"] = benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
    state.SetItemsProcessed(total);
}

} // namespace

BENCHMARK(BM_StreamIntake)->Arg(200000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
