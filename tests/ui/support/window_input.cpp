/*
 * Sends mouse and key events to a top-level QWindow, so that Qt's own dispatch decides which
 * widget receives them. The mouse functions share one sender: it resolves the point, checks that
 * the target or a child of it shows there, and only then sends the event, reporting trouble as an
 * assertion result. The key functions make no such check, as keys follow the focus. The menu
 * helper joins two clicks and has to schedule the second before it makes the first.
 */
#include <tests/ui/support/window_input.h>

#include <tests/support/test_support.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QScreen>
#include <QString>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

// The point (-1, -1) stands for the centre, so that exact point cannot itself be asked for.
QPoint PointIn(const QWidget* target, QPoint pos)
{
    return pos == QPoint(-1, -1) ? target->rect().center() : pos;
}

// "QPushButton 'okButton' in TMyDialog 'dialog'": enough to tell which
// widget took a click.
QString Describe(const QWidget* widget)
{
    if (widget == nullptr)
        return QStringLiteral("no widget");
    QString text = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        text += QStringLiteral(" '") + widget->objectName() + QLatin1Char('\'');
    // Names the nearest ancestor that has an object name or is a window, and stops there.
    for (const QWidget* parent = widget->parentWidget(); parent != nullptr; parent = parent->parentWidget()) {
        if (!parent->objectName().isEmpty() || parent->isWindow()) {
            text += QStringLiteral(" in ") + QString::fromLatin1(parent->metaObject()->className());
            if (!parent->objectName().isEmpty())
                text += QStringLiteral(" '") + parent->objectName() + QLatin1Char('\'');
            break;
        }
    }
    return text;
}

// A hit on a child counts as a hit on the target. The walk stops at a window boundary, so a dialog
// or popup does not count just because the target is its parent.
bool IsWithin(const QWidget* hit, const QWidget* target)
{
    for (const QWidget* widget = hit; widget != nullptr; widget = widget->parentWidget()) {
        // Compared before the window test, so a target that is itself a window still matches.
        if (widget == target)
            return true;
        if (widget->isWindow())
            return false;
    }
    return false;
}

enum class TMouseStep { Click, DoubleClick, Press, Release, Move };

::testing::AssertionResult SendThroughWindow(TMouseStep step, QWidget* target, QPoint pos,
    Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    if (target == nullptr)
        return ::testing::AssertionFailure() << "no widget to click";
    if (!target->isVisible())
        return ::testing::AssertionFailure() << Describe(target).toStdString() << " is not visible";
    QWidget* top = target->window();
    QWindow* handle = top->windowHandle();
    if (handle == nullptr)
        return ::testing::AssertionFailure() << Describe(top).toStdString() << " has no window";
    const QPoint local = PointIn(target, pos);
    QWidget* hit = WidgetUnder(target, local);
    // Under a window manager a window is placed and raised some time after
    // it is shown: until then the point shows what was there before.
    if (!IsWithin(hit, target) && QGuiApplication::platformName() == QLatin1String("xcb")) {
        (void)QTest::qWaitFor([&] { return IsWithin(hit = WidgetUnder(target, local), target); }, 10000);
    }
    // Checked again because the wait may have run out. The wait updates the hit widget on each
    // try, so the message names the one found last.
    if (!IsWithin(hit, target))
        return ::testing::AssertionFailure()
            << "the point " << local.x() << "," << local.y() << " of " << Describe(target).toStdString()
            << " is covered by " << Describe(hit).toStdString();
    // The point in the window that shows there: a covering popup or dialog
    // would be a window of its own, and it was ruled out above.
    const QPoint inWindow = target->mapTo(top, local);
    switch (step) {
    case TMouseStep::Click:
        QTest::mouseClick(handle, button, modifiers, inWindow);
        break;
    case TMouseStep::DoubleClick:
        // A double click is a click, then a press Qt sees as the second one.
        QTest::mouseDClick(handle, button, modifiers, inWindow);
        break;
    case TMouseStep::Press:
        QTest::mousePress(handle, button, modifiers, inWindow);
        break;
    case TMouseStep::Release:
        QTest::mouseRelease(handle, button, modifiers, inWindow);
        break;
    case TMouseStep::Move:
        // A move carries no button or modifiers; both arguments are ignored here.
        QTest::mouseMove(handle, inWindow);
        break;
    }
    return ::testing::AssertionSuccess();
}

} // namespace

// Does nothing if the point is already on the screen. The assertion ends only this function, so on
// failure the caller carries on with the failure recorded.
void BringOnScreen(QWidget* widget, QPoint pos)
{
    QWidget* window = widget->window();
    const QRect screen = window->screen()->geometry();
    const QPoint point = PointIn(widget, pos);
    const QPoint shown = widget->mapToGlobal(point);
    if (screen.contains(shown))
        return;
    // Shifts the window by the distance from the point to the screen's centre: a point at (1000,
    // 700) with the centre at (400, 300) moves it by (-600, -400).
    window->move(window->pos() + (screen.center() - shown));
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.contains(widget->mapToGlobal(point)); }, WaitMs));
}

QWidget* WidgetUnder(QWidget* target, QPoint pos)
{
    if (target == nullptr)
        return nullptr;
    const QPoint global = target->mapToGlobal(PointIn(target, pos));
    // The top-most top-level window at that point, then its widget there.
    QWidget* top = QApplication::topLevelAt(global);
    if (top == nullptr)
        return nullptr;
    QWidget* child = top->childAt(top->mapFromGlobal(global));
    // childAt gives null where the window shows its own surface, and then the window itself is
    // what a click reaches.
    return child != nullptr ? child : top;
}

::testing::AssertionResult ClickThroughWindow(QWidget* target, QPoint pos, Qt::MouseButton button,
    Qt::KeyboardModifiers modifiers)
{
    return SendThroughWindow(TMouseStep::Click, target, pos, button, modifiers);
}

::testing::AssertionResult DoubleClickThroughWindow(QWidget* target, QPoint pos, Qt::MouseButton button,
    Qt::KeyboardModifiers modifiers)
{
    return SendThroughWindow(TMouseStep::DoubleClick, target, pos, button, modifiers);
}

::testing::AssertionResult PressThroughWindow(QWidget* target, QPoint pos, Qt::MouseButton button,
    Qt::KeyboardModifiers modifiers)
{
    return SendThroughWindow(TMouseStep::Press, target, pos, button, modifiers);
}

::testing::AssertionResult ReleaseThroughWindow(QWidget* target, QPoint pos, Qt::MouseButton button,
    Qt::KeyboardModifiers modifiers)
{
    return SendThroughWindow(TMouseStep::Release, target, pos, button, modifiers);
}

::testing::AssertionResult MoveThroughWindow(QWidget* target, QPoint pos)
{
    return SendThroughWindow(TMouseStep::Move, target, pos, Qt::NoButton, Qt::NoModifier);
}

// A window without a native handle, such as one not yet shown, gets no key, and nothing is
// reported.
void KeyThroughWindow(QWidget* anyInWindow, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QWindow* handle = anyInWindow->window()->windowHandle();
    if (handle != nullptr)
        QTest::keyClick(handle, key, modifiers);
}

void TypeThroughWindow(QWidget* anyInWindow, const QString& text)
{
    QWindow* handle = anyInWindow->window()->windowHandle();
    if (handle == nullptr)
        return;
    for (const QChar character : text) {
        // QTest types a character by its Latin-1 code: anything else would
        // arrive as NUL.
        if (character.unicode() > 0xFF) {
            ADD_FAILURE() << "cannot type a character beyond Latin-1 through the window";
            // Characters before this one have already been typed.
            return;
        }
        QTest::keyClick(handle, character.toLatin1());
    }
}

::testing::AssertionResult ChooseFromButtonMenu(QWidget* button, QMenu* menu, QAction* item)
{
    ::testing::AssertionResult chosen = ::testing::AssertionFailure() << "the menu did not show";
    // Queued before the button is clicked, because that click does not return while the menu's own
    // loop runs; the timer fires inside that loop.
    QTimer::singleShot(0, menu, [&] {
        if (QTest::qWaitFor([&] { return menu->isVisible(); }, WaitMs))
            chosen = ClickThroughWindow(menu, menu->actionGeometry(item).center());
        // Closing the menu ends its loop, without which the button's click would not return.
        if (!chosen)
            menu->close();
    });
    const ::testing::AssertionResult opened = ClickThroughWindow(button);
    // If the button's own click failed, its reason is the one reported.
    return opened ? chosen : opened;
}
