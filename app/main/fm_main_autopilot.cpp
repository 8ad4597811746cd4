// The main window's side of the autopilot: its timer, the automatic start
// after login, "Stop All", the menu-bar indicator, and the host through which
// a pass reaches the watch list and the markets.

#include <app/main/fm_main.h>

#include <app/autopilot/autopilot_data.h>
#include <app/autopilot/autopilot_run.h>
#include <app/autopilot/fm_autopilot_manager.h>
#include <app/selector/fm_market_selector.h>
#include <app/watchlist/fm_watch_list.h>
#include <automation/auto_market.h>
#include <automation/auto_strategy.h>
#include <automation/strategy_files.h>
#include <automation/strategy_list.h>
#include <market/market_manager.h>
#include <market/market_watch_list.h>
#include <model/app_options.h>
#include <model/event_log.h>
#include <model/exception.h>
#include <model/market_info.h>
#include <model/translation.h>
#include <ui/controls/desktop_helpers.h>
#include <ui/controls/dm_app_data.h>
#include <ui/controls/message_dlg.h>
#include <ui/marketview/fr_market_view.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>

// Runs the autopilot from the main window: a timer tick hands the loaded container to the run, and
// the run reaches the window and the watch list through the host object. The host reports the
// watched markets, adds new ones and gives them strategies. Entities become active at login
// through AutoStartAutopilot and inactive through StopAllAutopilot, and the indicator is counted
// afresh from their active flags. The container may be null, so the loops over its entities test
// it first. The run is built over the host and has to be released before it.
inline constexpr char AutopilotStartedLog[] = "Autopilot entity \"%1\" has been started!";
inline constexpr char AutopilotStoppedLog[] = "Autopilot entity \"%1\" has been stopped!";
inline constexpr char AutopilotIndicatorText[] = "Autopilot: %1 active";
inline constexpr int AutopilotTimerMs = 3000;

namespace {

// NewEventLogEntry may give no entry; the text is then dropped without an error.
void LogSystem(const QString& text)
{
    if (const IEventLogEntry entry = NewEventLogEntry(eiSystem, text))
        entry->SetDone();
}

// What a pass needs of the program, over the window's registry and the
// program's watch list.
class TMainAutopilotHost : public IAutopilotHost {
public:
    explicit TMainAutopilotHost(TMainForm& form)
        : FForm(form)
    {
    }

    // Builds a fresh snapshot of the watch list on each call, so a caller's items do not follow
    // later changes to the markets.
    std::vector<TMWLItem> GetMWLMarkets() override
    {
        std::vector<TMWLItem> items;
        for (int i = 0; i < GetMWLMarketCount(); ++i) {
            const auto market = GetMWLMarket(i);
            if (!market)
                continue;
            TMWLItem item;
            item.ExchangeId = market->ExchangeId();
            item.MarketId = market->MarketId();
            // The lock object is a temporary, so the market info is held only for this statement
            // and not for the rest of the loop.
            item.StartTime = market->MarketInfo().ReadLocked()->MarketStartTime();
            // An item keeps its default StrategyId when the market is not a TAutoMarket or has no
            // strategy assigned.
            if (const auto automated = std::dynamic_pointer_cast<TAutoMarket>(market))
                if (const auto strategy = automated->AutoStrategy())
                    item.StrategyId = strategy->Id();
            items.push_back(item);
        }
        return items;
    }

    // Finds or makes the market in the window's registry, then puts it into the market manager and
    // the watch list where it is not there yet, so a second call for the same ids adds nothing
    // twice. Without a manager the market still goes into the watch list. The result is null when
    // GetAutoMarket gives none.
    std::shared_ptr<TAutoMarket> AddToMWL(const TAPMarketData& data) override
    {
        const auto manager = CurrentMarketManager();
        if (manager)
            manager->BeginUpdate();
        std::shared_ptr<TAutoMarket> market;
        try {
            market = FForm.GetAutoMarket(data.ExchangeId, data.MarketId, data.MarketStartTime, data.MarketName);
            if (market) {
                // A market known from earlier may be letting its session go; that is called off
                // before the market is put to use again.
                if (market->InReleaseSession())
                    market->CancelReleaseSession();
                if (manager && !manager->InRefreshList(market))
                    manager->AddMarket(market);
                if (!IsMarketInMWL(market))
                    AddMarketToMWL(market, eiSystem);
            }
        } catch (...) {
            // EndUpdate has to match the BeginUpdate above on this path too, or the manager would
            // stay in its update state after a failure.
            if (manager)
                manager->EndUpdate();
            throw;
        }
        if (manager)
            manager->EndUpdate();
        return market;
    }

    // Gives the strategy only to an initialized market that has none, so a strategy already
    // assigned is not replaced. False also means that the list or the id was not found, or that
    // the assignment itself was refused. The frames and the watch list are refreshed only after a
    // success.
    bool AssignStrategy(const std::shared_ptr<TAutoMarket>& market, qint32 strategyId) override
    {
        if (!market || !market->Initialized() || market->AutoStrategy() || !StrategyList())
            return false;
        const auto strategy = StrategyList()->FindById(strategyId);
        if (!strategy || !FForm.AssignStrategyToMarket(market, strategy.get()))
            return false;
        FForm.EnumMarketViewFrames(
            [market](TMarketViewFrame* frame, void*) {
                // Several frames may show the same market, so each one is compared and the search
                // does not stop at the first match.
                if (frame && frame->Market() == market)
                    frame->UpdateStrategyCB();
            },
            nullptr);
        if (TWatchListForm* watchList = WatchListForm())
            watchList->UpdateMarketLI(market.get());
        return true;
    }

    bool LoggedIn() const override { return FForm.LoggedIn(); }

private:
    TMainForm& FForm;
};

// Runs `clicked` on a left click of the watched widget.
class TClickFilter : public QObject {
public:
    // The watched widget becomes the filter's parent and deletes it, which is why the caller can
    // create one with new and keep no pointer.
    TClickFilter(QWidget* watched, std::function<void()> clicked)
        : QObject(watched)
        , FClicked(std::move(clicked))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The type is tested first because the cast to QMouseEvent is valid only for a mouse
        // event.
        if (event->type() == QEvent::MouseButtonRelease
            && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            FClicked();
        // The base class returns false, so the widget still gets the click after FClicked has run.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> FClicked;
};

} // namespace

// Needs plAutopilotIndicator to exist already, since the click filter and the context menu attach
// to it. The timer is only set up here, not started.
void TMainForm::CreateAutopilot()
{
    AutopilotTimer = new QTimer(this);
    AutopilotTimer->setObjectName(QStringLiteral("AutopilotTimer"));
    AutopilotTimer->setInterval(AutopilotTimerMs);
    connect(AutopilotTimer, &QTimer::timeout, this, [this] { Guarded([this] { AutopilotTimerTimer(); }); });
    // The host comes first because the run is constructed over a reference to it.
    FAutopilotHost = std::make_shared<TMainAutopilotHost>(*this);
    FAutopilotRun = std::make_shared<TAutopilotRun>(*FAutopilotHost);

    pmAutopilot = new QMenu(this);
    pmAutopilot->setObjectName(QStringLiteral("pmAutopilot"));
    cmdAutopilotStopAll = new QAction(TranslateText("Stop All"), this);
    cmdAutopilotStopAll->setObjectName(QStringLiteral("cmdAutopilotStopAll"));
    pmAutopilot->addAction(cmdAutopilotStopAll);
    // Whether an entity is active can change between two openings, so the item's state is worked
    // out each time the menu is about to show.
    connect(pmAutopilot, &QMenu::aboutToShow, this, [this] { cmdAutopilotStopAll->setEnabled(AnyAutopilotActive()); });
    connect(cmdAutopilotStopAll, &QAction::triggered, this, [this] {
        Guarded([this] {
            StopAllAutopilot();
            UpdateAutopilotIndicator();
            RefreshAutopilotManager();
        });
    });
    cmdAutopilotManager = new QAction(TranslateText("Autopilot Manager..."), this);
    cmdAutopilotManager->setObjectName(QStringLiteral("cmdAutopilotManager"));
    if (AppData && aiAutopilot < AppData->AppImageList.Count())
        cmdAutopilotManager->setIcon(QIcon(QPixmap::fromImage(AppData->AppImageList.Image(aiAutopilot))));
    connect(cmdAutopilotManager, &QAction::triggered, this, [this] {
        Guarded([this] {
            LoadAutopilotDataShown();
            // The window may outlive this one only while the program ends.
            const QPointer<TMainForm> form(this);
            ShowAutopilotManager([form] {
                if (form)
                    form->UpdateAutopilotIndicator();
            });
        });
    });
    UpdateAutopilotManagerAction();
    // The click goes through the action rather than straight to the manager: triggering a disabled
    // action does nothing, so the indicator obeys the same login and API condition as the menu
    // item.
    new TClickFilter(plAutopilotIndicator, [this] {
        const TBusyCursor busy;
        cmdAutopilotManager->trigger();
    });
    // The market selector keeps its presets in the autopilot's container.
    TMarketSelectorHooks& hooks = MarketSelectorHooks();
    // The container is loaded on demand here, so the selector can ask for presets before the
    // autopilot manager has been opened or any entity started.
    hooks.Presets = [this]() -> TPresets* {
        LoadAutopilotDataShown();
        return AutopilotData() ? &AutopilotData()->Presets() : nullptr;
    };
    hooks.SaveAutopilotData = [this] { Guarded([] { SaveAutopilotData(); }); };
    plAutopilotIndicator->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(plAutopilotIndicator, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { pmAutopilot->popup(plAutopilotIndicator->mapToGlobal(pos)); });
}

void TMainForm::LoadAutopilotDataShown()
{
    LoadAutopilotData();
    // A damaged file was logged and kept aside; the user hears of it once.
    const QString error = TakeAutopilotDataLoadError();
    // Throwing inside Guarded shows the error and ends it there, so the caller carries on with
    // whatever AutopilotData() then holds.
    if (!error.isEmpty())
        Guarded([&] { throw Exception(error); });
}

void TMainForm::DestroyAutopilot()
{
    if (AutopilotTimer)
        AutopilotTimer->stop();
    // The run refers to the host, so it goes first; a tick that still arrived afterwards would
    // find no run and do nothing.
    FAutopilotRun.reset();
    FAutopilotHost.reset();
}

void TMainForm::AutopilotTimerTimer()
{
    if (LoggedIn() && FAutopilotRun)
        FAutopilotRun->AsyncCheckAutopilot(AutopilotData());
}

// Called after login, from CreateAutopilot and with each indicator update; the action is tested
// because it may not have been made yet.
void TMainForm::UpdateAutopilotManagerAction()
{
    if (cmdAutopilotManager)
        cmdAutopilotManager->setEnabled(LoggedIn() && FBFAPIType == baAPING);
}

void TMainForm::CloseAutopilotWindows()
{
    CloseAutopilotManager();
}

// Starts the entities marked for automatic start that are complete and not active yet. With three
// such entities, the second having a strategy read only in part, the first and third become
// active, while the second is logged and named in the warning at the end. Outside API-NG mode only
// the manager command's state is updated.
void TMainForm::AutoStartAutopilot()
{
    UpdateAutopilotManagerAction();
    if (FBFAPIType != baAPING)
        return;
    LoadAutopilotDataShown();
    TAutopilotDataNew* autopilot = AutopilotData();
    QStringList notStarted;
    for (int i = 0; autopilot && i < autopilot->AutopilotEntityCount(); ++i) {
        TAutopilotEntity* entity = autopilot->GetAutopilotEntity(i);
        // One read only in part may lack conditions the trader set.
        if (entity->Active() || !entity->AutoStart() || entity->PartlyRead() || !entity->Preset()
            || !entity->Strategy())
            continue;
        // A strategy whose file broke off lacks its later rules (a stop, an
        // exit): run unattended it would trade differently from what the
        // trader wrote.
        const TAutoStrategy& strategy = *entity->Strategy();
        const QString readError = StrategyLoadError(strategy);
        if (!readError.isEmpty()) {
            // Passing three strings to one arg call fills the places in a single pass, so an
            // entity name that itself contains "%2" is left as it is; chained calls would replace
            // it.
            notStarted << TranslateText(MainAutopilotStrategyReadInPartText)
                              .arg(entity->EntityName(), strategy.StrategyName(), readError);
            LogSystem(notStarted.back());
            continue;
        }
        entity->SetActive(true);
        LogSystem(TranslateText(AutopilotStartedLog).arg(entity->EntityName()));
    }
    UpdateAutopilotIndicator();
    // One dialog names all the entities held back, and it comes after the loop and the indicator
    // update so that waiting for the user delays no other entity's start.
    if (!notStarted.isEmpty())
        MessageDlg(this, notStarted.join(QStringLiteral("\n\n")), mtWarning, TMsgDlgButtons{mbOK});
}

// Logs a stop only for entities that were active. It leaves the indicator and the manager window
// alone; the "Stop All" command refreshes both afterwards.
void TMainForm::StopAllAutopilot()
{
    TAutopilotDataNew* autopilot = AutopilotData();
    for (int i = 0; autopilot && i < autopilot->AutopilotEntityCount(); ++i) {
        TAutopilotEntity* entity = autopilot->GetAutopilotEntity(i);
        if (!entity->Active())
            continue;
        entity->SetActive(false);
        LogSystem(TranslateText(AutopilotStoppedLog).arg(entity->EntityName()));
    }
}

bool TMainForm::AnyAutopilotActive() const
{
    const TAutopilotDataNew* autopilot = AutopilotData();
    for (int i = 0; autopilot && i < autopilot->AutopilotEntityCount(); ++i)
        if (autopilot->GetAutopilotEntity(i)->Active())
            return true;
    return false;
}

void TMainForm::UpdateAutopilotIndicator()
{
    int count = 0;
    const TAutopilotDataNew* autopilot = AutopilotData();
    for (int i = 0; autopilot && i < autopilot->AutopilotEntityCount(); ++i)
        if (autopilot->GetAutopilotEntity(i)->Active())
            ++count;
    // With two active entities the text becomes "Autopilot: 2 active"; with none the old text
    // stays in the label, which is hidden by the next step.
    if (count > 0)
        SetIndicatorPanel(plAutopilotIndicator, TranslateText(AutopilotIndicatorText).arg(count), clNone, clNone);
    plAutopilotIndicator->setVisible(count > 0);
    UpdateAutopilotManagerAction();
}
