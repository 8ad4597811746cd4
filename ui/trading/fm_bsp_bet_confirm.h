#pragma once

#include <ui/trading/fm_base_bet_confirm.h>

class QLabel;
class QWidget;
class TCheckBoxEx;
class TFloatEdit;
class TOddsEdit;

// Confirms a bet at the starting price: a back stake or a lay liability,
// optionally limited by the worst price accepted (market-on-close without a
// limit, limit-on-close with one); also moves the limit of a limit-on-close
// bet.
class TBSPBetConfirmForm : public TBaseBetConfirmForm {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TBSPBetConfirmForm)

public:
    TBSPBetConfirmForm(QWidget* owner, TSettings* parentSettings);

    void SetAmend(bool value);
    bool Amend() const { return FAmend; }
    void SetUseCustomIncrement(bool value);
    void LoadBet(const QString& eventName, const QString& contenderName, const QString& bet);
    void SaveBet(QString& bet) const;
    void Recalc();
    void UpdateCaptions();
    void UpdateLimitVisibility();

    QWidget* plHeader;
    QLabel* lbOddsHeader;
    QLabel* lbStakeHeader;
    QLabel* lbPLIfWin;
    QLabel* lbPLIfLose;
    TCheckBoxEx* chkSetSPOddsLimit;
    QWidget* plBetArea;
    QLabel* lbContender;
    TOddsEdit* edOdds;
    TFloatEdit* edStake;
    QLabel* lbProfit;
    QLabel* lbPayout;

protected:
    QString HelpTopic() const override;

private:
    void EditChanged();
    void chkSetSPOddsLimitClick();

    qint32 FContenderId = 0;
    double FHandicap = 0;
    double FStake = 0;
    TBidType FBidType = btBack;
    TBetPersistence FBetPersistence = bpNone;
    bool FAmend = false;
    bool FInUpdate = false;
    double FOriginalOdds = 0;
};

// Shows the dialog for an SP bet record and writes the confirmed record back
// (price = the limit or 0, category "LOC" or "MOC", the eighth field = stake
// or liability); false, `bet` untouched, when the user cancels.
bool ShowBSPBetConfirm(TSettings* settings, TBetfair* exchange, TMarketView* view, int row,
    const QString& eventName, const QString& contenderName, bool useCustomIncrement, QString& bet,
    bool amend);
