// Conditions on a selection's prices: fixed, relative to another price, and
// taken from the market's price history.

#include "condition_fixture.h"

#include <automation/conditions/price_conditions.h>

#include <market/price_history.h>

#include <model/betting_math.h>
#include <model/clock.h>
#include <model/market_info.h>
#include <model/number_format.h>

#include <gtest/gtest.h>

namespace {

// Sets prices on a scripted market and checks how the conditions compare, print and look up
// prices, both current and past. PriceConditionsTest gives each test three runners, a rig and a
// clock set by hand. HistoricOddsTest builds on it: Sample turns the clock back, scripts prices
// and records them with UpdateMarketPriceHistory, so a later check meets a known price at each
// second. The recorded history lives outside the fixture and is therefore cleared before and after
// each test.
constexpr TCmpKind AllKinds[] = {ckLessThan, ckLessThanOrEqual, ckEqual, ckGreaterThanOrEqual, ckGreaterThan};

class PriceConditionsTest : public ::testing::Test {
protected:
    // Runs after the members below are built, so the market and the rig already exist. Clearing
    // the history keeps samples of an earlier test from being found.
    void SetUp() override
    {
        RegisterConditionTestClasses();
        ClearEventPriceData();
    }
    void TearDown() override { ClearEventPriceData(); }

    // Time is counted in days, so .5 is noon. The clock comes before the scope that refers to it.
    TManualClock ManualClock{46095.5};
    // Installed before the market and the rig are built and removed after they are gone, so both
    // live entirely under the manual clock.
    TScopedClock ClockScope{ManualClock};
    // Rows count from 1 in this order. A price of 0 means there is none, so Away has a lay price
    // but no back price.
    std::shared_ptr<TScriptedMarket> Market = MakeScriptedMarket({
        {.Id = 1, .Back = 2.0, .Lay = 2.02, .Ltp = 2.0, .Name = QStringLiteral("Home")},
        {.Id = 2, .Back = 0, .Lay = 5.0, .Ltp = 4.8, .Name = QStringLiteral("Away")},
        {.Id = 3, .Back = 3.5, .Lay = 3.6, .Ltp = 3.55, .Name = QStringLiteral("Draw")},
    });
    TConditionRig Rig{Market};
};

TEST_F(PriceConditionsTest, FixedOddsWithoutABackPriceIsFalseForEveryComparison)
{
    auto* condition = Rig.AddDefault<TFixedOddsCondition>();
    // Row 2 is Away, whose back price is 0. Compared as a plain number, 0 would satisfy at least
    // one of the five comparisons whatever the limit, so the missing price has to be caught before
    // comparing.
    condition->SelectionIdent()->SetRow(2);
    Rig.Strategy->SetDebugConditions(true);
    for (const TCmpKind kind : AllKinds) {
        condition->SetCmpKind(kind);
        EXPECT_FALSE(condition->Check()) << int(kind);
        EXPECT_EQ(condition->DebugStr(), QStringLiteral("0"));
    }
    // With a price the comparison decides.
    condition->SelectionIdent()->SetRow(1);
    condition->SetPriceValue(2.0);
    // Same order as AllKinds. Price and limit are both 2.0, so the three comparisons that admit
    // equality hold.
    const bool expected[] = {false, true, true, true, false};
    for (std::size_t i = 0; i < std::size(AllKinds); ++i) {
        condition->SetCmpKind(AllKinds[i]);
        EXPECT_EQ(condition->Check(), expected[i]) << i;
    }
    EXPECT_EQ(condition->DebugStr(), QStringLiteral("2"));
}

TEST_F(PriceConditionsTest, FixedOddsReadsEveryKindOfPrice)
{
    {
        // The inner scope releases the write lock before the condition reads the prices.
        auto selections = Market->Selections().WriteLocked();
        // Index 2 is the third runner, Draw, addressed below as contender id 3 and as row 3.
        auto* runner = dynamic_cast<TContender*>((*selections)[2].get());
        runner->SetNearSP(3.3);
        runner->SetFarSP(3.2);
        runner->SetActualSP(3.4);
        runner->SetTradedVolume(3.45, 10);
        // The larger volume sits at the higher price, so the most traded price is 3.7, the same as
        // the maximum, while the minimum is 3.45.
        runner->SetTradedVolume(3.7, 50);
    }
    {
        auto bets = Market->MatchedBets().WriteLocked();
        TSingleBet* bet = bets->Add();
        // The bet is tied to the runner by its id. It supplies 3.25 for pkMBBOdds; as it is marked
        // matched, pkUBBOdds finds no bet and yields 0.
        bet->SetContenderId(3);
        bet->SetBidType(btBack);
        bet->SetOdds(3.25);
        bet->SetBetRefId(QStringLiteral("11"));
        bet->SetMatched(true);
    }
    auto* condition = Rig.AddDefault<TFixedOddsCondition>();
    condition->SelectionIdent()->SetRow(3);
    condition->SetCmpKind(ckEqual);
    Rig.Strategy->SetDebugConditions(true);
    const std::pair<TPriceKind2, double> cases[] = {
        {TPriceKind2::pkBack, 3.5},
        {TPriceKind2::pkLay, 3.6},
        {TPriceKind2::pkLTP, 3.55},
        {TPriceKind2::pkMinTradedOdds, 3.45},
        {TPriceKind2::pkMaxTradedOdds, 3.7},
        {TPriceKind2::pkMostTradedOdds, 3.7},
        {TPriceKind2::pkNearSP, 3.3},
        {TPriceKind2::pkFarSP, 3.2},
        {TPriceKind2::pkActualSP, 3.4},
        {TPriceKind2::pkMBBOdds, 3.25},
        {TPriceKind2::pkUBBOdds, 0},
    };
    for (const auto& [kind, price] : cases) {
        condition->SetPriceKind(kind);
        condition->SetPriceValue(price);
        // The limit equals the price each time, so equality alone would make the last case, 0
        // against 0, true. It has to be false because 0 stands for no price.
        EXPECT_EQ(condition->Check(), price > 1) << int(kind);
        EXPECT_EQ(condition->DebugStr(), FormatDecimal2(price)) << int(kind);
    }
}

TEST_F(PriceConditionsTest, BackBelowLayPlusOneTickOfTheSameSelection)
{
    // Both selections stay at their default, the first row, so the condition compares two prices
    // of one runner.
    auto* condition = Rig.AddDefault<TSelectionRelativeOddsCondition>();
    condition->SetCmpKind(ckLessThan);
    condition->SetPriceKind1(TPriceKind2::pkBack);
    condition->SetPriceKind2(TPriceKind2::pkLay);
    // Unit and sign keep their defaults, ticks added to the second price.
    condition->OddsOffset()->SetValue(1);
    Rig.Strategy->SetDebugConditions(true);
    struct TCase {
        double Back;
        double Lay;
        bool Holds;
    };
    // With a lay of 2.02 the limit is 2.04: a back of 2.02 passes and 2.04 does not. At 10.0 the
    // tick is wider and the limit becomes 10.5.
    const TCase cases[] = {
        {2.0, 2.02, true}, {2.02, 2.02, true}, {2.04, 2.02, false}, {2.06, 2.02, false},
        {9.8, 10.0, true}, {10.0, 10.0, true}, {10.5, 10.0, false}, {1.01, 1.02, true},
    };
    for (const TCase& c : cases) {
        // Replaces the runners within the same market, so one condition serves all cases.
        ScriptRunners(*Market, {{.Id = 1, .Back = c.Back, .Lay = c.Lay}});
        EXPECT_EQ(condition->Check(), c.Holds) << c.Back << " " << c.Lay;
        // Works the expectation out a second way. The margin of 0.001 keeps two equal prices that
        // differ in their last binary digits from counting as less.
        EXPECT_EQ(c.Back < GetNextOdds(false, c.Lay) - 0.001, c.Holds);
        EXPECT_EQ(condition->DebugStr(), FormatDecimal2(c.Back) + QStringLiteral(" < ")
                + FormatDecimal2(GetNextOdds(false, c.Lay)));
    }
    // A missing price on either side: false, with "n/a" as the measure.
    ScriptRunners(*Market, {{.Id = 1, .Back = 2.0, .Lay = 0}});
    EXPECT_FALSE(condition->Check());
    EXPECT_EQ(condition->DebugStr(), QStringLiteral("n/a"));
}

TEST_F(PriceConditionsTest, RelativeOddsNamesTheMissingSelection)
{
    auto* condition = Rig.AddDefault<TSelectionRelativeOddsCondition>();
    // The market has three runners, so row 7 finds nothing. That is an error, unlike a missing
    // price, which just makes the check false.
    condition->SelectionIdent2()->SetRow(7);
    try {
        condition->Check();
        FAIL() << "no error";
    } catch (const ECondException& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Selection Relative Odds: Unable to find selection."));
    }
    // The first selection without a price decides first.
    condition->SelectionIdent()->SetRow(2);
    // Row 7 is still missing, but the absent back price of Away ends the check before the second
    // selection can raise its error.
    EXPECT_FALSE(condition->Check());
}

TEST_F(PriceConditionsTest, DisplayStrings)
{
    auto* fixed = Rig.AddDefault<TFixedOddsCondition>();
    fixed->SetPriceKind(TPriceKind2::pkULBOdds);
    fixed->SetBetClarifier(bcMinOdds);
    fixed->SetCmpKind(ckGreaterThanOrEqual);
    // The text is rounded to two decimals, hence 2.35.
    fixed->SetPriceValue(2.345);
    EXPECT_EQ(fixed->GetDisplayStr(), QStringLiteral("Unmatched Lay Bet's Odds (Min Odds) ('Home') => 2.35"));

    auto* relative = Rig.AddDefault<TSelectionRelativeOddsCondition>();
    // The offset is still zero and is left out of the text; the historic condition further down
    // does print its zero offset.
    relative->SelectionIdent2()->SetRow(3);
    EXPECT_EQ(relative->GetDisplayStr(), QStringLiteral("Back Price ('Home') < Back Price ('Draw')"));
    relative->OddsOffset()->SetValue(2);
    relative->OddsOffset()->SetSign(osMinus);
    EXPECT_EQ(relative->GetDisplayStr(), QStringLiteral("Back Price ('Home') < Back Price ('Draw') - 2 tick(s)"));
    relative->OddsOffset()->SetKind(okPercentTrue);
    relative->OddsOffset()->SetValue(12.5);
    EXPECT_EQ(relative->GetDisplayStr(), QStringLiteral("Back Price ('Home') < Back Price ('Draw') - 12.5% (true)"));
    // A selection chosen at run time is shown as a link whose propname is the property that holds
    // it: SelectionIdent2 for this condition and SelectionIdentB for the historic one.
    relative->SelectionIdent2()->SetIdentKind(ikAtRuntime);
    relative->SelectionIdent2()->SetName(QStringLiteral("Away"));
    EXPECT_EQ(relative->GetSelectionName2(), QStringLiteral("<a propname=\"SelectionIdent2\">Away</a>"));

    auto* historic = Rig.AddDefault<TSelectionHistoricRelativeOddsCondition>();
    // Side A looks five minutes back, while side B keeps its default, the current moment.
    historic->PriceTimeA()->SetTimeKind(tk2BeforeNow);
    historic->PriceTimeA()->SetValue(5);
    historic->PriceTimeA()->SetDuration(durMinutes);
    historic->SetPriceKindB(pk3LTP);
    EXPECT_EQ(historic->GetDisplayStr(),
        QStringLiteral("Back Price ('Home') 5 min(s) ago < LTP ('Home') Now + 0 tick(s)"));
    historic->SelectionIdentB()->SetIdentKind(ikAtRuntime);
    EXPECT_TRUE(historic->GetSelectionName2().startsWith(QStringLiteral("<a propname=\"SelectionIdentB\">")));

    // Another market's prefix.
    fixed->MarketIdent()->SetIdentKind(mikOther);
    fixed->MarketIdent()->SetOtherMarketType(QStringLiteral("MATCH_ODDS"));
    EXPECT_TRUE(fixed->GetDisplayStr().startsWith(QStringLiteral("MATCH_ODDS: Unmatched Lay")));
}

// ---- Historic prices ----------------------------------------------------------------

class HistoricOddsTest : public PriceConditionsTest {
protected:
    // One sample per second from `from` seconds ago to `to` seconds ago,
    // the back price rising a tick each time from 2.0; the clock ends now.
    void Sample(int from, int to)
    {
        // The end time is kept first because the loop moves the clock. Each sample time is
        // reckoned from it, so the steps back do not accumulate.
        const TDateTime now = ManualClock.Now();
        double back = 2.0;
        for (int ago = from; ago >= to; --ago) {
            // A day, the unit of the clock, has 86400 seconds.
            ManualClock.SetNow(now - ago / 86400.0);
            ScriptRunners(*Market, {{.Id = 1, .Back = back, .Lay = GetNextOdds(false, back), .Ltp = back}});
            // Clock and prices both have to be set before this call, as together they make up the
            // sample.
            UpdateMarketPriceHistory(*Market);
            // Sample(30, 0) thus takes 31 samples, and the price s seconds ago is 30 - s ticks
            // above 2.0.
            back = GetNextOdds(false, back);
        }
        // Conditions count back from the current time, so the clock must stand at the end again.
        // The market keeps the last scripted prices as its current ones.
        ManualClock.SetNow(now);
    }

    TSelectionHistoricRelativeOddsCondition* Condition = nullptr;
};

TEST_F(HistoricOddsTest, PricesComeFromTheSampleAtOrBeforeTheMoment)
{
    Condition = Rig.AddDefault<TSelectionHistoricRelativeOddsCondition>();
    Condition->SetCmpKind(ckEqual);
    Condition->PriceTimeA()->SetTimeKind(tk2BeforeNow);
    // The unit is left at its default, seconds, which matches the spacing of the samples.
    Condition->PriceTimeA()->SetValue(10);
    Rig.Strategy->SetDebugConditions(true);
    // No history of the market at all.
    try {
        Condition->Check();
        FAIL() << "no error";
    } catch (const ECondException& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Selection Historic Relative Odds: Unable to find market price history data."));
    }
    Sample(30, 0);
    // Ten seconds ago the back price was 20 ticks above 2.0; now it is 30.
    const double tenAgo = MoveOddsUp(20, 2.0);
    const double now = MoveOddsUp(30, 2.0);
    // Ten ticks off the current price, 30 - 10 = 20, lead to the price of ten seconds ago: 2.60
    // becomes 2.40.
    Condition->OddsOffset()->SetValue(10);
    Condition->OddsOffset()->SetSign(osMinus);
    EXPECT_TRUE(Condition->Check()) << Condition->DebugStr().toStdString();
    EXPECT_EQ(Condition->DebugStr(), FormatDecimal2(tenAgo) + QStringLiteral(" = ") + FormatDecimal2(tenAgo));
    // Half a second between samples: the older one counts.
    Condition->PriceTimeA()->SetDuration(durMilliseconds);
    // 10.5 seconds falls between the samples that are 11 and 10 seconds old. The older one lies 19
    // ticks above 2.0, so an offset of ten ticks no longer matches, while 30 - 11 = 19 does.
    Condition->PriceTimeA()->SetValue(10500);
    EXPECT_FALSE(Condition->Check());
    Condition->OddsOffset()->SetValue(11);
    EXPECT_TRUE(Condition->Check());
    // Before the first sample: no price.
    Condition->PriceTimeA()->SetValue(31000);
    // The oldest sample is 30 seconds old and 31 seconds reaches past it. The selection does have
    // a history, so the answer is false and not an error.
    EXPECT_FALSE(Condition->Check());
    EXPECT_EQ(Condition->DebugStr(), QStringLiteral("n/a"));
    Q_UNUSED(now)
    // Another selection has no history.
    ScriptRunners(*Market, {{.Id = 1, .Back = 2.0}, {.Id = 9, .Back = 2.0}});
    // Row 2 is now runner 9, which was not in the market while the samples were taken. The market
    // itself has a history, so the error is about the selection's.
    Condition->SelectionIdent()->SetRow(2);
    try {
        Condition->Check();
        FAIL() << "no error";
    } catch (const ECondException& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Selection Historic Relative Odds: Unable to find selection price history data."));
    }
}

TEST_F(HistoricOddsTest, AHistoryThatStoppedBeforeTheMomentGivesNoPrice)
{
    Condition = Rig.AddDefault<TSelectionHistoricRelativeOddsCondition>();
    Condition->SetCmpKind(ckLessThan);
    Condition->PriceTimeA()->SetTimeKind(tk2BeforeNow);
    Condition->PriceTimeA()->SetValue(10);
    // The last sample is 20 seconds old, so the moment ten seconds ago lies after it. The old
    // price is not carried forward to that moment.
    Sample(60, 20);
    Rig.Strategy->SetDebugConditions(true);
    EXPECT_FALSE(Condition->Check());
    EXPECT_EQ(Condition->DebugStr(), QStringLiteral("n/a"));
    // Thirty seconds back lies within the samples.
    Condition->PriceTimeA()->SetValue(30);
    // Thirty seconds ago the price was 30 ticks up, 2.60. The current one comes from the last
    // sample, 40 ticks up at 2.80, so less than holds.
    EXPECT_TRUE(Condition->Check());
}

// Stands outside the fixture, so it installs its own clock and clears the history itself at both
// ends.
TEST(PriceAtTime, ListsOfOneSampleAndNow)
{
    ClearEventPriceData();
    TManualClock clock{46095.5};
    TScopedClock scope{clock};
    auto market = MakeScriptedMarket({{.Id = 4, .Back = 6.0, .Lay = 6.2, .Ltp = 6.1, .NearSP = 5.5}});
    UpdateMarketPriceHistory(*market);
    const std::shared_ptr<TEventPriceData> history = FindEventPriceData(1, 4242);
    // Stops the test on null, because the history is dereferenced below.
    ASSERT_NE(history, nullptr);
    TPriceTimeIdent time;
    // The default time is the current moment, for which the price passed in, 7.7, is returned and
    // the recorded 6.0 is ignored.
    EXPECT_DOUBLE_EQ(GetPriceAtTime(4, 0, 7.7, pk3Back, time, *history, QString()), 7.7);
    time.SetTimeKind(tk2BeforeNow);
    // Zero back from now hits the one sample exactly, and a sample at the very moment counts.
    time.SetValue(0);
    EXPECT_NEAR(GetPriceAtTime(4, 0, 0, pk3Back, time, *history, QString()), 6.0, 1e-6);
    EXPECT_NEAR(GetPriceAtTime(4, 0, 0, pk3Lay, time, *history, QString()), 6.2, 1e-6);
    EXPECT_NEAR(GetPriceAtTime(4, 0, 0, pk3LTP, time, *history, QString()), 6.1, 1e-6);
    EXPECT_NEAR(GetPriceAtTime(4, 0, 0, pk3NearSP, time, *history, QString()), 5.5, 1e-6);
    time.SetValue(1);
    EXPECT_EQ(GetPriceAtTime(4, 0, 0, pk3Back, time, *history, QString()), 0);
    // A selection with samples but none early enough gives 0, while one without any history
    // throws.
    EXPECT_THROW(GetPriceAtTime(5, 0, 0, pk3Back, time, *history, QStringLiteral("none")), ECondException);
    ClearEventPriceData();
}

} // namespace
