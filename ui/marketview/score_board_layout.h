#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// The geometry of the live score boards, apart from their painting so that
// it can be checked number by number.

// Tennis: the number of set columns for two players' set scores ("6,4,2"):
// the larger count, at least 3, and 5 in place of 4; never more than 5.
inline constexpr int TennisMaxSetColumns = 5;
int TennisSetColumnCount(const QString& player1SetScores, const QString& player2SetScores);
// A player's set scores as the board draws them: the first `columns` of them
// and how many the text names.
struct TTennisSets {
    QStringList Shown;
    qsizetype Count = 0;
};
TTennisSets TennisSets(const QString& setScores, int columns);
// The left edge of the score area: the set columns and the points column
// (two set widths) end at the board's right edge; a set column is 2H wide.
int TennisScoreAreaLeft(int width, int setColumns, int textHeight);

// Soccer rows: one row is 1.5 text heights (rounded), the margin a quarter
// of a row and the bar a fifth.
struct TSoccerRows {
    int RowHeight = 0;
    int Margin = 0;
    int Bar = 0;
};
TSoccerRows SoccerRows(int textHeight);

// Where minute `minute` lies on a board `width` wide: the first half runs
// from the margin to width/2 - margin, the second from width/2 + margin to
// width - margin; later minutes stay at the end.
int SoccerMinuteX(int minute, int width, int margin);

// The match progress in percent from the status text: "HT" 50, "FT" 100, a
// match minute up to 100 at 90 minutes, anything else 0.
double SoccerMatchProgress(const QString& status);
// How far each half's bar is filled, in percent.
double SoccerFirstHalfFill(double progress);
double SoccerSecondHalfFill(double progress);
// The length of a bar filled `percent` of its half.
int SoccerBarLength(int width, int margin, double percent);

// The horizontal centres of `count` items of one side that share `minute`,
// each `itemWidth` wide, spread between the neighbouring minutes; one item
// sits on the minute itself. Minutes outside 0..90 spread as at the nearer
// end.
std::vector<int> SoccerItemCentres(int minute, int count, int itemWidth, int width, int margin);

// The vertical centres of home items (above the bar) and away items (below).
int SoccerHomeItemCentreY(const TSoccerRows& rows);
int SoccerAwayItemCentreY(const TSoccerRows& rows);

// The picture of the ball for a dpi-scaled 12 px: "BALL_24", "BALL_21",
// "BALL_18", "BALL_15" or "BALL_12".
QString SoccerBallName(int scaledTwelve);
