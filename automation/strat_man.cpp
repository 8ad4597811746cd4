/*
 * Runs the strategy passes of registered markets on one background thread. Execute repeats
 * ProcessNext, which asks PickMarket for the market whose last pass is oldest, runs its rules and
 * stamps the time. FLock guards the market list and the check times together; it is free while
 * rules run, so markets can be added or removed meanwhile. Stop sets FTerminated, wakes the thread
 * and joins it, which must happen before the object goes.
 */
#include <automation/strat_man.h>

#include <automation/auto_market.h>
#include <automation/rule_processing.h>

#include <model/clock.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

// Markets compare by identity, also once they have gone.
bool SameMarket(const std::weak_ptr<TAutoMarket>& a, const std::weak_ptr<TAutoMarket>& b)
{
    // Neither owner sorting before the other means one shared control block. A weak pointer keeps
    // that block after expiry, so a new market at a reused address does not match.
    return !a.owner_before(b) && !b.owner_before(a);
}

} // namespace

TStratMan::TStratMan(bool createSuspended)
{
    if (!createSuspended)
        Start();
}

TStratMan::~TStratMan()
{
    ClearMarkets();
    Stop();
}

void TStratMan::Start()
{
    if (FThread.joinable())
        return;
    // Reset before the thread exists: after an earlier Stop the flag is still true, and Execute
    // would return at once.
    FTerminated.store(false);
    FThread = std::thread([this] { Execute(); });
}

void TStratMan::Stop()
{
    if (!FThread.joinable())
        return;
    {
        // Under FWakeLock the flag cannot change between the thread's test of it and its wait,
        // where the notification would be missed.
        std::lock_guard lock(FWakeLock);
        FTerminated.store(true, std::memory_order_release);
    }
    FWake.notify_all();
    FThread.join();
}

bool TStratMan::Running() const
{
    return FThread.joinable();
}

void TStratMan::AddMarket(const std::shared_ptr<TAutoMarket>& M)
{
    if (!M)
        return;
    std::lock_guard lock(FLock);
    const std::weak_ptr<TAutoMarket> weak = M;
    if (std::none_of(FMarkets.begin(), FMarkets.end(),
            [&](const std::weak_ptr<TAutoMarket>& item) { return SameMarket(item, weak); }))
        FMarkets.push_back(weak);
}

void TStratMan::RemoveMarket(const std::shared_ptr<TAutoMarket>& M)
{
    std::lock_guard lock(FLock);
    const std::weak_ptr<TAutoMarket> weak = M;
    // The check time stays as long as the market lives, so a market removed and added again still
    // waits out its interval.
    std::erase_if(FMarkets, [&](const std::weak_ptr<TAutoMarket>& item) { return SameMarket(item, weak); });
}

void TStratMan::ClearMarkets()
{
    std::lock_guard lock(FLock);
    FMarkets.clear();
}

bool TStratMan::HasMarket(const std::shared_ptr<TAutoMarket>& M) const
{
    std::lock_guard lock(FLock);
    const std::weak_ptr<TAutoMarket> weak = M;
    return std::any_of(FMarkets.begin(), FMarkets.end(),
        [&](const std::weak_ptr<TAutoMarket>& item) { return SameMarket(item, weak); });
}

int TStratMan::MarketCount() const
{
    std::lock_guard lock(FLock);
    return static_cast<int>(FMarkets.size());
}

void TStratMan::DropGoneMarkets()
{
    std::erase_if(FMarkets, [](const std::weak_ptr<TAutoMarket>& item) { return item.expired(); });
    std::erase_if(FCheckItems, [](const TCheckItem& item) { return item.M.expired(); });
}

TStratMan::TCheckItem* TStratMan::FindItem(const std::weak_ptr<TAutoMarket>& M)
{
    for (TCheckItem& item : FCheckItems)
        if (SameMarket(item.M, M))
            return &item;
    return nullptr;
}

TDateTime TStratMan::LastCheckTime(const std::shared_ptr<TAutoMarket>& M) const
{
    std::lock_guard lock(FLock);
    for (const TCheckItem& item : FCheckItems)
        if (SameMarket(item.M, M))
            return item.LastCheckTime;
    return 0;
}

std::shared_ptr<TAutoMarket> TStratMan::PickMarket()
{
    std::lock_guard lock(FLock);
    DropGoneMarkets();
    if (FMarkets.empty())
        return nullptr;
    std::size_t chosen = 0;
    const TCheckItem* first = FindItem(FMarkets[0]);
    TDateTime chosenTime = first ? first->LastCheckTime : 0;
    if (FMarkets.size() > 1 && chosenTime > 0) {
        // Walked to the end: the last market never processed wins.
        for (std::size_t i = 1; i < FMarkets.size(); ++i) {
            const TCheckItem* item = FindItem(FMarkets[i]);
            if (!item) {
                chosen = i;
                chosenTime = 0;
            } else if (item->LastCheckTime < chosenTime) {
                chosen = i;
                chosenTime = item->LastCheckTime;
            }
        }
    }
    // With passes ended at 10:00:00.000 and 10:00:00.300, the first market is picked at
    // 10:00:00.600, as 600 ms exceeds 500. At exactly 500 ms the answer is still none. When the
    // oldest is not due, no other market is either.
    if (std::llround((Clock().Now() - chosenTime) * MSecsPerDay) <= CheckIntervalMs)
        return nullptr;
    return FMarkets[chosen].lock();
}

bool TStratMan::ProcessNext()
{
    const std::shared_ptr<TAutoMarket> market = PickMarket();
    if (!market || FTerminated.load(std::memory_order_acquire))
        return false;
    try {
        market->ProcessRules(false);
    } catch (...) {
        // A failing strategy is tried again at its next turn.
    }
    // Taken after the pass, also after a failed one, so a failing market cannot claim every turn.
    // A pass from 0 to 200 ms makes the market due again after 700 ms.
    const TDateTime now = Clock().Now();
    std::lock_guard lock(FLock);
    if (TCheckItem* item = FindItem(market))
        item->LastCheckTime = now;
    else
        FCheckItems.push_back({market, now});
    return true;
}

void TStratMan::Execute()
{
    // A pass of this thread stops waiting for its actions once we stop.
    const TPassStopScope stopScope(FTerminated);
    while (!FTerminated.load(std::memory_order_acquire)) {
        ProcessNext();
        // Real time, not the program's clock: a stop must end the sleep at
        // once, and a test's clock must not turn this into a busy loop.
        std::unique_lock lock(FWakeLock);
        FWake.wait_for(lock, std::chrono::milliseconds(TurnSleepMs),
            [this] { return FTerminated.load(std::memory_order_acquire); });
    }
}

TStratMan& StratMan()
{
    static TStratMan instance(true);
    return instance;
}

void StartStratMan()
{
    StratMan().Start();
}

void StopStratMan()
{
    StratMan().ClearMarkets();
    StratMan().Stop();
}
