// A strategy pass: the skip tests of each rule, its conditions, the start of
// its action on a working copy (on the rule thread pool or in place) and the
// pass's wait for what it started.

#include "rule_processing_fixture.h"

#include <automation/rule_pool.h>
#include <automation/rule_processing.h>

#include <model/clock.h>
#include <model/event_log.h>
#include <model/exception.h>

#include <gtest/gtest.h>

#include <QFile>

#include <functional>
#include <thread>

namespace {

// Each test gets a hand-driven clock, installed for its lifetime, and a fresh probe. The probe is
// declared last and so goes first: its destructor opens the release gate while the clock is still
// installed.
class RuleProcessingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterProcessingTestClasses(); }
    // A test may leave the pool shut down or its threads busy, so each one starts with a restarted
    // pool.
    void SetUp() override { RestartRulePool(); }

    // A strategy of the given rules, debugging as asked.
    static std::shared_ptr<TAutoStrategy> StrategyOf(
        const std::vector<std::shared_ptr<TAutoRule>>& rules, bool debugging = false)
    {
        auto strategy = std::make_shared<TAutoStrategy>();
        strategy->SetStrategyName(QStringLiteral("Probe strategy"));
        strategy->SetDebugConditions(debugging);
        for (const auto& rule : rules)
            strategy->AddRule(rule);
        return strategy;
    }

    // The rule's part of a pass with a fresh wait object.
    static bool ProcessOnce(TAutoRule& rule, std::shared_ptr<IWaitIntf>* waitOut = nullptr)
    {
        // Calls the rule directly, without the strategy's own wait, so a test can look at the wait
        // object while the action still runs.
        const std::shared_ptr<IWaitIntf> wait = std::make_shared<TWaitObj>();
        if (waitOut)
            *waitOut = wait;
        return rule.Process(wait);
    }

    TManualClock Time{EncodeDateTime(2026, 5, 4, 13, 0, 0, 0)};
    TScopedClock ClockScope{Time};
    TScopedProbe Probe;
};

// ---- Skip tests --------------------------------------------------------------------

TEST_F(RuleProcessingTest, SkipTestsAndTheirResets)
{
    // What a skip does to the conditions: rsFull clears the last state and the debug text, rsState
    // clears the state but keeps the text, and rsNone marks the cases where the rule runs.
    enum TReset { rsNone, rsFull, rsState };
    struct TCase {
        const char* Name;
        std::function<void(TAutoRule&, TDateTime now)> Setup;
        bool Executes;
        TReset Reset;
    };
    // The cases build on a rule's defaults of one execution at most and a wait of 10 seconds,
    // which the next test asserts. Each setup changes just what its case needs.
    const TCase cases[] = {
        {"all tests pass", [](TAutoRule&, TDateTime) {}, true, rsNone},
        {"disabled", [](TAutoRule& r, TDateTime) { r.SetEnabled(false); }, false, rsFull},
        {"no action", [](TAutoRule& r, TDateTime) { r.SetAction(nullptr); }, false, rsFull},
        {"running", [](TAutoRule& r, TDateTime) { r.SetInAction(true); }, false, rsState},
        {"count reached", [](TAutoRule& r, TDateTime) { r.SetExecCount(1); }, false, rsState},
        {"most executions 0", [](TAutoRule& r, TDateTime) { r.SetMaxExecCount(0); }, false, rsState},
        {"most executions -1", [](TAutoRule& r, TDateTime) { r.SetMaxExecCount(-1); }, false, rsState},
        {"waited exactly the wait",
            [](TAutoRule& r, TDateTime now) {
                // One execution of two is left, so the wait alone decides. Exactly 10 seconds
                // since the last one is not enough.
                r.SetMaxExecCount(2);
                r.SetExecCount(1);
                r.SetLastExecTime(now - 10 * OneSecond);
            },
            false, rsState},
        {"waited 1 ms more",
            [](TAutoRule& r, TDateTime now) {
                // The same rule at 10.001 seconds runs, which puts the limit strictly above the
                // wait.
                r.SetMaxExecCount(2);
                r.SetExecCount(1);
                r.SetLastExecTime(now - 10 * OneSecond - OneMillisecond);
            },
            true, rsNone},
        {"window not open yet",
            [](TAutoRule& r, TDateTime now) { r.StartTime()->SetFixedTime(now + OneMillisecond); }, false,
            rsFull},
        {"no window bound", [](TAutoRule& r, TDateTime) { r.SetStartTimeOn(false); }, false, rsFull},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // In place, so the action has finished when Process returns and the counts can be compared
        // at once.
        auto rule = MakeProbeRule(QStringLiteral("R"), TProbeAction::pmReturn, true, {true, true});
        const auto strategy = StrategyOf({rule}, true);
        const TDateTime now = Time.Now();
        // Seeds values that a reset must change. Left at their defaults, a condition that was
        // reset would look like one that was never touched.
        for (int i = 0; i < 2; ++i) {
            rule->GetCondition(i)->SetLastState(csTrue);
            rule->GetCondition(i)->SetDebugStr(QStringLiteral("kept"));
        }
        c.Setup(*rule, now);
        // The probe is shared by the cases. Checks starts again at zero, while Execs is compared
        // as a difference.
        Probe->Checks = 0;
        const int countBefore = rule->ExecCount();
        const int execsBefore = Probe->Execs.load();
        std::shared_ptr<IWaitIntf> wait;
        EXPECT_EQ(ProcessOnce(*rule, &wait), c.Executes);
        // Holds for both outcomes: a skipped rule lets the wait go, and so does an action that ran
        // in place. Otherwise a pass would wait for nothing.
        EXPECT_FALSE(wait->MustWait());
        EXPECT_EQ(Probe->Execs.load() - execsBefore, c.Executes ? 1 : 0);
        EXPECT_EQ(rule->ExecCount() - countBefore, c.Executes ? 1 : 0);
        // The process time is noted even for a rule that is skipped.
        EXPECT_EQ(rule->LastProcessTime(), now);
        // In these cases the conditions were evaluated, so their states come from the checks and
        // not from a reset.
        if (c.Reset == rsNone)
            continue;
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(rule->GetCondition(i)->LastState(), csUnknown);
            EXPECT_EQ(rule->GetCondition(i)->DebugStr(),
                c.Reset == rsFull ? QString() : QStringLiteral("kept"));
        }
        EXPECT_EQ(Probe->Checks.load(), 0) << "a skipped rule evaluates nothing";
    }
}

TEST_F(RuleProcessingTest, DefaultsRunOnceAndAgainAfterAResetOnlyPastTheWait)
{
    auto rule = MakeProbeRule(QStringLiteral("R"), TProbeAction::pmReturn, true);
    const auto strategy = StrategyOf({rule});
    ASSERT_EQ(rule->MaxExecCount(), 1);
    ASSERT_EQ(rule->WaitTimeSec(), 10);
    EXPECT_TRUE(ProcessOnce(*rule));
    const TDateTime executed = rule->LastExecTime();
    EXPECT_EQ(executed, Time.Now());
    // A minute is well past the 10 second wait, so the count, now 1 of 1, is what stops the rule.
    Time.Advance(60000);
    EXPECT_FALSE(ProcessOnce(*rule));
    rule->ResetExecCount();
    // Sets the clock back to exactly 10 seconds after the execution. The count was just reset, so
    // this time the wait is what stops the rule; one more millisecond lets it run.
    Time.SetNow(executed + 10 * OneSecond);
    EXPECT_FALSE(ProcessOnce(*rule));
    Time.Advance(1);
    EXPECT_TRUE(ProcessOnce(*rule));
    EXPECT_EQ(Probe->Execs.load(), 2);
    // The action ran twice, but the reset in between started the count again from 0.
    EXPECT_EQ(rule->ExecCount(), 1);
}

// ---- Conditions --------------------------------------------------------------------

TEST_F(RuleProcessingTest, ConditionStatesAreKeptOnlyWhileDebugging)
{
    for (const bool debugging : {true, false}) {
        SCOPED_TRACE(debugging ? "debugging" : "not debugging");
        // With true, false, true the second condition settles the result, so two checks are
        // expected and the third condition keeps its unknown state.
        auto rule = MakeProbeRule(QStringLiteral("R"), TProbeAction::pmReturn, true, {true, false, true});
        const auto strategy = StrategyOf({rule}, debugging);
        Probe->Checks = 0;
        EXPECT_FALSE(ProcessOnce(*rule));
        EXPECT_EQ(Probe->Checks.load(), 2) << "nothing after the first false one is evaluated";
        const TConditionState expected[] = {csTrue, csFalse, csUnknown};
        for (int i = 0; i < 3; ++i) {
            // Without debugging even the evaluated conditions stay unknown, although the same two
            // checks were made.
            EXPECT_EQ(rule->GetCondition(i)->LastState(), debugging ? expected[i] : csUnknown) << i;
            EXPECT_EQ(rule->GetCondition(i)->DebugStr(),
                debugging && i < 2 ? QStringLiteral("measured") : QString())
                << i;
        }
        EXPECT_EQ(Probe->Execs.load(), 0);
    }
}

TEST_F(RuleProcessingTest, WithoutConditionsTheActionDecides)
{
    for (const bool allowed : {true, false}) {
        auto rule = MakeProbeRule(QStringLiteral("R"), TProbeAction::pmReturn, true);
        // With no conditions to fail, the action's CanExec is the last word. A refusal is not
        // counted as an execution.
        ProbeActionOf(*rule).FAllowed = allowed;
        const auto strategy = StrategyOf({rule});
        EXPECT_EQ(ProcessOnce(*rule), allowed);
        EXPECT_EQ(rule->ExecCount(), allowed ? 1 : 0);
    }
}

TEST_F(RuleProcessingTest, ARaisingConditionEndsThePassAndIsLoggedOncePerMessage)
{
    OpenEventLog();
    // The path is taken while the log is open, because the file is read only after the log has
    // been closed.
    const QString logPath = EventLogFile()->LogFn();
    auto first = MakeProbeRule(QStringLiteral("Feed"), TProbeAction::pmReturn, true, {true, true, true});
    auto second = MakeProbeRule(QStringLiteral("Next"), TProbeAction::pmReturn, true);
    const auto strategy = StrategyOf({first, second}, true);
    // The middle condition raises, so the test can tell apart one evaluated before it, the raising
    // one and one never reached.
    ProbeConditionOf(*first, 1).FRaise = QStringLiteral("The feed is down.");
    // Old text on the condition that is never reached shows that the pass clears it rather than
    // leaving it to look current.
    ProbeConditionOf(*first, 2).SetDebugStr(QStringLiteral("old"));
    // Ten passes raise the same message, and the log must hold it once. Each pass still throws to
    // its caller: logging once does not hide the failure.
    for (int pass = 0; pass < 10; ++pass) {
        Time.Advance(1000);
        EXPECT_THROW(strategy->Process(), ERuleException);
    }
    EXPECT_EQ(first->GetCondition(0)->LastState(), csTrue);
    // A condition that raised counts as false and shows a fixed text in place of a measured value.
    // The message itself is kept on the rule.
    EXPECT_EQ(first->GetCondition(1)->LastState(), csFalse);
    EXPECT_EQ(first->GetCondition(1)->DebugStr(), QString::fromLatin1(SConditionError));
    EXPECT_EQ(first->GetCondition(2)->LastState(), csUnknown);
    EXPECT_EQ(first->GetCondition(2)->DebugStr(), QString());
    EXPECT_EQ(first->ConditionErrorMsg(), QStringLiteral("The feed is down."));
    EXPECT_EQ(second->LastProcessTime(), 0.0) << "the second rule is never reached";
    EXPECT_EQ(Probe->Execs.load(), 0);

    // Another message is logged again; a pass through the conditions clears
    // the error.
    ProbeConditionOf(*first, 1).FRaise = QStringLiteral("The feed is late.");
    EXPECT_THROW(strategy->Process(), ERuleException);
    ProbeConditionOf(*first, 1).FRaise.clear();
    // Nothing raises now, so both rules run in this one pass, which gives the two executions
    // expected below.
    strategy->Process();
    EXPECT_EQ(first->ConditionErrorMsg(), QString());
    EXPECT_EQ(Probe->Execs.load(), 2);

    // Closed before reading, so the file can be read in full and then removed.
    CloseEventLog();
    QFile file(logPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(file.readAll());
    file.close();
    QFile::remove(logPath);
    // The logged line joins the condition's message to the note that later rules were not
    // processed, so the count matches that pair and not the message alone.
    EXPECT_EQ(log.count(QStringLiteral("The feed is down.") + QLatin1String(SLaterRulesNotProcessed)), 1);
    EXPECT_EQ(log.count(QStringLiteral("The feed is late.") + QLatin1String(SLaterRulesNotProcessed)), 1);
}

TEST_F(RuleProcessingTest, WithoutDebuggingARaisingConditionLeavesNoDebugText)
{
    auto rule = MakeProbeRule(QStringLiteral("R"), TProbeAction::pmReturn, true, {true});
    const auto strategy = StrategyOf({rule});
    ProbeConditionOf(*rule, 0).FRaise = QStringLiteral("Broken");
    EXPECT_THROW(ProcessOnce(*rule), ERuleException);
    // A failure is recorded as false even without debugging, whereas a condition that is merely
    // false then stays unknown. Only the debug text depends on debugging.
    EXPECT_EQ(rule->GetCondition(0)->LastState(), csFalse);
    EXPECT_EQ(rule->GetCondition(0)->DebugStr(), QString());
    EXPECT_EQ(rule->ExecCount(), 0);
}

// ---- Executions ---------------------------------------------------------------------

TEST_F(RuleProcessingTest, ExecutionsRunOnThePoolOrInPlace)
{
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "in place" : "on the pool");
        auto rule = MakeProbeRule(QStringLiteral("R"), TProbeAction::pmReturn, inPlace);
        const auto strategy = StrategyOf({rule});
        Probe->ExecThreads.clear();
        strategy->Process();
        // An action can release the pass before it has ended, so the end is awaited through the
        // in-action flag and not taken from the return of Process.
        ASSERT_TRUE(WaitFor([&] { return !rule->InAction(); }));
        // The list is written on the executing thread under this lock, so it is read under it too.
        std::lock_guard lock(Probe->Lock);
        ASSERT_EQ(Probe->ExecThreads.size(), 1U);
        // The action ran on the calling thread exactly when the rule was set to run in place.
        EXPECT_EQ(Probe->ExecThreads[0] == std::this_thread::get_id(), inPlace);
        EXPECT_EQ(rule->ExecCount(), 1);
        EXPECT_EQ(rule->LastErrorMsg(), QString());
        // The rule lets go of its wait object once the execution is over.
        EXPECT_EQ(rule->Wait(), nullptr);
    }
}

TEST_F(RuleProcessingTest, TheCopyKeepsItsStateWhileTheRuleIsEditedAndARunningRuleIsSkipped)
{
    auto rule = MakeProbeRule(QStringLiteral("Back it"), TProbeAction::pmBlock, false, {true});
    // Two executions of five are used up, so the count cannot be what stops the second attempt
    // below.
    rule->SetMaxExecCount(5);
    rule->SetExecCount(2);
    ProbeActionOf(*rule).SelectionIdent()->FIdentKind = standin::TSelectionIdent::ikAtRuntime;
    ProbeActionOf(*rule).SelectionIdent()->FRuntimeName = QStringLiteral("Horse A");
    const auto strategy = StrategyOf({rule}, true);
    std::shared_ptr<IWaitIntf> wait;
    ASSERT_TRUE(ProcessOnce(*rule, &wait));
    // Once the gate opens the action is inside Exec and stays there, so the edits below surely
    // happen during the execution.
    ASSERT_TRUE(Probe->Started.Wait());
    EXPECT_TRUE(wait->MustWait());
    // The running rule holds the very wait object it was handed, still unreleased, and that is
    // what a pass would wait on.
    EXPECT_EQ(rule->Wait(), wait);

    // Edits go to the rule in the strategy. The working copy was made before them and must show
    // none of them.
    rule->SetRuleName(QStringLiteral("Edited"));
    ProbeActionOf(*rule).SelectionIdent()->FRuntimeName = QStringLiteral("Horse B");
    const std::shared_ptr<TAutoRule> copy = rule->RuleCopy();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->ParentRule(), rule);
    EXPECT_EQ(copy->Strategy(), strategy);
    EXPECT_EQ(copy->RuleName(), QStringLiteral("Back it"));
    // The copy was taken before the execution was counted: it still says 2 while the rule itself
    // already says 3.
    EXPECT_EQ(copy->ExecCount(), 2);
    EXPECT_EQ(copy->GetCondition(0)->LastState(), csTrue);
    EXPECT_EQ(ProbeActionOf(*copy).SelectionIdent()->FRuntimeName, QStringLiteral("Horse A"));
    EXPECT_EQ(rule->ExecCount(), 3);
    EXPECT_TRUE(rule->InAction());

    // Moves past the 10 second wait. With 3 of 5 executions used, the running action is then the
    // only thing left to stop the rule.
    Time.Advance(60000);
    std::shared_ptr<IWaitIntf> second;
    EXPECT_FALSE(ProcessOnce(*rule, &second));
    // The skipped attempt releases its own wait object and leaves the first one, still held by the
    // running action, alone.
    EXPECT_FALSE(second->MustWait());
    EXPECT_EQ(Probe->Execs.load(), 1);

    Probe->Release.Open();
    ASSERT_TRUE(WaitFor([&] { return !rule->InAction(); }));
    EXPECT_FALSE(wait->MustWait());
    EXPECT_EQ(rule->Wait(), nullptr);
    // The execution began a minute earlier on this clock, so the stored time is that of its end.
    // The wait before the next run therefore counts from there.
    EXPECT_EQ(rule->LastExecTime(), Time.Now());
    std::lock_guard lock(Probe->Lock);
    EXPECT_EQ(Probe->ExecNames, QStringList{QStringLiteral("Back it/Horse A")});
}

TEST_F(RuleProcessingTest, AFailingStartIsStoredCountedAndRaised)
{
    struct TCase {
        const char* Name;
        std::function<void(TAutoRule&)> Break;
    };
    const TCase cases[] = {
        // The copy goes through the object streams, which cannot make it.
        {"copy fails",
            [](TAutoRule& r) { r.AddCondition(std::make_unique<TTestUnstreamableCondition>()); }},
        {"pool closed", [](TAutoRule&) { ShutdownRulePool(); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The second case shuts the pool down, so each case starts it again to stay independent of
        // the order.
        RestartRulePool();
        auto rule = MakeProbeRule(QStringLiteral("R"), TProbeAction::pmReturn, false);
        const auto strategy = StrategyOf({rule});
        c.Break(*rule);
        // Moves the clock off the moment at which the rule was made, so that the time stored below
        // can only come from the failed start.
        Time.Advance(1000);
        std::shared_ptr<IWaitIntf> wait;
        EXPECT_THROW(ProcessOnce(*rule, &wait), Exception);
        // The wait is released although no action ever ran to release it; otherwise the pass would
        // hang on a failed start.
        EXPECT_FALSE(wait->MustWait());
        EXPECT_FALSE(rule->LastErrorMsg().isEmpty());
        // A failed start uses up an execution and sets the time, so the limit and the wait also
        // keep the rule from failing again on every pass.
        EXPECT_EQ(rule->ExecCount(), 1);
        EXPECT_EQ(rule->LastExecTime(), Time.Now());
        // Nothing of the running state may stay behind, since a rule still marked as running would
        // be skipped from then on.
        EXPECT_FALSE(rule->InAction());
        EXPECT_EQ(rule->RuleCopy(), nullptr);
        EXPECT_EQ(rule->Wait(), nullptr);
        EXPECT_EQ(Probe->Execs.load(), 0);
    }
    // Leaves a working pool after the case that closed it.
    RestartRulePool();
}

TEST_F(RuleProcessingTest, ARaisingActionCountsAndWaitsBeforeItRunsAgain)
{
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "in place" : "on the pool");
        auto rule = MakeProbeRule(QStringLiteral("R"), TProbeAction::pmRaise, inPlace);
        // With five executions allowed, the wait alone holds back the second run.
        rule->SetMaxExecCount(5);
        const auto strategy = StrategyOf({rule});
        // Unlike a raising condition, a raising action does not throw out of the pass. Its message
        // ends up on the rule.
        strategy->Process();
        ASSERT_TRUE(WaitFor([&] { return !rule->InAction(); }));
        EXPECT_EQ(rule->LastErrorMsg(), QString::fromLatin1(ProbeActionError));
        EXPECT_EQ(rule->ExecCount(), 1);
        // The pass's wait moves the test's clock, so the end is read back.
        const TDateTime failed = rule->LastExecTime();
        EXPECT_GT(failed, 0.0);
        // Exactly 10 seconds after the failure the rule is still held back, so the count stays at
        // 1. The extra millisecond below lets it run.
        Time.SetNow(failed + 10 * OneSecond);
        strategy->Process();
        EXPECT_EQ(rule->ExecCount(), 1);
        Time.Advance(1);
        strategy->Process();
        ASSERT_TRUE(WaitFor([&] { return !rule->InAction(); }));
        EXPECT_EQ(rule->ExecCount(), 2);
    }
}

// ---- The pass's wait -------------------------------------------------------------

TEST_F(RuleProcessingTest, ThePassEndsOnlyWhenEveryExecutionReleasedIt)
{
    auto blocking = MakeProbeRule(QStringLiteral("Blocking"), TProbeAction::pmBlock, false);
    auto quick = MakeProbeRule(QStringLiteral("Quick"), TProbeAction::pmReturn, false);
    const auto strategy = StrategyOf({blocking, quick});
    std::atomic<bool> passDone{false};
    // The pass needs a thread of its own, because it does not return until this test opens the
    // gate.
    std::thread pass([&] {
        strategy->Process();
        passDone = true;
    });
    ASSERT_TRUE(Probe->Started.Wait());
    // The strategy's lock is let go once every rule had its turn, while the
    // pass still waits: the blocking action holds its wait object.
    EXPECT_TRUE(WaitFor([&] {
        // Owning the lock shows that the pass has let it go, and two executions show that the
        // quick rule had its turn although the one before it is blocked. Trying instead of waiting
        // keeps the poll from hanging.
        std::unique_lock lock(strategy->StrategyLock(), std::try_to_lock);
        return lock.owns_lock() && Probe->Execs.load() == 2;
    }));
    EXPECT_FALSE(passDone.load());
    Probe->Release.Open();
    pass.join();
    EXPECT_TRUE(passDone.load());
    EXPECT_EQ(Probe->Execs.load(), 2);
}

TEST_F(RuleProcessingTest, AnEarlyReleaseEndsThePassWhileTheActionRunsOn)
{
    auto rule = MakeProbeRule(QStringLiteral("Early"), TProbeAction::pmReleaseThenBlock, false);
    const auto strategy = StrategyOf({rule});
    // Runs on the test's own thread, which is also the one that opens the gate later. That it
    // returns promptly rests on the early release.
    strategy->Process();
    ASSERT_TRUE(Probe->Started.Wait());
    EXPECT_TRUE(rule->InAction());
    Probe->Release.Open();
    ASSERT_TRUE(WaitFor([&] { return !rule->InAction(); }));
    EXPECT_EQ(rule->LastErrorMsg(), QString());
}

TEST_F(RuleProcessingTest, APassStopsWaitingWhenItsThreadIsToldToStop)
{
    TWarningCapture warnings;
    auto rule = MakeProbeRule(QStringLiteral("Stuck"), TProbeAction::pmBlock, false);
    // Watches the rule without keeping it alive, to see later who still holds it.
    std::weak_ptr<TAutoRule> watched = rule;
    auto strategy = StrategyOf({rule});
    std::atomic<bool> stop{false};
    std::thread pass([&] {
        // Made on the pass's thread, so that the pass running there watches this flag.
        const TPassStopScope scope(stop);
        strategy->Process();
    });
    ASSERT_TRUE(Probe->Started.Wait());
    stop = true;
    // The join succeeds although the gate is still closed: the pass gave up waiting and left the
    // action running, with a warning that names the rule.
    pass.join();
    EXPECT_TRUE(rule->InAction());
    EXPECT_TRUE(warnings.Messages().join(QLatin1Char('\n')).contains(QStringLiteral("Stuck")));
    // The action keeps what it uses when everything else lets go.
    strategy.reset();
    rule.reset();
    // The test and the strategy have let go, so what still holds the rule is the execution itself.
    // Once the gate opens and the action ends, the rule goes too.
    EXPECT_FALSE(watched.expired());
    Probe->Release.Open();
    ASSERT_TRUE(WaitFor([&] { return watched.expired(); }));
}

// With more firing rules than pool threads, an execution waiting for a
// thread does not hold the pass while the running ones wait for slow
// answers.
TEST_F(RuleProcessingTest, QueuedExecutionsDoNotHoldThePass)
{
    std::vector<std::shared_ptr<TAutoRule>> rules;
    // Four rules more than there are threads. The running actions release the pass but keep their
    // threads blocked, so the last four cannot start before the gate opens.
    const int count = RulePoolSize() + 4;
    for (int i = 0; i < count; ++i)
        rules.push_back(MakeProbeRule(QStringLiteral("Slow %1").arg(i), TProbeAction::pmReleaseThenBlock, false));
    const auto strategy = StrategyOf(rules);
    std::atomic<bool> passDone{false};
    std::thread pass([&] {
        strategy->Process();
        passDone = true;
    });
    // Not an assertion that leaves the test: after a failure the gate must still be opened and the
    // thread joined, since destroying a joinable thread ends the program.
    EXPECT_TRUE(WaitFor([&] { return passDone.load(); }, 20000)) << "the pass waits for queued executions";
    Probe->Release.Open();
    pass.join();
    // The queued executions were only postponed. Once the blocked ones free their threads, each
    // rule still gets its run.
    ASSERT_TRUE(WaitFor([&] { return Probe->Execs.load() == count; }, 20000));
    for (const auto& rule : rules)
        ASSERT_TRUE(WaitFor([&] { return !rule->InAction(); }));
}

// A pass that waits for the strategy's lock (an editor holds it) judges the
// time windows by the moment it got the lock, not the one it began to wait.
TEST_F(RuleProcessingTest, ThePassReadsTheMomentOnceItHasTheLock)
{
    // Built on the test's thread, which it takes as its owner, so reads made by the pass's thread
    // are the ones counted.
    TWatchedClock watched(Time);
    TScopedClock scope(watched);
    auto rule = MakeProbeRule(QStringLiteral("Opens soon"), TProbeAction::pmReturn, true);
    // The window opens one second from now, and the clock is moved by two seconds while the lock
    // is held. A moment read before the lock is too early by one second, and one read after it is
    // late enough.
    rule->StartTime()->SetFixedTime(Time.Now() + 1.0 / SecsPerDay);
    const auto strategy = StrategyOf({rule});
    // Declared outside the block so that it is joined after the lock is released. Joining inside
    // would wait for a pass that itself waits for the lock.
    std::thread pass;
    {
        std::unique_lock editing(strategy->StrategyLock());
        pass = std::thread([&] { strategy->Process(); });
        // A pass that reads the time before the lock does so at once; one
        // that reads it after the lock reads nothing meanwhile.
        WaitFor([&] { return watched.OtherThreadReads.load() > 0; }, 300);
        Time.Advance(2000);
    }
    pass.join();
    EXPECT_EQ(Probe->Execs.load(), 1) << "the window was judged by a moment before the lock";
}

} // namespace
