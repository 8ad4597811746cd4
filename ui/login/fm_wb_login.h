#pragma once

#include <exchange/web_login_capture.h>
#include <ui/login/fm_custom_wb_login.h>

#include <QByteArray>
#include <QString>
#include <QUrl>

class QWebEngineCertificateError;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;
class TLoginRequestInterceptor;
class TLoginWebPage;

// The web-page login window: the exchange's login page of the chosen domain
// in an embedded browser. The page handles passwords and codes itself; the
// window watches what the page sends and closes with OK once the page hands
// over the session token, or reports an error code.
//
// The browser keeps its data in "BrowserData" of the user's data folder. It
// has no context menu and no developer tools, opens no new windows and
// accepts a certificate its own store does not know only when the chain
// verifies, host included, against the program's trust store.
//
// What the page sends is seen twice: a script put into every document before
// the page's own wraps form submission, fetch and XMLHttpRequest and reports
// address, method and body in a tagged console message; an interceptor sees
// the address of every request. Only what the page on the domain's identity
// service reports counts (TWebLoginCapture).
class TWBLoginForm : public TCustomWBLoginForm {
    Q_OBJECT

public:
    explicit TWBLoginForm(QWidget* parent = nullptr);
    ~TWBLoginForm() override;
    Q_DISABLE_COPY_MOVE(TWBLoginForm)

    QWebEngineView* Browser() const { return FEdge; }
    QWebEnginePage* Page() const;
    // The login page of the current domain has loaded (once per load).
    bool LoginPageLoaded() const { return FLoginPageLoaded; }

    // The tag that starts the console messages of the request reports.
    static constexpr const char* ReportTag = "\x01skelvor-request ";
    // The script that reports the page's requests.
    static QString ReportScript();
    // One report ("<tag>{url, method, body}"); false for any other message.
    static bool ReadReport(const QString& message, TWebLoginCapture::TRequest& request);

protected:
    void showEvent(QShowEvent* event) override;
    void cbDomainChange(int index) override;

private:
    void Timer1Timer();
    void LoadLoginPage();
    void NavigationCompleted(bool ok);
    void WebResourceRequested(const TWebLoginCapture::TRequest& request);
    void CertificateError(const QWebEngineCertificateError& error);

    TWebLoginCapture FCapture;
    QWebEngineView* FEdge = nullptr;
    TLoginWebPage* FPage = nullptr;
    TLoginRequestInterceptor* FInterceptor = nullptr;
    bool FLoginPageLoaded = false;
    bool FStarted = false;
};

// The browser profile of the login window: one per process, its data in
// "BrowserData" of the user's data folder.
QWebEngineProfile* LoginBrowserProfile();
