#pragma once

#include <QList>

#include <functional>
#include <memory>

class QAction;
class QWidget;
class TAutoMarket;
class TEventPriceData;
class TSettings;

// What the bet dialogs need of the windows above them, filled in by those
// windows at start. Each hook may be empty: the dialogs then do without.

// The view settings a window holds for the controls inside it (the market
// view frame implements it).
class IViewSettingsHolder {
public:
    virtual ~IViewSettingsHolder() = default;
    virtual TSettings* ViewSettings() = 0;
};

// The settings of the nearest widget from `widget` up its parents that
// implements IViewSettingsHolder; none when there is none.
TSettings* GetViewSettings(const QWidget* widget);

// Opens the price chart of one selection of a market.
using TShowSelectionChartHook = std::function<void(const std::shared_ptr<TAutoMarket>& market,
    qint32 selectionId, const std::shared_ptr<TEventPriceData>& priceData, double handicap,
    TSettings* settings)>;
void SetShowSelectionChartHook(TShowSelectionChartHook hook);
const TShowSelectionChartHook& ShowSelectionChartHook();

// The actions whose short-cuts keep working while the back-or-lay dialog is
// open, in this order: the current market view's cancel actions (back first,
// lay first, back second, lay second, back first and lay second, lay first
// and back second, all bets, selected bets), then the main window's cancel
// of all bets in all windows. Empty without a market view.
using TCancelActionsSource = std::function<QList<QAction*>()>;
void SetCancelActionsSource(TCancelActionsSource source);
QList<QAction*> CancelActions();
