#include "screens.h"

#include <app/main/fm_main.h>
#include <model/app_options.h>
#include <tests/ui/support/main_window_fixture.h>

#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>

#include <stdexcept>
#include <utility>
#include <vector>

namespace {

// The main window, logged in at the local exchange run in this process, with
// one menu of its menu bar open (and one of its submenus, when named): the
// window's top left corner with the menus drawn where they open.
QWidget* OpenMenu(const char* title, const char* submenu = nullptr)
{
    StartToolExchange();
    AppOptions().SetBFAPIType(baAPING);
    TMainWindowHarness harness;
    if (!harness.LogIn())
        throw std::runtime_error("the login to the local exchange failed");
    TMainForm& form = harness.Form();
    QMenuBar* bar = form.ActionMainMenuBar;
    QAction* titleItem = nullptr;
    for (QAction* item : bar->actions())
        if (item->text() == QString::fromUtf8(title))
            titleItem = item;
    const bool opened = submenu ? harness.ClickMenu({QString::fromUtf8(title), QString::fromUtf8(submenu)})
                                : harness.OpenMenu(QString::fromUtf8(title)) != nullptr;
    if (!titleItem || !opened)
        throw std::runtime_error("the menu did not open");
    QMenu* menu = titleItem->menu();
    // Where a menu opens on a screen of its own: under its title, and a
    // submenu beside its item.
    std::vector<std::pair<QMenu*, QPoint>> menus {{menu, bar->mapTo(&form, bar->actionGeometry(titleItem).bottomLeft())}};
    if (submenu) {
        for (QAction* item : menu->actions())
            if (item->text() == QString::fromUtf8(submenu) && item->menu())
                menus.emplace_back(item->menu(),
                    menus.front().second + QPoint(menu->width(), menu->actionGeometry(item).top()));
    }
    QPixmap picture = form.grab();
    QRect used(QPoint(0, 0), QSize(1, bar->height()));
    {
        QPainter painter(&picture);
        for (const auto& [shown, at] : menus) {
            const QPixmap drawn = shown->grab();
            painter.drawPixmap(at, drawn);
            used = used.united(QRect(at, drawn.deviceIndependentSize().toSize()));
        }
    }
    for (auto it = menus.rbegin(); it != menus.rend(); ++it)
        it->first->hide();
    const int margin = 24;
    auto* shot = new QLabel;
    const QPixmap cut = picture.copy(QRect(0, 0, std::max(used.right() + margin, 420), used.bottom() + margin));
    shot->setPixmap(cut);
    // Its whole size, not what a new window gets at most.
    shot->setFixedSize(cut.deviceIndependentSize().toSize());
    return shot;
}

const TScreenRegistrar File("main_menu_file", [] { return OpenMenu("&File"); });
const TScreenRegistrar Market("main_menu_market", [] { return OpenMenu("&Market"); });
const TScreenRegistrar Bets("main_menu_bets", [] { return OpenMenu("&Bets", "&Greening Up Price"); });
const TScreenRegistrar Tools("main_menu_tools", [] { return OpenMenu("&Tools"); });
const TScreenRegistrar Styles("main_menu_styles", [] { return OpenMenu("St&yles"); });
const TScreenRegistrar Help("main_menu_help", [] { return OpenMenu("&Help"); });

} // namespace
