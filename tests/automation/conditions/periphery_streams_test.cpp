// The score, link, position, expression, race-clock, type, balance and name
// conditions in the registry and in strategy files (golden texts), mutations
// of those texts, and a strategy holding them all passed by two threads.

#include "condition_fixture.h"
#include <tests/support/test_support.h>

#include <automation/conditions/expression_conditions.h>
#include <automation/conditions/football_conditions.h>
#include <automation/conditions/linked_rule_conditions.h>
#include <automation/conditions/name_text_conditions.h>
#include <automation/conditions/tennis_conditions.h>
#include <automation/conditions/timer_type_balance_conditions.h>
#include <automation/conditions/trading_position_condition.h>
#include <automation/rule_registry.h>

#include <market/score_service.h>
#include <market/soccer_scores.h>
#include <market/tennis_scores.h>

#include <model/clock.h>
#include <model/component_copy.h>
#include <model/component_stream.h>
#include <model/date_time.h>

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

namespace {

// Expected registry data for one condition class. The rows are checked against the live registry,
// and IsOwnRow picks from them the classes that the fuzz and thread tests build.
struct TRow {
    // Numbered from 1 and independent of the array index. IsOwnRow selects by this number, so
    // renumbering changes which classes get the detailed checks.
    int Row;
    // Compared with the name in the class's metaobject, which is also the word after "object" in
    // the stored texts.
    const char* ClassName;
    // The key for finding the class in the registry. A changed title makes an own row count as
    // missing.
    const char* DisplayName;
    // Besides being compared with the registry, this exempts rkRule rows from the check made
    // without a rule.
    TRuleConditionKind Kind;
    // Held as text and compared as text, so the table needs no header of the editor frames.
    const char* Frame;
};

// The whole table, in the editors' order.
const TRow AllRows[] = {
    {1, "TStakeDiffCondition", "Selection Back/Lay Stake Difference", rkSelection, "TStakeDiffConditionFrame"},
    {2, "TBookPrcCondition", "Market Book Percentage", rkMarket, "TBookPrcConditionFrame"},
    {3, "TFixedOddsCondition", "Selection Fixed Odds", rkSelection, "TFixedOddsConditionFrame"},
    {4, "TWoMCondition", "Selection Weight of Money", rkSelection, "TWoMConditionFrame"},
    {5, "TGreenUpAllCondition", "Market Green Up All P/L", rkMarket, "TGreenUpAllConditionFrame"},
    {6, "TGreenUpSelectionCondition", "Selection Green Up P/L", rkSelection, "TGreenUpSelectionConditionFrame"},
    {7, "TBetCountSelectionCondition", "Selection Bet Count", rkSelection, "TSelectionBetCountAdvConditionFrame"},
    {8, "TBetCountMarketCondition", "Market Bet Count", rkMarket, "TMarketBetCountAdvConditionFrame"},
    {9, "TSelectionCountCondition", "Market Number of Selections", rkMarket, "TSelectionCountConditionFrame"},
    {10, "TMarketStateCondition", "Market State", rkMarket, "TMarketStateConditionFrame"},
    {11, "TMarketInplayCondition", "Market In-play", rkMarket, "TMarketInplayConditionFrame"},
    {12, "TUnsuspendedTimeCondition", "Market Unsuspended Time", rkMarket, "TUnsuspendedTimeConditionFrame"},
    {13, "TWinnerCountCondition", "Market Number of Places", rkMarket, "TWinnerCountConditionFrame"},
    {14, "TSelectionTradeCountCondition", "Selection Trade Count", rkSelection, "TSelectionTradeCountConditionFrame"},
    {15, "TMarketVolumeCondition", "Market Volume", rkMarket, "TMarketVolumeConditionFrame"},
    {16, "TSelectionVolumeCondition", "Selection Volume", rkSelection, "TSelectionVolumeConditionFrame"},
    {17, "TSelectionRelativeOddsCondition", "Selection Relative Odds", rkSelection,
        "TSelectionRelativeOddsConditionFrame"},
    {18, "TSelectionHistoricRelativeOddsCondition", "Selection Historic Relative Odds", rkSelection,
        "TSelectionHistoricRelativeOddsConditionFrame"},
    {19, "TRaceStatusCondition", "Market Race Status", rkMarket, "TRaceStatusConditionFrame"},
    {20, "TSelectionTradedAmountCondition", "Selection Traded Amount", rkSelection,
        "TSelectionTradedAmountConditionFrame"},
    {21, "TBetCountPerHourCondition", "Bets Per Period", rkRule, "TBetCountPerHourConditionFrame"},
    {22, "TSelectionPLCondition", "Selection Profit/Loss", rkSelection, "TSelectionPLConditionFrame"},
    {23, "TSelectionBetsInProcessCondition", "Selection Bets In Process", rkSelection,
        "TSelectionBetsInProcessConditionFrame"},
    {24, "TMarketBetsInProcessCondition", "Market Bets In Process", rkMarket, "TMarketBetsInProcessConditionFrame"},
    {25, "TSelectionTennisServingCondition", "Selection Tennis Serving", rkSelection,
        "TSelectionTennisServingConditionFrame"},
    {26, "TSelectionTennisPointCondition", "Selection Tennis Point", rkSelection, "TSelectionTennisPointConditionFrame"},
    {27, "TSelectionTennisFixedScoreCondition", "Selection Tennis Fixed Score", rkSelection,
        "TSelectionTennisFixedScoreConditionFrame"},
    {28, "TSelectionVolumePercentageCondition", "Selection Volume Percentage", rkSelection,
        "TSelectionVolumePercentageConditionFrame"},
    {29, "TRaceDistanceCondition", "Market Race Distance", rkMarket, "TRaceDistanceConditionFrame"},
    {30, "TMarketNonRunnerCountCondition", "Market Number of Non-Runners", rkMarket,
        "TMarketNonRunnerCountConditionFrame"},
    {31, "TSelectionRelativeVolumeCondition", "Selection Relative Volume", rkSelection,
        "TSelectionRelativeVolumeConditionFrame"},
    {32, "TMarketPLCondition", "Market Profit/Loss", rkMarket, "TMarketPLConditionFrame"},
    {33, "TAccountPLCondition", "Account Profit/Loss", rkRule, "TAccountPLConditionFrame"},
    {34, "TRuleExecCountCondition", "Rule Number of Executions", rkLinkedRule, "TRuleExecCountConditionFrame"},
    {35, "TAccountBalanceCondition", "Account Balance", rkRule, "TAccountBalanceConditionFrame"},
    {36, "TMarketFootballFixedScoreCondition", "Market Football Fixed Score", rkMarket,
        "TMarketFootballFixedScoreConditionFrame"},
    {37, "TMarketFootballGoalCountCondition", "Market Football Number of Goals", rkMarket,
        "TMarketFootballGoalCountConditionFrame"},
    {38, "TMarketFootballRelativeScoreCondition", "Market Football Relative Score", rkMarket,
        "TMarketFootballRelativeScoreConditionFrame"},
    {39, "TMarketFootballSecondHalfTimeCondition", "Market Football Second Half Time", rkMarket,
        "TMarketFootballSecondHalfTimeConditionFrame"},
    {40, "TSelectionGreenUpStatusCondition", "Selection Trading Position State", rkSelection,
        "TSelectionGreenUpStatusConditionFrame"},
    {41, "TSelectionFormulaCondition", "Selection Expression", rkSelection, "TSelectionFormulaConditionFrame"},
    {42, "TMarketRaceTimerCondition", "Market Race Timer", rkMarket, "TMarketRaceTimerConditionFrame"},
    {43, "TMarketTypeCondition", "Market Type", rkMarket, "TMarketTypeConditionFrame"},
    {44, "TMarketFootballMatchPeriodCondition", "Market Football Match Period", rkMarket,
        "TMarketFootballMatchPeriodConditionFrame"},
    {45, "TMarketNameTextCondition", "Market Name Text", rkMarket, "TMarketNameTextConditionFrame"},
    {46, "TMarketExpressionCondition", "Market Expression", rkMarket, "TMarketExpressionConditionFrame"},
    {47, "TSelectionNameTextCondition", "Selection Name Text", rkSelection, "TSelectionNameTextConditionFrame"},
    {48, "TCompNameTextCondition", "Competition Name Text", rkMarket, "TCompNameTextConditionFrame"},
    {49, "TMarketVarDefinedCondition", "Market Variable Defined", rkMarket, "TMarketVarDefinedConditionFrame"},
};

// Selects the rows tested in detail here: 25 to 27 and 34 to 49, that is 3 + 16 = 19 classes. Row
// 33 gives false and row 34 gives true. Other rows are checked only for their order.
bool IsOwnRow(int row)
{
    // The second range has no upper end, so a row 50 would join by itself. It would then have to
    // be registered, and the count of 19 in the thread test would have to grow with it.
    return (row >= 25 && row <= 27) || row >= 34;
}

// Walks the table once, checking each listed name's place, then takes each own class through
// creation, defaults, cloning and a text round trip.
TEST(PeripheryConditionRegistry, TheRowsStandInTableOrderAndRoundTrip)
{
    RegisterConditionTestClasses();
    // All four kinds are asked for together, because the table mixes them in one order. Leaving a
    // kind out would make its own rows look unregistered.
    const QStringList listed = ListRuleConditionNames({rkRule, rkMarket, rkSelection, rkLinkedRule});
    // Whatever is registered follows the table, and these rows are there.
    qsizetype previous = -1;
    int registered = 0;
    for (const TRow& row : AllRows) {
        const QString name = QString::fromLatin1(row.DisplayName);
        const qsizetype at = listed.indexOf(name);
        // A row that is not listed is an error only if it is an own row. The others are skipped
        // and do not move the last position.
        if (at < 0) {
            EXPECT_FALSE(IsOwnRow(row.Row)) << row.DisplayName;
            continue;
        }
        ++registered;
        // The position must rise strictly but may leave gaps, so foreign classes between two rows
        // do no harm. Positions 0, 1, 4 pass, while 0, 4, 1 fails at the third row. Starting from
        // -1 lets the first row stand at 0.
        EXPECT_GT(at, previous) << row.DisplayName << " is listed out of its row " << row.Row;
        previous = at;
        if (!IsOwnRow(row.Row))
            continue;
        const QMetaObject* meta = FindRuleConditionClass(name);
        // A fatal assertion, since the next lines dereference the pointer.
        ASSERT_NE(meta, nullptr);
        EXPECT_STREQ(meta->className(), row.ClassName);
        EXPECT_EQ(GetRuleConditionKind(meta), row.Kind) << row.ClassName;
        std::unique_ptr<TRuleCondition> condition = NewRuleCondition(meta);
        ASSERT_NE(condition, nullptr);
        EXPECT_EQ(condition->GetConditionName(), name);
        EXPECT_EQ(condition->GetConditionSettingsFrameClass(), QString::fromLatin1(row.Frame));
        condition->SetDefaults();
        // Cloning and the text round trip are tested separately: a property can survive one and be
        // lost in the other.
        const std::unique_ptr<TRuleCondition> copy = CloneComponentAs(*condition);
        EXPECT_TRUE(ComponentsEqual(*copy, *condition)) << row.ClassName;
        const QByteArray text = ConditionText(*condition);
        // The object is written, read back and written again, and the two texts are compared. A
        // property that the reader drops or changes shows up as a difference in the second text.
        const std::unique_ptr<TRuleCondition> reread = ReadConditionText(text);
        ASSERT_NE(reread, nullptr);
        EXPECT_EQ(ConditionText(*reread), text) << row.ClassName;
        EXPECT_NO_THROW(condition->GetDisplayStr());
        // The condition has not been added to a rule at this point, and Check must then answer
        // false instead of throwing. Among the own rows only row 35, the account balance, is of
        // kind rkRule and is left out.
        if (row.Kind != rkRule) {
            EXPECT_FALSE(condition->Check()) << row.ClassName << " without a rule";
        }
    }
    // Test programs register classes of their own besides; the table's are
    // among the rows counted above.
    EXPECT_GE(registered, 30);
    // The abstract bases are not registered.
    EXPECT_EQ(FindRuleConditionClass(QStringLiteral("Linked Rule Condition")), nullptr);
}

// ---- Golden texts ---------------------------------------------------------------------

QByteArray Golden(std::initializer_list<const char*> lines)
{
    // Ends each line with CR LF, the last one included, because the comparisons are byte for byte.
    // The caller supplies the indentation as part of each line.
    QByteArray text;
    for (const char* line : lines)
        text += QByteArray(line) + "\r\n";
    return text;
}

// The link is stored as the zero-based position of the linked rule, so 2 means the strategy's
// third rule, the one GetRule(2) returns.
const QByteArray ExecCountGolden = Golden({
    "    object TRuleExecCountCondition",
    "      CmpKind = ckGreaterThan",
    "      ExecCount = 0",
    "      LinkedRuleIdx = 2",
    "    end",
});

// A string list takes one line per entry, and the closing bracket follows the last entry directly.
const QByteArray NameTextGolden = Golden({
    "    object TMarketNameTextCondition",
    "      Lines.Strings = (",
    "        'Arsenal'",
    "        'Chelsea')",
    "      Exclude = True",
    "    end",
});

// Fields left at their "any" value are written too, so all six score fields appear although the
// test sets only three.
const QByteArray FixedScoreGolden = Golden({
    "    object TSelectionTennisFixedScoreCondition",
    "      SelectionIdent.IdentKind = ikByRow",
    "      SelectionIdent.Row = 1",
    "      SelectionSets = ss1",
    "      SelectionGames = gsAny",
    "      SelectionPoints = psAv",
    "      OpponentSets = ssAny",
    "      OpponentGames = gs20",
    "      OpponentPoints = psAny",
    "    end",
});

// This is the text of an object straight after SetDefaults, so it also pins the default comparison
// and offset.
const QByteArray RelativeScoreGolden = Golden({
    "    object TMarketFootballRelativeScoreCondition",
    "      CmpKind = ckGreaterThanOrEqual",
    "      ScoreOffset.Value = 1",
    "      ScoreOffset.Sign = osPlus",
    "    end",
});

// A set is written as its member names in square brackets, separated by a comma and a space.
const QByteArray MatchPeriodGolden = Golden({
    "    object TMarketFootballMatchPeriodCondition",
    "      MatchPeriods = [mpFH, mpSH]",
    "    end",
});

// Also a text of plain defaults. The fraction is written with 18 decimals, so 0.05 becomes
// 0.050000000000000000.
const QByteArray PositionGolden = Golden({
    "    object TSelectionGreenUpStatusCondition",
    "      SelectionIdent.IdentKind = ikByRow",
    "      SelectionIdent.Row = 1",
    "      GreenUpStatuses = [gsEqualized]",
    "      MaxDiff = 0.050000000000000000",
    "    end",
});

// Mixes both sources: the expression and the sorting are set by the test, while the comparison and
// the value of 100 come from SetDefaults.
const QByteArray MarketExpressionGolden = Golden({
    "    object TMarketExpressionCondition",
    "      Expression = 'BO1(1) * 2'",
    "      CmpKind = ckGreaterThan",
    "      Value = 100.000000000000000000",
    "      SortBy = sbLTP",
    "      SortOrder = soDesc",
    "    end",
});

// Plain defaults again. This value is written without decimals, unlike the one in the balance
// text.
const QByteArray RaceTimerGolden = Golden({
    "    object TMarketRaceTimerCondition",
    "      RaceTimerKind = rtdRemainingTime",
    "      CmpKind = ckLessThan",
    "      Value = 30",
    "    end",
});

const QByteArray BalanceGolden = Golden({
    "    object TAccountBalanceCondition",
    "      CmpKind = ckGreaterThanOrEqual",
    "      Value = 100.000000000000000000",
    "    end",
});

// Checks both directions: objects built in code must give the golden texts, and the golden texts,
// once read, must give themselves again.
TEST(PeripheryConditionGoldens, ConditionsAreStoredAsTheFilesHoldThem)
{
    RegisterConditionTestClasses();
    // The link's index is written within a strategy.
    auto strategy = std::make_shared<TAutoStrategy>();
    // Four rules are needed because the condition sits in the rule at index 3 and links to the one
    // at index 2.
    for (int i = 0; i < 4; ++i)
        strategy->AddRule(std::make_shared<TAutoRule>(0.0));
    auto exec = std::make_unique<TRuleExecCountCondition>();
    exec->SetDefaults();
    // AddCondition takes over the ownership, so the plain pointer is kept for the calls after the
    // move.
    TRuleExecCountCondition* execRaw = exec.get();
    strategy->GetRule(3)->AddCondition(std::move(exec));
    execRaw->SetLinkedRule(strategy->GetRule(2));
    EXPECT_EQ(ConditionText(*execRaw), ExecCountGolden);

    // SetDefaults is not called here. Both stored properties are set explicitly, so the text does
    // not depend on default values.
    TMarketNameTextCondition names;
    names.SetLines({QStringLiteral("Arsenal"), QStringLiteral("Chelsea")});
    names.SetExclude(true);
    EXPECT_EQ(ConditionText(names), NameTextGolden);

    // One field of each sort is moved off its default, some for the selection and some for the
    // opponent, so a mix-up of the two sides would change the text.
    TSelectionTennisFixedScoreCondition fixed;
    fixed.SetDefaults();
    fixed.SetSelectionSets(TennisTypes::ss1);
    fixed.SetSelectionPoints(TennisTypes::psAv);
    fixed.SetOpponentGames(TennisTypes::gs20);
    EXPECT_EQ(ConditionText(fixed), FixedScoreGolden);

    TMarketFootballRelativeScoreCondition relative;
    relative.SetDefaults();
    EXPECT_EQ(ConditionText(relative), RelativeScoreGolden);

    TMarketFootballMatchPeriodCondition period;
    period.SetMatchPeriods(FootballTypes::mpFH | FootballTypes::mpSH);
    EXPECT_EQ(ConditionText(period), MatchPeriodGolden);

    TSelectionGreenUpStatusCondition position;
    position.SetDefaults();
    EXPECT_EQ(ConditionText(position), PositionGolden);

    TMarketExpressionCondition expression;
    expression.SetDefaults();
    expression.SetExpression(QStringLiteral("BO1(1) * 2"));
    expression.SetSortBy(RuleIdentTypes::TSortBy::sbLTP);
    expression.SetSortOrder(RuleIdentTypes::TSortOrder::soDesc);
    EXPECT_EQ(ConditionText(expression), MarketExpressionGolden);

    TMarketRaceTimerCondition timer;
    timer.SetDefaults();
    EXPECT_EQ(ConditionText(timer), RaceTimerGolden);

    TAccountBalanceCondition balance;
    balance.SetDefaults();
    EXPECT_EQ(ConditionText(balance), BalanceGolden);

    for (const QByteArray& golden : {ExecCountGolden, NameTextGolden, FixedScoreGolden, RelativeScoreGolden,
             MatchPeriodGolden, PositionGolden, MarketExpressionGolden, RaceTimerGolden, BalanceGolden}) {
        // The text with the link must also be readable on its own and give an object, though the
        // index has no strategy to refer to. Only its rewriting is left unchecked.
        const std::unique_ptr<TRuleCondition> read = ReadConditionText(golden);
        ASSERT_NE(read, nullptr);
        // The link's index is written only within a strategy.
        if (golden != ExecCountGolden) {
            EXPECT_EQ(ConditionText(*read), golden);
        }
    }
}

// ---- Mutations -------------------------------------------------------------------------

std::vector<QByteArray> SeedTexts()
{
    // The starting texts for the mutations: 9 golden texts, 3 written out here and 19 from the own
    // rows, 31 in all. The last one written out stores its link as LinkedRuleId, a form the golden
    // text does not cover.
    std::vector<QByteArray> texts = {ExecCountGolden, NameTextGolden, FixedScoreGolden, RelativeScoreGolden,
        MatchPeriodGolden, PositionGolden, MarketExpressionGolden, RaceTimerGolden, BalanceGolden,
        Golden({"    object TSelectionNameTextCondition", "      Text = 'Derby'", "    end"}),
        Golden({"    object TSelectionFormulaCondition", "      SelectionIdent.IdentKind = ikByRow",
            "      SelectionIdent.Row = 2", "      Expression = 'LTP * 2 + BO1 - LA1 / (V - 3)'",
            "      CmpKind = ckEqual", "      Value = 2.000000000000000000", "    end"}),
        Golden({"    object TRuleExecCountCondition", "      CmpKind = ckLessThan", "      ExecCount = 3",
            "      LinkedRuleId = '1.2'", "    end"})};
    // Adds each own class with its defaults, so classes without a golden text are mutated as well.
    // The classes must be registered before this runs.
    for (const TRow& row : AllRows) {
        if (!IsOwnRow(row.Row))
            continue;
        std::unique_ptr<TRuleCondition> condition
            = NewRuleCondition(FindRuleConditionClass(QString::fromLatin1(row.DisplayName)));
        condition->SetDefaults();
        texts.push_back(ConditionText(*condition));
    }
    return texts;
}

// Mutations with values these objects read.
QByteArray Mutate(const QByteArray& text, std::mt19937& random)
{
    // The values are meant to land on properties they do not fit: 2147483648 is one more than a
    // signed 32-bit integer holds, '0/0' and 'Sqrt(-1)' have no real result, and set and
    // enumeration names can end up on properties of another type.
    return MutateObjectLines(text, random,
        {"-1", "0", "1E300", "NAN", "2147483648", "''", "'0/0'", "'BO1(99)'",
        "'Sqrt(-1)'", "[mpHT, mpSH]", "[]", "[gsOverbacked, gsOverlayed]", "rtdElapsedPrc", "fs20", "gs20", "psAv",
        "( 'a' 'b' )", "True", "'1.x'", "'a.b'", "ikFromVar", "mikOther"});
}

// Score records of the scripted market's event, valid now.
void PutScores()
{
    // The records are added first and then looked up by the same event number, 500, which both
    // sports share. The function can be called again and again, as the feed thread does.
    AddTennisScoreEvent(500);
    AddSoccerScoreEvent(500);
    {
        // The inner block ends this handle's life before the soccer list is locked, so the
        // function does not hold both lists at once.
        auto items = TennisScoreList().LockList();
        TTSData* record = FindScoreEvent(*items, 500);
        record->ResponseCode = QStringLiteral("OK");
        record->EventStatus = QStringLiteral("IN_PROGRESS");
        // The time comes from the replaceable clock. A test that installs its own clock must do so
        // before calling this, or the record is stamped with a different time from the one the
        // checks see.
        record->ServerLastUpdated = Clock().Now();
        record->Player1 = 1;
        record->Player1Name = QStringLiteral("One");
        record->Player2 = 2;
        record->Player2Name = QStringLiteral("Two");
        // The two strings are read in parallel, one entry per set: 6-4 in the first set and 2-3 in
        // the second.
        record->Player1SetScores = QStringLiteral("6,2");
        record->Player2SetScores = QStringLiteral("4,3");
        record->Player1PointsWon = QStringLiteral("15");
        record->Player2PointsWon = QStringLiteral("AV");
        record->Server = 2;
    }
    auto items = SoccerScoreList().LockList();
    TSSData* record = FindScoreEvent(*items, 500);
    record->HomeTeamName = QStringLiteral("Home");
    record->AwayTeamName = QStringLiteral("Away");
    record->MatchStatus = QStringLiteral("67'");
    record->HomeScore = 2;
    record->AwayScore = 1;
    record->ServerLastUpdated = Clock().Now();
}

void ClearScores()
{
    // Both lists are global and outlive a test, so each test that fills them empties them at its
    // end.
    ClearTSDataList(TennisScoreList());
    ClearSSDataList(SoccerScoreList());
}

// Feeds damaged condition texts through the fixture's mutation run, against a market with quotes
// and scores, so that conditions that can still be read have data to work on.
TEST(PeripheryConditionFuzz, MutatedConditionsReadCheckAndDisplayWithoutHarm)
{
    RegisterConditionTestClasses();
    TManualClock clock{46095.5};
    // Declared after the clock it refers to, so it is destroyed first and the clock outlives its
    // use.
    TScopedClock scope{clock};
    // Stands in for the lookup of other markets: it reports the state mmLoading and returns a null
    // market, so conditions have to cope with a market that is not there.
    TScopedOtherMarketLookup seam([](qint32, qint32, const QString&, bool, TMyMarketState& state, TDateTime) {
        state = mmLoading;
        return std::shared_ptr<TReadOnlyMarket>();
    });
    PutScores();
    auto market = MakeScriptedMarket({{.Id = 1, .Back = 2.0, .Lay = 2.02, .Ltp = 2.0, .Volume = 100},
        {.Id = 2, .Back = 3.0, .Lay = 3.1, .Ltp = 3.0, .Volume = 50}});
    TConditionRig rig(market);
    // With three rules added, index 2 in the golden link text names an existing rule.
    for (int i = 0; i < 3; ++i)
        rig.Strategy->AddRule(std::make_shared<TAutoRule>(0.0));
    rig.Strategy->SetDebugConditions(true);
    int read = 0;
    RunConditionMutations(rig, SeedTexts(), Mutate, 20261216, 4000, 2, read);
    // Guards against an empty success: if the mutations spoiled nearly all texts at reading,
    // hardly any condition would have been checked.
    EXPECT_GT(read, 300);
    ClearScores();
}

// ---- Threads -----------------------------------------------------------------------------

TEST(PeripheryConditionThreads, TwoPassesAndTheDisplayAtOnce)
{
    // Four threads work on one rule: two run its checks, one changes the data beneath them, and
    // the test's own thread fetches the descriptions. The setup is finished before the first
    // thread starts.
    RegisterConditionTestClasses();
    PutScores();
    const std::vector<TScriptedRunner> runners = {{.Id = 1, .Back = 2.0, .Lay = 2.02, .Ltp = 2.0, .Volume = 100},
        {.Id = 2, .Back = 3.0, .Lay = 3.1, .Ltp = 3.05, .Volume = 50}};
    auto market = MakeScriptedMarket(runners);
    TConditionRig rig(market);
    // Held by its own pointer because the feed thread raises this rule's execution count while the
    // link condition is being checked.
    auto linked = std::make_shared<TAutoRule>(0.0);
    rig.Strategy->AddRule(linked);
    rig.Strategy->SetDebugConditions(true);
    for (const TRow& row : AllRows) {
        if (!IsOwnRow(row.Row))
            continue;
        std::unique_ptr<TRuleCondition> condition
            = NewRuleCondition(FindRuleConditionClass(QString::fromLatin1(row.DisplayName)));
        condition->SetDefaults();
        TRuleCondition* raw = condition.get();
        rig.Rule->AddCondition(std::move(condition));
        // qobject_cast gives null for any other class, so each of these branches sets up only the
        // type it names and the remaining conditions keep their defaults.
        if (auto* exec = qobject_cast<TRuleExecCountCondition*>(raw))
            exec->SetLinkedRule(linked);
        if (auto* names = qobject_cast<TMarketNameTextCondition*>(raw))
            names->SetLines({QStringLiteral("a")});
        if (auto* expression = qobject_cast<TMarketExpressionCondition*>(raw))
            expression->SetExpression(QStringLiteral("BO1(1) + N"));
        if (auto* expression = qobject_cast<TSelectionFormulaCondition*>(raw))
            expression->SetExpression(QStringLiteral("LTP * 2"));
    }
    // Rows 25 to 27 and 34 to 49 make 19. The assertion also confirms that the rule held no
    // conditions beforehand.
    ASSERT_EQ(rig.Rule->ConditionCount(), 19);
    // Counts the passes still at work. It starts at 2 before any thread exists, so the feed and
    // display loops cannot take a pass that has not started yet for one that has finished.
    std::atomic<int> running{2};
    const auto pass = [&] {
        // Each pass makes 150 × 19 = 2850 checks, walking the conditions in the same order as the
        // other pass.
        for (int i = 0; i < 150; ++i)
            for (int c = 0; c < rig.Rule->ConditionCount(); ++c) {
                try {
                    // An exception is an acceptable outcome of a check here. Left uncaught, it
                    // would leave the thread function and end the whole program through
                    // std::terminate.
                    rig.Rule->GetCondition(c)->Check();
                } catch (const Exception&) {
                }
            }
        // Must come after the last check, since the other two loops stop as soon as both passes
        // have counted themselves out.
        --running;
    };
    std::thread scheduler(pass);
    std::thread refresh(pass);
    // Keeps rewriting the quotes, the score records and the execution count, so the conditions
    // meet changing input during the passes.
    std::thread feed([&] {
        while (running > 0) {
            ScriptRunners(*market, runners);
            PutScores();
            linked->IncExecCount();
        }
    });
    // Drawn at least once, even when both passes end first.
    int drawn = 0;
    do {
        for (const TConditionData& data : rig.Rule->GetConditionDescr())
            drawn += data.Description.isEmpty() ? 0 : 1;
    } while (running > 0);
    // All threads must have ended before the scores are cleared, as the feed could otherwise put
    // the records back. The threads also use this function's locals by reference.
    scheduler.join();
    refresh.join();
    feed.join();
    EXPECT_GT(drawn, 0);
    ClearScores();
}

// The point condition keeps the score of its last check: two passes that
// check it at once while the score moves must each compare with a whole one.
TEST(PeripheryConditionThreads, ThePointConditionCheckedByTwoPassesAtOnce)
{
    RegisterConditionTestClasses();
    PutScores();
    TConditionRig rig(MakeScriptedMarket({{.Id = 1, .Back = 2.0}, {.Id = 2, .Back = 3.0}}));
    // The rig keeps the condition, and both passes call this one object, so they share whatever it
    // remembers between checks.
    TSelectionTennisPointCondition* point = rig.AddDefault<TSelectionTennisPointCondition>();
    std::atomic<int> running{2};
    // Counts the checks that came out true. At least one is required at the end, which shows that
    // the condition did more than fail or throw each time.
    std::atomic<int> held{0};
    std::atomic<int> changes{0};
    // Each pass goes on until the score has moved under it many times, however
    // the threads are scheduled.
    const auto pass = [&] {
        // A pass ends only when both limits are met: 2000 checks made and 200 score changes seen.
        // After 2000 checks with 150 changes it carries on, so a late start of the writer cannot
        // leave the test without overlap.
        for (int i = 0; i < 2000 || changes.load() < 200; ++i) {
            try {
                held += point->Check() ? 1 : 0;
            } catch (const Exception&) {
            }
        }
        --running;
    };
    std::thread scheduler(pass);
    std::thread refresh(pass);
    const QString points[] = {QStringLiteral("15"), QStringLiteral("30")};
    // This thread is the writer and goes on until both passes are done. It must not stop at a
    // fixed number of its own, because the passes wait for its changes.
    for (int i = 0; running > 0; ++i) {
        // The lock is taken anew in each round and released at its end, which gives the checks a
        // chance to reach the list between two changes.
        auto items = TennisScoreList().LockList();
        // Even rounds write 15 and odd rounds 30, so each round after the first really changes the
        // score. The record is there, since PutScores added event 500 and the list is cleared only
        // after the joins.
        FindScoreEvent(*items, 500)->Player1PointsWon = points[i % 2];
        ++changes;
    }
    scheduler.join();
    refresh.join();
    EXPECT_GT(held.load(), 0);
    ClearScores();
}

} // namespace
