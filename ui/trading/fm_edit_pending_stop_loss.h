#pragma once

#include <model/date_time.h>
#include <model/trading_types.h>
#include <ui/trading/fm_base_bet_confirm.h>

class QGroupBox;
class QLabel;
class QWidget;
class TCheckBoxEx;
class TFloatEdit;
class TOddsEdit;

// The comparison sign of a stop loss in a framed box; the frame turns silver
// on a dark theme, where black would vanish.
class TSignShape : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSignShape)

public:
    explicit TSignShape(QWidget* parent);
    void SetPenColor(const QColor& value);
    QColor PenColor() const { return FPen; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor FPen = Qt::black;
};

// What the two stop-loss editors share: "Place the bet if the Last Traded
// Price (LTP) is <= / >= trigger", and one line for the bet the order places.
// The strip is always hidden: only the source grid shows the what-if bet.
class TEditStopLossFormBase : public TBaseBetConfirmForm {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TEditStopLossFormBase)

public:
    void SetUseCustomIncrement(bool value);
    void Recalc();
    // Whether the loaded text was read; a text that was not cannot be
    // submitted, since no record could be rebuilt from it.
    bool Parsed() const { return FParsed; }
    TBidType BetType() const { return FBetType; }

    QLabel* lbDescr;
    TSignShape* plSign;
    QLabel* lbSign;
    TOddsEdit* edTriggerOdds;
    QWidget* plHeader;
    QLabel* Label4;
    QLabel* Label3;
    QLabel* Label5;
    QLabel* Label6;
    QWidget* Panel1;
    QLabel* lbContender;
    TOddsEdit* edOdds;
    QLabel* lbProfit;
    QLabel* lbPayout;

protected:
    TEditStopLossFormBase(QWidget* owner, TSettings* parentSettings, const QString& caption);
    // Puts the stake control into its column of the bet line.
    void PlaceStakeControl(QWidget* control);
    // Side, colours and sign; the persistence group.
    void ShowSide(TBidType side, TBetPersistence persistence);
    void SetParsed(bool value);
    virtual double Stake() const = 0;
    void EditChanged();

    bool FInUpdate = false;
    TBidType FBetType = btBack;
    qint32 FMarketId = 0;
    qint32 FExchangeId = 0;
    qint32 FSelectionId = 0;
    double FHandicap = 0;
    TDateTime FCreationTime = 0;

private:
    bool FParsed = false;
};

// Edits a trading pair's pending stop loss: trigger, price, trailing and
// smart bets; the stake follows from the pair.
class TEditPendingStopLossForm : public TEditStopLossFormBase {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TEditPendingStopLossForm)

public:
    TEditPendingStopLossForm(QWidget* owner, TSettings* parentSettings);

    void SetStakes(double normalStake, double hedgedStake);
    void LoadBet(const QString& eventName, const QString& contenderName, const QString& text);
    // The edited order; false, `text` untouched, when the loaded text was
    // not read.
    bool SaveBet(QString& text) const;
    void UpdateStakeLabel();
    // The threshold the order is saved with, after the trigger's move.
    int TrailingThreshold() const;

    QLabel* lbStake;
    TCheckBoxEx* chkTrailing;
    TCheckBoxEx* chkSmartBets;
    QLabel* lbTrailingThreshold;
    QGroupBox* GroupBox1;

protected:
    QString HelpTopic() const override;
    double Stake() const override;

private:
    void chkSmartBetsClick();

    int FOrigTrailingThreshold = 0;
    double FOrigTriggerAt = 0;
    double FNormalStake = 0;
    double FHedgedStake = 0;
    QString FBetRef;
};

// Edits the stop loss attached to one bet: trigger, price and its own stake.
class TEditPendingSingleStopLossForm : public TEditStopLossFormBase {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TEditPendingSingleStopLossForm)

public:
    TEditPendingSingleStopLossForm(QWidget* owner, TSettings* parentSettings);

    void LoadBet(const QString& eventName, const QString& contenderName, const QString& text);
    bool SaveBet(QString& text) const;

    TFloatEdit* edStake;

protected:
    QString HelpTopic() const override;
    double Stake() const override;
};

// Edit the text of a pending stop loss; on Ok the edited text replaces
// `text`. False, `text` untouched, on Cancel.
bool ShowEditPendingStopLoss(TSettings* settings, TBetfair* exchange, TMarketView* view, int row,
    const QString& eventName, const QString& contenderName, bool useCustomIncrement,
    double normalStake, double hedgedStake, QString& text);
bool ShowEditPendingSingleStopLoss(TSettings* settings, TBetfair* exchange, TMarketView* view,
    int row, const QString& eventName, const QString& contenderName, bool useCustomIncrement,
    QString& text);
