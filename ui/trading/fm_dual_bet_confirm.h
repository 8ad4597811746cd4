#pragma once

#include <model/app_options.h>
#include <ui/trading/fm_base_bet_confirm.h>

class QGroupBox;
class QLabel;
class QWidget;
class TCheckBoxEx;
class TFloatEdit;
class TIntEdit;
class TOddsEdit;
class TRadioButtonEx;

// Raised when the two records of a dual bet name different runners, or the
// same runner with another handicap.
inline const QString DifferentSelectionIdsText = QStringLiteral("Different Selection Ids!");
inline const QString DifferentSubeventIdsText = QStringLiteral("Different Subevent Ids");

// Confirms a trade of two bets on one runner: a back and a lay bet a number
// of ticks apart whose stakes hedge each other, optionally placed one after
// the other's match and repeated after each success. The side the user last
// set leads; the other follows it.
class TDualBetConfirmForm : public TBaseBetConfirmForm {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TDualBetConfirmForm)

public:
    TDualBetConfirmForm(QWidget* owner, TSettings* parentSettings);

    void SetUseCustomIncrement(bool value);
    void SetPrimaryBet(TBidType value) { FPrimaryBet = value; }
    TBidType PrimaryBet() const { return FPrimaryBet; }
    bool EachWay() const { return FEachWay; }
    // Raises DifferentSelectionIdsText / DifferentSubeventIdsText when the
    // records do not name one runner.
    void LoadBets(const QString& eventName, const QString& contenderName, int repeatCount,
        bool repeatOnSuccess, bool layIsPrimary, const QString& layBet, const QString& backBet);
    void SaveBets(QString& backBet, QString& layBet, bool& placeConsecutively,
        TTradeConsecutively& consecutivelyOption, bool& repeatOnSuccess, int& repeatCount);
    void PriceClicked(TBidType side, double odds) override;
    void UpdateEnabled();
    void UpdateFirstBetMark();
    void Recalc();

    QWidget* plHeader;
    QLabel* Label4;
    QLabel* Label3;
    QLabel* lbPLIfWinHeader;
    QLabel* lbPLIfLoseHeader;
    QLabel* lbPLIfPlaceHeader;
    QWidget* plBack;
    QLabel* lbContender;
    TOddsEdit* edBackOdds;
    TFloatEdit* edBackStake;
    QLabel* lbBackProfit;
    QLabel* lbBackPayout;
    QLabel* lbBackPLIfPlace;
    QWidget* plLay;
    QLabel* lbContender2;
    TOddsEdit* edLayOdds;
    TFloatEdit* edLayStake;
    QLabel* lbLayPayout;
    QLabel* lbLayProfit;
    QLabel* lbLayPLIfPlace;
    QWidget* plTotal;
    QLabel* Label8;
    QLabel* lbTotalPLW;
    QLabel* lbTotalPLL;
    QLabel* lbTotalPLP;
    TCheckBoxEx* chkSmartBets;
    TCheckBoxEx* chkLockOffset;
    QGroupBox* GroupBox1;
    QLabel* Label19;
    TIntEdit* edOffset;
    TCheckBoxEx* chkPlaceConsecutively;
    QGroupBox* GroupBox2;
    TRadioButtonEx* rbPlaceLayIfMatched;
    TRadioButtonEx* rbPlaceBackIfMatched;
    TCheckBoxEx* chkRepeatOnSuccess;
    QGroupBox* GroupBox3;
    QLabel* Label2;
    TIntEdit* edRepeatCount;

protected:
    QString HelpTopic() const override;

private:
    // The following rules.
    void LayOddsFromBack();
    void BackOddsFromLay();
    void LayStakeFromBack();
    void BackStakeFromLay();
    // The follower's odds and then its stake, from the primary side.
    void FollowOdds();
    void FollowStake();

    void edBackOddsChange();
    void edBackStakeChange();
    void edLayOddsChange();
    void edLayStakeChange();
    void chkSmartBetsClick();
    void chkLockOffsetClick();
    void edOffsetChange();
    void chkPlaceConsecutivelyClick();
    void chkRepeatOnSuccessClick();
    // Runs a handler's changes with the edits' own handlers held off;
    // nothing while another update runs.
    template <class F> void Update(F changes);

    qint32 FContenderId = 0;
    double FHandicap = 0;
    bool FInUpdate = false;
    TBidType FPrimaryBet = btBack;
    TBetPersistence FBackBetPersistence = bpNone;
    TBetCategory FBackBetCategory = bcE;
    double FBackBSPLiability = 0;
    TBetPersistence FLayBetPersistence = bpNone;
    TBetCategory FLayBetCategory = bcE;
    double FLayBSPLiability = 0;
    bool FEachWay = false;
};

// Shows the dialog for a back and a lay record on one runner; on Ok writes
// both records and the four trade options back. False, everything
// untouched, on Cancel. Raises (before showing anything, everything
// untouched) when the records name different runners or handicaps.
bool ShowDualBetConfirm(TSettings* settings, TBetfair* exchange, TMarketView* view, int row,
    const QString& eventName, const QString& contenderName, bool layIsPrimary,
    bool useCustomIncrement, QString& backBet, QString& layBet, bool& placeConsecutively,
    TTradeConsecutively& consecutivelyOption, bool& repeatOnSuccess, int& repeatCount);
