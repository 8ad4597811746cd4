/*
 * Pins down the value rules that automation builds on: duration units, race distances, expected
 * race times, match clock texts and a runner's share of the matched volume. Many cases sit in
 * local tables of input and expected output, walked by a loop with SCOPED_TRACE so that a failure
 * names its row. The race-time options are shared application state, so the test that changes one
 * does it through TRaceTimeOption, which restores the old value for the tests that count on the
 * defaults.
 */
#include <automation/rule_time.h>
#include <automation/rule_values.h>

#include <model/app_options.h>
#include <model/contender.h>

#include <gtest/gtest.h>

#include <memory>

TEST(DurationTest, EachUnitAsADateTimeSpan)
{
    struct TCase {
        double Amount;
        TDuration Unit;
        TDateTime Expected;
    };
    // A date-time span counts in days, so 6 hours give 6 / 24 = 0.25 and 2 weeks give 14.
    const TCase cases[] = {
        {1500, durMilliseconds, 1500.0 / 86400000.0},
        {90, durSeconds, 90.0 / 86400.0},
        {30, durMinutes, 30.0 / 1440.0},
        {6, durHours, 0.25},
        {3, durDays, 3},
        {2, durWeeks, 14},
        {0, durWeeks, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(DurationIdents[c.Unit]);
        EXPECT_DOUBLE_EQ(DurationToDateTime(c.Amount, c.Unit), c.Expected);
    }
}

TEST(DurationTest, UnitNamesAndTheNamesFilesKeep)
{
    const char* const names[] = {"msec(s)", "sec(s)", "min(s)", "hour(s)", "day(s)", "week(s)"};
    const char* const idents[] = {"durMilliseconds", "durSeconds", "durMinutes", "durHours", "durDays", "durWeeks"};
    // The unit's value is also the index into both tables here and into DurationIdents, so a unit
    // added or moved has to change in all of them together.
    for (int unit = durMilliseconds; unit <= durWeeks; ++unit) {
        EXPECT_EQ(DurationUnitName(static_cast<TDuration>(unit)), QLatin1String(names[unit]));
        EXPECT_STREQ(DurationIdents[static_cast<size_t>(unit)], idents[unit]);
    }
    EXPECT_EQ(DurationUnitName(static_cast<TDuration>(6)), QString());
}

#ifdef QT_NO_DEBUG
TEST(DurationTest, AnUnknownUnitGivesNothingWithoutAssertions)
{
    EXPECT_EQ(DurationToDateTime(5, static_cast<TDuration>(6)), 0);
}
#else
TEST(DurationDeathTest, AnUnknownUnitIsAnAssertion)
{
    // The threadsafe style starts the test program anew for the child instead of only forking,
    // which matters once other threads are running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(DurationToDateTime(5, static_cast<TDuration>(6)), "Unsupported duration in GetTimeFormFrame");
}
#endif

TEST(RaceDistanceValueTest, TextsAndMetres)
{
    struct TCase {
        TMeasureUnit Unit;
        int Value;
        int Furlongs;
        const char* Text;
        int Meters;
    };
    // A mile is 1609.344 m and a furlong an eighth of it, so 2m4f is 20 x 201.168 = 4023.36, given
    // as 4023. With muMeter the furlongs count for nothing: 1200 with 3 furlongs stays 1200.
    const TCase cases[] = {
        {muMile, 1, 0, "1m", 1609},
        {muMile, 0, 7, "7f", 1408},
        {muMile, 0, 0, "0f", 0},
        {muMile, 2, 4, "2m4f", 4023},
        {muMeter, 1200, 3, "1200m", 1200},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        TRaceDistance distance;
        distance.SetMeasureUnit(c.Unit);
        distance.SetValue(c.Value);
        distance.SetFurlongs(c.Furlongs);
        EXPECT_EQ(distance.GetDistanceStr(), QLatin1String(c.Text));
        EXPECT_EQ(distance.GetDistanceInMeters(), c.Meters);

        TRaceDistance copy;
        copy.Assign(distance);
        EXPECT_EQ(copy, distance);
    }
}

namespace {

// Sets one race-time option for a test and puts it back after.
class TRaceTimeOption {
public:
    // FOld is read in the initialiser list, before the body overwrites the option.
    explicit TRaceTimeOption(int seconds)
        : FOld(AppOptions().HRaceTime1m())
    {
        AppOptions().SetHRaceTime1m(seconds);
    }
    // Runs on an early return from a failed ASSERT too, so the changed option cannot leak into the
    // next test.
    ~TRaceTimeOption() { AppOptions().SetHRaceTime1m(FOld); }
    TRaceTimeOption(const TRaceTimeOption&) = delete;
    TRaceTimeOption& operator=(const TRaceTimeOption&) = delete;

private:
    int FOld;
};

} // namespace

TEST(ExpectedRaceTimeTest, OptionsByName)
{
    EXPECT_EQ(GetRaceTimeOption(0, 5), 60);
    EXPECT_EQ(GetRaceTimeOption(1, 0), 101);
    EXPECT_EQ(GetRaceTimeOption(2, 4), 308);
    EXPECT_EQ(GetRaceTimeOption(4, 0), 516);
    // No option of these names.
    EXPECT_EQ(GetRaceTimeOption(0, 0), 0);
    EXPECT_EQ(GetRaceTimeOption(0, 4), 0);
    EXPECT_EQ(GetRaceTimeOption(4, 1), 0);
}

TEST(ExpectedRaceTimeTest, WithTheDefaultOptions)
{
    struct TCase {
        int Meters;
        int Seconds;
    };
    // Below 5 furlongs the time scales down from that mark, between two marks it is interpolated
    // in whole numbers, and past 4 miles there is no estimate, so 6438 gives 0.
    const TCase cases[] = {
        {0, 0},
        {503, 30},    // half of 5 furlongs: 503 x 60 / 1006
        {1005, 59},   // 1005 x 60 / 1006, truncated
        {1006, 60},   // 5 furlongs
        {1107, 66},   // between 5f (1006, 60) and 6f (1207, 73): 101 x 13 / 201 + 60
        {1609, 101},  // 1 mile
        {3218, 236},  // 1m7f (3018, 215) to 2m (3219, 237): 200 x 22 / 201 + 215
        {3219, 237},  // 2 miles
        {4023, 308},  // 2m4f
        {6436, 515},  // 3m7f (6236, 498) to 4m (6437, 516): 200 x 18 / 201 + 498
        {6437, 516},  // 4 miles
        {6438, 0},
        {7000, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Meters);
        EXPECT_EQ(GetExpectedRaceTime(c.Meters), c.Seconds);
    }
}

TEST(ExpectedRaceTimeTest, AChangedOptionMovesItsNeighbours)
{
    // 121 s for the mile is more than the 117 s of 1m1f, so the second stretch runs downhill.
    // Integer division truncates toward zero, which gives 121 - 1 = 120 where rounding down would
    // give 119.
    TRaceTimeOption mile(121);
    EXPECT_EQ(GetExpectedRaceTime(1609), 121);
    // 7f (1408, 88) to 1m (1609, 121): 100 x 33 / 201 + 88.
    EXPECT_EQ(GetExpectedRaceTime(1508), 104);
    // 1m (1609, 121) to 1m1f (1811, 117): 100 x -4 / 202 truncates to -1.
    EXPECT_EQ(GetExpectedRaceTime(1709), 120);
}

TEST(MatchMinuteTest, ClockTexts)
{
    struct TCase {
        const char* Text;
        bool Ok;
        int Minute;
        int Added;
    };
    // The first number found is the minute, even after a leading apostrophe, and the second is the
    // added time, with or without a plus. Numbers must fit an int: 2147483647 passes and
    // 2147483648 fails.
    const TCase cases[] = {
        {"45'+2", true, 45, 2},
        {"90+3'", true, 90, 3},
        {"45'", true, 45, 0},
        {"12'34", true, 12, 34},
        {"  67  ", true, 67, 0},
        {"1'2'x", true, 1, 2}, // the walk stops once both are known
        {"'+7", true, 7, 0},
        {"2147483647'", true, 2147483647, 0},
        {"45 +2", false, 0, 0},
        {"HT", false, 0, 0},
        {"", false, 0, 0},
        {"'+", false, 0, 0},
        {"99999999999'", false, 0, 0},
        {"2147483648", false, 0, 0},
        {"45'+99999999999", false, 0, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        // Starting from -1 shows that both results are written on failure as well:
        // "45'+99999999999" ends as 0 and 0, not as 45 and 0.
        int minute = -1;
        int added = -1;
        EXPECT_EQ(ParseMatchMinute(QString::fromLatin1(c.Text), minute, added), c.Ok);
        EXPECT_EQ(minute, c.Minute);
        EXPECT_EQ(added, c.Added);
    }
}

TEST(VolumeShareTest, ShareOfTheMatchedTotal)
{
    TContenderList selections;
    // The total is 150 + 50 + 0 = 200, so the first runner holds 75 percent.
    for (const double matched : {150.0, 50.0, 0.0}) {
        auto runner = std::make_unique<TContender>();
        runner->SetTotalAmountMatched(matched);
        selections.push_back(std::move(runner));
    }
    const auto& first = static_cast<const TContender&>(*selections[0]);
    const auto& last = static_cast<const TContender&>(*selections[2]);
    EXPECT_DOUBLE_EQ(GetVolumeShare(first, selections), 75);
    EXPECT_DOUBLE_EQ(GetVolumeShare(last, selections), 0);

    // With nothing matched the total is 0; the share must then be 0 and not the NaN of 0 / 0,
    // which would fail the comparison.
    for (auto& runner : selections)
        static_cast<TContender&>(*runner).SetTotalAmountMatched(0);
    EXPECT_EQ(GetVolumeShare(first, selections), 0);
    EXPECT_EQ(GetVolumeShare(first, TContenderList()), 0);
}

TEST(RaceDistanceValueTest, StreamsItsUnitByNameAndFurlongsForMilesOnly)
{
    TRaceDistance distance;
    distance.SetValue(2);
    distance.SetFurlongs(4);
    const TStreamTarget target = distance.StreamTarget();
    const TStreamClassInfo& info = StreamClassInfo(target.Meta);
    const TPropertyInfo* unit = info.Find(QStringLiteral("MeasureUnit"));
    const TPropertyInfo* furlongs = info.Find(QStringLiteral("Furlongs"));
    ASSERT_TRUE(unit && furlongs);
    EXPECT_EQ(ReadPropertyValue(target, *unit), TStreamValue::Ident(QStringLiteral("muMile")));
    EXPECT_TRUE(distance.IsPropertyStored(*furlongs));
    // The target refers to the live distance, so writing through it changes the unit, and with
    // metres the furlongs drop out of what is stored.
    WritePropertyValue(target, *unit, TStreamValue::Ident(QStringLiteral("muMeter")));
    EXPECT_EQ(distance.MeasureUnit(), muMeter);
    EXPECT_FALSE(distance.IsPropertyStored(*furlongs));
    // Only another distance assigns.
    TRuleTime time;
    EXPECT_THROW(distance.Assign(time), EConvertError);
    EXPECT_EQ(distance.MeasureUnit(), muMeter);
}
