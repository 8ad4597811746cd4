#pragma once

#include <automation/conditions/condition_base.h>

#include <QFlags>

#include <memory>

// Conditions that count the user's bets and trades or ask whether bet
// requests are under way: bets of a selection or of the market by side and
// kind (optionally at a price), the trades of a selection, the bet
// transactions of the current minute, hour or day, and bets in process.

// The stored forms: sets are written as lists of value names.
namespace BetCountTypes {
Q_NAMESPACE
enum class TBetKindFlag : int {
    bkUnmatched = 1 << 0,
    bkMatched = 1 << 1,
    bkPendingOffset = 1 << 2,
    bkPendingSL = 1 << 3,
    bkPendingSSL = 1 << 4,
    bkUnmatchedBSP = 1 << 5,
};
Q_DECLARE_FLAGS(TBetKinds, TBetKindFlag)
Q_FLAG_NS(TBetKinds)
enum class TBidTypeFlag : int { btBack = 1 << 0, btLay = 1 << 1 };
Q_DECLARE_FLAGS(TBidTypes, TBidTypeFlag)
Q_FLAG_NS(TBidTypes)
enum TPeriod : quint8 { pMin, pHour, pDay };
Q_ENUM_NS(TPeriod)
} // namespace BetCountTypes

using BetCountTypes::TPeriod;
using enum BetCountTypes::TPeriod;
using TBetKinds = TEnumSet<TBetKind>;

// The sets as strategy files store them.
BetCountTypes::TBetKinds ToStored(TBetKinds kinds);
TBetKinds FromStored(BetCountTypes::TBetKinds kinds);
BetCountTypes::TBidTypes ToStored(::TBidTypes types);
::TBidTypes FromStored(BetCountTypes::TBidTypes types);

// "%1": the condition's display name.
inline constexpr char SCondBetTypesNotDefined[] = "%1: Bet Types are not defined.";
inline constexpr char SCondBetKindsNotDefined[] = "%1: Bet Kinds are not defined.";

// What a bet count counts.
struct TBetCountOptions {
    TBetKinds BetKinds = {bkUnmatched, bkMatched};
    ::TBidTypes BetTypes = {btBack, btLay};
    TCmpKind CmpKind = ckGreaterThan;
    qint32 BetCount = 0;
    bool CountFullyMatchedOnly = false;
};

// Whether a bet on that selection at that price passes the price filter.
using TBetPriceFilter = std::function<bool(qint32 selectionId, double handicap, double price)>;

// Counts the user's bets of the market that `options` names, of one
// selection when `selectionId` is given. Each holder is read under its own
// lock, one after the other. With a price filter, bets are collected under
// the lock and filtered after it, since a price may read other holders; the
// unmatched bets are then read only when a kind needs them.
int CountMarketBets(TReadOnlyMarket& market, const TBetCountOptions& options, const qint32* selectionId,
    double handicap, const TBetPriceFilter* filter);

// "Number of Back & Lay Bets (U+M)": with fully matched only, "F" goes before
// the first "M" after the first "(".
QString InsertFullyMatchedMark(const QString& text, const TBetCountOptions& options);

// The accessors both bet-count bases share.
#define BET_COUNT_ACCESSORS                                                                                  \
    TBetKinds BetKinds() const { return FOptions.BetKinds; }                                                 \
    void SetBetKinds(TBetKinds value) { FOptions.BetKinds = value; }                                         \
    ::TBidTypes BetTypes() const { return FOptions.BetTypes; }                                               \
    void SetBetTypes(::TBidTypes value) { FOptions.BetTypes = value; }                                       \
    BetCountTypes::TBetKinds StoredBetKinds() const;                                                         \
    void SetStoredBetKinds(BetCountTypes::TBetKinds value);                                                  \
    BetCountTypes::TBidTypes StoredBetTypes() const;                                                         \
    void SetStoredBetTypes(BetCountTypes::TBidTypes value);                                                  \
    TCmpKind CmpKind() const { return FOptions.CmpKind; }                                                    \
    void SetCmpKind(TCmpKind value) { FOptions.CmpKind = value; }                                            \
    int BetCount() const { return FOptions.BetCount; }                                                       \
    void SetBetCount(int value) { FOptions.BetCount = value; }                                               \
    bool CountFullyMatchedOnly() const { return FOptions.CountFullyMatchedOnly; }                            \
    void SetCountFullyMatchedOnly(bool value) { FOptions.CountFullyMatchedOnly = value; }                    \
    const TBetCountOptions& Options() const { return FOptions; }

class TSelectionBetCountCondition : public TSelectionCondition {
    Q_OBJECT
    Q_PROPERTY(BetCountTypes::TBetKinds BetKinds READ StoredBetKinds WRITE SetStoredBetKinds)
    Q_PROPERTY(BetCountTypes::TBidTypes BetTypes READ StoredBetTypes WRITE SetStoredBetTypes)
    Q_PROPERTY(ConditionTypes::TCmpKind CmpKind READ CmpKind WRITE SetCmpKind)
    Q_PROPERTY(int BetCount READ BetCount WRITE SetBetCount)
    // Stored only when on.
    Q_PROPERTY(bool CountFullyMatchedOnly READ CountFullyMatchedOnly WRITE SetCountFullyMatchedOnly)
public:
    TSelectionBetCountCondition();

    BET_COUNT_ACCESSORS

    bool Check() override;
    QString GetDisplayStr() const override;
    QString GetConditionName() const override;
    QString GetConditionSettingsFrameClass() const override;
    void SetDefaults() override;
    bool IsPropertyStored(const TPropertyInfo& property) const override;

protected:
    // Raises when no side or no kind is chosen.
    void CheckOptions() const;
    // The count, filtered by price when `filter` is given.
    int CountSelectionBets(TReadOnlyMarket& market, const TBetPriceFilter* filter);

    TBetCountOptions FOptions;
};

class TMarketBetCountCondition : public TMarketCondition {
    Q_OBJECT
    Q_PROPERTY(BetCountTypes::TBetKinds BetKinds READ StoredBetKinds WRITE SetStoredBetKinds)
    Q_PROPERTY(BetCountTypes::TBidTypes BetTypes READ StoredBetTypes WRITE SetStoredBetTypes)
    Q_PROPERTY(ConditionTypes::TCmpKind CmpKind READ CmpKind WRITE SetCmpKind)
    Q_PROPERTY(int BetCount READ BetCount WRITE SetBetCount)
    // Stored only when on.
    Q_PROPERTY(bool CountFullyMatchedOnly READ CountFullyMatchedOnly WRITE SetCountFullyMatchedOnly)
public:
    TMarketBetCountCondition();

    BET_COUNT_ACCESSORS

    bool Check() override;
    QString GetDisplayStr() const override;
    QString GetConditionName() const override;
    QString GetConditionSettingsFrameClass() const override;
    void SetDefaults() override;
    bool IsPropertyStored(const TPropertyInfo& property) const override;

protected:
    void CheckOptions() const;

    TBetCountOptions FOptions;
};

#undef BET_COUNT_ACCESSORS

class TBetCountSelectionCondition : public TSelectionBetCountCondition {
    Q_OBJECT
    // Stored unless it is any price.
    Q_PROPERTY(TPriceIdentOptional3* BetPrice READ BetPrice WRITE SetBetPrice)
public:
    TBetCountSelectionCondition();
    ~TBetCountSelectionCondition() override;

    TPriceIdentOptional3* BetPrice() const { return FBetPrice.get(); }
    void SetBetPrice(TPriceIdentOptional3* value);

    bool Check() override;
    QString GetDisplayStr() const override;
    QString GetConditionSettingsFrameClass() const override;
    void SetDefaults() override;
    bool IsPropertyStored(const TPropertyInfo& property) const override;

private:
    const std::unique_ptr<TPriceIdentOptional3> FBetPrice;
};

class TBetCountMarketCondition : public TMarketBetCountCondition {
    Q_OBJECT
    // Stored unless it is any price.
    Q_PROPERTY(TPriceIdentOptional3* BetPrice READ BetPrice WRITE SetBetPrice)
public:
    TBetCountMarketCondition();
    ~TBetCountMarketCondition() override;

    TPriceIdentOptional3* BetPrice() const { return FBetPrice.get(); }
    void SetBetPrice(TPriceIdentOptional3* value);

    bool Check() override;
    QString GetDisplayStr() const override;
    QString GetConditionSettingsFrameClass() const override;
    void SetDefaults() override;
    bool IsPropertyStored(const TPropertyInfo& property) const override;

private:
    const std::unique_ptr<TPriceIdentOptional3> FBetPrice;
};

class TSelectionTradeCountCondition : public TSelectionCondition {
    Q_OBJECT
    Q_PROPERTY(ConditionTypes::TCmpKind CmpKind READ CmpKind WRITE SetCmpKind)
    Q_PROPERTY(int TradeCount READ TradeCount WRITE SetTradeCount)
    Q_PROPERTY(RuleIdentTypes::TTradeType TradeType READ TradeType WRITE SetTradeType)
    // Older files' opening price: read, never written; Loaded carries it over.
    Q_PROPERTY(TPriceIdentOptional* InitialBetPrice READ InitialBetPrice WRITE SetInitialBetPrice STORED false)
    // Stored unless it is any price.
    Q_PROPERTY(TPriceIdentOptional3* InitialBetPriceNew READ InitialBetPriceNew WRITE SetInitialBetPriceNew)
public:
    TSelectionTradeCountCondition();
    ~TSelectionTradeCountCondition() override;

    TCmpKind CmpKind() const { return FCmpKind; }
    void SetCmpKind(TCmpKind value) { FCmpKind = value; }
    int TradeCount() const { return FTradeCount; }
    void SetTradeCount(int value) { FTradeCount = value; }
    TTradeType TradeType() const { return FTradeType; }
    void SetTradeType(TTradeType value) { FTradeType = value; }
    TPriceIdentOptional* InitialBetPrice() const { return FInitialBetPrice.get(); }
    void SetInitialBetPrice(TPriceIdentOptional* value);
    TPriceIdentOptional3* InitialBetPriceNew() const { return FInitialBetPriceNew.get(); }
    void SetInitialBetPriceNew(TPriceIdentOptional3* value);

    bool Check() override;
    QString GetDisplayStr() const override;
    QString GetConditionName() const override;
    QString GetConditionSettingsFrameClass() const override;
    bool IsPropertyStored(const TPropertyInfo& property) const override;
    // An older file's opening price becomes the single price.
    void Loaded() override;

private:
    TCmpKind FCmpKind = ckLessThan;
    int FTradeCount = 0;
    TTradeType FTradeType = ttBackLay;
    const std::unique_ptr<TPriceIdentOptional> FInitialBetPrice;
    const std::unique_ptr<TPriceIdentOptional3> FInitialBetPriceNew;
};

class TBetCountPerHourCondition : public TRuleCondition {
    Q_OBJECT
    Q_PROPERTY(ConditionTypes::TCmpKind CmpKind READ CmpKind WRITE SetCmpKind)
    Q_PROPERTY(int BetCount READ BetCount WRITE SetBetCount)
    Q_PROPERTY(BetCountTypes::TPeriod Period READ Period WRITE SetPeriod)
public:
    TBetCountPerHourCondition();

    TCmpKind CmpKind() const { return FCmpKind; }
    void SetCmpKind(TCmpKind value) { FCmpKind = value; }
    int BetCount() const { return FBetCount; }
    void SetBetCount(int value) { FBetCount = value; }
    TPeriod Period() const { return FPeriod; }
    void SetPeriod(TPeriod value) { FPeriod = value; }

    bool Check() override;
    QString GetDisplayStr() const override;
    QString GetConditionName() const override;
    QString GetConditionSettingsFrameClass() const override;
    void SetDefaults() override;

private:
    TCmpKind FCmpKind = ckLessThan;
    int FBetCount = 0;
    TPeriod FPeriod = pHour;
};

class TSelectionBetsInProcessCondition : public TSelectionCondition {
    Q_OBJECT
    Q_PROPERTY(bool BetsInProcess READ BetsInProcess WRITE SetBetsInProcess)
public:
    TSelectionBetsInProcessCondition();

    bool BetsInProcess() const { return FBetsInProcess; }
    void SetBetsInProcess(bool value) { FBetsInProcess = value; }

    bool Check() override;
    QString GetDisplayStr() const override;
    QString GetConditionName() const override;
    QString GetConditionSettingsFrameClass() const override;
    void SetDefaults() override;

private:
    bool FBetsInProcess = false;
};

class TMarketBetsInProcessCondition : public TMarketCondition {
    Q_OBJECT
    Q_PROPERTY(bool BetsInProcess READ BetsInProcess WRITE SetBetsInProcess)
public:
    TMarketBetsInProcessCondition();

    bool BetsInProcess() const { return FBetsInProcess; }
    void SetBetsInProcess(bool value) { FBetsInProcess = value; }

    bool Check() override;
    QString GetDisplayStr() const override;
    QString GetConditionName() const override;
    QString GetConditionSettingsFrameClass() const override;
    void SetDefaults() override;

private:
    bool FBetsInProcess = false;
};

// The settings frames.
inline constexpr char SelectionBetCountConditionFrameClass[] = "TBetCountSelectionConditionFrame";
inline constexpr char MarketBetCountConditionFrameClass[] = "TBetCountMarketConditionFrame";
inline constexpr char SelectionBetCountAdvConditionFrameClass[] = "TSelectionBetCountAdvConditionFrame";
inline constexpr char MarketBetCountAdvConditionFrameClass[] = "TMarketBetCountAdvConditionFrame";
inline constexpr char SelectionTradeCountConditionFrameClass[] = "TSelectionTradeCountConditionFrame";
inline constexpr char BetCountPerHourConditionFrameClass[] = "TBetCountPerHourConditionFrame";
inline constexpr char SelectionBetsInProcessConditionFrameClass[] = "TSelectionBetsInProcessConditionFrame";
inline constexpr char MarketBetsInProcessConditionFrameClass[] = "TMarketBetsInProcessConditionFrame";
