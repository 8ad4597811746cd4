/*
 * Holds the settings of three price checks as Qt properties and declares, for each, the virtual
 * methods that evaluate it, describe it and name its settings frame. The two relative conditions
 * own their nested settings objects for their whole life and hand out plain pointers to them. The
 * historic one describes each of its prices by a kind and a time, the same pair that
 * GetPriceAtTime takes along with a price history supplied by the caller.
 */
#pragma once

#include <automation/conditions/condition_base.h>

#include <memory>

// A forward declaration is enough here because the type is only passed by reference; code that
// creates a history or reads it needs the full definition.
class TEventPriceData;

// Conditions on a selection's prices: one price against a fixed value, one
// price against another selection's price moved by an odds offset, and the
// same with prices taken now or some time ago from the market's price
// history.

// "%1": the condition's display name.
inline constexpr char SCondNoMarketPriceHistory[] = "%1: Unable to find market price history data.";
inline constexpr char SCondNoSelectionPriceHistory[] = "%1: Unable to find selection price history data.";

class TFixedOddsCondition : public TSelectionCondition {
    Q_OBJECT
    Q_PROPERTY(RuleIdentTypes::TPriceKind2 PriceKind READ PriceKind WRITE SetPriceKind)
    // Stored for the kinds of the user's own bets only.
    Q_PROPERTY(RuleIdentTypes::TBetClarifier BetClarifier READ BetClarifier WRITE SetBetClarifier)
    Q_PROPERTY(ConditionTypes::TCmpKind CmpKind READ CmpKind WRITE SetCmpKind)
    Q_PROPERTY(double PriceValue READ PriceValue WRITE SetPriceValue)
public:
    TFixedOddsCondition();

    TPriceKind2 PriceKind() const { return FPriceKind; }
    void SetPriceKind(TPriceKind2 value) { FPriceKind = value; }
    TBetClarifier BetClarifier() const { return FBetClarifier; }
    void SetBetClarifier(TBetClarifier value) { FBetClarifier = value; }
    TCmpKind CmpKind() const { return FCmpKind; }
    void SetCmpKind(TCmpKind value) { FCmpKind = value; }
    double PriceValue() const { return FPriceValue; }
    // The one setter of this class without an inline body, so read its definition before relying
    // on PriceValue() to return exactly what was passed in.
    void SetPriceValue(double value);

    bool Check() override;
    QString GetDisplayStr() const override;
    QString GetConditionName() const override;
    QString GetConditionSettingsFrameClass() const override;
    void SetDefaults() override;
    // Carries the storing rule noted at BetClarifier. That rule depends on the price kind, so
    // changing the kind can change which properties are written.
    bool IsPropertyStored(const TPropertyInfo& property) const override;

private:
    // These initial values apply before the constructor's body runs. SetDefaults() is a separate,
    // virtual route to default values, so check both places when changing one.
    TPriceKind2 FPriceKind = TPriceKind2::pkBack;
    TBetClarifier FBetClarifier = bcMaxBetRefId;
    TCmpKind FCmpKind = ckLessThan;
    double FPriceValue = 0;
};

// Side 1 is the selection inherited from the base class, which is why only side 2 has an
// identifier here. Each side has its own price kind and bet clarifier, and the two need not agree.
class TSelectionRelativeOddsCondition : public TSelectionCondition {
    Q_OBJECT
    Q_PROPERTY(RuleIdentTypes::TPriceKind2 PriceKind1 READ PriceKind1 WRITE SetPriceKind1)
    Q_PROPERTY(RuleIdentTypes::TBetClarifier BetClarifier1 READ BetClarifier1 WRITE SetBetClarifier1)
    Q_PROPERTY(ConditionTypes::TCmpKind CmpKind READ CmpKind WRITE SetCmpKind)
    Q_PROPERTY(TSelectionIdent* SelectionIdent2 READ SelectionIdent2 WRITE SetSelectionIdent2)
    Q_PROPERTY(RuleIdentTypes::TPriceKind2 PriceKind2 READ PriceKind2 WRITE SetPriceKind2)
    Q_PROPERTY(RuleIdentTypes::TBetClarifier BetClarifier2 READ BetClarifier2 WRITE SetBetClarifier2)
    Q_PROPERTY(TOddsOffset* OddsOffset READ OddsOffset WRITE SetOddsOffset)
public:
    TSelectionRelativeOddsCondition();
    ~TSelectionRelativeOddsCondition() override;

    TPriceKind2 PriceKind1() const { return FPriceKind1; }
    void SetPriceKind1(TPriceKind2 value) { FPriceKind1 = value; }
    TBetClarifier BetClarifier1() const { return FBetClarifier1; }
    void SetBetClarifier1(TBetClarifier value) { FBetClarifier1 = value; }
    TCmpKind CmpKind() const { return FCmpKind; }
    void SetCmpKind(TCmpKind value) { FCmpKind = value; }
    // The condition keeps ownership, so the pointer must not be deleted or used after the
    // condition is gone. Edits made through it bypass SetSelectionIdent2, which is where the
    // cached name is dropped.
    TSelectionIdent* SelectionIdent2() const { return FSelectionIdent2.get(); }
    // Copies the identifier and forgets the second selection's name.
    void SetSelectionIdent2(TSelectionIdent* value);
    TPriceKind2 PriceKind2() const { return FPriceKind2; }
    void SetPriceKind2(TPriceKind2 value) { FPriceKind2 = value; }
    TBetClarifier BetClarifier2() const { return FBetClarifier2; }
    void SetBetClarifier2(TBetClarifier value) { FBetClarifier2 = value; }
    TOddsOffset* OddsOffset() const { return FOddsOffset.get(); }
    // Cannot adopt the passed object, because FOddsOffset is a const pointer; only the contents of
    // the offset already held can change.
    void SetOddsOffset(TOddsOffset* value);

    bool Check() override;
    QString GetDisplayStr() const override;
    QString GetConditionName() const override;
    QString GetConditionSettingsFrameClass() const override;
    void SetDefaults() override;
    bool IsPropertyStored(const TPropertyInfo& property) const override;

    QString GetSelectionName2() const;

private:
    TPriceKind2 FPriceKind1 = TPriceKind2::pkBack;
    TBetClarifier FBetClarifier1 = bcMaxBetRefId;
    TCmpKind FCmpKind = ckLessThan;
    // Being const, the pointer can be set only while the constructor initialises its members and
    // stays fixed until destruction. An address taken from the getter therefore stays valid as
    // long as the condition lives.
    const std::unique_ptr<TSelectionIdent> FSelectionIdent2;
    TPriceKind2 FPriceKind2 = TPriceKind2::pkBack;
    TBetClarifier FBetClarifier2 = bcMaxBetRefId;
    const std::unique_ptr<TOddsOffset> FOddsOffset;
    // Mutable so that const methods such as GetSelectionName2() can fill or refresh the cached
    // name. It belongs to FSelectionIdent2 and has to be dropped when that identifier changes.
    mutable TSelectionNameCache FSelectionName2;
};

// Side A is the inherited selection and side B has its own identifier. Each side has a separate
// time, so a current price can be set against an earlier one. Unlike the other two conditions,
// this one has no bet clarifiers and does not override IsPropertyStored.
class TSelectionHistoricRelativeOddsCondition : public TSelectionCondition {
    Q_OBJECT
    Q_PROPERTY(ConditionTypes::TCmpKind CmpKind READ CmpKind WRITE SetCmpKind)
    Q_PROPERTY(ConditionTypes::TPriceKind3 PriceKindA READ PriceKindA WRITE SetPriceKindA)
    Q_PROPERTY(TPriceTimeIdent* PriceTimeA READ PriceTimeA WRITE SetPriceTimeA)
    Q_PROPERTY(TSelectionIdent* SelectionIdentB READ SelectionIdentB WRITE SetSelectionIdentB)
    Q_PROPERTY(ConditionTypes::TPriceKind3 PriceKindB READ PriceKindB WRITE SetPriceKindB)
    Q_PROPERTY(TPriceTimeIdent* PriceTimeB READ PriceTimeB WRITE SetPriceTimeB)
    Q_PROPERTY(TOddsOffset* OddsOffset READ OddsOffset WRITE SetOddsOffset)
public:
    TSelectionHistoricRelativeOddsCondition();
    ~TSelectionHistoricRelativeOddsCondition() override;

    TCmpKind CmpKind() const { return FCmpKind; }
    void SetCmpKind(TCmpKind value) { FCmpKind = value; }
    TPriceKind3 PriceKindA() const { return FPriceKindA; }
    void SetPriceKindA(TPriceKind3 value) { FPriceKindA = value; }
    TPriceTimeIdent* PriceTimeA() const { return FPriceTimeA.get(); }
    // Like the setters for side B's identifier and time and for the offset, this one works on an
    // object held by a const pointer, so the argument never replaces the held object itself.
    void SetPriceTimeA(TPriceTimeIdent* value);
    TSelectionIdent* SelectionIdentB() const { return FSelectionIdentB.get(); }
    void SetSelectionIdentB(TSelectionIdent* value);
    TPriceKind3 PriceKindB() const { return FPriceKindB; }
    void SetPriceKindB(TPriceKind3 value) { FPriceKindB = value; }
    TPriceTimeIdent* PriceTimeB() const { return FPriceTimeB.get(); }
    void SetPriceTimeB(TPriceTimeIdent* value);
    TOddsOffset* OddsOffset() const { return FOddsOffset.get(); }
    void SetOddsOffset(TOddsOffset* value);

    bool Check() override;
    QString GetDisplayStr() const override;
    QString GetConditionName() const override;
    QString GetConditionSettingsFrameClass() const override;
    void SetDefaults() override;

    QString GetSelectionName2() const;

private:
    TCmpKind FCmpKind = ckLessThan;
    TPriceKind3 FPriceKindA = pk3Back;
    // The four const pointers are initialised in the order of their declaration, whatever order a
    // constructor lists them in. An initialiser may therefore rely only on members declared above
    // it.
    const std::unique_ptr<TPriceTimeIdent> FPriceTimeA;
    const std::unique_ptr<TSelectionIdent> FSelectionIdentB;
    TPriceKind3 FPriceKindB = pk3Back;
    const std::unique_ptr<TPriceTimeIdent> FPriceTimeB;
    const std::unique_ptr<TOddsOffset> FOddsOffset;
    // Caches the name for FSelectionIdentB, and is mutable so that const display methods can
    // update it.
    mutable TSelectionNameCache FSelectionNameB;
};

// The selection's price of the kind at the identifier's moment: its current
// value now, else the newest sample of the market's history at or before the
// moment, found by halving (0 when the samples do not reach from before the
// moment to after it). Raises ECondException `noHistory` when the selection
// has no history.
double GetPriceAtTime(const TContender& selection, TPriceKind3 kind, const TPriceTimeIdent& time,
    TEventPriceData& history, const QString& noHistory);
// The same from the selection's id, handicap and current price of the kind.
double GetPriceAtTime(qint32 selectionId, double handicap, double currentPrice, TPriceKind3 kind,
    const TPriceTimeIdent& time, TEventPriceData& history, const QString& noHistory);

// The settings frames.
inline constexpr char FixedOddsConditionFrameClass[] = "TFixedOddsConditionFrame";
// Settings frames are referred to by class name in text, which the compiler cannot check against a
// real class. Renaming a frame class means changing its string here too.
inline constexpr char SelectionRelativeOddsConditionFrameClass[] = "TSelectionRelativeOddsConditionFrame";
inline constexpr char SelectionHistoricRelativeOddsConditionFrameClass[]
    = "TSelectionHistoricRelativeOddsConditionFrame";
