/*
 * Declares seven rule conditions that compare a money figure with a configured limit or with
 * another selection's figure, and one free function that adds up traded volume over a range of
 * prices. The settings sit in private fields and are published as Qt properties, so they can be
 * read and written by name as well as through the accessors. Six classes build on
 * TSelectionCondition and TMarketVolumeCondition builds on TMarketCondition. In each, Check
 * evaluates the condition, GetDisplayStr and GetConditionName supply its texts, and
 * GetConditionSettingsFrameClass gives the name of its settings frame. Settings that are objects
 * are held by the condition itself.
 */
#pragma once

#include <automation/conditions/condition_base.h>

#include <memory>

// Conditions on money: the weight of money waiting at a selection's best
// prices, the user's matched back stakes less lay stakes, traded amounts,
// the traded volume of the market or of a selection (at any price, one price
// or a range), a selection's share of the market's volume and its volume
// against another selection's.

class TWoMCondition : public TSelectionCondition {
    Q_OBJECT
    Q_PROPERTY(ConditionTypes::TCmpKind CmpKind READ CmpKind WRITE SetCmpKind)
    Q_PROPERTY(double WoMValue READ WoMValue WRITE SetWoMValue)
public:
    TWoMCondition();

    TCmpKind CmpKind() const { return FCmpKind; }
    void SetCmpKind(TCmpKind value) { FCmpKind = value; }
    double WoMValue() const { return FWoMValue; }
    void SetWoMValue(double value);

    // Not const, unlike the text methods that follow, so an evaluation may change the condition's
    // own state while building a display text may not.
    bool Check() override;
    QString GetDisplayStr() const override;
    QString GetConditionName() const override;
    QString GetConditionSettingsFrameClass() const override;
    // The field initialisers give a new object its first values and this virtual call is a
    // separate step, so a changed starting value may have to be changed in both places.
    void SetDefaults() override;

private:
    // Initialised here because an enum member without an initialiser would hold an indeterminate
    // value until the setter or SetDefaults ran.
    TCmpKind FCmpKind = ckLessThan;
    double FWoMValue = 0;
};

// This class calls its comparison ValRel where the others say CmpKind. The property system exposes
// that name, so renaming it for uniformity would break whatever looks the property up by name. It
// declares no SetDefaults of its own, so the inherited one runs.
class TStakeDiffCondition : public TSelectionCondition {
    Q_OBJECT
    Q_PROPERTY(double DiffAmount READ DiffAmount WRITE SetDiffAmount)
    Q_PROPERTY(ConditionTypes::TCmpKind ValRel READ ValRel WRITE SetValRel)
public:
    TStakeDiffCondition();

    double DiffAmount() const { return FDiffAmount; }
    void SetDiffAmount(double value);
    TCmpKind ValRel() const { return FValRel; }
    void SetValRel(TCmpKind value) { FValRel = value; }

    bool Check() override;
    QString GetDisplayStr() const override;
    QString GetConditionName() const override;
    QString GetConditionSettingsFrameClass() const override;

private:
    double FDiffAmount = 0;
    TCmpKind FValRel = ckLessThan;
};

// Two settings shape the test besides the limit: AmountKind picks which traded amount is looked
// at, and CmpKind how it is compared with Amount.
class TSelectionTradedAmountCondition : public TSelectionCondition {
    Q_OBJECT
    Q_PROPERTY(ConditionTypes::TCmpKind CmpKind READ CmpKind WRITE SetCmpKind)
    Q_PROPERTY(double Amount READ Amount WRITE SetAmount)
    Q_PROPERTY(ConditionTypes::TAmountKind AmountKind READ AmountKind WRITE SetAmountKind)
public:
    TSelectionTradedAmountCondition();

    TCmpKind CmpKind() const { return FCmpKind; }
    void SetCmpKind(TCmpKind value) { FCmpKind = value; }
    double Amount() const { return FAmount; }
    void SetAmount(double value);
    TAmountKind AmountKind() const { return FAmountKind; }
    void SetAmountKind(TAmountKind value) { FAmountKind = value; }

    bool Check() override;
    QString GetDisplayStr() const override;
    QString GetConditionName() const override;
    QString GetConditionSettingsFrameClass() const override;
    void SetDefaults() override;

private:
    TCmpKind FCmpKind = ckLessThan;
    double FAmount = 0;
    // A new object starts with the last traded amount until the setter or SetDefaults says
    // otherwise.
    TAmountKind FAmountKind = akLastTradedAmount;
};

// The one condition here with the market as its base, so it carries no selection identifier: the
// figure belongs to the market as a whole.
class TMarketVolumeCondition : public TMarketCondition {
    Q_OBJECT
    Q_PROPERTY(ConditionTypes::TCmpKind CmpKind READ CmpKind WRITE SetCmpKind)
    Q_PROPERTY(double TotalMatched READ TotalMatched WRITE SetTotalMatched)
public:
    TMarketVolumeCondition();

    TCmpKind CmpKind() const { return FCmpKind; }
    void SetCmpKind(TCmpKind value) { FCmpKind = value; }
    double TotalMatched() const { return FTotalMatched; }
    void SetTotalMatched(double value);

    bool Check() override;
    QString GetDisplayStr() const override;
    QString GetConditionName() const override;
    QString GetConditionSettingsFrameClass() const override;
    void SetDefaults() override;

private:
    TCmpKind FCmpKind = ckLessThan;
    double FTotalMatched = 0;
};

class TSelectionVolumeCondition : public TSelectionCondition {
    Q_OBJECT
    Q_PROPERTY(ConditionTypes::TCmpKind CmpKind READ CmpKind WRITE SetCmpKind)
    Q_PROPERTY(double TotalMatched READ TotalMatched WRITE SetTotalMatched)
    // Stored unless it is any price.
    Q_PROPERTY(TPriceIdentOptional3* VolumePrice READ VolumePrice WRITE SetVolumePrice)
public:
    TSelectionVolumeCondition();
    ~TSelectionVolumeCondition() override;

    TCmpKind CmpKind() const { return FCmpKind; }
    void SetCmpKind(TCmpKind value) { FCmpKind = value; }
    double TotalMatched() const { return FTotalMatched; }
    void SetTotalMatched(double value);
    // Hands out the held object without giving up ownership, so the caller must not delete it. The
    // pointer ends with the condition.
    TPriceIdentOptional3* VolumePrice() const { return FVolumePrice.get(); }
    // FVolumePrice is a const unique_ptr, so this setter cannot take over the passed object; it
    // can change just the contents of the one already held.
    void SetVolumePrice(TPriceIdentOptional3* value);

    bool Check() override;
    QString GetDisplayStr() const override;
    QString GetConditionName() const override;
    QString GetConditionSettingsFrameClass() const override;
    void SetDefaults() override;
    // Asked for one property at a time, so the answer can follow the current price setting instead
    // of being fixed when the class is declared.
    bool IsPropertyStored(const TPropertyInfo& property) const override;

private:
    TCmpKind FCmpKind = ckLessThan;
    double FTotalMatched = 0;
    // Const fixes the pointer, not the object: the price can be edited in place, but its address
    // stays the same from construction to destruction.
    const std::unique_ptr<TPriceIdentOptional3> FVolumePrice;
};

class TSelectionVolumePercentageCondition : public TSelectionCondition {
    Q_OBJECT
    Q_PROPERTY(ConditionTypes::TCmpKind CmpKind READ CmpKind WRITE SetCmpKind)
    Q_PROPERTY(double VolumePrc READ VolumePrc WRITE SetVolumePrc)
public:
    TSelectionVolumePercentageCondition();

    TCmpKind CmpKind() const { return FCmpKind; }
    void SetCmpKind(TCmpKind value) { FCmpKind = value; }
    double VolumePrc() const { return FVolumePrc; }
    void SetVolumePrc(double value);

    bool Check() override;
    QString GetDisplayStr() const override;
    QString GetConditionName() const override;
    QString GetConditionSettingsFrameClass() const override;
    void SetDefaults() override;

private:
    TCmpKind FCmpKind = ckLessThan;
    double FVolumePrc = 0;
};

// Works on two selections: the first is identified through the TSelectionCondition base, the
// second through SelectionIdent2, with VolumeOffset as a further setting of the comparison. There
// is no plain amount to compare with, unlike in the other classes.
class TSelectionRelativeVolumeCondition : public TSelectionCondition {
    Q_OBJECT
    Q_PROPERTY(ConditionTypes::TCmpKind CmpKind READ CmpKind WRITE SetCmpKind)
    Q_PROPERTY(TSelectionIdent* SelectionIdent2 READ SelectionIdent2 WRITE SetSelectionIdent2)
    Q_PROPERTY(TVolumeOffset* VolumeOffset READ VolumeOffset WRITE SetVolumeOffset)
public:
    TSelectionRelativeVolumeCondition();
    ~TSelectionRelativeVolumeCondition() override;

    TCmpKind CmpKind() const { return FCmpKind; }
    void SetCmpKind(TCmpKind value) { FCmpKind = value; }
    TSelectionIdent* SelectionIdent2() const { return FSelectionIdent2.get(); }
    // As with VolumePrice above, the const unique_ptr rules out swapping the object, so the setter
    // can alter just the held identifier.
    void SetSelectionIdent2(TSelectionIdent* value);
    TVolumeOffset* VolumeOffset() const { return FVolumeOffset.get(); }
    void SetVolumeOffset(TVolumeOffset* value);

    bool Check() override;
    QString GetDisplayStr() const override;
    QString GetConditionName() const override;
    QString GetConditionSettingsFrameClass() const override;
    void SetDefaults() override;

    QString GetSelectionName2() const;

private:
    TCmpKind FCmpKind = ckLessThan;
    const std::unique_ptr<TSelectionIdent> FSelectionIdent2;
    const std::unique_ptr<TVolumeOffset> FVolumeOffset;
    // Mutable so that const methods can update the cache.
    mutable TSelectionNameCache FSelectionName2;
};

// The traded volume of the selection at every ladder price from `from` to
// `to` (either way round, both ends included): the ends are kept within
// 1.01 and 1000 and the walk starts at the first ladder price not below the
// lower one.
// 0 when either end is not above 1.
double GetTradedVolumeInRange(const TBaseContender& selection, double from, double to);

// The settings frames.
inline constexpr char WoMConditionFrameClass[] = "TWoMConditionFrame";
inline constexpr char StakeDiffConditionFrameClass[] = "TStakeDiffConditionFrame";
inline constexpr char SelectionTradedAmountConditionFrameClass[] = "TSelectionTradedAmountConditionFrame";
inline constexpr char MarketVolumeConditionFrameClass[] = "TMarketVolumeConditionFrame";
inline constexpr char SelectionVolumeConditionFrameClass[] = "TSelectionVolumeConditionFrame";
inline constexpr char SelectionVolumePercentageConditionFrameClass[] = "TSelectionVolumePercentageConditionFrame";
inline constexpr char SelectionRelativeVolumeConditionFrameClass[] = "TSelectionRelativeVolumeConditionFrame";
