#pragma once

#include <automation/actions/action_family.h>

#include <QString>

#include <memory>

// "Place a Trade": a first bet, a follow-up bet on the other side a set
// distance away that closes the trade at a profit, and optionally a stop loss
// that closes it at a limited loss. The action hands the three to the
// automated market in one place request marked as a trade; the market keeps
// the pair, its follow-up bet and its stop loss.

// "%1": the action's display name.
inline constexpr char SUnableToGetInitialBet[] = "%1: Unable to get initial bet.";
inline constexpr char SFirstStakeNotAboveZero[] = "%1: The first bet's stake is not above 0.";

// One bet of a trade.
struct TTradeBet {
    TBidType Side = btBack;
    double Price = 0;
    double Stake = 0;
};

// The stop loss of a trade: the side and stake of its bet, the last traded
// price that triggers it and the price it is placed at.
struct TTradeStopLoss {
    TBidType Side = btBack;
    double TriggerPrice = 0;
    double BetPrice = 0;
    double Stake = 0;
};

class TPlaceTradeAction : public TSelectionAction, public TBetPersistenceSetting {
    Q_OBJECT
    Q_PROPERTY(RuleIdentTypes::TTradeType TradeType READ TradeType WRITE SetTradeType)
    Q_PROPERTY(TPriceIdent* InitialBetPrice READ InitialBetPrice WRITE SetInitialBetPrice)
    Q_PROPERTY(TStakeIdent* StakeIdent READ StakeIdent WRITE SetStakeIdent)
    Q_PROPERTY(TSimpleOffset* OffsetBetPrice READ OffsetBetPrice WRITE SetOffsetBetPrice)
    Q_PROPERTY(bool OffsetBetSmartBets READ OffsetBetSmartBets WRITE SetOffsetBetSmartBets)
    Q_PROPERTY(bool StopLoss READ StopLoss WRITE SetStopLoss)
    Q_PROPERTY(TSimpleOffset* TriggerAtOffset READ TriggerAtOffset WRITE SetTriggerAtOffset)
    Q_PROPERTY(TSimpleOffset* PlaceAtOffset READ PlaceAtOffset WRITE SetPlaceAtOffset)
    Q_PROPERTY(bool SLTrailing READ SLTrailing WRITE SetSLTrailing)
    Q_PROPERTY(bool SLSmartBets READ SLSmartBets WRITE SetSLSmartBets)
    Q_PROPERTY(bool RepeatOnSuccess READ RepeatOnSuccess WRITE SetRepeatOnSuccess)
    Q_PROPERTY(int RepeatCount READ RepeatCount WRITE SetRepeatCount)
    Q_PROPERTY(bool FoK READ FoK WRITE SetFoK)
    Q_PROPERTY(int FoKTime READ FoKTime WRITE SetFoKTime)
    Q_PROPERTY(ActionTypes::TBetPersistence BetPersistence READ StoredBetPersistence WRITE
            SetStoredBetPersistence)
    // Older files only.
    Q_PROPERTY(double Stake READ Stake WRITE SetStake STORED false)
    Q_PROPERTY(bool StakeIsLiability READ StakeIsLiability WRITE SetStakeIsLiability STORED false)
    Q_PROPERTY(int OffsetBetTicks READ OffsetBetTicks WRITE SetOffsetBetTicks STORED false)
    Q_PROPERTY(int TriggerAt READ TriggerAt WRITE SetTriggerAt STORED false)
    Q_PROPERTY(int PlaceAt READ PlaceAt WRITE SetPlaceAt STORED false)
public:
    TPlaceTradeAction();
    ~TPlaceTradeAction() override;

    TTradeType TradeType() const { return FTradeType; }
    void SetTradeType(TTradeType value) { FTradeType = value; }
    TPriceIdent* InitialBetPrice() const { return FInitialBetPrice.get(); }
    void SetInitialBetPrice(TPriceIdent* value);
    TStakeIdent* StakeIdent() const { return FStakeIdent.get(); }
    void SetStakeIdent(TStakeIdent* value);
    TSimpleOffset* OffsetBetPrice() const { return FOffsetBetPrice.get(); }
    void SetOffsetBetPrice(TSimpleOffset* value);
    bool OffsetBetSmartBets() const { return FOffsetBetSmartBets; }
    void SetOffsetBetSmartBets(bool value) { FOffsetBetSmartBets = value; }
    bool StopLoss() const { return FStopLoss; }
    void SetStopLoss(bool value) { FStopLoss = value; }
    TSimpleOffset* TriggerAtOffset() const { return FTriggerAtOffset.get(); }
    void SetTriggerAtOffset(TSimpleOffset* value);
    TSimpleOffset* PlaceAtOffset() const { return FPlaceAtOffset.get(); }
    void SetPlaceAtOffset(TSimpleOffset* value);
    bool SLTrailing() const { return FSLTrailing; }
    void SetSLTrailing(bool value) { FSLTrailing = value; }
    bool SLSmartBets() const { return FSLSmartBets; }
    void SetSLSmartBets(bool value) { FSLSmartBets = value; }
    bool RepeatOnSuccess() const { return FRepeatOnSuccess; }
    void SetRepeatOnSuccess(bool value) { FRepeatOnSuccess = value; }
    int RepeatCount() const { return FRepeatCount; }
    void SetRepeatCount(int value) { FRepeatCount = value; }
    bool FoK() const { return FFoK; }
    void SetFoK(bool value) { FFoK = value; }
    int FoKTime() const { return FFoKTime; }
    void SetFoKTime(int value) { FFoKTime = value; }

    double Stake() const { return FStake; }
    void SetStake(double value);
    bool StakeIsLiability() const { return FStakeIsLiability; }
    void SetStakeIsLiability(bool value);
    int OffsetBetTicks() const { return FOffsetBetTicks; }
    void SetOffsetBetTicks(int value);
    int TriggerAt() const { return FTriggerAt; }
    void SetTriggerAt(int value);
    int PlaceAt() const { return FPlaceAt; }
    void SetPlaceAt(int value);

    void Exec(const std::shared_ptr<IWaitIntf>& wait) override;
    QString GetActionName() const override;
    QString GetActionSettingsFrameClass() const override;
    QString GetActionDescr() const override;

    // The three parts for the selection of the market; false without a
    // market or a selection, or when the first price is not above 1. With
    // `keepGoing` an error of the stake identifier gives a stake of 0,
    // otherwise it passes on. Each computes the first bet afresh.
    bool GetInitialBet(TReadOnlyMarket* market, const TContender* selection, bool keepGoing,
        TTradeBet& bet) const;
    bool GetOffsetBet(TReadOnlyMarket* market, const TContender* selection, bool keepGoing,
        TTradeBet& bet) const;
    bool GetStopLossBet(TReadOnlyMarket* market, const TContender* selection, bool keepGoing,
        TTradeStopLoss& stopLoss) const;
    // The follow-up bet and the stop loss of a first bet already computed.
    TTradeBet OffsetBetOf(const TTradeBet& first) const;
    TTradeStopLoss StopLossOf(const TTradeBet& first) const;

private:
    TTradeType FTradeType = ttBackLay;
    const std::unique_ptr<TPriceIdent> FInitialBetPrice;
    const std::unique_ptr<TStakeIdent> FStakeIdent;
    const std::unique_ptr<TSimpleOffset> FOffsetBetPrice;
    bool FOffsetBetSmartBets = false;
    bool FStopLoss = false;
    const std::unique_ptr<TSimpleOffset> FTriggerAtOffset;
    const std::unique_ptr<TSimpleOffset> FPlaceAtOffset;
    bool FSLTrailing = false;
    bool FSLSmartBets = false;
    bool FRepeatOnSuccess = false;
    int FRepeatCount = 1;
    bool FFoK = false;
    int FFoKTime = 10;
    double FStake = 0;
    bool FStakeIsLiability = false;
    int FOffsetBetTicks = 0;
    int FTriggerAt = 0;
    int FPlaceAt = 0;
};

inline constexpr char PlaceTradeActionFrameClass[] = "TPlaceTradeActionFrame";
