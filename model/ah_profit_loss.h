#pragma once

#include <model/trading_types.h>

#include <QString>

#include <limits>
#include <vector>

class TSingleBets;
class TThreadSingleBets;

// Asian-handicap profit and loss of one selection for every range of the final
// goal difference X (the selection's goals minus the opponent's).

// The ends of a range that is open below or above.
inline constexpr qint32 AHMinusInfinity = std::numeric_limits<qint32>::min();
inline constexpr qint32 AHPlusInfinity = std::numeric_limits<qint32>::max();

// One range [From, Thru] of X: the P/L of the matched bets and the worst case,
// which counts the losses (but not the gains) of unmatched bets as well.
struct TResInfo {
    qint32 From = 0;
    qint32 Thru = 0;
    double PL = 0;
    double WorstCase = 0;
};

// The P/L of `selectionId` per range of X, ascending, over `bets` (all single
// bets of the market, matched and unmatched) and `extraBets` (hypothetical
// bets; may be null). mtAHDouble markets have two teams with quarter
// handicaps; every other betting type follows the single-line rules. Raises
// Exception "Invalid Handicap!" for a handicap that is no quarter line.
std::vector<TResInfo> CalcAHProfitLossRanges(qint32 selectionId, TBettingType bettingType,
                                             const TSingleBets& bets,
                                             const TSingleBets* extraBets);

// The same ranges as AH outcome records joined by CR LF.
QString CalcAHProfitLossTable(const QString& selectionName, qint32 selectionId,
                              TBettingType bettingType, const TSingleBets& bets,
                              const TSingleBets* extraBets);
// Over a copy of the market's matched single bets taken under the holder's
// read lock (unmatched ones count only when given as extra bets); the work
// itself runs after the lock is released.
QString CalcAHProfitLossTable(const QString& selectionName, qint32 selectionId,
                              TBettingType bettingType, TThreadSingleBets& marketBets,
                              const TSingleBets* extraBets);

// One AH outcome record: "id;name;PL;0;worst case;0;From;Thru" with the open
// ends written "-INF"/"INF" (double-line markets) or "0" (single-line
// markets, where the range open below writes Thru + 1). The name is escaped
// as a free text (EscapeRecordText) and unescaped by the reader.
QString EncodeAHOutcomeRecord(const QString& selectionName, qint32 selectionId,
                              TBettingType bettingType, const TResInfo& range);

// Reads an AH outcome record; false when it has fewer than 8 fields. From and
// Thru are doubles: "INF" and "-INF" give plus and minus infinity, any other
// text a number (0 when it is none). Raises EConvertError for a selection id
// or a number in fields 3 to 5 that is none.
bool DecodeAHOutcomeRecord(const QString& line, qint32& selectionId, QString& name, double& pl,
                           double& field4, double& worstCase, double& field6, double& from,
                           double& thru);
