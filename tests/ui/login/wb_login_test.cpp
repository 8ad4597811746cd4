#include <ui/login/fm_wb_login.h>
#include <ui/login/wb_login.h>
#include <ui/login/web_engine_setup.h>

#include <exchange/endpoints.h>
#include <exchange/exchange_session.h>
#include <model/app_options.h>
#include <tests/exchange_double/session_double_fixture.h>
#include <tests/ui/support/dialog_driver_fixture.h>
#include <tests/ui/support/web_engine_sanitizer.h>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>


namespace {

constexpr const char* AppKey = TExchangeDouble::DefaultAppKey;
// A stored user name that would break out of a script literal.
constexpr const char* AwkwardUser = "o'neil \"q\" </script>\\";
constexpr const char* AwkwardPassword = "pw-9";
constexpr int PageTimeoutMs = 45000;

// The web-page login with the real browser, offscreen, against the local
// exchange's login page. The browser runs without Chromium's sandbox here:
// tests may run as root, where Chromium refuses it, and in containers that
// have no user namespaces for it.
class WebLoginTest : public TSessionDoubleTest {
public:
    static void SetUpTestSuite()
    {
        qputenv(ChromiumFlagsVariable, ChromiumFlagsWithoutSandbox(qgetenv(ChromiumFlagsVariable)));
        TSessionDoubleTest::SetUpTestSuite();
    }

protected:
    void SetUp() override
    {
        TSessionDoubleTest::SetUp();
        TDoubleAccount awkward;
        awkward.UserName = AwkwardUser;
        awkward.Password = AwkwardPassword;
        Double().AddAccount(awkward);
        AppOptions().SetUserName(QString());
        AppOptions().SetRememberUsername(false);
        AppOptions().SetLoginDomainNew(ldCOM);
        AppOptions().SetDefaultSimMode(false);
        Login = std::make_shared<TWBLogin>();
        Record(*Login);
    }

    // The page's answer to `script` (null after the time-out).
    static QVariant Evaluate(QWebEnginePage* page, const QString& script)
    {
        auto result = std::make_shared<std::pair<bool, QVariant>>();
        page->runJavaScript(script, [result](const QVariant& value) { *result = {true, value}; });
        if (!QTest::qWaitFor([&] { return result->first; }, PageTimeoutMs))
            return {};
        return result->second;
    }
    static bool WaitForPage(TWBLoginForm* form, const char* condition)
    {
        return QTest::qWaitFor(
            [&] { return Evaluate(form->Page(), QLatin1String(condition)).toBool(); }, PageTimeoutMs);
    }
    // Fills the element that has the page's focus, as typing would (key
    // events reach Chromium's renderer asynchronously and, offscreen, not
    // always in a window it counts as focused).
    static void TypeIntoPage(TWBLoginForm* form, const QString& text)
    {
        Evaluate(form->Page(),
            QStringLiteral("(function () { var field = document.activeElement; field.value = %1;"
                           " field.dispatchEvent(new Event('input', {bubbles: true})); })()")
                .arg(TWebLoginCapture::ScriptStringLiteral(text)));
    }
    // Submits the form of the focused element as Enter in it does.
    static void PressEnter(TWBLoginForm* form)
    {
        Evaluate(form->Page(), QStringLiteral("document.activeElement.form.requestSubmit()"));
    }
    static QString FocusedId(TWBLoginForm* form)
    {
        return Evaluate(form->Page(), QStringLiteral("document.activeElement ? document.activeElement.id : ''"))
            .toString();
    }

    // Waits for the page, then logs in as `user` with `password` typed into
    // the page's fields (the user name only when the page has none) and,
    // when the page asks for one, `code`.
    void LogInOnThePage(const char* user, const char* password, bool simMode = false, const char* code = nullptr)
    {
        Driver.Then<TWBLoginForm>([this, user, password, simMode, code](TWBLoginForm* form) {
            ASSERT_TRUE(QTest::qWaitFor([form] { return form->LoginPageLoaded(); }, PageTimeoutMs));
            if (simMode)
                ClickCheckBoxThroughWindow(form->chkSimMode);
            form->Browser()->setFocus();
            FilledName = Evaluate(form->Page(), QStringLiteral("document.getElementById('username').value"))
                             .toString();
            FocusAfterFill = FocusedId(form);
            if (FilledName.isEmpty()) {
                Evaluate(form->Page(), QStringLiteral("document.getElementById('username').focus()"));
                TypeIntoPage(form, QString::fromUtf8(user));
                Evaluate(form->Page(), QStringLiteral("document.getElementById('password').focus()"));
            }
            TypeIntoPage(form, QString::fromUtf8(password));
            PressEnter(form);
            if (!code)
                return;
            ASSERT_TRUE(WaitForPage(form, "document.activeElement && document.activeElement.id == 'code'"));
            TypeIntoPage(form, QString::fromUtf8(code));
            PressEnter(form);
        });
    }

    std::shared_ptr<TWBLogin> Login;
    TDialogDriver Driver {PageTimeoutMs + 15000};
    QString FilledName;
    QString FocusAfterFill;
};

TEST_F(WebLoginTest, TheSessionLogsInThroughTheExchangesPage)
{
    AppOptions().SetUserName(QString::fromUtf8(AwkwardUser));
    AppOptions().SetRememberUsername(true);
    AppOptions().SetLoginType(ltWB);
    InstallWebLogin();
    TBetfair session;
    Record(session);
    LogInOnThePage(AwkwardUser, AwkwardPassword);
    session.AsyncInitSess();
    ASSERT_TRUE(WaitFor([this] { return HasEvent("complete") || HasEvent("error: "); }));

    EXPECT_TRUE(HasEvent("complete")) << Events.back();
    EXPECT_TRUE(HasEvent("progress: Logging in to Betfair..."));
    // The stored name reached the page's field whole, through the script.
    EXPECT_EQ(FilledName, QString::fromUtf8(AwkwardUser));
    EXPECT_EQ(FocusAfterFill, QStringLiteral("password"));
    EXPECT_TRUE(session.LoggedIn());
    EXPECT_EQ(session.Username(), QString::fromUtf8(AwkwardUser));
    EXPECT_TRUE(Double().IsSessionOpen(session.Token().toStdString()));
    EXPECT_EQ(session.LoginDomain(), ldCOM);
    EXPECT_FALSE(session.LoginSimMode());
    EXPECT_EQ(AppOptions().UserName(), QString::fromUtf8(AwkwardUser));
    EXPECT_TRUE(Driver.Finished());
    EXPECT_EQ(Driver.Stray(), 0);
    // The page, not the program, posted the credentials.
    const TDoubleCall post = Double().LastCallTo(TExchangeDouble::LoginPath);
    EXPECT_EQ(post.FormField("username"), AwkwardUser);
    EXPECT_EQ(post.FormField("password"), AwkwardPassword);
    session.AsyncCloseSess();
    ASSERT_TRUE(WaitForEvent("logout"));
}

TEST_F(WebLoginTest, ATwoFactorLoginOnThePage)
{
    LogInOnThePage(GuardedUser, GuardedPassword, true, GuardedCode);
    Login->Login(QLatin1String(AppKey));
    ASSERT_TRUE(HasEvent("login: ")) << (Events.empty() ? "no event" : Events.back());
    EXPECT_EQ(Events,
        (std::vector<std::string> {"progress: Logging in to Betfair...", "progress: Checking verification code...",
            "login: " + LastToken.toStdString() + "|guarded|{\"loginDomain\": \"ldCOM\"}|sim"}));
    EXPECT_TRUE(Double().IsSessionOpen(LastToken.toStdString()));
    EXPECT_TRUE(FilledName.isEmpty());
    const TDoubleCall finalize = Double().LastCallTo(TExchangeDouble::FinalizeLoginPath);
    EXPECT_EQ(finalize.Body, std::string("code=") + GuardedCode + "&loginStep=STRONG_AUTH_CODE_REQUIRED");
    // Not remembered: the name is not kept; the simulation choice is.
    EXPECT_TRUE(AppOptions().UserName().isEmpty());
    EXPECT_TRUE(AppOptions().DefaultSimMode());
}

TEST_F(WebLoginTest, AWrongPasswordEndsWithThePagesErrorCode)
{
    LogInOnThePage(TExchangeDouble::DefaultUserName, "wrong-password");
    Login->Login(QLatin1String(AppKey));
    ASSERT_FALSE(Events.empty());
    EXPECT_EQ(Events.back(), "error: Exception: INVALID_USERNAME_OR_PASSWORD");
    EXPECT_TRUE(Driver.Finished());
}

TEST_F(WebLoginTest, CancelIsTheSilentAbort)
{
    Driver.Then<TWBLoginForm>([](TWBLoginForm* form) {
        ASSERT_TRUE(QTest::qWaitFor([form] { return form->LoginPageLoaded(); }, PageTimeoutMs));
        QTest::mouseClick(form->btnCancel, Qt::LeftButton);
    });
    Login->Login(QLatin1String(AppKey));
    EXPECT_EQ(Events, (std::vector<std::string> {"error: EAbort: Operation aborted"}));
    EXPECT_TRUE(Double().CallsTo(TExchangeDouble::LoginPath).empty());
}

// The domain list reloads the page from the other domain's identity service
// (ldRO's is "localhost" here) and stores the choice.
TEST_F(WebLoginTest, ChangingTheDomainReloadsThePage)
{
    Driver.Then<TWBLoginForm>([](TWBLoginForm* form) {
        ASSERT_TRUE(QTest::qWaitFor([form] { return form->LoginPageLoaded(); }, PageTimeoutMs));
        EXPECT_EQ(form->Page()->url().host(), QStringLiteral("127.0.0.1"));
        form->cbDomain->setFocus();
        QTest::keyClick(form->cbDomain, Qt::Key_Down);
        QTest::keyClick(form->cbDomain, Qt::Key_Down);
        ASSERT_EQ(form->cbDomain->currentIndex(), int(ldRO));
        EXPECT_EQ(AppOptions().LoginDomainNew(), ldRO);
        ASSERT_TRUE(QTest::qWaitFor(
            [form] { return form->LoginPageLoaded() && form->Page()->url().host() == QLatin1String("localhost"); },
            PageTimeoutMs));
        Evaluate(form->Page(), QStringLiteral("document.getElementById('username').focus()"));
        TypeIntoPage(form, QLatin1String(TExchangeDouble::DefaultUserName));
        Evaluate(form->Page(), QStringLiteral("document.getElementById('password').focus()"));
        TypeIntoPage(form, QLatin1String(TExchangeDouble::DefaultPassword));
        PressEnter(form);
    });
    Login->Login(QLatin1String(AppKey));
    ASSERT_FALSE(Events.empty());
    EXPECT_EQ(Events.back(), "login: " + LastToken.toStdString() + "|trader|{\"loginDomain\": \"ldRO\"}|live");
    bool fromRO = false;
    for (const TDoubleCall& call : Double().CallsTo(TExchangeDouble::LoginPagePath))
        fromRO = fromRO || call.Header("Host") == ROIdentityHost();
    EXPECT_TRUE(fromRO);
}

// A server whose chain the program's trust store does not verify is refused:
// the page never loads and nothing is asked of the server.
TEST_F(WebLoginTest, AnUntrustedCertificateIsRefused)
{
    TExchangeDouble untrusted(TDoubleCertificate::UntrustedIssuer);
    untrusted.Start();
    Endpoints().Apply({{QStringLiteral("BaseURL"), QString::fromStdString(untrusted.BaseUrl())},
        {QStringLiteral("ExtraCAFile"), QString::fromStdString(DoubleCaCertificateFile())}});
    bool failed = false;
    Driver.Then<TWBLoginForm>([&failed](TWBLoginForm* form) {
        QObject::connect(form->Page(), &QWebEnginePage::loadFinished, form, [&failed](bool ok) { failed = failed || !ok; });
        EXPECT_TRUE(QTest::qWaitFor([&failed] { return failed; }, PageTimeoutMs));
        EXPECT_FALSE(form->LoginPageLoaded());
        QTest::mouseClick(form->btnCancel, Qt::LeftButton);
    });
    Login->Login(QLatin1String(AppKey));
    EXPECT_TRUE(failed);
    EXPECT_EQ(Events, (std::vector<std::string> {"error: EAbort: Operation aborted"}));
    EXPECT_TRUE(untrusted.CallsTo(TExchangeDouble::LoginPagePath).empty());
    untrusted.Stop();
}

} // namespace
