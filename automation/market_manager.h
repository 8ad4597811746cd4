#pragma once

#include <market/market_manager.h>
#include <market/market_refresh_info.h>
#include <market/read_only_market.h>
#include <model/date_time.h>
#include <model/market_notifier.h>
#include <model/trading_types.h>

#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

class Exception;
class TAutoMarket;
class TExchangeAPI;
class TMarketManThread;

// ---- The view settings of each shown market ---------------------------------
// The main window writes them whenever a market view changes its page, its
// ladder's price display or its grid columns; the polling manager reads them
// to choose the kind and depth of each price refresh.

void SetMarketRefreshInfo(const std::shared_ptr<TReadOnlyMarket>& market, int currentView,
                          int bestPricesDepth, TPriceDisplay refreshPricesMode);
void RemoveMarketRefreshInfo(const TReadOnlyMarket* market);
// A copy of the market's settings; none when no view keeps any.
std::optional<TMarketRefreshInfo> GetMarketRefreshInfo(const TReadOnlyMarket* market);

// ---- The start of a market ---------------------------------------------------

// Runs a market's first refreshes: the market data, then the best prices to
// depth 3, and reports how far it got. It listens to the market while it runs
// and keeps itself alive until its completion event has returned; the
// starter is freed right after that, inside the market's notification.
// User-interface thread, as every listener.
class TMarketStarter : public TMarketListener, public std::enable_shared_from_this<TMarketStarter> {
public:
    explicit TMarketStarter(std::shared_ptr<TReadOnlyMarket> market);
    ~TMarketStarter() override;

    const std::shared_ptr<TReadOnlyMarket>& Market() const { return FMarket; }
    const TMarketStartCompleteEvent& OnMarketStartCompleted() const { return FOnMarketStartCompleted; }
    void SetOnMarketStartCompleted(TMarketStartCompleteEvent event) { FOnMarketStartCompleted = std::move(event); }

    // Listens to the market and starts its market-data refresh. When that
    // cannot start the starter stops listening and the error reaches the
    // caller (no completion).
    void AsyncStartMarket();

    void HandleRefreshMarket(TBaseMarketNotifier* sender, const Exception* error) override;
    void HandleRefreshMarketPricesStandard(TBaseMarketNotifier* sender, const Exception* error) override;

private:
    // Stops listening, fires the event and lets the starter go.
    void Complete(const Exception* ex, TMarketStartStage stage);

    std::shared_ptr<TReadOnlyMarket> FMarket;
    TMarketStartCompleteEvent FOnMarketStartCompleted;
    // Set from the start to the completion.
    std::shared_ptr<TMarketStarter> FSelf;
    bool FPricesStarted = false;
};

// ---- The polling manager's thread ---------------------------------------------

// What the thread knows of one market it schedules.
struct TMarketRefreshState {
    std::shared_ptr<TReadOnlyMarket> Market;
    // When the last price refresh started (for a new market a computed value
    // that makes it due at its staggered start).
    TDateTime LastRefreshTime = 0;
    // Price refreshes started so far.
    int TradedVolCounter = 0;
    // When the last forced bets refresh started; 0 before the first.
    TDateTime LastBetsRefresh = 0;
};

// A pool session that serves no market, and since when.
struct TSessionInfo {
    std::shared_ptr<TExchangeAPI> Session;
    TDateTime NoRefStartTime = 0;
};

// Keeps every market of its manager refreshed from one thread: each pass it
// gives sessions to markets from a pool of at most 7 exchange sessions, keeps
// the active market on a session of its own and the others balanced, then
// refreshes the active market when due and at most one background market
// within the per-second budget of data requests. Markets that are not yet
// initialised are started through a TMarketStarter; sessions that serve no
// market for 60 s are freed.
//
// A thread object that was never started is a plain pass runner: tests call
// RefreshPass and FreeIdleSessions themselves on a manual clock.
//
// Locks, in the order they are taken: a market's listener lock (a start
// completes under it), then the manager's market list, then FLock, then
// FInitLock; the list, then FRefreshStatesLock; FCritSec3 and FGateLock
// alone. So a starter registers with its market only while the thread holds
// none of these. The pool (FSessions, FSessionInfos) and the second count
// are the thread's own (or the test's, when it steps the passes).
class TMarketManThread {
public:
    static constexpr int MaxSessionCount = 7;
    static constexpr int DefaultRefreshTime = 3000;
    static constexpr int PassSleepMs = 10;
    static constexpr int StaggerMs = 100;
    static constexpr int MinCallSpacingMs = 50;
    static constexpr int BetsRefreshSpacingMs = 200;
    // After the exchange refused a start as too many requests at once.
    static constexpr int StartRetryDelayMs = 1000;
    static constexpr int IdleSessionMs = 60000;
    // The longest the shutdown waits for the listed markets to give back
    // their sessions.
    static constexpr int DefaultShutdownWaitMs = 10000;
    // The class name of the market view's listener.
    static constexpr const char* MarketViewListenerClass = MarketViewListenerClassName;

    explicit TMarketManThread(TCustomMarketManager& marketManager);
    // Stops and joins a started thread.
    ~TMarketManThread();
    TMarketManThread(const TMarketManThread&) = delete;
    TMarketManThread& operator=(const TMarketManThread&) = delete;

    // ---- Thread control ------------------------------------------------------
    void Start();
    // Asks the loop to end (it then releases the sessions and frees the pool).
    void Terminate();
    bool Terminated() const { return FTerminated.load(); }
    // Joins a started thread.
    void WaitFor();
    // The gate: the loop runs passes while it is open.
    void SetGate(bool open);
    bool GateOpen() const;
    int ShutdownWaitMs() const { return FShutdownWaitMs.load(); }
    void SetShutdownWaitMs(int value) { FShutdownWaitMs.store(value); }

    // ---- Settings --------------------------------------------------------------
    int RefreshTime() const;
    // Also sets the background budget: the threshold less the active
    // market's requests per second, at least 1.
    void SetRefreshTime(int value);
    int MaxBackgroundDataReqCount() const { return FMaxBackgroundDataReqCount.load(); }
    QString SessionToken() const;
    void SetSessionToken(const QString& value);

    // The market left the manager's list: its record goes, and it gives back
    // its session now, or once its start has completed.
    void RemoveMarket(const std::shared_ptr<TReadOnlyMarket>& market);

    // ---- One pass ----------------------------------------------------------------
    // Sessions assigned, the active market separated, sessions balanced, the
    // active market and one background market refreshed. Exceptions reach
    // the caller (the loop swallows them).
    void RefreshPass();
    // Frees the pool sessions that have served no market for 60 s.
    void FreeIdleSessions();
    // Both, each guarded as the loop runs them.
    void RunPass();

    // ---- The pass's decisions, for the pass and for tests ----------------------
    bool CanRefreshMarket(const std::shared_ptr<TReadOnlyMarket>& market);
    // Milliseconds between two price refreshes of the market.
    int GetRefreshInterval(const std::shared_ptr<TReadOnlyMarket>& market);
    // When the market is due next; none when it is not to be refreshed.
    std::optional<TDateTime> GetNextRefreshTime(const std::shared_ptr<TReadOnlyMarket>& market);
    // The background refreshes allowed per second for that market.
    int BackgroundBudget(const std::shared_ptr<TReadOnlyMarket>& market);
    // Whether a strategy that reads traded odds would now also want traded
    // volumes read: a selection's volume moved since its last read.
    static bool TradedVolumeChanged(TReadOnlyMarket& market);

    // ---- What tests look at ------------------------------------------------------
    std::vector<std::shared_ptr<TExchangeAPI>> Sessions() const { return FSessions; }
    bool HasSessionInfo(const TExchangeAPI* session) const;
    std::optional<TMarketRefreshState> RefreshState(const TReadOnlyMarket* market) const;
    void SetRefreshState(const TMarketRefreshState& state);
    bool IsStarting(const TReadOnlyMarket* market) const;
    int BackgroundReqCount() { return GetBackgroundReqCount(); }

private:
    // A listed market as one pass sees it.
    struct TListed {
        std::shared_ptr<TReadOnlyMarket> Market;
        TAutoMarket* Auto = nullptr;
        std::shared_ptr<TExchangeAPI> Session;
        bool Releasing = false;
    };
    // Lets the start completions that outlive the thread know it is gone.
    struct TLife {
        std::mutex Lock;
        TMarketManThread* Thread = nullptr;
    };

    void Execute();
    void Shutdown();

    // Steps 3 to 5 on a snapshot of the list taken under its lock.
    std::vector<TListed> SnapshotList(const std::vector<std::shared_ptr<TReadOnlyMarket>>& markets);
    void AssignSessions(std::vector<TListed>& listed);
    void SeparateActiveMarket(std::vector<TListed>& listed, const std::shared_ptr<TReadOnlyMarket>& active);
    void BalanceSessions(std::vector<TListed>& listed, const std::shared_ptr<TReadOnlyMarket>& active);
    int Load(const std::vector<TListed>& listed, const TExchangeAPI* session, bool countReleasing) const;
    std::shared_ptr<TExchangeAPI> FindLeastUsedSession(const std::vector<TListed>& listed,
                                                      const TExchangeAPI* excluded) const;
    std::shared_ptr<TExchangeAPI> FindUnusedSession(const std::vector<TListed>& listed) const;
    static bool CanMove(const TListed& entry);
    static void Move(TListed& entry, const std::shared_ptr<TExchangeAPI>& session);
    void DropSessionInfo(const TExchangeAPI* session);

    void RefreshActiveMarket();
    void RefreshBackgroundMarket();
    std::shared_ptr<TReadOnlyMarket> FindNextBackgroundMarket(TDateTime& due);
    void RefreshMarket(const std::shared_ptr<TReadOnlyMarket>& market);
    TDateTime GetLastRefreshTime(const std::shared_ptr<TReadOnlyMarket>& market);
    int GetBackgroundReqCount();
    void CountBackgroundReq();

    // Decides to start the market (it joins FInitMarketList); its starter
    // is launched by LaunchStarts once no lock is held.
    void StartMarket(const std::shared_ptr<TReadOnlyMarket>& market);
    void LaunchStarts();
    void MarketStartCompleted(TObject* sender, const Exception* ex);
    static void ApplyStartResult(TReadOnlyMarket& market, const Exception* ex);
    bool InInitList(const TReadOnlyMarket* market) const;

    TCustomMarketManager& FMarketMan;
    std::thread FThread;
    std::atomic<bool> FTerminated{false};
    std::atomic<int> FShutdownWaitMs{DefaultShutdownWaitMs};
    mutable std::mutex FGateLock;
    std::condition_variable FGateChanged;
    bool FGateOpen = false;

    std::vector<std::shared_ptr<TExchangeAPI>> FSessions;
    std::vector<TSessionInfo> FSessionInfos;

    mutable std::mutex FRefreshStatesLock;
    std::unordered_map<const TReadOnlyMarket*, TMarketRefreshState> FMarketRefreshInfos;

    // Serialises the decision to start a market against the decision to
    // release its session.
    mutable std::recursive_mutex FLock;
    mutable std::mutex FInitLock;
    std::vector<std::shared_ptr<TReadOnlyMarket>> FInitMarketList;
    // Markets whose start the exchange refused as too many requests at once,
    // and when they may be started again (under FInitLock).
    std::unordered_map<const TReadOnlyMarket*, TDateTime> FStartRetryAt;
    // Starters decided and not yet launched (refresh thread only).
    std::vector<std::shared_ptr<TMarketStarter>> FStarters;

    mutable std::mutex FCritSec3;
    int FRefreshTime = DefaultRefreshTime;
    std::atomic<int> FMaxBackgroundDataReqCount{1};

    // Whole seconds since 1899-12-30 of the current count.
    qint64 FLastSec = 0;
    int FLastSecDataReqCount = 0;
    TDateTime FLastMarketStartTime = 0;

    mutable std::mutex FTokenLock;
    QString FSessionToken;

    std::shared_ptr<TLife> FLife = std::make_shared<TLife>();
};

// ---- The polling market manager ---------------------------------------------

// The market manager of polling mode: its thread refreshes the listed
// markets while the list holds any.
class TMarketManager : public TCustomMarketManager {
public:
    // With `startThread` false the thread is made but never started: tests
    // run its passes themselves.
    explicit TMarketManager(bool startThread = true);
    // Opens the gate, stops the thread and waits for it.
    ~TMarketManager() override;

    void RemoveMarket(const std::shared_ptr<TReadOnlyMarket>& market) override;

    // Forwarded to the thread (0 without one).
    int RefreshTime() const;
    void SetRefreshTime(int value);
    QString SessionToken() const;
    void SetSessionToken(const QString& value);

    TMarketManThread* Thread() const { return FThread.get(); }

protected:
    // Opens the gate while the list holds a market, closes it otherwise.
    void Changed() override;

private:
    std::unique_ptr<TMarketManThread> FThread;
};
