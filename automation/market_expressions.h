#pragma once

#include <automation/user_vars.h>
#include <model/contender.h>
#include <model/date_time.h>
#include <model/exception.h>
#include <model/trading_types.h>

#include <QString>
#include <QVariant>
#include <QtGlobal>

#include <cstdint>
#include <vector>

class TEasyEvaluator;
class TCompiledEvaluator;
class TMarketInfo;
class TReadOnlyMarket;

// What an expression sees of a market. A selection expression reads one
// selection's prices and amounts as variables; a market expression reaches
// every selection through functions of its position in a sorted copy of the
// market's selections (BO1(1) is the best back price of the first). Both see
// the market's totals, the user variables the text names and a few utility
// functions.
//
// The order of use: register the context and the user variables, compile;
// then for each evaluation fill the record, refresh the user variables and
// evaluate (a market expression inside a TThreadMarketData scope, through
// which its functions find the record). The caller owns the evaluator and
// the records and keeps them together: the evaluator reads the records'
// fields where they lie.

// ---- Texts of the errors ---------------------------------------------------
inline constexpr char SFailedToGetMarketData[] = "Failed to get the market data!";
// "%1": the rounded position.
inline constexpr char SIndexOutOfBound[] = "Index (%1) is out of bound.";
inline constexpr char SVariantNotSelection[] = "Variant is not a selection";
// "%1": the value's type, "%2": the type asked for.
inline constexpr char SCouldNotConvertVariant[] = "Could not convert variant of type (%1) into type (%2)";

// A value of a user variable that is not a number and does not read as one.
class EVariantTypeCastError : public ExceptionOf<EVariantTypeCastError> {
public:
    using ExceptionOf::ExceptionOf;
};

// ---- Selection order --------------------------------------------------------

enum TSortBy : std::uint8_t {
    sbBetfairRow,
    sbBackOdds,
    sbLayOdds,
    sbLTP,
    sbTradedVolume,
    sbNearActualSP,
    sbFarActualSP,
};

// The comparison of the key in that direction: ascending as below, descending
// its negation (ties by start position reversed too). Every key breaks ties
// by the exchange's runner order (StartPos); prices compare near-exactly.
//   sbBetfairRow    start position only
//   sbBackOdds      best back price, none (below 1) counted as 1
//   sbLayOdds       best lay price, none counted as 1000.01
//   sbLTP           last traded price, none counted as 1000.01
//   sbTradedVolume  total matched on the selection
//   sbNearActualSP  near, far, then actual SP; a price above 1 before none
//   sbFarActualSP   far, near, then actual SP, the same way
TContenderCompare SelectionComparer(TSortBy sortBy, TSortOrder sortOrder);

// Stable sorts of selections by a key and direction.
void SortSelections(TContenderList& list, TSortBy sortBy, TSortOrder sortOrder);
void SortSelections(std::vector<TContender*>& list, TSortBy sortBy, TSortOrder sortOrder);

// ---- Records ------------------------------------------------------------------

// The values of a selection expression, each bound to the variable of its
// name without the "F" (FMarketPL and FMarketNetPL: M_PL and M_NET_PL).
struct TSEVarData {
    // Best, second and third back price and the whole amounts there; 0 for
    // an empty level.
    double FBO1 = 0, FBO2 = 0, FBO3 = 0;
    double FBA1 = 0, FBA2 = 0, FBA3 = 0;
    // The same of the lay side, best (lowest) first.
    double FLO1 = 0, FLO2 = 0, FLO3 = 0;
    double FLA1 = 0, FLA2 = 0, FLA3 = 0;
    // Near, far and actual starting price, last traded price.
    double FNSP = 0, FFSP = 0, FASP = 0, FLTP = 0;
    // Matched on the selection; on the market.
    double FV = 0, FMV = 0;
    // Selections and winners of the market.
    double FN = 0, FP = 0;
    // The market's settled P/L, gross and net of commission.
    double FMarketPL = 0, FMarketNetPL = 0;
};

// One selection of a market expression.
struct TSelVarData {
    qint32 FSelectionId = 0;
    double FHandicap = 0;
    double FBO1 = 0, FBO2 = 0, FBO3 = 0;
    double FBA1 = 0, FBA2 = 0, FBA3 = 0;
    double FLO1 = 0, FLO2 = 0, FLO3 = 0;
    double FLA1 = 0, FLA2 = 0, FLA3 = 0;
    double FNSP = 0, FFSP = 0, FASP = 0, FLTP = 0;
    double FV = 0;
};

// The values of a market expression: the selections in the chosen order and
// the market's totals (FN is the number of selections).
struct TMEVarData {
    std::vector<TSelVarData> FSelections;
    double FMV = 0, FN = 0, FP = 0;
    double FMarketPL = 0, FMarketNetPL = 0;
};

struct TUserVar {
    QString VarName;
    double VarValue = 0;
};

// The user variables bound into one evaluator. The evaluator reads the
// VarValue cells where they lie, so the list is sized once, before binding,
// and never resized, copied or moved while the evaluator lives.
struct TUserVarData {
    TUserVarData() = default;
    TUserVarData(const TUserVarData&) = delete;
    TUserVarData& operator=(const TUserVarData&) = delete;

    std::vector<TUserVar> FUserVars;
};

// ---- Contexts -------------------------------------------------------------------

// Registers the selection context: BO1 .. BO3, BA1 .. BA3, LO1 .. LO3,
// LA1 .. LA3, NSP, FSP, ASP, LTP, V, MV, N, P, M_PL, M_NET_PL bound to
// `data`, then I, R, Offset, Exp, Power, Sqrt, Min, Max.
void AddSelectionExprVars(TEasyEvaluator& evaluator, TSEVarData& data);
// Fills `data` from `selection` and, under the header's lock, the market's
// totals (none without a market); `selectionCount` becomes N.
void FillSelectionExprData(TReadOnlyMarket* market, const TContender& selection,
                           int selectionCount, TSEVarData& data);

// Registers the market context: the seventeen selection functions BO1 .. V
// of a position, GOP, the variables MV, N, P, M_PL, M_NET_PL bound to `data`,
// then I, R, Offset, Exp, Power, Sqrt, Min, Max.
void AddMarketExprFuncs(TEasyEvaluator& evaluator, TMEVarData& data);
// Fills `data` from a sorted copy of the market's selections and its header.
void FillMarketExprData(TReadOnlyMarket* market, TSortBy sortBy, TSortOrder sortOrder,
                        TMEVarData& data);

// The calling thread's market data for the selection functions of the market
// context, for the life of the scope (the previous one, if any, comes back
// at its end, also when the evaluation raised). Without one they raise
// "Failed to get the market data!".
class TThreadMarketData {
public:
    explicit TThreadMarketData(TMEVarData& data);
    ~TThreadMarketData();
    TThreadMarketData(const TThreadMarketData&) = delete;
    TThreadMarketData& operator=(const TThreadMarketData&) = delete;

private:
    TMEVarData* FPrevious;
};

// The same as a pair of calls, for callers that cannot use a scope; every
// SetThreadMarketData is followed by ClearThreadMarketData on every path.
void SetThreadMarketData(TMEVarData& data);
void ClearThreadMarketData();

// Evaluates a compiled market expression over `data`, registered for this
// thread while it runs.
long double EvaluateMarketExpr(TCompiledEvaluator& evaluator, TMEVarData& data);

// ---- User variables ----------------------------------------------------------------

// Binds into `evaluator` the user variables visible from the market (market,
// event, sport, then global scope; a nearer one hides a farther one of the
// same name) whose name is a name of `text` (letters A-Z in either case, as
// the evaluator reads names) and whose value is not a selection. Raises the
// conversion error for a value that is no number and "Duplicate hash list
// entry: %1" for a name the context already has.
void AddUserVarsToEvaluator(TReadOnlyMarket* market, TEasyEvaluator& evaluator,
                            const QString& text, TUserVarData& data);
// Reads the bound variables again from the market's point of view; one that
// is gone keeps its last value.
void RefreshUserVarValues(TReadOnlyMarket* market, TUserVarData& data);
// Whether a variable of that name is visible from the market.
bool MarketVarExists(TReadOnlyMarket* market, const QString& name);

// A user variable's value as a number: numbers as they are, Booleans as -1
// and 0, text that reads as a number ("." as decimal separator, blanks
// around allowed) as that number, no value as 0. Raises
// EVariantTypeCastError for anything else.
double UserVarToDouble(const QVariant& value);

// ---- Context keys and names --------------------------------------------------

// The user-variable context of the market, limited to a level: 0 all, 1
// without the market, 2 also without the event, 3 without any key. Without
// a market every field is empty or 0.
TAppVarContext GetScopedVarContext(TReadOnlyMarket* market, int level);
TAppVarContext GetMarketVarContext(TReadOnlyMarket* market);

// The event's key: for horse and greyhound racing the event id, "_" and the
// start time "hhnn" ("123_1405"); otherwise the event id.
QString BuildEventContextKey(qint32 eventTypeId, qint32 eventId, TDateTime startTime);
// Racing: the event name, " - " and the start time "hh:nn"; otherwise the
// event name and " (3rd Mar - 15:00)", the month in the user's language.
QString BuildEventDisplayName(const TMarketInfo& info);

// ---- Selections as values ------------------------------------------------------

// {"type":"selection","data":{"selectionId":..,"handicap":..,"name":..}} as
// text, the name trimmed.
QVariant MakeSelectionVariant(qint32 selectionId, const QString& name, double handicap);
// Text that reads as a JSON object whose "type" is "selection".
bool IsSelectionVariant(const QVariant& value);
// The members of a selection value (0 or "" where one is missing or of
// another kind); raise "Variant is not a selection" for any other value.
qint32 GetSelectionVariantId(const QVariant& value);
double GetSelectionVariantHandicap(const QVariant& value);
QString GetSelectionVariantName(const QVariant& value);
