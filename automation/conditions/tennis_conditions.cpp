/*
 * Evaluates three tennis conditions against a copy of the live score. Each Check() starts with
 * ReadScore, which returns false when there is nothing to judge and raises when the score cannot
 * be used. The serving check then compares player ids, the point check compares the score with the
 * one it kept from an earlier check, and the fixed-score check turns the score into sets, games
 * and points through TennisStandings. Only the point condition keeps a score between checks,
 * guarded by its own lock.
 */
#include <automation/conditions/tennis_conditions.h>

#include <market/read_only_market.h>
#include <market/tennis_scores.h>

#include <model/contender.h>
#include <model/market_info.h>
#include <model/translation.h>

#include <QStringList>

namespace {

// The games of a set as the feed wrote them; a garbled text is no score at
// all (counted as 0 games it could satisfy a fixed-score rule).
int GamesOf(const QString& text)
{
    bool ok = false;
    const int games = text.trimmed().toInt(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return games;
}

// For "6,4,0" this gives "0". Splitting an empty text still yields one empty element, so
// constLast() has something to return.
QString LastSet(const QString& sets)
{
    return sets.split(QLatin1Char(',')).constLast().trimmed();
}

bool IsAdvantage(const QString& points)
{
    return points.trimmed().compare(QLatin1String("AV"), Qt::CaseInsensitive) == 0;
}

// An index past the end gives an empty name instead of reading outside the array; callers pass
// enum values straight in.
template <std::size_t N>
QString NameAt(const std::array<QString, N>& names, std::size_t index)
{
    return index < N ? names[index] : QString();
}

} // namespace

// Compares the texts exactly, so "6" and " 6" count as different. The server and the event status
// are left out: a change of server alone is no change of score.
bool TennisScoresEqual(const TTSData& a, const TTSData& b)
{
    if (a.Player1 != b.Player1 || a.Player2 != b.Player2)
        throw ECondException(TranslateText(SCondScoreNotComparable));
    return a.Player1SetScores == b.Player1SetScores && a.Player2SetScores == b.Player2SetScores
        && a.Player1PointsWon == b.Player1PointsWon && a.Player2PointsWon == b.Player2PointsWon;
}

void TennisStandings(
    const TTSData& score, bool selectionIsPlayer1, TTennisStanding& selection, TTennisStanding& opponent)
{
    // References into `score`, chosen once so that the code below works the same way for either
    // player.
    const QString& mySets = selectionIsPlayer1 ? score.Player1SetScores : score.Player2SetScores;
    const QString& theirSets = selectionIsPlayer1 ? score.Player2SetScores : score.Player1SetScores;
    if (mySets.isEmpty() || theirSets.isEmpty())
        throw ECondException(TranslateText(SCondTennisScoreNotYet));
    const QStringList mine = mySets.split(QLatin1Char(','));
    const QStringList theirs = theirSets.split(QLatin1Char(','));
    // Has to come before the loop, which uses one index for both lists.
    if (mine.size() != theirs.size())
        throw ECondException(TranslateText(SCondInvalidScoreData1));
    // Clears whatever the caller's structs held, since the loop only increments. The checks above
    // raise before the outputs are touched.
    selection = {};
    opponent = {};
    const bool finished = score.EventStatus == QLatin1String("FINISHED");
    // In a running match the last entry is the set in progress and is not yet won. With "6,3,2"
    // against "4,6,1", two sets are counted, giving 1-1 in sets and 2-1 in games. A finished "6,7"
    // against "4,5" counts both sets, giving 2-0.
    const qsizetype counted = finished ? mine.size() : mine.size() - 1;
    for (qsizetype i = 0; i < counted; ++i) {
        const int a = GamesOf(mine[i]);
        const int b = GamesOf(theirs[i]);
        if (a > b)
            ++selection.Sets;
        else if (b > a)
            ++opponent.Sets;
        else if (finished)
            throw Exception(TranslateText(SCondInvalidScoreData2));
    }
    // No set is in progress after the end, so games stay 0 and points become "0" for both,
    // whatever point texts the record still carries.
    if (finished) {
        selection.Points = QStringLiteral("0");
        opponent.Points = QStringLiteral("0");
        return;
    }
    selection.Games = GamesOf(mine.constLast());
    opponent.Games = GamesOf(theirs.constLast());
    selection.Points = selectionIsPlayer1 ? score.Player1PointsWon : score.Player2PointsWon;
    opponent.Points = selectionIsPlayer1 ? score.Player2PointsWon : score.Player1PointsWon;
}

// ---- TTennisCondition ---------------------------------------------------------------

bool TTennisCondition::ReadScore(std::unique_ptr<TContender>& selection, std::unique_ptr<TTSData>& score) const
{
    // The shared pointer keeps the market alive until this method returns.
    const std::shared_ptr<TReadOnlyMarket> market = CheckTargetMarket();
    if (!market)
        return false;
    qint32 eventId = 0;
    {
        // The read lock lasts only for this block. The event id is copied out so that neither the
        // selection copy nor the score lookup runs with the lock held.
        auto info = market->MarketInfo().ReadLocked();
        eventId = info->EventId();
    }
    selection = GetSelectionCopy(market.get(), true);
    if (!selection)
        return false;
    score = GetTennisScoreData(eventId);
    // Raises instead of returning false, so missing live data can be told apart from a condition
    // that is not met.
    if (!score || !score->IsDataValid())
        throw ECondException(TranslateText(SCondTennisScoreUnavailable));
    return true;
}

// ---- TSelectionTennisServingCondition ------------------------------------------------

bool TSelectionTennisServingCondition::Check()
{
    std::unique_ptr<TContender> selection;
    std::unique_ptr<TTSData> score;
    if (!ReadScore(selection, score))
        return false;
    const qint32 id = selection->ContenderId();
    // The player must match both by id and by position: `Server` holds 1 or 2, not a player id.
    const bool serving = (id == score->Player1 && score->Server == 1) || (id == score->Player2 && score->Server == 2);
    if (IsDebugging())
        SetDebugStr(serving ? QStringLiteral("serving") : QStringLiteral("NOT serving"));
    // With FPlayerIsServing false the test is inverted: a player who is not serving gives false ==
    // false, so the condition holds.
    return serving == FPlayerIsServing;
}

QString TSelectionTennisServingCondition::GetDisplayStr() const
{
    // arg() applies only to the short literal, not to the whole sum, so a percent sign in the base
    // class's text is not taken for a placeholder.
    return TSelectionCondition::GetDisplayStr() + QStringLiteral("('%1') ").arg(GetSelectionName())
        + TranslateText(FPlayerIsServing ? "is serving" : "is NOT serving");
}

QString TSelectionTennisServingCondition::GetConditionName() const
{
    return TranslateText("Selection Tennis Serving");
}

QString TSelectionTennisServingCondition::GetConditionSettingsFrameClass() const
{
    return QString::fromLatin1(SelectionTennisServingConditionFrameClass);
}

void TSelectionTennisServingCondition::SetDefaults()
{
    TTennisCondition::SetDefaults();
    FPlayerIsServing = true;
}

// ---- TSelectionTennisPointCondition --------------------------------------------------

TSelectionTennisPointCondition::TSelectionTennisPointCondition() = default;

// Defined here because the header only forward-declares TTSData, and destroying the unique_ptr to
// it needs the complete type. The constructor is kept out of the header likewise.
TSelectionTennisPointCondition::~TSelectionTennisPointCondition() = default;

int TSelectionTennisPointCondition::PointWinner(const TTSData& last, const TTSData& score)
{
    const bool sets1 = last.Player1SetScores != score.Player1SetScores;
    const bool sets2 = last.Player2SetScores != score.Player2SetScores;
    // Set texts are examined before points because winning a game also resets the points. When "3"
    // becomes "4" for player 1 alone, player 1 took the point, whatever the point texts now say.
    if (sets1 || sets2) {
        // A new set changes both lists, for example "6" and "4" into "6,0" and "4,0". This test
        // must precede the next one, which would return 0 for it.
        if (LastSet(score.Player1SetScores) == QLatin1String("0") && LastSet(score.Player2SetScores) == QLatin1String("0"))
            return -1;
        if (sets1 && sets2)
            return 0;
        return sets1 ? 1 : 2;
    }
    const bool points1 = last.Player1PointsWon != score.Player1PointsWon;
    const bool points2 = last.Player2PointsWon != score.Player2PointsWon;
    // Returning to 40-40 from an advantage changes the text of the player who lost the point. From
    // AV-40 to 40-40 only player 1's text changes, yet player 2 won. From 30-40 to 40-40 the same
    // text changes, but without an advantage before it, so player 1 won.
    const bool deuce = score.Player1PointsWon.trimmed() == QLatin1String("40")
        && score.Player2PointsWon.trimmed() == QLatin1String("40");
    if (points1 && !points2)
        return deuce && IsAdvantage(last.Player1PointsWon) ? 2 : 1;
    if (points2 && !points1)
        return deuce && IsAdvantage(last.Player2PointsWon) ? 1 : 2;
    return 0;
}

bool TSelectionTennisPointCondition::Check()
{
    std::unique_ptr<TContender> selection;
    std::unique_ptr<TTSData> score;
    if (!ReadScore(selection, score))
        return false;
    std::lock_guard guard(FLastScoreLock);
    // The first check has nothing to compare with, so it only stores the score and reports no
    // point.
    if (!FLastScore) {
        FLastScore = std::move(score);
        return false;
    }
    if (TennisScoresEqual(*FLastScore, *score))
        return false;
    const int winner = PointWinner(*FLastScore, *score);
    // The new set's score is still stored, so the next check compares against 0-0 in games and not
    // against the previous set.
    if (winner < 0) {
        FLastScore = std::move(score);
        return false;
    }
    const qint32 id = selection->ContenderId();
    const bool won = (winner == 1 && id == score->Player1) || (winner == 2 && id == score->Player2);
    if (IsDebugging())
        SetDebugStr(won ? QStringLiteral("WON the POINT") : QStringLiteral("LOST the POINT"));
    // Storing comes last because the move empties `score`, which the lines above still read. It
    // also means that one change of score is judged only once.
    FLastScore = std::move(score);
    return FSelectionWinsPoint ? won : !won;
}

QString TSelectionTennisPointCondition::GetDisplayStr() const
{
    return TSelectionCondition::GetDisplayStr() + QStringLiteral("('%1') ").arg(GetSelectionName())
        + TranslateText(FSelectionWinsPoint ? "WINS the point" : "LOSES the point");
}

QString TSelectionTennisPointCondition::GetConditionName() const
{
    return TranslateText("Selection Tennis Point");
}

QString TSelectionTennisPointCondition::GetConditionSettingsFrameClass() const
{
    return QString::fromLatin1(SelectionTennisPointConditionFrameClass);
}

// Resets the rule only; a remembered score stays in place.
void TSelectionTennisPointCondition::SetDefaults()
{
    TTennisCondition::SetDefaults();
    FSelectionWinsPoint = true;
}

// ---- TSelectionTennisFixedScoreCondition ---------------------------------------------

bool TSelectionTennisFixedScoreCondition::Check()
{
    std::unique_ptr<TContender> selection;
    std::unique_ptr<TTSData> score;
    if (!ReadScore(selection, score))
        return false;
    TTennisStanding mine;
    TTennisStanding theirs;
    TennisStandings(*score, selection->ContenderId() == score->Player1, mine, theirs);
    if (IsDebugging())
        SetDebugStr(QStringLiteral("%1,%2,%3 - %4,%5,%6")
                         .arg(mine.Sets)
                         .arg(mine.Games)
                         .arg(mine.Points)
                         .arg(theirs.Sets)
                         .arg(theirs.Games)
                         .arg(theirs.Points));
    // The enums start with "any" at 0, so the number is the value minus one: ss2 is 3 and stands
    // for 2 sets, gs6 is 7 and stands for 6 games. Points work the same way, with ps15 being 2 and
    // reading index 1 of the comparison names.
    const auto matches = [](const TTennisStanding& standing, TSetScore sets, TGameScore games, TPointScore points) {
        if (sets != TennisTypes::ssAny && standing.Sets != static_cast<int>(sets) - 1)
            return false;
        if (games != TennisTypes::gsAny && standing.Games != static_cast<int>(games) - 1)
            return false;
        if (points != TennisTypes::psAny
            && standing.Points.trimmed().compare(
                   NameAt(TennisPointCmpNames(), static_cast<std::size_t>(points) - 1), Qt::CaseInsensitive)
                != 0)
            return false;
        return true;
    };
    // Both players must match. If all six settings are "any", every score that TennisStandings
    // accepts satisfies the condition.
    return matches(mine, FSelectionSets, FSelectionGames, FSelectionPoints)
        && matches(theirs, FOpponentSets, FOpponentGames, FOpponentPoints);
}

QString TSelectionTennisFixedScoreCondition::GetDisplayStr() const
{
    // The display names are indexed by the enum value itself, without the minus one used in
    // Check(), so these arrays need an entry for "any" at index 0.
    const auto part = [](TSetScore sets, TGameScore games, TPointScore points) {
        return QStringLiteral("(%1,%2,%3)")
            .arg(NameAt(TennisSetNames(), sets), NameAt(TennisGameNames(), games), NameAt(TennisPointNames(), points));
    };
    return TSelectionCondition::GetDisplayStr() + QStringLiteral("('%1') ").arg(GetSelectionName()) + TranslateText("Score")
        + QStringLiteral(": ") + part(FSelectionSets, FSelectionGames, FSelectionPoints) + QStringLiteral(" vs ")
        + part(FOpponentSets, FOpponentGames, FOpponentPoints);
}

QString TSelectionTennisFixedScoreCondition::GetConditionName() const
{
    return TranslateText("Selection Tennis Fixed Score");
}

QString TSelectionTennisFixedScoreCondition::GetConditionSettingsFrameClass() const
{
    return QString::fromLatin1(SelectionTennisFixedScoreConditionFrameClass);
}
