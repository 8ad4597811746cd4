/*
 * Runs the tennis score refresh against a local exchange double and checks the records it leaves
 * in the shared list behind TennisScoreList(). The first fixture drives whole asynchronous cycles:
 * tracked events are filtered by status, their scores are requested and parsed, and a market
 * catalogue lookup supplies the player names. The remaining tests call single steps directly: the
 * validity rule, matching players to runners, parsing with names already stored, and copying a
 * record. The score list and the name store are shared by the whole process, so the names fixture
 * clears both before and after each test.
 */
#include "live_feeds_fixture.h"

#include <market/score_service.h>
#include <market/tennis_scores.h>
#include <model/betting_math.h>
#include <model/clock.h>
#include <tests/support/test_support.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

const std::string TennisRoute = TExchangeDouble::TennisScoresRoute;
const std::string TennisCataloguePath = TExchangeDouble::BettingPath("listMarketCatalogue");
// The lastUpdated stamp in Item reads 11:24:06 on the same morning, so a record parsed at this
// time is well inside the twelve hours that IsDataValid accepts.
const TDateTime FirstServe = EncodeDateTime(2024, 6, 18, 11, 30, 0, 0);

// Adding comes first because the result of FindScoreEvent is dereferenced without a check. The
// list stays locked through items until the function returns, which covers the write.
void TrackWithStatus(int eventId, const QString& status)
{
    AddTennisScoreEvent(eventId);
    auto items = TennisScoreList().LockList();
    FindScoreEvent(*items, eventId)->EventStatus = status;
}

// A result item of the service as it sends them (ids as texts).
json Item(int eventId, bool withValues = true)
{
    json item = {{"eventId", std::to_string(eventId)},
                 {"eventTypeId", "2"},
                 {"eventStatus", "IN_PROGRESS"},
                 {"responseCode", "OK"},
                 {"updateContext",
                  {{"eventTime", "11:24:06"}, {"lastUpdated", "2024-06-18T11:24:06.000Z"}, {"updateSequence", 77}}}};
    // An item without values still answers for its event but carries no player ids, so the record
    // ends up with ids of 0, empty names and no valid data.
    if (withValues)
        item["values"] = {{"player1", "4729711"},   {"player2", "8792467"},        {"player1SetScores", "1"},
                          {"player2SetScores", "2"}, {"player1PointsWon", "30"},   {"player2PointsWon", "40"},
                          {"server", "2"}};
    return item;
}

json Runner(int id, const char* name, int priority)
{
    return json{{"selectionId", id}, {"runnerName", name}, {"sortPriority", priority}};
}

// Only event 101 has a market, so a catalogue lookup can name its players while 102 stays unnamed
// from one cycle to the next.
class TennisScoresTest : public LiveFeedsTest {
protected:
    void SetUp() override
    {
        LiveFeedsTest::SetUp();
        TDoubleMarket market;
        market.MarketId = "1.601";
        market.EventId = "101";
        market.EventTypeId = "2";
        TDoubleRunner first;
        first.SelectionId = 1011;
        // The trailing space is deliberate: the score record must show the trimmed name, while the
        // stored line for the selection keeps the name as received.
        first.Name = "Federer ";
        TDoubleRunner second;
        second.SelectionId = 1012;
        second.Name = "Nadal";
        market.Runners = {first, second}; // equal sort priority
        Betting->AddMarket(market);
        // The inactive events 103 and 104 have scores as well, so a lack of data cannot be why
        // they are left out of a cycle.
        Double().SetTennisScores(json::array({Item(101), Item(102, false), Item(103), Item(104)}).dump());
        Double().SetScoresRefreshPeriod(4);
    }

    // Runs one refresh to its end and returns whether one was started. The outputs are written
    // only by the end callback, so after a false result they still hold what the caller put in.
    bool Cycle(QString& ids, int& period)
    {
        bool done = false;
        const bool started = AsyncRefreshTennisScores([&](const QString& updated, int refresh) {
            done = true;
            ids = updated;
            period = refresh;
        });
        if (started) {
            // The callback writes to locals through references, so the cycle is pumped until it
            // has run before this function can return.
            EXPECT_TRUE(PumpUntil([&] { return done; }, 10000)) << "no end event";
        }
        WaitForWorkers();
        return started;
    }
};

TEST_F(TennisScoresTest, ActiveMatchesAreAskedByPlainIdsAndPlayersNamedFromTheCatalogue)
{
    // A clock that stands still lets the test compute the same request time, and so the same
    // signature, as the refresh did.
    TManualClock clock(FirstServe);
    TScopedClock useClock(clock);
    // An event whose status is still empty counts as active, otherwise a newly added match would
    // never get its first scores. IN_PROGRESS is active too; NOT_STARTED and FINISHED are not.
    TrackWithStatus(101, QString());
    TrackWithStatus(102, QStringLiteral("IN_PROGRESS"));
    TrackWithStatus(103, QStringLiteral("NOT_STARTED"));
    TrackWithStatus(104, QStringLiteral("FINISHED"));

    QString ids;
    int period = -1;
    ASSERT_TRUE(Cycle(ids, period));
    EXPECT_EQ(ids, QStringLiteral("101,102"));
    EXPECT_EQ(period, 4);
    // Read after the cycle, yet equal to the value sent, because the manual clock has not moved.
    // The signature covers the id list exactly as it appears in the query.
    const qint64 v = ScoreRequestTime();
    EXPECT_EQ(Double().LastCallTo(TennisRoute).Query,
              "id=101,102&v=" + std::to_string(v) + "&h=" +
                  ScoreRequestSignature(QLatin1String(TExchangeDouble::DefaultScoresSalt), QStringLiteral("101,102"), v)
                      .toStdString());

    // Equal sort priority: the first runner is player 1.
    auto data = GetTennisScoreData(101);
    // The service's ids 4729711 and 8792467 match neither selection id, so the players are paired
    // with the runners by order and the record's ids become 1011 and 1012.
    EXPECT_EQ(data->Player1Name, QStringLiteral("Federer"));
    EXPECT_EQ(data->Player1, 1011);
    EXPECT_EQ(data->Player2Name, QStringLiteral("Nadal"));
    EXPECT_EQ(data->Player2, 1012);
    EXPECT_EQ(data->Player1SetScores, QStringLiteral("1"));
    EXPECT_EQ(data->Player2PointsWon, QStringLiteral("40"));
    EXPECT_EQ(data->Server, 2);
    EXPECT_EQ(data->EventTime, EncodeTime(11, 24, 6, 0));
    EXPECT_TRUE(data->IsDataValid());
    // Each player leaves two lines: one under the selection id with the raw name, and one that
    // maps the service's id to the selection with the trimmed name, as in 4729711=1011:Federer.
    // The second kind answers later cycles.
    EXPECT_EQ(TennisPlayerNamesOf(101),
              (QStringList{QStringLiteral("1011=1011:Federer "), QStringLiteral("1012=1012:Nadal"),
                           QStringLiteral("4729711=1011:Federer"), QStringLiteral("8792467=1012:Nadal")}));

    // A match without values has no players and no valid data.
    const auto bare = GetTennisScoreData(102);
    EXPECT_EQ(bare->Player1, 0);
    EXPECT_EQ(bare->Player1Name, QString());
    EXPECT_FALSE(bare->IsDataValid());

    // The names stay with the service's identifiers; the catalogue is not
    // asked again for the named event.
    const size_t catalogueCalls = Double().CallsTo(TennisCataloguePath).size();
    clock.Advance(5000);
    ASSERT_TRUE(Cycle(ids, period));
    data = GetTennisScoreData(101);
    // Parsing the new answer puts the service's id back into the record. The name is then found
    // through the stored 4729711 line, so no catalogue pass runs that would change the id to 1011
    // again.
    EXPECT_EQ(data->Player1, 4729711);
    EXPECT_EQ(data->Player1Name, QStringLiteral("Federer"));
    EXPECT_EQ(data->Player2Name, QStringLiteral("Nadal"));
    const auto lookups = Double().CallsTo(TennisCataloguePath);
    ASSERT_EQ(lookups.size(), catalogueCalls + 1) << "only the unnamed event is looked up";
    EXPECT_EQ(json::parse(lookups.back().Body)["filter"]["eventIds"], json::array({"102"}));
}

TEST_F(TennisScoresTest, NothingIsAskedWithoutActiveMatches)
{
    TrackWithStatus(103, QStringLiteral("NOT_STARTED"));
    TrackWithStatus(104, QStringLiteral("FINISHED"));
    QString ids;
    int period = -1;
    // With no active event the refresh does not start, so no end callback is due and Cycle does
    // not wait for one.
    EXPECT_FALSE(Cycle(ids, period));
    EXPECT_TRUE(Double().CallsTo(TennisRoute).empty());
}

TEST_F(TennisScoresTest, AFailedRequestStillEnds)
{
    TrackWithStatus(101, QString());
    // The fault covers a single request, so the second cycle below gets a normal answer.
    Double().InjectFault(TennisRoute, TDoubleFault::HttpStatus(503, "busy").Once());
    // Both outputs start with values the failure must overwrite, which proves that the callback
    // ran and reported an empty id list and a period of 0.
    QString ids = QStringLiteral("x");
    int period = -1;
    ASSERT_TRUE(Cycle(ids, period));
    EXPECT_EQ(ids, QString());
    EXPECT_EQ(period, 0);
    ASSERT_TRUE(Cycle(ids, period)) << "the flag was cleared";
    EXPECT_EQ(ids, QStringLiteral("101"));
}

// Age counts only for a match in progress: 12 * OneHour is the last valid age and 13 * OneHour is
// too old, while a finished match passes even at 400.0. A response code other than OK, a match not
// started or a missing player name makes the data invalid whatever its age.
TEST(TennisDataTest, ValidityFollowsStatusAgeCodeAndNames)
{
    TManualClock clock(FirstServe);
    TScopedClock useClock(clock);
    struct TCase {
        const char* Code;
        const char* Status;
        double UpdatedAgo;
        bool Named;
        bool Valid;
    };
    const TCase cases[] = {
        {"OK", "IN_PROGRESS", 13 * OneHour, true, false}, {"OK", "IN_PROGRESS", 12 * OneHour, true, true},
        {"OK", "FINISHED", 400.0, true, true},           {"NO_DATA", "FINISHED", 0, true, false},
        {"OK", "NOT_STARTED", 0, true, false},           {"OK", "IN_PROGRESS", 0, false, false},
    };
    for (const TCase& c : cases) {
        TTSData data;
        data.ResponseCode = QLatin1String(c.Code);
        data.EventStatus = QLatin1String(c.Status);
        data.ServerLastUpdated = FirstServe - c.UpdatedAgo;
        data.Player1Name = QStringLiteral("A");
        data.Player2Name = c.Named ? QStringLiteral("B") : QString();
        EXPECT_EQ(data.IsDataValid(), c.Valid) << c.Code << " " << c.Status << " " << c.UpdatedAgo;
    }
}

class TennisNamesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearTSDataList(TennisScoreList());
        ClearTennisPlayerNames();
    }
    void TearDown() override
    {
        ClearTSDataList(TennisScoreList());
        ClearTennisPlayerNames();
    }
};

TEST_F(TennisNamesTest, PlayersAreMatchedToTheRunnersByWhatIsKnown)
{
    struct TCase {
        const char* What;
        int Player1;
        int Player2;
        json Runners;
        int Expected1;
        const char* Name1;
        int Expected2;
        const char* Name2;
        const char* AddedLine;
    };
    // By sort priority Federer (22) is the first runner and Nadal (11) the second.
    const json pair = json::array({Runner(22, "Federer", 1), Runner(11, "Nadal", 2)});
    // One known id settles both players: with 11 and 999, player 1 is Nadal although Federer sorts
    // first, and 999 is recorded for Federer. With neither known, sortPriority decides over array
    // order. Three runners cannot be paired, so ids and names stay as they were even though 1 and
    // 2 are among the runners.
    const TCase cases[] = {
        {"player 1 known", 11, 999, pair, 11, "Nadal", 22, "Federer", "999=22:Federer"},
        {"player 2 known", 999, 22, pair, 11, "Nadal", 22, "Federer", "999=11:Nadal"},
        {"player 1 is the first runner", 22, 999, pair, 22, "Federer", 11, "Nadal", "999=11:Nadal"},
        {"neither known", 1, 2, json::array({Runner(22, "  Federer ", 2), Runner(11, "Nadal", 1)}), 11, "Nadal", 22,
         "Federer", "2=22:Federer"},
        {"three runners", 1, 2, json::array({Runner(1, "A", 1), Runner(2, "B", 2), Runner(3, "C", 3)}), 1, "", 2, "",
         nullptr},
    };
    int eventId = 500;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        // A fresh event for each case keeps names stored by one case from answering for the next.
        ++eventId;
        AddTennisScoreEvent(eventId);
        {
            // The inner scope gives up the lock before ApplyTennisPlayerNames works on the same
            // list.
            auto items = TennisScoreList().LockList();
            TTSData* record = FindScoreEvent(*items, eventId);
            record->Player1 = c.Player1;
            record->Player2 = c.Player2;
        }
        const json catalogue = json::array({{{"event", {{"id", std::to_string(eventId)}}}, {"runners", c.Runners}}});
        ApplyTennisPlayerNames(QByteArray::fromStdString(catalogue.dump()));
        auto items = TennisScoreList().LockList();
        const TTSData& record = *FindScoreEvent(*items, eventId);
        // The attempt is counted even when no names could be assigned, as in the case with three
        // runners.
        EXPECT_EQ(record.AttamptsToGetPN, 1);
        EXPECT_EQ(record.Player1, c.Expected1);
        EXPECT_EQ(record.Player1Name, QLatin1String(c.Name1));
        EXPECT_EQ(record.Player2, c.Expected2);
        EXPECT_EQ(record.Player2Name, QLatin1String(c.Name2));
        if (c.AddedLine) {
            EXPECT_TRUE(TennisPlayerNamesOf(eventId).contains(QLatin1String(c.AddedLine)))
                << TennisPlayerNamesOf(eventId).join(QLatin1Char(' ')).toStdString();
        }
    }
}

TEST_F(TennisNamesTest, NamesOfUntrackedEventsAreKeptForLater)
{
    // The event with id 0 and the one with no runners field are entries the parser has to tolerate
    // beside event 77, which is not tracked yet.
    ApplyTennisPlayerNames(QByteArrayLiteral(
        R"([{"event":{"id":"77"},"runners":[{"selectionId":5,"runnerName":"Swiatek"},{"selectionId":6,"runnerName":"Gauff"}]},)"
        R"({"event":{"id":"0"},"runners":[]},{"event":{"id":"78"}}])"));
    EXPECT_EQ(TennisPlayerNamesOf(77), (QStringList{QStringLiteral("5=5:Swiatek"), QStringLiteral("6=6:Gauff")}));
    AddTennisScoreEvent(77);
    QString ids;
    int period = 0;
    json item = Item(77);
    // Id 6 belongs to the second runner, so player 1 must become Gauff: stored names are found by
    // id, not by order. Player 2 falls back to 2, for which no name is stored.
    item["values"]["player1"] = "6";
    item["values"]["player2"] = "x";
    ParseTennisScores(QByteArray::fromStdString(json::array({{{"result", json::array({item})}}}).dump()), ids, period);
    EXPECT_EQ(ids, QStringLiteral("77"));
    const auto data = GetTennisScoreData(77);
    EXPECT_EQ(data->Player1Name, QStringLiteral("Gauff"));
    EXPECT_EQ(data->Player2, 2) << "not a number: player 2";
    EXPECT_EQ(data->Player2Name, QString());
}

TEST_F(TennisNamesTest, CopiesLeaveOutTheRequestBookkeeping)
{
    TTSData source;
    source.EventId = 9;
    source.Player1Name = QStringLiteral("A");
    source.AttamptsToGetPN = 2;
    source.ClientLastReqTime = 45000;
    TTSData copy;
    // The target is new, so its zeros show that the attempt count and the last request time were
    // not carried over with the scores.
    copy.Assign(source);
    EXPECT_EQ(copy.EventId, 9);
    EXPECT_EQ(copy.Player1Name, QStringLiteral("A"));
    EXPECT_EQ(copy.AttamptsToGetPN, 0);
    EXPECT_EQ(copy.ClientLastReqTime, 0);
}

} // namespace
