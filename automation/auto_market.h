#pragma once

#include <automation/repeat_keys.h>
#include <exchange/simulation_mgr.h>
#include <market/bet_requests.h>
#include <market/mrew_lock.h>
#include <market/transaction_market.h>
#include <model/date_time.h>
#include <model/event_log.h>
#include <model/sound_alerts.h>
#include <model/thread_holders.h>
#include <model/trading_types.h>

#include <QSet>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class Exception;
class QTimer;
class TAutoStrategy;
class TThreadBase;
class TPendingBet;
class TPendingSingleStopLossBet;
class TPendingStopLossBet;
class TTradingPair;

// The requests a batch operation made, in the order they were queued.
using TRequestList = std::vector<IRequestPtr>;

// One line of the progress list: a request in process and what it shows.
struct TTransReqItem {
    ITransReqPtr TransReq;
    QString Descr;
};
using TTransReqItems = std::vector<TTransReqItem>;

// A bet placed with fill-or-kill: cancelled when it is still not fully
// matched at its kill time.
struct TFillOrKillBetInfo {
    qint32 MarketId = 0;
    qint32 ExchangeId = 0;
    QString BetRef;
    // When the place request completed.
    TDateTime PlacedDT = 0;
    TDateTime KillTime = 0;
    // Bets refreshes in a row that found the bet neither matched nor
    // unmatched.
    qint32 CancelCount = 0;
};

// Texts the market shows or logs; tests reuse them.
inline constexpr const char* TransQueueNotRunningText = "The transaction queue is not running.";
inline constexpr const char* NoResultText = "The exchange returned no result for the request.";
inline constexpr const char* MultipleBetsFailedText = "Mutiple Bets operation failed!";
inline constexpr const char* DutchingBetsFailedText = "Dutching Bets place failed!";
inline constexpr const char* CancelBetsFailedText = "Cancel bets failed!";
inline constexpr const char* BetTakenOrLapsedText = "BET_ACTION_ERROR (BET_TAKEN_OR_LAPSED)";
// A bet asked of a market that has not yet changed to the mode the program
// switched to: it is placed in neither mode.
inline constexpr const char* SimModeHeldText =
    "The bet was not placed: this market has not changed to the new simulation mode yet. "
    "Its bets and its strategy are held until it has.";
inline constexpr const char* PlacingWaitText = "Please wait. Placing bet(s)";
inline constexpr const char* PlacingText = "Placing bet(s)";
inline constexpr const char* PlacingInText = "Placing bet(s) in %d seconds";
inline constexpr const char* AmendingWaitText = "Please wait. Amending bet(s)";
inline constexpr const char* AmendingText = "Amending bet(s)";
inline constexpr const char* AmendingInText = "Amending bet(s) in %d seconds";
inline constexpr const char* CancelingWaitText = "Please wait. Canceling bet(s)";
inline constexpr const char* CancelingText = "Canceling bet(s)";
inline constexpr const char* CannotParsePlaceResultText = "Cannot parse place bet result!";
inline constexpr const char* FirstBetRefMissingText = "Cannot add pening bet, BetRef of first bet is 0";
// A manual Close Trade whose cancel step left a bet in place: bet id and the
// exchange's status.
inline constexpr const char* CloseTradeStoppedText =
    "Close Trade stopped: bet %1 could not be cancelled (%2). The closing bet was not placed.";

// The automated market: every bet of one market, manual or from a rule,
// passes through one of its Async operations, which builds a request, lists it
// as in process and hands it to the transaction queue; the queue runs it and
// calls the market's completion handler for its kind on the queue's thread,
// then has the market drop it from the list.
//
// Ownership: always made with std::make_shared and shared by views, rules and
// managers. Completion handlers, the queue and the event log reach the market
// through weak references; the simulation switch and the session release run
// on workers that hold it strongly while they run, so the market is destroyed
// only once they are done and its destructor never waits.
//
// Threads: every public operation may be called from any thread.
// Lock order: trading pairs, then pending bets, then any other bet holder,
// then FLock. FLock guards the transaction list only and is never held while
// a holder is locked, a request is queued or a listener is told.
class TAutoMarket : public TTransactionMarket,
                    public ITransReqOwner,
                    public ISimulatedMarketSource {
public:
    // The longest a session release waits for the market to be quiet, on the
    // program's clock. A simulation switch waits as long as it takes: its
    // market sends no bet meanwhile.
    static constexpr qint64 QuietWaitMs = 60000;

    TAutoMarket(qint32 AExchangeId, qint32 AMarketId);
    ~TAutoMarket() override;
    TAutoMarket(const TAutoMarket&) = delete;
    TAutoMarket& operator=(const TAutoMarket&) = delete;

    // ---- Bet operations ---------------------------------------------------
    // Each builds its request(s), lists and queues them and returns them. An
    // exception while building reaches the caller with nothing queued.

    std::shared_ptr<IPlaceBetsReq> AsyncPlaceBets(
        const QString& Bets, bool AllowSmallBets, bool AllowFoK, qint32 FoKTime, bool APlaceTrade,
        const QString& ANewPendingBet, const QString& APendingBackStopLoss,
        const QString& APendingLayStopLoss, qint32 ARepeatCountOnSuccess, bool AShowErrors,
        const IEventLogEntry& ALogEntry = nullptr, const TCompleteProc& ACompleteProc = nullptr);
    std::shared_ptr<IPlaceMultipleBetsReq> AsyncPlaceMultipleBets(
        const QString& ABets, bool AllowFoK, qint32 FoKTime, bool AShowErrors,
        const IEventLogEntry& ALogEntry = nullptr);
    std::shared_ptr<IPlaceDutchingBetsReq> AsyncPlaceDutchingBets(
        const QString& ABets, bool AShowErrors, const IEventLogEntry& ALogEntry = nullptr);
    std::shared_ptr<IPlaceGreenUpBetReq> AsyncPlaceGreenUpBet(
        const QString& ABet, bool AShowErrors, const IEventLogEntry& ALogEntry = nullptr);
    std::shared_ptr<IPlaceGreenUpAllBetsReq> AsyncPlaceGreenUpAllBets(
        const QString& ABets, bool AShowErrors, const IEventLogEntry& ALogEntry = nullptr);
    // The batch operations send at most 60 lines per request.
    TRequestList AsyncReplaceBets(const QString& ABets,
                                  const TEventLogEntryFunc& ALogEntryFunc = nullptr,
                                  const TCompleteProc& ACompleteProc = nullptr);
    TRequestList AsyncUpdateBets(const QString& Bets, bool AShowErrors,
                                 const TEventLogEntryFunc& ALogEntryFunc = nullptr);
    TRequestList AsyncCancelBets(const QString& ABets, bool AShowErrors,
                                 const TEventLogEntryFunc& ALogEntryFunc = nullptr,
                                 const TCompleteProc& ACompleteProc = nullptr);
    TRequestList AsyncCancelSelectedBets(const QString& ABets,
                                         const TEventLogEntryFunc& ALogEntryFunc = nullptr);
    // Every unmatched exchange bet whose side is in BetTypes.
    TRequestList AsyncCancelAllUnmatchedBets(bool AShowErrors, TBidTypes BetTypes,
                                             const TEventLogEntryFunc& ALogEntryFunc = nullptr,
                                             const TCompleteProc& ACompleteProc = nullptr);
    std::shared_ptr<ICancelSelectedTradingBets> AsyncCancelSelectedTradingBets(
        const QString& ABets, const IEventLogEntry& ALogEntry = nullptr);
    // Closes a pair by hand: cancels its unmatched bets first when there are
    // any (the closing bet follows that request), else places the closing
    // bet at once, freeing PBToCancel first. The request names the pair and
    // the follow-up bet by their ids: the caller holds the pairs' (and the
    // pending bets') lock while it passes them, or passes none.
    IRequestPtr AsyncPerformStopLoss(TTradingPair* APair, const QString& UnmatchedBetsToCancel,
                                     TPendingBet* PBToCancel, const QString& ABetToPlace,
                                     const IEventLogEntry& ALogEntry = nullptr);

    // ---- Stop losses (auto_market_stop_losses.cpp) --------------------------
    // The price-refresh steps; the last also runs at a bets refresh of a
    // market without an exchange session. Each places or cancels through
    // the requests below, which it lists before it lets go of its holder.

    // Single stop losses whose trigger the last traded price has crossed are
    // placed; those without a stake are dropped. Nothing while suspended.
    void ProcessPendingSingleStopLosses();
    // Trailing stop losses of pairs follow the price in the favourable
    // direction at their threshold's distance.
    void UpdateTrailingStopLosses();
    // A pair's triggered stop loss cancels the pair's unmatched bets first;
    // the closing bet follows at a later pass, whatever the price then.
    // Nothing while suspended.
    void ProcessTradingPairStopLosses();
    // `ACustomerRef` (here and for the other automatic placements): the
    // request's key against a repeat (IPlaceReq::CustomerRef).
    std::shared_ptr<IPlacePendingSingleStopLossBetsReq> AsyncPlacePendingSingleStopLosses(
        const QString& ABets, const QList<TPendingSingleStopLossBet*>& AList, const IEventLogEntry& ALogEntry = nullptr,
        const QString& ACustomerRef = QString());
    std::shared_ptr<IAutoSLCancelBetsReq> AsyncCancelTradingBets(const QString& ABets, TCancelBetInfoList AList,
                                                                 const IEventLogEntry& ALogEntry = nullptr);
    std::shared_ptr<IPlaceAutoSLBetsReq> AsyncPlaceStopLossBets(const QString& ABets, TSLBetInfoList AList,
                                                                const IEventLogEntry& ALogEntry = nullptr,
                                                                const QString& ACustomerRef = QString());

    // ---- In-process questions ---------------------------------------------
    // Each scans the transaction list under FLock; callers may hold a bet
    // holder's lock.

    // A place request is in process (cancels, replaces and updates do not
    // count).
    bool AnyMarketBetsInProcess() const;
    // A place request holds a bet of that selection (handicap within 0.001).
    bool AnySelectionBetsInProcess(qint32 ASelectionId, double AHandicap) const;
    bool AnySelectionGreenUpBetsInProcess(qint32 ASelectionId, double AHandicap) const;
    bool IsPendingBetInPlace(const TPendingBet* B) const;
    bool IsPendingSingleStopLossInPlace(const TPendingSingleStopLossBet* B) const;
    bool IsPendingSLBetInPlace(const TPendingStopLossBet* B) const;
    bool AnyAutoSLBetsInCancelFor(const TTradingPair* APair) const;
    bool AnyAutoSLBetsInPlaceFor(const TTradingPair* APair) const;
    bool IsPairInManualStopLoss(const TTradingPair* APair) const;
    // The first replace line for the bet decides: its new price differs from
    // its current one by more than 0.001.
    bool IsBetBeingRepriced(const QString& ABetRefId) const;
    // Requests in process.
    int TransReqCount() const;
    // An existing bet of a pair that the market added from a request result
    // and that no bets refresh has shown yet.
    bool IsTradingBetUnchecked(const TExistingBet* ABet) const;

    // What each request in process shows, newest first.
    TTransReqItems GetTransListProgress();

    // ---- Simulation switching and session release -------------------------

    // Switches between simulation and live trading on a worker once no
    // refresh runs and no request is in process, with no time limit; nothing
    // while a switch runs or when the market is in that mode already.
    void AsyncSetSimulationMode(bool ASimulation);
    // Gives back the market's exchange client on a worker once the market is
    // quiet; nothing while a release runs.
    void AsyncReleaseSession();
    // A running release gives up at once and keeps the client.
    void CancelReleaseSession();
    // From the moment a change of mode is asked for until the market trades
    // in the new mode it places no bet (a place or replace request is
    // refused with SimModeHeldText), runs no strategy and fires no pending
    // order or stop loss: whatever it sent would go in the mode the trader
    // left, and would keep the change waiting. Cancels still go.
    bool InChangeSimMode() const { return FInChangeSimMode.load(); }
    void SetInChangeSimMode(bool value) { FInChangeSimMode.store(value); }
    bool InReleaseSession() const { return FInReleaseSession.load(); }
    void SetInReleaseSession(bool value) { FInReleaseSession.store(value); }

    // ---- Holders and state ------------------------------------------------

    TThreadPendingSingleStopLosses& PendingSingleStopLosses() { return FPendingSingleStopLosses; }
    TThreadTradingPairs& TradingPairs() { return FTradingPairs; }
    TThreadPendingBets& PendingBets() { return FPendingBets; }
    // The assigned strategy, read under the strategy lock.
    std::shared_ptr<TAutoStrategy> AutoStrategy();
    // Whether the assigned strategy reads traded odds, under the strategy
    // lock; false without a strategy. The polling manager then has price
    // refreshes read traded volumes too.
    virtual bool StrategyUsesTradedOdds();

    // ---- The strategy (auto_market_strategy.cpp) ---------------------------
    // One pass of the assigned strategy on an initialised market, under the
    // strategy's read lock; unless Forced, only when the last pass ended more
    // than 0.5 s ago. The pass's end is stamped however it ended; its error
    // reaches the caller.
    void ProcessRules(bool Forced);
    // Assigns the strategy the market runs (null: none) and registers the
    // market with the scheduler, or unregisters it. The strategy it replaces
    // is let go on a worker; when no worker starts, nothing changes and the
    // error reaches the caller.
    void SetAutoStrategy(const std::shared_ptr<TAutoStrategy>& Value);
    // The end of a replaced strategy's release: it leaves the release list.
    void StrategyReleased(const void* obj, const Exception* error);
    // Replaced strategies whose release has not ended yet.
    int StrategiesInReleaseCount() const;
    // When the last pass ended; 0 before the first.
    TDateTime RulesLastCheck() const { return FRulesLastCheck.load(); }
    static constexpr qint64 RulesCheckIntervalMs = 500;
    // When the last bets-refreshed processing ended; 0 before.
    TDateTime LastRefreshBetsPerformedTime() const { return FLastRefreshBetsPerformedTime.load(); }

    // ---- Trading pairs and follow-up bets ----------------------------------

    // The pair whose bets on the first bet's side hold that bet: the stakes
    // of its bets on the other side, unmatched and matched portions apart.
    // False, both 0, without such a pair.
    static bool OffsetStakes(const TTradingPairs& pairs, const QString& AFirstBetRef, TBidType AFirstBetBidType,
                             double& AUnmatched, double& AMatched);
    // Places parts of follow-up bets: `Bets` holds one place line per bet of
    // `ABets` (whose holder the caller has locked).
    std::shared_ptr<IPlacePendingBetsReq> AsyncPlacePendingBets(const QString& Bets,
                                                                const QList<TPendingBet*>& ABets,
                                                                const IEventLogEntry& ALogEntry = nullptr,
                                                                const QString& ACustomerRef = QString());

    // ---- Fill-or-kill bets --------------------------------------------------
    // The list has a lock of its own, never held with another one.

    // Records a bet to kill FoKTime seconds after APlacedTime; with
    // StartTimer the checks start on the user-interface thread.
    void AddFoKBet(const QString& ABetRef, qint32 FoKTime, bool StartTimer, TDateTime APlacedTime);
    // Every bet of a place report text; the checks start when one was added.
    void AddFoKBets(const QString& ATransRes, qint32 FoKTime, TDateTime APlacedTime);
    // The kill time of the bet minus now (negative when overdue); false
    // when the bet has no entry.
    bool GetTimeToKill(const QString& ABetRef, TDateTime& ATimeToKill) const;
    bool HasFoKBets() const;
    // Cancels the unmatched bets whose kill time has come while the market
    // is open; forgets the entries of bets gone after their time.
    void CheckFillOrKill();
    TRequestList AsyncCancelFoKBets(const QString& ABets, const TEventLogEntryFunc& ALogEntryFunc = nullptr);
    // The timer's work (user-interface thread): one check, then the timer
    // is re-armed for 250 ms, or freed when no entry is left.
    void FoKTimerExecute();
    // The checks' timer, or none (user-interface thread).
    QTimer* FoKTimer() const { return FFoKEvent; }
    static constexpr int FoKCheckIntervalMs = 250;

    // ---- Refresh hooks, state checks and alerts (auto_market_hooks.cpp) ----

    // The steps a price refresh runs, in this order. A step's exception ends
    // the hook, except that of the strategy (its rule keeps and logs it), after
    // which the stop losses and the suspension check still run.
    enum TPriceStep {
        psPriceHistory,
        psSimulation,
        psInplayCheck,
        psRules,
        psSingleStopLosses,
        psTrailingStopLosses,
        psPairStopLosses,
        psSuspendedCheck,
    };
    static constexpr int PriceStepCount = psSuspendedCheck + 1;

    // Notices the turn in-play: stamps the off, sounds the alert, drops the
    // before-start alert. The first check after creation or ResetAlerts only
    // takes a baseline. Swallows every error.
    void CheckInplayStatus();
    // Sounds the alert when an in-play market becomes suspended.
    void CheckSuspendedStatus();
    // Sounds the alert of bets matched since the previous bets refresh: fully
    // matched ones first, else partly matched ones.
    void CheckMatchedBets();
    // Queues the alert unless the same event, market or start time sounded
    // it within its window; true when it was queued. Fully matched bets are
    // never held back. The sound itself plays when its option is on.
    bool NotifySoundAlert(TSoundAlert Alert);
    // The next checks only take a new baseline.
    void ResetAlerts();
    // Schedules, moves or drops the before-start alert by the options and the
    // market's start time (queued to the user-interface thread).
    void ValidateBESEvent();
    // Drops the before-start alert (queued to the user-interface thread).
    void RemoveBESEvent();
    // The before-start alert's timer, or none, and the time it was set for
    // (user-interface thread).
    QTimer* BESEvent() const { return FBESEvent; }
    TDateTime BESAlertTime() const { return FBESAlertTime; }
    // The timer's work: sounds the alert and frees the timer.
    void BESEventExecute(QTimer* Sender);
    // An alert is held back within this long of the last one of its key.
    static constexpr qint64 InplayAlertWindowMs = 10000;
    static constexpr qint64 PartialAlertWindowMs = 3000;
    static constexpr qint64 PrestartAlertWindowMs = 10000;
    // Keys older than this are forgotten.
    static constexpr qint64 AlertKeyLifeMs = 60000;
    // A before-start alert whose time passed this long ago is not scheduled.
    static constexpr qint64 BESGraceMs = 3000;

    // ---- ITransReqOwner ---------------------------------------------------
    void RemoveTransReq(const ITransReqPtr& ATransReq) override;
    qint32 TransReqInplayDelay() override;

    // ---- ISimulatedMarketSource -------------------------------------------
    int SimExchangeId() const override { return ExchangeId(); }
    int SimMarketId() const override { return MarketId(); }
    TThreadSelections& SimSelections() override { return Selections(); }
    TThreadMarketInfo& SimMarketInfo() override { return MarketInfo(); }

    // ---- Shared with the market's own bookkeeping --------------------------

    // Lists the request and hands it to the queue. Without a queue the
    // request completes at once with "The transaction queue is not
    // running."; when the queue refuses it, it leaves the list and the error
    // reaches the caller.
    void AddTransReq(const IRequestPtr& ATransReq);
    // The place lines with "SP" persistence made "NONE" while in play, or
    // with "IP" made "NONE" on a market that will not turn in play.
    QString AdjustPersistence(const QString& Bets);
    // Runs `proc` once the request has left the transaction list: at once
    // when it is not listed, else right after the list drops it, on that
    // thread.
    void ExecAfterRequestProcessed(const IRequestPtr& ATransReq, std::function<void()> proc);
    bool IsRequestInTransList(const IRequestPtr& ATransReq) const;
    static bool BetRefExists(const QString& ABetRefId, const TSingleBets& ABets);

protected:
    void SetInitialized(bool value) override;
    void AfterRefreshBets(TObject* sender, const Exception* error) override;
    void AfterRefreshMarketPricesStandard(TObject* sender, const Exception* error) override;
    void AfterRefreshMarketPricesHybrid(TObject* sender, const Exception* error) override;
    void AfterRefreshMarketPricesComplete(TObject* sender, const Exception* error) override;
    void HandleMarketStartTimeChange(TDateTime aNewStartTime, TDateTime aOldStartTime) override;

    virtual void RunPriceStep(TPriceStep step);

    // ---- Completion handlers (queue threads) -------------------------------
    void DoPlaceBetsCompleted(const IRequestPtr& Sender, const Exception* Ex);
    void DoPlaceMultipleBetsCompleted(const IRequestPtr& Sender, const Exception* Ex);
    void DoPlaceDutchingBetsCompleted(const IRequestPtr& Sender, const Exception* Ex);
    void DoCancelBetsCompleted(const IRequestPtr& Sender, const Exception* Ex);
    void DoCancelAllUnmatchedBetsCompleted(const IRequestPtr& Sender, const Exception* Ex);
    void DoCancelSelectedBetsCompleted(const IRequestPtr& Sender, const Exception* Ex);
    void DoCancelSelectedTradingBetsCompleted(const IRequestPtr& Sender, const Exception* Ex);
    void DoReplaceBetsCompleted(const IRequestPtr& Sender, const Exception* Ex);
    void DoUpdateBetsCompleted(const IRequestPtr& Sender, const Exception* Ex);
    void DoSLCancelBetCompleted(const IRequestPtr& Sender, const Exception* Ex);
    void DoPlaceSLBetCompleted(const IRequestPtr& Sender, const Exception* Ex);
    void DoPlacePendingBetsCompleted(const IRequestPtr& Sender, const Exception* Ex);
    void DoCancelFoKBetsCompleted(const IRequestPtr& Sender, const Exception* Ex);
    void DoPlacePendingSingleStopLossesCompleted(const IRequestPtr& Sender, const Exception* Ex);
    void DoCancelTradingBetsCompleted(const IRequestPtr& Sender, const Exception* Ex);
    void DoPlaceStopLossBetsCompleted(const IRequestPtr& Sender, const Exception* Ex);

    // Takes a cancel report into the pairs: the cancelled sizes leave their
    // bets, follow-up bets shrink with their first bets, cancelled trades are
    // not repeated; with ForceSL the pairs' stop losses are placed whatever
    // the price.
    void ApplyCancelledBets(const QString& transRes, bool ForceSL);

    // Puts an existing bet that the market added to a pair from a request
    // result on the unchecked list, until a bets refresh has shown it.
    void AddUncheckedTradingBet(const TExistingBet* ABet);

private:
    // One request in process, with what the questions ask of it decoded once.
    struct TTransEntry {
        IRequestPtr Request;
        bool IsPlace = false;
        // Selection id and handicap of each place line.
        std::vector<std::pair<qint64, double>> PlaceSelections;
    };
    struct TAfterProc {
        const IRequest* Request = nullptr;
        std::function<void()> Proc;
    };
    using THandler = void (TAutoMarket::*)(const IRequestPtr&, const Exception*);

    std::shared_ptr<TAutoMarket> Self();
    // The request's handler, reaching the market weakly.
    TCompleteEvent Handler(THandler handler);
    // The common steps of every request: ids, bet texts, handler, completion
    // procedure and log entry.
    void PrepareTransReq(const std::shared_ptr<ITransReq>& request, THandler handler,
                         const TCompleteProc& completeProc);
    void PrepareBetTexts(IPlaceReq& request);
    void PrepareBetTexts(ICancelReq& request);
    // A place request of that class with the adjusted bets, the market's bet
    // texts and its handler.
    template <typename TReq>
    std::shared_ptr<TReq> NewPlaceReq(const QString& bets, bool showErrors, THandler handler,
                                      const TCompleteProc& completeProc = nullptr);
    // Binds the log entry, lists and queues the request.
    template <typename TReq>
    std::shared_ptr<TReq> Submit(const std::shared_ptr<TReq>& request, const IEventLogEntry& logEntry);
    // One request of that class per run of at most 60 lines, `fill` giving
    // it its lines; each is submitted as soon as it is built.
    template <typename TReq, typename TFill>
    TRequestList SubmitBatches(const QString& lines, bool showErrors, THandler handler,
                               const TEventLogEntryFunc& logEntryFunc, const TCompleteProc& completeProc,
                               TFill fill);
    template <typename TReq>
    TRequestList SubmitCancelBatches(const QString& lines, bool showErrors, THandler handler,
                                     const TEventLogEntryFunc& logEntryFunc, const TCompleteProc& completeProc);
    static void BindLogEntry(const IEventLogEntry& entry, const IRequestPtr& request);
    static void BindLogEntry(const TEventLogEntryFunc& entryFunc, const IRequestPtr& request);
    // Scans the list under FLock until `test` holds for an entry.
    bool AnyEntry(const std::function<bool(const TTransEntry&)>& test) const;
    template <typename TReq>
    bool AnyRequest(const std::function<bool(const TReq&)>& test) const;

    // What a handler shows: the error's text when the request failed, a
    // result-less success otherwise.
    void ShowMessage(const QString& text);
    void ShowError(const IRequestPtr& Sender, const Exception& Ex, bool show);
    void ReportNoResult(const IRequestPtr& Sender, bool show, const QString& text = {});
    bool TakeResult(const IRequestPtr& Sender, const ITransReq& request, const Exception* Ex, bool showError,
                    bool showNoResult, QString& transRes, const QString& noResultText = {});
    void CancelCompleted(const IRequestPtr& Sender, const Exception* Ex, bool showTakenOrLapsed,
                         bool showErrors, bool emptyIsFailure);
    void RefreshBetsQuietly();
    // Without an exchange client the market's bets are taken in once the
    // request has left the list.
    void TakeInBetsAfter(const IRequestPtr& Sender);

    // ---- The simulation switch and the session release (workers) ----------
    // Runs `execute` on a worker that holds the market while it runs and
    // clears `runningFlag` when it ends; clears it at once when no worker
    // starts (the error reaches the caller).
    using TWorkerStep = void (TAutoMarket::*)(const TThreadBase* worker);
    void StartWorker(std::atomic<bool> TAutoMarket::*runningFlag, TWorkerStep execute);
    void ChangeSimModeExecute(const TThreadBase* worker);
    void ReleaseSessionExecute(const TThreadBase* worker);
    // Waits until no refresh runs and the list is empty, twice over; false
    // when the wait passed QuietWaitMs (only when `limited`), `cancelled`
    // was set or the worker was asked to stop (the program is closing).
    bool WaitUntilQuiet(const std::atomic<bool>* cancelled, const TThreadBase* worker, bool limited);

    // ---- The bookkeeping of pairs, follow-up bets, stop losses, fill-or-kill
    // entries and alerts. The steps are called in their order; each does
    // nothing until that bookkeeping is kept.
    void CreateTradeFromRequest(const IPlaceBetsReq& request);
    void ApplyReplaceReport(const QString& transRes);
    void ApplySLCancelResult(const ISLCancelBetReq& request, const Exception* Ex);
    void ApplySLPlaceResult(const IPlaceSLBetReq& request, const Exception* Ex);
    void TakeOverPlacedPendingBets();
    void TakeOverPlacedStopLossBets();
    void ProcessPendingBets();
    void SyncTradingPairs();
    void DropEmptyStopLossBets();
    void MaintainFoKBets();
    void RepeatProfitableTrades();
    void RunPriceSteps();
    void HandleStartTimeChange(TDateTime aNewStartTime, TDateTime aOldStartTime);
    // The before-start alert's work on the user-interface thread.
    void DoValidateBESEvent();
    void FreeBESEventNow();

    // Builds and lists a manual stop loss's request (AsyncPerformStopLoss).
    IRequestPtr SubmitStopLoss(quint64 pairId, const QString& unmatchedBetsToCancel, quint64 pendingBetId,
                               const QString& betToPlace, const IEventLogEntry& logEntry);
    // Frees the follow-up bet with that id, when it is still there.
    void FreePendingBet(quint64 id);
    // The last traded price of the selection; 0 without such a selection.
    double GetLastPriceMatched(qint32 selectionId, double handicap);

    // Helpers of the pairs and follow-up bets.
    void RemoveUncheckedTradingBet(const TExistingBet* ABet);
    // The follow-up bet of a first bet of which `sizeCancelled` was
    // cancelled, scaled to what is left of it (pending bets locked).
    void RecalcPendingBetAfterCancel(const TTradingPairs& pairs, TPendingBets& pending,
                                     const TExistingBet& firstBet, double sizeCancelled);
    // The ids of the pairs that an automatic or manual stop-loss request in
    // process carries, and of the single stop losses being placed: what the
    // in-process questions answer, for a whole pass at once.
    QSet<quint64> PairsInStopLossRequests() const;
    QSet<quint64> SingleStopLossesInPlace() const;
    // The bet ids the pairs, their stop losses and the follow-up bets know
    // (the pending bets are read-locked inside).
    QSet<QString> KnownTradingBets(const TTradingPairs& pairs);
    QSet<QString> KnownTradingBets();
    // Forgets the repeat keys of items that are gone.
    void PruneRepeatKeys();
    // Whether a fill-or-kill cancel request in process carries the bet.
    bool IsFoKCancelInProcess(const QString& ABetRef) const;
    void AddFoKTimer();
    // Frees the timer by a queued call on the user-interface thread.
    void FreeFoKEvent();
    static void FreeTimerQueued(QTimer* timer);

    // ---- Fields ------------------------------------------------------------
    // Guards FTransReqList, FAfterProcs and FSwitchingMode only;
    // FQuietChanged is told when the list shrinks.
    mutable std::mutex FLock;
    std::condition_variable FQuietChanged;
    std::vector<TTransEntry> FTransReqList;
    // Set by a switch once it found the list empty, until the market trades
    // in the new mode: a request listed meanwhile goes in the new mode.
    bool FSwitchingMode = false;
    std::vector<TAfterProc> FAfterProcs;

    TThreadPendingSingleStopLosses FPendingSingleStopLosses;
    TThreadTradingPairs FTradingPairs;
    TThreadPendingBets FPendingBets;
    // Keys of the follow-up parts and stop losses placed by the market.
    TRepeatKeys FRepeatKeys;

    std::atomic<bool> FInReleaseSession{false};
    std::atomic<bool> FInChangeSimMode{false};
    std::atomic<bool> FNewSimulation{false};
    std::atomic<bool> FCancelReleaseSession{false};

    // Guards FAutoStrategy.
    TMultiReadExclusiveWriteLock FStrategyLock;
    std::shared_ptr<TAutoStrategy> FAutoStrategy;
    // Whole ladders while a strategy runs on the market: its conditions and
    // actions read them. Its lock comes before Selections.
    std::mutex FStrategyLaddersLock;
    TWholeLaddersHold FStrategyLadders;
    // Stamped by whichever thread ran the pass.
    std::atomic<TDateTime> FRulesLastCheck{0};
    // Identities only: the release workers hold the strategies.
    mutable std::mutex FReleaseLock;
    std::vector<const void*> FStrategiesInRelease;

    std::atomic<TDateTime> FLastRefreshBetsPerformedTime{0};

    // Compared, never dereferenced: an entry whose bet was freed meanwhile
    // is harmless and leaves at the next synchronisation.
    mutable std::mutex FUncheckedLock;
    std::vector<const TExistingBet*> FUncheckedTradingBets;

    mutable std::mutex FFoKLock;
    std::vector<std::unique_ptr<TFillOrKillBetInfo>> FFillOrKillBets;
    // Made, fired and freed on the user-interface thread only.
    QTimer* FFoKEvent = nullptr;

    // The matched bets at the previous bets refresh; FBALock keeps two bets
    // hooks from comparing at once.
    std::mutex FBALock;
    std::unique_ptr<TSingleBets> FPrevMBets;
    std::atomic<bool> FPrevMBetsValid{false};
    TDateTime FPrevMBetsTime = 0;
    bool FPrevMBetsSimMode = false;

    // The previous in-play and suspension checks; price refreshes of one
    // market may complete on two threads at once.
    std::mutex FStateCheckLock;
    bool FLastInplayBeepStatus = false;
    std::atomic<bool> FLastInplayStatusValid{false};
    TDateTime FLastInplayStatusTime = 0;
    bool FLastSuspendedBeepInplayStatus = false;
    bool FLastSuspendedBeepSuspendedStatus = false;
    std::atomic<bool> FLastSuspendedStatusValid{false};
    TDateTime FLastSuspendedStatusTime = 0;

    // User-interface thread only.
    QTimer* FBESEvent = nullptr;
    TDateTime FBESAlertTime = 0;
};

// Forgets every alert raised so far, so that the next of each kind sounds.
void ClearSoundAlertTimes();
