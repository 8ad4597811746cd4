/*
 * Tests the parts that rule processing rests on. The registry cases look up, list and create
 * actions and conditions by display name; others cover id generation, the queries that tell which
 * data a strategy needs, the rule thread pool and the wait object. The registry, the id counter
 * and the pool are shared by the whole process, so tests filter lists down to their own classes,
 * compare ids only with each other and restart the pool after shutting it down.
 */
#include "rule_model_fixture.h"

#include <automation/actions/place_bet_actions.h>
#include <automation/apply_to_all.h>
#include <automation/conditions/market_state_conditions.h>
#include <automation/conditions/timer_type_balance_conditions.h>
#include <automation/id_comp.h>
#include <automation/rule_pool.h>
#include <automation/rule_registry.h>
#include <automation/strategy_queries.h>

#include <model/clock.h>

#include <tests/support/test_support.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace {

// Registers the test classes once per suite. Registering again is harmless, so suites that share
// this setup may run in any order.
class RuleRegistryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterRuleTestClasses(); }
};

// The names of `names` that are ours, in their order.
QStringList Ours(const QStringList& names, const QStringList& ours)
{
    QStringList result;
    // Other registered classes may stand between ours, so only the relative order of ours is kept
    // and compared.
    for (const QString& name : names)
        if (ours.contains(name))
            result.append(name);
    return result;
}

TEST_F(RuleRegistryTest, ActionsListInClassNameOrderConditionsInRegistrationOrder)
{
    // Registering again changes nothing.
    RegisterRuleActionClass<TTestAction>();
    // Both classes were already registered by the suite, so the counts of 1 below show that a
    // repeat adds no second entry.
    RegisterRuleConditionClass<TTestCondition>();
    const QStringList actions = ListRuleActionNames();
    const QStringList ourActions{QStringLiteral("Test Action"), QStringLiteral("Another Test Action")};
    // TTestAction sorts before TTestOtherAction.
    EXPECT_EQ(Ours(actions, ourActions), ourActions);
    EXPECT_EQ(actions.count(QStringLiteral("Test Action")), 1);

    const QStringList ourConditions{QStringLiteral("Test Condition"),
        QStringLiteral("Test Market Condition"), QStringLiteral("Test Selection Condition"),
        QStringLiteral("Test Linked Condition")};
    // Asks for all four kinds, so nothing is filtered out and the registration order shows.
    const QStringList all = ListRuleConditionNames({rkRule, rkMarket, rkSelection, rkLinkedRule});
    EXPECT_EQ(Ours(all, ourConditions), ourConditions);
    EXPECT_EQ(all.count(QStringLiteral("Test Condition")), 1);
    // A class without a display name is never listed.
    EXPECT_FALSE(all.contains(QString()));
}

TEST_F(RuleRegistryTest, ConditionKindsFilterTheList)
{
    const QStringList ourConditions{QStringLiteral("Test Condition"),
        QStringLiteral("Test Market Condition"), QStringLiteral("Test Selection Condition"),
        QStringLiteral("Test Linked Condition")};
    // Several kinds act as a union, and the result keeps the registration order whatever the order
    // of the kinds.
    EXPECT_EQ(Ours(ListRuleConditionNames({rkMarket, rkSelection}), ourConditions),
        QStringList({QStringLiteral("Test Market Condition"), QStringLiteral("Test Selection Condition")}));
    EXPECT_EQ(Ours(ListRuleConditionNames({rkRule}), ourConditions),
        QStringList({QStringLiteral("Test Condition")}));
    // An empty set of kinds selects nothing; it does not stand for no filter.
    EXPECT_TRUE(ListRuleConditionNames({}).isEmpty());

    EXPECT_EQ(GetRuleConditionKind(&TTestCondition::staticMetaObject), rkRule);
    EXPECT_EQ(GetRuleConditionKind(&TTestMarketCondition::staticMetaObject), rkMarket);
    EXPECT_EQ(GetRuleConditionKind(&TTestSelectionCondition::staticMetaObject), rkSelection);
    EXPECT_EQ(GetRuleConditionKind(&standin::TSelectionVolumeCondition::staticMetaObject), rkSelection);
    EXPECT_EQ(GetRuleConditionKind(&TTestLinkedCondition::staticMetaObject), rkLinkedRule);
    // An action, a rule and a null class are all refused with the same exception, so callers get
    // no default kind for a wrong class.
    for (const QMetaObject* notACondition :
        {&TTestAction::staticMetaObject, &TAutoRule::staticMetaObject,
            static_cast<const QMetaObject*>(nullptr)}) {
        // Caught by hand rather than with EXPECT_THROW because the message is compared as well.
        // The failure is added only if the call returns.
        try {
            GetRuleConditionKind(notACondition);
            ADD_FAILURE() << "a kind for a class that is no condition";
        } catch (const ERuleException& e) {
            EXPECT_EQ(e.Message(), QLatin1String(SUnknownConditionType));
        }
    }
}

TEST_F(RuleRegistryTest, LookUpByExactDisplayName)
{
    EXPECT_EQ(FindRuleActionClass(QStringLiteral("Test Action")), &TTestAction::staticMetaObject);
    // Names match by case, and an action lookup does not find conditions. An unknown name gives
    // null.
    EXPECT_EQ(FindRuleActionClass(QStringLiteral("test action")), nullptr);
    EXPECT_EQ(FindRuleActionClass(QStringLiteral("Test Condition")), nullptr);
    EXPECT_EQ(FindRuleConditionClass(QStringLiteral("Test Market Condition")),
        &TTestMarketCondition::staticMetaObject);
    // A trailing space is enough to miss, so names are not trimmed.
    EXPECT_EQ(FindRuleConditionClass(QStringLiteral("Test Market Condition ")), nullptr);

    // The lookup result goes straight into the factory. This is harmless for an unknown name too,
    // since the factory returns null for a null class.
    const std::unique_ptr<TRuleCondition> condition
        = NewRuleCondition(FindRuleConditionClass(QStringLiteral("Test Selection Condition")));
    ASSERT_TRUE(condition);
    EXPECT_EQ(condition->GetConditionName(), QStringLiteral("Test Selection Condition"));
    EXPECT_EQ(condition->GetConditionSettingsFrameClass(), QStringLiteral("TBaseRuleConditionFrame"));
    const std::unique_ptr<TRuleAction> action = NewRuleAction(&TTestAction::staticMetaObject);
    ASSERT_TRUE(action);
    EXPECT_EQ(action->GetActionSettingsFrameClass(), QStringLiteral("TBaseRuleActionFrame"));
    EXPECT_EQ(action->GetActionDescr(), QStringLiteral("Test Action"));
    EXPECT_TRUE(action->CanExec());
    EXPECT_TRUE(action->ExecInSeparateThread());
    // A class of the wrong family gives null and no exception, so callers have to check the
    // result.
    EXPECT_EQ(NewRuleAction(&TTestCondition::staticMetaObject), nullptr);
    // Being a condition is not enough: this one cannot be made from its class, which the
    // failing-copy case of the processing tests relies on.
    EXPECT_EQ(NewRuleCondition(&TTestUnstreamableCondition::staticMetaObject), nullptr);
    EXPECT_EQ(NewRuleCondition(nullptr), nullptr);
}

// ---- Ids -----------------------------------------------------------------------

TEST_F(RuleRegistryTest, IdsAreUniqueAcrossThreads)
{
    constexpr int threadCount = 8;
    constexpr int perThread = 2000;
    // One list per thread, all present before the threads start, so each thread appends to its own
    // list without a lock.
    std::vector<std::vector<qint32>> ids(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back([&ids, t] {
            // Alternates between asking for an id and making a rule, to show that both draw on the
            // same source. Two separate counters would give duplicates.
            for (int i = 0; i < perThread; ++i)
                ids[static_cast<std::size_t>(t)].push_back(
                    i % 2 ? TIdComp::NewId() : TAutoRule().Id());
        });
    for (std::thread& thread : threads)
        thread.join();
    std::set<qint32> all;
    for (const auto& list : ids) {
        // Within one thread the ids rise in the order they were drawn. This check would let equal
        // neighbours pass; the set below rules those out.
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
        all.insert(list.begin(), list.end());
    }
    // A set drops duplicates, so all 8 times 2000, that is 16000, ids must still be there.
    EXPECT_EQ(all.size(), static_cast<std::size_t>(threadCount * perThread));
    EXPECT_GT(*all.begin(), 0);
}

TEST_F(RuleRegistryTest, ApplyToAllIdsAreStablePerSource)
{
    const qint32 source = TIdComp::NewId();
    const qint32 copy = GetApplyToAllStrategyId(source);
    EXPECT_NE(copy, source);
    // Asking again returns the id made the first time, so a copy keeps its identity between calls.
    EXPECT_EQ(GetApplyToAllStrategyId(source), copy);
    EXPECT_EQ(FindMetaStrategyId(copy), source);
    // The way back works from copy to source only. The source itself and an id that was never a
    // copy both give -1.
    EXPECT_EQ(FindMetaStrategyId(source), -1);
    EXPECT_EQ(FindMetaStrategyId(TIdComp::NewId()), -1);

    const qint32 rule = TIdComp::NewId();
    // The id depends on the strategy copy, the rule and the row together: changing the row or the
    // strategy gives another id, and repeating all three gives the same one.
    const qint32 row1 = GetApplyToAllRuleId(copy, rule, 1);
    const qint32 row2 = GetApplyToAllRuleId(copy, rule, 2);
    EXPECT_NE(row1, row2);
    EXPECT_EQ(GetApplyToAllRuleId(copy, rule, 1), row1);
    EXPECT_NE(GetApplyToAllRuleId(copy + 1, rule, 1), row1);
    // A newly drawn id lies above the row ids, so those cannot be handed out a second time.
    EXPECT_GT(TIdComp::NewId(), std::max(row1, row2));
}

TEST_F(RuleRegistryTest, RepeatForAllRules)
{
    // A missing strategy is answered with false, so callers need no check of their own.
    EXPECT_FALSE(StrategyHasRepeatForAllRule(nullptr));
    auto strategy = std::make_shared<TAutoStrategy>();
    strategy->AddRule(MakeTestRule(QStringLiteral("A"), 1, 0));
    EXPECT_FALSE(StrategyHasRepeatForAllRule(strategy.get()));
    auto repeated = MakeTestRule(QStringLiteral("B"), 1, 0);
    repeated->SetRepeatForAll(true);
    // One repeating rule is enough, wherever it stands; the first rule still does not repeat.
    strategy->AddRule(repeated);
    EXPECT_TRUE(StrategyHasRepeatForAllRule(strategy.get()));
}

// ---- Queries ---------------------------------------------------------------------

class StrategyQueryTest : public RuleRegistryTest {
protected:
    void SetUp() override
    {
        Strategy = std::make_shared<TAutoStrategy>();
        Rule = std::make_shared<TAutoRule>();
        Rule->SetEnabled(true);
        Rule->SetStartTimeOn(true);
        Rule->StartTime()->SetKind(tkFixed);
        // The clock members are built before SetUp runs, so this reads the manual clock: 45000.5
        // less an hour.
        Rule->StartTime()->SetFixedTime(Clock().Now() - OneHour);
        Strategy->AddRule(Rule);
    }

    // Must come before the scope that installs it, so that it outlives the scope.
    TManualClock ManualClock{45000.5};
    TScopedClock ScopedClock{ManualClock};
    std::shared_ptr<TAutoStrategy> Strategy;
    std::shared_ptr<TAutoRule> Rule;
};

TEST_F(StrategyQueryTest, TradedOddsFromAPriceKindOrAVolumeOnOdds)
{
    EXPECT_FALSE(StrategyUsesTradedOdds(nullptr));
    auto action = std::make_unique<TTestAction>();
    // The rule takes ownership below. The plain pointer is for changing the action afterwards and
    // is valid as long as the rule keeps that action.
    TTestAction* testAction = action.get();
    Rule->SetAction(std::move(action));
    EXPECT_FALSE(StrategyUsesTradedOdds(Strategy.get()));
    testAction->Price()->FKind = standin::TPriceIdent::pkMostTradedOdds;
    EXPECT_TRUE(StrategyUsesTradedOdds(Strategy.get()));

    // Only enabled rules within their window count.
    Rule->SetEnabled(false);
    EXPECT_FALSE(StrategyUsesTradedOdds(Strategy.get()));
    Rule->SetEnabled(true);
    // A rule without its start time has no window, so it does not count even though it is enabled.
    Rule->SetStartTimeOn(false);
    EXPECT_FALSE(StrategyUsesTradedOdds(Strategy.get()));
    Rule->SetStartTimeOn(true);
    // Two hours back is one hour before the window opens.
    ManualClock.SetNow(45000.5 - 2 * OneHour);
    EXPECT_FALSE(StrategyUsesTradedOdds(Strategy.get()));
    ManualClock.SetNow(45000.5);
    EXPECT_TRUE(StrategyUsesTradedOdds(Strategy.get()));

    // Takes the price out of play, so that from here on the volume condition alone decides.
    testAction->Price()->FKind = standin::TPriceIdent::pkLay;
    auto volume = std::make_unique<standin::TSelectionVolumeCondition>();
    standin::TSelectionVolumeCondition* volumeCondition = volume.get();
    Rule->AddCondition(std::move(volume));
    // Having the condition is not enough; its price must be set to a range of odds.
    EXPECT_FALSE(StrategyUsesTradedOdds(Strategy.get()));
    volumeCondition->FVolumePrice.FPriceKind = standin::TPriceIdentOptional3::pk3OddsRange;
    EXPECT_TRUE(StrategyUsesTradedOdds(Strategy.get()));
}

TEST_F(StrategyQueryTest, ScoreAndAccountConditionsOfEnabledRules)
{
    EXPECT_FALSE(StrategyUsesTennisScores(Strategy.get()));
    EXPECT_FALSE(StrategyUsesFootballScores(Strategy.get()));
    EXPECT_FALSE(StrategyUsesAccountPL(Strategy.get()));
    // Each of the three queries was false before and has one matching condition now.
    Rule->AddCondition(std::make_unique<standin::TSelectionTennisPointCondition>());
    Rule->AddCondition(std::make_unique<standin::TMarketFootballGoalCountCondition>());
    Rule->AddCondition(std::make_unique<standin::TAccountPLCondition>());
    // Time windows do not matter here.
    Rule->SetStartTimeOn(false);
    EXPECT_TRUE(StrategyUsesTennisScores(Strategy.get()));
    EXPECT_TRUE(StrategyUsesFootballScores(Strategy.get()));
    EXPECT_TRUE(StrategyUsesAccountPL(Strategy.get()));
    // Being enabled is the one thing these queries still ask of the rule, so switching it off
    // turns all three false.
    Rule->SetEnabled(false);
    EXPECT_FALSE(StrategyUsesTennisScores(Strategy.get()));
    EXPECT_FALSE(StrategyUsesFootballScores(Strategy.get()));
    EXPECT_FALSE(StrategyUsesAccountPL(Strategy.get()));
    EXPECT_FALSE(StrategyUsesAccountPL(nullptr));
}

TEST_F(StrategyQueryTest, BalanceFromAShareStakedOrABalanceConditionOfARuleThatMayRun)
{
    EXPECT_FALSE(StrategyUsesBalance(nullptr));
    auto place = std::make_unique<TPlaceBetAction>();
    TPlaceBetAction* bet = place.get();
    Rule->SetAction(std::move(place));
    EXPECT_FALSE(StrategyUsesBalance(Strategy.get()));
    // Both kinds of share need the balance, and the stake type alone turns the answer from false
    // to true.
    for (const TStakeType type : {stPercOfBalance, stPercOfBank}) {
        bet->StakeIdent()->SetStakeType(type);
        EXPECT_TRUE(StrategyUsesBalance(Strategy.get())) << int(type);
    }
    // A rule that has run as often as it may, or is off, needs nothing.
    Rule->SetExecCount(Rule->MaxExecCount());
    EXPECT_FALSE(StrategyUsesBalance(Strategy.get()));
    // Undone before the rule is disabled, so that each check has a single cause.
    Rule->SetExecCount(0);
    Rule->SetEnabled(false);
    EXPECT_FALSE(StrategyUsesBalance(Strategy.get()));
    Rule->SetEnabled(true);

    // Without a stake the first amount counts.
    auto bsp = std::make_unique<TPlaceBSPBetAction>();
    bsp->LiabilityAmt()->SetStakeType(stPercOfBank);
    TPlaceBSPBetAction* bspBet = bsp.get();
    Rule->SetAction(std::move(bsp));
    EXPECT_TRUE(StrategyUsesBalance(Strategy.get()));
    // With a fixed amount nothing needs the balance any more, which leaves the condition added
    // below as the only cause.
    bspBet->LiabilityAmt()->SetStakeType(stFixedAmount);
    EXPECT_FALSE(StrategyUsesBalance(Strategy.get()));

    // A balance condition, on a rule with an action.
    Rule->AddCondition(std::make_unique<TAccountBalanceCondition>());
    EXPECT_TRUE(StrategyUsesBalance(Strategy.get()));
    // The condition is still there, but a rule without an action cannot run, so its needs do not
    // count.
    Rule->SetAction(nullptr);
    EXPECT_FALSE(StrategyUsesBalance(Strategy.get()));
}

TEST_F(StrategyQueryTest, RaceStatusOfRulesInTheirWindowAtTheGivenTime)
{
    EXPECT_FALSE(StrategyUsesRaceStatus(Strategy.get(), Clock().Now()));
    Rule->AddCondition(std::make_unique<TRaceStatusCondition>());
    EXPECT_TRUE(StrategyUsesRaceStatus(Strategy.get(), Clock().Now()));
    // The window is judged by the time passed in, not by the clock: two hours earlier it was not
    // open yet.
    EXPECT_FALSE(StrategyUsesRaceStatus(Strategy.get(), Clock().Now() - 2 * OneHour));
    Rule->SetEnabled(false);
    EXPECT_FALSE(StrategyUsesRaceStatus(Strategy.get(), Clock().Now()));
    EXPECT_FALSE(StrategyUsesRaceStatus(nullptr, Clock().Now()));
}

// ---- The rule thread pool --------------------------------------------------------

TEST(RulePoolTest, TasksRunOnOtherThreadsAndShutdownWaitsForThem)
{
    RestartRulePool();
    std::atomic<int> done{0};
    TTestGate release;
    // One slot per task, sized beforehand, so the tasks write without a lock. The slots are read
    // only after the shutdown.
    std::vector<std::thread::id> threads(4);
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(StartRuleTask([&, i] {
            threads[static_cast<std::size_t>(i)] = std::this_thread::get_id();
            release.Wait();
            ++done;
        }));
    // An exception that leaves a task is dropped by the pool. The shutdown and the count of the
    // other four tasks must not be disturbed by it.
    ASSERT_TRUE(StartRuleTask([] { throw ERuleException(QStringLiteral("dropped")); }));
    release.Open();
    // Returns only when the started tasks have ended. The counts below depend on that, and so do
    // the locals the tasks hold by reference.
    ShutdownRulePool();
    EXPECT_EQ(done.load(), 4);
    for (const std::thread::id& id : threads)
        EXPECT_NE(id, std::this_thread::get_id());
    // A closed pool refuses the task and says so by returning false, so the caller must deal with
    // work that will not run.
    EXPECT_FALSE(StartRuleTask([] { }));
    RestartRulePool();
    std::atomic<bool> ran{false};
    ASSERT_TRUE(StartRuleTask([&ran] { ran = true; }));
    ShutdownRulePool();
    EXPECT_TRUE(ran.load());
    // Leaves an open pool for the tests that follow.
    RestartRulePool();
}

} // namespace

namespace {

// A wait object starts out holding, and stopping it is final: a second stop changes nothing, so
// several holders may each release it.
TEST(WaitObjTest, HoldsUntilStoppedAndCountsItsHolders)
{
    const auto wait = std::make_shared<TWaitObj>();
    EXPECT_TRUE(wait->MustWait());
    // The count is that of the shared pointers, so it rises and falls with the inner scope below.
    EXPECT_EQ(wait->GetRefCount(), 1);
    {
        const std::shared_ptr<IWaitIntf> held = wait;
        EXPECT_EQ(wait->GetRefCount(), 2);
    }
    wait->StopWaiting();
    EXPECT_FALSE(wait->MustWait());
    wait->StopWaiting();
    EXPECT_FALSE(wait->MustWait());
}

// Whoever runs an action holds the rule: a rule taken out of its strategy
// meanwhile lives on until the task lets it go, and nothing waits for it.
TEST(RulePoolTest, ARunningTaskKeepsItsRuleAlive)
{
    // This suite has no fixture, so the test registers the classes itself.
    RegisterRuleTestClasses();
    RestartRulePool();
    auto strategy = std::make_shared<TAutoStrategy>();
    strategy->AddRule(MakeTestRule(QStringLiteral("Running"), 1, 1));
    std::shared_ptr<TAutoRule> rule = strategy->GetRule(0);
    const std::weak_ptr<TAutoRule> watched = rule;
    std::shared_ptr<TAutoRule> copy = CloneRule(*rule, true, true);
    // Ties the working copy to its rule, as processing does for a copy it runs.
    copy->SetParentRule(rule);
    rule->SetInAction(true);
    TTestGate started;
    TTestGate release;
    // The task holds its own pointers to the rule and the copy. It is mutable so that it can let
    // them go itself when the action is done.
    ASSERT_TRUE(StartRuleTask([rule, copy, &started, &release]() mutable {
        started.Open();
        release.Wait();
        copy->Action()->Exec(nullptr);
        rule->SetInAction(false);
        copy.reset();
        rule.reset();
    }));
    // From here on the strategy and the task hold the rule, and the task alone holds the copy.
    rule.reset();
    copy.reset();
    ASSERT_TRUE(started.Wait());
    // The pointer made by lock() lasts only for this statement. After it the task is the rule's
    // last holder.
    strategy->RemoveRule(watched.lock().get());
    EXPECT_FALSE(watched.expired());
    release.Open();
    // Waits for the task to finish, so the check below needs no polling and the gates are no
    // longer in use when they go out of scope.
    ShutdownRulePool();
    EXPECT_TRUE(watched.expired());
    RestartRulePool();
}

} // namespace
