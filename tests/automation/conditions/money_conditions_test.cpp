// Conditions on money: weight of money, stake difference, traded amounts and
// volumes.

#include "condition_fixture.h"

#include <automation/conditions/money_conditions.h>

#include <market/price_history.h>

#include <model/account_currency.h>
#include <model/betting_math.h>
#include <model/bets.h>

#include <gtest/gtest.h>

namespace {

// Runs the money conditions against one scripted market of three runners with volumes of 300, 100
// and 0. Home has the only traded ladder, and its visible money mirrors Away's: 300 to back and
// 100 to lay against 100 and 300. The currency symbol and the weight of money type are global, so
// SetUp fixes them for the expected texts and TearDown puts the earlier values back.
class MoneyConditionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterConditionTestClasses();
        PreviousSymbol = GetAccountCurrencySymbol();
        SetAccountCurrencySymbol(QStringLiteral("£"));
        PreviousWoM = GetGlobalWoMType();
        SetGlobalWoMType(wmType1);
        Rig.Strategy->SetDebugConditions(true);
    }
    void TearDown() override
    {
        SetAccountCurrencySymbol(PreviousSymbol);
        SetGlobalWoMType(PreviousWoM);
    }

    // Appends a matched bet at fixed odds of 2.0, as the tests vary only selection, side, stake
    // and handicap. The write lock is held until return, so no reader sees a half-filled bet.
    void AddMatched(qint32 selectionId, TBidType side, double stake, double handicap = 0)
    {
        auto bets = Market->MatchedBets().WriteLocked();
        TSingleBet* bet = bets->Add();
        bet->SetContenderId(selectionId);
        bet->SetBidType(side);
        bet->SetOdds(2.0);
        bet->SetStake(stake);
        bet->SetHandicap(handicap);
        bet->SetMatched(true);
    }

    QString PreviousSymbol;
    TWoMType PreviousWoM = wmType1;
    // Must stay above Rig, whose initialiser uses this pointer: members are built in the order
    // they are declared. Home's nine traded amounts add up to 1276, not to its Volume of 300, so a
    // result shows which of the two a condition read.
    std::shared_ptr<TScriptedMarket> Market = MakeScriptedMarket({
        {.Id = 1, .Back = 2.0, .Lay = 2.02, .Volume = 300, .Name = QStringLiteral("Home"),
            .BackAmounts = {100, 100, 100}, .LayAmounts = {50, 25, 25},
            .Traded = {{1.99, 1}, {2.0, 10}, {2.02, 20}, {2.04, 40}, {2.06, 80}, {2.08, 160}, {2.1, 320}, {2.12, 640},
                {1000, 5}}},
        {.Id = 2, .Back = 3.0, .Lay = 3.1, .Volume = 100, .Name = QStringLiteral("Away"),
            .BackAmounts = {50, 25, 25}, .LayAmounts = {100, 100, 100}},
        {.Id = 3, .Back = 4.0, .Lay = 4.2, .Volume = 0, .Name = QStringLiteral("Draw"), .BackAmounts = {100},
            .LayAmounts = {}},
    });
    TConditionRig Rig{Market};
};

TEST_F(MoneyConditionsTest, WeightOfMoneyIsASignedPercentage)
{
    auto* condition = Rig.AddDefault<TWoMCondition>();
    EXPECT_FALSE(condition->Check());
    // Back money of 300 over lay money of 50 + 25 + 25 = 100 is a ratio of 3, and the excess over
    // 1 is given as 200%.
    EXPECT_EQ(condition->DebugStr(), QStringLiteral("200%"));
    condition->SetCmpKind(ckGreaterThanOrEqual);
    EXPECT_TRUE(condition->Check());
    condition->SelectionIdent()->SetRow(2);
    condition->SetCmpKind(ckEqual);
    // Away has 100 to back and 300 to lay, the same ratio of 3 with the lay side larger, hence the
    // minus sign.
    condition->SetWoMValue(-200);
    EXPECT_TRUE(condition->Check());
    EXPECT_EQ(condition->DebugStr(), QStringLiteral("-200%"));
    // No lay money: no weight, and false whatever the comparison.
    condition->SelectionIdent()->SetRow(3);
    for (const TCmpKind kind : {ckLessThan, ckEqual, ckGreaterThan}) {
        condition->SetCmpKind(kind);
        // A weight of 0 would satisfy ckEqual against this threshold, so the false result keeps
        // "no weight" apart from "a weight of zero".
        condition->SetWoMValue(0);
        EXPECT_FALSE(condition->Check());
        EXPECT_EQ(condition->DebugStr(), QStringLiteral("0%"));
    }
    EXPECT_EQ(condition->GetDisplayStr(), QStringLiteral("WoM ('Draw') > 0%"));
}

TEST_F(MoneyConditionsTest, StakeDifferenceOfTheSelectionsMatchedBets)
{
    // Backs of 10 and 5 less the lay of 20 leave -5. The 100 on selection 2 and the 7 at handicap
    // 1.5 must stay out: counting the 7 as well would give 2.
    AddMatched(1, btBack, 10);
    AddMatched(1, btBack, 5);
    AddMatched(1, btLay, 20);
    AddMatched(2, btBack, 100);
    AddMatched(1, btBack, 7, 1.5);
    auto* condition = Rig.AddDefault<TStakeDiffCondition>();
    EXPECT_TRUE(condition->Check());
    EXPECT_EQ(condition->DebugStr(), QStringLiteral("-£5.00"));
    condition->SetValRel(ckEqual);
    condition->SetDiffAmount(-5);
    EXPECT_TRUE(condition->Check());
    EXPECT_EQ(condition->GetDisplayStr(), QStringLiteral("D ('Home') = -5"));
}

TEST_F(MoneyConditionsTest, TradedAmounts)
{
    {
        // The inner braces release this write lock before the condition is checked against the
        // same selections.
        auto selections = Market->Selections().WriteLocked();
        auto* runner = dynamic_cast<TContender*>((*selections)[0].get());
        runner->SetLastAmountTraded(1500);
        runner->SetCurrAmountTraded(250);
    }
    auto* condition = Rig.AddDefault<TSelectionTradedAmountCondition>();
    // The last amount of 1500 reaches the default threshold of 1000, while the current amount of
    // 250, chosen below, does not.
    EXPECT_TRUE(condition->Check());
    EXPECT_EQ(condition->DebugStr(), QStringLiteral("£1500.00"));
    EXPECT_EQ(condition->GetDisplayStr(), QStringLiteral("LTA ('Home') => 1000"));
    condition->SetAmountKind(akCurrentTradedAmount);
    EXPECT_FALSE(condition->Check());
    EXPECT_EQ(condition->GetDisplayStr(), QStringLiteral("CTA ('Home') => 1000"));
    // Nothing traded: false even for "<".
    condition->SelectionIdent()->SetRow(2);
    // As plain arithmetic 0 < 1000 would hold, so a missing amount has to be rejected before the
    // comparison.
    condition->SetCmpKind(ckLessThan);
    EXPECT_FALSE(condition->Check());
}

TEST_F(MoneyConditionsTest, MarketVolumeSumsEverySelection)
{
    auto* condition = Rig.AddDefault<TMarketVolumeCondition>();
    EXPECT_FALSE(condition->Check());
    // 300 + 100 + 0 = 400. The default limit refuses it, and 399 is low enough for the strict
    // comparison to pass.
    EXPECT_EQ(condition->DebugStr(), QStringLiteral("£400.00"));
    condition->SetTotalMatched(399);
    EXPECT_TRUE(condition->Check());
    EXPECT_EQ(condition->GetDisplayStr(), QStringLiteral("Volume > 399"));
}

TEST_F(MoneyConditionsTest, SelectionVolumeAtAnyOnePriceOrARange)
{
    auto* condition = Rig.AddDefault<TSelectionVolumeCondition>();
    condition->SetCmpKind(ckEqual);
    // With no price chosen, the runner's own Volume is compared and the ladder is ignored.
    condition->SetTotalMatched(300);
    EXPECT_TRUE(condition->Check());
    EXPECT_EQ(condition->GetDisplayStr(), QStringLiteral("Volume ('Home') = 300"));

    condition->VolumePrice()->SetPriceKind(pk3SingleOdds);
    condition->VolumePrice()->SinglePrice()->SetPriceKind(pkBackPrice);
    // The single price follows the back price, 2.0 here, and the ladder holds 10 at that price.
    condition->SetTotalMatched(10);
    EXPECT_TRUE(condition->Check());
    EXPECT_EQ(condition->GetDisplayStr(), QStringLiteral("Volume ('Home') @ 2 = 10"));

    // 2.0 to 2.1 takes 2.0, 2.02, 2.04, 2.06, 2.08 and 2.1, either way round.
    condition->VolumePrice()->SetPriceKind(pk3OddsRange);
    condition->VolumePrice()->FromPrice()->SetFixedPrice(2.0);
    condition->VolumePrice()->ToPrice()->SetFixedPrice(2.1);
    // 10 + 20 + 40 + 80 + 160 + 320 = 630. The neighbours 1.99 with 1 and 2.12 with 640 would show
    // up in the sum if an end were taken one step too far.
    condition->SetTotalMatched(630);
    EXPECT_TRUE(condition->Check());
    EXPECT_EQ(condition->GetDisplayStr(), QStringLiteral("Volume ('Home') @ [2..2.1] = 630"));
    condition->VolumePrice()->FromPrice()->SetFixedPrice(2.1);
    condition->VolumePrice()->ToPrice()->SetFixedPrice(2.0);
    EXPECT_TRUE(condition->Check());
    // The whole ladder, and beyond it, ends.
    condition->VolumePrice()->FromPrice()->SetFixedPrice(1.01);
    condition->VolumePrice()->ToPrice()->SetFixedPrice(1000);
    // All nine ladder amounts together, including the 5 at 1000, the top price.
    condition->SetTotalMatched(1276);
    EXPECT_TRUE(condition->Check()) << condition->DebugStr().toStdString();
    // The target is still 1276, so an end above the ladder must act as 1000 and neither fail nor
    // lose the top entry.
    condition->VolumePrice()->ToPrice()->SetFixedPrice(5000);
    EXPECT_TRUE(condition->Check());
    // An end without a price: nothing.
    condition->VolumePrice()->ToPrice()->SetPriceKind(pkLayPrice);
    condition->SelectionIdent()->SetRow(3);
    condition->SetTotalMatched(0);
    EXPECT_TRUE(condition->Check());
    EXPECT_EQ(condition->GetDisplayStr(), QStringLiteral("Volume ('Draw') @ [1.01..n/a] = 0"));
}

TEST(TradedVolumeRange, EndsAreClampedAndTheWalkAlwaysEnds)
{
    TContender runner;
    // The amounts double from price to price, so a sum tells exactly which prices were taken: 12
    // can only be 4 + 8.
    runner.SetTradedVolume(1.01, 1);
    runner.SetTradedVolume(1.5, 2);
    runner.SetTradedVolume(990, 4);
    runner.SetTradedVolume(1000, 8);
    EXPECT_DOUBLE_EQ(GetTradedVolumeInRange(runner, 1.01, 1000), 15);
    // An end of 0.5 gives nothing at all, whereas 1.001 in the next case, also below the lowest
    // price, is raised to 1.01 and takes everything.
    EXPECT_DOUBLE_EQ(GetTradedVolumeInRange(runner, 1e300, 0.5), 0);
    EXPECT_DOUBLE_EQ(GetTradedVolumeInRange(runner, 1e300, 1.001), 15);
    EXPECT_DOUBLE_EQ(GetTradedVolumeInRange(runner, 1000, 1000), 8);
    EXPECT_DOUBLE_EQ(GetTradedVolumeInRange(runner, 1.49, 1.51), 2);
    // Infinity acts as the top of the ladder, so the range is 2 to 1000 and takes 4 + 8. NaN
    // cannot be placed on the ladder and gives 0.
    EXPECT_DOUBLE_EQ(GetTradedVolumeInRange(runner, std::numeric_limits<double>::infinity(), 2), 12);
    EXPECT_DOUBLE_EQ(GetTradedVolumeInRange(runner, std::numeric_limits<double>::quiet_NaN(), 2), 0);
}

TEST(TradedVolumeRange, AnEndBetweenTwoLadderPricesTakesNoneOutsideTheRange)
{
    TContender runner;
    // Powers of two again: 14 is 2 + 4 + 8, the prices 2.0, 2.02 and 2.04. The prices around 3.0
    // cover the place where the ladder step changes from 0.02 to 0.05.
    const std::pair<double, double> traded[] = {{1.99, 1}, {2.0, 2}, {2.02, 4}, {2.04, 8}, {2.06, 16}, {2.9, 32},
        {2.92, 64}, {3.0, 128}, {3.05, 256}};
    for (const auto& [price, amount] : traded)
        runner.SetTradedVolume(price, amount);
    struct TCase {
        double From;
        double To;
        double Volume;
    };
    // Ends that fall between ladder prices are narrowed inwards, not rounded to the nearest price.
    // From 2.03 to 2.05 only 2.04 is left, and from 1.995 the 1 traded at 1.99 stays out.
    const TCase cases[] = {
        {2.01, 2.05, 12}, // 2.02 and 2.04, not 2.0 below
        {2.05, 2.01, 12},
        {2.03, 2.05, 8},
        {2.0009, 2.04, 14}, // within 0.001 of 2.0
        {1.995, 2.02, 6},
        {2.91, 2.97, 64}, // 3.0 less 1 % is 2.97
        {2.97, 3.03, 128},
        {2.99, 3.0, 128},
    };
    for (const TCase& c : cases)
        EXPECT_DOUBLE_EQ(GetTradedVolumeInRange(runner, c.From, c.To), c.Volume) << c.From << " " << c.To;
}

TEST_F(MoneyConditionsTest, VolumeShareOfTheMarket)
{
    auto* condition = Rig.AddDefault<TSelectionVolumePercentageCondition>();
    EXPECT_TRUE(condition->Check());
    // 300 of the market's 400 is 75%, above the default of 50%.
    EXPECT_EQ(condition->DebugStr(), QStringLiteral("75%"));
    EXPECT_EQ(condition->GetDisplayStr(), QStringLiteral("Volume % ('Home') => 50%"));
    // No volume anywhere: every share is 0.
    ScriptRunners(*Market, {{.Id = 1, .Back = 2.0}, {.Id = 2, .Back = 3.0}});
    condition->SetCmpKind(ckEqual);
    condition->SetVolumePrc(0);
    for (int row : {1, 2}) {
        condition->SelectionIdent()->SetRow(row);
        EXPECT_TRUE(condition->Check());
        EXPECT_EQ(condition->DebugStr(), QStringLiteral("0%"));
    }
}

TEST_F(MoneyConditionsTest, RelativeVolumeAgainstAnotherSelection)
{
    auto* condition = Rig.AddDefault<TSelectionRelativeVolumeCondition>();
    condition->SetCmpKind(ckGreaterThan);
    condition->SelectionIdent2()->SetRow(2);
    EXPECT_TRUE(condition->Check());
    EXPECT_EQ(condition->DebugStr(), QStringLiteral("300 > 100"));
    EXPECT_EQ(condition->GetDisplayStr(), QStringLiteral("Volume ('Home') > Volume ('Away')"));
    condition->VolumeOffset()->SetKind(ok2Percentage);
    // The percentage is taken of the other selection's volume and added to it: 100 + 200% of 100 =
    // 300. The comparison is strict, so 300 > 300 fails.
    condition->VolumeOffset()->SetValue(200);
    EXPECT_FALSE(condition->Check());
    EXPECT_EQ(condition->DebugStr(), QStringLiteral("300 > 300"));
    EXPECT_EQ(condition->GetDisplayStr(), QStringLiteral("Volume ('Home') > Volume ('Away') + 200%"));
    condition->VolumeOffset()->SetKind(ok2Value);
    condition->VolumeOffset()->SetSign(osMinus);
    condition->VolumeOffset()->SetValue(50.5);
    EXPECT_EQ(condition->GetDisplayStr(), QStringLiteral("Volume ('Home') > Volume ('Away') - £50.5"));
    // Assigning copies the values; the caller keeps its own objects.
    TSelectionIdent ident;
    ident.SetIdentKind(ikByName);
    ident.SetName(QStringLiteral("Nobody"));
    // The name is changed right after this call, so a condition that kept the pointer would report
    // "Home" below.
    condition->SetSelectionIdent2(&ident);
    ident.SetName(QStringLiteral("Home"));
    EXPECT_EQ(condition->SelectionIdent2()->Name(), QStringLiteral("Nobody"));
    TVolumeOffset offset;
    offset.SetValue(1);
    condition->SetVolumeOffset(&offset);
    offset.SetValue(2);
    EXPECT_DOUBLE_EQ(condition->VolumeOffset()->Value(), 1);
    try {
        // The copied name matches no runner, and the check raises an error instead of returning
        // false.
        condition->Check();
        FAIL() << "no error";
    } catch (const ECondException& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Selection Relative Volume: Unable to find selection."));
    }
}

} // namespace
