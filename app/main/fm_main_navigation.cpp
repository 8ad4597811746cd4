// The main window's navigation pane: the "Markets" page (the navigation menu
// with "Refresh" and "Clear") and the "Market Search" page, their handlers,
// and what login, logout and the options do to them.
#include "app/main/fm_main.h"

#include <app/navigation/market_menu.h>
#include <app/selector/fm_market_selector.h>
#include <app/navigation/market_menu_data.h>
#include <app/navigation/market_search.h>
#include <automation/auto_market.h>
#include <market/read_only_market.h>
#include <model/app_options.h>
#include <model/event_log.h>
#include <model/exception.h>
#include <model/translation.h>
#include <ui/controls/desktop_helpers.h>
#include <ui/controls/dm_app_data.h>
#include <ui/controls/message_dlg.h>
#include <ui/controls/my_list_box2.h>

#include <QAction>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

inline constexpr char RefreshEventsCaption[] = "Refresh Market List";
inline constexpr char RefreshEventsHint[] = "Refresh Current Market List";
inline constexpr char ClearMyMarketsCaption[] = "Clear \"My Markets\"";
inline constexpr char ClearMyMarketsHint[] = "Clear \"My Markets\" List";
inline constexpr char ClearMyMarketsQuestion[] = "Are you sure you want to clear the \"My Markets\" list?";
inline constexpr char NavigationErrorLog[] = "NAVIGATION: %1";

// Runs every step of a completion even when one before failed; the first
// failure is kept for the caller.
template <class F>
void Step(std::exception_ptr& firstError, F&& step)
{
    try {
        step();
    } catch (...) {
        // A step that fails after an earlier failure loses its own error here, as the caller can
        // report just one. A completion passes in the error it was given, so a failed request
        // still runs its steps and keeps its own message.
        if (!firstError)
            firstError = std::current_exception();
    }
}

// Rethrows the held error, since an exception_ptr gives no direct access to the message. The
// pointer must not be null; ReportNavigationError tests it before coming here.
QString MessageOf(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        // Reached when the thrown object does not derive from std::exception and so has no message
        // to read.
        return QStringLiteral("Unknown error");
    }
}

QIcon IconOf(TMainWindowPicture which)
{
    return QIcon(QPixmap::fromImage(MainWindowPicture(which).Image()));
}

} // namespace

// Builds both pages and wires them. The order matters: the buttons copy icon and hint from the
// actions, so the actions come first, and the state of it all is set at the end. tsMarkets must
// already carry a QVBoxLayout, because the cast below is unchecked, while tsMarketSearch gets its
// layout here.
void TMainForm::BuildNavigationPages()
{
    cmdRefreshEvents = new QAction(TranslateText(RefreshEventsCaption), this);
    cmdRefreshEvents->setObjectName(QStringLiteral("cmdRefreshEvents"));
    cmdRefreshEvents->setToolTip(TranslateText(RefreshEventsHint));
    cmdRefreshEvents->setIcon(IconOf(mwRefreshMarketList));
    connect(cmdRefreshEvents, &QAction::triggered, this, [this] {
        // Exceptions are caught inside the slot because Qt does not support letting them pass
        // through its signal delivery. The callbacks further down that can fail do the same.
        try {
            RefreshEvents();
        } catch (const std::exception& error) {
            ShowException(error);
        }
    });
    cmdClearMyMarkets = new QAction(TranslateText(ClearMyMarketsCaption), this);
    cmdClearMyMarkets->setObjectName(QStringLiteral("cmdClearMyMarkets"));
    cmdClearMyMarkets->setToolTip(TranslateText(ClearMyMarketsHint));
    cmdClearMyMarkets->setIcon(IconOf(mwClearMyMarkets));
    connect(cmdClearMyMarkets, &QAction::triggered, this, [this] {
        try {
            cmdClearMyMarketsExecute();
        } catch (const std::exception& error) {
            ShowException(error);
        }
    });

    // "Markets": the menu, and its two buttons under it.
    auto* markets = static_cast<QVBoxLayout*>(tsMarkets->layout());
    MarketMenu1 = new TMarketMenu3(tsMarkets);
    // The stretch of 1 gives the menu the spare height; the button row below has none.
    markets->addWidget(MarketMenu1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 2, 0, 0);
    buttons->setSpacing(2);
    btnRefreshEvents = new QPushButton(TranslateText("Refresh"), tsMarkets);
    btnRefreshEvents->setObjectName(QStringLiteral("btnRefreshEvents"));
    btnRefreshEvents->setIcon(cmdRefreshEvents->icon());
    btnRefreshEvents->setToolTip(cmdRefreshEvents->toolTip());
    // The click goes through the action, and a disabled QAction ignores trigger(), so button and
    // action share one rule and one handler.
    connect(btnRefreshEvents, &QPushButton::clicked, cmdRefreshEvents, &QAction::trigger);
    btnClearMyMarkets = new QPushButton(TranslateText("Clear"), tsMarkets);
    btnClearMyMarkets->setObjectName(QStringLiteral("btnClearMyMarkets"));
    btnClearMyMarkets->setIcon(cmdClearMyMarkets->icon());
    btnClearMyMarkets->setToolTip(cmdClearMyMarkets->toolTip());
    connect(btnClearMyMarkets, &QPushButton::clicked, cmdClearMyMarkets, &QAction::trigger);
    buttons->addWidget(btnRefreshEvents, 1);
    buttons->addWidget(btnClearMyMarkets, 1);
    markets->addLayout(buttons);

    // "Market Search".
    auto* search = new QVBoxLayout(tsMarketSearch);
    search->setContentsMargins(0, 0, 0, 0);
    MarketSearcher1 = new TMarketSearcher(tsMarketSearch);
    search->addWidget(MarketSearcher1);

    MarketMenu1->OnMarketChanged = [this](TMarketMenu3*, TNewBFMenuItem* item) {
        try {
            // The menu item holds the exchange id in ProductId and the market id in ItemId; the
            // search handler below passes the same pair as ExchangeId and MarketId.
            SelectMarket(item->ProductId, item->ItemId, item->LocalStartTime, item->ItemName);
        } catch (const std::exception& error) {
            ShowException(error);
        }
    };
    MarketMenu1->OnLoadCurrentNode = [this](TMarketMenu3* menu) {
        try {
            // Fills the node the user has just moved to from FMenuData, without the busy state
            // that StartMenuRefresh sets up.
            FMenuData->PopulateNode(menu->RootItem(), menu->MyMarketsItem(), menu->CurrentNode());
        } catch (const std::exception& error) {
            ShowException(error);
        }
    };
    MarketMenu1->OnRemoveMyMarket = [](TMarketMenu3* menu) {
        try {
            // Saves the list as soon as a market is removed, so the removal does not depend on a
            // later save.
            menu->SaveMyMarkets();
        } catch (const std::exception& error) {
            ShowException(error);
        }
    };
    MarketMenu1->OnStateChanged = [this](TMarketMenu3*) { UpdateNavigationActions(); };
    MarketSearcher1->OnMarketChanged = [this](TMarketSearcher*, TMarketItem* market) {
        try {
            SelectMarket(market->ExchangeId, market->MarketId, market->StartTime, market->MarketName);
        } catch (const std::exception& error) {
            ShowException(error);
        }
    };
    MarketSearcher1->OnSearch = [this](TMarketSearcher*, const QString& text) {
        try {
            DoSearch(text);
        } catch (const std::exception& error) {
            ShowException(error);
        }
    };
    MarketSearcher1->OnLoadMarkets = [this](TMarketSearcher*, TEventItem*) {
        try {
            DoLoadMarkets();
        } catch (const std::exception& error) {
            ShowException(error);
        }
    };
    // Connected after both controls exist, since NavigationPageChanged uses them without a null
    // check.
    connect(pcNavigation, &QTabWidget::currentChanged, this, [this] { NavigationPageChanged(); });
    UpdateNavigationActions();
}

void TMainForm::UpdateNavigationActions()
{
    // The pages may not be built yet; the actions and buttons used below are created together with
    // the menu.
    if (!MarketMenu1)
        return;
    // FInRefreshEvents covers the user's own refresh, while InRefreshMarketList also covers the
    // one after login, which leaves that flag alone. The My Markets branch cannot be refreshed
    // from here.
    cmdRefreshEvents->setEnabled(LoggedIn() && !FInRefreshEvents && !MarketMenu1->InRefreshMarketList() &&
                                 !MarketMenu1->IsMyMarketsBranch());
    // Clearing does not ask for a login: it needs the My Markets branch to be current and to hold
    // at least one market.
    cmdClearMyMarkets->setEnabled(MarketMenu1->IsMyMarketsBranch() && MarketMenu1->GetMyMarketCount() > 0);
    // A plain QPushButton does not follow an action's enabled state, so it is copied by hand after
    // each change.
    btnRefreshEvents->setEnabled(cmdRefreshEvents->isEnabled());
    btnClearMyMarkets->setEnabled(cmdClearMyMarkets->isEnabled());
    UpdateMarketSelectorAction();
}

void TMainForm::ReportNavigationError(std::exception_ptr error)
{
    // Completions call this whether or not they failed; a null pointer means success and leaves no
    // log entry.
    if (!error)
        return;
    if (const IEventLogEntry entry =
            NewEventLogEntry(eiSystem, QString::fromLatin1(NavigationErrorLog).arg(MessageOf(error))))
        entry->SetDone();
}

// The refresh of the menu's current node: the user's command shows the busy
// cursor and marks the window busy; the one after login does neither.
void TMainForm::StartMenuRefresh(bool userCommand)
{
    // The caller must have had true from BeginRefreshMarkets. From here on this method owns the
    // matching EndRefreshMarkets, which runs in the completion or, when the request cannot be
    // started, in the catch block.
    if (userCommand) {
        FInRefreshEvents = true;
        BeginBusyCursor();
    }
    // The menu stays disabled until the answer has been put in, so the user cannot move through it
    // while a refresh is under way.
    MarketMenu1->setEnabled(false);
    UpdateNavigationActions();
    try {
        FMenuData->AsyncRefresh([this, userCommand](std::exception_ptr error) {
            Step(error, [this] {
                // The node is looked up when the answer arrives, not when the request was made.
                // This step runs even if the request failed.
                FMenuData->PopulateNode(MarketMenu1->RootItem(), MarketMenu1->MyMarketsItem(),
                                        MarketMenu1->CurrentNode());
            });
            Step(error, [this] { MarketMenu1->EndRefreshMarkets(); });
            Step(error, [this] { MarketMenu1->setEnabled(true); });
            if (userCommand) {
                Step(error, [] { EndBusyCursor(); });
                FInRefreshEvents = false;
            }
            // Must follow the steps above, because it reads the flags they reset; run earlier, it
            // would leave the refresh button disabled.
            Step(error, [this] { UpdateNavigationActions(); });
            ReportNavigationError(error);
        });
    } catch (...) {
        // The request never started, so its completion will not do this clean-up. The error goes
        // on to the caller, whereas a failure in the completion is written to the event log.
        MarketMenu1->EndRefreshMarkets();
        MarketMenu1->setEnabled(true);
        if (userCommand) {
            EndBusyCursor();
            FInRefreshEvents = false;
        }
        UpdateNavigationActions();
        throw;
    }
}

void TMainForm::RefreshEvents()
{
    // The flag is tested first, so BeginRefreshMarkets is not called, and left without its end,
    // while the user's earlier refresh is running.
    if (FInRefreshEvents || !MarketMenu1->BeginRefreshMarkets())
        return;
    StartMenuRefresh(true);
}

void TMainForm::cmdClearMyMarketsExecute()
{
    if (!cmdClearMyMarkets->isEnabled())
        return;
    // No, Cancel and closing the box without Yes all leave the list as it is.
    if (MessageDlg(this, TranslateText(ClearMyMarketsQuestion), mtConfirmation, {mbYes, mbNo, mbCancel}) == mrYes)
        MarketMenu1->ClearMyMarkets();
}

void TMainForm::NavigationLoginInit()
{
    // The tree of the earlier session goes before the new one is loaded.
    MarketMenu1->Clear();
    if (MarketMenu1->BeginRefreshMarkets())
        StartMenuRefresh(false);
    // StartMenuRefresh has already done this when it ran; the call matters when
    // BeginRefreshMarkets refused and the login still has to show in the actions.
    UpdateNavigationActions();
}

void TMainForm::NavigationLogoutClear()
{
    // The selector is closed before the menu is emptied, as it holds a pointer to that menu
    // through its hooks.
    CloseMarketSelector();
    MarketMenu1->Clear();
    MarketSearcher1->Clear();
    MarketSearcher1->SetActive(false);
    // Comes last so that the actions are worked out from the emptied menu.
    UpdateNavigationActions();
}

void TMainForm::NavigationApplyOptions()
{
    MarketMenu1->SetSortMyMarkets(AppOptions().SortMyMarkets());
    MarketMenu1->SetRestorePath(AppOptions().RestorePath());
}

void TMainForm::NavigationPageChanged()
{
    const auto market = GetCurrentMarket();
    // With no current market both ids become 0, and that pair is still passed on to the page.
    const qint32 exchangeId = market ? market->ExchangeId() : 0;
    const qint32 marketId = market ? market->MarketId() : 0;
    // Just the page coming to the front is brought into line with the current market; the other
    // one catches up when it is opened.
    if (pcNavigation->currentWidget() == tsMarkets)
        MarketMenu1->SelectMarket(exchangeId, marketId);
    else if (pcNavigation->currentWidget() == tsMarketSearch)
        MarketSearcher1->SelectMarket(exchangeId, marketId);
}

void TMainForm::NavigationSelectMarket(qint32 exchangeId, qint32 marketId)
{
    // May be called before the pages are built. The search page is left out here and follows at
    // the next page change.
    if (MarketMenu1)
        MarketMenu1->SelectMarket(exchangeId, marketId);
}

void TMainForm::DoSearch(const QString& text)
{
    // BeginSearch must be matched by EndSearch, so it is asked last, after the test for a running
    // search.
    if (MarketSearcher1->InSearch() || !MarketSearcher1->BeginSearch())
        return;
    BeginBusyCursor();
    try {
        FSearchData->AsyncSearch(text, [this](std::exception_ptr error) {
            // The results are shown while the searcher is still in its search state; cursor and
            // state are released afterwards even if showing them fails.
            Step(error, [this] { FSearchData->DisplaySearchRes(*MarketSearcher1); });
            Step(error, [] { EndBusyCursor(); });
            Step(error, [this] { MarketSearcher1->EndSearch(); });
            ReportNavigationError(error);
        });
    } catch (...) {
        // Undoes the cursor and the search state when the request could not be started, then lets
        // OnSearch show the error.
        EndBusyCursor();
        MarketSearcher1->EndSearch();
        throw;
    }
}

void TMainForm::DoLoadMarkets()
{
    TEventItem* event = MarketSearcher1->CurrentEvent();
    // Without a selected event there is nothing to load. As in DoSearch, the call that opens the
    // loading state stands last, so an early return leaves nothing open.
    if (!event || MarketSearcher1->InLoadMarkets() || !MarketSearcher1->BeginLoadMarkets())
        return;
    BeginBusyCursor();
    try {
        FSearchData->AsyncLoadMarkets(event->EventId, [this](std::exception_ptr error) {
            // Same order as in DoSearch: show, release the cursor, end the loading state, then log
            // the first failure.
            Step(error, [this] { FSearchData->DisplayLoadMarketsRes(*MarketSearcher1); });
            Step(error, [] { EndBusyCursor(); });
            Step(error, [this] { MarketSearcher1->EndLoadMarkets(); });
            ReportNavigationError(error);
        });
    } catch (...) {
        EndBusyCursor();
        MarketSearcher1->EndLoadMarkets();
        throw;
    }
}
