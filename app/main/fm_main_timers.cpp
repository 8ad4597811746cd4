// The main window's timers: request statistics, the balance, race status,
// scores, account P/L, the Stream API's health and the price-history purge.

#include <app/main/fm_main.h>

#include <app/main/fr_balance.h>
#include <app/main/live_data.h>
#include <automation/auto_market.h>
#include <automation/call_stat_man.h>
#include <automation/market_manager2.h>
#include <automation/strategy_queries.h>
#include <exchange/data_request_manager.h>
#include <exchange/exchange_session.h>
#include <market/account_pl.h>
#include <market/exchange_wallet.h>
#include <market/market_helpers.h>
#include <market/market_manager.h>
#include <market/market_watch_list.h>
#include <market/price_history.h>
#include <market/race_status.h>
#include <market/soccer_scores.h>
#include <market/tennis_scores.h>
#include <model/account_currency.h>
#include <model/app_options.h>
#include <model/clock.h>
#include <model/event_log.h>
#include <model/exception.h>
#include <model/market_info.h>
#include <model/number_format.h>
#include <model/translation.h>
#include <model/view_settings.h>
#include <ui/charts/tv_events.h>
#include <ui/controls/desktop_helpers.h>
#include <ui/marketview/fr_market_view.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace {

constexpr int HorseRacingEventType = 7;
constexpr int GreyhoundRacingEventType = 4339;
// A strategy's balance is read again once it is older than this.
constexpr double StrategyBalanceAgeDays = 30.0 / 86400;

QTimer* NewTimer(QObject* owner, const char* name, int intervalMs)
{
    // The owner deletes the timer as its QObject parent. It is returned stopped.
    auto* timer = new QTimer(owner);
    timer->setObjectName(QLatin1String(name));
    timer->setInterval(intervalMs);
    return timer;
}

void Log(TEventInitiator initiator, const QString& text)
{
    // The entry may be null, in which case nothing is marked as done.
    if (const IEventLogEntry entry = NewEventLogEntry(initiator, text))
        entry->SetDone();
}

// The market's strategy, when it has one and runs on this market.
std::shared_ptr<TAutoStrategy> StrategyOf(const std::shared_ptr<TReadOnlyMarket>& market)
{
    // A market that is not a TAutoMarket makes the cast null and so counts as having no strategy.
    const auto automated = std::dynamic_pointer_cast<TAutoMarket>(market);
    return automated ? automated->AutoStrategy() : nullptr;
}

QString StatusOf(TReadOnlyMarket& market)
{
    // The lock lasts until the text has been returned, and no longer, so callers hold nothing
    // afterwards.
    auto info = market.MarketInfo().ReadLocked();
    return info->MarketStatus();
}

} // namespace

// One wallet refresh under way.
struct TBalanceRefreshRequest {
    qint32 ExchangeId = 1;
    // Tells that the busy cursor was shown for this request, so its completion must take it away
    // again.
    bool Wait = false;
};

// Creates all timers and binds their work, but starts just those that do not depend on a session:
// the statistics, the purge and one of the two balance timers. The others wait for
// StartSessionTimers.
void TMainForm::CreateTimers()
{
    StatsTimer = NewTimer(this, "StatsTimer", 1000);
    BalanceTimer = NewTimer(this, "BalanceTimer", 10000);
    BalanceTimerInverted = NewTimer(this, "BalanceTimerInverted", 5000);
    ClearPHTimer = NewTimer(this, "ClearPHTimer", 120000);
    RaceStatusTimer = NewTimer(this, "RaceStatusTimer", 1000);
    TennisScoresTimer = NewTimer(this, "TennisScoresTimer", 3000);
    SoccerScoresTimer = NewTimer(this, "SoccerScoresTimer", 3000);
    AccountPLTimer = NewTimer(this, "AccountPLTimer", 10000);
    StreamAPIStatusTimer = NewTimer(this, "StreamAPIStatusTimer", 1000);
    TVEventsTimer = NewTimer(this, "TVEventsTimer", 60000);
    const auto bind = [this](QTimer* timer, void (TMainForm::*work)()) {
        // The method pointer is captured by value, because bind has long returned when the timer
        // fires.
        connect(timer, &QTimer::timeout, this, [this, work] { Guarded([&] { (this->*work)(); }); });
    };
    bind(StatsTimer, &TMainForm::StatsTimerTimer);
    bind(BalanceTimer, &TMainForm::BalanceTimerTimer);
    bind(BalanceTimerInverted, &TMainForm::CheckStrategyBalanceRefresh);
    bind(ClearPHTimer, &TMainForm::ClearPHTimerTimer);
    bind(RaceStatusTimer, &TMainForm::RefreshRaceStatus);
    bind(TennisScoresTimer, &TMainForm::TennisScoresTimerTimer);
    bind(SoccerScoresTimer, &TMainForm::SoccerScoresTimerTimer);
    bind(AccountPLTimer, &TMainForm::AccountPLTimerTimer);
    bind(StreamAPIStatusTimer, &TMainForm::StreamAPIStatusTimerTimer);
    bind(TVEventsTimer, &TMainForm::TVEventsTimerTimer);
    StatsTimer->start();
    ClearPHTimer->start();
    // Replaces the interval given to BalanceTimer above with the one from the options and decides
    // which balance timer runs.
    ApplyBalanceTimers();
    connect(btnRefreshBalance, &QPushButton::clicked, this,
        [this] { Guarded([this] { cmdRefreshBalanceExecute(); }); });
}

void TMainForm::ApplyBalanceTimers()
{
    // The option is in seconds and QTimer wants milliseconds: a rate of 10 gives 10000.
    BalanceTimer->setInterval(AppOptions().RefreshBalanceRate() * 1000);
    if (AppOptions().RefreshBalance())
        BalanceTimer->start();
    else
        BalanceTimer->stop();
    // Exactly one of the two runs after this. With the regular refresh off, the inverted timer
    // watches for strategies that need the balance.
    if (BalanceTimer->isActive())
        BalanceTimerInverted->stop();
    else
        BalanceTimerInverted->start();
}

void TMainForm::StartSessionTimers()
{
    for (QTimer* timer : {RaceStatusTimer, TennisScoresTimer, SoccerScoresTimer, AccountPLTimer})
        timer->start();
    // There is no stream to watch with another API type, so the timer stays stopped.
    if (FBFAPIType == baStreamAPI)
        StreamAPIStatusTimer->start();
    // The live-video list is read at once, then looked at every minute.
    TVEventsTimer->start();
    // Without this call the first read would wait a full minute for the timer.
    Guarded([this] { TVEventsTimerTimer(); });
    cmdRefreshBalanceUpdate();
}

void TMainForm::StopSessionTimers()
{
    for (QTimer* timer : {RaceStatusTimer, TennisScoresTimer, SoccerScoresTimer, AccountPLTimer,
             StreamAPIStatusTimer, TVEventsTimer})
        timer->stop();
    // Makes the list count as out of date, so the next session reads it at once instead of waiting
    // out the two hours.
    FLastTVEventsRefresh = 0;
    ClearTVEvents();
    // Enables or disables the balance button according to the login state at this moment.
    cmdRefreshBalanceUpdate();
}

// ---- Request statistics ----------------------------------------------------------------------

void TMainForm::StatsTimerTimer()
{
    const auto manager = GlobalDataRequestManager();
    // Nothing is shown while there is no request manager.
    if (!manager)
        return;
    // Has to come before the maximum is read below, so that the figure shown is up to date.
    manager->RecalcMaxAPICallCountPerSecond();
    const std::shared_ptr<TCallStatMan> calls = CallStatMan();
    QString last = TranslateText("Req/Sec") + QStringLiteral(": ")
        + QString::number(manager->LastSecondDataReqCount());
    QString most = TranslateText("Max. Req/Sec") + QStringLiteral(": ")
        + QString::number(manager->MaxDataReqCountPerSecond());
    if (calls) {
        // The call count follows the request count in brackets: 3 requests and 5 calls read
        // "Req/Sec: 3 (5)".
        last += QStringLiteral(" (%1)").arg(calls->GetLastSecondCallCount());
        most += QStringLiteral(" (%1)").arg(calls->GetMaxCallCountPerSec());
    }
    SetStatusText(4, last);
    SetStatusText(5, most);
    SetStatusText(6,
        TranslateText("Bets/Hour") + QStringLiteral(": ")
            + QString::number(manager->CurrHourTransReqCount()));
}

// ---- Balance -----------------------------------------------------------------------------------

void TMainForm::BalanceTimerTimer()
{
    if (LoggedIn())
        RefreshBalance(false);
}

void TMainForm::RefreshBalance(bool wait)
{
    // A second refresh through this method is refused with an EAbort without text, which also
    // stops the caller's remaining steps.
    if (FInRefreshBalance)
        throw EAbort(QString());
    // Stays set after a successful start; DoBalanceRefreshed clears it when the last answer is in.
    FInRefreshBalance = true;
    try {
        RefreshBalanceOf(1, wait);
    } catch (...) {
        // No completion will come for a request that failed to start, and a flag left set would
        // block later refreshes.
        FInRefreshBalance = false;
        throw;
    }
}

// Also called directly by CheckStrategyBalanceRefresh, which does not set FInRefreshBalance. Two
// requests can therefore overlap, and FRefreshBalanceCnt counts them.
void TMainForm::RefreshBalanceOf(qint32 exchangeId, bool wait)
{
    if (exchangeId != 1)
        return;
    const std::shared_ptr<TExchangeWallet> wallet = UKWallet();
    if (!wallet)
        throw Exception(QStringLiteral("UKWallet is unassigned!"));
    if (wait)
        BeginBusyCursor();
    // Counted before the call, so a completion can never find its own request missing from the
    // count.
    ++FRefreshBalanceCnt;
    // The completion owns the request: when the window goes before the
    // answer, the completion is dropped uncalled and the request with it.
    const auto request = std::make_shared<TBalanceRefreshRequest>(TBalanceRefreshRequest {exchangeId, wait});
    try {
        wallet->AsyncRefreshBalance(
            request.get(),
            [this, request](TObject*, void*, const Exception*) { DoBalanceRefreshed(*request); },
            TWorkContext(this));
    } catch (...) {
        // Takes back the count and the cursor, in place of the completion that will not run.
        --FRefreshBalanceCnt;
        if (wait)
            EndBusyCursor();
        throw;
    }
    cmdRefreshBalanceUpdate();
}

void TMainForm::DoBalanceRefreshed(const TBalanceRefreshRequest& request)
{
    // Done per request and before the count is tested, since each waiting request showed its own
    // busy cursor.
    if (request.Wait)
        EndBusyCursor();
    // With two requests under way the first answer takes the count from 2 to 1 and stops here; the
    // second takes it to 0 and updates the display.
    if (--FRefreshBalanceCnt > 0)
        return;
    FRefreshBalanceCnt = 0;
    FBalanceRefreshPressed = false;
    FInRefreshBalance = false;
    ShowBalance();
    if (BalanceTimer->isActive()) {
        // Starting a running QTimer restarts its interval, so the next automatic refresh comes a
        // full period after this answer.
        BalanceTimer->start();
        BalanceTimerInverted->stop();
    }
    cmdRefreshBalanceUpdate();
}

void TMainForm::ShowBalance()
{
    const std::shared_ptr<TExchangeWallet> wallet = UKWallet();
    // No wallet and a wallet without a known balance both end as an empty optional, shown as
    // "n/a".
    const std::optional<double> balance = wallet ? wallet->Balance() : std::nullopt;
    const QString value = balance ? GetAccountCurrencySymbol() + FormatFloat(u"0.00", *balance)
                                  : QStringLiteral("n/a");
    frBalance->lbTotalBalance()->setText(TranslateText("Balance: %1").arg(value));
}

void TMainForm::cmdRefreshBalanceExecute()
{
    if (!btnRefreshBalance->isEnabled())
        return;
    // Set before the request so that the button goes grey at once. DoBalanceRefreshed clears it
    // when the answer is in.
    FBalanceRefreshPressed = true;
    cmdRefreshBalanceUpdate();
    try {
        RefreshBalance(true);
    } catch (...) {
        // Also reached when RefreshBalance refuses because a refresh is already running; the
        // button is then usable again straight away.
        FBalanceRefreshPressed = false;
        cmdRefreshBalanceUpdate();
        throw;
    }
}

void TMainForm::cmdRefreshBalanceUpdate()
{
    btnRefreshBalance->setEnabled(LoggedIn() && !FBalanceRefreshPressed);
}

void TMainForm::CheckStrategyBalanceRefresh()
{
    // The regular refresh already keeps the balance fresh while BalanceTimer runs.
    if (BalanceTimer->isActive() || !LoggedIn())
        return;
    std::vector<std::shared_ptr<TReadOnlyMarket>> markets;
    for (int i = 0; i < GetMWLMarketCount(); ++i)
        if (const auto market = GetMWLMarket(i))
            markets.push_back(market);
    // The market on show may be in the watch list too. A duplicate does no harm, as the loop below
    // just looks for one market that needs the balance.
    if (FMVFrame && FMVFrame->Market())
        markets.push_back(FMVFrame->Market());
    bool needed = false;
    for (const auto& market : markets) {
        const auto strategy = StrategyOf(market);
        if (MarketWantsStrategyData(
                strategy != nullptr, StatusOf(*market), StrategyUsesBalance(strategy.get()))) {
            needed = true;
            // One market is enough, because the balance belongs to the account and not to a
            // market.
            break;
        }
    }
    const std::shared_ptr<TExchangeWallet> wallet = UKWallet();
    // The age limit is 30 / 86400 of a day, or 30 seconds. With a balance 28 seconds old this tick
    // does nothing, and the next one, 5 seconds later, asks for it.
    if (needed && wallet && Clock().Now() - wallet->LastRefreshTime() > StrategyBalanceAgeDays)
        RefreshBalanceOf(1, false);
}

// ---- Price histories -------------------------------------------------------------------------

void TMainForm::ClearPHTimerTimer()
{
    // Runs with or without a login, as its timer is started in CreateTimers.
    PurgeClosedEventPriceData();
}

// ---- Race status -----------------------------------------------------------------------------

void TMainForm::RefreshRaceStatus()
{
    // One request at a time. The flag is cleared by DoRaceStatusRefreshed, or below when the
    // request cannot be started.
    if (!LoggedIn() || FInRaceStatusRefresh)
        return;
    const TDateTime now = Clock().Now();
    // Describes a market's race by event id and a race id derived from its start time, the same
    // key DoRaceStatusRefreshed uses to find the answer.
    const auto raceOf = [](TReadOnlyMarket& market) {
        TMyRaceData race;
        race.ExchangeId = market.ExchangeId();
        race.MarketId = market.MarketId();
        auto info = market.MarketInfo().ReadLocked();
        race.EventId = info->EventId();
        race.RaceId = RaceIdOf(info->MarketStartTimeGMT());
        QString status, code;
        TDateTime last = 0;
        // Without a stored status LastRefresh keeps its default value.
        if (TryGetRaceStatus(race.EventId, race.RaceId, status, last, code))
            race.LastRefresh = last;
        return race;
    };
    const auto isRace = [](TReadOnlyMarket& market) {
        auto info = market.MarketInfo().ReadLocked();
        return info->EventTypeId() == HorseRacingEventType
            || info->EventTypeId() == GreyhoundRacingEventType;
    };
    std::vector<TMyRaceData> races;
    for (int i = 0; i < GetMWLMarketCount(); ++i) {
        const auto market = GetMWLMarket(i);
        if (!market || !isRace(*market))
            continue;
        const auto strategy = StrategyOf(market);
        // A race from the watch list counts when its strategy wants the status at this time.
        if (MarketWantsStrategyData(strategy != nullptr, StatusOf(*market),
                StrategyUsesRaceStatus(strategy.get(), now)))
            races.push_back(raceOf(*market));
    }
    std::optional<TMyRaceData> current;
    // The race on show is asked for whether or not a strategy needs it, so that the user can see
    // its status.
    if (FMVFrame && FMVFrame->Market() && isRace(*FMVFrame->Market()))
        current = raceOf(*FMVFrame->Market());
    const QString request = RaceStatusRequest(RaceStatusRaces(std::move(races), current));
    // Nothing to ask for at present; the flag has not been set yet, so the next tick can try
    // again.
    if (request.isEmpty())
        return;
    FInRaceStatusRefresh = true;
    try {
        // The answer may come after the window is gone (closing does not
        // wait for it).
        StartRaceStatusRefresh(request, [alive = QPointer<TMainForm>(this)](TObject*, const Exception*) {
            if (alive)
                alive->DoRaceStatusRefreshed();
        });
    } catch (const std::exception&) {
        // The error is dropped on purpose of the retry alone: the timer ticks again and repeats
        // the request.
        FInRaceStatusRefresh = false;
    }
}

void TMainForm::DoRaceStatusRefreshed()
{
    // Cleared first, so a problem while updating the frames cannot keep later refreshes from
    // starting.
    FInRaceStatusRefresh = false;
    EnumMarketViewFrames(
        [](TMarketViewFrame* frame, void*) {
            const std::shared_ptr<TAutoMarket> market = frame->Market();
            if (!market)
                return;
            qint32 eventId = 0;
            QString raceId;
            {
                // The ids are copied out in a block of their own, so the read lock is gone before
                // the write lock is taken below.
                auto info = market->MarketInfo().ReadLocked();
                eventId = info->EventId();
                raceId = RaceIdOf(info->MarketStartTimeGMT());
            }
            QString status, code;
            TDateTime last = 0;
            // A race with no stored status leaves the market and its frame unchanged.
            if (!TryGetRaceStatus(eventId, raceId, status, last, code))
                return;
            {
                // The write lock ends with this block, before UpdateMarketView is given the same
                // market.
                auto info = market->MarketInfo().WriteLocked();
                info->SetRaceStatus(status);
                info->SetRaceStatusLastRefresh(last);
            }
            frame->UpdateMarketView(market);
        },
        nullptr);
}

// ---- Scores ------------------------------------------------------------------------------------

QList<int> TMainForm::ScoreEventList(bool tennis)
{
    std::vector<TScoreCandidate> candidates;
    // Picks the test for the sport; it also fills in whether the market is in play and its event
    // id, which are reset before each use.
    const auto sport = [tennis](TReadOnlyMarket* market, bool& inPlay, qint32& eventId) {
        return tennis ? IsTennisMarket(market, inPlay, eventId)
                      : IsSoccerMarket(market, inPlay, eventId);
    };
    for (int i = 0; i < GetMWLMarketCount(); ++i) {
        const auto market = GetMWLMarket(i);
        bool inPlay = false;
        qint32 eventId = 0;
        // Markets of another sport and those not in play are left out altogether.
        if (!market || !sport(market.get(), inPlay, eventId) || !inPlay)
            continue;
        const auto strategy = StrategyOf(market);
        const bool asks = tennis ? StrategyUsesTennisScores(strategy.get())
                                 : StrategyUsesFootballScores(strategy.get());
        // An in-play market whose strategy does not ask for scores is still listed, marked false;
        // ScoreEvents makes the choice from the marks.
        candidates.push_back(
            {eventId, MarketWantsStrategyData(strategy != nullptr, StatusOf(*market), asks)});
    }
    EnumMarketViewFrames(
        [&](TMarketViewFrame* frame, void*) {
            bool inPlay = false;
            qint32 eventId = 0;
            const bool shown = tennis ? frame->Settings()->FShowTennisLiveScore
                                      : frame->Settings()->FShowFootballLiveScore;
            // A frame set to show the score counts as wanting it even without a strategy. Its
            // event may already be listed from the watch list, so ScoreEvents can be given the
            // same id twice.
            if (shown && frame->Market() && sport(frame->Market().get(), inPlay, eventId) && inPlay)
                candidates.push_back({eventId, true});
        },
        nullptr);
    return ScoreEvents(candidates);
}

void TMainForm::TennisScoresTimerTimer()
{
    if (!LoggedIn())
        return;
    // The list of events is set before the refresh is started, so the refresh works from the
    // current markets.
    SetTennisScoreEvents(ScoreEventList(true));
    AsyncRefreshTennisScores(
        [this, alive = QPointer<TMainForm>(this)](const QString& ids, int seconds) {
            // The pointer is tested before the captured window is used, as the answer may come
            // after the window has gone. The soccer refresh and the live-video list do the same.
            if (alive)
                DoScoresRefreshed(true, ids, seconds);
        });
}

void TMainForm::SoccerScoresTimerTimer()
{
    if (!LoggedIn())
        return;
    SetSoccerScoreEvents(ScoreEventList(false));
    AsyncRefreshSoccerScores(
        [this, alive = QPointer<TMainForm>(this)](const QString& ids, int seconds) {
            if (alive)
                DoScoresRefreshed(false, ids, seconds);
        });
}

void TMainForm::DoScoresRefreshed(bool tennis, const QString& updatedEventIds, int refreshPeriod)
{
    QTimer* timer = tennis ? TennisScoresTimer : SoccerScoresTimer;
    // The answer names the period in seconds: 10 turns the 3000 ms timer into a 10000 ms one. Zero
    // or less keeps the present pace, and an equal value is skipped because setInterval would
    // restart a running timer.
    if (refreshPeriod > 0 && timer->interval() != refreshPeriod * 1000)
        timer->setInterval(refreshPeriod * 1000);
    // The new period above applies even when no score has changed; the frames are then not
    // redrawn.
    if (updatedEventIds.isEmpty())
        return;
    EnumMarketViewFrames(
        [tennis](TMarketViewFrame* frame, void*) {
            // The ids serve as a sign that something changed: the frames are asked to show their
            // score without being matched against them.
            if (tennis)
                frame->ShowTennisScore();
            else
                frame->ShowSoccerScore();
        },
        nullptr);
}

// ---- Account P/L -------------------------------------------------------------------------------

void TMainForm::AccountPLTimerTimer()
{
    if (!LoggedIn())
        return;
    for (int i = 0; i < GetMWLMarketCount(); ++i) {
        const auto market = GetMWLMarket(i);
        if (!market)
            continue;
        const auto strategy = StrategyOf(market);
        if (MarketWantsStrategyData(
                strategy != nullptr, StatusOf(*market), StrategyUsesAccountPL(strategy.get()))) {
            AsyncRefreshAccountPL(nullptr);
            // One refresh serves the whole account, so the search ends at the first market whose
            // strategy uses the figure.
            return;
        }
    }
}

// ---- Stream API health -----------------------------------------------------------------------

void TMainForm::StreamAPIStatusTimerTimer()
{
    const auto stream = std::dynamic_pointer_cast<TMarketManager2>(CurrentMarketManager());
    // The panel itself remembers the last state, so a log entry is written when the warning
    // changes and not at each tick. isHidden is used because isVisible would also be false while
    // the parent window is not shown. Without a stream manager the time of the last 503 counts as
    // 0.
    switch (StreamWarningChange(
        !plStreamWarning->isHidden(), stream ? stream->Last503Time() : 0, Clock().Now())) {
    case TStreamWarningChange::Show:
        plStreamWarning->show();
        Log(eiSystem,
            QStringLiteral(
                "STREAM_API: WARNING! Betfair Stream API is experiencing some performance issues. "
                "Data may be delayed."));
        break;
    case TStreamWarningChange::Hide:
        plStreamWarning->hide();
        Log(eiSystem,
            QStringLiteral(
                "STREAM_API: INFORMATION! Betfair Stream API was restored to normal functioning."));
        break;
    case TStreamWarningChange::None:
        break;
    }
}

// ---- Live video ------------------------------------------------------------------------------

void TMainForm::TVEventsTimerTimer()
{
    constexpr double RefreshEveryDays = 2.0 / 24;
    // The limit is 2 / 24 of a day, or two hours. The timer ticks each minute, so most ticks end
    // here; a last refresh of 0 always passes.
    if (Clock().Now() - FLastTVEventsRefresh <= RefreshEveryDays)
        return;
    AsyncRefreshTVEvents([this, alive = QPointer<TMainForm>(this)](std::exception_ptr error) {
        // A failure waits for the next tick.
        if (!alive || error)
            return;
        // Set on success alone. After a failure the old time stays, so the next tick, a minute
        // later, asks again.
        FLastTVEventsRefresh = Clock().Now();
        EnumMarketViewFrames(
            [](TMarketViewFrame* frame, void*) {
                // The button belongs to a market, so frames without one are passed over.
                if (frame->Market())
                    frame->UpdateTVBtn();
            },
            nullptr);
    });
}
