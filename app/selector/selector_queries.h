#pragma once

#include <app/selector/search_params.h>
#include <exchange/api_ng_method.h>
#include <model/date_time.h>

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class Exception;
class TExchangeAPI;
class TObject;
class TWorkerThread;

// The market selector's queries: every change of the choices asks the
// exchange for the values of each facet that the other choices leave, with
// their market counts, and for the matching markets. The queries run on
// worker threads; identical requests within 30 seconds are answered from one
// program-wide cache; changes made while a refresh runs fold into one
// follow-up refresh. Every query goes to the main exchange.

inline constexpr int SelectorExchangeId = 1;
inline constexpr int SelectorMaxMarkets = 1000;
inline constexpr int HorseRacingEventTypeId = 7;
inline constexpr int GreyhoundRacingEventTypeId = 4339;

// ---- Answers ------------------------------------------------------------------------

struct TSportData {
    int ExchangeId = 0;
    int EventTypeId = 0;
    QString EventTypeName;
    int MarketCount = 0;
};

struct TCountryData {
    int ExchangeId = 0;
    QString CountryCode;
    int MarketCount = 0;
};

struct TCompData {
    int ExchangeId = 0;
    int CompId = 0;
    QString CompName;
    int MarketCount = 0;
};

// The selector's own market-type item (the market helpers have an unrelated
// TMarketTypeData).
struct TSelectorMarketTypeData {
    int ExchangeId = 0;
    QString MarketType; // the exchange's market type code
    int MarketCount = 0;
};

struct TEventData {
    int ExchangeId = 0;
    int EventId = 0;
    QString EventName;
    QString Venue;
};

// One market of the selector's market list.
struct TSelectorMarketData {
    TSelectorMarketData() = default;
    TSelectorMarketData(int exchangeId, int marketId, const QString& marketName, TDateTime marketStartTime,
                        TInplayState inplayState, int eventTypeId, const QString& eventTypeName, int compId,
                        const QString& compName, int eventId, const QString& eventName, double totalMatched,
                        const QString& eventCountryCode, int runnerCount);

    int ExchangeId = 0;
    int MarketId = 0; // the number after the dot of the exchange's market id
    QString MarketName;
    TDateTime MarketStartTime = 0; // local time; 0 when the answer had none
    TInplayState InplayState = isNotGoingInplay;
    int EventTypeId = 0;
    QString EventTypeName;
    int CompId = 0;
    QString CompName;
    int EventId = 0;
    QString EventName;
    double TotalMatched = 0;
    QString EventCountryCode;
    int RunnerCount = -1; // -1 when the answer has no runners

    bool operator==(const TSelectorMarketData&) const = default;
};

// ---- Answer parsers ------------------------------------------------------------------
// The facet answers are the exchange client's lines: fields split at ";",
// each trimmed and unescaped; lines with fewer fields than their kind needs
// are skipped. A number that is no whole number raises EConvertError.

std::vector<TSportData> ParseSportLines(const QString& answer);
std::vector<TCountryData> ParseCountryLines(const QString& answer, int exchangeId);
std::vector<TCompData> ParseCompetitionLines(const QString& answer, int exchangeId);
std::vector<TSelectorMarketTypeData> ParseMarketTypeLines(const QString& answer, int exchangeId);
std::vector<TEventData> ParseEventLines(const QString& answer, int exchangeId);

// A listMarketCatalogue answer (a JSON list) into markets of `inplayState`.
// An answer that is no JSON list gives none; an id that is no whole number
// raises EConvertError.
std::vector<TSelectorMarketData> ParseSelectorMarkets(const QByteArray& answer, TInplayState inplayState);

// ---- Requests -----------------------------------------------------------------------

// The facet queries, in the order a refresh starts them.
enum TFacetQuery { fqEventTypes, fqCountries, fqCompetitions, fqMarketTypes, fqVenues };

// The ends of the start-time range around the local time `now`, as request
// texts (UTC, "yyyy-mm-ddThh:nn:ss.zzzZ"); "" for "Anytime". Weeks start on
// Monday.
QString GetStartTimeFrom(TTimeRange range, TDateTime now);
QString GetStartTimeTo(TTimeRange range, TDateTime now);

// The request of a facet query: {"filter": {...}} with the chosen facets but
// the query's own, the start-time range, the in-play choices and "withOrders"
// when ticked. The venue query keeps every facet and asks for the racing
// sports among the chips only.
QString BuildFacetFilter(const TSearchParams& choices, TFacetQuery query, TDateTime now);
// The filter object of the market queries: the facets, the start-time range
// and "withOrders" when ticked, without the in-play keys.
QString BuildMarketFilter(const TSearchParams& choices, TDateTime now);
// Whether the chips hold horse or greyhound racing, so that the venue query
// runs.
bool NeedsVenueQuery(const TSearchParams& choices);

// Which answer list a market query fills.
enum TMarketTarget { mtGoingInplay, mtNotGoingInplay, mtInplay };

struct TMarketQuery {
    QString Request; // the whole listMarketCatalogue request
    TInplayState InplayState = isNotGoingInplay; // what its markets are
    int Client = 1; // 1, 2 or 3: the market client it runs on
    TMarketTarget Target = mtGoingInplay;
};

// The market queries of the choices, by their going-in-play (G) and in-play
// (P) choices; none for G "No" with P "Yes".
std::vector<TMarketQuery> BuildMarketQueries(const TSearchParams& choices, TDateTime now);

// ---- The answer cache ----------------------------------------------------------------

struct TCacheItem {
    int ExchangeId = 0;
    TAPINGMethod APIMethod = ngListCompetitions;
    QString Params;
    QString Resp;
    TDateTime StartTime = 0;
    std::size_t ParamsHash = 0;
};

// Answers by operation, exchange and exact request text, for 30 seconds of
// the program's clock. Items stored more than 30 seconds ago, or 1 second or
// more in the future (the clock was put back), are dropped on every access.
// Thread-safe.
class TSelectorAnswerCache {
public:
    static constexpr qint64 MaxAgeMs = 30000;
    static constexpr qint64 MaxFutureMs = 1000;

    bool GetCachedAnswer(int exchangeId, TAPINGMethod method, const QString& params, QString& answer);
    void PutCachedAnswer(int exchangeId, TAPINGMethod method, const QString& answer, const QString& params);
    int Count() const;
    void Clear();

private:
    // Drops the stale items; the index of the newest matching one, or -1.
    int Sweep(int exchangeId, TAPINGMethod method, const QString& params, std::size_t hash, qint64 nowMs);

    mutable std::mutex FLock;
    std::vector<TCacheItem> FItems; // oldest first
};

// The program's one cache.
TSelectorAnswerCache& SelectorAnswerCache();

// ---- The controller -------------------------------------------------------------------

// The refresh of one selector window: its four exchange clients (one for the
// facet queries, which follow one another, three for the market queries,
// which run side by side), the refresh state and the answer lists. The
// window owns it, gives it the choices before each RefreshAll and hears of
// progress and results through the callbacks. Everything but the workers runs
// on the user-interface thread; completions that arrive after the controller
// has gone are dropped.
class TSelectorQueries : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSelectorQueries)

public:
    // Makes the four clients from the current session; raises "The Session
    // Token is not defined." without one.
    explicit TSelectorQueries(QObject* parent = nullptr);
    ~TSelectorQueries() override;

    // The choices the next refresh asks for.
    TSearchParams& Choices() { return FChoices; }
    void SetChoices(const TSearchParams& choices) { FChoices.Assign(choices); }

    // Starts a refresh; during one it only notes that the choices changed.
    void RefreshAll();
    // The last query of a refresh has completed.
    void RefreshDone();

    std::function<void(bool busy)> OnProgress; // show (true) or hide the progress panel
    std::function<void()> OnShowResults;       // the lists hold a finished refresh

    int InRefreshCount() const { return FInRefreshCount; }
    bool StateChanged() const { return FStateChanged; }
    // Set when a refresh starts: the window empties its market list when it
    // next shows results, and clears the flag.
    bool ClearMarkets() const { return FClearMarkets; }
    void SetClearMarkets(bool value) { FClearMarkets = value; }

    // Puts answers in place as a finished refresh leaves them (the screens
    // tool and the benchmarks show made-up answers this way).
    struct TAnswers {
        std::vector<TSportData> Sports;
        std::vector<TCountryData> Countries;
        std::vector<TCompData> Competitions;
        std::vector<TSelectorMarketTypeData> MarketTypes;
        std::vector<TEventData> EventList;
        std::vector<TSelectorMarketData> GoingInplayMarkets;
        std::vector<TSelectorMarketData> NotGoingInplayMarkets;
        std::vector<TSelectorMarketData> InplayMarkets;
    };
    void SetAnswers(TAnswers answers);

    const std::vector<TSportData>& Sports() const { return FSports; }
    const std::vector<TCountryData>& Countries() const { return FCountries; }
    const std::vector<TCompData>& Competitions() const { return FCompetitions; }
    const std::vector<TSelectorMarketTypeData>& MarketTypes() const { return FMarketTypes; }
    const std::vector<TEventData>& EventList() const { return FEventList; }
    const std::vector<TSelectorMarketData>& GoingInplayMarkets() const { return FGoingInplayMarkets; }
    const std::vector<TSelectorMarketData>& NotGoingInplayMarkets() const { return FNotGoingInplayMarkets; }
    const std::vector<TSelectorMarketData>& InplayMarkets() const { return FInplayMarkets; }

private:
    struct TMyData2; // the work of a facet query
    struct TMyData;  // the work of a market query

    void StartFacetQuery(TFacetQuery query);
    void StartMarketQueries();
    void StartQuery(const std::function<void()>& work, const std::function<void(const Exception* ex)>& completion);
    void FacetDone(TMyData2& work);
    void QueryFinished(TObject* thread);
    std::shared_ptr<TExchangeAPI> MarketClient(int client) const;

    std::shared_ptr<TExchangeAPI> FObjContainerFacetsUK;
    std::shared_ptr<TExchangeAPI> FObjContainerMarketsUK1;
    std::shared_ptr<TExchangeAPI> FObjContainerMarketsUK2;
    std::shared_ptr<TExchangeAPI> FObjContainerMarketsUK3;

    TSearchParams FChoices;
    int FInRefreshCount = 0;
    bool FStateChanged = false;
    bool FClearMarkets = false;
    std::vector<std::shared_ptr<TWorkerThread>> FThreads;

    std::vector<TSportData> FSports;
    std::vector<TCountryData> FCountries;
    std::vector<TCompData> FCompetitions;
    std::vector<TSelectorMarketTypeData> FMarketTypes;
    std::vector<TEventData> FEventList;
    std::vector<TSelectorMarketData> FGoingInplayMarkets;
    std::vector<TSelectorMarketData> FNotGoingInplayMarkets;
    std::vector<TSelectorMarketData> FInplayMarkets;
};
