#pragma once

#include <automation/market_lookup.h>
#include <automation/rule_components.h>
#include <automation/rule_idents.h>

#include <model/contender.h>
#include <model/date_time.h>
#include <model/exception.h>
#include <model/trading_types.h>

#include <QObject>
#include <QString>

#include <array>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <vector>

class TReadOnlyMarket;
class TSSData;

// What every condition shares: the bases of market and selection
// conditions, the comparison of a measured value with a configured one, how
// a condition finds its market (its rule's own, or another of the event by
// market type) and its selection, and the name tables of display strings.
//
// A check runs on the thread of a strategy pass while the user-interface
// thread draws the same object's display string. Market data is read under
// the holders' read locks, one at a time, each released on every path;
// display code never raises.

// ---- Enumerations (their value names are what strategy files hold) ----------

namespace ConditionTypes {
Q_NAMESPACE

// How the measured value stands to the configured one.
enum TCmpKind : quint8 {
    ckLessThan,
    ckLessThanOrEqual,
    ckEqual,
    ckGreaterThanOrEqual,
    ckGreaterThan,
};
Q_ENUM_NS(TCmpKind)

// A current price of a selection.
enum TPriceKind3 : quint8 { pk3Back, pk3Lay, pk3LTP, pk3NearSP, pk3FarSP, pk3ActualSP };
Q_ENUM_NS(TPriceKind3)

// Which selections a market-wide figure takes.
enum TMarketScope : quint8 { msWholeMarket, msPartOfMarket, msRule };
Q_ENUM_NS(TMarketScope)

enum TAmountKind : quint8 { akLastTradedAmount, akCurrentTradedAmount };
Q_ENUM_NS(TAmountKind)

// The stored form of the model's bet side (::TBidType).
enum class TBidType : quint8 { btBack, btLay };
Q_ENUM_NS(TBidType)

enum TMarketState : quint8 { msActive, msSuspended, msClosed };
Q_ENUM_NS(TMarketState)

enum TRaceStatus : quint8 {
    rsDORMANT,
    rsDELAYED,
    rsPARADING,
    rsGOINGDOWN,
    rsGOINGBEHIND,
    rsAPPROACHING,
    rsGOINGINTRAPS,
    rsHARERUNNING,
    rsATTHEPOST,
    rsOFF,
    rsFINISHED,
    rsFINALRESULT,
    rsFALSESTART,
    rsPHOTOGRAPH,
    rsRESULT,
    rsWEIGHEDIN,
    rsRACEVOID,
    rsNORACE,
    rsMEETINGABANDONED,
    rsRERUN,
    rsABANDONED,
};
Q_ENUM_NS(TRaceStatus)

} // namespace ConditionTypes

using ConditionTypes::TCmpKind;
using enum ConditionTypes::TCmpKind;
using ConditionTypes::TPriceKind3;
using enum ConditionTypes::TPriceKind3;
using ConditionTypes::TMarketScope;
using enum ConditionTypes::TMarketScope;
using ConditionTypes::TAmountKind;
using enum ConditionTypes::TAmountKind;
using ConditionTypes::TMarketState;
using enum ConditionTypes::TMarketState;
using ConditionTypes::TRaceStatus;
using enum ConditionTypes::TRaceStatus;

// ---- Errors -----------------------------------------------------------------------

// A condition that cannot decide; the rule shows the message.
class ECondException : public ExceptionOf<ECondException> {
public:
    using ExceptionOf::ExceptionOf;
};

// "%1": the condition's display name.
inline constexpr char SCondSelectionNotFound[] = "%1: Unable to find selection.";
inline constexpr char SCondMarketNotDefined[] = "The Market is not defined for the condition.";
// "%1": the market type; "%2": the market's error.
inline constexpr char SCondUnableToInitMarket[] = "Unable to initialize the '%1' market. Error: %2";
inline constexpr char SCondMarketNotAvailable[] = "The '%1' market is not available.";
inline constexpr char SCondMultipleMarketTypes[] = "There are multiple '%1' market types for this event.";
inline constexpr char SCondMarketTimedOut[] = "Unable to get the '%1' market. The operation timed out.";

// ---- Comparisons ----------------------------------------------------------------
// The measured value is the left operand, the configured one the right. A NaN
// on either side stands in no relation (an expression's 0/0 or a hand-edited
// file must not pass a ">" test).

// Within 0.001.
bool MatchCmpKindFloat(TCmpKind kind, double value, double reference);
bool MatchCmpKindInt(qint32 value, qint32 reference, TCmpKind kind);
// Equal when they differ by no more than 1E-12 of the smaller absolute value
// (at least 1E-12): durations.
bool MatchCmpKindExact(TCmpKind kind, double value, double reference);

// ---- Name tables ----------------------------------------------------------------
// By enumeration value; those marked T pass through the translation routine
// once.

const std::array<QString, 5>& CmpKindSymbols(); // "<", "<=", "=", "=>", ">"
QString CmpKindSymbol(TCmpKind kind); // "" outside the five
const std::array<QString, 3>& MarketStateNames(); // "ACTIVE", "SUSPENDED", "CLOSED"
const std::array<QString, 21>& RaceStatusNames(); // "DORMANT" .. "ABANDONED"
const std::array<QString, 2>& TradeTypeNames(); // "Back-Lay", "Lay-Back"
const std::array<QString, 2>& OffsetSignSymbols(); // "+", "-"
const std::array<QString, 3>& PeriodNames(); // "Minute", "Hour", "Day"
const std::array<QString, 2>& PlaceOutcomeNames(); // "Wins", "Loses"
const std::array<QString, 3>& EachWayOutcomeNames(); // "Wins", "Is Placed", "Loses"
const std::array<QString, 5>& TennisPointCmpNames(); // "0", "15", "30", "40", "AV"
const std::array<QString, 6>& TennisPointNames(); // "*", "0", "15", "30", "40", "Av"
const std::array<QString, 4>& TennisSetNames(); // "*", "0", "1", "2"
const std::array<QString, 22>& TennisGameNames(); // "*", "0" .. "20"
const std::array<QString, 2>& MarketPLKindNames(); // "Min", "Max"
const std::array<QString, 13>& PriceKind2Names(); // T: "Back Price" .. "Matched Lay Bet's Odds"
const std::array<QString, 6>& PriceKind3Names(); // T: "Back Price" .. "Actual SP"
const std::array<QString, 3>& TradingPositionNames(); // T: "Backed", "Equalized", "Layed"
const std::array<QString, 3>& MatchPeriodNames(); // T: "1st half", "half time", "2nd half"

// The name of a price kind; the four kinds of the user's own bets as
// "<kind> (<clarifier>)".
QString PriceKind2Text(TPriceKind2 kind, TBetClarifier clarifier);

// ---- Texts ------------------------------------------------------------------------

// The abbreviations of the set's kinds in their order, joined by "+".
QString BetKindsToStr(TEnumSet<TBetKind> kinds);
// "Back", "Lay" joined by " & ".
QString BidTypesToStr(TBidTypes types);
// "0.##" above 1, else the translated "n/a".
QString OddsToStrOrNA(double price);
// The account currency symbol followed by the amount as "0.00"; a minus goes
// in front of both ("-£5.00").
QString FormatMoneyText(double amount);

// ---- Properties -------------------------------------------------------------------

bool IsPropertyNamed(const TPropertyInfo& property, const char* name);

// ---- Prices -----------------------------------------------------------------------

// The four kinds that read the user's own bets (and so the bet holders).
bool IsUserBetPriceKind(TPriceKind2 kind);
// A price of the selection; 0 when missing, for other kinds and without a
// selection. The user's-bet kinds read the market's bet holders: call it
// with no holder of the market locked.
double GetSelectionPrice(TReadOnlyMarket* market, const TContender* selection, TPriceKind2 kind,
    TBetClarifier clarifier);
// A current price by the shorter list of kinds; 0 when missing.
double GetSelectionPrice3(const TContender& selection, TPriceKind3 kind);

// A soccer minute of 45 belongs to the first half unless no minutes were
// added and the score feed saw half time.
bool IsFirstHalfAt45(int addedMinutes, const TSSData& score);

// ---- The other-market lookup --------------------------------------------------------

// GetMarketOf's shape, as conditions ask it.
using TOtherMarketLookup = std::function<std::shared_ptr<TReadOnlyMarket>(qint32 eventTypeId,
    qint32 eventId, const QString& marketType, bool allowRequest, TMyMarketState& state,
    TDateTime startTime)>;
// Puts another lookup in place of GetMarketOf (tests); an empty one puts
// GetMarketOf back. Gives the one it replaces (empty for GetMarketOf).
TOtherMarketLookup SetOtherMarketLookup(TOtherMarketLookup lookup);

// ---- Selections ---------------------------------------------------------------------

// Whether resolving the identifier reads other holders (the user's bets) or
// the user variables: it then resolves in a copy of the selections, so that
// no two locks are ever held together.
bool ResolvesOnCopy(const TSelectionIdent& ident);

// The selections `read` gets: each identifier's selection (null when none)
// with its position in `idents`, in one view of the market's selections (the
// live list under its read lock, or a copy), the list itself beside it.
// `read` must lock nothing of the market. An identifier that fails to
// resolve (a variable that does not exist) leaves its error in its place of
// the result and hands null; the caller raises it when it comes to that
// selection.
using TIdentSelectionRead
    = std::function<void(std::size_t index, const TContender* selection, const TContenderList& selections)>;
// At most this many identifiers are read together.
inline constexpr std::size_t MaxIdentSelections = 2;
using TIdentErrors = std::array<std::exception_ptr, MaxIdentSelections>;
TIdentErrors ReadIdentSelections(TReadOnlyMarket& market,
    std::initializer_list<const TSelectionIdent*> idents, const TIdentSelectionRead& read);

// A selection's display name kept for display strings; any thread.
class TSelectionNameCache {
public:
    QString Value() const;
    void SetValue(const QString& value);
    void Clear() { SetValue(QString()); }

private:
    mutable std::mutex FLock;
    QString FValue;
};

// ---- Bases ----------------------------------------------------------------------------

// A condition on a market: its rule's market, or another market of the same
// event named by market type.
class TMarketCondition : public TRuleCondition {
    Q_OBJECT
    Q_PROPERTY(TMarketIdent* MarketIdent READ MarketIdent WRITE SetMarketIdent)
public:
    TMarketCondition();
    ~TMarketCondition() override;

    TMarketIdent* MarketIdent() const { return FMarketIdent.get(); }
    // Copies the given identifier into the owned one.
    void SetMarketIdent(TMarketIdent* value);

    // The market prefix.
    QString GetDisplayStr() const override;
    QString GetConditionName() const override;
    QString GetConditionSettingsFrameClass() const override;

    // The market the condition looks at; null without rule or market. The
    // other market is asked of the lookup (starting one when `startLookup`),
    // waiting up to `timeoutSec` seconds (pausing 50 ms between questions
    // while it loads); raises ECondException when it is not defined, not
    // available, ambiguous, failed to initialise or still not there.
    std::shared_ptr<TReadOnlyMarket> GetTargetMarket(bool startLookup, int timeoutSec) const;
    // The selection itself; null raises SCondSelectionNotFound.
    const TContender* CheckSelectionFound(const TContender* selection) const;
    // "" for the rule's market; otherwise the market type (or "NONE") and
    // ": ".
    QString GetMarketPrefix() const;

protected:
    // The first steps of every check: null (the check is false) without a
    // rule or market; a check always starts a lookup and never waits.
    std::shared_ptr<TReadOnlyMarket> CheckTargetMarket() const;
    // The market for display strings: never raises, null when none.
    std::shared_ptr<TReadOnlyMarket> DisplayTargetMarket() const;
    // Writes the debug text while the strategy debugs its conditions; the
    // text is made only then.
    template <typename TText>
    void SetDebugText(TText text)
    {
        if (IsDebugging())
            SetDebugStr(text());
    }
    // The selection's display name for display strings, from the cache or
    // resolved anew; wrapped as a link to `propName` when it is picked at run
    // time.
    QString ResolveSelectionName(const TSelectionIdent& ident, TSelectionNameCache& cache,
        const char* propName) const;

private:
    const std::unique_ptr<TMarketIdent> FMarketIdent;
};

// A condition on one selection of a market.
class TSelectionCondition : public TMarketCondition {
    Q_OBJECT
    Q_PROPERTY(TSelectionIdent* SelectionIdent READ SelectionIdent WRITE SetSelectionIdent)
public:
    TSelectionCondition();
    ~TSelectionCondition() override;

    TSelectionIdent* SelectionIdent() const { return FSelectionIdent.get(); }
    // Copies the given identifier and forgets the selection's name.
    void SetSelectionIdent(TSelectionIdent* value);

    QString GetDisplayStr() const override;
    QString GetConditionName() const override;
    QString GetConditionSettingsFrameClass() const override;
    // The first selection by row.
    void SetDefaults() override;

    // A copy of the selection the identifier names; null without market or
    // selection, or raises SCondSelectionNotFound with `raiseIfMissing`.
    std::unique_ptr<TContender> GetSelectionCopy(TReadOnlyMarket* market, bool raiseIfMissing) const;
    // The selection's name for display strings ("unknown" when not found).
    QString GetSelectionName() const;

private:
    const std::unique_ptr<TSelectionIdent> FSelectionIdent;
    mutable TSelectionNameCache FSelectionName;
};

// The settings frames of the bases.
inline constexpr char MarketConditionFrameClass[] = "TMarketConditionFrame";
inline constexpr char SelectionConditionFrameClass[] = "TSelectionConditionFrame";
