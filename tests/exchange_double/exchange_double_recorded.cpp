/*
 * Turns recorded markets (a catalogue JSON and a file of stream lines) into markets of the
 * exchange double, and replays their price changes. Loading reads the catalogue, plays the stream
 * up to the off and moves the times so that the market starts soon. The replay loads all pairs
 * below a folder, installs them into betting, navigation menu and stream image, and then a thread
 * applies one change per market each period. Load comes first, then Install, then Start, because
 * the thread uses the pointers and the changes the earlier calls leave behind.
 */
#include "exchange_double_recorded.h"

#include "exchange_double.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <sstream>

namespace {

using nlohmann::json;
using TClock = std::chrono::system_clock;

// Reads the text up to the seconds and ignores the rest, so "2024-05-01T13:30:00.000Z" loses its
// fraction. timegm takes the fields as UTC whatever the machine's time zone. On failure `value` is
// left as it was.
bool ParseIso(const std::string& text, TClock::time_point& value)
{
    std::tm tm {};
    std::istringstream in(text);
    in >> std::get_time(&tm, "%Y-%m-%dT%H:%M:%S");
    if (in.fail())
        return false;
    value = TClock::from_time_t(timegm(&tm));
    return true;
}

// The counterpart of ParseIso, also in UTC. Times are kept to whole seconds, so the milliseconds
// are written as a fixed ".000".
std::string FormatIso(TClock::time_point value)
{
    const std::time_t t = TClock::to_time_t(value);
    std::tm tm {};
    gmtime_r(&t, &tm);
    std::ostringstream out;
    out << std::put_time(&tm, "%Y-%m-%dT%H:%M:%S") << ".000Z";
    return out.str();
}

// A recorded time moved by `shift`; an empty or unreadable one is kept.
std::string Shifted(const std::string& text, TClock::duration shift)
{
    TClock::time_point value;
    return ParseIso(text, value) ? FormatIso(value + std::chrono::duration_cast<TClock::duration>(shift)) : text;
}

bool ReadJson(const std::string& file, json& value, std::string& error)
{
    std::ifstream in(file);
    if (!in) {
        error = "cannot open " + file;
        return false;
    }
    // With exceptions switched off, a syntax error yields a discarded value, which is turned into
    // an error text here.
    value = json::parse(in, nullptr, false);
    if (value.is_discarded()) {
        error = "not JSON: " + file;
        return false;
    }
    return true;
}

// A runner's book as the stream left it.
struct TBook {
    // Size by price. The map's ascending order is what lets Levels produce either ladder direction
    // by at most one reversal.
    std::map<double, double> Back, Lay, Traded;
    double Ltp = 0;
    double Tv = 0;
    double Spn = 0, Spf = 0;
    std::string Status = "ACTIVE";
};

// Merges [price, size] pairs into a ladder. An image replaces the ladder, while a delta touches
// just the prices it names. A size is the new total at its price, not an increment: {2.0: 10} with
// the pairs [2.0, 0] and [2.2, 5] becomes {2.2: 5}.
void ApplyLevels(std::map<double, double>& levels, const json& pairs, bool image)
{
    if (image)
        levels.clear();
    for (const json& pair : pairs) {
        if (!pair.is_array() || pair.size() < 2)
            continue;
        const double price = pair[0].get<double>();
        const double size = pair[1].get<double>();
        if (size <= 0)
            levels.erase(price);
        else
            levels[price] = size;
    }
}

// Lists a ladder best price first: the highest for backs, the lowest for lays. {2.0: 10, 2.2: 5}
// starts with 2.2 when `highFirst` is set and with 2.0 otherwise.
std::vector<TDoublePriceSize> Levels(const std::map<double, double>& levels, bool highFirst)
{
    std::vector<TDoublePriceSize> result;
    for (const auto& [price, size] : levels)
        result.push_back({price, size});
    if (highFirst)
        std::reverse(result.begin(), result.end());
    return result;
}

// What moves a recorded market's times so that it starts `startsIn` after
// `now` (whole minutes).
bool StartShift(const std::string& recordedStart, TClock::time_point now, std::chrono::minutes startsIn,
                TClock::duration& shift)
{
    TClock::time_point start;
    if (!ParseIso(recordedStart, start))
        return false;
    // With now at 12:00:40 and 30 minutes to go, 12:30:40 is floored to 12:30:00; a start recorded
    // at 10:15:00 that day then gives a shift of 2 h 15 min. The result depends on the arguments
    // alone, so a second call with the same ones gives the same shift.
    shift = std::chrono::floor<std::chrono::minutes>(now + startsIn) - start;
    return true;
}

// A recorded stream line's market, or the end of the market's open life:
// false once it went in play or stopped being open.
bool IsBeforeTheOff(const json& change)
{
    // A change without a definition carries no state of the market and so cannot end its open
    // life.
    if (!change.contains("marketDefinition"))
        return true;
    const json& definition = change["marketDefinition"];
    // A missing status counts as open and a missing flag as not in play. A suspension ends the
    // usable recording too, even if the market would have opened again.
    return definition.value("status", "OPEN") == "OPEN" && !definition.value("inPlay", false);
}

// Sets one level of a ladder kept best first (`highFirst` for the backs);
// a size of nothing removes it.
void SetLevel(std::vector<TDoublePriceSize>& levels, double price, double size, bool highFirst)
{
    // Finds the first level at or beyond the price in ladder order, which is either the level
    // itself or the place to insert it. In backs of 3.0, 2.8, 2.6 a price of 2.7 stops at 2.6 and
    // goes in before it. The tolerance keeps rounding differences from making two levels of one
    // price.
    auto it = std::find_if(levels.begin(), levels.end(), [&](const TDoublePriceSize& level) {
        return highFirst ? level.Price <= price + 1e-9 : level.Price >= price - 1e-9;
    });
    const bool found = it != levels.end() && std::fabs(it->Price - price) < 1e-9;
    // Removing a price that is not in the ladder does nothing.
    if (size <= 0) {
        if (found)
            levels.erase(it);
    } else if (found) {
        it->Size = size;
    } else {
        levels.insert(it, {price, size});
    }
}

// Reads the leading digits; a text that does not start with a number gives 0.
long long NumberId(const std::string& id)
{
    return std::strtoll(id.c_str(), nullptr, 10);
}

} // namespace

// Builds the market in a local and moves it into `market` as the last step, so a false return
// leaves the caller's market unchanged and `error` set. The runners' books are first gathered by
// selection id from the stream and then copied onto the catalogue's runners.
bool LoadRecordedMarket(const std::string& catalogueFile, const std::string& streamFile,
                        TClock::time_point now, std::chrono::minutes startsIn, TDoubleMarket& market,
                        std::string& error)
{
    json catalogue;
    if (!ReadJson(catalogueFile, catalogue, error))
        return false;
    std::ifstream stream(streamFile);
    if (!stream) {
        error = "cannot open " + streamFile;
        return false;
    }
    TDoubleMarket result;
    // The defaults here and below stand in for absent keys only; a key that is present with
    // another type makes value() throw.
    result.MarketId = catalogue.value("marketId", "");
    result.MarketName = catalogue.value("marketName", "");
    result.MarketStartTime = catalogue.value("marketStartTime", "");
    result.TotalMatched = catalogue.value("totalMatched", 0.0);
    const json description = catalogue.value("description", json::object());
    result.PersistenceEnabled = description.value("persistenceEnabled", false);
    result.BspMarket = description.value("bspMarket", false);
    // Without times of their own, the market and suspend times follow the start time and are later
    // moved with it.
    result.MarketTime = description.value("marketTime", result.MarketStartTime);
    result.SuspendTime = description.value("suspendTime", result.MarketStartTime);
    result.BettingType = description.value("bettingType", "ODDS");
    result.TurnInPlayEnabled = description.value("turnInPlayEnabled", false);
    result.MarketType = description.value("marketType", "WIN");
    result.Regulator = description.value("regulator", "");
    result.MarketBaseRate = description.value("marketBaseRate", 5.0);
    result.DiscountAllowed = description.value("discountAllowed", false);
    result.Wallet = description.value("wallet", "UK wallet");
    result.Rules = description.value("rules", "");
    result.RulesHasDate = description.value("rulesHasDate", false);
    const json event = catalogue.value("event", json::object());
    result.EventId = event.value("id", "");
    result.EventName = event.value("name", "");
    result.CountryCode = event.value("countryCode", "");
    result.Timezone = event.value("timezone", "Europe/London");
    result.Venue = event.value("venue", "");
    result.OpenDate = event.value("openDate", "");
    const json eventType = catalogue.value("eventType", json::object());
    result.EventTypeId = eventType.value("id", "");
    result.EventTypeName = eventType.value("name", "");
    // Nothing is read for the competition, so its fields are empty whatever a new TDoubleMarket
    // holds.
    result.CompetitionId.clear();
    result.CompetitionName.clear();
    result.CompetitionRegion.clear();
    for (const json& runner : catalogue.value("runners", json::array())) {
        TDoubleRunner made;
        made.SelectionId = runner.value("selectionId", 0LL);
        made.Handicap = runner.value("handicap", 0.0);
        made.Name = runner.value("runnerName", "");
        made.SortPriority = runner.value("sortPriority", 1);
        // A named copy, because items() refers to the object for the whole loop and would outlive
        // a temporary.
        const json metadata = runner.value("metadata", json::object());
        for (const auto& [key, value] : metadata.items()) {
            if (value.is_string())
                made.Metadata[key] = value.get<std::string>();
        }
        result.Runners.push_back(made);
    }

    // The stream up to the last change while the market was open.
    std::map<long long, TBook> books;
    std::string line;
    while (std::getline(stream, line)) {
        const json message = json::parse(line, nullptr, false);
        // Lines that do not parse and messages of other kinds carry no market changes.
        if (message.is_discarded() || message.value("op", "") != "mcm")
            continue;
        for (const json& change : message.value("mc", json::array())) {
            if (change.value("id", "") != result.MarketId)
                continue;
            // Leaves both loops at once. The change that closes the market is not applied, so the
            // books keep the state just before it.
            if (!IsBeforeTheOff(change))
                goto done;
            if (change.contains("marketDefinition")) {
                const json& definition = change["marketDefinition"];
                // Definitions repeat through the stream, and a later one without the number keeps
                // the value known so far.
                result.NumberOfWinners = definition.value("numberOfWinners", result.NumberOfWinners);
                result.BetDelay = definition.value("betDelay", 0);
                // Indexing creates the book, so a runner that never gets a price still takes its
                // status over.
                for (const json& runner : definition.value("runners", json::array()))
                    books[runner.value("id", 0LL)].Status = runner.value("status", "ACTIVE");
            }
            // The flag belongs to the whole change, but ApplyLevels clears just the ladders that a
            // runner's entry names.
            const bool image = change.value("img", false);
            for (const json& rc : change.value("rc", json::array())) {
                TBook& book = books[rc.value("id", 0LL)];
                if (rc.contains("atb"))
                    ApplyLevels(book.Back, rc["atb"], image);
                if (rc.contains("atl"))
                    ApplyLevels(book.Lay, rc["atl"], image);
                if (rc.contains("trd"))
                    ApplyLevels(book.Traded, rc["trd"], image);
                // Passing the current value as the default keeps it when a delta leaves the field
                // out.
                book.Ltp = rc.value("ltp", book.Ltp);
                book.Tv = rc.value("tv", book.Tv);
                book.Spn = rc.value("spn", book.Spn);
                book.Spf = rc.value("spf", book.Spf);
            }
        }
    }
done:
    for (TDoubleRunner& runner : result.Runners) {
        // A catalogue runner the stream never named keeps its initial values, and a book without a
        // catalogue runner is dropped.
        const auto found = books.find(runner.SelectionId);
        if (found == books.end())
            continue;
        const TBook& book = found->second;
        runner.Status = book.Status;
        runner.LastPriceTraded = book.Ltp;
        runner.TotalMatched = book.Tv;
        runner.AvailableToBack = Levels(book.Back, true);
        runner.AvailableToLay = Levels(book.Lay, false);
        runner.TradedVolume = Levels(book.Traded, false);
        runner.NearPrice = book.Spn;
        runner.FarPrice = book.Spf;
    }

    // Every time moves by one shift: the start lands `startsIn` after now.
    TClock::duration shift {};
    // The start time is the anchor of the shift, so a market without a readable one cannot be
    // loaded. Shifted merely keeps other times it cannot read.
    if (!StartShift(result.MarketStartTime, now, startsIn, shift)) {
        error = "no start time in " + catalogueFile;
        return false;
    }
    for (std::string* time : {&result.MarketStartTime, &result.MarketTime, &result.SuspendTime,
             &result.OpenDate})
        *time = Shifted(*time, shift);
    market = std::move(result);
    return true;
}

// Loads the win market and then the place market, both starting 30 minutes after `now`. The stream
// file has the market id as its name, without an extension. If the second one fails, `markets`
// still holds the first.
bool LoadRecordedSheffieldMarkets(const std::string& fixturesDir, TClock::time_point now,
                                  std::vector<TDoubleMarket>& markets, std::string& error)
{
    const std::string folder = fixturesDir + "/flumine/tests/resources/";
    markets.clear();
    for (const char* id : {RecordedWinMarketId, RecordedPlaceMarketId}) {
        TDoubleMarket market;
        if (!LoadRecordedMarket(folder + "catalogues/" + id + ".json", folder + id, now,
                                std::chrono::minutes(30), market, error))
            return false;
        markets.push_back(std::move(market));
    }
    return true;
}

// Builds the menu in two passes: the first makes each node once and records its parent, the second
// nests the nodes from the bottom up. Needs start times in the full ISO form, as a loaded market
// has, because hours and minutes are cut out by position.
std::string RecordedNavigationMenu(const std::vector<TDoubleMarket>& markets)
{
    // As the exchange nests them: event type, country group, meeting, market;
    // the races beside them under the event type hold the same markets. Ids
    // are numbers but for markets and races, whose ids are texts.
    json root = {{"type", "GROUP"}, {"name", "ROOT"}, {"id", 0}, {"children", json::array()}};
    std::map<std::string, json> eventTypes, groups, events, races;
    // The maps sort by key, so these lists keep the order in which the nodes first appeared in
    // `markets`.
    std::vector<std::string> typeOrder, groupOrder, eventOrder, raceOrder;
    std::map<std::string, std::string> groupType, eventGroup, raceType;
    // The recordings give no id for a country group, so the groups are numbered from here.
    long long nextGroupId = 900001;
    for (const TDoubleMarket& market : markets) {
        if (!eventTypes.count(market.EventTypeId)) {
            eventTypes[market.EventTypeId] = {{"type", "EVENT_TYPE"}, {"name", market.EventTypeName},
                {"id", NumberId(market.EventTypeId)}, {"children", json::array()}};
            typeOrder.push_back(market.EventTypeId);
        }
        // The event type is part of the key, so one country under two event types makes two
        // groups.
        const std::string groupKey = market.EventTypeId + "/" + market.CountryCode;
        if (!groups.count(groupKey)) {
            groups[groupKey] = {{"type", "GROUP"}, {"name", market.CountryCode}, {"id", nextGroupId++},
                {"children", json::array()}};
            groupOrder.push_back(groupKey);
            groupType[groupKey] = market.EventTypeId;
        }
        const json node = {{"type", "MARKET"}, {"exchangeId", "1"}, {"id", market.MarketId},
            {"marketStartTime", market.MarketStartTime}, {"marketType", market.MarketType},
            {"numberOfWinners", std::to_string(market.NumberOfWinners)}, {"name", market.MarketName}};
        if (!events.count(market.EventId)) {
            events[market.EventId] = {{"type", "EVENT"}, {"name", market.EventName}, {"id", NumberId(market.EventId)},
                {"countryCode", market.CountryCode}, {"children", json::array()}};
            eventOrder.push_back(market.EventId);
            // An event hangs under the group of the first market that names it.
            eventGroup[market.EventId] = groupKey;
        }
        events[market.EventId]["children"].push_back(node);
        // Event id, dot, hours and minutes: event 29000001 with a start of
        // "2024-05-01T13:30:00.000Z" gives "29000001.1330". Markets of one event with the same
        // start, such as win and place, thus share a race.
        const std::string raceId = market.EventId + "." + market.MarketStartTime.substr(11, 2)
            + market.MarketStartTime.substr(14, 2);
        if (!races.count(raceId)) {
            races[raceId] = {{"type", "RACE"}, {"name", market.MarketStartTime.substr(11, 5)}, {"id", raceId},
                {"venue", market.Venue}, {"startTime", market.MarketStartTime},
                {"countryCode", market.CountryCode}, {"children", json::array()}};
            raceOrder.push_back(raceId);
            raceType[raceId] = market.EventTypeId;
        }
        races[raceId]["children"].push_back(node);
    }
    // push_back copies the node, so children must be complete before their parent is copied:
    // events go into groups first, then groups and races into event types, then event types into
    // the root.
    for (const std::string& eventId : eventOrder)
        groups[eventGroup[eventId]]["children"].push_back(events[eventId]);
    for (const std::string& groupKey : groupOrder)
        eventTypes[groupType[groupKey]]["children"].push_back(groups[groupKey]);
    for (const std::string& raceId : raceOrder)
        eventTypes[raceType[raceId]]["children"].push_back(races[raceId]);
    for (const std::string& typeId : typeOrder)
        root["children"].push_back(eventTypes[typeId]);
    return root.dump();
}

// ---- the replay ----------------------------------------------------------------------------------

struct TRecordedReplay::TReplayed {
    std::string MarketId;
    // The market's items of the recorded lines up to the off, times moved.
    std::vector<json> Changes;
    // Index of the change that the next Step applies.
    std::size_t Next = 0;
};

TRecordedReplay::TRecordedReplay() = default;

// Destroying a std::thread that is still joinable would terminate the process.
TRecordedReplay::~TRecordedReplay()
{
    Stop();
}

// Replaces what an earlier Load kept, so it must not run while the replay thread does. Collects
// the file pairs first, then loads each market and its list of changes. A pair that cannot be used
// is passed over, and the load fails only if none is left.
bool TRecordedReplay::Load(const std::string& fixturesDir, TClock::time_point now, std::chrono::minutes startsIn,
                           std::string& error)
{
    namespace fs = std::filesystem;
    FMarkets.clear();
    FReplayed.clear();
    std::vector<std::pair<fs::path, fs::path>> pairs;
    // The walk reports through this code instead of throwing; an error ends it, and the pairs
    // found until then are still used.
    std::error_code failed;
    for (fs::recursive_directory_iterator it(fixturesDir, fs::directory_options::skip_permission_denied, failed), end;
         !failed && it != end; it.increment(failed)) {
        const fs::path& file = it->path();
        if (file.extension() != ".json" || file.parent_path().filename() != "catalogues")
            continue;
        // The stream lies beside the catalogues folder: races/catalogues/1.23.json belongs to
        // races/1.23. stem() cuts just the last extension, so the dot inside the id survives.
        const fs::path stream = file.parent_path().parent_path() / file.stem();
        if (fs::is_regular_file(stream))
            pairs.emplace_back(file, stream);
    }
    // Directory order is unspecified; sorting gives the markets and the menu the same order on
    // each run.
    std::sort(pairs.begin(), pairs.end());
    std::string errors;
    for (const auto& [catalogue, streamFile] : pairs) {
        TDoubleMarket market;
        std::string why;
        if (!LoadRecordedMarket(catalogue.string(), streamFile.string(), now, startsIn, market, why)) {
            // The reasons are gathered here and reported only if no market could be loaded.
            errors += (errors.empty() ? "" : "; ") + why;
            continue;
        }
        // The recorded times of the market's lines, moved as the catalogue's.
        json recorded;
        TClock::duration shift {};
        // The catalogue is read again because the market's own start time has already been moved.
        // The same `now` and `startsIn` give the shift that was used there, so stream and
        // catalogue times agree.
        if (!ReadJson(catalogue.string(), recorded, why)
            || !StartShift(recorded.value("marketStartTime", ""), now, startsIn, shift))
            continue;
        auto replayed = std::make_unique<TReplayed>();
        replayed->MarketId = market.MarketId;
        std::ifstream in(streamFile);
        std::string line;
        bool open = true;
        while (open && std::getline(in, line)) {
            const json message = json::parse(line, nullptr, false);
            if (message.is_discarded() || message.value("op", "") != "mcm")
                continue;
            // Taken by value, since the times are rewritten in place and the change is then moved
            // into the list.
            for (json change : message.value("mc", json::array())) {
                if (change.value("id", "") != market.MarketId)
                    continue;
                if (!IsBeforeTheOff(change)) {
                    // The break leaves just the inner loop; the flag is what stops the reading of
                    // further lines.
                    open = false;
                    break;
                }
                if (change.contains("marketDefinition")) {
                    json& definition = change["marketDefinition"];
                    for (const char* key : {"marketTime", "suspendTime", "openDate", "settledTime"}) {
                        if (definition.contains(key) && definition[key].is_string())
                            definition[key] = Shifted(definition[key].get<std::string>(), shift);
                    }
                }
                replayed->Changes.push_back(std::move(change));
            }
        }
        // Install takes the first change and Step divides by the number of changes, so a market
        // without any must not get in.
        if (replayed->Changes.empty())
            continue;
        // Both lists grow together: the same index means the same market.
        FMarkets.push_back(std::move(market));
        FReplayed.push_back(std::move(replayed));
    }
    if (FMarkets.empty()) {
        error = "no recorded catalogue and stream pair below " + fixturesDir + (errors.empty() ? "" : ": " + errors);
        return false;
    }
    return true;
}

// Keeps plain pointers, so both objects must outlive the replay's use of them. The markets are
// added before Apply, which looks them up in the betting by id.
void TRecordedReplay::Install(TExchangeDouble& exchange, TDoubleBetting& betting)
{
    FExchange = &exchange;
    FBetting = &betting;
    betting.Install(exchange);
    for (const TDoubleMarket& market : FMarkets)
        betting.AddMarket(market);
    exchange.SetNavigationMenu(RecordedNavigationMenu(FMarkets));
    json image = json::array();
    for (const auto& replayed : FReplayed) {
        // The first change is not pushed, because it reaches clients as part of the stream image
        // set below.
        Apply(*replayed, 0, false);
        // The first change is already in place, so the replay goes on with the second; a market
        // with a single change repeats that one.
        replayed->Next = replayed->Changes.size() > 1 ? 1 : 0;
        image.push_back(replayed->Changes[0]);
    }
    exchange.Stream().SetMarketImage(image.dump());
}

// Applies one recorded change to the betting's market and, if asked, sends the same change to the
// stream, so that both show the same prices. Fields that the change leaves out keep their values.
void TRecordedReplay::Apply(TReplayed& replayed, std::size_t index, bool pushToStream)
{
    const json& change = replayed.Changes[index];
    const bool image = change.value("img", false);
    FBetting->UpdateMarket(replayed.MarketId, [&](TDoubleMarket& market) {
        if (change.contains("marketDefinition")) {
            for (const json& runner : change["marketDefinition"].value("runners", json::array())) {
                for (TDoubleRunner& made : market.Runners) {
                    if (made.SelectionId == runner.value("id", 0LL))
                        made.Status = runner.value("status", made.Status);
                }
            }
        }
        for (const json& rc : change.value("rc", json::array())) {
            const long long id = rc.value("id", 0LL);
            const auto runner = std::find_if(market.Runners.begin(), market.Runners.end(),
                                             [&](const TDoubleRunner& made) { return made.SelectionId == id; });
            // A runner that the catalogue does not list has no place in the market.
            if (runner == market.Runners.end())
                continue;
            const auto levels = [&](const char* key, std::vector<TDoublePriceSize>& ladder, bool highFirst) {
                if (!rc.contains(key))
                    return;
                // An image replaces just the ladders it carries; one whose key is absent has
                // already returned above.
                if (image)
                    ladder.clear();
                for (const json& pair : rc[key]) {
                    if (pair.is_array() && pair.size() >= 2 && pair[0].is_number() && pair[1].is_number())
                        SetLevel(ladder, pair[0].get<double>(), pair[1].get<double>(), highFirst);
                }
            };
            levels("atb", runner->AvailableToBack, true);
            levels("atl", runner->AvailableToLay, false);
            levels("trd", runner->TradedVolume, false);
            runner->LastPriceTraded = rc.value("ltp", runner->LastPriceTraded);
            runner->TotalMatched = rc.value("tv", runner->TotalMatched);
        }
    });
    if (pushToStream)
        FExchange->Stream().PushMarketChange(json::array({change}).dump());
}

void TRecordedReplay::Step()
{
    for (const auto& replayed : FReplayed) {
        Apply(*replayed, replayed->Next, true);
        // Starts over after the last change: with three changes the index runs 1, 2, 0, 1. The
        // first change is pushed as well when its turn comes round.
        replayed->Next = (replayed->Next + 1) % replayed->Changes.size();
    }
}

void TRecordedReplay::Start(std::chrono::milliseconds period)
{
    // Ends a replay that is already running, as assigning to a joinable std::thread would
    // terminate the process. No thread is left after this, so the flag can be cleared without the
    // lock.
    Stop();
    FStopping = false;
    FThread = std::thread([this, period] {
        std::unique_lock<std::mutex> lock(FLock);
        // wait_for returns the flag: false after a full period, which runs a step, and true once
        // Stop was called, which ends the thread. The first step therefore comes one period after
        // the start.
        while (!FWake.wait_for(lock, period, [this] { return FStopping; })) {
            // Step runs without the lock, so Stop can set its flag meanwhile. The flag is tested
            // again before the next wait, so a stop during a step is not missed.
            lock.unlock();
            Step();
            lock.lock();
        }
    });
}

// Returns once a step in progress has finished. May be called repeatedly or without a Start, but
// not from the replay thread, which would then join itself.
void TRecordedReplay::Stop()
{
    {
        // The lock is released before the join; the thread needs it to leave its wait, and holding
        // it would block both for good.
        std::lock_guard<std::mutex> lock(FLock);
        FStopping = true;
    }
    FWake.notify_all();
    if (FThread.joinable())
        FThread.join();
}
