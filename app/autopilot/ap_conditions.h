/*
 * Declares the tests an autopilot entity can hold, each a TCustomAPCondition with streamed
 * properties and a Check against TAPMarketData. Conditions split into two branches, market-level
 * and selection-level, and the branch a class derives from decides how the registry in
 * autopilot_data.cpp sorts it. A selection-level condition carries a TAPSelectionIdent, which
 * picks the runner to test. The numeric conditions pair a TAPCmpKind with a limit, while the text
 * ones share their lines and flags through a common base. RegisterAPConditions must run before
 * conditions can be listed, cloned or accepted from a file.
 */
#pragma once

#include <app/autopilot/autopilot_data.h>
#include <automation/rule_values.h>
#include <model/exception.h>

#include <QStringList>

// The seven autopilot conditions and what they share: comparisons, price
// kinds and the identifier that picks one runner.

namespace APConditionTypes {
// Gives the namespace a meta-object, which Q_ENUM_NS needs to make the enumerator names available
// through QMetaEnum. The Q_PROPERTY lines below spell these types with the namespace because moc
// works on the written type name, whereas ordinary code uses the short names from the using
// declarations.
Q_NAMESPACE
enum TAPCmpKind { ackLessThan, ackLessThanOrEqual, ackEqual, ackGreaterThanOrEqual, ackGreaterThan };
Q_ENUM_NS(TAPCmpKind)
enum TAPPriceKind { apkBackPrice, apkLayPrice, apkLTP, apkNearSP, apkFarSP, apkActualSP };
Q_ENUM_NS(TAPPriceKind)
enum TAPSelectionIdentKind {
    // The order as the rows stand; the kinds after it rank the runners by a figure, so the same
    // Index can pick another runner as the market moves.
    asikByRow,
    asikByPosBackOdds,
    asikByPosLayOdds,
    asikByPosLTP,
    asikByPosVol,
    asikByPosNearSP,
    asikByPosFarSP,
    asikByPosActualSP
};
Q_ENUM_NS(TAPSelectionIdentKind)
} // namespace APConditionTypes

using APConditionTypes::TAPCmpKind;
using APConditionTypes::TAPPriceKind;
using APConditionTypes::TAPSelectionIdentKind;
using enum APConditionTypes::TAPCmpKind;
using enum APConditionTypes::TAPPriceKind;
using enum APConditionTypes::TAPSelectionIdentKind;

inline constexpr char STextToFindNotSpecified[] = "The text to find is not specified.";
// Has one %1 place, which the code that raises the message must fill.
inline constexpr char SAPUnableToFindSelection[] = "%1: Unable to find selection.";
inline constexpr char SSelectionDataUnavailable[] = "Selection data is unavailable.";
inline constexpr char SRaceDistanceUnavailable[] = "A race distance is unavailable for this event type.";
inline constexpr char SNoRaceDistanceForMarket[] = "Unable to get a race distance for the market";

class EAPException : public ExceptionOf<EAPException> {
public:
    using ExceptionOf::ExceptionOf;
};
class EAPCondException : public ExceptionOf<EAPCondException, EAPException> {
public:
    using ExceptionOf::ExceptionOf;
};

// "<", "<=", "=", "=>", ">".
QString APCmpKindText(TAPCmpKind kind);
// "Back Price" ... "Actual SP", translated.
QString APPriceKindName(TAPPriceKind kind);
// "BF_ROW" ... "ASP".
QString APSelectionIdentKindCode(TAPSelectionIdentKind kind);
// The market's value on the left, compared within 0.001.
bool CompareAP(TAPCmpKind kind, double value, double param);
// The runner's price of the kind; 0 when it has none.
double APSelectionPrice(const TContender& runner, TAPPriceKind kind);

// Which runner a selection-level condition tests.
class TAPSelectionIdent : public TStreamable {
    Q_GADGET
    STREAMABLE_GADGET
    Q_PROPERTY(APConditionTypes::TAPSelectionIdentKind IdentKind READ IdentKind WRITE SetIdentKind)
    Q_PROPERTY(int Index READ Index WRITE SetIndex)
    Q_PROPERTY(bool SortDesc READ SortDesc WRITE SetSortDesc)
    Q_CLASSINFO("default:SortDesc", "False")
public:
    TAPSelectionIdent() = default;

    // The accessors do no range checks, so an Index below 1 or beyond the number of runners can be
    // stored; GetSelection answers such a case with null, and its callers have to expect that.
    TAPSelectionIdentKind IdentKind() const { return FIdentKind; }
    void SetIdentKind(TAPSelectionIdentKind value) { FIdentKind = value; }
    int Index() const { return FIndex; }
    void SetIndex(int value) { FIndex = value; }
    bool SortDesc() const { return FSortDesc; }
    void SetSortDesc(bool value) { FSortDesc = value; }

    using TStreamable::Assign;
    // The using line above is needed because this override would otherwise hide the other Assign
    // overloads of TStreamable. The same pair recurs in the condition classes below.
    void Assign(const TStreamable& source) override;

    // The runner at Index (from 1) in the order of IdentKind; null when none.
    TAPSelection* GetSelection(const std::vector<std::unique_ptr<TAPSelection>>& selections) const;

private:
    TAPSelectionIdentKind FIdentKind = asikByRow;
    // Counts from 1, not 0: with asikByRow the start value picks the first row.
    int FIndex = 1;
    bool FSortDesc = false;
};

// Base of the conditions on the market as a whole. IsSelectionAPConditionClass tells the two
// branches apart through the meta-object, so a new condition must derive from this class or from
// TSelectionAPCondition and carry Q_OBJECT; a class in neither branch makes that function throw.
class TMarketAPCondition : public TCustomAPCondition {
    Q_OBJECT
public:
    TMarketAPCondition() = default;
};

// Base of the conditions that test one runner. The identifier is a member held by value and
// streamed as a nested object, so a file can store it inside the condition's own block.
class TSelectionAPCondition : public TCustomAPCondition {
    Q_OBJECT
    Q_PROPERTY(TStreamable* APSelectionIdent READ APSelectionIdentObject WRITE SetAPSelectionIdentObject)
public:
    TSelectionAPCondition() = default;

    const TAPSelectionIdent& APSelectionIdent() const { return FAPSelectionIdent; }
    TAPSelectionIdent& APSelectionIdent() { return FAPSelectionIdent; }
    // Copies into the held identifier rather than replacing it, so pointers and references to it
    // stay valid.
    void SetAPSelectionIdent(const TAPSelectionIdent& value) { FAPSelectionIdent.Assign(value); }
    // Picking a runner needs the list of selections, hence true for the whole branch.
    bool SelectionDataRequired() const override { return true; }
    // "B_ODDS:1,ASC".
    QString GetSelectionIdentStr() const;

    using TStreamable::Assign;
    void Assign(const TStreamable& source) override;

private:
    // The property system wants a non-const TStreamable pointer from a const getter, hence the
    // cast. The pointer leads to the member itself: the condition keeps ownership, the receiver
    // must not delete it, and writing through it changes the condition.
    TStreamable* APSelectionIdentObject() const { return const_cast<TAPSelectionIdent*>(&FAPSelectionIdent); }
    void SetAPSelectionIdentObject(TStreamable* value);

    TAPSelectionIdent FAPSelectionIdent;
};

// The text conditions: one of the lines occurs in a name (or none does).
class TTextAPConditionBase : public TMarketAPCondition {
    Q_OBJECT
public:
    const QStringList& Lines() const { return FLines; }
    void SetLines(const QStringList& value) { FLines = value; }
    bool CaseSensitive() const { return FCaseSensitive; }
    void SetCaseSensitive(bool value) { FCaseSensitive = value; }
    bool Exclude() const { return FExclude; }
    void SetExclude(bool value) { FExclude = value; }

protected:
    bool CheckText(const QString& name) const;
    // "'a', 'b', ..." as the display strings show the lines.
    QString LinesText() const;
    // Takes the base type, so either text condition can hand over its source for the part they
    // share.
    void AssignText(const TTextAPConditionBase& source);

    QStringList FLines;
    bool FCaseSensitive = false;
    // False looks for a name that contains one of the lines; true turns the answer round. With the
    // line "Place", a market named "To Be Placed" matches when false and is ruled out when true.
    bool FExclude = false;
};

// Text and Lines are two forms of the same setting. An older file fills FText through SetText, and
// Loaded then carries it over to the lines, so code that builds a condition by hand should set
// Lines.
class TMarketNameTextAPCondition : public TTextAPConditionBase {
    Q_OBJECT
    // Older files held one search text here: read, never written.
    Q_PROPERTY(QString Text READ Text WRITE SetText STORED false)
    Q_PROPERTY(QStringList Lines READ Lines WRITE SetLines)
    Q_PROPERTY(bool CaseSensitive READ CaseSensitive WRITE SetCaseSensitive)
    Q_PROPERTY(bool Exclude READ Exclude WRITE SetExclude)
    Q_CLASSINFO("default:Exclude", "False")
public:
    TMarketNameTextAPCondition() = default;

    const QString& Text() const { return FText; }
    void SetText(const QString& value) { FText = value; }

    bool Check(TAPMarketData* data) override;
    QString GetDisplayStr() const override;
    QString GetConditionName() const override;
    QString GetAPConditionFrameClass() const override;
    using TStreamable::Assign;
    void Assign(const TStreamable& source) override;
    // Moves an older Text into Lines.
    void Loaded() override;

private:
    QString FText;
};

// The base declares no properties, so the streamed ones are listed here again; a setting added to
// the base reaches the files only when each subclass lists it too. There is no older Text form
// here.
class TCompNameTextAPCondition : public TTextAPConditionBase {
    Q_OBJECT
    Q_PROPERTY(QStringList Lines READ Lines WRITE SetLines)
    Q_PROPERTY(bool CaseSensitive READ CaseSensitive WRITE SetCaseSensitive)
    Q_PROPERTY(bool Exclude READ Exclude WRITE SetExclude)
    Q_CLASSINFO("default:Exclude", "False")
public:
    TCompNameTextAPCondition() = default;

    bool Check(TAPMarketData* data) override;
    QString GetDisplayStr() const override;
    QString GetConditionName() const override;
    QString GetAPConditionFrameClass() const override;
    using TStreamable::Assign;
    void Assign(const TStreamable& source) override;
};

// Compares one price of the chosen runner with a fixed number. A new condition reads as back price
// => 5.0. APSelectionPrice gives 0 for a runner without a price of the kind, which matters for the
// "less than" comparisons, where 0 lies below a positive limit.
class TSelectionFixedOddsAPCondition : public TSelectionAPCondition {
    Q_OBJECT
    Q_PROPERTY(APConditionTypes::TAPPriceKind APPriceKind READ APPriceKind WRITE SetAPPriceKind)
    Q_PROPERTY(APConditionTypes::TAPCmpKind APCmpKind READ APCmpKind WRITE SetAPCmpKind)
    Q_PROPERTY(double PriceValue READ PriceValue WRITE SetPriceValue)
    // A 0 is written too, or it would read back as the start value.
    Q_CLASSINFO("StreamStartValues", "true")
public:
    TSelectionFixedOddsAPCondition() = default;

    TAPPriceKind APPriceKind() const { return FAPPriceKind; }
    void SetAPPriceKind(TAPPriceKind value) { FAPPriceKind = value; }
    TAPCmpKind APCmpKind() const { return FAPCmpKind; }
    void SetAPCmpKind(TAPCmpKind value) { FAPCmpKind = value; }
    double PriceValue() const { return FPriceValue; }
    void SetPriceValue(double value) { FPriceValue = value; }

    bool Check(TAPMarketData* data) override;
    QString GetDisplayStr() const override;
    QString GetConditionName() const override;
    QString GetAPConditionFrameClass() const override;
    using TStreamable::Assign;
    void Assign(const TStreamable& source) override;

private:
    TAPPriceKind FAPPriceKind = apkBackPrice;
    TAPCmpKind FAPCmpKind = ackGreaterThanOrEqual;
    // The start value that a file lacking PriceValue leaves in place: an omitted 0 would come back
    // as 5.0.
    double FPriceValue = 5.0;
};

// Compares a count of runners with SelCount; a new condition reads as "<= 10".
class TMarketNumberOfSelectionsAPCondition : public TMarketAPCondition {
    Q_OBJECT
    Q_PROPERTY(APConditionTypes::TAPCmpKind APCmpKind READ APCmpKind WRITE SetAPCmpKind)
    Q_PROPERTY(int SelCount READ SelCount WRITE SetSelCount)
public:
    TMarketNumberOfSelectionsAPCondition() = default;

    TAPCmpKind APCmpKind() const { return FAPCmpKind; }
    void SetAPCmpKind(TAPCmpKind value) { FAPCmpKind = value; }
    int SelCount() const { return FSelCount; }
    void SetSelCount(int value) { FSelCount = value; }

    // Needed although this is a market-level condition: the override in TSelectionAPCondition is
    // not inherited on this branch, and the runners have to be loaded before they can be counted.
    bool SelectionDataRequired() const override { return true; }
    bool Check(TAPMarketData* data) override;
    QString GetDisplayStr() const override;
    QString GetConditionName() const override;
    QString GetAPConditionFrameClass() const override;
    using TStreamable::Assign;
    void Assign(const TStreamable& source) override;

private:
    TAPCmpKind FAPCmpKind = ackLessThanOrEqual;
    int FSelCount = 10;
};

// Compares the market's start with a stored time. The member is a TDateTime, but the property is
// streamed as a plain double. The constructor is written out rather than defaulted, so the value a
// new condition starts with is settled there and not by the initialiser of FTime.
class TMarketStartTimeAPCondition : public TMarketAPCondition {
    Q_OBJECT
    Q_PROPERTY(APConditionTypes::TAPCmpKind APCmpKind READ APCmpKind WRITE SetAPCmpKind)
    Q_PROPERTY(double Time READ Time WRITE SetTime)
    Q_CLASSINFO("StreamStartValues", "true")
public:
    TMarketStartTimeAPCondition();

    TAPCmpKind APCmpKind() const { return FAPCmpKind; }
    void SetAPCmpKind(TAPCmpKind value) { FAPCmpKind = value; }
    TDateTime Time() const { return FTime; }
    void SetTime(TDateTime value) { FTime = value; }

    bool Check(TAPMarketData* data) override;
    QString GetDisplayStr() const override;
    QString GetConditionName() const override;
    QString GetAPConditionFrameClass() const override;
    using TStreamable::Assign;
    void Assign(const TStreamable& source) override;

private:
    TAPCmpKind FAPCmpKind = ackGreaterThanOrEqual;
    TDateTime FTime = 0;
};

// Compares the market's volume with a limit. MigrateAutopilotData also builds this condition from
// the minimum matched amount of the older format, using "=>". Start values are streamed here as
// well, since a Volume of 0 left out of the file would read back as 1000.
class TMarketVolumeAPCondition : public TMarketAPCondition {
    Q_OBJECT
    Q_PROPERTY(APConditionTypes::TAPCmpKind APCmpKind READ APCmpKind WRITE SetAPCmpKind)
    Q_PROPERTY(double Volume READ Volume WRITE SetVolume)
    Q_CLASSINFO("StreamStartValues", "true")
public:
    TMarketVolumeAPCondition() = default;

    TAPCmpKind APCmpKind() const { return FAPCmpKind; }
    void SetAPCmpKind(TAPCmpKind value) { FAPCmpKind = value; }
    double Volume() const { return FVolume; }
    void SetVolume(double value) { FVolume = value; }

    bool Check(TAPMarketData* data) override;
    QString GetDisplayStr() const override;
    QString GetConditionName() const override;
    QString GetAPConditionFrameClass() const override;
    using TStreamable::Assign;
    void Assign(const TStreamable& source) override;

private:
    TAPCmpKind FAPCmpKind = ackGreaterThanOrEqual;
    double FVolume = 1000;
};

// Compares the race distance with a limit held as a TRaceDistance, which is streamed as a nested
// object in the way the selection identifier is.
class TMarketRaceDistanceAPCondition : public TMarketAPCondition {
    Q_OBJECT
    Q_PROPERTY(APConditionTypes::TAPCmpKind APCmpKind READ APCmpKind WRITE SetAPCmpKind)
    Q_PROPERTY(TStreamable* Distance READ DistanceObject WRITE SetDistanceObject)
public:
    TMarketRaceDistanceAPCondition();

    TAPCmpKind APCmpKind() const { return FAPCmpKind; }
    void SetAPCmpKind(TAPCmpKind value) { FAPCmpKind = value; }
    const TRaceDistance& Distance() const { return FDistance; }
    // Assigns into the member, so the pointer from DistanceObject keeps pointing to the current
    // distance.
    void SetDistance(const TRaceDistance& value) { FDistance.Assign(value); }

    bool Check(TAPMarketData* data) override;
    QString GetDisplayStr() const override;
    QString GetConditionName() const override;
    QString GetAPConditionFrameClass() const override;
    using TStreamable::Assign;
    void Assign(const TStreamable& source) override;

private:
    // The same cast as in APSelectionIdentObject, with the same rule: the condition owns what the
    // pointer leads to.
    TStreamable* DistanceObject() const { return const_cast<TRaceDistance*>(&FDistance); }
    void SetDistanceObject(TStreamable* value);

    TAPCmpKind FAPCmpKind = ackGreaterThanOrEqual;
    TRaceDistance FDistance;
};

// Registers the seven classes, in the order the menus list them (once).
void RegisterAPConditions();
