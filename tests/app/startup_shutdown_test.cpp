/*
 * Puts a market and a listener on the watch list, shuts down, and checks that both were let go and
 * that the strategies stopped. The test keeps only a weak pointer to the market and drops its
 * shared one first, so that the pointer expires when the list releases its own.
 */
#include <app/startup.h>
#include <automation/strat_man.h>
#include <automation/strategy_list.h>
#include <market/market_watch_list.h>
#include <market/transaction_market.h>
#include <model/main_thread_notify.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

class TWatchedMarket final : public TTransactionMarket {
public:
    using TTransactionMarket::TTransactionMarket;

protected:
    void HandleMarketStartTimeChange(TDateTime, TDateTime) override {}
};

} // namespace

TEST(Shutdown, TheWatchListLetsGoOfItsMarketsAndListeners)
{
    // The shutdown closes the worker threads; the tests after this one in
    // the same process need them.
    struct TReopenWorkers {
        ~TReopenWorkers() { ReopenWorkerThreads(); }
    } reopen;
    ApplyStartupRules();
    auto market = std::make_shared<TWatchedMarket>(1, 250000001);
    const std::weak_ptr<TReadOnlyMarket> watched = market;
    AddMarketToMWL(market, eiUser);
    market.reset();
    int told = 0;
    AddMWLListener()->SetOnChanged([&told](TObject*) { ++told; });
    ASSERT_FALSE(watched.expired());
    EXPECT_TRUE(StratMan().Running());
    ASSERT_NE(StrategyList(), nullptr);

    ApplyShutdownRules();
    EXPECT_FALSE(StratMan().Running());
    EXPECT_EQ(StrategyList(), nullptr);
    EXPECT_TRUE(watched.expired());
    EXPECT_EQ(GetMWLMarketCount(), 0);
    // Sent by hand after the shutdown: the count stays 0 only if the listener is gone.
    NotifyMWLListeners();
    EXPECT_EQ(told, 0);
}
