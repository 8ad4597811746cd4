#pragma once

#include <automation/conditions/condition_base.h>
#include <automation/rule_links.h>

#include <QString>

#include <memory>
#include <vector>

// The book percentage of a market, the sum of 100/price over a set of its
// selections, against a value. The set is the whole market, places of the
// market sorted by a key, or the selections that the per-selection copies of
// a linked rule acted on.

// "%1": the place counted from 1.
inline constexpr char SCondSelectionIndexOutOfRange[] = "Selection Index (%1) is out of range.";
inline constexpr char SCondSelectionListEmpty[] = "The selection list is empty.";

class TBookPrcCondition : public TMarketCondition {
    Q_OBJECT
    // Older files only: reading it sets Price.
    Q_PROPERTY(ConditionTypes::TBidType BookType READ BookType WRITE SetBookType STORED false)
    Q_PROPERTY(ConditionTypes::TCmpKind CmpKind READ CmpKind WRITE SetCmpKind)
    Q_PROPERTY(double BookValue READ BookValue WRITE SetBookValue)
    Q_PROPERTY(ConditionTypes::TMarketScope MarketScope READ MarketScope WRITE SetMarketScope)
    // These three are stored for places of the market only.
    Q_PROPERTY(RuleIdentTypes::TSortBy SortBy READ SortBy WRITE SetSortBy)
    Q_PROPERTY(RuleIdentTypes::TSortOrder SortOrder READ SortOrder WRITE SetSortOrder)
    Q_PROPERTY(QString Selections READ Selections WRITE SetSelections)
    Q_PROPERTY(ConditionTypes::TPriceKind3 Price READ Price WRITE SetPrice)
public:
    TBookPrcCondition();
    ~TBookPrcCondition() override;

    ConditionTypes::TBidType BookType() const { return FBookType; }
    void SetBookType(ConditionTypes::TBidType value);
    TCmpKind CmpKind() const { return FCmpKind; }
    void SetCmpKind(TCmpKind value) { FCmpKind = value; }
    double BookValue() const { return FBookValue; }
    void SetBookValue(double value);
    TMarketScope MarketScope() const { return FMarketScope; }
    void SetMarketScope(TMarketScope value) { FMarketScope = value; }
    RuleIdentTypes::TSortBy SortBy() const { return FSortBy; }
    void SetSortBy(RuleIdentTypes::TSortBy value) { FSortBy = value; }
    RuleIdentTypes::TSortOrder SortOrder() const { return FSortOrder; }
    void SetSortOrder(RuleIdentTypes::TSortOrder value) { FSortOrder = value; }
    QString Selections() const { return FSelections; }
    void SetSelections(const QString& value) { FSelections = value; }
    TPriceKind3 Price() const { return FPrice; }
    void SetPrice(TPriceKind3 value) { FPrice = value; }

    // The rule linked while the strategy is edited (null when none or freed).
    std::shared_ptr<TAutoRule> LinkedRuleDsgnTime() const { return FLinks.DesignTimeRule(); }
    void SetLinkedRuleDsgnTime(const std::shared_ptr<TAutoRule>& rule) { FLinks.SetDesignTimeRule(rule); }
    // The rules linked in a running strategy that still live.
    std::vector<std::shared_ptr<TAutoRule>> LinkedRulesRuntime() const { return FLinks.RuntimeRules(); }
    const TRuleLinks& Links() const { return FLinks; }
    TRuleLinks& Links() { return FLinks; }

    bool Check() override;
    QString GetDisplayStr() const override;
    QString GetConditionName() const override;
    QString GetConditionSettingsFrameClass() const override;
    void SetDefaults() override;
    bool IsPropertyStored(const TPropertyInfo& property) const override;
    void DefineProperties(TFiler& filer) override;
    void ValidateLinkedRules(bool runtime) override;

    // Turns the links a stream carried into rules (TRuleLinks::Validate).
    void ValidateLinkedRule(bool runtime);

private:
    ConditionTypes::TBidType FBookType = ConditionTypes::TBidType::btBack;
    TCmpKind FCmpKind = ckLessThan;
    double FBookValue = 0;
    TMarketScope FMarketScope = msWholeMarket;
    RuleIdentTypes::TSortBy FSortBy = RuleIdentTypes::TSortBy::sbBetfairRow;
    RuleIdentTypes::TSortOrder FSortOrder = RuleIdentTypes::TSortOrder::soAsc;
    QString FSelections;
    TPriceKind3 FPrice = pk3Back;
    TRuleLinks FLinks{*this};
};

// The settings frame.
inline constexpr char BookPrcConditionFrameClass[] = "TBookPrcConditionFrame";
