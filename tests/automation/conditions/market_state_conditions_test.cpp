// The market state, in-play, unsuspended time, counts and race distance
// conditions over a scripted market on the manual clock.

#include "condition_fixture.h"

#include <automation/conditions/market_state_conditions.h>

#include <model/clock.h>
#include <model/date_time.h>
#include <model/market_info.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Sets header fields of a scripted market, then checks what the conditions answer, show as debug
// text and display. The fixture joins a three-runner market, a rig and a manual clock that starts
// at this time, and Header is the tests' way to change the market's data between checks.
// Conditions stay in the rig's rule for the whole test, so later steps build on settings and
// header values left by earlier ones. The last test needs no market and calls RaceIdOfStart
// directly.
const TDateTime Now = EncodeDateTime(2024, 6, 18, 14, 0, 0, 0);

class MarketStateTest : public ::testing::Test {
protected:
    MarketStateTest()
        : Market(MakeScriptedMarket({{11, 2.0, 2.02}, {12, 3.0, 3.05}, {13, 4.0, 4.1}}))
        , Rig(Market)
        , UseClock(Clock)
    {
        Rig.Strategy->SetDebugConditions(true);
    }

    // The write lock is held while the change runs and released on return, so a Check that follows
    // can read the header. The callback works on the reference it is given and should not lock the
    // header again.
    void Header(const std::function<void(TMarketInfo&)>& change)
    {
        auto info = Market->MarketInfo().WriteLocked();
        change(*info);
    }

    // The order of these members matters: Rig is built from Market and UseClock from Clock, and
    // destruction in reverse order ends the clock's scope while the clock still exists.
    std::shared_ptr<TScriptedMarket> Market;
    TConditionRig Rig;
    TManualClock Clock{Now};
    TScopedClock UseClock;
};

TEST_F(MarketStateTest, TheStateFollowsTheStatusText)
{
    auto* condition = Rig.AddDefault<TMarketStateCondition>();
    struct TCase {
        const char* Status;
        TMarketState Chosen;
        bool Expected;
        const char* Debug;
    };
    // The spaces around SUSPENDED must be ignored, and the header's OPEN corresponds to msActive
    // and shows as ACTIVE. The debug text gives the market's state, not the chosen one, as the two
    // failing cases show.
    for (const TCase& c : {TCase{"OPEN", msActive, true, "ACTIVE"}, TCase{" SUSPENDED ", msSuspended, true, "SUSPENDED"},
             TCase{"CLOSED", msActive, false, "CLOSED"}, TCase{"OPEN", msClosed, false, "ACTIVE"}}) {
        Header([&](TMarketInfo& info) { info.SetMarketStatus(QLatin1String(c.Status)); });
        condition->SetMarketState(c.Chosen);
        EXPECT_EQ(condition->Check(), c.Expected) << c.Status;
        EXPECT_EQ(condition->DebugStr(), QLatin1String(c.Debug));
    }
    // A status outside the known set raises an error instead of counting as a state that does not
    // match.
    Header([&](TMarketInfo& info) { info.SetMarketStatus(QStringLiteral("INACTIVE")); });
    try {
        condition->Check();
        FAIL() << "no error";
    } catch (const ECondException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Unknown market state \"INACTIVE\"."));
    }
    condition->SetMarketState(msSuspended);
    // The header still says INACTIVE here, so the display depends on the chosen state and does not
    // raise.
    EXPECT_EQ(condition->GetDisplayStr(), QStringLiteral("M. State = 'SUSPENDED'"));
}

TEST_F(MarketStateTest, InPlayIsADelayAboveZero)
{
    auto* condition = Rig.AddDefault<TMarketInplayCondition>();
    struct TCase {
        qint32 Delay;
        bool Inplay;
        bool Expected;
    };
    // A delay of -1 satisfies neither choice, although the debug text calls it NOT IN-PLAY.
    // Turning the check into a simple negation of "in play" would therefore break the last case.
    for (const TCase& c : {TCase{5, true, true}, TCase{0, true, false}, TCase{0, false, true}, TCase{5, false, false},
             TCase{-1, true, false}, TCase{-1, false, false}}) {
        Header([&](TMarketInfo& info) { info.SetInplayDelay(c.Delay); });
        condition->SetInplay(c.Inplay);
        EXPECT_EQ(condition->Check(), c.Expected) << c.Delay << " " << c.Inplay;
        EXPECT_EQ(condition->DebugStr(), QLatin1String(c.Delay > 0 ? "IN-PLAY" : "NOT IN-PLAY"));
    }
    EXPECT_EQ(condition->GetDisplayStr(), QStringLiteral("Market is NOT In-play"));
}

TEST_F(MarketStateTest, TheTimeSinceUnsuspendedCountsFromTheLastSuspension)
{
    auto* condition = Rig.AddDefault<TUnsuspendedTimeCondition>();
    EXPECT_EQ(condition->GetDisplayStr(), QStringLiteral("Time since unsuspended > 30 sec(s)"));
    // The suspension 40 seconds ago must win over the scheduled start, which lies half a day back:
    // 40 > 30 holds. Moving the clock back by 15 seconds leaves 25, which does not.
    Header([&](TMarketInfo& info) {
        info.SetMarketStatus(QStringLiteral("OPEN"));
        info.SetInplayDelay(5);
        info.SetLastSuspendTime(Now - 40 * OneSecond);
        info.SetMarketStartTime(Now - 0.5);
    });
    EXPECT_TRUE(condition->Check());
    EXPECT_EQ(condition->DebugStr(), QStringLiteral("00:00:40"));
    Clock.SetNow(Now - 15 * OneSecond);
    EXPECT_FALSE(condition->Check());

    // Without a suspension the actual start counts, once it is set; else the
    // scheduled one.
    Clock.SetNow(Now);
    // A suspend time of 0 means there was none. The actual start 20 seconds ago then counts and
    // fails against 30, where the scheduled start would have passed.
    Header([&](TMarketInfo& info) {
        info.SetLastSuspendTime(0);
        info.SetActualStartTime(Now - 20 * OneSecond);
    });
    EXPECT_FALSE(condition->Check());
    EXPECT_EQ(condition->DebugStr(), QStringLiteral("00:00:20"));
    // An actual start at this date counts as not set, so the time runs from the scheduled start:
    // 0.5 of a day, shown as 12:00:00.
    Header([&](TMarketInfo& info) { info.SetActualStartTime(EncodeDate(2019, 12, 31)); });
    EXPECT_TRUE(condition->Check());
    EXPECT_EQ(condition->DebugStr(), QStringLiteral("12:00:00"));

    // Before the off, or a start still ahead: no time at all.
    Header([&](TMarketInfo& info) { info.SetInplayDelay(0); });
    EXPECT_FALSE(condition->Check());
    EXPECT_EQ(condition->DebugStr(), QStringLiteral("n/a"));
    Header([&](TMarketInfo& info) {
        info.SetInplayDelay(5);
        info.SetMarketStartTime(Now + OneHour);
        info.SetActualStartTime(0);
    });
    // With "less than", an hour still to go would pass if it were compared as a negative time. The
    // expected false shows that a missing time fails whatever the comparison.
    condition->SetCmpKind(ckLessThan);
    EXPECT_FALSE(condition->Check());
    EXPECT_EQ(condition->DebugStr(), QStringLiteral("n/a"));
}

TEST_F(MarketStateTest, CountsOfSelectionsPlacesAndNonRunners)
{
    auto* selections = Rig.AddDefault<TSelectionCountCondition>();
    auto* places = Rig.AddDefault<TWinnerCountCondition>();
    auto* nonRunners = Rig.AddDefault<TMarketNonRunnerCountCondition>();
    // The three runners of the fixture, three winners and one removed runner are the counts that
    // the conditions below read.
    Header([&](TMarketInfo& info) {
        info.SetNumberOfWinners(3);
        info.RemovedRunners().push_back(std::make_unique<TNonRunner>());
    });
    EXPECT_TRUE(selections->Check());
    EXPECT_EQ(selections->DebugStr(), QStringLiteral("3"));
    // Three runners against "<= 2" fails.
    selections->SetSelCount(2);
    EXPECT_FALSE(selections->Check());
    EXPECT_TRUE(places->Check());
    EXPECT_EQ(places->DebugStr(), QStringLiteral("3"));
    EXPECT_FALSE(nonRunners->Check());
    // The comparison is for equality, so the single removed runner fails against the default count
    // and holds once the count is 1.
    nonRunners->SetNonRunnerCount(1);
    EXPECT_TRUE(nonRunners->Check());
    EXPECT_EQ(selections->GetDisplayStr(), QStringLiteral("Number of Selections <= 2"));
    EXPECT_EQ(places->GetDisplayStr(), QStringLiteral("Number of Places > 1"));
    EXPECT_EQ(nonRunners->GetDisplayStr(), QStringLiteral("Number of Non-Runners = 1"));
}

TEST_F(MarketStateTest, RaceDistancesComeFromTheHeaderOrTheMarketName)
{
    auto* condition = Rig.AddDefault<TRaceDistanceCondition>();
    EXPECT_EQ(condition->GetDisplayStr(), QStringLiteral("Distance => 1m"));
    // Returns the message of the error raised by Check, or an empty string when there was none;
    // the answer of Check itself is dropped.
    const auto error = [&] {
        try {
            condition->Check();
        } catch (const Exception& e) {
            return e.Message();
        }
        return QString();
    };
    EXPECT_EQ(error(), QStringLiteral("A race distance is unavailable for this event type.")) << "football";

    // For this event type the distance is taken out of the market name: "A5 480m" gives 480
    // metres, and the 5 before it is not mistaken for a distance.
    Header([&](TMarketInfo& info) {
        info.SetEventTypeId(4339);
        info.SetMarketName(QStringLiteral("A5 480m"));
    });
    TRaceDistance metres;
    metres.SetMeasureUnit(muMeter);
    metres.SetValue(480);
    condition->SetDistance(metres);
    condition->SetCmpKind(ckEqual);
    EXPECT_TRUE(condition->Check());
    EXPECT_EQ(condition->DebugStr(), QStringLiteral("480m"));
    metres.SetValue(500);
    condition->SetDistance(metres);
    EXPECT_FALSE(condition->Check());

    // The market name still holds 480m, so the debug text 1m2f shows that the header's distance is
    // used here. One mile two furlongs is 10 furlongs, against 8 for the default mile.
    Header([&](TMarketInfo& info) {
        info.SetEventTypeId(7);
        info.SetRaceDistStr(QStringLiteral("1m2f"));
    });
    // Puts back the default mile and its comparison in place of the 500 metres and ckEqual set
    // above.
    condition->SetDefaults();
    EXPECT_TRUE(condition->Check()) << "1m2f => 1m";
    EXPECT_EQ(condition->DebugStr(), QStringLiteral("1m2f"));

    // Neither source gives a distance now: the header text is empty and the name contains none,
    // which must raise an error, not compare as zero.
    Header([&](TMarketInfo& info) {
        info.SetRaceDistStr(QString());
        info.SetMarketName(QStringLiteral("Hcap Chase"));
    });
    EXPECT_EQ(error(), QStringLiteral("Unable to get a race distance for the market"));
}

TEST(RaceIdTest, TheRaceIdIsTheGMTStartAsHoursAndMinutes)
{
    // Seconds are cut off, not rounded: 14:05:59 stays 1405. The next case keeps the leading zero,
    // so the id has four digits.
    EXPECT_EQ(RaceIdOfStart(EncodeDateTime(2024, 6, 18, 14, 5, 59, 0)), QStringLiteral("1405"));
    EXPECT_EQ(RaceIdOfStart(EncodeDateTime(2024, 6, 18, 9, 0, 0, 0)), QStringLiteral("0900"));
}

} // namespace
