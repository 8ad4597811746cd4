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

bool ShellOpen(const QString& text)
{
    const QString trimmed = text.trimmed();
    const QUrl url(trimmed, QUrl::StrictMode);
    if (IsWebAddress(url))
        return OpenWithBusyCursor(url);
    if (url.isLocalFile() && IsHelpPage(url.toLocalFile()))
        return OpenWithBusyCursor(url);
    if (url.scheme().isEmpty() && QDir::isAbsolutePath(trimmed) && IsHelpPage(trimmed))
        return OpenWithBusyCursor(QUrl::fromLocalFile(trimmed));
    qWarning("Not opened (only web addresses and help pages are): %s", qPrintable(trimmed.left(200)));
    return false;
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
    return OpenWithBusyCursor(QUrl::fromLocalFile(page));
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
