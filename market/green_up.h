#pragma once

#include <model/contender.h>
#include <model/trading_types.h>

#include <QtGlobal>

#include <functional>
#include <optional>
#include <vector>

class TReadOnlyMarket;
class TExchangeAPI;
struct TMarketParts;

// Greening up: one hedge bet on a selection so that the user's profit or
// loss is the same whether it wins or loses; for a whole market, one such bet
// per selection.

// ---- Single selections ------------------------------------------------------

// The side of the green-up bet for a position that wins `winPL` and loses
// `losePL`: lay when the win is better, back when the loss is; false when the
// two differ by less than 0.01 (already green).
bool GetGreenUpSide(double winPL, double losePL, TBidType& side);

// The green-up bet at `odds`, its stake in whole cents (see the source for
// the rounding). False when no bet is needed, the price is not within
// (1, 1000] or the stake is not above 0.
bool CalcGreenUpBet(double& stake, TBidType& side, double winPL, double losePL, double odds);
// The same for an each-way bet with the market's each-way divisor.
bool CalcEachWayGreenUpBet(double& stake, TBidType& side, double winPL, double losePL, double odds,
                           double eachWayDivisor);

// The worse outcome of the position after the bet.
double CalcWorstPLAfterBet(TBidType side, double winPL, double losePL, double odds, double stake);
// The worst of win, place and lose after an each-way bet.
double CalcWorstEachWayPLAfterBet(TBidType side, double winPL, double placePL, double losePL,
                                  double eachWayDivisor, double odds, double stake);

// The price to green up at on `side`, from the selection's best back and lay
// prices; `fixedStep` steps on the Asian-handicap ladder.
double GetGreenUpOdds(TGreeningUpPrice priceKind, bool fixedStep, const TBaseContender& selection,
                      TBidType side);

// 0 single winner, 1 several winners, 2 each-way, 3 not a fixed-odds market.
int GetGreenUpMarketKind(const TMarketParts& market);
int GetGreenUpMarketKind(TReadOnlyMarket& market);

// Whether a bet of `stake` on `side` can be placed on the selection: at or
// above the account's minimum bet size always; below it only where the
// ladder leaves room.
bool CanPlaceGreenUpBet(TBidType side, const TBaseContender& selection, double stake);

// A score name "a - b" of two whole numbers; false for any other text.
bool ParseScoreName(const QString& text, int& home, int& away);

// ---- Impossible outcomes ----------------------------------------------------

// What greening up reads of the application options.
struct TGreenUpOptions {
    bool IgnoreImpossibleOutcomes = true;
    double MinBackOddsOfImpossibleOutcome = 1000.0;
    bool UseLiveScores = true;
};
using TGreenUpOptionsSource = std::function<TGreenUpOptions()>;
// The current score of a soccer event, when a valid live score is known.
using TLiveScoreSource = std::function<bool(qint32 eventId, int& home, int& away)>;
// By default greening up reads the program's options and the soccer scores
// feed (a score only while its record is valid); tests put their own in, and
// empty sources restore the defaults.
void SetGreenUpOptionsSource(TGreenUpOptionsSource source);
void SetGreenUpLiveScoreSource(TLiveScoreSource source);

// True with the option's threshold in a soccer correct-score market when
// impossible outcomes are to be ignored; otherwise false with 1000.
bool GetImpossibleOutcomeThreshold(const TMarketParts& market, double& threshold);
// An outcome priced at or beyond the threshold, or (with live scores) a
// score already passed in the running match.
bool IsImpossibleOutcome(const TMarketParts& market, const TContender& selection, double threshold);

// ---- Whole markets -------------------------------------------------------------

struct TSelectionOdds {
    qint32 SelectionId = 0;
    double Handicap = 0;
    double Odds = 0;
};

struct TGreenUpBet {
    TBidType BetType = btBack;
    double Odds = 0;
    double Stake = 0;
};

struct TSelectionGreenUpInfo {
    qint32 SelectionId = 0;
    double Handicap = 0;
    // The selection's guaranteed P/L after its green-up bet.
    double FuturePL = 0;
    TGreenUpBet GreenUpBet;
    // Part of greening up the whole market.
    bool InGreenUpAll = false;
    // Left out: it cannot be placed or its outcome is impossible.
    bool Ignore = false;
};

// Computes the green-up bet of every selection of one market and the
// market's guaranteed P/L after greening up all. Belongs to one caller on
// one thread; all work is done on copies taken under the market's locks.
class TGreenUpCalc {
public:
    explicit TGreenUpCalc(TReadOnlyMarket& market);
    // Over holders of a caller's own; `hasExchangeClient` stands for the
    // market's exchange client (without one, thin best levels are ignored).
    TGreenUpCalc(const TMarketParts& parts, bool hasExchangeClient);
    ~TGreenUpCalc();
    TGreenUpCalc(const TGreenUpCalc&) = delete;
    TGreenUpCalc& operator=(const TGreenUpCalc&) = delete;

    bool Calc(TGreeningUpPrice priceKind);

    // Unset until a Calc could compute it.
    std::optional<double> MarketFuturePL() const { return FMarketFuturePL; }

    void OverrideOdds(qint32 selectionId, double customOdds, double handicap);
    bool FindOverriddenOdds(qint32 selectionId, double handicap, double& customOdds) const;
    void ClearOverriddenOdds();

    void IgnoreSelectionBetForPL(qint32 selectionId, double handicap);
    void ClearSelectionBetsIgnoredForPL();

    bool FindSelectionGreenUpInfo(qint32 selectionId, double handicap, TSelectionGreenUpInfo& info) const;
    // Raises EListError for an index outside the results.
    const TSelectionGreenUpInfo& GetSelectionGreenUpInfo(int index) const;
    int SelectionGreenUpInfoCount() const { return static_cast<int>(FSelectionGreenUpInfoList.size()); }

private:
    struct TSelectionKey {
        qint32 SelectionId;
        double Handicap;
    };

    TContender* FindCopy(qint32 selectionId, double handicap) const;
    double PriceFor(const TContender& selection, TBidType side, TGreeningUpPrice priceKind, bool fixedStep) const;
    void CalcTwoRunnerBets(TGreeningUpPrice priceKind);
    void CalcSelectionBets(TGreeningUpPrice priceKind, int kind);
    void MarkIgnored();
    void CalcMarketFuturePL(int kind);
    void CalcAsianHandicapFuturePL();
    bool IsIgnoredForPL(qint32 selectionId, double handicap) const;

    std::unique_ptr<TMarketParts> FParts;
    bool FHasExchangeClient = false;
    TReadOnlyMarket* FMarket = nullptr;
    TContenderList FSelections;
    std::optional<double> FMarketFuturePL;
    std::vector<TSelectionOdds> FOverriddenOddsList;
    std::vector<TSelectionGreenUpInfo> FSelectionGreenUpInfoList;
    std::vector<TSelectionKey> FSelectionBetsIgnoredForPL;
};
