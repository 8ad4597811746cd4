/*
 * Stacks tennis and soccer score boards on one page, each in a different stage of play, so that
 * their looks can be compared in a single picture. Page makes the column, and Tennis and Soccer
 * fill a board with made-up scores and append it to the page's layout. The page's height is taken
 * from the layout only after the last board is in.
 */
#include "screens.h"

#include <model/date_time.h>
#include <ui/marketview/fr_soccer_scoreboard.h>
#include <ui/marketview/score_boards.h>

#include <QVBoxLayout>
#include <QWidget>

namespace {

QWidget* Page()
{
    auto* page = new QWidget;
    page->setFixedWidth(800);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    return page;
}

// Set scores are comma lists matched by position: finished, "6,3,7" against "4,6,6" reads 6-4,
// 3-6, 7-6, and in progress the third set stands at 4-3. Points are emptied for a finished match
// because no game is being played.
TTennisScoreBoard* Tennis(QWidget* page, bool finished)
{
    auto* board = new TTennisScoreBoard(page);
    board->setFont(QFont(QStringLiteral("Tahoma"), 10));
    board->SetPlayer1Name(QStringLiteral("Carlos Alcaraz"));
    board->SetPlayer2Name(QStringLiteral("Jannik Sinner"));
    board->SetPlayer1SetScores(finished ? QStringLiteral("6,3,7") : QStringLiteral("6,3,4"));
    board->SetPlayer2SetScores(finished ? QStringLiteral("4,6,6") : QStringLiteral("4,6,3"));
    board->SetPlayer1PointsWon(finished ? QString() : QStringLiteral("40"));
    board->SetPlayer2PointsWon(finished ? QString() : QStringLiteral("AD"));
    // Set for the finished board too, so that picture also shows how a server is treated once the
    // match is over.
    board->SetServing(tsPlayer2);
    board->SetStatus(finished ? stFinished : stInProgress);
    board->SetEventTime(EncodeTime(2, 14, 0, 0));
    board->SetCompetitionName(QStringLiteral("ATP Finals"));
    page->layout()->addWidget(board);
    return board;
}

// An empty status stands for a match that has not begun: the board then gets only names,
// competition and start time, and the statistics are disabled. A board with a status gets the same
// score, goals and cards whether it is running or over.
TSoccerScoreboardFrame* Soccer(QWidget* page, const QString& status, bool expanded)
{
    auto* frame = new TSoccerScoreboardFrame(page);
    TSoccerScoreBoard& board = *frame->SoccerScoreBoard1;
    board.SetHomeTeamName(QStringLiteral("Arsenal"));
    board.SetAwayTeamName(QStringLiteral("Chelsea"));
    board.SetCompetitionName(QStringLiteral("English Premier League"));
    board.SetStartTime(EncodeDateTime(2026, 12, 15, 20, 0, 0, 0));
    if (!status.isEmpty()) {
        board.SetHomeTeamScore(2);
        board.SetAwayTeamScore(1);
        board.SetStatus(status);
        board.SetHomeGoals({{12, QStringLiteral("Saka")}, {58, QStringLiteral("Odegaard")}});
        board.SetAwayGoals({{33, QStringLiteral("Palmer")}});
        board.SetHomeCards({{20, QStringLiteral("Rice"), scYellow}});
        board.SetAwayCards(
            {{44, QStringLiteral("Caicedo"), scYellow}, {61, QStringLiteral("Caicedo"), scRed}});
        // Each row has to list StatsColumnCount texts: one too many does not compile, but one too
        // few leaves a null pointer in the last cell.
        const char* const rows[2][TSoccerScoreboardFrame::StatsColumnCount]
            = {{"Arsenal", "58%", "2", "6", "0", "1", "0", "71", "38", "4", "7", "3", "14", "0",
                   "2", "1", "2", "11", "402"},
                {"Chelsea", "42%", "1", "3", "1", "2", "0", "52", "21", "5", "3", "2", "10", "0",
                    "3", "0", "5", "16", "298"}};
        // Data goes into grid rows 1 and 2, leaving row 0 untouched.
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < TSoccerScoreboardFrame::StatsColumnCount; ++c)
                frame->stStats->SetCell(c, r + 1, QString::fromLatin1(rows[r][c]));
    }
    // Expansion needs a status as well as the flag, so a match that has not begun stays collapsed
    // even if the caller asks otherwise.
    frame->SetStatsExpanded(expanded && !status.isEmpty());
    frame->SetStatsEnabled(!status.isEmpty());
    // Called after the statistics are expanded or collapsed, so the panel is sized for its final
    // state before it joins the layout.
    frame->UpdateScorePanelSize();
    page->layout()->addWidget(frame);
    return frame;
}

TScreenRegistrar boards("ScoreBoards", [] {
    QWidget* page = Page();
    Tennis(page, false);
    Tennis(page, true);
    Soccer(page, QStringLiteral("67'"), true);
    Soccer(page, QStringLiteral("FT"), false);
    Soccer(page, QString(), false);
    page->resize(800, page->sizeHint().height());
    return page;
});

} // namespace
