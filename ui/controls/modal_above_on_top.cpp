/*
 * Takes the stay-on-top hint off the program's visible non-modal windows when a modal window
 * shows, and puts it back after the last one hides. An application-wide event filter watches Show
 * and Hide events; ModalShown fills FModals and FLowered, and ModalHidden empties them. Only the
 * native window's flags change, so the widget's own flags remain the record of which windows
 * belong on top.
 */
#include <ui/controls/modal_above_on_top.h>

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <vector>

namespace {

bool IsModalWindow(const QWidget* widget)
{
    return widget->isWindow() && widget->isModal();
}

// Lowers and restores through the native window only: a widget's own flags
// change would hide and remake it.
class TModalAboveOnTop : public QObject {
public:
    explicit TModalAboveOnTop(QObject* parent)
        : QObject(parent)
    {
        setObjectName(QStringLiteral("ModalAboveOnTop"));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if ((type == QEvent::Show || type == QEvent::Hide) && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (IsModalWindow(widget)) {
                if (type == QEvent::Show)
                    ModalShown(widget);
                else
                    ModalHidden(widget);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void ModalShown(QWidget* modal)
    {
        Prune();
        if (std::find(FModals.begin(), FModals.end(), modal) == FModals.end())
            FModals.emplace_back(modal);
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window == modal || !window->isVisible() || IsModalWindow(window))
                continue;
            const Qt::WindowType kind = window->windowType();
            if (kind == Qt::Popup || kind == Qt::ToolTip || kind == Qt::SplashScreen)
                continue;
            QWindow* native = window->windowHandle();
            // A window lowered for an earlier modal has already lost the native hint, so it is
            // skipped and not added to FLowered twice.
            if (!native || !(native->flags() & Qt::WindowStaysOnTopHint))
                continue;
            native->setFlags(native->flags() & ~Qt::WindowStaysOnTopHint);
            FLowered.emplace_back(window);
        }
    }

    void ModalHidden(QWidget* modal)
    {
        FModals.erase(std::remove(FModals.begin(), FModals.end(), modal), FModals.end());
        Prune();
        // With two modals open, closing the second leaves the first in FModals, so nothing goes
        // back on top yet.
        if (!FModals.empty())
            return;
        for (const QPointer<QWidget>& window : FLowered) {
            if (!window)
                continue;
            // Checks the widget's flags, so a window whose own hint was removed meanwhile stays
            // down.
            if (QWindow* native = window->windowHandle();
                native && (window->windowFlags() & Qt::WindowStaysOnTopHint))
                native->setFlags(native->flags() | Qt::WindowStaysOnTopHint);
        }
        FLowered.clear();
    }

    // Drops modals that were destroyed or are no longer visible; a leftover would keep FModals
    // from emptying and block the restore.
    void Prune()
    {
        FModals.erase(std::remove_if(FModals.begin(), FModals.end(),
                          [](const QPointer<QWidget>& w) { return !w || !w->isVisible(); }),
            FModals.end());
    }

    std::vector<QPointer<QWidget>> FModals;
    std::vector<QPointer<QWidget>> FLowered;
};

} // namespace

void KeepModalWindowsAboveStayOnTop(QApplication& app)
{
    // The object name set in the constructor identifies a filter already installed.
    if (app.findChild<QObject*>(QStringLiteral("ModalAboveOnTop"), Qt::FindDirectChildrenOnly))
        return;
    app.installEventFilter(new TModalAboveOnTop(&app));
}
