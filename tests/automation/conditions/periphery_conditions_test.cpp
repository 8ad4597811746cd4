// Conditions on trading positions, expressions and variables, the race
// clock, the market type, the account balance, names, and other rules.

#include "condition_fixture.h"

#include <automation/conditions/expression_conditions.h>
#include <automation/conditions/linked_rule_conditions.h>
#include <automation/conditions/name_text_conditions.h>
#include <automation/conditions/timer_type_balance_conditions.h>
#include <automation/conditions/trading_position_condition.h>
#include <automation/expression_evaluator.h>
#include <automation/market_expressions.h>
#include <automation/user_vars.h>

#include <market/exchange_wallet.h>

#include <model/app_options.h>
#include <model/clock.h>
#include <model/component_stream.h>
#include <model/date_time.h>
#include <model/market_info.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The manual clock starts here, and races use it as their actual start, so elapsed time is simply
// what a test adds to it.
const TDateTime PeripheryNow = EncodeDateTime(2026, 6, 18, 15, 0, 0, 0);

// Returns the message of a failed check, or an empty string whether the check was true or false.
// It catches Exception, not just ECondException, because errors from the expression evaluator are
// read through it as well.
QString ErrorOf(TRuleCondition& condition)
{
    try {
        condition.Check();
    } catch (const Exception& error) {
        return error.Message();
    }
    return QString();
}

// Gives the tests a market of four runners whose prices rise from row to row, so the first and
// last places of a sorted list are easy to tell apart. The clock is fixed, and helpers change
// runners, profit figures or market details under the market's own locks.
class PeripheryConditionsTest : public ::testing::Test {
protected:
    void SetUp() override { Rig.Strategy->SetDebugConditions(true); }
    // User variables live in a store shared by the whole process, so a name left behind could
    // clash with an expression in a later test.
    void TearDown() override { AppVarStore().ClearAll(); }

    void SetRunners(const std::vector<TScriptedRunner>& runners) { ScriptRunners(*Market, runners); }
    // Sets the three figures of the runner with this id, which is not its row number in general.
    // An unknown id changes nothing and reports nothing.
    void SetPL(qint32 id, double profitLoss, double ifWin, double ifLose)
    {
        auto selections = Market->Selections().WriteLocked();
        for (const auto& item : *selections)
            if (auto* runner = dynamic_cast<TContender*>(item.get()); runner && runner->ContenderId() == id) {
                runner->SetProfitLoss(profitLoss);
                runner->SetPLIfWin(ifWin);
                runner->SetPLIfLose(ifLose);
            }
    }
    // Calls edit while the write lock is held and releases it on return. The callbacks should
    // therefore only set fields and not run a check on the same market.
    template <typename F>
    void EditInfo(F edit)
    {
        auto info = Market->MarketInfo().WriteLocked();
        edit(*info);
    }

    // The order of these members matters: the scope refers to the clock and the rig uses the
    // market, so each comes after what it needs.
    TManualClock Clock_{PeripheryNow};
    TScopedClock Scope{Clock_};
    std::shared_ptr<TScriptedMarket> Market = MakeScriptedMarket({{.Id = 1, .Back = 2.0, .Lay = 2.02, .Ltp = 2.0},
        {.Id = 2, .Back = 3.0, .Lay = 3.1, .Ltp = 3.05}, {.Id = 3, .Back = 5.0, .Lay = 5.2, .Ltp = 5.1},
        {.Id = 4, .Back = 9.0, .Lay = 9.4, .Ltp = 9.2}});
    TConditionRig Rig{Market};
};

// ---- Trading position ----------------------------------------------------------------

TEST_F(PeripheryConditionsTest, PositionStatesAroundTheThreshold)
{
    // The gap between the win and lose figures decides the state, not their signs. A gap of 0.0505
    // still counts as equal at a threshold of 0.05 and 0.052 does not, so the comparison has a
    // slack of between 0.0005 and 0.002.
    const struct {
        double Win;
        double Lose;
        TGreenUpStatus State;
    } cases[] = {
        {10, -10, TradingPositionTypes::gsOverbacked},
        {-5, 5, TradingPositionTypes::gsOverlayed},
        {1.02, 1.0, TradingPositionTypes::gsEqualized},
        {0.0505, 0, TradingPositionTypes::gsEqualized},
        {0.052, 0, TradingPositionTypes::gsOverbacked},
        {0, 0.0505, TradingPositionTypes::gsEqualized},
        {0, 0.052, TradingPositionTypes::gsOverlayed},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TSelectionGreenUpStatusCondition::PositionState(c.Win, c.Lose, 0.05), c.State) << c.Win << " " << c.Lose;

    auto* position = Rig.AddDefault<TSelectionGreenUpStatusCondition>();
    // Winning pays more than losing, so the position is backed, which the default statuses do not
    // include. DebugStr names the state found even though the check is false.
    SetPL(1, 0, 10, -10);
    EXPECT_FALSE(position->Check());
    EXPECT_EQ(position->DebugStr(), QStringLiteral("Backed"));
    // The statuses are flags, and one match among them is enough.
    position->SetGreenUpStatuses(TradingPositionTypes::gsOverbacked | TradingPositionTypes::gsOverlayed);
    EXPECT_TRUE(position->Check());
    // The gap of 0.02 is within the default threshold, so the state is neither of the two wanted.
    SetPL(1, 0, 1, 1.02);
    EXPECT_FALSE(position->Check());
    EXPECT_EQ(position->DebugStr(), QStringLiteral("Equalized"));
    // Only the text before the first comma is compared, which leaves the rest of the display free
    // to change.
    EXPECT_EQ(position->GetDisplayStr().section(QLatin1Char(','), 0, 0),
        QStringLiteral("Trading Pos. ('Runner 1') is in the Backed or Layed state"));

    // With no status chosen the check raises an error, while the display must still work and shows
    // n/a.
    position->SetGreenUpStatuses({});
    EXPECT_EQ(ErrorOf(*position), QStringLiteral("Selection Trading Position State: The Trading Position State is not specified."));
    EXPECT_TRUE(position->GetDisplayStr().contains(QStringLiteral("is in the n/a state")));
    position->SetGreenUpStatuses(TradingPositionTypes::gsOverlayed);
    // The market has four runners, so row 9 finds none.
    position->SelectionIdent()->SetRow(9);
    EXPECT_EQ(ErrorOf(*position), QStringLiteral("Selection Trading Position State: Unable to find selection."));
}

TEST_F(PeripheryConditionsTest, OfTwoSelectionsTheOthersProfitIsTheLosingOutcome)
{
    SetRunners({{.Id = 1, .Back = 2.0}, {.Id = 2, .Back = 2.0}});
    auto* position = Rig.AddDefault<TSelectionGreenUpStatusCondition>();
    position->SetGreenUpStatuses(TradingPositionTypes::gsOverlayed);
    // The selection's own if-lose figure would say backed.
    SetPL(1, 4, 10, -10);
    // The two profit figures are compared, 4 against 9, which makes the first selection layed. Its
    // if-win figure of 10 would beat the 9 and give backed, so that one is not used either.
    SetPL(2, 9, 0, 0);
    EXPECT_TRUE(position->Check());
    EXPECT_EQ(position->DebugStr(), QStringLiteral("Layed"));
}

// ---- Expressions and variables -------------------------------------------------------

TEST_F(PeripheryConditionsTest, EmptyExpressionsAreFalseAndNaNNeverPasses)
{
    auto* selection = Rig.AddDefault<TSelectionFormulaCondition>();
    auto* market = Rig.AddDefault<TMarketExpressionCondition>();
    // An empty expression raises nothing, so a condition that has just been added does not disturb
    // its rule.
    EXPECT_EQ(ErrorOf(*selection), QString());
    EXPECT_FALSE(selection->Check());
    EXPECT_FALSE(market->Check());
    for (const char* text : {"0/0", "Sqrt(-1)"}) {
        selection->SetExpression(QString::fromLatin1(text));
        market->SetExpression(QString::fromLatin1(text));
        // All five comparisons are tried because a test written as "not less than" would let NaN
        // through where "greater than or equal" does not.
        for (const TCmpKind kind : {ckLessThan, ckLessThanOrEqual, ckEqual, ckGreaterThanOrEqual, ckGreaterThan}) {
            selection->SetCmpKind(kind);
            market->SetCmpKind(kind);
            // Starts as true, so only a returned false or a caught error can clear it.
            bool held = true;
            try {
                held = selection->Check() || market->Check();
            } catch (const Exception& error) {
                // Evaluators that raise on 0/0 are just as safe.
                held = false;
                EXPECT_FALSE(error.Message().isEmpty());
            }
            EXPECT_FALSE(held) << text << " " << int(kind);
        }
    }
}

TEST_F(PeripheryConditionsTest, SelectionsCompareWithinAThousandthMarketsExactly)
{
    auto* selection = Rig.AddDefault<TSelectionFormulaCondition>();
    auto* market = Rig.AddDefault<TMarketExpressionCondition>();
    // Both classes are set up alike through their property names, as the base pointer has no such
    // setters. In Qt a misspelt name only adds a dynamic property, so a renamed property would
    // leave the default in place here.
    for (auto* condition : {static_cast<TRuleCondition*>(selection), static_cast<TRuleCondition*>(market)}) {
        condition->setProperty("Expression", QStringLiteral("2.0005"));
        condition->setProperty("CmpKind", QVariant::fromValue(ckEqual));
        condition->setProperty("Value", 2.0);
    }
    // 2.0005 differs from 2.0 by 0.0005, inside the selection's tolerance. Its debug text is
    // rounded to 2, while the market's keeps all the digits that explain the mismatch.
    EXPECT_TRUE(selection->Check());
    EXPECT_EQ(selection->DebugStr(), QStringLiteral("2"));
    EXPECT_FALSE(market->Check());
    EXPECT_EQ(market->DebugStr(), QStringLiteral("2.0005"));
    market->SetExpression(QStringLiteral("2"));
    EXPECT_TRUE(market->Check());
    // The selection's own values.
    selection->SetExpression(QStringLiteral("LTP * 2 + N"));
    selection->SelectionIdent()->SetRow(2);
    // Row 2 last traded at 3.05 and N is the number of runners: 3.05 * 2 + 4 = 10.1. The tolerance
    // also absorbs the rounding of such a sum.
    selection->SetValue(10.1);
    EXPECT_TRUE(selection->Check());
}

TEST_F(PeripheryConditionsTest, ProgramsAreKeptUntilTheTextChangesAndFailuresLeaveNone)
{
    auto* market = Rig.AddDefault<TMarketExpressionCondition>();
    market->SetExpression(QStringLiteral("N"));
    market->SetCmpKind(ckEqual);
    market->SetValue(4);
    // N does not depend on the order of the runners, so the value stays 4 while the sort key
    // changes, and three checks must share one compiled program.
    for (const auto sortBy : {RuleIdentTypes::TSortBy::sbBetfairRow, RuleIdentTypes::TSortBy::sbLTP,
             RuleIdentTypes::TSortBy::sbTradedVolume}) {
        market->SetSortBy(sortBy);
        EXPECT_TRUE(market->Check());
    }
    EXPECT_EQ(market->CompileCount(), 1);
    market->SetExpression(QStringLiteral("BO1(1)"));
    // BO1(1) gives the back price of the runner in first place, 2.0 here. After the switch to
    // descending order first place goes to the runner at 9.0.
    market->SetValue(2);
    EXPECT_TRUE(market->Check()) << "changed text recompiles";
    EXPECT_EQ(market->CompileCount(), 2);
    market->SetSortOrder(RuleIdentTypes::TSortOrder::soDesc);
    EXPECT_FALSE(market->Check());
    EXPECT_EQ(market->DebugStr(), QStringLiteral("9"));

    // Places count from 1 and there are four runners, so 5 is the first index past the end.
    market->SetExpression(QStringLiteral("BO1(5)"));
    EXPECT_EQ(ErrorOf(*market), QStringLiteral("Index (5) is out of bound."));
    // The functions' data went with the evaluation.
    TCompiledEvaluator bare;
    // Registers the functions with data that no market has filled. Compiling BO1(1) works without
    // a market, and only evaluating it raises, which is why Compile stands outside EXPECT_THROW.
    TMEVarData unused;
    AddMarketExprFuncs(bare, unused);
    bare.Compile(QStringLiteral("BO1(1)"));
    EXPECT_THROW(bare.Evaluate(), Exception);

    // A user variable named like a context name fails to compile, every time.
    AppVarStore().SetVarInContext(QStringLiteral("MV"), 1, GetMarketVarContext(Market.get()), vsGlobal);
    market->SetExpression(QStringLiteral("MV + BO1(1)"));
    // Taken after the text has changed but before a check. Compiling happens in Check, and a
    // failed attempt is not counted.
    const int before = market->CompileCount();
    EXPECT_TRUE(ErrorOf(*market).startsWith(QStringLiteral("Duplicate hash list entry")));
    // The second check must fail in the same way. If the first had left a half-built program
    // behind, this one would run it instead of compiling again.
    EXPECT_TRUE(ErrorOf(*market).startsWith(QStringLiteral("Duplicate hash list entry")));
    EXPECT_EQ(market->CompileCount(), before);
    // Removing the variable removes the clash, and the same condition works again with its next
    // text.
    AppVarStore().ClearAll();
    market->SetExpression(QStringLiteral("BO1(4) + 0"));
    EXPECT_EQ(ErrorOf(*market), QString());
}

TEST_F(PeripheryConditionsTest, UserVariablesAreBoundWhenCompiled)
{
    auto* selection = Rig.AddDefault<TSelectionFormulaCondition>();
    selection->SetExpression(QStringLiteral("Edge * 10"));
    selection->SetCmpKind(ckEqual);
    selection->SetValue(5);
    // The variable has to exist before the first check, since that is when the text is compiled
    // and its names are bound. 0.5 * 10 gives the expected 5.
    AppVarStore().SetVarInContext(QStringLiteral("Edge"), 0.5, GetMarketVarContext(Market.get()), vsMarket);
    EXPECT_TRUE(selection->Check());
    // Values are read again at every check.
    AppVarStore().SetVarInContext(QStringLiteral("Edge"), 0.6, GetMarketVarContext(Market.get()), vsMarket);
    // The text is unchanged, but 0.6 * 10 = 6 no longer equals 5.
    EXPECT_FALSE(selection->Check());
}

TEST_F(PeripheryConditionsTest, VariablesAreLookedUpByTheirTrimmedName)
{
    auto* defined = Rig.AddDefault<TMarketVarDefinedCondition>();
    EXPECT_EQ(ErrorOf(*defined), QStringLiteral("Variable's name is not specified."));
    // A name of blanks is empty once trimmed, so it gives the same error as no name.
    defined->SetVarName(QStringLiteral("   "));
    EXPECT_EQ(ErrorOf(*defined), QStringLiteral("Variable's name is not specified."));
    EXPECT_EQ(defined->GetDisplayStr(), QStringLiteral("Variable 'n/a' is NOT defined"));
    defined->SetVarName(QStringLiteral(" x "));
    // The condition starts out asking for "not defined", so a missing variable makes it true.
    EXPECT_TRUE(defined->Check());
    EXPECT_EQ(defined->DebugStr(), QStringLiteral("NOT DEFINED"));
    // Stored without blanks and with sport scope, the variable is still found by a condition whose
    // name was entered as " x ".
    AppVarStore().SetVarInContext(QStringLiteral("x"), 1, GetMarketVarContext(Market.get()), vsSport);
    EXPECT_FALSE(defined->Check());
    defined->SetDefined(true);
    EXPECT_TRUE(defined->Check());
    EXPECT_EQ(defined->DebugStr(), QStringLiteral("DEFINED"));
    EXPECT_EQ(defined->GetDisplayStr(), QStringLiteral("Variable 'x' is defined"));
}

TEST_F(PeripheryConditionsTest, ExpressionDisplaysCutTheTextAtThirteen)
{
    auto* selection = Rig.AddDefault<TSelectionFormulaCondition>();
    selection->SetExpression(QStringLiteral("  LTP * 2 + BO1 - LA1 "));
    // Blanks at the ends go first, then the text is cut: "LTP * 2 + BO1" is exactly 13 characters
    // long. The dots come on top of the 13.
    EXPECT_EQ(selection->GetDisplayStr(), QStringLiteral("LTP * 2 + BO1... ('Runner 1') > 100"));
    auto* market = Rig.AddDefault<TMarketExpressionCondition>();
    market->SetExpression(QStringLiteral("MV"));
    market->SetCmpKind(ckGreaterThanOrEqual);
    market->SetValue(2.5);
    EXPECT_EQ(market->GetDisplayStr(), QStringLiteral("MV => 2.5"));
    // Aimed at another market, the display puts that market's type in front, so the rule's reader
    // can see where the value comes from.
    market->MarketIdent()->SetIdentKind(mikOther);
    market->MarketIdent()->SetOtherMarketType(QStringLiteral("OVER_UNDER_25"));
    EXPECT_EQ(market->GetDisplayStr(), QStringLiteral("OVER_UNDER_25: MV => 2.5"));
    // Exactly 13 characters is not too long, so nothing is cut and no dots are added.
    EXPECT_EQ(ShortExpressionText(QStringLiteral("1234567890123")), QStringLiteral("1234567890123"));
}

// ---- Race timer, market type, balance --------------------------------------------------

TEST_F(PeripheryConditionsTest, TheRaceClockAgainstTheExpectedTime)
{
    EditInfo([](TMarketInfo& info) {
        info.SetEventTypeId(7);
        info.SetRaceDistStr(QStringLiteral("5f"));
        info.SetActualStartTime(PeripheryNow);
    });
    // The seconds and percentages in the table are worked out from 60 seconds for 5f. If the
    // option differed, the cases would mean nothing, so the test stops here.
    ASSERT_EQ(AppOptions().HRaceTime5f(), 60);
    auto* timer = Rig.AddDefault<TMarketRaceTimerCondition>();
    timer->SetCmpKind(ckEqual);
    // At 45 of 60 seconds, 15 remain and 75% has gone. At 80 seconds the race has overrun its
    // expected time, and the figures stop at 60 and 0 seconds, or 100% and 0%, instead of going
    // past them.
    const struct {
        int Seconds;
        RaceTimerTypes::TRaceTimerKind Kind;
        int Value;
        const char* Debug;
    } cases[] = {
        {45, RaceTimerTypes::rtdElapsedTime, 45, "45 sec(s)"},
        {45, RaceTimerTypes::rtdRemainingTime, 15, "15 sec(s)"},
        {45, RaceTimerTypes::rtdElapsedPrc, 75, "75%"},
        {45, RaceTimerTypes::rtdRemainingPrc, 25, "25%"},
        {80, RaceTimerTypes::rtdElapsedTime, 60, "60 sec(s)"},
        {80, RaceTimerTypes::rtdRemainingTime, 0, "0 sec(s)"},
        {80, RaceTimerTypes::rtdElapsedPrc, 100, "100%"},
        {80, RaceTimerTypes::rtdRemainingPrc, 0, "0%"},
    };
    for (const auto& c : cases) {
        // Seconds are turned into a fraction of a day, the unit of TDateTime. The sum starts from
        // the fixed time in every round, so the cases do not add up.
        Clock_.SetNow(PeripheryNow + c.Seconds / SecsPerDay);
        timer->SetRaceTimerKind(c.Kind);
        timer->SetValue(c.Value);
        EXPECT_TRUE(timer->Check()) << c.Seconds << " " << c.Debug;
        EXPECT_EQ(timer->DebugStr(), QString::fromLatin1(c.Debug));
        // One unit more must fail, which shows that equality is exact to the second or percent.
        timer->SetValue(c.Value + 1);
        EXPECT_FALSE(timer->Check()) << c.Seconds << " " << c.Debug;
    }
    // With no kind chosen there is nothing to compare, and the result is false without an error.
    timer->SetRaceTimerKind(RaceTimerTypes::rtdNone);
    EXPECT_FALSE(timer->Check());

    auto* fresh = Rig.AddDefault<TMarketRaceTimerCondition>();
    EXPECT_EQ(fresh->GetDisplayStr(), QStringLiteral("Remaining Time < 30 secs"));
    // The limit of 30 stays as it is when the kind changes; only its unit turns from seconds into
    // percent.
    fresh->SetRaceTimerKind(RaceTimerTypes::rtdElapsedPrc);
    EXPECT_EQ(fresh->GetDisplayStr(), QStringLiteral("Elapsed % < 30%"));

    // A distance with no expected time is simply false.
    EditInfo([](TMarketInfo& info) { info.SetRaceDistStr(QStringLiteral("5m")); });
    // The distance is present but has no time to measure against, so no error is raised. An empty
    // distance, in the last case below, does raise one.
    EXPECT_EQ(ErrorOf(*fresh), QString());
    EXPECT_FALSE(fresh->Check());
    // Every case sets all three fields, so nothing carries over from the case before. A start of
    // zero and one at the end of 2019 are both refused as undefined, so the presence of a date is
    // not enough.
    const struct {
        qint32 EventType;
        TDateTime Started;
        const char* Distance;
        const char* Message;
    } failures[] = {
        {4339, PeripheryNow, "5f", "Race Timer is unavailable for the sport."},
        {7, 0, "5f", "The actual start time is not defined."},
        {7, EncodeDateTime(2019, 12, 31, 23, 0, 0, 0), "5f", "The actual start time is not defined."},
        {7, PeripheryNow, "", "Race distance is unavailable for the market."},
    };
    for (const auto& failure : failures) {
        EditInfo([&](TMarketInfo& info) {
            info.SetEventTypeId(failure.EventType);
            info.SetActualStartTime(failure.Started);
            info.SetRaceDistStr(QString::fromLatin1(failure.Distance));
        });
        EXPECT_EQ(ErrorOf(*fresh), QString::fromLatin1(failure.Message));
    }
}

TEST_F(PeripheryConditionsTest, MarketTypesMatchExactly)
{
    auto* type = Rig.AddDefault<TMarketTypeCondition>();
    // Without a type to look for, the check raises an error instead of comparing with an empty
    // text, while the display falls back to n/a.
    EXPECT_EQ(ErrorOf(*type), QStringLiteral("Market Type is not specified."));
    EXPECT_EQ(type->GetDisplayStr(), QStringLiteral("Market Type = n/a"));
    type->SetMarketType(QStringLiteral("MATCH_ODDS"));
    EditInfo([](TMarketInfo& info) { info.SetMarketType(QStringLiteral("match_odds")); });
    // Only the case of the letters differs, and that is enough to fail. The debug text shows the
    // market's own spelling, which explains why.
    EXPECT_FALSE(type->Check());
    EXPECT_EQ(type->DebugStr(), QStringLiteral("match_odds"));
    EditInfo([](TMarketInfo& info) { info.SetMarketType(QStringLiteral("MATCH_ODDS")); });
    EXPECT_TRUE(type->Check());
    EXPECT_EQ(type->GetDisplayStr(), QStringLiteral("Market Type = MATCH_ODDS"));
}

TEST_F(PeripheryConditionsTest, WithoutAWalletTheBalanceIsUnknown)
{
    auto* balance = Rig.AddDefault<TAccountBalanceCondition>();
    EXPECT_EQ(balance->GetDisplayStr(), QStringLiteral("Balance => 100"));
    // The wallet is global, so the current one is kept and put back below. The EXPECT lines
    // between do not end the test when they fail, so the restore is still reached.
    const std::shared_ptr<TExchangeWallet> kept = UKWallet();
    SetUKWallet(nullptr);
    EXPECT_EQ(ErrorOf(*balance), QStringLiteral("Account balance is unknown."));
    // A wallet that exists but has not received a balance is treated like no wallet at all; it
    // must not count as a balance of 0.
    SetUKWallet(std::make_shared<TExchangeWallet>(1));
    EXPECT_EQ(ErrorOf(*balance), QStringLiteral("Account balance is unknown."));
    SetUKWallet(kept);
    // A rule-level condition needs neither rule nor market.
    TAccountBalanceCondition alone;
    alone.SetDefaults();
    // Without a rule around it, the condition still ends in its ordinary error.
    EXPECT_THROW(alone.Check(), ECondException);
}

// ---- Names ---------------------------------------------------------------------------

TEST_F(PeripheryConditionsTest, NamesContainAnyLineOrNone)
{
    EditInfo([](TMarketInfo& info) {
        info.SetEventName(QStringLiteral("Arsenal v Spurs"));
        info.SetMarketName(QStringLiteral("Match Odds"));
        info.SetCompName(QStringLiteral("Premier League"));
    });
    auto* market = Rig.AddDefault<TMarketNameTextCondition>();
    // "Arsenal" occurs in the event name, so the market's name covers the event as well. The line
    // of blanks must be skipped: trimmed to nothing, it would be contained in every name.
    market->SetLines({QStringLiteral("Arsenal"), QStringLiteral("  "), QStringLiteral("Chelsea")});
    EXPECT_TRUE(market->Check());
    EXPECT_EQ(market->DebugStr(), QStringLiteral("FOUND"));
    market->SetExclude(true);
    // Exclude reverses the result of the search, so the same find now gives false.
    EXPECT_FALSE(market->Check());
    market->SetExclude(false);
    market->SetLines({QStringLiteral(" arsenal ")});
    // The blanks around " arsenal " are trimmed before the search, so only the case differs from
    // the name.
    EXPECT_TRUE(market->Check()) << "not case-sensitive";
    market->SetCaseSensitive(true);
    EXPECT_FALSE(market->Check());
    // The debug text reports the search itself, before Exclude is applied, so it reads the same
    // for both settings.
    EXPECT_EQ(market->DebugStr(), QStringLiteral("NOT FOUND"));
    market->SetExclude(true);
    EXPECT_TRUE(market->Check());
    // Exclude is still on. Without the error, a list of blank lines would find nothing and make
    // the condition true for every market.
    market->SetLines({QStringLiteral(" "), QString()});
    EXPECT_EQ(ErrorOf(*market), QStringLiteral("The text to find is not specified."));
    // Unicode case mapping.
    EditInfo([](TMarketInfo& info) { info.SetEventName(QStringLiteral("Straße v Ölmühle")); });
    market->SetCaseSensitive(false);
    market->SetExclude(false);
    // "Ö" and "Ü" lie outside ASCII, so mapping only the letters A to Z would miss this match.
    market->SetLines({QStringLiteral("ÖLMÜHLE")});
    EXPECT_TRUE(market->Check());

    auto* selection = Rig.AddDefault<TSelectionNameTextCondition>();
    selection->SelectionIdent()->SetRow(2);
    // Part of a name is enough; the text need not start at the beginning of a word.
    selection->SetLines({QStringLiteral("nner 2")});
    EXPECT_TRUE(selection->Check());
    selection->SelectionIdent()->SetRow(7);
    EXPECT_EQ(ErrorOf(*selection), QStringLiteral("Selection Name Text: Unable to find selection."));

    auto* competition = Rig.AddDefault<TCompNameTextCondition>();
    // A new condition ignores case, so "league" is found in "Premier League".
    competition->SetLines({QStringLiteral("league")});
    EXPECT_TRUE(competition->Check());
}

TEST_F(PeripheryConditionsTest, NameDisplaysListTwoLinesAtMost)
{
    auto* market = Rig.AddDefault<TMarketNameTextCondition>();
    // Lines are shown trimmed, and from the third on they are replaced by dots, so the display
    // stays short however long the list is.
    market->SetLines({QStringLiteral(" a "), QStringLiteral("b"), QStringLiteral("c")});
    EXPECT_EQ(market->GetDisplayStr(), QStringLiteral("The market's name CONTAINS any of ['a', 'b', ...]. Case insensitive."));
    market->SetLines({QStringLiteral("a")});
    market->SetExclude(true);
    market->SetCaseSensitive(true);
    EXPECT_EQ(market->GetDisplayStr(), QStringLiteral("The market's name DOESN'T CONTAIN any of ['a']. Case sensitive."));
    auto* competition = Rig.AddDefault<TCompNameTextCondition>();
    competition->SetLines({QStringLiteral("a"), QStringLiteral("b")});
    // Unlike the expression display, this text gets no market type in front, although the
    // condition is aimed at another market.
    competition->MarketIdent()->SetIdentKind(mikOther);
    competition->MarketIdent()->SetOtherMarketType(QStringLiteral("MATCH_ODDS"));
    EXPECT_EQ(competition->GetDisplayStr(), QStringLiteral("The competition's name CONTAINS any of ['a', 'b']. Case insensitive."));
    auto* selection = Rig.AddDefault<TSelectionNameTextCondition>();
    selection->SetLines({QStringLiteral("x")});
    EXPECT_EQ(selection->GetDisplayStr(), QStringLiteral("The name 'Runner 1' CONTAINS any of ['x']. Case insensitive."));
}

TEST_F(PeripheryConditionsTest, AnOlderFilesSingleTextBecomesTheOneLine)
{
    // Written as an older file holds it, with the single Text property and a trailing blank that
    // must be trimmed on reading.
    const QByteArray old = "    object TMarketNameTextCondition\r\n      Text = 'Derby '\r\n    end\r\n";
    const std::unique_ptr<TRuleCondition> read = ReadConditionText(old);
    auto* market = dynamic_cast<TMarketNameTextCondition*>(read.get());
    ASSERT_NE(market, nullptr);
    EXPECT_EQ(market->Lines(), QStringList{QStringLiteral("Derby")});
    // Text is emptied once its value has moved to Lines. Left filled, it would be written out
    // again beside the new property.
    EXPECT_EQ(market->Text(), QString());
    EXPECT_FALSE(ConditionText(*market).contains("Text ="));
    // Lines already there win.
    const std::unique_ptr<TRuleCondition> both = ReadConditionText(
        "    object TSelectionNameTextCondition\r\n      Lines.Strings = (\r\n        'Oaks')\r\n"
        "      Text = 'Derby'\r\n    end\r\n");
    auto* selection = dynamic_cast<TSelectionNameTextCondition*>(both.get());
    ASSERT_NE(selection, nullptr);
    // The stored Text is neither added to the list nor put in its place.
    EXPECT_EQ(selection->Lines(), QStringList{QStringLiteral("Oaks")});
}

// ---- Linked rules ----------------------------------------------------------------------

class LinkedRuleConditionTest : public ::testing::Test {
protected:
    // Builds one strategy with four rules at indexes 0 to 3; the last, Holder, carries the
    // condition whose links the tests change. The rule takes ownership of the condition, so the
    // raw pointer is taken before the move and is valid for as long as Holder keeps it.
    void SetUp() override
    {
        RegisterConditionTestClasses();
        for (const char* name : {"First", "Second", "Third", "Holder"}) {
            auto rule = std::make_shared<TAutoRule>(0.0);
            rule->SetRuleName(QString::fromLatin1(name));
            Strategy->AddRule(rule);
        }
        auto condition = std::make_unique<TRuleExecCountCondition>();
        condition->SetDefaults();
        Condition = condition.get();
        Strategy->GetRule(3)->AddCondition(std::move(condition));
    }

    // Expects the rule to have at least one condition, and returns null if the first is of another
    // kind, so the tests assert the result before using it.
    static TRuleExecCountCondition* ConditionOf(const TAutoRule& rule)
    {
        return dynamic_cast<TRuleExecCountCondition*>(rule.GetCondition(0));
    }

    std::shared_ptr<TAutoStrategy> Strategy = std::make_shared<TAutoStrategy>();
    TRuleExecCountCondition* Condition = nullptr;
};

TEST_F(LinkedRuleConditionTest, ALinkSavedAndLoadedNamesTheSameRule)
{
    Condition->SetLinkedRule(Strategy->GetRule(2));
    const QByteArray text = ObjectToText(*Strategy);
    // Compares a whole run of lines, so the order of the properties and the line ends are fixed
    // too. The link is saved as an index counted from 0, hence 2 for the rule named "Third".
    EXPECT_TRUE(text.contains("      CmpKind = ckGreaterThan\r\n      ExecCount = 0\r\n      LinkedRuleIdx = 2\r\n"))
        << text.toStdString();
    auto loaded = std::make_shared<TAutoStrategy>();
    ReadObjectText(text, *loaded);
    TRuleExecCountCondition* condition = ConditionOf(*loaded->GetRule(3));
    ASSERT_NE(condition, nullptr);
    // The index is resolved among the rules of the loaded strategy. A link back to the first
    // strategy's rule would tie the two together.
    EXPECT_EQ(condition->LinkedRule(), loaded->GetRule(2));
    EXPECT_EQ(condition->GetDisplayStr(), QStringLiteral("Number of Executions of (\"Third\") > 0"));
    // Naming the base class calls its own version of the text, which the derived class overrides.
    EXPECT_EQ(condition->TLinkedRuleCondition::GetDisplayStr(), QStringLiteral("Linked to: Third"));
    // The running flag changes nothing.
    condition->ValidateLinkedRule(true);
    EXPECT_EQ(condition->LinkedRule(), loaded->GetRule(2));
}

TEST_F(LinkedRuleConditionTest, OnlyRulesOfTheSameStrategyLink)
{
    auto other = std::make_shared<TAutoStrategy>();
    auto stranger = std::make_shared<TAutoRule>(0.0);
    other->AddRule(stranger);
    // Turns the outcome into text: the error's message, or an empty string when the link was
    // accepted.
    const auto message = [&](TRuleExecCountCondition& condition, const std::shared_ptr<TAutoRule>& rule) {
        try {
            condition.SetLinkedRule(rule);
        } catch (const ECondException& error) {
            return error.Message();
        }
        return QString();
    };
    EXPECT_EQ(message(*Condition, stranger), QStringLiteral("Unable to link with a rule of another strategy!"));
    // The refused link leaves the condition as it was, without a half-made connection.
    EXPECT_EQ(Condition->LinkedRule(), nullptr);
    // This condition belongs to no rule, so there is no strategy to compare with, and it gets an
    // error of its own.
    TRuleExecCountCondition loose;
    EXPECT_EQ(message(loose, stranger),
        QStringLiteral("Unable to set LinkedRule property for LinkedRuleCondition which is not associated with a rule!"));
    EXPECT_EQ(message(loose, nullptr), QString()) << "unlinking needs no rule";
}

TEST_F(LinkedRuleConditionTest, TheClipboardCarriesIdsThatLinkOnlyInTheSameStrategy)
{
    Condition->SetLinkedRule(Strategy->GetRule(0));
    const QByteArray text = ObjectToText(*Strategy->GetRule(3), {.ForClipboard = true});
    EXPECT_TRUE(text.contains("LinkedRuleId = '")) << text.toStdString();
    // An index would fit some rule in almost any strategy and so link to the wrong one after
    // pasting. An id either matches the same rule or finds nothing.
    EXPECT_FALSE(text.contains("LinkedRuleIdx"));

    auto other = std::make_shared<TAutoStrategy>();
    auto pasted = std::make_shared<TAutoRule>(0.0);
    ReadObjectText(text, *pasted);
    other->AddRule(pasted);
    // Ids are looked up among the rules of the strategy, so the pasted rule has to be added before
    // its links are validated.
    pasted->ValidateLinkedRules(false);
    TRuleExecCountCondition* condition = ConditionOf(*pasted);
    ASSERT_NE(condition, nullptr);
    EXPECT_EQ(condition->LinkedRule(), nullptr);
    EXPECT_EQ(condition->GetDisplayStr(), QStringLiteral("Number of Executions of (\"n/a\") > 0"));
    // With no rule linked there is no count, and the check is false without raising.
    EXPECT_FALSE(condition->Check());

    auto same = std::make_shared<TAutoRule>(0.0);
    ReadObjectText(text, *same);
    Strategy->AddRule(same);
    same->ValidateLinkedRules(false);
    // The same text pasted into its own strategy finds the id again and links to the original
    // rule, not to a copy.
    EXPECT_EQ(ConditionOf(*same)->LinkedRule(), Strategy->GetRule(0));
}

TEST_F(LinkedRuleConditionTest, CountsTheLinkedRulesRunsUntilItIsFreed)
{
    Condition->SetLinkedRule(Strategy->GetRule(1));
    // No run yet, and 0 > 0 is false.
    EXPECT_FALSE(Condition->Check());
    Strategy->GetRule(1)->IncExecCount();
    EXPECT_TRUE(Condition->Check()) << "> 0 after one run";
    // Debugging was off until now, so the check is run once more before its text is read.
    Strategy->SetDebugConditions(true);
    EXPECT_TRUE(Condition->Check());
    EXPECT_EQ(Condition->DebugStr(), QStringLiteral("1"));

    // The shared pointer returned by GetRule lasts until the end of this statement, so the rule
    // exists while it is being removed and is freed afterwards. The link must not keep it alive:
    // it turns null by itself, and the condition goes on working with nothing linked.
    Strategy->RemoveRule(Strategy->GetRule(1).get());
    EXPECT_EQ(Condition->LinkedRule(), nullptr);
    EXPECT_FALSE(Condition->Check());
    EXPECT_EQ(Condition->TLinkedRuleCondition::GetDisplayStr(), QStringLiteral("(none)"));
    EXPECT_EQ(Condition->GetDisplayStr(), QStringLiteral("Number of Executions of (\"n/a\") > 0"));
}

} // namespace
