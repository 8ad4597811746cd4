// The automated market's periodic work after each price refresh (price
// history, simulated matching, the in-play check, the strategy, stop losses,
// the suspension check), the alerts it sounds with their de-duplication,
// the before-start alert and the re-keying of a race's user variables when
// its start time moves.

#include <automation/auto_market.h>

#include <automation/market_expressions.h>
#include <automation/rule_values.h>
#include <automation/user_vars.h>
#include <exchange/simulation_mgr.h>
#include <market/market_helpers.h>
#include <market/price_history.h>
#include <model/app_options.h>
#include <model/clock.h>
#include <model/events.h>
#include <model/exception.h>
#include <model/main_thread_notify.h>
#include <model/thread_holders.h>

#include <QHash>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <utility>

namespace {

const QString SuspendedStatus = QStringLiteral("SUSPENDED");

// How long after the previous in-play check the off is stamped as now.
constexpr qint64 InplayStampWindowMs = 60000;

qint64 ElapsedMs(TDateTime from, TDateTime to)
{
    return std::llround((to - from) * MSecsPerDay);
}

// When each alert key last sounded, shared by every market.
struct TSoundAlertTimes {
    std::mutex Lock;
    QHash<QString, TDateTime> Times;
};

TSoundAlertTimes& SoundAlertTimes()
{
    static TSoundAlertTimes times;
    return times;
}

bool SoundAlertOptionOn(TSoundAlert alert)
{
    const TOptions& options = AppOptions();
    switch (alert) {
    case saBetIsFullyMatched:
        return options.PlaySoundOnFullyMatched();
    case saBetIsPartiallyMatched:
        return options.PlaySoundOnPartiallyMatched();
    case saInplay:
        return options.PlaySoundOnInPlay();
    case saSuspended:
        return options.PlaySoundOnSuspended();
    case saPrestart:
        return options.PlaySoundBeforeEventStart();
    }
    return false;
}

} // namespace

void ClearSoundAlertTimes()
{
    TSoundAlertTimes& times = SoundAlertTimes();
    std::lock_guard lock(times.Lock);
    times.Times.clear();
}

// ---------------------------------------------------------------------------
// Price hooks

void TAutoMarket::RunPriceSteps()
{
    for (int step = 0; step < PriceStepCount; ++step) {
        if (step != psRules) {
            RunPriceStep(static_cast<TPriceStep>(step));
            continue;
        }
        // A rule that keeps failing (no score feed, say) must not keep the
        // stop losses from running: its error stays on the rule, which the
        // pass has logged.
        try {
            RunPriceStep(psRules);
        } catch (...) {
        }
    }
}

void TAutoMarket::RunPriceStep(TPriceStep step)
{
    switch (step) {
    case psPriceHistory:
        UpdateMarketPriceHistory(*this);
        break;
    case psSimulation:
        if (InSimulation()) {
            UpdateSimulatedMarket(*this);
            UpdateSimulatedTradedVolume(*this);
        }
        break;
    case psInplayCheck:
        CheckInplayStatus();
        break;
    case psRules:
        ProcessRules(true);
        break;
    case psSingleStopLosses:
        // A market changing mode fires its orders once it has changed.
        if (!InChangeSimMode())
            ProcessPendingSingleStopLosses();
        break;
    case psTrailingStopLosses:
        UpdateTrailingStopLosses();
        break;
    case psPairStopLosses:
        if (!InChangeSimMode())
            ProcessTradingPairStopLosses();
        break;
    case psSuspendedCheck:
        CheckSuspendedStatus();
        break;
    }
}

// ---------------------------------------------------------------------------
// Market-state checks

void TAutoMarket::CheckInplayStatus()
{
    const TDateTime now = Clock().Now();
    std::lock_guard lock(FStateCheckLock);
    bool inplay = FLastInplayBeepStatus;
    try {
        TDateTime startTime = 0;
        {
            auto info = MarketInfo().ReadLocked();
            inplay = info->InplayDelay() > 0;
            startTime = info->MarketStartTime();
        }
        if (FLastInplayStatusValid.load() && inplay && !FLastInplayBeepStatus) {
            try {
                // The off lies between the previous check and this one: a
                // recent check is close enough; after a long gap the
                // previous check is the latest moment it was seen waiting.
                const bool recent = ElapsedMs(FLastInplayStatusTime, now) <= InplayStampWindowMs;
                const bool noSession = !BFAPI();
                auto info = MarketInfo().WriteLocked();
                if (noSession || recent)
                    info->SetActualStartTime(now);
                else if (startTime < FLastInplayStatusTime)
                    info->SetActualStartTime(FLastInplayStatusTime);
            } catch (...) {
            }
            NotifySoundAlert(saInplay);
            RemoveBESEvent();
        }
    } catch (...) {
    }
    FLastInplayBeepStatus = inplay;
    FLastInplayStatusValid.store(true);
    FLastInplayStatusTime = now;
}

void TAutoMarket::CheckSuspendedStatus()
{
    const TDateTime now = Clock().Now();
    std::lock_guard lock(FStateCheckLock);
    bool inplay = FLastSuspendedBeepInplayStatus;
    bool suspended = FLastSuspendedBeepSuspendedStatus;
    try {
        {
            auto info = MarketInfo().ReadLocked();
            inplay = info->InplayDelay() > 0;
            suspended = info->MarketStatus() == SuspendedStatus;
        }
        // Only a market in play at both checks: one suspended before the off
        // is no news.
        if (FLastSuspendedStatusValid.load() && inplay && FLastSuspendedBeepInplayStatus && suspended
            && !FLastSuspendedBeepSuspendedStatus)
            NotifySoundAlert(saSuspended);
    } catch (...) {
    }
    FLastSuspendedBeepInplayStatus = inplay;
    FLastSuspendedBeepSuspendedStatus = suspended;
    FLastSuspendedStatusValid.store(true);
    FLastSuspendedStatusTime = now;
}

void TAutoMarket::CheckMatchedBets()
{
    std::lock_guard lock(FBALock);
    const bool simulation = InSimulation();
    // Switching between simulation and live trading brings other bets, not
    // news.
    if (simulation != FPrevMBetsSimMode)
        FPrevMBetsValid.store(false);
    std::unique_ptr<TSingleBets> matched = CopySingleBets(MatchedBets());
    if (FPrevMBetsValid.load() && FPrevMBets) {
        bool fully = false;
        bool partly = false;
        try {
            const std::unique_ptr<TSingleBets> unmatched = CopySingleBets(UnmatchedBets());
            QSet<QString> unmatchedIds;
            for (const auto& bet : *unmatched)
                unmatchedIds.insert(bet->BetRefId());
            // The portions seen before, each to be matched once.
            QMultiHash<QString, QString> previous;
            for (const auto& bet : *FPrevMBets)
                previous.insert(bet->BetRefId(), bet->MatchId());
            for (const auto& bet : *matched) {
                const auto found = previous.find(bet->BetRefId(), bet->MatchId());
                if (found != previous.end()) {
                    previous.erase(found);
                    continue;
                }
                (unmatchedIds.contains(bet->BetRefId()) ? partly : fully) = true;
            }
        } catch (...) {
        }
        if (fully)
            NotifySoundAlert(saBetIsFullyMatched);
        else if (partly)
            NotifySoundAlert(saBetIsPartiallyMatched);
    }
    FPrevMBets = std::move(matched);
    FPrevMBetsValid.store(true);
    FPrevMBetsTime = Clock().Now();
    FPrevMBetsSimMode = simulation;
}

void TAutoMarket::ResetAlerts()
{
    FPrevMBetsValid.store(false);
    FLastInplayStatusValid.store(false);
    FLastSuspendedStatusValid.store(false);
}

// ---------------------------------------------------------------------------
// Alerts

bool TAutoMarket::NotifySoundAlert(TSoundAlert Alert)
{
    if (Alert != saBetIsFullyMatched) {
        QString key;
        qint64 windowMs = InplayAlertWindowMs;
        switch (Alert) {
        case saPrestart: {
            const TDateTimeParts start = DecodeDateTime(MarketInfo().ReadLocked()->MarketStartTime());
            key = QString::asprintf("%02d%02d%02d%02d%02d%04dPS", start.Second, start.Minute, start.Hour,
                                    start.Day, start.Month, start.Year);
            windowMs = PrestartAlertWindowMs;
            break;
        }
        case saBetIsPartiallyMatched:
            key = QString::number(MarketId()) + QLatin1String("PM");
            windowMs = PartialAlertWindowMs;
            break;
        case saInplay:
        case saSuspended:
            key = QString::number(MarketInfo().ReadLocked()->EventId())
                + QLatin1String(Alert == saInplay ? "IP" : "SD");
            break;
        case saBetIsFullyMatched:
            break;
        }
        const TDateTime now = Clock().Now();
        TSoundAlertTimes& times = SoundAlertTimes();
        std::lock_guard lock(times.Lock);
        for (auto it = times.Times.begin(); it != times.Times.end();) {
            if (ElapsedMs(it.value(), now) > AlertKeyLifeMs)
                it = times.Times.erase(it);
            else
                ++it;
        }
        const auto found = times.Times.find(key);
        if (found != times.Times.end() && ElapsedMs(found.value(), now) <= windowMs)
            return false;
        times.Times.insert(key, now);
    }
    try {
        QueueOnMainThread([Alert] {
            if (SoundAlertOptionOn(Alert))
                QueueSoundAlert(Alert);
        });
    } catch (const Exception&) {
        // Without an application there is nobody to hear it.
    }
    return true;
}

// ---------------------------------------------------------------------------
// The before-start alert

void TAutoMarket::ValidateBESEvent()
{
    std::weak_ptr<TAutoMarket> weak = Self();
    try {
        QueueOnMainThread([weak] {
            if (const auto market = weak.lock())
                market->DoValidateBESEvent();
        });
    } catch (const Exception&) {
        // Without an application no alert can be scheduled.
    }
}

void TAutoMarket::DoValidateBESEvent()
{
    const TOptions& options = AppOptions();
    if (options.PlaySoundBeforeEventStart() && Initialized()) {
        TDateTime startTime = 0;
        bool inplay = false;
        {
            auto info = MarketInfo().ReadLocked();
            startTime = info->MarketStartTime();
            inplay = info->InplayDelay() > 0;
        }
        if (!inplay) {
            const TDateTime alertTime =
                startTime - DurationToDateTime(options.BeforeTimeValue(), options.BeforeTimeKind());
            const TDateTime now = Clock().Now();
            const qint64 untilMs = ElapsedMs(now, alertTime);
            if (untilMs >= -BESGraceMs) {
                const int intervalMs =
                    static_cast<int>(std::clamp<qint64>(untilMs, 0, std::numeric_limits<int>::max()));
                FBESAlertTime = alertTime;
                if (FBESEvent) {
                    FBESEvent->stop();
                    FBESEvent->start(intervalMs);
                    return;
                }
                auto timer = std::make_unique<QTimer>();
                timer->setSingleShot(true);
                QTimer* sender = timer.get();
                // The timer holds the market weakly: one that has gone is not
                // alerted, and its destruction frees the timer.
                std::weak_ptr<TAutoMarket> weak = Self();
                QObject::connect(sender, &QTimer::timeout, sender, [weak, sender] {
                    if (const auto market = weak.lock())
                        Guarded([&] { market->BESEventExecute(sender); });
                });
                FBESEvent = timer.release();
                FBESEvent->start(intervalMs);
                return;
            }
        }
    }
    FreeBESEventNow();
}

void TAutoMarket::BESEventExecute(QTimer* Sender)
{
    NotifySoundAlert(saPrestart);
    if (Sender && Sender == FBESEvent)
        FreeBESEventNow();
}

void TAutoMarket::FreeBESEventNow()
{
    FBESAlertTime = 0;
    if (QTimer* timer = std::exchange(FBESEvent, nullptr)) {
        timer->stop();
        // Possibly called from the timer's own signal.
        timer->deleteLater();
    }
}

void TAutoMarket::RemoveBESEvent()
{
    std::weak_ptr<TAutoMarket> weak = Self();
    try {
        QueueOnMainThread([weak] {
            if (const auto market = weak.lock())
                market->FreeBESEventNow();
        });
    } catch (const Exception&) {
        // Without an application there is no timer.
    }
}

// ---------------------------------------------------------------------------
// Start-time changes

void TAutoMarket::HandleStartTimeChange(TDateTime aNewStartTime, TDateTime aOldStartTime)
{
    qint32 eventTypeId = 0;
    qint32 eventId = 0;
    QString displayName;
    {
        auto info = MarketInfo().ReadLocked();
        eventTypeId = info->EventTypeId();
        eventId = info->EventId();
        displayName = BuildEventDisplayName(*info);
    }
    // Races are keyed by their start time: the event's variables follow it.
    if (IsRacingEventType(eventTypeId)) {
        const QString oldKey = BuildEventContextKey(eventTypeId, eventId, aOldStartTime);
        const QString newKey = BuildEventContextKey(eventTypeId, eventId, aNewStartTime);
        if (oldKey != newKey) {
            TAppVarStore& store = AppVarStore();
            store.EventScopes().UpdateContextKey(oldKey, newKey, aNewStartTime, displayName);
            store.MarketScopes().UpdateParentKeys(oldKey, newKey);
        }
    }
    if (Initialized())
        ValidateBESEvent();
}
