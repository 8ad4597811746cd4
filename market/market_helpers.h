#pragma once

#include <model/betting_math.h>
#include <model/contender.h>
#include <model/thread_holders.h>

#include <QString>
#include <QtGlobal>

#include <optional>
#include <set>

class TMarketInfo;
class TReadOnlyMarket;

// Free functions over one market that views, rules, the watch list and the
// market object itself use: copies of the selections with recomputed profit
// and loss, per-selection P/L of the matched bets, the worst and best P/L of
// the whole market, the settled P/L of a closed market, titles with display
// markup and event-type tests.
//
// Each function takes the market's holder locks one at a time and works on
// copies; none holds two market locks at once. They may run on any thread.

// What the helpers read of a market: its header, its active selections and
// the user's matched and unmatched bets. The market object hands out its own
// holders; tests and calculators may assemble one from holders of their own.
struct TMarketParts {
    TThreadMarketInfo& MarketInfo;
    TThreadSelections& Selections;
    TThreadSingleBets& MatchedBets;
    TThreadSingleBets& UnmatchedBets;
};

// The parts of a market object.
TMarketParts MarketParts(TReadOnlyMarket& market);

// Event types.
constexpr qint32 SoccerEventTypeId = 1;
constexpr qint32 TennisEventTypeId = 2;
constexpr qint32 HorseRacingEventTypeId = 7;
constexpr qint32 GreyhoundRacingEventTypeId = 4339;

// ---- Selections and their profit and loss ---------------------------------

// Copies of the market's selections (each of its own class), taken under the
// selections' read lock.
TContenderList CloneMarketSelections(const TMarketParts& market);

// CloneMarketSelections followed by CalcSelectionsPL on the copy.
TContenderList CloneSelectionsWithPL(const TMarketParts& market);

// Recomputes PLIfWin, PLIfPlace and PLIfLose of every selection of `list`
// from the market's matched bets on it (each-way bets with the market's
// divisor); in a market with at most one winner that is not Asian handicap
// also ProfitLoss: the market's P/L if that selection wins.
void CalcSelectionsPL(const TMarketParts& market, TContenderList& list);

// P/L if the selection wins and if it loses, summed over the market's matched
// bets on it.
TBetPL CalcSelectionBetsPL(const TMarketParts& market, qint32 selectionId, double handicap);

// P/L if the selection wins and if it loses; in a market of exactly two
// selections the other selection's bets count too (its win is our loss).
TBetPL CalcSelectionWinLosePL(const TMarketParts& market, qint32 selectionId, double handicap);

// P/L if the selection wins, is placed and loses, with the market's each-way
// divisor. In a market without one (divisor not above 0) the bets are plain
// bets: placed counts as lost.
TEachWayBetPL CalcSelectionEachWayPL(const TMarketParts& market, qint32 selectionId,
                                     double handicap);

// ---- The market's profit and loss ----------------------------------------

// The worst and the best P/L over the market's outcomes from its matched bets
// (Asian handicap: the unmatched bets' losses count in the worst case), net
// of commission when `net`. False for a market without winners or
// selections, an Asian-handicap market without bets and other betting types.
// The account's commission discount applies only where the market allows it;
// GetCommissionDiscount's errors pass on.
bool CalcMarketPLRange(const TMarketParts& market, bool net, double& worst, double& best);

// The gross and net P/L of a closed odds market from its runners' results,
// with dead heats among single winners. False unless the market status is
// "CLOSED" and the betting type odds; true with 0 and 0 without matched bets.
bool CalcSettledMarketPL(const TMarketParts& market, double& gross, double& net);

// The P/L of `bets` when the selections of `winners` dead-heat: each winning
// bet is settled on its stake divided by the number of winners, the rest of
// the stake lost. Raises Exception "DeadHeatWinners must be >= 1" for no
// winners.
double CalcDeadHeatPL(const std::set<qint32>& winners, const TSingleBets& bets);

// ---- Titles ---------------------------------------------------------------

// The header's full market name, taken under its read lock.
QString GetMarketFullName(const TMarketParts& market);

// The display title with markup: the full name (for tennis, the competition
// in brackets before its only "-"), then " | " and the race status on grey
// when there is one, all in bold. The names are HTML-escaped ("&lt;").
QString FormatMarketTitle(const TMarketInfo& info);

// A colour as 0xAARRGGBB (the layout of QRgb; alpha ignored).
using TRgbColor = quint32;
constexpr TRgbColor MakeRgbColor(int red, int green, int blue)
{
    return 0xFF000000u | (static_cast<quint32>(red & 0xFF) << 16) |
           (static_cast<quint32>(green & 0xFF) << 8) | static_cast<quint32>(blue & 0xFF);
}

// "$" followed by two upper-case hexadecimal digits each of blue, green and
// red: white gives "$FFFFFF", pure red "$0000FF".
QString ColorToHexStr(TRgbColor color);

// True when `part` occurs in `text` exactly once (a second occurrence may
// overlap the first); false for an empty part.
bool ContainsOnce(const QString& text, const QString& part);

// ---- Event types -----------------------------------------------------------

// The header's event type, taken under its read lock.
qint32 GetMarketEventTypeId(const TMarketParts& market);

// True for a soccer (tennis) market; `inPlay` (in-play delay above 0) and
// `eventId` are filled in every case.
bool IsSoccerMarket(const TMarketParts& market, bool& inPlay, qint32& eventId);
bool IsTennisMarket(const TMarketParts& market, bool& inPlay, qint32& eventId);
// True for a horse race; the outputs are filled in every case.
bool IsHorseRaceMarket(const TMarketParts& market, bool& turningInplay, bool& inPlay,
                       qint32& eventId);

// Horse and greyhound racing.
bool IsRacingEventType(qint32 eventTypeId);

// ---- The same over a market object -----------------------------------------
// No market (null) gives: an empty list, none for CloneSelectionsWithPL, no
// change for CalcSelectionsPL, zeros for the selection P/L, false for the
// market P/L and the event-type tests, "" for the name and 0 for the event
// type.

TContenderList CloneMarketSelections(TReadOnlyMarket* market);
std::optional<TContenderList> CloneSelectionsWithPL(TReadOnlyMarket* market);
void CalcSelectionsPL(TReadOnlyMarket* market, TContenderList& list);
TBetPL CalcSelectionBetsPL(TReadOnlyMarket* market, qint32 selectionId, double handicap);
TBetPL CalcSelectionWinLosePL(TReadOnlyMarket* market, qint32 selectionId, double handicap);
TEachWayBetPL CalcSelectionEachWayPL(TReadOnlyMarket* market, qint32 selectionId,
                                     double handicap);
bool CalcMarketPLRange(TReadOnlyMarket* market, bool net, double& worst, double& best);
bool CalcSettledMarketPL(TReadOnlyMarket* market, double& gross, double& net);
QString GetMarketFullName(TReadOnlyMarket* market);
qint32 GetMarketEventTypeId(TReadOnlyMarket* market);
bool IsSoccerMarket(TReadOnlyMarket* market, bool& inPlay, qint32& eventId);
bool IsTennisMarket(TReadOnlyMarket* market, bool& inPlay, qint32& eventId);
bool IsHorseRaceMarket(TReadOnlyMarket* market, bool& turningInplay, bool& inPlay,
                       qint32& eventId);
