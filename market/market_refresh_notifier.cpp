/*
 * Registers with a market on construction and turns whichever of the three price-refresh callbacks
 * comes first into one completion event. The three handlers share a path that unregisters before
 * it calls the owner's handler. The market is held only weakly, so a pending notifier does not
 * keep it alive.
 */
#include <market/market_refresh_notifier.h>

#include <market/read_only_market.h>

#include <model/exception.h>

TMarketRefreshNotifier::TMarketRefreshNotifier(const std::shared_ptr<TReadOnlyMarket>& AMarket)
{
    if (!AMarket)
        throw Exception(QStringLiteral("Market is nil."));
    FMarket = AMarket;
    AMarket->AddListener(this);
}

TMarketRefreshNotifier::~TMarketRefreshNotifier()
{
    StopListening();
}

void TMarketRefreshNotifier::StopListening() noexcept
{
    try {
        if (const std::shared_ptr<TReadOnlyMarket> market = FMarket.lock())
            market->RemoveListener(this);
    } catch (...) {
        // Whatever the market answers, this listener is done with it.
    }
    // Makes a second call do nothing, which happens when the destructor runs after a refresh has
    // been reported.
    FMarket.reset();
}

void TMarketRefreshNotifier::HandleRefreshMarketPricesStandard(TBaseMarketNotifier*, const Exception*)
{
    RefreshCompleted();
}

void TMarketRefreshNotifier::HandleRefreshMarketPricesHybrid(TBaseMarketNotifier*, const Exception*)
{
    RefreshCompleted();
}

void TMarketRefreshNotifier::HandleRefreshMarketPricesComplete(TBaseMarketNotifier*, const Exception*)
{
    RefreshCompleted();
}

void TMarketRefreshNotifier::RefreshCompleted()
{
    StopListening();
    // The handler may free this notifier: nothing of it is touched after the call.
    const TNotifyEvent handler = FOnMarketRefreshCompleted;
    if (handler)
        handler(this);
}
