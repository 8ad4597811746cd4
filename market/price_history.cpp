/*
 * Turns each refresh of a watched market into time-stamped samples and keeps them per market in
 * one process-wide registry. A refresh copies the market's state and the runners' figures under
 * the market's own locks, releases those, and only then appends to the runners' histories, which
 * grow block by block. Listeners are told once at the end, when the samples are in place. Readers
 * lock a runner's samples and get a view straight into the blocks, so appending from other threads
 * waits until they unlock. Closing a market only stamps its history; a separate purge drops it
 * from the registry later, and shared ownership keeps it alive for whoever still holds it.
 */
#include <market/price_history.h>

#include <market/read_only_market.h>
#include <model/betting_math.h>
#include <model/clock.h>
#include <model/contender.h>
#include <model/market_info.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace {

// One hour in milliseconds, counted from the stamp SetClosed stored; a history exactly this old is
// already purged.
constexpr qint64 PurgeAfterMs = 3600000;

// Both sums stay 0 when no level counts, which the callers treat as nothing to compare.
struct TWoMSums {
    double Back = 0;
    double Lay = 0;
};

// The sums of a type; `cut` takes every amount to whole units first.
TWoMSums WoMSums(const TBaseContender& runner, TWoMType type, bool cut)
{
    // Each amount is cut before the sums are made, not the sum itself: 1.9 + 1.9 gives 2 here,
    // where cutting the sum would give 3.
    auto amount = [cut](double value) { return cut ? std::trunc(value) : value; };
    // The three best levels of each side read from the ladders in place, as
    // BackAmount1 ... LayAmount3 read them (0 past a ladder's end): every
    // runner of a watched market is sampled on every change.
    const TPriceItems& back = runner.BackPrices();
    const TPriceItems& lay = runner.LayPrices();
    // The back ladder is read with its best price last, so depth is counted from the end. With two
    // levels, fromBest 0 reads index 1 and fromBest 2 gives 0; the size test must come first
    // because the unsigned subtraction would wrap.
    const auto backFromBest = [&back](std::size_t fromBest) {
        return back.size() > fromBest ? back[back.size() - 1 - fromBest].Amount : 0.0;
    };
    // The lay ladder is read with its best price first, so here the depth is the index itself.
    const auto layFromBest = [&lay](std::size_t fromBest) {
        return lay.size() > fromBest ? lay[fromBest].Amount : 0.0;
    };
    // The numbering mirrors between the sides: b1 is the third best back while l1 is the best lay.
    // That is why a type pairs b1 with l3 and b3 with l1, to compare equal depths.
    const double b1 = amount(backFromBest(2));
    const double b2 = amount(backFromBest(1));
    const double b3 = amount(backFromBest(0));
    const double l1 = amount(layFromBest(0));
    const double l2 = amount(layFromBest(1));
    const double l3 = amount(layFromBest(2));
    switch (type) {
    case wmType1:
        return {b1 + b2 + b3, l1 + l2 + l3};
    case wmType2:
        return {b1 + b2, l2 + l3};
    case wmType3:
        return {b1 + b3, l1 + l3};
    case wmType4:
        return {b2 + b3, l1 + l2};
    case wmType5:
        return {b3, l1};
    case wmType6:
        return {b2, l2};
    case wmType7:
        return {b1, l3};
    }
    // A value outside the listed types gives two zero sums, so both weight calculations then
    // return false.
    return {};
}

struct TWoMTypeStore {
    std::mutex Lock;
    TWoMType Type = wmType1;
};

// A function-local static is built on first use, and the language makes that safe when several
// threads arrive together.
TWoMTypeStore& WoMTypeStore()
{
    static TWoMTypeStore store;
    return store;
}

// The markets' histories by exchange and market id: a watched market looks
// its own up on every change, among as many as are watched.
struct TRegistry {
    // Guards the map only. What a history holds is protected by that history's own locks.
    std::mutex Lock;
    std::unordered_map<std::int64_t, std::shared_ptr<TEventPriceData>> Items;
};

TRegistry& Registry()
{
    static TRegistry registry;
    return registry;
}

// The caller must hold the registry's lock. The returned pointer is a copy, so the history
// outlives that lock even if a purge drops it right after.
std::shared_ptr<TEventPriceData> FindLocked(const TRegistry& registry, qint32 exchangeId, qint32 marketId)
{
    const auto found = registry.Items.find(MarketKey(exchangeId, marketId));
    return found == registry.Items.end() ? nullptr : found->second;
}

// Appends one record, adding a block whenever the last one is full; `last`
// is the last block.
template <typename T>
void Append(TSampleBlocks<T>& blocks, T*& last, int& count, const T& value)
{
    // The count alone tells where the next record goes. Count 15 gives block 0, place 15; count 16
    // gives block 1, place 0, and since only one block exists then, a block of 32 is added.
    const auto [block, at] = SampleBlockOf(count);
    if (block == static_cast<int>(blocks.size())) {
        // The records of a new block are left uninitialised, so nothing at or past the count may
        // be read. Growing the vector moves only the pointers to the blocks, which is why `last`
        // stays valid until the next block.
        blocks.push_back(std::make_unique_for_overwrite<T[]>(static_cast<std::size_t>(SampleBlockLength(block))));
        last = blocks.back().get();
    }
    last[at] = value;
    // Raised last: if allocating a block throws, the count still describes only written records.
    ++count;
}

// The runner's part of a sample, read under the selections' lock.
struct TRunnerSample {
    qint32 SelectionId = 0;
    // Kept as double here and narrowed to float when stored, so every comparison with a stored
    // handicap must narrow first.
    double Handicap = 0;
    double LTP = 0;
    double NearSP = 0;
    double FarSP = 0;
    double ActualSP = 0;
    double TotalMatched = 0;
    double BestBack = 0;
    double BestLay = 0;
    double WoM = 0;
};

} // namespace

// The captions spell out the levels that WoMSums adds for the same type, so the two switches must
// change together. An unknown type gives an empty text.
QString WoMTypeCaption(TWoMType type)
{
    switch (type) {
    case wmType1:
        return QStringLiteral("SumB = (B1 + B2 + B3); SumL = (L1 + L2 + L3)");
    case wmType2:
        return QStringLiteral("SumB = (B1 + B2); SumL = (L2 + L3)");
    case wmType3:
        return QStringLiteral("SumB = (B1 + B3); SumL = (L1 + L3)");
    case wmType4:
        return QStringLiteral("SumB = (B2 + B3); SumL = (L1 + L2)");
    case wmType5:
        return QStringLiteral("SumB = B3; SumL = L1");
    case wmType6:
        return QStringLiteral("SumB = B2; SumL = L2");
    case wmType7:
        return QStringLiteral("SumB = B1; SumL = L3");
    }
    return {};
}

// The ratio is the larger sum over the smaller whichever side leads; only the sign of the
// difference tells the side. Back 300 and lay 100 give 3 and 200, back 100 and lay 300 give 3 and
// -200. On false neither output is written.
bool CalcWeightOfMoney(const TBaseContender& runner, TWoMType type, double& ratio,
                       double& difference)
{
    const TWoMSums sums = WoMSums(runner, type, false);
    if (CompareDouble(sums.Back, sums.Lay) >= 0) {
        if (sums.Lay <= 0)
            return false;
        ratio = sums.Back / sums.Lay;
    } else {
        if (sums.Back <= 0)
            return false;
        ratio = sums.Lay / sums.Back;
    }
    difference = sums.Back - sums.Lay;
    return true;
}

// The sign tells the leading side: back 150 against lay 100 gives 50, back 100 against lay 150
// gives -50, and equal sums give 0 with true. A 0 is therefore ambiguous without the return value.
bool CalcWeightOfMoneyPercent(const TBaseContender& runner, TWoMType type, double& percentage)
{
    const TWoMSums sums = WoMSums(runner, type, true);
    if (CompareDouble(sums.Back, sums.Lay) >= 0 && sums.Lay > 0) {
        percentage = sums.Back * 100 / sums.Lay - 100;
        return true;
    }
    if (CompareDouble(sums.Back, sums.Lay) < 0 && sums.Back > 0) {
        percentage = -(sums.Lay * 100 / sums.Back - 100);
        return true;
    }
    percentage = 0;
    return false;
}

void SetGlobalWoMType(TWoMType type)
{
    TWoMTypeStore& store = WoMTypeStore();
    std::lock_guard<std::mutex> guard(store.Lock);
    store.Type = type;
}

TWoMType GetGlobalWoMType()
{
    TWoMTypeStore& store = WoMTypeStore();
    std::lock_guard<std::mutex> guard(store.Lock);
    return store.Type;
}

// ---- TSelectionPriceData ------------------------------------------------------

TSelectionPriceData::TSelectionPriceData(qint32 selectionId, float handicap)
    : FContenderId(selectionId)
    , FHandicap(handicap)
{
}

TSelectionPriceData::~TSelectionPriceData() = default;

double TSelectionPriceData::Min() const
{
    std::lock_guard guard(FLock);
    return FMin;
}

double TSelectionPriceData::Max() const
{
    std::lock_guard guard(FLock);
    return FMax;
}

int TSelectionPriceData::Count() const
{
    std::lock_guard guard(FLock);
    return FCount;
}

int TSelectionPriceData::BLCount() const
{
    std::lock_guard guard(FBLLock);
    return FBLCount;
}

// The record and the range change under one lock, so a reader who holds the list sees Min and Max
// that match its samples.
void TSelectionPriceData::AddPrice(float ltp, float nearSP, float farSP, float actualSP,
                                   TDateTime time, bool inPlay, float totalMatched, float wom)
{
    std::lock_guard guard(FLock);
    Append(FValues, FLastValues, FCount,
           TPriceValue{time, ltp, nearSP, farSP, actualSP, totalMatched, wom, inPlay});
    if (ltp < FMin)
        FMin = ltp;
    if (ltp > FMax)
        FMax = ltp;
}

void TSelectionPriceData::AddBLPrice(float backOdds, float layOdds, TDateTime time)
{
    std::lock_guard guard(FBLLock);
    Append(FBLValues, FLastBLValues, FBLCount, TBLPriceValue{time, backOdds, layOdds});
}

// The test and the append share one lock entry, so the count cannot change between them. Once a
// first real price is stored, empty quotes are stored too, and the series then shows when prices
// went away.
void TSelectionPriceData::AddBLPriceIfAny(float backOdds, float layOdds, TDateTime time)
{
    std::lock_guard guard(FBLLock);
    if (backOdds > 1 || layOdds > 1 || FBLCount > 0)
        Append(FBLValues, FLastBLValues, FBLCount, TBLPriceValue{time, backOdds, layOdds});
}

namespace {

// Enters a sample lock; the outermost entry makes the view over what the
// blocks hold now, nested entries of the same thread reuse it. The count is
// read under the lock, since writers change it under the same lock.
template <typename TView, typename T>
const TView& EnterView(std::recursive_mutex& lock, int& depth, std::unique_ptr<TView>& view,
                       const TSampleBlocks<T>& blocks, const int& count)
{
    // Taken before the depth is looked at, because the depth and the view are guarded by this same
    // lock. It stays held on return; LeaveView releases it.
    lock.lock();
    if (depth == 0)
        view = std::make_unique<TView>(blocks.data(), count);
    ++depth;
    return *view;
}

template <typename TView>
void LeaveView(std::recursive_mutex& lock, int& depth, std::unique_ptr<TView>& view)
{
    // The view is dropped before the lock is released, while no other thread can enter. After the
    // outermost unlock, references from LockList or LockBLList no longer point to anything.
    if (--depth == 0)
        view.reset();
    lock.unlock();
}

} // namespace

const TPriceValueList& TSelectionPriceData::LockList()
{
    return EnterView(FLock, FLockCnt, FPriceValueList, FValues, FCount);
}

void TSelectionPriceData::UnlockList()
{
    LeaveView(FLock, FLockCnt, FPriceValueList);
}

// Back/lay samples have their own lock, depth and view, so holding this list does not hold up
// AddPrice, and holding the price list does not hold up AddBLPrice.
const TBLPriceValueList& TSelectionPriceData::LockBLList()
{
    return EnterView(FBLLock, FBLLockCnt, FBLPriceValueList, FBLValues, FBLCount);
}

void TSelectionPriceData::UnlockBLList()
{
    LeaveView(FBLLock, FBLLockCnt, FBLPriceValueList);
}

// ---- TEventPriceData ----------------------------------------------------------

TEventPriceData::TEventPriceData(qint32 exchangeId, qint32 eventId)
    : FExchangeId(exchangeId)
    , FEventId(eventId)
{
}

TEventPriceData::~TEventPriceData() = default;

std::shared_ptr<TSelectionPriceData> TEventPriceData::FindPriceData(qint32 selectionId,
                                                                    double handicap)
{
    // Stored handicaps are floats. Comparing the double directly would miss values that float
    // cannot hold exactly, such as 0.1.
    const float wanted = static_cast<float>(handicap);
    auto list = FSelectionPrices.LockList();
    for (const auto& item : *list)
        if (item->ContenderId() == selectionId && item->Handicap() == wanted)
            return item;
    return nullptr;
}

TSelectionPriceData* TEventPriceData::FindPriceDataIn(const std::vector<TSelectionPriceData*>& list,
                                                      qint32 selectionId, float handicap,
                                                      size_t hint)
{
    auto matches = [&](const TSelectionPriceData* item) {
        return item->ContenderId() == selectionId && item->Handicap() == handicap;
    };
    // The hint is tested before use, so a wrong or too large one costs only the search below and
    // never gives another runner's history.
    if (hint < list.size() && matches(list[hint]))
        return list[hint];
    const auto it = std::find_if(list.begin(), list.end(), matches);
    return it == list.end() ? nullptr : *it;
}

int TEventPriceData::SelectionCount()
{
    return static_cast<int>(FSelectionPrices.Count());
}

TPriceListener* TEventPriceData::AddPriceListener()
{
    // Listeners are held by pointer so that the address handed out survives growth of the vector.
    FPriceListeners.push_back(std::make_unique<TPriceListener>());
    // The atomic count mirrors the list's size, so refresh threads can ask whether anybody listens
    // without touching the list, which belongs to the user-interface thread.
    FPriceListenerCount.store(static_cast<int>(FPriceListeners.size()));
    return FPriceListeners.back().get();
}

void TEventPriceData::RemovePriceListener(TPriceListener* listener)
{
    const auto it = std::find_if(FPriceListeners.begin(), FPriceListeners.end(),
                                 [listener](const auto& item) { return item.get() == listener; });
    // An unknown pointer removes nothing. A known one is destroyed here, so the caller's pointer
    // ends with this call.
    if (it != FPriceListeners.end())
        FPriceListeners.erase(it);
    FPriceListenerCount.store(static_cast<int>(FPriceListeners.size()));
}

std::vector<TDateTime> TEventPriceData::GetInplayTimes() const
{
    std::lock_guard guard(FLock);
    return FInplayTimes;
}

void TEventPriceData::AddInplayTime(TDateTime time)
{
    std::lock_guard guard(FLock);
    // Inserting at the upper bound keeps the times ascending even when one arrives late; equal
    // times are kept, the newer after the older.
    FInplayTimes.insert(std::upper_bound(FInplayTimes.begin(), FInplayTimes.end(), time), time);
}

bool TEventPriceData::GetClosed(TDateTime& closeTime) const
{
    std::lock_guard guard(FLock);
    // Written even when the market is not closed, and is then 0 as long as SetClosed has not run;
    // the return value decides whether it means anything.
    closeTime = FCloseDT;
    return FClosed;
}

void TEventPriceData::SetClosed(TDateTime time)
{
    std::lock_guard guard(FLock);
    FClosed = true;
    FCloseDT = time;
}

bool TEventPriceData::TakeInplayDelay(qint32 delay)
{
    std::lock_guard guard(FLock);
    // The previous delay starts at -1, so a market first sampled when already in play does not
    // count as turning. Delays of 0, 5, 5, 0, 5 give true at the second and the fifth.
    const bool turned = FPrevInplayDelay == 0 && delay > 0;
    FPrevInplayDelay = delay;
    return turned;
}

void TEventPriceData::QueuePriceChange()
{
    if (FPriceListenerCount.load() <= 0)
        return;
    // shared_from_this needs a history owned by a shared_ptr, as the registry's are.
    TMainThreadNotify::Notify(std::make_unique<TPriceChangeNotify>(shared_from_this()));
}

void TEventPriceData::NotifyPriceListeners()
{
    // A listener may remove listeners (itself included) while it is told:
    // walk a snapshot and skip the ones that have gone.
    std::vector<TPriceListener*> snapshot;
    snapshot.reserve(FPriceListeners.size());
    for (const auto& item : FPriceListeners)
        snapshot.push_back(item.get());
    for (TPriceListener* listener : snapshot) {
        // Only addresses are compared, so a pointer in the snapshot whose listener has been
        // destroyed is never followed. Listeners added during the walk are first told at the next
        // change.
        const bool registered =
            std::any_of(FPriceListeners.begin(), FPriceListeners.end(),
                        [listener](const auto& item) { return item.get() == listener; });
        if (registered && listener->OnPriceChange())
            listener->OnPriceChange()(this);
    }
}

TPriceChangeNotify::TPriceChangeNotify(const std::shared_ptr<TEventPriceData>& eventPriceData)
    : TMainThreadNotify(TWorkContext(eventPriceData))
    , FEventPriceData(eventPriceData)
{
}

void TPriceChangeNotify::DoNotify()
{
    // Locking the weak pointer also keeps the history alive until its listeners have all been
    // told.
    if (const auto data = FEventPriceData.lock())
        data->NotifyPriceListeners();
}

// ---- The registry -------------------------------------------------------------

std::shared_ptr<TEventPriceData> FindEventPriceData(qint32 exchangeId, qint32 marketId)
{
    TRegistry& registry = Registry();
    std::lock_guard guard(registry.Lock);
    return FindLocked(registry, exchangeId, marketId);
}

std::shared_ptr<TEventPriceData> FindOrAddEventPriceData(qint32 exchangeId, qint32 marketId)
{
    TRegistry& registry = Registry();
    std::lock_guard guard(registry.Lock);
    // Search and insertion happen under one lock entry, so two threads asking for the same new
    // market get the same history.
    if (auto found = FindLocked(registry, exchangeId, marketId))
        return found;
    // Made before it is listed: the registry never holds an empty entry.
    auto created = std::make_shared<TEventPriceData>(exchangeId, marketId);
    registry.Items.emplace(MarketKey(exchangeId, marketId), created);
    return created;
}

void UpdateMarketPriceHistory(TReadOnlyMarket& market)
{
    QString status;
    qint32 delay = 0;
    {
        auto info = market.MarketInfo().ReadLocked();
        if (!info.get())
            return;
        status = info->MarketStatus();
        delay = info->InplayDelay();
    }
    // Nothing is stored while suspended, the delay included. A market that goes from delay 0
    // through a suspension to delay 5 is thus recorded as turning in play at its first sample
    // afterwards.
    if (status == QLatin1String("SUSPENDED"))
        return;
    const TDateTime now = Clock().Now();
    if (status == QLatin1String("CLOSED")) {
        // Only looked up, never added: a market without a history when it is closed gets none. The
        // first close time is kept, since a new stamp on every refresh would keep pushing the
        // purge back.
        if (const auto history = FindEventPriceData(market.ExchangeId(), market.MarketId())) {
            TDateTime closedAt = 0;
            if (!history->GetClosed(closedAt))
                history->SetClosed(now);
        }
        return;
    }

    const auto history = FindOrAddEventPriceData(market.ExchangeId(), market.MarketId());
    if (history->TakeInplayDelay(delay))
        history->AddInplayTime(now);
    const bool inPlay = delay > 0;
    // Read once, so all runners of this sample use the same type even if the option changes
    // meanwhile.
    const TWoMType womType = GetGlobalWoMType();

    // What the sample needs of the runners is read under the selections'
    // lock and added after it: holders are locked one at a time, and a
    // window may hold a runner's samples while it reads the market.
    // The lists are the thread's, reused: a watched market samples on every
    // change.
    thread_local std::vector<TRunnerSample> samples;
    // Holds plain pointers that may be stale from an earlier call, possibly for another market, so
    // it must be cleared before use. Clearing keeps the capacity, which is the point of reusing
    // it.
    thread_local std::vector<TSelectionPriceData*> runnersData;
    samples.clear();
    runnersData.clear();
    {
        auto selections = market.Selections().ReadLocked();
        if (!selections.get())
            return;
        samples.reserve(selections->size());
        for (const auto& item : *selections) {
            const TContender* runner = item ? item->AsContender() : nullptr;
            if (!runner)
                continue;
            TRunnerSample& sample = samples.emplace_back();
            sample.SelectionId = runner->ContenderId();
            sample.Handicap = runner->Handicap();
            sample.LTP = runner->LastPriceMatched();
            sample.NearSP = runner->NearSP();
            sample.FarSP = runner->FarSP();
            sample.ActualSP = runner->ActualSP();
            sample.TotalMatched = runner->TotalAmountMatched();
            sample.BestBack = runner->BackOdd3();
            sample.BestLay = runner->LayOdd1();
            // Worked out only for a last price above 1, as without one no price record is stored
            // below.
            if (sample.LTP > 1 && !CalcWeightOfMoneyPercent(*runner, womType, sample.WoM))
                sample.WoM = 0;
        }
    }

    // Runners are added at the first sample only; the runners' histories are
    // never removed from a history we hold, so plain pointers do.
    {
        auto list = history->FSelectionPrices.LockList();
        // Only an empty list is filled, so a runner that appears later gets no history and its
        // samples are skipped below. If no runner was read this time, the list stays empty and the
        // next sample tries again.
        if (list->empty())
            for (const TRunnerSample& sample : samples)
                list->push_back(std::make_shared<TSelectionPriceData>(
                    sample.SelectionId, static_cast<float>(sample.Handicap)));
        runnersData.reserve(list->size());
        for (const auto& data : *list)
            runnersData.push_back(data.get());
    }
    for (size_t index = 0; index < samples.size(); ++index) {
        const TRunnerSample& sample = samples[index];
        // The position serves as the hint. It is right while the runners keep their first order;
        // after one drops out, those behind it shift and are found by the search.
        TSelectionPriceData* data = TEventPriceData::FindPriceDataIn(
            runnersData, sample.SelectionId, static_cast<float>(sample.Handicap), index);
        if (!data)
            continue;
        // Without a traded price only the back/lay record may be added, so the two lists of a
        // runner can differ in length and must not be paired by index.
        if (sample.LTP > 1)
            data->AddPrice(static_cast<float>(sample.LTP), static_cast<float>(sample.NearSP),
                           static_cast<float>(sample.FarSP), static_cast<float>(sample.ActualSP),
                           now, inPlay, static_cast<float>(sample.TotalMatched),
                           static_cast<float>(sample.WoM));
        data->AddBLPriceIfAny(static_cast<float>(sample.BestBack),
                              static_cast<float>(sample.BestLay), now);
    }
    // Called with no lock held, since on the user-interface thread the listeners run at once and
    // may lock the samples themselves.
    history->QueuePriceChange();
}

void PurgeClosedEventPriceData()
{
    const qint64 nowMs = DateTimeToMSecs(Clock().Now());
    // Released after the lock: the last holder frees a history.
    std::vector<std::shared_ptr<TEventPriceData>> purged;
    TRegistry& registry = Registry();
    std::lock_guard guard(registry.Lock);
    for (auto it = registry.Items.begin(); it != registry.Items.end();) {
        TDateTime closedAt = 0;
        // A history never marked closed is kept whatever its age.
        if (it->second->GetClosed(closedAt) && nowMs - DateTimeToMSecs(closedAt) >= PurgeAfterMs) {
            purged.push_back(std::move(it->second));
            // The entry was emptied by the move, so it must be erased in the same step while the
            // registry is still locked. Erasing returns the next entry, hence no increment on this
            // path.
            it = registry.Items.erase(it);
        } else {
            ++it;
        }
    }
}

void ClearEventPriceData()
{
    // Declared ahead of the guard so that it is destroyed after the unlock: histories are freed
    // without holding up threads that want the registry.
    std::unordered_map<std::int64_t, std::shared_ptr<TEventPriceData>> cleared;
    TRegistry& registry = Registry();
    std::lock_guard guard(registry.Lock);
    cleared.swap(registry.Items);
}
