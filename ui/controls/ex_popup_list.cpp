/*
 * Watches the application's events for popup menus that show or hide and reports this to the
 * active window. The list of open menus decides what is sent: the enter event when it grows to one
 * entry, the closed and exit events when it becomes empty.
 */
#include <ui/controls/ex_popup_list.h>

#include <QApplication>
#include <QMenu>

#include <algorithm>

namespace {

void SendToActiveWindow(QEvent::Type type, QMenu* menu)
{
    if (QWidget* window = QApplication::activeWindow()) {
        TExPopupEvent event(type, menu);
        QCoreApplication::sendEvent(window, &event);
    }
}

} // namespace

TExPopupList::TExPopupList(QObject* parent)
    : QObject(parent)
{
}

bool TExPopupList::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::Show || type == QEvent::Hide) {
        auto* menu = qobject_cast<QMenu*>(watched);
        // A menu embedded in another widget is not a window and is ignored.
        if (menu && menu->isWindow()) {
            if (type == QEvent::Show)
                MenuShown(menu);
            else
                MenuHidden(menu);
        }
    }
    return QObject::eventFilter(watched, event);
}

void TExPopupList::MenuShown(QMenu* menu)
{
    // Menus deleted while open leave null entries behind.
    std::erase_if(FOpenMenus, [](const QPointer<QMenu>& open) { return open.isNull(); });
    // A repeated show must not add a second entry, since one hide removes only one.
    if (std::find(FOpenMenus.begin(), FOpenMenus.end(), menu) != FOpenMenus.end())
        return;
    FOpenMenus.emplace_back(menu);
    if (FOpenMenus.size() == 1)
        SendToActiveWindow(kExPopupEnterMenuLoop, menu);
}

void TExPopupList::MenuHidden(QMenu* menu)
{
    const auto found = std::find(FOpenMenus.begin(), FOpenMenus.end(), menu);
    if (found == FOpenMenus.end())
        return;
    FOpenMenus.erase(found);
    // Otherwise a submenu deleted while open would keep the list from becoming empty.
    std::erase_if(FOpenMenus, [](const QPointer<QMenu>& open) { return open.isNull(); });
    if (!FOpenMenus.empty())
        return;
    SendToActiveWindow(kExPopupMenuClosed, menu);
    SendToActiveWindow(kExPopupExitMenuLoop, menu);
}

void InstallExPopupList()
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // The watcher is a direct child of the application, which lets a second call find it and the
    // application delete it.
    if (!app || app->findChild<TExPopupList*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    app->installEventFilter(new TExPopupList(app));
}
