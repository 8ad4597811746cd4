#include <ui/trading/adv_green_up.h>

#include <gtest/gtest.h>

#include <limits>

namespace {

TAdvGreenUpInput Position(double win, double lose, double back, double lay)
{
    TAdvGreenUpInput input;
    input.WinPL = win;
    input.LosePL = lose;
    input.BestBack = back;
    input.BestLay = lay;
    return input;
}

struct TSplitCase {
    const char* Name;
    double Win, Lose, Back, Lay;
    int Ratio;
    TBidType Side;
    double Price, Stake, NewWin, NewLose;
};

class AdvGreenUpSplit : public ::testing::TestWithParam<TSplitCase> {};

TEST_P(AdvGreenUpSplit, GivesTheBetAndTheOutcomes)
{
    const auto& c = GetParam();
    const auto bet = CalcAdvGreenUpBet(Position(c.Win, c.Lose, c.Back, c.Lay), c.Ratio);
    ASSERT_TRUE(bet.has_value());
    EXPECT_EQ(bet->Side, c.Side);
    EXPECT_DOUBLE_EQ(bet->Price, c.Price);
    EXPECT_DOUBLE_EQ(bet->Stake, c.Stake);
    EXPECT_DOUBLE_EQ(bet->NewWinPL, c.NewWin);
    EXPECT_DOUBLE_EQ(bet->NewLosePL, c.NewLose);
}

INSTANTIATE_TEST_SUITE_P(Cases, AdvGreenUpSplit,
    ::testing::Values(
        // An even split of a winning position lays at the best lay price.
        TSplitCase{"LayEven", 10, -5, 1.98, 2.0, 50, btLay, 2.0, 7.50, 2.50, 2.50},
        // A quarter to the win: 8.75 exactly, no rounding.
        TSplitCase{"LayQuarter", 10, -5, 1.98, 2.0, 25, btLay, 2.0, 8.75, 1.25, 3.75},
        // 3.333.. is not whole cents: a back rounds up.
        TSplitCase{"BackRoundsUp", -4, 6, 3.0, 3.05, 50, btBack, 3.0, 3.34, 2.68, 2.66},
        // 10 / 3 on a lay rounds down.
        TSplitCase{"LayRoundsDown", 10, 0, 3.95, 4.0, 50, btLay, 4.0, 2.50, 2.50, 2.50},
        TSplitCase{"LayRoundsDownInexact", 10, 0, 3.9, 4.1, 50, btLay, 4.1, 2.43, 2.47, 2.43},
        // Everything on the lose outcome, then everything on the win outcome.
        TSplitCase{"AllToLose", 10, -5, 1.98, 2.0, 0, btLay, 2.0, 10.00, 0.00, 5.00},
        TSplitCase{"AllToWin", 10, -5, 1.98, 2.0, 100, btLay, 2.0, 5.00, 5.00, 0.00},
        // Both outcomes positive, 75% on the win: less wanted there lays,
        // more backs.
        TSplitCase{"BothUpLays", 6, 2, 1.98, 2.0, 50, btLay, 2.0, 2.00, 4.00, 4.00},
        TSplitCase{"BothUpBacks", 6, 2, 2.0, 2.02, 80, btBack, 2.0, 0.40, 6.40, 1.60},
        // Both negative, 75% of the loss on the win: the other way round.
        TSplitCase{"BothDownBacks", -6, -2, 2.0, 2.02, 50, btBack, 2.0, 2.00, -4.00, -4.00},
        TSplitCase{"BothDownLays", -6, -2, 1.98, 2.0, 80, btLay, 2.0, 0.40, -6.40, -1.60}),
    [](const auto& testInfo) { return std::string(testInfo.param.Name); });

TEST(AdvGreenUp, NothingAtStakeOrNoPriceGivesNoBet)
{
    EXPECT_FALSE(CalcAdvGreenUpBet(Position(0, 0, 2.0, 2.02), 50));
    // No prices at all: neither rule can find one.
    EXPECT_FALSE(CalcAdvGreenUpBet(Position(10, -5, 0, 0), 50));
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(CalcAdvGreenUpBet(Position(nan, -5, 2.0, 2.02), 50));
    EXPECT_FALSE(CalcAdvGreenUpBet(Position(inf, -5, 2.0, 2.02), 50));
    EXPECT_FALSE(CalcAdvGreenUpBet(Position(10, -5, 2.0, 2.02), 101));
}

TEST(AdvGreenUp, PriceRules)
{
    // The best possible price: a lay one tick above the best back.
    auto input = Position(10, -5, 2.0, 2.1);
    input.PriceKind = gpTheBestPossible;
    auto bet = CalcAdvGreenUpBet(input, 50);
    ASSERT_TRUE(bet);
    EXPECT_DOUBLE_EQ(bet->Price, 2.02);
    // Without a back price the lay falls back to the best lay.
    bet = CalcAdvGreenUpBet(Position(10, -5, 0, 2.1), 50);
    ASSERT_TRUE(bet);
    EXPECT_DOUBLE_EQ(bet->Price, 2.1);

    // A fixed price replaces the market's while it is no worse.
    input = Position(10, -5, 1.9, 2.0);
    input.FixedPrice = 1.5;
    bet = CalcAdvGreenUpBet(input, 50);
    ASSERT_TRUE(bet);
    EXPECT_DOUBLE_EQ(bet->Price, 1.5);
    EXPECT_DOUBLE_EQ(bet->Stake, 10.00);
    EXPECT_DOUBLE_EQ(bet->NewWinPL, 5.00);
    EXPECT_DOUBLE_EQ(bet->NewLosePL, 5.00);
    input.FixedPrice = 2.02;
    EXPECT_FALSE(CalcAdvGreenUpBet(input, 50));
    // A back may not be fixed below the best back.
    input = Position(-4, 6, 3.0, 3.05);
    input.FixedPrice = 2.9;
    EXPECT_FALSE(CalcAdvGreenUpBet(input, 50));
    input.FixedPrice = 3.5;
    bet = CalcAdvGreenUpBet(input, 50);
    ASSERT_TRUE(bet);
    EXPECT_DOUBLE_EQ(bet->Price, 3.5);
}

TEST(AdvGreenUp, EachWaySplitsTheWinAndPlaceParts)
{
    auto input = Position(12, -2, 2.9, 3.0);
    input.PlacePL = 1;
    input.EachWayDivisor = 2;
    // Place price (3 - 1) / 2 + 1 = 2; stake 700 / 250 = 2.80 each part.
    auto bet = CalcAdvGreenUpBet(input, 50);
    ASSERT_TRUE(bet);
    EXPECT_EQ(bet->Side, btLay);
    EXPECT_DOUBLE_EQ(bet->Price, 3.0);
    EXPECT_DOUBLE_EQ(bet->Stake, 2.80);
    EXPECT_DOUBLE_EQ(bet->NewWinPL, 3.60);
    EXPECT_DOUBLE_EQ(bet->NewPlacePL, 1.00);
    EXPECT_DOUBLE_EQ(bet->NewLosePL, 3.60);

    input = Position(-4, 6, 3.0, 3.05);
    input.PlacePL = 2;
    input.EachWayDivisor = 4;
    // q = 1.5; S = 500 / ((3 + 1.5 - 2) * 50 + 100) = 2.222.. -> back 2.23.
    bet = CalcAdvGreenUpBet(input, 50);
    ASSERT_TRUE(bet);
    EXPECT_EQ(bet->Side, btBack);
    EXPECT_DOUBLE_EQ(bet->Stake, 2.23);
    EXPECT_DOUBLE_EQ(bet->NewWinPL, 1.58);  // -4 + 4.46 + 1.115 = 1.575
    EXPECT_DOUBLE_EQ(bet->NewPlacePL, 0.89); // 2 - 2.23 + 1.115 = 0.885
    EXPECT_DOUBLE_EQ(bet->NewLosePL, 1.54);

    // A fixed price is for plain markets only.
    input.FixedPrice = 5.0;
    bet = CalcAdvGreenUpBet(input, 50);
    ASSERT_TRUE(bet);
    EXPECT_DOUBLE_EQ(bet->Price, 3.0);
}

TEST(AdvGreenUp, NetOfCommissionTakesOnlyFromProfits)
{
    auto input = Position(10, -5, 1.98, 2.0);
    input.NetPL = true;
    input.CommissionPercent = 4;
    auto bet = CalcAdvGreenUpBet(input, 50);
    ASSERT_TRUE(bet);
    EXPECT_DOUBLE_EQ(bet->Stake, 7.50);
    EXPECT_DOUBLE_EQ(bet->NewWinPL, 2.40);
    EXPECT_DOUBLE_EQ(bet->NewLosePL, 2.40);
    // With a discount, and a loss left as it is.
    input.WinPL = -6;
    input.LosePL = -2;
    input.BestBack = 2.0;
    input.DiscountPercent = 50;
    bet = CalcAdvGreenUpBet(input, 50);
    ASSERT_TRUE(bet);
    EXPECT_DOUBLE_EQ(bet->NewWinPL, -4.00);
    input.WinPL = 10;
    input.LosePL = -5;
    bet = CalcAdvGreenUpBet(input, 50);
    ASSERT_TRUE(bet);
    EXPECT_DOUBLE_EQ(bet->NewWinPL, 2.45);
}

TEST(AdvGreenUp, PresetRatios)
{
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ(AdvGreenUpRowRatio(row, 5), row * 25);
}

TEST(AdvGreenUp, WindowDropsDownOrFlipsToStayOnTheWorkArea)
{
    const QRect area(0, 0, 1000, 800);
    const QSize size(305, 345);
    EXPECT_EQ(AdvGreenUpWindowPos({100, 100}, size, area), QPoint(100, 100));
    // Exactly reaching the edges still fits.
    EXPECT_EQ(AdvGreenUpWindowPos({695, 455}, size, area), QPoint(695, 455));
    EXPECT_EQ(AdvGreenUpWindowPos({696, 100}, size, area), QPoint(391, 100));
    EXPECT_EQ(AdvGreenUpWindowPos({100, 456}, size, area), QPoint(100, 111));
    EXPECT_EQ(AdvGreenUpWindowPos({990, 790}, size, area), QPoint(685, 445));
    // A second screen to the right: its own work area counts.
    EXPECT_EQ(AdvGreenUpWindowPos({1100, 100}, size, QRect(1000, 0, 1000, 800)), QPoint(1100, 100));
}

} // namespace
