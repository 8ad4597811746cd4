// The account, navigation, runner-chart, race-status and keep-alive
// operations of the exchange client.
#include <exchange/betfair_api.h>

#include <exchange/bf_api_exception.h>
#include <exchange/endpoints.h>

#include <QMutexLocker>

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

constexpr int ChartTimeoutMs = 5000;

json ParseAnswer(const QString& answer)
{
    return json::parse(answer.toStdString(), nullptr, false);
}

double NumberAt(const json& object, const char* key)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_number() ? found->get<double>() : 0.0;
}

// A value of an answer as text: strings as they are, numbers as written.
QString TextAt(const json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return {};
    if (found->is_string())
        return QString::fromStdString(found->get<std::string>());
    return QString::fromStdString(found->dump());
}

} // namespace

bool TBetfairAPI::GetAccountFunds(int AExchangeId, double& AvailBalance, double& CommissionDiscount,
                                  double& Exposure)
{
    QString wallet;
    if (AExchangeId == 1)
        wallet = QStringLiteral("UK");
    else if (AExchangeId == 2)
        wallet = QStringLiteral("AUSTRALIAN");
    else
        EBFAPIException::RaiseFmt(QStringLiteral("Unknown ExchangeId (%1)"), AExchangeId);

    QString answer;
    const json params = {{"wallet", wallet.toStdString()}};
    CallOperation(AExchangeId, QStringLiteral("getAccountFunds"), answer, 5000, aeAccount,
                  QString::fromStdString(params.dump()));
    const json funds = answer.isEmpty() ? json() : ParseAnswer(answer);
    if (!funds.is_object()) {
        AvailBalance = CommissionDiscount = Exposure = 0;
        return false;
    }
    AvailBalance = NumberAt(funds, "availableToBetBalance");
    CommissionDiscount = NumberAt(funds, "discountRate");
    Exposure = NumberAt(funds, "exposure");
    return true;
}

bool TBetfairAPI::GetAccountDetails(int AExchangeId, QString& ACurrency, QString& Fn, QString& Ln,
                                    QString& ALocale, QString& ARegion, QString& ATimeZone, double& ADiscountRate,
                                    int& APointsBalance)
{
    QString answer;
    CallOperation(AExchangeId, QStringLiteral("getAccountDetails"), answer, 5000, aeAccount, QString());
    if (answer.isEmpty())
        return false;
    const json details = ParseAnswer(answer);
    if (details.is_object()) {
        ACurrency = TextAt(details, "currencyCode");
        Fn = TextAt(details, "firstName");
        Ln = TextAt(details, "lastName");
        ALocale = TextAt(details, "localeCode");
        ARegion = TextAt(details, "region");
        ATimeZone = TextAt(details, "timezone");
        ADiscountRate = NumberAt(details, "discountRate");
        APointsBalance = static_cast<int>(NumberAt(details, "pointsBalance"));
    }
    return true;
}

bool TBetfairAPI::GetMarketNavigationMenu(QString& AMenu)
{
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
        QMutexLocker locker(&FCookiesLock);
        http->AddCookies(FCookiesUK);
    }
    const auto keepCookies = [&] {
        const QStringList cookies = http->Cookies();
        QMutexLocker locker(&FCookiesLock);
        FCookiesUK = cookies;
    };
    try {
        const THttpResponse response = http->Get(url);
        keepCookies();
        return response.Body;
    } catch (...) {
        keepCookies();
        throw;
    }
}

QStringList TBetfairAPI::ChartCookies() const
{
    QMutexLocker locker(&FCookiesLock);
    return FCookiesUK;
}

bool TBetfairAPI::listRaceDetails(int AExchangeId, const QString& Params, QString& RaceDetails)
{
    RaceDetails.clear();
    const QString envelope = QStringLiteral(R"({"params":%1, "jsonrpc":"2.0", "method":"ScoresAPING/v1.0/listRaceDetails", "id":1})")
                                 .arg(Params);
    QString answer;
    CallOperation(AExchangeId, QStringLiteral("listRaceDetails"), answer, 5000, aeScores, envelope);
    if (answer.isEmpty())
        return false;
    const json reply = ParseAnswer(answer);
    if (reply.is_object()) {
        const auto result = reply.find("result");
        if (result != reply.end() && result->is_array()) {
            QStringList lines;
            for (const json& race : *result) {
                if (!race.is_object())
                    continue;
                lines.append(QStringList{TextAt(race, "meetingId"), TextAt(race, "raceId"), TextAt(race, "lastUpdated"),
                                         TextAt(race, "raceStatus"), TextAt(race, "responseCode")}
                                 .join(QLatin1Char(';')));
            }
            RaceDetails = lines.join(QStringLiteral("\r\n"));
        }
    }
    return true;
}

void TBetfairAPI::SendKeepAlive(THttpClient& AIdHttp)
{
    AIdHttp.SetContentType("application/json");
    AIdHttp.SetAccept("application/json");
    AIdHttp.ClearCustomHeaders();
    AIdHttp.AddCustomHeader("X-Authentication", GetGlobalSessionToken().toUtf8());
    const TLoginDomain domain = GetGlobalLoginDomain() == ldAU ? ldAU : ldCOM;
    const THttpResponse response =
        AIdHttp.Post(Endpoints().Url(erIdentity, domain, QStringLiteral("/api/keepAlive")), QByteArray());
    const json answer = json::parse(response.Body.constData(), response.Body.constData() + response.Body.size(),
                                    nullptr, false);
    if (answer.is_object() && TextAt(answer, "status") != QLatin1String("SUCCESS"))
        throw Exception(TextAt(answer, "error"));
}
