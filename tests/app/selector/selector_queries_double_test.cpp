/*
 * Runs the selector's query controller against a local exchange double and checks which calls it
 * makes, what its lists hold afterwards and how often it reports results. A test changes the
 * choices, starts a refresh, pumps until the controller and its worker threads are idle, then
 * reads the lists, the recorded calls and the values left by the two callbacks. The clock is moved
 * by hand, so cache ages and start-time ranges are exact. The answer cache, the session token and
 * the API creator outlive a single test, so setup prepares them and teardown clears them.
 */
#include <app/selector/selector_queries.h>

#include <exchange/betfair_api.h>
#include <exchange/exchange_api.h>
#include <model/clock.h>
#include <model/date_time.h>
#include <model/main_thread_notify.h>
#include <model/object_file.h>
#include <tests/exchange_double/exchange_double.h>
#include <tests/exchange_double/exchange_double_betting.h>
#include <tests/exchange_double/exchange_double_fixture.h>
#include <tests/support/test_support.h>
#include <ui/controls/desktop_helpers.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <vector>

#include <memory>

using json = nlohmann::json;

namespace {

// Expected times are given in local time and converted here, so the tests hold in whatever time
// zone the machine runs. In a zone one hour ahead of UTC, day 15 at 14:01 gives
// 2026-12-15T13:01:00.000Z.
QString QueryLocalAsUtc(int day, int hour, int minute)
{
    const QDateTime local(QDate(2026, 12, day), QTime(hour, minute), Qt::LocalTime);
    return local.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

// Builds a market with two runners, 11 and 12, that starts on 15 December 2026 at the given local
// hour. Sport 7 gets a venue and no competition, other sports a competition and no venue, which
// lets the tests tell the venue and competition lists apart.
TDoubleMarket Market(const char* id, const char* eventTypeId, const char* country, bool turning, bool inplay,
                     int startHour = 16)
{
    TDoubleMarket market;
    market.MarketId = id;
    market.MarketName = std::string("Market ") + id;
    market.MarketStartTime = QueryLocalAsUtc(15, startHour, 0).toStdString();
    market.EventTypeId = eventTypeId;
    market.EventTypeName = std::string(eventTypeId) == "7" ? "Horse Racing" : "Soccer";
    market.CountryCode = country;
    market.TurnInPlayEnabled = turning;
    market.Inplay = inplay;
    // Stepping two characters on skips the leading "1." of the id, so 1.101 gets event 9101. An id
    // passed in must have that two-character prefix.
    market.EventId = std::string("9") + (id + 2);
    market.Venue = std::string(eventTypeId) == "7" ? "Thirsk" : "";
    market.CompetitionId = std::string(eventTypeId) == "7" ? "" : "10932509";
    TDoubleRunner runner;
    runner.SelectionId = 11;
    runner.Name = "One";
    market.Runners = {runner, runner};
    market.Runners[1].SelectionId = 12;
    return market;
}

// The selector's queries against the local exchange, logged in, on a clock of
// the test's: 2026-12-15 14:00 local.
class SelectorQueriesDoubleTest : public TExchangeDoubleTest {
protected:
    // The token and the API creator have to be in place before the controller is built, since its
    // constructor throws without a session. The shared cache is emptied so that no answer from an
    // earlier test replaces a call this one counts.
    void SetUp() override
    {
        TExchangeDoubleTest::SetUp();
        SetGlobalSessionToken(QString::fromStdString(Token));
        SetSessionAPICreator([] { return std::make_shared<TBetfairAPI>(); });
        SelectorAnswerCache().Clear();
        Betting.Install(Double());
        // Three soccer markets and one racing market. 102 will not turn in play. 103 is the Irish
        // one, is in play already and starts at 14:00, ahead of the others at 16:00.
        Betting.AddMarket(Market("1.101", "1", "GB", true, false));
        Betting.AddMarket(Market("1.102", "1", "GB", false, false));
        Betting.AddMarket(Market("1.103", "1", "IE", true, true, 14));
        Betting.AddMarket(Market("1.104", "7", "GB", true, false));
        Queries = std::make_unique<TSelectorQueries>();
        // Gathers the ids of the going list first, then those of the not-going list. The in-play
        // list is left out: with both choices open, market 103 stands in it and in the going list
        // and would be counted twice.
        Queries->OnShowResults = [this] {
            ++Shown;
            ShownMarketIds.clear();
            for (const auto* list : {&Queries->GoingInplayMarkets(), &Queries->NotGoingInplayMarkets()})
                for (const TSelectorMarketData& market : *list)
                    ShownMarketIds << market.MarketId;
        };
        Queries->OnProgress = [this](bool busy) { Busy = busy; };
    }
    // The order matters. The controller goes first so that late answers have nobody to call, then
    // the workers are waited for, and the session APIs are shut down once no worker is running.
    void TearDown() override
    {
        Queries.reset();
        EXPECT_TRUE(PumpUntil([] { return RunningWorkerThreadCount() == 0; }, 15000));
        // Any other depth means that a busy cursor was set and not taken back.
        EXPECT_EQ(BusyCursorDepth(), 0);
        FinalizeSessionAPIs(5000);
        SetSessionAPICreator({});
        ClearGlobalSessionToken();
        SelectorAnswerCache().Clear();
    }

    // Starts a refresh and waits for it to end.
    bool Refresh()
    {
        Queries->RefreshAll();
        return Idle();
    }
    // Waits for both conditions, because a refresh count of zero does not say that the worker
    // threads have ended. After 15 seconds it gives up and returns false, which the ASSERT_TRUE in
    // the tests turns into a failure.
    bool Idle() const
    {
        return PumpUntil([this] { return Queries->InRefreshCount() == 0 && RunningWorkerThreadCount() == 0; }, 15000);
    }
    // Counts what reached the exchange double, so an answer from the cache adds nothing.
    size_t CallsOf(const char* operation) const
    {
        return Double().CallsTo(TExchangeDouble::BettingPath(operation)).size();
    }
    // Parses the body as it was sent; a body that is not valid JSON throws here and fails the
    // test.
    json FilterOf(const TDoubleCall& call) const { return json::parse(call.Body)["filter"]; }

    TDoubleBetting Betting;
    // Members are built before SetUp runs, so the controller starts on this time already. UseTime
    // refers to Time and must stay declared after it, so that it is destroyed first.
    TManualClock Time{EncodeDateTime(2026, 12, 15, 14, 0, 0, 0)};
    TScopedClock UseTime{Time};
    std::unique_ptr<TSelectorQueries> Queries;
    // Grows with each call of OnShowResults; a test that loops has to set it back to zero itself.
    int Shown = 0;
    bool Busy = false;
    QList<int> ShownMarketIds;
};

// Four facet queries and three market queries end in a single report.
TEST_F(SelectorQueriesDoubleTest, ARefreshFillsEveryListAndShowsItOnce)
{
    ASSERT_TRUE(Refresh());
    EXPECT_EQ(Shown, 1);
    EXPECT_FALSE(Busy);
    // The market lists are still read full after this call, so it tells a state and empties
    // nothing.
    EXPECT_TRUE(Queries->ClearMarkets());
    ASSERT_EQ(Queries->Sports().size(), 2u);
    EXPECT_EQ(Queries->Sports()[0].EventTypeName, QLatin1String("Soccer"));
    // Soccer counts 101, 102 and 103. These share one competition and the racing market has none,
    // so the competition list has one entry.
    EXPECT_EQ(Queries->Sports()[0].MarketCount, 3);
    EXPECT_EQ(Queries->Countries().size(), 2u);
    EXPECT_EQ(Queries->Competitions().size(), 1u);
    EXPECT_EQ(Queries->MarketTypes().size(), 1u);
    // No racing sport is chosen, so the venue query does not run and this list stays empty.
    EXPECT_TRUE(Queries->EventList().empty());
    // Going in play: 101, 103 (in play), 104; not going: 102; in play: 103.
    ASSERT_EQ(Queries->GoingInplayMarkets().size(), 3u);
    // 103 comes first because it starts at 14:00. It is marked as going in play here and as in
    // play further down, though it is the same market: the state comes from the query that found
    // it.
    EXPECT_EQ(Queries->GoingInplayMarkets()[0].MarketId, 103);
    EXPECT_EQ(Queries->GoingInplayMarkets()[0].InplayState, isGoingInplay);
    EXPECT_EQ(Queries->GoingInplayMarkets()[0].RunnerCount, 2);
    ASSERT_EQ(Queries->NotGoingInplayMarkets().size(), 1u);
    EXPECT_EQ(Queries->NotGoingInplayMarkets()[0].MarketId, 102);
    ASSERT_EQ(Queries->InplayMarkets().size(), 1u);
    EXPECT_EQ(Queries->InplayMarkets()[0].InplayState, isInplay);
    EXPECT_EQ(Queries->InplayMarkets()[0].EventCountryCode, QLatin1String("IE"));
}

// Runs eight pairs of the two in-play choices through one controller and checks the number of
// catalogue calls and the markets shown.
TEST_F(SelectorQueriesDoubleTest, MarketQueriesPerInplayRow)
{
    struct TCase {
        TBothYesNo Going;
        TBothYesNo Inplay;
        size_t Queries;
        QList<int> Shown;
    };
    // The ids stand in the order the callback gathers them. In the first row 103, 101 and 104 come
    // from the going list and 102 from the not-going list. No/Yes contradicts itself, since a
    // market that will not turn in play cannot be in play, so nothing is asked.
    const std::vector<TCase> cases = {
        {ynBoth, ynBoth, 3, {103, 101, 104, 102}}, {ynBoth, ynNo, 2, {101, 104, 102}},
        {ynYes, ynBoth, 2, {103, 101, 104}},       {ynYes, ynYes, 1, {103}},
        {ynYes, ynNo, 1, {101, 104}},              {ynNo, ynBoth, 1, {102}},
        {ynNo, ynNo, 1, {102}},                    {ynNo, ynYes, 0, {}},
    };
    for (const TCase& c : cases) {
        // The clock stands still, so without this a repeated request would be answered from the
        // cache. The query for markets not going in play has the same text in the first two rows,
        // and the second row would count 1 call instead of 2.
        SelectorAnswerCache().Clear();
        Double().ClearCalls();
        Shown = 0;
        Queries->Choices().SetGoingInplay(c.Going);
        Queries->Choices().SetInplay(c.Inplay);
        ASSERT_TRUE(Refresh());
        EXPECT_EQ(CallsOf("listMarketCatalogue"), c.Queries) << c.Going << "/" << c.Inplay;
        // As vectors: Qt's comparison of two empty lists passes a null pointer
        // to memcmp.
        EXPECT_EQ(std::vector<int>(ShownMarketIds.begin(), ShownMarketIds.end()),
            std::vector<int>(c.Shown.begin(), c.Shown.end()))
            << c.Going << "/" << c.Inplay;
        EXPECT_EQ(CallsOf("listEventTypes"), 1u);
        // No/Yes shows the empty market list at once and the facets when they come.
        EXPECT_EQ(Shown, c.Queries == 0 ? 2 : 1) << c.Going << "/" << c.Inplay;
    }
}

TEST_F(SelectorQueriesDoubleTest, RepeatedQuestionsComeFromTheCacheForThirtySeconds)
{
    ASSERT_TRUE(Refresh());
    // Ten seconds later the answers are young enough to be used again: the call counts stay as
    // they were, while the results are reported a second time.
    Time.Advance(10000);
    ASSERT_TRUE(Refresh());
    EXPECT_EQ(Shown, 2);
    for (const char* operation : {"listEventTypes", "listCountries", "listCompetitions", "listMarketTypes"})
        EXPECT_EQ(CallsOf(operation), 1u) << operation;
    EXPECT_EQ(CallsOf("listMarketCatalogue"), 3u);
    EXPECT_EQ(Queries->GoingInplayMarkets().size(), 3u);

    // The answers are now 41 seconds old, and 31 seconds have passed since their last use, so they
    // have expired by either measure. The refresh asks everything again, which makes 3 + 3
    // catalogue calls.
    Time.Advance(31000);
    ASSERT_TRUE(Refresh());
    for (const char* operation : {"listEventTypes", "listCountries", "listCompetitions", "listMarketTypes"})
        EXPECT_EQ(CallsOf(operation), 2u) << operation;
    EXPECT_EQ(CallsOf("listMarketCatalogue"), 6u);
}

// The range of the next hours is cut to whole minutes. From 14:00:00 to 14:00:20 it reads 14:00 to
// 16:01, so the request text stays the same and the cache answers. At 14:01:00 it reads 14:01 to
// 16:02, and no stored text matches.
TEST_F(SelectorQueriesDoubleTest, TheNextHoursAskAgainOnceTheMinuteHasChanged)
{
    Queries->Choices().SetTimeRange(trNext2);
    ASSERT_TRUE(Refresh());
    Time.Advance(20000); // 14:00:20, the same minute
    ASSERT_TRUE(Refresh());
    EXPECT_EQ(CallsOf("listCountries"), 1u);
    Time.Advance(40000); // 14:01:00
    ASSERT_TRUE(Refresh());
    EXPECT_EQ(CallsOf("listCountries"), 2u);
    EXPECT_EQ(CallsOf("listMarketCatalogue"), 6u);
    const json filter = FilterOf(Double().LastCallTo(TExchangeDouble::BettingPath("listCountries")));
    EXPECT_EQ(filter["marketStartTime"]["from"], QueryLocalAsUtc(15, 14, 1).toStdString());
    // The end lies one minute beyond the two hours: 14:01 + 2:00 + 0:01 = 16:02.
    EXPECT_EQ(filter["marketStartTime"]["to"], QueryLocalAsUtc(15, 16, 2).toStdString());
}

TEST_F(SelectorQueriesDoubleTest, ChangesDuringARefreshFoldIntoOneFollowUpAndStaleAnswersAreNeverShown)
{
    // Holds back one catalogue call, and with it the end of the first refresh, while the choices
    // change below.
    Double().InjectFault(TExchangeDouble::BettingPath("listMarketCatalogue"), TDoubleFault::Delay(300).Once());
    Queries->RefreshAll();
    // Four facet queries plus the three market queries of ynBoth/ynBoth; without a racing sport
    // there is no venue query.
    ASSERT_EQ(Queries->InRefreshCount(), 7);
    EXPECT_TRUE(Busy);
    // Three changes arrive while the first refresh runs, the last two alike. StateChanged stays
    // set until a follow-up has taken in the last choice, IE.
    for (const char* country : {"GB", "IE", "IE"}) {
        Queries->Choices().Facets().Clear();
        Queries->Choices().Facets().AddFacet(fkCountry, QString::fromLatin1(country));
        Queries->RefreshAll();
        EXPECT_TRUE(Queries->StateChanged());
    }
    ASSERT_TRUE(Idle());
    EXPECT_EQ(Shown, 1);
    EXPECT_FALSE(Queries->StateChanged());
    EXPECT_EQ(ShownMarketIds, QList<int>({103}));
    // Two rounds of calls, not four: the first refresh and one follow-up. The sports query shows
    // this well because its filter carries the country chip; the countries query leaves that chip
    // out and has the same text in both rounds.
    EXPECT_EQ(CallsOf("listEventTypes"), 2u);
    EXPECT_EQ(CallsOf("listMarketCatalogue"), 6u);
}

TEST_F(SelectorQueriesDoubleTest, VenueQueryRunsForRacingOnly)
{
    Queries->Choices().Facets().AddFacet(fkEventType, QStringLiteral("1"), QStringLiteral("Soccer"));
    ASSERT_TRUE(Refresh());
    EXPECT_EQ(CallsOf("listEvents"), 0u);
    EXPECT_TRUE(Queries->EventList().empty());

    // The soccer chip stays, so both sports are chosen from here on. The venue query still names
    // sport 7 alone.
    Queries->Choices().Facets().AddFacet(fkEventType, QStringLiteral("7"), QStringLiteral("Horse Racing"));
    ASSERT_TRUE(Refresh());
    ASSERT_EQ(CallsOf("listEvents"), 1u);
    const json filter = FilterOf(Double().LastCallTo(TExchangeDouble::BettingPath("listEvents")));
    EXPECT_EQ(filter["eventTypeIds"], json::array({7}));
    ASSERT_EQ(Queries->EventList().size(), 1u);
    EXPECT_EQ(Queries->EventList()[0].Venue, QLatin1String("Thirsk"));
    // The sports list keeps every sport: its own query leaves the sports out.
    EXPECT_FALSE(FilterOf(Double().LastCallTo(TExchangeDouble::BettingPath("listEventTypes"))).contains("eventTypeIds"));
    EXPECT_EQ(Queries->Sports().size(), 2u);
}

TEST_F(SelectorQueriesDoubleTest, ACountryWithAQuoteFromAFileReachesTheExchangeAsItIs)
{
    RegisterObjectFileClasses();
    RegisterSearchParamsClasses();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile file(QDir(folder.path()).filePath(QString::fromLatin1(SearchParamsFileName)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("object Data: TObjectFile\r\n"
               "  Data.TimeRange = trToday\r\n"
               "  Data.GoingInplay = ynBoth\r\n"
               "  Data.Inplay = ynBoth\r\n"
               "  Data.MyBetsOnly = False\r\n"
               "  Data.Facets = <\r\n"
               "    item\r\n"
               "      FacetKind = fkCountry\r\n"
               "      ValueStr = 'G\"B'\r\n"
               "    end>\r\n"
               "end\r\n");
    // Closing writes out what QFile still buffers; the load below could otherwise find the text
    // incomplete.
    file.close();
    TSearchParams params;
    LoadSearchParams(params, folder.path());
    ASSERT_EQ(params.Facets().Count(), 1);
    ASSERT_EQ(params.Facets()[0].Value(), QLatin1String("G\"B"));
    // A market with this odd country makes the match visible: 105 is found if the quote arrives
    // unchanged.
    Betting.AddMarket(Market("1.105", "1", "G\"B", true, false));
    Queries->SetChoices(params);
    ASSERT_TRUE(Refresh());
    // The sports query is looked at because it leaves out the sports alone and so carries the
    // country.
    const json filter = FilterOf(Double().LastCallTo(TExchangeDouble::BettingPath("listEventTypes")));
    EXPECT_EQ(filter["marketCountries"], json::array({"G\"B"}));
    EXPECT_EQ(filter.size(), 2u); // the countries and the start-time range, nothing smuggled in
    EXPECT_EQ(ShownMarketIds, QList<int>({105}));
}

TEST_F(SelectorQueriesDoubleTest, MyBetsOnlyAsksForMarketsWithOrders)
{
    TDoubleOrder order;
    order.MarketId = "1.102";
    order.SelectionId = 11;
    order.Price = 2;
    order.Size = 5;
    order.SizeRemaining = 5;
    Betting.AddOrder(order);
    // The order sits on 102 alone. The facet queries carry the same condition, so soccer counts
    // one market instead of three and racing drops out of the sports.
    Queries->Choices().SetMyBetsOnly(true);
    ASSERT_TRUE(Refresh());
    EXPECT_EQ(ShownMarketIds, QList<int>({102}));
    ASSERT_EQ(Queries->Sports().size(), 1u);
    EXPECT_EQ(Queries->Sports()[0].MarketCount, 1);
}

TEST_F(SelectorQueriesDoubleTest, AFailedQueryAddsAndShowsNothing)
{
    Double().InjectFault(TExchangeDouble::BettingPath("listCompetitions"), TDoubleFault::ApiError("TOO_MUCH_DATA"));
    // The condition matches the body text, so it hits just the query for markets that will not
    // turn in play; the other two catalogue queries succeed.
    Double().InjectFault(TExchangeDouble::BettingPath("listMarketCatalogue"),
                         TDoubleFault::ApiError("INVALID_INPUT_DATA").When("\"turnInPlayEnabled\":false"));
    ASSERT_TRUE(Refresh());
    // A failed query still counts as finished, so the refresh ends and reports once, with the
    // lists of the failed queries empty.
    EXPECT_EQ(Shown, 1);
    EXPECT_TRUE(Queries->Competitions().empty());
    EXPECT_EQ(Queries->Sports().size(), 2u);
    EXPECT_TRUE(Queries->NotGoingInplayMarkets().empty());
    EXPECT_EQ(Queries->GoingInplayMarkets().size(), 3u);
    // A failure is not cached: the next refresh asks again.
    Double().ClearFaults();
    // The clock has not moved, so the answers that did arrive are still fresh in the cache while
    // the two failed queries have to go out again.
    ASSERT_TRUE(Refresh());
    EXPECT_EQ(Queries->Competitions().size(), 1u);
    EXPECT_EQ(Queries->NotGoingInplayMarkets().size(), 1u);
}

TEST_F(SelectorQueriesDoubleTest, RecordedAnswersFillTheLists)
{
    // RecordedResult takes the result out of the recorded reply. It is served per operation
    // whatever the filter says, so the three market queries get the same list.
    auto serve = [](const char* operation, const char* file) {
        const QByteArray envelope = ReadFixture(QStringLiteral("betfair/tests/resources/") + QLatin1String(file));
        Double().SetAnswer(TDoubleEndpoint::Betting, operation, RecordedResult(envelope.toStdString()));
    };
    serve("listEventTypes", "list_event_types.json");
    serve("listCountries", "list_countries.json");
    serve("listCompetitions", "list_competitions.json");
    serve("listMarketTypes", "list_market_types.json");
    serve("listEvents", "list_events.json");
    serve("listMarketCatalogue", "list_market_catalogue.json");
    // Without a racing chip listEvents would not be asked and the event list would stay empty.
    Queries->Choices().Facets().AddFacet(fkEventType, QStringLiteral("7"), QStringLiteral("Horse Racing"));
    ASSERT_TRUE(Refresh());
    ASSERT_EQ(Queries->Sports().size(), 2u);
    EXPECT_EQ(Queries->Sports()[1].EventTypeName, QLatin1String("Handball"));
    EXPECT_EQ(Queries->Countries().size(), 4u);
    EXPECT_EQ(Queries->Competitions()[0].CompName, QLatin1String("Premier Division"));
    EXPECT_EQ(Queries->MarketTypes()[0].MarketType, QLatin1String("WINNER"));
    ASSERT_FALSE(Queries->EventList().empty());
    EXPECT_EQ(Queries->EventList()[0].Venue, QLatin1String("Thirsk"));
    ASSERT_FALSE(Queries->GoingInplayMarkets().empty());
    EXPECT_EQ(Queries->GoingInplayMarkets()[0].ExchangeId, 1);
    EXPECT_EQ(Queries->GoingInplayMarkets()[0].MarketId, 125818641);
}

TEST_F(SelectorQueriesDoubleTest, AnEndedControllerDropsLateAnswers)
{
    // Without Once the delay applies to all three catalogue calls.
    Double().InjectFault(TExchangeDouble::BettingPath("listMarketCatalogue"), TDoubleFault::Delay(200));
    Queries->RefreshAll();
    EXPECT_GT(BusyCursorDepth(), 0);
    // Destroying the controller in the middle of a refresh has to give back its busy cursor at
    // once, even with delayed calls still running.
    Queries.reset();
    EXPECT_EQ(BusyCursorDepth(), 0);
    // Pumping until the workers are gone gives late answers their chance to arrive. Had one been
    // delivered, the callback would have raised Shown.
    EXPECT_TRUE(PumpUntil([] { return RunningWorkerThreadCount() == 0; }, 15000));
    EXPECT_EQ(Shown, 0);
}

TEST_F(SelectorQueriesDoubleTest, WithoutASessionNoControllerIsMade)
{
    // The controller from SetUp goes first, so the missing token concerns the new one alone.
    // TearDown resets the empty pointer again, which does nothing.
    Queries.reset();
    ClearGlobalSessionToken();
    EXPECT_THROW(TSelectorQueries(), std::exception);
}

} // namespace
