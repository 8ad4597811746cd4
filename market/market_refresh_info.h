#pragma once

#include <model/trading_types.h>

#include <QList>

#include <memory>
#include <mutex>

class TReadOnlyMarket;

// How the polling market manager refreshes one market: whether it is the
// market of the active view, how deep its best prices go and which kind of
// price refresh it asks for. The views keep these records; the manager reads a
// copy of them.
struct TMarketRefreshInfo {
    std::weak_ptr<TReadOnlyMarket> Market;
    int CurrentView = 0;
    int BestPricesDepth = 0;
    TPriceDisplay RefreshPricesMode = pdStandard;
};

// The program-wide locked list of refresh records, one per market.
class TMarketRefreshInfoList {
public:
    // Sets the market's record, adding it when the market has none.
    void SetInfo(const std::shared_ptr<TReadOnlyMarket>& market, int currentView,
                 int bestPricesDepth, TPriceDisplay refreshPricesMode);
    // Removes the market's record; false when it had none.
    bool Remove(const TReadOnlyMarket* market);
    // A copy of the record of the market; false when it has none.
    bool Find(const TReadOnlyMarket* market, TMarketRefreshInfo& info) const;
    // A copy of every record whose market still exists; records of markets
    // that are gone are dropped on the way.
    QList<TMarketRefreshInfo> Copy();
    int Count() const;
    void Clear();

private:
    mutable std::mutex FLock;
    QList<TMarketRefreshInfo> FItems;
};

TMarketRefreshInfoList& MarketRefreshInfoList();
