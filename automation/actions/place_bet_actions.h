#pragma once

#include <automation/actions/action_family.h>

#include <QString>

#include <functional>
#include <memory>

class TAutoMarket;

// The actions that place ordinary bets for a rule: one bet, the same bet on
// every selection, a starting-price bet, and a single stop loss that the
// automated market holds back until the last traded price reaches its
// trigger.

// "%1": the action's display name.
inline constexpr char SBetOddsUnavailable[] = "The bet's odds are unavailable.";
inline constexpr char SNoBetPlaced[]
    = "%1: No bet was placed: the price is 1 or the stake is not above 0.";
inline constexpr char SStakeNotAboveZero[] = "Stake must be greater than 0.";

// Older files give a stake as a plain amount and a liability flag; reading
// them makes the stake identifier a fixed amount.
// Stores `value` into `field` when it differs by more than 0.001 and makes
// `stake` a fixed amount of it.
void ApplyOlderStake(TStakeIdent& stake, double& field, double value);
// Stores a new flag and makes `stake` a fixed amount with that liability flag.
void ApplyOlderStakeIsLiability(TStakeIdent& stake, bool& field, bool value);

// The stake line of the bet descriptions: "Stake: ", or "Liability: " (lay)
// and "Profit: " (back) for a stake that is a liability, for the fixed and
// balance stake types; "Stake: " for the others.
QString StakeDescrLine(const TStakeIdent& stake, TBidType side, double amount);
// The description amount of a stake: the raw value for the fixed and balance
// types, else the stake at the price `price` gives for the selection of
// `market` (0 without either). Errors, of the price as of the stake, give 0.
double StakeDescrAmount(const TStakeIdent& stake, TReadOnlyMarket* market, const TContender* selection,
    const std::function<double()>& price, TBidType side);

// "Place a Bet": one back or lay bet on one selection.
class TPlaceBetAction : public TSelectionAction, public TBetTypeSetting, public TBetPersistenceSetting {
    Q_OBJECT
    Q_PROPERTY(ActionTypes::TBidType BetType READ StoredBetType WRITE SetStoredBetType)
    Q_PROPERTY(TPriceIdent* PriceIdent READ PriceIdent WRITE SetPriceIdent)
    Q_PROPERTY(TStakeIdent* StakeIdent READ StakeIdent WRITE SetStakeIdent)
    Q_PROPERTY(bool FoK READ FoK WRITE SetFoK)
    Q_PROPERTY(int FoKTime READ FoKTime WRITE SetFoKTime)
    Q_PROPERTY(ActionTypes::TBetPersistence BetPersistence READ StoredBetPersistence WRITE
            SetStoredBetPersistence)
    // Older files only.
    Q_PROPERTY(double Stake READ Stake WRITE SetStake STORED false)
    Q_PROPERTY(bool StakeIsLiab READ StakeIsLiab WRITE SetStakeIsLiab STORED false)
public:
    TPlaceBetAction();
    ~TPlaceBetAction() override;

    TPriceIdent* PriceIdent() const { return FPriceIdent.get(); }
    void SetPriceIdent(TPriceIdent* value);
    TStakeIdent* StakeIdent() const { return FStakeIdent.get(); }
    void SetStakeIdent(TStakeIdent* value);
    bool FoK() const { return FFoK; }
    void SetFoK(bool value) { FFoK = value; }
    int FoKTime() const { return FFoKTime; }
    void SetFoKTime(int value) { FFoKTime = value; }
    double Stake() const { return FStake; }
    void SetStake(double value) { ApplyOlderStake(*FStakeIdent, FStake, value); }
    bool StakeIsLiab() const { return FStakeIsLiab; }
    void SetStakeIsLiab(bool value) { ApplyOlderStakeIsLiability(*FStakeIdent, FStakeIsLiab, value); }

    void Exec(const std::shared_ptr<IWaitIntf>& wait) override;
    QString GetActionName() const override;
    QString GetActionSettingsFrameClass() const override;
    QString GetActionDescr() const override;

    // Price and stake of a bet on the selection in the action's market
    // (looked up as Exec does); false without a rule, a selection id, a
    // market or the selection, and when the price is 1 or the stake not
    // above 0. Raises SBetOddsUnavailable for a price below 1.
    bool GetBetPriceAndStake(qint32 selectionId, double handicap, double& price, double& stake) const;
    // The same in a market already found; the market's selections stay
    // locked while prices are read.
    bool GetBetPriceAndStake(TReadOnlyMarket& market, qint32 selectionId, double handicap,
        double& price, double& stake) const;
    // The place line of a bet of the action.
    QString PlaceLine(qint32 selectionId, double handicap, double price, double stake) const;

protected:
    // Logs the empty outcome on the rule and raises it: an execution that
    // placed nothing must not look like success.
    [[noreturn]] void RaiseNothingPlaced(const TAutoRule& rule) const;

private:
    const std::unique_ptr<TPriceIdent> FPriceIdent;
    const std::unique_ptr<TStakeIdent> FStakeIdent;
    bool FFoK = false;
    int FFoKTime = 10;
    double FStake = 0;
    bool FStakeIsLiab = false;
};

// "Back/Lay All": the bet of "Place a Bet" on every selection of the market
// in one multiple-bets request; the selection identifier is not used.
class TBackLayAllAction : public TPlaceBetAction {
    Q_OBJECT
public:
    TBackLayAllAction();

    void Exec(const std::shared_ptr<IWaitIntf>& wait) override;
    QString GetActionName() const override;
    QString GetActionSettingsFrameClass() const override;
    QString GetActionDescr() const override;
};

// "Place a BSP Bet": a starting-price bet, with a price limit or without.
class TPlaceBSPBetAction : public TSelectionAction, public TBetTypeSetting {
    Q_OBJECT
    Q_PROPERTY(ActionTypes::TBidType BetType READ StoredBetType WRITE SetStoredBetType)
    Q_PROPERTY(TAmountIdent* LiabilityAmt READ LiabilityAmt WRITE SetLiabilityAmt)
    Q_PROPERTY(bool SPOddsLimit READ SPOddsLimit WRITE SetSPOddsLimit)
    Q_PROPERTY(double MinMaxOdds READ MinMaxOdds WRITE SetMinMaxOdds)
    // Older setting, still stored.
    Q_PROPERTY(double Liability READ Liability WRITE SetLiability)
public:
    TPlaceBSPBetAction();
    ~TPlaceBSPBetAction() override;

    TAmountIdent* LiabilityAmt() const { return FLiabilityAmt.get(); }
    void SetLiabilityAmt(TAmountIdent* value);
    bool SPOddsLimit() const { return FSPOddsLimit; }
    void SetSPOddsLimit(bool value) { FSPOddsLimit = value; }
    double MinMaxOdds() const { return FMinMaxOdds; }
    void SetMinMaxOdds(double value) { FMinMaxOdds = value; }
    double Liability() const { return FLiability; }
    // A value that differs by more than 0.001 is stored and becomes the
    // fixed amount of LiabilityAmt while that holds no amount yet.
    void SetLiability(double value);

    void Exec(const std::shared_ptr<IWaitIntf>& wait) override;
    QString GetActionName() const override;
    QString GetActionSettingsFrameClass() const override;
    QString GetActionDescr() const override;

private:
    const std::unique_ptr<TAmountIdent> FLiabilityAmt;
    bool FSPOddsLimit = true;
    double FMinMaxOdds = 1.01;
    double FLiability = 0;
};

// "Place a Single Stop Loss": a bet the automated market keeps back until
// the last traded price reaches the trigger. Nothing is sent at once.
class TPlaceSSLAction : public TSelectionAction, public TBetTypeSetting, public TBetPersistenceSetting {
    Q_OBJECT
    Q_PROPERTY(ActionTypes::TBidType BetType READ StoredBetType WRITE SetStoredBetType)
    Q_PROPERTY(TPriceIdent* TriggerPrice READ TriggerPrice WRITE SetTriggerPrice)
    Q_PROPERTY(TPriceIdent* BetPrice READ BetPrice WRITE SetBetPrice)
    Q_PROPERTY(TStakeIdent* StakeIdent READ StakeIdent WRITE SetStakeIdent)
    Q_PROPERTY(ActionTypes::TBetPersistence BetPersistence READ StoredBetPersistence WRITE
            SetStoredBetPersistence)
    // Older files only.
    Q_PROPERTY(double Stake READ Stake WRITE SetStake STORED false)
    Q_PROPERTY(bool StakeIsLiability READ StakeIsLiability WRITE SetStakeIsLiability STORED false)
public:
    TPlaceSSLAction();
    ~TPlaceSSLAction() override;

    TPriceIdent* TriggerPrice() const { return FTriggerPrice.get(); }
    void SetTriggerPrice(TPriceIdent* value);
    TPriceIdent* BetPrice() const { return FBetPrice.get(); }
    void SetBetPrice(TPriceIdent* value);
    TStakeIdent* StakeIdent() const { return FStakeIdent.get(); }
    void SetStakeIdent(TStakeIdent* value);
    double Stake() const { return FStake; }
    void SetStake(double value) { ApplyOlderStake(*FStakeIdent, FStake, value); }
    bool StakeIsLiability() const { return FStakeIsLiability; }
    void SetStakeIsLiability(bool value)
    {
        ApplyOlderStakeIsLiability(*FStakeIdent, FStakeIsLiability, value);
    }

    void Exec(const std::shared_ptr<IWaitIntf>& wait) override;
    QString GetActionName() const override;
    QString GetActionSettingsFrameClass() const override;
    QString GetActionDescr() const override;

private:
    const std::unique_ptr<TPriceIdent> FTriggerPrice;
    const std::unique_ptr<TPriceIdent> FBetPrice;
    const std::unique_ptr<TStakeIdent> FStakeIdent;
    double FStake = 0;
    bool FStakeIsLiability = false;
};

// Settings-frame class names.
inline constexpr char PlaceBetActionFrameClass[] = "TPlaceBetActionFrame";
inline constexpr char BackLayAllActionFrameClass[] = "TBackLayAllActionFrame";
inline constexpr char PlaceBSPBetActionFrameClass[] = "TPlaceBSPBetActionFrame";
inline constexpr char PlaceSSLActionFrameClass[] = "TPlaceSSLActionFrame";
