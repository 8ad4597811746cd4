/*
 * Plays the exchange for the queue tests: sessions made by the installed creator pass their bet
 * operations to BetCall, which records them, can hold them back and gives the chosen answer.
 * Session threads and the test thread meet at one mutex and one condition variable, through which
 * tests both steer the operations and wait for them. The other end of a request is watched by
 * TCompletionProbe, whose handlers write into a shared record, and by TTestTransReqOwner, which
 * lists requests until told to drop them. A probe has to be attached before its request is queued,
 * or it may miss the completion.
 */
#include "trans_queue_fixture.h"

#include <exchange/bf_api_exception.h>
#include <model/bet_records.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

// ---- TQueueTestExchange ----------------------------------------------------

TQueueTestExchange::TQueueTestExchange(const QString& token)
{
    SetGlobalSessionToken(token);
    // The list holds weak pointers, so it keeps no session alive and a test can tell from
    // expired() that the queue has let one go.
    SetSessionAPICreator([this] {
        auto session = std::make_shared<TQueueTestAPI>(*this);
        std::lock_guard<std::mutex> lock(FLock);
        FSessions.push_back(session);
        return session;
    });
}

TQueueTestExchange::~TQueueTestExchange()
{
    // The creator captures this object, so it is withdrawn before the members are destroyed.
    // Ending the blocking wakes operations still held in BetCall.
    SetSessionAPICreator({});
    ClearGlobalSessionToken();
    SetBlocking(false);
}

void TQueueTestExchange::SetAnswer(TQueueAnswer answer)
{
    std::lock_guard<std::mutex> lock(FLock);
    FAnswer = answer;
}

void TQueueTestExchange::SetBlocking(bool blocking)
{
    {
        std::lock_guard<std::mutex> lock(FLock);
        FBlocking = blocking;
    }
    FChanged.notify_all();
}

void TQueueTestExchange::Release(int count)
{
    {
        std::lock_guard<std::mutex> lock(FLock);
        // Permits add up: Release(9) with one operation waiting leaves eight for later ones.
        FPermits += count;
    }
    // Operations and waiting tests sleep on the same variable. Waking just one sleeper could pick
    // a test whose condition does not hold yet and leave the operation asleep.
    FChanged.notify_all();
}

std::vector<TQueueBetCall> TQueueTestExchange::Calls() const
{
    // The copy is made under the lock, so a test can walk through it while sessions add further
    // calls.
    std::lock_guard<std::mutex> lock(FLock);
    return FCalls;
}

std::vector<TQueueBetCall> TQueueTestExchange::Finished() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FFinished;
}

int TQueueTestExchange::InFlight() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FInFlight;
}

bool TQueueTestExchange::WaitForCalls(size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(FLock);
    // The list never shrinks, so calls that came before the wait count too. On time-out the result
    // is whether the count is reached at that moment.
    return FChanged.wait_for(lock, timeout, [&] { return FCalls.size() >= count; });
}

bool TQueueTestExchange::WaitForInFlight(int count, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(FLock);
    // This number falls again when operations return, so a short operation can pass unseen unless
    // blocking holds it.
    return FChanged.wait_for(lock, timeout, [&] { return FInFlight >= count; });
}

bool TQueueTestExchange::WaitForFinished(size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(FLock);
    return FChanged.wait_for(lock, timeout, [&] { return FFinished.size() >= count; });
}

std::vector<std::weak_ptr<TExchangeAPI>> TQueueTestExchange::Sessions() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FSessions;
}

int TQueueTestExchange::SessionsMade() const
{
    std::lock_guard<std::mutex> lock(FLock);
    // Entries of freed sessions stay in the list, so this is the number ever made, not the number
    // alive.
    return static_cast<int>(FSessions.size());
}

bool TQueueTestExchange::BetCall(TQueueBetCall call, QString& result)
{
    TQueueAnswer answer;
    {
        std::unique_lock<std::mutex> lock(FLock);
        // The call is listed and counted in flight under one lock, so a test woken by either wait
        // sees both.
        FCalls.push_back(call);
        ++FInFlight;
        FChanged.notify_all();
        // With blocking on and no permits the thread sleeps here and gives up the lock. After
        // Release(1) one sleeper passes and uses the permit; the others find 0 and sleep on.
        FChanged.wait(lock, [&] { return !FBlocking || FPermits > 0; });
        // Once blocking has ended, operations pass without using up permits.
        if (FBlocking)
            --FPermits;
        --FInFlight;
        FFinished.push_back(call);
        // The answer is read on the way out, so SetAnswer also affects operations that are still
        // held back.
        answer = FAnswer;
    }
    FChanged.notify_all();
    switch (answer) {
    case TQueueAnswer::Succeed:
        // A cancel of line L gives "CancelBets|L", which lets a test match a result to its
        // request.
        result = call.Method + QLatin1Char('|') + call.Lines;
        return true;
    // The result stays untouched, so the caller keeps whatever text it had.
    case TQueueAnswer::ReturnFalse:
        return false;
    case TQueueAnswer::RaiseExchangeError:
        // Thrown after the lock is released and the call is listed as finished, so failing
        // operations count in Finished() too.
        throw EBFAPIException(QStringLiteral("MARKET_SUSPENDED:the market is suspended"));
    case TQueueAnswer::RaiseStdError:
        throw std::runtime_error("out of sockets");
    }
    return false;
}

// ---- TQueueTestAPI ---------------------------------------------------------

bool TQueueTestAPI::CancelBets(int AExchangeId, int AMarketId, bool AInSimulation,
                               const QString& BetIds, const QString& AUnmatchedBets,
                               const QString& AMatchedBets, QString& ACancelBetsRes)
{
    // Held until BetCall returns, which includes the time the operation is blocked.
    TExchangeAPILock lock(*this);
    return FExchange.BetCall({QStringLiteral("CancelBets"), AExchangeId, AMarketId, AInSimulation,
                              BetIds, AUnmatchedBets, AMatchedBets, -1, this},
                             ACancelBetsRes);
}

bool TQueueTestAPI::PlaceBets(int AExchangeId, int AMarketId, bool AInSimulation,
                              const QString& Bets, const QString& AUnmatchedBets,
                              const QString& AMatchedBets, int InplayDelay,
                              QString& APlaceBetsRes, const QString& /*ACustomerRef*/)
{
    TExchangeAPILock lock(*this);
    // The fields are filled by position, so their order must match TQueueBetCall. The customer
    // reference is not recorded.
    return FExchange.BetCall({QStringLiteral("PlaceBets"), AExchangeId, AMarketId, AInSimulation,
                              Bets, AUnmatchedBets, AMatchedBets, InplayDelay, this},
                             APlaceBetsRes);
}

bool TQueueTestAPI::ChangeBPs(int AExchangeId, int AMarketId, bool AInSimulation,
                              const QString& Instructions, QString& InstructionResults)
{
    TExchangeAPILock lock(*this);
    // This operation has no bet texts and no in-play delay, hence the empty strings and -1.
    return FExchange.BetCall({QStringLiteral("ChangeBPs"), AExchangeId, AMarketId, AInSimulation,
                              Instructions, QString(), QString(), -1, this},
                             InstructionResults);
}

bool TQueueTestAPI::ReplaceBets(int AExchangeId, int AMarketId, bool AInSimulation,
                                int AInplayDelay, const QString& AReplaceBetsReq,
                                QString& AReplaceBetsRes)
{
    TExchangeAPILock lock(*this);
    // The delay comes before the request text in the parameters but near the end of the record.
    return FExchange.BetCall({QStringLiteral("ReplaceBets"), AExchangeId, AMarketId,
                              AInSimulation, AReplaceBetsReq, QString(), QString(), AInplayDelay,
                              this},
                             AReplaceBetsRes);
}

// ---- TTestTransReqOwner ----------------------------------------------------

void TTestTransReqOwner::RemoveTransReq(const ITransReqPtr& ATransReq)
{
    std::lock_guard<std::mutex> lock(FLock);
    // Counts the calls, even one for a request that is not listed.
    ++FRemoveCount;
    std::erase(FInProcess, ATransReq);
}

int TTestTransReqOwner::InProcessCount() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return static_cast<int>(FInProcess.size());
}

int TTestTransReqOwner::RemoveCount() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FRemoveCount;
}

// ---- TCompletionProbe ------------------------------------------------------

void TCompletionProbe::Attach(const IRequestPtr& request,
                              const std::shared_ptr<TTestTransReqOwner>& owner)
{
    // The owner lists the request and the request holds these handlers, so a strong pointer to the
    // owner would close a cycle and keep both alive.
    std::weak_ptr<TShared> weakShared = FShared;
    std::weak_ptr<TTestTransReqOwner> weakOwner = owner;
    request->SetOnComplete([weakShared, weakOwner](const IRequestPtr& sender, const Exception* ex) {
        const auto shared = weakShared.lock();
        if (!shared)
            return;
        // The owner's lock is taken inside the probe's lock; the owner's methods never take them
        // the other way round.
        const auto market = weakOwner.lock();
        std::lock_guard<std::mutex> lock(shared->Lock);
        TCompletionRecord& record = shared->Record;
        ++record.OnCompleteCount;
        record.Order.push_back(QStringLiteral("OnComplete"));
        record.Failed = ex != nullptr;
        record.ErrorMessage = ex ? ex->Message() : QString();
        record.ErrorClassName = ex ? ex->ClassName() : QString();
        record.CompletedInCallback = sender->Completed();
        record.InProcessDuringCallback = market ? market->InProcessCount() : -1;
    });
    request->SetCompleteProc([weakShared](const IRequestPtr&, const Exception*) {
        const auto shared = weakShared.lock();
        if (!shared)
            return;
        {
            std::lock_guard<std::mutex> lock(shared->Lock);
            ++shared->Record.CompleteProcCount;
            shared->Record.Order.push_back(QStringLiteral("CompleteProc"));
        }
        // Only CompleteProc signals, so a woken test also finds what OnComplete recorded before
        // it. The local strong pointer keeps the condition variable alive if the probe is
        // destroyed meanwhile.
        shared->Changed.notify_all();
    });
}

TCompletionRecord TCompletionProbe::Record() const
{
    std::lock_guard<std::mutex> lock(FShared->Lock);
    return FShared->Record;
}

bool TCompletionProbe::WaitForCompletion(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(FShared->Lock);
    // The count never falls, so a completion before the wait is seen, and a time-out of 0 ms asks
    // whether it has already happened.
    return FShared->Changed.wait_for(lock, timeout,
                                     [&] { return FShared->Record.CompleteProcCount > 0; });
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        // The condition gets a last check after the deadline, since it may have come true during
        // the sleep. It is called without a lock and must do its own locking.
        if (std::chrono::steady_clock::now() > deadline)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// ---- Lines -----------------------------------------------------------------

QString TestPlaceLine(double stake, double price)
{
    // The encoder takes the price before the stake, the reverse of the parameters here.
    return EncodePlaceInstruction(47972, btBack, bpNone, price, stake, 0, bcE, 0);
}

QString TestCancelLine(int betId)
{
    return EncodeCancelInstruction(QString::number(betId), 47972, btBack, 0, 2.5, 5, 0);
}

QString TestReplaceLine(int betId)
{
    TReplaceInstruction value;
    value.BetId = QString::number(betId);
    value.SelectionId = 47972;
    value.Stake = 5;
    value.CurrentPrice = 2.5;
    value.NewPrice = 2.6;
    value.Persistence = bpNone;
    return EncodeReplaceInstruction(value);
}

QString TestUpdateLine(int betId)
{
    return EncodeUpdateInstruction(QString::number(betId), 47972, btBack, 0, 2.5, 5, bpNone,
                                   bpIP);
}
