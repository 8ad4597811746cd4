/*
 * Connects the market selector with the main window and controls when it can be opened. Installing
 * fills the shared hooks with calls into this window and creates the action behind the button. It
 * copies the MarketMenu1 pointer as it stands, so the navigation pages must be built first. Later
 * state updates follow the login, and uninstalling empties the hooks.
 */
#include <app/main/fm_main.h>

#include <app/navigation/market_menu.h>
#include <app/selector/fm_market_selector.h>
#include <model/exception.h>
#include <ui/charts/tv_events.h>
#include <model/translation.h>

#include <QAction>
#include <QPushButton>

// The market selector reaches the main window through its hooks: the market
// registry, My Markets, the watch list, the session's state and the live-video
// events.
void TMainForm::InstallMarketSelector()
{
    TMarketSelectorHooks& hooks = MarketSelectorHooks();
    hooks.SelectMarket = [this](qint32 exchangeId, qint32 marketId, TDateTime startTime, const QString& name) {
        Guarded([&] { SelectMarket(exchangeId, marketId, startTime, name); });
    };
    hooks.GetAutoMarket = [this](qint32 exchangeId, qint32 marketId, TDateTime startTime, const QString& name) {
        return GetAutoMarket(exchangeId, marketId, startTime, name);
    };
    hooks.LoggedIn = [this] { return LoggedIn(); };
    hooks.HasTVEvent = [](qint32 eventId) { return HasTVEvent(eventId); };
    hooks.OpenWatchList = [this] {
        // The action is looked up at the time of the call, so the hooks may be installed before it
        // exists.
        if (cmdWatchList)
            cmdWatchList->trigger();
    };
    hooks.MarketMenu = MarketMenu1;
    hooks.MainWindow = this;

    cmdSelectMarkets = new QAction(TranslateText("Select Market(s)..."), this);
    cmdSelectMarkets->setObjectName(QStringLiteral("cmdSelectMarkets"));
    // Stays off until UpdateMarketSelectorAction finds a login.
    cmdSelectMarkets->setEnabled(false);
    connect(cmdSelectMarkets, &QAction::triggered, this, [this] { Guarded([] { ShowMarketSelector(); }); });
    connect(btnSelectMarkets, &QPushButton::clicked, cmdSelectMarkets, &QAction::trigger);
}

void TMainForm::UninstallMarketSelector()
{
    // The hooks call this window: they go with it.
    if (MarketSelectorHooks().MainWindow == this)
        MarketSelectorHooks() = TMarketSelectorHooks {};
}

void TMainForm::UpdateMarketSelectorAction()
{
    // UpdateNavigationActions can come here before the selector is installed.
    if (!cmdSelectMarkets)
        return;
    cmdSelectMarkets->setEnabled(LoggedIn());
    btnSelectMarkets->setEnabled(cmdSelectMarkets->isEnabled());
}
