/*
 * Tests the soccer score feed from tracked event to parsed answer. An event needs its two teams
 * before scores can be asked for; they come from the market catalogue or a cache. A refresh cycle
 * then sends a signed request for a limited number of matches, writes the answer into the shared
 * score list and reports the updated events through a callback. The cycle tests run against a
 * local server double, while the parsing tests call the parser directly. The score list is shared
 * and locked, so tests hold its lock only briefly.
 */
#include "live_feeds_fixture.h"

#include <market/score_service.h>
#include <market/soccer_scores.h>
#include <model/betting_math.h>
#include <model/clock.h>
#include <tests/support/test_support.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QCryptographicHash>

using nlohmann::json;

namespace {

const std::string SoccerRoute = TExchangeDouble::SoccerScoresRoute;
const std::string SoccerCataloguePath = TExchangeDouble::BettingPath("listMarketCatalogue");
// One minute after the lastUpdated time that Item() puts into its answers.
const TDateTime KickOff = EncodeDateTime(2024, 6, 18, 19, 50, 0, 0);

// Tracks the event with its teams known.
void Track(int eventId, int homeId, const QString& home, int awayId, const QString& away)
{
    // The event is added before the list is locked and searched, so FindScoreEvent has a record to
    // return. The pointer leads into the shared list and is used only while items holds the lock.
    // Setting the teams by hand spares the test a catalogue look-up.
    AddSoccerScoreEvent(eventId);
    auto items = SoccerScoreList().LockList();
    TSSData* record = FindScoreEvent(*items, eventId);
    record->HomeTeamId = homeId;
    record->HomeTeamName = home;
    record->AwayTeamId = awayId;
    record->AwayTeamName = away;
}

json Item(int homeTeam, int awayTeam, const std::string& status)
{
    // The value types are mixed on purpose for the parser: homeScore is a number, awayScore a
    // string, and matchLive is 1 where the record holds a truth value. matchTime is 67:00, which
    // cannot be read as a time of day.
    return json{{"homeTeam", homeTeam},     {"awayTeam", awayTeam},
                {"matchStatus", status},    {"matchTime", "67:00"},
                {"matchDate", "2024-06-18"}, {"lastUpdated", "2024-06-18T19:49:00.000Z"},
                {"homeScore", 2},           {"awayScore", "1"},
                {"matchLive", 1}};
}

struct TEnd {
    bool Done = false;
    QString Ids;
    // Starts at -1 so that a callback that never came differs from a failed cycle, which reports
    // 0.
    int Period = -1;
};

class SoccerScoresTest : public LiveFeedsTest {
protected:
    // One cycle to its end event; false when no request was started.
    bool Cycle(TEnd& end)
    {
        // The callback writes to the caller's object by reference, so Cycle has to pump events
        // until it has run, for ten seconds at most, before that object may go away.
        const bool started = AsyncRefreshSoccerScores([&end](const QString& ids, int period) {
            end.Done = true;
            end.Ids = ids;
            end.Period = period;
        });
        if (started) {
            EXPECT_TRUE(PumpUntil([&] { return end.Done; }, 10000)) << "no end event";
        }
        // Also needed when no score request was started: a team look-up may still be running, and
        // tests count its calls right after this returns.
        WaitForWorkers();
        return started;
    }

    static QStringList AskedHomeTeams()
    {
        QStringList homes;
        // An item reads 1001:Home 1|2001:Away 1, so the text before the first colon is the home
        // team's id. Items are separated by semicolons.
        for (const QString& item : QString::fromStdString(Double().LastCallTo(SoccerRoute).QueryParam("id"))
                                       .split(QLatin1Char(';')))
            homes.append(item.section(QLatin1Char(':'), 0, 0));
        return homes;
    }
};

TEST_F(SoccerScoresTest, TwelveMatchesAreAskedEightAtATimeLongestAgoFirst)
{
    // With a clock that moves only on Advance, the matches of one request share the same request
    // time, and the order in the next cycle is predictable.
    TManualClock clock(KickOff);
    TScopedClock useClock(clock);
    for (int i = 1; i <= 12; ++i)
        Track(40000000 + i, 1000 + i, QStringLiteral("Home %1").arg(i), 2000 + i, QStringLiteral("Away %1").arg(i));

    TEnd first;
    ASSERT_TRUE(Cycle(first));
    EXPECT_EQ(AskedHomeTeams(), (QStringList{QStringLiteral("1001"), QStringLiteral("1002"), QStringLiteral("1003"),
                                             QStringLiteral("1004"), QStringLiteral("1005"), QStringLiteral("1006"),
                                             QStringLiteral("1007"), QStringLiteral("1008")}));
    EXPECT_EQ(GetSoccerScoreData(40000001)->AwayTeamName, QStringLiteral("Away 1"));

    clock.Advance(10000);
    TEnd second;
    // Matches 9 to 12 have not been asked yet and come first. The other eight share one request
    // time, so their list order decides, and the first four of them fill the remaining places.
    ASSERT_TRUE(Cycle(second));
    EXPECT_EQ(AskedHomeTeams(), (QStringList{QStringLiteral("1009"), QStringLiteral("1010"), QStringLiteral("1011"),
                                             QStringLiteral("1012"), QStringLiteral("1001"), QStringLiteral("1002"),
                                             QStringLiteral("1003"), QStringLiteral("1004")}));
    EXPECT_EQ(Double().CallsTo(SoccerRoute).size(), 2u);
}

TEST_F(SoccerScoresTest, FinishedMatchesAndMatchesWithoutTeamsAreNotAsked)
{
    Track(40000001, 1001, QStringLiteral("A"), 2001, QStringLiteral("B"));
    Track(40000002, 1002, QStringLiteral("C"), 2002, QStringLiteral("D"));
    {
        // The inner block releases the lock before Cycle runs, because the refresh works on the
        // same list.
        auto items = SoccerScoreList().LockList();
        FindScoreEvent(*items, 40000002)->MatchStatus = QStringLiteral("FT");
    }
    AddSoccerScoreEvent(40000003);
    TEnd end;
    ASSERT_TRUE(Cycle(end));
    EXPECT_EQ(Double().LastCallTo(SoccerRoute).QueryParam("id"), "1001:A|2001:B");

    // This replaces the tracked events: 40000001 is dropped, and its data reads as null
    // afterwards. What remains is a finished match and one without teams, so there is nothing to
    // ask for.
    SetSoccerScoreEvents({40000002, 40000003});
    TEnd none;
    EXPECT_FALSE(Cycle(none)) << "a finished match alone is not asked for";
    EXPECT_FALSE(none.Done);
    EXPECT_EQ(GetSoccerScoreData(40000001), nullptr);
}

TEST_F(SoccerScoresTest, TheServiceAcceptsTheSignatureAndFillsTheMatch)
{
    TManualClock clock(KickOff);
    TScopedClock useClock(clock);
    Track(40000001, 1001, QStringLiteral("Arsenal"), 2001, QStringLiteral("Chelsea"));
    Track(40000002, 1002, QStringLiteral("Leeds"), 2002, QStringLiteral("Hull"));
    // The second item belongs to no tracked match and must be ignored. Leeds against Hull gets no
    // item at all, so its event is missing from the reported ids and its status stays empty.
    Double().SetSoccerScores(json::array({Item(1001, 2001, "2H"), Item(9, 9, "1H")}).dump());
    Double().SetScoresRefreshPeriod(7);

    TEnd end;
    ASSERT_TRUE(Cycle(end));
    EXPECT_EQ(end.Ids, QStringLiteral("40000001"));
    EXPECT_EQ(end.Period, 7);

    const TDoubleCall call = Double().LastCallTo(SoccerRoute);
    // The clock stands still, so this call returns the very time that went into the request, and
    // the signature can be computed again here.
    const qint64 v = ScoreRequestTime();
    // The signature is taken over the ids, the salt and the time. The answer is accepted only if
    // client and server build the same text from them.
    EXPECT_EQ(call.Query, "client=app1&id=1001:Arsenal|2001:Chelsea;1002:Leeds|2002:Hull&v=" + std::to_string(v) +
                              "&h=" +
                              ScoreRequestSignature(QLatin1String(TExchangeDouble::DefaultScoresSalt),
                                                    QStringLiteral("1001:Arsenal|2001:Chelsea;1002:Leeds|2002:Hull"), v)
                                  .toStdString());
    EXPECT_EQ(v, 1718740200) << "2024-06-18 19:50 UTC";

    const auto data = GetSoccerScoreData(40000001);
    EXPECT_EQ(data->MatchStatus, QStringLiteral("2H"));
    EXPECT_EQ(data->HomeScore, 2);
    EXPECT_EQ(data->AwayScore, 1);
    EXPECT_TRUE(data->MatchLive);
    EXPECT_EQ(data->MatchTime, 0) << "67:00 is no time of day";
    EXPECT_EQ(data->MatchDate, EncodeDate(2024, 6, 18));
    EXPECT_EQ(data->ClientLastUpdated, KickOff);
    // The expected value goes through the same local-time conversion as the answer, so the check
    // does not depend on the machine's time zone.
    EXPECT_EQ(data->ServerLastUpdated, ParseISODateTimeLocal(QStringLiteral("2024-06-18T19:49:00.000Z")));
    EXPECT_EQ(GetSoccerScoreData(40000002)->MatchStatus, QString());
}

TEST_F(SoccerScoresTest, AWrongSaltIsRefusedAndTheCycleStillEnds)
{
    Track(40000001, 1001, QStringLiteral("Arsenal"), 2001, QStringLiteral("Chelsea"));
    Double().SetSoccerScores(json::array({Item(1001, 2001, "2H")}).dump());
    SetScoresSalt(QStringLiteral("not-the-salt"));

    TEnd end;
    // A refused request still counts as a started cycle and must end with its callback, carrying
    // no ids and period 0. Without that end, the next cycle could not start.
    ASSERT_TRUE(Cycle(end));
    EXPECT_TRUE(end.Done);
    EXPECT_EQ(end.Ids, QString());
    EXPECT_EQ(end.Period, 0);
    EXPECT_EQ(GetSoccerScoreData(40000001)->MatchStatus, QString()) << "no update";

    // The flag is down: the next cycle asks again, and succeeds with the
    // right salt.
    SetScoresSalt(QLatin1String(TExchangeDouble::DefaultScoresSalt));
    TEnd next;
    ASSERT_TRUE(Cycle(next));
    EXPECT_EQ(next.Ids, QStringLiteral("40000001"));
    EXPECT_EQ(Double().CallsTo(SoccerRoute).size(), 2u);
}

TEST_F(SoccerScoresTest, WithoutSaltOrAddressNothingIsSentAndTheCycleEnds)
{
    Track(40000001, 1001, QStringLiteral("Arsenal"), 2001, QStringLiteral("Chelsea"));
    // The pass without a salt has to come first. The other pass replaces the endpoint table with
    // one that has only BaseURL, and nothing puts the score address back within the loop.
    for (const bool noSalt : {true, false}) {
        SCOPED_TRACE(noSalt ? "no salt" : "no address");
        if (noSalt) {
            SetScoresSalt(QString());
        } else {
            SetScoresSalt(QLatin1String(TExchangeDouble::DefaultScoresSalt));
            Endpoints().Apply({{QStringLiteral("BaseURL"), QString::fromStdString(Double().BaseUrl())}});
        }
        TEnd end;
        // Cycle returns true although no request goes out: the cycle counts as started and still
        // reports its end.
        ASSERT_TRUE(Cycle(end));
        EXPECT_EQ(end.Ids, QString());
        EXPECT_EQ(end.Period, 0);
    }
    EXPECT_TRUE(Double().CallsTo(SoccerRoute).empty());
}

TEST_F(SoccerScoresTest, NamesAreTrimmedAndEscapedAndSignedAsTheRequestCarriesThem)
{
    // Only the outer blanks are trimmed; those inside the name stay and become %20. The plus sign
    // has to become %2B, since a bare plus in a query is commonly read as a space.
    Track(40000001, 1001, QStringLiteral("  Brighton & Hove \"A\" #1 "), 2001, QStringLiteral(" O'Neil <U21> +2 "));
    Double().SetSoccerScores(json::array({Item(1001, 2001, "1H")}).dump());
    TEnd end;
    ASSERT_TRUE(Cycle(end));
    EXPECT_EQ(end.Ids, QStringLiteral("40000001")) << "the service accepted the signature";
    const TDoubleCall call = Double().LastCallTo(SoccerRoute);
    // The closing ampersand in the pattern shows that the id value ends there, so no unescaped
    // character of a name has cut it short or started a new parameter.
    EXPECT_NE(call.Query.find("id=1001:Brighton%20%26%20Hove%20%22A%22%20%231|2001:O%27Neil%20%3CU21%3E%20%2B2&"),
              std::string::npos)
        << call.Query;
    EXPECT_EQ(call.QueryParam("id"), "1001:Brighton & Hove \"A\" #1|2001:O'Neil <U21> +2");
}

TEST(SoccerIdsTest, RewriteEscapesNamesAndLeavesOtherItemsReadable)
{
    struct TCase {
        const char* Ids;
        const char* Address;
        const char* Signed;
    };
    // Two texts come out of one input: the escaped one for the address, as return value, and the
    // readable one for the signature, through the second argument. They differ only in the
    // escaping, since both have the blanks around names removed.
    const TCase cases[] = {
        {"1:A B|2:C", "1:A%20B|2:C", "1:A B|2:C"},
        {"1: x&y |2:\"q\"#'<>'", "1:x%26y|2:%22q%22%23%27%3C%3E%27", "1:x&y|2:\"q\"#'<>'"},
        {"1:A|2:B;3:C|4:D", "1:A|2:B;3:C|4:D", "1:A|2:B;3:C|4:D"},
        // Items of another shape keep their text, escaped all the same.
        {"1:A:x|2:B", "1:A:x|2:B", "1:A:x|2:B"},
        {"1:A & B", "1:A%20%26%20B", "1:A & B"},
        {"1:A|2:B|3:C", "1:A|2:B|3:C", "1:A|2:B|3:C"},
        {"", "", ""},
    };
    for (const TCase& c : cases) {
        QString signedIds;
        EXPECT_EQ(RewriteSoccerIds(QString::fromUtf8(c.Ids), signedIds), QString::fromUtf8(c.Address)) << c.Ids;
        EXPECT_EQ(signedIds, QString::fromUtf8(c.Signed)) << c.Ids;
    }
}

TEST(SoccerIdsTest, SignatureIsTheMd5OfSaltIdsAndTime)
{
    // The three parts are joined with dots, and the hash is written as lower-case hex digits. A
    // different order or separator would change the whole signature.
    const QByteArray expected =
        QCryptographicHash::hash(QByteArrayLiteral("salt.1:A|2:B.1718740200"), QCryptographicHash::Md5).toHex();
    EXPECT_EQ(ScoreRequestSignature(QStringLiteral("salt"), QStringLiteral("1:A|2:B"), 1718740200),
              QString::fromLatin1(expected));
}

// ---- Teams -------------------------------------------------------------------

TEST_F(SoccerScoresTest, TeamsComeFromTheCatalogueAndAreCached)
{
    Betting->AddMarket(SoccerMarket("1.501", "40000001", "Arsenal", "Chelsea"));
    AddSoccerScoreEvent(40000001);
    TEnd end;
    // The look-up happens during this cycle, too late for a score request in the same one. Only
    // the next cycle can ask for the match.
    EXPECT_FALSE(Cycle(end)) << "no teams yet, so no score request";
    ASSERT_EQ(Double().CallsTo(SoccerCataloguePath).size(), 1u);
    const json params = json::parse(Double().LastCallTo(SoccerCataloguePath).Body);
    EXPECT_EQ(params["filter"]["eventIds"], json::array({"40000001"}));
    EXPECT_EQ(params["filter"]["marketTypeCodes"], json::array({"MATCH_ODDS"}));
    EXPECT_EQ(params["filter"]["marketBettingTypes"], json::array({"ODDS"}));
    EXPECT_EQ(params["maxResults"], 100);

    auto data = GetSoccerScoreData(40000001);
    EXPECT_EQ(data->HomeTeamId, 400000011);
    EXPECT_EQ(data->HomeTeamName, QStringLiteral("Arsenal"));
    EXPECT_EQ(data->AwayTeamId, 400000012);
    EXPECT_EQ(data->AwayTeamName, QStringLiteral("Chelsea"));

    // Tracked again later, the event takes its teams from the cache.
    SetSoccerScoreEvents({});
    AddSoccerScoreEvent(40000001);
    TEnd again;
    EXPECT_TRUE(Cycle(again));
    EXPECT_EQ(Double().CallsTo(SoccerCataloguePath).size(), 1u);
    EXPECT_EQ(Double().LastCallTo(SoccerRoute).QueryParam("id"), "400000011:Arsenal|400000012:Chelsea");
}

TEST_F(SoccerScoresTest, UnmanagedMarketsAreTriedWhenThereIsNoMatchOddsMarket)
{
    TDoubleMarket market = SoccerMarket("1.502", "40000002", "Leeds", "Hull");
    market.MarketType = "MATCH_ODDS_UNMANAGED";
    Betting->AddMarket(market);
    AddSoccerScoreEvent(40000002);
    TEnd end;
    Cycle(end);
    const auto calls = Double().CallsTo(SoccerCataloguePath);
    // ASSERT_EQ stops the test here, since the next line reads the second call.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(json::parse(calls[1].Body)["filter"]["marketTypeCodes"], json::array({"MATCH_ODDS_UNMANAGED"}));
    EXPECT_EQ(GetSoccerScoreData(40000002)->HomeTeamName, QStringLiteral("Leeds"));
}

TEST_F(SoccerScoresTest, AnEventIsLookedUpThreeTimesAtMost)
{
    AddSoccerScoreEvent(40000009);
    // Five cycles make three look-ups of two calls each, six in all. The limit keeps an event
    // without a market from causing catalogue calls in every later cycle.
    for (int cycle = 0; cycle < 5; ++cycle) {
        TEnd end;
        Cycle(end);
    }
    // Two calls per look-up: match odds, then unmanaged.
    EXPECT_EQ(Double().CallsTo(SoccerCataloguePath).size(), 6u);
    auto items = SoccerScoreList().LockList();
    EXPECT_EQ(FindScoreEvent(*items, 40000009)->AttemptsToGetTeams, 3);
}

TEST_F(SoccerScoresTest, ALookUpAsksForTenEventsAtMostFromTheEndOfTheList)
{
    for (int i = 1; i <= 12; ++i)
        AddSoccerScoreEvent(40000000 + i);
    TEnd end;
    Cycle(end);
    // The first call carries the event ids from the newest down: 40000012 to 40000003. The two
    // oldest are left out of this look-up.
    const json ids = json::parse(Double().CallsTo(SoccerCataloguePath).front().Body)["filter"]["eventIds"];
    ASSERT_EQ(ids.size(), 10u);
    EXPECT_EQ(ids.front(), "40000012");
    EXPECT_EQ(ids.back(), "40000003");
}

TEST_F(SoccerScoresTest, CatalogueMarketsGiveTeamsOnlyWithTwoTeamsAndTheDraw)
{
    struct TCase {
        int EventId;
        json Runners;
        int HomeId; // 0: no teams
        const char* Home;
        const char* Away;
    };
    auto runner = [](int id, const char* name, int priority) {
        return json{{"selectionId", id}, {"runnerName", name}, {"sortPriority", priority}};
    };
    // Home is the team with the lower sortPriority, whatever the order in the list; with equal
    // priorities the earlier one wins. The draw is known by its name in any case. No teams result
    // without a draw, with three teams beside it, or with two draws and one team.
    const TCase cases[] = {
        {1, json::array({runner(11, "Away FC", 2), runner(12, "the draw", 3), runner(13, "Home FC", 1)}), 13,
         "Home FC", "Away FC"},
        {2, json::array({runner(21, "First", 1), runner(22, "Second", 1), runner(23, "THE DRAW", 3)}), 21, "First",
         "Second"},
        {3, json::array({runner(31, "A", 1), runner(32, "B", 2)}), 0, "", ""},
        {4, json::array({runner(41, "A", 1), runner(42, "B", 2), runner(43, "The Draw", 3), runner(44, "C", 4)}), 0,
         "", ""},
        {5, json::array({runner(51, "A", 1), runner(52, "The Draw", 2), runner(53, "the Draw", 3)}), 0, "", ""},
    };
    json catalogue = json::array();
    for (const TCase& c : cases) {
        AddSoccerScoreEvent(c.EventId);
        // The markets share one marketId, so teams can only be matched to their events by the
        // event id.
        catalogue.push_back({{"marketId", "1.9"}, {"event", {{"id", std::to_string(c.EventId)}}}, {"runners", c.Runners}});
    }
    // Event id 0 comes with runners that would otherwise be accepted, yet it must not enter the
    // cache.
    catalogue.push_back({{"event", {{"id", "0"}}}, {"runners", cases[0].Runners}});
    ApplySoccerTeams(QByteArray::fromStdString(catalogue.dump()));
    for (const TCase& c : cases) {
        const auto data = GetSoccerScoreData(c.EventId);
        EXPECT_EQ(data->HomeTeamId, c.HomeId) << c.EventId;
        EXPECT_EQ(data->HomeTeamName, QLatin1String(c.Home)) << c.EventId;
        EXPECT_EQ(data->AwayTeamName, QLatin1String(c.Away)) << c.EventId;
    }
    std::lock_guard guard(SoccerTeamCacheLock());
    // Events 1 and 2 are the only entries; those without usable teams are not cached. The count
    // relies on a cache that was empty at the start.
    EXPECT_EQ(SoccerTeamCache().size(), 2u);
}

// ---- Parsing -----------------------------------------------------------------

class SoccerParseTest : public ::testing::Test {
protected:
    // The list is shared between tests, so it is cleared before and after. Event 7 with teams 101
    // and 202 is the one match that answers can update.
    void SetUp() override
    {
        ClearSSDataList(SoccerScoreList());
        Track(7, 101, QStringLiteral("Home"), 202, QStringLiteral("Away"));
    }
    void TearDown() override { ClearSSDataList(SoccerScoreList()); }

    // Wraps the items in the outer array and object of a service answer and returns the ids of the
    // updated events. The refresh period starts at -1, so a parser that leaves it alone fails
    // here.
    static QString Parse(const json& items, int period = 5)
    {
        QString ids;
        int refresh = -1;
        const json answer = json::array({{{"recommendedRefreshPeriod", period}, {"result", items}}});
        ParseSoccerScores(QByteArray::fromStdString(answer.dump()), ids, refresh);
        EXPECT_EQ(refresh, period);
        return ids;
    }
};

TEST_F(SoccerParseTest, GoalsAndCardsTakeTheDigitsOfTheirTime)
{
    // Only the digits of a time are kept: 45+2 becomes 452 and 90+4 becomes 904, not 47 and 94. HT
    // has no digits, so that goal is left out. Card names are matched without regard to case.
    json item = Item(101, 202, "2H");
    item["homeGoals"] = json::array({{{"time", "45+2"}, {"scorer", "Kane"}}, {{"time", "HT"}, {"scorer", "Nobody"}},
                                     {{"time", "12'"}, {"scorer", "Son"}}});
    item["awayGoals"] = json::array();
    item["homeCards"] = json::array({{{"time", "30"}, {"card", "YellowCard"}, {"faultBy", "Rice"}},
                                     {{"time", "90+4"}, {"card", "redcard"}, {"faultBy", "Saka"}}});
    EXPECT_EQ(Parse(json::array({item})), QStringLiteral("7"));
    const auto data = GetSoccerScoreData(7);
    ASSERT_EQ(data->HomeGoals.size(), 2u);
    EXPECT_EQ(data->HomeGoals[0].Minute, 452);
    EXPECT_EQ(data->HomeGoals[0].Scorer, QStringLiteral("Kane"));
    EXPECT_EQ(data->HomeGoals[1].Minute, 12);
    EXPECT_TRUE(data->AwayGoals.empty());
    ASSERT_EQ(data->HomeCards.size(), 2u);
    EXPECT_EQ(data->HomeCards[0].CardType, ctYellow);
    EXPECT_EQ(data->HomeCards[0].FaultBy, QStringLiteral("Rice"));
    EXPECT_EQ(data->HomeCards[1].CardType, ctRed);
    EXPECT_EQ(data->HomeCards[1].Minute, 904);
}

TEST_F(SoccerParseTest, HalfTimeStaysDetected)
{
    Parse(json::array({Item(101, 202, "HT")}));
    EXPECT_TRUE(GetSoccerScoreData(7)->HalfTimeDetected);
    // The flag outlives the status that set it: a later answer with 2H replaces the status but
    // leaves the flag up.
    Parse(json::array({Item(101, 202, "2H")}));
    const auto data = GetSoccerScoreData(7);
    EXPECT_EQ(data->MatchStatus, QStringLiteral("2H"));
    EXPECT_TRUE(data->HalfTimeDetected);
}

TEST_F(SoccerParseTest, StatisticsGoToTheirTeamAndMissingCountersAreUnknown)
{
    json item = Item(101, 202, "1H");
    // Statistics are matched by these two ids, not by the 101 and 202 that find the match, nor by
    // position: the away team is listed first here.
    item["homeTeamId"] = 55;
    item["awayTeamId"] = 66;
    item["stats"] = json::array({{{"teamId", 66}, {"possessionTime", 40}, {"goals", 1}, {"corners", 3},
                                  {"redCards", 0}, {"yellowCards", 2}, {"attacks", 50}, {"dangerousAttacks", "20"},
                                  {"passes", 300}},
                                 {{"teamId", 55}, {"possessionTime", 60}, {"goals", 2}}});
    Parse(json::array({item}));
    const auto data = GetSoccerScoreData(7);
    EXPECT_EQ(data->AwayTeamStats.PossessionTime, 40);
    EXPECT_EQ(data->AwayTeamStats.DangerousAttacks, 20);
    EXPECT_EQ(data->AwayTeamStats.Passes, 300);
    EXPECT_EQ(data->AwayTeamStats.Saves, -1);
    EXPECT_EQ(data->AwayTeamStats.YellowRedCards, -1);
    // Saves is -1 here as well, so neither of the two missing counters is required. The home team
    // lacks corners, among others, and is not available.
    EXPECT_TRUE(data->AwayTeamStats.IsStatsAvailable()) << "yellow-red cards are not needed";
    EXPECT_EQ(data->HomeTeamStats.Goals, 2);
    EXPECT_EQ(data->HomeTeamStats.Corners, -1);
    EXPECT_FALSE(data->HomeTeamStats.IsStatsAvailable());
    EXPECT_FALSE(TTeamStats().IsStatsAvailable());
}

TEST_F(SoccerParseTest, ABadDateFailsTheItemAfterTheFieldsBeforeIt)
{
    json bad = Item(101, 202, "1H");
    bad["matchDate"] = "18/06/2024";
    // The score differs from the default of 0, so the check below can tell whether parsing went on
    // after the bad date. The status is read earlier and stays changed, although the event is not
    // reported as updated.
    bad["homeScore"] = 3;
    EXPECT_EQ(Parse(json::array({bad})), QString());
    const auto data = GetSoccerScoreData(7);
    EXPECT_EQ(data->MatchStatus, QStringLiteral("1H"));
    EXPECT_EQ(data->HomeScore, 0);
}

TEST_F(SoccerParseTest, AnswersThatAreNotArraysChangeNothing)
{
    // The cases include an array whose elements are not objects. For each one the period has to be
    // set to 0, not left at its starting -1.
    for (const char* answer : {"{}", "null", "", "[1,2]", R"({"result":[]})"}) {
        QString ids;
        int period = -1;
        ParseSoccerScores(QByteArray(answer), ids, period);
        EXPECT_EQ(ids, QString()) << answer;
        EXPECT_EQ(period, 0) << answer;
    }
    EXPECT_EQ(GetSoccerScoreData(7)->MatchStatus, QString());
}

TEST_F(SoccerParseTest, ValidityNeedsTeamsAndAFinishedOrFreshMatch)
{
    TManualClock clock(KickOff);
    TScopedClock useClock(clock);
    struct TCase {
        const char* Status;
        double UpdatedAgo;
        bool Named;
        bool Valid;
    };
    // A finished match stays valid however old, here one hour. Another status needs an update no
    // more than five minutes ago: exactly five passes, six fails. An empty status is not valid
    // even when fresh, and a missing team name overrules everything else.
    const TCase cases[] = {
        {"FT", OneHour, true, true},         {"2H", 6 * OneMinute, true, false},
        {"2H", 5 * OneMinute, true, true},   {"2H", OneMinute, false, false},
        {"", OneMinute, true, false},        {"FT", OneMinute, false, false},
    };
    for (const TCase& c : cases) {
        TSSData data;
        data.HomeTeamName = QStringLiteral("H");
        data.AwayTeamName = c.Named ? QStringLiteral("A") : QString();
        data.MatchStatus = QLatin1String(c.Status);
        // TDateTime counts in days, so an age is simply subtracted, and the failure text
        // multiplies by 1440 to show minutes.
        data.ServerLastUpdated = KickOff - c.UpdatedAgo;
        EXPECT_EQ(data.IsDataValid(), c.Valid) << c.Status << " " << c.UpdatedAgo * 1440 << " min";
    }
}

TEST(SoccerDataTest, CopiesLeaveOutTheRequestBookkeeping)
{
    TSSData source;
    source.EventId = 3;
    source.HomeTeamName = QStringLiteral("H");
    source.HomeGoals = {TGoal{10, QStringLiteral("X")}};
    source.HomeTeamStats.Goals = 1;
    source.HalfTimeDetected = true;
    // Both bookkeeping fields get values other than their defaults, so that the zeros expected in
    // the copy prove they were left out by Assign.
    source.AttemptsToGetTeams = 2;
    source.ClientLastReqTime = 45000;
    TSSData copy;
    copy.Assign(source);
    EXPECT_EQ(copy.EventId, 3);
    EXPECT_EQ(copy.HomeGoals.size(), 1u);
    EXPECT_EQ(copy.HomeTeamStats.Goals, 1);
    EXPECT_TRUE(copy.HalfTimeDetected);
    EXPECT_EQ(copy.AttemptsToGetTeams, 0);
    EXPECT_EQ(copy.ClientLastReqTime, 0);
}

} // namespace
