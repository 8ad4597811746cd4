/*
 * Runs the exchange session as a chain of asynchronous steps. AsyncInitSess starts a login, whose
 * answer reaches LoginComplete; that stores the token and queues the client-details worker, whose
 * completion queues the account-details worker, and only then does the session count as logged in
 * and start its keep-alive timer. A failure in either details step reports an error and then goes
 * through the logout path. Workers pass results through shared holders or program-wide values,
 * while the completions change the session's own fields.
 */
#include <exchange/exchange_session.h>

#include <exchange/api_json.h>
#include <exchange/betfair_api.h>
#include <exchange/bf_currency.h>
#include <exchange/endpoints.h>
#include <exchange/exchange_api.h>
#include <exchange/http_client.h>
#include <model/account_currency.h>
#include <model/app_options.h>
#include <model/exception.h>
#include <model/main_thread_notify.h>
#include <model/translation.h>

#include <QDateTime>
#include <QTimeZone>
#include <QTimer>

#include <mutex>

namespace {

std::mutex GWebLoginMakerLock;
TWebLoginMaker GWebLoginMaker;

// Returns a copy taken under the lock, so the maker itself runs with the lock released and may
// take as long as a login page needs.
TWebLoginMaker WebLoginMaker()
{
    std::lock_guard lock(GWebLoginMakerLock);
    return GWebLoginMaker;
}

// The main client as the API-NG client the loading steps call.
std::shared_ptr<TBetfairAPI> MainAPI()
{
    // The cast gives null both when there is no client and when the client is of another class;
    // either way the step calling this fails with the exception below.
    auto api = std::dynamic_pointer_cast<TBetfairAPI>(SessionAPIClient());
    if (!api)
        throw Exception(QStringLiteral("No exchange client is available."));
    return api;
}

// The login domain named by the extra information of a login.
TLoginDomain ReadLoginDomain(const QString& extraInfoJson)
{
    const nlohmann::json info = JsonParse(extraInfoJson.toUtf8());
    TLoginDomain domain = ldCOM;
    if (!info.is_object() || !LoginDomainFromName(JsonTextAt(info, "loginDomain"), domain))
        throw Exception(QLatin1String(LoginDomainUndefinedMessage));
    return domain;
}

// The vendor client id of the logged-in account; -1 when the exchange sent
// nothing.
int ReadVendorClientId()
{
    QString answer
        = QString::fromUtf8(MainAPI()->CallTableOperation("getVendorClientId", 1, QByteArray()));
    // The number may arrive in quotes: "123" with its quotes becomes 123, and a bare pair of
    // quotes becomes empty and gives -1.
    answer = answer.trimmed().remove(QLatin1Char('"'));
    if (answer.isEmpty())
        return -1;
    bool ok = false;
    // Text that is no number, or one beyond the range of int, throws here and so ends the login
    // with an L02 error.
    const int id = answer.toInt(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(answer));
    return id;
}

void LoadAccountCurrency()
{
    // Cleared before the request, so that a refusal or an exception cannot leave the previous
    // account's currency in force.
    SetAccountCurrencyCode(QString());
    SetAccountCurrencySymbol(QString());
    SetAccountMinBetSize(0);
    QString currency, firstName, lastName, locale, region, timeZone;
    double discountRate = 0;
    int pointsBalance = 0;
    // A false result is not an error: the login goes on with no currency and a minimum bet of 0.
    // Only an exception leads to L05.
    if (!MainAPI()->GetAccountDetails(1, currency, firstName, lastName, locale, region, timeZone,
            discountRate, pointsBalance))
        return;
    SetAccountCurrencyCode(currency);
    QString sign;
    double minBetSize = 0, minBSPLiability = 0, rateGBP = 0;
    // For a currency code that is not found, the code stays set while the symbol remains empty and
    // the minimum bet 0.
    if (FindCurrencyInfo(currency, sign, minBetSize, minBSPLiability, rateGBP)) {
        SetAccountCurrencySymbol(sign);
        SetAccountMinBetSize(minBetSize);
    }
}

// A client for one keep-alive or logout post; certificates are checked as
// for every connection of the program.
std::unique_ptr<THttpClient> SessionHttpClient()
{
    auto http = std::make_unique<THttpClient>();
    // The second value limits a gap without data, not the whole request. The client derives the
    // overall limit itself: 10 * 5000 + 5000 = 55000 ms, raised to its floor of 120000 ms.
    http->SetTimeouts(SessionHttpTimeoutMs, SessionHttpTimeoutMs);
    return http;
}

void PostLogout(const QString& token, TLoginDomain domain)
{
    const std::unique_ptr<THttpClient> http = SessionHttpClient();
    http->SetContentType("application/json");
    http->SetAccept("application/json");
    http->ClearCustomHeaders();
    // A custom header also makes THttpClient refuse redirects to another scheme, host or port, so
    // the token is not carried elsewhere.
    http->AddCustomHeader("X-Authentication", token.toUtf8());
    http->Post(Endpoints().Url(erIdentity, domain, QStringLiteral("/api/logout")), QByteArray());
}

} // namespace

void SetWebLoginMaker(TWebLoginMaker maker)
{
    std::lock_guard lock(GWebLoginMakerLock);
    GWebLoginMaker = std::move(maker);
}

TBetfair::TBetfair(QObject* parent)
    : QObject(parent)
    , FKeepAliveTimer(new QTimer(this))
{
    FKeepAliveTimer->setInterval(KeepAliveIntervalMs);
    connect(FKeepAliveTimer, &QTimer::timeout, this, &TBetfair::KeepAliveTimerTick);
}

// The login callbacks capture this session, so they are removed before it goes; worker completions
// are tied to FWorkContext instead.
TBetfair::~TBetfair()
{
    DetachLogin();
}

// Program-wide value written by LoadAccountCurrency; 0 means that no minimum is known.
double TBetfair::MinBetSize() const
{
    return GetAccountMinBetSize();
}

QString TBetfair::AccountCurrency() const
{
    return GetAccountCurrencyCode();
}

QString TBetfair::CurrencySign() const
{
    return GetAccountCurrencySymbol();
}

QString TBetfair::StepMessage(const char* stepCode, const QString& message)
{
    QString text = QLatin1String(stepCode) + QLatin1Char('.');
    if (!message.isEmpty())
        text += QLatin1Char(' ') + message;
    return text;
}

QString TBetfair::GMTBiasText(const QTimeZone& zone, const QDateTime& at)
{
    // The bias counts minutes west of UTC, so a zone east of it is "GMT+".
    const int biasMinutes = -zone.offsetFromUtc(at) / 60;
    // For a zone at UTC+5:30 the offset is 19800 s, the bias -330 and the magnitude 330, which
    // gives "GMT+05:30". A bias of 0 takes the other branch and gives "GMT-00:00".
    const int magnitude = biasMinutes < 0 ? -biasMinutes : biasMinutes;
    return (biasMinutes < 0 ? QStringLiteral("GMT+") : QStringLiteral("GMT-"))
        + QStringLiteral("%1:%2")
              .arg((magnitude / 60) % 24, 2, 10, QLatin1Char('0'))
              .arg(magnitude % 60, 2, 10, QLatin1Char('0'));
}

// ---- Login -----------------------------------------------------------------

std::shared_ptr<TCustomLogin> TBetfair::MakeLogin()
{
    const TLoginType type = AppOptions().LoginType();
    if (type == ltWB || type == ltWBEdge) {
        // With no maker registered, or one that returns null, control falls through to the native
        // login.
        if (const TWebLoginMaker maker = WebLoginMaker()) {
            if (std::shared_ptr<TCustomLogin> login = maker(type == ltWBEdge))
                return login;
        }
    }
    auto native = std::make_shared<TIndyLogin2>();
    // The handlers are read at this point for each native login, so they must be set on the
    // session before AsyncInitSess.
    native->SetOnGetLoginParams(FOnGetLoginParams);
    native->SetOnGetVerificationCode(FOnGetVerificationCode);
    return native;
}

void TBetfair::AsyncInitSess()
{
    FToken.clear();
    FLoggedIn = false;
    FVendorClientId.store(-1);
    // Detached before a new login is made, so a late answer from the previous one cannot change
    // the new round.
    DetachLogin();
    std::shared_ptr<TCustomLogin> login = MakeLogin();
    login->SetOnComplete([this](TObject* sender, const QString& token, const QString& username,
                             const QString& extraInfoJson, bool simMode, const Exception* ex) {
        LoginComplete(sender, token, username, extraInfoJson, simMode, ex);
    });
    login->SetOnProgress(
        [this](TObject* sender, const QString& statusMsg) { LoginProgress(sender, statusMsg); });
    // Stored before Login is called: the callbacks compare their sender with FLogin, and an answer
    // arriving during the call would otherwise be ignored.
    FLogin = login;
    try {
        login->Login(ConfiguredAppKey());
    } catch (...) {
        // A login that fails to start leaves none in progress, and the caller gets the exception
        // itself instead of an OnLoginError event.
        DetachLogin();
        throw;
    }
}

void TBetfair::DetachLogin()
{
    // A login still running on a worker must find nobody to tell.
    if (FLogin) {
        // Others may still own the login, for example through CurrentLogin, so dropping our
        // pointer alone would not stop its callbacks.
        FLogin->SetOnComplete({});
        FLogin->SetOnProgress({});
    }
    FLogin.reset();
}

void TBetfair::LoginProgress(TObject* sender, const QString& statusMsg)
{
    if (!FLogin || sender != FLogin.get())
        return;
    if (FOnLoginProgress)
        FOnLoginProgress(this, statusMsg);
}

void TBetfair::LoginComplete(TObject* sender, const QString& token, const QString& username,
    const QString& extraInfoJson, bool simMode, const Exception* ex)
{
    if (!FLogin || sender != FLogin.get())
        return;
    // The round that calls us holds the login; we are done with it.
    DetachLogin();
    if (ex) {
        FireLoginError("L01", *ex);
        return;
    }
    try {
        // Read first: a login whose domain we do not know stores nothing.
        const TLoginDomain domain = ReadLoginDomain(extraInfoJson);
        FToken = token;
        FUsername = username;
        FLoginDomain = domain;
        SetGlobalLoginDomain(domain);
        FLoginSimMode = simMode;
        // The global domain and token are in place before the main client is recreated, and the
        // client before the first worker that calls through it is queued.
        SetGlobalSessionToken(token);
        RecreateMainSessionAPI();
        StartClientDetails();
    } catch (const Exception& error) {
        FireLoginError("L01", error);
    } catch (const std::exception& error) {
        FireLoginError("L01", Exception(QString::fromUtf8(error.what())));
    }
}

void TBetfair::StartClientDetails()
{
    FireProgress(SessionClientDetailsText);
    FVendorClientId.store(-1);
    // The worker writes to this shared holder and never to the session, which may be gone by then.
    // If the request throws, the holder still says -1.
    auto vendorClientId = std::make_shared<std::atomic<int>>(-1);
    ExecInWorkerThreadQueued(
        FWorkContext, [vendorClientId](TObject*) { vendorClientId->store(ReadVendorClientId()); },
        [this, vendorClientId](TObject*, const Exception* ex) {
            FVendorClientId.store(vendorClientId->load());
            ClientDetailsComplete(ex);
        });
}

void TBetfair::ClientDetailsComplete(const Exception* ex)
{
    if (ex) {
        // The error is reported while the token is still held; the logout then needs that token,
        // and OnLogoutComplete follows later.
        FireLoginError("L02", *ex);
        AsyncCloseSess();
        return;
    }
    if (FOnVendorClientId)
        FOnVendorClientId(this);
    StartAccountDetails();
}

void TBetfair::StartAccountDetails()
{
    FireProgress(SessionAccountDetailsText);
    ExecInWorkerThreadQueued(
        FWorkContext, [](TObject*) { LoadAccountCurrency(); },
        [this](TObject*, const Exception* ex) { AccountDetailsComplete(ex); });
}

void TBetfair::AccountDetailsComplete(const Exception* ex)
{
    if (ex) {
        FireLoginError("L05", *ex);
        AsyncCloseSess();
        return;
    }
    // Taken from this computer's time zone at the present moment, so daylight saving counts; the
    // zone in the account details is not used.
    FAccountGMTBias = GMTBiasText(QTimeZone::systemTimeZone(), QDateTime::currentDateTime());
    // The state is set and the timer running before the event, so a handler already sees a
    // logged-in session.
    FLoggedIn = true;
    FKeepAliveTimer->start();
    if (FOnLoginComplete)
        FOnLoginComplete(this);
}

void TBetfair::FireLoginError(const char* stepCode, const Exception& ex)
{
    // A copy of the same class, so that the silent abort stays one.
    const std::exception_ptr copy = ex.Recreate();
    // The pointer refers to the exception that the local copy keeps alive, so a handler must not
    // hold on to it after returning.
    Exception* error = ExceptionObject(copy);
    error->SetMessage(StepMessage(stepCode, ex.Message()));
    if (FOnLoginError)
        FOnLoginError(this, error);
}

void TBetfair::FireProgress(const char* text)
{
    if (FOnLoginProgress)
        FOnLoginProgress(this, TranslateText(QLatin1String(text)));
}

// ---- Keep-alive and logout ---------------------------------------------------

void TBetfair::KeepAliveTimerTick()
{
    // The timer may tick while a new login is under way; with no token there is nothing to keep
    // alive.
    if (FToken.isEmpty())
        return;
    try {
        ExecInWorkerThreadQueued(
            FWorkContext,
            [](TObject*) {
                const std::unique_ptr<THttpClient> http = SessionHttpClient();
                TBetfairAPI::SendKeepAlive(*http);
            },
            // Queued: the timer belongs to this thread.
            [this](TObject*, const Exception* ex) { KeepAliveComplete(ex); });
    } catch (const Exception& error) {
        KeepAliveComplete(&error);
    }
}

void TBetfair::KeepAliveComplete(const Exception* ex)
{
    // A failure brings the next tick after 2 minutes, a success restores 15. Setting the interval
    // does not start a stopped timer, so an answer arriving after a logout does not revive it.
    FKeepAliveTimer->setInterval(ex ? KeepAliveRetryIntervalMs : KeepAliveIntervalMs);
}

void TBetfair::AsyncCloseSess()
{
    if (FToken.isEmpty())
        return;
    // Copied on this thread so that the worker needs nothing from the session, whose fields may
    // change meanwhile.
    const QString token = FToken;
    const TLoginDomain domain = FLoginDomain;
    try {
        ExecInWorkerThreadQueued(
            FWorkContext,
            [token, domain](TObject*) {
                // Whatever the exchange answers, the session ends here.
                try {
                    PostLogout(token, domain);
                } catch (...) {
                }
            },
            [this](TObject*, const Exception*) { LogoutComplete(); });
    } catch (const Exception&) {
        // No worker can run (the program is ending): end the session here.
        LogoutComplete();
    }
}

void TBetfair::LogoutComplete()
{
    // Runs after a failed logout post as well as a successful one. The user name, login domain and
    // simulation choice keep their last values, so they describe a session only while one is
    // logged in.
    FToken.clear();
    FLoggedIn = false;
    FKeepAliveTimer->stop();
    FVendorClientId.store(-1);
    SetGlobalLoginDomain(ldCOM);
    ClearGlobalSessionToken();
    ClearAllSessionTokens();
    // Fired last, when the session is idle again, so a handler may start a new login from here.
    if (FOnLogoutComplete)
        FOnLogoutComplete(this);
}
