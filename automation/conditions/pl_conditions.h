#pragma once

#include <automation/conditions/condition_base.h>

#include <QStringList>

#include <memory>

// Conditions on profit and loss: the market's guaranteed P/L after greening
// up every selection, one selection's after greening it up (against an
// amount or a share of the user's matched back or lay profit or liability on
// it), a selection's P/L if it wins, is placed or loses, the market's worst
// or best outcome, and the account's settled P/L of a recent period.

namespace PLConditionTypes {
Q_NAMESPACE
// The stored forms of the model's green-up price kinds.
enum class TGreeningUpPrice : quint8 { gpAvailable, gpTheBestPossible };
Q_ENUM_NS(TGreeningUpPrice)
enum class TGreenUpPriceNew : quint8 { gpnAvail, gpnBest, gpnCustom };
Q_ENUM_NS(TGreenUpPriceNew)

enum TPLTargetType : quint8 { ttFixedAmount, ttPrcBackProfit, ttPrcBackLiability, ttPrcLayProfit, ttPrcLayLiability };
Q_ENUM_NS(TPLTargetType)
enum TMarketType : quint8 { mtWinOnly, mtPlace, mtEachWay };
Q_ENUM_NS(TMarketType)
enum TPlaceOutcome : quint8 { poWin, poLose };
Q_ENUM_NS(TPlaceOutcome)
enum TEWOutcome : quint8 { eoWin, eoPlace, eoLose };
Q_ENUM_NS(TEWOutcome)
enum TPLType : quint8 { ptMin, ptMax };
Q_ENUM_NS(TPLType)
enum TPLTimeRange : quint8 {
    plrTodayOnly,
    plrLast2Hours,
    plrLast4Hours,
    plrLast6Hours,
    plrLast8Hours,
    plrLast12Hours,
};
Q_ENUM_NS(TPLTimeRange)
} // namespace PLConditionTypes

using PLConditionTypes::TPLTargetType;
using enum PLConditionTypes::TPLTargetType;
using PLConditionTypes::TMarketType;
using enum PLConditionTypes::TMarketType;
using PLConditionTypes::TPlaceOutcome;
using enum PLConditionTypes::TPlaceOutcome;
using PLConditionTypes::TEWOutcome;
using enum PLConditionTypes::TEWOutcome;
using PLConditionTypes::TPLType;
using enum PLConditionTypes::TPLType;
using PLConditionTypes::TPLTimeRange;
using enum PLConditionTypes::TPLTimeRange;

// "%1": the condition's display name; "%2": the selection's.
inline constexpr char SCondOutcomeImpossible[] = "%1: Outcome (%2) is impossible.";
inline constexpr char SCondUnsupportedMarketType[] = "Unsupported market type!";
inline constexpr char SCondNoMatchedBackBets[] = "No matched Back bets.";
inline constexpr char SCondNoMatchedLayBets[] = "No matched Lay bets.";
inline constexpr char SCondAccountPLUnavailable[] = "Account P/L data is unavailable.";
// Raised as the common exception, not as a condition's.
inline constexpr char SCondInvalidMarketType[] = "Invalid market type!";

class TGreenUpCalc;

// Runs the calculator for one selection by a green-up price choice: the
// available or the best possible prices, or (custom) the selection's price
// from `customPrice` rounded to the ladder, the others at the available
// prices.
void CalcSelectionGreenUp(TGreenUpCalc& calc, ::TGreenUpPriceNew priceKind, const TPriceIdent& customPrice,
    TReadOnlyMarket& market, const TContender& selection);

class TGreenUpAllCondition : public TMarketCondition {
    Q_OBJECT
    Q_PROPERTY(ConditionTypes::TCmpKind CmpKind READ CmpKind WRITE SetCmpKind)
    Q_PROPERTY(double FuturePL READ FuturePL WRITE SetFuturePL)
    Q_PROPERTY(PLConditionTypes::TGreeningUpPrice GreenUpPrice READ StoredGreenUpPrice WRITE SetStoredGreenUpPrice)
public:
    TGreenUpAllCondition();

    TCmpKind CmpKind() const { return FCmpKind; }
    void SetCmpKind(TCmpKind value) { FCmpKind = value; }
    double FuturePL() const { return FFuturePL; }
    void SetFuturePL(double value);
    ::TGreeningUpPrice GreenUpPrice() const { return FGreenUpPrice; }
    void SetGreenUpPrice(::TGreeningUpPrice value) { FGreenUpPrice = value; }
    PLConditionTypes::TGreeningUpPrice StoredGreenUpPrice() const;
    void SetStoredGreenUpPrice(PLConditionTypes::TGreeningUpPrice value);

    bool Check() override;
    QString GetDisplayStr() const override;
    QString GetConditionName() const override;
    QString GetConditionSettingsFrameClass() const override;
    void SetDefaults() override;

private:
    TCmpKind FCmpKind = ckLessThan;
    double FFuturePL = 0;
    ::TGreeningUpPrice FGreenUpPrice = gpAvailable;
};

class TGreenUpSelectionCondition : public TSelectionCondition {
    Q_OBJECT
    Q_PROPERTY(ConditionTypes::TCmpKind CmpKind READ CmpKind WRITE SetCmpKind)
    Q_PROPERTY(double FuturePL READ FuturePL WRITE SetFuturePL)
    // Older files' price kind: read, never written; it sets GreenUpPriceNew.
    Q_PROPERTY(PLConditionTypes::TGreeningUpPrice GreenUpPrice READ StoredGreenUpPrice WRITE SetStoredGreenUpPrice
            STORED false)
    Q_PROPERTY(PLConditionTypes::TGreenUpPriceNew GreenUpPriceNew READ StoredGreenUpPriceNew WRITE
            SetStoredGreenUpPriceNew)
    // Stored only with a custom price.
    Q_PROPERTY(TPriceIdent* CustomPrice READ CustomPrice WRITE SetCustomPrice)
    // Stored unless a fixed amount.
    Q_PROPERTY(PLConditionTypes::TPLTargetType FuturePLType READ FuturePLType WRITE SetFuturePLType)
public:
    TGreenUpSelectionCondition();
    ~TGreenUpSelectionCondition() override;

    TCmpKind CmpKind() const { return FCmpKind; }
    void SetCmpKind(TCmpKind value) { FCmpKind = value; }
    double FuturePL() const { return FFuturePL; }
    void SetFuturePL(double value);
    ::TGreeningUpPrice GreenUpPrice() const { return FGreenUpPrice; }
    // A change also picks the matching GreenUpPriceNew.
    void SetGreenUpPrice(::TGreeningUpPrice value);
    ::TGreenUpPriceNew GreenUpPriceNew() const { return FGreenUpPriceNew; }
    void SetGreenUpPriceNew(::TGreenUpPriceNew value) { FGreenUpPriceNew = value; }
    PLConditionTypes::TGreeningUpPrice StoredGreenUpPrice() const;
    void SetStoredGreenUpPrice(PLConditionTypes::TGreeningUpPrice value);
    PLConditionTypes::TGreenUpPriceNew StoredGreenUpPriceNew() const;
    void SetStoredGreenUpPriceNew(PLConditionTypes::TGreenUpPriceNew value);
    TPriceIdent* CustomPrice() const { return FCustomPrice.get(); }
    void SetCustomPrice(TPriceIdent* value);
    TPLTargetType FuturePLType() const { return FFuturePLType; }
    void SetFuturePLType(TPLTargetType value) { FFuturePLType = value; }

    bool Check() override;
    QString GetDisplayStr() const override;
    QString GetConditionName() const override;
    QString GetConditionSettingsFrameClass() const override;
    void SetDefaults() override;
    bool IsPropertyStored(const TPropertyInfo& property) const override;

    // The amount the selection's guaranteed P/L is compared with: FuturePL,
    // or that share of the user's matched back or lay profit or liability
    // on the selection. Raises ECondException for a market of another
    // betting type and when no bet of the side counts.
    double GetTargetAmount(TReadOnlyMarket& market, qint32 selectionId, double handicap) const;

private:
    TCmpKind FCmpKind = ckLessThan;
    double FFuturePL = 0;
    ::TGreeningUpPrice FGreenUpPrice = gpAvailable;
    ::TGreenUpPriceNew FGreenUpPriceNew = gpnAvail;
    const std::unique_ptr<TPriceIdent> FCustomPrice;
    TPLTargetType FFuturePLType = ttFixedAmount;
};

class TSelectionPLCondition : public TSelectionCondition {
    Q_OBJECT
    Q_PROPERTY(PLConditionTypes::TMarketType MarketType READ MarketType WRITE SetMarketType)
    // Stored only for place markets.
    Q_PROPERTY(PLConditionTypes::TPlaceOutcome PlaceOutcome READ PlaceOutcome WRITE SetPlaceOutcome)
    // Stored only for each-way markets.
    Q_PROPERTY(PLConditionTypes::TEWOutcome EWOutcome READ EWOutcome WRITE SetEWOutcome)
    Q_PROPERTY(ConditionTypes::TCmpKind CmpKind READ CmpKind WRITE SetCmpKind)
    Q_PROPERTY(double Amount READ Amount WRITE SetAmount)
public:
    TSelectionPLCondition();

    TMarketType MarketType() const { return FMarketType; }
    void SetMarketType(TMarketType value) { FMarketType = value; }
    TPlaceOutcome PlaceOutcome() const { return FPlaceOutcome; }
    void SetPlaceOutcome(TPlaceOutcome value) { FPlaceOutcome = value; }
    TEWOutcome EWOutcome() const { return FEWOutcome; }
    void SetEWOutcome(TEWOutcome value) { FEWOutcome = value; }
    TCmpKind CmpKind() const { return FCmpKind; }
    void SetCmpKind(TCmpKind value) { FCmpKind = value; }
    double Amount() const { return FAmount; }
    void SetAmount(double value);

    bool Check() override;
    QString GetDisplayStr() const override;
    QString GetConditionName() const override;
    QString GetConditionSettingsFrameClass() const override;
    void SetDefaults() override;
    bool IsPropertyStored(const TPropertyInfo& property) const override;

private:
    TMarketType FMarketType = mtWinOnly;
    TPlaceOutcome FPlaceOutcome = poWin;
    TEWOutcome FEWOutcome = eoWin;
    TCmpKind FCmpKind = ckLessThan;
    double FAmount = 0;
};

class TMarketPLCondition : public TMarketCondition {
    Q_OBJECT
    Q_PROPERTY(ConditionTypes::TCmpKind CmpKind READ CmpKind WRITE SetCmpKind)
    Q_PROPERTY(double Value READ Value WRITE SetValue)
    Q_PROPERTY(PLConditionTypes::TPLType PLType READ PLType WRITE SetPLType)
    Q_PROPERTY(bool NetPL READ NetPL WRITE SetNetPL)
public:
    TMarketPLCondition();

    TCmpKind CmpKind() const { return FCmpKind; }
    void SetCmpKind(TCmpKind value) { FCmpKind = value; }
    double Value() const { return FValue; }
    void SetValue(double value);
    TPLType PLType() const { return FPLType; }
    void SetPLType(TPLType value) { FPLType = value; }
    bool NetPL() const { return FNetPL; }
    void SetNetPL(bool value) { FNetPL = value; }

    bool Check() override;
    QString GetDisplayStr() const override;
    QString GetConditionName() const override;
    QString GetConditionSettingsFrameClass() const override;
    void SetDefaults() override;

private:
    TCmpKind FCmpKind = ckLessThan;
    double FValue = 0;
    TPLType FPLType = ptMin;
    bool FNetPL = false;
};

class TAccountPLCondition : public TRuleCondition {
    Q_OBJECT
    Q_PROPERTY(ConditionTypes::TCmpKind CmpKind READ CmpKind WRITE SetCmpKind)
    Q_PROPERTY(double Value READ Value WRITE SetValue)
    // "sport name=event type id" lines.
    Q_PROPERTY(QStringList Sports READ Sports WRITE SetSports)
    Q_PROPERTY(QStringList MarketTypes READ MarketTypes WRITE SetMarketTypes)
    Q_PROPERTY(PLConditionTypes::TPLTimeRange TimeRange READ TimeRange WRITE SetTimeRange)
public:
    TAccountPLCondition();

    TCmpKind CmpKind() const { return FCmpKind; }
    void SetCmpKind(TCmpKind value) { FCmpKind = value; }
    double Value() const { return FValue; }
    void SetValue(double value);
    QStringList Sports() const { return FSports; }
    void SetSports(const QStringList& value) { FSports = value; }
    QStringList MarketTypes() const { return FMarketTypes; }
    void SetMarketTypes(const QStringList& value) { FMarketTypes = value; }
    TPLTimeRange TimeRange() const { return FTimeRange; }
    void SetTimeRange(TPLTimeRange value) { FTimeRange = value; }

    bool Check() override;
    QString GetDisplayStr() const override;
    QString GetConditionName() const override;
    QString GetConditionSettingsFrameClass() const override;
    void SetDefaults() override;

    // The start of the period on the program's clock: today's midnight, or
    // so many hours back.
    TDateTime GetRangeStart() const;

private:
    TCmpKind FCmpKind = ckLessThan;
    double FValue = 0;
    QStringList FSports;
    QStringList FMarketTypes;
    TPLTimeRange FTimeRange = plrTodayOnly;
};

// The settings frames.
inline constexpr char GreenUpAllConditionFrameClass[] = "TGreenUpAllConditionFrame";
inline constexpr char GreenUpSelectionConditionFrameClass[] = "TGreenUpSelectionConditionFrame";
inline constexpr char SelectionPLConditionFrameClass[] = "TSelectionPLConditionFrame";
inline constexpr char MarketPLConditionFrameClass[] = "TMarketPLConditionFrame";
inline constexpr char AccountPLConditionFrameClass[] = "TAccountPLConditionFrame";
