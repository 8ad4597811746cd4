/*
 * Checks how an automation rule holds its action and conditions, what its copies carry over, which
 * texts it shows and at which moments it is in its time range. The tests build a rule by hand or
 * with MakeTestRule, change it, and look at the outcome through getters or ComponentsEqual, which
 * compares stored values. Cloning looks classes up by name, so the shared fixture registers the
 * test classes first. The time range tests derive from that fixture and add a market, whose start
 * times and in-play delay they set before asking a rule about a moment.
 */
#include "rule_model_fixture.h"

#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>

#include <model/clock.h>
#include <model/component_copy.h>
#include <model/component_stream.h>

#include <gtest/gtest.h>

#include <QPointer>

#include <cmath>
#include <memory>

namespace {

class AutoRuleTest : public ::testing::Test {
protected:
    // Googletest runs this once per suite, and the derived time range suite inherits it, so the
    // registration has to bear being repeated in one process. A class that streaming cannot find
    // makes a clone fail with EReadError.
    static void SetUpTestSuite() { RegisterRuleTestClasses(); }
};

TEST_F(AutoRuleTest, ANewRuleHasTheDefaults)
{
    // Tests of copying lean on these defaults: a setting has to be moved off its default in the
    // source, or a copy that skipped it would still compare equal.
    TAutoRule rule;
    EXPECT_FALSE(rule.Enabled());
    EXPECT_FALSE(rule.StartTimeOn());
    EXPECT_FALSE(rule.EndTimeOn());
    EXPECT_EQ(rule.MaxExecCount(), 1);
    EXPECT_EQ(rule.WaitTimeSec(), 10);
    EXPECT_FALSE(rule.RepeatForAll());
    EXPECT_EQ(rule.ExecCount(), 0);
    EXPECT_EQ(rule.LastExecTime(), 0);
    EXPECT_EQ(rule.Action(), nullptr);
    EXPECT_EQ(rule.ConditionCount(), 0);
    EXPECT_EQ(rule.Strategy(), nullptr);
    EXPECT_EQ(rule.StartTime()->Kind(), tkFixed);
    EXPECT_EQ(rule.StartTime()->EventStartRelation(), tpBefore);
    EXPECT_EQ(rule.StartTime()->InplayRelationDuration(), durMilliseconds);
    // The default is a real date and not the zero TDateTime; its exact value is left open.
    EXPECT_GT(rule.StartTime()->FixedTime(), 0);
}

TEST_F(AutoRuleTest, TheActionIsReplacedAndConditionsKeepTheirOrder)
{
    auto rule = std::make_shared<TAutoRule>();
    auto first = std::make_unique<TTestAction>();
    // A QPointer turns null when its QObject is destroyed, so it can still tell the action's fate
    // after the unique_ptr has given the ownership away.
    QPointer<TTestAction> firstAction = first.get();
    rule->SetAction(std::move(first));
    // Taking over an action also sets its link back to the rule.
    EXPECT_EQ(rule->Action()->Rule(), rule.get());
    rule->SetAction(std::make_unique<TTestOtherAction>());
    // The rule owns one action at a time, so setting the second destroyed the first.
    EXPECT_TRUE(firstAction.isNull());
    rule->SetAction(nullptr);
    EXPECT_EQ(rule->Action(), nullptr);

    // A null condition is ignored: after the three real ones below the count is 3, not 4.
    rule->AddCondition(nullptr);
    for (int i = 0; i < 3; ++i) {
        auto condition = std::make_unique<TTestCondition>();
        // The labels "0", "1" and "2" record the order of adding, so a later check can tell which
        // condition moved where.
        condition->SetLabel(QString::number(i));
        rule->AddCondition(std::move(condition));
    }
    ASSERT_EQ(rule->ConditionCount(), 3);
    TRuleCondition* middle = rule->GetCondition(1);
    EXPECT_EQ(rule->IndexOfCondition(middle), 1);
    // Extracting hands the ownership back to the caller and clears the link to the rule, so the
    // condition can outlive the rule or go into another one.
    std::unique_ptr<TRuleCondition> taken = rule->ExtractCondition(middle);
    ASSERT_EQ(taken.get(), middle);
    EXPECT_EQ(taken->Rule(), nullptr);
    EXPECT_EQ(rule->ConditionCount(), 2);
    // With "1" taken out, "2" slides down from index 2 to index 1; the list keeps no gap.
    EXPECT_EQ(static_cast<TTestCondition*>(rule->GetCondition(1))->Label(), QStringLiteral("2"));
    // Index 2 now equals the count, and an index past the end gives null instead of failing.
    EXPECT_EQ(rule->GetCondition(2), nullptr);
    // The pointer is still valid here because taken owns the condition. One that is no longer in
    // the list gives null.
    EXPECT_EQ(rule->ExtractCondition(middle), nullptr);
}

TEST_F(AutoRuleTest, AssignCopiesSettingsAndChildrenButNotRunState)
{
    // The arguments are the name, the action's amount and the number of conditions, which are
    // labelled "c0", "c1" and so on.
    auto source = MakeTestRule(QStringLiteral("Source"), 4.5, 2);
    source->SetEnabled(true);
    source->SetStartTimeOn(true);
    source->StartTime()->SetKind(tkDaily);
    source->StartTime()->SetDailyAt(0.5);
    // The values differ from the defaults of 1 execution and 10 seconds, so a setting that Assign
    // missed would show up below.
    source->SetMaxExecCount(3);
    source->SetWaitTimeSec(0);
    source->SetRepeatForAll(true);
    source->SetSelectionNameToDraw(QStringLiteral("Runner"));
    // The execution count and the error message are run state. They are set here to prove that
    // Assign leaves them behind.
    source->SetExecCount(7);
    source->SetLastErrorMsg(QStringLiteral("failed"));

    auto copy = std::make_shared<TAutoRule>();
    // The target starts with a condition of its own. Assign replaces the children: the count
    // afterwards is the source's 2, not 1 + 2 = 3.
    copy->AddCondition(std::make_unique<TTestCondition>());
    copy->Assign(*source);

    // Assign takes over the id as well, unlike CopyRule and CloneRule. Merging strategies relies
    // on this to find the same rule again.
    EXPECT_EQ(copy->Id(), source->Id());
    EXPECT_EQ(copy->RuleName(), QStringLiteral("Source"));
    EXPECT_TRUE(copy->Enabled());
    EXPECT_EQ(copy->StartTime()->Kind(), tkDaily);
    EXPECT_EQ(copy->StartTime()->DailyAt(), 0.5);
    // The values are copied into the target's own time object; sharing the object would let a
    // change in one rule alter the other.
    EXPECT_NE(copy->StartTime(), source->StartTime());
    EXPECT_EQ(copy->MaxExecCount(), 3);
    EXPECT_EQ(copy->WaitTimeSec(), 0);
    EXPECT_TRUE(copy->RepeatForAll());
    EXPECT_EQ(copy->SelectionNameToDraw(), QStringLiteral("Runner"));
    EXPECT_EQ(copy->ExecCount(), 0);
    EXPECT_TRUE(copy->LastErrorMsg().isEmpty());
    ASSERT_EQ(copy->ConditionCount(), 2);
    EXPECT_EQ(static_cast<TTestCondition*>(copy->GetCondition(1))->Label(), QStringLiteral("c1"));
    ASSERT_TRUE(copy->Action());
    EXPECT_EQ(static_cast<TTestAction*>(copy->Action())->Amount(), 4.5);
    EXPECT_TRUE(ComponentsEqual(*copy, *source));
}

// CopyRule makes the destination equal in content but leaves its identity alone. Its last two
// arguments decide whether run state and run-time selection names come along; both get the same
// value here, so the test shows their joint effect and not which one does what.
TEST_F(AutoRuleTest, CopyRuleKeepsTheDestinationsNameAndIdAndCopiesWhatIsAsked)
{
    TTestRule source;
    source.setObjectName(QStringLiteral("SourceName"));
    source.SetRuleName(QStringLiteral("Copied"));
    source.SetHidden(42);
    auto action = std::make_unique<TTestAction>();
    // The kind of identifier matters: a runtime name is passed on for ikAtRuntime, as with this
    // action, and is dropped for ikByName, as with the second condition below.
    action->SelectionIdent()->FIdentKind = standin::TSelectionIdent::ikAtRuntime;
    action->SelectionIdent()->FRuntimeName = QStringLiteral("Runner A");
    source.SetAction(std::move(action));
    auto atRuntime = std::make_unique<TTestCondition>();
    atRuntime->SelectionIdent()->FIdentKind = standin::TSelectionIdent::ikAtRuntime;
    atRuntime->SelectionIdent()->FRuntimeName = QStringLiteral("Runner B");
    atRuntime->SetNote(QStringLiteral("not stored"));
    atRuntime->SetDebugStr(QStringLiteral("1.5 > 1"));
    atRuntime->SetLastState(csTrue);
    source.AddCondition(std::move(atRuntime));
    auto byName = std::make_unique<TTestCondition>();
    byName->SelectionIdent()->FIdentKind = standin::TSelectionIdent::ikByName;
    byName->SelectionIdent()->FRuntimeName = QStringLiteral("Runner C");
    source.AddCondition(std::move(byName));
    source.SetExecCount(3);
    // A quarter and a half of a day are exact in binary floating point, so the times can be
    // compared with EXPECT_EQ after the copy. The two values differ so that a mix-up of the two
    // fields would show.
    source.SetLastExecTime(45000.25);
    source.SetLastProcessTime(45000.5);
    source.SetLastErrorMsg(QStringLiteral("action error"));
    source.SetConditionErrorMsg(QStringLiteral("condition error"));

    // Each pass copies into a fresh destination from the same source, so nothing copied with the
    // state on can be seen in the pass with it off.
    for (const bool copyState : {false, true}) {
        SCOPED_TRACE(copyState);
        TTestRule destination;
        destination.setObjectName(QStringLiteral("DestinationName"));
        const qint32 id = destination.Id();
        // This condition has to disappear: the destination ends with the source's 2 conditions,
        // not 3.
        destination.AddCondition(std::make_unique<TTestCondition>());
        CopyRule(destination, source, copyState, copyState);

        EXPECT_EQ(destination.objectName(), QStringLiteral("DestinationName"));
        EXPECT_EQ(destination.Id(), id);
        EXPECT_EQ(source.objectName(), QStringLiteral("SourceName"));
        EXPECT_EQ(destination.RuleName(), QStringLiteral("Copied"));
        // A published property that streaming skips is copied all the same.
        EXPECT_EQ(destination.Hidden(), 42);
        ASSERT_EQ(destination.ConditionCount(), 2);
        auto* first = static_cast<TTestCondition*>(destination.GetCondition(0));
        auto* second = static_cast<TTestCondition*>(destination.GetCondition(1));
        auto* copiedAction = static_cast<TTestAction*>(destination.Action());
        EXPECT_EQ(first->Rule(), &destination);
        // Not stored, and not the rule's own: left as made.
        EXPECT_TRUE(first->Note().isEmpty());
        // Each copied child is validated exactly once, whether or not the state is copied. A
        // second pass over the children would raise the counter to 2.
        EXPECT_EQ(first->FValidations, 1);
        EXPECT_EQ(copiedAction->FValidations, 1);
        if (copyState) {
            EXPECT_EQ(copiedAction->SelectionIdent()->FRuntimeName, QStringLiteral("Runner A"));
            EXPECT_EQ(first->SelectionIdent()->FRuntimeName, QStringLiteral("Runner B"));
            EXPECT_EQ(destination.ExecCount(), 3);
            EXPECT_EQ(destination.LastExecTime(), 45000.25);
            EXPECT_EQ(destination.LastProcessTime(), 45000.5);
            EXPECT_EQ(destination.LastErrorMsg(), QStringLiteral("action error"));
            EXPECT_EQ(destination.ConditionErrorMsg(), QStringLiteral("condition error"));
            EXPECT_EQ(first->DebugStr(), QStringLiteral("1.5 > 1"));
            EXPECT_EQ(first->LastState(), csTrue);
        } else {
            // Without the state the children and the rule keep what their constructors gave them:
            // empty names and texts, zero counters and the state csUnknown.
            EXPECT_TRUE(copiedAction->SelectionIdent()->FRuntimeName.isEmpty());
            EXPECT_TRUE(first->SelectionIdent()->FRuntimeName.isEmpty());
            EXPECT_EQ(destination.ExecCount(), 0);
            EXPECT_EQ(destination.LastExecTime(), 0);
            EXPECT_TRUE(destination.LastErrorMsg().isEmpty());
            EXPECT_TRUE(first->DebugStr().isEmpty());
            EXPECT_EQ(first->LastState(), csUnknown);
        }
        // Only identifiers that resolve at run time pass their names on.
        EXPECT_TRUE(second->SelectionIdent()->FRuntimeName.isEmpty());
    }
}

TEST_F(AutoRuleTest, AFailingCloneFreesItsRuleAndRaises)
{
    auto source = MakeTestRule(QStringLiteral("Broken"), 1, 1);
    // The unknown class comes after an action and one condition that can be streamed, so a clone
    // that stops halfway may already have made children that need freeing.
    source->AddCondition(std::make_unique<TTestUnstreamableCondition>());
    // The counters are read after the source is complete, so its own children belong to the
    // baseline and any surplus later comes from the clone.
    const int conditions = TTestCondition::Alive.load();
    const int actions = TTestAction::Alive.load();
    // A plain try block is used because the reason text is checked too; EXPECT_THROW would test
    // the type alone.
    try {
        CloneRule(*source, true, true);
        FAIL() << "cloned an unknown class";
    } catch (const EReadError& e) {
        EXPECT_EQ(e.Reason(), QStringLiteral("Class TTestUnstreamableCondition not found"));
    }
    EXPECT_EQ(TTestCondition::Alive.load(), conditions);
    EXPECT_EQ(TTestAction::Alive.load(), actions);
}

TEST_F(AutoRuleTest, CloneIsAnEqualRuleWithoutStrategy)
{
    auto strategy = std::make_shared<TAutoStrategy>();
    auto source = MakeTestRule(QStringLiteral("R"), 2.5, 3);
    strategy->AddRule(source);
    // The clone gets an id of its own and belongs to no strategy, yet it compares equal below:
    // ComponentsEqual does not take the id into account.
    const std::shared_ptr<TAutoRule> clone = CloneRule(*source, false, false);
    EXPECT_EQ(clone->Strategy(), nullptr);
    EXPECT_NE(clone->Id(), source->Id());
    EXPECT_EQ(clone->ConditionCount(), 3);
    EXPECT_TRUE(ComponentsEqual(*clone, *source));
    // A working copy reaches the strategy through its parent.
    clone->SetParentRule(source);
    // The clone is not in the strategy's list; it finds the strategy by way of its parent rule,
    // and a condition added to the clone finds it through the clone.
    EXPECT_EQ(clone->Strategy(), strategy);
    clone->AddCondition(std::make_unique<TTestCondition>());
    EXPECT_EQ(clone->GetCondition(3)->Strategy(), strategy);
}

TEST_F(AutoRuleTest, EqualityIgnoresNonStoredValuesAndSeesOneBitOfAFloat)
{
    auto a = MakeTestRule(QStringLiteral("R"), 2.5, 3);
    auto b = MakeTestRule(QStringLiteral("R"), 2.5, 3);
    EXPECT_TRUE(ComponentsEqual(*a, *b));
    // The note, the execution count and the switched-off start time below are not stored, so the
    // rules stay equal although three values differ.
    static_cast<TTestCondition*>(b->GetCondition(1))->SetNote(QStringLiteral("differs"));
    b->SetExecCount(4);
    // The start time is not stored while its bound is off.
    b->StartTime()->SetKind(tkInplay);
    EXPECT_TRUE(ComponentsEqual(*a, *b));
    auto* threshold = static_cast<TTestCondition*>(b->GetCondition(2));
    // This moves the threshold to the next double towards 10, the smallest change there is. The
    // comparison therefore has to be exact; a tolerance would hide the difference.
    threshold->SetThreshold(std::nextafter(threshold->Threshold(), 10.0));
    EXPECT_FALSE(ComponentsEqual(*a, *b));
}

// ---- Texts ---------------------------------------------------------------------

TEST_F(AutoRuleTest, TimeDescriptionsByKind)
{
    TRuleTime time;
    time.SetFixedTime(EncodeDateTime(2024, 5, 1, 14, 30, 59, 0));
    // The seconds are cut off, not rounded: 14:30:59 shows as 14:30.
    EXPECT_EQ(time.GetDescr(), QStringLiteral("01.05.24 14:30"));
    time.SetKind(tkDaily);
    // Only the time of day counts for this kind. The date of 2020 passed in does not appear in the
    // text.
    time.SetDailyAt(EncodeDateTime(2020, 1, 1, 9, 5, 7, 0));
    EXPECT_EQ(time.GetDescr(), QStringLiteral("09:05:07"));
    time.SetKind(tkEventStart);
    time.SetEventStartRelationValue(5);
    time.SetEventStartRelationDuration(durMinutes);
    EXPECT_EQ(time.GetDescr(), QStringLiteral("5 min(s) before event start"));
    // The value 5 stays from above, so the text changes in its unit and its direction alone.
    time.SetEventStartRelation(tpAfter);
    time.SetEventStartRelationDuration(durHours);
    EXPECT_EQ(time.GetDescr(), QStringLiteral("5 hour(s) after event start"));
    time.SetKind(tkInplay);
    // A negative value keeps its sign and the wording stays "after", so 30 seconds before in-play
    // reads as "-30 sec(s) after".
    time.SetInplayRelationValue(-30);
    time.SetInplayRelationDuration(durSeconds);
    EXPECT_EQ(time.GetDescr(), QStringLiteral("-30 sec(s) after In-play"));
}

TEST_F(AutoRuleTest, TimeRangeText)
{
    TAutoRule rule;
    // With both bounds off there is no range to show. Such a rule is also never in range, so "n/a"
    // must not be read as "at any time".
    EXPECT_EQ(rule.GetTimeRangeStr(), QStringLiteral("n/a"));
    rule.SetEndTimeOn(true);
    rule.EndTime()->SetKind(tkInplay);
    rule.EndTime()->SetInplayRelationValue(2);
    rule.EndTime()->SetInplayRelationDuration(durMinutes);
    EXPECT_EQ(rule.GetTimeRangeStr(), QStringLiteral("to 2 min(s) after In-play"));
    rule.SetStartTimeOn(true);
    rule.StartTime()->SetKind(tkEventStart);
    rule.StartTime()->SetEventStartRelationValue(10);
    rule.StartTime()->SetEventStartRelationDuration(durSeconds);
    EXPECT_EQ(rule.GetTimeRangeStr(),
        QStringLiteral("from 10 sec(s) before event start to 2 min(s) after In-play"));
    // Switching a bound off takes its half out of the text at once, although the end time object
    // still holds its settings.
    rule.SetEndTimeOn(false);
    EXPECT_EQ(rule.GetTimeRangeStr(), QStringLiteral("from 10 sec(s) before event start"));
}

TEST_F(AutoRuleTest, ConditionDescriptionsCarryStateAndDebugText)
{
    auto rule = MakeTestRule(QStringLiteral("R"), 1, 2);
    rule->GetCondition(0)->SetDebugStr(QStringLiteral("1.50 < 2"));
    rule->GetCondition(0)->SetLastState(csTrue);
    rule->GetCondition(1)->SetLastState(csFalse);
    const std::vector<TConditionData> list = rule->GetConditionDescr();
    ASSERT_EQ(list.size(), 2U);
    EXPECT_EQ(list[0].LastState, csTrue);
    // The debug text goes in front, parted by a bar. The second condition has none and shows its
    // bare description without the bar.
    EXPECT_EQ(list[0].Description, QStringLiteral("1.50 < 2 | Test c0"));
    EXPECT_EQ(list[1].LastState, csFalse);
    EXPECT_EQ(list[1].Description, QStringLiteral("Test c1"));
    rule->GetCondition(0)->ResetDebugInfo();
    EXPECT_EQ(rule->GetCondition(0)->LastState(), csUnknown);
    EXPECT_TRUE(rule->GetCondition(0)->DebugStr().isEmpty());
}

TEST_F(AutoRuleTest, DebuggingAndDesignTimeComeFromTheStrategy)
{
    auto rule = MakeTestRule(QStringLiteral("R"), 1, 1);
    TRuleCondition* condition = rule->GetCondition(0);
    // Without a strategy both questions are answered with false, so a rule can be used on its own.
    EXPECT_FALSE(condition->IsDebugging());
    EXPECT_FALSE(rule->Action()->IsDesignTime());
    auto strategy = std::make_shared<TAutoStrategy>();
    strategy->AddRule(rule);
    // The flags are set after the rule was added, so its children must see the strategy's current
    // values and not those from the time of joining.
    strategy->SetDebugConditions(true);
    strategy->SetDesignTime(true);
    EXPECT_TRUE(condition->IsDebugging());
    EXPECT_TRUE(condition->IsDesignTime());
    EXPECT_TRUE(rule->Action()->IsDesignTime());
}

TEST_F(AutoRuleTest, ALogEntryNamesTheRuleAndItsStrategy)
{
    auto strategy = std::make_shared<TAutoStrategy>();
    strategy->SetStrategyName(QStringLiteral("Lay the draw"));
    auto rule = MakeTestRule(QStringLiteral("Rule #1"), 1, 0);
    strategy->AddRule(rule);
    const IEventLogEntry entry = NewRuleEventLogEntry(*rule);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->Initiator(), eiStrategy);
    EXPECT_TRUE(entry->Description().isEmpty());
    // The strategy field of the entry carries the rule's name and the strategy's name in one text.
    // The description and the done flag start out empty for the caller to fill in.
    EXPECT_EQ(entry->Strategy(), QStringLiteral("'Rule #1' rule of the 'Lay the draw'"));
    EXPECT_FALSE(entry->Done());
}

// ---- Time windows ----------------------------------------------------------------

class RuleTimeRangeTest : public AutoRuleTest {
protected:
    void SetUp() override
    {
        Market = std::make_shared<TRuleTestMarket>();
        // A market starts with its scheduled time, no actual start and a delay of 0, which the
        // rules take as not in play.
        SetMarketTimes(Start, 0, 0);
    }

    void SetMarketTimes(TDateTime start, TDateTime actualStart, int inplayDelay)
    {
        // All three values are written through one locked access, which ends when info goes out of
        // scope.
        auto info = Market->MarketInfo().WriteLocked();
        info->SetMarketStartTime(start);
        info->SetActualStartTime(actualStart);
        info->SetInplayDelay(inplayDelay);
    }

    const TDateTime Start = EncodeDateTime(2024, 5, 1, 14, 30, 0, 0);
    std::shared_ptr<TRuleTestMarket> Market;
};

TEST_F(RuleTimeRangeTest, ARuleWithoutBoundsIsNeverInRange)
{
    // No bound means no permission: the rule is out of range even at the scheduled start. At least
    // one bound has to be on.
    TAutoRule rule;
    rule.SetMarket(Market);
    EXPECT_FALSE(rule.InTimeRange(Start));
    EXPECT_FALSE(rule.InTimeRange(0));
}

TEST_F(RuleTimeRangeTest, BoundsByKind)
{
    // Each row switches on one bound and asks about one moment. A start bound includes its own
    // instant and an end bound excludes it, so the same moment gives opposite answers for the two.
    struct TCase {
        const char* Name;
        TTimeKind Kind;
        bool IsStart;
        bool WithMarket;
        // Zero means the market is not in play. An in-play start bound then fails and an in-play
        // end bound holds, whatever the moment is.
        int InplayDelay;
        // The rows with 1000 give a date long before the event. Such an actual start is not
        // believed, and the in-play bound falls back to the scheduled 14:30.
        TDateTime ActualStart;
        TDateTime Moment;
        bool Expected;
    };
    const TDateTime tenAM = EncodeDateTime(2024, 5, 1, 10, 0, 0, 0);
    const TDateTime oneMs = OneMillisecond;
    // Against the event at 14:30 this puts the bound at 14:25:00.000. At 14:24:59.999 the start
    // bound does not hold yet and the end bound still does.
    const TDateTime fiveMin = 5 * OneMinute;
    // Two minutes behind the schedule, so the two sources give different bounds: one minute after
    // the actual start is 14:33, one minute after the scheduled start 14:31.
    const TDateTime late = EncodeDateTime(2024, 5, 1, 14, 32, 0, 0);
    // Without a market, the bounds that depend on one have a fixed answer: a start bound holds and
    // an end bound does not.
    const TCase cases[] = {
        // Daily at 10:00:00 against 10:00:00.000 of the same day.
        {"daily start at", tkDaily, true, true, 0, 0, tenAM, true},
        {"daily end at", tkDaily, false, true, 0, 0, tenAM, false},
        {"daily start 1 ms before", tkDaily, true, true, 0, 0, tenAM - oneMs, false},
        {"daily end 1 ms before", tkDaily, false, true, 0, 0, tenAM - oneMs, true},
        {"daily another day", tkDaily, true, true, 0, 0, tenAM + 3, true},
        {"fixed start at", tkFixed, true, true, 0, 0, Start, true},
        {"fixed end after", tkFixed, false, true, 0, 0, Start + oneMs, false},
        // 5 minutes before the event start.
        {"event start at", tkEventStart, true, true, 0, 0, Start - fiveMin, true},
        {"event start before", tkEventStart, true, true, 0, 0, Start - fiveMin - oneMs, false},
        {"event end before", tkEventStart, false, true, 0, 0, Start - fiveMin - oneMs, true},
        {"event start no market", tkEventStart, true, false, 0, 0, Start, true},
        {"event end no market", tkEventStart, false, false, 0, 0, Start, false},
        // In play: 1 minute after the actual start, else the scheduled one.
        {"in-play start off play", tkInplay, true, true, 0, late, late + 1, false},
        {"in-play end off play", tkInplay, false, true, 0, late, late - 1, true},
        {"in-play start actual", tkInplay, true, true, 5, late, late + OneMinute, true},
        {"in-play start before actual", tkInplay, true, true, 5, late, late + OneMinute - oneMs, false},
        {"in-play start scheduled", tkInplay, true, true, 5, 1000, Start + OneMinute, true},
        {"in-play end scheduled", tkInplay, false, true, 5, 1000, Start + OneMinute, false},
        {"in-play start no market", tkInplay, true, false, 5, 0, Start, true},
        {"in-play end no market", tkInplay, false, false, 5, 0, Start, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        SetMarketTimes(Start, c.ActualStart, c.InplayDelay);
        TAutoRule rule;
        if (c.WithMarket)
            rule.SetMarket(Market);
        TRuleTime* bound = c.IsStart ? rule.StartTime() : rule.EndTime();
        (c.IsStart ? rule.SetStartTimeOn(true) : rule.SetEndTimeOn(true));
        // The settings of every kind are filled in for each row and the kind picks among them, so
        // a rule that read another kind's setting would fail some rows.
        bound->SetKind(c.Kind);
        bound->SetFixedTime(Start);
        // The date lies years away from the moments tested, which shows that a daily bound
        // compares the time of day alone.
        bound->SetDailyAt(EncodeDateTime(2001, 2, 3, 10, 0, 0, 0));
        bound->SetEventStartRelation(tpBefore);
        bound->SetEventStartRelationValue(5);
        bound->SetEventStartRelationDuration(durMinutes);
        bound->SetInplayRelationValue(1);
        bound->SetInplayRelationDuration(durMinutes);
        EXPECT_EQ(rule.InTimeRange(c.Moment), c.Expected);
    }
}

TEST_F(RuleTimeRangeTest, BothBoundsMustHold)
{
    TAutoRule rule;
    rule.SetMarket(Market);
    rule.SetStartTimeOn(true);
    rule.StartTime()->SetKind(tkFixed);
    // The window runs from 13:30 to 14:30 with the end left out, so 13:30 and 14:29:59.999 are
    // inside while 12:30 and 14:30 are outside.
    rule.StartTime()->SetFixedTime(Start - OneHour);
    rule.SetEndTimeOn(true);
    rule.EndTime()->SetKind(tkFixed);
    rule.EndTime()->SetFixedTime(Start);
    EXPECT_FALSE(rule.InTimeRange(Start - 2 * OneHour));
    EXPECT_TRUE(rule.InTimeRange(Start - OneHour));
    EXPECT_TRUE(rule.InTimeRange(Start - OneMillisecond));
    EXPECT_FALSE(rule.InTimeRange(Start));
    // A market freed meanwhile counts as none.
    rule.StartTime()->SetKind(tkEventStart);
    // The rule does not keep its market alive: once the fixture lets go, Market returns null. The
    // event start bound then holds as it does without a market, and the fixed end at 14:30 still
    // admits 13:30.
    Market.reset();
    EXPECT_EQ(rule.Market(), nullptr);
    EXPECT_TRUE(rule.InTimeRange(Start - OneHour));
}

} // namespace
