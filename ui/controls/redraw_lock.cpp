#include <ui/controls/redraw_lock.h>

#include <QWidget>

// Qt keeps two flags: WA_UpdatesDisabled is the widget's effective state,
// also set while an ancestor's updates are off; WA_ForceUpdatesDisabled is
// what setUpdatesEnabled() set on this widget itself.
TRedrawLock::TRedrawLock(QWidget* widget, TRedrawEnd end)
    : FWidget(widget)
    , FEnd(end)
    , FOwnWasOff(widget != nullptr && widget->testAttribute(Qt::WA_ForceUpdatesDisabled))
{
    if (FWidget != nullptr)
        FWidget->setUpdatesEnabled(false);
}

TRedrawLock::~TRedrawLock()
{
    if (FWidget == nullptr || FOwnWasOff)
        return;
    // On again as far as this widget goes; while an ancestor still holds its
    // updates off, the ancestor turns them on with its own.
    FWidget->setUpdatesEnabled(true);
    if (FEnd == reUpdate)
        FWidget->update();
    else if (FEnd == reRepaint)
        FWidget->repaint();
}
