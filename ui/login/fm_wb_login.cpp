/*
 * Shows a login page in an embedded browser and watches its requests until one yields a session
 * token or an error code. Requests arrive on two paths, the console reports of an injected script
 * and a URL interceptor, and both end in WebResourceRequested, which feeds them to FCapture and
 * acts on the outcome. Loading starts once the window is first shown and again on a domain change.
 * The browser profile is shared by the whole process and outlives the single window.
 */
#include <ui/login/fm_wb_login.h>

#include <exchange/endpoints.h>
#include <model/app_options.h>
#include <model/data_folders.h>
#include <model/exception.h>
#include <ui/login/form_helpers.h>
#include <ui/login/web_certificates.h>
#include <ui/login/web_engine_setup.h>

#include <QAuthenticator>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineCertificateError>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include <functional>

namespace {

constexpr const char* BrowserDataFolder = "BrowserData";

// Put into every document before the page's own scripts, in the page's own
// world (an isolated world could not see the page's calls): wraps form
// submission, fetch and XMLHttpRequest.send and reports address, method and
// body of each. A body the page sends as a stream or a blob is reported
// empty. The page's console may be replaced later; the reports keep the
// original.
constexpr const char* ReportScriptSource = R"JS(
(function () {
  "use strict";
  var tag = %1;
  var log = console.debug.bind(console);
  function absolute(address) {
    try { return new URL(String(address), document.baseURI).href; } catch (e) { return String(address); }
  }
  function formText(data) {
    var params = new URLSearchParams();
    data.forEach(function (value, name) { if (typeof value === "string") params.append(name, value); });
    return params.toString();
  }
  function bodyText(body) {
    if (body === undefined || body === null) return "";
    if (typeof body === "string") return body;
    if (body instanceof URLSearchParams) return body.toString();
    if (body instanceof FormData) return formText(body);
    return "";
  }
  function report(address, method, body) {
    try {
      log(tag + JSON.stringify({url: absolute(address), method: String(method || "GET").toUpperCase(),
                                body: bodyText(body)}));
    } catch (e) {}
  }
  function reportForm(form) {
    var data;
    try { data = new FormData(form); } catch (e) { return; }
    var method = String(form.method || "get").toUpperCase();
    var action = form.action || document.location.href;
    if (method === "POST") {
      report(action, method, formText(data));
    } else {
      var address = new URL(action, document.baseURI);
      address.search = formText(data);
      report(address.href, "GET", "");
    }
  }
  var originalFetch = window.fetch;
  if (originalFetch) {
    window.fetch = function (input, init) {
      try {
        var isRequest = typeof Request !== "undefined" && input instanceof Request;
        report(isRequest ? input.url : input, (init && init.method) || (isRequest ? input.method : "GET"),
               init ? init.body : undefined);
      } catch (e) {}
      return originalFetch.apply(this, arguments);
    };
  }
  var opened = new WeakMap();
  var open = XMLHttpRequest.prototype.open;
  var send = XMLHttpRequest.prototype.send;
  XMLHttpRequest.prototype.open = function (method, address) {
    opened.set(this, {method: method, url: address});
    return open.apply(this, arguments);
  };
  XMLHttpRequest.prototype.send = function (body) {
    var request = opened.get(this);
    if (request) report(request.url, request.method, body);
    return send.apply(this, arguments);
  };
  var submit = HTMLFormElement.prototype.submit;
  HTMLFormElement.prototype.submit = function () {
    reportForm(this);
    return submit.apply(this, arguments);
  };
  // Last in the bubbling order, so that a page that takes the submission
  // over (and cancels it) is not reported as submitting the form.
  window.addEventListener("submit", function (event) {
    if (!event.defaultPrevented && event.target instanceof HTMLFormElement) reportForm(event.target);
  }, false);
})();
)JS";

} // namespace

// The page of the login window: reports of the request script go to
// OnReport and are never logged (they hold the password); other console
// messages are dropped too. New windows are refused.
class TLoginWebPage : public QWebEnginePage {
public:
    TLoginWebPage(QWebEngineProfile* profile, QObject* parent)
        : QWebEnginePage(profile, parent)
    {
    }

    // Called with the tagged message, and left unset or null when nobody listens; the form clears
    // it before it deletes the view.
    std::function<void(const QString& message)> OnReport;

protected:
    void javaScriptConsoleMessage(
        JavaScriptConsoleMessageLevel, const QString& message, int, const QString&) override
    {
        if (OnReport && message.startsWith(QLatin1String(TWBLoginForm::ReportTag)))
            OnReport(message);
    }

    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
};

// Sees the address and method of every request of the page. Chromium may
// call it on a thread of its own: what it sees reaches the window queued.
class TLoginRequestInterceptor : public QWebEngineUrlRequestInterceptor {
public:
    // The form is the parent and so owns the interceptor; it detaches it from the page before its
    // children are deleted.
    TLoginRequestInterceptor(TWBLoginForm* form, std::function<void(const TWebLoginCapture::TRequest&)> seen)
        : QWebEngineUrlRequestInterceptor(form)
        , FForm(form)
        , FSeen(std::move(seen))
    {
    }

    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        // `info` is valid only during this call, so address and method are copied. The body stays
        // empty here; bodies come only with the script's reports.
        TWebLoginCapture::TRequest request {info.requestUrl(), QString::fromLatin1(info.requestMethod()), {}};
        // The callback and the request are captured by value because the lambda runs later, on the
        // form's thread. With the form as context, Qt drops calls still pending when the form is
        // destroyed.
        QMetaObject::invokeMethod(
            FForm, [seen = FSeen, request] { seen(request); }, Qt::QueuedConnection);
    }

private:
    TWBLoginForm* FForm;
    std::function<void(const TWebLoginCapture::TRequest&)> FSeen;
};

QWebEngineProfile* LoginBrowserProfile()
{
    // The pointer turns null when qApp deletes the profile, so a later call cannot return a
    // dangling one.
    static QPointer<QWebEngineProfile> profile;
    if (profile)
        return profile;
    // Chromium reads its flags when it starts, so this has to come before the first profile is
    // created.
    PrepareWebEngineStart();
    const QString dataFolder = GetUserDataFolder(true);
    if (dataFolder.isEmpty()) {
        // No place to keep anything: a profile that keeps nothing.
        profile = new QWebEngineProfile(qApp);
    } else {
        // Joined without a separator, so the data folder's path has to end with one.
        const QString folder = dataFolder + QLatin1String(BrowserDataFolder);
        CreateFolderPath(folder);
        // The storage name makes this a disk-based profile; the constructor without a name, used
        // above, gives an off-the-record one.
        profile = new QWebEngineProfile(QLatin1String(BrowserDataFolder), qApp);
        profile->setPersistentStoragePath(folder);
        profile->setCachePath(folder + QStringLiteral("/Cache"));
    }
    return profile;
}

QString TWBLoginForm::ReportScript()
{
    // The script says "var tag = %1;" without quotes, so the inserted literal has to bring its
    // own. Another "%1" in the script source would be replaced as well.
    return QString::fromLatin1(ReportScriptSource)
        .arg(TWebLoginCapture::ScriptStringLiteral(QLatin1String(ReportTag)));
}

bool TWBLoginForm::ReadReport(const QString& message, TWebLoginCapture::TRequest& request)
{
    if (!message.startsWith(QLatin1String(ReportTag)))
        return false;
    // What follows the tag is the single JSON object the script made with JSON.stringify.
    const QJsonDocument document
        = QJsonDocument::fromJson(message.mid(int(qstrlen(ReportTag))).toUtf8());
    if (!document.isObject())
        return false;
    const QJsonObject report = document.object();
    // A missing or non-text field reads as an empty string, and an empty address gives an invalid
    // QUrl, so such a report is refused by the last line. `request` is already overwritten by
    // then: use it only when the result is true.
    request.Url = QUrl(report.value(QLatin1String("url")).toString(), QUrl::StrictMode);
    request.Method = report.value(QLatin1String("method")).toString();
    request.Body = report.value(QLatin1String("body")).toString().toUtf8();
    return request.Url.isValid();
}

TWBLoginForm::TWBLoginForm(QWidget* parent)
    : TCustomWBLoginForm(parent)
{
    QWebEngineProfile* profile = LoginBrowserProfile();
    FEdge = Named(new QWebEngineView(this), "FEdge");
    // The page is a child of the view, so deleting FEdge deletes the page too.
    FPage = new TLoginWebPage(profile, FEdge);
    FEdge->setPage(FPage);
    FEdge->setContextMenuPolicy(Qt::NoContextMenu);
    FPage->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    ClientLayout()->addWidget(FEdge);

    QWebEngineScript script;
    script.setName(QStringLiteral("request-reports"));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    // Requests made inside an iframe are reported as well, not just those of the top document.
    script.setRunsOnSubFrames(true);
    script.setSourceCode(ReportScript());
    FPage->scripts().insert(script);

    FPage->OnReport = [this](const QString& message) {
        TWebLoginCapture::TRequest request;
        if (ReadReport(message, request))
            WebResourceRequested(request);
    };
    // This path also brings requests the script does not wrap, such as plain navigations. A
    // request the script did report can therefore arrive twice, here without its body.
    FInterceptor = new TLoginRequestInterceptor(
        this, [this](const TWebLoginCapture::TRequest& request) { WebResourceRequested(request); });
    FPage->setUrlRequestInterceptor(FInterceptor);

    connect(FPage, &QWebEnginePage::loadFinished, this, &TWBLoginForm::NavigationCompleted);
    connect(FPage, &QWebEnginePage::certificateError, this, &TWBLoginForm::CertificateError);
    // The credentials are read when the proxy asks for them, so values put into the form after its
    // construction still count.
    connect(FPage, &QWebEnginePage::proxyAuthenticationRequired, this,
        [this](const QUrl&, QAuthenticator* authenticator, const QString&) {
            authenticator->setUser(FProxyUsername);
            authenticator->setPassword(FProxyPassword);
        });
}

TWBLoginForm::~TWBLoginForm()
{
    // The page goes before its profile, and nothing it still does reaches us.
    FPage->OnReport = nullptr;
    FPage->setUrlRequestInterceptor(nullptr);
    // Deleted by hand because QObject would delete its children only after this class's own
    // members, FCapture among them, are gone.
    delete FEdge;
}

QWebEnginePage* TWBLoginForm::Page() const
{
    return FPage;
}

void TWBLoginForm::showEvent(QShowEvent* event)
{
    TCustomWBLoginForm::showEvent(event);
    // The show event comes again each time the window is reshown; the flag keeps the first load to
    // one. The zero timer puts the load off until the event loop has finished with this event.
    if (!FStarted) {
        FStarted = true;
        QTimer::singleShot(0, this, &TWBLoginForm::Timer1Timer);
    }
}

void TWBLoginForm::Timer1Timer()
{
    LoadLoginPage();
}

void TWBLoginForm::LoadLoginPage()
{
    // The capture has to know the new domain before the load starts, because the requests of the
    // new page are judged by it. Clearing the flag lets NavigationCompleted handle this load as a
    // fresh one.
    FLoginDomain = SelectedDomain();
    FCapture.SetDomain(FLoginDomain);
    FLoginPageLoaded = false;
    try {
        FPage->load(TWebLoginCapture::LoginPageUrl(FLoginDomain, FAppKey));
    } catch (const Exception& error) {
        // An Exception raised in starting the load is shown in the browser view itself; its text
        // is escaped because setHtml parses markup.
        FPage->setHtml(QStringLiteral("<p>%1</p>").arg(error.Message().toHtmlEscaped()));
    }
}

void TWBLoginForm::cbDomainChange(int index)
{
    LoadLoginPage();
    TCustomWBLoginForm::cbDomainChange(index);
}

void TWBLoginForm::NavigationCompleted(bool ok)
{
    // Handles the first successful load of an identity page after LoadLoginPage. A failed load or
    // another address leaves the flag false, so a later load can still count; without the flag
    // check, a further page would have the user name filled in again.
    if (FLoginPageLoaded || !ok || !FCapture.IsIdentityAddress(FPage->url()))
        return;
    FLoginPageLoaded = true;
    const QString username = AppOptions().UserName();
    if (!username.isEmpty())
        FPage->runJavaScript(TWebLoginCapture::FillUsernameScript(username));
    FEdge->setFocus();
}

void TWBLoginForm::WebResourceRequested(const TWebLoginCapture::TRequest& request)
{
    // Once the window has its answer nothing else counts.
    if (result() == QDialog::Accepted || !isVisible())
        return;
    QString progress;
    const TWebLoginCapture::TOutcome outcome = FCapture.Apply(FPage->url(), request, progress);
    // Copied after each request, even one without an outcome, because TWBLogin reads the form's
    // FUsername once the window has closed.
    FUsername = FCapture.Username();
    if (!progress.isEmpty())
        DoProgress(progress);
    // With other outcomes the window stays open and waits for the next request.
    if (outcome == TWebLoginCapture::coToken)
        CaptureSuccess(FCapture.SessionToken());
    else if (outcome == TWebLoginCapture::coErrorCode)
        CaptureError(FCapture.ErrorCode());
}

void TWBLoginForm::CertificateError(const QWebEngineCertificateError& error)
{
    DecideCertificateError(error);
}
