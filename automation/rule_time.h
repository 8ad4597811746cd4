#pragma once

#include <automation/rule_types.h>

#include <model/date_time.h>
#include <model/duration.h>
#include <model/persistent.h>

class TReadOnlyMarket;

// One start or end bound of a rule's time window. Only the values that its
// Kind uses are stored.
class TRuleTime : public TPersistentObject {
    Q_OBJECT
    Q_PROPERTY(RuleTypes::TTimeKind Kind READ Kind WRITE SetKind)
    Q_PROPERTY(double FixedTime READ FixedTime WRITE SetFixedTime)
    Q_PROPERTY(double DailyAt READ DailyAt WRITE SetDailyAt)
    Q_PROPERTY(RuleTypes::TTimeRelation EventStartRelation READ EventStartRelation WRITE SetEventStartRelation)
    Q_PROPERTY(int EventStartRelationValue READ EventStartRelationValue WRITE SetEventStartRelationValue)
    Q_PROPERTY(DurationTypes::TDuration EventStartRelationDuration READ EventStartRelationDuration WRITE SetEventStartRelationDuration)
    Q_PROPERTY(int InplayRelationValue READ InplayRelationValue WRITE SetInplayRelationValue)
    Q_PROPERTY(DurationTypes::TDuration InplayRelationDuration READ InplayRelationDuration WRITE SetInplayRelationDuration)
public:
    // FixedTime and DailyAt now, before the event start, everything else 0.
    TRuleTime();
    // The same with FixedTime and DailyAt at `now` (the clock is slow to ask).
    explicit TRuleTime(TDateTime now);

    TTimeKind Kind() const { return FKind; }
    void SetKind(TTimeKind value) { FKind = value; }
    TDateTime FixedTime() const { return FFixedTime; }
    void SetFixedTime(TDateTime value) { FFixedTime = value; }
    // Only the time of day counts.
    TDateTime DailyAt() const { return FDailyAt; }
    void SetDailyAt(TDateTime value) { FDailyAt = value; }
    TTimeRelation EventStartRelation() const { return FEventStartRelation; }
    void SetEventStartRelation(TTimeRelation value) { FEventStartRelation = value; }
    int EventStartRelationValue() const { return FEventStartRelationValue; }
    void SetEventStartRelationValue(int value) { FEventStartRelationValue = value; }
    TDuration EventStartRelationDuration() const { return FEventStartRelationDuration; }
    void SetEventStartRelationDuration(TDuration value) { FEventStartRelationDuration = value; }
    int InplayRelationValue() const { return FInplayRelationValue; }
    void SetInplayRelationValue(int value) { FInplayRelationValue = value; }
    TDuration InplayRelationDuration() const { return FInplayRelationDuration; }
    void SetInplayRelationDuration(TDuration value) { FInplayRelationDuration = value; }

    // Copies all eight values from another bound.
    void Assign(const TStreamable& source) override;
    bool IsPropertyStored(const TPropertyInfo& property) const override;

    // "dd.mm.yy hh:nn" (fixed), "hh:nn:ss" (daily), "5 min(s) before event
    // start", "30 sec(s) after In-play".
    QString GetDescr() const;

    // Whether this bound holds at `moment` on `market` (null for none): a
    // start bound when the moment is at or after the bound's moment, an end
    // bound when it is before. Moments compare to the millisecond.
    bool Holds(TDateTime moment, TReadOnlyMarket* market, bool isStart) const;

private:
    TTimeKind FKind = tkFixed;
    TDateTime FFixedTime = 0;
    TDateTime FDailyAt = 0;
    TTimeRelation FEventStartRelation = tpBefore;
    int FEventStartRelationValue = 0;
    TDuration FEventStartRelationDuration = durMilliseconds;
    int FInplayRelationValue = 0;
    TDuration FInplayRelationDuration = durMilliseconds;
};
