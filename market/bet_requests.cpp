/*
 * Keeps the shared state of bet requests behind one mutex per object and turns long instruction
 * texts into request-sized runs. Setters and getters hold the lock only while copying a value, so
 * a waiting thread can poll while another finishes the request. NotifyComplete publishes the error
 * and the completed flag together; WaitFor polls that flag and RaiseIfAvail rethrows from the
 * stored copy. Lists of pending bets are reduced to ids, which are filled without the lock and so
 * must be set before the request is shared.
 */
#include <market/bet_requests.h>

#include <model/bets.h>
#include <model/clock.h>
#include <model/exception.h>
#include <model/stop_loss_bets.h>
#include <model/record_fields.h>

#include <algorithm>
#include <mutex>

// ---- TRequest --------------------------------------------------------------

TRequest::TRequest(bool AShowErrors)
    : FShowErrors(AShowErrors)
{
}

TDateTime TRequest::ProcessedTime() const
{
    std::lock_guard locker(FLock);
    return FProcessedTime;
}

void TRequest::SetProcessedTime(TDateTime value)
{
    std::lock_guard locker(FLock);
    FProcessedTime = value;
}

TDateTime TRequest::SubmissionTime() const
{
    std::lock_guard locker(FLock);
    return FSubmissionTime;
}

void TRequest::SetSubmissionTime(TDateTime value)
{
    std::lock_guard locker(FLock);
    FSubmissionTime = value;
}

TCompleteEvent TRequest::OnComplete() const
{
    std::lock_guard locker(FLock);
    // Returns a copy, so the callback can be run after the lock is released. The mutex is not
    // recursive: a callback run under it would deadlock on its first call to Completed().
    return FOnComplete;
}

void TRequest::SetOnComplete(const TCompleteEvent& value)
{
    std::lock_guard locker(FLock);
    FOnComplete = value;
}

TNotifyEvent TRequest::OnSubmit() const
{
    std::lock_guard locker(FLock);
    return FOnSubmit;
}

void TRequest::SetOnSubmit(const TNotifyEvent& value)
{
    std::lock_guard locker(FLock);
    FOnSubmit = value;
}

TCompleteProc TRequest::CompleteProc() const
{
    std::lock_guard locker(FLock);
    return FCompleteProc;
}

void TRequest::SetCompleteProc(const TCompleteProc& value)
{
    std::lock_guard locker(FLock);
    FCompleteProc = value;
}

bool TRequest::Completed() const
{
    std::lock_guard locker(FLock);
    return FCompleted;
}

QString TRequest::ErrorMsg() const
{
    std::lock_guard locker(FLock);
    return FErrorMsg;
}

const std::type_info* TRequest::ErrorClass() const
{
    std::lock_guard locker(FLock);
    return FErrorClass;
}

void TRequest::NotifyComplete(const Exception* Ex)
{
    // The copy is made outside the lock: it allocates and copies the
    // exception's own data.
    std::exception_ptr copy = Ex ? Ex->Recreate() : std::exception_ptr();
    std::lock_guard locker(FLock);
    if (Ex) {
        FErrorMsg = Ex->Message();
        // The type_info outlives the exception, so keeping its address is sound after Ex is gone.
        FErrorClass = &typeid(*Ex);
        FError = std::move(copy);
    }
    FCompleted = true;
}

// Each pass takes the lock only inside Completed(), never across the sleep, so NotifyComplete can
// get in. With a start of 4294967290 and a current count of 4 the difference is 10, not a huge
// number.
bool TRequest::WaitFor(quint32 ATimeOut)
{
    const quint32 start = Clock().TickCount();
    // Unsigned difference: right across the wrap of the tick counter.
    while (!Completed() && quint32(Clock().TickCount() - start) < ATimeOut)
        Clock().Sleep(10);
    // Read again, so a completion during the last sleep still counts as success.
    return Completed();
}

void TRequest::RaiseIfAvail()
{
    std::exception_ptr error;
    {
        std::lock_guard locker(FLock);
        // The error class doubles as the failure mark: it stays null when the request succeeded.
        if (!FCompleted || !FErrorClass)
            return;
        error = FError;
    }
    // A fresh object per call: several threads may wait for one request.
    std::rethrow_exception(RecreateException(error));
}

// ---- TTransReq -------------------------------------------------------------

std::shared_ptr<ITransReqOwner> TTransReq::Market() const
{
    std::lock_guard locker(FLock);
    return FMarket.lock();
}

void TTransReq::SetMarket(const std::weak_ptr<ITransReqOwner>& value)
{
    std::lock_guard locker(FLock);
    FMarket = value;
}

QString TTransReq::TransRes() const
{
    std::lock_guard locker(FLock);
    return FTransRes;
}

void TTransReq::SetTransRes(const QString& value)
{
    std::lock_guard locker(FLock);
    FTransRes = value;
}

// ---- Owning lists ----------------------------------------------------------

void TPlaceAutoSLBetsReq::AssignPlaceTradingBetsList(TSLBetInfoList AList)
{
    // The records given up are freed here, as the list owns them.
    FPlaceTradingBetsList = std::move(AList);
}

void TAutoSLCancelBetsReq::AssignCancelTradingBetsList(TCancelBetInfoList AList)
{
    // Done without the lock, and it invalidates references into the list that
    // CancelTradingBetsList handed out.
    FCancelTradingBetsList = std::move(AList);
}

// ---- Splitting list operations ---------------------------------------------

QStringList SplitTransReqLines(const QString& lines, int maxLines)
{
    // With 0 the test on the running count would never match, and every line would land in one
    // run.
    maxLines = std::max(maxLines, 1);
    QStringList runs;
    QString run;
    int count = 0;
    // The lines are joined into their run where they stand in the text: a
    // copy of each line first cost an allocation a line.
    ForEachRecordLine(lines, [&](QStringView line) {
        // Trimming serves only this test; the line itself is appended with its spaces intact.
        if (line.trimmed().isEmpty())
            return;
        if (count > 0)
            run.append(QLatin1String("\r\n"));
        run.append(line);
        // With 130 lines and a limit of 60, this closes two full runs and leaves 10 lines for the
        // step after the loop. With 120 lines nothing is left, so no empty run follows.
        if (++count == maxLines) {
            runs.append(std::move(run));
            run = QString();
            count = 0;
        }
    });
    if (count > 0)
        runs.append(std::move(run));
    return runs;
}

// ---------------------------------------------------------------------------
// TPlacePendingBetsReq

void TPlacePendingBetsReq::SetPendingBets(const QList<TPendingBet*>& value)
{
    FPendingBetIds.clear();
    for (const TPendingBet* bet : value) {
        // Null entries are skipped, so the ids can be fewer than the pointers given.
        if (bet)
            FPendingBetIds.append(bet->Id());
    }
}

bool TPlacePendingBetsReq::CarriesPendingBet(const TPendingBet* B) const
{
    // Compares ids, not addresses; null is never carried.
    return B && FPendingBetIds.contains(B->Id());
}

// ---------------------------------------------------------------------------
// TPlacePendingSingleStopLossBetsReq

void TPlacePendingSingleStopLossBetsReq::SetPendingSingleStopLossBets(
    const QList<TPendingSingleStopLossBet*>& value)
{
    // A second call replaces the earlier ids instead of adding to them.
    FPendingSingleStopLossBetIds.clear();
    for (const TPendingSingleStopLossBet* bet : value) {
        if (bet)
            FPendingSingleStopLossBetIds.append(bet->Id());
    }
}

bool TPlacePendingSingleStopLossBetsReq::CarriesPendingSingleStopLoss(const TPendingSingleStopLossBet* B) const
{
    return B && FPendingSingleStopLossBetIds.contains(B->Id());
}
