/*
 * Runs the market's automated strategy and swaps it for another while the market stays live.
 * FStrategyLock covers both: a rules pass holds it for reading until the strategy is done, so a
 * swap, which holds it for writing, waits for the pass to end. A replaced strategy is freed in the
 * background and stays listed in FStrategiesInRelease until its release reports back. After a swap
 * the whole-ladder hold and the strategy manager's list are brought in line, once the write lock
 * is gone.
 */
#include <automation/auto_market.h>

#include <automation/auto_strategy.h>
#include <automation/object_release.h>
#include <automation/strat_man.h>

#include <model/clock.h>
#include <model/exception.h>

#include <algorithm>
#include <cmath>

void TAutoMarket::ProcessRules(bool Forced)
{
    // While the market changes mode its strategy waits: its bets would go in
    // a mode the trader left.
    if (!Initialized() || InChangeSimMode())
        return;
    TReadLockGuard guard(FStrategyLock);
    // A market without a strategy (most watched markets) reads no clock: the
    // pass runs on every price change.
    if (!FAutoStrategy)
        return;
    // A gap equal to the interval still waits. Forced skips only this test, not the ones above.
    if (!Forced && std::llround((Clock().Now() - FRulesLastCheck.load()) * MSecsPerDay) <= RulesCheckIntervalMs)
        return;
    // The destructor stamps the time when the pass ends, even by an exception, so the interval
    // runs from the end of one pass to the start of the next.
    struct TStamp {
        std::atomic<TDateTime>& LastCheck;
        ~TStamp() { LastCheck.store(Clock().Now()); }
    } stamp{FRulesLastCheck};
    FAutoStrategy->Process();
}

void TAutoMarket::SetAutoStrategy(const std::shared_ptr<TAutoStrategy>& Value)
{
    bool changed = false;
    {
        TWriteLockGuard guard(FStrategyLock);
        if (Value != FAutoStrategy) {
            if (FAutoStrategy) {
                const void* key = FAutoStrategy.get();
                {
                    // Listed before the release starts, since the callback may run at once and
                    // must find the key to erase.
                    std::lock_guard lock(FReleaseLock);
                    FStrategiesInRelease.push_back(key);
                }
                const std::weak_ptr<TAutoMarket> weak = Self();
                std::shared_ptr<void> old = std::move(FAutoStrategy);
                try {
                    FreeObjectInBackground(old, [weak](const void* obj, const Exception* error) {
                        if (const auto market = weak.lock())
                            market->StrategyReleased(obj, error);
                    });
                } catch (...) {
                    // Nothing changes: the market keeps running its strategy.
                    FAutoStrategy = std::static_pointer_cast<TAutoStrategy>(old);
                    StrategyReleased(key, nullptr);
                    throw;
                }
            }
            FAutoStrategy = Value;
            if (Value)
                Value->SetMarket(SharedSelf());
            changed = true;
        }
    }
    if (!changed)
        return;
    {
        // As the strategy now is, whichever of two calls at once set it last.
        std::lock_guard lock(FStrategyLaddersLock);
        bool running = false;
        {
            TReadLockGuard guard(FStrategyLock);
            running = FAutoStrategy != nullptr;
        }
        if (!running)
            FStrategyLadders.Release();
        else if (!FStrategyLadders.Held())
            FStrategyLadders = HoldWholeLadders();
    }
    if (Value)
        StratMan().AddMarket(Self());
    else
        StratMan().RemoveMarket(Self());
}

void TAutoMarket::StrategyReleased(const void* obj, const Exception* error)
{
    if (error)
        qWarning("Market %s: a replaced strategy was not released: %s", qPrintable(MarketIdText()),
            qPrintable(error->Message()));
    std::lock_guard lock(FReleaseLock);
    // The pointer is only compared, never dereferenced: the object may already be gone.
    const auto found = std::find(FStrategiesInRelease.begin(), FStrategiesInRelease.end(), obj);
    if (found != FStrategiesInRelease.end())
        FStrategiesInRelease.erase(found);
}

int TAutoMarket::StrategiesInReleaseCount() const
{
    std::lock_guard lock(FReleaseLock);
    return static_cast<int>(FStrategiesInRelease.size());
}
