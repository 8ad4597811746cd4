// The virtual prices of a market computed with what the last computation
// kept give, after every change, exactly what a computation from nothing
// gives: on the recorded place market line by line, and on seeded random
// markets changed a level at a time.

#include <market/virtual_prices.h>

#include <exchange/stream_cache_reader.h>
#include <exchange/stream_market_cache.h>
#include <model/betting_math.h>
#include <model/exception.h>
#include <tests/market/ladder_fixture.h>
#include <tests/support/test_support.h>

#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The first difference of two ladders, bit for bit; "" when they are the same.
std::string KeptLadderDifference(const TPriceItems& kept, const TPriceItems& full)
{
    std::ostringstream out;
    out.precision(17);
    if (kept.size() != full.size()) {
        out << kept.size() << " levels instead of " << full.size() << " (" << LadderText(kept) << " / "
            << LadderText(full) << ")";
        return out.str();
    }
    for (std::size_t k = 0; k < kept.size(); ++k) {
        if (kept[k].Odds != full[k].Odds || std::memcmp(&kept[k].BFOdds, &full[k].BFOdds, sizeof(double)) != 0
            || std::memcmp(&kept[k].Amount, &full[k].Amount, sizeof(double)) != 0) {
            out << "level " << k << ": " << kept[k].BFOdds << ":" << kept[k].Amount << " instead of "
                << full[k].BFOdds << ":" << full[k].Amount;
            return out.str();
        }
    }
    return {};
}

// Every selection's back and lay ladders of two lists, bit for bit.
std::string KeptMarketDifference(const TContenderList& kept, const TContenderList& full)
{
    if (kept.size() != full.size())
        return "a different number of selections";
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (!kept[i] || !full[i])
            continue;
        std::string difference = KeptLadderDifference(kept[i]->BackPrices(), full[i]->BackPrices());
        if (!difference.empty())
            return "selection " + std::to_string(i) + " back: " + difference;
        difference = KeptLadderDifference(kept[i]->LayPrices(), full[i]->LayPrices());
        if (!difference.empty())
            return "selection " + std::to_string(i) + " lay: " + difference;
    }
    return {};
}

// A selection's own levels copied into `target`.
void CopyOwnLevels(const TBaseContender& source, TBaseContender& target)
{
    target.ClearBackAmounts();
    target.ClearLayAmounts();
    for (const TPriceItem& level : source.BackPrices())
        target.SetBackAmount(level.BFOdds, level.Amount);
    for (const TPriceItem& level : source.LayPrices())
        target.SetLayAmount(level.BFOdds, level.Amount);
}

std::unique_ptr<TContender> EmptySelectionLike(const TContender& source)
{
    auto selection = std::make_unique<TContender>();
    selection->SetContenderId(source.ContenderId());
    selection->SetHandicap(source.Handicap());
    return selection;
}

} // namespace

TEST(VirtualPricesKept, RecordedMarketGivesWhatFullSearchesGive)
{
    const QByteArray recorded = ReadFixture(QStringLiteral("flumine/tests/resources/SELF-1.181223995"));
    if (recorded.isEmpty())
        GTEST_FAIL() << "recorded stream file SELF-1.181223995 not found under " << FixturesDir().toStdString();

    TStreamMarketCache cache;
    TStreamCacheReader reader(&cache);
    TContenderList kept;
    TContenderList full;
    TVirtualPriceState state;
    long long changes = 0;
    long long searches = 0;
    long long possible = 0;
    std::string failure;
    cache.OnMarketChange = [&](TMarketData& md) {
        if (!failure.empty())
            return;
        bool same = kept.size() == md.Selections.size();
        for (std::size_t i = 0; same && i < kept.size(); ++i)
            same = static_cast<TContender&>(*kept[i]).ContenderId()
                == static_cast<TContender&>(*md.Selections[i]).ContenderId();
        if (!same) {
            kept.clear();
            full.clear();
            for (const auto& item : md.Selections) {
                const auto& runner = static_cast<const TContender&>(*item);
                kept.push_back(EmptySelectionLike(runner));
                full.push_back(EmptySelectionLike(runner));
            }
        }
        for (std::size_t i = 0; i < md.Selections.size(); ++i) {
            kept[i]->AssignLadders(*md.Selections[i]);
            full[i]->AssignLadders(*md.Selections[i]);
        }
        ComputeVirtualPrices(kept, md.NumberOfWinners, QStringLiteral("GBP"), state);
        ComputeVirtualPrices(full, md.NumberOfWinners, QStringLiteral("GBP"));
        const std::string difference = KeptMarketDifference(kept, full);
        if (!difference.empty())
            failure = "change " + std::to_string(changes) + ", " + difference;
        ++changes;
        searches += state.LastSearchCount();
        possible += 2 * static_cast<long long>(kept.size());
    };
    std::size_t from = 0;
    while (from < static_cast<std::size_t>(recorded.size())) {
        qsizetype end = recorded.indexOf('\n', static_cast<qsizetype>(from));
        if (end < 0)
            end = recorded.size();
        const QByteArray line = recorded.mid(static_cast<qsizetype>(from), end - static_cast<qsizetype>(from)).trimmed();
        from = static_cast<std::size_t>(end) + 1;
        if (!line.isEmpty())
            reader.ReadLine(std::string_view(line.constData(), static_cast<std::size_t>(line.size())));
    }
    EXPECT_EQ(failure, "");
    EXPECT_GT(changes, 20000);
    // Most changes move a level or two of one runner: most searches are
    // taken as they were.
    std::cout << searches << " of " << possible << " searches ran\n";
    EXPECT_LT(searches * 2, possible) << searches << " of " << possible << " searches ran";
}

namespace {

// A random ladder around a price of the ladder, each side walked away from
// it with a gap here and there.
void FillKeptTestLadders(std::mt19937& random, TBaseContender& selection)
{
    selection.ClearBackAmounts();
    selection.ClearLayAmounts();
    const double middle = RoundToValidOdds(1.5 + static_cast<double>(random() % 300) / 10.0);
    const int depth = 3 + static_cast<int>(random() % 40);
    double price = GetPrevOdds(false, middle);
    for (int l = 0; l < depth && price > 1.01; ++l) {
        selection.SetBackAmount(price, 0.5 + static_cast<double>(random() % 20000) / 100.0);
        price = GetPrevOdds(false, price);
        if (random() % 5 == 0)
            price = GetPrevOdds(false, price);
    }
    price = random() % 3 == 0 ? GetNextOdds(false, middle) : middle;
    for (int l = 0; l < depth && price < 1000; ++l) {
        selection.SetLayAmount(price, 0.5 + static_cast<double>(random() % 20000) / 100.0);
        price = GetNextOdds(false, price);
        if (random() % 5 == 0)
            price = GetNextOdds(false, price);
    }
}

// One change of one side of a selection's own ladder, near the best price
// more often than deep down.
void ChangeKeptTestLadder(std::mt19937& random, TBaseContender& selection)
{
    const bool back = random() % 2 == 0;
    const TPriceItems& levels = back ? selection.BackPrices() : selection.LayPrices();
    const auto set = [&](double price, double amount) {
        if (back)
            selection.SetBackAmount(price, amount);
        else
            selection.SetLayAmount(price, amount);
    };
    const double amount = 0.5 + static_cast<double>(random() % 20000) / 100.0;
    if (levels.empty()) {
        set(back ? 2.0 : 2.5, amount);
        return;
    }
    // Best first: the back ladder's best level is its last.
    const std::size_t deep = random() % 3 == 0 ? random() % levels.size() : random() % std::min<std::size_t>(levels.size(), 4);
    const TPriceItem level = back ? levels[levels.size() - 1 - deep] : levels[deep];
    switch (random() % 5) {
    case 0: // taken away
        set(level.BFOdds, 0);
        break;
    case 1: // a new level a tick beyond the best, or further out
        set(back ? GetNextOdds(false, levels.back().BFOdds) : GetPrevOdds(false, levels.front().BFOdds), amount);
        break;
    case 2: // a new level at a tick next to this one
        set(back ? GetPrevOdds(false, level.BFOdds) : GetNextOdds(false, level.BFOdds), amount);
        break;
    default: // a new amount
        set(level.BFOdds, amount);
        break;
    }
}

} // namespace

// Seeded markets of two to twelve selections, each changed a few hundred
// times: a level or two, now and then nothing, the number of winners, a
// selection replaced, or a selection gone from the list.
TEST(VirtualPricesKept, RandomChangesGiveWhatFullSearchesGive)
{
    std::mt19937 random(20261216);
    long long searches = 0;
    long long possible = 0;
    for (int round = 0; round < 40; ++round) {
        const int runners = 2 + static_cast<int>(random() % 11);
        int winners = 1 + static_cast<int>(random() % 3);
        TContenderList own;
        TContenderList kept;
        TContenderList full;
        for (int r = 0; r < runners; ++r) {
            own.push_back(MakeSelection(100 + r, {}, {}));
            FillKeptTestLadders(random, *own.back());
            kept.push_back(MakeSelection(100 + r, {}, {}));
            full.push_back(MakeSelection(100 + r, {}, {}));
        }
        TVirtualPriceState state;
        for (int step = 0; step < 300; ++step) {
            const unsigned kind = random() % 100;
            const auto pick = [&] { return static_cast<std::size_t>(random() % static_cast<unsigned>(runners)); };
            if (kind < 3) {
                winners = 1 + static_cast<int>(random() % 3);
            } else if (kind < 5) {
                // The same selection as a new object.
                const std::size_t at = pick();
                kept[at] = MakeSelection(100 + static_cast<qint32>(at), {}, {});
            } else if (kind < 7) {
                FillKeptTestLadders(random, *own[pick()]);
            } else if (kind < 12) {
                // Nothing of the ladders changes.
            } else {
                ChangeKeptTestLadder(random, *own[pick()]);
                if (kind < 30)
                    ChangeKeptTestLadder(random, *own[pick()]);
            }
            const bool gap = kind >= 95 && runners > 2;
            std::unique_ptr<TBaseContender> keptAside;
            std::unique_ptr<TBaseContender> fullAside;
            const std::size_t gapAt = gap ? pick() : 0;
            for (int r = 0; r < runners; ++r) {
                CopyOwnLevels(*own[static_cast<std::size_t>(r)], *kept[static_cast<std::size_t>(r)]);
                CopyOwnLevels(*own[static_cast<std::size_t>(r)], *full[static_cast<std::size_t>(r)]);
            }
            if (gap) {
                keptAside = std::move(kept[gapAt]);
                fullAside = std::move(full[gapAt]);
            }
            ComputeVirtualPrices(kept, winners, QStringLiteral("GBP"), state);
            ComputeVirtualPrices(full, winners, QStringLiteral("GBP"));
            ASSERT_EQ(KeptMarketDifference(kept, full), "") << "round " << round << ", step " << step;
            searches += state.LastSearchCount();
            possible += 2 * runners;
            if (gap) {
                kept[gapAt] = std::move(keptAside);
                full[gapAt] = std::move(fullAside);
            }
        }
    }
    EXPECT_LT(searches, possible) << "some searches are taken as they were";
    EXPECT_GT(searches, possible / 10) << "changes near the best prices search again";
}

// A market's virtual prices read the own levels from its working entries
// and leave a selection's ladders where nothing of it changed. On seeded
// random markets, with the entries stamped as the stream cache stamps its
// runners (now and then not at all), a selection's ladders written by
// someone else now and then, and an unknown currency now and then: after
// every computation the ladders are those of a computation from nothing,
// and after a failed one each selection holds its own levels.
TEST(VirtualPricesKept, OwnLevelsReadApartGiveWhatFullSearchesGive)
{
    std::mt19937 random(20261217);
    long long searches = 0;
    long long possible = 0;
    for (int round = 0; round < 30; ++round) {
        const int runners = 2 + static_cast<int>(random() % 11);
        int winners = 1 + static_cast<int>(random() % 3);
        TContenderList own;
        TContenderList kept;
        TContenderList full;
        std::vector<const TBaseContender*> entries;
        for (int r = 0; r < runners; ++r) {
            own.push_back(MakeSelection(100 + r, {}, {}));
            FillKeptTestLadders(random, *own.back());
            kept.push_back(MakeSelection(100 + r, {}, {}));
            full.push_back(MakeSelection(100 + r, {}, {}));
            entries.push_back(own.back().get());
        }
        TVirtualPriceState state;
        for (int step = 0; step < 300; ++step) {
            const unsigned kind = random() % 100;
            const auto pick = [&] { return static_cast<std::size_t>(random() % static_cast<unsigned>(runners)); };
            if (kind < 3) {
                winners = 1 + static_cast<int>(random() % 3);
            } else if (kind < 6) {
                // Someone else writes a selection's ladders.
                kept[pick()]->SetBackAmount(1.5, 10);
            } else if (kind < 8) {
                FillKeptTestLadders(random, *own[pick()]);
            } else if (kind < 14) {
                // Nothing of the ladders changes.
            } else {
                ChangeKeptTestLadder(random, *own[pick()]);
                if (kind < 30)
                    ChangeKeptTestLadder(random, *own[pick()]);
            }
            // The cache stamps what a change wrote; a few entries stay unstamped.
            for (int r = 0; r < runners; ++r)
                if (random() % 20 != 0)
                    own[static_cast<std::size_t>(r)]->StampLaddersIfWritten();
            for (int r = 0; r < runners; ++r)
                CopyOwnLevels(*own[static_cast<std::size_t>(r)], *full[static_cast<std::size_t>(r)]);
            if (random() % 50 == 0) {
                EXPECT_THROW(ComputeVirtualPrices(kept, entries, winners, QStringLiteral("XYZ"), state), Exception);
                ASSERT_EQ(KeptMarketDifference(kept, full), "") << "round " << round << ", step " << step;
            }
            ComputeVirtualPrices(kept, entries, winners, QStringLiteral("GBP"), state);
            ComputeVirtualPrices(full, winners, QStringLiteral("GBP"));
            ASSERT_EQ(KeptMarketDifference(kept, full), "") << "round " << round << ", step " << step;
            searches += state.LastSearchCount();
            possible += 2 * runners;
        }
    }
    EXPECT_LT(searches, possible) << "some searches are taken as they were";
}

// The kept levels follow the currency check: an unknown currency leaves the
// ladders untouched and the next computation is right again.
TEST(VirtualPricesKept, UnknownCurrencyLeavesTheLaddersAndTheNextComputationRight)
{
    TContenderList kept;
    kept.push_back(MakeSelection(1, {}, {{2.0, 50}}));
    kept.push_back(MakeSelection(2, {}, {{2.0, 30}}));
    TVirtualPriceState state;
    EXPECT_THROW(ComputeVirtualPrices(kept, 1, QStringLiteral("XYZ"), state), Exception);
    EXPECT_EQ(BackText(*kept[0]), "");
    ComputeVirtualPrices(kept, 1, QStringLiteral("GBP"), state);
    EXPECT_EQ(BackText(*kept[0]), "1.99:30.15");
    EXPECT_EQ(BackText(*kept[1]), "1.99:50.25");
}
