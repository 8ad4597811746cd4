/*
 * Answers colour depth questions through Qt, giving 0 for the screen when no graphical application
 * or screen exists.
 */
#include <ui/controls/screen_depth.h>

#include <QGuiApplication>
#include <QPaintDevice>
#include <QScreen>

int GetDCColorDepth(const QPaintDevice& device)
{
    return device.depth();
}

int GetScreenColorDepth()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return 0;
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->depth() : 0;
}
