/*
 * Stores two replaceable callbacks shared by the whole program and finds view settings by climbing
 * a widget's parent chain.
 */
#include "trading_hooks.h"

#include <QAction>
#include <QWidget>

namespace {

TShowSelectionChartHook& ChartHook()
{
    // Constructed on first call, so setting it during static initialisation is fine.
    static TShowSelectionChartHook hook;
    return hook;
}

TCancelActionsSource& CancelSource()
{
    static TCancelActionsSource source;
    return source;
}

} // namespace

TSettings* GetViewSettings(const QWidget* widget)
{
    // The cross-cast needs RTTI; the nearest holder ends the search, even if its settings are
    // null.
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (auto* holder = dynamic_cast<IViewSettingsHolder*>(const_cast<QWidget*>(w)))
            return holder->ViewSettings();
    return nullptr;
}

void SetShowSelectionChartHook(TShowSelectionChartHook hook)
{
    ChartHook() = std::move(hook);
}

const TShowSelectionChartHook& ShowSelectionChartHook()
{
    return ChartHook();
}

void SetCancelActionsSource(TCancelActionsSource source)
{
    CancelSource() = std::move(source);
}

QList<QAction*> CancelActions()
{
    // Calling an empty std::function would throw, hence the test.
    return CancelSource() ? CancelSource()() : QList<QAction*>();
}
