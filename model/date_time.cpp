/*
 * Turns calendar fields, millisecond counts and QDateTime into day-count doubles and back.
 * Encoding checks the fields and counts days from the base date; decoding goes through whole
 * milliseconds, so the parts are cut from an integer and not from a rounded double. The Qt
 * conversions are built on these two paths and leave the choice of local time or UTC to the public
 * wrappers. Nothing here keeps state between calls.
 */
#include <model/date_time.h>

#include <model/exception.h>

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <cmath>

namespace {

// 1899-12-30, as a constant so that dates encoded while other files' statics
// are initialised do not see it unset.
constexpr QDate BaseDate = QDate::fromJulianDay(2415019);

} // namespace

bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                       int milliSecond, TDateTime& result)
{
    const QDate date(year, month, day);
    // QDate accepts negative years, so the lower bound needs its own test. On failure the result
    // is left untouched.
    if (year < 1 || year > 9999 || !date.isValid())
        return false;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59
        || milliSecond < 0 || milliSecond > 999)
        return false;
    const double days = static_cast<double>(BaseDate.daysTo(date));
    const double time
        = ((hour * 3600.0 + minute * 60.0 + second) * 1000.0 + milliSecond) / MSecsPerDay;
    // Before the base date the time is subtracted, so that the fraction's size stays the time of
    // day: 1899-12-29 06:00 is day -1 and 0.25, giving -1.25.
    result = days >= 0 ? days + time : days - time;
    return true;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int milliSecond)
{
    TDateTime result = 0;
    if (!TryEncodeDateTime(year, month, day, hour, minute, second, milliSecond, result))
        throw EConvertError(QStringLiteral("Invalid argument to date encode"));
    return result;
}

TDateTime EncodeDate(int year, int month, int day)
{
    return EncodeDateTime(year, month, day, 0, 0, 0, 0);
}

TDateTime EncodeTime(int hour, int minute, int second, int milliSecond)
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59
        || milliSecond < 0 || milliSecond > 999)
        throw EConvertError(QStringLiteral("Invalid argument to time encode"));
    return ((hour * 3600.0 + minute * 60.0 + second) * 1000.0 + milliSecond) / MSecsPerDay;
}

qint64 DateTimeToMSecs(TDateTime value)
{
    // Years 1 to 9999 only: beyond them (or for no number at all) the
    // milliseconds would not fit.
    if (!(value > MinDateTimeValue && value < MaxDateTimeValue))
        throw EConvertError(QStringLiteral("Invalid date value (%1)").arg(value));
    // The fraction is the time of day even for negative values.
    const double days = std::trunc(value);
    // Rounding may yield a full 86400000, which the sum below carries into the next day.
    const auto timeMs = static_cast<qint64>(std::llround(std::fabs(value - days) * MSecsPerDay));
    // -1.25 gives -86400000 + 21600000 = -64800000, a true linear count, unlike the double.
    return static_cast<qint64>(days) * 86400000LL + timeMs;
}

TDateTime MSecsToDateTime(qint64 msecs)
{
    qint64 days = msecs / 86400000LL;
    qint64 timeMs = msecs % 86400000LL;
    // Division truncates toward zero: -64800000 gives day 0 and remainder -64800000, corrected
    // here to day -1 and 21600000, hence -1.25 again.
    if (timeMs < 0) {
        // Before the base date: whole days back, then the time of day.
        days -= 1;
        timeMs += 86400000LL;
    }
    const double time = static_cast<double>(timeMs) / MSecsPerDay;
    return days >= 0 ? static_cast<double>(days) + time : static_cast<double>(days) - time;
}

TDateTimeParts DecodeDateTime(TDateTime value)
{
    qint64 msecs = DateTimeToMSecs(value);
    qint64 days = msecs / 86400000LL;
    qint64 timeMs = msecs % 86400000LL;
    // The same step down to the earlier day as in MSecsToDateTime, needed for the parts below to
    // be non-negative.
    if (timeMs < 0) {
        days -= 1;
        timeMs += 86400000LL;
    }
    const QDate date = BaseDate.addDays(days);
    TDateTimeParts parts;
    parts.Year = date.year();
    parts.Month = date.month();
    parts.Day = date.day();
    parts.Hour = static_cast<int>(timeMs / 3600000);
    parts.Minute = static_cast<int>(timeMs / 60000 % 60);
    parts.Second = static_cast<int>(timeMs / 1000 % 60);
    parts.MilliSecond = static_cast<int>(timeMs % 1000);
    return parts;
}

// Works on the rounded parts, so a value within half a millisecond of midnight counts as the next
// day, and TimeOf then gives 0 for it.
TDateTime DateOf(TDateTime value)
{
    const TDateTimeParts p = DecodeDateTime(value);
    return EncodeDate(p.Year, p.Month, p.Day);
}

// The result is never negative, even for a date before the base: -1.25 gives 0.25.
TDateTime TimeOf(TDateTime value)
{
    const TDateTimeParts p = DecodeDateTime(value);
    return EncodeTime(p.Hour, p.Minute, p.Second, p.MilliSecond);
}

namespace {

QDateTime ToQDateTime(TDateTime value, Qt::TimeSpec timeSpec)
{
    const TDateTimeParts p = DecodeDateTime(value);
    return QDateTime(QDate(p.Year, p.Month, p.Day), QTime(p.Hour, p.Minute, p.Second, p.MilliSecond),
                     timeSpec);
}

// Takes the date and time fields as they stand, so callers convert to the wanted zone first. A
// valid date outside years 1 to 9999 raises EConvertError.
TDateTime FromQDateTime(const QDateTime& value)
{
    if (!value.isValid())
        return 0;
    const QDate d = value.date();
    const QTime t = value.time();
    return EncodeDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec());
}

} // namespace

QDateTime DateTimeToQDateTime(TDateTime value)
{
    return ToQDateTime(value, Qt::LocalTime);
}

TDateTime QDateTimeToDateTime(const QDateTime& value)
{
    return FromQDateTime(value.toLocalTime());
}

QDateTime UTCDateTimeToQDateTime(TDateTime value)
{
    return ToQDateTime(value, Qt::UTC);
}

TDateTime QDateTimeToUTCDateTime(const QDateTime& value)
{
    return FromQDateTime(value.toUTC());
}
