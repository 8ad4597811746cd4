#pragma once

#include <ui/trading/fm_base_bet_confirm.h>

#include <memory>
#include <vector>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QStatusBar;
class TBetItemFrame;
class TCheckBoxEx;
class TContender;
class TFloatEdit;
class TIntEdit;
class TOddsEdit;

// Places one ordinary bet on each of several runners of a market, all on one
// side, each with its own odds and stake: one row per runner of the source
// grid, priced from the market (shifted by ticks or from the other side),
// with one price or one stake for all rows on request. It places nothing: it
// hands back one record per checked row with a stake. User-interface thread
// only.
class TMultiBetConfirmForm : public TBaseBetConfirmForm {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMultiBetConfirmForm)

public:
    TMultiBetConfirmForm(QWidget* owner, TSettings* parentSettings);
    ~TMultiBetConfirmForm() override;

    void SetBidType(TBidType value) { FBidType = value; }
    TBidType BidType() const { return FBidType; }
    double BookValue() const { return FBookValue; }

    // Fills the dialog for the bound grid and starts following its prices.
    void Setup(const QString& eventName);
    void LoadRows();
    void SetRowOdds(TBetItemFrame* row, const TContender& runner);
    void Recalc();
    void UpdateRowEnabled();
    void UpdateSwapAllState();
    void PriceChanged();
    // One place-bet record per checked row with a stake, joined by "\r\n".
    QString GetBets(TBetPersistence persistence) const;
    bool SubmitAllowed() const;

    void BeginUpdate() { ++FInUpdate; }
    void EndUpdate() { --FInUpdate; }

    const std::vector<TBetItemFrame*>& Rows() const { return FRows; }

    QWidget* plHeads;
    QLabel* Label4;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label5;
    QLabel* Label7;
    QScrollArea* ScrollBox1;
    QWidget* plRows;
    QLabel* Label3;
    QLabel* lbBookValue;
    QLabel* Label6;
    QLabel* lbTotalStake;
    QGroupBox* gbOdds;
    TOddsEdit* edOdds;
    QPushButton* btnSetOdds;
    QGroupBox* gbStake;
    TFloatEdit* edStake;
    QPushButton* btnSetStake;
    QLabel* Label8;
    TIntEdit* edOffsetAll;
    QCheckBox* chkSwapAll;
    TCheckBoxEx* chkLiveOdds;
    QPushButton* btnRefreshOdds;
    QPushButton* btnSelectAll;
    QPushButton* btnSelectNone;
    QStatusBar* StatusBar1;
    QAction* cmdSubmit;
    QAction* cmdSelectAll;
    QAction* cmdSelectNone;

protected:
    QString HelpTopic() const override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const TContender* RowRunner(const TBetItemFrame* row) const;
    bool PlaceMarket() const;
    QString CurrencySign() const;
    void UpdateBookValue();
    void UpdateTotalStake();
    void UpdateRowPL();
    void UpdateWhatIf();
    void UpdateActions();
    void ReloadRows();
    void RowValuesChanged(bool odds);
    void RowChecked();
    void RowOffsetChanged(TBetItemFrame* row);
    void edOffsetAllChange();
    void chkSwapAllClick();
    void chkLiveOddsClick();
    void SelectRows(bool checked);
    void StoreOdds();
    void StoreStake();

    TBidType FBidType = btBack;
    double FBookValue = 0;
    int FInUpdate = 0;
    bool FInUpdateOffsetAll = false;
    bool FInUpdateSwapAll = false;
    bool FLoading = false;
    bool FEachWay = false;
    std::vector<TBetItemFrame*> FRows;
    std::shared_ptr<TEventPriceData> FPriceData;
    TPriceListener* FRowsListener = nullptr;
};

// Shows the dialog for the whole market of `view` on one side; on Submit
// `bets` receives the records and the result is true. The grid's what-if
// bets are cleared however the dialog ends.
bool ShowMultiBetConfirm(TSettings* settings, TBetfair* exchange, TMarketView* view, TBidType side,
    const QString& eventName, TBetPersistence persistence, QString& bets);
