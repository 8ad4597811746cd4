// Green-up, selection and market profit-and-loss conditions over a scripted
// market with matched bets.

#include "bet_holders_fixture.h"
#include "condition_fixture.h"

#include <automation/conditions/pl_conditions.h>

#include <market/green_up.h>
#include <market/market_helpers.h>

#include <model/account_currency.h>
#include <model/betting_math.h>
#include <model/clock.h>
#include <model/date_time.h>
#include <model/exception.h>
#include <model/market_info.h>
#include <model/number_format.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

// Builds a scripted market per test, puts matched bets into it and compares what the
// profit-and-loss conditions answer with hand-worked figures or with the calculators TGreenUpCalc
// and CalcEachWayBetPL. A test first calls Make, which fills Market and Rig; until then both
// pointers are empty. Header then adjusts the market data, and Matched adds bets and refreshes the
// P/L of the selections, so the conditions find the state they read. Conditions are added to the
// rig and examined through Check, DebugStr and GetDisplayStr, or through GetTargetAmount for the
// bare target.
class PLConditionsTest : public ::testing::Test {
protected:
    // Run this before the other helpers, as they dereference Market or Rig. The rig is built from
    // the market, so the market comes first, and debugging is switched on because tests compare
    // DebugStr after a check. One winner is the starting point that tests override through Header.
    void Make(const std::vector<TScriptedRunner>& runners)
    {
        Market = MakeScriptedMarket(runners);
        Rig = std::make_unique<TConditionRig>(Market);
        Rig->Strategy->SetDebugConditions(true);
        Header([](TMarketInfo& info) { info.SetNumberOfWinners(1); });
    }

    // The write lock is held while the callback runs and released on return, so the callback
    // should work through the reference it gets and not lock the market info again.
    void Header(const std::function<void(TMarketInfo&)>& change)
    {
        auto info = Market->MarketInfo().WriteLocked();
        change(*info);
    }

    // Calls add up: earlier bets stay in the market and the P/L is worked out again over all of
    // them. The bet has to be stored before the calculation, which is handed the market and not
    // the bet.
    void Matched(qint32 selectionId, TBidType side, double price, double stake)
    {
        AddSingleBet(Market->MatchedBets(), QString::number(++FNextRef), selectionId, side, price, stake);
        // The selections carry their P/L as a bets refresh leaves it.
        TContenderList selections = CloneMarketSelections(Market.get());
        CalcSelectionsPL(Market.get(), selections);
        // The figures are computed on a clone, so the lock covers just the swap. It is released
        // before the old list, by then held in the local variable, is destroyed.
        auto live = Market->Selections().WriteLocked();
        live->swap(selections);
    }

    // The message of the error the check raises ("" for none).
    template <typename T>
    static QString ErrorOf(T& condition)
    {
        // The result of the check is dropped, so an empty string says that no error was thrown,
        // not that the condition held.
        try {
            condition.Check();
        } catch (const Exception& e) {
            return e.Message();
        }
        return QString();
    }

    // The number is a percentage for the ttPrc types and a plain amount for ttFixedAmount. The
    // comparison stays at its default, greater than, unless the test changes it.
    TGreenUpSelectionCondition* Target(TPLTargetType type, double percent)
    {
        auto* condition = Rig->AddDefault<TGreenUpSelectionCondition>();
        condition->SetFuturePLType(type);
        condition->SetFuturePL(percent);
        return condition;
    }

    // Asks for the target directly, without the comparison made in Check. Runner 11 comes first in
    // both runner lists.
    double TargetOf(TGreenUpSelectionCondition& condition, qint32 selectionId = 11)
    {
        return condition.GetTargetAmount(*Market, selectionId, 0);
    }

    std::shared_ptr<TScriptedMarket> Market;
    // Declared after Market, so it is destroyed first.
    std::unique_ptr<TConditionRig> Rig;

private:
    int FNextRef = 0;
};

// Each entry holds the selection id, the back price and the lay price.
const std::vector<TScriptedRunner> ThreeRunners = {{11, 2.9, 3.0}, {12, 3.0, 3.1}, {13, 4.0, 4.2}};
// Exactly two runners, which makes a bet on one count as the opposite bet on the other.
const std::vector<TScriptedRunner> TwoRunners = {{11, 1.5, 1.52}, {12, 2.9, 3.0}};

// With three runners the bet on runner 12 must stay out of runner 11's target. If its profit of 8
// counted, 10 % of the back profit would be 2.8 and not 2. Both lay cases give 0.4 because at a
// price of 2 a lay wins and risks the same 4.
TEST_F(PLConditionsTest, ATargetIsAShareOfTheMatchedProfitOrLiability)
{
    Make(ThreeRunners);
    Matched(11, btBack, 3.0, 10);
    Matched(11, btLay, 2.0, 4);
    Matched(12, btBack, 5.0, 2);
    struct TCase {
        TPLTargetType Type;
        double Expected;
    };
    // Back 10 @ 3: wins 20, loses 10. Lay 4 @ 2: wins -4, loses 4.
    for (const TCase& c : {TCase{ttPrcBackProfit, 2.0}, TCase{ttPrcBackLiability, 1.0}, TCase{ttPrcLayProfit, 0.4},
             TCase{ttPrcLayLiability, 0.4}}) {
        EXPECT_NEAR(TargetOf(*Target(c.Type, 10)), c.Expected, 1e-9) << static_cast<int>(c.Type);
    }
    // A fixed amount comes back unchanged, with no share of the bets taken.
    EXPECT_DOUBLE_EQ(TargetOf(*Target(ttFixedAmount, 7.5)), 7.5);
}

// Laying 10 at 3 wins 10 and risks 20. Seen from the other runner that is a back with a stake of
// 10 * (3 - 1) = 20 at 3 / (3 - 1) = 1.5, which also wins 10 and risks 20.
TEST_F(PLConditionsTest, InATwoWayMarketTheOtherRunnersBetCountsTheOtherWayRound)
{
    Make(TwoRunners);
    Matched(12, btLay, 3.0, 10);
    EXPECT_NEAR(TargetOf(*Target(ttPrcBackProfit, 100)), 10.0, 1e-9) << "a back of 20 at 1.5";
    // A price of 1 has no such bet: it is left out and the sum stands.
    Matched(12, btLay, 1.0, 10);
    const double target = TargetOf(*Target(ttPrcBackProfit, 100));
    // At a price of 1 the conversion would divide by 1 - 1 = 0, and an infinite or undefined term
    // would spoil the sum.
    EXPECT_TRUE(std::isfinite(target));
    EXPECT_NEAR(target, 10.0, 1e-9);
    EXPECT_EQ(ErrorOf(*Target(ttPrcLayProfit, 100)), QStringLiteral("No matched Lay bets."))
        << "the other runner's lays count for back targets only";
}

TEST_F(PLConditionsTest, TargetsWithoutBetsOrOnOtherMarketsStopTheRule)
{
    Make(ThreeRunners);
    Matched(11, btLay, 3.0, 10);
    auto* back = Target(ttPrcBackLiability, 50);
    // Check raises the error, while the display string of the same condition falls back to n/a and
    // does not throw.
    EXPECT_EQ(ErrorOf(*back), QStringLiteral("No matched Back bets."));
    EXPECT_EQ(back->GetDisplayStr(), QStringLiteral("Green Up P/L ('%1') > n/a").arg(back->GetSelectionName()));
    auto* lay = Target(ttPrcLayProfit, 50);
    lay->SetCmpKind(ckLessThan);
    // Half of the 10 that the lay wins gives 5.
    EXPECT_EQ(lay->GetDisplayStr(),
        QStringLiteral("Green Up P/L ('%1') < %2").arg(lay->GetSelectionName(), GetAccountCurrencySymbol() + QStringLiteral("5")));
    Header([](TMarketInfo& info) { info.SetBettingType(mtLine); });
    // On a line market Check answers false quietly, but asking for the target amount throws.
    EXPECT_FALSE(lay->Check()) << "nothing to green up on a line market";
    try {
        TargetOf(*lay);
        ADD_FAILURE() << "no error";
    } catch (const ECondException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Unsupported market type!"));
    }
    // The market is still a line market, yet the fixed target is shown, since its text needs
    // neither bets nor a supported betting type.
    auto* fixed = Target(ttFixedAmount, 3.5);
    EXPECT_EQ(fixed->GetDisplayStr(),
        QStringLiteral("Green Up P/L ('%1') > %2").arg(fixed->GetSelectionName(), GetAccountCurrencySymbol() + QStringLiteral("3.5")));
}

TEST_F(PLConditionsTest, TheSelectionsGreenUpMatchesTheCalculator)
{
    Make(ThreeRunners);
    Matched(11, btBack, 5.0, 10);
    // Created after the bet is placed, so it reads the same market state as the condition. By
    // plain arithmetic, backing 10 at 5 and laying 50 / 3 = 16.67 at 3 leaves about 6.67 whichever
    // runner wins.
    TGreenUpCalc calc(*Market);
    ASSERT_TRUE(calc.Calc(gpAvailable));
    TSelectionGreenUpInfo info;
    ASSERT_TRUE(calc.FindSelectionGreenUpInfo(11, 0, info));
    auto* condition = Rig->AddDefault<TGreenUpSelectionCondition>();
    condition->SetCmpKind(ckEqual);
    condition->SetFuturePL(info.FuturePL);
    EXPECT_TRUE(condition->Check());
    EXPECT_EQ(condition->DebugStr(), FormatMoneyText(info.FuturePL));
    // One unit off must fail, which shows that the equality is really tested.
    condition->SetFuturePL(info.FuturePL + 1);
    EXPECT_FALSE(condition->Check());

    // A custom price of 2 greens up at 2.
    TGreenUpCalc custom(*Market);
    // The override has to be set before Calc so that the calculation uses it. At 2 the closing lay
    // is 50 / 2 = 25, which leaves 15 by the same arithmetic.
    custom.OverrideOdds(11, 2.0, 0);
    custom.Calc(gpAvailable);
    ASSERT_TRUE(custom.FindSelectionGreenUpInfo(11, 0, info));
    condition->SetGreenUpPriceNew(gpnCustom);
    condition->CustomPrice()->SetPriceKind(pkFixedPrice);
    condition->CustomPrice()->SetFixedPrice(2.0);
    condition->SetFuturePL(info.FuturePL);
    EXPECT_TRUE(condition->Check());

    // The market as a whole.
    auto* all = Rig->AddDefault<TGreenUpAllCondition>();
    // A new calculator without the override: the custom price belongs to the selection condition
    // and must not reach the market figure.
    TGreenUpCalc whole(*Market);
    whole.Calc(gpAvailable);
    // The figure is optional, so the test stops at this point rather than dereference an empty
    // one.
    ASSERT_TRUE(whole.MarketFuturePL().has_value());
    all->SetCmpKind(ckEqual);
    all->SetFuturePL(*whole.MarketFuturePL());
    EXPECT_TRUE(all->Check());
    EXPECT_EQ(all->GetDisplayStr(), QStringLiteral("Green Up All P/L = %1").arg(FormatDecimal2(*whole.MarketFuturePL())));
}

TEST_F(PLConditionsTest, AMissingCustomPriceGivesNoGreenUp)
{
    // Runner 11 has lay prices only: a back bet greens up at the lay price,
    // but a custom back price has nothing to read.
    Make({{11, 0, 5.1}, {12, 3.0, 3.1}, {13, 4.0, 4.2}});
    Matched(11, btBack, 5.0, 10);
    auto* condition = Rig->AddDefault<TGreenUpSelectionCondition>();
    condition->SetCmpKind(ckGreaterThan);
    // The limit is low enough for the computed figure to pass, so the false result after the
    // switch to a custom price comes from a missing figure and not from the comparison.
    condition->SetFuturePL(-1000);
    EXPECT_TRUE(condition->Check()) << "at the available price";
    condition->SetGreenUpPriceNew(gpnCustom);
    condition->CustomPrice()->SetPriceKind(pkBackPrice);
    EXPECT_FALSE(condition->Check());
    EXPECT_EQ(condition->DebugStr(), QStringLiteral("n/a"));
}

TEST_F(PLConditionsTest, AnImpossibleOutcomeStopsTheRule)
{
    // The options source is set outside the fixture and would outlast this test, so it is reset
    // before the result is compared. ErrorOf catches the error, which lets the reset run.
    SetGreenUpOptionsSource([] { return TGreenUpOptions{true, 1000, false}; });
    // The zeros fill the fields between the back price and the name, which is a score in this
    // test.
    Make({{11, 1000, 0, 0, 0, 0, 0, 0, QStringLiteral("3 - 3")}, {12, 2.0, 2.02}});
    Header([](TMarketInfo& info) { info.SetMarketType(QStringLiteral("CORRECT_SCORE")); });
    Matched(11, btLay, 20, 1);
    auto* condition = Rig->AddDefault<TGreenUpSelectionCondition>();
    const QString error = ErrorOf(*condition);
    SetGreenUpOptionsSource({});
    EXPECT_EQ(error, QStringLiteral("Selection Green Up P/L: Outcome (3 - 3) is impossible."));
}

TEST_F(PLConditionsTest, ASelectionsProfitOrLossByOutcome)
{
    Make(ThreeRunners);
    Matched(11, btBack, 5.0, 10);
    Matched(12, btBack, 3.0, 4);
    auto* condition = Rig->AddDefault<TSelectionPLCondition>();
    condition->SetCmpKind(ckEqual);
    condition->SetAmount(36);
    EXPECT_TRUE(condition->Check()) << "40 less the 4 lost on runner 12";
    EXPECT_EQ(condition->DebugStr(), FormatMoneyText(36));
    EXPECT_EQ(condition->GetDisplayStr(), QStringLiteral("P/L if ('%1') Wins = 36").arg(condition->GetSelectionName()));

    // A place outcome does not go with the single winner set by Make, so the check throws.
    condition->SetMarketType(mtPlace);
    EXPECT_EQ(ErrorOf(*condition), QStringLiteral("Invalid market type!"));
    // The ECondException handler stands first because handlers are tried in order; behind the
    // general one it would not be reached.
    try {
        condition->Check();
    } catch (const ECondException&) {
        ADD_FAILURE() << "the common exception, not a condition's";
    } catch (const Exception&) {
    }

    // With three winners runner 12 can be placed as well, so its bet no longer enters: the figures
    // are runner 11's own -10 and 40, not 36.
    Header([](TMarketInfo& info) { info.SetNumberOfWinners(3); });
    condition->SetPlaceOutcome(poLose);
    condition->SetAmount(-10);
    EXPECT_TRUE(condition->Check());
    condition->SetPlaceOutcome(poWin);
    condition->SetAmount(40);
    EXPECT_TRUE(condition->Check());
    EXPECT_EQ(condition->GetDisplayStr(), QStringLiteral("P/L if ('%1') Wins = 40").arg(condition->GetSelectionName()));
    condition->SetMarketType(mtEachWay);
    EXPECT_EQ(ErrorOf(*condition), QStringLiteral("Invalid market type!")) << "no each-way divisor";

    Header([](TMarketInfo& info) { info.SetEachWayDivisor(4); });
    // The expected figures come from runner 11's bet alone, worked out with the same divisor of 4
    // that the market data now holds.
    const TEachWayBetPL pl = CalcEachWayBetPL(btBack, 5.0, 10, 4);
    struct TCase {
        TEWOutcome Outcome;
        double Expected;
        const char* Name;
    };
    for (const TCase& c : {TCase{eoWin, pl.PLIfWin, "Wins"}, TCase{eoPlace, pl.PLIfPlaced, "Is Placed"},
             TCase{eoLose, pl.PLIfLose, "Loses"}}) {
        condition->SetEWOutcome(c.Outcome);
        condition->SetAmount(c.Expected);
        EXPECT_TRUE(condition->Check()) << c.Name << " " << condition->DebugStr().toStdString();
        EXPECT_TRUE(condition->GetDisplayStr().contains(QLatin1String(c.Name)));
    }
}

TEST_F(PLConditionsTest, TheMarketsWorstAndBestOutcomes)
{
    Make(ThreeRunners);
    // By default the condition asks whether the worst outcome is less than 1. A back of 10 at 3
    // gives 20 if runner 11 wins and -10 otherwise.
    auto* condition = Rig->AddDefault<TMarketPLCondition>();
    Matched(11, btBack, 3.0, 10);
    EXPECT_TRUE(condition->Check()) << "worst -10 < 1";
    EXPECT_EQ(condition->DebugStr(), FormatMoneyText(-10));
    condition->SetPLType(ptMax);
    condition->SetCmpKind(ckEqual);
    condition->SetValue(20);
    EXPECT_TRUE(condition->Check());
    condition->SetNetPL(true);
    EXPECT_EQ(condition->GetDisplayStr(), QStringLiteral("Max P/L (Net) = 20"));
    condition->SetNetPL(false);
    EXPECT_EQ(condition->GetDisplayStr(), QStringLiteral("Max P/L = 20"));
    // A market without winners has no best or worst outcome; Check then answers false and does not
    // throw.
    Header([](TMarketInfo& info) { info.SetNumberOfWinners(0); });
    EXPECT_FALSE(condition->Check()) << "no range without winners";
}

TEST_F(PLConditionsTest, NetFiguresAreAfterCommission)
{
    Make(ThreeRunners);
    // The base rate is a percentage, so the best outcome drops from 20 to 20 * 0.95 = 19, while
    // the worst stays at -10 in both modes.
    Header([](TMarketInfo& info) { info.SetMarketBaseRate(5); });
    Matched(11, btBack, 3.0, 10);
    auto* condition = Rig->AddDefault<TMarketPLCondition>();
    condition->SetCmpKind(ckEqual);
    condition->SetPLType(ptMax);
    struct TCase {
        TPLType Type;
        bool Net;
        double Expected;
    };
    // Runner 11 winning pays 20, less 5 % commission; a loss pays none.
    for (const TCase& c : {TCase{ptMax, false, 20}, TCase{ptMax, true, 19}, TCase{ptMin, false, -10},
             TCase{ptMin, true, -10}}) {
        condition->SetPLType(c.Type);
        condition->SetNetPL(c.Net);
        condition->SetValue(c.Expected);
        EXPECT_TRUE(condition->Check()) << c.Net << " " << condition->DebugStr().toStdString();
        EXPECT_EQ(condition->DebugStr(), FormatMoneyText(c.Expected));
    }
}

} // namespace
