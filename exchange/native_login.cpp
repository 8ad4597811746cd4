/*
 * Logs a user in by posting a name and password from a worker thread, asking for a verification
 * code when the server wants one. Login and LoginAuto gather the credentials, Start stores them in
 * fields, and StartRound queues RunRound with CompleteRound as its completion. RunRound leaves its
 * outcome in FToken or FCodeEntered, or throws; CompleteRound then reports the result or starts a
 * verification round, which may repeat. The queued callbacks hold a shared pointer to the object,
 * which keeps it alive between rounds.
 */
#include <exchange/native_login.h>

#include <exchange/api_json.h>
#include <exchange/bf_api_exception.h>
#include <exchange/endpoints.h>
#include <exchange/http_client.h>
#include <model/data_folders.h>
#include <model/exception.h>
#include <model/main_thread_notify.h>
#include <model/translation.h>

#include <QDateTime>
#include <QFile>
#include <QUrl>

namespace {

constexpr const char* ExchangeName = "Betfair";

// A round's thread is told to stop when the program shuts its workers down:
// no dialog then.
bool Stopping(const TObject* thread)
{
    // The cast gives null for a null pointer or another kind of thread object, and both count as
    // not stopping.
    const auto* worker = dynamic_cast<const TThreadBase*>(thread);
    return worker && worker->Terminated();
}

[[noreturn]] void Abort()
{
    throw EAbort(QLatin1String(LoginAbortMessage));
}

} // namespace

QString LoginUnknownResponseMessage()
{
    return QStringLiteral("Unknown response. Please contact ") + QLatin1String(LoginSupportAddress);
}

QString LoginStartText()
{
    // The name is put in after translation, so a translated text has to keep the %1.
    return TranslateText(QStringLiteral("Logging in to %1...")).arg(QLatin1String(ExchangeName));
}

TIndyLogin2::TIndyLogin2() = default;

TIndyLogin2::~TIndyLogin2() = default;

QString TIndyLogin2::ExtraInfoJson(TLoginDomain loginDomain)
{
    return QStringLiteral("{\"loginDomain\": \"") + LoginDomainName(loginDomain)
        + QStringLiteral("\"}");
}

QByteArray TIndyLogin2::FormBody(const QString& username, const QString& password)
{
    // Encoding keeps characters such as & and = from splitting a field: the password "a&b" is sent
    // as "a%26b".
    return "username=" + QUrl::toPercentEncoding(username)
        + "&password=" + QUrl::toPercentEncoding(password);
}

std::shared_ptr<TIndyLogin2> TIndyLogin2::Self()
{
    // The object must already be owned by a shared_ptr; otherwise shared_from_this throws
    // std::bad_weak_ptr.
    return std::static_pointer_cast<TIndyLogin2>(shared_from_this());
}

void TIndyLogin2::Login(const QString& appKey)
{
    FAppKey = appKey;
    QString username;
    QString password;
    TLoginDomain loginDomain = ldCOM;
    bool simMode = false;
    // Stays false when no handler is set, so the login is then cancelled.
    bool ok = false;
    if (FOnGetLoginParams)
        FOnGetLoginParams(this, username, password, loginDomain, simMode, ok);
    if (ok)
        Start(username, password, loginDomain, simMode);
    else
        Cancel();
}

void TIndyLogin2::LoginAuto(const QString& appKey, const QString& username, const QString& password,
    TLoginDomain loginDomain, bool simMode)
{
    FAppKey = appKey;
    QString name = username;
    QString secret = password;
    // One missing value is enough to ask. The handler receives the other one already filled in and
    // may also change the domain and the mode.
    if (name.isEmpty() || secret.isEmpty()) {
        bool ok = false;
        if (FOnGetLoginParams)
            FOnGetLoginParams(this, name, secret, loginDomain, simMode, ok);
        if (!ok) {
            Cancel();
            return;
        }
    }
    Start(name, secret, loginDomain, simMode);
}

void TIndyLogin2::Start(
    const QString& username, const QString& password, TLoginDomain loginDomain, bool simMode)
{
    // The worker reads these fields, so they are set before StartRound queues it.
    FUsername = username;
    FPassword = password;
    FLoginDomain = loginDomain;
    FSimMode = simMode;
    FToken.clear();
    FCode.clear();
    FCodeEntered = false;
    StartRound(false);
    DoProgress(LoginStartText());
}

void TIndyLogin2::Cancel()
{
    // Cancelling also goes through the queue, so the caller gets its EAbort from CompleteRound
    // like any other failure.
    const std::shared_ptr<TIndyLogin2> self = Self();
    ExecInWorkerThreadQueued(
        TWorkContext::Unbound(), [](TObject*) { Abort(); },
        [self](TObject*, const Exception* ex) { self->CompleteRound(ex); });
}

void TIndyLogin2::StartRound(bool verification)
{
    const std::shared_ptr<TIndyLogin2> self = Self();
    ExecInWorkerThreadQueued(
        TWorkContext::Unbound(),
        [self, verification](TObject* thread) { self->RunRound(verification, thread); },
        [self](TObject*, const Exception* ex) { self->CompleteRound(ex); });
}

void TIndyLogin2::RunRound(bool verification, const TObject* thread)
{
    // Clears the previous round's outcome, which CompleteRound would otherwise take for this
    // one's. FCode stays, as the verification body needs it.
    FToken.clear();
    FCodeEntered = false;
    if (!verification) {
        // A first round starts with a new client and so without earlier cookies; a verification
        // round keeps the client, and Disconnect leaves its cookies in place.
        FIdHttp.reset();
        FIdHttp = std::make_unique<THttpClient>();
        FIdHttp->SetTimeouts(NativeLoginTimeoutMs, NativeLoginTimeoutMs);
    } else {
        if (!FIdHttp)
            Abort();
        if (FIdHttp->Connected())
            FIdHttp->Disconnect();
    }
    FIdHttp->SetAccept("application/json");
    FIdHttp->SetContentType("application/x-www-form-urlencoded");
    FIdHttp->ClearCustomHeaders();
    FIdHttp->AddCustomHeader("X-Application", FAppKey.toUtf8());
    // The code follows the password without a separator: one value.
    const QByteArray body = FormBody(FUsername, verification ? FPassword + FCode : FPassword);
    const THttpResponse response = FIdHttp->Post(
        Endpoints().Url(erIdentity, FLoginDomain, QStringLiteral("/api/login")), body);
    // Nothing to wait for after an empty answer: without a failure here the
    // session would wait for an outcome that never comes.
    if (response.Body.trimmed().isEmpty())
        throw Exception(QLatin1String(LoginEmptyResponseMessage));
    ReadAnswer(response.Body, verification, thread);
}

void TIndyLogin2::ReadAnswer(const QByteArray& answer, bool verification, const TObject* thread)
{
    const nlohmann::json reply = JsonParse(answer);
    if (!reply.is_object()) {
        SaveUnknownAnswer(answer);
        throw Exception(LoginUnknownResponseMessage());
    }
    const QString status = JsonTextAt(reply, "status");
    const QString token = JsonTextAt(reply, "token");
    const QString error = JsonTextAt(reply, "error");
    if (status == QLatin1String("SUCCESS") || status == QLatin1String("LIMITED_ACCESS")) {
        if (token.isEmpty())
            throw Exception(QLatin1String(LoginNoTokenMessage));
        FToken = token;
        return;
    }
    // Both values must match; a restricted login with another error ends in the exception below,
    // carrying that error.
    if (status == QLatin1String("LOGIN_RESTRICTED")
        && error == QLatin1String("STRONG_AUTH_CODE_REQUIRED")) {
        AskVerificationCode(verification, thread);
        return;
    }
    throw EBFAPIException(error);
}

void TIndyLogin2::AskVerificationCode(bool showError, const TObject* thread)
{
    // True in a verification round: the server asking again means that the code just sent did not
    // complete the login.
    FShowError = showError;
    FCode.clear();
    if (Stopping(thread))
        Abort();
    QString code;
    bool ok = false;
    // The lambda writes to locals by reference, so it has to finish before this method goes on.
    SyncOnMainThread([&] {
        if (FOnGetVerificationCode)
            FOnGetVerificationCode(this, FShowError, code, ok);
    });
    if (!ok || code.isEmpty())
        Abort();
    FCode = code;
    FCodeEntered = true;
}

void TIndyLogin2::SaveUnknownAnswer(const QByteArray& answer) const
{
    // For support only: a failure here must not hide the real one.
    try {
        const QString dataFolder = GetUserDataFolder(true);
        if (dataFolder.isEmpty())
            return;
        const QString folder = dataFolder + QStringLiteral("Debug/");
        if (!CreateFolderPath(folder))
            return;
        // The name is exact to the second; a second answer within the same second replaces the
        // first.
        QFile file(folder
            + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-hh-mm-ss"))
            + QStringLiteral("-UnknownResp.txt"));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate, QFile::ReadOwner | QFile::WriteOwner))
            file.write(answer);
    } catch (...) {
    }
}

void TIndyLogin2::CompleteRound(const Exception* ex)
{
    if (ex) {
        // Secrets go before DoComplete, so they are already cleared when the outcome is reported.
        // The user name and domain stay, as the success report uses them.
        ForgetSecrets();
        DoComplete(QString(), QString(), QString(), FSimMode, ex);
        return;
    }
    if (!FToken.isEmpty()) {
        ForgetSecrets();
        DoComplete(FToken, FUsername, ExtraInfoJson(FLoginDomain), FSimMode, nullptr);
        return;
    }
    DoProgress(TranslateText(QLatin1String(LoginCheckingCodeText)));
    // Started here rather than on the worker, so that this progress text
    // always comes before the verification post's outcome.
    if (!FCodeEntered)
        return;
    FCodeEntered = false;
    // A round that cannot be started has no completion of its own, so the failure is reported
    // here.
    try {
        StartRound(true);
    } catch (const Exception& error) {
        ForgetSecrets();
        DoComplete(QString(), QString(), QString(), FSimMode, &error);
    }
}

void TIndyLogin2::ForgetSecrets()
{
    // Overwrites the characters before the string is released.
    FPassword.fill(QLatin1Char(' '));
    FPassword.clear();
    FCode.clear();
}
