/*
 * Checks how stream lines fill the market cache: images, deltas, definitions, runner changes and
 * the holding of change events. Most tests read lines through TStreamCacheReader into a cache and
 * then compare fields, ladders or a printed state. Reading paths that must agree are run side by
 * side on the same lines: each kernel, copied against padded lines, and the one pass over runner
 * lists against the general reader, which escaped keys force. A cache keeps its state from line to
 * line, so the order of lines matters, and many cases begin with kImage because a delta needs its
 * runners to be known.
 */
#include <exchange/stream_cache_reader.h>
#include <exchange/stream_line.h>
#include <exchange/stream_market_cache.h>
#include <exchange/stream_order_cache.h>
#include <model/betting_math.h>
#include <tests/support/test_support.h>

#include "stream_api_fixture.h"

#include <gtest/gtest.h>

#include <QDir>

#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The market "1.5" with runners 11 and 12 as a full image; tests add to it.
const char* kImage =
    R"({"op":"mcm","id":2,"initialClk":"a","clk":"b","ct":"SUB_IMAGE","mc":[{"id":"1.5","marketDefinition":{)"
    R"("eventId":"31389771","eventTypeId":7,"betDelay":0,"status":"OPEN","bspMarket":true,"numberOfWinners":1,)"
    R"("discountAllowed":true,"marketBaseRate":5,"countryCode":"GB","timezone":"Europe/London",)"
    R"("marketTime":"2022-04-19T18:26:00.000Z","bettingType":"ODDS","marketType":"WIN","turnInPlayEnabled":true,)"
    R"("persistenceEnabled":true,"crossMatching":false,"runners":[{"id":11,"sortPriority":1,"status":"ACTIVE",)"
    R"("adjustmentFactor":40.5},{"id":12,"sortPriority":2,"status":"ACTIVE"},{"id":13,"status":"REMOVED",)"
    R"("adjustmentFactor":3.2,"removalDate":" 2022-04-19T17:00:00.000Z "},{"id":14,"status":"HIDDEN"}]},)"
    R"("rc":[{"id":11,"ltp":2.5,"tv":100,"trd":[[2.5,60],[2.6,40]],"atb":[[2.4,10],[2.3,5]],"atl":[[2.6,7]]},)"
    R"({"id":12,"ltp":4,"tv":3}]}]})";

// There is no "ct" in the line, so the items are applied as a delta to what the cache already
// holds.
std::string Delta(const std::string& items)
{
    return R"({"op":"mcm","id":2,"clk":"c","mc":)" + items + "}";
}

struct TCacheCase {
    const char* Name;
    std::vector<std::string> Lines; // after kImage
    std::function<void(const TMarketData& md)> Check;
};

// A missing runner raises instead of giving a null reference, and the test then fails with the id
// in its message. Handicap 0 is the default, so a runner listed at another handicap has to be
// asked for with it.
TContender& Runner(const TMarketData& md, int id, double hc = 0)
{
    TContender* runner = md.FindSelection(id, hc);
    if (!runner)
        throw std::runtime_error("runner " + std::to_string(id) + " missing");
    return *runner;
}

// Prints the levels in the order the ladder holds them, each as price:amount and a blank. The
// expected texts have prices rising, so the best back price comes last: "2.3:5 2.4:10 ". The
// stream drops trailing zeros, so a price of 3.0 prints as 3.
std::string BackLadder(const TContender& runner)
{
    std::ostringstream out;
    for (const TPriceItem& item : runner.BackPrices())
        out << item.BFOdds << ':' << item.Amount << ' ';
    return out.str();
}

// The lay side rises too, which puts the best lay price first, as in "5.1:1 5.2:2 ".
std::string LayLadder(const TContender& runner)
{
    std::ostringstream out;
    for (const TPriceItem& item : runner.LayPrices())
        out << item.BFOdds << ':' << item.Amount << ' ';
    return out.str();
}

class StreamMarketCacheTest : public ::testing::TestWithParam<TCacheCase> {};

// Each case gets a cache of its own and starts from kImage, so cases do not affect one another.
// The lines must be taken without an error before the check looks at market 1.5.
TEST_P(StreamMarketCacheTest, AppliesTheChange)
{
    TStreamMarketCache cache;
    TStreamCacheReader reader(&cache);
    ASSERT_TRUE(reader.ReadLine(kImage));
    for (const std::string& line : GetParam().Lines)
        ASSERT_TRUE(reader.ReadLine(line)) << line;
    const TMarketData* md = cache.Find(1, 5);
    ASSERT_NE(md, nullptr);
    GetParam().Check(*md);
}

// The cases come in pairs where image and delta differ: a field absent from a delta keeps its
// value, while one absent from a full image goes to its default. In the traded volume case the
// image's 60 at 2.5 is removed, 5 at 2.7 is added and the price 0.5 is ignored, so 40 + 5 = 45
// remain.
const TCacheCase kCacheCases[] = {
    {"FullImage",
     {},
     [](const TMarketData& md) {
         EXPECT_EQ(md.EventId, 31389771) << "a numeric string";
         EXPECT_EQ(md.EventTypeId, 7);
         EXPECT_EQ(md.MarketStatus, QStringLiteral("OPEN"));
         EXPECT_TRUE(md.BSPMarket);
         EXPECT_TRUE(md.DiscountAllowed);
         EXPECT_DOUBLE_EQ(md.MarketBaseRate, 5);
         EXPECT_EQ(md.CountryISO3, QStringLiteral("GB"));
         EXPECT_EQ(md.TimeZone, QStringLiteral("Europe/London"));
         EXPECT_DOUBLE_EQ(md.StartTimeGMT, EncodeDateTime(2022, 4, 19, 18, 26, 0, 0));
         EXPECT_EQ(md.BettingType, mtOdds);
         EXPECT_EQ(md.MarketType, QStringLiteral("WIN"));
         EXPECT_TRUE(md.TurningInplay);
         EXPECT_TRUE(md.PersEnabled);
         EXPECT_FALSE(md.CrossMatching);
         ASSERT_EQ(md.Selections.size(), 2u) << "the removed and the hidden runner are not listed";
         const TContender& first = Runner(md, 11);
         EXPECT_EQ(first.StartPos(), 1);
         EXPECT_DOUBLE_EQ(first.ReductionFactor(), 40.5);
         EXPECT_DOUBLE_EQ(first.LastPriceMatched(), 2.5);
         EXPECT_DOUBLE_EQ(first.TotalAmountMatched(), 100);
         // The total is summed from the trd levels, 60 + 40, and is separate from the tv field,
         // which happens to be 100 as well.
         EXPECT_DOUBLE_EQ(first.GetTotalTradedVolume(), 100);
         EXPECT_EQ(BackLadder(first), "2.3:5 2.4:10 ");
         EXPECT_EQ(LayLadder(first), "2.6:7 ");
         // A record is id, handicap, factor and removal date. Runner 13 names no handicap, so 0
         // stands there, and the blanks around its date are trimmed. The hidden runner 14 leaves
         // no record.
         EXPECT_EQ(md.RemovedRunners, QStringLiteral("13,0,3.2,2022-04-19T17:00:00.000Z"));
     }},
    {"ImgItemReplacesTheMarket",
     {Delta(R"([{"id":"1.5","rc":[{"id":11,"batb":[[0,2.2,3]]}]}])"),
      Delta(R"([{"id":"1.5","img":true,"marketDefinition":{"status":"SUSPENDED","runners":[{"id":21,"status":"ACTIVE"}]}}])")},
     [](const TMarketData& md) {
         // The first delta gives runner 11 a level record, so the empty BDList below shows that
         // the image dropped it. Runners 11 and 12 and the record of removed runner 13 go as well.
         ASSERT_EQ(md.Selections.size(), 1u);
         EXPECT_EQ(static_cast<const TContender&>(*md.Selections[0]).ContenderId(), 21);
         EXPECT_TRUE(md.BDList.empty());
         EXPECT_TRUE(md.RemovedRunners.isEmpty());
         EXPECT_EQ(md.MarketStatus, QStringLiteral("SUSPENDED"));
         EXPECT_EQ(md.EventId, 0) << "the definition was applied as a delta to a fresh cache";
     }},
    {"DeltaWithoutMarketTimeKeepsIt",
     {Delta(R"([{"id":"1.5","marketDefinition":{"status":"SUSPENDED"}}])")},
     [](const TMarketData& md) {
         EXPECT_DOUBLE_EQ(md.StartTimeGMT, EncodeDateTime(2022, 4, 19, 18, 26, 0, 0));
         EXPECT_EQ(md.MarketStatus, QStringLiteral("SUSPENDED"));
         EXPECT_EQ(md.MarketType, QStringLiteral("WIN"));
     }},
    {"FullImageWithoutMarketTimeSetsZero",
     {R"({"op":"mcm","id":2,"ct":"SUB_IMAGE","mc":[{"id":"1.5","marketDefinition":{"status":"OPEN","runners":[{"id":11,"status":"ACTIVE"}]}}]})"},
     [](const TMarketData& md) {
         // The time, type and BSP flag set by kImage do not survive, because the full image starts
         // the market anew instead of altering it.
         EXPECT_DOUBLE_EQ(md.StartTimeGMT, 0);
         EXPECT_TRUE(md.MarketType.isEmpty());
         EXPECT_FALSE(md.BSPMarket);
     }},
    {"FullImageRunnerWithoutLtpSetsZero",
     {R"({"op":"mcm","id":2,"ct":"SUB_IMAGE","mc":[{"id":"1.5","marketDefinition":{"runners":[{"id":11,"status":"ACTIVE"}]},"rc":[{"id":11,"tv":5}]}]})"},
     [](const TMarketData& md) {
         EXPECT_DOUBLE_EQ(Runner(md, 11).LastPriceMatched(), 0);
         EXPECT_DOUBLE_EQ(Runner(md, 11).TotalAmountMatched(), 5);
     }},
    {"DeltaRunnerWithoutLtpKeepsIt",
     {Delta(R"([{"id":"1.5","rc":[{"id":11,"tv":120}]}])")},
     [](const TMarketData& md) {
         EXPECT_DOUBLE_EQ(Runner(md, 11).LastPriceMatched(), 2.5);
         EXPECT_DOUBLE_EQ(Runner(md, 11).TotalAmountMatched(), 120);
     }},
    {"AtbPriceOfOneIgnoredAndSizeZeroRemoves",
     {Delta(R"([{"id":"1.5","rc":[{"id":11,"atb":[[1.0,5],[2.4,0],[3],[2.1,1,9]],"atl":[[2.6,0],[2.8,4]]}]}])")},
     [](const TMarketData& md) {
         // Back side: the price 1.0 is ignored, size 0 removes 2.4, [3] has no size and is
         // skipped, and [2.1,1,9] is used without its third number. With 2.3:5 left from the image
         // that gives two levels. On the lay side 2.6 goes and 2.8 comes.
         EXPECT_EQ(BackLadder(Runner(md, 11)), "2.1:1 2.3:5 ");
         EXPECT_EQ(LayLadder(Runner(md, 11)), "2.8:4 ");
     }},
    {"TradedVolumeSetAndRemoved",
     {Delta(R"([{"id":"1.5","rc":[{"id":11,"trd":[[2.5,0],[2.7,5],[0.5,9]]}]}])")},
     [](const TMarketData& md) { EXPECT_DOUBLE_EQ(Runner(md, 11).GetTotalTradedVolume(), 45); }},
    {"RunnerRemovedTwiceKeepsOneRecordWithTheSecondFactor",
     {Delta(R"([{"id":"1.5","marketDefinition":{"runners":[{"id":11,"status":"REMOVED","adjustmentFactor":10.1,"removalDate":"2022-04-19T17:10:00.000Z"}]}}])"),
      Delta(R"([{"id":"1.5","marketDefinition":{"runners":[{"id":11,"status":"REMOVED","adjustmentFactor":12.5,"removalDate":"2022-04-19T17:20:00.000Z"}]}}])")},
     [](const TMarketData& md) {
         // The second removal finds the runner already gone from the list but still updates its
         // record: factor 10.1 becomes 12.5 and the date changes too. The record keeps its place
         // behind that of runner 13.
         EXPECT_EQ(md.FindSelection(11, 0), nullptr);
         EXPECT_EQ(md.RemovedRunners, QStringLiteral("13,0,3.2,2022-04-19T17:00:00.000Z|"
                                                     "11,0,12.5,2022-04-19T17:20:00.000Z"));
     }},
    {"BatbCopyStopsAtTheFirstEmptyLevel",
     {Delta(R"([{"id":"1.5","rc":[{"id":11,"batb":[[0,3.1,20],[1,0,0],[2,3.0,7]],"batl":[[0,3.2,8]]}]}])")},
     [](const TMarketData& md) {
         // Level 0 is copied to the ladder, level 1 is empty and ends the copy, so 3.0 at level 2
         // does not reach it. The image's 2.4 and 2.3 are gone because level ladders replace the
         // offers.
         EXPECT_EQ(BackLadder(Runner(md, 11)), "3.1:20 ") << "the stream ladders were cleared";
         EXPECT_EQ(LayLadder(Runner(md, 11)), "3.2:8 ");
         ASSERT_EQ(md.BDList.size(), 1u);
         EXPECT_FLOAT_EQ(md.BDList[0]->Batb[2].Odds, 3.0f) << "a stored level stays";
     }},
    {"OffersBesideLevelLaddersGiveWayToTheLevels",
     {Delta(R"([{"id":"1.5","rc":[{"id":11,"atb":[[2.2,9],[2.4,0]],"atl":[[2.7,3]],"batl":[[0,2.9,4]]}]}])")},
     [](const TMarketData& md) {
         // The change brings offers for both sides and levels for the lay side only. Both ladders
         // are then filled from the levels, so the back side ends up empty and the offer 2.7:3
         // does not show.
         EXPECT_EQ(BackLadder(Runner(md, 11)), "") << "no back levels stored";
         EXPECT_EQ(LayLadder(Runner(md, 11)), "2.9:4 ");
     }},
    {"LevelLaddersOutOfOrderOrRepeatedTakenLevelByLevel",
     {Delta(R"([{"id":"1.5","rc":[{"id":11,"bdatb":[[0,2.9,5],[1,3.0,4],[2,3.0,0]],)"
            R"("bdatl":[[0,4.0,1],[1,3.9,2],[2,4.0,3]]}]}])")},
     [](const TMarketData& md) {
         // Levels are applied in turn by price. Back: 2.9:5, then 3.0:4, then 3.0 with amount 0,
         // which takes 3.0 out again. Lay: 4.0:1, then 3.9:2, which sorts in front, then 4.0
         // again, whose 3 replaces the 1.
         EXPECT_EQ(BackLadder(Runner(md, 11)), "2.9:5 ") << "the repeated price of no amount removes its level";
         EXPECT_EQ(LayLadder(Runner(md, 11)), "3.9:2 4:3 ") << "the repeated price takes the later amount";
     }},
    {"LevelAmountsRoundHalfAwayFromZero",
     {Delta(R"([{"id":"1.5","rc":[{"id":11,"bdatb":[[0,3.0,0.125],[1,2.9,0.375]],"bdatl":[[0,3.1,0.0625]]}]}])")},
     [](const TMarketData& md) {
         // 0.125 and 0.375 are exact in binary, so they are true halves. Rounding half to even
         // would give 0.12 for the first, so the 0.13 tells the two ways apart. 0.0625 lies below
         // the half and rounds down to 0.06.
         EXPECT_EQ(BackLadder(Runner(md, 11)), "2.9:0.38 3:0.13 ");
         EXPECT_EQ(LayLadder(Runner(md, 11)), "3.1:0.06 ");
     }},
    {"LevelAboveNineIgnored",
     {Delta(R"([{"id":"1.5","rc":[{"id":11,"bdatb":[[12,3.0,5],[0,2.9,4]]}]}])")},
     [](const TMarketData& md) { EXPECT_EQ(BackLadder(Runner(md, 11)), "2.9:4 "); }},
    {"DisplayLaddersWinOnlyWhenTheChangeHoldsThem",
     {Delta(R"([{"id":"1.5","rc":[{"id":11,"batb":[[0,3.1,20]],"bdatb":[[0,3.05,2]]}]}])"),
      Delta(R"([{"id":"1.5","rc":[{"id":12,"batl":[[0,5.1,1],[1,5.2,2]]}]}])")},
     [](const TMarketData& md) {
         // The first change has both kinds of ladder for runner 11, and bdatb is taken over batb.
         // The second has only batl for runner 12, which is then used as it is.
         EXPECT_EQ(BackLadder(Runner(md, 11)), "3.05:2 ");
         EXPECT_EQ(LayLadder(Runner(md, 12)), "5.1:1 5.2:2 ");
     }},
    {"ChangeForAnUnknownRunnerIgnored",
     {Delta(R"([{"id":"1.5","rc":[{"id":99,"ltp":7,"atb":[[3,3]]}]}])")},
     [](const TMarketData& md) {
         EXPECT_EQ(md.Selections.size(), 2u);
         EXPECT_TRUE(md.BDList.empty());
     }},
    {"DeltaDefinitionAddsAndUpdatesRunners",
     {Delta(R"([{"id":"1.5","marketDefinition":{"runners":[{"id":12,"status":"WINNER","bsp":4.4},{"id":15,"hc":-1.5,"status":"ACTIVE","sortPriority":5},{"id":16,"status":"HIDDEN"}]}}])")},
     [](const TMarketData& md) {
         // Runner 12 is updated in place, 15 is new and is added at its handicap of -1.5, and 16
         // is hidden and is not added.
         EXPECT_EQ(Runner(md, 12).Status(), rsWinner);
         EXPECT_DOUBLE_EQ(Runner(md, 12).ActualSP(), 4.4);
         EXPECT_EQ(Runner(md, 12).StartPos(), 2) << "kept: not in the change";
         EXPECT_EQ(Runner(md, 15, -1.5).StartPos(), 5);
         EXPECT_EQ(md.FindSelection(16, 0), nullptr);
     }},
    {"RunnersNamedOutOfListOrderTakeTheirOwnChanges",
     {Delta(R"([{"id":"1.5","rc":[{"id":12,"ltp":5,"bdatb":[[0,5,1]]},{"id":11,"ltp":3,"bdatb":[[0,3,2]]}]}])"),
      Delta(R"([{"id":"1.5","rc":[{"id":11,"bdatl":[[0,3.5,4]]},{"id":12,"bdatl":[[0,5.5,6]]}]}])"),
      Delta(R"([{"id":"1.5","rc":[{"id":12,"tv":9}]}])")},
     [](const TMarketData& md) {
         // The first change names 12 before 11, the reverse of the list, and the third names 12
         // alone. Finding a runner by its position in the change alone would put 12's price of 5
         // on runner 11.
         EXPECT_DOUBLE_EQ(Runner(md, 11).LastPriceMatched(), 3);
         EXPECT_DOUBLE_EQ(Runner(md, 12).LastPriceMatched(), 5);
         EXPECT_DOUBLE_EQ(Runner(md, 12).TotalAmountMatched(), 9);
         EXPECT_EQ(BackLadder(Runner(md, 11)), "3:2 ");
         EXPECT_EQ(LayLadder(Runner(md, 11)), "3.5:4 ");
         EXPECT_EQ(BackLadder(Runner(md, 12)), "5:1 ");
         EXPECT_EQ(LayLadder(Runner(md, 12)), "5.5:6 ");
         ASSERT_EQ(md.BDList.size(), 2u);
         EXPECT_EQ(md.BDList[0]->SelectionId, 12) << "records in the order the runners first brought levels";
     }},
    {"AHandicapWithinTheToleranceOfAnEarlierOneGoesToTheFirst",
     // Runner 11 at handicap 0.0005 lists third; a change naming it third
     // is still the first of the list with that id and handicap.
     {R"({"op":"mcm","id":2,"ct":"SUB_IMAGE","mc":[{"id":"1.5","marketDefinition":{"runners":[)"
      R"({"id":11,"status":"ACTIVE"},{"id":12,"status":"ACTIVE"},{"id":11,"hc":0.0005,"status":"ACTIVE"}]}}]})",
      Delta(R"([{"id":"1.5","rc":[{"id":12,"tv":1},{"id":12,"tv":2},{"id":11,"hc":0.0005,"ltp":9,"bdatb":[[0,9,1]]}]}])")},
     [](const TMarketData& md) {
         // Handicaps 0 and 0.0005 count as equal, so the first runner 11 in the list takes the
         // change. The two entries for 12 make the entry for 11 the third of the change, level
         // with the third runner of the list, where a match by position would find the wrong one.
         ASSERT_EQ(md.Selections.size(), 3u);
         const auto& first = static_cast<const TContender&>(*md.Selections[0]);
         const auto& third = static_cast<const TContender&>(*md.Selections[2]);
         EXPECT_DOUBLE_EQ(first.LastPriceMatched(), 9);
         EXPECT_EQ(BackLadder(first), "9:1 ");
         EXPECT_DOUBLE_EQ(third.LastPriceMatched(), 0);
         EXPECT_EQ(BackLadder(third), "");
     }},
    {"ARemovedRunnerLeavesNoIdBehindThatHidesASharedOne",
     // With 12 removed, the two entries of runner 11 are all the list holds:
     // a change naming 11 at 0.0005 second still goes to the first of them.
     {R"({"op":"mcm","id":2,"ct":"SUB_IMAGE","mc":[{"id":"1.5","marketDefinition":{"runners":[)"
      R"({"id":11,"status":"ACTIVE"},{"id":11,"hc":0.0005,"status":"ACTIVE"},{"id":12,"status":"ACTIVE"}]}}]})",
      Delta(R"([{"id":"1.5","marketDefinition":{"runners":[{"id":12,"status":"REMOVED"}]}}])"),
      Delta(R"([{"id":"1.5","rc":[{"id":11,"tv":1},{"id":11,"hc":0.0005,"ltp":9}]}])")},
     [](const TMarketData& md) {
         // The list now holds runner 11 at 0 and at 0.0005. The second entry of the change is
         // level with the second runner, yet the price of 9 has to go to the first.
         ASSERT_EQ(md.Selections.size(), 2u);
         EXPECT_DOUBLE_EQ(static_cast<const TContender&>(*md.Selections[0]).LastPriceMatched(), 9);
         EXPECT_DOUBLE_EQ(static_cast<const TContender&>(*md.Selections[1]).LastPriceMatched(), 0);
     }},
    {"LineAndRangeAreUnknownBettingTypes",
     {Delta(R"([{"id":"1.5","marketDefinition":{"bettingType":"LINE"}}])")},
     [](const TMarketData& md) { EXPECT_EQ(md.BettingType, mtUnknown); }},
    {"StringNumbersTheExchangeSends",
     {Delta(R"([{"id":"1.5","rc":[{"id":11,"spn":"Infinity","spf":"NaN"}]}])")},
     [](const TMarketData& md) {
         // Both values come as texts in the line, and these two words are read as numbers instead
         // of raising an error.
         EXPECT_TRUE(std::isinf(Runner(md, 11).NearSP()));
         EXPECT_TRUE(std::isnan(Runner(md, 11).FarSP()));
     }},
};

// The case name becomes part of the test name, so a name must be unique in the table and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, StreamMarketCacheTest, ::testing::ValuesIn(kCacheCases),
                         [](const ::testing::TestParamInfo<TCacheCase>& param) { return std::string(param.param.Name); });

TEST(StreamMarketCacheTypes, BettingTypesAndRunnerStatuses)
{
    EXPECT_EQ(StreamBettingType("ODDS"), mtOdds);
    EXPECT_EQ(StreamBettingType("ASIAN_HANDICAP_DOUBLE_LINE"), mtAHDouble);
    EXPECT_EQ(StreamBettingType("ASIAN_HANDICAP_SINGLE_LINE"), mtAHSingle);
    EXPECT_EQ(StreamBettingType("RANGE"), mtUnknown);
    EXPECT_EQ(StreamRunnerStatus("WINNER"), rsWinner);
    EXPECT_EQ(StreamRunnerStatus("PLACED"), rsPlaced);
    EXPECT_EQ(StreamRunnerStatus("LOSER"), rsLoser);
    // REMOVED gives rsActive here, so this function does not tell that a runner is gone. As the
    // cases above show, removal takes the runner off the list and writes a record.
    EXPECT_EQ(StreamRunnerStatus("REMOVED"), rsActive);
}

TEST(StreamMarketCacheImages, FullImageFreesEveryMarketAndDeltasCreateThem)
{
    TStreamMarketCache cache;
    TStreamCacheReader reader(&cache);
    // Both markets are unknown to the empty cache, and items that hold only an id are enough to
    // create them.
    ASSERT_TRUE(reader.ReadLine(Delta(R"([{"id":"1.7"},{"id":"2.8"}])")));
    EXPECT_EQ(cache.Markets().size(), 2u);
    ASSERT_TRUE(reader.ReadLine(kImage));
    ASSERT_EQ(cache.Markets().size(), 1u);
    EXPECT_NE(cache.Find(1, 5), nullptr);
    // A heartbeat carries no data; an image without items still empties.
    ASSERT_TRUE(reader.ReadLine(R"({"op":"mcm","id":2,"clk":"x","ct":"HEARTBEAT"})"));
    EXPECT_EQ(cache.Markets().size(), 1u);
    ASSERT_TRUE(reader.ReadLine(R"({"op":"mcm","id":2,"ct":"SUB_IMAGE"})"));
    EXPECT_TRUE(cache.Markets().empty());
    // "ct" after the items is still seen first.
    ASSERT_TRUE(reader.ReadLine(R"({"op":"mcm","mc":[{"id":"1.9"}],"ct":"SUB_IMAGE"})"));
    // The line must free 1.9 and keep its own 1.10. If "ct" took effect only when reached, after
    // the items, the image would free the market it had just brought.
    ASSERT_TRUE(reader.ReadLine(R"({"op":"mcm","mc":[{"id":"1.10"}],"ct":"SUB_IMAGE"})"));
    ASSERT_EQ(cache.Markets().size(), 1u);
    // The part after the point is read as a whole number, so "1.10" is market 10 and differs from
    // "1.1".
    EXPECT_NE(cache.Find(1, 10), nullptr);
}

TEST(StreamMarketCacheImages, MalformedValuesRaiseAndKeepWhatWasApplied)
{
    TStreamMarketCache cache;
    TStreamCacheReader reader(&cache);
    ASSERT_TRUE(reader.ReadLine(kImage));
    // One cache and one reader go through all six lines, so the reader has to work on after it
    // raised. The faults are a market id that is not numeric, a text as price, a market id that is
    // a bare number, trailing letters in a number, a number as status, and an object where "rc"
    // needs a list.
    for (const std::string& line :
         {Delta(R"([{"id":"1.5","rc":[{"id":11,"ltp":3.5}]},{"id":"x.y"}])"),
          Delta(R"([{"id":"1.5","rc":[{"id":11,"ltp":"high"}]}])"), Delta(R"([{"id":15}])"),
          Delta(R"([{"id":"1.5","marketDefinition":{"eventId":"31x"}}])"),
          Delta(R"([{"id":"1.5","marketDefinition":{"status":5}}])"), Delta(R"([{"id":"1.5","rc":{}}])")})
        EXPECT_THROW(reader.ReadLine(line), EStreamFormatError) << line;
    // 3.5 comes from the first line, whose second item failed. The next line's "high" must leave
    // that value as it is.
    EXPECT_DOUBLE_EQ(Runner(*cache.Find(1, 5), 11).LastPriceMatched(), 3.5) << "applied before the failure";
}

// A definition of many runners removing half of them: the list keeps the
// others in order, the records keep theirs (a record replaced in place, new
// ones appended), and runner changes after it reach the right runners.
TEST(StreamMarketCacheImages, ManyRemovedRunnersInOneDefinition)
{
    TStreamMarketCache cache;
    TStreamCacheReader reader(&cache);
    ASSERT_TRUE(reader.ReadLine(kImage));
    std::string runners = R"({"id":13,"status":"REMOVED","adjustmentFactor":9})";
    // Ids 100 to 2099 are 2000 runners: the 1000 even ones are listed, and the 1000 odd ones are
    // new to the cache and arrive as already removed. Handicaps run through 0, 1 and 2, so id 101
    // has handicap 2.
    for (int id = 100; id < 2100; ++id)
        runners += R"(,{"id":)" + std::to_string(id) + R"(,"hc":)" + std::to_string(id % 3) + R"(,"status":")"
                   + (id % 2 ? "REMOVED" : "ACTIVE") + R"(","sortPriority":)" + std::to_string(id) + "}";
    ASSERT_TRUE(reader.ReadLine(Delta(R"([{"id":"1.5","marketDefinition":{"runners":[)" + runners + "]}}]")));
    std::string changes;
    for (int id = 100; id < 2100; id += 2)
        changes += (changes.empty() ? "" : ",") + std::string(R"({"id":)") + std::to_string(id) + R"(,"hc":)"
                   + std::to_string(id % 3) + R"(,"ltp":)" + std::to_string(id) + "}";
    ASSERT_TRUE(reader.ReadLine(Delta(R"([{"id":"1.5","rc":[)" + changes + "]}]")));
    // The reference is used again after the next delta, so the test relies on a delta altering the
    // market in place.
    const TMarketData& md = *cache.Find(1, 5);
    // Runners 11 and 12 of the image and the 1000 even ones make 1002. The new ones start at index
    // 2, where id 100 stands, with 102 at index 3.
    ASSERT_EQ(md.Selections.size(), 1002u);
    for (std::size_t at = 2; at < md.Selections.size(); ++at) {
        const auto& runner = static_cast<const TContender&>(*md.Selections[at]);
        ASSERT_EQ(runner.ContenderId(), 100 + 2 * static_cast<int>(at - 2));
        EXPECT_DOUBLE_EQ(runner.LastPriceMatched(), runner.ContenderId());
    }
    const QStringList records = md.RemovedRunners.split(QLatin1Char('|'));
    ASSERT_EQ(records.size(), 1001);
    // Runner 13 had a record with factor 3.2 from the image. It is replaced where it stood, so it
    // stays in front of the 1000 new records, and the total is 1001.
    EXPECT_TRUE(records[0].startsWith(QStringLiteral("13,0,9,"))) << records[0].toStdString();
    EXPECT_TRUE(records[1].startsWith(QStringLiteral("101,2,"))) << records[1].toStdString();
    EXPECT_TRUE(records[1000].startsWith(QStringLiteral("2099,2,"))) << records[1000].toStdString();
    // A runner removed again replaces its record; the same id at another
    // handicap is a record of its own.
    ASSERT_TRUE(reader.ReadLine(Delta(
        R"([{"id":"1.5","marketDefinition":{"runners":[{"id":101,"hc":2,"status":"REMOVED","adjustmentFactor":7},)"
        R"({"id":101,"hc":1,"status":"REMOVED"}]}}])")));
    const QStringList again = md.RemovedRunners.split(QLatin1Char('|'));
    // Runner 101 at handicap 2 only changes its record, while 101 at handicap 1 adds one: 1001 + 1
    // = 1002.
    ASSERT_EQ(again.size(), 1002);
    EXPECT_TRUE(again[1].startsWith(QStringLiteral("101,2,7,"))) << again[1].toStdString();
    EXPECT_TRUE(again[1001].startsWith(QStringLiteral("101,1,"))) << again[1001].toStdString();
}

// A thousand watched markets each keep their runners' levels: an image gives
// every runner's ladders and traded volumes just the room their levels take,
// whether the offers or the level ladders fill them.
TEST(StreamMarketCacheImages, AnImageGivesEachLadderTheRoomOfItsLevels)
{
    const QByteArray recorded = ReadFixture(QStringLiteral("flumine/tests/resources/1.197931750"));
    const std::string greyhounds(recorded.constData(), static_cast<std::size_t>(recorded.indexOf('\n')));
    // The market's image again after a runner's offers gave way to level
    // ladders: the room the offers took is not handed to the new runner.
    const std::vector<std::string> levelsThenImage = {
        kImage,
        Delta(R"([{"id":"1.5","rc":[{"id":11,"bdatb":[[0,2.5,1],[1,2.4,2],[2,2.3,3]],"bdatl":[[0,2.6,1]]}]}])"),
        Delta(R"([{"id":"1.5","img":true,"marketDefinition":{"runners":[{"id":11,"status":"ACTIVE"},)"
              R"({"id":12,"status":"ACTIVE"}]},"rc":[{"id":11,"bdatb":[[0,3.0,5]],"bdatl":[[0,3.2,4]]}]}])")};
    struct TRoomCase {
        const char* Name;
        std::vector<std::string> Lines;
        // The number of listed runners to expect, checked first so that the loop over them cannot
        // pass on an empty market.
        std::size_t Runners;
    };
    const TRoomCase cases[] = {
        {"offers", {kImage}, 2},
        {"level ladders", {greyhounds}, 6},
        {"level ladders in a later image", levelsThenImage, 2},
    };
    for (const TRoomCase& entry : cases) {
        SCOPED_TRACE(entry.Name);
        TStreamMarketCache cache;
        TStreamCacheReader reader(&cache);
        for (const std::string& line : entry.Lines)
            ASSERT_TRUE(reader.ReadLine(line));
        ASSERT_EQ(cache.Markets().size(), 1u);
        const TMarketData& md = *cache.Markets().front();
        ASSERT_EQ(md.Selections.size(), entry.Runners);
        std::size_t levels = 0;
        for (const auto& item : md.Selections) {
            const TBaseContender& runner = *item;
            // Equal capacity and size mean that the vector holds no spare room after the image.
            EXPECT_EQ(runner.BackPrices().capacity(), runner.BackPrices().size());
            EXPECT_EQ(runner.LayPrices().capacity(), runner.LayPrices().size());
            EXPECT_EQ(runner.TradedVolumes().capacity(), runner.TradedVolumes().size());
            levels += runner.BackPrices().size() + runner.LayPrices().size();
        }
        // Empty ladders would meet the checks above with 0 equal to 0, so at least one level has
        // to be there.
        EXPECT_GT(levels, 0u);
    }
}

// The recorded change files, one message a line.
QStringList RecordedStreamFiles()
{
    // A missing directory gives an empty list. The callers that rely on these files assert that it
    // is not empty, as their loops would otherwise pass without reading anything.
    QStringList files;
    const QString dir = FixturesDir();
    for (const QString& name : QDir(dir + QStringLiteral("/betfair/tests/resources"))
                                   .entryList({QStringLiteral("streaming_mcm_*.json")}, QDir::Files, QDir::Name))
        files.append(dir + QStringLiteral("/betfair/tests/resources/") + name);
    return files;
}

TEST(StreamMarketCacheFixtures, EveryRecordedMarketChangeFileApplies)
{
    const QStringList files = RecordedStreamFiles();
    ASSERT_FALSE(files.isEmpty());
    for (const QString& path : files) {
        SCOPED_TRACE(path.toStdString());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        TStreamMarketCache cache;
        TStreamCacheReader reader(&cache);
        int lines = 0;
        while (!file.atEnd()) {
            const QByteArray line = file.readLine().trimmed();
            if (line.isEmpty())
                continue;
            std::string_view op;
            bool read = false;
            EXPECT_NO_THROW(read = reader.ReadLine(std::string_view(line.constData(), line.size()), &op));
            EXPECT_TRUE(read);
            EXPECT_EQ(op, "mcm");
            ++lines;
        }
        EXPECT_GT(lines, 0);
        // A heartbeat brings no market, so that file alone may leave the cache empty.
        if (!path.endsWith(QStringLiteral("HEARTBEAT.json"))) {
            EXPECT_FALSE(cache.Markets().empty());
        }
    }
    // One file checked in detail: the image's market and a runner's ladder.
    TStreamMarketCache cache;
    TStreamCacheReader reader(&cache);
    const QByteArray image = ReadFixture(QStringLiteral("betfair/tests/resources/streaming_mcm_SUB_IMAGE.json"));
    // The view starts at the first raw byte and has the trimmed length, which cuts a line break at
    // the end. This fits only a fixture that does not begin with blanks.
    ASSERT_TRUE(reader.ReadLine(std::string_view(image.constData(), image.trimmed().size())));
    const TMarketData* md = cache.Find(1, 126235656);
    ASSERT_NE(md, nullptr);
    EXPECT_EQ(md->MarketStatus, QStringLiteral("OPEN"));
    EXPECT_EQ(md->EventId, 27890558);
    EXPECT_FALSE(md->Selections.empty());
    EXPECT_FALSE(MarketCacheReport(cache).empty());
}

// Everything the cache holds of its markets, numbers exact: every level of
// both ladders and the traded volumes, the level ladders and the runner
// fields.
std::string FullCacheState(const TStreamMarketCache& cache)
{
    std::ostringstream out;
    // Hexadecimal output shows each number in full, so two states print alike only if their
    // numbers are equal to the last bit. Decimal output at the default precision would hide small
    // differences.
    out << std::hexfloat;
    auto levels = [&out](const TPriceItems& items) {
        for (const TPriceItem& item : items)
            out << ' ' << item.Odds << '/' << item.BFOdds << '/' << item.Amount;
        // The line ends even for an empty ladder, so levels of the back side cannot be taken for
        // levels of the lay side when two states are compared.
        out << '\n';
    };
    for (const auto& md : cache.Markets()) {
        out << md->MarketId << ' ' << md->MarketStatus.toStdString() << '\n';
        for (const auto& item : md->Selections) {
            const auto& runner = static_cast<const TContender&>(*item);
            out << runner.ContenderId() << ' ' << runner.Handicap() << ' ' << runner.LastPriceMatched() << ' '
                << runner.TotalAmountMatched() << ' ' << runner.NearSP() << ' ' << runner.FarSP() << '\n';
            levels(runner.BackPrices());
            levels(runner.LayPrices());
            levels(runner.TradedVolumes());
        }
        // Records print in list order with their unused levels too, so a difference in order or in
        // a level that never reached a ladder shows up.
        for (const auto& record : md->BDList) {
            out << record->SelectionId << ' ' << record->Handicap;
            for (const TPDArray* ladder : {&record->Bdatb, &record->Bdatl, &record->Batb, &record->Batl})
                for (const TPD& level : *ladder)
                    out << ' ' << level.Odds << '/' << level.Amt;
            out << '\n';
        }
    }
    return out.str();
}

// The same line with every key of its runner changes escaped ("\u0061tb"
// for "atb"): the same message, which the reader can no longer take in its
// one pass over plain runner lists.
std::string WithEscapedRunnerKeys(std::string line)
{
    for (const char* key : {"\"id\":", "\"hc\":", "\"tv\":", "\"ltp\":", "\"spn\":", "\"spf\":", "\"trd\":",
                            "\"atb\":", "\"atl\":", "\"bdatb\":", "\"bdatl\":", "\"batb\":", "\"batl\":"}) {
        const std::string plain(key);
        const std::string escaped = "\"\\u00" + std::to_string(static_cast<int>(plain[1]) / 16)
            + "0123456789abcdef"[plain[1] % 16] + plain.substr(2);
        // The search goes on behind the text just put in. Each match is replaced, those in the
        // head and the definition too, which leaves the message the same. A key with a blank
        // before its colon is not matched and stays plain.
        for (std::size_t at = line.find(plain); at != std::string::npos; at = line.find(plain, at + escaped.size()))
            line.replace(at, plain.size(), escaped);
    }
    return line;
}

// The reader is built once per instruction set: every one the processor
// runs fills the cache alike from every recorded file, whether it copies a
// line or reads it where it is queued, and the best of them is the one
// taken.
TEST(StreamMarketCacheFixtures, EveryKernelThatRunsHereFillsTheSameCache)
{
    const QStringList files = RecordedStreamFiles();
    ASSERT_FALSE(files.isEmpty());
    std::vector<const char*> kernels;
    // The order matters: the default parser is expected to pick the first name of this list that
    // runs here, so a faster kernel has to stand before a slower one.
    for (const char* kernel : {"icelake", "haswell", "westmere", "fallback"})
        if (TStreamLineParser::KernelRunsHere(kernel))
            kernels.push_back(kernel);
    ASSERT_FALSE(kernels.empty());
    EXPECT_STREQ(TStreamLineParser().KernelName(), kernels.front());
    EXPECT_FALSE(TStreamLineParser::KernelRunsHere("sparc"));
    EXPECT_THROW(TStreamLineParser("sparc"), Exception);
    for (const QString& path : files) {
        SCOPED_TRACE(path.toStdString());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        std::vector<std::string> lines;
        while (!file.atEnd()) {
            const QByteArray line = file.readLine().trimmed();
            if (!line.isEmpty())
                lines.emplace_back(line.constData(), static_cast<std::size_t>(line.size()));
        }
        std::string first;
        for (const char* kernel : kernels) {
            SCOPED_TRACE(kernel);
            TStreamMarketCache copied;
            TStreamCacheReader copyReader(kernel, &copied);
            TStreamMarketCache inPlace;
            TStreamCacheReader inPlaceReader(kernel, &inPlace);
            for (const std::string& line : lines) {
                ASSERT_TRUE(copyReader.ReadLine(line));
                // The padded copy is a temporary that is gone after the call, so the cache must
                // own whatever it keeps from the line.
                ASSERT_TRUE(inPlaceReader.ReadPaddedLine(PaddedStreamLine(line)));
            }
            const std::string state = FullCacheState(copied);
            EXPECT_EQ(FullCacheState(inPlace), state);
            // The first kernel's state is the reference for the file, and the others are compared
            // with it, so the kernels are checked against each other as well as copied against in
            // place.
            if (kernel == kernels.front())
                first = state;
            else
                EXPECT_EQ(state, first);
        }
    }
}

// Runner lists the one pass reads and those it leaves to the general reader
// (nulls, texts, unknown fields, blanks, ids that are no plain integers),
// each against the same line with escaped keys.
TEST(StreamMarketCacheNumbers, OnePassRunnerListsMatchTheGeneralReaderOnEdgeCases)
{
    const std::vector<std::string> items = {
        R"([{"id":"1.5","rc":[{"id":11,"atb":[[2.4,0],[2.2,9]],"atl":[],"trd":[[2.5,61.25]],"ltp":2.52,"tv":161.25}]}])",
        R"([{"id":"1.5","rc":[ { "id" : 12 , "hc" : 0 , "batb" : [ [ 0 , 3.1 , 20 ] , [1,3,5] ] } , {} ]}])",
        R"([{"id":"1.5","rc":[{"id":12,"bdatl":[[0,4.1,2],[12,5,5],[1,4.2]],"bdatb":[[0,4,1e1]]}]}])",
        R"([{"id":"1.5","rc":[{"id":11,"spb":[[1.5,2]],"spn":2.61,"spf":"NaN","con":true}]}])",
        R"([{"id":"1.5","rc":[{"id":11,"ltp":null,"atb":null},{"id":"12","tv":7}]}])",
        R"([{"id":"1.5","rc":[{"id":11,"trd":[[2.5,"Infinity"]],"atl":[[2.6]]},{"id":12,"xyz":{"a":1}}]}])",
        R"([{"id":"1.5","rc":[{"id":11,"atb":[[2.4,1],[2.3,2,3]],"atb":[[2.1,4]]},{"id":12,"atl":[[5,-1]]}]}])",
        R"([{"id":"1.5","rc":[{"id":-0,"tv":0.1},{"id":11,"hc":-0.5,"tv":1.7976931348623157e308}]}])",
        R"([{"id":"1.5","rc":null},{"id":"1.5","rc":[]}])",
        // Ids of 18, 19 and 20 digits, in the 64-bit range and past it.
        R"([{"id":"1.5","rc":[{"id":123456789012345678,"tv":1},{"id":1234567890123456789,"tv":2}]}])",
        R"([{"id":"1.5","rc":[{"id":9999999999999999999,"tv":3}]}])",
        R"([{"id":"1.5","rc":[{"id":-99999999999999999999,"tv":4}]}])",
        R"([{"id":"1.5","rc":[{"id":"9999999999999999999","tv":5}]}])",
        R"([{"id":"1.5","rc":[{"id":"-9223372036854775808","tv":6}]}])",
        // Keys with a control byte or a byte that is no UTF-8.
        "[{\"id\":\"1.5\",\"rc\":[{\"id\":11,\"t\x01v\":7}]}]",
        "[{\"id\":\"1.5\",\"rc\":[{\"id\":11,\"t\xffv\":8}]}]",
        "[{\"id\":\"1.5\",\"rc\":[{\"id\":11,\"\x7f\":9}]}]",
    };
    // Both caches live through the whole list, so a difference caused by one line also shows in
    // the lines after it.
    TStreamMarketCache plain;
    TStreamCacheReader plainReader(&plain);
    TStreamMarketCache escaped;
    TStreamCacheReader escapedReader(&escaped);
    ASSERT_TRUE(plainReader.ReadLine(kImage));
    ASSERT_TRUE(escapedReader.ReadLine(WithEscapedRunnerKeys(kImage)));
    for (const std::string& item : items) {
        const std::string line = Delta(item);
        SCOPED_TRACE(line);
        bool plainRead = false;
        bool escapedRead = false;
        // Raising is a valid result for some of these lines. It is recorded for each reader,
        // because the point is that both raise or neither does.
        bool plainRaised = false;
        bool escapedRaised = false;
        try {
            plainRead = plainReader.ReadLine(line);
        } catch (const EStreamFormatError&) {
            plainRaised = true;
        }
        try {
            escapedRead = escapedReader.ReadLine(WithEscapedRunnerKeys(line));
        } catch (const EStreamFormatError&) {
            escapedRaised = true;
        }
        EXPECT_EQ(plainRead, escapedRead);
        EXPECT_EQ(plainRaised, escapedRaised);
        // Compared even when both raised, so the part applied before the error has to be the same
        // too.
        EXPECT_EQ(FullCacheState(plain), FullCacheState(escaped));
    }
    // This amount comes from the line that has "atb" twice for runner 11, and 2.1:4 stands in the
    // second list. It shows that a repeated key is applied as well, and that the lines did change
    // the cache instead of all being refused.
    EXPECT_EQ(Runner(*plain.Find(1, 5), 11).GetBackAmount(2.1), 4.0);
}

// The head texts the one pass reads, null among them (recorded streams
// write "clk": null), give the line's fields and the cache what the general
// reader gives for the same line, which an escaped "pt" key sends there.
TEST(StreamMarketCacheNumbers, NullHeadTextsReadAsTheGeneralReaderReadsThem)
{
    const std::string items = R"([{"id":"1.5","rc":[{"id":11,"atb":[[2.2,9]]}]}])";
    // The first five lines have a proper null, once with blanks around it. The last three have
    // nullx, nul and Null, none of which is a JSON value, so the quick path must not take them for
    // null.
    const std::vector<std::string> lines = {
        R"({"op":"mcm","id":2,"clk":null,"pt":1,"mc":)" + items + "}",
        R"({"op":"mcm","id":2,"initialClk":null,"clk":"d","pt":1,"mc":)" + items + "}",
        R"({"op":"mcm","id":2,"ct":null,"clk":null,"pt":1,"mc":)" + items + "}",
        R"({"op":null,"id":2,"clk":"e","pt":1,"mc":)" + items + "}",
        R"({"op":"mcm","id":2,"clk" : null ,"pt":1,"mc":)" + items + "}",
        R"({"op":"mcm","id":2,"clk":nullx,"pt":1,"mc":)" + items + "}",
        R"({"op":"mcm","id":2,"clk":nul,"pt":1,"mc":)" + items + "}",
        R"({"op":"mcm","id":2,"clk":Null,"pt":1,"mc":)" + items + "}",
    };
    struct TRead {
        bool Read = false;
        bool Raised = false;
        std::string Op, Clk, InitialClk, Ct, Cache;
        int Id = 0;
    };
    const auto read = [](const std::string& line) {
        TRead result;
        TStreamMarketCache cache;
        TStreamCacheSink sink(&cache, nullptr);
        TStreamLineParser parser;
        TStreamLine fields;
        EXPECT_TRUE(parser.Parse(kImage, fields, &sink));
        // The image filled the fields with its own texts. They are reset so that whatever is found
        // afterwards comes from the tested line.
        fields = TStreamLine();
        try {
            result.Read = parser.Parse(line, fields, &sink);
        } catch (const EStreamFormatError&) {
            result.Raised = true;
        }
        // The texts are copied here while the parser and the line still exist, since the result
        // outlives both.
        result.Op = std::string(fields.Op);
        result.Clk = std::string(fields.Clk);
        result.InitialClk = std::string(fields.InitialClk);
        result.Ct = std::string(fields.Ct);
        result.Id = fields.Id;
        result.Cache = FullCacheState(cache);
        return result;
    };
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        std::string general = line;
        // The letter p has the code 70 in hexadecimal, so the key means the same. Each line in the
        // list contains "pt", which this replacement needs, because find would otherwise give no
        // valid position.
        general.replace(general.find("\"pt\""), 4, "\"\\u0070t\"");
        const TRead plain = read(line);
        const TRead other = read(general);
        EXPECT_EQ(plain.Read, other.Read);
        EXPECT_EQ(plain.Raised, other.Raised);
        EXPECT_EQ(plain.Op, other.Op);
        EXPECT_EQ(plain.Clk, other.Clk);
        EXPECT_EQ(plain.InitialClk, other.InitialClk);
        EXPECT_EQ(plain.Ct, other.Ct);
        EXPECT_EQ(plain.Id, other.Id);
        EXPECT_EQ(plain.Cache, other.Cache);
    }
    const TRead nullClock = read(lines[0]);
    EXPECT_TRUE(nullClock.Read);
    EXPECT_EQ(nullClock.Clk, "");
    // The comparison line has an empty "mc" and leaves the image as it was. A cache that differs
    // from it shows that the offer 2.2:9 went in although the clock was null.
    EXPECT_NE(nullClock.Cache, read(R"({"op":"mcm","id":2,"clk":"c","pt":1,"mc":[]})").Cache)
        << "the null clock's line is applied";
}

// The runner lists read in one pass over the line give the cache exactly
// what the value-by-value reader gives, on every recorded market file.
TEST(StreamMarketCacheFixtures, OnePassRunnerListsMatchTheGeneralReader)
{
    QStringList files = RecordedStreamFiles();
    const QString dir = FixturesDir();
    for (const char* name : {"1.197931750", "BASIC-1.132153978"})
        files.append(dir + QStringLiteral("/flumine/tests/resources/") + QLatin1String(name));
    for (const QString& path : files) {
        SCOPED_TRACE(path.toStdString());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        TStreamMarketCache plain;
        TStreamCacheReader plainReader(&plain);
        TStreamMarketCache escaped;
        TStreamCacheReader escapedReader(&escaped);
        int lines = 0;
        while (!file.atEnd()) {
            const std::string line = file.readLine().trimmed().toStdString();
            if (line.empty())
                continue;
            const std::string other = WithEscapedRunnerKeys(line);
            // If the escaping changed nothing, both readers would get the same text and the
            // comparison would prove nothing.
            if (line.find("\"rc\"") != std::string::npos) {
                ASSERT_NE(other, line);
            }
            ASSERT_EQ(plainReader.ReadLine(line), escapedReader.ReadLine(other));
            ++lines;
        }
        EXPECT_GT(lines, 0);
        // Only a heartbeat file may end with no market, otherwise two empty caches would count as
        // equal.
        EXPECT_FALSE(plain.Markets().empty() && !path.endsWith(QStringLiteral("HEARTBEAT.json")));
        EXPECT_EQ(FullCacheState(plain), FullCacheState(escaped));
    }
}

// The price lists are read straight from the line: every spelling of a
// number gives the double strtod gives, in plain lists and in lists with
// blanks, exponents, long digit runs and values past the short path.
TEST(StreamMarketCacheNumbers, PriceListNumbersReadAsStrtodReadsThem)
{
    std::mt19937_64 random(20261214);
    // The fixed sizes are edge cases: 9007199254740993 is 2 to the power 53 plus 1 and lies
    // between two doubles, and the list also has the largest double, the smallest one above zero,
    // a negative zero and more digits than a double holds.
    std::vector<std::string> sizes = {"0",        "7",        "226.53",   "0.01",     "100000.5", "1e2",
                                      "2.5E-1",   "12345678901234.5",      "1234567890123456.7",
                                      "0.000000000000001234",  "9007199254740993",     "3.14159265358979323846",
                                      "17.000",   "1.7976931348623157e308", "4.9e-324", "-0"};
    // Each text has 1 to 18 digits and does not start with 0. A point goes in only between two
    // digits, so the result is always a valid JSON number: 4071 may become 4.071, but never .4071
    // or 4071. with nothing behind the point.
    for (int i = 0; i < 2000; ++i) {
        const int digits = 1 + static_cast<int>(random() % 18);
        std::string text = std::to_string(1 + random() % 9);
        for (int d = 1; d < digits; ++d)
            text += static_cast<char>('0' + random() % 10);
        const std::size_t point = random() % (text.size() + 1);
        if (point > 0 && point < text.size())
            text.insert(point, ".");
        sizes.push_back(text);
    }
    TStreamMarketCache cache;
    TStreamCacheReader reader(&cache);
    ASSERT_TRUE(reader.ReadLine(kImage));
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        // A fresh price each time, so that no earlier size is replaced.
        const std::string price = std::to_string(3 + i % 900) + "." + std::to_string(10 + i % 89);
        const std::string blanks = i % 2 ? " " : "";
        const std::string line = Delta(R"([{"id":"1.5","rc":[{"id":11,"trd":[)" + blanks + "[" + price + "," + blanks
                                       + sizes[i] + blanks + "]" + blanks + "]}]}]");
        ASSERT_TRUE(reader.ReadLine(line)) << line;
        const double expected = std::strtod(sizes[i].c_str(), nullptr);
        const double read = Runner(*cache.Find(1, 5), 11).GetTradedVolume(std::strtod(price.c_str(), nullptr));
        // Sizes of no amount (to the ladder's tolerance) are not kept.
        if (CompareDouble(expected, 0) == 1)
            EXPECT_EQ(read, expected) << sizes[i];
        else
            EXPECT_EQ(read, 0.0) << sizes[i];
    }
}

TEST(StreamMarketCacheMutation, MutatedChangeLinesNeverCrashTheCache)
{
    std::vector<std::string> samples = {kImage,
                                        Delta(R"([{"id":"1.5","rc":[{"id":11,"batb":[[0,3.1,20],[1,0,0]],"trd":[[2.5,1]]}]}])"),
                                        Delta(R"([{"id":"1.5","img":true,"marketDefinition":{"runners":[{"id":11,"status":"REMOVED"}]}}])"),
                                        // Long digit runs and a control byte in a key.
                                        Delta(R"([{"id":"1.5","rc":[{"id":9999999999999999999,"hc":12345678901234567890,"tv":1}]}])"),
                                        Delta("[{\"id\":\"1.5\",\"rc\":[{\"id\":11,\"l\x1ftp\":2.5}]}]")};
    const QByteArray recorded = ReadFixture(QStringLiteral("betfair/tests/resources/streaming_mcm_UPDATE_md.json"));
    if (!recorded.isEmpty())
        samples.push_back(recorded.trimmed().toStdString());
    std::mt19937 random(20261214);
    // One cache takes all 4000 lines, so a mutated line also meets the states that earlier ones
    // left behind.
    TStreamMarketCache cache;
    TStreamCacheReader reader(&cache);
    int raised = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string line = samples[random() % samples.size()];
        line = MutatedStreamLine(std::move(line), random, 4);
        try {
            // Half copied into the reader's buffer, half read where they
            // are, as the stream client queues them.
            if (round % 2 == 0)
                reader.ReadLine(line);
            else
                reader.ReadPaddedLine(PaddedStreamLine(line));
        } catch (const EStreamFormatError&) {
            ++raised;
        }
        // The text is not used. Printing walks through the cache after each line, also after one
        // that raised, so damage to it would come to light here.
        MarketCacheReport(cache);
    }
    // Without a single raise the mutations would not have reached the error path.
    EXPECT_GT(raised, 0);
}

// Held changes: lines read one after another with the cache holding them,
// then FireHeldChanges. Each fire is named by the market and the line after
// which the market was in the state it is fired with ("order" for the order
// cache's change); that state is the one the same lines give read without
// holding, fired line by line.
struct THeldCase {
    const char* Name;
    std::vector<std::string> Lines; // after kImage, read without holding
    // The market number as text and the index of a line in Lines, counted from 0 and without
    // kImage.
    std::vector<std::pair<std::string, std::size_t>> Fires;
};

// Sets one back offer of 7 and the last price, both at the given price, so each line leaves its
// runner in a state of its own. to_string writes 2.2 as 2.200000, which reads as the same number.
std::string PriceDelta(const char* market, int runner, double price)
{
    return Delta(std::string(R"([{"id":")") + market + R"(","rc":[{"id":)" + std::to_string(runner)
                 + R"(,"atb":[[)" + std::to_string(price) + R"(,7]],"ltp":)" + std::to_string(price) + "}]}]");
}

class StreamMarketCacheHeld : public ::testing::TestWithParam<THeldCase> {};

TEST_P(StreamMarketCacheHeld, FiresEachMarketOnceInItsLatestStateAndKeepsTheOrder)
{
    const THeldCase& param = GetParam();
    // The state of every market after each line, read without holding.
    std::map<std::pair<std::string, std::size_t>, std::string> states;
    {
        TStreamMarketCache cache;
        TStreamCacheReader reader(&cache);
        ASSERT_TRUE(reader.ReadLine(kImage));
        // The state of each cached market is kept after every line, also of those the line did not
        // touch, so a case can name a market with a later line than its own last change.
        for (std::size_t i = 0; i < param.Lines.size(); ++i) {
            ASSERT_TRUE(reader.ReadLine(param.Lines[i])) << param.Lines[i];
            for (const auto& md : cache.Markets())
                states[{std::to_string(md->MarketId), i}] = MarketDataReport(*md);
        }
    }
    TStreamMarketCache cache;
    TStreamOrderCache orders;
    TStreamCacheReader reader(&cache, &orders);
    // The image is read before the handlers are set and holding begins, so it does not appear
    // among the fires.
    ASSERT_TRUE(reader.ReadLine(kImage));
    std::vector<std::pair<std::string, std::string>> fired;
    // The report is made inside the handler, so it shows the market as it was at the moment of
    // firing and not at the end.
    cache.OnMarketChange = [&](TMarketData& md) { fired.emplace_back(std::to_string(md.MarketId), MarketDataReport(md)); };
    orders.OnOrderChange = [&](int, int, TMarketBetData&) { fired.emplace_back("order", std::string()); };
    cache.HoldChanges(true);
    for (const std::string& line : param.Lines)
        ASSERT_TRUE(reader.ReadLine(line)) << line;
    cache.FireHeldChanges();
    EXPECT_FALSE(cache.HasHeldChanges());
    // The loop reads both lists by the same index, so the sizes must agree before it starts.
    ASSERT_EQ(fired.size(), param.Fires.size());
    for (std::size_t k = 0; k < fired.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(fired[k].first, param.Fires[k].first);
        if (param.Fires[k].first != "order") {
            // at() raises if the case names a market that was not cached after that line, so a
            // wrong entry in the table cannot pass unseen.
            EXPECT_EQ(fired[k].second, states.at(param.Fires[k])) << "not the state after line " << param.Fires[k].second;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, StreamMarketCacheHeld,
    ::testing::Values(
        THeldCase{"TwoMarketsInterleaved",
                  {PriceDelta("1.5", 11, 2.2), PriceDelta("1.6", 1, 3), PriceDelta("1.5", 12, 5), PriceDelta("1.5", 11, 2.1)},
                  {{"5", 3}, {"6", 3}}},
        THeldCase{"DefinitionFiresWhatWasHeldFirst",
                  {PriceDelta("1.5", 11, 2.2), PriceDelta("1.6", 1, 3),
                   Delta(R"([{"id":"1.6","marketDefinition":{"status":"SUSPENDED"}}])"), PriceDelta("1.5", 11, 2.1)},
                  {{"5", 1}, {"6", 1}, {"6", 2}, {"5", 3}}},
        THeldCase{"ImageOfAHeldMarketFiresItBeforeReplacingIt",
                  {PriceDelta("1.5", 11, 2.2),
                   Delta(R"([{"id":"1.5","img":true,"marketDefinition":{"runners":[{"id":21,"status":"ACTIVE"}]}}])"),
                   PriceDelta("1.5", 21, 9)},
                  {{"5", 0}, {"5", 1}, {"5", 2}}},
        THeldCase{"FullImageFiresWhatWasHeldBeforeFreeingIt",
                  {PriceDelta("1.6", 1, 3), PriceDelta("1.6", 2, 4),
                   R"({"op":"mcm","id":2,"ct":"SUB_IMAGE","mc":[{"id":"1.7","rc":[{"id":3,"ltp":6}]}]})"},
                  {{"6", 1}, {"7", 2}}},
        THeldCase{"OrderChangesComeAfterTheHeldPrices",
                  {PriceDelta("1.5", 11, 2.2),
                   R"({"op":"ocm","id":3,"clk":"c","oc":[{"id":"1.5","orc":[{"id":11,"uo":[{"id":"9","p":2,"s":5,"side":"B","pt":"L","ot":"L","pd":1566480793000,"sm":0,"sr":5,"sl":0,"sc":0,"sv":0,"status":"E"}]}]}]})",
                   PriceDelta("1.5", 11, 2.1)},
                  {{"5", 0}, {"order", 1}, {"5", 2}}}),
    [](const ::testing::TestParamInfo<THeldCase>& held) { return std::string(held.param.Name); });

} // namespace
