// The market view's live tennis and soccer boards.

#include "fr_market_view.h"

#include <automation/auto_market.h>
#include <market/market_helpers.h>
#include <market/soccer_scores.h>
#include <market/tennis_scores.h>
#include <model/date_time.h>
#include <model/market_info.h>
#include <model/view_settings.h>
#include <ui/marketview/fr_soccer_scoreboard.h>
#include <ui/marketview/score_boards.h>

#include <QVBoxLayout>

#include <cmath>

namespace {

// A negative count stands for "not known": -1 gives "-", while 0 gives "0" as a real count.
QString Counter(int value)
{
    return value < 0 ? QStringLiteral("-") : QString::number(value);
}

// Writes one team's figures into one row, a value per column from the left. The array's order is
// the column order, and the loop runs to StatsColumnCount, so a new column needs its value here at
// the same position.
void WriteStatsRow(TStringTable& table, int row, const QString& team, const TTeamStats& stats)
{
    const QString values[] = {team,
        stats.PossessionTime < 0 ? QStringLiteral("-")
                                 : QString::number(stats.PossessionTime) + QLatin1Char('%'),
        Counter(stats.Goals), Counter(stats.Corners), Counter(stats.RedCards),
        Counter(stats.YellowCards), Counter(stats.YellowRedCards), Counter(stats.Attacks),
        Counter(stats.DangerousAttacks), Counter(stats.ShotsOffTarget),
        Counter(stats.ShotsOnTarget), Counter(stats.ShotsBlocked), Counter(stats.ShotsTotal),
        Counter(stats.Penalties), Counter(stats.Substitutions), Counter(stats.Injures),
        Counter(stats.Saves), Counter(stats.Tackles), Counter(stats.Passes)};
    for (int c = 0; c < TSoccerScoreboardFrame::StatsColumnCount; ++c)
        table.SetCell(c, row, values[c]);
}

// Returns the name by value, so the lock on the market info is gone before the caller touches a
// board.
QString CompetitionOf(TAutoMarket& market)
{
    auto info = market.MarketInfo().ReadLocked();
    return info->CompName();
}

} // namespace

// Creates both boards hidden and puts them in the given layout. They come into view once a fill
// method has been given valid data.
void TMarketViewFrame::BuildScoreBoards(QVBoxLayout* layout)
{
    TennisScoreBoard1 = new TTennisScoreBoard(this);
    TennisScoreBoard1->setObjectName(QStringLiteral("TennisScoreBoard1"));
    // The settings may not be there yet at this point, hence the fixed size of 10 as a fallback.
    TennisScoreBoard1->setFont(
        QFont(QStringLiteral("Tahoma"), FSettings ? FSettings->FTennisFontSize : 10));
    TennisScoreBoard1->hide();
    layout->addWidget(TennisScoreBoard1);
    SoccerScoreboardFrame1 = new TSoccerScoreboardFrame(this);
    SoccerScoreboardFrame1->setObjectName(QStringLiteral("SoccerScoreboardFrame1"));
    SoccerScoreboardFrame1->SoccerScoreBoard1->setFont(
        QFont(QStringLiteral("Tahoma"), FSettings ? FSettings->FFootballFontSize : 10));
    SoccerScoreboardFrame1->hide();
    layout->addWidget(SoccerScoreboardFrame1);
    connect(SoccerScoreboardFrame1, &TSoccerScoreboardFrame::ShowHideClicked, this,
        [this] { SoccerScoreboardFrame1btnShowHideClick(); });
}

void TMarketViewFrame::ShowSoccerBoard(bool visible)
{
    // The panel is sized before it is made visible, so it doesn't first appear at an old size.
    // Hiding needs no sizing.
    if (visible)
        SoccerScoreboardFrame1->UpdateScorePanelSize();
    SoccerScoreboardFrame1->setVisible(visible);
}

void TMarketViewFrame::ShowTennisBoard(bool visible)
{
    TennisScoreBoard1->setVisible(visible);
}

// Shows the board if the option is on, the market is a soccer market and score data exists for its
// event; a failure at any of these steps falls through to hiding it. IsSoccerMarket supplies the
// event id, so it has to run before GetSoccerScoreData. `inPlay` is filled by the same call but
// has no say here.
void TMarketViewFrame::ShowSoccerScore()
{
    bool inPlay = false;
    qint32 eventId = 0;
    if (FSettings->FShowFootballLiveScore && FMarket
        && IsSoccerMarket(FMarket.get(), inPlay, eventId)) {
        if (const std::unique_ptr<TSSData> score = GetSoccerScoreData(eventId)) {
            FillSoccerBoard(*score);
            return;
        }
    }
    ShowSoccerBoard(false);
}

// Expects FMarket to be set, which ShowSoccerScore has checked. The board becomes visible as the
// last step, after all its values are in place.
void TMarketViewFrame::FillSoccerBoard(const TSSData& score)
{
    if (!score.IsDataValid()) {
        ShowSoccerBoard(false);
        return;
    }
    const QString competition = CompetitionOf(*FMarket);
    TSoccerScoreBoard& board = *SoccerScoreboardFrame1->SoccerScoreBoard1;
    board.SetHomeTeamName(score.HomeTeamName);
    board.SetHomeTeamScore(score.HomeScore);
    board.SetAwayTeamName(score.AwayTeamName);
    board.SetAwayTeamScore(score.AwayScore);
    board.SetStatus(score.MatchStatus);
    // Day and time of day come in two separate values: the whole part of one is the day, the
    // fraction of the other the time. A date of 45000.25 and a time of 2.75 give 45000 + 0.75 =
    // 45000.75.
    const double date = std::floor(static_cast<double>(score.MatchDate));
    const double time
        = static_cast<double>(score.MatchTime) - std::floor(static_cast<double>(score.MatchTime));
    board.SetStartTime(TDateTime(date + time));
    board.SetCompetitionName(competition);
    const auto goals = [](const std::vector<TGoal>& source) {
        TGoalCollection items;
        for (const TGoal& goal : source)
            items.push_back({goal.Minute, goal.Scorer});
        return items;
    };
    // The board knows two colours here: ctRed becomes scRed, every other card type scYellow.
    const auto cards = [](const std::vector<TCard>& source) {
        TCardCollection items;
        for (const TCard& card : source)
            items.push_back({card.Minute, card.FaultBy, card.CardType == ctRed ? scRed : scYellow});
        return items;
    };
    board.SetHomeGoals(goals(score.HomeGoals));
    board.SetAwayGoals(goals(score.AwayGoals));
    board.SetHomeCards(cards(score.HomeCards));
    board.SetAwayCards(cards(score.AwayCards));
    board.update();
    // The statistics need both teams: if one side has none, the table is disabled and its rows
    // aren't written below.
    SoccerScoreboardFrame1->SetStatsEnabled(
        score.HomeTeamStats.IsStatsAvailable() && score.AwayTeamStats.IsStatsAvailable());
    // The stored choice is applied at each fill, so the table opens or folds as the user last left
    // it.
    SoccerScoreboardFrame1->SetStatsExpanded(FSettings->FFootballStatsExpanded);
    if (SoccerScoreboardFrame1->StatsEnabled()) {
        TStringTable& table = *SoccerScoreboardFrame1->stStats;
        table.SetColCount(TSoccerScoreboardFrame::StatsColumnCount);
        // The teams go into rows 1 and 2; row 0 isn't written here. The names are read back from
        // the board, which was given them above.
        WriteStatsRow(table, 1, board.HomeTeamName(), score.HomeTeamStats);
        WriteStatsRow(table, 2, board.AwayTeamName(), score.AwayTeamStats);
        table.update();
    }
    ShowSoccerBoard(true);
}

// Takes the same course as ShowSoccerScore, with the tennis option, market test and data source.
// Whatever is missing on the way, the board ends up hidden.
void TMarketViewFrame::ShowTennisScore()
{
    bool inPlay = false;
    qint32 eventId = 0;
    if (FSettings->FShowTennisLiveScore && FMarket
        && IsTennisMarket(FMarket.get(), inPlay, eventId)) {
        if (const std::unique_ptr<TTSData> score = GetTennisScoreData(eventId)) {
            FillTennisBoard(*score);
            return;
        }
    }
    ShowTennisBoard(false);
}

// Expects FMarket to be set, as ShowTennisScore makes sure. Invalid data hides the board and
// leaves its earlier values alone.
void TMarketViewFrame::FillTennisBoard(const TTSData& score)
{
    if (!score.IsDataValid()) {
        ShowTennisBoard(false);
        return;
    }
    const QString competition = CompetitionOf(*FMarket);
    TTennisScoreBoard& board = *TennisScoreBoard1;
    board.SetPlayer1Name(score.Player1Name);
    board.SetPlayer1SetScores(score.Player1SetScores);
    board.SetPlayer1PointsWon(score.Player1PointsWon);
    board.SetPlayer2Name(score.Player2Name);
    board.SetPlayer2SetScores(score.Player2SetScores);
    board.SetPlayer2PointsWon(score.Player2PointsWon);
    // Server 1 and 2 name the players; any other number, 0 for instance, shows nobody serving.
    board.SetServing(score.Server == 1 ? tsPlayer1 : score.Server == 2 ? tsPlayer2 : tsNone);
    // Two status words are translated. With any other word the status isn't set, and the board
    // keeps the one it had.
    if (score.EventStatus == QLatin1String("IN_PROGRESS"))
        board.SetStatus(stInProgress);
    else if (score.EventStatus == QLatin1String("FINISHED"))
        board.SetStatus(stFinished);
    board.SetEventTime(score.EventTime);
    board.SetCompetitionName(competition);
    ShowTennisBoard(true);
}

// Keeps the frame's present state in the settings and saves it at once. FillSoccerBoard reads it
// back at the next score, so without this step the next refresh would undo the user's click.
void TMarketViewFrame::SoccerScoreboardFrame1btnShowHideClick()
{
    FSettings->FFootballStatsExpanded = SoccerScoreboardFrame1->StatsExpanded();
    FSettings->WriteOptions();
}
