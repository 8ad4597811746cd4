#pragma once

#include <automation/market_expressions.h>
#include <automation/rule_types.h>

#include <model/contender.h>
#include <model/duration.h>
#include <model/persistent.h>
#include <model/trading_types.h>

#include <QObject>
#include <QString>

#include <array>
#include <atomic>

class TReadOnlyMarket;

// The identifiers through which conditions and actions name what they act
// on: a market, a selection, a price with an odds offset, a stake or an
// amount of money, a moment of a price history, an order of selections, and
// offsets of volumes and scores. Each is an object-valued property of its
// condition or action and is saved inside it; at run time it resolves itself
// against the rule's market.
//
// Identifiers hold no lock: a running rule works on its own copy, and the
// market's data is read under the market's holder locks. Only the run-time
// name of a selection identifier, which the rules panel sets while the
// strategy runs, has a lock of its own.

// ---- Enumerations (their value names are what strategy files hold) ----------

namespace RuleIdentTypes {
Q_NAMESPACE

enum TMarketIdentKind : quint8 { mikDefault, mikOther };
Q_ENUM_NS(TMarketIdentKind)

enum TIdentKind : quint8 {
    ikByName,
    ikAtRuntime,
    ikByRow,
    ikLastBetSelection,
    ikByPos,
    ikByPosLayOdds,
    ikByPosLTP,
    ikByPosVol,
    ikByPosNearSP,
    ikByPosFarSP,
    ikByPosActualSP,
    ikByStallDraw,
    ikBySaddlecloth,
    ikAll,
    ikFromVar,
};
Q_ENUM_NS(TIdentKind)

enum TLBType : quint8 { lbtAny, lbtBack, lbtLay };
Q_ENUM_NS(TLBType)
enum TLBStatus : quint8 { lbsAny, lbsMatched, lbsUnmatched };
Q_ENUM_NS(TLBStatus)

enum TPriceKind : quint8 {
    pkFixedPrice,
    pkBackPrice,
    pkLayPrice,
    pkLTP,
    pkMinTradedOdds,
    pkMaxTradedOdds,
    pkMostTradedOdds,
    pkNearSP,
    pkFarSP,
    pkActualSP,
    pkUBBOdds,
    pkULBOdds,
    pkMBBOdds,
    pkMLBOdds,
    pkSelExpr,
};
Q_ENUM_NS(TPriceKind)

// Scoped: its value names repeat those of TPriceKind.
enum class TPriceKind2 : quint8 {
    pkBack,
    pkLay,
    pkLTP,
    pkMinTradedOdds,
    pkMaxTradedOdds,
    pkMostTradedOdds,
    pkNearSP,
    pkFarSP,
    pkActualSP,
    pkUBBOdds,
    pkULBOdds,
    pkMBBOdds,
    pkMLBOdds,
};
Q_ENUM_NS(TPriceKind2)

enum TBetClarifier : quint8 {
    bcMaxBetRefId,
    bcMaxOdds,
    bcMaxTimeMatched,
    bcMinBetRefId,
    bcMinOdds,
    bcMinTimeMatched,
};
Q_ENUM_NS(TBetClarifier)

enum TPriceKindOptional : quint8 { poAny, poFixedPrice, poBackPrice, poLayPrice };
Q_ENUM_NS(TPriceKindOptional)
enum TPriceKindOptional3 : quint8 { pk3AnyOdds, pk3SingleOdds, pk3OddsRange };
Q_ENUM_NS(TPriceKindOptional3)

enum TOffsetSign : quint8 { osPlus, osMinus };
Q_ENUM_NS(TOffsetSign)
enum TOffsetKind : quint8 { okTicks, okOdds, okPercent, okPercentTrue };
Q_ENUM_NS(TOffsetKind)
enum TOffsetKind2 : quint8 { ok2Value, ok2Percentage };
Q_ENUM_NS(TOffsetKind2)

enum TStakeType : quint8 { stFixedAmount, stPercOfBalance, stPercOfBank, stByBookPrc, stSelExpr };
Q_ENUM_NS(TStakeType)
enum TMarketAmount : quint8 { maFixed, maPercOfBalance, maPercOfBank, maMarketExpr };
Q_ENUM_NS(TMarketAmount)

enum TTimeKind2 : quint8 { tk2Now, tk2BeforeNow };
Q_ENUM_NS(TTimeKind2)

// The stored forms of the selection order of market expressions (::TSortBy,
// ::TSortOrder, which the rest of the program uses unstored).
enum class TSortBy : quint8 {
    sbBetfairRow,
    sbBackOdds,
    sbLayOdds,
    sbLTP,
    sbTradedVolume,
    sbNearActualSP,
    sbFarActualSP,
};
Q_ENUM_NS(TSortBy)
enum class TSortOrder : quint8 { soAsc, soDesc };
Q_ENUM_NS(TSortOrder)

// Kept here for the conditions and actions that store them.
enum TBetKind : quint8 { bkUnmatched, bkMatched, bkPendingOffset, bkPendingSL, bkPendingSSL, bkUnmatchedBSP };
Q_ENUM_NS(TBetKind)
enum TTradeType : quint8 { ttBackLay, ttLayBack };
Q_ENUM_NS(TTradeType)
enum TSelectionType : quint8 { stAll, stSelection, stRule };
Q_ENUM_NS(TSelectionType)

} // namespace RuleIdentTypes

using RuleIdentTypes::TMarketIdentKind;
using enum RuleIdentTypes::TMarketIdentKind;
using RuleIdentTypes::TIdentKind;
using enum RuleIdentTypes::TIdentKind;
using RuleIdentTypes::TLBType;
using enum RuleIdentTypes::TLBType;
using RuleIdentTypes::TLBStatus;
using enum RuleIdentTypes::TLBStatus;
using RuleIdentTypes::TPriceKind;
using enum RuleIdentTypes::TPriceKind;
using RuleIdentTypes::TPriceKind2;
using RuleIdentTypes::TBetClarifier;
using enum RuleIdentTypes::TBetClarifier;
using RuleIdentTypes::TPriceKindOptional;
using enum RuleIdentTypes::TPriceKindOptional;
using RuleIdentTypes::TPriceKindOptional3;
using enum RuleIdentTypes::TPriceKindOptional3;
using RuleIdentTypes::TOffsetSign;
using enum RuleIdentTypes::TOffsetSign;
using RuleIdentTypes::TOffsetKind;
using enum RuleIdentTypes::TOffsetKind;
using RuleIdentTypes::TOffsetKind2;
using enum RuleIdentTypes::TOffsetKind2;
using RuleIdentTypes::TStakeType;
using enum RuleIdentTypes::TStakeType;
using RuleIdentTypes::TMarketAmount;
using enum RuleIdentTypes::TMarketAmount;
using RuleIdentTypes::TTimeKind2;
using enum RuleIdentTypes::TTimeKind2;
using RuleIdentTypes::TBetKind;
using enum RuleIdentTypes::TBetKind;
using RuleIdentTypes::TTradeType;
using enum RuleIdentTypes::TTradeType;
using RuleIdentTypes::TSelectionType;
using enum RuleIdentTypes::TSelectionType;

// ---- Texts of the errors ------------------------------------------------------

inline constexpr char SUnableToFindSelection[] = "Unable to find selection.";
inline constexpr char SBalanceNotAvailable[] = "Balance is not available.";
inline constexpr char SUnsupportedStakeType[] = "Unsupported StakeType";
inline constexpr char SVarNameEmpty[] = "Variable name cannot be empty.";
// "%1": the variable's name.
inline constexpr char SVarNotExists[] = "Variable '%1' does not exist.";
inline constexpr char SVarInvalidType[] = "Invalid type for variable '%1'.";

// The most ticks an offset moves: the ladder has 350 prices, so more would
// only spin (a count of 1e300 must not become billions of steps).
inline constexpr int MaxOffsetTickCount = 1000;

// ---- Identifiers ----------------------------------------------------------------

// Which market: the rule's own, or another of its event by market type code
// (looked up with GetIdentMarket).
class TMarketIdent : public TPersistentObject {
    Q_OBJECT
    Q_PROPERTY(RuleIdentTypes::TMarketIdentKind IdentKind READ IdentKind WRITE SetIdentKind)
    Q_PROPERTY(QString OtherMarketType READ OtherMarketType WRITE SetOtherMarketType)
    Q_CLASSINFO("default:IdentKind", "mikDefault")
public:
    TMarketIdent();

    TMarketIdentKind IdentKind() const { return FIdentKind; }
    void SetIdentKind(TMarketIdentKind value) { FIdentKind = value; }
    QString OtherMarketType() const { return FOtherMarketType; }
    void SetOtherMarketType(const QString& value) { FOtherMarketType = value; }

    void Assign(const TStreamable& source) override;
    bool IsPropertyStored(const TPropertyInfo& property) const override;

private:
    TMarketIdentKind FIdentKind = mikDefault;
    QString FOtherMarketType;
};

// Which selection of a list.
class TSelectionIdent : public TPersistentObject {
    Q_OBJECT
    Q_PROPERTY(RuleIdentTypes::TIdentKind IdentKind READ IdentKind WRITE SetIdentKind)
    Q_PROPERTY(QString Name READ Name WRITE SetName)
    Q_PROPERTY(int Row READ Row WRITE SetRow)
    Q_PROPERTY(int Pos READ Pos WRITE SetPos)
    Q_PROPERTY(bool SortDesc READ SortDesc WRITE SetSortDesc)
    Q_PROPERTY(bool VolSortAsc READ VolSortAsc WRITE SetVolSortAsc)
    Q_PROPERTY(QString VarName READ VarName WRITE SetVarName)
    Q_PROPERTY(RuleIdentTypes::TLBType LastBetType READ LastBetType WRITE SetLastBetType)
    Q_PROPERTY(RuleIdentTypes::TLBStatus LastBetStatus READ LastBetStatus WRITE SetLastBetStatus)
    // Public only: rule copies pass it on by this name, files never hold it.
    Q_PROPERTY(QString RuntimeName READ RuntimeName WRITE SetRuntimeName STORED false)
    Q_CLASSINFO("default:SortDesc", "False")
    Q_CLASSINFO("default:VolSortAsc", "False")
    Q_CLASSINFO("default:LastBetType", "lbtAny")
    Q_CLASSINFO("default:LastBetStatus", "lbsAny")
public:
    // `ownerComp`: the condition or action that holds the identifier (not
    // owned; none for a free-standing one).
    explicit TSelectionIdent(QObject* ownerComp = nullptr);

    QObject* OwnerComp() const { return FOwnerComp; }

    TIdentKind IdentKind() const { return FIdentKind; }
    void SetIdentKind(TIdentKind value) { FIdentKind = value; }
    QString Name() const { return FName; }
    void SetName(const QString& value) { FName = value; }
    int Row() const { return FRow; }
    void SetRow(int value) { FRow = value; }
    int Pos() const { return FPos; }
    void SetPos(int value) { FPos = value; }
    bool SortDesc() const { return FSortDesc; }
    void SetSortDesc(bool value) { FSortDesc = value; }
    bool VolSortAsc() const { return FVolSortAsc; }
    void SetVolSortAsc(bool value) { FVolSortAsc = value; }
    QString VarName() const { return FVarName; }
    void SetVarName(const QString& value) { FVarName = value; }
    TLBType LastBetType() const { return FLastBetType; }
    void SetLastBetType(TLBType value) { FLastBetType = value; }
    TLBStatus LastBetStatus() const { return FLastBetStatus; }
    void SetLastBetStatus(TLBStatus value) { FLastBetStatus = value; }
    // The selection picked at run time for ikAtRuntime; kept and given
    // trimmed.
    QString RuntimeName() const;
    void SetRuntimeName(const QString& value);

    // Copies every published value, not the run-time name or the owner.
    void Assign(const TStreamable& source) override;
    bool IsPropertyStored(const TPropertyInfo& property) const override;

    // The selection of `selections` the identifier names, or null. The list
    // is the caller's (a copy of the market's selections); `raise` makes the
    // errors of ikFromVar raise rather than give null.
    TContender* GetSelection(TReadOnlyMarket* market, const TContenderList& selections,
        bool raise) const;

private:
    TContender* LastBetSelection(TReadOnlyMarket* market, const TContenderList& selections) const;
    TContender* VarSelection(TReadOnlyMarket* market, const TContenderList& selections) const;

    QObject* FOwnerComp = nullptr;
    TIdentKind FIdentKind = ikByName;
    QString FName;
    int FRow = 0;
    int FPos = 0;
    bool FSortDesc = false;
    bool FVolSortAsc = false;
    QString FVarName;
    TLBType FLastBetType = lbtAny;
    TLBStatus FLastBetStatus = lbsAny;
    TThreadString FRuntimeName;
};

// An odds offset without a direction of its own. Value is saved as its
// absolute value through the extra property "Value".
class TSimpleOffset : public TPersistentObject {
    Q_OBJECT
    Q_PROPERTY(double Value READ Value WRITE SetValue STORED false)
    Q_PROPERTY(RuleIdentTypes::TOffsetKind Kind READ Kind WRITE SetKind)
public:
    TSimpleOffset();

    double Value() const { return FValue; }
    void SetValue(double value);
    TOffsetKind Kind() const { return FKind; }
    void SetKind(TOffsetKind value) { FKind = value; }

    void Assign(const TStreamable& source) override;
    void DefineProperties(TFiler& filer) override;

    // The price moved by the offset in the direction `sign`: whole ticks
    // (the value rounded half to even, at most MaxOffsetTickCount), odds,
    // per cent of the price or of the price minus one, rounded to the
    // ladder; at most 1000 up, at least 1.01 down. An offset within 0.001
    // of 0 (of no ticks), one that is no finite number, or an unknown kind
    // leaves the price as it is.
    double GetOffsetValue(TOffsetSign sign, double price) const;

private:
    double FValue = 0;
    TOffsetKind FKind = okTicks;
};

// An odds offset with its direction.
class TOddsOffset : public TSimpleOffset {
    Q_OBJECT
    Q_PROPERTY(RuleIdentTypes::TOffsetSign Sign READ Sign WRITE SetSign)
public:
    TOddsOffset();

    TOffsetSign Sign() const { return FSign; }
    void SetSign(TOffsetSign value) { FSign = value; }

    void Assign(const TStreamable& source) override;
    double GetOffset(double price) const { return GetOffsetValue(FSign, price); }

private:
    TOffsetSign FSign = osPlus;
};

// A price of a selection: fixed, from the market, of the user's bets, or a
// selection expression, moved by an odds offset.
class TPriceIdent : public TPersistentObject {
    Q_OBJECT
    Q_PROPERTY(RuleIdentTypes::TPriceKind PriceKind READ PriceKind WRITE SetPriceKind)
    Q_PROPERTY(double FixedPrice READ FixedPrice WRITE SetFixedPrice)
    Q_PROPERTY(RuleIdentTypes::TBetClarifier BetClarifier READ BetClarifier WRITE SetBetClarifier)
    // Older files' whole-tick offset: reading it sets Offset.
    Q_PROPERTY(int TicksOffset READ TicksOffset WRITE SetTicksOffset STORED false)
    Q_PROPERTY(TOddsOffset* Offset READ Offset WRITE SetOffset)
    Q_PROPERTY(QString SelExpr READ SelExpr WRITE SetSelExpr)
public:
    TPriceIdent();
    ~TPriceIdent() override;

    TPriceKind PriceKind() const { return FPriceKind; }
    void SetPriceKind(TPriceKind value) { FPriceKind = value; }
    double FixedPrice() const { return FFixedPrice; }
    void SetFixedPrice(double value);
    TBetClarifier BetClarifier() const { return FBetClarifier; }
    void SetBetClarifier(TBetClarifier value) { FBetClarifier = value; }
    int TicksOffset() const { return FTicksOffset; }
    void SetTicksOffset(int value);
    TOddsOffset* Offset() const { return FOffset.get(); }
    // Copies the given offset into the owned one.
    void SetOffset(TOddsOffset* value);
    QString SelExpr() const { return FSelExpr; }
    void SetSelExpr(const QString& value) { FSelExpr = value; }

    void Assign(const TStreamable& source) override;
    bool IsPropertyStored(const TPropertyInfo& property) const override;

    // The price for the selection; 0 when none can be found.
    double GetPrice(TReadOnlyMarket* market, const TContender* selection) const;

private:
    TPriceKind FPriceKind = pkFixedPrice;
    double FFixedPrice = 0;
    TBetClarifier FBetClarifier = bcMaxBetRefId;
    int FTicksOffset = 0;
    const std::unique_ptr<TOddsOffset> FOffset;
    QString FSelExpr;
};

// An optional price: any, fixed, or the best back or lay price moved by
// whole ticks.
class TPriceIdentOptional : public TPersistentObject {
    Q_OBJECT
    Q_PROPERTY(RuleIdentTypes::TPriceKindOptional PriceKind READ PriceKind WRITE SetPriceKind)
    Q_PROPERTY(double FixedPrice READ FixedPrice WRITE SetFixedPrice)
    Q_PROPERTY(int Offset READ Offset WRITE SetOffset)
public:
    TPriceIdentOptional();

    TPriceKindOptional PriceKind() const { return FPriceKind; }
    void SetPriceKind(TPriceKindOptional value) { FPriceKind = value; }
    double FixedPrice() const { return FFixedPrice; }
    void SetFixedPrice(double value);
    int Offset() const { return FOffset; }
    void SetOffset(int value) { FOffset = value; }

    void Assign(const TStreamable& source) override;
    bool IsPropertyStored(const TPropertyInfo& property) const override;

    // 0 for poAny and when no price can be found.
    double GetPrice(const TContender* selection) const;

private:
    TPriceKindOptional FPriceKind = poAny;
    double FFixedPrice = 0;
    int FOffset = 0;
};

// The prices an odds filter accepts for one selection: from Low to High,
// within 0.001 each way; nothing when not Valid.
struct TOddsBounds {
    bool Valid = false;
    double Low = 0;
    double High = 0;

    bool Contains(double price) const { return Valid && price >= Low - 0.001 && price <= High + 0.001; }
};

// Any odds, one price or a range of prices.
class TPriceIdentOptional3 : public TPersistentObject {
    Q_OBJECT
    Q_PROPERTY(RuleIdentTypes::TPriceKindOptional3 PriceKind READ PriceKind WRITE SetPriceKind)
    Q_PROPERTY(TPriceIdent* SinglePrice READ SinglePrice WRITE SetSinglePrice)
    Q_PROPERTY(TPriceIdent* FromPrice READ FromPrice WRITE SetFromPrice)
    Q_PROPERTY(TPriceIdent* ToPrice READ ToPrice WRITE SetToPrice)
public:
    TPriceIdentOptional3();
    ~TPriceIdentOptional3() override;

    TPriceKindOptional3 PriceKind() const { return FPriceKind; }
    void SetPriceKind(TPriceKindOptional3 value) { FPriceKind = value; }
    TPriceIdent* SinglePrice() const { return FSinglePrice.get(); }
    TPriceIdent* FromPrice() const { return FFromPrice.get(); }
    TPriceIdent* ToPrice() const { return FToPrice.get(); }
    // Each copies the given identifier into the owned one.
    void SetSinglePrice(TPriceIdent* value);
    void SetFromPrice(TPriceIdent* value);
    void SetToPrice(TPriceIdent* value);

    void Assign(const TStreamable& source) override;
    bool IsPropertyStored(const TPropertyInfo& property) const override;

    // Whether `price` satisfies the identifier (within 0.001).
    bool CheckPrice(TReadOnlyMarket* market, const TContender* selection, double price) const;
    // The prices CheckPrice accepts for the selection, worked out once: a
    // caller that checks many bets holds no lock while prices are read.
    TOddsBounds GetOddsBounds(TReadOnlyMarket* market, const TContender* selection) const;

private:
    TPriceKindOptional3 FPriceKind = pk3AnyOdds;
    const std::unique_ptr<TPriceIdent> FSinglePrice;
    const std::unique_ptr<TPriceIdent> FFromPrice;
    const std::unique_ptr<TPriceIdent> FToPrice;
};

// A price from the market or the user's bets, moved by an odds offset.
class TPriceIdent2 : public TPersistentObject {
    Q_OBJECT
    Q_PROPERTY(RuleIdentTypes::TPriceKind2 PriceKind2 READ PriceKind2 WRITE SetPriceKind2)
    Q_PROPERTY(TOddsOffset* Offset READ Offset WRITE SetOffset)
    Q_PROPERTY(RuleIdentTypes::TBetClarifier BetClarifier READ BetClarifier WRITE SetBetClarifier)
public:
    TPriceIdent2();
    ~TPriceIdent2() override;

    TPriceKind2 PriceKind2() const { return FPriceKind2; }
    void SetPriceKind2(TPriceKind2 value) { FPriceKind2 = value; }
    TOddsOffset* Offset() const { return FOffset.get(); }
    void SetOffset(TOddsOffset* value);
    TBetClarifier BetClarifier() const { return FBetClarifier; }
    void SetBetClarifier(TBetClarifier value) { FBetClarifier = value; }

    void Assign(const TStreamable& source) override;
    bool IsPropertyStored(const TPropertyInfo& property) const override;

    // 0 without a selection or when the base price is not above 1.
    double GetPrice(TReadOnlyMarket* market, const TContender* selection) const;

private:
    TPriceKind2 FPriceKind2 = TPriceKind2::pkBack;
    const std::unique_ptr<TOddsOffset> FOffset;
    TBetClarifier FBetClarifier = bcMaxBetRefId;
};

// A stake: fixed, a share of the balance or bank, by book percentage, or a
// selection expression.
class TStakeIdent : public TPersistentObject {
    Q_OBJECT
    Q_PROPERTY(RuleIdentTypes::TStakeType StakeType READ StakeType WRITE SetStakeType)
    Q_PROPERTY(double Value READ Value WRITE SetValue)
    Q_PROPERTY(bool StakeIsLiability READ StakeIsLiability WRITE SetStakeIsLiability)
    Q_PROPERTY(QString SelExpr READ SelExpr WRITE SetSelExpr)
public:
    TStakeIdent();

    TStakeType StakeType() const { return FStakeType; }
    void SetStakeType(TStakeType value) { FStakeType = value; }
    double Value() const { return FValue; }
    void SetValue(double value);
    bool StakeIsLiability() const { return FStakeIsLiability; }
    void SetStakeIsLiability(bool value) { FStakeIsLiability = value; }
    QString SelExpr() const { return FSelExpr; }
    void SetSelExpr(const QString& value) { FSelExpr = value; }

    void Assign(const TStreamable& source) override;
    bool IsPropertyStored(const TPropertyInfo& property) const override;

    // The raw amount; raises SBalanceNotAvailable for a share of a balance
    // that is not known or below 0.
    double GetValueAmt(TReadOnlyMarket* market, const TContender* selection) const;
    // The stake in money at `betOdds`, in whole cents (half to even); the
    // side does not change it.
    double GetStake(TReadOnlyMarket* market, const TContender* selection, double betOdds,
        TBidType betSide) const;

private:
    TStakeType FStakeType = stFixedAmount;
    double FValue = 0;
    bool FStakeIsLiability = false;
    QString FSelExpr;
};

// An amount of money: fixed or a share of the balance or bank.
class TAmountIdent : public TPersistentObject {
    Q_OBJECT
    Q_PROPERTY(RuleIdentTypes::TStakeType StakeType READ StakeType WRITE SetStakeType)
    Q_PROPERTY(double Value READ Value WRITE SetValue)
public:
    TAmountIdent();

    TStakeType StakeType() const { return FStakeType; }
    void SetStakeType(TStakeType value) { FStakeType = value; }
    double Value() const { return FValue; }
    void SetValue(double value);

    void Assign(const TStreamable& source) override;

    // Shares read the balance of exchange 1 only (0 for any other).
    double GetAmount(qint32 exchangeId) const;

private:
    TStakeType FStakeType = stFixedAmount;
    double FValue = 0;
};

// A persistent value that remembers being written to.
class TChangeablePersistent : public TPersistentObject {
    Q_OBJECT
public:
    TChangeablePersistent();

    bool IsChanged() const { return FIsChanged.load(std::memory_order_relaxed); }
    void Change() { FIsChanged.store(true, std::memory_order_relaxed); }
    void ResetChanges() { FIsChanged.store(false, std::memory_order_relaxed); }

private:
    std::atomic<bool> FIsChanged{false};
};

// An amount of money for a market: fixed, a share of the balance or bank,
// or a market expression. Every write marks it changed.
class TMarketAmountIdent : public TChangeablePersistent {
    Q_OBJECT
    Q_PROPERTY(RuleIdentTypes::TMarketAmount MarketAmount READ MarketAmount WRITE SetMarketAmount)
    Q_PROPERTY(double Value READ Value WRITE SetValue)
    Q_PROPERTY(QString MarketExpr READ MarketExpr WRITE SetMarketExpr)
public:
    TMarketAmountIdent();

    TMarketAmount MarketAmount() const { return FMarketAmount; }
    void SetMarketAmount(TMarketAmount value);
    double Value() const { return FValue; }
    void SetValue(double value);
    QString MarketExpr() const { return FMarketExpr; }
    void SetMarketExpr(const QString& value);

    void Assign(const TStreamable& source) override;
    bool IsPropertyStored(const TPropertyInfo& property) const override;

    double GetAmount(TReadOnlyMarket* market, ::TSortBy sortBy, ::TSortOrder sortOrder) const;

private:
    TMarketAmount FMarketAmount = maFixed;
    double FValue = 0;
    QString FMarketExpr;
};

// Now, or `Value` units of `Duration` ago.
class TPriceTimeIdent : public TPersistentObject {
    Q_OBJECT
    Q_PROPERTY(RuleIdentTypes::TTimeKind2 TimeKind READ TimeKind WRITE SetTimeKind)
    Q_PROPERTY(DurationTypes::TDuration Duration READ Duration WRITE SetDuration)
    Q_PROPERTY(int Value READ Value WRITE SetValue)
public:
    TPriceTimeIdent();

    TTimeKind2 TimeKind() const { return FTimeKind; }
    void SetTimeKind(TTimeKind2 value) { FTimeKind = value; }
    TDuration Duration() const { return FDuration; }
    void SetDuration(TDuration value) { FDuration = value; }
    int Value() const { return FValue; }
    void SetValue(int value) { FValue = value; }

    void Assign(const TStreamable& source) override;
    bool IsPropertyStored(const TPropertyInfo& property) const override;

private:
    TTimeKind2 FTimeKind = tk2Now;
    TDuration FDuration = durSeconds;
    int FValue = 0;
};

// How selections are ordered for market expressions and selection lists.
class TSelectionSortingIdent : public TPersistentObject {
    Q_OBJECT
    Q_PROPERTY(RuleIdentTypes::TSortBy SortBy READ StoredSortBy WRITE SetStoredSortBy)
    Q_PROPERTY(RuleIdentTypes::TSortOrder SortOrder READ StoredSortOrder WRITE SetStoredSortOrder)
public:
    TSelectionSortingIdent();

    ::TSortBy SortBy() const { return FSortBy; }
    void SetSortBy(::TSortBy value) { FSortBy = value; }
    ::TSortOrder SortOrder() const { return FSortOrder; }
    void SetSortOrder(::TSortOrder value) { FSortOrder = value; }

    void Assign(const TStreamable& source) override;

private:
    RuleIdentTypes::TSortBy StoredSortBy() const;
    void SetStoredSortBy(RuleIdentTypes::TSortBy value);
    RuleIdentTypes::TSortOrder StoredSortOrder() const;
    void SetStoredSortOrder(RuleIdentTypes::TSortOrder value);

    ::TSortBy FSortBy = sbBetfairRow;
    ::TSortOrder FSortOrder = soAsc;
};

// An offset of a traded volume: money or per cent, up or down. Value is
// saved as its absolute value through the extra property "Value".
class TVolumeOffset : public TPersistentObject {
    Q_OBJECT
    Q_PROPERTY(double Value READ Value WRITE SetValue STORED false)
    Q_PROPERTY(RuleIdentTypes::TOffsetKind2 Kind READ Kind WRITE SetKind)
    Q_PROPERTY(RuleIdentTypes::TOffsetSign Sign READ Sign WRITE SetSign)
public:
    TVolumeOffset();

    double Value() const { return FValue; }
    void SetValue(double value);
    TOffsetKind2 Kind() const { return FKind; }
    void SetKind(TOffsetKind2 value) { FKind = value; }
    TOffsetSign Sign() const { return FSign; }
    void SetSign(TOffsetSign value) { FSign = value; }

    void Assign(const TStreamable& source) override;
    void DefineProperties(TFiler& filer) override;

    double GetOffset(double volume) const;

private:
    double FValue = 0;
    TOffsetKind2 FKind = ok2Value;
    TOffsetSign FSign = osPlus;
};

// An offset of a score.
class TScoreOffset : public TPersistentObject {
    Q_OBJECT
    Q_PROPERTY(int Value READ Value WRITE SetValue)
    Q_PROPERTY(RuleIdentTypes::TOffsetSign Sign READ Sign WRITE SetSign)
public:
    TScoreOffset();

    int Value() const { return FValue; }
    void SetValue(int value) { FValue = value; }
    TOffsetSign Sign() const { return FSign; }
    void SetSign(TOffsetSign value) { FSign = value; }

    void Assign(const TStreamable& source) override;

    int GetOffset(int score) const;

private:
    int FValue = 0;
    TOffsetSign FSign = osPlus;
};

// ---- Resolution helpers ---------------------------------------------------------

// The odds of one of the user's bets on the selection: matched or unmatched,
// back or lay, picked by `clarifier`; 0 when there is none, and always for
// the time-matched clarifiers on unmatched bets.
double GetUserBetOdds(TReadOnlyMarket* market, qint32 selectionId, bool matched,
    TBetClarifier clarifier, bool back, double handicap);

// A selection expression for one selection; 0 without a market. Raises
// SUnableToFindSelection without a selection, and the evaluator's errors.
double EvalSelectionExpr(TReadOnlyMarket* market, const TContender* selection,
    const QString& expression);
// A market expression over the market's selections in that order; 0
// without a market.
double EvalMarketExpr(TReadOnlyMarket* market, ::TSortBy sortBy, ::TSortOrder sortOrder,
    const QString& expression);

// The selection itself; null raises SUnableToFindSelection.
TContender* RequireSelection(TContender* selection);

// ---- Labels and display texts ------------------------------------------------

// Read once through the translation routine, by enumeration value.
const std::array<QString, 6>& BetKindAbbrs(); // "U", "M", "O", "SL", "SSL", "USP"
const std::array<QString, 2>& BetSideAbbrs(); // "B", "L"
const std::array<QString, 2>& BetSideNames(); // "Back", "Lay"
const std::array<QString, 4>& OddsOffsetUnits(); // "tick(s)", "odds", "% (exact)", "% (true)"
const std::array<QString, 7>& SortNames(); // "Betfair Row" .. "Far/Actual SP"

QString GetBetClarifierName(TBetClarifier clarifier);
// "Back Odds + 2 tick(s)"; a fixed price as "0.##", an expression trimmed.
QString GetPriceIdentStr(const TPriceIdent& ident);
// The same for its kinds, the offset's value as "0.##".
QString GetPriceIdent2Str(const TPriceIdent2& ident);
// "Now", or "5 min(s) ago".
QString GetPriceTimeIdentStr(const TPriceTimeIdent& ident);
