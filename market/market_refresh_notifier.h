#pragma once

#include <model/events.h>
#include <model/market_notifier.h>

#include <memory>

class TReadOnlyMarket;

// A one-shot listener that reports the end of the next price refresh of a
// market (standard, hybrid or complete, successful or not). It stops
// listening before it fires, so it fires once; it does not free itself: the
// handler may free it (the market view's refresh command creates one, starts
// the refresh and frees the notifier in its handler).
class TMarketRefreshNotifier : public TMarketListener {
public:
    // Raises Exception "Market is nil." without a market; otherwise listens
    // to it from now on.
    explicit TMarketRefreshNotifier(const std::shared_ptr<TReadOnlyMarket>& AMarket);
    // Stops listening when it has not fired yet.
    ~TMarketRefreshNotifier() override;

    const TNotifyEvent& OnMarketRefreshCompleted() const { return FOnMarketRefreshCompleted; }
    void SetOnMarketRefreshCompleted(TNotifyEvent value) { FOnMarketRefreshCompleted = std::move(value); }

    void HandleRefreshMarketPricesStandard(TBaseMarketNotifier* sender, const Exception* error) override;
    void HandleRefreshMarketPricesHybrid(TBaseMarketNotifier* sender, const Exception* error) override;
    void HandleRefreshMarketPricesComplete(TBaseMarketNotifier* sender, const Exception* error) override;

private:
    void RefreshCompleted();
    void StopListening() noexcept;

    std::weak_ptr<TReadOnlyMarket> FMarket;
    TNotifyEvent FOnMarketRefreshCompleted;
};
