// The account, navigation, runner-chart, race-status and keep-alive
// operations of the exchange client.
#include <exchange/betfair_api.h>

#include <exchange/api_json.h>
#include <exchange/bf_api_exception.h>
#include <exchange/endpoints.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

using nlohmann::json;

namespace {

// Used for both the connect and the whole-request limit of a chart download.
constexpr int ChartTimeoutMs = 5000;

// A whole number of points as an int: the fraction dropped, a balance beyond
// the int range held at its end rather than converted out of range.
int PointsOf(double value)
{
    // Only NaN differs from itself. It has to be caught here because clamp would hand it through
    // and converting NaN to int is undefined.
    if (!(value == value))
        return 0;
    // A double holds both int limits exactly, so a value clamped to either end still converts back
    // to int.
    constexpr double low = std::numeric_limits<int>::min();
    constexpr double high = std::numeric_limits<int>::max();
    // The clamp must come before the cast, since casting an out-of-range double is undefined.
    // 1234.9 gives 1234, -7.8 gives -7 and 3e9 gives 2147483647.
    return static_cast<int>(std::clamp(std::trunc(value), low, high));
}

} // namespace

bool TBetfairAPI::GetAccountFunds(int AExchangeId, double& AvailBalance, double& CommissionDiscount,
                                  double& Exposure)
{
    QString wallet;
    // The wallet is chosen before the call, so an id such as 3 raises here with nothing counted or
    // sent.
    if (AExchangeId == 1)
        wallet = QStringLiteral("UK");
    else if (AExchangeId == 2)
        wallet = QStringLiteral("AUSTRALIAN");
    else
        EBFAPIException::RaiseFmt(QStringLiteral("Unknown ExchangeId (%1)"), AExchangeId);

    const json params = {{"wallet", wallet.toStdString()}};
    const QByteArray answer
        = CallTableOperation("getAccountFunds", AExchangeId, QByteArray::fromStdString(params.dump()));
    // An empty body becomes a null value instead of being parsed, so it takes the same failure
    // path as an answer that is not an object.
    const json funds = answer.isEmpty() ? json() : JsonParse(answer);
    if (!funds.is_object()) {
        // Zeroed so that a caller who ignores the result does not go on with old balances. When
        // the call raises, the outputs keep what they held.
        AvailBalance = CommissionDiscount = Exposure = 0;
        return false;
    }
    AvailBalance = JsonNumberAt(funds, "availableToBetBalance");
    CommissionDiscount = JsonNumberAt(funds, "discountRate");
    Exposure = JsonNumberAt(funds, "exposure");
    return true;
}

bool TBetfairAPI::GetAccountDetails(int AExchangeId, QString& ACurrency, QString& Fn, QString& Ln,
                                    QString& ALocale, QString& ARegion, QString& ATimeZone, double& ADiscountRate,
                                    int& APointsBalance)
{
    const QByteArray answer = CallTableOperation("getAccountDetails", AExchangeId, QByteArray());
    // Unlike GetAccountFunds, this leaves the outputs as the caller set them.
    if (answer.isEmpty())
        return false;
    const json details = JsonParse(answer);
    if (details.is_object()) {
        ACurrency = JsonTextAt(details, "currencyCode");
        Fn = JsonTextAt(details, "firstName");
        Ln = JsonTextAt(details, "lastName");
        ALocale = JsonTextAt(details, "localeCode");
        ARegion = JsonTextAt(details, "region");
        ATimeZone = JsonTextAt(details, "timezone");
        ADiscountRate = JsonNumberAt(details, "discountRate");
        APointsBalance = PointsOf(JsonNumberAt(details, "pointsBalance"));
    }
    return true;
}

bool TBetfairAPI::GetMarketNavigationMenu(QString& AMenu)
{
    // Cleared before the request, so a download that raises leaves no earlier menu behind.
    AMenu.clear();
    // Its own connection, so that the menu can load while a call holds the
    // kept one.
    const std::unique_ptr<THttpClient> http = CreateHttpClient();
    http->SetTimeouts(DefaultConnectTimeoutMs, DefaultRequestTimeoutMs);
    http->SetContentType("application/json");
    http->SetAccept("application/json");
    http->ClearCustomHeaders();
    http->AddCustomHeader("X-Application", GetAppKey().toUtf8());
    http->AddCustomHeader("X-Authentication", SessionToken().toUtf8());
    // Goes straight to the client and not through CallOperation, so the counting and the error
    // translation done there do not apply to the menu.
    const THttpResponse response = http->Get(Endpoints().Url(
        erAPI, GetGlobalLoginDomain(), QStringLiteral("/exchange/betting/rest/v1/en/navigation/menu.json")));
    AMenu = QString::fromUtf8(response.Body);
    return !AMenu.isEmpty();
}

QByteArray TBetfairAPI::WebLoadRunnerInfoChart(int AExchangeId, int AMarketId, qint64 ASelectionId,
                                               double AHandicap, bool ALogarithmic)
{
    if (AExchangeId != 1)
        throw Exception(QStringLiteral("Unknown ExchangeId (%1)").arg(AExchangeId));
    // Market 101, selection 55, handicap -0.5 and a linear chart give
    // "marketId=101&selectionId=55&handicap=-0.50&logarithmic=false". QString::number writes a
    // decimal point whatever the locale.
    const QString path = QStringLiteral("/LoadRunnerInfoChartAction/?marketId=%1&selectionId=%2&handicap=%3&logarithmic=%4")
                             .arg(AMarketId)
                             .arg(ASelectionId)
                             .arg(QString::number(AHandicap, 'f', 2),
                                  ALogarithmic ? QStringLiteral("true") : QStringLiteral("false"));
    const QString url = Endpoints().Url(erCharts, GetGlobalLoginDomain(), path);

    const std::unique_ptr<THttpClient> http = CreateHttpClient();
    http->SetTimeouts(ChartTimeoutMs, ChartTimeoutMs);
    http->SetContentType(QByteArray());
    http->SetAccept("image/png, image/*;q=0.9, */*;q=0.8");
    {
        // Held only while the cookies are handed over, not during the download, so charts can load
        // in parallel.
        std::lock_guard locker(FCookiesLock);
        http->AddCookies(FCookiesUK);
    }
    // Replaces the kept list instead of merging into it: of two parallel downloads, the one that
    // finishes last decides what is kept.
    const auto keepCookies = [&] {
        const QStringList cookies = http->Cookies();
        std::lock_guard locker(FCookiesLock);
        FCookiesUK = cookies;
    };
    try {
        const THttpResponse response = http->Get(url);
        keepCookies();
        return response.Body;
    } catch (...) {
        // Cookies received before the failure are kept too, and the caller still gets the original
        // exception.
        keepCookies();
        throw;
    }
}

QStringList TBetfairAPI::ChartCookies() const
{
    // The returned copy is made before the lock is released, so the caller's list is unaffected by
    // later downloads.
    std::lock_guard locker(FCookiesLock);
    return FCookiesUK;
}

bool TBetfairAPI::listRaceDetails(int AExchangeId, const QString& Params, QString& RaceDetails)
{
    RaceDetails.clear();
    // Params goes in unquoted as the value of "params", so it must itself be complete JSON, such
    // as an object in braces.
    const QString envelope = QStringLiteral(R"({"params":%1, "jsonrpc":"2.0", "method":"ScoresAPING/v1.0/listRaceDetails", "id":1})")
                                 .arg(Params);
    const QByteArray answer = CallTableOperation("listRaceDetails", AExchangeId, envelope.toUtf8());
    if (answer.isEmpty())
        return false;
    const json reply = JsonParse(answer);
    if (reply.is_object()) {
        // A JSON-RPC error is a failure, not an answer without races: the
        // race-status feed marks its races failed with it.
        if (const auto error = reply.find("error"); error != reply.end() && !error->is_null()) {
            // Code and message are joined as "code:message". If one is empty the other stands
            // alone without the colon, and an error that is not an object supplies its own text.
            QString message = error->is_object() ? JsonTextAt(*error, "code") : QString();
            const QString details = error->is_object() ? JsonTextAt(*error, "message") : JsonTextAt(reply, "error");
            if (!details.isEmpty())
                message += (message.isEmpty() ? QString() : QStringLiteral(":")) + details;
            throw EBFAPIException(message.isEmpty() ? QStringLiteral("listRaceDetails failed.") : message);
        }
        const auto result = reply.find("result");
        // Without a result array the method still returns true, with RaceDetails empty.
        if (result != reply.end() && result->is_array()) {
            QStringList lines;
            for (const json& race : *result) {
                if (!race.is_object())
                    continue;
                // The order of the five fields is the line format that readers split by position,
                // so a new field belongs at the end.
                lines.append(QStringList{JsonTextAt(race, "meetingId"), JsonTextAt(race, "raceId"), JsonTextAt(race, "lastUpdated"),
                                         JsonTextAt(race, "raceStatus"), JsonTextAt(race, "responseCode")}
                                 .join(QLatin1Char(';')));
            }
            // The line break stands between races only, with none after the last. An empty array
            // gives empty text.
            RaceDetails = lines.join(QStringLiteral("\r\n"));
        }
    }
    return true;
}

void TBetfairAPI::SendKeepAlive(THttpClient& AIdHttp)
{
    AIdHttp.SetContentType("application/json");
    AIdHttp.SetAccept("application/json");
    // The client belongs to the caller and keeps these settings afterwards. Clearing first stops
    // repeated keep-alives from piling up authentication headers.
    AIdHttp.ClearCustomHeaders();
    AIdHttp.AddCustomHeader("X-Authentication", GetGlobalSessionToken().toUtf8());
    // Every login domain other than ldAU uses the ldCOM identity host.
    const TLoginDomain domain = GetGlobalLoginDomain() == ldAU ? ldAU : ldCOM;
    const THttpResponse response =
        AIdHttp.Post(Endpoints().Url(erIdentity, domain, QStringLiteral("/api/keepAlive")), QByteArray());
    const json answer = JsonParse(response.Body);
    if (answer.is_object() && JsonTextAt(answer, "status") != QLatin1String("SUCCESS"))
        throw Exception(JsonTextAt(answer, "error"));
}
