// The separate market window: one market view in a top-level window of its
// own, registered with the main window while it is open.

#include "fm_market_view.h"

#include "fr_market_view.h"
#include "market_view_host.h"

#include <automation/auto_market.h>
#include <automation/market_manager.h>
#include <exchange/simulation_mode.h>
#include <market/market_manager.h>
#include <market/market_watch_list.h>
#include <model/date_time.h>
#include <model/event_log.h>
#include <model/exception.h>
#include <model/market_info.h>
#include <model/translation.h>
#include <ui/controls/desktop_helpers.h>
#include <ui/controls/dm_app_data.h>
#include <ui/controls/page_control_ex.h>

#include <QAction>
#include <QCloseEvent>
#include <QDateTime>
#include <QEvent>
#include <QVBoxLayout>

namespace {

// What the log says when a window goes.
constexpr char ClosedLog[] = "Separate window of \"%1\" market is closed.";
constexpr char SimulationText[] = "SIMULATION MODE";

} // namespace

// Builds an empty window: size, layout and the two shortcut actions. FMVFrame stays null until
// InitMarketViewForm has run, so the other methods test it before use. 856 x 455 is the size until
// the first showEvent restores a stored placement.
TMarketViewForm::TMarketViewForm()
    : QWidget(nullptr, Qt::Window)
{
    setObjectName(QLatin1String(PlacementName));
    // The market view knows by this that it is not the main window's.
    setProperty(SeparateMarketWindowProperty, true);
    setAttribute(Qt::WA_DeleteOnClose);
    resize(856, 455);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    cmdClose = new QAction(TranslateText(QStringLiteral("Close")), this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    cmdClose->setShortcut(QKeySequence(Qt::Key_Escape));
    cmdClose->setShortcutContext(Qt::WindowShortcut);
    connect(cmdClose, &QAction::triggered, this, &QWidget::close);
    // A QAction reacts to its shortcut only once it is added to a widget; there is no menu or
    // button here, so without this call Escape would do nothing.
    addAction(cmdClose);
    cmdHelp = new QAction(TranslateText(QStringLiteral("Help on this window")), this);
    cmdHelp->setObjectName(QStringLiteral("cmdHelp"));
    cmdHelp->setShortcut(QKeySequence(Qt::Key_F1));
    cmdHelp->setShortcutContext(Qt::WindowShortcut);
    connect(cmdHelp, &QAction::triggered, this, [this] { ShowHelpTopic(this, QLatin1String(HelpTopic)); });
    addAction(cmdHelp);

    // Registration comes last, when the window is fully built. The host can be null, and
    // FormDestroy allows for that as well.
    if (IMarketViewHost* host = MarketViewHost())
        host->AddMarketViewForm(this);
}

TMarketViewForm::~TMarketViewForm()
{
    // Freed directly (the main window at logout and exit): the base's closing
    // of a visible window must not queue a second free.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Runs in the destructor body, while the members and the child frame still exist; the QWidget
    // base deletes remaining children only afterwards.
    FormDestroy();
}

// Call once, after construction. The right pane is only ever hidden here: with showRightPane true
// the frame's own starting state stands.
void TMarketViewForm::InitMarketViewForm(const std::shared_ptr<TAutoMarket>& market, int mainPageIndex,
                                         int rightPageIndex, bool showRightPane, TSettings* settings)
{
    // 1. A frame that fails half-made goes with its own unwinding.
    auto frame = std::make_unique<TMarketViewFrame>(this, settings);
    frame->setObjectName(QStringLiteral("MVFrame"));
    layout()->addWidget(frame.get());
    // The frame was given this window as parent, so the unique_ptr lets go and FMVFrame is a plain
    // pointer that FormDestroy deletes.
    FMVFrame = frame.release();
    // 2.
    FMVFrame->PageControl1->setCurrentIndex(mainPageIndex);
    FMVFrame->PageControl2->setCurrentIndex(rightPageIndex);
    // 3.
    FMVFrame->SetMarket(market);
    // 4.
    UpdateFormCaption();
    // 5.
    if (!showRightPane)
        FMVFrame->cmdHideRightPanel->trigger();
}

// A market starting at 14:30 with event "Cup Final" gives "14:30 Cup Final", and in simulation
// "14:30 Cup Final - SIMULATION MODE". With no market the time and event are left out, so the
// caption is the simulation text alone or empty.
void TMarketViewForm::UpdateFormCaption()
{
    QString caption;
    // The window trades in its market's mode, which differs from the
    // program's while a switch waits for the market.
    bool simulation = GetGlobalSimulationMode();
    if (FMVFrame && FMVFrame->Market()) {
        simulation = FMVFrame->Market()->InSimulation();
        TDateTime start = 0;
        QString event;
        {
            // The read lock lasts only for this block; start and event are copied out so that
            // formatting and translating run without it.
            auto info = FMVFrame->Market()->MarketInfo().ReadLocked();
            start = info->MarketStartTime();
            event = info->EventName().trimmed();
        }
        caption = DateTimeToQDateTime(start).toString(QStringLiteral("hh:mm")) + QLatin1Char(' ') + event;
    }
    if (simulation) {
        if (!caption.isEmpty())
            caption += QStringLiteral(" - ");
        caption += TranslateText(QLatin1String(SimulationText));
    }
    setWindowTitle(caption);
}

void TMarketViewForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A show event also comes when a hidden window is shown again. The flag limits restoring to
    // the first one, so a window the user has moved since is not pulled back.
    if (FPlaced)
        return;
    FPlaced = true;
    RestorePlacementOrCentre(*this, false);
}

void TMarketViewForm::closeEvent(QCloseEvent* event)
{
    if (AppData)
        AppData->AppRegStorage.SavePlacement(*this);
    QWidget::closeEvent(event);
}

void TMarketViewForm::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // ActivationChange arrives both when the window gains and when it loses activation; the second
    // test keeps only the gain.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

// Makes this window's market the manager's active one when the user turns to the window, but only
// if the manager still has it in its refresh list.
void TMarketViewForm::FormActivate()
{
    const auto manager = CurrentMarketManager();
    if (!manager || !FMVFrame || !FMVFrame->Market())
        return;
    if (manager->InRefreshList(FMVFrame->Market()))
        manager->SetActiveMarket(FMVFrame->Market());
}

// Takes the window out of service in a fixed order: unregister, settle the manager's markets, log
// and hand the market back, free the frame. Each later step relies on the earlier ones.
void TMarketViewForm::FormDestroy()
{
    // Unregistering first means that MarketViewFormCount, read below, no longer counts this
    // window.
    IMarketViewHost* host = MarketViewHost();
    // 1.
    if (host)
        host->RemoveMarketViewForm(this);
    // This shared pointer keeps the market alive through the steps below and past the deletion of
    // the frame it was read from.
    const std::shared_ptr<TAutoMarket> market = FMVFrame ? FMVFrame->Market() : nullptr;
    // A destructor lets nothing out: a failing step is logged and the rest
    // still runs, so the frame and the registration never outlive the window.
    const auto guarded = [](auto&& step) {
        try {
            step();
        } catch (const std::exception& error) {
            if (const IEventLogEntry entry = NewEventLogEntry(eiSystem, QString::fromUtf8(error.what())))
                entry->SetDone();
        }
    };
    // 2.
    guarded([&] {
        const auto manager = CurrentMarketManager();
        if (!manager)
            return;
        // Lives to the end of this step, so the removal and both changes of active market fall
        // inside one update bracket.
        TMarketManagerUpdate bracket(manager);
        if (market) {
            // A market that is on the watch list stays with the manager; one that is not has no
            // further use here and is removed.
            if (!IsMarketInMWL(market))
                manager->RemoveMarket(market);
            if (manager->ActiveMarket() == market)
                manager->SetActiveMarket(nullptr);
        }
        // When the last separate window goes, the main window's market becomes the active one.
        // While others remain open, the choice is left to their activation.
        if (host && host->MarketViewFormCount() == 0)
            if (const TMarketViewFrame* main = host->MainMarketViewFrame(); main && main->Market())
                manager->SetActiveMarket(main->Market());
    });
    // 3.
    if (market) {
        guarded([&] {
            RemoveMarketRefreshInfo(market.get());
            QString name;
            {
                auto info = market->MarketInfo().ReadLocked();
                name = info->GetFullMarketName();
            }
            if (const IEventLogEntry entry
                = NewEventLogEntry(eiUser, TranslateText(QLatin1String(ClosedLog)).arg(name)))
                entry->SetDone();
        });
        // Handing back is guarded on its own, so a failure while logging does not prevent it.
        if (FSwitchToMarket && host)
            guarded([&] {
                const auto manager = CurrentMarketManager();
                // The step above may have just removed this market from the manager, so it is
                // added again before the main window shows it.
                if (manager && !manager->InRefreshList(market))
                    manager->AddMarket(market);
                // The switch comes before the pane action, which then acts on the main frame with
                // the new market in it.
                host->SwitchToMarket(market);
                if (TMarketViewFrame* main = host->MainMarketViewFrame())
                    (FShowRightPanel ? main->cmdShowRightPanel : main->cmdHideRightPanel)->trigger();
            });
    }
    // 4.
    delete FMVFrame;
    FMVFrame = nullptr;
}

TMarketViewForm* OpenMarketViewForm(const std::shared_ptr<TAutoMarket>& market, int mainPageIndex,
                                    int rightPageIndex, bool showRightPane, TSettings* settings)
{
    // Until release() the unique_ptr owns the window, so an exception in the set-up runs the
    // destructor, which also unregisters it. After that the window frees itself on closing, and
    // the returned pointer must not be used beyond that point.
    auto form = std::make_unique<TMarketViewForm>();
    form->InitMarketViewForm(market, mainPageIndex, rightPageIndex, showRightPane, settings);
    form->show();
    return form.release();
}
