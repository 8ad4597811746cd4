#pragma once

#include <model/color_utils.h>
#include <model/trading_types.h>
#include <ui/trading/fm_base_bet_confirm.h>

#include <QStyledItemDelegate>

class QLabel;
class QTreeWidget;
class QWidget;
class TCheckBoxEx;
class TFloatEdit;
class TOddsEdit;
class TPendingBet;
class TTradingPair;

// Item data of a row that stands for the pair's pending offset bet.
constexpr int PendingBetRowTag = 987;

// Paints the list of bets a close cancels: the runner bold, odds and stake
// bold (underlined for the pending bet) on the side's colour, the status
// plain.
class TBetsToCancelDelegate : public QStyledItemDelegate {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TBetsToCancelDelegate)

public:
    TBetsToCancelDelegate(TColor backColor, TColor layColor, QObject* parent);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
        const QModelIndex& index) const override;
    // The font a cell is drawn with, from the list's font.
    static QFont CellFont(const QModelIndex& index, const QFont& base);
    // The background of a cell that is not selected.
    QColor CellBackground(const QModelIndex& index, const QPalette& palette) const;

private:
    TColor FBackColor;
    TColor FLayColor;
};

// Confirms closing a trading pair: the bets it cancels, the closing bet
// with editable odds and stake, and the pair's P/L now and after the close.
class TStopLossConfirmForm : public TBaseBetConfirmForm {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TStopLossConfirmForm)

public:
    TStopLossConfirmForm(QWidget* owner, TSettings* parentSettings);

    void SetUseCustomIncrement(bool value);
    // `pair` and `pendingBet` are the caller's copies; they must outlive
    // the dialog.
    void LoadBet(const QString& eventName, const QString& contenderName, const QString& bet,
        const TTradingPair* pair, const TPendingBet* pendingBet);
    void SaveBet(QString& bet) const;
    void Recalc();
    void PriceClicked(TBidType side, double odds) override;
    TBidType BidType() const { return FBidType; }

    QLabel* Label1;
    QTreeWidget* ListView1;
    QLabel* Label12;
    QWidget* plHeader;
    QWidget* Panel1;
    QLabel* lbContender;
    TOddsEdit* edOdds;
    TFloatEdit* edStake;
    QLabel* lbProfit;
    QLabel* lbPayout;
    QLabel* Label5;
    QLabel* lbCurrPLIfWin;
    QLabel* lbCurrPLIfLose;
    QLabel* Label10;
    QLabel* lbTotalPLW;
    QLabel* lbTotalPLL;
    TCheckBoxEx* chkSmartBets;

protected:
    QString HelpTopic() const override;

private:
    void AddBetRow(const QString& contenderName, double odds, double stake, TBidType side,
        const QString& status, bool pending);
    QString CurrencySign() const;
    void ApplySmartStake();
    void edOddsChange();
    void chkSmartBetsClick();

    double FCurrPLIfWin = 0;
    double FCurrPLIfLose = 0;
    const TTradingPair* FPair = nullptr;
    TBidType FBidType = btBack;
    qint32 FContenderId = 0;
    double FHandicap = 0;
    TBetPersistence FBetPersistence = bpNone;
    TBetCategory FBetCategory = bcE;
    double FBSPLiability = 0;
    bool FInUpdate = false;
};

// Asks before closing a trade; on Submit the edited closing bet replaces
// `bet`. False, `bet` untouched, on Cancel.
bool ShowStopLossConfirm(TSettings* settings, TBetfair* exchange, TMarketView* view, QString& bet,
    bool useCustomIncrement, const TPendingBet* pendingBet, const QString& contenderName,
    const QString& eventName, const TTradingPair* pair, int row);
