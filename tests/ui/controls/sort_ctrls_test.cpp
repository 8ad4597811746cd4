/*
 * Checks a sort control that derives its caption and arrow from the checked items of a drop-down
 * menu. The host builds a window with the control and a menu of three keys and two directions,
 * then attaches the menu. Tests change or delete the menu and read the control again; a redraw
 * tick brings the change to the screen.
 */
#include <ui/controls/sort_ctrls.h>

#include <gtest/gtest.h>

#include <QActionGroup>
#include <QMenu>
#include <QTest>

namespace {

// The bet lists' menu: keys, then the two directions in group 1.
struct TMenuHost {
    TMenuHost()
    {
        window.resize(300, 40);
        control = new TSortByCtrl(&window);
        control->resize(220, 16);
        menu = new QMenu(&window);
        auto* keys = new QActionGroup(menu);
        for (const char* caption : {"Bet Placed", "Odds", "Stake"}) {
            QAction* action = menu->addAction(QString::fromLatin1(caption));
            action->setCheckable(true);
            keys->addAction(action);
        }
        // A second exclusive group lets a direction be checked without unchecking the key. In menu
        // order, actions 0 to 2 are keys and 3 and 4 are directions.
        auto* directions = new QActionGroup(menu);
        int tag = 0;
        for (const char* caption : {"Ascending", "Descending"}) {
            QAction* action = menu->addAction(QString::fromLatin1(caption));
            action->setCheckable(true);
            action->setProperty("GroupIndex", 1);
            action->setProperty("Tag", tag++);
            directions->addAction(action);
        }
        menu->actions()[0]->setChecked(true);
        menu->actions()[3]->setChecked(true);
        control->SetDropDownMenu(menu);
        window.show();
    }
    // Owns the control and the menu as its children, so the raw pointers below are not deleted by
    // the host.
    QWidget window;
    TSortByCtrl* control;
    QMenu* menu;
};

} // namespace

TEST(SortByCtrl, ShowsTheCheckedKeyAndTheDirection)
{
    TMenuHost host;
    EXPECT_EQ(host.control->DisplayText(), QStringLiteral("Sort by: Bet Placed"));
    EXPECT_TRUE(host.control->ArrowDown()) << "ascending points down";
    host.menu->actions()[4]->setChecked(true);
    EXPECT_FALSE(host.control->ArrowDown());
    // The tip is point 3, at (3, 6) for the down arrow and (3, 0) for the up arrow, inside the
    // same bounding box.
    EXPECT_EQ(TSortByCtrl::DownArrow(), QPolygon(QList<QPoint>({{2, 0}, {2, 3}, {0, 3}, {3, 6}, {6, 3}, {4, 3}, {4, 0}})));
    EXPECT_EQ(TSortByCtrl::UpArrow().boundingRect(), TSortByCtrl::DownArrow().boundingRect());
    EXPECT_EQ(TSortByCtrl::UpArrow()[3], QPoint(3, 0));
}

TEST(SortByCtrl, AnotherCheckedItemShowsAtTheNextTick)
{
    TMenuHost host;
    const QImage before = host.control->grab().toImage();
    host.menu->actions()[1]->setChecked(true);
    // Called directly, so the test need not wait for a timer.
    host.control->RedrawTimerTick();
    QCoreApplication::processEvents();
    EXPECT_NE(host.control->grab().toImage(), before);
    EXPECT_EQ(host.control->DisplayText(), QStringLiteral("Sort by: Odds"));
}

TEST(SortByCtrl, AMenuFreedElsewhereLeavesClicksDoingNothing)
{
    TMenuHost host;
    // Deleting a child removes it from its parent, so the window does not delete the menu again.
    delete host.menu;
    EXPECT_EQ(host.control->DropDownMenu(), nullptr);
    QTest::mouseClick(host.control, Qt::LeftButton);
    host.control->RedrawTimerTick();
    EXPECT_EQ(host.control->DisplayText(), QStringLiteral("Sort by:"));
    EXPECT_FALSE(host.control->ArrowDown());
}

TEST(SortByCtrl, ALongCaptionEndsInAnEllipsis)
{
    TMenuHost host;
    host.menu->actions()[2]->setText(QStringLiteral("Stake of the bet as placed on the exchange"));
    host.menu->actions()[2]->setChecked(true);
    const QString shown = host.control->ShownText();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Sort by: Stake")));
}
