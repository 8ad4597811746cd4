#pragma once

#include <ui/trading/fm_single_bet_confirm.h>

class TCheckBoxEx;
class TReadOnlyMarket;
class TAutoMarket;
class TEventPriceData;
class TPriceListener;

#include <memory>

// Confirms the green-up bet of one runner: the single-bet dialog whose stake
// and odds can follow the market's green-up calculator ("Auto Stake", "Live
// Odds"), and which tells the caller whether to cancel the runner's other
// bets first ("Cancel Bets").
class TGreenUpConfirmForm : public TSingleBetConfirmForm {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TGreenUpConfirmForm)

public:
    TGreenUpConfirmForm(QWidget* owner, TSettings* parentSettings);
    ~TGreenUpConfirmForm() override;

    // The market whose calculator proposes the bet (may be none).
    void SetMarket(TReadOnlyMarket* market) { FMarket = market; }
    // Fills the dialog from the caller's green-up record; the runner is the
    // grid row's (none outside the grid). From then on a second price
    // listener of the dialog's own keeps the proposal live.
    void Load(const QString& eventName, const QString& contenderName, const QString& bet, bool cancelBets);
    // Asks the calculator again for the runner's green-up bet.
    void RecalcGreenUp();
    void PriceClicked(TBidType side, double odds) override;
    // The green-up runner, from the grid row.
    qint32 GreenUpSelectionId() const { return FSelectionId; }

    TCheckBoxEx* chkAutoStake;
    TCheckBoxEx* chkLiveOdds;
    TCheckBoxEx* chkCancelAllBets;

protected:
    QString HelpTopic() const override;
    void showEvent(QShowEvent* event) override;

private:
    void UpdateEditsEnabled();
    void chkAutoStakeClick();
    void chkLiveOddsClick();
    void edOddsChange();

    void StopListening();

    TReadOnlyMarket* FMarket = nullptr;
    std::shared_ptr<TEventPriceData> FPriceData;
    TPriceListener* FGreenUpListener = nullptr;
    qint32 FSelectionId = 0;
    double FHandicap = 0;
    bool FFilling = false;
    bool FRecomputing = false;
};

// Shows the dialog for the green-up record `bet` of the runner in grid row
// `row`; on confirmation writes the record and the cancel flag back and
// returns true. A second price listener keeps the proposal live while the
// dialog is open; the grid's what-if bets are cleared however it ends.
bool ShowGreenUpConfirm(TSettings* settings, TAutoMarket* market, TBetfair* exchange, bool& cancelBets,
    QString& bet, bool useCustomIncrement, const QString& contenderName, const QString& eventName, int row,
    TMarketView* view);
