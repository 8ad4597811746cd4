#pragma once

#include <tests/exchange_double/exchange_double.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The betting side of the local exchange: a few markets the test sets, with
// their runners, price ladders and traded volume, and a small order book in
// which the test's bets are placed, matched, cancelled, changed and replaced
// as the exchange does it.
//
// Operations it answers on the betting endpoint: listMarketCatalogue (the
// filter and the market projections honoured; "inPlayOnly" false keeps the
// markets not in play, "turnInPlayEnabled" keeps those that do or do not
// turn in play, "withOrders" those holding orders in one of its states, and
// an empty "from" or "to" of "marketStartTime" is no bound: the double's
// choice, as the exchange's is its own), listMarketBook and
// listRunnerBook (price, order and match projections, best-offer depth,
// matchedSince), listEventTypes, listEvents, listCompetitions, listCountries,
// listMarketTypes, placeOrders, cancelOrders, updateOrders and replaceOrders.
//
// The exchange's own checks give its error codes: a market that is not
// "OPEN" (MARKET_SUSPENDED, MARKET_NOT_OPEN_FOR_BETTING), a stake below the
// minimum or a starting-price liability below its minimum (INVALID_BET_SIZE),
// a persistence the market does not offer (INVALID_PERSISTENCE_TYPE), a price
// off the tick ladder (INVALID_ODDS), an unknown or removed runner, an unknown
// or finished bet. Any other rejection is scripted with RejectNext.

struct TDoublePriceSize {
    double Price = 0;
    double Size = 0;
};

struct TDoubleRunner {
    long long SelectionId = 0;
    double Handicap = 0;
    std::string Name;
    int SortPriority = 1;
    std::string Status = "ACTIVE"; // "ACTIVE", "REMOVED", "WINNER", "LOSER", "PLACED", "HIDDEN"
    double AdjustmentFactor = 0;
    double LastPriceTraded = 0;
    double TotalMatched = 0;
    std::string RemovalDate;
    // Best first: the highest back price and the lowest lay price lead.
    std::vector<TDoublePriceSize> AvailableToBack;
    std::vector<TDoublePriceSize> AvailableToLay;
    std::vector<TDoublePriceSize> TradedVolume;
    double FarPrice = 0;
    double NearPrice = 0;
    double ActualSP = 0; // 0: not known yet
    std::vector<TDoublePriceSize> BackStakeTaken;
    std::vector<TDoublePriceSize> LayLiabilityTaken;
    // Metadata values by key (every value a text, as the exchange sends them).
    std::map<std::string, std::string> Metadata;
};

struct TDoubleMarket {
    std::string MarketId = "1.100";
    std::string MarketName = "Match Odds";
    std::string MarketStartTime = "2024-03-05T14:30:00.000Z";
    std::string Status = "OPEN"; // "OPEN", "SUSPENDED", "CLOSED", "INACTIVE"
    int BetDelay = 0;
    bool Inplay = false;
    bool MarketDataDelayed = false;
    bool BspReconciled = false;
    bool Complete = true;
    bool CrossMatching = true;
    bool RunnersVoidable = false;
    int NumberOfWinners = 1;
    long long Version = 1000;
    std::string LastMatchTime;
    double TotalMatched = 0;
    // description
    bool PersistenceEnabled = true;
    bool BspMarket = false;
    std::string MarketTime = "2024-03-05T14:30:00.000Z";
    std::string SuspendTime = "2024-03-05T14:30:00.000Z";
    std::string SettleTime;
    std::string BettingType = "ODDS";
    bool TurnInPlayEnabled = true;
    std::string MarketType = "MATCH_ODDS";
    std::string Regulator = "GIBRALTAR REGULATOR";
    double MarketBaseRate = 5;
    bool DiscountAllowed = true;
    std::string Wallet = "UK wallet";
    std::string Rules = "Market rules.";
    bool RulesHasDate = false;
    std::string Clarifications;
    double EachWayDivisor = 0; // 0: not sent
    // event, event type, competition ("" ids: the market has none)
    std::string EventId = "27867922";
    std::string EventName = "Home v Away";
    std::string CountryCode = "GB";
    std::string Timezone = "Europe/London";
    std::string Venue;
    std::string OpenDate = "2024-03-05T14:30:00.000Z";
    std::string EventTypeId = "1";
    std::string EventTypeName = "Soccer";
    std::string CompetitionId = "10932509";
    std::string CompetitionName = "English Premier League";
    std::string CompetitionRegion = "GBR";
    std::vector<TDoubleRunner> Runners;
};

struct TDoubleMatch {
    std::string BetId;
    std::string MatchId;
    double Price = 0;
    double Size = 0;
    std::string MatchDate;
};

struct TDoubleOrder {
    std::string BetId;
    std::string MarketId;
    long long SelectionId = 0;
    double Handicap = 0;
    std::string OrderType = "LIMIT"; // "LIMIT", "LIMIT_ON_CLOSE", "MARKET_ON_CLOSE"
    std::string PersistenceType = "LAPSE";
    std::string Side = "BACK";
    double Price = 0;
    double Size = 0;
    double BspLiability = 0;
    std::string PlacedDate;
    double SizeMatched = 0;
    double SizeRemaining = 0;
    double SizeCancelled = 0;
    double SizeLapsed = 0;
    double SizeVoided = 0;
    double AveragePriceMatched = 0;
    std::vector<TDoubleMatch> Matches;
    std::string ReplacedBetId; // the bet a replaceOrders call put this one in place of
    bool Executable() const;
};

// A rejection the next call of an order operation meets.
struct TDoubleRejection {
    std::string ErrorCode;                      // of the instruction(s) hit
    std::string ReportErrorCode = "BET_ACTION_ERROR";
    int Instruction = -1;                       // the instruction hit, -1: every one
    // The other instructions go through and the report says
    // "PROCESSED_WITH_ERRORS" (otherwise nothing is done and it says "FAILURE").
    bool Partial = false;
    // replaceOrders: the cancel part goes through and only the new bet fails.
    bool PlacePartOnly = false;
    // placeOrders: the report says "TIMEOUT" ("TIMEOUT_ERROR") and the
    // instructions are carried out later, as the exchange documents it: on
    // SettleTimedOut, or with the first call that comes AppearAfterMs later.
    bool TimedOut = false;
    int AppearAfterMs = 200;
    // Only a call for this market meets the rejection ("": any market).
    std::string MarketId;
};

class TDoubleBetting {
public:
    TDoubleBetting();
    ~TDoubleBetting();
    TDoubleBetting(const TDoubleBetting&) = delete;
    TDoubleBetting& operator=(const TDoubleBetting&) = delete;

    // Adds the betting operations to `exchange`; again after each Reset of it.
    void Install(TExchangeDouble& exchange);

    // Markets.
    void AddMarket(const TDoubleMarket& market);
    void UpdateMarket(const std::string& marketId, const std::function<void(TDoubleMarket&)>& change);
    TDoubleMarket Market(const std::string& marketId) const;

    // The exchange's minimums of the account currency.
    void SetMinimumStake(double stake);
    void SetMinimumBspLiability(double liability);
    // The time the exchange stamps on bets and matches ("" for the clock).
    void SetNow(const std::string& isoUtc);

    // Orders. AddOrder puts an order straight into the book (its bet id is
    // made when empty) without matching it.
    std::string AddOrder(TDoubleOrder order);
    TDoubleOrder Order(const std::string& betId) const; // empty bet id when unknown
    std::vector<TDoubleOrder> Orders(const std::string& marketId) const;
    // Matches `size` of the bet's remainder at `price` (its own price when
    // 0), dated `matchDate` (now when empty); the new match id.
    std::string MatchOrder(const std::string& betId, double size, double price = 0,
                           const std::string& matchDate = {});
    // Voids these matches of the bet.
    void VoidMatches(const std::string& betId, const std::vector<std::string>& matchIds);

    // The next call of `operation` ("placeOrders", ...) meets `rejection`.
    void RejectNext(const std::string& operation, const TDoubleRejection& rejection);
    // Carries out the placements of timed-out calls now.
    void SettleTimedOut();

    struct TState;

private:
    std::shared_ptr<TState> FState;
};

// A recorded exchange answer (a JSON-RPC envelope) as the REST endpoint sends
// it: its "result" member as JSON text.
std::string RecordedResult(const std::string& envelope);
