#include <model/date_utils.h>

#include <gtest/gtest.h>

#include <limits>

#include "time_zone_fixture.h"

TEST_F(OneHourAheadOfUTC, LocalAndUTCConversions)
{
    const struct {
        TDateTime local, utc;
    } cases[] = {
        {EncodeDateTime(2024, 3, 5, 15, 30, 0, 0), EncodeDateTime(2024, 3, 5, 14, 30, 0, 0)},
        {EncodeDateTime(2024, 7, 1, 0, 30, 0, 250), EncodeDateTime(2024, 6, 30, 23, 30, 0, 250)},
        {EncodeDateTime(2024, 1, 1, 0, 0, 0, 0), EncodeDateTime(2023, 12, 31, 23, 0, 0, 0)},
        {EncodeDateTime(2024, 2, 29, 12, 0, 0, 0), EncodeDateTime(2024, 2, 29, 11, 0, 0, 0)},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(LocalTimeToUTC(c.local), c.utc, OneMillisecond / 2) << c.local;
        EXPECT_NEAR(UTCToLocalTime(c.utc), c.local, OneMillisecond / 2) << c.utc;
    }
    EXPECT_NEAR(GetUTCBias(), -OneHour, 1e-12);
}

TEST(DateUtils, ConversionsFollowTheMachinesZone)
{
    // Whatever the zone, the two conversions undo each other and agree with
    // the bias in force now for a date close to now.
    const TDateTime utc = EncodeDateTime(2024, 3, 5, 14, 30, 0, 0);
    EXPECT_NEAR(LocalTimeToUTC(UTCToLocalTime(utc)), utc, OneMillisecond / 2);
}

TEST(DateUtils, TheZeroDateStaysUnchangedInEveryZone)
{
    // Year 1 has a local mean time in most zones' histories; "no date" must
    // still come back as itself. A date near it is converted as any other.
    const TDateTime zero = EncodeDate(1, 1, 1);
    for (const char* zone : {"UTC", "Europe/Berlin", "Asia/Tokyo", "America/New_York", "SKV-1"}) {
        TScopedTimeZone scope(zone);
        EXPECT_EQ(UTCToLocalTime(zero), zero) << zone;
        const TDateTime recent = EncodeDateTime(2024, 3, 5, 14, 30, 0, 0);
        EXPECT_NEAR(LocalTimeToUTC(UTCToLocalTime(recent)), recent, OneMillisecond / 2) << zone;
    }
}

TEST(DateUtils, CompareInts)
{
    EXPECT_EQ(CompareInts(1, 2), -1);
    EXPECT_EQ(CompareInts(2, 1), 1);
    EXPECT_EQ(CompareInts(-7, -7), 0);
    EXPECT_EQ(CompareInts(std::numeric_limits<int>::min(), std::numeric_limits<int>::max()), -1);
}

TEST(DateUtils, CompareDateTimesFieldByField)
{
    const TDateTime base = EncodeDateTime(2024, 3, 5, 14, 30, 15, 500);
    const struct {
        TDateTime other;
        int expected;
    } cases[] = {
        {base, 0},
        {EncodeDateTime(2024, 3, 5, 14, 30, 15, 501), -1},
        {EncodeDateTime(2024, 3, 5, 14, 30, 15, 499), 1},
        {EncodeDateTime(2024, 3, 5, 14, 30, 16, 0), -1},
        {EncodeDateTime(2024, 3, 5, 13, 59, 59, 999), 1},
        {EncodeDateTime(2025, 1, 1, 0, 0, 0, 0), -1},
        {EncodeDateTime(2024, 2, 28, 23, 0, 0, 0), 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CompareDateTimes(base, c.other), c.expected) << c.other;
        EXPECT_EQ(CompareDateTimes(c.other, base), -c.expected) << c.other;
    }
    // One millisecond apart is a difference even where the doubles are close.
    EXPECT_NE(CompareDateTimes(base, base + OneMillisecond), 0);
}

TEST(DateUtils, GetTickDiffAcrossTheWrap)
{
    const struct {
        quint32 later, earlier, expected;
    } cases[] = {
        {5, 0xFFFFFFFFu - 4, 10},
        {100, 40, 60},
        {0, 0xFFFFFFFFu, 1},
        {7, 7, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetTickDiff(c.later, c.earlier), c.expected) << c.later << " " << c.earlier;
}
