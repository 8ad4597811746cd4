#pragma once

#include <exchange/trans_listeners.h>
#include <model/bets.h>
#include <model/contender.h>
#include <model/date_time.h>
#include <model/events.h>
#include <model/market_info.h>

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TThreadMarketInfo;
class TThreadSelections;

// The local matcher of simulation mode. In simulation no bet reaches the
// exchange: the exchange client hands every order operation to this matcher
// and reads the simulated bets back from it. Per market the matcher keeps a
// copy of what the program last read from the exchange (selections with their
// ladders, traded volume and actual starting prices, the header and the header
// before it) and the simulated bets, and fills them when the live prices cross
// them or when enough volume trades at their price to use up the money queued
// ahead of them.

// A simulated bet with its place in the queue at its price.
class TSingleBetNew : public TSingleBet {
public:
    TSingleBetNew() = default;

    // Copies the queue state too when the source is a TSingleBetNew.
    void Assign(const TCommonBet& source) override;

    // The volume traded at the bet's price when it joined the queue, or when
    // the queue last moved.
    double TradedVol() const { return FTradedVol; }
    void SetTradedVol(double value) { FTradedVol = value; }
    // Money ahead of the bet in the queue at its price.
    double AmtBefore() const { return FAmtBefore; }
    void SetAmtBefore(double value) { FAmtBefore = value; }
    bool InQueue() const { return FInQueue; }
    void SetInQueue(bool value) { FInQueue = value; }

private:
    double FTradedVol = 0;
    double FAmtBefore = 0;
    bool FInQueue = false;
};

// Simulated bets. Unmatched bets are kept newest first: a placed or replaced
// bet goes to index 0, so a higher index means placed earlier.
class TSingleBetsNew : public TOwnedCollection<TSingleBetNew> {
};

// What the matcher reads of a live market: the market object implements it.
// The holders are read under their own locks.
class ISimulatedMarketSource {
public:
    virtual ~ISimulatedMarketSource() = default;
    virtual int SimExchangeId() const = 0;
    virtual int SimMarketId() const = 0;
    virtual TThreadSelections& SimSelections() = 0;
    virtual TThreadMarketInfo& SimMarketInfo() = 0;
};

// Lock order: the manager's list lock is a leaf (never held while another
// lock is taken). A market copy's lock comes before the live market's holder
// locks, which a feed takes one at a time while it holds the copy's lock.
// Listeners are never called with any of these locks held.
class TSimulationMgr : public TObject {
public:
    // One simulated market.
    class TMarketData {
    public:
        TMarketData(int exchangeId, int marketId);
        TMarketData(const TMarketData&) = delete;
        TMarketData& operator=(const TMarketData&) = delete;

        void Lock() { FLock.lock(); }
        void Unlock() { FLock.unlock(); }

        const int ExchangeId;
        const int MarketId;
        // The header after the last feed and the one before it.
        TMarketInfo MarketInfo;
        TMarketInfo PrevMarketInfo;
        // Copies of the live selections (TContender or TExtContender).
        TContenderList Selections;
        TSingleBetsNew UnmatchedBets;
        TSingleBetsNew MatchedBets;
        // Every starting-price bet has been settled; no settlement after that.
        bool TakeSPOK = false;
        // When the copy first saw a non-zero in-play delay; 0 while not in-play.
        TDateTime InplayAt = 0;

    private:
        // Guards everything above; re-entrant. A standard mutex, so that
        // ThreadSanitizer builds see its hand-overs.
        std::recursive_mutex FLock;
    };

    TSimulationMgr();
    // Joins the thread that delivers listener calls after matching passes.
    ~TSimulationMgr() override;
    TSimulationMgr(const TSimulationMgr&) = delete;
    TSimulationMgr& operator=(const TSimulationMgr&) = delete;

    // ---- Feeds (the thread that handles the market's refresh) -------------
    // Refreshes the copy's selections and header (making the copy when it is
    // missing), tracks the turn in-play, then runs a matching pass.
    void UpdateSimulatedMarket(ISimulatedMarketSource& market);
    // Refreshes the traded volumes of the copied selections, then runs a
    // matching pass marked as a traded-volume pass. Nothing without a copy.
    void UpdateSimulatedTradedVolume(ISimulatedMarketSource& market);
    // Drops the market's copy with all its simulated bets.
    void RemoveSimulatedMarket(int exchangeId, int marketId);

    // The bet lines of every unmatched bet, newest first, and of every matched
    // bet whose matched date is at or after `since` (all when `since` < 1),
    // newest first; CR LF between lines. Both empty for an unknown market.
    void GetSimulatedBetLines(int exchangeId, int marketId, QString& unmatchedLines,
                              QString& matchedLines, TDateTime since);

    // ---- Order operations (the threads that run bet requests) -------------
    // Each takes instruction lines and gives report lines (CR LF between
    // them). A failure raises EBFAPIException with the exchange's error code
    // ("MARKET_SUSPENDED", "BET_TAKEN_OR_LAPSED", ...). Every operation, also
    // when it fails, ends by calling the listeners on the calling thread.
    // Placing and replacing on an in-play market wait its in-play delay on the
    // calling thread, with the market copy unlocked.
    QString SimPlaceOrders(int exchangeId, int marketId, const QString& instructions);
    QString SimCancelOrders(int exchangeId, int marketId, const QString& instructions);
    QString SimUpdateOrders(int exchangeId, int marketId, const QString& instructions);
    QString SimReplaceOrders(int exchangeId, int marketId, const QString& instructions);

    // ---- Listeners --------------------------------------------------------
    // Null is ignored. RemoveTransListener returns once no call to the
    // listener runs on another thread.
    void AddTransListener(TTransListener* listener);
    void RemoveTransListener(TTransListener* listener);
    // Waits until the listener calls queued by matching passes so far have
    // been delivered; false on time-out (negative: no limit).
    bool FlushTransNotifications(int timeoutMs = -1);

    // Drops every copy and starts the bet ids again from 1.
    void Clear();

    // Runs `reader` on the market's copy under its lock; false (and `reader`
    // not called) for an unknown market. For inspection: the reader must not
    // call back into the matcher from another thread.
    bool ReadMarketData(int exchangeId, int marketId,
                        const std::function<void(const TMarketData&)>& reader);
    int MarketCount() const;

private:
    std::shared_ptr<TMarketData> FindMarket(int exchangeId, int marketId) const;
    std::shared_ptr<TMarketData> FindOrCreateMarket(int exchangeId, int marketId);

    // The matching pass over one copy, under the copy's lock; true when a bet
    // was filled, lapsed or removed (the listeners are then told from the
    // delivery thread).
    bool ProcessUnmatchedBets(TMarketData& market, bool tradedVolumePass);

    QString NextBetId();
    QString NextMatchId();

    // The last simulated bet id handed out.
    std::atomic<qint64> FBetIdCounter{0};
    // The last match id; program-wide through the one manager, never reset.
    std::atomic<qint64> FMatchIdCounter{0};
    // Guards the market list only.
    mutable std::mutex FLock;
    std::vector<std::shared_ptr<TMarketData>> FMarkets;
    TTransListeners FListeners;
};

// The one matcher of the program, made on first use and freed at exit.
TSimulationMgr& SimulationMgr();

// The operations of the program's matcher.
void UpdateSimulatedMarket(ISimulatedMarketSource& market);
void UpdateSimulatedTradedVolume(ISimulatedMarketSource& market);
void RemoveSimulatedMarket(int exchangeId, int marketId);
void GetSimulatedBetLines(int exchangeId, int marketId, QString& unmatchedLines,
                          QString& matchedLines, TDateTime since);
QString SimPlaceOrders(int exchangeId, int marketId, const QString& instructions);
QString SimCancelOrders(int exchangeId, int marketId, const QString& instructions);
QString SimUpdateOrders(int exchangeId, int marketId, const QString& instructions);
QString SimReplaceOrders(int exchangeId, int marketId, const QString& instructions);
void AddTransListener(TTransListener* listener);
void RemoveTransListener(TTransListener* listener);
