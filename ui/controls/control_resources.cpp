#include <ui/controls/control_resources.h>

#include <QtCore/qglobal.h>

// Qt's initialiser must be named outside any namespace.
static void InitControlsQrc()
{
    Q_INIT_RESOURCE(controls);
}

void InitControlResources()
{
    [[maybe_unused]] static const bool done = (InitControlsQrc(), true);
}
