#pragma once

#include <model/date_time.h>

#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TAutoMarket;

// The strategy scheduler: one thread that gives every registered market a
// strategy pass at most every 0.5 s, even when no prices arrive. Each turn
// runs at most one market, the one whose scheduled pass lies furthest back
// (a market never processed first), then sleeps 10 ms.
//
// Markets are held weakly: a market that goes away leaves the list, and its
// check time with it, at the next pick. The pass itself runs without the
// list's lock.
class TStratMan {
public:
    // The turn's sleep and the least time between two scheduled passes of a
    // market.
    static constexpr int TurnSleepMs = 10;
    static constexpr qint64 CheckIntervalMs = 500;

    explicit TStratMan(bool createSuspended = false);
    // Clears the markets, then stops the thread.
    ~TStratMan();
    TStratMan(const TStratMan&) = delete;
    TStratMan& operator=(const TStratMan&) = delete;

    // Starts the thread (nothing when it runs).
    void Start();
    // Tells the thread to stop and joins it: a pass that waits for an action
    // stops waiting at once (the action runs on and ends on its own).
    void Stop();
    bool Running() const;

    // Duplicates are ignored.
    void AddMarket(const std::shared_ptr<TAutoMarket>& M);
    void RemoveMarket(const std::shared_ptr<TAutoMarket>& M);
    void ClearMarkets();
    bool HasMarket(const std::shared_ptr<TAutoMarket>& M) const;
    int MarketCount() const;

    // The market whose turn it is now, or none (see above).
    std::shared_ptr<TAutoMarket> PickMarket();
    // One turn without the sleep: picks a market, runs its pass (errors are
    // swallowed) and stamps its check time. False when none was picked.
    bool ProcessNext();
    // The end of the market's last scheduled pass; 0 when it had none.
    TDateTime LastCheckTime(const std::shared_ptr<TAutoMarket>& M) const;

private:
    struct TCheckItem {
        std::weak_ptr<TAutoMarket> M;
        TDateTime LastCheckTime = 0;
    };

    void Execute();
    // Under FLock.
    void DropGoneMarkets();
    TCheckItem* FindItem(const std::weak_ptr<TAutoMarket>& M);

    mutable std::mutex FLock;
    std::vector<std::weak_ptr<TAutoMarket>> FMarkets;
    std::vector<TCheckItem> FCheckItems;

    // Start and Stop are called from one thread at a time.
    std::thread FThread;
    std::atomic<bool> FTerminated{false};
    std::mutex FWakeLock;
    std::condition_variable FWake;
};

// The program's scheduler, made suspended on first use; the program starts
// it at start-up and stops it at shut-down, before the rule thread pool and
// the markets go.
TStratMan& StratMan();
void StartStratMan();
// Clears the markets and stops the thread.
void StopStratMan();
