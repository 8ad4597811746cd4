/*
 * Answers which market types an event has from a process-wide table guarded by one mutex, and asks
 * the exchange only when the table has no usable entry. AsyncGetMarketTypes starts a
 * TMarketTypesLookup on the pool, which either claims the key and fetches, or waits for the
 * look-up that claimed it to store a result. Every change of the table wakes the waiting look-ups.
 * The answer is split into lines and queued to the main thread, while an error text goes into the
 * task.
 */
#include <market/market_types_cache.h>

#include <exchange/betfair_api.h>
#include <exchange/exchange_api.h>
#include <market/market_helpers.h>
#include <market/read_only_market.h>
#include <model/betting_math.h>
#include <model/clock.h>
#include <model/exception.h>
#include <model/main_thread_notify.h>
#include <model/market_info.h>

#include <model/thread_pool.h>

#include <QHash>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

namespace {

// Counts the first request as well, so an entry that keeps failing gets two retries.
constexpr qint32 MaxAttempts = 3;
constexpr qint64 RetryAfterMs = 5000;
// Bounds how long a waiting look-up overlooks its cancellation, as cancelling a task does not
// signal the cache's condition variable.
constexpr auto PollInterval = std::chrono::milliseconds(50);

// The cache: entries are never removed during a session. Waiting look-ups
// are woken at every change and poll every 50 ms besides.
struct TMarketTypesCache {
    std::mutex Lock;
    std::condition_variable Changed;
    QHash<QString, TMarketTypeData> Entries;
};

TMarketTypesCache& Cache()
{
    static TMarketTypesCache cache;
    return cache;
}

// The threads the look-ups run on, one per processor. Made after the cache,
// so that at exit it waits for look-ups still running before the cache goes.
TThreadPool& LookupPool()
{
    Cache();
    static TThreadPool pool(static_cast<int>(std::thread::hardware_concurrency()));
    return pool;
}

void Store(const QString& key, TDataState state, const QString& marketTypes)
{
    TMarketTypesCache& cache = Cache();
    {
        std::lock_guard<std::mutex> guard(cache.Lock);
        // Creates the entry anew if the cache was cleared while the request ran. For an existing
        // entry, the attempt count and time stay as Claim set them.
        TMarketTypeData& entry = cache.Entries[key];
        entry.DataState = state;
        entry.MarketTypes = marketTypes;
    }
    // Signalled after the lock is released, so a woken look-up does not at once block on it.
    cache.Changed.notify_all();
}

// Lines as a text list reads them: CR LF, CR or LF end a line, and a final
// line end adds no empty line.
QStringList SplitLines(QString text)
{
    if (text.isEmpty())
        return {};
    // The pairs must go first: replacing CR on its own would turn one CR LF into two line ends and
    // put an empty line between each two lines.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    // Drops a single empty tail: "a\n" gives one line, while "a\n\n" gives "a" and an empty line.
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

QString MarketTypesKey(qint32 eventTypeId, qint32 eventId, const QString& from, const QString& to)
{
    QString key = QString::number(eventId);
    // Races may share an event id, so the time window is what tells their entries apart.
    if (IsRacingEventType(eventTypeId))
        key += QLatin1Char('_') + from + QLatin1Char('_') + to;
    return key;
}

// Copies the entry out under the lock, so later changes of the table do not reach the caller's
// copy. Without an entry, `data` is left untouched.
bool GetMarketTypeData(const QString& key, TMarketTypeData& data)
{
    TMarketTypesCache& cache = Cache();
    std::lock_guard<std::mutex> guard(cache.Lock);
    const auto it = cache.Entries.constFind(key);
    if (it == cache.Entries.constEnd())
        return false;
    data = *it;
    return true;
}

void ClearMarketTypesCache()
{
    TMarketTypesCache& cache = Cache();
    {
        std::lock_guard<std::mutex> guard(cache.Lock);
        cache.Entries.clear();
    }
    // Woken look-ups find their entry gone and end with an empty result. A request still running
    // stores its answer later and so brings its entry back.
    cache.Changed.notify_all();
}

QString TMarketTypesTask::ErrorMessage() const
{
    // The message is written on a pool thread, hence the task's lock and the returned copy.
    std::lock_guard<std::mutex> guard(TaskLock());
    return FErrorMessage;
}

void TMarketTypesTask::Finish(const QString& errorMessage)
{
    TCancellableTask::Finish([&] { FErrorMessage = errorMessage; });
}

// The work of one look-up on a pool thread.
class TMarketTypesLookup {
public:
    TMarketTypesLookup(std::shared_ptr<TMarketTypesTask> task, qint32 eventTypeId, qint32 eventId,
                       TDateTime marketStartTime, TMarketTypesCallback callback)
        : FTask(std::move(task))
        , FEventTypeId(eventTypeId)
        , FEventId(eventId)
        , FStartTime(marketStartTime)
        , FCallback(std::move(callback))
    {
    }

    // Turns whatever the look-up throws into the task's message. `result` stays empty in that
    // case, so the callback gets an empty list rather than no call.
    void Run()
    {
        QString result;
        QString error;
        try {
            result = Lookup();
        } catch (...) {
            error = ExceptionMessage(std::current_exception());
        }
        if (!FTask->Cancelled())
            Deliver(SplitLines(result));
        FTask->Finish(error);
    }

private:
    QString Lookup()
    {
        // The window spans one millisecond to either side of the start. The same two texts go into
        // the key and the filter, so an entry matches what was asked.
        const QString from = FormatISODateTimeUTC(FStartTime - OneMillisecond);
        const QString to = FormatISODateTimeUTC(FStartTime + OneMillisecond);
        const QString key = MarketTypesKey(FEventTypeId, FEventId, from, to);
        if (Claim(key))
            return Fetch(key, from, to);
        return AwaitOther(key);
    }

    // Whether this look-up asks the exchange: the first one for the key, or
    // one after a failure while attempts are left and the last one lies 5
    // seconds back.
    static bool Claim(const QString& key)
    {
        TMarketTypesCache& cache = Cache();
        std::lock_guard<std::mutex> guard(cache.Lock);
        const TDateTime now = Clock().Now();
        auto it = cache.Entries.find(key);
        if (it == cache.Entries.end()) {
            // Inserted as dsLoading before the lock is released, which makes later look-ups of the
            // key wait instead of asking too.
            cache.Entries.insert(key, {dsLoading, QString(), 1, now});
            return true;
        }
        // The delay counts from the last claim, not from the moment it failed. After a claim at
        // 10:00:00 that ended in error, a look-up at 10:00:04 is refused and one at 10:00:05 may
        // ask again, up to the third attempt.
        if (it->DataState == dsError && it->AttemptCnt < MaxAttempts &&
            DateTimeToMSecs(now) - DateTimeToMSecs(it->LastAttempt) >= RetryAfterMs) {
            *it = {dsLoading, QString(), it->AttemptCnt + 1, now};
            return true;
        }
        return false;
    }

    QString Fetch(const QString& key, const QString& from, const QString& to)
    {
        // Each way out must store a state: the entry is dsLoading now, and those waiting for it
        // would otherwise go on polling until cancelled.
        try {
            const QString filter =
                IsRacingEventType(FEventTypeId)
                    ? QStringLiteral("{\"filter\":{\"eventIds\":[%1], \"marketStartTime\":{\"from\":\"%2\", "
                                     "\"to\":\"%3\"}}}")
                          .arg(FEventId)
                          .arg(from, to)
                    : QStringLiteral("{\"filter\":{\"eventIds\":[%1]}}").arg(FEventId);
            QString answer;
            {
                // The inner scope lets go of the exchange client before the answer is stored.
                const std::shared_ptr<TExchangeAPI> api = CreateSessionAPI();
                auto* client = dynamic_cast<TBetfairAPI*>(api.get());
                if (!client)
                    throw Exception(QStringLiteral("The exchange client cannot list market types."));
                client->listMarketTypes(1, filter, answer);
            }
            Store(key, dsOK, answer);
            return answer;
        } catch (...) {
            // Releases the waiting look-ups, which end with an empty result and no message. The
            // rethrow lets Run put the message into this look-up's own task.
            Store(key, dsError, QString());
            throw;
        }
    }

    // Another look-up is asking: wait for its result. An entry in error (or
    // one that is gone) gives nothing.
    QString AwaitOther(const QString& key) const
    {
        TMarketTypesCache& cache = Cache();
        std::unique_lock<std::mutex> guard(cache.Lock);
        for (;;) {
            // Searched again on every pass, because the wait gives up the lock and a change of the
            // table meanwhile can invalidate the iterator.
            const auto it = cache.Entries.constFind(key);
            // Also ends a look-up at once when Claim refused it because the last attempt is too
            // recent or no attempts are left.
            if (it == cache.Entries.constEnd() || it->DataState == dsError)
                return {};
            if (it->DataState == dsOK)
                return it->MarketTypes;
            if (FTask->Cancelled())
                return {};
            cache.Changed.wait_for(guard, PollInterval);
        }
    }

    void Deliver(const QStringList& lines) const
    {
        try {
            // Captures its own copies, as the look-up object may be gone when the main thread gets
            // here. Cancellation is asked again because it can come after queueing.
            QueueOnMainThread([task = FTask, callback = FCallback, lines] {
                if (!task->Cancelled() && callback)
                    callback(lines);
            });
        } catch (...) {
            // No event loop left to deliver to (the program is ending).
        }
    }

    std::shared_ptr<TMarketTypesTask> FTask;
    qint32 FEventTypeId;
    qint32 FEventId;
    TDateTime FStartTime;
    TMarketTypesCallback FCallback;
};

std::shared_ptr<TMarketTypesTask> AsyncGetMarketTypes(qint32 eventTypeId, qint32 eventId,
                                                      TDateTime marketStartTime,
                                                      TMarketTypesCallback callback)
{
    auto task = std::make_shared<TMarketTypesTask>();
    auto lookup = std::make_shared<TMarketTypesLookup>(task, eventTypeId, eventId, marketStartTime,
                                                       std::move(callback));
    // The lambda shares ownership of the look-up, which keeps it alive until the pool is through
    // with it, even if the caller drops the task.
    LookupPool().Start([lookup] { lookup->Run(); });
    return task;
}

std::shared_ptr<TMarketTypesTask> AsyncGetMarketTypes(const TMarketParts& market,
                                                      TMarketTypesCallback callback)
{
    qint32 eventTypeId = 0;
    qint32 eventId = 0;
    TDateTime startTime = 0;
    {
        // Read in a scope of its own, so the header's lock is released before the look-up is
        // started.
        auto info = market.MarketInfo.ReadLocked();
        if (info.get()) {
            eventTypeId = info->EventTypeId();
            eventId = info->EventId();
            startTime = info->MarketStartTime();
        }
    }
    return AsyncGetMarketTypes(eventTypeId, eventId, startTime, std::move(callback));
}

std::shared_ptr<TMarketTypesTask> AsyncGetMarketTypes(TReadOnlyMarket* market,
                                                      TMarketTypesCallback callback)
{
    if (!market)
        return nullptr;
    return AsyncGetMarketTypes(MarketParts(*market), std::move(callback));
}
