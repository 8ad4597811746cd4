#include <market/virtual_prices.h>

#include <exchange/bf_currency.h>
#include <model/betting_math.h>
#include <model/exception.h>

#include <algorithm>
#include <cmath>

namespace {

// How far a rounded price may lie beyond the exact one and still count as
// the same price.
constexpr double RoundingTolerance = 0.00001;

// Offers of one side of a ladder with the best offer last, so that taking
// the best offer is a pop_back.
struct TOffer {
    double Price = 0;
    double Amount = 0;
    // 1 / Price, worked out once: every level a search finds adds up the
    // inverses of the other selections' best prices.
    double Inverse = 0;
};
using TOffers = std::vector<TOffer>;

// One selection's own levels and the virtual levels found for it.
struct TVirtualEntry {
    TPriceItems Back; // ascending: best (highest) last
    TPriceItems Lay;  // ascending: best (lowest) first
    TPriceItems VirtualBack;
    TPriceItems VirtualLay;
};

// Which virtual levels a search finds: back levels from the other
// selections' lay offers, or lay levels from their back offers.
enum TSearchSide : std::uint8_t { ssBack, ssLay };

void CheckCurrency(const QString& currencyCode)
{
    QString sign;
    double minBetSize = 0;
    double minBSPLiability = 0;
    double rateGBP = 0;
    if (!FindCurrencyInfo(QStringLiteral("GBP"), sign, minBetSize, minBSPLiability, rateGBP))
        throw Exception(QStringLiteral("Unknown currency code: GBP"));
    if (currencyCode.toUpper() != QLatin1String("GBP")
        && !FindCurrencyInfo(currencyCode, sign, minBetSize, minBSPLiability, rateGBP))
        throw Exception(QStringLiteral("Unknown currency code: ") + currencyCode.trimmed());
}

// Adds `amount` to the level at `price` of a ladder sorted by key.
void AddAmount(TPriceItems& levels, double price, double amount)
{
    const qint32 key = OddsKey(price);
    auto it = std::lower_bound(levels.begin(), levels.end(), key,
                               [](const TPriceItem& item, qint32 k) { return item.Odds < k; });
    if (it != levels.end() && it->Odds == key)
        it->Amount += amount;
    else
        levels.insert(it, TPriceItem{key, price, amount});
}

void MergeLevels(TPriceItems& target, const TPriceItems& source)
{
    for (const TPriceItem& level : source)
        AddAmount(target, level.BFOdds, level.Amount);
}

// A search finds at most MaxVirtualLevels levels and each level takes at
// most one offer of every other selection, so no search reaches deeper than
// this into a ladder: copying more of it would change nothing.
constexpr std::size_t SearchDepth = MaxVirtualLevels;

// Every selection's best offers of the side a search consumes, best last:
// lay offers for the back searches, back offers for the lay searches.
void CollectOffers(const std::vector<TVirtualEntry>& entries, TSearchSide side, std::vector<TOffers>& offers)
{
    offers.resize(entries.size());
    for (std::size_t j = 0; j < entries.size(); ++j) {
        TOffers& work = offers[j];
        work.clear();
        if (side == ssBack) {
            const TPriceItems& lay = entries[j].Lay;
            for (std::size_t k = std::min(lay.size(), SearchDepth); k-- > 0;)
                work.push_back(TOffer{lay[k].BFOdds, lay[k].Amount, 1.0 / lay[k].BFOdds});
        } else {
            const TPriceItems& back = entries[j].Back;
            for (std::size_t k = back.size() - std::min(back.size(), SearchDepth); k < back.size(); ++k)
                work.push_back(TOffer{back[k].BFOdds, back[k].Amount, 1.0 / back[k].BFOdds});
        }
    }
}

double BestPrice(const TOffers& offers)
{
    return offers.empty() ? 0.0 : offers.back().Price;
}

// Finds the virtual levels of one side of selection `target`, best first,
// each from the current best offers of all the other selections
// (`sideOffers`, from CollectOffers; `offers` is the search's working copy).
void SearchVirtualLevels(std::vector<TVirtualEntry>& entries, std::size_t target, TSearchSide side,
                         int numberOfWinners, const std::vector<TOffers>& sideOffers, std::vector<TOffers>& offers)
{
    offers.resize(sideOffers.size());
    for (std::size_t j = 0; j < sideOffers.size(); ++j)
        offers[j].assign(sideOffers[j].begin(), sideOffers[j].end());
    const std::size_t count = entries.size();
    TVirtualEntry& own = entries[target];
    // The selection's own best price on the opposite side: a virtual price
    // must stay clear of it, or the ladder would cross.
    double ownOpposite = 0;
    if (side == ssBack)
        ownOpposite = own.Lay.empty() ? 0.0 : own.Lay.front().BFOdds;
    else
        ownOpposite = own.Back.empty() ? 0.0 : own.Back.back().BFOdds;

    double previous = 0;
    for (int found = 0; found < MaxVirtualLevels;) {
        double rest = numberOfWinners;
        std::size_t limiting = count;
        double payout = 0;
        for (std::size_t j = 0; j < count; ++j) {
            if (j == target)
                continue;
            const double price = BestPrice(offers[j]);
            if (!(price > 1)) {
                // One selection without an offer leaves no complete cover.
                limiting = count;
                break;
            }
            const TOffer& best = offers[j].back();
            rest -= best.Inverse;
            if (rest <= 0)
                break;
            const double jPayout = best.Amount * price;
            if (limiting == count || jPayout < payout) {
                limiting = j;
                payout = jPayout;
            }
        }
        if (limiting == count || rest <= 0)
            break;

        const double exact = 1.0 / rest;
        double price = RoundToValidOdds(exact);
        if (side == ssBack) {
            // A back price may only be rounded down: the cover pays no more.
            if (price - exact > RoundingTolerance)
                price = GetPrevOdds(false, price);
            if (found > 0 && CompareDouble(price, previous) > 0)
                break;
            if (ownOpposite > 1 && CompareDouble(price, ownOpposite) >= 0) {
                price = std::max(MinLadderPrice, GetPrevOdds(false, ownOpposite));
                if (CompareDouble(price, ownOpposite) >= 0)
                    break;
            }
        } else {
            if (exact - price > RoundingTolerance)
                price = GetNextOdds(false, price);
            if (found > 0 && CompareDouble(price, previous) < 0)
                break;
            if (ownOpposite > 1 && CompareDouble(price, ownOpposite) <= 0) {
                price = std::min(MaxLadderPrice, GetNextOdds(false, ownOpposite));
                if (CompareDouble(price, ownOpposite) <= 0)
                    break;
            }
        }
        // Nothing off the exchange's ladder, on either side.
        if (CompareDouble(price, MinLadderPrice) < 0 || CompareDouble(price, MaxLadderPrice) > 0)
            break;
        const double amount = payout / price;
        if (!(amount > 0))
            break;
        AddAmount(side == ssBack ? own.VirtualBack : own.VirtualLay, price, amount);

        // Taking the virtual bet uses the limiting offer whole and the same
        // payout of every other one.
        bool complete = true;
        for (std::size_t j = 0; j < count; ++j) {
            if (j == target)
                continue;
            TOffers& work = offers[j];
            if (j == limiting) {
                work.pop_back();
                continue;
            }
            const double offerPrice = BestPrice(work);
            if (!(offerPrice > 1)) {
                complete = false;
                break;
            }
            const double left = work.back().Amount - payout / offerPrice;
            // What rounding leaves of a used-up offer is no offer.
            if (CompareDouble(left, 0) <= 0)
                work.pop_back();
            else
                work.back().Amount = left;
        }
        if (!complete)
            break;
        previous = price;
        ++found;
    }
}

} // namespace

void ComputeVirtualPrices(TContenderList& selections, int numberOfWinners, const QString& currencyCode)
{
    CheckCurrency(currencyCode);

    // Working lists kept by the thread: a market's refreshes come one after
    // another on one thread, and their sizes hardly change, so after the
    // first refresh no list is allocated again.
    thread_local std::vector<TVirtualEntry> entries;
    thread_local std::vector<TOffers> layOffers;
    thread_local std::vector<TOffers> backOffers;
    thread_local std::vector<TOffers> offers;
    entries.resize(selections.size());
    for (std::size_t i = 0; i < selections.size(); ++i) {
        TVirtualEntry& entry = entries[i];
        entry.Back.clear();
        entry.Lay.clear();
        entry.VirtualBack.clear();
        entry.VirtualLay.clear();
        if (!selections[i])
            continue;
        const TPriceItems& back = selections[i]->BackPrices();
        const TPriceItems& lay = selections[i]->LayPrices();
        entry.Back.assign(back.begin(), back.end());
        entry.Lay.assign(lay.begin(), lay.end());
    }

    CollectOffers(entries, ssBack, layOffers);
    CollectOffers(entries, ssLay, backOffers);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!selections[i])
            continue;
        SearchVirtualLevels(entries, i, ssBack, numberOfWinners, layOffers, offers);
        SearchVirtualLevels(entries, i, ssLay, numberOfWinners, backOffers, offers);
    }

    for (std::size_t i = 0; i < entries.size(); ++i) {
        TBaseContender* selection = selections[i].get();
        if (!selection)
            continue;
        TVirtualEntry& entry = entries[i];
        MergeLevels(entry.Back, entry.VirtualBack);
        MergeLevels(entry.Lay, entry.VirtualLay);
        selection->ClearBackAmounts();
        selection->ClearLayAmounts();
        // Only whole units of money are offered.
        for (const TPriceItem& level : entry.Back)
            if (std::trunc(level.Amount) > 0)
                selection->SetBackAmount(level.BFOdds, level.Amount);
        for (const TPriceItem& level : entry.Lay)
            if (std::trunc(level.Amount) > 0)
                selection->SetLayAmount(level.BFOdds, level.Amount);
    }
}
