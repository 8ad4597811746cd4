#pragma once

#include <automation/actions/action_family.h>
#include <ui/automation/fr_action_bases.h>

#include <QWidget>

class QGroupBox;
class TBetKindsSetting;
class TBetOddsFrame;
class TCheckBoxEx;
class TPriceIdentFrame;
class TRadioButtonEx;
class TRadioGroupBox;

// The settings of the actions that cancel the user's bets, change their
// persistence, and green up a selection or the whole market.

// Which of the user's bets an action concerns: "Bet Types" (back, lay) and
// "Bet Kinds" (unmatched, pending offset, pending stop loss, pending single
// stop loss). Kinds an action may hold that the boxes do not show (matched
// bets, unmatched starting-price bets) are kept as loaded, so opening and
// saving a rule never changes what its action concerns.
class TBetFilterGroups : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TBetFilterGroups)

public:
    explicit TBetFilterGroups(QWidget* parent);

    QGroupBox* gbBetTypes() const { return FBetTypes; }
    QGroupBox* gbBetKinds() const { return FBetKinds; }
    TCheckBoxEx* chkBack() const { return FBack; }
    TCheckBoxEx* chkLay() const { return FLay; }
    TCheckBoxEx* chkUnmatched() const { return FUnmatched; }
    TCheckBoxEx* chkOffset() const { return FOffset; }
    TCheckBoxEx* chkSL() const { return FSL; }
    TCheckBoxEx* chkSSL() const { return FSSL; }

    void DataToCtrls(const TBetKindsSetting& setting);
    void CtrlsToData(TBetKindsSetting& setting) const;

private:
    QGroupBox* FBetTypes;
    QGroupBox* FBetKinds;
    TCheckBoxEx* FBack;
    TCheckBoxEx* FLay;
    TCheckBoxEx* FUnmatched;
    TCheckBoxEx* FOffset;
    TCheckBoxEx* FSL;
    TCheckBoxEx* FSSL;
    // The kinds loaded that no box shows.
    TBetKinds FUnshownKinds;
};

// "Cancel Bets" on the market.
class TCancelBetsActionFrame : public TMarketActionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TCancelBetsActionFrame)

public:
    explicit TCancelBetsActionFrame(QWidget* parent = nullptr);

    void DataToCtrls(TRuleAction* Action) override;
    void CtrlsToData(TRuleAction* Action) override;

    TBetFilterGroups* BetFilters;
};

// "Cancel Bets" on the market, only bets at some odds.
class TCancelBetsAdvActionFrame : public TCancelBetsActionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TCancelBetsAdvActionFrame)

public:
    explicit TCancelBetsAdvActionFrame(QWidget* parent = nullptr);

    void DataToCtrls(TRuleAction* Action) override;
    void CtrlsToData(TRuleAction* Action) override;

    TBetOddsFrame* BetOddsFrame1;
};

// "Cancel Bets on Selection".
class TSelectionCancelBetsActionFrame : public TSelectionActionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSelectionCancelBetsActionFrame)

public:
    explicit TSelectionCancelBetsActionFrame(QWidget* parent = nullptr);

    void DataToCtrls(TRuleAction* Action) override;
    void CtrlsToData(TRuleAction* Action) override;

    TBetFilterGroups* BetFilters;
};

// "Cancel Bets on Selection", only bets at some odds.
class TSelectionCancelBetsAdvActionFrame : public TSelectionCancelBetsActionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSelectionCancelBetsAdvActionFrame)

public:
    explicit TSelectionCancelBetsAdvActionFrame(QWidget* parent = nullptr);

    void DataToCtrls(TRuleAction* Action) override;
    void CtrlsToData(TRuleAction* Action) override;

    TBetOddsFrame* BetOddsFrame1;
};

// "Change Bet Persistence": the bets of some persistences get a new one.
class TMarketChangeBPActionFrame : public TMarketActionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMarketChangeBPActionFrame)

public:
    explicit TMarketChangeBPActionFrame(QWidget* parent = nullptr);

    void DataToCtrls(TRuleAction* Action) override;
    void CtrlsToData(TRuleAction* Action) override;

    TBetFilterGroups* BetFilters;
    QGroupBox* gbBetPersistences;
    TCheckBoxEx* chkNone;
    TCheckBoxEx* chkKeep;
    TCheckBoxEx* chkTakeSP;
    TRadioGroupBox* gbNewBetPersistence;
    TRadioButtonEx* rbNone;
    TRadioButtonEx* rbKeep;
    TRadioButtonEx* rbTakeSP;
};

// "Green Up Selection". The custom price shows only with "Custom Price",
// between the price choice and "Cancel Action", the groups evenly spaced.
class TGreenUpSelectionActionFrame : public TSelectionActionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TGreenUpSelectionActionFrame)

public:
    explicit TGreenUpSelectionActionFrame(QWidget* parent = nullptr);

    void DataToCtrls(TRuleAction* Action) override;
    void CtrlsToData(TRuleAction* Action) override;

    TRadioGroupBox* gbGreenUpPrice;
    TRadioButtonEx* rbUseAvailPrice;
    TRadioButtonEx* rbUseTheMostProfitablePrice;
    TRadioButtonEx* rbCustomPrice;
    TPriceIdentFrame* piCustomPrice;
    QGroupBox* gbCancelAction;
    TCheckBoxEx* chkCancelBets;
    TRadioGroupBox* gbPersistence;

private:
    void ApplyPriceLayout();
};

// "Green Up All Selections".
class TGreenUpAllActionFrame : public TMarketActionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TGreenUpAllActionFrame)

public:
    explicit TGreenUpAllActionFrame(QWidget* parent = nullptr);

    void DataToCtrls(TRuleAction* Action) override;
    void CtrlsToData(TRuleAction* Action) override;

    TRadioGroupBox* gbGreenUpPrice;
    TRadioButtonEx* rbUseAvailPrice;
    TRadioButtonEx* rbUseTheMostProfitablePrice;
    QGroupBox* gbCancelAction;
    TCheckBoxEx* chkCancelBets;
    TRadioGroupBox* gbPersistence;
};
