/*
 * Drives the login dialog with keys and clicks and checks what it shows, what it returns and what
 * it leaves in the application options. Some tests build a TLoginForm and look at its widgets
 * directly; the others go through RunDialog, which queues the steps on a TDialogDriver before it
 * calls ShowLoginDialog, so that they act while the dialog is open. The options are shared state:
 * SetUp puts them back before each test, and within a test they carry over from one dialog to the
 * next.
 */
#include <ui/login/fm_login.h>

#include <model/app_options.h>
#include <tests/support/test_support.h>
#include <tests/ui/support/dialog_driver_fixture.h>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QUrl>

namespace {

// Catches what the program asks the desktop to open.
class TUrlCatcher : public QObject {
    Q_OBJECT

public:
    // QDesktopServices calls the handler by its name through the meta-object system, so this must
    // stay invokable, keep the name given to setUrlHandler and take a single QUrl.
    Q_INVOKABLE void Open(const QUrl& url) { Opened.push_back(url); }
    std::vector<QUrl> Opened;
};

// Keeps the values that ShowLoginDialog fills in and the message box answers for the next
// RunDialog call.
class LoginFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These are the options that the tests below change, so no test depends on the one that
        // ran before it.
        TOptions& options = AppOptions();
        options.SetUserName(QString());
        options.SetRememberUsername(false);
        options.SetLoginDomainNew(ldCOM);
        options.SetDefaultSimMode(false);
        options.WriteOptions();
    }

    // Shows the login dialog and runs `act` on it; returns ShowLoginDialog's
    // result.
    bool RunDialog(const std::function<void(TLoginForm*)>& act)
    {
        TDialogDriver driver;
        // The form's step is queued before those of the message boxes because that is the order in
        // which they open: a box comes up while `act` is still at work on the form.
        driver.Then<TLoginForm>(act);
        for (const auto& step : Then)
            driver.Then<QMessageBox>(step);
        // The answers serve one call only. Without this, the Yes queued for one dialog would be
        // expected again by the next RunDialog of the same test.
        Then.clear();
        const bool ok = ShowLoginDialog(User, Password, Domain, SimMode);
        EXPECT_TRUE(driver.Finished());
        EXPECT_EQ(driver.Stray(), 0);
        return ok;
    }

    // Message boxes the dialog is expected to show, in order.
    std::vector<std::function<void(QMessageBox*)>> Then;
    // Written by ShowLoginDialog and read by the tests once RunDialog has returned. They are not
    // reset between two calls in one test.
    QString User;
    QString Password;
    TLoginDomain Domain = ldCOM;
    bool SimMode = false;
};

TEST_F(LoginFormTest, ShowsItsTexts)
{
    TLoginForm form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Connect to Betfair"));
    EXPECT_EQ(form.gbLoginInfo->title(), QStringLiteral("Betfair Login Information"));
    EXPECT_EQ(form.lbUsername->text(), QStringLiteral("&User name:"));
    EXPECT_EQ(form.lbPassword->text(), QStringLiteral("&Password:"));
    EXPECT_EQ(form.chkRemember->text(), QStringLiteral("&Remember my username"));
    EXPECT_EQ(form.lbDomain->text(), QStringLiteral("&Domain:"));
    EXPECT_EQ(form.gbAdditionalOptions->title(), QStringLiteral("Additional options"));
    EXPECT_EQ(form.chkSimMode->text(), QStringLiteral("&Simulation Mode"));
    EXPECT_EQ(form.btnOk->text(), QStringLiteral("&Ok"));
    EXPECT_TRUE(form.btnOk->isDefault());
    EXPECT_EQ(form.btnCancel->text(), QStringLiteral("&Cancel"));
    // The index in this list is compared with TLoginDomain values further down, so there has to be
    // one entry for each domain.
    ASSERT_EQ(form.cbDomain->count(), LoginDomainCount);
    EXPECT_EQ(form.cbDomain->itemText(0), QStringLiteral("betfair.com (default)"));
    EXPECT_EQ(form.cbDomain->itemText(3), QStringLiteral("betfair.se"));
    EXPECT_TRUE(form.lnkRegister->text().contains(
        QStringLiteral(">New to Betfair? Click here to register...</a>")));
    EXPECT_TRUE(
        form.lnkRegister->text().contains(QStringLiteral("href=\"https://register.betfair.com/")));
    // findChild goes by the object name and not by the C++ member, so this fails for a widget
    // whose name was never set.
    for (const char* name : {"gbLoginInfo", "edUserName", "edPassword", "chkRemember", "cbDomain",
             "chkSimMode", "lnkRegister", "btnOk", "btnCancel"})
        EXPECT_TRUE(form.findChild<QWidget*>(QLatin1String(name))) << name;

    form.show();
    QTest::keyClicks(form.edPassword, QStringLiteral("pa55"));
    EXPECT_EQ(form.edPassword->text(), QStringLiteral("pa55"));
    // text() gives the real value whatever the echo mode, while displayText() gives what is
    // painted: four typed characters, four asterisks.
    EXPECT_EQ(form.edPassword->displayText(), QStringLiteral("****"));
}

TEST_F(LoginFormTest, TheFocusGoesToThePasswordWhenTheUserNameIsKnown)
{
    TLoginForm known;
    // Set before show(), so that the form already has the name when it appears.
    known.edUserName->setText(QStringLiteral("trader"));
    known.show();
    // A window's focusWidget() is the child that has or would get the focus, so the check does not
    // depend on the window being active.
    EXPECT_EQ(known.focusWidget(), known.edPassword);

    TLoginForm unknown;
    unknown.show();
    EXPECT_NE(unknown.focusWidget(), unknown.edPassword);
}

TEST_F(LoginFormTest, RememberingWarnsAndNoUnchecks)
{
    TLoginForm form;
    form.show();
    QString warning;
    TDialogDriver driver;
    // Both answers are queued before the first click, because that click returns only after its
    // message box has been closed.
    driver.Then<QMessageBox>([&](QMessageBox* box) {
        warning = box->text();
        QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton);
    });
    driver.Then<QMessageBox>(
        [](QMessageBox* box) { QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton); });

    ClickCheckBoxThroughWindow(form.chkRemember);
    EXPECT_FALSE(form.chkRemember->isChecked());
    EXPECT_EQ(warning,
        QStringLiteral(
            "Storing the username on your computer may pose a security risk if anyone else "
            "accesses your computer.\r\n\r\nDo you still want Skelvor to remember it?"));
    // The No above left the box unchecked, so this click checks it again, asks a second time and
    // takes the Yes. Three clicks therefore use up just two answers.
    ClickCheckBoxThroughWindow(form.chkRemember);
    EXPECT_TRUE(form.chkRemember->isChecked());
    // Unchecking asks nothing.
    ClickCheckBoxThroughWindow(form.chkRemember);
    EXPECT_FALSE(form.chkRemember->isChecked());
    EXPECT_TRUE(driver.Finished());
    EXPECT_EQ(driver.Stray(), 0);
}

TEST_F(LoginFormTest, TheLinkOpensTheRegistrationPage)
{
    TUrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "Open");
    TLoginForm form;
    form.show();
    // The link is text inside a label, so the click has to land on its letters: 12 pixels in from
    // the left edge of the contents and halfway down.
    QTest::mouseClick(form.lnkRegister, Qt::LeftButton, Qt::NoModifier,
        QPoint(form.lnkRegister->contentsRect().left() + 12, form.lnkRegister->height() / 2));
    // The handler is registered for the whole process and points to the local catcher. It is
    // removed before the ASSERT, which could leave the test early.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    ASSERT_EQ(catcher.Opened.size(), 1u);
    EXPECT_EQ(catcher.Opened.front(),
        QUrl(QStringLiteral("https://register.betfair.com/account/registration")));
}

TEST_F(LoginFormTest, OkReturnsWhatWasTypedAndStoresTheUserNameOnlyWhenRemembered)
{
    const bool ok = RunDialog([](TLoginForm* form) {
        QTest::keyClicks(form->edUserName, QStringLiteral("trader"));
        QTest::keyClicks(form->edPassword, QStringLiteral("pw-secret-1"));
        // The list starts at ldCOM, as SetUp stored it, and two presses move it two entries down
        // to ldRO.
        QTest::keyClick(form->cbDomain, Qt::Key_Down);
        QTest::keyClick(form->cbDomain, Qt::Key_Down);
        ClickCheckBoxThroughWindow(form->chkSimMode);
        QTest::mouseClick(form->btnOk, Qt::LeftButton);
    });
    ASSERT_TRUE(ok);
    EXPECT_EQ(User, QStringLiteral("trader"));
    EXPECT_EQ(Password, QStringLiteral("pw-secret-1"));
    EXPECT_EQ(Domain, ldRO);
    EXPECT_TRUE(SimMode);
    // Without Remember the name goes back to the caller but not into the options, while the domain
    // and the simulation choice are stored either way.
    EXPECT_FALSE(AppOptions().RememberUsername());
    EXPECT_TRUE(AppOptions().UserName().isEmpty());
    EXPECT_EQ(AppOptions().LoginDomainNew(), ldRO);
    EXPECT_TRUE(AppOptions().DefaultSimMode());

    // Remembered this time: the warning is answered Yes.
    Then.push_back(
        [](QMessageBox* box) { QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton); });
    ASSERT_TRUE(RunDialog([](TLoginForm* form) {
        // The first login did not store the name, so the field is empty again and it has to be
        // typed once more.
        QTest::keyClicks(form->edUserName, QStringLiteral("trader"));
        QTest::keyClicks(form->edPassword, QStringLiteral("pw-secret-2"));
        ClickCheckBoxThroughWindow(form->chkRemember);
        // Return in a field triggers the dialog's default button, which is Ok, so this closes the
        // dialog as a click would.
        QTest::keyClick(form->edPassword, Qt::Key_Return);
    }));
    EXPECT_TRUE(AppOptions().RememberUsername());
    EXPECT_EQ(AppOptions().UserName(), QStringLiteral("trader"));

    // The next dialog starts from the stored choices; Cancel changes nothing.
    QString shownUser;
    // The starting values differ from the expected ones, so the checks below fail if the step
    // never runs.
    bool shownRemember = false, shownSimMode = false, passwordFocused = false;
    int shownDomain = -1;
    EXPECT_FALSE(RunDialog([&](TLoginForm* form) {
        shownUser = form->edUserName->text();
        shownRemember = form->chkRemember->isChecked();
        shownDomain = form->cbDomain->currentIndex();
        shownSimMode = form->chkSimMode->isChecked();
        passwordFocused = form->focusWidget() == form->edPassword;
        // The stored choice is on, so this turns it off in the form; DefaultSimMode must still be
        // true after the Cancel.
        ClickCheckBoxThroughWindow(form->chkSimMode);
        QTest::mouseClick(form->btnCancel, Qt::LeftButton);
    }));
    EXPECT_EQ(shownUser, QStringLiteral("trader"));
    EXPECT_TRUE(shownRemember);
    EXPECT_EQ(shownDomain, static_cast<int>(ldRO));
    EXPECT_TRUE(shownSimMode);
    EXPECT_TRUE(passwordFocused);
    EXPECT_TRUE(AppOptions().DefaultSimMode());

    // The password went nowhere.
    QSettings settings;
    // Writes pending changes to the disk, so that the file read next is up to date.
    settings.sync();
    QFile file(settings.fileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << settings.fileName().toStdString();
    const QByteArray stored = file.readAll();
    // The shared beginning of both passwords typed above, pw-secret-1 and pw-secret-2, so one
    // search finds either.
    EXPECT_FALSE(stored.contains("pw-secret"));
    // The name is remembered at this point, yet it must not stand in the file as plain text.
    EXPECT_FALSE(stored.contains("trader"));
}

TEST_F(LoginFormTest, UncheckingRememberForgetsTheStoredUserName)
{
    AppOptions().SetUserName(QStringLiteral("trader"));
    AppOptions().SetRememberUsername(true);
    ASSERT_TRUE(RunDialog([](TLoginForm* form) {
        QTest::keyClicks(form->edPassword, QStringLiteral("pw"));
        // The box starts out checked, so this click clears it. No warning comes up, and no answer
        // is queued for one.
        ClickCheckBoxThroughWindow(form->chkRemember);
        QTest::mouseClick(form->btnOk, Qt::LeftButton);
    }));
    // Nobody typed the name in this dialog: it came from the options and is still returned, though
    // it is forgotten for the next time.
    EXPECT_EQ(User, QStringLiteral("trader"));
    EXPECT_FALSE(AppOptions().RememberUsername());
    EXPECT_TRUE(AppOptions().UserName().isEmpty());
}

} // namespace

#include "fm_login_test.moc"
