/*
 * Keeps the list of open markets, the active market and the one current manager shared by the
 * program. A second list of ids runs parallel to the markets, so a lookup can search ids without
 * asking each market. Changes are made under the list lock and announced after that scope ends,
 * through DoChanged and then the added or removed handler. LockMarkets hands the list itself to
 * the caller, and the ids are rebuilt when the last hold ends.
 */
#include <market/market_manager.h>

#include <market/read_only_market.h>
#include <model/market_info.h>

#include <algorithm>
#include <utility>

// The caller gets its own reference, which keeps the market alive even if another thread replaces
// the value straight after.
std::shared_ptr<TReadOnlyMarket> TIdThreadSafePointer::Value() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FValue;
}

void TIdThreadSafePointer::SetValue(std::shared_ptr<TReadOnlyMarket> value)
{
    std::shared_ptr<TReadOnlyMarket> previous;
    {
        std::lock_guard<std::mutex> guard(FLock);
        previous = std::exchange(FValue, std::move(value));
    }
    // The last reference to the previous market may go here: outside the lock.
}

TCustomMarketManager::TCustomMarketManager() = default;

TCustomMarketManager::~TCustomMarketManager() = default;

// Setting the same market again announces nothing. The market is not required to be in the list,
// and null means no active market.
void TCustomMarketManager::SetActiveMarket(const std::shared_ptr<TReadOnlyMarket>& value)
{
    if (FActiveMarket.Value() == value)
        return;
    FActiveMarket.SetValue(value);
    DoChanged();
}

void TCustomMarketManager::ClearMarkets()
{
    // Holds the markets until the function returns, so their references are released outside the
    // lock and after the change is announced.
    std::vector<std::shared_ptr<TReadOnlyMarket>> dropped;
    {
        std::lock_guard guard(FMarketsLock);
        dropped.swap(FMarkets);
        FMarketKeys.clear();
    }
    FActiveMarket.SetValue(nullptr);
    DoChanged();
}

// Duplicates are judged by object, not by ids. Adding a market already listed leaves the list
// alone but is still announced.
void TCustomMarketManager::AddMarket(const std::shared_ptr<TReadOnlyMarket>& market)
{
    if (!market)
        return;
    {
        std::lock_guard guard(FMarketsLock);
        if (std::find(FMarkets.begin(), FMarkets.end(), market) == FMarkets.end()) {
            // The two lists stay in step even when growing one fails.
            FMarketKeys.push_back(MarketKey(market->ExchangeId(), market->MarketId()));
            try {
                FMarkets.push_back(market);
            } catch (...) {
                FMarketKeys.pop_back();
                throw;
            }
        }
    }
    DoChanged();
    if (FOnMarketAdded)
        FOnMarketAdded(this, market);
}

void TCustomMarketManager::RemoveMarket(const std::shared_ptr<TReadOnlyMarket>& market)
{
    if (!market)
        return;
    {
        std::lock_guard guard(FMarketsLock);
        // The position found also selects the id: the third market, offset 2, owns id 2. The id
        // therefore goes first, while the iterator is still valid.
        const auto it = std::find(FMarkets.begin(), FMarkets.end(), market);
        if (it != FMarkets.end()) {
            // Within a hold the ids are made again at its end.
            if (FOpenHolds == 0)
                FMarketKeys.erase(FMarketKeys.begin() + (it - FMarkets.begin()));
            FMarkets.erase(it);
        }
    }
    // A removed market must not stay active; this is cleared before the handlers run.
    if (FActiveMarket.Value() == market)
        FActiveMarket.SetValue(nullptr);
    DoChanged();
    if (FOnMarketRemoved)
        FOnMarketRemoved(this, market);
}

void TCustomMarketManager::BeginUpdate()
{
    FUpdateCnt.fetch_add(1);
}

// Calls nest: after two BeginUpdate calls the first EndUpdate leaves the count at 1 and stays
// silent, the second reaches 0 and calls Changed. The added and removed handlers are not held back
// by the count.
void TCustomMarketManager::EndUpdate()
{
    FUpdateCnt.fetch_sub(1);
    DoChanged();
}

bool TCustomMarketManager::InRefreshList(const std::shared_ptr<TReadOnlyMarket>& market) const
{
    std::lock_guard guard(FMarketsLock);
    return std::find(FMarkets.begin(), FMarkets.end(), market) != FMarkets.end();
}

// The reference is valid for use until the matching UnlockMarkets, which must come from the same
// thread. Until then the ids may lag behind the caller's edits.
std::vector<std::shared_ptr<TReadOnlyMarket>>& TCustomMarketManager::LockMarkets()
{
    FMarketsLock.lock();
    ++FOpenHolds;
    return FMarkets;
}

void TCustomMarketManager::UnlockMarkets()
{
    // Rebuilt while the lock is still held, so other threads never see ids that do not fit the
    // list. An inner hold, 2 down to 1, leaves this to the outer one.
    if (--FOpenHolds == 0)
        RebuildMarketKeys();
    FMarketsLock.unlock();
}

// Needs the list lock, and each entry is dereferenced, so a caller of LockMarkets must leave no
// null behind.
void TCustomMarketManager::RebuildMarketKeys()
{
    FMarketKeys.clear();
    FMarketKeys.reserve(FMarkets.size());
    for (const auto& market : FMarkets)
        FMarketKeys.push_back(MarketKey(market->ExchangeId(), market->MarketId()));
}

std::shared_ptr<TReadOnlyMarket> TCustomMarketManager::FindMarket(qint32 exchangeId,
                                                                  qint32 marketId) const
{
    std::lock_guard guard(FMarketsLock);
    // The lock is kept for the length of a hold, so a count above 0 here means this very thread
    // has the hold. Its edits may have outrun the ids, so the markets themselves are asked.
    if (FOpenHolds > 0) {
        for (const auto& market : FMarkets)
            if (market->ExchangeId() == exchangeId && market->MarketId() == marketId)
                return market;
        return nullptr;
    }
    const auto found
        = std::find(FMarketKeys.begin(), FMarketKeys.end(), MarketKey(exchangeId, marketId));
    if (found == FMarketKeys.end())
        return nullptr;
    // Relies on both lists having the same order and length.
    return FMarkets[static_cast<std::size_t>(found - FMarketKeys.begin())];
}

// The active market lowers the count only if it is listed: of three markets, 2 remain when it is
// among them and 3 when it is not.
int TCustomMarketManager::GetMarketCount(bool excludeActive) const
{
    const std::shared_ptr<TReadOnlyMarket> active = FActiveMarket.Value();
    std::lock_guard guard(FMarketsLock);
    int count = static_cast<int>(FMarkets.size());
    if (excludeActive && active &&
        std::find(FMarkets.begin(), FMarkets.end(), active) != FMarkets.end())
        --count;
    return count;
}

void TCustomMarketManager::Changed() {}

void TCustomMarketManager::DoChanged()
{
    if (FUpdateCnt.load() == 0)
        Changed();
}

namespace {

struct TCurrentManager {
    std::mutex Lock;
    std::shared_ptr<TCustomMarketManager> Manager;
};

TCurrentManager& CurrentManager()
{
    // Created on first use, and the language makes that initialisation thread-safe, so it works
    // however early it is called.
    static TCurrentManager current;
    return current;
}

} // namespace

std::shared_ptr<TCustomMarketManager> CurrentMarketManager()
{
    TCurrentManager& current = CurrentManager();
    std::lock_guard<std::mutex> guard(current.Lock);
    return current.Manager;
}

void SetCurrentMarketManager(std::shared_ptr<TCustomMarketManager> manager)
{
    TCurrentManager& current = CurrentManager();
    {
        std::lock_guard<std::mutex> guard(current.Lock);
        // After the swap the parameter holds the previous manager; passing null leaves no current
        // one.
        current.Manager.swap(manager);
    }
    // The previous manager may be freed here: outside the lock.
}
