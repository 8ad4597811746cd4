// The automated market's fill-or-kill bets: each is recorded with its kill
// time when its place request completes; a timer on the user-interface
// thread checks the records every 250 ms while there are any and cancels the
// bets still unmatched at their time; bets refreshes forget the records of
// bets that were matched or have gone.

#include <automation/auto_market.h>
#include <automation/auto_market_steps.h>

#include <model/events.h>
#include <model/exception.h>
#include <model/main_thread_notify.h>

#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

// A bet missing from both lists for more bets refreshes than this in a row
// has gone.
constexpr qint32 MaxMissingRefreshes = 10;

} // namespace

void TAutoMarket::AddFoKBet(const QString& ABetRef, qint32 FoKTime, bool StartTimer, TDateTime APlacedTime)
{
    auto entry = std::make_unique<TFillOrKillBetInfo>();
    entry->MarketId = MarketId();
    entry->ExchangeId = ExchangeId();
    entry->BetRef = ABetRef;
    entry->PlacedDT = APlacedTime;
    entry->KillTime = APlacedTime + FoKTime * OneSecond;
    {
        std::lock_guard<std::mutex> lock(FFoKLock);
        FFillOrKillBets.push_back(std::move(entry));
    }
    if (StartTimer)
        AddFoKTimer();
}

void TAutoMarket::AddFoKBets(const QString& ATransRes, qint32 FoKTime, TDateTime APlacedTime)
{
    bool added = false;
    for (const QString& line : SplitRecordLines(ATransRes)) {
        TPlaceReport report;
        if (!TryDecodePlaceReport(line, report))
            continue;
        AddFoKBet(report.BetId, FoKTime, false, APlacedTime);
        added = true;
    }
    // Whichever line decoded, its bet must be killed in time.
    if (added)
        AddFoKTimer();
}

bool TAutoMarket::GetTimeToKill(const QString& ABetRef, TDateTime& ATimeToKill) const
{
    const TDateTime now = Clock().Now();
    std::lock_guard<std::mutex> lock(FFoKLock);
    for (const auto& entry : FFillOrKillBets) {
        if (entry->BetRef == ABetRef) {
            ATimeToKill = entry->KillTime - now;
            return true;
        }
    }
    return false;
}

bool TAutoMarket::HasFoKBets() const
{
    std::lock_guard<std::mutex> lock(FFoKLock);
    return !FFillOrKillBets.empty();
}

void TAutoMarket::AddFoKTimer()
{
    std::weak_ptr<TAutoMarket> weak = Self();
    try {
        QueueOnMainThread([weak] {
            const auto market = weak.lock();
            if (!market || market->FFoKEvent)
                return;
            auto timer = std::make_unique<QTimer>();
            timer->setSingleShot(true);
            timer->setInterval(FoKCheckIntervalMs);
            // The timer holds the market weakly: a market that has gone is
            // not checked, and its timer is freed by its destruction.
            QObject::connect(timer.get(), &QTimer::timeout, timer.get(), [weak] {
                if (const auto owner = weak.lock())
                    owner->FoKTimerExecute();
            });
            market->FFoKEvent = timer.release();
            market->FFoKEvent->start();
        });
    } catch (const Exception& e) {
        qWarning("Market %s: the fill-or-kill checks cannot start: %s", qPrintable(MarketIdText()),
                 qPrintable(e.Message()));
    }
}

void TAutoMarket::FreeFoKEvent()
{
    FreeTimerQueued(std::exchange(FFoKEvent, nullptr));
}

void TAutoMarket::FreeTimerQueued(QTimer* timer)
{
    if (!timer)
        return;
    // A timer belongs to the user-interface thread: it is freed there, after
    // whatever it is doing now, and nobody waits for it (a market freed on a
    // worker that the user-interface thread waits for would deadlock).
    try {
        QueueOnMainThread([timer] { delete timer; });
    } catch (const Exception&) {
        // Without an application no event loop runs the timer any more.
        delete timer;
    }
}

void TAutoMarket::FoKTimerExecute()
{
    Guarded([this] { CheckFillOrKill(); });
    QTimer* timer = FFoKEvent;
    if (!timer)
        return;
    if (HasFoKBets()) {
        timer->start(FoKCheckIntervalMs);
        return;
    }
    FFoKEvent = nullptr;
    // Possibly called from the timer's own signal.
    timer->deleteLater();
}

void TAutoMarket::CheckFillOrKill()
{
    if (!HasFoKBets())
        return;
    const std::unique_ptr<TSingleBets> unmatched = CopySingleBets(UnmatchedBets());
    const TBetIndex unmatchedIndex(*unmatched);
    {
        std::lock_guard<std::mutex> lock(FFoKLock);
        const TDateTime now = Clock().Now();
        // A bet no longer unmatched after its time was matched or cancelled;
        // one that no read begun after its placing has looked for may simply
        // not be listed yet, and must still be killed.
        const TDateTime readStart = BetsReadStart();
        std::erase_if(FFillOrKillBets, [&](const auto& entry) {
            return !unmatchedIndex.Contains(entry->BetRef) && entry->KillTime < now && readStart > entry->PlacedDT;
        });
        if (FFillOrKillBets.empty())
            return;
    }
    if (MarketInfo().ReadLocked()->MarketStatus() != QStringLiteral("OPEN"))
        return;
    QStringList records;
    for (const auto& bet : *unmatched) {
        const QString& betRef = bet->BetRefId();
        TDateTime timeToKill = 0;
        if (betRef.isEmpty() || !GetTimeToKill(betRef, timeToKill) || timeToKill > 0 || IsFoKCancelInProcess(betRef))
            continue;
        records.append(EncodeCancelInstruction(betRef, bet->ContenderId(), bet->BidType(), bet->Handicap(),
                                               bet->Odds(), bet->Stake(), 0));
    }
    if (!records.isEmpty())
        AsyncCancelFoKBets(JoinRecordLines(records), [] { return NewEventLogEntry(eiSystem, QString()); });
}

void TAutoMarket::DoCancelFoKBetsCompleted(const IRequestPtr& Sender, const Exception* Ex)
{
    // A failed cancel is not shown: the bet is cancelled again at a later
    // check while it is still unmatched.
    const auto request = std::dynamic_pointer_cast<ITransReq>(Sender);
    if (!Ex && request) {
        const QString transRes = request->TransRes();
        ApplyCancelledBets(transRes, false);
        for (const QString& line : SplitRecordLines(transRes)) {
            TCancelReport report;
            if (!TryDecodeCancelReport(line, report) || !report.Success)
                continue;
            std::lock_guard<std::mutex> lock(FFoKLock);
            const auto found = std::find_if(FFillOrKillBets.begin(), FFillOrKillBets.end(),
                                            [&](const auto& entry) { return entry->BetRef == report.BetId; });
            if (found != FFillOrKillBets.end())
                FFillOrKillBets.erase(found);
        }
        NotifyRefreshPendingBets();
    }
    RefreshBetsQuietly();
}

void TAutoMarket::MaintainFoKBets()
{
    if (!HasFoKBets())
        return;
    const TBetsSnapshot bets(MatchedBets(), UnmatchedBets());
    std::lock_guard<std::mutex> lock(FFoKLock);
    for (auto i = static_cast<std::ptrdiff_t>(FFillOrKillBets.size()) - 1; i >= 0; --i) {
        TFillOrKillBetInfo& entry = *FFillOrKillBets[static_cast<std::size_t>(i)];
        const bool matched = bets.Matched.Contains(entry.BetRef);
        const bool unmatched = bets.Unmatched.Contains(entry.BetRef);
        bool drop = false;
        if (matched && !unmatched)
            drop = true;
        else if (!matched && !unmatched)
            drop = entry.CancelCount++ >= MaxMissingRefreshes;
        if (drop)
            FFillOrKillBets.erase(FFillOrKillBets.begin() + i);
    }
}
