#pragma once

#include <market/sl_bet_info.h>
#include <model/date_time.h>
#include <model/event_log.h>
#include <model/events.h>

#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <typeinfo>
#include <vector>

class Exception;
class TPendingBet;
class TPendingSingleStopLossBet;
class TTradingPair;

// Every bet operation sent to the exchange travels as one request object,
// shared by reference (std::shared_ptr) between its owner, the owner's list
// of requests in process, the transaction queue, the task that runs it, an
// event-log entry and anyone waiting for it. A request is reached through the
// interface of its kind; the kind decides what the queue runs:
//   IPlaceReq -> PlaceBets, ICancelReq -> CancelBets,
//   IReplaceBetsReq -> ReplaceBets, IUpdateBetsReq -> ChangeBPs.
// The other interfaces carry the owner's data for its completion handler and
// tell it which action has finished. Each interface extends the one of its
// base class (virtually), so a TPlaceGreenUpBetReq is also an IPlaceBetsReq,
// IPlaceFoKReq, IPlaceReq, ITransReq and IRequest: test with
// std::dynamic_pointer_cast.
//
// Threads: a request is filled on its owner's thread before it is queued;
// then the queue thread and one task of the queue touch it. The times, the
// result, the error and the completed flag sit behind the request's lock, so
// any thread may read them while it runs; the result and the error are
// written before Completed becomes true.

class IRequest;
class ITransReq;
using IRequestPtr = std::shared_ptr<IRequest>;
using ITransReqPtr = std::shared_ptr<ITransReq>;

// Completion callbacks: the request and the exception that stopped it (null
// on success). The exception belongs to the caller and lives only during the
// call: keep `Ex->Recreate()` when a copy is needed. They run on a task
// thread of the transaction queue, never on the user-interface thread.
using TCompleteEvent = std::function<void(const IRequestPtr& Sender, const Exception* Ex)>;
using TCompleteProc = std::function<void(const IRequestPtr& Sender, const Exception* Ex)>;

// The owner of submitted requests: the automated market of the bets' market.
// It lists the requests in process; the queue has it drop each request once
// the request has completed.
class ITransReqOwner {
public:
    virtual ~ITransReqOwner() = default;
    // Drops a completed request from the list of requests in process. Called
    // on a task thread of the queue, holding none of the queue's locks; it
    // takes the owner's own lock, fires no notification and must not raise
    // (an error is swallowed by the queue all the same).
    virtual void RemoveTransReq(const ITransReqPtr& ATransReq) = 0;
    // The in-play delay (seconds) of the owner's market, read from its header
    // under the header's read lock.
    virtual qint32 TransReqInplayDelay() = 0;
};

class IRequest : public virtual IEventLogRequest {
public:
    ~IRequest() override = default;

    // Tells the owner's completion handler whether to report an error to the
    // user.
    virtual bool ShowErrors() const = 0;
    // When the queue handed the request to a session; 0 until then.
    virtual TDateTime ProcessedTime() const = 0;
    virtual void SetProcessedTime(TDateTime value) = 0;
    // When the session's task started the exchange operation; 0 until then.
    virtual TDateTime SubmissionTime() const = 0;
    virtual void SetSubmissionTime(TDateTime value) = 0;
    // Called once when the request completes, before CompleteProc.
    virtual TCompleteEvent OnComplete() const = 0;
    virtual void SetOnComplete(const TCompleteEvent& value) = 0;
    // Stored and returned; nothing fires it.
    virtual TNotifyEvent OnSubmit() const = 0;
    virtual void SetOnSubmit(const TNotifyEvent& value) = 0;
    virtual TCompleteProc CompleteProc() const = 0;
    virtual void SetCompleteProc(const TCompleteProc& value) = 0;
    // Set once when the request completes; never cleared.
    bool Completed() const override = 0;
    // Message of the exception the request completed with; "" on success.
    virtual QString ErrorMsg() const = 0;
    // Class of that exception; null on success.
    virtual const std::type_info* ErrorClass() const = 0;
    // Stores the error (when `Ex` is given), then sets Completed. Fires no
    // callback: the queue calls OnComplete and CompleteProc itself.
    virtual void NotifyComplete(const Exception* Ex) = 0;
    // Waits (sleeping 10 ms at a time on the program's clock) until the
    // request has completed or `ATimeOut` milliseconds have passed; returns
    // Completed. WaitFor(0) answers at once.
    virtual bool WaitFor(quint32 ATimeOut) = 0;
    // Raises a new exception of the class and with the message of the error
    // the request completed with. Nothing when it succeeded or has not
    // completed.
    virtual void RaiseIfAvail() = 0;
};

class ITransReq : public virtual IRequest {
public:
    // The owner's market, not owned: set by the owner when it submits the
    // request. Empty when none was set or the market has gone.
    virtual std::shared_ptr<ITransReqOwner> Market() const = 0;
    virtual void SetMarket(const std::weak_ptr<ITransReqOwner>& value) = 0;
    virtual qint32 ExchangeId() const = 0;
    virtual void SetExchangeId(qint32 value) = 0;
    virtual qint32 MarketId() const = 0;
    virtual void SetMarketId(qint32 value) = 0;
    // Run against the simulation matcher instead of the exchange.
    virtual bool InSimulation() const = 0;
    virtual void SetInSimulation(bool value) = 0;
    // The report lines of the exchange operation; "" when the request failed.
    virtual QString TransRes() const = 0;
    virtual void SetTransRes(const QString& value) = 0;
};

class IPlaceReq : public virtual ITransReq {
public:
    // Place instruction lines.
    virtual QString BetsToPlace() const = 0;
    virtual void SetBetsToPlace(const QString& value) = 0;
    // The market's last-read bet lines when the request was built, handed
    // unchanged to the exchange operation.
    virtual QString UnmatchedBets() const = 0;
    virtual void SetUnmatchedBets(const QString& value) = 0;
    virtual QString MatchedBets() const = 0;
    virtual void SetMatchedBets(const QString& value) = 0;
    // The exchange's key for refusing a repeat of the whole request within a
    // minute: a request the program repeats by itself carries the key of
    // the first, so that one the exchange already applied is not applied
    // again. Empty: no key.
    virtual QString CustomerRef() const = 0;
    virtual void SetCustomerRef(const QString& value) = 0;
};

class ICancelReq : public virtual ITransReq {
public:
    // Cancel instruction lines.
    virtual QString BetsToCancel() const = 0;
    virtual void SetBetsToCancel(const QString& value) = 0;
    virtual QString UnmatchedBets() const = 0;
    virtual void SetUnmatchedBets(const QString& value) = 0;
    virtual QString MatchedBets() const = 0;
    virtual void SetMatchedBets(const QString& value) = 0;
};

class IPlaceFoKReq : public virtual IPlaceReq {
public:
    // Register the placed bets as fill-or-kill, cancelled FoKTime seconds
    // after placing.
    virtual bool AllowFoK() const = 0;
    virtual void SetAllowFoK(bool value) = 0;
    virtual qint32 FoKTime() const = 0;
    virtual void SetFoKTime(qint32 value) = 0;
};

class IPlaceBetsReq : public virtual IPlaceFoKReq {
public:
    // The caller's permission for stakes below the minimum, carried for the
    // owner; the queue checks small bets of every place request.
    virtual bool AllowSmallBets() const = 0;
    virtual void SetAllowSmallBets(bool value) = 0;
    // The placed bet opens a trading pair.
    virtual bool PlaceTrade() const = 0;
    virtual void SetPlaceTrade(bool value) = 0;
    virtual qint32 RepeatCountOnSuccess() const = 0;
    virtual void SetRepeatCountOnSuccess(qint32 value) = 0;
    // Line of the pending offset bet of the new pair; "" for none.
    virtual QString NewPendingBet() const = 0;
    virtual void SetNewPendingBet(const QString& value) = 0;
    // Stop-loss settings of the new pair; "" for none.
    virtual QString PendingBackStopLoss() const = 0;
    virtual void SetPendingBackStopLoss(const QString& value) = 0;
    virtual QString PendingLayStopLoss() const = 0;
    virtual void SetPendingLayStopLoss(const QString& value) = 0;
    // The bet lines as the caller gave them, before the owner adjusted them.
    virtual QString OrigBetsToPlace() const = 0;
    virtual void SetOrigBetsToPlace(const QString& value) = 0;
};

class IPlacePendingBetsReq : public virtual IPlaceReq {
public:
    // The owner's pending bets that this request places, by their ids: a bet
    // freed meanwhile, or a new one made at its address, is never taken for
    // one of them.
    virtual QList<quint64> PendingBetIds() const = 0;
    // Records the ids of these bets (the caller holds their holder's lock);
    // later changes of the caller's list do not reach the request.
    virtual void SetPendingBets(const QList<TPendingBet*>& value) = 0;
    virtual bool CarriesPendingBet(const TPendingBet* B) const = 0;
};

class IPlacePendingSingleStopLossBetsReq : public virtual IPlaceReq {
public:
    // The owner's single stop losses that this request places, by their ids
    // (see IPlacePendingBetsReq).
    virtual QList<quint64> PendingSingleStopLossBetIds() const = 0;
    // Records the ids of these stop losses (the caller holds their holder's
    // lock).
    virtual void SetPendingSingleStopLossBets(const QList<TPendingSingleStopLossBet*>& value) = 0;
    virtual bool CarriesPendingSingleStopLoss(const TPendingSingleStopLossBet* B) const = 0;
};

// The records of automatic stop-loss bets and cancels a request owns.
using TSLBetInfoList = std::vector<std::unique_ptr<TSLBetInfo>>;
using TCancelBetInfoList = std::vector<std::unique_ptr<TCancelBetInfo>>;

class IPlaceAutoSLBetsReq : public virtual IPlaceReq {
public:
    virtual const TSLBetInfoList& PlaceTradingBetsList() const = 0;
    // The request takes the records over, in place of those it had.
    virtual void AssignPlaceTradingBetsList(TSLBetInfoList AList) = 0;
};

// The pair and the follow-up bet of a manual stop loss are named by their
// ids (`Id()`, 0 for none): either may be freed while the request runs.
class IPlaceSLBetReq : public virtual IPlaceReq {
public:
    // The pair whose closing bet this request places.
    virtual quint64 SLPair() const = 0;
    virtual void SetSLPair(quint64 value) = 0;
};

class IAutoSLCancelBetsReq : public virtual ICancelReq {
public:
    virtual const TCancelBetInfoList& CancelTradingBetsList() const = 0;
    virtual void AssignCancelTradingBetsList(TCancelBetInfoList AList) = 0;
};

class ISLCancelBetReq : public virtual ICancelReq {
public:
    // The follow-up bet that the stop loss drops once the cancel succeeded.
    virtual quint64 SLPBToCancel() const = 0;
    virtual void SetSLPBToCancel(quint64 value) = 0;
    // The closing bet line, placed once this cancel request has completed.
    virtual QString SLBetToPlace() const = 0;
    virtual void SetSLBetToPlace(const QString& value) = 0;
    // The pair in stop loss.
    virtual quint64 SLPair() const = 0;
    virtual void SetSLPair(quint64 value) = 0;
};

class IReplaceBetsReq : public virtual ITransReq {
public:
    // Replace instruction lines.
    virtual QString BetsToReplace() const = 0;
    virtual void SetBetsToReplace(const QString& value) = 0;
};

class IUpdateBetsReq : public virtual ITransReq {
public:
    // Update instruction lines (new persistence per bet).
    virtual QString BetsToUpdate() const = 0;
    virtual void SetBetsToUpdate(const QString& value) = 0;
};

// Kinds that add no operation: their type tells the completion handler which
// action finished.
class IPlaceDutchingBetsReq : public virtual IPlaceReq {};
class IPlaceMultipleBetsReq : public virtual IPlaceFoKReq {};
class IPlaceGreenUpBetReq : public virtual IPlaceBetsReq {};
class IPlaceGreenUpAllBetsReq : public virtual IPlaceMultipleBetsReq {};
class ICancelSelectedBetsReq : public virtual ICancelReq {};
class ICancelSelectedTradingBets : public virtual ICancelReq {};
class ICancelBetsReq : public virtual ICancelReq {};
class ICancelFoKBetsReq : public virtual ICancelReq {};

// ---- The request classes --------------------------------------------------
// Create with std::make_shared<TXxx>(AShowErrors) and keep only an interface.

class TRequest : public TObject, public virtual IRequest {
public:
    explicit TRequest(bool AShowErrors);
    TRequest(const TRequest&) = delete;
    TRequest& operator=(const TRequest&) = delete;

    bool ShowErrors() const override { return FShowErrors; }
    TDateTime ProcessedTime() const override;
    void SetProcessedTime(TDateTime value) override;
    TDateTime SubmissionTime() const override;
    void SetSubmissionTime(TDateTime value) override;
    TCompleteEvent OnComplete() const override;
    void SetOnComplete(const TCompleteEvent& value) override;
    TNotifyEvent OnSubmit() const override;
    void SetOnSubmit(const TNotifyEvent& value) override;
    TCompleteProc CompleteProc() const override;
    void SetCompleteProc(const TCompleteProc& value) override;
    bool Completed() const override;
    QString ErrorMsg() const override;
    const std::type_info* ErrorClass() const override;
    void NotifyComplete(const Exception* Ex) override;
    bool WaitFor(quint32 ATimeOut) override;
    void RaiseIfAvail() override;

protected:
    // Guards the times, the callbacks, the completion state and the result
    // of the transaction requests.
    mutable std::mutex FLock;

private:
    const bool FShowErrors;
    TCompleteEvent FOnComplete;
    TNotifyEvent FOnSubmit;
    TCompleteProc FCompleteProc;
    TDateTime FProcessedTime = 0;
    TDateTime FSubmissionTime = 0;
    bool FCompleted = false;
    QString FErrorMsg;
    const std::type_info* FErrorClass = nullptr;
    // A copy of the error, so that every waiting thread can raise its own.
    std::exception_ptr FError;
};

class TTransReq : public TRequest, public virtual ITransReq {
public:
    using TRequest::TRequest;

    std::shared_ptr<ITransReqOwner> Market() const override;
    void SetMarket(const std::weak_ptr<ITransReqOwner>& value) override;
    qint32 ExchangeId() const override { return FExchangeId; }
    void SetExchangeId(qint32 value) override { FExchangeId = value; }
    qint32 MarketId() const override { return FMarketId; }
    void SetMarketId(qint32 value) override { FMarketId = value; }
    bool InSimulation() const override { return FInSimulation; }
    void SetInSimulation(bool value) override { FInSimulation = value; }
    QString TransRes() const override;
    void SetTransRes(const QString& value) override;

private:
    std::weak_ptr<ITransReqOwner> FMarket;
    qint32 FExchangeId = 0;
    qint32 FMarketId = 0;
    bool FInSimulation = false;
    QString FTransRes;
};

class TPlaceReq : public TTransReq, public virtual IPlaceReq {
public:
    using TTransReq::TTransReq;

    QString BetsToPlace() const override { return FBetsToPlace; }
    void SetBetsToPlace(const QString& value) override { FBetsToPlace = value; }
    QString UnmatchedBets() const override { return FUnmatchedBets; }
    void SetUnmatchedBets(const QString& value) override { FUnmatchedBets = value; }
    QString MatchedBets() const override { return FMatchedBets; }
    void SetMatchedBets(const QString& value) override { FMatchedBets = value; }
    QString CustomerRef() const override { return FCustomerRef; }
    void SetCustomerRef(const QString& value) override { FCustomerRef = value; }

private:
    QString FBetsToPlace;
    QString FUnmatchedBets;
    QString FMatchedBets;
    QString FCustomerRef;
};

class TCancelReq : public TTransReq, public virtual ICancelReq {
public:
    using TTransReq::TTransReq;

    QString BetsToCancel() const override { return FBetsToCancel; }
    void SetBetsToCancel(const QString& value) override { FBetsToCancel = value; }
    QString UnmatchedBets() const override { return FUnmatchedBets; }
    void SetUnmatchedBets(const QString& value) override { FUnmatchedBets = value; }
    QString MatchedBets() const override { return FMatchedBets; }
    void SetMatchedBets(const QString& value) override { FMatchedBets = value; }

private:
    QString FBetsToCancel;
    QString FUnmatchedBets;
    QString FMatchedBets;
};

class TPlaceFoKReq : public TPlaceReq, public virtual IPlaceFoKReq {
public:
    using TPlaceReq::TPlaceReq;

    bool AllowFoK() const override { return FAllowFoK; }
    void SetAllowFoK(bool value) override { FAllowFoK = value; }
    qint32 FoKTime() const override { return FFoKTime; }
    void SetFoKTime(qint32 value) override { FFoKTime = value; }

private:
    bool FAllowFoK = false;
    qint32 FFoKTime = 0;
};

class TPlaceBetsReq : public TPlaceFoKReq, public virtual IPlaceBetsReq {
public:
    using TPlaceFoKReq::TPlaceFoKReq;

    bool AllowSmallBets() const override { return FAllowSmallBets; }
    void SetAllowSmallBets(bool value) override { FAllowSmallBets = value; }
    bool PlaceTrade() const override { return FPlaceTrade; }
    void SetPlaceTrade(bool value) override { FPlaceTrade = value; }
    qint32 RepeatCountOnSuccess() const override { return FRepeatCountOnSuccess; }
    void SetRepeatCountOnSuccess(qint32 value) override { FRepeatCountOnSuccess = value; }
    QString NewPendingBet() const override { return FNewPendingBet; }
    void SetNewPendingBet(const QString& value) override { FNewPendingBet = value; }
    QString PendingBackStopLoss() const override { return FPendingBackStopLoss; }
    void SetPendingBackStopLoss(const QString& value) override { FPendingBackStopLoss = value; }
    QString PendingLayStopLoss() const override { return FPendingLayStopLoss; }
    void SetPendingLayStopLoss(const QString& value) override { FPendingLayStopLoss = value; }
    QString OrigBetsToPlace() const override { return FOrigBetsToPlace; }
    void SetOrigBetsToPlace(const QString& value) override { FOrigBetsToPlace = value; }

private:
    bool FAllowSmallBets = false;
    bool FPlaceTrade = false;
    QString FNewPendingBet;
    QString FPendingLayStopLoss;
    QString FPendingBackStopLoss;
    qint32 FRepeatCountOnSuccess = 0;
    QString FOrigBetsToPlace;
};

class TPlaceGreenUpBetReq : public TPlaceBetsReq, public virtual IPlaceGreenUpBetReq {
public:
    using TPlaceBetsReq::TPlaceBetsReq;
};

class TPlaceMultipleBetsReq : public TPlaceFoKReq, public virtual IPlaceMultipleBetsReq {
public:
    using TPlaceFoKReq::TPlaceFoKReq;
};

class TPlaceGreenUpAllBetsReq : public TPlaceMultipleBetsReq,
                                public virtual IPlaceGreenUpAllBetsReq {
public:
    using TPlaceMultipleBetsReq::TPlaceMultipleBetsReq;
};

class TPlacePendingBetsReq : public TPlaceReq, public virtual IPlacePendingBetsReq {
public:
    using TPlaceReq::TPlaceReq;

    QList<quint64> PendingBetIds() const override { return FPendingBetIds; }
    void SetPendingBets(const QList<TPendingBet*>& value) override;
    bool CarriesPendingBet(const TPendingBet* B) const override;

private:
    QList<quint64> FPendingBetIds;
};

class TPlacePendingSingleStopLossBetsReq : public TPlaceReq,
                                           public virtual IPlacePendingSingleStopLossBetsReq {
public:
    using TPlaceReq::TPlaceReq;

    QList<quint64> PendingSingleStopLossBetIds() const override { return FPendingSingleStopLossBetIds; }
    void SetPendingSingleStopLossBets(const QList<TPendingSingleStopLossBet*>& value) override;
    bool CarriesPendingSingleStopLoss(const TPendingSingleStopLossBet* B) const override;

private:
    QList<quint64> FPendingSingleStopLossBetIds;
};

class TPlaceDutchingBetsReq : public TPlaceReq, public virtual IPlaceDutchingBetsReq {
public:
    using TPlaceReq::TPlaceReq;
};

class TPlaceAutoSLBetsReq : public TPlaceReq, public virtual IPlaceAutoSLBetsReq {
public:
    using TPlaceReq::TPlaceReq;

    const TSLBetInfoList& PlaceTradingBetsList() const override { return FPlaceTradingBetsList; }
    void AssignPlaceTradingBetsList(TSLBetInfoList AList) override;

private:
    TSLBetInfoList FPlaceTradingBetsList;
};

class TPlaceSLBetReq : public TPlaceReq, public virtual IPlaceSLBetReq {
public:
    using TPlaceReq::TPlaceReq;

    quint64 SLPair() const override { return FSLPair; }
    void SetSLPair(quint64 value) override { FSLPair = value; }

private:
    quint64 FSLPair = 0;
};

class TCancelSelectedBetsReq : public TCancelReq, public virtual ICancelSelectedBetsReq {
public:
    using TCancelReq::TCancelReq;
};

class TAutoSLCancelBetsReq : public TCancelReq, public virtual IAutoSLCancelBetsReq {
public:
    using TCancelReq::TCancelReq;

    const TCancelBetInfoList& CancelTradingBetsList() const override { return FCancelTradingBetsList; }
    void AssignCancelTradingBetsList(TCancelBetInfoList AList) override;

private:
    TCancelBetInfoList FCancelTradingBetsList;
};

class TSLCancelBetReq : public TCancelReq, public virtual ISLCancelBetReq {
public:
    using TCancelReq::TCancelReq;

    quint64 SLPBToCancel() const override { return FSLPBToCancel; }
    void SetSLPBToCancel(quint64 value) override { FSLPBToCancel = value; }
    QString SLBetToPlace() const override { return FSLBetToPlace; }
    void SetSLBetToPlace(const QString& value) override { FSLBetToPlace = value; }
    quint64 SLPair() const override { return FSLPair; }
    void SetSLPair(quint64 value) override { FSLPair = value; }

private:
    quint64 FSLPBToCancel = 0;
    QString FSLBetToPlace;
    quint64 FSLPair = 0;
};

class TCancelSelectedTradingBets : public TCancelReq, public virtual ICancelSelectedTradingBets {
public:
    using TCancelReq::TCancelReq;
};

class TCancelBetsReq : public TCancelReq, public virtual ICancelBetsReq {
public:
    using TCancelReq::TCancelReq;
};

class TCancelFoKBetsReq : public TCancelReq, public virtual ICancelFoKBetsReq {
public:
    using TCancelReq::TCancelReq;
};

class TReplaceBetsReq : public TTransReq, public virtual IReplaceBetsReq {
public:
    using TTransReq::TTransReq;

    QString BetsToReplace() const override { return FBetsToReplace; }
    void SetBetsToReplace(const QString& value) override { FBetsToReplace = value; }

private:
    QString FBetsToReplace;
};

class TUpdateBetsReq : public TTransReq, public virtual IUpdateBetsReq {
public:
    using TTransReq::TTransReq;

    QString BetsToUpdate() const override { return FBetsToUpdate; }
    void SetBetsToUpdate(const QString& value) override { FBetsToUpdate = value; }

private:
    QString FBetsToUpdate;
};

// ---- Splitting list operations --------------------------------------------

// The owner's operations on a list of bets (cancel, cancel all unmatched,
// cancel selected, replace, update, cancel expired fill-or-kill bets) put at
// most this many instruction lines into one request.
constexpr int MaxLinesPerTransReq = 60;

// The instruction lines of `lines` (blank lines dropped) in consecutive runs
// of at most `maxLines`, each joined by CR LF: lines 1-60, 61-120, ...
// An empty text gives no run; `maxLines` below 1 counts as 1.
QStringList SplitTransReqLines(const QString& lines, int maxLines = MaxLinesPerTransReq);

// Builds the requests of a list operation: `makeRequest` builds and fills one
// request for each run of SplitTransReqLines, in order. The caller submits
// them in that order and hands them back together.
template <typename TReqPtr, typename TMaker>
std::vector<TReqPtr> BuildSplitRequests(const QString& lines, TMaker makeRequest)
{
    std::vector<TReqPtr> result;
    for (const QString& run : SplitTransReqLines(lines))
        result.push_back(makeRequest(run));
    return result;
}
