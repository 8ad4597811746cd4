#pragma once

#include <automation/actions/action_family.h>

#include <market/dutching.h>

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class TAutoMarket;

// "Dutching": one amount spread with back or lay bets over several
// selections of a market so that the result is the same whichever of them
// wins. The selections are the whole market, places of the market sorted by
// a key, or the selections the rules it links acted on (the per-selection
// copies of a rule, found by their tag); the stakes come from the dutching
// calculators and go to the automated market as one dutching request.

// The stored forms. The options have a dutching type of their own, so the
// type is named through its namespace.
namespace DutchingActionTypes {
Q_NAMESPACE

// dtMaxLiability: the amount is the total stake (back) or the most a lay
// book may lose; dtProfit: the amount is the profit to make.
enum TDutchingType : quint8 { dtMaxLiability, dtProfit };
Q_ENUM_NS(TDutchingType)
// The price of older files.
enum TBasePrice : quint8 { dpBack, dpLay, dpLTP };
Q_ENUM_NS(TBasePrice)

} // namespace DutchingActionTypes

using enum DutchingActionTypes::TDutchingType;
using DutchingActionTypes::TBasePrice;
using enum DutchingActionTypes::TBasePrice;

// "%1": the place counted from 1.
inline constexpr char SActionSelectionIndexOutOfRange[] = "Selection Index (%1) is out of range.";

class TDutchingAction : public TMarketAction, public TBetTypeSetting, public TBetPersistenceSetting {
    Q_OBJECT
    Q_PROPERTY(ActionTypes::TBidType BetType READ StoredBetType WRITE SetStoredBetType)
    Q_PROPERTY(DutchingActionTypes::TDutchingType DutchingType READ DutchingType WRITE SetDutchingType)
    // Each stored only while the dutching type uses it.
    Q_PROPERTY(TMarketAmountIdent* LiabilAmt READ LiabilAmt WRITE SetLiabilAmt)
    Q_PROPERTY(TMarketAmountIdent* ProfitAmt READ ProfitAmt WRITE SetProfitAmt)
    Q_PROPERTY(RuleIdentTypes::TSortBy SortBy READ SortBy WRITE SetSortBy)
    Q_PROPERTY(RuleIdentTypes::TSortOrder SortOrder READ SortOrder WRITE SetSortOrder)
    Q_PROPERTY(RuleIdentTypes::TSelectionType SelectionType READ SelectionType WRITE SetSelectionType)
    Q_PROPERTY(QString Selections READ Selections WRITE SetSelections)
    Q_PROPERTY(TPriceIdent2* BetPrice READ BetPrice WRITE SetBetPrice)
    Q_PROPERTY(ActionTypes::TBetPersistence BetPersistence READ StoredBetPersistence WRITE
            SetStoredBetPersistence)
    // Older files only.
    Q_PROPERTY(double Liability READ Liability WRITE SetLiability STORED false)
    Q_PROPERTY(double Profit READ Profit WRITE SetProfit STORED false)
    Q_PROPERTY(TAmountIdent* LiabilAmtIdent READ LiabilAmtIdent WRITE SetLiabilAmtIdent STORED false)
    Q_PROPERTY(TAmountIdent* ProfitAmtIdent READ ProfitAmtIdent WRITE SetProfitAmtIdent STORED false)
    Q_PROPERTY(DutchingActionTypes::TBasePrice BasePrice READ BasePrice WRITE SetBasePrice STORED false)
    Q_PROPERTY(int PriceOffset READ PriceOffset WRITE SetPriceOffset STORED false)
public:
    TDutchingAction();
    ~TDutchingAction() override;

    DutchingActionTypes::TDutchingType DutchingType() const { return FDutchingType; }
    void SetDutchingType(DutchingActionTypes::TDutchingType value) { FDutchingType = value; }
    TMarketAmountIdent* LiabilAmt() const { return FLiabilAmt.get(); }
    void SetLiabilAmt(TMarketAmountIdent* value);
    TMarketAmountIdent* ProfitAmt() const { return FProfitAmt.get(); }
    void SetProfitAmt(TMarketAmountIdent* value);
    RuleIdentTypes::TSortBy SortBy() const { return FSortBy; }
    void SetSortBy(RuleIdentTypes::TSortBy value) { FSortBy = value; }
    RuleIdentTypes::TSortOrder SortOrder() const { return FSortOrder; }
    void SetSortOrder(RuleIdentTypes::TSortOrder value) { FSortOrder = value; }
    TSelectionType SelectionType() const { return FSelectionType; }
    void SetSelectionType(TSelectionType value) { FSelectionType = value; }
    QString Selections() const { return FSelections; }
    void SetSelections(const QString& value) { FSelections = value; }
    TPriceIdent2* BetPrice() const { return FBetPrice.get(); }
    void SetBetPrice(TPriceIdent2* value);

    // Older settings: a figure that differs by more than 0.001 is kept and
    // makes the older amount identifier a fixed amount of it; a new base
    // price sets the price kind, a new whole-tick offset the price's offset
    // (its sign from the figure's).
    double Liability() const { return FLiability; }
    void SetLiability(double value);
    double Profit() const { return FProfit; }
    void SetProfit(double value);
    TAmountIdent* LiabilAmtIdent() const { return FLiabilAmtIdent.get(); }
    void SetLiabilAmtIdent(TAmountIdent* value);
    TAmountIdent* ProfitAmtIdent() const { return FProfitAmtIdent.get(); }
    void SetProfitAmtIdent(TAmountIdent* value);
    TBasePrice BasePrice() const { return FBasePrice; }
    void SetBasePrice(TBasePrice value);
    int PriceOffset() const { return FPriceOffset; }
    void SetPriceOffset(int value);

    // The rule linked while the strategy is edited; null when none or freed.
    std::shared_ptr<TAutoRule> LinkedRuleDsgnTime() const;
    void SetLinkedRuleDsgnTime(const std::shared_ptr<TAutoRule>& rule);
    // The rules linked in a running strategy that still live, in order.
    std::vector<std::shared_ptr<TAutoRule>> LinkedRulesRuntime() const;
    TRuleLinks& Links() { return *FLinks; }

    bool IsPropertyStored(const TPropertyInfo& property) const override;
    // "LinkedRuleIdx", "LinkedRuleId" and "LinkedRulesRuntime".
    void DefineProperties(TFiler& filer) override;
    // An amount in use that the file did not hold takes the older one.
    void Loaded() override;
    void ValidateLinkedRules(bool runtime) override;
    // Turns the links a stream carried into rules: without `runtime` the
    // design link; with it the rules of the linked rule's tag group (or the
    // stored run-time indexes). Errors are ignored.
    void ValidateLinkedRule(bool runtime);

    void Exec(const std::shared_ptr<IWaitIntf>& wait) override;
    QString GetActionName() const override;
    QString GetActionSettingsFrameClass() const override;
    QString GetActionDescr() const override;

    // The bet lines of one dutching request on the market as it stands,
    // CR LF between them; empty when the calculator finds no solution (no
    // selection chosen, for instance). Raises the errors of Exec.
    QString PrepareDutchingBets(TAutoMarket& market) const;

private:
    // The selections chosen from `selections` (a copy of the market's), each
    // once, in the order of the setting.
    std::vector<const TContender*> ChooseSelections(const TContenderList& selections) const;
    // The rules a stRule choice reads: the run-time links of the action of
    // the rule in the strategy (on a working copy, the rule it was copied
    // from).
    std::vector<std::shared_ptr<TAutoRule>> RuntimeLinksOfRule() const;
    // The price of a bet on the selection, with the fallback for a
    // selection that has no price of the chosen kind.
    double BetOdds(TReadOnlyMarket& market, const TContender& selection) const;
    // The amount identifier the dutching type uses.
    const TMarketAmountIdent& AmountInUse() const;

    DutchingActionTypes::TDutchingType FDutchingType = dtMaxLiability;
    const std::unique_ptr<TMarketAmountIdent> FLiabilAmt;
    const std::unique_ptr<TMarketAmountIdent> FProfitAmt;
    RuleIdentTypes::TSortBy FSortBy = RuleIdentTypes::TSortBy::sbBetfairRow;
    RuleIdentTypes::TSortOrder FSortOrder = RuleIdentTypes::TSortOrder::soAsc;
    TSelectionType FSelectionType = stAll;
    QString FSelections;
    const std::unique_ptr<TPriceIdent2> FBetPrice;
    double FLiability = 10;
    double FProfit = 2;
    const std::unique_ptr<TAmountIdent> FLiabilAmtIdent;
    const std::unique_ptr<TAmountIdent> FProfitAmtIdent;
    TBasePrice FBasePrice = dpBack;
    int FPriceOffset = 0;
    const std::unique_ptr<TRuleLinks> FLinks;
};

// Settings-frame class name.
inline constexpr char DutchingActionFrameClass[] = "TDutchingActionFrame";
