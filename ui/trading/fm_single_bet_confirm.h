#pragma once

#include <ui/trading/fm_base_bet_confirm.h>

class QLabel;
class QWidget;
class TFloatEdit;
class TOddsEdit;

// Confirms one ordinary exchange bet on one runner; also amends an unmatched
// bet (only its odds or only its stake) and edits a pending bet record.
class TSingleBetConfirmForm : public TBaseBetConfirmForm {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSingleBetConfirmForm)

public:
    TSingleBetConfirmForm(QWidget* owner, TSettings* parentSettings);

    // The modes, set before the dialog is bound and filled.
    void SetAmend(bool value);
    void SetAmendPendingBet(bool value);
    bool Amend() const { return FAmend; }
    bool AmendPendingBet() const { return FAmendPendingBet; }
    // Every odds edit steps by 0.01, off the exchange's ladder.
    void SetUseCustomIncrement(bool value);

    void LoadBet(const QString& eventName, const QString& contenderName, const QString& bet);
    void SaveBet(QString& bet) const;
    void Recalc();
    void UpdateColors();
    void UpdateWhatIf();
    void PriceClicked(TBidType side, double odds) override;
    // Whether Submit may run now.
    bool SubmitAllowed();
    bool EachWay() const { return FEachWay; }
    TBidType BidType() const { return FBidType; }

    QWidget* plHeader;
    QLabel* Label4;
    QLabel* Label3;
    QLabel* lbPLIfWinHeader;
    QLabel* lbPLIfLoseHeader;
    QLabel* lbPLIfPlaceHeader;
    QWidget* Panel1;
    QLabel* lbContender;
    TOddsEdit* edOdds;
    TFloatEdit* edStake;
    QLabel* lbProfit;
    QLabel* lbPayout;
    QLabel* lbPLIfPlace;
    QAction* cmdSubmit;

protected:
    QString HelpTopic() const override;
    // A dialog that sets the side itself (the green-up one).
    void SetBidType(TBidType value) { FBidType = value; }
    bool InUpdate() const { return FInUpdate; }
    void EditChanged();

private:
    void UpdateSubmit();

    qint32 FContenderId = 0;
    double FHandicap = 0;
    TBetCategory FBetCategory = bcE;
    double FBSPLiability = 0;
    bool FAmend = false;
    double FOriginalOdds = 0;
    double FOriginalStake = 0;
    TBetPersistence FOriginalBetPersistence = bpNone;
    bool FAmendPendingBet = false;
    bool FEachWay = false;
    bool FInUpdate = false;
    TBidType FBidType = btBack;
};

// Shows the dialog for `bet` (a place-bet record) and writes the confirmed
// record back; false, `bet` untouched, when the user cancels. The source
// grid shows the bet as a what-if bet while the dialog is open and none
// afterwards.
bool ShowSingleBetConfirm(TSettings* settings, TBetfair* exchange, TMarketView* view, int row,
    const QString& eventName, const QString& contenderName, bool useCustomIncrement, QString& bet,
    bool amend, bool amendPendingBet);
