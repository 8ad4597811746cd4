#pragma once

#include <model/trading_types.h>
#include <ui/trading/dialog_market.h>

#include <QDialog>
#include <QPointer>

#include <vector>

class QAction;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QStatusBar;
class QWidget;
class TBetfair;
class TBetItemFrame;
class TCheckBoxEx;
class TContender;
class TFloatEdit;
class TIntEdit;
class TMarketView;
class TNoHScrollListView;
class TRadioButtonEx;
class TSettings;
struct TDutchingInput;

// Texts of the notice; "%s" is the book value the side needs.
inline constexpr const char* DutchingExceededText
    = "Book Value exceeded!\r\nPlease, adjust Odds to make it less than %s or unselect some "
      "contender(s).";
inline constexpr const char* DutchingTooSmallText
    = "Lay Dutching is not available! Please, adjust Odds to make Book Value\r\ngreater than %s "
      "or unselect some contender(s).";

// Spreads one position over several runners of a market, on one side: one
// bet row per runner of the source grid, the dutching type and amount, and
// the stakes that give the chosen result whichever ticked runner wins. The
// dialog lives for one entry call and places nothing: it hands back one bet
// record per ticked row. User-interface thread only.
class TDutchingConfirmForm : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TDutchingConfirmForm)

public:
    TDutchingConfirmForm(QWidget* owner, TSettings* parentSettings);
    ~TDutchingConfirmForm() override;

    void SetBetfair(TBetfair* value) { FBetfair = value; }
    void SetMarketView(TMarketView* view);
    void SetBidType(TBidType value) { FBidType = value; }
    TBidType BidType() const { return FBidType; }
    double BookValue() const { return FBookValue; }

    void Setup(TMarketView* view, const QString& eventName);
    // Creates the missing rows (unchecked) and re-prices every row from the
    // market the dialog was opened for.
    void LoadRows();
    void SetRowOdds(TBetItemFrame* row, const TContender& runner);
    void UpdateModeControls();
    void UpdateRowEnabled();
    void UpdateSwapAllState();
    void UpdateBookValue();
    void CalcStakes();
    // The live price listener's notification.
    void PriceChanged();
    // One place-bet record per ticked row, joined by "\r\n".
    QString GetBets(TBetPersistence persistence) const;
    // Whether Submit may run now.
    bool SubmitAllowed() const;

    void BeginUpdate() { ++FInUpdate; }
    void EndUpdate() { --FInUpdate; }

    const std::vector<TBetItemFrame*>& Rows() const { return FRows; }
    // The dutching type chosen, 0..3 (the values of both sides' types).
    int DutchingType() const;
    bool PlaceMarket() const;
    int NumberOfWinners() const;

    QLabel* lbEventName;
    QWidget* plHeads;
    QLabel* lbSwap;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label5;
    QLabel* lbRatio;
    QLabel* Label7;
    QScrollArea* ScrollBox1;
    QWidget* plRows;
    QWidget* plNotice;
    QLabel* lbExceeded;
    QLabel* lbTooSmall;
    QWidget* plPlaceMarketInfo;
    QLabel* Label4;
    TNoHScrollListView* lvPlaceMarketTotalPL;
    QLabel* Label3;
    QLabel* lbBookValue;
    QLabel* Label6;
    QLabel* lbTotalStake;
    QLabel* Label8;
    TIntEdit* edOffsetAll;
    QCheckBox* chkSwapAll;
    QGroupBox* gbDutchingType;
    TRadioButtonEx* rbProfit;
    TFloatEdit* edRequiredProfit;
    TRadioButtonEx* rbStakeAvailable;
    TFloatEdit* edStakeAvailable;
    TRadioButtonEx* rbVariable;
    TRadioButtonEx* rbVariableRatio;
    QLabel* lbVarProfStakeAvail;
    TFloatEdit* edVarProfStakeAvail;
    TCheckBoxEx* chkAutoRatio;
    TCheckBoxEx* chkLiveOdds;
    QPushButton* btnRefreshOdds;
    QPushButton* btnSelectAll;
    QPushButton* btnSelectNone;
    QPushButton* btnOk;
    QPushButton* btnCancel;
    QPushButton* btnHelp;
    QAction* cmdSubmit;
    QAction* cmdSelectAll;
    QAction* cmdSelectNone;
    QAction* cmdHelp;
    QStatusBar* StatusBar1;
    QFrame* Bevel1;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void TypeClicked(int type);
    void AmountChanged();
    void chkAutoRatioClick();
    void chkLiveOddsClick();
    void btnRefreshOddsClick();
    void SelectRows(bool checked);
    void RowChecked();
    void RowValuesChanged();
    void RowOffsetChanged(TBetItemFrame* row);
    void RowSwapClicked(TBetItemFrame* row);
    void edOffsetAllChange();
    void chkSwapAllClick();
    void ReloadAfterSpread();
    void UpdateActions();
    void UpdateTotalStake();
    void UpdateRowPL();
    void UpdatePlaceMarketTotals();
    void UpdateWhatIf();
    const TContender* RowRunner(const TBetItemFrame* row) const;
    TDutchingInput ReadInput() const;
    bool BookValid() const;
    int CheckedCount() const;
    QString CurrencySign() const;
    void StoreOptions();

    TBetfair* FBetfair = nullptr;
    QPointer<TMarketView> FMarketView;
    // The market the dialog was opened for: its runners and terms.
    TDialogMarket FDialogMarket;
    TBidType FBidType = btBack;
    double FBookValue = 1.0;
    int FInUpdate = 0;
    bool FInUpdateOffsetAll = false;
    bool FInUpdateSwapAll = false;
    // Setup fills the controls; their handlers must not write the options.
    bool FLoading = false;
    bool FSingular = false;
    bool FEachWay = false;
    bool FPlaced = false;
    TSettings* FSettings;
    std::vector<TBetItemFrame*> FRows;
};

// Shows the dutching dialog for the whole market of `view` on one side;
// on Submit `bets` receives the records and the result is true. The grid's
// what-if bets are cleared however the dialog ends.
bool ShowDutchingConfirm(TSettings* settings, TBetfair* exchange, TMarketView* view, TBidType side,
    const QString& eventName, TBetPersistence persistence, QString& bets);
