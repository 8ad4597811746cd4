#pragma once

#include <automation/actions/action_family.h>
#include <automation/conditions/pl_conditions.h>
#include <market/green_up.h>

#include <QString>
#include <QStringList>

#include <memory>

// Greening up for a rule: the bet on one selection, or one per selection of
// the market, that makes the user's profit or loss the same whatever the
// outcome. Optionally the bets concerned are cancelled first, so that bets
// that may still be matched do not disturb the calculation.

// "%1": the action's display name; "%2": the selection's.
inline constexpr char SGreenUpOutcomeImpossible[] = "%1: Outcome (%2) is impossible.";
// Written to the rule's log when cancel requests outlived their wait: the
// green-up bets were then worked out again. "%1": the action's display
// name, "%2": the wait in milliseconds.
inline constexpr char SGreenUpCancelsLate[]
    = "%1: cancel requests were still in process after %2 ms; the green-up bets were computed again from the "
      "bets as they stand now.";

// How long the green-up actions wait for their cancel requests.
inline constexpr quint32 GreenUpCancelWaitMs = 3000;

// The place line of a green-up result with the persistence given.
QString GreenUpLine(const TSelectionGreenUpInfo& info, TBetPersistence persistence);

// "Green Up Selection".
class TGreenUpSelectionAction : public TSelectionAction, public TBetPersistenceSetting {
    Q_OBJECT
    Q_PROPERTY(bool CancelBets READ CancelBets WRITE SetCancelBets)
    Q_PROPERTY(PLConditionTypes::TGreenUpPriceNew GreenUpPriceNew READ StoredGreenUpPriceNew WRITE
            SetStoredGreenUpPriceNew)
    // Stored only with a custom price.
    Q_PROPERTY(TPriceIdent* CustomPrice READ CustomPrice WRITE SetCustomPrice)
    Q_PROPERTY(ActionTypes::TBetPersistence BetPersistence READ StoredBetPersistence WRITE
            SetStoredBetPersistence)
    // Older files' price kind: read, never written; it sets GreenUpPriceNew.
    Q_PROPERTY(PLConditionTypes::TGreeningUpPrice GreenUpPrice READ StoredGreenUpPrice WRITE SetStoredGreenUpPrice
            STORED false)
public:
    TGreenUpSelectionAction();
    ~TGreenUpSelectionAction() override;

    bool CancelBets() const { return FCancelBets; }
    void SetCancelBets(bool value) { FCancelBets = value; }
    ::TGreenUpPriceNew GreenUpPriceNew() const { return FGreenUpPriceNew; }
    void SetGreenUpPriceNew(::TGreenUpPriceNew value) { FGreenUpPriceNew = value; }
    TPriceIdent* CustomPrice() const { return FCustomPrice.get(); }
    void SetCustomPrice(TPriceIdent* value);
    ::TGreeningUpPrice GreenUpPrice() const { return FGreenUpPrice; }
    // A new value also picks the matching GreenUpPriceNew.
    void SetGreenUpPrice(::TGreeningUpPrice value);

    PLConditionTypes::TGreenUpPriceNew StoredGreenUpPriceNew() const;
    void SetStoredGreenUpPriceNew(PLConditionTypes::TGreenUpPriceNew value);
    PLConditionTypes::TGreeningUpPrice StoredGreenUpPrice() const;
    void SetStoredGreenUpPrice(PLConditionTypes::TGreeningUpPrice value);

    void Exec(const std::shared_ptr<IWaitIntf>& wait) override;
    QString GetActionName() const override;
    QString GetActionSettingsFrameClass() const override;
    QString GetActionDescr() const override;
    bool IsPropertyStored(const TPropertyInfo& property) const override;

    // The green-up line of the action's selection in the market as its bets
    // stand now; empty when the selection needs no green-up bet. Raises
    // SActionSelectionNotFound and SGreenUpOutcomeImpossible.
    QString SelectionGreenUpLine(TReadOnlyMarket& market) const;

private:
    bool FCancelBets = true;
    ::TGreenUpPriceNew FGreenUpPriceNew = gpnAvail;
    const std::unique_ptr<TPriceIdent> FCustomPrice;
    ::TGreeningUpPrice FGreenUpPrice = gpAvailable;
};

// "Green Up All Selections".
class TGreenUpAllAction : public TMarketAction, public TBetPersistenceSetting {
    Q_OBJECT
    Q_PROPERTY(bool CancelBets READ CancelBets WRITE SetCancelBets)
    Q_PROPERTY(PLConditionTypes::TGreeningUpPrice GreenUpPrice READ StoredGreenUpPrice WRITE SetStoredGreenUpPrice)
    Q_PROPERTY(ActionTypes::TBetPersistence BetPersistence READ StoredBetPersistence WRITE
            SetStoredBetPersistence)
public:
    TGreenUpAllAction();

    bool CancelBets() const { return FCancelBets; }
    void SetCancelBets(bool value) { FCancelBets = value; }
    ::TGreeningUpPrice GreenUpPrice() const { return FGreenUpPrice; }
    void SetGreenUpPrice(::TGreeningUpPrice value) { FGreenUpPrice = value; }
    PLConditionTypes::TGreeningUpPrice StoredGreenUpPrice() const;
    void SetStoredGreenUpPrice(PLConditionTypes::TGreeningUpPrice value);

    void Exec(const std::shared_ptr<IWaitIntf>& wait) override;
    QString GetActionName() const override;
    QString GetActionSettingsFrameClass() const override;
    QString GetActionDescr() const override;

    // The green-up lines of every selection of the market that greening up
    // all takes, as its bets stand now, in the calculator's order.
    QStringList MarketGreenUpLines(TReadOnlyMarket& market) const;

private:
    bool FCancelBets = true;
    ::TGreeningUpPrice FGreenUpPrice = gpAvailable;
};

// Settings-frame class names.
inline constexpr char GreenUpSelectionActionFrameClass[] = "TGreenUpSelectionActionFrame";
inline constexpr char GreenUpAllActionFrameClass[] = "TGreenUpAllActionFrame";
