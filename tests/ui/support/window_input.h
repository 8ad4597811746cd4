#pragma once

#include <QPoint>
#include <Qt>

#include <gtest/gtest.h>

class QAction;
class QMenu;
class QWidget;

// Input as a person gives it: mouse and key events go to the top-level
// window at a point of it, and Qt finds the widget under that point, as for
// a real click. A click meant for `target` that lands on another widget (a
// pane, a popup or a dialog covering it) fails, naming the widget that was
// hit. `pos` is in `target`'s coordinates; by default its centre.
//
//     EXPECT_TRUE(ClickThroughWindow(button));
//     EXPECT_TRUE(ClickThroughWindow(grid->viewport(), cellCentre, Qt::LeftButton, Qt::ControlModifier));
::testing::AssertionResult ClickThroughWindow(QWidget* target, QPoint pos = QPoint(-1, -1),
    Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
::testing::AssertionResult DoubleClickThroughWindow(QWidget* target, QPoint pos = QPoint(-1, -1),
    Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
::testing::AssertionResult PressThroughWindow(QWidget* target, QPoint pos = QPoint(-1, -1),
    Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
::testing::AssertionResult ReleaseThroughWindow(QWidget* target, QPoint pos = QPoint(-1, -1),
    Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
::testing::AssertionResult MoveThroughWindow(QWidget* target, QPoint pos = QPoint(-1, -1));

// The test screen may be smaller than the window: the window moves so that
// the point `pos` of `widget` (by default its middle) is on the screen, as a
// person drags it there.
void BringOnScreen(QWidget* widget, QPoint pos = QPoint(-1, -1));

// The widget a click at `pos` of `target` would reach (the top-most visible
// widget of any top-level window there), or null.
QWidget* WidgetUnder(QWidget* target, QPoint pos = QPoint(-1, -1));

// A key pressed and released in the window that holds `anyInWindow`: it goes
// to that window's focus widget and its shortcuts, wherever the focus is.
void KeyThroughWindow(QWidget* anyInWindow, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// Text typed into the window's focus widget, a character at a time.
void TypeThroughWindow(QWidget* anyInWindow, const QString& text);

// A click through the window on `button`, then on `item` of the menu it
// opens. The menu runs a loop of its own, so its item is clicked from inside
// that loop; a menu the item's click missed is closed again.
::testing::AssertionResult ChooseFromButtonMenu(QWidget* button, QMenu* menu, QAction* item);
