#pragma once

#include <exchange/stream_changes.h>
#include <model/date_time.h>
#include <model/trading_types.h>

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// A price-to-amount ladder keyed by the price in hundredths (OddsKey: the
// nearest integer, the even one at a tie), ascending, one item a price.
class TPriceData {
public:
    struct TPriceItem {
        float Odds = 0;
        float Amount = 0;
    };

    float GetAmount(float odds) const;
    // Nothing for a negative value or a price below 1; a zero value removes
    // the price, any other sets it.
    void SetAmount(float odds, float value);
    int Count() const { return static_cast<int>(FItems.size()); }
    // Zeros for an index out of range.
    TPriceItem GetItem(int index) const;
    double Sum() const;
    // The same prices with the same amounts (to within 0.001).
    bool SameAs(const TPriceData& other) const;
    void Clear() { FItems.clear(); }

private:
    struct TPriceItemInt {
        std::int32_t Odds = 0;
        float Amount = 0;
    };
    std::vector<TPriceItemInt> FItems;
};

enum TValidationStatus : std::uint8_t { vsUnknown, vsValid, vsInvalid };
enum TRunnerValidationStatus : std::uint8_t { rvsUnknown, rvsInvalidMatches, rvsInvalidBets, rvsValid };

class TMatchData {
public:
    QString MatchId;
    float Price = 0;
    float Size = 0;
    TDateTime MatchedDate = 0; // local time
};

class TBetData {
public:
    QString BetId;
    TBetCategory BetCategory = bcE;
    TBetPersistence BetPersistence = bpNone;
    TBidType BetType = btBack;
    float Odds = 0;
    float Stake = 0;
    float BSPLiability = 0;
    TDateTime PlacedDate = 0; // local time
    double AvgPriceMatched = 0;
    float SizeMatched = 0;
    float SizeRemaining = 0;
    float SizeLapsed = 0;
    float SizeCancelled = 0;
    float SizeVoided = 0;
    std::vector<std::unique_ptr<TMatchData>> Matches;
    TValidationStatus FIsValid = vsUnknown;

    TValidationStatus IsValid() const { return FIsValid; }
    // Every field from BetId to SizeVoided; the matches and the validity stay.
    void Assign(const TBetData& source);
};

class TRunnerBetData {
public:
    int SelectionId = 0;
    double Handicap = 0;
    std::vector<std::unique_ptr<TBetData>> Bets;
    TPriceData MBList; // matched backs by price
    TPriceData MLList; // matched lays by price
    TRunnerValidationStatus FIsValid = rvsUnknown;
    // A runner that an answer left invalid is not asked for again before
    // RetryAtMs (the clock's monotonic milliseconds); the pause doubles with
    // every such answer and ends once the runner is valid.
    qint64 RetryAtMs = 0;
    qint64 RetryPauseMs = 0;

    TRunnerValidationStatus IsValid() const { return FIsValid; }
    TBetData* FindBet(const QString& betId) const;
};

class TMarketBetData {
public:
    int ExchangeId = 0;
    int MarketId = 0;
    // From API-NG answers only; empty until one arrives.
    QString MarketStatus;
    std::vector<std::unique_ptr<TRunnerBetData>> Runners;
    TValidationStatus FIsValid = vsUnknown;

    TValidationStatus IsValid() const { return FIsValid; }
    TRunnerBetData* FindRunner(int selectionId, double handicap) const;
};

// A bet is valid when its matches add up to its matched size.
void ValidateBet(TBetData& bet);
// The runner's bets, their matches and the exchange's matched ladders agree.
void ValidateRunner(TRunnerBetData& runner);
// Valid unless a runner lacks matches or bets.
void ValidateMarket(TMarketBetData& market);

// An API-NG call that brings the orders and matches of invalid runners.
struct TOrderRefreshRequest {
    // "R;..." or "M;...": what is in flight until the answer is taken in.
    QString Description;
    bool RunnerRequest = false; // listRunnerBook, else listMarketBook
    int ExchangeId = 1;
    QString Params;
};

// The account's orders per market as the order stream gives them, with the
// matches of each bet fetched over API-NG where the stream lacks them. Only
// one thread uses it; a tool can drive it line by line.
class TStreamOrderCache {
public:
    static constexpr int MaxMarketsPerRequest = 20;
    // The first and the longest pause of a runner that answers leave invalid.
    static constexpr qint64 FirstRetryPauseMs = 1000;
    static constexpr qint64 MaxRetryPauseMs = 64000;

    // Fired after each market item and for each market an answer touched,
    // with the live cache.
    std::function<void(int exchangeId, int marketId, TMarketBetData& marketBetData)> OnOrderChange;

    void BeginChanges(bool fullImage);
    // Applies one item of "oc"; raises EStreamFormatError for a market id
    // that does not convert.
    void ApplyChange(const TStreamOrderChange& item, bool fullImage);

    // The next request for the invalid runners that nothing in flight covers
    // and no pause holds back, for at most twenty markets; false when there
    // is none. The request counts as in flight from now on.
    bool NextRequest(TOrderRefreshRequest& request);
    // Takes in an answer (empty when the call failed) and releases its
    // request.
    void ApplyAnswer(const std::string& answer, const QString& description);

    TMarketBetData* Find(int exchangeId, int marketId) const;
    TMarketBetData& FindOrCreate(int exchangeId, int marketId);
    const std::vector<std::unique_ptr<TMarketBetData>>& Markets() const { return FMBDList; }
    const QStringList& RequestsInFlight() const { return FBFAPIReqList; }
    void Clear();

private:
    void Fire(TMarketBetData& market);

    std::vector<std::unique_ptr<TMarketBetData>> FMBDList;
    QStringList FBFAPIReqList;
};
