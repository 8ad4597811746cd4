// The main window's switch between live and simulated betting.

#include <app/main/fm_main.h>

#include <app/main/sim_mode_switch.h>
#include <app/main/small_windows.h>
#include <automation/auto_market.h>
#include <automation/market_manager2.h>
#include <exchange/betfair_api.h>
#include <exchange/exchange_api.h>
#include <exchange/simulation_mode.h>
#include <market/market_manager.h>
#include <model/clock.h>
#include <model/event_log.h>
#include <model/market_info.h>
#include <model/theme_probe.h>
#include <model/translation.h>
#include <ui/controls/message_dlg.h>
#include <ui/login/login_dialogs.h>
#include <ui/marketview/fr_market_view.h>

#include <QAction>
#include <QLabel>
#include <QTimer>

#include <utility>

namespace {

void Log(const QString& text)
{
    if (const IEventLogEntry entry = NewEventLogEntry(eiUser, text))
        entry->SetDone();
}

} // namespace

void TMainForm::CreateSimModeSwitch()
{
    SimModeChangeTimer = new QTimer(this);
    SimModeChangeTimer->setObjectName(QStringLiteral("SimModeChangeTimer"));
    // The switch is polled four times a second while it is under way.
    SimModeChangeTimer->setInterval(250);
    connect(SimModeChangeTimer, &QTimer::timeout, this,
        [this] { Guarded([this] { SimModeChangeTimerTimer(); }); });
    // The action's own toggle is undone: the switch sets the state itself.
    connect(cmdSimulationMode, &QAction::triggered, this, [this](bool checked) {
        // Qt has already flipped the check mark when triggered arrives. Flipping it back lets
        // cmdSimulationModeExecute read the mode in force; setChecked does not emit triggered, so
        // this does not loop.
        cmdSimulationMode->setChecked(!checked);
        Guarded([this] { cmdSimulationModeExecute(); });
    });
    // The login windows may now choose simulation.
    SetSimModeChoiceEnabled(true);
}

void TMainForm::ShowSimModeIndicator(TSimModeMoment moment)
{
    const TSimModeIndicator look = SimModeIndicator(moment, IsDarkTheme());
    SetIndicatorPanel(plSimModeIndicator, look.Text, look.FontColor, look.Color);
}

void TMainForm::cmdSimulationModeExecute()
{
    // One switch at a time: a second call while markets are still changing is dropped.
    if (FInSimModeChange)
        return;
    FInSimModeChange = true;
    FSimModeLaggingTold.clear();
    // The poll measures its time limit from this moment.
    FSimModeChangeStarted = Clock().Now();
    SimModeChangeTimer->start();
    cmdSimulationMode->setEnabled(false);
    try {
        // The target is the opposite of the check mark. Once set below, the mark holds the target
        // for the whole switch, and the timer reads it from there.
        const bool simulation = !cmdSimulationMode->isChecked();
        // This just asks the markets to change; SimModeChangeTimerTimer finds out when they have.
        for (const std::shared_ptr<TAutoMarket>& market : FMarkets)
            market->AsyncSetSimulationMode(simulation);
        ShowSimModeIndicator(simulation ? TSimModeMoment::TurningOn : TSimModeMoment::TurningOff);
        cmdSimulationMode->setChecked(simulation);
    } catch (...) {
        // Ends the switch so that another can be started, and shows the mode the check mark still
        // stands for.
        SimModeChangeTimer->stop();
        FInSimModeChange = false;
        cmdSimulationMode->setEnabled(true);
        ShowSimModeIndicator(
            cmdSimulationMode->isChecked() ? TSimModeMoment::On : TSimModeMoment::Off);
        throw;
    }
}

void TMainForm::SimModeSwitchLagging(const QStringList& lagging)
{
    // The login does not wait for markets that are slow to change: they are
    // held, and the switch is declared once they have changed.
    if (FSimModeChangeDoLoginInit) {
        // Cleared before the call, so the end of the switch does not run the login's
        // initialisation a second time.
        FSimModeChangeDoLoginInit = false;
        DoInitAfterSuccessfulLogin();
    }
    // Told once which markets keep the switch waiting; again only when
    // another one does.
    bool news = false;
    // Names already told are skipped. If A and B were told, a later list of just B is no news, but
    // B and C is, and the new text then names both.
    for (const QString& name : lagging)
        if (!FSimModeLaggingTold.contains(name)) {
            FSimModeLaggingTold << name;
            news = true;
        }
    if (!news)
        return;
    const QString text
        = TranslateText("These markets have not changed to the new mode yet; their bets and strategies "
                        "are held until they have: %1")
              .arg(lagging.join(QStringLiteral(", ")));
    if (const IEventLogEntry entry = NewEventLogEntry(eiSystem, text))
        entry->SetDone();
    // Kept so that the end of the switch can tell whether the status bar still shows this very
    // text.
    FSimModeLaggingText = text;
    SetStatusText(0, text);
    // A switch started by a login leaves it at the log and the status bar, with no box to answer.
    if (FSimModeChangeByLogin)
        return;
    // The box runs its own event loop: no tick may run inside it.
    SimModeChangeTimer->stop();
    MessageDlg(this, text, mtWarning, TMsgDlgButtons {mbOK});
    // The switch may have ended while the box was open; the timer then stays stopped.
    if (FInSimModeChange)
        SimModeChangeTimer->start();
}

void TMainForm::SimModeChangeTimerTimer()
{
    const bool simulation = cmdSimulationMode->isChecked();
    // A snapshot in the same order as FMarkets: markets[i] describes FMarkets[i], which the repeat
    // requests below rely on.
    std::vector<TSimModeMarket> markets;
    markets.reserve(FMarkets.size());
    for (const std::shared_ptr<TAutoMarket>& market : FMarkets) {
        TSimModeMarket state;
        {
            // The read lock covers the name alone and is released before the market is asked for
            // its state.
            auto info = market->MarketInfo().ReadLocked();
            state.Name = info->GetFullMarketName();
        }
        state.Changing = market->InChangeSimMode();
        state.InSimulation = market->InSimulation();
        markets.push_back(state);
    }
    QStringList lagging;
    // Compares the snapshot with the target and fills lagging, which is used when the time limit
    // has passed.
    const TSimModePoll poll
        = PollSimModeSwitch(markets, simulation, FSimModeChangeStarted, Clock().Now(), lagging);
    if (poll != TSimModePoll::Done) {
        // A market whose request was ignored (it was changing the other way)
        // is asked again; one still changing changes as soon as it is quiet.
        for (size_t i = 0; i < FMarkets.size(); ++i)
            if (!markets[i].Changing && markets[i].InSimulation != simulation)
                FMarkets[i]->AsyncSetSimulationMode(simulation);
        // A separate window shows its market's own mode as it changes.
        UpdateMarketViewFormCaptions();
        if (poll == TSimModePoll::TimedOut)
            SimModeSwitchLagging(lagging);
        // The timer keeps running, so a late market can still complete the switch on a later tick.
        return;
    }
    // 1.
    FInSimModeChange = false;
    // State and timer are settled before the message boxes of step 6, whose event loops would
    // otherwise let further ticks in.
    SimModeChangeTimer->stop();
    cmdSimulationMode->setEnabled(true);
    // 2.
    ShowSimModeIndicator(simulation ? TSimModeMoment::On : TSimModeMoment::Off);
    // 3.
    SetAppKeyForAllAPIs(ConfiguredAppKey());
    SetGlobalSimulationMode(simulation);
    // The cast gives null for another kind of market manager, which is then left alone.
    if (const auto stream = std::dynamic_pointer_cast<TMarketManager2>(CurrentMarketManager()))
        stream->SetSimulationMode(simulation);
    // 4.
    EnumMarketViewFrames(
        [](TMarketViewFrame* frame, void*) {
            if (frame->Market())
                frame->UpdateGridView(frame->Market());
        },
        nullptr);
    UpdateMarketViewFormCaptions();
    // 5.
    Log(simulation ? TranslateText("Simulation Mode is turned ON! Initiated by the User.")
                   : TranslateText("Simulation Mode is turned OFF! Initiated by the User."));
    // The help text returns only if nothing else has replaced the lagging message in the meantime.
    if (!FSimModeLaggingTold.isEmpty() && StatusText(0) == FSimModeLaggingText)
        SetStatusText(0, TranslateText(MainHelpText));
    FSimModeLaggingTold.clear();
    // 6.
    const bool byLogin = std::exchange(FSimModeChangeByLogin, false);
    // The exchange above has already reset the flag, so the next switch counts as the user's own
    // unless a login sets it again.
    if (!byLogin) {
        if (simulation)
            ShowSimModeWarning(this);
        else
            MessageDlg(
                this, TranslateText("Simulation mode is OFF!"), mtWarning, TMsgDlgButtons {mbOK});
    }
    // 7.
    if (FSimModeChangeDoLoginInit) {
        // Still set when SimModeSwitchLagging has not already let the login go on.
        FSimModeChangeDoLoginInit = false;
        DoInitAfterSuccessfulLogin();
    }
}
