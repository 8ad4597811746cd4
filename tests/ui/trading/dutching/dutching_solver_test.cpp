/*
 * Checks the dutching solver in three ways: against stakes worked by hand, against tables of valid
 * and invalid books, and against a separate linear solver. Input builds a request, the test fills
 * the amounts its type reads, and SolveDutching returns stakes with the Valid and Singular flags.
 * ReferenceBack writes the same back conditions as a matrix for GaussSolve, while BackProfitIfWins
 * turns rounded stakes back into a profit. A final random run puts many back books through the
 * four types, with tolerances derived from rounding stakes to cents.
 */
#include <ui/trading/dutching/dutching_solver.h>

#include <market/dutching.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

// The row count is given apart from the odds, so a test can dutch two runners of a three-runner
// market. That matters for lay books, whose validity depends on whether every runner is laid.
TDutchingInput Input(TBidType side, int type, const std::vector<double>& odds, int rowCount)
{
    TDutchingInput input;
    input.Side = side;
    input.Type = type;
    input.RowCount = rowCount;
    for (double o : odds)
        input.Rows.push_back({o, 0, 1});
    return input;
}

// Whole cents, as the exchange takes a stake.
bool InCents(double stake)
{
    // A stake in cents times 100 can miss the whole number by a tiny binary error, so the distance
    // is compared with a tolerance instead of zero.
    return std::abs(stake * 100 - std::round(stake * 100)) < 1e-6;
}

// Plain Gaussian elimination with partial pivoting: the reference the
// solver's determinants are checked against.
std::vector<double> GaussSolve(std::vector<std::vector<double>> a, std::vector<double> b)
{
    // Both arguments are copies that the elimination overwrites. The system must have a single
    // solution, since a zero pivot would be divided by.
    const std::size_t n = b.size();
    for (std::size_t col = 0; col < n; ++col) {
        std::size_t pivot = col;
        for (std::size_t r = col + 1; r < n; ++r)
            if (std::abs(a[r][col]) > std::abs(a[pivot][col]))
                pivot = r;
        // The right side is swapped together with its row; otherwise each equation would keep
        // another one's result.
        std::swap(a[col], a[pivot]);
        std::swap(b[col], b[pivot]);
        for (std::size_t r = col + 1; r < n; ++r) {
            // For 2 s1 - s2 = 10 and -s1 + 3 s2 = 10 the factor is -0.5, which leaves 2.5 s2 = 15,
            // so s2 = 6.
            const double f = a[r][col] / a[col][col];
            for (std::size_t c = col; c < n; ++c)
                a[r][c] -= f * a[col][c];
            b[r] -= f * b[col];
        }
    }
    std::vector<double> x(n);
    // Back substitution runs from the last unknown up. The test comes before the decrement, so the
    // unsigned index ends at 0 without wrapping into the body. In the example above s1 = (10 + 6)
    // / 2 = 8.
    for (std::size_t i = n; i-- > 0;) {
        double sum = b[i];
        for (std::size_t c = i + 1; c < n; ++c)
            sum -= a[i][c] * x[c];
        x[i] = sum / a[i][i];
    }
    return x;
}

// The unrounded stakes of a back system by the reference.
std::vector<double> ReferenceBack(const TDutchingInput& input, const std::vector<double>& ratios)
{
    // Row i says what is earned if runner i wins: its odds less one times its own stake, minus the
    // other stakes. Type 3 has one more unknown X, with profit i equal to ratio i times X, and one
    // more equation that fixes the total stake. Type 1 has no such equation here and would give
    // only zeros. The ratios are read for type 3 alone, so other callers may pass an empty list.
    const std::size_t n = input.Rows.size();
    const bool withRatios = input.Type == 3;
    const std::size_t size = withRatios ? n + 1 : n;
    std::vector<std::vector<double>> a(size, std::vector<double>(size, 0));
    std::vector<double> b(size, 0);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j)
            a[i][j] = i == j ? input.Rows[i].Odds - 1 : -1;
        if (withRatios)
            a[i][n] = -ratios[i];
        b[i] = input.Type == 0 ? input.RequiredProfit : input.Type == 2 ? input.Rows[i].Amount : 0;
    }
    if (withRatios) {
        for (std::size_t j = 0; j < n; ++j)
            a[n][j] = 1;
        b[n] = input.VarProfStakeAvail;
    }
    std::vector<double> x = GaussSolve(a, b);
    // Drops X, so that the caller gets one value per row.
    x.resize(n);
    return x;
}

// Net result with runner i as the single winner: its winnings less the stakes lost on the other
// runners.
double BackProfitIfWins(const TDutchingInput& input, const std::vector<double>& stakes, std::size_t i)
{
    double others = 0;
    for (std::size_t j = 0; j < stakes.size(); ++j)
        if (j != i)
            others += stakes[j];
    return (input.Rows[i].Odds - 1) * stakes[i] - others;
}

} // namespace

TEST(DutchingSolver, WorkedCases)
{
    struct TCase {
        std::string Name;
        TBidType Side;
        int Type;
        std::vector<double> Odds;
        int RowCount;
        double Amount;
        std::vector<double> Expected;
    };
    const std::vector<TCase> cases = {
        // 2 s1 - s2 = 10, -s1 + 3 s2 = 10: D = 5, s1 = 40 / 5, s2 = 30 / 5.
        {"back required profit", btBack, 0, {3.0, 4.0}, 3, 10, {8, 6}},
        // 100 in proportion 1/2 : 1/4.
        {"back stake available", btBack, 1, {2.0, 4.0}, 2, 100, {66.67, 33.33}},
        // 10 in proportion 1/2 : 1/4.
        {"lay required profit", btLay, 0, {2.0, 4.0}, 3, 10, {6.67, 3.33}},
        // -s1 + s2 = -30, s1 - 3 s2 = -30.
        {"lay max liability", btLay, 1, {2.0, 4.0}, 3, 30, {60, 30}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TDutchingInput input = Input(c.Side, c.Type, c.Odds, c.RowCount);
        // The amount goes only into the field that the type reads, and the other stays 0. For the
        // lay liability case the 30 therefore travels in StakeAvailable.
        input.RequiredProfit = c.Type == 0 ? c.Amount : 0;
        input.StakeAvailable = c.Type == 1 ? c.Amount : 0;
        const TDutchingResult result = SolveDutching(input);
        EXPECT_TRUE(result.Valid);
        EXPECT_FALSE(result.Singular);
        // Ends the test on a wrong size, because the loop below indexes both lists.
        ASSERT_EQ(result.Stakes.size(), c.Expected.size());
        for (std::size_t i = 0; i < c.Expected.size(); ++i) {
            EXPECT_DOUBLE_EQ(result.Stakes[i], c.Expected[i]) << i;
            EXPECT_TRUE(InCents(result.Stakes[i]));
        }
    }
}

// The book is 1/3 + 1/4 = 0.58333 and the stakes are 8 and 6, so the profits are 2 * 8 - 6 = 10
// and 3 * 6 - 8 = 10. No cents are lost to rounding here, which is why the profits can be compared
// exactly.
TEST(DutchingSolver, BackRequiredProfitReturnsTheProfitOnEitherWinner)
{
    TDutchingInput input = Input(btBack, 0, {3.0, 4.0}, 2);
    input.RequiredProfit = 10;
    const TDutchingResult result = SolveDutching(input);
    EXPECT_NEAR(result.BookValue, 0.58333, 1e-5);
    EXPECT_DOUBLE_EQ(BackProfitIfWins(input, result.Stakes, 0), 10);
    EXPECT_DOUBLE_EQ(BackProfitIfWins(input, result.Stakes, 1), 10);
}

TEST(DutchingSolver, RatiosTypes)
{
    // Back, ratios 1 : 2 over 3.0 / 4.0 with 100 to stake: the reference
    // gives the unrounded stakes; profits follow the ratios.
    TDutchingInput back = Input(btBack, 3, {3.0, 4.0}, 2);
    // With X = 50 both stakes are 50: the first winner earns 2 * 50 - 50 = 50 and the second 3 *
    // 50 - 50 = 100, which is the 1 : 2 asked for.
    back.Rows[0].Ratio = 1;
    back.Rows[1].Ratio = 2;
    back.VarProfStakeAvail = 100;
    TDutchingResult result = SolveDutching(back);
    ASSERT_TRUE(result.Valid);
    std::vector<double> reference = ReferenceBack(back, {1, 2});
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_NEAR(result.Stakes[i], reference[i], 0.005);
    EXPECT_NEAR(result.Stakes[0] + result.Stakes[1], 100, 0.01);
    EXPECT_NEAR(BackProfitIfWins(back, result.Stakes, 1) / BackProfitIfWins(back, result.Stakes, 0),
        2, 0.01);

    // Automatic ratios are 100 / odds on the back side.
    back.AutoRatio = true;
    // The rows still hold 1 and 2, so the values checked next show that the automatic ratios take
    // their place.
    result = SolveDutching(back);
    ASSERT_EQ(result.Ratios.size(), 2u);
    EXPECT_NEAR(result.Ratios[0], 100.0 / 3, 1e-9);
    EXPECT_NEAR(result.Ratios[1], 25, 1e-9);
    reference = ReferenceBack(back, result.Ratios);
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_NEAR(result.Stakes[i], reference[i], 0.005);

    // All-zero ratios count as 1 each: equal profits, as stake available.
    back.AutoRatio = false;
    // 0.0005 is small enough to count as zero, so both ratios are replaced. Equal profits from 100
    // then mean stakes in proportion 1/3 : 1/4, about 57.14 and 42.86.
    back.Rows[0].Ratio = 0;
    back.Rows[1].Ratio = 0.0005;
    result = SolveDutching(back);
    EXPECT_EQ(result.Ratios, (std::vector<double> {1, 1}));
    TDutchingInput byStake = Input(btBack, 1, {3.0, 4.0}, 2);
    byStake.StakeAvailable = 100;
    EXPECT_EQ(result.Stakes, SolveDutching(byStake).Stakes);

    // Lay, automatic ratios are the odds: losses (1 - o) s_i + others = -o_i X
    // in proportion to the odds, total stake V.
    TDutchingInput lay = Input(btLay, 3, {2.0, 4.0}, 3);
    lay.AutoRatio = true;
    lay.VarProfStakeAvail = 30;
    result = SolveDutching(lay);
    ASSERT_TRUE(result.Valid);
    EXPECT_EQ(result.Ratios, (std::vector<double> {2, 4}));
    // -s1 + s2 + 2X = 0, s1 - 3 s2 + 4X = 0, s1 + s2 = 30: 3 s1 = 5 s2.
    EXPECT_DOUBLE_EQ(result.Stakes[0], 18.75);
    // X is 3.75 here: the first winner costs 18.75 - 11.25 = 7.5 and the second 3 * 11.25 - 18.75
    // = 15, in proportion 2 : 4.
    EXPECT_DOUBLE_EQ(result.Stakes[1], 11.25);
}

// Without rows the stake list is empty, while an invalid book still gets one zero per row, so the
// stakes keep matching the rows by index.
TEST(DutchingSolver, NoStakesWithoutARowOrAValidBook)
{
    TDutchingInput none = Input(btBack, 0, {}, 3);
    none.RequiredProfit = 10;
    EXPECT_TRUE(SolveDutching(none).Stakes.empty());

    // 1/2 + 1/2 + 1/3 is above 100%: no back dutch.
    TDutchingInput over = Input(btBack, 0, {2.0, 2.0, 3.0}, 3);
    over.RequiredProfit = 10;
    const TDutchingResult result = SolveDutching(over);
    EXPECT_FALSE(result.Valid);
    EXPECT_EQ(result.Stakes, (std::vector<double> {0, 0, 0}));

    // Every runner laid at a book of exactly 100%.
    TDutchingInput lay = Input(btLay, 1, {2.0, 2.0}, 2);
    lay.StakeAvailable = 30;
    EXPECT_FALSE(SolveDutching(lay).Valid);
    EXPECT_EQ(SolveDutching(lay).Stakes, (std::vector<double> {0, 0}));
}

TEST(DutchingSolver, BookValidity)
{
    // side, book, checked, rows, winners, valid
    struct TCase {
        TBidType Side;
        double Book;
        int Checked, Rows, Winners;
        bool Valid;
    };
    // A back book is valid below the number of winners and fails once it equals it. A lay of every
    // runner is the reverse and needs a book above that number, but with runners left out a book
    // of 0.5 passes. A lay with nothing checked is invalid.
    const TCase cases[] = {
        {btBack, 0.99, 2, 5, 1, true},
        {btBack, 1.0, 2, 5, 1, false},
        {btBack, 2.0, 4, 8, 3, true},
        {btBack, 3.0, 4, 8, 3, false},
        {btLay, 0.5, 1, 3, 1, true},
        {btLay, 1.0, 2, 2, 1, false},
        {btLay, 1.01, 2, 2, 1, true},
        {btLay, 2.5, 6, 6, 3, false},
        {btLay, 3.5, 6, 6, 3, true},
        {btLay, 0, 0, 3, 1, false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(DutchingBookValid(c.Side, c.Book, c.Checked, c.Rows, c.Winners), c.Valid)
            << c.Side << " " << c.Book << " " << c.Checked << "/" << c.Rows << " W" << c.Winners;
}

TEST(DutchingSolver, NegativeVariableProfitStakeBecomesZero)
{
    // A loss of 20 asked on the favourite but a profit of 100 on the
    // outsider: the favourite's stake comes out at -10.
    TDutchingInput input = Input(btBack, 2, {2.0, 10.0}, 2);
    // The equations are s1 - s2 = -20 and -s1 + 9 s2 = 100, so s2 = 10 and s1 = -10. The negative
    // stake is cut to 0 and the other is kept at 10, not solved again for the runner that dropped
    // out.
    input.Rows[0].Amount = -20;
    input.Rows[1].Amount = 100;
    const std::vector<double> reference = ReferenceBack(input, {});
    ASSERT_LT(reference[0], 0);
    const TDutchingResult result = SolveDutching(input);
    EXPECT_DOUBLE_EQ(result.Stakes[0], 0);
    EXPECT_NEAR(result.Stakes[1], reference[1], 0.005);
}

TEST(DutchingSolver, SingularLaySystemGivesNoStakes)
{
    // Two of three runners at 2.0: the book is exactly 1 and the lay system
    // has no solution; the stakes would be infinite.
    for (int type : {1, 2}) {
        SCOPED_TRACE(type);
        // With liability 30 the equations read -s1 + s2 = -30 and s1 - s2 = -30, which contradict
        // each other. Valid stays true because the third runner is not laid; Singular is the flag
        // that tells the caller why the stakes are zero.
        TDutchingInput input = Input(btLay, type, {2.0, 2.0}, 3);
        input.StakeAvailable = 30;
        input.Rows[0].Amount = -10;
        input.Rows[1].Amount = -10;
        const TDutchingResult result = SolveDutching(input);
        EXPECT_TRUE(result.Valid);
        EXPECT_TRUE(result.Singular);
        EXPECT_EQ(result.Stakes, (std::vector<double> {0, 0}));
    }
    // Three of four at 3.0: the book is 1 only up to rounding.
    TDutchingInput thirds = Input(btLay, 1, {3.0, 3.0, 3.0}, 4);
    // Each equation is -2 times its own stake plus the other two equals -30. Added up they give 0
    // = -90, so no stakes can meet them.
    thirds.StakeAvailable = 30;
    EXPECT_TRUE(SolveDutching(thirds).Singular);
    EXPECT_EQ(SolveDutching(thirds).Stakes, (std::vector<double> {0, 0, 0}));
}

TEST(DutchingSolver, StakesAreClampedAndInCents)
{
    TDutchingInput input = Input(btBack, 0, {1.01, 500.0}, 2);
    // The book is about 0.992, so the first stake would come to more than 100 million before the
    // limit cuts it to 999999.
    input.RequiredProfit = 999999;
    const TDutchingResult result = SolveDutching(input);
    ASSERT_TRUE(result.Valid);
    // 1.01 needs far more than the edit's maximum.
    EXPECT_DOUBLE_EQ(result.Stakes[0], 999999);
    // The same limits applied to single values: the half cent goes up, and both a negative number
    // and NaN become 0.
    EXPECT_DOUBLE_EQ(DutchingEditStake(12.345), 12.35);
    EXPECT_DOUBLE_EQ(DutchingEditStake(-3), 0);
    EXPECT_DOUBLE_EQ(DutchingEditStake(std::nan("")), 0);
}

// Random valid back books: every type meets its own conditions, within what
// rounding each stake to cents can move a result.
TEST(DutchingSolver, RandomBackBooksMeetTheirConditions)
{
    // The fixed seed repeats the same books on each run with the same standard library, so a
    // failing round can be reproduced.
    std::mt19937 random(81);
    std::uniform_real_distribution<double> oddsDist(1.5, 40);
    std::uniform_int_distribution<int> countDist(1, 12);
    std::uniform_real_distribution<double> amountDist(1, 500);
    int checkedBooks = 0;
    for (int round = 0; round < 400; ++round) {
        const int n = countDist(random);
        std::vector<double> odds;
        for (int i = 0; i < n; ++i)
            odds.push_back(std::round(oddsDist(random) * 100) / 100);
        // Two more runners than rows, so the dutch never covers the whole market.
        TDutchingInput input = Input(btBack, 0, odds, n + 2);
        if (DutchingBookValue(input.Rows) >= 1)
            continue;
        ++checkedBooks;
        // The amounts for all types are filled once, and the loop over the types then changes
        // nothing but Type.
        for (TDutchingRow& row : input.Rows) {
            row.Amount = amountDist(random);
            row.Ratio = amountDist(random);
        }
        input.RequiredProfit = amountDist(random);
        input.StakeAvailable = amountDist(random);
        input.VarProfStakeAvail = amountDist(random);
        // The most a stake rounded to cents can move a profit.
        double slack = 0.005 * n;
        // A runner's own rounding error of half a cent is multiplied by its odds less one, and the
        // other stakes add their half cents. At odds of 11 among 4 rows that is 0.05 + 0.02 =
        // 0.07.
        for (double o : odds)
            slack = std::max(slack, 0.005 * (o - 1) + 0.005 * n);
        for (int type = 0; type < 4; ++type) {
            SCOPED_TRACE(testing::Message() << "round " << round << " type " << type);
            input.Type = type;
            const TDutchingResult result = SolveDutching(input);
            ASSERT_TRUE(result.Valid);
            ASSERT_FALSE(result.Singular) << testing::PrintToString(odds) << " "
                                          << testing::PrintToString(result.Ratios);
            for (double stake : result.Stakes) {
                EXPECT_TRUE(InCents(stake));
                EXPECT_GE(stake, 0);
            }
            double total = 0;
            for (double stake : result.Stakes)
                total += stake;
            // Types 0 and 1 are checked by the profits and totals they promise. Types 2 and 3 can
            // ask for negative stakes, which are cut to 0 and break those promises, so they are
            // compared with the clamped reference instead.
            switch (type) {
            case 0:
                for (std::size_t i = 0; i < odds.size(); ++i)
                    EXPECT_NEAR(BackProfitIfWins(input, result.Stakes, i), input.RequiredProfit, slack);
                break;
            case 1:
                EXPECT_NEAR(total, input.StakeAvailable, 0.005 * n + 1e-9);
                // Both profits compared may be off by the slack, in opposite directions, hence
                // twice the slack.
                for (std::size_t i = 1; i < odds.size(); ++i)
                    EXPECT_NEAR(BackProfitIfWins(input, result.Stakes, i),
                        BackProfitIfWins(input, result.Stakes, 0), 2 * slack);
                break;
            default: {
                const std::vector<double> reference = ReferenceBack(input, result.Ratios);
                for (std::size_t i = 0; i < odds.size(); ++i)
                    EXPECT_NEAR(result.Stakes[i], std::clamp(reference[i], 0.0, 999999.0),
                        0.005 + 1e-7 * std::abs(reference[i]));
                // The total holds only if no stake was negative: raising one to 0 while keeping
                // the others pushes the sum above the amount available.
                if (type == 3 && std::all_of(reference.begin(), reference.end(),
                                     [](double s) { return s >= 0; })) {
                    EXPECT_NEAR(total, input.VarProfStakeAvail, 0.005 * n + 1e-9);
                }
                break;
            }
            }
        }
    }
    // Books at or above 1 are skipped, so this makes sure the loop did not pass by checking hardly
    // anything.
    EXPECT_GT(checkedBooks, 50);
}
