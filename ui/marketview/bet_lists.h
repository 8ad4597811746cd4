#pragma once

#include <ui/marketview/ah_pl_pane.h>

#include <model/date_time.h>
#include <model/view_settings.h>

#include <QFont>
#include <QString>

#include <functional>

class TPendingBet;
class TPendingSingleStopLossBet;
class TPendingStopLossBet;
class TSingleBet;
class TSingleBets;
class TTradingPairs;

// The rows of the "My Bets" lists. Each row is a caption (the runner) and a
// fixed sequence of sub-items; the lists show the first two (odds and
// stake), the others are what the sorting, the drawing and the bet
// commands read.
enum TBetSubItem {
    bsOdds = 0,
    bsStake = 1,
    bsBetRef = 2,
    bsSide = 3,
    bsSelectionId = 4,
    bsInfo = 5, // placed / matched time, or what a pending order waits for
    bsHandicap = 6,
    bsPersistence = 7,
    bsCategory = 8,
    bsBSPLiability = 9,
    bsTrailing = 10,
    bsClassName = 11,
    bsPlacedStamp = 12,
    bsMatchedStamp = 13,
};

enum TBetListKind { blPending, blUnmatched, blMatched };

// The class names a pending row carries.
inline constexpr char PendingBetClass[] = "TPendingBet";
inline constexpr char PendingStopLossClass[] = "TPendingStopLossBet";
inline constexpr char PendingSingleStopLossClass[] = "TPendingSingleStopLossBet";

// Whether a row's class name is `className` or names a kind derived from it
// (single stop-loss orders have no derived kinds yet).
bool IsClassNamed(const QString& rowClassName, const QString& className);

// "hh:nn d-mmm-yy" with English month names, and the sortable stamp
// "yyyymmddhhnnsszzz".
QString BetListTime(TDateTime value);
QString BetListStamp(TDateTime value);

// The runner names of the lines: the display name of a bet's runner.
using TBetNameFunc = std::function<QString(qint32 selectionId, double handicap)>;
// A runner's grid row (for the averaged matched lines), -1 when none.
using TGridRowFunc = std::function<int(qint32 selectionId, double handicap)>;

TAHPLLine UnmatchedBetLine(const TSingleBet& bet, const QString& name, const QString& sign);
TAHPLLine MatchedBetLine(const TSingleBet& bet, const QString& name, const QString& sign);
TAHPLLine PendingBetLine(const TPendingBet& bet, const QString& name, const QString& sign);
// A pair's stop loss: its stake needs the pair that holds it.
TAHPLLine PairStopLossLine(const TPendingStopLossBet& order, const QString& name, const QString& sign);
TAHPLLine SingleStopLossLine(const TPendingSingleStopLossBet& order, const QString& name,
                             const QString& sign);

// The unmatched lines, sorted.
TAHPLLines BuildUnmatchedLines(const TSingleBets& bets, const TBetNameFunc& name, const QString& sign,
                               TSortBetField field, TSortOrder order);
// The matched lines: averaged per runner and side (ordered by grid row, backs
// first), or one per matched part, merged by bet, odds and side when
// consolidated, sorted.
struct TMatchedLinesOptions {
    bool AverageOdds = false;
    bool Consolidated = false;
    TSortBetField Field = sfBetMatched;
    TSortOrder Order = soAsc;
};
TAHPLLines BuildMatchedLines(const TSingleBets& bets, const TBetNameFunc& name, const TGridRowFunc& gridRow,
                             const QString& sign, const TMatchedLinesOptions& options);

// The comparison of two rows for a list's sort menu: "Ascending" as the
// menu promises (newest first for times, highest first for bet ids), the
// exact reverse for "Descending"; ties by time. Raises Exception
// ("Unknown CreationTime", "Unknown BetType", ...) for a row without the
// needed sub-item.
int CompareBetLines(TBetListKind kind, TSortBetField field, TSortOrder order, const TAHPLLine& x,
                    const TAHPLLine& y);
void SortBetLines(TBetListKind kind, TSortBetField field, TSortOrder order, TAHPLLines& lines);

// What the rows show besides their columns' texts. The Odds (column 1) and
// Stake (column 2) cells: an unmatched market-on-close bet shows " - " as
// its odds and a starting-price bet its liability as its stake.
QString BetCellText(TBetListKind kind, int column, const QStringList& subItems);
// The width a price or stake column needs to show `amount` whole in the
// rows' bold font.
int BetAmountWidth(const QFont& listFont, const QString& amount);
// The tag of a pending order: "SSL", "SL", "TSL", or none for a follow-up bet.
QString PendingRowTag(const QStringList& subItems);
// The second line (with "Bet Info"): the reference and the time, or what a
// pending order waits for.
QString BetInfoLine(TBetListKind kind, const QStringList& subItems);
// The third line of unmatched and pending rows: "SP Bet " and the kind of
// starting-price bet, or "Bet Persistence: " and the persistence.
void BetKindLine(const QStringList& subItems, QString& label, QString& value);

// "Matched Bets (3)", or the name alone for an empty list.
QString BetSectionCaption(const QString& name, int count);

// A money column's number: its digits, "," and "." only, read with either
// separator; 0 when nothing is left.
double BetListAmount(const QString& text);
