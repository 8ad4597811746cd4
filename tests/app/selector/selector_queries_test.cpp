/*
 * Checks the parts below the selector's controller one at a time, without an exchange: the
 * builders that turn search choices into filters and market queries, the parsers that turn answers
 * into list entries, and the cache that keeps answers for thirty seconds. Builder tests pass the
 * time as an argument and compare parsed JSON, or the raw text where order matters. Parser tests
 * pass in text and expect entries, an empty list or EConvertError. Cache tests move a manual clock
 * across the limits.
 */
#include <app/selector/selector_queries.h>

#include <model/betting_math.h>
#include <model/clock.h>
#include <model/date_time.h>
#include <model/exception.h>
#include <tests/exchange_double/exchange_double_betting.h>
#include <tests/support/test_support.h>

#include <QDateTime>
#include <QTimeZone>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

using json = nlohmann::json;

namespace {

// A local time of the machine as the request writes it.
QString LocalAsUtc(int year, int month, int day, int hour, int minute, int second = 0, int ms = 0)
{
    // Starting from local time keeps the expected texts right in the machine's own zone, since the
    // ranges follow local days.
    const QDateTime local(QDate(year, month, day), QTime(hour, minute, second, ms), Qt::LocalTime);
    // The format writes no zone, so the Z is added after the conversion. Milliseconds are written
    // even when they are zero, as in 13:37:00.000Z.
    return local.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

// Throws on text that is not valid JSON, so a filter read through it is checked for its form as
// well as its content.
json Parse(const QString& text)
{
    return json::parse(text.toStdString());
}

// Sets one chip of each of four kinds, a range, an in-play choice and the orders flag, so that a
// chip missing from a filter was left out by the query and not for want of a choice.
TSearchParams Chosen()
{
    TSearchParams params;
    params.SetTimeRange(trToday);
    params.SetGoingInplay(ynYes);
    params.SetInplay(ynBoth);
    params.SetMyBetsOnly(true);
    params.Facets().AddFacet(fkEventType, QStringLiteral("1"), QStringLiteral("Soccer"));
    params.Facets().AddFacet(fkCountry, QStringLiteral("GB"), QStringLiteral("GB"));
    params.Facets().AddFacet(fkCompetition, QStringLiteral("12345"), QStringLiteral("Premier League"));
    params.Facets().AddFacet(fkMarketType, QStringLiteral("MATCH_ODDS"), QStringLiteral("MATCH_ODDS"));
    return params;
}

// Has seconds and milliseconds, so the tests show that a range is cut to the minute. The day is a
// Tuesday, which puts its week at 14 to 20 December.
const TDateTime Now = EncodeDateTime(2026, 12, 15, 14, 37, 45, 250);

TEST(SelectorFilters, EachFacetQueryLeavesOutItsOwnFacet)
{
    const TSearchParams params = Chosen();
    const json sports = Parse(BuildFacetFilter(params, fqEventTypes, Now));
    // A facet request holds the filter and nothing else; the market requests further down carry a
    // sort, a limit and a projection beside it.
    ASSERT_EQ(sports.size(), 1u);
    const json& filter = sports["filter"];
    EXPECT_FALSE(filter.contains("eventTypeIds"));
    EXPECT_EQ(filter["marketCountries"], json::array({"GB"}));
    // Ids go out as numbers and codes as strings, so the chip text 12345 becomes a number here.
    EXPECT_EQ(filter["competitionIds"], json::array({12345}));
    EXPECT_EQ(filter["marketTypeCodes"], json::array({"MATCH_ODDS"}));
    EXPECT_EQ(filter["marketStartTime"]["from"], LocalAsUtc(2026, 12, 15, 0, 0).toStdString());
    EXPECT_EQ(filter["marketStartTime"]["to"], LocalAsUtc(2026, 12, 15, 23, 59, 59, 999).toStdString());
    // A yes becomes the boolean true, while ynBoth leaves its member out instead of sending false
    // or null.
    EXPECT_EQ(filter["turnInPlayEnabled"], true);
    EXPECT_FALSE(filter.contains("inPlayOnly"));
    EXPECT_EQ(filter["withOrders"], json::array({"EXECUTION_COMPLETE", "EXECUTABLE"}));

    struct TCase {
        TFacetQuery Query;
        const char* Missing;
    };
    // A list leaves out its own chips so that it goes on offering the other values. The sport chip
    // stays in force for these three.
    for (const TCase& c : {TCase{fqCountries, "marketCountries"}, TCase{fqCompetitions, "competitionIds"},
                           TCase{fqMarketTypes, "marketTypeCodes"}}) {
        const json other = Parse(BuildFacetFilter(params, c.Query, Now))["filter"];
        EXPECT_FALSE(other.contains(c.Missing)) << c.Missing;
        EXPECT_EQ(other["eventTypeIds"], json::array({1})) << c.Missing;
    }
}

TEST(SelectorFilters, MembersKeepTheTableOrder)
{
    // The order is read from the raw text, because the default nlohmann object sorts its keys by
    // name and parsing would lose the order that was sent.
    TSearchParams params = Chosen();
    // ynNo brings in inPlayOnly, which the choices of Chosen do not send. The venue query drops no
    // member, so the eight names are all there to be found.
    params.SetInplay(ynNo);
    const QString text = BuildFacetFilter(params, fqVenues, Now);
    QStringList keys;
    for (const char* key : {"eventTypeIds", "marketCountries", "competitionIds", "marketTypeCodes",
                            "marketStartTime", "turnInPlayEnabled", "inPlayOnly", "withOrders"})
        keys << QString::fromLatin1(key);
    qsizetype at = 0;
    for (const QString& key : keys) {
        // The quotes keep a key from being found inside a longer word. A missing key gives -1 and
        // fails the check as well. The text opens with a brace, so the first key lies beyond 0.
        const qsizetype found = text.indexOf(QLatin1Char('"') + key + QLatin1Char('"'));
        EXPECT_GT(found, at) << key.toStdString() << " in " << text.toStdString();
        at = found;
    }
}

TEST(SelectorFilters, WithoutChipsOnlyTheRangeAndTheChosenKeysAreSent)
{
    TSearchParams params;
    // Anytime still sends marketStartTime, with both ends empty, instead of dropping the member.
    params.SetTimeRange(trAnytime);
    const json filter = Parse(BuildFacetFilter(params, fqCountries, Now))["filter"];
    EXPECT_EQ(filter, json::parse(R"({"marketStartTime":{"from":"","to":""}})"));
    // BuildMarketFilter returns the bare filter without the outer object; with nothing chosen it
    // equals the one of the facet query.
    EXPECT_EQ(Parse(BuildMarketFilter(params, Now)), filter);
}

TEST(SelectorFilters, TextsAreEscapedAndIdsThatAreNoWholeNumbersAreLeftOut)
{
    TSearchParams params;
    params.Facets().AddFacet(fkCountry, QStringLiteral("G\"B"));
    params.Facets().AddFacet(fkMarketType, QStringLiteral("A\\B"));
    // Pasted in as text, this value would close the array and add a member x. It is no whole
    // number, so it is dropped, while the padded 7 below is trimmed and kept.
    params.Facets().AddFacet(fkEventType, QStringLiteral("1], \"x\": [2"));
    params.Facets().AddFacet(fkEventType, QStringLiteral(" 7 "));
    params.Facets().AddFacet(fkCompetition, QStringLiteral("1.5"));
    // Has to exist before the filter is built in order to catch its warnings.
    TWarningCapture warnings;
    const json filter = Parse(BuildFacetFilter(params, fqVenues, Now))["filter"];
    EXPECT_EQ(filter["marketCountries"], json::array({"G\"B"}));
    EXPECT_EQ(filter["marketTypeCodes"], json::array({"A\\B"}));
    EXPECT_EQ(filter["eventTypeIds"], json::array({7}));
    // With its single id dropped, the member stays in the filter as an empty array.
    EXPECT_EQ(filter["competitionIds"], json::array());
    EXPECT_FALSE(filter.contains("x"));
    // Two ids were dropped, the broken sport and 1.5, so at least two warnings are expected.
    EXPECT_GE(warnings.Messages().size(), 2);
}

TEST(SelectorFilters, VenueQueryAsksForTheRacingSportsAmongTheChipsOnly)
{
    TSearchParams params;
    // Sports 7 and 4339 count as racing, 1 does not. The soccer chip stays chosen throughout but
    // is kept out of the venue query, whose ids grow from 7 to 7 and 4339.
    params.Facets().AddFacet(fkEventType, QStringLiteral("1"));
    EXPECT_FALSE(NeedsVenueQuery(params));
    params.Facets().AddFacet(fkEventType, QStringLiteral("7"));
    EXPECT_TRUE(NeedsVenueQuery(params));
    EXPECT_EQ(Parse(BuildFacetFilter(params, fqVenues, Now))["filter"]["eventTypeIds"], json::array({7}));
    params.Facets().AddFacet(fkEventType, QStringLiteral("4339"));
    EXPECT_EQ(Parse(BuildFacetFilter(params, fqVenues, Now))["filter"]["eventTypeIds"], json::array({7, 4339}));
}

TEST(SelectorFilters, StartTimeRanges)
{
    struct TCase {
        TTimeRange Range;
        TDateTime At;
        QString From;
        QString To;
    };
    // A Sunday belongs to the week that began on the Monday before it, here 7 to 13 December, and
    // not to the week that starts the next day.
    const TDateTime sunday = EncodeDateTime(2026, 12, 13, 18, 5, 0, 0);
    // The next hours run from the start of the current minute to one minute beyond the span:
    // 14:37:45 gives 14:37 to 16:38. Whole days run from 00:00 to 23:59:59.999 local time, and the
    // tomorrow of 31 December falls in the next year. Anytime gives two empty strings.
    for (const TCase& c : {
             TCase{trNext2, Now, LocalAsUtc(2026, 12, 15, 14, 37), LocalAsUtc(2026, 12, 15, 16, 38)},
             TCase{trNext6, Now, LocalAsUtc(2026, 12, 15, 14, 37), LocalAsUtc(2026, 12, 15, 20, 38)},
             TCase{trToday, Now, LocalAsUtc(2026, 12, 15, 0, 0), LocalAsUtc(2026, 12, 15, 23, 59, 59, 999)},
             TCase{trTomorrow, Now, LocalAsUtc(2026, 12, 16, 0, 0), LocalAsUtc(2026, 12, 16, 23, 59, 59, 999)},
             TCase{trThisWeek, Now, LocalAsUtc(2026, 12, 14, 0, 0), LocalAsUtc(2026, 12, 20, 23, 59, 59, 999)},
             TCase{trThisWeek, sunday, LocalAsUtc(2026, 12, 7, 0, 0), LocalAsUtc(2026, 12, 13, 23, 59, 59, 999)},
             TCase{trTomorrow, EncodeDateTime(2026, 12, 31, 23, 0, 0, 0), LocalAsUtc(2027, 1, 1, 0, 0),
                   LocalAsUtc(2027, 1, 1, 23, 59, 59, 999)},
             TCase{trAnytime, Now, QString(), QString()},
         }) {
        EXPECT_EQ(GetStartTimeFrom(c.Range, c.At), c.From) << c.Range;
        EXPECT_EQ(GetStartTimeTo(c.Range, c.At), c.To) << c.Range;
    }
}

TEST(SelectorFilters, MarketQueriesFollowTheInplayChoices)
{
    struct TCase {
        TBothYesNo Going;
        TBothYesNo Inplay;
        // One text per query: "<turnInPlayEnabled>/<inPlayOnly>:<state>:<client>", "-" for absent.
        std::vector<const char*> Queries;
    };
    // The nine rows are the full set of pairs. The text 1/-:1:1 means turnInPlayEnabled true, no
    // inPlayOnly, state 1, client 1. State 2 marks the queries for markets in play; their client
    // is 3, 2 or 1 depending on the row, so it cannot be worked out from the state. No/Yes
    // contradicts itself and yields no query.
    const std::vector<TCase> cases = {
        {ynBoth, ynBoth, {"1/-:1:1", "0/-:0:2", "1/1:2:3"}},
        {ynBoth, ynNo, {"1/0:1:1", "0/-:0:2"}},
        {ynYes, ynBoth, {"1/-:1:1", "-/1:2:2"}},
        {ynYes, ynYes, {"1/1:2:1"}},
        {ynBoth, ynYes, {"1/1:2:1"}},
        {ynYes, ynNo, {"1/0:1:1"}},
        {ynNo, ynBoth, {"0/-:0:2"}},
        {ynNo, ynNo, {"0/-:0:1"}},
        {ynNo, ynYes, {}},
    };
    for (const TCase& c : cases) {
        TSearchParams params;
        params.SetGoingInplay(c.Going);
        params.SetInplay(c.Inplay);
        const std::vector<TMarketQuery> queries = BuildMarketQueries(params, Now);
        // Stops the test on a wrong count, since the loop below reads the expected texts with the
        // same index.
        ASSERT_EQ(queries.size(), c.Queries.size()) << c.Going << "/" << c.Inplay;
        for (std::size_t i = 0; i < queries.size(); ++i) {
            const json request = Parse(queries[i].Request);
            const json& filter = request["filter"];
            // Keeps an absent member apart from a false one, because they ask for different
            // things: without inPlayOnly the markets in play are included, with false they are
            // left out.
            auto flag = [&](const char* key) {
                return filter.contains(key) ? std::string(filter[key].get<bool>() ? "1" : "0") : std::string("-");
            };
            const std::string seen = flag("turnInPlayEnabled") + "/" + flag("inPlayOnly") + ":"
                + std::to_string(queries[i].InplayState) + ":" + std::to_string(queries[i].Client);
            EXPECT_EQ(seen, c.Queries[i]) << c.Going << "/" << c.Inplay << " query " << i;
            EXPECT_EQ(request["sort"], "FIRST_TO_START");
            EXPECT_EQ(request["maxResults"], 1000);
            // The catalogue returns these parts when they are asked for. Without them the parser
            // would have no sport, competition, event, start time or runners to fill its entries
            // with.
            EXPECT_EQ(request["marketProjection"],
                      json::array({"COMPETITION", "EVENT", "EVENT_TYPE", "MARKET_START_TIME", "RUNNER_DESCRIPTION"}));
        }
    }
}

// ---- parsers -------------------------------------------------------------------------

TEST(SelectorAnswers, FacetLinesWithTooFewFieldsAreSkipped)
{
    // Fields are split at semicolons and %3B stands for a semicolon inside a name, so decoding has
    // to come after the split. The tennis line has three fields where a sport needs four, and is
    // skipped without an error.
    const auto sports = ParseSportLines(QStringLiteral("1;Soccer;1;16178\r\n7;Horse%3BRacing;1;80\r\n2;Tennis;1\r\n"));
    ASSERT_EQ(sports.size(), 2u);
    EXPECT_EQ(sports[1].EventTypeId, 7);
    EXPECT_EQ(sports[1].EventTypeName, QLatin1String("Horse;Racing"));
    EXPECT_EQ(sports[1].MarketCount, 80);
    EXPECT_EQ(sports[1].ExchangeId, 1);

    // Blanks around a field are cut off, so the padded 336 converts. The bare IE has no count and
    // is dropped.
    const auto countries = ParseCountryLines(QStringLiteral(" GB ; 336 \nIE\n"), 1);
    ASSERT_EQ(countries.size(), 1u);
    EXPECT_EQ(countries[0].CountryCode, QLatin1String("GB"));
    EXPECT_EQ(countries[0].MarketCount, 336);

    const auto competitions = ParseCompetitionLines(QStringLiteral("101;Premier Division;RUS;6\n141;MLS;USA\n"), 1);
    ASSERT_EQ(competitions.size(), 1u);
    EXPECT_EQ(competitions[0].CompName, QLatin1String("Premier Division"));

    // The last line counts even without a line break at its end.
    const auto types = ParseMarketTypeLines(QStringLiteral("WINNER;1\nOVER_UNDER_25;5"), 1);
    ASSERT_EQ(types.size(), 2u);
    EXPECT_EQ(types[1].MarketType, QLatin1String("OVER_UNDER_25"));

    // An event needs seven fields. The second line splits into six, with the empty ones counted,
    // and is skipped.
    const auto events = ParseEventLines(
        QStringLiteral("27867922;Thirsk 29th Jul;GB;Europe/London;Thirsk;2016-07-29T12:50:00.000Z;6\n1;x;GB;;v;\n"), 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].EventId, 27867922);
    EXPECT_EQ(events[0].Venue, QLatin1String("Thirsk"));

    // A line with enough fields but a bad number is not skipped: the parser throws, and no list
    // comes back.
    EXPECT_THROW(ParseSportLines(QStringLiteral("1.5;Soccer;1;3")), EConvertError);
    EXPECT_THROW(ParseCountryLines(QStringLiteral("GB;many"), 1), EConvertError);
}

TEST(SelectorAnswers, CatalogueAnswerBecomesMarkets)
{
    // The first market carries stray blanks and line breaks, the second has just an id and a name,
    // and the 17 is no object and yields no entry.
    const QByteArray answer = R"([{"marketId":"1.125818641","marketName":"Winner 2016/17",
        "marketStartTime":"2005-03-07T14:30:00.000Z","totalMatched":1234.5,
        "runners":[{"selectionId":1},{"selectionId":2}],
        "eventType":{"id":" 1 ","name":" Soccer "},
        "competition":{"id":"7","name":"Austrian\r\nBundesliga\nA"},
        "event":{"id":"606287","name":"Austrian Bundesliga","countryCode":"AT"}},
        {"marketId":"2.5","marketName":"Bare"}, 17])";
    const auto markets = ParseSelectorMarkets(answer, isGoingInplay);
    ASSERT_EQ(markets.size(), 2u);
    // The id 1.125818641 is split at the dot into exchange 1 and market 125818641. In the
    // competition name a line break becomes one space, whether it is CR LF or LF alone. The last
    // argument is the number of runners, 2.
    const TSelectorMarketData expected(1, 125818641, QStringLiteral("Winner 2016/17"),
                                       ParseISODateTimeLocal(QStringLiteral("2005-03-07T14:30:00.000Z")),
                                       isGoingInplay, 1, QStringLiteral("Soccer"), 7,
                                       QStringLiteral("Austrian Bundesliga A"), 606287,
                                       QStringLiteral("Austrian Bundesliga"), 1234.5, QStringLiteral("AT"), 2);
    EXPECT_EQ(markets[0], expected);
    EXPECT_EQ(markets[1].ExchangeId, 2);
    EXPECT_EQ(markets[1].MarketId, 5);
    // Missing runners give -1, unlike a missing start time or sport id, which gives 0.
    EXPECT_EQ(markets[1].RunnerCount, -1);
    EXPECT_EQ(markets[1].MarketStartTime, 0);
    EXPECT_EQ(markets[1].EventTypeId, 0);
    EXPECT_TRUE(markets[1].CompName.isEmpty());

    // An answer that is not a list, or that breaks off, gives an empty result. A readable list
    // with a bad number in an id throws instead, so a caller has to be ready for both.
    EXPECT_TRUE(ParseSelectorMarkets("{\"not\":\"a list\"}", isInplay).empty());
    EXPECT_TRUE(ParseSelectorMarkets("[{\"marketId\":\"1.2\"", isInplay).empty());
    EXPECT_THROW(ParseSelectorMarkets(R"([{"marketId":"1.x"}])", isInplay), EConvertError);
    EXPECT_THROW(ParseSelectorMarkets(R"([{"marketId":"1.2","event":{"id":"12a"}}])", isInplay), EConvertError);
}

TEST(SelectorAnswers, MutatedAnswersNeverCrashTheParsers)
{
    const QByteArray catalogue = R"([{"marketId":"1.125818641","marketName":"W","marketStartTime":"2005-03-07T14:30:00.000Z",
        "totalMatched":1.5,"runners":[{"selectionId":1,"runnerName":"A"}],"eventType":{"id":"1","name":"Soccer"},
        "competition":{"id":"7","name":"C"},"event":{"id":"606287","name":"E","countryCode":"AT"}}])";
    const QString lines = QStringLiteral("1;Soccer;1;16178\r\n27867922;Thirsk;GB;Europe/London;Thirsk;2016-07-29;6");
    // The fixed seed produces the same 3000 mutations on each run, so a failure can be repeated.
    std::mt19937 random(1163);
    const char pieces[] = "[]{}\",:;.%\r\n0123456789-eE tnuflasx";
    for (int round = 0; round < 3000; ++round) {
        QByteArray bytes = catalogue;
        QString text = lines;
        const int changes = 1 + static_cast<int>(random() % 6);
        for (int i = 0; i < changes; ++i) {
            // Six changes remove at most 6 * 8 = 48 bytes, far fewer than the catalogue text
            // holds, so its size cannot reach zero and the modulo stays valid.
            const auto at = static_cast<qsizetype>(random() % static_cast<unsigned>(bytes.size()));
            // The minus one keeps the closing null character of the array out of the draw.
            const char piece = pieces[random() % (sizeof(pieces) - 1)];
            switch (random() % 3) {
            case 0: bytes[at] = piece; break;
            case 1: bytes.remove(at, 1 + static_cast<qsizetype>(random() % 8)); break;
            default: bytes.insert(at, piece); break;
            }
            const auto textAt = static_cast<qsizetype>(random() % static_cast<unsigned>(text.size()));
            // The line text is overwritten in place and keeps its length, unlike the bytes above,
            // which can also shrink and grow.
            text[textAt] = QLatin1Char(piece);
        }
        // EConvertError is an accepted reply to broken input. An exception of another type would
        // leave the test body and fail the test.
        try {
            (void)ParseSelectorMarkets(bytes, isGoingInplay);
        } catch (const EConvertError&) {
        }
        try {
            (void)ParseSportLines(text);
            (void)ParseEventLines(text, 1);
            (void)ParseCompetitionLines(text, 1);
        } catch (const EConvertError&) {
        }
    }
}

TEST(SelectorAnswers, RecordedAnswersFillTheLists)
{
    // The parser takes the bare list of markets, so the result has to be taken out of the recorded
    // reply first.
    const QByteArray catalogue =
        QByteArray::fromStdString(RecordedResult(ReadFixture(QStringLiteral("betfair/tests/resources/list_market_catalogue.json")).toStdString()));
    const auto markets = ParseSelectorMarkets(catalogue, isNotGoingInplay);
    ASSERT_FALSE(markets.empty());
    EXPECT_EQ(markets[0].ExchangeId, 1);
    EXPECT_EQ(markets[0].MarketId, 125818641);
    EXPECT_EQ(markets[0].EventTypeName, QLatin1String("Soccer"));
    EXPECT_EQ(markets[0].CompName, QLatin1String("Austrian Bundesliga"));
    EXPECT_EQ(markets[0].RunnerCount, 10);
}

// ---- the cache ----------------------------------------------------------------------

class SelectorCacheTest : public ::testing::Test {
protected:
    void SetUp() override { Cache.Clear(); }
    // Stands still until a test moves it. UseTime is built from it and therefore has to come after
    // it.
    TManualClock Time{EncodeDateTime(2026, 12, 15, 9, 0, 0, 0)};
    TScopedClock UseTime{Time};
    TSelectorAnswerCache Cache;
};

TEST_F(SelectorCacheTest, AnswersLastThirtySecondsForTheSameOperationExchangeAndText)
{
    QString answer;
    EXPECT_FALSE(Cache.GetCachedAnswer(1, ngListCountries, QStringLiteral("{a}"), answer));
    // Mind the argument order: here the answer comes before the request text, while
    // GetCachedAnswer takes the request third and the answer last. Both are strings, so swapping
    // them in this call would compile.
    Cache.PutCachedAnswer(1, ngListCountries, QStringLiteral("GB;3"), QStringLiteral("{a}"));
    ASSERT_TRUE(Cache.GetCachedAnswer(1, ngListCountries, QStringLiteral("{a}"), answer));
    EXPECT_EQ(answer, QLatin1String("GB;3"));
    // Operation, exchange and text are changed one at a time, and each change misses. The text is
    // compared as it stands, so a trailing blank makes a different key.
    EXPECT_FALSE(Cache.GetCachedAnswer(1, ngListEventTypes, QStringLiteral("{a}"), answer));
    EXPECT_FALSE(Cache.GetCachedAnswer(2, ngListCountries, QStringLiteral("{a}"), answer));
    EXPECT_FALSE(Cache.GetCachedAnswer(1, ngListCountries, QStringLiteral("{a} "), answer));

    // Storing again replaces the answer and restarts its thirty seconds.
    Time.Advance(20000);
    Cache.PutCachedAnswer(1, ngListCountries, QStringLiteral("IE;1"), QStringLiteral("{a}"));
    EXPECT_EQ(Cache.Count(), 1);
    // Exactly 30000 ms after the second store the answer is still served, although 50000 ms have
    // passed since the first. One millisecond more and it is gone.
    Time.Advance(30000);
    ASSERT_TRUE(Cache.GetCachedAnswer(1, ngListCountries, QStringLiteral("{a}"), answer));
    EXPECT_EQ(answer, QLatin1String("IE;1"));
    Time.Advance(1);
    EXPECT_FALSE(Cache.GetCachedAnswer(1, ngListCountries, QStringLiteral("{a}"), answer));
    // The failed lookup has also removed the expired item.
    EXPECT_EQ(Cache.Count(), 0);
}

TEST_F(SelectorCacheTest, ItemsFromTheFutureAreDropped)
{
    Cache.PutCachedAnswer(1, ngListEvents, QStringLiteral("x"), QStringLiteral("{f}"));
    Cache.PutCachedAnswer(1, ngListEvents, QStringLiteral("y"), QStringLiteral("{g}"));
    // Turning the clock back makes the stored items look as if they came from the future. A lead
    // of 999 ms is tolerated; at 1000 ms they are dropped.
    Time.Advance(-999);
    QString answer;
    EXPECT_TRUE(Cache.GetCachedAnswer(1, ngListEvents, QStringLiteral("{f}"), answer));
    Time.Advance(-1);
    EXPECT_FALSE(Cache.GetCachedAnswer(1, ngListEvents, QStringLiteral("{f}"), answer));
    // Looking up {f} has removed {g} as well, so a lookup clears out more than the item it asks
    // for.
    EXPECT_EQ(Cache.Count(), 0);
}

TEST_F(SelectorCacheTest, ThreadsShareTheCache)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this, t] {
            // Each thread makes 200 lookups over the keys 0 to 16. Looking up and storing are
            // separate calls, so two threads can miss the same key and both store it; the cache
            // has to take that without keeping two items.
            for (int i = 0; i < 200; ++i) {
                const QString key = QString::number(i % 17);
                QString answer;
                if (!Cache.GetCachedAnswer(1, ngListMarketCatalogue, key, answer))
                    Cache.PutCachedAnswer(1, ngListMarketCatalogue, QString::number(t), key);
            }
        });
    // The count is read after the threads have ended. The clock stands still, so nothing has
    // expired. Which thread's answer remains depends on who stored last, so the answers themselves
    // are not compared.
    for (auto& thread : threads)
        thread.join();
    // A second store of the same request replaces the first.
    EXPECT_EQ(Cache.Count(), 17);
}

} // namespace
