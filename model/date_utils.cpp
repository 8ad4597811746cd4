#include <model/date_utils.h>

#include <model/exception.h>

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <ctime>
#include <mutex>

namespace {

// The offset of local time from UTC now, in seconds, from the C library when
// Qt knows no zone for the machine.
int LibcOffsetFromUtcNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    errno = 0;
    if (localtime_r(&now, &local) == nullptr) {
        const int error = errno;
        throw Exception(QStringLiteral("The time zone cannot be read: %1")
                            .arg(QString::fromLocal8Bit(std::strerror(error))));
    }
    return static_cast<int>(local.tm_gmtoff);
}

// Splits a value into a Qt date and time without any zone; false when it is
// outside what Qt can hold.
bool ToDateAndTime(TDateTime value, QDate& date, QTime& time)
{
    const TDateTimeParts p = DecodeDateTime(value);
    date = QDate(p.Year, p.Month, p.Day);
    time = QTime(p.Hour, p.Minute, p.Second, p.MilliSecond);
    return date.isValid() && time.isValid();
}

bool FromQDateTime(const QDateTime& value, TDateTime& result)
{
    if (!value.isValid())
        return false;
    const QDate d = value.date();
    const QTime t = value.time();
    return TryEncodeDateTime(
        d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec(), result);
}

} // namespace

namespace {

// Looking the system zone up reads the zone files each time (several
// microseconds), and every date of every exchange answer is converted: keep
// the zone until the TZ variable changes.
QTimeZone SystemTimeZone()
{
    static std::mutex lock;
    static QByteArray cachedTz;
    static bool cached = false;
    static QTimeZone zone;
    const QByteArray tz = qgetenv("TZ");
    std::lock_guard guard(lock);
    if (!cached || tz != cachedTz) {
        zone = QTimeZone::systemTimeZone();
        cachedTz = tz;
        cached = true;
    }
    return zone;
}

} // namespace

double GetUTCBias()
{
    const QTimeZone zone = SystemTimeZone();
    const int offsetSecs = zone.isValid() ? zone.offsetFromUtc(QDateTime::currentDateTimeUtc())
                                          : LibcOffsetFromUtcNow();
    return -offsetSecs / SecsPerDay;
}

TDateTime UTCToLocalTime(TDateTime utc)
{
    // The first day of year 1 means "no date" and must stay that: zones
    // know local mean times for it (Europe/Berlin 00:53:28), which would turn
    // it into a date.
    if (utc == EncodeDate(1, 1, 1))
        return utc;
    // A market's start time is converted on every price refresh: the thread
    // keeps its last conversion by the zone, with the zone setting it was
    // made in.
    thread_local bool remembered = false;
    thread_local TDateTime rememberedUtc = 0;
    thread_local TDateTime rememberedLocal = 0;
    thread_local std::string rememberedTz;
    thread_local bool rememberedTzSet = false;
    const char* tz = std::getenv("TZ");
    if (remembered && rememberedUtc == utc && rememberedTzSet == (tz != nullptr)
        && (tz == nullptr || rememberedTz == tz))
        return rememberedLocal;
    const QTimeZone zone = SystemTimeZone();
    QDate date;
    QTime time;
    if (zone.isValid() && ToDateAndTime(utc, date, time)) {
        TDateTime result = 0;
        if (FromQDateTime(QDateTime(date, time, Qt::UTC).toTimeZone(zone), result)) {
            remembered = true;
            rememberedUtc = utc;
            rememberedLocal = result;
            rememberedTzSet = tz != nullptr;
            rememberedTz = tz != nullptr ? tz : "";
            return result;
        }
    }
    return utc - GetUTCBias();
}

TDateTime LocalTimeToUTC(TDateTime local)
{
    const QTimeZone zone = SystemTimeZone();
    QDate date;
    QTime time;
    if (zone.isValid() && ToDateAndTime(local, date, time)) {
        TDateTime result = 0;
        if (FromQDateTime(QDateTime(date, time, zone).toUTC(), result))
            return result;
    }
    return local + GetUTCBias();
}

int CompareInts(int a, int b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

int CompareDateTimes(TDateTime a, TDateTime b)
{
    const TDateTimeParts x = DecodeDateTime(a);
    const TDateTimeParts y = DecodeDateTime(b);
    const int pairs[][2] = {
        {x.Year, y.Year},
        {x.Month, y.Month},
        {x.Day, y.Day},
        {x.Hour, y.Hour},
        {x.Minute, y.Minute},
        {x.Second, y.Second},
        {x.MilliSecond, y.MilliSecond},
    };
    for (const auto& pair : pairs) {
        if (const int c = CompareInts(pair[0], pair[1]); c != 0)
            return c;
    }
    return 0;
}

TEnglishSettings::TEnglishSettings()
    : FFormatSettings(DefaultFormatSettings())
{
    static const char* const shortMonths[]
        = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static const char* const longMonths[] = {"January", "February", "March", "April", "May", "June",
        "July", "August", "September", "October", "November", "December"};
    static const char* const shortDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const longDays[]
        = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    for (size_t i = 0; i < 12; ++i) {
        FFormatSettings.ShortMonthNames[i] = QLatin1String(shortMonths[i]);
        FFormatSettings.LongMonthNames[i] = QLatin1String(longMonths[i]);
    }
    for (size_t i = 0; i < 7; ++i) {
        FFormatSettings.ShortDayNames[i] = QLatin1String(shortDays[i]);
        FFormatSettings.LongDayNames[i] = QLatin1String(longDays[i]);
    }
}

const TEnglishSettings& GetEnglishSettings()
{
    static const TEnglishSettings settings;
    return settings;
}
