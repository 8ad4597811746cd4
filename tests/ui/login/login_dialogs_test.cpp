/*
 * Runs whole session logins against the local exchange, with the real login and code dialogs
 * answered by queued steps. SetUp connects the dialogs to a fresh TBetfair; a test then queues its
 * answers, calls AsyncInitSess and waits for the event that ends the login. The answers have to be
 * queued before the login starts and in the order in which the dialogs open.
 */
#include <ui/login/fm_login.h>
#include <ui/login/fm_verify_code.h>
#include <ui/login/login_dialogs.h>

#include <exchange/exchange_session.h>
#include <model/app_options.h>
#include <tests/exchange_double/session_double_fixture.h>
#include <tests/ui/support/dialog_driver_fixture.h>

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// The session with the real dialogs, driven by key and mouse, against the
// local exchange.
class LoginDialogsTest : public TSessionDoubleTest {
protected:
    void SetUp() override
    {
        TSessionDoubleTest::SetUp();
        AppOptions().SetUserName(QString());
        AppOptions().SetRememberUsername(false);
        AppOptions().SetLoginDomainNew(ldCOM);
        AppOptions().SetDefaultSimMode(false);
        Session = std::make_unique<TBetfair>();
        // Recording and the dialogs are both in place before a test can start the login, so no
        // event is missed and the session has something to ask.
        Record(*Session);
        BindLoginDialogs(*Session);
    }
    void TearDown() override
    {
        // The session is destroyed first, so it does not outlive what the base class takes down.
        Session.reset();
        TSessionDoubleTest::TearDown();
    }

    void EnterCredentials()
    {
        Driver.Then<TLoginForm>([](TLoginForm* form) {
            QTest::keyClicks(form->edUserName, QLatin1String(GuardedUser));
            QTest::keyClicks(form->edPassword, QLatin1String(GuardedPassword));
            QTest::mouseClick(form->btnOk, Qt::LeftButton);
        });
    }

    // Answers the next code dialog by typing `code` and pressing Enter, or
    // cancels it when `code` is null; notes whether its error line showed.
    void AnswerCode(const char* code)
    {
        // The lambda keeps the pointer and not the text, so `code` must stay valid until the
        // dialog opens; a string literal does.
        Driver.Then<TVerifyCodeForm>([this, code](TVerifyCodeForm* form) {
            ErrorLineShown.push_back(form->lbError->isVisible());
            if (!code) {
                QTest::mouseClick(form->btnCancel, Qt::LeftButton);
                return;
            }
            QTest::keyClicks(form->edVerifCode, QLatin1String(code));
            QTest::keyClick(form->edVerifCode, Qt::Key_Return);
        });
    }

    std::unique_ptr<TBetfair> Session;
    TDialogDriver Driver;
    // One entry for each code dialog that opened, in order.
    std::vector<bool> ErrorLineShown;
};

TEST_F(LoginDialogsTest, ATwoFactorLoginThroughTheDialogs)
{
    EnterCredentials();
    AnswerCode("654321");
    AnswerCode(GuardedCode);
    Session->AsyncInitSess();
    // Waits for either ending, so a failed login shows up at once with its message instead of as a
    // time-out.
    ASSERT_TRUE(WaitFor([this] { return HasEvent("complete") || HasEvent("error: "); }));

    EXPECT_TRUE(HasEvent("complete")) << Events.back();
    EXPECT_TRUE(Session->LoggedIn());
    EXPECT_EQ(Session->Username(), QLatin1String(GuardedUser));
    // The first dialog opens without the error line; the second shows it because 654321 was
    // refused.
    EXPECT_EQ(ErrorLineShown, (std::vector<bool> {false, true}));
    EXPECT_TRUE(Driver.Finished());
    EXPECT_EQ(Driver.Stray(), 0);
    const std::vector<TDoubleCall> posts = Double().CallsTo(TExchangeDouble::LoginPath);
    // One post before any code was asked for, one with the refused code and one with the right
    // code.
    ASSERT_EQ(posts.size(), 3u);
    // The code travels in the password field, joined to the end of the password with nothing
    // between them.
    EXPECT_EQ(posts[2].FormField("password"), std::string(GuardedPassword) + GuardedCode);
}

TEST_F(LoginDialogsTest, CancellingTheCodeDialogIsTheSilentAbort)
{
    EnterCredentials();
    AnswerCode(nullptr);
    Session->AsyncInitSess();
    ASSERT_TRUE(WaitForEvent("error: "));
    EXPECT_EQ(Events.back(), "error: EAbort: L01. Operation aborted");
    EXPECT_FALSE(Session->LoggedIn());
    EXPECT_TRUE(Driver.Finished());
}

TEST_F(LoginDialogsTest, CancellingTheLoginDialogIsTheSilentAbort)
{
    Driver.Then<TLoginForm>(
        [](TLoginForm* form) { QTest::mouseClick(form->btnCancel, Qt::LeftButton); });
    Session->AsyncInitSess();
    ASSERT_TRUE(WaitForEvent("error: "));
    // The whole list is compared, so the abort must be the only event: no progress is reported
    // before it, and nothing is posted to the exchange.
    EXPECT_EQ(Events, (std::vector<std::string> {"error: EAbort: L01. Operation aborted"}));
    EXPECT_TRUE(Double().CallsTo(TExchangeDouble::LoginPath).empty());
}

} // namespace
