/*
 * Checks the stake calculators that spread one bet over several selections so that the result is
 * the same whichever of them wins. Each calculator takes a list of prices, fills in the stakes in
 * place and returns true; it returns false for an empty list and raises an Exception when the
 * prices or the market do not suit it. Fixed examples pin the numbers, while the broader tests
 * recompute the profit per winner with BackResult and LayResult. The sum of 1/price, called the
 * book value, decides which calculations are possible.
 */
#include <market/dutching.h>

#include <model/exception.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace Dutching;

namespace {

// Every stake starts at -1, a value the calculations tested here do not produce, so a stake that
// was never written can be recognised afterwards.
TBetData Bets(std::initializer_list<double> prices)
{
    TBetData bets;
    for (double price : prices)
        bets.push_back({price, -1});
    return bets;
}

QString ErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Exception& error) {
        return error.Message();
    }
    return QStringLiteral("<none>");
}

// Profit of the whole dutch when selection `winner` wins.
double BackResult(const TBetData& bets, size_t winner)
{
    // With prices 2 and 4 and stakes 20 and 10, winner 0 gives 20 - 10 = 10 and winner 1 gives 30
    // - 20 = 10.
    double result = 0;
    for (size_t i = 0; i < bets.size(); ++i)
        result += i == winner ? (bets[i].Odds - 1) * bets[i].Stake : -bets[i].Stake;
    return result;
}

// The layer takes the other side of each bet, so the result is the backer's with the sign turned.
double LayResult(const TBetData& bets, size_t winner)
{
    return -BackResult(bets, winner);
}

} // namespace

TEST(DutchingTest, BookValue)
{
    // A marker value: for an empty list the function must return false and leave the output
    // argument alone.
    double book = -1;
    EXPECT_FALSE(CalcBookValue({}, book));
    EXPECT_EQ(book, -1);
    // 1/2 + 1/4 = 0.75. The value is a fraction here, while the error messages show it as a
    // percentage.
    ASSERT_TRUE(CalcBookValue(Bets({2, 4}), book));
    EXPECT_DOUBLE_EQ(book, 0.75);
}

TEST(DutchingTest, WorkedValues)
{
    TBetData byStake = Bets({2, 4});
    // The total of 30 is shared in proportion to 1/price: 30 * 0.5 / 0.75 = 20 and 30 * 0.25 /
    // 0.75 = 10. Either winner then returns 40.
    ASSERT_TRUE(CalcBackDutchingByStake(byStake, 1, 30));
    EXPECT_NEAR(byStake[0].Stake, 20, 1e-12);
    EXPECT_NEAR(byStake[1].Stake, 10, 1e-12);

    TBetData byProfit = Bets({3, 4});
    // Stakes 8 and 6 give 2 * 8 - 6 = 10 if the first wins and 3 * 6 - 8 = 10 if the second does.
    ASSERT_TRUE(CalcBackDutchingByProfit(byProfit, 1, 10));
    EXPECT_NEAR(byProfit[0].Stake, 8, 1e-9);
    EXPECT_NEAR(byProfit[1].Stake, 6, 1e-9);
}

TEST(DutchingTest, EveryWinningOutcomeIsTheSame)
{
    // The book value is about 0.888. It has to stay below 1 for the back calculations.
    const TBetData prices = Bets({2.5, 4.4, 7.2, 12, 26});

    TBetData backStake = prices;
    ASSERT_TRUE(CalcBackDutchingByStake(backStake, 1, 100));
    double total = 0;
    for (const auto& item : backStake)
        total += item.Stake;
    EXPECT_NEAR(total, 100, 1e-9);
    // The total staked is the same whoever wins, so equal returns (odds times stake) mean equal
    // profits.
    for (size_t i = 1; i < backStake.size(); ++i)
        EXPECT_NEAR(backStake[i].Odds * backStake[i].Stake, backStake[0].Odds * backStake[0].Stake, 1e-9);

    // The book value is about 1.206, above the 100% needed when the lay check is on.
    const TBetData overround = Bets({1.8, 2.5, 4.0});
    TBetData layStake = overround;
    ASSERT_TRUE(CalcLayDutchingByStake(layStake, 1, true, 50));
    for (size_t i = 1; i < layStake.size(); ++i)
        EXPECT_NEAR(LayResult(layStake, i), LayResult(layStake, 0), 1e-9);

    // Laying a whole overround book wins the target whoever wins; laying
    // part of a book (check off) costs it.
    TBetData layProfit = overround;
    // Let R be the equal payout for any winner. The stakes add up to R * book, so the result is R
    // * (book - 1). Here 10 / 0.206 gives R of about 48.6; for the part book below, 0.627 - 1 is
    // negative, so positive stakes can only give -10, with R of about 26.8.
    ASSERT_TRUE(CalcLayDutchingByProfit(layProfit, 1, true, 10));
    for (size_t i = 0; i < layProfit.size(); ++i) {
        EXPECT_GT(layProfit[i].Stake, 0);
        EXPECT_NEAR(LayResult(layProfit, i), 10, 1e-9);
    }
    TBetData layPart = Bets({2.5, 4.4});
    ASSERT_TRUE(CalcLayDutchingByProfit(layPart, 1, false, 10));
    for (size_t i = 0; i < layPart.size(); ++i) {
        EXPECT_GT(layPart[i].Stake, 0);
        EXPECT_NEAR(LayResult(layPart, i), -10, 1e-9);
    }

    TBetData backProfit = prices;
    ASSERT_TRUE(CalcBackDutchingByProfit(backProfit, 1, 25));
    for (size_t i = 0; i < backProfit.size(); ++i)
        EXPECT_NEAR(BackResult(backProfit, i), 25, 1e-9);
}

TEST(DutchingTest, ChecksRaiseBeforeAnyStakeIsWritten)
{
    struct Case {
        const char* name;
        std::function<bool(TBetData&)> call;
        std::initializer_list<double> prices;
        const char* message;
    };
    // 1/1.8 + 1/2.1 is 1.032, hence 103.2%, and exactly 100% is refused too. The second argument
    // scales the limit: 2 gives 200%. Prices 1.1 and 1.1 make a book of about 182%, yet the place
    // market message is expected. At a book of exactly 1 the lay result is 0 for any stakes, so no
    // stakes can reach 10.
    const Case cases[] = {
        {"back over 100%", [](TBetData& b) { return CalcBackDutchingByStake(b, 1, 10); }, {1.8, 2.1},
         "Book value of 103.2% is greater than (or equal to) 100%."},
        {"back by profit over 100%", [](TBetData& b) { return CalcBackDutchingByProfit(b, 1, 10); },
         {1.8, 2.1}, "Book value of 103.2% is greater than (or equal to) 100%."},
        {"back book exactly 100%", [](TBetData& b) { return CalcBackDutchingByStake(b, 1, 10); }, {2, 2},
         "Book value of 100% is greater than (or equal to) 100%."},
        {"lay under 200% in a place market",
         [](TBetData& b) { return CalcLayDutchingByStake(b, 2, true, 10); }, {2, 4},
         "Book value of 75% is less than (or equal to) 200%."},
        {"lay by profit, place market", [](TBetData& b) { return CalcLayDutchingByProfit(b, 3, true, 10); },
         {2, 4}, "Place markets are not supported by this Dutching type."},
        {"back by profit, place market first", [](TBetData& b) { return CalcBackDutchingByProfit(b, 2, 10); },
         {1.1, 1.1}, "Place markets are not supported by this Dutching type."},
        {"lay by profit, book exactly 1, check off",
         [](TBetData& b) { return CalcLayDutchingByProfit(b, 1, false, 10); }, {2, 2},
         "Cannot calculate Dutching stakes for these prices (singular system)."},
        {"lay by profit, book exactly 1 of three, check off",
         [](TBetData& b) { return CalcLayDutchingByProfit(b, 1, false, 10); }, {3, 3, 3},
         "Cannot calculate Dutching stakes for these prices (singular system)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TBetData bets = Bets(c.prices);
        EXPECT_EQ(ErrorOf([&] { c.call(bets); }), QString::fromUtf8(c.message));
        // A caller that catches the error still has its list as it was, with no half-written
        // stakes.
        for (const auto& item : bets)
            EXPECT_EQ(item.Stake, -1);
    }
}

TEST(DutchingTest, LayBookCheckOffAllowsAPartialDutch)
{
    TBetData bets = Bets({2, 4});
    // The book is just 75%, and false turns the check off. The split is then the same as for
    // backing: 20 and 10 out of 30.
    ASSERT_TRUE(CalcLayDutchingByStake(bets, 1, false, 30));
    EXPECT_NEAR(bets[0].Stake, 20, 1e-12);
    EXPECT_NEAR(bets[1].Stake, 10, 1e-12);
}

TEST(DutchingTest, EmptyArraysReturnFalse)
{
    TBetData empty;
    EXPECT_FALSE(CalcBackDutchingByStake(empty, 1, 10));
    EXPECT_FALSE(CalcBackDutchingByProfit(empty, 1, 10));
    // The book check is on here, yet the answer is false and not an error, so emptiness has to be
    // tested before the book value.
    EXPECT_FALSE(CalcLayDutchingByStake(empty, 1, true, 10));
    EXPECT_FALSE(CalcLayDutchingByProfit(empty, 1, true, 10));
}
