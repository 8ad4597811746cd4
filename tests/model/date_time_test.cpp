/*
 * Checks dates held as doubles, whole days from 30 December 1899 plus a fraction for the time of
 * day, and the clocks that hand them out. The date tests encode fields, decode them again and pass
 * the values through Qt. The clock tests either install a manual clock through a scope object, so
 * that Clock() returns it until the scope ends, or read a system clock between two Qt readings
 * under a temporary time zone. Tolerances stand where subtraction or separate readings make exact
 * equality too strict.
 */
#include <model/clock.h>
#include <model/date_time.h>
#include <model/exception.h>

#include "time_zone_fixture.h"

#include <gtest/gtest.h>

#include <limits>

#include <QDateTime>
#include <QTimeZone>

namespace {

// Encoded during static initialisation, before the library's own statics may
// have been set up.
const TDateTime EarlyDate = EncodeDate(2024, 1, 2);

} // namespace

TEST(DateTime, EncodesDuringStaticInitialisation)
{
    EXPECT_DOUBLE_EQ(EarlyDate, 45293);
}

TEST(DateTime, EncodesDaysSince1899)
{
    EXPECT_DOUBLE_EQ(EncodeDate(1899, 12, 30), 0.0);
    EXPECT_DOUBLE_EQ(EncodeDate(1900, 1, 1), 2.0);
    // Before day zero the time fraction is subtracted from the day: 29 December is -1 and 06:00 is
    // a quarter, which gives -1.25 and not -0.75.
    EXPECT_DOUBLE_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), -1.25);
    EXPECT_NEAR(EncodeDateTime(2024, 1, 2, 12, 0, 0, 0), 45293.5, 1e-9);
    EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
    EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
}

TEST(DateTime, DecodeRoundTripsToTheMillisecond)
{
    // The rows cover a plain date, a negative value with a time, the last millisecond of a leap
    // day and the first millisecond after zero.
    const TDateTimeParts parts[] = {
        {2024, 1, 2, 3, 4, 5, 678}, {1899, 12, 29, 6, 0, 0, 0}, {2000, 2, 29, 23, 59, 59, 999},
        {1899, 12, 30, 0, 0, 0, 1},
    };
    for (const auto& p : parts) {
        const TDateTime value
            = EncodeDateTime(p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second, p.MilliSecond);
        EXPECT_EQ(DecodeDateTime(value), p) << value;
        EXPECT_DOUBLE_EQ(MSecsToDateTime(DateTimeToMSecs(value)), value);
    }
}

TEST(DateTime, ValuesOutsideTheYearsOneToNineThousandAreNoDates)
{
    // The last value is noon on 1 January of the year 10000, half a day past the end of the range.
    const double refused[] = {std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              1e300,
                              -1e300,
                              MaxDateTimeValue,
                              MinDateTimeValue,
                              EncodeDate(9999, 12, 31) + 1.5};
    for (double value : refused) {
        EXPECT_THROW(DateTimeToMSecs(value), EConvertError) << value;
        EXPECT_THROW(DecodeDateTime(value), EConvertError) << value;
    }
    // The first and the last millisecond of the range are dates.
    const TDateTimeParts first{1, 1, 1, 0, 0, 0, 0};
    EXPECT_EQ(DecodeDateTime(EncodeDate(1, 1, 1)), first);
    const TDateTimeParts last{9999, 12, 31, 23, 59, 59, 999};
    EXPECT_EQ(DecodeDateTime(EncodeDateTime(9999, 12, 31, 23, 59, 59, 999)), last);
    // A time on a negative day makes the value smaller, so this moment lies numerically below
    // EncodeDate(1, 1, 1). A plain lower limit at that midnight would refuse it.
    EXPECT_EQ(DecodeDateTime(EncodeDateTime(1, 1, 1, 23, 59, 59, 999)).Hour, 23);
}

TEST(DateTime, QtConversions)
{
    const TDateTime value = EncodeDateTime(2024, 3, 5, 14, 30, 0, 250);
    const QDateTime local = DateTimeToQDateTime(value);
    EXPECT_EQ(local.date(), QDate(2024, 3, 5));
    EXPECT_EQ(local.time(), QTime(14, 30, 0, 250));
    EXPECT_DOUBLE_EQ(QDateTimeToDateTime(local), value);
    const QDateTime utc = UTCDateTimeToQDateTime(value);
    EXPECT_EQ(utc.timeSpec(), Qt::UTC);
    EXPECT_DOUBLE_EQ(QDateTimeToUTCDateTime(utc), value);
    // An invalid QDateTime becomes 0.0 and does not throw.
    EXPECT_EQ(QDateTimeToDateTime(QDateTime()), 0.0);
    EXPECT_EQ(DateOf(value), EncodeDate(2024, 3, 5));
    EXPECT_NEAR(TimeOf(value), EncodeTime(14, 30, 0, 250), 1e-12);
}

TEST(Clock, ManualClockMovesOnlyWhenTold)
{
    // The second argument puts local time one hour ahead of UTC, which is why UtcNow() is 1/24 of
    // a day behind Now().
    TManualClock manual(EncodeDate(2024, 1, 1), 1.0);
    TScopedClock scope(manual);
    EXPECT_EQ(&Clock(), &manual);
    const TDateTime start = Clock().Now();
    EXPECT_NEAR(Clock().UtcNow(), start - 1.0 / 24, 1e-12);
    // Sleeping moves the manual clock itself: the 1500 ms show up in the slept total, the
    // monotonic count and the local time.
    Clock().Sleep(1500);
    EXPECT_EQ(manual.SleptMs(), 1500);
    EXPECT_EQ(Clock().MonotonicMs(), 1500);
    // Near 45000 days a double resolves about 0.0006 ms, so the difference can't be expected to be
    // exactly 1500.
    EXPECT_NEAR((Clock().Now() - start) * MSecsPerDay, 1500, 1e-3);
    // The tick count has 32 bits and wraps: two milliseconds after 0xFFFFFFFF it reads 1.
    manual.SetTickCount(0xFFFFFFFFu);
    manual.Advance(2);
    EXPECT_EQ(Clock().TickCount(), 1u);
}

TEST(Clock, SystemClockIsRestored)
{
    IClock* before = &Clock();
    {
        TManualClock manual;
        // Declared after the clock it refers to, so it is destroyed first and the former clock is
        // back before this one goes.
        TScopedClock scope(manual);
    }
    EXPECT_EQ(&Clock(), before);
    const qint64 a = Clock().MonotonicMs();
    Clock().Sleep(2);
    EXPECT_GE(Clock().MonotonicMs(), a + 1);
}

// The system clock's local time is that of the zone in force, to the
// millisecond, as Qt gives it; the zones differ by hours, halves and
// daylight saving.
TEST(Clock, SystemClockReadsTheLocalTimeOfTheZoneInForce)
{
    for (const char* zone : {"UTC", "Asia/Kolkata", "America/New_York", "Australia/Adelaide", "SKV-1"}) {
        SCOPED_TRACE(zone);
        const TScopedTimeZone scope(zone);
        TSystemClock clock;
        const TDateTime before = QDateTimeToDateTime(QDateTime::currentDateTime());
        const TDateTime now = clock.Now();
        const TDateTime after = QDateTimeToDateTime(QDateTime::currentDateTime());
        EXPECT_GE(now, before);
        EXPECT_LE(now, after);
        // The difference is in minutes and may be off by one second, because the two clock
        // readings and Qt's offset are taken one after another.
        EXPECT_NEAR((now - clock.UtcNow()) * 24 * 60,
                    QDateTime::currentDateTime().offsetFromUtc() / 60.0, 1.0 / 60);
    }
}

// Reads in quick succession (most within the same second) each give the
// local time of the zone in force then, to the millisecond, and never go
// back; a zone left and taken again within the second is read anew each time.
TEST(Clock, SystemClockRepeatedReadsFollowTheZoneInForce)
{
    // One clock serves the whole loop, so anything it kept from an earlier zone would show up as a
    // wrong reading in the next.
    TSystemClock clock;
    for (const char* zone : {"UTC", "Asia/Kolkata", "UTC", "SKV-1", "Asia/Kolkata"}) {
        SCOPED_TRACE(zone);
        const TScopedTimeZone scope(zone);
        // Starts again for each zone, since local time may rightly jump back between zones, by
        // five and a half hours from Asia/Kolkata to UTC.
        TDateTime previous = 0;
        for (int read = 0; read < 50; ++read) {
            const TDateTime before = QDateTimeToDateTime(QDateTime::currentDateTime());
            const TDateTime now = clock.Now();
            const TDateTime after = QDateTimeToDateTime(QDateTime::currentDateTime());
            ASSERT_GE(now, before) << read;
            ASSERT_LE(now, after) << read;
            ASSERT_GE(now, previous) << read;
            previous = now;
        }
    }
}
