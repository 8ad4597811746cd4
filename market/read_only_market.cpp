/*
 * Refreshes one exchange market, on worker threads or from data pushed in by a caller. An
 * asynchronous refresh raises a counter and runs a step that takes the client under its read lock,
 * times the call and applies the answer; a completion then runs the hooks, notifies the listeners
 * and lowers the counter. Pushed data goes through apply, hooks and notification without a client,
 * and its failures are raised to the caller. The client is replaced on the write side of its lock,
 * while smaller locks guard the call times, the initialisation error and the last bets texts.
 */
#include <market/read_only_market.h>

#include <market/market_helpers.h>
#include <market/virtual_prices.h>

#include <exchange/exchange_api.h>
#include <model/account_currency.h>
#include <model/betting_math.h>
#include <model/clock.h>
#include <model/exception.h>
#include <model/main_thread_notify.h>

#include <QDebug>

#include <algorithm>
#include <utility>

namespace {

// An exception_ptr whose object is one of ours: any other std::exception
// becomes an Exception with its text, so hooks and listeners always see a
// class and a message.
std::exception_ptr OwnException(const std::exception_ptr& error)
{
    // A null error means success and stays null.
    if (!error || ExceptionObject(error))
        return error;
    return RecreateException(error);
}

void LogFailure(const QString& what, const std::exception_ptr& error)
{
    qWarning().noquote() << what << ExceptionMessage(error);
}

} // namespace

// Holds the exchange client's read side for a scope.
class TReadOnlyMarket::TAPIReadGuard {
public:
    explicit TAPIReadGuard(TReadOnlyMarket& market)
        : FMarket(market)
    {
        // If this raises, the destructor does not run, so EndReadAPI is never called without a
        // matching entry.
        FMarket.BeginReadAPI();
    }
    ~TAPIReadGuard() { FMarket.EndReadAPI(); }
    // A copy would leave the lock twice for one entry.
    TAPIReadGuard(const TAPIReadGuard&) = delete;
    TAPIReadGuard& operator=(const TAPIReadGuard&) = delete;

private:
    TReadOnlyMarket& FMarket;
};

// ---------------------------------------------------------------------------
// Creation and properties

TReadOnlyMarket::TReadOnlyMarket(qint32 aExchangeId, qint32 aMarketId)
    : FExchangeId(aExchangeId)
    , FMarketId(aMarketId)
{
}

// Queued notifications hold weak references and running refreshes strong
// ones: by now nothing can reach this object any more.
TReadOnlyMarket::~TReadOnlyMarket() = default;

// Raises when no shared pointer owns the market, which is also the case inside its constructor.
// Refreshes need the strong reference to keep the market alive on the worker.
std::shared_ptr<TReadOnlyMarket> TReadOnlyMarket::SharedSelf()
{
    try {
        return std::static_pointer_cast<TReadOnlyMarket>(shared_from_this());
    } catch (const std::bad_weak_ptr&) {
        throw Exception(QStringLiteral("A market must be owned by a std::shared_ptr"));
    }
}

QString TReadOnlyMarket::EventLogMarketName()
{
    return GetMarketFullName(this);
}

QString TReadOnlyMarket::MarketIdText() const
{
    // Exchange 1 and market 2345 give "1.2345".
    return QStringLiteral("%1.%2").arg(FExchangeId).arg(FMarketId);
}

// The copy is made under the read lock and keeps the client alive for the caller even if SetBFAPI
// replaces it right afterwards. Null when no client is set.
std::shared_ptr<TExchangeAPI> TReadOnlyMarket::BFAPI()
{
    TAPIReadGuard guard(*this);
    return FBFAPI;
}

void TReadOnlyMarket::SetBFAPI(const std::shared_ptr<TExchangeAPI>& value)
{
    std::shared_ptr<TExchangeAPI> previous;
    // Waits for the guarded reads to end, so a worker step keeps one client for the whole of its
    // call.
    BeginWriteAPI();
    previous = std::exchange(FBFAPI, value);
    EndWriteAPI();
    // The previous client may go with `previous`, outside the lock.
    previous.reset();
    // Runs with the lock released, so the hook may itself read the client through BFAPI.
    AfterBFAPIChange();
}

void TReadOnlyMarket::SetInitialized(bool value)
{
    // The flag and the error change under one lock. Otherwise SetInitErrorIfUninitialised could
    // test the flag, lose the race and leave an error on a market that has just been initialised.
    std::lock_guard lock(FInitErrorLock);
    if (value)
        FInitError.clear();
    FInitialized.store(value);
}

QString TReadOnlyMarket::InitError() const
{
    std::lock_guard lock(FInitErrorLock);
    return FInitError;
}

void TReadOnlyMarket::SetInitError(const QString& value)
{
    std::lock_guard lock(FInitErrorLock);
    FInitError = value;
}

// With keepEarlier the first non-empty error stays: "A" followed by "B" leaves "A". Without it the
// later text replaces the earlier one.
void TReadOnlyMarket::SetInitErrorIfUninitialised(const QString& value, bool keepEarlier)
{
    std::lock_guard lock(FInitErrorLock);
    if (!FInitialized.load() && !(keepEarlier && !FInitError.isEmpty()))
        FInitError = value;
}

// 1 is a request made by AsyncRefreshBets, which stands until ResetForceRefreshBets puts back 0.
bool TReadOnlyMarket::ForceRefreshBets() const
{
    return FForceRefreshBets.load() == 1;
}

void TReadOnlyMarket::StampLastRefresh()
{
    FLastRefresh.store(Clock().Now());
}

void TReadOnlyMarket::StampBetsRead(TDateTime readStart)
{
    // Reads may end out of order: the stamp only moves on.
    TDateTime stamp = FBetsReadStart.load();
    // A failed exchange loads the current value into `stamp`, and the test is then repeated
    // against it. If reads started at 11 and 12 and the later one stores first, the earlier finds
    // 11 > 12 false and leaves 12 in place.
    while (readStart > stamp && !FBetsReadStart.compare_exchange_weak(stamp, readStart)) {
    }
}

// ---------------------------------------------------------------------------
// The exchange client's lock

void TReadOnlyMarket::BeginReadAPI()
{
    FMREW.BeginRead();
}

void TReadOnlyMarket::EndReadAPI()
{
    FMREW.EndRead();
}

void TReadOnlyMarket::BeginWriteAPI()
{
    {
        // Counted before the wait, so TryBeginReadAPI already refuses while this writer is still
        // waiting for readers to leave.
        std::lock_guard lock(FWriteCounterLock);
        ++FWriteCounter;
    }
    try {
        FMREW.BeginWrite();
    } catch (...) {
        // The lock was not entered, so the count is taken back; otherwise TryBeginReadAPI would
        // refuse from now on.
        std::lock_guard lock(FWriteCounterLock);
        --FWriteCounter;
        throw;
    }
}

void TReadOnlyMarket::EndWriteAPI()
{
    // The lock is left before the count drops. In the other order TryBeginReadAPI could see 0 and
    // then wait for this writer.
    FMREW.EndWrite();
    std::lock_guard lock(FWriteCounterLock);
    --FWriteCounter;
}

// Enters the read side only when that needs no waiting. After true the caller owes one EndReadAPI;
// after false nothing was entered and `api` is unchanged.
bool TReadOnlyMarket::TryBeginReadAPI(std::shared_ptr<TExchangeAPI>& api)
{
    // Held across the entry below, so no writer can count itself in between the test and
    // BeginRead.
    std::lock_guard lock(FWriteCounterLock);
    if (FWriteCounter != 0)
        return false;
    // Nobody writes or waits to write, so this entry does not wait.
    FMREW.BeginRead();
    api = FBFAPI;
    return true;
}

// Counts the writers that are waiting as well as the one inside.
int TReadOnlyMarket::WriteCounter() const
{
    std::lock_guard lock(FWriteCounterLock);
    return FWriteCounter;
}

// ---------------------------------------------------------------------------
// Call times

void TReadOnlyMarket::SetAPICallTime(const QString& aMethod, TDateTime aStartTime, TDateTime aEndTime)
{
    std::lock_guard lock(FAPICallCritSec);
    // Only the latest call of each method is kept; an insert replaces the earlier times.
    FAPICallTimes.insert(aMethod, TTimeData{aStartTime, aEndTime});
}

void TReadOnlyMarket::GetAPICallTime(const QString& aMethod, TDateTime& aStartTime,
                                     TDateTime& aEndTime) const
{
    std::lock_guard lock(FAPICallCritSec);
    const auto it = FAPICallTimes.constFind(aMethod);
    if (it == FAPICallTimes.cend()) {
        // Zero times tell the caller that the method has not been called yet.
        aStartTime = 0;
        aEndTime = 0;
        return;
    }
    aStartTime = it->StartTime;
    aEndTime = it->EndTime;
}

// The latest end over all methods, or 0 before the first call.
TDateTime TReadOnlyMarket::GetLastAPICallTime() const
{
    std::lock_guard lock(FAPICallCritSec);
    TDateTime latest = 0;
    for (const TTimeData& times : FAPICallTimes)
        latest = std::max(latest, times.EndTime);
    return latest;
}

// Records the times of a call that raises or gives no answer too, so they tell when the exchange
// was last asked and not when data last arrived.
template <typename Call>
bool TReadOnlyMarket::TimedCall(const QString& aMethod, Call&& call)
{
    const TDateTime start = Clock().Now();
    bool answered = false;
    try {
        answered = call();
    } catch (...) {
        SetAPICallTime(aMethod, start, Clock().Now());
        throw;
    }
    SetAPICallTime(aMethod, start, Clock().Now());
    return answered;
}

// ---------------------------------------------------------------------------
// Hooks

void TReadOnlyMarket::AfterRefreshBets(TObject*, const Exception*) {}

void TReadOnlyMarket::AfterRefreshMarket(TObject*, const Exception*)
{
    // Runs after a failed refresh as well, so the runners' refresh mark is cleared whichever way
    // the refresh ended.
    std::lock_guard lock(FRunnersRefreshLock);
    FLastRunnersRefreshTime = Clock().Now();
    FInRunnersRefresh = false;
}

// The error is not looked at: the race distance is updated after a failed price refresh too, and
// the same holds for the hybrid and complete hooks.
void TReadOnlyMarket::AfterRefreshMarketPricesStandard(TObject*, const Exception*)
{
    UpdateRaceDistance();
}

void TReadOnlyMarket::AfterRefreshMarketPricesHybrid(TObject*, const Exception*)
{
    UpdateRaceDistance();
}

void TReadOnlyMarket::AfterRefreshMarketPricesComplete(TObject*, const Exception*)
{
    UpdateRaceDistance();
}

void TReadOnlyMarket::AfterBFAPIChange() {}

// Before the market is initialised a version change starts nothing.
void TReadOnlyMarket::HandleMarketVersionChange()
{
    if (Initialized())
        AsyncRefreshMarket();
}

// ---------------------------------------------------------------------------
// The completion shared by every refresh

const char* TReadOnlyMarket::RefreshKindName(TRefreshKind kind)
{
    switch (kind) {
    case rkMarket:
        return "market";
    case rkMarketPricesStandard:
        return "standard prices";
    case rkMarketPricesHybrid:
        return "hybrid prices";
    case rkMarketPricesComplete:
        return "complete prices";
    case rkBets:
        break;
    }
    return "bets";
}

// A price refresh also brings bets, so its own hook is followed by AfterRefreshBets. Returns null
// when every hook succeeded.
std::exception_ptr TReadOnlyMarket::RunHooks(TRefreshKind kind, TObject* sender, const Exception* error)
{
    // Each hook in its own protected block: one that fails neither stops the
    // next nor the notification. Every failure is logged; the first is
    // handed back for the pushed paths to raise.
    std::exception_ptr first;
    const auto protect = [&](const char* hookName, auto&& hook) {
        try {
            hook();
        } catch (...) {
            const std::exception_ptr failure = std::current_exception();
            LogFailure(QStringLiteral("Market %1: %2 after the %3 refresh failed:")
                           .arg(MarketIdText(), QLatin1String(hookName), QLatin1String(RefreshKindName(kind))),
                       failure);
            if (!first)
                first = failure;
        }
    };
    switch (kind) {
    case rkMarket:
        protect("AfterRefreshMarket", [&] { AfterRefreshMarket(sender, error); });
        break;
    case rkMarketPricesStandard:
        protect("AfterRefreshMarketPricesStandard", [&] { AfterRefreshMarketPricesStandard(sender, error); });
        // Only the standard refresh can leave the bets hook out; hybrid and complete refreshes run
        // it unconditionally.
        if (!NoRefreshBetsPerformedCall())
            protect("AfterRefreshBets", [&] { AfterRefreshBets(sender, error); });
        break;
    case rkMarketPricesHybrid:
        protect("AfterRefreshMarketPricesHybrid", [&] { AfterRefreshMarketPricesHybrid(sender, error); });
        protect("AfterRefreshBets", [&] { AfterRefreshBets(sender, error); });
        break;
    case rkMarketPricesComplete:
        protect("AfterRefreshMarketPricesComplete", [&] { AfterRefreshMarketPricesComplete(sender, error); });
        protect("AfterRefreshBets", [&] { AfterRefreshBets(sender, error); });
        break;
    case rkBets:
        protect("AfterRefreshBets", [&] { AfterRefreshBets(sender, error); });
        break;
    }
    return first;
}

// Calls one notification for each kind. A price refresh does not call NotifyRefreshBets here, even
// though RunHooks has run the bets hook for it.
void TReadOnlyMarket::Notify(TRefreshKind kind, const std::exception_ptr& error)
{
    switch (kind) {
    case rkMarket:
        NotifyRefreshMarket(error);
        break;
    case rkMarketPricesStandard:
        NotifyRefreshMarketPricesStandard(error);
        break;
    case rkMarketPricesHybrid:
        NotifyRefreshMarketPricesHybrid(error);
        break;
    case rkMarketPricesComplete:
        NotifyRefreshMarketPricesComplete(error);
        break;
    case rkBets:
        NotifyRefreshBets(error);
        break;
    }
}

// The last stage of each refresh begun by StartRefresh. It lets nothing escape, because the
// counter must drop whatever the hooks or listeners do.
void TReadOnlyMarket::CompleteAsyncRefresh(TRefreshKind kind, const Exception* error) noexcept
{
    try {
        // The listeners get their own copy of the error, independent of the lifetime of the object
        // passed in.
        const std::exception_ptr errorCopy = error ? error->Recreate() : nullptr;
        // A hook's failure ends with its log line: the refresh itself is
        // reported below.
        RunHooks(kind, this, error);
        try {
            Notify(kind, errorCopy);
        } catch (...) {
            LogFailure(QStringLiteral("Market %1: the %2 refresh could not be notified:")
                           .arg(MarketIdText(), QLatin1String(RefreshKindName(kind))),
                       std::current_exception());
        }
    } catch (...) {
        LogFailure(QStringLiteral("Market %1: the completion of a refresh failed:").arg(MarketIdText()),
                   std::current_exception());
    }
    // Pairs with the increment in StartRefresh and comes last, so the refresh counts as running
    // until its hooks and notification are done.
    DecAsyncCounter();
}

// With an error, hooks and listeners hear of it and whatever they raise is dropped, since the
// caller rethrows the original. Without one, the first hook failure is raised from here.
void TReadOnlyMarket::CompletePushedRefresh(TRefreshKind kind, const std::exception_ptr& error)
{
    const std::exception_ptr ownError = OwnException(error);
    if (ownError) {
        try {
            RunHooks(kind, this, ExceptionObject(ownError));
            Notify(kind, ownError);
        } catch (...) {
            // The caller raises the refresh's own error.
        }
        return;
    }
    const std::exception_ptr hookError = RunHooks(kind, this, nullptr);
    // Listeners are told before a hook's failure is raised, because the data has already been
    // applied.
    Notify(kind, nullptr);
    if (hookError)
        std::rethrow_exception(hookError);
}

// The bets counterpart of CompletePushedRefresh, with a null sender. It raises a hook's failure
// even when it was given an error, so a caller with its own error to report must catch it.
void TReadOnlyMarket::FinishRefreshBets(const std::exception_ptr& error)
{
    const std::exception_ptr ownError = OwnException(error);
    std::exception_ptr hookError;
    try {
        AfterRefreshBets(nullptr, ExceptionObject(ownError));
    } catch (...) {
        hookError = std::current_exception();
        LogFailure(QStringLiteral("Market %1: AfterRefreshBets after the bets refresh failed:").arg(MarketIdText()),
                   hookError);
    }
    NotifyRefreshBets(ownError);
    if (hookError)
        std::rethrow_exception(hookError);
}

// ---------------------------------------------------------------------------
// Asynchronous refreshes

void TReadOnlyMarket::StartRefresh(TRefreshKind kind, void (TReadOnlyMarket::*step)())
{
    // Both events hold the market: it lives until the completion has run,
    // whoever else lets go of it meanwhile.
    const std::shared_ptr<TReadOnlyMarket> self = SharedSelf();
    // Raised before the task is handed over; a quick worker could otherwise complete and lower the
    // counter first.
    IncAsyncCounter();
    try {
        ExecInWorkerThreadThenComplete(
            self,
            [self, step](TObject*) {
                // Standard exceptions pass unchanged; anything else is turned into an Exception so
                // that the completion gets an error object with a message.
                try {
                    (self.get()->*step)();
                } catch (const std::exception&) {
                    throw;
                } catch (...) {
                    // The completion must run whatever was raised.
                    throw Exception(QStringLiteral("Unknown exception"));
                }
            },
            [self, kind](TObject*, const Exception* ex) { self->CompleteAsyncRefresh(kind, ex); });
    } catch (...) {
        // The start failed and no completion will follow, so the count is taken back here.
        DecAsyncCounter();
        throw;
    }
}

void TReadOnlyMarket::AsyncRefreshMarket()
{
    StartRefresh(rkMarket, &TReadOnlyMarket::DoRefreshMarket);
}

void TReadOnlyMarket::AsyncRefreshMarketPricesStandard(int aBestPricesDepth)
{
    // The step takes no arguments and reads the depth from this member on the worker. A second
    // call made before that read changes the depth for both refreshes.
    FBestPricesDepth.store(aBestPricesDepth);
    StartRefresh(rkMarketPricesStandard, &TReadOnlyMarket::DoRefreshMarketPricesStandard);
}

void TReadOnlyMarket::AsyncRefreshMarketPricesComplete()
{
    StartRefresh(rkMarketPricesComplete, &TReadOnlyMarket::DoRefreshMarketPricesComplete);
}

void TReadOnlyMarket::AsyncRefreshMarketPricesHybrid()
{
    StartRefresh(rkMarketPricesHybrid, &TReadOnlyMarket::DoRefreshMarketPricesHybrid);
}

void TReadOnlyMarket::AsyncRefreshBetsInternal()
{
    StartRefresh(rkBets, &TReadOnlyMarket::DoRefreshBets);
}

// Starts no work itself: it only leaves a request that ForceRefreshBets reports.
// AsyncRefreshBetsInternal is the one that starts a worker.
void TReadOnlyMarket::AsyncRefreshBets()
{
    if (!BFAPI())
        return;
    int idle = 0;
    // Only 0 becomes 1, so repeated calls leave a single request.
    FForceRefreshBets.compare_exchange_strong(idle, 1);
}

void TReadOnlyMarket::ResetForceRefreshBets()
{
    FForceRefreshBets.exchange(0);
}

// The counterpart of AsyncRefreshBets for a market without a client: it runs the bets hook and
// notification on a worker but reads nothing and leaves the asynchronous counter alone.
void TReadOnlyMarket::AsyncFakeRefreshBets()
{
    if (BFAPI())
        return;
    // Without a client the lists are what the simulation put there.
    StampBetsRead(Clock().Now());
    const std::shared_ptr<TReadOnlyMarket> self = SharedSelf();
    ExecInWorkerThread(self, [self](TObject*) {
        try {
            self->FinishRefreshBets(nullptr);
        } catch (...) {
            // Logged where it was caught; the task ends quietly.
        }
    });
}

// ---------------------------------------------------------------------------
// Worker steps

void TReadOnlyMarket::DoRefreshMarket()
{
    QString marketInfo;
    QString runners;
    QString silks;
    bool answered = false;
    {
        // The read side is held only for the call. The answer sits in local strings, so a writer
        // need not wait while it is applied.
        TAPIReadGuard guard(*this);
        const std::shared_ptr<TExchangeAPI> api = FBFAPI;
        if (!api)
            throw EAbort(QStringLiteral("Operation aborted"));
        answered = TimedCall(QLatin1String(GetMarketMethodKey), [&] {
            return api->GetMarket(FExchangeId, FMarketId, marketInfo, runners, silks);
        });
    }
    // No answer is not an error: the old data stays and the completion runs its hooks with a null
    // error.
    if (!answered)
        return;
    ApplyMarketData(marketInfo, runners, silks);
}

TMarketPricesRead TReadOnlyMarket::PriceReadRequest(bool complete)
{
    TMarketPricesRead read;
    read.Complete = complete;
    // While any hybrid refresh of this market runs, the depth is 3 and the one given to
    // AsyncRefreshMarketPricesStandard is ignored.
    read.BestPricesDepth = FHybridCnt.load() > 0 ? 3 : FBestPricesDepth.load();
    if (VirtualBetsMode() != vbmOff) {
        auto info = FMarketInfo.ReadLocked();
        // Virtual bets are asked for only when the market information is loaded and allows cross
        // matching; with none loaded the answer is false.
        read.VirtualBets = info.get() && info->CrossMatching();
    }
    read.TradedVolume = UpdateTradedVolumeNextTime();
    read.MatchedSince = MatchedSince();
    return read;
}

// Shared by the standard and complete steps, which differ in the client method called; only the
// standard one passes a depth.
void TReadOnlyMarket::DoRefreshMarketPrices(bool complete)
{
    // What to ask for is read from the holders before the client is taken.
    const TDateTime readStart = Clock().Now();
    TMarketPricesRead read = PriceReadRequest(complete);
    bool answered = false;
    {
        TAPIReadGuard guard(*this);
        const std::shared_ptr<TExchangeAPI> api = FBFAPI;
        if (!api)
            throw EAbort(QStringLiteral("Operation aborted"));
        const bool inSimulation = InSimulation();
        answered = TimedCall(QLatin1String(GetMarketPricesOrBetsMethodKey), [&] {
            if (complete)
                return api->GetCompleteMarketPricesCompressed(
                    FExchangeId, FMarketId, inSimulation, read.MatchedSince, read.VirtualBets,
                    read.TradedVolume, read.PriceData, read.MarketInfo, read.MatchedBets,
                    read.UnmatchedBets, read.VoidedBets, read.TradedVolumeData);
            return api->GetMarketPricesCompressed(
                FExchangeId, FMarketId, inSimulation, read.MatchedSince, read.VirtualBets,
                read.TradedVolume, read.BestPricesDepth, read.PriceData, read.MarketInfo,
                read.MatchedBets, read.UnmatchedBets, read.VoidedBets, read.TradedVolumeData);
        });
        read.CurrencyCode = GetAccountCurrencyCode();
    }
    if (!answered)
        return;
    // Applied after the client is released. The stamp below carries the time before the call, so
    // it never claims bets newer than the exchange was asked for, and a failure in applying leaves
    // the earlier stamp.
    ApplyMarketPricesData(read);
    StampBetsRead(readStart);
}

void TReadOnlyMarket::DoRefreshMarketPricesStandard()
{
    DoRefreshMarketPrices(false);
}

void TReadOnlyMarket::DoRefreshMarketPricesComplete()
{
    DoRefreshMarketPrices(true);
}

void TReadOnlyMarket::DoRefreshMarketPricesHybrid()
{
    // The read is held across the nested step, which enters it again.
    TAPIReadGuard guard(*this);
    // Raised before the nested step so that PriceReadRequest sees it. It is a count and not a flag
    // because hybrid refreshes may overlap.
    FHybridCnt.fetch_add(1);
    try {
        // Every fifth refresh is complete: positions 1, 6 and 11 read complete prices, 2 to 5 and
        // 7 to 10 standard ones. The steps are called directly, so only the hybrid completion
        // follows.
        const int position = FHybridRefreshCounter.fetch_add(1) + 1;
        if (position % 5 == 1)
            DoRefreshMarketPricesComplete();
        else
            DoRefreshMarketPricesStandard();
    } catch (...) {
        // Without this a failed step would keep the depth at 3 for later standard refreshes.
        FHybridCnt.fetch_sub(1);
        throw;
    }
    FHybridCnt.fetch_sub(1);
}

void TReadOnlyMarket::DoRefreshBets()
{
    const TDateTime readStart = Clock().Now();
    // Read once, so the answer is applied with the same starting moment that the exchange was
    // asked for.
    const TDateTime matchedSince = MatchedSince();
    QString matched;
    QString unmatched;
    QString voided;
    bool answered = false;
    {
        TAPIReadGuard guard(*this);
        const std::shared_ptr<TExchangeAPI> api = FBFAPI;
        if (!api)
            throw EAbort(QStringLiteral("Operation aborted"));
        const bool inSimulation = InSimulation();
        answered = TimedCall(QLatin1String(GetMarketPricesOrBetsMethodKey), [&] {
            return api->GetMUBets(FExchangeId, FMarketId, inSimulation, matchedSince, matched,
                                  unmatched, voided);
        });
    }
    if (!answered)
        return;
    ApplyBetsData(matched, unmatched, false, false, matchedSince, voided);
    StampBetsRead(readStart);
    RecalcSelectionsPL();
}

// ---------------------------------------------------------------------------
// Pushed data

void TReadOnlyMarket::PushMarketData(const QString& aMarketInfo, const QString& runners,
                                     const QString& silks)
{
    // Only applying and stamping are inside the block. The successful completion stands outside
    // it, so a hook that fails there is not reported a second time as a failed refresh.
    try {
        ApplyMarketData(aMarketInfo, runners, silks);
        StampLastRefresh();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        CompletePushedRefresh(rkMarket, error);
        throw;
    }
    CompletePushedRefresh(rkMarket, nullptr);
}

void TReadOnlyMarket::PushSimBets(const QString& matchedBets, const QString& unmatchedBets)
{
    try {
        const TDateTime readStart = Clock().Now();
        // The start moment 0 is the value that ResetMatchedSince sets; no voided bets are passed.
        ApplyBetsData(matchedBets, unmatchedBets, false, false, 0, QString());
        StampBetsRead(readStart);
        RecalcSelectionsPL();
        StampLastRefresh();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        try {
            // May raise a hook's failure, which must not replace the error being handled.
            FinishRefreshBets(error);
        } catch (...) {
            // The caller gets the application's error.
        }
        throw;
    }
    FinishRefreshBets(nullptr);
}

// ---------------------------------------------------------------------------
// Bets state

TDateTime TReadOnlyMarket::MatchedSince()
{
    // `bets` is there only for its lock: FMatchedSince is guarded by the lock of the matched bets.
    auto bets = FMatchedBets.ReadLocked();
    return FMatchedSince;
}

void TReadOnlyMarket::ResetMatchedSince()
{
    // All four values change under the write lock, so MatchedSince cannot read between them.
    auto bets = FMatchedBets.WriteLocked();
    FMatchedSince = 0;
    FMatchedSinceNextDT = 0;
    FMatchedSinceNextDTTicks = 0;
    FMatchedSinceNextDTRefreshCnt = 0;
}

void TReadOnlyMarket::SetLastRefreshMatchedBets(const QString& matched)
{
    // The raw texts have a lock of their own, so reading them does not wait for the bet lists.
    std::lock_guard lock(FLastBetsLock);
    FLastRefreshMatchedBets = matched;
}

void TReadOnlyMarket::SetLastRefreshUnmatchedBets(const QString& unmatched)
{
    std::lock_guard lock(FLastBetsLock);
    FLastRefreshUnmatchedBets = unmatched;
}

QString TReadOnlyMarket::GetLastRefreshMatchedBets() const
{
    std::lock_guard lock(FLastBetsLock);
    return FLastRefreshMatchedBets;
}

QString TReadOnlyMarket::GetLastRefreshUnmatchedBets() const
{
    std::lock_guard lock(FLastBetsLock);
    return FLastRefreshUnmatchedBets;
}

// ---------------------------------------------------------------------------
// Runners

QString TReadOnlyMarket::GetSelectionNameToDraw(qint32 aSelectionId, double aHandicap)
{
    // Held until the name has been copied out. A list not yet loaded, or one without that
    // selection, gives an empty name.
    auto runners = FRunners.ReadLocked();
    if (!runners.get())
        return {};
    for (const auto& item : *runners) {
        const auto* runner = dynamic_cast<const TContender*>(item.get());
        // Both id and handicap must match, since one selection id may appear with several
        // handicaps; the handicaps go through CompareDouble instead of an exact comparison.
        if (runner && runner->ContenderId() == aSelectionId && CompareDouble(runner->Handicap(), aHandicap) == 0)
            return runner->GetSelectionNameToDraw();
    }
    return {};
}
