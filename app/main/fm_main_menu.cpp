// The main window's menu bar and commands: the menus with their tagged items,
// the market view's commands bound into them, the hot keys the options give,
// the Styles menu, the window's part in applying the options, the hot keys
// before the Alt letters of menus and buttons, and the wheel over the watch
// list's strategy chooser.

#include <app/main/fm_main.h>

#include <app/main/small_windows.h>
#include <app/main/trading_panel.h>
#include <app/options/fm_options.h>
#include <app/update/check_for_updates.h>
#include <automation/auto_market.h>
#include <automation/market_expressions.h>
#include <automation/user_vars.h>
#include <exchange/data_request_manager.h>
#include <exchange/exchange_session.h>
#include <market/market_manager.h>
#include <market/price_history.h>
#include <model/app_options.h>
#include <model/exception.h>
#include <model/product_info.h>
#include <model/translation.h>
#include <ui/automation/fm_user_vars_mgr.h>
#include <ui/charts/fm_api_calls_stats.h>
#include <ui/controls/desktop_helpers.h>
#include <ui/controls/message_dlg.h>
#include <ui/controls/visual_styles.h>
#include <ui/marketview/fr_market_view.h>

#include <QAbstractItemView>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QShortcutEvent>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

QString Tr(const char* text)
{
    return TranslateText(text);
}

int TagOf(const QAction* item)
{
    const QVariant tag = item->property(MenuTagProperty);
    return tag.isValid() ? tag.toInt() : 0;
}

void SetTag(QAction* item, int tag)
{
    item->setProperty(MenuTagProperty, tag);
}

// Depth first, in menu order, each item before its sub-items; with the menu
// that holds the item.
QAction* FindInMenu(const QList<QAction*>& items, QWidget* owner, int tag, QWidget** holder)
{
    for (QAction* item : items) {
        if (!item->isSeparator() && item->property(MenuTagProperty).isValid() && TagOf(item) == tag) {
            if (holder)
                *holder = owner;
            return item;
        }
        if (QMenu* menu = item->menu())
            if (QAction* found = FindInMenu(menu->actions(), menu, tag, holder))
                return found;
    }
    return nullptr;
}

// The market view's commands of the Market and Bets menus, by tag.
struct TFrameMenuItem {
    int Tag;
    const char* Caption;
    QAction* TMarketViewFrame::*Action;
};
const TFrameMenuItem FrameMenuItems[] = {
    {1001, "&Add to the Watch List", &TMarketViewFrame::cmdAddToRemoveFromWatchList},
    {1002, "&Overview Chart...", &TMarketViewFrame::cmdOverviewChart},
    {2001, "&Amend Bet...", &TMarketViewFrame::cmdAmendBet},
    {2002, "&Cancel Selected", &TMarketViewFrame::cmdCancelSelectedBets},
    {2003, "Ca&ncel All", &TMarketViewFrame::cmdCancelAllBets},
    {2004, "&Dutching (Back)...", &TMarketViewFrame::cmdDutchingBack},
    {2005, "D&utching (Lay)...", &TMarketViewFrame::cmdDutchingLay},
    {2006, "&Back All...", &TMarketViewFrame::cmdBackAll},
    {2007, "&Lay All...", &TMarketViewFrame::cmdLayAll},
    {2008, "Cl&ose Trade", &TMarketViewFrame::cmdStopLoss},
    {2009, "Add &Pending Offset Bet...", &TMarketViewFrame::cmdAddPendingOffsetBet},
    {2010, "Add P&ending Stop Loss Bet...", &TMarketViewFrame::cmdAddPendingStopLossBet},
};

const TFrameMenuItem& FrameMenuItem(int tag)
{
    return *std::find_if(std::begin(FrameMenuItems), std::end(FrameMenuItems),
        [tag](const TFrameMenuItem& item) { return item.Tag == tag; });
}

constexpr int StylesMenuTag = 5000;
constexpr int GettingStartedTag = 6002;
constexpr int VisitWebsiteTag = 6006;
// The Styles menu's radio group.
constexpr int StylesGroupIndex = 99;
// The watch list's in-place strategy chooser.
constexpr char StrategyChooserName[] = "cbStrategy2";

// Turning the wheel over the watch list's closed strategy chooser would pick
// another strategy for the market under it: that wheel goes nowhere. Every
// other wheel goes where Qt sends it, to the control under the mouse.
class TWheelFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Wheel)
            return false;
        const auto* combo = qobject_cast<QComboBox*>(watched);
        return combo && combo->objectName() == QLatin1String(StrategyChooserName) && !combo->view()->isVisible();
    }
};

// A hot key the trader gave a command comes before the Alt letter of a menu
// or a button that has the same key ("Toggle Trading" on Alt+T before
// "&Tools", a command on Alt+D before "Tra&ding"): the menus stay a click
// away, a missed trading key costs money. Qt finds two owners of one key in
// the window, sends the key to one of them marked ambiguous and, for a
// command, runs nothing. The key goes to the one enabled command of the
// window that has it; where two commands share it, neither runs, as Qt has
// it (the options' shortcuts page warns of both clashes).
class THotKeyFirst : public QObject {
public:
    explicit THotKeyFirst(QWidget* window)
        : QObject(window)
        , FWindow(window)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Shortcut)
            return false;
        const auto* shortcut = static_cast<QShortcutEvent*>(event);
        if (!shortcut->isAmbiguous() || QApplication::activeWindow() != FWindow)
            return QObject::eventFilter(watched, event);
        QAction* command = nullptr;
        for (QAction* action : FWindow->findChildren<QAction*>()) {
            if (!action->isEnabled() || !action->shortcuts().contains(shortcut->key()) || !ServesWindow(action))
                continue;
            if (command)
                return false;
            command = action;
        }
        if (!command)
            return false;
        command->trigger();
        return true;
    }

private:
    // The command's key is live in this window: a shown, enabled widget of
    // it carries the command (a window of its own the main window owns
    // does not count).
    bool ServesWindow(const QAction* action) const
    {
        for (const QObject* owner : action->associatedObjects()) {
            const auto* widget = qobject_cast<const QWidget*>(owner);
            if (widget && widget->window() == FWindow && widget->isVisible() && widget->isEnabled())
                return true;
        }
        return false;
    }

    QWidget* FWindow;
};

} // namespace

// ---- Building the menu bar ----------------------------------------------------------------

void TMainForm::BuildMainMenu()
{
    const auto action = [this](const char* name, const char* caption, auto handler) {
        auto* result = new QAction(Tr(caption), this);
        result->setObjectName(QLatin1String(name));
        connect(result, &QAction::triggered, this, [this, handler] { Guarded([handler] { handler(); }); });
        // Hot keys work anywhere in the window.
        addAction(result);
        return result;
    };
    cmdStatistics = action("cmdStatistics", "&Statistics...", [] { ShowAPICallsStats(GlobalDataRequestManager()); });
    cmdExit = action("cmdExit", "&Exit", [this] { close(); });
    cmdExit->setShortcut(QKeySequence(Qt::ALT | Qt::Key_X));
    cmdUseAvailPrice = action("cmdUseAvailPrice", "&Use available price", [this] { SetGreeningUpPrice(gpAvailable); });
    cmdUseMostProfitPrice = action("cmdUseMostProfitPrice", "U&se the most profitable price",
        [this] { SetGreeningUpPrice(gpTheBestPossible); });
    cmdUseAvailPrice->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
    cmdUseMostProfitPrice->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M));
    auto* greeningGroup = new QActionGroup(this);
    for (QAction* price : {cmdUseAvailPrice, cmdUseMostProfitPrice}) {
        price->setCheckable(true);
        price->setActionGroup(greeningGroup);
        price->setIconVisibleInMenu(false);
    }
    cmdOptions = action("cmdOptions", "&Options...", [this] { cmdOptionsExecute(); });
    cmdUserVariablesManager = action(
        "cmdUserVariablesManager", "&User Variables Manager...", [this] { cmdUserVariablesManagerExecute(); });
    cmdContents = action("cmdContents", "&Contents",
        [this] { ShowHelpTopic(this, QStringLiteral("WelcomeToSkelvor.htm")); });
    cmdContents->setShortcut(QKeySequence(Qt::Key_F1));
    cmdGettingStarted = action("cmdGettingStarted", "&Getting started with %1 tutorial",
        [this] { ShowHelpTopic(this, QStringLiteral("SkelvorTutorial.htm")); });
    cmdCheckForUpdates = action("cmdCheckForUpdates", "&Check for Updates...", [this] { CheckForUpdates(true, true, this); });
    cmdVisitWebsite = action("cmdVisitWebsite", "&Visit %1 Web site...", [] { OpenMakerWebsite(); });
    cmdAbout = action("cmdAbout", "&About...", [this] { ShowAboutBox(this); });
    cmdCancelAllBetsInAllWindows = action(
        "cmdCancelAllBetsInAllWindows", "Cancel All in all windows", [this] { CancelAllBetsInAllWindows(); });
    cmdWatchList->setText(Tr("&Watch List..."));
    cmdSimulationMode->setText(Tr("S&imulation Mode..."));
    cmdSelectMarkets->setText(Tr("S&elect Market(s)..."));
    cmdStrategyEditor->setText(Tr("&Strategy Editor..."));
    addAction(cmdSelectMarkets);
    SetTag(cmdGettingStarted, GettingStartedTag);
    SetTag(cmdVisitWebsite, VisitWebsiteTag);

    const auto menu = [this](const char* name, const char* caption) {
        QMenu* result = ActionMainMenuBar->addMenu(Tr(caption));
        result->setObjectName(QLatin1String(name));
        connect(result, &QMenu::aboutToShow, this, [this] { UpdateMenuActions(); });
        return result;
    };
    // Until the window first shows, the market view's items stand alone.
    const auto frameItem = [](QMenu* owner, int tag) {
        auto* item = new QAction(Tr(FrameMenuItem(tag).Caption), owner);
        SetTag(item, tag);
        item->setEnabled(false);
        owner->addAction(item);
    };

    QMenu* file = menu("miFile", "&File");
    file->addAction(cmdLoginLogout);
    file->addSeparator();
    file->addAction(cmdStatistics);
    file->addSeparator();
    file->addAction(cmdSimulationMode);
    file->addSeparator();
    file->addAction(cmdExit);

    QMenu* market = menu("miMarket", "&Market");
    frameItem(market, 1001);
    market->addSeparator();
    market->addAction(cmdWatchList);
    market->addSeparator();
    frameItem(market, 1002);

    QMenu* bets = menu("miBets", "&Bets");
    frameItem(bets, 2001);
    bets->addSeparator();
    frameItem(bets, 2002);
    frameItem(bets, 2003);
    bets->addSeparator();
    frameItem(bets, 2004);
    frameItem(bets, 2005);
    bets->addSeparator();
    frameItem(bets, 2006);
    frameItem(bets, 2007);
    bets->addSeparator();
    frameItem(bets, 2008);
    bets->addSeparator();
    frameItem(bets, 2009);
    frameItem(bets, 2010);
    bets->addSeparator();
    QMenu* greening = bets->addMenu(Tr("&Greening Up Price"));
    greening->setObjectName(QStringLiteral("miGreeningUpPrice"));
    greening->addAction(cmdUseAvailPrice);
    greening->addAction(cmdUseMostProfitPrice);

    QMenu* tools = menu("miTools", "&Tools");
    tools->addAction(cmdOptions);
    tools->addSeparator();
    tools->addAction(cmdSelectMarkets);
    tools->addSeparator();
    tools->addAction(cmdStrategyEditor);
    tools->addSeparator();
    cmdAutopilotManager->setText(Tr("&Autopilot Manager..."));
    tools->addAction(cmdAutopilotManager);
    tools->addSeparator();
    tools->addAction(cmdUserVariablesManager);

    // Alt+S is the default hot key of "Cancel Selected": the Styles menu
    // opens with a letter no menu and no default hot key uses.
    QMenu* styles = menu("miStyles", "St&yles");
    SetTag(styles->menuAction(), StylesMenuTag);

    QMenu* help = menu("miHelp", "&Help");
    help->addAction(cmdContents);
    help->addAction(cmdGettingStarted);
    help->addAction(cmdCheckForUpdates);
    help->addSeparator();
    help->addAction(cmdVisitWebsite);
    help->addSeparator();
    help->addAction(cmdAbout);

    const QString product = QLatin1String(ProductName);
    SetMenuItemCaption(GettingStartedTag, MenuItemCaption(GettingStartedTag).arg(product));
    SetMenuItemCaption(VisitWebsiteTag, MenuItemCaption(VisitWebsiteTag).arg(product));
    BuildStylesMenu();
    UpdateMenuActions();

    FWheelFilter = new TWheelFilter(this);
    qApp->installEventFilter(FWheelFilter);
    // The ambiguous key reaches the application before its receiver: the
    // receiver may be the menu bar, a button or the command itself.
    qApp->installEventFilter(new THotKeyFirst(this));
}

void TMainForm::UpdateMenuActions()
{
    // The market view's commands in the menus show their state of now, as
    // they would after any change of the view.
    if (FMVFrame) {
        FMVFrame->UpdateBetCommands();
        FMVFrame->UpdateHeaderCommands();
    }
    cmdStrategyEditor->setEnabled(FMVFrame && FMVFrame->Market());
    cmdUserVariablesManager->setEnabled(LoggedIn());
    const TGreeningUpPrice price = AppOptions().GreeningUpPrice();
    cmdUseAvailPrice->setChecked(price == gpAvailable);
    cmdUseMostProfitPrice->setChecked(price == gpTheBestPossible);
}

// ---- Items by tag ---------------------------------------------------------------------------

QAction* TMainForm::FindMenuItemByTag(int tag) const
{
    return ActionMainMenuBar ? FindInMenu(ActionMainMenuBar->actions(), ActionMainMenuBar, tag, nullptr) : nullptr;
}

QString TMainForm::MenuItemCaption(int tag) const
{
    const QAction* item = FindMenuItemByTag(tag);
    if (!item)
        throw Exception(Tr(MenuItemMissingText).arg(tag));
    return item->text();
}

void TMainForm::SetMenuItemCaption(int tag, const QString& caption)
{
    QAction* item = FindMenuItemByTag(tag);
    if (!item)
        throw Exception(Tr(MenuItemMissingText).arg(tag));
    item->setText(caption);
}

void TMainForm::SetMenuItemVisible(int tag, bool visible)
{
    QAction* item = FindMenuItemByTag(tag);
    if (!item)
        throw Exception(Tr(MenuItemMissingText).arg(tag));
    item->setVisible(visible);
}

void TMainForm::BindMenuItemAction(int tag, QAction* action)
{
    QWidget* holder = nullptr;
    QAction* item = ActionMainMenuBar ? FindInMenu(ActionMainMenuBar->actions(), ActionMainMenuBar, tag, &holder)
                                      : nullptr;
    if (!item)
        throw Exception(Tr(MenuItemActionMissingText).arg(tag));
    if (item == action)
        return;
    action->setText(item->text());
    SetTag(action, tag);
    holder->insertAction(item, action);
    holder->removeAction(item);
    if (item->parent() == holder)
        delete item;
}

void TMainForm::BindMarketViewMenuItems()
{
    if (!FMVFrame)
        return;
    for (const TFrameMenuItem& entry : FrameMenuItems)
        BindMenuItemAction(entry.Tag, FMVFrame->*entry.Action);
    // The shared pictures exist once the data module does.
    if (AppData) {
        const std::pair<QAction*, TAppImage> images[] = {{cmdWatchList, aiWatchList}, {cmdOptions, aiOptions},
            {cmdContents, aiHelpContents}, {cmdCheckForUpdates, aiCheckForUpdates}, {cmdVisitWebsite, aiWebsite},
            {cmdStatistics, aiStatistics}, {cmdSimulationMode, aiSimulation}, {cmdSelectMarkets, aiSelectMarkets},
            {cmdStrategyEditor, aiStrategyEditor}, {cmdUserVariablesManager, aiUserVariables},
            {cmdAutopilotManager, aiAutopilot}};
        for (const auto& [command, index] : images) {
            const QImage image = AppData->AppImageList.Image(index);
            if (!image.isNull())
                command->setIcon(QIcon(QPixmap::fromImage(image)));
        }
    }
}

// ---- Styles ---------------------------------------------------------------------------------------

void TMainForm::BuildStylesMenu()
{
    QStringList names;
    GetStyleNames(names);
    if (names.isEmpty())
        return;
    QAction* item = FindMenuItemByTag(StylesMenuTag);
    if (!item)
        throw Exception(Tr(StylesMenuMissingText).arg(StylesMenuTag));
    QMenu* menu = item->menu();
    if (!menu) {
        menu = new QMenu(this);
        item->setMenu(menu);
    }
    auto* group = new QActionGroup(menu);
    group->setProperty("GroupIndex", StylesGroupIndex);
    const QString active = ActiveStyleName();
    for (const QString& name : names) {
        auto* style = new QAction(name, this);
        style->setObjectName(QStringLiteral("cmdStyle_") + name);
        style->setCheckable(true);
        style->setActionGroup(group);
        style->setChecked(name == active);
        connect(style, &QAction::triggered, this, [this, style] { Guarded([this, style] { DoStyleClick(style); }); });
        menu->addAction(style);
    }
    FStylesGroup = group;
    FCheckedStyle = group->checkedAction();
}

void TMainForm::DoStyleClick(QAction* action)
{
    const QString name = action->text().remove(QLatin1Char('&'));
    if (name == GetCurrentStyleName()) {
        // The click checked it on its own: the marks stay as they were.
        for (QAction* style : FStylesGroup->actions())
            style->setChecked(style == FCheckedStyle);
        return;
    }
    SaveStyleName(name);
    for (QAction* style : FStylesGroup->actions())
        style->setChecked(false);
    action->setChecked(true);
    FCheckedStyle = action;
    MessageDlg(this, Tr(StyleRestartText).arg(QLatin1String(ProductName)), mtInformation, TMsgDlgButtons {mbOK});
}

// ---- Commands ----------------------------------------------------------------------------------------

void TMainForm::SetGreeningUpPrice(TGreeningUpPrice price)
{
    AppOptions().SetGreeningUpPrice(price);
    UpdateMenuActions();
    AppOptions().WriteOptions();
    EnumMarketViewFrames(
        [](TMarketViewFrame* frame, void*) {
            if (frame->Market())
                frame->ApplyOptions();
        },
        nullptr);
}

void TMainForm::cmdOptionsExecute()
{
    if (!ShowOptionsDialog(this))
        return;
    ApplyOptions();
    AppOptions().WriteOptions();
}

void TMainForm::cmdUserVariablesManagerExecute()
{
    const std::shared_ptr<TReadOnlyMarket> market = GetCurrentMarket();
    ShowUserVarsManager(market ? GetMarketVarContext(market.get()) : GetScopedVarContext(nullptr, vsGlobal));
}

void TMainForm::CancelAllBetsInAllWindows()
{
    // Each command brought up to date first, as a command is before it runs.
    EnumMarketViewFrames(
        [](TMarketViewFrame* frame, void*) {
            frame->UpdateBetCommands();
            frame->cmdCancelAllBets->trigger();
        },
        nullptr);
}

// ---- Options ----------------------------------------------------------------------------------------

void TMainForm::ApplyHotKeys()
{
    const TOptions& options = AppOptions();
    const std::pair<QAction*, TAppShortcut*> hotKeys[] = {
        {cmdUseAvailPrice, options.SC_UseAvailPrice()},
        {cmdUseMostProfitPrice, options.SC_UseMostProfitPrice()},
        {FTradingPanel->cmdToggleLayStakeIsLiability, options.SC_ToggleLayStakeIsLiability()},
        {FTradingPanel->cmdToggleBackStakeIsProfit, options.SC_ToggleBackStakeIsProfit()},
        {FTradingPanel->cmdToggleTrading, options.SC_ToggleTrading()},
        {cmdCancelAllBetsInAllWindows, options.SC_CancelAllInAllWindows()},
        {FTradingPanel->cmdToggleConfirm, options.SC_ToggleConfirm()},
        {FTradingPanel->cmdToggleConfirmGreeningUp, options.SC_ToggleConfirmGreenGreeningUp()},
        {cmdCollapseExpandMainParams, options.SC_CollapseExpandMainParams()},
        {cmdSelectMarkets, options.SC_OpenMarketSelector()},
    };
    for (const auto& [action, shortcut] : hotKeys) {
        std::optional<QKeyCombination> key;
        if (shortcut && shortcut->Enabled())
            key = ShortCutToKeyCombination(shortcut->Shortcut());
        action->setShortcut(key ? QKeySequence(*key) : QKeySequence());
    }
}

void TMainForm::ApplyOptions()
{
    const TOptions& options = AppOptions();
    SetGlobalWoMType(options.WoMType());
    ApplyHotKeys();
    NavigationApplyOptions();
    ApplyBalanceTimers();
    EnumMarketViewFrames([](TMarketViewFrame* frame, void*) { frame->ApplyOptions(); }, nullptr);
    GlobalDataRequestManager()->SetThreshold(std::min(options.APIDataReqThreshold(), MaxAPIDataReqThreshold));
    FTradingPanel->ApplyRefreshTime();
    // The before-start alerts of the markets being refreshed; one market's
    // failure leaves the others theirs.
    const auto manager = CurrentMarketManager();
    for (const std::shared_ptr<TAutoMarket>& market : FMarkets) {
        try {
            if (manager && manager->InRefreshList(market))
                market->ValidateBESEvent();
            else
                market->RemoveBESEvent();
        } catch (const std::exception&) {
        }
    }
    SetStatusText(3,
        options.ShowUsername() && LoggedIn()
            ? Tr(MainClientIdText).arg(FBetfair->VendorClientId()).arg(FBetfair->Username())
            : QString());
    UpdateMenuActions();
}
