#pragma once

#include <exchange/custom_login.h>
#include <model/trading_types.h>

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class THttpClient;

// Texts of the failures of a native login.
inline constexpr const char* LoginEmptyResponseMessage = "Empty response from the login service.";
inline constexpr const char* LoginNoTokenMessage = "The login service sent no session token.";
inline constexpr const char* LoginSupportAddress = "support@ostrala-software.com";
// "Unknown response. Please contact " followed by the support address.
QString LoginUnknownResponseMessage();
// The text of the silent abort that ends a cancelled login.
inline constexpr const char* LoginAbortMessage = "Operation aborted";
// Progress texts.
inline constexpr const char* LoginCheckingCodeText = "Checking verification code...";
// "Logging in to Betfair..."
QString LoginStartText();

// The time-outs of the login posts, connect and whole request.
inline constexpr int NativeLoginTimeoutMs = 6000;

// The native login: asks for the credentials through OnGetLoginParams,
// posts them as a form to "/api/login" of the chosen domain's identity
// service and, while the exchange asks for a two-factor code, asks for one
// through OnGetVerificationCode and posts again with the code after the
// password. Reports the token with {"loginDomain": "<domain>"} and the
// simulation choice.
//
// Each post is a round on a worker thread whose completion is queued to the
// user-interface thread; a round holds the login by shared_ptr, so the object
// must be owned by one (std::make_shared). One HTTP client is made by the
// first post and kept for the verification posts. The code prompt runs on
// the user-interface thread while the worker waits for it.
//
// The password and the code are sent URL-encoded and are never logged or put
// into an error text; an answer that is no JSON is kept in the user's
// "Debug" folder, without the request.
class TIndyLogin2 : public TCustomLogin {
public:
    using TGetLoginParamsEvent = std::function<void(TObject* sender, QString& username,
        QString& password, TLoginDomain& loginDomain, bool& simMode, bool& ok)>;
    using TGetVerificationCodeEvent
        = std::function<void(TObject* sender, bool showError, QString& code, bool& ok)>;

    TIndyLogin2();
    ~TIndyLogin2() override;

    void Login(const QString& appKey) override;
    // Starts with the given credentials; asks through OnGetLoginParams only
    // when the user name or the password is empty.
    void LoginAuto(const QString& appKey, const QString& username, const QString& password,
        TLoginDomain loginDomain, bool simMode);

    // Called on the user-interface thread.
    const TGetLoginParamsEvent& OnGetLoginParams() const { return FOnGetLoginParams; }
    void SetOnGetLoginParams(TGetLoginParamsEvent event) { FOnGetLoginParams = std::move(event); }
    const TGetVerificationCodeEvent& OnGetVerificationCode() const
    {
        return FOnGetVerificationCode;
    }
    void SetOnGetVerificationCode(TGetVerificationCodeEvent event)
    {
        FOnGetVerificationCode = std::move(event);
    }

    // {"loginDomain": "ldAU"}: one blank after the colon, no other.
    static QString ExtraInfoJson(TLoginDomain loginDomain);
    // "username=...&password=...", each value URL-encoded as UTF-8.
    static QByteArray FormBody(const QString& username, const QString& password);

private:
    void Start(
        const QString& username, const QString& password, TLoginDomain loginDomain, bool simMode);
    void Cancel();
    // Starts a post (the first or a verification post) on a worker.
    void StartRound(bool verification);
    // On the worker.
    void RunRound(bool verification, const TObject* thread);
    void ReadAnswer(const QByteArray& answer, bool verification, const TObject* thread);
    void AskVerificationCode(bool showError, const TObject* thread);
    void SaveUnknownAnswer(const QByteArray& answer) const;
    // On the user-interface thread.
    void CompleteRound(const Exception* ex);
    void ForgetSecrets();
    std::shared_ptr<TIndyLogin2> Self();

    std::unique_ptr<THttpClient> FIdHttp;
    QString FUsername;
    QString FPassword;
    QString FAppKey;
    TLoginDomain FLoginDomain = ldCOM;
    bool FSimMode = false;
    QString FToken;
    QString FCode;
    bool FShowError = false;
    bool FCodeEntered = false; // a verification post is to follow this round
    TGetLoginParamsEvent FOnGetLoginParams;
    TGetVerificationCodeEvent FOnGetVerificationCode;
};
