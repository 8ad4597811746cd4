#pragma once

#include <model/bets.h>
#include <model/stop_loss_bets.h>

#include <QString>

#include <memory>

// What a trade still has to do once its opening bet is placed.
class TTradeInfo {
public:
    TTradeInfo() = default;
    TTradeInfo(const TTradeInfo&) = default;
    TTradeInfo& operator=(const TTradeInfo&) = default;

    void Assign(const TTradeInfo& source) { *this = source; }

    // Place-instruction lines of the bets to place.
    const QString& BetsToPlace() const { return FBetsToPlace; }
    void SetBetsToPlace(const QString& value) { FBetsToPlace = value; }
    bool AllowSmallBets() const { return FAllowSmallBets; }
    void SetAllowSmallBets(bool value) { FAllowSmallBets = value; }
    bool AllowFoK() const { return FAllowFoK; }
    void SetAllowFoK(bool value) { FAllowFoK = value; }
    bool PlaceTrade() const { return FPlaceTrade; }
    void SetPlaceTrade(bool value) { FPlaceTrade = value; }
    const QString& NewPendingBet() const { return FNewPendingBet; }
    void SetNewPendingBet(const QString& value) { FNewPendingBet = value; }
    // Stop-loss orders in their text form.
    const QString& PendingBackStopLoss() const { return FPendingBackStopLoss; }
    void SetPendingBackStopLoss(const QString& value) { FPendingBackStopLoss = value; }
    const QString& PendingLayStopLoss() const { return FPendingLayStopLoss; }
    void SetPendingLayStopLoss(const QString& value) { FPendingLayStopLoss = value; }
    qint32 RepeatCountOnSuccess() const { return FRepeatCountOnSuccess; }
    void SetRepeatCountOnSuccess(qint32 value) { FRepeatCountOnSuccess = value; }
    // The fill-or-kill delay.
    qint32 FoKTime() const { return FFoKTime; }
    void SetFoKTime(qint32 value) { FFoKTime = value; }

private:
    QString FBetsToPlace;
    bool FAllowSmallBets = false;
    bool FAllowFoK = false;
    bool FPlaceTrade = false;
    QString FNewPendingBet;
    QString FPendingBackStopLoss;
    QString FPendingLayStopLoss;
    qint32 FRepeatCountOnSuccess = 0;
    qint32 FFoKTime = 0;
};

// A trade: back and lay bets on one selection, with its stop-loss orders.
class TTradingPair : public TCollectionItem {
public:
    TTradingPair();
    ~TTradingPair() override;

    // The pair's identity (NewItemId); Assign does not copy it.
    quint64 Id() const { return FId; }

    // Copies the bets, the stop-loss orders, DontMonitor, TradeKind and the
    // trade info; not the stop-loss bookkeeping nor the traded-price range.
    void Assign(const TTradingPair& source);

    // The pair's P/L from its matched bets. Always true.
    bool GetProfitLoss(double& plIfWin, double& plIfLose) const;
    // Selection and handicap of the first back bet (or the first lay bet);
    // false when the pair has no bets.
    bool GetSelectionInfo(qint32& selectionId, double& handicap) const;
    // Every bet matched and neither outcome above 0 (within 0.001).
    bool IsPairClosed() const;
    // Every bet matched and neither outcome below 0 (within 0.001).
    bool IsPairProfitable() const;
    // The side that closes the position: lay when the win outcome is the
    // better one.
    bool GetStopLossBidType(TBidType& bidType) const;
    // The stake of a back (lay) bet at that price that makes both outcomes
    // equal, in whole cents; false when the position is the other way round or
    // the price is 1 or less.
    bool GetStopLossBackBet(double maxBackOdds, double& backStake) const;
    bool GetStopLossLayBet(double minLayOdds, double& layStake) const;

    // Creates the trade info when there is none; returns it.
    TTradeInfo* MakeTradeInfo();
    void ReleaseTradeInfo();
    TTradeInfo* TradeInfo() const { return FTradeInfo.get(); }

    const TExistingBets& BackBets() const { return FBackBets; }
    TExistingBets& BackBets() { return FBackBets; }
    void SetBackBets(const TExistingBets& value) { FBackBets.Assign(value); }
    const TExistingBets& LayBets() const { return FLayBets; }
    TExistingBets& LayBets() { return FLayBets; }
    void SetLayBets(const TExistingBets& value) { FLayBets.Assign(value); }
    const TPendingStopLossBets& PendingStopLossBets() const { return FPendingStopLossBets; }
    TPendingStopLossBets& PendingStopLossBets() { return FPendingStopLossBets; }

    bool DontMonitor() const { return FDontMonitor; }
    void SetDontMonitor(bool value) { FDontMonitor = value; }
    bool AutoStopLossPerformed() const { return FAutoStopLossPerformed; }
    void SetAutoStopLossPerformed(bool value) { FAutoStopLossPerformed = value; }
    bool ManualStopLossPerformed() const { return FManualStopLossPerformed; }
    void SetManualStopLossPerformed(bool value) { FManualStopLossPerformed = value; }
    bool ForcePlaceSL() const { return FForcePlaceSL; }
    void SetForcePlaceSL(bool value) { FForcePlaceSL = value; }
    double MaxLTP() const { return FMaxLTP; }
    void SetMaxLTP(double value) { FMaxLTP = value; }
    double MinLTP() const { return FMinLTP; }
    void SetMinLTP(double value) { FMinLTP = value; }
    TTradeKind TradeKind() const { return FTradeKind; }
    void SetTradeKind(TTradeKind value) { FTradeKind = value; }

private:
    // Sums the P/L of the matched single bets. With `allMustBeMatched`, false
    // as soon as one is unmatched.
    bool SumProfitLoss(bool allMustBeMatched, double& win, double& lose) const;

    const quint64 FId = NewItemId();
    TExistingBets FBackBets;
    TExistingBets FLayBets;
    bool FDontMonitor = false;
    bool FAutoStopLossPerformed = false;
    bool FManualStopLossPerformed = false;
    bool FForcePlaceSL = false;
    double FMaxLTP = 0;
    double FMinLTP = 0;
    TPendingStopLossBets FPendingStopLossBets{this};
    std::unique_ptr<TTradeInfo> FTradeInfo;
    TTradeKind FTradeKind = tkUnknown;
};

class TTradingPairs : public TOwnedCollection<TTradingPair> {
public:
    // The first pair whose back bets (btBack) or lay bets (btLay) hold the
    // existing bet with this bet id.
    TTradingPair* FindPair(const QString& betRefId, TBidType bidType) const;
    // The pair with that identity, or none.
    TTradingPair* FindPairById(quint64 id) const;

    // The event the pairs belong to.
    qint32 EventId() const { return FEventId; }
    void SetEventId(qint32 value) { FEventId = value; }

private:
    qint32 FEventId = 0;
};
