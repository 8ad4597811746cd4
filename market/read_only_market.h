#pragma once

#include <market/market_bets.h>
#include <market/mrew_lock.h>
#include <market/silk.h>

#include <model/contender.h>
#include <model/date_time.h>
#include <model/list_utils.h>
#include <model/event_log.h>
#include <model/market_info.h>
#include <model/market_notifier.h>
#include <model/thread_holders.h>
#include <model/trading_types.h>

#include <QHash>
#include <QString>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class Exception;
class TExchangeAPI;
class TMarketBetData;
class TMarketData;
class TVirtualPriceState;

// The call-time keys of the market's exchange reads. Price and bets reads
// share one key, by which the market managers space their reads.
inline constexpr const char* GetMarketMethodKey = "GET_MARKET_METHOD";
inline constexpr const char* GetMarketPricesOrBetsMethodKey = "GET_MARKETPRICES_OR_BETS_METHOD";
// The best levels a side of a pushed ladder that are always read: the best
// back and lay (the book percentages) and the three best amounts a side the
// price history samples.
inline constexpr int PushedLevelsAlwaysRead = 3;
// The class name of the market view's listener: a market view reads whole
// ladders.
inline constexpr const char* MarketViewListenerClassName = "TMVFNotifier";

// Start and end (local time) of one exchange call.
struct TTimeData {
    TDateTime StartTime = 0;
    TDateTime EndTime = 0;
};

// How far the market starter of the managers got with a market.
enum TMarketStartStage : std::uint8_t { ssNone, ssRefreshMarket, ssRefreshMarketPricesStandard };
using TMarketStartCompleteEvent =
    std::function<void(TObject* sender, const Exception* ex, TMarketStartStage aMarketStartStage)>;

// The texts of one price read and what was asked for, handed to the price
// application.
struct TMarketPricesRead {
    // Complete ladders (otherwise the best prices to BestPricesDepth).
    bool Complete = false;
    int BestPricesDepth = 0;
    bool VirtualBets = false;
    bool TradedVolume = false;
    // The point of the incremental matched-bets read (0: a full read).
    TDateTime MatchedSince = 0;
    // The account currency, read while the exchange client was held.
    QString CurrencyCode;
    QString PriceData;
    QString MarketInfo;
    QString MatchedBets;
    QString UnmatchedBets;
    QString VoidedBets;
    QString TradedVolumeData;
};

// The state object of one exchange market: its runners, active selections
// with their ladders, the user's matched and unmatched bets, the header, the
// race card and the times of its exchange calls. It refreshes itself through
// an exchange client it is given (and shares, never frees) and tells its
// listeners on the user-interface thread.
//
// Every refresh, started by an Async operation on a worker thread or pushed in
// by a caller, ends on one completion: the data is applied, the virtual hooks
// run in the refreshing thread (each in its own protected block), the matching
// coalesced notification is queued, and the count of running asynchronous
// refreshes goes down.
//
// Ownership: a market is always owned by std::shared_ptr (make it with
// std::make_shared). Each asynchronous refresh holds a strong reference from
// its start to the end of its completion, so a market is never destroyed
// under a running refresh; queued notifications hold weak references only, so
// a market may be destroyed while they wait.
//
// Lock order, where several are held: the exchange client's read side is let
// go before any holder is locked (only the account currency is read under
// it). FWriteCounterLock comes before the read side (TryBeginReadAPI). The
// holders are locked one at a time, except Selections (write) with
// FOrigSelections inside; FViewHoldsLock and FSimulationLaddersLock come
// before Selections; FRunnersRefreshLock, FLastBetsLock, FAPICallCritSec and
// FInitErrorLock are innermost; the race card's lock is taken alone.
class TReadOnlyMarket;

// A market's ladders kept whole for as long as this is held (see
// TReadOnlyMarket::HoldWholeLadders). Empty when made by default, moved from
// or released. It must be released before its market is destroyed.
class TWholeLaddersHold {
public:
    TWholeLaddersHold() = default;
    TWholeLaddersHold(TWholeLaddersHold&& other) noexcept;
    TWholeLaddersHold& operator=(TWholeLaddersHold&& other) noexcept;
    TWholeLaddersHold(const TWholeLaddersHold&) = delete;
    TWholeLaddersHold& operator=(const TWholeLaddersHold&) = delete;
    ~TWholeLaddersHold() { Release(); }

    void Release() noexcept;
    bool Held() const { return FMarket != nullptr; }

private:
    friend class TReadOnlyMarket;
    explicit TWholeLaddersHold(TReadOnlyMarket* market) : FMarket(market) {}

    TReadOnlyMarket* FMarket = nullptr;
};

class TReadOnlyMarket : public TBaseMarketNotifier, public IEventLogMarket {
public:
    TReadOnlyMarket(qint32 aExchangeId, qint32 aMarketId);
    ~TReadOnlyMarket() override;
    TReadOnlyMarket(const TReadOnlyMarket&) = delete;
    TReadOnlyMarket& operator=(const TReadOnlyMarket&) = delete;

    // ---- Properties --------------------------------------------------------

    // The exchange client (none before a manager assigns one), read under the
    // client's read side.
    std::shared_ptr<TExchangeAPI> BFAPI();
    // Waits until running exchange calls have ended, stores the client, then
    // runs AfterBFAPIChange.
    void SetBFAPI(const std::shared_ptr<TExchangeAPI>& value);
    // Asynchronous refreshes started and not yet completed.
    bool InAsync() const { return FAsyncCounter.load() > 0; }

    qint32 EventTypeId() const { return FEventTypeId.load(); }
    qint32 ExchangeId() const { return FExchangeId; }
    qint32 MarketId() const { return FMarketId; }
    qint32 EventId() const { return FEventId.load(); }
    // The market id as the exchange writes it ("1.123456789").
    QString MarketIdText() const;

    TThreadMarketInfo& MarketInfo() { return FMarketInfo; }
    TThreadSingleBets& MatchedBets() { return FMatchedBets; }
    TThreadSingleBets& UnmatchedBets() { return FUnmatchedBets; }
    // The active selections, as views and rules read them.
    TThreadSelections& Selections() { return FSelections; }
    // Every runner of the last market-data refresh, removed ones included.
    TThreadSelections& Runners() { return FRunners; }

    bool Initialized() const override { return FInitialized.load(); }
    // The header's full market name, for log entries.
    QString EventLogMarketName() override;
    // Marks the market initialised (the managers, after its first successful
    // refresh); the automated market also schedules its start alert. An
    // initialised market has no start error: it is cleared in the same step,
    // so no reader sees the market initialised with an earlier failure.
    virtual void SetInitialized(bool value);
    QString InitError() const;
    void SetInitError(const QString& value);
    // Records a start failure unless the market has been initialised (or,
    // with keepEarlier, already holds one); the test and the write are one
    // step against a concurrent initialisation.
    void SetInitErrorIfUninitialised(const QString& value, bool keepEarlier = false);
    bool InSimulation() const { return FInSimulation.load(); }
    // A simulated market holds whole ladders: simulated matching copies them.
    void SetInSimulation(bool value);
    bool UpdateTradedVolumeNextTime() const { return FUpdateTradedVolumeNextTime.load(); }
    void SetUpdateTradedVolumeNextTime(bool value) { FUpdateTradedVolumeNextTime.store(value); }
    TVirtualBetsMode VirtualBetsMode() const { return static_cast<TVirtualBetsMode>(FVirtualBetsMode.load()); }
    void SetVirtualBetsMode(TVirtualBetsMode value) { FVirtualBetsMode.store(static_cast<int>(value)); }
    // Time of the last pushed market, price or bets data.
    TDateTime LastRefresh() const { return FLastRefresh.load(); }
    // When the read that gave the bet lists as they stand began (for pushed
    // bets: when they came). A request that failed before that moment
    // shows in the lists if the exchange carried it out.
    TDateTime BetsReadStart() const { return FBetsReadStart.load(); }
    // A bets read is due.
    bool ForceRefreshBets() const;
    // The market was seen "CLOSED" (never false again).
    bool GetClosed() const { return FClosed.load(); }

    // ---- Asynchronous refreshes --------------------------------------------
    // Each returns at once and runs its read on a new worker thread. When the
    // worker cannot be started the exception reaches the caller.

    // Market information, runners and race card.
    void AsyncRefreshMarket();
    // Best prices to the given depth.
    void AsyncRefreshMarketPricesStandard(int aBestPricesDepth);
    // Complete ladders.
    void AsyncRefreshMarketPricesComplete();
    // Complete ladders on every fifth read, best prices on the others, merged.
    void AsyncRefreshMarketPricesHybrid();
    // The user's bets only.
    void AsyncRefreshBetsInternal();

    // Asks the polling manager for a bets read before its next price read
    // (nothing without a client).
    void AsyncRefreshBets();
    void ResetForceRefreshBets();
    // Without a client: listeners see a bets refresh without any read (a task
    // runs FinishRefreshBets with no error). With a client: nothing.
    void AsyncFakeRefreshBets();
    // AfterRefreshBets(none, error), then, also when the hook raised, the
    // bets notification; the hook's exception then reaches the caller.
    void FinishRefreshBets(const std::exception_ptr& error);

    // ---- Pushed data (run in the caller's thread) ---------------------------

    // Applies market data texts, stamps LastRefresh and completes as a market
    // refresh. An exception of the application completes with that error and
    // is raised again.
    void PushMarketData(const QString& aMarketInfo, const QString& runners, const QString& silks);
    // Applies simulated bets and completes as a bets refresh without sender.
    void PushSimBets(const QString& matchedBets, const QString& unmatchedBets);
    // Applies the stream's cache of the market: header, ladders and traded
    // volumes, amounts times ACurrRate (into the account's currency), virtual
    // prices when NoVB and the mode ask for them; never merged. Completes as
    // a standard price refresh without the bets hook.
    void PushMarketPricesData(const TMarketData& MD, bool NoVB, double ACurrRate);
    // The stream's change items its pushes have brought so far (a push may
    // bring several), counted before the push completes.
    qint64 StreamChangesTaken() const { return FStreamChangesTaken.load(); }
    // Replaces the bets by the stream's order cache of the market (one
    // matched bet per match, open bets as unmatched) and completes as a bets
    // refresh without sender.
    void PushMarketBetData(const TMarketBetData& BD);

    // ---- Ladder depth ------------------------------------------------------
    // Pushed virtual prices are computed only as deep as the ladders are
    // read: without a holder, each ladder holds only its best
    // PushedLevelsAlwaysRead levels a side; while any hold lasts, the
    // ladders are whole.

    // Makes the ladders whole before it returns (from the levels the last
    // push read, under the write lock of Selections: never taken while the
    // caller holds a lock of Selections), and keeps every push whole until
    // the hold is released; the first push after the last hold ends computes
    // to the best levels again. Any thread.
    TWholeLaddersHold HoldWholeLadders();
    int WholeLadderHolds() const { return FWholeLadderHolds.load(); }
    // A market view reads whole ladders: a listener of its class holds them
    // while it is registered.
    void AddListener(TMarketListener* listener) override;
    void RemoveListener(TMarketListener* listener) override;

    // ---- Other operations --------------------------------------------------

    // The times recorded for an exchange call key; both 0 when none.
    void GetAPICallTime(const QString& aMethod, TDateTime& aStartTime, TDateTime& aEndTime) const;
    // The latest end time over every key; 0 when none.
    TDateTime GetLastAPICallTime() const;
    // The next hybrid refresh reads complete ladders again.
    void ResetHybridRefreshCounter() { FHybridRefreshCounter.store(0); }
    // The display name of the first runner with that id and handicap (within
    // 0.001); empty when none.
    QString GetSelectionNameToDraw(qint32 aSelectionId, double aHandicap);
    QString GetLastRefreshMatchedBets() const;
    QString GetLastRefreshUnmatchedBets() const;
    // Back to full matched-bets reads.
    void ResetMatchedSince();
    // The profit and loss of every selection from the market's bets.
    virtual void RecalcSelectionsPL();
    // Fills the race distance of horse races into the header: from the WIN
    // market's name, from the race's cache entry, or close to the start by a
    // catalogue look-up (at most three per market). At most once per 10 s.
    virtual void UpdateRaceDistance();

    // ---- The exchange client's lock ----------------------------------------
    // A read is held for the whole exchange call of a refresh, so replacing
    // the client waits until running calls end. A thread holding the read side
    // may enter it again at once, even while a writer waits.
    void BeginReadAPI();
    void EndReadAPI();
    void BeginWriteAPI();
    void EndWriteAPI();
    // For manager threads that must never queue behind a client replacement:
    // enters the read side and gives the client when no writer holds or waits
    // for the write side; false (not entered) otherwise. After true the caller
    // calls EndReadAPI.
    bool TryBeginReadAPI(std::shared_ptr<TExchangeAPI>& api);
    // Threads waiting for or holding the write side.
    int WriteCounter() const;

    // ---- Market information and runners ------------------------------------

    // Applies the texts of a market-data read: race card, header, runners and
    // new selections. Raises "%s is not supported!" for betting types other
    // than odds and Asian handicap, after the race card and before the header
    // and runners change.
    void ApplyMarketData(const QString& aMarketInfo, const QString& runners, const QString& silks);
    // Replaces the race card by the records of `silks` that decode.
    void ParseSilks(const QString& silks);
    // The first record of that runner in the locked race card.
    static TSilk* FindSilk(const TSilks& silks, qint32 selectionId);
    void ClearSilks();
    // Copies of the race-card records.
    std::vector<TSilk> CopySilks();
    // The removed runners of a removed-runner text, named from the runners.
    TNonRunners ParseRemovedRunners(const QString& text);
    // A copy of the header's removed runners.
    TNonRunners CopyRemovedRunners();
    static TNonRunner* FindRemovedRunner(const TNonRunners& list, qint32 selectionId, double handicap);
    static bool SameRemovedRunners(const TNonRunners& a, const TNonRunners& b);

protected:
    // ---- Hooks -------------------------------------------------------------
    // `sender` is the market on the asynchronous paths and none when pushed,
    // simulated or faked bets are finished; `error` is what ended the refresh,
    // or none. Hooks run in the refreshing thread before the notification.

    virtual void AfterRefreshBets(TObject* sender, const Exception* error);
    // Stamps the end of the market-data refresh and lets a new one start.
    virtual void AfterRefreshMarket(TObject* sender, const Exception* error);
    // The three price hooks update the race distance.
    virtual void AfterRefreshMarketPricesStandard(TObject* sender, const Exception* error);
    virtual void AfterRefreshMarketPricesHybrid(TObject* sender, const Exception* error);
    virtual void AfterRefreshMarketPricesComplete(TObject* sender, const Exception* error);
    virtual void AfterBFAPIChange();
    // Market data or pushed prices brought another start time.
    virtual void HandleMarketStartTimeChange(TDateTime aNewStartTime, TDateTime aOldStartTime) = 0;
    // A price read brought a new market version: an initialised market
    // refreshes its market data.
    virtual void HandleMarketVersionChange();

    // ---- The applications of prices and bets -------------------------------

    // Applies one price read: header, ladders, bets and traded volumes.
    virtual void ApplyMarketPricesData(const TMarketPricesRead& read);
    // Applies the bet texts of a price or bets read.
    virtual void ApplyBetsData(const QString& matched, const QString& unmatched, bool versionChanged,
                               bool removedChanged, TDateTime matchedSince, const QString& voided);

    // ---- Worker steps (run on the refresh worker) ---------------------------
    void DoRefreshMarket();
    void DoRefreshMarketPricesStandard();
    void DoRefreshMarketPricesComplete();
    void DoRefreshMarketPricesHybrid();
    void DoRefreshBets();

    // The applications of pushed stream data.
    void ApplyPushedPrices(const TMarketData& MD, bool NoVB, double ACurrRate);
    void ApplyPushedBets(const TMarketBetData& BD);

    // ---- Helpers for the applications --------------------------------------
    void SetClosed() { FClosed.store(true); }
    void StampLastRefresh();
    // The bet lists now show what a read begun at `readStart` saw.
    void StampBetsRead(TDateTime readStart);
    void SetAPICallTime(const QString& aMethod, TDateTime aStartTime, TDateTime aEndTime);
    // Hybrid refreshes running now: while above 0 every price read merges.
    int HybridCount() const { return FHybridCnt.load(); }
    int BestPricesDepth() const { return FBestPricesDepth.load(); }
    // Set while pushed stream prices are applied: the standard completion
    // then skips the bets hook.
    bool NoRefreshBetsPerformedCall() const { return FNoRefreshBetsPerformedCall.load(); }
    void SetNoRefreshBetsPerformedCall(bool value) { FNoRefreshBetsPerformedCall.store(value); }
    // The point of the incremental matched-bets read, read under the matched
    // bets' lock.
    TDateTime MatchedSince();
    // Store the raw bet texts of the last bets application.
    void SetLastRefreshMatchedBets(const QString& matched);
    void SetLastRefreshUnmatchedBets(const QString& unmatched);

    // The kinds of refresh, each with its hooks and notification. A rule
    // condition's kind of the same name lives outside the class (Clang calls
    // that shadowing).
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wshadow"
#endif
    enum TRefreshKind : std::uint8_t {
        rkMarket,
        rkMarketPricesStandard,
        rkMarketPricesHybrid,
        rkMarketPricesComplete,
        rkBets
    };
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
    // The completion of a pushed refresh: the hooks of `kind` (sender: this
    // market), then its notification with `error`. With no error, the first
    // exception of a hook is raised after the notification; with an error,
    // exceptions of the completion are swallowed.
    void CompletePushedRefresh(TRefreshKind kind, const std::exception_ptr& error);

    // The market's own shared pointer.
    std::shared_ptr<TReadOnlyMarket> SharedSelf();

private:
    class TAPIReadGuard;
    friend class TWholeLaddersHold;

    // Starts `step` on a worker whose completion runs the hooks and the
    // notification of `kind`, counting it in FAsyncCounter.
    void StartRefresh(TRefreshKind kind, void (TReadOnlyMarket::*step)());
    // Runs the hooks of `kind`, each in its own protected block, logging each
    // failure; returns the first exception a hook raised.
    std::exception_ptr RunHooks(TRefreshKind kind, TObject* sender, const Exception* error);
    void Notify(TRefreshKind kind, const std::exception_ptr& error);
    // The completion of an asynchronous refresh; never throws.
    void CompleteAsyncRefresh(TRefreshKind kind, const Exception* error) noexcept;
    void IncAsyncCounter() { FAsyncCounter.fetch_add(1); }
    void DecAsyncCounter() { FAsyncCounter.fetch_sub(1); }
    // One exchange call: the call time is recorded whatever the outcome.
    template <typename Call>
    bool TimedCall(const QString& aMethod, Call&& call);
    void DoRefreshMarketPrices(bool complete);
    TMarketPricesRead PriceReadRequest(bool complete);
    static const char* RefreshKindName(TRefreshKind kind);

    // The exchange client; guarded by FMREW.
    std::shared_ptr<TExchangeAPI> FBFAPI;
    std::atomic<qint32> FEventTypeId{0};
    const qint32 FExchangeId;
    const qint32 FMarketId;
    std::atomic<qint32> FEventId{0};
    TThreadSingleBets FMatchedBets;
    TThreadSingleBets FUnmatchedBets;
    TThreadSelections FRunners;
    TThreadSelections FSelections;
    TThreadMarketInfo FMarketInfo;
    TThreadList<std::unique_ptr<TSilk>> FSilks;
    mutable std::mutex FLastBetsLock;
    QString FLastRefreshUnmatchedBets;
    QString FLastRefreshMatchedBets;
    std::atomic<int> FHybridCnt{0};
    std::atomic<int> FHybridRefreshCounter{0};
    mutable std::mutex FAPICallCritSec;
    QHash<QString, TTimeData> FAPICallTimes;
    std::atomic<bool> FInitialized{false};
    mutable std::mutex FInitErrorLock;
    QString FInitError;
    std::atomic<int> FAsyncCounter{0};
    TMultiReadExclusiveWriteLock FMREW;
    // Guarded by FWriteCounterLock.
    int FWriteCounter = 0;
    mutable std::mutex FWriteCounterLock;
    std::atomic<bool> FInSimulation{false};
    std::atomic<bool> FClosed{false};
    // The working ladder of every runner of the last price read, with its
    // lock (inside the write lock of Selections when both are held).
    TThreadList<std::unique_ptr<TBaseContender>> FOrigSelections;
    // What the virtual prices of the last pushed refresh read and found;
    // guarded by the write lock of Selections.
    std::unique_ptr<TVirtualPriceState> FPushedVirtualPrices;
    std::atomic<qint64> FStreamChangesTaken{0};
    // Holds of whole ladders; taken under the write lock of Selections.
    std::atomic<int> FWholeLadderHolds{0};
    // The last push left ladders short (a depth-limited computation that
    // completed); guarded by the write lock of Selections.
    bool FShortLadders = false;
    // The holds of the market views listening, one a listener; its lock is
    // taken before Selections.
    std::mutex FViewHoldsLock;
    std::vector<std::pair<const TMarketListener*, TWholeLaddersHold>> FViewHolds;
    // The hold of a simulated market; its lock comes before Selections.
    std::mutex FSimulationLaddersLock;
    TWholeLaddersHold FSimulationLadders;
    std::atomic<bool> FUpdateTradedVolumeNextTime{false};
    std::atomic<int> FVirtualBetsMode{vbmAuto};
    // Guards FInRunnersRefresh and FLastRunnersRefreshTime.
    std::mutex FRunnersRefreshLock;
    bool FInRunnersRefresh = false;
    TDateTime FLastRunnersRefreshTime = 0;
    std::atomic<int> FBestPricesDepth{0};
    std::atomic<TDateTime> FLastRefresh{0};
    std::atomic<TDateTime> FBetsReadStart{0};
    std::atomic<bool> FNoRefreshBetsPerformedCall{false};
    // Incremental matched-bets reads; guarded by the write lock of
    // MatchedBets.
    TDateTime FMatchedSince = 0;
    TDateTime FMatchedSinceNextDT = 0;
    quint32 FMatchedSinceNextDTTicks = 0;
    qint32 FMatchedSinceNextDTRefreshCnt = 0;
    // 1 when a bets read is due, else 0.
    std::atomic<int> FForceRefreshBets{0};
    // Race-distance look-ups of this market.
    std::atomic<TDateTime> FLastRaceDistUpdate{0};
    std::atomic<qint32> FRaceDistStrAPICnt{0};

    // ---- The price and bets applications (market_prices.cpp, market_bets.cpp)
protected:
    // What a price read's header changed.
    struct TPricesHeaderChanges {
        bool Decoded = false;
        bool VersionChanged = false;
        bool RemovedChanged = false;
        bool CrossMatching = false;
        qint32 NumberOfWinners = 0;
        // The header's betting type as stored; mtUnknown without a header.
        TBettingType BettingType = mtUnknown;
    };
    // Stores the status, delay, winners, flags, version and removed runners
    // of a price read's header; marks the market closed and runs the version
    // hook after the header's lock. A header that does not decode changes
    // nothing.
    TPricesHeaderChanges ApplyPricesHeader(const QString& header);
    // A runner of the last price read that has no selection yet asks for a
    // market-data refresh: at most one at a time, and none within 5 s of the
    // end of the last one.
    void CheckNewRunners();
    // Total matched and the back and lay books into the header.
    void UpdateBookPercentages();
    // Traded volumes of a price read into the selections.
    void ApplyTradedVolume(const QString& text);
    // The P/L of a closed market once it is known; invalid while it is open.
    void UpdateMarketPL();
    // Frees the stored matched bets on removed runners; true when any was.
    bool DropRemovedRunnerBets();
    // One step of the incremental matched-bets read after an application, run
    // under the write lock of the matched bets.
    void UpdateMatchedSince(TDateTime latest, bool versionChanged, bool removedChanged, bool dropped,
                            TDateTime matchedSince);

private:
    // The last bets texts with their decoded bets: an unchanged text, the
    // usual case, is not decoded again.
    TBetsTextCache FMatchedBetsCache;
    TBetsTextCache FUnmatchedBetsCache;
};
