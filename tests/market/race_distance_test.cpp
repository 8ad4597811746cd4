/*
 * Tests how a race distance such as 2m4f is found in a market name, converted to metres, cached by
 * event and start minute, and looked up on the exchange when a market's own name has none. The
 * plain tests call the free functions directly; the fixture tests run markets against a local
 * exchange, with a manual clock deciding when a market may try again. A look-up writes its answer
 * into the cache, and the market collects it at a later UpdateRaceDistance call. The cache and the
 * busy flag are shared by all markets, so the fixture waits for running look-ups and clears the
 * cache around its tests.
 */
#include "exchange_session_fixture.h"
#include "market_fixture.h"
#include "price_market_fixture.h"

#include <exchange/betfair_api.h>
#include <market/race_distance.h>
#include <market/transaction_market.h>
#include <model/betting_math.h>
#include <model/clock.h>
#include <model/exception.h>
#include <model/main_thread_notify.h>
#include <model/market_records.h>
#include <tests/exchange_double/exchange_double_betting.h>
#include <tests/support/test_support.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <memory>
#include <string>

namespace {

// ---- Words and conversions --------------------------------------------------

TEST(RaceDistanceTest, DistanceWords)
{
    struct TCase {
        const char* Word;
        bool Expected;
    };
    // Blanks around a word are tolerated, capital unit letters are not. A unit is required but
    // digits are not: a lone m counts as a distance word, while 12 does not. Characters left over
    // after the furlongs, as in 2m4fx, rule the word out.
    const TCase cases[] = {{"2m4f", true}, {"7f", true},   {"1200m", true}, {" 1m ", true},
                           {"7F", false},  {"2M", false},  {"12", false},   {"", false},
                           {"  ", false},  {"Hcap", false}, {"m", true},    {"2m4fx", false}};
    for (const TCase& c : cases)
        EXPECT_EQ(IsDistanceWord(QLatin1String(c.Word)), c.Expected) << c.Word;
}

TEST(RaceDistanceTest, TheOneDistanceWordOfAName)
{
    struct TCase {
        const char* Name;
        const char* Expected;
    };
    // A name with two distance words gives nothing, since neither can be preferred. Doubled blanks
    // between words do not disturb the split.
    const TCase cases[] = {{"2m4f Hcap", "2m4f"},      {"Hcap  7f  Mdn", "7f"}, {"2m4f 3m Hcap", ""},
                           {"To Be Placed", ""},       {"7F Hcap", ""},         {"", ""},
                           {"R3 1200m Grp1", "1200m"}};
    for (const TCase& c : cases)
        EXPECT_EQ(ExtractRaceDistance(QLatin1String(c.Name)), QLatin1String(c.Expected)) << c.Name;
}

TEST(RaceDistanceTest, DistancesInMetres)
{
    struct TCase {
        const char* Text;
        int Meters;
    };
    // An m after a small number means miles, after 1200 it means metres. At 1609.34 metres a mile,
    // 2m4f is 2.5 miles, 4023.35, so 4023. Text after the f adds nothing: 1m7f99 is taken as 1.875
    // miles, 3017.51, which rounds to 3018.
    const TCase cases[] = {{"2m4f", 4023}, {"7f", 1408},  {"1200m", 1200}, {"1m", 1609},
                           {"2m", 3219},   {" 5f ", 1006}, {"1m7f99", 3018}, {"9m", 14484}};
    for (const TCase& c : cases)
        EXPECT_EQ(RaceDistanceToMeters(QLatin1String(c.Text)), c.Meters) << c.Text;
}

TEST(RaceDistanceTest, HalvesRoundToEven)
{
    EXPECT_EQ(MilesFurlongsToMeters(0, 0), 0);
    // Both products end in exactly one half and go to the even neighbour, once up and once down.
    // Rounding halves upwards would pass the first check and give 120701 in the second.
    EXPECT_EQ(MilesFurlongsToMeters(25, 0), 40234);  // 40233.5
    EXPECT_EQ(MilesFurlongsToMeters(75, 0), 120700); // 120700.5
}

TEST(RaceDistanceTest, TextsThatAreNoDistance)
{
    struct TCase {
        const char* Text;
        const char* Message;
    };
    // A text of the wrong shape gets the fixed message. An empty text and one that adds up to zero
    // get the message that quotes the input.
    const TCase cases[] = {{"abc", InvalidDistanceText},
                           {"2m4", InvalidDistanceText},
                           {"", "Unable to parse the distance string ''"},
                           {"0m0f", "Unable to parse the distance string '0m0f'"}};
    for (const TCase& c : cases) {
        try {
            RaceDistanceToMeters(QLatin1String(c.Text));
            // Without this line a call that returns normally would skip the catch block and the
            // case would pass unchecked.
            ADD_FAILURE() << "no error for " << c.Text;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QLatin1String(c.Message)) << c.Text;
        }
    }
    // Here the unit letters are in place but the number before one of them is not, so the failure
    // comes from the number conversion and has its own exception type.
    EXPECT_THROW(RaceDistanceToMeters(QStringLiteral("xm")), EConvertError);
    EXPECT_THROW(RaceDistanceToMeters(QStringLiteral("2mxf")), EConvertError);
}

TEST(RaceDistanceTest, MilesAndFurlongs)
{
    // Each starting value differs from the expected result, so an output that is left unwritten
    // shows up. The second call reuses the variables for the same reason: miles must fall from 2
    // to 0 and hasFurlongs must turn true again.
    int miles = -1;
    int furlongs = -1;
    bool hasFurlongs = true;
    EXPECT_TRUE(ParseMilesFurlongs(QStringLiteral("2m"), miles, furlongs, hasFurlongs));
    EXPECT_EQ(miles, 2);
    EXPECT_EQ(furlongs, 0);
    EXPECT_FALSE(hasFurlongs);
    EXPECT_TRUE(ParseMilesFurlongs(QStringLiteral("7f"), miles, furlongs, hasFurlongs));
    EXPECT_EQ(miles, 0);
    EXPECT_EQ(furlongs, 7);
    EXPECT_TRUE(hasFurlongs);
}

TEST(RaceDistanceTest, TheKeyIsTheEventAndTheStartMinute)
{
    EXPECT_EQ(RaceDistKey(123, EncodeDateTime(2024, 5, 1, 14, 30, 0, 0)),
              QStringLiteral("123-202405011430"));
    // Seconds and milliseconds are cut off, not rounded: 14:30:59.999 still belongs to 14:30.
    // Rounding would move the race to the key of the next minute.
    EXPECT_EQ(RaceDistKey(123, EncodeDateTime(2024, 5, 1, 14, 30, 59, 999)),
              QStringLiteral("123-202405011430"));
    // Date and time parts are padded to two digits, so 9:05 becomes 0905, while the event number
    // is written without padding.
    EXPECT_EQ(RaceDistKey(7, EncodeDateTime(2024, 12, 31, 9, 5, 0, 0)),
              QStringLiteral("7-202412310905"));
}

TEST(RaceDistanceTest, TheCacheKeepsTrimmedTextsOfRealEvents)
{
    ClearRaceDistanceCache();
    const TDateTime start = EncodeDateTime(2024, 5, 1, 14, 30, 0, 0);
    QString distance;
    // Event 0 and a blank distance are dropped without an error, so a caller learns of it only
    // when the later read finds nothing.
    CacheRaceDistance(0, QStringLiteral("2m"), start);
    CacheRaceDistance(5, QStringLiteral("  "), start);
    EXPECT_FALSE(TryGetCachedRaceDistance(0, start, distance));
    EXPECT_FALSE(TryGetCachedRaceDistance(5, start, distance));
    // Stored at 14:30:20 and read at 14:30:00, the text is found because both times share the
    // minute; one minute later the key differs and the read misses.
    CacheRaceDistance(5, QStringLiteral(" 2m4f "), start + 20 * OneSecond);
    ASSERT_TRUE(TryGetCachedRaceDistance(5, start, distance));
    EXPECT_EQ(distance, QStringLiteral("2m4f"));
    EXPECT_FALSE(TryGetCachedRaceDistance(5, start + OneMinute, distance));
    // The cache outlives the test, so the entry of event 5 is removed again.
    ClearRaceDistanceCache();
}

// ---- The market and the look-ups ----------------------------------------------

class TRaceMarket : public TTransactionMarket {
public:
    using TTransactionMarket::TTransactionMarket;

protected:
    // A pushed header can report a new start time through this hook. The tests here follow the
    // distance alone, so it does nothing.
    void HandleMarketStartTimeChange(TDateTime, TDateTime) override {}
};

// The markets of the local exchange carry this text as it stands, and SetUp parses it into Start
// for the program's side, so both name the same instant.
constexpr const char* RaceStart = "2024-05-01T14:30:00.000Z";
constexpr qint32 RaceEvent = 33123456;

const std::string CataloguePath = TExchangeDouble::BettingPath("listMarketCatalogue");

// The local exchange knows a race meeting; markets of the program get their
// headers pushed in and have their distance updated by the test.
class RaceDistanceLookupTest : public ExchangeSessionTest {
protected:
    void SetUp() override
    {
        // The base set-up has to come first, before the betting service is installed into the
        // exchange that Double() returns.
        ExchangeSessionTest::SetUp();
        ClearRaceDistanceCache();
        Betting = std::make_unique<TDoubleBetting>();
        Betting->Install(Double());
        Start = ParseISODateTimeLocal(QLatin1String(RaceStart));
    }

    void TearDown() override
    {
        // The look-up and the workers must end before the cache is cleared and Betting goes. A
        // late worker could otherwise store a distance for the next test or call a service that no
        // longer exists.
        EXPECT_TRUE(WaitFor([] { return !IsRaceDistLookupBusy(); }, 15000));
        EXPECT_TRUE(WaitFor([] { return RunningWorkerThreadCount() == 0; }, 15000));
        ClearRaceDistanceCache();
        Betting.reset();
        ExchangeSessionTest::TearDown();
    }

    // The id is the exchange's text form: 1.201 here is the market that Market(201, ...) creates
    // for exchange 1. All markets share RaceEvent, so only type and start time tell the races of
    // the meeting apart.
    void AddDoubleMarket(const std::string& id, const std::string& name, const std::string& type,
                         const std::string& start = RaceStart)
    {
        TDoubleMarket market;
        market.MarketId = id;
        market.MarketName = name;
        market.MarketType = type;
        market.MarketStartTime = start;
        market.EventId = std::to_string(RaceEvent);
        market.EventTypeId = "7";
        market.EventTypeName = "Horse Racing";
        TDoubleRunner runner;
        runner.SelectionId = 1;
        runner.Name = "One";
        runner.AvailableToBack = {{3.0, 10}};
        market.Runners = {runner};
        Betting->AddMarket(market);
    }

    // Builds a market of the program from an encoded header instead of a call to the exchange, so
    // whatever LookUps counts later was caused by a distance update. Start must be set before, as
    // it becomes the market time.
    std::shared_ptr<TRaceMarket> Market(qint32 marketId, const QString& name, const QString& type,
                                        qint32 eventTypeId = 7)
    {
        TMarketInfoRecord record;
        record.ExchangeId = 1;
        record.MarketId = marketId;
        record.EventId = RaceEvent;
        record.EventTypeId = eventTypeId;
        record.MarketName = name;
        record.MarketTime = Start;
        record.BettingType = mtOdds;
        record.MarketType = type;
        auto market = std::make_shared<TRaceMarket>(1, marketId);
        market->PushMarketData(EncodeMarketInfoRecord(record), RunnerLine(1, QStringLiteral("One")),
                               QString());
        return market;
    }

    static QString Distance(TReadOnlyMarket& market)
    {
        // The read lock lasts to the end of this expression, and returning by value gives the
        // caller a text that no longer depends on it.
        return market.MarketInfo().ReadLocked()->RaceDistStr();
    }

    // Returns true at once when no look-up was started, so a test that expects one has to check
    // LookUps as well.
    static bool AwaitLookUp() { return WaitFor([] { return !IsRaceDistLookupBusy(); }, 10000); }

    // The race-distance look-ups the exchange saw.
    size_t LookUps() const
    {
        size_t count = 0;
        // The sort order in the request body tells a distance look-up from other catalogue calls.
        for (const auto& call : Double().CallsTo(CataloguePath))
            if (call.Body.find("FIRST_TO_START") != std::string::npos)
                ++count;
        return count;
    }

    std::unique_ptr<TDoubleBetting> Betting;
    TDateTime Start = 0;
};

TEST_F(RaceDistanceLookupTest, APlaceMarketTakesTheDistanceOfItsWinMarket)
{
    // An hour before the start is too early for a look-up, so the place market can only get its
    // distance from the cache.
    TManualClock clock(Start - OneHour);
    TScopedClock useClock(clock);
    const auto win = Market(201, QStringLiteral("2m4f Hcap"), QStringLiteral("WIN"));
    const auto place = Market(202, QStringLiteral("To Be Placed"), QStringLiteral("PLACE"));
    // The name does hold a distance word, 480m; the event type alone keeps it from being taken.
    const auto greyhounds = Market(203, QStringLiteral("A5 480m"), QStringLiteral("WIN"), 4339);

    // The WIN market reads the distance from its own name and caches it. It must update before the
    // place market, which would otherwise find an empty cache and have to wait.
    win->UpdateRaceDistance();
    EXPECT_EQ(Distance(*win), QStringLiteral("2m4f"));
    greyhounds->UpdateRaceDistance();
    EXPECT_EQ(Distance(*greyhounds), QString()) << "horse races only";

    place->UpdateRaceDistance();
    EXPECT_EQ(Distance(*place), QStringLiteral("2m4f"));
    EXPECT_EQ(LookUps(), 0u);
}

TEST_F(RaceDistanceLookupTest, TheCacheIsReadAtTheNextUpdateTenSecondsOn)
{
    TManualClock clock(Start - OneHour);
    TScopedClock useClock(clock);
    const auto win = Market(201, QStringLiteral("2m4f Hcap"), QStringLiteral("WIN"));
    const auto place = Market(202, QStringLiteral("To Be Placed"), QStringLiteral("PLACE"));
    // The place market goes first and misses, which starts its ten seconds. After 9999
    // milliseconds the cached 2m4f is still not read; one more makes 10000, and the limit itself
    // counts as elapsed.
    place->UpdateRaceDistance();
    win->UpdateRaceDistance();
    clock.Advance(9999);
    place->UpdateRaceDistance();
    EXPECT_EQ(Distance(*place), QString());
    clock.Advance(1);
    place->UpdateRaceDistance();
    EXPECT_EQ(Distance(*place), QStringLiteral("2m4f"));
}

TEST_F(RaceDistanceLookupTest, ThePlaceMarketOfARefreshedRaceReadsTheCache)
{
    // Both markets refresh from the local exchange; the price hooks update
    // the distances.
    AddDoubleMarket("1.201", "2m4f Hcap", "WIN");
    AddDoubleMarket("1.202", "To Be Placed", "PLACE");
    const auto api = std::make_shared<TBetfairAPI>();
    api->SetSessionToken(QString::fromStdString(Token));
    TRecordingListener listener;
    // The WIN market has to be refreshed first: its price hook fills the cache from which the hook
    // of market 202 reads.
    for (const qint32 id : {201, 202}) {
        auto market = std::make_shared<TRaceMarket>(1, id);
        market->AddListener(&listener);
        market->SetBFAPI(api);
        TRefreshDriver driver(*market, listener);
        EXPECT_EQ(driver.MarketData(), QString());
        EXPECT_EQ(driver.Standard(), QString());
        EXPECT_EQ(Distance(*market), QStringLiteral("2m4f")) << id;
        market->RemoveListener(&listener);
    }
    EXPECT_EQ(LookUps(), 0u);
}

TEST_F(RaceDistanceLookupTest, CloseToTheStartTheWinMarketIsLookedUp)
{
    AddDoubleMarket("1.201", "2m4f Hcap", "WIN");
    // A second race of the same event, one minute later, so the look-up has to select by start
    // time and not just by event.
    AddDoubleMarket("1.203", "3m Chase", "WIN", "2024-05-01T14:31:00.000Z");
    AddDoubleMarket("1.202", "To Be Placed", "PLACE");
    TManualClock clock(Start - 11 * OneMinute);
    TScopedClock useClock(clock);
    const auto place = Market(202, QStringLiteral("To Be Placed"), QStringLiteral("PLACE"));

    place->UpdateRaceDistance();
    EXPECT_FALSE(IsRaceDistLookupBusy());
    EXPECT_EQ(LookUps(), 0u) << "more than 10 minutes before the start";

    // From 11 minutes before the start, 61 seconds lead to 9 minutes 59 seconds, inside the
    // ten-minute limit. They also exceed the ten seconds between two attempts of a market.
    clock.Advance(61000);
    place->UpdateRaceDistance();
    ASSERT_TRUE(AwaitLookUp());
    ASSERT_EQ(LookUps(), 1u);
    const QString from = FormatISODateTimeUTC(Start);
    // The time window is one millisecond wide, which leaves out the race at 14:31.
    const QString to = FormatISODateTimeUTC(Start + OneMillisecond);
    EXPECT_EQ(QString::fromStdString(Double().LastCallTo(CataloguePath).Body),
              QStringLiteral("{\"filter\":{\"eventIds\":[\"%1\"], \"marketTypeCodes\":[\"WIN\"], "
                             "\"marketStartTime\":{\"from\":\"%2\", \"to\":\"%3\"}}, "
                             "\"marketProjection\":[], \"sort\":\"FIRST_TO_START\", \"maxResults\":200}")
                  .arg(QString::number(RaceEvent), from, to));
    EXPECT_EQ(Distance(*place), QString()) << "the answer arrives through the cache";

    // The finished look-up does not touch the market; its next permitted update, ten seconds on,
    // reads the cache and needs no second request.
    clock.Advance(10000);
    place->UpdateRaceDistance();
    EXPECT_EQ(Distance(*place), QStringLiteral("2m4f"));
    EXPECT_EQ(LookUps(), 1u);
}

TEST_F(RaceDistanceLookupTest, AWinMarketAtAnotherMinuteIsNotTaken)
{
    AddDoubleMarket("1.203", "3m Chase", "WIN", "2024-05-01T14:31:00.000Z");
    // One millisecond before the race starts, and so just outside the lower end of the window; the
    // other market lies beyond its upper end.
    AddDoubleMarket("1.204", "2m Hrd", "WIN", "2024-05-01T14:29:59.999Z");
    TManualClock clock(Start);
    TScopedClock useClock(clock);
    const auto place = Market(202, QStringLiteral("To Be Placed"), QStringLiteral("PLACE"));
    place->UpdateRaceDistance();
    ASSERT_TRUE(AwaitLookUp());
    EXPECT_EQ(LookUps(), 1u);
    QString distance;
    EXPECT_FALSE(TryGetCachedRaceDistance(RaceEvent, Start, distance));

    // Nor is the distance of another race of the meeting in the cache.
    const auto later = Market(205, QStringLiteral("3m Chase"), QStringLiteral("WIN"));
    // This entry has the same event but the key of 14:31, so the update for 14:30 misses it and
    // may start another look-up, which is awaited below.
    CacheRaceDistance(RaceEvent, QStringLiteral("3m"), Start + OneMinute);
    clock.Advance(10000);
    place->UpdateRaceDistance();
    ASSERT_TRUE(AwaitLookUp());
    EXPECT_EQ(Distance(*place), QString());
}

TEST_F(RaceDistanceLookupTest, AtMostThreeLookUpsPerMarket)
{
    // The exchange finds no WIN market for the race.
    AddDoubleMarket("1.202", "To Be Placed", "PLACE");
    TManualClock clock(Start);
    TScopedClock useClock(clock);
    const auto place = Market(202, QStringLiteral("To Be Placed"), QStringLiteral("PLACE"));
    // Each round waits for the look-up to end and moves ten seconds on, so neither the busy flag
    // nor the interval holds an update back. Five updates with three requests therefore show the
    // limit per market.
    for (int i = 0; i < 5; ++i) {
        place->UpdateRaceDistance();
        ASSERT_TRUE(AwaitLookUp());
        clock.Advance(10000);
    }
    EXPECT_EQ(LookUps(), 3u);
    EXPECT_EQ(Distance(*place), QString());
}

TEST_F(RaceDistanceLookupTest, OneLookUpAtATimeInTheWholeProgram)
{
    // The handler uses these locals by reference from another thread, so the look-up must be over
    // before the test body ends.
    TTestGate arrived;
    TTestGate release;
    std::atomic<int> calls{0};
    Double().SetOperation(TDoubleEndpoint::Betting, "listMarketCatalogue",
                          [&](const nlohmann::json&, const TDoubleContext&) {
                              ++calls;
                              arrived.Open();
                              release.Wait();
                              nlohmann::json answer = nlohmann::json::array();
                              answer.push_back({{"marketId", "1.201"}, {"marketName", "2m4f Hcap"},
                                                {"totalMatched", 0}});
                              return answer;
                          });
    TManualClock clock(Start);
    TScopedClock useClock(clock);
    const auto first = Market(202, QStringLiteral("To Be Placed"), QStringLiteral("PLACE"));
    const auto second = Market(206, QStringLiteral("Each Way"), QStringLiteral("EACH_WAY"));

    first->UpdateRaceDistance();
    // Once the request has arrived, the closed release gate keeps the look-up running, and the
    // checks below do not depend on timing.
    ASSERT_TRUE(arrived.Wait());
    EXPECT_TRUE(IsRaceDistLookupBusy());
    second->UpdateRaceDistance();
    // While one look-up runs, another is refused with false; it is neither queued nor waited for.
    EXPECT_FALSE(AsyncTryAcquireRaceDist(RaceEvent, nullptr, Start));
    release.Open();
    ASSERT_TRUE(AwaitLookUp());
    EXPECT_EQ(calls.load(), 1);

    // The second market did not use up a look-up and reads the cache now.
    clock.Advance(10000);
    second->UpdateRaceDistance();
    first->UpdateRaceDistance();
    EXPECT_EQ(Distance(*first), QStringLiteral("2m4f"));
    EXPECT_EQ(Distance(*second), QStringLiteral("2m4f"));
}

TEST_F(RaceDistanceLookupTest, ALookUpCallsBackOnItsWorkerAfterCaching)
{
    AddDoubleMarket("1.201", "7f Mdn", "WIN");
    std::atomic<bool> called{false};
    std::atomic<bool> cachedFirst{false};
    ASSERT_TRUE(AsyncTryAcquireRaceDist(
        RaceEvent,
        [&] {
            QString distance;
            // The callback reads the cache itself, because a check made after the look-up has
            // ended could not tell which of the two steps came first.
            cachedFirst = TryGetCachedRaceDistance(RaceEvent, Start, distance) &&
                          distance == QStringLiteral("7f");
            called = true;
        },
        Start));
    ASSERT_TRUE(AwaitLookUp());
    // The flag is freed only after the callback has returned, so waiting for it is enough to read
    // both results.
    EXPECT_TRUE(called.load());
    EXPECT_TRUE(cachedFirst.load());
}

TEST_F(RaceDistanceLookupTest, AFailedLookUpFreesTheFlag)
{
    Double().SetOperation(TDoubleEndpoint::Betting, "listMarketCatalogue",
                          [](const nlohmann::json&, const TDoubleContext&) -> nlohmann::json {
                              throw TDoubleApiError("TOO_MANY_REQUESTS");
                          });
    bool called = false;
    ASSERT_TRUE(AsyncTryAcquireRaceDist(RaceEvent, [&] { called = true; }, Start));
    ASSERT_TRUE(AwaitLookUp());
    EXPECT_FALSE(called);
    QString distance;
    EXPECT_FALSE(TryGetCachedRaceDistance(RaceEvent, Start, distance));
    // Being accepted again shows that the failure released the flag. This look-up fails as well,
    // and TearDown waits for its end.
    EXPECT_TRUE(AsyncTryAcquireRaceDist(RaceEvent, nullptr, Start));
}

TEST_F(RaceDistanceLookupTest, AWorkerThatCannotStartFreesTheFlag)
{
    ASSERT_TRUE(ShutdownWorkerThreads(10000));
    // An expectation that does not end the test, so the worker threads are reopened for later
    // tests even if nothing is thrown.
    EXPECT_THROW(AsyncTryAcquireRaceDist(RaceEvent, nullptr, Start), Exception);
    ReopenWorkerThreads();
    EXPECT_FALSE(IsRaceDistLookupBusy());
    EXPECT_EQ(LookUps(), 0u);
}

} // namespace
