// The registered condition classes: their rows, how they are stored in
// strategy files (golden texts) and that any mutation of those texts reads
// into a condition that checks and displays without harm, or fails to read.

#include "bets_pl_state_goldens_fixture.h"
#include <tests/support/test_support.h>
#include "condition_fixture.h"

#include <automation/conditions/money_conditions.h>
#include <automation/conditions/price_conditions.h>
#include <automation/rule_registry.h>

#include <model/component_copy.h>
#include <model/component_stream.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

// Checks rule conditions along three routes that share the class registry. The two tables state
// the expected facts about the classes, and AllRows merges them for the registry test and for the
// fuzz seeds. The registry test follows a listed name to a class, an object, a text and back
// again. The golden texts pin the stored form byte by byte, and GoldenTexts joins them with
// freshly written texts as the seeds that Mutate alters for the last test. Each test calls
// RegisterConditionTestClasses first, because display names resolve to classes through the
// registry.
struct TRow {
    int Row;
    const char* ClassName;
    const char* DisplayName;
    TRuleConditionKind Kind;
    const char* Frame;
};

// The rows of the conditions built so far, in the editors' order.
const TRow Rows[] = {
    {1, "TStakeDiffCondition", "Selection Back/Lay Stake Difference", rkSelection, "TStakeDiffConditionFrame"},
    {2, "TBookPrcCondition", "Market Book Percentage", rkMarket, "TBookPrcConditionFrame"},
    {3, "TFixedOddsCondition", "Selection Fixed Odds", rkSelection, "TFixedOddsConditionFrame"},
    {4, "TWoMCondition", "Selection Weight of Money", rkSelection, "TWoMConditionFrame"},
    {15, "TMarketVolumeCondition", "Market Volume", rkMarket, "TMarketVolumeConditionFrame"},
    {16, "TSelectionVolumeCondition", "Selection Volume", rkSelection, "TSelectionVolumeConditionFrame"},
    {17, "TSelectionRelativeOddsCondition", "Selection Relative Odds", rkSelection,
        "TSelectionRelativeOddsConditionFrame"},
    {18, "TSelectionHistoricRelativeOddsCondition", "Selection Historic Relative Odds", rkSelection,
        "TSelectionHistoricRelativeOddsConditionFrame"},
    {20, "TSelectionTradedAmountCondition", "Selection Traded Amount", rkSelection,
        "TSelectionTradedAmountConditionFrame"},
    {28, "TSelectionVolumePercentageCondition", "Selection Volume Percentage", rkSelection,
        "TSelectionVolumePercentageConditionFrame"},
    {31, "TSelectionRelativeVolumeCondition", "Selection Relative Volume", rkSelection,
        "TSelectionRelativeVolumeConditionFrame"},
};

// Rows of the bet count, profit-and-loss and market state conditions.
const TRow MoreRows[] = {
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
    {19, "TRaceStatusCondition", "Market Race Status", rkMarket, "TRaceStatusConditionFrame"},
    {21, "TBetCountPerHourCondition", "Bets Per Period", rkRule, "TBetCountPerHourConditionFrame"},
    {22, "TSelectionPLCondition", "Selection Profit/Loss", rkSelection, "TSelectionPLConditionFrame"},
    {23, "TSelectionBetsInProcessCondition", "Selection Bets In Process", rkSelection,
        "TSelectionBetsInProcessConditionFrame"},
    {24, "TMarketBetsInProcessCondition", "Market Bets In Process", rkMarket, "TMarketBetsInProcessConditionFrame"},
    {29, "TRaceDistanceCondition", "Market Race Distance", rkMarket, "TRaceDistanceConditionFrame"},
    {30, "TMarketNonRunnerCountCondition", "Market Number of Non-Runners", rkMarket,
        "TMarketNonRunnerCountConditionFrame"},
    {32, "TMarketPLCondition", "Market Profit/Loss", rkMarket, "TMarketPLConditionFrame"},
    {33, "TAccountPLCondition", "Account Profit/Loss", rkRule, "TAccountPLConditionFrame"},
};

// Every row built so far, in row order.
std::vector<TRow> AllRows()
{
    std::vector<TRow> rows(std::begin(Rows), std::end(Rows));
    rows.insert(rows.end(), std::begin(MoreRows), std::end(MoreRows));
    // The two tables interleave: Rows jumps from 4 to 15 and MoreRows fills in 5 to 14. The
    // registry test expects rising list positions, so without this sort it would fail at row 5,
    // coming after row 31.
    std::sort(rows.begin(), rows.end(), [](const TRow& a, const TRow& b) { return a.Row < b.Row; });
    return rows;
}

// Compares the order of the names, not their exact positions, so a row number missing from both
// tables passes unnoticed, as 25 to 27 do. A new class is covered here once it has an entry in one
// of the tables.
TEST(ConditionRegistry, EveryClassIsRegisteredAtItsRowAndRoundTrips)
{
    RegisterConditionTestClasses();
    const QStringList listed = ListRuleConditionNames({rkRule, rkMarket, rkSelection, rkLinkedRule});
    qsizetype previous = -1;
    for (const TRow& row : AllRows()) {
        const QString name = QString::fromLatin1(row.DisplayName);
        const qsizetype at = listed.indexOf(name);
        // indexOf gives -1 for an absent name. Stopping here keeps that value out of previous,
        // where it would weaken the order check of the next row.
        ASSERT_GE(at, 0) << row.DisplayName;
        EXPECT_GT(at, previous) << row.DisplayName << " is listed out of its row " << row.Row;
        previous = at;
        const QMetaObject* meta = FindRuleConditionClass(name);
        ASSERT_NE(meta, nullptr);
        EXPECT_STREQ(meta->className(), row.ClassName);
        EXPECT_EQ(GetRuleConditionKind(meta), row.Kind);
        std::unique_ptr<TRuleCondition> condition = NewRuleCondition(meta);
        ASSERT_NE(condition, nullptr);
        EXPECT_EQ(condition->GetConditionName(), name);
        EXPECT_EQ(condition->GetConditionSettingsFrameClass(), QString::fromLatin1(row.Frame));
        condition->SetDefaults();
        const std::unique_ptr<TRuleCondition> copy = CloneComponentAs(*condition);
        EXPECT_TRUE(ComponentsEqual(*copy, *condition)) << row.ClassName;
        const QByteArray text = ConditionText(*condition);
        // The text is written, read and written again, so a property that is stored but lost on
        // reading shows up as a difference between the two texts.
        const std::unique_ptr<TRuleCondition> reread = ReadConditionText(text);
        ASSERT_NE(reread, nullptr);
        EXPECT_EQ(ConditionText(*reread), text);
        // Displays of a condition without rule or market never raise.
        EXPECT_NO_THROW(condition->GetDisplayStr());
        // The condition was never added to a rule, so it has no market to read. That must give a
        // plain false; an exception would fail the test.
        EXPECT_FALSE(condition->Check());
    }
    // Registering again changes nothing.
    RegisterConditionTestClasses();
    // Comparing the whole lists catches entries appended twice as well as a changed order.
    EXPECT_EQ(ListRuleConditionNames({rkRule, rkMarket, rkSelection, rkLinkedRule}), listed);
}

// ---- Golden texts ---------------------------------------------------------------------

QByteArray Golden(std::initializer_list<const char*> lines)
{
    // The last line gets its CR LF too, since the comparison with ConditionText is byte for byte.
    QByteArray text;
    for (const char* line : lines)
        text += QByteArray(line) + "\r\n";
    return text;
}

// These constants are built during static initialisation, before a test has registered the
// classes, so they have to stay plain literals that need no registry.
const QByteArray FixedOddsGolden = Golden({
    "    object TFixedOddsCondition",
    "      SelectionIdent.IdentKind = ikByRow",
    "      SelectionIdent.Row = 1",
    "      PriceKind = pkBack",
    "      CmpKind = ckGreaterThan",
    "      PriceValue = 10.000000000000000000",
    "    end",
});

// There is no BetClarifier1 line here although the test sets that property to bcMinOdds before
// writing: with PriceKind1 at pkLTP it is left out.
const QByteArray RelativeOddsGolden = Golden({
    "    object TSelectionRelativeOddsCondition",
    "      SelectionIdent.IdentKind = ikByRow",
    "      SelectionIdent.Row = 1",
    "      PriceKind1 = pkLTP",
    "      CmpKind = ckLessThan",
    "      SelectionIdent2.IdentKind = ikByRow",
    "      SelectionIdent2.Row = 1",
    "      PriceKind2 = pkBack",
    "      OddsOffset.Kind = okTicks",
    "      OddsOffset.Sign = osPlus",
    "      OddsOffset.Value = 0.000000000000000000",
    "    end",
});

const QByteArray StakeDiffGolden = Golden({
    "    object TStakeDiffCondition",
    "      SelectionIdent.IdentKind = ikByRow",
    "      SelectionIdent.Row = 1",
    "      ValRel = ckLessThan",
    "    end",
});

// Checked by reading and rewriting, not against SetDefaults as the three texts above are. Its
// Selections value has a syntax of its own, a range 1-2 and an entry E1, which gives the mutations
// something to break inside a string.
const QByteArray StreamsBookGolden = Golden({
    "    object TBookPrcCondition",
    "      CmpKind = ckLessThan",
    "      BookValue = 102.000000000000000000",
    "      MarketScope = msPartOfMarket",
    "      SortBy = sbBackOdds",
    "      SortOrder = soDesc",
    "      Selections = '1-2,E1'",
    "      Price = pk3Back",
    "    end",
});

TEST(ConditionGoldens, DefaultsAreStoredAsTheFilesHoldThem)
{
    RegisterConditionTestClasses();
    TFixedOddsCondition fixed;
    fixed.SetDefaults();
    EXPECT_EQ(ConditionText(fixed), FixedOddsGolden);

    TSelectionRelativeOddsCondition relative;
    relative.SetDefaults();
    relative.SetPriceKind1(TPriceKind2::pkLTP);
    relative.SetBetClarifier1(bcMinOdds);
    EXPECT_EQ(ConditionText(relative), RelativeOddsGolden);
    // The clarifier is stored for the user's-bet kinds only.
    relative.SetPriceKind1(TPriceKind2::pkMBBOdds);
    // The clarifier was set while the kind was pkLTP. Changing the kind alone brings the line out,
    // so the object kept the value while it was not being stored.
    EXPECT_TRUE(ConditionText(relative).contains("      BetClarifier1 = bcMinOdds\r\n"));

    TStakeDiffCondition stakeDiff;
    stakeDiff.SetDefaults();
    EXPECT_EQ(ConditionText(stakeDiff), StakeDiffGolden);

    // Goes the other way from the checks above, from text to object to text: an identical result
    // means that reading drops none of these lines and writing adds none.
    for (const QByteArray& golden : {FixedOddsGolden, RelativeOddsGolden, StakeDiffGolden, StreamsBookGolden}) {
        const std::unique_ptr<TRuleCondition> read = ReadConditionText(golden);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(ConditionText(*read), golden);
    }
}

// ---- Mutations ---------------------------------------------------------------------

// The goldens, and every registered class with its defaults and with its
// other-market and by-name settings.
std::vector<QByteArray> GoldenTexts()
{
    // The text written out here covers the msRule scope with its linked-rule properties, among
    // them a list value that spans several lines, which StreamsBookGolden lacks.
    std::vector<QByteArray> texts = {FixedOddsGolden, RelativeOddsGolden, StakeDiffGolden, StreamsBookGolden,
        Golden({
            "    object TBookPrcCondition",
            "      CmpKind = ckGreaterThan",
            "      BookValue = 50.000000000000000000",
            "      MarketScope = msRule",
            "      Price = pk3Lay",
            "      LinkedRuleIdx = 0",
            "      LinkedRuleId = '1.2'",
            "      LinkedRulesRuntime = (",
            "        0",
            "        1)",
            "    end",
        })};
    for (const QByteArray& golden : BetsPLStateGoldens())
        texts.push_back(golden);
    for (const TRow& row : AllRows()) {
        std::unique_ptr<TRuleCondition> condition
            = NewRuleCondition(FindRuleConditionClass(QString::fromLatin1(row.DisplayName)));
        condition->SetDefaults();
        // The defaults must be written before the object is altered below. With two texts for each
        // class, the 30 rows give 60 seeds.
        texts.push_back(ConditionText(*condition));
        // The two casts are separate tests, not alternatives, so a class that passes both gets
        // both changes. One that passes neither is written unchanged a second time, which merely
        // repeats a seed.
        if (auto* market = qobject_cast<TMarketCondition*>(condition.get())) {
            market->MarketIdent()->SetIdentKind(mikOther);
            market->MarketIdent()->SetOtherMarketType(QStringLiteral("MATCH_ODDS"));
        }
        if (auto* selection = qobject_cast<TSelectionCondition*>(condition.get())) {
            selection->SelectionIdent()->SetIdentKind(ikByName);
            selection->SelectionIdent()->SetName(QStringLiteral("Runner 2"));
        }
        texts.push_back(ConditionText(*condition));
    }
    return texts;
}

// Mutations with values these objects read.
QByteArray Mutate(const QByteArray& text, std::mt19937& random)
{
    // The values aim at the edges of the property types: 2147483648 is one above the largest
    // signed 32-bit integer, 1E300, NAN and -INF strain floating-point properties, '1-2,E' breaks
    // off inside a selection list, and the enum names may land on a property of another type.
    return MutateObjectLines(text, random,
        {"-1", "0", "1E300", "NAN", "-INF", "2147483648", "''", "'1-2,E'",
        "'E0'", "'-'", "ikFromVar", "mikOther", "pk3OddsRange", "msRule", "( 1 2 )", "True", "'a.b'"});
}

TEST(ConditionStreamFuzz, MutatedConditionsReadCheckAndDisplayWithoutHarm)
{
    RegisterConditionTestClasses();
    TManualClock clock{46095.5};
    TScopedClock scope{clock};
    // Conditions that point at another market get a null market in the loading state. Being
    // declared before the rig, the replacement stays in place until the rig is destroyed.
    TScopedOtherMarketLookup seam([](qint32, qint32, const QString&, bool, TMyMarketState& state, TDateTime) {
        state = mmLoading;
        return std::shared_ptr<TReadOnlyMarket>();
    });
    auto market = MakeScriptedMarket({{.Id = 1, .Back = 2.0, .Lay = 2.02, .Ltp = 2.0, .Volume = 100},
        {.Id = 2, .Back = 3.0, .Lay = 3.1, .Ltp = 3.0, .Volume = 50}});
    TConditionRig rig(market);
    rig.Strategy->SetDebugConditions(true);
    int read = 0;
    // The fixed seed makes a failing mutation come up again in the next run, as long as the seed
    // texts and their order stay the same.
    RunConditionMutations(rig, GoldenTexts(), Mutate, 20261215, 4000, 1, read);
    // A text that fails to read is an allowed outcome, so a run that rejected nearly all of them
    // would pass without testing Check or the display. The floor asks for more than 300 of 4000,
    // or 7.5 percent.
    EXPECT_GT(read, 300);
}

} // namespace
