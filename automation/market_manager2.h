#pragma once

#include <exchange/stream_api_thread.h>
#include <market/market_manager.h>
#include <model/date_time.h>

#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class QTimer;
class TAutoMarket;
class TMarketBetData;
class TMarketData;
class TMWLListener;
class TStreamAPI;
class TTransListener;

// Bets of the market, a pending bet or a bet of a trading pair, waiting for
// the exchange to show them again.
bool HasBetsInMigration(TAutoMarket& market);

// The market manager of stream mode. It does not poll: it keeps Stream API
// connections subscribed to the markets the user sees and watches and pushes
// their market and order changes into the listed markets.
//
// - The view connection carries all offers of the markets shown in market
//   views and, in live mode, the order subscription.
// - Background connections carry the best offers of the watch list's markets,
//   at most 200 ids each.
// A service thread loads each market's data over REST the first time and
// fetches the currency rate; a notifier thread re-raises order changes of
// markets whose bets are in migration.
//
// Threads: connection management (StartStreaming, StopStreaming, the
// validations, the reconnect timer) runs on the user-interface thread. The
// connections' handlers run on their work threads: they log, count, push
// data and queue the rest to the user-interface thread, holding the manager
// weakly. The service thread and the notifier share a state block with the
// manager (lists, rate, connections) rather than the manager itself; the
// destructor joins them, except a service thread inside a REST call, which
// the worker-thread shutdown joins.
//
// Made by Create only: its last reference may go on any thread, and the
// object is then freed on the user-interface thread.
class TMarketManager2 : public TCustomMarketManager, public std::enable_shared_from_this<TMarketManager2> {
public:
    static constexpr int MaxMarketsPerConnection = 200;
    static constexpr int DefaultReconnectDelayMs = 5000;
    static constexpr int ViewLevels = 3;
    static constexpr const char* LogPrefix = "STREAM_API: ObjRef: %1. ";
    // The indent of the lines of the subscription entry.
    static constexpr int SubscriptionIndent = 26;

    struct TState;
    struct TConnection;

    static std::shared_ptr<TMarketManager2> Create(int reconnectDelayMs = DefaultReconnectDelayMs,
                                                   TStreamTimings timings = {});
    ~TMarketManager2() override;
    TMarketManager2(const TMarketManager2&) = delete;
    TMarketManager2& operator=(const TMarketManager2&) = delete;

    QString SessionToken() const;
    void SetSessionToken(const QString& value);
    bool SimulationMode() const;
    // Entering simulation frees the view connection and listens to the
    // matcher; leaving it stops listening. Then streaming is validated.
    void SetSimulationMode(bool value);
    // The latest 503 status any connection received; 0 when none.
    TDateTime Last503Time() const;
    double CurrencyRate() const;
    int ReconnectDelayMs() const { return FReconnectDelayMs; }

    void AddMarket(const std::shared_ptr<TReadOnlyMarket>& market) override;
    void RemoveMarket(const std::shared_ptr<TReadOnlyMarket>& market) override;
    void ClearMarkets() override;

    // User-interface thread.
    void StartStreaming();
    void StopStreaming();
    // At most one connection is connected per call.
    void ValidateConnections();
    // The view subscription, one background subscription, then the
    // subscribed markets still without data.
    void ValidateSubscription();
    // Asks the view connection (or the first background one) to raise the
    // market's cached order data again. Any thread.
    void NotifyMarketOrderChange(int exchangeId, int marketId);

    // The handler of a connection's market changes (its work thread): counts
    // the message, finds the listed market and pushes the data into it.
    void DoMarketChange(TStreamAPI& sender, TMarketData& marketData, bool fakeEvent);

    // For the status display and tests (user-interface thread).
    std::shared_ptr<TStreamAPI> ViewConnection() const;
    std::vector<std::shared_ptr<TStreamAPI>> BackgroundConnections() const;
    bool ReconnectTimerActive() const;
    // What the reconnect timer does when it fires.
    void ReconnectTimerTimer();
    // Markets waiting for the service thread.
    int MarketsToInitCount() const;
    bool HasServiceThread() const;
    bool HasFakeOCNotifier() const;

protected:
    TMarketManager2(int reconnectDelayMs, TStreamTimings timings);
    // Takes a new manager into the shared ownership Create gives.
    static std::shared_ptr<TMarketManager2> Own(TMarketManager2* manager);

    void Changed() override;
    // Writes one line of the event log: an entry without initiator, done at
    // once.
    virtual void WriteLog(const QString& text);

private:
    class TSvcThread;
    class TFakeOCNotifierThread;

    // Lines of the event log, without their prefix.
    void Log(const QString& objRef, const QString& text);

    TConnection CreateStreamAPI();
    void FreeStreamAPI(TConnection& connection);
    void FreeStreamAPIs();
    void FreeViewConnection();

    void ValidateActiveMarketConnection(int& started);
    void ValidateBackgroundConnections(int& started);
    void ValidateActiveMarketSubscription();
    void ValidateBackgroundMarketSubscriptions();
    void CheckUninitialisedMarkets();
    void SortByFreeSlots(std::vector<TConnection>& connections, const QStringList& wanted) const;
    void SortByDummyMarkets(std::vector<TConnection>& connections, const QStringList& wanted) const;
    void LogSubscription(const TConnection& connection, const QStringList& ids);
    void SetInitErrorOfUninitialised(const QString& text);
    void StartReconnectTimer(int ms);
    void StopFakeOCNotifier();
    void CreateTransListener();
    void ReleaseTransListener();
    void HandleMWLChange();

    // The ids ("%d.%d") of listed markets on the watch list, and of those
    // shown in market views.
    QStringList GetWatchListMarketIds() const;
    QStringList GetViewMarketIds() const;
    bool AnyListedMarketShown() const;
    bool HasListedMarkets() const;

    // The handlers, on a connection's work thread (a failed connect: on the
    // user-interface thread); `objRef` names the connection in the log.
    void DoConnection(const QString& objRef, TStreamAPI& sender, bool ok, const QString& connectionId,
                      const QString& errorCode, const QString& errorMsg);
    void DoAuth(const QString& objRef, TStreamAPI& sender, int id, bool ok, const QString& errorCode,
                const QString& errorMsg);
    void DoMarketSubs(const QString& objRef, TStreamAPI& sender, int id, bool ok, const QString& errorCode,
                      const QString& errorMsg);
    void DoOrderSubs(const QString& objRef, TStreamAPI& sender, int id, bool ok, const QString& errorCode,
                     const QString& errorMsg);
    void DoDisconnect(const QString& objRef, const QString& connectionId);
    void DoOrderChange(int exchangeId, int marketId, TMarketBetData& marketBetData, bool fakeEvent);
    void QueueRevalidation();
    // The follow-up of a failed authentication or subscription.
    void Refused(TStreamAPI& sender, const QString& errorCode, const QString& errorMsg);
    // Runs `call` on the user-interface thread while the manager lives.
    void Queue(std::function<void(TMarketManager2&)> call);

    const int FReconnectDelayMs;
    const TStreamTimings FTimings;
    std::shared_ptr<TState> FState;
    mutable std::mutex FTokenLock;
    QString FSessionToken;
    TMWLListener* FMWLListener = nullptr;
    std::unique_ptr<QTimer> FReconnectTimer;
    std::shared_ptr<TSvcThread> FSvcThread;
    // Service threads told to end and not waited for.
    std::vector<std::shared_ptr<TSvcThread>> FRetiredSvcThreads;
    std::unique_ptr<TFakeOCNotifierThread> FFakeOCNotifier;
    std::unique_ptr<TTransListener> FTransListener;
};
