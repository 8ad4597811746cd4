/*
 * Drives the program's small dialogs with key presses and mouse clicks and checks what they
 * answer, show or open. Where a dialog is opened by a call that waits for it, a TDialogDriver gets
 * its step before that call and is asked afterwards whether the step ran; other forms are created
 * on the stack and shown without waiting. Opened links are read from the fixture's Urls list.
 * Configured addresses live in QSettings, so a test that needs one stores it before the code under
 * test reads it.
 */
#include <app/main/small_windows.h>
#include <tests/support/test_support.h>
#include <tests/ui/support/dialog_driver_fixture.h>
#include <tests/ui/support/text_link_fixture.h>
#include <tests/ui/support/url_catcher_fixture.h>
#include <ui/controls/message_dlg.h>

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTextBrowser>

namespace {

// Searches all descendants by object name and type, and gives null when nothing matches. Callers
// pass the result straight to QTest::mouseClick, so the names must stay in step with the forms.
QPushButton* ButtonOf(QWidget* form, const char* name)
{
    return form->findChild<QPushButton*>(QLatin1String(name));
}

} // namespace

class SmallWindowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // QSettings outlasts a single test, so an address stored by one test would otherwise
        // change what the next one opens.
        QSettings settings;
        settings.remove(QLatin1String(MakerWebsiteSetting));
        settings.remove(QLatin1String(ContentServerSetting));
    }
    TUrlCatcher Urls;
};

TEST_F(SmallWindowsTest, OnlyYesStartsASecondCopy)
{
    // Enter is listed with the refusals: a reflex key press must not start a second copy.
    const struct {
        const char* Name;
        std::function<void(QWidget*)> Act;
        bool Expected;
    } cases[] = {
        {"Enter", [](QWidget* form) { QTest::keyClick(form, Qt::Key_Return); }, false},
        {"Esc", [](QWidget* form) { QTest::keyClick(form, Qt::Key_Escape); }, false},
        {"No", [](QWidget* form) { QTest::mouseClick(ButtonOf(form, "btnNo"), Qt::LeftButton); },
            false},
        {"Cancel",
            [](QWidget* form) { QTest::mouseClick(ButtonOf(form, "btnCancel"), Qt::LeftButton); },
            false},
        {"Yes", [](QWidget* form) { QTest::mouseClick(ButtonOf(form, "btnYes"), Qt::LeftButton); },
            true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TDialogDriver driver;
        driver.Then<TNewInstNoticeForm>(c.Act);
        EXPECT_EQ(ConfirmNewInstance(), c.Expected);
        // Four of the five cases expect false, which a notice that never appeared could also give;
        // this check tells the two apart.
        EXPECT_TRUE(driver.Finished());
    }
}

TEST_F(SmallWindowsTest, TheNoticeExplainsTheChargesAndLinksToThem)
{
    TNewInstNoticeForm form;
    form.show();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Betfair Data Request Charges Warning"));
    auto* notice = form.findChild<QTextBrowser*>(QStringLiteral("lbNotice"));
    ASSERT_NE(notice, nullptr);
    const QString text = notice->toPlainText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Dear User!")));
    EXPECT_TRUE(
        text.contains(QStringLiteral("Maximum number of API Data Requests per second = 20 / N,")));
    EXPECT_TRUE(
        text.endsWith(QStringLiteral("Are you sure you want to run this execution of Skelvor?")));
    ASSERT_TRUE(ClickLinkText(notice, QStringLiteral("Betfair Data Request Charges")));
    // Stops the test here if nothing was opened, since the next check indexes the list.
    ASSERT_EQ(Urls.Opened.size(), 1);
    // The default toString would show %20 as a space, so the fully encoded form is compared.
    EXPECT_EQ(Urls.Opened[0].toString(QUrl::FullyEncoded),
        QStringLiteral("https://content.betfair.com/aboutus/"
                       "content.asp?product=exchange&sWhichKey=Betfair%20Charges"));

    // Stored after the first link has opened, so the second address shows that the setting is read
    // at the time of opening. The value ends in a slash, and the expected address has just one at
    // that place.
    QSettings().setValue(
        QLatin1String(ContentServerSetting), QStringLiteral("https://content.example.org/"));
    OpenDataChargesPage();
    ASSERT_EQ(Urls.Opened.size(), 2);
    EXPECT_EQ(Urls.Opened[1].toString(QUrl::FullyEncoded),
        QStringLiteral("https://content.example.org/aboutus/"
                       "content.asp?product=exchange&sWhichKey=Betfair%20Charges"));
}

TEST_F(SmallWindowsTest, TheAboutBoxIgnoresTheCloseCommandButNotEsc)
{
    // Starts as true so that the check below fails if the driver's step never runs.
    bool closedByCommand = true;
    QString caption, version;
    TDialogDriver driver;
    driver.Then<TAboutForm>([&](TAboutForm* form) {
        caption = form->windowTitle();
        version = form->findChild<QLabel*>(QStringLiteral("lbVersion"))->text();
        // Either sign counts as closed: close() accepted, or the form hidden despite a refusal.
        // Esc follows because ShowAboutBox is still waiting.
        closedByCommand = form->close() || !form->isVisible();
        QTest::keyClick(form, Qt::Key_Escape);
    });
    ShowAboutBox();
    EXPECT_TRUE(driver.Finished());
    EXPECT_FALSE(closedByCommand);
    EXPECT_EQ(caption, QStringLiteral("About Skelvor"));
    EXPECT_EQ(version, QStringLiteral("Skelvor 5.14"));
}

TEST_F(SmallWindowsTest, TheAboutBoxOpensTheLicenceAndTheMakersSite)
{
    QSettings().setValue(
        QLatin1String(MakerWebsiteSetting), QStringLiteral("https://skelvor.example"));
    TAboutForm form(MakerWebsite());
    form.show();
    QTest::mouseClick(ButtonOf(&form, "btnLicense"), Qt::LeftButton);
    auto* notice = form.findChild<QLabel*>(QStringLiteral("lbNotice1"));
    QTest::mouseClick(notice, Qt::LeftButton);
    // The clicks' order fixes the indexes: the licence first, then the site.
    ASSERT_EQ(Urls.Opened.size(), 2);
    EXPECT_TRUE(Urls.Opened[0].isLocalFile());
    EXPECT_EQ(Urls.Opened[0].fileName(), QStringLiteral("license.rtf"));
    EXPECT_EQ(Urls.Opened[1].toString(), QStringLiteral("https://skelvor.example"));
    EXPECT_TRUE(form.findChild<QLabel*>(QStringLiteral("lbWebsite"))->isVisible());
    QTest::mouseClick(ButtonOf(&form, "btnOk"), Qt::LeftButton);
    EXPECT_FALSE(form.isVisible());
}

TEST_F(SmallWindowsTest, WithoutAMakersSiteNothingOpens)
{
    OpenMakerWebsite();
    TAboutForm form(MakerWebsite());
    form.show();
    QTest::mouseClick(form.findChild<QLabel*>(QStringLiteral("lbNotice1")), Qt::LeftButton);
    // Covers both routes, the direct call and the click on the label.
    EXPECT_TRUE(Urls.Opened.isEmpty());
    // A child of a hidden window is never visible either, so this says something about the label
    // only because the form was shown.
    EXPECT_FALSE(form.findChild<QLabel*>(QStringLiteral("lbWebsite"))->isVisible());
}

TEST_F(SmallWindowsTest, TheSimulationWarningNamesTheExchangeInCapitals)
{
    QString important;
    TDialogDriver driver;
    driver.Then<TSimModeWarningForm>([&](TSimModeWarningForm* form) {
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Simulation Mode Warning"));
        EXPECT_TRUE(
            form->findChild<QLabel*>(QStringLiteral("Label1"))
                ->text()
                .startsWith(QStringLiteral("Simulation mode is ON!\n\nThis mode allows you")));
        // Copied out while the form is open, for the checks made after the call returns.
        important = form->findChild<QLabel*>(QStringLiteral("Label3"))->text();
        QTest::keyClick(form, Qt::Key_Return);
    });
    ShowSimModeWarning();
    EXPECT_TRUE(driver.Finished());
    EXPECT_TRUE(important.contains(QStringLiteral("REAL REQUESTS FOR LIVE BETFAIR DATA")));
    EXPECT_TRUE(important.contains(QStringLiteral("MAY CAUSE BETFAIR TO CLOSE YOUR ACCOUNT!")));
}
