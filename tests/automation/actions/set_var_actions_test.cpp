// The actions that set user variables: what they store where, what they
// log, what later rules see, and how they wait for nothing.

#include "actions_fixture.h"

#include <automation/actions/set_var_actions.h>
#include <automation/actions/sound_display_actions.h>
#include <automation/conditions/expression_conditions.h>
#include <automation/market_expressions.h>
#include <automation/market_lookup.h>
#include <automation/user_vars.h>
#include <market/market_helpers.h>
#include <model/component_copy.h>
#include <model/component_stream.h>
#include <model/event_log.h>
#include <model/market_info.h>

#include <tests/support/test_support.h>

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

namespace {

constexpr qint32 Soccer = 1;
constexpr qint32 Match = 555;
// The whole part counts days from 1899-12-30 and .75 is three quarters of a day. The exact log
// texts below depend on it: "18:00" in the market's name and "15th Mar - 18:00" in the event
// scope.
constexpr TDateTime Kickoff = 45000.75; // 2023-03-15 18:00
// Serves both as the other market's type set on the actions and as part of the lookup key, so the
// two must stay equal. The golden lines and the error messages spell the same text out.
const QString SetVarOverUnder = QStringLiteral("OVER_UNDER_25");
// As wide as the stamp before an entry: a date of 10 characters, a space, a time of 12 and " - "
// of 3 make 26. The further lines of an entry thus start under its first word.
const QString Indent(26, QLatin1Char(' '));

// Two orders matter in these tests. By row the runners are Home, Away, The Draw; by ascending back
// odds they are Away (2.0), Home (3.0), The Draw (4.5). So BO1(1) gives 2.0, while row 1 is Home.
std::vector<TActionRunner> SetVarRunners()
{
    return {{11, 3.0, 3.05, 3.0, QStringLiteral("Home")}, {12, 2.0, 2.02, 2.0, QStringLiteral("Away")},
        {13, 4.5, 4.6, 4.5, QStringLiteral("The Draw")}};
}

void Name(TActionTestMarket& market, qint32 eventId, const QString& eventName, const QString& marketName)
{
    // The key of another market's lookup is built from this sport, event and kickoff, so they must
    // match what SetLookup uses.
    market.SetEvent(Soccer, eventId, Kickoff);
    auto info = market.MarketInfo().WriteLocked();
    info->SetEventTypeName(QStringLiteral("Soccer"));
    info->SetEventName(eventName);
    info->SetMarketName(marketName);
}

// Reads a variable as a rule on that market would, through the market's context. The result of the
// lookup is dropped: a variable that cannot be seen from there leaves the value invalid, which the
// tests check with isValid().
QVariant VarOf(const QString& name, const std::shared_ptr<TActionTestMarket>& market)
{
    QVariant value;
    AppVarStore().TryGetResolved(name, GetMarketVarContext(market.get()), value);
    return value;
}

// Leaves the variable type at its default, which evaluates the expression. Tests that store a
// selection build the action themselves.
std::unique_ptr<TMarketSetVarAction> SetVar(const QString& name, const QString& expression,
    TVarScope scope = vsMarket)
{
    auto action = std::make_unique<TMarketSetVarAction>();
    action->SetVarName(name);
    action->SetExpression(expression);
    action->SetVarScope(scope);
    return action;
}

// The row counts from 1 in the market's own order, not by odds: row 3 is The Draw. The expression
// then needs no index, since BO1 means the odds of that selection.
std::unique_ptr<TMarketSetVarSEAction> SetSelVar(const QString& name, const QString& expression, int row,
    TVarScope scope = vsMarket)
{
    auto action = std::make_unique<TMarketSetVarSEAction>();
    action->SetVarName(name);
    action->SetSelExpr(expression);
    action->SelectionIdent()->SetRow(row);
    action->SetVarScope(scope);
    return action;
}

// Three markets of one sport, two of them in the same event, are enough to tell the scopes apart:
// a market variable is seen on one, an event variable on two, and a sport or global variable on
// all three.
class SetVarActionTest : public ActionTest {
protected:
    void SetUp() override
    {
        ActionTest::SetUp();
        // The store is shared by the whole process, so values left by an earlier test would be
        // resolved here too.
        AppVarStore().ClearAll();
        Own = MakeActionMarket(SetVarRunners(), 4200);
        Name(*Own, Match, QStringLiteral("Ajax v PSV"), QStringLiteral("Match Odds"));
        Sibling = MakeActionMarket(SetVarRunners(), 4300);
        // Same event number and kickoff as Own, so it shares the event scope, but it has a market
        // scope of its own.
        Name(*Sibling, Match, QStringLiteral("Ajax v PSV"), QStringLiteral("Over/Under 2.5 Goals"));
        Elsewhere = MakeActionMarket(SetVarRunners(), 4400);
        // Another event of the same sport: it must not see Own's event variables but does see its
        // sport variables.
        Name(*Elsewhere, 777, QStringLiteral("Celtic v Hearts"), QStringLiteral("Match Odds"));
    }
    void TearDown() override
    {
        AppVarStore().ClearAll();
        ActionTest::TearDown();
    }

    // The sibling market as another market of the event, in that lookup state.
    void SetLookup(TMyMarketState state, const std::shared_ptr<TAutoMarket>& market = nullptr)
    {
        // Without a market argument the entry holds the bare state. Even mmLoaded can then stand
        // for a market that is not there yet, which the waiting test uses.
        SetLookupState(BuildMarketKey(Soccer, Match, Kickoff, SetVarOverUnder), state, market);
    }

    // Runs the action as the executor does: on a working copy, in place.
    static QString ExecCopy(const TActionRule& setup)
    {
        // A fresh clone for each call, so a setting changed on the original between two calls
        // takes effect in the second. Parent and market are set by hand because no strategy pass
        // does it here.
        const auto copy = CloneRule(*setup.Rule, true, true);
        copy->SetParentRule(setup.Rule);
        copy->SetMarket(setup.Rule->Market());
        // Gives the text of the exception, or an empty string when the action succeeded. Exec is
        // called directly, so CanExec, the execution count and the rule's last error are not
        // involved.
        return ErrorMessageOf([&] { copy->Action()->Exec(nullptr); });
    }

    std::shared_ptr<TActionTestMarket> Own;
    std::shared_ptr<TActionTestMarket> Sibling;
    std::shared_ptr<TActionTestMarket> Elsewhere;
};

// The texts of the log file written while `run` ran, without their times.
QStringList LoggedEntries(const std::function<void()>& run)
{
    OpenEventLog();
    // Taken while the log is open, because the file is closed before it is read and removed.
    const QString path = EventLogFile()->LogFn();
    run();
    CloseEventLog();
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(file.readAll());
    file.close();
    QFile::remove(path);
    QStringList entries;
    static const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} - "));
    // A blank line separates entries, while the lines within one are parted by a single CR LF and
    // stay together.
    for (const QString& entry : log.split(QStringLiteral("\r\n\r\n"), Qt::SkipEmptyParts)) {
        const auto match = stamp.match(entry);
        // Without a match the captured length is 0 and the whole entry is taken; the hasMatch()
        // test below then drops it.
        const QString text = entry.mid(match.capturedLength());
        // Keeps the entries about user variables and leaves out whatever else the log holds, so
        // the tests can compare counts and positions.
        if (match.hasMatch() && (text.startsWith(QLatin1String("The User")) || text.startsWith(QLatin1String("Failed"))))
            entries.append(text);
    }
    return entries;
}

// ---- Values, scopes and selections ------------------------------------------------------

TEST_F(SetVarActionTest, AMarketExpressionInTheEventScopeIsSeenOnEveryMarketOfTheEvent)
{
    // Sorted by back odds, ascending: the favourite first.
    const auto setup = MakeActionRule(SetVar(QStringLiteral("FAV"), QStringLiteral("BO1(1) * 10 + N"), vsEvent), Own);
    TRecordingWait wait;
    // The deleter does nothing because the wait lives on the stack. Exec has finished with the
    // action when it returns, so the wait outlives its use.
    setup.Rule->Action()->Exec(std::shared_ptr<IWaitIntf>(&wait, [](IWaitIntf*) {}));
    // The action itself must release the wait, and do so once.
    EXPECT_EQ(wait.Stops.load(), 1);
    // The lowest back odds are 2.0 and N adds 3: 2.0 * 10 + 3 = 23.
    EXPECT_EQ(VarOf(QStringLiteral("FAV"), Own), QVariant(23.0));
    EXPECT_EQ(VarOf(QStringLiteral("FAV"), Sibling), QVariant(23.0));
    EXPECT_FALSE(VarOf(QStringLiteral("FAV"), Elsewhere).isValid());
    // A condition on the sibling market reads it.
    auto condition = std::make_unique<TMarketExpressionCondition>();
    condition->SetExpression(QStringLiteral("FAV"));
    condition->SetCmpKind(ckEqual);
    condition->SetValue(23);
    const auto sibling = MakeActionRule(std::make_unique<TDummyAction>(), Sibling);
    sibling.Rule->AddCondition(std::move(condition));
    // The condition has no scope setting. The name is resolved from Sibling's context, where the
    // event variable set by Own's rule is found.
    EXPECT_TRUE(sibling.Rule->GetCondition(0)->Check());

    // Global: every market; market: only its own.
    const auto global = MakeActionRule(SetVar(QStringLiteral("ALL"), QStringLiteral("7"), vsGlobal), Own);
    EXPECT_EQ(ExecCopy(global), QString());
    EXPECT_EQ(VarOf(QStringLiteral("ALL"), Elsewhere), QVariant(7.0));
    // The opposite of the event case: Sibling shares the event, yet a market variable must stay
    // hidden from it.
    const auto own = MakeActionRule(SetVar(QStringLiteral("MINE"), QStringLiteral("1"), vsMarket), Own);
    EXPECT_EQ(ExecCopy(own), QString());
    EXPECT_EQ(VarOf(QStringLiteral("MINE"), Own), QVariant(1.0));
    EXPECT_FALSE(VarOf(QStringLiteral("MINE"), Sibling).isValid());
}

TEST_F(SetVarActionTest, ASelectionVariableIsReadBackByAnIdentifierFromTheVariable)
{
    auto action = std::make_unique<TMarketSetVarAction>();
    action->SetVarName(QStringLiteral("PICK"));
    action->SetVarType(TVarType::vtSelection);
    action->SelectionIdent()->SetRow(2);
    // The sport scope lets the check below read the selection from Elsewhere, a market of another
    // event.
    action->SetVarScope(vsSport);
    const auto setup = MakeActionRule(std::move(action), Own);
    EXPECT_EQ(ExecCopy(setup), QString());
    // What is stored is a selection, not its name or a number, and GetSelectionVariantId can take
    // the id out again.
    EXPECT_TRUE(IsSelectionVariant(VarOf(QStringLiteral("PICK"), Elsewhere)));

    TSelectionIdent ident;
    ident.SetIdentKind(ikFromVar);
    ident.SetVarName(QStringLiteral("PICK"));
    // Kept in a named list for as long as the pointer that GetSelection returns is used.
    const TContenderList selections = CloneMarketSelections(Own.get());
    const TContender* picked = ident.GetSelection(Own.get(), selections, true);
    ASSERT_NE(picked, nullptr);
    // Row 2 was Away, whose id is 12. The variable leads back to the same runner although this
    // ident has no row set.
    EXPECT_EQ(picked->ContenderId(), 12);

    // A selection that is not there: the variable is not touched.
    ActionOf<TMarketSetVarAction>(setup).SelectionIdent()->SetRow(9);
    EXPECT_EQ(ExecCopy(setup), QStringLiteral("Set Variable (Market Expression): Unable to find selection."));
    EXPECT_EQ(GetSelectionVariantId(VarOf(QStringLiteral("PICK"), Own)), 12);
}

TEST_F(SetVarActionTest, ASelectionExpressionIsEvaluatedForItsSelection)
{
    const auto setup = MakeActionRule(SetSelVar(QStringLiteral("DRAW"), QStringLiteral("BO1 * 10 + N"), 3), Own);
    EXPECT_EQ(ExecCopy(setup), QString());
    // Row 3 is The Draw with back odds of 4.5, so 4.5 * 10 + 3 = 48.
    EXPECT_EQ(VarOf(QStringLiteral("DRAW"), Own), QVariant(48.0));
    // One row past the last runner. The action must fail before it stores anything, so 48 is still
    // there afterwards.
    ActionOf<TMarketSetVarSEAction>(setup).SelectionIdent()->SetRow(4);
    EXPECT_EQ(ExecCopy(setup), QStringLiteral("Set Variable (Selection Expression): Unable to find selection."));
    EXPECT_EQ(VarOf(QStringLiteral("DRAW"), Own), QVariant(48.0));
}

TEST_F(SetVarActionTest, AFailureKeepsTheValueIsLoggedAndShowsOnTheRule)
{
    const auto setup = MakeActionRule(SetVar(QStringLiteral("X"), QStringLiteral("BO1(1)")), Own);
    MakeRunnable(*setup.Rule);
    // Here the rule runs through the strategy, so its count and last error are kept, which
    // ExecCopy would bypass.
    setup.Strategy->Process();
    EXPECT_EQ(VarOf(QStringLiteral("X"), Own), QVariant(2.0));
    EXPECT_EQ(setup.Rule->ExecCount(), 1);

    ActionOf<TMarketSetVarAction>(setup).SetExpression(QStringLiteral("BO1(5)"));
    // The first pass used up the single execution a new rule is allowed. Without a higher limit
    // the failing expression would not be run at all.
    setup.Rule->SetMaxExecCount(2);
    // More than the 10 seconds a new rule waits between executions, as the golden lines show;
    // otherwise the second pass would skip it.
    Time.Manual().Advance(11000);
    QStringList entries;
    entries = LoggedEntries([&] { setup.Strategy->Process(); });
    // A failed execution counts too, so a broken expression uses up the rule's limit like a good
    // one.
    EXPECT_EQ(setup.Rule->ExecCount(), 2);
    EXPECT_EQ(setup.Rule->LastErrorMsg(), QStringLiteral("Index (5) is out of bound."));
    // The expression is evaluated before the store is touched, so the 2.0 of the first pass
    // survives.
    EXPECT_EQ(VarOf(QStringLiteral("X"), Own), QVariant(2.0));
    ASSERT_EQ(entries.size(), 1);
    EXPECT_TRUE(entries.front().startsWith(QStringLiteral("Failed to set the User Variable (X)!")));

    // A name the store refuses (an empty one is not stored: a copy would
    // have the default name).
    ActionOf<TMarketSetVarAction>(setup).SetVarName(QString());
    ActionOf<TMarketSetVarAction>(setup).SetExpression(QStringLiteral("1"));
    // Runs the rule's own action instead of ExecCopy, whose clone would fall back to VAR_NAME and
    // succeed.
    EXPECT_EQ(ErrorMessageOf([&] { setup.Rule->Action()->Exec(nullptr); }), QStringLiteral("Name cannot be empty."));
}

TEST_F(SetVarActionTest, TheLogEntriesAreExact)
{
    auto selection = std::make_unique<TMarketSetVarAction>();
    selection->SetVarName(QStringLiteral("PICK"));
    selection->SetVarType(TVarType::vtSelection);
    selection->SelectionIdent()->SetRow(3);
    selection->SetVarScope(vsEvent);
    const auto picked = MakeActionRule(std::move(selection), Own);
    // The blanks around the expression and the line break inside it are deliberate. It must still
    // evaluate, 2.0 / 3 being logged as 0.6667, and must appear in the entry as the single line
    // "BO1(1) / 3".
    const auto numeric = MakeActionRule(SetVar(QStringLiteral("PRICE"), QStringLiteral(" BO1(1) /\r\n3 "), vsSport), Own);
    // Index 9 is beyond the three runners, which gives the one failure entry among the four.
    const auto failing = MakeActionRule(SetVar(QStringLiteral("BAD"), QStringLiteral("BO1(9)"), vsGlobal), Own);
    const auto perSelection = MakeActionRule(SetSelVar(QStringLiteral("LTP"), QStringLiteral("LTP"), 1), Own);

    // All four run into one log, so the order of the entries is checked as well as their text.
    const QStringList entries = LoggedEntries([&] {
        EXPECT_EQ(ExecCopy(picked), QString());
        EXPECT_EQ(ExecCopy(numeric), QString());
        EXPECT_EQ(ExecCopy(failing), QStringLiteral("Index (9) is out of bound."));
        EXPECT_EQ(ExecCopy(perSelection), QString());
    });
    const QString market = QStringLiteral("Ajax v PSV - 18:00 Match Odds");
    const QString by = QStringLiteral("'R' rule of the 'S'");
    // The entries differ by kind. A selection has no Expression line, a failure has Error where
    // the others have New Value, and the scope names what it covers except for Global. The value 3
    // is Home's last price of 3.0, written without decimals.
    const QStringList expected = {
        QStringLiteral("The User Variable (PICK) was set successfully! Market: %1. Initiated by the %2 strategy.")
                .arg(market, by)
            + QStringLiteral("\r\n") + Indent + QStringLiteral("Variable: PICK") + QStringLiteral("\r\n") + Indent
            + QStringLiteral("New Value: The Draw") + QStringLiteral("\r\n") + Indent + QStringLiteral("Type: Selection")
            + QStringLiteral("\r\n") + Indent + QStringLiteral("Scope: Event (Ajax v PSV (15th Mar - 18:00))"),
        QStringLiteral("The User Variable (PRICE) was set successfully! Market: %1. Initiated by the %2 strategy.")
                .arg(market, by)
            + QStringLiteral("\r\n") + Indent + QStringLiteral("Variable: PRICE") + QStringLiteral("\r\n") + Indent
            + QStringLiteral("New Value: 0.6667") + QStringLiteral("\r\n") + Indent + QStringLiteral("Type: Expression")
            + QStringLiteral("\r\n") + Indent + QStringLiteral("Scope: Sport (Soccer)") + QStringLiteral("\r\n") + Indent
            + QStringLiteral("Expression: BO1(1) / 3"),
        QStringLiteral("Failed to set the User Variable (BAD)! Market: %1. Initiated by the %2 strategy.").arg(market, by)
            + QStringLiteral("\r\n") + Indent + QStringLiteral("Variable: BAD") + QStringLiteral("\r\n") + Indent
            + QStringLiteral("Error: Index (9) is out of bound.") + QStringLiteral("\r\n") + Indent
            + QStringLiteral("Type: Expression") + QStringLiteral("\r\n") + Indent + QStringLiteral("Scope: Global")
            + QStringLiteral("\r\n") + Indent + QStringLiteral("Expression: BO1(9)"),
        QStringLiteral("The User Variable (LTP) was set successfully! Market: %1. Initiated by the %2 strategy.")
                .arg(market, by)
            + QStringLiteral("\r\n") + Indent + QStringLiteral("Variable: LTP") + QStringLiteral("\r\n") + Indent
            + QStringLiteral("New Value: 3") + QStringLiteral("\r\n") + Indent + QStringLiteral("Type: Expression")
            + QStringLiteral("\r\n") + Indent + QStringLiteral("Scope: Market (%1)").arg(market) + QStringLiteral("\r\n")
            + Indent + QStringLiteral("Expression: LTP"),
    };
    // Must stop the test on a mismatch, since the loop below indexes entries by the size of
    // expected.
    ASSERT_EQ(entries.size(), expected.size()) << entries.join(QStringLiteral("\n")).toStdString();
    for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_EQ(entries[i], expected[i]);
}

// ---- In the strategy's pass ----------------------------------------------------------------

TEST_F(SetVarActionTest, ALaterRuleOfThePassSeesTheNewValue)
{
    // Gives 2.0 + 1 = 3, which the second rule doubles to 6.
    const auto setup = MakeActionRule(SetVar(QStringLiteral("A"), QStringLiteral("BO1(1) + 1")), Own);
    auto later = std::make_shared<TAutoRule>(0.0);
    later->SetRuleName(QStringLiteral("Later"));
    later->SetAction(SetVar(QStringLiteral("B"), QStringLiteral("A * 2")));
    // Rules are processed in the order they were added, so this one must come second to find A
    // already set.
    setup.Strategy->AddRule(later);
    for (const auto& rule : {setup.Rule, later})
        MakeRunnable(*rule);
    setup.Strategy->Process();
    EXPECT_EQ(later->LastErrorMsg(), QString());
    EXPECT_EQ(VarOf(QStringLiteral("B"), Own), QVariant(6.0));
    // Checked at once, without WaitFor as for actions that run on the pool. If the variable were
    // set on another thread, the later rule could evaluate before A existed.
    EXPECT_FALSE(setup.Rule->InAction()) << "done within the pass";
}

TEST_F(SetVarActionTest, ARuleWaitsForItsOtherMarketWithoutHoldingThePass)
{
    auto action = SetVar(QStringLiteral("OU"), QStringLiteral("BO1(1)"));
    // The expression is then evaluated on the other market, and the market scope means that
    // market's scope as well.
    action->MarketIdent()->SetIdentKind(mikOther);
    action->MarketIdent()->SetOtherMarketType(SetVarOverUnder);
    const auto setup = MakeActionRule(std::move(action), Own);
    MakeRunnable(*setup.Rule);
    // Refers to the action inside the strategy's rule, so CanExec is asked of the same object that
    // Process uses.
    auto& set = ActionOf<TMarketSetVarAction>(setup);

    // Nothing known yet: the probe asks for it and the rule does not execute.
    Time.OnSleep = [](int) { ADD_FAILURE() << "nothing may wait under the pass's locks"; };
    // Besides answering false, this enters the market in the lookup table, which the next check
    // relies on.
    EXPECT_FALSE(set.CanExec());
    TMyMarketData data;
    EXPECT_TRUE(GetMarketLookupData(BuildMarketKey(Soccer, Match, Kickoff, SetVarOverUnder), data)) << "asked for";
    // The states are set by hand from here on, and the lookup thread must not change them in
    // between.
    StopMarketLookupThread();

    // A load error is treated like a market still loading, and so is a loaded state without a
    // market. None of them may count as an execution or leave an error on the rule.
    for (const auto state : {mmLoading, mmLoadError, mmLoaded}) {
        SetLookup(state);
        setup.Strategy->Process();
        EXPECT_EQ(setup.Rule->ExecCount(), 0);
        EXPECT_EQ(setup.Rule->LastErrorMsg(), QString());
        EXPECT_FALSE(VarOf(QStringLiteral("OU"), Sibling).isValid());
    }
    // Made but not initialised yet.
    Sibling->SetInitialized(false);
    SetLookup(mmLoaded, Sibling);
    setup.Strategy->Process();
    EXPECT_EQ(setup.Rule->ExecCount(), 0);

    // There: set in the other market's scope at the first look.
    Sibling->SetInitialized(true);
    // The clock is not advanced here: the passes that were held back did not count as executions,
    // so no waiting time has started.
    setup.Strategy->Process();
    EXPECT_EQ(setup.Rule->ExecCount(), 1);
    EXPECT_EQ(VarOf(QStringLiteral("OU"), Sibling), QVariant(2.0));
    // Both markets have the same runners and would give 2.0, so it is the place where the variable
    // lands that shows which market was used.
    EXPECT_FALSE(VarOf(QStringLiteral("OU"), Own).isValid());

    // A market that will not come lets the rule run and fail at once.
    setup.Rule->SetMaxExecCount(5);
    SetLookup(mmUnavail);
    // Waiting longer would be pointless, so the probe lets the rule through and the error is
    // raised by Exec.
    EXPECT_TRUE(set.CanExec());
    // The successful execution above started the waiting time, which has to pass before the rule
    // can run again.
    Time.Manual().Advance(11000);
    setup.Strategy->Process();
    EXPECT_EQ(setup.Rule->ExecCount(), 2);
    EXPECT_EQ(setup.Rule->LastErrorMsg(), QStringLiteral("The 'OVER_UNDER_25' market is not available."));

    // Run without the probe, a market still coming fails at once.
    SetLookup(mmLoading);
    // ExecCopy does not ask CanExec, so Exec meets a market that is still loading. It reports a
    // time-out without having slept, or the hook set above would fail the test.
    EXPECT_EQ(ExecCopy(setup), QStringLiteral("Unable to get the 'OVER_UNDER_25' market. The operation timed out."));
}

TEST_F(SetVarActionTest, RunTimeSelectionsHoldTheRuleBack)
{
    auto market = std::make_unique<TMarketSetVarAction>();
    EXPECT_TRUE(market->CanExec());
    // Holds the action back although its variable type is still the default, which evaluates an
    // expression.
    market->SelectionIdent()->SetIdentKind(ikAtRuntime);
    EXPECT_FALSE(market->CanExec());
    // The name is what the user supplies at run time; once it is there, the probe passes.
    market->SelectionIdent()->SetRuntimeName(QStringLiteral("Home"));
    EXPECT_TRUE(market->CanExec());
    auto selection = std::make_unique<TMarketSetVarSEAction>();
    selection->SelectionIdent()->SetIdentKind(ikAtRuntime);
    EXPECT_FALSE(selection->CanExec());
    selection->SelectionIdent()->SetRuntimeName(QStringLiteral("Away"));
    EXPECT_TRUE(selection->CanExec());
    // This is what makes a variable visible to later rules of the same pass: the action runs
    // within it instead of on the pool.
    EXPECT_FALSE(selection->ExecInSeparateThread());
    EXPECT_FALSE(market->ExecInSeparateThread());
}

TEST_F(SetVarActionTest, PassesOnOtherThreadsSetWhileTheValuesAreRead)
{
    // Two markets' strategies on their own threads, each counting up its
    // own market variable and the global one, while this thread reads.
    const auto first = MakeActionRule(SetVar(QStringLiteral("COUNT"), QStringLiteral("COUNT + 1")), Own);
    const auto second = MakeActionRule(SetVar(QStringLiteral("COUNT"), QStringLiteral("COUNT + 1")), Sibling);
    const auto global
        = MakeActionRule(SetSelVar(QStringLiteral("TOTAL"), QStringLiteral("TOTAL + 1"), 1, vsGlobal), Elsewhere);
    // The expressions read the variable they set, so it needs a value before the first run.
    AppVarStore().SetVarInContext(QStringLiteral("COUNT"), 0.0, GetMarketVarContext(Own.get()), vsMarket);
    AppVarStore().SetVarInContext(QStringLiteral("COUNT"), 0.0, GetMarketVarContext(Sibling.get()), vsMarket);
    AppVarStore().SetVarInContext(QStringLiteral("TOTAL"), 0.0, GetMarketVarContext(Elsewhere.get()), vsGlobal);
    constexpr int Runs = 200;
    std::atomic<bool> done{false};
    // Takes the setup by reference and clones it on every run, as ExecCopy does. Runs needs no
    // capture because it is a compile-time constant.
    const auto run = [](const TActionRule& setup) {
        for (int i = 0; i < Runs; ++i)
            EXPECT_EQ(ExecCopy(setup), QString());
    };
    // Reads without pause while the writers work. The values it sees depend on timing, so they are
    // not checked.
    std::thread reader([&] {
        while (!done.load())
            VarOf(QStringLiteral("COUNT"), Own);
    });
    // std::thread copies its arguments, and std::cref keeps both threads on the setups above.
    std::thread a(run, std::cref(first));
    std::thread b(run, std::cref(second));
    // The third writer is this thread, so three run at once, on different variables and different
    // markets.
    run(global);
    a.join();
    b.join();
    // Set after both writers have been joined, so the reads go on during all their runs.
    done.store(true);
    reader.join();
    // Each variable has a single writer, so 200 runs from 0.0 must end at exactly 200. A smaller
    // value would mean a lost store or one that went to the other market's COUNT.
    EXPECT_EQ(VarOf(QStringLiteral("COUNT"), Own), QVariant(double(Runs)));
    EXPECT_EQ(VarOf(QStringLiteral("COUNT"), Sibling), QVariant(double(Runs)));
    EXPECT_EQ(VarOf(QStringLiteral("TOTAL"), Own), QVariant(double(Runs)));
}

// ---- Descriptions ---------------------------------------------------------------------------

TEST_F(SetVarActionTest, Descriptions)
{
    auto numeric = SetVar(QStringLiteral("X"), QStringLiteral("BO1(1)"), vsEvent);
    EXPECT_EQ(numeric->GetActionDescr(),
        QStringLiteral("Set Variable (ME): X\r\nType: Expression\r\nValue: BO1(1)\r\nScope: Event"));
    // The Market line appears when the action is pointed at another market; before that the text
    // has none.
    numeric->MarketIdent()->SetIdentKind(mikOther);
    numeric->MarketIdent()->SetOtherMarketType(SetVarOverUnder);
    EXPECT_EQ(numeric->GetActionDescr(), QStringLiteral("Set Variable (ME): X\r\nMarket: OVER_UNDER_25\r\nType: "
                                                        "Expression\r\nValue: BO1(1)\r\nScope: Event"));

    auto selection = std::make_unique<TMarketSetVarAction>();
    selection->SetVarType(TVarType::vtSelection);
    selection->SelectionIdent()->SetRow(2);
    // The row becomes a runner's name only through a market, so the action needs a rule here. Row
    // 2 gives Away, and the unset name shows as VAR_NAME.
    const auto setup = MakeActionRule(std::move(selection), Own);
    EXPECT_EQ(setup.Rule->Action()->GetActionDescr(),
        QStringLiteral("Set Variable (ME): VAR_NAME\r\nType: Selection\r\nValue: Away\r\nScope: Market"));

    const auto perSelection = MakeActionRule(SetSelVar(QStringLiteral("Y"), QStringLiteral("LTP"), 3, vsGlobal), Own);
    EXPECT_EQ(perSelection.Rule->Action()->GetActionDescr(),
        QStringLiteral("Set Variable (SE): Y\r\nSelection: The Draw\r\nValue: LTP\r\nScope: Global"));
    // Without a rule there is no market to look the row up in, hence "unknown". The empty
    // expression still leaves a space after "Value:".
    EXPECT_EQ(TMarketSetVarSEAction().GetActionDescr(),
        QStringLiteral("Set Variable (SE): VAR_NAME\r\nSelection: unknown\r\nValue: \r\nScope: Market"));
}

// ---- Strategy files ---------------------------------------------------------------------------

std::shared_ptr<TAutoStrategy> SetVarGoldenStrategy()
{
    auto strategy = std::make_shared<TAutoStrategy>();
    strategy->SetStrategyName(QStringLiteral("Vars"));
    const auto add = [&](const char* name, std::unique_ptr<TRuleAction> action) {
        return AddNamedRule(*strategy, name, std::move(action));
    };
    // The quotes are there for the file format, which writes them as #39 outside the quoted parts.
    // The strategy is never run, so the expression need not evaluate.
    auto numeric = SetVar(QStringLiteral("FAV_PRICE"), QStringLiteral("BO1(1) * 'x'"), vsEvent);
    // Neither value is checked as a default here: the golden lines must show both, and a selection
    // action leaves them out.
    numeric->ExprSelSorting()->SetSortBy(sbLTP);
    numeric->ExprSelSorting()->SetSortOrder(soDesc);
    numeric->MarketIdent()->SetIdentKind(mikOther);
    numeric->MarketIdent()->SetOtherMarketType(SetVarOverUnder);
    // Kept in memory, not stored: the expression's settings only.
    numeric->SelectionIdent()->SetRow(3);
    add("Numeric", std::move(numeric));

    auto selection = std::make_unique<TMarketSetVarAction>();
    selection->SetVarName(QStringLiteral("PICK"));
    selection->SetVarType(TVarType::vtSelection);
    selection->SetVarScope(vsGlobal);
    // An expression is of no use to a selection variable. The golden lines must not contain this
    // text, and it reads back empty.
    selection->SetExpression(QStringLiteral("not stored"));
    selection->SelectionIdent()->SetIdentKind(ikByName);
    selection->SelectionIdent()->SetName(QStringLiteral("The Draw"));
    add("Selection", std::move(selection));

    add("PerSelection", SetSelVar(QStringLiteral("SPREAD"), QStringLiteral("LO1 - BO1"), 2, vsSport));
    return strategy;
}

// The expected file, and also the text the mutation test starts from. VarType decides which
// settings follow: a numeric variable has its expression and sorting, a selection variable its
// SelectionIdent. A changed property name or order here means a changed file format.
const char* const SetVarGoldenLines[] = {
    "object TAutoStrategy",
    "  StrategyName = 'Vars'",
    "  object TAutoRule",
    "    Enabled = False",
    "    RuleName = 'Numeric'",
    "    StartTimeOn = False",
    "    EndTimeOn = False",
    "    MaxExecCount = 1",
    "    WaitTimeSec = 10",
    "    object TMarketSetVarAction",
    "      MarketIdent.IdentKind = mikOther",
    "      MarketIdent.OtherMarketType = 'OVER_UNDER_25'",
    "      VarName = 'FAV_PRICE'",
    "      VarType = vtNumeric",
    "      VarScope = vsEvent",
    "      Expression = 'BO1(1) * '#39'x'#39",
    "      ExprSelSorting.SortBy = sbLTP",
    "      ExprSelSorting.SortOrder = soDesc",
    "    end",
    "  end",
    "  object TAutoRule",
    "    Enabled = False",
    "    RuleName = 'Selection'",
    "    StartTimeOn = False",
    "    EndTimeOn = False",
    "    MaxExecCount = 1",
    "    WaitTimeSec = 10",
    "    object TMarketSetVarAction",
    "      VarName = 'PICK'",
    "      VarType = vtSelection",
    "      VarScope = vsGlobal",
    "      SelectionIdent.IdentKind = ikByName",
    "      SelectionIdent.Name = 'The Draw'",
    "    end",
    "  end",
    "  object TAutoRule",
    "    Enabled = False",
    "    RuleName = 'PerSelection'",
    "    StartTimeOn = False",
    "    EndTimeOn = False",
    "    MaxExecCount = 1",
    "    WaitTimeSec = 10",
    "    object TMarketSetVarSEAction",
    "      SelectionIdent.IdentKind = ikByRow",
    "      SelectionIdent.Row = 2",
    "      VarName = 'SPREAD'",
    "      VarScope = vsSport",
    "      SelExpr = 'LO1 - BO1'",
    "    end",
    "  end",
    "end",
};

TEST_F(SetVarActionTest, TheGoldenStrategyIsWrittenByteForByteAndReadsBackEqual)
{
    const auto strategy = SetVarGoldenStrategy();
    const QByteArray written = ObjectToText(*strategy);
    EXPECT_EQ(written, CrLfText(SetVarGoldenLines)) << written.toStdString();
    auto read = std::make_shared<TAutoStrategy>();
    ReadObjectText(written, *read);
    ASSERT_EQ(read->RuleCount(), 3);
    // What is stored reads back equal; what is not comes back as default.
    EXPECT_EQ(ObjectToText(*read), written);
    auto* numeric = dynamic_cast<TMarketSetVarAction*>(read->GetRule(0)->Action());
    ASSERT_NE(numeric, nullptr);
    EXPECT_EQ(numeric->Expression(), QStringLiteral("BO1(1) * 'x'"));
    EXPECT_EQ(numeric->ExprSelSorting()->SortBy(), sbLTP);
    // The row was set to 3 before writing. It is not part of a numeric variable's file, so the
    // default of 1 comes back.
    EXPECT_EQ(numeric->SelectionIdent()->Row(), 1);
    EXPECT_EQ(numeric->VarScope(), vsEvent);
    auto* selection = dynamic_cast<TMarketSetVarAction*>(read->GetRule(1)->Action());
    ASSERT_NE(selection, nullptr);
    EXPECT_EQ(selection->Expression(), QString());
    // The selection rule's file has no sorting, so this is the default, unlike the sbLTP of the
    // numeric rule.
    EXPECT_EQ(selection->ExprSelSorting()->SortBy(), sbBackOdds);
    EXPECT_EQ(selection->SelectionIdent()->Name(), QStringLiteral("The Draw"));
    // Everything written survives a copy through the stream.
    const auto copy = CloneRule(*read->GetRule(2), false, false);
    EXPECT_TRUE(ComponentsEqual(*copy->Action(), *read->GetRule(2)->Action()));
}

TEST_F(SetVarActionTest, MutatedStrategiesReadOrFailCleanlyAndTheirActionsStillDescribeAndRun)
{
    // Actions pointed at the other market then fail at once instead of waiting for a lookup.
    SetLookup(mmUnavail);
    // A fixed seed gives the same changed texts on every run, so a failure can be repeated.
    std::mt19937 random(20261216);
    std::vector<QByteArray> texts;
    // Each text starts from the unchanged golden lines, so changes do not pile up. The values
    // offered include a broken expression, an empty text, and names and numbers that do not suit
    // every property.
    for (int i = 0; i < 400; ++i)
        texts.push_back(MutateObjectLines(CrLfText(SetVarGoldenLines), random,
            {"-1", "''", "'BO1(1) +'", "'N'", "vsGlobal", "vtSelection", "ikFromVar", "mikDefault", "7"}));
    // The lower bound keeps the test from passing when next to nothing was counted.
    EXPECT_GT(RunChangedStrategies(Own, texts), 50);
}

} // namespace
