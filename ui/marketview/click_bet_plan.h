#pragma once

#include <model/app_options.h>
#include <model/date_time.h>
#include <model/trading_types.h>
#include <ui/trading/stake_buttons.h>

#include <QString>

#include <array>


// Stake that wins `profit` when a back at `price` comes in: profit / (price - 1),
// rounded to pennies with halves to even so repeated clicks do not drift upwards.
double ProfitToBackStake(double profit, double price);

// Stake of a lay at `price` whose liability is `liability`; same rounding.
double LiabilityToLayStake(double liability, double price);

// The main window's trading panel as it stands at the moment of a click.
struct TClickTradingParams {
    bool Swap = false;
    bool Confirm = false;
    bool Trading = false;
    int Offset = 0;
    bool SmartBets = false;
    double BackStake = 0;
    double LayStake = 0;
    bool BackStakeIsProfit = false;
    bool LayStakeIsLiability = false;
    bool StopLoss = false;
    int Safety = 0;      // stop-loss trigger distance (ticks), also the trailing threshold
    int PlaceStopAt = 0; // stop-loss price distance (ticks)
    bool TrailingSL = false;
    bool SLSmartBets = false;
    bool RepeatOnSuccess = false;
    int RepeatCount = 0;
    bool FillOrKill = false;
    int FillOrKillDelay = 0;
    TBetPersistence Persistence = bpNone;
};

// The options a click reads.
struct TClickOptions {
    std::array<double, StakeButtonCount> Stakes {};
    bool PlaceBetsConsecutively = false;
    TTradeConsecutively ConsecutivelyOption = tcPlaceOppositeIfMatched;
    bool SPOddsLimit = false;

    static TClickOptions FromAppOptions();
    // The amount of stake button `index` (0 .. 9), 0 outside.
    double Stake(int index) const;
};

// Where the stake of a click comes from.
struct TClickStakeSource {
    // A ladder column was clicked (else the grid or a command).
    bool Ladder = false;
    // Grid: whether the stake strips are shown, and their active buttons.
    bool GridButtonsShown = false;
    TGridStakeButton GridBackButton = gb1;
    TGridStakeButton GridLayButton = gb1;
    // Ladder: the stake panel collapsed, the active button and the amount the
    // NET button stands for.
    bool LadderCollapsed = false;
    TStakeButton LadderButton = sb1;
    double NetAmount = 0;
};

// The runner and market a click is on.
struct TClickRunner {
    qint32 MarketId = 0;
    qint32 ExchangeId = 0;
    qint32 SelectionId = 0;
    double Handicap = 0;
    double BestBack = 0; // 0: no back price
    double BestLay = 0;  // 0: no lay price
};

// The grid's stake for a side: the active strip button's amount when the
// strips are shown, else the panel's stake.
double GridStake(bool back, const TClickStakeSource& source, const TClickTradingParams& params,
                 const TClickOptions& options);
// A ladder stake button's amount; NET stands for `netAmount`.
double LadderStake(TStakeButton button, double netAmount, const TClickOptions& options);

// A bet (and in trading mode its closing bet) built from a click.
struct TClickBetPlan {
    double Price = 0;
    // The cell showed no price: the bet is proposed at 1.01 and must be confirmed.
    bool NoPrice = false;
    QString BackRecord; // Rb
    QString LayRecord;  // Rl
    int RepeatCount = 0;
    bool RepeatOnSuccess = false;
    // Rb then Rl, joined with "\r\n" when both exist.
    QString Text() const;
    // Whether a dialog must confirm it before it goes.
    bool NeedsConfirm(const TClickTradingParams& params, bool ctrlHeld) const;
};

TClickBetPlan PlanClickBet(const TClickRunner& runner, bool isBack, double price,
                           const TClickStakeSource& source, const TClickTradingParams& params,
                           const TClickOptions& options);

// The pending stop losses that guard a trade: the lay one protects the back
// bet, the back one the lay bet. Both empty without "Stop Loss" or outside
// trading mode.
struct TClickStopLosses {
    QString Back;
    QString Lay;
};

TClickStopLosses PlanStopLosses(const TClickRunner& runner, const QString& backRecord,
                                const QString& layRecord, const TClickTradingParams& params,
                                TDateTime now);

// The arguments of the market's AsyncPlaceBets for a click.
struct TClickPlaceArgs {
    QString Bets;
    bool AllowSmallBets = true;
    bool AllowFoK = false;
    qint32 FoKTime = 0;
    bool PlaceTrade = false;
    QString NewPendingBet;
    QString PendingBackStopLoss;
    QString PendingLayStopLoss;
    qint32 RepeatCountOnSuccess = 0;
};

// `placeConsecutively` and `option` come from the dialog when one was shown,
// else from the options.
TClickPlaceArgs PlanPlaceArgs(const QString& backRecord, const QString& layRecord,
                              const TClickStopLosses& stopLosses, bool isBack,
                              const TClickTradingParams& params, bool repeatOnSuccess,
                              int repeatCount, bool placeConsecutively,
                              TTradeConsecutively option);

// The starting-price bet of a click: no stake, the amount as its liability,
// "LOC" with an odds limit, else "MOC".
QString PlanSPBet(const TClickRunner& runner, bool isBack, double price, double amount,
                  bool spOddsLimit);
TClickPlaceArgs PlanSPPlaceArgs(const QString& record);

// A stop-loss order by right click is taken only at or below the best back
// price (back) or at or above the best lay price (lay).
bool AcceptSingleStopLoss(bool isBack, double price, const TClickRunner& runner);
// Its stake: NET is converted here too, unlike a bet's.
double SingleStopLossStake(bool isBack, double price, const TClickStakeSource& source,
                           const TClickTradingParams& params, const TClickOptions& options);
