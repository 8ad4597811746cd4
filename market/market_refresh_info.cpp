/*
 * Keeps one refresh record per market in a mutex-guarded list that the whole program shares.
 * Records refer to their markets weakly, so being listed keeps no market alive. SetInfo, Remove
 * and Find scan the list for the live market; a record whose market is gone stays, and is counted,
 * until Copy or Clear drops it.
 */
#include <market/market_refresh_info.h>

#include <market/read_only_market.h>

namespace {

// A record whose market is gone matches nothing, not even a new market at the same address; nor
// does a null pointer match.
bool IsOf(const TMarketRefreshInfo& info, const TReadOnlyMarket* market)
{
    const auto held = info.Market.lock();
    return held && held.get() == market;
}

} // namespace

void TMarketRefreshInfoList::SetInfo(const std::shared_ptr<TReadOnlyMarket>& market,
                                     int currentView, int bestPricesDepth,
                                     TPriceDisplay refreshPricesMode)
{
    if (!market)
        return;
    std::lock_guard guard(FLock);
    for (TMarketRefreshInfo& info : FItems) {
        if (IsOf(info, market.get())) {
            info.CurrentView = currentView;
            info.BestPricesDepth = bestPricesDepth;
            info.RefreshPricesMode = refreshPricesMode;
            return;
        }
    }
    FItems.append({market, currentView, bestPricesDepth, refreshPricesMode});
}

bool TMarketRefreshInfoList::Remove(const TReadOnlyMarket* market)
{
    std::lock_guard guard(FLock);
    for (qsizetype i = 0; i < FItems.size(); ++i) {
        if (IsOf(FItems[i], market)) {
            FItems.removeAt(i);
            return true;
        }
    }
    return false;
}

bool TMarketRefreshInfoList::Find(const TReadOnlyMarket* market, TMarketRefreshInfo& info) const
{
    std::lock_guard guard(FLock);
    for (const TMarketRefreshInfo& item : FItems) {
        if (IsOf(item, market)) {
            info = item;
            return true;
        }
    }
    return false;
}

QList<TMarketRefreshInfo> TMarketRefreshInfoList::Copy()
{
    std::lock_guard guard(FLock);
    // A market can still go away after the copy is made, so the caller has to lock each reference
    // before using it.
    FItems.removeIf([](const TMarketRefreshInfo& info) { return info.Market.expired(); });
    return FItems;
}

int TMarketRefreshInfoList::Count() const
{
    std::lock_guard guard(FLock);
    return static_cast<int>(FItems.size());
}

void TMarketRefreshInfoList::Clear()
{
    std::lock_guard guard(FLock);
    FItems.clear();
}

TMarketRefreshInfoList& MarketRefreshInfoList()
{
    static TMarketRefreshInfoList list;
    return list;
}
