/*
 * Runs the bet requests of one market: builds them, keeps them in a list while they are in
 * process, and takes in their results. A request is prepared, listed under FLock and then queued;
 * on completion its handler reads the report, and RemoveTransReq runs whatever waited for the
 * request to leave. Refresh hooks drive pending bets, trades and stop losses, while the in-process
 * questions read the same list. Changing the simulation mode and releasing the session run on
 * workers that first wait for the list and the refreshes to be quiet.
 */
#include <automation/auto_market.h>

#include <automation/strategy_queries.h>
#include <exchange/simulation_mgr.h>
#include <market/trans_queue.h>
#include <market/trans_queue_holder.h>
#include <model/bet_records.h>
#include <model/clock.h>
#include <model/event_log.h>
#include <model/events.h>
#include <model/exception.h>
#include <model/main_thread_notify.h>
#include <model/record_fields.h>
#include <model/translation.h>

#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace {

constexpr double HandicapTolerance = 0.001;
constexpr double PriceTolerance = 0.001;
// How long one look at a waiting switch or release sleeps in real time; the
// limit itself is kept on the program's clock.
constexpr auto QuietPollSlice = std::chrono::milliseconds(10);

QString Text(const char* text)
{
    return QString::fromLatin1(text);
}

// Decoded once, when the request is listed, so that the in-process questions need not parse the
// text again. A request that places nothing gives an empty list, and a line that cannot be decoded
// is left out.
std::vector<std::pair<qint64, double>> PlaceSelections(const IRequestPtr& request)
{
    std::vector<std::pair<qint64, double>> result;
    const auto place = std::dynamic_pointer_cast<IPlaceReq>(request);
    if (!place)
        return result;
    for (const QString& line : SplitRecordLines(place->BetsToPlace())) {
        TPlaceInstruction value;
        if (DecodePlaceInstruction(line, value))
            result.emplace_back(value.SelectionId, value.Handicap);
    }
    return result;
}

} // namespace

TAutoMarket::TAutoMarket(qint32 AExchangeId, qint32 AMarketId)
    : TTransactionMarket(AExchangeId, AMarketId)
{
}

// Nothing waits here: the workers, completions and tasks that use the market
// hold it while they run, so none of them is left when the last reference
// goes.
TAutoMarket::~TAutoMarket()
{
    FreeFoKEvent();
    FreeTimerQueued(std::exchange(FBESEvent, nullptr));
}

std::shared_ptr<TAutoMarket> TAutoMarket::Self()
{
    return std::static_pointer_cast<TAutoMarket>(SharedSelf());
}

std::shared_ptr<TAutoStrategy> TAutoMarket::AutoStrategy()
{
    TReadLockGuard guard(FStrategyLock);
    return FAutoStrategy;
}

// The lock is held until the answer is worked out, not just while the pointer is read. The leading
// :: picks the free function; without it the method's own name would hide that function.
bool TAutoMarket::StrategyUsesTradedOdds()
{
    TReadLockGuard guard(FStrategyLock);
    return ::StrategyUsesTradedOdds(FAutoStrategy.get());
}

qint32 TAutoMarket::TransReqInplayDelay()
{
    return MarketInfo().ReadLocked()->InplayDelay();
}

// ---------------------------------------------------------------------------
// The transaction list

void TAutoMarket::AddTransReq(const IRequestPtr& ATransReq)
{
    if (!ATransReq)
        return;
    TTransEntry entry;
    entry.Request = ATransReq;
    const bool isPlace = std::dynamic_pointer_cast<IPlaceReq>(ATransReq) != nullptr;
    entry.IsPlace = isPlace;
    entry.PlaceSelections = PlaceSelections(ATransReq);
    const auto trans = std::dynamic_pointer_cast<ITransReq>(ATransReq);
    // A replace puts a new bet at the exchange as much as a place does.
    const bool sendsBet = isPlace || std::dynamic_pointer_cast<IReplaceBetsReq>(ATransReq) != nullptr;
    bool refused = false;
    {
        // Asked and listed under the lock the switch looks at the list
        // under: a bet either keeps the switch waiting or is refused.
        std::lock_guard<std::mutex> lock(FLock);
        refused = sendsBet && FInChangeSimMode.load();
        if (trans) {
            trans->SetMarket(std::weak_ptr<ITransReqOwner>(Self()));
            // InSimulation() still tells the old mode until ChangeSimModeExecute has finished its
            // work. A request listed meanwhile, such as a cancel, must already carry the mode
            // being entered.
            trans->SetInSimulation(FSwitchingMode ? FNewSimulation.load() : InSimulation());
        }
        if (!refused)
            FTransReqList.push_back(std::move(entry));
    }
    if (refused) {
        // Sent now, the bet would go in the mode the trader left, or hold
        // up the change.
        const Exception error(Text(SimModeHeldText));
        // The block above has released FLock. The mutex cannot be taken twice by one thread, and a
        // completion can lead back to methods that take it, as DoPlaceBetsCompleted does through
        // ExecAfterRequestProcessed.
        CompleteTransReq(ATransReq, &error);
        NotifyTransListChange(lcAdd);
        return;
    }
    bool queued = false;
    try {
        // Queued after it is listed: a request that runs and ends at once is then already there to
        // be removed. In the other order it could be listed after its end and stay.
        queued = AddReqToTransQueue(ATransReq);
    } catch (const Exception& e) {
        // The queue is stopping: the request never runs, so it must not stay
        // listed; whoever waits on it or logs it sees it end with the error.
        if (trans)
            RemoveTransReq(trans);
        ATransReq->NotifyComplete(&e);
        throw;
    }
    if (!queued) {
        // Without a queue the request would stay listed for ever and hold up
        // every switch and release: it ends here with its handler told.
        qWarning("Market %s: a bet request was made while the transaction queue is not running",
                 qPrintable(MarketIdText()));
        const Exception error(Text(TransQueueNotRunningText));
        CompleteTransReq(ATransReq, &error);
    }
    NotifyTransListChange(lcAdd);
}

// Takes the request off the list together with the procedures that waited for it. The list is
// matched by address, which cannot be reused meanwhile because ATransReq holds the object.
void TAutoMarket::RemoveTransReq(const ITransReqPtr& ATransReq)
{
    std::vector<std::function<void()>> procs;
    try {
        const IRequest* request = ATransReq.get();
        // The lock ends with the try block, so the waiters are woken and the procedures run
        // without it.
        std::lock_guard<std::mutex> lock(FLock);
        const auto found = std::find_if(FTransReqList.begin(), FTransReqList.end(),
                                        [request](const TTransEntry& e) { return e.Request.get() == request; });
        if (found != FTransReqList.end())
            FTransReqList.erase(found);
        // Waiting procedures are collected even when the request itself was not found. They keep
        // the order in which they were added.
        for (auto it = FAfterProcs.begin(); it != FAfterProcs.end();) {
            if (it->Request == request) {
                procs.push_back(std::move(it->Proc));
                it = FAfterProcs.erase(it);
            } else {
                ++it;
            }
        }
    } catch (...) {
        // Dropping a request never fails its caller.
    }
    // Wakes WaitUntilQuiet, which may be waiting for this list to become empty.
    FQuietChanged.notify_all();
    for (const auto& proc : procs)
        Guarded(proc);
}

bool TAutoMarket::IsRequestInTransList(const IRequestPtr& ATransReq) const
{
    std::lock_guard<std::mutex> lock(FLock);
    return std::any_of(FTransReqList.begin(), FTransReqList.end(),
                       [&](const TTransEntry& e) { return e.Request.get() == ATransReq.get(); });
}

int TAutoMarket::TransReqCount() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return static_cast<int>(FTransReqList.size());
}

// Runs the procedure at once in the caller's thread when the request is not listed, otherwise
// leaves it for RemoveTransReq. A null request or an empty procedure does nothing.
void TAutoMarket::ExecAfterRequestProcessed(const IRequestPtr& ATransReq, std::function<void()> proc)
{
    if (!ATransReq || !proc)
        return;
    {
        // The look at the list and the storing of the procedure are one step. Were the lock
        // released between them, the request could leave the list in the gap and the procedure
        // would never be picked up.
        std::lock_guard<std::mutex> lock(FLock);
        const bool listed = std::any_of(FTransReqList.begin(), FTransReqList.end(),
                                        [&](const TTransEntry& e) { return e.Request == ATransReq; });
        if (listed) {
            FAfterProcs.push_back({ATransReq.get(), std::move(proc)});
            return;
        }
    }
    proc();
}

bool TAutoMarket::BetRefExists(const QString& ABetRefId, const TSingleBets& ABets)
{
    for (int i = 0; i < ABets.Count(); ++i) {
        if (ABets[i].BetRefId() == ABetRefId)
            return true;
    }
    return false;
}

// Turns a persistence the market cannot honour into bpNone and leaves the rest of each instruction
// alone. With a delay of 5 the SP bets lose their persistence and IP bets keep theirs; with no
// delay and no turn in play it is the other way round; with no delay but a turn in play to come,
// nothing changes.
QString TAutoMarket::AdjustPersistence(const QString& Bets)
{
    qint32 inplayDelay = 0;
    bool turningInplay = false;
    {
        // Both values are read under one lock, so they describe the same state of the market.
        auto info = MarketInfo().ReadLocked();
        inplayDelay = info->InplayDelay();
        turningInplay = info->TurningInplay();
    }
    // SP bets cannot be kept once the market is in play, and IP bets only on
    // a market that turns in play.
    const TBetPersistence dropped = inplayDelay > 0 ? bpSP : (turningInplay ? bpNone : bpIP);
    if (dropped == bpNone)
        return Bets;
    QStringList lines = SplitRecordLines(Bets);
    bool changed = false;
    for (QString& line : lines) {
        TPlaceInstruction value;
        // A line that cannot be decoded stays in the text as it came.
        if (DecodePlaceInstruction(line, value) && value.Persistence == dropped) {
            value.Persistence = bpNone;
            line = EncodePlaceInstruction(value);
            changed = true;
        }
    }
    // Text in which nothing was dropped goes back exactly as given, without being joined again.
    return changed ? JoinRecordLines(lines) : Bets;
}

// ---------------------------------------------------------------------------
// Building requests

TCompleteEvent TAutoMarket::Handler(THandler handler)
{
    // The market's list holds the request and the request holds this handler. A strong pointer
    // here would close the circle and keep the market alive for as long as the request is held.
    std::weak_ptr<TAutoMarket> weak = Self();
    return [weak, handler](const IRequestPtr& sender, const Exception* ex) {
        // The market is held for the whole handler; one that has gone has
        // nothing left to update.
        if (const std::shared_ptr<TAutoMarket> market = weak.lock())
            (market.get()->*handler)(sender, ex);
    };
}

// Gives a request its market and its handlers. This has to happen before AddTransReq, which may
// end the request before it returns.
void TAutoMarket::PrepareTransReq(const std::shared_ptr<ITransReq>& request, THandler handler,
                                  const TCompleteProc& completeProc)
{
    request->SetExchangeId(ExchangeId());
    request->SetMarketId(MarketId());
    request->SetOnComplete(Handler(handler));
    if (completeProc)
        request->SetCompleteProc(completeProc);
}

// The request takes the bet texts of the last refresh at the time it is built, not at the time it
// is sent.
void TAutoMarket::PrepareBetTexts(IPlaceReq& request)
{
    request.SetUnmatchedBets(GetLastRefreshUnmatchedBets());
    request.SetMatchedBets(GetLastRefreshMatchedBets());
}

void TAutoMarket::PrepareBetTexts(ICancelReq& request)
{
    request.SetUnmatchedBets(GetLastRefreshUnmatchedBets());
    request.SetMatchedBets(GetLastRefreshMatchedBets());
}

void TAutoMarket::BindLogEntry(const IEventLogEntry& entry, const IRequestPtr& request)
{
    if (entry)
        entry->SetRequest(request);
}

// The function is called once for each request, so a text split into several batches gets a log
// entry for each of them.
void TAutoMarket::BindLogEntry(const TEventLogEntryFunc& entryFunc, const IRequestPtr& request)
{
    if (entryFunc)
        BindLogEntry(entryFunc(), request);
}

// The request comes back neither listed nor queued. Callers set the fields of their own kind on it
// first and then hand it to Submit; once queued it may already be running.
template <typename TReq>
std::shared_ptr<TReq> TAutoMarket::NewPlaceReq(const QString& bets, bool showErrors, THandler handler,
                                               const TCompleteProc& completeProc)
{
    auto request = std::make_shared<TReq>(showErrors);
    PrepareTransReq(request, handler, completeProc);
    request->SetBetsToPlace(AdjustPersistence(bets));
    PrepareBetTexts(*request);
    return request;
}

// The log entry is bound first because AddTransReq can complete the request at once, when bets are
// refused or the queue is not running, and the entry has to see that end.
template <typename TReq>
std::shared_ptr<TReq> TAutoMarket::Submit(const std::shared_ptr<TReq>& request, const IEventLogEntry& logEntry)
{
    BindLogEntry(logEntry, request);
    AddTransReq(request);
    return request;
}

// Makes one request for each run of lines that BuildSplitRequests cuts from the text. Each run
// gets the same handler and completeProc, so a caller's procedure has to expect one call per batch
// and not one for the whole text. `fill` puts the run into the request before it is logged and
// queued.
template <typename TReq, typename TFill>
TRequestList TAutoMarket::SubmitBatches(const QString& lines, bool showErrors, THandler handler,
                                        const TEventLogEntryFunc& logEntryFunc,
                                        const TCompleteProc& completeProc, TFill fill)
{
    return BuildSplitRequests<IRequestPtr>(lines, [&](const QString& run) {
        auto request = std::make_shared<TReq>(showErrors);
        PrepareTransReq(request, handler, completeProc);
        fill(*request, run);
        BindLogEntry(logEntryFunc, request);
        AddTransReq(request);
        return IRequestPtr(request);
    });
}

std::shared_ptr<IPlaceBetsReq> TAutoMarket::AsyncPlaceBets(
    const QString& Bets, bool AllowSmallBets, bool AllowFoK, qint32 FoKTime, bool APlaceTrade,
    const QString& ANewPendingBet, const QString& APendingBackStopLoss,
    const QString& APendingLayStopLoss, qint32 ARepeatCountOnSuccess, bool AShowErrors,
    const IEventLogEntry& ALogEntry, const TCompleteProc& ACompleteProc)
{
    auto request = NewPlaceReq<TPlaceBetsReq>(Bets, AShowErrors, &TAutoMarket::DoPlaceBetsCompleted, ACompleteProc);
    request->SetAllowSmallBets(AllowSmallBets);
    request->SetAllowFoK(AllowFoK);
    request->SetFoKTime(FoKTime);
    request->SetPlaceTrade(APlaceTrade);
    request->SetNewPendingBet(ANewPendingBet);
    request->SetPendingBackStopLoss(APendingBackStopLoss);
    request->SetPendingLayStopLoss(APendingLayStopLoss);
    // Repeating belongs to trades; for a plain bet the count is forced to 0 whatever the caller
    // passed.
    request->SetRepeatCountOnSuccess(APlaceTrade ? ARepeatCountOnSuccess : 0);
    // Keeps the lines as the caller gave them, before AdjustPersistence changed the text to be
    // sent. Without a trade the field stays empty.
    request->SetOrigBetsToPlace(APlaceTrade ? Bets.trimmed() : QString());
    return Submit(request, ALogEntry);
}

std::shared_ptr<IPlaceMultipleBetsReq> TAutoMarket::AsyncPlaceMultipleBets(
    const QString& ABets, bool AllowFoK, qint32 FoKTime, bool AShowErrors, const IEventLogEntry& ALogEntry)
{
    auto request = NewPlaceReq<TPlaceMultipleBetsReq>(ABets, AShowErrors, &TAutoMarket::DoPlaceMultipleBetsCompleted);
    request->SetAllowFoK(AllowFoK);
    request->SetFoKTime(FoKTime);
    return Submit(request, ALogEntry);
}

std::shared_ptr<IPlaceDutchingBetsReq> TAutoMarket::AsyncPlaceDutchingBets(
    const QString& ABets, bool AShowErrors, const IEventLogEntry& ALogEntry)
{
    return Submit(NewPlaceReq<TPlaceDutchingBetsReq>(ABets, AShowErrors, &TAutoMarket::DoPlaceDutchingBetsCompleted),
                  ALogEntry);
}

std::shared_ptr<IPlaceGreenUpBetReq> TAutoMarket::AsyncPlaceGreenUpBet(
    const QString& ABet, bool AShowErrors, const IEventLogEntry& ALogEntry)
{
    auto request = NewPlaceReq<TPlaceGreenUpBetReq>(ABet, AShowErrors, &TAutoMarket::DoPlaceBetsCompleted);
    // A green-up stake is whatever balances the book, however small.
    request->SetAllowSmallBets(true);
    return Submit(request, ALogEntry);
}

std::shared_ptr<IPlaceGreenUpAllBetsReq> TAutoMarket::AsyncPlaceGreenUpAllBets(
    const QString& ABets, bool AShowErrors, const IEventLogEntry& ALogEntry)
{
    return Submit(NewPlaceReq<TPlaceGreenUpAllBetsReq>(ABets, AShowErrors, &TAutoMarket::DoPlaceMultipleBetsCompleted),
                  ALogEntry);
}

TRequestList TAutoMarket::AsyncReplaceBets(const QString& ABets, const TEventLogEntryFunc& ALogEntryFunc,
                                           const TCompleteProc& ACompleteProc)
{
    return SubmitBatches<TReplaceBetsReq>(ABets, true, &TAutoMarket::DoReplaceBetsCompleted, ALogEntryFunc,
                                          ACompleteProc,
                                          [](TReplaceBetsReq& r, const QString& run) { r.SetBetsToReplace(run); });
}

TRequestList TAutoMarket::AsyncUpdateBets(const QString& Bets, bool AShowErrors,
                                          const TEventLogEntryFunc& ALogEntryFunc)
{
    return SubmitBatches<TUpdateBetsReq>(Bets, AShowErrors, &TAutoMarket::DoUpdateBetsCompleted, ALogEntryFunc,
                                         nullptr,
                                         [](TUpdateBetsReq& r, const QString& run) { r.SetBetsToUpdate(run); });
}

// Adds the bet texts to every batch, so each cancel request can be read on its own.
template <typename TReq>
TRequestList TAutoMarket::SubmitCancelBatches(const QString& lines, bool showErrors, THandler handler,
                                              const TEventLogEntryFunc& logEntryFunc,
                                              const TCompleteProc& completeProc)
{
    return SubmitBatches<TReq>(lines, showErrors, handler, logEntryFunc, completeProc,
                               [this](TReq& r, const QString& run) {
                                   r.SetBetsToCancel(run);
                                   PrepareBetTexts(r);
                               });
}

TRequestList TAutoMarket::AsyncCancelBets(const QString& ABets, bool AShowErrors,
                                          const TEventLogEntryFunc& ALogEntryFunc,
                                          const TCompleteProc& ACompleteProc)
{
    return SubmitCancelBatches<TCancelBetsReq>(ABets, AShowErrors, &TAutoMarket::DoCancelBetsCompleted,
                                               ALogEntryFunc, ACompleteProc);
}

TRequestList TAutoMarket::AsyncCancelSelectedBets(const QString& ABets, const TEventLogEntryFunc& ALogEntryFunc)
{
    return SubmitCancelBatches<TCancelSelectedBetsReq>(ABets, true, &TAutoMarket::DoCancelSelectedBetsCompleted,
                                                       ALogEntryFunc, nullptr);
}

TRequestList TAutoMarket::AsyncCancelAllUnmatchedBets(bool AShowErrors, TBidTypes BetTypes,
                                                      const TEventLogEntryFunc& ALogEntryFunc,
                                                      const TCompleteProc& ACompleteProc)
{
    QStringList lines;
    {
        // The lines are gathered under the read lock, and the block ends it before any request is
        // built. No lock on the bets is held while requests are listed and queued.
        auto bets = UnmatchedBets().ReadLocked();
        for (int i = 0; i < bets->Count(); ++i) {
            const TSingleBet& bet = (*bets)[i];
            // Starting-price bets cannot be cancelled one by one.
            if (bet.BetCategory() != bcE || !BetTypes.Contains(bet.BidType()))
                continue;
            lines.append(EncodeCancelInstruction(bet.BetRefId(), bet.ContenderId(), bet.BidType(),
                                                 bet.Handicap(), bet.Odds(), bet.Stake(), 0));
        }
    }
    return SubmitCancelBatches<TCancelBetsReq>(JoinRecordLines(lines), AShowErrors,
                                               &TAutoMarket::DoCancelAllUnmatchedBetsCompleted, ALogEntryFunc,
                                               ACompleteProc);
}

std::shared_ptr<ICancelSelectedTradingBets> TAutoMarket::AsyncCancelSelectedTradingBets(
    const QString& ABets, const IEventLogEntry& ALogEntry)
{
    auto request = std::make_shared<TCancelSelectedTradingBets>(true);
    PrepareTransReq(request, &TAutoMarket::DoCancelSelectedTradingBetsCompleted, nullptr);
    request->SetBetsToCancel(ABets);
    PrepareBetTexts(*request);
    return Submit(request, ALogEntry);
}

std::shared_ptr<IPlacePendingBetsReq> TAutoMarket::AsyncPlacePendingBets(const QString& Bets,
                                                                         const QList<TPendingBet*>& ABets,
                                                                         const IEventLogEntry& ALogEntry,
                                                                         const QString& ACustomerRef)
{
    auto request = NewPlaceReq<TPlacePendingBetsReq>(Bets, true, &TAutoMarket::DoPlacePendingBetsCompleted);
    request->SetPendingBets(ABets);
    request->SetCustomerRef(ACustomerRef);
    return Submit(request, ALogEntry);
}

std::shared_ptr<IPlacePendingSingleStopLossBetsReq> TAutoMarket::AsyncPlacePendingSingleStopLosses(
    const QString& ABets, const QList<TPendingSingleStopLossBet*>& AList, const IEventLogEntry& ALogEntry,
    const QString& ACustomerRef)
{
    auto request = NewPlaceReq<TPlacePendingSingleStopLossBetsReq>(
        ABets, true, &TAutoMarket::DoPlacePendingSingleStopLossesCompleted);
    request->SetPendingSingleStopLossBets(AList);
    request->SetCustomerRef(ACustomerRef);
    return Submit(request, ALogEntry);
}

std::shared_ptr<IAutoSLCancelBetsReq> TAutoMarket::AsyncCancelTradingBets(const QString& ABets,
                                                                          TCancelBetInfoList AList,
                                                                          const IEventLogEntry& ALogEntry)
{
    // Sent as one request and not through SubmitBatches, because AList belongs to the text as a
    // whole.
    auto request = std::make_shared<TAutoSLCancelBetsReq>(true);
    PrepareTransReq(request, &TAutoMarket::DoCancelTradingBetsCompleted, nullptr);
    request->SetBetsToCancel(ABets);
    PrepareBetTexts(*request);
    request->AssignCancelTradingBetsList(std::move(AList));
    return Submit(request, ALogEntry);
}

std::shared_ptr<IPlaceAutoSLBetsReq> TAutoMarket::AsyncPlaceStopLossBets(const QString& ABets, TSLBetInfoList AList,
                                                                         const IEventLogEntry& ALogEntry,
                                                                         const QString& ACustomerRef)
{
    auto request = NewPlaceReq<TPlaceAutoSLBetsReq>(ABets, true, &TAutoMarket::DoPlaceStopLossBetsCompleted);
    request->AssignPlaceTradingBetsList(std::move(AList));
    request->SetCustomerRef(ACustomerRef);
    return Submit(request, ALogEntry);
}

TRequestList TAutoMarket::AsyncCancelFoKBets(const QString& ABets, const TEventLogEntryFunc& ALogEntryFunc)
{
    return SubmitCancelBatches<TCancelFoKBetsReq>(ABets, true, &TAutoMarket::DoCancelFoKBetsCompleted,
                                                  ALogEntryFunc, nullptr);
}

// Reduces the pair and the pending bet to their Ids, with 0 for none, so that the request does not
// depend on either object living until it completes.
IRequestPtr TAutoMarket::AsyncPerformStopLoss(TTradingPair* APair, const QString& UnmatchedBetsToCancel,
                                              TPendingBet* PBToCancel, const QString& ABetToPlace,
                                              const IEventLogEntry& ALogEntry)
{
    return SubmitStopLoss(APair ? APair->Id() : 0, UnmatchedBetsToCancel, PBToCancel ? PBToCancel->Id() : 0,
                          ABetToPlace, ALogEntry);
}

// Deletes the pending bet with this Id and stops there, so no index is used after the list has
// shifted. An Id of 0, or one no longer in the list, changes nothing.
void TAutoMarket::FreePendingBet(quint64 id)
{
    if (id == 0)
        return;
    auto pending = FPendingBets.WriteLocked();
    for (int i = pending->Count() - 1; i >= 0; --i) {
        if (pending->Items(i)->Id() == id) {
            pending->Delete(i);
            return;
        }
    }
}

// Takes one of two ways. With unmatched bets to cancel it sends the cancel alone, and that request
// carries the Ids and the bet to place, for its completion to go on with. With nothing to cancel
// it drops the pending bet at once and places the stop-loss bet directly. Text of blanks alone
// counts as nothing to cancel.
IRequestPtr TAutoMarket::SubmitStopLoss(quint64 pairId, const QString& unmatchedBetsToCancel, quint64 pendingBetId,
                                        const QString& betToPlace, const IEventLogEntry& logEntry)
{
    const QString toCancel = unmatchedBetsToCancel.trimmed();
    if (!toCancel.isEmpty()) {
        auto request = std::make_shared<TSLCancelBetReq>(true);
        PrepareTransReq(request, &TAutoMarket::DoSLCancelBetCompleted, nullptr);
        request->SetSLPair(pairId);
        request->SetBetsToCancel(toCancel);
        request->SetSLPBToCancel(pendingBetId);
        // The bet text goes through AdjustPersistence here because this request is not made by
        // NewPlaceReq, which does so for the other way below.
        request->SetSLBetToPlace(AdjustPersistence(betToPlace));
        PrepareBetTexts(*request);
        return Submit(request, logEntry);
    }
    FreePendingBet(pendingBetId);
    auto request = NewPlaceReq<TPlaceSLBetReq>(betToPlace, true, &TAutoMarket::DoPlaceSLBetCompleted);
    request->SetSLPair(pairId);
    return Submit(request, logEntry);
}

// ---------------------------------------------------------------------------
// Completion handlers

void TAutoMarket::ShowMessage(const QString& text)
{
    AsyncMessageDlg(text, mtError, TMsgDlgButtons{mbOK});
}

void TAutoMarket::ShowError(const IRequestPtr& Sender, const Exception& Ex, bool show)
{
    Q_UNUSED(Sender);
    if (show)
        ShowMessage(Ex.Message());
}

// A request that succeeded with no report line placed or cancelled nothing.
// It is always logged; with ShowErrors the user hears of it too.
void TAutoMarket::ReportNoResult(const IRequestPtr& Sender, bool show, const QString& text)
{
    const IRequest& sender = *Sender;
    qWarning("Market %s: the exchange returned no result for a %s",
             qPrintable(MarketIdText()), qPrintable(DemangledTypeName(typeid(sender))));
    if (show)
        ShowMessage(text.isEmpty() ? Text(NoResultText) : text);
}

void TAutoMarket::RefreshBetsQuietly()
{
    Guarded([this] { AsyncRefreshBets(); });
}

// Shows a failure or reports a missing result; true with the result when
// there is one to take in.
bool TAutoMarket::TakeResult(const IRequestPtr& Sender, const ITransReq& request, const Exception* Ex,
                             bool showError, bool showNoResult, QString& transRes, const QString& noResultText)
{
    // An error is looked at first, and then transRes is left as the caller passed it. A success
    // without a report also gives false, so true means a report that is not empty.
    if (Ex) {
        ShowError(Sender, *Ex, showError);
        return false;
    }
    transRes = request.TransRes();
    if (transRes.isEmpty()) {
        ReportNoResult(Sender, showNoResult, noResultText);
        return false;
    }
    return true;
}

void TAutoMarket::DoPlaceBetsCompleted(const IRequestPtr& Sender, const Exception* Ex)
{
    // Asked for before the outcome is looked at, so the bets are refreshed after a failure too.
    RefreshBetsQuietly();
    const auto request = std::dynamic_pointer_cast<IPlaceBetsReq>(Sender);
    QString transRes;
    // The null test has to stand first: the arguments of TakeResult already use the request.
    if (!request || !TakeResult(Sender, *request, Ex, request->ShowErrors(), request->ShowErrors(), transRes))
        return;
    // A trade takes precedence: a request that has both flags creates the trade and adds no
    // fill-or-kill bets here.
    if (request->PlaceTrade())
        CreateTradeFromRequest(*request);
    else if (request->AllowFoK())
        AddFoKBets(transRes, request->FoKTime(), Clock().Now());
    TakeInBetsAfter(Sender);
    NotifyRefreshPendingBets();
}

// Does nothing while the market has a BFAPI, where the refresh asked for by the handler brings the
// bets in.
void TAutoMarket::TakeInBetsAfter(const IRequestPtr& Sender)
{
    if (BFAPI())
        return;
    // Nothing refreshes this market's bets, so the placed bets are taken in
    // once the request has left the list.
    std::weak_ptr<TAutoMarket> weak = Self();
    // The procedure is stored in the market's own list, so it holds the market weakly; a strong
    // pointer would keep the market alive through itself. If the request has already left the
    // list, the procedure runs at once.
    ExecAfterRequestProcessed(Sender, [weak] {
        if (const auto market = weak.lock())
            market->FinishRefreshBets(nullptr);
    });
}

void TAutoMarket::DoPlaceMultipleBetsCompleted(const IRequestPtr& Sender, const Exception* Ex)
{
    RefreshBetsQuietly();
    const auto request = std::dynamic_pointer_cast<IPlaceFoKReq>(Sender);
    QString transRes;
    if (!request || !TakeResult(Sender, *request, Ex, request->ShowErrors(), request->ShowErrors(), transRes, Text(MultipleBetsFailedText)))
        return;
    if (request->AllowFoK())
        AddFoKBets(transRes, request->FoKTime(), Clock().Now());
}

void TAutoMarket::DoPlaceDutchingBetsCompleted(const IRequestPtr& Sender, const Exception* Ex)
{
    RefreshBetsQuietly();
    QString transRes;
    // The result is used for its messages alone: a failure or an empty report is shown, and a good
    // report is not taken in here.
    if (const auto request = std::dynamic_pointer_cast<ITransReq>(Sender))
        TakeResult(Sender, *request, Ex, request->ShowErrors(), request->ShowErrors(), transRes, Text(DutchingBetsFailedText));
}

// The cancels differ in which errors they show and whether an empty result
// has its own text.
void TAutoMarket::CancelCompleted(const IRequestPtr& Sender, const Exception* Ex,
                                  bool showTakenOrLapsed, bool showErrors, bool emptyIsFailure)
{
    const auto request = std::dynamic_pointer_cast<ITransReq>(Sender);
    if (!request)
        return;
    // A bet matched or lapsed before the cancel reached it is no news.
    const bool takenOrLapsed = Ex && Ex->Message() == Text(BetTakenOrLapsedText);
    QString transRes;
    // An error is shown when the caller shows errors and it is either another error or one the
    // caller wants even for taken bets. With showErrors true and showTakenOrLapsed false, a cancel
    // that came too late stays silent, yet the method still returns without applying anything.
    if (!TakeResult(Sender, *request, Ex, showErrors && (showTakenOrLapsed || !takenOrLapsed), showErrors, transRes,
                    emptyIsFailure ? Text(CancelBetsFailedText) : QString()))
        return;
    ApplyCancelledBets(transRes, false);
    NotifyRefreshPendingBets();
}

void TAutoMarket::DoCancelBetsCompleted(const IRequestPtr& Sender, const Exception* Ex)
{
    RefreshBetsQuietly();
    CancelCompleted(Sender, Ex, false, Sender->ShowErrors(), false);
}

void TAutoMarket::DoCancelAllUnmatchedBetsCompleted(const IRequestPtr& Sender, const Exception* Ex)
{
    RefreshBetsQuietly();
    CancelCompleted(Sender, Ex, false, Sender->ShowErrors(), true);
}

void TAutoMarket::DoCancelSelectedBetsCompleted(const IRequestPtr& Sender, const Exception* Ex)
{
    RefreshBetsQuietly();
    CancelCompleted(Sender, Ex, false, true, false);
}

void TAutoMarket::DoCancelSelectedTradingBetsCompleted(const IRequestPtr& Sender, const Exception* Ex)
{
    // The cancelled bets are applied before the refresh is asked for, the reverse of the other
    // cancels. This is also the one cancel that tells the user about bets already taken or lapsed.
    Guarded([&] { CancelCompleted(Sender, Ex, true, true, false); });
    RefreshBetsQuietly();
}

void TAutoMarket::DoReplaceBetsCompleted(const IRequestPtr& Sender, const Exception* Ex)
{
    RefreshBetsQuietly();
    const auto request = std::dynamic_pointer_cast<ITransReq>(Sender);
    QString transRes;
    // A failure is shown whatever the request says; ShowErrors decides just about the message for
    // an empty report.
    if (request && TakeResult(Sender, *request, Ex, true, request->ShowErrors(), transRes))
        ApplyReplaceReport(transRes);
}

void TAutoMarket::DoUpdateBetsCompleted(const IRequestPtr& Sender, const Exception* Ex)
{
    RefreshBetsQuietly();
    QString transRes;
    if (const auto request = std::dynamic_pointer_cast<ITransReq>(Sender))
        TakeResult(Sender, *request, Ex, request->ShowErrors(), request->ShowErrors(), transRes);
}

void TAutoMarket::DoSLCancelBetCompleted(const IRequestPtr& Sender, const Exception* Ex)
{
    RefreshBetsQuietly();
    const auto request = std::dynamic_pointer_cast<ISLCancelBetReq>(Sender);
    if (!request)
        return;
    QString transRes;
    // The answer is not used, because the stop loss has to be carried on or given up in either
    // case: ApplySLCancelResult gets the request together with Ex and is called after a failure
    // too.
    TakeResult(Sender, *request, Ex, true, request->ShowErrors(), transRes);
    ApplySLCancelResult(*request, Ex);
}

void TAutoMarket::DoPlaceSLBetCompleted(const IRequestPtr& Sender, const Exception* Ex)
{
    RefreshBetsQuietly();
    const auto request = std::dynamic_pointer_cast<IPlaceSLBetReq>(Sender);
    if (!request)
        return;
    QString transRes;
    TakeResult(Sender, *request, Ex, true, request->ShowErrors(), transRes);
    // Called after success and failure alike, with Ex telling which it was.
    ApplySLPlaceResult(*request, Ex);
}

// ---------------------------------------------------------------------------
// In-process questions

bool TAutoMarket::AnyEntry(const std::function<bool(const TTransEntry&)>& test) const
{
    // The test runs with FLock held, so it must not call a method that takes the lock, such as
    // TransReqCount or AddTransReq.
    std::lock_guard<std::mutex> lock(FLock);
    return std::any_of(FTransReqList.begin(), FTransReqList.end(), test);
}

// Puts the question to the listed requests that offer the interface TReq and passes over the
// others. The test is called under the lock of AnyEntry.
template <typename TReq>
bool TAutoMarket::AnyRequest(const std::function<bool(const TReq&)>& test) const
{
    return AnyEntry([&](const TTransEntry& entry) {
        const auto* request = dynamic_cast<const TReq*>(entry.Request.get());
        return request && test(*request);
    });
}

bool TAutoMarket::AnyMarketBetsInProcess() const
{
    // IsPlace was set from IPlaceReq when the entry was listed. The wider test of AddTransReq,
    // which counts a replace as sending a bet, is not used here.
    return AnyEntry([](const TTransEntry& entry) { return entry.IsPlace; });
}

bool TAutoMarket::AnySelectionBetsInProcess(qint32 ASelectionId, double AHandicap) const
{
    // Reads the pairs stored at listing time. An entry without any, such as a cancel, never
    // matches.
    return AnyEntry([&](const TTransEntry& entry) {
        return std::any_of(entry.PlaceSelections.begin(), entry.PlaceSelections.end(),
                           [&](const std::pair<qint64, double>& s) {
                               return s.first == ASelectionId
                                   && std::abs(s.second - AHandicap) <= HandicapTolerance;
                           });
    });
}

bool TAutoMarket::AnySelectionGreenUpBetsInProcess(qint32 ASelectionId, double AHandicap) const
{
    return AnySelectionBetsInProcess(ASelectionId, AHandicap);
}

bool TAutoMarket::IsPendingBetInPlace(const TPendingBet* B) const
{
    return AnyRequest<IPlacePendingBetsReq>([B](const IPlacePendingBetsReq& r) {
        return r.CarriesPendingBet(B);
    });
}

bool TAutoMarket::IsPendingSingleStopLossInPlace(const TPendingSingleStopLossBet* B) const
{
    return AnyRequest<IPlacePendingSingleStopLossBetsReq>([B](const IPlacePendingSingleStopLossBetsReq& r) {
        return r.CarriesPendingSingleStopLoss(B);
    });
}

bool TAutoMarket::IsPendingSLBetInPlace(const TPendingStopLossBet* B) const
{
    if (!B)
        return false;
    // The Id is compared and not the address, as the request stores Ids for its bets. The same
    // holds for the pair questions below.
    const quint64 id = B->Id();
    return AnyRequest<IPlaceAutoSLBetsReq>([id](const IPlaceAutoSLBetsReq& r) {
        const TSLBetInfoList& list = r.PlaceTradingBetsList();
        return std::any_of(list.begin(), list.end(),
                           [id](const auto& info) { return info && info->FPendingStopLossBet == id; });
    });
}

bool TAutoMarket::AnyAutoSLBetsInCancelFor(const TTradingPair* APair) const
{
    if (!APair)
        return false;
    const quint64 id = APair->Id();
    return AnyRequest<IAutoSLCancelBetsReq>([id](const IAutoSLCancelBetsReq& r) {
        const TCancelBetInfoList& list = r.CancelTradingBetsList();
        return std::any_of(list.begin(), list.end(), [id](const auto& info) { return info && info->FPair == id; });
    });
}

bool TAutoMarket::AnyAutoSLBetsInPlaceFor(const TTradingPair* APair) const
{
    if (!APair)
        return false;
    const quint64 id = APair->Id();
    return AnyRequest<IPlaceAutoSLBetsReq>([id](const IPlaceAutoSLBetsReq& r) {
        const TSLBetInfoList& list = r.PlaceTradingBetsList();
        return std::any_of(list.begin(), list.end(), [id](const auto& info) { return info && info->FPair == id; });
    });
}

bool TAutoMarket::IsPairInManualStopLoss(const TTradingPair* APair) const
{
    if (!APair)
        return false;
    const quint64 id = APair->Id();
    // A manual stop loss can go through two requests, first the cancel and then the place, so the
    // pair counts as busy while either is listed.
    return AnyEntry([id](const TTransEntry& entry) {
        if (const auto* cancel = dynamic_cast<const ISLCancelBetReq*>(entry.Request.get()))
            return cancel->SLPair() == id;
        if (const auto* place = dynamic_cast<const IPlaceSLBetReq*>(entry.Request.get()))
            return place->SLPair() == id;
        return false;
    });
}

// Gathers the pairs of automatic and manual stop losses in one pass under one lock, so a caller
// with many pairs need not search the list for each. A manual stop loss started without a pair
// contributes the Id 0.
QSet<quint64> TAutoMarket::PairsInStopLossRequests() const
{
    QSet<quint64> result;
    std::lock_guard<std::mutex> lock(FLock);
    for (const TTransEntry& entry : FTransReqList) {
        const IRequest* request = entry.Request.get();
        if (const auto* cancel = dynamic_cast<const IAutoSLCancelBetsReq*>(request)) {
            for (const auto& info : cancel->CancelTradingBetsList())
                result.insert(info->FPair);
        } else if (const auto* place = dynamic_cast<const IPlaceAutoSLBetsReq*>(request)) {
            for (const auto& info : place->PlaceTradingBetsList())
                result.insert(info->FPair);
        } else if (const auto* manualCancel = dynamic_cast<const ISLCancelBetReq*>(request)) {
            result.insert(manualCancel->SLPair());
        } else if (const auto* manualPlace = dynamic_cast<const IPlaceSLBetReq*>(request)) {
            result.insert(manualPlace->SLPair());
        }
    }
    return result;
}

QSet<quint64> TAutoMarket::SingleStopLossesInPlace() const
{
    QSet<quint64> result;
    std::lock_guard<std::mutex> lock(FLock);
    for (const TTransEntry& entry : FTransReqList) {
        if (const auto* place = dynamic_cast<const IPlacePendingSingleStopLossBetsReq*>(entry.Request.get())) {
            for (const quint64 id : place->PendingSingleStopLossBetIds())
                result.insert(id);
        }
    }
    return result;
}

bool TAutoMarket::IsFoKCancelInProcess(const QString& ABetRef) const
{
    return AnyRequest<ICancelFoKBetsReq>([&](const ICancelFoKBetsReq& r) {
        // The bet id is a cancel record's first field: an id that merely
        // contains this one is another bet.
        const QStringList lines = SplitRecordLines(r.BetsToCancel());
        return std::any_of(lines.begin(), lines.end(),
                           [&](const QString& line) { return line.section(QLatin1Char(';'), 0, 0) == ABetRef; });
    });
}

bool TAutoMarket::IsBetBeingRepriced(const QString& ABetRefId) const
{
    std::lock_guard<std::mutex> lock(FLock);
    for (const TTransEntry& entry : FTransReqList) {
        const auto* replace = dynamic_cast<const IReplaceBetsReq*>(entry.Request.get());
        if (!replace)
            continue;
        for (const QString& line : SplitRecordLines(replace->BetsToReplace())) {
            TReplaceInstruction value;
            // The first record for the bet decides the answer. A change from 2.00 to 2.02 differs
            // by 0.02 and counts as repricing; a record whose new price equals the current one
            // answers false.
            if (DecodeReplaceInstruction(line, value) && value.BetId == ABetRefId)
                return std::abs(value.NewPrice - value.CurrentPrice) > PriceTolerance;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Progress list

TTransReqItems TAutoMarket::GetTransListProgress()
{
    // Read before FLock is taken, so the lock on the market info and the lock on the list are not
    // held together here.
    const qint32 inplayDelay = TransReqInplayDelay();
    const TDateTime now = Clock().Now();
    const TDateTime year2000 = EncodeDate(2000, 1, 1);
    TTransReqItems result;
    std::lock_guard<std::mutex> lock(FLock);
    for (const TTransEntry& entry : FTransReqList) {
        const auto trans = std::dynamic_pointer_cast<ITransReq>(entry.Request);
        if (!trans)
            continue;
        const TDateTime processedTime = trans->ProcessedTime();
        // A time that is not after the start of 2000 is taken as not set yet, and one later than
        // now does not count either. Such a request shows its waiting text.
        const bool processed = processedTime > year2000 && processedTime <= now;
        // Whole seconds, rounded down: with a delay of 5 and processing begun 2300 ms ago, elapsed
        // is 2 and remaining is 3.
        const qint64 elapsed = processed ? (DateTimeToMSecs(now) - DateTimeToMSecs(processedTime)) / 1000 : 0;
        const qint64 remaining = inplayDelay - elapsed;
        QString text;
        if (entry.IsPlace) {
            // A place counts down when the market has a delay that has not run out; without a
            // delay, or after it, the plain text is shown.
            if (!processed)
                text = Text(PlacingWaitText);
            else if (inplayDelay >= 1 && remaining >= 0)
                text = QString::asprintf(PlacingInText, static_cast<int>(remaining));
            else
                text = Text(PlacingText);
        } else if (dynamic_cast<const IReplaceBetsReq*>(trans.get())
                   || dynamic_cast<const IUpdateBetsReq*>(trans.get())) {
            if (!processed)
                text = Text(AmendingWaitText);
            else if (remaining >= 0)
                text = QString::asprintf(AmendingInText, static_cast<int>(remaining));
            else
                text = Text(AmendingText);
        } else if (dynamic_cast<const ICancelReq*>(trans.get())) {
            text = Text(processed ? CancelingText : CancelingWaitText);
        }
        // Put in at the front, so the request listed last comes first. A request of a kind that
        // got no text above is left out.
        if (!text.isEmpty())
            result.insert(result.begin(), TTransReqItem{trans, TranslateText(text)});
    }
    return result;
}

// ---------------------------------------------------------------------------
// Refresh hooks

void TAutoMarket::SetInitialized(bool value)
{
    TTransactionMarket::SetInitialized(value);
    ValidateBESEvent();
}

// Works through the bets after a successful refresh. Bets already placed are taken over before
// ProcessPendingBets may start new ones, and the trading pairs are synchronised before trades are
// repeated or stop losses looked at. After a failed refresh nothing runs and the time of the last
// refresh stays as it was.
void TAutoMarket::AfterRefreshBets(TObject* sender, const Exception* error)
{
    Q_UNUSED(sender);
    if (error)
        return;
    CheckMatchedBets();
    TakeOverPlacedPendingBets();
    TakeOverPlacedStopLossBets();
    // A market changing mode keeps its follow-up bets and trades for after
    // its change.
    const bool held = InChangeSimMode();
    if (!held)
        ProcessPendingBets();
    SyncTradingPairs();
    DropEmptyStopLossBets();
    MaintainFoKBets();
    PruneRepeatKeys();
    if (!held)
        RepeatProfitableTrades();
    // With a BFAPI present the stop losses of trading pairs are not processed in this hook.
    if (!BFAPI() && !held)
        ProcessTradingPairStopLosses();
    FLastRefreshBetsPerformedTime.store(Clock().Now());
}

void TAutoMarket::AfterRefreshMarketPricesStandard(TObject* sender, const Exception* error)
{
    // The base class finishes its own work first, and the price steps then run on a refresh that
    // succeeded.
    TTransactionMarket::AfterRefreshMarketPricesStandard(sender, error);
    if (!error)
        RunPriceSteps();
}

void TAutoMarket::AfterRefreshMarketPricesHybrid(TObject* sender, const Exception* error)
{
    TTransactionMarket::AfterRefreshMarketPricesHybrid(sender, error);
    if (!error)
        RunPriceSteps();
}

void TAutoMarket::AfterRefreshMarketPricesComplete(TObject* sender, const Exception* error)
{
    TTransactionMarket::AfterRefreshMarketPricesComplete(sender, error);
    if (!error)
        RunPriceSteps();
}

void TAutoMarket::HandleMarketStartTimeChange(TDateTime aNewStartTime, TDateTime aOldStartTime)
{
    HandleStartTimeChange(aNewStartTime, aOldStartTime);
}

// ---------------------------------------------------------------------------
// Simulation switching and session release

bool TAutoMarket::WaitUntilQuiet(const std::atomic<bool>* cancelled, const TThreadBase* worker, bool limited)
{
    // Measured on the monotonic clock, so setting the time of day neither shortens nor stretches
    // the wait.
    const qint64 start = Clock().MonotonicMs();
    // There are three reasons to stop waiting: the caller's cancel flag, the end of the worker
    // thread, and the time limit when `limited` is set. Either pointer may be null and is then
    // passed over.
    auto givenUp = [&] {
        return (cancelled && cancelled->load()) || (worker && worker->Terminated())
            || (limited && Clock().MonotonicMs() - start >= QuietWaitMs);
    };
    // A refresh that ends may have queued a request, and a request that
    // completes may start a refresh: both waits run twice.
    for (int pass = 0; pass < 2; ++pass) {
        while (InAsync()) {
            if (givenUp())
                return false;
            std::unique_lock<std::mutex> lock(FLock);
            // InAsync() is tested outside FLock, so the end of a refresh could be missed by this
            // wait. The short slice makes sure the test is repeated soon anyway.
            FQuietChanged.wait_for(lock, QuietPollSlice);
        }
        for (;;) {
            if (givenUp())
                return false;
            std::unique_lock<std::mutex> lock(FLock);
            // Looked at under the same lock that the wait gives up, so a request removed after
            // this test still wakes the wait.
            if (FTransReqList.empty())
                break;
            FQuietChanged.wait_for(lock, QuietPollSlice);
        }
    }
    // Looks once more, so that a cancel or a time limit reached during the last step is not
    // reported as quiet.
    return !givenUp();
}

void TAutoMarket::AsyncSetSimulationMode(bool ASimulation)
{
    if (ASimulation == InSimulation())
        return;
    bool idle = false;
    // Sets the flag if it was clear, in one step, so two callers cannot both start a worker. A
    // second call during a change is dropped, whichever mode it asks for. From here on AddTransReq
    // refuses new bets.
    if (!FInChangeSimMode.compare_exchange_strong(idle, true))
        return;
    // Stored before the worker starts. AddTransReq reads it when FSwitchingMode is set, which the
    // worker does later.
    FNewSimulation.store(ASimulation);
    StartWorker(&TAutoMarket::FInChangeSimMode, &TAutoMarket::ChangeSimModeExecute);
}

// Runs one of the two long steps on a worker thread. The caller has already set the flag, and this
// method sees to it that the flag is cleared again, also when the worker cannot be started.
void TAutoMarket::StartWorker(std::atomic<bool> TAutoMarket::*runningFlag, TWorkerStep execute)
{
    try {
        std::weak_ptr<TAutoMarket> weak = Self();
        // The context holds the market while the work runs; the flag is let
        // go when the work ends, however it ends.
        ExecInWorkerThread(TWorkContext(weak), [weak, runningFlag, execute](TObject* sender) {
            const auto market = weak.lock();
            if (!market)
                return;
            // The sender may not be a thread of this kind. The pointer is then null, which both
            // steps and WaitUntilQuiet allow for.
            const auto* worker = dynamic_cast<const TThreadBase*>(sender);
            {
                // The destructor clears the flag also when the step throws. It refers to a member
                // of the market, so it has to end before the pointer that holds the market does;
                // the inner block sees to that.
                struct TDone {
                    std::atomic<bool>& Flag;
                    ~TDone() { Flag.store(false); }
                } done{market.get()->*runningFlag};
                (market.get()->*execute)(worker);
            }
        });
    } catch (...) {
        (this->*runningFlag).store(false);
        throw;
    }
}

// Waits without a time limit, then clears what belongs to the old mode, turns the market over and
// starts the new mode.
void TAutoMarket::ChangeSimModeExecute(const TThreadBase* worker)
{
    // Bets are refused from the moment the change was asked for, so the
    // wait ends as soon as the last request in process has. The last look at
    // the list and the turn of new requests to the new mode are one step: a
    // cancel listed after it must not go in the mode being left.
    for (;;) {
        if (!WaitUntilQuiet(nullptr, worker, false)) {
            qWarning("Market %s: the simulation mode was not changed: the program is closing",
                     qPrintable(MarketIdText()));
            return;
        }
        std::lock_guard<std::mutex> lock(FLock);
        // Tested again because WaitUntilQuiet has let go of the lock by the time it returns: a
        // cancel may have been listed in between. In that case the loop goes back to waiting.
        if (FTransReqList.empty() && !InAsync()) {
            FSwitchingMode = true;
            break;
        }
    }
    struct TSwitched {
        TAutoMarket& Market;
        // Runs when the method ends, after SetInSimulation on the normal way out. New requests
        // thus pass from FNewSimulation to InSimulation() without falling back to the old mode in
        // between.
        ~TSwitched()
        {
            std::lock_guard<std::mutex> lock(Market.FLock);
            Market.FSwitchingMode = false;
        }
    } switched{*this};
    const bool simulation = FNewSimulation.load();
    FPendingSingleStopLosses.SetSimulationMode(simulation);
    FPendingBets.SetSimulationMode(simulation);
    FTradingPairs.SetSimulationMode(simulation);
    {
        // The bets and the mark of how far they were read go together under one write lock. The
        // block ends it before the profit and loss is worked out again from the emptied list.
        auto matched = MatchedBets().WriteLocked();
        matched->Clear();
        ResetMatchedSince();
    }
    RecalcSelectionsPL();
    UnmatchedBets().WriteLocked()->Clear();
    if (!simulation)
        RemoveSimulatedMarket(ExchangeId(), MarketId());
    {
        auto selections = Selections().WriteLocked();
        for (const auto& selection : *selections)
            selection->ClearTradedVolumes();
    }
    // Comes after the lists have been switched and cleared, so the bets of the old mode are gone
    // by the time the market reports the new one.
    SetInSimulation(simulation);
    if (!simulation) {
        // Stop losses still pending in the real mode get a refresh of the bets at once, as the
        // lists of bets have just been emptied.
        if (FTradingPairs.PendingStopLossTotalCount() > 0)
            AsyncRefreshBets();
    } else {
        // The simulated market is filled from this one after the mode is set; leaving the
        // simulation removed it above.
        UpdateSimulatedMarket(*this);
        UpdateSimulatedTradedVolume(*this);
    }
}

void TAutoMarket::AsyncReleaseSession()
{
    bool idle = false;
    if (!FInReleaseSession.compare_exchange_strong(idle, true))
        return;
    // Cleared before the worker starts, so that a cancel meant for an earlier release does not
    // stop this one.
    FCancelReleaseSession.store(false);
    StartWorker(&TAutoMarket::FInReleaseSession, &TAutoMarket::ReleaseSessionExecute);
}

void TAutoMarket::ReleaseSessionExecute(const TThreadBase* worker)
{
    const bool quiet = WaitUntilQuiet(&FCancelReleaseSession, worker, true);
    // A wait that was cancelled and one that ran out both give false. The cancel and the closing
    // program are sorted out first, so the warning below is kept for a market that stayed busy.
    if (FCancelReleaseSession.load() || (worker && worker->Terminated()))
        return;
    if (!quiet) {
        qWarning("Market %s: the exchange session was kept: the market was still busy after %lld ms",
                 qPrintable(MarketIdText()), static_cast<long long>(QuietWaitMs));
        return;
    }
    SetBFAPI(nullptr);
}

void TAutoMarket::CancelReleaseSession()
{
    // The flag is set just while a release is under way. The wake-up lets the worker see it
    // without sleeping out its slice.
    if (InReleaseSession()) {
        FCancelReleaseSession.store(true);
        FQuietChanged.notify_all();
    }
}
