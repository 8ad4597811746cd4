/*
 * Computes the geometry of the tennis and soccer score boards, with sizes derived from the text
 * height. Tennis set scores are split at commas into a limited number of columns. On the soccer
 * board each half of the match has its own stretch of the bar with a gap at half-time, and the bar
 * fills and the item positions use the same scale, so they line up.
 */
#include <ui/marketview/score_board_layout.h>

#include <automation/rule_values.h>

#include <algorithm>
#include <cmath>

namespace {

// Nearest integer, halves to even, as the boards' geometry is defined.
int RoundEven(double value)
{
    return static_cast<int>(std::nearbyint(value));
}

qsizetype CountSets(const QString& scores)
{
    return scores.count(QLatin1Char(',')) + 1;
}

} // namespace

// At least three columns are kept, and a fourth set opens the fifth column too, since a match is
// best of three or five.
int TennisSetColumnCount(const QString& player1SetScores, const QString& player2SetScores)
{
    // The answer is outside text: however many sets it names, the board has
    // the columns of a five-set match at most.
    const qsizetype count = std::max({CountSets(player1SetScores), CountSets(player2SetScores), qsizetype(3)});
    return count == 4 ? 5 : static_cast<int>(std::min<qsizetype>(count, TennisMaxSetColumns));
}

// `Count` covers all sets in the text while `Shown` stops at `columns`: "6,4,7" with 2 columns
// gives a count of 3 and shows "6" and "4". An empty text counts as one empty set.
TTennisSets TennisSets(const QString& setScores, int columns)
{
    TTennisSets sets;
    sets.Count = CountSets(setScores);
    qsizetype from = 0;
    while (sets.Shown.size() < columns) {
        const qsizetype comma = setScores.indexOf(QLatin1Char(','), from);
        sets.Shown.append(setScores.mid(from, comma < 0 ? -1 : comma - from));
        if (comma < 0)
            break;
        from = comma + 1;
    }
    return sets;
}

int TennisScoreAreaLeft(int width, int setColumns, int textHeight)
{
    // Columns are two text heights wide, and two more are reserved beside the sets: width 400, 3
    // sets and height 12 give 400 - 120 = 280.
    return width - (setColumns + 2) * 2 * textHeight;
}

TSoccerRows SoccerRows(int textHeight)
{
    TSoccerRows rows;
    rows.RowHeight = RoundEven(1.5 * textHeight);
    rows.Margin = rows.RowHeight / 4;
    rows.Bar = rows.RowHeight / 5;
    return rows;
}

// With width 420 and margin 5 each half is 200 long: minute 45 lies at 205, minute 46 at 219 and
// minute 90 at 415. Later minutes stay at 415.
int SoccerMinuteX(int minute, int width, int margin)
{
    const double span = width - 4 * margin;
    if (minute <= 45)
        return margin + RoundEven(span * (minute * 100.0 / 45) / 200);
    return margin + width / 2 + RoundEven(span * std::min((minute - 45) * 100.0 / 45, 100.0) / 200);
}

double SoccerMatchProgress(const QString& status)
{
    const QString text = status.trimmed();
    if (text == QLatin1String("HT"))
        return 50;
    if (text == QLatin1String("FT"))
        return 100;
    int minute = 0;
    int added = 0;
    // Added time is read but not counted, and a status that cannot be read leaves the progress at
    // 0.
    if (ParseMatchMinute(text, minute, added))
        return std::min(minute * 100.0 / 90, 100.0);
    return 0;
}

// Progress 75 fills the first half fully and the second to 50; at exactly 50 the second is still
// empty.
double SoccerFirstHalfFill(double progress)
{
    return progress > 50 ? 100 : std::min(2 * progress, 100.0);
}

double SoccerSecondHalfFill(double progress)
{
    return progress > 50 ? std::min((progress - 50) * 2, 100.0) : 0;
}

int SoccerBarLength(int width, int margin, double percent)
{
    return RoundEven((width - 4 * margin) * percent / 200);
}

// Spreads several items of one minute around its place on the bar, keeping them clear of the
// neighbouring minutes where there is room. With 20 pixels a minute, two items 12 wide around 605
// get centres 601 and 609. Where minutes are too narrow, the centres fall together on the minute
// itself.
std::vector<int> SoccerItemCentres(int minute, int count, int itemWidth, int width, int margin)
{
    if (count <= 0)
        return {};
    if (count == 1)
        return {SoccerMinuteX(minute, width, margin)};
    const int m = std::clamp(minute, 0, 90);
    const auto x = [&](int at) { return SoccerMinuteX(at, width, margin); };
    const int x0 = x(m);
    int left = 0;
    // Minutes 0 and 46 open a half, so there is no neighbour to share space with on the left; 45
    // and 90 close one and are pinned on the right in the same way.
    if (m == 0)
        left = x(0);
    else if (m == 46)
        left = x(46);
    else
        left = std::min((x(m - 1) + x0) / 2 + itemWidth / 2, x0);
    int right = 0;
    if (m == 45)
        right = x(45);
    else if (m == 90)
        right = x(90);
    else
        right = std::max((x(m + 1) + x0) / 2 - itemWidth / 2, x0);
    // Limits the spread so that few items stay close together: two of them sit at most half a
    // width either side of the minute.
    const int spread = (count % 2 == 0 ? count - 1 : count) * itemWidth / 2;
    left = std::max(left, x0 - spread);
    right = std::min(right, x0 + spread);
    std::vector<int> centres;
    centres.reserve(static_cast<size_t>(count));
    // The first centre is `left` and the last `right`; the single item returned earlier, so the
    // divisor is at least 1.
    for (int k = 0; k < count; ++k)
        centres.push_back(left + (right - left) * k / (count - 1));
    return centres;
}

int SoccerHomeItemCentreY(const TSoccerRows& rows)
{
    // With rows of 20 and a bar of 4, the bar spans 48 to 52 in the third row; home items centre
    // at 45 and away items at 55.
    return 2 * rows.RowHeight + (rows.RowHeight - rows.Bar) / 2 - rows.Bar + 1;
}

int SoccerAwayItemCentreY(const TSoccerRows& rows)
{
    return 2 * rows.RowHeight + (rows.RowHeight + rows.Bar) / 2 + rows.Bar - 1;
}

QString SoccerBallName(int scaledTwelve)
{
    if (scaledTwelve >= 24)
        return QStringLiteral("BALL_24");
    // A size of 20 still takes the 18 picture; the 21 one starts above that.
    if (scaledTwelve > 20)
        return QStringLiteral("BALL_21");
    if (scaledTwelve >= 18)
        return QStringLiteral("BALL_18");
    if (scaledTwelve >= 15)
        return QStringLiteral("BALL_15");
    return QStringLiteral("BALL_12");
}
