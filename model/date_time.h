#pragma once

#include <QtGlobal>

class QDateTime;

// A point in time as days since 1899-12-30 00:00 local time, the fraction being
// the time of day; 0 means "no date". Negative values count days backwards
// with the fraction still meaning the time of day.
using TDateTime = double;

constexpr double MSecsPerDay = 86400000.0;
constexpr double SecsPerDay = 86400.0;
constexpr double OneMillisecond = 1.0 / MSecsPerDay;
constexpr double OneSecond = 1.0 / SecsPerDay;
constexpr double OneMinute = 1.0 / 1440.0;
constexpr double OneHour = 1.0 / 24.0;

struct TDateTimeParts {
    int Year = 1899;
    int Month = 12;
    int Day = 30;
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
    int MilliSecond = 0;
    bool operator==(const TDateTimeParts&) const = default;
};

// Raise EConvertError for an invalid date or time.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int milliSecond);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int milliSecond);
bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                       int milliSecond, TDateTime& result);
TDateTimeParts DecodeDateTime(TDateTime value);

// Whole days and the time of day.
TDateTime DateOf(TDateTime value);
TDateTime TimeOf(TDateTime value);

// The open bounds of the values that are dates: the day before 0001-01-01
// and the day after 9999-12-31.
constexpr double MinDateTimeValue = -693594.0;
constexpr double MaxDateTimeValue = 2958466.0;

// Milliseconds since 1899-12-30 as the exchange of dates with Qt needs them,
// rounded to the millisecond. Raises EConvertError for a value that is no
// date of the years 1 to 9999 (a NaN, an infinity, a huge number); so do all
// functions below that take a date value apart.
qint64 DateTimeToMSecs(TDateTime value);
TDateTime MSecsToDateTime(qint64 msecs);

// Conversions to and from Qt. The result of DateTimeToQDateTime is in local
// time; QDateTimeToDateTime converts any QDateTime to local time first.
QDateTime DateTimeToQDateTime(TDateTime value);
TDateTime QDateTimeToDateTime(const QDateTime& value);
// The same for values that stand for UTC.
QDateTime UTCDateTimeToQDateTime(TDateTime value);
TDateTime QDateTimeToUTCDateTime(const QDateTime& value);
