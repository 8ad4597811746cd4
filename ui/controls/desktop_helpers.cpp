#include <ui/controls/desktop_helpers.h>

#include <model/translation.h>
#include <ui/controls/message_dlg.h>

#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QTextDocument>
#include <QUrl>
#include <QWidget>

namespace {

int BusyDepth = 0;

bool IsWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

// A file of the help folder, by its real path (links followed).
bool IsHelpPage(const QString& path)
{
    const QString help = QFileInfo(HelpFolder()).canonicalFilePath();
    const QString file = QFileInfo(path).canonicalFilePath();
    return !help.isEmpty() && !file.isEmpty() && file.startsWith(help + QLatin1Char('/'));
}

bool OpenWithBusyCursor(const QUrl& url)
{
    const TBusyCursor busy;
    return QDesktopServices::openUrl(url);
}

} // namespace

void BeginBusyCursor()
{
    if (BusyDepth == 0)
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    ++BusyDepth;
}

void EndBusyCursor()
{
    if (BusyDepth == 0)
        return;
    if (--BusyDepth == 0)
        QGuiApplication::restoreOverrideCursor();
}

int BusyCursorDepth()
{
    return BusyDepth;
}

namespace {

// What `text` opens: a web address or a page of the help folder; an empty
// address for anything else, which is logged.
QUrl OpenableAddress(const QString& text)
{
    const QString trimmed = text.trimmed();
    const QUrl url(trimmed, QUrl::StrictMode);
    if (IsWebAddress(url))
        return url;
    if (url.isLocalFile() && IsHelpPage(url.toLocalFile()))
        return url;
    if (url.scheme().isEmpty() && QDir::isAbsolutePath(trimmed) && IsHelpPage(trimmed))
        return QUrl::fromLocalFile(trimmed);
    qWarning("Not opened (only web addresses and help pages are): %s", qPrintable(trimmed.left(200)));
    return {};
}

// Opens `url`; when the desktop takes nothing (no program that shows web
// pages) says so over `parent`, with the page's place on disk for a file.
bool OpenOrSay(QWidget* parent, const QUrl& url)
{
    if (OpenWithBusyCursor(url))
        return true;
    const bool file = url.isLocalFile();
    const QString place = file ? QDir::toNativeSeparators(url.toLocalFile()) : url.toString();
    MessageDlg(parent, TranslateText(file ? PageNotOpenedText : AddressNotOpenedText).arg(place), mtWarning,
        TMsgDlgButtons{mbOK});
    return false;
}

} // namespace

bool ShellOpen(const QString& text)
{
    const QUrl url = OpenableAddress(text);
    return !url.isEmpty() && OpenWithBusyCursor(url);
}

bool OpenLink(QWidget* parent, const QString& text)
{
    const QUrl url = OpenableAddress(text);
    return !url.isEmpty() && OpenOrSay(parent, url);
}

bool OpenLocalFile(QWidget* parent, const QString& path)
{
    return OpenOrSay(parent, QUrl::fromLocalFile(path));
}

QString HelpFolder()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("help"));
}

bool ShowHelpTopic(QWidget* parent, const QString& topic)
{
    const bool plainName = !topic.isEmpty() && !topic.startsWith(QLatin1Char('.'))
        && !topic.contains(QLatin1Char('/')) && !topic.contains(QLatin1Char('\\')) && !topic.contains(QLatin1Char(':'));
    if (!plainName) {
        qWarning("Help topic refused: %s", qPrintable(topic.left(200)));
        return false;
    }
    const QString page = QDir(HelpFolder()).filePath(topic);
    if (!QFileInfo(page).isFile()) {
        // The desktop would open nothing, or an error page of its own.
        MessageDlg(parent, TranslateText(HelpPageMissingText).arg(topic), mtWarning, TMsgDlgButtons{mbOK});
        return false;
    }
    return OpenOrSay(parent, QUrl::fromLocalFile(page));
}

QString PlainToolTip(const QString& text)
{
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap) : text;
}

void SetControlEnabled(QWidget* control, bool enabled)
{
    control->setEnabled(enabled);
    QPalette palette = control->palette();
    const QPalette& app = QApplication::palette();
    const QColor colour = enabled ? app.color(QPalette::Base) : app.color(QPalette::Button);
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Base, colour);
    control->setPalette(palette);
}

int GetRectWidth(const QRect& rect)
{
    return rect.width();
}

int GetRectHeight(const QRect& rect)
{
    return rect.height();
}

void SetWindowOwner(QWidget* window, QWidget* owner)
{
    if (!window || owner == window->parentWidget())
        return;
    const bool shown = window->isVisible();
    // X11 window managers keep only transient windows above the window they
    // are for, and Qt makes an owned window transient only as a dialog or a
    // tool window; a tool window would take its owner's shortcuts too.
    const Qt::WindowFlags hints = window->windowFlags() & ~(Qt::WindowType_Mask | Qt::WindowStaysOnTopHint);
    window->setParent(owner, hints | (owner ? Qt::Dialog : Qt::Window));
    if (shown)
        window->show();
}
