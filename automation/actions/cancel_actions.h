#pragma once

#include <automation/actions/action_family.h>
#include <automation/conditions/bet_count_conditions.h>

#include <QFlags>
#include <QString>

#include <memory>

// The actions on bets that already exist: cancel the market's or one
// selection's bets (optionally only those at some odds), and change the
// persistence of the market's bets. Each works on the unmatched bets at the
// exchange and on the follow-up bets, trading-pair stop losses and single
// stop losses the automated market holds until it places them.

namespace CancelActionTypes {
Q_NAMESPACE
// The stored form of a set of persistences.
enum class TBetPersistenceFlag : int { bpNone = 1 << 0, bpIP = 1 << 1, bpSP = 1 << 2 };
Q_DECLARE_FLAGS(TBetPersistences, TBetPersistenceFlag)
Q_FLAG_NS(TBetPersistences)
} // namespace CancelActionTypes

CancelActionTypes::TBetPersistences ToStored(::TBetPersistences persistences);
::TBetPersistences FromStored(CancelActionTypes::TBetPersistences persistences);

// "%1": the action's display name.
inline constexpr char SActionBetKindsNotDefined[] = "%1: Bet Kinds are not defined.";
inline constexpr char SActionBetTypesNotDefined[] = "%1: Bet Types are not defined.";
inline constexpr char SActionBetPersistencesNotDefined[] = "%1: Bet Persistences are not defined.";
inline constexpr char SActionNewPersistenceAmongOld[]
    = "%1: The new Bet Persistence exists in the old Bet Persistences.";

// How long the cancel and persistence actions wait for their requests.
inline constexpr quint32 CancelActionWaitMs = 10000;

// What the cancel actions share: the sides and kinds of bets concerned.
class TBetKindsSetting {
public:
    TBidTypes BetTypes() const { return FBetTypes; }
    void SetBetTypes(TBidTypes value) { FBetTypes = value; }
    TBetKinds BetKinds() const { return FBetKinds; }
    void SetBetKinds(TBetKinds value) { FBetKinds = value; }

protected:
    explicit TBetKindsSetting(TBetKinds kinds)
        : FBetKinds(kinds)
    {
    }
    BetCountTypes::TBidTypes StoredBetTypes() const { return ToStored(FBetTypes); }
    void SetStoredBetTypes(BetCountTypes::TBidTypes value) { FBetTypes = FromStored(value); }
    BetCountTypes::TBetKinds StoredBetKinds() const { return ToStored(FBetKinds); }
    void SetStoredBetKinds(BetCountTypes::TBetKinds value) { FBetKinds = FromStored(value); }

private:
    TBidTypes FBetTypes = {btBack, btLay};
    TBetKinds FBetKinds;
};

// The odds filter of the cancel variants: only bets whose price passes it are
// concerned; stored unless any odds pass.
class TBetPriceSetting {
public:
    TPriceIdentOptional3* BetPrice() const { return FBetPrice.get(); }
    // Copies the given filter into the owned one.
    void SetBetPrice(TPriceIdentOptional3* value);

protected:
    TBetPriceSetting();
    ~TBetPriceSetting();
    TBetPriceSetting(const TBetPriceSetting&) = delete;
    TBetPriceSetting& operator=(const TBetPriceSetting&) = delete;
    bool AnyOdds() const { return FBetPrice->PriceKind() == pk3AnyOdds; }
    // Whether the property is the filter and, then, whether it is stored.
    bool IsBetPriceProperty(const TPropertyInfo& property, bool& stored) const;

private:
    const std::unique_ptr<TPriceIdentOptional3> FBetPrice;
};

// "Cancel Bets" on the whole market (not offered in the editor; its variant
// TCancelBetsAction is).
class TMarketCancelBetsAction : public TMarketAction, public TBetKindsSetting {
    Q_OBJECT
    Q_PROPERTY(BetCountTypes::TBidTypes BetTypes READ StoredBetTypes WRITE SetStoredBetTypes)
    Q_PROPERTY(BetCountTypes::TBetKinds BetKinds READ StoredBetKinds WRITE SetStoredBetKinds)
public:
    TMarketCancelBetsAction();

    void Exec(const std::shared_ptr<IWaitIntf>& wait) override;
    QString GetActionName() const override;
    QString GetActionSettingsFrameClass() const override;
    QString GetActionDescr() const override;
};

// "Cancel Bets" with an odds filter.
class TCancelBetsAction : public TMarketCancelBetsAction, public TBetPriceSetting {
    Q_OBJECT
    Q_PROPERTY(TPriceIdentOptional3* BetPrice READ BetPrice WRITE SetBetPrice)
public:
    void Exec(const std::shared_ptr<IWaitIntf>& wait) override;
    QString GetActionSettingsFrameClass() const override;
    QString GetActionDescr() const override;
    bool IsPropertyStored(const TPropertyInfo& property) const override;
};

// "Cancel Bets on Selection" (not offered in the editor; its variant
// TSelectionCancelBetsAction is).
class TSelectionCancelBetsSimpleAction : public TSelectionAction, public TBetKindsSetting {
    Q_OBJECT
    Q_PROPERTY(BetCountTypes::TBidTypes BetTypes READ StoredBetTypes WRITE SetStoredBetTypes)
    Q_PROPERTY(BetCountTypes::TBetKinds BetKinds READ StoredBetKinds WRITE SetStoredBetKinds)
public:
    TSelectionCancelBetsSimpleAction();

    void Exec(const std::shared_ptr<IWaitIntf>& wait) override;
    QString GetActionName() const override;
    QString GetActionSettingsFrameClass() const override;
    QString GetActionDescr() const override;
};

// "Cancel Bets on Selection" with an odds filter.
class TSelectionCancelBetsAction : public TSelectionCancelBetsSimpleAction, public TBetPriceSetting {
    Q_OBJECT
    Q_PROPERTY(TPriceIdentOptional3* BetPrice READ BetPrice WRITE SetBetPrice)
public:
    void Exec(const std::shared_ptr<IWaitIntf>& wait) override;
    QString GetActionSettingsFrameClass() const override;
    QString GetActionDescr() const override;
    bool IsPropertyStored(const TPropertyInfo& property) const override;
};

// "Change Bet Persistence".
class TMarketChangeBPAction : public TMarketAction, public TBetKindsSetting {
    Q_OBJECT
    Q_PROPERTY(BetCountTypes::TBidTypes BetTypes READ StoredBetTypes WRITE SetStoredBetTypes)
    Q_PROPERTY(BetCountTypes::TBetKinds BetKinds READ StoredBetKinds WRITE SetStoredBetKinds)
    Q_PROPERTY(CancelActionTypes::TBetPersistences BetPersistences READ StoredBetPersistences WRITE
            SetStoredBetPersistences)
    Q_PROPERTY(ActionTypes::TBetPersistence NewBetPersistence READ StoredNewBetPersistence WRITE
            SetStoredNewBetPersistence)
public:
    TMarketChangeBPAction();

    ::TBetPersistences BetPersistences() const { return FBetPersistences; }
    void SetBetPersistences(::TBetPersistences value) { FBetPersistences = value; }
    TBetPersistence NewBetPersistence() const { return FNewBetPersistence; }
    void SetNewBetPersistence(TBetPersistence value) { FNewBetPersistence = value; }
    CancelActionTypes::TBetPersistences StoredBetPersistences() const { return ToStored(FBetPersistences); }
    void SetStoredBetPersistences(CancelActionTypes::TBetPersistences value)
    {
        FBetPersistences = FromStored(value);
    }
    ActionTypes::TBetPersistence StoredNewBetPersistence() const
    {
        return static_cast<ActionTypes::TBetPersistence>(FNewBetPersistence);
    }
    void SetStoredNewBetPersistence(ActionTypes::TBetPersistence value)
    {
        FNewBetPersistence = static_cast<TBetPersistence>(value);
    }

    void Exec(const std::shared_ptr<IWaitIntf>& wait) override;
    QString GetActionName() const override;
    QString GetActionSettingsFrameClass() const override;
    QString GetActionDescr() const override;

private:
    ::TBetPersistences FBetPersistences = {bpNone};
    TBetPersistence FNewBetPersistence = bpIP;
};

// Settings-frame class names.
inline constexpr char MarketCancelBetsActionFrameClass[] = "TCancelBetsActionFrame";
inline constexpr char CancelBetsActionFrameClass[] = "TCancelBetsAdvActionFrame";
inline constexpr char SelectionCancelBetsSimpleActionFrameClass[] = "TSelectionCancelBetsActionFrame";
inline constexpr char SelectionCancelBetsActionFrameClass[] = "TSelectionCancelBetsAdvActionFrame";
inline constexpr char MarketChangeBPActionFrameClass[] = "TMarketChangeBPActionFrame";
