// Hostile inputs of the menu and the windows: a navigation document nested
// thousands deep, one of nested soccer events (every one a fixture), and a
// silk picture far larger than any real one (where the local exchange is
// built). Each runs at two sizes, N and 10N: linear time gives about ten
// times the time; peak_MB is the resident memory the work added at its peak.
#include "bench_support.h"
#include <tests/support/peak_memory.h>

#include <app/navigation/market_menu_data.h>
#ifdef SKELVOR_BENCH_EXCHANGE_DOUBLE
#include <exchange/endpoints.h>
#include <exchange/http_client.h>
#include <market/silk.h>
#include <model/main_thread_notify.h>
#include <tests/exchange_double/exchange_double.h>
#include <tests/exchange_double/test_certificates.h>
#include <ui/trading/pic_manager.h>
#endif

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>

#include <functional>
#include <string>

namespace {

// `depth` nodes nested one in the other under soccer, `level(i)` opening
// each, a market at the bottom.
QString NestedSoccerMenu(int depth, const std::function<std::string(int)>& level)
{
    std::string text = R"({"type":"GROUP","name":"ROOT","id":0,"children":[{"type":"EVENT_TYPE","name":"Soccer","id":1,"children":[)";
    for (int i = 0; i < depth; ++i)
        text += level(i);
    text += R"({"type":"MARKET","name":"Match Odds","id":"1.77","marketType":"MATCH_ODDS","exchangeId":"1",)"
            R"("marketStartTime":"2026-03-05T12:00:00.000Z"})";
    for (int i = 0; i < depth; ++i)
        text += "]}";
    text += "]}]}";
    return QString::fromStdString(text);
}

void ParseMenuOf(benchmark::State& state, const QString& text)
{
    double peak = 0;
    for (auto _ : state) {
        peak = PeakMemory::PeakGrowthMB([&] {
            const nlohmann::json menu = MenuDocument::ParseMenu(text);
            if (!menu.is_object())
                state.SkipWithError("the document was not read");
        });
    }
    state.counters["peak_MB"] = peak;
    state.counters["kB"] = static_cast<double>(text.size()) / 1024;
}

// Groups nested `depth` deep, a fixture at the bottom: parse, trim, groups.
void BM_HostileMenuNestedDeep(benchmark::State& state)
{
    const auto depth = static_cast<int>(state.range(0));
    ParseMenuOf(state, NestedSoccerMenu(depth, [depth](int i) {
        return i == depth - 1 ? std::string(R"({"type":"EVENT","name":"A v B","id":5,"children":[)")
                              : R"({"type":"GROUP","id":)" + std::to_string(10 + i) + R"(,"children":[)";
    }));
}
BENCHMARK(BM_HostileMenuNestedDeep)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->MinTime(2);

// Soccer events nested `depth` deep, each a fixture: every one is listed
// under its day without a copy of the events inside it.
void BM_HostileMenuNestedEvents(benchmark::State& state)
{
    ParseMenuOf(state, NestedSoccerMenu(static_cast<int>(state.range(0)), [](int i) {
        return R"({"type":"EVENT","name":"H)" + std::to_string(i) + R"( v A","id":)" + std::to_string(100 + i) +
               R"(,"children":[)";
    }));
}
BENCHMARK(BM_HostileMenuNestedEvents)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond)->MinTime(2);

#ifdef SKELVOR_BENCH_EXCHANGE_DOUBLE
// (Only where the local exchange is built, with the tests.)
// A silk answer of `megabytes` MB on the local exchange: the download stops
// at the cap and fails, whatever the size.
void BM_HostileSilkOversized(benchmark::State& state)
{
    PreloadTrustedCertificates();
    TExchangeDouble exchange;
    exchange.Start();
    PointBenchEndpointsAt(exchange);
    exchange.SetSilkPicture("c1/huge.png", std::string(static_cast<std::size_t>(state.range(0)) << 20, 'x'));
    const QString url = SilkColoursUrl(QStringLiteral("c1/huge.png"), ldCOM);
    double peak = 0;
    for (auto _ : state) {
        peak = PeakMemory::PeakGrowthMB([&] {
            TPicMan manager;
            QObject view;
            bool done = false;
            manager.AsyncDownloadPic(url, &view, [&done] { done = true; });
            QElapsedTimer waited;
            waited.start();
            while (!done && waited.elapsed() < 60000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QImage picture;
            TDateTime last = 0;
            int attempts = 0;
            if (!done || manager.FindPic(url, picture, last, attempts) != psDownloadFailed)
                state.SkipWithError("the oversized silk was not refused");
        });
    }
    // Generous: a download that never ends would otherwise hang the run.
    QElapsedTimer drained;
    drained.start();
    while (RunningWorkerThreadCount() > 0 && drained.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (RunningWorkerThreadCount() > 0)
        state.SkipWithError("the download workers did not end within 60 s");
    Endpoints().LoadDefaults();
    exchange.Stop();
    state.counters["peak_MB"] = peak;
}
BENCHMARK(BM_HostileSilkOversized)->Arg(4)->Arg(40)->Unit(benchmark::kMillisecond)->Iterations(3);
#endif

} // namespace
