/*
 * Orders contenders for the grid and numbers the favourites among them. CompareContenders takes
 * one ascending key per sort field from CompareAscending and negates the outcome for a descending
 * order; SortContenderRows hands that to std::sort. Price, volume, starting-price and race-card
 * keys fall back on StartPos when they tie, while sfName has no second key. AssignFavNumbers sorts
 * its own list of pointers, so the rows keep their order and only the numbers in the contenders
 * change.
 */
#include <ui/trading/grid_sorting.h>

#include <model/betting_math.h>
#include <model/contender.h>

#include <QString>

#include <algorithm>

namespace {

// Real prices lie between these two, so in ascending order a runner without a price comes first by
// back odds but last by lay odds or last traded price.
constexpr double MissingBackPrice = 1.0;
constexpr double MissingLayPrice = 1000.01;

int CompareInt(int a, int b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

// The second key counts only after a tie: equal odds with start positions 3 and 1 give 1.
int ThenStartPos(int result, const TContender& a, const TContender& b)
{
    return result != 0 ? result : CompareInt(a.StartPos(), b.StartPos());
}

// Anything below 1, such as 0, counts as absent; a price of exactly 1 is kept.
double MissingAs(double price, double missing)
{
    return price < 1 ? missing : price;
}

int ComparePrice(double a, double b, double missing)
{
    return CompareDouble(MissingAs(a, missing), MissingAs(b, missing));
}

// One step of the starting-price chains: a price above 1 is present and
// comes before an absent one.
int CompareSP(double a, double b)
{
    const bool hasA = a > 1;
    const bool hasB = b > 1;
    if (hasA && hasB)
        return CompareDouble(a, b);
    // Two absent prices tie, which lets the chain go on to its next price.
    return hasA == hasB ? 0 : (hasA ? -1 : 1);
}

// The first pair that differs decides. For {0, 5, 0} against {0, 4, 3} the first pair ties as
// absent, 5 against 4 puts a after b, and the third pair is not read.
int CompareSPChain(const double (&a)[3], const double (&b)[3])
{
    for (int i = 0; i < 3; ++i)
        if (const int result = CompareSP(a[i], b[i]); result != 0)
            return result;
    return 0;
}

// A text that is no integer, the empty one included, sorts as 0 and so ahead of positive numbers.
int IntOrZero(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : 0;
}

// Race-card keys count only when both runners carry a race card.
template <class Key> int CompareRaceCard(const TContender& a, const TContender& b, Key key)
{
    const auto* extA = dynamic_cast<const TExtContender*>(&a);
    const auto* extB = dynamic_cast<const TExtContender*>(&b);
    return ThenStartPos(extA && extB ? CompareInt(key(*extA), key(*extB)) : 0, a, b);
}

int CompareAscending(TSortField field, const TContender& a, const TContender& b)
{
    switch (field) {
    case sfDefault:
        return CompareInt(a.DefPos(), b.DefPos());
    case sfBetfairRow:
        return CompareInt(a.StartPos(), b.StartPos());
    case sfBackOdds:
        return ThenStartPos(ComparePrice(a.BackOdd3(), b.BackOdd3(), MissingBackPrice), a, b);
    case sfLayOdds:
        return ThenStartPos(ComparePrice(a.LayOdd1(), b.LayOdd1(), MissingLayPrice), a, b);
    case sfLTP:
        return ThenStartPos(
            ComparePrice(a.LastPriceMatched(), b.LastPriceMatched(), MissingLayPrice), a, b);
    case sfName: {
        const int result = QString::compare(
            a.GetSelectionNameToDraw(), b.GetSelectionNameToDraw(), Qt::CaseSensitive);
        // QString::compare promises only the sign of its result, so it is brought to -1, 0 or 1
        // here.
        return result < 0 ? -1 : (result > 0 ? 1 : 0);
    }
    case sfVolume: {
        const double va = a.TotalAmountMatched();
        const double vb = b.TotalAmountMatched();
        // Volumes are compared exactly, without the tolerance the prices get.
        return ThenStartPos(va < vb ? -1 : (va > vb ? 1 : 0), a, b);
    }
    case sfStallDraw:
        return CompareRaceCard(
            a, b, [](const TExtContender& c) { return IntOrZero(c.StallDraw()); });
    case sfSaddleclothNr:
        return CompareRaceCard(
            a, b, [](const TExtContender& c) { return IntOrZero(c.SaddleclothNumber()); });
    case sfDaysSinceLR:
        return CompareRaceCard(a, b, [](const TExtContender& c) { return c.DaysSinceLastRun(); });
    case sfNearSP:
        return ThenStartPos(CompareSPChain({a.NearSP(), a.FarSP(), a.ActualSP()},
                                {b.NearSP(), b.FarSP(), b.ActualSP()}),
            a, b);
    case sfFarSP:
        return ThenStartPos(CompareSPChain({a.FarSP(), a.NearSP(), a.ActualSP()},
                                {b.FarSP(), b.NearSP(), b.ActualSP()}),
            a, b);
    }
    return 0;
}

} // namespace

int CompareContenders(TSortField field, TSortOrder order, const TContender& a, const TContender& b)
{
    const int result = CompareAscending(field, a, b);
    // Runners without a back price change ends as well: first when ascending, last under soDesc.
    return order == soDesc ? -result : result;
}

void SortContenderRows(
    std::vector<std::unique_ptr<TContender>>& rows, TSortField field, TSortOrder order)
{
    // The comparison is irreflexive and antisymmetric (tolerant prices
    // included), which keeps std::sort within the range.
    std::sort(rows.begin(), rows.end(), [field, order](const auto& a, const auto& b) {
        return CompareContenders(field, order, *a, *b) < 0;
    });
}

void AssignFavNumbers(const std::vector<std::unique_ptr<TContender>>& rows, bool jointFavs)
{
    std::vector<TContender*> backable;
    backable.reserve(rows.size());
    for (const auto& row : rows) {
        if (row->BackOdd3() > 1)
            backable.push_back(row.get());
        else
            row->SetFavNumber(-1);
    }
    std::sort(backable.begin(), backable.end(), [](const TContender* a, const TContender* b) {
        return ThenStartPos(CompareDouble(a->BackOdd3(), b->BackOdd3()), *a, *b) < 0;
    });
    const std::size_t count = backable.size();
    if (jointFavs) {
        int number = 0;
        for (std::size_t i = 0; i < count; ++i) {
            // Each price is compared with its neighbour, not with the first of its group, so a run
            // of prices that lie within the tolerance step by step shares one number.
            if (i > 0 && CompareDouble(backable[i]->BackOdd3(), backable[i - 1]->BackOdd3()) > 0)
                ++number;
            backable[i]->SetFavNumber(number);
        }
        return;
    }
    bool tied = false;
    for (std::size_t i = 0; i < count; ++i) {
        // The list is ascending, so a result of 0 or more means equal prices. Once set, tied stays
        // set: prices 2, 3, 3, 5 give 0, -1, -1, -1. The index check keeps the last runner from
        // reading past the end.
        tied = tied
            || (i + 1 < count
                && CompareDouble(backable[i]->BackOdd3(), backable[i + 1]->BackOdd3()) >= 0);
        backable[i]->SetFavNumber(tied ? -1 : static_cast<int>(i));
    }
}
