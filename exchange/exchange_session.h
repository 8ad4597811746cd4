#pragma once

#include <exchange/native_login.h>
#include <model/events.h>
#include <model/trading_types.h>

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QTimer;
class QTimeZone;
class QDateTime;

// Progress texts of the loading steps and the failure of a login answer
// that names no domain.
inline constexpr const char* SessionClientDetailsText = "Loading client details...";
inline constexpr const char* SessionAccountDetailsText = "Loading account details...";
inline constexpr const char* LoginDomainUndefinedMessage = "Login domain is undefined.";

// Keep-alive intervals: normally, and after a failed keep-alive.
inline constexpr int KeepAliveIntervalMs = 15 * 60 * 1000;
inline constexpr int KeepAliveRetryIntervalMs = 2 * 60 * 1000;
// Time-outs of the keep-alive and logout posts, connect and whole request.
inline constexpr int SessionHttpTimeoutMs = 5000;

// Makes the login object of a web-page login (`useEdge` for the Edge
// flavour). The user-interface layer registers it; while none is registered
// every login is native.
using TWebLoginMaker = std::function<std::shared_ptr<TCustomLogin>(bool useEdge)>;
void SetWebLoginMaker(TWebLoginMaker maker);

// The user's session with the exchange: logs in by the method of the option
// LoginType, loads the client and account details on workers, keeps the
// session alive with a timer and logs out. While logged in it publishes the
// token, user name, login domain, simulation choice, vendor client id and
// the account's currency.
//
// States: Idle -> (AsyncInitSess) Logging in -> Loading client details ->
// Loading account details -> Logged in -> (AsyncCloseSess) Logging out ->
// Idle. Failures reach OnLoginError with the message prefixed "L01. "
// (login), "L02. " (client details) or "L05. " (account details); after L02
// and L05 the session logs out. A cancelled login is an EAbort.
//
// Lives on the user-interface thread; its events fire there. Workers touch
// only the vendor client id and the program-wide currency values.
class TBetfair : public QObject, public TObject {
    Q_OBJECT

public:
    using TNotifyError = std::function<void(TObject* sender, const Exception* ex)>;
    using TNotifyMessage = std::function<void(TObject* sender, const QString& message)>;

    explicit TBetfair(QObject* parent = nullptr);
    ~TBetfair() override;
    Q_DISABLE_COPY_MOVE(TBetfair)

    // Starts a login; returns once the credentials dialog (or the login
    // page) has closed. The outcome comes through the events.
    void AsyncInitSess();
    // Starts a logout when a token is held; otherwise does nothing.
    void AsyncCloseSess();

    bool LoggedIn() const { return FLoggedIn; }
    QString AccountGMTBias() const { return FAccountGMTBias; }
    QString Token() const { return FToken; }
    int VendorClientId() const { return FVendorClientId.load(); }
    QString Username() const { return FUsername; }
    TLoginDomain LoginDomain() const { return FLoginDomain; }
    bool LoginSimMode() const { return FLoginSimMode; }
    double MinBetSize() const;
    QString AccountCurrency() const;
    QString CurrencySign() const;

    // Events.
    const TNotifyError& OnLoginError() const { return FOnLoginError; }
    void SetOnLoginError(TNotifyError event) { FOnLoginError = std::move(event); }
    const TNotifyEvent& OnLoginComplete() const { return FOnLoginComplete; }
    void SetOnLoginComplete(TNotifyEvent event) { FOnLoginComplete = std::move(event); }
    const TNotifyMessage& OnLoginProgress() const { return FOnLoginProgress; }
    void SetOnLoginProgress(TNotifyMessage event) { FOnLoginProgress = std::move(event); }
    const TNotifyEvent& OnLogoutComplete() const { return FOnLogoutComplete; }
    void SetOnLogoutComplete(TNotifyEvent event) { FOnLogoutComplete = std::move(event); }
    const TNotifyEvent& OnVendorClientId() const { return FOnVendorClientId; }
    void SetOnVendorClientId(TNotifyEvent event) { FOnVendorClientId = std::move(event); }

    // What a native login asks the user through (the login and the
    // verification-code dialogs); given to every native login the session
    // makes.
    const TIndyLogin2::TGetLoginParamsEvent& OnGetLoginParams() const { return FOnGetLoginParams; }
    void SetOnGetLoginParams(TIndyLogin2::TGetLoginParamsEvent event)
    {
        FOnGetLoginParams = std::move(event);
    }
    const TIndyLogin2::TGetVerificationCodeEvent& OnGetVerificationCode() const
    {
        return FOnGetVerificationCode;
    }
    void SetOnGetVerificationCode(TIndyLogin2::TGetVerificationCodeEvent event)
    {
        FOnGetVerificationCode = std::move(event);
    }

    // The login in progress (none outside a login).
    std::shared_ptr<TCustomLogin> CurrentLogin() const { return FLogin; }
    // The keep-alive timer; its tick, which tests may call directly.
    const QTimer& KeepAliveTimer() const { return *FKeepAliveTimer; }
    void KeepAliveTimerTick();

    // The offset of `zone` from UTC at `at` as "GMT+hh:nn" east of UTC,
    // "GMT-hh:nn" west of it and at UTC itself.
    static QString GMTBiasText(const QTimeZone& zone, const QDateTime& at);
    // The step code, ".", " " and the message ("L01." alone for an empty one).
    static QString StepMessage(const char* stepCode, const QString& message);

private:
    std::shared_ptr<TCustomLogin> MakeLogin();
    void LoginComplete(TObject* sender, const QString& token, const QString& username,
        const QString& extraInfoJson, bool simMode, const Exception* ex);
    void LoginProgress(TObject* sender, const QString& statusMsg);
    void StartClientDetails();
    void ClientDetailsComplete(const Exception* ex);
    void StartAccountDetails();
    void AccountDetailsComplete(const Exception* ex);
    void LogoutComplete();
    void KeepAliveComplete(const Exception* ex);
    // Fires OnLoginError with a copy of `ex` whose message has the step code.
    void FireLoginError(const char* stepCode, const Exception& ex);
    void FireProgress(const char* text);
    void DetachLogin();

    bool FLoggedIn = false;
    QString FAccountGMTBias;
    TNotifyError FOnLoginError;
    TNotifyEvent FOnLoginComplete;
    TNotifyMessage FOnLoginProgress;
    TNotifyEvent FOnLogoutComplete;
    std::shared_ptr<TCustomLogin> FLogin;
    QString FToken;
    QTimer* FKeepAliveTimer = nullptr;
    std::atomic<int> FVendorClientId {-1};
    TNotifyEvent FOnVendorClientId;
    QString FUsername;
    TLoginDomain FLoginDomain = ldCOM;
    bool FLoginSimMode = false;
    TIndyLogin2::TGetLoginParamsEvent FOnGetLoginParams;
    TIndyLogin2::TGetVerificationCodeEvent FOnGetVerificationCode;
    // The context of this session's workers: it dies with the session, so a
    // completion that arrives later is dropped. (A shared_ptr rather than
    // this QObject: Qt's guarded pointers are not visible to ThreadSanitizer.)
    std::shared_ptr<int> FWorkContext = std::make_shared<int>(0);
};
