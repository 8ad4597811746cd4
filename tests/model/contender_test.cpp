/*
 * Checks contenders: their back, lay and traded price ladders, the copies between contenders of
 * different classes, the text drawn for a selection, and the finding and sorting of contenders in
 * lists. Rule tests replay a table of setter calls on a new contender and compare the stored
 * levels with the expected ones. Bulk operations are tested against a slower equivalent: a whole
 * or scaled copy must give what setting level by level gives, and a repeated copy what a copy into
 * new contenders gives. Random inputs come from fixed seeds, so a failing round can be run again.
 * Helpers in the unnamed namespaces build runners and reduce lists to ids or levels to comparable
 * values.
 */
#include <model/contender.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <typeinfo>
#include <vector>

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// One setter call of a test case. The order in the vector is the order of the calls, which matters
// because a later call can replace or delete what an earlier one stored.
struct TSetCall {
    double odds;
    double value;
};

// An expected level. The key is the integer the ladder sorts and searches by, while bfOdds is the
// price as it was first given, so the two can differ: 2.0199999 is kept under key 202.
struct TLevel {
    qint32 key;
    double bfOdds;
    double amount;
};

// The three ladders share one set of rules; each case runs on each ladder.
struct TLadderAccess {
    const char* name;
    // Member pointers let one loop drive any of the ladders, called as (runner.*ladder.set)(odds,
    // value). A ladder added to the table below has to follow the same rules.
    void (TBaseContender::*set)(double, double);
    double (TBaseContender::*get)(double) const;
    const TPriceItems& (TBaseContender::*levels)() const;
};

const TLadderAccess Ladders[] = {
    {"back", &TBaseContender::SetBackAmount, &TBaseContender::GetBackAmount,
     &TBaseContender::BackPrices},
    {"lay", &TBaseContender::SetLayAmount, &TBaseContender::GetLayAmount,
     &TBaseContender::LayPrices},
    {"traded", &TBaseContender::SetTradedVolume, &TBaseContender::GetTradedVolume,
     &TBaseContender::TradedVolumes},
};

} // namespace

// Each case starts from an empty contender, so its expected levels are the whole ladder and not a
// change to it. The failure text names the ladder and the case, since all of them share the same
// assertions.
TEST(PriceLadder, SetReplaceAndDeleteRules)
{
    // The amounts 0.0005 and 0.0011 lie on either side of the tolerance under which an amount
    // counts as 0. The price 1e12 would need the key 1e14, which a qint32 can't hold. Ignored
    // calls must leave an existing level alone: after {2.0, 5} and {2.0, -1} the 5 is still there,
    // whereas a 0 would have deleted it.
    const struct {
        const char* what;
        std::vector<TSetCall> calls;
        std::vector<TLevel> levels;
    } cases[] = {
        {"adds a level keyed in hundredths", {{2.02, 10}}, {{202, 2.02, 10}}},
        {"an amount of about 0 deletes", {{2.02, 10}, {2.02, 0.0005}}, {}},
        {"exactly 0 deletes", {{2.02, 10}, {2.02, 0}}, {}},
        {"about 0 on an empty ladder adds nothing", {{2.02, 0.0005}}, {}},
        {"just above the tolerance adds", {{2.02, 0.0011}}, {{202, 2.02, 0.0011}}},
        {"a price of 1 is ignored", {{1.0, 5}}, {}},
        {"a price below 1 is ignored", {{0.5, 5}}, {}},
        {"a negative amount is ignored", {{2.0, 5}, {2.0, -1}}, {{200, 2.0, 5}}},
        {"not a number is ignored", {{2.0, 5}, {2.0, NaN}, {NaN, 5}}, {{200, 2.0, 5}}},
        {"infinities are ignored", {{Inf, 5}, {2.0, Inf}}, {}},
        {"a price beyond the key is ignored", {{1e12, 5}}, {}},
        {"a new amount replaces the old", {{3.0, 5}, {3.0, 8}}, {{300, 3.0, 8}}},
        {"2.0199999 and 2.02 share a level, the first price stays",
         {{2.0199999, 5}, {2.02, 7}},
         {{202, 2.0199999, 7}}},
        {"kept in key order",
         {{3.0, 1}, {2.0, 2}, {2.5, 3}, {1000, 4}, {1.01, 5}},
         {{101, 1.01, 5}, {200, 2.0, 2}, {250, 2.5, 3}, {300, 3.0, 1}, {100000, 1000, 4}}},
        {"deleting a middle level keeps the others",
         {{2.0, 1}, {2.5, 2}, {3.0, 3}, {2.5, 0}},
         {{200, 2.0, 1}, {300, 3.0, 3}}},
    };
    for (const TLadderAccess& ladder : Ladders) {
        for (const auto& c : cases) {
            TBaseContender runner;
            for (const TSetCall& call : c.calls)
                (runner.*ladder.set)(call.odds, call.value);
            const TPriceItems& levels = (runner.*ladder.levels)();
            // This must stop the test on a mismatch, because the loop below indexes the expected
            // levels with the actual count and would read past their end.
            ASSERT_EQ(levels.size(), c.levels.size()) << ladder.name << ": " << c.what;
            for (std::size_t i = 0; i < levels.size(); ++i) {
                EXPECT_EQ(levels[i].Odds, c.levels[i].key) << ladder.name << ": " << c.what;
                EXPECT_DOUBLE_EQ(levels[i].BFOdds, c.levels[i].bfOdds)
                    << ladder.name << ": " << c.what;
                EXPECT_DOUBLE_EQ(levels[i].Amount, c.levels[i].amount)
                    << ladder.name << ": " << c.what;
                // Reads the amount back by price as well, so that the getter's search is tested
                // against the same levels as the direct view.
                EXPECT_DOUBLE_EQ((runner.*ladder.get)(c.levels[i].bfOdds), c.levels[i].amount)
                    << ladder.name << ": " << c.what;
            }
        }
    }
}

// A read turns the price into its key first. 2.0201 gives 202.01, which rounds to 202 and finds
// the level, while 2.04 gives 204 and finds none. A missing level reads as 0, and so does NaN,
// whose key is 0.
TEST(PriceLadder, ReadsByKeyNotByExactPrice)
{
    TBaseContender runner;
    runner.SetLayAmount(2.02, 10);
    EXPECT_DOUBLE_EQ(runner.GetLayAmount(2.0199999), 10);
    EXPECT_DOUBLE_EQ(runner.GetLayAmount(2.0201), 10);
    EXPECT_DOUBLE_EQ(runner.GetLayAmount(2.04), 0);
    EXPECT_DOUBLE_EQ(runner.GetLayAmount(NaN), 0);
    EXPECT_DOUBLE_EQ(runner.GetBackAmount(2.02), 0); // sides are separate
}

// 1.125 and 1.375 are exact in binary, so 112.5 and 137.5 are true ties and go to the even
// neighbours 112 and 138. NaN, infinity and 3e7, whose 3e9 hundredths exceed a qint32, give key 0.
// Negative prices do get a key here; refusing them is left to the setters.
TEST(PriceLadder, KeyRoundsHalfToEven)
{
    const struct {
        double odds;
        qint32 key;
    } cases[] = {
        {2.02, 202},   {2.0199999, 202}, {1.125, 112}, {1.375, 138},  {1000, 100000},
        {1.01, 101},   {4.1, 410},       {0, 0},       {NaN, 0},      {Inf, 0},
        {3e7, 0},      {-2.5, -250},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OddsKey(c.odds), c.key) << c.odds;
}

// The key is the price in hundredths rounded as nearbyint rounds, over
// random prices, ties and values around them.
TEST(PriceLadder, KeyMatchesTheLibraryRounding)
{
    // A fixed seed gives the same million prices on each run.
    std::mt19937_64 random(20261215);
    // In hundredths this range is -2e9 to 2e9, just inside the limit of 2147483647 for a qint32,
    // so large keys of both signs are covered.
    std::uniform_real_distribution<double> price(-2e7, 2e7);
    for (int i = 0; i < 1000000; ++i) {
        double odds = 0;
        // The four kinds of price take turns, a quarter of a million of each.
        switch (i % 4) {
        case 0:
            odds = price(random);
            break;
        case 1:
            // Dividing by 200 makes each odd numerator a tie between two hundredths: 225 / 200 is
            // 1.125, or 112.5 hundredths. The remainder is cast to a signed type before the
            // subtraction, since an unsigned result would wrap instead of going negative.
            odds = static_cast<double>(static_cast<std::int64_t>(random() % 200000000) - 100000000) / 200.0;
            break;
        case 2:
            // The nearest double below a half hundredth, where a rounding that adds 0.5 and
            // truncates can go to the wrong side.
            odds = std::nextafter(static_cast<double>(random() % 100000) / 100.0 + 0.005, 0.0);
            break;
        default:
            // Plain prices from 0 to 1000 in whole hundredths, whose product with 100 may miss the
            // whole number by a tiny fraction.
            odds = static_cast<double>(random() % 100001) / 100.0;
            break;
        }
        // The multiplication is done in double and rounds by itself, so a price just below a tie
        // can land exactly on it. The expected key is taken from this product and not from the
        // exact decimal value.
        const double scaled = odds * 100.0;
        const qint32 expected = std::fabs(scaled) > std::numeric_limits<qint32>::max()
            ? 0
            : static_cast<qint32>(std::nearbyint(scaled));
        // Stops at the first wrong key, so that a broken rounding doesn't print up to a million
        // failures.
        ASSERT_EQ(OddsKey(odds), expected) << odds;
    }
}

// Levels set in any order give the same ladder as levels set from one end:
// the append without a search keeps the order and the replace and delete
// rules.
TEST(PriceLadder, AnyOrderOfSettingGivesTheSameLadder)
{
    std::mt19937 random(20261215);
    // The generator runs on from round to round, so each round gets other levels.
    for (int round = 0; round < 200; ++round) {
        std::vector<std::pair<double, double>> levels;
        // 40 draws from the 60 prices 1.01 to 1.60 make repeated prices very likely. The amounts
        // are 0, 0.7, 1.4 or 2.1, so about one call in four deletes its level or finds nothing to
        // delete.
        for (int i = 0; i < 40; ++i)
            levels.push_back({1.01 + static_cast<double>(random() % 60) / 100.0, static_cast<double>(random() % 4) * 0.7});
        TBaseContender forward;
        TBaseContender shuffled;
        std::vector<std::pair<double, double>> sorted = levels;
        // The sort has to be stable: calls for one price must stay in the order they were drawn,
        // because the last of them decides whether the level exists and with which amount.
        std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [odds, amount] : sorted)
            forward.SetBackAmount(odds, amount);
        // The same calls price by price in a random order of prices, each
        // price's calls in their order.
        std::vector<double> prices;
        // Collects each price once. Looking only at the last one is enough since equal prices are
        // neighbours here, and exact comparison works because equal prices came from the same
        // calculation.
        for (const auto& level : sorted)
            if (prices.empty() || prices.back() != level.first)
                prices.push_back(level.first);
        std::shuffle(prices.begin(), prices.end(), random);
        // For each price in the shuffled order, its calls are replayed from the sorted list. Only
        // the order between prices changes; shuffling the calls themselves could change which
        // amount comes last and so the right answer.
        for (const double p : prices)
            for (const auto& [odds, amount] : sorted)
                if (odds == p)
                    shuffled.SetBackAmount(odds, amount);
        // Turns a ladder into tuples, which compare with == and sort by key first.
        const auto levelsOf = [](const TBaseContender& runner) {
            std::vector<std::tuple<qint32, double, double>> result;
            for (const TPriceItem& item : runner.BackPrices())
                result.emplace_back(item.Odds, item.BFOdds, item.Amount);
            return result;
        };
        const auto expected = levelsOf(forward);
        EXPECT_EQ(levelsOf(shuffled), expected);
        // The sort check alone would accept two levels with the same key, so the next check rules
        // out equal neighbours. Together they demand strictly rising keys.
        EXPECT_TRUE(std::is_sorted(expected.begin(), expected.end()));
        EXPECT_TRUE(std::adjacent_find(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
                        return std::get<0>(a) == std::get<0>(b);
                    }) == expected.end());
    }
}

// The numbered accessors look at the end of each ladder where the best prices are. For back that
// is the highest price, with number 3 the best; for lay it is the lowest, with number 1 the best.
// A position without a level gives 0.
TEST(PriceLadder, PositionalAccessors)
{
    TBaseContender runner;
    for (double odds : {1.5, 1.6, 1.7, 1.8})
        runner.SetBackAmount(odds, odds * 10);
    runner.SetLayAmount(1.9, 19);
    runner.SetLayAmount(2.0, 20);

    // With back levels 1.5, 1.6, 1.7 and 1.8, numbers 3, 2 and 1 are the last three going down,
    // and 1.5 is out of their reach.
    EXPECT_DOUBLE_EQ(runner.BackOdd3(), 1.8);
    EXPECT_DOUBLE_EQ(runner.BackOdd2(), 1.7);
    EXPECT_DOUBLE_EQ(runner.BackOdd1(), 1.6);
    EXPECT_DOUBLE_EQ(runner.BackAmount3(), 18);
    EXPECT_DOUBLE_EQ(runner.BackAmount2(), 17);
    EXPECT_DOUBLE_EQ(runner.BackAmount1(), 16);
    EXPECT_DOUBLE_EQ(runner.LayOdd1(), 1.9);
    EXPECT_DOUBLE_EQ(runner.LayOdd2(), 2.0);
    EXPECT_DOUBLE_EQ(runner.LayOdd3(), 0);
    EXPECT_DOUBLE_EQ(runner.LayAmount1(), 19);
    EXPECT_DOUBLE_EQ(runner.LayAmount2(), 20);
    EXPECT_DOUBLE_EQ(runner.LayAmount3(), 0);
    EXPECT_EQ(runner.BackItemCount(), 4);
    EXPECT_EQ(runner.LayItemCount(), 2);

    // With one back level, number 3 is filled and the others are 0. Counting from the front of the
    // ladder would fill number 1 instead.
    TBaseContender single;
    single.SetBackAmount(3.5, 7);
    EXPECT_DOUBLE_EQ(single.BackOdd3(), 3.5);
    EXPECT_DOUBLE_EQ(single.BackAmount3(), 7);
    EXPECT_DOUBLE_EQ(single.BackOdd2(), 0);
    EXPECT_DOUBLE_EQ(single.BackOdd1(), 0);
    EXPECT_DOUBLE_EQ(single.BackAmount1(), 0);

    // The accessors give the price as the exchange sent it.
    TBaseContender sent;
    sent.SetBackAmount(2.0199999, 1);
    EXPECT_DOUBLE_EQ(sent.BackOdd3(), 2.0199999);
}

TEST(PriceLadder, ItemAccessorsCheckTheIndex)
{
    TBaseContender runner;
    runner.SetBackAmount(2.0, 5);
    runner.SetBackAmount(3.0, 6);
    runner.SetTradedVolume(4.0, 7);
    // -1 is no value the ladder can hold, so it shows whether a call wrote to the output.
    double odds = -1;
    double amount = -1;
    ASSERT_TRUE(runner.GetBackPriceItem(1, odds, amount));
    EXPECT_DOUBLE_EQ(odds, 3.0);
    EXPECT_DOUBLE_EQ(amount, 6);
    ASSERT_TRUE(runner.GetTradedVolumeItem(0, odds, amount));
    EXPECT_DOUBLE_EQ(odds, 4.0);
    EXPECT_DOUBLE_EQ(amount, 7);
    // Valid indexes run from 0 to the count minus one. With two back levels, 2 is the first index
    // past the end. A refused call returns false and leaves the price output as it was.
    for (int index : {-1, 2, 100}) {
        odds = -1;
        EXPECT_FALSE(runner.GetBackPriceItem(index, odds, amount)) << index;
        EXPECT_DOUBLE_EQ(odds, -1) << index;
    }
    EXPECT_FALSE(runner.GetLayPriceItem(0, odds, amount));
    EXPECT_FALSE(runner.GetTradedVolumeItem(1, odds, amount));
}

// The extremes follow the setter calls, not the levels left in the ladder, so deleting a level
// does not take them back. The total is different: it counts the levels that are there now.
TEST(PriceLadder, TradedExtremes)
{
    // In the last case 3.0 is set to 50 and then to 0. The total falls from 60 to 10, but the
    // maximum and the most traded price stay at 3.0. A call refused for its price or amount never
    // reaches the extremes, which stay 0 when nothing else was set.
    const struct {
        const char* what;
        std::vector<TSetCall> calls;
        double max, min, most, total;
    } cases[] = {
        {"a zero amount still sets the extremes", {{3.0, 0}}, 3.0, 3.0, 3.0, 0},
        {"ignored calls leave them", {{1.0, 5}, {2.0, -3}}, 0, 0, 0, 0},
        {"highest, lowest, largest", {{2.0, 10}, {3.0, 50}, {2.5, 20}}, 3.0, 2.0, 3.0, 80},
        {"a smaller volume elsewhere keeps the most traded",
         {{2.0, 10}, {3.0, 50}, {4.0, 30}},
         4.0, 2.0, 3.0, 90},
        {"a larger volume moves it", {{2.0, 10}, {3.0, 50}, {4.0, 60}}, 4.0, 2.0, 4.0, 120},
        {"deleting the most traded level leaves it where it was",
         {{2.0, 10}, {3.0, 50}, {3.0, 0}},
         3.0, 2.0, 3.0, 10},
    };
    for (const auto& c : cases) {
        TBaseContender runner;
        for (const TSetCall& call : c.calls)
            runner.SetTradedVolume(call.odds, call.value);
        EXPECT_DOUBLE_EQ(runner.MaxTradedOdds(), c.max) << c.what;
        EXPECT_DOUBLE_EQ(runner.MinTradedOdds(), c.min) << c.what;
        EXPECT_DOUBLE_EQ(runner.MostTradedOdds(), c.most) << c.what;
        EXPECT_DOUBLE_EQ(runner.GetTotalTradedVolume(), c.total) << c.what;
    }
}

TEST(PriceLadder, ClearOperations)
{
    // Everything a clear could touch is filled first, so that each clear below can be seen to
    // reset its own part and leave the rest.
    TBaseContender runner;
    runner.SetBackAmount(2.0, 1);
    runner.SetLayAmount(2.1, 1);
    runner.SetTradedVolume(2.0, 5);
    runner.SetTradedVolumeRefreshTime(45000.5);
    runner.SetTradedVolumeTotalAmtMatched(99);
    runner.FMinStdBackOdds = 1.5;
    runner.FMaxStdLayOdds = 2.5;

    runner.ClearBackAmounts();
    EXPECT_EQ(runner.BackItemCount(), 0);
    EXPECT_EQ(runner.LayItemCount(), 1);
    runner.ClearLayAmounts();
    EXPECT_EQ(runner.LayItemCount(), 0);
    EXPECT_EQ(runner.TradedVolumeItemCount(), 1);
    // Clearing the traded volumes also resets what was gathered along with them: the refresh time,
    // the matched total and the three extremes. Otherwise old extremes would mix with those of the
    // next levels.
    runner.ClearTradedVolumes();
    EXPECT_EQ(runner.TradedVolumeItemCount(), 0);
    EXPECT_DOUBLE_EQ(runner.TradedVolumeRefreshTime(), 0);
    EXPECT_DOUBLE_EQ(runner.TradedVolumeTotalAmtMatched(), 0);
    EXPECT_DOUBLE_EQ(runner.MaxTradedOdds(), 0);
    EXPECT_DOUBLE_EQ(runner.MinTradedOdds(), 0);
    EXPECT_DOUBLE_EQ(runner.MostTradedOdds(), 0);
    // The best-prices bounds belong to the market object's merge.
    EXPECT_DOUBLE_EQ(runner.FMinStdBackOdds, 1.5);
    EXPECT_DOUBLE_EQ(runner.FMaxStdLayOdds, 2.5);
}

// Assign replaces the target's ladders and works out the traded extremes again from the levels it
// copied. The copy can therefore report other extremes than its source.
TEST(BaseContenderAssign, CopiesLaddersAndRebuildsExtremes)
{
    TBaseContender source;
    source.SetBackAmount(2.0, 10);
    source.SetBackAmount(2.02, 11);
    source.SetLayAmount(2.04, 12);
    source.SetTradedVolume(5.0, 40);
    source.SetTradedVolume(3.0, 20);
    source.SetTradedVolume(5.0, 0); // gone, but it still is the source's maximum
    source.SetTradedVolumeRefreshTime(45001.25);
    source.SetTradedVolumeTotalAmtMatched(123.45);
    source.FMinStdBackOdds = 1.9;

    TBaseContender target;
    // Levels the source doesn't have. If Assign merged instead of replacing, 9.0 and 10.0 would
    // still be found afterwards.
    target.SetBackAmount(9.0, 1);
    target.SetTradedVolume(10.0, 1);
    target.Assign(source);

    ASSERT_EQ(target.BackItemCount(), 2);
    EXPECT_DOUBLE_EQ(target.GetBackAmount(2.0), 10);
    EXPECT_DOUBLE_EQ(target.GetBackAmount(2.02), 11);
    EXPECT_DOUBLE_EQ(target.GetBackAmount(9.0), 0);
    EXPECT_DOUBLE_EQ(target.GetLayAmount(2.04), 12);
    ASSERT_EQ(target.TradedVolumeItemCount(), 1);
    // Only the level at 3.0 is left to copy, so all three extremes become 3.0, although the source
    // still reports 5.0 as its maximum and its most traded price.
    EXPECT_DOUBLE_EQ(target.MaxTradedOdds(), 3.0);
    EXPECT_DOUBLE_EQ(target.MinTradedOdds(), 3.0);
    EXPECT_DOUBLE_EQ(target.MostTradedOdds(), 3.0);
    EXPECT_DOUBLE_EQ(target.TradedVolumeRefreshTime(), 45001.25);
    EXPECT_DOUBLE_EQ(target.TradedVolumeTotalAmtMatched(), 123.45);
    // The bounds are not part of the copy: the source has 1.9, and the target keeps its own 0.
    EXPECT_DOUBLE_EQ(target.FMinStdBackOdds, 0);

    target.Assign(target); // copying onto itself must not lose the ladder
    EXPECT_EQ(target.BackItemCount(), 2);
}

TEST(HandicapText, WholeHalfAndQuarterLines)
{
    const struct {
        double handicap;
        const char* text;
    } cases[] = {
        {-0.75, " -0.5&-1.0"}, {1.25, " +1.0&+1.5"}, {2, " +2.0"},    {-1.5, " -1.5"},
        {0.25, " +0&+0.5"},    {-2.25, " -2.0&-2.5"}, {0.5, " +0.5"}, {-0.25, " -0&-0.5"},
        {-3, " -3.0"},         {10.75, " +10.5&+11.0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatHandicapText(c.handicap), QLatin1String(c.text)) << c.handicap;
}

// Numbers get one decimal, except 0, which is written bare. 2.25 is exact in binary and must give
// 2.3, so a tie rounds up here and not to the even digit as the ladder keys do.
TEST(HandicapText, NumberText)
{
    const struct {
        double value;
        const char* text;
    } cases[] = {{0, "0"}, {1, "1.0"}, {12, "12.0"}, {1.5, "1.5"}, {0.75, "0.8"}, {2.25, "2.3"}};
    for (const auto& c : cases)
        EXPECT_EQ(FormatHandicapNumber(c.value), QLatin1String(c.text)) << c.value;
}

TEST(SelectionName, DrawnWithItsHandicap)
{
    TContender runner;
    runner.SetContenderName(QStringLiteral("Over/Under"));
    runner.SetHandicap(-2.25);
    EXPECT_EQ(runner.GetSelectionNameToDraw(), QStringLiteral("Over/Under -2.0&-2.5"));

    // A handicap of 0 adds nothing, not even the leading space, so the drawn name equals the plain
    // one.
    TContender plain;
    plain.SetContenderName(QStringLiteral("Frankel"));
    plain.SetHandicap(0.0005); // within the tolerance of 0: not stored at all
    EXPECT_DOUBLE_EQ(plain.Handicap(), 0);
    EXPECT_EQ(plain.GetSelectionNameToDraw(), QStringLiteral("Frankel"));
}

// The drawn text is built from two fields, so whatever changes either of them has to make the next
// read build it again: both setters, the basic copy and the full copy.
TEST(SelectionName, CacheFollowsNameAndHandicap)
{
    TContender runner;
    runner.SetContenderName(QStringLiteral("Home"));
    runner.SetHandicap(1.5);
    // This read comes before the changes so that a text already exists. Without it, the later
    // checks could not show an outdated one.
    ASSERT_EQ(runner.GetSelectionNameToDraw(), QStringLiteral("Home +1.5"));

    runner.SetHandicap(-1);
    EXPECT_EQ(runner.GetSelectionNameToDraw(), QStringLiteral("Home -1.0"));
    // The difference of 0.0004 is within the tolerance, so the stored handicap stays exactly -1
    // and does not drift with small changes.
    runner.SetHandicap(-1.0004); // the same line within 0.001
    EXPECT_DOUBLE_EQ(runner.Handicap(), -1);
    runner.SetContenderName(QStringLiteral("Away"));
    EXPECT_EQ(runner.GetSelectionNameToDraw(), QStringLiteral("Away -1.0"));

    // A renamed runner arriving through a refresh copy.
    TContender renamed;
    renamed.SetContenderName(QStringLiteral("Away FC"));
    renamed.SetHandicap(-1.25);
    // The copy brings a new name and handicap without going through this runner's own setter calls
    // in the test, and the old text must still be dropped.
    runner.AssignBasicData(renamed);
    EXPECT_EQ(runner.GetSelectionNameToDraw(), QStringLiteral("Away FC -1.0&-1.5"));

    TContender sameAgain;
    sameAgain.SetContenderName(QStringLiteral("Away FC"));
    sameAgain.SetHandicap(2);
    // The name is the same as before and only the handicap differs, so comparing names alone would
    // not be enough to notice the change.
    runner.Assign(sameAgain);
    EXPECT_EQ(runner.GetSelectionNameToDraw(), QStringLiteral("Away FC +2.0"));
}

namespace {

// Builds a runner with its ladders, basic data, race card and picture filled. Neighbouring figures
// differ, such as 1.5, 2.5, 3.5 and -4.5 for the profits and 3.1, 3.2 and 3.3 for the starting
// prices, so a copy that mixes two of them up is noticed. The caller owns the result.
std::unique_ptr<TExtContender> MakeExtRunner()
{
    auto runner = std::make_unique<TExtContender>();
    runner->SetBackAmount(3.0, 30);
    runner->SetLayAmount(3.05, 31);
    runner->SetTradedVolume(3.0, 300);
    runner->SetContenderId(47);
    runner->SetContenderName(QStringLiteral("Sea The Stars"));
    runner->SetHandicap(0);
    runner->SetSortPriority(3);
    runner->SetStartPos(4);
    runner->SetDefPos(5);
    runner->SetProfitLoss(1.5);
    runner->SetPLIfWin(2.5);
    runner->SetPLIfPlace(3.5);
    runner->SetPLIfLose(-4.5);
    runner->SetLastPriceMatched(3.0);
    runner->SetTotalAmountMatched(1000);
    runner->SetLastAmountTraded(12);
    runner->SetCurrAmountTraded(13);
    runner->SetReductionFactor(4.2);
    runner->SetFarSP(3.1);
    runner->SetNearSP(3.2);
    runner->SetActualSP(3.3);
    runner->SetFavNumber(2);
    runner->SetStatus(rsWinner);
    runner->SetSaddleclothNumber(QStringLiteral("7"));
    runner->SetStallDraw(QStringLiteral("3"));
    runner->SetPicUrl(QStringLiteral("silks/47.png"));
    runner->SetPicDescr(QStringLiteral("green, white sleeves"));
    runner->SetJockeyName(QStringLiteral("M. Kinane"));
    runner->SetTrainer(QStringLiteral("J. Oxx"));
    runner->SetAgeWeight(QStringLiteral("3-9-0"));
    runner->SetForm(QStringLiteral("1-11"));
    runner->SetDaysSinceLastRun(21);
    runner->SetJockeyClaim(QStringLiteral("3"));
    runner->SetWearing(QStringLiteral("blinkers"));
    // This picture dies when the function returns, while the tests read the runner's picture
    // later. SetPic therefore has to make its own copy and must not keep the pointer.
    const TRunnerPicture pic{QByteArray("\x89PNG..."), QStringLiteral("silks/47.png")};
    runner->SetPic(&pic);
    return runner;
}

} // namespace

// A field added to the classes needs a value in MakeExtRunner and a check here, or a copy that
// forgets it goes unnoticed.
TEST(ContenderAssign, CopiesEveryStateField)
{
    const auto source = MakeExtRunner();
    TExtContender copy;
    copy.Assign(*source);
    EXPECT_DOUBLE_EQ(copy.GetBackAmount(3.0), 30);
    EXPECT_DOUBLE_EQ(copy.GetLayAmount(3.05), 31);
    EXPECT_DOUBLE_EQ(copy.GetTradedVolume(3.0), 300);
    EXPECT_EQ(copy.ContenderId(), 47);
    EXPECT_EQ(copy.ContenderName(), QStringLiteral("Sea The Stars"));
    EXPECT_EQ(copy.SortPriority(), 3);
    EXPECT_EQ(copy.StartPos(), 4);
    EXPECT_EQ(copy.DefPos(), 5);
    EXPECT_DOUBLE_EQ(copy.ProfitLoss(), 1.5);
    EXPECT_DOUBLE_EQ(copy.PLIfWin(), 2.5);
    EXPECT_DOUBLE_EQ(copy.PLIfPlace(), 3.5);
    EXPECT_DOUBLE_EQ(copy.PLIfLose(), -4.5);
    EXPECT_DOUBLE_EQ(copy.LastPriceMatched(), 3.0);
    EXPECT_DOUBLE_EQ(copy.TotalAmountMatched(), 1000);
    EXPECT_DOUBLE_EQ(copy.LastAmountTraded(), 12);
    EXPECT_DOUBLE_EQ(copy.CurrAmountTraded(), 13);
    EXPECT_DOUBLE_EQ(copy.ReductionFactor(), 4.2);
    EXPECT_DOUBLE_EQ(copy.FarSP(), 3.1);
    EXPECT_DOUBLE_EQ(copy.NearSP(), 3.2);
    EXPECT_DOUBLE_EQ(copy.ActualSP(), 3.3);
    EXPECT_EQ(copy.FavNumber(), 2);
    EXPECT_EQ(copy.Status(), rsWinner);
    EXPECT_EQ(copy.SaddleclothNumber(), QStringLiteral("7"));
    EXPECT_EQ(copy.StallDraw(), QStringLiteral("3"));
    EXPECT_EQ(copy.PicUrl(), QStringLiteral("silks/47.png"));
    EXPECT_EQ(copy.PicDescr(), QStringLiteral("green, white sleeves"));
    EXPECT_EQ(copy.JockeyName(), QStringLiteral("M. Kinane"));
    EXPECT_EQ(copy.Trainer(), QStringLiteral("J. Oxx"));
    EXPECT_EQ(copy.AgeWeight(), QStringLiteral("3-9-0"));
    EXPECT_EQ(copy.Form(), QStringLiteral("1-11"));
    EXPECT_EQ(copy.DaysSinceLastRun(), 21);
    EXPECT_EQ(copy.JockeyClaim(), QStringLiteral("3"));
    EXPECT_EQ(copy.Wearing(), QStringLiteral("blinkers"));
    // Stops here if there is no picture, since the comparison of the contents below dereferences
    // the pointer.
    ASSERT_NE(copy.Pic(), nullptr);
    EXPECT_NE(copy.Pic(), source->Pic()); // its own picture
    EXPECT_EQ(*copy.Pic(), *source->Pic());
}

// Assign takes any contender and copies only the parts the source's class has. Whatever the source
// lacks keeps its value in the target and is not reset.
TEST(ContenderAssign, FromALesserClassCopiesWhatItHas)
{
    TBaseContender prices;
    prices.SetBackAmount(4.0, 8);
    TContender runner;
    runner.SetContenderId(11);
    runner.SetContenderName(QStringLiteral("Keep"));
    runner.SetStartPos(6);
    // The ladders are replaced, while the id, the name and the start position have no counterpart
    // in the source and stay.
    runner.Assign(prices);
    EXPECT_DOUBLE_EQ(runner.GetBackAmount(4.0), 8);
    EXPECT_EQ(runner.ContenderId(), 11);
    EXPECT_EQ(runner.ContenderName(), QStringLiteral("Keep"));
    EXPECT_EQ(runner.StartPos(), 6);

    runner.AssignBasicData(prices); // no basic data in a bare ladder
    EXPECT_EQ(runner.ContenderId(), 11);

    auto ext = MakeExtRunner();
    TContender plainSource;
    plainSource.SetContenderId(99);
    // The other way round: the target is the richer one. Its basic data changes, so the id goes
    // from 47 to 99, but the race card and the picture remain.
    ext->Assign(plainSource);
    EXPECT_EQ(ext->ContenderId(), 99);
    EXPECT_EQ(ext->JockeyName(), QStringLiteral("M. Kinane")); // no race card to copy
    ASSERT_NE(ext->Pic(), nullptr);
}

TEST(ContenderAssign, PictureIsOwnedAndFreedByNone)
{
    auto runner = MakeExtRunner();
    // A null pointer removes the picture.
    runner->SetPic(nullptr);
    EXPECT_EQ(runner->Pic(), nullptr);
    const TRunnerPicture pic{QByteArray("GIF89a"), QString()};
    runner->SetPic(&pic);
    ASSERT_NE(runner->Pic(), nullptr);
    EXPECT_EQ(runner->Pic()->Data, QByteArray("GIF89a"));
    // The argument points at the picture the runner already holds. Freeing the old one before
    // copying would read freed memory, so this case needs its own handling.
    runner->SetPic(runner->Pic()); // its own picture again
    EXPECT_EQ(runner->Pic()->Data, QByteArray("GIF89a"));
    TExtContender noPic;
    // A source with a race card part but without a picture clears the target's picture. This
    // differs from a source of a lesser class, which leaves it in place.
    runner->AssignExtData(noPic);
    EXPECT_EQ(runner->Pic(), nullptr);
}

// The list holds pointers to the base class, so a copy has to create each item with the class the
// object really has. Creating base objects would lose the names and race cards.
TEST(ContenderList, CopyKeepsEachItemsClass)
{
    TContenderList source;
    source.push_back(std::make_unique<TBaseContender>());
    source.back()->SetBackAmount(2.0, 1);
    source.push_back(std::make_unique<TContender>());
    static_cast<TContender*>(source.back().get())->SetContenderId(2);
    source.push_back(MakeExtRunner());
    // An empty entry is left out of the copy: four entries in the source give three in the target.
    // It stands last, so the indexes of the other items still match in the comparison below.
    source.push_back(nullptr);

    TContenderList target;
    // An item already in the target has to go, or the size would be 4.
    target.push_back(std::make_unique<TContender>());
    CopyContenderList(source, target);

    ASSERT_EQ(target.size(), 3u);
    // References to the objects themselves make typeid report their real class. Applied to a
    // pointer, it would only give the declared pointer type.
    const TBaseContender& first = *target[0];
    const TBaseContender& second = *target[1];
    const TBaseContender& third = *target[2];
    EXPECT_EQ(typeid(first), typeid(TBaseContender));
    EXPECT_EQ(typeid(second), typeid(TContender));
    EXPECT_EQ(typeid(third), typeid(TExtContender));
    EXPECT_DOUBLE_EQ(target[0]->GetBackAmount(2.0), 1);
    EXPECT_EQ(static_cast<TContender&>(*target[1]).ContenderId(), 2);
    const auto& ext = static_cast<TExtContender&>(*target[2]);
    EXPECT_EQ(ext.JockeyName(), QStringLiteral("M. Kinane"));
    EXPECT_DOUBLE_EQ(ext.GetTradedVolume(3.0), 300);
    // No object may be shared between the lists, since each list owns its items.
    for (std::size_t i = 0; i < target.size(); ++i)
        EXPECT_NE(target[i].get(), source[i].get());

    CopyContenderList(target, target); // onto itself: nothing lost
    EXPECT_EQ(target.size(), 3u);
}

namespace {

// Builds a runner, hands it to the list and returns a pointer for further setup. The list stays
// the owner, and the pointer is valid for as long as the list keeps that object; growth of the
// list moves only the owning pointers.
TContender* AddRunner(TContenderList& list, qint32 id, double handicap, const char* name,
                      int startPos = 0)
{
    auto runner = std::make_unique<TContender>();
    runner->SetContenderId(id);
    runner->SetHandicap(handicap);
    runner->SetContenderName(QLatin1String(name));
    runner->SetStartPos(startPos);
    // Taken before the move, after which the local pointer is null.
    TContender* result = runner.get();
    list.push_back(std::move(runner));
    return result;
}

} // namespace

TEST(ContenderList, FindByIdAndHandicap)
{
    TContenderList list;
    // A bare ladder has no id, so the search must pass over it and not treat it as a runner.
    list.push_back(std::make_unique<TBaseContender>());
    TContender* minus = AddRunner(list, 10, -1.5, "Over");
    TContender* plus = AddRunner(list, 10, 1.5, "Over");
    TContender* other = AddRunner(list, 11, 0, "Under");
    // Id and handicap must both match, the handicap within a tolerance: 1.5009 still finds 1.5. A
    // handicap of 0 is a value like the others and no wildcard, so id 10 with 0 finds nothing
    // although the id occurs twice.
    EXPECT_EQ(FindContender(list, 10, 1.5), plus);
    EXPECT_EQ(FindContender(list, 10, 1.5009), plus);
    EXPECT_EQ(FindContender(list, 10, -1.5), minus);
    EXPECT_EQ(FindContender(list, 10, 0), nullptr);
    EXPECT_EQ(FindContender(list, 11, 0), other);
    EXPECT_EQ(FindContender(list, 12, 0), nullptr);
}

// The search compares the whole drawn name, handicap included. The bare "Over/Under" therefore
// misses the runner drawn as "Over/Under -2.0&-2.5", and "Field" does not match as a part of "The
// Field".
TEST(ContenderList, FindByDisplayNameIgnoringCase)
{
    TContenderList list;
    AddRunner(list, 1, 0, "Favourite");
    TContender* field = AddRunner(list, 2, 0, "The Field");
    TContender* line = AddRunner(list, 3, -2.25, "Over/Under");
    EXPECT_EQ(FindContenderByName(list, QStringLiteral("the field")), field);
    EXPECT_EQ(FindContenderByName(list, QStringLiteral("OVER/UNDER -2.0&-2.5")), line);
    EXPECT_EQ(FindContenderByName(list, QStringLiteral("Over/Under")), nullptr);
    EXPECT_EQ(FindContenderByName(list, QStringLiteral("Field")), nullptr);
}

namespace {

// Reduces a list to its ids so that an order can be compared in one step. Items without an id,
// such as bare ladders, show as -1 and keep their position.
std::vector<qint32> IdsOf(const TContenderList& list)
{
    std::vector<qint32> ids;
    for (const auto& item : list) {
        const auto* runner = dynamic_cast<const TContender*>(item.get());
        ids.push_back(runner ? runner->ContenderId() : -1);
    }
    return ids;
}

} // namespace

// Runner 2 has no back price and comes first. Runners 4 and 3 both have 2.5 and are ordered by
// their start positions 2 and 4. Runner 1 at 3.0 comes last.
TEST(SelectionSort, BestBackPriceWithUnpricedAndEqualPrices)
{
    TContenderList list;
    AddRunner(list, 1, 0, "a", 1)->SetBackAmount(3.0, 5);
    AddRunner(list, 2, 0, "b", 3);
    AddRunner(list, 3, 0, "c", 4)->SetBackAmount(2.5, 5);
    AddRunner(list, 4, 0, "d", 2)->SetBackAmount(2.5, 5);
    SortContenders(list, CompareByBestBackPrice);
    EXPECT_EQ(IdsOf(list), (std::vector<qint32>{2, 4, 3, 1}));

    // Taken from the sorted list, so these are runners 2 and 1. Swapping the arguments must flip
    // the sign, and a runner compared with itself must give 0.
    const auto* a = static_cast<TContender*>(list[0].get());
    const auto* b = static_cast<TContender*>(list[3].get());
    EXPECT_EQ(CompareByBestBackPrice(a, a), 0);
    EXPECT_EQ(CompareByBestBackPrice(a, b), -1);
    EXPECT_EQ(CompareByBestBackPrice(b, a), 1);
}

TEST(SelectionSort, BestBackPriceTreatsNearlyEqualPricesAsEqual)
{
    TContenderList list;
    AddRunner(list, 1, 0, "a", 2)->SetBackAmount(2.02, 5);
    AddRunner(list, 2, 0, "b", 1)->SetBackAmount(2.0199999, 5);
    SortContenders(list, CompareByBestBackPrice);
    EXPECT_EQ(IdsOf(list), (std::vector<qint32>{2, 1})); // decided by start position
}

namespace {

// One row of the field below. A 0 in a price column stands for no price.
struct TRunnerData {
    qint32 id;
    int startPos;
    int defPos;
    double back;
    double lay;
    double lastMatched;
    const char* name;
    double totalMatched;
    double nearSP;
    double farSP;
    double actualSP;
};

// The rows contain deliberate ties, so the tie rules are tested too: runners 2 and 4 share the
// back price 2.5 and the matched total 500, and runners 3 and 4 share the near price 4.2.
const TRunnerData Field[] = {
    // id start def  back  lay   ltp   name     matched near  far   actual
    {1, 3, 2, 0, 0, 0, "Bravo", 50, 0, 0, 0},
    {2, 1, 4, 2.5, 2.52, 2.5, "alpha", 500, 2.6, 2.4, 2.5},
    {3, 4, 1, 4.0, 4.1, 4.0, "Charlie", 200, 4.2, 4.2, 0},
    {4, 2, 3, 2.5, 2.54, 2.52, "Alpha", 500, 4.2, 3.9, 0},
};

TContenderList FieldList()
{
    TContenderList list;
    for (const TRunnerData& d : Field) {
        TContender* runner = AddRunner(list, d.id, 0, d.name, d.startPos);
        runner->SetDefPos(d.defPos);
        // A row with 0 depends on the setter ignoring prices of 1 and below. The call adds no
        // level, and the runner stays without a price.
        runner->SetBackAmount(d.back, 10);
        runner->SetLayAmount(d.lay, 10);
        runner->SetLastPriceMatched(d.lastMatched);
        runner->SetTotalAmountMatched(d.totalMatched);
        runner->SetNearSP(d.nearSP);
        runner->SetFarSP(d.farSP);
        runner->SetActualSP(d.actualSP);
    }
    return list;
}

} // namespace

// The descending order must be the exact reverse of the ascending one, ties included. Each
// descending comparison therefore has to turn its tie rule around as well: runners 2 and 4 tie on
// back price and come as 2, 4 going up and as 4, 2 going down.
TEST(SelectionSort, EveryOrderAndItsDescendingTwin)
{
    // The actual starting price shows how ties are passed on. Only runner 2 has one; runners 4 and
    // 3 then agree on the near price 4.2 and are split by the far prices 3.9 and 4.2. Runner 1 has
    // none of the three and comes last, although its start position 3 is ahead of runner 3's
    // position 4.
    const struct {
        const char* name;
        TContenderCompare ascending;
        TContenderCompare descending;
        std::vector<qint32> order;
    } cases[] = {
        {"DefPos", CompareByDefPos, CompareByDefPosDesc, {3, 1, 4, 2}},
        {"StartPos", CompareByStartPos, CompareByStartPosDesc, {2, 4, 1, 3}},
        // no back price counts as 1: first
        {"BackPrice", CompareByBackPrice, CompareByBackPriceDesc, {1, 2, 4, 3}},
        // no lay price counts as 1000.01: last
        {"LayPrice", CompareByLayPrice, CompareByLayPriceDesc, {2, 4, 3, 1}},
        {"LastPriceMatched", CompareByLastPriceMatched, CompareByLastPriceMatchedDesc,
         {2, 4, 3, 1}},
        // by character code: upper case before lower case
        {"Name", CompareByName, CompareByNameDesc, {4, 1, 3, 2}},
        {"TotalMatched", CompareByTotalMatched, CompareByTotalMatchedDesc, {1, 3, 2, 4}},
        // no starting price sorts after every real one; ties go to the next one
        {"NearSP", CompareByNearSP, CompareByNearSPDesc, {2, 4, 3, 1}},
        {"FarSP", CompareByFarSP, CompareByFarSPDesc, {2, 4, 3, 1}},
        {"ActualSP", CompareByActualSP, CompareByActualSPDesc, {2, 4, 3, 1}},
    };
    for (const auto& c : cases) {
        TContenderList list = FieldList();
        SortContenders(list, c.ascending);
        EXPECT_EQ(IdsOf(list), c.order) << c.name;
        // Sorts the list that is already in ascending order. A descending comparison that left
        // ties undecided would keep them in that order and fail the check.
        SortContenders(list, c.descending);
        const std::vector<qint32> reversed(c.order.rbegin(), c.order.rend());
        EXPECT_EQ(IdsOf(list), reversed) << c.name << " descending";
    }
}

TEST(SelectionSort, RaceCardOrdersNeedRaceCards)
{
    TContenderList list;
    // Stall and saddlecloth are texts but sort by number. As text, "10" would come before "3".
    // Runners 2 and 3 have the same number of days, so their start positions decide.
    const struct {
        qint32 id;
        int startPos;
        const char* stall;
        const char* saddlecloth;
        int days;
    } cards[] = {
        {1, 1, "5", "3", 30},
        {2, 2, "x", "1", 7},  // a stall that is no number counts as 0
        {3, 3, "2", "10", 7}, // "10" sorts as a number, after "3"
    };
    for (const auto& c : cards) {
        auto runner = std::make_unique<TExtContender>();
        runner->SetContenderId(c.id);
        runner->SetStartPos(c.startPos);
        runner->SetStallDraw(QLatin1String(c.stall));
        runner->SetSaddleclothNumber(QLatin1String(c.saddlecloth));
        runner->SetDaysSinceLastRun(c.days);
        list.push_back(std::move(runner));
    }
    SortContenders(list, CompareByStallDraw);
    EXPECT_EQ(IdsOf(list), (std::vector<qint32>{2, 3, 1}));
    SortContenders(list, CompareBySaddlecloth);
    EXPECT_EQ(IdsOf(list), (std::vector<qint32>{2, 1, 3}));
    SortContenders(list, CompareByDaysSinceLastRun);
    EXPECT_EQ(IdsOf(list), (std::vector<qint32>{2, 3, 1}));

    // Without a race card on both sides only the start position counts.
    AddRunner(list, 4, 0, "plain", 0);
    // The new runner has no race card, so against each of the others only the start position is
    // compared, and its 0 is the lowest.
    SortContenders(list, CompareByStallDraw);
    EXPECT_EQ(IdsOf(list).front(), 4);
}

// Bare ladders have nothing the comparisons could read, so they go behind the runners. They are
// mixed in between the runners at the start to show that they really move.
TEST(SelectionSort, NonRunnersStayBehindInTheirOrder)
{
    TContenderList list;
    AddRunner(list, 2, 0, "b", 2);
    list.push_back(std::make_unique<TBaseContender>());
    list.back()->SetBackAmount(7.0, 1);
    AddRunner(list, 1, 0, "a", 1);
    list.push_back(std::make_unique<TBaseContender>());
    list.back()->SetBackAmount(8.0, 1);
    SortContenders(list, CompareByStartPos);
    EXPECT_EQ(IdsOf(list), (std::vector<qint32>{1, 2, -1, -1}));
    // Both bare ladders show as -1 in the id list, so their back prices tell them apart and prove
    // that they kept their order.
    EXPECT_DOUBLE_EQ(list[2]->BackOdd3(), 7.0);
    EXPECT_DOUBLE_EQ(list[3]->BackOdd3(), 8.0);
}

namespace {

// The comparison gets only the two runners, so it reaches its generator through this pointer. It
// has to be set before a sort with CompareAtRandom, which dereferences it without a check.
std::mt19937* SortRandom = nullptr;

// A comparison that contradicts itself, as tolerant comparisons can.
int CompareAtRandom(const TContender*, const TContender*)
{
    // The remainder is 0, 1 or 2, so the result is -1, 0 or 1, without regard to the runners.
    return static_cast<int>((*SortRandom)() % 3) - 1;
}

} // namespace

// The standard sort has undefined behaviour when the comparison isn't consistent and may read
// outside the range. SortContenders has to cope with it: the resulting order is open, but each
// runner must still be there exactly once.
TEST(SelectionSort, AnInconsistentComparisonCannotBreakTheList)
{
    std::mt19937 random(12345);
    SortRandom = &random;
    TContenderList list;
    for (int i = 0; i < 500; ++i)
        AddRunner(list, i, 0, "r", i);
    SortContenders(list, CompareAtRandom);
    // The second form sorts plain pointers that own nothing. The list must outlive the view.
    std::vector<TContender*> view;
    for (const auto& item : list)
        view.push_back(static_cast<TContender*>(item.get()));
    SortContenders(view, CompareAtRandom);
    // The generator is a local variable, so the pointer must not stay set after the test.
    SortRandom = nullptr;

    const std::vector<qint32> ids = IdsOf(list);
    // A set drops duplicates, so 500 distinct ids out of 500 entries mean that nothing was lost or
    // doubled.
    EXPECT_EQ(std::set<qint32>(ids.begin(), ids.end()).size(), 500u);
    std::set<TContender*> seen(view.begin(), view.end());
    EXPECT_EQ(seen.size(), 500u);
    EXPECT_EQ(seen.count(nullptr), 0u);
}

// The start position is i % 2, which leaves two groups of 20 equal runners. The even ids must come
// first and then the odd ones, each group in the order it was added: position 3 holds id 6, and
// position 23 holds id 7.
TEST(SelectionSort, StableForEqualKeys)
{
    TContenderList list;
    for (int i = 0; i < 40; ++i)
        AddRunner(list, i, 0, "same", i % 2);
    SortContenders(list, CompareByStartPos);
    const std::vector<qint32> ids = IdsOf(list);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(ids[static_cast<std::size_t>(i)], 2 * i);
        EXPECT_EQ(ids[static_cast<std::size_t>(20 + i)], 2 * i + 1);
    }
}

// Copying a runner's traded volumes whole gives what setting them level by
// level gives, the most, least and most traded prices included.
TEST(PriceLadder, AssignedTradedVolumesMatchLevelByLevel)
{
    std::mt19937 random(11);
    // Prices run from 1.01 to 50.00 and amounts from 0 to 100 in quarters. Repeated prices replace
    // levels, and an amount of 0 deletes one or adds none.
    std::uniform_int_distribution<int> ticks(101, 5000);
    std::uniform_int_distribution<int> amounts(0, 400);
    for (int round = 0; round < 200; ++round) {
        TContender source;
        for (int level = 0; level < 30; ++level)
            source.SetTradedVolume(ticks(random) / 100.0, amounts(random) / 4.0);
        TContender stepwise;
        // Both targets start with a level at 3.5. This one is cleared by hand, while
        // AssignTradedVolumes below has to get rid of the level and its extremes by itself.
        stepwise.SetTradedVolume(3.5, 99);
        stepwise.ClearTradedVolumes();
        // The comparison is with a contender rebuilt from the levels and not with the source,
        // whose extremes may still remember prices that were deleted or set with 0.
        for (const TPriceItem& level : source.TradedVolumes())
            stepwise.SetTradedVolume(level.BFOdds, level.Amount);
        TContender assigned;
        assigned.SetTradedVolume(3.5, 99);
        assigned.AssignTradedVolumes(source);
        ASSERT_EQ(assigned.TradedVolumeItemCount(), stepwise.TradedVolumeItemCount());
        for (int i = 0; i < stepwise.TradedVolumeItemCount(); ++i) {
            double odds = 0, amount = 0, expectedOdds = 0, expectedAmount = 0;
            // The results need no check, because the counts were found equal above and the index
            // stays below them.
            assigned.GetTradedVolumeItem(i, odds, amount);
            stepwise.GetTradedVolumeItem(i, expectedOdds, expectedAmount);
            EXPECT_EQ(odds, expectedOdds);
            EXPECT_EQ(amount, expectedAmount);
        }
        EXPECT_EQ(assigned.MostTradedOdds(), stepwise.MostTradedOdds());
        EXPECT_EQ(assigned.MinTradedOdds(), stepwise.MinTradedOdds());
        EXPECT_EQ(assigned.MaxTradedOdds(), stepwise.MaxTradedOdds());
    }
}

namespace {

// Compares the bytes of the doubles, which is stricter than ==: 0.0 and -0.0 count as different,
// and a NaN equals another one with the same bits. The sizes are checked first because the loop
// indexes both ladders with one count.
bool SameLevelsBitForBit(const TPriceItems& a, const TPriceItems& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (a[k].Odds != b[k].Odds || std::memcmp(&a[k].BFOdds, &b[k].BFOdds, sizeof(double)) != 0
            || std::memcmp(&a[k].Amount, &b[k].Amount, sizeof(double)) != 0)
            return false;
    return true;
}

} // namespace

// The one-pass scaled copies give what clearing and setting every level of
// the source at amount x rate gives: levels, prices as first sent and the
// traded extremes, for rates that drop small levels, 0, negative, NaN and
// infinite rates.
TEST(BaseContenderAssign, ScaledCopiesGiveWhatTheSettersGive)
{
    std::mt19937 random(20261216);
    // 0.0007 turns an amount of 0.5 into 0.00035, which is dropped, while 100 becomes 0.07 and
    // stays. 1e308 overflows to infinity for amounts of 2 and more, and the setters ignore that. A
    // rate of 0 leaves no levels, yet the traded extremes are still set, since a zero amount
    // counts for them.
    const double rates[] = {1.0, 1.5, 0.0007, 0.0, -2.0, NaN, Inf, 1e308};
    for (int round = 0; round < 60; ++round) {
        TBaseContender source;
        // From 0 to 29 levels, so an empty source can occur too.
        const int levels = static_cast<int>(random() % 30);
        for (int l = 0; l < levels; ++l) {
            const double price = 1.01 + static_cast<double>(random() % 5000) / 100.0;
            const double amount = static_cast<double>(random() % 300000) / 100.0;
            source.SetBackAmount(price, amount);
            source.SetLayAmount(price + 0.5, amount / 3);
            source.SetTradedVolume(price, amount * 0.7);
        }
        for (const double rate : rates) {
            TBaseContender expected;
            expected.SetBackAmount(2.0, 5); // cleared first
            expected.SetTradedVolume(3.0, 5);
            expected.ClearBackAmounts();
            expected.ClearLayAmounts();
            expected.ClearTradedVolumes();
            // Uses the price as it was sent, not the key, so the expected ladder keeps prices such
            // as 2.0199999 unchanged.
            for (const TPriceItem& level : source.BackPrices())
                expected.SetBackAmount(level.BFOdds, level.Amount * rate);
            for (const TPriceItem& level : source.LayPrices())
                expected.SetLayAmount(level.BFOdds, level.Amount * rate);
            for (const TPriceItem& level : source.TradedVolumes())
                expected.SetTradedVolume(level.BFOdds, level.Amount * rate);

            TBaseContender scaled;
            // Filled but not cleared, unlike the expected contender: the scaled copies have to
            // remove old levels and extremes themselves, even when the rate leaves nothing to
            // store.
            scaled.SetBackAmount(2.0, 5);
            scaled.SetTradedVolume(3.0, 5);
            scaled.AssignScaledLadders(source, rate);
            scaled.AssignScaledTradedVolumes(source, rate);
            SCOPED_TRACE(testing::Message() << "round " << round << ", rate " << rate);
            EXPECT_TRUE(SameLevelsBitForBit(scaled.BackPrices(), expected.BackPrices()));
            EXPECT_TRUE(SameLevelsBitForBit(scaled.LayPrices(), expected.LayPrices()));
            EXPECT_TRUE(SameLevelsBitForBit(scaled.TradedVolumes(), expected.TradedVolumes()));
            EXPECT_EQ(scaled.MaxTradedOdds(), expected.MaxTradedOdds());
            EXPECT_EQ(scaled.MinTradedOdds(), expected.MinTradedOdds());
            EXPECT_EQ(scaled.MostTradedOdds(), expected.MostTradedOdds());
        }
    }
}

namespace {

// The parts of a contender a copy of the ladders and traded volumes writes.
std::string CopiedLevelsDifference(const TBaseContender& got, const TBaseContender& expected)
{
    // Gives the name of the first part that differs, or an empty text when all agree. The test
    // compares the result with "", so a failure prints which part went wrong.
    if (!SameLevelsBitForBit(got.BackPrices(), expected.BackPrices()))
        return "back levels";
    if (!SameLevelsBitForBit(got.LayPrices(), expected.LayPrices()))
        return "lay levels";
    if (!SameLevelsBitForBit(got.TradedVolumes(), expected.TradedVolumes()))
        return "traded volumes";
    if (got.MaxTradedOdds() != expected.MaxTradedOdds() || got.MinTradedOdds() != expected.MinTradedOdds()
        || got.MostTradedOdds() != expected.MostTradedOdds())
        return "traded extremes";
    if (got.TradedVolumeRefreshTime() != expected.TradedVolumeRefreshTime()
        || got.TradedVolumeTotalAmtMatched() != expected.TradedVolumeTotalAmtMatched())
        return "traded volume time or total";
    return {};
}

} // namespace

// A market copies a stream runner's levels scaled into its working entry and
// from there into its selection on every change, skipping a copy that would
// change nothing. Whatever is written between two rounds of copies (to the
// runner, the entry or the selection, stamped as the stream cache stamps or
// not), and at whichever rate, the second round leaves what copies into new
// contenders give.
// A market keeps a scaled copy of every runner's levels: the copy takes the
// room of the levels it is given, not the room the runner's ladders grew to.
TEST(BaseContenderAssign, ScaledCopiesTakeTheRoomOfTheirLevels)
{
    TBaseContender runner;
    // 33 is one more than a power of two, so a vector that doubles its room has grown to 64 here
    // and has plenty to spare.
    for (int l = 0; l < 33; ++l) {
        runner.SetBackAmount(1.5 + 0.01 * l, 2 + l);
        runner.SetLayAmount(2.5 + 0.01 * l, 3 + l);
        runner.SetTradedVolume(1.4 + 0.02 * l, 4 + l);
    }
    // The test needs spare room in the source. Without it, a copy that took over the source's
    // capacity would look right as well.
    ASSERT_GT(runner.BackPrices().capacity(), runner.BackPrices().size()) << "grown level by level";
    // Neither rate drops a level, as the smallest amount is 2, so 33 levels have to fit exactly.
    for (const double rate : {1.0, 1.5}) {
        SCOPED_TRACE(rate);
        TBaseContender entry;
        entry.AssignScaledLadders(runner, rate);
        entry.AssignScaledTradedVolumes(runner, rate);
        EXPECT_EQ(entry.BackPrices().capacity(), 33u);
        EXPECT_EQ(entry.LayPrices().capacity(), 33u);
        EXPECT_EQ(entry.TradedVolumes().capacity(), 33u);
        // Copied again from itself, as when an entry is rescaled in place.
        entry.AssignScaledLadders(entry, rate);
        // Source and target are the same object here, so the levels must survive while the ladder
        // is rewritten, and its room must not grow.
        entry.AssignScaledTradedVolumes(entry, rate);
        EXPECT_EQ(entry.BackPrices().capacity(), 33u);
        EXPECT_EQ(entry.TradedVolumes().capacity(), 33u);
    }
}

TEST(BaseContenderAssign, CopiesSkippedOnlyWhereTheyWouldChangeNothing)
{
    // A case is one write between two rounds of copies, plus the rate of the second round. The
    // write gets all three contenders, because a change at any point of the chain can make a
    // skipped copy wrong.
    struct TCase {
        const char* Name;
        std::function<void(TBaseContender& runner, TBaseContender& entry, TBaseContender& selection)> Write;
        double SecondRate;
    };
    // Marks the runner's ladders and volumes as a finished state after writing. Cases that leave
    // it out test whether a write is noticed without a new stamp.
    const auto restamp = [](TBaseContender& runner) {
        runner.StampLaddersIfWritten();
        runner.StampTradedVolumesIfWritten();
    };
    // The first round uses rate 1.5. Only the first case repeats it with nothing written in
    // between; the others change the source, the target or the rate. At 0.0001 the smallest back
    // amount, 0.0011, drops out, while the largest, 33.0011, becomes about 0.0033 and stays.
    const std::vector<TCase> cases = {
        {"nothing", [](TBaseContender&, TBaseContender&, TBaseContender&) {}, 1.5},
        {"another rate", [](TBaseContender&, TBaseContender&, TBaseContender&) {}, 1.25},
        {"a rate that drops small levels", [](TBaseContender&, TBaseContender&, TBaseContender&) {}, 0.0001},
        {"runner back level, stamped",
         [&](TBaseContender& runner, TBaseContender&, TBaseContender&) {
             runner.SetBackAmount(2.0, 77);
             restamp(runner);
         },
         1.5},
        {"runner lay level taken away, stamped",
         [&](TBaseContender& runner, TBaseContender&, TBaseContender&) {
             // Taking a level away must be noticed like adding one, or the entry would keep the
             // lay level at 1.7.
             runner.SetLayAmount(runner.LayPrices().front().BFOdds, 0);
             restamp(runner);
         },
         1.5},
        {"runner traded level, stamped",
         [&](TBaseContender& runner, TBaseContender&, TBaseContender&) {
             // 4.0 is above the other traded prices and 120 above their largest amount of about
             // 55, so the maximum and the most traded price change along with the levels.
             runner.SetTradedVolume(4.0, 120);
             restamp(runner);
         },
         1.5},
        {"runner written, not stamped",
         [](TBaseContender& runner, TBaseContender&, TBaseContender&) {
             runner.SetBackAmount(2.0, 66);
             runner.SetTradedVolume(4.0, 99);
         },
         1.5},
        {"runner's ladders cleared and copied back from a copy",
         [](TBaseContender& runner, TBaseContender&, TBaseContender&) {
             // The ladders end up with the levels they had before, but by way of a clear and a
             // copy from another object.
             TBaseContender copy;
             copy.AssignLadders(runner);
             runner.ClearBackAmounts();
             runner.AssignLadders(copy);
         },
         1.5},
        {"entry lay level",
         [](TBaseContender&, TBaseContender& entry, TBaseContender&) { entry.SetLayAmount(9.0, 5); }, 1.5},
        {"entry traded volumes cleared",
         [](TBaseContender&, TBaseContender& entry, TBaseContender&) { entry.ClearTradedVolumes(); }, 1.5},
        {"entry refresh time",
         [](TBaseContender&, TBaseContender& entry, TBaseContender&) { entry.SetTradedVolumeRefreshTime(45000.5); },
         1.5},
        {"entry copied from itself",
         [](TBaseContender&, TBaseContender& entry, TBaseContender&) {
             // Doubles the entry's amounts in place. The runner is unchanged, but the entry no
             // longer holds the runner's levels at 1.5, so the next copy must not be skipped.
             entry.AssignScaledLadders(entry, 2);
             entry.AssignTradedVolumes(entry);
         },
         1.5},
        {"selection ladders swapped",
         [](TBaseContender&, TBaseContender&, TBaseContender& selection) {
             // The swap puts one back level and an empty lay ladder into the selection without
             // calling a setter, so it must count as a write too. The key is made with OddsKey
             // because the level is built by hand and ladders are searched by key.
             TPriceItems back = {TPriceItem{OddsKey(3.0), 3.0, 10}};
             TPriceItems lay;
             selection.SwapLadders(back, lay);
         },
         1.5},
        {"selection traded total",
         [](TBaseContender&, TBaseContender&, TBaseContender& selection) {
             selection.SetTradedVolumeTotalAmtMatched(500);
         },
         1.5},
        {"selection traded level",
         [](TBaseContender&, TBaseContender&, TBaseContender& selection) { selection.SetTradedVolume(6.0, 1); },
         1.5},
        {"selection's volumes scaled from the runner",
         [](TBaseContender& runner, TBaseContender&, TBaseContender& selection) {
             // The selection now has its volumes straight from the runner and not from the entry
             // it is normally copied from.
             selection.AssignScaledTradedVolumes(runner, 1.5);
         },
         1.5},
    };
    for (const TCase& item : cases) {
        SCOPED_TRACE(item.Name);
        TBaseContender runner;
        for (int l = 0; l < 12; ++l) {
            // The first amounts are just above the tolerance, so they stay at 1.5 but vanish at a
            // small rate.
            runner.SetBackAmount(1.5 + 0.01 * l, 0.0011 + 3 * l);
            runner.SetLayAmount(1.7 + 0.01 * l, 0.0012 + 2 * l);
            runner.SetTradedVolume(1.4 + 0.02 * l, 0.0013 + 5 * l);
        }
        restamp(runner);
        TBaseContender entry;
        TBaseContender selection;
        // The entry must be copied before the selection, which takes its levels from the entry;
        // the other way round it would be one round behind.
        const auto copy = [&](double rate) {
            entry.AssignScaledLadders(runner, rate);
            entry.AssignScaledTradedVolumes(runner, rate);
            selection.AssignLadders(entry);
            selection.AssignTradedVolumes(entry);
        };
        copy(1.5);
        item.Write(runner, entry, selection);
        // The second round may skip copies because of what the first one left. This is the round
        // under test.
        copy(item.SecondRate);

        // New contenders have no earlier copy to skip by, so they show what a full copy of the
        // runner gives. They are filled after the write and at the second rate, to match the
        // second round.
        TBaseContender freshEntry;
        freshEntry.AssignScaledLadders(runner, item.SecondRate);
        freshEntry.AssignScaledTradedVolumes(runner, item.SecondRate);
        TBaseContender freshSelection;
        freshSelection.AssignLadders(freshEntry);
        freshSelection.AssignTradedVolumes(freshEntry);
        EXPECT_EQ(CopiedLevelsDifference(entry, freshEntry), "");
        EXPECT_EQ(CopiedLevelsDifference(selection, freshSelection), "");
        // The entry's volumes carry a stamp exactly when the runner's do, so a copy from unstamped
        // volumes must not leave an old stamp behind.
        EXPECT_EQ(entry.VolumeStamp().Serial != 0, runner.VolumeStamp().Serial != 0);
    }
}
