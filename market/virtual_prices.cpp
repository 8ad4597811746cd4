#include <market/virtual_prices.h>

#include <exchange/bf_currency.h>
#include <model/betting_math.h>
#include <model/exception.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>

namespace {

// How far a rounded price may lie beyond the exact one and still count as
// the same price.
constexpr double RoundingTolerance = 0.00001;

// One offer a search may take. Lists of offers hold the best first.
struct TOffer {
    double Price = 0;
    double Amount = 0;
    // 1 / Price, worked out once: every level a search finds adds up the
    // inverses of the other selections' best prices.
    double Inverse = 0;
};
using TOffers = std::vector<TOffer>;

// Which virtual levels a search finds: back levels from the other
// selections' lay offers, or lay levels from their back offers.
enum TSearchSide : std::uint8_t { ssBack, ssLay };

// A search finds at most MaxVirtualLevels levels and each level takes at
// most one offer of every other selection, so no search reaches deeper than
// this into a ladder: copying more of it would change nothing.
constexpr std::size_t SearchDepth = MaxVirtualLevels;

// No offer of a list differs from the last computation's.
constexpr std::uint8_t NoChangedOffer = 255;
static_assert(SearchDepth + 1 < NoChangedOffer);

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

} // namespace

struct TVirtualPriceState::TData {
    // One selection's offers, what its searches found and what they read.
    struct TSlot {
        // Indexed by the search side that takes them: the best lay offers for
        // the back search, the best back offers for the lay search. The front
        // of each is also the selection's own best price of that side.
        std::array<TOffers, 2> Offers;
        // The virtual back and lay levels, sorted by key.
        std::array<TPriceItems, 2> Found;
        // For each other selection, how many of its offers (from the best) the
        // search of this selection read, an empty list's end counting as one.
        std::array<std::vector<std::uint8_t>, 2> Depth;
        // The first offer of each list that differs from the last computation,
        // NoChangedOffer when none does.
        std::array<std::uint8_t, 2> Changed {NoChangedOffer, NoChangedOffer};
        // Whether the best price of each list differs from the last
        // computation's (or one list has it and the other not): the own
        // searches read only that of their own offers.
        std::array<bool, 2> BestPriceChanged {false, false};
        // The only offer of each list that differs from the last computation
        // when it differs in its amount alone, NoChangedOffer otherwise.
        std::array<std::uint8_t, 2> AmountOnly {NoChangedOffer, NoChangedOffer};
        // Whether this computation searched the side again.
        std::array<bool, 2> Searched {false, false};
        // Where each level of the last search began, so that a search whose
        // first levels read only unchanged offers goes on from the first
        // level that read a changed one: per level started, each other
        // selection's cursor, what was left of its offer there and how deep
        // the search had read it; and each level's price and amount.
        // The rows are as deep as the search went (a shallow market's
        // searches end after a few levels), each RowWidth[side] entries wide
        // (0 before any search).
        std::array<int, 2> Rows {0, 0};
        std::array<std::size_t, 2> RowWidth {0, 0};
        std::array<std::vector<std::uint8_t>, 2> CursorAt;
        std::array<std::vector<double>, 2> LeftAt;
        std::array<std::vector<std::uint8_t>, 2> DepthAt;
        // (Each level with its key: the search and the gathering both ask.)
        std::array<TPriceItems, 2> Levels;
        // Per level found, the payout it took and the selection whose offer
        // limited it.
        std::array<std::vector<double>, 2> PayoutAt;
        std::array<std::vector<std::size_t>, 2> LimitingAt;
        // The own back and lay levels of the last computation, where they
        // were read from the selection itself (its ladders then take the
        // merge): while neither the own levels nor the virtual ones change,
        // the ladders are copied rather than merged again. Own levels read
        // apart are not copied here.
        std::array<TPriceItems, 2> Own;
        // The stamp of the own levels at the last computation: the same
        // known stamp now means the same own levels, so neither their offers
        // nor the levels themselves need to be read again.
        TBaseContender::TLevelsStamp OwnStamp;
        bool OwnKept = false;
        // The stamp the selection's ladders were given when this computation
        // wrote them: while they still carry it, they hold the merge of Own
        // and Found, and are copied from rather than merged again.
        TBaseContender::TLevelsStamp WrittenStamp;
    };

    bool Valid = false;
    int Winners = 0;
    // How many best levels a side of each ladder must be right (0: all),
    // asked and as the kept searches were run.
    int ReadDepth = 0;
    int SearchedDepth = 0;
    // The currency code last found in the currency table (a fixed table).
    QString CheckedCurrency;
    std::vector<const TBaseContender*> Selections;
    std::vector<TSlot> Slots;
    int Searches = 0;
    // Working lists, kept so that a computation allocates nothing once the
    // market's ladders have reached their usual sizes.
    TOffers Fresh;
    std::vector<std::size_t> Cursor;
    std::vector<double> Prices;
    std::vector<double> Inverses;
    std::vector<double> Left;
    std::vector<double> Remaining;
    std::vector<std::size_t> ChangedSlots;
    // The levels of a search that keeps no rows.
    TPriceItems SearchLevels;
    TPriceItems MergedBack;
    TPriceItems MergedLay;
};

namespace {

using TVPData = TVirtualPriceState::TData;

void CheckCurrencyOnce(TVPData& data, const QString& currencyCode)
{
    if (!data.CheckedCurrency.isNull() && data.CheckedCurrency == currencyCode)
        return;
    CheckCurrency(currencyCode);
    data.CheckedCurrency = currencyCode;
}

// The best SearchDepth offers of the ladder a `side` search takes, best
// first. An offer at the same price as the one in its place in `before`
// takes its inverse from there: most offers stay where they were from one
// change to the next, and the inverse of a price is always the same.
void CollectOffers(const TBaseContender* selection, TSearchSide side, const TOffers& before, TOffers& offers)
{
    if (!selection) {
        offers.clear();
        return;
    }
    // The lay ladder's best offers lead it, the back ladder's end it.
    const TPriceItems& ladder = side == ssBack ? selection->LayPrices() : selection->BackPrices();
    const std::size_t depth = std::min(ladder.size(), SearchDepth);
    const std::ptrdiff_t step = side == ssBack ? 1 : -1;
    const TPriceItem* first = side == ssBack || ladder.empty() ? ladder.data() : ladder.data() + ladder.size() - 1;
    // Written in place, the sizes read once: the list is one of the working
    // lists and holds about as many offers already.
    offers.resize(depth);
    TOffer* out = offers.data();
    const TOffer* kept = before.data();
    const std::size_t known = std::min(before.size(), depth);
    for (std::size_t k = 0; k < depth; ++k) {
        const TPriceItem* const level = first + static_cast<std::ptrdiff_t>(k) * step;
        const double price = level->BFOdds;
        const double inverse = k < known && std::bit_cast<std::uint64_t>(kept[k].Price) == std::bit_cast<std::uint64_t>(price)
            ? kept[k].Inverse
            : 1.0 / price;
        out[k] = TOffer{price, level->Amount, inverse};
    }
}

// The best price of a list of offers as the searches read it (0 for none),
// bit for bit.
std::uint64_t BestPrice(const TOffers& offers)
{
    return std::bit_cast<std::uint64_t>(offers.empty() ? 0.0 : offers.front().Price);
}

// The first index at which two lists of offers differ (one ending counts),
// NoChangedOffer when they are the same.
std::uint8_t FirstDifference(const TOffers& before, const TOffers& now)
{
    const std::size_t common = std::min(before.size(), now.size());
    for (std::size_t k = 0; k < common; ++k)
        if (before[k].Price != now[k].Price || before[k].Amount != now[k].Amount)
            return static_cast<std::uint8_t>(k);
    return before.size() == now.size() ? NoChangedOffer : static_cast<std::uint8_t>(common);
}

// `changed` (FirstDifference of the lists) when the lists differ only in
// the amount of that offer, NoChangedOffer otherwise.
std::uint8_t OnlyAmountChanged(const TOffers& before, const TOffers& now, std::uint8_t changed)
{
    if (changed == NoChangedOffer || before.size() != now.size() || changed >= now.size()
        || std::bit_cast<std::uint64_t>(before[changed].Price) != std::bit_cast<std::uint64_t>(now[changed].Price))
        return NoChangedOffer;
    for (std::size_t k = changed + 1u; k < now.size(); ++k)
        if (before[k].Price != now[k].Price || before[k].Amount != now[k].Amount)
            return NoChangedOffer;
    return changed;
}

// remaining[j] = left[j] - payout / prices[j] for every j, two at a time
// (each lane as exact as the plain expression).
void DivideSideBySide(double payout, const double* left, const double* prices, double* remaining, std::size_t count)
{
    using TDoublePair = double __attribute__((vector_size(16)));
    const TDoublePair payouts = {payout, payout};
    std::size_t j = 0;
    for (; j + 2 <= count; j += 2) {
        TDoublePair l;
        TDoublePair p;
        std::memcpy(&l, left + j, sizeof l);
        std::memcpy(&p, prices + j, sizeof p);
        const TDoublePair r = l - payouts / p;
        std::memcpy(remaining + j, &r, sizeof r);
    }
    for (; j < count; ++j)
        remaining[j] = left[j] - payout / prices[j];
}

// The virtual levels of a search as a ladder sorted by key, as adding each
// level in turn (AddAmount) gives. A search's prices only fall (back) or
// only rise (lay), so the levels are gathered in their own order and turned
// round where need be rather than each put in front of the others; should
// they ever be out of order, they are added one by one.
void GatherFound(const TPriceItems& levels, TPriceItems& found)
{
    found.clear();
    bool rising = true;
    bool falling = true;
    for (const TPriceItem& level : levels) {
        if (!found.empty()) {
            TPriceItem& last = found.back();
            if (last.Odds == level.Odds) {
                last.Amount += level.Amount;
                continue;
            }
            if (level.Odds > last.Odds)
                falling = false;
            else
                rising = false;
        }
        found.push_back(level);
    }
    if (rising)
        return;
    if (falling) {
        std::reverse(found.begin(), found.end());
        return;
    }
    found.clear();
    for (const TPriceItem& level : levels)
        AddAmount(found, level.BFOdds, level.Amount);
}

// Finds the virtual levels of one side of selection `target`, each from the
// current best offers of all the other selections, and notes how deep into
// each other selection's offers it read.
// `KeepRows`: whether the search also keeps where each level began, so that
// the next one can go on from a later level. A search for the best few
// levels alone keeps nothing of the kind: it reads a handful of levels, each
// from the first, which costs less than writing rows to a watched market's
// memory, seldom in the cache, and reading them back.
template <bool KeepRows>
void SearchVirtualLevels(TVPData& data, std::size_t target, TSearchSide side, int numberOfWinners, int from)
{
    std::vector<TVPData::TSlot>& entries = data.Slots;
    const std::size_t count = entries.size();
    TVPData::TSlot& own = entries[target];
    TPriceItems& levels = KeepRows ? own.Levels[side] : data.SearchLevels;
    if constexpr (KeepRows) {
        if (from == 0 || own.RowWidth[side] != count) {
            from = 0;
            own.RowWidth[side] = count;
        }
    } else {
        from = 0;
        // No rows: the next computation searches again from the first level
        // (FirstOutdatedLevel and FollowAmountChange read no rows then). A
        // search that kept them before gives their room back.
        own.RowWidth[side] = 0;
        if (own.CursorAt[side].capacity() != 0 || own.Levels[side].capacity() != 0) {
            TPriceItems().swap(own.Levels[side]);
            std::vector<std::uint8_t>().swap(own.CursorAt[side]);
            std::vector<double>().swap(own.LeftAt[side]);
            std::vector<std::uint8_t>().swap(own.DepthAt[side]);
            std::vector<double>().swap(own.PayoutAt[side]);
            std::vector<std::size_t>().swap(own.LimitingAt[side]);
        }
    }
    if (from == 0) {
        own.Depth[side].assign(count, 0);
        levels.clear();
    }
    data.Cursor.resize(count);
    data.Prices.resize(count);
    data.Inverses.resize(count);
    data.Left.resize(count);
    data.Remaining.resize(count);
    // The lists through plain pointers: a store of a byte may alias any of
    // the lists' own pointers, which would otherwise be read again after it.
    // The rows' lists grow with the search; their pointers are taken anew
    // when they do.
    std::uint8_t* const depth = own.Depth[side].data();
    std::uint8_t* cursorAt = own.CursorAt[side].data();
    double* leftAt = own.LeftAt[side].data();
    std::uint8_t* depthAt = own.DepthAt[side].data();
    // Rows laid out so far: checked for every level, the lists' sizes only
    // when they grow.
    std::size_t laidRows = std::min(own.CursorAt[side].size() / std::max<std::size_t>(count, 1),
                                    own.PayoutAt[side].size());
    const auto makeRow = [&](std::size_t level) {
        if (!KeepRows || level < laidRows)
            return;
        const std::size_t needed = (level + 1) * count;
        laidRows = level + 1;
        own.CursorAt[side].resize(std::max(own.CursorAt[side].size(), needed));
        own.LeftAt[side].resize(std::max(own.LeftAt[side].size(), needed));
        own.DepthAt[side].resize(std::max(own.DepthAt[side].size(), needed));
        own.PayoutAt[side].resize(std::max(own.PayoutAt[side].size(), level + 1));
        own.LimitingAt[side].resize(std::max(own.LimitingAt[side].size(), level + 1));
        cursorAt = own.CursorAt[side].data();
        leftAt = own.LeftAt[side].data();
        depthAt = own.DepthAt[side].data();
    };
    // Where each other selection's offers stand, and the offer there side by
    // side: its price (0 past the last offer), inverse and what is left of
    // it. Taking an offer moves past it; using part of it lowers what is left.
    std::size_t* const cursor = data.Cursor.data();
    double* const prices = data.Prices.data();
    double* const inverses = data.Inverses.data();
    double* const left = data.Left.data();
    double* const remaining = data.Remaining.data();
    const auto load = [&](std::size_t j) {
        const TOffers& offers = entries[j].Offers[side];
        const std::size_t at = cursor[j];
        const bool any = at < offers.size();
        prices[j] = any ? offers[at].Price : 0.0;
        inverses[j] = any ? offers[at].Inverse : 0.0;
        left[j] = any ? offers[at].Amount : 0.0;
    };
    double previous = 0;
    if (from == 0) {
        for (std::size_t j = 0; j < count; ++j) {
            cursor[j] = 0;
            load(j);
        }
    } else {
        // The state the search had at the start of level `from`: the offers
        // it had read by then are the same. An offer reached but not read
        // yet is whole, as it is now (it may have changed since).
        const std::size_t row = static_cast<std::size_t>(from) * count;
        for (std::size_t j = 0; j < count; ++j) {
            cursor[j] = cursorAt[row + j];
            depth[j] = depthAt[row + j];
            load(j);
            if (depth[j] > cursor[j])
                left[j] = leftAt[row + j];
        }
        levels.resize(static_cast<std::size_t>(from));
        previous = levels.back().BFOdds;
    }
    int& rowCount = own.Rows[side];
    rowCount = from;
    // Where only the best ReadDepth levels of the ladders are read, the
    // search ends once that many of its levels are whole (a level at a
    // further price has been found) and kept by the merge whatever the own
    // levels there (an amount of at least 1): the levels before it are the
    // first ones of the search to the end, and the merged ladder's best
    // ReadDepth levels lie before it (own amounts, from the stream, are far
    // too small to overflow added to such a level). The levels found go in
    // price order; levels at one price add up in the order GatherFound adds
    // them.
    const int readDepth = data.ReadDepth;
    int wholeLevels = 0;
    bool inGroup = false;
    qint32 groupKey = 0;
    double groupAmount = 0;
    const auto enoughLevels = [&](qint32 key, double amount) {
        if (inGroup && key == groupKey) {
            groupAmount += amount;
            return false;
        }
        if (inGroup && groupAmount >= 1.0 && groupAmount <= 1e300)
            ++wholeLevels;
        inGroup = true;
        groupKey = key;
        groupAmount = amount;
        return wholeLevels >= readDepth;
    };
    if (readDepth > 0)
        for (const TPriceItem& level : levels)
            enoughLevels(level.Odds, level.Amount);
    // The selection's own best price on the opposite side: a virtual price
    // must stay clear of it, or the ladder would cross.
    const TOffers& ownOpposite = own.Offers[side];
    const double opposite = ownOpposite.empty() ? 0.0 : ownOpposite.front().Price;

    for (int level = from; level < MaxVirtualLevels;) {
        makeRow(static_cast<std::size_t>(level));
        if constexpr (KeepRows)
            rowCount = level + 1;
        // The level's row is written by the pass that reads the offers (each
        // selection's entry before its reading; the own entry, which the pass
        // passes over, first), and finished after it where it ended early.
        const std::size_t row = static_cast<std::size_t>(level) * count;
        const auto writeRow = [&](std::size_t k) __attribute__((always_inline)) {
            if constexpr (KeepRows) {
                cursorAt[row + k] = static_cast<std::uint8_t>(cursor[k]);
                leftAt[row + k] = left[k];
                depthAt[row + k] = depth[k];
            }
        };
        writeRow(target);
        double rest = numberOfWinners;
        std::size_t limiting = count;
        double payout = 0;
        // Reads another selection's offer; false where the pass ends there.
        // The first one read limits the level until a smaller payout comes.
        const auto readOffer = [&](std::size_t k, bool first) __attribute__((always_inline)) {
            const std::size_t at = cursor[k];
            const double kLeft = left[k];
            const double price = prices[k];
            const double inverse = inverses[k];
            const std::uint8_t read = depth[k];
            if constexpr (KeepRows) {
                cursorAt[row + k] = static_cast<std::uint8_t>(at);
                leftAt[row + k] = kLeft;
                depthAt[row + k] = read;
            }
            depth[k] = std::max(read, static_cast<std::uint8_t>(at + 1));
            if (!(price > 1)) {
                // One selection without an offer leaves no complete cover.
                limiting = count;
                return false;
            }
            rest -= inverse;
            if (rest <= 0)
                return false;
            const double kPayout = kLeft * price;
            if (first || kPayout < payout) {
                limiting = k;
                payout = kPayout;
            }
            return true;
        };
        // The selections on either side of the own one in two runs, so that
        // no reading asks which one it is: the place the pass ended, count
        // where it read them all.
        const auto readRun = [&](std::size_t begin, std::size_t end) __attribute__((always_inline)) {
            for (std::size_t k = begin; k < end; ++k)
                if (!readOffer(k, false))
                    return k;
            return count;
        };
        const std::size_t firstOther = target == 0 ? 1 : 0;
        std::size_t ended = count;
        if (firstOther < count) {
            if (!readOffer(firstOther, true))
                ended = firstOther;
            else if ((ended = readRun(firstOther + 1, target)) == count)
                ended = readRun(std::max(target, firstOther) + 1, count);
        }
        if (KeepRows && ended < count)
            for (std::size_t k = ended + 1; k < count; ++k)
                writeRow(k);
        if (limiting == count || rest <= 0)
            break;
        if constexpr (KeepRows) {
            own.PayoutAt[side][static_cast<std::size_t>(level)] = payout;
            own.LimitingAt[side][static_cast<std::size_t>(level)] = limiting;
        }

        // A back price may only be rounded down (the cover pays no more), a
        // lay price only up.
        const double exact = 1.0 / rest;
        double price = RoundToValidOddsDirected(exact, side == ssBack, RoundingTolerance);
        if (side == ssBack) {
            if (level > 0 && CompareDouble(price, previous) > 0)
                break;
            if (opposite > 1 && CompareDouble(price, opposite) >= 0) {
                price = std::max(MinLadderPrice, GetPrevOdds(false, opposite));
                if (CompareDouble(price, opposite) >= 0)
                    break;
            }
        } else {
            if (level > 0 && CompareDouble(price, previous) < 0)
                break;
            if (opposite > 1 && CompareDouble(price, opposite) <= 0) {
                price = std::min(MaxLadderPrice, GetNextOdds(false, opposite));
                if (CompareDouble(price, opposite) <= 0)
                    break;
            }
        }
        // Nothing off the exchange's ladder, on either side.
        if (CompareDouble(price, MinLadderPrice) < 0 || CompareDouble(price, MaxLadderPrice) > 0)
            break;
        const double amount = payout / price;
        if (!(amount > 0))
            break;
        const qint32 key = OddsKey(price);
        levels.push_back(TPriceItem{key, price, amount});
        // The level that completes the levels asked for ends the search
        // before it takes any offer: what it would leave is never read.
        if (readDepth > 0 && enoughLevels(key, amount))
            break;

        // Taking the virtual bet uses the limiting offer whole and the same
        // payout of every other one. Every other selection has an offer here
        // (the pass above ended early otherwise), so the divisions run side by
        // side first, without a branch on their results between them (the
        // own entry's result, divided by no price, is not used).
        DivideSideBySide(payout, left, prices, remaining, count);
        for (std::size_t j = 0; j < count; ++j) {
            if (j == target)
                continue;
            // What rounding leaves of a used-up offer is no offer: at most
            // 0.001 (CompareDouble(remaining, 0) <= 0, in one comparison).
            if (j == limiting || remaining[j] <= 0.001) {
                ++cursor[j];
                load(j);
            } else {
                left[j] = remaining[j];
            }
        }
        previous = price;
        ++level;
    }
    GatherFound(levels, own.Found[side]);
}

// The first level of the search of `target` on `side` that read an offer
// that has changed, -1 when none did. `only` is the selection of those
// offers when they are all one selection's, the number of selections when
// they are not or the own best price changed.
int FirstOutdatedLevel(const TVPData& data, std::size_t target, TSearchSide side, std::size_t& only)
{
    const TVPData::TSlot& own = data.Slots[target];
    const std::size_t count = data.Slots.size();
    only = count;
    // The own best opposite price bounds every level; the rest of the own
    // offers, and the amount of the best, play no part.
    if (own.BestPriceChanged[side])
        return 0;
    const int rows = own.Rows[side];
    int first = -1;
    int read = 0;
    for (const std::size_t j : data.ChangedSlots) {
        const std::uint8_t changed = data.Slots[j].Changed[side];
        if (j == target || changed >= own.Depth[side][j])
            continue;
        ++read;
        only = j;
        // The search runs again from the first level at least, whichever
        // selection it is for: no other one can give an earlier level.
        if (first == 0 && read > 1)
            break;
        // The level whose reading took the depth past the changed offer (or
        // the earliest level found so far: a later one would not be taken).
        const int last = first < 0 ? rows - 1 : first;
        int level = 0;
        while (level < last && own.DepthAt[side][static_cast<std::size_t>(level + 1) * count + j] <= changed)
            ++level;
        if (first < 0 || level < first)
            first = level;
    }
    if (read != 1)
        only = count;
    return first;
}

// The search of `target` on `side` when the one offer that changed among
// those it read is selection `changedSlot`'s, in its amount alone, first
// read at level `from`. The prices the levels add up stay the same; the
// amount plays a part only where its payout would limit the level, and in
// what is left of it. So that selection's offers are followed alone, level
// by level, on the payouts and limiting offers the search found, while the
// levels are bound to come out the same: until the changed offer is used up
// at the level it was before (from there on the search is what it was), or
// until it would limit a level or be used up at another level than before.
// Updates what the search kept of that selection's offers on the way, and
// gives the level from which the search must run again, -1 when its levels
// stay as they were.
int FollowAmountChange(TVPData& data, std::size_t target, TSearchSide side, std::size_t changedSlot, int from)
{
    TVPData::TSlot& own = data.Slots[target];
    const std::size_t count = data.Slots.size();
    const std::size_t rows = static_cast<std::size_t>(own.Rows[side]);
    const std::size_t found = own.Levels[side].size();
    if (own.RowWidth[side] != count || rows == 0)
        return from;
    const TOffers& offers = data.Slots[changedSlot].Offers[side];
    const std::size_t j = changedSlot;
    std::size_t cursor = data.Slots[changedSlot].AmountOnly[side];
    double left = cursor < offers.size() ? offers[cursor].Amount : 0.0;
    for (std::size_t level = static_cast<std::size_t>(from); level < rows; ++level) {
        const std::size_t at = level * count + j;
        if (cursor == own.CursorAt[side][at]
            && std::bit_cast<std::uint64_t>(left) == std::bit_cast<std::uint64_t>(own.LeftAt[side][at]))
            return level == static_cast<std::size_t>(from) ? from : -1;
        const bool sameOffer = cursor == own.CursorAt[side][at];
        own.CursorAt[side][at] = static_cast<std::uint8_t>(cursor);
        own.LeftAt[side][at] = left;
        // A level that ended the search, or one this offer would change.
        if (!sameOffer || level >= found)
            return static_cast<int>(level);
        const std::size_t limiting = own.LimitingAt[side][level];
        const double payout = own.PayoutAt[side][level];
        const double price = offers[cursor].Price;
        const double jPayout = left * price;
        if (limiting == j || !std::isfinite(jPayout) || !std::isfinite(payout)
            || (j < limiting ? jPayout <= payout : jPayout < payout))
            return static_cast<int>(level);
        // As the search takes the payout of an offer that does not limit
        // the level.
        const double rest = left - payout / price;
        if (rest <= 0.001) {
            ++cursor;
            left = cursor < offers.size() ? offers[cursor].Amount : 0.0;
        } else {
            left = rest;
        }
    }
    // Every level the search found was found again.
    return -1;
}

// The same levels, bit for bit.
bool SameLevels(const TPriceItems& a, const TPriceItems& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (a[k].Odds != b[k].Odds || std::bit_cast<std::uint64_t>(a[k].BFOdds) != std::bit_cast<std::uint64_t>(b[k].BFOdds)
            || std::bit_cast<std::uint64_t>(a[k].Amount) != std::bit_cast<std::uint64_t>(b[k].Amount))
            return false;
    return true;
}

// Merges two runs of levels, each in the order `before` gives, into `out`,
// keeping only levels of whole units of money, until `last` is reached;
// gives the end of what it wrote. A level at a price both runs hold adds up
// the two, at the price of `a`'s (as first sent). Each level is stored and
// the pointer moved on only for a level kept: whether a level is kept is no
// more predictable than the merge's order.
template <typename TIt, typename TBefore>
TPriceItem* MergeRuns(TIt a, const TIt aEnd, TIt b, const TIt bEnd, const TBefore before, TPriceItem* out,
                      const TPriceItem* const last)
{
    // A finite amount whose whole part is above 0 is one from 1 up to the
    // largest finite double: as bits, one range of unsigned integers (any
    // negative value, infinity and NaN lie outside it), tested with a single
    // comparison.
    constexpr std::uint64_t one = std::bit_cast<std::uint64_t>(1.0);
    constexpr std::uint64_t wholeSpan = std::bit_cast<std::uint64_t>(std::numeric_limits<double>::max()) - one;
    const auto keep = [&out](const TPriceItem& level) __attribute__((always_inline)) {
        *out = level;
        out += std::bit_cast<std::uint64_t>(level.Amount) - one <= wholeSpan ? 1 : 0;
    };
    while (out != last && a != aEnd && b != bEnd) {
        if (before(a->Odds, b->Odds)) {
            keep(*a++);
        } else if (before(b->Odds, a->Odds)) {
            keep(*b++);
        } else {
            keep(TPriceItem{a->Odds, a->BFOdds, a->Amount + b->Amount});
            ++a;
            ++b;
        }
    }
    for (; out != last && a != aEnd; ++a)
        keep(*a);
    for (; out != last && b != bEnd; ++b)
        keep(*b);
    return out;
}

// A selection's own levels with its virtual ones added, as adding each
// virtual level to the ladder would give, keeping only whole units of money.
void MergeWhole(const TPriceItems& own, const TPriceItems& found, TPriceItems& merged)
{
    // Written in place into room made beforehand (grown only where too
    // short, cut back below without a call); one more than can be kept, so
    // that the bound is never met.
    const std::size_t room = own.size() + found.size() + 1;
    if (merged.size() < room)
        merged.resize(room);
    TPriceItem* const first = merged.data();
    TPriceItem* const out =
        MergeRuns(own.begin(), own.end(), found.begin(), found.end(), std::less<qint32>(), first, first + room);
    merged.erase(merged.begin() + (out - first), merged.end());
}

// The best `depth` levels of the ladder MergeWhole gives, in ladder order:
// the merge runs from the best end (the lay ladder's front, the back
// ladder's end) and stops once that many levels are kept. Each level comes
// out as MergeWhole gives it: a level depends on its price's entries alone.
void MergeBestWhole(const TPriceItems& own, const TPriceItems& found, std::size_t depth, bool bestAtEnd,
                    TPriceItems& merged)
{
    // The list goes to a selection, whose ladder it becomes: a whole
    // ladder's room (a selection's before, handed back by the last swap) is
    // let go rather than kept by a watched market for a few levels.
    if (merged.capacity() > 2 * depth + 8)
        TPriceItems().swap(merged);
    if (merged.size() < depth)
        merged.resize(depth);
    TPriceItem* const first = merged.data();
    TPriceItem* const out = bestAtEnd
        ? MergeRuns(own.rbegin(), own.rend(), found.rbegin(), found.rend(), std::greater<qint32>(), first, first + depth)
        : MergeRuns(own.begin(), own.end(), found.begin(), found.end(), std::less<qint32>(), first, first + depth);
    merged.erase(merged.begin() + (out - first), merged.end());
    if (bestAtEnd)
        std::reverse(merged.begin(), merged.end());
}

} // namespace

TVirtualPriceState::TVirtualPriceState()
    : FData(std::make_unique<TData>())
{
}

TVirtualPriceState::~TVirtualPriceState() = default;

void TVirtualPriceState::Reset()
{
    FData->Valid = false;
}

void TVirtualPriceState::SetReadDepth(int levels)
{
    FData->ReadDepth = std::max(levels, 0);
}

int TVirtualPriceState::ReadDepth() const
{
    return FData->ReadDepth;
}

int TVirtualPriceState::LastSearchCount() const
{
    return FData->Searches;
}

namespace {

// The computation, with each selection's own levels read from `own[i]`
// where given (a market's working entry, the selection's ladders holding
// what the last computation wrote) and from the selection's ladders
// otherwise.
void ComputeWithOwnLevels(TContenderList& selections, const std::vector<const TBaseContender*>* own,
                          int numberOfWinners, TVirtualPriceState& state)
{
    TVPData& data = state.Data();
    const std::size_t count = selections.size();
    const auto ownOf = [&](std::size_t i) -> const TBaseContender* {
        const TBaseContender* entry = own && i < own->size() ? (*own)[i] : nullptr;
        return entry ? entry : selections[i].get();
    };
    bool full = !data.Valid || data.Winners != numberOfWinners || data.Selections.size() != count
        || data.SearchedDepth != data.ReadDepth;
    data.SearchedDepth = data.ReadDepth;
    for (std::size_t i = 0; !full && i < count; ++i)
        full = data.Selections[i] != selections[i].get();
    // Kept only once every search below has run.
    data.Valid = false;
    data.Winners = numberOfWinners;
    data.Selections.resize(count);
    data.Slots.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        data.Selections[i] = selections[i].get();
        TVPData::TSlot& slot = data.Slots[i];
        const TBaseContender* ownLevels = selections[i] ? ownOf(i) : nullptr;
        const TBaseContender::TLevelsStamp stamp = ownLevels ? ownLevels->LadderStamp() : TBaseContender::TLevelsStamp {};
        slot.OwnKept = !full && stamp.Serial != 0 && stamp == slot.OwnStamp;
        slot.OwnStamp = stamp;
        if (slot.OwnKept) {
            for (const TSearchSide side : {ssBack, ssLay}) {
                slot.Changed[side] = NoChangedOffer;
                slot.BestPriceChanged[side] = false;
                slot.AmountOnly[side] = NoChangedOffer;
            }
            continue;
        }
        for (const TSearchSide side : {ssBack, ssLay}) {
            CollectOffers(ownLevels, side, slot.Offers[side], data.Fresh);
            slot.Changed[side] = full ? 0 : FirstDifference(slot.Offers[side], data.Fresh);
            slot.BestPriceChanged[side] = full || BestPrice(slot.Offers[side]) != BestPrice(data.Fresh);
            slot.AmountOnly[side] = full ? NoChangedOffer : OnlyAmountChanged(slot.Offers[side], data.Fresh, slot.Changed[side]);
            slot.Offers[side].swap(data.Fresh);
        }
    }

    data.Searches = 0;
    for (const TSearchSide side : {ssBack, ssLay}) {
        data.ChangedSlots.clear();
        for (std::size_t j = 0; j < count; ++j)
            if (data.Slots[j].Changed[side] != NoChangedOffer)
                data.ChangedSlots.push_back(j);
        for (std::size_t i = 0; i < count; ++i) {
            if (!selections[i]) {
                data.Slots[i].Found[side].clear();
                data.Slots[i].Depth[side].assign(count, 0);
                data.Slots[i].Rows[side] = 0;
                continue;
            }
            std::size_t only = count;
            int from = full ? 0 : FirstOutdatedLevel(data, i, side, only);
            if (from >= 0 && only < count && data.Slots[only].AmountOnly[side] == data.Slots[only].Changed[side])
                from = FollowAmountChange(data, i, side, only, from);
            data.Slots[i].Searched[side] = from >= 0;
            if (from < 0)
                continue;
            if (data.ReadDepth > 0)
                SearchVirtualLevels<false>(data, i, side, numberOfWinners, from);
            else
                SearchVirtualLevels<true>(data, i, side, numberOfWinners, from);
            ++data.Searches;
        }
    }

    for (std::size_t i = 0; i < count; ++i) {
        TBaseContender* selection = selections[i].get();
        if (!selection)
            continue;
        TVPData::TSlot& slot = data.Slots[i];
        const TBaseContender* ownLevels = ownOf(i);
        const bool apart = ownLevels != selection;
        // Read apart, own levels that are the same and no new search leave
        // the ladders this computation wrote last, where they still are.
        if (apart && !full && slot.OwnKept && !slot.Searched[ssBack] && !slot.Searched[ssLay]
            && slot.WrittenStamp.Serial != 0 && selection->LadderStamp() == slot.WrittenStamp)
            continue;
        // Each side on its own: the back ladder is merged from the own back
        // levels and the virtual back levels only, the lay ladder likewise.
        // Where neither changed, the ladder this computation wrote last is
        // the same merge; it is copied from the selection while it still
        // holds it (no second copy is kept: a market's ladders are deep).
        const bool holdsWritten = slot.WrittenStamp.Serial != 0 && selection->LadderStamp() == slot.WrittenStamp;
        // Read apart, only the best levels asked for are right: the ladders
        // hold those alone, and the own levels stay kept whole for a
        // computation to the full depth.
        const std::size_t bestOnly = apart ? static_cast<std::size_t>(data.ReadDepth) : 0;
        const auto write = [&](int side, const TPriceItems& levels, const TPriceItems& written, TPriceItems& merged) {
            if (holdsWritten && !full && !slot.Searched[side]
                && (slot.OwnKept || (!apart && SameLevels(levels, slot.Own[side])))) {
                merged = written;
                return;
            }
            if (bestOnly > 0)
                MergeBestWhole(levels, slot.Found[side], bestOnly, side == ssBack, merged);
            else
                MergeWhole(levels, slot.Found[side], merged);
        };
        write(ssBack, ownLevels->BackPrices(), selection->BackPrices(), data.MergedBack);
        write(ssLay, ownLevels->LayPrices(), selection->LayPrices(), data.MergedLay);
        selection->SwapLadders(data.MergedBack, data.MergedLay);
        selection->StampLaddersIfWritten();
        slot.WrittenStamp = selection->LadderStamp();
        if (apart) {
            // The own levels stay in the entries they are read from: no copy
            // of them is kept (their stamp tells whether they changed).
            if (slot.Own[ssBack].capacity() != 0 || slot.Own[ssLay].capacity() != 0) {
                TPriceItems().swap(slot.Own[ssBack]);
                TPriceItems().swap(slot.Own[ssLay]);
            }
        } else {
            // The own levels come back in the working lists: kept as they are
            // rather than copied beforehand (where they were the same, this
            // keeps the same levels).
            slot.Own[ssBack].swap(data.MergedBack);
            slot.Own[ssLay].swap(data.MergedLay);
        }
    }
    data.Valid = true;
}

} // namespace

void ComputeVirtualPrices(TContenderList& selections, int numberOfWinners, const QString& currencyCode,
                          TVirtualPriceState& state)
{
    CheckCurrencyOnce(state.Data(), currencyCode);
    ComputeWithOwnLevels(selections, nullptr, numberOfWinners, state);
}

void ComputeVirtualPrices(TContenderList& selections, const std::vector<const TBaseContender*>& own,
                          int numberOfWinners, const QString& currencyCode, TVirtualPriceState& state)
{
    try {
        CheckCurrencyOnce(state.Data(), currencyCode);
    } catch (...) {
        // As a computation that fails before writing: the selections hold
        // their own levels.
        for (std::size_t i = 0; i < selections.size() && i < own.size(); ++i)
            if (selections[i] && own[i])
                selections[i]->AssignLadders(*own[i]);
        throw;
    }
    ComputeWithOwnLevels(selections, &own, numberOfWinners, state);
}

bool CompleteVirtualPrices(TContenderList& selections, const std::vector<const TBaseContender*>& own,
                           TVirtualPriceState& state)
{
    TVPData& data = state.Data();
    if (!data.Valid)
        return false;
    state.SetReadDepth(0);
    // Every search runs again, at the new depth.
    data.Valid = false;
    ComputeWithOwnLevels(selections, &own, data.Winners, state);
    return true;
}

void ComputeVirtualPrices(TContenderList& selections, int numberOfWinners, const QString& currencyCode)
{
    // Kept by the thread for its working lists only: every call searches
    // everywhere.
    thread_local TVirtualPriceState state;
    state.Reset();
    ComputeVirtualPrices(selections, numberOfWinners, currencyCode, state);
}
