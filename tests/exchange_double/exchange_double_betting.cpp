/*
 * Plays the betting side of an exchange in memory, so that tests can place, change and match bets
 * without a network. Install registers one handler per operation; a handler reads the JSON
 * parameters, takes the lock of the one shared state, works on its markets and orders, and answers
 * in JSON. Malformed parameters throw, while a refused bet comes back as an error code inside a
 * normal report. The public methods of TDoubleBetting change or read the same state under the same
 * lock, so a test can script rejections, matches and the clock between calls. The lock is not
 * recursive: code that holds it must not call anything that takes it again.
 */
#include "exchange_double_betting.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>

using nlohmann::json;

namespace {

// Tolerance for comparing prices and sizes held as doubles, whose sums and differences are rarely
// exact. It is far below the finest price step of 0.01, so two different ladder prices are not
// taken for one.
constexpr double Epsilon = 1e-9;
// The most instructions the exchange takes in one placeOrders, and in one
// cancelOrders, updateOrders or replaceOrders.
constexpr std::size_t MaxPlaceInstructions = 200;
constexpr std::size_t MaxChangeInstructions = 60;

// Being noreturn lets readers such as NumberOf end in this call without a return value. The
// exception also releases a held lock_guard on its way out.
[[noreturn]] void BadInput(const std::string& details)
{
    throw TDoubleApiError("INVALID_INPUT_DATA", details);
}

// ---- reading parameters as the exchange does: numbers may come as strings ----

double NumberOf(const json& value, const std::string& what)
{
    if (value.is_number())
        return value.get<double>();
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        char* end = nullptr;
        // strtod stops at the first character it can't use, so `end` must reach the end of the
        // text: "2.5" passes, "2.5x" does not. Empty text needs its own test, since there `end` is
        // at the end as well. "inf" and "nan" are valid to strtod and are turned down by isfinite.
        const double number = std::strtod(text.c_str(), &end);
        if (!text.empty() && end == text.c_str() + text.size() && std::isfinite(number))
            return number;
    }
    BadInput(what + " is not a number");
}

// Goes through a double, so 12, 12.0 and "12" all give 12, and 12.5 is refused. A double holds
// whole numbers exactly up to 2^53, about 9.0e15, well above the bet ids handed out here from
// 100000000001.
long long IdOf(const json& value, const std::string& what)
{
    const double number = NumberOf(value, what);
    if (number != std::trunc(number))
        BadInput(what + " is not an integer");
    return static_cast<long long>(number);
}

std::string TextOf(const json& value, const std::string& what)
{
    if (!value.is_string())
        BadInput(what + " is not a string");
    return value.get<std::string>();
}

// Accepts the lower-case texts "true" and "false" beside real Booleans; numbers such as 1 and
// other spellings are refused.
bool BoolOf(const json& value, const std::string& what)
{
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_string()) {
        if (value == "true")
            return true;
        if (value == "false")
            return false;
    }
    BadInput(what + " is not a Boolean");
}

// Treats a null value like an absent key, and an owner that is not an object like an empty one, so
// nested lookups need no type check of their own. The pointer leads into `owner` and is good only
// while that value lives unchanged.
const json* Find(const json& owner, const char* key)
{
    if (!owner.is_object())
        return nullptr;
    const auto it = owner.find(key);
    return it == owner.end() || it->is_null() ? nullptr : &*it;
}

// Items that are not strings are taken by their JSON text, so [1, "2"] gives {"1", "2"} and ids
// may arrive as numbers. An absent key and an empty list both give an empty set, and the caller
// decides whether that means "no limit" or an error.
std::set<std::string> TextSet(const json& owner, const char* key)
{
    std::set<std::string> values;
    if (const json* list = Find(owner, key)) {
        if (!list->is_array())
            BadInput(std::string(key) + " is not a list");
        for (const json& item : *list)
            values.insert(item.is_string() ? item.get<std::string>() : item.dump());
    }
    return values;
}

// ---- dates ----

std::optional<long long> IsoToMs(const std::string& text)
{
    // %n stores how many characters were read and is not counted in sscanf's result, which is why
    // six fields are expected and not seven. `consumed` then tells where the optional fraction and
    // zone begin.
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, consumed = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute, &second,
                    &consumed)
        != 6)
        return std::nullopt;
    int milli = 0;
    std::string rest = text.substr(static_cast<size_t>(consumed));
    if (!rest.empty() && rest[0] == '.') {
        size_t digits = 1;
        // The first digit is worth 100 ms, the next 10, the third 1: ".25" gives 200 + 50 = 250.
        // After that the scale is 0, so further digits are read but add nothing.
        int scale = 100;
        while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits]))) {
            milli += (rest[digits] - '0') * scale;
            scale /= 10;
            ++digits;
        }
        rest = rest.substr(digits);
    }
    // Only "Z" or no zone at all is understood, and both are taken as UTC. An offset such as
    // "+01:00" makes the whole text unreadable instead of being ignored.
    if (rest != "Z" && !rest.empty())
        return std::nullopt;
    // Days from the civil date (proleptic Gregorian).
    const int y = year - (month <= 2 ? 1 : 0);
    // The year is counted from March, which puts the leap day at its end. For 1970-01-01, y is
    // 1969, era 4, yoe 369, doy 306 and doe 135080, so days = 584388 + 135080 - 719468 = 0, the
    // Unix epoch. The y - 399 keeps the division rounding down for negative years.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const long long days = static_cast<long long>(era) * 146097 + doe - 719468;
    return ((days * 24 + hour) * 60 + minute) * 60000LL + second * 1000LL + milli;
}

// Writes the current UTC time in the form IsoToMs reads back, with exactly three digits of
// milliseconds. gmtime_r fills the local `utc`, so concurrent callers do not share a buffer.
std::string ClockIso()
{
    const auto now = std::chrono::system_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms % 1000));
    return text;
}

// ---- the tick ladder ----

bool OnLadder(double price)
{
    // A band runs from the previous band's Upto to its own, and Step is the distance between
    // allowed prices within it. The bands must stay in ascending order, because the search below
    // takes the first one that reaches the price.
    struct TBand {
        double Upto;
        double Step;
    };
    static const TBand bands[] = {{2, 0.01},  {3, 0.02},   {4, 0.05},  {6, 0.1},   {10, 0.2},
                                  {20, 0.5},  {30, 1},     {50, 2},    {100, 5},   {1000, 10}};
    // Prices outside 1.01 to 1000 are off the ladder whatever their step; the slack lets the two
    // end prices themselves through.
    if (price < 1.01 - Epsilon || price > 1000 + Epsilon)
        return false;
    double from = 1.0;
    for (const TBand& band : bands) {
        if (price <= band.Upto + Epsilon) {
            // Counts the steps from the start of the band and accepts a whole number. 2.04 is
            // (2.04 - 2) / 0.02 = 2 steps and passes; 2.03 is 1.5 steps and fails. The comparison
            // has a tolerance because such divisions are seldom exact in doubles. A price on a
            // border is judged by the lower band: 2 is 100 steps of 0.01 from 1.
            const double steps = (price - from) / band.Step;
            return std::fabs(steps - std::round(steps)) < 1e-6;
        }
        from = band.Upto;
    }
    return false;
}

// A limit of 0 gives an empty array, not null, so callers can keep a key in the answer while
// showing no prices.
json PriceSizes(const std::vector<TDoublePriceSize>& levels, size_t limit = SIZE_MAX)
{
    json list = json::array();
    for (size_t i = 0; i < levels.size() && i < limit; ++i)
        list.push_back({{"price", levels[i].Price}, {"size", levels[i].Size}});
    return list;
}

// Keeps the list sorted with one entry per price, which MatchNewOrder relies on when it reads the
// best offer from the front. With descending levels 3.0 and 2.9, a new 2.96 goes in before 2.9,
// while another 3.0 adds to the size already there. The insert invalidates `it`, so the loop must
// end right after it.
void AddLevel(std::vector<TDoublePriceSize>& levels, double price, double size, bool descending)
{
    for (auto it = levels.begin(); it != levels.end(); ++it) {
        if (std::fabs(it->Price - price) < Epsilon) {
            it->Size += size;
            return;
        }
        if (descending ? it->Price < price : it->Price > price) {
            levels.insert(it, {price, size});
            return;
        }
    }
    levels.push_back({price, size});
}

// A price that has no level is ignored, so a ladder a test has rewritten does not break a later
// cancel or match.
void TakeFromLevel(std::vector<TDoublePriceSize>& levels, double price, double size)
{
    for (auto it = levels.begin(); it != levels.end(); ++it)
        if (std::fabs(it->Price - price) < Epsilon) {
            it->Size -= size;
            // What is left below half a hundredth counts as nothing and the level goes: 10 less
            // 9.996 leaves 0.004. Without this, rounding dust would stay as the best price.
            // Erasing invalidates the iterator, hence the return.
            if (it->Size < 0.005)
                levels.erase(it);
            return;
        }
}

} // namespace

// Decides whether a bet is still open, and with it the status in reports, what a whole-market
// cancel picks up and which bets can be changed.
bool TDoubleOrder::Executable() const
{
    if (OrderType == "LIMIT")
        return SizeRemaining > Epsilon;
    // Orders of the other types don't use SizeRemaining, so they count as open until some of their
    // size is matched, cancelled or lapsed; even a partial match closes them.
    return SizeMatched < Epsilon && SizeCancelled < Epsilon && SizeLapsed < Epsilon;
}

// Everything the handlers and the public methods share. None of the members below takes Lock
// themselves: the caller holds it for the whole operation, and also for as long as it uses a
// pointer one of them returned.
struct TDoubleBetting::TState {
    std::mutex Lock;
    std::vector<TDoubleMarket> Markets;
    std::vector<TDoubleOrder> Orders; // in the order they were placed
    // Smallest size accepted for a new LIMIT order, compared with a tolerance so that a stake of
    // exactly this much passes.
    double MinimumStake = 1;
    // Smallest liability accepted for the two on-close order types.
    double MinimumBspLiability = 10;
    // Fixed time for the dates in answers; while it is empty the system clock is used.
    std::string Now;
    long long NextBetId = 100000000001LL;
    // Ids are counted upwards and turned into text. Bet ids and match ids start 200000000000
    // apart, so the two kinds are easy to tell from each other in test output.
    long long NextMatchId = 300000000001LL;
    // Scripted rejections by operation name, oldest first; each serves one call and is then gone.
    std::map<std::string, std::deque<TDoubleRejection>> Rejections;
    // Placements of timed-out calls, carried out when due.
    struct TDeferred {
        std::string MarketId;
        // Orders and Echoes run in parallel: the entry at one index of each belongs to the same
        // instruction.
        std::vector<TDoubleOrder> Orders;
        std::vector<json> Echoes;
        // On the steady clock, so neither SetNow nor a change of the system time moves it.
        std::chrono::steady_clock::time_point Due;
    };
    std::vector<TDeferred> Deferred;
    // placeOrders calls carried out, by their customerRef: a call with the
    // same key within a minute is refused, as the exchange does.
    std::map<std::string, std::chrono::steady_clock::time_point> CustomerRefs;

    std::string NowIso() const { return Now.empty() ? ClockIso() : Now; }

    TDoubleMarket* FindMarket(const std::string& marketId)
    {
        for (auto& market : Markets)
            if (market.MarketId == marketId)
                return &market;
        return nullptr;
    }

    // The pointer leads into the Orders vector, so any order added afterwards may leave it
    // dangling. Copy what is needed before placing another bet.
    TDoubleOrder* FindOrder(const std::string& betId)
    {
        for (auto& order : Orders)
            if (order.BetId == betId)
                return &order;
        return nullptr;
    }

    // One selection may appear on several handicap lines, so both parts must agree; the handicap
    // has a tolerance because it may have been read from text.
    static TDoubleRunner* FindRunner(TDoubleMarket& market, long long selectionId, double handicap)
    {
        for (auto& runner : market.Runners)
            if (runner.SelectionId == selectionId && std::fabs(runner.Handicap - handicap) < 0.001)
                return &runner;
        return nullptr;
    }

    // Hands out the oldest rejection that fits the market and removes it. One without a MarketId
    // fits any market. An entry for another market is stepped over and keeps its place, so it does
    // not block those behind it.
    std::optional<TDoubleRejection> TakeRejection(const std::string& operation, const std::string& marketId)
    {
        auto found = Rejections.find(operation);
        if (found == Rejections.end())
            return std::nullopt;
        auto& queue = found->second;
        for (auto it = queue.begin(); it != queue.end(); ++it) {
            if (!it->MarketId.empty() && it->MarketId != marketId)
                continue;
            // Copied first, because erase destroys the entry that `it` points to.
            TDoubleRejection rejection = *it;
            queue.erase(it);
            return rejection;
        }
        return std::nullopt;
    }

    // Placements of timed-out calls that are due (all of them with `all`).
    void SettleDeferred(bool all);

    // The side of the ladder an unmatched bet of `side` offers its money on.
    static std::vector<TDoublePriceSize>& OfferLevels(TDoubleRunner& runner, const std::string& side)
    {
        // A back bet waiting at 3.0 is money that a layer can take, so it shows in AvailableToLay;
        // a waiting lay bet shows in AvailableToBack.
        return side == "BACK" ? runner.AvailableToLay : runner.AvailableToBack;
    }

    // Books one match on the order, the runner and the market together, so their totals stay in
    // step. It leaves the offer ladders alone: the caller takes the matched size off them first.
    void AddMatch(TDoubleMarket& market, TDoubleRunner& runner, TDoubleOrder& order, double price, double size,
                  const std::string& date)
    {
        TDoubleMatch match;
        match.BetId = order.BetId;
        match.MatchId = std::to_string(NextMatchId++);
        match.Price = price;
        match.Size = size;
        match.MatchDate = date.empty() ? NowIso() : date;
        // Average weighted by size, which has to be worked out before SizeMatched grows. With 10
        // matched at 3.0 and now 30 at 2.0 it is (30 + 60) / 40 = 2.25. The divisor is the new
        // matched total, so a first match needs a size above zero.
        order.AveragePriceMatched =
            (order.AveragePriceMatched * order.SizeMatched + price * size) / (order.SizeMatched + size);
        order.SizeMatched += size;
        // Held at zero because on-close orders are matched without ever having had a remaining
        // size.
        order.SizeRemaining = std::max(0.0, order.SizeRemaining - size);
        order.Matches.push_back(match);
        AddLevel(runner.TradedVolume, price, size, false);
        runner.LastPriceTraded = price;
        runner.TotalMatched += size;
        market.TotalMatched += size;
        market.LastMatchTime = match.MatchDate;
        ++market.Version;
    }

    // Matches a new limit order against the offers on the other side, best
    // price first, then leaves its remainder on the ladder.
    void MatchNewOrder(TDoubleMarket& market, TDoubleRunner& runner, TDoubleOrder& order)
    {
        // A back bet of 10 at 2.0 meeting offers of 4 at 2.2, 3 at 2.0 and 5 at 1.9 takes 4 at 2.2
        // and 3 at 2.0, stops at 1.9, and leaves 3 on AvailableToLay at 2.0. It is matched at the
        // price of each offer, not at its own.
        const bool back = order.Side == "BACK";
        auto& against = back ? runner.AvailableToBack : runner.AvailableToLay;
        while (order.SizeRemaining > Epsilon && !against.empty()) {
            // A copy and not a reference, since TakeFromLevel may erase this very level before
            // AddMatch uses its price.
            const TDoublePriceSize level = against.front();
            // A backer accepts their own price or a higher one, a layer their own or a lower one.
            // As the best price is in front, the first level that fails ends the search.
            if (back ? level.Price < order.Price - Epsilon : level.Price > order.Price + Epsilon)
                break;
            const double size = std::min(order.SizeRemaining, level.Size);
            TakeFromLevel(against, level.Price, size);
            AddMatch(market, runner, order, level.Price, size, {});
        }
        // The sort order follows the side: AvailableToLay runs upwards and takes back bets,
        // AvailableToBack runs downwards and takes lay bets. Mixing them up would put the wrong
        // price in front for the next order.
        if (order.SizeRemaining > Epsilon)
            AddLevel(OfferLevels(runner, order.Side), order.Price, order.SizeRemaining, !back);
        ++market.Version;
    }

    // Cancels what is unmatched, or only `reduction` of it when that is above zero, and returns
    // the size cancelled. With 10 remaining, a reduction of 4 leaves 6, while 0 or 15 cancels all
    // 10.
    double CancelRemainder(TDoubleMarket& market, TDoubleOrder& order, double reduction)
    {
        double size = order.SizeRemaining;
        if (reduction > Epsilon)
            size = std::min(size, reduction);
        if (order.OrderType != "LIMIT") {
            // On-close orders have no remaining size to reduce. A SizeCancelled above zero is what
            // makes Executable answer false, so the larger of stake and liability is recorded; the
            // caller gets 0 as the cancelled size.
            order.SizeCancelled = std::max(order.Size, order.BspLiability);
            ++market.Version;
            return 0;
        }
        order.SizeRemaining -= size;
        order.SizeCancelled += size;
        // The runner can be missing when a test has replaced the market since; the order itself is
        // still cancelled.
        if (TDoubleRunner* runner = FindRunner(market, order.SelectionId, order.Handicap))
            TakeFromLevel(OfferLevels(*runner, order.Side), order.Price, size);
        ++market.Version;
        return size;
    }
};

namespace {

using TState = TDoubleBetting::TState;

// ---- market texts ----

// Whether one of the orders on `market` is in one of the "withOrders" states.
bool HoldsOrders(const TState& state, const TDoubleMarket& market, const std::set<std::string>& states)
{
    // The status is worked out from the order at this moment, in the same two words that OrderJson
    // reports. A state with any other name in `states` therefore matches nothing.
    return std::any_of(state.Orders.begin(), state.Orders.end(), [&](const TDoubleOrder& order) {
        if (order.MarketId != market.MarketId)
            return false;
        return states.count(order.Executable() ? "EXECUTABLE" : "EXECUTION_COMPLETE") > 0;
    });
}

// `state` (its lock held) answers "withOrders"; without it that key is not
// honoured.
bool MatchesFilter(const TDoubleMarket& market, const json& filter, const TState* state = nullptr)
{
    // An absent key or an empty list lets every value through. Within one key a single hit is
    // enough, while the different keys must all agree.
    auto within = [&](const char* key, const std::string& value) {
        const auto values = TextSet(filter, key);
        return values.empty() || values.count(value) > 0;
    };
    if (!within("marketIds", market.MarketId) || !within("eventTypeIds", market.EventTypeId)
        || !within("eventIds", market.EventId) || !within("competitionIds", market.CompetitionId)
        || !within("marketCountries", market.CountryCode) || !within("marketTypeCodes", market.MarketType)
        || !within("venues", market.Venue) || !within("marketBettingTypes", market.BettingType))
        return false;
    // "inPlayOnly": true keeps the markets in play, false those that are not.
    if (const json* inPlay = Find(filter, "inPlayOnly"); inPlay && BoolOf(*inPlay, "inPlayOnly") != market.Inplay)
        return false;
    if (const json* turning = Find(filter, "turnInPlayEnabled");
        turning && BoolOf(*turning, "turnInPlayEnabled") != market.TurnInPlayEnabled)
        return false;
    // An empty list sets no condition here, just like the key being absent.
    if (const json* orders = Find(filter, "withOrders"); orders && state) {
        const auto states = TextSet(filter, "withOrders");
        if (!states.empty() && !HoldsOrders(*state, market, states))
            return false;
    }
    if (const json* range = Find(filter, "marketStartTime"); range && range->is_object()) {
        // Both ends belong to the range.
        const auto start = IsoToMs(market.MarketStartTime);
        const json* from = Find(*range, "from");
        const json* to = Find(*range, "to");
        // An empty end is no bound (the exchange's treatment of it is its own).
        const std::string fromText = from ? TextOf(*from, "from") : std::string();
        const std::string toText = to ? TextOf(*to, "to") : std::string();
        const auto fromMs = fromText.empty() ? std::nullopt : IsoToMs(fromText);
        const auto toMs = toText.empty() ? std::nullopt : IsoToMs(toText);
        // Text that is present but unreadable is an input error, so a mistyped bound can't pass
        // for an open one.
        if ((!fromText.empty() && !fromMs) || (!toText.empty() && !toMs))
            BadInput("marketStartTime must be ISO dates");
        // Once a range object is given, a market whose own start time can't be read is left out,
        // even if the range has neither end.
        if (!start || (fromMs && *start < *fromMs) || (toMs && *start > *toMs))
            return false;
    }
    if (const json* query = Find(filter, "textQuery")) {
        // Works byte by byte. The parameter is unsigned char because std::tolower is undefined for
        // negative values, which a plain char can hold for bytes above 127.
        auto lower = [](std::string text) {
            std::transform(text.begin(), text.end(), text.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            return text;
        };
        // A match anywhere in the market name or the event name is enough, regardless of case:
        // "cup" finds "World Cup".
        const std::string needle = lower(TextOf(*query, "textQuery"));
        if (lower(market.MarketName).find(needle) == std::string::npos
            && lower(market.EventName).find(needle) == std::string::npos)
            return false;
    }
    return true;
}

// The filter must be there but may be empty: {} sets no condition. The reference leads into
// `params`, which has to outlive its use.
const json& RequiredFilter(const json& params)
{
    const json* filter = Find(params, "filter");
    if (!filter || !filter->is_object())
        BadInput("filter is required");
    return *filter;
}

json EventJson(const TDoubleMarket& market)
{
    json event = {{"id", market.EventId},          {"name", market.EventName},
                  {"countryCode", market.CountryCode}, {"timezone", market.Timezone},
                  {"openDate", market.OpenDate}};
    if (!market.Venue.empty())
        event["venue"] = market.Venue;
    return event;
}

// Id, name and matched total are always given; every other part appears only when the projection
// asks for it. Details the market doesn't have are left out instead of being sent empty.
json CatalogueJson(const TDoubleMarket& market, const std::set<std::string>& projection)
{
    json result = {{"marketId", market.MarketId}, {"marketName", market.MarketName},
                   {"totalMatched", market.TotalMatched}};
    if (projection.count("MARKET_START_TIME"))
        result["marketStartTime"] = market.MarketStartTime;
    if (projection.count("MARKET_DESCRIPTION")) {
        json description = {{"persistenceEnabled", market.PersistenceEnabled},
                            {"bspMarket", market.BspMarket},
                            {"marketTime", market.MarketTime},
                            {"suspendTime", market.SuspendTime},
                            {"bettingType", market.BettingType},
                            {"turnInPlayEnabled", market.TurnInPlayEnabled},
                            {"marketType", market.MarketType},
                            {"regulator", market.Regulator},
                            {"marketBaseRate", market.MarketBaseRate},
                            {"discountAllowed", market.DiscountAllowed},
                            {"wallet", market.Wallet},
                            {"rules", market.Rules},
                            {"rulesHasDate", market.RulesHasDate},
                            {"priceLadderDescription", {{"type", "CLASSIC"}}}};
        if (!market.SettleTime.empty())
            description["settleTime"] = market.SettleTime;
        if (!market.Clarifications.empty())
            description["clarifications"] = market.Clarifications;
        // A divisor of 0 means the market has none, and the key is then absent.
        if (market.EachWayDivisor > 0)
            description["eachWayDivisor"] = market.EachWayDivisor;
        result["description"] = description;
    }
    // Either projection lists the runners, but only RUNNER_METADATA adds their metadata.
    if (projection.count("RUNNER_DESCRIPTION") || projection.count("RUNNER_METADATA")) {
        json runners = json::array();
        for (const auto& runner : market.Runners) {
            json item = {{"selectionId", runner.SelectionId}, {"runnerName", runner.Name},
                         {"handicap", runner.Handicap},       {"sortPriority", runner.SortPriority}};
            if (projection.count("RUNNER_METADATA")) {
                json metadata = {{"runnerId", std::to_string(runner.SelectionId)}};
                // The text "null" becomes a real JSON null. An entry named runnerId replaces the
                // one derived from the selection id, since it is written later.
                for (const auto& [key, value] : runner.Metadata)
                    metadata[key] = value == "null" ? json() : json(value);
                item["metadata"] = metadata;
            }
            runners.push_back(item);
        }
        result["runners"] = runners;
    }
    // Asking is not enough: a market without an event type id gets no eventType key. Competition
    // and event follow the same rule.
    if (projection.count("EVENT_TYPE") && !market.EventTypeId.empty())
        result["eventType"] = {{"id", market.EventTypeId}, {"name", market.EventTypeName}};
    if (projection.count("COMPETITION") && !market.CompetitionId.empty())
        result["competition"] = {{"id", market.CompetitionId}, {"name", market.CompetitionName}};
    if (projection.count("EVENT") && !market.EventId.empty())
        result["event"] = EventJson(market);
    return result;
}

// What a listMarketBook or listRunnerBook call asks for.
struct TBookProjection {
    std::set<std::string> PriceData;
    // How many prices a side shows under EX_BEST_OFFERS; EX_ALL_OFFERS ignores it.
    size_t Depth = 3;
    // Set by the presence of orderProjection. Without it RunnerBookJson lists neither orders nor
    // matches, even if a matchProjection was given.
    bool Orders = false;
    std::string OrderProjection;
    std::string MatchProjection;
    // Earliest match time of interest, in milliseconds since the epoch; empty when the call sets
    // no such limit.
    std::optional<long long> MatchedSinceMs;
    // "betIds": only these orders are listed (all when absent).
    std::vector<std::string> BetIds;

    // Reads and checks the whole request at once, so a caller that builds it before locking
    // refuses bad input without having touched the state.
    explicit TBookProjection(const json& params)
    {
        if (const json* betIds = Find(params, "betIds")) {
            if (!betIds->is_array())
                BadInput("betIds must be a list");
            for (const json& id : *betIds)
                BetIds.push_back(id.is_string() ? id.get<std::string>() : id.dump());
        }
        if (const json* price = Find(params, "priceProjection")) {
            if (!price->is_object())
                BadInput("priceProjection is not an object");
            static const std::set<std::string> known = {"SP_AVAILABLE", "SP_TRADED", "EX_BEST_OFFERS",
                                                        "EX_ALL_OFFERS", "EX_TRADED"};
            for (const std::string& item : TextSet(*price, "priceData")) {
                if (!known.count(item))
                    BadInput("unknown price data " + item);
                PriceData.insert(item);
            }
            // Checked for its type and then dropped: it doesn't change the prices shown. The
            // rollup model below is likewise checked against the known names and has no further
            // effect.
            if (const json* virtualise = Find(*price, "virtualise"))
                BoolOf(*virtualise, "virtualise");
            if (const json* overrides = Find(*price, "exBestOffersOverrides")) {
                if (const json* depth = Find(*overrides, "bestPricesDepth")) {
                    const long long value = IdOf(*depth, "bestPricesDepth");
                    // Must be tested before the cast, as a negative number would turn into a huge
                    // size_t.
                    if (value < 1)
                        BadInput("bestPricesDepth must be at least 1");
                    Depth = static_cast<size_t>(value);
                }
                if (const json* rollup = Find(*overrides, "rollupModel")) {
                    const std::string model = TextOf(*rollup, "rollupModel");
                    if (model != "STAKE" && model != "PAYOUT" && model != "MANAGED_LIABILITY"
                        && model != "NONE")
                        BadInput("unknown rollup model " + model);
                }
            }
        }
        if (const json* orders = Find(params, "orderProjection")) {
            OrderProjection = TextOf(*orders, "orderProjection");
            if (OrderProjection != "ALL" && OrderProjection != "EXECUTABLE"
                && OrderProjection != "EXECUTION_COMPLETE")
                BadInput("unknown order projection " + OrderProjection);
            Orders = true;
        }
        if (const json* matches = Find(params, "matchProjection")) {
            MatchProjection = TextOf(*matches, "matchProjection");
            if (MatchProjection != "NO_ROLLUP" && MatchProjection != "ROLLED_UP_BY_PRICE"
                && MatchProjection != "ROLLED_UP_BY_AVG_PRICE")
                BadInput("unknown match projection " + MatchProjection);
        }
        if (const json* since = Find(params, "matchedSince")) {
            MatchedSinceMs = IsoToMs(TextOf(*since, "matchedSince"));
            if (!MatchedSinceMs)
                BadInput("matchedSince is not a date");
        }
    }

    bool Has(const char* item) const { return PriceData.count(item) > 0; }

    // An order is listed by the order projection and, with matchedSince, when
    // it is still executable or has a match since then (all its matches are
    // listed then).
    bool Lists(const TDoubleOrder& order) const
    {
        // Bet ids and the order projection narrow the list first; matchedSince is applied to what
        // is left.
        if (!BetIds.empty() && std::find(BetIds.begin(), BetIds.end(), order.BetId) == BetIds.end())
            return false;
        if (OrderProjection == "EXECUTABLE" && !order.Executable())
            return false;
        if (OrderProjection == "EXECUTION_COMPLETE" && order.Executable())
            return false;
        // An open order passes whatever its match dates. A finished one needs a match at or after
        // the given time, so a bet cancelled without any match is not listed when matchedSince is
        // set.
        if (!MatchedSinceMs || order.Executable())
            return true;
        return std::any_of(order.Matches.begin(), order.Matches.end(), [&](const TDoubleMatch& match) {
            const auto ms = IsoToMs(match.MatchDate);
            return ms && *ms >= *MatchedSinceMs;
        });
    }
};

json OrderJson(const TDoubleOrder& order)
{
    json item = {{"betId", order.BetId},
                 {"orderType", order.OrderType},
                 {"status", order.Executable() ? "EXECUTABLE" : "EXECUTION_COMPLETE"},
                 {"persistenceType", order.PersistenceType},
                 {"side", order.Side},
                 {"price", order.Price},
                 {"size", order.Size},
                 {"bspLiability", order.BspLiability},
                 {"placedDate", order.PlacedDate},
                 {"avgPriceMatched", order.AveragePriceMatched},
                 {"sizeMatched", order.SizeMatched},
                 {"sizeRemaining", order.SizeRemaining},
                 {"sizeLapsed", order.SizeLapsed},
                 {"sizeCancelled", order.SizeCancelled},
                 {"sizeVoided", order.SizeVoided}};
    // The date of the match added last, which need not be the latest one if a test has passed its
    // own dates to MatchOrder.
    if (!order.Matches.empty())
        item["matchedDate"] = order.Matches.back().MatchDate;
    return item;
}

// For matches of 2 at 3.0, 3 at 3.0 and 5 at 2.0, NO_ROLLUP gives those three entries,
// ROLLED_UP_BY_PRICE gives 5 at 2.0 and 5 at 3.0, and ROLLED_UP_BY_AVG_PRICE gives a single 10 at
// 2.5. The rolled-up entries carry no match id or date, because they may stand for several
// matches.
void AddMatchesJson(const TDoubleOrder& order, const std::string& projection, json& matches)
{
    if (projection == "NO_ROLLUP" || projection.empty()) {
        for (const auto& match : order.Matches)
            matches.push_back({{"betId", match.BetId}, {"matchId", match.MatchId}, {"side", order.Side},
                               {"price", match.Price}, {"size", match.Size}, {"matchDate", match.MatchDate}});
        return;
    }
    if (projection == "ROLLED_UP_BY_AVG_PRICE") {
        if (order.SizeMatched > Epsilon)
            matches.push_back({{"betId", order.BetId}, {"side", order.Side},
                               {"price", order.AveragePriceMatched}, {"size", order.SizeMatched}});
        return;
    }
    // Reuses the ladder helper to add up sizes at equal prices, so the entries come out by rising
    // price and not by time.
    std::vector<TDoublePriceSize> byPrice;
    for (const auto& match : order.Matches)
        AddLevel(byPrice, match.Price, match.Size, false);
    for (const auto& level : byPrice)
        matches.push_back({{"betId", order.BetId}, {"side", order.Side}, {"price", level.Price},
                           {"size", level.Size}});
}

json RunnerBookJson(const TState& state, const TDoubleMarket& market, const TDoubleRunner& runner,
                    const TBookProjection& projection)
{
    json item = {{"selectionId", runner.SelectionId}, {"handicap", runner.Handicap},
                 {"status", runner.Status},            {"totalMatched", runner.TotalMatched}};
    // Zero marks a value that is not known yet, for this key and the prices below; the key is then
    // left out.
    if (runner.AdjustmentFactor > 0)
        item["adjustmentFactor"] = runner.AdjustmentFactor;
    if (runner.LastPriceTraded > 0)
        item["lastPriceTraded"] = runner.LastPriceTraded;
    if (!runner.RemovalDate.empty())
        item["removalDate"] = runner.RemovalDate;
    if (projection.Has("SP_AVAILABLE") || projection.Has("SP_TRADED")) {
        json sp = json::object();
        if (runner.FarPrice > 0)
            sp["farPrice"] = runner.FarPrice;
        if (runner.NearPrice > 0)
            sp["nearPrice"] = runner.NearPrice;
        // JSON has no number for "not a number", so a starting price that is not settled is sent
        // as the text "NaN". Clients must be ready for a string here.
        sp["actualSP"] = runner.ActualSP > 0 ? json(runner.ActualSP) : json("NaN");
        sp["backStakeTaken"] = PriceSizes(runner.BackStakeTaken);
        sp["layLiabilityTaken"] = PriceSizes(runner.LayLiabilityTaken);
        item["sp"] = sp;
    }
    const bool all = projection.Has("EX_ALL_OFFERS");
    const bool best = projection.Has("EX_BEST_OFFERS");
    // EX_ALL_OFFERS wins over EX_BEST_OFFERS. With neither, the depth is 0 and both sides are
    // empty arrays, so `ex` always has the same keys.
    const size_t depth = all ? SIZE_MAX : (best ? projection.Depth : 0);
    item["ex"] = {{"availableToBack", PriceSizes(runner.AvailableToBack, depth)},
                  {"availableToLay", PriceSizes(runner.AvailableToLay, depth)},
                  {"tradedVolume", projection.Has("EX_TRADED") ? PriceSizes(runner.TradedVolume) : json::array()}};
    if (projection.Orders) {
        json orders = json::array();
        json matches = json::array();
        for (const auto& order : state.Orders) {
            // Uses the same handicap tolerance as FindRunner, so an order is listed under the
            // runner it was placed on.
            if (order.MarketId != market.MarketId || order.SelectionId != runner.SelectionId
                || std::fabs(order.Handicap - runner.Handicap) >= 0.001 || !projection.Lists(order))
                continue;
            orders.push_back(OrderJson(order));
            if (!projection.MatchProjection.empty())
                AddMatchesJson(order, projection.MatchProjection, matches);
        }
        item["orders"] = orders;
        if (!projection.MatchProjection.empty())
            item["matches"] = matches;
    }
    return item;
}

// Adds the sizes on both sides of every runner in full, whatever price depth the caller asked to
// see.
double TotalAvailable(const TDoubleMarket& market)
{
    double total = 0;
    for (const auto& runner : market.Runners) {
        for (const auto& level : runner.AvailableToBack)
            total += level.Size;
        for (const auto& level : runner.AvailableToLay)
            total += level.Size;
    }
    return total;
}

// `onlyRunner` narrows the runners listed to one selection and, if its second part is set, to one
// handicap line. The counts and totals still describe the whole market.
json MarketBookJson(const TState& state, const TDoubleMarket& market, const TBookProjection& projection,
                    const std::optional<std::pair<long long, std::optional<double>>>& onlyRunner = std::nullopt)
{
    int active = 0;
    for (const auto& runner : market.Runners)
        active += runner.Status == "ACTIVE" ? 1 : 0;
    json book = {{"marketId", market.MarketId},
                 {"isMarketDataDelayed", market.MarketDataDelayed},
                 {"status", market.Status},
                 {"betDelay", market.BetDelay},
                 {"bspReconciled", market.BspReconciled},
                 {"complete", market.Complete},
                 {"inplay", market.Inplay},
                 {"numberOfWinners", market.NumberOfWinners},
                 {"numberOfRunners", market.Runners.size()},
                 {"numberOfActiveRunners", active},
                 {"totalMatched", market.TotalMatched},
                 {"totalAvailable", TotalAvailable(market)},
                 {"crossMatching", market.CrossMatching},
                 {"runnersVoidable", market.RunnersVoidable},
                 {"version", market.Version}};
    if (!market.LastMatchTime.empty())
        book["lastMatchTime"] = market.LastMatchTime;
    json runners = json::array();
    for (const auto& runner : market.Runners) {
        if (onlyRunner
            && (runner.SelectionId != onlyRunner->first
                || (onlyRunner->second && std::fabs(runner.Handicap - *onlyRunner->second) >= 0.001)))
            continue;
        runners.push_back(RunnerBookJson(state, market, runner, projection));
    }
    book["runners"] = runners;
    return book;
}

// ---- order operations ----

struct TReport {
    json Element;
    // Kept beside the JSON so that ExecutionReport can count failures without reading the status
    // back out of the element.
    bool Failed = false;
};

// The execution report of a batch of instruction reports.
json ExecutionReport(const std::string& marketId, std::vector<TReport>& reports, bool atomicFailure,
                     const std::string& reportErrorCode)
{
    // One failure out of two gives PROCESSED_WITH_ERRORS without a report code; two out of two
    // give FAILURE with `reportErrorCode`. An atomic failure gives FAILURE as well.
    const bool anyFailed = std::any_of(reports.begin(), reports.end(), [](const TReport& r) { return r.Failed; });
    // all_of is true for an empty range, so the emptiness test is what keeps a batch without
    // instructions a SUCCESS. That happens when a whole-market cancel finds no open bets.
    const bool allFailed = !reports.empty()
        && std::all_of(reports.begin(), reports.end(), [](const TReport& r) { return r.Failed; });
    json report = {{"marketId", marketId}};
    if (atomicFailure || allFailed) {
        report["status"] = "FAILURE";
        report["errorCode"] = reportErrorCode;
    } else {
        report["status"] = anyFailed ? "PROCESSED_WITH_ERRORS" : "SUCCESS";
    }
    json elements = json::array();
    for (auto& r : reports)
        elements.push_back(r.Element);
    report["instructionReports"] = elements;
    return report;
}

// Refuses the whole batch: each instruction is sent back as it came with ERROR_IN_ORDER, and the
// real cause stands in the report's own code. Any status other than SUSPENDED gives
// MARKET_NOT_OPEN_FOR_BETTING.
json MarketNotOpenReport(const std::string& marketId, const std::string& status, const json& instructions)
{
    json elements = json::array();
    for (const json& instruction : instructions)
        elements.push_back({{"status", "FAILURE"}, {"errorCode", "ERROR_IN_ORDER"}, {"instruction", instruction}});
    return {{"status", "FAILURE"},
            {"errorCode", status == "SUSPENDED" ? "MARKET_SUSPENDED" : "MARKET_NOT_OPEN_FOR_BETTING"},
            {"marketId", marketId},
            {"instructionReports", elements}};
}

// The exchange refuses a list over the limit as invalid input, not as too
// much data.
const json& RequiredInstructions(const json& params, std::size_t limit)
{
    const json* instructions = Find(params, "instructions");
    if (!instructions || !instructions->is_array())
        BadInput("instructions is required");
    // The limit itself is allowed: with 60, a list of 60 passes and one of 61 is refused. An empty
    // list passes too, and each operation deals with it in its own way.
    if (instructions->size() > limit)
        BadInput("at most " + std::to_string(limit) + " instructions are allowed");
    return *instructions;
}

// One place instruction as the exchange reads it.
struct TPlaceRequest {
    TDoubleOrder Order;
    // The instruction rebuilt from the values as they were read, so a price sent as "2.5" comes
    // back as the number 2.5 and unknown keys are gone.
    json Echo;
};

// Throws for anything missing or of the wrong type, which refuses the whole call. Whether the
// values are acceptable on this market is left to PlaceObjection, which answers with a code for
// the single instruction.
TPlaceRequest ReadPlaceInstruction(const json& instruction, const std::string& marketId)
{
    if (!instruction.is_object())
        BadInput("an instruction is not an object");
    TPlaceRequest request;
    TDoubleOrder& order = request.Order;
    order.MarketId = marketId;
    const json* selection = Find(instruction, "selectionId");
    if (!selection)
        BadInput("selectionId is required");
    order.SelectionId = IdOf(*selection, "selectionId");
    if (const json* handicap = Find(instruction, "handicap"))
        order.Handicap = NumberOf(*handicap, "handicap");
    const json* side = Find(instruction, "side");
    const json* type = Find(instruction, "orderType");
    if (!side || !type)
        BadInput("side and orderType are required");
    order.Side = TextOf(*side, "side");
    order.OrderType = TextOf(*type, "orderType");
    if (order.Side != "BACK" && order.Side != "LAY")
        BadInput("unknown side " + order.Side);
    request.Echo = {{"selectionId", order.SelectionId}, {"handicap", order.Handicap},
                    {"orderType", order.OrderType},     {"side", order.Side}};
    if (order.OrderType == "LIMIT") {
        const json* limit = Find(instruction, "limitOrder");
        // All three keys are checked before use, because the const operator[] of nlohmann::json
        // must not be given a missing key. Find also covers a limitOrder that is not an object.
        if (!limit || !Find(*limit, "size") || !Find(*limit, "price") || !Find(*limit, "persistenceType"))
            BadInput("limitOrder needs size, price and persistenceType");
        order.Size = NumberOf((*limit)["size"], "size");
        order.Price = NumberOf((*limit)["price"], "price");
        order.PersistenceType = TextOf((*limit)["persistenceType"], "persistenceType");
        // A new order starts wholly unmatched; MatchNewOrder works this down.
        order.SizeRemaining = order.Size;
        request.Echo["limitOrder"] = {{"size", order.Size}, {"price", order.Price},
                                      {"persistenceType", order.PersistenceType}};
    } else if (order.OrderType == "LIMIT_ON_CLOSE") {
        const json* limit = Find(instruction, "limitOnCloseOrder");
        if (!limit || !Find(*limit, "price") || !Find(*limit, "liability"))
            BadInput("limitOnCloseOrder needs price and liability");
        order.Price = NumberOf((*limit)["price"], "price");
        order.BspLiability = NumberOf((*limit)["liability"], "liability");
        order.PersistenceType = "MARKET_ON_CLOSE";
        request.Echo["limitOnCloseOrder"] = {{"liability", order.BspLiability}, {"price", order.Price}};
    } else if (order.OrderType == "MARKET_ON_CLOSE") {
        const json* market = Find(instruction, "marketOnCloseOrder");
        if (!market || !Find(*market, "liability"))
            BadInput("marketOnCloseOrder needs liability");
        order.BspLiability = NumberOf((*market)["liability"], "liability");
        order.PersistenceType = "MARKET_ON_CLOSE";
        request.Echo["marketOnCloseOrder"] = {{"liability", order.BspLiability}};
    } else {
        BadInput("unknown order type " + order.OrderType);
    }
    return request;
}

// The exchange's own objection to a new order, "" when it has none.
std::string PlaceObjection(TState& state, TDoubleMarket& market, const TDoubleOrder& order)
{
    // Needs the lock. The tests run in a fixed order and the first one that fails gives the code,
    // so a removed runner with a bad price is reported as RUNNER_REMOVED. Nothing is changed,
    // which lets callers ask about a whole batch before placing any of it.
    const TDoubleRunner* runner = TState::FindRunner(market, order.SelectionId, order.Handicap);
    if (!runner)
        return "INVALID_RUNNER";
    if (runner->Status == "REMOVED")
        return "RUNNER_REMOVED";
    if (order.OrderType == "LIMIT") {
        if (order.PersistenceType != "LAPSE" && order.PersistenceType != "PERSIST"
            && order.PersistenceType != "MARKET_ON_CLOSE")
            return "INVALID_PERSISTENCE_TYPE";
        // A known persistence type can still be wrong for this market: PERSIST needs
        // PersistenceEnabled and MARKET_ON_CLOSE needs a BSP market.
        if ((order.PersistenceType == "PERSIST" && !market.PersistenceEnabled)
            || (order.PersistenceType == "MARKET_ON_CLOSE" && !market.BspMarket))
            return "INVALID_PERSISTENCE_TYPE";
        if (!OnLadder(order.Price))
            return "INVALID_ODDS";
        // With a minimum of 1, a stake of 0.99 is refused and 1 passes; the tolerance allows for a
        // stake that is a rounding error short.
        if (order.Size < state.MinimumStake - Epsilon)
            return "INVALID_BET_SIZE";
        return {};
    }
    if (!market.BspMarket)
        return "MARKET_NOT_OPEN_FOR_BSP_BETTING";
    // A MARKET_ON_CLOSE order names no price, so there is none to check.
    if (order.OrderType == "LIMIT_ON_CLOSE" && !OnLadder(order.Price))
        return "INVALID_ODDS";
    if (order.BspLiability < state.MinimumBspLiability - Epsilon)
        return "INVALID_BET_SIZE";
    return {};
}

// Whether a scripted rejection strikes the instruction at `index`. A negative Instruction strikes
// all of them, and 1 strikes just the second. One meant for the place part never counts here;
// ReplaceOrders tests for it separately.
bool Hits(const std::optional<TDoubleRejection>& rejection, size_t index)
{
    return rejection && !rejection->PlacePartOnly
        && (rejection->Instruction < 0 || static_cast<size_t>(rejection->Instruction) == index);
}

// Stores the order, matches it if it is a LIMIT, and reports the outcome. PlaceObjection must have
// answered "" for it under the same lock, because the runner is looked up and used here without a
// null check.
json PlaceReportOf(TState& state, TDoubleMarket& market, TDoubleOrder order, const json& echo)
{
    order.BetId = std::to_string(state.NextBetId++);
    order.PlacedDate = state.NowIso();
    state.Orders.push_back(order);
    // Matching has to work on the stored order, not on the parameter, or the matches would be
    // lost. The push_back above may have moved the vector, so earlier pointers to orders are no
    // longer good.
    TDoubleOrder& placed = state.Orders.back();
    if (placed.OrderType == "LIMIT")
        state.MatchNewOrder(market, *TState::FindRunner(market, placed.SelectionId, placed.Handicap), placed);
    else
        ++market.Version;
    return {{"status", "SUCCESS"},
            {"instruction", echo},
            {"betId", placed.BetId},
            {"placedDate", placed.PlacedDate},
            {"averagePriceMatched", placed.AveragePriceMatched},
            {"sizeMatched", placed.SizeMatched},
            {"orderStatus", placed.Executable() ? "EXECUTABLE" : "EXECUTION_COMPLETE"}};
}

} // namespace

// Defined apart from the class because it needs the placing functions above. No timer is involved:
// a placement that is due takes effect when the next operation calls this, or when SettleTimedOut
// does.
void TDoubleBetting::TState::SettleDeferred(bool all)
{
    const auto now = std::chrono::steady_clock::now();
    for (auto it = Deferred.begin(); it != Deferred.end();) {
        if (!all && it->Due > now) {
            ++it;
            continue;
        }
        if (TDoubleMarket* market = FindMarket(it->MarketId)) {
            // The objections are asked for at this point and not when the call timed out, so an
            // order whose runner has been removed in the meantime is dropped without a report. The
            // same goes for all orders of a market that no longer exists.
            for (size_t i = 0; i < it->Orders.size(); ++i)
                if (PlaceObjection(*this, *market, it->Orders[i]).empty())
                    PlaceReportOf(*this, *market, it->Orders[i], it->Echoes[i]);
        }
        it = Deferred.erase(it);
    }
}

namespace {

json PlaceOrders(TState& state, const json& params)
{
    const json* marketIdValue = Find(params, "marketId");
    if (!marketIdValue)
        BadInput("marketId is required");
    const std::string marketId = TextOf(*marketIdValue, "marketId");
    const json& instructions = RequiredInstructions(params, MaxPlaceInstructions);
    std::vector<TPlaceRequest> requests;
    // Every instruction is read before the lock is taken, so a malformed one refuses the call
    // without placing a bet or using up a scripted rejection.
    for (const json& instruction : instructions)
        requests.push_back(ReadPlaceInstruction(instruction, marketId));

    std::string customerRef;
    if (const json* ref = Find(params, "customerRef"))
        customerRef = TextOf(*ref, "customerRef");
    if (customerRef.size() > 32)
        BadInput("customerRef is longer than 32 characters");

    std::lock_guard<std::mutex> lock(state.Lock);
    // Placements that are due come first, so this order meets the ladder as those bets have left
    // it.
    state.SettleDeferred(false);
    const auto now = std::chrono::steady_clock::now();
    if (!customerRef.empty()) {
        const auto seen = state.CustomerRefs.find(customerRef);
        // A repeat after 59 seconds is refused and one after 60 goes through. A refused repeat
        // does not restart the minute, and it returns before a scripted rejection is taken.
        if (seen != state.CustomerRefs.end() && now - seen->second < std::chrono::seconds(60))
            return {{"status", "FAILURE"}, {"errorCode", "DUPLICATE_TRANSACTION"}, {"marketId", marketId},
                    {"customerRef", customerRef}, {"instructionReports", json::array()}};
    }
    // Only a call that carries something out holds its key.
    auto holdRef = [&] {
        if (!customerRef.empty())
            state.CustomerRefs[customerRef] = now;
    };
    // Taken before the market is looked at, so a call to an unknown or closed market uses up the
    // rejection too.
    const auto rejection = state.TakeRejection("placeOrders", marketId);
    TDoubleMarket* market = state.FindMarket(marketId);
    if (!market)
        return {{"status", "FAILURE"}, {"errorCode", "INVALID_MARKET_ID"}, {"marketId", marketId},
                {"instructionReports", json::array()}};
    if (market->Status != "OPEN")
        return MarketNotOpenReport(marketId, market->Status, instructions);
    if (requests.empty())
        return {{"status", "FAILURE"}, {"errorCode", "INVALID_ORDER"}, {"marketId", marketId},
                {"instructionReports", json::array()}};
    // The caller is told TIMEOUT and gets no bet ids, while the orders wait to appear later. Even
    // with a delay of 0 they don't exist until the next call of SettleDeferred.
    if (rejection && rejection->TimedOut) {
        TState::TDeferred deferred;
        deferred.MarketId = marketId;
        deferred.Due = std::chrono::steady_clock::now() + std::chrono::milliseconds(rejection->AppearAfterMs);
        json elements = json::array();
        for (const TPlaceRequest& request : requests) {
            deferred.Orders.push_back(request.Order);
            deferred.Echoes.push_back(request.Echo);
            elements.push_back({{"status", "TIMEOUT"}, {"instruction", request.Echo}});
        }
        state.Deferred.push_back(std::move(deferred));
        // The placement is still to come, so the key is held: a retry with the same customerRef
        // within the minute is a duplicate and can't place the bets twice.
        holdRef();
        return {{"status", "TIMEOUT"}, {"errorCode", "TIMEOUT_ERROR"}, {"marketId", marketId},
                {"instructionReports", elements}};
    }

    std::vector<std::string> objections;
    // All verdicts are collected before the first order is placed, since one objection must be
    // able to stop the whole batch. A scripted code replaces the check of the instruction it
    // strikes.
    for (size_t i = 0; i < requests.size(); ++i)
        objections.push_back(Hits(rejection, i) ? rejection->ErrorCode
                                                : PlaceObjection(state, *market, requests[i].Order));
    const bool anyObjection =
        std::any_of(objections.begin(), objections.end(), [](const std::string& code) { return !code.empty(); });
    const bool partial = rejection && rejection->Partial;
    std::vector<TReport> reports;
    for (size_t i = 0; i < requests.size(); ++i) {
        if (!objections[i].empty()) {
            reports.push_back({{{"status", "FAILURE"}, {"errorCode", objections[i]}, {"instruction", requests[i].Echo}},
                               true});
        } else if (anyObjection && !partial) {
            // Of three instructions with a bad price in the second, the first and third get
            // ERROR_IN_ORDER and nothing is placed. With a rejection marked Partial they are
            // placed, and the report says PROCESSED_WITH_ERRORS.
            reports.push_back({{{"status", "FAILURE"}, {"errorCode", "ERROR_IN_ORDER"}, {"instruction", requests[i].Echo}},
                               true});
        } else {
            reports.push_back({PlaceReportOf(state, *market, requests[i].Order, requests[i].Echo), false});
        }
    }
    const std::string reportCode = rejection ? rejection->ReportErrorCode : "BET_ACTION_ERROR";
    // One placed order is enough to hold the key; a call that placed nothing may be repeated at
    // once with the same customerRef.
    if (std::any_of(reports.begin(), reports.end(), [](const TReport& r) { return !r.Failed; }))
        holdRef();
    json report = ExecutionReport(marketId, reports, anyObjection && !partial, reportCode);
    if (!customerRef.empty())
        report["customerRef"] = customerRef;
    return report;
}

// A bet an instruction names, or the error code the exchange gives.
std::string BetObjection(TState& state, const std::string& marketId, const std::string& betId,
                         TDoubleOrder*& order)
{
    // `order` is ready for use only when the answer is "". A bet on another market counts as
    // unknown, not as closed.
    order = state.FindOrder(betId);
    if (!order || order->MarketId != marketId)
        return "INVALID_BET_ID";
    if (!order->Executable())
        return "BET_TAKEN_OR_LAPSED";
    return {};
}

std::string RequiredBetId(const json& instruction)
{
    const json* betId = Find(instruction, "betId");
    if (!betId)
        BadInput("betId is required");
    // A numeric id is turned into plain digits, so 100000000001 finds the same bet as
    // "100000000001".
    return betId->is_string() ? betId->get<std::string>() : std::to_string(IdOf(*betId, "betId"));
}

// The operations on existing bets share their shape: each instruction is
// checked, then all are carried out unless one fails without `Partial`
// (cancels and persistence changes go through one by one, as the exchange
// does them).
template <typename Check, typename Apply>
json BetOperation(TState& state, const json& params, const char* operation, std::size_t limit, Check&& check,
                  Apply&& apply)
{
    // `check` returns an error code or "" and changes nothing; `apply` makes the change and
    // returns the instruction's report. Both run with the lock held, so neither may take it.
    const json* marketIdValue = Find(params, "marketId");
    if (!marketIdValue)
        BadInput("marketId is required");
    const std::string marketId = TextOf(*marketIdValue, "marketId");
    const json& instructions = RequiredInstructions(params, limit);
    for (const json& instruction : instructions) {
        if (!instruction.is_object())
            BadInput("an instruction is not an object");
        // Called only for its exception here: a missing bet id refuses the call before any bet has
        // been changed.
        RequiredBetId(instruction);
    }

    std::lock_guard<std::mutex> lock(state.Lock);
    state.SettleDeferred(false);
    const auto rejection = state.TakeRejection(operation, marketId);
    TDoubleMarket* market = state.FindMarket(marketId);
    if (!market)
        return {{"status", "FAILURE"}, {"errorCode", "INVALID_MARKET_ID"}, {"marketId", marketId},
                {"instructionReports", json::array()}};
    if (market->Status != "OPEN")
        return MarketNotOpenReport(marketId, market->Status, instructions);
    std::vector<TReport> reports;
    for (size_t i = 0; i < instructions.size(); ++i) {
        const json& instruction = instructions[i];
        TDoubleOrder* order = nullptr;
        // Each instruction is finished before the next is checked. A bet cancelled in full by the
        // first is therefore BET_TAKEN_OR_LAPSED for a second instruction that names it.
        std::string code = BetObjection(state, marketId, RequiredBetId(instruction), order);
        if (code.empty())
            code = check(*market, *order, instruction);
        // The scripted code comes last and so replaces whatever the checks above have found.
        if (Hits(rejection, i))
            code = rejection->ErrorCode;
        if (!code.empty()) {
            reports.push_back({{{"status", "FAILURE"}, {"errorCode", code}, {"instruction", instruction}}, true});
            continue;
        }
        reports.push_back({apply(*market, *order, instruction), false});
    }
    // Never an atomic failure: successes stand beside failures, and FAILURE is given only when all
    // the instructions failed.
    return ExecutionReport(marketId, reports, false, rejection ? rejection->ReportErrorCode : "BET_ACTION_ERROR");
}

json CancelOrders(TState& state, const json& params)
{
    // A copy, because the list of bets may have to be filled in for BetOperation.
    json effective = params;
    // Cancelling the whole market names no bets and knows no limit.
    std::size_t limit = MaxChangeInstructions;
    if (const json* instructions = Find(params, "instructions"); !instructions || instructions->empty()) {
        // The list built below may exceed the usual 60, so the limit must not apply to it.
        limit = std::numeric_limits<std::size_t>::max();
        // No instructions: every executable bet of the market.
        const json* marketId = Find(params, "marketId");
        if (!marketId)
            BadInput("marketId is required");
        // Held in this block alone. BetOperation takes the same mutex, so still holding it there
        // would deadlock. A bet that gets fully matched between the two locks is simply reported
        // as BET_TAKEN_OR_LAPSED.
        std::lock_guard<std::mutex> lock(state.Lock);
        json all = json::array();
        for (const auto& order : state.Orders)
            if (order.MarketId == TextOf(*marketId, "marketId") && order.Executable())
                all.push_back({{"betId", order.BetId}});
        effective["instructions"] = all;
    }
    return BetOperation(
        state, effective, "cancelOrders", limit,
        [](TDoubleMarket&, TDoubleOrder&, const json& instruction) -> std::string {
            // A negative reduction fails this one instruction. An absent one, or 0, is fine and
            // means the whole remainder.
            if (const json* reduction = Find(instruction, "sizeReduction"))
                if (NumberOf(*reduction, "sizeReduction") < 0)
                    return "INVALID_BET_SIZE";
            return {};
        },
        [&](TDoubleMarket& market, TDoubleOrder& order, const json& instruction) {
            double reduction = 0;
            if (const json* value = Find(instruction, "sizeReduction"))
                reduction = NumberOf(*value, "sizeReduction");
            const double cancelled = state.CancelRemainder(market, order, reduction);
            return json{{"status", "SUCCESS"},
                        {"instruction", instruction},
                        {"sizeCancelled", cancelled},
                        {"cancelledDate", state.NowIso()}};
        });
}

json UpdateOrders(TState& state, const json& params)
{
    return BetOperation(
        state, params, "updateOrders", MaxChangeInstructions,
        [](TDoubleMarket& market, TDoubleOrder& order, const json& instruction) -> std::string {
            const json* value = Find(instruction, "newPersistenceType");
            if (!value)
                BadInput("newPersistenceType is required");
            const std::string persistence = TextOf(*value, "newPersistenceType");
            // On-close orders have a fixed persistence, so only LIMIT orders can be changed.
            if (order.OrderType != "LIMIT")
                return "INVALID_PERSISTENCE_TYPE";
            // An unknown word is malformed input and throws, while a known type this market
            // doesn't offer gives an error code for that instruction alone.
            if (persistence != "LAPSE" && persistence != "PERSIST" && persistence != "MARKET_ON_CLOSE")
                BadInput("unknown persistence " + persistence);
            if ((persistence == "PERSIST" && !market.PersistenceEnabled)
                || (persistence == "MARKET_ON_CLOSE" && !market.BspMarket))
                return "INVALID_PERSISTENCE_TYPE";
            return {};
        },
        [&](TDoubleMarket& market, TDoubleOrder& order, const json& instruction) {
            // Can be read directly, as the check before it has made sure that the key is there and
            // holds a string.
            order.PersistenceType = instruction["newPersistenceType"].get<std::string>();
            ++market.Version;
            return json{{"status", "SUCCESS"}, {"instruction", instruction}};
        });
}

json ReplaceOrders(TState& state, const json& params)
{
    // A replacement is a cancel followed by a new bet. A bet of 10 at 3.0 with 4 matched, moved to
    // 3.2, keeps its 4 and gets 6 cancelled, and a new bet of 6 is placed at 3.2 under its own id.
    const json* marketIdValue = Find(params, "marketId");
    if (!marketIdValue)
        BadInput("marketId is required");
    const std::string marketId = TextOf(*marketIdValue, "marketId");
    const json& instructions = RequiredInstructions(params, MaxChangeInstructions);
    for (const json& instruction : instructions) {
        if (!instruction.is_object() || !Find(instruction, "newPrice"))
            BadInput("betId and newPrice are required");
        RequiredBetId(instruction);
        // The result is thrown away: reading the price here makes a bad one refuse the call before
        // any bet is cancelled.
        NumberOf(instruction["newPrice"], "newPrice");
    }

    std::lock_guard<std::mutex> lock(state.Lock);
    state.SettleDeferred(false);
    const auto rejection = state.TakeRejection("replaceOrders", marketId);
    TDoubleMarket* market = state.FindMarket(marketId);
    if (!market)
        return {{"status", "FAILURE"}, {"errorCode", "INVALID_MARKET_ID"}, {"marketId", marketId},
                {"instructionReports", json::array()}};
    if (market->Status != "OPEN")
        return MarketNotOpenReport(marketId, market->Status, instructions);
    std::vector<TReport> reports;
    bool anyCancelled = false;
    for (size_t i = 0; i < instructions.size(); ++i) {
        const json& instruction = instructions[i];
        const std::string betId = RequiredBetId(instruction);
        const double newPrice = NumberOf(instruction["newPrice"], "newPrice");
        TDoubleOrder* order = nullptr;
        std::string code = BetObjection(state, marketId, betId, order);
        if (code.empty() && order->OrderType != "LIMIT")
            code = "INVALID_ORDER_TYPE";
        if (Hits(rejection, i))
            code = rejection->ErrorCode;
        if (!code.empty()) {
            reports.push_back({{{"status", "FAILURE"},
                                {"errorCode", code},
                                {"cancelInstructionReport",
                                 {{"status", "FAILURE"}, {"errorCode", code}, {"instruction", {{"betId", betId}}}}}},
                               true});
            continue;
        }
        // The cancel part.
        const double cancelled = state.CancelRemainder(*market, *order, 0);
        anyCancelled = true;
        json cancelReport = {{"status", "SUCCESS"},
                             {"instruction", {{"betId", betId}}},
                             {"sizeCancelled", cancelled},
                             {"cancelledDate", state.NowIso()}};
        // The place part: the cancelled stake at the new price.
        TDoubleOrder replacement;
        replacement.MarketId = marketId;
        // What the new bet needs is copied from the old one now, because placing it adds to Orders
        // and may leave `order` dangling.
        replacement.SelectionId = order->SelectionId;
        replacement.Handicap = order->Handicap;
        replacement.Side = order->Side;
        replacement.PersistenceType = order->PersistenceType;
        replacement.Price = newPrice;
        replacement.ReplacedBetId = betId;
        // The new stake is what was actually cancelled, and it has to meet the minimum again. With
        // a minimum of 1, a remainder of 0.5 gives INVALID_BET_SIZE after the old bet is already
        // cancelled.
        replacement.Size = cancelled;
        replacement.SizeRemaining = cancelled;
        const json echo = {{"selectionId", replacement.SelectionId},
                           {"handicap", replacement.Handicap},
                           {"limitOrder",
                            {{"size", replacement.Size}, {"price", newPrice},
                             {"persistenceType", replacement.PersistenceType}}},
                           {"orderType", "LIMIT"},
                           {"side", replacement.Side}};
        // A rejection for the place part is tested here because Hits passes over it above. The
        // cancel has gone through by then, so a test can bring about a bet that is cancelled but
        // not replaced.
        std::string placeCode = rejection && rejection->PlacePartOnly
                && (rejection->Instruction < 0 || static_cast<size_t>(rejection->Instruction) == i)
            ? rejection->ErrorCode
            : PlaceObjection(state, *market, replacement);
        if (!placeCode.empty()) {
            reports.push_back({{{"status", "FAILURE"},
                                {"errorCode", placeCode},
                                {"cancelInstructionReport", cancelReport},
                                {"placeInstructionReport",
                                 {{"status", "FAILURE"}, {"errorCode", placeCode}, {"instruction", echo}}}},
                               true});
            continue;
        }
        reports.push_back({{{"status", "SUCCESS"},
                            {"cancelInstructionReport", cancelReport},
                            {"placeInstructionReport", PlaceReportOf(state, *market, replacement, echo)}},
                           false});
    }
    json report = ExecutionReport(marketId, reports, false,
                                  rejection ? rejection->ReportErrorCode : "BET_ACTION_ERROR");
    // Cancelled bets stay cancelled whatever became of their replacements.
    if (anyCancelled && report["status"] == "FAILURE") {
        // ExecutionReport answers FAILURE when every instruction failed, but it can't know that a
        // cancel inside one of them took effect. The report code goes as well, since it belongs to
        // FAILURE only.
        report["status"] = "PROCESSED_WITH_ERRORS";
        report.erase("errorCode");
    }
    return report;
}

// ---- navigation lists ----

template <typename Key, typename Item>
json CountedList(TState& state, const json& params, Key&& key, Item&& item)
{
    // Groups the markets that pass the filter by `key` and lets `item` write one entry per group,
    // from its first market and the number of markets. Closed markets and those with an empty key
    // are not counted.
    const json& filter = RequiredFilter(params);
    std::lock_guard<std::mutex> lock(state.Lock);
    // Holds the keys in the order they were first met, since the map sorts by key. Markets with
    // the keys E2, E1, E2 give E2 with a count of 2, then E1 with 1.
    std::vector<std::string> order;
    std::map<std::string, std::pair<const TDoubleMarket*, int>> counts;
    for (const auto& market : state.Markets) {
        if (market.Status == "CLOSED" || !MatchesFilter(market, filter, &state))
            continue;
        const std::string k = key(market);
        if (k.empty())
            continue;
        // try_emplace leaves an existing entry alone, so the pointer stays with the group's first
        // market. The pointers hold because the lock keeps Markets from changing until the list is
        // built.
        auto [it, added] = counts.try_emplace(k, &market, 0);
        if (added)
            order.push_back(k);
        ++it->second.second;
    }
    json list = json::array();
    for (const auto& k : order)
        list.push_back(item(*counts[k].first, counts[k].second));
    return list;
}

} // namespace

TDoubleBetting::TDoubleBetting()
    : FState(std::make_shared<TState>())
{
}

TDoubleBetting::~TDoubleBetting() = default;

// Each handler holds its own share of the state, so it goes on working for as long as the exchange
// keeps it, even after this object is gone.
void TDoubleBetting::Install(TExchangeDouble& exchange)
{
    // A local copy for the lambdas to capture. Using FState inside them would capture `this`
    // instead and tie them to the life of this object.
    const std::shared_ptr<TState> state = FState;
    const auto betting = TDoubleEndpoint::Betting;

    exchange.SetOperation(betting, "listMarketCatalogue", [state](const json& params, const TDoubleContext&) {
        const json& filter = RequiredFilter(params);
        const json* maxResults = Find(params, "maxResults");
        if (!maxResults)
            BadInput("maxResults is required");
        const long long limit = IdOf(*maxResults, "maxResults");
        if (limit < 1 || limit > 1000)
            BadInput("maxResults must be from 1 to 1000");
        static const std::set<std::string> known = {"COMPETITION",         "EVENT",
                                                    "EVENT_TYPE",          "MARKET_START_TIME",
                                                    "MARKET_DESCRIPTION",  "RUNNER_DESCRIPTION",
                                                    "RUNNER_METADATA"};
        const auto projection = TextSet(params, "marketProjection");
        for (const auto& item : projection)
            if (!known.count(item))
                BadInput("unknown market projection " + item);
        const json* sort = Find(params, "sort");
        // Any other value of sort is accepted and leaves the markets in the order they were added.
        const bool firstToStart = sort && TextOf(*sort, "sort") == "FIRST_TO_START";
        std::lock_guard<std::mutex> lock(state->Lock);
        std::vector<const TDoubleMarket*> found;
        for (const auto& market : state->Markets)
            if (market.Status != "CLOSED" && MatchesFilter(market, filter, state.get()))
                found.push_back(&market);
        // Sorted before the limit is applied, so the earliest markets are the ones kept. Equal
        // start times stay in the order of adding, and an unreadable one counts as 0, the start of
        // 1970.
        if (firstToStart)
            std::stable_sort(found.begin(), found.end(), [](const TDoubleMarket* a, const TDoubleMarket* b) {
                return IsoToMs(a->MarketStartTime).value_or(0) < IsoToMs(b->MarketStartTime).value_or(0);
            });
        json result = json::array();
        for (const TDoubleMarket* market : found)
            if (static_cast<long long>(result.size()) < limit)
                result.push_back(CatalogueJson(*market, projection));
        return result;
    });

    exchange.SetOperation(betting, "listMarketBook", [state](const json& params, const TDoubleContext&) {
        // Being a set, a market id named twice is answered once. Books come in the order the
        // markets were added, and unknown ids are left out without an error.
        const auto marketIds = TextSet(params, "marketIds");
        if (marketIds.empty())
            BadInput("marketIds is required");
        const TBookProjection projection(params);
        std::lock_guard<std::mutex> lock(state->Lock);
        // Lets a timed-out bet show up in the book once its delay has passed.
        state->SettleDeferred(false);
        json result = json::array();
        for (const auto& market : state->Markets)
            if (marketIds.count(market.MarketId))
                result.push_back(MarketBookJson(*state, market, projection));
        return result;
    });

    exchange.SetOperation(betting, "listRunnerBook", [state](const json& params, const TDoubleContext&) {
        const json* marketId = Find(params, "marketId");
        const json* selectionId = Find(params, "selectionId");
        if (!marketId || !selectionId)
            BadInput("marketId and selectionId are required");
        const long long selection = IdOf(*selectionId, "selectionId");
        // Stays empty when the call gives no handicap, and then every line of the selection is
        // listed. A default of 0 would hide the other lines.
        std::optional<double> handicap;
        if (const json* value = Find(params, "handicap"))
            handicap = NumberOf(*value, "handicap");
        const TBookProjection projection(params);
        std::lock_guard<std::mutex> lock(state->Lock);
        json result = json::array();
        // An unknown market gives an empty list, not an error.
        if (const TDoubleMarket* market = state->FindMarket(TextOf(*marketId, "marketId")))
            result.push_back(MarketBookJson(*state, *market, projection, std::make_pair(selection, handicap)));
        return result;
    });

    // The listings from here to listMarketTypes differ only in the key they group by and the entry
    // they write. CountedList checks the filter and takes the lock, so these lambdas must not.
    exchange.SetOperation(betting, "listEventTypes", [state](const json& params, const TDoubleContext&) {
        return CountedList(
            *state, params, [](const TDoubleMarket& m) { return m.EventTypeId; },
            [](const TDoubleMarket& m, int count) {
                return json{{"eventType", {{"id", m.EventTypeId}, {"name", m.EventTypeName}}}, {"marketCount", count}};
            });
    });
    exchange.SetOperation(betting, "listEvents", [state](const json& params, const TDoubleContext&) {
        return CountedList(
            *state, params, [](const TDoubleMarket& m) { return m.EventId; },
            [](const TDoubleMarket& m, int count) { return json{{"event", EventJson(m)}, {"marketCount", count}}; });
    });
    exchange.SetOperation(betting, "listCompetitions", [state](const json& params, const TDoubleContext&) {
        return CountedList(
            *state, params, [](const TDoubleMarket& m) { return m.CompetitionId; },
            [](const TDoubleMarket& m, int count) {
                return json{{"competition", {{"id", m.CompetitionId}, {"name", m.CompetitionName}}},
                            {"marketCount", count},
                            {"competitionRegion", m.CompetitionRegion}};
            });
    });
    exchange.SetOperation(betting, "listCountries", [state](const json& params, const TDoubleContext&) {
        return CountedList(
            *state, params, [](const TDoubleMarket& m) { return m.CountryCode; },
            [](const TDoubleMarket& m, int count) { return json{{"countryCode", m.CountryCode}, {"marketCount", count}}; });
    });
    exchange.SetOperation(betting, "listMarketTypes", [state](const json& params, const TDoubleContext&) {
        return CountedList(
            *state, params, [](const TDoubleMarket& m) { return m.MarketType; },
            [](const TDoubleMarket& m, int count) { return json{{"marketType", m.MarketType}, {"marketCount", count}}; });
    });

    // The four order operations lock inside their functions, after reading the parameters, so the
    // handlers just pass the call on.
    exchange.SetOperation(betting, "placeOrders",
                          [state](const json& params, const TDoubleContext&) { return PlaceOrders(*state, params); });
    exchange.SetOperation(betting, "cancelOrders",
                          [state](const json& params, const TDoubleContext&) { return CancelOrders(*state, params); });
    exchange.SetOperation(betting, "updateOrders",
                          [state](const json& params, const TDoubleContext&) { return UpdateOrders(*state, params); });
    exchange.SetOperation(betting, "replaceOrders",
                          [state](const json& params, const TDoubleContext&) { return ReplaceOrders(*state, params); });
}

// A market with a known id is replaced as a whole, ladders and version included, while orders
// placed on it stay in the state.
void TDoubleBetting::AddMarket(const TDoubleMarket& market)
{
    std::lock_guard<std::mutex> lock(FState->Lock);
    if (TDoubleMarket* existing = FState->FindMarket(market.MarketId))
        *existing = market;
    else
        FState->Markets.push_back(market);
}

// `change` runs with the lock held, so it must not call back into this object. The version goes up
// afterwards, on top of whatever `change` has set; if it throws, the version isn't raised.
void TDoubleBetting::UpdateMarket(const std::string& marketId, const std::function<void(TDoubleMarket&)>& change)
{
    std::lock_guard<std::mutex> lock(FState->Lock);
    TDoubleMarket* market = FState->FindMarket(marketId);
    if (!market)
        throw std::invalid_argument("no market " + marketId);
    change(*market);
    ++market->Version;
}

// Returns a copy, so the caller can read it without the lock, and later changes don't show in it.
TDoubleMarket TDoubleBetting::Market(const std::string& marketId) const
{
    std::lock_guard<std::mutex> lock(FState->Lock);
    const TDoubleMarket* market = FState->FindMarket(marketId);
    if (!market)
        throw std::invalid_argument("no market " + marketId);
    return *market;
}

// Applies to orders checked from now on, including timed-out placements that are still waiting;
// bets already placed are not looked at again.
void TDoubleBetting::SetMinimumStake(double stake)
{
    std::lock_guard<std::mutex> lock(FState->Lock);
    FState->MinimumStake = stake;
}

void TDoubleBetting::SetMinimumBspLiability(double liability)
{
    std::lock_guard<std::mutex> lock(FState->Lock);
    FState->MinimumBspLiability = liability;
}

// The text goes into answers as given. It should have a form IsoToMs can read, because match dates
// taken from it are compared with matchedSince. An empty text brings back the system clock.
void TDoubleBetting::SetNow(const std::string& isoUtc)
{
    std::lock_guard<std::mutex> lock(FState->Lock);
    FState->Now = isoUtc;
}

// Puts a ready-made bet into the state, past the checks of PlaceObjection and without matching it
// against the offers. An order for an unknown market is stored all the same.
std::string TDoubleBetting::AddOrder(TDoubleOrder order)
{
    std::lock_guard<std::mutex> lock(FState->Lock);
    if (order.BetId.empty())
        order.BetId = std::to_string(FState->NextBetId++);
    if (order.PlacedDate.empty())
        order.PlacedDate = FState->NowIso();
    // Saves the caller from setting SizeRemaining for a fresh bet. Once a remaining or matched
    // size is given, the numbers are kept as they are.
    if (order.OrderType == "LIMIT" && order.SizeRemaining <= 0 && order.SizeMatched <= 0)
        order.SizeRemaining = order.Size;
    if (TDoubleMarket* market = FState->FindMarket(order.MarketId)) {
        if (TDoubleRunner* runner = TState::FindRunner(*market, order.SelectionId, order.Handicap);
            runner && order.OrderType == "LIMIT" && order.SizeRemaining > 0)
            AddLevel(TState::OfferLevels(*runner, order.Side), order.Price, order.SizeRemaining, order.Side != "BACK");
        ++market->Version;
    }
    FState->Orders.push_back(order);
    return order.BetId;
}

// An unknown id gives a default order instead of an exception, so check the BetId of the result.
TDoubleOrder TDoubleBetting::Order(const std::string& betId) const
{
    std::lock_guard<std::mutex> lock(FState->Lock);
    const TDoubleOrder* order = FState->FindOrder(betId);
    return order ? *order : TDoubleOrder{};
}

std::vector<TDoubleOrder> TDoubleBetting::Orders(const std::string& marketId) const
{
    std::lock_guard<std::mutex> lock(FState->Lock);
    std::vector<TDoubleOrder> orders;
    for (const auto& order : FState->Orders)
        if (order.MarketId == marketId)
            orders.push_back(order);
    return orders;
}

// Matches a bet from outside, as if another customer had taken it, and returns the new match id. A
// price of 0 or below means the bet's own price.
std::string TDoubleBetting::MatchOrder(const std::string& betId, double size, double price,
                                       const std::string& matchDate)
{
    std::lock_guard<std::mutex> lock(FState->Lock);
    TDoubleOrder* order = FState->FindOrder(betId);
    if (!order)
        throw std::invalid_argument("no bet " + betId);
    TDoubleMarket* market = FState->FindMarket(order->MarketId);
    // With no market there is no runner either, so the one test below also covers the use of
    // *market further down.
    TDoubleRunner* runner = market ? TState::FindRunner(*market, order->SelectionId, order->Handicap) : nullptr;
    if (!runner)
        throw std::invalid_argument("the bet's runner is gone");
    if (order->OrderType == "LIMIT") {
        // Capped at what is open: asking for 10 with 6 remaining matches 6. The same size leaves
        // the ladder, so that no one else can be matched against it. On-close orders have neither
        // a remainder nor a ladder entry, and their size is taken as given.
        size = std::min(size, order->SizeRemaining);
        TakeFromLevel(TState::OfferLevels(*runner, order->Side), order->Price, size);
    }
    FState->AddMatch(*market, *runner, *order, price > 0 ? price : order->Price, size, matchDate);
    return order->Matches.back().MatchId;
}

// Only SizeVoided grows; the matches, the matched size and the average price stay as they were.
// Ids that are not among this bet's matches are ignored, and one listed twice in a call counts
// once.
void TDoubleBetting::VoidMatches(const std::string& betId, const std::vector<std::string>& matchIds)
{
    std::lock_guard<std::mutex> lock(FState->Lock);
    TDoubleOrder* order = FState->FindOrder(betId);
    if (!order)
        throw std::invalid_argument("no bet " + betId);
    for (const auto& match : order->Matches)
        if (std::find(matchIds.begin(), matchIds.end(), match.MatchId) != matchIds.end())
            order->SizeVoided += match.Size;
    if (TDoubleMarket* market = FState->FindMarket(order->MarketId))
        ++market->Version;
}

// Rejections queue up per operation, so two calls here prepare two later ones. The names looked up
// are placeOrders, cancelOrders, updateOrders and replaceOrders; one stored under another name is
// never taken.
void TDoubleBetting::RejectNext(const std::string& operation, const TDoubleRejection& rejection)
{
    std::lock_guard<std::mutex> lock(FState->Lock);
    FState->Rejections[operation].push_back(rejection);
}

// Carries out all waiting placements whatever their delay, so a test doesn't have to sleep until
// they are due.
void TDoubleBetting::SettleTimedOut()
{
    std::lock_guard<std::mutex> lock(FState->Lock);
    FState->SettleDeferred(true);
}

// Takes the result out of a recorded answer: {"id":1,"result":[2]} gives "[2]". The text is
// written anew, so spacing is lost and object keys come out sorted. Text that is not JSON throws
// the parser's own exception.
std::string RecordedResult(const std::string& envelope)
{
    const json parsed = json::parse(envelope);
    if (!parsed.is_object() || !parsed.contains("result"))
        throw std::invalid_argument("not a recorded exchange answer");
    return parsed["result"].dump();
}
