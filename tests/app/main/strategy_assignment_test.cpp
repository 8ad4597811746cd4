/*
 * Checks how a strategy is put on a market, taken off again and kept in step with later edits.
 * Each test starts with an empty strategy list, an empty watch list, an open event log and an
 * initialised market of three runners. Changes go in through AssignStrategyToMarket and
 * UpdateAssignedStrategies; the outcome is read from the market, the watch list and the log file.
 * The lists and the log outlive a single test, so teardown empties or closes them again.
 */
#include <app/main/strategy_assignment.h>

#include <automation/actions/action_registry.h>
#include <automation/apply_to_all.h>
#include <automation/auto_market.h>
#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>
#include <automation/conditions/condition_registry.h>
#include <automation/rule_registry.h>
#include <automation/strategy_list.h>
#include <market/market_watch_list.h>
#include <model/event_log.h>

#include <gtest/gtest.h>

#include <QFile>

#include <mutex>

namespace {

std::shared_ptr<TAutoMarket> MakeMarket(qint32 marketId, int runners)
{
    auto market = std::make_shared<TAutoMarket>(1, marketId);
    {
        // The inner braces release the lock on the market info before the selections are locked.
        auto info = market->MarketInfo().WriteLocked();
        info->SetEventName(QStringLiteral("Ascot"));
        info->SetMarketName(QStringLiteral("Race %1").arg(marketId));
        // The fraction .5 is noon, which the log entries show as "12:00" in "Ascot - 12:00 Race
        // 700".
        info->SetMarketStartTime(46371.5);
        info->SetMarketStatus(QStringLiteral("OPEN"));
    }
    auto selections = market->Selections().WriteLocked();
    for (int i = 0; i < runners; ++i) {
        auto runner = std::make_unique<TContender>();
        runner->SetContenderId(100 + i);
        runner->SetContenderName(QStringLiteral("Runner %1").arg(i + 1));
        selections->push_back(std::move(runner));
    }
    return market;
}

// Marks a market initialised (or not) as its manager does.
void Ready(TReadOnlyMarket& market, bool value = true) { market.SetInitialized(value); }

// Gives a strategy with one rule and does not list it: a test that needs it in the strategy list
// adds it itself.
std::shared_ptr<TAutoStrategy> MakeStrategy(const QString& name, bool repeat)
{
    auto strategy = std::make_shared<TAutoStrategy>();
    strategy->SetStrategyName(name);
    auto rule = std::make_shared<TAutoRule>();
    rule->SetRuleName(QStringLiteral("R"));
    rule->SetRepeatForAll(repeat);
    strategy->AddRule(rule);
    return strategy;
}

class StrategyAssignmentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static std::once_flag once;
        std::call_once(once, [] {
            RegisterRuleModelClasses();
            RegisterRuleConditions();
            RegisterRuleActions();
        });
        // A list that already exists is borrowed and only emptied; teardown frees the list only
        // when this fixture made it.
        OwnList = !StrategyList();
        if (OwnList)
            CreateStrategyList();
        StrategyList()->Clear();
        ClearMWL();
        OpenEventLog();
        // Kept now because the file is read and removed by name after the log is closed.
        LogFile = EventLogFile()->LogFn();
        Market = MakeMarket(700, 3);
        Ready(*Market);
    }
    void TearDown() override
    {
        Market->SetAutoStrategy(nullptr);
        ClearMWL();
        StrategyList()->Clear();
        if (OwnList)
            FreeStrategyList();
        CloseEventLog();
        QFile::remove(LogFile);
    }

    // Closes the log before reading it, so entries made later are not in the text: call it last.
    // Gives an empty string when the file cannot be opened.
    QString Log()
    {
        CloseEventLog();
        QFile file(LogFile);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    bool OwnList = false;
    QString LogFile;
    std::shared_ptr<TAutoMarket> Market;
};

TEST_F(StrategyAssignmentTest, AssigningGivesACopyLogsItOnceAndWatchesTheMarket)
{
    const auto strategy = MakeStrategy(QStringLiteral("Lay the draw"), false);
    StrategyList()->Add(strategy);
    EXPECT_FALSE(AssignStrategyToMarket(Market, nullptr)) << "nothing to take away";
    EXPECT_FALSE(AssignStrategyToMarket(nullptr, strategy.get()));

    ASSERT_TRUE(AssignStrategyToMarket(Market, strategy.get()));
    const auto copy = Market->AutoStrategy();
    ASSERT_TRUE(copy);
    EXPECT_NE(copy, strategy);
    EXPECT_EQ(copy->Id(), strategy->Id());
    EXPECT_EQ(copy->GetRule(0)->Market(), Market);
    EXPECT_TRUE(IsMarketInMWL(Market));
    EXPECT_EQ(GetMWLMarketCount(), 1);

    // False means that nothing changed: the market keeps the very same copy and is not watched
    // twice.
    EXPECT_FALSE(AssignStrategyToMarket(Market, strategy.get())) << "the same again";
    EXPECT_EQ(Market->AutoStrategy(), copy);
    EXPECT_EQ(GetMWLMarketCount(), 1);

    EXPECT_TRUE(AssignStrategyToMarket(Market, nullptr));
    EXPECT_FALSE(Market->AutoStrategy());

    const QString log = Log();
    EXPECT_EQ(log.count(QStringLiteral("The \"Lay the draw\" strategy has been ASSIGNED to the "
                                       "\"Ascot - 12:00 Race 700\" market.")),
              1)
        << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("The \"Lay the draw\" strategy has been DEASSIGNED from the "
                                       "\"Ascot - 12:00 Race 700\" market.")),
              1);
    // "DEASSIGNED" contains "ASSIGNED", so one entry of each kind counts as 2; a third would mean
    // the repeated assignment was logged as well.
    EXPECT_EQ(log.count(QStringLiteral("ASSIGNED")), 2);
}

TEST_F(StrategyAssignmentTest, ARepeatingStrategyRunsItsExpansionAndFollowsEdits)
{
    const auto strategy = MakeStrategy(QStringLiteral("Each runner"), true);
    StrategyList()->Add(strategy);
    const auto other = MakeMarket(701, 2);
    Ready(*other);
    ASSERT_TRUE(AssignStrategyToMarket(Market, strategy.get()));
    ASSERT_TRUE(AssignStrategyToMarket(other, strategy.get()));
    // The one repeating rule becomes a rule for each runner: 3 on this market, 2 on the other.
    EXPECT_EQ(Market->AutoStrategy()->RuleCount(), 3);
    EXPECT_EQ(other->AutoStrategy()->RuleCount(), 2);
    EXPECT_EQ(FindListedStrategy(Market->AutoStrategy()->Id()), strategy);
    EXPECT_EQ(Market->AutoStrategy()->GetRule(1)->Tag(), 1) << "the running copy keeps its group";
    EXPECT_FALSE(AssignStrategyToMarket(Market, strategy.get())) << "the same expansion";

    // The source is edited: every market follows, keeping its own copy.
    const auto copy = Market->AutoStrategy();
    strategy->GetRule(0)->SetRuleName(QStringLiteral("Back"));
    auto added = std::make_shared<TAutoRule>();
    added->SetRuleName(QStringLiteral("Once"));
    strategy->AddRule(added);
    // Market 702 has no strategy and goes through the same call. The added rule does not repeat,
    // so the counts become 3 + 1 = 4 and 2 + 1 = 3.
    UpdateAssignedStrategies({Market, other, MakeMarket(702, 1)});
    EXPECT_EQ(Market->AutoStrategy(), copy);
    ASSERT_EQ(copy->RuleCount(), 4);
    // Index 1 is the second runner's rule; the number in the name counts from 1.
    EXPECT_EQ(copy->GetRule(1)->RuleName(), QStringLiteral("Back #2"));
    EXPECT_EQ(copy->GetRule(3)->RuleName(), QStringLiteral("Once"));
    EXPECT_EQ(copy->GetRule(3)->Market(), Market);
    EXPECT_EQ(other->AutoStrategy()->RuleCount(), 3);

    // Gone from the list: taken away without a word.
    StrategyList()->Remove(strategy.get());
    UpdateAssignedStrategies({Market, other});
    EXPECT_FALSE(Market->AutoStrategy());
    EXPECT_FALSE(other->AutoStrategy());
    EXPECT_EQ(Log().count(QStringLiteral("DEASSIGNED")), 0);
}

TEST_F(StrategyAssignmentTest, AMarketThatIsNotInitialisedGetsNoExpansion)
{
    const auto strategy = MakeStrategy(QStringLiteral("Each runner"), true);
    Ready(*Market, false);
    // The market still has its three runners, so the cleared flag alone brings the exception,
    // which must leave neither a strategy nor a watch list entry behind.
    EXPECT_THROW(AssignStrategyToMarket(Market, strategy.get()), Exception);
    EXPECT_FALSE(Market->AutoStrategy());
    EXPECT_FALSE(IsMarketInMWL(Market));
}

} // namespace
