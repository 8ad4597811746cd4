/*
 * Keeps the set of events whose live video the user may watch, filled from the service's script. A
 * refresh starts on the user-interface thread, downloads and parses on a one-thread pool, and
 * queues its completion back. The set and the pool pointer have a mutex each, Running belongs to
 * the user-interface thread, and the cached country and token belong to the refresh task. Shutdown
 * bumps Round before it joins the worker, so a completion still in the queue finds another round
 * and does nothing.
 */
#include <ui/charts/tv_events.h>

#include <exchange/betfair_api.h>
#include <exchange/endpoints.h>
#include <exchange/exchange_api.h>
#include <exchange/http_client.h>
#include <model/exception.h>
#include <model/main_thread_notify.h>
#include <model/text_utils.h>
#include <model/thread_pool.h>

#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <atomic>
#include <memory>
#include <mutex>

namespace {

constexpr int TimeoutMs = 5000;
constexpr int TokenCount = 24;
// Zero-based positions in a clip's token list. All three lie below TokenCount, so a list that
// passed the count check can be indexed without another test.
constexpr int ModeToken = 8;
constexpr int CountriesToken = 14;
constexpr int EventIdToken = 21;
constexpr const char* EventsScriptPath = "/quickjscript/events_lib.js";

// The shapes the service's script is read with: one clip declaration, and
// its arguments (numbers, single-quoted strings with escaped quotes, lists
// of strings).
const QRegularExpression& ClipExpression()
{
    // The argument class admits parentheses but no semicolon, so the greedy match cannot run from
    // one declaration into the next.
    static const QRegularExpression expression(
        QStringLiteral(R"(new\s+clip\s*\([\w\x20\-\:\(\)\\/\.\,\&\"\']+\)\s*;)"));
    return expression;
}

const QRegularExpression& TokenExpression()
{
    // A whole Array(...) is one token, and digits inside a quoted string stay part of it: 7, 'a
    // 1', new Array('GB','IE') gives three tokens. The fixed positions above depend on this.
    static const QRegularExpression expression(QStringLiteral(
        R"(\d+|\'(?:\\'|[\w\x20\-\:\(\)\\/\.\,\&])*'|new +Array\s*\((,?\s*'[\w\x20\-\:\(\)\\/\.\,\&]*')*\))"));
    return expression;
}

const QRegularExpression& CountryExpression()
{
    // Matches capitals in pairs only: 'gb' and 'GBR' are passed over.
    static const QRegularExpression expression(QStringLiteral("'[A-Z]{2}'"));
    return expression;
}

struct TTVEvents {
    std::mutex SetLock;
    QSet<qint32> Events;

    // The refresh's thread; made on first use, gone at shutdown.
    std::mutex PoolLock;
    std::unique_ptr<TThreadPool> Pool;
    // Bumped at shutdown: a completion of an earlier round is dropped.
    std::atomic<quint64> Round {0};
    // User-interface thread only.
    bool Running = false;

    // The refresh task's own (one at a time; read at shutdown once it ended).
    QString CachedCountry;
    // The session token CachedCountry was found with. It stays empty when no country was found, so
    // the next refresh asks again.
    QString CachedToken;
};

TTVEvents& State()
{
    static TTVEvents state;
    return state;
}

// A cookie line (Netscape form) for `domain`, or "" when the value could
// break the line.
QString CookieLine(const QString& domain, const QString& name, const QString& value)
{
    // A tab or line break would shift or split the fields. An empty value passes this test.
    for (const QChar c : value) {
        if (c.unicode() <= ' ' || c.unicode() >= 0x7F || c == QLatin1Char(';'))
            return {};
    }
    const bool subdomains = domain.startsWith(QLatin1Char('.'));
    // Domain, subdomain flag, path, secure flag, expiry, name and value; expiry 0 makes it a
    // session cookie.
    return QStringList {domain, subdomains ? QStringLiteral("TRUE") : QStringLiteral("FALSE"), QStringLiteral("/"),
                        QStringLiteral("TRUE"), QStringLiteral("0"), name, value}
        .join(QLatin1Char('\t'));
}

// The value of the cookie `name` the store holds for `host` ("" when none).
QString CookieValue(const QStringList& lines, const QString& host, const QString& name)
{
    for (QString line : lines) {
        // The ten-character marker stands before the domain of an HttpOnly cookie and would defeat
        // the comparison below.
        if (line.startsWith(QLatin1String("#HttpOnly_")))
            line = line.mid(10);
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() < 7 || fields[5] != name)
            continue;
        QString domain = fields[0].toLower();
        // A domain with a leading dot covers the bare host and its subdomains: ".a.b" matches
        // "x.a.b" and "a.b". Without the dot only the same host matches.
        const bool matches = domain == host
            || (domain.startsWith(QLatin1Char('.')) && (host.endsWith(domain) || host == domain.mid(1)));
        if (matches)
            return fields[6];
    }
    return {};
}

// The user's country as the live-video service reports it in its "video"
// cookie once it sees the session; "" when it does not say.
QString GetVideoCountry(THttpClient& http, const QString& baseUrl, const QString& token)
{
    const QString line = CookieLine(Endpoints().CookieDomain(GetGlobalLoginDomain()), QStringLiteral("ssoid"), token);
    if (line.isEmpty())
        return {};
    http.AddCookies({line});
    // The page itself is not used; the request is made for the cookie the response sets, read back
    // from the store.
    http.Get(baseUrl + QLatin1Char('/'));
    const QString video = CookieValue(http.Cookies(), QUrl(baseUrl).host().toLower(), QStringLiteral("video"));
    const qsizetype at = video.indexOf(QLatin1String("ctry="));
    return at < 0 ? QString() : video.mid(at + 5).trimmed();
}

QString DownloadTVEventsScript(TTVEvents& state, QString& country)
{
    const QString baseUrl = Endpoints().Url(erLiveVideo, GetGlobalLoginDomain(), QString());
    THttpClient http;
    http.SetTimeouts(TimeoutMs, TimeoutMs);
    http.SetAccept("*/*");
    if (const std::shared_ptr<TExchangeAPI> api = SessionAPIClient()) {
        // The shared pointer keeps the session's client alive while its proxy settings are copied
        // over; with another kind of client none are applied.
        if (const auto* client = dynamic_cast<const TBetfairAPI*>(api.get()))
            client->ApplyProxySettings(http);
    }
    const QString token = GetGlobalSessionToken();
    // An empty token skips the lookup and leaves the cached country in use. For a new token both
    // fields are cleared first, so a failed lookup cannot leave the previous session's country
    // behind.
    if (!token.isEmpty() && token != state.CachedToken) {
        state.CachedCountry.clear();
        state.CachedToken.clear();
        QString found;
        try {
            found = GetVideoCountry(http, baseUrl, token);
        } catch (...) {
            // Tried again on the next refresh; until then nothing is blocked.
            found.clear();
        }
        state.CachedCountry = found;
        if (!found.isEmpty())
            state.CachedToken = token;
    }
    country = state.CachedCountry;
    return http.Get(baseUrl + QLatin1String(EventsScriptPath)).Text();
}

void RunRefresh(quint64 round, const TRefreshTVEventsCallback& callback)
{
    TTVEvents& state = State();
    std::exception_ptr error;
    try {
        QString country;
        const QString script = DownloadTVEventsScript(state, country);
        if (!script.isEmpty()) {
            // Parsed before the lock is taken, so HasTVEvent waits for the inserts only.
            const QList<qint32> events = ParseTVEvents(script, country);
            std::lock_guard<std::mutex> guard(state.SetLock);
            for (const qint32 id : events)
                state.Events.insert(id);
        }
    } catch (...) {
        error = RecreateException(std::current_exception());
    }
    try {
        QueueOnMainThread([round, callback, error] {
            TTVEvents& current = State();
            // A refresh begun in round 0 and completed after a shutdown finds round 1 here. It
            // must not touch Running, which may already belong to a newer refresh.
            if (current.Round.load() != round)
                return;
            // Cleared before the callback, so the callback can start the next refresh itself.
            current.Running = false;
            if (callback)
                callback(error);
        });
    } catch (...) {
        // No application left to deliver to.
    }
}

} // namespace

bool IsClipBlocked(const QStringList& tokens, const QString& country)
{
    const QString user = country.toUpper();
    // With the country unknown nothing is blocked. The size test keeps index 14 within the list.
    if (user.isEmpty() || tokens.size() <= CountriesToken)
        return false;
    const QString mode = TrimQuotes(tokens[ModeToken]);
    QStringList countries;
    QRegularExpressionMatchIterator it = CountryExpression().globalMatch(tokens[CountriesToken]);
    while (it.hasNext())
        countries << TrimQuotes(it.next().captured()).toUpper();
    // With 'GB' and 'IE' listed, mode "Y" blocks a user in FR and lets one in GB through; mode "X"
    // does the reverse. Another mode blocks nobody.
    if (mode == QLatin1String("Y"))
        return !countries.contains(user);
    if (mode == QLatin1String("X"))
        return countries.contains(user);
    return false;
}

QList<qint32> ParseTVEvents(const QString& script, const QString& country)
{
    QList<qint32> events;
    QRegularExpressionMatchIterator clips = ClipExpression().globalMatch(script);
    while (clips.hasNext()) {
        const QString clip = clips.next().captured();
        if (clip.isEmpty())
            continue;
        QStringList tokens;
        QRegularExpressionMatchIterator it = TokenExpression().globalMatch(clip);
        while (it.hasNext())
            tokens << it.next().captured();
        if (tokens.size() != TokenCount)
            continue;
        bool ok = false;
        // toInt clears ok for text that is no number and for one too large for 32 bits.
        const qint32 id = TrimQuotes(tokens[EventIdToken]).toInt(&ok);
        if (!ok || id <= 0)
            continue;
        if (!IsClipBlocked(tokens, country))
            events << id;
    }
    return events;
}

void AsyncRefreshTVEvents(TRefreshTVEventsCallback ACallback)
{
    TTVEvents& state = State();
    if (state.Running)
        return;
    state.Running = true;
    try {
        const quint64 round = state.Round.load();
        std::lock_guard<std::mutex> guard(state.PoolLock);
        // One thread means one task at a time, which is why the cached fields need no lock.
        if (!state.Pool)
            state.Pool = std::make_unique<TThreadPool>(1);
        state.Pool->Start([round, callback = std::move(ACallback)] { RunRefresh(round, callback); });
    } catch (...) {
        // Left set, the flag would turn every later refresh away.
        state.Running = false;
        throw;
    }
}

bool HasTVEvent(qint32 eventId)
{
    TTVEvents& state = State();
    std::lock_guard<std::mutex> guard(state.SetLock);
    return state.Events.contains(eventId);
}

void ClearTVEvents()
{
    TTVEvents& state = State();
    std::lock_guard<std::mutex> guard(state.SetLock);
    state.Events.clear();
}

void ShutdownTVEvents()
{
    TTVEvents& state = State();
    std::unique_ptr<TThreadPool> pool;
    {
        std::lock_guard<std::mutex> guard(state.PoolLock);
        // Moved out under the lock but joined after it is released, so PoolLock is not held during
        // the wait.
        pool = std::move(state.Pool);
    }
    ++state.Round;
    // Joins the refresh thread: what the task wrote is ours from here.
    pool.reset();
    // The dropped completion will not clear this flag, so it is done here.
    state.Running = false;
    state.CachedCountry.clear();
    state.CachedToken.clear();
}
