// Conditions on live tennis and football scores: records put into the
// feeds' lists under a manual clock, and one run of each feed through the
// local exchange's score services.

#include "condition_fixture.h"

#include <automation/conditions/football_conditions.h>
#include <automation/conditions/tennis_conditions.h>
#include <automation/rule_idents.h>

#include <market/score_service.h>
#include <market/soccer_scores.h>
#include <market/tennis_scores.h>

#include <model/clock.h>
#include <model/date_time.h>
#include <model/market_info.h>

#include <gtest/gtest.h>

namespace {

// The manual clock starts here and moves only through Advance() and SetNow(), so a record's age in
// a test is exact and does not depend on the machine's time.
const TDateTime Now = EncodeDateTime(2026, 6, 18, 15, 0, 0, 0);
constexpr int EventId = 500; // the scripted market's event

// One tennis score in short form. Each set string lists one player's games per set, separated by
// commas, so "6,3" against "4,2" means 6-4 in the first set and 3-2 in the second.
struct TTennis {
    const char* Sets1;
    const char* Sets2;
    const char* Points1;
    const char* Points2;
    // The number of the player who serves, 1 or 2, not a runner's row or a flag.
    int Server = 1;
    const char* Status = "IN_PROGRESS";
};

QString Q(const char* text)
{
    return QString::fromLatin1(text);
}

// Builds a record without touching the shared list, so PointWinner() can be given two of them
// directly. The event id and the update time stay unset here; PutTennis() fills them in.
TTSData Record(const TTennis& score)
{
    TTSData record;
    record.ResponseCode = QStringLiteral("OK");
    record.EventStatus = Q(score.Status);
    record.Player1 = 1;
    record.Player1Name = QStringLiteral("Runner 1");
    record.Player2 = 2;
    record.Player2Name = QStringLiteral("Runner 2");
    record.Player1SetScores = Q(score.Sets1);
    record.Player2SetScores = Q(score.Sets2);
    record.Player1PointsWon = Q(score.Points1);
    record.Player2PointsWon = Q(score.Points2);
    record.Server = score.Server;
    return record;
}

// The tracked record of the event, valid at the manual clock's time; runner
// 1 is player 1 and runner 2 player 2.
void PutTennis(const TTennis& score)
{
    // The event must be listed before the lookup below, whose result is used at once. Tests put
    // several scores for the same event, so this also runs when the event is already there.
    AddTennisScoreEvent(EventId);
    // The locked list is held until the function returns, so the record is changed as a whole
    // under the lock.
    auto items = TennisScoreList().LockList();
    TTSData* record = FindScoreEvent(*items, EventId);
    record->Assign(Record(score));
    // Set after Assign(), because the record handed to it carries neither the event id nor the
    // update time.
    record->EventId = EventId;
    record->ServerLastUpdated = Clock().Now();
}

// Writes the football record in place. Each call sets both scores, the status and the half-time
// flag, so leaving out halfTime puts the flag back to false even if an earlier call had set it.
void PutSoccer(int home, int away, const QString& status, bool halfTime = false)
{
    AddSoccerScoreEvent(EventId);
    auto items = SoccerScoreList().LockList();
    TSSData* record = FindScoreEvent(*items, EventId);
    record->HomeTeamId = 11;
    record->HomeTeamName = QStringLiteral("Arsenal");
    record->AwayTeamId = 12;
    record->AwayTeamName = QStringLiteral("Chelsea");
    record->HomeScore = home;
    record->AwayScore = away;
    record->MatchStatus = status;
    record->HalfTimeDetected = halfTime;
    // Clock() is the manual clock while the fixture's scope lives, so a record is fresh when put
    // and ages only when a test advances the clock.
    record->ServerLastUpdated = Clock().Now();
}

// Shared ground of the tennis and football tests: a manual clock, a market with two runners and a
// rig that adds conditions to a rule. The score lists are global and outlive a test, so they are
// emptied on both sides of it; the tests for missing scores depend on finding no record.
class ScoreConditionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearTSDataList(TennisScoreList());
        ClearSSDataList(SoccerScoreList());
        // Switched on for the tests that compare DebugStr() after a check.
        Rig.Strategy->SetDebugConditions(true);
    }
    void TearDown() override
    {
        ClearTSDataList(TennisScoreList());
        ClearSSDataList(SoccerScoreList());
    }

    // Adds a default condition of type T. The row matters only for conditions on a selection; for
    // other types the branch is compiled out, since they need not have a SelectionIdent().
    template <typename T>
    T* Add(int row = 1)
    {
        T* condition = Rig.AddDefault<T>();
        if constexpr (std::is_base_of_v<TSelectionCondition, T>)
            condition->SelectionIdent()->SetRow(row);
        return condition;
    }

    // The order of these members matters: the scope needs the clock and the rig needs the market.
    // They are destroyed in reverse, so the manual clock stays in force until the rig and the
    // market are gone.
    TManualClock Clock_{Now};
    TScopedClock Scope{Clock_};
    // The runner ids 1 and 2 equal the player ids that Record() writes, which ties row 1 to player
    // 1 and row 2 to player 2.
    std::shared_ptr<TScriptedMarket> Market = MakeScriptedMarket({{.Id = 1, .Back = 2.0}, {.Id = 2, .Back = 2.0}});
    TConditionRig Rig{Market};
};

// ---- Tennis -----------------------------------------------------------------------------

TEST_F(ScoreConditionsTest, ThePointGoesToWhoeverMovedExceptBackToDeuce)
{
    // Two conditions watch the same match from opposite sides. Each keeps its own last score, so
    // both must be checked after every PutTennis() or their comparisons drift apart.
    auto* player1 = Add<TSelectionTennisPointCondition>(1);
    auto* player2 = Add<TSelectionTennisPointCondition>(2);
    PutTennis({"6,3", "4,2", "30", "40"});
    // The first check only remembers the score.
    EXPECT_FALSE(player1->Check());
    EXPECT_FALSE(player2->Check());
    // Unchanged: no point, either way round.
    player2->SetSelectionWinsPoint(false);
    // SetSelectionWinsPoint(false) asks for a point that was lost, which is not the same as no
    // point won: with an unchanged score it is false too.
    EXPECT_FALSE(player2->Check());

    // Only player 1's points moved, from 30 to 40, so the point is player 1's. The second
    // condition now waits for a loss and holds as well.
    PutTennis({"6,3", "4,2", "40", "40"});
    EXPECT_TRUE(player1->Check()) << "30-40 to 40-40 is player 1's point";
    EXPECT_EQ(player1->DebugStr(), QStringLiteral("WON the POINT"));
    EXPECT_TRUE(player2->Check()) << "player 2 lost it";
    EXPECT_EQ(player2->DebugStr(), QStringLiteral("LOST the POINT"));

    PutTennis({"6,3", "4,2", "AV", "40"});
    EXPECT_TRUE(player1->Check());
    EXPECT_TRUE(player2->Check());
    // The exception of the test's name: only player 1's text changes, from AV to 40, but falling
    // back to deuce means that player 2 took the point.
    PutTennis({"6,3", "4,2", "40", "40"});
    EXPECT_FALSE(player1->Check()) << "AV-40 to 40-40 is player 2's point";
    // Turned round before the check, so the same change that would have been "not lost" is now
    // read as a point won by player 2.
    player2->SetSelectionWinsPoint(true);
    EXPECT_TRUE(player2->Check());
    EXPECT_EQ(player2->DebugStr(), QStringLiteral("WON the POINT"));
}

TEST_F(ScoreConditionsTest, SetChangesCreditThePlayerWhoseGamesMovedButANewSetNobody)
{
    const struct {
        TTennis From;
        TTennis To;
        // 1 or 2 names the player. The table expects -1 when a set was added, and 0 when both
        // players' figures moved so that the point cannot be given to either, as from 15-30 to
        // 30-40.
        int Winner;
    } cases[] = {
        {{"6,3", "4,5", "40", "15"}, {"6,4", "4,5", "0", "0"}, 1},
        {{"6,3", "4,5", "15", "40"}, {"6,3", "4,6", "0", "0"}, 2},
        {{"6,3", "4,5", "15", "40"}, {"6,3,0", "4,6,0", "0", "0"}, -1},
        {{"6,3", "4,5", "15", "40"}, {"6,4", "4,6", "0", "0"}, 0},
        {{"6,3", "4,5", "15", "30"}, {"6,3", "4,5", "30", "40"}, 0},
    };
    // PointWinner() is called on two loose records, so neither the list nor a condition's
    // remembered score plays a part in the table.
    for (const auto& c : cases) {
        EXPECT_EQ(TSelectionTennisPointCondition::PointWinner(Record(c.From), Record(c.To)), c.Winner) << c.To.Sets1;
    }

    auto* point = Add<TSelectionTennisPointCondition>(2);
    // The same change as the table's third row, now through Check(): player 2 goes from 3-5 to 3-6
    // and a third set opens, yet no point is credited.
    PutTennis({"6,3", "4,5", "15", "40"});
    EXPECT_FALSE(point->Check());
    PutTennis({"6,3,0", "4,6,0", "0", "0"});
    EXPECT_FALSE(point->Check()) << "a new set credits no point";
    // From 0-0 to 0-15 is player 2's point. Had the check before kept the old two-set score, the
    // number of sets would still differ and this one would be false again.
    PutTennis({"6,3,0", "4,6,0", "0", "15"});
    EXPECT_TRUE(point->Check()) << "the new set's score was kept";

    // Another match's players cannot be compared.
    {
        // Changes the player under the lock, in a block of its own so that the list is released
        // before Check() reads it. The condition still remembers player 1 with id 1, which no
        // longer matches 7.
        auto items = TennisScoreList().LockList();
        FindScoreEvent(*items, EventId)->Player1 = 7;
    }
    try {
        point->Check();
        ADD_FAILURE() << "no error";
    } catch (const ECondException& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("TSData is not comparable."));
    }
}

TEST_F(ScoreConditionsTest, ServingFollowsTheServerAndTheSelectionsPlayer)
{
    auto* serving1 = Add<TSelectionTennisServingCondition>(1);
    auto* serving2 = Add<TSelectionTennisServingCondition>(2);
    PutTennis({"1", "2", "0", "0", 1});
    EXPECT_TRUE(serving1->Check());
    EXPECT_EQ(serving1->DebugStr(), QStringLiteral("serving"));
    EXPECT_FALSE(serving2->Check());
    EXPECT_EQ(serving2->DebugStr(), QStringLiteral("NOT serving"));
    PutTennis({"1", "2", "0", "0", 2});
    EXPECT_FALSE(serving1->Check());
    EXPECT_TRUE(serving2->Check());
    // Now the condition asks for the player not to serve. Player 2 is serving, so what was false
    // for player 1 a moment ago becomes true.
    serving1->SetPlayerIsServing(false);
    EXPECT_TRUE(serving1->Check());
    EXPECT_EQ(serving2->GetDisplayStr(), QStringLiteral("('Runner 2') is serving"));
    EXPECT_EQ(serving1->GetDisplayStr(), QStringLiteral("('Runner 1') is NOT serving"));
}

TEST_F(ScoreConditionsTest, FixedScoresCountSetsGamesAndPoints)
{
    // Row 2 makes player 2 the selection, so player 2's figures come first in the texts and player
    // 1 is the opponent.
    auto* fixed = Add<TSelectionTennisFixedScoreCondition>(2);
    PutTennis({"6,3,2", "4,6,5", "AV", "40"});
    // The any-values hold whenever there is a valid score.
    EXPECT_TRUE(fixed->Check());
    // The sets 6-4 and 3-6 are complete, one for each player, and the open third set stands at
    // 2-5. Seen from player 2 this is 1 set, 5 games and 40 against 1 set, 2 games and AV.
    EXPECT_EQ(fixed->DebugStr(), QStringLiteral("1,5,40 - 1,2,AV"));
    fixed->SetSelectionSets(TennisTypes::ss1);
    fixed->SetSelectionGames(TennisTypes::gs5);
    fixed->SetOpponentPoints(TennisTypes::psAv);
    EXPECT_TRUE(fixed->Check());
    // The opponent has won one set, not two. The other three settings still hold, so this alone
    // makes the check false.
    fixed->SetOpponentSets(TennisTypes::ss2);
    EXPECT_FALSE(fixed->Check());
    // Settings left at their any-value show as an asterisk: here the selection's points and the
    // opponent's games.
    EXPECT_EQ(fixed->GetDisplayStr(), QStringLiteral("('Runner 2') Score: (1,5,*) vs (2,*,Av)"));

    // A finished match counts every set; games and points are nothing.
    auto* finished = Add<TSelectionTennisFixedScoreCondition>(1);
    // 6-4 and 6-7 give one set each. In a running match the last pair would be the open set and
    // would not be counted as won.
    PutTennis({"6,6", "4,7", "0", "0", 1, "FINISHED"});
    EXPECT_TRUE(finished->Check());
    EXPECT_EQ(finished->DebugStr(), QStringLiteral("1,0,0 - 1,0,0"));

    // In order: no sets for one player, lists of different length, a finished match with a tied
    // 6-6 set, a set that is no number, and a trailing comma that leaves the open set empty. The
    // texts are compared exactly, down to the full stop.
    const struct {
        TTennis Score;
        const char* Message;
    } failures[] = {
        {{"", "4", "0", "0"}, "Live score data is not available yet."},
        {{"6,3", "4", "0", "0"}, "Invalid score data 1."},
        {{"6,6", "4,6", "0", "0", 1, "FINISHED"}, "Invalid score data 2"},
        {{"6,x,1", "4,6,1", "0", "0"}, "'x' is not a valid integer value"},
        {{"6,3", "4,", "0", "0"}, "'' is not a valid integer value"},
    };
    for (const auto& failure : failures) {
        // The condition still has its default any-values, so these errors come from reading the
        // score and not from comparing it with a setting.
        PutTennis(failure.Score);
        try {
            finished->Check();
            ADD_FAILURE() << failure.Message;
        } catch (const Exception& error) {
            // Caught through the common base class, because the table mixes failed number
            // conversions with errors about the score as a whole.
            EXPECT_EQ(error.Message(), QString::fromLatin1(failure.Message));
        }
    }
    // A garbled set is an error of its own kind, not 0 games.
    PutTennis({"x,3", "4,5", "0", "0"});
    // The opponent's points are still set to Av, which 0 does not match. The garbled first set
    // must nevertheless end in an exception and not in a plain false.
    fixed->SetSelectionSets(TennisTypes::ssAny);
    fixed->SetOpponentSets(TennisTypes::ssAny);
    EXPECT_THROW(fixed->Check(), EConvertError);
}

TEST_F(ScoreConditionsTest, AMissingOrStaleTennisScoreIsAnError)
{
    auto* serving = Add<TSelectionTennisServingCondition>(1);
    // SetUp() emptied the list, so the event has no record at all. That is an error, not an answer
    // of "not serving".
    EXPECT_THROW(serving->Check(), ECondException);
    PutTennis({"1", "0", "0", "0"});
    Clock_.Advance(13LL * 3600 * 1000);
    try {
        serving->Check();
        ADD_FAILURE() << "no error";
    } catch (const ECondException& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Live score data is unavailable."));
    }
    // A selection that is not in the market.
    Clock_.SetNow(Now);
    // With the clock set back and a fresh record put, the score is valid again, so the row is the
    // only thing left that can fail: the market has two runners and the row asked for is 5.
    PutTennis({"1", "0", "0", "0"});
    serving->SelectionIdent()->SetRow(5);
    EXPECT_THROW(serving->Check(), ECondException);
}

TEST_F(ScoreConditionsTest, ACopyOfThePointConditionStartsWithoutALastScore)
{
    auto* point = Add<TSelectionTennisPointCondition>(1);
    PutTennis({"1", "0", "15", "0"});
    EXPECT_FALSE(point->Check());
    PutTennis({"1", "0", "30", "0"});
    // The copy goes through the condition's text form, taken after the original has remembered
    // 15-0 and while the list already shows 30-0.
    std::unique_ptr<TRuleCondition> copy = ReadConditionText(ConditionText(*point));
    auto* copied = dynamic_cast<TSelectionTennisPointCondition*>(copy.get());
    ASSERT_NE(copied, nullptr);
    // The raw pointer was taken before the move and stays valid, since moving a unique_ptr hands
    // over the object without relocating it.
    Rig.Rule->AddCondition(std::move(copy));
    // The original compares 30-0 with its remembered 15-0 and finds player 1's point. The copy has
    // nothing to compare with and only stores the score.
    EXPECT_TRUE(point->Check());
    EXPECT_FALSE(copied->Check()) << "the copy's first check";
}

// ---- Football ------------------------------------------------------------------------

TEST_F(ScoreConditionsTest, FixedScoreGoalsAndRelativeScore)
{
    auto* fixed = Rig.AddDefault<TMarketFootballFixedScoreCondition>();
    // The away score keeps its any-value, so 1-0, 1-3 and 1-1 all match.
    fixed->SetHomeScore(FootballTypes::fs1);
    auto* goals = Rig.AddDefault<TMarketFootballGoalCountCondition>();
    goals->SetGoalCount(2);
    auto* relative = Rig.AddDefault<TMarketFootballRelativeScoreCondition>();
    // The goal count asks for more than 2 goals in total, the relative score for home to reach
    // away plus 1. So 1-3 has 4 goals but 1 is below 4, 2-1 meets both, and 1-1 fails both with 2
    // goals and 1 below 2.
    const struct {
        int Home;
        int Away;
        bool Fixed;
        bool Goals;
        bool Relative;
    } cases[] = {
        {1, 0, true, false, true},
        {1, 3, true, true, false},
        {2, 1, false, true, true},
        {1, 1, true, false, false},
    };
    for (const auto& c : cases) {
        PutSoccer(c.Home, c.Away, QStringLiteral("67'"));
        EXPECT_EQ(fixed->Check(), c.Fixed) << c.Home << "-" << c.Away;
        EXPECT_EQ(goals->Check(), c.Goals) << c.Home << "-" << c.Away;
        EXPECT_EQ(relative->Check(), c.Relative) << c.Home << "-" << c.Away;
    }
    // The debug texts come from the last row, 1-1: the score itself, the total of 2, and home 1
    // against away 1 plus the offset of 1.
    EXPECT_EQ(fixed->DebugStr(), QStringLiteral("1 - 1"));
    EXPECT_EQ(goals->DebugStr(), QStringLiteral("2"));
    EXPECT_EQ(relative->DebugStr(), QStringLiteral("1 => 2"));
    EXPECT_EQ(fixed->GetDisplayStr(), QStringLiteral("Score: 1 - *"));
    EXPECT_EQ(goals->GetDisplayStr(), QStringLiteral("Number of Goals > 2"));
    EXPECT_EQ(relative->GetDisplayStr(), QStringLiteral("Home Team's Score => Away Team's Score + 1 goal(s)"));

    // With a minus sign and "equal" the test is home = away - 1, which 0-1 meets.
    relative->ScoreOffset()->SetSign(osMinus);
    relative->SetCmpKind(ckEqual);
    PutSoccer(0, 1, QStringLiteral("12'"));
    EXPECT_TRUE(relative->Check());
    // An offset of 0 drops the goals part from the text, whatever its sign.
    relative->ScoreOffset()->SetValue(0);
    EXPECT_EQ(relative->GetDisplayStr(), QStringLiteral("Home Team's Score = Away Team's Score"));
}

TEST_F(ScoreConditionsTest, SecondHalfMinutesAndMatchPeriods)
{
    auto* half = Rig.AddDefault<TMarketFootballSecondHalfTimeCondition>();
    // At least 0 minutes is true for every running second-half clock, so in the table the debug
    // text shows the minute that was worked out.
    half->SetCmpKind(ckGreaterThanOrEqual);
    half->SetTime(0);
    auto* period = Rig.AddDefault<TMarketFootballMatchPeriodCondition>();
    // With all three periods chosen the check is true for every row, and the debug text tells
    // which period the status was taken for.
    period->SetMatchPeriods(FootballTypes::mpFH | FootballTypes::mpHT | FootballTypes::mpSH);
    // Second-half minutes are the clock plus added time less 45: 67' gives 22 and 90'+4 gives 49.
    // A bare 45' is ambiguous and the half-time flag decides it, while 45'+2 stays in the first
    // half even with the flag set. FT counts as the second half but has no minute.
    const struct {
        const char* Status;
        bool HalfTime;
        int Minutes; // -1: the second-half condition is false
        const char* Period;
    } cases[] = {
        {"30'", false, -1, "1st half"},
        {"45'+2", true, -1, "1st half"},
        {"45'+1", false, -1, "1st half"},
        {"45'", true, 0, "2nd half"},
        {"45'", false, -1, "1st half"},
        {"67'", true, 22, "2nd half"},
        {"90'+4", true, 49, "2nd half"},
        {"HT", true, -1, "half time"},
        {"FT", true, -1, "2nd half"},
    };
    for (const auto& c : cases) {
        PutSoccer(0, 0, QString::fromLatin1(c.Status), c.HalfTime);
        // Emptied by hand so that a false check can be seen to write nothing, instead of showing
        // the minute of the row before.
        half->SetDebugStr(QString());
        EXPECT_EQ(half->Check(), c.Minutes >= 0) << c.Status;
        EXPECT_EQ(half->DebugStr(), c.Minutes >= 0 ? QString::number(c.Minutes) : QString()) << c.Status;
        EXPECT_TRUE(period->Check()) << c.Status;
        EXPECT_EQ(period->DebugStr(), QString::fromLatin1(c.Period)) << c.Status;
    }
    // 90'+4 is minute 49 of the half, so a limit of 49 just holds and 50 just fails.
    half->SetTime(49);
    PutSoccer(0, 0, QStringLiteral("90'+4"), true);
    EXPECT_TRUE(half->Check());
    half->SetTime(50);
    EXPECT_FALSE(half->Check());

    period->SetMatchPeriods(FootballTypes::mpHT);
    PutSoccer(0, 0, QStringLiteral("HT"), true);
    EXPECT_TRUE(period->Check());
    PutSoccer(0, 0, QStringLiteral("30'"));
    EXPECT_FALSE(period->Check());
    // The two conditions treat an unknown status differently: the period condition raises an error
    // with the status in it, and the second-half condition is merely false.
    PutSoccer(0, 0, QStringLiteral("ABC"));
    try {
        period->Check();
        ADD_FAILURE() << "no error";
    } catch (const ECondException& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Unknown match status (ABC)."));
    }
    EXPECT_FALSE(half->Check()) << "a status that is no clock";
    EXPECT_EQ(period->GetDisplayStr(), QStringLiteral("Match is in [half time]."));
    // The flags are combined with the second half first, but the text lists the periods in the
    // order of play.
    period->SetMatchPeriods(FootballTypes::mpSH | FootballTypes::mpFH);
    EXPECT_EQ(period->GetDisplayStr(), QStringLiteral("Match is in [1st half, 2nd half]."));
    EXPECT_EQ(half->GetDisplayStr(), QStringLiteral("Time since the start of 2nd half => 50 minute(s)"));
}

TEST_F(ScoreConditionsTest, FixedScoreAndGoalsReadTheRulesOwnMarketTheOthersTheNamedOne)
{
    // No other market of the event is to be had.
    TScopedOtherMarketLookup lookup([](qint32, qint32, const QString&, bool, TMyMarketState& state, TDateTime) {
        // Every lookup of another market fails while this scope lives, so a condition that uses
        // its market ident must end in an error.
        state = mmUnavail;
        return std::shared_ptr<TReadOnlyMarket>();
    });
    PutSoccer(2, 1, QStringLiteral("67'"));
    auto* fixed = Rig.AddDefault<TMarketFootballFixedScoreCondition>();
    auto* goals = Rig.AddDefault<TMarketFootballGoalCountCondition>();
    auto* relative = Rig.AddDefault<TMarketFootballRelativeScoreCondition>();
    auto* half = Rig.AddDefault<TMarketFootballSecondHalfTimeCondition>();
    auto* period = Rig.AddDefault<TMarketFootballMatchPeriodCondition>();
    // All five get the same foreign market, so the difference below lies in the conditions and not
    // in their settings.
    for (TMarketCondition* condition : std::initializer_list<TMarketCondition*>{fixed, goals, relative, half, period}) {
        condition->MarketIdent()->SetIdentKind(mikOther);
        condition->MarketIdent()->SetOtherMarketType(QStringLiteral("OVER_UNDER_25"));
    }
    // Both hold at 2-1 although the named market cannot be had, which shows that they read the
    // rule's own market.
    EXPECT_TRUE(fixed->Check());
    EXPECT_TRUE(goals->Check());
    // The error carries the name of the other market, so these three did try to reach it.
    for (TMarketCondition* condition : std::initializer_list<TMarketCondition*>{relative, half, period}) {
        try {
            condition->Check();
            ADD_FAILURE() << condition->GetConditionName().toStdString() << " read the rule's own market";
        } catch (const ECondException& error) {
            EXPECT_EQ(error.Message(), QStringLiteral("The 'OVER_UNDER_25' market is not available."));
        }
    }
}

TEST_F(ScoreConditionsTest, OnlyFootballMarketsWithALiveScoreAreRead)
{
    auto* goals = Rig.AddDefault<TMarketFootballGoalCountCondition>();
    // Gives the text of the error, or an empty string when the check ran through. Whether the
    // check was true or false is ignored.
    const auto message = [&] {
        try {
            goals->Check();
        } catch (const ECondException& error) {
            return error.Message();
        }
        return QString();
    };
    EXPECT_EQ(message(), QStringLiteral("Live score data is unavailable."));
    PutSoccer(1, 0, QStringLiteral("10'"));
    // Six minutes without an update already make a football record stale.
    Clock_.Advance(6 * 60 * 1000);
    EXPECT_EQ(message(), QStringLiteral("Live score data is unavailable.")) << "stale";
    // Back at the time of the update the same record is valid again, without being put a second
    // time.
    Clock_.SetNow(Now);
    EXPECT_EQ(message(), QString());
    {
        // The write lock is released at the end of the block, before the next check reads the
        // market. The score was accepted just above, so the changed event type is the only cause
        // of the error that follows.
        auto info = Market->MarketInfo().WriteLocked();
        info->SetEventTypeId(2);
    }
    EXPECT_EQ(message(), QStringLiteral("It is not a football market."));
}

} // namespace
