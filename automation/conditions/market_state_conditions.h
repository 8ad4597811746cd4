/*
 * Declares rule conditions that hold a few configured values as Qt properties, measure the live
 * market in Check and describe themselves through GetDisplayStr and GetConditionName. Conditions
 * on a number share one Check in TMarketCountCondition and only supply the measured and the
 * configured count. In several classes the member initialisers differ from what SetDefaults
 * assigns, so a newly constructed condition is not yet one with the default settings.
 */
#pragma once

#include <automation/conditions/condition_base.h>
#include <automation/rule_values.h>

#include <model/duration.h>

#include <memory>

// Conditions on the market header and the race feeds: the market's state,
// whether it is in play, the time since it was last unsuspended in play, the
// numbers of selections, places and non-runners, the race status and the race
// distance.

// "%1": the market status text.
inline constexpr char SCondUnknownMarketState[] = "Unknown market state \"%1\".";
// "%1": the race feed's response code.
inline constexpr char SCondRaceStatusError[] = "Race Status Error: %1";
// Raised by TRaceDistanceCondition for a market that is neither horse nor greyhound racing.
inline constexpr char SCondRaceDistanceUnavailable[] = "A race distance is unavailable for this event type.";
// Raised when neither the header's distance field nor the market name yields a distance.
inline constexpr char SCondNoRaceDistance[] = "Unable to get a race distance for the market";

// An actual start time counts as set from this date on; earlier values are
// what an unset field holds.
TDateTime ActualStartTimeSetFrom();

// Holds when the market's status text maps to the configured state. A status outside OPEN,
// SUSPENDED and CLOSED raises instead of counting as a mismatch.
class TMarketStateCondition : public TMarketCondition {
    Q_OBJECT
    Q_PROPERTY(ConditionTypes::TMarketState MarketState READ MarketState WRITE SetMarketState)
public:
    TMarketStateCondition();

    TMarketState MarketState() const { return FMarketState; }
    void SetMarketState(TMarketState value) { FMarketState = value; }

    bool Check() override;
    QString GetDisplayStr() const override;
    QString GetConditionName() const override;
    QString GetConditionSettingsFrameClass() const override;
    void SetDefaults() override;

private:
    // Check produces only msActive, msSuspended and msClosed, so any other value here would never
    // match.
    TMarketState FMarketState = msActive;
};

// Derives the in-play state from the header's bet delay, not from the status text or the start
// time.
class TMarketInplayCondition : public TMarketCondition {
    Q_OBJECT
    Q_PROPERTY(bool Inplay READ Inplay WRITE SetInplay)
public:
    TMarketInplayCondition();

    bool Inplay() const { return FInplay; }
    void SetInplay(bool value) { FInplay = value; }

    bool Check() override;
    QString GetDisplayStr() const override;
    QString GetConditionName() const override;
    QString GetConditionSettingsFrameClass() const override;
    void SetDefaults() override;

private:
    // True asks for a delay above zero, false for a delay of exactly zero; the two are not plain
    // opposites, since a negative delay meets neither.
    bool FInplay = false;
};

// Applies only while the market is open and in play; in any other state the condition is false,
// even for a "less than" comparison.
class TUnsuspendedTimeCondition : public TMarketCondition {
    Q_OBJECT
    Q_PROPERTY(ConditionTypes::TCmpKind CmpKind READ CmpKind WRITE SetCmpKind)
    Q_PROPERTY(DurationTypes::TDuration TimeDur READ TimeDur WRITE SetTimeDur)
    Q_PROPERTY(int TimeValue READ TimeValue WRITE SetTimeValue)
public:
    TUnsuspendedTimeCondition();

    TCmpKind CmpKind() const { return FCmpKind; }
    void SetCmpKind(TCmpKind value) { FCmpKind = value; }
    TDuration TimeDur() const { return FTimeDur; }
    void SetTimeDur(TDuration value) { FTimeDur = value; }
    int TimeValue() const { return FTimeValue; }
    void SetTimeValue(int value) { FTimeValue = value; }

    bool Check() override;
    QString GetDisplayStr() const override;
    QString GetConditionName() const override;
    QString GetConditionSettingsFrameClass() const override;
    void SetDefaults() override;

private:
    TCmpKind FCmpKind = ckLessThan;
    TDuration FTimeDur = durMilliseconds;
    // Counted in units of FTimeDur: 30 with durSeconds is half a minute. Changing one of the two
    // without the other changes the length of the span.
    int FTimeValue = 0;
};

// A count of the market against a configured one; the three leaves differ
// in what they count and how they show it.
class TMarketCountCondition : public TMarketCondition {
    Q_OBJECT
public:
    // No property is declared for this pair here; each leaf declares CmpKind itself on top of
    // these accessors, and a new leaf has to do the same for the value to be a Qt property.
    TCmpKind CmpKind() const { return FCmpKind; }
    void SetCmpKind(TCmpKind value) { FCmpKind = value; }

    bool Check() override;

protected:
    TMarketCountCondition() = default;
    // The left side of the comparison. Check calls it with a market it has already found, so an
    // override needs no test for a missing one.
    virtual int MeasuredCount(TReadOnlyMarket& market) const = 0;
    // The right side of the comparison, taken from the leaf's own field.
    virtual int ConfiguredCount() const = 0;

    // Protected because the leaves set it in SetDefaults and show it in GetDisplayStr.
    TCmpKind FCmpKind = ckLessThan;
};

// Counts the entries of the market's selection list and not a field of the header.
class TSelectionCountCondition : public TMarketCountCondition {
    Q_OBJECT
    Q_PROPERTY(ConditionTypes::TCmpKind CmpKind READ CmpKind WRITE SetCmpKind)
    Q_PROPERTY(int SelCount READ SelCount WRITE SetSelCount)
public:
    TSelectionCountCondition();

    int SelCount() const { return FSelCount; }
    void SetSelCount(int value) { FSelCount = value; }

    QString GetDisplayStr() const override;
    QString GetConditionName() const override;
    QString GetConditionSettingsFrameClass() const override;
    void SetDefaults() override;

protected:
    int MeasuredCount(TReadOnlyMarket& market) const override;
    int ConfiguredCount() const override { return FSelCount; }

private:
    int FSelCount = 0;
};

// Reads the header's number of winners, which the display text calls the number of places.
class TWinnerCountCondition : public TMarketCountCondition {
    Q_OBJECT
    Q_PROPERTY(ConditionTypes::TCmpKind CmpKind READ CmpKind WRITE SetCmpKind)
    Q_PROPERTY(int WinnerCount READ WinnerCount WRITE SetWinnerCount)
public:
    TWinnerCountCondition();

    int WinnerCount() const { return FWinnerCount; }
    void SetWinnerCount(int value) { FWinnerCount = value; }

    QString GetDisplayStr() const override;
    QString GetConditionName() const override;
    QString GetConditionSettingsFrameClass() const override;
    void SetDefaults() override;

protected:
    int MeasuredCount(TReadOnlyMarket& market) const override;
    int ConfiguredCount() const override { return FWinnerCount; }

private:
    int FWinnerCount = 0;
};

// Compares how many runners were removed from the market. Zero is a meaningful limit here: by
// default the condition holds while nothing has been removed.
class TMarketNonRunnerCountCondition : public TMarketCountCondition {
    Q_OBJECT
    Q_PROPERTY(ConditionTypes::TCmpKind CmpKind READ CmpKind WRITE SetCmpKind)
    Q_PROPERTY(int NonRunnerCount READ NonRunnerCount WRITE SetNonRunnerCount)
public:
    TMarketNonRunnerCountCondition();

    int NonRunnerCount() const { return FNonRunnerCount; }
    void SetNonRunnerCount(int value) { FNonRunnerCount = value; }

    QString GetDisplayStr() const override;
    QString GetConditionName() const override;
    QString GetConditionSettingsFrameClass() const override;
    void SetDefaults() override;

protected:
    int MeasuredCount(TReadOnlyMarket& market) const override;
    int ConfiguredCount() const override { return FNonRunnerCount; }

private:
    int FNonRunnerCount = 0;
};

// Needs a race feed entry for the market's event and start time. Without one the condition is
// false, and a feed error raises.
class TRaceStatusCondition : public TMarketCondition {
    Q_OBJECT
    Q_PROPERTY(ConditionTypes::TRaceStatus RaceStatus READ RaceStatus WRITE SetRaceStatus)
public:
    TRaceStatusCondition();

    TRaceStatus RaceStatus() const { return FRaceStatus; }
    void SetRaceStatus(TRaceStatus value) { FRaceStatus = value; }

    bool Check() override;
    QString GetDisplayStr() const override;
    QString GetConditionName() const override;
    QString GetConditionSettingsFrameClass() const override;
    void SetDefaults() override;

private:
    TRaceStatus FRaceStatus = rsDORMANT;
};

// Compares the race's length with FDistance in metres, so the configured unit does not have to
// match the one the market uses.
class TRaceDistanceCondition : public TMarketCondition {
    Q_OBJECT
    Q_PROPERTY(ConditionTypes::TCmpKind CmpKind READ CmpKind WRITE SetCmpKind)
    // A gadget: streamed through its TStreamable face.
    Q_PROPERTY(TStreamable* Distance READ DistanceObject WRITE SetDistanceObject)
public:
    TRaceDistanceCondition();

    TCmpKind CmpKind() const { return FCmpKind; }
    void SetCmpKind(TCmpKind value) { FCmpKind = value; }
    const TRaceDistance& Distance() const { return FDistance; }
    // Copies into the existing object, so a pointer obtained from DistanceObject stays valid and
    // sees the new distance.
    void SetDistance(const TRaceDistance& value) { FDistance.Assign(value); }
    // Points at the condition's own member, so writing through it changes the condition. The
    // caller must not delete it or keep it longer than the condition lives.
    TStreamable* DistanceObject() const { return const_cast<TRaceDistance*>(&FDistance); }
    // Copies the given distance.
    void SetDistanceObject(TStreamable* value);

    bool Check() override;
    QString GetDisplayStr() const override;
    QString GetConditionName() const override;
    QString GetConditionSettingsFrameClass() const override;
    void SetDefaults() override;

private:
    TCmpKind FCmpKind = ckLessThan;
    TRaceDistance FDistance;
};

// The race id the race feed knows a race by: its GMT start as "hhnn".
QString RaceIdOfStart(TDateTime startTimeGMT);

// The settings frames.
inline constexpr char MarketStateConditionFrameClass[] = "TMarketStateConditionFrame";
// These names are returned through QString::fromLatin1 by GetConditionSettingsFrameClass, so they
// have to stay within Latin-1.
inline constexpr char MarketInplayConditionFrameClass[] = "TMarketInplayConditionFrame";
inline constexpr char UnsuspendedTimeConditionFrameClass[] = "TUnsuspendedTimeConditionFrame";
inline constexpr char SelectionCountConditionFrameClass[] = "TSelectionCountConditionFrame";
inline constexpr char WinnerCountConditionFrameClass[] = "TWinnerCountConditionFrame";
inline constexpr char MarketNonRunnerCountConditionFrameClass[] = "TMarketNonRunnerCountConditionFrame";
inline constexpr char RaceStatusConditionFrameClass[] = "TRaceStatusConditionFrame";
inline constexpr char RaceDistanceConditionFrameClass[] = "TRaceDistanceConditionFrame";
