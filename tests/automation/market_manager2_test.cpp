/*
 * Runs a market manager against a double of the betting exchange and checks what it sends on the
 * stream, what it logs and what reaches the markets. A test creates a manager, registers markets
 * with the double, marks them as shown or puts them on the watch list, then adds them. Shown
 * markets go to a view connection, watched ones to background connections. The manager works on
 * threads of its own, so tests pump events until an expected state appears instead of checking at
 * once. Session creator, watch list, main window services and currency code are process-wide, so
 * they are set before a manager exists and undone after it is gone.
 */
#include "auto_market_fixture.h"

#include <automation/call_stat_man.h>
#include <automation/main_window_services.h>
#include <automation/market_manager2.h>
#include <exchange/betfair_api.h>
#include <exchange/endpoints.h>
#include <exchange/exchange_api.h>
#include <exchange/simulation_mgr.h>
#include <exchange/stream_api.h>
#include <market/market_helpers.h>
#include <market/market_watch_list.h>
#include <model/account_currency.h>
#include <model/bets.h>
#include <model/clock.h>
#include <model/main_thread_notify.h>
#include <tests/exchange_double/exchange_double_betting.h>
#include <tests/exchange_double/exchange_double_fixture.h>
#include <tests/support/test_support.h>

#include <nlohmann/json.hpp>

#include <QRegularExpression>
#include <QSet>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <set>

namespace {

// A manager whose event-log lines the test reads as well.
class TLoggingManager : public TMarketManager2 {
public:
    // The constructor is protected, so objects are made here and go through Own, which gives a
    // pointer to the base. The static cast back is valid because the object was created as this
    // very type one expression earlier.
    static std::shared_ptr<TLoggingManager> New(int reconnectDelayMs)
    {
        return std::static_pointer_cast<TLoggingManager>(Own(new TLoggingManager(reconnectDelayMs)));
    }

    // Returns a copy taken under the lock, so a test can walk the list while other threads go on
    // logging.
    QStringList Lines() const
    {
        std::lock_guard<std::mutex> locker(FLock);
        return FLines;
    }

protected:
    explicit TLoggingManager(int reconnectDelayMs)
        : TMarketManager2(reconnectDelayMs, {})
    {
    }
    void WriteLog(const QString& text) override
    {
        {
            // The inner block releases the lock before the base class gets the text, so no base
            // code runs while FLock is held. The line is stored first, so it is readable here by
            // the time the base handles it.
            std::lock_guard<std::mutex> locker(FLock);
            FLines.append(text);
        }
        TMarketManager2::WriteLog(text);
    }

private:
    // Guards FLines; mutable because the const reader has to lock it too.
    mutable std::mutex FLock;
    QStringList FLines;
};

// The main window's market views: the markets they show.
class TFakeViews : public IMainWindowServices {
public:
    // An empty pointer: this double creates no markets of its own.
    std::shared_ptr<TAutoMarket> GetAutoMarket(qint32, qint32, TDateTime, const QString&) override { return {}; }
    void SwitchToMarket(const std::shared_ptr<TAutoMarket>&) override {}
    void EnumMarketViewFrames(
        const std::function<void(const std::shared_ptr<TReadOnlyMarket>& market)>& callback) override
    {
        for (const auto& market : Shown)
            callback(market);
    }
    // Filled and cleared by the tests. A change here notifies nobody: the manager sees it when it
    // next enumerates the views, for example after AddMarket or SetActiveMarket.
    std::vector<std::shared_ptr<TReadOnlyMarket>> Shown;
};

// Market 101 becomes "1.101", the form used on the wire and in the log.
std::string MarketId(int marketId)
{
    return "1." + std::to_string(marketId);
}

// A market change item: its definition with `runners` runners (11, 12, ...)
// and the best back price of the first runner, for both kinds of ladder.
std::string McItem(int marketId, int runners, double price, double size)
{
    nlohmann::json definition = {{"status", "OPEN"},
                                 {"bettingType", "ODDS"},
                                 {"marketTime", "2024-05-01T18:45:00.000Z"},
                                 {"numberOfWinners", 1}};
    nlohmann::json list = nlohmann::json::array();
    // With two runners this gives ids 11 and 12 with sort priorities 1 and 2. The count matters to
    // the manager: if it differs from the selections a market has listed, the market is read again
    // over REST.
    for (int i = 0; i < runners; ++i)
        list.push_back({{"id", 11 + i}, {"sortPriority", i + 1}, {"status", "ACTIVE"}});
    definition["runners"] = list;
    // The same price is written twice: "atb" holds price and size, "batb" puts the ladder level in
    // front, 0 being the best. The view and background subscriptions ask for different ladders, so
    // one item serves both.
    nlohmann::json item = {{"id", MarketId(marketId)},
                           {"marketDefinition", definition},
                           {"rc", nlohmann::json::array({{{"id", 11},
                                                          {"atb", {{price, size}}},
                                                          {"batb", {{0, price, size}}}}})}};
    return item.dump();
}

// Takes items already joined by commas but without the surrounding brackets, unlike SetMarketImage
// and PushMarketChange, whose callers add the brackets themselves.
std::string McLine(const std::string& items)
{
    return R"({"op":"mcm","id":1,"clk":"x","mc":[)" + items + "]}";
}

// Parsing runs without exceptions: text that is not JSON yields a value that is no object, so the
// result is an empty list. The ids keep the order in which they were sent.
QStringList IdsOf(const std::string& subscription)
{
    QStringList ids;
    const auto parsed = nlohmann::json::parse(subscription, nullptr, false);
    if (parsed.is_object() && parsed.contains("marketFilter"))
        for (const auto& id : parsed["marketFilter"]["marketIds"])
            ids.append(QString::fromStdString(id.get<std::string>()));
    return ids;
}

// Gives 0 when the line is not a JSON object or carries no id.
int RequestId(const std::string& line)
{
    const auto parsed = nlohmann::json::parse(line, nullptr, false);
    return parsed.is_object() && parsed.contains("id") ? parsed["id"].get<int>() : 0;
}

// Gives an empty string when the line is not a JSON object or has no op, so such a line still
// shows up in a comparison of op sequences.
std::string OpOf(const std::string& line)
{
    const auto parsed = nlohmann::json::parse(line, nullptr, false);
    return parsed.is_object() && parsed.contains("op") ? parsed["op"].get<std::string>() : std::string();
}

// Sets up the process-wide state around a manager and offers waits that pump the main thread's
// events. Tests share the runner ids 11 and 12 but use market ids of their own, which keeps log
// lines and subscriptions easy to tell apart.
class MarketManager2Test : public TExchangeDoubleTest {
protected:
    // Short enough for a test to wait out. The refusal test waits twice this long to show that no
    // reconnect follows.
    static constexpr int kReconnectMs = 100;

    void SetUp() override
    {
        // Goes first, because the lines below use the base fixture's token and double.
        TExchangeDoubleTest::SetUp();
        SetGlobalSessionToken(QString::fromStdString(Token));
        SetSessionAPICreator([] { return std::make_shared<TBetfairAPI>(); });
        SetAccountCurrencyCode(QStringLiteral("GBP"));
        ClearMWL();
        SetMainWindowServices(&Views);
        Betting = std::make_unique<TDoubleBetting>();
        Betting->Install(Double());
    }

    void TearDown() override { EndManager(); }

    // Ends the manager and waits for its threads; a test with a clock of its
    // own calls it before the clock goes, as those threads read it.
    void EndManager()
    {
        // The manager goes before everything it uses. Pending events are then handled while the
        // services are still registered, and the globals are withdrawn last. A test may call this
        // itself and TearDown calls it again, so every step has to tolerate a second run.
        Manager.reset();
        Views.Shown.clear();
        PumpEvents(0);
        ClearMWL();
        SetMainWindowServices(nullptr);
        SetCallStatMan(nullptr);
        // Service threads end within one wait.
        WaitFor([] { return RunningWorkerThreadCount() == 0; }, 5000);
        // Comes after the wait for the worker threads, since one still running might be using a
        // session API. The creator is withdrawn after that.
        FinalizeSessionAPIs(5000);
        SetSessionAPICreator({});
        ClearGlobalSessionToken();
        SetAccountCurrencyCode(QString());
    }

    // Token and mode are set before any market is added, because adding one can open a connection
    // at once.
    void NewManager(bool simulation = false)
    {
        // The new manager is built before the assignment releases the old one. Tests that use
        // several in turn therefore reset Manager first, so that two never run side by side.
        Manager = TLoggingManager::New(kReconnectMs);
        Manager->SetSessionToken(QString::fromStdString(Token));
        Manager->SetSimulationMode(simulation);
    }

    // A market the double knows too, with `selections` runners listed
    // already (0: none, it waits for its market data).
    std::shared_ptr<TScriptedAutoMarket> NewMarket(int marketId, int selections = 1)
    {
        auto market = std::make_shared<TScriptedAutoMarket>(1, marketId);
        {
            // The write lock lasts as long as info does; the block ends it before the selections
            // are added.
            auto info = market->MarketInfo().WriteLocked();
            info->SetEventName(QStringLiteral("Ascot"));
            info->SetMarketName(QStringLiteral("Race ") + QString::number(marketId));
        }
        for (int i = 0; i < selections; ++i)
            market->AddSelection(11 + i);
        TDoubleMarket known;
        known.MarketId = MarketId(marketId);
        known.MarketName = "Race " + std::to_string(marketId);
        // The double lists two runners whatever `selections` says. A market made with one runner
        // thus grows to two when it is read over REST, which shows whether such a read took place.
        for (int i = 0; i < 2; ++i) {
            TDoubleRunner runner;
            runner.SelectionId = 11 + i;
            runner.Name = "Runner " + std::to_string(11 + i);
            runner.SortPriority = i + 1;
            known.Runners.push_back(runner);
        }
        Betting->AddMarket(known);
        return market;
    }

    void Show(const std::shared_ptr<TReadOnlyMarket>& market) { Views.Shown.push_back(market); }
    void Watch(const std::shared_ptr<TReadOnlyMarket>& market) { AddMarketToMWL(market, eiUser); }
    // One market shown and another watched, added in one update.
    void ShowOneWatchOne(const std::shared_ptr<TScriptedAutoMarket>& shown,
        const std::shared_ptr<TScriptedAutoMarket>& watched)
    {
        // Shown before it is added, so the manager finds it among the views when the update ends.
        Show(shown);
        // Both markets and the watch list entry fall into one update, so the manager sees the
        // final state once instead of subscribing after each step.
        Manager->BeginUpdate();
        Manager->AddMarket(shown);
        Manager->AddMarket(watched);
        Watch(watched);
        Manager->EndUpdate();
    }

    TDoubleStream& Stream() { return Double().Stream(); }

    // The open double connection whose received lines hold `text`.
    std::string ConnectionWith(const std::string& text) const
    {
        // Searches everything a connection has received, not just its latest subscription, and
        // returns the first match. Closed connections are not considered; without a match the
        // result is empty. "EX_ALL_OFFERS" finds the view connection, "EX_BEST_OFFERS" a
        // background one.
        for (const std::string& id : Double().Stream().ConnectionIds())
            for (const std::string& line : Double().Stream().ReceivedOn(id))
                if (line.find(text) != std::string::npos)
                    return id;
        return {};
    }

    // Waits until the double's open connections subscribe to exactly these
    // ids between them, and every manager request has been answered.
    bool WaitForSubscribed(const QStringList& ids, int timeoutMs = WaitMs)
    {
        // Both lists are sorted, so order does not matter but duplicates do: a market that is both
        // shown and watched has to be named twice.
        QStringList wanted = ids;
        wanted.sort();
        return PumpUntil(
            [&] {
                QStringList all;
                for (const std::string& id : Stream().ConnectionIds())
                    for (const std::string& marketId : Stream().MarketIdsOf(id))
                        all.append(QString::fromStdString(marketId));
                all.sort();
                if (all != wanted)
                    return false;
                // The double can hold the ids before the manager has handled the reply. Without
                // this check a test could go on while a background connection is still
                // subscribing.
                for (const auto& api : Manager->BackgroundConnections())
                    if (api->SubscribingToMC() || !api->ReadyToSubscribe())
                        return false;
                return true;
            },
            timeoutMs);
    }

    // Counts lines, not occurrences: a line holding the text twice counts once.
    int LinesContaining(const QString& text) const
    {
        const QStringList lines = Manager->Lines();
        return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                              [&](const QString& line) { return line.contains(text); }));
    }
    // The count runs from the manager's creation. After a reconnect a test has to ask for 2, as
    // the line of the first connection would satisfy 1 immediately.
    bool WaitForLine(const QString& text, int count = 1, int timeoutMs = WaitMs)
    {
        return PumpUntil([&] { return LinesContaining(text) >= count; }, timeoutMs);
    }

    // Declared before Manager and so destroyed after it, as the manager reaches the views through
    // the registered pointer.
    TFakeViews Views;
    std::unique_ptr<TDoubleBetting> Betting;
    std::shared_ptr<TLoggingManager> Manager;
};

// MarketIds(1100, 350) runs from "1.1100" to "1.1449", both included.
QStringList MarketIds(int first, int count)
{
    QStringList ids;
    for (int i = 0; i < count; ++i)
        ids.append(QString::fromStdString(MarketId(first + i)));
    return ids;
}

} // namespace

// Follows one live connection from connecting to closing, comparing the requests the double
// received with the lines the manager logged. Request ids come from the double's side, so a line
// passes only if it names the id that was really sent.
TEST_F(MarketManager2Test, LiveViewConnectionSubscribesToOrdersFirstThenAllOffersWithLoggedSteps)
{
    NewManager();
    auto market = NewMarket(101);
    Show(market);
    Manager->AddMarket(market);
    ASSERT_TRUE(PumpUntil([&] { return !Stream().ReceivedOp("marketSubscription").empty(); }));
    ASSERT_TRUE(WaitForLine(QStringLiteral("Subscription to market changes succeeded.")));

    const std::string connection = ConnectionWith("marketSubscription");
    std::vector<std::string> ops;
    // Heartbeats depend on timing and could fall anywhere, so they are left out before the exact
    // order is compared.
    for (const std::string& line : Stream().ReceivedOn(connection))
        if (OpOf(line) != "heartbeat")
            ops.push_back(OpOf(line));
    EXPECT_EQ(ops, (std::vector<std::string>{"authentication", "orderSubscription", "marketSubscription"}));
    const std::string subscription = Stream().ReceivedOp("marketSubscription").back();
    EXPECT_NE(subscription.find("EX_ALL_OFFERS"), std::string::npos);
    EXPECT_EQ(IdsOf(subscription), QStringList{QStringLiteral("1.101")});
    EXPECT_TRUE(Manager->BackgroundConnections().empty()) << "nothing is on the watch list";

    // Every step is logged under the connection's ObjRef, the token never.
    const QStringList lines = Manager->Lines();
    const QRegularExpression prefix(QStringLiteral("^STREAM_API: ObjRef: [0-9A-F]{8}\\. "));
    // "STREAM_API: ObjRef: " is 20 characters long, so the eight hex digits of the reference start
    // at index 20. Taking them from the first line ties all expected lines to the same connection
    // object.
    const QString objRef = lines.first().mid(20, 8);
    const QString id = QString::fromStdString(connection);
    const int authId = RequestId(Stream().ReceivedOp("authentication").back());
    const int orderId = RequestId(Stream().ReceivedOp("orderSubscription").back());
    const int marketId = RequestId(subscription);
    const QString head = QStringLiteral("STREAM_API: ObjRef: ") + objRef + QStringLiteral(". ");
    const QStringList expected = {
        head + QStringLiteral("Connecting to the server."),
        head + QStringLiteral("Connection succeeded. ConnectionId: %1.").arg(id),
        head + QStringLiteral("Authenticating... ConnectionId: %1.").arg(id),
        head + QStringLiteral("Authentication succeeded. Op_id: %1.").arg(authId),
        head + QStringLiteral("Subscribing to order changes. ConnectionId: %1.").arg(id),
        head + QStringLiteral("Subscription to order changes succeeded. Op_id: %1.").arg(orderId),
        head + QStringLiteral("Subscribing to market changes. ConnectionId: %1.\r\n").arg(id) + QString(26, QLatin1Char(' '))
            + QStringLiteral("1.101 - \""),
        head + QStringLiteral("Subscription to market changes succeeded. Op_id: %1.").arg(marketId),
    };
    ASSERT_GE(lines.size(), expected.size());
    // The market's name is the one it had when the entry was written: its
    // information may arrive while the connection subscribes.
    QStringList logged = lines.mid(0, expected.size());
    ASSERT_TRUE(logged[6].endsWith(QLatin1Char('"'))) << logged[6].toStdString();
    // Nothing before the market's name contains a quote, so cutting after the first one leaves
    // `1.101 - "` at the end, which is how the expected entry ends.
    logged[6] = logged[6].left(logged[6].indexOf(QLatin1Char('"')) + 1);
    EXPECT_EQ(logged, expected);
    for (const QString& line : lines) {
        EXPECT_TRUE(prefix.match(line).hasMatch()) << line.toStdString();
        EXPECT_FALSE(line.contains(QString::fromStdString(Token))) << line.toStdString();
    }

    // Stopping closes the connection and says so.
    Manager->StopStreaming();
    // Read without waiting: the closing line has to be in the log by the time StopStreaming
    // returns.
    EXPECT_EQ(Manager->Lines().last(), head + QStringLiteral("Disconnected from the server. ConnectionId: %1.").arg(id));
    EXPECT_TRUE(Stream().WaitForOpenCount(0));
}

// The view connection is checked right after the calls, without pumping, so the manager must
// create or drop it within the call itself.
TEST_F(MarketManager2Test, SimulationHasNoOrderSubscriptionAndAViewConnectionOnlyWhileAMarketIsShown)
{
    NewManager(true);
    auto market = NewMarket(102);
    Manager->AddMarket(market);
    EXPECT_FALSE(Manager->ViewConnection()) << "no market is shown";
    EXPECT_TRUE(Manager->BackgroundConnections().empty());

    Show(market);
    // Filling the list of shown markets is not enough; this call makes the manager look at the
    // views again. The same goes for the empty list further down.
    Manager->SetActiveMarket(market);
    ASSERT_TRUE(Manager->ViewConnection());
    ASSERT_TRUE(PumpUntil([&] { return !Stream().ReceivedOp("marketSubscription").empty(); }));
    // In live mode the order subscription precedes the market subscription. Once the latter has
    // arrived, a missing order subscription is really missing and not merely late.
    EXPECT_TRUE(Stream().ReceivedOp("orderSubscription").empty());

    Views.Shown.clear();
    Manager->SetActiveMarket(nullptr);
    EXPECT_FALSE(Manager->ViewConnection());
    EXPECT_TRUE(Stream().WaitForOpenCount(0));

    // Leaving simulation brings the view connection back, with its orders.
    Manager->SetSimulationMode(false);
    ASSERT_TRUE(Manager->ViewConnection());
    EXPECT_TRUE(PumpUntil([&] { return !Stream().ReceivedOp("orderSubscription").empty(); }));
}

// Follows the number of markets per connection through four updates: 200/200/50, then 150/200,
// then 151/200, then 141/190.
TEST_F(MarketManager2Test, WatchListMarketsSpreadOverBackgroundConnectionsOfAtMost200)
{
    NewManager();
    std::vector<std::shared_ptr<TScriptedAutoMarket>> markets;
    // `first` is an index into markets, and market i has the id 1000 + i. That holds only while
    // additions come in index order without gaps, as removals look markets up by index.
    auto watchAll = [&](int first, int count, bool watch) {
        Manager->BeginUpdate();
        for (int i = first; i < first + count; ++i) {
            if (watch) {
                markets.push_back(NewMarket(1000 + i));
                Manager->AddMarket(markets.back());
                Watch(markets.back());
            } else {
                RemoveMarketFromMWL(markets[static_cast<std::size_t>(i)], eiUser);
            }
        }
        Manager->EndUpdate();
    };
    // The quotes make the id match as a whole, so it cannot be found inside a longer one. The
    // connection is found by its history, the list is what it subscribes to now.
    auto subscriptionOf = [&](const char* marketId) {
        const std::string connection = ConnectionWith(std::string("\"") + marketId + "\"");
        QStringList ids;
        for (const std::string& id : Stream().MarketIdsOf(connection))
            ids.append(QString::fromStdString(id));
        return ids;
    };

    watchAll(0, 450, true);
    EXPECT_EQ(Manager->BackgroundConnections().size(), 3u);
    ASSERT_TRUE(WaitForSubscribed(MarketIds(1000, 450)));
    const auto subscriptions = Stream().ReceivedOp("marketSubscription");
    ASSERT_EQ(subscriptions.size(), 3u) << "one subscription per connection, one after the other";
    std::vector<int> sizes;
    for (const std::string& line : subscriptions) {
        sizes.push_back(static_cast<int>(IdsOf(line).size()));
        EXPECT_NE(line.find("EX_BEST_OFFERS"), std::string::npos);
        EXPECT_NE(line.find("\"ladderLevels\": 3"), std::string::npos);
    }
    EXPECT_EQ(sizes, (std::vector<int>{200, 200, 50}));
    // Looked up before markets are removed, because a closed connection can no longer be found.
    // 1.1449 is the last of the 450 and so sits on the connection with 50.
    const std::string third = ConnectionWith("\"1.1449\"");

    // 100 fewer: two connections suffice; the one with the most free slots
    // goes and its markets move to the one with room.
    watchAll(0, 100, false);
    // Removing 1.1000 to 1.1099 leaves 100, 200 and 50 markets. Those 350 fit on two connections;
    // the third has 150 free slots, more than the first with 100, so it closes and its 50 move to
    // the first.
    EXPECT_EQ(Manager->BackgroundConnections().size(), 2u);
    ASSERT_TRUE(WaitForSubscribed(MarketIds(1100, 350)));
    const auto open = Stream().ConnectionIds();
    EXPECT_EQ(std::find(open.begin(), open.end(), third), open.end());
    EXPECT_EQ(subscriptionOf("1.1100").size(), 150);
    EXPECT_EQ(subscriptionOf("1.1200").size(), 200);

    // A new market goes where the free slots are.
    watchAll(450, 1, true);
    // The connection with 200 is full, so 1.1450 joins the one with 150, where 1.1100 is.
    ASSERT_TRUE(WaitForSubscribed(MarketIds(1100, 351)));
    EXPECT_TRUE(subscriptionOf("1.1450").contains(QStringLiteral("1.1100")));

    // Markets leaving the list leave their connections, one connection per
    // validation.
    Manager->BeginUpdate();
    for (int i = 0; i < 10; ++i) {
        RemoveMarketFromMWL(markets[static_cast<std::size_t>(100 + i)], eiUser);
        RemoveMarketFromMWL(markets[static_cast<std::size_t>(200 + i)], eiUser);
    }
    Manager->EndUpdate();
    // From 1.1110 to 1.1199 is 90 ids and from 1.1210 to 1.1450 is 241. These 331 exceed the 200
    // one connection can take, so both stay open.
    QStringList left = MarketIds(1110, 90) + MarketIds(1210, 241);
    ASSERT_TRUE(WaitForSubscribed(left));
    // Three subscriptions at the start, one when the first connection took over 50 markets, one
    // for 1.1450, and one for each of the two connections that have just lost ten markets.
    EXPECT_EQ(Stream().ReceivedOp("marketSubscription").size(), 7u);
    EXPECT_EQ(Manager->BackgroundConnections().size(), 2u);
    EXPECT_TRUE(Manager->ViewConnection()) << "live mode keeps a view connection for the orders";
}

namespace {

// Reads runner 11, the one McItem prices. The result is -1 if the market does not list that
// runner, which keeps it apart from 0 for a listed runner with nothing at that price.
double BackAmount(TReadOnlyMarket& market, double price)
{
    auto selections = market.Selections().ReadLocked();
    for (const auto& selection : *selections) {
        const auto* contender = dynamic_cast<const TContender*>(selection.get());
        if (contender && contender->ContenderId() == 11)
            return contender->GetBackAmount(price);
    }
    return -1;
}

// A loopback port nobody listens on.
int ClosedPort()
{
    // The port in the address stays 0, so the system picks a free one on bind and getsockname
    // reads it back. The socket never listens and is closed before the number is returned.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

} // namespace

// Pushes different prices for the same market on each connection and checks which ones arrive.
// Both connections subscribe to it, but only what the view connection brings may change its
// prices.
TEST_F(MarketManager2Test, AMarketViewedAndWatchedIsPushedOnlyFromTheViewConnection)
{
    NewManager();
    auto both = NewMarket(201);
    auto watched = NewMarket(202);
    Stream().SetMarketImage("[" + McItem(201, 1, 2.0, 10) + "," + McItem(202, 1, 2.0, 10) + "]");
    Show(both);
    Manager->BeginUpdate();
    Manager->AddMarket(both);
    Manager->AddMarket(watched);
    Watch(both);
    Watch(watched);
    Manager->EndUpdate();
    // 1.201 is named twice because the view and the background connection each subscribe to it.
    ASSERT_TRUE(WaitForSubscribed({QStringLiteral("1.201"), QStringLiteral("1.201"), QStringLiteral("1.202")}));
    ASSERT_TRUE(PumpUntil([&] { return both->Initialized() && watched->Initialized(); }));

    const std::string view = ConnectionWith("EX_ALL_OFFERS");
    const std::string background = ConnectionWith("EX_BEST_OFFERS");
    ASSERT_FALSE(view.empty());
    ASSERT_NE(view, background);

    // The background subscription's entry: one line per id after the
    // heading, indented, each with its market's name (which the stream may
    // have changed since).
    const QString heading =
        QStringLiteral("Subscribing to market changes. ConnectionId: %1.").arg(QString::fromStdString(background));
    const QString indent(TMarketManager2::SubscriptionIndent, QLatin1Char(' '));
    // The pattern is anchored at both ends, so the entry may hold these two markets and nothing
    // else. Names may be anything but empty and may contain neither quotes nor line breaks.
    const QRegularExpression entry(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(heading) + QStringLiteral("\r\n") + indent
        + QStringLiteral("1\\.201 - \"[^\"\r\n]+\"\r\n") + indent + QStringLiteral("1\\.202 - \"[^\"\r\n]+\"")));
    QStringList entries;
    for (const QString& line : Manager->Lines())
        if (line.contains(heading))
            entries.append(line.mid(line.indexOf(heading)));
    // One entry for two markets shows that the update was sent as one subscription, not one per
    // market.
    ASSERT_EQ(entries.size(), 1);
    EXPECT_TRUE(entry.match(entries.front()).hasMatch()) << entries.front().toStdString();

    // Both changes come in order on the background connection: once the
    // watched market has its price, the other change has been handled too.
    Stream().PushLineTo(background, McLine(McItem(201, 1, 5.0, 7)));
    Stream().PushLineTo(background, McLine(McItem(202, 1, 5.0, 7)));
    ASSERT_TRUE(PumpUntil([&] { return BackAmount(*watched, 5.0) == 7; }));
    EXPECT_EQ(BackAmount(*both, 5.0), 0) << "the view connection delivers this market";
    Stream().PushLineTo(view, McLine(McItem(201, 1, 6.0, 9)));
    EXPECT_TRUE(PumpUntil([&] { return BackAmount(*both, 6.0) == 9; }));
}

// The hook count stands for order changes reaching the market: it has to become 1 after the first
// price change and stay there when further prices arrive.
TEST_F(MarketManager2Test, TheFirstChangeInitialisesClearsTheErrorAndBringsOneOrderChange)
{
    auto stats = std::make_shared<TCallStatMan>();
    SetCallStatMan(stats);
    NewManager();
    auto market = NewMarket(301);
    market->SetInitError(QStringLiteral("earlier failure"));
    Stream().SetMarketImage("[" + McItem(301, 1, 2.0, 10) + "]");
    Show(market);
    Manager->AddMarket(market);
    ASSERT_TRUE(PumpUntil([&] { return market->Initialized(); }));
    EXPECT_TRUE(market->InitError().isEmpty());
    EXPECT_EQ(BackAmount(*market, 2.0), 10);
    // Waited for separately, as the market can be initialised before its order change has been
    // handled.
    ASSERT_TRUE(PumpUntil([&] { return market->BetsHookCount() == 1; }));

    // Later changes push prices only; received messages are counted, the
    // locally raised order change is not.
    Stream().PushMarketChange("[" + McItem(301, 1, 3.0, 4) + "]");
    ASSERT_TRUE(PumpUntil([&] { return BackAmount(*market, 3.0) == 4; }));
    // Leaves time for a second order change to turn up; checking right after the price would miss
    // a late one.
    PumpEvents(100);
    EXPECT_EQ(market->BetsHookCount(), 1);
    EXPECT_GE(stats->GetMaxCallCountPerSec(), 1);
    TDateTime start = 0;
    EXPECT_TRUE(stats->GetStartTime(start));
}

TEST_F(MarketManager2Test, MarketDataComesOverRestForNewMarketsAndChangedRunnerCounts)
{
    NewManager();
    // One runner listed, two in the stream: read again over REST.
    auto changed = NewMarket(302, 1);
    // No runners yet: left alone by the stream until its data is loaded.
    auto fresh = NewMarket(303, 0);
    Stream().SetMarketImage("[" + McItem(302, 2, 2.0, 10) + "," + McItem(303, 2, 2.5, 3) + "]");
    Show(changed);
    Show(fresh);
    Manager->BeginUpdate();
    Manager->AddMarket(changed);
    Manager->AddMarket(fresh);
    Manager->EndUpdate();
    // The longer limit allows for service threads that read over REST before the data is complete.
    ASSERT_TRUE(PumpUntil([&] { return changed->Selections().Count() == 2 && fresh->Initialized(); }, 10000));
    EXPECT_EQ(fresh->Selections().Count(), 2);
    EXPECT_EQ(BackAmount(*fresh, 2.5), 3) << "the cached prices are pushed again once the data is there";
    // A set, because one request may name both markets and a market may be requested more than
    // once; what counts is that each was read.
    std::set<std::string> read;
    for (const auto& call : Double().CallsTo(TExchangeDouble::BettingPath("listMarketCatalogue")))
        for (const char* id : {"1.302", "1.303"})
            if (call.Body.find(id) != std::string::npos)
                read.insert(id);
    EXPECT_EQ(read, (std::set<std::string>{"1.302", "1.303"}));

    // A market the exchange does not know keeps the reason as its error.
    auto unknown = std::make_shared<TScriptedAutoMarket>(1, 399);
    Show(unknown);
    Manager->AddMarket(unknown);
    ASSERT_TRUE(PumpUntil([&] { return !unknown->InitError().isEmpty(); }, 10000));
    EXPECT_FALSE(unknown->Initialized());
}

// Runs a manager for each currency on the same market. The rate applies to the amounts, not to the
// odds: a size of 10 at 3.0 becomes 10 * 1.1666 = 11.666, still at 3.0.
TEST_F(MarketManager2Test, OnlyAnAccountOutsideGbpAsksForTheRateWhichScalesThePrices)
{
    const std::string ratesPath = TExchangeDouble::AccountPath("listCurrencyRates");
    NewManager();
    auto market = NewMarket(311);
    Show(market);
    Manager->AddMarket(market);
    ASSERT_TRUE(WaitForLine(QStringLiteral("Subscription to market changes succeeded.")));
    // Gives a rate request time to appear before its absence is checked.
    PumpEvents(200);
    EXPECT_TRUE(Double().CallsTo(ratesPath).empty());
    EXPECT_EQ(Manager->CurrencyRate(), 1.0);
    // The first manager goes before the currency code changes, so it cannot react to EUR and add a
    // rate request to the one expected later.
    Manager.reset();
    PumpEvents(0);

    SetAccountCurrencyCode(QStringLiteral("EUR"));
    NewManager();
    Manager->AddMarket(market);
    ASSERT_TRUE(PumpUntil([&] { return Manager->CurrencyRate() != 1.0; }));
    EXPECT_DOUBLE_EQ(Manager->CurrencyRate(), 1.1666);
    EXPECT_EQ(Double().CallsTo(ratesPath).size(), 1u);
    EXPECT_NE(Double().LastCallTo(ratesPath).Body.find("\"fromCurrency\":\"GBP\""), std::string::npos);
    // The new manager's log starts empty, so this line belongs to its own connection. The price is
    // pushed only then, when there is a subscription to receive it.
    ASSERT_TRUE(WaitForLine(QStringLiteral("Subscription to market changes succeeded.")));
    Stream().PushMarketChange("[" + McItem(311, 1, 3.0, 10) + "]");
    EXPECT_TRUE(PumpUntil([&] { return std::abs(BackAmount(*market, 3.0) - 11.666) < 1e-6; }));
}

// Time moves only through Advance, so the half second is measured on the manual clock while
// PumpEvents gives the threads real time to notice. Each order change shows up as one more call of
// the bets hook.
TEST_F(MarketManager2Test, BetsInMigrationGetTheirOrderDataAgainEveryHalfSecond)
{
    TManualClock clock(EncodeDateTime(2024, 5, 1, 12, 0, 0, 0));
    TScopedClock scope(clock);
    NewManager();
    auto market = NewMarket(401);
    auto calm = NewMarket(402);
    Stream().SetMarketImage("[" + McItem(401, 1, 2.0, 10) + "," + McItem(402, 1, 2.0, 10) + "]");
    Show(market);
    Show(calm);
    Manager->BeginUpdate();
    Manager->AddMarket(market);
    Manager->AddMarket(calm);
    Manager->EndUpdate();
    ASSERT_TRUE(PumpUntil([&] { return market->BetsHookCount() >= 1 && calm->BetsHookCount() >= 1; }));
    // A market may be read over REST once more, which brings its orders
    // again: counted from here.
    PumpEvents(200);
    // Both conditions keep start-up traffic out of the counts taken below: the pause lets a
    // further REST read begin, this wait lets it finish.
    ASSERT_TRUE(PumpUntil([&] { return Manager->MarketsToInitCount() == 0; }));
    // Every subscribed market has been looked at once, none in migration.
    clock.Advance(600);
    PumpEvents(150);
    const int marketStart = market->BetsHookCount();
    const int calmStart = calm->BetsHookCount();

    // A trade's back bet the exchange does not show yet is in migration.
    {
        // The write lock ends with this block. The bet has to be complete by then, as other
        // threads can read the trading pairs from that moment on.
        auto pairs = market->TradingPairs().WriteLocked();
        TExistingBet* bet = pairs->Add()->BackBets().Add();
        TSingleBet* portion = bet->SingleBets().Add();
        portion->SetBetRefId(QStringLiteral("B-migrating"));
        portion->SetContenderId(11);
        portion->SetOdds(2.0);
        portion->SetStake(5);
        bet->SetInMigration(true);
        // Taken from the manual clock, so that the start of the migration and the manager's time
        // are on the same scale.
        bet->SetMigrationStartTime(clock.Now());
    }

    // A market is looked at again only after 0.5 s.
    clock.Advance(600);
    // The 600 ms step passes the half second and brings one order change. Another 300 ms is too
    // early, and the next 300 ms makes 600 since that look, so the second one follows.
    ASSERT_TRUE(PumpUntil([&] { return market->BetsHookCount() == marketStart + 1; }));
    clock.Advance(300);
    PumpEvents(150);
    EXPECT_EQ(market->BetsHookCount(), marketStart + 1);
    clock.Advance(300);
    ASSERT_TRUE(PumpUntil([&] { return market->BetsHookCount() == marketStart + 2; }));
    EXPECT_EQ(calm->BetsHookCount(), calmStart) << "no bets in migration";

    // The lock is a temporary and is released at the end of the statement, before the clock moves
    // on.
    market->TradingPairs().WriteLocked()->Clear();
    clock.Advance(600);
    PumpEvents(150);
    EXPECT_EQ(market->BetsHookCount(), marketStart + 2);
    // The clock is a local of this test and would be gone by the time TearDown ends the manager.
    EndManager();
}

// The order is placed with the simulation directly, not through the manager, so the bet can reach
// the market only if the manager passes the order change on.
TEST_F(MarketManager2Test, InSimulationOrderChangesBringTheMatchersBets)
{
    NewManager(true);
    auto market = NewMarket(501);
    market->SetInSimulation(true);
    Stream().SetMarketImage("[" + McItem(501, 1, 2.0, 10) + "]");
    Show(market);
    Manager->AddMarket(market);
    ASSERT_TRUE(PumpUntil([&] { return market->Initialized() && market->BetsHookCount() >= 1; }));
    // The automated market's price hook keeps the matcher's copy; here the
    // test makes it.
    UpdateSimulatedMarket(*market);

    // The best back price is 2.0, so a back bet asking for 3.0 finds no match and stays among the
    // unmatched bets.
    SimPlaceOrders(1, 501, PlaceLine(11, btBack, bpNone, 3.0, 5));
    EXPECT_TRUE(PumpUntil([&] { return market->UnmatchedBets().Count() == 1; }));
    // The simulated market is held by exchange and market id outside the manager, so it would
    // otherwise outlive this test.
    RemoveSimulatedMarket(1, 501);
}

namespace {

// One way for the exchange to refuse: the request to fail and the error code to answer with.
struct TRefusal {
    const char* Op;
    const char* Code;
    // The log line after "ObjRef: ...; %1 the request id.
    const char* Line;
};

} // namespace

// Refuses a different step of the login sequence in each round. All three have to end alike:
// streaming stops, no reconnect is planned, and the reason goes to markets that are neither
// initialised nor already failed.
TEST_F(MarketManager2Test, ARefusedLoginOrSubscriptionStopsStreamingAndTellsTheWaitingMarkets)
{
    const TRefusal refusals[] = {
        {"authentication", "INVALID_SESSION_INFORMATION",
         "Authentication failed. Op_id: %1. ErrorCode: INVALID_SESSION_INFORMATION. Error: Session was closed."},
        {"orderSubscription", "NO_APP_KEY",
         "Subscription to order changes failed. Op_id: %1. ErrorCode: NO_APP_KEY. Error: Session was closed."},
        {"marketSubscription", "SUBSCRIPTION_LIMIT_EXCEEDED", "Subscription to market changes failed. Op_id: %1."},
    };
    for (const TRefusal& refusal : refusals) {
        SCOPED_TRACE(refusal.Op);
        // Drops what the previous round left in the double, so ids and received lines belong to
        // this round.
        Stream().Reset();
        NewManager();
        auto waiting = NewMarket(601, 0);
        auto ready = NewMarket(602);
        static_cast<TReadOnlyMarket&>(*ready).SetInitialized(true);
        auto failed = NewMarket(603, 0);
        failed->SetInitError(QStringLiteral("kept"));
        // Gives the view connection a market to subscribe to; without one the third refusal would
        // have no request to fail.
        Show(waiting);
        // The line break in the message has to come out as one space, both in the market's error
        // and in the log, where it would otherwise split the entry.
        Stream().FailNext(refusal.Op, refusal.Code, "Session was\r\nclosed.");
        Manager->BeginUpdate();
        for (const auto& market : {waiting, ready, failed})
            Manager->AddMarket(market);
        Manager->EndUpdate();

        ASSERT_TRUE(PumpUntil([&] { return !waiting->InitError().isEmpty(); }));
        // The waiting market gets code and message joined by a full stop and a space, "NO_APP_KEY.
        // Session was closed." in the second round.
        EXPECT_EQ(waiting->InitError(), QString::fromLatin1(refusal.Code) + QStringLiteral(". Session was closed."));
        EXPECT_TRUE(ready->InitError().isEmpty());
        EXPECT_EQ(failed->InitError(), QStringLiteral("kept"));
        const int id = RequestId(Stream().ReceivedOp(refusal.Op).back());
        EXPECT_EQ(LinesContaining(QString::fromLatin1(refusal.Line).arg(id)), 1) << Manager->Lines().join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(Manager->ViewConnection()) << "streaming has stopped";
        EXPECT_FALSE(Manager->HasServiceThread());
        // Two full delays: a reconnect planned by mistake would have run and logged by now.
        PumpEvents(2 * kReconnectMs);
        EXPECT_EQ(LinesContaining(QStringLiteral("forcedly")), 0);
        EXPECT_FALSE(Manager->ReconnectTimerActive());
        Manager.reset();
        Views.Shown.clear();
        PumpEvents(0);
    }
}

// First lets connecting fail, then has the server close a working connection. Both have to lead to
// a new attempt by the same manager, without any call from the test.
TEST_F(MarketManager2Test, AFailedConnectOrAServerCloseReconnectsAfterTheDelay)
{
    QHash<QString, QString> values;
    // Only the stream goes to the closed port; the REST calls still reach the double, so the
    // failure logged is the stream's alone.
    values.insert(QStringLiteral("BaseURL"), QString::fromStdString(Double().BaseUrl()));
    values.insert(QStringLiteral("Stream"), QStringLiteral("https://127.0.0.1:%1").arg(ClosedPort()));
    Endpoints().Apply(values);
    NewManager();
    auto market = NewMarket(701);
    Stream().SetMarketImage("[" + McItem(701, 1, 2.0, 10) + "]");
    Show(market);
    Manager->AddMarket(market);
    ASSERT_TRUE(WaitForLine(QStringLiteral("Connection failed. ErrorCode: ")));
    const QRegularExpression failed(
        QStringLiteral("^STREAM_API: ObjRef: [0-9A-F]{8}\\. Connection failed\\. ErrorCode: EStreamConnectError\\. Error: [^\\r\\n]*\\.$"));
    // Retries may have logged further failures by now, and each has to have the same one-line
    // form.
    for (const QString& line : Manager->Lines()) {
        if (line.contains(QStringLiteral("Connection failed."))) {
            EXPECT_TRUE(failed.match(line).hasMatch()) << line.toStdString();
        }
    }
    EXPECT_TRUE(Manager->ReconnectTimerActive());
    EXPECT_EQ(Manager->ReconnectDelayMs(), kReconnectMs);

    // The manager is not told about the change: its next attempt has to pick up the new address by
    // itself.
    PointEndpointsAt(Double().BaseUrl());
    ASSERT_TRUE(WaitForLine(QStringLiteral("Subscription to market changes succeeded.")));
    EXPECT_FALSE(Manager->ReconnectTimerActive());
    // Kept before the close, since the reconnected stream has an id of its own.
    const QString connectionId = Manager->ViewConnection()->ConnectionId();

    Stream().CloseConnections();
    ASSERT_TRUE(WaitForLine(
        QStringLiteral("Disconnected (forcedly) from the server. ConnectionId: %1.").arg(connectionId)));
    ASSERT_TRUE(WaitForLine(QStringLiteral("Subscription to market changes succeeded."), 2));
    // The failed attempts went to the closed port and never reached the double. It accepted the
    // first working connection and the one after the close, and only the latter is still open.
    EXPECT_EQ(Stream().AcceptedCount(), 2);
    EXPECT_EQ(Stream().OpenCount(), 1);
}

// Holds the service thread inside a REST call while the manager is destroyed. The thread then has
// to finish and report to the market without the manager.
TEST_F(MarketManager2Test, TheManagerMayGoWhileItsServiceThreadWaitsForTheExchange)
{
    TTestGate gate;
    std::atomic<bool> entered{false};
    // The handler refers to this test's locals, so the threads that call it must have ended before
    // the test returns; the wait near the end sees to that.
    Double().SetOperation(TDoubleEndpoint::Betting, "listMarketCatalogue",
                          [&](const nlohmann::json&, const TDoubleContext&) {
                              entered = true;
                              gate.Wait();
                              return nlohmann::json::array();
                          });
    NewManager();
    // Having no runners makes the manager ask for the market's data over REST, which leads into
    // the handler.
    auto market = NewMarket(801, 0);
    Show(market);
    Manager->AddMarket(market);
    ASSERT_TRUE(PumpUntil([&] { return entered.load(); }, 10000));
    Manager.reset();
    PumpEvents(0);
    gate.Open();
    ASSERT_TRUE(WaitFor([] { return RunningWorkerThreadCount() == 0; }));
    // The handler returns an empty list, so the thread finds no data for the market and leaves
    // that as its error, even though the manager is gone.
    EXPECT_EQ(market->InitError(), QStringLiteral("No market information."));
    EXPECT_FALSE(market->Initialized());
}

// The close is reported on other threads while this one stops or destroys the manager, so the
// order of events varies. Several rounds give different orders a chance to occur.
TEST_F(MarketManager2Test, StreamingStopsWhileWorkThreadsReportTheServersClose)
{
    for (int round = 0; round < 5; ++round) {
        NewManager();
        auto market = NewMarket(901);
        auto watched = NewMarket(902);
        ShowOneWatchOne(market, watched);
        ASSERT_TRUE(WaitForSubscribed({QStringLiteral("1.901"), QStringLiteral("1.902")}));
        Stream().CloseConnections();
        // Even rounds stop streaming before the manager goes; odd rounds leave the stopping to its
        // destruction.
        if (round % 2 == 0)
            Manager->StopStreaming();
        Manager.reset();
        // Handles reports that were queued for the manager and arrive after it has gone.
        PumpEvents(10);
        ClearMWL();
        Views.Shown.clear();
        EXPECT_TRUE(Stream().WaitForOpenCount(0));
    }
}

TEST_F(MarketManager2Test, Last503TimeIsTheLatestAnyConnectionReceived)
{
    NewManager();
    auto shown = NewMarket(951);
    auto watched = NewMarket(952);
    ShowOneWatchOne(shown, watched);
    ASSERT_TRUE(WaitForSubscribed({QStringLiteral("1.951"), QStringLiteral("1.952")}));
    // Zero stands for no such status so far, and the wait below relies on it.
    EXPECT_EQ(Manager->Last503Time(), 0.0);
    const std::string view = ConnectionWith("EX_ALL_OFFERS");
    const std::string background = ConnectionWith("EX_BEST_OFFERS");
    ASSERT_NE(view, background);

    // An order change on the view connection, then a market change on the
    // background one, a moment later.
    const TDateTime before = Clock().Now();
    Stream().PushLineTo(view, R"({"op":"ocm","id":1,"status":503})");
    ASSERT_TRUE(PumpUntil([&] { return Manager->Last503Time() != 0; }));
    const TDateTime first = Manager->Last503Time();
    EXPECT_GE(first, before);
    // Puts measurable time between the two messages; otherwise both could get the same time and
    // the strict comparison below would not hold.
    PumpEvents(20);
    Stream().PushLineTo(background, R"({"op":"mcm","id":1,"status":503})");
    ASSERT_TRUE(PumpUntil([&] { return Manager->Last503Time() > first; }));
    // With the lower bound above, this shows that the times are those of receipt on the same
    // clock.
    EXPECT_LE(Manager->Last503Time(), Clock().Now());
}
