/*
 * Points the program's endpoints and session settings at the local exchange, so that login tests
 * run against it. SetUp adds the accounts and installs the endpoints and the session API creator;
 * TearDown lets running work finish and then puts the shared settings back. In between, a test
 * calls Record on a session or login, whose callbacks append texts to Events, and waits for those
 * texts by prefix.
 */
#include "session_double_fixture.h"

#include <exchange/betfair_api.h>
#include <exchange/endpoints.h>
#include <exchange/exchange_api.h>
#include <model/account_currency.h>
#include <model/app_options.h>
#include <model/exception.h>
#include <model/main_thread_notify.h>

#include <tests/support/test_support.h>

void TSessionDoubleTest::SetUp()
{
    // Comes first, as everything below relies on Double().
    TExchangeDoubleTest::SetUp();
    TDoubleAccount guarded;
    guarded.UserName = GuardedUser;
    guarded.Password = GuardedPassword;
    // This account alone is given a verification code here, so it is the one for two-factor tests.
    guarded.VerificationCode = GuardedCode;
    Double().AddAccount(guarded);
    TDoubleAccount special;
    special.UserName = SpecialUser;
    special.Password = SpecialPassword;
    Double().AddAccount(special);
    Double().UpdateAccount(TExchangeDouble::DefaultUserName,
        [](TDoubleAccount& account) { account.VendorClientId = DefaultVendorClientId; });

    QHash<QString, QString> values;
    values.insert(QStringLiteral("BaseURL"), QString::fromStdString(Double().BaseUrl()));
    values.insert(QStringLiteral("Stream"), QString::fromStdString(Double().Stream().BaseUrl()));
    values.insert(QStringLiteral("Identity_ldRO"),
        QStringLiteral("https://localhost:%1").arg(Double().Port()));
    values.insert(QStringLiteral("ExtraCAFile"), QString::fromStdString(DoubleCaCertificateFile()));
    const QString liveVideo = QString::fromStdString(Double().ServiceUrl(TExchangeDouble::LiveVideoService));
    values.insert(QStringLiteral("LiveVideo"), liveVideo);
    values.insert(QStringLiteral("VideoPlayer"), liveVideo);
    Endpoints().Apply(values);

    SetSessionAPICreator([] { return std::make_shared<TBetfairAPI>(); });
    AppOptions().SetLoginType(ltNative);
}

void TSessionDoubleTest::TearDown()
{
    // Whatever a test left running ends before the next one starts.
    WaitFor([] { return RunningWorkerThreadCount() == 0; });
    // Handles what the finished workers left queued while the login maker and session APIs are
    // still in place.
    PumpEvents();
    SetWebLoginMaker({});
    AppOptions().SetLoginType(ltNative);
    // Done before the creator is cleared and the globals below are reset, so sessions are wound up
    // first and cannot leave their domain or currency to the next test.
    FinalizeSessionAPIs(5000);
    SetSessionAPICreator({});
    SetGlobalLoginDomain(ldCOM);
    SetAccountCurrencyCode(QString());
    SetAccountCurrencySymbol(QString());
    SetAccountMinBetSize(0);
}

std::string TSessionDoubleTest::IdentityHost() const
{
    return "127.0.0.1:" + std::to_string(Double().Port());
}

std::string TSessionDoubleTest::ROIdentityHost() const
{
    return "localhost:" + std::to_string(Double().Port());
}

// The callbacks capture this fixture, so the session must not fire them after the fixture is gone.
// Events keeps the order in which they fired.
void TSessionDoubleTest::Record(TBetfair& session)
{
    session.SetOnLoginProgress([this](TObject*, const QString& text) {
        Events.push_back("progress: " + text.toStdString());
    });
    session.SetOnLoginError([this](TObject*, const Exception* ex) {
        Events.push_back(
            "error: " + ex->ClassName().toStdString() + ": " + ex->Message().toStdString());
    });
    session.SetOnVendorClientId([this](TObject*) { Events.emplace_back("vendor"); });
    session.SetOnLoginComplete([this](TObject*) { Events.emplace_back("complete"); });
    session.SetOnLogoutComplete([this](TObject*) { Events.emplace_back("logout"); });
}

void TSessionDoubleTest::Record(TCustomLogin& login)
{
    login.SetOnProgress([this](TObject*, const QString& text) {
        Events.push_back("progress: " + text.toStdString());
    });
    login.SetOnComplete([this](TObject*, const QString& token, const QString& username,
                            const QString& extra, bool simMode, const Exception* ex) {
        // A failed login is recorded in the same "error: " form as a session's, and returns early
        // so that LastToken keeps its earlier value.
        if (ex) {
            Events.push_back(
                "error: " + ex->ClassName().toStdString() + ": " + ex->Message().toStdString());
            return;
        }
        LastToken = token;
        // With token "t1", user "bob", no extra and simMode false this reads "login:
        // t1|bob||live".
        Events.push_back("login: " + token.toStdString() + "|" + username.toStdString() + "|"
            + extra.toStdString() + "|" + (simMode ? "sim" : "live"));
    });
}

bool TSessionDoubleTest::WaitFor(const std::function<bool()>& condition)
{
    return PumpUntil(condition, 15000);
}

bool TSessionDoubleTest::HasEvent(const std::string& prefix) const
{
    // Searches everything recorded so far, so "error: " finds any error, whatever its class.
    for (const std::string& event : Events) {
        if (event.rfind(prefix, 0) == 0)
            return true;
    }
    return false;
}

// Returns true at once for an event recorded before the call; to wait for a second one of the same
// kind, Events has to be cleared first.
bool TSessionDoubleTest::WaitForEvent(const std::string& prefix)
{
    return WaitFor([&] { return HasEvent(prefix); });
}
