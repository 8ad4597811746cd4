/*
 * Checks the verification code dialog: its texts, which input turns Ok on, and what comes back
 * from Ok and Cancel. The first two tests work on a TVerifyCodeForm directly. The other two call
 * ShowVerifyCodeDialog, which returns only when the dialog has closed, so the step that answers it
 * is queued on a TDialogDriver beforehand and what it notes is compared afterwards.
 */
#include <ui/login/fm_verify_code.h>

#include <tests/ui/support/dialog_driver_fixture.h>

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

TEST(VerifyCodeFormTest, ShowsItsTexts)
{
    TVerifyCodeForm form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Log in"));
    EXPECT_EQ(form.Label1->text(), QStringLiteral("Verification Code:"));
    EXPECT_EQ(form.Label2->text(),
        QStringLiteral("Please enter the Verification Code from your Google Authenticator app."));
    // The text is there from the start; showing the line or not is a separate choice, made through
    // ShowVerifyCodeDialog's first argument.
    EXPECT_EQ(form.lbError->text(),
        QStringLiteral("The verification code is incorrect. Please try again."));
    EXPECT_EQ(form.lbError->palette().color(QPalette::Window), QColor(Qt::yellow));
    EXPECT_TRUE(form.lbError->autoFillBackground());
    EXPECT_EQ(form.btnOk->text(), QStringLiteral("Ok"));
    EXPECT_TRUE(form.btnOk->isDefault());
    EXPECT_EQ(form.btnCancel->text(), QStringLiteral("Cancel"));
    for (const char* name : {"Label1", "Label2", "edVerifCode", "lbError", "btnOk", "btnCancel"})
        EXPECT_TRUE(form.findChild<QWidget*>(QLatin1String(name))) << name;
    // An action is not a widget, so the loop above could not find it.
    EXPECT_TRUE(form.findChild<QAction*>(QStringLiteral("cmdOk")));
}

TEST(VerifyCodeFormTest, OkIsOnlyForSixDigits)
{
    TVerifyCodeForm form;
    form.show();
    // Blanks at the ends do not count, but one in the middle spoils the code: " 123456 " passes,
    // "12 456" does not. Only the digits 0 to 9 are accepted, so six digits of another script
    // leave Ok off.
    const struct {
        const char* Typed;
        bool Enabled;
    } cases[] = {
        {"", false},
        {"12345", false},
        {"1234567", false},
        {"12a456", false},
        {"12 456", false},
        {"\xD9\xA1\xD9\xA2\xD9\xA3\xD9\xA4\xD9\xA5\xD9\xA6", false}, // Arabic-Indic digits
        {"123456", true},
        {" 123456 ", true},
    };
    for (const auto& c : cases) {
        TypeInto(form.edVerifCode, QString::fromUtf8(c.Typed));
        // The field must keep the text exactly as typed. Were "1234567" cut to six digits, the
        // case would test something else.
        ASSERT_EQ(form.edVerifCode->text(), QString::fromUtf8(c.Typed));
        EXPECT_EQ(form.cmdOk->isEnabled(), c.Enabled) << c.Typed;
        EXPECT_EQ(form.btnOk->isEnabled(), c.Enabled) << c.Typed;
    }
}

TEST(VerifyCodeFormTest, ReturnsTheCodeWithoutBlanksAndShowsTheErrorLineWhenAsked)
{
    for (const bool showError : {false, true}) {
        // Starts as the opposite of what is expected, so a step that never ran cannot pass.
        bool errorShown = !showError;
        bool stillOpenAfterShortCode = false;
        TDialogDriver driver;
        driver.Then<TVerifyCodeForm>([&](TVerifyCodeForm* form) {
            errorShown = form->lbError->isVisible();
            // Six characters but only five digits, so Ok is still off. The "6 " typed later makes
            // it " 123456 ", which is returned as "123456".
            QTest::keyClicks(form->edVerifCode, QStringLiteral(" 12345"));
            // Enter does nothing while Ok is off.
            QTest::keyClick(form->edVerifCode, Qt::Key_Return);
            stillOpenAfterShortCode = form->isVisible();
            QTest::keyClicks(form->edVerifCode, QStringLiteral("6 "));
            // Each pass closes the dialog in a different way, so both Enter and the button are
            // covered.
            if (showError)
                QTest::keyClick(form->edVerifCode, Qt::Key_Return);
            else
                QTest::mouseClick(form->btnOk, Qt::LeftButton);
        });
        QString code;
        EXPECT_TRUE(ShowVerifyCodeDialog(showError, code));
        EXPECT_EQ(code, QStringLiteral("123456"));
        EXPECT_EQ(errorShown, showError);
        EXPECT_TRUE(stillOpenAfterShortCode);
        EXPECT_TRUE(driver.Finished());
    }
}

TEST(VerifyCodeFormTest, CancelReturnsNoCode)
{
    TDialogDriver driver;
    driver.Then<TVerifyCodeForm>([](TVerifyCodeForm* form) {
        // A complete code, so the empty result can only come from the Cancel.
        QTest::keyClicks(form->edVerifCode, QStringLiteral("123456"));
        QTest::mouseClick(form->btnCancel, Qt::LeftButton);
    });
    QString code;
    EXPECT_FALSE(ShowVerifyCodeDialog(false, code));
    EXPECT_TRUE(code.isEmpty());
}

} // namespace
