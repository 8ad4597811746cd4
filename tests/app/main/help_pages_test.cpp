// The program's help pages: every page a window opens is shipped, the build
// puts them beside the program, and the Help menu and F1 open them.
#include <app/main/fm_main.h>
#include <app/options/fm_options.h>
#include <tests/exchange_double/session_double_fixture.h>
#include <tests/support/test_support.h>
#include <tests/ui/support/main_window_fixture.h>
#include <tests/ui/support/url_catcher_fixture.h>
#include <tests/ui/support/window_input.h>
#include <ui/controls/desktop_helpers.h>
#include <ui/controls/message_dlg.h>

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Every page the program's windows open by name.
const char* const ShippedHelpTopics[] = {
    "WelcomeToSkelvor.htm",
    "SkelvorTutorial.htm",
    "Send_Telegram_Message.htm",
    "User_Variables_Manager.htm",
    "Strategy_Editor.htm",
    "Market_View_Form.htm",
    "Market_Overview_Chart_Settings_Dialog.htm",
    "Market_Overview_Chart_Dialog.htm",
    "SelectionDetailsDialog.htm",
    "ChartSettingsDialog.htm",
    "MarketSelectorDialog.htm",
    "Autopilot_Manager.htm",
    "Rule_Editor.htm",
    "DutchingConfirmationDialog.htm",
    "Advanced_Greening_Up_Dialog.htm",
    "OptionsDialog.htm",
    "Market_Watch_List.htm",
    "StopLossConfirmationDialog.htm",
    "GreeningUpConfirmationDialog.htm",
    "MultiBetConfirmForm.htm",
    "SingleBetConfirmationDialog.htm",
    "GreenUpAllConfirmationDialog.htm",
    "BSPBetConfirmationDialog.htm",
    "EditStopLossDialog.htm",
    "EditSingleStopLossDialog.htm",
    "DualBetConfirmationDialog.htm",
};

// A file that can't be opened gives an empty array, which then fails the caller's content check,
// so a missing page needs no separate test.
QByteArray ReadPage(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(HelpPages, EveryPageTheWindowsOpenIsShippedAndPlacedBesideTheProgram)
{
    // The source folder is a string literal supplied by the build and joined to "/app/help" at
    // compile time, so the test doesn't depend on the working directory.
    const QDir source(QStringLiteral(SKELVOR_SOURCE_DIR "/app/help"));
    for (const char* topic : ShippedHelpTopics) {
        const QString name = QString::fromLatin1(topic);
        const QByteArray page = ReadPage(source.filePath(name));
        // The title and the closing tag together show that the page is neither empty nor cut
        // short. EXPECT keeps the loop going, so one run names all the faulty topics. Two missing
        // copies would compare equal below, but they have already failed here.
        EXPECT_TRUE(page.contains("<title>") && page.contains("</html>")) << topic;
        // The build's copy beside the program is the same page.
        EXPECT_EQ(ReadPage(QDir(HelpFolder()).filePath(name)), page) << topic;
    }
}

// Builds the main window on top of the session double and doesn't log in, as the help pages need
// no session. The window is made after the base set-up and destroyed before the base tear-down, so
// the double outlives it.
class MainWindowHelpTest : public TSessionDoubleTest {
protected:
    void SetUp() override
    {
        TSessionDoubleTest::SetUp();
        Harness = std::make_unique<TMainWindowHarness>();
    }
    void TearDown() override
    {
        Harness.reset();
        TSessionDoubleTest::TearDown();
    }
    TMainForm& Form() { return Harness->Form(); }

    std::unique_ptr<TMainWindowHarness> Harness;
};

// Help > Contents, F1 and the tutorial open pages that exist.
TEST_F(MainWindowHelpTest, TheHelpMenuAndF1OpenTheProgramsOwnPages)
{
    // Must exist before the first menu click: it collects the opened addresses for the test to
    // inspect.
    TUrlCatcher urls;
    // Answers message boxes with OK and records them, so a box can't hold up the test and the last
    // check can show that none appeared.
    const TScopedMessageBoxHandler boxes(mrOk);
    const QString welcome = QDir(HelpFolder()).filePath(QStringLiteral("WelcomeToSkelvor.htm"));
    const QString tutorial = QDir(HelpFolder()).filePath(QStringLiteral("SkelvorTutorial.htm"));

    ASSERT_TRUE(Harness->ClickMenu({QStringLiteral("&Help"), QStringLiteral("&Contents")}));
    // The list grows by one per step (1, 2, 3), so last() is the page of the step just taken.
    ASSERT_TRUE(PumpUntil([&] { return urls.Opened.size() == 1; }));
    EXPECT_EQ(urls.Opened.last(), QUrl::fromLocalFile(welcome));

    KeyThroughWindow(&Form(), Qt::Key_F1);
    ASSERT_TRUE(PumpUntil([&] { return urls.Opened.size() == 2; }));
    EXPECT_EQ(urls.Opened.last(), QUrl::fromLocalFile(welcome));

    ASSERT_TRUE(
        Harness->ClickMenu({QStringLiteral("&Help"), QStringLiteral("&Getting started with Skelvor tutorial")}));
    ASSERT_TRUE(PumpUntil([&] { return urls.Opened.size() == 3; }));
    EXPECT_EQ(urls.Opened.last(), QUrl::fromLocalFile(tutorial));

    for (const QUrl& url : urls.Opened)
        EXPECT_TRUE(QFile::exists(url.toLocalFile())) << url.toString().toStdString();
    // gtest evaluates the streamed text only when the check fails, so first() is never called on
    // an empty list.
    EXPECT_TRUE(boxes.Calls().isEmpty()) << boxes.Calls().first().Text.toStdString();
}

// A dialog's Help button, clicked in the dialog as a person does, opens that
// dialog's page.
TEST_F(MainWindowHelpTest, ADialogsHelpButtonOpensItsPage)
{
    TUrlCatcher urls;
    const TScopedMessageBoxHandler boxes(mrOk);
    // Queued before the menu click, since the dialog is worked while it is open. The handler waits
    // for the page inside the dialog and then presses Cancel.
    Harness->Driver.Then<TOptionsForm>([&](TOptionsForm* form) {
        EXPECT_TRUE(ClickThroughWindow(form->findChild<QPushButton*>(QStringLiteral("btnHelp"))));
        EXPECT_TRUE(PumpUntil([&] { return urls.Opened.size() == 1; }));
        EXPECT_TRUE(ClickThroughWindow(form->findChild<QPushButton*>(QStringLiteral("btnCancel"))));
    });
    ASSERT_TRUE(Harness->ClickMenu({QStringLiteral("&Tools"), QStringLiteral("&Options...")}));
    // No wait is needed here: the handler has to be done by the time ClickMenu returns.
    ASSERT_TRUE(Harness->Driver.Finished());
    ASSERT_EQ(urls.Opened.size(), 1);
    EXPECT_EQ(urls.Opened.last(), QUrl::fromLocalFile(QDir(HelpFolder()).filePath(QStringLiteral("OptionsDialog.htm"))));
    EXPECT_TRUE(QFile::exists(urls.Opened.last().toLocalFile()));
    EXPECT_TRUE(boxes.Calls().isEmpty());
}

// Without a program that shows web pages (no launcher on the path, and none
// the platform knows), F1 and a dialog's Help button say so, with the page's
// place on disk, instead of doing nothing.
TEST_F(MainWindowHelpTest, AHelpPageTheDesktopCannotOpenIsSaid)
{
    // Kept so that the guard below can restore it; the environment belongs to the whole process
    // and later tests need the real path.
    const QByteArray path = qgetenv("PATH");
    const QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    qputenv("PATH", empty.path().toLocal8Bit());
    // A guard and not a last statement, because a failing ASSERT leaves the function early. It is
    // declared after the temporary folder, so the path is restored before that folder is deleted.
    const auto restorePath = qScopeGuard([&] { qputenv("PATH", path); });
    const TScopedMessageBoxHandler boxes(mrOk);
    // The message shows the path with the platform's own separators, so the expected text is
    // converted in the same way.
    const QString welcome = QDir::toNativeSeparators(QDir(HelpFolder()).filePath(QStringLiteral("WelcomeToSkelvor.htm")));

    KeyThroughWindow(&Form(), Qt::Key_F1);
    ASSERT_TRUE(PumpUntil([&] { return boxes.Calls().size() == 1; }));
    EXPECT_TRUE(boxes.Calls().last().Text.contains(welcome)) << boxes.Calls().last().Text.toStdString();
    EXPECT_TRUE(boxes.Calls().last().Text.contains(QLatin1String("could not be opened")));

    Harness->Driver.Then<TOptionsForm>([&](TOptionsForm* form) {
        EXPECT_TRUE(ClickThroughWindow(form->findChild<QPushButton*>(QStringLiteral("btnHelp"))));
        // F1 has already caused one box, so the dialog's Help button must bring the count to two.
        EXPECT_TRUE(PumpUntil([&] { return boxes.Calls().size() == 2; }));
        EXPECT_TRUE(ClickThroughWindow(form->findChild<QPushButton*>(QStringLiteral("btnCancel"))));
    });
    ASSERT_TRUE(Harness->ClickMenu({QStringLiteral("&Tools"), QStringLiteral("&Options...")}));
    ASSERT_TRUE(Harness->Driver.Finished());
    ASSERT_EQ(boxes.Calls().size(), 2);
    EXPECT_TRUE(boxes.Calls().last().Text.contains(
        QDir::toNativeSeparators(QDir(HelpFolder()).filePath(QStringLiteral("OptionsDialog.htm")))))
        << boxes.Calls().last().Text.toStdString();
}

} // namespace
