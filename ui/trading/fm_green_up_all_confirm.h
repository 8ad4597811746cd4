#pragma once

#include <ui/trading/fm_base_bet_confirm.h>

#include <memory>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;
class QStatusBar;
class TAutoMarket;
class TBetItemFrame2;
class TCheckBoxEx;
class TContender;
class TGreenUpCalc;

// The recompute meets a proposed runner the market does not hold.
inline constexpr const char* UnableToFindSelectionText = "Unable to find selection";

// Confirms greening up a whole market: one row per runner the market's
// green-up calculator proposes a bet for, live odds per row or for all, each
// row's profit or loss, the market's profit or loss after all the bets, and
// whether to cancel every bet first. Rows come and go as the proposals do;
// a row's tick, live-odds choice and typed odds survive. It places nothing:
// it hands back one record per ticked row. User-interface thread only.
class TGreenUpAllConfirmForm : public TBaseBetConfirmForm {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TGreenUpAllConfirmForm)

public:
    TGreenUpAllConfirmForm(QWidget* owner, TSettings* parentSettings);
    ~TGreenUpAllConfirmForm() override;

    // The market (may be none) and the persistence of rows the dialog adds.
    void SetMarket(TAutoMarket* market);
    void SetBetPersistenceOfNewRows(TBetPersistence value) { FBetPersistence = value; }
    // Fills the dialog from the caller's records (one per line) and starts
    // following the prices. Throws what the recompute throws.
    void Load(const QString& eventName, const QString& bets, bool cancelAllBets);
    // Rebuilds the rows from the calculator (and from the records while
    // loading); `forceOdds` reloads every row's odds.
    void Recompute(bool forceOdds, bool fromRecords);
    void UpdateTotals();
    void UpdateOddsEnabled();
    void UpdateMasterLiveOdds();
    // The records of the ticked rows with a stake, joined by CR LF.
    QString Save() const;
    bool SubmitAllowed() const;

    const std::vector<TBetItemFrame2*>& Rows() const { return FRows; }
    TBetItemFrame2* FindRow(qint32 selectionId, double handicap) const;

    QWidget* plHeads;
    QLabel* Label3;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label4;
    QLabel* Label5;
    QScrollArea* ScrollBox1;
    QWidget* plRows;
    TCheckBoxEx* chkLiveOdds;
    QPushButton* btnSelectAll;
    QPushButton* btnSelectNone;
    QPushButton* btnRefreshOdds;
    QLabel* Label6;
    QLabel* lbFuturePL;
    TCheckBoxEx* chkCancelAllBets;
    QStatusBar* StatusBar1;
    QAction* cmdSubmit;
    QAction* cmdSelectAll;
    QAction* cmdSelectNone;

protected:
    QString HelpTopic() const override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TBetItemFrame2* AddRow(const TContender& runner, TBetPersistence persistence);
    void RemoveRow(TBetItemFrame2* row);
    QString NewRowName() const;
    QString CurrencySign() const;
    void UpdateActions();
    void PriceChanged();
    // Runs a handler's work; a failure is shown, not passed on.
    void Guarded(const std::function<void()>& work);
    void chkLiveOddsClick();
    void RowLiveOddsClick();
    void RowClick();
    void RowOddsChange();
    void RowStakeChange();
    void SelectRows(bool checked);
    void StopListening();

    TAutoMarket* FMarket = nullptr;
    std::unique_ptr<TGreenUpCalc> FGreenUpCalc;
    TBetPersistence FBetPersistence = bpNone;
    QString FBets;
    bool FEachWay = false;
    bool FInUpdate = false;
    bool FInUpdateLiveOdds = false;
    std::vector<TBetItemFrame2*> FRows;
    std::shared_ptr<TEventPriceData> FPriceData;
    TPriceListener* FAllListener = nullptr;
};

// Shows the dialog for the market of `view` with the caller's green-up
// records `bets`; on Submit writes back the records of the ticked rows and
// the cancel flag and returns true. The grid's what-if bets are cleared
// however it ends; a failure while loading reaches the caller after that.
bool ShowGreenUpAllConfirm(TAutoMarket* market, TBetfair* exchange, TMarketView* view, bool& cancelAllBets,
    QString& bets, TSettings* settings, TBetPersistence persistence, const QString& eventName);
