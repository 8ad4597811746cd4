#pragma once

#include <ui/automation/fr_action_bases.h>

#include <QList>

#include <memory>
#include <vector>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QWidget;
class TAmountIdentFrame;
class TAutoRule;
class TBetStakeFrame;
class TCheckBoxEx;
class TFillOrKillGroup;
class THeadedGroupBox;
class TIntEdit;
class TMarketAmountIdentFrame;
class TOddsEdit;
class TPlaceBetAction;
class TPriceIdentFrame;
class TRadioButtonEx;
class TRadioGroupBox;
class TSelectionSortingFrame;
class TSimpleOffsetFrame;
class TSingleOddsFrame2;
class TStakeGroup;

// The settings of the actions that place bets. Each frame fills its
// controls from an action of its own class only (after the choosers of its
// base) and writes every setting back, whatever the boxes that enable the
// inputs say, so that switching a part off and on again loses nothing.

// The controls of a single bet: side, price, stake, fill or kill and
// persistence, below the choosers.
class TBetControls {
public:
    explicit TBetControls(TMarketActionFrame* frame);

    void Load(const TPlaceBetAction& action);
    void Save(TPlaceBetAction& action) const;

    TRadioGroupBox* gbBetType;
    TRadioButtonEx* rbBackBet;
    TRadioButtonEx* rbLayBet;
    TPriceIdentFrame* PriceIdentFrame1;
    TStakeGroup* gbStake;
    TBetStakeFrame* edStake;
    TFillOrKillGroup* gbFoK;
    TRadioGroupBox* gbPersistence;
};

// "Place a Bet".
class TPlaceBetActionFrame : public TSelectionActionFrame, public TBetControls {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TPlaceBetActionFrame)

public:
    explicit TPlaceBetActionFrame(QWidget* parent = nullptr);

    void DataToCtrls(TRuleAction* Action) override;
    void CtrlsToData(TRuleAction* Action) override;
};

// "Back/Lay All": the bet of "Place a Bet" on every selection.
class TBackLayAllActionFrame : public TMarketActionFrame, public TBetControls {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TBackLayAllActionFrame)

public:
    explicit TBackLayAllActionFrame(QWidget* parent = nullptr);

    void DataToCtrls(TRuleAction* Action) override;
    void CtrlsToData(TRuleAction* Action) override;
};

// "Place a Trade": a first bet, its offset bet, an optional stop loss and
// repeats.
class TPlaceTradeActionFrame : public TSelectionActionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TPlaceTradeActionFrame)

public:
    explicit TPlaceTradeActionFrame(QWidget* parent = nullptr);

    void DataToCtrls(TRuleAction* Action) override;
    void CtrlsToData(TRuleAction* Action) override;

    TRadioGroupBox* gbTradeType;
    TRadioButtonEx* rbBackLay;
    TRadioButtonEx* rbLayBack;
    TPriceIdentFrame* PriceIdentFrame1;
    QWidget* gbOffsetBet;
    TSimpleOffsetFrame* edOffsetBetPrice;
    TCheckBoxEx* chkOffsetSmartBets;
    TStakeGroup* gbStake;
    TBetStakeFrame* edStake;
    THeadedGroupBox* gbStopLoss;
    TCheckBoxEx* chkStopLoss;
    TSimpleOffsetFrame* edTriggerAtOffset;
    TSimpleOffsetFrame* edPlaceAtOffset;
    TCheckBoxEx* chkTrailing;
    TCheckBoxEx* chkSLSmartBets;
    THeadedGroupBox* gbRepeat;
    TCheckBoxEx* chkRepeat;
    TIntEdit* edRepeatCount;
    TFillOrKillGroup* gbFoK;
    TRadioGroupBox* gbPersistence;
};

// "Place a Single Stop Loss": a bet held back until its trigger price.
class TPlaceSSLActionFrame : public TSelectionActionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TPlaceSSLActionFrame)

public:
    explicit TPlaceSSLActionFrame(QWidget* parent = nullptr);

    void DataToCtrls(TRuleAction* Action) override;
    void CtrlsToData(TRuleAction* Action) override;

    TRadioGroupBox* gbBetType;
    TRadioButtonEx* rbBackBet;
    TRadioButtonEx* rbLayBet;
    TPriceIdentFrame* piTriggerPrice;
    TPriceIdentFrame* piBetPrice;
    TStakeGroup* gbStake;
    TBetStakeFrame* edStake;
    TRadioGroupBox* gbPersistence;

private:
    void BetTypeClicked(TRadioButtonEx* sender);

    bool FInUpdate = false;
};

// "Place a BSP Bet": a starting-price bet with an optional odds limit.
class TPlaceBSPBetActionFrame : public TSelectionActionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TPlaceBSPBetActionFrame)

public:
    explicit TPlaceBSPBetActionFrame(QWidget* parent = nullptr);

    void DataToCtrls(TRuleAction* Action) override;
    void CtrlsToData(TRuleAction* Action) override;

    TRadioGroupBox* gbBetType;
    TRadioButtonEx* rbBackBet;
    TRadioButtonEx* rbLayBet;
    QWidget* gbStakeLiability;
    QLabel* lbStake;
    TAmountIdentFrame* edAmount;
    THeadedGroupBox* gbOddsLimit;
    TCheckBoxEx* chkSPOddsLimit;
    QLabel* lbMinMaxOdds;
    TOddsEdit* edMinMaxOdds;

private:
    void ApplyBetTypeLabels();
};

// "Dutching": one amount spread over several selections.
class TDutchingActionFrame : public TMarketActionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TDutchingActionFrame)

public:
    explicit TDutchingActionFrame(QWidget* parent = nullptr);

    void DataToCtrls(TRuleAction* Action) override;
    void CtrlsToData(TRuleAction* Action) override;

    TRadioGroupBox* gbBetType;
    TRadioButtonEx* rbBackBet;
    TRadioButtonEx* rbLayBet;
    TRadioGroupBox* gbDutchingType;
    TRadioButtonEx* rbStakeAvailable;
    TRadioButtonEx* rbProfit;
    QWidget* plMaxLiability;
    TMarketAmountIdentFrame* edLiabilAmount;
    QWidget* plReqProfit;
    TMarketAmountIdentFrame* edProfitAmount;
    TSelectionSortingFrame* SelectionSortingFrame1;
    QComboBox* cbSortBy;
    QComboBox* cbSortOrder;
    QWidget* gbChooseSelections;
    TRadioButtonEx* rbAll;
    TRadioButtonEx* rbIndexes;
    QLineEdit* edIndexes;
    TRadioButtonEx* rbRule;
    QComboBox* cbRule;
    QFrame* plNotes;
    QLabel* lbIndexesNote;
    QLabel* lbRuleNote;
    QWidget* gbPrice;
    TSingleOddsFrame2* edBetPrice;
    TRadioGroupBox* gbPersistence;

    // The rule of each entry of cbRule, in entry order; none for "(none)".
    const std::vector<std::weak_ptr<TAutoRule>>& RuleEntries() const { return FRules; }

private:
    void ApplyDutchingRules();
    void ApplySelectionRules();
    QList<TRadioButtonEx*> SelectionButtons() const;

    std::vector<std::weak_ptr<TAutoRule>> FRules;
};
