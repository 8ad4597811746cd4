#pragma once

#include <model/trading_types.h>

#include <QByteArray>
#include <QString>
#include <QUrl>

// What the login page of the exchange hands over, read from the requests the
// page makes: the session token of a successful login, an error code the page
// reports, the user name it logs in and the progress texts of its steps.
//
// Only what the chosen domain's own hosts see counts: a request must go over
// HTTPS to the domain's identity service or its web site, and only while the
// page shown is on the identity service. The exchange's page posts the token
// to the web site; any other page or host that posts "loginStatus=SUCCESS"
// is ignored.
//
// Knows no browser: the web login form feeds it each request it sees.
class TWebLoginCapture {
public:
    // One request of the page: its address, method and body (empty when the
    // browser gives none).
    struct TRequest {
        QUrl Url;
        QString Method;
        QByteArray Body;
    };

    // What a request ended: nothing, a token (the login succeeded) or an
    // error code (the page reported a failure).
    enum TOutcome { coNone, coToken, coErrorCode };

    explicit TWebLoginCapture(TLoginDomain domain = ldCOM);

    // The domain whose page is shown; a new domain forgets what was seen.
    TLoginDomain Domain() const { return FDomain; }
    void SetDomain(TLoginDomain domain);

    // Applies one request made while `pageUrl` was shown. A progress text it
    // gives ("Logging in to Betfair...", "Checking verification code...") is
    // put in `progress`, which is cleared otherwise.
    TOutcome Apply(const QUrl& pageUrl, const TRequest& request, QString& progress);

    QString SessionToken() const { return FSessionToken; }
    QString ErrorCode() const { return FErrorCode; }
    QString Username() const { return FUsername; }

    // Whether `url` is the domain's identity service or web site over HTTPS.
    bool IsExchangeAddress(const QUrl& url) const;
    // Whether `url` is on the domain's identity service over HTTPS.
    bool IsIdentityAddress(const QUrl& url) const;

    // The login page of `domain`: "/view/login?product=<appKey>&url=<web
    // site>" on its identity service. Raises EEndpointError when the domain
    // has no identity address.
    static QUrl LoginPageUrl(TLoginDomain domain, const QString& appKey);

    // `text` as a JavaScript string literal (a JSON string, with "<", ">",
    // "&", "'" and the line separators escaped too): whatever it holds, it
    // stays one string in a script.
    static QString ScriptStringLiteral(const QString& text);
    // The script that fills the page's user name with `username` and puts
    // the focus on its password.
    static QString FillUsernameScript(const QString& username);

    // The URL-decoded value of `name` in "&"-separated name=value pairs
    // ("" when missing); "+" stands for a blank, as in a form.
    static QString PairValue(const QByteArray& pairs, const QByteArray& name);

private:
    TLoginDomain FDomain;
    QString FSessionToken;
    QString FErrorCode;
    QString FUsername;
};
