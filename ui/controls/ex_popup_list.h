#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>

#include <vector>

class QMenu;

// Events the active window receives, synchronously, while a popup menu is
// open: the menu loop entered when the first popup menu shows; the menu
// closed, then the loop left, when the last one hides. Submenus open and
// close inside the same loop. Nothing is sent while no window is active;
// highlighting items sends nothing.
constexpr QEvent::Type kExPopupEnterMenuLoop = static_cast<QEvent::Type>(0xAFFE);
constexpr QEvent::Type kExPopupExitMenuLoop = static_cast<QEvent::Type>(0xAFFD);
constexpr QEvent::Type kExPopupMenuClosed = static_cast<QEvent::Type>(0xAFFF);

class TExPopupEvent final : public QEvent {
public:
    TExPopupEvent(Type type, QMenu* menu)
        : QEvent(type)
        , FMenu(menu)
    {
    }
    // The popup menu that showed or hid.
    QMenu* Menu() const { return FMenu; }

private:
    QMenu* FMenu;
};

// Watches the application's popup menus; one per application.
class TExPopupList final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TExPopupList)

public:
    explicit TExPopupList(QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void MenuShown(QMenu* menu);
    void MenuHidden(QMenu* menu);

    std::vector<QPointer<QMenu>> FOpenMenus;
};

// Installs the watcher on the running QApplication once; without one (a
// program with no widgets) nothing happens.
void InstallExPopupList();
