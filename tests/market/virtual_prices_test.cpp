/*
 * Checks how ComputeVirtualPrices adds levels to a market's ladders: a back price on one selection
 * is made from the lay offers of the others, and a lay price from their back offers. Tables of
 * small markets pin the rounding, the limits and the error for an unknown currency. PlainSearch
 * finds the same levels by a slower route, and PlainVirtualLadders merges them with the real ones
 * and drops amounts below one unit. The last test compares both on random deep markets.
 * ComputeVirtualPrices changes the market in place, so the plain result has to be taken before the
 * call.
 */
#include <market/virtual_prices.h>

#include <model/exception.h>
#include <tests/market/ladder_fixture.h>

#include <model/betting_math.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

// A std::initializer_list refers to its levels without owning them, so a case must not outlive the
// table it is written in.
struct TSelectionCase {
    qint32 Id;
    std::initializer_list<TTestLevel> Back;
    std::initializer_list<TTestLevel> Lay;
};

// Ladders as texts of price:amount pairs with the lowest price first, so the best back stands last
// and the best lay first. An empty text means a side without levels.
struct TExpected {
    qint32 Id;
    std::string Back;
    std::string Lay;
};

// Keeps the order of the cases. Build a new market for each call under test, since the call adds
// to the ladders and removes levels from them.
TContenderList MakeMarket(std::initializer_list<TSelectionCase> selections)
{
    TContenderList list;
    for (const TSelectionCase& selection : selections)
        list.push_back(MakeSelection(selection.Id, selection.Back, selection.Lay));
    return list;
}

} // namespace

TEST(VirtualPrices, LaddersOfMarkets)
{
    // The expected texts hold real and virtual levels together. In the first case selection 1 is
    // covered by the lay 2.0:30 of selection 2: the payout is 60 and the cover 1/(1 - 1/2) = 2.0,
    // which meets its own lay 2.0, so the level goes to 1.99 with 60/1.99 = 30.15.
    const struct {
        const char* what;
        int winners;
        std::initializer_list<TSelectionCase> market;
        std::vector<TExpected> expected;
    } cases[] = {
        {"two selections: the cover meets the own best lay and moves one tick inside",
         1,
         {{1, {}, {{2.0, 50}}}, {2, {}, {{2.0, 30}}}},
         {{1, "1.99:30.15", "2:50"}, {2, "1.99:50.25", "2:30"}}},
        {"each pass takes the next lay offer of the other selection",
         1,
         {{1, {}, {{1.5, 10}, {1.6, 100}}}, {2, {}, {}}},
         // 1/(1 - 1/1.5) = 3 for 15/3; 1/(1 - 1/1.6) = 2.667, down to 2.66, for 160/2.66.
         {{1, "", "1.5:10 1.6:100"}, {2, "2.66:60.15 3:5", ""}}},
        {"a back price is rounded down to the ladder",
         1,
         {{1, {}, {{2.8, 10}}}, {2, {}, {}}},
         // 1/(1 - 1/2.8) = 1.5556: the nearest price 1.56 pays too much, so 1.55.
         {{1, "", "2.8:10"}, {2, "1.55:18.06", ""}}},
        {"a lay price is rounded up to the ladder",
         1,
         {{1, {{2.6, 10}}, {}}, {2, {}, {}}},
         // 1/(1 - 1/2.6) = 1.625 rounds to 1.62, below the cover: 1.63 for 26/1.63.
         {{1, "2.6:10", ""}, {2, "", "1.63:15.95"}}},
        {"a virtual lay keeps clear of the own best back and adds to a real level",
         1,
         {{1, {{2.6, 10}}, {}}, {2, {{1.7, 3}}, {{1.71, 5}}}},
         // Selection 1 is covered by 2 too: back 1/(1 - 1/1.71) = 2.4085, down to
         // 2.40, for 8.55/2.4; lay 1/(1 - 1/1.7) = 2.43, up to 2.44 and clear of
         // the own back 2.6 at 2.62, for 5.1/2.62.
         {{1, "2.4:3.56 2.6:10", "2.62:1.95"}, {2, "1.7:3", "1.71:20.2"}}},
        {"three selections cover each other",
         1,
         {{1, {}, {{3.0, 10}}}, {2, {}, {{3.0, 20}}}, {3, {}, {{3.0, 30}}}},
         // Each cover is exactly 3.0, its own best lay, so 2.98; the smallest
         // payout of the two other offers bounds the amount.
         {{1, "2.98:20.13", "3:10"}, {2, "2.98:10.07", "3:20"}, {3, "2.98:10.07", "3:30"}}},
        {"a selection whose cover lacks a lay offer gets no virtual back",
         1,
         {{1, {}, {{3.0, 10}}}, {2, {}, {{3.0, 20}}}, {3, {}, {}}},
         {{1, "", "3:10"}, {2, "", "3:20"}, {3, "3:10", ""}}},
        {"no winners give no virtual levels",
         0,
         {{1, {{1.9, 10}}, {{2.0, 50}}}, {2, {{1.9, 10}}, {{2.0, 30}}}},
         {{1, "1.9:10", "2:50"}, {2, "1.9:10", "2:30"}}},
        {"a single selection has nothing to be covered by",
         1,
         {{1, {{1.9, 10}}, {{2.0, 50}}}},
         {{1, "1.9:10", "2:50"}}},
        {"real levels below one unit disappear",
         0,
         {{1, {{1.9, 0.5}, {1.8, 4}}, {{2.0, 0.99}, {2.1, 1}}}},
         {{1, "1.8:4", "2.1:1"}}},
        {"virtual amounts below one unit are dropped",
         1,
         {{1, {}, {{2.0, 0.4}}}, {2, {}, {}}},
         {{1, "", ""}, {2, "", ""}}},
        {"two winners: the cover of a place market",
         2,
         {{1, {}, {{1.5, 30}}}, {2, {}, {{1.5, 60}}}, {3, {}, {}}},
         // 1/(2 - 2/1.5) = 1.5 for 45/1.5.
         {{1, "", "1.5:30"}, {2, "", "1.5:60"}, {3, "1.5:30", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TContenderList market = MakeMarket(c.market);
        ComputeVirtualPrices(market, c.winners, QStringLiteral("GBP"));
        // One call fills both sides of the whole market, so a selection that gives offers is
        // checked as well as the one that is covered.
        for (const TExpected& expected : c.expected) {
            SCOPED_TRACE(expected.Id);
            const TContender& selection = SelectionOf(market, expected.Id);
            EXPECT_EQ(BackText(selection), expected.Back);
            EXPECT_EQ(LayText(selection), expected.Lay);
        }
    }
}

TEST(VirtualPrices, AtMostTwentySixLevelsPerSide)
{
    auto deep = std::make_unique<TContender>();
    deep->SetContenderId(1);
    // 40 lay offers from 1.10 up: each pass takes one and gives a lower cover.
    double price = 1.10;
    // Two selections mean that a pass uses up exactly one offer, so 40 offers would allow 40
    // passes and it is the limit that ends the search.
    for (int i = 0; i < 40; ++i, price += 0.01)
        deep->SetLayAmount(price, 1000);
    TContenderList market;
    market.push_back(std::move(deep));
    market.push_back(MakeSelection(2, {}, {}));

    ComputeVirtualPrices(market, 1, QStringLiteral("GBP"));

    const TContender& covered = SelectionOf(market, 2);
    EXPECT_EQ(covered.BackItemCount(), MaxVirtualLevels);
    // The best virtual back comes from the best lay offer: 1.1/0.1 = 11.
    EXPECT_NEAR(covered.BackOdd3(), 11.0, 1e-9);
    // Selection 2 has no back offers to cover a lay on selection 1, so its 40 real levels stay
    // alone. The limit applies to virtual levels, not to the length of a ladder.
    EXPECT_EQ(SelectionOf(market, 1).LayItemCount(), 40);
}

TEST(VirtualPrices, CurrencyCheck)
{
    // Case does not matter for a known code. The message for an unknown one shows it without the
    // surrounding blanks but in the case it was given.
    const struct {
        const char* code;
        const char* error; // nullptr: accepted
    } cases[] = {
        {"GBP", nullptr},
        {"gbp", nullptr},
        {"EUR", nullptr},
        {"XYZ", "Unknown currency code: XYZ"},
        {" xyz ", "Unknown currency code: xyz"},
        {"", "Unknown currency code: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        TContenderList market;
        market.push_back(MakeSelection(1, {}, {{2.0, 50}}));
        // The back level of 0.5 shows whether the ladders were touched: an accepted call removes
        // it, a refused one must leave it.
        market.push_back(MakeSelection(2, {{1.5, 0.5}}, {{2.0, 30}}));
        if (!c.error) {
            ComputeVirtualPrices(market, 1, QString::fromLatin1(c.code));
            // The lay 2.0:50 of selection 1 pays 100, and the cover 2.0 is moved below the own lay
            // 2.0, which gives 100/1.99 = 50.25.
            EXPECT_EQ(BackText(SelectionOf(market, 2)), "1.99:50.25");
            continue;
        }
        try {
            ComputeVirtualPrices(market, 1, QString::fromLatin1(c.code));
            ADD_FAILURE() << "no exception";
        } catch (const Exception& error) {
            EXPECT_EQ(error.Message(), QString::fromLatin1(c.error));
        }
        // The ladders stay as they were, the level below one unit too.
        EXPECT_EQ(BackText(SelectionOf(market, 1)), "");
        EXPECT_EQ(BackText(SelectionOf(market, 2)), "1.5:0.5");
        EXPECT_EQ(LayText(SelectionOf(market, 2)), "2:30");
    }
}

namespace {

// The search written the plain way, over every offer of every ladder and
// with each inverse divided out where it is used: what the program's search
// must give to the last bit, however it saves work.
struct TPlainOffer {
    double Price;
    double Amount;
};
using TPlainOffers = std::vector<TPlainOffer>;

// Keeps the levels sorted by their integer key and free of duplicates. Prices with the same key
// share one level and their amounts add up, so two passes that end on one price give a single
// level.
void PlainAdd(TPriceItems& levels, double price, double amount)
{
    const qint32 key = OddsKey(price);
    auto it = std::lower_bound(levels.begin(), levels.end(), key,
        [](const TPriceItem& item, qint32 k) { return item.Odds < k; });
    if (it != levels.end() && it->Odds == key)
        it->Amount += amount;
    else
        levels.insert(it, TPriceItem{key, price, amount});
}

// Each pass takes the best offer of all selections but the target, prices the cover they form,
// adds a level to `found` and takes the used amounts away. It works on copies in `offers`, so
// `back` and `lay` stay unchanged for the next target.
void PlainSearch(const std::vector<TPriceItems>& back, const std::vector<TPriceItems>& lay, std::size_t target,
    bool backSide, int winners, TPriceItems& found)
{
    const std::size_t count = back.size();
    std::vector<TPlainOffers> offers(count);
    for (std::size_t j = 0; j < count; ++j) {
        // Both sides are stored with the best offer last, so that it can be removed with pop_back.
        // Lay ladders run from the best price up and are therefore copied in reverse; back ladders
        // already end with their best.
        if (backSide)
            for (auto it = lay[j].rbegin(); it != lay[j].rend(); ++it)
                offers[j].push_back({it->BFOdds, it->Amount});
        else
            for (const TPriceItem& level : back[j])
                offers[j].push_back({level.BFOdds, level.Amount});
    }
    const auto best = [](const TPlainOffers& list) { return list.empty() ? 0.0 : list.back().Price; };
    // The target's own best price on the other side, or 0 without one. A virtual price has to stay
    // strictly clear of it, or the selection's back and lay would meet.
    const double ownOpposite = backSide ? (lay[target].empty() ? 0.0 : lay[target].front().BFOdds)
                                        : (back[target].empty() ? 0.0 : back[target].back().BFOdds);
    double previous = 0;
    // Counts passes, not distinct prices: passes that merge into one level still use up the limit.
    for (int level = 0; level < MaxVirtualLevels;) {
        double rest = winners;
        // The value `count` stands for no limiting selection. It remains when the target is alone
        // in the market, which ends the search before a price is formed.
        std::size_t limiting = count;
        double payout = 0;
        for (std::size_t j = 0; j < count; ++j) {
            if (j == target)
                continue;
            const double price = best(offers[j]);
            // An empty list yields 0 here. One selection without an offer leaves the cover
            // incomplete, so the whole search ends, whatever the others still hold.
            if (!(price > 1)) {
                limiting = count;
                break;
            }
            // `rest` is the share of the winners left for the target. With two winners and two
            // offers at 1.5 it is 2 - 2/1.5 = 0.667, a price of 1.5; at zero or below no price
            // exists.
            rest -= 1.0 / price;
            if (rest <= 0)
                break;
            const double jPayout = offers[j].back().Amount * price;
            // The smallest payout bounds the level, as the cover must pay the same whichever
            // selection wins. Offers 3.0:20 and 3.0:30 pay 60 and 90, so 60 counts. On a tie the
            // first selection stays the limiting one.
            if (limiting == count || jPayout < payout) {
                limiting = j;
                payout = jPayout;
            }
        }
        if (limiting == count || rest <= 0)
            break;
        const double exact = 1.0 / rest;
        double price = RoundToValidOdds(exact);
        if (backSide) {
            // A back price must not pay more than the cover. The tolerance keeps a cover that is a
            // ladder price but for a floating-point error from losing a tick.
            if (price - exact > 0.00001)
                price = GetPrevOdds(false, price);
            // Later passes use worse offers, so back prices may repeat but not rise. `previous`
            // holds the price after the move away from the own lay, while `price` has not been
            // moved yet: after 2.0 became 1.99, another cover of 2.0 ends the search.
            if (level > 0 && CompareDouble(price, previous) > 0)
                break;
            if (ownOpposite > 1 && CompareDouble(price, ownOpposite) >= 0) {
                price = std::max(MinLadderPrice, GetPrevOdds(false, ownOpposite));
                // With the own lay at the bottom of the ladder there is no lower price to move to,
                // and the search ends.
                if (CompareDouble(price, ownOpposite) >= 0)
                    break;
            }
        } else {
            // The mirror of the back side: a lay price rounds up, must not fall from pass to pass
            // and stays above the own best back.
            if (exact - price > 0.00001)
                price = GetNextOdds(false, price);
            if (level > 0 && CompareDouble(price, previous) < 0)
                break;
            if (ownOpposite > 1 && CompareDouble(price, ownOpposite) <= 0) {
                price = std::min(MaxLadderPrice, GetNextOdds(false, ownOpposite));
                if (CompareDouble(price, ownOpposite) <= 0)
                    break;
            }
        }
        if (CompareDouble(price, MinLadderPrice) < 0 || CompareDouble(price, MaxLadderPrice) > 0)
            break;
        // The payout is fixed by the offers, so the amount follows from the final price, after
        // rounding and moving, and not from `exact`.
        const double amount = payout / price;
        if (!(amount > 0))
            break;
        PlainAdd(found, price, amount);
        bool complete = true;
        for (std::size_t j = 0; j < count; ++j) {
            if (j == target)
                continue;
            // The limiting offer is used up by definition. Removing it without a subtraction
            // leaves no rounding remainder and makes one list shorter in each completed pass.
            if (j == limiting) {
                offers[j].pop_back();
                continue;
            }
            const double offerPrice = best(offers[j]);
            if (!(offerPrice > 1)) {
                complete = false;
                break;
            }
            // The other offers give up what pays the same payout: with 60 to pay, 3.0:30 loses 20
            // and keeps 10 for the next pass.
            const double left = offers[j].back().Amount - payout / offerPrice;
            if (CompareDouble(left, 0) <= 0)
                offers[j].pop_back();
            else
                offers[j].back().Amount = left;
        }
        if (!complete)
            break;
        previous = price;
        ++level;
    }
}

// The ladders the plain search leaves on each selection, as texts.
std::vector<std::pair<std::string, std::string>> PlainVirtualLadders(const TContenderList& market, int winners)
{
    std::vector<TPriceItems> back;
    std::vector<TPriceItems> lay;
    for (const auto& selection : market) {
        back.push_back(selection->BackPrices());
        lay.push_back(selection->LayPrices());
    }
    std::vector<std::pair<std::string, std::string>> result;
    // Every search starts from the real ladders in `back` and `lay`; virtual levels of one
    // selection never serve as offers for another.
    for (std::size_t i = 0; i < market.size(); ++i) {
        TPriceItems virtualBack;
        TPriceItems virtualLay;
        PlainSearch(back, lay, i, true, winners, virtualBack);
        PlainSearch(back, lay, i, false, winners, virtualLay);
        TPriceItems mergedBack = back[i];
        TPriceItems mergedLay = lay[i];
        for (const TPriceItem& level : virtualBack)
            PlainAdd(mergedBack, level.BFOdds, level.Amount);
        for (const TPriceItem& level : virtualLay)
            PlainAdd(mergedLay, level.BFOdds, level.Amount);
        // Runs after the merge, so a real 0.4 and a virtual 0.7 at one price stay as 1.1, though
        // neither would stay alone. The search itself does use levels below one unit.
        const auto whole = [](TPriceItems& levels) {
            std::erase_if(levels, [](const TPriceItem& level) { return !(std::trunc(level.Amount) > 0); });
        };
        whole(mergedBack);
        whole(mergedLay);
        result.emplace_back(LadderText(mergedBack), LadderText(mergedLay));
    }
    return result;
}

} // namespace

// Deep ladders (well past the levels a search can find) on two to twelve
// selections: the program's search agrees with the plain one everywhere.
TEST(VirtualPrices, DeepLaddersGiveWhatThePlainSearchGives)
{
    // A fixed seed, with plain remainders instead of the library's distributions, gives the same
    // markets on every platform, so a reported round can be repeated.
    std::mt19937 random(20261216);
    for (int round = 0; round < 120; ++round) {
        const int runners = 2 + static_cast<int>(random() % 11);
        // Up to three winners even with two selections, so the searches must also agree where
        // there are more winners than runners.
        const int winners = 1 + static_cast<int>(random() % 3);
        TContenderList market;
        for (int r = 0; r < runners; ++r) {
            auto selection = MakeSelection(100 + r, {}, {});
            // A spread around a price of the ladder, then each side walked
            // away from it with a gap here and there.
            double middle = 1.5 + static_cast<double>(random() % 400) / 10.0;
            middle = RoundToValidOdds(middle);
            const int depth = 10 + static_cast<int>(random() % 60);
            double price = GetPrevOdds(false, middle);
            for (int l = 0; l < depth && price > 1.01; ++l) {
                // Amounts run from 0.5 to 200.49, so some levels fall below one unit and test the
                // removal too.
                selection->SetBackAmount(price, 0.5 + static_cast<double>(random() % 20000) / 100.0);
                price = GetPrevOdds(false, price);
                if (random() % 5 == 0)
                    price = GetPrevOdds(false, price);
            }
            // Backs start one tick below the middle and lays at it or one tick above, so the real
            // sides never cross.
            price = random() % 3 == 0 ? GetNextOdds(false, middle) : middle;
            for (int l = 0; l < depth && price < 1000; ++l) {
                selection->SetLayAmount(price, 0.5 + static_cast<double>(random() % 20000) / 100.0);
                price = GetNextOdds(false, price);
                if (random() % 5 == 0)
                    price = GetNextOdds(false, price);
            }
            market.push_back(std::move(selection));
        }
        // Must come before the call below, which adds virtual levels to the ladders this reads.
        const auto expected = PlainVirtualLadders(market, winners);
        ComputeVirtualPrices(market, winners, QStringLiteral("GBP"));
        for (std::size_t i = 0; i < market.size(); ++i) {
            ASSERT_EQ(BackText(*market[i]), expected[i].first) << "round " << round << ", selection " << i;
            ASSERT_EQ(LayText(*market[i]), expected[i].second) << "round " << round << ", selection " << i;
        }
    }
}
