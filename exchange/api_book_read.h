#pragma once

// A listMarketBook answer read once, front to back, with simdjson On-Demand:
// the members the adapters use, gathered per market into plain structures
// whose texts are views into the reader's buffers. No document tree is built.
// For the sources of this folder only.

#include <QByteArray>
#include <QtGlobal>

#include <string_view>
#include <utility>
#include <vector>

// One JSON value as the adapters read values: scalars keep their text (a
// string's unescaped text or a number's token), anything else only its kind.
struct TJsonScalar {
    enum TKind : unsigned char { jkMissing, jkNull, jkBool, jkNumber, jkString, jkOther };
    TKind Kind = jkMissing;
    bool Flag = false;
    // A number's value as the parser read it; 0 when it has none that fits.
    double Number = 0;
    std::string_view Text;
};

struct TPriceSizeRead {
    double Price = 0;
    double Size = 0;
};

struct TMatchRead {
    TJsonScalar BetId, MatchId, Size, Price, MatchDate;
};

struct TOrderRead {
    TJsonScalar BetId, OrderType, Price, SizeMatched, SizeRemaining, SizeVoided, PersistenceType, Side,
        PlacedDate, BspLiability;
};

struct TRunnerRead {
    TJsonScalar SelectionId, Handicap, Status, LastPriceTraded, TotalMatched, AdjustmentFactor, RemovalDate;
    // Of "sp"; missing when "sp" is missing or no object.
    TJsonScalar FarPrice, NearPrice, ActualSP;
    // Of "ex": the object elements of its lists, in answer order.
    std::vector<TPriceSizeRead> ToBack, ToLay, TradedVolume;
    // "orders" is a list with this many elements, the objects among them in Orders.
    bool OrdersIsArray = false;
    qsizetype OrderCount = 0;
    std::vector<TOrderRead> Orders;
    bool MatchesIsArray = false;
    std::vector<TMatchRead> Matches;
};

struct TMarketRead {
    TJsonScalar MarketId, IsMarketDataDelayed, Status, BetDelay, BspReconciled, Complete, Inplay,
        NumberOfWinners, NumberOfRunners, NumberOfActiveRunners, LastMatchTime, TotalMatched, TotalAvailable,
        CrossMatching, RunnersVoidable, Version;
    // The object elements of "runners"; only the first RunnerCount are this
    // market's (the rest are kept for their capacity).
    std::vector<TRunnerRead> Runners;
    std::size_t RunnerCount = 0;
};

// A runner of a listMarketCatalogue answer.
struct TCatalogueRunnerRead {
    TJsonScalar SelectionId, Handicap, RunnerName, SortPriority;
    // "metadata" is an object: its members in answer order, null ones too.
    bool MetadataIsObject = false;
    std::vector<std::pair<std::string_view, TJsonScalar>> Metadata;
};

// An element of a listMarketCatalogue answer. Members of "event",
// "eventType", "competition" and "description" are missing when those are
// no objects.
struct TCatalogueRead {
    bool IsObject = false;
    TJsonScalar MarketId, MarketName, MarketStartTime, TotalMatched;
    TJsonScalar EventId, EventName, EventCountryCode, EventTimezone, EventOpenDate;
    TJsonScalar EventTypeId, EventTypeName;
    TJsonScalar CompetitionId, CompetitionName;
    bool HasDescription = false;
    TJsonScalar PersistenceEnabled, BspMarket, MarketTime, SuspendTime, SettleTime, BettingType,
        TurnInPlayEnabled, MarketType, Regulator, MarketBaseRate, DiscountAllowed, Wallet, Rules, RulesHasDate,
        Clarifications, EachWayDivisor;
    bool RunnersIsArray = false;
    // The object elements of "runners"; only the first RunnerCount are this
    // market's.
    std::vector<TCatalogueRunnerRead> Runners;
    std::size_t RunnerCount = 0;
};

// The number a value gives where the adapters read an amount: a JSON number,
// or a string holding one ("," or "." as decimal separator); 0 otherwise.
double JsonStringNumber(std::string_view text);
inline double JsonScalarNumber(const TJsonScalar& value)
{
    if (value.Kind == TJsonScalar::jkNumber)
        return value.Number;
    return value.Kind == TJsonScalar::jkString ? JsonStringNumber(value.Text) : 0;
}

// Whole cents of an amount, halves to the even cent, held within ±10^15.
qint64 Cents(double amount);
// The voided-match search (FindVoidedMatches) over one bet's sizes in cents,
// all positive, in match-id order, for a positive `target`: the last run
// that adds up, as the positions of its first and last match; false when
// none does.
bool FindVoidedRun(const std::vector<qint64>& cents, qint64 target, std::size_t& first, std::size_t& last);

// Called once per market object of the answer's top-level list, in order.
using TMarketVisitor = void (*)(const TMarketRead& market, void* context);

// Reads the answer and visits its markets. False when the answer is no JSON
// list or stops being valid JSON where it is read; the visits made until then
// are to be discarded. Exceptions of the visitor pass through.
bool ReadMarketBookAnswer(const QByteArray& answer, TMarketVisitor visit, void* context);

// Called once per element of a listMarketCatalogue answer's top-level list,
// in order, objects or not.
using TCatalogueVisitor = void (*)(const TCatalogueRead& market, void* context);

// As ReadMarketBookAnswer, for a listMarketCatalogue answer.
bool ReadMarketCatalogueAnswer(const QByteArray& answer, TCatalogueVisitor visit, void* context);

// The name of the SIMD kernel the reader runs on this machine
// ("haswell", "westmere" or "fallback").
const char* MarketBookReaderKernel();
// Makes the reader run the named kernel instead, for tests and benchmarks;
// false (and nothing changed) when this processor cannot run it. An empty
// name goes back to the processor's choice.
bool UseMarketBookReaderKernel(const char* name);

// The kernels, one per instruction set; each is compiled for its own.
#define SKELVOR_DECLARE_BOOK_KERNEL(ns)                                                              \
    namespace ns {                                                                                   \
    bool ReadMarketBook(const char* data, std::size_t size, std::size_t capacity, TMarketVisitor visit, \
                        void* context);                                                              \
    bool ReadMarketCatalogue(const char* data, std::size_t size, std::size_t capacity,                 \
                             TCatalogueVisitor visit, void* context);                                  \
    }
SKELVOR_DECLARE_BOOK_KERNEL(BookKernelIcelake)
SKELVOR_DECLARE_BOOK_KERNEL(BookKernelHaswell)
SKELVOR_DECLARE_BOOK_KERNEL(BookKernelWestmere)
SKELVOR_DECLARE_BOOK_KERNEL(BookKernelFallback)
#undef SKELVOR_DECLARE_BOOK_KERNEL
