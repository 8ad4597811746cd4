#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// The values of one market or order change item as the stream line reader
// found them, before any cache takes them in. Texts point into the reader's
// buffer and last until it reads the next line. The lists are reused from
// item to item, so a busy stream allocates nothing once they have grown.
//
// The reader fills these through the out-of-line Add... members: the reader
// is built once per instruction set and calls nothing inline of ours.

// One [price, size] item (Count: how many numbers it held).
struct TStreamPair {
    double Price = 0;
    double Size = 0;
    int Count = 0;
};

// One [level, price, size] item.
struct TStreamLevel {
    double Level = 0;
    double Price = 0;
    double Size = 0;
    int Count = 0;
};

class TStreamPairs {
public:
    void Clear() { FCount = 0; }
    void Add(const TStreamPair& item);
    const TStreamPair* begin() const { return FItems.data(); }
    const TStreamPair* end() const { return FItems.data() + FCount; }
    int Count() const { return static_cast<int>(FCount); }

private:
    std::vector<TStreamPair> FItems;
    std::size_t FCount = 0;
};

class TStreamLevels {
public:
    void Clear() { FCount = 0; }
    void Add(const TStreamLevel& item);
    const TStreamLevel* begin() const { return FItems.data(); }
    const TStreamLevel* end() const { return FItems.data() + FCount; }

private:
    std::vector<TStreamLevel> FItems;
    std::size_t FCount = 0;
};

// Reused records: Add hands out the next one, reset.
template <class T>
class TStreamRecords {
public:
    void Clear() { FCount = 0; }
    T& Add();
    // Drops the records from `count` on (fewer than size()).
    void Truncate(std::size_t count);
    // The records made so far, in use or kept for reuse.
    std::size_t Held() const;
    // Frees every record (none is in use afterwards).
    void Release();
    const T* begin() const { return FItems.data(); }
    const T* end() const { return FItems.data() + FCount; }
    std::size_t size() const { return FCount; }

private:
    std::vector<T> FItems;
    std::size_t FCount = 0;
};

// A runner of a market definition.
struct TStreamRunnerDef {
    enum : std::uint32_t {
        hasId = 1u << 0,
        hasHc = 1u << 1,
        hasStatus = 1u << 2,
        hasSortPriority = 1u << 3,
        hasAdjustmentFactor = 1u << 4,
        hasBsp = 1u << 5,
        hasRemovalDate = 1u << 6,
    };
    std::uint32_t Has = 0;
    std::int64_t Id = 0;
    double Hc = 0;
    std::string_view Status;
    std::int64_t SortPriority = 0;
    double AdjustmentFactor = 0;
    double Bsp = 0;
    std::string_view RemovalDate;
    void Reset() { *this = TStreamRunnerDef(); }
};

struct TStreamMarketDef {
    enum : std::uint32_t {
        hasEventTypeId = 1u << 0,
        hasEventId = 1u << 1,
        hasBetDelay = 1u << 2,
        hasStatus = 1u << 3,
        hasBspMarket = 1u << 4,
        hasNumberOfWinners = 1u << 5,
        hasDiscountAllowed = 1u << 6,
        hasMarketBaseRate = 1u << 7,
        hasCountryCode = 1u << 8,
        hasTimezone = 1u << 9,
        hasMarketTime = 1u << 10,
        hasBettingType = 1u << 11,
        hasMarketType = 1u << 12,
        hasTurnInPlayEnabled = 1u << 13,
        hasPersistenceEnabled = 1u << 14,
        hasCrossMatching = 1u << 15,
    };
    std::uint32_t Has = 0;
    std::int64_t EventTypeId = 0;
    std::int64_t EventId = 0;
    std::int64_t BetDelay = 0;
    std::string_view Status;
    bool BspMarket = false;
    std::int64_t NumberOfWinners = 0;
    bool DiscountAllowed = false;
    double MarketBaseRate = 0;
    std::string_view CountryCode;
    std::string_view Timezone;
    std::string_view MarketTime;
    std::string_view BettingType;
    std::string_view MarketType;
    bool TurnInPlayEnabled = false;
    bool PersistenceEnabled = false;
    bool CrossMatching = false;
    bool HasRunners = false;
    TStreamRecords<TStreamRunnerDef> Runners;
    void Reset();
};

// An item of "rc".
struct TStreamRunnerChange {
    enum : std::uint32_t {
        hasId = 1u << 0,
        hasHc = 1u << 1,
        hasTv = 1u << 2,
        hasLtp = 1u << 3,
        hasSpn = 1u << 4,
        hasSpf = 1u << 5,
        hasTrd = 1u << 6,
        hasAtb = 1u << 7,
        hasAtl = 1u << 8,
        hasBdatb = 1u << 9,
        hasBdatl = 1u << 10,
        hasBatb = 1u << 11,
        hasBatl = 1u << 12,
    };
    std::uint32_t Has = 0;
    std::int64_t Id = 0;
    double Hc = 0;
    double Tv = 0;
    double Ltp = 0;
    double Spn = 0;
    double Spf = 0;
    TStreamPairs Trd;
    TStreamPairs Atb;
    TStreamPairs Atl;
    TStreamLevels Bdatb;
    TStreamLevels Bdatl;
    TStreamLevels Batb;
    TStreamLevels Batl;
    void Reset();
};

// An item of "mc".
struct TStreamMarketChange {
    std::string_view Id;
    bool Img = false;
    bool HasDefinition = false;
    // Only with HasDefinition.
    TStreamMarketDef Definition;
    TStreamRecords<TStreamRunnerChange> Runners;
    void Reset();
};

// An order of "uo".
struct TStreamOrder {
    enum : std::uint32_t {
        hasId = 1u << 0,
        hasOt = 1u << 1,
        hasPt = 1u << 2,
        hasSide = 1u << 3,
        hasP = 1u << 4,
        hasS = 1u << 5,
        hasBsp = 1u << 6,
        hasPd = 1u << 7,
        hasAvp = 1u << 8,
        hasSm = 1u << 9,
        hasSr = 1u << 10,
        hasSl = 1u << 11,
        hasSc = 1u << 12,
        hasSv = 1u << 13,
        hasLd = 1u << 14,
    };
    std::uint32_t Has = 0;
    std::int64_t Id = 0;
    std::string_view Ot;
    std::string_view Pt;
    std::string_view Side;
    double P = 0;
    double S = 0;
    double Bsp = 0;
    std::int64_t Pd = 0;
    double Avp = 0;
    double Sm = 0;
    double Sr = 0;
    double Sl = 0;
    double Sc = 0;
    double Sv = 0;
    std::int64_t Ld = 0;
    void Reset() { *this = TStreamOrder(); }
};

// An item of "orc".
struct TStreamOrderRunner {
    std::int64_t Id = 0;
    double Hc = 0;
    bool FullImage = false;
    TStreamRecords<TStreamOrder> Orders;
    TStreamPairs Mb;
    TStreamPairs Ml;
    void Reset();
};

// An item of "oc".
struct TStreamOrderChange {
    std::string_view Id;
    bool FullImage = false;
    TStreamRecords<TStreamOrderRunner> Runners;
    void Reset();
};

// Takes the items of change messages as the reader meets them. Begin comes
// once per "mcm"/"ocm" that carries data ("ct" "SUB_IMAGE", "RESUB_DELTA" or
// none), before its items, even when it has none.
class TStreamChangeSink {
public:
    virtual ~TStreamChangeSink() = default;
    virtual void BeginMarketChanges(bool fullImage) = 0;
    virtual void MarketChange(const TStreamMarketChange& item, bool fullImage) = 0;
    virtual void BeginOrderChanges(bool fullImage) = 0;
    virtual void OrderChange(const TStreamOrderChange& item, bool fullImage) = 0;
};

// Raises EStreamFormatError for the value of `key`; out of line for the
// reader's sake.
[[noreturn]] void RaiseStreamFormatError(std::string_view key, const char* problem);

// The exchange's market id text, the exchange id and the market number
// separated by "."; raises EStreamFormatError when it does not convert.
void SplitStreamMarketId(std::string_view text, int& exchangeId, int& marketId);
