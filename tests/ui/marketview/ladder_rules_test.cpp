/*
 * Pins the numbers and texts behind the ladder window by calling its free functions directly, with
 * no window or market. Plain results are compared as they come, while badge and age colours travel
 * back through reference arguments. The profit column tests each fill one input struct and change
 * it field by field between calls, so later expectations rest on the earlier assignments. An empty
 * result from that calculation means the column shows no bet at those odds.
 */
#include <ui/marketview/ladder_rules.h>

#include <model/betting_math.h>

#include <gtest/gtest.h>

#include <cmath>

TEST(LadderRules, RaceCardTextFollowsBothSettings)
{
    struct TCase {
        bool Cloth, Stall;
        const char* Expected;
    } cases[] = {{true, true, "7 (3)"}, {false, true, "(3)"}, {true, false, "7"}, {false, false, ""}};
    for (const TCase& c : cases)
        EXPECT_EQ(LadderRaceCardText(QStringLiteral("7"), QStringLiteral("3"), c.Cloth, c.Stall),
                  QLatin1String(c.Expected));
    // A missing cloth number drops out together with its space, even though its setting is on.
    EXPECT_EQ(LadderRaceCardText(QString(), QStringLiteral("3"), true, true), QStringLiteral("(3)"));
}

TEST(LadderRules, BadgesUpToThePositionCount)
{
    TColor fill = 0, digit = 0;
    ASSERT_TRUE(LadderFavBadgeColors(0, 9, fill, digit));
    EXPECT_EQ(fill, TColor(0x0000FF)); // red
    EXPECT_EQ(digit, TColor(0xFFFFFF));
    ASSERT_TRUE(LadderFavBadgeColors(1, 9, fill, digit));
    EXPECT_EQ(digit, TColor(0x000000)); // black on yellow
    ASSERT_TRUE(LadderFavBadgeColors(8, 9, fill, digit));
    EXPECT_EQ(fill, TColor(0x808000)); // teal
    EXPECT_EQ(digit, TColor(0xFFFFFF));
    // Positions count from zero: 8 is the last of 9, so 3 of 3 is already outside.
    EXPECT_FALSE(LadderFavBadgeColors(3, 3, fill, digit));
    EXPECT_FALSE(LadderFavBadgeColors(-1, 9, fill, digit));
}

TEST(LadderRules, ALadderRecentresOnlyOutsideTheMiddleHalf)
{
    // Rows showing 3.0 at the top quarter line and 2.5 at the bottom one.
    EXPECT_FALSE(LadderNeedsRecentre(2.7, 3.0, 2.5));
    EXPECT_TRUE(LadderNeedsRecentre(3.0, 3.0, 2.5));
    // 2.5005 lies 0.0005 inside the lower line and must still count as on it, so an exact
    // comparison would fail here.
    EXPECT_TRUE(LadderNeedsRecentre(2.5005, 3.0, 2.5));
    EXPECT_TRUE(LadderNeedsRecentre(4.0, 3.0, 2.5));
    // A price of 0 must not recentre the ladder, although it lies below both lines.
    EXPECT_FALSE(LadderNeedsRecentre(0, 3.0, 2.5));
}

TEST(LadderRules, TradedVolumesAreReadAgainWhenStale)
{
    struct TCase {
        double Matched, Total, Age;
        bool Expected;
    } cases[] = {
        {1011, 1000, 11, true},   // over 1 % more after 10 s
        {1010, 1000, 11, false},  // exactly 1 %
        {1011, 1000, 10, false},  // not yet 10 s
        {1000.01, 1000, 301, true}, // any growth after 300 s
        {1000.005, 1000, 301, false},
        {1000, 1000, 1000, false}, // nothing new matched
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TradedVolumeNeedsRefresh(c.Matched, c.Total, c.Age), c.Expected)
            << c.Matched << " " << c.Total << " " << c.Age;
}

TEST(LadderRules, ADraggedStopLossTakesItsStopPriceAlong)
{
    // The stop moves by as many ladder steps as the bet, not by the same amount: 3.0 to 3.1 is two
    // steps of 0.05, and two steps of 0.02 take 2.9 to 2.94.
    EXPECT_DOUBLE_EQ(MovedStopPrice(3.0, 3.1, 2.9), 2.94);
    EXPECT_DOUBLE_EQ(MovedStopPrice(3.1, 3.0, 2.94), 2.9);
    EXPECT_DOUBLE_EQ(MovedStopPrice(2.0, 2.0, 1.9), 1.9);
    // Kept on the ladder.
    EXPECT_DOUBLE_EQ(MovedStopPrice(2.0, 1.98, 1.01), 1.01);
    // Ten steps of 10 up from 990 would end at 1090, so the result stops at 1000.
    EXPECT_DOUBLE_EQ(MovedStopPrice(900, 1000, 990), 1000);
}

TEST(LadderRules, TheHedgedColumnShowsTheWorstOutcomeAfterTheHedge)
{
    TPLColumnInput input;
    input.Kind = plHedgedPL;
    input.Win = 10;
    input.Lose = -5;
    input.BestBack = 2.9;
    input.BestLay = 3.0;
    input.MinBetSize = 2;
    // Equal outcomes need a lay stake of (10 + 5) / odds: 7.5, 5 and 3 here, which leave 2.5, 0
    // and -2.
    for (double odds : {2.0, 3.0, 5.0}) {
        const auto bet = CalcPLColumnBet(input, odds);
        ASSERT_TRUE(bet) << odds;
        EXPECT_EQ(bet->Side, btLay);
        // Equal outcomes either way, to the penny the stake allows.
        const TBetPL pl = CalcBetPL(bet->Side, odds, bet->Stake);
        EXPECT_NEAR(bet->Amount, std::min(10 + pl.PLIfWin, -5 + pl.PLIfLose), 1e-9);
        EXPECT_NEAR(10 + pl.PLIfWin, -5 + pl.PLIfLose, 0.05);
    }
}

TEST(LadderRules, ASmallHedgeShowsOnlyWhileTheBookLeavesRoom)
{
    TPLColumnInput input;
    input.Kind = plHedgedPL;
    input.Win = 1;
    input.Lose = 0.5;
    input.MinBetSize = 2;
    input.BestBack = 2.9;
    input.BestLay = 3.0;
    // The gap of 0.5 at odds of 3 needs a stake of about 0.17, far below the minimum of 2.
    const auto priced = CalcPLColumnBet(input, 3.0);
    ASSERT_TRUE(priced);
    EXPECT_LT(priced->Stake, 2);
    input.BestBack = 0;
    input.BestLay = 0;
    EXPECT_FALSE(CalcPLColumnBet(input, 3.0));
}

TEST(LadderRules, TheSelectionColumnIsEmptyWithoutALoss)
{
    TPLColumnInput input;
    input.Kind = plSelectionPL;
    input.Win = 12;
    input.Lose = 0;
    input.MinBetSize = 2;
    EXPECT_FALSE(CalcPLColumnBet(input, 3.0));
    input.Lose = -4;
    const auto bet = CalcPLColumnBet(input, 3.0);
    ASSERT_TRUE(bet);
    EXPECT_EQ(bet->Side, btLay);
    // A lay of 4 wins back the loss of 4, and costs 4 * (3 - 1) = 8 if the runner wins.
    EXPECT_DOUBLE_EQ(bet->Stake, 4);
    EXPECT_DOUBLE_EQ(bet->Amount, 12 - 8);
    input.Kind = plNone;
    EXPECT_FALSE(CalcPLColumnBet(input, 3.0));
}

TEST(LadderRules, NetAmountsLoseCommissionOnGainsOnly)
{
    TPLColumnInput input;
    input.Kind = plSelectionPL;
    input.MinBetSize = 2;
    input.Commission = 5;
    input.Lose = -4;
    input.Win = 12;
    const double gross = CalcPLColumnBet(input, 3.0)->Amount;
    input.NetPL = true;
    EXPECT_NEAR(CalcPLColumnBet(input, 3.0)->Amount, gross * 0.95, 1e-9);
    input.Win = 2; // 2 - 8 = -6: no commission on a loss
    input.NetPL = false;
    const double loss = CalcPLColumnBet(input, 3.0)->Amount;
    input.NetPL = true;
    EXPECT_DOUBLE_EQ(CalcPLColumnBet(input, 3.0)->Amount, loss);
}

TEST(LadderRules, TheChartAgeTurnsRedPastTheInterval)
{
    TColor color = 0;
    EXPECT_EQ(LadderChartAgeText(20, 15, color), QStringLiteral("20s"));
    EXPECT_EQ(color, TColor(0x0000FF));
    EXPECT_EQ(LadderChartAgeText(10, 15, color), QStringLiteral("10s"));
    EXPECT_EQ(color, TColor(0x666666)); // grey dark enough to read on white
    EXPECT_TRUE(LadderChartAgeText(0, 15, color).isEmpty());
}
