/*
 * Checks which texts ShellOpen and ShowHelpTopic pass on to the desktop, how busy cursors nest,
 * and two small widget helpers. TUrlCatcher collects the opened addresses in its Opened list, so a
 * test compares both the returned flag and the growth of that list. The cursor depth and the
 * override cursor belong to the whole program, so tests check or restore them before they end.
 */
#include <ui/controls/desktop_helpers.h>

#include <tests/ui/support/url_catcher_fixture.h>
#include <ui/controls/message_dlg.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QUrl>

namespace {

// A help page beside the test program for the life of the object.
struct THelpPage {
    // Creates the help folder first, since opening a file for writing does not create missing
    // directories. A failed open is reported as a test failure, but construction goes on.
    explicit THelpPage(const QString& name = QStringLiteral("ShellOpenTest.htm"))
        : Path(QDir(HelpFolder()).filePath(name))
    {
        QDir().mkpath(HelpFolder());
        QFile file(Path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<html></html>");
    }
    // Removes only the page. The folder stays, as it may hold other pages.
    ~THelpPage() { QFile::remove(Path); }
    const QString Path;
};

} // namespace

TEST(ShellOpen, OpensOnlyWebAddressesAndHelpPages)
{
    TUrlCatcher catcher;
    const THelpPage page;
    // This path lies beside the program, one level above the help folder. The table tries it
    // twice, as a plain path and as a file URL that climbs out of the help folder with "..", and
    // both must be refused.
    const QString outside = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("x.htm"));
    // Web addresses need a host, and spaces around them or capitals in the scheme do no harm. A
    // local page must be given by its full path or file URL: the relative "help/ShellOpenTest.htm"
    // is refused although that page exists.
    const struct { QString text; bool opens; } cases[] = {
        {QStringLiteral("https://example.com/notes?v=2"), true},
        {QStringLiteral("http://example.com"), true},
        {QStringLiteral("  HTTPS://Example.com/a  "), true},
        {QUrl::fromLocalFile(page.Path).toString(), true},
        {page.Path, true},
        {QStringLiteral("https:///no-host"), false},
        {QStringLiteral("https://"), false},
        {QStringLiteral("file:///etc/passwd"), false},
        {QUrl::fromLocalFile(HelpFolder() + QStringLiteral("/../x.htm")).toString(), false},
        {outside, false},
        {QStringLiteral("/etc/passwd"), false},
        {QStringLiteral("notes.txt"), false},
        {QStringLiteral("../x"), false},
        {QStringLiteral("help/ShellOpenTest.htm"), false},
        {QStringLiteral("javascript:alert(1)"), false},
        {QStringLiteral("mailto:someone@example.com"), false},
        {QStringLiteral("ftp://example.com/file"), false},
        {QStringLiteral("smb://host/share"), false},
        {QString(), false},
    };
    for (const auto& c : cases) {
        // Opened keeps growing over the cases, so each case is judged by the difference: one more
        // entry if it opens, none if it is refused.
        const qsizetype before = catcher.Opened.size();
        EXPECT_EQ(ShellOpen(c.text), c.opens) << qPrintable(c.text);
        EXPECT_EQ(catcher.Opened.size() - before, c.opens ? 1 : 0) << qPrintable(c.text);
    }
    EXPECT_EQ(catcher.Opened.first(), QUrl(QStringLiteral("https://example.com/notes?v=2")));
    EXPECT_EQ(BusyCursorDepth(), 0);
}

TEST(ShellOpen, HelpTopicsArePlainFileNamesInTheHelpFolder)
{
    TUrlCatcher catcher;
    // A page of its own: the shipped pages may lie in the same folder.
    const THelpPage page(QStringLiteral("HelpTopicTest.htm"));
    EXPECT_TRUE(ShowHelpTopic(nullptr, QStringLiteral("HelpTopicTest.htm")));
    ASSERT_EQ(catcher.Opened.size(), 1);
    // Fixes the help folder as "help" beside the program and the address as a file URL.
    EXPECT_EQ(catcher.Opened.first(),
        QUrl::fromLocalFile(QDir(QCoreApplication::applicationDirPath()).filePath(
            QStringLiteral("help/HelpTopicTest.htm"))));
    // A topic must be a bare file name. Separators of either kind, a drive prefix, a leading dot
    // and the empty text are all refused.
    for (const char* topic : {"../x", "..", ".hidden.htm", "sub/page.htm", "a\\b.htm", "C:page.htm", "/etc/passwd", ""})
        EXPECT_FALSE(ShowHelpTopic(nullptr, QString::fromLatin1(topic))) << topic;
    EXPECT_EQ(catcher.Opened.size(), 1);
}

// A page that is not installed says so instead of doing nothing; the desktop
// is not asked.
TEST(ShellOpen, AMissingHelpPageSaysSo)
{
    TUrlCatcher catcher;
    // Lets the test read the message box that ShowHelpTopic raises through Calls().
    const TScopedMessageBoxHandler boxes(mrOk);
    EXPECT_FALSE(ShowHelpTopic(nullptr, QStringLiteral("NoSuchHelpPage.htm")));
    EXPECT_TRUE(catcher.Opened.isEmpty());
    ASSERT_EQ(boxes.Calls().size(), 1);
    EXPECT_EQ(boxes.Calls().first().Text, QStringLiteral("The help page \"NoSuchHelpPage.htm\" is not installed."));
    EXPECT_EQ(boxes.Calls().first().Type, mtWarning);
    EXPECT_EQ(BusyCursorDepth(), 0);
}

TEST(BusyCursor, NestsAndRestoresTheCursorShownBefore)
{
    // Puts a cursor of the test's own at the bottom of Qt's override stack, so that a restore
    // which goes one step too far would be noticed.
    QGuiApplication::setOverrideCursor(QCursor(Qt::CrossCursor));
    BeginBusyCursor();
    BeginBusyCursor();
    EndBusyCursor();
    // Two begins and one end leave a depth of 1, so the wait cursor must still show.
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EXPECT_EQ(BusyCursorDepth(), 1);
    EndBusyCursor();
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::CrossCursor);
    // An unpaired end changes nothing.
    EndBusyCursor();
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::CrossCursor);
    {
        const TBusyCursor busy;
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::CrossCursor);
    // Takes off the test's own cursor. The override stack is shared by the program, so a leftover
    // would reach later tests.
    QGuiApplication::restoreOverrideCursor();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(DesktopHelpers, DisabledControlsTakeTheButtonColour)
{
    QLineEdit edit;
    SetControlEnabled(&edit, false);
    EXPECT_FALSE(edit.isEnabled());
    // The base colour is what fills the edit's field, so a disabled edit blends in with the button
    // colour. Enabling it again must bring back the application's base colour.
    EXPECT_EQ(edit.palette().color(QPalette::Disabled, QPalette::Base), QApplication::palette().color(QPalette::Button));
    SetControlEnabled(&edit, true);
    EXPECT_TRUE(edit.isEnabled());
    EXPECT_EQ(edit.palette().color(QPalette::Active, QPalette::Base), QApplication::palette().color(QPalette::Base));
}

TEST(DesktopHelpers, RectangleSides)
{
    // A QRect built from two corner points includes both of them, so the width is 39 - 10 + 1 =
    // 30.
    EXPECT_EQ(GetRectWidth(QRect(QPoint(10, 20), QPoint(39, 59))), 30);
    EXPECT_EQ(GetRectHeight(QRect(10, 20, 30, 40)), 40);
    EXPECT_EQ(GetRectWidth(QRect()), 0);
}

