/*
 * Runs the native login against a local exchange double and checks both ends: the events the login
 * reports and the requests the double received. A test sets up accounts, faults or canned answers
 * first, then starts the login and waits for a login or error event before it looks at anything.
 * Verification codes are served from a list that the fixture's callback uses up. Tests that run
 * several logins clear the events and build a new login object for each, since the outcome is read
 * from the shared event list.
 */
#include <exchange/bf_api_exception.h>
#include <exchange/native_login.h>
#include <model/data_folders.h>
#include <model/main_thread_notify.h>
#include <tests/exchange_double/session_double_fixture.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

constexpr const char* AppKey = TExchangeDouble::DefaultAppKey;

// The native login against the local exchange, without dialogs: the
// credentials come through LoginAuto, the codes from a list.
class NativeLoginTest : public TSessionDoubleTest {
protected:
    void SetUp() override
    {
        TSessionDoubleTest::SetUp();
        Login = std::make_shared<TIndyLogin2>();
        Record(*Login);
        // An empty list answers with ok false, which the login takes as a cancel. The callback
        // belongs to this one object: a test that replaces Login has to set its own if a code will
        // be asked for.
        Login->SetOnGetVerificationCode([this](TObject*, bool showError, QString& code, bool& ok) {
            CodeAsked.push_back(showError);
            // Once false this stays false, so a single call on another thread is enough to fail
            // the check.
            AskedOnMainThread = AskedOnMainThread && IsMainThread();
            ok = !Codes.empty();
            if (ok) {
                code = Codes.front();
                Codes.erase(Codes.begin());
            }
        });
    }

    // User and password are read as UTF-8 because the special password holds a non-ASCII letter;
    // read as Latin-1, its two bytes would become two characters.
    void Start(
        const char* user, const char* password, TLoginDomain domain = ldCOM, bool simMode = false)
    {
        Login->LoginAuto(QLatin1String(AppKey), QString::fromUtf8(user),
            QString::fromUtf8(password), domain, simMode);
    }

    // Success and failure both end the wait, so a test still has to check which one came. An
    // outcome left from an earlier login would end it at once, which is why Events is cleared
    // between logins.
    bool WaitForOutcome()
    {
        return WaitFor([this] { return HasEvent("login: ") || HasEvent("error: "); });
    }

    std::shared_ptr<TIndyLogin2> Login;
    // Answers still to be given, first one next; each is removed as it is handed out.
    std::vector<QString> Codes;
    // The showError flag of each request for a code, in order.
    std::vector<bool> CodeAsked;
    // Also true when no code was asked for, so it means something only together with CodeAsked.
    bool AskedOnMainThread = true;
};

TEST_F(NativeLoginTest, PostsTheFormAndReportsTheTokenWithTheDomain)
{
    Start(TExchangeDouble::DefaultUserName, TExchangeDouble::DefaultPassword, ldCOM, true);
    ASSERT_TRUE(WaitForOutcome());

    // Exactly one progress line and one outcome; the assertion also guards the two indexed reads
    // below.
    ASSERT_EQ(Events.size(), 2u);
    EXPECT_EQ(Events[0], "progress: Logging in to Betfair...");
    EXPECT_EQ(Events[1],
        "login: " + LastToken.toStdString() + "|trader|{\"loginDomain\": \"ldCOM\"}|sim");
    EXPECT_TRUE(Double().IsSessionOpen(LastToken.toStdString()));
    const TDoubleCall call = Double().LastCallTo(TExchangeDouble::LoginPath);
    EXPECT_EQ(call.Method, "POST");
    EXPECT_EQ(call.Header("X-Application"), AppKey);
    EXPECT_EQ(call.Header("Accept"), "application/json");
    EXPECT_EQ(call.Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(call.Header("Host"), IdentityHost());
    EXPECT_EQ(call.Body, "username=trader&password=letmein-7");
}

TEST_F(NativeLoginTest, LimitedAccessLogsInLikeSuccess)
{
    // The account is changed before the login starts. The outcome must still be a login event,
    // with a token that the double holds as an open session.
    Double().UpdateAccount(TExchangeDouble::DefaultUserName,
        [](TDoubleAccount& account) { account.LimitedAccess = true; });
    Start(TExchangeDouble::DefaultUserName, TExchangeDouble::DefaultPassword);
    ASSERT_TRUE(WaitForOutcome());
    EXPECT_TRUE(HasEvent("login: ")) << Events.back();
    EXPECT_TRUE(Double().IsSessionOpen(LastToken.toStdString()));
}

TEST_F(NativeLoginTest, EachValueOfTheFormIsUrlEncoded)
{
    Start(SpecialUser, SpecialPassword);
    ASSERT_TRUE(WaitForOutcome());
    EXPECT_TRUE(HasEvent("login: ")) << Events.back();
    const TDoubleCall call = Double().LastCallTo(TExchangeDouble::LoginPath);
    // The decoded field shows that the server gets the password back whole; the raw body below
    // pins the encoding itself. An unescaped & would end the value early and a bare + would be
    // read as a space. The space travels as %20 and the accented letter as its two UTF-8 bytes,
    // %C3%A9.
    EXPECT_EQ(call.FormField("password"), SpecialPassword);
    EXPECT_EQ(call.Body, "username=special&password=a%26b%2Bc%25%3Dd%20%C3%A9");
}

TEST_F(NativeLoginTest, EachDomainHasItsOwnIdentityService)
{
    Start(TExchangeDouble::DefaultUserName, TExchangeDouble::DefaultPassword, ldRO);
    ASSERT_TRUE(WaitForOutcome());
    EXPECT_TRUE(HasEvent("login: ")) << Events.back();
    EXPECT_NE(Events.back().find("{\"loginDomain\": \"ldRO\"}"), std::string::npos);
    // Both domains are served by the same local double, so the Host header is what tells the
    // identity services apart.
    EXPECT_EQ(Double().LastCallTo(TExchangeDouble::LoginPath).Header("Host"), ROIdentityHost());
}

TEST_F(NativeLoginTest, FailuresEndTheLoginWithTheirText)
{
    // A refusal by the service is reported as EBFAPIException with the error field, not the
    // status: LOGIN_RESTRICTED with ACCOUNT_NOW_LOCKED gives the latter. A success without a
    // token, and valid JSON that is not an object, are plain Exceptions.
    const struct {
        const char* Answer; // "" keeps the exchange's own answer
        const char* Password;
        const char* Event;
    } cases[] = {
        {"", "wrong", "error: EBFAPIException: INVALID_USERNAME_OR_PASSWORD"},
        {R"({"status":"LOGIN_RESTRICTED","error":"ACCOUNT_NOW_LOCKED","token":""})", "x",
            "error: EBFAPIException: ACCOUNT_NOW_LOCKED"},
        {R"({"status":"SUCCESS","token":"","error":""})", "x",
            "error: Exception: The login service sent no session token."},
        {"[1,2]", "x",
            "error: Exception: Unknown response. Please contact support@ostrala-software.com"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Event);
        Events.clear();
        Double().Reset();
        if (*c.Answer) {
            const std::string answer = c.Answer;
            // The text is captured by value because the route outlives this block.
            Double().SetRoute("POST", TExchangeDouble::LoginPath, [answer](const TDoubleCall&) {
                TDoubleReply reply;
                reply.Body = answer;
                return reply;
            });
        }
        Login = std::make_shared<TIndyLogin2>();
        Record(*Login);
        Start(TExchangeDouble::DefaultUserName, c.Password);
        ASSERT_TRUE(WaitForOutcome());
        EXPECT_EQ(Events.back(), c.Event);
    }
}

TEST_F(NativeLoginTest, AnEmptyAnswerFailsTheLogin)
{
    Double().InjectFault(TExchangeDouble::LoginPath, TDoubleFault::Empty());
    Start(TExchangeDouble::DefaultUserName, TExchangeDouble::DefaultPassword);
    ASSERT_TRUE(WaitForOutcome());
    EXPECT_EQ(Events.back(), std::string("error: Exception: ") + LoginEmptyResponseMessage);
}

TEST_F(NativeLoginTest, AnAnswerThatIsNoJsonIsKeptWithoutTheRequest)
{
    // The folder is emptied first, so the single file found afterwards must come from this login.
    const QDir debug(GetUserDataFolder(true) + QStringLiteral("Debug"));
    for (const QString& name : debug.entryList(QDir::Files))
        QFile::remove(debug.filePath(name));
    Double().InjectFault(TExchangeDouble::LoginPath, TDoubleFault::NotJson());
    Start(TExchangeDouble::DefaultUserName, TExchangeDouble::DefaultPassword);
    ASSERT_TRUE(WaitForOutcome());
    EXPECT_EQ(Events.back(), "error: Exception: " + LoginUnknownResponseMessage().toStdString());

    const QStringList files = debug.entryList({QStringLiteral("*-UnknownResp.txt")}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(QRegularExpression(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d-UnknownResp\\.txt$"))
                    .match(files.front())
                    .hasMatch())
        << files.front().toStdString();
    QFile file(debug.filePath(files.front()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    EXPECT_TRUE(saved.contains("Service Unavailable"));
    EXPECT_FALSE(saved.contains(TExchangeDouble::DefaultPassword));
    // Looking for the field name as well would catch a saved request form even if the password in
    // it were encoded.
    EXPECT_FALSE(saved.contains("password"));
}

TEST_F(NativeLoginTest, AWrongCodeAsksAgainWithTheErrorShown)
{
    // The second code has to equal GuardedCode, or the last post would not match the expectation
    // below.
    Codes = {QStringLiteral("654321"), QStringLiteral("123456")};
    Start(GuardedUser, GuardedPassword);
    ASSERT_TRUE(WaitForOutcome());

    EXPECT_TRUE(HasEvent("login: ")) << Events.back();
    // The first request shows no error; the second follows the rejected code and does.
    EXPECT_EQ(CodeAsked, (std::vector<bool> {false, true}));
    EXPECT_TRUE(AskedOnMainThread);
    const std::vector<TDoubleCall> posts = Double().CallsTo(TExchangeDouble::LoginPath);
    // One post with the password alone, then one for each code tried.
    ASSERT_EQ(posts.size(), 3u);
    EXPECT_EQ(posts[0].FormField("password"), GuardedPassword);
    // Password and code travel as one value.
    EXPECT_EQ(posts[1].FormField("password"), std::string(GuardedPassword) + "654321");
    EXPECT_EQ(posts[2].FormField("password"), std::string(GuardedPassword) + GuardedCode);
    EXPECT_EQ(posts[2].FormField("username"), GuardedUser);
    const std::vector<std::string> expected = {
        "progress: Logging in to Betfair...",
        "progress: Checking verification code...",
        "progress: Checking verification code...",
    };
    // The last event is the outcome and is left out; the progress lines before it must match in
    // number and order.
    EXPECT_EQ(std::vector<std::string>(Events.begin(), Events.end() - 1), expected);
}

TEST_F(NativeLoginTest, CancellingEndsWithTheSilentAbort)
{
    // No answer to the credentials request, then no code.
    Login->Login(QLatin1String(AppKey));
    // With no handler for the credentials the login aborts before it sends anything, hence no
    // calls to the login path.
    ASSERT_TRUE(WaitForOutcome());
    EXPECT_EQ(Events.back(), "error: EAbort: Operation aborted");
    EXPECT_EQ(Double().CallsTo(TExchangeDouble::LoginPath).size(), 0u);

    Events.clear();
    Login = std::make_shared<TIndyLogin2>();
    Record(*Login);
    Login->SetOnGetVerificationCode([](TObject*, bool, QString&, bool& ok) { ok = false; });
    Start(GuardedUser, GuardedPassword);
    ASSERT_TRUE(WaitForOutcome());
    EXPECT_EQ(Events.back(), "error: EAbort: Operation aborted");
}

TEST_F(NativeLoginTest, TheCredentialsDialogAnswersLogin)
{
    // The handler answers through its reference parameters. The chosen domain and mode come back
    // in the login event, as ldAU and live.
    Login->SetOnGetLoginParams([](TObject*, QString& user, QString& password, TLoginDomain& domain,
                                   bool& simMode, bool& ok) {
        user = QLatin1String(TExchangeDouble::DefaultUserName);
        password = QLatin1String(TExchangeDouble::DefaultPassword);
        domain = ldAU;
        simMode = false;
        ok = true;
    });
    Login->Login(QLatin1String(AppKey));
    ASSERT_TRUE(WaitForOutcome());
    EXPECT_EQ(Events.back(),
        "login: " + LastToken.toStdString() + "|trader|{\"loginDomain\": \"ldAU\"}|live");
}

TEST_F(NativeLoginTest, TheOwnerMayFreeTheLoginInItsCompletion)
{
    bool done = false;
    Login->SetOnComplete([&](TObject*, const QString& token, const QString&, const QString&, bool,
                             const Exception*) {
        // This drops the fixture's reference while the login is still inside its own callback. The
        // token is read after that, so the login has to keep its arguments valid until the
        // callback returns.
        Login.reset();
        done = !token.isEmpty();
    });
    Start(TExchangeDouble::DefaultUserName, TExchangeDouble::DefaultPassword);
    // The flag is set only for a non-empty token, so a failed login does not end this wait.
    ASSERT_TRUE(WaitFor([&] { return done; }));
    EXPECT_FALSE(Login);
}

} // namespace

namespace {

TEST_F(NativeLoginTest, AnImpostorIdentityServiceNeverSeesThePassword)
{
    // One certificate names the wrong host, the other comes from an issuer that is not trusted.
    // Either must stop the connection before the form is sent, so the impostor counts no calls at
    // all.
    for (TDoubleCertificate kind :
        {TDoubleCertificate::WrongHost, TDoubleCertificate::UntrustedIssuer}) {
        Events.clear();
        TExchangeDouble impostor(kind);
        impostor.Start();
        PointEndpointsAt(impostor.BaseUrl(), true);
        Login = std::make_shared<TIndyLogin2>();
        Record(*Login);
        Start(TExchangeDouble::DefaultUserName, TExchangeDouble::DefaultPassword);
        ASSERT_TRUE(WaitForOutcome());
        // rfind from position 0 compares the start of the text only; the rest of the message is
        // left open, except that the password must not be in it.
        EXPECT_EQ(Events.back().rfind("error: EHttpError: ", 0), 0u) << Events.back();
        EXPECT_EQ(Events.back().find(TExchangeDouble::DefaultPassword), std::string::npos);
        EXPECT_EQ(impostor.CallCount(), 0u);
        impostor.Stop();
    }
}

} // namespace
