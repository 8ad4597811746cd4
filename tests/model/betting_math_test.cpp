/*
 * Checks the price ladder arithmetic, profit, commission and hedge stake calculations, and the
 * date and text conversions. The ladder functions are held against a plain reference version,
 * which rounds a price, steps it by its band and counts ticks by walking. LadderPrices and
 * OffLadderPrices feed both sides of that comparison, and tables of worked cases pin the results
 * independently of the reference. Comparisons are exact where both sides must yield the same
 * double, and go through Key or a small tolerance where only the price matters. The ISO date tests
 * run in a fixture whose local time is one hour ahead of UTC.
 */
#include <model/betting_math.h>
#include <model/exception.h>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "time_zone_fixture.h"

namespace {

// The ladder arithmetic written out step by step, as plainly as it is
// defined, to hold the optimised functions against.
namespace reference {

double Tick(double p)
{
    if (p < 2)
        return 0.01;
    if (p < 3)
        return 0.02;
    if (p < 4)
        return 0.05;
    if (p < 6)
        return 0.1;
    if (p < 10)
        return 0.2;
    if (p < 20)
        return 0.5;
    if (p < 30)
        return 1;
    if (p < 50)
        return 2;
    if (p < 100)
        return 5;
    return 10;
}

double Round(double p)
{
    // Negative prices pass through unrounded, and Next and Prev rely on this when they step from
    // below zero.
    if (p < 0)
        return p;
    // For 2.03 the step is 0.02 and the quotient 101.5, so lower is 2.02, upper 2.04 and mid 2.03.
    // The price is not above mid, so the result is 2.02: half-way points go down.
    const long double t = Tick(p);
    const long double lower = t * std::floor(p / t);
    const long double upper = t * (std::floor(p / t) + 1);
    // The tolerance is relative, about 1e-9 at a price of 1000, and never below 1e-12. It keeps a
    // half-way price whose double lies a hair above the middle from being rounded up.
    const long double mid = (lower + upper) / 2;
    const long double tolerance
        = std::max(std::min<long double>(std::fabs(p), std::fabs(mid)) * 1e-12L, 1e-12L);
    return static_cast<double>(p - mid > tolerance ? upper : lower);
}

double Next(double p)
{
    // Rounding comes first, so 2.03 becomes 2.02 and then 2.04. The tests below use "less than",
    // so a price on a band edge takes the step of the band above it.
    const double r = Round(p);
    if (r < 1)
        return r + 0.01;
    if (r < 2)
        return r + 0.01;
    if (r < 3)
        return r + 0.02;
    if (r < 4)
        return r + 0.05;
    if (r < 6)
        return r + 0.1;
    if (r < 10)
        return r + 0.2;
    if (r < 20)
        return r + 0.5;
    if (r < 30)
        return r + 1;
    if (r < 50)
        return r + 2;
    if (r < 100)
        return r + 5;
    return r + 10;
}

double Prev(double p)
{
    // The tests use "less than or equal", the opposite of Next, because a step down from a band
    // edge enters the lower band: 3.0 goes to 2.98 and 100 to 95.
    const double r = Round(p);
    if (r <= 1)
        return r - 0.01;
    if (r <= 2)
        return r - 0.01;
    if (r <= 3)
        return r - 0.02;
    if (r <= 4)
        return r - 0.05;
    if (r <= 6)
        return r - 0.1;
    if (r <= 10)
        return r - 0.2;
    if (r <= 20)
        return r - 0.5;
    if (r <= 30)
        return r - 1;
    if (r <= 50)
        return r - 2;
    if (r <= 100)
        return r - 5;
    return r - 10;
}

int Compare(double a, double b)
{
    // Prices up to 0.001 apart count as equal. This is a tenth of the smallest ladder step, so
    // neighbouring ladder prices stay distinct.
    if (std::fabs(a - b) <= 0.001)
        return 0;
    return a < b ? -1 : 1;
}

// Only called where the walk ends quickly.
int Ticks(double a, double b)
{
    // Walks from the lower price to the higher and gives the count the sign of a against b. From
    // 2.0 to 2.03 it visits 2.0 and 2.02 and stops at 2.04, so a step that overshoots still counts
    // and the result is 2. For a price such as 1e300 the walk would never end, since adding 10
    // does not change the double.
    int n = 0;
    if (Compare(a, b) == 1) {
        for (double x = b; x < a; x = Next(x))
            ++n;
    } else if (Compare(a, b) == -1) {
        for (double x = a; x < b; x = Next(x))
            --n;
    }
    return n;
}

} // namespace reference

// The 350 exchange prices, listed band by band.
std::vector<double> LadderPrices()
{
    // Keys are prices in hundredths. Each band stops one step short of the next one's start, so no
    // edge is listed twice: 99 + 50 + 20 + 20 + 20 + 20 + 10 + 10 + 10 + 91 makes 350.
    const struct {
        int fromKey, toKey, stepKey;
    } bands[] = {
        {101, 199, 1},
        {200, 298, 2},
        {300, 395, 5},
        {400, 590, 10},
        {600, 980, 20},
        {1000, 1950, 50},
        {2000, 2900, 100},
        {3000, 4800, 200},
        {5000, 9500, 500},
        {10000, 100000, 1000},
    };
    std::vector<double> prices;
    // Counting in integers and dividing once gives the double nearest to each price; adding 0.01
    // repeatedly would let errors build up.
    for (const auto& b : bands)
        for (int key = b.fromKey; key <= b.toKey; key += b.stepKey)
            prices.push_back(key / 100.0);
    return prices;
}

// Prices off the ladder: between the ladder prices, on and around the
// half-way points and band edges, below 1.01 and above 1000.
std::vector<double> OffLadderPrices()
{
    std::vector<double> prices;
    const std::vector<double> ladder = LadderPrices();
    for (size_t i = 0; i + 1 < ladder.size(); ++i) {
        // The middle is where rounding switches sides, so the doubles directly beside it are tried
        // as well as points 1e-9 away.
        const double mid = (ladder[i] + ladder[i + 1]) / 2;
        for (double p : {mid, std::nextafter(mid, 0.0), std::nextafter(mid, 2000.0), mid + 1e-9,
                 mid - 1e-9, ladder[i] + 1e-7, ladder[i + 1] - 1e-7,
                 ladder[i] + (ladder[i + 1] - ladder[i]) * 0.3, std::nextafter(ladder[i], 0.0),
                 std::nextafter(ladder[i], 2000.0)})
            prices.push_back(p);
    }
    for (double p = 0; p < 1.01; p += 0.0037)
        prices.push_back(p);
    for (double p : {0.0, -0.0, 0.004, 0.005, 0.006, 0.5, 0.999, 1.0, 1.004, 1.005, 1.006,
             1000.0001, 1004.9, 1005.0, 1005.1, 1010.0, 1234.0, 2000.0, 54321.5})
        prices.push_back(p);
    // The seed is fixed so that a failure can be repeated with the same prices.
    std::mt19937_64 random(20240305);
    std::uniform_real_distribution<double> anywhere(0.0, 1100.0);
    for (int i = 0; i < 1000; ++i)
        prices.push_back(anywhere(random));
    return prices;
}

// Hundredths key of a price, for exact comparisons of ladder prices.
long long Key(double price)
{
    // Rounding to the nearest hundredth absorbs binary error, so 2.0199999 and 2.02 both give 202.
    return std::llround(price * 100.0);
}

} // namespace

TEST(RoundToValidOdds, RoundsToTheNearestLadderPrice)
{
    // Half-way prices go down, as 1.015, 29.5, 97.5 and 1005 show. Rounding can reach the next
    // band (1.999 gives 2.0), continues in tens above 1000 (1234 gives 1230) and leaves negative
    // prices as they are.
    const struct {
        double price, expected;
    } cases[] = {
        {1.015, 1.01},
        {1.016, 1.02},
        {2.01, 2.0},
        {2.03, 2.02},
        {2.031, 2.04},
        {3.03, 3.05},
        {999, 1000},
        {1.999, 2.0},
        {-1, -1},
        {4.05, 4.0},
        {0.5, 0.5},
        {1234, 1230},
        {1.01, 1.01},
        {1000, 1000},
        {5.95, 5.9},
        {5.96, 6.0},
        {99.9, 100},
        {0.004, 0.0},
        {29.5, 29},
        {29.51, 30},
        {97.5, 95},
        {97.6, 100},
        {1005, 1000},
        {-0.5, -0.5},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(RoundToValidOdds(c.price), c.expected, 1e-9) << c.price;
}

TEST(RoundToValidOdds, KeepsEveryLadderPrice)
{
    for (double price : LadderPrices())
        EXPECT_EQ(Key(RoundToValidOdds(price)), Key(price)) << price;
}

TEST(LadderSteps, NamedCases)
{
    // At a band edge the step depends on the direction: from 2.0 the next price is 2.02, but the
    // previous one is 1.99.
    EXPECT_NEAR(GetNextOdds(false, 1.99), 2.0, 1e-9);
    EXPECT_NEAR(GetNextOdds(false, 2.0), 2.02, 1e-9);
    EXPECT_NEAR(GetNextOdds(false, 1000), 1010, 1e-9);
    EXPECT_NEAR(GetNextOdds(false, 2.03), 2.04, 1e-9); // rounded to 2.02 first
    EXPECT_NEAR(GetNextOdds(false, 0.5), 0.51, 1e-9);
    EXPECT_NEAR(GetPrevOdds(false, 2.0), 1.99, 1e-9);
    EXPECT_NEAR(GetPrevOdds(false, 3.0), 2.98, 1e-9);
    EXPECT_NEAR(GetPrevOdds(false, 100), 95, 1e-9);
    EXPECT_NEAR(GetPrevOdds(false, 1.01), 1.0, 1e-9);
    EXPECT_NEAR(GetPrevOdds(false, 1.0), 0.99, 1e-9);
    // Fixed steps of 0.01, kept within 1.01 to 1000.
    EXPECT_NEAR(GetNextOdds(true, 2.0), 2.01, 1e-9);
    EXPECT_NEAR(GetNextOdds(true, 999.99), 1000, 1e-9);
    // One step would give 1000.005, beyond the limit, so the price comes back unchanged and is not
    // clamped to 1000. The same holds for 1.015 on the way down, which would reach 1.005.
    EXPECT_EQ(GetNextOdds(true, 999.995), 999.995);
    EXPECT_NEAR(GetPrevOdds(true, 3.0), 2.99, 1e-9);
    EXPECT_NEAR(GetPrevOdds(true, 1.02), 1.01, 1e-9);
    EXPECT_EQ(GetPrevOdds(true, 1.015), 1.015);
}

TEST(LadderSteps, WalkTheWholeLadderBothWays)
{
    const std::vector<double> ladder = LadderPrices();
    ASSERT_EQ(ladder.size(), 350u);
    for (size_t i = 0; i + 1 < ladder.size(); ++i) {
        EXPECT_EQ(Key(GetNextOdds(false, ladder[i])), Key(ladder[i + 1])) << ladder[i];
        EXPECT_EQ(Key(GetPrevOdds(false, ladder[i + 1])), Key(ladder[i])) << ladder[i + 1];
    }
    // Here each result feeds the next call, unlike the loop above, so an error that grows from
    // step to step would show.
    double up = ladder.front();
    double down = ladder.back();
    for (size_t i = 1; i < ladder.size(); ++i) {
        up = GetNextOdds(false, up);
        down = GetPrevOdds(false, down);
        EXPECT_EQ(Key(up), Key(ladder[i]));
        // After i steps down from the last price, the walk stands i places before the end.
        EXPECT_EQ(Key(down), Key(ladder[ladder.size() - 1 - i]));
    }
}

TEST(LadderSteps, MoveByCounts)
{
    // A count of zero or less returns the price untouched, without even rounding it. One step
    // rounds 1.234 to 1.23 first and so arrives at 1.24.
    EXPECT_EQ(MoveOddsDown(0, 1.234), 1.234);
    EXPECT_EQ(MoveOddsUp(-3, 1.234), 1.234);
    EXPECT_NEAR(MoveOddsUp(1, 1.234), 1.24, 1e-9);
    EXPECT_NEAR(MoveOddsUp(5, 2.0), 2.1, 1e-9);
    EXPECT_NEAR(MoveOddsDown(5, 2.1), 2.0, 1e-9);
    EXPECT_NEAR(MoveOddsUp(349, 1.01), 1000, 1e-9);
    EXPECT_NEAR(MoveOddsDown(349, 1000), 1.01, 1e-9);
    // The steps are 1000, 1010 and 1020.
    EXPECT_NEAR(MoveOddsUp(3, 990), 1020, 1e-9); // no clamp at 1000
}

TEST(TicksBetween, NamedCases)
{
    // The sign follows a against b. Pairs within 0.001 give 0, as with 2.0 and 1.9991, though a
    // ladder price lies between them when the lower is rounded. The count goes on above the
    // ladder: 1500 is 349 steps to 1000 plus 50 steps of 10.
    const struct {
        double a, b;
        int expected;
    } cases[] = {
        {2.1, 2.0, 5},
        {2.0, 2.1, -5},
        {1000, 1.01, 349},
        {1.01, 1000, -349},
        {1.0105, 1.01, 0},
        {2.0, 2.0, 0},
        {2.0, 1.99, 1},
        {3.0, 2.0, 50},
        {2.03, 2.0, 2},
        {1010, 1000, 1},
        {1.01, 1.0, 1},
        {1.0, 1.01, -1},
        {2.0, 1.9991, 0},
        {1500, 1.01, 399},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TicksBetween(c.a, c.b), c.expected) << c.a << " " << c.b;
}

TEST(TicksBetween, MatchesTheStepByStepWalkAcrossTheWholeLadder)
{
    // All 350 by 350 ordered pairs are compared, including each price with itself.
    const std::vector<double> ladder = LadderPrices();
    for (double a : ladder)
        for (double b : ladder)
            ASSERT_EQ(TicksBetween(a, b), reference::Ticks(a, b)) << a << " " << b;
}

TEST(LadderFunctions, MatchTheStepByStepArithmeticOffTheLadder)
{
    const std::vector<double> ladder = LadderPrices();
    const std::vector<double> off = OffLadderPrices();
    for (double p : off) {
        // Compared as exact doubles, so a result that is merely close to the reference fails.
        ASSERT_EQ(RoundToValidOdds(p), reference::Round(p)) << p;
        ASSERT_EQ(GetNextOdds(false, p), reference::Next(p)) << p;
        ASSERT_EQ(GetPrevOdds(false, p), reference::Prev(p)) << p;
    }
    // Every off-ladder price against a spread of ladder prices and against
    // other off-ladder prices, both ways round.
    for (size_t i = 0; i < off.size(); ++i) {
        const double p = off[i];
        // A stride of 13 picks 27 of the 350 prices, which spreads over the bands and keeps the
        // number of walks down.
        for (size_t j = 0; j < ladder.size(); j += 13) {
            ASSERT_EQ(TicksBetween(p, ladder[j]), reference::Ticks(p, ladder[j]))
                << p << " " << ladder[j];
            ASSERT_EQ(TicksBetween(ladder[j], p), reference::Ticks(ladder[j], p))
                << ladder[j] << " " << p;
        }
        // 7919 is a prime larger than the list, so multiplying and taking the remainder gives each
        // price a different partner from somewhere else in the list.
        const double q = off[(i * 7919) % off.size()];
        ASSERT_EQ(TicksBetween(p, q), reference::Ticks(p, q)) << p << " " << q;
    }
}

TEST(LadderFunctions, MatchTheStepByStepArithmeticAroundEveryHundredth)
{
    // Each hundredth up to 1000 and the doubles right beside it, where a
    // price's place between two ladder prices changes.
    for (int key = 0; key <= 100000; ++key) {
        // At key 0 the downward neighbours stay at 0, so no negative price arises in this loop.
        const double at = key / 100.0;
        for (double p : {at, std::nextafter(at, 0.0), std::nextafter(std::nextafter(at, 0.0), 0.0),
                 std::nextafter(at, 2000.0), std::nextafter(std::nextafter(at, 2000.0), 2000.0)}) {
            ASSERT_EQ(RoundToValidOdds(p), reference::Round(p)) << p;
            ASSERT_EQ(GetNextOdds(false, p), reference::Next(p)) << p;
            ASSERT_EQ(GetPrevOdds(false, p), reference::Prev(p)) << p;
        }
    }
}

TEST(LadderFunctions, DirectedRoundingIsTheRoundingThenOneStep)
{
    // Each hundredth up to 1000 and the doubles beside it, each moved by
    // just under and just over the tolerance either way (where the step is
    // taken or not), and prices off the ladder.
    const auto bits = [](double value) { return std::bit_cast<std::uint64_t>(value); };
    // The flag true asks for a price not above p, false for one not below it, beyond the
    // tolerance. For 2.031 the rounding gives 2.04, so down steps back to 2.02 and up stays at
    // 2.04. Bit patterns are compared because they tell 0.0 from -0.0 and let a NaN match itself.
    // A failed ASSERT leaves only this lambda, and the loops around it carry on.
    const auto check = [&](double p, double tolerance) {
        const double rounded = RoundToValidOdds(p);
        const double down = rounded - p > tolerance ? GetPrevOdds(false, rounded) : rounded;
        const double up = p - rounded > tolerance ? GetNextOdds(false, rounded) : rounded;
        ASSERT_EQ(bits(RoundToValidOddsDirected(p, true, tolerance)), bits(down)) << p << " " << tolerance;
        ASSERT_EQ(bits(RoundToValidOddsDirected(p, false, tolerance)), bits(up)) << p << " " << tolerance;
    };
    for (int key = 0; key <= 100000; ++key) {
        const double at = key / 100.0;
        for (double p : {at, std::nextafter(at, 0.0), std::nextafter(at, 2000.0)})
            for (double offset : {0.0, 0.0000099, 0.0000101, -0.0000099, -0.0000101, 0.004, -0.004})
                for (double tolerance : {0.00001, 0.0})
                    check(p + offset, tolerance);
    }
    // With NaN both tolerance comparisons are false, so no step is taken and the rounded value
    // itself is expected.
    const double inf = std::numeric_limits<double>::infinity();
    for (double p : {-0.5, -1e-9, 999.999999, 1000.0, 1004.9, 1005.1, 1234.5, 1e300, inf, -inf,
                     std::numeric_limits<double>::quiet_NaN()})
        check(p, 0.00001);
}

TEST(TicksBetween, NegativeAndSmallPricesFollowTheWalk)
{
    // Negative prices are not rounded, so a walk from -0.001 goes to 0.009 and only then joins the
    // hundredths at 0.02. The count therefore depends on where the walk starts.
    for (double start : {-0.5, -1.0, -3.33, -0.001, -7.005})
        for (double end : {-0.2, 0.0, 0.3, 1.01, 2.5, 1000.0})
            EXPECT_EQ(TicksBetween(end, start), reference::Ticks(end, start))
                << start << " " << end;
}

TEST(TicksBetween, EndsForAnyInput)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Counts too large for an int stop at this value, and at its negative the other way round, so
    // swapping the arguments only flips the sign.
    const int most = std::numeric_limits<int>::max();
    EXPECT_EQ(TicksBetween(inf, 2.0), most);
    EXPECT_EQ(TicksBetween(2.0, inf), -most);
    EXPECT_EQ(TicksBetween(1e300, 1.01), most);
    EXPECT_EQ(TicksBetween(1.01, 1e300), -most);
    EXPECT_EQ(TicksBetween(2.0, -inf), most);
    EXPECT_EQ(TicksBetween(2.0, -1e300), most);
    EXPECT_EQ(TicksBetween(inf, -inf), most);
    // Infinity minus infinity is NaN, so a tolerance test on the difference cannot find these
    // equal, yet the count must be 0.
    EXPECT_EQ(TicksBetween(inf, inf), 0);
    EXPECT_EQ(TicksBetween(1e300, 1e300), 0);
    EXPECT_EQ(TicksBetween(nan, 2.0), 0);
    EXPECT_EQ(TicksBetween(2.0, nan), 0);
    // Far above the ladder the count is still exact where it fits.
    EXPECT_EQ(TicksBetween(1e9, 1000), 99999900);
    // Five is half a step at this height, but any part of a step counts as one. The line above is
    // (1e9 - 1000) / 10 = 99999900.
    EXPECT_EQ(TicksBetween(1e9 + 5, 1e9), 1);
    // Doubles near 1e16 are 2 apart, so a step of 10 still moves the price and the reference walk
    // ends.
    EXPECT_EQ(TicksBetween(1e16 + 100, 1e16), reference::Ticks(1e16 + 100, 1e16));
    // Far below zero: 0.01 steps, counted.
    EXPECT_NEAR(TicksBetween(0, -5000), 500000, 2);
}

TEST(IsAtPriceLimit, RoomOnEachSide)
{
    // True means that a price is still available within the ladder, as 5.0 and 5.1 show for both
    // sides. For a back bet, 1000 as the best back with 0 opposite gives false, but 1000 as the
    // best lay gives true. A lay bet mirrors this at 1.01.
    const struct {
        TBidType side;
        double bestBack, bestLay;
        bool expected;
    } cases[] = {
        {btBack, 5.0, 5.1, true},
        {btBack, 1000, 0, false},
        {btBack, 0, 1000, true},
        {btBack, 1000, 1000, true},
        {btBack, 1, 1, false},
        {btBack, 0, 1010, false},
        {btLay, 5.0, 5.1, true},
        {btLay, 0, 1.01, false},
        {btLay, 1.01, 0, true},
        {btLay, 1.01, 1.01, true},
        {btLay, 1, 1, false},
        {btLay, 0, 1.02, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsAtPriceLimit(c.side, c.bestBack, c.bestLay), c.expected)
            << c.side << " " << c.bestBack << " " << c.bestLay;
}

TEST(CompareDouble, ToleranceOfOneThousandth)
{
    // The last pair is one thousandth apart and still counts as equal, so the bound belongs to the
    // tolerance.
    const struct {
        double a, b;
        int expected;
    } cases[] = {
        {1.0, 1.0009, 0},
        {1.0, 1.0011, -1},
        {1.0011, 1.0, 1},
        {0, 0, 0},
        {-5, 5, -1},
        {2.5, 2.4, 1},
        {1.0, 1.001, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CompareDouble(c.a, c.b), c.expected) << c.a << " " << c.b;
}

TEST(CompareBetRefIds, NumericOrder)
{
    // As text "99" would sort after "100", so the ids are compared as numbers. Text that is no
    // number ranks as 0: "x" equals "0" and lies above "-1". The twelve-digit ids do not fit into
    // 32 bits.
    const struct {
        const char *a, *b;
        int expected;
    } cases[] = {
        {"99", "100", -1},
        {"100", "99", 1},
        {"123", "123", 0},
        {"x", "0", 0},
        {"x", "5", -1},
        {"", "1", -1},
        {"308734582934", "308734582933", 1},
        {"abc", "def", 0},
        {"-1", "x", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CompareBetRefIds(QLatin1String(c.a), QLatin1String(c.b)), c.expected)
            << c.a << " " << c.b;
}

TEST(CalcBetPL, BackAndLay)
{
    // A winning back bet earns stake times (odds - 1), here 10 * 2 = 20, and a losing one costs
    // the stake. A lay bet has the same amounts with the signs turned.
    const struct {
        TBidType side;
        double odds, stake, win, lose;
    } cases[] = {
        {btBack, 3.0, 10, 20, -10},
        {btLay, 3.0, 10, -20, 10},
        {btBack, 1.01, 2, 0.02, -2},
        {btLay, 1000, 2, -1998, 2},
        {btBack, 2.5, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const TBetPL pl = CalcBetPL(c.side, c.odds, c.stake);
        EXPECT_NEAR(pl.PLIfWin, c.win, 1e-9);
        EXPECT_NEAR(pl.PLIfLose, c.lose, 1e-9);
    }
}

TEST(CalcEachWayBetPL, TwoBetsOfTheStake)
{
    // Odds 11 with a fifth of the odds for a place: place odds 3.
    const TEachWayBetPL back = CalcEachWayBetPL(btBack, 11, 10, 5);
    // The win bet earns 10 * (11 - 1) = 100 and the place bet 10 * (3 - 1) = 20. If the runner is
    // only placed, the win stake is lost and 20 - 10 = 10 remains; if it loses, both stakes go.
    EXPECT_NEAR(back.PLIfWin, 120, 1e-9);
    EXPECT_NEAR(back.PLIfPlaced, 10, 1e-9);
    EXPECT_NEAR(back.PLIfLose, -20, 1e-9);
    const TEachWayBetPL lay = CalcEachWayBetPL(btLay, 11, 10, 5);
    EXPECT_NEAR(lay.PLIfWin, -120, 1e-9);
    EXPECT_NEAR(lay.PLIfPlaced, -10, 1e-9);
    EXPECT_NEAR(lay.PLIfLose, 20, 1e-9);
}

TEST(CalcCommission, OnProfitOnly)
{
    // The discount is a percentage of the commission, not of the profit: 5 percent of 100 is 5,
    // and 20 percent off leaves 4. Losses cost nothing, and the result is not rounded to cents, as
    // the last case shows.
    const struct {
        double profit, percent, discount, expected;
    } cases[] = {
        {-5, 5, 0, 0},
        {100, 5, 20, 4},
        {100, 5, 0, 5},
        {0, 5, 0, 0},
        {200, 2, 100, 0},
        {0.0001, 5, 0, 0.000005},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(CalcCommission(c.profit, c.percent, c.discount), c.expected, 1e-12) << c.profit;
}

TEST(HedgeStakes, RoundedToCentsInTheTradersFavour)
{
    // The exact stake is stake * odds / otherOdds. For a back stake of 10 at 3.1 and 3.0 that is
    // 10.3333; 10.33 would win 0.0067 too little, more than half a cent, so 10.34 is taken. At
    // 1.21 and 1.2 the shortfall of 10.08 is only 0.0007, so it stays.
    const struct {
        bool back;
        double stake, odds, otherOdds, expected;
    } cases[] = {
        // The nearest cent is the floor (lay) or ceiling (back): taken as is.
        {false, 10, 3.0, 2.9, 10.34},
        {true, 10, 2.0, 3.0, 6.67},
        // The nearest cent leaves the win outcome half a cent short: round up.
        {true, 10, 3.1, 3.0, 10.34},
        // Within half a cent: the nearest cent stays.
        {true, 10, 1.21, 1.2, 10.08},
        // Exact amounts.
        {true, 10, 2.0, 2.0, 10},
        {false, 10, 2.0, 4.0, 5},
        {true, 5, 4.0, 2.0, 10},
        // The lay stake rounds down when rounding up would cost.
        {false, 10, 2.9, 3.0, 9.66},
        // Rounding the lay stake up stays when it costs less than half a cent.
        {false, 10, 1.2, 1.21, 9.92},
    };
    for (const auto& c : cases) {
        const double stake = c.back ? CalcHedgeBackStake(c.stake, c.odds, c.otherOdds)
                                    : CalcHedgeLayStake(c.stake, c.odds, c.otherOdds);
        // Key multiplies by 100 once more, so stakes are compared to a hundredth of a cent and an
        // unrounded 10.3448 would not pass for 10.34.
        EXPECT_EQ(Key(stake * 100), Key(c.expected * 100))
            << (c.back ? "back " : "lay ") << c.stake << " " << c.odds << " " << c.otherOdds;
    }
}

TEST(HedgeStakes, ZeroPriceGivesNoStake)
{
    EXPECT_EQ(CalcHedgeBackStake(10, 2.0, 0), 0);
    EXPECT_EQ(CalcHedgeLayStake(10, 2.0, 0), 0);
    // Zero stake at zero price would be 0 / 0, which is NaN and not infinity, so it is a case of
    // its own.
    EXPECT_EQ(CalcHedgeBackStake(0, 2.0, 0), 0);
    EXPECT_EQ(CalcHedgeLayStake(10, 2.0, -0.0), 0);
    EXPECT_EQ(CalcHedgeLayStake(10, 2.0, std::numeric_limits<double>::quiet_NaN()), 0);
    // Here the price is valid, but 1e308 * 1e10 overflows to infinity; the answer is 0 as well.
    EXPECT_EQ(CalcHedgeBackStake(1e308, 1e10, 1.5), 0);
}

TEST(KeepNumericChars, KeepsDigitsAndSeparators)
{
    // Comma and point are kept as they stand, without deciding which is the decimal sign. The
    // minus sign and the exponent letter are dropped, so "-12e3" becomes "123".
    EXPECT_EQ(KeepNumericChars(QStringLiteral("€1,234.50 EUR")), QStringLiteral("1,234.50"));
    EXPECT_EQ(KeepNumericChars(QStringLiteral("-12e3")), QStringLiteral("123"));
    EXPECT_EQ(KeepNumericChars(QString()), QString());
}

TEST(TruncDateTime, CutsToTheUnit)
{
    const TDateTime value = EncodeDateTime(2024, 3, 5, 14, 31, 27, 456);
    EXPECT_EQ(TruncToSecond(value), EncodeDateTime(2024, 3, 5, 14, 31, 27, 0));
    EXPECT_EQ(TruncToMinute(value), EncodeDateTime(2024, 3, 5, 14, 31, 0, 0));
    EXPECT_EQ(TruncToHour(value), EncodeDateTime(2024, 3, 5, 14, 0, 0, 0));
    // This is the day before the TDateTime zero date, 30 December 1899, where values are negative.
    // Cutting must still go back to 23:00 and not forward.
    const TDateTime early = EncodeDateTime(1899, 12, 29, 23, 59, 59, 999);
    EXPECT_EQ(TruncToHour(early), EncodeDateTime(1899, 12, 29, 23, 0, 0, 0));
}

TEST(MyDT, RoundTrip)
{
    const TDateTime value = EncodeDateTime(2024, 1, 2, 3, 4, 5, 678);
    EXPECT_EQ(DateTimeToMyDT(value), QStringLiteral("20240102030405678"));
    // The stamp has 17 digits: four for the year, two each for month, day, hour, minute and
    // second, and three for milliseconds.
    EXPECT_EQ(MyDTToDateTime(QStringLiteral("20240102030405678")), value);
    // Only the first 17 characters are read; whatever follows is ignored.
    EXPECT_EQ(MyDTToDateTime(QStringLiteral("20240102030405678xyz")), value);
    for (const TDateTime v :
        {EncodeDateTime(1999, 12, 31, 23, 59, 59, 999), EncodeDateTime(2030, 6, 15, 0, 0, 0, 0)})
        EXPECT_EQ(MyDTToDateTime(DateTimeToMyDT(v)), v);
}

TEST(MyDT, RejectsBadStamps)
{
    try {
        MyDTToDateTime(QStringLiteral("2024010203040567"));
        FAIL() << "no error for 16 characters";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Invalid MyDT Format"));
    }
    // In turn: a letter in the month, month 13, day 32, hour 25, and a text of the right length
    // whose separators are not digits.
    for (const char* text : {"2024a102030405678", "20241302030405678", "20240132030405678",
             "20240102250405678", "2024-1-2 3:04:056"})
        EXPECT_THROW(MyDTToDateTime(QLatin1String(text)), EConvertError) << text;
}

TEST_F(OneHourAheadOfUTC, FormatISODateTimeUTC)
{
    EXPECT_EQ(FormatISODateTimeUTC(EncodeDateTime(2024, 3, 5, 15, 30, 0, 0)),
        QStringLiteral("2024-03-05T14:30:00.000Z"));
    // The hour taken off crosses midnight and the month end. The offset is one hour in July as in
    // March, so the fixture's zone has no summer time shift between these dates.
    EXPECT_EQ(FormatISODateTimeUTC(EncodeDateTime(2024, 7, 1, 0, 15, 2, 7)),
        QStringLiteral("2024-06-30T23:15:02.007Z"));
}

TEST_F(OneHourAheadOfUTC, ParseISODateTime)
{
    // An offset is taken off to reach UTC: 16:30+02:00 and 10:00-04:30 are both 14:30. A text
    // without a zone is read as UTC, digits beyond the milliseconds are cut off, and 24:00 means
    // midnight of the next day.
    const struct {
        const char* text;
        TDateTime utc;
    } cases[] = {
        {"2024-03-05T14:30:00.000Z", EncodeDateTime(2024, 3, 5, 14, 30, 0, 0)},
        {"2024-03-05T14:30:00Z", EncodeDateTime(2024, 3, 5, 14, 30, 0, 0)},
        {"2024-03-05T14:30:00.123Z", EncodeDateTime(2024, 3, 5, 14, 30, 0, 123)},
        {"2024-03-05T16:30:00+02:00", EncodeDateTime(2024, 3, 5, 14, 30, 0, 0)},
        {"2024-03-05T10:00:00-04:30", EncodeDateTime(2024, 3, 5, 14, 30, 0, 0)},
        {"2024-03-05T14:30:00", EncodeDateTime(2024, 3, 5, 14, 30, 0, 0)},
        {"2024-03-05T14:30:00.1234567Z", EncodeDateTime(2024, 3, 5, 14, 30, 0, 123)},
        {"2024-03-05T24:00:00Z", EncodeDateTime(2024, 3, 6, 0, 0, 0, 0)},
    };
    for (const auto& c : cases) {
        // Half a millisecond allows for the binary error of a date held as a fraction of a day,
        // while a result one millisecond off still fails.
        EXPECT_NEAR(ParseISODateTimeUTC(QLatin1String(c.text)), c.utc, OneMillisecond / 2)
            << c.text;
        EXPECT_NEAR(
            ParseISODateTimeLocal(QLatin1String(c.text)), c.utc + OneHour, OneMillisecond / 2)
            << c.text;
    }
    // Empty text gives 0 and no exception, unlike the malformed texts below.
    EXPECT_EQ(ParseISODateTimeUTC(QString()), 0);
    EXPECT_EQ(ParseISODateTimeLocal(QString()), 0);
    // These include a day that its month does not have and a time without a date, so both the
    // shape and the calendar values are checked.
    for (const char* text : {"yesterday", "2024-13-05T14:30:00Z", "2024-03-05X14:30:00Z",
             "14:30:00Z", "2024-02-30T00:00:00Z"})
        EXPECT_THROW(ParseISODateTimeUTC(QLatin1String(text)), EConvertError) << text;
}
