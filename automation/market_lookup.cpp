/*
 * Finds the market of a given type within an event and hands it back as a live market object,
 * without making the asking thread wait for the exchange. A call looks into a cache by key and
 * gets the state known so far; if a lookup is due, it marks the entry as loading, queues a request
 * and wakes a worker thread. The worker spaces out the catalogue requests, writes each outcome
 * into the cache entry and, for a single match, queues a call to the user-interface thread, which
 * obtains the market and puts it under watch. Callers therefore ask repeatedly until the state
 * settles, and AsyncGetMarket does that polling on a thread of its own and delivers the result
 * through a callback.
 */
#include <automation/market_lookup.h>

#include <automation/auto_market.h>
#include <automation/main_window_services.h>
#include <exchange/betfair_api.h>
#include <exchange/exchange_api.h>
#include <market/market_helpers.h>
#include <market/market_manager.h>
#include <market/market_watch_list.h>
#include <model/betting_math.h>
#include <model/clock.h>
#include <model/event_log.h>
#include <model/exception.h>
#include <model/main_thread_notify.h>
#include <model/market_info.h>
#include <model/record_fields.h>

#include <QHash>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <limits>
#include <thread>
#include <utility>

namespace {

// Retries of a failed lookup by the attempts made: 5 s after the first, 10 s
// after the second, 30 s after the third, then every minute.
qint64 RetryDelayMs(qint32 attemptCnt)
{
    if (attemptCnt <= 1)
        return 5000;
    if (attemptCnt == 2)
        return 10000;
    if (attemptCnt == 3)
        return 30000;
    return 60000;
}

// How old an answer of no market or of several markets must be before a caller that allows
// requests triggers a new lookup.
constexpr qint64 RelookupAfterMs = 5 * 60 * 1000;
constexpr qint64 WatchCheckEveryMs = 10000;
// Measured from start to start: after a request begun at 10000 ms, the next one begins at 10501 ms
// at the earliest.
constexpr qint64 LookupSpacingMs = 500;
constexpr int PollMs = 50;
constexpr auto WakeWait = std::chrono::milliseconds(3000);
constexpr int CatalogueExchangeId = 1;
// A second line in the answer already settles that the choice is ambiguous, so a short list is
// enough.
constexpr int MaxCatalogueResults = 5;

// The worker: its own thread and stop flag. After a stop a new worker may
// start while the old one is still finishing its request.
struct TLookupWorker {
    std::thread Thread;
    // Each worker has its own flag, so stopping one leaves a successor running.
    std::atomic<bool> Terminated{false};
};

// The state of the module. Lock order: none; CacheLock, QueueLock and
// WorkerLock are each taken alone.
class TMarketLookup {
public:
    // A std::thread that is still joinable when destroyed ends the program, so the worker is
    // stopped and joined first.
    ~TMarketLookup() { Stop(); }

    std::mutex CacheLock;
    QHash<QString, TMyMarketData> Cache;

    // Also guards WakeSet, the auto-reset wake-up of the worker.
    std::mutex QueueLock;
    std::condition_variable Wake;
    // A notification sent while the worker is busy would be lost; the flag keeps it until the
    // worker next waits.
    bool WakeSet = false;
    std::deque<TMyReq> Queue;

    std::mutex WorkerLock;
    std::shared_ptr<TLookupWorker> Worker;

    // When the last catalogue request started, on the monotonic clock.
    std::atomic<qint64> LastLookupMs{std::numeric_limits<qint64>::min()};

    // Detaches the worker from the module, tells it to end and waits until its current request is
    // done. Requests still queued stay there for a later worker, and a second call finds no worker
    // and returns.
    void Stop()
    {
        std::shared_ptr<TLookupWorker> worker;
        {
            // The lock covers just the hand-over, not the join, so StartLookupThread is not held
            // up by a request that is still finishing.
            std::lock_guard<std::mutex> guard(WorkerLock);
            worker = std::move(Worker);
        }
        if (!worker)
            return;
        worker->Terminated.store(true);
        {
            // Taking the lock once, after the flag is set, means the worker has either not yet
            // tested its wait condition or is already waiting. Without it the notification could
            // fall between the two and the worker would sleep out its full wait.
            std::lock_guard<std::mutex> guard(QueueLock);
        }
        Wake.notify_all();
        // A thread cannot join itself, so a stop that comes from the worker lets it run out on its
        // own.
        if (worker->Thread.get_id() == std::this_thread::get_id())
            worker->Thread.detach();
        else if (worker->Thread.joinable())
            worker->Thread.join();
    }
};

// Created on first use; the language makes that initialisation safe when several threads arrive at
// once.
TMarketLookup& Lookup()
{
    static TMarketLookup lookup;
    return lookup;
}

// ---- the user-interface side ----------------------------------------------

// Gets the market found from the main window and watches it; none without a
// main window (the next check, 10 s on, asks again).
void AdoptMarket(const QString& key, qint32 exchangeId, qint32 marketId, TDateTime startTime,
                 const QString& marketName)
{
    IMainWindowServices* services = MainWindowServices();
    if (!services)
        return;
    const std::shared_ptr<TAutoMarket> market =
        services->GetAutoMarket(exchangeId, marketId, startTime, marketName);
    if (!market)
        return;
    EnsureMarketWatched(market);
    TMarketLookup& lookup = Lookup();
    std::lock_guard<std::mutex> guard(lookup.CacheLock);
    // The entry may have been cleared while this call was queued; the market is watched all the
    // same, but there is nothing to record it in.
    const auto it = lookup.Cache.find(key);
    if (it == lookup.Cache.end())
        return;
    // The time is moved on just when a market was obtained, which puts the next check a full
    // interval after this one.
    it->LastMWLCheck = Clock().MonotonicMs();
    it->Market = market;
}

// Queues `call` to the user-interface thread; without an event loop (the
// program is ending) there is nobody to do it.
void QueueToMainThread(std::function<void()> call)
{
    try {
        QueueOnMainThread(std::move(call));
    } catch (...) {
    }
}

// ---- the worker -------------------------------------------------------------

enum TLookupOutcome { loFound, loSeveral, loNone, loError };

// The ids and the name have meaning with loFound alone; the other outcomes leave them at their
// defaults.
struct TLookupResult {
    TLookupOutcome Outcome = loNone;
    qint32 ExchangeId = 0;
    qint32 MarketId = 0;
    QString MarketName;
};

// Runs one catalogue request and sorts the answer by its number of lines: none, one or several.
// The session in `api` is created on demand and left with the caller, so successive lookups share
// it. Failures do not leave the function as exceptions but come back as loError.
TLookupResult LookupMarket(const TMyReq& request, std::shared_ptr<TExchangeAPI>& api)
{
    TLookupResult result;
    try {
        if (!api)
            api = CreateSessionAPI();
        auto* client = dynamic_cast<TBetfairAPI*>(api.get());
        if (!client)
            throw Exception(QStringLiteral("The exchange client cannot list market catalogues."));
        QString answer;
        // A false return leaves the outcome at loNone, the same as an empty answer.
        if (!client->listMarketCatalogue(CatalogueExchangeId, LookupMarketParams(request), answer))
            return result;
        const QStringList lines = SplitRecordLines(answer);
        if (lines.size() > 1) {
            result.Outcome = loSeveral;
        } else if (lines.size() == 1) {
            const TRecordReader reader(lines.first(), QLatin1Char('|'));
            if (!reader.HasAtLeast(3))
                throw Exception(QStringLiteral("The market catalogue line is incomplete."));
            // A line "1|123|Win" gives exchange 1, market 123 and the name "Win".
            result.ExchangeId = reader.Int(0);
            result.MarketId = reader.Int(1);
            result.MarketName = reader.FreeText(2);
            result.Outcome = loFound;
        }
    } catch (...) {
        // A session that failed is not trusted again: the next lookup makes
        // a new one.
        api.reset();
        // Drops fields that were already filled before the exception.
        result = TLookupResult();
        result.Outcome = loError;
    }
    return result;
}

// Carries out one request and stores its outcome under the key that GetMarketOf used, rebuilt here
// from the same fields. If the entry has been cleared meanwhile, the outcome is dropped.
void ProcessReq(const TMyReq& request, std::shared_ptr<TExchangeAPI>& api)
{
    const TLookupResult result = LookupMarket(request, api);
    const QString key =
        BuildMarketKey(request.EventTypeId, request.EventId, request.StartTime, request.MarketType);
    TMarketLookup& lookup = Lookup();
    {
        std::lock_guard<std::mutex> guard(lookup.CacheLock);
        const auto it = lookup.Cache.find(key);
        if (it == lookup.Cache.end())
            return;
        switch (result.Outcome) {
        case loError: it->State = mmLoadError; break;
        case loSeveral: it->State = mmMultiAvail; break;
        case loNone: it->State = mmUnavail; break;
        case loFound:
            // From here until AdoptMarket has run, callers see mmLoaded together with a null
            // market, so the state alone does not mean that the market is at hand.
            it->State = mmLoaded;
            it->StartTime = request.StartTime;
            it->ExchangeId = result.ExchangeId;
            it->MarketId = result.MarketId;
            it->MarketName = result.MarketName;
            // The market is being made: the next check comes 10 s on.
            it->LastMWLCheck = Clock().MonotonicMs();
            break;
        }
    }
    // Done after CacheLock is released, since AdoptMarket takes that lock itself.
    if (result.Outcome == loFound)
        QueueToMainThread([key, result, startTime = request.StartTime] {
            AdoptMarket(key, result.ExchangeId, result.MarketId, startTime, result.MarketName);
        });
}

// Waits for the wake-up flag, then empties the queue one spaced request at a time. The session
// lives as long as this thread and is not shared with another worker.
void WorkerRun(const std::shared_ptr<TLookupWorker>& self)
{
    TMarketLookup& lookup = Lookup();
    std::shared_ptr<TExchangeAPI> api;
    while (!self->Terminated.load()) {
        {
            std::unique_lock<std::mutex> guard(lookup.QueueLock);
            lookup.Wake.wait_for(guard, WakeWait,
                                 [&] { return lookup.WakeSet || self->Terminated.load(); });
            // A timeout or a stop also ends the wait; going round again tests the stop flag.
            if (!lookup.WakeSet)
                continue;
            // Cleared before the queue is read: a request added during the draining sets the flag
            // again, so it is served in this pass or the next.
            lookup.WakeSet = false;
        }
        while (!self->Terminated.load()) {
            {
                std::lock_guard<std::mutex> guard(lookup.QueueLock);
                if (lookup.Queue.empty())
                    break;
            }
            const qint64 nowMs = Clock().MonotonicMs();
            const qint64 lastMs = lookup.LastLookupMs.load();
            // The first test must come before the subtraction, which would overflow with the
            // minimum value. The sleep is short so that a stop is noticed soon.
            if (lastMs != std::numeric_limits<qint64>::min() && nowMs - lastMs <= LookupSpacingMs) {
                Clock().Sleep(PollMs);
                continue;
            }
            TMyReq request;
            {
                std::lock_guard<std::mutex> guard(lookup.QueueLock);
                // The queue was unlocked since the last look, so it may have been emptied by a
                // reset or by another worker.
                if (lookup.Queue.empty())
                    break;
                request = std::move(lookup.Queue.front());
                lookup.Queue.pop_front();
            }
            lookup.LastLookupMs.store(nowMs);
            // Called without QueueLock, so callers can go on queueing while the exchange answers.
            ProcessReq(request, api);
        }
    }
}

// Appends the request unless the same one waits already.
void QueueRequest(const TMyReq& request)
{
    TMarketLookup& lookup = Lookup();
    std::lock_guard<std::mutex> guard(lookup.QueueLock);
    for (const TMyReq& queued : lookup.Queue) {
        if (queued.EventId == request.EventId && queued.MarketType == request.MarketType
            && queued.StartTime == request.StartTime)
            return;
    }
    lookup.Queue.push_back(request);
}

// Makes sure that a worker exists and wakes it. The request has to be in the queue before this
// call, otherwise the worker could use up the wake-up on an empty queue.
void StartLookupThread()
{
    TMarketLookup& lookup = Lookup();
    {
        std::lock_guard<std::mutex> guard(lookup.WorkerLock);
        if (!lookup.Worker) {
            auto worker = std::make_shared<TLookupWorker>();
            // The lambda's own shared pointer keeps the stop flag alive for the thread after the
            // module has let go of the worker. If the thread cannot be created, Worker stays empty
            // and the next call tries again.
            worker->Thread = std::thread([worker] { WorkerRun(worker); });
            lookup.Worker = worker;
        }
    }
    {
        std::lock_guard<std::mutex> guard(lookup.QueueLock);
        lookup.WakeSet = true;
    }
    lookup.Wake.notify_all();
}

// Appends the last two decimal digits, with a leading zero: 5 gives "05". The value must not be
// negative; anything above 99 loses its higher digits, which is why the year is passed in two
// halves.
void AppendTwoDigits(QString& text, int value)
{
    text += QLatin1Char(char('0' + value / 10 % 10));
    text += QLatin1Char(char('0' + value % 10));
}

} // namespace

// Builds the cache key, in which the start time counts for racing alone. For a racing event 123
// starting on 5 March 2024 at 14:05:00, the part after the event type is "_123_20240305140500_"
// and the market type. Other sports get the same default digits whatever the start, so a moved
// start still finds its entry.
QString BuildMarketKey(qint32 eventTypeId, qint32 eventId, TDateTime startTime,
                       const QString& marketType)
{
    const TDateTimeParts parts = IsRacingEventType(eventTypeId) ? DecodeDateTime(startTime)
                                                                : TDateTimeParts();
    QString key;
    key.reserve(48 + marketType.size());
    key += QString::number(eventTypeId);
    key += QLatin1Char('_');
    key += QString::number(eventId);
    key += QLatin1Char('_');
    AppendTwoDigits(key, parts.Year / 100);
    AppendTwoDigits(key, parts.Year % 100);
    AppendTwoDigits(key, parts.Month);
    AppendTwoDigits(key, parts.Day);
    AppendTwoDigits(key, parts.Hour);
    AppendTwoDigits(key, parts.Minute);
    AppendTwoDigits(key, parts.Second);
    key += QLatin1Char('_');
    key += marketType;
    return key;
}

// Builds the catalogue filter for one event and one market type. For racing the start time is
// added, which tells apart the races that share an event id.
QString LookupMarketParams(const TMyReq& request)
{
    // Built as JSON, not pasted into a text: the market type comes from
    // strategy files and may hold quotes.
    nlohmann::ordered_json filter;
    filter["eventIds"] = nlohmann::ordered_json::array({request.EventId});
    // The window reaches one millisecond to either side: for a start at 14:05:00.000 it runs from
    // 14:04:59.999 to 14:05:00.001. The nested pairs become a JSON object because each begins with
    // a string.
    if (IsRacingEventType(request.EventTypeId))
        filter["marketStartTime"] = {
            {"from", FormatISODateTimeUTC(request.StartTime - OneMillisecond).toStdString()},
            {"to", FormatISODateTimeUTC(request.StartTime + OneMillisecond).toStdString()},
        };
    filter["marketTypeCodes"] = nlohmann::ordered_json::array({request.MarketType.toStdString()});
    nlohmann::ordered_json params;
    params["filter"] = std::move(filter);
    params["maxResults"] = MaxCatalogueResults;
    // The replace handler substitutes invalid UTF-8, where the default handler would throw.
    return QString::fromStdString(
        params.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

// Answers from the cache at once and starts a lookup if one is due; the exchange is not asked on
// this thread. The decision is made under CacheLock, while queueing and waking follow after it,
// because the module's locks are not nested. A null result with mmLoading or mmLoaded means that
// asking again later may succeed.
std::shared_ptr<TAutoMarket> GetMarketOf(qint32 eventTypeId, qint32 eventId,
                                         const QString& marketType, bool allowRequest,
                                         TMyMarketState& state, TDateTime startTime)
{
    const QString key = BuildMarketKey(eventTypeId, eventId, startTime, marketType);
    const qint64 now = Clock().MonotonicMs();
    TMarketLookup& lookup = Lookup();
    std::shared_ptr<TAutoMarket> market;
    std::function<void()> mainThreadCall;
    bool due = false;
    {
        std::lock_guard<std::mutex> guard(lookup.CacheLock);
        auto it = lookup.Cache.find(key);
        if (it == lookup.Cache.end()) {
            if (!allowRequest) {
                state = mmUnavail;
                return nullptr;
            }
            TMyMarketData data;
            // The first attempt is counted here, since the increment further down applies to
            // existing entries alone.
            data.LastAttempt = now;
            data.AttemptCnt = 1;
            data.State = mmLoading;
            it = lookup.Cache.insert(key, data);
            due = true;
        } else {
            TMyMarketData& data = *it;
            switch (data.State) {
            case mmLoaded:
                // The cache does not keep the market alive, so it can be gone although the entry
                // is loaded; then the check below obtains it anew from the stored ids without
                // another catalogue request.
                market = data.Market.lock();
                if (now - data.LastMWLCheck > WatchCheckEveryMs) {
                    data.LastMWLCheck = now;
                    if (market) {
                        // A weak pointer, so that a call waiting in the queue does not prolong the
                        // market's life.
                        mainThreadCall = [weak = std::weak_ptr<TAutoMarket>(market)] {
                            if (const auto watched = weak.lock())
                                EnsureMarketWatched(watched);
                        };
                    } else {
                        mainThreadCall = [key, exchangeId = data.ExchangeId, marketId = data.MarketId,
                                          start = data.StartTime, name = data.MarketName] {
                            AdoptMarket(key, exchangeId, marketId, start, name);
                        };
                    }
                }
                break;
            case mmLoadError:
                // A failed lookup is repeated even when allowRequest is false, as the entry exists
                // because a request was once allowed. With AttemptCnt at 2, for instance, more
                // than 10 s must have passed. The count also includes the repeats after mmUnavail
                // and mmMultiAvail.
                if (data.AttemptCnt < MaxLookupAttempts
                    && now - data.LastAttempt > RetryDelayMs(data.AttemptCnt))
                    due = true;
                break;
            case mmUnavail:
            case mmMultiAvail:
                if (allowRequest && now - data.LastAttempt >= RelookupAfterMs)
                    due = true;
                break;
            // A lookup is already under way, so further callers just wait for its outcome.
            case mmLoading:
                break;
            }
            if (due) {
                ++data.AttemptCnt;
                data.LastAttempt = now;
                // Set under the same lock as the decision, so that a second caller does not queue
                // the lookup again.
                data.State = mmLoading;
            }
        }
        // Read after the changes above: a call that starts a lookup reports mmLoading, not the
        // older outcome.
        state = it->State;
    }
    if (mainThreadCall)
        QueueToMainThread(std::move(mainThreadCall));
    if (due) {
        try {
            QueueRequest({eventTypeId, eventId, startTime, marketType});
            StartLookupThread();
        } catch (...) {
            // Without a queued request or a thread nothing would move the entry out of mmLoading;
            // as an error it falls under the timed retries.
            std::lock_guard<std::mutex> guard(lookup.CacheLock);
            const auto it = lookup.Cache.find(key);
            if (it != lookup.Cache.end())
                it->State = mmLoadError;
            state = mmLoadError;
        }
    }
    return market;
}

// Looks for a market of another type in the event of `defMarket`. A missing market or a blank type
// gives mmLoadError without touching the cache.
std::shared_ptr<TAutoMarket> GetIdentMarket(TReadOnlyMarket* defMarket, const QString& marketType,
                                            bool allowRequest, TMyMarketState& state)
{
    if (!defMarket || marketType.trimmed().isEmpty()) {
        state = mmLoadError;
        return nullptr;
    }
    qint32 eventTypeId = 0;
    qint32 eventId = 0;
    TDateTime startTime = 0;
    {
        // The fields are copied out so that the market's lock is released before the cache is
        // locked.
        auto info = defMarket->MarketInfo().ReadLocked();
        eventTypeId = info->EventTypeId();
        eventId = info->EventId();
        startTime = info->MarketStartTime();
    }
    return GetMarketOf(eventTypeId, eventId, marketType, allowRequest, state, startTime);
}

// Copies the entry out under the lock; `data` is left untouched when the key is unknown.
bool GetMarketLookupData(const QString& key, TMyMarketData& data)
{
    TMarketLookup& lookup = Lookup();
    std::lock_guard<std::mutex> guard(lookup.CacheLock);
    const auto it = lookup.Cache.constFind(key);
    if (it == lookup.Cache.constEnd())
        return false;
    data = *it;
    return true;
}

// Replaces an existing entry of the same key as a whole, including its attempt count and times.
void SetMarketLookupData(const QString& key, const TMyMarketData& data)
{
    TMarketLookup& lookup = Lookup();
    std::lock_guard<std::mutex> guard(lookup.CacheLock);
    lookup.Cache.insert(key, data);
}

// Brings the market back into use: a pending release is cancelled first, then it joins the refresh
// list and the watch list. Each step tests whether it is needed, so the periodic check can repeat
// the call without adding the market twice.
void EnsureMarketWatched(const std::shared_ptr<TAutoMarket>& market)
{
    if (!market)
        return;
    if (market->InReleaseSession())
        market->CancelReleaseSession();
    if (const auto manager = CurrentMarketManager(); manager && !manager->InRefreshList(market))
        manager->AddMarket(market);
    if (!IsMarketInMWL(market))
        AddMarketToMWL(market, eiSystem);
}

// Blocks until the running request has ended. It does not bar later lookups: the next one that is
// due starts a new worker.
void StopMarketLookupThread()
{
    Lookup().Stop();
}

// Returns the module to its initial state. The worker is stopped first so that it cannot take
// requests or write outcomes while the queue and the cache are being cleared.
void ResetMarketLookup()
{
    TMarketLookup& lookup = Lookup();
    lookup.Stop();
    {
        std::lock_guard<std::mutex> guard(lookup.QueueLock);
        lookup.Queue.clear();
        lookup.WakeSet = false;
    }
    {
        std::lock_guard<std::mutex> guard(lookup.CacheLock);
        lookup.Cache.clear();
    }
    lookup.LastLookupMs.store(std::numeric_limits<qint64>::min());
}

// ---- AsyncGetMarket -----------------------------------------------------------

// The polling of one AsyncGetMarket on its worker.
class TGetMarketWork {
public:
    TGetMarketWork(std::shared_ptr<TGetMarketTask> task, std::shared_ptr<TAutoMarket> defMarket,
                   QString marketType, TGetMarketCallback callback)
        : FTask(std::move(task))
        , FDefMarket(std::move(defMarket))
        , FMarketType(std::move(marketType))
        , FCallback(std::move(callback))
    {
    }

    // Polls until the lookup is settled, then until the market is initialised or reports an error,
    // and queues the callback. The callback gets null when no single market was found or an
    // exception occurred; a market whose initialisation failed is still passed on. After a cancel
    // or a stop there is no callback.
    void Run(const TThreadBase& thread)
    {
        const auto stopped = [&] { return FTask->Cancelled() || thread.Terminated(); };
        std::shared_ptr<TAutoMarket> market;
        try {
            while (!stopped()) {
                TMyMarketState state = mmLoading;
                market = GetIdentMarket(FDefMarket.get(), FMarketType, true, state);
                // mmLoaded without a market is not an end: the user-interface thread has yet to
                // supply it, so the polling goes on.
                if (market || state == mmUnavail || state == mmMultiAvail || state == mmLoadError)
                    break;
                Clock().Sleep(PollMs);
            }
            while (market && !stopped() && !market->Initialized() && market->InitError().isEmpty())
                Clock().Sleep(PollMs);
        } catch (...) {
            market.reset();
        }
        if (!stopped())
            QueueToMainThread([task = FTask, callback = FCallback, market] {
                // Tested again because the task may be cancelled while the call waits in the
                // queue.
                if (!task->Cancelled() && callback)
                    callback(market);
            });
        // Reached on the cancelled path too. The callback may still be waiting in the queue at
        // this point, so a finished task does not mean that it has run.
        FTask->Finish();
    }

private:
    std::shared_ptr<TGetMarketTask> FTask;
    std::shared_ptr<TAutoMarket> FDefMarket;
    QString FMarketType;
    TGetMarketCallback FCallback;
};

// Without `otherMarket` the callback runs directly, before the function returns, and there is no
// task to cancel. Otherwise the returned task can cancel the search, and the callback comes later
// on the user-interface thread.
std::shared_ptr<TGetMarketTask> AsyncGetMarket(const std::shared_ptr<TAutoMarket>& defMarket,
                                               bool otherMarket, const QString& otherMarketType,
                                               TGetMarketCallback callback)
{
    if (!otherMarket) {
        if (callback)
            callback(defMarket);
        return nullptr;
    }
    auto task = std::make_shared<TGetMarketTask>();
    auto work = std::make_shared<TGetMarketWork>(task, defMarket, otherMarketType, std::move(callback));
    auto thread = std::make_shared<TWorkerThread>(TWorkContext::Unbound());
    // The handler shares ownership of the work, which thereby lives on after this function
    // returns.
    thread->SetExecEvent([work](TObject* sender) { work->Run(*static_cast<TThreadBase*>(sender)); });
    StartThread(thread);
    return task;
}
