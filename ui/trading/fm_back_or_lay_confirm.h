#pragma once

#include <ui/trading/fm_base_bet_confirm.h>

#include <QHash>

class QLabel;
class QWidget;
class TFloatEdit;
class TOddsEdit;

// A back bet and a lay bet on one runner side by side, one tick apart: F
// places the back bet, G the lay bet. While it is open the market view's
// cancel short-cuts keep working through forwarding actions.
class TBackOrLayConfirmForm : public TBaseBetConfirmForm {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TBackOrLayConfirmForm)

public:
    // The results of the two choices (Esc rejects).
    static constexpr int mrYes = 6;
    static constexpr int mrNo = 7;

    explicit TBackOrLayConfirmForm(QWidget* owner);
    ~TBackOrLayConfirmForm() override;

    void SetUseCustomIncrement(bool value);
    void LoadBet(const QString& eventName, const QString& contenderName, const QString& backBet,
        const QString& layBet);
    void SaveBet(QString& backBet, QString& layBet) const;
    void Recalc();
    void PriceClicked(TBidType side, double odds) override;
    bool EachWay() const { return FEachWay; }
    // The forwarding actions, each with the action it stands for.
    const QHash<QAction*, QAction*>& ForwardedActions() const { return FActions; }

    QAction* cmdBack;
    QAction* cmdLay;
    QWidget* plBack;
    QWidget* plLay;
    QLabel* Label6;
    QLabel* Label7;
    QLabel* Label8;
    QLabel* Label9;
    QLabel* lbBackPLIfPlaceHeader;
    TOddsEdit* edBackOdds;
    TFloatEdit* edBackStake;
    QLabel* lbBackProfit;
    QLabel* lbBackPayout;
    QLabel* lbBackPLIfPlace;
    QLabel* Label5;
    QLabel* Label14;
    QLabel* Label11;
    QLabel* Label12;
    QLabel* lbLayPLIfPlaceHeader;
    TOddsEdit* edLayOdds;
    TFloatEdit* edLayStake;
    QLabel* lbLayProfit;
    QLabel* lbLayPayout;
    QLabel* lbLayPLIfPlace;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* MakeSide(const QString& name, TColor color, bool back);
    void InstallForwarding();
    void ForwardAction();
    void edBackOddsChange();
    void WritePL(QLabel* label, double value) const;

    bool FInUpdate = false;
    bool FEachWay = false;
    qint32 FContenderId = 0;
    double FHandicap = 0;
    QHash<QAction*, QAction*> FActions;
};

// Shows both bets from whichever record decodes (the back record first);
// true when Back or Lay was chosen: both records are rebuilt and the one not
// chosen emptied. False leaves both untouched.
bool ShowBackOrLayConfirm(TBetfair* exchange, TMarketView* view, int row, const QString& eventName,
    const QString& contenderName, bool useCustomIncrement, QString& backBet, QString& layBet);
