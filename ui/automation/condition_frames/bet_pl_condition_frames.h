#pragma once

#include <ui/automation/fr_condition_bases.h>

#include <QList>

#include <functional>

class QComboBox;
class QGroupBox;
class QLabel;
class QWidget;
class TBetOddsFrame;
class TCheckBoxEx;
class TFloatEdit;
class TIntEdit;
class TPriceIdentFrame;
class TRadioButtonEx;

// The settings of the conditions on the user's own bets and positions:
// stake difference, bet counts, bets per period, bets in process, selection
// and market P/L, the P/L of greening up and the trading position.

// "D is" [comparison] [amount], D explained on an information panel.
class TStakeDiffConditionFrame : public TSelectionConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TStakeDiffConditionFrame)

public:
    explicit TStakeDiffConditionFrame(QWidget* parent = nullptr);

    void DataToCtrls(TRuleCondition* Condition) override;
    void CtrlsToData(TRuleCondition* Condition) override;

    QComboBox* cbRel;
    TFloatEdit* edDiff;
    QLabel* lbInfo;

private:
    void Changed();

    bool FInUpdate = false;
};

// The inputs both bet-count frames show: "Bet Kinds", "Bet Types" and the
// count. "Count Fully Matched Only" is enabled while "Matched" is checked.
struct TBetCountControls {
    TCheckBoxEx* chkUnmatched = nullptr;
    TCheckBoxEx* chkMatched = nullptr;
    TCheckBoxEx* chkFullyMatched = nullptr;
    TCheckBoxEx* chkOffset = nullptr;
    TCheckBoxEx* chkSL = nullptr;
    TCheckBoxEx* chkSSL = nullptr;
    TCheckBoxEx* chkUnmatchedBSP = nullptr;
    TCheckBoxEx* chkBack = nullptr;
    TCheckBoxEx* chkLay = nullptr;
    QComboBox* cbCmpKind = nullptr;
    TIntEdit* edBetCount = nullptr;

    // Adds the three boxes to the frame; a click of a kind calls
    // `kindClicked`, every other change `changed`.
    void Build(TRuleSettingsFrame* frame, const char* sentence, std::function<void()> kindClicked,
        std::function<void()> changed);
    // The six kind boxes in TBetKind order.
    QList<TCheckBoxEx*> Kinds() const;
    void UpdateEnabling();
};

// The number of the user's bets on the selection by kind and side.
class TBetCountSelectionConditionFrame : public TSelectionConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TBetCountSelectionConditionFrame)

public:
    explicit TBetCountSelectionConditionFrame(QWidget* parent = nullptr);

    void DataToCtrls(TRuleCondition* Condition) override;
    void CtrlsToData(TRuleCondition* Condition) override;

    const TBetCountControls& Controls() const { return FControls; }

private:
    void KindClicked();
    void Changed();

    bool FInUpdate = false;
    TBetCountControls FControls;
};

// ... only of bets at some odds.
class TSelectionBetCountAdvConditionFrame : public TBetCountSelectionConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSelectionBetCountAdvConditionFrame)

public:
    explicit TSelectionBetCountAdvConditionFrame(QWidget* parent = nullptr);

    void DataToCtrls(TRuleCondition* Condition) override;
    void CtrlsToData(TRuleCondition* Condition) override;

    TBetOddsFrame* BetOddsFrame1;

private:
    bool FInUpdate = false;
};

// The number of the user's bets on the market by kind and side.
class TBetCountMarketConditionFrame : public TMarketConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TBetCountMarketConditionFrame)

public:
    explicit TBetCountMarketConditionFrame(QWidget* parent = nullptr);

    void DataToCtrls(TRuleCondition* Condition) override;
    void CtrlsToData(TRuleCondition* Condition) override;

    const TBetCountControls& Controls() const { return FControls; }

protected:
    void MarketChanged() override;

private:
    void KindClicked();
    void Changed();

    bool FInUpdate = false;
    TBetCountControls FControls;
};

// ... only of bets at some odds.
class TMarketBetCountAdvConditionFrame : public TBetCountMarketConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMarketBetCountAdvConditionFrame)

public:
    explicit TMarketBetCountAdvConditionFrame(QWidget* parent = nullptr);

    void DataToCtrls(TRuleCondition* Condition) override;
    void CtrlsToData(TRuleCondition* Condition) override;

    TBetOddsFrame* BetOddsFrame1;

private:
    bool FInUpdate = false;
};

// "The Number of Bets" "is" [comparison] [count] "per" [period].
class TBetCountPerHourConditionFrame : public TBaseRuleConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TBetCountPerHourConditionFrame)

public:
    explicit TBetCountPerHourConditionFrame(QWidget* parent = nullptr);

    void DataToCtrls(TRuleCondition* Condition) override;
    void CtrlsToData(TRuleCondition* Condition) override;

    QComboBox* cbCmpKind;
    TIntEdit* edBetCount;
    QComboBox* cbPeriod;

private:
    void Changed();

    bool FInUpdate = false;
};

// "Bets In Process" or "No Bets In Process" on the selection.
class TSelectionBetsInProcessConditionFrame : public TSelectionConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSelectionBetsInProcessConditionFrame)

public:
    explicit TSelectionBetsInProcessConditionFrame(QWidget* parent = nullptr);

    void DataToCtrls(TRuleCondition* Condition) override;
    void CtrlsToData(TRuleCondition* Condition) override;

    TRadioButtonEx* rbBetsInProcess;
    TRadioButtonEx* rbNoBetsInProcess;

private:
    void Changed();

    bool FInUpdate = false;
};

// ... on the market.
class TMarketBetsInProcessConditionFrame : public TMarketConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMarketBetsInProcessConditionFrame)

public:
    explicit TMarketBetsInProcessConditionFrame(QWidget* parent = nullptr);

    void DataToCtrls(TRuleCondition* Condition) override;
    void CtrlsToData(TRuleCondition* Condition) override;

    TRadioButtonEx* rbBetsInProcess;
    TRadioButtonEx* rbNoBetsInProcess;

protected:
    void MarketChanged() override;

private:
    void Changed();

    bool FInUpdate = false;
};

// "The selection's Profit/Loss if selection" [outcome] "is" [comparison]
// [amount]; the outcomes offered follow the market type.
class TSelectionPLConditionFrame : public TSelectionConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSelectionPLConditionFrame)

public:
    explicit TSelectionPLConditionFrame(QWidget* parent = nullptr);

    void DataToCtrls(TRuleCondition* Condition) override;
    // Writes both outcome lists: the editor hands in a new condition.
    void CtrlsToData(TRuleCondition* Condition) override;

    TRadioButtonEx* rbWinMarket;
    TRadioButtonEx* rbPlaceMarket;
    TRadioButtonEx* rbEachWayMarket;
    QWidget* plWin;
    QWidget* plPlace;
    QWidget* plEachWay;
    QComboBox* cbPlace;
    QComboBox* cbEachWay;
    QComboBox* cbCmpKind;
    TFloatEdit* edAmount;

private:
    void MarketTypeClicked();
    void ShowOutcomePanel();
    void Changed();

    bool FInUpdate = false;
    QList<TRadioButtonEx*> FMarketType;
};

// "The market's Profit/Loss" "is" [comparison] [value], its worst or best
// outcome, net or not.
class TMarketPLConditionFrame : public TMarketConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMarketPLConditionFrame)

public:
    explicit TMarketPLConditionFrame(QWidget* parent = nullptr);

    void DataToCtrls(TRuleCondition* Condition) override;
    void CtrlsToData(TRuleCondition* Condition) override;

    QComboBox* cbCmpKind;
    TFloatEdit* edValue;
    TRadioButtonEx* rbMin;
    TRadioButtonEx* rbMax;
    TCheckBoxEx* chkNetPL;

protected:
    void MarketChanged() override;

private:
    void Changed();

    bool FInUpdate = false;
};

// "The possible Hedged Profit/Loss" of greening up every selection.
class TGreenUpAllConditionFrame : public TMarketConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TGreenUpAllConditionFrame)

public:
    explicit TGreenUpAllConditionFrame(QWidget* parent = nullptr);

    void DataToCtrls(TRuleCondition* Condition) override;
    void CtrlsToData(TRuleCondition* Condition) override;

    TRadioButtonEx* rbAvailable;
    TRadioButtonEx* rbMostProfitable;
    QComboBox* cbCmpKind;
    TFloatEdit* edFuturePL;

protected:
    void MarketChanged() override;

private:
    void Changed();

    bool FInUpdate = false;
    QList<TRadioButtonEx*> FPrice;
};

// "The possible Hedged Profit/Loss" of greening up the selection, at the
// available, the best or a custom price, against an amount or a share.
class TGreenUpSelectionConditionFrame : public TSelectionConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TGreenUpSelectionConditionFrame)

public:
    explicit TGreenUpSelectionConditionFrame(QWidget* parent = nullptr);

    void DataToCtrls(TRuleCondition* Condition) override;
    void CtrlsToData(TRuleCondition* Condition) override;

    TRadioButtonEx* rbAvailable;
    TRadioButtonEx* rbMostProfitable;
    TRadioButtonEx* rbCustomPrice;
    TPriceIdentFrame* piCustomPrice;
    QComboBox* cbCmpKind;
    TFloatEdit* edFuturePL;
    QComboBox* cbFuturePLType;

private:
    void PriceOrTypeChanged();
    void ApplyChoice();
    void Changed();

    bool FInUpdate = false;
    QList<TRadioButtonEx*> FPrice;
};

// The states of the trading position on the selection that pass, and the
// threshold of "Equalized".
class TSelectionGreenUpStatusConditionFrame : public TSelectionConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSelectionGreenUpStatusConditionFrame)

public:
    explicit TSelectionGreenUpStatusConditionFrame(QWidget* parent = nullptr);

    void DataToCtrls(TRuleCondition* Condition) override;
    void CtrlsToData(TRuleCondition* Condition) override;

    TCheckBoxEx* chkOverbacked;
    TCheckBoxEx* chkEqualized;
    TCheckBoxEx* chkOverlayed;
    TFloatEdit* edMaxDiff;
    QLabel* lbInfo;

private:
    void Changed();

    bool FInUpdate = false;
};
