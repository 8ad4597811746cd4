#include <app/main/fm_main.h>
#include <app/main/trading_panel.h>
#include <automation/call_stat_man.h>
#include <automation/market_manager.h>
#include <automation/market_manager2.h>
#include <automation/user_vars.h>
#include <exchange/exchange_session.h>
#include <exchange/http_client.h>
#include <market/market_manager.h>
#include <market/trans_queue_holder.h>
#include <model/app_options.h>
#include <model/event_log.h>
#include <model/main_thread_notify.h>
#include <tests/exchange_double/session_double_fixture.h>
#include <tests/support/test_support.h>
#include <tests/ui/support/main_window_fixture.h>
#include <tests/ui/support/window_input.h>
#include <ui/controls/fr_float_edit.h>
#include <ui/controls/message_dlg.h>
#include <ui/login/fm_login.h>
#include <ui/login/login_dialogs.h>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>

#include <memory>

namespace {

// What the first status panel falls back to once no progress text or login error is shown.
const QString Help = QString::fromLatin1(MainHelpText);

// The main window against the local exchange, with the run's log open.
class MainWindowTest : public TSessionDoubleTest {
protected:
    void SetUp() override
    {
        TSessionDoubleTest::SetUp();
        // A shutdown test of this program may have closed the workers.
        ReopenWorkerThreads();
        // Options outlive a test, and tests below change the user name display, the API type and
        // the simulation mode, so each one starts from these values. They are set before the
        // window is made.
        TOptions& options = AppOptions();
        options.SetShowUsername(true);
        options.SetBFAPIType(baAPING);
        options.SetManualTimeInterval(1);
        options.SetDefaultSimMode(false);
        options.SetUserName(QString());
        OpenEventLog();
        // Kept while the log is open, because the file is read and removed after the log has been
        // closed.
        LogFile = EventLogFile()->LogFn();
        Harness = std::make_unique<TMainWindowHarness>();
    }
    void TearDown() override
    {
        // A test may already have closed or destroyed the window, so a logout is tried only on a
        // live one with a session. The window goes before the log is closed and its file removed.
        if (Harness && Harness->Alive() && Harness->Form().LoggedIn())
            Harness->LogOut();
        Harness.reset();
        CloseEventLog();
        QFile::remove(LogFile);
        AppVarStore().ClearAll();
        TSessionDoubleTest::TearDown();
    }

    // Both reach into the live window, so neither may be called after Harness->Destroy().
    TMainForm& Form() { return Harness->Form(); }
    TTradingPanel& Panel() { return *Form().TradingPanel(); }

    // Closes the log and gives what it holds.
    QString LogText()
    {
        // Nothing logged after this point can be found, so log out or close the window before
        // calling it. A file that cannot be opened gives an empty text.
        CloseEventLog();
        QFile file(LogFile);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    std::unique_ptr<TMainWindowHarness> Harness;
    QString LogFile;
};

TEST_F(MainWindowTest, ALoginThroughTheDialogShowsTheSession)
{
    EXPECT_EQ(Form().btnLoginLogout->text(), QLatin1String(MainLoginCaption));
    EXPECT_EQ(Form().plStartPage->text(), QLatin1String(MainStartPageLoggedOut));
    ASSERT_TRUE(Harness->LogIn());

    // The history keeps texts that were since replaced, so the passing progress messages can still
    // be checked after the help text has taken their place.
    const QStringList progress = Harness->StatusHistory(0);
    EXPECT_TRUE(progress.contains(QLatin1String(SessionClientDetailsText)))
        << progress.join(u'|').toStdString();
    EXPECT_TRUE(progress.contains(QLatin1String(SessionAccountDetailsText)));
    EXPECT_EQ(progress.last(), Help);
    EXPECT_EQ(Form().StatusText(2), QStringLiteral("Currency: GBP"));
    EXPECT_EQ(Form().StatusText(3), QStringLiteral("Client Id: 4711 (trader)"));
    EXPECT_TRUE(Form().StatusText(1).startsWith(QLatin1String("Time Zone: GMT")));
    EXPECT_EQ(Form().btnLoginLogout->text(), QLatin1String(MainLogoutCaption));
    EXPECT_EQ(Form().plStartPage->text(), QLatin1String(MainStartPageLoggedIn));
    EXPECT_EQ(Form().windowTitle(), QStringLiteral("Untitled - Skelvor"));
    EXPECT_EQ(Form().LastVendorClientId(), 4711);

    // The polling manager takes the refresh time from the panel.
    const auto manager = std::dynamic_pointer_cast<TMarketManager>(CurrentMarketManager());
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->RefreshTime(), 1000);
    EXPECT_TRUE(Panel().gbRefreshTime->isEnabled());
    // The panel takes seconds and the manager holds milliseconds: the 1 from SetUp gave 1000
    // above, and typing 0.2 gives 200 at once, without a new login.
    TypeOver(Panel().edManualTimeInterval->Edit1(), QStringLiteral("0.2"));
    EXPECT_EQ(manager->RefreshTime(), 200);
    EXPECT_TRUE(TransQueueExists());
    EXPECT_EQ(TransQueueBetfairHost(), QString());
    EXPECT_EQ(CallStatMan(), nullptr);

    ASSERT_TRUE(Harness->LogOut());
    EXPECT_TRUE(LogText().contains(
        QStringLiteral("The user has logged in. Client Id: 4711. API-NG mode.")));
}

// A long message in the first panel (the names of markets a mode switch
// waits for) is cut there; it never makes the window wider than the screen
// or pushes the other panels out.
TEST_F(MainWindowTest, ALongMessageInTheFirstStatusPanelLeavesTheWindowItsWidth)
{
    const int before = Form().minimumSizeHint().width();
    Form().SetStatusText(0, QString(400, QLatin1Char('W')));
    // Layout changes are delivered as events, so they must run before the widths are read;
    // otherwise the old layout might be measured.
    QCoreApplication::processEvents();
    EXPECT_EQ(Form().minimumSizeHint().width(), before);
    EXPECT_LE(Form().minimumSize().width(), before);
    // Panels are numbered from 0, so the last is the count less one. Its right edge, in window
    // coordinates, must still lie inside the window.
    const auto* last = Form().statusBar()->findChild<QLabel*>(
        QStringLiteral("StatusPanel%1").arg(TMainForm::StatusPanelCount - 1));
    ASSERT_NE(last, nullptr);
    EXPECT_LE(last->mapTo(&Form(), QPoint(last->width(), 0)).x(), Form().width());
}

TEST_F(MainWindowTest, WithoutShowUsernameTheClientIdPanelStaysEmpty)
{
    AppOptions().SetShowUsername(false);
    ASSERT_TRUE(Harness->LogIn());
    EXPECT_EQ(Form().StatusText(3), QString());
    // The history is checked too, so an id shown for a moment and then cleared would also fail.
    EXPECT_FALSE(Harness->StatusHistory(3).contains(QStringLiteral("Client Id: 4711 (trader)")));
}

TEST_F(MainWindowTest, TheStreamApiModeMakesTheStreamManagerAndLocksTheRefreshTime)
{
    // Set before the login, which chooses the kind of manager from it.
    AppOptions().SetBFAPIType(baStreamAPI);
    ASSERT_TRUE(Harness->LogIn());
    EXPECT_NE(std::dynamic_pointer_cast<TMarketManager2>(CurrentMarketManager()), nullptr);
    EXPECT_NE(CallStatMan(), nullptr);
    EXPECT_FALSE(Panel().gbRefreshTime->isEnabled());
    EXPECT_FALSE(Panel().edManualTimeInterval->isEnabled());
    // Starts as the other mode, so baStreamAPI below can only have come from the call.
    TBFAPIType apiType = baAPING;
    EXPECT_TRUE(Form().GetCurrBFAPIType(apiType));
    EXPECT_EQ(apiType, baStreamAPI);

    ASSERT_TRUE(Harness->LogOut());
    EXPECT_TRUE(Panel().gbRefreshTime->isEnabled());
    EXPECT_TRUE(Panel().edManualTimeInterval->isEnabled());
    EXPECT_EQ(CallStatMan(), nullptr);
    EXPECT_FALSE(Form().GetCurrBFAPIType(apiType));
    EXPECT_TRUE(LogText().contains(
        QStringLiteral("The user has logged in. Client Id: 4711. Stream API mode.")));
}

// The switch is handed to the queue and logged; it never chooses where
// requests (and the session's token) go.
TEST_F(MainWindowTest, TheExchangeHostSwitchReachesTheQueueButNotTheNetwork)
{
    // Given before the login, because the queue that receives the host is made for the session.
    // The first entry is the program name.
    Form().SetArguments({QStringLiteral("skelvor"), QStringLiteral("-bfhost:example.org")});
    ASSERT_TRUE(Harness->LogIn());
    EXPECT_EQ(TransQueueBetfairHost(), QStringLiteral("example.org"));
    // The logout has to add at least one request, so the loop also covers traffic sent while the
    // switch was in force.
    const size_t before = Double().CallCount();
    ASSERT_TRUE(Harness->LogOut());
    EXPECT_GT(Double().CallCount(), before);
    for (const TDoubleCall& call : Double().Calls())
        EXPECT_EQ(call.Header("Host").find("example.org"), std::string::npos) << call.Path;
    EXPECT_TRUE(LogText().contains(
        QStringLiteral("Bet requests are queued with the exchange host \"example.org\".")));
}

TEST_F(MainWindowTest, AFailedLoginKeepsItsErrorUntilACancelledLogin)
{
    Double().InjectFault(TExchangeDouble::LoginPath, TDoubleFault::HttpStatus(401, ""));
    EXPECT_FALSE(Harness->LogIn());
    EXPECT_TRUE(Form().StatusText(0).startsWith(QLatin1String("Login error: ")))
        << Form().StatusText(0).toStdString();
    EXPECT_FALSE(Form().LoginError().isEmpty());
    EXPECT_EQ(Form().btnLoginLogout->text(), QLatin1String(MainLoginCaption));
    EXPECT_TRUE(Form().btnLoginLogout->isEnabled());

    // An error of the protocol without a message shows its status code.
    const EHttpProtocolError bare(QString(), 401, QByteArray());
    // Raised by hand with an empty message, which leaves only the status 401 to build the text
    // from.
    Form().Session().OnLoginError()(&Form().Session(), &bare);
    EXPECT_EQ(Form().StatusText(0), QStringLiteral("Login error: Error Code: 401"));

    // The answer is set up before the click that opens the dialog; Finished() at the end confirms
    // that it was used.
    Harness->CancelLogin();
    Harness->ClickLoginLogout();
    Harness->WaitForLogin();
    EXPECT_EQ(Form().StatusText(0), Help);
    EXPECT_TRUE(Form().LoginError().isEmpty());
    EXPECT_TRUE(Harness->Driver.Finished());
}

TEST_F(MainWindowTest, UserVariablesPassOnlyToTheSameAccount)
{
    TDoubleAccount second;
    second.UserName = "second";
    second.Password = "pw-5150";
    second.VendorClientId = 5150;
    Double().AddAccount(second);
    // The variable is set while logged out, before each login, so what hasVar finds afterwards
    // shows whether that login kept it. Only its presence is checked, not the value 12.
    const auto setVar = [] { AppVarStore().GlobalScope().SetVar(QStringLiteral("Target"), 12); };
    const auto hasVar = [] {
        QVariant value;
        return AppVarStore().GlobalScope().TryGetVar(QStringLiteral("Target"), value);
    };

    setVar();
    ASSERT_TRUE(Harness->LogIn());
    EXPECT_TRUE(hasVar()) << "the first login keeps what was set before it";
    ASSERT_TRUE(Harness->LogOut());
    EXPECT_FALSE(hasVar()) << "a logout clears every variable";

    setVar();
    ASSERT_TRUE(Harness->LogIn());
    EXPECT_TRUE(hasVar()) << "the same account again";
    ASSERT_TRUE(Harness->LogOut());

    // The last account was 4711, so a login as 5150 has to drop the variable.
    setVar();
    ASSERT_TRUE(Harness->LogIn(QStringLiteral("second"), QStringLiteral("pw-5150")));
    EXPECT_FALSE(hasVar()) << "another account";
    EXPECT_EQ(Form().LastVendorClientId(), 5150);
}

TEST_F(MainWindowTest, ALogoutTakesTheSessionDown)
{
    ASSERT_TRUE(Harness->LogIn());
    ASSERT_TRUE(Harness->LogOut());
    // Panels 1 to 3 hold session details and must be empty, while panel 0 goes back to the help
    // text.
    for (int panel : {1, 2, 3})
        EXPECT_EQ(Form().StatusText(panel), QString()) << panel;
    EXPECT_EQ(Form().StatusText(0), Help);
    EXPECT_TRUE(Harness->StatusHistory(0).contains(QLatin1String(MainLoggingOutText)));
    EXPECT_FALSE(TransQueueExists());
    EXPECT_EQ(CurrentMarketManager(), nullptr);
    EXPECT_EQ(Form().btnLoginLogout->text(), QLatin1String(MainLoginCaption));
    EXPECT_EQ(Form().plStartPage->text(), QLatin1String(MainStartPageLoggedOut));
    EXPECT_TRUE(Form().plStartPage->isVisible());
    EXPECT_EQ(Double().CallsTo(TExchangeDouble::LogoutPath).size(), 1u);
    EXPECT_TRUE(LogText().contains(QLatin1String(MainLoggedOutLog)));
}

TEST_F(MainWindowTest, TheQuitQuestionDecidesAndAYesLogsOutFirst)
{
    ASSERT_TRUE(Harness->LogIn());
    {
        // The block ends this handler before the one that answers yes is installed.
        TScopedMessageBoxHandler no(mrNo);
        EXPECT_FALSE(Form().close());
        ASSERT_EQ(no.Calls().size(), 1);
        EXPECT_EQ(no.Calls().first().Text,
            QStringLiteral("Do you really want to quit Skelvor at this time?"));
        EXPECT_TRUE(Form().isVisible());
        EXPECT_TRUE(Form().LoggedIn());
    }
    TScopedMessageBoxHandler yes(mrYes);
    EXPECT_TRUE(Form().close());
    EXPECT_FALSE(Form().LoggedIn());
    // Exactly one request in all: the refused close sent none, and the accepted one did not repeat
    // it.
    EXPECT_EQ(Double().CallsTo(TExchangeDouble::LogoutPath).size(), 1u);
    EXPECT_FALSE(LogText().contains(QLatin1String(MainLogoutTimeoutLog)));
}

TEST_F(MainWindowTest, ClosingStopsWaitingForAStuckLogoutAtTheDeadline)
{
    ASSERT_TRUE(Harness->LogIn());
    // The answer is held back for 60 s, well past both the 500 ms the window is told to wait and
    // the session's own limit.
    Double().InjectFault(TExchangeDouble::LogoutPath, TDoubleFault::Delay(60000));
    Form().SetCloseWaitMs(500);
    TScopedMessageBoxHandler yes(mrYes);
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_TRUE(Form().close());
    // The session's own time-out would end the logout in 5 s.
    EXPECT_LT(elapsed.elapsed(), 4500);
    // The window is destroyed with its logout unanswered, and the queue and manager must be gone
    // all the same.
    Harness->Destroy();
    EXPECT_FALSE(TransQueueExists());
    EXPECT_EQ(CurrentMarketManager(), nullptr);
    EXPECT_TRUE(LogText().contains(QLatin1String(MainLogoutTimeoutLog)));
}

// A login that chooses simulation runs the switch first, without its
// dialogs, and the initialisation after it.
TEST_F(MainWindowTest, ALoginInSimulationSwitchesFirstThenInitialises)
{
    AppOptions().SetDefaultSimMode(true);
    bool boxEnabled = false;
    bool boxChecked = false;
    // This first login is cancelled and serves only to read the check box, which must be enabled
    // and already ticked from the option. The lambda writes to the locals above while the dialog
    // is open.
    Harness->Driver.Then<TLoginForm>([&](TLoginForm* form) {
        boxEnabled = form->chkSimMode->isEnabled();
        boxChecked = form->chkSimMode->isChecked();
        EXPECT_TRUE(ClickThroughWindow(form->btnCancel));
    });
    Harness->ClickLoginLogout();
    Harness->WaitForLogin();
    EXPECT_TRUE(boxEnabled);
    EXPECT_TRUE(boxChecked);

    // Any dialog would be answered here; the login's switch shows none.
    int boxes = 0;
    TScopedMessageBoxHandler count([&](const TMessageBoxCall&) {
        ++boxes;
        return mrOk;
    });
    EXPECT_TRUE(Harness->LogIn());
    EXPECT_TRUE(Form().Session().LoggedIn());
    // LogIn can return before the switch to simulation has ended, so the manager is waited for,
    // not expected at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return CurrentMarketManager() != nullptr; }, 20000))
        << "the initialisation runs when the switch has ended";
    EXPECT_FALSE(Form().SimModeChangeDoLoginInit());
    EXPECT_TRUE(Form().cmdSimulationMode->isChecked());
    EXPECT_EQ(Form().plSimModeIndicator->text(), QStringLiteral("Simulation mode is ON"));
    EXPECT_EQ(boxes, 0);
    Harness->LogOut();
    // The option belongs to the whole process and would otherwise stay on after this test.
    AppOptions().SetDefaultSimMode(false);
}

} // namespace
