#pragma once

#include <ui/automation/fr_condition_bases.h>

#include <QList>

class QComboBox;
class TBetOddsFrame;
class TFloatEdit;
class TIntEdit;
class TRadioButtonEx;
class TVolumeOffsetFrame;

// The settings of the conditions on traded volume and trading: the market's
// volume, a selection's volume (at any odds, one price or a range), its
// share of the market's, one selection's volume against another's, the last
// or current traded amount, and the number of the user's trades.

// "The market's Volume" "is" [comparison] [amount].
class TMarketVolumeConditionFrame : public TMarketConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMarketVolumeConditionFrame)

public:
    explicit TMarketVolumeConditionFrame(QWidget* parent = nullptr);

    void DataToCtrls(TRuleCondition* Condition) override;
    void CtrlsToData(TRuleCondition* Condition) override;

    QComboBox* cbCmpKind;
    TFloatEdit* edTotalMatched;

protected:
    void MarketChanged() override;

private:
    void Changed();

    bool FInUpdate = false;
};

// "The selection's Volume" "is" [comparison] [amount], with the odds it is
// counted at in "Get Volume For".
class TSelectionVolumeConditionFrame : public TSelectionConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSelectionVolumeConditionFrame)

public:
    explicit TSelectionVolumeConditionFrame(QWidget* parent = nullptr);

    void DataToCtrls(TRuleCondition* Condition) override;
    void CtrlsToData(TRuleCondition* Condition) override;

    QComboBox* cbCmpKind;
    TFloatEdit* edTotalMatched;
    TBetOddsFrame* edOdds;

private:
    void Changed();

    bool FInUpdate = false;
};

// "The selection's Volume Percentage" "is" [comparison] [value] "%".
class TSelectionVolumePercentageConditionFrame : public TSelectionConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSelectionVolumePercentageConditionFrame)

public:
    explicit TSelectionVolumePercentageConditionFrame(QWidget* parent = nullptr);

    void DataToCtrls(TRuleCondition* Condition) override;
    void CtrlsToData(TRuleCondition* Condition) override;

    QComboBox* cbCmpKind;
    TFloatEdit* edVolumePrc;

private:
    void Changed();

    bool FInUpdate = false;
};

// "The Selection A's Volume" "is" [comparison] "The Selection B's Volume"
// [offset]. Changes fire OnChange only once chooser B has its list.
class TSelectionRelativeVolumeConditionFrame : public TPairedSelectionConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSelectionRelativeVolumeConditionFrame)

public:
    explicit TSelectionRelativeVolumeConditionFrame(QWidget* parent = nullptr);

    void DataToCtrls(TRuleCondition* Condition) override;
    void CtrlsToData(TRuleCondition* Condition) override;

    QComboBox* cbCmpKind;
    TVolumeOffsetFrame* VolumeOffsetFrame1;

protected:
    TSelectionIdent* SecondSelectionIdent(TRuleCondition* Condition) const override;

private:
    void Changed();

    bool FInUpdate = false;
};

// "The selection's" [amount kind] "is" [comparison] [amount].
class TSelectionTradedAmountConditionFrame : public TSelectionConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSelectionTradedAmountConditionFrame)

public:
    explicit TSelectionTradedAmountConditionFrame(QWidget* parent = nullptr);

    void DataToCtrls(TRuleCondition* Condition) override;
    void CtrlsToData(TRuleCondition* Condition) override;

    QComboBox* cbAmountKind;
    QComboBox* cbCmpKind;
    TFloatEdit* edAmount;

private:
    void Changed();

    bool FInUpdate = false;
};

// "The selection's Number of Trades" "is" [comparison] [count], the trade
// type and the odds of the opening bet.
class TSelectionTradeCountConditionFrame : public TSelectionConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSelectionTradeCountConditionFrame)

public:
    explicit TSelectionTradeCountConditionFrame(QWidget* parent = nullptr);

    void DataToCtrls(TRuleCondition* Condition) override;
    void CtrlsToData(TRuleCondition* Condition) override;

    QComboBox* cbCmpKind;
    TIntEdit* edTradeCount;
    TRadioButtonEx* rbBackLay;
    TRadioButtonEx* rbLayBack;
    TBetOddsFrame* BetOddsFrame1;

private:
    void Changed();

    bool FInUpdate = false;
    QList<TRadioButtonEx*> FTradeType;
};
