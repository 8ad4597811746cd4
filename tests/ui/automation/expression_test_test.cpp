/*
 * Checks the "Test" command of expression editors, from the click to the answer in the label, with
 * a small host widget in place of a real frame. A click copies the host's Input, adds the typed
 * text and starts the runner, which reports through the label and OnResult. The plain tests
 * compare answers with and without a rule's market. The held tests put a "loading" entry into the
 * market look-up and stop the polling worker in a gated clock, so that the window can be watched
 * while a test is under way. There the final look-up entry has to be stored before the gate opens,
 * and workers have to end before the look-up is reset.
 */
#include <ui/automation/expression_test.h>

#include <automation/conditions/condition_base.h>
#include <automation/conditions/expression_conditions.h>
#include <automation/expression_evaluator.h>
#include <automation/market_lookup.h>
#include <automation/rule_idents.h>
#include <model/clock.h>
#include <model/main_thread_notify.h>
#include <tests/support/test_support.h>
#include <tests/ui/automation/chooser_fixture.h>
#include <tests/ui/automation/rule_frame_fixture.h>
#include <tests/ui/automation/sub_frame_fixture.h>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <condition_variable>
#include <mutex>

namespace {


// A frame with an expression, its "Test" command on a button and the
// answer label, as the set-variable and expression-condition frames have.
class TTestHost : public QWidget {
public:
    TTestHost()
        : edExpression(new QLineEdit(this))
        , cmdTest(new QAction(QStringLiteral("Test"), this))
        , btnTest(new QToolButton(this))
        , lbRes(new QLabel(QStringLiteral("Result: n/a"), this))
        , Runner(new TExpressionTestRunner(
              this, cmdTest, lbRes, [this] { return edExpression->text(); }))
    {
        btnTest->setDefaultAction(cmdTest);
        // Hidden explicitly, because Qt would otherwise show the label together with its parent;
        // the tests take its visibility as the sign that an answer has come.
        lbRes->setVisible(false);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(edExpression);
        layout->addWidget(btnTest);
        layout->addWidget(lbRes);
        connect(edExpression, &QLineEdit::textChanged, this, [this] { Runner->UpdateTest(); });
        connect(cmdTest, &QAction::triggered, this, [this] {
            // A copy is filled, so Input keeps what the test set up and can serve several runs
            // with different expressions.
            TExpressionTestInput input = Input;
            input.Expression = edExpression->text();
            Runner->Start(input);
        });
        // No textChanged has come yet, so this call gives the command its first state: disabled,
        // as the edit is empty.
        Runner->UpdateTest();
        Runner->OnResult = [this](const QString&) { ++Results; };
    }

    // Types the expression, clicks "Test" and waits for the answer.
    QString Test(const QString& expression)
    {
        edExpression->setFocus();
        // With everything selected, the first key replaces the expression left from an earlier
        // call.
        edExpression->selectAll();
        QTest::keyClicks(edExpression, expression);
        // Taken before the click, so that an answer counts even if it comes at once.
        const int before = Results;
        ClickButton(btnTest);
        // EXPECT and not ASSERT, since the fatal form returns without a value and does not compile
        // in a function that returns a string.
        EXPECT_TRUE(QTest::qWaitFor([&] { return Results > before; }, WaitMs));
        EXPECT_TRUE(lbRes->isVisible());
        return lbRes->text();
    }

    QLineEdit* edExpression;
    QAction* cmdTest;
    QToolButton* btnTest;
    QLabel* lbRes;
    // Declared after cmdTest and lbRes because members are initialised in order of declaration and
    // the constructor passes both pointers to the runner.
    TExpressionTestRunner* Runner;
    TExpressionTestInput Input;
    int Results = 0;
};

// The error text expected from the runner, obtained by evaluating the expression with a bare
// evaluator that has been given no market. The tests thus do not repeat the evaluator's wording.
QString EvaluatorError(const QString& expression)
{
    try {
        TEvaluator().Evaluate(expression);
    } catch (const Exception& error) {
        return QStringLiteral("Error: ") + error.Message().trimmed();
    }
    // An expression that evaluates gives an empty text, which the prefix check on the case table
    // refuses.
    return {};
}

// A program clock whose sleeps wait until the test opens it: a market
// look-up that polls is held in its first pause.
class TGateClock final : public IClock {
public:
    TDateTime Now() override { return FClock.Now(); }
    TDateTime UtcNow() override { return FClock.UtcNow(); }
    quint32 TickCount() override { return FClock.TickCount(); }
    qint64 MonotonicMs() override { return FClock.MonotonicMs(); }
    void Sleep(int milliSeconds) override
    {
        {
            std::unique_lock lock(FLock);
            ++FWaiting;
            // Waiting releases the lock, so the test can call Waiting and Open meanwhile. The
            // predicate covers false wake-ups and lets a sleeper straight through once the gate is
            // open.
            FOpened.wait(lock, [this] { return FOpen; });
            --FWaiting;
        }
        // Reached with the lock released, so the inner clock's sleep does not hold up Waiting or
        // Open.
        FClock.Sleep(milliSeconds);
    }

    void Open()
    {
        {
            std::lock_guard lock(FLock);
            // The flag is not set back, so one call frees the current sleeper and all later ones,
            // and calling Open again changes nothing.
            FOpen = true;
        }
        FOpened.notify_all();
    }
    int Waiting() const
    {
        std::lock_guard lock(FLock);
        return FWaiting;
    }

private:
    TManualClock FClock;
    mutable std::mutex FLock;
    std::condition_variable FOpened;
    bool FOpen = false;
    int FWaiting = 0;
};

class ExpressionTestRunner : public ::testing::Test {
public:
    static void SetUpTestSuite() { RegisterRuleFrameClasses(); }
    void TearDown() override
    {
        // Workers have to end before the next test, as they could otherwise use a rule or a clock
        // that is already gone.
        EXPECT_TRUE(QTest::qWaitFor([] { return RunningWorkerThreadCount() == 0; }, WaitMs));
        // Delivers what the workers posted to the main thread in their last moments, so that it
        // does not turn up in a later test.
        QCoreApplication::sendPostedEvents();
    }
};

// The rule's market belongs to event 555 of soccer; its condition reads
// another market type of the event, whose look-up is under way and stays so.
class ExpressionTestRunnerHeld : public ExpressionTestRunner {
public:
    static constexpr char kOtherType[] = "OVER_UNDER_25";

    void SetUp() override
    {
        {
            // The write lock lasts for this block only and is released before the rule and the
            // look-up are touched.
            auto info = Setup.Market->MarketInfo().WriteLocked();
            info->SetEventTypeId(1);
            info->SetEventId(555);
            info->SetMarketStartTime(46000.75);
        }
        auto condition = std::make_unique<TMarketExpressionCondition>();
        condition->MarketIdent()->SetIdentKind(mikOther);
        condition->MarketIdent()->SetOtherMarketType(QString::fromLatin1(kOtherType));
        Setup.Rule->AddCondition(std::move(condition));
        // Built from the values written to the market above plus the other type, so that the
        // runner's look-up meets the entry stored below.
        Key = BuildMarketKey(1, 555, 46000.75, QString::fromLatin1(kOtherType));
        TMyMarketData loading;
        loading.State = mmLoading;
        // Stamped by the gate clock, which is already in force here because the fixture's members
        // are built before SetUp runs.
        loading.LastAttempt = Clock().MonotonicMs();
        SetMarketLookupData(Key, loading);
    }
    void TearDown() override
    {
        // First of all, because the base class waits for the workers to end and one still held at
        // the gate would never do so.
        Gate.Open();
        ExpressionTestRunner::TearDown();
        // The look-up data is shared beyond this fixture, so the entry is removed once no worker
        // can read it any more.
        ResetMarketLookup();
    }

    // The look-up's answer once the gate opens.
    void Unavailable()
    {
        // Replaces the loading entry under the same key. Call it before Gate.Open, so that the
        // worker finds the final state when it wakes.
        TMyMarketData unavailable;
        unavailable.State = mmUnavail;
        unavailable.LastAttempt = Clock().MonotonicMs();
        SetMarketLookupData(Key, unavailable);
    }

    TExpressionTestInput HeldInput() const
    {
        TExpressionTestInput input;
        input.MarketExpression = true;
        input.Rule = Setup.Rule.get();
        input.ComponentKind = TTestComponentKind::tckCondition;
        // SetUp added its condition last, so the highest index is the one that names the other
        // market type.
        input.ComponentIndex = Setup.Rule->ConditionCount() - 1;
        input.ResolveTargetMarket = true;
        return input;
    }

    // The gate comes before the scoped clock that refers to it: it is built first and destroyed
    // last, so the clock in force is never a dead one.
    TGateClock Gate;
    TScopedClock GateInForce {Gate};
    const TRuleFrameSetup Setup = MakeRuleFrameSetup();
    QString Key;
};

} // namespace

TEST_F(ExpressionTestRunner, WithoutAMarketConstantsEvaluateAndMarketNamesFail)
{
    TTestHost host;
    host.show();
    EXPECT_FALSE(host.cmdTest->isEnabled()) << "an empty expression cannot be tested";
    EXPECT_FALSE(host.lbRes->isVisible());
    // Blanks alone count as empty, so the command stays off.
    QTest::keyClicks(host.edExpression, QStringLiteral("   "));
    EXPECT_FALSE(host.cmdTest->isEnabled());

    // Without a rule the market flag makes no difference to constants, and market names fail as in
    // a bare evaluator. Results are rounded to four decimals without trailing zeros: 1.23456 reads
    // 1.2346 and 10/4 reads 2.5.
    const struct {
        const char* expression;
        bool market;
        QString expected;
    } cases[] = {
        {"2*3", false, QStringLiteral("Test is OK! Formula Result: 6")},
        {"2*3", true, QStringLiteral("Test is OK! Formula Result: 6")},
        {"1.23456", false, QStringLiteral("Test is OK! Formula Result: 1.2346")},
        {"  8/2  ", true, QStringLiteral("Test is OK! Formula Result: 4")},
        {"10/4", false, QStringLiteral("Test is OK! Formula Result: 2.5")},
        {"BO1(1)", true, EvaluatorError(QStringLiteral("BO1(1)"))},
        {"LTP + 1", false, EvaluatorError(QStringLiteral("LTP + 1"))},
        {"2 *", false, EvaluatorError(QStringLiteral("2 *"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        // Guards the table itself: an expression meant to fail that evaluates after all would
        // leave an empty expectation here.
        ASSERT_TRUE(c.expected.startsWith(QStringLiteral("Test is OK!"))
            || c.expected.startsWith(QStringLiteral("Error: ")))
            << c.expected.toStdString();
        host.Input.MarketExpression = c.market;
        EXPECT_EQ(host.Test(QString::fromLatin1(c.expression)), c.expected);
        EXPECT_TRUE(host.cmdTest->isEnabled());
    }
    // Rounding to four decimals leaves zero, which has to appear without the minus sign.
    EXPECT_EQ(ExpressionTestOkText(-0.00001L), QStringLiteral("Test is OK! Formula Result: 0"));
}

TEST_F(ExpressionTestRunner, ReadsTheRulesMarketAsItIsNow)
{
    // Declared before the host, so the rule whose raw pointer goes into Input outlives the widget
    // that uses it.
    const TRuleFrameSetup setup = MakeRuleFrameSetup();
    TTestHost host;
    host.show();
    host.Input.Rule = setup.Rule.get();

    // Market expressions over the selections in the order asked for.
    host.Input.MarketExpression = true;
    host.Input.SortBy = sbBackOdds;
    host.Input.SortOrder = soDesc;
    EXPECT_EQ(host.Test(QStringLiteral("BO1(1)")), QStringLiteral("Test is OK! Formula Result: 8"));
    host.Input.SortOrder = soAsc;
    EXPECT_EQ(
        host.Test(QStringLiteral("BO1(1) + N")), QStringLiteral("Test is OK! Formula Result: 5.5"));

    // Selection expressions read the selection named.
    TSelectionIdent bravo;
    bravo.SetIdentKind(ikByName);
    bravo.SetName(QStringLiteral("Bravo"));
    host.Input.MarketExpression = false;
    // Input holds the address of a local object; that works because bravo lives to the end of the
    // test and Test waits for each answer.
    host.Input.Selection = &bravo;
    // Bravo's back odds are 4, so doubling gives 8; the last check of this test reads the same 4
    // through the condition's own market.
    EXPECT_EQ(
        host.Test(QStringLiteral("BO1 * 2")), QStringLiteral("Test is OK! Formula Result: 8"));
    EXPECT_EQ(host.Test(QStringLiteral("LO1")), QStringLiteral("Test is OK! Formula Result: 4.1"));

    // A selection that is not there: an error where one is required,
    // otherwise the variables read 0.
    TSelectionIdent nobody;
    nobody.SetIdentKind(ikByName);
    nobody.SetName(QStringLiteral("Nobody"));
    host.Input.Selection = &nobody;
    // The same expression and the same missing name run twice, and this flag alone decides between
    // the error and a 0.
    host.Input.SelectionRequired = true;
    EXPECT_EQ(host.Test(QStringLiteral("BO1")),
        QStringLiteral("Error: ") + QString::fromLatin1(SUnableToFindSelection));
    host.Input.SelectionRequired = false;
    EXPECT_EQ(host.Test(QStringLiteral("BO1")), QStringLiteral("Test is OK! Formula Result: 0"));

    // The component's own market is the rule's when it names no other.
    host.Input.Selection = &bravo;
    // Left as constructed, the condition names no other market, so resolving its target has to
    // lead back to the rule's own.
    setup.Rule->AddCondition(std::make_unique<TMarketExpressionCondition>());
    host.Input.ComponentKind = TTestComponentKind::tckCondition;
    host.Input.ComponentIndex = setup.Rule->ConditionCount() - 1;
    host.Input.ResolveTargetMarket = true;
    EXPECT_EQ(host.Test(QStringLiteral("BO1")), QStringLiteral("Test is OK! Formula Result: 4"));
}

TEST_F(ExpressionTestRunnerHeld, TestStaysDisabledWhileALookUpIsHeldAndTypingGoesOn)
{
    TTestHost host;
    host.Input = HeldInput();
    host.show();
    QTest::keyClicks(host.edExpression, QStringLiteral("BO1(1)"));
    ASSERT_TRUE(host.cmdTest->isEnabled());
    ClickButton(host.btnTest);
    // Waits until the worker has reached its pause, not merely until it was started, so that the
    // state checked below cannot change on its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Gate.Waiting() == 1; }, WaitMs));
    EXPECT_TRUE(host.Runner->Running());
    EXPECT_FALSE(host.cmdTest->isEnabled());
    EXPECT_FALSE(host.btnTest->isEnabled());
    // The window answers: typing goes on, "Test" stays off, a second click
    // starts nothing.
    host.edExpression->setFocus();
    // Each key runs UpdateTest through textChanged, which would enable the command for a text like
    // this if no test were running.
    QTest::keyClicks(host.edExpression, QStringLiteral(" + 1"));
    EXPECT_EQ(host.edExpression->text(), QStringLiteral("BO1(1) + 1"));
    EXPECT_FALSE(host.cmdTest->isEnabled());
    // Goes past the button to the action itself; Qt ignores the trigger of a disabled action.
    host.cmdTest->trigger();
    EXPECT_FALSE(host.lbRes->isVisible());

    Unavailable();
    Gate.Open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.Results == 1; }, WaitMs));
    // The message's placeholder is filled with the market type that was looked for, which shows
    // that the condition's market was tried and not the rule's.
    EXPECT_EQ(host.lbRes->text(),
        QStringLiteral("Error: ")
            + QString::fromLatin1(SCondMarketNotAvailable).arg(QString::fromLatin1(kOtherType)));
    EXPECT_TRUE(host.cmdTest->isEnabled());
    EXPECT_FALSE(host.Runner->Running());
}

TEST_F(ExpressionTestRunnerHeld, AFrameClosedBeforeTheAnswerGetsNothing)
{
    int answers = 0;
    {
        TTestHost host;
        host.Input = HeldInput();
        // Replaces the host's own counter with one outside it, which can still be read after the
        // host is gone.
        host.Runner->OnResult = [&](const QString&) { ++answers; };
        host.show();
        QTest::keyClicks(host.edExpression, QStringLiteral("N"));
        ClickButton(host.btnTest);
        // The worker is known to be held when the block ends, so the host is destroyed in the
        // middle of a running test.
        ASSERT_TRUE(QTest::qWaitFor([&] { return Gate.Waiting() == 1; }, WaitMs));
    }
    Unavailable();
    Gate.Open();
    ASSERT_TRUE(QTest::qWaitFor([] { return RunningWorkerThreadCount() == 0; }, WaitMs));
    // Gives an answer already posted the chance to arrive, so that a count of 0 means it was
    // dropped and not merely late.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(answers, 0);
}
