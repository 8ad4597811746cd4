// Virtual prices computed only as deep as the ladders' best levels are read
// give those levels exactly as the computation from nothing does, after
// every change of recorded markets and of seeded random ones; and once all
// levels are asked for again, the whole ladders are those of the
// computation from nothing.

#include <market/virtual_prices.h>

#include <exchange/stream_cache_reader.h>
#include <exchange/stream_market_cache.h>
#include <model/betting_math.h>
#include <tests/market/ladder_fixture.h>
#include <tests/support/test_support.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int ReadLevels = 3;

// The depth asked for at a change: mostly the best levels only, now and
// then all of them for a while (a market shown, then no longer).
int DepthAt(long long change)
{
    return (change / 400) % 3 == 2 ? 0 : ReadLevels;
}

struct TRecordedCase {
    const char* File;
    long long LeastChanges;
};

class VirtualPricesDepth : public testing::TestWithParam<TRecordedCase> {};

} // namespace

TEST_P(VirtualPricesDepth, BestLevelsAreThoseOfTheFullComputationOnEveryChange)
{
    const QByteArray recorded = ReadFixture(QStringLiteral("flumine/tests/resources/") + QLatin1String(GetParam().File));
    ASSERT_FALSE(recorded.isEmpty()) << GetParam().File << " not found under " << FixturesDir().toStdString();

    TStreamMarketCache cache;
    TStreamCacheReader reader(&cache);
    TContenderList limited;
    TContenderList full;
    TVirtualPriceState state;
    long long changes = 0;
    long long searches = 0;
    long long fullSearches = 0;
    bool shallowerThanFull = false;
    std::string failure;
    cache.OnMarketChange = [&](TMarketData& md) {
        if (!failure.empty())
            return;
        if (limited.size() != md.Selections.size()) {
            limited.clear();
            full.clear();
            for (std::size_t i = 0; i < md.Selections.size(); ++i) {
                const auto& runner = static_cast<const TContender&>(*md.Selections[i]);
                limited.push_back(MakeSelection(runner.ContenderId(), {}, {}));
                full.push_back(MakeSelection(runner.ContenderId(), {}, {}));
            }
        }
        for (std::size_t i = 0; i < md.Selections.size(); ++i) {
            limited[i]->AssignLadders(*md.Selections[i]);
            full[i]->AssignLadders(*md.Selections[i]);
        }
        const int depth = DepthAt(changes);
        state.SetReadDepth(depth);
        ComputeVirtualPrices(limited, md.NumberOfWinners, QStringLiteral("GBP"), state);
        ComputeVirtualPrices(full, md.NumberOfWinners, QStringLiteral("GBP"));
        const std::string difference = MarketDifference(limited, full, depth);
        if (!difference.empty())
            failure = "change " + std::to_string(changes) + " (depth " + std::to_string(depth) + "), " + difference;
        for (std::size_t i = 0; depth > 0 && i < limited.size(); ++i)
            shallowerThanFull = shallowerThanFull || limited[i]->BackPrices().size() != full[i]->BackPrices().size()
                || limited[i]->LayPrices().size() != full[i]->LayPrices().size();
        (depth > 0 ? searches : fullSearches) += state.LastSearchCount();
        ++changes;
    };
    for (const QByteArray& line : recorded.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            reader.ReadLine(std::string_view(trimmed.constData(), static_cast<std::size_t>(trimmed.size())));
    }
    EXPECT_EQ(failure, "");
    EXPECT_GE(changes, GetParam().LeastChanges);
    // The best levels alone leave the deeper ones out somewhere.
    if (GetParam().LeastChanges > 1000) {
        EXPECT_TRUE(shallowerThanFull);
    }
}

// A place market of 19 runners with several winners, a win market of 14,
// a two-runner market, and a small place market.
INSTANTIATE_TEST_SUITE_P(Recorded, VirtualPricesDepth,
                         testing::Values(TRecordedCase{"SELF-1.181223995", 20000},
                                         TRecordedCase{"BASIC-1.132153978", 400},
                                         TRecordedCase{"1.200806927", 10000},
                                         TRecordedCase{"1.197931751", 100}));

namespace {

// A random side of a ladder near `middle`, small amounts and tight steps so
// that virtual levels round to the same price, fall below an amount of 1,
// and reach the selection's own opposite price.
void FillSmallLadders(std::mt19937& random, TBaseContender& selection)
{
    selection.ClearBackAmounts();
    selection.ClearLayAmounts();
    const double middle = RoundToValidOdds(1.2 + static_cast<double>(random() % 120) / 10.0);
    const int depth = 1 + static_cast<int>(random() % 12);
    double price = GetPrevOdds(false, middle);
    for (int l = 0; l < depth && price > 1.01; ++l) {
        selection.SetBackAmount(price, 0.2 + static_cast<double>(random() % 400) / 100.0);
        price = GetPrevOdds(false, price);
    }
    price = random() % 3 == 0 ? GetNextOdds(false, middle) : middle;
    for (int l = 0; l < depth && price < 1000; ++l) {
        selection.SetLayAmount(price, 0.2 + static_cast<double>(random() % 400) / 100.0);
        price = GetNextOdds(false, price);
    }
}

} // namespace

TEST(VirtualPricesDepthRandom, BestLevelsAreThoseOfTheFullComputationOnEveryChange)
{
    std::mt19937 random(20261217);
    int shallower = 0;
    for (int round = 0; round < 60; ++round) {
        const int runners = 2 + static_cast<int>(random() % 15);
        const int winners = 1 + static_cast<int>(random() % 3);
        TContenderList own;
        TContenderList limited;
        TContenderList full;
        for (int r = 0; r < runners; ++r) {
            own.push_back(MakeSelection(100 + r, {}, {}));
            FillSmallLadders(random, *own.back());
            limited.push_back(MakeSelection(100 + r, {}, {}));
            full.push_back(MakeSelection(100 + r, {}, {}));
        }
        // Read apart from their own levels, as pushed prices are: the
        // ladders hold the best levels alone.
        TContenderList apart;
        std::vector<const TBaseContender*> ownLevels;
        for (int r = 0; r < runners; ++r) {
            apart.push_back(MakeSelection(100 + r, {}, {}));
            ownLevels.push_back(own[static_cast<std::size_t>(r)].get());
        }
        TVirtualPriceState state;
        TVirtualPriceState apartState;
        for (int step = 0; step < 150; ++step) {
            FillSmallLadders(random, *own[random() % static_cast<unsigned>(runners)]);
            const int depth = step % 50 >= 40 ? 0 : 1 + static_cast<int>(random() % ReadLevels);
            for (std::size_t r = 0; r < own.size(); ++r) {
                limited[r]->AssignLadders(*own[r]);
                full[r]->AssignLadders(*own[r]);
            }
            state.SetReadDepth(depth);
            ComputeVirtualPrices(limited, winners, QStringLiteral("GBP"), state);
            ComputeVirtualPrices(full, winners, QStringLiteral("GBP"));
            ASSERT_EQ(MarketDifference(limited, full, depth), "")
                << "round " << round << ", step " << step << ", depth " << depth;
            apartState.SetReadDepth(depth);
            ComputeVirtualPrices(apart, ownLevels, winners, QStringLiteral("GBP"), apartState);
            ASSERT_EQ(MarketDifference(apart, full, depth), "")
                << "apart: round " << round << ", step " << step << ", depth " << depth;
            for (std::size_t r = 0; depth > 0 && r < apart.size(); ++r) {
                ASSERT_EQ(apart[r]->BackPrices().size(), std::min(full[r]->BackPrices().size(), std::size_t(depth)))
                    << "apart: round " << round << ", step " << step << ", selection " << r;
                ASSERT_EQ(apart[r]->LayPrices().size(), std::min(full[r]->LayPrices().size(), std::size_t(depth)))
                    << "apart: round " << round << ", step " << step << ", selection " << r;
            }
            for (std::size_t r = 0; depth > 0 && r < own.size(); ++r)
                shallower += limited[r]->BackPrices().size() != full[r]->BackPrices().size() ? 1 : 0;
        }
    }
    EXPECT_GT(shallower, 0);
}
