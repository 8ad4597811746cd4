/*
 * Sends signed requests for live scores, asks the exchange for its market catalogue and runs such
 * work off the user-interface thread. A score request takes its address and salt from the
 * configuration, stamps itself with the current second and signs that stamp together with the ids.
 * StartScoreWork carries the results back through a shared object, first filled by the worker and
 * then read by the end call.
 */
#include <market/score_service.h>

#include <exchange/api_json.h>
#include <exchange/betfair_api.h>
#include <exchange/exchange_api.h>
#include <exchange/http_client.h>
#include <model/clock.h>
#include <model/main_thread_notify.h>

#include <QCryptographicHash>
#include <QSettings>

#include <cmath>

namespace {

// 1970-01-01 in days since 1899-12-30.
constexpr double UnixEpochDays = 25569.0;
constexpr int CatalogueTimeoutMs = 5000;

} // namespace

QString ConfiguredScoresSalt()
{
    QSettings settings;
    settings.beginGroup(QLatin1String(ScoresSaltSettingsGroup));
    return settings.value(QLatin1String(ScoresSaltSettingsName)).toString();
}

qint64 ScoreRequestTime()
{
    // A whole second held as a fraction of a day can come out slightly too small, and floor would
    // then give the second before. The added microsecond prevents this; 25570.5 gives 1.5 days, or
    // 129600.
    return static_cast<qint64>(std::floor((Clock().UtcNow() - UnixEpochDays) * SecsPerDay + 1e-6));
}

QString ScoreRequestSignature(const QString& salt, const QString& ids, qint64 v)
{
    const QString text = salt + QLatin1Char('.') + ids + QLatin1Char('.') + QString::number(v);
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QByteArray SendScoreRequest(TEndpointRole role, const QString& client, const QString& signedIds,
                         const QString& addressIds)
{
    // Address and salt are both checked before anything is sent.
    const QString base = Endpoints().BaseUrl(role, GetGlobalLoginDomain());
    if (base.isEmpty())
        throw EScoreServiceError(QStringLiteral("No address is set for the %1 service.")
                                     .arg(TEndpoints::RoleName(role)));
    const QString salt = ConfiguredScoresSalt();
    if (salt.isEmpty())
        throw EScoreServiceError(QStringLiteral("No salt is set for score requests."));

    // Read once, so that the query and the signature carry the same value even if the second
    // changes in between.
    const qint64 v = ScoreRequestTime();
    QString query;
    if (!client.isEmpty())
        query = QStringLiteral("client=") + client + QLatin1Char('&');
    query += QStringLiteral("id=") + addressIds + QStringLiteral("&v=") + QString::number(v) +
             QStringLiteral("&h=") + ScoreRequestSignature(salt, signedIds, v);

    THttpClient http;
    http.SetTimeouts(ScoreRequestTimeoutMs, ScoreRequestTimeoutMs);
    http.SetContentType(QByteArray());
    return http.Get(base + QStringLiteral("/?") + query).Utf8();
}

QByteArray ListOddsMarketCatalogue(const QStringList& eventIds, const QString& marketType)
{
    QStringList quoted;
    for (const QString& id : eventIds)
        quoted.append(JsonQuote(id));
    const QString params =
        QStringLiteral("{\"filter\":{\"eventIds\":[%1], \"marketBettingTypes\":[\"ODDS\"], "
                       "\"marketTypeCodes\":[%2]}, \"marketProjection\":[\"EVENT\", \"RUNNER_DESCRIPTION\"], "
                       "\"sort\":\"FIRST_TO_START\", \"maxResults\":100}")
            .arg(quoted.join(QLatin1Char(',')), JsonQuote(marketType));
    const std::shared_ptr<TExchangeAPI> api = CreateSessionAPI();
    // A borrowed pointer; the shared pointer above keeps the client alive during the call.
    auto* client = dynamic_cast<TBetfairAPI*>(api.get());
    if (!client)
        throw Exception(QStringLiteral("The exchange client cannot read the market catalogue."));
    QByteArray answer;
    client->CallOperationUtf8(1, QStringLiteral("listMarketCatalogue"), answer, CatalogueTimeoutMs, aeBetting,
                              params.toUtf8());
    return answer;
}

// Blank text counts as empty too, but a JSON object does not, even one without members.
bool IsEmptyCatalogue(const QByteArray& answer)
{
    const QByteArray text = answer.trimmed();
    if (text.isEmpty())
        return true;
    const nlohmann::json parsed = JsonParse(text);
    return parsed.is_array() && parsed.empty();
}

// Does not check whether work is already running; that is up to the caller. The flag is captured
// by reference, so it must outlive the queued end call. If the work throws, the end event still
// gets whatever was gathered before.
void StartScoreWork(bool& running, std::function<void(TScoreResult&)> work, TScoreEndEvent endEvent)
{
    running = true;
    auto result = std::make_shared<TScoreResult>();
    try {
        ExecInWorkerThreadQueued(
            TWorkContext::Unbound(), [result, work = std::move(work)](TObject*) { work(*result); },
            [&running, result, endEvent = std::move(endEvent)](TObject*, const Exception*) {
                // A failed request ends like one that found nothing: the
                // feed's readers keep their data and the timer its period.
                running = false;
                // The flag is already cleared here, so the event may start the next request
                // itself.
                if (endEvent)
                    endEvent(result->UpdatedEventIds, result->RefreshPeriod);
            });
    } catch (...) {
        running = false;
        throw;
    }
}
