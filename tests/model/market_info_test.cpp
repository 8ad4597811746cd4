/*
 * Checks how market details and their lists of non-runners are copied, and how the full market
 * name is put together. AddNonRunner builds items whose fields follow from an id, the copy under
 * test runs, and ExpectSameNonRunners compares source and target item by item. The copy has to be
 * deep: equal values held in different objects. The naming test is a table of event name, start
 * time and market name with the expected text.
 */
#include <model/date_time.h>
#include <model/market_info.h>

#include <gtest/gtest.h>

namespace {

// Fields are derived from the id so that items with different ids differ in several places: id 77
// gets reduction factor 7.7 and removal time 12:17.
void AddNonRunner(TNonRunners& list, qint32 id, double handicap, const char* name)
{
    auto runner = std::make_unique<TNonRunner>();
    runner->SetSelectionId(id);
    runner->SetHandicap(handicap);
    runner->SetRunnerName(QLatin1String(name));
    // Dividing by 10.0 keeps the fraction; an integer division would turn id 11 into 1 instead of
    // 1.1.
    runner->SetReductionFactor(id / 10.0);
    // The remainder keeps the minute within 0 to 59 for ids of 60 and above, such as 90, which
    // gives 12:30.
    runner->SetRemovalDateTime(EncodeDateTime(2024, 5, 1, 12, id % 60, 0, 0));
    list.push_back(std::move(runner));
}

// Order matters: item i of one list is compared with item i of the other, and the index is printed
// when a field differs.
void ExpectSameNonRunners(const TNonRunners& a, const TNonRunners& b)
{
    // A size mismatch leaves the helper here, before the loop could index past the end of the
    // shorter list.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Shared items would pass the field comparisons below trivially, so the addresses are
        // compared first.
        EXPECT_NE(a[i].get(), b[i].get()) << "items are copies, not shared";
        EXPECT_EQ(a[i]->SelectionId(), b[i]->SelectionId()) << i;
        EXPECT_EQ(a[i]->Handicap(), b[i]->Handicap()) << i;
        EXPECT_EQ(a[i]->RunnerName(), b[i]->RunnerName()) << i;
        EXPECT_EQ(a[i]->ReductionFactor(), b[i]->ReductionFactor()) << i;
        EXPECT_EQ(a[i]->RemovalDateTime(), b[i]->RemovalDateTime()) << i;
    }
}

}  // namespace

// Against a source of two items, the target sizes 5, 2, 0 and 1 make the copy drop three items,
// overwrite both, create both, and overwrite one while adding one.
TEST(AssignNonRunners, MakesTheTargetACopyOfTheSource)
{
    TNonRunners source;
    AddNonRunner(source, 11, 0, "Alpha");
    AddNonRunner(source, 12, -1.5, "Beta");
    const struct {
        int targetSize;
    } cases[] = {{5}, {2}, {0}, {1}};
    for (const auto& c : cases) {
        // The old items have other ids, names and handicaps than the source, so a field that was
        // not overwritten shows up.
        TNonRunners target;
        for (int i = 0; i < c.targetSize; ++i)
            AddNonRunner(target, 90 + i, 2.5, "Old");
        AssignNonRunners(target, source);
        ExpectSameNonRunners(target, source);
    }

    // An empty source must empty the target, not leave it as it was.
    TNonRunners emptied;
    AddNonRunner(emptied, 1, 0, "Gone");
    AssignNonRunners(emptied, TNonRunners());
    EXPECT_TRUE(emptied.empty());
}

// Assigning overwrites existing items in place where it can, so a pointer to a surviving item
// stays valid and shows the new values.
TEST(AssignNonRunners, ReusesTheTargetsOwnItems)
{
    TNonRunners source;
    AddNonRunner(source, 11, 0, "Alpha");
    TNonRunners target;
    AddNonRunner(target, 1, 0, "Kept object");
    AddNonRunner(target, 2, 0, "Freed");
    // Taken before the copy and used only for its address; the item at index 1 is surplus and goes
    // away.
    const TNonRunner* first = target[0].get();
    AssignNonRunners(target, source);
    ASSERT_EQ(target.size(), 1u);
    EXPECT_EQ(target[0].get(), first);
    EXPECT_EQ(target[0]->RunnerName(), QStringLiteral("Alpha"));
}

// The expected form is event name, " - ", time as hh:mm, a space and the trimmed market name. An
// empty event name drops its dash, a missing time drops the time, and an empty market name still
// leaves the space after the time.
TEST(TMarketInfo, GetFullMarketName)
{
    const TDateTime evening = EncodeDateTime(2024, 3, 14, 19, 45, 0, 0);
    // Midnight on 1 January 2000 counts as no start time, like 0. Five minutes later is a real
    // time and prints as 00:05.
    const TDateTime newYear2000 = EncodeDate(2000, 1, 1);
    const struct {
        const char* eventName;
        TDateTime start;
        const char* marketName;
        const char* expected;
    } cases[] = {
        {"Chelmsford", evening, "1m Hcap", "Chelmsford - 19:45 1m Hcap"},
        {"Chelmsford", evening, "  1m Hcap  ", "Chelmsford - 19:45 1m Hcap"},
        {"", 0, "  Match Odds ", "Match Odds"},
        {"", evening, "Match Odds", "19:45 Match Odds"},
        {"Arsenal v Spurs", 0, "Match Odds", "Arsenal v Spurs - Match Odds"},
        {"Kempton", newYear2000, "7f Mdn", "Kempton - 7f Mdn"},
        {"Kempton", newYear2000 + OneMinute * 5, "7f Mdn", "Kempton - 00:05 7f Mdn"},
        {"Ascot", EncodeDateTime(2024, 6, 18, 9, 5, 0, 0), "", "Ascot - 09:05 "},
    };
    for (const auto& c : cases) {
        TMarketInfo info;
        info.SetEventName(QLatin1String(c.eventName));
        info.SetMarketStartTime(c.start);
        info.SetMarketName(QLatin1String(c.marketName));
        EXPECT_EQ(info.GetFullMarketName(), QLatin1String(c.expected)) << c.expected;
    }
}

TEST(TMarketInfo, AssignCopiesEveryProperty)
{
    TMarketInfo source;
    source.SetMarketName(QStringLiteral("Match Odds"));
    source.SetInplayDelay(5);
    source.SetBSPMarket(true);
    source.SetDiscountAllowed(true);
    source.SetMarketBaseRate(2.5);
    source.SetNumberOfWinners(3);
    // The accessor returns the list itself, so the item is added directly to the source's own
    // list.
    AddNonRunner(source.RemovedRunners(), 77, 0, "Scratched");
    source.SetMarketDescription(QStringLiteral("Rules"));
    source.SetMarketStatus(QStringLiteral("SUSPENDED"));
    source.SetCountryISO3(QStringLiteral("GBR"));
    source.SetMarketDescriptionHasDate(true);
    source.SetMenuPath(QStringLiteral("\\Soccer\\English"));
    source.SetUnit_(QStringLiteral("Goals"));
    source.SetMaxUnitValue(10.5);
    source.SetMinUnitValue(0.5);
    source.SetRunnersMayBeAdded(true);
    source.SetTimeZone(QStringLiteral("Europe/London"));
    // The three start times differ by a quarter of a day, so copying one into another's place
    // fails the checks below.
    source.SetActualStartTime(45000.25);
    source.SetMarketStartTimeGMT(45000.5);
    source.SetMarketStartTime(45000.75);
    source.SetBettingType(mtAHDouble);
    source.SetLastRefresh(45001.1);
    source.SetTurningInplay(true);
    source.SetMenuItemName(QStringLiteral("Item"));
    source.SetMenuItemStartTime(45002.2);
    source.SetPersistenceEnabled(true);
    source.SetCrossMatching(true);
    source.SetEventName(QStringLiteral("Arsenal v Spurs"));
    source.SetLastSuspendTime(45003.3);
    source.SetMarketType(QStringLiteral("MATCH_ODDS"));
    source.SetMarketStartTimeInvalid(true);
    source.SetEventId(29000001);
    source.SetRaceStatus(QStringLiteral("OFF"));
    source.SetRaceStatusLastRefresh(45004.4);
    source.SetTotalMatched(123456.78);
    source.SetLayBookPrc(101.5);
    source.SetBackBookPrc(99.5);
    source.SetEachWayDivisor(4);
    source.SetEventTypeId(1);
    // The value is above 4294967295, so passing it through a 32-bit integer anywhere would change
    // it.
    source.SetVersion(Q_INT64_C(5000000000));
    source.SetRaceDistStr(QStringLiteral("1m2f"));
    source.SetCompName(QStringLiteral("Premier League"));
    source.SetCompId(10932509);
    source.SetEventTypeName(QStringLiteral("Soccer"));
    // One call sets the valid flag, the profit and the net profit, which are read back through
    // three getters.
    source.SetMarketPL(true, 12.5, 11.88);

    // The target begins with two non-runners and the source has one, so the copy must also shrink
    // the list.
    TMarketInfo target;
    AddNonRunner(target.RemovedRunners(), 1, 0, "Old");
    AddNonRunner(target.RemovedRunners(), 2, 0, "Old");
    target.Assign(source);

    EXPECT_EQ(target.MarketName(), source.MarketName());
    EXPECT_EQ(target.InplayDelay(), 5);
    EXPECT_TRUE(target.BSPMarket());
    EXPECT_TRUE(target.DiscountAllowed());
    EXPECT_EQ(target.MarketBaseRate(), 2.5);
    EXPECT_EQ(target.NumberOfWinners(), 3);
    ExpectSameNonRunners(target.RemovedRunners(), source.RemovedRunners());
    EXPECT_EQ(target.MarketDescription(), source.MarketDescription());
    EXPECT_EQ(target.MarketStatus(), source.MarketStatus());
    EXPECT_EQ(target.CountryISO3(), source.CountryISO3());
    EXPECT_TRUE(target.MarketDescriptionHasDate());
    EXPECT_EQ(target.MenuPath(), source.MenuPath());
    EXPECT_EQ(target.Unit_(), source.Unit_());
    EXPECT_EQ(target.MaxUnitValue(), 10.5);
    EXPECT_EQ(target.MinUnitValue(), 0.5);
    EXPECT_TRUE(target.RunnersMayBeAdded());
    EXPECT_EQ(target.TimeZone(), source.TimeZone());
    EXPECT_EQ(target.ActualStartTime(), 45000.25);
    EXPECT_EQ(target.MarketStartTimeGMT(), 45000.5);
    EXPECT_EQ(target.MarketStartTime(), 45000.75);
    EXPECT_EQ(target.BettingType(), mtAHDouble);
    // Exact comparison works even for fractions like this one, because the value is copied and
    // never recalculated.
    EXPECT_EQ(target.LastRefresh(), 45001.1);
    EXPECT_TRUE(target.TurningInplay());
    EXPECT_EQ(target.MenuItemName(), source.MenuItemName());
    EXPECT_EQ(target.MenuItemStartTime(), 45002.2);
    EXPECT_TRUE(target.PersistenceEnabled());
    EXPECT_TRUE(target.CrossMatching());
    EXPECT_EQ(target.EventName(), source.EventName());
    EXPECT_EQ(target.LastSuspendTime(), 45003.3);
    EXPECT_EQ(target.MarketType(), source.MarketType());
    EXPECT_TRUE(target.MarketStartTimeInvalid());
    EXPECT_EQ(target.EventId(), 29000001);
    EXPECT_EQ(target.RaceStatus(), source.RaceStatus());
    EXPECT_EQ(target.RaceStatusLastRefresh(), 45004.4);
    EXPECT_EQ(target.TotalMatched(), 123456.78);
    EXPECT_EQ(target.LayBookPrc(), 101.5);
    EXPECT_EQ(target.BackBookPrc(), 99.5);
    EXPECT_EQ(target.EachWayDivisor(), 4);
    EXPECT_EQ(target.EventTypeId(), 1);
    EXPECT_EQ(target.Version(), Q_INT64_C(5000000000));
    EXPECT_EQ(target.RaceDistStr(), source.RaceDistStr());
    EXPECT_EQ(target.CompName(), source.CompName());
    EXPECT_EQ(target.CompId(), 10932509);
    EXPECT_EQ(target.EventTypeName(), source.EventTypeName());
    EXPECT_TRUE(target.MarketPLValid());
    EXPECT_EQ(target.MarketPL(), 12.5);
    EXPECT_EQ(target.MarketNetPL(), 11.88);
}

// The setter takes a copy, so the caller stays free to change or drop its list afterwards.
TEST(TMarketInfo, SettingRemovedRunnersCopiesTheList)
{
    TNonRunners list;
    AddNonRunner(list, 5, 0, "Five");
    TMarketInfo info;
    info.SetRemovedRunners(list);
    ExpectSameNonRunners(info.RemovedRunners(), list);
    list[0]->SetRunnerName(QStringLiteral("Changed later"));
    EXPECT_EQ(info.RemovedRunners()[0]->RunnerName(), QStringLiteral("Five"));
}
