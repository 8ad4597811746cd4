/*
 * Finds the distance of a horse race in the name of its WIN market and shares it with the other
 * markets of that race. UpdateRaceDistance reads a WIN market's own name and caches the result;
 * other markets ask the cache and, close to the start, begin a background look-up whose result a
 * later update picks up. The cache and its busy flag are shared by all markets under one mutex,
 * and one look-up runs at a time. Separate functions convert distance texts to metres.
 */
#include <market/race_distance.h>

#include <exchange/betfair_api.h>
#include <exchange/exchange_api.h>
#include <market/market_helpers.h>
#include <market/read_only_market.h>
#include <model/betting_math.h>
#include <model/clock.h>
#include <model/exception.h>
#include <model/main_thread_notify.h>
#include <model/market_info.h>
#include <model/record_fields.h>

#include <QHash>
#include <QStringList>

#include <cmath>
#include <mutex>

namespace {

constexpr qint64 UpdateEveryMs = 10000;
constexpr qint64 LookUpWithinMs = 10 * 60000;
constexpr qint32 MaxLookUps = 3;

// Lock guards both the entries and Busy, which is set from the claim of a look-up until ClearBusy.
struct TRaceDistanceCache {
    std::mutex Lock;
    QHash<QString, QString> Entries;
    bool Busy = false;
};

TRaceDistanceCache& Cache()
{
    static TRaceDistanceCache cache;
    return cache;
}

void ClearBusy()
{
    TRaceDistanceCache& cache = Cache();
    std::lock_guard<std::mutex> guard(cache.Lock);
    cache.Busy = false;
}

// The integer before `letter` in `text`, which loses that part with the letter.
int TakeNumberBefore(QString& text, qsizetype letterAt)
{
    // For "2m4f" and the position of the m, this returns 2 and leaves "4f".
    const int value = RecordStrToInt(text.left(letterAt));
    text.remove(0, letterAt + 1);
    return value;
}

} // namespace

bool IsDistanceWord(const QString& word)
{
    const QString text = word.trimmed();
    if (text.isEmpty())
        return false;
    bool hasLetter = false;
    // Digits, m and f are the only characters accepted, and a letter is required: "2m4f" and "5f"
    // pass, "1200" and "2m4f110y" do not.
    for (const QChar c : text) {
        if (c == QLatin1Char('m') || c == QLatin1Char('f'))
            hasLetter = true;
        else if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return hasLetter;
}

QString ExtractRaceDistance(const QString& marketName)
{
    QString found;
    int count = 0;
    for (const QString& word : marketName.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!IsDistanceWord(word))
            continue;
        found = word.trimmed();
        ++count;
    }
    // Two candidates are ambiguous and give nothing: "2m4f Hcap" yields "2m4f", but "1m 2f Hcap"
    // yields an empty string.
    return count == 1 ? found : QString();
}

bool ParseMilesFurlongs(const QString& text, int& miles, int& furlongs, bool& hasFurlongs)
{
    // "2m4f" gives 2 and 4, "5f" gives 0 and 5, and "2m" gives 2 with hasFurlongs false. Empty
    // text returns false, while a remainder without an f throws.
    QString rest = text.trimmed();
    miles = 0;
    if (const qsizetype at = rest.indexOf(QLatin1Char('m')); at >= 0)
        miles = TakeNumberBefore(rest, at);
    if (!rest.isEmpty()) {
        const qsizetype at = rest.indexOf(QLatin1Char('f'));
        if (at < 0)
            throw Exception(QLatin1String(InvalidDistanceText));
        // Whatever follows the furlongs is ignored.
        furlongs = TakeNumberBefore(rest, at);
        hasFurlongs = true;
    } else {
        furlongs = 0;
        hasFurlongs = false;
    }
    return miles > 0 || furlongs > 0;
}

int MilesFurlongsToMeters(int miles, int furlongs)
{
    // nearbyint rounds in the default mode: to nearest, halves to even.
    return static_cast<int>(std::nearbyint((miles + furlongs / 8.0) * MetersPerMile));
}

int RaceDistanceToMeters(const QString& text)
{
    int miles = 0;
    int furlongs = 0;
    bool hasFurlongs = false;
    if (!ParseMilesFurlongs(text, miles, furlongs, hasFurlongs))
        throw Exception(QLatin1String(UnparsableDistanceText).arg(text));
    // The m can mean miles or metres. Without furlongs, a number from 10 up is taken as metres:
    // "1200m" gives 1200, while "2m" is converted as two miles.
    if (hasFurlongs || miles < 10)
        return MilesFurlongsToMeters(miles, furlongs);
    return miles;
}

QString RaceDistKey(qint32 eventId, TDateTime startTime)
{
    // The start time separates races of one event. Seconds are left out, so starts within the same
    // minute share a key.
    const TDateTimeParts parts = DecodeDateTime(startTime);
    return QString::number(eventId) + QLatin1Char('-') +
           QString::asprintf("%04d%02d%02d%02d%02d", parts.Year, parts.Month, parts.Day, parts.Hour,
                             parts.Minute);
}

bool TryGetCachedRaceDistance(qint32 eventId, TDateTime startTime, QString& distance)
{
    const QString key = RaceDistKey(eventId, startTime);
    TRaceDistanceCache& cache = Cache();
    std::lock_guard<std::mutex> guard(cache.Lock);
    const auto it = cache.Entries.constFind(key);
    if (it == cache.Entries.constEnd())
        return false;
    distance = *it;
    return true;
}

void CacheRaceDistance(qint32 eventId, const QString& distance, TDateTime startTime)
{
    const QString text = distance.trimmed();
    // Callers may pass an empty result; it is dropped and does not replace a known distance.
    if (eventId == 0 || text.isEmpty())
        return;
    const QString key = RaceDistKey(eventId, startTime);
    TRaceDistanceCache& cache = Cache();
    std::lock_guard<std::mutex> guard(cache.Lock);
    cache.Entries.insert(key, text);
}

void ClearRaceDistanceCache()
{
    TRaceDistanceCache& cache = Cache();
    std::lock_guard<std::mutex> guard(cache.Lock);
    // Busy is left alone, so a running look-up keeps its claim and can still add its result
    // afterwards.
    cache.Entries.clear();
}

QString FetchRaceDistance(qint32 eventId, TDateTime startTime)
{
    // The window of one millisecond from the start time narrows the event's WIN markets to this
    // race.
    const QString params =
        QStringLiteral("{\"filter\":{\"eventIds\":[\"%1\"], \"marketTypeCodes\":[%2], "
                       "\"marketStartTime\":{\"from\":\"%3\", \"to\":\"%4\"}}, "
                       "\"marketProjection\":[], \"sort\":\"FIRST_TO_START\", \"maxResults\":200}")
            .arg(QString::number(eventId), QStringLiteral("\"WIN\""),
                 FormatISODateTimeUTC(startTime), FormatISODateTimeUTC(startTime + OneMillisecond));
    const std::shared_ptr<TExchangeAPI> api = CreateSessionAPI();
    auto* client = dynamic_cast<TBetfairAPI*>(api.get());
    if (!client)
        throw Exception(QStringLiteral("The exchange client cannot list markets."));
    QString answer;
    if (!client->listMarketCatalogue(1, params, answer))
        return {};
    const QStringList fields = answer.split(QLatin1Char('|'));
    // Returns the whole third field; the caller extracts the distance from it.
    return fields.size() > 2 ? fields.at(2).trimmed() : QString();
}

bool AsyncTryAcquireRaceDist(qint32 eventId, std::function<void()> callback, TDateTime startTime)
{
    {
        TRaceDistanceCache& cache = Cache();
        std::lock_guard<std::mutex> guard(cache.Lock);
        // Test and set share one lock, so two markets cannot both claim the look-up. False means
        // another one is running.
        if (cache.Busy)
            return false;
        cache.Busy = true;
    }
    // The flag is ours now; the thread starts outside the cache lock.
    try {
        ExecInWorkerThread(TWorkContext::Unbound(), [eventId, startTime,
                                                     callback = std::move(callback)](TObject*) {
            // Nothing may escape before ClearBusy, or the flag would stay set and block later
            // look-ups. The callback runs in the worker, only after a distance was cached and
            // while Busy is still set.
            try {
                const QString distance =
                    ExtractRaceDistance(FetchRaceDistance(eventId, startTime).trimmed()).trimmed();
                if (!distance.isEmpty()) {
                    CacheRaceDistance(eventId, distance, startTime);
                    if (callback)
                        callback();
                }
            } catch (...) {
                // A failed look-up leaves the cache as it was; the market may
                // ask again.
            }
            ClearBusy();
        });
    } catch (...) {
        // The worker did not start, so the claim has to be released here.
        ClearBusy();
        throw;
    }
    return true;
}

bool IsRaceDistLookupBusy()
{
    TRaceDistanceCache& cache = Cache();
    std::lock_guard<std::mutex> guard(cache.Lock);
    return cache.Busy;
}

// Runs in the refresh worker after each price refresh.
void TReadOnlyMarket::UpdateRaceDistance()
{
    if (EventTypeId() != HorseRacingEventTypeId)
        return;
    const TDateTime now = Clock().Now();
    TDateTime last = FLastRaceDistUpdate.load();
    // Claims the ten-second slot before any work. If two calls arrive together, one exchange
    // succeeds; the other reloads the new time and returns.
    do {
        if (DateTimeToMSecs(now) - DateTimeToMSecs(last) < UpdateEveryMs)
            return;
    } while (!FLastRaceDistUpdate.compare_exchange_weak(last, now));

    qint32 eventId = 0;
    QString marketName;
    QString marketType;
    TDateTime start = 0;
    {
        // The values are copied so that the read lock is released before the write lock is taken
        // below.
        auto info = MarketInfo().ReadLocked();
        if (!info.get() || !info->RaceDistStr().isEmpty())
            return;
        eventId = info->EventId();
        marketName = info->MarketName();
        marketType = info->MarketType();
        start = info->MarketStartTime();
    }

    QString distance;
    if (marketType == QLatin1String("WIN")) {
        distance = ExtractRaceDistance(marketName);
        CacheRaceDistance(eventId, distance, start);
    } else if (!TryGetCachedRaceDistance(eventId, start, distance)) {
        // Also true once the start has passed. The look-up comes last in the condition, so a
        // refusal while another one runs does not use up one of the three attempts.
        if (DateTimeToMSecs(start) - DateTimeToMSecs(now) < LookUpWithinMs &&
            FRaceDistStrAPICnt.load() < MaxLookUps && AsyncTryAcquireRaceDist(eventId, nullptr, start))
            FRaceDistStrAPICnt.fetch_add(1);
        return;
    }
    if (distance.isEmpty())
        return;
    auto info = MarketInfo().WriteLocked();
    // Tested again because the info was unlocked in between.
    if (info.get())
        info->SetRaceDistStr(distance);
}
