/*
 * Drives an automated market without a real exchange: it fills in market data, builds encoded bet
 * and report lines, and stands in for the transaction queue. A request given to the fake queue is
 * recorded, then either held or completed on its own thread, which reads the scripted outcome and
 * finishes the request. One mutex guards the queue's lists and settings, and is released before
 * completing requests or joining threads. Drain must run before the queue's data goes away, since
 * the threads use it.
 */
#include "auto_market_fixture.h"

#include <market/trans_queue_holder.h>
#include <model/clock.h>
#include <model/exception.h>
#include <model/record_fields.h>

// ---------------------------------------------------------------------------
// TScriptedAutoMarket

void TScriptedAutoMarket::SetHeader(const QString& status, qint32 inplayDelay, bool turningInplay)
{
    // One write lock spans all three fields, so a reader taking the lock cannot see a half-changed
    // header.
    auto info = MarketInfo().WriteLocked();
    info->SetMarketStatus(status);
    info->SetInplayDelay(inplayDelay);
    info->SetTurningInplay(turningInplay);
}

void TScriptedAutoMarket::SetInplayDelay(qint32 inplayDelay)
{
    MarketInfo().WriteLocked()->SetInplayDelay(inplayDelay);
}

void TScriptedAutoMarket::AddSelection(qint32 selectionId, double handicap, double back, double lay)
{
    auto selection = std::make_unique<TContender>();
    selection->SetContenderId(selectionId);
    selection->SetHandicap(handicap);
    // A price of zero or less leaves that side without an offer; otherwise the size is 100.
    if (back > 0)
        selection->SetBackAmount(back, 100);
    if (lay > 0)
        selection->SetLayAmount(lay, 100);
    Selections().WriteLocked()->push_back(std::move(selection));
}

void TScriptedAutoMarket::SetLastPriceMatched(qint32 selectionId, double price, double handicap)
{
    auto selections = Selections().WriteLocked();
    // An unknown pair of selection and handicap changes nothing.
    if (TContender* selection = FindContender(*selections, selectionId, handicap))
        selection->SetLastPriceMatched(price);
}

void TScriptedAutoMarket::PushBets(const QStringList& matchedLines, const QStringList& unmatchedLines)
{
    PushSimBets(JoinRecordLines(matchedLines), JoinRecordLines(unmatchedLines));
}

void TScriptedAutoMarket::AfterRefreshBets(TObject* sender, const Exception* error)
{
    // Counted before the base class runs, so refreshes that carry an error or make it throw are
    // included.
    FBetsHookCount.fetch_add(1);
    TAutoMarket::AfterRefreshBets(sender, error);
}

QString UnmatchedLine(const QString& betId, qint64 selectionId, TBidType side, double price, double size,
                      double handicap, TBetCategory category, TBetPersistence persistence)
{
    TBetLine line;
    line.BetId = betId;
    line.SelectionId = selectionId;
    line.Price = price;
    line.Size = size;
    line.Side = side;
    line.Handicap = handicap;
    line.Category = category;
    line.Persistence = persistence;
    // A fixed time, noon of day 45000, so equal arguments give equal lines.
    line.PlacedDate = 45000.5;
    return EncodeBetLine(line);
}

QString PlaceLine(qint64 selectionId, TBidType side, TBetPersistence persistence, double price, double stake,
                  double handicap)
{
    return EncodePlaceInstruction(selectionId, side, persistence, price, stake, handicap, bcE, 0);
}

QString ReplaceLine(const QString& betId, double currentPrice, double newPrice)
{
    TReplaceInstruction value;
    value.BetId = betId;
    // Selection 11 and stake 5 are fixed, matching the default stake of PlaceLine; only the id and
    // prices vary.
    value.SelectionId = 11;
    value.Stake = 5;
    value.CurrentPrice = currentPrice;
    value.NewPrice = newPrice;
    return EncodeReplaceInstruction(value);
}

QString CancelLines(int count)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines.append(EncodeCancelInstruction(QString::number(i), 11, btBack, 0, 2.0, 5, 0));
    return JoinRecordLines(lines);
}

QString PlaceReport(const QString& betId, TBidType side, double price, double size, qint64 selectionId)
{
    TPlaceReport report;
    report.BetId = betId;
    report.SelectionId = selectionId;
    report.Side = side;
    report.Price = price;
    report.Size = size;
    return EncodePlaceReport(report);
}

QString CancelReport(const QString& betId, bool success, double sizeCancelled, TBidType side,
                     const QString& errorCode)
{
    TCancelReport report;
    report.BetId = betId;
    report.Success = success;
    report.ErrorCode = errorCode;
    report.Price = 2.0;
    report.SizeCancelled = sizeCancelled;
    report.Side = side;
    return EncodeCancelReport(report);
}

QString MatchedLine(const QString& betId, TBidType side, double price, double size, const QString& matchId,
                    qint64 selectionId)
{
    TBetLine line;
    line.BetId = betId;
    line.SelectionId = selectionId;
    line.Price = price;
    line.Size = size;
    line.Side = side;
    line.PlacedDate = 45000.5;
    line.MatchedDate = 45000.5;
    // Tells portions of one bet apart, as several matched lines may share a bet id.
    line.MatchId = matchId;
    return EncodeBetLine(line);
}

// ---------------------------------------------------------------------------
// TFakeTransQueue

TFakeTransQueue::~TFakeTransQueue()
{
    // Held requests have no thread yet, so they are completed here. They are swapped out first
    // because completion must not run under FLock: a callback that used the queue would block on
    // it.
    std::deque<IRequestPtr> held;
    {
        std::lock_guard lock(FLock);
        held.swap(FHeld);
    }
    const Exception error(QStringLiteral("Queue has been terminated."));
    for (const IRequestPtr& request : held)
        CompleteTransReq(request, &error);
    Drain();
}

void TFakeTransQueue::AddReqToQueue(const IRequestPtr& ATransReq)
{
    std::lock_guard lock(FLock);
    // Refusal comes before recording, so a refused request appears in neither Requests nor Count.
    if (FRefuse)
        throw Exception(QStringLiteral("Queue has been terminated."));
    FRequests.push_back(ATransReq);
    ATransReq->SetProcessedTime(Clock().Now());
    if (FHold) {
        FHeld.push_back(ATransReq);
        return;
    }
    // The lambda copies the pointer, keeping the request alive until its thread has finished.
    FThreads.emplace_back([this, ATransReq] { Complete(ATransReq); });
}

void TFakeTransQueue::Complete(const IRequestPtr& request)
{
    QString result;
    QString error;
    // Script is read and run without the lock, so set it before requests start. The fixed outcome
    // is read at completion: a SetError made after queuing still applies to a held request.
    if (Script) {
        std::tie(result, error) = Script(request);
    } else {
        std::lock_guard lock(FLock);
        result = FResult;
        error = FError;
    }
    const auto trans = std::dynamic_pointer_cast<ITransReq>(request);
    if (!error.isEmpty()) {
        const Exception ex(error);
        // Requests that are not ITransReq have no result text. For the others it is set before
        // completion, so whoever is woken finds it in place.
        if (trans)
            trans->SetTransRes(QString());
        CompleteTransReq(request, &ex);
    } else {
        if (trans)
            trans->SetTransRes(result);
        CompleteTransReq(request, nullptr);
    }
    FCompleted.fetch_add(1);
}

void TFakeTransQueue::SetResult(const QString& transRes)
{
    std::lock_guard lock(FLock);
    FResult = transRes;
    // A non-empty error wins over the result, so an earlier one has to be cleared.
    FError.clear();
}

void TFakeTransQueue::SetError(const QString& message)
{
    std::lock_guard lock(FLock);
    FError = message;
}

void TFakeTransQueue::SetHold(bool hold)
{
    std::lock_guard lock(FLock);
    // Turning holding off affects later requests only; those already held still need Release.
    FHold = hold;
}

void TFakeTransQueue::SetRefuse(bool refuse)
{
    std::lock_guard lock(FLock);
    FRefuse = refuse;
}

void TFakeTransQueue::Release(int count)
{
    std::lock_guard lock(FLock);
    // With three held, a count of 2 starts two and leaves the newest. A negative count is never
    // decremented, so the loop runs until nothing is held. Threads start oldest first but may
    // finish in another order.
    while (!FHeld.empty() && count != 0) {
        IRequestPtr request = FHeld.front();
        FHeld.pop_front();
        FThreads.emplace_back([this, request] { Complete(request); });
        if (count > 0)
            --count;
    }
}

std::vector<IRequestPtr> TFakeTransQueue::Requests() const
{
    std::lock_guard lock(FLock);
    return FRequests;
}

int TFakeTransQueue::Count() const
{
    std::lock_guard lock(FLock);
    return static_cast<int>(FRequests.size());
}

void TFakeTransQueue::Drain()
{
    // Joining under FLock would deadlock, since Complete may need the lock. Threads started
    // meanwhile land in the emptied list and wait for the next Drain.
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(FLock);
        threads.swap(FThreads);
    }
    for (std::thread& thread : threads)
        thread.join();
}

TScopedFakeQueue::TScopedFakeQueue()
{
    SetTransQueueOverride(FQueue);
}

TScopedFakeQueue::~TScopedFakeQueue()
{
    // The override is lifted before draining, so new requests stop arriving here while the last
    // threads are joined.
    SetTransQueueOverride(nullptr);
    FQueue->Drain();
}

// ---------------------------------------------------------------------------
// TMessageListener

void TMessageListener::HandleAsyncMessageDlg(TBaseMarketNotifier*, const QString& msg, TMsgDlgType,
                                             TMsgDlgButtons)
{
    Messages.append(msg);
}

void TMessageListener::HandleTransListChange(TBaseMarketNotifier*, TListChange)
{
    ++TransListChanges;
}
