#pragma once

#include <model/app_options.h>
#include <model/contender.h>
#include <model/date_time.h>
#include <model/persistent.h>

#include <QString>
#include <QtGlobal>

#include <array>

// Small values that rules, their time windows and a few windows share:
// amounts of time in a unit, race distances, the expected length of a horse
// race, a soccer match clock and a runner's share of the traded volume.

// ---- Durations ----------------------------------------------------------------
// TDuration itself lives with the options (durMilliseconds ... durWeeks), which
// store one. Strategy files write its values by these names.
inline constexpr std::array<const char*, 6> DurationIdents = {
    "durMilliseconds", "durSeconds", "durMinutes", "durHours", "durDays", "durWeeks"};

// "msec(s)", "sec(s)", "min(s)", "hour(s)", "day(s)", "week(s)" through the
// translation routine, read once; "" outside the six units.
QString DurationUnitName(TDuration duration);

// `amount` units as a date-time span (in days). A unit outside the six is a
// programming error: it asserts, and gives 0 where assertions are off.
TDateTime DurationToDateTime(double amount, TDuration duration);

// ---- Race distances -------------------------------------------------------------

namespace RaceDistanceTypes {
Q_NAMESPACE
enum TMeasureUnit : quint8 { muMile, muMeter };
Q_ENUM_NS(TMeasureUnit)
} // namespace RaceDistanceTypes

using RaceDistanceTypes::TMeasureUnit;
using enum RaceDistanceTypes::TMeasureUnit;

// A race distance as a rule stores it: whole miles with furlongs, or metres.
// A persistent value: conditions hold one as an object-valued property.
class TRaceDistance : public TStreamable {
    Q_GADGET
    STREAMABLE_GADGET
    Q_PROPERTY(RaceDistanceTypes::TMeasureUnit MeasureUnit READ MeasureUnit WRITE SetMeasureUnit)
    Q_PROPERTY(int Value READ Value WRITE SetValue)
    // Stored for miles only.
    Q_PROPERTY(int Furlongs READ Furlongs WRITE SetFurlongs)
public:
    TRaceDistance() = default;

    TMeasureUnit MeasureUnit() const { return FMeasureUnit; }
    void SetMeasureUnit(TMeasureUnit value) { FMeasureUnit = value; }
    // Metres (muMeter) or whole miles (muMile).
    int Value() const { return FValue; }
    void SetValue(int value) { FValue = value; }
    // Added to the miles; meaningless for metres.
    int Furlongs() const { return FFurlongs; }
    void SetFurlongs(int value) { FFurlongs = value; }

    // Copies all three values from another distance.
    void Assign(const TStreamable& source) override;
    bool IsPropertyStored(const TPropertyInfo& property) const override;
    bool operator==(const TRaceDistance& other) const;

    int GetDistanceInMeters() const;
    // "1200m"; "2m4f", "1m", "7f", and "0f" for no distance at all.
    QString GetDistanceStr() const;

private:
    TMeasureUnit FMeasureUnit = muMile;
    int FValue = 0;
    int FFurlongs = 0;
};

// ---- Expected race times ------------------------------------------------------

// The option "HRaceTime" + "<miles>m" (miles above 0) + "<furlongs>f"
// (furlongs above 0) in seconds; 0 when no option has that name.
int GetRaceTimeOption(int miles, int furlongs);
// The seconds a race of `meters` is expected to take, between the two nearest
// furlongs of the options' table (5 furlongs to 4 miles) with every division
// truncated; shorter races in proportion to 5 furlongs, longer ones 0.
int GetExpectedRaceTime(int meters);

// ---- Match clock and volume ---------------------------------------------------

// A soccer match clock as the score feed writes it: "45'+2" gives 45 and 2,
// "90+3'" 90 and 3, "45'" 45 and 0, "12'34" 12 and 34. False for anything
// else (a blank inside, letters, no minute, a number too large for 32 bits).
bool ParseMatchMinute(const QString& text, int& minute, int& addedMinutes);

// The runner's total matched as a percentage of the sum over `selections`;
// 0 when nothing was matched.
double GetVolumeShare(const TContender& selection, const TContenderList& selections);
