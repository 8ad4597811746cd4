#pragma once

#include <ui/automation/fr_condition_bases.h>

#include <QList>

#include <memory>
#include <vector>

class QComboBox;
class TAutoRule;
class QGroupBox;
class QLabel;
class QLineEdit;
class TFloatEdit;
class TOddsEdit;
class TOddsOffsetFrame;
class TPriceKind2Frame;
class TPriceKind3Frame;
class TPriceTimeIdentFrame;
class TRadioButtonEx;

// The settings of the conditions on prices: a price of the selection against
// a fixed price, weight of money, one selection's price against another's
// now or some time ago, and the book percentage of a market.

// "The selection's" [price kind] "is" [comparison] [price].
class TFixedOddsConditionFrame : public TSelectionConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFixedOddsConditionFrame)

public:
    explicit TFixedOddsConditionFrame(QWidget* parent = nullptr);

    void DataToCtrls(TRuleCondition* Condition) override;
    void CtrlsToData(TRuleCondition* Condition) override;

    TPriceKind2Frame* edPriceKind;
    QComboBox* cbCmpKind;
    TOddsEdit* edPriceValue;

private:
    void Changed();

    bool FInUpdate = false;
};

// "The selection's WoM (Weight of Money)" "is" [comparison] [value] "%".
class TWoMConditionFrame : public TSelectionConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TWoMConditionFrame)

public:
    explicit TWoMConditionFrame(QWidget* parent = nullptr);

    void DataToCtrls(TRuleCondition* Condition) override;
    void CtrlsToData(TRuleCondition* Condition) override;

    QComboBox* cbCmpKind;
    TFloatEdit* edWoMValue;

private:
    void Changed();

    bool FInUpdate = false;
};

// "The Selection A's" [price kind] "is" [comparison] "The Selection B's"
// [price kind] [odds offset]. Changes fire OnChange only once chooser B has
// its list.
class TSelectionRelativeOddsConditionFrame : public TPairedSelectionConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSelectionRelativeOddsConditionFrame)

public:
    explicit TSelectionRelativeOddsConditionFrame(QWidget* parent = nullptr);

    void DataToCtrls(TRuleCondition* Condition) override;
    void CtrlsToData(TRuleCondition* Condition) override;

    TPriceKind2Frame* edPriceKind1;
    QComboBox* cbCmpKind;
    TPriceKind2Frame* edPriceKind2;
    TOddsOffsetFrame* OddsOffsetFrame1;

protected:
    TSelectionIdent* SecondSelectionIdent(TRuleCondition* Condition) const override;

private:
    void Changed();

    bool FInUpdate = false;
};

// As above with a moment of the price history for each side.
class TSelectionHistoricRelativeOddsConditionFrame : public TPairedSelectionConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSelectionHistoricRelativeOddsConditionFrame)

public:
    explicit TSelectionHistoricRelativeOddsConditionFrame(QWidget* parent = nullptr);

    void DataToCtrls(TRuleCondition* Condition) override;
    void CtrlsToData(TRuleCondition* Condition) override;

    TPriceKind3Frame* cbPriceKind1;
    TPriceTimeIdentFrame* PriceTimeIdentFrame1;
    QComboBox* cbCmpKind;
    TPriceKind3Frame* cbPriceKind2;
    TPriceTimeIdentFrame* PriceTimeIdentFrame2;
    TOddsOffsetFrame* OddsOffsetFrame1;

protected:
    TSelectionIdent* SecondSelectionIdent(TRuleCondition* Condition) const override;

private:
    void Changed();

    bool FInUpdate = false;
};

// The book percentage of the whole market, of places of it in a sort order,
// or of the selections an "Apply to All" rule of the strategy acted on.
class TBookPrcConditionFrame : public TMarketConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TBookPrcConditionFrame)

public:
    explicit TBookPrcConditionFrame(QWidget* parent = nullptr);

    void DataToCtrls(TRuleCondition* Condition) override;
    void CtrlsToData(TRuleCondition* Condition) override;

    QComboBox* cbCmpKind;
    TFloatEdit* edBookValue;
    QComboBox* cbSortBy;
    QComboBox* cbSortOrder;
    TRadioButtonEx* rbWholeMarket;
    TRadioButtonEx* rbPartOfMarket;
    TRadioButtonEx* rbRule;
    QLineEdit* edIndexes;
    QComboBox* cbRule;
    QLabel* lbIndexesInfo;
    QLabel* lbRuleInfo;
    TPriceKind3Frame* cbPrice;

protected:
    void MarketChanged() override;

private:
    void FillRules(TRuleCondition* Condition);
    void UpdateEnabling();
    void ScopeClicked();
    void Changed();

    bool FInUpdate = false;
    QList<TRadioButtonEx*> FScope;
    // The rules behind cbRule's entries after "(none)".
    std::vector<std::weak_ptr<TAutoRule>> FRules;
};
