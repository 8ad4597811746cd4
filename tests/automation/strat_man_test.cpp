// The strategy scheduler's pick and turns, the market's side of running and
// assigning a strategy, and the background release of a replaced one.

#include "rule_processing_fixture.h"

#include <automation/rule_pool.h>
#include <automation/strat_man.h>

#include <model/clock.h>
#include <model/exception.h>
#include <model/main_thread_notify.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// A strategy that tells on which thread it was freed.
class TWatchedStrategy : public TAutoStrategy {
public:
    // The strategy only borrows the pointer, so the atomic has to outlive it, including a release
    // that ends on another thread.
    explicit TWatchedStrategy(std::atomic<std::thread::id>* freedOn)
        : FFreedOn(freedOn)
    {
    }
    ~TWatchedStrategy() override { FFreedOn->store(std::this_thread::get_id()); }

private:
    std::atomic<std::thread::id>* FFreedOn;
};

class StratManTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterProcessingTestClasses(); }
    void SetUp() override { RestartRulePool(); }

    static std::shared_ptr<TStrategyTestMarket> NewMarket(qint32 marketId, bool initialized = true)
    {
        auto market = std::make_shared<TStrategyTestMarket>(1, marketId);
        market->SetInitialized(initialized);
        return market;
    }

    // A strategy of one rule with a condition that counts its checks and an
    // action run in place that may run on every pass.
    static std::shared_ptr<TAutoStrategy> CountingStrategy()
    {
        auto strategy = std::make_shared<TAutoStrategy>();
        auto rule = MakeProbeRule(QStringLiteral("Count"), TProbeAction::pmReturn, true, {true});
        // The defaults would hold the action back: a rule waits 10 s unless told otherwise, while
        // these tests move the clock by fractions of a second. With no wait and a limit out of
        // reach, the number of executions follows the number of passes.
        rule->SetMaxExecCount(1000000);
        rule->SetWaitTimeSec(0);
        strategy->AddRule(rule);
        return strategy;
    }

    // The order of these members matters: ClockScope is built from Time and is destroyed before
    // it. Time moves only when a test calls Advance, so check times can be compared exactly.
    TManualClock Time{EncodeDateTime(2026, 5, 4, 13, 0, 0, 0)};
    TScopedClock ClockScope{Time};
    TScopedProbe Probe;
};

// ---- The pick ------------------------------------------------------------------------

TEST_F(StratManTest, TheMarketWhosePassLiesFurthestBackGoesFirst)
{
    {
        SCOPED_TRACE("A 2 s ago, B and C never: the last never processed");
        TStratMan scheduler(true);
        auto a = NewMarket(1), b = NewMarket(2), c = NewMarket(3);
        scheduler.AddMarket(a);
        ASSERT_TRUE(scheduler.ProcessNext());
        Time.Advance(2000);
        scheduler.AddMarket(b);
        scheduler.AddMarket(c);
        // B and C both have no check time and so go ahead of A; between the two, the turn falls to
        // C, added last.
        EXPECT_EQ(scheduler.PickMarket(), c);
    }
    {
        SCOPED_TRACE("A 1.0 s ago, B 0.7 s ago: A");
        TStratMan scheduler(true);
        auto a = NewMarket(1), b = NewMarket(2);
        scheduler.AddMarket(a);
        scheduler.AddMarket(b);
        ASSERT_TRUE(scheduler.ProcessNext());
        EXPECT_EQ(scheduler.LastCheckTime(a), Time.Now());
        // A was stamped 300 ms ago and is still inside its half second, so B is the only one due.
        Time.Advance(300);
        EXPECT_EQ(scheduler.PickMarket(), b);
        ASSERT_TRUE(scheduler.ProcessNext());
        // A ran at 0 ms and B at 300 ms. At 1000 ms both are due again, and A, 1000 ms back, goes
        // ahead of B, 700 ms back.
        Time.Advance(700);
        EXPECT_EQ(scheduler.PickMarket(), a);
    }
}

TEST_F(StratManTest, ANewMarketRunsAtOnceThenAtMostEveryHalfSecond)
{
    TStratMan scheduler(true);
    auto market = NewMarket(1);
    scheduler.AddMarket(market);
    // Adding a market a second time changes nothing; it must not get two turns.
    scheduler.AddMarket(market);
    EXPECT_EQ(scheduler.MarketCount(), 1);
    EXPECT_TRUE(scheduler.ProcessNext());
    // The gap has to be exceeded, not just reached: at 500 ms nothing is due, at 501 ms the market
    // is.
    Time.Advance(500);
    EXPECT_EQ(scheduler.PickMarket(), nullptr);
    Time.Advance(1);
    EXPECT_EQ(scheduler.PickMarket(), market);
    scheduler.RemoveMarket(market);
    EXPECT_EQ(scheduler.PickMarket(), nullptr);
}

TEST_F(StratManTest, AMarketThatGoesLeavesTheListAndItsCheckTime)
{
    TStratMan scheduler(true);
    auto market = NewMarket(1);
    scheduler.AddMarket(market);
    ASSERT_TRUE(scheduler.ProcessNext());
    // This drops the last owning reference, which works only because the scheduler does not keep
    // markets alive. A second later the market would have been due, so the null pick shows that it
    // is gone.
    market.reset();
    Time.Advance(1000);
    EXPECT_EQ(scheduler.PickMarket(), nullptr);
    EXPECT_EQ(scheduler.MarketCount(), 0);
}

TEST_F(StratManTest, AMarketNotInitialisedIsPickedAndStampedButRunsNothing)
{
    TStratMan scheduler(true);
    auto market = NewMarket(1, false);
    market->SetAutoStrategy(CountingStrategy());
    scheduler.AddMarket(market);
    EXPECT_TRUE(scheduler.ProcessNext());
    // There are two stamps: the scheduler's own, set for every turn, and the market's
    // RulesLastCheck, set by a pass over its rules. Only the first moves here, so a market that is
    // not ready still waits its half second like the others.
    EXPECT_EQ(scheduler.LastCheckTime(market), Time.Now());
    EXPECT_EQ(market->RulesLastCheck(), 0.0);
    EXPECT_EQ(Probe->Checks.load(), 0);
}

TEST_F(StratManTest, AFailingPassIsSwallowedAndStamped)
{
    TStratMan scheduler(true);
    auto market = NewMarket(1);
    auto strategy = CountingStrategy();
    // The condition raises this text when checked. Both stamps are still set, so a broken strategy
    // is not retried at once ahead of other markets.
    ProbeConditionOf(*strategy->GetRule(0), 0).FRaise = QStringLiteral("Broken");
    market->SetAutoStrategy(strategy);
    scheduler.AddMarket(market);
    EXPECT_TRUE(scheduler.ProcessNext());
    EXPECT_EQ(market->RulesLastCheck(), Time.Now());
    EXPECT_EQ(scheduler.LastCheckTime(market), Time.Now());
}

// ---- The market's passes -------------------------------------------------------------

TEST_F(StratManTest, ForcedPassesSuppressScheduledOnes)
{
    auto market = NewMarket(1);
    market->SetAutoStrategy(CountingStrategy());
    // The passes fall at 0, 300, 800 and 801 ms. The forced one at 300 ignores the half second but
    // restarts it, so the scheduled one at 800 is exactly 500 ms later and does nothing, and the
    // one at 801 runs.
    market->ProcessRules(true);
    EXPECT_EQ(Probe->Checks.load(), 1);
    EXPECT_EQ(market->RulesLastCheck(), Time.Now());
    Time.Advance(300);
    market->ProcessRules(true);
    EXPECT_EQ(Probe->Checks.load(), 2);
    Time.Advance(500);
    market->ProcessRules(false);
    EXPECT_EQ(Probe->Checks.load(), 2);
    Time.Advance(1);
    market->ProcessRules(false);
    EXPECT_EQ(Probe->Checks.load(), 3);
    EXPECT_EQ(Probe->Execs.load(), 3);
}

// ---- Assigning ---------------------------------------------------------------------------

TEST_F(StratManTest, AssigningRegistersAndClearingUnregistersAndFreesTheOldOneElsewhere)
{
    auto market = NewMarket(1);
    std::atomic<std::thread::id> freedOn;
    auto strategy = std::make_shared<TWatchedStrategy>(&freedOn);
    market->SetAutoStrategy(strategy);
    EXPECT_TRUE(StratMan().HasMarket(market));
    EXPECT_EQ(market->AutoStrategy(), strategy);
    EXPECT_EQ(strategy->Market(), market);

    // The same strategy again leaves the registration as it is.
    StratMan().RemoveMarket(market);
    market->SetAutoStrategy(strategy);
    EXPECT_FALSE(StratMan().HasMarket(market));
    // Registered again by hand, so that clearing the strategy below has something to unregister.
    StratMan().AddMarket(market);

    // The market now holds the last reference. If the test kept its own, the strategy would be
    // freed on this thread and the last check would fail.
    strategy.reset();
    market->SetAutoStrategy(nullptr);
    EXPECT_FALSE(StratMan().HasMarket(market));
    EXPECT_EQ(market->AutoStrategy(), nullptr);
    ASSERT_TRUE(WaitFor([&] { return market->StrategiesInReleaseCount() == 0; }));
    // A default id stands for no thread, so the first check shows that the destructor ran and the
    // second that it ran elsewhere.
    EXPECT_NE(freedOn.load(), std::thread::id());
    EXPECT_NE(freedOn.load(), std::this_thread::get_id());
}

TEST_F(StratManTest, AReleaseThatCannotStartChangesNothing)
{
    auto market = NewMarket(1);
    auto running = CountingStrategy();
    market->SetAutoStrategy(running);
    // With the worker threads shut down, the background release of the running strategy cannot
    // start. SetAutoStrategy must find that out before it changes the strategy, the release count
    // or the registration.
    ASSERT_TRUE(ShutdownWorkerThreads(5000));
    EXPECT_THROW(market->SetAutoStrategy(CountingStrategy()), Exception);
    // Reopened before the checks, because the clearing at the end of this test and the tests after
    // it need worker threads again.
    ReopenWorkerThreads();
    EXPECT_EQ(market->AutoStrategy(), running);
    EXPECT_EQ(market->StrategiesInReleaseCount(), 0);
    EXPECT_TRUE(StratMan().HasMarket(market));
    market->SetAutoStrategy(nullptr);
}

// ---- The thread ------------------------------------------------------------------------------

class StratManThreadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterProcessingTestClasses(); }
    void SetUp() override { RestartRulePool(); }
    TScopedProbe Probe;
};

TEST_F(StratManThreadTest, StoppingEndsAPassThatWaitsForAnActionThatNeverReleases)
{
    TWarningCapture warnings;
    auto market = std::make_shared<TStrategyTestMarket>(1, 1);
    market->SetInitialized(true);
    auto strategy = std::make_shared<TAutoStrategy>();
    auto rule = MakeProbeRule(QStringLiteral("Never lets go"), TProbeAction::pmBlock, false);
    // A weak reference shows when the rule is freed without keeping it alive.
    const std::weak_ptr<TAutoRule> watched = rule;
    strategy->AddRule(rule);
    market->SetAutoStrategy(strategy);
    TStratMan scheduler(true);
    scheduler.AddMarket(market);
    scheduler.Start();
    // Stop is worth timing only once the action has started and blocks; stopping earlier could
    // meet an idle scheduler.
    ASSERT_TRUE(Probe->Started.Wait());

    const auto before = std::chrono::steady_clock::now();
    scheduler.Stop();
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_LT(took, std::chrono::milliseconds(100));
    EXPECT_FALSE(scheduler.Running());
    // Stop gives up the wait, not the action, which is still running; the warning names the rule
    // it belongs to.
    EXPECT_TRUE(rule->InAction());
    EXPECT_TRUE(warnings.Messages().join(QLatin1Char('\n')).contains(QStringLiteral("Never lets go")));

    // Everything else lets go; the action ends cleanly on what it holds.
    market->SetAutoStrategy(nullptr);
    strategy.reset();
    rule.reset();
    market.reset();
    // Opened only after the test has dropped its own references, so the blocked action has to
    // finish on what it holds itself. The rule expires when that is let go.
    Probe->Release.Open();
    ASSERT_TRUE(WaitFor([&] { return watched.expired(); }));
}

TEST_F(StratManThreadTest, ForcedAndScheduledPassesAtOnce)
{
    auto market = std::make_shared<TStrategyTestMarket>(1, 2);
    market->SetInitialized(true);
    auto strategy = std::make_shared<TAutoStrategy>();
    strategy->SetDebugConditions(true);
    // One rule runs its action within the pass and the other outside it, so both ways meet the
    // competing passes.
    for (const bool inPlace : {true, false}) {
        auto rule = MakeProbeRule(QStringLiteral("R"), TProbeAction::pmReturn, inPlace, {true, true});
        rule->SetMaxExecCount(1000000);
        rule->SetWaitTimeSec(0);
        strategy->AddRule(rule);
    }
    market->SetAutoStrategy(strategy);
    TStratMan scheduler(true);
    scheduler.AddMarket(market);
    scheduler.Start();
    std::vector<std::thread> forcing;
    // Forced passes skip the half-second gap, so two threads with 50 passes each run into one
    // another and into the scheduler's thread.
    for (int t = 0; t < 2; ++t)
        forcing.emplace_back([&] {
            for (int i = 0; i < 50; ++i)
                market->ProcessRules(true);
        });
    // Joined before any ASSERT can return, since destroying a thread that is still joinable ends
    // the program.
    for (std::thread& thread : forcing)
        thread.join();
    ASSERT_TRUE(WaitFor([&] { return scheduler.LastCheckTime(market) > 0; }));
    scheduler.Stop();
    // How the passes interleave differs from run to run, so only the fact that actions ran can be
    // checked, not their number.
    EXPECT_GT(Probe->Execs.load(), 0);
    market->SetAutoStrategy(nullptr);
    // Actions may still be running outside the pass; waiting here keeps them from outliving the
    // probe they report to.
    for (int i = 0; i < strategy->RuleCount(); ++i)
        ASSERT_TRUE(WaitFor([&] { return !strategy->GetRule(i)->InAction(); }));
}

} // namespace
