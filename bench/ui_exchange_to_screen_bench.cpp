// From the exchange to the screen: the local exchange's stream server sends
// recorded market changes to the program's stream manager, caches and
// markets, and an open market view shows the viewed market on its ladder
// page or on its grid page. Each change's latency runs from the moment the
// server was asked to send it to the end of the first paint, after the view
// read it, that redrew the cells of every runner it touched (on the grid
// page the runner's row; on the ladder page the column showing the runner).
// A paint whose region leaves those cells out credits nothing. A runner
// whose cells the view, having read the change, left as they were (the
// change was deep in the ladder, or in an amount the page does not show)
// shows it once that handling and the paints it caused are over. A change
// whose runners have no cells on the page (a runner without a ladder
// column) has no latency and is counted apart (unseen).
//
// Targets: the viewed market alone at 50 changes a second: median <= 2 ms,
// 99th percentile <= 8 ms. With 200 watched markets at 50 changes a second
// each (10,000 a second in all), on either page: median <= 4 ms, 99th
// percentile <= 16 ms, the user-interface thread busy under 30 %, every
// watched market drained (its last change applied) within 100 ms of the end
// of the sending, nothing lost. After a burst of 2,000 changes in 100 ms the
// view shows the final state within 100 ms. With 1,000 watched markets the
// resident size grows by at most 150 MB.
//
// Counters: p50_ms/p99_ms/p999_ms the viewed market's latencies over the
// `changes` credited; unseen the viewed market's changes with no cells on
// the page; ui_busy_pct the user-interface thread's CPU time over the run's
// wall time; cpu_us_per_change the whole process's CPU time (the double's
// included) per change sent; client_cpu_us_per_change the same for the
// program's own threads alone (the local exchange's threads and the
// benchmark's sender left out), and of that work_cpu_us_per_change the
// stream work threads', socket_cpu_us_per_change the stream socket threads'
// and ui_cpu_us_per_change the user-interface thread's (the benchmark's own
// waiting included); drain_ms from the end of the sending to the
// moment the last watched market applied its last change (0 when all had
// already); unapplied changes sent but never applied; lost the viewed
// market's runners whose final state in the view (its grid rows, and on the
// ladder page its columns' prices) differs from a replay of the very lines
// the program received for it through a fresh stream market cache alone: the
// benchmark fails when lost or unapplied is not 0; catch_up_ms from the
// burst's end to the view's last paint (0 when it was already showing the
// final state). Changes go to the double's connections as whole lines; its
// image brings each market's first line.
//
// Run: taskset -c 0,1 build/bench/skelvor_ui_bench --benchmark_filter=ExchangeToScreen

#include "bench_support.h"

#include <automation/auto_market.h>
#include <automation/call_stat_man.h>
#include <automation/main_window_services.h>
#include <automation/market_manager2.h>
#include <exchange/betfair_api.h>
#include <exchange/endpoints.h>
#include <exchange/exchange_api.h>
#include <exchange/stream_api.h>
#include <exchange/stream_api_thread.h>
#include <exchange/stream_cache_reader.h>
#include <exchange/stream_market_cache.h>
#include <market/market_watch_list.h>
#include <model/account_currency.h>
#include <model/contender.h>
#include <model/main_thread_notify.h>
#include <model/market_info.h>
#include <model/market_notifier.h>
#include <model/view_settings.h>
#include <tests/ui/support/ladder_host_fixture.h>
#include <tests/ui/support/latency_probe.h>
#include <tests/exchange_double/exchange_double.h>
#include <tests/exchange_double/exchange_double_stream.h>
#include <tests/exchange_double/test_certificates.h>
#include <ui/controls/page_control_ex.h>
#include <ui/marketview/fr_grid.h>
#include <ui/marketview/fr_ladder.h>
#include <ui/marketview/fr_ladder_view.h>
#include <ui/marketview/fr_market_view.h>
#include <ui/marketview/market_view_host.h>
#include <ui/trading/ladder/ladder_view.h>
#include <ui/trading/market_grid.h>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QPaintEvent>
#include <QRegion>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

constexpr int kFirstMarketId = 300000000;

QString FixturesRoot()
{
    return QStringLiteral(SKELVOR_BENCH_FIXTURES "/flumine/tests/resources");
}

long ResidentKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

// The processor time in seconds of this process's threads named `name`
// (the local exchange's), from the kernel's per-thread counts.
double NamedThreadsCpuSeconds(std::string_view name)
{
    static const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    double seconds = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(entry.path() / "comm");
        std::string threadName;
        std::getline(comm, threadName);
        if (threadName != name)
            continue;
        std::ifstream statFile(entry.path() / "stat");
        std::string stat;
        std::getline(statFile, stat);
        // The fields after the name, which may hold blanks: utime and
        // stime are the 12th and 13th from there.
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(close + 1));
        std::string field;
        double utime = 0;
        double stime = 0;
        for (int i = 1; i <= 13 && fields >> field; ++i) {
            if (i == 12)
                utime = std::stod(field);
            else if (i == 13)
                stime = std::stod(field);
        }
        seconds += (utime + stime) / ticks;
    }
    return seconds;
}

// One recorded market: its runners, its image and its price changes as "mc"
// item arrays with the market id left as "%ID%".
struct TRecording {
    std::vector<qint64> Runners;
    std::vector<std::string> Changes;
    // The runners each change names.
    std::vector<std::vector<qint64>> Touched;

    bool Load(const QString& path)
    {
        std::ifstream in(path.toStdString());
        std::string line;
        while (std::getline(in, line)) {
            auto message = nlohmann::json::parse(line, nullptr, false);
            if (!message.is_object() || !message.contains("mc"))
                continue;
            auto items = message["mc"];
            // Past the image, price changes only: the recordings end with the
            // market closed, and are replayed round and round.
            const bool definition = std::any_of(items.begin(), items.end(), [](const auto& item) {
                return item.contains("marketDefinition") || item.contains("img");
            });
            if (definition && !Changes.empty())
                continue;
            std::vector<qint64> touched;
            for (auto& item : items) {
                if (Runners.empty() && item.contains("marketDefinition"))
                    for (const auto& runner : item["marketDefinition"]["runners"])
                        Runners.push_back(runner["id"].get<qint64>());
                if (item.contains("rc"))
                    for (const auto& runner : item["rc"]) {
                        if (!runner.contains("id") || !runner["id"].is_number_integer())
                            continue;
                        const auto id = runner["id"].get<qint64>();
                        if (std::find(touched.begin(), touched.end(), id) == touched.end())
                            touched.push_back(id);
                    }
                item["id"] = "%ID%";
            }
            Changes.push_back(items.dump());
            Touched.push_back(std::move(touched));
        }
        return !Runners.empty() && Changes.size() > 1;
    }

    std::size_t Slot(std::size_t index) const { return index == 0 ? 0 : 1 + (index - 1) % (Changes.size() - 1); }

    std::string Change(std::size_t index, int marketId) const
    {
        // The image first, then the changes round and round.
        std::string text = Changes[Slot(index)];
        ReplaceEvery(text, "%ID%", "1." + std::to_string(marketId));
        return text;
    }
};

// A market counting the stream changes pushed into it (a push may bring
// several a connection had waiting), before its listeners hear.
class TCountingMarket : public TAutoMarket {
public:
    TCountingMarket(qint32 exchangeId, qint32 marketId)
        : TAutoMarket(exchangeId, marketId)
    {
    }
    std::atomic<int> Applied {0};
    // When the latest change was applied, on the steady clock.
    std::atomic<TClock::rep> AppliedAt {0};
    void Ready() { SetInitialized(true); }

protected:
    void AfterRefreshMarketPricesStandard(TObject* sender, const Exception* error) override
    {
        AppliedAt.store(TClock::now().time_since_epoch().count());
        Applied.store(static_cast<int>(StreamChangesTaken()));
        TAutoMarket::AfterRefreshMarketPricesStandard(sender, error);
    }
};

std::shared_ptr<TCountingMarket> NewMarket(int marketId, const TRecording& recording)
{
    auto market = std::make_shared<TCountingMarket>(1, marketId);
    {
        auto info = market->MarketInfo().WriteLocked();
        info->SetEventName(QStringLiteral("Bench"));
        info->SetMarketName(QStringLiteral("Market ") + QString::number(marketId));
    }
    {
        auto selections = market->Selections().WriteLocked();
        for (qint64 id : recording.Runners) {
            auto runner = std::make_unique<TContender>();
            runner->SetContenderId(static_cast<qint32>(id));
            selections->push_back(std::move(runner));
        }
    }
    market->Ready();
    return market;
}

// The main window's market views: the viewed market.
class TBenchViews : public IMainWindowServices {
public:
    std::shared_ptr<TAutoMarket> GetAutoMarket(qint32, qint32, TDateTime, const QString&) override { return {}; }
    void SwitchToMarket(const std::shared_ptr<TAutoMarket>&) override {}
    void EnumMarketViewFrames(
        const std::function<void(const std::shared_ptr<TReadOnlyMarket>& market)>& callback) override
    {
        for (const auto& market : Shown)
            callback(market);
    }
    std::vector<std::shared_ptr<TReadOnlyMarket>> Shown;
};

double Percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

void RunEventsFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool RunEventsUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        RunEventsFor(5);
    }
    return true;
}

// The page of the market view that shows the viewed market.
enum class TViewPage { Ladder, Grid };

// The local exchange, the program's stream manager logged in to it, the
// viewed market shown on the ladder or the grid page of a market view and
// `watched` markets on the watch list.
class TExchangeToScreen {
public:
    TExchangeToScreen(const TRecording& viewed, const TRecording& watched, int watchedCount,
                      TViewPage page = TViewPage::Ladder)
        : FViewedRecording(viewed)
        , FWatchedRecording(watched)
    {
        PreloadTrustedCertificates();
        FDouble.Start();
        PointBenchEndpointsAt(FDouble);
        const QString token = QString::fromStdString(FDouble.OpenSession());
        SetGlobalSessionToken(token);
        SetSessionAPICreator([] { return std::make_shared<TBetfairAPI>(); });
        SetAccountCurrencyCode(QStringLiteral("GBP"));
        SetCallStatMan(std::make_shared<TCallStatMan>());
        SetMainWindowServices(&FViews);
        SetMarketViewHost(&FHost);

        // The first change of each recording is its image.
        {
            std::string image = "[" + viewed.Change(0, kFirstMarketId).substr(1);
            image.pop_back();
            for (int i = 1; i <= watchedCount; ++i) {
                const std::string item = watched.Change(0, kFirstMarketId + i);
                image += "," + item.substr(1, item.size() - 2);
            }
            FDouble.Stream().SetMarketImage(image + "]");
        }
        DoubleKb = ResidentKb();
        Viewed = NewMarket(kFirstMarketId, viewed);
        for (int i = 1; i <= watchedCount; ++i)
            Watched.push_back(NewMarket(kFirstMarketId + i, watched));
        MarketsKb = ResidentKb();

        FSettings.FMaxLadderCount = 3;
        FSettings.FLadderHighlightLTP = true;
        FSettings.FGridHighlightLTP = true;
        Frame = std::make_unique<TMarketViewFrame>(nullptr, &FSettings);
        Frame->resize(1400, 900);
        Frame->show();
        Frame->PageControl1->setCurrentWidget(page == TViewPage::Grid ? Frame->tsGrid : Frame->tsLadder);
        Probe = std::make_unique<TLatencyProbe>(*Frame, [market = Viewed.get()] { return market->Applied.load(); });
        // Heard around the view: the probe reads the count before the view
        // reads the prices, and hears when the view's handling has ended.
        Viewed->AddListener(Probe->AfterView());
        Frame->SetMarket(Viewed);
        Viewed->AddListener(Probe.get());
        QCoreApplication::processEvents();
        Probe->Watch();

        FrameKb = ResidentKb();
        FViews.Shown.push_back(Viewed);
        Manager = TMarketManager2::Create();
        Manager->SetSessionToken(token);
        Manager->SetSimulationMode(false);
        Manager->BeginUpdate();
        Manager->AddMarket(Viewed);
        for (const auto& market : Watched) {
            Manager->AddMarket(market);
            AddMarketToMWL(market, eiUser);
        }
        Manager->EndUpdate();
        ListedKb = ResidentKb();
        Ready = RunEventsUntil(
            [&] {
                if (Viewed->Applied.load() == 0)
                    return false;
                return std::all_of(Watched.begin(), Watched.end(),
                                   [](const auto& market) { return market->Applied.load() > 0; });
            },
            30000);
        RunEventsFor(100);
        if (Ready)
            Ready = FindRoutes();
    }

    ~TExchangeToScreen()
    {
        if (FSender.joinable())
            FSender.join();
        Manager.reset();
        Frame->SetMarket(nullptr);
        Viewed->RemoveListener(Probe.get());
        Viewed->RemoveListener(Probe->AfterView());
        Frame.reset();
        FViews.Shown.clear();
        QCoreApplication::processEvents();
        ClearMWL();
        SetMainWindowServices(nullptr);
        SetMarketViewHost(nullptr);
        SetCallStatMan(nullptr);
        RunEventsUntil([] { return RunningWorkerThreadCount() == 0; }, 5000);
        FinalizeSessionAPIs(5000);
        SetSessionAPICreator({});
        ClearGlobalSessionToken();
        SetAccountCurrencyCode(QString());
        Endpoints().LoadDefaults();
        FDouble.Stop();
    }
    TExchangeToScreen(const TExchangeToScreen&) = delete;
    TExchangeToScreen& operator=(const TExchangeToScreen&) = delete;

    long long Applied() const
    {
        long long total = Viewed->Applied.load();
        for (const auto& market : Watched)
            total += market->Applied.load();
        return total;
    }

    // The connection that carries each market (the viewed one first) and
    // that connection's market subscription id. Changes go straight to it as
    // whole lines, so the double's own filtering of a change for each
    // connection stays out of the measure.
    bool FindRoutes()
    {
        TDoubleStream& stream = FDouble.Stream();
        QHash<QString, TRoute> routes;
        for (const std::string& connection : stream.ConnectionIds()) {
            int id = 0;
            for (const std::string& line : stream.ReceivedOn(connection)) {
                const auto parsed = nlohmann::json::parse(line, nullptr, false);
                if (parsed.is_object() && parsed.value("op", "") == "marketSubscription")
                    id = parsed.value("id", 0);
            }
            for (const std::string& market : stream.MarketIdsOf(connection))
                routes.insert(QString::fromStdString(market), {connection, id});
        }
        FRoutes.clear();
        for (int i = 0; i <= static_cast<int>(Watched.size()); ++i) {
            const auto found = routes.constFind(QStringLiteral("1.") + QString::number(kFirstMarketId + i));
            if (found == routes.constEnd() || found->SubscriptionId <= 0)
                return false;
            FRoutes.push_back(*found);
        }
        return true;
    }

    // Sends, on a thread of its own, `seconds` of changes: the viewed
    // market's and each watched market's at `perSecond` each, spread evenly;
    // then, when `burst`, 2,000 changes in 100 ms over all markets. The
    // user-interface thread runs its events meanwhile.
    void Run(double seconds, int perSecond, bool burst)
    {
        const int markets = 1 + static_cast<int>(Watched.size());
        const auto step = std::chrono::duration<double>(1.0 / (perSecond * static_cast<double>(markets)));
        const long long plain = static_cast<long long>(seconds * perSecond) * markets;
        FSent = 0;
        FSentTo.assign(static_cast<std::size_t>(markets), 0);
        std::vector<int> baseline;
        baseline.reserve(static_cast<std::size_t>(markets));
        baseline.push_back(Viewed->Applied.load());
        for (const auto& market : Watched)
            baseline.push_back(market->Applied.load());
        if (FViewedLines.empty())
            FViewedLines = ImageLinesOf(kFirstMarketId);
        Probe->Watch();
        Probe->Start(Viewed->Applied.load());
        FSender = std::thread([this, step, plain, markets, burst] {
            const double senderStart = ThreadCpuSeconds();
            const auto start = TClock::now();
            long long clk = 0;
            const auto send = [&](int market) {
                const TRoute& route = FRoutes[static_cast<std::size_t>(market)];
                const std::string head = R"({"op":"mcm","id":)" + std::to_string(route.SubscriptionId)
                    + R"(,"clk":"bench)" + std::to_string(++clk) + R"(","mc":)";
                if (market == 0) {
                    const std::size_t index = FViewedNext++;
                    std::string line = head + FViewedRecording.Change(index, kFirstMarketId) + "}";
                    Probe->Sent(TClock::now(), &FViewedRecording.Touched[FViewedRecording.Slot(index)]);
                    FDouble.Stream().PushLineTo(route.Connection, line);
                    FViewedLines.push_back(std::move(line));
                } else {
                    FDouble.Stream().PushLineTo(
                        route.Connection, head + FWatchedRecording.Change(FWatchedNext, kFirstMarketId + market) + "}");
                    if (market == markets - 1)
                        ++FWatchedNext;
                }
                ++FSentTo[static_cast<std::size_t>(market)];
                FSent.fetch_add(1);
            };
            for (long long i = 0; i < plain; ++i) {
                std::this_thread::sleep_until(start + std::chrono::duration_cast<TClock::duration>(step * i));
                send(static_cast<int>(i % markets));
            }
            if (burst) {
                const auto burstStart = TClock::now();
                const auto burstStep = std::chrono::duration<double>(0.1 / 2000);
                for (int i = 0; i < 2000; ++i) {
                    std::this_thread::sleep_until(burstStart
                                                  + std::chrono::duration_cast<TClock::duration>(burstStep * i));
                    send(i % markets);
                }
            }
            FSentEnd = TClock::now();
            FSenderCpuSeconds = ThreadCpuSeconds() - senderStart;
            FDone.store(true);
        });
        FDone.store(false);
        const double cpuStart = ThreadCpuSeconds();
        const double processStart = ProcessCpuSeconds();
        const double doubleStart = NamedThreadsCpuSeconds(DoubleThreadName);
        const double workStart = NamedThreadsCpuSeconds(TStreamAPI::WorkThreadName);
        const double socketStart = NamedThreadsCpuSeconds(TStreamAPIThread::ThreadName);
        const auto wallStart = TClock::now();
        RunEventsUntil([&] { return FDone.load(); }, static_cast<int>(seconds * 1000) + 60000);
        FSender.join();
        const double busy = ThreadCpuSeconds() - cpuStart;
        const auto wall = std::chrono::duration<double>(TClock::now() - wallStart).count();
        SentPerSecond = wall > 0 ? static_cast<double>(FSent.load()) / wall : 0;
        UiBusyShare = wall > 0 ? busy / wall : 0;
        // Draining: every market has applied every change sent to it (the
        // watched markets' connections may be behind the view's). The time
        // is the last watched market's last change, as the market took it.
        const auto market = [&](std::size_t i) -> TCountingMarket& { return i == 0 ? *Viewed : *Watched[i - 1]; };
        const auto pending = [&] {
            long long left = 0;
            for (std::size_t i = 0; i < FSentTo.size(); ++i)
                left += std::max(0LL, FSentTo[i] - (market(i).Applied.load() - baseline[i]));
            return left;
        };
        const bool drained = RunEventsUntil([&] { return pending() == 0; }, 30000);
        DrainMs = 0;
        for (std::size_t i = 1; i < FSentTo.size(); ++i) {
            const TClock::time_point at {TClock::duration(market(i).AppliedAt.load())};
            if (FSentTo[i] > 0)
                DrainMs = std::max(DrainMs, std::chrono::duration<double, std::milli>(at - FSentEnd).count());
        }
        if (!drained)
            DrainMs = std::chrono::duration<double, std::milli>(TClock::now() - FSentEnd).count();
        Unapplied = pending();
        // Catching up: every change of the viewed market read and painted
        // (or found with no cells on the page).
        const int viewedSent = Probe->SentCount();
        RunEventsUntil([&] { return Probe->Settled() >= viewedSent; }, 10000);
        const double processCpu = ProcessCpuSeconds() - processStart;
        const double clientCpu
            = processCpu - (NamedThreadsCpuSeconds(DoubleThreadName) - doubleStart) - FSenderCpuSeconds;
        const auto perChange = [&](double cpu) { return FSent.load() > 0 ? cpu / FSent.load() * 1e6 : 0; };
        CpuPerChangeUs = perChange(processCpu);
        ClientCpuPerChangeUs = perChange(clientCpu);
        WorkCpuPerChangeUs = perChange(NamedThreadsCpuSeconds(TStreamAPI::WorkThreadName) - workStart);
        SocketCpuPerChangeUs = perChange(NamedThreadsCpuSeconds(TStreamAPIThread::ThreadName) - socketStart);
        UiCpuPerChangeUs = perChange(ThreadCpuSeconds() - cpuStart);
        // Shown already when the sending ended: no time to catch up.
        if (Probe->Settled() >= viewedSent)
            CatchUpMs = std::max(0.0,
                std::chrono::duration<double, std::milli>(Probe->LastCreditedAt() - FSentEnd).count());
        // The view has read the market's last change before it is judged.
        RunEventsUntil([&] { return Probe->Read() >= Viewed->Applied.load(); }, 10000);
        QCoreApplication::processEvents();
        Lost = CompareWithReplay(ReplayError);
    }

    // The lines the server wrote that name a market: its part of the images.
    std::vector<std::string> ImageLinesOf(int marketId)
    {
        const std::string quoted = "\"1." + std::to_string(marketId) + "\"";
        std::vector<std::string> lines;
        for (std::string& line : FDouble.Stream().Sent())
            if (line.find("\"mcm\"") != std::string::npos && line.find(quoted) != std::string::npos)
                lines.push_back(std::move(line));
        return lines;
    }

    // The viewed market's runners whose state in the view differs from a
    // replay of the lines the program received for it (its image and every
    // change sent since) through a fresh stream market cache: the grid rows'
    // prices and amounts (cut to whole units, as the grid shows them), last
    // traded price, total matched and status; on the ladder page also every
    // column's prices and last traded price.
    long long CompareWithReplay(std::string& error) const
    {
        TStreamMarketCache cache;
        TStreamCacheReader reader(&cache);
        try {
            for (const std::string& line : FViewedLines)
                reader.ReadLine(line);
        } catch (const std::exception& e) {
            error = std::string("the replay failed: ") + e.what();
            return 1;
        }
        const TMarketData* replayed = cache.Find(1, kFirstMarketId);
        if (!replayed) {
            error = "the replay holds no viewed market";
            return 1;
        }
        const auto shown = [](const TPriceItems& levels) {
            TPriceItems result;
            for (const TPriceItem& level : levels) {
                const double amount = std::trunc(level.Amount);
                if (level.BFOdds > 1 && amount > 0.001)
                    result.push_back({OddsKey(level.BFOdds), level.BFOdds, amount});
            }
            return result;
        };
        const auto same = [](const TPriceItems& a, const TPriceItems& b) {
            return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const TPriceItem& x, const TPriceItem& y) {
                return x.Odds == y.Odds && std::abs(x.Amount - y.Amount) < 1e-9;
            });
        };
        const bool ladderPage = Frame->PageControl1->currentWidget() == Frame->tsLadder;
        const TMarketView& grid = *Frame->GridFrame1->MarketView1;
        long long lost = 0;
        for (const auto& item : replayed->Selections) {
            const auto& runner = static_cast<const TContender&>(*item);
            const TPriceItems back = shown(runner.BackPrices());
            const TPriceItems lay = shown(runner.LayPrices());
            const TContender* row = grid.FindContender(runner.ContenderId(), runner.Handicap());
            bool differs = !row || !same(row->BackPrices(), back) || !same(row->LayPrices(), lay)
                || row->Status() != runner.Status()
                || (runner.LastPriceMatched() > 1
                    && std::abs(row->LastPriceMatched() - runner.LastPriceMatched()) > 1e-9)
                || (runner.TotalAmountMatched() > 0
                    && std::abs(row->TotalAmountMatched() - runner.TotalAmountMatched()) > 0.005);
            for (int i = 0; ladderPage && !differs && i < Frame->LadderViewFrame1->LadderCount(); ++i) {
                const TLadderView& ladder = *Frame->LadderViewFrame1->GetLadder(i)->LadderView1;
                if (ladder.SelectionId() != runner.ContenderId())
                    continue;
                for (const TPriceItem& level : back)
                    differs = differs || std::abs(ladder.GetBackAmount(level.BFOdds) - level.Amount) > 1e-9;
                for (const TPriceItem& level : lay)
                    differs = differs || std::abs(ladder.GetLayAmount(level.BFOdds) - level.Amount) > 1e-9;
                differs = differs
                    || (runner.LastPriceMatched() > 1
                        && std::abs(ladder.LastPriceMatched() - runner.LastPriceMatched()) > 1e-9);
            }
            if (differs)
                ++lost;
        }
        if (lost > 0)
            error = "the view differs from the replay on " + std::to_string(lost) + " runner(s)";
        return lost;
    }

    bool Ready = false;
    std::shared_ptr<TCountingMarket> Viewed;
    std::vector<std::shared_ptr<TCountingMarket>> Watched;
    std::unique_ptr<TMarketViewFrame> Frame;
    std::unique_ptr<TLatencyProbe> Probe;
    std::shared_ptr<TMarketManager2> Manager;
    double UiBusyShare = 0;
    double CpuPerChangeUs = 0;
    double ClientCpuPerChangeUs = 0;
    double WorkCpuPerChangeUs = 0;
    double SocketCpuPerChangeUs = 0;
    double UiCpuPerChangeUs = 0;
    double CatchUpMs = -1;
    double SentPerSecond = 0;
    double DrainMs = 0;
    // Resident size once the local exchange runs and holds the markets'
    // image (the exchange's own, not the program's), then once the markets
    // are made, before they are subscribed.
    long DoubleKb = 0;
    long MarketsKb = 0;
    // And with the view open, and with the markets listed.
    long FrameKb = 0;
    long ListedKb = 0;
    // The viewed market's runners the view shows otherwise than the replay,
    // and why; changes sent and never applied.
    long long Lost = 0;
    std::string ReplayError;
    long long Unapplied = 0;

private:
    struct TRoute {
        std::string Connection;
        int SubscriptionId = 0;
    };

    const TRecording& FViewedRecording;
    const TRecording& FWatchedRecording;
    TExchangeDouble FDouble;
    TBenchViews FViews;
    TLadderHost FHost;
    TSettings FSettings {QString(), QString()};
    std::thread FSender;
    std::atomic<long long> FSent {0};
    std::atomic<bool> FDone {false};
    TClock::time_point FSentEnd;
    // The sender's own processor time in the latest run (written before
    // FDone is set).
    double FSenderCpuSeconds = 0;
    // Changes sent to each market (the viewed one first) in the latest run.
    std::vector<long long> FSentTo;
    // The next change of each recording, across runs.
    std::size_t FViewedNext = 1;
    std::size_t FWatchedNext = 1;
    // Every line the program received for the viewed market, oldest first.
    std::vector<std::string> FViewedLines;
    std::vector<TRoute> FRoutes;
};

bool LoadRecordings(TRecording& viewed, TRecording& watched, benchmark::State& state)
{
    // A horse race in the view, greyhound races on the watch list.
    const QDir root(FixturesRoot());
    if (!QFile::exists(root.filePath(QStringLiteral("SELF-1.181223995")))
        || !QFile::exists(root.filePath(QStringLiteral("1.197931750")))) {
        state.SkipWithError(("recorded stream files not found under " + root.path().toStdString()).c_str());
        return false;
    }
    if (!viewed.Load(root.filePath(QStringLiteral("SELF-1.181223995")))
        || !watched.Load(root.filePath(QStringLiteral("1.197931750")))) {
        state.SkipWithError("recorded stream files unreadable");
        return false;
    }
    return true;
}

void Report(benchmark::State& state, const TExchangeToScreen& screen)
{
    const std::vector<double> latencies = screen.Probe->Latencies();
    state.counters["changes"] = static_cast<double>(latencies.size());
    state.counters["p50_ms"] = Percentile(latencies, 0.5);
    state.counters["p99_ms"] = Percentile(latencies, 0.99);
    state.counters["p999_ms"] = Percentile(latencies, 0.999);
    state.counters["ui_busy_pct"] = screen.UiBusyShare * 100;
    state.counters["cpu_us_per_change"] = screen.CpuPerChangeUs;
    state.counters["client_cpu_us_per_change"] = screen.ClientCpuPerChangeUs;
    state.counters["work_cpu_us_per_change"] = screen.WorkCpuPerChangeUs;
    state.counters["socket_cpu_us_per_change"] = screen.SocketCpuPerChangeUs;
    state.counters["ui_cpu_us_per_change"] = screen.UiCpuPerChangeUs;
    state.counters["unseen"] = static_cast<double>(screen.Probe->Unseen());
    state.counters["lost"] = static_cast<double>(screen.Lost);
    state.counters["unapplied"] = static_cast<double>(screen.Unapplied);
    state.counters["sent_per_s"] = screen.SentPerSecond;
    state.counters["drain_ms"] = screen.DrainMs;
}

// Arguments: watched markets, seconds, burst (0/1), page (0 the ladder, 1
// the grid).
void BM_ExchangeToScreen(benchmark::State& state)
{
    TRecording viewed;
    TRecording watched;
    if (!LoadRecordings(viewed, watched, state))
        return;
    TExchangeToScreen screen(viewed, watched, static_cast<int>(state.range(0)),
                             state.range(3) != 0 ? TViewPage::Grid : TViewPage::Ladder);
    if (!screen.Ready) {
        state.SkipWithError("the markets did not get their stream images");
        return;
    }
    for (auto _ : state)
        screen.Run(static_cast<double>(state.range(1)), 50, state.range(2) != 0);
    Report(state, screen);
    if (state.range(2) != 0)
        state.counters["catch_up_ms"] = screen.CatchUpMs;
    if (screen.Lost != 0)
        state.SkipWithError(("lost: " + screen.ReplayError).c_str());
    else if (screen.Unapplied != 0)
        state.SkipWithError(("lost: " + std::to_string(screen.Unapplied) + " change(s) never applied").c_str());
}
BENCHMARK(BM_ExchangeToScreen)
    ->ArgNames({"watched", "seconds", "burst", "grid"})
    ->Args({0, 10, 0, 0})
    ->Args({200, 10, 0, 0})
    ->Args({200, 5, 1, 0})
    ->Args({0, 10, 0, 1})
    ->Args({200, 10, 0, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Resident size with 1,000 watched markets subscribed, against the program
// idle. The local exchange serving them lives in this process too: its
// start and its copy of the image are measured apart (rss_double_mb) and
// left out of the growth; what it spends serving the subscriptions (a
// few megabytes a connection) stays in. Counters: rss_growth_mb the whole
// growth from the exchange ready to the markets subscribed and shown, made of
// rss_markets_mb (the market objects), rss_view_mb (the open view),
// rss_listing_mb (the watch list) and rss_streaming_mb (the subscriptions,
// their images read and applied).
void BM_ExchangeToScreenMemory(benchmark::State& state)
{
    TRecording viewed;
    TRecording watched;
    if (!LoadRecordings(viewed, watched, state))
        return;
    for (auto _ : state) {
        const long idle = ResidentKb();
        TExchangeToScreen screen(viewed, watched, 1000);
        if (!screen.Ready) {
            state.SkipWithError("the markets did not get their stream images");
            return;
        }
        const long end = ResidentKb();
        state.counters["rss_double_mb"] = static_cast<double>(screen.DoubleKb - idle) / 1024.0;
        state.counters["rss_growth_mb"] = static_cast<double>(end - screen.DoubleKb) / 1024.0;
        state.counters["rss_markets_mb"] = static_cast<double>(screen.MarketsKb - screen.DoubleKb) / 1024.0;
        state.counters["rss_view_mb"] = static_cast<double>(screen.FrameKb - screen.MarketsKb) / 1024.0;
        state.counters["rss_listing_mb"] = static_cast<double>(screen.ListedKb - screen.FrameKb) / 1024.0;
        state.counters["rss_streaming_mb"] = static_cast<double>(end - screen.ListedKb) / 1024.0;
    }
}
BENCHMARK(BM_ExchangeToScreenMemory)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
