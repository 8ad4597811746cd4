#include "stream_market_cache.h"

#include <model/betting_math.h>
#include <model/exception.h>
#include <model/market_info.h>
#include <model/record_fields.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_set>

namespace {

using R = TStreamRunnerChange;
using D = TStreamMarketDef;

constexpr QChar kComma = u',';

QString Text(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

bool IsListedStatus(std::string_view status)
{
    return status == "ACTIVE" || status == "WINNER" || status == "PLACED" || status == "LOSER";
}

// A level's float x 100 rounded half away from zero, as std::round rounds
// it; false below -10^5 or from 10^5 on (and for NaN), where a level's value
// is the float as it stands.
bool LevelHundredths(float value, double& hundredths)
{
    const double widened = value;
    if (!(std::fabs(widened) < 100000))
        return false;
    const double scaled = widened * 100;
#if defined(__FMA__) || defined(__FP_FAST_FMA)
    // Where the compiler may fuse the product into the subtraction below,
    // the library call stays.
    hundredths = std::round(scaled);
#else
    // Without the library call: every level of every change comes here.
    // Below 10^7 the whole part converts exactly and the remainder is taken
    // from it exactly.
    double whole = static_cast<double>(static_cast<std::int64_t>(scaled));
    const double rest = scaled - whole;
    if (rest >= 0.5)
        whole += 1;
    else if (rest <= -0.5)
        whole -= 1;
    hundredths = std::copysign(whole, scaled);
#endif
    return true;
}

// A level's float back as the double the exchange sent: prices and sizes
// come in hundredths, so 3.1 stays 3.1 rather than becoming
// 3.0999999046325684 (beyond a float's seven digits the value stays).
double LevelValue(float value)
{
    double hundredths = 0;
    return LevelHundredths(value, hundredths) ? hundredths / 100 : static_cast<double>(value);
}

QString RemovedRunnerRecord(const TStreamRunnerDef& runner)
{
    TRecordWriter record(kComma, false);
    record.Int(static_cast<int>(runner.Id)).Number(runner.Hc).Number(runner.AdjustmentFactor);
    // Without a date the record still reads back (as no date).
    const QString date = Text(runner.RemovalDate).trimmed();
    if (date.isEmpty())
        record.DateTime(0);
    else
        record.Text(date);
    return record.Result();
}

// The removed-runner records of one market definition: the text split once,
// each record found by selection id, joined again once at the end.
class TRemovedRunnerRecords {
public:
    explicit TRemovedRunnerRecords(QString& records)
        : FRecords(records)
    {
    }
    ~TRemovedRunnerRecords()
    {
        if (FSplit)
            FRecords = FItems.join(QLatin1Char('|'));
    }
    TRemovedRunnerRecords(const TRemovedRunnerRecords&) = delete;
    TRemovedRunnerRecords& operator=(const TRemovedRunnerRecords&) = delete;

    // Replaces the runner's record (selection id and handicap to within
    // 0.001) or appends one.
    void Put(const TStreamRunnerDef& runner)
    {
        Split();
        const QString record = RemovedRunnerRecord(runner);
        const auto id = static_cast<int>(runner.Id);
        auto& held = FById[id];
        for (const auto& [at, handicap] : held)
            if (CompareDouble(handicap, runner.Hc) == 0) {
                FItems[at] = record;
                return;
            }
        held.emplace_back(FItems.size(), runner.Hc);
        FItems.append(record);
    }

private:
    // Each record trimmed and, when it names a runner, indexed by its id.
    void Split()
    {
        if (FSplit)
            return;
        FSplit = true;
        if (!FRecords.isEmpty())
            FItems = FRecords.split(QLatin1Char('|'));
        for (qsizetype at = 0; at < FItems.size(); ++at) {
            FItems[at] = FItems[at].trimmed();
            const TRecordReader reader(FItems[at], kComma);
            if (reader.HasAtLeast(2))
                FById[reader.IntDef(0)].emplace_back(at, reader.NumberDef(1));
        }
    }

    QString& FRecords;
    QStringList FItems;
    std::unordered_map<int, std::vector<std::pair<qsizetype, double>>> FById;
    bool FSplit = false;
};

void AddSelection(TMarketData& md, std::unique_ptr<TContender> contender)
{
    contender->StampLaddersIfWritten();
    contender->StampTradedVolumesIfWritten();
    md.SelectionIndex[contender->ContenderId()].push_back(contender.get());
    md.Selections.push_back(std::move(contender));
}

TDateTime StartTime(std::string_view text)
{
    if (text.empty())
        return 0;
    try {
        return ParseISODateTimeUTC(Text(text));
    } catch (const Exception&) {
        RaiseStreamFormatError("marketTime", "not a date and time");
    }
}

void ApplyDefinition(TMarketData& md, const TStreamMarketDef& def, bool fullImage)
{
    auto has = [&](std::uint32_t bit) { return fullImage || (def.Has & bit) != 0; };
    if (has(D::hasEventTypeId))
        md.EventTypeId = static_cast<int>(def.EventTypeId);
    if (has(D::hasEventId))
        md.EventId = static_cast<int>(def.EventId);
    if (has(D::hasBetDelay))
        md.InplayDelay = static_cast<int>(def.BetDelay);
    if (has(D::hasStatus))
        md.MarketStatus = Text(def.Status);
    if (has(D::hasBspMarket))
        md.BSPMarket = def.BspMarket;
    if (has(D::hasNumberOfWinners))
        md.NumberOfWinners = static_cast<int>(def.NumberOfWinners);
    if (has(D::hasDiscountAllowed))
        md.DiscountAllowed = def.DiscountAllowed;
    if (has(D::hasMarketBaseRate))
        md.MarketBaseRate = def.MarketBaseRate;
    if (has(D::hasCountryCode))
        md.CountryISO3 = Text(def.CountryCode);
    if (has(D::hasTimezone))
        md.TimeZone = Text(def.Timezone);
    if (has(D::hasMarketTime))
        md.StartTimeGMT = StartTime(def.MarketTime);
    if (has(D::hasBettingType))
        md.BettingType = StreamBettingType(def.BettingType);
    if (has(D::hasMarketType))
        md.MarketType = Text(def.MarketType);
    if (has(D::hasTurnInPlayEnabled))
        md.TurningInplay = def.TurnInPlayEnabled;
    if (has(D::hasPersistenceEnabled))
        md.PersEnabled = def.PersistenceEnabled;
    if (has(D::hasCrossMatching))
        md.CrossMatching = def.CrossMatching;

    if (fullImage) {
        md.RemovedRunners.clear();
        for (const TStreamRunnerDef& runner : def.Runners) {
            if (!IsListedStatus(runner.Status)) {
                if (runner.Status == "REMOVED") {
                    if (!md.RemovedRunners.isEmpty())
                        md.RemovedRunners += QLatin1Char('|');
                    md.RemovedRunners += RemovedRunnerRecord(runner);
                }
                continue;
            }
            auto contender = std::make_unique<TContender>();
            contender->SetContenderId(static_cast<qint32>(runner.Id));
            contender->SetHandicap(runner.Hc);
            contender->SetStartPos(static_cast<int>(runner.SortPriority));
            contender->SetStatus(StreamRunnerStatus(runner.Status));
            contender->SetReductionFactor(runner.AdjustmentFactor);
            contender->SetActualSP(runner.Bsp);
            AddSelection(md, std::move(contender));
        }
        return;
    }
    // Removed runners leave the index at once and the list together at the
    // end, so that many removals cost one pass over the list.
    TRemovedRunnerRecords removedRecords(md.RemovedRunners);
    std::unordered_set<const TBaseContender*> removed;
    for (const TStreamRunnerDef& runner : def.Runners) {
        if (!(runner.Has & TStreamRunnerDef::hasId))
            continue;
        const auto id = static_cast<qint32>(runner.Id);
        if (runner.Status == "REMOVED") {
            if (TContender* found = md.FindSelection(id, runner.Hc)) {
                // An id left with no entry leaves the index: it then counts
                // the ids the list names.
                auto named = md.SelectionIndex.find(id);
                std::erase(named->second, found);
                if (named->second.empty())
                    md.SelectionIndex.erase(named);
                removed.insert(found);
            }
            removedRecords.Put(runner);
            continue;
        }
        if (!IsListedStatus(runner.Status))
            continue;
        TContender* contender = md.FindSelection(id, runner.Hc);
        if (!contender) {
            auto created = std::make_unique<TContender>();
            created->SetContenderId(id);
            created->SetHandicap(runner.Hc);
            contender = created.get();
            AddSelection(md, std::move(created));
        }
        if (runner.Has & TStreamRunnerDef::hasSortPriority)
            contender->SetStartPos(static_cast<int>(runner.SortPriority));
        if (runner.Has & TStreamRunnerDef::hasStatus)
            contender->SetStatus(StreamRunnerStatus(runner.Status));
        if (runner.Has & TStreamRunnerDef::hasAdjustmentFactor)
            contender->SetReductionFactor(runner.AdjustmentFactor);
        if (runner.Has & TStreamRunnerDef::hasBsp)
            contender->SetActualSP(runner.Bsp);
    }
    if (!removed.empty())
        std::erase_if(md.Selections, [&](const auto& item) { return removed.contains(item.get()); });
}

void StoreLevels(TPDArray& ladder, const TStreamLevels& levels)
{
    for (const TStreamLevel& item : levels) {
        if (item.Count <= 2 || !(item.Level >= 0 && item.Level <= 9))
            continue;
        TPD& level = ladder[static_cast<std::size_t>(item.Level)];
        level.Odds = static_cast<float>(item.Price);
        level.Amt = static_cast<float>(item.Size);
    }
}

// The levels CopyLevels copies: those before the first without a price.
std::size_t PricedLevels(const TPDArray& ladder)
{
    const auto end = std::find_if(ladder.begin(), ladder.end(), [](const TPD& level) { return !(level.Odds > 1); });
    return static_cast<std::size_t>(end - ladder.begin());
}

void CopyLevels(const TPDArray& ladder, TContender& contender, bool back)
{
    for (const TPD& level : ladder) {
        if (!(level.Odds > 1))
            break;
        const double price = LevelValue(level.Odds);
        const double amount = LevelValue(level.Amt);
        if (back)
            contender.SetBackAmount(price, amount);
        else
            contender.SetLayAmount(price, amount);
    }
}

// The levels CopyLevels would leave on one side of a cleared runner, built
// straight into `side` (sorted by key ascending): false, with `side` to be
// discarded, unless the levels the setter takes have keys strictly
// descending (back) or ascending (lay) as the exchange sends them. Each key
// then comes once to a ladder without it, so the setter would store just the
// levels of an amount, without the search and the insertion at the front
// that a back ladder written best first costs level by level.
bool BuildLevels(const TPDArray& ladder, bool back, TPriceItems& side)
{
    side.clear();
    const std::size_t priced = PricedLevels(ladder);
    side.reserve(priced);
    qint32 previous = 0;
    for (std::size_t at = 0; at < priced; ++at) {
        // The price's key is its hundredths, which OddsKey gives back
        // exactly from the price they make.
        double price = 0;
        qint32 key = 0;
        if (double hundredths = 0; LevelHundredths(ladder[at].Odds, hundredths)) {
            price = hundredths / 100;
            key = static_cast<qint32>(hundredths);
        } else {
            price = ladder[at].Odds;
            key = OddsKey(price);
        }
        const double amount = LevelValue(ladder[at].Amt);
        // As the setter takes a call: a finite amount that is not negative,
        // a price above 1 that has a key.
        if (!(std::isfinite(amount) && amount >= 0 && price > 1 && key != 0))
            continue;
        if (previous != 0 && (back ? key >= previous : key <= previous))
            return false;
        previous = key;
        // An amount of no more than 0.001 removes the level: here none.
        if (amount > 0.001)
            side.push_back(TPriceItem{key, price, amount});
    }
    if (back)
        std::reverse(side.begin(), side.end());
    return true;
}

void WriteRunnerChange(TMarketData& md, TContender* contender, std::size_t position, const TStreamRunnerChange& rc,
                       bool fullImage, TLadderScratch& scratch)
{
    auto number = [&](std::uint32_t bit, double value, void (TContender::*set)(double)) {
        if (rc.Has & bit)
            (contender->*set)(value);
        else if (fullImage)
            (contender->*set)(0);
    };
    number(R::hasTv, rc.Tv, &TContender::SetTotalAmountMatched);
    number(R::hasLtp, rc.Ltp, &TContender::SetLastPriceMatched);
    number(R::hasSpn, rc.Spn, &TContender::SetNearSP);
    number(R::hasSpf, rc.Spf, &TContender::SetFarSP);
    // A runner's first levels (those of an image) take the room they need
    // and no more: grown level by level, a thousand markets' caches would
    // hold up to twice the room their levels take.
    if (contender->TradedVolumeItemCount() == 0)
        contender->ReserveTradedVolumes(static_cast<std::size_t>(rc.Trd.Count()));
    for (const TStreamPair& pair : rc.Trd)
        if (pair.Count >= 2 && pair.Price > 1)
            contender->SetTradedVolume(pair.Price, pair.Size);
    // A change with level ladders rebuilds both sides from them below: the
    // offers' levels would be cleared unread, so they are not written.
    const std::uint32_t ladders = R::hasBdatb | R::hasBdatl | R::hasBatb | R::hasBatl;
    if (!(rc.Has & ladders)) {
        contender->ReserveLadders(contender->BackItemCount() == 0 ? static_cast<std::size_t>(rc.Atb.Count()) : 0,
                                  contender->LayItemCount() == 0 ? static_cast<std::size_t>(rc.Atl.Count()) : 0);
        for (const TStreamPair& pair : rc.Atb)
            if (pair.Count >= 2 && pair.Price > 1)
                contender->SetBackAmount(pair.Price, pair.Size);
        for (const TStreamPair& pair : rc.Atl)
            if (pair.Count >= 2 && pair.Price > 1)
                contender->SetLayAmount(pair.Price, pair.Size);
        return;
    }
    // The records are made in the order the runners first bring levels:
    // most often the runner's own position.
    TBDSelData* record = md.FindBDSelData(contender->ContenderId(), contender->Handicap(), position);
    if (!record) {
        auto created = std::make_unique<TBDSelData>();
        created->SelectionId = contender->ContenderId();
        created->Handicap = contender->Handicap();
        record = created.get();
        md.BDIndex[record->SelectionId].push_back(record);
        md.BDList.push_back(std::move(created));
    } else if (fullImage) {
        *record = TBDSelData{record->SelectionId, record->Handicap, {}, {}, {}, {}};
    }
    if (rc.Has & R::hasBdatb)
        StoreLevels(record->Bdatb, rc.Bdatb);
    if (rc.Has & R::hasBdatl)
        StoreLevels(record->Bdatl, rc.Bdatl);
    if (rc.Has & R::hasBatb)
        StoreLevels(record->Batb, rc.Batb);
    if (rc.Has & R::hasBatl)
        StoreLevels(record->Batl, rc.Batl);
    const bool display = (rc.Has & (R::hasBdatb | R::hasBdatl)) != 0;
    const TPDArray& back = display ? record->Bdatb : record->Batb;
    const TPDArray& lay = display ? record->Bdatl : record->Batl;
    // The runner takes the built ladders; its old ones become the room the
    // next runner's are built in.
    if (BuildLevels(back, true, scratch.Back) && BuildLevels(lay, false, scratch.Lay)) {
        // A runner's first levels take the room they need and no more, not
        // the room another runner's grew to.
        if (contender->BackPrices().capacity() == 0)
            scratch.Back.shrink_to_fit();
        if (contender->LayPrices().capacity() == 0)
            scratch.Lay.shrink_to_fit();
        contender->SwapLadders(scratch.Back, scratch.Lay);
        return;
    }
    contender->ClearBackAmounts();
    contender->ClearLayAmounts();
    contender->ReserveLadders(PricedLevels(back), PricedLevels(lay));
    CopyLevels(back, *contender, true);
    CopyLevels(lay, *contender, false);
}

// `position`: where the runner is looked for first. A change names the
// runners in the order of the market's list, most often all of them: the
// runner's place among them is most often its place in the list, whose
// entry is then the one to write with no look into the index.
void ApplyRunnerChange(TMarketData& md, const TStreamRunnerChange& rc, std::size_t position, bool fullImage,
                       TLadderScratch& scratch)
{
    TContender* contender = md.FindSelection(static_cast<qint32>(rc.Id), rc.Hc, position);
    if (!contender)
        return;
    WriteRunnerChange(md, contender, position, rc, fullImage, scratch);
    // The market copies only the levels written since its last copy.
    contender->StampLaddersIfWritten();
    contender->StampTradedVolumesIfWritten();
}

} // namespace

TBettingType StreamBettingType(std::string_view text)
{
    if (text == "ODDS")
        return mtOdds;
    if (text == "ASIAN_HANDICAP_DOUBLE_LINE")
        return mtAHDouble;
    if (text == "ASIAN_HANDICAP_SINGLE_LINE")
        return mtAHSingle;
    return mtUnknown;
}

TRunnerStatus StreamRunnerStatus(std::string_view text)
{
    if (text == "WINNER")
        return rsWinner;
    if (text == "PLACED")
        return rsPlaced;
    if (text == "LOSER")
        return rsLoser;
    return rsActive;
}

TContender* TMarketData::FindSelection(qint32 selectionId, double handicap) const
{
    const auto found = SelectionIndex.find(selectionId);
    if (found == SelectionIndex.end())
        return nullptr;
    for (TContender* contender : found->second)
        if (CompareDouble(contender->Handicap(), handicap) == 0)
            return contender;
    return nullptr;
}

TContender* TMarketData::FindSelection(qint32 selectionId, double handicap, std::size_t position) const
{
    // As many ids as entries: no id names two, and an entry of that id and
    // handicap is the only one.
    if (SelectionIndex.size() == Selections.size() && position < Selections.size()) {
        auto* entry = static_cast<TContender*>(Selections[position].get());
        if (entry->ContenderId() == selectionId && CompareDouble(entry->Handicap(), handicap) == 0)
            return entry;
    }
    return FindSelection(selectionId, handicap);
}

TBDSelData* TMarketData::FindBDSelData(int selectionId, double handicap, std::size_t position) const
{
    if (BDIndex.size() == BDList.size() && position < BDList.size()) {
        TBDSelData* record = BDList[position].get();
        if (record->SelectionId == selectionId && CompareDouble(record->Handicap, handicap) == 0)
            return record;
    }
    return FindBDSelData(selectionId, handicap);
}

TBDSelData* TMarketData::FindBDSelData(int selectionId, double handicap) const
{
    const auto found = BDIndex.find(selectionId);
    if (found == BDIndex.end())
        return nullptr;
    for (TBDSelData* record : found->second)
        if (CompareDouble(record->Handicap, handicap) == 0)
            return record;
    return nullptr;
}

void TStreamMarketCache::BeginChanges(bool fullImage)
{
    if (fullImage) {
        FireHeldChanges();
        Clear();
    }
}

void TStreamMarketCache::Clear()
{
    FHeld.clear();
    FLast = nullptr;
    FIndex.clear();
    FMDList.clear();
}

TMarketData* TStreamMarketCache::Find(int exchangeId, int marketId) const
{
    const auto found = FIndex.find(MarketKey(exchangeId, marketId));
    return found == FIndex.end() ? nullptr : found->second;
}

TMarketData& TStreamMarketCache::FindOrCreate(int exchangeId, int marketId)
{
    if (TMarketData* found = Find(exchangeId, marketId))
        return *found;
    auto created = std::make_unique<TMarketData>();
    created->ExchangeId = exchangeId;
    created->MarketId = marketId;
    TMarketData& md = *created;
    FMDList.push_back(std::move(created));
    FIndex.emplace(MarketKey(exchangeId, marketId), &md);
    return md;
}

void TStreamMarketCache::Remove(int exchangeId, int marketId)
{
    TMarketData* found = Find(exchangeId, marketId);
    if (!found)
        return;
    FLast = nullptr;
    std::erase(FHeld, found);
    FIndex.erase(MarketKey(exchangeId, marketId));
    std::erase_if(FMDList, [found](const auto& item) { return item.get() == found; });
}

void TStreamMarketCache::FireHeldChanges()
{
    std::size_t fired = 0;
    try {
        for (; fired < FHeld.size(); ++fired) {
            FHeld[fired]->Held = false;
            if (OnMarketChange)
                OnMarketChange(*FHeld[fired]);
            FHeld[fired]->ItemsSinceFired = 0;
        }
    } catch (...) {
        FHeld.erase(FHeld.begin(), FHeld.begin() + static_cast<std::ptrdiff_t>(fired + 1));
        throw;
    }
    FHeld.clear();
}

void TStreamMarketCache::ApplyChange(const TStreamMarketChange& item, bool fullImage)
{
    const bool pricesOnly = !fullImage && !item.Img && !item.HasDefinition;
    if (!pricesOnly)
        FireHeldChanges();
    TMarketData* last = FLast && item.Id == FLastIdText && (fullImage || !item.Img) ? FLast : nullptr;
    if (!last) {
        int exchangeId = 0;
        int marketId = 0;
        SplitStreamMarketId(item.Id, exchangeId, marketId);
        if (!fullImage && item.Img)
            Remove(exchangeId, marketId);
        last = &FindOrCreate(exchangeId, marketId);
        FLastIdText.assign(item.Id);
        FLast = last;
    }
    TMarketData& md = *last;
    if (fullImage) {
        md.Selections.clear();
        md.SelectionIndex.clear();
        md.BDList.clear();
        md.BDIndex.clear();
    }
    if (item.HasDefinition)
        ApplyDefinition(md, item.Definition, fullImage);
    std::size_t position = 0;
    for (const TStreamRunnerChange& rc : item.Runners)
        ApplyRunnerChange(md, rc, position++, fullImage, FScratch);
    ++md.ItemsSinceFired;
    if (FHolding && pricesOnly) {
        if (!md.Held) {
            md.Held = true;
            FHeld.push_back(&md);
        }
        return;
    }
    if (OnMarketChange)
        OnMarketChange(md);
    md.ItemsSinceFired = 0;
}

namespace {

void AppendNumber(std::string& out, double value)
{
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    out.append(text, written.ptr);
}

const char* RunnerStatusWord(TRunnerStatus status)
{
    switch (status) {
    case rsWinner:
        return "WINNER";
    case rsPlaced:
        return "PLACED";
    case rsLoser:
        return "LOSER";
    default:
        return "ACTIVE";
    }
}

} // namespace

std::string MarketDataReport(const TMarketData& marketData)
{
    std::string out;
    {
        const TMarketData* md = &marketData;
        const std::string market = std::to_string(md->ExchangeId) + '.' + std::to_string(md->MarketId) + '\t'
                                   + md->MarketStatus.toStdString();
        for (const auto& item : md->Selections) {
            const auto& runner = static_cast<const TContender&>(*item);
            out += market;
            out += '\t';
            out += std::to_string(runner.ContenderId());
            for (const double value : {runner.Handicap()}) {
                out += '\t';
                AppendNumber(out, value);
            }
            out += '\t';
            out += RunnerStatusWord(runner.Status());
            for (const double value :
                 {runner.LastPriceMatched(), runner.TotalAmountMatched(), runner.GetTotalTradedVolume()}) {
                out += '\t';
                AppendNumber(out, value);
            }
            const TPriceItems& back = runner.BackPrices();
            const TPriceItems& lay = runner.LayPrices();
            for (std::size_t level = 0; level < 3; ++level) {
                out += '\t';
                if (level < back.size())
                    AppendNumber(out, back[back.size() - 1 - level].BFOdds);
                out += '\t';
                if (level < back.size())
                    AppendNumber(out, back[back.size() - 1 - level].Amount);
            }
            for (std::size_t level = 0; level < 3; ++level) {
                out += '\t';
                if (level < lay.size())
                    AppendNumber(out, lay[level].BFOdds);
                out += '\t';
                if (level < lay.size())
                    AppendNumber(out, lay[level].Amount);
            }
            out += '\n';
        }
    }
    return out;
}

std::string MarketCacheReport(const TStreamMarketCache& cache)
{
    std::string out;
    for (const auto& md : cache.Markets())
        out += MarketDataReport(*md);
    return out;
}
