/*
 * Tests the stored race statuses: a refresh asks the scores service for a list of races and turns
 * the answer into rows found by event number and race part. The fixture tests start refreshes and
 * pump events until the end event arrives, while the plain tests hand answer lines straight to
 * ApplyRaceDetails. Rows persist between calls, so a later answer or failure updates a known row
 * in place. One refresh runs at a time, and a failed one leaves its message in the response code
 * of the races it asked for.
 */
#include "live_feeds_fixture.h"

#include <exchange/exchange_api.h>
#include <market/race_status.h>
#include <model/clock.h>
#include <model/exception.h>
#include <tests/support/test_support.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <mutex>

using nlohmann::json;

namespace {

const std::string ScoresPath = TExchangeDouble::ScoresPath;

struct TRaceRow {
    bool Found = false;
    QString Status;
    QString RespCode;
    TDateTime LastRefresh = 0;
};

// Collects the output parameters of TryGetRaceStatus. Found has to be checked on its own, because
// a row can exist with an empty status, as one does after a failed first refresh.
TRaceRow Row(int eventId, const QString& raceId)
{
    TRaceRow row;
    row.Found = TryGetRaceStatus(eventId, raceId, row.Status, row.LastRefresh, row.RespCode);
    return row;
}

class RaceStatusTest : public LiveFeedsTest {
protected:
    // Starts a refresh and waits for its end event; the failure's message
    // ("" after a success).
    QString Refresh(const QString& raceIds)
    {
        bool done = false;
        QString error;
        StartRaceStatusRefresh(raceIds, [&](TObject*, const Exception* ex) {
            done = true;
            error = ex ? ex->Message() : QString();
        });
        EXPECT_TRUE(PumpUntil([&] { return done; }, 10000)) << "no end event";
        // With the workers gone as well, a test can check right afterwards that no refresh is
        // running.
        WaitForWorkers();
        return error;
    }
};

TEST_F(RaceStatusTest, ARefreshStoresTheStatusOfEveryRaceAsked)
{
    // The stopped clock lets LastRefresh be compared exactly.
    TManualClock clock(45000.5);
    TScopedClock useClock(clock);
    Double().SetRaceDetails(
        R"([{"meetingId":"123","raceId":"123.1520","lastUpdated":"2024-06-18T15:19:00.000Z","raceStatus":"COMPLETE","responseCode":"OK"},)"
        R"({"meetingId":"124","raceId":"124.1600","lastUpdated":"2024-06-18T15:19:00.000Z","raceStatus":"PARADING","responseCode":"OK"},)"
        R"({"meetingId":"125","raceId":"125.1700","lastUpdated":"2024-06-18T15:19:00.000Z","raceStatus":"OFF","responseCode":"OK"}])");
    // The blanks around the ids are not sent. The service also knows race 125.1700, which is not
    // asked for and so must get no row.
    EXPECT_EQ(Refresh(QStringLiteral(" 123.1520; 124.1600")), QString());
    EXPECT_EQ(json::parse(Double().LastCallTo(ScoresPath).Body)["params"],
              json({{"raceIds", json::array({"123.1520", "124.1600"})}}));
    // An id is split at its dot: 123.1520 is race part 1520 of event 123.
    const TRaceRow row = Row(123, QStringLiteral("1520"));
    ASSERT_TRUE(row.Found);
    EXPECT_EQ(row.Status, QStringLiteral("COMPLETE"));
    EXPECT_EQ(row.RespCode, QStringLiteral("OK"));
    EXPECT_EQ(row.LastRefresh, 45000.5);
    EXPECT_EQ(Row(124, QStringLiteral("1600")).Status, QStringLiteral("PARADING"));
    EXPECT_FALSE(Row(125, QStringLiteral("1700")).Found);
    EXPECT_FALSE(Row(123, QStringLiteral("152")).Found) << "race parts compare exactly";
    EXPECT_FALSE(RaceStatusRefreshRunning());
}

TEST_F(RaceStatusTest, AStartWhileOneRunsDoesNothing)
{
    std::mutex lock;
    std::condition_variable changed;
    bool release = false;
    Double().SetOperation(TDoubleEndpoint::Scores, "listRaceDetails", [&](const json&, const TDoubleContext&) {
        std::unique_lock<std::mutex> guard(lock);
        // The condition is tested before waiting, so a release given before the handler gets here
        // is not lost.
        changed.wait(guard, [&] { return release; });
        return json::array();
    });
    int firstEnds = 0;
    int secondEnds = 0;
    StartRaceStatusRefresh(QStringLiteral("1.1"), [&](TObject*, const Exception*) { ++firstEnds; });
    // The first request has reached the service and is held there, so the second start surely
    // meets a running refresh.
    ASSERT_TRUE(Double().WaitForCalls(1, std::chrono::seconds(10)));
    EXPECT_TRUE(RaceStatusRefreshRunning());
    // A refused start sends no request and raises no end event, so a caller must not wait for one.
    StartRaceStatusRefresh(QStringLiteral("2.2"), [&](TObject*, const Exception*) { ++secondEnds; });
    {
        std::lock_guard<std::mutex> guard(lock);
        release = true;
    }
    changed.notify_all();
    EXPECT_TRUE(PumpUntil([&] { return firstEnds == 1; }, 10000));
    WaitForWorkers();
    EXPECT_EQ(secondEnds, 0);
    EXPECT_EQ(Double().CallsTo(ScoresPath).size(), 1u);
    EXPECT_FALSE(RaceStatusRefreshRunning());
}

TEST_F(RaceStatusTest, AFailureMarksEveryRequestedRaceAndKeepsItsStatus)
{
    // Gives 321.1400 a status beforehand; the failure one day later must replace its time and
    // response code but leave DORMANT in place.
    ApplyRaceDetails(QStringLiteral("m;321.1400;t;DORMANT;OK"), 45000.0);
    TManualClock clock(45001.0);
    TScopedClock useClock(clock);
    Double().InjectFault(ScoresPath, TDoubleFault::HttpStatus(503, "busy", "text/plain"));
    // The id x.1 has no event number and can get no row; it must not keep the other two from being
    // marked.
    const QString error = Refresh(QStringLiteral("321.1400;322.1500;x.1"));
    EXPECT_FALSE(error.isEmpty());
    // The race known before keeps its status, while the unknown one gets a new row with an empty
    // status.
    for (const auto& [eventId, race, status] :
         {std::tuple{321, "1400", "DORMANT"}, std::tuple{322, "1500", ""}}) {
        const TRaceRow row = Row(eventId, QLatin1String(race));
        ASSERT_TRUE(row.Found) << eventId;
        EXPECT_EQ(row.RespCode, error);
        EXPECT_EQ(row.Status, QLatin1String(status));
        EXPECT_EQ(row.LastRefresh, 45001.0);
    }
    EXPECT_FALSE(RaceStatusRefreshRunning());

    // A later success overwrites the message.
    Double().ClearFaults();
    Double().SetRaceDetails(
        R"([{"meetingId":"322","raceId":"322.1500","lastUpdated":"","raceStatus":"OFF","responseCode":"OK"}])");
    EXPECT_EQ(Refresh(QStringLiteral("322.1500")), QString());
    EXPECT_EQ(Row(322, QStringLiteral("1500")).RespCode, QStringLiteral("OK"));
}

// The scores service's JSON-RPC error fails the races asked for, with its
// code and message.
TEST_F(RaceStatusTest, AJsonRpcErrorAnswerMarksTheRacesFailed)
{
    Double().SetRoute("POST", ScoresPath, [](const TDoubleCall&) {
        TDoubleReply reply;
        // The error travels inside the answer's body, and code and message are joined by a colon
        // into the text that the row carries.
        reply.Body = R"({"jsonrpc":"2.0","error":{"code":-32099,"message":"ANGX-0003"},"id":1})";
        return reply;
    });
    EXPECT_EQ(Refresh(QStringLiteral("401.1300")), QStringLiteral("-32099:ANGX-0003"));
    const TRaceRow row = Row(401, QStringLiteral("1300"));
    ASSERT_TRUE(row.Found);
    EXPECT_EQ(row.RespCode, QStringLiteral("-32099:ANGX-0003"));
}

TEST_F(RaceStatusTest, WithoutAMainClientTheRacesCarryTheFailure)
{
    // With the session's clients gone the refresh cannot ask anyone, yet it still raises its end
    // event and marks the race.
    FinalizeSessionAPIs(5000);
    const QString error = Refresh(QStringLiteral("9.1"));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(Row(9, QStringLiteral("1")).RespCode, error);
}

TEST(RaceDetailsTest, LinesGiveRowsByEventAndRacePart)
{
    // The second field is the race id, the fourth the status and the fifth the response code.
    // Lines with too few fields are skipped, surplus fields ignored and blanks trimmed. Only the
    // first dot splits an id, so 789.12.5 gives race part 12.5, and 456 gives an empty one.
    ApplyRaceDetails(QStringLiteral("m;123.1520;t;COMPLETE;OK\r\nshort;line\r\n"
                                    "m; 456 ;t; OFF ; OK \r\nm;789.12.5;t;AT_THE_POST;OK;extra"),
                     45002.0);
    struct TCase {
        int EventId;
        const char* Race;
        const char* Status;
    };
    for (const TCase& c : {TCase{123, "1520", "COMPLETE"}, TCase{456, "", "OFF"}, TCase{789, "12.5", "AT_THE_POST"}}) {
        const TRaceRow row = Row(c.EventId, QLatin1String(c.Race));
        ASSERT_TRUE(row.Found) << c.EventId;
        EXPECT_EQ(row.Status, QLatin1String(c.Status));
        EXPECT_EQ(row.RespCode, QStringLiteral("OK"));
        EXPECT_EQ(row.LastRefresh, 45002.0);
    }
}

// A large answer naming many races, some twice: one row per race, the later
// line's status kept, and the rows known before updated in place.
TEST(RaceDetailsTest, ALargeAnswerGivesOneRowPerRaceWithItsLastStatus)
{
    ApplyRaceDetails(QStringLiteral("m;700000.1;t;DORMANT;OK"), 45004.0);
    constexpr int Races = 40000;
    QString lines;
    // Four races per event: i = 0 to 3 give 700000.1 to 700000.4, and the last i, 39999, gives
    // 709999.4. The two lines added afterwards repeat the first and the last race with a new
    // status.
    for (int i = 0; i < Races; ++i)
        lines += QStringLiteral("m;%1.%2;t;PARADING;OK\n").arg(700000 + i / 4).arg(i % 4 + 1);
    lines += QStringLiteral("m;700000.1;t;OFF;OK\nm;%1.4;t;OFF;OK").arg(700000 + (Races - 1) / 4);
    // Rows of other tests may be present, so only the growth is compared. The lock lives in a
    // temporary and is released before ApplyRaceDetails needs the list.
    const std::size_t before = RaceStatusList().LockList()->size();
    ApplyRaceDetails(lines, 45005.0);
    EXPECT_EQ(RaceStatusList().LockList()->size(), before + Races - 1) << "700000.1 was known already";
    EXPECT_EQ(Row(700000, QStringLiteral("1")).Status, QStringLiteral("OFF"));
    EXPECT_EQ(Row(700000, QStringLiteral("2")).Status, QStringLiteral("PARADING"));
    EXPECT_EQ(Row(700000 + (Races - 1) / 4, QStringLiteral("4")).Status, QStringLiteral("OFF"));
    EXPECT_EQ(Row(700000 + (Races - 1) / 4, QStringLiteral("4")).LastRefresh, 45005.0);
}

TEST(RaceDetailsTest, ARaceIdWithoutANumberFailsTheWholeAnswer)
{
    // The valid line stands first, so its missing row shows that nothing is stored until all lines
    // have been read.
    EXPECT_THROW(ApplyRaceDetails(QStringLiteral("m;555.1;t;OFF;OK\nm;abc.1;t;OFF;OK"), 45003.0), EConvertError);
    EXPECT_FALSE(Row(555, QStringLiteral("1")).Found);
}

} // namespace
