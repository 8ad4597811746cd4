#pragma once

#include <exchange/stream_changes.h>
#include <model/contender.h>
#include <model/date_time.h>
#include <model/trading_types.h>

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// One level of a level-based ladder: price and amount as the exchange gave
// them.
struct TPD {
    float Odds = 0;
    float Amt = 0;
};

// Levels 0 (the best) to 9.
using TPDArray = std::array<TPD, 10>;

// The level-based ladders of one runner ("bdatb", "bdatl", "batb", "batl").
class TBDSelData {
public:
    int SelectionId = 0;
    double Handicap = 0;
    TPDArray Bdatb{};
    TPDArray Bdatl{};
    TPDArray Batb{};
    TPDArray Batl{};
};

// The stream's picture of one market: its definition, its runners with their
// prices, and the level ladders of a best-prices subscription.
class TMarketData {
public:
    std::vector<std::unique_ptr<TBDSelData>> BDList;
    int ExchangeId = 0;
    int MarketId = 0;
    // TContender objects only.
    TContenderList Selections;
    int EventTypeId = 0;
    int EventId = 0;
    int InplayDelay = 0;
    QString MarketStatus;
    bool BSPMarket = false;
    int NumberOfWinners = 0;
    // Removed-runner records joined by "|".
    QString RemovedRunners;
    bool DiscountAllowed = false;
    double MarketBaseRate = 0;
    QString CountryISO3;
    QString TimeZone;
    TDateTime StartTimeGMT = 0;
    TBettingType BettingType = mtUnknown;
    QString MarketType;
    bool TurningInplay = false;
    bool PersEnabled = false;
    bool CrossMatching = false;
    // The change items applied to this market since it was last fired
    // (OnMarketChange): more than one where held changes fire together.
    int ItemsSinceFired = 0;
    // In the cache's list of held markets, waiting to be fired.
    bool Held = false;

    // The first of the list with that id and handicap (to within 0.001), by
    // the indices below; with a position, the entry there first, where it
    // can only be that one.
    TContender* FindSelection(qint32 selectionId, double handicap) const;
    TContender* FindSelection(qint32 selectionId, double handicap, std::size_t position) const;
    TBDSelData* FindBDSelData(int selectionId, double handicap) const;
    TBDSelData* FindBDSelData(int selectionId, double handicap, std::size_t position) const;

    // Selections and BDList by selection id, in list order, kept beside the
    // lists by the cache (a line may name tens of thousands of runners);
    // whoever changes the lists changes these with them, and an id with no
    // entry left leaves its index (each index then holds fewer ids than its
    // list entries exactly when an id names more than one).
    std::unordered_map<qint32, std::vector<TContender*>> SelectionIndex;
    std::unordered_map<int, std::vector<TBDSelData*>> BDIndex;
};

// Room a runner's ladders are built in before it takes them.
struct TLadderScratch {
    TPriceItems Back;
    TPriceItems Lay;
};

// The market caches of one stream client, kept current by the market change
// messages. Only one thread uses it; a tool can drive it line by line.
class TStreamMarketCache {
public:
    // Fired after each market item has been applied, with the live cache.
    std::function<void(TMarketData& marketData)> OnMarketChange;

    // A message that carries data begins: a full image frees every cache.
    void BeginChanges(bool fullImage);
    // Applies one item of "mc"; raises EStreamFormatError for a market id
    // that does not convert.
    void ApplyChange(const TStreamMarketChange& item, bool fullImage);

    // While changes are held, an item of price changes alone is applied to
    // the cache and its market noted instead of fired: a market changed by
    // several waiting lines is then pushed once, in its latest state. Any
    // other item (an image, a definition, a full image) and FireHeldChanges
    // fire the noted markets first, in the order they were first changed.
    void HoldChanges(bool hold) { FHolding = hold; }
    void FireHeldChanges();
    bool HasHeldChanges() const { return !FHeld.empty(); }

    TMarketData* Find(int exchangeId, int marketId) const;
    const std::vector<std::unique_ptr<TMarketData>>& Markets() const { return FMDList; }
    void Clear();

private:
    TMarketData& FindOrCreate(int exchangeId, int marketId);
    void Remove(int exchangeId, int marketId);

    std::vector<std::unique_ptr<TMarketData>> FMDList;
    std::unordered_map<std::int64_t, TMarketData*> FIndex;
    // The market of the previous item and its id text: a stream of one
    // market names the same market line after line.
    std::string FLastIdText;
    TMarketData* FLast = nullptr;
    bool FHolding = false;
    std::vector<TMarketData*> FHeld;
    TLadderScratch FScratch;
};

// One tab-separated line per market and runner, in cache order: market id,
// market status, selection id, handicap, runner status, last traded price,
// total matched, the sum of the traded volumes, then the best three back
// prices and sizes and the best three lay prices and sizes (best first,
// empty where the ladder is shorter). Numbers in their shortest exact form.
std::string MarketCacheReport(const TStreamMarketCache& cache);
// The same lines for one market.
std::string MarketDataReport(const TMarketData& marketData);

// "ODDS" and the two Asian handicap kinds; anything else is mtUnknown.
TBettingType StreamBettingType(std::string_view text);
// "WINNER", "PLACED", "LOSER"; anything else is rsActive.
TRunnerStatus StreamRunnerStatus(std::string_view text);
