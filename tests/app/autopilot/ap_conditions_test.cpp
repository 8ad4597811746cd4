// The autopilot conditions on made-up market records.

#include <app/autopilot/ap_conditions.h>

#include <model/date_time.h>

#include <gtest/gtest.h>

namespace {

// Tests that do not care about the time pass 0 as the start. The event type 7 is one that the
// race-distance condition accepts; the soccer market further down changes it to 1 to be refused.
TAPMarketData MarketAt(TDateTime start, const char* name = "Ascot 14:05 R1")
{
    TAPMarketData data;
    data.MarketStartTime = start;
    data.MarketName = QString::fromLatin1(name);
    data.EventTypeId = 7;
    return data;
}

// Runners in row order with the given best back prices (0: none).
void AddRunners(TAPMarketData& data, std::initializer_list<double> backPrices)
{
    // The row number becomes both positions and, added to 100, the contender id, so tests can
    // recognise a runner by its StartPos whatever order a choice puts it in.
    int row = 0;
    for (const double price : backPrices) {
        auto runner = std::make_unique<TAPSelection>();
        runner->SetContenderId(100 + row);
        runner->SetStartPos(row);
        runner->SetDefPos(row);
        // A price of 0 leaves the runner with no back amount at all, which is a different state
        // from having an amount at price 0.
        if (price > 0)
            runner->SetBackAmount(price, 10);
        data.APSelections.push_back(std::move(runner));
        ++row;
    }
}

// Gives the message of the condition's exception, or an empty string when Check returns normally,
// whether with true or false. Other exception types pass through and fail the test.
template <typename T>
QString ErrorOf(T& condition, TAPMarketData& data)
{
    try {
        condition.Check(&data);
    } catch (const EAPCondException& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

// Differences within 0.001 count as equal. So 5.0004 equals 5 and is therefore not greater than
// it, while 5.002 is 0.002 away and unequal. The market's value stands left of the operator: 999
// against 1000 satisfies less-than.
TEST(APConditions, ComparisonsAllowAThousandthAndTheMarketStandsLeft)
{
    struct TCase {
        TAPCmpKind Kind;
        double Value;
        double Param;
        bool Expected;
    };
    for (const TCase c : {TCase{ackEqual, 5.0004, 5, true}, TCase{ackEqual, 5.002, 5, false},
                          TCase{ackGreaterThan, 5.0004, 5, false}, TCase{ackGreaterThanOrEqual, 1000, 1000, true},
                          TCase{ackLessThan, 999, 1000, true}, TCase{ackLessThanOrEqual, 1001, 1000, false}})
        EXPECT_EQ(CompareAP(c.Kind, c.Value, c.Param), c.Expected) << c.Kind << " " << c.Value;

    // The same tolerance has to hold through a whole condition. With a single runner the default
    // choice of position 1 finds it.
    TAPMarketData data = MarketAt(0);
    AddRunners(data, {5.0});
    data.APSelections[0]->ClearBackAmounts();
    data.APSelections[0]->SetBackAmount(5.0004, 10);
    TSelectionFixedOddsAPCondition odds;
    odds.SetAPCmpKind(ackEqual);
    odds.SetPriceValue(5);
    EXPECT_TRUE(odds.Check(&data));
}

// The thousandth is applied to days, and 0.001 day is 86.4 seconds. So 10:00:50, 50 seconds past,
// still counts as equal to 10:00 and is not greater, while 10:01:30, 90 seconds past, is. The date
// on the market's start plays no part.
TEST(APConditions, StartTimeComparesTheTimeOfDayWithinEightySixSeconds)
{
    TMarketStartTimeAPCondition condition;
    condition.SetAPCmpKind(ackGreaterThan);
    EXPECT_EQ(condition.Time(), EncodeTime(10, 0, 0, 0));
    const TDateTime day = EncodeDate(2026, 3, 14);
    TAPMarketData close = MarketAt(day + EncodeTime(10, 0, 50, 0));
    TAPMarketData later = MarketAt(day + EncodeTime(10, 1, 30, 0));
    EXPECT_FALSE(condition.Check(&close));
    EXPECT_TRUE(condition.Check(&later));
    // No market is an ordinary false, not an exception.
    EXPECT_FALSE(condition.Check(nullptr));
    EXPECT_EQ(condition.GetDisplayStr(), QLatin1String("Start Time > 10:00:00"));
}

TEST(APConditions, NumberOfSelectionsNeedsTheRunners)
{
    TMarketNumberOfSelectionsAPCondition condition;
    EXPECT_TRUE(condition.SelectionDataRequired());
    TAPMarketData data = MarketAt(0);
    // An empty runner list means the data is not there and raises an error. Counted as 0 it would
    // satisfy a less-or-equal test and let the market through.
    EXPECT_EQ(ErrorOf(condition, data), QLatin1String(SSelectionDataUnavailable));
    // Twelve runners, above the default limit and exactly on the limit set next, so both sides of
    // the less-or-equal test are tried.
    AddRunners(data, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
    EXPECT_FALSE(condition.Check(&data));
    condition.SetSelCount(12);
    EXPECT_TRUE(condition.Check(&data));
    EXPECT_EQ(condition.GetDisplayStr(), QLatin1String("Number of Selections <= 12"));
}

// Positions count from 1, so 0 and 5 find nobody among the four runners. Descending reverses the
// ascending order completely, ties included: position 2 is row 2 going up and row 3 going down.
TEST(APConditions, TheIdentifierPicksByKeyThenRow)
{
    TAPMarketData data = MarketAt(0);
    AddRunners(data, {0, 3.0, 2.5, 2.5});
    TAPSelectionIdent ident;
    ident.SetIdentKind(asikByPosBackOdds);
    struct TCase {
        int Index;
        bool Desc;
        int Row; // -1: none
    };
    // Ascending: none (0), 2.5 (row 2), 2.5 (row 3), 3.0; descending the reverse.
    for (const TCase c : {TCase{1, false, 0}, TCase{2, false, 2}, TCase{3, false, 3}, TCase{4, false, 1},
                          TCase{1, true, 1}, TCase{2, true, 3}, TCase{5, false, -1}, TCase{0, false, -1}}) {
        ident.SetIndex(c.Index);
        ident.SetSortDesc(c.Desc);
        const TAPSelection* picked = ident.GetSelection(data.APSelections);
        EXPECT_EQ(picked ? picked->StartPos() : -1, c.Row) << c.Index << " " << c.Desc;
    }
    // Volume ties go by row the other way round.
    ident.SetIdentKind(asikByPosVol);
    ident.SetSortDesc(false);
    ident.SetIndex(1);
    // AddRunners sets no volumes, so all four tie and the row alone decides. Ascending by volume
    // puts the highest row first, where ascending by odds put the lower row first.
    EXPECT_EQ(ident.GetSelection(data.APSelections)->StartPos(), 3);

    TSelectionFixedOddsAPCondition odds;
    odds.APSelectionIdent().SetIdentKind(asikByPosBackOdds);
    odds.APSelectionIdent().SetIndex(5);
    EXPECT_EQ(ErrorOf(odds, data), QLatin1String("Selection Fixed Odds: Unable to find selection."));
    // A runner without the price is false, not an error.
    odds.APSelectionIdent().SetIndex(1);
    // Position 1 is row 0, which has no price. Treated as 0 it would be below the default of 5 and
    // pass, so a missing price has to be dealt with before the comparison. Position 2 has 2.5 and
    // does pass.
    odds.SetAPCmpKind(ackLessThan);
    EXPECT_FALSE(odds.Check(&data));
    odds.APSelectionIdent().SetIndex(2);
    EXPECT_TRUE(odds.Check(&data));
}

TEST(APConditions, TextConditionsMatchAnyLine)
{
    TMarketNameTextAPCondition name;
    TAPMarketData ascot = MarketAt(0, "Ascot 14:05 R1");
    TAPMarketData york = MarketAt(0, "York 15:10 R2");
    EXPECT_EQ(ErrorOf(name, ascot), QLatin1String(STextToFindNotSpecified));
    // Lines holding nothing but spaces count as no text, so the condition is unusable and says so.
    // The next list shows that a blank line beside a real one is skipped; otherwise it would match
    // any name.
    name.SetLines({QStringLiteral("   "), QString()});
    EXPECT_EQ(ErrorOf(name, ascot), QLatin1String(STextToFindNotSpecified));

    name.SetLines({QStringLiteral("  "), QStringLiteral(" ascot ")});
    EXPECT_TRUE(name.Check(&ascot));
    EXPECT_FALSE(name.Check(&york));
    name.SetCaseSensitive(true);
    EXPECT_FALSE(name.Check(&ascot));
    name.SetLines({QStringLiteral("Ascot")});
    EXPECT_TRUE(name.Check(&ascot));

    // Exclude turns the whole test round, not each line: one matching line is enough to refuse.
    // Ascot fails through R1 and York through its own name, although the other lines do not match
    // them.
    name.SetCaseSensitive(false);
    name.SetExclude(true);
    name.SetLines({QStringLiteral("York"), QStringLiteral("R1"), QStringLiteral("Kempton")});
    EXPECT_FALSE(name.Check(&ascot));
    EXPECT_FALSE(name.Check(&york));
    name.SetLines({QStringLiteral("Kempton")});
    EXPECT_TRUE(name.Check(&ascot));
    // Three lines, to show that the text lists the first two, trimmed, and replaces the rest with
    // dots.
    name.SetLines({QStringLiteral(" York "), QStringLiteral("R1"), QStringLiteral("Kempton")});
    EXPECT_EQ(name.GetDisplayStr(),
              QLatin1String("The market's name DOESN'T CONTAIN any of ['York', 'R1', ...]. Case insensitive."));

    TCompNameTextAPCondition comp;
    comp.SetLines({QStringLiteral("premier")});
    comp.SetCaseSensitive(true);
    TAPMarketData league = MarketAt(0);
    league.CompName = QStringLiteral("English Premier League");
    EXPECT_FALSE(comp.Check(&league));
    comp.SetCaseSensitive(false);
    EXPECT_TRUE(comp.Check(&league));
    EXPECT_EQ(comp.GetDisplayStr(),
              QLatin1String("The competition's name CONTAINS any of ['premier']. Case insensitive."));
}

TEST(APConditions, RaceDistanceOnlyForRacing)
{
    TMarketRaceDistanceAPCondition distance;
    EXPECT_EQ(distance.GetDisplayStr(), QLatin1String("Distance => 1m"));
    TAPMarketData soccer = MarketAt(0, "Arsenal v Spurs - 15:00 Match Odds");
    soccer.EventTypeId = 1;
    EXPECT_EQ(ErrorOf(distance, soccer), QLatin1String(SRaceDistanceUnavailable));
    // This name contains no distance, unlike the two races below. Not knowing the distance is an
    // error and not a false.
    TAPMarketData unknown = MarketAt(EncodeDate(2026, 3, 14), "Ascot - 14:05 To Be Placed");
    unknown.EventId = 9999001;
    EXPECT_EQ(ErrorOf(distance, unknown), QLatin1String(SNoRaceDistanceForMarket));
    // The distance is read from the market's name. Against the default of one mile, 8 furlongs,
    // 2m4f is 20 furlongs and passes, while 7f falls short.
    TAPMarketData longRace = MarketAt(0, "Ascot - 14:05 2m4f Hcap");
    TAPMarketData shortRace = MarketAt(0, "Ascot - 14:05 7f Hcap");
    EXPECT_TRUE(distance.Check(&longRace));
    EXPECT_FALSE(distance.Check(&shortRace));
}

TEST(APConditions, DisplayStrings)
{
    TSelectionFixedOddsAPCondition odds;
    odds.APSelectionIdent().SetIdentKind(asikByPosBackOdds);
    // The identifier is written as key, position and direction, so the defaults appear as 1 and
    // ASC.
    EXPECT_EQ(odds.GetDisplayStr(), QLatin1String("Back Price ('B_ODDS:1,ASC') => 5"));
    odds.APSelectionIdent().SetSortDesc(true);
    odds.SetAPPriceKind(apkNearSP);
    odds.SetAPCmpKind(ackLessThan);
    // 2.125 is exact in binary, a true half, and is expected to round up to 2.13. Whole numbers
    // such as the default 5 are shown without decimals.
    odds.SetPriceValue(2.125);
    EXPECT_EQ(odds.GetDisplayStr(), QLatin1String("Near SP ('B_ODDS:1,DESC') < 2.13"));
    TMarketVolumeAPCondition volume;
    EXPECT_EQ(volume.GetDisplayStr(), QLatin1String("Volume => 1000"));
    EXPECT_FALSE(volume.SelectionDataRequired());
    TAPMarketData market = MarketAt(0);
    // 0.0015 short of 1000, outside the tolerance of 0.001; the next value is 0.0005 short and
    // counts as equal.
    market.TotalMatched = 999.9985;
    EXPECT_FALSE(volume.Check(&market));
    market.TotalMatched = 999.9995;
    EXPECT_TRUE(volume.Check(&market));
}

} // namespace
