// The feeds read what the score service and the exchange send: whatever
// arrives, mangled or of the wrong types, must never bring them down.
#include <market/account_pl.h>
#include <market/race_status.h>
#include <market/score_service.h>
#include <market/soccer_scores.h>
#include <market/tennis_scores.h>
#include <model/exception.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>
#include <string>

using nlohmann::json;

namespace {

// A fixed seed makes a repeated run produce the same mutants, so a failing round comes back.
// Adding or removing a random() call shifts the mutants that follow it.
constexpr unsigned Seed = 20240618;
constexpr int Rounds = 1500;

// Teams 101 and 202 are the ids that TrackEvents gives to event 401. Like fields come in both
// forms, such as homeScore as a number and awayScore as a string.
const char* const SoccerAnswer = R"([{"recommendedRefreshPeriod":10,"result":[{"homeTeam":101,"awayTeam":202,
 "matchStatus":"2H","matchTime":"12:30","matchDate":"2024-06-18","lastUpdated":"2024-06-18T19:49:00.000Z",
 "homeScore":2,"awayScore":"1","matchLive":1,"homeTeamId":5,"awayTeamId":6,
 "homeGoals":[{"time":"45+2","scorer":"K"}],"awayGoals":[{"time":"HT","scorer":"S"}],
 "homeCards":[{"time":"30","card":"yellowcard","faultBy":"R"}],"awayCards":[],
 "stats":[{"teamId":5,"possessionTime":60,"goals":2,"corners":3},{"teamId":6,"attacks":"40"}]}]}])";

const char* const TennisAnswer = R"([{"recommendedRefreshPeriod":5,"result":[{"eventId":"301","responseCode":"OK",
 "eventStatus":"IN_PROGRESS","updateContext":{"eventTime":"11:24:06","lastUpdated":"2017-05-16T11:24:06.000Z"},
 "values":{"player1":"4729711","player2":"8792467","player1SetScores":"1","player2SetScores":"2",
 "player1PointsWon":"30","player2PointsWon":"40","server":"1"}}]}])";

// Holds both tracked events, 301 and 401. The second market lists its runners out of sortPriority
// order, with the draw between the two sides.
const char* const Catalogue = R"([{"marketId":"1.5","event":{"id":"301"},"runners":[
 {"selectionId":11,"runnerName":"Home","sortPriority":1},{"selectionId":12,"runnerName":"Away","sortPriority":2}]},
 {"marketId":"1.6","event":{"id":"401"},"runners":[{"selectionId":21,"runnerName":"A","sortPriority":2},
 {"selectionId":22,"runnerName":"The Draw","sortPriority":3},{"selectionId":23,"runnerName":"B","sortPriority":1}]}])";

const char* const ClearedOrders = R"({"clearedOrders":[{"eventTypeId":"7","eventId":"27869685",
 "marketId":"1.125875592","settledDate":"2016-07-30T16:26:13.000Z","profit":-0.44,"commission":0.01,
 "itemDescription":{"marketType":"WIN"}}],"moreAvailable":false})";

// These lines aren't JSON, so they go through MutateText directly and never through Mutant, which
// may parse its source.
const char* const RaceLines = "27873033;27873033.1300;2016-08-04T10:54:42.479Z;WEIGHEDIN;OK\r\n"
                              "27866797;27866797.1535;2016-08-04T10:54:42.791Z;OFF;OK";

// Mixes wrong types with awkward values of the right type. Case 1 covers -1073741824 to
// 1073741823, case 5 repeats one digit up to 39 times, which can be too long for a 64-bit integer,
// and the default is the largest unsigned 64-bit value, which doesn't fit a signed one.
json RandomValue(std::mt19937& random)
{
    switch (random() % 12) {
    case 0: return nullptr;
    case 1: return static_cast<int>(random() % 0x80000000u) - 0x40000000;
    case 2: return 1e300;
    case 3: return -2.5;
    case 4: return "45+2";
    case 5: return std::string(static_cast<size_t>(random() % 40), static_cast<char>('0' + random() % 10));
    case 6: return json::array({1, "x"});
    case 7: return json::object({{"id", "7"}});
    case 8: return true;
    case 9: return "";
    case 10: return "2024-13-45T99:99:99Z";
    default: return 18446744073709551615ULL;
    }
}

// Replaces one node somewhere in the tree, or removes a member.
void MutateTree(json& node, std::mt19937& random)
{
    // A container with content is entered three times out of four and otherwise replaced whole, so
    // a change can hit the root as well as a leaf. Scalars and empty containers are always
    // replaced.
    if ((node.is_object() || node.is_array()) && !node.empty() && random() % 4 != 0) {
        auto it = node.begin();
        std::advance(it, static_cast<long>(random() % node.size()));
        // Only object members are removed, one time in six; array elements are entered or
        // replaced. The erase invalidates the iterator, so the function has to return at once.
        if (node.is_object() && random() % 6 == 0) {
            node.erase(it);
            return;
        }
        MutateTree(*it, random);
        return;
    }
    node = RandomValue(random);
}

std::string MutateText(std::string text, std::mt19937& random)
{
    const int edits = 1 + static_cast<int>(random() % 4);
    // An edit can leave the text empty, as a resize to 0 does. The check before each edit keeps
    // the modulo below from dividing by zero.
    for (int i = 0; i < edits && !text.empty(); ++i) {
        const size_t at = random() % text.size();
        switch (random() % 4) {
        case 0: text[at] = static_cast<char>(random() % 256); break;
        // The count may reach past the end; std::string::erase then removes just what is left.
        case 1: text.erase(at, 1 + random() % 8); break;
        // The literal holds twelve characters, so the index never picks its terminating zero.
        case 2: text.insert(at, 1, "{}[]\",:;|.0-"[random() % 12]); break;
        default: text.resize(at); break;
        }
    }
    return text;
}

// A mutated form of `source`: its tree with changed nodes, or its text with
// changed bytes.
std::string Mutant(const char* source, std::mt19937& random)
{
    // A changed tree is dumped as valid JSON again and so gets past the parser to the code that
    // reads the fields. Changed bytes often break the syntax itself and so exercise the parser.
    if (random() % 2 == 0) {
        json tree = json::parse(source);
        const int changes = 1 + static_cast<int>(random() % 3);
        for (int i = 0; i < changes; ++i)
            MutateTree(tree, random);
        return tree.dump();
    }
    return MutateText(source, random);
}

// The lists and caches are global, so they are emptied both before and after the test; neither
// what ran earlier nor what runs later sees leftovers.
class LiveFeedsMutationTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }

    static void Reset()
    {
        ClearSSDataList(SoccerScoreList());
        ClearSoccerTeamCache();
        ClearTSDataList(TennisScoreList());
        ClearTennisPlayerNames();
        FreeAccountPLData();
    }

    // Runs at the start of each round. The team ids are set only while HomeTeamId is 0, so a
    // record that already has ids keeps them. The inner block ends the lifetime of the locked list
    // before the tennis event is added.
    static void TrackEvents()
    {
        AddSoccerScoreEvent(401);
        {
            auto items = SoccerScoreList().LockList();
            TSSData* record = FindScoreEvent(*items, 401);
            if (record->HomeTeamId == 0) {
                record->HomeTeamId = 101;
                record->AwayTeamId = 202;
            }
        }
        AddTennisScoreEvent(301);
    }
};

TEST_F(LiveFeedsMutationTest, MangledAnswersNeverBringTheFeedsDown)
{
    std::mt19937 random(Seed);
    // Nothing is reset between rounds, so a mutant also meets whatever state the earlier ones left
    // behind.
    for (int round = 0; round < Rounds; ++round) {
        TrackEvents();
        QString ids;
        int period = 0;
        ParseSoccerScores(QByteArray::fromStdString(Mutant(SoccerAnswer, random)), ids, period);
        ParseTennisScores(QByteArray::fromStdString(Mutant(TennisAnswer, random)), ids, period);
        ApplySoccerTeams(QByteArray::fromStdString(Mutant(Catalogue, random)));
        ApplyTennisPlayerNames(QByteArray::fromStdString(Mutant(Catalogue, random)));
        try {
            ApplyClearedOrders({QByteArray::fromStdString(Mutant(ClearedOrders, random))});
        } catch (const Exception&) {
            // Refused as a whole: that is the answer to a broken page.
        }
        try {
            ApplyRaceDetails(QString::fromStdString(MutateText(RaceLines, random)), 45000.0);
        } catch (const Exception&) {
        }
        QString signedIds;
        RewriteSoccerIds(QString::fromStdString(MutateText("1:A & B|2:C \"D\";3:E|4:F", random)), signedIds);
        // True for rounds 0, 100 and so on up to 1400, which makes 15 checks. The results of
        // IsDataValid are ignored, since mangled data may be either; only completing the call
        // counts.
        if (round % 100 == 0) {
            // Copies of whatever was filled in stay readable.
            ASSERT_NE(GetSoccerScoreData(401), nullptr);
            ASSERT_NE(GetTennisScoreData(301), nullptr);
            GetSoccerScoreData(401)->IsDataValid();
            GetTennisScoreData(301)->IsDataValid();
        }
    }
    // The unmangled answers still read after all that.
    QString ids;
    int period = 0;
    ParseSoccerScores(QByteArray(SoccerAnswer), ids, period);
    // The period starts at 0 and the answer carries 10, so this value can only come from the final
    // parse.
    EXPECT_EQ(period, 10);
}

} // namespace
