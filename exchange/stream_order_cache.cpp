#include "stream_order_cache.h"

#include <model/betting_math.h>
#include <model/clock.h>
#include <model/contender.h>
#include <model/date_utils.h>
#include <model/exception.h>

#include <nlohmann/json.hpp>

#include <QHash>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace {

using json = nlohmann::json;

// "0.##"
QString HandicapText(double value)
{
    QString text = QString::number(value, 'f', 2);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

bool IsZero(double value)
{
    return CompareDouble(value, 0) == 0;
}

// ---- orders from the stream

void ReadStreamOrder(const TStreamOrder& order, TBetData& bet)
{
    using O = TStreamOrder;
    bet.BetId = QString::number(order.Id);
    if (order.Ot == "L")
        bet.BetCategory = bcE;
    else if (order.Ot == "MOC")
        bet.BetCategory = bcMoC;
    else if (order.Ot == "LOC")
        bet.BetCategory = bcLoC;
    if (order.Pt == "L")
        bet.BetPersistence = bpNone;
    else if (order.Pt == "P")
        bet.BetPersistence = bpIP;
    else if (order.Pt == "MOC")
        bet.BetPersistence = bpSP;
    if (order.Side == "B")
        bet.BetType = btBack;
    else if (order.Side == "L")
        bet.BetType = btLay;
    bet.Odds = static_cast<float>(order.P);
    bet.Stake = static_cast<float>(order.S);
    bet.BSPLiability = static_cast<float>(order.Bsp);
    // Milliseconds since 1970-01-01 UTC, the 25569th day of our dates.
    bet.PlacedDate = 0;
    if (order.Has & O::hasPd) {
        const double placed = 25569.0 + static_cast<double>(order.Pd) / 86400000.0;
        // A garbled time is the line's fault, not a conversion failure.
        if (!(placed >= MinDateTimeValue && placed <= MaxDateTimeValue))
            RaiseStreamFormatError("pd", "not a date");
        bet.PlacedDate = UTCToLocalTime(placed);
    }
    bet.AvgPriceMatched = order.Avp;
    bet.SizeMatched = static_cast<float>(order.Sm);
    bet.SizeRemaining = static_cast<float>(order.Sr);
    bet.SizeLapsed = static_cast<float>(order.Sl);
    bet.SizeCancelled = static_cast<float>(order.Sc);
    bet.SizeVoided = static_cast<float>(order.Sv);
}

void MarkLoCBetsInvalid(TRunnerBetData& runner)
{
    for (const auto& bet : runner.Bets)
        if (bet->BetCategory == bcLoC)
            bet->FIsValid = vsInvalid;
}

void ApplyMatchedLadders(TRunnerBetData& runner, const TStreamOrderRunner& item)
{
    auto apply = [](TPriceData& ladder, const TStreamPairs& pairs) {
        for (const TStreamPair& pair : pairs)
            if (pair.Count == 2 && CompareDouble(pair.Price, 1) >= 0)
                ladder.SetAmount(static_cast<float>(pair.Price), static_cast<float>(pair.Size));
    };
    apply(runner.MBList, item.Mb);
    apply(runner.MLList, item.Ml);
}

// ---- API-NG answers

double Number(const json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number())
        return 0;
    return found->get<double>();
}

std::string String(const json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return {};
    return found->get<std::string>();
}

// "betId" comes as a string; a number is taken too.
QString BetIdOf(const json& object)
{
    const auto found = object.find("betId");
    if (found == object.end())
        return {};
    if (found->is_number_integer())
        return QString::number(found->get<std::int64_t>());
    if (found->is_string())
        return QString::fromStdString(found->get<std::string>()).trimmed();
    return {};
}

TDateTime LocalTimeOf(const json& object, const char* key)
{
    const std::string text = String(object, key);
    if (text.empty())
        return 0;
    try {
        return ParseISODateTimeLocal(QString::fromStdString(text));
    } catch (const Exception&) {
        return 0;
    }
}

void ReadAnswerOrder(const json& order, TBetData& bet)
{
    bet.BetId = BetIdOf(order);
    const std::string type = String(order, "orderType");
    if (type == "LIMIT")
        bet.BetCategory = bcE;
    else if (type == "MARKET_ON_CLOSE")
        bet.BetCategory = bcMoC;
    else if (type == "LIMIT_ON_CLOSE")
        bet.BetCategory = bcLoC;
    const std::string persistence = String(order, "persistenceType");
    if (persistence == "LAPSE")
        bet.BetPersistence = bpNone;
    else if (persistence == "PERSIST")
        bet.BetPersistence = bpIP;
    else if (persistence == "MARKET_ON_CLOSE")
        bet.BetPersistence = bpSP;
    const std::string side = String(order, "side");
    if (side == "BACK")
        bet.BetType = btBack;
    else if (side == "LAY")
        bet.BetType = btLay;
    bet.Odds = static_cast<float>(Number(order, "price"));
    bet.Stake = static_cast<float>(Number(order, "size"));
    bet.BSPLiability = static_cast<float>(Number(order, "bspLiability"));
    bet.PlacedDate = LocalTimeOf(order, "placedDate");
    bet.AvgPriceMatched = Number(order, "avgPriceMatched");
    bet.SizeMatched = static_cast<float>(Number(order, "sizeMatched"));
    bet.SizeRemaining = static_cast<float>(Number(order, "sizeRemaining"));
    bet.SizeLapsed = static_cast<float>(Number(order, "sizeLapsed"));
    bet.SizeCancelled = static_cast<float>(Number(order, "sizeCancelled"));
    bet.SizeVoided = static_cast<float>(Number(order, "sizeVoided"));
}

// BetIdOf's text in UTF-8, as a hash key: most ids are plain digits and are
// taken as they stand, without a QString between.
std::string BetIdKey(const json& object)
{
    const auto found = object.find("betId");
    if (found == object.end())
        return {};
    if (found->is_number_integer())
        return std::to_string(found->get<std::int64_t>());
    if (!found->is_string())
        return {};
    const std::string& text = found->get_ref<const std::string&>();
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c < 0x7f; });
    return plain ? text : BetIdOf(object).toStdString();
}

using TOrdersById = std::unordered_map<std::string, const json*>;

// The runner's orders by bet id (the first of an id), read once per answer.
TOrdersById OrdersById(const json& runner)
{
    TOrdersById orders;
    const auto found = runner.find("orders");
    if (found == runner.end() || !found->is_array())
        return orders;
    orders.reserve(found->size());
    for (const json& order : *found)
        if (order.is_object())
            orders.try_emplace(BetIdKey(order), &order);
    return orders;
}

void ApplyAnswerRunner(TRunnerBetData& runner, const json& item, bool allBets)
{
    // An answer may hold thousands of bets: orders, matches and the runner's
    // bets are indexed by bet id once, so that each id costs one look-up.
    const TOrdersById orders = OrdersById(item);
    const auto orderOf = [&](const std::string& betId) {
        const auto found = orders.find(betId);
        return found == orders.end() ? nullptr : found->second;
    };
    if (allBets) {
        for (std::size_t i = runner.Bets.size(); i-- > 0;) {
            TBetData& bet = *runner.Bets[i];
            if (bet.BetCategory != bcLoC || bet.IsValid() == vsValid)
                continue;
            if (const json* order = orderOf(bet.BetId.toStdString())) {
                ReadAnswerOrder(*order, bet);
                bet.FIsValid = vsValid;
            } else {
                runner.Bets.erase(runner.Bets.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }
    const auto matches = item.find("matches");
    if (matches != item.end() && matches->is_array()) {
        // The distinct ids in order of first appearance, each with its matches.
        std::vector<std::string> betIds;
        std::unordered_map<std::string, std::vector<const json*>> matchesById;
        for (const json& match : *matches) {
            std::string id = match.is_object() ? BetIdKey(match) : std::string();
            if (id.empty())
                continue;
            auto& ofId = matchesById[id];
            if (ofId.empty())
                betIds.push_back(std::move(id));
            ofId.push_back(&match);
        }
        std::unordered_map<std::string, TBetData*> bets;
        bets.reserve(runner.Bets.size());
        for (const auto& held : runner.Bets)
            bets.try_emplace(held->BetId.toStdString(), held.get());
        for (const std::string& id : betIds) {
            const auto known = bets.find(id);
            TBetData* bet = known == bets.end() ? nullptr : known->second;
            if (!bet) {
                const json* order = orderOf(id);
                if (!order)
                    continue;
                auto created = std::make_unique<TBetData>();
                ReadAnswerOrder(*order, *created);
                bet = created.get();
                runner.Bets.push_back(std::move(created));
            }
            bet->Matches.clear();
            for (const json* match : matchesById[id]) {
                auto data = std::make_unique<TMatchData>();
                data->Price = static_cast<float>(Number(*match, "price"));
                data->Size = static_cast<float>(Number(*match, "size"));
                data->MatchedDate = LocalTimeOf(*match, "matchDate");
                data->MatchId = QString::fromStdString(String(*match, "matchId")).trimmed();
                bet->Matches.push_back(std::move(data));
            }
            ValidateBet(*bet);
        }
    }
    ValidateRunner(runner);
}

// ---- reconciliation records

struct TBetRefreshData {
    QString BetId;
};

enum TBetRefreshGroup { brAll, brList };

struct TRunnerRefreshData {
    int SelectionId = 0;
    double Handicap = 0;
    TBetRefreshGroup BetGroup = brAll;
    std::vector<TBetRefreshData> Bets;
};

struct TMarketRefreshData {
    int ExchangeId = 0;
    int MarketId = 0;
    std::vector<TRunnerRefreshData> Runners;
};

// A request description read back: kind, markets, runner, bets.
struct TDescription {
    bool Runner = false;
    int ExchangeId = 0;
    int MarketId = 0;
    int SelectionId = 0;
    double Handicap = 0;
    QList<QPair<int, int>> Markets; // market requests
    bool All = true;
    QStringList BetIds;
};

bool ReadDescription(const QString& text, TDescription& description)
{
    const QStringList fields = text.split(QLatin1Char(';'));
    if (fields.size() < 3)
        return false;
    auto tail = [&](qsizetype from) {
        if (from >= fields.size())
            return false;
        description.All = fields.at(from) == QLatin1String("A");
        if (!description.All && from + 1 < fields.size())
            description.BetIds = fields.at(from + 1).split(QLatin1Char(','), Qt::SkipEmptyParts);
        return true;
    };
    if (fields.at(0) == QLatin1String("R")) {
        if (fields.size() < 6)
            return false;
        description.Runner = true;
        description.ExchangeId = fields.at(1).toInt();
        description.MarketId = fields.at(2).toInt();
        description.SelectionId = fields.at(3).toInt();
        description.Handicap = fields.at(4).toDouble();
        return tail(5);
    }
    if (fields.at(0) == QLatin1String("M")) {
        for (const QString& id : fields.at(1).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const qsizetype dot = id.indexOf(QLatin1Char('.'));
            description.Markets.append({id.left(dot).toInt(), id.mid(dot + 1).toInt()});
        }
        return tail(2);
    }
    return false;
}

void RemoveBets(TRunnerRefreshData& runner, const QStringList& betIds)
{
    if (runner.BetGroup != brList)
        return;
    std::erase_if(runner.Bets, [&](const TBetRefreshData& bet) { return betIds.contains(bet.BetId); });
}

// Drops from a collected market what a request in flight already covers.
void DropInFlight(TMarketRefreshData& market, const TDescription& flight)
{
    if (flight.Runner) {
        if (market.ExchangeId != flight.ExchangeId || market.MarketId != flight.MarketId)
            return;
        auto same = [&](const TRunnerRefreshData& runner) {
            return runner.SelectionId == flight.SelectionId && CompareDouble(runner.Handicap, flight.Handicap) == 0;
        };
        if (flight.All)
            std::erase_if(market.Runners, same);
        else
            for (TRunnerRefreshData& runner : market.Runners)
                if (same(runner))
                    RemoveBets(runner, flight.BetIds);
    } else if (flight.Markets.contains({market.ExchangeId, market.MarketId})) {
        if (flight.All)
            market.Runners.clear();
        else
            for (TRunnerRefreshData& runner : market.Runners)
                RemoveBets(runner, flight.BetIds);
    }
    std::erase_if(market.Runners,
                  [](const TRunnerRefreshData& runner) { return runner.BetGroup == brList && runner.Bets.empty(); });
}

QString Joined(const QStringList& items)
{
    return items.join(QLatin1Char(','));
}

QString Quoted(const QStringList& items)
{
    QStringList quoted;
    for (const QString& item : items)
        quoted.append(QLatin1Char('"') + item + QLatin1Char('"'));
    return Joined(quoted);
}

} // namespace

// ---- TPriceData

float TPriceData::GetAmount(float odds) const
{
    const std::int32_t key = OddsKey(odds);
    const auto found = std::lower_bound(FItems.begin(), FItems.end(), key,
                                        [](const TPriceItemInt& item, std::int32_t value) { return item.Odds < value; });
    return found != FItems.end() && found->Odds == key ? found->Amount : 0.0f;
}

void TPriceData::SetAmount(float odds, float value)
{
    if (value < 0 || CompareDouble(odds, 1) < 0)
        return;
    const std::int32_t key = OddsKey(odds);
    const auto found = std::lower_bound(FItems.begin(), FItems.end(), key,
                                        [](const TPriceItemInt& item, std::int32_t v) { return item.Odds < v; });
    const bool zero = IsZero(value);
    if (found != FItems.end() && found->Odds == key) {
        if (zero)
            FItems.erase(found);
        else
            found->Amount = value;
    } else if (!zero) {
        FItems.insert(found, TPriceItemInt{key, value});
    }
}

TPriceData::TPriceItem TPriceData::GetItem(int index) const
{
    if (index < 0 || index >= Count())
        return {};
    const TPriceItemInt& item = FItems[static_cast<std::size_t>(index)];
    return {static_cast<float>(item.Odds / 100.0), item.Amount};
}

double TPriceData::Sum() const
{
    double sum = 0;
    for (const TPriceItemInt& item : FItems)
        sum += item.Amount;
    return sum;
}

bool TPriceData::SameAs(const TPriceData& other) const
{
    if (FItems.size() != other.FItems.size())
        return false;
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].Odds != other.FItems[i].Odds || CompareDouble(FItems[i].Amount, other.FItems[i].Amount) != 0)
            return false;
    return true;
}

// ---- the cache classes

void TBetData::Assign(const TBetData& source)
{
    BetId = source.BetId;
    BetCategory = source.BetCategory;
    BetPersistence = source.BetPersistence;
    BetType = source.BetType;
    Odds = source.Odds;
    Stake = source.Stake;
    BSPLiability = source.BSPLiability;
    PlacedDate = source.PlacedDate;
    AvgPriceMatched = source.AvgPriceMatched;
    SizeMatched = source.SizeMatched;
    SizeRemaining = source.SizeRemaining;
    SizeLapsed = source.SizeLapsed;
    SizeCancelled = source.SizeCancelled;
    SizeVoided = source.SizeVoided;
}

TBetData* TRunnerBetData::FindBet(const QString& betId) const
{
    for (const auto& bet : Bets)
        if (bet->BetId == betId)
            return bet.get();
    return nullptr;
}

TRunnerBetData* TMarketBetData::FindRunner(int selectionId, double handicap) const
{
    for (const auto& runner : Runners)
        if (runner->SelectionId == selectionId && CompareDouble(runner->Handicap, handicap) == 0)
            return runner.get();
    return nullptr;
}

void ValidateBet(TBetData& bet)
{
    double matched = 0;
    for (const auto& match : bet.Matches)
        matched += match->Size;
    bet.FIsValid = CompareDouble(bet.SizeMatched, matched) == 0 ? vsValid : vsInvalid;
}

void ValidateRunner(TRunnerBetData& runner)
{
    enum { sNone, sInvalidMatches, sInvalidBets } state = sNone;
    double backTotal = 0;
    double layTotal = 0;
    TPriceData backMatches;
    TPriceData layMatches;
    for (const auto& bet : runner.Bets) {
        if (bet->IsValid() == vsUnknown)
            ValidateBet(*bet);
        (bet->BetType == btBack ? backTotal : layTotal) += bet->SizeMatched;
        if (state == sInvalidBets)
            continue;
        if (bet->IsValid() == vsValid) {
            TPriceData& ladder = bet->BetType == btBack ? backMatches : layMatches;
            for (const auto& match : bet->Matches)
                ladder.SetAmount(match->Price, ladder.GetAmount(match->Price) + match->Size);
        } else {
            state = bet->BetCategory == bcLoC ? sInvalidBets : sInvalidMatches;
        }
    }
    if (state != sInvalidBets
        && (CompareDouble(runner.MLList.Sum(), layTotal) != 0 || CompareDouble(runner.MBList.Sum(), backTotal) != 0))
        state = sInvalidBets;
    if (state == sNone)
        runner.FIsValid =
            backMatches.SameAs(runner.MBList) && layMatches.SameAs(runner.MLList) ? rvsValid : rvsInvalidBets;
    else
        runner.FIsValid = state == sInvalidBets ? rvsInvalidBets : rvsInvalidMatches;
}

void ValidateMarket(TMarketBetData& market)
{
    for (const auto& runner : market.Runners) {
        if (runner->IsValid() == rvsUnknown)
            ValidateRunner(*runner);
        if (runner->IsValid() == rvsInvalidMatches || runner->IsValid() == rvsInvalidBets) {
            market.FIsValid = vsInvalid;
            return;
        }
    }
    market.FIsValid = vsValid;
}

// ---- TStreamOrderCache

void TStreamOrderCache::Clear()
{
    FMBDList.clear();
}

void TStreamOrderCache::BeginChanges(bool fullImage)
{
    if (fullImage)
        Clear();
}

TMarketBetData* TStreamOrderCache::Find(int exchangeId, int marketId) const
{
    for (const auto& market : FMBDList)
        if (market->ExchangeId == exchangeId && market->MarketId == marketId)
            return market.get();
    return nullptr;
}

TMarketBetData& TStreamOrderCache::FindOrCreate(int exchangeId, int marketId)
{
    if (TMarketBetData* found = Find(exchangeId, marketId))
        return *found;
    auto created = std::make_unique<TMarketBetData>();
    created->ExchangeId = exchangeId;
    created->MarketId = marketId;
    FMBDList.push_back(std::move(created));
    return *FMBDList.back();
}

void TStreamOrderCache::Fire(TMarketBetData& market)
{
    if (OnOrderChange)
        OnOrderChange(market.ExchangeId, market.MarketId, market);
}

void TStreamOrderCache::ApplyChange(const TStreamOrderChange& item, bool fullImage)
{
    int exchangeId = 0;
    int marketId = 0;
    SplitStreamMarketId(item.Id, exchangeId, marketId);
    if (!fullImage && item.FullImage)
        std::erase_if(FMBDList, [&](const auto& market) {
            return market->ExchangeId == exchangeId && market->MarketId == marketId;
        });
    TMarketBetData& market = FindOrCreate(exchangeId, marketId);
    for (const TStreamOrderRunner& rc : item.Runners) {
        const auto id = static_cast<int>(rc.Id);
        if (!fullImage && rc.FullImage)
            std::erase_if(market.Runners, [&](const auto& runner) {
                return runner->SelectionId == id && CompareDouble(runner->Handicap, rc.Hc) == 0;
            });
        TRunnerBetData* runner = market.FindRunner(id, rc.Hc);
        if (!runner) {
            auto created = std::make_unique<TRunnerBetData>();
            created->SelectionId = id;
            created->Handicap = rc.Hc;
            runner = created.get();
            market.Runners.push_back(std::move(created));
        }
        bool loc = false;
        // The runner's bets by id, and those a delta finishes, removed
        // together after the item: a line may hold thousands of orders.
        QHash<QString, TBetData*> betsById;
        std::unordered_set<const TBetData*> finishedBets;
        if (!fullImage && rc.Orders.size() > 0)
            for (auto it = runner->Bets.rbegin(); it != runner->Bets.rend(); ++it)
                betsById.insert((*it)->BetId, it->get());
        for (const TStreamOrder& order : rc.Orders) {
            const bool onClose = order.Ot == "LOC" || order.Ot == "MOC";
            if (fullImage) {
                if (onClose && order.Ld != 0)
                    continue;
                auto bet = std::make_unique<TBetData>();
                ReadStreamOrder(order, *bet);
                ValidateBet(*bet);
                loc = loc || bet->BetCategory == bcLoC;
                runner->Bets.push_back(std::move(bet));
                continue;
            }
            TBetData read;
            ReadStreamOrder(order, read);
            TBetData* bet = betsById.value(read.BetId, nullptr);
            if (!bet) {
                runner->Bets.push_back(std::make_unique<TBetData>());
                bet = runner->Bets.back().get();
                betsById.insert(read.BetId, bet);
            }
            bet->Assign(read);
            ValidateBet(*bet);
            const bool finished = bet->BetCategory == bcE
                                      ? IsZero(bet->SizeRemaining) && IsZero(bet->SizeMatched)
                                      : order.Ld > 0;
            if (finished) {
                betsById.remove(read.BetId);
                finishedBets.insert(bet);
            }
            loc = loc || order.Ot == "LOC";
        }
        if (!finishedBets.empty())
            std::erase_if(runner->Bets, [&](const auto& held) { return finishedBets.contains(held.get()); });
        if (loc)
            MarkLoCBetsInvalid(*runner);
        ApplyMatchedLadders(*runner, rc);
        ValidateRunner(*runner);
        if (runner->IsValid() == rvsValid)
            runner->RetryPauseMs = runner->RetryAtMs = 0;
    }
    ValidateMarket(market);
    Fire(market);
}

bool TStreamOrderCache::NextRequest(TOrderRefreshRequest& request)
{
    // 1. The invalid markets in cache order, less what is in flight and the
    // runners still paused; at most twenty of those left count.
    std::vector<TDescription> inFlight;
    for (const QString& text : std::as_const(FBFAPIReqList)) {
        TDescription flight;
        if (ReadDescription(text, flight))
            inFlight.push_back(std::move(flight));
    }
    const qint64 now = Clock().MonotonicMs();
    std::vector<TMarketRefreshData> collected;
    for (const auto& market : FMBDList) {
        if (static_cast<int>(collected.size()) >= MaxMarketsPerRequest)
            break;
        if (market->MarketStatus == QLatin1String("CLOSED"))
            continue;
        if (market->IsValid() == vsUnknown)
            ValidateMarket(*market);
        if (market->IsValid() != vsInvalid)
            continue;
        TMarketRefreshData refresh{market->ExchangeId, market->MarketId, {}};
        for (const auto& runner : market->Runners) {
            if (runner->RetryAtMs > now)
                continue;
            if (runner->IsValid() == rvsInvalidBets) {
                refresh.Runners.push_back({runner->SelectionId, runner->Handicap, brAll, {}});
            } else if (runner->IsValid() == rvsInvalidMatches) {
                TRunnerRefreshData item{runner->SelectionId, runner->Handicap, brList, {}};
                for (const auto& bet : runner->Bets)
                    if (bet->IsValid() == vsInvalid)
                        item.Bets.push_back({bet->BetId});
                refresh.Runners.push_back(std::move(item));
            }
        }
        // 2. Less what is in flight.
        for (const TDescription& flight : inFlight)
            DropInFlight(refresh, flight);
        if (!refresh.Runners.empty())
            collected.push_back(std::move(refresh));
    }
    if (collected.empty())
        return false;

    // 3. One request for what remains.
    request = TOrderRefreshRequest();
    if (collected.size() == 1 && collected.front().Runners.size() == 1) {
        const TMarketRefreshData& market = collected.front();
        const TRunnerRefreshData& runner = market.Runners.front();
        QStringList betIds;
        for (const TBetRefreshData& bet : runner.Bets)
            betIds.append(bet.BetId);
        QStringList fields = {QStringLiteral("R"), QString::number(market.ExchangeId),
                              QString::number(market.MarketId), QString::number(runner.SelectionId),
                              HandicapText(runner.Handicap)};
        QString params = QStringLiteral("{\"marketId\":\"%1.%2\", \"selectionId\":%3, \"handicap\":%4, "
                                        "\"orderProjection\":\"ALL\", \"matchProjection\":\"NO_ROLLUP\"")
                             .arg(market.ExchangeId)
                             .arg(market.MarketId)
                             .arg(runner.SelectionId)
                             .arg(HandicapText(runner.Handicap));
        if (runner.BetGroup == brList) {
            fields << QStringLiteral("L") << Joined(betIds);
            params += QStringLiteral(", \"betIds\":[%1]").arg(Quoted(betIds));
        } else {
            fields << QStringLiteral("A");
        }
        request.Description = fields.join(QLatin1Char(';'));
        request.RunnerRequest = true;
        request.ExchangeId = market.ExchangeId;
        request.Params = params + QLatin1Char('}');
    } else {
        QStringList marketIds;
        QStringList betIds;
        bool all = false;
        for (const TMarketRefreshData& market : collected) {
            marketIds.append(QString::number(market.ExchangeId) + QLatin1Char('.') + QString::number(market.MarketId));
            for (const TRunnerRefreshData& runner : market.Runners) {
                all = all || runner.BetGroup == brAll;
                for (const TBetRefreshData& bet : runner.Bets)
                    betIds.append(bet.BetId);
            }
        }
        QStringList fields = {QStringLiteral("M"), Joined(marketIds)};
        QString params = QStringLiteral("{\"marketIds\":[%1], \"orderProjection\":\"ALL\", "
                                        "\"matchProjection\":\"NO_ROLLUP\", \"includeOverallPosition\":true")
                             .arg(Quoted(marketIds));
        if (all || betIds.isEmpty()) {
            fields << QStringLiteral("A");
        } else {
            fields << QStringLiteral("L") << Joined(betIds);
            params += QStringLiteral(", \"betIds\":[%1]").arg(Quoted(betIds));
        }
        request.Description = fields.join(QLatin1Char(';'));
        request.RunnerRequest = false;
        request.ExchangeId = 1;
        request.Params = params + QLatin1Char('}');
    }
    FBFAPIReqList.append(request.Description);
    return true;
}

void TStreamOrderCache::ApplyAnswer(const std::string& answer, const QString& description)
{
    FBFAPIReqList.removeOne(description);
    if (answer.empty())
        return;
    const json books = json::parse(answer, nullptr, false);
    if (!books.is_array())
        return;
    const bool allBets = description.contains(QLatin1String(";A"));
    for (const json& book : books) {
        if (!book.is_object())
            continue;
        const std::string id = String(book, "marketId");
        const std::size_t dot = id.find('.');
        if (dot == std::string::npos)
            continue;
        bool okExchange = false;
        bool okMarket = false;
        const int exchangeId = QString::fromStdString(id.substr(0, dot)).toInt(&okExchange);
        const int marketId = QString::fromStdString(id.substr(dot + 1)).toInt(&okMarket);
        TMarketBetData* market = okExchange && okMarket ? Find(exchangeId, marketId) : nullptr;
        if (!market)
            continue;
        market->MarketStatus = QString::fromStdString(String(book, "status"));
        const auto runners = book.find("runners");
        if (runners != book.end() && runners->is_array()) {
            for (const json& item : *runners) {
                if (!item.is_object())
                    continue;
                const double selectionId = Number(item, "selectionId");
                if (!(selectionId >= INT32_MIN && selectionId <= INT32_MAX))
                    continue;
                TRunnerBetData* runner = market->FindRunner(static_cast<int>(selectionId), Number(item, "handicap"));
                if (!runner)
                    continue;
                ApplyAnswerRunner(*runner, item, allBets);
                // What the exchange gave does not reconcile: asking again at
                // once would bring the same, so wait, longer each time.
                if (runner->IsValid() == rvsValid) {
                    runner->RetryPauseMs = 0;
                    runner->RetryAtMs = 0;
                } else {
                    runner->RetryPauseMs = runner->RetryPauseMs == 0
                        ? FirstRetryPauseMs
                        : std::min(2 * runner->RetryPauseMs, MaxRetryPauseMs);
                    runner->RetryAtMs = Clock().MonotonicMs() + runner->RetryPauseMs;
                }
            }
        }
        ValidateMarket(*market);
        Fire(*market);
    }
}
