/*
 * Sends API-NG operations over one kept HTTP client and turns the exchange's error bodies into
 * exceptions. A named wrapper goes through PassThrough and CallTableOperation, which fill in the
 * endpoint and time-out from kOperations, to CallOperationUtf8, which takes the exchange lock and
 * runs CallLocked. That counts the request, picks or creates the client, sets the headers and
 * posts. Three locks share the work: the exchange lock lets one call run at a time, FHttpLock
 * guards the client pointer and FProxyLock the proxy settings. RaiseReportError stands apart from
 * this path, for callers that hold an order report.
 */
#include "betfair_api.h"

#include <exchange/api_json.h>
#include <exchange/bf_api_exception.h>
#include <exchange/endpoints.h>
#include <model/clock.h>

#include <QSettings>

#include <cstring>
#include <mutex>

using nlohmann::json;

namespace {

// A kept connection idle for longer than this is not trusted any more: the
// exchange and the network equipment between drop idle connections silently.
constexpr double MaxIdleDays = 180.0 / 86400.0;

// Each row gives the name, the endpoint, how CountCall counts the request and the time-out in
// milliseconds. The name also becomes part of the URL for betting and account operations, so it
// must be spelled as the exchange spells it. FindAPIOperation hands out pointers into this table.
const TAPIOperationInfo kOperations[] = {
    {"listCompetitions", aeBetting, ckDataRequest, 5000},
    {"listCountries", aeBetting, ckDataRequest, 5000},
    {"listEventTypes", aeBetting, ckDataRequest, 5000},
    {"listEvents", aeBetting, ckDataRequest, 5000},
    {"listMarketCatalogue", aeBetting, ckDataRequest, 10000},
    {"listMarketTypes", aeBetting, ckDataRequest, 5000},
    {"listVenues", aeBetting, ckDataRequest, 5000},
    {"listTimeRanges", aeBetting, ckDataRequest, 5000},
    {"listMarketBook", aeBetting, ckDataRequest, 5000},
    {"listCurrentOrders", aeBetting, ckDataRequest, 5000},
    {"getAccountFunds", aeAccount, ckDataRequest, 5000},
    {"getAccountDetails", aeAccount, ckDataRequest, 5000},
    {"cancelOrders", aeBetting, ckNotCounted, 5000},
    {"placeOrders", aeBetting, ckTransaction, 10000},
    {"updateOrders", aeBetting, ckNotCounted, 5000},
    {"replaceOrders", aeBetting, ckTransaction, 10000},
    {"getVendorClientId", aeAccount, ckDataRequest, 5000},
    {"listRaceDetails", aeScores, ckNotCounted, 5000},
    {"listRunnerBook", aeBetting, ckDataRequest, 5000},
    {"listCurrencyRates", aeAccount, ckDataRequest, 5000},
    {"listClearedOrders", aeBetting, ckDataRequest, 5000},
};

// The operations that change bets: a repeat of one could place or cancel a
// stake twice, so none of them goes out twice for one call.
bool ChangesBets(const char* operation)
{
    // The kind in kOperations cannot decide this: cancelOrders and updateOrders are ckNotCounted,
    // just like listRaceDetails. A new operation that changes bets has to be added here as well as
    // to the table.
    for (const char* name : {"placeOrders", "cancelOrders", "updateOrders", "replaceOrders"}) {
        if (std::strcmp(operation, name) == 0)
            return true;
    }
    return false;
}

QString EndpointPath(TAPIEndpoint endpoint, const QString& operation)
{
    switch (endpoint) {
    case aeBetting:
        return QStringLiteral("/exchange/betting/rest/v1.0/") + operation + QLatin1Char('/');
    case aeAccount:
        return QStringLiteral("/exchange/account/rest/v1.0/") + operation + QLatin1Char('/');
    case aeScores:
        break;
    }
    // The scores service has one fixed address, so the operation's name does not appear in the
    // path and the parameters have to carry it.
    return QStringLiteral("/exchange/scores/json-rpc/v1");
}

} // namespace

const TAPIOperationInfo* FindAPIOperation(const QString& name)
{
    for (const TAPIOperationInfo& info : kOperations) {
        if (name == QLatin1String(info.Name))
            return &info;
    }
    return nullptr;
}

QString ConfiguredAppKey()
{
    QSettings settings;
    settings.beginGroup(QLatin1String(AppKeySettingsGroup));
    const QString key =
        settings.value(QLatin1String(AppKeySettingsName), QLatin1String(DefaultAppKey)).toString().trimmed();
    // The default passed to value() covers a missing setting; this covers one that is present but
    // blank.
    return key.isEmpty() ? QString(QLatin1String(DefaultAppKey)) : key;
}

TBetfairAPI::TBetfairAPI()
{
    // Calls use the key set here, while SimulationAppKey reads the settings anew each time it is
    // asked.
    SetAppKey(ConfiguredAppKey());
}

TBetfairAPI::~TBetfairAPI()
{
    // Wait for a call still running on another thread before the connection
    // goes.
    Lock();
    Unlock();
    std::lock_guard locker(FHttpLock);
    FIdHttp.reset();
}

QString TBetfairAPI::SimulationAppKey() const
{
    return ConfiguredAppKey();
}

// ---- Connection ------------------------------------------------------------

std::unique_ptr<THttpClient> TBetfairAPI::CreateHttpClient() const
{
    // Runs with FHttpLock held by CallLocked, so it must not take that lock itself. The answer cap
    // and the proxy are fixed here for the client's life unless changed on it later; the time-outs
    // are set again for each call.
    auto client = std::make_unique<THttpClient>();
    client->SetTimeouts(DefaultConnectTimeoutMs, DefaultRequestTimeoutMs);
    client->SetMaxBodyBytes(FMaxAnswerBytes.load());
    ApplyProxySettings(*client);
    return client;
}

TProxySettings TBetfairAPI::Proxy() const
{
    // Returns a copy made under the lock, so the caller works with one consistent set of settings.
    std::lock_guard locker(FProxyLock);
    return FProxy;
}

void TBetfairAPI::ApplyProxySettings(THttpClient& AIdHttp) const
{
    // Only the local copy is altered: without a proxy it is reset to the defaults, and without
    // authentication the name and password are blanked but stay stored in FProxy. SetProxy is
    // called in each case, so a proxy set earlier on this client is replaced too.
    TProxySettings proxy = Proxy();
    if (!proxy.UseProxy)
        proxy = TProxySettings();
    else if (!proxy.Auth)
        proxy.UserName = proxy.Password = QString();
    AIdHttp.SetProxy(proxy);
}

void TBetfairAPI::SetProxySettings(bool UseProxy, const QString& ProxyServer, int ProxyPort, bool ProxyAuth,
                                   const QString& ProxyUserName, const QString& ProxyPassword)
{
    // Waits for a running call to end, so its connection is not closed under it.
    TExchangeAPILock lock(*this);
    {
        // FProxyLock must be released before FHttpLock is taken below. ApplyProxySettings takes it
        // again while FHttpLock is held, as it does when CallLocked creates a client; the opposite
        // order could deadlock.
        std::lock_guard locker(FProxyLock);
        FProxy = TProxySettings{UseProxy, ProxyServer, ProxyPort, ProxyAuth, ProxyUserName, ProxyPassword};
    }
    // A kept connection still runs through the old route: close it so that
    // the new settings hold from the next call on.
    std::lock_guard locker(FHttpLock);
    if (FIdHttp) {
        ApplyProxySettings(*FIdHttp);
        FIdHttp->Disconnect();
    }
}

bool TBetfairAPI::Connected() const
{
    // Needs only FHttpLock, which CallLocked releases before sending, so asking does not wait for
    // a request in progress.
    std::lock_guard locker(FHttpLock);
    return FIdHttp && FIdHttp->Connected();
}

void TBetfairAPI::SetMaxAnswerBytes(qsizetype value)
{
    FMaxAnswerBytes.store(value);
    // The kept connection's client was made with the old cap.
    DropHttpClient();
}

void TBetfairAPI::DropHttpClient()
{
    // Takes FHttpLock itself, so callers must not hold it. The next call finds no client and
    // creates a new one.
    std::lock_guard locker(FHttpLock);
    try {
        FIdHttp.reset();
    } catch (...) {
        // Failing to close a connection that is being given up changes
        // nothing for the caller.
    }
}

// ---- The generic call ------------------------------------------------------

void TBetfairAPI::CallOperation(int AExchangeId, const QString& AOperation, QString& AAnswer, int ATimeout,
                                TAPIEndpoint AEndpoint, const QString& AParams)
{
    AAnswer.clear();
    QByteArray answer;
    CallOperationUtf8(AExchangeId, AOperation, answer, ATimeout, AEndpoint, AParams.toUtf8());
    AAnswer = QString::fromUtf8(answer);
}

void TBetfairAPI::CallOperationUtf8(int AExchangeId, const QString& AOperation, QByteArray& AAnswer,
                                    int ATimeout, TAPIEndpoint AEndpoint, const QByteArray& AParams)
{
    AAnswer.clear();
    THttpResponse response;
    {
        // The lock covers the lookup and the whole request, but not the conversion of the answer
        // after it. An unknown name throws before anything is counted or sent, and AAnswer then
        // stays empty.
        TExchangeAPILock lock(*this);
        const TAPIOperationInfo* info = FindAPIOperation(AOperation);
        if (!info)
            throw Exception(QStringLiteral("Unknown operation (%1)").arg(AOperation));
        CallLocked(AExchangeId, *info, ATimeout, AEndpoint, AParams, response);
    }
    AAnswer = response.Utf8();
}

void TBetfairAPI::CountCall(const TAPIOperationInfo& AInfo, const QByteArray& AParams)
{
    const QString name = QLatin1String(AInfo.Name);
    switch (AInfo.Kind) {
    case ckTransaction: {
        // A transaction is counted with its number of bets: three elements in "instructions" give
        // 3, a missing or unsuitable list gives 0. Parameters beyond the limits of JsonParse throw
        // here, before anything is counted or sent.
        const json params = JsonParse(AParams);
        qint32 betCount = 0;
        if (params.is_object()) {
            const auto instructions = params.find("instructions");
            if (instructions != params.end() && instructions->is_array())
                betCount = static_cast<qint32>(instructions->size());
        }
        AddTransReq(name, betCount, Clock().Now());
        break;
    }
    case ckDataRequest:
        WaitAndAddDataReq(name);
        break;
    case ckNotCounted:
        break;
    }
}

void TBetfairAPI::CallLocked(int AExchangeId, const TAPIOperationInfo& AInfo, int ATimeout,
                             TAPIEndpoint AEndpoint, const QByteArray& AParams, THttpResponse& AResponse)
{
    // Counted before sending: a request that then fails was still made.
    CountCall(AInfo, AParams);

    THttpClient* http = nullptr;
    {
        std::lock_guard locker(FHttpLock);
        try {
            // Clock times are in days, hence the limit of 180 / 86400. Only a connected client can
            // be too old; an unconnected one is kept and used again. If the check itself throws,
            // the client is given up as well.
            if (FIdHttp && FIdHttp->Connected() && Clock().Now() - FLastTime > MaxIdleDays)
                FIdHttp.reset();
        } catch (...) {
            FIdHttp.reset();
        }
        if (!FIdHttp)
            FIdHttp = CreateHttpClient();
        http = FIdHttp.get();
    }

    http->SetContentType("application/json");
    http->SetAccept("application/json");
    // The client is reused, so the headers of the previous call have to go before this call's key
    // and session token are added.
    http->ClearCustomHeaders();
    // getVendorClientId is the one operation sent without the application key.
    if (std::strcmp(AInfo.Name, "getVendorClientId") != 0)
        http->AddCustomHeader("X-Application", GetAppKey().toUtf8());
    http->AddCustomHeader("X-Authentication", SessionToken().toUtf8());
    // A time-out of 0 would let libcurl wait for ever.
    const int timeout = ATimeout > 0 ? ATimeout : DefaultConnectTimeoutMs;
    // The kept client still has the last call's limits, so both are set each time, with the same
    // value for connecting and for the request.
    http->SetTimeouts(timeout, timeout);

    if (AExchangeId != 1)
        throw Exception(QStringLiteral("Invalid ExchangeId (%1)").arg(AExchangeId));
    const QString url =
        Endpoints().Url(erAPI, GetGlobalLoginDomain(), EndpointPath(AEndpoint, QLatin1String(AInfo.Name)));
    http->ClearCookies();

    try {
        // Operations that change bets go through PostOnce, so that a failure is reported to the
        // caller rather than answered with a second attempt.
        AResponse = ChangesBets(AInfo.Name) ? http->PostOnce(url, AParams) : http->Post(url, AParams);
    } catch (const EHttpProtocolError& error) {
        // Comes first because ParseAPIError usually leaves by an exception, which would skip it.
        DropHttpClient();
        // Throws EBFAPIException when the body names an API error. If it returns, the body had no
        // such error and the original HTTP error is passed on below.
        ParseAPIError(error.Body(), AEndpoint);
        throw;
    } catch (...) {
        DropHttpClient();
        throw;
    }
    // Reached only after success. A failed call has dropped its client, so there is no idle time
    // to measure for it.
    FLastTime = Clock().Now();
}

void TBetfairAPI::ParseAPIError(const QByteArray& ABody, TAPIEndpoint AEndpoint)
{
    if (AEndpoint == aeScores)
        return;
    // The error sits at detail, then APINGException or AccountAPINGException, then errorCode and
    // errorDetails. Any step that is missing or of another type makes the method return quietly,
    // leaving the caller with its HTTP error.
    const json body = JsonParse(ABody);
    if (!body.is_object())
        return;
    const char* prefix = AEndpoint == aeBetting ? "APINGException" : "AccountAPINGException";
    const auto detail = body.find("detail");
    if (detail == body.end() || !detail->is_object())
        return;
    const auto exception = detail->find(prefix);
    if (exception == detail->end() || !exception->is_object())
        return;
    const auto details = exception->find("errorDetails");
    const auto code = exception->find("errorCode");
    if (details == exception->end() || code == exception->end() || !details->is_string() || !code->is_string())
        return;
    QString message = QString::fromStdString(code->get<std::string>()).trimmed();
    const QString detailText = QString::fromStdString(details->get<std::string>()).trimmed();
    // Joins code and details as "code:details"; when one of them is blank, the other stands alone
    // without the colon.
    if (!detailText.isEmpty()) {
        if (!message.isEmpty())
            message += QLatin1Char(':');
        message += detailText;
    }
    throw EBFAPIException(message);
}

void TBetfairAPI::RaiseReportError(const QString& AReport)
{
    const json report = JsonParse(AReport.toUtf8());
    if (!report.is_object())
        return;
    const QString status = JsonTextAt(report, "status");
    // PROCESSED_WITH_ERRORS passes as well, so a caller that gets past this method still has to
    // look at the individual instruction reports. An object without a status does not pass.
    if (status == QLatin1String("SUCCESS") || status == QLatin1String("PROCESSED_WITH_ERRORS"))
        return;
    // The report's own error code leads the message, with the status in its place when there is
    // none. The codes of failed instructions follow in brackets: TIMEOUT with the codes X, X and Y
    // gives "TIMEOUT (X, Y)".
    QString message = JsonTextAt(report, "errorCode");
    if (message.isEmpty())
        message = status;
    QString collected;
    const auto reports = report.find("instructionReports");
    if (reports != report.end() && reports->is_array()) {
        for (const json& instruction : *reports) {
            if (!instruction.is_object() || JsonTextAt(instruction, "status") == QLatin1String("SUCCESS"))
                continue;
            const QString code = JsonTextAt(instruction, "errorCode");
            // Skips codes already listed. An empty code counts as contained in any text, so an
            // instruction without one adds nothing.
            if (collected.contains(code))
                continue;
            if (!collected.isEmpty())
                collected += QStringLiteral(", ");
            collected += code;
        }
    }
    if (!collected.isEmpty())
        message += QStringLiteral(" (") + collected + QLatin1Char(')');
    throw EBFAPIException(message);
}

// ---- Thin wrappers ---------------------------------------------------------

QByteArray TBetfairAPI::CallTableOperation(const char* AOperation, int AExchangeId,
                                           const QByteArray& AParams, int ATimeoutMs)
{
    const QString name = QLatin1String(AOperation);
    const TAPIOperationInfo* info = FindAPIOperation(name);
    if (!info)
        throw Exception(QStringLiteral("Unknown operation (%1)").arg(name));
    QByteArray answer;
    // A negative time-out selects the table's value. Zero is passed on, and CallLocked then uses
    // DefaultConnectTimeoutMs.
    CallOperationUtf8(AExchangeId, name, answer, ATimeoutMs >= 0 ? ATimeoutMs : info->TimeoutMs,
                      info->Endpoint, AParams);
    return answer;
}

bool TBetfairAPI::PassThrough(const char* AOperation, int AExchangeId, const QString& Params, QString& Result,
                              int ATimeoutMs)
{
    Result.clear();
    Result = QString::fromUtf8(CallTableOperation(AOperation, AExchangeId, Params.toUtf8(), ATimeoutMs));
    // True only says that some text came back. A rejected order report is text too, and failures
    // of the call itself arrive as exceptions.
    return !Result.isEmpty();
}

// This and the wrappers below differ in the operation name they pass on; the endpoint and the way
// of counting follow from its row in kOperations.
bool TBetfairAPI::listVenues(int AExchangeId, const QString& Params, QString& Result)
{
    return PassThrough("listVenues", AExchangeId, Params, Result);
}

bool TBetfairAPI::listTimeRanges(int AExchangeId, const QString& Params, QString& Result)
{
    return PassThrough("listTimeRanges", AExchangeId, Params, Result);
}

bool TBetfairAPI::listMarketBook(int AExchangeId, const QString& Params, QString& Result)
{
    return PassThrough("listMarketBook", AExchangeId, Params, Result);
}

bool TBetfairAPI::listCurrentOrders(int AExchangeId, const QString& Params, QString& Result)
{
    return PassThrough("listCurrentOrders", AExchangeId, Params, Result);
}

bool TBetfairAPI::listClearedOrders(int AExchangeId, const QString& Params, QString& Result)
{
    return PassThrough("listClearedOrders", AExchangeId, Params, Result);
}

bool TBetfairAPI::listRunnerBook(int AExchangeId, const QString& Params, QString& Result)
{
    return PassThrough("listRunnerBook", AExchangeId, Params, Result);
}

bool TBetfairAPI::getAccountFunds_API(int AExchangeId, const QString& Params, QString& Result)
{
    return PassThrough("getAccountFunds", AExchangeId, Params, Result);
}

bool TBetfairAPI::getAccountDetails_API(int AExchangeId, const QString& Params, QString& Result)
{
    return PassThrough("getAccountDetails", AExchangeId, Params, Result);
}

bool TBetfairAPI::listCurrencyRates(int AExchangeId, const QString& Params, QString& Result)
{
    return PassThrough("listCurrencyRates", AExchangeId, Params, Result);
}

// Gives the raw answer text; the operation sent is listMarketCatalogue.
bool TBetfairAPI::listMarketCatalogueJson(int AExchangeId, const QString& Params, QString& Result)
{
    return PassThrough("listMarketCatalogue", AExchangeId, Params, Result);
}

// Goes out through PostOnce like the other order operations, although it is not counted as a
// transaction.
bool TBetfairAPI::cancelOrders(int AExchangeId, const QString& Params, QString& Result)
{
    return PassThrough("cancelOrders", AExchangeId, Params, Result);
}

bool TBetfairAPI::updateOrders(int AExchangeId, const QString& Params, QString& Result)
{
    return PassThrough("updateOrders", AExchangeId, Params, Result);
}

bool TBetfairAPI::placeOrders(int AExchangeId, const QString& Params, int AInplayDelay, QString& Result)
{
    // The time-out grows with the in-play delay, given in seconds, because the exchange holds a
    // bet that long before it answers: a delay of 5 allows 5 * 1000 + 10000 = 15000 ms. With no
    // delay it is 10000, the same as in the table.
    return PassThrough("placeOrders", AExchangeId, Params, Result, AInplayDelay * 1000 + 10000);
}

bool TBetfairAPI::replaceOrders(int AExchangeId, const QString& Params, int AInplayDelay, QString& Result)
{
    // Replacing places new bets, so it waits out the in-play delay just as placeOrders does.
    return PassThrough("replaceOrders", AExchangeId, Params, Result, AInplayDelay * 1000 + 10000);
}
