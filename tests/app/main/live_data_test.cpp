// What the main window's live-data timers ask for, worked out alone.
#include <app/main/live_data.h>

#include <model/date_time.h>

#include <gtest/gtest.h>

namespace {

// The event id is 1000 plus the market id, so a mix-up of the two shows up in the results: market
// 1 belongs to event 1001.
TMyRaceData Race(qint32 marketId, TDateTime lastRefresh)
{
    TMyRaceData race;
    race.ExchangeId = 1;
    race.MarketId = marketId;
    race.EventId = 1000 + marketId;
    race.RaceId = QStringLiteral("1430");
    race.LastRefresh = lastRefresh;
    return race;
}

TEST(LiveData, RaceIdIsTheUtcStartAsHoursAndMinutes)
{
    // Hours and minutes are padded to two digits, and in the next case 59 seconds are dropped, not
    // rounded up.
    EXPECT_EQ(RaceIdOf(EncodeDateTime(2026, 12, 15, 9, 5, 0, 0)), QStringLiteral("0905"));
    EXPECT_EQ(RaceIdOf(EncodeDateTime(2026, 12, 15, 18, 55, 59, 0)), QStringLiteral("1855"));
}

TEST(LiveData, TheFiftyRacesRefreshedLongestAgoWithTheCurrentRaceInFront)
{
    // 60 races: ten never refreshed (at the end of the list), fifty at
    // falling times.
    std::vector<TMyRaceData> races;
    // Race 0 is the most recently refreshed and race 49 the longest ago, at 46000 - 49 = 45951.
    for (int i = 0; i < 50; ++i)
        races.push_back(Race(i, 46000 - i));
    for (int i = 50; i < 60; ++i)
        races.push_back(Race(i, 0));
    std::vector<TMyRaceData> chosen = RaceStatusRaces(races, std::nullopt);
    ASSERT_EQ(chosen.size(), 50u);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(chosen[static_cast<size_t>(i)].MarketId, 50 + i)
            << "never refreshed first, in list order";
    // Ten of the fifty places go to races with time 0. The other forty run from race 49 down to
    // race 10, which leaves out the newest, 0 to 9.
    EXPECT_EQ(chosen[10].MarketId, 49);
    EXPECT_EQ(chosen.back().MarketId, 10);

    // The current race, refreshed a moment ago, is not among them: in front.
    chosen = RaceStatusRaces(races, Race(0, 46000));
    // The current race doesn't make the list longer; it takes one of the fifty places.
    ASSERT_EQ(chosen.size(), 50u);
    EXPECT_EQ(chosen.front().MarketId, 0);
    EXPECT_EQ(chosen[1].MarketId, 50);
    // Among them: the list stays.
    EXPECT_EQ(RaceStatusRaces(races, Race(55, 0)).front().MarketId, 50);

    EXPECT_EQ(RaceStatusRequest({Race(1, 0), Race(2, 0)}), QStringLiteral("1001.1430;1002.1430"));
    EXPECT_TRUE(RaceStatusRequest({}).isEmpty());
    EXPECT_TRUE(RaceStatusRaces({}, std::nullopt).empty());
}

TEST(LiveData, ScoreEventsAreTheWantedOnesOnceEach)
{
    // Event 6 is unwanted at first and wanted later, so it takes its place from the later entry,
    // after 7.
    EXPECT_EQ(ScoreEvents({{5, true}, {6, false}, {5, true}, {7, true}, {6, true}}),
        (QList<int> {5, 7, 6}));
    EXPECT_TRUE(ScoreEvents({}).isEmpty());
    EXPECT_TRUE(MarketWantsStrategyData(true, QStringLiteral("OPEN"), true));
    EXPECT_FALSE(MarketWantsStrategyData(true, QStringLiteral("CLOSED"), true));
    EXPECT_FALSE(MarketWantsStrategyData(false, QStringLiteral("OPEN"), true));
    EXPECT_FALSE(MarketWantsStrategyData(true, QStringLiteral("SUSPENDED"), false));
}

TEST(LiveData, TheStreamWarningComesAndGoesOnce)
{
    const TDateTime last503 = 46000;
    // Times count in days, so one second is 1/86400.
    const double second = 1.0 / 86400;
    // Up to 19 seconds after the last 503 the warning is due, and at 21 it no longer is. A change
    // is reported only when the current state differs.
    EXPECT_EQ(
        StreamWarningChange(false, last503, last503 + 19 * second), TStreamWarningChange::Show);
    EXPECT_EQ(
        StreamWarningChange(true, last503, last503 + 19 * second), TStreamWarningChange::None);
    EXPECT_EQ(
        StreamWarningChange(true, last503, last503 + 21 * second), TStreamWarningChange::Hide);
    EXPECT_EQ(
        StreamWarningChange(false, last503, last503 + 21 * second), TStreamWarningChange::None);
    EXPECT_EQ(StreamWarningChange(false, 0, last503), TStreamWarningChange::None);
}

} // namespace
