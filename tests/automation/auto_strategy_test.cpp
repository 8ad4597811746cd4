/*
 * Checks the text form of a strategy, the ownership and order of its rules, and the merge that
 * Assign performs. Strategies are held by shared_ptr throughout, except where a test shows that
 * rules are refused without one, and rules link back to their strategy without keeping it alive.
 * Weak pointers show whether a rule object survived a step. The merge tests copy a strategy, edit
 * the copy and assign it back; the ids of strategy and rules decide what is kept.
 */
#include "rule_model_fixture.h"

#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>

#include <model/component_stream.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class AutoStrategyTest : public ::testing::Test {
protected:
    // Reading a strategy creates its children from the class names in the text, so the test
    // classes have to be registered before a test reads anything.
    static void SetUpTestSuite() { RegisterRuleTestClasses(); }

    // A strategy of `count` rules "R0", "R1", ... with one condition each.
    static std::shared_ptr<TAutoStrategy> MakeStrategy(int count)
    {
        // The strategy has to be owned by a shared_ptr before the first AddRule, which throws
        // otherwise.
        auto strategy = std::make_shared<TAutoStrategy>();
        strategy->SetStrategyName(QStringLiteral("Strategy"));
        for (int i = 0; i < count; ++i)
            strategy->AddRule(MakeTestRule(QStringLiteral("R%1").arg(i), i + 1, 1));
        return strategy;
    }

    // Lists the names in list order, so one comparison checks the number of rules, which ones they
    // are and their order.
    static QStringList RuleNames(const TAutoStrategy& strategy)
    {
        QStringList names;
        for (int i = 0; i < strategy.RuleCount(); ++i)
            names.append(strategy.GetRule(i)->RuleName());
        return names;
    }
};

// The strategy file of the format's own example, with a test action and a
// test condition.
const char LayTheDrawText[] = "object TAutoStrategy\r\n"
                              "  StrategyName = 'Lay the draw'\r\n"
                              "  object TAutoRule\r\n"
                              "    Enabled = True\r\n"
                              "    RuleName = 'Rule #1'\r\n"
                              "    StartTimeOn = True\r\n"
                              "    StartTime.Kind = tkEventStart\r\n"
                              "    StartTime.EventStartRelation = tpBefore\r\n"
                              "    StartTime.EventStartRelationValue = 5\r\n"
                              "    StartTime.EventStartRelationDuration = durMinutes\r\n"
                              "    EndTimeOn = False\r\n"
                              "    MaxExecCount = 1\r\n"
                              "    WaitTimeSec = 10\r\n"
                              "    object TTestAction\r\n"
                              "      Amount = 2.000000000000000000\r\n"
                              "    end\r\n"
                              "    object TTestCondition\r\n"
                              "      Label = 'It'#39's'\r\n"
                              "    end\r\n"
                              "  end\r\n"
                              "end\r\n";

// The expected text is compared byte by byte, including the CRLF line ends, the indentation and
// the order of the lines. The end time's settings are missing because that bound is off, and
// RepeatForAll is missing because it is false.
TEST_F(AutoStrategyTest, WritesTheStrategyFileForm)
{
    auto strategy = std::make_shared<TAutoStrategy>();
    strategy->SetStrategyName(QStringLiteral("Lay the draw"));
    auto rule = std::make_shared<TAutoRule>();
    rule->SetEnabled(true);
    rule->SetRuleName(QStringLiteral("Rule #1"));
    rule->SetStartTimeOn(true);
    rule->StartTime()->SetKind(tkEventStart);
    rule->StartTime()->SetEventStartRelationValue(5);
    rule->StartTime()->SetEventStartRelationDuration(durMinutes);
    // Added before the action: the action is still written first.
    auto condition = std::make_unique<TTestCondition>();
    // The apostrophe checks the quoting: the string is closed, the character is written as #39 and
    // the string is opened again, which gives 'It'#39's'.
    condition->SetLabel(QStringLiteral("It's"));
    // The note is not a stored property, so it must not turn up in the text.
    condition->SetNote(QStringLiteral("never written"));
    rule->AddCondition(std::move(condition));
    auto action = std::make_unique<TTestAction>();
    // Floating point values are written with 18 decimals, so this 2 becomes 2.000000000000000000.
    action->SetAmount(2);
    rule->SetAction(std::move(action));
    strategy->AddRule(rule);

    EXPECT_EQ(ObjectToText(*strategy), QByteArray(LayTheDrawText));
}

TEST_F(AutoStrategyTest, ReadsTheStrategyFileFormWithNewIdsAndResolvesLinks)
{
    auto strategy = std::make_shared<TAutoStrategy>();
    ReadObjectText(QByteArray(LayTheDrawText), *strategy);

    EXPECT_EQ(strategy->StrategyName(), QStringLiteral("Lay the draw"));
    ASSERT_EQ(strategy->RuleCount(), 1);
    const std::shared_ptr<TAutoRule> rule = strategy->GetRule(0);
    // Reading has to set up the links that adding in code sets: the rule to its strategy here, the
    // condition to its rule below.
    EXPECT_EQ(rule->Strategy(), strategy);
    // The text holds no ids, so the objects have to get theirs while being read.
    EXPECT_NE(rule->Id(), strategy->Id());
    EXPECT_TRUE(rule->Enabled());
    EXPECT_EQ(rule->StartTime()->Kind(), tkEventStart);
    EXPECT_EQ(rule->StartTime()->EventStartRelationDuration(), durMinutes);
    EXPECT_FALSE(rule->EndTimeOn());
    ASSERT_EQ(rule->ConditionCount(), 1);
    // The dynamic_cast proves that the class named in the text was created and not just some
    // condition.
    auto* condition = dynamic_cast<TTestCondition*>(rule->GetCondition(0));
    ASSERT_TRUE(condition);
    EXPECT_EQ(condition->Rule(), rule.get());
    EXPECT_EQ(condition->Label(), QStringLiteral("It's"));
    auto* action = dynamic_cast<TTestAction*>(rule->Action());
    ASSERT_TRUE(action);
    EXPECT_EQ(action->Amount(), 2.0);
    // Loaded resolved the links once.
    EXPECT_EQ(condition->FValidations, 1);
    EXPECT_EQ(action->FValidations, 1);
    // Written again, it is the same file.
    EXPECT_EQ(ObjectToText(*strategy), QByteArray(LayTheDrawText));
}

// The view the strategy's passes walk equals the rules after a read of many
// rules and after every change of the list.
TEST_F(AutoStrategyTest, TheRulesViewFollowsReadsAndChanges)
{
    // Walks the view itself, to be compared with RuleNames, which goes through RuleCount and
    // GetRule. The two ways must not drift apart.
    const auto viewNames = [](const TAutoStrategy& strategy) {
        QStringList names;
        for (const auto& rule : strategy.RulesView())
            names.append(rule->RuleName());
        return names;
    };
    auto strategy = std::make_shared<TAutoStrategy>();
    // The source strategy is a temporary that is gone after this statement, so the rules read from
    // its text must stand on their own.
    ReadObjectText(ObjectToText(*MakeStrategy(300)), *strategy);
    ASSERT_EQ(strategy->RuleCount(), 300);
    EXPECT_EQ(viewNames(*strategy), RuleNames(*strategy));
    // The first rule goes to the last place, the sixth of the new order is removed and one is
    // appended, which makes 300 - 1 + 1 = 300 rules with the new one at the end.
    strategy->ChangeRuleIndex(strategy->GetRule(0).get(), 299);
    strategy->RemoveRule(strategy->GetRule(5).get());
    strategy->AddRule(MakeTestRule(QStringLiteral("New"), 1000, 1));
    EXPECT_EQ(viewNames(*strategy), RuleNames(*strategy));
    EXPECT_EQ(viewNames(*strategy).back(), QStringLiteral("New"));
    strategy->ClearRules();
    EXPECT_TRUE(strategy->RulesView().empty());
}

TEST_F(AutoStrategyTest, ARuleWithoutTimesNameOrActionWritesOnlyItsFixedLines)
{
    auto rule = std::make_shared<TAutoRule>();
    rule->AddCondition(std::make_unique<TTestCondition>());
    // Five settings are written even at their defaults. The empty name, both time objects and
    // RepeatForAll are left out, as is the empty label of the condition.
    EXPECT_EQ(ObjectToText(*rule), QByteArray("object TAutoRule\r\n"
                                              "  Enabled = False\r\n"
                                              "  StartTimeOn = False\r\n"
                                              "  EndTimeOn = False\r\n"
                                              "  MaxExecCount = 1\r\n"
                                              "  WaitTimeSec = 10\r\n"
                                              "  object TTestCondition\r\n"
                                              "  end\r\n"
                                              "end\r\n"));
    rule->SetRepeatForAll(true);
    rule->SetEndTimeOn(true);
    rule->EndTime()->SetKind(tkInplay);
    rule->EndTime()->SetInplayRelationValue(30);
    rule->EndTime()->SetInplayRelationDuration(durSeconds);
    const QByteArray text = ObjectToText(*rule);
    // The lines have to follow one another without a gap. This shows that the end time writes just
    // the settings of its in-play kind and that its place is right behind EndTimeOn.
    EXPECT_TRUE(text.contains("  EndTimeOn = True\r\n"
                              "  EndTime.Kind = tkInplay\r\n"
                              "  EndTime.InplayRelationValue = 30\r\n"
                              "  EndTime.InplayRelationDuration = durSeconds\r\n"
                              "  MaxExecCount = 1\r\n"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("  RepeatForAll = True\r\n")) << text.toStdString();
}

TEST_F(AutoStrategyTest, AStrategyMustBeSharedToHoldRules)
{
    // This strategy lives on the stack with no shared_ptr to it, so a rule could not be given a
    // link to it. Adding fails with ERuleException and reading with EReadError, and both leave the
    // list empty.
    TAutoStrategy strategy;
    EXPECT_THROW(strategy.AddRule(std::make_shared<TAutoRule>()), ERuleException);
    EXPECT_THROW(ReadObjectText(QByteArray(LayTheDrawText), strategy), EReadError);
    EXPECT_EQ(strategy.RuleCount(), 0);
}

TEST_F(AutoStrategyTest, RulesMoveBetweenStrategiesAndAreFreedWhenLetGo)
{
    auto first = MakeStrategy(3);
    auto second = MakeStrategy(0);
    const std::shared_ptr<TAutoRule> moved = first->GetRule(1);
    // Setting the strategy moves the rule: it leaves the first list and is appended to the second.
    // A rule is in one list at a time.
    moved->SetStrategy(second);
    EXPECT_EQ(RuleNames(*first), QStringList({QStringLiteral("R0"), QStringLiteral("R2")}));
    EXPECT_EQ(second->IndexOfRule(moved.get()), 0);
    EXPECT_EQ(moved->Strategy(), second);
    // AddRule moves a rule in the same way when another strategy holds it, so the caller need not
    // remove it first. The first strategy is left with "R2".
    second->AddRule(first->GetRule(0));
    EXPECT_EQ(RuleNames(*second), QStringList({QStringLiteral("R1"), QStringLiteral("R0")}));
    EXPECT_EQ(first->FindRuleById(moved->Id()), nullptr);
    EXPECT_EQ(second->FindRuleById(moved->Id()), moved);

    std::weak_ptr<TAutoRule> removed = first->GetRule(0);
    // The temporary from lock keeps the rule alive during the call. When the statement ends
    // nothing owns it any more, so the weak pointer has expired.
    first->RemoveRule(removed.lock().get());
    EXPECT_TRUE(removed.expired());
    EXPECT_EQ(first->RuleCount(), 0);

    // A rule that outlives its strategy finds none.
    const std::shared_ptr<TAutoRule> kept = second->GetRule(0);
    // The link from rule to strategy does not own it. Letting go of the last pointer frees the
    // strategy, and the rule that is still held then reports none.
    second.reset();
    EXPECT_EQ(kept->Strategy(), nullptr);
}

TEST_F(AutoStrategyTest, ChangeRuleIndexMovesWithinTheListOnly)
{
    auto strategy = MakeStrategy(4);
    const std::shared_ptr<TAutoRule> r0 = strategy->GetRule(0);
    // The index is the place the rule has after the move, not a gap in the old order: R0 moved to
    // 2 gives R1, R2, R0, R3.
    strategy->ChangeRuleIndex(r0.get(), 2);
    EXPECT_EQ(RuleNames(*strategy).join(QLatin1Char(',')), QStringLiteral("R1,R2,R0,R3"));
    strategy->ChangeRuleIndex(strategy->GetRule(3).get(), 0);
    EXPECT_EQ(RuleNames(*strategy).join(QLatin1Char(',')), QStringLiteral("R3,R1,R2,R0"));
    // Out of range, the same index, a foreign rule: nothing moves.
    strategy->ChangeRuleIndex(r0.get(), 4);
    strategy->ChangeRuleIndex(r0.get(), -1);
    // R0 already stands at index 3 after the two moves, so this is the case of the same index. The
    // calls before it go just past each end of the list.
    strategy->ChangeRuleIndex(r0.get(), 3);
    auto foreign = MakeTestRule(QStringLiteral("X"), 1, 0);
    strategy->ChangeRuleIndex(foreign.get(), 0);
    EXPECT_EQ(RuleNames(*strategy).join(QLatin1Char(',')), QStringLiteral("R3,R1,R2,R0"));
    EXPECT_EQ(strategy->IndexOfRule(foreign.get()), -1);
    // The index equals the count of 4, one past the last rule, and gives null.
    EXPECT_EQ(strategy->GetRule(4), nullptr);
}

TEST_F(AutoStrategyTest, MergeBySameIdKeepsSurvivingRulesAndTheirRunState)
{
    auto own = MakeStrategy(3);
    // The counts 10, 11 and 12 mark the rules, so the end of the test can tell whose run state
    // survived.
    for (int i = 0; i < 3; ++i)
        own->GetRule(i)->SetExecCount(10 + i);
    // Weak pointers watch the rules without keeping them alive; a shared_ptr here would stop the
    // removed rule from expiring.
    const std::weak_ptr<TAutoRule> r0 = own->GetRule(0);
    const std::weak_ptr<TAutoRule> r1 = own->GetRule(1);
    const std::weak_ptr<TAutoRule> r2 = own->GetRule(2);

    // The edited copy: rule 2 removed, rule 3 renamed, a new rule appended.
    auto edited = std::make_shared<TAutoStrategy>();
    // The ids come along with this assignment. Without them the edited copy would count as another
    // strategy when it is assigned back, and every rule would be replaced.
    edited->Assign(*own);
    ASSERT_EQ(edited->Id(), own->Id());
    edited->RemoveRule(edited->GetRule(1).get());
    // After the removal, index 1 holds what was the third rule, so this renames "R2".
    edited->GetRule(1)->SetRuleName(QStringLiteral("R2 edited"));
    edited->GetRule(0)->SetEnabled(true);
    edited->AddRule(MakeTestRule(QStringLiteral("New"), 9, 2));
    edited->SetStrategyName(QStringLiteral("Edited"));

    // Both strategies have the same id, so rules are matched by their own ids: a match is updated
    // in place, a rule missing from the copy is dropped and an unknown one is added as a new
    // object.
    own->Assign(*edited);

    EXPECT_EQ(own->StrategyName(), QStringLiteral("Edited"));
    EXPECT_EQ(RuleNames(*own).join(QLatin1Char(',')), QStringLiteral("R0,R2 edited,New"));
    EXPECT_TRUE(r1.expired());
    // The very same objects are still in the list, so pointers that other code holds to the kept
    // rules remain good.
    EXPECT_EQ(own->GetRule(0), r0.lock());
    EXPECT_EQ(own->GetRule(1), r2.lock());
    EXPECT_EQ(own->GetRule(0)->ExecCount(), 10);
    EXPECT_EQ(own->GetRule(1)->ExecCount(), 12);
    EXPECT_TRUE(own->GetRule(0)->Enabled());
    // The new rule has not run here, so it starts from zero, but it keeps the id it has in the
    // copy. A later merge can match it by that id.
    EXPECT_EQ(own->GetRule(2)->ExecCount(), 0);
    EXPECT_EQ(own->GetRule(2)->Id(), edited->GetRule(2)->Id());
    EXPECT_EQ(own->GetRule(2)->ConditionCount(), 2);
    // The merged rules hold copies, not the source's children.
    EXPECT_NE(own->GetRule(2)->GetCondition(0), edited->GetRule(2)->GetCondition(0));
    EXPECT_EQ(own->GetRule(2)->GetCondition(0)->Rule(), own->GetRule(2).get());
    EXPECT_EQ(own->GetRule(2)->Strategy(), own);
}

TEST_F(AutoStrategyTest, MergeByAnotherIdReplacesEveryRule)
{
    auto own = MakeStrategy(2);
    own->GetRule(0)->SetExecCount(5);
    const std::weak_ptr<TAutoRule> r0 = own->GetRule(0);
    const std::weak_ptr<TAutoRule> r1 = own->GetRule(1);
    auto other = MakeStrategy(2);
    // One rule gets a matching id on purpose. As the strategies' ids differ, this match must not
    // count, and the rule is replaced along with its run state of 5 executions.
    other->GetRule(0)->SetId(own->GetRule(0)->Id());

    own->Assign(*other);

    EXPECT_EQ(own->Id(), other->Id());
    EXPECT_TRUE(r0.expired());
    EXPECT_TRUE(r1.expired());
    ASSERT_EQ(own->RuleCount(), 2);
    EXPECT_EQ(own->GetRule(0)->ExecCount(), 0);
    EXPECT_EQ(own->GetRule(1)->Id(), other->GetRule(1)->Id());
}

TEST_F(AutoStrategyTest, MergeReordersTheRulesItKeeps)
{
    auto own = MakeStrategy(3);
    auto edited = std::make_shared<TAutoStrategy>();
    edited->Assign(*own);
    edited->ChangeRuleIndex(edited->GetRule(2).get(), 0);
    // Holding the rule keeps its address from being reused, so the comparison at the end proves
    // that the object was moved and not made anew.
    const std::shared_ptr<TAutoRule> last = own->GetRule(2);
    own->Assign(*edited);
    // The merge takes over the order of the copy as well, not just the contents of the rules.
    EXPECT_EQ(RuleNames(*own).join(QLatin1Char(',')), QStringLiteral("R2,R0,R1"));
    EXPECT_EQ(own->GetRule(0), last);
}

TEST_F(AutoStrategyTest, AFailedMergeLeavesNoHalfMadeRule)
{
    auto own = MakeStrategy(1);
    auto other = MakeStrategy(0);
    auto broken = MakeTestRule(QStringLiteral("Broken"), 1, 0);
    // This condition's class cannot be found when the rule is copied, which makes the assignment
    // fail in the middle.
    broken->AddCondition(std::make_unique<TTestUnstreamableCondition>());
    other->AddRule(broken);
    const int conditionsBefore = TTestCondition::Alive.load();
    EXPECT_THROW(own->Assign(*other), EReadError);
    // A failed merge does not roll back: the strategies' ids differ, so the old rule is already
    // gone and the list stays empty. A caller who needs the former rules has to keep a copy.
    EXPECT_EQ(own->RuleCount(), 0);
    // The count may drop below the baseline, because the condition of the old rule was freed too.
    // It must not rise, as that would mean a leaked child.
    EXPECT_LE(TTestCondition::Alive.load(), conditionsBefore);
}

TEST_F(AutoStrategyTest, OtherObjectsGoToTheBaseAssign)
{
    auto strategy = MakeStrategy(0);
    TAutoRule rule;
    // A strategy and a rule cannot be assigned to each other; both directions end in
    // EConvertError.
    EXPECT_THROW(strategy->Assign(rule), EConvertError);
    EXPECT_THROW(rule.Assign(*strategy), EConvertError);
}

} // namespace
