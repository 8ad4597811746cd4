#pragma once

#include <model/events.h>

#include <QtGlobal>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class TReadOnlyMarket;

using TMarketEvent =
    std::function<void(TObject* sender, const std::shared_ptr<TReadOnlyMarket>& market)>;

// A market reference with its own lock, readable and writable from any thread.
class TIdThreadSafePointer {
public:
    std::shared_ptr<TReadOnlyMarket> Value() const;
    void SetValue(std::shared_ptr<TReadOnlyMarket> value);

private:
    mutable std::mutex FLock;
    std::shared_ptr<TReadOnlyMarket> FValue;
};

// The base of the polling and the stream market managers: the markets they
// keep refreshed and the active market (the one of the focused view). Changes
// can be batched; the subclass hears of every change through Changed.
//
// The list and the active market hold their markets strongly, so a listed
// market never dangles; removing one only drops the list's reference. Any
// thread may call any operation. Changed and the two events run in the
// caller's thread after the list lock has been let go.
class TCustomMarketManager : public TObject {
public:
    TCustomMarketManager();
    ~TCustomMarketManager() override;
    TCustomMarketManager(const TCustomMarketManager&) = delete;
    TCustomMarketManager& operator=(const TCustomMarketManager&) = delete;

    std::shared_ptr<TReadOnlyMarket> ActiveMarket() const { return FActiveMarket.Value(); }
    // Stores another market and runs the hook; the same market again changes
    // nothing.
    virtual void SetActiveMarket(const std::shared_ptr<TReadOnlyMarket>& value);

    // Empties the list and clears the active market without removal events.
    virtual void ClearMarkets();
    // A market already listed is not listed twice; the event fires all the same.
    virtual void AddMarket(const std::shared_ptr<TReadOnlyMarket>& market);
    // Removing the active market clears it before the hook and the event run.
    virtual void RemoveMarket(const std::shared_ptr<TReadOnlyMarket>& market);

    // Batches changes: the hook runs once when the outermost EndUpdate brings
    // the depth back to 0 (also when nothing changed).
    void BeginUpdate();
    void EndUpdate();

    bool InRefreshList(const std::shared_ptr<TReadOnlyMarket>& market) const;
    // The listed markets, locked until UnlockMarkets (or for the life of the
    // guard below).
    std::vector<std::shared_ptr<TReadOnlyMarket>>& LockMarkets();
    void UnlockMarkets();
    class TMarketsLock {
    public:
        explicit TMarketsLock(TCustomMarketManager& manager)
            : FManager(manager)
            , FMarkets(manager.LockMarkets())
        {
        }
        ~TMarketsLock() { FManager.UnlockMarkets(); }
        TMarketsLock(const TMarketsLock&) = delete;
        TMarketsLock& operator=(const TMarketsLock&) = delete;
        std::vector<std::shared_ptr<TReadOnlyMarket>>& operator*() const { return FMarkets; }
        std::vector<std::shared_ptr<TReadOnlyMarket>>* operator->() const { return &FMarkets; }

    private:
        TCustomMarketManager& FManager;
        std::vector<std::shared_ptr<TReadOnlyMarket>>& FMarkets;
    };

    // The first listed market with both ids; none when not listed.
    std::shared_ptr<TReadOnlyMarket> FindMarket(qint32 exchangeId, qint32 marketId) const;
    // The listed markets, one less with `excludeActive` when the active market
    // is listed.
    int GetMarketCount(bool excludeActive) const;

    const TMarketEvent& OnMarketAdded() const { return FOnMarketAdded; }
    void SetOnMarketAdded(TMarketEvent event) { FOnMarketAdded = std::move(event); }
    const TMarketEvent& OnMarketRemoved() const { return FOnMarketRemoved; }
    void SetOnMarketRemoved(TMarketEvent event) { FOnMarketRemoved = std::move(event); }

protected:
    // The list or the active market changed: subclasses start or stop their
    // refresh machinery here. Nothing in the base.
    virtual void Changed();
    // Changed, unless a batch is open.
    void DoChanged();

private:
    void RebuildMarketKeys();

    mutable std::recursive_mutex FMarketsLock;
    std::vector<std::shared_ptr<TReadOnlyMarket>> FMarkets;
    // Each listed market's ids in one number, in the list's order: a stream
    // change looks its market up among all the watched ones, and a scan of
    // the numbers side by side touches no market. Left aside while a
    // LockMarkets hold is open, whose holder may change the list itself.
    std::vector<std::int64_t> FMarketKeys;
    int FOpenHolds = 0;
    TIdThreadSafePointer FActiveMarket;
    std::atomic<int> FUpdateCnt{0};
    TMarketEvent FOnMarketAdded;
    TMarketEvent FOnMarketRemoved;
};

// A manager's update bracket, closed on every path (Close ends it early).
class TMarketManagerUpdate {
public:
    explicit TMarketManagerUpdate(std::shared_ptr<TCustomMarketManager> manager)
        : FManager(std::move(manager))
    {
        if (FManager)
            FManager->BeginUpdate();
    }
    ~TMarketManagerUpdate() { Close(); }
    void Close()
    {
        if (FManager) {
            FManager->EndUpdate();
            FManager.reset();
        }
    }
    TMarketManagerUpdate(const TMarketManagerUpdate&) = delete;
    TMarketManagerUpdate& operator=(const TMarketManagerUpdate&) = delete;

private:
    std::shared_ptr<TCustomMarketManager> FManager;
};

// The program's market manager, which every view and the automation use: the
// main window sets the polling or the stream manager after login and clears
// it at logout; none before. Any thread may read it.
std::shared_ptr<TCustomMarketManager> CurrentMarketManager();
void SetCurrentMarketManager(std::shared_ptr<TCustomMarketManager> manager);
