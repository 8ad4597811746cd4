#pragma once

#include <model/collection.h>
#include <model/date_time.h>
#include <model/events.h>
#include <model/list_utils.h>
#include <model/main_thread_notify.h>
#include <model/trading_types.h>

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <bit>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class TBaseContender;
class TReadOnlyMarket;

// What charts, grids and rules read beside the live prices: every refreshed
// market keeps one sample per runner and refresh (last traded price,
// starting-price projections, total matched, weight of money, in play) and
// one of its best back and lay prices, until an hour after it closed.

// ---- Weight of money --------------------------------------------------------
// B1, B2, B3 are the three best back amounts as the grid shows them from left
// to right (B3 the best); L1, L2, L3 the three best lay amounts (L1 the best).
// A missing level counts 0. The type picks the same depths on both sides.

// The options dialog's caption of a type.
QString WoMTypeCaption(TWoMType type);

// The larger sum over the smaller one, and SumB - SumL; false when the
// smaller sum is 0 (within 0.001 both are taken as equal).
bool CalcWeightOfMoney(const TBaseContender& runner, TWoMType type, double& ratio,
                       double& difference);
// With the amounts cut to whole units: SumB x 100 / SumL - 100 when backers
// wait with at least as much, else -(SumL x 100 / SumB - 100); 0 and false
// when the smaller sum is 0.
bool CalcWeightOfMoneyPercent(const TBaseContender& runner, TWoMType type, double& percentage);

// The type the samples use (the option WoMType); wmType1 until set.
void SetGlobalWoMType(TWoMType type);
TWoMType GetGlobalWoMType();

// ---- Samples ----------------------------------------------------------------

#pragma pack(push, 1)
struct TPriceValue {
    TDateTime Time; // local time of the sample
    float LTP;
    float NearSP;
    float FarSP;
    float ActualSP;
    float TotalMatched;
    float WoM;
    bool InPlay;
};

struct TBLPriceValue {
    TDateTime Time;
    float BackOdds;
    float LayOdds;
};
#pragma pack(pop)

// Samples are kept in blocks: the history grows by one block whenever the
// last is full, and records never move once written. The first blocks are
// small and double (16, 32, ... 512 records), since most runners of a
// watched market gather few samples; from then on every block holds
// SampleBlockSize records.
constexpr int SampleBlockSize = 1024;
constexpr int FirstSampleBlockSize = 16;
constexpr int GrowingSampleBlocks = 6;
// The records the growing blocks hold together (1008).
constexpr int GrowingSampleRecords = FirstSampleBlockSize * ((1 << GrowingSampleBlocks) - 1);

// The size of block `block`.
constexpr int SampleBlockLength(int block)
{
    return block < GrowingSampleBlocks ? FirstSampleBlockSize << block : SampleBlockSize;
}

// The block of record `index` and its place in it.
constexpr std::pair<int, int> SampleBlockOf(int index)
{
    if (index >= GrowingSampleRecords) {
        const int past = index - GrowingSampleRecords;
        return {GrowingSampleBlocks + past / SampleBlockSize, past % SampleBlockSize};
    }
    const int block = std::bit_width(static_cast<unsigned>(index / FirstSampleBlockSize + 1)) - 1;
    return {block, index - FirstSampleBlockSize * ((1 << block) - 1)};
}

template <typename T>
using TSampleBlocks = std::vector<std::unique_ptr<T[]>>;

// A read-only view of a selection's samples as they were when the list was
// locked. It points into the history's own blocks: it is valid only while
// the list stays locked (use the guards below).
template <typename T>
class TSampleView {
public:
    TSampleView(const std::unique_ptr<T[]>* blocks, int count)
        : FBlocks(blocks)
        , FCount(count)
    {
    }
    int Count() const { return FCount; }
    // Raises EListError "List index out of bounds (%d)" outside 0 ... Count - 1.
    T GetItem(int index) const
    {
        if (index < 0 || index >= FCount)
            RaiseListIndexError(index);
        const auto [block, at] = SampleBlockOf(index);
        return FBlocks[block][at];
    }
    T operator[](int index) const { return GetItem(index); }
    // Each sample from the newest back to the oldest, block by block, until
    // `visit` returns false.
    template <typename F>
    void VisitBackward(F&& visit) const
    {
        if (FCount <= 0)
            return;
        auto [block, at] = SampleBlockOf(FCount - 1);
        for (; block >= 0; --block) {
            const T* records = FBlocks[block].get();
            for (; at >= 0; --at)
                if (!visit(records[at]))
                    return;
            if (block > 0)
                at = SampleBlockLength(block - 1) - 1;
        }
    }

private:
    const std::unique_ptr<T[]>* FBlocks;
    int FCount;
};

class TPriceValueList : public TSampleView<TPriceValue> {
public:
    using TSampleView::TSampleView;
};
class TBLPriceValueList : public TSampleView<TBLPriceValue> {
public:
    using TSampleView::TSampleView;
};

// The samples of one runner. Samples are added on refresh threads while views
// are read on the user-interface thread; each kind of sample has its own
// re-entrant lock with a depth, and the view handed out at the outermost lock
// is reused by nested locks of the same thread.
class TSelectionPriceData {
public:
    TSelectionPriceData(qint32 selectionId, float handicap);
    ~TSelectionPriceData();
    TSelectionPriceData(const TSelectionPriceData&) = delete;
    TSelectionPriceData& operator=(const TSelectionPriceData&) = delete;

    qint32 ContenderId() const { return FContenderId; }
    float Handicap() const { return FHandicap; }
    // The lowest and highest last traded price sampled (1000 and 1.01 before
    // the first).
    double Min() const;
    double Max() const;
    int Count() const;
    int BLCount() const;

    void AddPrice(float ltp, float nearSP, float farSP, float actualSP, TDateTime time,
                  bool inPlay, float totalMatched, float wom);
    void AddBLPrice(float backOdds, float layOdds, TDateTime time);
    // AddBLPrice when a price is above 1 or back/lay samples exist already.
    void AddBLPriceIfAny(float backOdds, float layOdds, TDateTime time);

    // No sample is added between a lock and its unlock, so the view keeps its
    // contents and count. Each lock needs its unlock on the same thread.
    const TPriceValueList& LockList();
    void UnlockList();
    const TBLPriceValueList& LockBLList();
    void UnlockBLList();

private:
    qint32 FContenderId;
    float FHandicap;
    int FCount = 0;
    int FBLCount = 0;
    // The last block of each kind, where the next record goes unless it is
    // full: an append finds it beside the count, without the list of blocks.
    TPriceValue* FLastValues = nullptr;
    TBLPriceValue* FLastBLValues = nullptr;
    TSampleBlocks<TPriceValue> FValues;
    TSampleBlocks<TBLPriceValue> FBLValues;
    double FMin = 1000.0;
    double FMax = 1.01;
    mutable std::recursive_mutex FLock;
    mutable std::recursive_mutex FBLLock;
    std::unique_ptr<TPriceValueList> FPriceValueList;
    std::unique_ptr<TBLPriceValueList> FBLPriceValueList;
    int FLockCnt = 0;
    int FBLLockCnt = 0;
};

// Holds a selection's price (or back/lay) samples locked for a scope and
// gives their view. It keeps the selection's history alive, so the view stays
// readable even when the market's history is purged meanwhile.
template <typename TList, const TList& (TSelectionPriceData::*Lock)(),
          void (TSelectionPriceData::*Unlock)()>
class TSampleListGuard {
public:
    explicit TSampleListGuard(std::shared_ptr<TSelectionPriceData> data)
        : FData(std::move(data))
        , FList(&((*FData).*Lock)())
    {
    }
    ~TSampleListGuard() { ((*FData).*Unlock)(); }
    TSampleListGuard(const TSampleListGuard&) = delete;
    TSampleListGuard& operator=(const TSampleListGuard&) = delete;

    const TList& operator*() const { return *FList; }
    const TList* operator->() const { return FList; }

private:
    std::shared_ptr<TSelectionPriceData> FData;
    const TList* FList;
};

using TPriceValueListGuard = TSampleListGuard<TPriceValueList, &TSelectionPriceData::LockList,
                                              &TSelectionPriceData::UnlockList>;
using TBLPriceValueListGuard =
    TSampleListGuard<TBLPriceValueList, &TSelectionPriceData::LockBLList,
                     &TSelectionPriceData::UnlockBLList>;

// A window's wish to hear of new samples of a market.
class TPriceListener : public TObject {
public:
    const TNotifyEvent& OnPriceChange() const { return FOnPriceChange; }
    void SetOnPriceChange(TNotifyEvent event) { FOnPriceChange = std::move(event); }

private:
    TNotifyEvent FOnPriceChange;
};

// The history of one market. Always owned by std::shared_ptr: the registry
// holds one reference, and a window that keeps the history holds its own, so
// a purge never frees a history under its reader.
//
// Locks: FLock (in-play times, closed state, previous delay) and the list
// lock of FSelectionPrices are each taken alone: neither is held while a
// runner's samples are locked, nor taken while they are.
class TEventPriceData : public TObject, public std::enable_shared_from_this<TEventPriceData> {
public:
    TEventPriceData(qint32 exchangeId, qint32 eventId);
    ~TEventPriceData() override;
    TEventPriceData(const TEventPriceData&) = delete;
    TEventPriceData& operator=(const TEventPriceData&) = delete;

    qint32 ExchangeId() const { return FExchangeId; }
    // The market id.
    qint32 EventId() const { return FEventId; }

    // The history of a runner: the first with that selection id whose stored
    // handicap equals `handicap` (as a single-precision value); none when
    // there is none.
    std::shared_ptr<TSelectionPriceData> FindPriceData(qint32 selectionId, double handicap);
    int SelectionCount();

    // User-interface thread only. The history owns its listeners; the pointer
    // is valid until RemovePriceListener.
    TPriceListener* AddPriceListener();
    void RemovePriceListener(TPriceListener* listener);
    int PriceListenerCount() const { return FPriceListenerCount.load(); }

    // When the market turned in play, ascending (a copy).
    std::vector<TDateTime> GetInplayTimes() const;
    void AddInplayTime(TDateTime time);
    bool GetClosed(TDateTime& closeTime) const;
    void SetClosed(TDateTime time);

    // With a listener registered, has the listeners told on the
    // user-interface thread (at once when called there).
    void QueuePriceChange();
    // User-interface thread: every listener's event, first to last, with the
    // history as sender.
    void NotifyPriceListeners();

private:
    friend void UpdateMarketPriceHistory(TReadOnlyMarket& market);

    // The delay of the previous sample is stored; true when the market turned
    // in play from it (from exactly 0 to above 0).
    bool TakeInplayDelay(qint32 delay);
    // The runner's history in a copy of the list; `hint` is where it is
    // expected (runners are sampled in the order they were added).
    static TSelectionPriceData* FindPriceDataIn(const std::vector<TSelectionPriceData*>& list,
                                                qint32 selectionId, float handicap, size_t hint);

    mutable std::recursive_mutex FLock;
    const qint32 FExchangeId;
    const qint32 FEventId;
    TThreadList<std::shared_ptr<TSelectionPriceData>> FSelectionPrices;
    std::vector<std::unique_ptr<TPriceListener>> FPriceListeners;
    std::atomic<int> FPriceListenerCount{0};
    bool FClosed = false;
    TDateTime FCloseDT = 0;
    qint32 FPrevInplayDelay = -1;
    std::vector<TDateTime> FInplayTimes;
};

// The queued call of a history's listeners; it holds the history weakly, so a
// history freed before it runs is simply not told.
class TPriceChangeNotify : public TMainThreadNotify {
public:
    explicit TPriceChangeNotify(const std::shared_ptr<TEventPriceData>& eventPriceData);

protected:
    void DoNotify() override;

private:
    std::weak_ptr<TEventPriceData> FEventPriceData;
};

// ---- The registry -------------------------------------------------------------

std::shared_ptr<TEventPriceData> FindEventPriceData(qint32 exchangeId, qint32 marketId);
std::shared_ptr<TEventPriceData> FindOrAddEventPriceData(qint32 exchangeId, qint32 marketId);
// One sample of the market, on the thread that completed its refresh.
void UpdateMarketPriceHistory(TReadOnlyMarket& market);
// Drops the histories that were closed an hour or more ago (on the program's
// clock). Their holders keep what they hold.
void PurgeClosedEventPriceData();
// Drops every history (shutdown, tests).
void ClearEventPriceData();
