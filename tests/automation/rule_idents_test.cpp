/*
 * Checks how rule identifiers pick a runner, a price, a stake or an amount from a market, how they
 * describe themselves as text, and how they are written to and read from object text. Most tests
 * build the same four runners, copy them with SelectionsOf and compare the result with a figure
 * worked out by hand. The variable store, the wallet and the session settings are shared by the
 * whole process, so the tests that touch them set them first, and the store and session settings
 * are cleared afterwards. The wallet tests fetch a real balance from the local exchange before
 * they compute shares.
 */
#include "rule_idents_fixture.h"
#include "rule_values_fixture.h"

#include <automation/market_expressions.h>
#include <automation/user_vars.h>

#include <exchange/exchange_api.h>
#include <exchange/betfair_api.h>
#include <market/exchange_wallet.h>
#include <model/component_copy.h>
#include <model/component_stream.h>

#include <tests/exchange_double/exchange_double_fixture.h>
#include <tests/support/test_support.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Four runners in start order 11, 12, 13, 14: 12 has no back price, 13 no
// lay price, 14 no far SP.
std::vector<TRunnerSetup> FourRunners()
{
    return {
        {11, 3.0, 3.1, 3.05, 500, 2.9, 3.2, 0, QStringLiteral("Alpha")},
        {12, 0, 2.2, 0, 900, 2.1, 2.3, 0, QStringLiteral("Bravo")},
        {13, 5.0, 0, 5.1, 100, 4.8, 5.5, 6.0, QStringLiteral("Charlie")},
        {14, 4.0, 4.1, 4.2, 300, 3.9, 0, 0, QStringLiteral("Delta")},
    };
}

// One lookup and the runner it must give. Number is put into both Row and Pos, so a case works
// whichever of the two its kind reads, and Flag goes to just one of the two sort switches.
struct TSelectionCase {
    const char* Title;
    TIdentKind Kind;
    int Number; // Row or Pos
    bool Flag; // SortDesc, or VolSortAsc for ikByPosVol
    qint32 Expected; // 0: none
};

TEST(SelectionIdent, ChoosesBySortedPositionsAndRows)
{
    const auto market = MakeIdentMarket(FourRunners());
    const TContenderList selections = SelectionsOf(*market);
    // By back price the ascending order is 12 (counted as 1), 11 (3.0), 14 (4.0), 13 (5.0), so
    // position 2 is 11 and the first one descending is 13. Missing lay and last traded prices sort
    // last instead. Volume runs the other way by default, with the greatest first: 12 (900), 11,
    // 14, 13 (100).
    const TSelectionCase cases[] = {
        {"a missing back price counts as 1", ikByPos, 1, false, 12},
        {"second best back price", ikByPos, 2, false, 11},
        {"back prices descending", ikByPos, 1, true, 13},
        {"a missing lay price comes last", ikByPosLayOdds, 1, false, 12},
        {"the last by lay price lacks one", ikByPosLayOdds, 4, false, 13},
        {"a missing last traded price comes last", ikByPosLTP, 4, false, 12},
        {"volume descending", ikByPosVol, 1, false, 12},
        {"volume ascending", ikByPosVol, 1, true, 13},
        {"near SP", ikByPosNearSP, 1, false, 12},
        {"far SP present", ikByPosFarSP, 3, false, 13},
        {"far SP missing at that position", ikByPosFarSP, 4, false, 0},
        {"actual SP first", ikByPosActualSP, 1, false, 13},
        {"actual SP missing at that position", ikByPosActualSP, 2, false, 0},
        {"row 2", ikByRow, 2, false, 12},
        {"row 1 reversed", ikByRow, 1, true, 14},
        {"row 0", ikByRow, 0, false, 0},
        {"row past the end", ikByRow, 5, false, 0},
        {"position 0", ikByPos, 0, false, 0},
        {"position past the end", ikByPos, 5, false, 0},
        {"all: the first runner", ikAll, 0, true, 11},
    };
    for (const TSelectionCase& c : cases) {
        TSelectionIdent ident;
        ident.SetIdentKind(c.Kind);
        ident.SetRow(c.Number);
        ident.SetPos(c.Number);
        // Volume has its own switch with the opposite sense, so the flag must not reach SortDesc
        // for that kind.
        ident.SetSortDesc(c.Kind != ikByPosVol && c.Flag);
        ident.SetVolSortAsc(c.Kind == ikByPosVol && c.Flag);
        // Rows and positions count from 1. One outside the list, or one that lands on a runner
        // without the SP being sorted by, gives null even though the last argument is true. That
        // argument matters for variable lookups, tested further down.
        const TContender* found = ident.GetSelection(market.get(), selections, true);
        EXPECT_EQ(found ? found->ContenderId() : 0, c.Expected) << c.Title;
    }
}

TEST(SelectionIdent, ChoosesByNamesAndRaceCards)
{
    const auto market = MakeIdentMarket(FourRunners());
    {
        // The inner block releases the write lock before the selections are copied, and the copy
        // must come after these edits to contain them. Index 2 is the third runner, 13.
        auto selections = market->Selections().WriteLocked();
        auto* charlie = dynamic_cast<TExtContender*>((*selections)[2].get());
        charlie->SetStallDraw(QStringLiteral(" 7 "));
        charlie->SetSaddleclothNumber(QStringLiteral("3"));
    }
    const TContenderList selections = SelectionsOf(*market);
    TSelectionIdent ident;
    ident.SetName(QStringLiteral("bRaVo"));
    // Names are compared without regard to case, and no market is needed for it.
    EXPECT_EQ(ident.GetSelection(nullptr, selections, true)->ContenderId(), 12);
    ident.SetIdentKind(ikAtRuntime);
    // With no run-time name set yet, the run-time kind falls back to the stored name, so Bravo is
    // still found.
    EXPECT_EQ(ident.GetSelection(nullptr, selections, true)->ContenderId(), 12);
    ident.SetRuntimeName(QStringLiteral("  delta "));
    // The setter trims the name, so the spaces around it cannot spoil the match.
    EXPECT_EQ(ident.RuntimeName(), QStringLiteral("delta"));
    EXPECT_EQ(ident.GetSelection(nullptr, selections, true)->ContenderId(), 14);
    ident.SetIdentKind(ikByStallDraw);
    ident.SetPos(7);
    // Stall and saddlecloth kinds reuse Pos as the number to look for. The stall text with spaces
    // around it still matches 7.
    EXPECT_EQ(ident.GetSelection(nullptr, selections, true)->ContenderId(), 13);
    ident.SetIdentKind(ikBySaddlecloth);
    // Pos is still 7 here, and no runner wears that saddlecloth, so the result is null.
    EXPECT_EQ(ident.GetSelection(nullptr, selections, true), nullptr);
    ident.SetPos(3);
    EXPECT_EQ(ident.GetSelection(nullptr, selections, true)->ContenderId(), 13);
}

struct TLastBetCase {
    TLBType Type;
    TLBStatus Status;
    qint32 Expected;
};

// Each list has its own idea of the last bet. Unmatched bets go by the greater reference, so 40 on
// runner 12 beats 30 on 11. Matched bets go by the later matched date, so 14 at 46000.7 beats 13
// at 46000.5 although its reference is lower.
TEST(SelectionIdent, LastBetBySideAndStatus)
{
    const auto market = MakeIdentMarket(FourRunners());
    // Unmatched: back on 11 (ref 30), lay on 12 (ref 40). Matched: back on 13
    // (ref 50, earlier), lay on 14 (ref 20, latest).
    AddBet(*market, false, 11, btBack, 3.0, QStringLiteral("30"));
    AddBet(*market, false, 12, btLay, 2.2, QStringLiteral("40"));
    AddBet(*market, true, 13, btBack, 5.0, QStringLiteral("50"), 46000.5);
    AddBet(*market, true, 14, btLay, 4.1, QStringLiteral("20"), 46000.7);
    const TContenderList selections = SelectionsOf(*market);
    // For any side and any status, the winner of each list is found first and only those two are
    // compared. Runner 14 wins the matched list by date with reference 20 and then loses to 40 on
    // runner 12. Reference 50 on runner 13 is the greatest of all, yet it has already dropped out.
    // For back bets alone it stays in and beats 30.
    const TLastBetCase cases[] = {
        {lbtAny, lbsUnmatched, 12},
        {lbtBack, lbsUnmatched, 11},
        {lbtLay, lbsUnmatched, 12},
        {lbtAny, lbsMatched, 14},
        {lbtBack, lbsMatched, 13},
        {lbtLay, lbsMatched, 14},
        // Both found: the greater bet reference wins.
        {lbtAny, lbsAny, 12},
        {lbtBack, lbsAny, 13},
        {lbtLay, lbsAny, 12},
    };
    // The identifier is taken from a condition because the last-bet kind needs an owner.
    TIdentTestCondition owner;
    TSelectionIdent& ident = *owner.SelectionIdent();
    ident.SetIdentKind(ikLastBetSelection);
    for (const TLastBetCase& c : cases) {
        ident.SetLastBetType(c.Type);
        ident.SetLastBetStatus(c.Status);
        const TContender* found = ident.GetSelection(market.get(), selections, true);
        EXPECT_EQ(found ? found->ContenderId() : 0, c.Expected)
            << int(c.Type) << " " << int(c.Status);
    }
    // Without an owner or a market there is no last bet.
    TSelectionIdent ownerless;
    ownerless.SetIdentKind(ikLastBetSelection);
    EXPECT_EQ(ownerless.GetSelection(market.get(), selections, true), nullptr);
    EXPECT_EQ(ident.GetSelection(nullptr, selections, true), nullptr);
}

TEST(SelectionIdent, FromVariableNamesItsProblemsAfterTheCondition)
{
    const auto market = MakeIdentMarket(FourRunners());
    const TContenderList selections = SelectionsOf(*market);
    // The store is shared by the application, so variables left by another test have to go before
    // these are set.
    AppVarStore().ClearAll();
    AppVarStore().GlobalScope().SetVar(QStringLiteral("pick"),
        MakeSelectionVariant(13, QStringLiteral("Charlie"), 0));
    AppVarStore().GlobalScope().SetVar(QStringLiteral("number"), 5);
    TIdentTestCondition condition;
    TIdentTestAction action;
    struct TCase {
        QString VarName;
        QString Message; // after the owner's prefix; "" when found
    };
    // The name is trimmed before the lookup: one with spaces around it finds its variable, and one
    // made of spaces counts as empty. The plain number 5 exists but holds no selection, which is a
    // different error from a missing variable.
    const TCase cases[] = {
        {QStringLiteral(" pick "), QString()},
        {QStringLiteral("  "), QString::fromLatin1(SVarNameEmpty)},
        {QStringLiteral("gone"), QString::fromLatin1(SVarNotExists).arg(QStringLiteral("gone"))},
        {QStringLiteral("number"), QString::fromLatin1(SVarInvalidType).arg(QStringLiteral("number"))},
    };
    for (const TCase& c : cases) {
        for (TSelectionIdent* ident : {condition.SelectionIdent(), action.SelectionIdent()}) {
            ident->SetIdentKind(ikFromVar);
            ident->SetVarName(c.VarName);
            const bool ofCondition = ident == condition.SelectionIdent();
            if (c.Message.isEmpty()) {
                EXPECT_EQ(ident->GetSelection(market.get(), selections, true)->ContenderId(), 13);
                continue;
            }
            // Only the condition puts its name before the message. The action's identifier reports
            // the bare text.
            const QString expected
                = (ofCondition ? QStringLiteral("Ident Condition: ") : QString()) + c.Message;
            // The last argument decides what a failed variable lookup does: true raises the error,
            // false gives null for the same problem.
            EXPECT_EQ(ErrorOf([&] { ident->GetSelection(market.get(), selections, true); }), expected);
            EXPECT_EQ(ident->GetSelection(market.get(), selections, false), nullptr);
        }
    }
    AppVarStore().ClearAll();
}

struct TOffsetCase {
    const char* Title;
    TOffsetKind Kind;
    TOffsetSign Sign;
    double Value;
    double Price;
    double Expected;
};

TEST(OddsOffset, MovesPricesByEachKindBothWays)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Plain per cent scales the whole price: 4.0 up by 10 is 4.4. True per cent scales only the
    // part above 1: 3.0 up by 50 is 1 + 2 * 1.5 = 4.0, and down by 50 it is 1 + 2 * 0.5 = 2.0.
    const TOffsetCase cases[] = {
        {"1.5 ticks move 2", okTicks, osPlus, 1.5, 2.0, 2.04},
        {"2.5 ticks move 2", okTicks, osPlus, 2.5, 2.0, 2.04},
        {"ticks down", okTicks, osMinus, 2, 2.0, 1.98},
        {"capped at 1000", okTicks, osPlus, 5, 990, 1000},
        {"at least 1.01", okTicks, osMinus, 3, 1.02, 1.01},
        {"no ticks", okTicks, osPlus, 0.4, 2.03, 2.03},
        {"1e300 ticks stay bounded", okTicks, osPlus, 1e300, 2.0, 1000},
        {"NaN ticks leave the price", okTicks, osMinus, nan, 2.0, 2.0},
        {"odds up, rounded", okOdds, osPlus, 0.5, 2.0, 2.5},
        {"odds down", okOdds, osMinus, 0.5, 2.0, 1.5},
        {"0.0005 odds leave the price unrounded", okOdds, osPlus, 0.0005, 2.013, 2.013},
        {"odds down to the floor", okOdds, osMinus, 5, 2.0, 1.01},
        {"infinite odds leave the price", okOdds, osPlus, HUGE_VAL, 2.0, 2.0},
        {"per cent up", okPercent, osPlus, 10, 4.0, 4.4},
        {"per cent down", okPercent, osMinus, 10, 4.0, 3.6},
        {"true per cent up", okPercentTrue, osPlus, 50, 3.0, 4.0},
        {"true per cent down", okPercentTrue, osMinus, 50, 3.0, 2.0},
        {"true per cent capped", okPercentTrue, osPlus, 1000, 500, 1000},
    };
    for (const TOffsetCase& c : cases) {
        TOddsOffset offset;
        offset.SetKind(c.Kind);
        offset.SetSign(c.Sign);
        offset.SetValue(c.Value);
        EXPECT_NEAR(offset.GetOffset(c.Price), c.Expected, 1e-9) << c.Title;
    }
}

TEST(OptionalPrices, BackOrLayPlusTicksAndTheirChecks)
{
    const auto market = MakeIdentMarket(FourRunners());
    const TContenderList selections = SelectionsOf(*market);
    const TContender* alpha = FindContender(selections, 11, 0);
    TPriceIdentOptional optional;
    // A new optional price has no kind chosen and gives 0.
    EXPECT_EQ(optional.GetPrice(alpha), 0);
    optional.SetPriceKind(poBackPrice);
    optional.SetOffset(2);
    // Around 3 one tick is 0.05, so the back price 3.0 plus 2 ticks is 3.1. The lay price 3.1 less
    // one tick is 3.05.
    EXPECT_NEAR(optional.GetPrice(alpha), 3.1, 1e-9);
    optional.SetPriceKind(poLayPrice);
    optional.SetOffset(-1);
    EXPECT_NEAR(optional.GetPrice(alpha), 3.05, 1e-9);
    // The largest int must end at the cap of 1000 and not overflow on the way.
    optional.SetOffset(std::numeric_limits<int>::max());
    EXPECT_EQ(optional.GetPrice(alpha), 1000);
    EXPECT_EQ(optional.GetPrice(nullptr), 0);

    TPriceIdentOptional3 check;
    // Until a kind is set, any odds pass the check.
    EXPECT_TRUE(check.CheckPrice(market.get(), alpha, 7));
    check.SetPriceKind(pk3SingleOdds);
    check.SinglePrice()->SetPriceKind(pkBackPrice);
    // Odds are compared with a small tolerance: 3.0005 counts as the back price 3.0, while 3.02
    // does not. The ends of the range below are treated the same way, with 4.0005 inside and 4.01
    // outside.
    EXPECT_TRUE(check.CheckPrice(market.get(), alpha, 3.0005));
    EXPECT_FALSE(check.CheckPrice(market.get(), alpha, 3.02));
    check.SetPriceKind(pk3OddsRange);
    // The range is given from 4 down to 2 on purpose: the two ends may come in either order.
    check.FromPrice()->SetFixedPrice(4);
    check.ToPrice()->SetFixedPrice(2);
    EXPECT_TRUE(check.CheckPrice(market.get(), alpha, 2));
    EXPECT_TRUE(check.CheckPrice(market.get(), alpha, 4.0005));
    EXPECT_FALSE(check.CheckPrice(market.get(), alpha, 4.01));
    // An end of 1 lies below the lowest odds of 1.01 and fails the check, although 2 is between 1
    // and 4.
    check.ToPrice()->SetFixedPrice(1);
    EXPECT_FALSE(check.CheckPrice(market.get(), alpha, 2));
}

TEST(PriceIdent, PricesOfTheMarketAndOfTheUsersBets)
{
    const auto market = MakeIdentMarket(FourRunners());
    // The references are out of step with the odds, so each clarifier can be told apart: the
    // greatest reference, 9, has the lowest odds, 3.2, and the lowest reference, 7, has 3.5. The
    // matched lay at 9.0 has a handicap of 1.5 and must not be taken for a bet on the runner
    // without one.
    AddBet(*market, false, 11, btBack, 3.5, QStringLiteral("7"));
    AddBet(*market, false, 11, btBack, 3.2, QStringLiteral("9"));
    AddBet(*market, false, 11, btBack, 3.8, QStringLiteral("8"));
    AddBet(*market, true, 11, btLay, 2.6, QStringLiteral("3"), 46000.2);
    AddBet(*market, true, 11, btLay, 2.8, QStringLiteral("4"), 46000.1);
    AddBet(*market, true, 11, btLay, 9.0, QStringLiteral("5"), 46000.3, 1.5);
    const TContenderList selections = SelectionsOf(*market);
    const TContender* alpha = FindContender(selections, 11, 0);

    TPriceIdent price;
    price.SetFixedPrice(7.5);
    price.Offset()->SetValue(3);
    // A fixed price ignores the offset of 3 ticks and needs neither market nor runner. The back
    // price does use it: 3.0 plus 3 * 0.05 is 3.15.
    EXPECT_EQ(price.GetPrice(nullptr, nullptr), 7.5);
    price.SetPriceKind(pkBackPrice);
    EXPECT_NEAR(price.GetPrice(market.get(), alpha), 3.15, 1e-9);
    EXPECT_EQ(price.GetPrice(market.get(), nullptr), 0);
    price.SetPriceKind(pkActualSP);
    // A missing price stays 0. The offset is not applied to it, so it cannot turn into a price
    // that looks real.
    EXPECT_EQ(price.GetPrice(market.get(), alpha), 0);

    struct TBetCase {
        TPriceKind Kind;
        TBetClarifier Clarifier;
        double Expected;
    };
    // Unmatched bets have no matched date, so asking for the latest one gives 0. Among the matched
    // lays 2.6 is the latest, since the 9.0 bet at 46000.3 is left out for its handicap. A kind
    // with no bets at all also gives 0.
    const TBetCase cases[] = {
        {pkUBBOdds, bcMaxBetRefId, 3.2},
        {pkUBBOdds, bcMinBetRefId, 3.5},
        {pkUBBOdds, bcMaxOdds, 3.8},
        {pkUBBOdds, bcMinOdds, 3.2},
        {pkUBBOdds, bcMaxTimeMatched, 0},
        {pkULBOdds, bcMaxBetRefId, 0},
        {pkMLBOdds, bcMaxTimeMatched, 2.6},
        {pkMLBOdds, bcMinTimeMatched, 2.8},
        {pkMBBOdds, bcMaxOdds, 0},
    };
    // Cleared so that the cases compare the bets' own odds.
    price.Offset()->SetValue(0);
    for (const TBetCase& c : cases) {
        price.SetPriceKind(c.Kind);
        price.SetBetClarifier(c.Clarifier);
        EXPECT_NEAR(price.GetPrice(market.get(), alpha), c.Expected, 1e-9)
            << int(c.Kind) << " " << int(c.Clarifier);
    }
    // The 9.0 bet is found once its handicap of 1.5 is asked for.
    EXPECT_EQ(GetUserBetOdds(market.get(), 11, true, bcMaxOdds, false, 1.5), 9.0);

    TPriceIdent2 second;
    second.SetPriceKind2(TPriceKind2::pkLay);
    second.Offset()->SetSign(osMinus);
    second.Offset()->SetValue(1);
    // The lay price 3.1 less one tick of 0.05.
    EXPECT_NEAR(second.GetPrice(market.get(), alpha), 3.05, 1e-9);
    second.SetPriceKind2(TPriceKind2::pkMLBOdds);
    second.SetBetClarifier(bcMinOdds);
    // The lower of the two matched lays, 2.6, less one tick. Between 2 and 3 a tick is 0.02, so
    // the result is 2.58.
    EXPECT_NEAR(second.GetPrice(market.get(), alpha), 2.58, 1e-9);
}

TEST(PriceIdent, ExpressionsOfASelectionAndOfTheMarket)
{
    const auto market = MakeIdentMarket(FourRunners());
    const TContenderList selections = SelectionsOf(*market);
    const TContender* alpha = FindContender(selections, 11, 0);
    // BO1 gives the back price 3.0 and N the four runners, so the sum is 3 * 2 + 4 = 10.
    EXPECT_EQ(EvalSelectionExpr(market.get(), alpha, QStringLiteral("BO1 * 2 + N")), 10);
    // Without a market the result is 0 and no error. With a market but no runner, the next line
    // expects an error instead.
    EXPECT_EQ(EvalSelectionExpr(nullptr, nullptr, QStringLiteral("BO1")), 0);
    EXPECT_EQ(ErrorOf([&] { EvalSelectionExpr(market.get(), nullptr, QStringLiteral("BO1")); }),
        QString::fromLatin1(SUnableToFindSelection));
    // The sorting passed in decides which runner the index means. By back odds descending the
    // first is 13, at 5.0.
    EXPECT_EQ(EvalMarketExpr(market.get(), sbBackOdds, soDesc, QStringLiteral("BO1(1)")), 5);
    EXPECT_EQ(EvalMarketExpr(nullptr, sbBackOdds, soDesc, QStringLiteral("BO1(1)")), 0);
    EXPECT_EQ(ErrorOf([] { RequireSelection(nullptr); }), QString::fromLatin1(SUnableToFindSelection));

    TPriceIdent price;
    price.SetPriceKind(pkSelExpr);
    price.SetSelExpr(QStringLiteral("LO1 + 1"));
    price.Offset()->SetValue(5);
    // The expression gives 3.1 + 1 = 4.1, and the offset of 5 is not added to it.
    EXPECT_NEAR(price.GetPrice(market.get(), alpha), 4.1, 1e-9);

    TMarketAmountIdent amount;
    EXPECT_FALSE(amount.IsChanged());
    amount.SetMarketAmount(maMarketExpr);
    amount.SetMarketExpr(QStringLiteral("N * 10"));
    EXPECT_TRUE(amount.IsChanged());
    EXPECT_EQ(amount.GetAmount(market.get(), sbBetfairRow, soAsc), 40);
    amount.ResetChanges();
    // Setting the value it already has still counts as a change, so IsChanged tells that a setter
    // ran and not that the value differs.
    amount.SetValue(amount.Value());
    EXPECT_TRUE(amount.IsChanged());
}

// As a liability, the amount is divided by the odds less 1, for backs as well as lays: 10 / (3 -
// 1) = 5 and 10 / (4 - 1) = 3.33. Odds of 1.0 would divide by zero and give 0.
TEST(StakeIdent, LiabilityBookPercentageAndCents)
{
    TStakeIdent stake;
    stake.SetValue(10);
    stake.SetStakeIsLiability(true);
    EXPECT_EQ(stake.GetStake(nullptr, nullptr, 1.0, btLay), 0);
    EXPECT_EQ(stake.GetStake(nullptr, nullptr, 3.0, btBack), 5.00);
    EXPECT_EQ(stake.GetStake(nullptr, nullptr, 4.0, btLay), 3.33);
    stake.SetStakeType(stByBookPrc);
    // A book percentage is divided by the odds themselves, 10 / 4 = 2.5, even though the liability
    // switch is still on. Odds below 1 give 0.
    EXPECT_EQ(stake.GetStake(nullptr, nullptr, 4.0, btBack), 2.5);
    EXPECT_EQ(stake.GetStake(nullptr, nullptr, 0.5, btBack), 0);
    stake.SetStakeIsLiability(false);
    stake.SetStakeType(stFixedAmount);
    stake.SetValue(2.125);
    // 2.125 is exact in binary, so this is a true half cent, and it goes to the even cent 2.12,
    // not up to 2.13.
    EXPECT_EQ(stake.GetStake(nullptr, nullptr, 2, btBack), 2.12);
}

TEST(StakeIdent, SharesOfAnUnknownBalanceFail)
{
    // A new wallet has no balance yet. It replaces whatever wallet was set before, so the outcome
    // does not depend on the order of the tests.
    SetUKWallet(std::make_shared<TExchangeWallet>(1));
    TStakeIdent stake;
    stake.SetStakeType(stPercOfBalance);
    stake.SetValue(10);
    EXPECT_EQ(ErrorOf([&] { stake.GetValueAmt(nullptr, nullptr); }),
        QString::fromLatin1(SBalanceNotAvailable));
    TAmountIdent amount;
    amount.SetStakeType(stPercOfBank);
    amount.SetValue(10);
    EXPECT_EQ(ErrorOf([&] { amount.GetAmount(1); }), QString::fromLatin1(SBalanceNotAvailable));
    // The same share asked for with 2 gives 0 and no error.
    EXPECT_EQ(amount.GetAmount(2), 0);
    // A plain amount has no odds to divide by, so the book percentage is refused with an error.
    amount.SetStakeType(stByBookPrc);
    EXPECT_EQ(ErrorOf([&] { amount.GetAmount(1); }), QString::fromLatin1(SUnsupportedStakeType));
}

// Shares of the balance and bank from the wallet, refreshed from the local
// exchange.
class StakeWalletTest : public TExchangeDoubleTest {
protected:
    void SetUp() override
    {
        TExchangeDoubleTest::SetUp();
        // The token and the API creator must be in place before a wallet refreshes, since the
        // refresh goes through a session.
        SetGlobalSessionToken(QString::fromStdString(Token));
        SetSessionAPICreator([] { return std::make_shared<TBetfairAPI>(); });
    }
    void TearDown() override
    {
        // Puts back a wallet without a balance, so no later test computes shares from the figures
        // used here.
        SetUKWallet(std::make_shared<TExchangeWallet>(1));
        FinalizeSessionAPIs(5000);
        SetSessionAPICreator({});
        ClearGlobalSessionToken();
    }
    // Sets the account on the local exchange, lets a new wallet fetch it, and makes that wallet
    // the current one only after its balance has arrived. Exposure is passed as a negative number.
    void RefreshWallet(double balance, double exposure)
    {
        Double().UpdateAccount(TExchangeDouble::DefaultUserName, [&](TDoubleAccount& account) {
            account.AvailableToBetBalance = balance;
            account.Exposure = exposure;
        });
        auto wallet = std::make_shared<TExchangeWallet>(1);
        bool done = false;
        wallet->AsyncRefreshBalance(nullptr, [&](TObject*, void*, const Exception*) { done = true; });
        // The refresh ends in a callback, so events are pumped until it has run. The callback
        // ignores its error argument, and a failed refresh shows up in the balance check that
        // follows.
        ASSERT_TRUE(PumpUntil([&] { return done; }, 10000));
        ASSERT_TRUE(wallet->Balance().has_value());
        SetUKWallet(wallet);
    }
};

// The bank is the balance plus the money at risk: 1000 + 250 = 1250. So 2.5 per cent is 25 of the
// balance and 31.25 of the bank.
TEST_F(StakeWalletTest, SharesOfTheBalanceAndBank)
{
    RefreshWallet(1000, -250);
    TStakeIdent stake;
    stake.SetStakeType(stPercOfBalance);
    stake.SetValue(2.5);
    EXPECT_EQ(stake.GetValueAmt(nullptr, nullptr), 25);
    stake.SetStakeType(stPercOfBank);
    EXPECT_EQ(stake.GetValueAmt(nullptr, nullptr), 31.25);
    stake.SetStakeIsLiability(true);
    // The liability 31.25 over 3.0 - 1 is 15.625, and the half cent goes to the even 15.62.
    EXPECT_EQ(stake.GetStake(nullptr, nullptr, 3.0, btLay), 15.62);

    TAmountIdent amount;
    amount.SetStakeType(stPercOfBalance);
    amount.SetValue(3.333);
    // 3.333 per cent of 1000 is 33.33 after rounding to cents.
    EXPECT_EQ(amount.GetAmount(1), 33.33);
    EXPECT_EQ(amount.GetAmount(2), 0);
    TMarketAmountIdent marketAmount;
    marketAmount.SetMarketAmount(maPercOfBank);
    marketAmount.SetValue(10);
    // Ten per cent of the bank of 1250. This kind needs no market.
    EXPECT_EQ(marketAmount.GetAmount(nullptr, sbBetfairRow, soAsc), 125);
}

// A volume offset is a plain amount by default, 200 + 10 = 210, or a percentage, 200 less 10 per
// cent = 180. A score offset may go below zero.
TEST(VolumeAndScoreOffsets, MoveTheirValues)
{
    TVolumeOffset volume;
    volume.SetValue(10);
    EXPECT_EQ(volume.GetOffset(200), 210);
    volume.SetSign(osMinus);
    volume.SetKind(ok2Percentage);
    EXPECT_EQ(volume.GetOffset(200), 180);
    TScoreOffset score;
    score.SetValue(2);
    EXPECT_EQ(score.GetOffset(1), 3);
    score.SetSign(osMinus);
    EXPECT_EQ(score.GetOffset(1), -1);
    score.SetValue(std::numeric_limits<int>::max());
    // -5 less the largest int is below the int range, so the result stops at the smallest int and
    // does not wrap round.
    EXPECT_EQ(score.GetOffset(-5), std::numeric_limits<int>::min());
}

TEST(RuleIdentTexts, DescribePricesTimesAndLabels)
{
    TPriceIdent price;
    price.SetFixedPrice(2.5);
    price.Offset()->SetValue(2);
    // A fixed price is shown without its offset, just as GetPrice ignores it there.
    EXPECT_EQ(GetPriceIdentStr(price), QStringLiteral("2.5"));
    price.SetPriceKind(pkBackPrice);
    EXPECT_EQ(GetPriceIdentStr(price), QStringLiteral("Back Odds + 2 tick(s)"));
    price.SetPriceKind(pkNearSP);
    price.Offset()->SetSign(osMinus);
    price.Offset()->SetKind(okPercentTrue);
    // The minus in the text comes from the sign setting. The value is shown without its own sign,
    // so -1.25 does not give a double minus.
    price.Offset()->SetValue(-1.25);
    EXPECT_EQ(GetPriceIdentStr(price), QStringLiteral("Near SP - 1.25 % (true)"));
    price.SetPriceKind(pkMLBOdds);
    price.SetBetClarifier(bcMinTimeMatched);
    // An offset this small is left out of the text, and the clarifier appears in brackets for a
    // kind that looks at bets.
    price.Offset()->SetValue(0.0005);
    EXPECT_EQ(GetPriceIdentStr(price), QStringLiteral("Matched Lay Bet's Odds (Min Time Matched)"));
    price.SetPriceKind(pkSelExpr);
    price.SetSelExpr(QStringLiteral("  BO1 + 1 "));
    EXPECT_EQ(GetPriceIdentStr(price), QStringLiteral("BO1 + 1"));

    TPriceIdent2 second;
    second.SetPriceKind2(TPriceKind2::pkLTP);
    second.Offset()->SetKind(okOdds);
    second.Offset()->SetValue(0.125);
    // The offset is shown with two decimals, and here the half goes up: 0.125 becomes 0.13, unlike
    // the stakes above.
    EXPECT_EQ(GetPriceIdent2Str(second), QStringLiteral("LTP + 0.13 odds"));

    TPriceTimeIdent time;
    time.SetValue(5);
    // The value of 5 is ignored while the kind is the current time. Once the kind looks back, a
    // value of 0 reads as now too.
    EXPECT_EQ(GetPriceTimeIdentStr(time), QStringLiteral("Now"));
    time.SetTimeKind(tk2BeforeNow);
    time.SetDuration(durMinutes);
    EXPECT_EQ(GetPriceTimeIdentStr(time), QStringLiteral("5 min(s) ago"));
    time.SetValue(0);
    EXPECT_EQ(GetPriceTimeIdentStr(time), QStringLiteral("Now"));

    EXPECT_EQ(GetBetClarifierName(bcMaxOdds), QStringLiteral("Max Odds"));
    // A number outside the enumeration gives an empty text.
    EXPECT_EQ(GetBetClarifierName(static_cast<TBetClarifier>(9)), QString());
    EXPECT_EQ(BetKindAbbrs()[bkUnmatchedBSP], QStringLiteral("USP"));
    EXPECT_EQ(BetSideAbbrs()[btLay], QStringLiteral("L"));
    EXPECT_EQ(BetSideNames()[btBack], QStringLiteral("Back"));
    EXPECT_EQ(OddsOffsetUnits()[okPercent], QStringLiteral("% (exact)"));
    EXPECT_EQ(SortNames()[sbFarActualSP], QStringLiteral("Far/Actual SP"));
}

// ---- What files hold ---------------------------------------------------------------

// The property lines of a condition's block, without their indentation.
QStringList PropertyLines(const TStreamable& object)
{
    QStringList lines;
    // Lines are split at CR LF, the line ending of the object text. Keeping only those with an
    // equals sign between spaces drops the opening and closing lines of the object.
    for (const QString& line : QString::fromUtf8(ObjectToText(object)).split(QStringLiteral("\r\n"))) {
        const QString trimmed = line.trimmed();
        if (trimmed.contains(QLatin1String(" = ")))
            lines.append(trimmed);
    }
    return lines;
}

// Keeps the order of the lines, so the comparisons below also pin down the order in which
// properties are written.
QStringList WithPrefix(const QString& prefix, const QStringList& lines)
{
    QStringList result;
    for (const QString& line : lines)
        if (line.startsWith(prefix))
            result.append(line);
    return result;
}

// Fields of other kinds are set as well, to show that they keep their values in memory but stay
// out of the file until their kind is chosen.
TEST(RuleIdentFiles, ASelectionIdentifierStoresWhatItsKindUses)
{
    RegisterIdentTestClasses();
    TIdentTestCondition condition;
    TSelectionIdent& ident = *condition.SelectionIdent();
    ident.SetName(QStringLiteral("Bravo"));
    ident.SetRow(3);
    ident.SetPos(2);
    ident.SetVarName(QStringLiteral("pick"));
    ident.SetRuntimeName(QStringLiteral("Delta"));
    ident.SetLastBetType(lbtLay);
    const QString prefix = QStringLiteral("SelectionIdent.");
    EXPECT_EQ(WithPrefix(prefix, PropertyLines(condition)),
        QStringList({QStringLiteral("SelectionIdent.IdentKind = ikByName"),
            QStringLiteral("SelectionIdent.Name = 'Bravo'")}));
    ident.SetIdentKind(ikByPos);
    EXPECT_EQ(WithPrefix(prefix, PropertyLines(condition)),
        QStringList({QStringLiteral("SelectionIdent.IdentKind = ikByPos"),
            QStringLiteral("SelectionIdent.Pos = 2")}));
    // False is the default and was not written above. Only a changed switch adds its line.
    ident.SetSortDesc(true);
    EXPECT_EQ(WithPrefix(prefix, PropertyLines(condition)),
        QStringList({QStringLiteral("SelectionIdent.IdentKind = ikByPos"),
            QStringLiteral("SelectionIdent.Pos = 2"), QStringLiteral("SelectionIdent.SortDesc = True")}));
    ident.SetIdentKind(ikLastBetSelection);
    // The last-bet status was never changed, so only the type is written. Pos and SortDesc are
    // still set, but this kind does not use them.
    EXPECT_EQ(WithPrefix(prefix, PropertyLines(condition)),
        QStringList({QStringLiteral("SelectionIdent.IdentKind = ikLastBetSelection"),
            QStringLiteral("SelectionIdent.LastBetType = lbtLay")}));
    ident.SetIdentKind(ikFromVar);
    EXPECT_EQ(WithPrefix(prefix, PropertyLines(condition)),
        QStringList({QStringLiteral("SelectionIdent.IdentKind = ikFromVar"),
            QStringLiteral("SelectionIdent.VarName = 'pick'")}));

    // Copies carry every published value but not the run-time name.
    TSelectionIdent copy;
    // A copy is wider than the file: Pos and SortDesc come along although the variable kind would
    // not store them. The owner is not copied either.
    copy.Assign(ident);
    EXPECT_EQ(copy.VarName(), QStringLiteral("pick"));
    EXPECT_EQ(copy.Pos(), 2);
    EXPECT_TRUE(copy.SortDesc());
    EXPECT_EQ(copy.RuntimeName(), QString());
    EXPECT_EQ(copy.OwnerComp(), nullptr);
}

TEST(RuleIdentFiles, OffsetsStoreTheirAbsoluteValueAndOldTicksStillRead)
{
    RegisterIdentTestClasses();
    TIdentTestCondition condition;
    condition.Price()->SetPriceKind(pkBackPrice);
    condition.Price()->Offset()->SetSign(osMinus);
    // The setter is given -2, yet the file holds 2 with the direction in Sign alone. Otherwise the
    // two minuses could be read as cancelling out.
    condition.Price()->Offset()->SetValue(-2);
    const QStringList lines = PropertyLines(condition);
    EXPECT_EQ(WithPrefix(QStringLiteral("Price."), lines),
        QStringList({QStringLiteral("Price.PriceKind = pkBackPrice"),
            QStringLiteral("Price.Offset.Kind = okTicks"), QStringLiteral("Price.Offset.Sign = osMinus"),
            QStringLiteral("Price.Offset.Value = 2.000000000000000000")}));
    // An untouched market identifier writes nothing, while the two below write their kind even at
    // its default.
    EXPECT_EQ(WithPrefix(QStringLiteral("MarketIdent."), lines), QStringList());
    EXPECT_EQ(WithPrefix(QStringLiteral("VolumePrice."), lines),
        QStringList({QStringLiteral("VolumePrice.PriceKind = pk3AnyOdds")}));
    EXPECT_EQ(WithPrefix(QStringLiteral("PriceTime."), lines),
        QStringList({QStringLiteral("PriceTime.TimeKind = tk2Now")}));

    // An older layout kept ticks as one signed number. -3 is read as kind ticks, sign minus, value
    // 3.
    const QByteArray old = "object TIdentTestCondition\r\n"
                           "  Price.PriceKind = pkLayPrice\r\n"
                           "  Price.TicksOffset = -3\r\n"
                           "  VolumeOffset.Value = 4.500000000000000000\r\n"
                           "end\r\n";
    TIdentTestCondition read;
    ReadObjectText(old, read);
    EXPECT_EQ(read.Price()->Offset()->Kind(), okTicks);
    EXPECT_EQ(read.Price()->Offset()->Sign(), osMinus);
    EXPECT_EQ(read.Price()->Offset()->Value(), 3);
    EXPECT_EQ(read.VolumeOffset()->Value(), 4.5);
    // The old name is only read. Writing the object again uses the newer offset lines.
    EXPECT_FALSE(PropertyLines(read).join(QLatin1Char('\n')).contains(QLatin1String("TicksOffset")));
}

// Gives each identifier values other than its defaults, writes the action, reads it into a new one
// and compares the two. A property left at its default could be lost in the file without the
// comparison noticing.
TEST(RuleIdentFiles, EveryIdentifierReadsBackAsWritten)
{
    RegisterIdentTestClasses();
    TIdentTestAction action;
    action.SelectionIdent()->SetIdentKind(ikByPosVol);
    action.SelectionIdent()->SetPos(3);
    action.SelectionIdent()->SetVolSortAsc(true);
    action.Price()->SetPriceKind2(TPriceKind2::pkULBOdds);
    action.Price()->SetBetClarifier(bcMinOdds);
    action.Price()->Offset()->SetKind(okPercent);
    action.Price()->Offset()->SetValue(1.5);
    action.Stake()->SetStakeType(stSelExpr);
    action.Stake()->SetSelExpr(QStringLiteral("BO1 * 2"));
    action.Amount()->SetMarketAmount(maPercOfBank);
    action.Amount()->SetValue(12.5);
    action.Sorting()->SetSortBy(sbFarActualSP);
    action.Sorting()->SetSortOrder(soDesc);
    action.ScoreOffset()->SetValue(2);
    action.ScoreOffset()->SetSign(osMinus);
    const QByteArray text = ObjectToText(action);
    EXPECT_TRUE(text.contains("Sorting.SortBy = sbFarActualSP\r\n"));
    EXPECT_TRUE(text.contains("Price.PriceKind2 = pkULBOdds\r\n"));
    // The liability switch is at its default of false and is therefore left out.
    EXPECT_FALSE(text.contains("StakeIsLiability"));
    TIdentTestAction read;
    ReadObjectText(text, read);
    EXPECT_TRUE(ComponentsEqual(read, action));
    EXPECT_EQ(read.Sorting()->SortBy(), sbFarActualSP);
    EXPECT_EQ(read.Price()->Offset()->Value(), 1.5);
    EXPECT_EQ(read.Stake()->SelExpr(), QStringLiteral("BO1 * 2"));

    // Assign copies the same values, owned sub-objects by value.
    TIdentTestAction assigned;
    assigned.Price()->Assign(*action.Price());
    assigned.Stake()->Assign(*action.Stake());
    assigned.Amount()->Assign(*action.Amount());
    assigned.Sorting()->Assign(*action.Sorting());
    assigned.ScoreOffset()->Assign(*action.ScoreOffset());
    assigned.SelectionIdent()->Assign(*action.SelectionIdent());
    EXPECT_TRUE(ComponentsEqual(assigned, action));
    // Each price keeps its own offset object. If Assign shared the pointer, changing one action
    // would change the other.
    EXPECT_NE(assigned.Price()->Offset(), action.Price()->Offset());
    // Assigning between unrelated identifier types is an error that names the source type first
    // and the target second.
    EXPECT_EQ(ErrorOf([&] { assigned.Stake()->Assign(*action.Price()); }),
        QString::fromUtf16(SCannotAssign).arg(QStringLiteral("TPriceIdent2"), QStringLiteral("TStakeIdent")));
}

} // namespace
